// The render-graph pipeline installed by the root: setRenderPipeline(null) takes the factory's pipeline
// once the render-graph module is loaded and activates it with the main window's swapchain; each frame the
// test describes with the builders is rendered by the root's frame, into the window, once per frame, and
// steady frames create no device object.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BuiltinPassRig.h"
#include "LayoutGraphWriter.h"
#include "RecordingDevice.h"
#include "SceneGraphRig.h"
#include "SliceMoves.h"
#include "core/Root.h"
#include "renderer/gfx-base/GFXSwapchain.h"
#include "renderer/pipeline/GlobalDSManager.h"
#include "renderer/pipeline/custom/NativeBuilders.h"
#include "renderer/pipeline/custom/NativePipeline.h"
#include "renderer/pipeline/custom/RenderInterfaceTypes.h"
#include "scene/Camera.h"
#include "scene/RenderScene.h"
#include "scene/RenderWindow.h"
#include "support/LogCapture.h"

namespace qn {
namespace render {
namespace {

using namespace ::qn::test;

using Lines = std::vector<std::string>;

Lines containing(const Lines& lines, const std::string& text) {
  Lines out;
  for (const auto& l : lines) {
    if (l.find(text) != std::string::npos) out.push_back(l);
  }
  return out;
}

// Loads the render-graph module with the forward layout graph and lets the root install its pipeline.
RenderingModule* installRenderGraph(qn::test::RootRig& rig) {
  pipeline::GlobalDSManager::setDescriptorSetLayout();  // the local set's table, forward lights included
  const std::string blob = writeLayoutGraph(makeForwardLayoutGraph());
  RenderingModule* module = Factory::init(rig.device, std::vector<uint8_t>(blob.begin(), blob.end()));
  if (module != nullptr && !rig.root->setRenderPipeline(nullptr)) ADD_FAILURE() << "no pipeline installed";
  return module;
}

TEST(RenderGraphThroughTheRoot, TheRootInstallsTheFactoryPipelineAndItsFramesRenderWhatTheBuildersDescribe) {
  qn::test::RootRig rig;
  Root& root = *rig.root;
  // Without a module nothing is installed, as before.
  EXPECT_FALSE(root.setRenderPipeline(nullptr));
  EXPECT_EQ(root.getPipeline(), nullptr);

  RenderingModule* module = installRenderGraph(rig);
  ASSERT_NE(module, nullptr);
  auto* pipeline = dynamic_cast<NativePipeline*>(root.getPipeline());
  ASSERT_NE(pipeline, nullptr);
  EXPECT_EQ(pipeline->swapchain, root.getMainWindow()->getSwapchain());
  EXPECT_EQ(root.getCustomPipeline(), pipeline);

  scene::RenderScene* rs = root.createScene({"main"});
  scene::Camera* camera = rig.addCamera(root.getMainWindow(), "cam", 0);
  camera->attachToScene(rs);
  ASSERT_NE(pipeline->addRenderWindow("window", gfx::Format::BGRA8, 64, 48, root.getMainWindow()), 0xFFFFFFFFU);
  pipeline->addDepthStencil("depth", gfx::Format::DEPTH_STENCIL, 64, 48);
  gfx::Texture* backbuffer = root.getMainWindow()->getSwapchain()->getColorTexture();
  const std::string swapchainTexture = test::labelOf(backbuffer);

  const gfx::Color colors[] = {{0.25F, 0.5F, 0.75F, 1.F}, {1.F, 0.F, 0.F, 1.F}, {1.F, 0.F, 0.F, 1.F}};
  size_t objectsMadeLastFrame = 0;
  for (uint32_t frame = 1; frame <= 3; ++frame) {
    SCOPED_TRACE(frame);
    camera->setClearColor(colors[frame - 1]);
    pipeline->beginSetup();
    {
      std::unique_ptr<BasicRenderPassBuilder> pass(pipeline->addRenderPass(64, 48, "default"));
      pass->addRenderTarget("window", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, camera->getClearColor());
      pass->addDepthStencil("depth", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, 1.F, 0, 6);
      std::unique_ptr<RenderQueueBuilder> queue(pass->addQueue(0, "default"));
      queue->addSceneOfCamera(camera, LightInfo(), 0x1 | 0x4);
    }
    rig.device->log()->clear();
    qn::test::LogCapture log;
    root.frameMove(0.016F, frame);
    EXPECT_TRUE(pipeline->lastFrameSucceeded);
    const Lines lines = rig.device->log()->lines();
    const Lines begins = containing(lines, ".beginRenderPass(");
    ASSERT_EQ(begins.size(), 1U);
    // This frame's clear colour, even where the cached render pass was built by an earlier frame.
    EXPECT_NE(begins[0].find(frame == 1 ? "colors=[(0.25,0.5,0.75,1)]" : "colors=[(1,0,0,1)]"), std::string::npos)
        << begins[0];
    EXPECT_NE(begins[0].find("rect(0,0,64,48)"), std::string::npos) << begins[0];
    EXPECT_EQ(containing(lines, ".submit(").size(), 1U);
    // The framebuffer draws into the window's swapchain texture.
    const Lines framebuffers = containing(lines, ".init(rp");
    if (frame == 1) {
      ASSERT_EQ(framebuffers.size(), 1U);
      EXPECT_NE(framebuffers[0].find(swapchainTexture), std::string::npos) << framebuffers[0];
    }
    // The pass set at 0, the queue's phase set at 3, then the scene's camera set over the pass set at 0.
    const Lines sets = containing(lines, ".bindDescriptorSet(");
    ASSERT_EQ(sets.size(), 3U);
    EXPECT_NE(sets[0].find("bindDescriptorSet(0,"), std::string::npos);
    EXPECT_NE(sets[1].find("bindDescriptorSet(3,"), std::string::npos);
    EXPECT_NE(sets[2].find("bindDescriptorSet(0,"), std::string::npos);
    EXPECT_NE(sets[2], sets[0]);
    const size_t made = containing(lines, ".init(").size();
    if (frame == 3) {
      EXPECT_EQ(made, 0U) << "steady frames create no device object";
    }
    objectsMadeLastFrame = made;
  }
  EXPECT_EQ(objectsMadeLastFrame, 0U);

  // A recreated swapchain (a resize) empties the cache: the next frame builds its render pass again.
  root.resize(32, 24, 1);
  pipeline->beginSetup();
  {
    std::unique_ptr<BasicRenderPassBuilder> pass(pipeline->addRenderPass(64, 48, "default"));
    pass->addRenderTarget("window", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, camera->getClearColor());
    pass->addDepthStencil("depth", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, 1.F, 0, 6);
  }
  rig.device->log()->clear();
  root.frameMove(0.016F, 4);
  EXPECT_TRUE(pipeline->lastFrameSucceeded);
  EXPECT_EQ(containing(rig.device->log()->lines(), ".init(colors=").size(), 1U);

  // The root let go of the pipeline before the module (which deletes it) goes.
  rig.cameras.clear();
  rig.root.reset();
  Factory::destroy(module);
}

// The module deleted while the root still drives its pipeline: the root lets go of the pipeline first, so
// neither its frames nor its own end call into the deleted pipeline.
TEST(RenderGraphThroughTheRoot, DeletingTheModuleTakesThePipelineAwayFromTheRoot) {
  qn::test::RootRig rig;
  RenderingModule* module = installRenderGraph(rig);
  ASSERT_NE(module, nullptr);
  ASSERT_NE(rig.root->getPipeline(), nullptr);
  Factory::destroy(module);
  EXPECT_EQ(rig.root->getPipeline(), nullptr);
  rig.device->log()->clear();
  rig.root->frameMove(0.016F, 1);
  EXPECT_TRUE(containing(rig.device->log()->lines(), "beginRenderPass").empty()) << "nothing renders";
  rig.cameras.clear();
  rig.root.reset();
}

// Two render targets moved into the two slices of an array: in place the passes draw into the array's slice
// views and a later pass samples a view, nothing is copied; when the array's size does not fit, the move
// becomes two copies into its slices.
TEST(RenderGraphThroughTheRoot, MovesIntoTheSlicesOfAnArrayInPlaceOrAsCopies) {
  struct Case {
    const char* what;
    uint32_t arraySize;
    bool inPlace;
  };
  for (const Case& c : {Case{"in place", 32, true}, Case{"as copies", 64, false}}) {
    SCOPED_TRACE(c.what);
    qn::test::RootRig rig;
    Root& root = *rig.root;
    RenderingModule* module = installRenderGraph(rig);
    ASSERT_NE(module, nullptr);
    auto* pipeline = dynamic_cast<NativePipeline*>(root.getPipeline());
    ASSERT_NE(pipeline, nullptr);
    // The root renders a frame for its cameras.
    rig.addCamera(root.getMainWindow(), "cam", 0)->attachToScene(root.createScene({"main"}));
    ASSERT_NE(pipeline->addRenderWindow("window", gfx::Format::BGRA8, 64, 48, root.getMainWindow()), 0xFFFFFFFFU);
    pipeline->addRenderTarget("s1", gfx::Format::RGBA8, 32, 32);
    pipeline->addRenderTarget("s2", gfx::Format::RGBA8, 32, 32);
    pipeline->addTexture("array", gfx::TextureType::TEX2D_ARRAY, gfx::Format::RGBA8, c.arraySize, c.arraySize, 1, 2, 1,
                         gfx::SampleCount::X1,
                         ResourceFlags::COLOR_ATTACHMENT | ResourceFlags::SAMPLED | ResourceFlags::TRANSFER_DST,
                         ResourceResidency::OWNED);
    pipeline->beginSetup();
    const gfx::Color clears[] = {{1.F, 0.F, 0.F, 1.F}, {0.F, 1.F, 0.F, 1.F}};
    for (uint32_t i = 0; i < 2; ++i) {
      std::unique_ptr<BasicRenderPassBuilder> pass(pipeline->addRenderPass(32, 32, "shadow"));
      pass->addRenderTarget(i == 0 ? "s1" : "s2", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, clears[i]);
    }
    addSliceMoves(*pipeline, {"s1", "s2"}, "array");
    {
      std::unique_ptr<BasicRenderPassBuilder> pass(pipeline->addRenderPass(64, 48, "default"));
      pass->addRenderTarget("window", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, gfx::Color{0.F, 0.F, 1.F, 1.F});
      pass->addTexture("s2", "qn_shadowMap", nullptr, 0);
    }
    rig.device->log()->clear();
    qn::test::LogCapture log;
    root.frameMove(0.016F, 1);
    ASSERT_TRUE(pipeline->lastFrameSucceeded);
    const Lines lines = rig.device->log()->lines();
    const auto& resources = pipeline->resourceGraph;
    gfx::Texture* array = resources.getTexture(resources.find("array"));
    ASSERT_NE(array, nullptr);
    const std::string arrayLabel = test::labelOf(array);
    const Lines copies = containing(lines, ".copyTexture(");
    EXPECT_EQ(containing(lines, ".beginRenderPass(").size(), 3U);
    EXPECT_EQ(containing(lines, ".submit(").size(), 1U);
    if (c.inPlace) {
      EXPECT_TRUE(copies.empty());
      // Views of the array's slices made on it, drawn into by the two passes, the second bound for sampling.
      for (const char* name : {"array/s1", "array/s2"}) {
        const uint32_t v = resources.find(name);
        ASSERT_NE(v, 0xFFFFFFFFU) << name;
        gfx::Texture* view = resources.getTexture(v);
        ASSERT_NE(view, nullptr) << name;
        EXPECT_EQ(view->getViewInfo().texture, array);
        const Lines framebuffers = containing(lines, ".init(rp");
        EXPECT_EQ(containing(framebuffers, "colors=[" + test::labelOf(view) + "]").size(), 1U) << name;
      }
      const std::string secondView = test::labelOf(resources.getTexture(resources.find("array/s2")));
      EXPECT_FALSE(containing(containing(lines, ".bindTexture("), secondView).empty());
    } else {
      EXPECT_EQ(resources.find("array/s1"), 0xFFFFFFFFU);
      ASSERT_EQ(copies.size(), 2U);
      for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_NE(copies[i].find(arrayLabel), std::string::npos) << copies[i];
        EXPECT_NE(copies[i].find("dst=(0," + std::to_string(i) + ",1)"), std::string::npos) << copies[i];
      }
      const std::string source = test::labelOf(resources.getTexture(resources.find("s2")));
      EXPECT_FALSE(containing(containing(lines, ".bindTexture("), source).empty());
    }
    rig.cameras.clear();
    rig.root.reset();
    Factory::destroy(module);
  }
}

// A frame with two planar reflection probes and a GPU-driven window pass: each probe pass draws into its own
// probe texture with its camera's clear colour, and the culling copy and compute passes hand the draw buffers
// to the window pass through barriers.
TEST(RenderGraphThroughTheRoot, PlanarProbesAndAGpuDrivenPassRenderIntoTheirOwnTargets) {
  qn::test::RootRig rig;
  Root& root = *rig.root;
  pipeline::GlobalDSManager::setDescriptorSetLayout();
  const std::string blob = writeLayoutGraph(makeGpuDrivenForwardLayoutGraph());
  RenderingModule* module = Factory::init(rig.device, std::vector<uint8_t>(blob.begin(), blob.end()));
  ASSERT_NE(module, nullptr);
  ASSERT_TRUE(root.setRenderPipeline(nullptr));
  auto* ppl = dynamic_cast<NativePipeline*>(root.getPipeline());
  ASSERT_NE(ppl, nullptr);
  scene::RenderScene* rs = root.createScene({"main"});
  scene::Camera* camera = rig.addCamera(root.getMainWindow(), "cam", 0);
  camera->attachToScene(rs);
  camera->setClearColor({0.F, 0.F, 1.F, 1.F});
  ASSERT_NE(ppl->addRenderWindow("window", gfx::Format::BGRA8, 64, 48, root.getMainWindow()), 0xFFFFFFFFU);
  ppl->addDepthStencil("depth", gfx::Format::DEPTH_STENCIL, 64, 48);
  {
    ProbeRig probes(root);
    ProbeRig::Spec red;
    red.width = 32;
    red.height = 16;
    red.clearColor = {1.F, 0.F, 0.F, 1.F};
    ProbeRig::Spec green;
    green.width = 16;
    green.height = 32;
    green.clearColor = {0.F, 1.F, 0.F, 1.F};
    const scene::ReflectionProbe* probe[] = {&probes.add(red), &probes.add(green)};

    for (uint32_t frame = 1; frame <= 3; ++frame) {
      SCOPED_TRACE(frame);
      ppl->beginSetup();
      ppl->addBuiltinReflectionProbePass(camera);
      ppl->addBuiltinGpuCullingPass(camera, "", nullptr);
      {
        std::unique_ptr<RenderPassBuilder> pass(
            static_cast<NativeRenderPassBuilder*>(ppl->addRenderPass(64, 48, "default")));
        pass->addRenderTarget("window", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, camera->getClearColor());
        pass->addDepthStencil("depth", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, 1.F, 0, 6);
        pass->addStorageBuffer("QNDrawIndirectBuffer0", AccessType::READ, "QNDrawIndirectBuffer");
        pass->addStorageBuffer("QNDrawInstanceBuffer0", AccessType::READ, "QNDrawInstanceBuffer");
        std::unique_ptr<RenderQueueBuilder> queue(pass->addQueue(0, "default"));
        std::unique_ptr<SceneBuilder> scene(queue->addScene(camera, 0x4000 | 0x1, nullptr));
      }
      rig.device->log()->clear();
      root.frameMove(0.016F, frame);
      EXPECT_TRUE(ppl->lastFrameSucceeded);
      const Lines lines = rig.device->log()->lines();
      std::vector<size_t> begins;
      std::vector<size_t> ends;
      for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find(".beginRenderPass(") != std::string::npos) begins.push_back(i);
        if (lines[i].find(".endRenderPass") != std::string::npos) ends.push_back(i);
      }
      ASSERT_EQ(begins.size(), 3U) << "two probe passes and the window pass";
      ASSERT_EQ(ends.size(), 3U);
      EXPECT_NE(lines[begins[0]].find("colors=[(1,0,0,1)]"), std::string::npos) << lines[begins[0]];
      EXPECT_NE(lines[begins[0]].find("rect(0,0,32,16)"), std::string::npos) << lines[begins[0]];
      EXPECT_NE(lines[begins[1]].find("colors=[(0,1,0,1)]"), std::string::npos) << lines[begins[1]];
      EXPECT_NE(lines[begins[1]].find("rect(0,0,16,32)"), std::string::npos) << lines[begins[1]];
      EXPECT_NE(lines[begins[2]].find("colors=[(0,0,1,1)]"), std::string::npos) << lines[begins[2]];
      // The probe targets re-stated every frame keep their cached render passes and framebuffers once the
      // first frame's hand-overs from the initial states have given way to the kept ones.
      if (frame == 3) {
        EXPECT_EQ(containing(lines, ".init(").size(), 0U) << "steady frames create no device object";
      }
      if (frame == 1) {
        // Each probe's framebuffer is built over that probe's own texture and not the other's.
        const Lines framebuffers = containing(lines, ".init(rp");
        ASSERT_EQ(framebuffers.size(), 3U);
        for (size_t i = 0; i < 2; ++i) {
          const std::string own = test::labelOf(ProbeRig::colorTexture(*probe[i]));
          const std::string other = test::labelOf(ProbeRig::colorTexture(*probe[1 - i]));
          EXPECT_NE(framebuffers[i].find(own), std::string::npos) << framebuffers[i];
          EXPECT_EQ(framebuffers[i].find(other), std::string::npos) << framebuffers[i];
        }
      }
      // Between the last probe pass and the window pass: barriers on the draw-indirect buffer from the copy
      // to the compute pass and from the compute pass to the window pass, and on the draw-instance buffer.
      const std::string indirect = test::labelOf(
          ppl->resourceGraph.getBuffer(ppl->resourceGraph.find("QNDrawIndirectBuffer0")));
      const std::string instance = test::labelOf(
          ppl->resourceGraph.getBuffer(ppl->resourceGraph.find("QNDrawInstanceBuffer0")));
      size_t indirectBarriers = 0;
      size_t instanceBarriers = 0;
      for (const std::string& line : containing(lines, ".pipelineBarrier(")) {
        // "_GpuInit0" has no buffer behind it: its barriers are not handed to the device as null entries.
        EXPECT_EQ(line.find("[null"), std::string::npos) << line;
        EXPECT_EQ(line.find(",null"), std::string::npos) << line;
      }
      for (size_t i = ends[1]; i < begins[2]; ++i) {
        if (lines[i].find(".pipelineBarrier(") == std::string::npos) continue;
        if (lines[i].find(indirect) != std::string::npos) ++indirectBarriers;
        if (lines[i].find(instance) != std::string::npos) ++instanceBarriers;
      }
      EXPECT_GE(indirectBarriers, 2U);
      EXPECT_GE(instanceBarriers, 1U);
      if (indirectBarriers < 2 || instanceBarriers < 1) {
        for (size_t i = ends[1]; i < begins[2]; ++i) ADD_FAILURE() << lines[i];
      }
    }
    EXPECT_FALSE(ppl->resourceGraph.contains("QNDrawIndirectBuffer1")) << "the second frame reused the buffers";

    // A probe given another texture of the same size: its pass is built again over the new texture, not the
    // cached framebuffer of the old one.
    auto* retargeted = const_cast<scene::ReflectionProbe*>(probe[0]);
    retargeted->setRealtimePlanarTexture(probes.texture(32, 16));
    ppl->beginSetup();
    ppl->addBuiltinReflectionProbePass(camera);
    rig.device->log()->clear();
    root.frameMove(0.016F, 3);
    EXPECT_TRUE(ppl->lastFrameSucceeded);
    const Lines framebuffers = containing(rig.device->log()->lines(), ".init(rp");
    ASSERT_EQ(framebuffers.size(), 1U);
    EXPECT_NE(framebuffers[0].find(test::labelOf(ProbeRig::colorTexture(*probe[0]))), std::string::npos)
        << framebuffers[0];
  }
  rig.cameras.clear();
  rig.root.reset();
  Factory::destroy(module);
}

}  // namespace
}  // namespace render
}  // namespace qn
