#pragma once
// The Metal device of the host: configurable feature set, GPU families, sample counts and OS version;
// makes every other object; owns the "GPU" thread that runs committed command buffers.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "metal/HostObject.h"
#include "metal/MTLCommandBuffer.h"
#include "metal/MTLRenderPass.h"
#include "metal/MTLResource.h"
#include "metal/MTLState.h"
#include "metal/MTLTypes.h"

// What MTLCreateSystemDefaultDevice builds. Read when a device is created.
struct MTLHostConfig {
  bool deviceAvailable{true};  // false: MTLCreateSystemDefaultDevice returns null
  std::string deviceName{"Apple A15 GPU"};
  int highestFeatureSet{MTLFeatureSet_iOS_GPUFamily4_v2};  // -1: not even feature set 0
  std::vector<NSInteger> gpuFamilies{MTLGPUFamilyApple1, MTLGPUFamilyApple2, MTLGPUFamilyApple3,
                                     MTLGPUFamilyApple4, MTLGPUFamilyApple5, MTLGPUFamilyApple6,
                                     MTLGPUFamilyApple7, MTLGPUFamilyCommon1, MTLGPUFamilyCommon2,
                                     MTLGPUFamilyCommon3};
  std::vector<NSUInteger> sampleCounts{1, 2, 4};
  int osMajor{16}, osMinor{0}, osPatch{0};
  NSUInteger maxBufferLength{256u * 1024u * 1024u};
  NSUInteger maxThreadsPerThreadgroup{1024};
  // Test-only: newDepthStencilStateWithDescriptor returns null, as a device out of memory would, so that tests
  // can reach the callers' failure paths. Never set outside tests.
  bool testFailDepthStencilStateCreation{false};
  // Test-only: libraries compile but newFunctionWithName finds no function in them, so that tests can reach
  // the callers' missing-entry-point paths. Never set outside tests.
  bool testLibrariesWithoutFunctions{false};
  // Render passes rasterise their draws and run the shaders (MTLRasterizer.h). Off (the default), draws are
  // recorded and counted only: rasterising costs about 0.3 us a pixel, which a full-screen layer of the
  // default 1170x2532 screen turns into most of a second a frame. `quarn run --dump-frame` and the tests
  // that read rendered pixels turn it on.
  bool rasterize{false};
};
MTLHostConfig MTLHostGetConfig();
void MTLHostSetConfig(const MTLHostConfig& config);
// The largest width or height of a texture on a device of this configuration (the GPU families decide it).
NSUInteger MTLHostLargestTextureSide(const MTLHostConfig& config);
void MTLHostResetConfig();
// The operating-system version check of the platform (iOS major.minor.patch of the configuration).
bool MTLHostOperatingSystemAtLeast(int major, int minor, int patch);

struct MTLHostExecutor;

struct MTLHostDeviceStats {
  uint64_t committed{0};
  uint64_t completed{0};
  uint64_t draws{0};
  uint64_t dispatches{0};
  uint64_t blits{0};
  uint64_t renderPasses{0};
  uint64_t rasterizedDraws{0};    // draws whose shaders ran
  // Draws recorded but not rasterised because their shaders cannot run here (counted whether or not the
  // device rasterises, so that a recorded-only run still tells what would not have been drawn).
  uint64_t unrasterizedDraws{0};
  uint64_t executedDispatches{0};    // dispatches whose kernel ran
  uint64_t unexecutedDispatches{0};  // dispatches whose kernel cannot run here (counted in both modes)
  // Draws and dispatches an encoder refused (a validation error: nothing recorded, counted when refused). They
  // are in none of the counts above.
  uint64_t refusedDraws{0};
  uint64_t refusedDispatches{0};
  // Draws the engine withheld (what they read never reached the device: a buffer whose upload it refused).
  // They are work a frame asked for and did not get: counted among `draws` and `unrasterizedDraws` too, so a
  // summary of draws and draws not executed includes them.
  uint64_t withheldDraws{0};
};

class MTLDevice : public HostObject {
 public:
  QN_HOST_CLASS_COUNTER(MTLDevice)
  const std::string& name() const { return _config.deviceName; }
  bool supportsFeatureSet(MTLFeatureSet featureSet) const;
  bool supportsFamily(MTLGPUFamily family) const;
  bool supportsTextureSampleCount(NSUInteger sampleCount) const;
  NSUInteger maxBufferLength() const { return _config.maxBufferLength; }
  MTLSize maxThreadsPerThreadgroup() const;
  NSUInteger currentAllocatedSize() const { return static_cast<NSUInteger>(_allocated.load()); }
  // Argument-table sizes of this device's GPU family.
  NSUInteger hostMaxTextureBindings() const;
  NSUInteger hostMaxSamplerBindings() const { return 16; }

  // Owned references; null (with an owned error where the call takes one) on failure.
  MTLCommandQueue* newCommandQueue();
  MTLBuffer* newBufferWithLength(NSUInteger length, NSUInteger options);
  MTLBuffer* newBufferWithBytes(const void* bytes, NSUInteger length, NSUInteger options);
  MTLTexture* newTextureWithDescriptor(const MTLTextureDescriptor* descriptor);
  MTLSamplerState* newSamplerStateWithDescriptor(const MTLSamplerDescriptor* descriptor);
  MTLDepthStencilState* newDepthStencilStateWithDescriptor(const MTLDepthStencilDescriptor* descriptor);
  MTLLibrary* newLibraryWithSource(const std::string& source, const MTLCompileOptions* options, MTLError** error);
  MTLRenderPipelineState* newRenderPipelineStateWithDescriptor(const MTLRenderPipelineDescriptor* descriptor,
                                                              MTLError** error);
  MTLComputePipelineState* newComputePipelineStateWithFunction(MTLFunction* function, MTLError** error);

  // Host side.
  const MTLHostConfig& hostConfig() const { return _config; }
  MTLHostDeviceStats hostStats() const;
  // Holds the GPU thread before its next command buffer until resumed (frame-pacing tests).
  void hostSuspendExecution();
  void hostResumeExecution();
  // Waits until every committed command buffer has completed; false when timeoutMs passed first.
  bool hostWaitIdle(int timeoutMs);
  void hostAccountAllocation(int64_t delta) { _allocated.fetch_add(delta); }
  const std::shared_ptr<MTLHostExecutor>& hostExecutor() const { return _executor; }
  void hostCountDraw() { _draws.fetch_add(1); }
  void hostCountDispatch() { _dispatches.fetch_add(1); }
  void hostCountBlit() { _blits.fetch_add(1); }
  void hostCountRenderPass() { _passes.fetch_add(1); }
  void hostCountRasterizedDraw() { _rasterized.fetch_add(1); }
  void hostCountUnrasterizedDraw() { _unrasterized.fetch_add(1); }
  void hostCountExecutedDispatch() { _executedDispatches.fetch_add(1); }
  void hostCountUnexecutedDispatch() { _unexecutedDispatches.fetch_add(1); }
  void hostCountRefusedDraw() { _refusedDraws.fetch_add(1); }
  void hostCountRefusedDispatch() { _refusedDispatches.fetch_add(1); }
  void hostCountWithheldDraws(uint64_t count) { _withheldDraws.fetch_add(count); }

  // Builds a device from the current configuration; used by MTLCreateSystemDefaultDevice and by tests that
  // want a device of their own.
  static MTLDevice* hostCreate(const MTLHostConfig& config);

 private:
  explicit MTLDevice(const MTLHostConfig& config);
  ~MTLDevice() override;
  MTLError* makeError(MTLError** out, NSInteger code, const std::string& text, const char* domain) const;

  MTLHostConfig _config;
  std::atomic<int64_t> _allocated{0};
  std::atomic<uint64_t> _draws{0}, _dispatches{0}, _blits{0}, _passes{0}, _rasterized{0}, _unrasterized{0};
  std::atomic<uint64_t> _executedDispatches{0}, _unexecutedDispatches{0}, _refusedDraws{0}, _refusedDispatches{0};
  std::atomic<uint64_t> _withheldDraws{0};
  std::shared_ptr<MTLHostExecutor> _executor;
};

// The process's device, retained for the caller (an owned reference); null when the configuration says
// there is none. Every call returns the same device while it is alive.
MTLDevice* MTLCreateSystemDefaultDevice();
