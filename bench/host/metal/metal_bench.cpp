// Byte throughput of the host Metal layer's copies against a plain memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "base/Log.h"
#include "metal/Metal.h"

namespace {

// Times three ways of moving a square RGBA8 image of side * side * 4 bytes: a CPU copy, a
// buffer-to-texture blit and a texture read-back. The two Metal benchmarks share one device and
// queue, made on first use, and allocate their own textures and buffers before the timed loop.
// Each benchmark reports bytes processed, so equal sizes compare directly as throughput.
struct Env {
  Env() {
    qn::setLogSink([](qn::LogLevel, const char*) {});
    device = MTLDevice::hostCreate(MTLHostConfig());
    queue = device->newCommandQueue();
  }
  MTLDevice* device;
  MTLCommandQueue* queue;
};
Env& env() {
  // Built on the first call and never deleted, so the device and queue stay valid until the
  // process ends.
  static Env* e = new Env();
  return *e;
}

HostRef<MTLTexture> makeTexture(NSUInteger side, MTLStorageMode mode) {
  MTLTextureDescriptor* d =
      MTLTextureDescriptor::texture2DDescriptorWithPixelFormat(MTLPixelFormatRGBA8Unorm, side, side, false);
  d->setStorageMode(mode);
  MTLTexture* t = env().device->newTextureWithDescriptor(d);
  d->release();
  // The new... call already hands over a reference, so it is adopted here and goes with the
  // HostRef.
  return HostRef<MTLTexture>::adopt(t);
}

void BM_Memcpy(benchmark::State& state) {
  // A side of 256 gives 262,144 bytes; 2048 gives 16 MiB.
  const size_t bytes = static_cast<size_t>(state.range(0)) * state.range(0) * 4;
  std::vector<uint8_t> src(bytes, 1), dst(bytes);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), bytes);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// One command buffer per copy: encode, commit, wait (the upload path's full round trip).
void BM_BufferToTextureBlit(benchmark::State& state) {
  const NSUInteger side = static_cast<NSUInteger>(state.range(0));
  const NSUInteger bytes = side * side * 4;
  auto tex = makeTexture(side, MTLStorageModePrivate);
  auto buf = HostRef<MTLBuffer>::adopt(env().device->newBufferWithLength(bytes, MTLResourceStorageModeShared));
  // Writing the source here touches its pages before the timing starts.
  std::memset(buf->contents(), 1, bytes);
  for (auto _ : state) {
    HostRef<MTLCommandBuffer> cb(env().queue->commandBuffer());
    MTLBlitCommandEncoder* blit = cb->blitCommandEncoder();
    // Rows are packed at side * 4 bytes; the bytes per image can be 0 because there is a single 2D
    // slice.
    blit->copyFromBuffer(buf.get(), 0, side * 4, 0, MTLSizeMake(side, side, 1), tex.get(), 0, 0, MTLOriginMake(0, 0, 0));
    blit->endEncoding();
    cb->commit();
    cb->waitUntilCompleted();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_TextureGetBytes(benchmark::State& state) {
  const NSUInteger side = static_cast<NSUInteger>(state.range(0));
  auto tex = makeTexture(side, MTLStorageModeShared);
  std::vector<uint8_t> out(side * side * 4);
  for (auto _ : state) {
    tex->getBytes(out.data(), side * 4, MTLRegionMake2D(0, 0, side, side), 0);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}

}  // namespace

BENCHMARK(BM_Memcpy)->Arg(256)->Arg(1024)->Arg(2048);
// Wall time is used because the thread sleeps or waits for completion, which CPU time would not
// fully show.
BENCHMARK(BM_BufferToTextureBlit)->Arg(256)->Arg(1024)->Arg(2048)->UseRealTime();
BENCHMARK(BM_TextureGetBytes)->Arg(256)->Arg(1024)->Arg(2048);
BENCHMARK_MAIN();
