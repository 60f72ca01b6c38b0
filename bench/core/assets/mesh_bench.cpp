// Mesh::initialize of a compressed and encoded mesh of several MB (inflate, decode, validate, upload to
// the recording back end, sub-mesh creation) against calling zlib's uncompress and meshoptimizer's
// decoders directly on the same bytes in the same run.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <meshoptimizer.h>
#include <vector>

#include "3d/assets/Mesh.h"
#include "RecordingDevice.h"
#include "bindings/jswrapper/SeApi.h"

namespace {

// With 450 per side there are 202,500 vertices (4,050,000 bytes) and 449 x 449 cells of six
// indices, 1,209,606 in all (4,838,424 bytes), so plainBytes comes to 8,888,424.
constexpr uint32_t kGrid = 450;  // 450 x 450 vertices of 20 bytes, two triangles per cell: about 6.4 MB plain
// Five floats: a position of 12 bytes, then a texture coordinate of 8. The vertex pushes, both
// attribute formats and both decoders depend on this layout.
constexpr uint32_t kStride = 20;

struct Fixture {
  qn::Mesh::IStruct encodedStruct;
  std::vector<uint8_t> packed;  // encoded, then deflated
  uint64_t plainBytes{0};
  // Size after inflating but before decoding. The raw benchmark needs it up front to size its
  // output buffer.
  uint32_t encodedLength{0};
  uint32_t vertexCount{0};
  uint32_t indexCount{0};
  // Where the vertex stream ends and the index stream begins in the inflated bytes.
  uint32_t vertexEncodedLength{0};
};

// Built on the first call and then shared, so both benchmarks work on identical bytes and encoding
// stays out of their timed loops.
const Fixture& fixture() {
  static Fixture f = [] {
    Fixture fx;
    fx.vertexCount = kGrid * kGrid;
    std::vector<float> vertices;
    vertices.reserve(static_cast<size_t>(fx.vertexCount) * 5);
    for (uint32_t y = 0; y < kGrid; ++y) {
      for (uint32_t x = 0; x < kGrid; ++x) {
        // Height repeats within 0 to 0.49: x = 10, y = 5 gives 85 % 50 = 35, so 0.35.
        vertices.insert(vertices.end(), {static_cast<float>(x), 0.01f * static_cast<float>((x * 7 + y * 3) % 50),
                                         static_cast<float>(y), x / float(kGrid), y / float(kGrid)});
      }
    }
    std::vector<uint32_t> indices;
    // Stopping one short of the last row and column keeps i + kGrid + 1 in range; its largest
    // value is 202,499, the last vertex.
    for (uint32_t y = 0; y + 1 < kGrid; ++y) {
      for (uint32_t x = 0; x + 1 < kGrid; ++x) {
        const uint32_t i = y * kGrid + x;
        // Cell 0 gives triangles 0, 450, 1 and 1, 450, 451, which share the edge 1-450.
        indices.insert(indices.end(), {i, i + kGrid, i + 1, i + 1, i + kGrid, i + kGrid + 1});
      }
    }
    fx.indexCount = static_cast<uint32_t>(indices.size());
    fx.plainBytes = static_cast<uint64_t>(fx.vertexCount) * kStride + indices.size() * 4;
    std::vector<uint8_t> enc(meshopt_encodeVertexBufferBound(fx.vertexCount, kStride));
    // The bound is a worst case; the encoder returns the bytes it wrote, and the resize trims to
    // them.
    enc.resize(meshopt_encodeVertexBuffer(enc.data(), enc.size(), vertices.data(), fx.vertexCount, kStride));
    fx.vertexEncodedLength = static_cast<uint32_t>(enc.size());
    std::vector<uint8_t> encIdx(meshopt_encodeIndexBufferBound(indices.size(), fx.vertexCount));
    encIdx.resize(meshopt_encodeIndexBuffer(encIdx.data(), encIdx.size(), indices.data(), indices.size()));
    qn::Mesh::IVertexBundle bundle;
    // Offset and length address the encoded stream, while count and stride describe the decoded
    // vertices.
    bundle.view = {0, fx.vertexEncodedLength, fx.vertexCount, kStride};
    bundle.attributes = {{"a_position", qn::gfx::Format::RGB32F, false, 0, false, 0},
                         {"a_texCoord", qn::gfx::Format::RG32F, false, 0, false, 1}};
    fx.encodedStruct.vertexBundles.push_back(bundle);
    qn::Mesh::ISubMesh prim;
    prim.vertexBundelIndices = {0};
    prim.primitiveMode = qn::gfx::PrimitiveMode::TRIANGLE_LIST;
    // The index stream starts right after the encoded vertices, matching the order in which the
    // two are joined below.
    prim.indexView = qn::IMeshBufferView{fx.vertexEncodedLength, static_cast<uint32_t>(encIdx.size()), fx.indexCount, 4};
    fx.encodedStruct.primitives.push_back(prim);
    fx.encodedStruct.encoded = true;
    fx.encodedStruct.compressed = true;
    std::vector<uint8_t> encoded = enc;
    encoded.insert(encoded.end(), encIdx.begin(), encIdx.end());
    fx.encodedLength = static_cast<uint32_t>(encoded.size());
    // On input len is the capacity; compress overwrites it with the real size, which the second
    // resize applies.
    uLongf len = compressBound(encoded.size());
    fx.packed.resize(len);
    compress(fx.packed.data(), &len, encoded.data(), encoded.size());
    fx.packed.resize(len);
    return fx;
  }();
  return f;
}

se::ScriptEngine* scriptEngine() {
  static se::ScriptEngine* e = [] {
    auto* s = se::ScriptEngine::getInstance() ? se::ScriptEngine::getInstance() : new se::ScriptEngine();
    s->start();
    return s;
  }();
  return e;
}

void BM_MeshInitializeCompressedEncoded(benchmark::State& state) {
  scriptEngine();
  se::HandleScopeGuard scope;
  auto* device = new qn::test::RecordingDevice();
  device->initialize(qn::gfx::DeviceInfo());
  const Fixture& fx = fixture();
  auto data = qn::makeTypedArray<uint8_t>(static_cast<uint32_t>(fx.packed.size()));
  std::memcpy(data.data(), fx.packed.data(), fx.packed.size());
  for (auto _ : state) {
    qn::IntrusivePtr<qn::Mesh> mesh(new qn::Mesh());
    mesh->assign(fx.encodedStruct, data);
    mesh->initialize();
    // The fixture has a single primitive, so any other count means the load failed.
    if (mesh->getSubMeshCount() != 1) state.SkipWithError("the mesh did not initialise");
    benchmark::DoNotOptimize(mesh->bytes());
    // Teardown happens inside the loop, so its cost is part of the measured time.
    mesh->destroyRenderingMesh();
  }
  // Throughput counts decoded bytes, as the raw benchmark does, so the two rates compare directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fx.plainBytes));
  device->destroy();
  device->release();
}
BENCHMARK(BM_MeshInitializeCompressedEncoded)->Unit(benchmark::kMillisecond);

// The anchor: the same inflate and decodes into buffers allocated per run, nothing else.
void BM_RawUncompressAndDecode(benchmark::State& state) {
  const Fixture& fx = fixture();
  for (auto _ : state) {
    std::vector<uint8_t> inflated(fx.encodedLength);
    // uncompress reads this as capacity and overwrites it, so it is set anew each iteration.
    uLongf len = fx.encodedLength;
    uncompress(inflated.data(), &len, fx.packed.data(), fx.packed.size());
    std::vector<uint8_t> vertices(static_cast<size_t>(fx.vertexCount) * kStride);
    std::vector<uint32_t> indices(fx.indexCount);
    int rv = meshopt_decodeVertexBuffer(vertices.data(), fx.vertexCount, kStride, inflated.data(), fx.vertexEncodedLength);
    int ri = meshopt_decodeIndexBuffer(indices.data(), fx.indexCount, 4, inflated.data() + fx.vertexEncodedLength,
                                       fx.encodedLength - fx.vertexEncodedLength);
    // Both decoders return zero on success.
    if (rv != 0 || ri != 0) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(vertices.data());
    benchmark::DoNotOptimize(indices.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fx.plainBytes));
}
BENCHMARK(BM_RawUncompressAndDecode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
