// Rendering sub-meshes over small meshes of our own: geometric info per position format, flat buffers,
// joint remapping, the vertex-id channel and destroy, and data the mesh describes past its bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "3d/assets/Mesh.h"
#include "AssetRig.h"
#include "core/assets/RenderingSubMesh.h"
#include "math/MathUtil.h"
#include "renderer/gfx-base/GFXDevice.h"

namespace qn {
namespace {

// Tests build a mesh from raw bytes with makeMesh, then read it back through a sub-mesh made by
// subMesh. The meshes list holds a reference to the tests' meshes until releaseAll drops them,
// because a sub-mesh is handed only a raw Mesh pointer.
class SubMeshTest : public test::AssetTest {
 protected:
  // A mesh of one bundle (the given attributes and raw vertex bytes) and one primitive, with optional
  // 16-bit indices after the vertices.
  IntrusivePtr<Mesh> makeMesh(const gfx::AttributeList& attrs, const std::vector<uint8_t>& vertices, uint32_t stride,
                              const std::vector<uint16_t>& indices = {}) {
    // Indices go straight after the vertex bytes, low byte first, so index 0x0102 is stored as 02
    // 01. That is the order a little-endian host expects when the bytes are read back as uint16_t.
    std::vector<uint8_t> all = vertices;
    const auto vtxLen = static_cast<uint32_t>(vertices.size());
    for (uint16_t i : indices) {
      all.push_back(static_cast<uint8_t>(i));
      all.push_back(static_cast<uint8_t>(i >> 8));
    }
    auto data = makeTypedArray<uint8_t>(static_cast<uint32_t>(all.size()));
    // The guard matters for the mesh with no vertices: memcpy must not be given a null pointer
    // even for zero bytes, and an empty vector may return one.
    if (!all.empty()) std::memcpy(data.data(), all.data(), all.size());
    Mesh::IStruct s;
    Mesh::IVertexBundle bundle;
    // The vertex count is derived from the byte length, so 24 bytes at stride 12 give 2 vertices.
    // A stride of 0 gives a count of 0 instead of a division by zero.
    bundle.view = {0, vtxLen, stride ? vtxLen / stride : 0, stride};
    bundle.attributes = attrs;
    s.vertexBundles.push_back(bundle);
    Mesh::ISubMesh prim;
    prim.vertexBundelIndices = {0};
    // The view starts at vtxLen, where the index bytes were appended, and takes two bytes per
    // index: six indices after 48 vertex bytes give offset 48 and length 12. With no indices the
    // optional stays unset, which is how tests ask for a non-indexed primitive.
    if (!indices.empty()) prim.indexView = IMeshBufferView{vtxLen, static_cast<uint32_t>(indices.size() * 2),
                                                           static_cast<uint32_t>(indices.size()), 2};
    s.primitives.push_back(prim);
    IntrusivePtr<Mesh> mesh(new Mesh());
    mesh->setStruct(s);
    mesh->setData(data);
    return mesh;
  }
  // The size is in bytes and nothing is uploaded here. The stride has to be right for tests that
  // derive a vertex count from the buffer.
  IntrusivePtr<gfx::Buffer> vertexBuffer(uint32_t size, uint32_t stride) {
    gfx::BufferInfo info;
    info.usage = gfx::BufferUsageBit::VERTEX;
    info.memUsage = gfx::MemoryUsageBit::DEVICE;
    info.size = size;
    info.stride = stride;
    return IntrusivePtr<gfx::Buffer>(device->createBuffer(info));
  }
  // Buffers may be left out, since geometric info and flat buffers are checked against the mesh's
  // own bytes. The mesh may be null, which gives a sub-mesh with nothing to read from. Index 0
  // selects the single primitive that makeMesh adds.
  IntrusivePtr<RenderingSubMesh> subMesh(Mesh* mesh, const gfx::AttributeList& attrs,
                                         std::vector<IntrusivePtr<gfx::Buffer>> buffers = {}) {
    IntrusivePtr<RenderingSubMesh> sm(new RenderingSubMesh(buffers, attrs, gfx::PrimitiveMode::TRIANGLE_LIST));
    sm->setMesh(mesh);
    sm->setSubMeshIdx(0);
    return sm;
  }
  void releaseAll() override { meshes.clear(); }
  std::vector<IntrusivePtr<Mesh>> meshes;
};

// Copies the values' memory as it stands, in host byte order, so T has to be trivially copyable.
template <typename T>
std::vector<uint8_t> raw(const std::vector<T>& values) {
  std::vector<uint8_t> out(values.size() * sizeof(T));
  std::memcpy(out.data(), values.data(), out.size());
  return out;
}

// One attribute on stream 0, neither normalized nor instanced, so the position starts at byte 0 of
// each vertex.
gfx::AttributeList positions(gfx::Format f) { return {gfx::Attribute{"a_position", f, false, 0, false, 0}}; }

TEST_F(SubMeshTest, GeometricInfoPerPositionFormat) {
  struct Case {
    gfx::Format format;
    std::vector<uint8_t> bytes;
    uint32_t stride;
    Vec3 min, max;
    // Floats expected in the extracted positions: three per vertex, or two for RG32F. A fourth
    // component is dropped, so three RGBA32F vertices give 9 floats, not 12.
    uint32_t floats;
  };
  auto h = [](float v) { return mathutils::floatToHalf(v); };
  // The 9s in the RGBA32F row are larger than any real coordinate there, so a fourth component
  // mistaken for x, y or z would show in the box. RG32F has no z, and its box is flat at 0 on that
  // axis. The half-float rows must decode to the same box as the RGB32F row.
  const std::vector<Case> cases = {
      {gfx::Format::RGB32F, raw<float>({1, 2, 3, -1, 5, 0}), 12, {-1, 2, 0}, {1, 5, 3}, 6},
      {gfx::Format::RGBA32F, raw<float>({1, 2, 3, 9, -1, 5, 0, 9, 0, -7, 1, 9}), 16, {-1, -7, 0}, {1, 5, 3}, 9},
      {gfx::Format::RG32F, raw<float>({1, 2, -3, 4}), 8, {-3, 2, 0}, {1, 4, 0}, 4},
      {gfx::Format::RGB16F, raw<uint16_t>({h(1), h(2), h(3), h(-1), h(5), h(0)}), 6, {-1, 2, 0}, {1, 5, 3}, 6},
      {gfx::Format::RGBA16F, raw<uint16_t>({h(1), h(2), h(3), h(0), h(-1), h(5), h(0), h(0)}), 8, {-1, 2, 0}, {1, 5, 3}, 6},
  };
  for (const auto& c : cases) {
    auto mesh = makeMesh(positions(c.format), c.bytes, c.stride);
    meshes.push_back(mesh);
    auto sm = subMesh(mesh.get(), positions(c.format));
    const IGeometricInfo& info = sm->getGeometricInfo();
    EXPECT_EQ(info.positions.length(), c.floats) << gfx::getFormatInfo(c.format).name;
    EXPECT_FLOAT_EQ(info.boundingBox.min.x, c.min.x);
    EXPECT_FLOAT_EQ(info.boundingBox.min.y, c.min.y);
    EXPECT_FLOAT_EQ(info.boundingBox.min.z, c.min.z);
    EXPECT_FLOAT_EQ(info.boundingBox.max.x, c.max.x);
    EXPECT_FLOAT_EQ(info.boundingBox.max.y, c.max.y);
    EXPECT_FLOAT_EQ(info.boundingBox.max.z, c.max.z);
    // Comparing addresses rather than values shows that the second call returns the stored object.
    EXPECT_EQ(&sm->getGeometricInfo(), &info);  // cached
  }
  // Unsupported format, no position, no vertex: the shared empty info, not cached.
  auto r8 = makeMesh(positions(gfx::Format::R8), {1, 2, 3}, 1);
  meshes.push_back(r8);
  auto sm = subMesh(r8.get(), positions(gfx::Format::R8));
  const IGeometricInfo& empty = sm->getGeometricInfo();
  EXPECT_EQ(empty.positions.length(), 0U);
  // Zero bytes at stride 12 make a bundle with a count of 0, though its position format is a
  // supported one.
  auto none = makeMesh(positions(gfx::Format::RGB32F), {}, 12);
  meshes.push_back(none);
  auto sm2 = subMesh(none.get(), positions(gfx::Format::RGB32F));
  // The address must match the one a different sub-mesh returned, so the empty info is one shared
  // object and not a fresh one per sub-mesh.
  EXPECT_EQ(&sm2->getGeometricInfo(), &empty);
  auto unlinked = subMesh(nullptr, positions(gfx::Format::RGB32F));
  EXPECT_EQ(&unlinked->getGeometricInfo(), &empty);

  // Invalidation recomputes.
  auto mesh = makeMesh(positions(gfx::Format::RGB32F), raw<float>({1, 1, 1}), 12, {0, 0, 0});
  meshes.push_back(mesh);
  auto sm3 = subMesh(mesh.get(), positions(gfx::Format::RGB32F));
  EXPECT_FLOAT_EQ(sm3->getGeometricInfo().boundingBox.max.x, 1.F);
  ASSERT_TRUE(sm3->getGeometricInfo().indices.has_value());
  // The variant must hold the 16-bit alternative, because makeMesh writes its index view with a
  // stride of 2.
  EXPECT_TRUE(std::holds_alternative<TypedArrayTemp<uint16_t>>(*sm3->getGeometricInfo().indices));
  // 1.0F is 0x3F800000, stored as 00 00 80 3F. Changing byte 3 to 0x40 gives 0x40800000, which is
  // 4.0F. The bytes are edited in place, so the sub-mesh gets no notice and keeps its cached box
  // until invalidateGeometricInfo is called.
  mesh->getData().data()[3] = 0x40;  // x becomes 4.0
  EXPECT_FLOAT_EQ(sm3->getGeometricInfo().boundingBox.max.x, 1.F);
  sm3->invalidateGeometricInfo();
  EXPECT_FLOAT_EQ(sm3->getGeometricInfo().boundingBox.max.x, 4.F);
}

TEST_F(SubMeshTest, FlatBuffersExpandPerIndexAndSkipIndicesPastTheData) {
  std::vector<float> v;
  // Vertex i is (i, 10 + i, 20 + i), so the x of a corner tells which vertex it was copied from.
  for (int i = 0; i < 4; ++i) v.insert(v.end(), {static_cast<float>(i), 10.F + i, 20.F + i});
  const std::vector<uint16_t> idx = {0, 1, 2, 2, 3, 0};
  auto mesh = makeMesh(positions(gfx::Format::RGB32F), raw(v), 12, idx);
  meshes.push_back(mesh);
  auto sm = subMesh(mesh.get(), positions(gfx::Format::RGB32F));
  sm->genFlatBuffers();
  ASSERT_EQ(sm->getFlatBuffers().size(), 1U);
  const IFlatBuffer& flat = sm->getFlatBuffers()[0];
  EXPECT_EQ(flat.stride, 12U);
  EXPECT_EQ(flat.count, 6U);
  // Six indices at 12 bytes each make 72 bytes, although the mesh has only four vertices: vertices
  // 0 and 2 are written twice.
  ASSERT_EQ(flat.buffer.length(), 72U);
  for (size_t n = 0; n < idx.size(); ++n) {
    float x = 0;
    std::memcpy(&x, flat.buffer.data() + n * 12, 4);
    EXPECT_EQ(x, static_cast<float>(idx[n])) << n;
  }
  sm->genFlatBuffers();  // built once
  EXPECT_EQ(sm->getFlatBuffers().size(), 1U);

  test::LogCapture log;
  // The level must let warnings through, because the test counts the single line logged for the
  // bad index.
  logLevel = LogLevel::WARN;
  auto bad = makeMesh(positions(gfx::Format::RGB32F), raw(v), 12, {0, 9, 3});
  meshes.push_back(bad);
  auto sm2 = subMesh(bad.get(), positions(gfx::Format::RGB32F));
  sm2->genFlatBuffers();
  ASSERT_EQ(sm2->getFlatBuffers().size(), 1U);
  // Starting from -1 makes sure that the 0 checked below was really read from the buffer. Corner 1
  // begins at byte 12 and corner 2 at byte 24, so the bad index leaves a gap and does not shift
  // the corners after it.
  float x = -1;
  std::memcpy(&x, sm2->getFlatBuffers()[0].buffer.data() + 12, 4);
  EXPECT_EQ(x, 0.F);  // index 9 left its corner zero
  std::memcpy(&x, sm2->getFlatBuffers()[0].buffer.data() + 24, 4);
  EXPECT_EQ(x, 3.F);
  EXPECT_EQ(log.lines().size(), 1U);

  // A bundle view reaching past the mesh bytes gets no flat buffer; its attribute reads as empty.
  auto past = makeMesh(positions(gfx::Format::RGB32F), raw(v), 12);
  // This is a copy of the struct, so the edit takes effect only through setStruct. Length and
  // count grow together, to 60 bytes and 5 vertices, which keeps the view consistent with its
  // stride while the mesh still holds 48 bytes.
  auto s = past->getStruct();
  s.vertexBundles[0].view.length += 12;
  s.vertexBundles[0].view.count += 1;
  past->setStruct(s);
  meshes.push_back(past);
  auto sm3 = subMesh(past.get(), positions(gfx::Format::RGB32F));
  sm3->genFlatBuffers();
  EXPECT_TRUE(sm3->getFlatBuffers().empty());
  EXPECT_EQ(sm3->getGeometricInfo().positions.length(), 0U);

  // Without an index view the bundle's bytes are copied as they are.
  auto plain = makeMesh(positions(gfx::Format::RGB32F), raw(v), 12);
  meshes.push_back(plain);
  auto sm4 = subMesh(plain.get(), positions(gfx::Format::RGB32F));
  sm4->genFlatBuffers();
  ASSERT_EQ(sm4->getFlatBuffers().size(), 1U);
  EXPECT_EQ(sm4->getFlatBuffers()[0].count, 4U);
  // 48 bytes are the four vertices of three floats, in their original order.
  EXPECT_EQ(std::memcmp(sm4->getFlatBuffers()[0].buffer.data(), v.data(), 48), 0);
}

TEST_F(SubMeshTest, JointsAreRemappedThroughTheJointMap) {
  // Two vertices: position (12 bytes), joints RGBA8UI (4 bytes).
  gfx::AttributeList attrs = {{"a_position", gfx::Format::RGB32F, false, 0, false, 0},
                              {"a_joints", gfx::Format::RGBA8UI, false, 0, false, 1}};
  std::vector<uint8_t> bytes(32, 0);
  const uint8_t joints[2][4] = {{9, 3, 5, 7}, {7, 7, 3, 9}};
  // The stride is 16 and the joints follow the 12 position bytes, so they sit at bytes 12 to 15
  // and 28 to 31.
  for (int i = 0; i < 2; ++i) std::memcpy(bytes.data() + i * 16 + 12, joints[i], 4);
  auto mesh = makeMesh(attrs, bytes, 16);
  auto s = mesh->getStruct();
  // A joint's new number is its place in this list: 7 becomes 0, 3 becomes 1 and 9 becomes 2.
  // Joint 5 is not listed and becomes -1, so {9, 3, 5, 7} turns into {2, 1, -1, 0}.
  s.jointMaps = std::vector<std::vector<uint32_t>>{{7, 3, 9}};
  s.primitives[0].jointMapIndex = 0;
  mesh->setStruct(s);
  meshes.push_back(mesh);
  auto source = vertexBuffer(32, 16);
  auto sm = subMesh(mesh.get(), attrs, {source});
  const auto& mapped = sm->getJointMappedBuffers();
  ASSERT_EQ(mapped.size(), 1U);
  // Remapping must write to a new buffer, as the source belongs to the mesh and keeps its own
  // joint numbers.
  ASSERT_NE(mapped[0].get(), source.get());
  auto* rec = test::asRecording(mapped[0].get());
  ASSERT_NE(rec, nullptr);
  const auto out = rec->bytes();
  ASSERT_EQ(out.size(), 32U);
  const int8_t want[2][4] = {{2, 1, -1, 0}, {0, 0, 1, 2}};
  for (int i = 0; i < 2; ++i) {
    // The attribute is unsigned, so -1 is stored as 0xFF. The cast to int8_t turns it back into -1
    // for the comparison.
    for (int j = 0; j < 4; ++j) EXPECT_EQ(static_cast<int8_t>(out[i * 16 + 12 + j]), want[i][j]) << i << "," << j;
  }
  EXPECT_EQ(&sm->getJointMappedBuffers(), &mapped);
  // The extra reference keeps the buffer object alive after destroy, so its size can still be
  // read. A size of 0 then shows that its storage was released.
  IntrusivePtr<gfx::Buffer> keep = mapped[0];
  EXPECT_TRUE(sm->destroy());
  EXPECT_TRUE(sm->getVertexBuffers().empty());
  EXPECT_EQ(keep->getSize(), 0U);  // the sub-mesh's own buffer was destroyed
  EXPECT_TRUE(sm->getIaInfo().vertexBuffers.empty());
  EXPECT_EQ(source->getSize(), 32U);  // the mesh's buffer was not

  // Without joints: the plain buffers, never destroyed.
  auto noJoints = makeMesh(positions(gfx::Format::RGB32F), std::vector<uint8_t>(24), 12);
  auto s2 = noJoints->getStruct();
  // A joint map is set here, but the attributes have no joints, so there is nothing to remap and
  // the original buffer is handed out.
  s2.jointMaps = std::vector<std::vector<uint32_t>>{{1}};
  s2.primitives[0].jointMapIndex = 0;
  noJoints->setStruct(s2);
  meshes.push_back(noJoints);
  auto plainBuffer = vertexBuffer(24, 12);
  auto sm2 = subMesh(noJoints.get(), positions(gfx::Format::RGB32F), {plainBuffer});
  ASSERT_EQ(sm2->getJointMappedBuffers().size(), 1U);
  EXPECT_EQ(sm2->getJointMappedBuffers()[0].get(), plainBuffer.get());
  // The buffer list outlives destroy in this case, and the shared buffer keeps its 24 bytes.
  sm2->destroy();
  EXPECT_EQ(sm2->getJointMappedBuffers().size(), 1U);
  EXPECT_EQ(plainBuffer->getSize(), 24U);
}

TEST_F(SubMeshTest, VertexIdChannel) {
  // 48 bytes at stride 12 make four vertices, which fixes the number of ids expected below.
  auto a = vertexBuffer(48, 12);
  auto b = vertexBuffer(16, 4);
  gfx::AttributeList attrs = {{"a_position", gfx::Format::RGB32F}, {"a_normal", gfx::Format::RGB32F},
                              {"a_color", gfx::Format::R32F, false, 1}};
  IntrusivePtr<RenderingSubMesh> sm(new RenderingSubMesh({a, b}, attrs, gfx::PrimitiveMode::TRIANGLE_LIST));
  sm->enableVertexIdChannel(device);
  // The second call must add nothing. The counts below, three buffers and four attributes, allow
  // for exactly one added channel.
  sm->enableVertexIdChannel(device);
  ASSERT_TRUE(sm->getVertexIdChannel().has_value());
  // The stream is the new buffer's place after a and b, and the index is the new attribute's place
  // after the three given ones.
  EXPECT_EQ(sm->getVertexIdChannel()->stream, 2U);
  EXPECT_EQ(sm->getVertexIdChannel()->index, 3U);
  ASSERT_EQ(sm->getVertexBuffers().size(), 3U);
  ASSERT_EQ(sm->getAttributes().size(), 4U);
  EXPECT_EQ(sm->getAttributes()[3].name, "a_vertexId");
  EXPECT_EQ(sm->getAttributes()[3].format, gfx::Format::R32F);
  EXPECT_EQ(sm->getIaInfo().vertexBuffers.size(), 3U);
  auto* rec = test::asRecording(sm->getVertexBuffers()[2].get());
  const auto bytes = rec->bytes();
  ASSERT_EQ(bytes.size(), 16U);
  float ids[4];
  std::memcpy(ids, bytes.data(), 16);
  // Each id is the vertex number plus one half, so vertex 0 holds 0.5 and vertex 3 holds 3.5.
  EXPECT_EQ(ids[0], 0.5F);
  EXPECT_EQ(ids[3], 3.5F);
  EXPECT_TRUE(sm->destroy());
  // Destroying again is allowed and still reports success.
  EXPECT_TRUE(sm->destroy());
}

}  // namespace
}  // namespace qn
