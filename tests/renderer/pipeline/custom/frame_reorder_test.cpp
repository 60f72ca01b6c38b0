// Pass reordering on small relation graphs worked out by hand: reachability, branch candidates, merges of
// two branches, the merge loop's share and list scheduling by the passes' use of memoryless resources.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AccessAnalysisRig.h"

namespace qn {
namespace render {
namespace {

using test::AccessAnalysisRig;
using Edges = std::vector<std::pair<uint32_t, uint32_t>>;
using List = std::vector<uint32_t>;

// An analyzer whose graphs are given by hand: vertex i of the relation graph stands for access vertex i.
class RelationRig {
 public:
  explicit RelationRig(uint32_t n, const Edges& edges = {}) {
    analyzer = std::make_unique<PassAccessAnalyzer>(rig.resources, rig.graph, rig.layout, rig.alloc.resource(),
                                                    rig.alloc);
    for (uint32_t i = 0; i < n; ++i) analyzer->relationGraph.addVertex(analyzer->accessGraph.addVertex(i));
    for (const auto& [u, v] : edges) analyzer->relationGraph.addEdge(u, v);
    analyzer->accessGraphBuilt = true;
    ResourceDesc d = AccessAnalysisRig::textureDesc(8, 8);
    readTarget = rig.resource("memoryless read", d, ResourceResidency::MEMORYLESS);
    writeTarget = rig.resource("memoryless write", d, ResourceResidency::MEMORYLESS);
    rig.resource("owned", d);
  }

  // The pass at v reads and/or writes a memoryless resource (or touches an owned one).
  void touches(uint32_t v, bool reads, bool writes) {
    auto& ag = analyzer->accessGraph;
    auto add = [&](const char* name, uint32_t flags) {
      ag.resourceIDs[PmrString(name, rig.alloc)] = rig.resources.find(name);
      ag.accessedResources[v].emplace(PmrString(name, rig.alloc), AccessStatus{flags, {}});
    };
    if (reads) add("memoryless read", test::kFragmentTexture);
    if (writes) add("memoryless write", test::kColorWrite);
    add("owned", test::kColorWrite);
  }

  RelationGraph& g() { return analyzer->relationGraph; }
  List out(uint32_t v) { return {g().vertices[v].outEdges.begin(), g().vertices[v].outEdges.end()}; }
  List handedOver(uint32_t v) {
    const auto& e = analyzer->accessGraph.vertices[v].outEdges;
    return {e.begin(), e.end()};
  }
  List order() { return {analyzer->accessGraph.passOrder.begin(), analyzer->accessGraph.passOrder.end()}; }
  bool evaluate(const BranchCandidate& k) {
    RelationGraph reachability(rig.alloc);
    buildReachability(g(), reachability);
    return evaluateBranchCandidate(*analyzer, rig.resources, g(), reachability, k);
  }

  AccessAnalysisRig rig;
  std::unique_ptr<PassAccessAnalyzer> analyzer;
  uint32_t readTarget{0};
  uint32_t writeTarget{0};
};

constexpr RelationEdge kNone{};

TEST(ReorderTest, ReachabilityIsTheTransitiveClosure) {
  RelationRig r(5, {{0, 1}, {1, 2}, {0, 3}, {3, 2}});
  RelationGraph closure(r.rig.alloc);
  buildReachability(r.g(), closure);
  ASSERT_EQ(closure.numVertices(), 5U);
  const List expected[] = {{1, 2, 3}, {2}, {}, {2}, {}};
  for (uint32_t v = 0; v < 5; ++v) {
    List got(closure.vertices[v].outEdges.begin(), closure.vertices[v].outEdges.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected[v]) << v;
  }
  RelationGraph empty(r.rig.alloc);
  RelationGraph none(r.rig.alloc);
  buildReachability(empty, none);
  EXPECT_EQ(none.numVertices(), 0U);
}

TEST(ReorderTest, BranchCandidates) {
  struct Case {
    const char* what;
    uint32_t n;
    Edges edges;
    std::vector<BranchCandidate> expected;
  };
  const Case cases[] = {
      {"a chain", 3, {{0, 1}, {1, 2}}, {}},
      // start, a, b, c: the cross edge b->c; a does not reach b, start does.
      {"a diamond", 4, {{0, 1}, {0, 2}, {1, 3}, {2, 3}}, {{kNone, {2, 3}, {0, 1}, {1, 3}}}},
      // Nothing reaches the start vertex: no common ancestor, no candidate.
      {"a forward edge from the start", 3, {{0, 1}, {1, 2}, {0, 2}}, {}},
      // y=0 -> a -> b -> t and y -> c0 -> c -> t: c0 reaches the cross edge's source c.
      {"two branches of two passes",
       6,
       {{0, 1}, {1, 2}, {2, 3}, {0, 4}, {4, 5}, {5, 3}},
       {{{0, 4}, {5, 3}, {0, 1}, {2, 3}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RelationRig r(c.n, c.edges);
    RelationGraph closure(r.rig.alloc);
    buildReachability(r.g(), closure);
    const auto got = collectBranchCandidates(r.g(), closure, r.rig.alloc.resource());
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].sourceBranchEdge, c.expected[i].sourceBranchEdge);
      EXPECT_EQ(got[i].crossEdge, c.expected[i].crossEdge);
      EXPECT_EQ(got[i].forkEdge, c.expected[i].forkEdge);
      EXPECT_EQ(got[i].joinEdge, c.expected[i].joinEdge);
    }
  }
}

// s=0, a1=1, a2=2, t=3, b1=4, b2=5.
const Edges kTwoChains{{0, 1}, {1, 2}, {2, 3}, {0, 4}, {4, 5}, {5, 3}};
const BranchCandidate kTwoChainsCandidate{{0, 1}, {2, 3}, {0, 4}, {5, 3}};

TEST(ReorderTest, TwoChainsAreInterleavedIntoOne) {
  RelationRig r(6, kTwoChains);
  ASSERT_TRUE(r.evaluate(kTwoChainsCandidate));
  // Added in order: s->a1, s->a2, a1->t, a2->b1, s->b2, b1->t, b2->t; a1->a2 and b1->b2 kept.
  EXPECT_EQ(r.out(0), (List{1, 2, 5}));
  EXPECT_EQ(r.out(1), (List{2, 3}));
  EXPECT_EQ(r.out(2), (List{4}));
  EXPECT_EQ(r.out(4), (List{5, 3}));
  EXPECT_EQ(r.out(5), (List{3}));
  EXPECT_EQ(r.out(3), List{});
}

TEST(ReorderTest, ASingleEdgeBesideABranchIsDropped) {
  // [s, a, t] beside [s, t].
  RelationRig r(3, {{0, 1}, {1, 2}, {0, 2}, {0, 2}});
  ASSERT_TRUE(r.evaluate({{0, 1}, {1, 2}, {0, 2}, {0, 2}}));
  EXPECT_EQ(r.out(0), List{1});
  EXPECT_EQ(r.out(1), List{2});
  EXPECT_EQ(r.g().vertices[2].inEdges, PmrVector<uint32_t>(1, 1U, r.rig.alloc));
}

TEST(ReorderTest, CandidatesThatCannotBeFollowedChangeNothing) {
  struct Case {
    const char* what;
    Edges edges;
    BranchCandidate candidate;
  };
  const Case cases[] = {
      // a1 forks to a2 and to an extra vertex 6.
      {"a branch that forks", {{0, 1}, {1, 2}, {2, 3}, {0, 4}, {4, 5}, {5, 3}, {1, 6}}, kTwoChainsCandidate},
      {"no branch on the source's side", kTwoChains, {kNone, {2, 3}, {0, 4}, {5, 3}}},
      {"no fork", kTwoChains, {{0, 1}, {2, 3}, kNone, {5, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RelationRig r(7, c.edges);
    std::vector<List> before;
    for (uint32_t v = 0; v < 7; ++v) before.push_back(r.out(v));
    EXPECT_FALSE(r.evaluate(c.candidate));
    for (uint32_t v = 0; v < 7; ++v) EXPECT_EQ(r.out(v), before[v]) << v;
  }
}

TEST(ReorderTest, ABranchWritingAMemorylessResourceLast) {
  // With the first branch's last pass (a2) writing a memoryless resource the second branch goes first: its
  // last inner pass (b2) leads into the first branch's first inner pass (a1).
  RelationRig r(6, kTwoChains);
  r.touches(2, false, true);
  ASSERT_TRUE(r.evaluate(kTwoChainsCandidate));
  const List b2 = r.out(5);
  EXPECT_NE(std::find(b2.begin(), b2.end(), 1U), b2.end());
}

TEST(ReorderTest, ASerialisedMergeStillSchedulesEveryPass) {
  // The depth-first visit finds the candidate {(s->b1), (b2->t), (s->a1), (a2->t)} of the two chains; with b2
  // writing a memoryless resource the a-branch is put first (a2 -> b1), and the interleaving adds b2 -> a1:
  // the four inner passes wait on each other and never become ready. They still follow, in vertex order.
  RelationRig r(6, kTwoChains);
  r.touches(5, false, true);
  r.analyzer->reorderPasses();
  const List handed2 = r.handedOver(2);
  EXPECT_NE(std::find(handed2.begin(), handed2.end(), 4U), handed2.end());
  EXPECT_EQ(r.order(), (List{0, 1, 2, 3, 4, 5}));
}

TEST(ReorderTest, ListSchedulingByMemorylessUse) {
  struct Case {
    const char* what;
    uint32_t n;
    Edges edges;
    // Per vertex: reads, writes a memoryless resource.
    std::vector<std::pair<bool, bool>> use;
    List order;
  };
  const Case cases[] = {
      {"a chain", 3, {{0, 1}, {1, 2}}, {}, {0, 1, 2}},
      // Writers only, then readers and writers, then neither, then readers only.
      {"keys among ready passes",
       5,
       {{0, 1}, {0, 2}, {0, 3}, {0, 4}},
       {{false, false}, {true, false}, {false, false}, {true, true}, {false, true}},
       {0, 4, 3, 2, 1}},
      // a (key 0) and b (reads) are ready together; c (writes) becomes ready with a but waits a turn.
      {"deferral", 4, {{0, 1}, {0, 2}, {1, 3}}, {{false, false}, {false, false}, {true, false}, {false, true}},
       {0, 1, 2, 3}},
      // The end vertex (3) has no edges and never becomes ready: it follows in vertex order.
      {"a vertex never ready", 4, {{0, 1}, {1, 2}}, {}, {0, 1, 2, 3}},
      // Two edges from one pass: the second pass never has a single predecessor.
      {"parallel edges", 4, {{0, 1}, {0, 1}, {0, 2}}, {}, {0, 2, 1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RelationRig r(c.n, c.edges);
    for (uint32_t v = 0; v < c.use.size(); ++v) r.touches(v, c.use[v].first, c.use[v].second);
    r.analyzer->reorderPasses();
    EXPECT_EQ(r.order(), c.order);
    for (uint32_t v = 0; v < c.n; ++v) EXPECT_TRUE(r.g().vertices[v].outEdges.empty()) << v;
  }
  RelationRig empty(0);
  empty.analyzer->reorderPasses();
  EXPECT_TRUE(empty.order().empty());
}

TEST(ReorderTest, TheMergeLoopLeavesTheParallelShareAlone) {
  // Four copies of "start -> a -> b -> t, start -> c0 -> c -> t", each a candidate that applies; a merged
  // copy has its c before its a (the edge c -> a is handed over to the access graph).
  Edges edges;
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t base = 1 + 5 * i;
    const uint32_t a = base, b = base + 1, t = base + 2, c0 = base + 3, c = base + 4;
    edges.insert(edges.end(), {{0, a}, {a, b}, {b, t}, {0, c0}, {c0, c}, {c, t}});
  }
  struct Case {
    float weight;
    std::vector<bool> merged;
  };
  const Case cases[] = {{0.F, {true, true, true, true}}, {0.5F, {true, true, false, false}},
                        {1.F, {false, false, false, false}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.weight);
    RelationRig r(21, edges);
    r.analyzer->setParallelWeight(c.weight);
    r.analyzer->reorderPasses();
    for (uint32_t i = 0; i < 4; ++i) {
      const uint32_t base = 1 + 5 * i;
      const List out = r.handedOver(base + 4);
      EXPECT_EQ(std::find(out.begin(), out.end(), base) != out.end(), c.merged[i]) << i;
    }
    List order = r.order();
    std::sort(order.begin(), order.end());
    List all(21);
    for (uint32_t v = 0; v < 21; ++v) all[v] = v;
    EXPECT_EQ(order, all);
  }
}

TEST(ReorderTest, AnAnalyzedFrameKeepsEveryPassAndEndsWithTheEndVertex) {
  AccessAnalysisRig rig;
  const auto tex = AccessAnalysisRig::textureDesc(16, 16);
  for (const char* name : {"x", "y", "z"}) rig.resource(name, tex);
  rig.resource("scratch", tex, ResourceResidency::MEMORYLESS);
  rig.resource("kept", tex, ResourceResidency::PERSISTENT);
  using test::ComputeSpec;
  using test::kRead;
  using test::kWrite;
  rig.computePass("p1", {ComputeSpec("x", kWrite)});
  rig.computePass("p2", {ComputeSpec("y", kWrite), ComputeSpec("scratch", kWrite)});
  rig.computePass("p3", {ComputeSpec("x", kRead), ComputeSpec("z", kWrite)});
  rig.computePass("p4", {ComputeSpec("y", kRead), ComputeSpec("z", kRead), ComputeSpec("scratch", kRead),
                         ComputeSpec("kept", kWrite)});
  auto& analyzer = rig.analyze(true);
  const auto& order = analyzer.accessGraph.passOrder;
  ASSERT_EQ(order.size(), 6U);
  EXPECT_EQ(order.front(), 0U);
  EXPECT_EQ(order.back(), analyzer.accessGraph.endVertex);
  List sorted(order.begin(), order.end());
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (List{0, 1, 2, 3, 4, 5}));
  // The writer of the memoryless resource is taken before the other pass ready with it.
  EXPECT_LT(std::find(order.begin(), order.end(), 2U), std::find(order.begin(), order.end(), 1U));
  // Barriers still come from the timelines: p4's read of x's writer's output is there as before.
  EXPECT_FALSE(rig.barriers(rig.graph.vertexOrder[0]).rearBarriers.empty());
}

}  // namespace
}  // namespace render
}  // namespace qn
