#pragma once
// The resource graph: every resource the render graph's passes can use, kept for the pipeline's life as
// parallel per-vertex lists on its memory resource. Graph-owned buffers and textures get their device
// objects when a frame prepares them and lose them after a frame that did not; views are children of the
// resource they view; render passes and framebuffers are cached by graphics pass.
#include <boost/variant2/variant.hpp>
#include <cstdint>
#include <string_view>

#include "base/RefCounted.h"
#include "renderer/gfx-base/GFXDef.h"
#include "renderer/pipeline/custom/PmrTypes.h"
#include "renderer/pipeline/custom/RenderGraphTypes.h"
#include "scene/RenderWindow.h"

namespace qn {

namespace gfx {
class Buffer;
class Device;
class Framebuffer;
class Swapchain;
class Texture;
}  // namespace gfx

namespace render {

enum class ResourceDimension : uint32_t { BUFFER = 0, TEXTURE1D = 1, TEXTURE2D = 2, TEXTURE3D = 3 };

enum class ResourceResidency : uint32_t { OWNED = 0, MEMORYLESS = 1, PERSISTENT = 2, EXTERNAL = 3, BACKBUFFER = 4 };

enum class ResourceFlags : uint32_t {
  NONE = 0,
  UNIFORM = 0x1,
  INDIRECT = 0x2,
  STORAGE = 0x4,
  SAMPLED = 0x8,
  COLOR_ATTACHMENT = 0x10,
  DEPTH_STENCIL_ATTACHMENT = 0x20,
  INPUT_ATTACHMENT = 0x40,
  SHADING_RATE = 0x80,
  TRANSFER_SRC = 0x100,
  TRANSFER_DST = 0x200,
};
constexpr ResourceFlags operator|(ResourceFlags a, ResourceFlags b) {
  return static_cast<ResourceFlags>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
constexpr bool hasFlag(ResourceFlags flags, ResourceFlags bit) {
  return (static_cast<uint32_t>(flags) & static_cast<uint32_t>(bit)) != 0;
}

struct ResourceDesc {
  ResourceDimension dimension{ResourceDimension::BUFFER};
  uint32_t alignment{0};
  uint32_t width{0};
  uint32_t height{0};
  uint16_t depthOrArraySize{0};
  uint16_t mipLevels{0};
  gfx::Format format{gfx::Format::UNKNOWN};
  gfx::SampleCount sampleCount{gfx::SampleCount::X1};
  gfx::TextureFlags textureFlags{gfx::TextureFlagBit::NONE};
  ResourceFlags flags{ResourceFlags::NONE};
  gfx::TextureType viewType{gfx::TextureType::TEX2D};
};

// ---- payloads of the nine kinds ----
struct OwnedResource {
  uint32_t value{0};
};
struct OwnedBuffer {
  IntrusivePtr<gfx::Buffer> buffer;
  uint64_t fenceValue{0};
};
struct OwnedTexture {
  IntrusivePtr<gfx::Texture> texture;
  uint64_t fenceValue{0};
};
struct ImportedBuffer {
  IntrusivePtr<gfx::Buffer> buffer;
  uint64_t fenceValue{0};
};
struct ImportedTexture {
  IntrusivePtr<gfx::Texture> texture;
  uint64_t fenceValue{0};
};
struct FramebufferResource {
  IntrusivePtr<gfx::Framebuffer> framebuffer;
};
struct WindowResource {
  gfx::Swapchain* swapchain{nullptr};
  // Held: an off-screen window its owner destroys (a probe's texture) stays readable until the resource is
  // re-stated; its framebuffer is gone by then and the resource reads as having no texture.
  IntrusivePtr<scene::RenderWindow> renderWindow;
  uint32_t currentID{0};
  uint32_t depthStencilID{0};
  uint32_t generation{0xFFFFFFFFU};
};
struct FormatAliasView {
  gfx::Format format{gfx::Format::UNKNOWN};
};
struct TextureSubview {
  IntrusivePtr<gfx::Texture> textureView;
  gfx::Format format{gfx::Format::UNKNOWN};
  uint16_t baseLevel{0};
  uint16_t levelCount{1};
  uint16_t baseLayer{0};
  uint16_t layerCount{1};
  uint16_t basePlane{0};
  uint16_t planeCount{1};
};

template <uint32_t Kind>
struct ResourceGraphSlot {
  uint32_t value{0};
};
using ResourceGraphHandle =
    boost::variant2::variant<ResourceGraphSlot<0>, ResourceGraphSlot<1>, ResourceGraphSlot<2>, ResourceGraphSlot<3>,
                             ResourceGraphSlot<4>, ResourceGraphSlot<5>, ResourceGraphSlot<6>, ResourceGraphSlot<7>,
                             ResourceGraphSlot<8>>;

// A texture subview with its chain of parent subviews folded in, and the root it views.
struct ResolvedSubview {
  gfx::Texture* textureView{nullptr};
  gfx::Format format{gfx::Format::UNKNOWN};
  uint16_t baseLevel{0};
  uint16_t levelCount{1};
  uint16_t baseLayer{0};
  uint16_t layerCount{1};
  uint16_t basePlane{0};
  uint16_t planeCount{1};
  uint32_t root{0xFFFFFFFFU};
};

struct ResourceGraph {
  using allocator_type = PmrAllocator;
  allocator_type get_allocator() const noexcept { return vertices.get_allocator(); }

  struct Vertex {
    using allocator_type = PmrAllocator;
    allocator_type get_allocator() const noexcept { return outEdges.get_allocator(); }
    explicit Vertex(const allocator_type& alloc) noexcept;
    Vertex(Vertex&& rhs, const allocator_type& alloc);
    Vertex(const Vertex& rhs, const allocator_type& alloc);
    Vertex(Vertex&& rhs) noexcept = default;
    Vertex(const Vertex& rhs) = default;
    Vertex& operator=(Vertex&& rhs) = default;
    Vertex& operator=(const Vertex& rhs) = default;

    PmrVector<uint32_t> outEdges;
    PmrVector<uint32_t> inEdges;
    ResourceGraphHandle handle;
  };

  explicit ResourceGraph(const allocator_type& alloc) noexcept;
  ResourceGraph(const ResourceGraph&) = delete;
  ResourceGraph& operator=(const ResourceGraph&) = delete;
  ~ResourceGraph();

  uint32_t numVertices() const noexcept { return static_cast<uint32_t>(vertices.size()); }
  uint32_t kindOf(uint32_t v) const noexcept { return static_cast<uint32_t>(vertices[v].handle.index()); }
  // The vertex registered under the name, or 0xFFFFFFFF.
  uint32_t find(std::string_view name) const noexcept;
  bool contains(std::string_view name) const noexcept { return find(name) != 0xFFFFFFFFU; }

  // ---- queries ----
  bool isTexture(uint32_t v) const noexcept;
  bool isTextureView(uint32_t v) const noexcept;
  gfx::Buffer* getBuffer(uint32_t v) const noexcept;
  gfx::Texture* getTexture(uint32_t v) const noexcept;

  // ---- device objects ----
  // Creates (or re-creates) what v needs this frame and stamps nextFenceValue on graph-owned resources.
  void prepareResource(gfx::Device* device, uint32_t v);
  // Releases graph-owned buffers and textures not prepared after the completed fence value.
  void releaseUnused(uint64_t completedFenceValue);
  // Notices recreated swapchains; then every cached framebuffer goes.
  void checkSwapchains();
  // Removes every cached framebuffer that uses the texture.
  void dropFramebuffersUsing(gfx::Texture* texture);
  // Folds a subview's chain of parent subviews; bad_variant_access when v is no subview or its chain does
  // not end at a resource of kind 0 to 6.
  ResolvedSubview resolveSubview(uint32_t v) const;

  PmrVector<Vertex> vertices;
  PmrVector<PmrString> names;
  PmrVector<ResourceDesc> descriptions;
  PmrVector<ResourceResidency> residencies;
  PmrVector<uint32_t> states;
  PmrVector<gfx::SamplerInfo> samplerInfo;
  PmrVector<OwnedResource> resources;
  PmrVector<OwnedBuffer> ownedBuffers;
  PmrVector<OwnedTexture> ownedTextures;
  PmrVector<ImportedBuffer> importedBuffers;
  PmrVector<ImportedTexture> importedTextures;
  PmrVector<FramebufferResource> framebuffers;
  PmrVector<WindowResource> windows;
  PmrVector<FormatAliasView> formatViews;
  PmrVector<TextureSubview> subviews;
  PmrUnorderedMap<PmrString, uint32_t, PmrStringHash> valueIndex;
  // One pass record can need several render passes in a frame (two passes clearing the same target hand it
  // over differently), so a key may hold several entries.
  PmrUnorderedMultiMap<GraphicsPass, PassFramebuffer, GraphicsPassHash, GraphicsPassKeyEqual> framebufferCache;
  uint64_t nextFenceValue{0};
  uint64_t version{0};

 private:
  void prepareOwnedTexture(gfx::Device* device, uint32_t v);
  void createSubviewTexture(gfx::Device* device, const ResolvedSubview& subview, uint32_t root, TextureSubview& payload);
};

template <typename T>
struct ResourceGraphKind;
#define QN_RESOURCE_GRAPH_KIND(Type, Kind, Member)                           \
  template <>                                                               \
  struct ResourceGraphKind<Type> {                                          \
    static constexpr uint32_t value = Kind;                                 \
    static PmrVector<Type>& list(ResourceGraph& g) { return g.Member; }     \
  };
QN_RESOURCE_GRAPH_KIND(OwnedResource, 0, resources)
QN_RESOURCE_GRAPH_KIND(OwnedBuffer, 1, ownedBuffers)
QN_RESOURCE_GRAPH_KIND(OwnedTexture, 2, ownedTextures)
QN_RESOURCE_GRAPH_KIND(ImportedBuffer, 3, importedBuffers)
QN_RESOURCE_GRAPH_KIND(ImportedTexture, 4, importedTextures)
QN_RESOURCE_GRAPH_KIND(FramebufferResource, 5, framebuffers)
QN_RESOURCE_GRAPH_KIND(WindowResource, 6, windows)
QN_RESOURCE_GRAPH_KIND(FormatAliasView, 7, formatViews)
QN_RESOURCE_GRAPH_KIND(TextureSubview, 8, subviews)
#undef QN_RESOURCE_GRAPH_KIND

template <typename T>
T& get(uint32_t v, ResourceGraph& g) {
  const auto& slot = boost::variant2::get<ResourceGraphKind<T>::value>(g.vertices[v].handle);
  return ResourceGraphKind<T>::list(g)[slot.value];
}
template <typename T>
const T& get(uint32_t v, const ResourceGraph& g) {
  return get<T>(v, const_cast<ResourceGraph&>(g));
}
template <typename T>
bool holds(uint32_t v, const ResourceGraph& g) noexcept {
  return g.vertices[v].handle.index() == ResourceGraphKind<T>::value;
}

// The insertion step, one per kind: appends the vertex and its lists, registers the name (an existing
// entry stays), appends the payload and links the vertex below parentID (0xFFFFFFFF for none).
#define QN_DECLARE_ADD_RESOURCE(Type)                                                                          \
  uint32_t addResourceVertex(std::string_view name, const ResourceDesc& desc, ResourceResidency residency,       \
                             uint32_t state, const gfx::SamplerInfo& sampler, Type&& payload, ResourceGraph& g, \
                             uint32_t parentID = 0xFFFFFFFFU);
QN_DECLARE_ADD_RESOURCE(OwnedResource)
QN_DECLARE_ADD_RESOURCE(OwnedBuffer)
QN_DECLARE_ADD_RESOURCE(OwnedTexture)
QN_DECLARE_ADD_RESOURCE(ImportedBuffer)
QN_DECLARE_ADD_RESOURCE(ImportedTexture)
QN_DECLARE_ADD_RESOURCE(FramebufferResource)
QN_DECLARE_ADD_RESOURCE(WindowResource)
QN_DECLARE_ADD_RESOURCE(FormatAliasView)
QN_DECLARE_ADD_RESOURCE(TextureSubview)
#undef QN_DECLARE_ADD_RESOURCE

// Records that childID views (belongs to) parentID; nothing for 0xFFFFFFFF or ids of no vertex.
void addParentChildEdge(uint32_t parentID, uint32_t childID, ResourceGraph& g);

}  // namespace render
}  // namespace qn
