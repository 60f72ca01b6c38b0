// The analyzer, its two graphs, graph building and the access operations every collector uses.
#include "renderer/pipeline/custom/FrameGraphDispatcher.h"

#include <algorithm>
#include <stdexcept>

#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/pipeline/custom/FrameGraphDetail.h"
#include "renderer/pipeline/custom/LayoutGraphPaths.h"

namespace qn {
namespace render {

// Builds the frame's access graph and the relation graph beside it, and holds the operations that
// record accesses. buildAccessGraph adds the start vertex, sends each top-level pass through
// visitPassTree and collectPassAccesses, then adds the end vertex. A view recorded through
// recordAccess is registered by name, placed in its resource's timeline by addAccessStatus, and
// the dependency that comes back becomes an edge in both graphs. Both graphs must gain vertices in
// step, because one id indexes either of them. Timelines, leafFlags and resourceIDs are shared by
// all passes, so the visit order decides the dependencies.
RenderPassAccessInfo::RenderPassAccessInfo(RenderPassAccessInfo&& rhs, const allocator_type& alloc)
    : colorAccesses(std::move(rhs.colorAccesses)),
      depthStencilAccess(rhs.depthStencilAccess),
      depthStencilResolveAccess(rhs.depthStencilResolveAccess),
      renderPassInfo(std::move(rhs.renderPassInfo)),
      orderedViews(std::move(rhs.orderedViews), alloc),
      viewIndex(std::move(rhs.viewIndex), alloc),
      resolveCount(rhs.resolveCount),
      uniqueRasterViewCount(rhs.uniqueRasterViewCount) {}

// Only orderedViews and viewIndex are placed in the given allocator; colorAccesses is a
// std::vector and stays on the default heap whatever alloc is.
RenderPassAccessInfo::RenderPassAccessInfo(const RenderPassAccessInfo& rhs, const allocator_type& alloc)
    : colorAccesses(rhs.colorAccesses),
      depthStencilAccess(rhs.depthStencilAccess),
      depthStencilResolveAccess(rhs.depthStencilResolveAccess),
      renderPassInfo(rhs.renderPassInfo),
      orderedViews(rhs.orderedViews, alloc),
      viewIndex(rhs.viewIndex, alloc),
      resolveCount(rhs.resolveCount),
      uniqueRasterViewCount(rhs.uniqueRasterViewCount) {}

// One allocator serves every container, so get_allocator, which asks vertices, is also the right
// source for the names built elsewhere for these maps.
ResourceAccessGraph::ResourceAccessGraph(const allocator_type& alloc) noexcept
    : vertices(alloc),
      renderVertex(alloc),
      accessedResources(alloc),
      passAccessInfo(alloc),
      passBarriers(alloc),
      accessVertexOf(alloc),
      resourceNames(alloc),
      resourceIDs(alloc),
      resourceNameIndex(alloc),
      leafFlags(alloc),
      passOrder(alloc),
      resourceTimelines(alloc),
      movedRegions(alloc),
      movedSources(alloc),
      moveTargets(alloc) {}

// The five vectors grow together and share the index; adding to one alone would shift every later
// vertex's data.
uint32_t ResourceAccessGraph::addVertex(uint32_t renderVertexID) {
  const auto id = numVertices();
  // The vertex type has no default constructor: the empty call works because the container's
  // allocator passes itself as the constructor argument.
  vertices.emplace_back();
  accessVertexOf.emplace(renderVertexID, id);
  renderVertex.push_back(renderVertexID);
  accessedResources.emplace_back();
  passAccessInfo.emplace_back();
  passBarriers.emplace_back();
  return id;
}

// Both lists have to be written, since hasEdge searches only one of them. Neither id is checked
// against the vertex count.
void ResourceAccessGraph::addEdge(uint32_t u, uint32_t v) {
  vertices[u].outEdges.push_back(v);
  vertices[v].inEdges.push_back(u);
}

bool ResourceAccessGraph::hasEdge(uint32_t u, uint32_t v) const noexcept {
  // The shorter side: the start vertex's out-list grows with the frame, a pass's in-list stays short.
  const auto& out = vertices[u].outEdges;
  const auto& in = vertices[v].inEdges;
  // With 200 out-edges at the start vertex and 2 in-edges at the pass, only the 2 are scanned.
  if (in.size() < out.size()) return std::find(in.begin(), in.end(), u) != in.end();
  return std::find(out.begin(), out.end(), v) != out.end();
}

RelationGraph::RelationGraph(const allocator_type& alloc) noexcept
    : vertices(alloc), accessVertex(alloc), relationVertexOf(alloc) {}

// The id is this graph's own count. It equals accessVertexID only while every access vertex gets
// its relation vertex at once, in the same order.
uint32_t RelationGraph::addVertex(uint32_t accessVertexID) {
  const auto id = numVertices();
  vertices.emplace_back();
  relationVertexOf.emplace(accessVertexID, id);
  accessVertex.push_back(accessVertexID);
  return id;
}

void RelationGraph::addEdge(uint32_t u, uint32_t v) {
  vertices[u].outEdges.push_back(v);
  vertices[v].inEdges.push_back(u);
}

// Picks the shorter list as the access graph does; the answer is the same from either side because
// addEdge fills both.
bool RelationGraph::hasEdge(uint32_t u, uint32_t v) const noexcept {
  const auto& out = vertices[u].outEdges;
  const auto& in = vertices[v].inEdges;
  if (in.size() < out.size()) return std::find(in.begin(), in.end(), u) != in.end();
  return std::find(out.begin(), out.end(), v) != out.end();
}

// Keeps references to the three graphs, so they must outlive the analyzer. graphs() hands out
// pointers to its members, which are valid only as long as the analyzer itself.
PassAccessAnalyzer::PassAccessAnalyzer(ResourceGraph& resourceGraphIn, const RenderGraph& renderGraphIn,
                                       const LayoutGraphData& layoutGraphIn, PmrMemoryResource* scratchIn,
                                       const PmrAllocator& alloc, gfx::Device* deviceIn)
    : accessGraph(alloc),
      resourceGraph(resourceGraphIn),
      renderGraph(renderGraphIn),
      layoutGraph(layoutGraphIn),
      scratch(scratchIn),
      relationGraph(alloc),
      device(deviceIn) {}

// Clamps to 0..1: -0.5 becomes 0 and 1.7 becomes 1.
void PassAccessAnalyzer::setParallelWeight(float weight) noexcept {
  parallelWeight = weight < 0.F ? 0.F : std::min(weight, 1.F);
}

// Reordering rewrites passOrder and therefore comes before the barriers; setReorderEnabled and
// setParallelWeight have to be called before this.
void PassAccessAnalyzer::run() {
  if (reorderEnabled) reorderPasses();
  computeBarriers();
}

// ---- shared look-ups ----

namespace detail {

uint32_t resourceAt(const ResourceGraph& rg, std::string_view name) {
  const uint32_t v = rg.find(name);
  // Callers index the resource graph's arrays with the result, so the no-vertex value must not get
  // past this point.
  if (v == kNoVertex) throw std::out_of_range("unordered_map::at: key not found");
  return v;
}

// A render vertex that recorded nothing, such as a resolve pass, has no access vertex and throws
// here.
uint32_t accessVertexAt(const ResourceAccessGraph& ag, uint32_t renderVertex) {
  const auto it = ag.accessVertexOf.find(renderVertex);
  if (it == ag.accessVertexOf.end()) throw std::out_of_range("unordered_map::at: key not found");
  return it->second;
}

// Follows the first in-edge only; kNoVertex means the vertex is a root.
uint32_t firstParent(const ResourceGraph& rg, uint32_t v) {
  const auto& parents = rg.vertices[v].inEdges;
  return parents.empty() ? kNoVertex : parents.front();
}

// The render graph's counterpart; kNoVertex marks a top-level pass, which is how buildAccessGraph
// picks its starting points.
uint32_t firstParent(const RenderGraph& g, uint32_t v) {
  const auto& parents = g.objects[v].parents;
  return parents.empty() ? kNoVertex : parents.front();
}

// Climbs first parents, so "target/source/depth" leads to "target/source" and then "target". A
// root returns itself.
uint32_t rootOf(const ResourceGraph& rg, uint32_t v) {
  // A cycle of parents is not made by the resource graph; the bound only keeps a broken graph from hanging.
  for (uint32_t steps = 0; steps <= rg.numVertices(); ++steps) {
    const uint32_t p = firstParent(rg, v);
    if (p == kNoVertex) break;
    v = p;
  }
  return v;
}

// Resources for which this holds start their timeline from rg.states and take part in leafFlags;
// others start from access 0.
bool isPersistent(const ResourceGraph& rg, uint32_t v) {
  const auto r = rg.residencies[v];
  return r == ResourceResidency::PERSISTENT || r == ResourceResidency::EXTERNAL || r == ResourceResidency::BACKBUFFER;
}

bool isDepthFormat(gfx::Format f) { return f == gfx::Format::DEPTH || f == gfx::Format::DEPTH_STENCIL; }

AccessResult recordAccess(const Graphs& graphs, uint32_t passVertex, AccessMap& accesses, const ViewAccess& view) {
  auto& ag = *graphs.accessGraph;
  // Must come before addAccessStatus, which looks the name up in resourceIDs and throws when it is
  // not there.
  recordResourceName(ag, *graphs.resourceGraph, accesses, view);
  const AccessResult result = addAccessStatus(ag, passVertex, *graphs.resourceGraph, view);
  // A pass that touches one resource twice would otherwise be made to depend on itself.
  if (result.dependency != passVertex) {
    // Several resources of one pass can lead back to the same earlier pass. addEdge does not look
    // for duplicates, so this test keeps it to one edge.
    if (!ag.hasEdge(result.dependency, passVertex)) ag.addEdge(result.dependency, passVertex);
    auto& relation = *graphs.relationGraph;
    if (!relation.hasEdge(result.dependency, passVertex)) relation.addEdge(result.dependency, passVertex);
  }
  return result;
}

// Collectors should take their vertices from here: adding to one graph alone would break the
// shared ids that recordAccess relies on.
uint32_t addPassVertex(const Graphs& graphs, uint32_t renderVertex) {
  const uint32_t id = graphs.accessGraph->addVertex(renderVertex);
  graphs.relationGraph->addVertex(id);
  return id;
}

}  // namespace detail

using detail::firstParent;
using detail::isPersistent;
using detail::resourceAt;

// Width, height and depthOrArraySize come from the vertex's own description in both cases. A
// sub-resource takes slices, mips and planes from its view; any other vertex covers all of them,
// so 6 layers with 4 mips give numSlices 6 and levelCount 4.
gfx::ResourceRange getTextureRange(const ResourceGraph& rg, uint32_t v) {
  const auto& desc = rg.descriptions[v];
  gfx::ResourceRange range;
  range.width = desc.width;
  range.height = desc.height;
  range.depthOrArraySize = desc.depthOrArraySize;
  if (holds<TextureSubview>(v, rg)) {
    const auto& view = get<TextureSubview>(v, rg);
    range.firstSlice = view.baseLayer;
    range.numSlices = view.layerCount;
    range.mipLevel = view.baseLevel;
    range.levelCount = view.levelCount;
    range.basePlane = view.basePlane;
    range.planeCount = view.planeCount;
  } else {
    range.numSlices = desc.depthOrArraySize;
    range.levelCount = desc.mipLevels;
  }
  return range;
}

// ---- access recording ----

AccessResult addAccessStatus(ResourceAccessGraph& ag, uint32_t a, ResourceGraph& rg, const ViewAccess& view) {
  const PmrString name(view.name.data(), view.name.size(), ag.get_allocator());
  const auto idIt = ag.resourceIDs.find(name);
  if (idIt == ag.resourceIDs.end()) throw std::out_of_range("unordered_map::at: key not found");
  const uint32_t d = idIt->second;
  // A source moved in place stands for a region of its target, so the range stored with the move
  // replaces the one the view carries.
  gfx::ResourceRange range = view.range;
  if (!ag.movedSources.empty()) {
    const auto moved = ag.movedSources.find(name);
    if (moved != ag.movedSources.end()) range = moved->second.range;
  }
  const bool persistent = isPersistent(rg, d);

  auto timelineIt = ag.resourceTimelines.find(name);
  if (timelineIt == ag.resourceTimelines.end()) {
    auto& timeline = ag.resourceTimelines.emplace(name, AccessTimeline(ag.get_allocator())).first->second;
    timeline.emplace(a, AccessStatus{view.accessFlags, range});
    uint32_t previous = 0;
    if (persistent) {
      // A read-only first access leaves the contents as they were, so buildAccessGraph gives it no
      // edge to the end vertex.
      ag.leafFlags[a] = LeafFlags{true, isReadOnlyAccess(view.accessFlags)};
      previous = rg.states[d];
    }
    const uint32_t self = resourceAt(rg, view.name);
    const uint32_t root = detail::rootOf(rg, self);
    if (root == d) {
      // Vertex 0 is the start vertex and carries the state from before the frame. If pass 3 is
      // first to touch a resource kept in state 0x10, the timeline becomes {0: 0x10, 3: new flags}
      // and the result is {0, 0x10}.
      timeline.emplace(0U, AccessStatus{previous, range});
      return {0, previous};
    }
    // A plane or region of a resource: it continues from the root's latest access by another pass.
    auto& rootTimeline =
        ag.resourceTimelines.emplace(rg.names[root], AccessTimeline(ag.get_allocator())).first->second;
    uint32_t sourceVertex = 0;
    AccessStatus sourceStatus{rg.states[root], range};
    if (!rootTimeline.empty()) {
      auto last = std::prev(rootTimeline.end());
      // Depth and stencil of one texture can be touched by the same pass, and the second must not
      // continue from the first. With root entries {2, 5} and pass 5 recording again, the source
      // is 2; with {5} alone it stays vertex 0 and the root's kept state.
      if (last->first == a && last != rootTimeline.begin()) --last;
      if (last->first != a) {
        sourceVertex = last->first;
        sourceStatus = last->second;
      }
    }
    timeline[sourceVertex] = sourceStatus;
    // The root's timeline also learns of the access, so the next sub-resource seen for the first
    // time continues from this pass.
    rootTimeline[a] = AccessStatus{view.accessFlags, range};
    const auto format = rg.descriptions[d].format;
    auto& rootDesc = rg.descriptions[root];
    // A view in another format than its texture needs the texture to be created with mutable
    // formats, so the flag goes to the root's description.
    if (detail::isDepthFormat(format) || format != rootDesc.format) {
      rootDesc.textureFlags |= gfx::TextureFlagBit::MUTABLE_VIEW_FORMAT;
    }
    return {0, previous};
  }

  auto& timeline = timelineIt->second;
  // The timeline is sorted by vertex id and ids follow the visit order, so the last entry is the
  // latest access. It exists, since each timeline made above received an entry.
  const auto& last = *std::prev(timeline.end());
  const uint32_t lastVertex = last.first;
  const uint32_t lastFlags = last.second.accessFlags;
  const uint32_t newFlags = view.accessFlags;
  const bool isBuffer = rg.descriptions[d].dimension == ResourceDimension::BUFFER;
  AccessResult result{0, lastFlags};
  // Texture reads count as repeated only with equal flags, because other read flags can mean
  // another image layout. Buffers have no layout, so any two reads of them are compatible.
  const bool textureRepeat =
      !isBuffer && isReadOnlyAccess(lastFlags) && isReadOnlyAccess(newFlags) && newFlags == lastFlags;
  const bool bufferReads = isBuffer && isReadOnlyAccess(lastFlags) && isReadOnlyAccess(newFlags);
  if (textureRepeat || bufferReads) {
    // Walks back to the newest access that the read conflicts with. For {1: write, 3: read, 4:
    // read} with equal read flags, a read in pass 6 skips 4 and 3 and depends on 1, which leaves
    // the three reads independent of each other. Without a conflict the dependency stays 0, the
    // start vertex.
    for (auto it = timeline.rbegin(); it != timeline.rend(); ++it) {
      const uint32_t f = it->second.accessFlags;
      const bool hazard = textureRepeat ? (!isReadOnlyAccess(f) || f != lastFlags) : !isReadOnlyAccess(f);
      if (hazard) {
        result.dependency = it->first;
        break;
      }
    }
    if (persistent) {
      // buildAccessGraph seeds readOnly as true and the conjunction can only lower it. An entry
      // newly made here starts with both flags false and asks for no edge to the end vertex.
      auto& leaf = ag.leafFlags.emplace(a, LeafFlags{}).first->second;
      leaf.readOnly = leaf.readOnly && view.accessType == static_cast<uint32_t>(AccessType::READ);
      result.previousAccess = rg.states[d];
    }
    timeline[a] = AccessStatus{textureRepeat ? lastFlags : newFlags, range};
  } else {
    // A write, or a texture read with other flags, must wait for the latest access even if that
    // was a read. This can be the pass itself; recordAccess then adds no edge.
    result.dependency = lastVertex;
    timeline[a] = AccessStatus{newFlags, range};
    if (persistent) {
      const auto leaf = ag.leafFlags.find(a);
      if (leaf != ag.leafFlags.end()) {
        leaf->second.readOnly = leaf->second.readOnly && view.accessType == static_cast<uint32_t>(AccessType::READ);
      }
    }
  }
  // The dependency's output is consumed; a pass's own earlier access consumes nothing.
  if (result.dependency != a) ag.leafFlags.erase(result.dependency);
  if (view.accessType != static_cast<uint32_t>(AccessType::WRITE) && detail::isDepthFormat(rg.descriptions[d].format)) {
    rg.descriptions[d].textureFlags |= gfx::TextureFlagBit::MUTABLE_VIEW_FORMAT;
  }
  return result;
}

void recordResourceName(ResourceAccessGraph& ag, const ResourceGraph& rg, AccessMap& accesses, const ViewAccess& view) {
  // An unknown name throws here, before any map has changed.
  const uint32_t vertex = resourceAt(rg, view.name);
  PmrString name(view.name.data(), view.name.size(), ag.get_allocator());
  if (ag.resourceNameIndex.find(name) == ag.resourceNameIndex.end()) {
    // The index is the size before the append below; name is moved only there, after both maps
    // have taken their copies.
    ag.resourceNameIndex.emplace(name, static_cast<uint32_t>(ag.resourceNames.size()));
    ag.resourceIDs.emplace(name, vertex);
    ag.resourceNames.emplace_back(std::move(name));
  }
  // The first access of a name in a pass stays in this map, while the timeline entry for the same
  // pass is overwritten by later ones.
  if (accesses.find(view.name) == accesses.end()) {
    accesses.emplace(PmrString(view.name.data(), view.name.size(), ag.get_allocator()),
                     AccessStatus{view.accessFlags, view.range});
  }
}

namespace {

constexpr uint32_t flagBits(ResourceFlags flags) { return static_cast<uint32_t>(flags); }
constexpr uint32_t flagBits(gfx::TextureUsageBit usage) { return static_cast<uint32_t>(usage); }

// A resource's attachment flags are texture usage bits of the same value, so they pass through masked;
// storage and sampled sit at other places in the two enums and are moved one by one. Shading rate has no
// texture-usage bit in the graphics layer and passes at its own value.
static_assert(flagBits(ResourceFlags::COLOR_ATTACHMENT) == flagBits(gfx::TextureUsageBit::COLOR_ATTACHMENT) &&
                  flagBits(ResourceFlags::DEPTH_STENCIL_ATTACHMENT) ==
                      flagBits(gfx::TextureUsageBit::DEPTH_STENCIL_ATTACHMENT) &&
                  flagBits(ResourceFlags::INPUT_ATTACHMENT) == flagBits(gfx::TextureUsageBit::INPUT_ATTACHMENT),
              "attachment flags pass through as texture usage");
constexpr uint32_t kWrittenAttachmentUse =
    flagBits(ResourceFlags::COLOR_ATTACHMENT) | flagBits(ResourceFlags::DEPTH_STENCIL_ATTACHMENT);
constexpr uint32_t kInputAttachmentReadUse = kWrittenAttachmentUse | flagBits(ResourceFlags::INPUT_ATTACHMENT);
// Colour attachment is left out: a plain read of a colour target goes through its sampled or
// storage usage, and only an input attachment read keeps the colour bit.
constexpr uint32_t kAttachmentReadUse =
    flagBits(ResourceFlags::DEPTH_STENCIL_ATTACHMENT) | flagBits(ResourceFlags::SHADING_RATE);

}  // namespace

// Narrows what the resource was declared for to what this access does, then lets the graphics
// layer turn it into access flags. For a resource flagged COLOR_ATTACHMENT and SAMPLED, WRITE
// gives colour attachment usage, READ gives sampled usage and READ_WRITE gives both.
ViewFlags getViewAccessFlags(std::string_view name, uint32_t accessType, uint32_t stages, const ResourceGraph& rg,
                             bool asInputAttachment) {
  const ResourceFlags resourceFlags = rg.descriptions[resourceAt(rg, name)].flags;
  const uint32_t f = flagBits(resourceFlags);
  const uint32_t storage =
      hasFlag(resourceFlags, ResourceFlags::STORAGE) ? flagBits(gfx::TextureUsageBit::STORAGE) : 0U;
  const uint32_t sampled =
      hasFlag(resourceFlags, ResourceFlags::SAMPLED) ? flagBits(gfx::TextureUsageBit::SAMPLED) : 0U;
  // Both the resource's flag and the caller's request are needed for the input attachment form,
  // which drops the sampled and storage usage.
  const uint32_t readUsage = (hasFlag(resourceFlags, ResourceFlags::INPUT_ATTACHMENT) && asInputAttachment)
                                 ? (f & kInputAttachmentReadUse)
                                 : ((f & kAttachmentReadUse) | sampled | storage);
  uint32_t usage = 0;
  gfx::MemoryAccessBit memoryAccess = gfx::MemoryAccessBit::NONE;
  switch (accessType) {
    case static_cast<uint32_t>(AccessType::WRITE):
      usage = (f & kWrittenAttachmentUse) | storage;
      memoryAccess = gfx::MemoryAccessBit::WRITE_ONLY;
      break;
    case static_cast<uint32_t>(AccessType::READ):
      usage = readUsage;
      memoryAccess = gfx::MemoryAccessBit::READ_ONLY;
      break;
    case static_cast<uint32_t>(AccessType::READ_WRITE):
      usage = (f & kWrittenAttachmentUse) | storage | readUsage;
      memoryAccess = gfx::MemoryAccessBit::READ_WRITE;
      break;
    // An unknown access type gets the usage of READ_WRITE but leaves the memory access at NONE.
    default:
      usage = (f & kWrittenAttachmentUse) | storage | readUsage;
      break;
  }
  // getDescriptorVisibility answers 0 when it finds nothing, so such a view counts as a
  // fragment-stage access, and the returned stages say so too.
  if (stages == 0) stages = static_cast<uint32_t>(gfx::ShaderStageFlagBit::FRAGMENT);
  // The graphics layer's three-argument mapping is the texture one (usage, access, stages), whatever its
  // parameter's type is called.
  const auto flags = gfx::getAccessFlags(static_cast<gfx::BufferUsageBit>(usage),
                                         memoryAccess,
                                         static_cast<gfx::ShaderStageFlagBit>(stages));
  return {stages, static_cast<uint32_t>(flags)};
}

namespace {

uint32_t layoutVertexOfPass(const RenderGraph& rg, const LayoutGraphData& lg, uint32_t renderVertex) {
  // The start vertex carries kStartRenderVertex, which is no index into the render graph's arrays.
  if (renderVertex >= rg.numVertices()) return kNoVertex;
  const PmrString* layoutName = &rg.layoutNames[renderVertex];
  // A subpass without a layout name of its own uses its parent's; the search goes no higher than
  // that one level.
  if (layoutName->empty()) {
    const uint32_t parent = firstParent(rg, renderVertex);
    if (parent == kNoVertex) return kNoVertex;
    layoutName = &rg.layoutNames[parent];
  }
  // Index keys are rooted paths: "main/shadow" is looked up as "/main/shadow" once cleanPath has
  // run.
  std::string path("/");
  path.append(layoutName->data(), layoutName->size());
  cleanPath(path);
  const auto it = lg.pathIndex.find(std::string_view(path));
  return it == lg.pathIndex.end() ? kNoVertex : it->second;
}

}  // namespace

// Turns the name into a descriptor id, trying descriptors before constants, then searches the
// layout of the pass for the block that holds the id. The first matching block decides; 0 means
// the name, the layout or the entry was not found.
uint32_t getDescriptorVisibility(const RenderGraph& rg, const LayoutGraphData& lg, uint32_t renderVertex,
                                 std::string_view name) {
  uint32_t id = kNoVertex;
  if (auto it = lg.descriptorIndex.find(name); it != lg.descriptorIndex.end()) {
    id = it->second;
  } else if (auto second = lg.constantIndex.find(name); second != lg.constantIndex.end()) {
    id = second->second;
  } else {
    return 0;
  }
  const uint32_t layoutVertex = layoutVertexOfPass(rg, lg, renderVertex);
  if (layoutVertex == kNoVertex || layoutVertex >= lg.vertexSets.size()) return 0;
  for (const auto& set : lg.vertexSets[layoutVertex]) {
    for (const auto& block : set.second.layout.blocks) {
      for (const auto& entry : block.entries) {
        if (entry.descriptorId == id) return block.visibility;
      }
    }
  }
  return 0;
}

// Splits a depth-stencil view into one name per used plane: "ds" with both slots named gives
// "ds/depth" at plane 0 and "ds/stencil" at plane 1. A name that already contains a slash is kept
// as it is and only gets the plane index. The caller must pass an empty vector.
void getPlaneViews(std::string_view name, const AttachmentView& view, PmrVector<PlaneView>& out) {
  const bool isSubresource = name.find('/') != std::string_view::npos;
  const auto alloc = out.get_allocator();
  auto append = [&](std::string_view plane, uint32_t index) {
    PmrString full(name.data(), name.size(), alloc);
    if (!isSubresource) {
      full.append("/");
      full.append(plane.data(), plane.size());
    }
    out.push_back(PlaneView{std::move(full), index});
  };
  if (view.attachmentType == static_cast<uint32_t>(AttachmentType::DEPTH_STENCIL)) {
    // An empty slot name or "_" means the shader does not use that plane.
    auto used = [](const PmrString& slot) { return !slot.empty() && toView(slot) != "_"; };
    if (used(view.slotName)) append("depth", 0);
    if (used(view.secondSlotName)) append("stencil", 1);
  }
  // Covers colour views and depth-stencil views with no used slot. It tests the whole vector, so
  // entries left from an earlier call would suppress it.
  if (out.empty()) out.push_back(PlaneView{PmrString(name.data(), name.size(), alloc), 0});
}

// ---- graph building ----

void buildAccessGraph(const Graphs& graphs) {
  const auto& rg = *graphs.renderGraph;
  auto& ag = *graphs.accessGraph;
  auto& relation = *graphs.relationGraph;
  // The 2 added below are for the start and end vertices. The reservations only save regrowth and
  // set no limit.
  const auto passCount = static_cast<uint32_t>(rg.graphicsPasses.size() + rg.computePasses.size() +
                                               rg.copyPasses.size() + rg.shaderViewPasses.size());
  ag.vertices.reserve(passCount + 2);
  ag.renderVertex.reserve(passCount + 2);
  ag.accessedResources.reserve(passCount + 2);
  ag.passAccessInfo.reserve(passCount + 2);
  ag.passBarriers.reserve(passCount + 2);
  relation.vertices.reserve(passCount + 2);
  relation.accessVertex.reserve(passCount + 2);
  ag.resourceNames.reserve(128);
  ag.resourceIDs.reserve(128);
  ag.resourceNameIndex.reserve(128);
  ag.leafFlags.clear();
  ag.passOrder.clear();
  ag.passOrder.reserve(passCount + 2);
  // Seeds the flags as keeping nothing and read-only, from 1 because 0 is the start vertex.
  // Recording an access to a persistent resource changes them.
  for (uint32_t i = 1; i <= passCount; ++i) ag.leafFlags.emplace(i, LeafFlags{false, true});

  // Has to be the first vertex: addAccessStatus uses the literal 0 as the start vertex, both as a
  // dependency and as a timeline key.
  relation.addVertex(ag.addVertex(kStartRenderVertex));

  // Visit marks per render vertex: 0 not seen, 1 open, 4 finished.
  PmrVector<uint32_t> colors(rg.numVertices(), 0U, rg.get_allocator());
  for (const uint32_t v : rg.vertexOrder) {
    if (firstParent(rg, v) != kNoVertex) continue;  // the top-level passes only
    // Subpasses are collected while their parent pass is open and never start a tree.
    if (holds<GraphicsSubpass>(v, rg) || holds<ComputeSubpass>(v, rg)) continue;
    visitPassTree(rg, v, graphs, colors);
  }
  // Needs the moved regions of all passes, so it runs after the whole visit.
  subresourceAnalysis(ag, *graphs.resourceGraph);

  if (ag.endVertex == kNoVertex) {
    // Comes after every pass so that its id is the highest, and goes into both graphs to keep the
    // ids equal.
    ag.endVertex = ag.addVertex(kNoVertex);
    relation.addVertex(ag.endVertex);
    ag.leafFlags[ag.endVertex] = LeafFlags{true, false};
  }
  for (const auto& [vertex, leaf] : ag.leafFlags) {
    // Entries still here had no later pass consume their output, as addAccessStatus erases the
    // ones that did. The edge goes into the access graph only.
    if (vertex != ag.endVertex && leaf.keepsOutput && !leaf.readOnly) ag.addEdge(vertex, ag.endVertex);
  }
  // The initial order is the visit order, with start first and end last; reorderPasses replaces it
  // when enabled.
  for (const uint32_t accessVertex : relation.accessVertex) ag.passOrder.push_back(accessVertex);
}

// Depth-first visit with its own stack: a vertex is collected when it is first met, and a raster
// pass is finished only after all its children are done.
void visitPassTree(const RenderGraph& rg, uint32_t start, const Graphs& graphs, PmrVector<uint32_t>& colors) {
  struct Entry {
    uint32_t vertex;
    uint32_t next;
  };
  PmrVector<Entry> stack(rg.get_allocator());
  colors[start] = 1;
  collectPassAccesses(graphs, start);
  stack.push_back({start, 0});
  while (!stack.empty()) {
    auto& top = stack.back();
    const auto& children = rg.objects[top.vertex].children;
    uint32_t child = kNoVertex;
    while (top.next < children.size()) {
      const uint32_t c = children[top.next++];
      // A vertex reachable from two parents is collected once, under the one met first.
      if (colors[c] == 0) {
        child = c;
        break;
      }
    }
    if (child != kNoVertex) {
      colors[child] = 1;
      collectPassAccesses(graphs, child);
      // The push can move the stack's storage, so top must not be used after it; the loop fetches
      // it again.
      stack.push_back({child, 0});
      continue;
    }
    // Copied out because pop_back ends the life of the entry top refers to.
    const uint32_t done = top.vertex;
    colors[done] = 4;
    stack.pop_back();
    if (holds<GraphicsPass>(done, rg)) finishRasterPass(graphs, done, get<GraphicsPass>(done, rg));
  }
}

// Sends the pass to the collector of its kind. Compute and shader-view passes get their access
// vertex here; the other collectors are given only the render vertex.
void collectPassAccesses(const Graphs& graphs, uint32_t v) {
  const auto& rg = *graphs.renderGraph;
  switch (rg.kindOf(v)) {
    case RenderGraphKind<GraphicsPass>::value:
      processRasterPass(graphs, v, get<GraphicsPass>(v, rg));
      break;
    case RenderGraphKind<GraphicsSubpass>::value:
      processRasterSubpass(graphs, v, get<GraphicsSubpass>(v, rg));
      break;
    case RenderGraphKind<ComputeSubpass>::value:
      processComputeSubpass(graphs, v, get<ComputeSubpass>(v, rg));
      break;
    case RenderGraphKind<ComputePass>::value: {
      const uint32_t a = detail::addPassVertex(graphs, v);
      // The access map is passed as a reference into accessedResources, so no vertex may be added
      // while the collector runs: growth of that vector would leave the reference dangling.
      processComputeViews(graphs, a, graphs.accessGraph->accessedResources[a], get<ComputePass>(v, rg).computeViews);
      break;
    }
    case RenderGraphKind<ShaderViewPass>::value: {
      const uint32_t a = detail::addPassVertex(graphs, v);
      processComputeViews(graphs, a, graphs.accessGraph->accessedResources[a],
                          get<ShaderViewPass>(v, rg).computeViews);
      break;
    }
    case RenderGraphKind<CopyPass>::value:
      processCopyPass(graphs, v, get<CopyPass>(v, rg));
      break;
    case RenderGraphKind<MovePass>::value:
      startMovePass(graphs, v, get<MovePass>(v, rg));
      break;
    default:
      // Resolve passes and queue-level vertices record nothing.
      break;
  }
}

}  // namespace render
}  // namespace qn
