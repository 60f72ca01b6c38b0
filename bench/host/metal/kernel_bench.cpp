// Compute dispatch throughput of the host Metal layer: a kernel over a 1-D grid run straight through (no
// barriers) and one that goes through thread-group memory with a barrier (its groups' threads run as fibers),
// each against a plain C++ loop writing the same results. Paired: each iteration runs all three, so a shared
// machine shifts them alike; counters are the medians of the per-thread times and of the ratios to the loop.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "base/Log.h"
#include "metal/Metal.h"

namespace {

constexpr NSUInteger kGroup = 64;

const char* kSource = R"(#include <metal_stdlib>
using namespace metal;
kernel void straight(device const float* in [[buffer(0)]], device float* out [[buffer(1)]],
                     uint id [[thread_position_in_grid]], uint i [[thread_index_in_threadgroup]])
{
    uint from = id - i + (63u - i);
    out[id] = in[from] * 2.0 + 1.0;
}
kernel void staged(device const float* in [[buffer(0)]], device float* out [[buffer(1)]],
                   uint id [[thread_position_in_grid]], uint i [[thread_index_in_threadgroup]])
{
    threadgroup float t[64];
    t[i] = in[id];
    threadgroup_barrier(mem_flags::mem_threadgroup);
    out[id] = t[63u - i] * 2.0 + 1.0;
}
)";

struct Rig {
  MTLDevice* device{nullptr};
  MTLCommandQueue* queue{nullptr};
  MTLComputePipelineState* straight{nullptr};
  MTLComputePipelineState* staged{nullptr};
};

Rig& rig() {
  static Rig r = [] {
    qn::setLogSink([](qn::LogLevel, const char*) {});
    Rig x;
    MTLHostConfig config = MTLHostGetConfig();
    config.rasterize = true;
    x.device = MTLDevice::hostCreate(config);
    x.queue = x.device->newCommandQueue();
    MTLError* err = nullptr;
    MTLLibrary* lib = x.device->newLibraryWithSource(kSource, nullptr, &err);
    MTLFunction* a = lib->newFunctionWithName("straight");
    MTLFunction* b = lib->newFunctionWithName("staged");
    x.straight = x.device->newComputePipelineStateWithFunction(a, &err);
    x.staged = x.device->newComputePipelineStateWithFunction(b, &err);
    a->release();
    b->release();
    lib->release();
    return x;
  }();
  return r;
}

void run(MTLComputePipelineState* pso, MTLBuffer* in, MTLBuffer* out, NSUInteger groups) {
  // Held: the queue's reference to a command buffer goes when it completes, which may be before the wait.
  HostRef<MTLCommandBuffer> cb(rig().queue->commandBuffer());
  MTLComputeCommandEncoder* e = cb->computeCommandEncoder();
  e->setComputePipelineState(pso);
  e->setBuffer(in, 0, 0);
  e->setBuffer(out, 0, 1);
  e->dispatchThreadgroups(MTLSize{groups, 1, 1}, MTLSize{kGroup, 1, 1});
  e->endEncoding();
  cb->commit();
  cb->waitUntilCompleted();
}

// The anchor: the same results by a loop.
void plain(const float* in, float* out, size_t n) {
  for (size_t id = 0; id < n; ++id) {
    const size_t i = id % kGroup;
    out[id] = in[id - i + (kGroup - 1 - i)] * 2.f + 1.f;
  }
}

double median(std::vector<double>& v) {
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

void BM_KernelDispatch(benchmark::State& state) {
  const NSUInteger groups = static_cast<NSUInteger>(state.range(0));
  const size_t n = groups * kGroup;
  std::vector<float> in(n), want(n), got(n);
  for (size_t k = 0; k < n; ++k) in[k] = static_cast<float>(k % 1000);
  plain(in.data(), want.data(), n);
  MTLBuffer* inBuf = rig().device->newBufferWithBytes(in.data(), n * 4, MTLResourceStorageModeShared);
  MTLBuffer* outBuf = rig().device->newBufferWithLength(n * 4, MTLResourceStorageModeShared);
  // Both kernels must write the loop's results, or the comparison means nothing.
  for (MTLComputePipelineState* pso : {rig().straight, rig().staged}) {
    std::memset(outBuf->contents(), 0, n * 4);
    run(pso, inBuf, outBuf, groups);
    if (std::memcmp(outBuf->contents(), want.data(), n * 4) != 0) {
      inBuf->release();
      outBuf->release();
      state.SkipWithError("a kernel's results differ from the loop's");
      return;
    }
  }
  std::vector<double> straightNs, stagedNs, plainNs, straightRatio, stagedRatio;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    run(rig().straight, inBuf, outBuf, groups);
    auto t1 = std::chrono::steady_clock::now();
    run(rig().staged, inBuf, outBuf, groups);
    auto t2 = std::chrono::steady_clock::now();
    plain(in.data(), got.data(), n);
    benchmark::DoNotOptimize(got.data());
    auto t3 = std::chrono::steady_clock::now();
    const double a = std::chrono::duration<double, std::nano>(t1 - t0).count() / static_cast<double>(n);
    const double b = std::chrono::duration<double, std::nano>(t2 - t1).count() / static_cast<double>(n);
    const double p = std::max(1e-3, std::chrono::duration<double, std::nano>(t3 - t2).count() / static_cast<double>(n));
    straightNs.push_back(a);
    stagedNs.push_back(b);
    plainNs.push_back(p);
    straightRatio.push_back(a / p);
    stagedRatio.push_back(b / p);
  }
  state.counters["straight_ns_per_thread"] = median(straightNs);
  state.counters["barrier_ns_per_thread"] = median(stagedNs);
  state.counters["plain_ns_per_thread"] = median(plainNs);
  state.counters["straight_ratio"] = median(straightRatio);
  state.counters["barrier_ratio"] = median(stagedRatio);
  inBuf->release();
  outBuf->release();
}

}  // namespace

BENCHMARK(BM_KernelDispatch)->Arg(16)->Arg(256)->UseRealTime()->Unit(benchmark::kMillisecond);
