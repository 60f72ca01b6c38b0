// Procedural shapes: counts, bounds and radii per kind, every triangle counter-clockwise seen from its normals'
// side, unit normals, uvs in range, tangents at right angles to the normals; the builders' documented vertices
// and indices; the dispatcher's defaults and refusals; degenerate and oversized counts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "3d/primitive/Primitive.h"

namespace qn {
namespace {

// Reads the i-th x, y, z triple of a flat array with no bounds check, so i must already be known
// to lie below v.size() / 3.
Vec3 at(const std::vector<float>& v, uint32_t i) { return Vec3(v[3 * i], v[3 * i + 1], v[3 * i + 2]); }

// The default tolerance suits expected values written by hand to four or five decimals, such as
// 0.0866 for 0.1 x sin 120 degrees = 0.0866025.
void expectVec(const Vec3& a, const Vec3& b, float eps = 1e-4F) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

// Checks that hold for every shape, computed here from the geometry alone.
void checkSurface(const IGeometry& g) {
  const uint32_t n = static_cast<uint32_t>(g.positions.size() / 3);
  // The order matters: array sizes and the index range are asserted before at() reads through
  // them. A failed ASSERT leaves only this helper, so the calling test carries on with its next
  // case.
  ASSERT_TRUE(g.indices);
  ASSERT_EQ(g.indices->size() % 3, 0U);
  for (float f : g.positions) ASSERT_TRUE(std::isfinite(f));
  for (uint32_t i : *g.indices) ASSERT_LT(i, n);
  if (g.normals) {
    ASSERT_EQ(g.normals->size(), g.positions.size());
    for (uint32_t v = 0; v < n; ++v) EXPECT_NEAR(at(*g.normals, v).length(), 1.F, 1e-4F) << "vertex " << v;
    uint32_t checked = 0;
    for (size_t t = 0; t < g.indices->size(); t += 3) {
      const uint32_t a = (*g.indices)[t], b = (*g.indices)[t + 1], c = (*g.indices)[t + 2];
      Vec3 face;
      // The cross product of the edges a-b and a-c points towards the viewer who sees a, b, c
      // counter-clockwise. Its length is twice the triangle's area, which is why a near-zero
      // length marks a collapsed triangle.
      Vec3::cross(at(g.positions, b) - at(g.positions, a), at(g.positions, c) - at(g.positions, a), &face);
      if (face.length() < 1e-7F) continue;  // pole and apex triangles have two corners in one place
      // The sum of the corner normals is left unnormalised because only the sign of the dot
      // product counts. Summing also gives one outward direction on curved surfaces, where the
      // three normals differ.
      const Vec3 normal = at(*g.normals, a) + at(*g.normals, b) + at(*g.normals, c);
      EXPECT_GT(face.dot(normal), 0.F) << "triangle " << t / 3 << " winds clockwise";
      ++checked;
    }
    // Without this, a shape whose triangles were all skipped as collapsed would pass the winding
    // check with nothing tested.
    EXPECT_GT(checked, 0U);
  }
  // The range check allows for rounding just past 0 and 1, but the number of uv pairs must equal
  // the number of vertices exactly.
  if (g.uvs) {
    ASSERT_EQ(g.uvs->size() / 2, n);
    for (float f : *g.uvs) {
      EXPECT_GE(f, -1e-6F);
      EXPECT_LE(f, 1.F + 1e-6F);
    }
  }
  if (g.tangents) {
    ASSERT_TRUE(g.normals);
    ASSERT_EQ(g.tangents->size() / 4, n);
    for (uint32_t v = 0; v < n; ++v) {
      const Vec3 t((*g.tangents)[4 * v], (*g.tangents)[4 * v + 1], (*g.tangents)[4 * v + 2]);
      EXPECT_NEAR(t.length(), 1.F, 1e-5F);
      EXPECT_NEAR(t.dot(at(*g.normals, v)), 0.F, 1e-5F);
      // The fourth tangent component is a sign, so it has to be exactly 1 or -1; the first three
      // are a unit vector within tolerance.
      EXPECT_EQ(std::fabs((*g.tangents)[4 * v + 3]), 1.F);
    }
  }
  // Bounds hold every vertex.
  ASSERT_TRUE(g.minPos && g.maxPos && g.boundingRadius);
  // This proves containment, not tightness, because coarse shapes may stay inside their bounds: a
  // torus tube of 3 segments and radius 0.1 reaches only 0.0866 in height while its bounds say
  // 0.1. The table of cases pins the bounds themselves.
  for (uint32_t v = 0; v < n; ++v) {
    const Vec3 p = at(g.positions, v);
    EXPECT_GE(p.x, g.minPos->x - 1e-5F);
    EXPECT_GE(p.y, g.minPos->y - 1e-5F);
    EXPECT_GE(p.z, g.minPos->z - 1e-5F);
    EXPECT_LE(p.x, g.maxPos->x + 1e-5F);
    EXPECT_LE(p.y, g.maxPos->y + 1e-5F);
    EXPECT_LE(p.z, g.maxPos->z + 1e-5F);
  }
}

// A cube of side 2 centred on the origin, so it spans -1 to 1 on each axis and its corners lie
// sqrt(3) = 1.7320508 away.
IBoxShapeOptions skyboxRecord() {
  IBoxShapeOptions o;
  o.width = 2;
  o.height = 2;
  o.length = 2;
  return o;
}

// Runs each kind through the dispatcher with defaults or a small custom record, compares the
// result with hand-worked counts and bounds, then passes it to checkSurface for the properties
// that need no table.
TEST(PrimitiveTest, EveryKindWithDefaultAndCustomOptions) {
  ISphereShapeOptions sphere4;
  sphere4.segmentCount = 4;
  ITorusShapeOptions torus;
  torus.tubeSegmentCount = 3;
  torus.ringSegmentCount = 4;
  ICapsuleShapeOptions capsule;
  capsule.radialSegmentCount = 4;
  capsule.heightSegmentCount = 4;
  ICylinderShapeOptions cylinder;
  cylinder.radialSegmentCount = 4;
  IConeShapeOptions cone;
  cone.radialSegmentCount = 5;
  cone.heightSegmentCount = 3;
  IPlaneShapeOptions plane;
  plane.width = 2;
  plane.length = 4;
  plane.widthSegmentCount = 2;
  plane.lengthSegmentCount = 1;
  struct Case {
    const char* what;
    uint32_t kind;
    // An empty optional asks the dispatcher for the kind's own defaults; otherwise the variant
    // must hold a record that the kind accepts.
    boost::optional<PrimitiveShapeOptions> options;
    size_t vertices, indices;
    Vec3 lo, hi;
    float radius;
    // Whether each optional array is expected to be present, not what it holds.
    bool normals, uvs, tangents;
  };
  // Grids have one more vertex than segments each way, since the seam is doubled, and 6 indices
  // per cell: the default sphere has 33 x 33 = 1089 vertices and 32 x 32 x 6 = 6144 indices. Caps
  // add a centre per segment and a ring: the cylinder of 4 has 2 x 5 + 2 x (4 + 5) = 28 vertices
  // and 24 + 24 = 48 indices. The last row shows that an unknown kind falls back to the default
  // box and ignores its record, even one of another kind.
  const Case cases[] = {
      {"box", 0, boost::none, 24, 36, Vec3(-0.5F, -0.5F, -0.5F), Vec3(0.5F, 0.5F, 0.5F), 0.8660254F, true, true, true},
      {"skybox box", 0, PrimitiveShapeOptions(skyboxRecord()), 24, 36, Vec3(-1, -1, -1), Vec3(1, 1, 1), 1.7320508F, true, true, true},
      {"sphere", 1, boost::none, 1089, 6144, Vec3(-0.5F, -0.5F, -0.5F), Vec3(0.5F, 0.5F, 0.5F), 0.5F, true, true, false},
      {"sphere of 4", 1, PrimitiveShapeOptions(sphere4), 25, 96, Vec3(-0.5F, -0.5F, -0.5F), Vec3(0.5F, 0.5F, 0.5F), 0.5F, true, true, false},
      {"cylinder", 2, boost::none, 196, 384, Vec3(-0.5F, -1, -0.5F), Vec3(0.5F, 1, 0.5F), 1.118034F, true, true, false},
      {"cylinder of 4", 2, PrimitiveShapeOptions(cylinder), 28, 48, Vec3(-0.5F, -1, -0.5F), Vec3(0.5F, 1, 0.5F), 1.118034F, true, true, false},
      {"cone", 3, boost::none, 131, 288, Vec3(-0.5F, -0.5F, -0.5F), Vec3(0.5F, 0.5F, 0.5F), 0.70710677F, true, true, false},
      {"cone of 5 x 3", 3, PrimitiveShapeOptions(cone), 35, 105, Vec3(-0.5F, -0.5F, -0.5F), Vec3(0.5F, 0.5F, 0.5F), 0.70710677F, true, true, false},
      {"capsule", 4, boost::none, 1155, 6144, Vec3(-0.5F, -1, -0.5F), Vec3(0.5F, 1, 0.5F), 1, true, true, false},
      {"capsule of 4 x 4", 4, PrimitiveShapeOptions(capsule), 35, 96, Vec3(-0.5F, -1, -0.5F), Vec3(0.5F, 1, 0.5F), 1, true, true, false},
      {"torus", 5, boost::none, 1089, 6144, Vec3(-0.5F, -0.1F, -0.5F), Vec3(0.5F, 0.1F, 0.5F), 0.5F, true, true, false},
      {"torus of 3 x 4", 5, PrimitiveShapeOptions(torus), 20, 72, Vec3(-0.5F, -0.1F, -0.5F), Vec3(0.5F, 0.1F, 0.5F), 0.5F, true, true, false},
      {"plane", 6, boost::none, 121, 600, Vec3(-5, 0, -5), Vec3(5, 0, 5), 14.142136F, true, true, false},
      {"plane 2 x 4", 6, PrimitiveShapeOptions(plane), 6, 12, Vec3(-1, 0, -2), Vec3(1, 0, 2), 4.472136F, true, true, false},
      {"quad", 7, boost::none, 4, 6, Vec3(-0.5F, -0.5F, 0), Vec3(0.5F, 0.5F, 0), 0.70710677F, true, true, false},
      {"quad without uvs", 7, PrimitiveShapeOptions(IGeometryOptions{true, false}), 4, 6, Vec3(-0.5F, -0.5F, 0),
       Vec3(0.5F, 0.5F, 0), 0.70710677F, true, false, false},
      {"kind past the last", 9, PrimitiveShapeOptions(sphere4), 24, 36, Vec3(-0.5F, -0.5F, -0.5F), Vec3(0.5F, 0.5F, 0.5F),
       0.8660254F, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const IGeometry g = buildPrimitiveGeometry(c.kind, c.options);
    EXPECT_EQ(g.positions.size() / 3, c.vertices);
    ASSERT_TRUE(g.indices);
    EXPECT_EQ(g.indices->size(), c.indices);
    expectVec(*g.minPos, c.lo);
    expectVec(*g.maxPos, c.hi);
    EXPECT_NEAR(*g.boundingRadius, c.radius, 1e-5F);
    EXPECT_EQ(g.normals.has_value(), c.normals);
    EXPECT_EQ(g.uvs.has_value(), c.uvs);
    EXPECT_EQ(g.tangents.has_value(), c.tangents);
    // Members that no primitive fills must stay unset, so a builder that starts to set one fails
    // here.
    EXPECT_FALSE(g.colors || g.attributes || g.customAttributes || g.primitiveMode || g.doubleSided);
    checkSurface(g);
  }
}

// A record of the wrong type must throw rather than be replaced by defaults, so a mismatch between
// kind and options shows up at the call.
TEST(PrimitiveTest, DispatcherRefusesAnotherKindsRecord) {
  EXPECT_THROW(buildPrimitiveGeometry(1, PrimitiveShapeOptions(IBoxShapeOptions())), boost::variant2::bad_variant_access);
  EXPECT_THROW(buildPrimitiveGeometry(2, PrimitiveShapeOptions(IConeShapeOptions())), boost::variant2::bad_variant_access);
  EXPECT_THROW(buildPrimitiveGeometry(7, PrimitiveShapeOptions(IUnusedShapeOptions())), boost::variant2::bad_variant_access);
  EXPECT_THROW(buildPrimitiveGeometry(6, PrimitiveShapeOptions(ISphereShapeOptions())), boost::variant2::bad_variant_access);
  // The plane takes the common record too: its flags over the default sizes.
  const IGeometry plane = buildPrimitiveGeometry(6, PrimitiveShapeOptions(IGeometryOptions{false, true}));
  // 11 x 11 vertices: the default 10 x 10 segments still apply when only the include flags are
  // given.
  EXPECT_EQ(plane.positions.size() / 3, 121U);
  EXPECT_FALSE(plane.normals);
  EXPECT_TRUE(plane.uvs);
}

// Pins exact positions and indices, which checkSurface cannot do: it would accept any order of
// vertices that winds correctly.
TEST(PrimitiveTest, BoxAndPlaneVertexOrder) {
  const IGeometry box = buildBoxGeometry();
  // The first four vertices are the front face at z = 0.5, from right to left and top to bottom.
  // Triangles 0, 1, 2 and 2, 1, 3 share the diagonal 1-2 and both face +z.
  expectVec(at(box.positions, 0), Vec3(0.5F, 0.5F, 0.5F));
  expectVec(at(box.positions, 1), Vec3(-0.5F, 0.5F, 0.5F));
  expectVec(at(box.positions, 2), Vec3(0.5F, -0.5F, 0.5F));
  expectVec(at(box.positions, 3), Vec3(-0.5F, -0.5F, 0.5F));
  EXPECT_EQ(std::vector<uint32_t>(box.indices->begin(), box.indices->begin() + 6), (std::vector<uint32_t>{0, 1, 2, 2, 1, 3}));

  IBoxShapeOptions wide;
  wide.width = 3;
  wide.includeNormal = false;
  wide.includeUV = false;
  const IGeometry w = buildBoxGeometry(wide);
  expectVec(*w.maxPos, Vec3(1.5F, 0.5F, 0.5F));
  EXPECT_TRUE(w.normals && w.uvs && w.tangents);  // the box always gives all three

  IBoxShapeOptions seg;
  seg.width = 2;
  seg.height = 4;
  seg.length = 6;
  seg.widthSegmentCount = 2;
  seg.heightSegmentCount = 1;
  seg.lengthSegmentCount = 3;
  const IGeometry s = buildBoxGeometry(seg);
  // Opposite faces come in pairs: 2 x (3 x 2) front and back, 2 x (4 x 2) sides and 2 x (3 x 4)
  // top and bottom make 52 vertices. The cells are 2 x (2 + 3 + 6) = 22, and 22 x 6 = 132 indices.
  EXPECT_EQ(s.positions.size() / 3, 52U);
  EXPECT_EQ(s.indices->size(), 132U);
  expectVec(at(s.positions, 0), Vec3(1, 2, 3));
  expectVec(at(s.positions, 6), Vec3(1, -2, 3));  // the right face follows the front's 6 vertices
  // The half extents are 1, 2 and 3, so the radius is sqrt(1 + 4 + 9).
  EXPECT_NEAR(*s.boundingRadius, 3.7416575F, 1e-5F);

  // The plane builder is given a named optional because it writes to its argument, as the absent
  // case at the end of this test checks.
  boost::optional<IPlaneShapeOptions> plane = IPlaneShapeOptions();
  plane->width = 2;
  plane->length = 4;
  plane->widthSegmentCount = 2;
  plane->lengthSegmentCount = 1;
  plane->includeNormal = false;
  plane->includeUV = false;
  const IGeometry p = buildPlaneGeometry(plane);
  // Rows run from z = 2 to z = -2 and each goes from low to high x. The triangle 0, 1, 3 therefore
  // has edges along +x and -z, whose cross product points up.
  EXPECT_EQ(p.positions, (std::vector<float>{-1, 0, 2, 0, 0, 2, 1, 0, 2, -1, 0, -2, 0, 0, -2, 1, 0, -2}));
  EXPECT_EQ(*p.indices, (std::vector<uint32_t>{0, 1, 3, 1, 4, 3, 1, 2, 4, 2, 5, 4}));
  EXPECT_FALSE(p.normals || p.uvs);
  boost::optional<IPlaneShapeOptions> absent;
  buildPlaneGeometry(absent);
  ASSERT_TRUE(absent);  // filled with the defaults
  EXPECT_EQ(absent->widthSegmentCount, 10U);
}

TEST(PrimitiveTest, RoundShapesVertexOrder) {
  ISphereShapeOptions s4;
  s4.segmentCount = 4;
  const IGeometry sphere = buildSphereGeometry(s4, 0.5F);
  // A grid of 4 segments has 5 vertices per row, so vertex 5 starts the second row, 45 degrees up
  // from the bottom pole: both offsets are 0.5 x sin 45 degrees = 0.35355. Its uv pair sits at 10
  // and 11, with v = 1/4.
  expectVec(at(sphere.positions, 5), Vec3(-0.35355F, -0.35355F, 0));
  expectVec(at(*sphere.normals, 5), Vec3(-0.70711F, -0.70711F, 0));
  EXPECT_FLOAT_EQ((*sphere.uvs)[10], 0.F);
  EXPECT_FLOAT_EQ((*sphere.uvs)[11], 0.25F);
  // Each cell joins vertex i to i + 1 and to i + 5 in the row above. In the bottom row 0 and 1 are
  // both the pole, so the first triangle is one of those checkSurface skips.
  EXPECT_EQ(std::vector<uint32_t>(sphere.indices->begin(), sphere.indices->begin() + 9),
            (std::vector<uint32_t>{0, 1, 5, 1, 6, 5, 1, 2, 6}));

  ITorusShapeOptions t;
  t.tubeSegmentCount = 3;
  t.ringSegmentCount = 4;
  const IGeometry torus = buildTorusGeometry(t, 0.4F, 0.1F);
  // Vertex 5 is the first of the second tube row, 120 degrees round the tube: the distance from
  // the axis is 0.4 + 0.1 x cos 120 degrees = 0.35 and the height is 0.1 x sin 120 degrees =
  // 0.0866.
  expectVec(at(torus.positions, 5), Vec3(0, 0.0866F, 0.35F));
  expectVec(at(*torus.normals, 5), Vec3(0, 0.866F, -0.5F));

  ICapsuleShapeOptions c;
  c.radialSegmentCount = 4;
  c.heightSegmentCount = 4;
  const IGeometry capsule = buildCapsuleGeometry(c, 0.5F, 0.5F, 2);
  // The 4 height segments split into 1 for the bottom, 2 for the middle and 1 for the top, giving
  // 2 + 3 + 2 rows. The rows at y = -0.5 and 0.5 appear twice because neighbouring parts do not
  // share vertices. Here v is (y + 1) / 2.
  const float rowY[] = {-1, -0.5F, -0.5F, 0, 0.5F, 0.5F, 1};
  const float rowV[] = {0, 0.25F, 0.25F, 0.5F, 0.75F, 0.75F, 1};
  for (uint32_t row = 0; row < 7; ++row) {
    SCOPED_TRACE(row);
    EXPECT_NEAR(at(capsule.positions, row * 5).y, rowY[row], 1e-5F);
    EXPECT_NEAR((*capsule.uvs)[2 * row * 5 + 1], rowV[row], 1e-5F);
  }

  ICapsuleShapeOptions half;
  half.sweepRadians = 3.1415927F;
  const IGeometry leaning = buildCapsuleGeometry(half, 0.3F, 0.6F, 3);
  // The middle part starts after the bottom hemisphere's rows.
  const uint32_t nb = static_cast<uint32_t>(std::floor(0.6F / 3 * 32));
  // 0.6 / 3 x 32 = 6.4 gives 6 bottom segments and so 7 rows of 33 vertices; the middle part
  // starts at vertex 231.
  const uint32_t middle = (nb + 1) * 33;
  // The middle part is 3 - 0.3 - 0.6 = 2.1 high and narrows by 0.3, so the slope is 0.142857, or
  // 0.1414 once the normal is made unit length.
  EXPECT_NEAR(at(*leaning.normals, middle).y, 0.1414F, 1e-4F);
  expectVec(at(leaning.positions, middle), Vec3(-0.6F * std::sin(3.1415927F / 4), -1.5F + 0.6F, 0.6F * std::cos(3.1415927F / 4)));
}

TEST(PrimitiveTest, CylinderAndConeLayout) {
  ICylinderShapeOptions o;
  o.radialSegmentCount = 4;
  const IGeometry g = buildCylinderGeometry(o, 0.5F, 0.5F, 2);
  EXPECT_EQ(std::vector<uint32_t>(g.indices->begin(), g.indices->begin() + 6), (std::vector<uint32_t>{0, 1, 5, 1, 6, 5}));
  // Side 0-9, bottom centres 10-13, bottom ring 14-18, top centres 19-22, top ring 23-27.
  EXPECT_EQ(std::vector<uint32_t>(g.indices->begin() + 24, g.indices->begin() + 27), (std::vector<uint32_t>{10, 15, 14}));
  // The side takes 24 indices and the bottom cap 12, so the top cap starts at 36. Its triangles go
  // round the opposite way from the bottom's, which makes both caps face outwards.
  EXPECT_EQ(std::vector<uint32_t>(g.indices->begin() + 36, g.indices->begin() + 39), (std::vector<uint32_t>{24, 19, 23}));
  // Going round the ring, the top's u is 1 minus the bottom's, so the two caps are mirrored in u.
  const float bottomU[] = {0.5F, 1, 0.5F, 0, 0.5F};
  const float bottomV[] = {1, 0.5F, 0, 0.5F, 1};
  const float topU[] = {0.5F, 0, 0.5F, 1, 0.5F};
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_NEAR((*g.uvs)[2 * (14 + i)], bottomU[i], 1e-5F);
    EXPECT_NEAR((*g.uvs)[2 * (14 + i) + 1], bottomV[i], 1e-5F);
    EXPECT_NEAR((*g.uvs)[2 * (23 + i)], topU[i], 1e-5F);
  }
  // Side u is back at 0 after half a turn as well as after a full one, at vertices 2 and 4.
  const float sideU[] = {0, 0.5F, 0, 0.5F, 0};
  for (uint32_t i = 0; i < 5; ++i) EXPECT_NEAR((*g.uvs)[2 * i], sideU[i], 1e-5F);

  const IGeometry cone = buildConeGeometry(boost::none, 0.5F, 1);
  for (uint32_t v = 0; v < 66; ++v) EXPECT_NEAR((*cone.normals)[3 * v + 1], 0.2425F, 1e-4F);

  ICylinderShapeOptions open;
  open.radialSegmentCount = 3;
  open.withCaps = false;
  open.sweepRadians = 3.1415927F;
  const IGeometry tube = buildCylinderGeometry(open, 0.3F, 0.5F, 2);
  // Without caps only the side is left: 2 rows of 3 + 1 vertices and 3 cells of 6 indices.
  EXPECT_EQ(tube.positions.size() / 3, 8U);
  EXPECT_EQ(tube.indices->size(), 18U);
  Vec3 unnormalised(0, 0.02F, 1);
  unnormalised.normalize();
  EXPECT_NEAR((*tube.normals)[1], unnormalised.y, 1e-6F);

  const IGeometry line = buildCylinderGeometry(boost::none, 0, 0, 2);  // caps asked, both radii 0
  // Caps of radius 0 are left out although they were asked for, so only the two side rows remain
  // instead of the default cylinder's 196 vertices.
  EXPECT_EQ(line.positions.size() / 3, 33U * 2);
}

TEST(PrimitiveTest, DegenerateAndOversizedCountsAreMended) {
  // Counts below 1 become 1: finite coordinates, no division by zero.
  ISphereShapeOptions s;
  s.segmentCount = 0;
  ITorusShapeOptions t;
  t.tubeSegmentCount = 0;
  t.ringSegmentCount = 0;
  ICapsuleShapeOptions c;
  c.radialSegmentCount = 0;
  c.heightSegmentCount = 6;  // top part of 0.3 / 3 x 6 rows: none computed
  ICylinderShapeOptions y;
  y.radialSegmentCount = 0;
  y.heightSegmentCount = 0;
  IBoxShapeOptions b;
  b.widthSegmentCount = 0;
  boost::optional<IPlaneShapeOptions> p = IPlaneShapeOptions();
  p->widthSegmentCount = 0;
  p->lengthSegmentCount = 0;
  // Besides the mended counts, the list holds a cylinder of height 0 and a capsule whose two radii
  // use up its whole height, leaving a middle part of height 0.
  const IGeometry mended[] = {buildSphereGeometry(s, 1), buildTorusGeometry(t, 1, 0.5F), buildCapsuleGeometry(c, 0.3F, 0.6F, 3),
                              buildCylinderGeometry(y, 1, 1, 1), buildBoxGeometry(b), buildPlaneGeometry(p),
                              buildCylinderGeometry(boost::none, 0.5F, 1, 0), buildCapsuleGeometry(boost::none, 1, 1, 2)};
  // Only finite values are asked for, not checkSurface: a sphere of one segment has just its two
  // pole rows, so no triangle has an area to check.
  for (const IGeometry& g : mended) {
    ASSERT_FALSE(g.positions.empty());
    for (float f : g.positions) EXPECT_TRUE(std::isfinite(f));
    for (float f : *g.normals) EXPECT_TRUE(std::isfinite(f));
    for (float f : *g.uvs) EXPECT_TRUE(std::isfinite(f));
  }
  // One segment each way leaves 2 x 2 vertices.
  EXPECT_EQ(mended[0].positions.size() / 3, 4U);

  // More vertices than 32-bit indices reach: refused, empty geometry.
  ISphereShapeOptions huge;
  // 70001 x 70001 is 4,900,140,001, past 2^32. Multiplied in 32 bits it would wrap to 605,172,705
  // and look acceptable, so the count has to be worked out in a wider type.
  huge.segmentCount = 70000;
  ITorusShapeOptions hugeTorus;
  hugeTorus.tubeSegmentCount = 70000;
  hugeTorus.ringSegmentCount = 70000;
  ICylinderShapeOptions hugeCylinder;
  hugeCylinder.radialSegmentCount = 100000;
  hugeCylinder.heightSegmentCount = 100000;
  IBoxShapeOptions hugeBox;
  // One face of 50001 x 50001 = 2,500,100,001 vertices still fits in 32 bits, but front and back
  // together do not, so the limit must apply to the sum over the faces.
  hugeBox.widthSegmentCount = 50000;
  hugeBox.heightSegmentCount = 50000;
  boost::optional<IPlaneShapeOptions> hugePlane = IPlaneShapeOptions();
  hugePlane->widthSegmentCount = 70000;
  hugePlane->lengthSegmentCount = 70000;
  ICapsuleShapeOptions hugeCapsule;
  hugeCapsule.radialSegmentCount = 100000;
  hugeCapsule.heightSegmentCount = 100000;
  EXPECT_TRUE(buildSphereGeometry(huge, 1).positions.empty());
  EXPECT_TRUE(buildTorusGeometry(hugeTorus, 1, 0.1F).positions.empty());
  EXPECT_TRUE(buildCylinderGeometry(hugeCylinder, 1, 1, 1).positions.empty());
  EXPECT_TRUE(buildBoxGeometry(hugeBox).positions.empty());
  EXPECT_TRUE(buildPlaneGeometry(hugePlane).positions.empty());
  EXPECT_TRUE(buildCapsuleGeometry(hugeCapsule, 0.5F, 0.5F, 2).positions.empty());
  // Refused for its height, not its counts: segments are shared out by radius / height, which has
  // no value at height 0. The cylinder of height 0 above is still built.
  EXPECT_TRUE(buildCapsuleGeometry(boost::none, 0.5F, 0.5F, 0).positions.empty());
}

}  // namespace
}  // namespace qn
