// Pass creation on the native pipeline and the raster-pass builder, against the forward layout graph of the
// test writer: the vertices every creating operation leaves (one table), layout ids of pass and phase names
// with "." and ".." segments and unknown names, attachment slot ids and first declarations winning, views
// appended never merged, samplers stored under the slot's descriptor id or dropped, material textures,
// custom shader stages, queues, and the kind check.
#include <gtest/gtest.h>

#include <boost/variant2/variant.hpp>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "NativePipelineRig.h"
#include "renderer/pipeline/custom/LayoutGraphPaths.h"
#include "renderer/pipeline/custom/NativeBuilders.h"
#include "renderer/pipeline/custom/NativeRenderingModule.h"
#include "support/LogCapture.h"

namespace qn {
namespace render {
namespace {

using namespace ::qn::test;
// Its own scope: the helpers below keep their short names beside another source's in a unity batch.
namespace native_passes_test {

// The all-ones 32-bit value stands for "nothing there" in two places: a layout id whose name was
// not found, and the vertex returned by a resource declaration that was refused.
constexpr uint32_t kNone = 0xFFFFFFFFU;

bool hasLine(const qn::test::LogCapture& log, const std::string& line) {
  return log.hasLine(line);
}

class NativePassesTest : public NativePipelineFixture {
 protected:
  void SetUp() override {
    start();
    ASSERT_NE(pipeline->layoutGraphData(), nullptr);
  }
  RenderGraph& graph() { return pipeline->renderGraph; }
  const LayoutGraphData& lg() { return *pipeline->layoutGraphData(); }
  // The downcast gives the tests access to nodeID and layoutID. The returned pointer owns the
  // builder, so the builder lives as long as the test's variable, while the pass itself stays in
  // the graph. The size follows the name here, but precedes it in addRenderPass.
  std::unique_ptr<NativeRenderPassBuilder> renderPass(const std::string& name, uint32_t w = 640, uint32_t h = 480) {
    return std::unique_ptr<NativeRenderPassBuilder>(
        static_cast<NativeRenderPassBuilder*>(pipeline->addRenderPass(w, h, name)));
  }
  // Pairs built by hand in the tests put their strings on the graph's own allocator.
  PmrAllocator alloc() { return graph().get_allocator(); }
};

// Each row makes one creating call and then inspects the single vertex it left. The graph is not
// reset between rows, so vertex ids keep climbing through the table.
TEST_F(NativePassesTest, EachPassCreationAddsOneTopLevelVertexInOrder) {
  std::vector<ResolvePair> resolves{ResolvePair(PmrString("msaa", alloc()), PmrString("color", alloc()), 1, 1, 1,
                                                alloc())};
  std::vector<CopyPair> copies{CopyPair(PmrString("a", alloc()), PmrString("b", alloc()), 1, 1, 0, 0, 0, 0, 0, 0,
                                        alloc())};
  std::vector<UploadPair> uploads(1, UploadPair(alloc()));
  uploads[0].source = {1, 2, 3};
  uploads[0].target = "uploaded";
  std::vector<MovePair> moves(1, MovePair(alloc()));
  moves[0].source = "from";
  moves[0].target = "to";
  // Declared outside the table because one lambda creates the builder and another reads its
  // layoutID afterwards. Each later render pass row replaces the builder before it.
  std::unique_ptr<NativeRenderPassBuilder> made;
  // call performs the operation; payload receives the id of the new vertex and checks what only
  // that kind of pass holds. The lambdas capture the lists above by reference, so those lists must
  // be declared before the table and outlive the loop.
  struct Case {
    const char* what;
    std::function<void()> call;
    uint32_t kind;
    const char* name;
    const char* layoutName;
    std::function<void(uint32_t)> payload;
  };
  const Case cases[] = {
      {"render pass", [&] { made = renderPass("default", 800, 600); }, RenderGraphKind<GraphicsPass>::value, "default",
       "default",
       [&](uint32_t v) {
         const GraphicsPass& p = get<GraphicsPass>(v, graph());
         EXPECT_EQ(p.width, 800U);
         EXPECT_EQ(p.height, 600U);
         EXPECT_EQ(p.count, 1U);
         EXPECT_EQ(p.viewport.width, 800U);
         EXPECT_EQ(p.viewport.height, 600U);
         EXPECT_EQ(p.viewport.maxDepth, 1.F);
         EXPECT_EQ(made->layoutID, module->getPassID("default"));
         // Needed beside the comparison above, which would also hold if both ids were kNone.
         EXPECT_NE(made->layoutID, kNone);
       }},
      {"render pass through a cleaned path", [&] { made = renderPass("shadow/../default"); },
       RenderGraphKind<GraphicsPass>::value, "shadow/../default", "shadow/../default",
       [&](uint32_t) { EXPECT_EQ(made->layoutID, module->getPassID("default")); }},
      {"render pass the layout graph lacks", [&] { made = renderPass("no-such-pass"); },
       RenderGraphKind<GraphicsPass>::value, "no-such-pass", "no-such-pass",
       [&](uint32_t) { EXPECT_EQ(made->layoutID, kNone); }},
      {"resolve", [&] { pipeline->addResolvePass(resolves); }, RenderGraphKind<ResolvePass>::value, "Resolve", "",
       [&](uint32_t v) {
         // An ASSERT inside a lambda returns from the lambda only. It keeps the next line from
         // indexing an empty list, but the loop still goes on to the next row.
         ASSERT_EQ(get<ResolvePass>(v, graph()).resolvePairs.size(), 1U);
         EXPECT_TRUE(get<ResolvePass>(v, graph()).resolvePairs[0] == resolves[0]);
       }},
      {"copy", [&] { pipeline->addCopyPass(copies); }, RenderGraphKind<CopyPass>::value, "Copy", "",
       [&](uint32_t v) {
         ASSERT_EQ(get<CopyPass>(v, graph()).copyPairs.size(), 1U);
         EXPECT_TRUE(get<CopyPass>(v, graph()).copyPairs[0] == copies[0]);
         EXPECT_TRUE(get<CopyPass>(v, graph()).uploadPairs.empty());
       }},
      {"empty copy", [&] { pipeline->addCopyPass({}); }, RenderGraphKind<CopyPass>::value, "Copy", "",
       [&](uint32_t v) { EXPECT_TRUE(get<CopyPass>(v, graph()).copyPairs.empty()); }},
      {"upload", [&] { pipeline->addUploadPass(uploads); }, RenderGraphKind<CopyPass>::value, "Upload", "",
       [&](uint32_t v) {
         const CopyPass& p = get<CopyPass>(v, graph());
         ASSERT_EQ(p.uploadPairs.size(), 1U);
         // The expected bytes are written out because addUploadPass empties the caller's list,
         // which leaves nothing to compare with. The copy and move rows can compare with their own
         // lists.
         EXPECT_EQ(p.uploadPairs[0].source, (std::vector<uint8_t>{1, 2, 3}));
         EXPECT_EQ(p.uploadPairs[0].target, "uploaded");
         EXPECT_TRUE(p.copyPairs.empty());
         EXPECT_TRUE(uploads.empty()) << "the caller's list is emptied";
       }},
      {"move", [&] { pipeline->addMovePass(moves); }, RenderGraphKind<MovePass>::value, "Move", "",
       [&](uint32_t v) {
         ASSERT_EQ(get<MovePass>(v, graph()).movePairs.size(), 1U);
         EXPECT_TRUE(get<MovePass>(v, graph()).movePairs[0] == moves[0]);
         EXPECT_EQ(moves.size(), 1U) << "the caller's list is unchanged";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Vertex ids are consecutive, so the count before the call is the id the new vertex must get:
    // with 4 vertices present, the next is vertex 4 and the count becomes 5.
    const uint32_t expected = graph().numVertices();
    c.call();
    ASSERT_EQ(graph().numVertices(), expected + 1);
    EXPECT_EQ(graph().kindOf(expected), c.kind);
    EXPECT_EQ(graph().names[expected], c.name);
    EXPECT_EQ(graph().layoutNames[expected], c.layoutName);
    // No parent means the pass is top level. A queue, by contrast, has its pass as first parent.
    EXPECT_TRUE(graph().objects[expected].parents.empty());
    EXPECT_EQ(graph().vertexOrder.back(), expected);
    c.payload(expected);
  }
  // After the whole table has run, the resolve and copy lists still hold their one pair, unlike
  // the upload list.
  EXPECT_EQ(resolves.size(), 1U);
  EXPECT_EQ(copies.size(), 1U);
}

// Five declarations name only three attachments. A, D and B take slots 0, 1 and 2; the second A
// and the depth-stencil B neither alter the stored view nor use up a slot.
TEST_F(NativePassesTest, AttachmentsGetSlotsInOrderAndTheFirstDeclarationStays) {
  auto pass = renderPass("default");
  pass->addRenderTarget("A", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, gfx::Color{0.1F, 0.2F, 0.3F, 0.4F});
  pass->addDepthStencil("D");
  pass->addRenderTarget("B", gfx::LoadOp::LOAD);
  pass->addRenderTarget("A", gfx::LoadOp::DISCARD, gfx::StoreOp::DISCARD);
  pass->addDepthStencil("B", gfx::LoadOp::DISCARD);
  // A reference into the graph, not a copy, which is why the view "S" added further down can be
  // read through it.
  const GraphicsPass& p = get<GraphicsPass>(pass->nodeID, graph());
  ASSERT_EQ(p.attachmentViews.size(), 3U);
  struct Case {
    const char* name;
    uint32_t slot;
    uint32_t type;
    gfx::LoadOp load;
    uint32_t clearFlags;
    gfx::Color clear;
  };
  // The load operations tell which declaration won: A keeps CLEAR and B keeps LOAD although both
  // were declared again with DISCARD. B also keeps type 0, the colour type, after being declared
  // as depth-stencil. D shows the depth-stencil defaults: clear flags 6, depth 1 and stencil 0.
  const Case cases[] = {
      {"A", 0, 0, gfx::LoadOp::CLEAR, 1, {0.1F, 0.2F, 0.3F, 0.4F}},
      {"D", 1, 1, gfx::LoadOp::CLEAR, 6, {1.F, 0.F, 0.F, 0.F}},
      {"B", 2, 0, gfx::LoadOp::LOAD, 1, {0.F, 0.F, 0.F, 0.F}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AttachmentView& v = p.attachmentViews.find(std::string_view(c.name))->second;
    EXPECT_EQ(v.slotID, c.slot);
    EXPECT_EQ(v.attachmentType, c.type);
    EXPECT_EQ(v.loadOp, c.load);
    // For A this also shows that the repeated declaration's DISCARD store operation was ignored.
    EXPECT_EQ(v.storeOp, gfx::StoreOp::STORE);
    EXPECT_EQ(v.accessType, static_cast<uint32_t>(AccessType::WRITE));
    EXPECT_EQ(v.clearFlags, c.clearFlags);
    EXPECT_EQ(v.clearColor.x, c.clear.x);
    EXPECT_EQ(v.clearColor.y, c.clear.y);
    EXPECT_EQ(v.clearColor.w, c.clear.w);
    EXPECT_TRUE(v.slotName.empty());
    EXPECT_EQ(v.shaderStageFlags, 0U);
  }
  // Depth and stencil travel in the clear colour: depth 0.5 lands in x, and stencil 7 lands in y
  // as a float. The slot is 3 although this is the sixth call, since the two repeated names took
  // no number.
  pass->addDepthStencil("S", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, 0.5F, 7, 4);
  const AttachmentView& s = p.attachmentViews.find(std::string_view("S"))->second;
  EXPECT_EQ(s.clearColor.x, 0.5F);
  EXPECT_EQ(s.clearColor.y, 7.F);
  EXPECT_EQ(s.clearFlags, 4U);
  EXPECT_EQ(s.slotID, 3U);
}

// Covers what a pass reads rather than draws into. Views are kept in one list per resource name,
// samplers in the vertex's own data under a descriptor id, and material textures as a name with
// stage flags.
TEST_F(NativePassesTest, ShaderViewsAppendAndSamplersNeedAKnownSlot) {
  auto pass = renderPass("default");
  gfx::Sampler* sampler = device->getSampler(gfx::SamplerInfo{});
  pass->addTexture("shadowTex", "qn_shadowMap", sampler);
  // The same resource and slot again, with another plane and no sampler. It must add a second view
  // and leave the sampler stored by the first call in place.
  pass->addTexture("shadowTex", "qn_shadowMap", nullptr, 1);
  pass->addTexture("other", "no_such_slot", sampler);
  pass->addStorageBuffer("lights", AccessType::READ_WRITE, "b_lights");
  // A buffer and an image under one resource name share one list, in the order of the calls, so
  // index 0 is the buffer's view and index 1 the image's.
  pass->addStorageImage("lights", AccessType::WRITE, "i_lights");
  const GraphicsPass& p = get<GraphicsPass>(pass->nodeID, graph());
  const auto& shadow = p.computeViews.find(std::string_view("shadowTex"))->second;
  ASSERT_EQ(shadow.size(), 2U) << "views are appended, never merged";
  EXPECT_EQ(shadow[0].name, "qn_shadowMap");
  EXPECT_EQ(shadow[0].accessType, static_cast<uint32_t>(AccessType::READ));
  EXPECT_EQ(shadow[0].plane, 0U);
  EXPECT_EQ(shadow[1].plane, 1U);
  const auto& storage = p.computeViews.find(std::string_view("lights"))->second;
  ASSERT_EQ(storage.size(), 2U);
  EXPECT_EQ(storage[0].accessType, static_cast<uint32_t>(AccessType::READ_WRITE));
  EXPECT_EQ(storage[1].name, "i_lights");
  EXPECT_EQ(storage[1].accessType, static_cast<uint32_t>(AccessType::WRITE));

  const auto& samplers = graph().data[pass->nodeID].samplers;
  ASSERT_EQ(samplers.size(), 1U) << "the unknown slot's sampler is dropped";
  // The key is the numeric descriptor id that the layout graph gives the slot name. "no_such_slot"
  // has no such id, so there is no key to store its sampler under.
  EXPECT_EQ(samplers.begin()->first, lookupLayoutId(lg().descriptorIndex, "qn_shadowMap"));
  EXPECT_EQ(samplers.begin()->second, sampler);

  pass->addMaterialTexture("albedo");
  pass->addMaterialTexture("albedo", gfx::ShaderStageFlagBit::COMPUTE);
  // 17 is 0x11, which contains the fragment bit 0x10 seen below. The COMPUTE flag of the second
  // call is not merged in.
  EXPECT_EQ(p.materialTextures.find(std::string_view("albedo"))->second, 17U) << "the first flags stay";

  // A target the pass also samples is refused (the back end refuses such a render pass); the stages go to
  // the views of the name.
  pass->addRenderTarget("lights");
  EXPECT_EQ(p.attachmentViews.count(std::string_view("lights")), 0U);
  pass->addRenderTarget("target");
  // "lights" has two views and both get the stages, while "target" is reached through its
  // attachment view. The call for "unknown" creates no entry, which the final count of one
  // attachment confirms.
  pass->setCustomShaderStages("lights", gfx::ShaderStageFlagBit::FRAGMENT);
  pass->setCustomShaderStages("target", gfx::ShaderStageFlagBit::FRAGMENT);
  pass->setCustomShaderStages("unknown", gfx::ShaderStageFlagBit::ALL);
  EXPECT_EQ(p.attachmentViews.find(std::string_view("target"))->second.shaderStageFlags, 0x10U);
  for (const auto& v : storage) EXPECT_EQ(v.shaderStageFlags, 0x10U);
  EXPECT_EQ(shadow[0].shaderStageFlags, 0U);
  EXPECT_EQ(p.attachmentViews.size(), 1U);
}

// Every refusal must log one exact line and leave the pass as it was before the refused call. Two
// of the rows first make a valid call, which has to survive.
TEST_F(NativePassesTest, AttachmentsTheBackEndWouldRefuseAreRefusedHere) {
  // Two colour targets and one depth-stencil texture, declared up front so that the rows can
  // attach a resource of the wrong sort.
  ASSERT_NE(pipeline->addRenderTarget("color", gfx::Format::RGBA8, 64, 32), kNone);
  ASSERT_NE(pipeline->addDepthStencil("depth", gfx::Format::DEPTH_STENCIL, 64, 32), kNone);
  ASSERT_NE(pipeline->addRenderTarget("shadow", gfx::Format::RGBA8, 32, 32), kNone);
  struct Case {
    const char* what;
    std::function<void(NativeRenderPassBuilder&)> call;
    const char* error;
  };
  // Values that are no enumerator, made by casting. Both reappear as numbers in the expected
  // messages, next to the default of the other operation: 0 for STORE and 1 for CLEAR.
  const auto badLoad = static_cast<gfx::LoadOp>(7);
  const auto badStore = static_cast<gfx::StoreOp>(9);
  const Case cases[] = {
      {"depth-stencil as colour", [](NativeRenderPassBuilder& b) { b.addRenderTarget("depth"); },
       "render graph: addRenderTarget \"depth\" in pass \"default\" refused: it is not a colour target (a "
       "depth-stencil texture?)"},
      {"colour as depth-stencil", [](NativeRenderPassBuilder& b) { b.addDepthStencil("color"); },
       "render graph: addDepthStencil \"color\" in pass \"default\" refused: it is not a depth-stencil texture"},
      {"sampling its own target", [](NativeRenderPassBuilder& b) {
         b.addRenderTarget("color");
         b.addTexture("color", "qn_shadowMap");
       },
       "render graph: addTexture \"color\" in pass \"default\" refused: the pass draws into it"},
      {"drawing into what it samples", [](NativeRenderPassBuilder& b) {
         b.addTexture("shadow", "qn_shadowMap");
         b.addRenderTarget("shadow");
       },
       "render graph: addRenderTarget \"shadow\" in pass \"default\" refused: the pass samples it"},
      {"load operation", [&](NativeRenderPassBuilder& b) { b.addRenderTarget("color", badLoad); },
       "render graph: addRenderTarget \"color\" in pass \"default\" refused: load operation 7 or store operation 0 "
       "is not one"},
      {"store operation", [&](NativeRenderPassBuilder& b) { b.addDepthStencil("depth", gfx::LoadOp::CLEAR, badStore); },
       "render graph: addDepthStencil \"depth\" in pass \"default\" refused: load operation 1 or store operation 9 "
       "is not one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new pass for each row keeps one row's attachments out of the next row's counts. The log
    // capture starts after it, just before the call under test.
    auto b = renderPass("default");
    qn::test::LogCapture log;
    c.call(*b);
    const GraphicsPass& p = get<GraphicsPass>(b->nodeID, graph());
    // On failure the last captured line is printed, or nothing when the log is empty, since back()
    // on an empty list is undefined.
    EXPECT_TRUE(hasLine(log, c.error)) << (log.lines().empty() ? "" : log.lines().back());
    // What was refused is not in the pass; what came first stays.
    const bool firstWasSampled = std::string(c.what) == "drawing into what it samples";
    // The expected counts hang on the label text of the rows, so rewording a label means changing
    // these comparisons too. For "sampling its own target" the attachment stays and the texture is
    // missing: 1 attachment and 0 views. For the reverse case it is 0 and 1.
    const bool firstWasTarget = std::string(c.what) == "sampling its own target";
    EXPECT_EQ(p.attachmentViews.size(), firstWasTarget ? 1U : 0U);
    EXPECT_EQ(p.computeViews.size(), firstWasSampled ? 1U : 0U);
  }
  // The fitting declarations are taken.
  auto b = renderPass("default");
  b->addRenderTarget("color");
  b->addDepthStencil("depth");
  b->addTexture("shadow", "qn_shadowMap");
  const GraphicsPass& p = get<GraphicsPass>(b->nodeID, graph());
  EXPECT_EQ(p.attachmentViews.size(), 2U);
  EXPECT_EQ(p.computeViews.size(), 1U);
}

TEST_F(NativePassesTest, NonsenseTargetSizesAreRefusedAtDeclaration) {
  struct Case {
    uint32_t width, height;
  };
  // -5 and 1e12 from script arrive as these unsigned numbers.
  const Case cases[] = {{4294967291U, 3567587328U}, {0, 16}, {16, 0}, {100000, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    qn::test::LogCapture log;
    EXPECT_EQ(pipeline->addRenderTarget("t", gfx::Format::RGBA8, c.width, c.height), kNone);
    EXPECT_EQ(pipeline->addDepthStencil("d", gfx::Format::DEPTH_STENCIL, c.width, c.height), kNone);
    // A refused declaration must not leave a half-made resource under its name. The rows reuse "t"
    // and "d", so a leftover would show here.
    EXPECT_FALSE(pipeline->containsResource("t"));
    EXPECT_FALSE(pipeline->containsResource("d"));
    EXPECT_TRUE(hasLine(log, "render graph: addRenderTarget \"t\" refused: " + std::to_string(c.width) + "x" +
                                     std::to_string(c.height) + " is no texture size (1 to 16384 each)"));
  }
  // A declared target keeps its size when a later declaration's is nonsense.
  const uint32_t v = pipeline->addRenderTarget("t", gfx::Format::RGBA8, 64, 32);
  ASSERT_NE(v, kNone);
  // Returns kNone although "t" exists, so the result reports the refused declaration and not the
  // vertex already there.
  EXPECT_EQ(pipeline->addRenderTarget("t", gfx::Format::RGBA8, 4294967291U, 32), kNone);
  // An update with a zero width is ignored as well, so the width is still 64 and not 0.
  pipeline->updateRenderTarget("t", 0, 32, gfx::Format::RGBA8);
  EXPECT_EQ(pipeline->resourceGraph.descriptions[v].width, 64U);
  EXPECT_EQ(pipeline->resourceGraph.descriptions[v].height, 32U);
}

// A queue's phase is looked up below the layout id of its pass. The queue keeps the phase name as
// the caller wrote it and stores the id found, or kNone, both in the graph and in the builder.
TEST_F(NativePassesTest, QueuesTakeThePhaseUnderThePassAndTheKindIsChecked) {
  auto pass = renderPass("default");
  struct Case {
    uint32_t hint;
    const char* phase;
    uint32_t phaseID;
  };
  // The expected ids need the pass's layoutID, so the pass has to be made first. "./planar-shadow"
  // must find the same phase as "planar-shadow", while the names checked below keep the "./".
  const Case cases[] = {
      {0, "default", locate(pass->layoutID, "default", lg())},
      {3, "forward-add", locate(pass->layoutID, "forward-add", lg())},
      {1, "./planar-shadow", locate(pass->layoutID, "planar-shadow", lg())},
      {0, "no-such-phase", kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phase);
    std::unique_ptr<RenderQueueBuilder> q(pass->addQueue(c.hint, c.phase));
    // A plain view of the builder that q owns, valid until the end of this round.
    auto* native = static_cast<NativeRenderQueueBuilder*>(q.get());
    const uint32_t v = native->nodeID;
    EXPECT_EQ(graph().names[v], c.phase);
    EXPECT_EQ(graph().layoutNames[v], c.phase);
    EXPECT_EQ(graph().objects[v].parents.front(), pass->nodeID);
    EXPECT_EQ(get<RenderQueue>(v, graph()).hint, c.hint);
    EXPECT_EQ(get<RenderQueue>(v, graph()).phaseID, c.phaseID);
    EXPECT_EQ(native->layoutID, c.phaseID);
  }
  // Rules out that these rows matched only because both lookups gave kNone.
  EXPECT_NE(cases[0].phaseID, kNone);
  EXPECT_NE(cases[2].phaseID, kNone);

  pass->setViewport(gfx::Viewport{4, 5, 6, 7, 0.F, 0.5F});
  EXPECT_EQ(get<GraphicsPass>(pass->nodeID, graph()).viewport.left, 4);
  EXPECT_EQ(get<GraphicsPass>(pass->nodeID, graph()).viewport.maxDepth, 0.5F);
  EXPECT_FALSE(pass->getShowStatistics());
  pass->setShowStatistics(true);
  EXPECT_TRUE(get<GraphicsPass>(pass->nodeID, graph()).showStatistics);
  // Renaming changes the displayed name only. The layout name stays "default", so the pass remains
  // tied to the layout it was created with.
  pass->setName("main");
  EXPECT_EQ(pass->getName(), "main");
  EXPECT_EQ(graph().layoutNames[pass->nodeID], "default");

  // A pass builder over a vertex of another kind raises before it changes anything.
  pipeline->addCopyPass({});
  // Built directly over the copy pass just added, which is the last vertex, because addRenderPass
  // would only give a builder over a graphics pass. Its layout id is kNone.
  NativeRenderPassBuilder wrong(pipeline.get(), &graph(), graph().numVertices() - 1, &lg(), kNone);
  EXPECT_THROW(wrong.addRenderTarget("x"), boost::variant2::bad_variant_access);
  EXPECT_THROW(wrong.addTexture("x", "qn_shadowMap"), boost::variant2::bad_variant_access);
  EXPECT_THROW(wrong.setViewport(gfx::Viewport{}), boost::variant2::bad_variant_access);
  // addQueue only adds a child: it works below any vertex (the phase is looked up under the builder's id).
  std::unique_ptr<RenderQueueBuilder> q(wrong.addQueue(0, "default"));
  // The queue is now the last vertex. The expected value is computed by the same lookup under
  // kNone, so the test fixes where the search starts and not what it finds.
  EXPECT_EQ(get<RenderQueue>(graph().numVertices() - 1, graph()).phaseID, locate(kNone, "default", lg()));
}

}  // namespace native_passes_test
}  // namespace
}  // namespace render
}  // namespace qn
