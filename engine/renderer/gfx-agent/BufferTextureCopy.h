#pragma once
// Packs the caller's upload data into one private block at once, so the upload can run later on the
// device thread while the caller reuses its memory.
#include <cstdint>
#include <cstring>
#include <memory>

#include "base/memory/ThreadSafeLinearAllocator.h"
#include "renderer/gfx-agent/GFXAgentMessages.h"
#include "renderer/gfx-agent/ObjectAgents.h"

namespace qn {
namespace gfx {

namespace detail {
constexpr size_t align16(size_t n) { return (n + 15) & ~static_cast<size_t>(15); }
// formatSize that answers 0 for an empty extent instead of wrapping around.
inline size_t layerBytes(Format format, uint32_t w, uint32_t h, uint32_t d) {
  if (w == 0 || h == 0 || d == 0) return 0;
  return formatSize(format, w, h, d);
}
// Carves one 16-aligned layer block. An empty layer takes no bytes but still gets a real address, the
// aligned cursor (at most the block's end, as every piece of the block is a multiple of 16 bytes), so the
// back end never receives a null destination.
inline uint8_t* carveLayer(ThreadSafeLinearAllocator& allocator, size_t bytes) {
  if (bytes > 0) return static_cast<uint8_t*>(allocator.allocate(bytes, 16));
  const auto base = reinterpret_cast<uintptr_t>(allocator.getBuffer());
  if (base == 0) return nullptr;
  return reinterpret_cast<uint8_t*>((base + allocator.getUsedSize() + 15) & ~static_cast<uintptr_t>(15));
}
}  // namespace detail

// target is the wrapped device or a wrapped command buffer; queue is the queue the upload travels on.
// The caller passes one source pointer per layer of each region, in region order and layer order (what the
// script API hands over: one buffer per layer). The back ends read one pointer per region, a region covering
// several layers holding them one after another: the copy handed on is packed that way, one block per region,
// its layers consecutive at the extent's pitch, so a region after a multi-layer one still finds its own block.
template <typename Target>
void doBufferTextureCopy(const uint8_t* const* buffers, Texture* texture, const BufferTextureCopy* regions,
                         uint32_t count, MessageQueue* queue, Target* target) {
  if (!texture || (count > 0 && (!regions || !buffers))) return;
  Texture* actorTexture = actorOf<TextureAgent>(texture);
  const Format format = texture->isTextureView() ? texture->getViewInfo().format : texture->getFormat();
  const uint32_t blockHeight = formatAlignment(format).second;

  size_t total = detail::align16(static_cast<size_t>(count) * (sizeof(BufferTextureCopy) + sizeof(uint8_t*)));
  for (uint32_t i = 0; i < count; ++i) {
    const Extent& e = regions[i].texExtent;
    total += detail::align16(regions[i].texSubres.layerCount * detail::layerBytes(format, e.width, e.height, e.depth));
  }

  auto allocator = std::make_unique<ThreadSafeLinearAllocator>(total, 16);
  if (allocator->getCapacity() < total) {
    QN_LOG_ERROR("Texture upload of %zu bytes could not be allocated", total);
    return;
  }
  auto* copies = static_cast<BufferTextureCopy*>(allocator->allocate(count * sizeof(BufferTextureCopy)));
  auto* dsts = static_cast<uint8_t**>(allocator->allocate(count * sizeof(uint8_t*)));
  if (copies) std::memcpy(copies, regions, count * sizeof(BufferTextureCopy));

  size_t k = 0;  // the running layer number over all regions: the caller's source pointer
  for (uint32_t i = 0; i < count; ++i) {
    const BufferTextureCopy& region = regions[i];
    const uint32_t w = region.texExtent.width;
    const uint32_t h = region.texExtent.height;
    const uint32_t d = region.texExtent.depth;
    const uint32_t srcWidth = region.buffStride ? region.buffStride : w;
    const uint32_t srcHeight = region.buffTexHeight ? region.buffTexHeight : h;
    const size_t srcRowPitch = detail::layerBytes(format, srcWidth, 1, 1);
    const size_t srcSlicePitch = detail::layerBytes(format, srcWidth, srcHeight, 1);
    const size_t packedRow = detail::layerBytes(format, w, 1, 1);
    const size_t layerBytes = detail::layerBytes(format, w, h, d);
    uint8_t* dst = detail::carveLayer(*allocator, region.texSubres.layerCount * layerBytes);
    if (dsts) dsts[i] = dst;
    const uint32_t layers = region.texSubres.layerCount;
    k += layers;
    if (!dst || layerBytes == 0) continue;
    for (uint32_t l = 0; l < layers; ++l) {
      const uint8_t* source = buffers[k - layers + l];
      if (source == nullptr) {
        dst += layerBytes;
        continue;
      }
      for (uint32_t z = 0; z < d; ++z) {
        const uint8_t* src = source + region.buffOffset + static_cast<size_t>(z) * srcSlicePitch;
        for (uint32_t rows = 0; rows < h; rows += blockHeight) {
          std::memcpy(dst, src, packedRow);
          src += srcRowPitch;
          dst += packedRow;
        }
      }
    }
    if (copies) {
      copies[i].buffOffset = 0;
      copies[i].buffStride = 0;
      copies[i].buffTexHeight = 0;
    }
  }

  enqueue(queue, "DeviceCopyBuffersToTexture",
          [target, dsts, actorTexture, copies, count, block = std::move(allocator)]() {
            target->copyBuffersToTexture(dsts, actorTexture, copies, count);
          });
}

}  // namespace gfx
}  // namespace qn
