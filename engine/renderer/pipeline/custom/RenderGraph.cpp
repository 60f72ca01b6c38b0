/*
 * Fills the render graph and moves it between allocators. A vertex is one entry at the same index
 * in several parallel arrays (objects, vertices, names, layoutNames, data, valid), while its
 * payload sits in a list for its kind, reached through the kind and slot number in the vertex's
 * handle. The addVertex overloads all go through addTyped, which appends to those arrays, stores
 * the payload, links the vertex under its parent and notes it in vertexOrder. The arrays must grow
 * together, or ids stop matching.
 */
#include <utility>

#include "core/assets/Material.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXTexture.h"
#include "renderer/pipeline/custom/RenderGraphTypes.h"

namespace qn {
namespace render {

RenderGraph::Object::Object(const allocator_type& alloc) noexcept : children(alloc), parents(alloc) {}
RenderGraph::Object::Object(Object&& rhs, const allocator_type& alloc)
    : children(std::move(rhs.children), alloc), parents(std::move(rhs.parents), alloc) {}
RenderGraph::Object::Object(const Object& rhs, const allocator_type& alloc)
    : children(rhs.children, alloc), parents(rhs.parents, alloc) {}

RenderGraph::Vertex::Vertex(const allocator_type& alloc) noexcept : outEdges(alloc), inEdges(alloc) {}
RenderGraph::Vertex::Vertex(Vertex&& rhs, const allocator_type& alloc)
    : outEdges(std::move(rhs.outEdges), alloc), inEdges(std::move(rhs.inEdges), alloc), handle(rhs.handle) {}
RenderGraph::Vertex::Vertex(const Vertex& rhs, const allocator_type& alloc)
    : outEdges(rhs.outEdges, alloc), inEdges(rhs.inEdges, alloc), handle(rhs.handle) {}

RenderGraph::RenderGraph(const allocator_type& alloc) noexcept
    : objects(alloc),
      vertices(alloc),
      names(alloc),
      layoutNames(alloc),
      data(alloc),
      valid(alloc),
      graphicsPasses(alloc),
      graphicsSubpasses(alloc),
      computeSubpasses(alloc),
      computePasses(alloc),
      resolvePasses(alloc),
      copyPasses(alloc),
      movePasses(alloc),
      shaderViewPasses(alloc),
      renderQueues(alloc),
      scenes(alloc),
      fullscreenQuads(alloc),
      dispatches(alloc),
      clears(alloc),
      viewports(alloc),
      index(alloc),
      vertexOrder(alloc) {}

// Members are listed by hand so that each container is rebuilt on `alloc`; a container added to
// the graph must be added here too, or its contents are lost in the move.
RenderGraph::RenderGraph(RenderGraph&& rhs, const allocator_type& alloc)
    : objects(std::move(rhs.objects), alloc),
      vertices(std::move(rhs.vertices), alloc),
      names(std::move(rhs.names), alloc),
      layoutNames(std::move(rhs.layoutNames), alloc),
      data(std::move(rhs.data), alloc),
      valid(std::move(rhs.valid), alloc),
      graphicsPasses(std::move(rhs.graphicsPasses), alloc),
      graphicsSubpasses(std::move(rhs.graphicsSubpasses), alloc),
      computeSubpasses(std::move(rhs.computeSubpasses), alloc),
      computePasses(std::move(rhs.computePasses), alloc),
      resolvePasses(std::move(rhs.resolvePasses), alloc),
      copyPasses(std::move(rhs.copyPasses), alloc),
      movePasses(std::move(rhs.movePasses), alloc),
      shaderViewPasses(std::move(rhs.shaderViewPasses), alloc),
      renderQueues(std::move(rhs.renderQueues), alloc),
      scenes(std::move(rhs.scenes), alloc),
      fullscreenQuads(std::move(rhs.fullscreenQuads), alloc),
      dispatches(std::move(rhs.dispatches), alloc),
      clears(std::move(rhs.clears), alloc),
      viewports(std::move(rhs.viewports), alloc),
      index(std::move(rhs.index), alloc),
      vertexOrder(std::move(rhs.vertexOrder), alloc) {}

RenderGraph::RenderGraph(RenderGraph&& rhs) noexcept = default;
// Not noexcept, unlike the move constructor: allocator-aware containers may have to allocate when
// the two sides' allocators differ.
RenderGraph& RenderGraph::operator=(RenderGraph&& rhs) = default;
RenderGraph::~RenderGraph() = default;

// Records the edge in both directions. A parent of kNoVertex makes the child a root, and ids past
// the last vertex are ignored. Existing edges are not looked for, so a pair given twice is
// recorded twice.
void addParentChildEdge(uint32_t parentID, uint32_t childID, RenderGraph& g) {
  const uint32_t n = g.numVertices();
  if (parentID == kNoVertex || parentID >= n || childID >= n) return;
  g.objects[parentID].children.push_back(childID);
  g.objects[childID].parents.push_back(parentID);
}

namespace {

// T is named explicitly by the callers, so T&& is a plain rvalue reference and the payload is
// always moved from.
template <typename T>
uint32_t addTyped(T&& payload, std::string_view name, std::string_view layoutName, RenderGraph& g, uint32_t parentID) {
  constexpr uint32_t kind = RenderGraphKind<T>::value;
  const uint32_t id = g.numVertices();
  g.objects.emplace_back();
  g.vertices.emplace_back();
  g.names.emplace_back(name.data(), name.size());
  g.layoutNames.emplace_back(layoutName.data(), layoutName.size());
  g.data.emplace_back();
  g.valid.push_back(false);
  auto& list = RenderGraphKind<T>::list(g);
  // The slot number is the list's size before the payload goes in, so this must precede the
  // emplace_back: the third payload of a kind gets slot 2.
  g.vertices.back().handle.template emplace<kind>(RenderGraphSlot<kind>{static_cast<uint32_t>(list.size())});
  list.emplace_back(std::move(payload));
  // Linked only after the arrays have grown, since addParentChildEdge ignores an id that is not
  // yet below numVertices().
  addParentChildEdge(parentID, id, g);
  // Creation order, which the read/write cycle check walks to find earlier passes.
  g.vertexOrder.push_back(id);
  return id;
}

}  // namespace

#define QN_ADD_VERTEX(Type)                                                                                   \
  uint32_t addVertex(Type&& payload, std::string_view name, std::string_view layoutName, RenderGraph& g,      \
                     uint32_t parentID) {                                                                     \
    return addTyped<Type>(std::move(payload), name, layoutName, g, parentID);                                 \
  }
// One overload per payload type, so the argument's type alone selects the kind and its list.
QN_ADD_VERTEX(GraphicsPass)
QN_ADD_VERTEX(GraphicsSubpass)
QN_ADD_VERTEX(ComputeSubpass)
QN_ADD_VERTEX(ComputePass)
QN_ADD_VERTEX(ResolvePass)
QN_ADD_VERTEX(CopyPass)
QN_ADD_VERTEX(MovePass)
QN_ADD_VERTEX(ShaderViewPass)
QN_ADD_VERTEX(RenderQueue)
QN_ADD_VERTEX(SceneData)
QN_ADD_VERTEX(FullscreenQuad)
QN_ADD_VERTEX(Dispatch)
QN_ADD_VERTEX(PmrVector<RenderTargetClear>)
QN_ADD_VERTEX(gfx::Viewport)
#undef QN_ADD_VERTEX

}  // namespace render
}  // namespace qn
