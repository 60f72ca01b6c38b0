// Meshes from plain geometry: the interleaved layout, attributes per format read back through the
// element readers, index widths from the values, bounds options, and the mesh initialised on the device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "3d/assets/Mesh.h"
#include "3d/misc/CreateMesh.h"
#include "AssetRig.h"
#include "core/assets/RenderingSubMesh.h"
#include "math/MathUtil.h"

namespace qn {
namespace {

// Builds meshes from plain float and index lists and reads them back through the mesh's own
// readers, so packing and unpacking are checked against each other. Each new mesh goes through
// keep(), which holds a reference until the base fixture's TearDown calls releaseAll(), before the
// device and the script engine go. The tests cover the standard channels, one custom attribute per
// format, vertex counts with bounds and mesh reuse, and the index width.
class CreateMeshTest : public test::AssetTest {
 protected:
  Mesh* keep(Mesh* m) {
    meshes.emplace_back(m);
    return m;
  }
  void releaseAll() override { meshes.clear(); }
  std::vector<IntrusivePtr<Mesh>> meshes;
};

// Widens the elements to double, which holds every value of the types used here exactly. An array
// of another element type gives an empty result instead of throwing, so a wrong type shows up as a
// failed comparison in the caller.
template <typename T>
std::vector<double> valuesOf(const TypedArray& a) {
  std::vector<double> out;
  if (!std::holds_alternative<TypedArrayTemp<T>>(a)) return out;
  const auto& t = std::get<TypedArrayTemp<T>>(a);
  for (uint32_t i = 0; i < t.length(); ++i) out.push_back(static_cast<double>(t.get(i)));
  return out;
}

TEST_F(CreateMeshTest, StandardChannelsInterleaveAndReadBack) {
  IGeometry g;
  g.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  g.normals = std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1};
  g.uvs = std::vector<float>{0, 0, 1, 0, 0, 1};
  // Tangents and colours have four components, so 12 floats cover the three vertices.
  g.tangents = std::vector<float>(12, 0.5f);
  g.colors = std::vector<float>(12, 0.25f);
  g.indices = std::vector<uint32_t>{0, 1, 2};
  Mesh* m = keep(MeshUtils::createMesh(g));
  const auto& s = m->getStruct();
  ASSERT_EQ(s.vertexBundles.size(), 1U);
  // Position 12, normal 12, uv 8, tangent 16 and colour 16 bytes add up to 64.
  EXPECT_EQ(s.vertexBundles[0].view.stride, 64U);
  EXPECT_EQ(s.vertexBundles[0].view.count, 3U);
  ASSERT_EQ(s.vertexBundles[0].attributes.size(), 5U);
  EXPECT_EQ(s.vertexBundles[0].attributes[3].name, "a_tangent");
  EXPECT_EQ(s.primitives[0].primitiveMode, gfx::PrimitiveMode::TRIANGLE_LIST);
  EXPECT_FALSE(s.minPosition.has_value());  // no options: no bounds
  EXPECT_EQ(valuesOf<float>(m->readAttribute(0, "a_position")), (std::vector<double>{0, 0, 0, 1, 0, 0, 0, 1, 0}));
  EXPECT_EQ(valuesOf<float>(m->readAttribute(0, "a_texCoord")), (std::vector<double>{0, 0, 1, 0, 0, 1}));
  EXPECT_EQ(valuesOf<float>(m->readAttribute(0, "a_color")), std::vector<double>(12, 0.25));
  const IndexArray idx = m->readIndices(0);
  // The largest index is 2, so 16 bits are enough although the input list is 32 bits wide.
  ASSERT_TRUE(std::holds_alternative<TypedArrayTemp<uint16_t>>(idx));
  EXPECT_EQ(std::get<TypedArrayTemp<uint16_t>>(idx).get(2), 2);
  // The indices follow the vertex data directly: 3 vertices * 64 bytes = 192.
  EXPECT_EQ(s.primitives[0].indexView->offset, 192U);
  m->initialize();
  EXPECT_EQ(m->getSubMeshCount(), 1U);
}

// Every component type and width the writers know, as a custom attribute: values read back as written
// (integers truncated towards zero keeping their low bits, halves as halves), and nothing spills into the
// next attribute.
TEST_F(CreateMeshTest, CustomAttributesPerFormat) {
  struct Case {
    gfx::Format format;
    std::vector<float> values;
    std::vector<double> expected;
    int reader;  // 0 float, 1 int8, 2 uint8, 3 int16, 4 uint16, 5 int32, 6 uint32, 7 half as uint16 bits
  };
  // Each row holds values for two vertices, so its length is twice the component count of the
  // format. Numbers are stored raw even for normalised formats: 100 in RG8SN reads back as 100.
  // Out of range integers wrap: 256 becomes 0 in 8 bits, and 70000 becomes 4464 in 16. 65504 is
  // the largest finite half.
  const std::vector<Case> cases = {
      {gfx::Format::R32F, {1.5f, -2.25f}, {1.5, -2.25}, 0},
      {gfx::Format::RG8SN, {-3.7f, 100, 5.9f, -128}, {-3, 100, 5, -128}, 1},
      {gfx::Format::RGBA8, {255, 256, 1.9f, 7, 0, 1, 2, 3}, {255, 0, 1, 7, 0, 1, 2, 3}, 2},
      {gfx::Format::R16I, {-300.5f, 70000}, {-300, 70000 - 65536}, 3},
      {gfx::Format::RG16UI, {65535, 65536, 2, 3}, {65535, 0, 2, 3}, 4},
      {gfx::Format::R32I, {-123456, 7}, {-123456, 7}, 5},
      {gfx::Format::R32UI, {4000000000.f, 1}, {4000000000.0, 1}, 6},
      {gfx::Format::RG16F, {1.0f, -0.5f, 65504.f, 0.333f}, {1.0, -0.5, 65504.0, 0.333}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(gfx::getFormatInfo(c.format).name);
    IGeometry g;
    g.positions = std::vector<float>(6, 9.0f);  // two vertices
    g.customAttributes = std::vector<CustomAttribute>{{{"a_custom", c.format, false, 0, false, 0}, c.values}};
    g.colors = std::vector<float>(8, 0.75f);  // a standard channel: placed before the custom one
    Mesh* m = keep(MeshUtils::createMesh(g));
    const TypedArray read = m->readAttribute(0, "a_custom");
    std::vector<double> got;
    switch (c.reader) {
      case 0: got = valuesOf<float>(read); break;
      case 1: got = valuesOf<int8_t>(read); break;
      case 2: got = valuesOf<uint8_t>(read); break;
      case 3: got = valuesOf<int16_t>(read); break;
      case 4: got = valuesOf<uint16_t>(read); break;
      case 5: got = valuesOf<int32_t>(read); break;
      case 6: got = valuesOf<uint32_t>(read); break;
      // Halves come back as their raw 16 bit patterns and have to be decoded before they can be
      // compared.
      default:
        for (double bits : valuesOf<uint16_t>(read)) got.push_back(mathutils::halfToFloat(static_cast<uint16_t>(bits)));
    }
    ASSERT_EQ(got.size(), c.expected.size());
    // The tolerance is there for halves, which cannot hold 0.333 exactly; integers differ by at
    // least 1, so they still have to match.
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-3) << i;
    // The vertices are interleaved, so a write that runs past the custom attribute could damage
    // the position of the next vertex. Reading both neighbours back would show it.
    EXPECT_EQ(valuesOf<float>(m->readAttribute(0, "a_position")), std::vector<double>(6, 9.0));
    EXPECT_EQ(valuesOf<float>(m->readAttribute(0, "a_color")), std::vector<double>(8, 0.75));
  }
}

TEST_F(CreateMeshTest, VertexCountsAndReplacedAttributes) {
  // Without positions the count comes from the normals, 12 / 3 = 4, and no position attribute is
  // added to the layout.
  IGeometry normalsOnly;
  normalsOnly.normals = std::vector<float>(12, 1.0f);
  Mesh* a = keep(MeshUtils::createMesh(normalsOnly));
  ASSERT_EQ(a->getStruct().vertexBundles[0].attributes.size(), 1U);
  EXPECT_EQ(a->getStruct().vertexBundles[0].attributes[0].name, "a_normal");
  EXPECT_EQ(a->getStruct().vertexBundles[0].view.count, 4U);
  EXPECT_EQ(a->getStruct().vertexBundles[0].view.stride, 12U);

  IGeometry more;  // 3 positions, 5 uvs (and a trailing partial uv)
  more.positions = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  more.uvs = std::vector<float>(11, 0.5f);
  // Replaces the default uv format, so a uv takes 4 bytes instead of 8 and the stride is 12 + 4 =
  // 16.
  more.attributes = gfx::AttributeList{{"a_texCoord", gfx::Format::RG16F, false, 0, false, 0}};
  Mesh* b = keep(MeshUtils::createMesh(more, nullptr, ICreateMeshOptions{true}));
  const auto& v = b->getStruct().vertexBundles[0].view;
  // The longest channel decides: 9 / 3 = 3 positions against 11 / 2 = 5 whole uvs, with the odd
  // float dropped. The two vertices that have no position read back as zeros.
  EXPECT_EQ(v.count, 5U);
  EXPECT_EQ(v.stride, 16U);  // RGB32F positions (none given) and RG16F uvs
  EXPECT_EQ(valuesOf<float>(b->readAttribute(0, "a_position")),
            (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0}));
  ASSERT_NE(b->getMinPosition(), nullptr);
  // Counting the zero-filled vertices would pull the minimum down to (0, 0, 0).
  EXPECT_EQ(*b->getMinPosition(), Vec3(1, 2, 3));  // from the three given positions only
  EXPECT_EQ(*b->getMaxPosition(), Vec3(7, 8, 9));

  // Only the minimum is given, so it must be taken as it is, while the maximum is still computed
  // from the positions.
  IGeometry given = more;
  given.minPos = Vec3(-1, -1, -1);
  // Passing b asks for it to be refilled. The fixture already holds it, so the result does not go
  // through keep(). The reference v points into the struct of b and should not be read after this
  // call.
  Mesh* c = MeshUtils::createMesh(given, b, ICreateMeshOptions{true});
  EXPECT_EQ(c, b);  // the same mesh, reset
  EXPECT_EQ(*c->getMinPosition(), Vec3(-1, -1, -1));
  EXPECT_EQ(*c->getMaxPosition(), Vec3(7, 8, 9));
}

TEST_F(CreateMeshTest, IndexWidthFollowsTheValues) {
  IGeometry g;
  // 70001 vertices make 70000 the last valid index; it is above 65535, so the indices need 32
  // bits.
  g.positions = std::vector<float>(3 * 70001, 0.0f);
  g.indices = std::vector<uint32_t>{0, 1, 70000};
  Mesh* m = keep(MeshUtils::createMesh(g));
  const auto& iv = *m->getStruct().primitives[0].indexView;
  EXPECT_EQ(iv.stride, 4U);
  // A 32 bit typed array can only start at a byte offset that is a multiple of 4.
  EXPECT_EQ(iv.offset % 4, 0U);
  const IndexArray idx = m->readIndices(0);
  ASSERT_TRUE(std::holds_alternative<TypedArrayTemp<uint32_t>>(idx));
  EXPECT_EQ(std::get<TypedArrayTemp<uint32_t>>(idx).get(2), 70000U);

  // An index list that is present but empty still gives an index view, with count 0 and the 16 bit
  // width, since no value asks for more.
  IGeometry empty;
  empty.positions = {0, 0, 0};
  empty.indices = std::vector<uint32_t>{};
  Mesh* e = keep(MeshUtils::createMesh(empty));
  ASSERT_TRUE(e->getStruct().primitives[0].indexView.has_value());
  EXPECT_EQ(e->getStruct().primitives[0].indexView->count, 0U);
  EXPECT_EQ(e->getStruct().primitives[0].indexView->stride, 2U);
}

}  // namespace
}  // namespace qn
