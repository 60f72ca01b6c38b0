// Sphere, torus and capsule: latitude-longitude grids.
#include <cmath>
#include <vector>

#include "3d/primitive/Primitive.h"
#include "3d/primitive/PrimitiveSupport.h"

namespace qn {

using primitive::atLeastOne;
using primitive::kHalfPi;
using primitive::kPi;
using primitive::kTwoPi;

namespace {
// Growing output of one shape. The index arithmetic of grid relies on vertices appended row after
// row without gaps, and finish moves the lists out, so it has to be the last call.
struct Lists {
  std::vector<float> positions, normals, uvs;
  std::vector<uint32_t> indices;
  void vertex(float px, float py, float pz, float nx, float ny, float nz, float u, float v) {
    positions.insert(positions.end(), {px, py, pz});
    normals.insert(normals.end(), {nx, ny, nz});
    uvs.insert(uvs.end(), {u, v});
  }
  // Triangles over rows of columns + 1 vertices starting at first: (a, a+1, c) and (a+1, c+1, c).
  void grid(uint32_t first, uint32_t rows, uint32_t columns) {
    for (uint32_t j = 0; j < rows; ++j) {
      for (uint32_t i = 0; i < columns; ++i) {
        const uint32_t a = first + j * (columns + 1) + i;
        // The vertex below or above a in the next row: 32 columns make rows of 33 vertices, so a =
        // 0 gives c = 33.
        const uint32_t c = a + columns + 1;
        indices.insert(indices.end(), {a, a + 1, c, a + 1, c + 1, c});
      }
    }
  }
  IGeometry finish(float radius, const Vec3& lo, const Vec3& hi) {
    IGeometry g;
    g.positions = std::move(positions);
    g.normals = std::move(normals);
    g.uvs = std::move(uvs);
    g.indices = std::move(indices);
    g.boundingRadius = radius;
    g.minPos = lo;
    g.maxPos = hi;
    return g;
  }
};
}  // namespace

IGeometry buildSphereGeometry(const boost::optional<ISphereShapeOptions>& options, float radius) {
  const uint32_t n = atLeastOne(options ? options->segmentCount : 32);
  if (!primitive::vertexCountFits((static_cast<uint64_t>(n) + 1) * (n + 1), "sphere")) return {};
  Lists l;
  const float r = radius;
  // Rows climb from the pole at -Y to the one at +Y. A pole row still holds n + 1 vertices around
  // one point, so each column keeps its own u there.
  for (uint32_t j = 0; j <= n; ++j) {
    const float theta = (kPi * static_cast<float>(j)) / static_cast<float>(n);
    const float st = std::sin(theta);
    const float ct = std::cos(theta);
    for (uint32_t i = 0; i <= n; ++i) {
      // Columns start at -X and reach +Z a quarter turn later. Columns 0 and n lie in the same
      // place but both are needed, one with u = 0 and the other with u = 1.
      const float phi = (kPi * static_cast<float>(i + i)) / static_cast<float>(n) - kHalfPi;
      const float sp = std::sin(phi);
      const float cp = std::cos(phi);
      l.vertex(st * sp * r, -(ct * r), st * cp * r, st * sp, -ct, st * cp, static_cast<float>(i) / static_cast<float>(n),
               static_cast<float>(j) / static_cast<float>(n));
    }
  }
  // (a, b, c) and (b, d, c) with b = a + 1, d = c + 1: the grid's winding.
  l.grid(0, n, n);
  return l.finish(r, Vec3(-r, -r, -r), Vec3(r, r, r));
}

IGeometry buildTorusGeometry(const boost::optional<ITorusShapeOptions>& options, float ringRadius, float tubeRadius) {
  const ITorusShapeOptions o = options ? *options : ITorusShapeOptions();
  const uint32_t t = atLeastOne(o.tubeSegmentCount);
  const uint32_t s = atLeastOne(o.ringSegmentCount);
  if (!primitive::vertexCountFits((static_cast<uint64_t>(t) + 1) * (s + 1), "torus")) return {};
  Lists l;
  for (uint32_t j = 0; j <= t; ++j) {
    const float v = static_cast<float>(j) / static_cast<float>(t);
    const float theta = v * kTwoPi;
    // Distance from the Y axis: with radii 0.4 and 0.1 it runs from 0.5 on the outside of the ring
    // to 0.3 on the inside.
    const float rho = ringRadius + tubeRadius * std::cos(theta);
    const float y = tubeRadius * std::sin(theta);
    for (uint32_t i = 0; i <= s; ++i) {
      const float u = static_cast<float>(i) / static_cast<float>(s);
      const float phi = o.sweepRadians * u;
      // The normal points away from the tube's centre line, so neither radius enters it and it has
      // unit length without normalizing.
      l.vertex(std::sin(phi) * rho, y, std::cos(phi) * rho, std::sin(phi) * std::cos(theta), std::sin(theta),
               std::cos(phi) * std::cos(theta), u, v);
    }
  }
  l.grid(0, t, s);
  const float outer = ringRadius + tubeRadius;
  // The outer rim is the farthest point from the origin, while the height is the tube's alone. A
  // partial sweep keeps the bounds of the whole ring.
  return l.finish(outer, Vec3(-outer, -tubeRadius, -outer), Vec3(outer, tubeRadius, outer));
}

IGeometry buildCapsuleGeometry(const boost::optional<ICapsuleShapeOptions>& options, float topRadius, float bottomRadius,
                               float height) {
  const ICapsuleShapeOptions o = options ? *options : ICapsuleShapeOptions();
  const float h = height;
  // The negated test also refuses NaN, which a plain h <= 0 would let through; h is a divisor
  // below.
  if (!(h > 0.F)) {
    QN_LOG_ERROR("Primitive: a capsule of height %g has no rows", static_cast<double>(h));
    return {};
  }
  const float rt = topRadius;
  const float rb = bottomRadius;
  const uint32_t s = atLeastOne(o.radialSegmentCount);
  const uint32_t rowsBudget = atLeastOne(o.heightSegmentCount);
  const float m = h - rt - rb;
  auto rowsOf = [&](float part) {
    // The range test in the return guards the cast, as converting a float beyond uint32_t is
    // undefined; NaN fails it too and gives one row.
    const float rows = std::floor((part / h) * static_cast<float>(rowsBudget));
    // A part of no rows would divide by zero: it gets one.
    return rows >= 1.F && rows < 4294967296.F ? static_cast<uint32_t>(rows) : 1U;
  };
  // Height 2, radii 0.5 and 32 rows give 8, 8 and 16. Rounding down and the minimum of one can
  // move the sum off the budget: a budget of 1 gives three rows.
  const uint32_t nb = rowsOf(rb);
  const uint32_t nt = rowsOf(rt);
  const uint32_t nm = rowsOf(m);
  // Each part has one vertex row more than it has rows of cells, hence the 3: (8 + 16 + 8 + 3) *
  // 33 = 1155 in the same example with 32 radial segments.
  const uint64_t vertexCount = (static_cast<uint64_t>(nb) + nm + nt + 3) * (s + 1);
  if (!primitive::vertexCountFits(vertexCount, "capsule")) return {};
  Lists l;
  const float hh = h / 2;
  // Bottom hemisphere.
  for (uint32_t j = 0; j <= nb; ++j) {
    const float theta = ((kPi * static_cast<float>(j)) / static_cast<float>(nb)) * 0.5F;
    const float st = std::sin(theta);
    const float ct = std::cos(theta);
    // theta covers a quarter turn: with radius 0.5 and height 2, y climbs from -1 at the pole to
    // -0.5 at the rim, where the middle begins.
    const float y = (rb - hh) - ct * rb;
    for (uint32_t i = 0; i <= s; ++i) {
      const float phi = (kTwoPi * static_cast<float>(i)) / static_cast<float>(s) - kHalfPi;
      const float sp = std::sin(phi);
      const float cp = std::cos(phi);
      l.vertex(st * sp * rb, y, st * cp * rb, st * sp, -ct, st * cp, static_cast<float>(i) / static_cast<float>(s),
               static_cast<float>(j) / static_cast<float>(rowsBudget));
    }
  }
  // Middle frustum: its normal leans by the radius change over its height (none when it has no height).
  const float slope = m != 0.F ? (rb - rt) / m : 0.F;
  for (uint32_t k = 0; k <= nm; ++k) {
    const float t = static_cast<float>(k) / static_cast<float>(nm);
    const float rho = t * (rt - rb) + rb;
    const float y = t * m + (rb - hh);
    // Shares of the whole height: in that example the bottom covers v from 0 to 0.25, the middle
    // 0.25 to 0.75 and the top 0.75 to 1.
    const float v = t * (m / h) + rb / h;
    for (uint32_t i = 0; i <= s; ++i) {
      const float u = static_cast<float>(i) / static_cast<float>(s);
      // Starts a quarter of the sweep back. For a full turn that is -pi/2, the first angle of the
      // hemispheres, so the columns of all three parts line up.
      const float phi = u * o.sweepRadians + o.sweepRadians * -0.25F;
      Vec3 n(std::sin(phi), slope, std::cos(phi));
      n.normalize();
      l.vertex(rho * std::sin(phi), y, rho * std::cos(phi), n.x, n.y, n.z, u, v);
    }
  }
  // Top hemisphere.
  for (uint32_t j = 0; j <= nt; ++j) {
    // The second quarter turn: ct falls from 0 to -1, so y rises from hh - rt to hh while the
    // radius shrinks from rt to 0.
    const float theta = kHalfPi + ((kPi * static_cast<float>(j)) / static_cast<float>(nt)) * 0.5F;
    const float st = std::sin(theta);
    const float ct = std::cos(theta);
    const float y = (hh - rt) - ct * rt;
    const float v = (1 - rt / h) + static_cast<float>(j) / static_cast<float>(rowsBudget);
    for (uint32_t i = 0; i <= s; ++i) {
      const float phi = (kPi * static_cast<float>(i + i)) / static_cast<float>(s) - kHalfPi;
      const float sp = std::sin(phi);
      const float cp = std::cos(phi);
      l.vertex(st * sp * rt, y, st * cp * rt, st * sp, -ct, st * cp, static_cast<float>(i) / static_cast<float>(s), v);
    }
  }
  // The parts share no vertices: each joint has two rows, one with each part's normals and v. The
  // start indices skip the rows written earlier, 9 * 33 = 297 and 26 * 33 = 858 in the example, so
  // they depend on the order bottom, middle, top.
  l.grid(0, nb, s);
  l.grid((nb + 1) * (s + 1), nm, s);
  l.grid((nb + 1 + nm + 1) * (s + 1), nt, s);
  const float maxR = rt < rb ? rb : rt;
  return l.finish(hh, Vec3(-maxR, -hh, -maxR), Vec3(maxR, hh, maxR));
}

}  // namespace qn
