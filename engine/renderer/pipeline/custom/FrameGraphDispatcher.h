#pragma once
// The access analysis of one render-graph frame: every pass gets a vertex in an access graph (with each
// resource it touches) and in a relation graph (its dependencies only); a timeline of accesses per resource
// then gives the barriers between passes, the hand-overs of render-pass attachments and the external
// subpass dependencies. One analyzer per frame; what it holds dies with it, except the resource states and
// texture flags it writes back into the resource graph and the device's cached barrier objects.
//
// The access analysis of a frame. `PassAccessAnalyzer` (one per frame, on the memory resource it is given)
// builds the access graph (a start vertex, one vertex per raster pass, subpass, compute, copy/upload and
// shader-view pass in depth-first visit order, an end vertex; the relation graph beside it with the same ids)
// from every view a pass touches: per resource a timeline of accesses that tells each access which earlier
// pass it must follow (reads after writes, writes after reads, repeated equal reads following the last
// writer; never a pass itself). Persistent resources start their timeline from their kept state and keep an
// edge to the end vertex while nothing reads their output. Raster passes get their render-pass description
// (`RenderPassAccessInfo`): attachments in slot order (several subpasses: more samples first, then reads,
// read-writes, writes), subpass inputs, colours, resolves with their modes, depth-stencil and its resolve,
// preserves and subpass dependencies. `computeBarriers` turns each pair of consecutive accesses into a full
// or split barrier (front list of the later pass, rear list of the earlier one), an attachment hand-over (the
// render pass's general barrier per attachment) or an external subpass dependency, keeps the states of
// persistent resources for the next frame and hands the back buffer to presentation; barrier objects come
// from the device's caches. Sub-resource names by plane ("/depth", "/stencil", or a texture array's leaves)
// and by range.
//
// FrameGraphMoves.cpp: move passes. `checkMovePass` marks every pair's region in its target's coverage
// (plane, slice, mip) and accepts the pass only when every pair fits in place (same dimension, format and
// sample count, the source the size of the target's mip, owned residencies, the region inside the target and
// free, the source written earlier in the frame and neither end moved already). In place, `startMovePass`
// makes each source an alias of its region (`resourceIDs`, `movedSources`, `movedRegions`, the target's
// timeline continuing the source's); otherwise every pair is collected as a copy, one access vertex each.
// `subresourceAnalysis` then gives a target of several regions one sub-resource view vertex per region
// ("target/source"), nested like the moves, kept in the resource graph and found by name in later frames (a
// region of another shape updates the view, whose texture view is made again).
//
// FrameGraphReorder.cpp: the optional reorder step (`setReorderEnabled`; the executor keeps it off). The
// Boost Graph Library runs on the relation graph itself (its traits model the incidence, adjacency and
// vertex-list graph concepts over the graph's own lists): `transitive_closure` gives the reachability graph,
// `depth_first_visit` meets forward and cross edges that become branch candidates; a share of them (1 -
// `parallelWeight`) is merged (`evaluateBranchCandidate`: redundant edges dropped, two branches serialised,
// passes writing memoryless resources first), then list scheduling by memoryless-resource keys writes
// `passOrder`; vertices that never become ready follow in vertex order.
#include <cstdint>
#include <string_view>
#include <vector>

#include "renderer/gfx-base/GFXDef.h"
#include "renderer/pipeline/custom/LayoutGraphTypes.h"
#include "renderer/pipeline/custom/PmrTypes.h"
#include "renderer/pipeline/custom/RenderGraphTypes.h"
#include "renderer/pipeline/custom/ResourceGraph.h"

namespace qn {

namespace gfx {
class Device;
class GFXObject;
}  // namespace gfx

namespace render {

// Writes are every flag from 0x40000 up, the shading-rate read (0x8000000) alone excepted.
constexpr bool isReadOnlyAccess(uint32_t flags) noexcept { return flags < 0x40000U || flags == 0x8000000U; }

constexpr uint32_t kStartRenderVertex = 0xFFFFFFFEU;

struct AccessStatus {
  uint32_t accessFlags{0};
  gfx::ResourceRange range;
};

// One view of a pass as the collectors hand it to the access operations.
struct ViewAccess {
  std::string_view name;
  uint32_t accessType{0};
  uint32_t visibility{0};
  uint32_t accessFlags{0};
  gfx::ResourceRange range;
};

struct AttachmentAccess {
  uint32_t prevAccess{0};
  uint32_t nextAccess{0};
};

struct ViewIndexEntry {
  PmrString parentName;
  uint32_t attachmentIndex{0xFFFFFFFFU};
  bool isResolveView{false};
};

struct RenderPassAccessInfo {
  using allocator_type = PmrAllocator;
  allocator_type get_allocator() const noexcept { return orderedViews.get_allocator(); }

  explicit RenderPassAccessInfo(const allocator_type& alloc) noexcept : orderedViews(alloc), viewIndex(alloc) {}
  RenderPassAccessInfo(RenderPassAccessInfo&& rhs, const allocator_type& alloc);
  RenderPassAccessInfo(const RenderPassAccessInfo& rhs, const allocator_type& alloc);
  RenderPassAccessInfo(RenderPassAccessInfo&& rhs) noexcept = default;
  RenderPassAccessInfo(const RenderPassAccessInfo& rhs) = default;
  RenderPassAccessInfo& operator=(RenderPassAccessInfo&& rhs) = default;
  RenderPassAccessInfo& operator=(const RenderPassAccessInfo& rhs) = default;

  std::vector<AttachmentAccess> colorAccesses;
  AttachmentAccess depthStencilAccess;
  AttachmentAccess depthStencilResolveAccess;
  gfx::RenderPassInfo renderPassInfo;
  PmrVector<PmrString> orderedViews;
  PmrStringMap<ViewIndexEntry> viewIndex;
  uint32_t resolveCount{0};
  uint32_t uniqueRasterViewCount{0};
};

struct PassBarrier {
  uint32_t resourceID{0xFFFFFFFFU};
  uint32_t type{0};  // 0 full, 1 split begin, 2 split end
  gfx::GFXObject* barrier{nullptr};  // the device's cached texture or buffer barrier
  uint32_t beginVertex{0xFFFFFFFFU};
  uint32_t endVertex{0xFFFFFFFFU};
  AccessStatus beginStatus;
  AccessStatus endStatus;
};

struct PassBarriers {
  std::vector<PassBarrier> frontBarriers;
  std::vector<PassBarrier> rearBarriers;
};

struct LeafFlags {
  bool keepsOutput{false};
  bool readOnly{false};
};

// Regions that move passes placed into a target, per plane, slice and mip (a mip holds its own index once
// covered, 0xFFFFFFFF while free). Made once per target and frame by the move check.
struct SliceCoverage {
  bool full{false};
  std::vector<uint32_t> mips;
};
struct PlaneCoverage {
  bool full{false};
  std::vector<SliceCoverage> slices;
};
struct MoveCoverage {
  bool full{false};
  std::vector<PlaneCoverage> planes;
};

using AccessMap = PmrFlatStringMap<AccessStatus>;
using AccessTimeline = PmrFlatMap<uint32_t, AccessStatus>;

struct AccessGraphVertex {
  using allocator_type = PmrAllocator;
  allocator_type get_allocator() const noexcept { return outEdges.get_allocator(); }
  explicit AccessGraphVertex(const allocator_type& alloc) noexcept : outEdges(alloc), inEdges(alloc) {}
  AccessGraphVertex(AccessGraphVertex&& rhs, const allocator_type& alloc)
      : outEdges(std::move(rhs.outEdges), alloc), inEdges(std::move(rhs.inEdges), alloc) {}
  AccessGraphVertex(const AccessGraphVertex& rhs, const allocator_type& alloc)
      : outEdges(rhs.outEdges, alloc), inEdges(rhs.inEdges, alloc) {}
  AccessGraphVertex(AccessGraphVertex&& rhs) noexcept = default;
  AccessGraphVertex(const AccessGraphVertex& rhs) = default;
  AccessGraphVertex& operator=(AccessGraphVertex&& rhs) = default;
  AccessGraphVertex& operator=(const AccessGraphVertex& rhs) = default;

  PmrVector<uint32_t> outEdges;
  PmrVector<uint32_t> inEdges;
};

struct ResourceAccessGraph {
  using allocator_type = PmrAllocator;
  allocator_type get_allocator() const noexcept { return vertices.get_allocator(); }

  explicit ResourceAccessGraph(const allocator_type& alloc) noexcept;
  ResourceAccessGraph(const ResourceAccessGraph&) = delete;
  ResourceAccessGraph& operator=(const ResourceAccessGraph&) = delete;

  uint32_t numVertices() const noexcept { return static_cast<uint32_t>(vertices.size()); }
  // Appends a vertex for the render vertex; the first vertex of a render vertex stays the mapped one.
  uint32_t addVertex(uint32_t renderVertexID);
  // Appends the edge without looking for an existing one.
  void addEdge(uint32_t u, uint32_t v);
  bool hasEdge(uint32_t u, uint32_t v) const noexcept;

  PmrVector<AccessGraphVertex> vertices;
  PmrVector<uint32_t> renderVertex;
  PmrVector<AccessMap> accessedResources;
  PmrVector<RenderPassAccessInfo> passAccessInfo;
  PmrVector<PassBarriers> passBarriers;
  PmrUnorderedMap<uint32_t, uint32_t> accessVertexOf;
  PmrVector<PmrString> resourceNames;
  PmrUnorderedMap<PmrString, uint32_t, PmrStringHash> resourceIDs;
  // Position of each name in resourceNames, so a pass's access finds it without a scan.
  PmrUnorderedMap<PmrString, uint32_t, PmrStringHash> resourceNameIndex;
  uint32_t endVertex{0xFFFFFFFFU};
  PmrMap<uint32_t, LeafFlags> leafFlags;
  PmrVector<uint32_t> passOrder;
  PmrStringMap<AccessTimeline> resourceTimelines;
  PmrStringMap<PmrStringMap<PmrString>> movedRegions;
  PmrStringMap<AccessStatus> movedSources;
  PmrStringMap<MoveCoverage> moveTargets;
};

struct RelationGraph {
  using allocator_type = PmrAllocator;
  allocator_type get_allocator() const noexcept { return vertices.get_allocator(); }

  explicit RelationGraph(const allocator_type& alloc) noexcept;
  RelationGraph(const RelationGraph&) = delete;
  RelationGraph& operator=(const RelationGraph&) = delete;

  uint32_t numVertices() const noexcept { return static_cast<uint32_t>(vertices.size()); }
  uint32_t addVertex(uint32_t accessVertexID);
  void addEdge(uint32_t u, uint32_t v);
  bool hasEdge(uint32_t u, uint32_t v) const noexcept;

  PmrVector<AccessGraphVertex> vertices;
  PmrVector<uint32_t> accessVertex;
  PmrUnorderedMap<uint32_t, uint32_t> relationVertexOf;
};

// What the analysis steps pass around instead of the analyzer.
struct Graphs {
  const RenderGraph* renderGraph{nullptr};
  const LayoutGraphData* layoutGraph{nullptr};
  ResourceGraph* resourceGraph{nullptr};
  ResourceAccessGraph* accessGraph{nullptr};
  RelationGraph* relationGraph{nullptr};
};

class PassAccessAnalyzer {
 public:
  // The device's barrier caches hand out the barrier objects; null gives records without objects.
  PassAccessAnalyzer(ResourceGraph& resourceGraph, const RenderGraph& renderGraph, const LayoutGraphData& layoutGraph,
                     PmrMemoryResource* scratch, const PmrAllocator& alloc, gfx::Device* device = nullptr);

  void setReorderEnabled(bool enabled) noexcept { reorderEnabled = enabled; }
  void setParallelWeight(float weight) noexcept;
  // Builds the graphs once, reorders the passes when enabled, then computes the barriers.
  void run();
  // Serialises a share of the parallel branches of the relation graph (parallelWeight leaves the rest) and
  // lays the passes out again by list scheduling; passOrder gets the new order.
  void reorderPasses();
  void computeBarriers();

  Graphs graphs() noexcept { return {&renderGraph, &layoutGraph, &resourceGraph, &accessGraph, &relationGraph}; }

  ResourceAccessGraph accessGraph;
  ResourceGraph& resourceGraph;
  const RenderGraph& renderGraph;
  const LayoutGraphData& layoutGraph;
  PmrMemoryResource* scratch{nullptr};
  RelationGraph relationGraph;
  gfx::Device* device{nullptr};
  bool reorderEnabled{false};
  bool accessGraphBuilt{false};
  float parallelWeight{0.F};
};

// ---- graph building and access recording ----
void buildAccessGraph(const Graphs& graphs);
struct AccessResult {
  uint32_t dependency{0};
  uint32_t previousAccess{0};
};
AccessResult addAccessStatus(ResourceAccessGraph& ag, uint32_t accessVertex, ResourceGraph& rg, const ViewAccess& view);
void recordResourceName(ResourceAccessGraph& ag, const ResourceGraph& rg, AccessMap& accesses, const ViewAccess& view);
struct ViewFlags {
  uint32_t stages{0};
  uint32_t accessFlags{0};
};
ViewFlags getViewAccessFlags(std::string_view name, uint32_t accessType, uint32_t stages, const ResourceGraph& rg,
                             bool asInputAttachment);
uint32_t getDescriptorVisibility(const RenderGraph& rg, const LayoutGraphData& lg, uint32_t renderVertex,
                                 std::string_view name);
struct PlaneView {
  PmrString name;
  uint32_t plane{0};
};
void getPlaneViews(std::string_view name, const AttachmentView& view, PmrVector<PlaneView>& out);
// The texture range of a resource vertex: its description, narrowed by its sub-resource view when it is one.
gfx::ResourceRange getTextureRange(const ResourceGraph& rg, uint32_t resourceVertex);

// ---- the pass visit and the collectors ----
void visitPassTree(const RenderGraph& rg, uint32_t start, const Graphs& graphs, PmrVector<uint32_t>& colors);
void collectPassAccesses(const Graphs& graphs, uint32_t renderVertex);
void processRasterPass(const Graphs& graphs, uint32_t renderVertex, const GraphicsPass& pass);
void processRasterSubpass(const Graphs& graphs, uint32_t renderVertex, const GraphicsSubpass& subpass);
void processComputeSubpass(const Graphs& graphs, uint32_t renderVertex, const ComputeSubpass& subpass);
bool processComputeViews(const Graphs& graphs, uint32_t passVertex, AccessMap& accesses, const ComputeViewMap& views);
void processCopyPass(const Graphs& graphs, uint32_t renderVertex, const CopyPass& pass);
void finishRasterPass(const Graphs& graphs, uint32_t renderVertex, const GraphicsPass& pass);

// ---- move passes and the sub-resource views of moved regions ----
// In place when every pair can be (the sources become aliases of their regions of the targets), otherwise
// every pair is collected as a copy, one access vertex per pair.
void startMovePass(const Graphs& graphs, uint32_t passID, const MovePass& pass);
bool checkMovePass(const MovePass& pass, ResourceAccessGraph& ag, const ResourceGraph& rg);
// Marks the region and answers whether it was free; a region outside the coverage changes nothing and is not.
bool markMovedRegion(MoveCoverage& coverage, uint32_t firstSlice, uint32_t numSlices, uint32_t firstMip,
                     uint32_t mipCount, uint32_t plane);
// One sub-resource view per region of a target that received several, nested like the moves.
void subresourceAnalysis(ResourceAccessGraph& ag, ResourceGraph& rg);

// ---- pass reordering ----
struct RelationEdge {
  uint32_t source{0xFFFFFFFFU};
  uint32_t target{0xFFFFFFFFU};
  bool none() const noexcept { return source == 0xFFFFFFFFU && target == 0xFFFFFFFFU; }
  friend bool operator==(const RelationEdge& a, const RelationEdge& b) noexcept {
    return a.source == b.source && a.target == b.target;
  }
  friend bool operator!=(const RelationEdge& a, const RelationEdge& b) noexcept { return !(a == b); }
};
struct BranchCandidate {
  RelationEdge sourceBranchEdge;
  RelationEdge crossEdge;
  RelationEdge forkEdge;
  RelationEdge joinEdge;
};
// The candidates of the relation graph's forward and cross edges, in the order the depth-first visit met them;
// edges without a common ancestor give none.
std::vector<BranchCandidate> collectBranchCandidates(const RelationGraph& g, const RelationGraph& reachability,
                                                     PmrMemoryResource* scratch);
// The transitive closure of g (an edge u->v when v is reachable from u), built into an empty graph.
void buildReachability(const RelationGraph& g, RelationGraph& reachability);
bool evaluateBranchCandidate(const PassAccessAnalyzer& analyzer, const ResourceGraph& rg, RelationGraph& g,
                             const RelationGraph& reachability, const BranchCandidate& candidate);
struct ResidencyProbe {
  bool found{false};
  int64_t key{0};
};
// Whether the pass writes (or reads only) a resource of the memoryless residency, with its schedule key part.
ResidencyProbe probeResidencyAccess(const PassAccessAnalyzer& analyzer, const ResourceGraph& rg, uint32_t accessVertex,
                                    bool writes);
// Vertex ids of add_vertex(RelationGraph&) come from a per-thread counter that is never reset.
uint32_t add_vertex(RelationGraph& g);

// ---- barriers ----
// The device's cached barrier object for the record (null without a device).
gfx::GFXObject* makeGfxBarrier(const ResourceGraph& rg, const PassBarrier& barrier, gfx::Device* device);

// ---- sub-resource names ----
// The sub-resource a plane index selects: "<name>/depth" or "<name>/stencil" for a depth-stencil format,
// the name itself for a root, the plane-th leaf (name order) of a 2D texture array's sub-resources, and
// the empty name otherwise (also for a plane index past the leaves).
PmrString getSubresNameByPlane(std::string_view name, uint32_t planeID, const ResourceGraph& rg,
                               PmrMemoryResource* scratch);
// basePlane_planeCount_firstSlice_numSlices_mipLevel_levelCount.
PmrString getSubresNameByRange(const gfx::ResourceRange& range, PmrMemoryResource* resource);

}  // namespace render
}  // namespace qn
