// InstancedBuffer::merge per sub-model (item search, growth check, copy of the per-instance block) against
// copying the same per-instance bytes into a preallocated array. A frame merges 1,000 sub-models of one
// geometry (a 64-byte block each: a world matrix as three vec4 and one more vec4) after a clear, so the
// items and their arrays are warm as in steady frames.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "RecordingDevice.h"
#include "bindings/jswrapper/SeApi.h"
#include "core/Root.h"
#include "core/assets/RenderingSubMesh.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXInputAssembler.h"
#include "renderer/pipeline/InstancedBuffer.h"
#include "scene/SubModel.h"

namespace qn {
namespace {

constexpr uint32_t kSubModels = 1000;
constexpr uint32_t kStride = 64;

struct Rig {
  Rig() {
    engine = se::ScriptEngine::getInstance();
    if (engine == nullptr) engine = new se::ScriptEngine();
    engine->start();
    device = new test::RecordingDevice();
    device->initialize(gfx::DeviceInfo());
    vb = device->createBuffer(gfx::BufferInfo{gfx::BufferUsageBit::VERTEX, gfx::MemoryUsageBit::DEVICE, 48, 12});
    ib = device->createBuffer(gfx::BufferInfo{gfx::BufferUsageBit::INDEX, gfx::MemoryUsageBit::DEVICE, 12, 2});
    root = std::make_unique<Root>(device);  // sub-models take their device from the root
    subMesh = new RenderingSubMesh({vb}, {{"a_position", gfx::Format::RGB32F}}, gfx::PrimitiveMode::TRIANGLE_LIST,
                                   ib.get());
    auto noPasses = std::make_shared<scene::SubModel::PassList>();
    std::vector<gfx::Attribute> attributes;
    for (uint32_t a = 0; a < 4; ++a) {
      attributes.push_back({"a_inst" + std::to_string(a), gfx::Format::RGBA32F, false, 0, true, 5 + a});
    }
    for (uint32_t i = 0; i < kSubModels; ++i) {
      IntrusivePtr<scene::SubModel> sm(new scene::SubModel());
      sm->initialize(subMesh.get(), noPasses, {});
      sm->updateInstancedAttributes(attributes);
      auto* block = sm->getInstancedAttributeBlock();
      for (uint32_t b = 0; b < kStride; ++b) block->buffer.data()[b] = static_cast<uint8_t>(i + b);
      subModels.push_back(sm);
    }
    buffer = new pipeline::InstancedBuffer(nullptr);
  }
  se::ScriptEngine* engine;
  test::RecordingDevice* device;
  IntrusivePtr<gfx::Buffer> vb;
  IntrusivePtr<gfx::Buffer> ib;
  std::unique_ptr<Root> root;
  IntrusivePtr<RenderingSubMesh> subMesh;
  std::vector<IntrusivePtr<scene::SubModel>> subModels;
  IntrusivePtr<pipeline::InstancedBuffer> buffer;
};

Rig& rig() {
  static Rig* r = new Rig();  // lives to process exit with the script engine
  return *r;
}

void BM_InstancedBufferMerge(benchmark::State& state) {
  Rig& r = rig();
  for (auto _ : state) {
    r.buffer->clear();
    for (auto& sm : r.subModels) r.buffer->merge(sm.get(), 0);
    benchmark::DoNotOptimize(r.buffer->getInstances()[0].data);
  }
  state.SetItemsProcessed(state.iterations() * kSubModels);
}
BENCHMARK(BM_InstancedBufferMerge);

// Anchor: the same bytes from the same script buffers into one preallocated array.
void BM_CopyIntoPreallocatedArray(benchmark::State& state) {
  Rig& r = rig();
  std::vector<uint8_t> dst(static_cast<size_t>(kSubModels) * kStride);
  for (auto _ : state) {
    uint8_t* out = dst.data();
    for (auto& sm : r.subModels) {
      const auto& buf = sm->getInstancedAttributeBlock()->buffer;
      std::memcpy(out, buf.data(), buf.byteLength());
      out += kStride;
    }
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSubModels);
}
BENCHMARK(BM_CopyIntoPreallocatedArray);

}  // namespace
}  // namespace qn

BENCHMARK_MAIN();
