/*
 * Records transfers, descriptor bindings and query completion for Metal, and limits the frames in
 * flight with a counting semaphore. getMTLCommandBuffer opens the platform buffer on first use and
 * hands the same one to later recording calls. commitForSubmit commits it, and completeSubmission
 * must follow to drop it, so that the next recording call opens a fresh one. Uploads to private
 * textures, buffer updates and readbacks from textures that are not shared pass through the
 * device's staging pool, while blits go through an intermediate texture in the destination's pixel
 * format. The device's own buffer regains its frame unit through signalFrameSlot, any other buffer
 * from its completion handler.
 */
#include "renderer/gfx-metal/MTLCommandBuffer.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/Log.h"
#include "metal/MTLCommandBuffer.h"
#include "metal/MTLDevice.h"
#include "metal/MTLResource.h"
#include "mps/MPSImage.h"
#include "quartzcore/CAMetalLayer.h"
#include "renderer/gfx-base/GFXDef.h"
#include "renderer/gfx-metal/MTLBuffer.h"
#include "renderer/gfx-metal/MTLDevice.h"
#include "renderer/gfx-metal/MTLObjects.h"
#include "renderer/gfx-metal/MTLQueue.h"
#include "renderer/gfx-metal/MTLSwapchain.h"
#include "renderer/gfx-metal/MTLTexture.h"
#include "renderer/gfx-metal/MTLUtils.h"
#include "renderer/gfx-metal/QNMTLPools.h"

namespace qn {
namespace gfx {

namespace {
constexpr const char* kFile = "renderer/gfx-metal/MTLCommandBuffer";
// Bound on the waits of teardown, so that a frame whose completion never comes cannot hang shutdown.
constexpr uint32_t kTeardownWaitMs = 5000;

// Rounds up to a multiple of alignment, which need not be a power of two: 10 with alignment 4
// gives (10 + 3) / 4 * 4 = 12, and 12 stays 12. Zero stays zero, and an alignment of 0 or 1
// returns the value unchanged, which also keeps the division from seeing a zero.
uint32_t alignUp(uint32_t value, uint32_t alignment) {
  if (alignment <= 1 || value == 0) return value;
  return (value + alignment - 1) / alignment * alignment;
}

// Offsets arrive signed, and a plain cast would turn -1 into 4294967295; here negative values
// become 0.
uint32_t nonNegative(int32_t v) { return v > 0 ? static_cast<uint32_t>(v) : 0; }

// The platform texture to read or write: a swapchain's colour texture is its current drawable's.
MTLTexture* platformTextureOf(Texture* texture) {
  auto* mtlTexture = static_cast<QNMTLTexture*>(texture);
  if (!mtlTexture) return nullptr;
  if (auto* swapchain = static_cast<QNMTLSwapchain*>(texture->getSwapchain())) {
    // A swapchain's depth-stencil texture is not part of the drawable, so it falls through to the
    // texture's own platform object.
    if (texture->getFormat() != Format::DEPTH_STENCIL) return swapchain->currentDrawableTexture();
  }
  return mtlTexture->getMTLTexture();
}
}  // namespace

QNMTLCommandBuffer::QNMTLCommandBuffer() {
  _typedID = generateObjectID<QNMTLCommandBuffer>();
  _mtlDevice = QNMTLDevice::getInstance();
  // Every set a pipeline layout may name has a place: the engine's four update rates (the render-graph
  // pipeline binds its per-phase set at 3) whatever the device's binding mapping lists, which only says how
  // sets are renumbered and may list fewer.
  const size_t mapped = _mtlDevice ? _mtlDevice->getBindingMappingInfo().setIndices.size() : 0;
  // Both vectors are sized once here and indexed by set number afterwards; bindDescriptorSet
  // checks its index against this size.
  const size_t setCount = std::max<size_t>(mapped, QN_MTL_MAX_DESCRIPTOR_SETS);
  _gpuDescriptorSets.assign(setCount, nullptr);
  _dynamicOffsets.assign(setCount, {});
}

QNMTLCommandBuffer::~QNMTLCommandBuffer() = default;

void QNMTLCommandBuffer::doInit(const CommandBufferInfo& /*info*/) {
  _gpuCommandBufferObj = new QNMTLGPUCommandBufferObject();
  // The semaphore starts with one unit per frame allowed in flight. It is shared because
  // completion handlers keep their own reference and may run after this object has dropped its
  // own.
  _frameSemaphore = std::make_shared<QNMTLSemaphore>(QN_MTL_MAX_FRAMES_IN_FLIGHT);
  _indirectDrawSupported = _mtlDevice && _mtlDevice->isIndirectDrawSupported();
}

// Teardown runs in order: return the units still owed, take every unit back to prove that no frame
// is running, then drop the platform buffer and the encoders. The units must be returned first, or
// the waits below would run into their timeout.
void QNMTLCommandBuffer::doDestroy() {
  _texCopySemaphore.reset();
  // Units of frames submitted but never presented: no presentation will give them back now.
  while (_outstandingUnits.load(std::memory_order_acquire) > 0) signalFrameSlot();
  if (_frameSemaphore) {
    // Every frame in flight completes before the semaphore goes; bounded so that a frame submitted but never
    // presented cannot hang shutdown.
    for (uint32_t i = 0; i < QN_MTL_MAX_FRAMES_IN_FLIGHT; ++i) {
      // Units taken here are not given back, so once the loop has taken all of them no frame can
      // still hold one. The first timeout ends the loop, which limits the whole wait to a single
      // failed one.
      if (!_frameSemaphore->waitFor(kTeardownWaitMs)) {
        QN_LOG_ERROR_AT(kFile, __LINE__, "QNMTLCommandBuffer: a frame in flight did not complete before destruction.");
        break;
      }
    }
    _frameSemaphore.reset();
  }
  if (_gpuCommandBufferObj) {
    if (MTLCommandBuffer* pending = _gpuCommandBufferObj->mtlCommandBuffer) {
      // The buffer was enqueued when it was created, so its place in the queue is reserved.
      // Committing a begun buffer lets that place clear instead of holding up buffers enqueued
      // after it.
      if (_commandBufferBegan) pending->commit();
      pending->release();
      _gpuCommandBufferObj->mtlCommandBuffer = nullptr;
    }
    delete _gpuCommandBufferObj;
    _gpuCommandBufferObj = nullptr;
  }
  std::fill(_gpuDescriptorSets.begin(), _gpuDescriptorSets.end(), nullptr);
  for (auto& offsets : _dynamicOffsets) offsets.clear();
  _firstDirtyDescriptorSet = 0xFFFFFFFFU;
  _mtlDevice = nullptr;
  _renderEncoder.reset();
  _computeEncoder.reset();
  // The parallel encoder is held as a raw pointer, so its reference is released by hand, and
  // clearing the pointer keeps a second call from releasing it again.
  if (_parallelEncoder) {
    _parallelEncoder->release();
    _parallelEncoder = nullptr;
  }
}

// Identity with the device's buffer selects the pacing scheme: commitForSubmit and
// completeSubmission both branch on it and must agree, or units would be taken and returned by
// different rules.
bool QNMTLCommandBuffer::isDeviceCommandBuffer() const {
  return _mtlDevice && _mtlDevice->getCommandBuffer() == this;
}

// Returns the open platform buffer, creating it on first use after a submission. It gives null
// when there is no state object, no queue or no buffer to be had, so callers check the result
// before recording.
MTLCommandBuffer* QNMTLCommandBuffer::getMTLCommandBuffer() {
  if (!_gpuCommandBufferObj) return nullptr;
  if (!_gpuCommandBufferObj->mtlCommandBuffer) {
    auto* queue = static_cast<QNMTLQueue*>(_queue);
    MTLCommandQueue* platformQueue =
        queue && queue->gpuQueueObj() ? queue->gpuQueueObj()->mtlCommandQueue : nullptr;
    if (!platformQueue) {
      QN_LOG_ERROR_AT(kFile, __LINE__, "QNMTLCommandBuffer: no command queue to record into.");
      return nullptr;
    }
    MTLCommandBuffer* commandBuffer = platformQueue->commandBuffer();
    if (!commandBuffer) return nullptr;
    // The queue returns an autoreleased object. This reference keeps it alive across calls and is
    // paired with the release in completeSubmission, copyTextureToBuffers or doDestroy.
    commandBuffer->retain();
    // Enqueueing now fixes the execution order by when recording started, not by when each buffer
    // is committed.
    commandBuffer->enqueue();
    _gpuCommandBufferObj->mtlCommandBuffer = commandBuffer;
  }
  return _gpuCommandBufferObj->mtlCommandBuffer;
}

void QNMTLCommandBuffer::begin(RenderPass* /*renderPass*/, uint32_t /*subpass*/, Framebuffer* /*frameBuffer*/) {
  // A repeated begin without an end is ignored, so it cannot wipe bindings and counters already
  // gathered.
  if (_commandBufferBegan) return;
  _numDrawCalls = 0;
  _numInstances = 0;
  _numTris = 0;
  std::fill(_gpuDescriptorSets.begin(), _gpuDescriptorSets.end(), nullptr);
  for (auto& offsets : _dynamicOffsets) offsets.clear();
  // The all-ones value means that no set is dirty. It is larger than any set index, so the
  // std::min in bindDescriptorSet replaces it with the first set that changes.
  _firstDirtyDescriptorSet = 0xFFFFFFFFU;
  _commandBufferBegan = true;
  _clearedColorAttachments = 0;
}

void QNMTLCommandBuffer::end() {
  if (!_commandBufferBegan) return;
  // Only the recording flag drops here; the platform buffer stays open until it is committed, so
  // more work can still be recorded into it.
  _commandBufferBegan = false;
  // A secondary buffer ends the sub-encoder its primary's parallel encoder handed it.
  if (_gpuCommandBufferObj && _gpuCommandBufferObj->isSecondary) _renderEncoder.endEncoding();
}

// Stores the set and its offsets and lowers the first dirty index to the lowest set changed:
// binding set 2 and then set 1 leaves it at 1. A null descriptor set clears the slot, and an index
// out of range is logged and changes nothing.
void QNMTLCommandBuffer::bindDescriptorSet(uint32_t set, DescriptorSet* descriptorSet, uint32_t dynamicOffsetCount,
                                           const uint32_t* dynamicOffsets) {
  if (set >= _gpuDescriptorSets.size()) {
    QN_LOG_ERROR_AT(kFile, __LINE__, "QNMTLCommandBuffer: descriptor set index %u out of range.", set);
    return;
  }
  if (dynamicOffsetCount > 0 && dynamicOffsets) {
    // The offsets are copied, so the caller's array need not outlive the call. Supplying offsets
    // marks the set dirty even when the set itself is the one already bound, because the same set
    // with other offsets addresses other data.
    _dynamicOffsets[set].assign(dynamicOffsets, dynamicOffsets + dynamicOffsetCount);
    _firstDirtyDescriptorSet = std::min(_firstDirtyDescriptorSet, set);
  }
  QNMTLGPUDescriptorSet* gpuSet =
      descriptorSet ? static_cast<QNMTLDescriptorSet*>(descriptorSet)->gpuDescriptorSet() : nullptr;
  // Rebinding the same set without offsets leaves the dirty index alone, which avoids needless
  // work for repeated binds.
  if (gpuSet != _gpuDescriptorSets[set]) {
    _gpuDescriptorSets[set] = gpuSet;
    _firstDirtyDescriptorSet = std::min(_firstDirtyDescriptorSet, set);
  }
}

void QNMTLCommandBuffer::bindInputAssembler(InputAssembler* ia) {
  // A null input assembler is ignored and the previous one stays bound until completeSubmission
  // clears it.
  if (ia && _gpuCommandBufferObj) _gpuCommandBufferObj->inputAssembler = ia;
}

// This setter and the three after it only log: they record nothing and leave the state unchanged.
void QNMTLCommandBuffer::setLineWidth(float /*width*/) { QN_LOGW("Metal doesn't support setting line width."); }
void QNMTLCommandBuffer::setDepthBound(float /*minBounds*/, float /*maxBounds*/) {
  QN_LOG_ERROR_AT(kFile, __LINE__, "Metal doesn't support setting depth bound.");
}
void QNMTLCommandBuffer::setStencilWriteMask(StencilFace /*face*/, uint32_t /*mask*/) {
  QN_LOG_ERROR_AT(kFile, __LINE__, "Don't support change stencil write mask here.");
}
void QNMTLCommandBuffer::setStencilCompareMask(StencilFace /*face*/, uint32_t /*ref*/, uint32_t /*mask*/) {
  QN_LOG_ERROR_AT(kFile, __LINE__, "Don't support change stencil compare mask here.");
}
// Adds the draw statistics of the given buffers to this one's and skips null entries. No commands
// are encoded or submitted here.
void QNMTLCommandBuffer::execute(CommandBuffer* const* cmdBuffs, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (!cmdBuffs[i]) continue;
    _numDrawCalls += cmdBuffs[i]->getNumDrawCalls();
    _numInstances += cmdBuffs[i]->getNumInstances();
    _numTris += cmdBuffs[i]->getNumTris();
  }
}

// ---- Queries (beginQuery and endQuery are encoded with the render pass, MTLCommandEncoding.cpp).

void QNMTLCommandBuffer::resetQueryPool(QueryPool* queryPool) {
  if (auto* pool = static_cast<QNMTLQueryPool*>(queryPool)) pool->getIdList().clear();
}

// Signals the pool's semaphore once the GPU has finished the current platform buffer. This has to
// be called before that buffer is committed, since Metal accepts completion handlers only until
// then.
void QNMTLCommandBuffer::completeQueryPool(QueryPool* queryPool) {
  auto* pool = static_cast<QNMTLQueryPool*>(queryPool);
  if (!pool || !pool->gpuQueryPool()) return;
  MTLCommandBuffer* commandBuffer = getMTLCommandBuffer();
  if (!commandBuffer) return;
  // The handler holds its own shared reference, so the semaphore outlives the pool if the pool is
  // destroyed while the GPU is still working.
  std::shared_ptr<QNMTLSemaphore> semaphore = pool->gpuQueryPool()->semaphore;
  commandBuffer->addCompletedHandler([semaphore](MTLCommandBuffer*) { semaphore->signal(); });
}

// ---- Submission and frame pacing

void QNMTLCommandBuffer::commitForSubmit() {
  MTLCommandBuffer* commandBuffer = _gpuCommandBufferObj ? _gpuCommandBufferObj->mtlCommandBuffer : nullptr;
  if (!commandBuffer) return;
  if (!isDeviceCommandBuffer()) {
    // Only the device's own buffer gets its unit back from the frame's presentation; every other buffer
    // returns its unit when its own work completes.
    std::shared_ptr<QNMTLSemaphore> semaphore = _frameSemaphore;
    commandBuffer->addCompletedHandler([semaphore](MTLCommandBuffer*) { semaphore->signal(); });
    // Tells completeSubmission that a signal is on its way and that a matching unit must be taken.
    // Without the flag, a submission with no platform buffer would take a unit that nobody
    // returns.
    _holdsUnreturnedUnit = true;
  }
  commandBuffer->commit();
}

void QNMTLCommandBuffer::completeSubmission() {
  if (!_gpuCommandBufferObj) return;
  // These pointers describe what was bound for the finished submission; clearing them keeps the
  // next one from using objects that may have gone by then.
  _gpuCommandBufferObj->renderPass = nullptr;
  _gpuCommandBufferObj->fbo = nullptr;
  _gpuCommandBufferObj->inputAssembler = nullptr;
  _gpuCommandBufferObj->pipelineState = nullptr;
  if (MTLCommandBuffer* commandBuffer = _gpuCommandBufferObj->mtlCommandBuffer) {
    commandBuffer->release();
    _gpuCommandBufferObj->mtlCommandBuffer = nullptr;
  }
  if (isDeviceCommandBuffer()) {
    // The device's buffer may be submitted several times in a frame but is presented once, so only
    // the first submission takes a unit: three submissions in one frame still cost one.
    // beginNextFrame clears the flag.
    if (_unitTakenThisFrame) return;
    // Blocks while the maximum number of frames is in flight. The count of outstanding units rises
    // only after the unit is held, so signalFrameSlot cannot return one that has not been taken
    // yet.
    if (_frameSemaphore) _frameSemaphore->wait();
    _outstandingUnits.fetch_add(1, std::memory_order_acq_rel);
    _unitTakenThisFrame = true;
  } else if (_holdsUnreturnedUnit) {
    _holdsUnreturnedUnit = false;
    if (_frameSemaphore) _frameSemaphore->wait();
  }
}

void QNMTLCommandBuffer::beginNextFrame() { _unitTakenThisFrame = false; }

// Waits until a frame slot is free without keeping it: the unit goes straight back and the count
// ends where it started.
void QNMTLCommandBuffer::waitFrameSlot() {
  if (!_frameSemaphore) return;
  _frameSemaphore->wait();
  _frameSemaphore->signal();
}

// Returns one unit of the device's buffer, if any is outstanding. With none outstanding it does
// nothing, so a surplus call cannot raise the semaphore above its starting count and let an extra
// frame in flight.
void QNMTLCommandBuffer::signalFrameSlot() {
  int outstanding = _outstandingUnits.load(std::memory_order_acquire);
  while (outstanding > 0) {
    // A failed exchange reloads the current count into outstanding. If two threads race for the
    // last unit, one moves 1 to 0 and signals, while the other reads 0 and leaves the loop.
    if (_outstandingUnits.compare_exchange_weak(outstanding, outstanding - 1, std::memory_order_acq_rel)) {
      if (_frameSemaphore) _frameSemaphore->signal();
      return;
    }
  }
}

// ---- Transfers

void QNMTLCommandBuffer::updateBuffer(Buffer* buff, const void* data, uint32_t size) {
  if (!buff) {
    QN_LOG_ERROR_AT(kFile, __LINE__, "QNMTLCommandBuffer::updateBuffer: buffer is nullptr.");
    return;
  }
  auto* buffer = static_cast<QNMTLBuffer*>(buff);
  MTLBuffer* destination = buffer->mtlBuffer();
  if (!data || size == 0 || !destination || !_mtlDevice) return;
  // The copy may not run past the buffer, nor past the platform buffer from the read offset.
  if (!buffer->checkUpdateSize(size)) return;
  // The sum below is formed in 64 bits, so a large offset plus size cannot wrap around and pass
  // the length check.
  const uint64_t dstOffset = buffer->currentOffset();
  if (dstOffset + size > destination->length()) {
    QN_LOG_ERROR_AT(kFile, __LINE__, "QNMTLCommandBuffer::updateBuffer: %u bytes at offset %llu exceed the buffer.",
                    size, static_cast<unsigned long long>(dstOffset));
    return;
  }
  QNMTLStagingAllocation allocation;
  allocation.size = size;
  if (!_mtlDevice->gpuStagingBufferPool()->alloc(&allocation, 1)) return;
  // The bytes are copied into staging memory during the call, so the caller may reuse its data at
  // once. The destination changes only when the GPU reaches the blit, in order with the other
  // recorded commands.
  std::memcpy(allocation.mappedData, data, size);
  MTLCommandBuffer* commandBuffer = getMTLCommandBuffer();
  if (!commandBuffer) return;
  MTLBlitCommandEncoder* encoder = commandBuffer->blitCommandEncoder();
  if (!encoder) return;
  encoder->copyFromBuffer(allocation.mtlBuffer, allocation.offset, destination, dstOffset, size);
  encoder->endEncoding();
}

// Uploads one region by one of two routes. Textures the CPU can write, and PVRTC ones, take the
// bytes directly through replaceRegion, during the call; private textures get a staged copy
// recorded into the encoder. Both routes copy the bytes before returning, so the caller may free
// them straight away.
void QNMTLCommandBuffer::uploadRegionBytes(MTLBlitCommandEncoder* encoder, QNMTLTexture* texture, const uint8_t* bytes,
                                           uint32_t byteCount, uint32_t stagingAlignment, const uint32_t origin[3],
                                           const uint32_t size[3], uint32_t level, uint32_t slice, uint32_t bytesPerRow,
                                           uint32_t bytesPerImage) {
  MTLTexture* platform = texture->getMTLTexture();
  if (!platform) return;
  const MTLRegion region = MTLRegionMake3D(origin[0], origin[1], origin[2], size[0], size[1], size[2]);
  if (platform->storageMode() != MTLStorageModePrivate || texture->isPVRTC()) {
    // At least one byte is requested even for an empty region, and the nothrow form turns a failed
    // allocation into a skipped upload instead of an exception.
    std::unique_ptr<uint8_t[]> temporary(new (std::nothrow) uint8_t[byteCount > 0 ? byteCount : 1]());
    if (!temporary) return;
    std::memcpy(temporary.get(), bytes, byteCount);
    platform->replaceRegion(region, level, slice, temporary.get(), bytesPerRow, bytesPerImage);
    return;
  }
  // Only the staged route needs an encoder, so direct uploads still work when none could be
  // created.
  if (!encoder) return;
  QNMTLStagingAllocation allocation;
  allocation.size = byteCount;
  if (!_mtlDevice->gpuStagingBufferPool()->alloc(&allocation, stagingAlignment)) return;
  std::memcpy(allocation.mappedData, bytes, byteCount);
  encoder->copyFromBuffer(allocation.mtlBuffer, allocation.offset, bytesPerRow, bytesPerImage, region.size, platform,
                          slice, level, region.origin);
}

// Walks regions, layers and depth slices and passes each slice to uploadRegionBytes, whole when
// the source rows are tightly packed and otherwise one row of blocks at a time. Three-channel data
// is converted on the way. Regions with no data or with a zero width or height are skipped.
void QNMTLCommandBuffer::copyBuffersToTexture(const uint8_t* const* buffers, Texture* texture,
                                              const BufferTextureCopy* regions, uint32_t count) {
  if (!texture) {
    QN_LOG_ERROR_AT(kFile, __LINE__, "QNMTLCommandBuffer::copyBufferToTexture: texture is nullptr");
    return;
  }
  auto* mtlTexture = static_cast<QNMTLTexture*>(texture);
  if (!buffers || !regions || !_mtlDevice || !mtlTexture->getMTLTexture()) return;
  const Format fmt = mtlTexture->getConvertedFormat();
  const Format orig = texture->getFormat();
  const auto block = formatAlignment(fmt);
  const uint32_t bw = block.first;
  const uint32_t bh = block.second;
  const TextureType type = mtlTexture->textureInfo().type;
  // The texture holds these two formats in converted form, so their source texels must be
  // converted before upload; other formats are passed through as they are.
  const bool widen = orig == Format::RGB8 || orig == Format::RGB32F;
  // One blit encoder carries every staged upload of the call and the mipmap generation after them.
  MTLCommandBuffer* commandBuffer = getMTLCommandBuffer();
  MTLBlitCommandEncoder* encoder = commandBuffer ? commandBuffer->blitCommandEncoder() : nullptr;

  for (uint32_t i = 0; i < count; ++i) {
    const BufferTextureCopy& r = regions[i];
    const uint8_t* source = buffers[i];
    if (!source) {
      QN_LOG_ERROR_AT(kFile, __LINE__, "QNMTLCommandBuffer::copyBufferToTexture: region %u has no data.", i);
      continue;
    }
    const Extent& extent = r.texExtent;
    if (extent.width == 0 || extent.height == 0) continue;
    // A zero stride or height means that the caller's data is packed to the region's own size.
    const uint32_t rowLength = r.buffStride > 0 ? r.buffStride : extent.width;
    const uint32_t imageHeight = r.buffTexHeight > 0 ? r.buffTexHeight : extent.height;
    // Sizes are rounded up to whole blocks: with blocks 4 texels wide, a row length of 10 counts
    // as 12. Uncompressed formats with 1 by 1 blocks stay as they are.
    const uint32_t alignedRowLength = alignUp(rowLength, bw);
    const uint32_t alignedImageHeight = alignUp(imageHeight, bh);
    const uint32_t origin[2] = {alignUp(nonNegative(r.texOffset.x), bw), alignUp(nonNegative(r.texOffset.y), bh)};
    const uint32_t z0 = nonNegative(r.texOffset.z);

    // Metal expects a row pitch of 0 for PVRTC data, and 1D textures have no second row to step
    // to.
    const bool noRowPitch = type == TextureType::TEX1D || type == TextureType::TEX1D_ARRAY || mtlTexture->isPVRTC();
    const uint32_t bytesPerRow = noRowPitch ? 0 : formatSize(fmt, extent.width, 1, 1);
    const uint32_t bytesPerImage = (type == TextureType::TEX2D || mtlTexture->isPVRTC())
                                       ? 0
                                       : formatSize(fmt, alignedRowLength, alignedImageHeight, extent.depth);
    // Offsets in the caller's data are measured in the caller's format (three-channel data stays narrow).
    const uint32_t sourceSliceBytes = formatSize(orig, rowLength, imageHeight, 1);
    const uint32_t sourceRowBytes = formatSize(orig, rowLength, 1, 1);
    const uint32_t stagingAlignment = formatSize(fmt, 1, 1, 1);
    const uint32_t depth = extent.depth;

    for (uint32_t l = 0; l < r.texSubres.layerCount; ++l) {
      const uint32_t layer = r.texSubres.baseArrayLayer + l;
      // Each further layer of the region follows the previous one's depth slices in the caller's data.
      const size_t layerOffset = static_cast<size_t>(l) * depth * sourceSliceBytes;
      for (uint32_t z = z0; z < z0 + depth; ++z) {
        const uint8_t* sliceSource = source + r.buffOffset + layerOffset + static_cast<size_t>(z - z0) * sourceSliceBytes;
        if (rowLength == extent.width) {
          const uint8_t* data = widen ? MTLUtils::convertData(sliceSource, rowLength * imageHeight, orig) : sliceSource;
          const uint32_t size[3] = {extent.width, extent.height, 1};
          const uint32_t at[3] = {origin[0], origin[1], z};
          uploadRegionBytes(encoder, mtlTexture, data, formatSize(fmt, extent.width, extent.height, 1), stagingAlignment,
                            at, size, r.texSubres.mipLevel, layer, bytesPerRow, bytesPerImage);
          // The pointers differ only when convertData allocated a new array. It can go now because
          // uploadRegionBytes has already copied the bytes.
          if (data != sliceSource) delete[] data;
        } else if (alignedImageHeight > 0) {
          // Padded rows: one row of blocks at a time, never beyond the region's height.
          const uint32_t rows = std::min(alignedImageHeight, alignUp(extent.height, bh));
          for (uint32_t k = 0; k * bh < rows; ++k) {
            const uint8_t* rowSource = sliceSource + static_cast<size_t>(k) * sourceRowBytes;
            const uint8_t* data = widen ? MTLUtils::convertData(rowSource, rowLength * bh, orig) : rowSource;
            // The last row of blocks is cut to the region. With blocks 4 high and a height of 10,
            // rows is 12 and k runs over 0, 1 and 2; the heights are 4, 4 and min(4, 10 - 8) = 2.
            // The inner std::min keeps the unsigned subtraction from wrapping.
            const uint32_t size[3] = {extent.width, std::min(bh, extent.height - std::min(extent.height, k * bh)), 1};
            const uint32_t at[3] = {origin[0], origin[1] + k * bh, z};
            if (size[1] > 0) {
              uploadRegionBytes(encoder, mtlTexture, data, formatSize(fmt, extent.width, 1, 1), stagingAlignment, at,
                                size, r.texSubres.mipLevel, layer, bytesPerRow, bytesPerImage);
            }
            if (data != rowSource) delete[] data;
          }
        }
      }
    }
  }

  if (!encoder) return;
  // Mipmaps are generated in the same encoder after the staged copies, so the GPU builds them from
  // the new texels.
  if (hasFlag(mtlTexture->textureInfo().flags, TextureFlagBit::GEN_MIPMAP) &&
      MTLUtils::pixelFormatSupportsMipmapGeneration(fmt)) {
    encoder->generateMipmapsForTexture(mtlTexture->getMTLTexture());
  }
  encoder->endEncoding();
}

// Reads texture regions into caller memory, and the data is there on return. Shared textures are
// read directly by the CPU. Others are copied to staging memory, which commits the current
// platform buffer and blocks until the GPU is done, so this is costly in the middle of a frame.
void QNMTLCommandBuffer::copyTextureToBuffers(Texture* src, uint8_t* const* buffers, const BufferTextureCopy* regions,
                                              uint32_t count) {
  auto* texture = static_cast<QNMTLTexture*>(src);
  MTLTexture* platform = platformTextureOf(src);
  if (!texture || !platform || !buffers || !regions || !_mtlDevice) {
    QN_LOG_ERROR_AT(kFile, __LINE__, "QNMTLCommandBuffer::copyTextureToBuffers: nothing to read from.");
    return;
  }
  const Format fmt = texture->getConvertedFormat();
  const bool pvrtc = texture->isPVRTC();

  // getBytes does not wait for the GPU, so earlier GPU writes to a shared texture must have
  // completed before this call.
  if (platform->storageMode() == MTLStorageModeShared) {
    for (uint32_t i = 0; i < count; ++i) {
      const BufferTextureCopy& r = regions[i];
      if (!buffers[i]) continue;
      const MTLRegion region = MTLRegionMake3D(nonNegative(r.texOffset.x), nonNegative(r.texOffset.y),
                                               nonNegative(r.texOffset.z), r.texExtent.width, r.texExtent.height,
                                               r.texExtent.depth);
      const uint32_t bytesPerRow = pvrtc ? 0 : MTLUtils::getRowSize(fmt, r.texExtent.width);
      const uint32_t bytesPerImage =
          pvrtc ? 0 : formatSize(fmt, r.texExtent.width, r.texExtent.height, r.texExtent.depth);
      platform->getBytes(buffers[i], bytesPerRow, bytesPerImage, region, r.texSubres.mipLevel,
                         r.texSubres.baseArrayLayer);
    }
    return;
  }

  // One staged region: where the GPU leaves its bytes, where the caller wants them, and how many
  // there are. The destination pointers stay usable in the handler because this function does not
  // return before the handler has run.
  struct Pending {
    const uint8_t* staged;
    uint8_t* destination;
    uint32_t size;
  };
  std::vector<Pending> pending;
  MTLCommandBuffer* commandBuffer = getMTLCommandBuffer();
  if (!commandBuffer) return;
  for (uint32_t i = 0; i < count; ++i) {
    const BufferTextureCopy& r = regions[i];
    if (!buffers[i]) continue;
    const uint32_t bytes = formatSize(fmt, r.texExtent.width, r.texExtent.height, r.texExtent.depth);
    QNMTLStagingAllocation allocation;
    allocation.size = bytes;
    // A region without staging memory is skipped: its buffer keeps its old contents while the
    // other regions are still read.
    if (!_mtlDevice->gpuStagingBufferPool()->alloc(&allocation, 1)) continue;
    MTLBlitCommandEncoder* encoder = commandBuffer->blitCommandEncoder();
    if (!encoder) continue;
    encoder->copyFromTexture(platform, r.texSubres.baseArrayLayer, r.texSubres.mipLevel,
                             MTLOriginMake(nonNegative(r.texOffset.x), nonNegative(r.texOffset.y),
                                           nonNegative(r.texOffset.z)),
                             MTLSizeMake(r.texExtent.width, r.texExtent.height, r.texExtent.depth), allocation.mtlBuffer,
                             allocation.offset, MTLUtils::getRowSize(fmt, r.texExtent.width), bytes);
    encoder->endEncoding();
    pending.push_back({allocation.mappedData, buffers[i], bytes});
  }
  // The semaphore starts at 0, so the wait at the end blocks until the completion handler has
  // copied the data and signalled.
  if (!_texCopySemaphore) _texCopySemaphore = std::make_shared<QNMTLSemaphore>(0);
  std::shared_ptr<QNMTLSemaphore> semaphore = _texCopySemaphore;
  commandBuffer->addCompletedHandler([pending, semaphore](MTLCommandBuffer*) {
    for (const Pending& p : pending) std::memcpy(p.destination, p.staged, p.size);
    semaphore->signal();
  });
  commandBuffer->commit();
  commandBuffer->release();
  // A committed buffer takes no more commands. Clearing the pointer makes the next
  // getMTLCommandBuffer call open a new one, and work recorded after this readback goes there.
  _gpuCommandBufferObj->mtlCommandBuffer = nullptr;
  // Returns only once the GPU has finished everything recorded so far and the data has arrived.
  semaphore->wait();
}

// Copies regions in up to three recorded steps: convert the source to the destination's pixel
// format, scale the result if width or height differs, then blit each region. The filter argument
// is not used; scaling is done with a Lanczos kernel.
void QNMTLCommandBuffer::blitTexture(Texture* srcTexture, Texture* dstTexture, const TextureBlit* regions,
                                     uint32_t count, Filter /*filter*/) {
  if (!srcTexture || !dstTexture || !regions || !_mtlDevice) return;
  MTLTexture* src = platformTextureOf(srcTexture);
  MTLTexture* dst = platformTextureOf(dstTexture);
  MTLDevice* device = _mtlDevice->getMTLDevice();
  if (!src || !dst || !device) return;
  MTLCommandBuffer* commandBuffer = getMTLCommandBuffer();
  if (!commandBuffer) return;

  // The whole source is first converted into the destination's pixel format.
  MTLTextureDescriptor* descriptor = MTLTextureDescriptor::create();
  descriptor->setWidth(src->width());
  descriptor->setHeight(src->height());
  descriptor->setDepth(src->depth());
  descriptor->setTextureType(src->textureType());
  descriptor->setPixelFormat(dst->pixelFormat());
  // The conversion writes this texture from a shader and the scaling step reads it in one, so both
  // usages are needed.
  descriptor->setUsage(MTLTextureUsageShaderRead | MTLTextureUsageShaderWrite);
  descriptor->setStorageMode(MTLStorageModePrivate);
  MTLTexture* intermediate = device->newTextureWithDescriptor(descriptor);
  if (!intermediate) {
    descriptor->release();
    return;
  }
  MPSImageConversion* conversion =
      MPSImageConversion::create(device, MPSAlphaTypeNonPremultiplied, MPSAlphaTypeNonPremultiplied, nullptr, nullptr);
  conversion->encodeToCommandBuffer(commandBuffer, src, intermediate);
  conversion->release();

  // Factors from source to destination size, used for the scaling and for moving source offsets
  // into the scaled image. From 200 to 100 texels wide, sx is 0.5 and a source offset of 40
  // becomes 20.
  const double sx = static_cast<double>(dst->width()) / static_cast<double>(src->width());
  const double sy = static_cast<double>(dst->height()) / static_cast<double>(src->height());
  const double sz = static_cast<double>(dst->depth()) / static_cast<double>(src->depth());

  // A destination of another size gets the source scaled on each axis by its own factor, down as well as up.
  if (dst->width() != src->width() || dst->height() != src->height()) {
    descriptor->setWidth(dst->width());
    descriptor->setHeight(dst->height());
    descriptor->setDepth(dst->depth());
    descriptor->setPixelFormat(dst->pixelFormat());
    descriptor->setTextureType(dst->textureType());
    descriptor->setUsage(MTLTextureUsageShaderRead | MTLTextureUsageShaderWrite);
    MTLTexture* scaled = device->newTextureWithDescriptor(descriptor);
    if (scaled) {
      MPSImageLanczosScale* scale = MPSImageLanczosScale::create(device);
      const MPSScaleTransform transform{sx, sy, 0.0, 0.0};
      scale->setScaleTransform(&transform);
      scale->encodeToCommandBuffer(commandBuffer, intermediate, scaled);
      scale->release();
      // Commands already recorded still read the old intermediate when the GPU runs them, so it
      // goes to collectRelease instead of being released here.
      collectRelease(intermediate);
      intermediate = scaled;
    }
  }

  if (MTLBlitCommandEncoder* encoder = commandBuffer->blitCommandEncoder()) {
    for (uint32_t i = 0; i < count; ++i) {
      const TextureBlit& r = regions[i];
      const auto ox = static_cast<NSUInteger>(sx * nonNegative(r.srcOffset.x));
      const auto oy = static_cast<NSUInteger>(sy * nonNegative(r.srcOffset.y));
      const auto oz = static_cast<NSUInteger>(sz * nonNegative(r.srcOffset.z));
      const NSUInteger dx = nonNegative(r.dstOffset.x);
      const NSUInteger dy = nonNegative(r.dstOffset.y);
      const NSUInteger dz = nonNegative(r.dstOffset.z);
      // The destination extent is what gets written, cut to what both textures hold.
      NSUInteger w = r.dstExtent.width;
      NSUInteger h = r.dstExtent.height;
      // A depth of 0 counts as one slice, so callers with 2D regions may leave it unset.
      NSUInteger d = std::max<NSUInteger>(r.dstExtent.depth, 1);
      // Each limit is tested before it is subtracted, because the sizes are unsigned and an offset
      // past the edge would wrap to a huge extent. For a destination 100 wide, an offset of 90 and
      // a requested width of 20 leave 10. An offset at or past the edge gives 0, and the region is
      // skipped.
      w = std::min({w, intermediate->width() > ox ? intermediate->width() - ox : 0, dst->width() > dx ? dst->width() - dx : 0});
      h = std::min({h, intermediate->height() > oy ? intermediate->height() - oy : 0,
                    dst->height() > dy ? dst->height() - dy : 0});
      d = std::min({d, intermediate->depth() > oz ? intermediate->depth() - oz : 0, dst->depth() > dz ? dst->depth() - dz : 0});
      if (w == 0 || h == 0 || d == 0) continue;
      encoder->copyFromTexture(intermediate, r.srcSubres.baseArrayLayer, r.srcSubres.mipLevel,
                               MTLOriginMake(ox, oy, oz), MTLSizeMake(w, h, d), dst, r.dstSubres.baseArrayLayer,
                               r.dstSubres.mipLevel, MTLOriginMake(dx, dy, dz));
    }
    encoder->endEncoding();
  }
  collectRelease(intermediate);
  descriptor->release();
}

// Expresses each copy as a blit with equal source and destination extents and leaves the work to
// blitTexture, which also checks the textures for null. Textures of different size are therefore
// scaled here too, as in a blit.
void QNMTLCommandBuffer::copyTexture(Texture* srcTexture, Texture* dstTexture, const TextureCopy* regions,
                                     uint32_t count) {
  if (!regions) return;
  std::vector<TextureBlit> blits(count);
  for (uint32_t i = 0; i < count; ++i) {
    blits[i].srcSubres = regions[i].srcSubres;
    blits[i].srcOffset = regions[i].srcOffset;
    blits[i].srcExtent = regions[i].extent;
    blits[i].dstSubres = regions[i].dstSubres;
    blits[i].dstOffset = regions[i].dstOffset;
    blits[i].dstExtent = regions[i].extent;
  }
  blitTexture(srcTexture, dstTexture, blits.data(), count, Filter::POINT);
}

}  // namespace gfx
}  // namespace qn
