// Texture upload and read-back throughput of the Metal back end over the host Metal layer, against a plain
// memcpy of the same bytes in the same run. Upload counts the staging copy, the GPU copy into the private
// texture and the frame that carries it; read-back counts the GPU copy out, the wait and the copy to the caller.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "base/Log.h"
#include "metal/MTLDevice.h"
#include "renderer/gfx-metal/MTLDevice.h"

namespace {

using namespace qn::gfx;

constexpr uint32_t kSide = 1024;  // 1024 x 1024 RGBA8: 4 MiB per transfer
constexpr size_t kBytes = static_cast<size_t>(kSide) * kSide * 4;

struct Rig {
  Rig() {
    qn::logLevel = qn::LogLevel::WARN;
    MTLHostResetConfig();
    device = new QNMTLDevice();
    device->initialize(DeviceInfo());
    TextureInfo info;
    info.usage = TextureUsageBit::SAMPLED | TextureUsageBit::TRANSFER_DST | TextureUsageBit::TRANSFER_SRC;
    info.format = Format::RGBA8;
    info.width = kSide;
    info.height = kSide;
    texture = device->createTexture(info);
    texture->addRef();
    region.texExtent = {kSide, kSide, 1};
    source.resize(kBytes);
    for (size_t i = 0; i < kBytes; ++i) source[i] = static_cast<uint8_t>(i * 31);
    destination.resize(kBytes);
  }
  ~Rig() {
    device->getMTLDevice()->hostWaitIdle(10000);
    texture->destroy();
    texture->release();
    device->destroy();
    device->release();
  }
  void endFrame() {
    CommandBuffer* buffers[] = {device->getCommandBuffer()};
    device->getQueue()->submit(buffers, 1);
    device->present();
  }

  QNMTLDevice* device{nullptr};
  Texture* texture{nullptr};
  BufferTextureCopy region;
  std::vector<uint8_t> source;
  std::vector<uint8_t> destination;
};

Rig& rig() {
  static Rig instance;
  return instance;
}

void BM_Memcpy(benchmark::State& state) {
  Rig& r = rig();
  for (auto _ : state) {
    std::memcpy(r.destination.data(), r.source.data(), kBytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
}
BENCHMARK(BM_Memcpy)->UseRealTime();

void BM_UploadTexture(benchmark::State& state) {
  Rig& r = rig();
  const uint8_t* sources[] = {r.source.data()};
  for (auto _ : state) {
    r.device->frameSync();
    r.device->copyBuffersToTexture(sources, r.texture, &r.region, 1);
    r.endFrame();
    r.device->getMTLDevice()->hostWaitIdle(10000);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
}
BENCHMARK(BM_UploadTexture)->UseRealTime();

void BM_ReadBackTexture(benchmark::State& state) {
  Rig& r = rig();
  uint8_t* destinations[] = {r.destination.data()};
  for (auto _ : state) {
    // Staging memory of a read-back is recycled with its frame: one frame per read-back keeps it bounded.
    r.device->frameSync();
    r.device->copyTextureToBuffers(r.texture, destinations, &r.region, 1);
    r.device->present();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
}
BENCHMARK(BM_ReadBackTexture)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
