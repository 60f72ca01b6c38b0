// The render-graph frame executor on the recording back end: a frame's steps and its one submission, render
// areas, the render-pass cache over a table of pass changes with this frame's clear values, barriers around
// passes, copies and uploads (clipped regions, refused oversize uploads), descriptor sets of a pass and a
// queue (uniform blocks from the vertex's values, placeholders by texture type), a frame failing inside a
// render pass, custom commands, the release of resources a frame did not use with their cache entries, and
// the pass recorder handed queue-level vertices one at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "NativePipelineRig.h"
#include "SliceMoves.h"
#include "RecordingDevice.h"
#include "RecordingFaults.h"
#include "core/assets/Material.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXRenderPass.h"
#include "renderer/gfx-base/GFXTexture.h"
#include "renderer/pipeline/custom/NativeBuilders.h"
#include "renderer/pipeline/custom/NativeExecutor.h"
#include "renderer/pipeline/custom/NativePassRecorder.h"
#include "renderer/pipeline/custom/NativePipeline.h"
#include "scene/Camera.h"
#include "scene/RenderScene.h"
#include "support/LogCapture.h"

namespace qn {
namespace render {
namespace {

using namespace ::qn::test;

using Lines = std::vector<std::string>;

bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

std::string joined(const qn::test::LogCapture& log) {
  std::string out;
  for (const auto& l : log.lines()) out += l + "\n";
  return out;
}

class ExecutorTest : public NativePipelineFixture {
 protected:
  void SetUp() override {
    start();
    ASSERT_TRUE(pipeline->activate(nullptr));
    cb = test::labelOf(pipeline->commandBuffers.front());
  }
  std::unique_ptr<NativeRenderPassBuilder> pass(const std::string& layout, uint32_t w = 64, uint32_t h = 32) {
    return std::unique_ptr<NativeRenderPassBuilder>(
        static_cast<NativeRenderPassBuilder*>(pipeline->addRenderPass(w, h, layout)));
  }
  static std::unique_ptr<RenderQueueBuilder> queue(NativeRenderPassBuilder& b, const std::string& phase = "default") {
    return std::unique_ptr<RenderQueueBuilder>(b.addQueue(0, phase));
  }
  // Runs one frame and returns the command buffer's lines of it.
  Lines frame() {
    device->log()->clear();
    pipeline->render({});
    return commands();
  }
  Lines commands() const {
    Lines out;
    for (const auto& l : device->log()->linesStartingWith(cb + ".")) out.push_back(l.substr(cb.size() + 1));
    return out;
  }
  static Lines calls(const Lines& lines, const std::string& prefix) {
    Lines out;
    for (const auto& l : lines) {
      if (startsWith(l, prefix)) out.push_back(l);
    }
    return out;
  }
  static int indexOf(const Lines& lines, const std::string& prefix) {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (startsWith(lines[i], prefix)) return static_cast<int>(i);
    }
    return -1;
  }
  size_t devicesCreated(const std::string& kind) const {
    size_t n = 0;
    for (const auto& l : device->log()->lines()) n += l.find(kind) != std::string::npos ? 1 : 0;
    return n;
  }
  void registerTargets() {
    pipeline->addRenderTarget("color", gfx::Format::RGBA8, 64, 32);
    pipeline->addDepthStencil("depth", gfx::Format::DEPTH_STENCIL, 64, 32);
  }

  std::string cb;
};

TEST_F(ExecutorTest, AFrameRecordsItsPassesInOrderAndSubmitsOnce) {
  registerTargets();
  pipeline->addRenderTarget("second", gfx::Format::RGBA8, 16, 16);
  pipeline->addBuffer("data", 64, ResourceFlags::STORAGE | ResourceFlags::TRANSFER_DST, ResourceResidency::OWNED);
  pipeline->beginSetup();
  auto p0 = pass("default");
  p0->addRenderTarget("color", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, gfx::Color{0.25F, 0.5F, 0.75F, 1.F});
  p0->addDepthStencil("depth", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, 1.F, 7);
  queue(*p0);
  auto p1 = pass("ui", 16, 16);
  p1->addRenderTarget("second", gfx::LoadOp::LOAD);
  p1->setViewport(gfx::Viewport{10, 20, 12, 8, 0.F, 1.F});
  std::vector<UploadPair> uploads(1, UploadPair(pipeline->renderGraph.get_allocator()));
  uploads[0].source.assign(48, 7);
  uploads[0].target = "data";
  pipeline->addUploadPass(uploads);

  const Lines lines = frame();
  EXPECT_TRUE(pipeline->lastFrameSucceeded);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "begin(null,0,null)");
  EXPECT_EQ(lines.back(), "end");
  // Passes in the order added, render areas from the viewport when it has a size, else the pass's.
  const Lines begins = calls(lines, "beginRenderPass(");
  ASSERT_EQ(begins.size(), 2U);
  EXPECT_NE(begins[0].find("rect(0,0,64,32),colors=[(0.25,0.5,0.75,1)],depth=1,stencil=7"), std::string::npos)
      << begins[0];
  EXPECT_NE(begins[1].find("rect(0,0,12,8)"), std::string::npos) << begins[1];
  const int firstBegin = indexOf(lines, "beginRenderPass(");
  const int upload = indexOf(lines, "updateBuffer(");
  EXPECT_LT(indexOf(lines, "endRenderPass"), static_cast<int>(lines.size()) - 1);
  // Uniform uploads of the pass's sets come before the pass; the upload pass's bytes come last.
  ASSERT_GE(upload, 0);
  EXPECT_LT(upload, firstBegin);
  const Lines updates = calls(lines, "updateBuffer(");
  EXPECT_NE(updates.back().find(",48)"), std::string::npos) << updates.back();
  EXPECT_GT(indexOf(lines, updates.back()), indexOf(lines, "endRenderPass"));
  // One flush and one submission of the one command buffer.
  const Lines all = device->log()->lines();
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const std::string& l) { return l.find(".submit(") != std::string::npos; }),
            1);
}

TEST_F(ExecutorTest, FramesWithoutRecordedPassesStillBeginEndAndSubmit) {
  registerTargets();
  const auto alloc = pipeline->renderGraph.get_allocator();
  struct Case {
    const char* what;
    std::function<void()> describe;
  };
  const Case cases[] = {
      {"empty graph", [] {}},
      {"resolve and move passes only", [&] {
         pipeline->addResolvePass({ResolvePair(PmrString("color", alloc), PmrString("color", alloc), 1, 1, 1, alloc)});
         pipeline->addMovePass({});  // a move pass without pairs
       }},
      {"a queue without a pass", [&] {
         addVertex(RenderQueue(0, 1), "orphan", "default", pipeline->renderGraph);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pipeline->beginSetup();
    c.describe();
    qn::test::LogCapture log;
    const Lines lines = frame();
    EXPECT_TRUE(pipeline->lastFrameSucceeded) << joined(log);
    EXPECT_EQ(lines, (Lines{"begin(null,0,null)", "end"}));
    EXPECT_EQ(device->log()->linesStartingWith("queue").size(), 1U);
  }
}

TEST_F(ExecutorTest, QueuesSetTheirViewportOnlyWhenItHasAnArea) {
  registerTargets();
  struct Case {
    gfx::Viewport viewport;
    bool set;
  };
  const Case cases[] = {{gfx::Viewport{0, 0, 0, 0, 0.F, 1.F}, false},
                        {gfx::Viewport{0, 0, 0, 100, 0.F, 1.F}, false},
                        {gfx::Viewport{4, 2, 30, 20, 0.F, 1.F}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.viewport.height);
    pipeline->beginSetup();
    auto b = pass("default");
    b->addRenderTarget("color");
    queue(*b)->setViewport(c.viewport);
    const Lines viewports = calls(frame(), "setViewport(");
    EXPECT_EQ(viewports, c.set ? Lines{"setViewport(4,2,30,20,0,1)"} : Lines{});
  }
}

// The recorder handed queue-level vertices one by one, with the walk's context: what each records on entry
// (a queue's viewport when it has an area and its phase set at 3, a camera's set at 0 for a scene or a blit
// that has a camera, nothing for what has nothing to draw) and that leaving any of them records nothing.
TEST_F(ExecutorTest, ThePassRecorderRecordsEachQueueLevelVertexOnEntryOnly) {
  pipeline->beginSetup();
  RenderGraph& g = pipeline->renderGraph;
  const auto alloc = g.get_allocator();
  IntrusivePtr<scene::Camera> camera(new scene::Camera(nullptr));
  IntrusivePtr<gfx::DescriptorSetLayout> layout(device->createDescriptorSetLayout(gfx::DescriptorSetLayoutInfo{}));
  IntrusivePtr<gfx::DescriptorSet> set(device->createDescriptorSet(gfx::DescriptorSetInfo{layout.get()}));
  const std::string setLabel = test::labelOf(set.get());
  auto queueWith = [&](const gfx::Viewport& viewport) {
    RenderQueue queue(0, kNoVertex);
    queue.viewport = viewport;
    return addVertex(std::move(queue), "queue", "default", g);
  };
  const gfx::Viewport none{0, 0, 0, 0, 0.F, 1.F};
  struct Case {
    const char* what;
    uint32_t vertex;
    bool prepared;  // the preparation left a set for the vertex
    Lines entered;
  };
  const Case cases[] = {
      {"queue without an area", queueWith(none), false, {}},
      {"queue of width 0", queueWith(gfx::Viewport{0, 0, 0, 100, 0.F, 1.F}), false, {}},
      {"queue with an area", queueWith(gfx::Viewport{4, 2, 30, 20, 0.F, 1.F}), false, {"setViewport(4,2,30,20,0,1)"}},
      {"queue with a phase set", queueWith(none), true, {"bindDescriptorSet(3," + setLabel + ",offsets=null)"}},
      {"scene with a camera", addVertex(SceneData(nullptr, camera.get(), 0, LightInfo()), "Scene", "", g), true,
       {"bindDescriptorSet(0," + setLabel + ",offsets=null)"}},
      {"scene without a camera", addVertex(SceneData(nullptr, nullptr, 0, LightInfo()), "Scene", "", g), true, {}},
      {"blit with a camera, no material", addVertex(FullscreenQuad(nullptr, 0, 0, camera.get()), "CameraQuad", "", g),
       true, {"bindDescriptorSet(0," + setLabel + ",offsets=null)"}},
      {"blit without a camera or material", addVertex(FullscreenQuad(nullptr, 0), "FullscreenQuad", "", g), true, {}},
      {"dispatch without a material", addVertex(Dispatch(nullptr, 0, 4, 2, 1), "Dispatch", "", g), true, {}},
      {"clear views", addVertex(PmrVector<RenderTargetClear>(alloc), "ClearRenderTarget", "", g), true, {}},
      {"viewport", addVertex(gfx::Viewport{1, 2, 3, 4, 0.F, 1.F}, "Viewport", "", g), true, {}},
  };
  RecordingContext context(*pipeline, g, &pipeline->poolResource);
  EXPECT_EQ(context.commandBuffer, pipeline->commandBuffers.front());
  EXPECT_EQ(context.currentLayoutID, kNoVertex);
  PassRecorder recorder(context);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    context.passSets.clear();
    if (c.prepared) context.passSets[c.vertex] = set.get();
    device->log()->clear();
    recorder.enterVertex(c.vertex);
    EXPECT_EQ(commands(), c.entered);
    device->log()->clear();
    recorder.leaveVertex(c.vertex);
    EXPECT_EQ(commands(), Lines{});
  }
}

// A scene whose culling gave it no draw queue cannot be recorded: the recorder says so with the map's own
// error, after the camera's set (the frame's clean-up then ends what was begun).
TEST_F(ExecutorTest, ThePassRecorderRefusesASceneTheCullingDidNotSee) {
  pipeline->beginSetup();
  RenderGraph& g = pipeline->renderGraph;
  IntrusivePtr<scene::RenderScene> renderScene(new scene::RenderScene());
  IntrusivePtr<scene::Camera> camera(new scene::Camera(nullptr));
  const uint32_t v = addVertex(SceneData(renderScene.get(), camera.get(), 0, LightInfo()), "Scene", "", g);
  RecordingContext context(*pipeline, g, &pipeline->poolResource);
  PassRecorder recorder(context);
  device->log()->clear();
  try {
    recorder.enterVertex(v);
    ADD_FAILURE() << "recorded a scene without a draw queue";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "flat_map::at key not found");
  }
  EXPECT_EQ(commands(), Lines{});
}

TEST_F(ExecutorTest, CachedRenderPassesFollowThePassShapeAndBeginWithThisFramesClearValues) {
  registerTargets();
  pipeline->addRenderTarget("other", gfx::Format::RGBA8, 64, 32);
  struct Change {
    const char* what;
    std::function<void(NativeRenderPassBuilder&)> describe;
    uint32_t width;
    bool newEntry;
    const char* colors;
  };
  auto base = [](NativeRenderPassBuilder& b, gfx::Color c) {
    b.addRenderTarget("color", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, c);
    b.addDepthStencil("depth");
  };
  const gfx::Color red{1.F, 0.F, 0.F, 1.F};
  const gfx::Color blue{0.F, 0.F, 1.F, 1.F};
  const Change changes[] = {
      {"first frame", [&](NativeRenderPassBuilder& b) { base(b, red); }, 64, true, "[(1,0,0,1)]"},
      {"same pass", [&](NativeRenderPassBuilder& b) { base(b, red); }, 64, false, "[(1,0,0,1)]"},
      {"new clear colour", [&](NativeRenderPassBuilder& b) { base(b, blue); }, 64, false, "[(0,0,1,1)]"},
      {"viewport", [&](NativeRenderPassBuilder& b) {
         base(b, blue);
         b.setViewport(gfx::Viewport{0, 0, 32, 16, 0.F, 1.F});
       }, 64, false, "[(0,0,1,1)]"},
      {"statistics flag", [&](NativeRenderPassBuilder& b) {
         base(b, blue);
         b.setShowStatistics(true);
       }, 64, false, "[(0,0,1,1)]"},
      {"size", [&](NativeRenderPassBuilder& b) { base(b, blue); }, 48, true, "[(0,0,1,1)]"},
      {"load operation", [&](NativeRenderPassBuilder& b) {
         b.addRenderTarget("color", gfx::LoadOp::LOAD, gfx::StoreOp::STORE, blue);
         b.addDepthStencil("depth");
       }, 64, true, "[(0,0,1,1)]"},
      {"view name", [&](NativeRenderPassBuilder& b) {
         b.addRenderTarget("other", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, red);
         b.addDepthStencil("depth");
       }, 64, true, "[(1,0,0,1)]"},
  };
  std::string lastRenderPass;
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    pipeline->beginSetup();
    auto b = pass("default", c.width, 32);
    c.describe(*b);
    const size_t entriesBefore = pipeline->resourceGraph.framebufferCache.size();
    const Lines begins = calls(frame(), "beginRenderPass(");
    ASSERT_EQ(begins.size(), 1U);
    const std::string renderPass = begins[0].substr(16, begins[0].find(',') - 16);
    EXPECT_EQ(devicesCreated(".init(colors=") != 0, c.newEntry);
    if (c.newEntry) {
      EXPECT_NE(renderPass, lastRenderPass);
    } else {
      EXPECT_EQ(renderPass, lastRenderPass);
      EXPECT_EQ(pipeline->resourceGraph.framebufferCache.size(), entriesBefore);
    }
    EXPECT_NE(begins[0].find(std::string("colors=") + c.colors), std::string::npos) << begins[0];
    lastRenderPass = renderPass;
  }
}

// A cached render pass carries the attachment hand-overs of the frame that built it: when a later frame starts
// sampling the target of an unchanged pass, that pass's render pass must be the one a fresh analysis gives.
TEST_F(ExecutorTest, ACachedRenderPassFollowsANewReaderOfItsTarget) {
  registerTargets();
  pipeline->addRenderTarget("shadow", gfx::Format::RGBA8, 32, 32);
  auto describe = [&](bool sampled) {
    pipeline->beginSetup();
    {
      auto first = pass("shadow", 32, 32);
      first->addRenderTarget("shadow");
    }
    if (sampled) {
      auto second = pass("default");
      second->addRenderTarget("color");
      second->addTexture("shadow", "qn_shadowMap");
    }
  };
  auto shadowPassInfo = [&]() {
    gfx::RenderPassInfo info;
    size_t found = 0;
    for (const auto& entry : pipeline->resourceGraph.framebufferCache) {
      if (entry.first.attachmentViews.count(PmrString("shadow")) == 0) continue;
      const gfx::RenderPass& rp = *entry.second.renderPass;
      info.colorAttachments = rp.getColorAttachments();
      info.depthStencilAttachment = rp.getDepthStencilAttachment();
      info.depthStencilResolveAttachment = rp.getDepthStencilResolveAttachment();
      info.subpasses = rp.getSubpasses();
      info.dependencies = rp.getDependencies();
      ++found;
    }
    EXPECT_EQ(found, 1U);
    return info;
  };
  // The lone pass, from an empty cache, is its own reference.
  describe(false);
  frame();
  ASSERT_TRUE(pipeline->lastFrameSucceeded);
  const gfx::RenderPassInfo alone = shadowPassInfo();
  // The pass is unchanged, the frame around it is not: its target is now handed over to sampling by the
  // render pass's own attachment barrier, and back again when the reader goes.
  describe(true);
  frame();
  ASSERT_TRUE(pipeline->lastFrameSucceeded);
  const gfx::RenderPassInfo sampled = shadowPassInfo();
  ASSERT_EQ(sampled.colorAttachments.size(), 1U);
  ASSERT_NE(sampled.colorAttachments[0].barrier, nullptr);
  EXPECT_EQ(sampled.colorAttachments[0].barrier->getInfo().nextAccesses, gfx::AccessFlagBit::FRAGMENT_SHADER_READ_TEXTURE);
  EXPECT_FALSE(sampled == alone);
  describe(false);
  frame();
  ASSERT_TRUE(pipeline->lastFrameSucceeded);
  EXPECT_TRUE(shadowPassInfo() == alone);
  // A steady frame reuses the entry.
  const Lines again = frame();
  EXPECT_EQ(devicesCreated(".init(colors="), 0U);
}

TEST_F(ExecutorTest, AFrameFailingInsideARenderPassEndsItAndStillSubmits) {
  registerTargets();
  pipeline->beginSetup();
  auto b = pass("default");
  b->addRenderTarget("color");
  queue(*b);
  // The queue's set is bound inside the render pass; that call fails.
  test::failRecordedCommandsStartingWith("bindDescriptorSet(3,");
  const uint64_t frameBefore = pipeline->renderContext.frameCounter;
  const uint64_t fenceBefore = pipeline->resourceGraph.nextFenceValue;
  qn::test::LogCapture log;
  const Lines lines = frame();
  test::failRecordedCommandsStartingWith("");
  // The failed frame still counted: one frame, one fence.
  EXPECT_EQ(pipeline->renderContext.frameCounter, frameBefore + 1);
  EXPECT_EQ(pipeline->resourceGraph.nextFenceValue, fenceBefore + 1);
  EXPECT_FALSE(pipeline->lastFrameSucceeded);
  const int begin = indexOf(lines, "beginRenderPass(");
  const int endPass = indexOf(lines, "endRenderPass");
  ASSERT_GE(begin, 0);
  ASSERT_GT(endPass, begin);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "end");
  bool reported = false;
  for (const auto& l : log.lines()) {
    reported = reported || l.find("render-graph frame failed: recording fault: bindDescriptorSet(3,") != std::string::npos;
  }
  EXPECT_TRUE(reported) << joined(log);
  const Lines all = device->log()->lines();
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const std::string& l) { return l.find(".submit(") != std::string::npos; }),
            1);

  // The next frame runs normally.
  pipeline->beginSetup();
  auto again = pass("default");
  again->addRenderTarget("color");
  frame();
  EXPECT_TRUE(pipeline->lastFrameSucceeded);
}

TEST(CopyRegions, CountsMeanToTheEndAndRegionsAreClippedToBothTextures) {
  auto tex = [](uint32_t w, uint32_t h, uint32_t levels, uint32_t layers) {
    gfx::TextureInfo info;
    info.width = w;
    info.height = h;
    info.levelCount = levels;
    info.layerCount = layers;
    return info;
  };
  struct Case {
    const char* what;
    gfx::TextureInfo src, dst;
    uint32_t levels, slices, srcMip, srcSlice, dstMip, dstSlice;
    std::vector<std::vector<uint32_t>> expected;  // {srcMip, dstMip, layers, width, height}
  };
  const Case cases[] = {
      {"all levels and slices", tex(64, 32, 3, 4), tex(64, 32, 2, 2), 0xFFFFFFFFU, 0xFFFFFFFFU, 0, 0, 0, 0,
       {{0, 0, 2, 64, 32}, {1, 1, 2, 32, 16}}},
      {"levels past the source", tex(16, 16, 2, 1), tex(16, 16, 5, 1), 4, 1, 0, 0, 0, 0,
       {{0, 0, 1, 16, 16}, {1, 1, 1, 8, 8}}},
      {"smaller target level", tex(64, 64, 1, 1), tex(16, 8, 1, 1), 1, 1, 0, 0, 0, 0, {{0, 0, 1, 16, 8}}},
      {"deeper target level", tex(32, 32, 2, 1), tex(64, 64, 3, 1), 1, 1, 1, 0, 2, 0, {{1, 2, 1, 16, 16}}},
      {"slices from an offset", tex(8, 8, 1, 6), tex(8, 8, 1, 3), 1, 0xFFFFFFFFU, 0, 4, 0, 0, {{0, 0, 2, 8, 8}}},
      {"no levels", tex(8, 8, 1, 1), tex(8, 8, 1, 1), 0, 1, 0, 0, 0, 0, {}},
      {"first level past the end", tex(8, 8, 1, 1), tex(8, 8, 1, 1), 1, 1, 3, 0, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto regions =
        makeCopyRegions(c.src, c.dst, c.levels, c.slices, c.srcMip, c.srcSlice, c.dstMip, c.dstSlice);
    ASSERT_EQ(regions.size(), c.expected.size());
    for (size_t i = 0; i < regions.size(); ++i) {
      const auto& r = regions[i];
      const auto& e = c.expected[i];
      EXPECT_EQ(r.srcSubres.mipLevel, e[0]);
      EXPECT_EQ(r.dstSubres.mipLevel, e[1]);
      EXPECT_EQ(r.srcSubres.layerCount, e[2]);
      EXPECT_EQ(r.dstSubres.layerCount, e[2]);
      EXPECT_EQ(r.srcSubres.baseArrayLayer, c.srcSlice);
      EXPECT_EQ(r.dstSubres.baseArrayLayer, c.dstSlice);
      EXPECT_EQ(r.extent.width, e[3]);
      EXPECT_EQ(r.extent.height, e[4]);
      EXPECT_EQ(r.extent.depth, 1U);
    }
  }
}

TEST_F(ExecutorTest, CopiesAndUploadsRecordWhatFitsAndRefuseWhatDoesNot) {
  pipeline->addTexture("src", gfx::TextureType::TEX2D, gfx::Format::RGBA8, 32, 32, 1, 1, 2, gfx::SampleCount::X1,
                       ResourceFlags::SAMPLED | ResourceFlags::TRANSFER_SRC, ResourceResidency::OWNED);
  pipeline->addTexture("dst", gfx::TextureType::TEX2D, gfx::Format::RGBA8, 16, 16, 1, 1, 1, gfx::SampleCount::X1,
                       ResourceFlags::SAMPLED | ResourceFlags::TRANSFER_DST, ResourceResidency::OWNED);
  pipeline->addBuffer("small", 16, ResourceFlags::STORAGE | ResourceFlags::TRANSFER_DST, ResourceResidency::OWNED);
  pipeline->beginSetup();
  const auto alloc = pipeline->renderGraph.get_allocator();
  // Default counts (every level and slice), and a pair naming a buffer.
  std::vector<CopyPair> copies{CopyPair(PmrString("src", alloc), PmrString("dst", alloc), 0xFFFFFFFFU, 0xFFFFFFFFU, 0, 0,
                                        0, 0, 0, 0, alloc),
                               CopyPair(PmrString("src", alloc), PmrString("small", alloc), 1, 1, 0, 0, 0, 0, 0, 0,
                                        alloc)};
  pipeline->addCopyPass(copies);
  std::vector<UploadPair> uploads(3, UploadPair(alloc));
  uploads[0].source.assign(16, 1);
  uploads[0].target = "small";
  uploads[1].source.assign(17, 2);  // one byte too many
  uploads[1].target = "small";
  uploads[2].source.assign(4, 3);
  uploads[2].target = "dst";  // a texture: no upload
  pipeline->addUploadPass(uploads);

  qn::test::LogCapture log;
  const Lines lines = frame();
  EXPECT_TRUE(pipeline->lastFrameSucceeded) << joined(log);
  const Lines copied = calls(lines, "copyTexture(");
  ASSERT_EQ(copied.size(), 1U);
  // One region: the target has one level, and the source's first level is clipped to the target's size.
  EXPECT_NE(copied[0].find(",[{src=(0,0,1)(0,0,0),dst=(0,0,1)(0,0,0),ext=(16,16,1)}])"), std::string::npos)
      << copied[0];
  const Lines updates = calls(lines, "updateBuffer(");
  ASSERT_FALSE(updates.empty());
  EXPECT_NE(updates.back().find(",16)"), std::string::npos) << updates.back();
  for (const auto& u : updates) EXPECT_EQ(u.find(",17)"), std::string::npos) << u;
  bool refused = false;
  for (const auto& l : log.lines()) refused = refused || l.find("upload of 17 bytes refused") != std::string::npos;
  EXPECT_TRUE(refused);
}

TEST_F(ExecutorTest, PassAndPhaseSetsCarryTheVertexValuesAndPlaceholdersByTextureType) {
  registerTargets();
  pipeline->beginSetup();
  auto b = pass("default");
  b->addRenderTarget("color");
  b->setVec4("qn_shadowNFLSInfo", Vec4(1.F, 2.F, 3.F, 4.F));
  queue(*b);
  const Lines lines = frame();
  ASSERT_TRUE(pipeline->lastFrameSucceeded);

  const LayoutGraphData& lg = *pipeline->layoutGraphData();
  const uint32_t passLayout = 0;  // "default"
  auto& node = pipeline->renderContext.layoutNodeResources.at(passLayout);
  ASSERT_EQ(node.descriptorSetPool.currentDescriptorSets.size(), 1U);
  gfx::DescriptorSet* set = node.descriptorSetPool.currentDescriptorSets.front().get();
  const std::string label = test::labelOf(set);
  // Bound at 0 right after the pass begins, without offsets.
  const int begin = indexOf(lines, "beginRenderPass(");
  ASSERT_GE(begin, 0);
  EXPECT_EQ(lines[begin + 1], "bindDescriptorSet(0," + label + ",offsets=null)");

  // Every descriptor of the pass set, walked from the layout graph.
  const DescriptorSetRecord& record = lg.vertexSets[passLayout].at(3);
  auto idOf = [&](const char* name) { return lg.descriptorIndex.find(std::string_view(name))->second; };
  auto bindingOf = [&](uint32_t id) {
    for (const DescriptorBlock& block : record.layout.blocks) {
      uint32_t binding = block.offset;
      for (const DescriptorEntry& e : block.entries) {
        if (e.descriptorId == id) return binding;
        binding += e.count;
      }
    }
    return 0xFFFFFFFFU;
  };
  // The shadow block holds the value set on the pass, the matrices default to identities.
  gfx::Buffer* shadow = set->getBuffer(bindingOf(idOf("QNShadow")));
  ASSERT_NE(shadow, nullptr);
  const std::vector<uint8_t> bytes = test::asRecording(shadow)->bytes();
  ASSERT_GE(bytes.size(), 80U);
  float values[20];
  std::memcpy(values, bytes.data(), sizeof(values));
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  EXPECT_EQ(std::memcmp(values, identity, sizeof(identity)), 0);
  EXPECT_EQ(std::vector<float>(values + 16, values + 20), (std::vector<float>{1.F, 2.F, 3.F, 4.F}));

  // Textures the frame gives nothing for take the placeholder of their type, with the default sampler.
  gfx::Texture* shadowMap = set->getTexture(bindingOf(idOf("qn_shadowMap")));
  gfx::Texture* environment = set->getTexture(bindingOf(idOf("qn_environment")));
  ASSERT_NE(shadowMap, nullptr);
  ASSERT_NE(environment, nullptr);
  EXPECT_EQ(shadowMap->getInfo().type, gfx::TextureType::TEX2D);
  EXPECT_EQ(environment->getInfo().type, gfx::TextureType::CUBE);
  EXPECT_EQ(environment->getInfo().layerCount, 6U);
  EXPECT_EQ(set->getTexture(bindingOf(idOf("qn_spotShadowMap"))), shadowMap);
  EXPECT_NE(set->getSampler(bindingOf(idOf("qn_shadowMap"))), nullptr);

  // The queue's phase set is bound at 3.
  auto& phase = pipeline->renderContext.layoutNodeResources.at(1);
  ASSERT_EQ(phase.descriptorSetPool.currentDescriptorSets.size(), 1U);
  const std::string phaseLabel = test::labelOf(phase.descriptorSetPool.currentDescriptorSets.front().get());
  EXPECT_GE(indexOf(lines, "bindDescriptorSet(3," + phaseLabel + ",offsets=null)"), begin);

  // A second frame takes its sets from the pools again: no new set, buffer or texture.
  device->log()->clear();
  pipeline->beginSetup();
  auto again = pass("default");
  again->addRenderTarget("color");
  queue(*again);
  pipeline->render({});
  EXPECT_EQ(devicesCreated(".init("), 0U) << "steady frames create no device object";
}

TEST_F(ExecutorTest, CustomCommandsAndQuadsOrDispatchesWithoutMaterialRecordNothing) {
  registerTargets();
  pipeline->beginSetup();
  auto b = pass("default");
  b->addRenderTarget("color");
  queue(*b)->addCustomCommand("my-command");
  // A compute pass whose queue dispatches without a material.
  RenderGraph& g = pipeline->renderGraph;
  const uint32_t compute = addVertex(ComputePass(g.get_allocator()), "compute", "default", g);
  const uint32_t q = addVertex(RenderQueue(0, 1), "queue", "default", g, compute);
  addVertex(Dispatch(nullptr, 0, 4, 2, 1), "Dispatch", "", g, q);
  const Lines lines = frame();
  EXPECT_TRUE(pipeline->lastFrameSucceeded);
  EXPECT_TRUE(calls(lines, "draw(").empty());
  EXPECT_TRUE(calls(lines, "dispatch(").empty());
  EXPECT_TRUE(calls(lines, "bindPipelineState(").empty());
  // The compute pass still binds its pass set (0) and its queue's phase set (3), outside any render pass.
  const int end = indexOf(lines, "endRenderPass");
  ASSERT_GE(end, 0);
  const Lines after(lines.begin() + end + 1, lines.end());
  EXPECT_EQ(calls(after, "bindDescriptorSet(").size(), 2U);
  EXPECT_EQ(indexOf(after, "beginRenderPass("), -1);
}

TEST_F(ExecutorTest, APassSamplingAnEarlierPassesTargetGetsItBoundAfterABarrier) {
  registerTargets();
  pipeline->addRenderTarget("shadow", gfx::Format::RGBA8, 32, 32);
  pipeline->beginSetup();
  {
    auto first = pass("shadow", 32, 32);
    first->addRenderTarget("shadow");
  }
  auto second = pass("default");
  second->addRenderTarget("color");
  second->addTexture("shadow", "qn_shadowMap");
  const Lines lines = frame();
  ASSERT_TRUE(pipeline->lastFrameSucceeded);
  gfx::Texture* shadow = pipeline->resourceGraph.getTexture(pipeline->resourceGraph.find("shadow"));
  ASSERT_NE(shadow, nullptr);
  const std::string label = test::labelOf(shadow);
  // The target is handed over to sampling: by a barrier between the two passes, or by the first render
  // pass's own attachment barrier.
  const int firstEnd = indexOf(lines, "endRenderPass");
  int secondBegin = -1;
  for (int i = firstEnd + 1; i < static_cast<int>(lines.size()); ++i) {
    if (startsWith(lines[i], "beginRenderPass(")) {
      secondBegin = i;
      break;
    }
  }
  ASSERT_GT(secondBegin, firstEnd);
  bool handedOver = false;
  for (int i = firstEnd + 1; i < secondBegin; ++i) {
    handedOver = handedOver || (startsWith(lines[i], "pipelineBarrier(") && lines[i].find(label) != std::string::npos);
  }
  for (const auto& entry : pipeline->resourceGraph.framebufferCache) {
    if (entry.first.attachmentViews.count(PmrString("shadow")) == 0) continue;
    const auto& colors = entry.second.renderPass->getColorAttachments();
    ASSERT_EQ(colors.size(), 1U);
    handedOver = handedOver || colors[0].barrier != nullptr;
  }
  EXPECT_TRUE(handedOver) << label;
  // The second pass's set samples the first pass's target where the slot names it.
  const LayoutGraphData& lg = *pipeline->layoutGraphData();
  const uint32_t id = lg.descriptorIndex.find(std::string_view("qn_shadowMap"))->second;
  auto& node = pipeline->renderContext.layoutNodeResources.at(0);
  ASSERT_FALSE(node.descriptorSetPool.currentDescriptorSets.empty());
  gfx::DescriptorSet* set = node.descriptorSetPool.currentDescriptorSets.back().get();
  bool bound = false;
  for (const DescriptorBlock& block : lg.vertexSets[0].at(3).layout.blocks) {
    uint32_t binding = block.offset;
    for (const DescriptorEntry& e : block.entries) {
      if (e.descriptorId == id) bound = set->getTexture(binding) == shadow;
      binding += e.count;
    }
  }
  EXPECT_TRUE(bound);
}

TEST_F(ExecutorTest, ResourcesAFrameDoesNotUseGoWithTheirCachedRenderPasses) {
  registerTargets();
  pipeline->addRenderTarget("other", gfx::Format::RGBA8, 64, 32);
  for (const char* target : {"color", "other"}) {
    pipeline->beginSetup();
    auto b = pass("default");
    b->addRenderTarget(target);
    frame();
  }
  const uint32_t color = pipeline->resourceGraph.find("color");
  const uint32_t other = pipeline->resourceGraph.find("other");
  ASSERT_NE(color, 0xFFFFFFFFU);
  EXPECT_EQ(pipeline->resourceGraph.getTexture(color), nullptr) << "unused this frame: released";
  EXPECT_NE(pipeline->resourceGraph.getTexture(other), nullptr);
  ASSERT_EQ(pipeline->resourceGraph.framebufferCache.size(), 1U) << "the entry using the released texture went";
  EXPECT_EQ(pipeline->resourceGraph.framebufferCache.begin()->first.attachmentViews.count(PmrString("other")), 1U);
}

TEST_F(ExecutorTest, AnUnknownSlotNameFailsTheFrameNamingThePassAndTheSlot) {
  registerTargets();
  pipeline->addRenderTarget("shadow", gfx::Format::RGBA8, 32, 32);
  pipeline->beginSetup();
  {
    auto b = pass("default");
    b->addRenderTarget("color");
    b->addTexture("shadow", "qn_noSuchSlot");
  }
  qn::test::LogCapture log;
  frame();
  EXPECT_FALSE(pipeline->lastFrameSucceeded);
  const std::string message =
      "render-graph frame failed: pass \"default\" binds \"shadow\" to the slot \"qn_noSuchSlot\", which the "
      "layout graph does not have";
  EXPECT_TRUE(log.hasLine(message)) << joined(log);
}

TEST_F(ExecutorTest, APassOfChangingSizeKeepsOneCachedRenderPass) {
  registerTargets();
  // Dynamic resolution: the pass's size changes every frame while its target stays.
  for (uint32_t i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    pipeline->beginSetup();
    auto b = pass("default", 24 + i, 32);
    b->addRenderTarget("color");
    ASSERT_EQ(calls(frame(), "beginRenderPass(").size(), 1U);
    ASSERT_EQ(pipeline->resourceGraph.framebufferCache.size(), 1U) << "only the entry this frame drew with";
    EXPECT_EQ(pipeline->resourceGraph.framebufferCache.begin()->first.width, 24 + i);
  }
  // A frame without the pass lets its entry go as well.
  pipeline->beginSetup();
  frame();
  EXPECT_TRUE(pipeline->resourceGraph.framebufferCache.empty());
}

// ---- move passes ----

class MoveExecutorTest : public ExecutorTest {
 protected:
  // Two 32x32 targets drawn by passes of their own, an array of two slices of size arraySize, and a frame
  // that moves both targets into its slices and then samples the first target.
  void describe(uint32_t arraySize) {
    pipeline->addRenderTarget("color", gfx::Format::RGBA8, 64, 32);
    pipeline->addRenderTarget("s1", gfx::Format::RGBA8, 32, 32);
    pipeline->addRenderTarget("s2", gfx::Format::RGBA8, 32, 32);
    pipeline->addTexture("array", gfx::TextureType::TEX2D_ARRAY, gfx::Format::RGBA8, arraySize, arraySize, 1, 2, 1,
                         gfx::SampleCount::X1,
                         ResourceFlags::COLOR_ATTACHMENT | ResourceFlags::SAMPLED | ResourceFlags::TRANSFER_DST,
                         ResourceResidency::OWNED);
    pipeline->beginSetup();
    for (const char* target : {"s1", "s2"}) {
      auto b = pass("shadow", 32, 32);
      b->addRenderTarget(target);
    }
    addSliceMoves(*pipeline, {"s1", "s2"}, "array");
    auto sampling = pass("default");
    sampling->addRenderTarget("color");
    sampling->addTexture("s1", "qn_shadowMap");
  }
  gfx::Texture* texture(const char* name) {
    return pipeline->resourceGraph.getTexture(pipeline->resourceGraph.find(name));
  }
  // Whether the last set made for the default pass binds the texture at qn_shadowMap.
  bool boundAsShadowMap(gfx::Texture* t) {
    const LayoutGraphData& lg = *pipeline->layoutGraphData();
    const uint32_t id = lg.descriptorIndex.find(std::string_view("qn_shadowMap"))->second;
    auto& node = pipeline->renderContext.layoutNodeResources.at(0);
    if (node.descriptorSetPool.currentDescriptorSets.empty()) return false;
    gfx::DescriptorSet* set = node.descriptorSetPool.currentDescriptorSets.back().get();
    for (const DescriptorBlock& block : lg.vertexSets[0].at(3).layout.blocks) {
      uint32_t binding = block.offset;
      for (const DescriptorEntry& e : block.entries) {
        if (e.descriptorId == id) return set->getTexture(binding) == t;
        binding += e.count;
      }
    }
    return false;
  }
};

TEST_F(MoveExecutorTest, TargetsMovedIntoSlicesInPlaceAreDrawnThroughTheirViewsAndNothingIsCopied) {
  describe(32);
  qn::test::LogCapture log;
  const Lines lines = frame();
  ASSERT_TRUE(pipeline->lastFrameSucceeded) << joined(log);
  EXPECT_TRUE(calls(lines, "copyTexture(").empty());
  // Each target resolves to a view of its slice; the passes draw into those views.
  for (const char* name : {"array/s1", "array/s2"}) {
    SCOPED_TRACE(name);
    gfx::Texture* view = texture(name);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isTextureView());
    EXPECT_EQ(view->getViewInfo().texture, texture("array"));
    EXPECT_EQ(view->getViewInfo().baseLayer, name[7] == '1' ? 0U : 1U);
    EXPECT_EQ(view->getViewInfo().layerCount, 1U);
    bool drawnInto = false;
    for (const auto& entry : pipeline->resourceGraph.framebufferCache) {
      const auto& colors = entry.second.framebuffer->getColorTextures();
      drawnInto = drawnInto || (colors.size() == 1 && colors[0] == view);
    }
    EXPECT_TRUE(drawnInto);
  }
  EXPECT_EQ(calls(lines, "beginRenderPass(").size(), 3U);
  // The sampling pass binds the first target's view.
  EXPECT_TRUE(boundAsShadowMap(texture("array/s1")));
  EXPECT_FALSE(boundAsShadowMap(texture("s1")));

  // A second frame of the same shape makes nothing new.
  describe(32);
  frame();
  ASSERT_TRUE(pipeline->lastFrameSucceeded);
  EXPECT_EQ(devicesCreated(".init("), 0U);
}

TEST_F(MoveExecutorTest, AMoveThatCannotBeInPlaceRecordsItsCopiesWithTheirBarriers) {
  describe(64);  // 32x32 targets do not fit mip 0 of a 64x64 array
  qn::test::LogCapture log;
  const Lines lines = frame();
  ASSERT_TRUE(pipeline->lastFrameSucceeded) << joined(log);
  const std::string array = test::labelOf(texture("array"));
  const Lines copies = calls(lines, "copyTexture(");
  ASSERT_EQ(copies.size(), 2U);
  for (uint32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(copies[i].find(test::labelOf(texture(i == 0 ? "s1" : "s2"))), std::string::npos) << copies[i];
    EXPECT_NE(copies[i].find(array), std::string::npos) << copies[i];
    const std::string region = "dst=(0," + std::to_string(i) + ",1)";
    EXPECT_NE(copies[i].find(region), std::string::npos) << copies[i];
  }
  // The array's first access, by the first copy, gets its barrier right before that copy.
  const int first = indexOf(lines, "copyTexture(");
  ASSERT_GT(first, 0);
  EXPECT_TRUE(startsWith(lines[first - 1], "pipelineBarrier(")) << lines[first - 1];
  EXPECT_NE(lines[first - 1].find(array), std::string::npos) << lines[first - 1];
  // Copies come after the passes that drew the sources and before the pass that samples one.
  EXPECT_LT(indexOf(lines, "endRenderPass"), first);
  EXPECT_LT(first, static_cast<int>(lines.size()) - 1);
  EXPECT_TRUE(boundAsShadowMap(texture("s1")));
}

}  // namespace
}  // namespace render
}  // namespace qn
