/*
 * Builds the resource graph's vertices and answers lookups by name. Each added resource gets one
 * entry in the per-vertex lists and one in the list of its own kind, and the vertex handle ties
 * the two together. A vertex ID is a plain index, so the per-vertex lists must grow in step. Views
 * are linked to the resource they view by edges recorded at both ends.
 */
#include "renderer/pipeline/custom/ResourceGraph.h"

#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXFramebuffer.h"
#include "renderer/gfx-base/GFXRenderPass.h"
#include "renderer/gfx-base/GFXTexture.h"

namespace qn {
namespace render {

ResourceGraph::Vertex::Vertex(const allocator_type& alloc) noexcept : outEdges(alloc), inEdges(alloc) {}
// The handle holds only a kind and an index, so copying it is enough; the edge lists are rebuilt
// on the given allocator.
ResourceGraph::Vertex::Vertex(Vertex&& rhs, const allocator_type& alloc)
    : outEdges(std::move(rhs.outEdges), alloc), inEdges(std::move(rhs.inEdges), alloc), handle(rhs.handle) {}
ResourceGraph::Vertex::Vertex(const Vertex& rhs, const allocator_type& alloc)
    : outEdges(rhs.outEdges, alloc), inEdges(rhs.inEdges, alloc), handle(rhs.handle) {}

ResourceGraph::ResourceGraph(const allocator_type& alloc) noexcept
    : vertices(alloc),
      names(alloc),
      descriptions(alloc),
      residencies(alloc),
      states(alloc),
      samplerInfo(alloc),
      resources(alloc),
      ownedBuffers(alloc),
      ownedTextures(alloc),
      importedBuffers(alloc),
      importedTextures(alloc),
      framebuffers(alloc),
      windows(alloc),
      formatViews(alloc),
      subviews(alloc),
      valueIndex(alloc),
      framebufferCache(alloc) {}

// Defined here because the header only forward-declares the device classes whose references the
// payloads release.
ResourceGraph::~ResourceGraph() = default;

uint32_t ResourceGraph::find(std::string_view name) const noexcept {
  // C++17's unordered_map has no lookup by view: the key is built on the graph's resource.
  const PmrString key(name.data(), name.size(), get_allocator());
  const auto it = valueIndex.find(key);
  // The miss value is also the one addParentChildEdge takes as no parent.
  return it == valueIndex.end() ? 0xFFFFFFFFU : it->second;
}

void addParentChildEdge(uint32_t parentID, uint32_t childID, ResourceGraph& g) {
  const uint32_t n = g.numVertices();
  if (parentID == 0xFFFFFFFFU || parentID >= n || childID >= n) return;
  g.vertices[parentID].outEdges.push_back(childID);
  g.vertices[childID].inEdges.push_back(parentID);
}

namespace {

// The ID and the slot are both read before their lists grow. With five vertices, two of them
// OwnedTexture, a new OwnedTexture gets ID 5 and slot 2.
template <typename T>
uint32_t addTyped(std::string_view name, const ResourceDesc& desc, ResourceResidency residency, uint32_t state,
                  const gfx::SamplerInfo& sampler, T&& payload, ResourceGraph& g, uint32_t parentID) {
  constexpr uint32_t kind = ResourceGraphKind<T>::value;
  const uint32_t id = g.numVertices();
  g.vertices.emplace_back();
  // For a duplicate name the new vertex is still added, but find keeps returning the first one.
  g.valueIndex.emplace(PmrString(name.data(), name.size(), g.get_allocator()), id);
  g.names.emplace_back(name.data(), name.size());
  g.descriptions.push_back(desc);
  g.residencies.push_back(residency);
  g.states.push_back(state);
  g.samplerInfo.push_back(sampler);
  auto& list = ResourceGraphKind<T>::list(g);
  g.vertices.back().handle.template emplace<kind>(ResourceGraphSlot<kind>{static_cast<uint32_t>(list.size())});
  list.emplace_back(std::move(payload));
  // Linking comes last because an ID not yet below numVertices() would be ignored.
  addParentChildEdge(parentID, id, g);
  return id;
}

}  // namespace

// Naming Type explicitly keeps T a non-reference type, which the ResourceGraphKind lookup needs.
#define QN_DEFINE_ADD_RESOURCE(Type)                                                                           \
  uint32_t addResourceVertex(std::string_view name, const ResourceDesc& desc, ResourceResidency residency,       \
                             uint32_t state, const gfx::SamplerInfo& sampler, Type&& payload, ResourceGraph& g, \
                             uint32_t parentID) {                                                               \
    return addTyped<Type>(name, desc, residency, state, sampler, std::move(payload), g, parentID);              \
  }
QN_DEFINE_ADD_RESOURCE(OwnedResource)
QN_DEFINE_ADD_RESOURCE(OwnedBuffer)
QN_DEFINE_ADD_RESOURCE(OwnedTexture)
QN_DEFINE_ADD_RESOURCE(ImportedBuffer)
QN_DEFINE_ADD_RESOURCE(ImportedTexture)
QN_DEFINE_ADD_RESOURCE(FramebufferResource)
QN_DEFINE_ADD_RESOURCE(WindowResource)
QN_DEFINE_ADD_RESOURCE(FormatAliasView)
QN_DEFINE_ADD_RESOURCE(TextureSubview)
#undef QN_DEFINE_ADD_RESOURCE

}  // namespace render
}  // namespace qn
