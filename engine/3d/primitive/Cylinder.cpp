// Cylinder and cone: a frustum side of rows closed by disc caps.
#include <cmath>
#include <vector>

#include "3d/primitive/Primitive.h"
#include "3d/primitive/PrimitiveSupport.h"

namespace qn {

using primitive::atLeastOne;

namespace {
// The output lists are sized up front and written in place through the running counters.
struct CylinderContext {
  // buildCylinderGeometry fills the first five fields by position, so their order matters.
  float topRadius, bottomRadius, halfHeight, sweep;
  uint32_t segments;
  std::vector<float> positions, normals, uvs;
  std::vector<uint32_t> indices;
  uint32_t nextVertex{0};
  uint32_t nextIndex{0};
  // Writes at the running counter without a bounds check, so the lists must already hold the full
  // vertex total. Vertex 5 fills positions 15 to 17 and uvs 10 and 11.
  void vertex(float px, float py, float pz, float nx, float ny, float nz, float u, float v) {
    const size_t at = nextVertex++;
    positions[3 * at] = px, positions[3 * at + 1] = py, positions[3 * at + 2] = pz;
    normals[3 * at] = nx, normals[3 * at + 1] = ny, normals[3 * at + 2] = nz;
    uvs[2 * at] = u, uvs[2 * at + 1] = v;
  }
  void triangle(uint32_t a, uint32_t b, uint32_t c) {
    indices[nextIndex++] = a;
    indices[nextIndex++] = b;
    indices[nextIndex++] = c;
  }
};

void buildCylinderCap(CylinderContext& ctx, bool top) {
  const float s = top ? 1.F : -1.F;
  const float rho = top ? ctx.topRadius : ctx.bottomRadius;
  const float y = s * ctx.halfHeight;
  const uint32_t r = ctx.segments;
  // A cap takes 2r + 1 vertices: r copies of the centre, one per triangle, then r + 1 on the ring,
  // whose last one meets the first after a full turn. With 32 segments that is 32 + 33 = 65.
  const uint32_t centreStart = ctx.nextVertex;
  for (uint32_t i = 0; i < r; ++i) ctx.vertex(0, y, 0, 0, s, 0, 0.5F, 0.5F);
  const uint32_t ringStart = centreStart + r;
  for (uint32_t i = 0; i <= r; ++i) {
    const float theta = (static_cast<float>(i) / static_cast<float>(r)) * ctx.sweep;
    const float st = std::sin(theta);
    const float ct = std::cos(theta);
    // The uv disc has radius 0.5 whatever rho is. The factor s mirrors u between the caps: a
    // quarter turn along, the top has u = 0 and the bottom u = 1.
    ctx.vertex(rho * st, y, rho * ct, 0, s, 0, (st * -0.5F) * s + 0.5F, ct * 0.5F + 0.5F);
  }
  for (uint32_t i = 0; i < r; ++i) {
    if (top) {
      // The ring runs counter-clockwise seen from above, so the bottom cap takes its ring pair in
      // the opposite order to face down.
      ctx.triangle(ringStart + i + 1, centreStart + i, ringStart + i);
    } else {
      ctx.triangle(centreStart + i, ringStart + i + 1, ringStart + i);
    }
  }
}
}  // namespace

IGeometry buildCylinderGeometry(const boost::optional<ICylinderShapeOptions>& options, float topRadius, float bottomRadius,
                                float height) {
  const ICylinderShapeOptions o = options ? *options : ICylinderShapeOptions();
  const uint32_t r = atLeastOne(o.radialSegmentCount);
  const uint32_t rows = atLeastOne(o.heightSegmentCount);
  const float rt = topRadius;
  const float rb = bottomRadius;
  const float h = height;
  // A cap of radius 0 would hold only triangles without area. These flags drive both the totals
  // and the cap calls below; if the two disagreed, the counters would not match the list sizes.
  const bool bottomCap = o.withCaps && rb > 0;
  const bool topCap = o.withCaps && rt > 0;
  const uint32_t capCount = (bottomCap ? 1U : 0U) + (topCap ? 1U : 0U);
  // With 32 segments, one row and two caps this is 33 * 2 + 2 * 65 = 196 vertices, and 192 + 192 =
  // 384 indices.
  const uint64_t vertexCount = (static_cast<uint64_t>(r) + 1) * (rows + 1) + static_cast<uint64_t>(capCount) * (2ULL * r + 1);
  const uint64_t indexCount = 6ULL * r * rows + 3ULL * r * capCount;
  if (!primitive::vertexCountFits(vertexCount, "cylinder")) return {};

  CylinderContext ctx{rt, rb, h / 2, o.sweepRadians, r};
  ctx.positions.assign(vertexCount * 3, 0.F);
  ctx.normals.assign(vertexCount * 3, 0.F);
  ctx.uvs.assign(vertexCount * 2, 0.F);
  ctx.indices.assign(indexCount, 0U);

  // The bounds take the full circle of the larger radius, so a partial sweep stays inside them.
  const float maxR = rt < rb ? rb : rt;
  IGeometry g;
  g.minPos = Vec3(-maxR, -h / 2, -maxR);
  g.maxPos = Vec3(maxR, h / 2, maxR);
  g.boundingRadius = std::sqrt(maxR * maxR + (h / 2) * (h / 2));

  const float d = rt - rb;
  const float sign = d > 0 ? 1.F : d < 0 ? -1.F : 0.F;
  // A side of no height has no slope to follow: its normals stay horizontal rather than non-finite.
  const float slopeY = h != 0.F ? (-(d * d) / h) * sign : 0.F;
  for (uint32_t j = 0; j <= rows; ++j) {
    const float v = static_cast<float>(j) / static_cast<float>(rows);
    // Rows climb from the bottom radius at v = 0 to the top radius at v = 1. In a cone the last
    // row has radius 0: its r + 1 vertices meet in one point but keep their own normals.
    const float rho = v * (rt - rb) + rb;
    const float y = v * h - h / 2;
    for (uint32_t i = 0; i <= r; ++i) {
      const float u = static_cast<float>(i) / static_cast<float>(r);
      const float theta = o.sweepRadians * u;
      Vec3 n(std::sin(theta), slopeY, std::cos(theta));
      n.normalize();
      ctx.vertex(rho * std::sin(theta), y, rho * std::cos(theta), n.x, n.y, n.z, std::fmod(2 * (1 - u), 1.F), v);
    }
  }
  for (uint32_t j = 0; j < rows; ++j) {
    for (uint32_t i = 0; i < r; ++i) {
      // There is no base offset, so the side has to be written before the caps. Vertex b lies one
      // row above a, and c one row above dd.
      const uint32_t a = j * (r + 1) + i;
      const uint32_t dd = a + 1;
      const uint32_t b = a + r + 1;
      const uint32_t c = b + 1;
      ctx.triangle(a, dd, b);
      ctx.triangle(dd, c, b);
    }
  }
  if (bottomCap) buildCylinderCap(ctx, false);
  if (topCap) buildCylinderCap(ctx, true);

  g.positions = std::move(ctx.positions);
  g.normals = std::move(ctx.normals);
  g.uvs = std::move(ctx.uvs);
  g.indices = std::move(ctx.indices);
  return g;
}

IGeometry buildConeGeometry(const boost::optional<IConeShapeOptions>& options, float radius, float height) {
  boost::optional<ICylinderShapeOptions> cylinder;
  // Copies just the cylinder part of the record; without options the optional stays empty and the
  // cylinder's defaults apply.
  if (options) cylinder = static_cast<const ICylinderShapeOptions&>(*options);
  return buildCylinderGeometry(cylinder, 0, radius, height);
}

}  // namespace qn
