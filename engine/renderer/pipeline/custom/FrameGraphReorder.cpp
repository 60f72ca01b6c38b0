// Optional pass reordering: parallel branches of the relation graph are serialised (a share set by the
// parallel weight is left alone), then the passes are laid out again by list scheduling, passes that write
// memoryless resources first and passes that only read them last. The Boost Graph Library runs directly on
// the relation graph: the traits below model its graph concepts over the graph's own edge lists.
#include <algorithm>
#include <boost/graph/depth_first_search.hpp>
#include <boost/graph/graph_traits.hpp>
#include <boost/graph/properties.hpp>
#include <boost/graph/transitive_closure.hpp>
#include <boost/iterator/counting_iterator.hpp>
#include <boost/iterator/transform_iterator.hpp>
#include <deque>
#include <limits>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include "renderer/pipeline/custom/FrameGraphDetail.h"
#include "renderer/pipeline/custom/FrameGraphDispatcher.h"

namespace qn {
namespace render {

// ---- the relation graph as a Boost graph ----

struct RelationOutEdge {
  uint32_t source{0};
  RelationEdge operator()(uint32_t target) const noexcept { return {source, target}; }
};

using RelationVertexIterator = boost::counting_iterator<uint32_t>;
using RelationAdjacencyIterator = PmrVector<uint32_t>::const_iterator;
using RelationOutEdgeIterator = boost::transform_iterator<RelationOutEdge, RelationAdjacencyIterator, RelationEdge, RelationEdge>;

inline std::pair<RelationVertexIterator, RelationVertexIterator> vertices(const RelationGraph& g) {
  return {RelationVertexIterator(0U), RelationVertexIterator(g.numVertices())};
}
inline uint32_t num_vertices(const RelationGraph& g) { return g.numVertices(); }
inline std::pair<RelationAdjacencyIterator, RelationAdjacencyIterator> adjacent_vertices(uint32_t u,
                                                                                          const RelationGraph& g) {
  const auto& out = g.vertices[u].outEdges;
  return {out.begin(), out.end()};
}
inline std::pair<RelationOutEdgeIterator, RelationOutEdgeIterator> out_edges(uint32_t u, const RelationGraph& g) {
  const auto& out = g.vertices[u].outEdges;
  return {RelationOutEdgeIterator(out.begin(), RelationOutEdge{u}), RelationOutEdgeIterator(out.end(), RelationOutEdge{u})};
}
inline uint32_t out_degree(uint32_t u, const RelationGraph& g) {
  return static_cast<uint32_t>(g.vertices[u].outEdges.size());
}
inline uint32_t source(const RelationEdge& e, const RelationGraph& /*g*/) { return e.source; }
inline uint32_t target(const RelationEdge& e, const RelationGraph& /*g*/) { return e.target; }

uint32_t add_vertex(RelationGraph& g) {
  thread_local uint32_t count = 0;
  return g.addVertex(count++);
}
inline std::pair<RelationEdge, bool> add_edge(uint32_t u, uint32_t v, RelationGraph& g) {
  g.addEdge(u, v);
  return {{u, v}, true};
}

namespace {

void eraseValue(PmrVector<uint32_t>& list, uint32_t value) {
  list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

// Every edge u->v, duplicates included.
void removeEdges(RelationGraph& g, uint32_t u, uint32_t v) {
  eraseValue(g.vertices[u].outEdges, v);
  eraseValue(g.vertices[v].inEdges, u);
}

void clearVertex(RelationGraph& g, uint32_t v) {
  for (const uint32_t w : g.vertices[v].outEdges) eraseValue(g.vertices[w].inEdges, v);
  for (const uint32_t w : g.vertices[v].inEdges) eraseValue(g.vertices[w].outEdges, v);
  g.vertices[v].outEdges.clear();
  g.vertices[v].inEdges.clear();
}

}  // namespace

// Only named by the library's concept checks; the reorder step never removes vertices this way.
inline void remove_edge(uint32_t u, uint32_t v, RelationGraph& g) { removeEdges(g, u, v); }
inline void remove_edge(const RelationEdge& e, RelationGraph& g) { removeEdges(g, e.source, e.target); }
inline void clear_vertex(uint32_t v, RelationGraph& g) { clearVertex(g, v); }
inline void remove_vertex(uint32_t v, RelationGraph& g) { clearVertex(g, v); }

// Where the closure is collected before it becomes the reachability graph: its edges in the order the
// library adds them, so that the graph's lists are then made once, at their final sizes.
struct ClosureLists {
  uint32_t vertexCount{0};
  std::vector<RelationEdge> edges;
};
inline uint32_t add_vertex(ClosureLists& g) { return g.vertexCount++; }
inline std::pair<RelationEdge, bool> add_edge(uint32_t u, uint32_t v, ClosureLists& g) {
  g.edges.push_back({u, v});
  return {{u, v}, true};
}
// Only named by the library's concept checks of the closure's target.
inline void remove_edge(uint32_t u, uint32_t v, ClosureLists& g) {
  g.edges.erase(std::remove(g.edges.begin(), g.edges.end(), RelationEdge{u, v}), g.edges.end());
}
inline void remove_edge(const RelationEdge& e, ClosureLists& g) { remove_edge(e.source, e.target, g); }
inline void clear_vertex(uint32_t v, ClosureLists& g) {
  g.edges.erase(std::remove_if(g.edges.begin(), g.edges.end(),
                               [v](const RelationEdge& e) { return e.source == v || e.target == v; }),
                g.edges.end());
}
inline void remove_vertex(uint32_t v, ClosureLists& g) { clear_vertex(v, g); }

}  // namespace render
}  // namespace qn

namespace boost {

template <>
struct graph_traits<qn::render::RelationGraph> {
  struct traversal_category : incidence_graph_tag, adjacency_graph_tag, vertex_list_graph_tag {};
  using vertex_descriptor = uint32_t;
  using edge_descriptor = qn::render::RelationEdge;
  using directed_category = directed_tag;
  using edge_parallel_category = allow_parallel_edge_tag;
  using vertex_iterator = qn::render::RelationVertexIterator;
  using adjacency_iterator = qn::render::RelationAdjacencyIterator;
  using out_edge_iterator = qn::render::RelationOutEdgeIterator;
  using in_edge_iterator = void;
  using edge_iterator = void;
  using vertices_size_type = uint32_t;
  using edges_size_type = uint32_t;
  using degree_size_type = uint32_t;
  static vertex_descriptor null_vertex() { return 0xFFFFFFFFU; }
};

template <>
struct graph_traits<qn::render::ClosureLists> {
  using vertex_descriptor = uint32_t;
  using edge_descriptor = qn::render::RelationEdge;
  using directed_category = directed_tag;
  using edge_parallel_category = allow_parallel_edge_tag;
  using traversal_category = incidence_graph_tag;
  static vertex_descriptor null_vertex() { return 0xFFFFFFFFU; }
};

}  // namespace boost

namespace qn {
namespace render {

namespace {

constexpr int64_t kWriteKey = std::numeric_limits<int64_t>::min();
constexpr int64_t kReadKey = std::numeric_limits<int64_t>::max();

bool reaches(const RelationGraph& reachability, uint32_t u, uint32_t v) {
  const auto& out = reachability.vertices[u].outEdges;
  return std::find(out.begin(), out.end(), v) != out.end();
}

bool hasOutEdge(const RelationGraph& g, uint32_t u, uint32_t v) {
  const auto& out = g.vertices[u].outEdges;
  return std::find(out.begin(), out.end(), v) != out.end();
}

int64_t wrappingSub(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

// Read key R and write key W of a pass, probed once each per memo.
struct ResidencyKeys {
  int64_t read{0};
  int64_t write{0};
};

class KeyMemo {
 public:
  KeyMemo(const PassAccessAnalyzer& analyzer, const ResourceGraph& rg, const RelationGraph& g)
      : analyzer_(analyzer), rg_(rg), g_(g) {}
  const ResidencyKeys& at(uint32_t relationVertex) {
    auto it = keys_.find(relationVertex);
    if (it != keys_.end()) return it->second;
    const uint32_t a = g_.accessVertex[relationVertex];
    ResidencyKeys k;
    k.read = probeResidencyAccess(analyzer_, rg_, a, false).key;
    k.write = probeResidencyAccess(analyzer_, rg_, a, true).key;
    return keys_.emplace(relationVertex, k).first->second;
  }
  int64_t scheduleKey(uint32_t relationVertex) {
    const auto& k = at(relationVertex);
    return wrappingSub(k.read, k.write);
  }

 private:
  const PassAccessAnalyzer& analyzer_;
  const ResourceGraph& rg_;
  const RelationGraph& g_;
  std::map<uint32_t, ResidencyKeys> keys_;
};

// Depth-first visitor: a forward or cross edge s->t gives a candidate when some other branch from a common
// ancestor runs into t.
// The reachability graph's answers as one bit per pair, so that the searches ask in constant time what a
// scan of an out-edge list would tell.
class ReachabilityBits {
 public:
  explicit ReachabilityBits(const RelationGraph& reachability)
      : n_(reachability.numVertices()), words_((n_ + 63) / 64), bits_(static_cast<size_t>(n_) * words_, 0) {
    for (uint32_t u = 0; u < n_; ++u) {
      for (const uint32_t v : reachability.vertices[u].outEdges) {
        if (v < n_) bits_[static_cast<size_t>(u) * words_ + v / 64] |= uint64_t{1} << (v % 64);
      }
    }
  }
  bool operator()(uint32_t u, uint32_t v) const {
    return u < n_ && v < n_ && (bits_[static_cast<size_t>(u) * words_ + v / 64] >> (v % 64) & 1U) != 0;
  }

 private:
  uint32_t n_;
  size_t words_;
  std::vector<uint64_t> bits_;
};

class BranchCandidateVisitor : public boost::default_dfs_visitor {
 public:
  BranchCandidateVisitor(const ReachabilityBits& reachability, std::vector<BranchCandidate>& candidates)
      : reachability_(&reachability), candidates_(&candidates) {}

  void forward_or_cross_edge(const RelationEdge& e, const RelationGraph& g) const {
    const uint32_t s = e.source;
    const uint32_t t = e.target;
    // Only a predecessor of s can reach it: without one (the start vertex) no vertex does.
    if (g.vertices[s].inEdges.empty()) return;
    // Backward from t to the first vertex that reaches s. A vertex met again adds nothing the first meeting
    // did not (the first one is expanded first), so each is expanded once.
    struct Item {
      uint32_t vertex;
      uint32_t branchEnd;
    };
    std::deque<Item> queue;
    std::vector<bool> seen(g.numVertices(), false);
    queue.push_back({t, kNoVertex});
    seen[t] = true;
    BranchCandidate candidate;
    candidate.crossEdge = {s, t};
    bool found = false;
    while (!queue.empty() && !found) {
      const Item item = queue.front();
      queue.pop_front();
      for (const uint32_t w : g.vertices[item.vertex].inEdges) {
        if (w == s) continue;
        const uint32_t x = item.vertex == t ? w : item.branchEnd;
        if ((*reachability_)(w, s)) {
          candidate.forkEdge = {w, item.vertex};
          candidate.joinEdge = {x, t};
          found = true;
          break;
        }
        if (!seen[w]) {
          seen[w] = true;
          queue.push_back({w, x});
        }
      }
    }
    // Without a common ancestor there are no two branches to merge.
    if (!found) return;
    const uint32_t y = candidate.forkEdge.source;
    const uint32_t c1 = candidate.forkEdge.target;
    std::deque<uint32_t> forward;
    std::fill(seen.begin(), seen.end(), false);
    forward.push_back(y);
    seen[y] = true;
    bool reached = false;
    while (!forward.empty() && !reached) {
      const uint32_t c = forward.front();
      forward.pop_front();
      for (const uint32_t z : g.vertices[c].outEdges) {
        if (c == y && z == c1) continue;
        if ((*reachability_)(z, s)) {
          candidate.sourceBranchEdge = {c, z};
          reached = true;
          break;
        }
        if (!seen[z]) {
          seen[z] = true;
          forward.push_back(z);
        }
      }
    }
    candidates_->push_back(candidate);
  }

 private:
  const ReachabilityBits* reachability_;
  std::vector<BranchCandidate>* candidates_;
};

// Follows a chain from the stack's top to the goal; a vertex with two or more successors is no chain.
bool findChain(const RelationGraph& g, std::deque<uint32_t>& stack, uint32_t goal, std::vector<uint32_t>& path) {
  while (!stack.empty()) {
    const uint32_t x = stack.back();
    stack.pop_back();
    path.push_back(x);
    if (x == goal) break;
    const auto& out = g.vertices[x].outEdges;
    if (out.size() >= 2) return false;
    if (out.empty()) {
      path.pop_back();
      continue;
    }
    stack.push_back(out.front());
  }
  return true;
}

using Segment = std::deque<RelationEdge>;

void mergeBranches(const PassAccessAnalyzer& analyzer, const ResourceGraph& rg, RelationGraph& g,
                   const RelationGraph& reachability, const std::vector<uint32_t>& p1, const std::vector<uint32_t>& p2) {
  const size_t p = p1.size();
  const size_t q = p2.size();
  if (p < 2 || q < 2) return;
  // A branch of one edge beside a longer one is redundant.
  if (p == 2) {
    removeEdges(g, p1[0], p1[1]);
    return;
  }
  if (q == 2) {
    removeEdges(g, p2[0], p2[1]);
    return;
  }
  auto probe = [&](uint32_t v, bool writes) { return probeResidencyAccess(analyzer, rg, g.accessVertex[v], writes).found; };
  const bool r1 = probe(p1[1], false);
  const bool w1 = probe(p1[p - 2], true);
  const bool w2 = probe(p2[1], true);
  const bool r2 = probe(p2[q - 2], false);
  if (r1 || w1 || w2 || r2) {
    const auto& first = (w1 || w2) ? p2 : p1;
    const auto& other = (w1 || w2) ? p1 : p2;
    const size_t f = first.size();
    removeEdges(g, other[0], other[1]);
    removeEdges(g, first[f - 2], first[f - 1]);
    if (!hasOutEdge(g, first[f - 2], other[1])) g.addEdge(first[f - 2], other[1]);
  }

  std::vector<Segment> segments;
  auto cut = [&](const std::vector<uint32_t>& path, Segment& current) {
    for (size_t i = 1; i < path.size(); ++i) {
      const uint32_t t = path[i - 1];
      const uint32_t h = path[i];
      // A step over an edge added after the closure was taken starts a new segment.
      if (!reaches(reachability, h, t) && !reaches(reachability, t, h)) {
        removeEdges(g, t, h);
        if (!current.empty()) segments.push_back(current);
        current.clear();
      }
      current.push_back({t, h});
    }
  };
  Segment current1;
  cut(p1, current1);
  if (segments.empty()) {
    removeEdges(g, p1[0], p1[1]);
    removeEdges(g, p1[p - 2], p1[p - 1]);
    segments.push_back(std::move(current1));
  }
  Segment current2;
  cut(p2, current2);
  if (segments.size() == 1) {
    removeEdges(g, p2[0], p2[1]);
    removeEdges(g, p2[q - 2], p2[q - 1]);
    segments.push_back(std::move(current2));
  }

  KeyMemo memo(analyzer, rg, g);
  uint32_t cursor = p1[0];
  while (!segments.empty()) {
    size_t best = 0;
    int64_t bestScore = 0;
    for (size_t i = 0; i < segments.size(); ++i) {
      if (segments[i].empty()) continue;
      const RelationEdge& front = segments[i].front();
      const int64_t score = wrappingSub(memo.at(front.source).write, memo.at(front.target).read);
      if (i == 0 || score < bestScore) {
        best = i;
        bestScore = score;
      }
    }
    if (segments[best].empty()) {
      segments.erase(segments.begin() + static_cast<std::ptrdiff_t>(best));
      continue;
    }
    const RelationEdge edge = segments[best].front();
    segments[best].pop_front();
    if (segments[best].empty()) segments.erase(segments.begin() + static_cast<std::ptrdiff_t>(best));
    if (!hasOutEdge(g, cursor, edge.target)) g.addEdge(cursor, edge.target);
    cursor = edge.source;
  }
  if (!hasOutEdge(g, cursor, p1[p - 1])) g.addEdge(cursor, p1[p - 1]);
}

}  // namespace

ResidencyProbe probeResidencyAccess(const PassAccessAnalyzer& analyzer, const ResourceGraph& rg, uint32_t a,
                                    bool writes) {
  const auto& ag = analyzer.accessGraph;
  for (const auto& [name, status] : ag.accessedResources[a]) {
    const auto id = ag.resourceIDs.find(name);
    if (id == ag.resourceIDs.end()) throw std::out_of_range("unordered_map::at: key not found");
    const bool write = !isReadOnlyAccess(status.accessFlags);
    if (write != writes) continue;
    if (rg.residencies[id->second] == ResourceResidency::MEMORYLESS) {
      return {true, writes ? kWriteKey : kReadKey};
    }
  }
  return {false, 0};
}

void buildReachability(const RelationGraph& g, RelationGraph& reachability) {
  if (g.numVertices() == 0) return;
  const uint32_t base = reachability.numVertices();
  std::vector<uint32_t> toReachability(g.numVertices(), 0U);
  ClosureLists closure;
  closure.edges.reserve(static_cast<size_t>(g.numVertices()) * 4);
  boost::transitive_closure(g, closure, toReachability.data(), boost::identity_property_map());
  const uint32_t n = closure.vertexCount;
  reachability.vertices.reserve(base + n);
  reachability.accessVertex.reserve(base + n);
  for (uint32_t v = 0; v < n; ++v) add_vertex(reachability);
  // Each list at its final size, then filled in edge order: the same lists one add_edge per edge would leave.
  std::vector<uint32_t> outFill(n, 0U);
  std::vector<uint32_t> inFill(n, 0U);
  for (const RelationEdge& e : closure.edges) {
    ++outFill[e.source];
    ++inFill[e.target];
  }
  for (uint32_t v = 0; v < n; ++v) {
    reachability.vertices[base + v].outEdges.resize(outFill[v]);
    reachability.vertices[base + v].inEdges.resize(inFill[v]);
  }
  std::fill(outFill.begin(), outFill.end(), 0U);
  std::fill(inFill.begin(), inFill.end(), 0U);
  for (const RelationEdge& e : closure.edges) {
    reachability.vertices[base + e.source].outEdges[outFill[e.source]++] = base + e.target;
    reachability.vertices[base + e.target].inEdges[inFill[e.target]++] = base + e.source;
  }
}

std::vector<BranchCandidate> collectBranchCandidates(const RelationGraph& g, const RelationGraph& reachability,
                                                     PmrMemoryResource* scratch) {
  std::vector<BranchCandidate> candidates;
  const uint32_t n = g.numVertices();
  PmrVector<uint32_t> colors(n, 0U, PmrAllocator(scratch));
  const ReachabilityBits bits(reachability);
  BranchCandidateVisitor visitor(bits, candidates);
  for (uint32_t i = 0; i < n; ++i) {
    if (colors[i] != 0U) continue;
    boost::depth_first_visit(g, i, visitor, colors.data());
  }
  return candidates;
}

bool evaluateBranchCandidate(const PassAccessAnalyzer& analyzer, const ResourceGraph& rg, RelationGraph& g,
                             const RelationGraph& reachability, const BranchCandidate& k) {
  // Without the branch on the source's side, or the fork and the join, there is nothing to follow.
  if (k.sourceBranchEdge.none() || k.forkEdge.none() || k.joinEdge.none()) return false;
  std::deque<uint32_t> stack;
  std::vector<uint32_t> p1{k.sourceBranchEdge.source};
  stack.push_back(k.sourceBranchEdge.target);
  if (!findChain(g, stack, k.crossEdge.source, p1)) return false;
  p1.push_back(k.crossEdge.target);
  std::vector<uint32_t> p2{k.sourceBranchEdge.source};
  stack.push_back(k.forkEdge.target);
  if (!findChain(g, stack, k.joinEdge.source, p2)) return false;
  p2.push_back(k.crossEdge.target);
  mergeBranches(analyzer, rg, g, reachability, p1, p2);
  return true;
}

void PassAccessAnalyzer::reorderPasses() {
  if (!accessGraphBuilt) {
    buildAccessGraph(graphs());
    accessGraphBuilt = true;
  }
  RelationGraph& g = relationGraph;
  const uint32_t n = g.numVertices();
  auto& order = accessGraph.passOrder;

  RelationGraph reachability(accessGraph.get_allocator());
  buildReachability(g, reachability);
  std::vector<BranchCandidate> candidates = collectBranchCandidates(g, reachability, scratch);

  // The merge loop: serialise candidates until the applied share reaches 1 - parallelWeight.
  const float limit = 1.0F - parallelWeight;
  if (!candidates.empty() && limit > 0.F) {
    uint32_t applied = 0;
    float fraction = 0.F;
    const auto total = static_cast<float>(candidates.size());
    size_t current = 0;
    while (current < candidates.size()) {
      if (evaluateBranchCandidate(*this, resourceGraph, g, reachability, candidates[current])) {
        candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(current));
        ++applied;
        fraction = static_cast<float>(applied) / total;
      } else {
        ++current;
      }
      if (!(fraction < limit)) break;
    }
  }

  // The edges as the merge loop left them go to the access graph once the order is made.
  std::vector<std::vector<uint32_t>> handOver(n);
  for (uint32_t v = 0; v < n; ++v) handOver[v].assign(g.vertices[v].inEdges.begin(), g.vertices[v].inEdges.end());

  // List scheduling by residency keys.
  order.clear();
  if (n != 0) {
    KeyMemo memo(*this, resourceGraph, g);
    std::vector<bool> scheduled(n, false);
    std::vector<uint32_t> ready{0};
    std::vector<uint32_t> pending;
    auto byDescendingKey = [&](uint32_t a, uint32_t b) { return memo.scheduleKey(a) > memo.scheduleKey(b); };
    uint32_t count = 0;
    while (count < n) {
      if (ready.empty()) {
        // Vertices that never became ready (no edge from a scheduled pass, or two edges from one) follow in
        // vertex order, which ends with the end vertex as the default order does.
        for (uint32_t v = 0; v < n; ++v) {
          if (!scheduled[v]) {
            scheduled[v] = true;
            order.push_back(g.accessVertex[v]);
          }
        }
        break;
      }
      std::stable_sort(ready.begin(), ready.end(), byDescendingKey);
      const uint32_t v = ready.back();
      ready.pop_back();
      if (scheduled[v]) continue;
      scheduled[v] = true;
      ++count;
      order.push_back(g.accessVertex[v]);
      ready.insert(ready.end(), pending.begin(), pending.end());
      pending.clear();
      for (const uint32_t w : g.vertices[v].outEdges) {
        if (g.vertices[w].inEdges.size() == 1 && !scheduled[w]) pending.push_back(w);
      }
      for (const uint32_t w : g.vertices[v].outEdges) eraseValue(g.vertices[w].inEdges, v);
      g.vertices[v].outEdges.clear();
      if (ready.empty()) ready.swap(pending);
    }
  }

  auto& ag = accessGraph;
  for (auto& vertex : ag.vertices) {
    vertex.outEdges.clear();
    vertex.inEdges.clear();
  }
  for (uint32_t v = 0; v < n; ++v) {
    for (const uint32_t u : handOver[v]) ag.addEdge(g.accessVertex[u], g.accessVertex[v]);
  }
}

}  // namespace render
}  // namespace qn
