// The device objects behind the resource graph: queries, preparation for a frame, release of what a frame
// did not use, swapchain generations and the framebuffer cache's invalidation.
#include <boost/variant2/variant.hpp>

#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-base/GFXFramebuffer.h"
#include "renderer/gfx-base/GFXRenderPass.h"
#include "renderer/gfx-base/GFXSwapchain.h"
#include "renderer/gfx-base/GFXTexture.h"
#include "renderer/pipeline/custom/ResourceGraph.h"
#include "scene/RenderWindow.h"

namespace qn {
namespace render {

namespace {

// The graph's own kind traits.
constexpr uint32_t kOwnedResource = ResourceGraphKind<OwnedResource>::value;
constexpr uint32_t kOwnedBuffer = ResourceGraphKind<OwnedBuffer>::value;
constexpr uint32_t kOwnedTexture = ResourceGraphKind<OwnedTexture>::value;
constexpr uint32_t kImportedBuffer = ResourceGraphKind<ImportedBuffer>::value;
constexpr uint32_t kImportedTexture = ResourceGraphKind<ImportedTexture>::value;
constexpr uint32_t kFramebuffer = ResourceGraphKind<FramebufferResource>::value;
constexpr uint32_t kWindow = ResourceGraphKind<WindowResource>::value;
constexpr uint32_t kFormatView = ResourceGraphKind<FormatAliasView>::value;
constexpr uint32_t kSubview = ResourceGraphKind<TextureSubview>::value;
// The views come after every kind that holds storage: a view chain's root is a kind up to the window.
static_assert(kOwnedResource < kWindow && kOwnedBuffer < kWindow && kOwnedTexture < kWindow &&
                  kImportedBuffer < kWindow && kImportedTexture < kWindow && kFramebuffer < kWindow &&
                  kFormatView > kWindow && kSubview > kWindow,
              "the view kinds follow the kinds that hold storage");

// Drops the graph's reference; the last owner also destroys the object so that its back-end storage goes
// with it.
template <typename T>
void releaseObject(IntrusivePtr<T>& p) {
  // An empty pointer is accepted, so callers can release an entry whose object was never made.
  T* object = p.get();
  if (object == nullptr) return;
  // The count is read while this reference still counts: 1 means nobody else holds the object, 2
  // or more means it lives on and only the graph's share goes. destroy() has to precede reset(),
  // which may delete the object.
  if (static_cast<RefCounted*>(object)->getRefCount() == 1) object->destroy();
  p.reset();
}

// Adds up one bit per recognised flag: SAMPLED with COLOR_ATTACHMENT gives 0x4 | 0x10 = 0x14.
// Flags not tested here, such as UNIFORM or INDIRECT, leave no trace in the result.
gfx::TextureUsage textureUsageOf(ResourceFlags flags) {
  uint32_t usage = 0;
  if (hasFlag(flags, ResourceFlags::TRANSFER_SRC)) usage |= 0x1;
  if (hasFlag(flags, ResourceFlags::TRANSFER_DST)) usage |= 0x2;
  if (hasFlag(flags, ResourceFlags::SAMPLED)) usage |= 0x4;
  if (hasFlag(flags, ResourceFlags::STORAGE)) usage |= 0x8;
  if (hasFlag(flags, ResourceFlags::COLOR_ATTACHMENT)) usage |= 0x10;
  if (hasFlag(flags, ResourceFlags::DEPTH_STENCIL_ATTACHMENT)) usage |= 0x20;
  if (hasFlag(flags, ResourceFlags::INPUT_ATTACHMENT)) usage |= 0x40;
  if (hasFlag(flags, ResourceFlags::SHADING_RATE)) usage |= 0x80;
  return static_cast<gfx::TextureUsage>(usage);
}

// UNIFORM with STORAGE gives 0x3 | 0x10 | 0x20 = 0x33; without a matching flag the result is just
// the transfer bits, 0x3.
gfx::BufferUsage bufferUsageOf(ResourceFlags flags) {
  uint32_t usage = 0x3;  // every graph buffer is a transfer source and destination
  if (hasFlag(flags, ResourceFlags::UNIFORM)) usage |= 0x10;
  if (hasFlag(flags, ResourceFlags::STORAGE)) usage |= 0x20;
  if (hasFlag(flags, ResourceFlags::INDIRECT)) usage |= 0x40;
  return static_cast<gfx::BufferUsage>(usage);
}

// Compares by pointer identity. The texture must not be null: a null would equal the missing depth
// texture of a colour-only framebuffer and report a match, which is why dropFramebuffersUsing
// returns early on null.
bool framebufferUses(const gfx::Framebuffer* framebuffer, const gfx::Texture* texture) {
  if (framebuffer == nullptr) return false;
  for (const gfx::Texture* t : framebuffer->getColorTextures()) {
    if (t == texture) return true;
  }
  return framebuffer->getDepthStencilTexture() == texture;
}

// Releases the objects but leaves the map slot in place; the caller has to erase it or clear the
// cache afterwards.
void destroyEntry(PassFramebuffer& entry) {
  releaseObject(entry.framebuffer);
  releaseObject(entry.renderPass);
}

// Returns 0xFFFFFFFF for a vertex without a parent, so callers test for that value before they
// index the graph. Further in-edges are ignored.
uint32_t firstParent(const ResourceGraph& g, uint32_t v) {
  const auto& parents = g.vertices[v].inEdges;
  return parents.empty() ? 0xFFFFFFFFU : parents.front();
}

}  // namespace

bool ResourceGraph::isTexture(uint32_t v) const noexcept { return kindOf(v) != kOwnedBuffer; }

bool ResourceGraph::isTextureView(uint32_t v) const noexcept {
  const uint32_t kind = kindOf(v);
  return kind == kFormatView || kind == kSubview;
}

gfx::Buffer* ResourceGraph::getBuffer(uint32_t v) const noexcept {
  if (kindOf(v) != kOwnedBuffer) return nullptr;
  return get<OwnedBuffer>(v, *this).buffer.get();
}

// Null means the vertex has no texture to give at the moment, for instance an owned texture or a
// subview that has not been prepared yet. Callers have to check.
gfx::Texture* ResourceGraph::getTexture(uint32_t v) const noexcept {
  switch (kindOf(v)) {
    case kOwnedTexture: return get<OwnedTexture>(v, *this).texture.get();
    case kFramebuffer: {
      // A framebuffer is represented by its first colour texture, so one with depth only yields
      // null.
      const auto* framebuffer = get<FramebufferResource>(v, *this).framebuffer.get();
      if (framebuffer == nullptr || framebuffer->getColorTextures().empty()) return nullptr;
      return framebuffer->getColorTextures().front();
    }
    case kWindow: {
      const auto& window = get<WindowResource>(v, *this);
      // The swapchain takes precedence; the render window's framebuffer is consulted only without
      // one.
      if (window.swapchain != nullptr) return window.swapchain->getColorTexture();
      if (window.renderWindow == nullptr) return nullptr;
      const gfx::Framebuffer* framebuffer = window.renderWindow->getFramebuffer();
      if (framebuffer == nullptr || framebuffer->getColorTextures().empty()) return nullptr;
      return framebuffer->getColorTextures().front();
    }
    case kSubview: return get<TextureSubview>(v, *this).textureView.get();
    default: return nullptr;
  }
}

// Turns offsets that are relative to the parent view into offsets on the texture that holds the
// storage, by adding up every parent subview's bases. A view with baseLevel 1 on a view with
// baseLevel 2 resolves to level 3 of the root. Format, counts and the view object stay those of v
// itself.
ResolvedSubview ResourceGraph::resolveSubview(uint32_t v) const {
  const TextureSubview& view = get<TextureSubview>(v, *this);  // bad_variant_access for another kind
  ResolvedSubview result;
  result.textureView = view.textureView.get();
  result.format = view.format;
  result.baseLevel = view.baseLevel;
  result.levelCount = view.levelCount;
  result.baseLayer = view.baseLayer;
  result.layerCount = view.layerCount;
  result.basePlane = view.basePlane;
  result.planeCount = view.planeCount;
  uint32_t p = firstParent(*this, v);
  // A chain is at most as long as the graph: anything longer loops through its own views.
  uint32_t steps = 0;
  while (p != 0xFFFFFFFFU && p < numVertices() && kindOf(p) == kSubview) {
    // With 5 vertices, five steps are accepted and the sixth throws, so a cycle ends in an
    // exception and not in an endless loop.
    if (++steps > numVertices()) throw boost::variant2::bad_variant_access();
    const TextureSubview& parent = get<TextureSubview>(p, *this);
    result.baseLevel = static_cast<uint16_t>(result.baseLevel + parent.baseLevel);
    result.baseLayer = static_cast<uint16_t>(result.baseLayer + parent.baseLayer);
    result.basePlane = static_cast<uint16_t>(result.basePlane + parent.basePlane);
    p = firstParent(*this, p);
  }
  // The walk stops at the first vertex that is not a subview. It throws if there is no parent, if
  // the index is out of range or if that vertex is a format view, so result.root is at most
  // kWindow in kind.
  if (p == 0xFFFFFFFFU || p >= numVertices() || kindOf(p) > kWindow) throw boost::variant2::bad_variant_access();
  result.root = p;
  return result;
}

// The root's texture must exist before this call, since the view is made on whatever
// getTexture(root) returns. The offsets must be the resolved ones, relative to the root and not to
// the parent view.
void ResourceGraph::createSubviewTexture(gfx::Device* device, const ResolvedSubview& subview, uint32_t root,
                                         TextureSubview& payload) {
  gfx::TextureViewInfo info;
  info.texture = getTexture(root);
  // The view type comes from the root's description; the subview's own description is not
  // consulted here.
  info.type = descriptions[root].viewType;
  info.format = subview.format;
  info.baseLevel = subview.baseLevel;
  info.levelCount = subview.levelCount;
  info.baseLayer = subview.baseLayer;
  info.layerCount = subview.layerCount;
  info.basePlane = subview.basePlane;
  info.planeCount = subview.planeCount;
  IntrusivePtr<gfx::Texture> view(device->createTexture(info));
  // The old view is given up only once the new one exists, so an exception from createTexture
  // leaves the payload as it was.
  releaseObject(payload.textureView);
  payload.textureView = std::move(view);
}

// Keeps the current texture while width, height and format match the description, and otherwise
// makes a new one and moves the direct subviews over to it. Either way the resource is stamped as
// used.
void ResourceGraph::prepareOwnedTexture(gfx::Device* device, uint32_t v) {
  OwnedTexture& owned = get<OwnedTexture>(v, *this);
  const ResourceDesc& desc = descriptions[v];
  const gfx::Texture* current = owned.texture.get();
  if (current == nullptr || current->getWidth() != desc.width || current->getHeight() != desc.height ||
      current->getFormat() != desc.format) {
    gfx::TextureInfo info;
    info.type = desc.viewType;
    info.usage = textureUsageOf(desc.flags);
    info.format = desc.format;
    info.width = desc.width;
    info.height = desc.height;
    info.flags = desc.textureFlags;
    // depthOrArraySize has two meanings. A value of 6 becomes depth 6 with one layer for a TEX3D,
    // and six layers with depth 1 for the other types.
    const bool volume = desc.viewType == gfx::TextureType::TEX3D;
    info.layerCount = volume ? 1 : desc.depthOrArraySize;
    info.levelCount = desc.mipLevels;
    info.samples = desc.sampleCount;
    info.depth = volume ? desc.depthOrArraySize : 1;
    IntrusivePtr<gfx::Texture> texture(device->createTexture(info));
    if (owned.texture) {
      // The old texture goes: no cached framebuffer may keep drawing into it.
      dropFramebuffersUsing(owned.texture.get());
      // This follows the cache search because the search identifies framebuffers by this very
      // pointer.
      releaseObject(owned.texture);
    }
    // The new texture has to be stored before the loop below: createSubviewTexture fetches it
    // again through getTexture(root).
    get<OwnedTexture>(v, *this).texture = std::move(texture);
    // The views of a re-made texture are re-made on it.
    for (const uint32_t child : vertices[v].outEdges) {
      if (kindOf(child) != kSubview) continue;
      // For a direct child the resolved root is v itself, so the view lands on the texture stored
      // just above.
      const ResolvedSubview resolved = resolveSubview(child);
      createSubviewTexture(device, resolved, resolved.root, get<TextureSubview>(child, *this));
    }
  }
  // The stamp is renewed even when the texture was kept; without it releaseUnused would take a
  // texture in use for an idle one.
  get<OwnedTexture>(v, *this).fenceValue = nextFenceValue;
}

// Makes the object behind a vertex if needed and stamps owned storage with the coming fence value.
// Views recurse to their root, which is never a view, so the recursion is one level deep.
void ResourceGraph::prepareResource(gfx::Device* device, uint32_t v) {
  switch (kindOf(v)) {
    case kOwnedBuffer: {
      OwnedBuffer& owned = get<OwnedBuffer>(v, *this);
      if (!owned.buffer) {
        const ResourceDesc& desc = descriptions[v];
        gfx::BufferInfo info;
        info.usage = bufferUsageOf(desc.flags);
        info.memUsage = gfx::MemoryUsageBit::DEVICE;
        // A buffer's size is carried in the description's width, with a stride of 1.
        info.size = desc.width;
        info.stride = 1;
        info.flags = gfx::BufferFlagBit::NONE;
        owned.buffer = device->createBuffer(info);
      }
      // Stamped on each call, not only on creation, so that releaseUnused sees the latest use.
      owned.fenceValue = nextFenceValue;
      break;
    }
    case kOwnedTexture: prepareOwnedTexture(device, v); break;
    case kFormatView: {
      uint32_t p = firstParent(*this, v);
      uint32_t steps = 0;
      // Climbs through format views and subviews alike until it meets storage. Unlike
      // resolveSubview it does not throw: a missing parent or a cycle ends the walk, and the test
      // below then prepares nothing.
      while (p != 0xFFFFFFFFU && p < numVertices() && isTextureView(p) && ++steps <= numVertices()) {
        p = firstParent(*this, p);
      }
      if (p != 0xFFFFFFFFU && p < numVertices() && !isTextureView(p)) prepareResource(device, p);
      break;
    }
    case kSubview: {
      const ResolvedSubview resolved = resolveSubview(v);
      // The root goes first, because the view can only be made on an existing texture.
      prepareResource(device, resolved.root);
      TextureSubview& view = get<TextureSubview>(v, *this);
      const ResourceDesc& desc = descriptions[v];
      // Read after the root was prepared: that step may have replaced this view, and a pointer
      // taken earlier could refer to the released one.
      const gfx::Texture* current = view.textureView.get();
      if (current == nullptr || current->getWidth() != desc.width || current->getHeight() != desc.height ||
          current->getFormat() != desc.format) {
        createSubviewTexture(device, resolveSubview(v), resolved.root, view);
      }
      break;
    }
    default: break;  // kinds 0, 3, 4, 5 and 6 bring their objects along
  }
  (void)kOwnedResource;
  (void)kImportedBuffer;
  (void)kImportedTexture;
}

// Frees what was last stamped at or below the completed value: a stamp of 8 survives a call with 7
// and goes with 8. Textures take the cached framebuffers that use them along, whatever those
// entries' own stamps; the remaining entries are then judged by theirs.
void ResourceGraph::releaseUnused(uint64_t completedFenceValue) {
  for (uint32_t v = 0; v < numVertices(); ++v) {
    const uint32_t kind = kindOf(v);
    if (kind == kOwnedBuffer) {
      OwnedBuffer& owned = get<OwnedBuffer>(v, *this);
      if (owned.buffer && owned.fenceValue <= completedFenceValue) releaseObject(owned.buffer);
    } else if (kind == kOwnedTexture) {
      OwnedTexture& owned = get<OwnedTexture>(v, *this);
      if (owned.texture && owned.fenceValue <= completedFenceValue) {
        // Must run before the release, while the pointer still identifies the texture in the
        // cache.
        dropFramebuffersUsing(owned.texture.get());
        releaseObject(owned.texture);
        const ResourceResidency residency = residencies[v];
        // For these residencies the recorded state returns to 0 together with the texture, so the
        // old object's state is not carried over to its successor. Other residencies keep their
        // entry.
        if (residency == ResourceResidency::PERSISTENT || residency == ResourceResidency::EXTERNAL ||
            residency == ResourceResidency::BACKBUFFER) {
          states[v] = 0;
        }
      }
    }
  }
  // A pass whose size or attachments change keys a new entry each frame: entries the frame did not draw
  // with go, so the cache holds at most the frame's passes.
  for (auto it = framebufferCache.begin(); it != framebufferCache.end();) {
    if (it->second.fenceValue <= completedFenceValue) {
      destroyEntry(it->second);
      // erase returns the following entry, so the iterator advances only in the other branch.
      it = framebufferCache.erase(it);
    } else {
      ++it;
    }
  }
}

// Compares each window's remembered generation with its swapchain's. One difference is enough to
// empty the whole framebuffer cache, since entries are not matched to windows here.
void ResourceGraph::checkSwapchains() {
  bool changed = false;
  for (auto& window : windows) {
    if (window.swapchain == nullptr) continue;
    const uint32_t generation = window.swapchain->getGeneration();
    if (window.generation != generation) {
      // Updated before the cache is cleared and for every changed window in the same pass, so two
      // changed swapchains cause one clearing and the next call finds nothing new.
      window.generation = generation;
      changed = true;
    }
  }
  if (changed && !framebufferCache.empty()) {
    // clear() alone would only drop references; destroyEntry also calls destroy() on objects the
    // cache was the last to own.
    for (auto& [pass, entry] : framebufferCache) destroyEntry(entry);
    framebufferCache.clear();
  }
}

void ResourceGraph::dropFramebuffersUsing(gfx::Texture* texture) {
  // Null would otherwise match every framebuffer that has no depth texture.
  if (texture == nullptr) return;
  for (auto it = framebufferCache.begin(); it != framebufferCache.end();) {
    if (framebufferUses(it->second.framebuffer.get(), texture)) {
      destroyEntry(it->second);
      it = framebufferCache.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace render
}  // namespace qn
