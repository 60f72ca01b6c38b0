// Mesh structures with their bytes, as bundles, hot updates and scripts hand them over: storing,
// inflating, decoding, validating and initialising (on the recording device) never reads or writes past
// the data, and a mesh that initialises reads back inside its bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "3d/assets/Mesh.h"
#include "FuzzSupport.h"
#include "RecordingDevice.h"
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
  qn::IMeshBufferView view() { return {u32() % 8192, u32() % 8192, u32() % 1024, u32() % 72}; }
};

void start() {
  static bool started = [] {
    auto* s = se::ScriptEngine::getInstance() ? se::ScriptEngine::getInstance() : new se::ScriptEngine();
    s->start();
    auto* device = new qn::gfx::test::RecordingDevice();
    device->initialize(qn::gfx::DeviceInfo());
    return true;
  }();
  (void)started;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  start();
  se::HandleScopeGuard scope;
  Reader r{data, size};
  const uint32_t flags = r.u32();
  qn::Mesh::IStruct s;
  const uint32_t bundles = 1 + r.u32() % 2;
  const qn::gfx::Format formats[] = {qn::gfx::Format::RGB32F, qn::gfx::Format::RG16F, qn::gfx::Format::RGBA8,
                                     qn::gfx::Format::R32UI};
  for (uint32_t b = 0; b < bundles; ++b) {
    qn::Mesh::IVertexBundle bundle;
    bundle.view = r.view();
    bundle.attributes.push_back({"a_position", formats[r.u32() % 4], false, 0, false, 0});
    s.vertexBundles.push_back(bundle);
  }
  const uint32_t prims = 1 + r.u32() % 2;
  for (uint32_t p = 0; p < prims; ++p) {
    qn::Mesh::ISubMesh prim;
    prim.vertexBundelIndices = {r.u32() % 3};
    if (r.u32() & 1) prim.indexView = r.view();
    s.primitives.push_back(prim);
  }
  if (flags & 1) s.compressed = true;
  if (flags & 2) s.encoded = true;
  if (flags & 4) static_cast<qn::gfx::test::RecordingDevice*>(qn::gfx::Device::getInstance())
                     ->setFeature(qn::gfx::Feature::ELEMENT_INDEX_UINT, (flags & 8) != 0);

  const size_t rest = r.pos < size ? size - r.pos : 0;
  auto bytes = qn::makeTypedArray<uint8_t>(static_cast<uint32_t>(rest));
  if (bytes.data() != nullptr) std::memcpy(bytes.data(), data + r.pos, rest);
  qn::IntrusivePtr<qn::Mesh> mesh(new qn::Mesh());
  if (!mesh->assign(s, bytes)) return 0;
  mesh->initialize();
  if (mesh->isInitialized()) {
    qn::fuzz::check(qn::Mesh::validateLayout(mesh->getStruct(), mesh->byteLength(), mesh->bytes()),
                    "mesh: initialised over a layout that does not fit its bytes");
    for (uint32_t p = 0; p < mesh->getStruct().primitives.size(); ++p) {
      mesh->readAttribute(p, "a_position");
      mesh->readIndices(p);
    }
  }
  mesh->destroyRenderingMesh();
  return 0;
}
