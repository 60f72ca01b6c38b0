// Mesh structures and bytes from outside: reading attributes and indices, the geometric info and flat
// buffers never read past the mesh bytes (the sanitizer build turns any such read into a finding).
#include <cstdint>
#include <cstring>
#include <vector>

#include "3d/assets/Mesh.h"
#include "FuzzSupport.h"
#include "bindings/jswrapper/SeApi.h"
#include "core/assets/RenderingSubMesh.h"

namespace {

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t pos{0};
  uint32_t u32() {
    uint32_t v = 0;
    for (int b = 0; b < 4; ++b) v |= static_cast<uint32_t>(pos < size ? data[pos++] : 0) << (8 * b);
    return v;
  }
};

se::ScriptEngine* engine() {
  static se::ScriptEngine* e = [] {
    auto* s = se::ScriptEngine::getInstance() ? se::ScriptEngine::getInstance() : new se::ScriptEngine();
    s->start();
    return s;
  }();
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  engine();
  se::HandleScopeGuard scope;
  Reader r{data, size};
  const uint32_t byteCount = r.u32() % 4096;
  qn::Mesh::IStruct s;
  qn::Mesh::IVertexBundle bundle;
  bundle.view = {r.u32() % 8192, r.u32() % 8192, r.u32() % 1024, r.u32() % 128};
  const uint32_t attrs = 1 + r.u32() % 3;
  const char* names[] = {"a_position", "a_joints", "a_normal"};
  for (uint32_t i = 0; i < attrs; ++i) {
    qn::gfx::Attribute a;
    a.name = names[i];
    a.format = static_cast<qn::gfx::Format>(r.u32() % static_cast<uint32_t>(qn::gfx::Format::COUNT));
    bundle.attributes.push_back(a);
  }
  s.vertexBundles.push_back(bundle);
  qn::Mesh::ISubMesh prim;
  prim.vertexBundelIndices = {0, r.u32() % 3};
  if (r.u32() & 1) prim.indexView = qn::IMeshBufferView{r.u32() % 8192, r.u32() % 8192, r.u32() % 2048, r.u32() % 6};
  s.primitives.push_back(prim);

  auto bytes = qn::makeTypedArray<uint8_t>(byteCount);
  const size_t rest = r.pos < size ? size - r.pos : 0;
  if (bytes.data() != nullptr) std::memcpy(bytes.data(), data + r.pos, std::min<size_t>(rest, byteCount));
  qn::IntrusivePtr<qn::Mesh> mesh(new qn::Mesh());
  mesh->setStruct(s);
  mesh->setData(bytes);

  mesh->readAttribute(0, "a_position");
  mesh->readIndices(0);
  qn::IntrusivePtr<qn::RenderingSubMesh> sm(
      new qn::RenderingSubMesh({}, bundle.attributes, qn::gfx::PrimitiveMode::TRIANGLE_LIST));
  sm->setMesh(mesh.get());
  sm->setSubMeshIdx(0);
  sm->getGeometricInfo();
  sm->genFlatBuffers();
  for (const auto& flat : sm->getFlatBuffers()) {
    qn::fuzz::check(flat.buffer.byteLength() == flat.stride * flat.count || flat.buffer.byteLength() == bundle.view.length,
                    "submesh: a flat buffer of unexpected size");
  }
  return 0;
}
