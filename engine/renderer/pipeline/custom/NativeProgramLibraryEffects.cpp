// Effect registration: technique passes resolved to their render phase, the program's layouts added to
// the phase record, its shader description (sets, bindings, flattened bindings, block sizes, handles,
// attributes) and its GLSL 4 sources rewritten to that description.
#include <stdexcept>

#include "base/Log.h"
#include "renderer/core/ProgramLib.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/custom/LayoutGraphPaths.h"
#include "renderer/pipeline/custom/LayoutGraphUtils.h"
#include "renderer/pipeline/custom/NativeProgramLibrary.h"
#include "renderer/pipeline/custom/NativeProgramLibraryDetail.h"

namespace qn {
namespace render {

namespace {

uint32_t findPath(const LayoutGraphData& g, std::string path) {
  cleanPath(path);
  auto it = g.pathIndex.find(std::string_view(path));
  return it != g.pathIndex.end() ? it->second : kNullVertex;
}

// A descriptor id the graph does not name (a malformed blob) gives an empty name.
std::string descriptorNameOf(const LayoutGraphData& g, uint32_t id) {
  if (id >= g.descriptorNames.size()) return {};
  return std::string(g.descriptorNames[id].data(), g.descriptorNames[id].size());
}

// Compares for equality and does not mask bits, so a value with two flags set, such as 3, is
// neither a buffer nor an image type.
bool isBufferType(gfx::DescriptorType t) {
  const auto bits = static_cast<uint32_t>(t);
  return bits == 1 || bits == 2 || bits == 4 || bits == 8;
}

bool isImageType(gfx::DescriptorType t) {
  const auto bits = static_cast<uint32_t>(t);
  return bits == 16 || bits == 32 || bits == 64 || bits == 128 || bits == 256;
}

// The last binding record of the table with that binding number.
const gfx::DescriptorSetLayoutBinding* lastBinding(const pipeline::DescriptorSetLayoutInfos& table, uint32_t binding) {
  const gfx::DescriptorSetLayoutBinding* found = nullptr;
  for (const auto& b : table.bindings) {
    if (b.binding == binding) found = &b;
  }
  return found;
}

const SetLayoutRecord* setOf(const DescriptorSetMap& sets, UpdateRate rate) {
  auto it = sets.find(static_cast<Level>(rate));
  return it != sets.end() ? &it->second.layout : nullptr;
}

}  // namespace

// Walks the layout's blocks and numbers the descriptors of each from its offset, one binding per
// descriptor whatever its count. It only appends, so the order of calls fixes the order of the
// lists, and blockSizes grows in step with shaderInfo.blocks: entry i of one belongs to entry i of
// the other.
void addLayoutDescriptorsToShaderInfo(const LayoutGraphData& g, const SetLayoutRecord& layout, uint32_t set,
                                      gfx::ShaderInfo& shaderInfo, std::vector<int32_t>& blockSizes) {
  for (const auto& block : layout.blocks) {
    // Guards the cast below: typeOrder is a plain integer from the layout, and a value outside the
    // range would otherwise match no case without a word.
    if (block.typeOrder < 0 || block.typeOrder > 8) {
      LIBRARY_ERROR("Unknown descriptor type");
      continue;
    }
    uint32_t binding = block.offset;
    const auto order = static_cast<DescriptorTypeOrder>(block.typeOrder);
    // A dynamic buffer block is left out of the description without an error. Skipping it shifts
    // nothing, because each block starts at its own offset instead of continuing from the last.
    if (order == DescriptorTypeOrder::DYNAMIC_UNIFORM_BUFFER || order == DescriptorTypeOrder::DYNAMIC_STORAGE_BUFFER) {
      continue;
    }
    for (const auto& d : block.entries) {
      const std::string name = descriptorNameOf(g, d.descriptorId);
      switch (order) {
        case DescriptorTypeOrder::UNIFORM_BUFFER: {
          auto ub = layout.uniformBlocks.find(d.descriptorId);
          if (ub == layout.uniformBlocks.end()) {
            LIBRARY_ERROR("Failed to find uniform block in layout");
            continue;
          }
          shaderInfo.blocks.push_back(gfx::UniformBlock{set, binding, name, ub->second.members, 1, 0});
          blockSizes.push_back(static_cast<int32_t>(getUniformBlockSize(ub->second.members)));
          break;
        }
        case DescriptorTypeOrder::SAMPLER_TEXTURE:
          shaderInfo.samplerTextures.push_back(gfx::UniformSamplerTexture{set, binding, name, d.type, d.count, 0});
          break;
        case DescriptorTypeOrder::SAMPLER:
          shaderInfo.samplers.push_back(gfx::UniformSampler{set, binding, name, d.count, 0});
          break;
        case DescriptorTypeOrder::TEXTURE:
          shaderInfo.textures.push_back(gfx::UniformTexture{set, binding, name, d.type, d.count, 0});
          break;
        case DescriptorTypeOrder::STORAGE_BUFFER:
          shaderInfo.buffers.push_back(
              gfx::UniformStorageBuffer{set, binding, name, 1, gfx::MemoryAccessBit::READ_WRITE, 0});
          break;
        case DescriptorTypeOrder::STORAGE_IMAGE:
          shaderInfo.images.push_back(
              gfx::UniformStorageImage{set, binding, name, d.type, d.count, gfx::MemoryAccessBit::READ_WRITE, 0});
          break;
        case DescriptorTypeOrder::INPUT_ATTACHMENT:
          shaderInfo.subpassInputs.push_back(gfx::UniformInputAttachment{set, binding, name, d.count, 0});
          break;
        default:
          break;
      }
      ++binding;
    }
    // A check on the layout data: a uniform block with offset 2, capacity 3 and three descriptors
    // ends at binding 5 and passes; with two descriptors it ends at 4 and is logged. Nothing is
    // undone, as the entries are already added.
    if (order == DescriptorTypeOrder::UNIFORM_BUFFER && binding != block.offset + block.capacity) {
      LIBRARY_ERROR("Uniform buffer binding mismatch for set");
    }
  }
}

// Each pass of each technique is handled on its own: a failed check logs an error and skips that
// pass, and the others can still register. initialize has to come first, since this reads the
// device it stores and the local table it fills.
void NativeProgramLibrary::addEffect(const EffectAsset* effectAsset) {
  if (effectAsset == nullptr) {
    LIBRARY_ERROR("addEffect: no effect");
    return;
  }
  const EffectAsset& effect = *effectAsset;
  const pipeline::DescriptorSetLayoutInfos& localTable = pipeline::localSetLayoutInfos;
  const std::string shaderVersion = getDeviceShaderVersion(device);

  for (const auto& technique : effect._techniques) {
    for (const auto& pass : technique.passes) {
      // 1-3. Render pass, subpass and phase by path.
      const uint32_t passID = findPath(layoutGraph, "/" + (pass.pass ? *pass.pass : std::string("default")));
      if (passID == kNullVertex) {
        LIBRARY_ERROR("Invalid render pass");
        continue;
      }
      uint32_t subpassID = kNullVertex;
      if (pass.subpass) {
        subpassID = findPath(layoutGraph, getVertexPath(passID, layoutGraph) + "/" + *pass.subpass);
        if (subpassID == kNullVertex) {
          LIBRARY_ERROR("Invalid render subpass");
          continue;
        }
      }
      const uint32_t ownerID = subpassID != kNullVertex ? subpassID : passID;
      const uint32_t phaseID = findPath(
          layoutGraph, getVertexPath(ownerID, layoutGraph) + "/" + (pass.phase ? *pass.phase : std::string("default")));
      // The null test must come first, as the second test indexes vertices with the id. A path may
      // also lead to a vertex of another kind, which the kind test turns away.
      if (phaseID == kNullVertex || layoutGraph.vertices[phaseID].handle.kind != LayoutVertexKind::Phase) {
        LIBRARY_ERROR("Invalid render phase");
        continue;
      }

      // 4-5. The shader and its descriptors.
      const IShaderInfo* shader = nullptr;
      for (const auto& s : effect._shaders) {
        if (s.name == pass.program) {
          shader = &s;
          break;
        }
      }
      if (shader == nullptr) {
        LIBRARY_ERROR("program not found");
        continue;
      }
      if (shader->descriptors.empty()) {
        LIBRARY_ERROR("No descriptors in shaderInfo");
        continue;
      }
      // The material descriptors are the second entry; a list without it cannot be registered.
      if (shader->descriptors.size() < 2) {
        LIBRARY_ERROR("No material descriptors in shaderInfo: %s", shader->name.c_str());
        continue;
      }

      // 6. The first registration of a program in a phase wins.
      auto groupIt = phases.find(phaseID);
      // The group is kept by iterator until step 12. That works only because nothing below inserts
      // into phases, a flat map, where an insertion can move the elements.
      if (groupIt == phases.end()) groupIt = phases.emplace(phaseID, ProgramGroup(get_allocator())).first;
      if (groupIt->second.programInfos.find(std::string_view(shader->name)) != groupIt->second.programInfos.end()) {
        continue;
      }

      // 7. The template, before anything is added to the layout graph.
      IProgramInfo tmpl;
      tmpl.copyFrom(*shader);
      tmpl.effectName = effect.getName();
      // A program whose macros cannot be processed is dropped here, while the phase record is
      // still unchanged; giving up after step 8 would leave layouts without a program record.
      try {
        render::populateMacros(tmpl);
      } catch (const std::exception& e) {
        LIBRARY_ERROR("invalid defines in program %s: %s", shader->name.c_str(), e.what());
        continue;
      }

      // 8. The program's layouts in the phase record.
      LayoutPhaseRecord& phase = layoutGraph.phases[layoutGraph.vertices[phaseID].handle.index];
      const auto index = static_cast<uint32_t>(phase.programs.size());
      if (phase.programIndex.find(std::string_view(shader->name)) == phase.programIndex.end()) {
        phase.programIndex.emplace(PmrString(shader->name.data(), shader->name.size(), get_allocator()), index);
      }
      phase.programs.emplace_back();
      ShaderProgramRecord& program = phase.programs.back();
      {
        DescriptorSetRecord batch(get_allocator());
        buildSetLayoutRecord(layoutGraph, static_cast<Level>(UpdateRate::PER_BATCH), 1, shader->descriptors[1],
                             batch.layout, &scratchPool);
        buildSetLayoutBindings(batch.layout, batch.layoutInfo);
        program.sets.emplace(static_cast<Level>(UpdateRate::PER_BATCH), std::move(batch));

        DescriptorSetRecord local(get_allocator());
        makeLocalLayoutRecord(layoutGraph, localTable, local.layout);
        buildSetLayoutBindings(local.layout, local.layoutInfo);
        const auto& built = local.layoutInfo.bindings;
        // Compares position by position, which relies on makeLocalLayoutRecord following the
        // table's order. A table binding without a name is left out there and shows up as a size
        // difference. A mismatch is only logged; the set is added all the same.
        if (built.size() != localTable.bindings.size()) {
          LIBRARY_ERROR("Mismatched local descriptor set layout");
        } else {
          for (size_t i = 0; i < built.size(); ++i) {
            const auto& a = built[i];
            const auto& b = localTable.bindings[i];
            if (a.binding != b.binding || a.descriptorType != b.descriptorType || a.count != b.count ||
                a.stageFlags != b.stageFlags) {
              LIBRARY_ERROR("Mismatched local descriptor set layout");
            }
          }
        }
        program.sets.emplace(static_cast<Level>(UpdateRate::PER_INSTANCE), std::move(local));
      }

      // 9. The shader description: pass set 0, phase set 3, batch set 1, local set 2.
      gfx::ShaderInfo shaderInfo;
      std::vector<int32_t> blockSizes;
      const SetLayoutRecord* passSet = setOf(layoutGraph.vertexSets[ownerID], UpdateRate::PER_PASS);
      const SetLayoutRecord* phaseSet = setOf(layoutGraph.vertexSets[phaseID], UpdateRate::PER_PHASE);
      const SetLayoutRecord& batchSet = program.sets.at(static_cast<Level>(UpdateRate::PER_BATCH)).layout;
      // The set numbers are literals and not UpdateRate values: PER_PASS is 3 but goes to set 0,
      // PER_INSTANCE is 0 but goes to set 2. A missing pass or phase set adds nothing and counts
      // as zero below.
      if (passSet != nullptr) addLayoutDescriptorsToShaderInfo(layoutGraph, *passSet, 0, shaderInfo, blockSizes);
      if (phaseSet != nullptr) addLayoutDescriptorsToShaderInfo(layoutGraph, *phaseSet, 3, shaderInfo, blockSizes);
      addLayoutDescriptorsToShaderInfo(layoutGraph, batchSet, 1, shaderInfo, blockSizes);

      // Only the built-in blocks and samplers this shader declares go into the description. The
      // binding comes from the table by name, the members and sizes from the shader.
      const IDescriptorInfo& locals = shader->descriptors[0];
      for (const auto& block : locals.blocks) {
        auto tableBlock = localTable.blocks.find(block.name);
        const gfx::DescriptorSetLayoutBinding* binding =
            tableBlock != localTable.blocks.end() ? lastBinding(localTable, tableBlock->second.binding) : nullptr;
        if (binding == nullptr || !isBufferType(binding->descriptorType)) {
          LIBRARY_ERROR("builtin UBO not available !");
          continue;
        }
        blockSizes.push_back(static_cast<int32_t>(getUniformBlockSize(block.members)));
        shaderInfo.blocks.push_back(gfx::UniformBlock{2, binding->binding, block.name, block.members, 1, 0});
      }
      for (const auto& tex : locals.samplerTextures) {
        auto tableSampler = localTable.samplers.find(tex.name);
        const gfx::DescriptorSetLayoutBinding* binding =
            tableSampler != localTable.samplers.end() ? lastBinding(localTable, tableSampler->second.binding) : nullptr;
        if (binding == nullptr || !isImageType(binding->descriptorType)) {
          LIBRARY_ERROR("builtin sampler not available !");
          continue;
        }
        shaderInfo.samplerTextures.push_back(gfx::UniformSamplerTexture{2, binding->binding, tex.name, tex.type, tex.count, 0});
      }

      // Flattened bindings: uniform blocks and the other descriptors each count through the sets in the
      // order 0, 3, 2, 1.
      uint32_t u[4] = {0, 0, 0, 0};
      uint32_t s[4] = {0, 0, 0, 0};
      if (passSet != nullptr) {
        u[0] = passSet->uniformBufferCount;
        s[0] = passSet->samplerTextureCount;
      }
      if (phaseSet != nullptr) {
        u[3] = phaseSet->uniformBufferCount;
        s[3] = phaseSet->samplerTextureCount;
      }
      // Counts the whole table, not just the locals this shader uses, so the flattened numbers of
      // the batch set, which follow the local set, do not depend on the shader's choice of
      // built-ins.
      for (const auto& b : localTable.bindings) {
        const auto bits = static_cast<uint32_t>(b.descriptorType);
        (bits == 1 || bits == 2 ? u[2] : s[2]) += b.count;
      }
      u[1] = batchSet.uniformBufferCount;
      // Uniform counts of 2 in pass, 1 in phase, 3 in local and 2 in batch give the offsets 0 for
      // set 0, 2 for set 3, 3 for set 2 and 6 for set 1, so batch block 1 becomes 7. s[1] is never
      // needed, as the batch set comes last.
      const uint32_t uo[4] = {0, u[0] + u[3] + u[2], u[0] + u[3], u[0]};
      const uint32_t so[4] = {0, s[0] + s[3] + s[2], s[0] + s[3], s[0]};
      auto flatten = [&](auto& list) {
        for (auto& entry : list) {
          // The formula takes a set's uniform buffers to be numbered first, so their count is
          // taken off. With so[1] = 10 and two uniform buffers in the batch set, a texture at
          // binding 2 becomes 10 + 2 - 2 = 10, the first number after the earlier sets.
          if (entry.set < 4) entry.flattened = so[entry.set] + entry.binding - u[entry.set];
        }
      };
      for (auto& b : shaderInfo.blocks) {
        if (b.set < 4) b.flattened = uo[b.set] + b.binding;
      }
      flatten(shaderInfo.buffers);
      flatten(shaderInfo.samplerTextures);
      flatten(shaderInfo.samplers);
      flatten(shaderInfo.textures);
      flatten(shaderInfo.images);

      shaderInfo.stages.push_back(gfx::ShaderStage{gfx::ShaderStageFlagBit::VERTEX, {}});
      shaderInfo.stages.push_back(gfx::ShaderStage{gfx::ShaderStageFlagBit::FRAGMENT, {}});

      // 10. The GLSL 4 sources follow the description's sets and bindings.
      if (shaderVersion == "glsl4") {
        rewriteSourceBindings(shaderInfo, tmpl.glsl4.vert);
        rewriteSourceBindings(shaderInfo, tmpl.glsl4.frag);
        if (tmpl.glsl4.compute) rewriteSourceBindings(shaderInfo, *tmpl.glsl4.compute);
      }

      // 11. The template's material blocks take their bindings; handles and attributes.
      for (auto& block : tmpl.blocks) {
        const gfx::UniformBlock* found = nullptr;
        // The test for set 1 matters: a block of the same name in another set must not lend its
        // binding. A block that is not found is logged and keeps the binding it came with.
        for (const auto& b : shaderInfo.blocks) {
          if (b.set == 1 && b.name == block.name) {
            found = &b;
            break;
          }
        }
        if (found == nullptr) {
          LIBRARY_ERROR("block not found in shaderInfo");
          continue;
        }
        block.binding = found->binding;
      }
      // Handles are made from the completed shaderInfo and before step 12 moves it away;
      // tmpl.attributes is read before its move for the same reason.
      std::unordered_map<std::string, uint32_t> handleMap = genHandles(shaderInfo);
      gfx::AttributeList attributes;
      attributes.reserve(tmpl.attributes.size());
      for (const auto& a : tmpl.attributes) {
        attributes.push_back(gfx::Attribute{a.name, a.format, a.isNormalized, 0, a.isInstanced, a.location});
      }

      // 12. The record.
      const std::string name = shader->name;
      // Entering the record is the last step, so findRecord sees a program only once its layouts
      // and description are in place. The emplace cannot meet an existing name, thanks to the test
      // in step 6.
      groupIt->second.programInfos.emplace(
          PmrString(name.data(), name.size(), get_allocator()),
          ProgramRecord(std::move(tmpl), std::move(shaderInfo), std::move(attributes), std::move(blockSizes),
                        std::move(handleMap)));
    }
  }
}

}  // namespace render
}  // namespace qn
