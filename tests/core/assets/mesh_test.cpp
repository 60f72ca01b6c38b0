// Meshes over bytes the tests make themselves (zlib and meshoptimizer's encoders): hash and reset,
// initialisation from plain, compressed and encoded data onto the recording device, the narrow-index
// path, and corrupt structures and bytes refused with a log line.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <meshoptimizer.h>
#include <mutex>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "3d/assets/Mesh.h"
#include "core/event/EventBus.h"
#include "3d/misc/Buffer.h"
#include "3d/misc/CreateMesh.h"
#include "AssetRig.h"
#include "core/assets/RenderingSubMesh.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "math/MathUtil.h"
#include "renderer/gfx-base/GFXDevice.h"

namespace qn {
namespace {

template <typename T>
std::vector<uint8_t> raw(const std::vector<T>& values) {
  std::vector<uint8_t> out(values.size() * sizeof(T));
  if (!out.empty()) std::memcpy(out.data(), values.data(), out.size());
  return out;
}

TypedArrayTemp<uint8_t> byteArray(const std::vector<uint8_t>& bytes) {
  auto data = makeTypedArray<uint8_t>(static_cast<uint32_t>(bytes.size()));
  if (!bytes.empty()) std::memcpy(data.data(), bytes.data(), bytes.size());
  return data;
}

std::vector<uint8_t> bytesOf(const TypedArrayTemp<uint8_t>& a) {
  return a.data() ? std::vector<uint8_t>(a.data(), a.data() + a.byteLength()) : std::vector<uint8_t>();
}

std::vector<uint8_t> deviceBytes(gfx::Buffer* buffer) {
  return static_cast<test::RecordingBuffer*>(buffer)->bytes();
}

const gfx::Attribute kPosition{"a_position", gfx::Format::RGB32F, false, 0, false, 0};
const gfx::Attribute kUv{"a_texCoord", gfx::Format::RG32F, false, 0, false, 1};

// A plain mesh: n vertices of position + uv (stride 20) and triangle-list indices of the given width
// placed after them at the next multiple of the width.
struct PlainMesh {
  Mesh::IStruct s;
  std::vector<uint8_t> bytes;
  std::vector<float> vertices;
  std::vector<uint32_t> indices;
};

PlainMesh plainMesh(uint32_t n, uint32_t indexStride) {
  PlainMesh m;
  for (uint32_t v = 0; v < n; ++v) {
    const float f = static_cast<float>(v);
    m.vertices.insert(m.vertices.end(), {f, f * 0.5f, -f, f / n, 1.0f - f / n});
  }
  for (uint32_t t = 0; t + 2 < n; ++t) m.indices.insert(m.indices.end(), {t, t + 1, t + 2});
  m.bytes = raw(m.vertices);
  const uint32_t vtxLen = static_cast<uint32_t>(m.bytes.size());
  Mesh::IVertexBundle bundle;
  bundle.view = {0, vtxLen, n, 20};
  bundle.attributes = {kPosition, kUv};
  m.s.vertexBundles.push_back(bundle);
  while (m.bytes.size() % indexStride != 0) m.bytes.push_back(0);
  const auto idxOffset = static_cast<uint32_t>(m.bytes.size());
  for (uint32_t i : m.indices) {
    for (uint32_t b = 0; b < indexStride; ++b) m.bytes.push_back(static_cast<uint8_t>(i >> (8 * b)));
  }
  Mesh::ISubMesh prim;
  prim.vertexBundelIndices = {0};
  prim.primitiveMode = gfx::PrimitiveMode::TRIANGLE_LIST;
  prim.indexView = IMeshBufferView{idxOffset, static_cast<uint32_t>(m.indices.size()) * indexStride,
                                   static_cast<uint32_t>(m.indices.size()), indexStride};
  m.s.primitives.push_back(prim);
  return m;
}

std::vector<uint8_t> deflate(const std::vector<uint8_t>& in) {
  uLongf len = compressBound(in.size());
  std::vector<uint8_t> out(len);
  EXPECT_EQ(compress(out.data(), &len, in.data(), in.size()), Z_OK);
  out.resize(len);
  return out;
}

// Encodes every stream with meshoptimizer, packed back to back; the views then describe the encoded bytes.
void encode(Mesh::IStruct& s, std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> out;
  for (auto& bundle : s.vertexBundles) {
    const auto& v = bundle.view;
    std::vector<uint8_t> enc(meshopt_encodeVertexBufferBound(v.count, v.stride));
    enc.resize(meshopt_encodeVertexBuffer(enc.data(), enc.size(), bytes.data() + v.offset, v.count, v.stride));
    bundle.view = {static_cast<uint32_t>(out.size()), static_cast<uint32_t>(enc.size()), v.count, v.stride};
    out.insert(out.end(), enc.begin(), enc.end());
  }
  for (auto& prim : s.primitives) {
    if (!prim.indexView) continue;
    const auto v = *prim.indexView;
    std::vector<uint32_t> idx(v.count);
    for (uint32_t i = 0; i < v.count; ++i) {
      uint32_t x = 0;
      std::memcpy(&x, bytes.data() + v.offset + i * v.stride, v.stride);
      idx[i] = x;
    }
    std::vector<uint8_t> enc(meshopt_encodeIndexBufferBound(v.count, v.count));
    enc.resize(meshopt_encodeIndexBuffer(enc.data(), enc.size(), idx.data(), idx.size()));
    prim.indexView = IMeshBufferView{static_cast<uint32_t>(out.size()), static_cast<uint32_t>(enc.size()), v.count, v.stride};
    out.insert(out.end(), enc.begin(), enc.end());
  }
  bytes = out;
}

// A compressed, encoded or compressed and encoded form of the mesh (packing bits: 1 compressed, 2 encoded).
void pack(int packing, Mesh::IStruct& s, std::vector<uint8_t>& bytes) {
  if (packing & 2) {
    encode(s, bytes);
    s.encoded = true;
  }
  if (packing & 1) {
    bytes = deflate(bytes);
    s.compressed = true;
  }
}

bool sameTriangles(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, uint32_t stride) {
  if (a.size() != b.size() || a.size() % (3 * stride) != 0) return false;
  auto at = [stride](const std::vector<uint8_t>& v, size_t i) {
    uint32_t x = 0;
    std::memcpy(&x, v.data() + i * stride, stride);
    return x;
  };
  for (size_t t = 0; t < a.size() / stride; t += 3) {
    bool match = false;
    for (size_t r = 0; r < 3 && !match; ++r) {
      match = at(a, t) == at(b, t + r) && at(a, t + 1) == at(b, t + (r + 1) % 3) && at(a, t + 2) == at(b, t + (r + 2) % 3);
    }
    if (!match) return false;
  }
  return true;
}

class MeshTest : public test::AssetTest {
 protected:
  test::RecordingDevice* recording() { return static_cast<test::RecordingDevice*>(device); }
  Mesh* newMesh() {
    meshes.emplace_back(new Mesh());
    return meshes.back().get();
  }
  void releaseAll() override { meshes.clear(); }
  std::vector<IntrusivePtr<Mesh>> meshes;
};

// The hash is cached until the bytes change: setData and assign clear it, so the next read hashes what the
// mesh holds then (a kept hash of old bytes would let caches keyed by it serve stale results).
TEST_F(MeshTest, HashIsCachedAndClearedByNewBytes) {
  Mesh* none = newMesh();
  EXPECT_EQ(none->getHash(), 974970688U);
  Mesh* empty = newMesh();
  empty->setData(byteArray({}));
  EXPECT_EQ(empty->getHash(), 666U);
  Mesh* m = newMesh();
  m->setData(byteArray({1, 2, 3}));
  const uint32_t h = m->getHash();
  EXPECT_NE(h, 666U);
  EXPECT_EQ(m->getHash(), h);  // cached
  m->setHash(5);
  EXPECT_EQ(m->getHash(), 5U);
  m->setData(byteArray({9, 9, 9}));
  const uint32_t nines = m->getHash();
  EXPECT_NE(nines, h);
  EXPECT_NE(nines, 5U);
  m->setHash(5);
  ASSERT_TRUE(m->assign(Mesh::IStruct{}, byteArray({9, 9, 9})));
  EXPECT_EQ(m->getHash(), nines);
  // The same bytes give the same hash; one byte more changes it.
  Mesh* again = newMesh();
  again->setData(byteArray({1, 2, 3}));
  EXPECT_EQ(again->getHash(), h);
}

TEST_F(MeshTest, JointBufferIndicesFollowThePrimitivesOnce) {
  Mesh::IStruct s;
  s.jointMaps = std::vector<std::vector<uint32_t>>(4);
  for (boost::optional<uint32_t> j : {boost::optional<uint32_t>(3), boost::optional<uint32_t>(), boost::optional<uint32_t>(1)}) {
    Mesh::ISubMesh p;
    p.jointMapIndex = j;
    s.primitives.push_back(p);
  }
  Mesh* m = newMesh();
  ASSERT_TRUE(m->assign(s, byteArray({})));
  EXPECT_EQ(m->getJointBufferIndices(), (std::vector<uint32_t>{3, 0, 1}));
  s.primitives.pop_back();
  m->setStruct(s);
  EXPECT_EQ(m->getJointBufferIndices().size(), 3U);
}

TEST_F(MeshTest, DataAtAnOffsetIsStoredFromByteZero) {
  auto whole = byteArray({0, 0, 7, 8, 9});
  TypedArrayTemp<uint8_t> tail;
  {
    se::HandleScopeGuard scope;
    se::Object* obj = se::Object::createTypedArrayWithBuffer(se::Object::TypedArrayType::UINT8,
                                                              whole.getBuffer()->getJSArrayBuffer(), 2, 3);
    ASSERT_NE(obj, nullptr);
    tail.setScriptTypedArray(obj);
    obj->decRef();
  }
  ASSERT_EQ(tail.byteOffset(), 2U);
  Mesh* m = newMesh();
  m->setData(tail);
  EXPECT_EQ(m->getData().byteOffset(), 0U);
  EXPECT_EQ(bytesOf(m->getData()), (std::vector<uint8_t>{7, 8, 9}));
}

// Plain, compressed, encoded and both: the device receives the plain layout, and the attributes read back.
TEST_F(MeshTest, InitialisesEveryPackingToThePlainLayout) {
  for (uint32_t indexStride : {2U, 4U}) {
    const PlainMesh plain = plainMesh(30, indexStride);
    // Packing bits: 1 compressed, 2 encoded; 4 stores the flags of the steps not taken as present and false,
    // which must read as plain bytes (a false flag never inflates or decodes).
    for (int packing = 0; packing < 8; ++packing) {
      SCOPED_TRACE("index stride " + std::to_string(indexStride) + ", packing " + std::to_string(packing));
      Mesh::IStruct s = plain.s;
      std::vector<uint8_t> bytes = plain.bytes;
      if (packing & 4) {
        s.encoded = false;
        s.compressed = false;
        s.quantized = false;
      }
      pack(packing, s, bytes);
      Mesh* m = newMesh();
      ASSERT_TRUE(m->assign(s, byteArray(bytes)));
      m->initialize();
      ASSERT_TRUE(m->isInitialized());
      ASSERT_EQ(m->getSubMeshCount(), 1U);
      RenderingSubMesh* sm = m->getRenderingSubMeshes()[0];
      EXPECT_EQ(sm->getPrimitiveMode(), gfx::PrimitiveMode::TRIANGLE_LIST);
      EXPECT_EQ(sm->getSubMeshIdx().value_or(99), 0U);
      ASSERT_EQ(sm->getVertexBuffers().size(), 1U);
      EXPECT_EQ(deviceBytes(sm->getVertexBuffers()[0]), raw(plain.vertices));
      ASSERT_NE(sm->getIndexBuffer(), nullptr);
      EXPECT_EQ(sm->getIndexBuffer()->getStride(), indexStride);
      const auto& iv = *plain.s.primitives[0].indexView;
      const std::vector<uint8_t> expected(plain.bytes.begin() + iv.offset, plain.bytes.begin() + iv.offset + iv.length);
      if (packing & 2) {
        // The index codec keeps every triangle and their order but may rotate a triangle's corners.
        EXPECT_TRUE(sameTriangles(deviceBytes(sm->getIndexBuffer()), expected, indexStride));
      } else {
        EXPECT_EQ(deviceBytes(sm->getIndexBuffer()), expected);
      }
      const TypedArray uv = m->readAttribute(0, "a_texCoord");
      ASSERT_TRUE(std::holds_alternative<TypedArrayTemp<float>>(uv));
      const auto& f = std::get<TypedArrayTemp<float>>(uv);
      ASSERT_EQ(f.length(), 60U);
      EXPECT_FLOAT_EQ(f.get(2 * 7 + 1), 1.0f - 7.0f / 30);
    }
  }
}

TEST_F(MeshTest, NarrowsWideIndicesOnDevicesWithoutThem) {
  recording()->setFeature(gfx::Feature::ELEMENT_INDEX_UINT, false);
  const PlainMesh plain = plainMesh(5, 4);
  Mesh* m = newMesh();
  ASSERT_TRUE(m->assign(plain.s, byteArray(plain.bytes)));
  ASSERT_EQ(m->getSubMeshCount(), 0U);
  ASSERT_EQ(m->getRenderingSubMeshes().size(), 1U);
  gfx::Buffer* ib = m->getRenderingSubMeshes()[0]->getIndexBuffer();
  ASSERT_NE(ib, nullptr);
  EXPECT_EQ(ib->getStride(), 2U);
  std::vector<uint16_t> narrow(plain.indices.begin(), plain.indices.end());
  EXPECT_EQ(deviceBytes(ib), raw(narrow));

  // An index view longer than its indices, of a length that halves to an odd size: the narrowed upload
  // covers the whole buffer (the indices, then zero) and reads nothing past its copy.
  PlainMesh odd = plainMesh(5, 4);
  odd.bytes.insert(odd.bytes.end(), {0, 0});
  odd.s.primitives[0].indexView->length += 2;
  Mesh* oddMesh = newMesh();
  ASSERT_TRUE(oddMesh->assign(odd.s, byteArray(odd.bytes)));
  ASSERT_EQ(oddMesh->getRenderingSubMeshes().size(), 1U);
  std::vector<uint8_t> expected = raw(narrow);
  expected.push_back(0);
  EXPECT_EQ(deviceBytes(oddMesh->getRenderingSubMeshes()[0]->getIndexBuffer()), expected);

  // With more vertices than 16 bits number, the primitive is skipped with a warning; the others stay.
  Mesh::IStruct s;
  Mesh::IVertexBundle big;
  big.view = {0, 65536U * 4, 65536, 4};
  big.attributes = {gfx::Attribute{"a_position", gfx::Format::R32F, false, 0, false, 0}};
  s.vertexBundles.push_back(big);
  std::vector<uint8_t> bytes(65536U * 4);
  const std::vector<uint32_t> idx{0, 1, 65535};
  const auto more = raw(idx);
  bytes.insert(bytes.end(), more.begin(), more.end());
  Mesh::ISubMesh wide;
  wide.vertexBundelIndices = {0};
  wide.indexView = IMeshBufferView{65536U * 4, 12, 3, 4};
  Mesh::ISubMesh plainDraw;
  plainDraw.vertexBundelIndices = {0};
  s.primitives = {wide, plainDraw};
  Mesh* m2 = newMesh();
  ASSERT_TRUE(m2->assign(s, byteArray(bytes)));
  test::LogCapture log;
  m2->initialize();
  ASSERT_EQ(m2->getSubMeshCount(), 1U);
  EXPECT_EQ(m2->getRenderingSubMeshes()[0]->getSubMeshIdx().value_or(99), 1U);
  ASSERT_FALSE(log.lines().empty());
  EXPECT_EQ(log.lines().back(), "Device does not support UINT element index type and vertexCount (65536) is larger than ushort");
}

TEST_F(MeshTest, SubMeshesPerPrimitiveAndReinitialisation) {
  PlainMesh plain = plainMesh(6, 2);
  Mesh::IVertexBundle second;
  second.view = {0, 120, 6, 20};
  second.attributes = {gfx::Attribute{"a_normal", gfx::Format::RGB32F, false, 0, false, 2}};
  plain.s.vertexBundles.push_back(second);
  Mesh::ISubMesh none;  // no bundles: no sub-mesh
  Mesh::ISubMesh both;
  both.vertexBundelIndices = {0, 1};
  plain.s.primitives.insert(plain.s.primitives.begin(), none);
  plain.s.primitives.push_back(both);
  Mesh* m = newMesh();
  ASSERT_TRUE(m->assign(plain.s, byteArray(plain.bytes)));
  const auto& subs = m->getRenderingSubMeshes();
  ASSERT_EQ(subs.size(), 2U);
  EXPECT_EQ(subs[0]->getSubMeshIdx().value_or(99), 1U);
  EXPECT_EQ(subs[1]->getSubMeshIdx().value_or(99), 2U);
  EXPECT_EQ(subs[1]->getVertexBuffers().size(), 2U);
  // Each bundle is a vertex stream: its attributes read from its own buffer (position and uv from the
  // first, the normal from the second), none dropped.
  const gfx::AttributeList& attrs = subs[1]->getAttributes();
  ASSERT_EQ(attrs.size(), 3U);
  EXPECT_EQ(attrs[0].name, kPosition.name);
  EXPECT_EQ(attrs[0].stream, 0U);
  EXPECT_EQ(attrs[1].name, kUv.name);
  EXPECT_EQ(attrs[1].stream, 0U);
  EXPECT_EQ(attrs[2].name, "a_normal");
  EXPECT_EQ(attrs[2].stream, 1U);
  EXPECT_EQ(subs[0]->getAttributes().size(), 2U);
  EXPECT_EQ(subs[1]->getIndexBuffer(), nullptr);

  RenderingSubMesh* first = subs[0];
  m->initialize();  // a second call builds nothing
  EXPECT_EQ(m->getRenderingSubMeshes()[0].get(), first);
  m->destroyRenderingMesh();
  EXPECT_EQ(m->getSubMeshCount(), 0U);
  EXPECT_FALSE(m->isInitialized());
  m->initialize();
  EXPECT_EQ(m->getSubMeshCount(), 2U);
}

TEST_F(MeshTest, CompressedAndEncodedMeshesInitialiseAgainAfterDestroy) {
  PlainMesh plain = plainMesh(12, 2);
  Mesh::IStruct s = plain.s;
  std::vector<uint8_t> bytes = plain.bytes;
  encode(s, bytes);
  s.encoded = true;
  bytes = deflate(bytes);
  s.compressed = true;
  Mesh* m = newMesh();
  ASSERT_TRUE(m->assign(s, byteArray(bytes)));
  m->initialize();
  m->destroyRenderingMesh();
  m->initialize();
  ASSERT_EQ(m->getSubMeshCount(), 1U);
  EXPECT_EQ(deviceBytes(m->getRenderingSubMeshes()[0]->getVertexBuffers()[0]), raw(plain.vertices));
}

TEST_F(MeshTest, DataIsDroppedAfterUploadWithoutDataAccess) {
  const PlainMesh plain = plainMesh(4, 2);
  Mesh* m = newMesh();
  ASSERT_TRUE(m->assign(plain.s, byteArray(plain.bytes)));
  m->setAllowDataAccess(false);
  EXPECT_EQ(m->byteLength(), plain.bytes.size());  // kept until uploaded
  m->initialize();
  EXPECT_EQ(m->getSubMeshCount(), 1U);
  EXPECT_EQ(m->bytes(), nullptr);
  EXPECT_EQ(m->readIndices(0).index(), IndexArray().index());
}

// The memory makeUninitializedByteArray takes while a test has this allocator installed, by block. Blocks
// come back through it whenever their buffer goes (on the collector's threads too, or after the test), so
// its record lives for the whole process.
struct CountedBytes {
  static std::mutex& lock() {
    static auto* m = new std::mutex();
    return *m;
  }
  static std::set<const void*>& held() {
    static auto* s = new std::set<const void*>();
    return *s;
  }
  static std::vector<const void*>& made() {  // since the allocator was last installed
    static auto* v = new std::vector<const void*>();
    return *v;
  }
  static void* allocate(size_t n) {
    void* p = std::malloc(n);
    std::lock_guard<std::mutex> guard(lock());
    if (p != nullptr) {
      held().insert(p);
      made().push_back(p);
    }
    return p;
  }
  static void give(void* p, size_t) {
    {
      std::lock_guard<std::mutex> guard(lock());
      held().erase(p);
    }
    std::free(p);
  }
  static bool isHeld(const void* p) {
    std::lock_guard<std::mutex> guard(lock());
    return held().count(p) != 0;
  }
  static size_t madeAndHeld() {
    std::lock_guard<std::mutex> guard(lock());
    size_t n = 0;
    for (const void* p : made()) n += held().count(p);
    return n;
  }
};
const ByteArrayAllocator kCountedBytes{&CountedBytes::allocate, &CountedBytes::give};

struct CountingAllocatorScope {
  CountingAllocatorScope() {
    {
      std::lock_guard<std::mutex> guard(CountedBytes::lock());
      CountedBytes::made().clear();
    }
    setByteArrayAllocator(&kCountedBytes);
  }
  ~CountingAllocatorScope() { setByteArrayAllocator(nullptr); }
};

// A mesh's decoded bytes that nothing outside it received are freed the moment the mesh lets go of them
// (not when the collector runs); bytes a script or another owner received stay valid and unchanged, and a
// destroyed mesh reads nothing it let go.
TEST_F(MeshTest, DecodedBytesAreFreedWhenTheMeshGoesUnlessSomeoneHoldsThem) {
  enum class End { Released, Destroyed, DataAccessTurnedOff };
  enum class Holder { None, NativeCopy, NativeAsset, Script, IndexView };
  struct Case {
    const char* name;
    End end;
    Holder holder;
  };
  const Case cases[] = {
      {"released", End::Released, Holder::None},
      {"destroyed", End::Destroyed, Holder::None},
      {"data access turned off", End::DataAccessTurnedOff, Holder::None},
      {"released, a native copy held", End::Released, Holder::NativeCopy},
      {"destroyed, a native copy held", End::Destroyed, Holder::NativeCopy},
      {"released, the native asset held by script", End::Released, Holder::NativeAsset},
      {"destroyed, the native asset held by script", End::Destroyed, Holder::NativeAsset},
      {"released, held by script", End::Released, Holder::Script},
      {"destroyed, held by script", End::Destroyed, Holder::Script},
      {"data access turned off, held by script", End::DataAccessTurnedOff, Holder::Script},
      {"released, an index view held", End::Released, Holder::IndexView},
  };
  const PlainMesh plain = plainMesh(40, 4);
  se::Object* global = engine->getGlobalObject();
  for (int packing = 1; packing <= 3; ++packing) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", packing " + std::to_string(packing));
      Mesh::IStruct s = plain.s;
      std::vector<uint8_t> bytes = plain.bytes;
      pack(packing, s, bytes);
      // The undone bytes as a mesh of its own holds them (the index encoder may rotate triangles).
      std::vector<uint8_t> undone;
      std::vector<uint32_t> undoneIndices;
      {
        IntrusivePtr<Mesh> reference(new Mesh());
        ASSERT_TRUE(reference->assign(s, byteArray(bytes)));
        reference->initialize();
        undone = bytesOf(reference->getData());
        const IMeshBufferView iv = *reference->getStruct().primitives[0].indexView;
        for (uint32_t i = 0; i < iv.count; ++i) {
          uint32_t x = 0;
          std::memcpy(&x, undone.data() + iv.offset + i * 4, 4);
          undoneIndices.push_back(x);
        }
        ASSERT_TRUE(sameTriangles(raw(undoneIndices), raw(plain.indices), 4));
      }
      CountingAllocatorScope counting;
      IntrusivePtr<Mesh> m(new Mesh());
      ASSERT_TRUE(m->assign(s, byteArray(bytes)));
      m->initialize();
      ASSERT_EQ(m->getSubMeshCount(), 1U);
      const void* block = m->bytes();
      ASSERT_TRUE(CountedBytes::isHeld(block));
      // Handing the array out is enough for the mesh to keep it (to the collector), copied or not.
      EXPECT_EQ(bytesOf(m->getData()), undone);
      m = nullptr;
      EXPECT_TRUE(CountedBytes::isHeld(block));

      m = IntrusivePtr<Mesh>(new Mesh());
      ASSERT_TRUE(m->assign(s, byteArray(bytes)));
      m->initialize();
      block = m->bytes();
      ASSERT_TRUE(CountedBytes::isHeld(block));
      TypedArrayTemp<uint8_t> copy;
      IndexArray indices;
      if (c.holder == Holder::NativeCopy) copy = m->getData();
      if (c.holder == Holder::NativeAsset) {
        // The loader's way: the asset's array goes to script and the native value is dropped.
        const boost::any asset = m->getNativeAsset();
        global->setProperty("heldMeshBytes",
                            se::Value(boost::any_cast<const TypedArrayTemp<uint8_t>&>(asset).getScriptTypedArray()));
      }
      if (c.holder == Holder::Script) global->setProperty("heldMeshBytes", se::Value(m->getData().getScriptTypedArray()));
      if (c.holder == Holder::IndexView) indices = m->readIndices(0);
      switch (c.end) {
        case End::Released:
          m = nullptr;
          break;
        case End::Destroyed:
          EXPECT_TRUE(m->_destroy());
          break;
        case End::DataAccessTurnedOff:
          m->setAllowDataAccess(false);
          EXPECT_EQ(m->bytes(), nullptr);
          break;
      }
      const bool held = c.holder != Holder::None;
      EXPECT_EQ(CountedBytes::isHeld(block), held);
      if (c.end == End::Destroyed && !held) {
        EXPECT_EQ(m->bytes(), nullptr);
        EXPECT_EQ(m->readIndices(0).index(), IndexArray().index());
        m->initialize();  // nothing left to build from
        EXPECT_EQ(m->getSubMeshCount(), 0U);
      }
      switch (c.holder) {
        case Holder::NativeCopy:
          EXPECT_EQ(bytesOf(copy), undone);
          break;
        case Holder::Script:
        case Holder::NativeAsset: {
          se::Value sum;
          ASSERT_TRUE(engine->evalString("heldMeshBytes.reduce((a, b) => a + b, heldMeshBytes.length * 65536)", 0, &sum));
          uint64_t expected = undone.size() * 65536ULL;
          for (uint8_t b : undone) expected += b;
          EXPECT_EQ(sum.toDouble(), static_cast<double>(expected));
          global->setProperty("heldMeshBytes", se::Value::Undefined);
          break;
        }
        case Holder::IndexView: {
          ASSERT_TRUE(std::holds_alternative<TypedArrayTemp<uint32_t>>(indices));
          const auto& view = std::get<TypedArrayTemp<uint32_t>>(indices);
          ASSERT_EQ(view.length(), undoneIndices.size());
          for (uint32_t i = 0; i < view.length(); ++i) EXPECT_EQ(view.get(i), undoneIndices[i]);
          break;
        }
        case Holder::None:
          break;
      }
    }
  }
}

// Without data access the decoded bytes go right after the upload, not when the collector runs.
TEST_F(MeshTest, DecodedBytesWithoutDataAccessAreFreedAfterUpload) {
  const PlainMesh plain = plainMesh(40, 2);
  for (int packing = 1; packing <= 3; ++packing) {
    SCOPED_TRACE("packing " + std::to_string(packing));
    Mesh::IStruct s = plain.s;
    std::vector<uint8_t> bytes = plain.bytes;
    pack(packing, s, bytes);
    CountingAllocatorScope counting;
    Mesh* m = newMesh();
    ASSERT_TRUE(m->assign(s, byteArray(bytes)));
    m->setAllowDataAccess(false);
    m->initialize();
    ASSERT_EQ(m->getSubMeshCount(), 1U);
    EXPECT_EQ(deviceBytes(m->getRenderingSubMeshes()[0]->getVertexBuffers()[0]), raw(plain.vertices));
    EXPECT_EQ(m->bytes(), nullptr);
    EXPECT_EQ(CountedBytes::madeAndHeld(), 0U);
  }
}

// The block of a large mesh freed when it goes serves the next load of that size (fresh pages would fault
// in again), and what the next mesh holds is its own data.
TEST_F(MeshTest, TheNextLargeLoadReusesTheBlockTheLastMeshFreed) {
  const PlainMesh plain = plainMesh(60000, 4);  // about 2 MB undone
  Mesh::IStruct s = plain.s;
  std::vector<uint8_t> bytes = plain.bytes;
  pack(1, s, bytes);
  IntrusivePtr<Mesh> first(new Mesh());
  ASSERT_TRUE(first->assign(s, byteArray(bytes)));
  first->initialize();
  const void* block = first->bytes();
  ASSERT_NE(block, nullptr);
  first = nullptr;
  IntrusivePtr<Mesh> second(new Mesh());
  ASSERT_TRUE(second->assign(s, byteArray(bytes)));
  second->initialize();
  EXPECT_EQ(second->bytes(), block);
  ASSERT_EQ(second->getSubMeshCount(), 1U);
  EXPECT_EQ(deviceBytes(second->getRenderingSubMeshes()[0]->getVertexBuffers()[0]), raw(plain.vertices));
  EXPECT_EQ(std::vector<uint8_t>(second->bytes(), second->bytes() + plain.bytes.size()), plain.bytes);
  // The second mesh's block is kept in turn when it goes, and memory pressure gives it back.
  const size_t held = static_cast<size_t>(second->byteLength());
  second = nullptr;
  EXPECT_GE(keptByteArrayBytes(), held);
  events::LowMemory::broadcast();
  EXPECT_EQ(keptByteArrayBytes(), 0U);
}

// Sub-meshes others still draw with outlive their mesh without reading it afterwards.
TEST_F(MeshTest, SubMeshesOutlivingTheirMeshNoLongerReadIt) {
  const PlainMesh plain = plainMesh(12, 2);
  IntrusivePtr<Mesh> m(new Mesh());
  ASSERT_TRUE(m->assign(plain.s, byteArray(plain.bytes)));
  m->initialize();
  ASSERT_EQ(m->getSubMeshCount(), 1U);
  IntrusivePtr<RenderingSubMesh> kept = m->getRenderingSubMeshes()[0];
  ASSERT_EQ(kept->getMesh(), m.get());
  m = nullptr;
  EXPECT_EQ(kept->getMesh(), nullptr);
  EXPECT_EQ(kept->getGeometricInfo().positions.length(), 0U);
  kept->genFlatBuffers();
  EXPECT_TRUE(kept->getFlatBuffers().empty());
}

TEST_F(MeshTest, MeshWithoutDataEndsInitialisedWithoutSubMeshes) {
  Mesh* m = newMesh();
  m->initialize();
  EXPECT_TRUE(m->isInitialized());
  EXPECT_EQ(m->getSubMeshCount(), 0U);
}

// Corrupt structures and bytes: refused when stored, or left uninitialised by initialize, with a log line,
// and nothing reads past the data (the sanitizer build checks that).
TEST_F(MeshTest, CorruptMeshesAreRefused) {
  struct Case {
    const char* name;
    std::function<void(Mesh::IStruct&, std::vector<uint8_t>&)> corrupt;
    bool refusedWhenStored;
  };
  const std::vector<Case> cases = {
      {"vertex view past the end", [](Mesh::IStruct& s, std::vector<uint8_t>&) { s.vertexBundles[0].view.offset = 0xFFFFFFF0U; }, true},
      {"more vertices than the view", [](Mesh::IStruct& s, std::vector<uint8_t>&) { s.vertexBundles[0].view.count = 1000; }, true},
      {"attributes wider than the stride", [](Mesh::IStruct& s, std::vector<uint8_t>&) { s.vertexBundles[0].view.stride = 8; }, true},
      {"index view past the end", [](Mesh::IStruct& s, std::vector<uint8_t>&) { s.primitives[0].indexView->length = 0xFFFFFFFFU; }, true},
      {"index count past the view", [](Mesh::IStruct& s, std::vector<uint8_t>&) { s.primitives[0].indexView->count += 1; }, true},
      {"index stride 3", [](Mesh::IStruct& s, std::vector<uint8_t>&) { s.primitives[0].indexView->stride = 3; }, true},
      {"index out of range", [](Mesh::IStruct& s, std::vector<uint8_t>& b) { b[s.primitives[0].indexView->offset] = 200; }, true},
      {"bundle that does not exist", [](Mesh::IStruct& s, std::vector<uint8_t>&) { s.primitives[0].vertexBundelIndices = {0, 7}; }, true},
      {"joint map that does not exist", [](Mesh::IStruct& s, std::vector<uint8_t>&) { s.primitives[0].jointMapIndex = 0; }, true},
      {"compressed flag over plain bytes", [](Mesh::IStruct& s, std::vector<uint8_t>&) { s.compressed = true; }, false},
      {"compressed stream shorter than the layout",
       [](Mesh::IStruct& s, std::vector<uint8_t>& b) {
         b = deflate(std::vector<uint8_t>(b.begin(), b.begin() + b.size() / 2));
         s.compressed = true;
       },
       false},
      {"compressed stream cut short",
       [](Mesh::IStruct& s, std::vector<uint8_t>& b) {
         b = deflate(b);
         b.resize(b.size() - 6);
         s.compressed = true;
       },
       false},
      // Inflation makes room for the cluster tables too: tables claiming more than 4 GB cannot be held.
      {"compressed cluster tables past 4 GB",
       [](Mesh::IStruct& s, std::vector<uint8_t>& b) {
         b = deflate(b);
         s.compressed = true;
         Mesh::IMeshCluster cluster;
         cluster.clusterView = {0, 0xFFFFFFF0U, 1, 16};
         cluster.coneView = {0, 0xFFFFFFF0U, 1, 16};
         s.primitives[0].cluster = cluster;
       },
       false},
      {"encoded flag over plain bytes", [](Mesh::IStruct& s, std::vector<uint8_t>&) { s.encoded = true; }, false},
      {"encoded stream cut short",
       [](Mesh::IStruct& s, std::vector<uint8_t>& b) {
         encode(s, b);
         s.vertexBundles[0].view.length /= 2;
         s.encoded = true;
       },
       false},
      {"encoded view past the end",
       [](Mesh::IStruct& s, std::vector<uint8_t>& b) {
         encode(s, b);
         s.primitives[0].indexView->offset = 0xFFFFFF00U;
         s.encoded = true;
       },
       false},
      {"encoded stride the decoder cannot take",
       [](Mesh::IStruct& s, std::vector<uint8_t>& b) {
         encode(s, b);
         s.vertexBundles[0].view.stride = 18;
         s.encoded = true;
       },
       false},
      {"encoded indices naming vertices that do not exist",
       [](Mesh::IStruct& s, std::vector<uint8_t>& b) {
         const auto& iv = *s.primitives[0].indexView;
         b[iv.offset + 2] = 250;
         encode(s, b);
         s.encoded = true;
       },
       false},
  };
  const PlainMesh plain = plainMesh(10, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mesh::IStruct s = plain.s;
    std::vector<uint8_t> bytes = plain.bytes;
    c.corrupt(s, bytes);
    Mesh* m = newMesh();
    test::LogCapture log;
    const bool stored = m->assign(s, byteArray(bytes));
    EXPECT_EQ(stored, !c.refusedWhenStored);
    if (!stored) {
      EXPECT_EQ(m->byteLength(), 0U);  // unchanged
      EXPECT_FALSE(log.lines().empty());
      continue;
    }
    m->initialize();
    EXPECT_FALSE(m->isInitialized());
    EXPECT_EQ(m->getSubMeshCount(), 0U);
    EXPECT_FALSE(log.lines().empty());
    // The bytes and structure stay as stored: a later read never reaches past them.
    (void)m->readIndices(0);
    (void)m->readAttribute(0, "a_position");
  }
}

// A compressed and encoded mesh is undone in one step: whichever step fails, the message names it and the
// mesh keeps the bytes and structure it had, so a second initialise fails the same way.
TEST_F(MeshTest, CompressedAndEncodedFailuresNameTheirStepAndChangeNothing) {
  struct Case {
    const char* name;
    bool cutTheStream;  // else: an encoded stream that does not decode
    const char* message;
  };
  const Case cases[] = {
      {"stream cut short", true,
       "Mesh: the compressed data does not inflate to its layout; the mesh stays uninitialised"},
      {"inflated bytes that do not decode", false,
       "Mesh: the encoded data does not decode; the mesh stays uninitialised"},
  };
  const PlainMesh plain = plainMesh(10, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mesh::IStruct s = plain.s;
    std::vector<uint8_t> bytes = plain.bytes;
    encode(s, bytes);
    if (!c.cutTheStream) bytes[s.vertexBundles[0].view.offset] = 0;  // not the decoder's header byte
    bytes = deflate(bytes);
    if (c.cutTheStream) bytes.resize(bytes.size() - 6);
    s.compressed = true;
    s.encoded = true;
    Mesh* m = newMesh();
    ASSERT_TRUE(m->assign(s, byteArray(bytes)));
    for (int attempt = 0; attempt < 2; ++attempt) {
      test::LogCapture log;
      m->initialize();
      EXPECT_FALSE(m->isInitialized());
      ASSERT_FALSE(log.lines().empty());
      EXPECT_NE(log.lines().back().find(c.message), std::string::npos) << log.lines().back();
      EXPECT_EQ(bytesOf(m->getData()), bytes);
      EXPECT_TRUE(m->getStruct().compressed.has_value());
      EXPECT_TRUE(m->getStruct().encoded.has_value());
      EXPECT_EQ(m->getStruct().vertexBundles[0].view.length, s.vertexBundles[0].view.length);
    }
  }
}

TEST_F(MeshTest, InflationAndDecodingLayouts) {
  // One bundle of 100 vertices (stride 12) and 300 16-bit indices: inflated to exactly the plain 1800 bytes.
  Mesh::IStruct s;
  Mesh::IVertexBundle b;
  b.view = {0, 1200, 100, 12};
  b.attributes = {gfx::Attribute{"a_position", gfx::Format::RGB32F, false, 0, false, 0}};
  s.vertexBundles.push_back(b);
  Mesh::ISubMesh p;
  p.vertexBundelIndices = {0};
  p.indexView = IMeshBufferView{1200, 600, 300, 2};
  s.primitives.push_back(p);
  std::vector<uint8_t> plainBytes(1800);
  for (size_t i = 0; i < 1200; ++i) plainBytes[i] = static_cast<uint8_t>(i * 7);
  for (uint16_t i = 0; i < 300; ++i) std::memcpy(&plainBytes[1200 + 2 * i], &i, 2), plainBytes[1200 + 2 * i] %= 100;
  auto data = byteArray(deflate(plainBytes));
  ASSERT_NE(MeshUtils::inflateMesh(s, data), nullptr);
  EXPECT_EQ(bytesOf(data), plainBytes);
  EXPECT_EQ(data.byteOffset(), 0U);

  // Two bundles of strides 12 and 8 with 3 vertices each, then 32-bit indices: offsets 0, 40 and 64.
  Mesh::IStruct two;
  Mesh::IVertexBundle b1;
  b1.view = {0, 36, 3, 12};
  Mesh::IVertexBundle b2;
  b2.view = {36, 24, 3, 8};
  two.vertexBundles = {b1, b2};
  Mesh::ISubMesh tri;
  tri.vertexBundelIndices = {0, 1};
  std::vector<uint8_t> bytes(60);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i + 1);
  const auto idx = raw(std::vector<uint32_t>{0, 1, 2});
  bytes.insert(bytes.end(), idx.begin(), idx.end());
  tri.indexView = IMeshBufferView{60, 12, 3, 4};
  two.primitives = {tri};
  Mesh::IStruct encodedStruct = two;
  std::vector<uint8_t> encodedBytes = bytes;
  encode(encodedStruct, encodedBytes);
  auto encodedData = byteArray(encodedBytes);
  ASSERT_NE(MeshUtils::decodeMesh(encodedStruct, encodedData), nullptr);
  EXPECT_EQ(encodedStruct.vertexBundles[0].view.offset, 0U);
  EXPECT_EQ(encodedStruct.vertexBundles[1].view.offset, 40U);
  EXPECT_EQ(encodedStruct.primitives[0].indexView->offset, 64U);
  const auto out = bytesOf(encodedData);
  ASSERT_EQ(out.size(), 76U);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 36, out.begin()));
  EXPECT_TRUE(std::equal(bytes.begin() + 36, bytes.begin() + 60, out.begin() + 40));
  EXPECT_TRUE(std::equal(idx.begin(), idx.end(), out.begin() + 64));
}

bool sameView(const IMeshBufferView& a, const IMeshBufferView& b) {
  return a.offset == b.offset && a.length == b.length && a.count == b.count && a.stride == b.stride;
}
bool sameCluster(const boost::optional<Mesh::IMeshCluster>& a, const boost::optional<Mesh::IMeshCluster>& b) {
  if (!a || !b) return !a && !b;
  return sameView(a->clusterView, b->clusterView) && sameView(a->triangleView, b->triangleView) &&
         sameView(a->vertexView, b->vertexView) && sameView(a->coneView, b->coneView);
}

// A plain mesh whose primitive has cluster tables after its indices (four regions of 16 bytes of their own
// values) and whose bundle carries a padding byte.
PlainMesh clusteredMesh() {
  PlainMesh m = plainMesh(10, 2);
  Mesh::IMeshCluster cluster;
  IMeshBufferView* views[] = {&cluster.clusterView, &cluster.triangleView, &cluster.vertexView, &cluster.coneView};
  for (uint32_t k = 0; k < 4; ++k) {
    while (m.bytes.size() % 4 != 0) m.bytes.push_back(0);
    *views[k] = {static_cast<uint32_t>(m.bytes.size()), 16, 4, 4};
    for (uint32_t i = 0; i < 16; ++i) m.bytes.push_back(static_cast<uint8_t>(0x80 + 16 * k + i));
  }
  m.s.primitives[0].cluster = cluster;
  m.s.vertexBundles[0]._padding = 7;
  return m;
}

// Cluster tables and padding bytes go wherever the structure goes: stored, initialised from every packing
// (a compressed stream holds the tables, so inflation makes room for them), copied, and placed by a merge
// into a new mesh. Combining two meshes builds new records, which carry neither.
TEST_F(MeshTest, ClusterTablesAndPaddingTravelWithTheStructure) {
  const PlainMesh plain = clusteredMesh();
  const IMeshBufferView cone = plain.s.primitives[0].cluster->coneView;
  const std::vector<uint8_t> tables(plain.bytes.begin() + plain.s.primitives[0].cluster->clusterView.offset,
                                    plain.bytes.begin() + cone.offset + cone.length);
  for (int packing = 0; packing < 4; ++packing) {
    SCOPED_TRACE("packing " + std::to_string(packing));
    Mesh::IStruct s = plain.s;
    std::vector<uint8_t> bytes = plain.bytes;
    pack(packing, s, bytes);  // encoding repacks the streams only: the tables' views then point nowhere
    Mesh* m = newMesh();
    ASSERT_TRUE(m->assign(s, byteArray(bytes)));
    test::LogCapture log;
    m->initialize();
    ASSERT_TRUE(m->isInitialized()) << (log.lines().empty() ? "" : log.lines().back());
    ASSERT_EQ(m->getSubMeshCount(), 1U);
    EXPECT_EQ(deviceBytes(m->getRenderingSubMeshes()[0]->getVertexBuffers()[0]), raw(plain.vertices));
    EXPECT_TRUE(sameCluster(m->getStruct().primitives[0].cluster, plain.s.primitives[0].cluster));
    EXPECT_TRUE(m->getStruct().vertexBundles[0]._padding == boost::optional<uint8_t>(7));
    if ((packing & 2) == 0) EXPECT_EQ(bytesOf(m->getData()), plain.bytes);  // the tables inflated in place

    Mesh* copy = newMesh();
    ASSERT_TRUE(copy->assign(m->getStruct(), m->getData()));
    EXPECT_TRUE(sameCluster(copy->getStruct().primitives[0].cluster, plain.s.primitives[0].cluster));
    EXPECT_TRUE(copy->getStruct().vertexBundles[0]._padding == boost::optional<uint8_t>(7));

    Mat4 moved;
    moved.m[12] = 5.0F;
    Mesh* placed = newMesh();
    ASSERT_TRUE(placed->merge(m, &moved));
    EXPECT_TRUE(sameCluster(placed->getStruct().primitives[0].cluster, plain.s.primitives[0].cluster));
    EXPECT_TRUE(placed->getStruct().vertexBundles[0]._padding == boost::optional<uint8_t>(7));
    if ((packing & 2) == 0) {
      const auto placedBytes = bytesOf(placed->getData());
      ASSERT_GE(placedBytes.size(), cone.offset + cone.length);
      EXPECT_TRUE(std::equal(tables.begin(), tables.end(), placedBytes.begin() + plain.s.primitives[0].cluster->clusterView.offset));
    }
    ASSERT_TRUE(placed->merge(m));
    EXPECT_FALSE(placed->getStruct().primitives[0].cluster.has_value());
    EXPECT_FALSE(placed->getStruct().vertexBundles[0]._padding.has_value());
    EXPECT_EQ(placed->getStruct().vertexBundles[0].view.count, 20U);
  }
  // Nothing reads the tables' bytes, so tables that lie past the data do not keep a mesh from initialising.
  Mesh::IStruct far = plain.s;
  far.primitives[0].cluster->vertexView.offset = 0xFFFFFF00U;
  Mesh* m = newMesh();
  ASSERT_TRUE(m->assign(far, byteArray(plain.bytes)));
  m->initialize();
  EXPECT_EQ(m->getSubMeshCount(), 1U);
  EXPECT_TRUE(sameCluster(m->getStruct().primitives[0].cluster, far.primitives[0].cluster));
}

// The native asset is the mesh's data: read, it shares the script array the mesh holds; set from an asset's
// ArrayBuffer, the data views the whole buffer from byte 0 and initialise reads it against the structure.
TEST_F(MeshTest, NativeAssetIsTheDataAndAnArrayBufferReplacesIt) {
  const PlainMesh plain = plainMesh(6, 2);
  const auto size = static_cast<uint32_t>(plain.bytes.size());
  Mesh* m = newMesh();
  EXPECT_EQ(boost::any_cast<TypedArrayTemp<uint8_t>>(m->getNativeAsset()).getScriptTypedArray(), nullptr);
  m->setStruct(plain.s);
  EXPECT_EQ(m->getHash(), 974970688U);
  IntrusivePtr<ArrayBuffer> buffer(new ArrayBuffer(plain.bytes.data(), size));
  m->setNativeAsset(boost::any(buffer.get()));
  EXPECT_EQ(m->bytes(), buffer->getData());  // the buffer's own memory, not a copy
  EXPECT_EQ(m->byteLength(), size);
  EXPECT_EQ(m->getData().byteOffset(), 0U);
  EXPECT_NE(m->getHash(), 974970688U);  // the new bytes are hashed anew
  const auto given = boost::any_cast<TypedArrayTemp<uint8_t>>(m->getNativeAsset());
  EXPECT_EQ(given.getScriptTypedArray(), m->getData().getScriptTypedArray());
  m->onLoaded();
  ASSERT_EQ(m->getSubMeshCount(), 1U);
  EXPECT_EQ(deviceBytes(m->getRenderingSubMeshes()[0]->getVertexBuffers()[0]), raw(plain.vertices));

  // What cannot be taken leaves the data as it was: anything but an ArrayBuffer* throws, a null one is
  // nothing to take, and a holder without a script buffer has nothing to view.
  IntrusivePtr<ArrayBuffer> unviewable(new ArrayBuffer());
  struct Case {
    const char* name;
    boost::any value;
    bool throws;
    bool logs;
  };
  const Case cases[] = {
      {"a null buffer", boost::any(static_cast<ArrayBuffer*>(nullptr)), false, false},
      {"a number", boost::any(5), true, false},
      {"a counted reference to the buffer", boost::any(buffer), true, false},
      {"nothing", boost::any(), true, false},
      {"a buffer without a script buffer", boost::any(unviewable.get()), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture log;
    if (c.throws) {
      EXPECT_THROW(m->setNativeAsset(c.value), boost::bad_any_cast);
    } else {
      EXPECT_NO_THROW(m->setNativeAsset(c.value));
    }
    EXPECT_EQ(m->bytes(), buffer->getData());
    EXPECT_EQ(m->byteLength(), size);
    EXPECT_EQ(log.lines().empty(), !c.logs);
  }

  // Bytes too short for the structure are taken, then refused by initialise, which reads nothing past them.
  Mesh* shortOne = newMesh();
  shortOne->setStruct(plain.s);
  IntrusivePtr<ArrayBuffer> few(new ArrayBuffer(plain.bytes.data(), 40));
  shortOne->setNativeAsset(boost::any(few.get()));
  EXPECT_EQ(shortOne->byteLength(), 40U);
  test::LogCapture log;
  shortOne->onLoaded();
  EXPECT_FALSE(shortOne->isInitialized());
  EXPECT_FALSE(log.lines().empty());
}

// A half-float uv on a device that cannot read halves: widened to floats, position bytes unchanged, indices
// moved to their next aligned offset; on a device that can, the halves are uploaded as they are.
TEST_F(MeshTest, QuantisedMeshesWidenOnlyWhereTheDeviceNeedsIt) {
  const std::vector<float> positions{1, 2, 3, -4, 5.5f, 6};
  const std::vector<float> uvs{0.5f, -0.25f, 1024.0f, 0.0f};
  std::vector<uint8_t> bytes;
  for (int v = 0; v < 2; ++v) {
    const auto p = raw(std::vector<float>(positions.begin() + 3 * v, positions.begin() + 3 * v + 3));
    bytes.insert(bytes.end(), p.begin(), p.end());
    const auto h = raw(std::vector<uint16_t>{mathutils::floatToHalf(uvs[2 * v]), mathutils::floatToHalf(uvs[2 * v + 1])});
    bytes.insert(bytes.end(), h.begin(), h.end());
  }
  const auto idx = raw(std::vector<uint16_t>{0, 1, 1});
  bytes.insert(bytes.end(), idx.begin(), idx.end());
  Mesh::IStruct s;
  Mesh::IVertexBundle b;
  b.view = {0, 32, 2, 16};
  b.attributes = {kPosition, gfx::Attribute{"a_texCoord", gfx::Format::RG16F, false, 0, false, 1}};
  s.vertexBundles.push_back(b);
  Mesh::ISubMesh p;
  p.vertexBundelIndices = {0};
  p.indexView = IMeshBufferView{32, 6, 3, 2};
  s.primitives.push_back(p);
  s.quantized = true;

  for (bool deviceReadsHalves : {false, true}) {
    SCOPED_TRACE(deviceReadsHalves ? "device reads halves" : "device widens");
    recording()->setFormatFeatures(gfx::Format::RG16F, deviceReadsHalves ? gfx::FormatFeatureBit::VERTEX_ATTRIBUTE
                                                                         : gfx::FormatFeatureBit::NONE);
    Mesh* m = newMesh();
    ASSERT_TRUE(m->assign(s, byteArray(bytes)));
    m->initialize();
    ASSERT_EQ(m->getSubMeshCount(), 1U);
    const auto& st = m->getStruct();
    if (deviceReadsHalves) {
      EXPECT_EQ(st.vertexBundles[0].view.stride, 16U);
      EXPECT_TRUE(*st.quantized);
      EXPECT_EQ(deviceBytes(m->getRenderingSubMeshes()[0]->getVertexBuffers()[0]),
                std::vector<uint8_t>(bytes.begin(), bytes.begin() + 32));
      continue;
    }
    EXPECT_EQ(st.vertexBundles[0].view.stride, 20U);
    EXPECT_EQ(st.vertexBundles[0].attributes[1].format, gfx::Format::RG32F);
    ASSERT_TRUE(st.quantized.has_value());
    EXPECT_FALSE(*st.quantized);
    EXPECT_EQ(st.primitives[0].indexView->offset, 40U);
    std::vector<float> widened;
    for (int v = 0; v < 2; ++v) {
      widened.insert(widened.end(), positions.begin() + 3 * v, positions.begin() + 3 * v + 3);
      widened.insert(widened.end(), uvs.begin() + 2 * v, uvs.begin() + 2 * v + 2);
    }
    EXPECT_EQ(deviceBytes(m->getRenderingSubMeshes()[0]->getVertexBuffers()[0]), raw(widened));
    EXPECT_EQ(deviceBytes(m->getRenderingSubMeshes()[0]->getIndexBuffer()), idx);
  }
}

TEST_F(MeshTest, CopiesRefuseTargetsThatDoNotFit) {
  const PlainMesh plain = plainMesh(4, 1);
  Mesh* m = newMesh();
  ASSERT_TRUE(m->assign(plain.s, byteArray(plain.bytes)));
  ASSERT_NE(m->readAttributeFormat(0, "a_texCoord"), nullptr);
  EXPECT_EQ(m->readAttributeFormat(0, "a_texCoord")->size, 8U);
  EXPECT_EQ(m->readAttributeFormat(0, "a_missing"), nullptr);

  // uvs of 4 vertices into a buffer with stride 12 from offset 4: the last lands at 4 + 3 * 12, 8 bytes.
  IntrusivePtr<ArrayBuffer> exact(new ArrayBuffer(4 + 3 * 12 + 8));
  ASSERT_TRUE(m->copyAttribute(0, "a_texCoord", exact.get(), 12, 4));
  float uv[2];
  std::memcpy(uv, exact->getData() + 4 + 2 * 12, 8);
  EXPECT_FLOAT_EQ(uv[0], plain.vertices[2 * 5 + 3]);
  EXPECT_FLOAT_EQ(uv[1], plain.vertices[2 * 5 + 4]);
  IntrusivePtr<ArrayBuffer> shortBy1(new ArrayBuffer(4 + 3 * 12 + 7));
  EXPECT_FALSE(m->copyAttribute(0, "a_texCoord", shortBy1.get(), 12, 4));
  EXPECT_EQ(std::count(shortBy1->getData(), shortBy1->getData() + shortBy1->byteLength(), 0), 4 + 3 * 12 + 7);
  EXPECT_FALSE(m->copyAttribute(0, "a_texCoord", exact.get(), 12, 0xFFFFFFF0U));  // 64-bit end, no wrap
  EXPECT_FALSE(m->copyAttribute(0, "a_missing", exact.get(), 12, 0));

  // 8-bit indices into floats and into 16-bit integers; an array one short is refused untouched.
  TypedArray floats = makeTypedArray<float>(static_cast<uint32_t>(plain.indices.size()));
  ASSERT_TRUE(m->copyIndices(0, floats));
  EXPECT_FLOAT_EQ(std::get<TypedArrayTemp<float>>(floats).get(5), static_cast<float>(plain.indices[5]));
  TypedArray shorts = makeTypedArray<uint16_t>(static_cast<uint32_t>(plain.indices.size() - 1));
  EXPECT_FALSE(m->copyIndices(0, shorts));
  EXPECT_EQ(std::get<TypedArrayTemp<uint16_t>>(shorts).get(1), 0);
  EXPECT_FALSE(m->copyIndices(7, floats));
}

TEST_F(MeshTest, MapBufferVisitsEveryComponentAndRefusesAnEmptyCallback) {
  IntrusivePtr<ArrayBuffer> joints(new ArrayBuffer(12));
  for (uint32_t i = 0; i < 12; ++i) joints->getData()[i] = static_cast<uint8_t>(i);
  DataView view(joints.get());
  std::vector<uint32_t> components;
  DataView mapped = mapBuffer(
      view,
      [&](const MapBufferValue& v, uint32_t c, const DataView&) {
        components.push_back(c);
        return MapBufferValue(boost::variant2::get<int32_t>(v) + 100);
      },
      gfx::Format::RGBA8UI);
  EXPECT_EQ(components, (std::vector<uint32_t>{0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3}));
  ASSERT_NE(mapped.getBuffer(), nullptr);
  EXPECT_EQ(mapped.getBuffer()->getData()[5], 105);
  EXPECT_EQ(joints->getData()[5], 5);  // the source is left as it was

  test::LogCapture log;
  DataView untouched(joints.get());
  DataView none = mapBuffer(view, MapBufferCallback(), gfx::Format::RGBA8UI, boost::none, boost::none, boost::none, &untouched);
  EXPECT_EQ(none.getBuffer(), nullptr);
  EXPECT_EQ(untouched.getBuffer(), joints.get());
  EXPECT_FALSE(log.lines().empty());
}

// Where the mapped components go and what comes back: a copy when no output is given (unchanged when
// nothing is visited), the output itself rewritten and an empty view back when one is.
TEST_F(MeshTest, MapBufferWritesTheOutputInPlaceAndHandsBackOnlyACopy) {
  struct Case {
    const char* name;
    gfx::Format format;
    boost::optional<uint32_t> offset, length, stride;
    bool inPlace;
    std::vector<uint32_t> visited;  // byte positions handed to the callback, in order
  };
  const Case cases[] = {
      {"joints in place", gfx::Format::RGBA8UI, boost::none, 12U, 4U, true, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {"stride 0 is the format's size", gfx::Format::RGBA8UI, boost::none, 12U, 0U, true,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {"interleaved, in place", gfx::Format::RGBA16UI, 12U, 64U, 32U, true, {12, 14, 16, 18, 44, 46, 48, 50}},
      {"interleaved, a copy", gfx::Format::RGBA16UI, 12U, 64U, 32U, false, {12, 14, 16, 18, 44, 46, 48, 50}},
      {"shorter than a stride, a copy", gfx::Format::RGBA8UI, boost::none, 10U, 12U, false, {}},
      {"shorter than a stride, in place", gfx::Format::RGBA8UI, boost::none, 10U, 12U, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IntrusivePtr<ArrayBuffer> bytes(new ArrayBuffer(64));
    for (uint32_t i = 0; i < 64; ++i) bytes->getData()[i] = static_cast<uint8_t>(i);
    DataView view(bytes.get());
    uint32_t calls = 0;
    auto plusOne = [&](const MapBufferValue& v, uint32_t /*component*/, const DataView&) {
      ++calls;
      return MapBufferValue(boost::variant2::get<int32_t>(v) + 1);
    };
    DataView got = mapBuffer(view, plusOne, c.format, c.offset, c.length, c.stride, c.inPlace ? &view : nullptr);
    EXPECT_EQ(calls, c.visited.size());
    std::vector<uint8_t> want(64);
    for (uint32_t i = 0; i < 64; ++i) want[i] = static_cast<uint8_t>(i);
    for (uint32_t at : c.visited) ++want[at];  // the low byte of each component, none of which carries
    const uint8_t* written = nullptr;
    if (c.inPlace) {
      EXPECT_EQ(got.getBuffer(), nullptr) << "the output was given: nothing to hand back";
      EXPECT_EQ(got.byteLength(), 0U);
      written = bytes->getData();
    } else {
      ASSERT_NE(got.getBuffer(), nullptr);
      EXPECT_NE(got.getBuffer(), bytes.get());
      EXPECT_EQ(got.byteLength(), 64U);
      written = got.getBuffer()->getData();
      for (uint32_t i = 0; i < 64; ++i) ASSERT_EQ(bytes->getData()[i], i) << "the source stays";
    }
    EXPECT_EQ(std::vector<uint8_t>(written, written + 64), want);
  }
}

}  // namespace
}  // namespace qn
