// The subpass, multisample-pass and compute builders against the forward layout graph of the test writer:
// the vertices each creating operation leaves, declarations written to the subpass record and the pass's
// entry (first declarations winning, slot renaming, the pass-level copy), compute views appended, resolves
// and their flags, queue hints, the multisample pass's implicit subpass, kind errors, and builders refusing
// every operation once their frame is over.
#include <gtest/gtest.h>

#include <boost/variant2/variant.hpp>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "NativePipelineRig.h"
#include "math/Vec4.h"
#include "renderer/pipeline/custom/NativeBuilders.h"
#include "renderer/pipeline/custom/NativeRenderingModule.h"

namespace qn {
namespace render {
namespace {

using namespace ::qn::test;
// Its own scope: the helpers below keep their short names beside another source's in a unity batch.
namespace native_subpass_builders_test {

// Serves twice: as the table's mark for a vertex without a parent, and as the value a resolved
// layout id must differ from.
constexpr uint32_t kNone = 0xFFFFFFFFU;
const auto kRead = AccessType::READ;
const auto kWrite = AccessType::WRITE;

// Gives each test a 640 by 480 raster pass to hang subpasses on. The helpers wrap the raw pointers
// the builders return, so ownership passes to the test, and cast them to the native classes to
// reach their vertex ids.
class NativeSubpassBuildersTest : public NativePipelineFixture {
 protected:
  void SetUp() override {
    start();
    // A fatal failure here makes gtest skip the test body but still run TearDown, where resetting
    // the empty pass pointer does nothing.
    ASSERT_NE(pipeline->layoutGraphData(), nullptr);
    // The cast is unchecked: it relies on the pipeline creating exactly this class for a plain
    // render pass.
    pass.reset(static_cast<NativeRenderPassBuilder*>(pipeline->addRenderPass(640, 480, "default")));
  }
  void TearDown() override {
    // Frees the builder before the base fixture is torn down; as a member it would otherwise live
    // until the fixture object itself is destroyed.
    pass.reset();
    NativePipelineFixture::TearDown();
  }
  // Reads through the pipeline on each call, so after beginSetup it gives the new frame's graph.
  // It must not be called once a test has reset the pipeline.
  RenderGraph& graph() { return pipeline->renderGraph; }
  GraphicsPass& passRecord() { return get<GraphicsPass>(pass->nodeID, graph()); }
  std::unique_ptr<NativeRenderSubpassBuilder> subpass(const std::string& name) {
    return std::unique_ptr<NativeRenderSubpassBuilder>(
        static_cast<NativeRenderSubpassBuilder*>(pass->addRenderSubpass(name)));
  }
  std::unique_ptr<NativeMultisampleRenderSubpassBuilder> msSubpass(const std::string& name) {
    // Four samples at quality 1, in the argument order that the creation table below checks.
    return std::unique_ptr<NativeMultisampleRenderSubpassBuilder>(
        static_cast<NativeMultisampleRenderSubpassBuilder*>(pass->addMultisampleRenderSubpass(4, 1, name)));
  }
  std::unique_ptr<NativeComputeSubpassBuilder> computeSubpass(const std::string& name) {
    return std::unique_ptr<NativeComputeSubpassBuilder>(
        static_cast<NativeComputeSubpassBuilder*>(pass->addComputeSubpass(name)));
  }
  std::unique_ptr<NativeComputePassBuilder> computePass(const std::string& name) {
    return std::unique_ptr<NativeComputePassBuilder>(
        static_cast<NativeComputePassBuilder*>(pipeline->addComputePass(name)));
  }
  // Reads the pass's own entry for a subpass, not the record on the subpass vertex. The id is the
  // subpass's position within the pass, not a vertex id, and at() throws on a missing subpass or
  // name instead of adding an empty view.
  const AttachmentView& entryView(uint32_t subpassID, const std::string& name) {
    return passRecord().subpassGraph.subpasses.at(subpassID).attachmentViews.at(PmrString(name.c_str()));
  }

  std::unique_ptr<NativeRenderPassBuilder> pass;
};

// Each row creates one node, then the loop checks what all kinds share (kind, names, parent,
// order) and hands the vertex id to the row's payload for the rest.
TEST_F(NativeSubpassBuildersTest, CreatingOperationsLeaveTheirVertices) {
  // Declared ahead of the table because the multisample pass row captures it by reference and
  // reads the builder's ids from it.
  std::unique_ptr<RenderNode> made;
  struct Case {
    const char* what;
    // Returns a new node that the loop takes over and frees.
    std::function<RenderNode*()> call;
    uint32_t kind;
    const char* name;
    std::function<uint32_t()> parent;  // kNone: a top-level vertex
    // Receives the id of the vertex just created.
    std::function<void(uint32_t)> payload;
  };
  const auto passVertex = [&] { return pass->nodeID; };
  const auto top = [] { return kNone; };
  // The rows share one graph and run in order. The render subpass must come first, as it expects
  // subpass id 0; later subpass rows compare with the last index instead, which is 1 for the
  // second subpass and 2 for the third.
  const Case cases[] = {
      {"render subpass", [&] { return pass->addRenderSubpass("sub"); }, RenderGraphKind<GraphicsSubpass>::value, "sub",
       passVertex,
       [&](uint32_t v) {
         const auto& s = get<GraphicsSubpass>(v, graph());
         EXPECT_EQ(s.subpassID, 0U);
         EXPECT_EQ(s.count, 1U);
         // No viewport was given to the subpass; the width is that of the 640 by 480 pass above
         // it.
         EXPECT_EQ(s.viewport.width, 640U);
         EXPECT_EQ(passRecord().subpassGraph.names.at(0), "sub");
       }},
      {"multisample subpass", [&] { return pass->addMultisampleRenderSubpass(4, 2, "ms"); },
       RenderGraphKind<GraphicsSubpass>::value, "ms", passVertex,
       [&](uint32_t v) {
         const auto& s = get<GraphicsSubpass>(v, graph());
         EXPECT_EQ(s.count, 4U);
         EXPECT_EQ(s.quality, 2U);
         EXPECT_EQ(s.subpassID, passRecord().subpassGraph.names.size() - 1);
       }},
      {"compute subpass", [&] { return pass->addComputeSubpass(""); }, RenderGraphKind<ComputeSubpass>::value, "",
       passVertex,
       [&](uint32_t v) {
         EXPECT_EQ(get<ComputeSubpass>(v, graph()).subpassID, passRecord().subpassGraph.names.size() - 1);
       }},
      {"compute pass", [&] { return pipeline->addComputePass("compute"); }, RenderGraphKind<ComputePass>::value,
       "compute", top,
       [&](uint32_t v) {
         EXPECT_TRUE(get<ComputePass>(v, graph()).computeViews.empty());
         // No built-in constants on a compute pass.
         EXPECT_TRUE(graph().data[v].constants.empty());
       }},
      {"multisample pass", [&] { return pipeline->addMultisampleRenderPass(320, 200, 4, 0, "default"); },
       RenderGraphKind<GraphicsPass>::value, "default", top,
       [&](uint32_t v) {
         const auto& p = get<GraphicsPass>(v, graph());
         EXPECT_EQ(p.count, 4U);
         ASSERT_EQ(p.subpassGraph.names.size(), 1U);
         EXPECT_EQ(p.subpassGraph.names[0], "");
         const auto* b = static_cast<NativeMultisampleRenderPassBuilder*>(made.get());
         // One builder carries two vertices: nodeID is the pass and subpassID its implicit
         // subpass, whose parent is the pass.
         EXPECT_EQ(graph().objects[b->subpassID].parents.front(), v);
         EXPECT_EQ(b->subpassLayoutID, b->layoutID);
         // Without this check, two ids that both failed to resolve would satisfy the equality
         // above.
         EXPECT_NE(b->layoutID, kNone);
         // The same built-in constants as a plain render pass gets.
         EXPECT_EQ(graph().data[v].constants.size(), graph().data[pass->nodeID].constants.size());
         // The implicit subpass follows the pass in the order of addition.
         EXPECT_EQ(graph().vertexOrder.back(), b->subpassID);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The call runs before reset frees the previous builder, so the earlier node is still alive
    // while the next one is made.
    made.reset(c.call());
    ASSERT_NE(made, nullptr);
    // The reference form throws std::bad_cast for a node that is not a native one, so a wrong
    // class cannot yield a garbage id.
    const uint32_t v = dynamic_cast<NativeRenderNode&>(*made).nodeID;
    EXPECT_EQ(graph().kindOf(v), c.kind);
    EXPECT_EQ(graph().names[v], c.name);
    EXPECT_EQ(graph().layoutNames[v], c.name);
    const auto& parents = graph().objects[v].parents;
    if (c.parent() == kNone) {
      EXPECT_TRUE(parents.empty());
    } else {
      // Fatal, so that parents[0] is not read from an empty list.
      ASSERT_EQ(parents.size(), 1U);
      EXPECT_EQ(parents[0], c.parent());
    }
    // The multisample pass is left out because the newest vertex there is its implicit subpass;
    // that row checks the order itself.
    if (c.kind != RenderGraphKind<GraphicsPass>::value) EXPECT_EQ(graph().vertexOrder.back(), v);
    c.payload(v);
  }
}

// Declares one target four times in the same subpass. After the first time only a real slot name
// may change anything.
TEST_F(NativeSubpassBuildersTest, RepeatedRasterViewsKeepTheFirstDeclarationAndRenameSlots) {
  auto sub = subpass("");
  const gfx::Color red{1, 0, 0, 1};
  sub->addRenderTarget("color", kWrite, "s0", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, red);
  struct Step {
    AccessType access;
    const char* slot;
    const char* slotAfter;
  };
  // Neither "_" nor an empty string replaces a name already given, so "s0" survives two steps;
  // "s1" is a real name and takes over.
  const Step steps[] = {{kRead, "_", "s0"}, {kRead, "", "s0"}, {kRead, "s1", "s1"}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.slot);
    // Access, load, store and clear colour all differ from the first declaration, so an overwrite
    // would show: the clear colour's x, for one, would drop from 1 to 0.
    sub->addRenderTarget("color", s.access, s.slot, gfx::LoadOp::LOAD, gfx::StoreOp::DISCARD, {});
    const auto& own = get<GraphicsSubpass>(sub->nodeID, graph()).attachmentViews.at(PmrString("color"));
    // The subpass record and the pass's entry are separate copies, and a rename has to reach both.
    for (const AttachmentView* view : {&own, &entryView(0, "color")}) {
      EXPECT_EQ(view->slotName, s.slotAfter);
      EXPECT_EQ(view->accessType, static_cast<uint32_t>(kWrite));
      EXPECT_EQ(view->loadOp, gfx::LoadOp::CLEAR);
      EXPECT_EQ(view->clearColor.x, 1.F);
      // A repeated declaration does not use up another slot number.
      EXPECT_EQ(view->slotID, 0U);
    }
  }
  // The pass-level copy was taken at the first declaration.
  EXPECT_EQ(passRecord().attachmentViews.at(PmrString("color")).slotName, "s0");

  // Depth-stencil: a stencil slot name added later leaves the depth slot.
  sub->addDepthStencil("ds", kWrite, "depthSlot", "", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, 1.F, 0, 6);
  EXPECT_EQ(entryView(0, "ds").secondSlotName, "");
  sub->addDepthStencil("ds", kWrite, "_", "stencilSlot", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, 1.F, 0, 6);
  // The two names follow the rule separately: "_" keeps the depth name in the same call that fills
  // in the stencil name.
  EXPECT_EQ(entryView(0, "ds").slotName, "depthSlot");
  EXPECT_EQ(entryView(0, "ds").secondSlotName, "stencilSlot");
  // The colour target holds slot 0, and declaring "ds" twice still used only one number.
  EXPECT_EQ(entryView(0, "ds").slotID, 1U);
}

// The same resource is written in one subpass and read in the next, which separates the
// per-subpass entries from the single copy at pass level.
TEST_F(NativeSubpassBuildersTest, SlotIdsCountPerSubpassAndThePassKeepsTheFirstCopy) {
  auto first = subpass("a");
  auto second = subpass("b");
  first->addRenderTarget("albedo", kWrite, "", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, {});
  second->addRenderTarget("lit", kWrite, "", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, {});
  second->addRenderTarget("albedo", kRead, "input", gfx::LoadOp::LOAD, gfx::StoreOp::STORE, {});
  const auto& passViews = passRecord().attachmentViews;
  EXPECT_EQ(passViews.at(PmrString("albedo")).slotID, 0U);
  // Both are 0 because each copy keeps the number from the subpass that declared it first: albedo
  // was first in a, lit first in b. Slot ids at pass level are therefore not unique.
  EXPECT_EQ(passViews.at(PmrString("lit")).slotID, 0U);
  // The pass-level albedo is the one subpass a declared.
  EXPECT_EQ(passViews.at(PmrString("albedo")).accessType, static_cast<uint32_t>(kWrite));
  EXPECT_EQ(entryView(1, "albedo").accessType, static_cast<uint32_t>(kRead));
  // In subpass b, lit came first and took 0, so albedo gets 1 here although it has 0 in subpass a.
  EXPECT_EQ(entryView(1, "albedo").slotID, 1U);
  EXPECT_EQ(entryView(1, "albedo").slotName, "input");

  // The two-argument depth-stencil form: empty slots, clear 1.0 / 0, flags 6.
  second->addDepthStencil("depth", kWrite);
  const AttachmentView& ds = entryView(1, "depth");
  EXPECT_EQ(ds.slotName, "");
  EXPECT_EQ(ds.secondSlotName, "");
  EXPECT_EQ(ds.loadOp, gfx::LoadOp::CLEAR);
  EXPECT_EQ(ds.clearFlags, 6U);
  // The depth clear value is stored in the x component of the clear colour.
  EXPECT_EQ(ds.clearColor.x, 1.F);
  EXPECT_EQ(ds.attachmentType, 1U);
}

// Unlike raster views, compute views pile up: a second view of the same resource is added to a
// list under its name, not merged into the first.
TEST_F(NativeSubpassBuildersTest, ComputeViewsAppendToTheEntryAndTheRecordOnly) {
  auto sub = subpass("");
  gfx::Sampler* sampler = device->getSampler(gfx::SamplerInfo{});
  sub->addTexture("shadowTex", "qn_shadowMap", sampler, 2);
  sub->addTexture("shadowTex", "no_such_slot", sampler, 0);
  sub->addStorageBuffer("buf", AccessType::READ_WRITE, "b0");
  // Given last, when both texture views are already in the list, and checked below on the second
  // of them.
  sub->setCustomShaderStages("shadowTex", gfx::ShaderStageFlagBit::COMPUTE);
  const auto& entry = passRecord().subpassGraph.subpasses.at(0).computeViews;
  const auto& own = get<GraphicsSubpass>(sub->nodeID, graph()).computeViews;
  for (const auto* views : {&entry, &own}) {
    const auto& tex = views->at(PmrString("shadowTex"));
    // Fatal, since both elements are indexed right after it.
    ASSERT_EQ(tex.size(), 2U);
    EXPECT_EQ(tex[0].name, "qn_shadowMap");
    EXPECT_EQ(tex[0].plane, 2U);
    EXPECT_EQ(tex[1].name, "no_such_slot");
    EXPECT_EQ(tex[1].shaderStageFlags, static_cast<uint32_t>(gfx::ShaderStageFlagBit::COMPUTE));
    EXPECT_EQ(views->at(PmrString("buf"))[0].accessType, static_cast<uint32_t>(AccessType::READ_WRITE));
  }
  // Raster views are copied up to the pass; compute views are not.
  EXPECT_TRUE(passRecord().computeViews.empty());
  // The known slot keeps the sampler under its descriptor id; the unknown one is dropped.
  EXPECT_EQ(graph().data[sub->nodeID].samplers.size(), 1U);
}

// Each row adds one resolve and reads it back from the subpass record and from the pass's entry.
TEST_F(NativeSubpassBuildersTest, ResolvesCarryTheirFlagsAndModes) {
  auto ms = msSubpass("ms");
  struct Case {
    const char* what;
    std::function<void()> call;
    uint32_t flags;
    uint32_t mode;
    uint32_t mode1;
  };
  // The flags follow from the modes: a colour resolve gives 1, a nonzero depth mode adds 2 and a
  // nonzero stencil mode adds 4. Modes 1 and 1 thus give 6, modes 4 and 0 give 2, and two zeros
  // give 0. The depth mode lands in mode, the stencil mode in mode1.
  const Case cases[] = {
      {"colour", [&] { ms->resolveRenderTarget("msaa", "color"); }, 1, 2, 0},
      {"depth-stencil defaults", [&] { ms->resolveDepthStencil("msDepth", "depth", 1, 1); }, 6, 1, 1},
      {"nothing", [&] { ms->resolveDepthStencil("msDepth", "depth", 0, 0); }, 0, 0, 0},
      {"depth only", [&] { ms->resolveDepthStencil("msDepth", "depth", 4, 0); }, 2, 4, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.call();
    const auto& own = get<GraphicsSubpass>(ms->nodeID, graph()).resolvePairs;
    // This is the only subpass in the pass, so back() is its entry.
    const auto& entry = passRecord().subpassGraph.subpasses.back().resolvePairs;
    ASSERT_EQ(own.size(), entry.size());
    for (const auto* list : {&own, &entry}) {
      // The pairs accumulate over the rows, so the one just added is the last.
      EXPECT_EQ(list->back().resolveFlags, c.flags);
      EXPECT_EQ(list->back().mode, c.mode);
      EXPECT_EQ(list->back().mode1, c.mode1);
    }
  }
}

// The builder is addressed as a pass, but its targets, views, viewport, statistics flag, resolves
// and queues all belong to the implicit subpass. Both records are read to show what reaches the
// pass as well.
TEST_F(NativeSubpassBuildersTest, MultisamplePassWritesToItsImplicitSubpass) {
  std::unique_ptr<NativeMultisampleRenderPassBuilder> ms(static_cast<NativeMultisampleRenderPassBuilder*>(
      pipeline->addMultisampleRenderPass(320, 200, 4, 0, "default")));
  ms->addRenderTarget("msaa", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, {});
  ms->addDepthStencil("msDepth", gfx::LoadOp::CLEAR, gfx::StoreOp::DISCARD, 0.5F, 3, 6);
  ms->addStorageImage("img", kWrite, "i0");
  ms->setViewport(gfx::Viewport{1, 2, 30, 40, 0.F, 1.F});
  ms->setShowStatistics(true);
  ms->resolveRenderTarget("msaa", "color");
  std::unique_ptr<RenderQueueBuilder> queue(ms->addQueue(0, "default"));

  const GraphicsPass& p = get<GraphicsPass>(ms->nodeID, graph());
  const GraphicsSubpass& s = get<GraphicsSubpass>(ms->subpassID, graph());
  EXPECT_EQ(s.attachmentViews.size(), 2U);
  EXPECT_EQ(p.attachmentViews.size(), 2U);  // copied to the pass
  const AttachmentView& depth = s.attachmentViews.at(PmrString("msDepth"));
  EXPECT_EQ(depth.clearColor.x, 0.5F);
  // The stencil clear value 3 goes into y as a float, next to the depth value in x.
  EXPECT_EQ(depth.clearColor.y, 3.F);
  EXPECT_EQ(depth.accessType, static_cast<uint32_t>(kWrite));
  // The colour target was declared first and took 0.
  EXPECT_EQ(depth.slotID, 1U);
  EXPECT_EQ(s.computeViews.size(), 1U);
  EXPECT_TRUE(p.computeViews.empty());
  EXPECT_EQ(s.viewport.width, 30U);
  EXPECT_EQ(p.viewport.width, 320U);  // the pass's viewport is left alone
  EXPECT_TRUE(s.showStatistics);
  EXPECT_FALSE(p.showStatistics);
  EXPECT_EQ(s.resolvePairs.size(), 1U);
  ASSERT_NE(queue, nullptr);
  const uint32_t q = dynamic_cast<NativeRenderNode&>(*queue).nodeID;
  // The queue hangs below the implicit subpass, not directly below the pass.
  EXPECT_EQ(graph().objects[q].parents.front(), ms->subpassID);
}

// Covers a compute pass and a compute subpass side by side, then sends a queue and a dispatch
// through each.
TEST_F(NativeSubpassBuildersTest, ComputeBuildersRecordViewsQueuesAndDispatches) {
  auto cp = computePass("compute");
  cp->addMaterialTexture("noise", gfx::ShaderStageFlagBit::COMPUTE);
  cp->addMaterialTexture("noise", gfx::ShaderStageFlagBit::VERTEX);
  cp->addStorageBuffer("buf", kWrite, "out");
  cp->addStorageBuffer("buf", kRead, "in");
  // Applies to the views already recorded under the name; both views of the buffer carry the flag
  // below.
  cp->setCustomShaderStages("buf", gfx::ShaderStageFlagBit::COMPUTE);
  const ComputePass& record = get<ComputePass>(cp->nodeID, graph());
  // 32 is the compute stage's bit alone: the first declaration stands, and the later vertex stage
  // neither replaces it nor is merged in.
  EXPECT_EQ(record.materialTextures.at(PmrString("noise")), 32U);
  ASSERT_EQ(record.computeViews.at(PmrString("buf")).size(), 2U);
  for (const auto& v : record.computeViews.at(PmrString("buf"))) EXPECT_EQ(v.shaderStageFlags, 32U);

  // Belongs to the fixture's raster pass, not to the compute pass above, so its entry is number 0
  // there.
  auto sub = computeSubpass("cs");
  // This form takes only a name and a slot; the builder fills in read access, load and store, as
  // checked below. The second call's empty slot leaves "src" in place.
  sub->addRenderTarget("color", "src");
  sub->addRenderTarget("color", "");
  const AttachmentView& rt = entryView(0, "color");
  EXPECT_EQ(rt.slotName, "src");
  EXPECT_EQ(rt.accessType, static_cast<uint32_t>(kRead));
  EXPECT_EQ(rt.loadOp, gfx::LoadOp::LOAD);
  EXPECT_EQ(rt.storeOp, gfx::StoreOp::STORE);
  EXPECT_EQ(passRecord().attachmentViews.count(PmrString("color")), 1U);

  struct Case {
    const char* what;
    std::function<ComputeQueueBuilder*()> call;
    // Tells the two origins apart: 0 for a queue under a compute pass, 1 for one under a compute
    // subpass.
    uint32_t hint;
  };
  const Case cases[] = {{"compute pass", [&] { return cp->addQueue("default"); }, 0},
                        {"compute subpass", [&] { return sub->addQueue("default"); }, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<ComputeQueueBuilder> queue(c.call());
    ASSERT_NE(queue, nullptr);
    const uint32_t q = dynamic_cast<NativeRenderNode&>(*queue).nodeID;
    EXPECT_EQ(get<RenderQueue>(q, graph()).hint, c.hint);
    queue->addDispatch(8, 8, 1, nullptr, 0);
    // A dispatch hands back no builder, so its vertex is found as the newest one in the graph.
    const uint32_t d = graph().vertexOrder.back();
    EXPECT_EQ(graph().names[d], "Dispatch");
    // Unlike passes and subpasses, whose layout name repeats their name, a dispatch has a fixed
    // name and an empty layout name.
    EXPECT_EQ(graph().layoutNames[d], "");
    EXPECT_EQ(graph().objects[d].parents.front(), q);
    const Dispatch& dispatch = get<Dispatch>(d, graph());
    EXPECT_EQ(dispatch.material, nullptr);
    EXPECT_EQ(dispatch.threadGroupCountX, 8U);
    EXPECT_EQ(dispatch.threadGroupCountZ, 1U);
  }
}

// Builders are constructed directly over vertices of another kind, which the creating operations
// would not produce, to show that the kind is checked when a record is accessed.
TEST_F(NativeSubpassBuildersTest, WrongKindsRaiseBeforeAnyChange) {
  auto cp = computePass("compute");
  // A compute-pass builder over a raster pass vertex, and a subpass builder over a queue vertex.
  NativeComputePassBuilder onRaster(pipeline.get(), &graph(), pass->nodeID, pipeline->layoutGraphData(), 0);
  EXPECT_THROW(onRaster.addStorageBuffer("b", kRead, "s"), boost::variant2::bad_variant_access);
  std::unique_ptr<RenderQueueBuilder> queue(pass->addQueue(0, "default"));
  const uint32_t q = dynamic_cast<NativeRenderNode&>(*queue).nodeID;
  NativeRenderSubpassBuilder onQueue(pipeline.get(), &graph(), q, pipeline->layoutGraphData(), 0);
  EXPECT_THROW(onQueue.addRenderTarget("c", kWrite, "", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, {}),
               boost::variant2::bad_variant_access);
  // The rejected render target must not leave a pass-level copy behind, so the exception has to
  // come before the first write.
  EXPECT_TRUE(passRecord().attachmentViews.empty());
}

// Builders can outlive their frame and even the pipeline. Their operations must then do nothing,
// and those that create a node must return null.
TEST_F(NativeSubpassBuildersTest, BuildersOfAnEndedFrameDoNothing) {
  auto sub = subpass("");
  auto cp = computePass("compute");
  std::unique_ptr<RenderQueueBuilder> queue(pass->addQueue(0, "default"));
  EXPECT_FALSE(sub->isExpired());
  pipeline->beginSetup();  // a new frame: the graph is replaced
  // Only the vertex is wanted, so the builder is freed at once. The new pass sits at vertex 0,
  // giving a stale builder that still wrote by number a live record to hit.
  delete pipeline->addRenderPass(64, 64, "default");
  const uint32_t before = graph().numVertices();
  // The list only borrows the pointers; the unique_ptrs keep ownership, and the builders are used
  // again below.
  for (RenderNode* node : std::initializer_list<RenderNode*>{pass.get(), sub.get(), cp.get(), queue.get()}) {
    EXPECT_TRUE(node->isExpired());
    EXPECT_EQ(node->getName(), "");
  }
  pass->addRenderTarget("c", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, {});
  EXPECT_EQ(pass->addQueue(0, "default"), nullptr);
  EXPECT_EQ(pass->addRenderSubpass("x"), nullptr);
  // Returns nothing to check; what counts is that the call comes back and the vertex count below
  // stays the same.
  sub->setVec4("qn_screenSize", Vec4(1, 2, 3, 4));
  EXPECT_EQ(cp->addQueue("default"), nullptr);
  EXPECT_EQ(queue->addScene(nullptr, 0, nullptr), nullptr);
  // None of the refused calls may have added a vertex to the new graph.
  EXPECT_EQ(graph().numVertices(), before);
  // Shows that the old pass builder's target "c" did not land in the new frame's pass.
  EXPECT_TRUE(get<GraphicsPass>(0, graph()).attachmentViews.empty());

  // Builders of this frame, then the pipeline goes: they never reach the freed graph.
  auto late = computePass("late");
  EXPECT_FALSE(late->isExpired());
  // All builders of this test are still alive here, so both isExpired and their later destruction
  // have to work without the pipeline.
  pipeline.reset();
  EXPECT_TRUE(late->isExpired());
  late->addStorageBuffer("b", kRead, "s");
  // With the graph gone there is nothing left to inspect, so the null return and the absence of a
  // crash are the whole check.
  EXPECT_EQ(late->addQueue("default"), nullptr);
}

}  // namespace native_subpass_builders_test
}  // namespace
}  // namespace render
}  // namespace qn
