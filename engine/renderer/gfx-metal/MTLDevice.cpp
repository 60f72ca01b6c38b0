/*
 * Drives a Metal GPU as the renderer's device: it works out capabilities and format support,
 * builds the other graphics objects and paces frames over a ring of slots. acquire() starts a
 * frame by resetting draw counters, and present() publishes them, moves to the next slot and
 * commits a command buffer. That buffer's completion recycles the finished slot's staging memory
 * and queued releases, then signals the slot that frameSync() waits on. Completions may arrive on
 * another thread, so they reach the device through a shared, mutex-guarded record, which teardown
 * drains and detaches before deleting anything.
 */
#include "renderer/gfx-metal/MTLDevice.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <string>

#include "base/Log.h"
#include "metal/MTLCommandBuffer.h"
#include "metal/MTLDevice.h"
#include "metal/MTLResource.h"
#include "quartzcore/CAMetalLayer.h"
#include "renderer/gfx-agent/GFXDeviceManager.h"
#include "renderer/gfx-metal/MTLBuffer.h"
#include "renderer/gfx-metal/MTLClear.h"
#include "renderer/gfx-metal/MTLCommandBuffer.h"
#include "renderer/gfx-metal/MTLObjects.h"
#include "renderer/gfx-metal/MTLPipelineState.h"
#include "renderer/gfx-metal/MTLQueue.h"
#include "renderer/gfx-metal/MTLRenderPass.h"
#include "renderer/gfx-metal/MTLShader.h"
#include "renderer/gfx-metal/MTLSwapchain.h"
#include "renderer/gfx-metal/MTLTexture.h"
#include "renderer/gfx-metal/MTLUtils.h"

namespace qn {
namespace gfx {

namespace {
constexpr const char* kFile = "renderer/gfx-metal/MTLDevice";

// Assigns rather than merges, so a format listed in two calls keeps only the later flags. Bits
// meant to be added on top must be or-ed in after these calls.
void setFeatures(std::array<FormatFeature, FORMAT_COUNT>& table, std::initializer_list<Format> formats,
                 FormatFeature features) {
  for (Format f : formats) table[toNumber(f)] = features;
}
}  // namespace

// Set by the constructor and cleared by the destructor, so it is already non-null while doInit()
// is still running or after it has failed.
QNMTLDevice* QNMTLDevice::instance = nullptr;
// Milliseconds getQueryPoolResults() will block for the GPU before giving up; at 1000 a late query
// stalls its caller for at most about a second.
uint32_t QNMTLDevice::queryWaitTimeoutMs = 1000;

QNMTLDevice::QNMTLDevice() {
  _api = API::METAL;
  _deviceName = "Metal";
  _caps.supportQuery = true;
  // Metal clip-space depth runs from 0 to 1 rather than from -1 to 1, so projection matrices must
  // be built for that range.
  _caps.clipSpaceMinZ = 0.0F;
  _caps.screenSpaceSignY = -1.0F;
  _caps.clipSpaceSignY = 1.0F;
  _presentsInFlight->device = this;
  instance = this;
}

// Works both after doDestroy() and without it. Pointers already deleted there are null, so the
// repeated deletes do nothing, and the wait returns at once when no frame is outstanding.
QNMTLDevice::~QNMTLDevice() {
  waitForPresentsInFlight();
  instance = nullptr;
  _metalSwapchains.clear();
  // A device deleted without destroy() (failed initialisation) must not leave the pool asking it for slots.
  QNMTLGPUGarbageCollectionPool* pool = QNMTLGPUGarbageCollectionPool::getInstance();
  pool->flush();
  pool->setFrameIndexGetter(nullptr);
  // A device whose initialisation failed part-way is deleted without destroy().
  for (auto*& staging : _stagingBufferPools) {
    delete staging;
    staging = nullptr;
  }
  // Released last because the staging pools deleted above were created from this platform device.
  if (_mtlDevice) _mtlDevice->release();
  _mtlDevice = nullptr;
}

// Obtains the platform device, derives limits and format support from its feature set, then
// creates staging pools and main objects. A false return may leave some of these in place; the
// destructor cleans them up.
bool QNMTLDevice::doInit(const DeviceInfo& /*info*/) {
  _currentFrameIndex = 0;
  // The Create function hands over an owned reference, which the destructor balances with
  // release().
  _mtlDevice = MTLCreateSystemDefaultDevice();
  // Without a platform device nothing below can work; failing here lets device creation fall back.
  if (!_mtlDevice) {
    QN_LOG_ERROR_AT(kFile, __LINE__, "QNMTLDevice: no Metal device is available.");
    return false;
  }
  _renderer = _mtlDevice->name();
  // The vendor is the first word of the device name: "Abc X1" gives "Abc", and a name without a
  // space is used whole.
  const size_t blank = _renderer.find(' ');
  _vendor = blank == std::string::npos ? _renderer : _renderer.substr(0, blank);

  _mtlFeatureSet = MTLUtils::highestSupportedFeatureSet(_mtlDevice);
  _version = std::to_string(_mtlFeatureSet);
  // The GPU family is derived from the feature set and then decides most of the limits and
  // optional formats below, so it has to be known before any of them is queried.
  _gpuFamily = MTLUtils::getGPUFamily(static_cast<uint32_t>(_mtlFeatureSet));
  const uint32_t g = _gpuFamily;
  _indirectDrawSupported = MTLUtils::isIndirectDrawSupported(g);
  _caps.maxVertexAttributes = MTLUtils::getMaxVertexAttributes();
  _caps.maxVertexUniformVectors = 256;
  _caps.maxFragmentUniformVectors = 256;
  _caps.maxTextureUnits = MTLUtils::getMaxTextureUnits(g);
  _caps.maxVertexTextureUnits = MTLUtils::getMaxTextureUnits(g);
  _caps.maxColorRenderTargets = MTLUtils::getMaxColorRenderTargets(g);
  _caps.maxUniformBufferBindings = MTLUtils::getMaxUniformBufferBindings(g);
  _caps.maxTextureSize = MTLUtils::getMaxTextureSize(g);
  _caps.maxCubeMapTextureSize = MTLUtils::getMaxCubeMapTextureSize(g);
  _caps.uboOffsetAlignment = MTLUtils::getMinBufferOffsetAlignment();
  _caps.maxComputeWorkGroupInvocations = MTLUtils::getMaxComputeWorkGroupInvocations(g);
  _maxBufferBindingIndex = MTLUtils::getMaxBufferBindingIndex();
  _samplerCompareFunctionSupported = MTLUtils::isSamplerCompareFunctionSupported(g);

  // One pool per frame slot, so memory of a frame the GPU is still reading is not reused by the
  // frame being recorded.
  for (auto*& pool : _stagingBufferPools) pool = new QNMTLStagingBufferPool(_mtlDevice);

  initFormatFeatures(g);

  // Enables features by raw numeric value, 0 to 8 except 7, so reordering the Feature enum
  // silently changes what is reported. The assignment after the loop must stay after it, or the
  // loop could overwrite its result.
  for (uint32_t i = 0; i <= 8; ++i) _features[i] = i != 7;
  // Needs both parts: OS version 13 or later, and a GPU in either the Apple5 or the Mac2 family.
  _features[toNumber(Feature::MULTI_SAMPLE_RESOLVE_DEPTH_STENCIL)] =
      MTLHostOperatingSystemAtLeast(13, 0, 0) &&
      (_mtlDevice->supportsFamily(MTLGPUFamilyApple5) || _mtlDevice->supportsFamily(MTLGPUFamilyMac2));

  // The garbage-collection pool follows the slot being recorded; installed before any object can be destroyed.
  QNMTLGPUGarbageCollectionPool::getInstance()->setFrameIndexGetter(
      [this]() { return static_cast<uint8_t>(currentFrameIndex()); });

  // Runs once capabilities, staging pools and the frame index getter are in place, so the objects
  // created here can rely on them. Its result becomes the result of doInit().
  const bool created = createMainObjects();

  QN_LOGI("Metal Feature Set: %s", MTLUtils::featureSetToString(static_cast<uint32_t>(_mtlFeatureSet)));
  return created;
}

// Fills the table in three stages: clear, assign base flags per format group, then or in the
// vertex bit. The vertex stage must come last because setFeatures() overwrites whatever an entry
// held.
void QNMTLDevice::initFormatFeatures(uint32_t g) {
  using F = FormatFeatureBit;
  const FormatFeature all4 = F::RENDER_TARGET | F::SAMPLED_TEXTURE | F::LINEAR_FILTER | F::STORAGE_TEXTURE;
  const FormatFeature noFilter = F::RENDER_TARGET | F::SAMPLED_TEXTURE | F::STORAGE_TEXTURE;
  const FormatFeature sampledFiltered = F::SAMPLED_TEXTURE | F::LINEAR_FILTER;
  auto& t = _formatFeatures;
  // Formats that no later step touches stay at NONE and so report as unsupported, including
  // compressed families the GPU family lacks.
  t.fill(F::NONE);
  setFeatures(t, {Format::R8, Format::R8SN, Format::RG8, Format::RG8SN, Format::RGBA8, Format::BGRA8, Format::RGBA8SN,
                  Format::R16F, Format::RG16F, Format::RGBA16F},
              all4);
  setFeatures(t, {Format::R8UI, Format::RG8UI, Format::RGBA8UI, Format::R16UI, Format::RG16UI, Format::RGBA16UI,
                  Format::R32F, Format::RG32F, Format::RGBA32F},
              noFilter);
  // Where the GPU family cannot sample 32-bit unsigned formats they lose only the sampled bit;
  // rendering and storage remain.
  setFeatures(t, {Format::R32UI, Format::RG32UI, Format::RGBA32UI},
              MTLUtils::isUISamplerSupported(g) ? noFilter : (F::RENDER_TARGET | F::STORAGE_TEXTURE));
  setFeatures(t, {Format::RGB10A2UI},
              MTLUtils::isRGB10A2UIStorageSupported(g) ? noFilter : (F::RENDER_TARGET | F::SAMPLED_TEXTURE));
  setFeatures(t, {Format::R11G11B10F, Format::RGB9E5}, F::RENDER_TARGET | F::SAMPLED_TEXTURE);
  setFeatures(t, {Format::DEPTH, Format::DEPTH_STENCIL},
              MTLUtils::isDDepthStencilFilterSupported(g) ? (F::RENDER_TARGET | F::SAMPLED_TEXTURE | F::LINEAR_FILTER)
                                                          : (F::RENDER_TARGET | F::SAMPLED_TEXTURE));
  if (MTLUtils::isPVRTCSupported(g)) {
    setFeatures(t, {Format::PVRTC_RGB2, Format::PVRTC_RGBA2, Format::PVRTC_RGB4, Format::PVRTC_RGBA4}, sampledFiltered);
  }
  if (MTLUtils::isEAC_ETCCSupported(g)) {
    setFeatures(t, {Format::ETC2_RGB8, Format::ETC2_SRGB8, Format::ETC2_RGB8_A1, Format::ETC2_SRGB8_A1,
                    Format::ETC2_RGBA8, Format::ETC2_SRGB8_A8},
                sampledFiltered);
  }
  if (MTLUtils::isASTCSupported(g)) {
    // Walks the enum by number, so the ASTC formats must stay contiguous between these two
    // endpoints; a format inserted between them would be marked as supported too.
    for (uint32_t f = toNumber(Format::ASTC_RGBA_4X4); f <= toNumber(Format::ASTC_SRGBA_12X12); ++f) {
      t[f] = sampledFiltered;
    }
  }
  if (MTLUtils::isBCSupported(g)) {
    setFeatures(t, {Format::BC1, Format::BC1_ALPHA, Format::BC1_SRGB, Format::BC1_SRGB_ALPHA, Format::BC2,
                    Format::BC2_SRGB, Format::BC3, Format::BC3_SRGB},
                sampledFiltered);
  }
  // Also relies on enum order: everything numbered from R8 to RGBA32I gains the vertex bit, apart
  // from the three formats skipped inside the loop.
  for (uint32_t f = toNumber(Format::R8); f <= toNumber(Format::RGBA32I); ++f) {
    const auto format = static_cast<Format>(f);
    if (format == Format::SRGB8 || format == Format::BGRA8 || format == Format::SRGB8_A8) continue;
    t[f] |= F::VERTEX_ATTRIBUTE;
  }
  t[toNumber(Format::RGB10A2)] |= F::VERTEX_ATTRIBUTE;
}

// Blocks until the count of committed but uncompleted frames reaches zero, then detaches the
// device. The wait gives up the mutex while sleeping, which lets completion handlers take it and
// lower the count.
void QNMTLDevice::waitForPresentsInFlight() {
  // Bounded so that a GPU thread that never completes cannot hang shutdown; the device is detached either
  // way, and a handler that runs later does nothing.
  constexpr auto kBound = std::chrono::seconds(30);
  std::unique_lock<std::mutex> lock(_presentsInFlight->mutex);
  if (!_presentsInFlight->done.wait_for(lock, kBound, [this] { return _presentsInFlight->count == 0; })) {
    QN_LOG_ERROR_AT(kFile, __LINE__, "QNMTLDevice: a presented frame did not complete before destruction.");
  }
  // Cleared under the mutex that a handler holds for its whole run, so a handler has either
  // finished with the device or will see null.
  _presentsInFlight->device = nullptr;
}

void QNMTLDevice::doDestroy() {
  // The completion of every presented frame touches the command buffer and the pools that go below.
  waitForPresentsInFlight();
  // The built-in clear's cached pipelines hold this device's platform objects.
  MTLUtils::releaseClearPipelines();
  // Each main object is destroyed, deleted and nulled in turn; the null matters because
  // frameSync(), present() and the copy methods test these pointers before use.
  if (_queryPool) {
    _queryPool->destroy();
    delete _queryPool;
    _queryPool = nullptr;
  }
  if (_queue) {
    _queue->destroy();
    delete _queue;
    _queue = nullptr;
  }
  if (_cmdBuff) {
    _cmdBuff->destroy();
    delete _cmdBuff;
    _cmdBuff = nullptr;
  }
  // The shared defaults go before the flush below, so any release they queue is still carried out
  // by it.
  QNMTLTexture::deleteDefaultTexture();
  QNMTLSampler::deleteDefaultSampler();
  // Everything queued for release runs now; afterwards releases happen at once (no frames remain).
  QNMTLGPUGarbageCollectionPool* pool = QNMTLGPUGarbageCollectionPool::getInstance();
  pool->flush();
  pool->setFrameIndexGetter(nullptr);
  for (auto*& staging : _stagingBufferPools) {
    delete staging;
    staging = nullptr;
  }
}

// Waits on the command buffer's frame slot, which onPresentCompleted() signals. Without a command
// buffer there is nothing to pace and it returns at once.
void QNMTLDevice::frameSync() {
  if (auto* cmdBuff = static_cast<QNMTLCommandBuffer*>(_cmdBuff)) cmdBuff->waitFrameSlot();
}

// Ignores its arguments and acquires for every registered swapchain. The queue's counters restart
// at zero here, so what present() reads covers one frame only.
void QNMTLDevice::acquire(Swapchain* const* /*swapchains*/, uint32_t /*count*/) {
  for (QNMTLSwapchain* swapchain : _metalSwapchains) swapchain->acquire();
  if (auto* queue = static_cast<QNMTLQueue*>(_queue)) {
    if (QNMTLGPUQueueObject* record = queue->gpuQueueObj()) {
      record->numDrawCalls = 0;
      record->numInstances = 0;
      record->numTriangles = 0;
    }
  }
}

// Ends the frame. The slot number and both marks are captured before the commit, because the
// completion may run at any moment afterwards, when the current index already names another slot.
void QNMTLDevice::present() {
  auto* queue = static_cast<QNMTLQueue*>(_queue);
  QNMTLGPUQueueObject* record = queue ? queue->gpuQueueObj() : nullptr;
  if (record) {
    // The getters take the same mutex, so they can be called from other threads while a frame is
    // being presented.
    std::lock_guard<std::mutex> lock(_statsMutex);
    _numDrawCalls = record->numDrawCalls;
    _numInstances = record->numInstances;
    _numTris = record->numTriangles;
  }
  if (auto* cmdBuff = static_cast<QNMTLCommandBuffer*>(_cmdBuff)) cmdBuff->beginNextFrame();
  const uint32_t slot = currentFrameIndex();
  // Steps round the ring: with three slots the index would go 0, 1, 2, 0. The local slot keeps the
  // old value, which identifies the frame being finished.
  _currentFrameIndex.store((slot + 1) % QN_MTL_MAX_FRAMES_IN_FLIGHT, std::memory_order_release);
  // What this frame allocated and released so far is recycled by its completion; anything added to the slot
  // after this point is for the slot's next frame.
  const uint64_t stagingMark = _stagingBufferPools[slot] ? _stagingBufferPools[slot]->mark() : ~0ULL;
  const uint64_t releaseMark = QNMTLGPUGarbageCollectionPool::getInstance()->mark();

  std::vector<CAMetalDrawable*> drawables;
  for (QNMTLSwapchain* swapchain : _metalSwapchains) {
    if (CAMetalDrawable* drawable = swapchain->currentDrawable()) {
      // This extra reference keeps the drawable alive after the swapchain drops its own just
      // below. Both the early return and the normal path release it exactly once.
      drawable->retain();
      drawables.push_back(drawable);
    }
    swapchain->releaseCurrentDrawable();
  }
  MTLCommandBuffer* commandBuffer =
      record && record->mtlCommandQueue ? record->mtlCommandQueue->commandBuffer() : nullptr;
  if (!commandBuffer) {
    // Nothing can complete this frame: give its slot back now so pacing does not stall.
    for (CAMetalDrawable* drawable : drawables) drawable->release();
    onPresentCompleted(slot, stagingMark, releaseMark);
    return;
  }
  // Enqueuing reserves this buffer's place in the queue's execution order; the work is not
  // submitted until commit().
  commandBuffer->enqueue();
  for (CAMetalDrawable* drawable : drawables) {
    commandBuffer->presentDrawable(drawable);
    drawable->release();
  }
  {
    std::lock_guard<std::mutex> lock(_presentsInFlight->mutex);
    // Counted before the commit, since the handler could otherwise decrement first and let a
    // teardown wait end too early.
    ++_presentsInFlight->count;
  }
  // Captures the shared record instead of this, so a handler that runs after the device is gone
  // still has a valid mutex and finds a null device. The count drops only after the recycling is
  // done, so a waiter cannot proceed in the middle of it.
  commandBuffer->addCompletedHandler(
      [inFlight = _presentsInFlight, slot, stagingMark, releaseMark](MTLCommandBuffer*) {
        std::lock_guard<std::mutex> lock(inFlight->mutex);
        if (inFlight->device != nullptr) inFlight->device->onPresentCompleted(slot, stagingMark, releaseMark);
        --inFlight->count;
        inFlight->done.notify_all();
      });
  // Must follow addCompletedHandler(), as Metal does not accept handlers on a committed buffer.
  commandBuffer->commit();
}

// Called from the completion handler, or directly by present() when there is no command buffer.
// Signalling comes last: it lets the slot be reused, so its staging memory and releases must
// already be recycled up to the marks.
void QNMTLDevice::onPresentCompleted(uint32_t slot, uint64_t stagingMark, uint64_t releaseMark) {
  if (slot >= QN_MTL_MAX_FRAMES_IN_FLIGHT) return;
  if (QNMTLStagingBufferPool* pool = _stagingBufferPools[slot]) pool->reset(stagingMark);
  QNMTLGPUGarbageCollectionPool::getInstance()->clear(static_cast<uint8_t>(slot), releaseMark);
  if (auto* cmdBuff = static_cast<QNMTLCommandBuffer*>(_cmdBuff)) cmdBuff->signalFrameSlot();
}

// Forwards to the main command buffer; without one, this and the read-back below do nothing and
// report no error.
void QNMTLDevice::copyBuffersToTexture(const uint8_t* const* buffers, Texture* dst, const BufferTextureCopy* regions,
                                       uint32_t count) {
  if (auto* cmdBuff = static_cast<QNMTLCommandBuffer*>(_cmdBuff)) cmdBuff->copyBuffersToTexture(buffers, dst, regions, count);
}

void QNMTLDevice::copyTextureToBuffers(Texture* src, uint8_t* const* buffers, const BufferTextureCopy* regions,
                                       uint32_t count) {
  if (auto* cmdBuff = static_cast<QNMTLCommandBuffer*>(_cmdBuff)) cmdBuff->copyTextureToBuffers(src, buffers, regions, count);
}

// Waits for the GPU to finish the queries, then replaces the pool's results as a whole. A missing
// pool or semaphore, or a timeout, leaves the earlier results untouched.
void QNMTLDevice::getQueryPoolResults(QueryPool* queryPool) {
  auto* pool = static_cast<QNMTLQueryPool*>(queryPool);
  QNMTLGPUQueryPool* gpuPool = pool ? pool->gpuQueryPool() : nullptr;
  if (!gpuPool || !gpuPool->semaphore) return;
  if (!gpuPool->semaphore->waitFor(queryWaitTimeoutMs)) {
    QN_LOGW("QNMTLDevice: query results did not arrive in time; the previous results stay.");
    return;
  }
  std::unordered_map<uint32_t, uint64_t> results;
  const auto& ids = pool->getIdList();
  const auto* values = gpuPool->visibilityResultBuffer
                           ? static_cast<const uint64_t*>(gpuPool->visibilityResultBuffer->contents())
                           : nullptr;
  // Each visibility result is a 64-bit value, so a 64-byte buffer holds 8 of them. Without a
  // buffer the capacity is 0 and an empty result set is stored.
  const size_t capacity = gpuPool->visibilityResultBuffer ? gpuPool->visibilityResultBuffer->length() / 8 : 0;
  // One id may own several slots, and their values are summed: ids 5, 7, 5 with values 10, 3, 4
  // give 14 for id 5 and 3 for id 7. Ids beyond the buffer's capacity are left out.
  for (size_t i = 0; i < ids.size() && i < capacity && values; ++i) results[ids[i]] += values[i];
  // The map is built before locking, so readers are held up only for the move.
  std::lock_guard<std::mutex> lock(pool->getMutex());
  pool->getResults() = std::move(results);
}

// Tries counts from 64 downwards and returns the first one the device supports, whatever the
// format or usage. Falls back to X1 if none fits or doInit() has not obtained a device. The cast
// needs SampleCount values to equal the counts themselves.
SampleCount QNMTLDevice::getMaxSampleCount(Format /*format*/, TextureUsage /*usage*/, TextureFlags /*flags*/) const {
  if (_mtlDevice) {
    for (uint32_t samples : {64U, 32U, 16U, 8U, 4U, 2U}) {
      if (_mtlDevice->supportsTextureSampleCount(samples)) return static_cast<SampleCount>(samples);
    }
  }
  return SampleCount::X1;
}

// Keeps a plain pointer without taking ownership or checking for duplicates, so a swapchain must
// unregister before it is deleted.
void QNMTLDevice::registerSwapchain(QNMTLSwapchain* swapchain) { _metalSwapchains.push_back(swapchain); }

// Removes the first match only and ignores an unknown pointer.
void QNMTLDevice::unregisterSwapchain(QNMTLSwapchain* swapchain) {
  auto it = std::find(_metalSwapchains.begin(), _metalSwapchains.end(), swapchain);
  if (it != _metalSwapchains.end()) _metalSwapchains.erase(it);
}

MemoryStatus QNMTLDevice::getMemoryStatus() const {
  std::lock_guard<std::mutex> lock(_statsMutex);
  return _memoryStatus;
}

uint32_t QNMTLDevice::getNumDrawCalls() const {
  std::lock_guard<std::mutex> lock(_statsMutex);
  return _numDrawCalls;
}

uint32_t QNMTLDevice::getNumInstances() const {
  std::lock_guard<std::mutex> lock(_statsMutex);
  return _numInstances;
}

uint32_t QNMTLDevice::getNumTris() const {
  std::lock_guard<std::mutex> lock(_statsMutex);
  return _numTris;
}

void QNMTLDevice::withholdDraws(uint32_t count) {
  if (_mtlDevice != nullptr && count > 0) _mtlDevice->hostCountWithheldDraws(count);
}

// Applies a signed change in 64 bits and stops at zero: a size of 100 with a delta of -150 becomes
// 0 instead of wrapping to a huge unsigned value.
void QNMTLDevice::changeBufferMemory(int64_t delta) {
  std::lock_guard<std::mutex> lock(_statsMutex);
  const int64_t value = static_cast<int64_t>(_memoryStatus.bufferSize) + delta;
  _memoryStatus.bufferSize = static_cast<uint32_t>(std::max<int64_t>(value, 0));
}

void QNMTLDevice::changeTextureMemory(int64_t delta) {
  std::lock_guard<std::mutex> lock(_statsMutex);
  const int64_t value = static_cast<int64_t>(_memoryStatus.textureSize) + delta;
  _memoryStatus.textureSize = static_cast<uint32_t>(std::max<int64_t>(value, 0));
}

// Like the create methods below, uses non-throwing new, so a failed allocation comes back as null
// and the caller has to check for it.
CommandBuffer* QNMTLDevice::createCommandBuffer(const CommandBufferInfo& /*info*/, bool /*hasAgent*/) {
  return new (std::nothrow) QNMTLCommandBuffer();
}
Queue* QNMTLDevice::createQueue() { return new (std::nothrow) QNMTLQueue(); }
QueryPool* QNMTLDevice::createQueryPool() { return new (std::nothrow) QNMTLQueryPool(); }
Swapchain* QNMTLDevice::createSwapchain() { return new (std::nothrow) QNMTLSwapchain(); }
Buffer* QNMTLDevice::createBuffer() { return new (std::nothrow) QNMTLBuffer(); }
Texture* QNMTLDevice::createTexture() { return new (std::nothrow) QNMTLTexture(); }
Shader* QNMTLDevice::createShader() { return new (std::nothrow) QNMTLShader(); }
InputAssembler* QNMTLDevice::createInputAssembler() { return new (std::nothrow) QNMTLInputAssembler(); }
RenderPass* QNMTLDevice::createRenderPass() { return new (std::nothrow) QNMTLRenderPass(); }
Framebuffer* QNMTLDevice::createFramebuffer() { return new (std::nothrow) QNMTLFramebuffer(); }
DescriptorSet* QNMTLDevice::createDescriptorSet() { return new (std::nothrow) QNMTLDescriptorSet(); }
DescriptorSetLayout* QNMTLDevice::createDescriptorSetLayout() { return new (std::nothrow) QNMTLDescriptorSetLayout(); }
PipelineLayout* QNMTLDevice::createPipelineLayout() { return new (std::nothrow) QNMTLPipelineLayout(); }
PipelineState* QNMTLDevice::createPipelineState() { return new (std::nothrow) QNMTLPipelineState(); }
Sampler* QNMTLDevice::createSampler(const SamplerInfo& info) { return new (std::nothrow) QNMTLSampler(info); }

// Only stores a factory; no device exists until the device manager calls it, and that call can
// return null if allocation fails.
void registerMetalDevice() {
  DeviceManager::metalDeviceCreator = []() -> Device* { return new (std::nothrow) QNMTLDevice(); };
}

}  // namespace gfx
}  // namespace qn
