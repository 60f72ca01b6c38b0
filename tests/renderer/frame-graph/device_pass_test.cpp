// Device passes (attachment lists, render areas, viewport and scissor changes, one depth-stencil target) and
// presentation by copy and by move.
#include <string>

#include "FrameGraphRig.h"
#include "support/LogCapture.h"

namespace qn {
namespace framegraph {
namespace {

using gfx::LoadOp;
using gfx::StoreOp;
using test::FrameGraphFixture;

class FrameGraphDevicePass : public FrameGraphFixture {
 protected:
  // Wraps a fixture-owned texture, so its passes survive culling and its content is stored. The
  // texture must outlive the graph's use of it, which the order in TearDown ensures.
  TypedHandle<Texture> imported(gfx::Texture* t, const char* name) {
    return graph.importResource(FrameGraph::internName(name), Texture(t->getInfo(), t));
  }
};

// The depth-stencil is written before the colour on purpose: whatever the declaration order, the
// colour becomes entry 0 and the depth-stencil has its own place in the render pass info,
// addressed as slot 15.
TEST_F(FrameGraphDevicePass, ColourAndDepthMakeOneRenderPass) {
  gfx::Texture* c = texture(colorInfo(64, 32));
  gfx::Texture* d = texture(depthInfo(64, 32));
  addPass(1, "scene", [&](PassNodeBuilder& b) {
    b.writeAttachment(imported(d, "ds"), depth(LoadOp::CLEAR));
    b.writeAttachment(imported(c, "col"), color(LoadOp::CLEAR));
  });
  runFrame();
  ASSERT_EQ(graph.getDevicePasses().size(), 1U);
  const DevicePass& pass = *graph.getDevicePasses()[0];
  const gfx::RenderPassInfo& info = pass.getRenderPassInfo();
  ASSERT_EQ(info.colorAttachments.size(), 1U);
  EXPECT_EQ(info.colorAttachments[0].format, gfx::Format::RGBA8);
  EXPECT_EQ(info.colorAttachments[0].loadOp, LoadOp::CLEAR);
  // Both targets are imported, so their content is kept although no pass reads it.
  EXPECT_EQ(info.colorAttachments[0].storeOp, StoreOp::STORE);
  EXPECT_EQ(info.depthStencilAttachment.format, gfx::Format::DEPTH_STENCIL);
  EXPECT_EQ(info.depthStencilAttachment.depthStoreOp, StoreOp::STORE);
  ASSERT_EQ(info.subpasses.size(), 1U);
  EXPECT_EQ(info.subpasses[0].colors, (std::vector<uint32_t>{0}));
  EXPECT_EQ(info.subpasses[0].depthStencil, 15U);
  EXPECT_NE(info.colorAttachments[0].barrier, nullptr);
  const auto lines = cmdLines();
  ASSERT_GE(lines.size(), 2U);
  EXPECT_NE(lines[0].find("beginRenderPass("), std::string::npos);
  // The numbers come from the fixture: color() clears to 0.25, 0.5, 0.75, 1 and depth() to 0.5
  // with stencil 7. The rectangle is the full 64x32 target.
  EXPECT_NE(lines[0].find("rect(0,0,64,32),colors=[(0.25,0.5,0.75,1)],depth=0.5,stencil=7"), std::string::npos)
      << lines[0];
  EXPECT_EQ(lines.back(), "cb1.endRenderPass");
  EXPECT_EQ(executed, (std::vector<std::string>{"scene"}));
  EXPECT_EQ(RenderPass::Allocator::getInstance().ageOf(nullptr), -2);
}

// Two graphs run in turn. In the first no pass sets a viewport, so the area comes from the
// targets; in the second both passes do, and the area is the union of their rectangles.
TEST_F(FrameGraphDevicePass, RenderAreaFollowsTheSmallestTargetOrTheOwnViewports) {
  // Steps without own viewport render into 1280x720 and 640x360 targets: the area is the smaller one, and
  // the viewport, which starts unbounded, follows it.
  gfx::Texture* big = texture(colorInfo(1280, 720));
  gfx::Texture* small = texture(colorInfo(640, 360));
  addPass(1, "mixed", [&](PassNodeBuilder& b) {
    b.writeAttachment(imported(big, "big"), color());
    b.writeAttachment(imported(small, "small"), color());
  });
  runFrame();
  const DevicePass& pass = *graph.getDevicePasses()[0];
  EXPECT_EQ(pass.getRenderArea().width, 640U);
  EXPECT_EQ(pass.getRenderArea().height, 360U);
  EXPECT_EQ(pass.getViewport().width, 640U) << "steps without their own viewport cover the targets";
  EXPECT_EQ(pass.getViewport().height, 360U);
  EXPECT_EQ(countLines("setViewport"), 0U) << "begin sets the pass-wide viewport; nothing changes";
  // The device passes read above are gone after this, including the one behind the pass reference.
  graph.reset();

  gfx::Texture* t = texture(colorInfo(256, 256));
  TypedHandle<Texture> h = imported(t, "own");
  const gfx::Viewport vpA{0, 0, 100, 100, 0.F, 1.F};
  // Together with vpA this covers (0,0) to (150,150): the second rectangle starts at 50 and is 100
  // wide. The expected area is thus 150x150, not the 256x256 of the target.
  const gfx::Viewport vpB{50, 50, 100, 100, 0.F, 1.F};
  addPass(1, "a", [&](PassNodeBuilder& b) {
    h = b.writeAttachment(h, color());
    b.setViewport(vpA, {0, 0, 100, 100});
    b.joinSubpass(false, true);
  });
  addPass(2, "b", [&](PassNodeBuilder& b) {
    b.writeAttachment(h, color(LoadOp::LOAD));
    b.setViewport(vpB, {50, 50, 100, 100});
    b.joinSubpass(true, true);
  });
  // Keeps "a" and "b" as separate subpasses of one device pass, each with its own viewport.
  graph.setMerge(false);
  // Drops the lines of the first graph, so the counts below belong to the second.
  device->log()->clear();
  runFrame();
  const DevicePass& own = *graph.getDevicePasses()[0];
  EXPECT_EQ(own.getRenderArea().x, 0);
  EXPECT_EQ(own.getRenderArea().width, 150U);
  EXPECT_EQ(own.getRenderArea().height, 150U);
  // Neither viewport equals the pass-wide 150x150 one, so each has to be set once when its step
  // begins.
  EXPECT_EQ(countLines("setViewport(0,0,100,100,0,1)"), 1U);
  EXPECT_EQ(countLines("setViewport(50,50,100,100,0,1)"), 1U);
  EXPECT_EQ(countLines("setScissor(rect(50,50,100,100))"), 1U);
}

// The viewport is state that carries over from step to step. "v1" sets 8,8,32,32, "v2" and "v3"
// ask for the same and record nothing, and "whole" asks for none and so has to go back to the full
// 128x128. The scissor follows the same rule.
TEST_F(FrameGraphDevicePass, ViewportAndScissorAreSetOnlyWhenTheyChange) {
  gfx::Texture* t = texture(colorInfo(128, 128));
  TypedHandle<Texture> h = imported(t, "vp");
  const gfx::Viewport vp{8, 8, 32, 32, 0.F, 1.F};
  for (const char* name : {"v1", "v2", "v3"}) {
    addPass(1, name, [&](PassNodeBuilder& b) {
      // LOAD lets each pass merge into the one before; a CLEAR would split the device pass and
      // start the viewport state afresh.
      h = b.writeAttachment(h, color(LoadOp::LOAD));
      b.setViewport(vp, {8, 8, 32, 32});
    });
  }
  // Shares insert point 1 with the others, so being added last makes it run last.
  addPass(1, "whole", [&](PassNodeBuilder& b) { h = b.writeAttachment(h, color(LoadOp::LOAD)); });
  runFrame();
  ASSERT_EQ(graph.getDevicePasses().size(), 1U) << "all four merge";
  EXPECT_EQ(countLines("setViewport(8,8,32,32,0,1)"), 1U);
  EXPECT_EQ(countLines("setScissor(rect(8,8,32,32))"), 1U);
  // The pass without its own viewport returns to the pass-wide one: a real area, never 0 x 0.
  EXPECT_EQ(countLines("setViewport(0,0,128,128,0,1)"), 1U);
  EXPECT_EQ(countLines("setViewport(0,0,0,0"), 0U);
}

// A device pass holds a single depth-stencil target. When a joined subpass brings another one, the
// first stays, the second is left out of the attachment list, and an error is logged; the subpass
// itself remains.
TEST_F(FrameGraphDevicePass, SecondDepthStencilResourceInOneDevicePassIsAnError) {
  gfx::Texture* c = texture(colorInfo());
  gfx::Texture* d1 = texture(depthInfo());
  gfx::Texture* d2 = texture(depthInfo());
  qn::test::LogCapture logs;
  addPass(1, "first", [&](PassNodeBuilder& b) {
    b.writeAttachment(imported(c, "c"), color());
    b.writeAttachment(imported(d1, "d1"), depth());
    b.joinSubpass(false, true);
  });
  addPass(2, "second", [&](PassNodeBuilder& b) {
    b.writeAttachment(imported(d2, "d2"), depth(LoadOp::LOAD));
    b.joinSubpass(true, true);
  });
  runFrame();
  ASSERT_EQ(graph.getDevicePasses().size(), 1U);
  const DevicePass& pass = *graph.getDevicePasses()[0];
  // The colour and d1; d2 is not added.
  ASSERT_EQ(pass.getAttachments().size(), 2U);
  EXPECT_EQ(pass.getAttachments()[1].renderTarget, d1) << "the first depth-stencil target stays";
  // The value of a subpass without a depth-stencil, in place of the usual slot 15.
  EXPECT_EQ(pass.getRenderPassInfo().subpasses[1].depthStencil, 0xFFFFFFFFU);
  bool error = false;
  // Searches every entry, so other log lines before or after the error do not matter.
  for (const auto& e : logs.entries()) {
    error = error || (e.level == LogLevel::ERROR && e.text.find("depth-stencil") != std::string::npos);
  }
  EXPECT_TRUE(error);
}

class FrameGraphPresent : public FrameGraphFixture {};

// Passing false as the last argument presents by copy: the graph appends a pass that blits its
// input to the target. The sizes differ, 100x50 against 200x100, so a blit that used one extent
// for both sides would fail here.
TEST_F(FrameGraphPresent, CopyBlitsWithEachTexturesExtent) {
  gfx::Texture* target = texture(colorInfo(200, 100));
  Handle out;
  addPass(10, "render", [&](PassNodeBuilder& b) {
    out = b.writeAttachment(b.createResource<Texture>(FrameGraph::internName("copy-src"), colorInfo(100, 50)), color());
  });
  graph.present(TypedHandle<Texture>(out), target, false);
  // present() adds its pass at once, so it is the last node before anything is compiled. Sorting
  // by insert point then keeps it behind "render", which has the same 10 and was added earlier.
  EXPECT_EQ(graph.getPassNodes().back()->getInsertPoint(), 10) << "takes its input's writer's insert point";
  runFrame();
  const auto blits = device->log()->linesStartingWith("cb1.blitTexture");
  ASSERT_EQ(blits.size(), 1U);
  EXPECT_NE(blits[0].find("(100,50,1)"), std::string::npos) << blits[0];
  EXPECT_NE(blits[0].find("(200,100,1)"), std::string::npos) << blits[0];
  EXPECT_NE(blits[0].find("filter=1"), std::string::npos);
  // A blit needs no render targets, so the device pass of the present step has no attachments.
  EXPECT_EQ(graph.getDevicePasses().back()->getAttachments().size(), 0U);
}

// Passing true presents by move: the graph's own resource is backed by the target texture, so
// "render" draws straight into it and no blit follows. The resource has the same size and format
// as the target.
TEST_F(FrameGraphPresent, MoveRendersStraightIntoTheTarget) {
  gfx::Texture* target = texture(colorInfo(96, 48));
  const StringHandle name = FrameGraph::internName("move-out");
  addPass(10, "render", [&](PassNodeBuilder& b) {
    Handle h = b.writeAttachment(b.createResource<Texture>(name, colorInfo(96, 48)), color());
    // Publishing the handle returned by the write, not the created one, makes the name stand for
    // the rendered content that presentNamed looks up later.
    b.publish(name, h);
  });
  graph.presentNamed(name, target, true);
  runFrame();
  EXPECT_EQ(countLines("blitTexture"), 0U);
  ASSERT_GE(graph.getDevicePasses().size(), 1U);
  const DevicePass& pass = *graph.getDevicePasses()[0];
  ASSERT_EQ(pass.getAttachments().size(), 1U);
  EXPECT_EQ(pass.getAttachments()[0].renderTarget, target);
  // Nothing in the graph reads the result, yet it must be stored, because the target lives on
  // outside.
  EXPECT_EQ(pass.getAttachments()[0].attachment.storeOp, StoreOp::STORE);
}

// Each frame builds the graph again under the same resource name while the target keeps its
// identity but changes size. The second frame must see 128x96; a description kept from the first
// would still say 64x64.
TEST_F(FrameGraphPresent, MoveTargetDescriptionFollowsResizes) {
  gfx::Texture* target = texture(colorInfo(64, 64));
  auto frame = [&]() {
    Handle out;
    addPass(1, "render", [&](PassNodeBuilder& b) {
      out = b.writeAttachment(b.createResource<Texture>(FrameGraph::internName("sized"), target->getInfo()), color());
    });
    graph.present(TypedHandle<Texture>(out), target, true);
    runFrame();
    const DevicePass& pass = *graph.getDevicePasses()[0];
    // Taken by value, because the device pass it comes from is destroyed by the reset before the
    // return.
    const gfx::Rect area = pass.getRenderArea();
    // The cast holds because the handle comes from a texture attachment, so its resource is an
    // entry for Texture.
    const auto* entry = static_cast<const ResourceEntry<Texture>*>(
        graph.getResourceNode(pass.getAttachments()[0].attachment.textureHandle).resource);
    EXPECT_EQ(entry->getDesc().width, target->getWidth());
    graph.reset();
    return area;
  };
  EXPECT_EQ(frame().width, 64U);
  target->resize(128, 96);
  const gfx::Rect resized = frame();
  EXPECT_EQ(resized.width, 128U);
  EXPECT_EQ(resized.height, 96U);
}

// Two inputs without a producer: an unpublished name only gives a warning and adds no pass, while
// an imported texture that no pass wrote is still copied.
TEST_F(FrameGraphPresent, UnknownNamesAndUnwrittenInputs) {
  gfx::Texture* target = texture(colorInfo());
  {
    // Ends with this block, so the check for a single log line covers presentNamed alone.
    qn::test::LogCapture logs;
    graph.presentNamed(FrameGraph::internName("never-published"), target, true);
    EXPECT_TRUE(graph.getPassNodes().empty()) << "nothing is presented";
    ASSERT_EQ(logs.levels().size(), 1U);
    EXPECT_EQ(logs.levels()[0], LogLevel::WARN);
  }
  gfx::Texture* source = texture(colorInfo(32, 32));
  addPass(7, "other", [](PassNodeBuilder& b) { b.markSideEffect(); });
  graph.present(graph.importResource(FrameGraph::internName("raw"), Texture(source->getInfo(), source)), target, false);
  // With no writer to take an insert point from, the present pass goes to the very end, behind
  // "other" at 7.
  EXPECT_EQ(graph.getPassNodes().back()->getInsertPoint(), FrameGraph::LAST_INSERT_POINT);
  runFrame();
  EXPECT_EQ(executed.back(), "other") << "the present pass runs last, and is no callback of ours";
  // The copy was recorded although no callback shows it in the executed list.
  EXPECT_EQ(countLines("blitTexture"), 1U);
}

}  // namespace
}  // namespace framegraph
}  // namespace qn
