// Mesh structures with their bytes, as bundles, hot updates and scripts hand them over: storing,
// inflating, decoding, validating and initialising (on the recording device) never reads or writes past
// the data; a mesh that initialises reads back inside its bytes, merges with a copy of itself and gives
// bone-space bounds without reading outside them.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "3d/assets/Mesh.h"
#include "3d/assets/Skeleton.h"
#include "FuzzSupport.h"
#include "RecordingDevice.h"
#include "bindings/jswrapper/SeApi.h"
#include "core/assets/RenderingSubMesh.h"

namespace {

constexpr qn::gfx::Format kFormats[] = {qn::gfx::Format::RGB32F, qn::gfx::Format::RG16F, qn::gfx::Format::RGBA8,
                                        qn::gfx::Format::R32UI, qn::gfx::Format::RGBA16UI, qn::gfx::Format::RGBA32F};
constexpr const char* kNames[] = {"a_position", "a_normal", "a_joints", "a_weights"};

qn::IMeshBufferView view(qn::fuzz::Input& in) { return {in.u32() % 8192, in.u32() % 8192, in.u32() % 1024, in.u32() % 72}; }

se::ScriptEngine* gEngine = nullptr;
qn::test::RecordingDevice* gDevice = nullptr;

// The input layout: flags, bundle count, per bundle a view and an attribute word (count; bit 8 a padding
// byte, its value in bits 16 to 23) with (format, name) pairs, primitive count, per primitive a bundle index
// and a word whose bit 0 adds an index view and bit 1 cluster tables (four views), then the mesh bytes.
struct SeedWriter {
  std::string bytes;
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
  }
};

std::string plainSeed(uint32_t flags, const std::string& data) {
  SeedWriter w;
  w.u32(flags);
  w.u32(0);  // one bundle
  w.u32(0), w.u32(36), w.u32(3), w.u32(12);
  w.u32(0);                // one attribute
  w.u32(0), w.u32(0);      // RGB32F a_position
  w.u32(0);                // one primitive
  w.u32(0);                // bundle 0
  w.u32(1);                // indexed
  w.u32(36), w.u32(6), w.u32(3), w.u32(2);
  w.bytes += data;
  return w.bytes;
}

std::string triangleBytes() {
  const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const uint16_t indices[3] = {0, 1, 2};
  std::string out(reinterpret_cast<const char*>(positions), sizeof(positions));
  out.append(reinterpret_cast<const char*>(indices), sizeof(indices));
  return out;
}

// The triangle with cluster tables of 16 bytes each after its indices, all of it compressed.
std::string clusteredSeed() {
  std::string data = triangleBytes();
  data.append(64, '\x5A');
  std::vector<uint8_t> packed(compressBound(static_cast<uLong>(data.size())));
  uLongf packedSize = static_cast<uLongf>(packed.size());
  if (compress(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size())) !=
      Z_OK) {
    return std::string();
  }
  SeedWriter w;
  w.u32(1);  // compressed
  w.u32(0);
  w.u32(0), w.u32(36), w.u32(3), w.u32(12);
  w.u32((7U << 16) | 0x100 | 1);  // padding 7; the word is a multiple of 3: one attribute
  w.u32(0), w.u32(0);
  w.u32(0);
  w.u32(0);
  w.u32(3);                // indexed, with cluster tables
  w.u32(36), w.u32(6), w.u32(3), w.u32(2);
  for (uint32_t k = 0; k < 4; ++k) w.u32(42 + 16 * k), w.u32(16), w.u32(4), w.u32(4);
  w.bytes.append(reinterpret_cast<const char*>(packed.data()), packedSize);
  return w.bytes;
}

}  // namespace

extern "C" int QuarnFuzzInitialize(int*, char***) {
  gEngine = new se::ScriptEngine();
  gEngine->start();
  if (!gEngine->isValid()) return 1;
  gDevice = new qn::test::RecordingDevice();
  gDevice->initialize(qn::gfx::DeviceInfo());
  // Device and engine are torn down before the leak check at exit runs.
  atexit([] {
    gDevice->destroy();
    gDevice->release();
    gEngine->cleanup();
    delete gEngine;
  });
  return 0;
}

extern "C" void QuarnFuzzWriteSeeds(const char* dir) {
  const std::string plain = triangleBytes();
  qn::fuzz::writeSeed(dir, "triangle", plainSeed(0, plain));
  std::vector<uint8_t> packed(compressBound(static_cast<uLong>(plain.size())));
  uLongf packedSize = static_cast<uLongf>(packed.size());
  if (compress(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(plain.data()), static_cast<uLong>(plain.size())) ==
      Z_OK) {
    qn::fuzz::writeSeed(dir, "triangle-compressed",
                        plainSeed(1, std::string(reinterpret_cast<const char*>(packed.data()), packedSize)));
  }
  qn::fuzz::writeSeed(dir, "triangle-narrow-indices", plainSeed(4, plain));
  const std::string clustered = clusteredSeed();
  if (!clustered.empty()) qn::fuzz::writeSeed(dir, "triangle-compressed-clusters", clustered);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qn::test::RecordingDevice* recording = gDevice;
  se::HandleScopeGuard scope;
  qn::fuzz::Input in(data, size);
  const uint32_t flags = in.u32();
  qn::Mesh::IStruct s;
  const uint32_t bundles = 1 + in.u32() % 2;
  for (uint32_t b = 0; b < bundles; ++b) {
    qn::Mesh::IVertexBundle bundle;
    bundle.view = view(in);
    const uint32_t attributeWord = in.u32();
    const uint32_t attributes = 1 + attributeWord % 3;
    if (attributeWord & 0x100) bundle._padding = static_cast<uint8_t>(attributeWord >> 16);
    for (uint32_t a = 0; a < attributes; ++a) {
      const qn::gfx::Format format = kFormats[in.u32() % (sizeof(kFormats) / sizeof(kFormats[0]))];
      const char* name = kNames[in.u32() % 4];
      bundle.attributes.push_back({name, format, false, 0, false, 0});
    }
    s.vertexBundles.push_back(bundle);
  }
  const uint32_t prims = 1 + in.u32() % 2;
  for (uint32_t p = 0; p < prims; ++p) {
    qn::Mesh::ISubMesh prim;
    prim.vertexBundelIndices = {in.u32() % 3};
    const uint32_t parts = in.u32();
    if (parts & 1) prim.indexView = view(in);
    if (parts & 2) prim.cluster = qn::Mesh::IMeshCluster{view(in), view(in), view(in), view(in)};
    s.primitives.push_back(prim);
  }
  if (flags & 1) s.compressed = true;
  if (flags & 2) s.encoded = true;
  if (flags & 16) s.quantized = true;
  recording->setFeature(qn::gfx::Feature::ELEMENT_INDEX_UINT, (flags & 4) == 0);

  const std::string rest = in.rest();
  auto bytes = qn::makeTypedArray<uint8_t>(static_cast<uint32_t>(rest.size()));
  if (bytes.data() != nullptr) std::memcpy(bytes.data(), rest.data(), rest.size());
  qn::IntrusivePtr<qn::Mesh> mesh(new qn::Mesh());
  if (!mesh->assign(s, bytes)) return 0;
  mesh->initialize();
  if (mesh->isInitialized()) {
    // Cluster tables and padding bytes are carried through every step, never rewritten.
    for (size_t p = 0; p < s.primitives.size(); ++p) {
      const auto& given = s.primitives[p].cluster;
      const auto& kept = mesh->getStruct().primitives[p].cluster;
      qn::fuzz::check(given.has_value() == kept.has_value() &&
                          (!given || std::memcmp(&*given, &*kept, sizeof(qn::Mesh::IMeshCluster)) == 0),
                      "mesh: initialise changed a primitive's cluster tables");
    }
    for (size_t b = 0; b < s.vertexBundles.size(); ++b) {
      qn::fuzz::check(s.vertexBundles[b]._padding == mesh->getStruct().vertexBundles[b]._padding,
                      "mesh: initialise changed a bundle's padding byte");
    }
    qn::fuzz::check(qn::Mesh::validateLayout(mesh->getStruct(), mesh->byteLength(), mesh->bytes()),
                    "mesh: initialised over a layout that does not fit its bytes");
    for (uint32_t p = 0; p < mesh->getStruct().primitives.size(); ++p) {
      mesh->readAttribute(p, "a_position");
      mesh->readIndices(p);
    }
    qn::IntrusivePtr<qn::Skeleton> skeleton(new qn::Skeleton());
    skeleton->setBindposes(std::vector<qn::Mat4>(3));
    mesh->getBoneSpaceBounds(skeleton.get());
    // Merging with a copy of itself, placed: the result still fits its bytes.
    qn::IntrusivePtr<qn::Mesh> copy(new qn::Mesh());
    if (copy->assign(mesh->getStruct(), mesh->getData())) {
      qn::Mat4 place;
      place.m[12] = 2.F;
      if (mesh->merge(copy.get(), (flags & 8) ? &place : nullptr, (flags & 32) != 0)) {
        qn::fuzz::check(qn::Mesh::validateLayout(mesh->getStruct(), mesh->byteLength(), mesh->bytes()),
                        "mesh: merged into a layout that does not fit its bytes");
      }
    }
  }
  mesh->destroyRenderingMesh();
  return 0;
}
