/*
 * Keeps the process-wide host configuration and shared device, runs committed command buffers on a
 * GPU thread, and checks descriptors before building Metal objects from them. A device copies the
 * configuration when it is created, so later changes affect devices made afterwards. Command
 * buffers leave their queue's order list for the executor's ready list, and the thread takes them
 * from there one at a time. The executor's mutex guards that hand-over and the in-flight count,
 * while draw and dispatch counts are separate atomics. Creation calls return null on bad input,
 * after reporting it or filling in the caller's error.
 */
#include "metal/MTLDevice.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

#include "base/Log.h"
#include "metal/MTLHostExecutor.h"
#include "metal/MTLPixelFormat.h"
#include "metal/MTLValidation.h"

// ---- configuration

namespace {
std::mutex gConfigMutex;
MTLHostConfig& configStorage() {
  // The object is allocated once and not deleted, so it can still be read while other static
  // objects are being destroyed. Callers must hold gConfigMutex while they use the returned
  // reference.
  static MTLHostConfig* c = new MTLHostConfig();
  return *c;
}
std::mutex gDeviceMutex;
MTLDevice* gDevice = nullptr;
}  // namespace

// Returns a copy made under the lock, so the caller's strings and vectors are unaffected by a
// later MTLHostSetConfig.
MTLHostConfig MTLHostGetConfig() {
  std::lock_guard<std::mutex> lock(gConfigMutex);
  return configStorage();
}

void MTLHostSetConfig(const MTLHostConfig& config) {
  std::lock_guard<std::mutex> lock(gConfigMutex);
  configStorage() = config;
}

void MTLHostResetConfig() { MTLHostSetConfig(MTLHostConfig()); }

bool MTLHostOperatingSystemAtLeast(int major, int minor, int patch) {
  MTLHostConfig c = MTLHostGetConfig();
  if (c.osMajor != major) return c.osMajor > major;
  if (c.osMinor != minor) return c.osMinor > minor;
  return c.osPatch >= patch;
}

MTLDevice* MTLCreateSystemDefaultDevice() {
  MTLHostConfig config = MTLHostGetConfig();
  if (!config.deviceAvailable) return nullptr;
  std::lock_guard<std::mutex> lock(gDeviceMutex);
  // The pointer held here is not a reference of its own, so the device may already be on its way
  // to destruction. tryRetain then fails and a new device takes its place. The mutex keeps two
  // callers from each creating one, and keeps the destructor from clearing gDevice in between.
  if (gDevice && gDevice->tryRetain()) return gDevice;
  gDevice = MTLDevice::hostCreate(config);
  return gDevice;
}

// ---- executor

void MTLHostExecutor::pumpLocked(MTLHostQueueState& queue) {
  bool any = false;
  while (!queue.order.empty()) {
    MTLCommandBuffer* cb = queue.order.front();
    if (cb->hostStatusLocked() != MTLCommandBufferStatusCommitted) break;
    queue.order.pop_front();
    ready.push_back(cb);
    any = true;
  }
  // One wake-up is enough because a single GPU thread waits on this condition and it drains ready
  // before sleeping again.
  if (any) wake.notify_one();
}

// Call with the executor's mutex held, which makes the check and the set of started one step. The
// thread receives a shared_ptr to the executor, so the executor outlives the device if the thread
// is still finishing. This needs the executor to be owned by a shared_ptr, as the device's
// constructor arranges.
void MTLHostExecutor::startLocked() {
  if (started) return;
  started = true;
  thread = std::thread(&MTLHostExecutor::run, shared_from_this());
  threadId = thread.get_id();
}

void MTLHostExecutor::shutdown() {
  std::thread t;
  {
    std::lock_guard<std::mutex> lock(mutex);
    stop = true;
    // Clearing the suspension lets the thread drain what is left in ready. If it stayed set with
    // buffers waiting, neither half of the wait condition in run could become true and the join
    // would not return.
    suspended = false;
    // Taking the thread out under the lock means a second call finds nothing joinable and returns.
    t = std::move(thread);
  }
  wake.notify_all();
  if (!t.joinable()) return;
  // The last reference to a device can be dropped by the GPU thread itself (a completed command buffer
  // releasing it): it cannot join itself, so it finishes on its own.
  if (t.get_id() == std::this_thread::get_id())
    t.detach();
  else
    t.join();
}

// Body of the GPU thread. The self argument keeps the executor alive even when releasing a command
// buffer destroys the device and shutdown detaches this thread.
void MTLHostExecutor::run(std::shared_ptr<MTLHostExecutor> self) {
  for (;;) {
    MTLCommandBuffer* cb = nullptr;
    {
      std::unique_lock<std::mutex> lock(self->mutex);
      // Wakes for work when not suspended, or for a stop once ready is empty. A stop therefore
      // does not drop buffers that are already ready.
      self->wake.wait(lock, [&] { return (self->stop && self->ready.empty()) || (!self->suspended && !self->ready.empty()); });
      if (self->ready.empty()) return;
      cb = self->ready.front();
      self->ready.pop_front();
    }
    // The mutex is not held from here to the release, so code reached from these calls can take
    // it, as hostStats does. Holding it would deadlock, since std::mutex is not recursive.
    cb->hostRunScheduledHandlers();
    cb->hostExecute();
    cb->hostFinish();
    cb->release();  // the executor's reference, taken at commit
    {
      // Idle only once the buffer is fully let go, so that waiters see its resources released.
      std::lock_guard<std::mutex> lock(self->mutex);
      // Changed under the mutex so that hostWaitIdle cannot test the count and then miss the
      // notification before it sleeps.
      --self->inFlight;
    }
    self->progress.notify_all();
  }
}

// ---- device

MTLDevice* MTLDevice::hostCreate(const MTLHostConfig& config) { return new MTLDevice(config); }

MTLDevice::MTLDevice(const MTLHostConfig& config)
    : HostObject(classCounter()), _config(config), _executor(std::make_shared<MTLHostExecutor>()) {}

MTLDevice::~MTLDevice() {
  {
    std::lock_guard<std::mutex> lock(gDeviceMutex);
    // A replacement may already have been stored by MTLCreateSystemDefaultDevice after tryRetain
    // failed, and devices from hostCreate were not stored here at all. Neither case may clear
    // another device's pointer.
    if (gDevice == this) gDevice = nullptr;
  }
  // Runs after gDeviceMutex is released: shutdown may join the GPU thread, and a handler there
  // that asks for the default device would otherwise block on that mutex for good.
  _executor->shutdown();
}

// The list is searched for Apple3 itself, not for anything newer, so a configuration with later
// families must list Apple3 too in order to get 16384.
NSUInteger MTLHostLargestTextureSide(const MTLHostConfig& config) {
  const auto& families = config.gpuFamilies;
  return std::find(families.begin(), families.end(), MTLGPUFamilyApple3) != families.end() ? 16384 : 8192;
}

bool MTLDevice::supportsFeatureSet(MTLFeatureSet featureSet) const {
  // The sign test comes first because -1 cast to an unsigned type would be a huge number and make
  // every feature set look supported.
  return _config.highestFeatureSet >= 0 && featureSet <= static_cast<NSUInteger>(_config.highestFeatureSet);
}

bool MTLDevice::supportsFamily(MTLGPUFamily family) const {
  return std::find(_config.gpuFamilies.begin(), _config.gpuFamilies.end(), family) != _config.gpuFamilies.end();
}

bool MTLDevice::supportsTextureSampleCount(NSUInteger n) const {
  return std::find(_config.sampleCounts.begin(), _config.sampleCounts.end(), n) != _config.sampleCounts.end();
}

MTLSize MTLDevice::maxThreadsPerThreadgroup() const {
  NSUInteger n = _config.maxThreadsPerThreadgroup;
  return MTLSize{n, n, n};
}

// Tests the highest family first, since a device that lists Apple6 normally lists Apple4 as well.
// The default configuration gives 128, one that stops at Apple5 gives 96, and one without Apple4
// or Apple6 gives 31.
NSUInteger MTLDevice::hostMaxTextureBindings() const {
  if (supportsFamily(MTLGPUFamilyApple6)) return 128;
  if (supportsFamily(MTLGPUFamilyApple4)) return 96;
  return 31;
}

MTLHostDeviceStats MTLDevice::hostStats() const {
  MTLHostDeviceStats s;
  {
    // The two command buffer counts are read together under the lock. The atomics below are read
    // one by one, so while the GPU thread is working they may not describe the same instant.
    std::lock_guard<std::mutex> lock(_executor->mutex);
    s.committed = _executor->committed;
    s.completed = _executor->completed;
  }
  s.draws = _draws.load();
  s.dispatches = _dispatches.load();
  s.blits = _blits.load();
  s.renderPasses = _passes.load();
  s.rasterizedDraws = _rasterized.load();
  s.unrasterizedDraws = _unrasterized.load();
  s.executedDispatches = _executedDispatches.load();
  s.unexecutedDispatches = _unexecutedDispatches.load();
  s.refusedDraws = _refusedDraws.load();
  s.refusedDispatches = _refusedDispatches.load();
  s.withheldDraws = _withheldDraws.load();
  // Withheld draws have their own counter and are added in here. With 10 counted draws and 2
  // withheld, draws reports 12 and unrasterizedDraws rises by 2.
  s.draws += s.withheldDraws;
  s.unrasterizedDraws += s.withheldDraws;
  return s;
}

void MTLDevice::hostSuspendExecution() {
  std::lock_guard<std::mutex> lock(_executor->mutex);
  _executor->suspended = true;
}

void MTLDevice::hostResumeExecution() {
  {
    std::lock_guard<std::mutex> lock(_executor->mutex);
    _executor->suspended = false;
  }
  _executor->wake.notify_all();
}

// Buffers held back by hostSuspendExecution stay in flight, so waiting for them without resuming
// runs until the timeout and returns false.
bool MTLDevice::hostWaitIdle(int timeoutMs) {
  std::unique_lock<std::mutex> lock(_executor->mutex);
  return _executor->progress.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                      [&] { return _executor->inFlight == 0; });
}

// The text is logged even when the caller passed no error pointer; in that case no error object is
// created and the result is null.
MTLError* MTLDevice::makeError(MTLError** out, NSInteger code, const std::string& text, const char* domain) const {
  QN_LOGD("Metal: %s", text.c_str());
  if (!out) return nullptr;
  *out = MTLError::create(domain, code, text);
  return *out;
}

MTLCommandQueue* MTLDevice::newCommandQueue() { return new MTLCommandQueue(this); }

MTLBuffer* MTLDevice::newBufferWithLength(NSUInteger length, NSUInteger options) {
  if (length == 0) {
    MTLHostReportValidation(MTLHostValidation::Argument, "newBufferWithLength: length 0");
    return nullptr;
  }
  // The storage mode is a four-bit field inside the options. Options 0x20 shifted right by 4 gives
  // mode 2, private storage, which is accepted; 0x30 gives 3, memoryless, which is refused below.
  NSUInteger mode = (options >> MTLResourceStorageModeShift) & 0xF;
  if (mode == MTLStorageModeMemoryless || mode > MTLStorageModeMemoryless) {
    MTLHostReportValidation(MTLHostValidation::StorageMode, "newBufferWithLength: storage mode %lu is not for buffers",
                            mode);
    return nullptr;
  }
  // Exceeding the limit is logged as a warning rather than reported as a validation error, and a
  // length equal to the maximum is accepted.
  if (length > _config.maxBufferLength) {
    QN_LOGW("Metal: buffer of %lu bytes exceeds the device's maximum of %lu", length, _config.maxBufferLength);
    return nullptr;
  }
  return new MTLBuffer(this, length, options);
}

MTLBuffer* MTLDevice::newBufferWithBytes(const void* bytes, NSUInteger length, NSUInteger options) {
  if (!bytes) {
    MTLHostReportValidation(MTLHostValidation::Argument, "newBufferWithBytes: null bytes");
    return nullptr;
  }
  // Zero length, storage mode and maximum size are checked by this call, and the copy happens only
  // once it has returned a buffer.
  MTLBuffer* b = newBufferWithLength(length, options);
  if (b) std::memcpy(b->hostBytes(), bytes, length);
  return b;
}

MTLTexture* MTLDevice::newTextureWithDescriptor(const MTLTextureDescriptor* d) {
  if (!d) {
    MTLHostReportValidation(MTLHostValidation::Argument, "newTextureWithDescriptor: null descriptor");
    return nullptr;
  }
  const MTLHostPixelFormatInfo* fi = MTLHostPixelFormatGetInfo(d->pixelFormat());
  if (!fi) {
    MTLHostReportValidation(MTLHostValidation::PixelFormat, "newTextureWithDescriptor: invalid pixel format %lu",
                            static_cast<NSUInteger>(d->pixelFormat()));
    return nullptr;
  }
  MTLTextureType t = d->textureType();
  NSUInteger w = d->width(), h = d->height(), depth = d->depth();
  // Dimensions the texture type does not have are forced to 1 before any check, so a stray or zero
  // height on a 1D descriptor does not fail it or add mipmap levels.
  if (t == MTLTextureType1D || t == MTLTextureType1DArray) h = 1;
  if (t != MTLTextureType3D) depth = 1;
  if (w == 0 || h == 0 || depth == 0 || d->arrayLength() == 0 || d->mipmapLevelCount() == 0 || d->sampleCount() == 0) {
    MTLHostReportValidation(MTLHostValidation::Argument, "newTextureWithDescriptor: zero size (%lux%lux%lu)", w, h, depth);
    return nullptr;
  }
  const NSUInteger maxSize = MTLHostLargestTextureSide(_config);
  if (w > maxSize || h > maxSize || depth > 2048) {
    MTLHostReportValidation(MTLHostValidation::Argument, "newTextureWithDescriptor: %lux%lu exceeds %lu", w, h, maxSize);
    return nullptr;
  }
  if (t == MTLTextureTypeCube || t == MTLTextureTypeCubeArray) {
    if (w != h) {
      MTLHostReportValidation(MTLHostValidation::Argument, "newTextureWithDescriptor: cube faces must be square");
      return nullptr;
    }
  }
  bool msType = t == MTLTextureType2DMultisample || t == MTLTextureType2DMultisampleArray;
  // A multisample type and a sample count above 1 must come together. Such a texture also needs a
  // count the device supports, exactly one mipmap level and an uncompressed format.
  if (msType != (d->sampleCount() > 1) || (d->sampleCount() > 1 && !supportsTextureSampleCount(d->sampleCount())) ||
      (d->sampleCount() > 1 && (d->mipmapLevelCount() != 1 || (fi->flags & MTLHostFormatCompressed)))) {
    MTLHostReportValidation(MTLHostValidation::Argument,
                            "newTextureWithDescriptor: sample count %lu does not fit texture type %lu",
                            d->sampleCount(), static_cast<NSUInteger>(t));
    return nullptr;
  }
  // Counts the halvings of the largest side down to 1, plus the full-size level. For 1024x512, ten
  // shifts give 11 levels; for a side of 6, the steps 6, 3, 1 give 3.
  NSUInteger m = std::max(w, std::max(h, depth)), maxLevels = 1;
  while (m > 1) {
    m >>= 1;
    ++maxLevels;
  }
  if (d->mipmapLevelCount() > maxLevels) {
    MTLHostReportValidation(MTLHostValidation::Argument, "newTextureWithDescriptor: %lu levels for a %lux%lu texture",
                            d->mipmapLevelCount(), w, h);
    return nullptr;
  }
  if (d->storageMode() == MTLStorageModeMemoryless && !(d->usage() & MTLTextureUsageRenderTarget)) {
    MTLHostReportValidation(MTLHostValidation::StorageMode, "newTextureWithDescriptor: memoryless textures are render targets");
    return nullptr;
  }
  if (d->storageMode() > MTLStorageModeMemoryless) {
    MTLHostReportValidation(MTLHostValidation::StorageMode, "newTextureWithDescriptor: unknown storage mode");
    return nullptr;
  }
  // The adjusted height and depth go into a copy, leaving the caller's descriptor as it was.
  MTLTextureDescriptor* copy = d->copy();
  copy->setHeight(h);
  copy->setDepth(depth);
  auto* tex = new MTLTexture(this, copy);
  copy->release();
  return tex;
}

MTLSamplerState* MTLDevice::newSamplerStateWithDescriptor(const MTLSamplerDescriptor* d) {
  if (!d) {
    MTLHostReportValidation(MTLHostValidation::Argument, "newSamplerStateWithDescriptor: null descriptor");
    return nullptr;
  }
  // The settings are copied one by one, so a property added to the sampler descriptor must be
  // added here too or it will be lost.
  MTLSamplerDescriptor* c = MTLSamplerDescriptor::create();
  c->setMinFilter(d->minFilter());
  c->setMagFilter(d->magFilter());
  c->setMipFilter(d->mipFilter());
  c->setMaxAnisotropy(d->maxAnisotropy());
  c->setSAddressMode(d->sAddressMode());
  c->setTAddressMode(d->tAddressMode());
  c->setRAddressMode(d->rAddressMode());
  c->setNormalizedCoordinates(d->normalizedCoordinates());
  c->setLodMinClamp(d->lodMinClamp());
  c->setLodMaxClamp(d->lodMaxClamp());
  c->setCompareFunction(d->compareFunction());
  c->setLabel(d->label());
  // Unlike the other checks, this one reports and carries on with a clamped value: 0 becomes 1 and
  // 32 becomes 16.
  if (d->maxAnisotropy() < 1 || d->maxAnisotropy() > 16) {
    MTLHostReportValidation(MTLHostValidation::Argument, "sampler: maxAnisotropy %lu outside 1..16", d->maxAnisotropy());
    c->setMaxAnisotropy(std::min<NSUInteger>(16, std::max<NSUInteger>(1, d->maxAnisotropy())));
  }
  return new MTLSamplerState(this, c);
}

MTLDepthStencilState* MTLDevice::newDepthStencilStateWithDescriptor(const MTLDepthStencilDescriptor* d) {
  if (!d) {
    MTLHostReportValidation(MTLHostValidation::Argument, "newDepthStencilStateWithDescriptor: null descriptor");
    return nullptr;
  }
  if (_config.testFailDepthStencilStateCreation) return nullptr;
  return new MTLDepthStencilState(this, d->copy());
}

MTLLibrary* MTLDevice::newLibraryWithSource(const std::string& source, const MTLCompileOptions* /*options*/,
                                            MTLError** error) {
  // Cleared first so that a caller who looks at the error after a success does not see an old one.
  if (error) *error = nullptr;
  std::vector<MTLLibrary::EntryPoint> entries;
  std::string problem;
  if (!MTLLibrary::hostParseEntryPoints(source, entries, problem)) {
    makeError(error, MTLLibraryErrorCompileFailure, "Compilation failed: \n\nprogram_source: error: " + problem,
              "MTLLibraryErrorDomain");
    return nullptr;
  }
  return new MTLLibrary(this, source, std::move(entries));
}

MTLRenderPipelineState* MTLDevice::newRenderPipelineStateWithDescriptor(const MTLRenderPipelineDescriptor* d,
                                                                        MTLError** error) {
  if (error) *error = nullptr;
  const char* domain = "MTLRenderPipelineErrorDomain";
  auto fail = [&](const std::string& text) -> MTLRenderPipelineState* {
    makeError(error, MTLRenderPipelineErrorInvalidInput, text, domain);
    return nullptr;
  };
  if (!d) return fail("No render pipeline descriptor.");
  MTLFunction* vf = d->vertexFunction();
  MTLFunction* ff = d->fragmentFunction();
  if (!vf) return fail("No vertex function was set.");
  if (vf->functionType() != MTLFunctionTypeVertex)
    return fail("Function " + vf->name() + " is not a vertex function.");
  // The fragment function may be absent, as for a depth-only pass, but one that is given must have
  // the right type.
  if (ff && ff->functionType() != MTLFunctionTypeFragment)
    return fail("Function " + ff->name() + " is not a fragment function.");
  if (vf->device() != this || (ff && ff->device() != this)) return fail("Functions belong to another device.");
  for (NSUInteger i = 0; i < kMTLHostMaxColorAttachments; ++i) {
    MTLPixelFormat f = d->colorAttachment(i).pixelFormat;
    // An invalid format marks an unused attachment slot, so gaps between attachments are allowed.
    if (f == MTLPixelFormatInvalid) continue;
    const MTLHostPixelFormatInfo* fi = MTLHostPixelFormatGetInfo(f);
    if (!fi || !(fi->flags & MTLHostFormatColor) || !(fi->flags & MTLHostFormatRenderable))
      return fail("Color attachment " + std::to_string(i) + " has a pixel format that is not color renderable: " +
                  MTLHostPixelFormatName(f) + ".");
    if (d->colorAttachment(i).blendingEnabled && (fi->flags & MTLHostFormatInteger))
      return fail("Blending is not supported on integer pixel format " + std::string(fi->name) + ".");
  }
  MTLPixelFormat df = d->depthAttachmentPixelFormat(), sf = d->stencilAttachmentPixelFormat();
  if (df != MTLPixelFormatInvalid && !MTLHostPixelFormatHas(df, MTLHostFormatDepth))
    return fail(std::string("depthAttachmentPixelFormat ") + MTLHostPixelFormatName(df) + " is not a depth format.");
  if (sf != MTLPixelFormatInvalid && !MTLHostPixelFormatHas(sf, MTLHostFormatStencil))
    return fail(std::string("stencilAttachmentPixelFormat ") + MTLHostPixelFormatName(sf) + " is not a stencil format.");
  // Two different formats are accepted only when neither is combined. Depth32Float with Stencil8
  // passes, while Depth32Float_Stencil8 for depth with Stencil8 for stencil fails.
  if (df != MTLPixelFormatInvalid && sf != MTLPixelFormatInvalid && df != sf &&
      (MTLHostPixelFormatHas(df, MTLHostFormatStencil) || MTLHostPixelFormatHas(sf, MTLHostFormatDepth)))
    return fail("Depth and stencil attachment pixel formats must match for a combined format.");
  if (!supportsTextureSampleCount(d->sampleCount()))
    return fail("Sample count " + std::to_string(d->sampleCount()) + " is not supported by the device.");
  if (const MTLVertexDescriptor* vd = d->hostVertexDescriptor()) {
    for (NSUInteger i = 0; i < kMTLHostMaxVertexAttributes; ++i) {
      const MTLVertexAttributeDescriptor& a = vd->attribute(i);
      if (a.format == MTLVertexFormatInvalid) continue;
      // Must come before the layout lookup below, which uses this index.
      if (a.bufferIndex >= kMTLHostMaxBufferBindings)
        return fail("Vertex attribute " + std::to_string(i) + " reads buffer index " + std::to_string(a.bufferIndex) +
                    " outside the buffer table.");
      const MTLVertexBufferLayoutDescriptor& l = vd->layout(a.bufferIndex);
      // Only layouts that an attribute reads are checked. A stride of 12 passes, 0 and 10 fail,
      // and a constant step function is exempt because its data does not advance.
      if (l.stepFunction != MTLVertexStepFunctionConstant && (l.stride == 0 || l.stride % 4 != 0))
        return fail("Vertex buffer layout " + std::to_string(a.bufferIndex) + " stride " + std::to_string(l.stride) +
                    " must be a non-zero multiple of 4.");
    }
  }
  return new MTLRenderPipelineState(this, d->copy());
}

MTLComputePipelineState* MTLDevice::newComputePipelineStateWithFunction(MTLFunction* function, MTLError** error) {
  if (error) *error = nullptr;
  if (!function) {
    makeError(error, MTLRenderPipelineErrorInvalidInput, "No compute function.", "MTLComputePipelineErrorDomain");
    return nullptr;
  }
  if (function->functionType() != MTLFunctionTypeKernel) {
    makeError(error, MTLRenderPipelineErrorInvalidInput, "Function " + function->name() + " is not a kernel function.",
              "MTLComputePipelineErrorDomain");
    return nullptr;
  }
  // Without the Apple4 family or its feature set the limit is capped at 512. A configured 1024
  // then becomes 512, while a configured 256 stays 256.
  NSUInteger maxThreads = supportsFeatureSet(MTLFeatureSet_iOS_GPUFamily4_v1) || supportsFamily(MTLGPUFamilyApple4)
                              ? _config.maxThreadsPerThreadgroup
                              : std::min<NSUInteger>(512, _config.maxThreadsPerThreadgroup);
  return new MTLComputePipelineState(this, function, maxThreads);
}
