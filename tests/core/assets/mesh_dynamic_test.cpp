// Dynamic meshes (reserved layout, sub-meshes rewritten one by one, refusals that leave the data as it was)
// and the typed-array element helpers and per-format element accessors mesh code reads and writes with.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "3d/assets/Mesh.h"
#include "3d/misc/CreateMesh.h"
#include "3d/misc/TypedArrayHelpers.h"
#include "AssetRig.h"
#include "core/assets/RenderingSubMesh.h"
#include "renderer/gfx-base/GFXBuffer.h"

namespace qn {
namespace {

// Checks meshes whose buffers are reserved once at a maximum size and then refilled one sub-mesh
// at a time, and the typed-array helpers and format accessors used to move such data. The tests
// build a geometry from small arrays, create or update a mesh, and compare the source bytes with
// the mesh's own bytes and with the recorded device buffers. Meshes are handed to the fixture,
// which holds the references until it releases them. The helper test runs without the fixture and
// therefore starts and cleans up the script engine itself.
class MeshDynamicTest : public test::AssetTest {
 protected:
  // The fixture's list holds a reference, so the raw pointer returned here can be used until
  // releaseAll empties the list.
  Mesh* keep(Mesh* m) {
    meshes.emplace_back(m);
    return m;
  }
  void releaseAll() override { meshes.clear(); }
  std::vector<IntrusivePtr<Mesh>> meshes;
};

TypedArrayTemp<float> floats(const std::vector<float>& v) {
  auto a = makeTypedArray<float>(static_cast<uint32_t>(v.size()));
  for (uint32_t i = 0; i < v.size(); ++i) a.set(i, v[i]);
  return a;
}

// A braced list gives the compiler no T to deduce, so callers name the element type. That choice
// decides whether the indices are 16 or 32 bits wide.
template <typename T>
TypedArrayTemp<T> ints(const std::vector<T>& v) {
  auto a = makeTypedArray<T>(static_cast<uint32_t>(v.size()));
  for (uint32_t i = 0; i < v.size(); ++i) a.set(i, v[i]);
  return a;
}

// Device buffers have the full reserved size, so only the part that was written is compared. The
// length is clamped: a buffer that is too short gives a shorter vector and a failed comparison,
// not a read past the end. The cast requires a buffer made by the recording device.
std::vector<uint8_t> head(gfx::Buffer* buffer, size_t n) {
  const std::vector<uint8_t> all = static_cast<test::RecordingBuffer*>(buffer)->bytes();
  return std::vector<uint8_t>(all.begin(), all.begin() + std::min(n, all.size()));
}

// Gives the array's raw memory, so a comparison with a device buffer is exact to the bit and needs
// no float tolerance.
template <typename T>
std::vector<uint8_t> bytesOf(const TypedArrayTemp<T>& a) {
  const auto* p = reinterpret_cast<const uint8_t*>(a.data());
  return std::vector<uint8_t>(p, p + a.byteLength());
}

// The layout depends on which attributes are present and on the options, not on how much data the
// geometry holds. One vertex is given here, yet the view counts stay 0 until a sub-mesh is filled.
TEST_F(MeshDynamicTest, ReservedLayouts) {
  IDynamicGeometry g;
  g.positions = floats({0, 0, 0});
  g.indices16 = ints<uint16_t>({0});
  Mesh::ICreateInfo info = MeshUtils::createDynamicMeshInfo(g);
  ASSERT_EQ(info.meshStruct.vertexBundles.size(), 1U);
  const IMeshBufferView& v = info.meshStruct.vertexBundles[0].view;
  EXPECT_EQ(v.offset, 0U);
  // Without options there is room for 1024 vertices: 1024 * 12 bytes. The indices follow directly
  // at 12288 with 1024 * 2 = 2048 bytes, which gives the total of 14336.
  EXPECT_EQ(v.length, 12288U);
  EXPECT_EQ(v.count, 0U);
  EXPECT_EQ(v.stride, 12U);
  ASSERT_TRUE(info.meshStruct.primitives[0].indexView);
  EXPECT_EQ(info.meshStruct.primitives[0].indexView->offset, 12288U);
  EXPECT_EQ(info.meshStruct.primitives[0].indexView->length, 2048U);
  EXPECT_EQ(info.meshStruct.primitives[0].indexView->stride, 2U);
  EXPECT_EQ(info.meshStruct.primitives[0].primitiveMode, gfx::PrimitiveMode::TRIANGLE_LIST);
  EXPECT_EQ(info.data.byteLength(), 14336U);
  // One bounds entry is reserved per sub-mesh, while the mesh as a whole has no bounds yet.
  ASSERT_TRUE(info.meshStruct.dynamic);
  EXPECT_EQ(info.meshStruct.dynamic->bounds.size(), 1U);
  EXPECT_FALSE(info.meshStruct.minPosition);

  // Positions and uvs, 3 vertices, 32-bit indices.
  g.uvs = floats({0, 0});
  g.indices16 = boost::none;
  g.indices32 = ints<uint32_t>({0});
  // The options are sub-meshes, vertices per sub-mesh and indices per sub-mesh.
  ICreateDynamicMeshOptions small{1, 3, 1024};
  info = MeshUtils::createDynamicMeshInfo(g, small);
  ASSERT_EQ(info.meshStruct.vertexBundles.size(), 2U);
  // 3 vertices of 12 bytes make 36, and 3 uvs of 8 bytes make 24, so the indices start at 60. Each
  // attribute has a bundle and a stream of its own here.
  EXPECT_EQ(info.meshStruct.vertexBundles[0].view.length, 36U);
  EXPECT_EQ(info.meshStruct.vertexBundles[1].view.offset, 36U);
  EXPECT_EQ(info.meshStruct.vertexBundles[1].view.length, 24U);
  EXPECT_EQ(info.meshStruct.vertexBundles[1].attributes[0].stream, 1U);
  EXPECT_EQ(info.meshStruct.primitives[0].indexView->offset, 60U);
  EXPECT_EQ(info.meshStruct.primitives[0].indexView->stride, 4U);

  // Two sub-meshes with 16-bit indices (both widths given: 16 wins), and a custom attribute's stream.
  g.indices16 = ints<uint16_t>({0});
  // The stream 7 given here is not kept. The attribute gets the next free one after positions (0)
  // and uvs (1), which is 2.
  DynamicCustomAttribute custom{{"a_custom", gfx::Format::R32F, false, 7, false, 0}, floats({1})};
  g.customAttributes = std::vector<DynamicCustomAttribute>{custom};
  info = MeshUtils::createDynamicMeshInfo(g, {2, 3, 1024});
  ASSERT_EQ(info.meshStruct.primitives.size(), 2U);
  const auto& second = info.meshStruct.primitives[1];
  // The first sub-mesh owns bundles 0 to 2, so the second starts at 3. Sub-meshes share no
  // bundles, which is what allows one to be rewritten without touching the other.
  EXPECT_EQ(second.vertexBundelIndices, (std::vector<uint32_t>{3, 4, 5}));
  // 36 + 24 + 12 = 72, then 2048 bytes of indices.
  EXPECT_EQ(info.meshStruct.vertexBundles[3].view.offset, 72U + 2048U);
  EXPECT_EQ(info.meshStruct.vertexBundles[2].attributes[0].stream, 2U);
  EXPECT_EQ(second.indexView->stride, 2U);

  // No sub-meshes: nothing reserved.
  info = MeshUtils::createDynamicMeshInfo(g, {0, 3, 3});
  EXPECT_TRUE(info.meshStruct.vertexBundles.empty());
  EXPECT_TRUE(info.meshStruct.primitives.empty());
  EXPECT_EQ(info.data.byteLength(), 0U);
}

TEST_F(MeshDynamicTest, SubMeshesAreRewrittenOneByOne) {
  IDynamicGeometry g;
  g.positions = floats({0, 0, 0, 1, 0, 0, 0, 1, 0});
  g.normals = floats({0, 0, 1, 0, 0, 1, 0, 0, 1});
  g.indices16 = ints<uint16_t>({0, 1, 2});
  g.minPos = Vec3(0, 0, 0);
  g.maxPos = Vec3(1, 1, 0);
  // Two sub-meshes are reserved with 16 vertices and 12 indices apiece, and only sub-mesh 0 is
  // filled. With positions and normals there are two bundles per sub-mesh, so bundles 2 and 3
  // belong to sub-mesh 1.
  Mesh* mesh = keep(MeshUtils::createDynamicMesh(0, g, nullptr, {2, 16, 12}));
  ASSERT_TRUE(mesh->isInitialized());
  // This reference is used again after the updates below, so the later checks see the sub-meshes
  // as they are then.
  const auto& subMeshes = mesh->getRenderingSubMeshes();
  ASSERT_EQ(subMeshes.size(), 2U);
  // Both streams' attributes; sub-mesh 1 still empty.
  EXPECT_EQ(subMeshes[0]->getAttributes().size(), 2U);
  ASSERT_TRUE(subMeshes[1]->getDrawInfo());
  EXPECT_EQ(subMeshes[1]->getDrawInfo()->vertexCount, 0U);
  EXPECT_EQ(subMeshes[1]->getDrawInfo()->indexCount, 0U);
  ASSERT_TRUE(subMeshes[0]->getDrawInfo());
  EXPECT_EQ(subMeshes[0]->getDrawInfo()->vertexCount, 3U);
  EXPECT_EQ(subMeshes[0]->getDrawInfo()->indexCount, 3U);
  // Three vertices of three floats are 36 bytes in either stream, and three 16-bit indices are 6.
  EXPECT_EQ(head(subMeshes[0]->getVertexBuffers()[0], 36), bytesOf(g.positions));
  EXPECT_EQ(head(subMeshes[0]->getVertexBuffers()[1], 36), bytesOf(*g.normals));
  EXPECT_EQ(head(subMeshes[0]->getIndexBuffer(), 6), bytesOf(*g.indices16));

  // Sub-mesh 1: ten vertices (120 bytes on stride 12), its own bounds widening the mesh's.
  IDynamicGeometry h;
  std::vector<float> ten;
  for (int i = 0; i < 30; ++i) ten.push_back(static_cast<float>(i));
  h.positions = floats(ten);
  h.normals = floats(ten);
  h.indices16 = ints<uint16_t>({9, 8, 7, 6});
  h.minPos = Vec3(-1, 0, 0);
  h.maxPos = Vec3(0, 5, 2);
  ASSERT_TRUE(mesh->updateSubMesh(1, h));
  EXPECT_EQ(subMeshes[1]->getDrawInfo()->vertexCount, 10U);
  EXPECT_EQ(subMeshes[1]->getDrawInfo()->indexCount, 4U);
  // The counts in the mesh struct must follow the draw info, since readAttribute below has to
  // return all ten vertices.
  EXPECT_EQ(mesh->getStruct().vertexBundles[2].view.count, 10U);
  EXPECT_EQ(mesh->getStruct().primitives[1].indexView->count, 4U);
  EXPECT_EQ(head(subMeshes[1]->getVertexBuffers()[0], 120), bytesOf(h.positions));
  const TypedArray back = mesh->readAttribute(1, "a_position");
  ASSERT_TRUE(std::holds_alternative<TypedArrayTemp<float>>(back));
  // Element 29 is z of the tenth vertex, the last value written.
  EXPECT_EQ(std::get<TypedArrayTemp<float>>(back).get(29), 29.F);
  // The mesh bounds are the union over its sub-meshes: min x is min(0, -1), max y is max(1, 5) and
  // max z is max(0, 2).
  EXPECT_EQ(mesh->getMinPosition()->x, -1.F);
  EXPECT_EQ(mesh->getMaxPosition()->y, 5.F);
  EXPECT_EQ(mesh->getMaxPosition()->z, 2.F);
  // The geometric info follows the new data.
  EXPECT_EQ(subMeshes[1]->getGeometricInfo().positions.length(), 30U);

  // Without bounds the mesh bounds stay; empty positions let the normals fill the first bundle.
  IDynamicGeometry normalsOnly;
  // Six floats are 24 bytes, two vertices on the stride of 12. The vertex count therefore falls
  // from 10 to 2: an update replaces the sub-mesh and does not add to it.
  normalsOnly.normals = floats({0, 1, 0, 0, 1, 0});
  normalsOnly.indices16 = ints<uint16_t>({0, 1});
  ASSERT_TRUE(mesh->updateSubMesh(1, normalsOnly));
  EXPECT_EQ(mesh->getStruct().vertexBundles[2].view.count, 2U);
  EXPECT_EQ(head(subMeshes[1]->getVertexBuffers()[0], 24), bytesOf(*normalsOnly.normals));
  EXPECT_EQ(mesh->getMinPosition()->x, -1.F);
}

// An update has to be checked completely before anything is written, so a refusal leaves the bytes
// and the draw info as they were.
TEST_F(MeshDynamicTest, UpdatesThatDoNotFitAreRefused) {
  IDynamicGeometry g;
  g.positions = floats({0, 0, 0, 1, 0, 0, 0, 1, 0});
  g.indices16 = ints<uint16_t>({0, 1, 2});
  // Room for one sub-mesh with 4 vertices and 3 indices, and one bundle, as only positions are
  // given.
  Mesh* mesh = keep(MeshUtils::createDynamicMesh(0, g, nullptr, {1, 4, 3}));
  // A copy of the whole data, so a write anywhere in the mesh is noticed.
  const std::vector<uint8_t> before(mesh->bytes(), mesh->bytes() + mesh->byteLength());

  // 15 floats are five vertices, 60 bytes where 48 are reserved.
  std::vector<float> fiveVertices(15, 7.F);
  IDynamicGeometry tooMany;
  tooMany.positions = floats(fiveVertices);
  IDynamicGeometry tooManyIndices;
  // The single vertex fits and differs from the stored one. If positions were written before the
  // index count was checked, the byte comparison would fail.
  tooManyIndices.positions = floats({1, 1, 1});
  tooManyIndices.indices16 = ints<uint16_t>({0, 0, 0, 0});
  IDynamicGeometry tooManySources;
  tooManySources.positions = floats({1, 1, 1});
  // The mesh has a single bundle, which the positions take, so the normals have nowhere to go.
  tooManySources.normals = floats({1, 1, 1});
  struct Case {
    const char* what;
    uint32_t index;
    const IDynamicGeometry* geometry;
  };
  const Case cases[] = {
      {"more vertices than reserved", 0, &tooMany},
      {"more indices than reserved", 0, &tooManyIndices},
      {"more sources than bundles", 0, &tooManySources},
      {"sub-mesh out of range", 1, &g},
  };
  // The last case passes a geometry that does fit, so only the sub-mesh index can cause the
  // refusal.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(mesh->updateSubMesh(c.index, *c.geometry));
    EXPECT_EQ(std::vector<uint8_t>(mesh->bytes(), mesh->bytes() + mesh->byteLength()), before);
    EXPECT_EQ(mesh->getRenderingSubMeshes()[0]->getDrawInfo()->vertexCount, 3U);
  }

  // A static mesh is not rewritten.
  IGeometry plain;
  plain.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  Mesh* still = keep(MeshUtils::createMesh(plain));
  still->initialize();
  EXPECT_FALSE(still->updateSubMesh(0, g));
}

TEST(TypedArrayHelpersTest, CountsSizesAndConversions) {
  // An engine that already exists is reused, and one is created only when there is none.
  se::ScriptEngine* engine = se::ScriptEngine::getInstance() ? se::ScriptEngine::getInstance() : new se::ScriptEngine();
  engine->start();
  {
    // The arrays are script objects and need an open handle scope. The block ends before the
    // engine is cleaned up, so the scope and the arrays are gone by then.
    se::HandleScopeGuard scope;
    TypedArray bytes = makeTypedArray<uint8_t>(10);
    TypedArrayTemp<float> f = makeTypedArray<float>(3);
    EXPECT_EQ(getTypedArrayElementCount(bytes), 10U);
    EXPECT_EQ(getTypedArrayBytesPerElement(bytes), 1U);
    EXPECT_EQ(getTypedArrayElementCount(TypedArray(f)), 3U);
    EXPECT_EQ(getTypedArrayBytesPerElement(TypedArray(f)), 4U);
    EXPECT_EQ(getTypedArrayElementCount(TypedArray()), 0U);
    EXPECT_EQ(getTypedArrayBytesPerElement(TypedArray(makeTypedArray<double>(1))), 8U);

    struct Case {
      const char* what;
      TypedArray target;
      TypedArrayElement value;
      double expected;
    };
    // Floats are cut toward zero and the whole number then wraps to the target's width: 300
    // becomes 300 - 256 = 44, and -1.5 becomes -1 and then 255. NaN gives 0.
    Case cases[] = {
        {"2.7 into int16", makeTypedArray<int16_t>(1), TypedArrayElement(2.7F), 2},
        {"-2.7 into int16", makeTypedArray<int16_t>(1), TypedArrayElement(-2.7F), -2},
        {"300 into uint8", makeTypedArray<uint8_t>(1), TypedArrayElement(int32_t{300}), 44},
        {"-1 into uint16", makeTypedArray<uint16_t>(1), TypedArrayElement(int8_t{-1}), 65535},
        {"-1.5 into uint8", makeTypedArray<uint8_t>(1), TypedArrayElement(-1.5), 255},
        {"7 into float", makeTypedArray<float>(1), TypedArrayElement(uint32_t{7}), 7},
        {"0.25 into double", makeTypedArray<double>(1), TypedArrayElement(0.25F), 0.25},
        // Out of every integer range: no undefined conversion (the sanitizer build would stop on one).
        {"NaN into int32", makeTypedArray<int32_t>(1), TypedArrayElement(std::nanf("")), 0},
        {"1e30 into uint8", makeTypedArray<uint8_t>(1), TypedArrayElement(1e30F), 255},
    };
    for (Case& c : cases) {
      SCOPED_TRACE(c.what);
      setTypedArrayElement(c.target, 0, c.value);
      const TypedArrayElement back = getTypedArrayElement(c.target, 0);
      // Double holds the results of these element types exactly. An empty element becomes -12345,
      // which no case expects, so a read that returns nothing fails.
      EXPECT_EQ(std::visit([](auto v) -> double {
                  if constexpr (std::is_same_v<decltype(v), std::monostate>) {
                    return -12345;
                  } else {
                    return static_cast<double>(v);
                  }
                }, back),
                c.expected);
    }
    // Empty array or empty value: nothing changes; an index past the end writes nothing.
    TypedArray empty;
    setTypedArrayElement(empty, 0, TypedArrayElement(1.F));
    TypedArray one = makeTypedArray<int32_t>(1);
    setTypedArrayElement(one, 0, TypedArrayElement());
    setTypedArrayElement(one, 1, TypedArrayElement(int32_t{9}));
    // Neither the empty value nor the write to index 1 may disturb element 0.
    EXPECT_EQ(elementToInt(getTypedArrayElement(one, 0)), 0);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(getTypedArrayElement(one, 1)));
  }
  engine->cleanup();
}

TEST_F(MeshDynamicTest, ElementAccessorsPerFormat) {
  std::vector<uint8_t> zeros(16, 0);
  IntrusivePtr<ArrayBuffer> buffer(new ArrayBuffer(zeros.data(), 16));
  // Starting the view at byte 4 makes a mix-up of view offsets and buffer offsets visible.
  DataView view(buffer.get(), 4);
  struct Case {
    gfx::Format format;
    TypedArrayElement value;
    bool accessors;
  };
  // Several values exceed the signed range of their width, such as 200, 60000 and 4000000000, so
  // an accessor with the wrong sign would not return them. They go in and come out raw, without
  // normalisation.
  const Case cases[] = {
      {gfx::Format::RGBA8, TypedArrayElement(uint8_t{200}), true},
      {gfx::Format::RGBA8SN, TypedArrayElement(int8_t{-100}), true},
      {gfx::Format::RG16UI, TypedArrayElement(uint16_t{60000}), true},
      {gfx::Format::RG16I, TypedArrayElement(int16_t{-30000}), true},
      {gfx::Format::R32UI, TypedArrayElement(uint32_t{4000000000U}), true},
      {gfx::Format::R32I, TypedArrayElement(int32_t{-2000000000}), true},
      {gfx::Format::RGB32F, TypedArrayElement(1.5F), true},
      {gfx::Format::RG16F, TypedArrayElement(uint16_t{0x3C00}), true},  // raw half bits
      {gfx::Format::R11G11B10F, TypedArrayElement(), false},
      {gfx::Format::UNKNOWN, TypedArrayElement(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(gfx::getFormatInfo(c.format).name);
    ElementReader read = getReader(view, c.format);
    ElementWriter write = getWriter(view, c.format);
    EXPECT_EQ(hasElementAccessors(c.format), c.accessors);
    EXPECT_EQ(static_cast<bool>(read), c.accessors);
    EXPECT_EQ(static_cast<bool>(write), c.accessors);
    // The reader and the writer are empty functions for these formats, so calling them is not
    // allowed.
    if (!c.accessors) continue;
    write(2, c.value);
    EXPECT_EQ(read(2), c.value);
    // A value of another type is not written.
    write(2, TypedArrayElement(3.0));
    EXPECT_EQ(read(2), c.value);
    // The view starts at byte 4 of the buffer: bytes before 6 stay zero, the value lies from byte 6.
    const uint8_t* raw = buffer->getData();
    EXPECT_EQ(raw[4] | raw[5], 0);
    // Four bytes cover the widest element tested. For a one-byte format only byte 6 is set, so the
    // bytes are joined with "or".
    EXPECT_NE(raw[6] | raw[7] | raw[8] | raw[9], 0);
    // Without this reset, the value left by one case could satisfy the non-zero check of the next.
    std::memset(buffer->getData(), 0, 16);
  }
}

}  // namespace
}  // namespace qn
