// Asset hot paths against their anchors in the same run:
// - a 1024 x 1024 RGBA8 2D texture with its full level chain set through setMipmaps (asset path, level
//   splitting and one upload per level into the recording back end, which stores every byte) against one
//   memcpy of the same bytes;
// - genFlatBuffers of a 100,000-index sub-mesh against a plain indexed gather loop over the same data.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "3d/assets/Mesh.h"
#include "RecordingDevice.h"
#include "bindings/jswrapper/SeApi.h"
#include "core/assets/ImageAsset.h"
#include "core/assets/RenderingSubMesh.h"
#include "core/assets/Texture2D.h"

namespace {

struct ScriptEngineOnce {
  ScriptEngineOnce() {
    engine = se::ScriptEngine::getInstance();
    if (engine == nullptr) engine = new se::ScriptEngine();
    engine->start();
  }
  se::ScriptEngine* engine;
};

ScriptEngineOnce& scriptEngine() {
  static ScriptEngineOnce once;
  return once;
}

constexpr uint32_t kSide = 1024;

std::vector<uint32_t> levelSizes() {
  std::vector<uint32_t> sizes;
  for (uint32_t s = kSide; s >= 1; s /= 2) sizes.push_back(s * s * 4);
  return sizes;
}

uint64_t chainBytes() {
  uint64_t total = 0;
  for (uint32_t s : levelSizes()) total += s;
  return total;
}

void BM_Texture2DSetMipmapsFullChain(benchmark::State& state) {
  scriptEngine();
  se::HandleScopeGuard scope;
  auto* device = new qn::test::RecordingDevice();
  device->initialize(qn::gfx::DeviceInfo());
  std::vector<uint8_t> bytes(chainBytes(), 7);
  qn::IMemoryImageSource src;
  src.data = new qn::ArrayBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
  src.width = kSide;
  src.height = kSide;
  src.format = 35;
  src.mipmapLevelDataSize = levelSizes();
  qn::IntrusivePtr<qn::ImageAsset> image(new qn::ImageAsset());
  image->setNativeAsset(src);
  qn::IntrusivePtr<qn::Texture2D> texture(new qn::Texture2D());
  const std::vector<qn::IntrusivePtr<qn::ImageAsset>> list = {image};
  for (auto _ : state) {
    texture->setMipmaps(list);
    device->log()->clear();  // the recording back end's text log is not part of the texture path
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
  texture = nullptr;
  image = nullptr;
  src.data = nullptr;
  device->destroy();
  device->release();
}
BENCHMARK(BM_Texture2DSetMipmapsFullChain)->Unit(benchmark::kMicrosecond);

void BM_MemcpyFullChain(benchmark::State& state) {
  std::vector<uint8_t> src(chainBytes(), 7);
  std::vector<uint8_t> dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(src.size()));
}
BENCHMARK(BM_MemcpyFullChain)->Unit(benchmark::kMicrosecond);

constexpr uint32_t kVertices = 25000;
constexpr uint32_t kIndices = 100000;
constexpr uint32_t kStride = 32;  // position, normal, uv

struct MeshData {
  std::vector<uint8_t> vertices;
  std::vector<uint32_t> indices;
  MeshData() : vertices(static_cast<size_t>(kVertices) * kStride), indices(kIndices) {
    for (size_t i = 0; i < vertices.size(); ++i) vertices[i] = static_cast<uint8_t>(i * 31);
    for (uint32_t i = 0; i < kIndices; ++i) indices[i] = (i * 7919U) % kVertices;
  }
};

void BM_GenFlatBuffers(benchmark::State& state) {
  scriptEngine();
  se::HandleScopeGuard scope;
  MeshData md;
  const uint32_t vtxBytes = static_cast<uint32_t>(md.vertices.size());
  auto data = qn::makeTypedArray<uint8_t>(vtxBytes + kIndices * 4);
  std::memcpy(data.data(), md.vertices.data(), vtxBytes);
  std::memcpy(data.data() + vtxBytes, md.indices.data(), kIndices * 4);
  qn::Mesh::IStruct s;
  qn::Mesh::IVertexBundle bundle;
  bundle.view = {0, vtxBytes, kVertices, kStride};
  bundle.attributes = {{"a_position", qn::gfx::Format::RGB32F}, {"a_normal", qn::gfx::Format::RGB32F},
                       {"a_texCoord", qn::gfx::Format::RG32F}};
  s.vertexBundles.push_back(bundle);
  qn::Mesh::ISubMesh prim;
  prim.vertexBundelIndices = {0};
  prim.indexView = qn::IMeshBufferView{vtxBytes, kIndices * 4, kIndices, 4};
  s.primitives.push_back(prim);
  qn::IntrusivePtr<qn::Mesh> mesh(new qn::Mesh());
  mesh->setStruct(s);
  mesh->setData(data);
  for (auto _ : state) {
    qn::IntrusivePtr<qn::RenderingSubMesh> sm(
        new qn::RenderingSubMesh({}, bundle.attributes, qn::gfx::PrimitiveMode::TRIANGLE_LIST));
    sm->setMesh(mesh.get());
    sm->setSubMeshIdx(0);
    sm->genFlatBuffers();
    benchmark::DoNotOptimize(sm->getFlatBuffers()[0].buffer.data());
  }
  mesh = nullptr;
}
BENCHMARK(BM_GenFlatBuffers)->Unit(benchmark::kMicrosecond);

// The anchor: allocate the output and gather each index's vertex from the same bytes.
// The stride is the bundle's, known only at run time, as in any loader.
void BM_PlainIndexedGather(benchmark::State& state) {
  MeshData md;
  uint32_t stride = kStride;
  benchmark::DoNotOptimize(stride);
  for (auto _ : state) {
    std::vector<uint8_t> out(static_cast<size_t>(kIndices) * stride);
    for (uint32_t n = 0; n < kIndices; ++n) {
      std::memcpy(out.data() + static_cast<size_t>(n) * stride, md.vertices.data() + static_cast<size_t>(md.indices[n]) * stride,
                  stride);
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_PlainIndexedGather)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
