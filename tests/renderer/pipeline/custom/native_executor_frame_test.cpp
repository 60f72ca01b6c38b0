// The render-graph frame executor on the recording back end with a scene of models of the render graph's own
// effects, against the forward layout with its subpass, compute and UI stages: subpass steps and input
// attachments, dispatches with a compute variant, UI batches drawn by the queue of their pass's layout,
// instanced buffers held by the frame that used them until the next one starts, and the statistics overlay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "LayoutGraphWriter.h"
#include "GraphFrameSupport.h"
#include "ProgramLibrarySupport.h"
#include "QueueRig.h"
#include "RecordingDevice.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXPipelineState.h"
#include "renderer/gfx-base/GFXRenderPass.h"
#include "renderer/pipeline/GlobalDSManager.h"
#include "renderer/pipeline/InstancedBuffer.h"
#include "renderer/pipeline/RenderFlow.h"
#include "renderer/pipeline/PipelineStateManager.h"
#include "renderer/pipeline/custom/LayoutGraphPaths.h"
#include "renderer/pipeline/custom/NativeBuilders.h"
#include "renderer/pipeline/custom/NativePipeline.h"
#include "renderer/pipeline/custom/NativeProgramLibrary.h"
#include "renderer/pipeline/custom/RenderInterfaceTypes.h"
#include "renderer/pipeline/forward/ForwardPipeline.h"
#include "scene/DrawBatch2D.h"
#include "scene/Pass.h"
#include "scene/SubModel.h"

namespace qn {
namespace render {
namespace {

using namespace ::qn::test;

using Lines = std::vector<std::string>;

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 48;

bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

int indexOf(const Lines& lines, const std::string& prefix, int from = 0) {
  for (int i = std::max(from, 0); i < static_cast<int>(lines.size()); ++i) {
    if (startsWith(lines[i], prefix)) return i;
  }
  return -1;
}

Lines calls(const Lines& lines, const std::string& prefix) {
  Lines out;
  for (const auto& l : lines) {
    if (startsWith(l, prefix)) out.push_back(l);
  }
  return out;
}

class ExecutorFrameTest : public qn::test::QueueTestBase {
 protected:
  bool withPipeline() const override { return false; }
  gfx::DeviceCaps caps() const override {
    gfx::DeviceCaps c = QueueTestBase::caps();
    c.maxFragmentUniformVectors = 256;
    return c;
  }
  void SetUp() override {
    QueueTestBase::SetUp();
    pipeline::GlobalDSManager::setDescriptorSetLayout();
    module = initGraphModule(device, makeForwardSubpassLayoutGraph());
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(rig->root->setRenderPipeline(nullptr));
    ppl = dynamic_cast<NativePipeline*>(rig->root->getPipeline());
    ASSERT_NE(ppl, nullptr);
    camera->setVisibility(0xFFFFFFFFU);
    camera->update(true);
    ppl->addRenderTarget("color", gfx::Format::RGBA8, kWidth, kHeight);
    ppl->addDepthStencil("depth", gfx::Format::DEPTH_STENCIL, kWidth, kHeight);
    ppl->addRenderTarget("forwardColor", gfx::Format::RGBA8, kWidth, kHeight);
    ppl->addRenderTarget("history", gfx::Format::RGBA8, kWidth, kHeight);
    ppl->addRenderTarget("litColor", gfx::Format::RGBA8, kWidth, kHeight);
    ppl->addStorageBuffer("particles", gfx::Format::UNKNOWN, 4096);
  }
  void releaseAll() override {
    if (ppl != nullptr) ppl->setProfiler(nullptr);
    batches.clear();
    QueueTestBase::releaseAll();
    pipeline::PipelineStateManager::destroyAll();
    destroyGraphModule(rig->root.get(), module);
  }

  // A material of an effect of the render-graph library: one program (a model program with a colour block;
  // a compute program when `compute` is set) and one technique pass (pass, phase, subpass).
  Material* graphMaterial(const char* pass, const char* phase = nullptr, const char* subpass = nullptr,
                          bool instanced = false, bool compute = false) {
    static int made = 0;  // names unique across the process's tests
    const std::string name = std::string("executor-") + pass + "-" + std::to_string(++made);
    IShaderInfo s = colourModelShader(name, 7400 + made, instanced);
    if (compute) {
      s.glsl4.vert.clear();
      s.glsl4.frag.clear();
      s.glsl4.compute = "void main() {}";
    }
    IntrusivePtr<EffectAsset> effect = makeEffect(name, {s}, {techniquePass(name, pass, phase, subpass)});
    getProgramLibrary()->addEffect(effect.get());
    effects.push_back(effect);
    IntrusivePtr<Material> m(new Material());
    IMaterialInfo info;
    info.effectAsset = effect.get();
    if (instanced) info.defines = MacroRecord{{"USE_INSTANCING", MacroValue(true)}};
    m->initialize(info);
    materials.push_back(m);
    return m.get();
  }

  // One frame of the pipeline; the command buffer's calls of it.
  Lines frame() {
    device->log()->clear();
    ppl->render({camera.get()});
    return commands();
  }
  std::unique_ptr<BasicRenderPassBuilder> rasterPass(const char* layout) {
    return std::unique_ptr<BasicRenderPassBuilder>(ppl->addRenderPass(kWidth, kHeight, layout));
  }
  // A pass into "color" and "depth" whose queue draws the camera's scene with the flags.
  void scenePass(const char* layout, uint32_t flags, bool statistics = false) {
    auto pass = rasterPass(layout);
    pass->addRenderTarget("color", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, gfx::Color{0.F, 0.F, 0.F, 1.F});
    pass->addDepthStencil("depth", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, 1.F, 0, 6);
    pass->setShowStatistics(statistics);
    std::unique_ptr<RenderQueueBuilder> queue(pass->addQueue(0, "default"));
    queue->addSceneOfCamera(camera.get(), LightInfo(), flags);
  }
  const LayoutGraphData& layout() const { return *ppl->layoutGraphData(); }
  // The sets the pool of a layout vertex handed out this frame.
  std::vector<gfx::DescriptorSet*> setsOf(uint32_t layoutID) const {
    std::vector<gfx::DescriptorSet*> out;
    for (const auto& s : ppl->renderContext.layoutNodeResources.at(layoutID).descriptorSetPool.currentDescriptorSets) {
      out.push_back(s.get());
    }
    return out;
  }
  // The set's own calls (bindTexture, bindBuffer, ...) since the log was cleared.
  Lines setCalls(gfx::DescriptorSet* set, const std::string& call) const {
    const std::string label = test::labelOf(set);
    Lines out;
    for (const auto& l : device->log()->linesStartingWith(label + "." + call)) out.push_back(l.substr(label.size() + 1));
    return out;
  }
  // The first binding of a descriptor in the per-pass set of a layout vertex.
  uint32_t bindingOf(uint32_t layoutID, const char* descriptor) const {
    const LayoutGraphData& lg = layout();
    const uint32_t id = lg.descriptorIndex.find(std::string_view(descriptor))->second;
    for (const DescriptorBlock& block : lg.vertexSets[layoutID].at(3).layout.blocks) {
      uint32_t binding = block.offset;
      for (const DescriptorEntry& e : block.entries) {
        if (e.descriptorId == id) return binding;
        binding += e.count;
      }
    }
    return 0xFFFFFFFFU;
  }
  std::string textureLabel(const char* resource) const {
    return test::labelOf(ppl->resourceGraph.getTexture(ppl->resourceGraph.find(resource)));
  }

  RenderingModule* module{nullptr};
  NativePipeline* ppl{nullptr};
  std::vector<IntrusivePtr<scene::DrawBatch2D>> batches;
};

TEST_F(ExecutorFrameTest, SubpassesStepOnceEachAndBindTheirInputAttachmentsUpToTheBlocksCapacity) {
  ppl->beginSetup();
  {
    std::unique_ptr<RenderPassBuilder> forward(
        static_cast<NativeRenderPassBuilder*>(ppl->addRenderPass(kWidth, kHeight, "default")));
    std::unique_ptr<RenderSubpassBuilder> opaque(forward->addRenderSubpass("opaque"));
    opaque->addRenderTarget("forwardColor", AccessType::WRITE, "_", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE,
                            gfx::Color{0.1F, 0.2F, 0.3F, 1.F});
    opaque->addRenderTarget("history", AccessType::WRITE, "_", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE,
                            gfx::Color{});
    opaque->addDepthStencil("depth", AccessType::WRITE, "_", "_", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, 1.F, 0, 6);
    std::unique_ptr<RenderQueueBuilder> opaqueQueue(opaque->addQueue(0, "default"));
    // Two inputs for a block that holds one: the first slot in name order is bound, the other is not.
    std::unique_ptr<RenderSubpassBuilder> lighting(forward->addRenderSubpass("lighting"));
    lighting->addRenderTarget("history", AccessType::READ, "qn_zHistory", gfx::LoadOp::LOAD, gfx::StoreOp::STORE,
                              gfx::Color{});
    lighting->addRenderTarget("forwardColor", AccessType::READ, "qn_forwardColor", gfx::LoadOp::LOAD,
                              gfx::StoreOp::STORE, gfx::Color{});
    lighting->addRenderTarget("litColor", AccessType::WRITE, "_", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE,
                              gfx::Color{0.F, 0.F, 0.F, 1.F});
    std::unique_ptr<RenderQueueBuilder> lightingQueue(lighting->addQueue(0, "default"));
  }
  ppl->endSetup();
  const Lines lines = frame();
  ASSERT_TRUE(ppl->lastFrameSucceeded);

  // One render pass of two subpasses: the first begins with it, the second is stepped into once.
  ASSERT_EQ(calls(lines, "beginRenderPass(").size(), 1U);
  ASSERT_EQ(calls(lines, "nextSubpass").size(), 1U);
  const int begin = indexOf(lines, "beginRenderPass(");
  const int next = indexOf(lines, "nextSubpass");
  const int end = indexOf(lines, "endRenderPass");
  EXPECT_LT(begin, next);
  EXPECT_LT(next, end);
  ASSERT_EQ(ppl->resourceGraph.framebufferCache.size(), 1U);
  const auto& subpasses = ppl->resourceGraph.framebufferCache.begin()->second.renderPass->getSubpasses();
  ASSERT_EQ(subpasses.size(), 2U);
  EXPECT_EQ(subpasses[1].inputs.size(), 2U);

  // The lighting subpass's layout lives under its pass; its set is bound at 0 right after the step.
  const uint32_t lightingID = locate(locate(0xFFFFFFFFU, "default", layout()), "lighting", layout());
  ASSERT_NE(lightingID, 0xFFFFFFFFU);
  const auto sets = setsOf(lightingID);
  ASSERT_EQ(sets.size(), 1U);
  ASSERT_GT(static_cast<int>(lines.size()), next + 1);
  EXPECT_EQ(lines[next + 1], "bindDescriptorSet(0," + test::labelOf(sets[0]) + ",offsets=null)");
  // The input-attachment block binds forwardColor ("qn_forwardColor" before "qn_zHistory") and nothing past
  // its one entry.
  const uint32_t input = bindingOf(lightingID, "qn_forwardColor");
  ASSERT_NE(input, 0xFFFFFFFFU);
  const Lines bound = setCalls(sets[0], "bindTexture(");
  ASSERT_EQ(bound.size(), 1U) << (bound.empty() ? std::string("nothing bound") : bound.back());
  EXPECT_TRUE(startsWith(bound[0], "bindTexture(" + std::to_string(input) + "," + textureLabel("forwardColor") + ","))
      << bound[0];
  // The opaque subpass's layout has no per-pass set: nothing is bound for it.
  const uint32_t opaqueID = locate(locate(0xFFFFFFFFU, "default", layout()), "opaque", layout());
  EXPECT_TRUE(setsOf(opaqueID).empty());
}

TEST_F(ExecutorFrameTest, DispatchesWithAComputeVariantBindItsStateAndMaterialThenDispatch) {
  Material* compute = graphMaterial("compute", "default", nullptr, false, true);
  scene::Pass* pass = compute->getPasses()->at(0).get();
  ppl->beginSetup();
  {
    std::unique_ptr<ComputePassBuilder> computePass(ppl->addComputePass("compute"));
    computePass->addStorageBuffer("particles", AccessType::WRITE, "qn_particles");
    std::unique_ptr<ComputeQueueBuilder> queue(computePass->addQueue("default"));
    queue->addDispatch(16, 2, 1, compute, 0);
    queue->addDispatch(4, 1, 1, nullptr, 0);  // no material: nothing
  }
  ppl->endSetup();
  const Lines lines = frame();
  ASSERT_TRUE(ppl->lastFrameSucceeded);

  MacroRecord defines = pass->getDefines();
  gfx::PipelineState* state =
      ppl->programLibrary->getComputeProgramVariant(device, pass->getPhaseID(), pass->getProgram(), defines);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->getBindPoint(), gfx::PipelineBindPoint::COMPUTE);
  // The compute pass's set, then the variant's state, the material's set at 1 and one dispatch; no render pass.
  EXPECT_EQ(indexOf(lines, "beginRenderPass("), -1);
  const Lines dispatches = calls(lines, "dispatch(");
  ASSERT_EQ(dispatches.size(), 1U);
  EXPECT_TRUE(startsWith(dispatches[0], "dispatch(16,2,1,")) << dispatches[0];
  const int bindState = indexOf(lines, "bindPipelineState(" + test::labelOf(state) + ")");
  const int bindMaterial = indexOf(lines, "bindDescriptorSet(1," + test::labelOf(pass->getDescriptorSet()) + ",");
  const int dispatch = indexOf(lines, "dispatch(");
  ASSERT_GE(bindState, 0);
  EXPECT_LT(bindState, bindMaterial);
  EXPECT_LT(bindMaterial, dispatch);
  const uint32_t computeID = locate(0xFFFFFFFFU, "compute", layout());
  const auto sets = setsOf(computeID);
  ASSERT_EQ(sets.size(), 1U);
  const int bindPass = indexOf(lines, "bindDescriptorSet(0," + test::labelOf(sets[0]) + ",");
  ASSERT_GE(bindPass, 0);
  EXPECT_LT(bindPass, bindState);
  // The dispatch without a material bound no state of its own.
  EXPECT_EQ(calls(lines, "bindPipelineState(").size(), 1U);
}

TEST_F(ExecutorFrameTest, UIBatchesDrawInTheQueueOfTheirPassesLayoutWhenTheCameraSeesThem) {
  Material* ui = graphMaterial("ui", "default");
  Material* plain = graphMaterial("default", "default");
  const struct {
    uint32_t visFlags;
    bool drawn;
  } cases[] = {{1U, true}, {1U << 27, false}};
  camera->setVisibility(~(1U << 27));
  std::vector<std::string> iaLabels;
  for (const auto& c : cases) {
    IntrusivePtr<scene::DrawBatch2D> batch(new scene::DrawBatch2D());
    // Each batch the geometry of a model of its own (not in the scene), so the draws tell them apart.
    scene::SubModel* holder = model({plain}, Vec3(0.F, 0.F, -500.F))->getSubModels()[0].get();
    batch->setInputAssembler(holder->getInputAssembler());
    batch->setDescriptorSet(holder->getDescriptorSet());
    batch->setVisFlags(c.visFlags);
    batch->fillPass(ui, nullptr, 0);
    scene->addBatch(batch.get());
    batches.push_back(batch);
    iaLabels.push_back(test::labelOf(holder->getInputAssembler()));
  }
  ppl->beginSetup();
  scenePass("default", kOpaque | kUI);
  scenePass("ui", kUI);
  ppl->endSetup();
  const Lines lines = frame();
  scene->removeBatches();
  ASSERT_TRUE(ppl->lastFrameSucceeded);

  // Only inside the second render pass (the "ui" layout), and only what the camera sees.
  const int firstEnd = indexOf(lines, "endRenderPass");
  const int secondBegin = indexOf(lines, "beginRenderPass(", firstEnd);
  const int secondEnd = indexOf(lines, "endRenderPass", secondBegin);
  ASSERT_GT(secondBegin, firstEnd);
  EXPECT_TRUE(calls(Lines(lines.begin(), lines.begin() + firstEnd), "draw(").empty());
  const Lines second(lines.begin() + secondBegin, lines.begin() + secondEnd);
  for (size_t i = 0; i < iaLabels.size(); ++i) {
    const int bindIA = indexOf(second, "bindInputAssembler(" + iaLabels[i] + ")");
    EXPECT_EQ(bindIA >= 0, cases[i].drawn) << "batch " << i;
    if (bindIA < 0) continue;
    // The pass's state and set, the geometry, the batch's set at 2, then its draw.
    scene::Pass* pass = batches[i]->getPasses()[0].get();
    EXPECT_EQ(pass->getSubpassOrPassID(), locate(0xFFFFFFFFU, "ui", layout()));
    EXPECT_TRUE(startsWith(second[bindIA - 2], "bindPipelineState(")) << second[bindIA - 2];
    EXPECT_EQ(second[bindIA - 1], "bindDescriptorSet(1," + test::labelOf(pass->getDescriptorSet()) + ",offsets=null)");
    EXPECT_EQ(second[bindIA + 1],
              "bindDescriptorSet(2," + test::labelOf(batches[i]->getDescriptorSet()) + ",offsets=null)");
    EXPECT_TRUE(startsWith(second[bindIA + 2], "draw(")) << second[bindIA + 2];
  }
  EXPECT_EQ(calls(second, "draw(").size(), 1U);
}

// A pass made while no render graph was installed (a classic-library material's) has no phase of the graph's:
// copied into a batch under the graph it gets no layouts of the graph's (asking the library with no phase
// threw out of the frame), and its pass ID is none of the graph's, so the executor does not draw it.
TEST_F(ExecutorFrameTest, APassWithoutAPhaseOfTheGraphsGetsNoLayoutsOfTheGraphs) {
  IntrusivePtr<scene::Pass> classic(new scene::Pass(rig->root.get()));
  ASSERT_EQ(classic->getPhaseID(), 0xFFFFFFFFU);
  IntrusivePtr<scene::Pass> copy(new scene::Pass(rig->root.get()));
  EXPECT_NO_THROW(copy->initPassFromTarget(classic.get(), classic->getDepthStencilState(), 0));
  EXPECT_EQ(copy->getPipelineLayout(), nullptr);
  EXPECT_NO_THROW(EXPECT_EQ(copy->getLocalSetLayout(), nullptr));
  EXPECT_NE(copy->getSubpassOrPassID(), locate(0xFFFFFFFFU, "ui", layout()));
}

TEST_F(ExecutorFrameTest, InstancedBuffersAreUploadedBeforeThePassesAndHeldByTheirFrameUntilTheNextStarts) {
  Material* inst = graphMaterial("default", "default", nullptr, true);
  for (float x : {-1.F, 0.F, 1.F}) scene->addModel(model({inst}, Vec3(x, 0.F, 0.F), 0.5F));
  scene->update(1);
  ppl->beginSetup();
  scenePass("default", kOpaque);
  ppl->endSetup();
  const Lines lines = frame();
  ASSERT_TRUE(ppl->lastFrameSucceeded);

  // One instanced buffer for the one pass, drawn once with three instances after its upload.
  const uint64_t first = ppl->renderContext.frameCounter;
  ASSERT_EQ(ppl->renderContext.frameGroups.count(first), 1U);
  const auto& held = ppl->renderContext.frameGroups.at(first).buffers;
  ASSERT_EQ(held.size(), 1U);
  IntrusivePtr<pipeline::InstancedBuffer> buffer = *held.begin();
  ASSERT_EQ(buffer->getInstances().size(), 1U);
  EXPECT_EQ(buffer->getInstances()[0].drawInfo.instanceCount, 3U);
  const Lines draws = calls(lines, "draw(");
  ASSERT_EQ(draws.size(), 1U);
  EXPECT_NE(draws[0].find(",inst=3,"), std::string::npos) << draws[0];
  const std::string instanceBuffer = test::labelOf(buffer->getInstances()[0].vb);
  const int upload = indexOf(lines, "updateBuffer(" + instanceBuffer + ",");
  ASSERT_GE(upload, 0);
  EXPECT_LT(upload, indexOf(lines, "beginRenderPass("));

  // The next frame (nothing instanced) lets the first frame's group go as it starts; the buffer itself stays
  // with the culler for reuse.
  for (auto& m : models) scene->removeModel(m.get());
  ppl->beginSetup();
  scenePass("default", kOpaque);
  ppl->endSetup();
  frame();
  ASSERT_TRUE(ppl->lastFrameSucceeded);
  EXPECT_EQ(ppl->renderContext.frameCounter, first + 1);
  EXPECT_EQ(ppl->renderContext.frameGroups.count(first), 0U);
  const auto second = ppl->renderContext.frameGroups.find(first + 1);
  EXPECT_TRUE(second == ppl->renderContext.frameGroups.end() || second->second.buffers.empty());
  EXPECT_GE(buffer->getRefCount(), 2U) << "still the culler's";
}

// The statistics overlay: drawn last inside a pass that shows statistics, when the pipeline's profiler
// model is there and enabled and its pass's layout has a per-pass set.
TEST_F(ExecutorFrameTest, TheStatisticsOverlayDrawsLastInThePassWithTheLastCamerasProjection) {
  scene::Model* profiler = model({graphMaterial("default", "default")}, Vec3(0.F, 0.F, -500.F));
  scene::Model* noPassSet = model({graphMaterial("default", "default", "opaque")}, Vec3(0.F, 0.F, -500.F));
  const uint32_t passLayout = locate(0xFFFFFFFFU, "default", layout());
  const struct {
    const char* name;
    bool statistics;
    scene::Model* profiler;
    bool enabled;
    bool drawn;
  } cases[] = {
      {"shown", true, profiler, true, true},
      {"not shown", false, profiler, true, false},
      {"profiler disabled", true, profiler, false, false},
      {"no profiler", true, nullptr, true, false},
      {"profiler layout without a per-pass set", true, noPassSet, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ppl->setProfiler(c.profiler);
    if (c.profiler != nullptr) c.profiler->setEnabled(c.enabled);
    ppl->beginSetup();
    scenePass("default", kOpaque, c.statistics);
    ppl->endSetup();
    const Lines lines = frame();
    ASSERT_TRUE(ppl->lastFrameSucceeded);
    if (c.profiler != nullptr) c.profiler->setEnabled(true);
    const int end = indexOf(lines, "endRenderPass");
    ASSERT_GT(end, 0);
    // The pass set and the camera's set over it; the overlay adds a third from the same pool.
    const auto sets = setsOf(passLayout);
    EXPECT_EQ(sets.size(), c.drawn ? 3U : 2U);
    EXPECT_EQ(calls(lines, "draw(").size(), c.drawn ? 1U : 0U);
    if (!c.drawn) continue;
    scene::SubModel* sub = profiler->getSubModels()[0].get();
    scene::Pass* pass = sub->getPasses()->at(0).get();
    gfx::DescriptorSet* overlaySet = sets.back();
    const Lines expected = {
        "setViewport(0,0,64,48,0,1)",
        "setScissor(rect(0,0,64,48))",
        "bindPipelineState(",
        "bindDescriptorSet(0," + test::labelOf(overlaySet) + ",offsets=null)",
        "bindDescriptorSet(1," + test::labelOf(pass->getDescriptorSet()) + ",offsets=null)",
        "bindDescriptorSet(2," + test::labelOf(sub->getDescriptorSet()) + ",offsets=null)",
        "bindInputAssembler(" + test::labelOf(sub->getInputAssembler()) + ")",
        "draw(",
    };
    ASSERT_GE(end, static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
      const std::string& line = lines[end - expected.size() + i];
      EXPECT_TRUE(startsWith(line, expected[i])) << line << " != " << expected[i];
    }
    // The overlay's camera block holds the projection of the camera the pass drew last.
    gfx::Buffer* cameraBlock = overlaySet->getBuffer(bindingOf(passLayout, "QNCamera"));
    ASSERT_NE(cameraBlock, nullptr);
    const std::vector<uint8_t> bytes = test::asRecording(cameraBlock)->bytes();
    const LayoutGraphData& lg = layout();
    // The offset of qn_matProj in the camera block, from the block's members.
    size_t offset = 0;
    bool found = false;
    const uint32_t blockID = lg.descriptorIndex.find(std::string_view("QNCamera"))->second;
    for (const gfx::Uniform& member : lg.vertexSets[passLayout].at(3).layout.uniformBlocks.at(blockID).members) {
      if (member.name == "qn_matProj") {
        found = true;
        break;
      }
      offset += static_cast<size_t>(gfx::getTypeSize(member.type)) * member.count;
    }
    ASSERT_TRUE(found);
    ASSERT_GE(bytes.size(), offset + sizeof(Mat4));
    Mat4 projection;
    std::memcpy(projection.m, bytes.data() + offset, sizeof(Mat4));
    EXPECT_EQ(std::memcmp(projection.m, camera->getMatProj().m, sizeof(Mat4)), 0);
    EXPECT_NE(std::memcmp(projection.m, Mat4::IDENTITY.m, sizeof(Mat4)), 0) << "a real projection, not the default";
  }
}

}  // namespace
}  // namespace render
}  // namespace qn
