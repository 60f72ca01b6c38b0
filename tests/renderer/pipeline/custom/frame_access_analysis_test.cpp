// The access analysis of a frame: vertices per pass kind, dependency edges between passes, persistent
// resources and leaf flags, sub-resources, render-pass attachments of raster passes and subpasses, compute
// views and copies. Frames are built by hand; expected values are worked out from the rules, not read back.
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>

#include "AccessAnalysisRig.h"
#include "renderer/pipeline/custom/LayoutGraphUtils.h"

namespace qn {
namespace render {
namespace {

using namespace ::qn::test;

using IdList = std::vector<uint32_t>;

TEST(PassAccessAnalyzerTest, EmptyFrameHasStartAndEndAndClampsParallelWeight) {
  AccessAnalysisRig rig;
  auto& a = rig.analyze();
  EXPECT_EQ(a.accessGraph.numVertices(), 2U);
  EXPECT_EQ(a.accessGraph.renderVertex[0], kStartRenderVertex);
  EXPECT_EQ(a.accessGraph.renderVertex[1], kNoId);
  EXPECT_EQ(a.accessGraph.endVertex, 1U);
  EXPECT_EQ(IdList(a.accessGraph.passOrder.begin(), a.accessGraph.passOrder.end()), (IdList{0, 1}));
  EXPECT_TRUE(a.accessGraphBuilt);
  EXPECT_FALSE(a.reorderEnabled);

  const std::pair<float, float> weights[] = {{-0.5F, 0.F}, {3.F, 1.F}, {0.25F, 0.25F}};
  for (const auto& [in, stored] : weights) {
    a.setParallelWeight(in);
    EXPECT_FLOAT_EQ(a.parallelWeight, stored) << in;
  }
}

TEST(PassAccessAnalyzerTest, AddVertexKeepsTheFirstVertexOfARenderVertex) {
  ResourceAccessGraph g{PmrAllocator(boost::container::pmr::get_default_resource())};
  EXPECT_EQ(g.addVertex(7), 0U);
  EXPECT_EQ(g.addVertex(7), 1U);
  EXPECT_EQ(g.accessVertexOf.at(7), 0U);
  EXPECT_EQ(g.numVertices(), 2U);
}

// Every pass kind that records accesses gets one vertex, in visit order; resolve and move passes, queues and
// scenes none. A raster pass's subpasses follow it, before the next top-level pass.
TEST(PassAccessAnalyzerTest, VerticesPerPassKindInVisitOrder) {
  AccessAnalysisRig rig;
  rig.texture("color");
  rig.texture("other");
  rig.storageTexture("img");
  rig.buffer("buf", 256);
  const uint32_t raster = rig.subpassedPass("forward");
  const uint32_t sub0 = rig.subpass(raster, {{"color", kWrite}});
  const uint32_t queue = addVertex(RenderQueue(), "queue", "", rig.graph, sub0);
  addVertex(SceneData(), "scene", "", rig.graph, queue);
  const uint32_t sub1 = rig.subpass(raster, {{"color", kRead}});
  ResolvePass resolve(rig.alloc);
  resolve.resolvePairs.push_back(rig.resolvePair("color", "other"));
  addVertex(std::move(resolve), "resolve", "resolve", rig.graph);
  const uint32_t compute = rig.computePass("cs", {{"img", kWrite}});
  MovePass move(rig.alloc);
  addVertex(std::move(move), "move", "move", rig.graph);
  const uint32_t copy = rig.copyPass({rig.copyPair("img", "other")});
  ShaderViewPass views(rig.alloc);
  views.computeViews = rig.computeViews({{"buf", kRead}});
  const uint32_t viewPass = addVertex(std::move(views), "views", "views", rig.graph);

  auto& a = rig.analyze();
  const IdList expected{kStartRenderVertex, raster, sub0, sub1, compute, copy, viewPass, kNoId};
  EXPECT_EQ(IdList(a.accessGraph.renderVertex.begin(), a.accessGraph.renderVertex.end()), expected);
  EXPECT_EQ(a.relationGraph.numVertices(), expected.size());
  EXPECT_EQ(IdList(a.accessGraph.passOrder.begin(), a.accessGraph.passOrder.end()), (IdList{0, 1, 2, 3, 4, 5, 6, 7}));
  // The raster pass itself records nothing when it has subpasses.
  EXPECT_TRUE(a.accessGraph.accessedResources[1].empty());
}

// Reads after writes, writes after reads and repeated reads, for textures and buffers: which earlier pass
// the third pass (and the second) depends on. Compute passes make the accesses; stages pick the flags.
TEST(PassAccessAnalyzerTest, DependencyRules) {
  struct Case {
    const char* label;
    bool buffer;
    ComputeSpec first, second, third;
    IdList secondDeps, thirdDeps;
  };
  const Case cases[] = {
      {"texture: repeated equal reads follow the writer", false, {"r", kWrite}, {"r", kRead}, {"r", kRead}, {1}, {1}},
      {"texture: a read with other flags follows the earlier read", false, {"r", kWrite}, {"r", kRead, kFragment},
       {"r", kRead}, {1}, {2}},
      {"texture: a write follows the read before it", false, {"r", kRead}, {"r", kWrite}, {"r", kRead}, {1}, {2}},
      {"texture: first reads follow the start", false, {"r", kRead}, {"r", kRead}, {"r", kRead}, {0}, {0}},
      {"buffer: reads with other flags follow the writer", true, {"r", kWrite}, {"r", kRead, kVertex},
       {"r", kRead}, {1}, {1}},
      {"buffer: reads before any write follow the start", true, {"r", kRead, kVertex}, {"r", kRead}, {"r", kRead},
       {0}, {0}},
      {"buffer: a write after reads follows the last read", true, {"r", kRead}, {"r", kRead}, {"r", kWrite}, {0}, {2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    AccessAnalysisRig rig;
    if (c.buffer) {
      rig.buffer("r", 1024);
    } else {
      rig.storageTexture("r");
    }
    const uint32_t p1 = rig.computePass("p1", {c.first});
    const uint32_t p2 = rig.computePass("p2", {c.second});
    const uint32_t p3 = rig.computePass("p3", {c.third});
    rig.analyze();
    EXPECT_EQ(rig.inEdges(rig.av(p1)), IdList{0});
    EXPECT_EQ(rig.inEdges(rig.av(p2)), c.secondDeps);
    EXPECT_EQ(rig.inEdges(rig.av(p3)), c.thirdDeps);
    EXPECT_EQ(rig.relationInEdges(rig.av(p3)), c.thirdDeps);
    // The timeline holds the start entry and one entry per pass.
    EXPECT_EQ(rig.ag().resourceTimelines.at(PmrString("r")).size(), 4U);
  }
}

// A pass that touches one resource twice keeps one timeline entry and never depends on itself.
TEST(PassAccessAnalyzerTest, APassTouchingAResourceTwiceHasNoEdgeToItself) {
  AccessAnalysisRig rig;
  rig.storageTexture("r");
  rig.texture("t");
  const uint32_t writer = rig.computePass("w", {{"t", kWrite, kCompute}});
  ComputePass pass(rig.alloc);
  pass.computeViews = rig.computeViews({{"r", kWrite, kCompute}, {"r", kRead, kCompute}, {"t", kRead, kCompute}});
  const uint32_t twice = addVertex(std::move(pass), "twice", "twice", rig.graph);
  rig.analyze();
  const uint32_t v = rig.av(twice);
  EXPECT_EQ(rig.inEdges(v), (IdList{0, rig.av(writer)}));
  EXPECT_EQ(rig.relationInEdges(v), (IdList{0, rig.av(writer)}));
  for (const uint32_t out : rig.ag().vertices[v].outEdges) EXPECT_NE(out, v);
  EXPECT_EQ(rig.ag().resourceTimelines.at(PmrString("r")).size(), 2U);
  // The pass's own map keeps its first access to the name.
  EXPECT_EQ(rig.ag().accessedResources[v].at(PmrString("r")).accessFlags, kComputeWrite);
}

// Persistent resources: the kept state starts the timeline, the first writer keeps its output (an edge to
// the end vertex) until a later pass depends on it.
TEST(PassAccessAnalyzerTest, PersistentResourcesLeafFlagsAndEndEdges) {
  AccessAnalysisRig rig;
  rig.texture("history", gfx::Format::RGBA8, ResourceResidency::PERSISTENT, kFragmentTexture, 1, 1, 1, kNoId, true);
  rig.storageTexture("transient");
  rig.texture("kept", gfx::Format::RGBA8, ResourceResidency::PERSISTENT, kFragmentTexture, 1, 1, 1, kNoId, true);
  const uint32_t p1 = rig.computePass("p1", {{"history", kWrite}, {"transient", kWrite}});
  const uint32_t p2 = rig.computePass("p2", {{"history", kRead}});
  const uint32_t p3 = rig.computePass("p3", {{"kept", kWrite}});
  auto& a = rig.analyze();
  auto& ag = a.accessGraph;
  const auto& history = ag.resourceTimelines.at(PmrString("history"));
  EXPECT_EQ(history.at(0).accessFlags, kFragmentTexture);  // the state before the frame
  EXPECT_EQ(ag.resourceTimelines.at(PmrString("transient")).at(0).accessFlags, 0U);
  // p1's output is read by p2; p3's output is kept by nobody in the frame.
  EXPECT_EQ(ag.leafFlags.count(rig.av(p1)), 0U);
  ASSERT_EQ(ag.leafFlags.count(rig.av(p3)), 1U);
  EXPECT_TRUE(ag.leafFlags.at(rig.av(p3)).keepsOutput);
  EXPECT_FALSE(ag.leafFlags.at(rig.av(p3)).readOnly);
  EXPECT_FALSE(ag.leafFlags.at(rig.av(p2)).keepsOutput);
  EXPECT_EQ(rig.inEdges(ag.endVertex), IdList{rig.av(p3)});
  EXPECT_TRUE(a.relationGraph.vertices[ag.endVertex].inEdges.empty());
}

// A first access to a sub-resource continues from its root's latest access by another pass; without one it
// takes the start vertex and the root's kept state. Views of another format mark the root mutable.
TEST(PassAccessAnalyzerTest, SubresourceFirstAccessesAndRootFlags) {
  AccessAnalysisRig rig;
  const uint32_t root = rig.texture("atlas", gfx::Format::RGBA8, ResourceResidency::PERSISTENT, kComputeTexture, 1,
                                    4, 1, kNoId, true);
  rig.subview("atlas/a", root, 1, 0, 0, gfx::Format::RGBA8);
  rig.subview("atlas/b", root, 2, 0, 0, gfx::Format::R32F);
  const uint32_t p1 = rig.computePass("p1", {{"atlas/a", kWrite}});
  const uint32_t p2 = rig.computePass("p2", {{"atlas", kWrite}});
  const uint32_t p3 = rig.computePass("p3", {{"atlas/b", kRead}});
  rig.analyze();
  auto& ag = rig.ag();
  const auto& a = ag.resourceTimelines.at(PmrString("atlas/a"));
  ASSERT_EQ(a.size(), 2U);
  EXPECT_EQ(a.at(0).accessFlags, kComputeTexture);  // root had no entry: start vertex, root's kept state
  EXPECT_EQ(a.at(rig.av(p1)).accessFlags, kComputeWrite);
  const auto& b = ag.resourceTimelines.at(PmrString("atlas/b"));
  ASSERT_EQ(b.size(), 2U);
  EXPECT_EQ(b.at(rig.av(p2)).accessFlags, kComputeWrite);  // continues from p2's write of the root
  const auto& rootTimeline = ag.resourceTimelines.at(PmrString("atlas"));
  EXPECT_EQ(rootTimeline.count(rig.av(p1)), 1U);
  EXPECT_EQ(rootTimeline.count(rig.av(p3)), 1U);
  EXPECT_EQ(rig.inEdges(rig.av(p3)), IdList{0});  // a sub-resource's first access makes no edge
  EXPECT_TRUE((rig.resources.descriptions[root].textureFlags & gfx::TextureFlagBit::MUTABLE_VIEW_FORMAT) !=
              gfx::TextureFlagBit::NONE);
}

// The depth flag: a read or read-write of a depth-stencil texture after an earlier access marks it; writes
// alone do not.
TEST(PassAccessAnalyzerTest, DepthReadsMarkTheTextureMutable) {
  const std::pair<uint32_t, bool> cases[] = {{kRead, true}, {kReadWrite, true}, {kWrite, false}};
  for (const auto& [second, marked] : cases) {
    AccessAnalysisRig rig;
    const uint32_t ds = rig.texture("ds", gfx::Format::DEPTH_STENCIL);
    rig.rasterPass("shadow", {{"ds", kWrite, 1, 0, "depth"}});
    rig.rasterPass("use", {{"ds", second, 1, 0, "depth"}});
    rig.analyze();
    const bool mutableView = (rig.resources.descriptions[ds].textureFlags & gfx::TextureFlagBit::MUTABLE_VIEW_FORMAT) !=
                             gfx::TextureFlagBit::NONE;
    EXPECT_EQ(mutableView, marked) << second;
  }
}

// Plane views of depth-stencil views by their two slot names ("" and "_" name no plane), and the stages a view
// gets when neither the layout nor the view names any.
TEST(PassAccessAnalyzerTest, PlaneViewsAndDefaultStages) {
  AccessAnalysisRig rig;
  rig.texture("ds", gfx::Format::DEPTH_STENCIL);
  struct Case {
    const char* name;
    uint32_t attachmentType;
    const char* slot;
    const char* second;
    std::vector<std::pair<std::string, uint32_t>> planes;
  };
  const Case cases[] = {
      {"ds", 1, "", "_", {{"ds", 0}}},
      {"ds", 1, "depth", "stencil", {{"ds/depth", 0}, {"ds/stencil", 1}}},
      {"ds", 1, "_", "stencil", {{"ds/stencil", 1}}},
      {"t/ds", 1, "depth", "stencil", {{"t/ds", 0}, {"t/ds", 1}}},  // a sub-resource name is not extended
      {"color", 0, "depth", "stencil", {{"color", 0}}},
  };
  for (const auto& c : cases) {
    AttachmentView view(rig.alloc);
    view.attachmentType = c.attachmentType;
    view.slotName = PmrString(c.slot, rig.alloc);
    view.secondSlotName = PmrString(c.second, rig.alloc);
    PmrVector<PlaneView> out(rig.alloc);
    getPlaneViews(c.name, view, out);
    std::vector<std::pair<std::string, uint32_t>> got;
    for (const auto& p : out) got.emplace_back(std::string(toView(p.name)), p.plane);
    EXPECT_EQ(got, c.planes) << c.name << " '" << c.slot << "' '" << c.second << "'";
  }

  const ViewFlags flags = getViewAccessFlags("ds", kRead, 0, rig.resources, false);
  EXPECT_EQ(flags.stages, kFragment);
  // A pass whose layout path resolves nowhere gives its views no stages.
  const uint32_t pass = rig.rasterPass("nowhere", {});
  getOrCreateDescriptorId(rig.layout, "shadowMap");
  EXPECT_EQ(getDescriptorVisibility(rig.graph, rig.layout, pass, "shadowMap"), 0U);

  // The stencil plane alone enters the frame's names when the depth slot is "_".
  rig.rasterPass("stencil-only", {{"ds", kWrite, 1, 0, "_", "stencil"}});
  rig.analyze();
  EXPECT_EQ(rig.ag().resourceIDs.count(PmrString("ds/stencil")), 1U);
  EXPECT_EQ(rig.ag().resourceIDs.count(PmrString("ds/depth")), 0U);
}

TEST(PassAccessAnalyzerTest, UnknownResourceNamesEndTheAnalysis) {
  AccessAnalysisRig rig;
  rig.computePass("p", {{"missing", kRead}});
  try {
    rig.analyze();
    FAIL() << "no error";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "unordered_map::at: key not found");
  }
}

// ---- raster passes ----

// Two render targets of slot ids 1 and 0 and a single-sampled depth-stencil: slot order, the depth-stencil
// moved from the resolve slot at finish, access pairs from the frame's earlier accesses.
TEST(RasterAccessTest, AttachmentSlotsAndRenderPassInfo) {
  AccessAnalysisRig rig;
  rig.texture("b");
  rig.texture("a");
  rig.texture("ds", gfx::Format::DEPTH_STENCIL);
  rig.storageTexture("c");
  const uint32_t pre = rig.computePass("pre", {{"c", kWrite}});
  const uint32_t pass = rig.rasterPass(
      "main", {{"a", kWrite, 0, 1, "_", "", gfx::LoadOp::LOAD, gfx::StoreOp::STORE},
               {"b", kWrite, 0, 0, "_", "", gfx::LoadOp::CLEAR, gfx::StoreOp::DISCARD},
               {"c", kWrite, 0, 1},  // same slot as "a": an access, not an attachment
               {"ds", kWrite, 1, 2, "depth", "stencil", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE}});
  rig.analyze();
  const auto& info = rig.info(pass);
  ASSERT_EQ(info.orderedViews.size(), 3U);
  EXPECT_EQ(info.orderedViews[0], "b");
  EXPECT_EQ(info.orderedViews[1], "a");
  EXPECT_EQ(info.orderedViews[2], "ds");
  ASSERT_EQ(info.colorAccesses.size(), 2U);
  EXPECT_EQ(info.colorAccesses[0].prevAccess, 0U);
  EXPECT_EQ(info.colorAccesses[0].nextAccess, kColorWrite);
  const auto& rp = info.renderPassInfo;
  ASSERT_EQ(rp.colorAttachments.size(), 2U);
  EXPECT_EQ(rp.colorAttachments[0].loadOp, gfx::LoadOp::CLEAR);
  EXPECT_EQ(rp.colorAttachments[0].storeOp, gfx::StoreOp::DISCARD);
  EXPECT_EQ(rp.colorAttachments[1].loadOp, gfx::LoadOp::LOAD);
  EXPECT_EQ(rp.depthStencilAttachment.format, gfx::Format::DEPTH_STENCIL);
  EXPECT_EQ(rp.depthStencilResolveAttachment.format, gfx::Format::UNKNOWN);
  EXPECT_EQ(info.depthStencilAccess.nextAccess, kDepthWrite);
  EXPECT_EQ(info.depthStencilResolveAccess.nextAccess, 0U);
  EXPECT_EQ(info.viewIndex.at(PmrString("ds")).attachmentIndex, kNoId);
  EXPECT_EQ(info.viewIndex.at(PmrString("a")).attachmentIndex, 1U);
  EXPECT_EQ(info.viewIndex.count(PmrString("c")), 0U);
  // Both planes of the depth-stencil are known by name; "c" made the pass depend on the compute pass.
  EXPECT_EQ(rig.ag().resourceIDs.count(PmrString("ds/depth")), 1U);
  EXPECT_EQ(rig.ag().resourceIDs.count(PmrString("ds/stencil")), 1U);
  EXPECT_EQ(rig.inEdges(rig.av(pass)), (IdList{0, rig.av(pre)}));
}

// ---- raster subpasses ----

// One subpass writing a colour target and a single-sampled depth-stencil: colours {0}, depth-stencil 1, no
// dependencies when both are first used in the frame.
TEST(SubpassAccessTest, SingleSubpassColourAndDepthStencil) {
  AccessAnalysisRig rig;
  rig.texture("color");
  rig.texture("ds", gfx::Format::DEPTH_STENCIL);
  const uint32_t pass = rig.subpassedPass("forward");
  rig.subpass(pass, {{"color", kWrite, 0, 0}, {"ds", kWrite, 1, 1, "depth", "stencil"}});
  rig.analyze();
  const auto& info = rig.info(pass);
  EXPECT_EQ(info.uniqueRasterViewCount, 2U);
  EXPECT_EQ(info.resolveCount, 0U);
  const auto& rp = info.renderPassInfo;
  ASSERT_EQ(rp.subpasses.size(), 1U);
  EXPECT_EQ(rp.subpasses[0].colors, std::vector<uint32_t>{0});
  EXPECT_EQ(rp.subpasses[0].depthStencil, 1U);
  EXPECT_TRUE(rp.subpasses[0].inputs.empty());
  EXPECT_TRUE(rp.dependencies.empty());
  // The single-sampled depth-stencil ends as the pass's depth-stencil attachment.
  EXPECT_EQ(rp.depthStencilAttachment.format, gfx::Format::DEPTH_STENCIL);
  EXPECT_EQ(rp.depthStencilResolveAttachment.format, gfx::Format::UNKNOWN);
  ASSERT_EQ(info.orderedViews.size(), 2U);
  EXPECT_EQ(info.orderedViews[1], "ds");
}

// Two subpasses, the second reading the first's target as an input; a third reading another target that
// the first wrote. Inputs, the dependency between subpasses, a read-write self-dependency and preserves.
TEST(SubpassAccessTest, InputsDependenciesAndPreserves) {
  AccessAnalysisRig rig;
  rig.texture("gbuf");
  rig.texture("light");
  rig.texture("extra");
  const uint32_t pass = rig.subpassedPass("deferred");
  rig.subpass(pass, {{"gbuf", kWrite, 0, 0}, {"extra", kWrite, 0, 1}});
  rig.subpass(pass, {{"gbuf", kRead, 0, 0}, {"light", kReadWrite, 0, 1}});
  rig.subpass(pass, {{"extra", kRead, 0, 0}});
  rig.analyze();
  const auto& info = rig.info(pass);
  const auto& rp = info.renderPassInfo;
  // Several subpasses order their slots reads, read-writes, writes, then by name.
  ASSERT_EQ(info.orderedViews.size(), 3U);
  EXPECT_EQ(info.orderedViews[0], "extra");
  EXPECT_EQ(info.orderedViews[1], "gbuf");
  EXPECT_EQ(info.orderedViews[2], "light");
  ASSERT_EQ(rp.subpasses.size(), 3U);
  EXPECT_EQ(rp.subpasses[0].colors, (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(rp.subpasses[1].inputs, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(rp.subpasses[1].colors, std::vector<uint32_t>{2});
  EXPECT_EQ(rp.subpasses[2].inputs, std::vector<uint32_t>{0});
  // Subpass 0 keeps "light" (read by subpass 1), subpass 1 keeps "extra" (read by subpass 2).
  EXPECT_EQ(rp.subpasses[0].preserves, std::vector<uint32_t>{2});
  EXPECT_EQ(rp.subpasses[1].preserves, std::vector<uint32_t>{0});
  EXPECT_TRUE(rp.subpasses[2].preserves.empty());

  const uint32_t inputRead = static_cast<uint32_t>(rig.info(pass).colorAccesses[1].nextAccess);
  struct Dep {
    uint32_t src, dst, prev, next;
  };
  std::vector<Dep> deps;
  for (const auto& d : rp.dependencies) {
    deps.push_back({d.srcSubpass, d.dstSubpass, static_cast<uint32_t>(d.prevAccesses),
                    static_cast<uint32_t>(d.nextAccesses)});
  }
  // Collected: subpass 1's input read of "gbuf" after subpass 0's write, and the self-dependency of "light"
  // (appended while the slots are walked: gbuf first, light second); subpass 2's "extra" after subpass 0.
  // Then the barrier step's hand-overs out of subpass 0, by resource name: "extra", then "gbuf".
  ASSERT_EQ(deps.size(), 5U);
  EXPECT_EQ(deps[0].src, 0U);
  EXPECT_EQ(deps[0].dst, 1U);
  EXPECT_EQ(deps[0].prev, kColorWrite);
  EXPECT_EQ(deps[0].next, inputRead);
  EXPECT_EQ(deps[1].src, 1U);
  EXPECT_EQ(deps[1].dst, 1U);
  EXPECT_EQ(deps[1].prev, deps[1].next);
  EXPECT_EQ(deps[2].src, 0U);
  EXPECT_EQ(deps[2].dst, 2U);
  EXPECT_EQ(deps[2].prev, kColorWrite);
  const uint32_t extraRead = rig.ag().resourceTimelines.at(PmrString("extra")).rbegin()->second.accessFlags;
  EXPECT_EQ(deps[2].next, extraRead);
  EXPECT_TRUE((deps[3].src == 0 && deps[3].dst == kNoId && deps[3].prev == kColorWrite && deps[3].next == extraRead));
  EXPECT_TRUE((deps[4].src == 0 && deps[4].dst == kNoId && deps[4].prev == kColorWrite && deps[4].next == inputRead));
  EXPECT_TRUE(isReadOnlyAccess(inputRead));
  EXPECT_NE(inputRead, 0U);
}

// A pass with more attachment indices than a 32-bit mask holds: the preserve of index 33 is kept.
TEST(SubpassAccessTest, PreservesBeyondThirtyTwoAttachments) {
  AccessAnalysisRig rig;
  const uint32_t pass = rig.subpassedPass("wide");
  AttachmentViewMap first(rig.alloc);
  for (uint32_t i = 0; i < 34; ++i) {
    char name[8];
    std::snprintf(name, sizeof(name), "t%02u", i);
    rig.texture(name);
    AttachmentView v(rig.alloc);
    v.slotName = PmrString("_", rig.alloc);
    v.accessType = kWrite;
    v.slotID = i;
    first.emplace(PmrString(name, rig.alloc), std::move(v));
  }
  const uint32_t sub0 = rig.subpass(pass, {});
  get<GraphicsSubpass>(sub0, rig.graph).attachmentViews = first;
  get<GraphicsPass>(pass, rig.graph).subpassGraph.subpasses[0].attachmentViews = first;
  rig.texture("other");
  rig.subpass(pass, {{"other", kWrite}});
  rig.subpass(pass, {{"t33", kRead}});
  rig.analyze();
  const auto& rp = rig.info(pass).renderPassInfo;
  ASSERT_EQ(rp.colorAttachments.size(), 35U);
  ASSERT_EQ(rp.subpasses.size(), 3U);
  EXPECT_EQ(rig.info(pass).viewIndex.at(PmrString("t33")).attachmentIndex, 33U);
  EXPECT_EQ(rp.subpasses[1].preserves, std::vector<uint32_t>{33});
  EXPECT_TRUE(rp.subpasses[0].preserves.empty());
}

// Multisampled subpasses resolving colour and depth-stencil into single-sampled targets.
TEST(SubpassAccessTest, ResolvesWithTheirModes) {
  AccessAnalysisRig rig;
  rig.texture("ms", gfx::Format::RGBA8, ResourceResidency::OWNED, 0, 4);
  rig.texture("ms2", gfx::Format::RGBA8, ResourceResidency::OWNED, 0, 4);
  rig.texture("msds", gfx::Format::DEPTH_STENCIL, ResourceResidency::OWNED, 0, 4);
  rig.texture("resolved");
  rig.texture("dsresolved", gfx::Format::DEPTH_STENCIL);
  const uint32_t pass = rig.subpassedPass("msaa");
  rig.subpass(pass, {{"ms", kWrite, 0, 0}, {"ms2", kWrite, 0, 1}, {"msds", kWrite, 1, 2, "depth", "stencil"}},
              {rig.resolvePair("ms2", "resolved"), rig.resolvePair("msds", "dsresolved", 0, 2)});
  rig.subpass(pass, {{"ms", kRead, 0, 0}});
  rig.analyze();
  const auto& info = rig.info(pass);
  const auto& rp = info.renderPassInfo;
  EXPECT_EQ(info.resolveCount, 2U);
  EXPECT_EQ(info.uniqueRasterViewCount, 3U);
  // Colour attachments: ms, ms2 (4 samples, by name), then the resolve target (1 sample).
  // Then the depth-stencil before its resolve target, whatever their names.
  ASSERT_EQ(info.orderedViews.size(), 5U);
  EXPECT_EQ(info.orderedViews[2], "resolved");
  EXPECT_EQ(info.orderedViews[3], "msds");
  EXPECT_EQ(info.orderedViews[4], "dsresolved");
  ASSERT_EQ(rp.colorAttachments.size(), 3U);
  EXPECT_EQ(rp.colorAttachments[2].loadOp, gfx::LoadOp::DISCARD);
  EXPECT_EQ(rp.colorAttachments[2].storeOp, gfx::StoreOp::STORE);
  const auto& sub = rp.subpasses[0];
  // The list spans the pass's colour attachments; the source "ms2" (index 1) resolves into index 2.
  EXPECT_EQ(sub.resolves, (std::vector<uint32_t>{kNoId, 2, kNoId}));
  // D = U + R - 1 = 3 + 2 - 1 with a depth-stencil view.
  EXPECT_EQ(sub.depthStencil, 4U);
  EXPECT_EQ(sub.depthStencilResolve, 5U);
  EXPECT_EQ(sub.depthResolveMode, gfx::ResolveMode::NONE);
  EXPECT_EQ(sub.stencilResolveMode, gfx::ResolveMode::AVERAGE);
  // Both depth-stencils stay: the multisampled one and its resolve target.
  EXPECT_EQ(rp.depthStencilAttachment.sampleCount, gfx::SampleCount::X4);
  EXPECT_EQ(rp.depthStencilResolveAttachment.format, gfx::Format::DEPTH_STENCIL);
  EXPECT_EQ(rp.depthStencilResolveAttachment.depthLoadOp, gfx::LoadOp::DISCARD);
}

// A compute subpass changes its raster pass's attachments but adds no subpass entry.
TEST(SubpassAccessTest, ComputeSubpassJoinsTheRenderPass) {
  AccessAnalysisRig rig;
  rig.texture("color");
  const uint32_t pass = rig.subpassedPass("tiled");
  rig.subpass(pass, {{"color", kWrite}});
  addSubpassVertex("cs", get<GraphicsPass>(pass, rig.graph).subpassGraph);
  ComputeSubpass cs(1, rig.alloc);
  cs.attachmentViews = rig.rasterViews({{"color", kRead}});
  const uint32_t csVertex = addVertex(std::move(cs), "cs", "", rig.graph, pass);
  rig.analyze();
  const auto& info = rig.info(pass);
  EXPECT_EQ(info.renderPassInfo.subpasses.size(), 1U);
  ASSERT_EQ(info.colorAccesses.size(), 1U);
  EXPECT_EQ(info.colorAccesses[0].prevAccess, 0U);
  EXPECT_EQ(info.colorAccesses[0].nextAccess,
            rig.ag().accessedResources[rig.av(csVertex)].at(PmrString("color")).accessFlags);
}

// ---- compute views ----

// Stages come from the layout's descriptor blocks and the views' own flags, united over a resource's views.
TEST(ComputeViewAccessTest, StagesFromTheLayoutAndAccessFlags) {
  AccessAnalysisRig rig;
  const uint32_t id = getOrCreateDescriptorId(rig.layout, "cs_image");
  DescriptorSetMap sets(rig.alloc);
  DescriptorSetRecord set(rig.alloc);
  DescriptorBlock block(static_cast<int32_t>(DescriptorTypeOrder::STORAGE_IMAGE), kCompute, 1, rig.alloc);
  block.entries.push_back({id, gfx::Type::UNKNOWN, 1});
  set.layout.blocks.push_back(std::move(block));
  sets.emplace(3, std::move(set));
  addLayoutVertex(LayoutStageRecord(rig.alloc), "cs", 0, std::move(sets), rig.layout);
  rig.storageTexture("img");
  rig.buffer("ubo", 64, ResourceFlags::UNIFORM);
  rig.buffer("ssbo", 128);
  const uint32_t pass = rig.computePass(
      "cs", {{"img", kWrite, 0, 0, "cs_image"}, {"img", kRead, kVertex, 0, "other"}, {"ubo", kRead, kFragment},
             {"ssbo", kWrite, kCompute}});
  rig.analyze();
  const auto& accesses = rig.ag().accessedResources[rig.av(pass)];
  // Both views of the image carry both stages (the layout's compute, the second view's vertex); the pass's
  // entry keeps the first access, the write.
  EXPECT_EQ(accesses.at(PmrString("img")).accessFlags,
            static_cast<uint32_t>(gfx::AccessFlagBit::VERTEX_SHADER_WRITE | gfx::AccessFlagBit::COMPUTE_SHADER_WRITE));
  EXPECT_EQ(accesses.at(PmrString("img")).range.firstSlice, 0U);
  EXPECT_EQ(accesses.at(PmrString("img")).range.numSlices, 1U);
  // Buffers take the graphics layer's buffer mapping: uniform usage for a uniform buffer's read, storage usage
  // for a write.
  EXPECT_EQ(accesses.at(PmrString("ubo")).accessFlags,
            bufferAccessFlags(gfx::BufferUsageBit::UNIFORM, gfx::MemoryAccessBit::READ_ONLY, kFragment));
  EXPECT_EQ(accesses.at(PmrString("ssbo")).accessFlags,
            bufferAccessFlags(gfx::BufferUsageBit::STORAGE, gfx::MemoryAccessBit::WRITE_ONLY, kCompute));
  EXPECT_EQ(accesses.at(PmrString("ssbo")).accessFlags, kComputeWrite);
  // The second view of "img" reads in both stages: vertex and compute.
  const auto& timeline = rig.ag().resourceTimelines.at(PmrString("img"));
  const uint32_t both = timeline.at(rig.av(pass)).accessFlags;
  EXPECT_EQ(both, static_cast<uint32_t>(gfx::AccessFlagBit::VERTEX_SHADER_READ_TEXTURE |
                                        gfx::AccessFlagBit::COMPUTE_SHADER_READ_TEXTURE));
}

// A depth-stencil texture bound with plane 1 names its stencil plane.
TEST(ComputeViewAccessTest, PlaneViewsEnterTheirSubresource) {
  AccessAnalysisRig rig;
  rig.texture("ds", gfx::Format::DEPTH_STENCIL);
  const uint32_t pass = rig.computePass("cs", {{"ds", kRead, kCompute, 1}});
  rig.analyze();
  EXPECT_EQ(rig.ag().accessedResources[rig.av(pass)].at(PmrString("ds")).range.firstSlice, 1U);
  EXPECT_EQ(rig.ag().resourceIDs.at(PmrString("ds/stencil")), rig.resources.find("ds/stencil"));
  EXPECT_EQ(rig.ag().resourceIDs.count(PmrString("ds/depth")), 0U);
}

// ---- copies and uploads ----

TEST(CopyAccessTest, RangesOrderAndEdges) {
  AccessAnalysisRig rig;
  rig.texture("src");
  rig.storageTexture("dst");
  rig.texture("array", gfx::Format::RGBA8, ResourceResidency::OWNED, 0, 1, 8, 5);
  rig.texture("up");
  const uint32_t writer = rig.rasterPass("draw", {{"src", kWrite}});
  const uint32_t reader = rig.computePass("read", {{"dst", kRead}});
  CopyPair toArray = rig.copyPair("src", "array");
  toArray.targetMostDetailedMip = 3;
  toArray.targetFirstSlice = 2;
  toArray.numSlices = 4;
  toArray.mipLevels = 2;
  const uint32_t copy = rig.copyPass({rig.copyPair("src", "dst"), std::move(toArray)}, {"up"});
  const uint32_t empty = rig.copyPass({});
  rig.analyze();
  const uint32_t v = rig.av(copy);
  // Each earlier pass once per graph, however many pairs touch its resources.
  EXPECT_EQ(rig.inEdges(v), (IdList{rig.av(writer), rig.av(reader), 0}));
  EXPECT_EQ(rig.relationInEdges(v), (IdList{rig.av(writer), rig.av(reader), 0}));
  const auto& accesses = rig.ag().accessedResources[v];
  EXPECT_EQ(accesses.at(PmrString("src")).accessFlags, kTransferRead);
  EXPECT_EQ(accesses.at(PmrString("dst")).accessFlags, kTransferWrite);
  EXPECT_EQ(accesses.at(PmrString("up")).accessFlags, kTransferWrite);
  const auto& range = accesses.at(PmrString("array")).range;
  EXPECT_EQ(range.mipLevel, 3U);
  EXPECT_EQ(range.levelCount, 2U);
  EXPECT_EQ(range.firstSlice, 2U);
  EXPECT_EQ(range.numSlices, 4U);
  EXPECT_EQ(range.planeCount, 0U);
  EXPECT_EQ(range.depthOrArraySize, 8U);
  // Resource names in first-access order across the frame.
  const auto& names = rig.ag().resourceNames;
  ASSERT_EQ(names.size(), 4U);
  EXPECT_EQ(names[0], "src");
  EXPECT_EQ(names[1], "dst");
  EXPECT_EQ(names[2], "array");
  EXPECT_EQ(names[3], "up");
  // A pass without pairs still has its vertex, and nothing else.
  EXPECT_EQ(rig.inEdges(rig.av(empty)), IdList{});
  EXPECT_TRUE(rig.ag().accessedResources[rig.av(empty)].empty());
}

}  // namespace
}  // namespace render
}  // namespace qn
