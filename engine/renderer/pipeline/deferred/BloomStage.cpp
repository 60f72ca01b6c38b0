/*
 * Adds a bloom effect to the frame as a chain of frame graph passes: a prefilter at half size, a
 * run of downsamples that each halve the image, as many upsamples that double it again, and a
 * combine with the lit image. render() only declares the passes; one shared callback draws each of
 * them, choosing material pass, shader and descriptor set from the pass's kind and index. The
 * passes find each other's textures by interned name on the blackboard, so the order in which they
 * are added matters. Uniform buffers and the sampler are made on the first render that has work,
 * and descriptor sets when a step first draws.
 */
#include "renderer/pipeline/deferred/BloomStage.h"

#include <algorithm>
#include <string>

#include "base/Log.h"
#include "core/assets/Material.h"
#include "renderer/frame-graph/FrameGraph.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXCommandBuffer.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-base/GFXInputAssembler.h"
#include "renderer/gfx-base/GFXTexture.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/PipelineStateManager.h"
#include "renderer/pipeline/PipelineUBO.h"
#include "renderer/pipeline/RenderPipeline.h"
#include "renderer/pipeline/deferred/DeferredPipeline.h"
#include "renderer/pipeline/deferred/DeferredPipelineSceneData.h"
#include "scene/Camera.h"
#include "scene/Pass.h"

namespace qn {
namespace pipeline {

namespace fg = framegraph;

namespace {

constexpr fg::InsertPoint PREFILTER_INSERT_POINT = 350;
// With n iterations the downsamples take points 351 to 350 + n, the upsamples the next n and the
// combine 351 + 2n. For n = 3 that is 351 to 353, 354 to 356 and 357, so the insert points follow
// the data flow.
constexpr fg::InsertPoint SCALING_INSERT_POINT = 351;
constexpr uint32_t N = BloomStage::MAX_ITERATIONS;

// Interned names of the passes and textures, indexed by step, so that render() builds no strings
// per frame.
struct BloomNames {
  StringHandle prefilterPass;
  StringHandle downsamplePass[N];
  StringHandle downsampleTex[N];
  StringHandle upsamplePass[N];
  StringHandle upsampleTex[N];
  StringHandle combinePass;
  StringHandle prefilterTex;
  static const BloomNames& get() {
    // A function-local static: the lambda runs on the first get() only, and the returned reference
    // stays valid for later calls.
    static const BloomNames names = [] {
      BloomNames n;
      n.prefilterPass = fg::FrameGraph::internName("bloomPrefilterPass");
      for (uint32_t i = 0; i < N; ++i) {
        const std::string k = std::to_string(i);
        n.downsamplePass[i] = fg::FrameGraph::internName(("bloomDownsamplePass" + k).c_str());
        n.downsampleTex[i] = fg::FrameGraph::internName(("bloomDownsampleTex" + k).c_str());
        n.upsamplePass[i] = fg::FrameGraph::internName(("bloomUpsamplePass" + k).c_str());
        n.upsampleTex[i] = fg::FrameGraph::internName(("bloomUpsampleTex" + k).c_str());
      }
      n.combinePass = fg::FrameGraph::internName("bloomCombinePass");
      n.prefilterTex = fg::FrameGraph::internName("prefilterTex");
      return n;
    }();
    return names;
  }
};

// Selects the material pass and shader, the descriptor set slot and whether a second input is
// bound.
enum class BloomPassKind { PREFILTER, DOWNSAMPLE, UPSAMPLE, COMBINE };

// One pass of the chain: its input(s), output, uniform buffer and the four floats it uploads.
struct BloomRenderData {
  fg::TypedHandle<fg::Texture> input;
  // Filled for the combine only; it stays an invalid handle in the other passes.
  fg::TypedHandle<fg::Texture> bloom;
  fg::TypedHandle<fg::Texture> output;
  // Not owned: the stage's members keep the buffer alive, so it must outlast the execution of the
  // pass.
  gfx::Buffer* ubo{nullptr};
  // Each kind fills its own part and leaves the rest 0: downsample and upsample use 0 and 1 for
  // sizes, the prefilter uses 2 for the threshold, the combine uses 3 for the intensity.
  float block[4]{0.F, 0.F, 0.F, 0.F};
  BloomPassKind kind{BloomPassKind::PREFILTER};
  // Position in the downsample or upsample list; the prefilter and the combine leave it at 0 and
  // do not read it.
  int32_t index{0};
};

}  // namespace

BloomStage::BloomStage() = default;

// Logs at most once per stage, and only with a material at hand: while that or its pass list is
// absent, it returns without setting the flag, so a later frame can still report.
void BloomStage::warnOfMissingPasses(int32_t iterations) {
  if (_missingPassesSaid) return;
  const auto* sceneData = static_cast<const DeferredPipelineSceneData*>(_pipeline->getPipelineSceneData());
  const Material* material = sceneData->getBloomMaterial();
  if (material == nullptr || !material->getPasses()) return;
  // Step i downsamples with pass i + 1 and upsamples with pass i + 2; the combine is pass 3.
  const size_t have = material->getPasses()->size();
  // The last upsample has step index iterations - 1 and so uses pass iterations + 1, which needs
  // iterations + 2 passes: 8 for six iterations. One iteration would need 3, but the combine's
  // pass 3 raises the minimum to 4.
  const size_t need = std::max<size_t>(4, static_cast<size_t>(iterations) + 2);
  if (have >= need) return;
  _missingPassesSaid = true;
  QN_LOG_ERROR("BloomStage: %d bloom iterations need %zu passes of the effect \"pipeline/bloom\", it has %zu; the "
               "steps without a pass draw nothing",
               iterations, need, have);
}

// An earlier explicit destroy() does no harm, as the second run only assigns null again.
BloomStage::~BloomStage() { destroy(); }

const RenderStageInfo& BloomStage::getInitializeInfo() {
  static const RenderStageInfo info{
      "BloomStage", 19, 0, {IntrusivePtr<RenderQueueDesc>(new RenderQueueDesc(true, 1, {"default"}))}};
  return info;
}

bool BloomStage::initialize(const RenderStageInfo& info) {
  RenderStage::initialize(info);
  // Interns the names now, ahead of the first frame.
  BloomNames::get();
  return true;
}

void BloomStage::activate(RenderPipeline* pipeline, RenderFlow* flow) {
  RenderStage::activate(pipeline, flow);
  _phaseID = getPhaseID("default");
}

// Clearing _prefilterUBO also makes a later render() create the whole group of buffers again,
// because it tests that one alone.
void BloomStage::destroy() {
  _prefilterUBO = nullptr;
  _combineUBO = nullptr;
  for (uint32_t i = 0; i < N; ++i) {
    _downsampleUBO[i] = nullptr;
    _upsampleUBO[i] = nullptr;
  }
  for (auto& set : _stepSets) set = nullptr;
}

// Gives each step a descriptor set of its own, so binding one step's textures does not alter the
// set another step has bound. Returns null for a slot out of range or a missing layout, and the
// caller then skips the draw.
gfx::DescriptorSet* BloomStage::stepSet(uint32_t slot, gfx::DescriptorSetLayout* layout) {
  if (slot >= STEP_SLOTS || layout == nullptr) return nullptr;
  IntrusivePtr<gfx::DescriptorSet>& set = _stepSets[slot];
  // A recompiled material brings a new layout: the set follows it.
  if (!set || set->getLayout() != layout) set = _device->createDescriptorSet(gfx::DescriptorSetInfo{layout});
  return set.get();
}

void BloomStage::render(scene::Camera* camera) {
  // Without bloom or without render objects no pass is added, so this stage writes no combine
  // texture in that frame.
  if (!_pipeline->isBloomEnabled() || _pipeline->getPipelineSceneData()->getRenderObjects().empty()) return;
  // One buffer stands for all: they are created together here and cleared together in destroy().
  if (!_prefilterUBO) {
    // 16 bytes are exactly the four floats of BloomRenderData::block.
    auto make = [this]() {
      return IntrusivePtr<gfx::Buffer>(_device->createBuffer(gfx::BufferInfo{
          gfx::BufferUsageBit::UNIFORM, gfx::MemoryUsageBit::DEVICE | gfx::MemoryUsageBit::HOST, 16, 1}));
    };
    _prefilterUBO = make();
    _combineUBO = make();
    for (uint32_t i = 0; i < N; ++i) {
      _downsampleUBO[i] = make();
      _upsampleUBO[i] = make();
    }
    gfx::SamplerInfo samplerInfo;
    samplerInfo.minFilter = gfx::Filter::LINEAR;
    samplerInfo.magFilter = gfx::Filter::LINEAR;
    samplerInfo.mipFilter = gfx::Filter::NONE;
    // Clamping makes samples beyond the border repeat the edge pixels; wrapping would bleed light
    // in from the opposite side.
    samplerInfo.addressU = samplerInfo.addressV = samplerInfo.addressW = gfx::Address::CLAMP;
    samplerInfo.maxAnisotropy = 0;
    samplerInfo.cmpFunc = gfx::ComparisonFunc::ALWAYS;
    _sampler = _device->getSampler(samplerInfo);
  }

  // A camera that does not clear colour leaves the red, green and blue of an earlier frame in
  // place; alpha is taken from the camera every time.
  if ((camera->getClearFlag() & CLEAR_COLOR_BIT) != 0) {
    _clearColors[0].x = camera->getClearColor().x;
    _clearColors[0].y = camera->getClearColor().y;
    _clearColors[0].z = camera->getClearColor().z;
  }
  _clearColors[0].w = camera->getClearColor().w;
  // One attachment description serves every pass: the target is cleared on load and afterwards
  // made readable for fragment shaders, because a later pass samples it.
  fg::TargetAttachment::Descriptor color;
  color.usage = fg::TargetAttachment::Usage::COLOR;
  color.loadOp = gfx::LoadOp::CLEAR;
  color.clearColor = _clearColors[0];
  color.accessesBefore = gfx::AccessFlagBit::NONE;
  color.accessesAfter = gfx::AccessFlagBit::FRAGMENT_SHADER_READ_TEXTURE;

  // The settings come from the stage registered as "BloomStage" (normally this one).
  auto* settings = dynamic_cast<BloomStage*>(_pipeline->getRenderstageByName("BloomStage"));
  // Reached when no stage has that name or it is of another type. Only threshold, intensity and
  // iteration count come from settings; buffers and sets are this stage's own.
  if (settings == nullptr) settings = this;
  const float threshold = settings->_threshold;
  const float intensity = settings->_intensity;

  const gfx::Rect area = RenderPipeline::getRenderArea(camera);
  gfx::InputAssembler* ia = _pipeline->getIAByRenderArea(area);
  const float scale = _pipeline->getPipelineSceneData()->getShadingScale();
  // Truncates: 135 at a scale of 0.5 gives 67.
  auto scaled = [scale](uint32_t v) { return static_cast<uint32_t>(static_cast<float>(v) * scale); };
  auto textureInfo = [scaled](uint32_t w, uint32_t h) {
    gfx::TextureInfo info;
    info.type = gfx::TextureType::TEX2D;
    info.usage = gfx::TextureUsageBit::COLOR_ATTACHMENT | gfx::TextureUsageBit::SAMPLED;
    info.format = gfx::Format::RGBA16F;
    // Not below one pixel: the device refuses an empty texture (only a window a few pixels wide gets here).
    info.width = std::max(1U, scaled(w));
    info.height = std::max(1U, scaled(h));
    return info;
  };
  // The name, handle and buffer tables hold MAX_ITERATIONS entries: counts outside 1..6 are clamped. Each
  // downsample halves the one before: the chain stops at the last level of at least one pixel each way (a
  // small window with many iterations), and the way back up starts there.
  const int32_t asked = std::clamp(settings->_iterations, 1, MAX_ITERATIONS);
  int32_t iterations = 1;
  // A quarter of the area, because the prefilter has already halved it once. For a 64 x 32 area at
  // scale 1 with six iterations asked, the levels are 16 x 8, 8 x 4, 4 x 2 and 2 x 1; the next
  // would be 1 x 0, so the loop ends with 4 iterations.
  uint32_t levelWidth = area.width >> 2;  // the first downsample's size
  uint32_t levelHeight = area.height >> 2;
  while (iterations < asked && scaled(levelWidth >> 1) != 0 && scaled(levelHeight >> 1) != 0) {
    levelWidth >>= 1;
    levelHeight >>= 1;
    ++iterations;
  }
  // Takes the count after clamping and shortening, so it asks only for passes this frame will use.
  warnOfMissingPasses(iterations);

  const BloomNames& names = BloomNames::get();
  const DeferredNames& common = DeferredNames::get();
  fg::FrameGraph& graph = _pipeline->getFrameGraph();
  const uint32_t offset = _pipeline->getPipelineUBO()->getCameraBlockOffset();

  // Captures by value, so it does not depend on render()'s locals at the time the graph calls it.
  // Everything that differs between passes arrives through data.
  auto execute = [this, ia, offset](const BloomRenderData& data, const fg::PassResourceTable& table) {
    gfx::CommandBuffer* cmd = _pipeline->getCommandBuffers()[0];
    cmd->bindDescriptorSet(globalSet, _pipeline->getDescriptorSet(), 1, &offset);
    auto* sceneData = static_cast<DeferredPipelineSceneData*>(_pipeline->getPipelineSceneData());
    scene::Pass* pass = nullptr;
    gfx::Shader* shader = nullptr;
    // Yields null for an index beyond the list, and the step then returns before drawing.
    const auto at = [&data](const std::vector<scene::Pass*>& list) {
      return data.index >= 0 && static_cast<size_t>(data.index) < list.size() ? list[data.index] : nullptr;
    };
    switch (data.kind) {
      case BloomPassKind::PREFILTER:
        pass = sceneData->getBloomPrefilterPass();
        shader = sceneData->getBloomPrefilterPassShader();
        break;
      case BloomPassKind::DOWNSAMPLE:
        pass = at(sceneData->getBloomDownsamplePasses());
        shader = sceneData->getBloomDownsamplePassShader();
        break;
      case BloomPassKind::UPSAMPLE:
        pass = at(sceneData->getBloomUpsamplePasses());
        shader = sceneData->getBloomUpsamplePassShader();
        break;
      case BloomPassKind::COMBINE:
        pass = sceneData->getBloomCombinePass();
        shader = sceneData->getBloomCombinePassShader();
        break;
    }
    // A bloom effect without the pass for this step draws nothing for it.
    if (pass == nullptr || shader == nullptr || ia == nullptr) return;
    gfx::PipelineState* pso =
        PipelineStateManager::getOrCreatePipelineState(pass, shader, ia, table.getRenderPass(), 0);
    // The slots do not overlap: with MAX_ITERATIONS at 6, downsample 2 gets 1 + 2 = 3 and upsample
    // 2 gets 1 + 6 + 2 = 9.
    uint32_t slot = 0;
    switch (data.kind) {
      case BloomPassKind::PREFILTER: slot = 0; break;
      case BloomPassKind::DOWNSAMPLE: slot = 1 + static_cast<uint32_t>(data.index); break;
      case BloomPassKind::UPSAMPLE: slot = 1 + MAX_ITERATIONS + static_cast<uint32_t>(data.index); break;
      case BloomPassKind::COMBINE: slot = STEP_SLOTS - 1; break;
    }
    // Only the layout is borrowed from the material pass; the bindings go into the stage's own
    // set, so the pass's set stays unchanged.
    gfx::DescriptorSet* set =
        pass->getDescriptorSet() != nullptr ? stepSet(slot, pass->getDescriptorSet()->getLayout()) : nullptr;
    if (set == nullptr) return;
    // Each step has its own buffer, so this upload does not overwrite the values of another step
    // in the frame.
    if (data.ubo != nullptr) data.ubo->update(data.block, sizeof(data.block));
    set->bindBuffer(0, data.ubo);
    set->bindTexture(1, table.readResource<gfx::Texture>(data.input));
    set->bindSampler(1, _sampler);
    if (data.kind == BloomPassKind::COMBINE) {
      set->bindTexture(2, table.readResource<gfx::Texture>(data.bloom));
      set->bindSampler(2, _sampler);
    }
    // Applies the bindings made above, so it has to come before the set is bound for the draw.
    set->update();
    cmd->bindDescriptorSet(materialSet, set);
    if (pso != nullptr) {
      cmd->bindPipelineState(pso);
      cmd->bindInputAssembler(ia);
      cmd->draw(ia);
    }
  };

  // Reads the input(s), creates the output when the blackboard lacks it and writes it as the pass's target.
  auto addPass = [&](fg::InsertPoint point, const StringHandle& passName, const StringHandle& inputName,
                     const StringHandle* bloomName, const StringHandle& outputName, uint32_t w, uint32_t h,
                     BloomRenderData values) {
    // The setup callback refers to addPass's parameters by reference, so it has to run before
    // addPass returns. The execute callback carries no such references.
    graph.addCallbackPass<BloomRenderData>(
        point, passName,
        [&](fg::PassNodeBuilder& builder, BloomRenderData& data) {
          // Must come first: it overwrites the whole struct, including the handles filled in
          // below.
          data = values;
          data.input = builder.lookup<fg::Texture>(inputName);
          // If nobody has published the input, a texture of the pipeline's size is created and
          // published under that name, so the read below has a valid handle.
          if (!data.input.isValid()) {
            data.input = builder.createResource<fg::Texture>(inputName,
                                                              textureInfo(_pipeline->getWidth(), _pipeline->getHeight()));
            builder.publish(inputName, data.input);
          }
          data.input = builder.read(data.input);
          // The combine's bloom texture is looked up without a fallback, so the upsample that
          // publishes it must have been added before.
          if (bloomName != nullptr) data.bloom = builder.read(builder.lookup<fg::Texture>(*bloomName));
          data.output = builder.lookup<fg::Texture>(outputName);
          if (!data.output.isValid()) data.output = builder.createResource<fg::Texture>(outputName, textureInfo(w, h));
          data.output = builder.writeAttachment(data.output, color);
          // Publishes the handle returned by the write, so passes added later look up the written
          // result and not the earlier handle.
          builder.publish(outputName, data.output);
          builder.setViewport(gfx::Viewport{0, 0, static_cast<uint32_t>(static_cast<float>(w) * scale),
                                            static_cast<uint32_t>(static_cast<float>(h) * scale)},
                              gfx::Rect{0, 0, static_cast<uint32_t>(static_cast<float>(w) * scale),
                                        static_cast<uint32_t>(static_cast<float>(h) * scale)});
        },
        execute);
  };

  // Half the area for the prefilter. For 1280 x 720 and two iterations the widths run 640, then
  // 320 and 160 down, 320 and 640 up, and 1280 for the combine.
  uint32_t w = area.width >> 1;
  uint32_t h = area.height >> 1;
  BloomRenderData prefilter;
  prefilter.kind = BloomPassKind::PREFILTER;
  prefilter.ubo = _prefilterUBO.get();
  prefilter.block[2] = threshold;
  addPass(PREFILTER_INSERT_POINT, names.prefilterPass, common.outputTexture, nullptr, names.prefilterTex, w, h,
          prefilter);

  for (int32_t i = 0; i < iterations; ++i) {
    // Halved before use, so the first downsample is already half the prefilter's size.
    w >>= 1;
    h >>= 1;
    BloomRenderData down;
    down.kind = BloomPassKind::DOWNSAMPLE;
    down.index = i;
    down.ubo = _downsampleUBO[i].get();
    const gfx::TextureInfo out = textureInfo(w, h);
    // Twice the target's size, which is the size of the input: a 320 wide target at scale 1 reads
    // a 640 wide texture. Taking it from out includes the shading scale and the minimum of one
    // pixel.
    down.block[0] = static_cast<float>(out.width << 1);
    down.block[1] = static_cast<float>(out.height << 1);
    addPass(SCALING_INSERT_POINT + i, names.downsamplePass[i], i == 0 ? names.prefilterTex : names.downsampleTex[i - 1],
            nullptr, names.downsampleTex[i], w, h, down);
  }
  // w and h still hold the smallest level here, so upsample 0 starts from the deepest downsample
  // and higher indices are larger images.
  for (int32_t j = 0; j < iterations; ++j) {
    w <<= 1;
    h <<= 1;
    BloomRenderData up;
    up.kind = BloomPassKind::UPSAMPLE;
    up.index = j;
    up.ubo = _upsampleUBO[j].get();
    const gfx::TextureInfo out = textureInfo(w, h);
    // Half the target's size, again the input's: a 320 wide target gives 160.
    up.block[0] = static_cast<float>(out.width >> 1);
    up.block[1] = static_cast<float>(out.height >> 1);
    // The first step reads the last downsample and each later one the upsample before it. The
    // offset by iterations places these passes behind the whole way down.
    addPass(SCALING_INSERT_POINT + iterations + j, names.upsamplePass[j],
            j == 0 ? names.downsampleTex[iterations - 1] : names.upsampleTex[j - 1], nullptr, names.upsampleTex[j], w,
            h, up);
  }
  // The last upsample ended at the prefilter's size; one more doubling brings the combine to full
  // size.
  w <<= 1;
  h <<= 1;
  BloomRenderData combine;
  combine.kind = BloomPassKind::COMBINE;
  combine.ubo = _combineUBO.get();
  combine.block[3] = intensity;
  // Reads the same output texture the prefilter started from, together with the last upsample, and
  // writes to a separate texture, so the input is not overwritten while it is sampled.
  addPass(SCALING_INSERT_POINT + 2 * iterations, names.combinePass, common.outputTexture,
          &names.upsampleTex[iterations - 1], common.combineTexture, w, h, combine);
  _renderArea = gfx::Rect{area.x, area.y, w, h};
}

}  // namespace pipeline
}  // namespace qn
