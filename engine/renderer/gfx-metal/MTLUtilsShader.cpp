// SPIR-V to the Metal shading language with SPIRV-Cross, and the Metal slot assignment of every buffer and
// sampled image of a stage.
#include <exception>
#include <utility>

#include <spirv_cross/spirv_msl.hpp>

#include "base/Log.h"
#include "renderer/gfx-metal/MTLRenderPass.h"
#include "renderer/gfx-metal/MTLUtils.h"
#include "renderer/gfx-metal/QNMTLGPUObjects.h"
#include "renderer/gfx-metal/SPIRVUtils.h"

namespace qn {
namespace gfx {
namespace MTLUtils {

namespace {

using spirv_cross::CompilerMSL;
using spirv_cross::MSLResourceBinding;
using spirv_cross::Resource;
using spirv_cross::SmallVector;

// Registers the uniform or storage buffers of one list; false when a key is already held by a sampled image.
bool registerBuffers(CompilerMSL& msl, const SmallVector<Resource>& buffers, spv::ExecutionModel model,
                     ShaderStageFlagBit stage, QNMTLGPUShader* gpuShader) {
  const uint32_t bufferLimit = QN_MTL_MAX_BUFFER_BINDING_INDEX;
  for (const Resource& resource : buffers) {
    const uint32_t set = msl.get_decoration(resource.id, spv::DecorationDescriptorSet);
    const uint32_t binding = msl.get_decoration(resource.id, spv::DecorationBinding);
    // A trailing run-time array adds nothing to this size, so for such a storage buffer it is the
    // fixed part only.
    const uint64_t size = msl.get_declared_struct_size(msl.get_type(resource.base_type_id));

    // Reaching the limit is reported but does not stop registration; the Metal slot handed out
    // below comes from bufferIndex, not from this binding number.
    if (binding >= bufferLimit) {
      QN_LOG_ERROR("Implementation limits: %s binding at %d, should not use more than %d entries in the buffer "
                   "argument table",
                   resource.name.c_str(), static_cast<int>(binding), static_cast<int>(bufferLimit));
    }

    // The key leaves out the stage, and gpuShader outlives one call. That is how a buffer used by
    // two stages keeps one Metal slot.
    const uint32_t key = resourceKey(set, binding);
    MSLResourceBinding newBinding;
    newBinding.stage = model;
    newBinding.desc_set = set;
    newBinding.binding = binding;
    newBinding.count = 0;

    auto found = gpuShader->resourceBindings.find(key);
    if (found == gpuShader->resourceBindings.end()) {
      // The first stage to declare the buffer claims the next free slot. If bufferIndex is 4, it
      // gets slot 4 and the next new buffer gets 5; a later stage with the same key is led back to
      // 4.
      QNMTLGPUUniformBlock& block = gpuShader->blocks[key];
      block.name = resource.name;
      block.set = set;
      block.binding = binding;
      block.mappedBinding = gpuShader->bufferIndex;
      block.stages = stage;
      block.size = size;
      block.count = 0;
      gpuShader->resourceBindings[key] = QNMTLGPUResourceBinding{gpuShader->bufferIndex, 0, 0};
      newBinding.msl_buffer = gpuShader->bufferIndex;
      ++gpuShader->bufferIndex;
    } else {
      // A record without a block means that the key was stored by the sampled-image loop, whose
      // slots say nothing about the buffer table.
      auto block = gpuShader->blocks.find(key);
      if (block == gpuShader->blocks.end()) {
        QN_LOG_ERROR("Buffer %s at set %d binding %d shares its binding with a sampled image of another stage",
                     resource.name.c_str(), static_cast<int>(set), static_cast<int>(binding));
        return false;
      }
      // Only the stage mask grows; name and size stay as the first stage declared them.
      block->second.stages |= stage;
      found->second.buffer = block->second.mappedBinding;
      newBinding.msl_buffer = found->second.buffer;
      newBinding.msl_texture = found->second.texture;
      newBinding.msl_sampler = found->second.sampler;
    }
    // Has to happen before compile(), which writes these slots into the generated source.
    msl.add_msl_resource_binding(newBinding);
  }
  return true;
}

std::string translate(const uint32_t* ir, size_t wordCount, ShaderStageFlagBit stage, QNMTLGPUShader* gpuShader,
                      const QNMTLRenderPass* renderPass, uint32_t subpassIndex) {
  CompilerMSL msl(ir, wordCount);
  const spv::ExecutionModel model = msl.get_execution_model();

  // Limits the work to variables the entry point actually uses, so unused declarations take no
  // Metal slot. The set is read for the resource list first and moved away afterwards; in the
  // other order the list would be built from an emptied set.
  auto active = msl.get_active_interface_variables();
  spirv_cross::ShaderResources resources = msl.get_shader_resources(active);
  msl.set_enabled_interface_variables(std::move(active));

  CompilerMSL::Options options = msl.get_msl_options();
  options.platform = CompilerMSL::Options::iOS;
  options.set_msl_version(2, 0);
  options.pad_fragment_output_components = true;
  // Subpass inputs are read straight from the colour attachments, which is why the fragment branch
  // below renumbers them to colour slots.
  options.use_framebuffer_fetch_subpasses = true;
  options.enable_decoration_binding = true;
  options.emulate_subgroups = true;
  msl.set_msl_options(options);

  // Uniform buffers are registered first and so take the lower slots. A failure ends the
  // translation, but what was already recorded in gpuShader stays there.
  if (!registerBuffers(msl, resources.uniform_buffers, model, stage, gpuShader) ||
      !registerBuffers(msl, resources.storage_buffers, model, stage, gpuShader)) {
    return {};
  }

  if (resources.sampled_images.size() > QN_MTL_MAX_SAMPLER_STATE_ENTRIES) {
    QN_LOG_ERROR("Implementation limits: Should not use more than %d entries in the sampler state argument table",
                 static_cast<int>(QN_MTL_MAX_SAMPLER_STATE_ENTRIES));
    return {};
  }

  // Fragment textures start behind as many slots as there are subpass inputs, while samplers are
  // not shifted. With 2 inputs and samplerIndex at 3, the image gets texture slot 5 and sampler
  // slot 3.
  const uint32_t textureOffset =
      model == spv::ExecutionModelFragment ? static_cast<uint32_t>(resources.subpass_inputs.size()) : 0;
  for (const Resource& resource : resources.sampled_images) {
    const uint32_t set = msl.get_decoration(resource.id, spv::DecorationDescriptorSet);
    const uint32_t binding = msl.get_decoration(resource.id, spv::DecorationBinding);
    const uint32_t key = resourceKey(set, binding);

    const spirv_cross::SPIRType& type = msl.get_type(resource.type_id);
    uint32_t elements = 1;
    // Only a literal length is used. A length given by a specialization constant leaves elements
    // at 1, and an unsized array has length 0 and is skipped without taking a slot.
    if (!type.array.empty() && type.array_size_literal[0]) {
      elements = type.array[0];
      if (elements < 1) continue;
    }

    // A Metal texture or sampler array fills consecutive slots from its first one: the record describes the
    // first element and the slots of the others are kept free, so the next resource does not alias them.
    bool registeredHere = false;
    // With samplerIndex at 2 and three elements, the first pass records slot 2 and moves the index
    // to 3, and the next two passes move it to 4 and 5, so slots 2 to 4 stay reserved. If an
    // earlier stage registered the key, the index does not move.
    for (uint32_t i = 0; i < elements; ++i) {
      if (i > 0 && registeredHere) ++gpuShader->samplerIndex;
      const uint32_t textureIndex = gpuShader->samplerIndex + textureOffset;
      const uint32_t samplerIndex = gpuShader->samplerIndex;
      MSLResourceBinding newBinding;
      newBinding.stage = model;
      newBinding.desc_set = set;
      newBinding.binding = binding + i;
      newBinding.count = 0;
      newBinding.msl_texture = textureIndex;
      newBinding.msl_sampler = samplerIndex;

      // The key holds the base binding, so elements after the first find the record made in the
      // first pass and reuse its slots.
      auto found = gpuShader->resourceBindings.find(key);
      if (found == gpuShader->resourceBindings.end()) {
        // The sampler slot is recorded as given: a later stage sharing the key must read the same sampler
        // slot the command buffer binds (samplerBinding), not the texture slot shifted by subpass inputs.
        gpuShader->resourceBindings[key] = QNMTLGPUResourceBinding{0, textureIndex, samplerIndex};
        QNMTLGPUSamplerBlock& block = gpuShader->samplers[textureIndex];
        block.name = resource.name;
        block.set = set;
        block.binding = binding;
        block.textureBinding = textureIndex;
        block.samplerBinding = samplerIndex;
        block.stages = stage;
        ++gpuShader->samplerIndex;
        registeredHere = true;
      } else {
        // Finding an entry is not enough. A buffer's record has texture 0, which may be the slot
        // of an unrelated image, so set and binding are compared too.
        auto block = gpuShader->samplers.find(found->second.texture);
        if (block == gpuShader->samplers.end() || block->second.set != set || block->second.binding != binding) {
          QN_LOG_ERROR("Sampled image %s at set %d binding %d shares its binding with a buffer of another stage",
                       resource.name.c_str(), static_cast<int>(set), static_cast<int>(binding));
          return {};
        }
        block->second.stages |= stage;
        newBinding.msl_buffer = found->second.buffer;
        newBinding.msl_texture = found->second.texture;
        newBinding.msl_sampler = found->second.sampler;
      }
      msl.add_msl_resource_binding(newBinding);
    }
  }

  if (model == spv::ExecutionModelFragment) {
    // Without a render pass both remaps point at this empty list, so the size tests below fail and
    // every index keeps its value. It is static so that the pointers stay valid.
    static const std::vector<uint32_t> EMPTY;
    const std::vector<uint32_t>* inputRemap = &EMPTY;
    const std::vector<uint32_t>* outputRemap = &EMPTY;
    if (renderPass) {
      const auto& inputIndices = renderPass->getInputIndices();
      const auto& colorIndices = renderPass->getColorIndices();
      if (subpassIndex >= inputIndices.size() || subpassIndex >= colorIndices.size()) {
        QN_LOG_ERROR("Compile to MSL failed: subpass %u is not in a render pass of %u subpasses", subpassIndex,
                     static_cast<uint32_t>(colorIndices.size()));
        return {};
      }
      inputRemap = &inputIndices[subpassIndex];
      outputRemap = &colorIndices[subpassIndex];
    }

    for (const Resource& input : resources.subpass_inputs) {
      uint32_t index = msl.get_decoration(input.id, spv::DecorationInputAttachmentIndex);
      // With a remap of {2, 0}, input 1 becomes colour slot 0. An index beyond the list is left
      // alone. The new value is written back into the decoration so that compile() emits it.
      if (index < inputRemap->size()) index = (*inputRemap)[index];
      gpuShader->inputs.push_back(QNMTLGPUSubpassAttachment{input.name, INVALID_BINDING, INVALID_BINDING});
      msl.set_decoration(input.id, spv::DecorationInputAttachmentIndex, index);
    }

    gpuShader->outputs.resize(resources.stage_outputs.size());
    for (size_t j = 0; j < resources.stage_outputs.size(); ++j) {
      const Resource& output = resources.stage_outputs[j];
      const uint32_t set = msl.get_decoration(output.id, spv::DecorationDescriptorSet);
      uint32_t location = msl.get_decoration(output.id, spv::DecorationLocation);
      // The same rule applies to outputs: with {1, 3}, location 1 is written to colour slot 3. The
      // recorded binding is the renumbered one.
      if (location < outputRemap->size()) location = (*outputRemap)[location];
      msl.set_decoration(output.id, spv::DecorationLocation, location);
      gpuShader->outputs[j] = QNMTLGPUSubpassAttachment{output.name, set, location};
    }
  }

  if (model == spv::ExecutionModelGLCompute) {
    spirv_cross::SpecializationConstant x;
    spirv_cross::SpecializationConstant y;
    spirv_cross::SpecializationConstant z;
    // Answers 0 when the module has no constant for the work-group size. The three out-parameters
    // are required by the call; the sizes are read from the constant itself.
    const uint32_t constantId = msl.get_work_group_size_specialization_constants(x, y, z);
    if (constantId != 0) {
      const spirv_cross::SPIRConstant& constant = msl.get_constant(constantId);
      for (uint32_t c = 0; c < 3; ++c) gpuShader->workGroupSize[c] = constant.scalar(0, c);
    } else {
      // No built-in constant (local size only as an execution mode): take the mode's literal arguments.
      for (uint32_t c = 0; c < 3; ++c) {
        gpuShader->workGroupSize[c] = msl.get_execution_mode_argument(spv::ExecutionModeLocalSize, c);
      }
    }
  }

  // Everything above only prepares this call: slots, decorations and options set after it would
  // not reach the source.
  std::string result = msl.compile();
  if (result.empty()) {
    QN_LOG_ERROR("Compile to MSL failed.");
    QN_LOG_ERROR("%s", result.c_str());
  }
  return result;
}

}  // namespace

std::string convertSPIRVToMSL(const uint32_t* ir, size_t wordCount, ShaderStageFlagBit stage,
                              QNMTLGPUShader* gpuShader, const QNMTLRenderPass* renderPass, uint32_t subpassIndex) {
  if (!ir || wordCount == 0 || !gpuShader) {
    QN_LOG_ERROR("Compile to MSL failed.");
    QN_LOG_ERROR("%s", "no SPIR-V to translate");
    return {};
  }
  // SPIRV-Cross reports malformed or untranslatable modules by throwing, so this is where such
  // errors turn into the empty result that callers test for.
  try {
    return translate(ir, wordCount, stage, gpuShader, renderPass, subpassIndex);
  } catch (const std::exception& e) {
    QN_LOG_ERROR("Compile to MSL failed.");
    QN_LOG_ERROR("%s", e.what());
  } catch (...) {
    QN_LOG_ERROR("Compile to MSL failed.");
    QN_LOG_ERROR("%s", "unknown translation error");
  }
  return {};
}

std::string translateShaderStage(const ShaderStage& stage, AttributeList& attributes, QNMTLGPUShader* gpuShader,
                                 const QNMTLRenderPass* renderPass, uint32_t subpassIndex) {
  SPIRVUtils* spirv = SPIRVUtils::getInstance();
  // GLSL wants the version directive ahead of all other code, so it leads the text, and
  // stage.source must not bring its own.
  const bool compiled = spirv->compileGLSL(stage.stage, "#version 450\n#define QN_USE_METAL 1\n" + stage.source);
  // Runs before the output is fetched, because it changes the vertex input locations in the module
  // that is then translated.
  if (compiled && stage.stage == ShaderStageFlagBit::VERTEX) spirv->compressInputLocations(attributes);
  // Called on failure as well, hence before the early return. The words read below are held by the
  // shared SPIRVUtils instance, so two calls of this function must not interleave.
  spirv->destroyCompilers();
  if (!compiled) return {};
  return convertSPIRVToMSL(spirv->getOutputData(), spirv->getOutput().size(), stage.stage, gpuShader, renderPass,
                           subpassIndex);
}

}  // namespace MTLUtils
}  // namespace gfx
}  // namespace qn
