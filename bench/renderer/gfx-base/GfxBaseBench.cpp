// Cached sampler lookup and texture upload sizing, against a plain hash-map lookup and plain arithmetic.
#include <benchmark/benchmark.h>

#include <unordered_map>

#include "base/Log.h"
#include "renderer/gfx-empty/GFXEmpty.h"

namespace qn {
namespace gfx {
namespace {

// Bits 0-1 of i choose addressU, bits 2-3 addressV and bits 4-5 mipFilter, so 0 to 63 give 64
// different infos and higher bits are ignored. For i = 27 the three values are 3, 2 and 1.
SamplerInfo samplerVariant(uint32_t i) {
  SamplerInfo info;
  info.addressU = static_cast<Address>(i & 3);
  info.addressV = static_cast<Address>((i >> 2) & 3);
  info.mipFilter = static_cast<Filter>((i >> 4) & 3);
  return info;
}

// Baseline: a map from the packed 32-bit key, the cheapest lookup the cache could do.
void BM_PackedKeyMapLookup(benchmark::State& state) {
  std::unordered_map<uint32_t, int> map;
  for (uint32_t i = 0; i < 64; ++i) map.emplace(hashOf(samplerVariant(i)), static_cast<int>(i));
  uint32_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.find(hashOf(samplerVariant(i++ & 63))));
  }
}
BENCHMARK(BM_PackedKeyMapLookup);

void BM_DeviceGetSampler(benchmark::State& state) {
  auto* device = new EmptyDevice();
  device->initialize(DeviceInfo());
  // Asks for the 64 variants once before the timing starts, so the loop measures repeated requests
  // and not first-time creation.
  for (uint32_t i = 0; i < 64; ++i) device->getSampler(samplerVariant(i));
  uint32_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(device->getSampler(samplerVariant(i++ & 63)));
  }
  device->destroy();
  device->release();
}
BENCHMARK(BM_DeviceGetSampler);

void BM_PlainSize(benchmark::State& state) {
  uint32_t w = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(w * 64U * 4U);
    // The width runs from 1 to 1024 and wraps: 1023 gives 1024, then 1024 & 1023 is 0 and the next
    // width is 1.
    w = (w & 1023) + 1;
  }
}
BENCHMARK(BM_PlainSize);

void BM_FormatSize(benchmark::State& state) {
  // Four entries, so that i++ & 3 steps through them; the count has to stay a power of two for the
  // mask to work.
  static const Format formats[] = {Format::RGBA8, Format::BC1, Format::ASTC_RGBA_6X5, Format::R16F};
  uint32_t w = 1;
  uint32_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(formatSize(formats[i++ & 3], w, 64, 1));
    w = (w & 1023) + 1;
  }
}
BENCHMARK(BM_FormatSize);

}  // namespace
}  // namespace gfx
}  // namespace qn

int main(int argc, char** argv) {
  qn::logLevel = qn::LogLevel::WARN;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
