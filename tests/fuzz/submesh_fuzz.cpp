// Mesh structures and bytes from outside, read through a rendering sub-mesh: the geometric info and flat
// buffers never read past the mesh bytes (the sanitizer build turns any such read into a finding).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "3d/assets/Mesh.h"
#include "FuzzSupport.h"
#include "bindings/jswrapper/SeApi.h"
#include "core/assets/RenderingSubMesh.h"
#include "renderer/gfx-base/GFXBuffer.h"

namespace {

se::ScriptEngine* gEngine = nullptr;

void put(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

extern "C" int QuarnFuzzInitialize(int*, char***) {
  gEngine = new se::ScriptEngine();
  gEngine->start();
  if (!gEngine->isValid()) return 1;
  // The engine is torn down before the leak check at exit runs.
  atexit([] {
    gEngine->cleanup();
    delete gEngine;
  });
  return 0;
}

extern "C" void QuarnFuzzWriteSeeds(const char* dir) {
  // 3 RGB32F positions at 0 (stride 12), 3 16-bit indices at 36.
  std::string seed;
  put(seed, 42);
  put(seed, 0), put(seed, 36), put(seed, 3), put(seed, 12);
  put(seed, 0), put(seed, 1);  // a_position, a_joints: RGB32F ...
  put(seed, static_cast<uint32_t>(qn::gfx::Format::RGB32F));
  put(seed, static_cast<uint32_t>(qn::gfx::Format::RGB32F));
  put(seed, 0);  // bundle 0 twice
  put(seed, 1);  // indexed
  put(seed, 36), put(seed, 6), put(seed, 3), put(seed, 2);
  const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const uint16_t indices[3] = {0, 2, 1};
  seed.append(reinterpret_cast<const char*>(positions), sizeof(positions));
  seed.append(reinterpret_cast<const char*>(indices), sizeof(indices));
  qn::fuzz::writeSeed(dir, "triangle", seed);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  se::HandleScopeGuard scope;
  qn::fuzz::Input in(data, size);
  const uint32_t byteCount = in.u32() % 4096;
  qn::Mesh::IStruct s;
  qn::Mesh::IVertexBundle bundle;
  const uint32_t offset = in.u32() % 8192;
  const uint32_t length = in.u32() % 8192;
  const uint32_t count = in.u32() % 1024;
  const uint32_t stride = in.u32() % 128;
  bundle.view = {offset, length, count, stride};
  const uint32_t attrs = 1 + in.u32() % 3;
  const char* names[] = {"a_position", "a_joints", "a_normal"};
  for (uint32_t i = 0; i < attrs; ++i) {
    qn::gfx::Attribute a;
    a.name = names[i];
    a.format = static_cast<qn::gfx::Format>(in.u32() % static_cast<uint32_t>(qn::gfx::Format::COUNT));
    bundle.attributes.push_back(a);
  }
  s.vertexBundles.push_back(bundle);
  qn::Mesh::ISubMesh prim;
  prim.vertexBundelIndices = {0, in.u32() % 3};
  if (in.u32() & 1) {
    const uint32_t io = in.u32() % 8192;
    const uint32_t il = in.u32() % 8192;
    const uint32_t ic = in.u32() % 2048;
    const uint32_t is = in.u32() % 6;
    prim.indexView = qn::IMeshBufferView{io, il, ic, is};
  }
  s.primitives.push_back(prim);

  const std::string rest = in.rest();
  auto bytes = qn::makeTypedArray<uint8_t>(byteCount);
  if (bytes.data() != nullptr) std::memcpy(bytes.data(), rest.data(), std::min<size_t>(rest.size(), byteCount));
  // The structure is stored unchecked, as a script may set it field by field: the readers must cope.
  qn::IntrusivePtr<qn::Mesh> mesh(new qn::Mesh());
  mesh->setStruct(s);
  mesh->setData(bytes);

  mesh->readAttribute(0, "a_position");
  mesh->readIndices(0);
  qn::IntrusivePtr<qn::RenderingSubMesh> sm(new qn::RenderingSubMesh(
      std::vector<qn::IntrusivePtr<qn::gfx::Buffer>>(), bundle.attributes, qn::gfx::PrimitiveMode::TRIANGLE_LIST));
  sm->setMesh(mesh.get());
  sm->setSubMeshIdx(0);
  sm->getGeometricInfo();
  sm->genFlatBuffers();
  for (const auto& flat : sm->getFlatBuffers()) {
    // Indexed: one vertex per index; otherwise the bundle's bytes as they are.
    const uint64_t expected = prim.indexView ? static_cast<uint64_t>(flat.stride) * flat.count : bundle.view.length;
    qn::fuzz::check(flat.buffer.byteLength() == expected, "submesh: a flat buffer of unexpected size");
  }
  return 0;
}
