// Box, plane and quad: flat rectangular grids.
#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

#include "3d/primitive/Primitive.h"
#include "base/Log.h"

namespace qn {

namespace {
// Corners by number (see the face table below): hx, hy, hz are the half extents.
struct Corner {
  // Signs that buildBoxGeometry multiplies by hx, hy and hz, so one table serves every box size:
  // corner 4 of a 2 x 4 x 6 box is (1, -2, -3).
  float sx, sy, sz;
};
constexpr Corner kCorners[8] = {{-1, -1, 1}, {1, -1, 1},   {1, 1, 1},  {-1, 1, 1},
                                {1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}};
// Per face: origin, u end and v end corners; (U - O) x (V - O) points along the face normal, the tangent
// runs from O to U.
constexpr int kBoxFaceCorners[6][3] = {{2, 3, 1}, {4, 5, 7}, {7, 6, 2}, {1, 0, 4}, {1, 4, 2}, {5, 0, 6}};
// Indexed by the same face number as kBoxFaceCorners, as are the tangents; reordering one of the
// three tables means reordering all of them.
constexpr float kBoxFaceNormals[6][3] = {{0, 0, 1}, {0, 0, -1}, {0, 1, 0}, {0, -1, 0}, {1, 0, 0}, {-1, 0, 0}};
constexpr float kBoxFaceTangents[6][4] = {{-1, 0, 0, 1}, {-1, 0, 0, 1}, {-1, 0, 0, 1},
                                          {-1, 0, 0, 1}, {0, 0, -1, 1}, {0, 0, 1, 1}};

// State shared by the six buildBoxFace calls of one box: the corners must be filled before the
// first call, and each call appends its face behind the earlier ones.
struct BoxContext {
  Vec3 corners[8];
  std::vector<float> positions, normals, uvs, tangents;
  std::vector<uint32_t> indices;
};

// Appends one face as a grid of its own. Faces share no vertices, so a box edge keeps a separate
// normal on each side. Both segment counts are divisors and must be at least 1.
void buildBoxFace(BoxContext& ctx, int face, uint32_t uSegments, uint32_t vSegments) {
  const Vec3 o = ctx.corners[kBoxFaceCorners[face][0]];
  const Vec3 uEnd = ctx.corners[kBoxFaceCorners[face][1]];
  const Vec3 vEnd = ctx.corners[kBoxFaceCorners[face][2]];
  const auto* n = kBoxFaceNormals[face];
  const auto* t = kBoxFaceTangents[face];
  // The vertices written by earlier faces: with one segment everywhere the six faces start at 0,
  // 4, 8, 12, 16 and 20.
  const auto b = static_cast<uint32_t>(ctx.positions.size() / 3);
  for (uint32_t j = 0; j <= vSegments; ++j) {
    for (uint32_t i = 0; i <= uSegments; ++i) {
      const float u = static_cast<float>(i) / static_cast<float>(uSegments);
      const float v = static_cast<float>(j) / static_cast<float>(vSegments);
      const Vec3 alongU = o * (1 - u) + uEnd * u;
      const Vec3 alongV = o * (1 - v) + vEnd * v;
      // Equals o + u * (uEnd - o) + v * (vEnd - o); alongU and alongV both contain o, so one copy
      // is taken off.
      const Vec3 p = alongU + (alongV - o);
      ctx.positions.insert(ctx.positions.end(), {p.x, p.y, p.z});
      ctx.normals.insert(ctx.normals.end(), {n[0], n[1], n[2]});
      ctx.uvs.insert(ctx.uvs.end(), {u, v});
      ctx.tangents.insert(ctx.tangents.end(), {t[0], t[1], t[2], t[3]});
      // The last row and the last column start no cell. A cell's indices name vertices of the next
      // row before the loop has appended them.
      if (j < vSegments && i < uSegments) {
        const uint32_t a = b + j * (uSegments + 1) + i;
        const uint32_t c = b + (j + 1) * (uSegments + 1) + i;
        // Both triangles turn from the u direction towards the v direction, which the corner table
        // makes counter-clockwise seen from the normal's side.
        ctx.indices.insert(ctx.indices.end(), {a, a + 1, c, c, a + 1, c + 1});
      }
    }
  }
}

uint32_t atLeastOne(uint32_t n) { return n < 1 ? 1 : n; }

// (a + 1) * (b + 1) vertices per grid; false when the total passes what 32-bit indices address.
bool gridsFit(std::initializer_list<std::pair<uint32_t, uint32_t>> grids, uint32_t copies) {
  uint64_t total = 0;
  for (const auto& g : grids) total += (static_cast<uint64_t>(g.first) + 1) * (static_cast<uint64_t>(g.second) + 1);
  // The default box has three grids of 4 vertices, so 12 * 2 = 24.
  return total * copies <= UINT32_MAX;
}
}  // namespace

IGeometry buildBoxGeometry(const boost::optional<IBoxShapeOptions>& options) {
  const IBoxShapeOptions o = options ? *options : IBoxShapeOptions();
  const float hx = o.width ? *o.width * 0.5F : 0.5F;
  const float hy = o.height ? *o.height * 0.5F : 0.5F;
  const float hz = o.length ? *o.length * 0.5F : 0.5F;
  const uint32_t ws = atLeastOne(o.widthSegmentCount.value_or(1));
  const uint32_t hs = atLeastOne(o.heightSegmentCount.value_or(1));
  const uint32_t ls = atLeastOne(o.lengthSegmentCount.value_or(1));
  // The Z, X and Y face pairs, hence two copies of each grid. The check comes before any list
  // grows.
  if (!gridsFit({{ws, hs}, {ls, hs}, {ws, ls}}, 2)) {
    QN_LOG_ERROR("Primitive: a box of %u x %u x %u segments has too many vertices", ws, hs, ls);
    return {};
  }
  BoxContext ctx;
  for (int c = 0; c < 8; ++c) ctx.corners[c] = Vec3(kCorners[c].sx * hx, kCorners[c].sy * hy, kCorners[c].sz * hz);
  // The counts follow the axes a face's corners span: u along x and v along y here, z and y for
  // faces 4 and 5, x and z for faces 3 and 2. The call order decides where each face lies in the
  // lists.
  buildBoxFace(ctx, 0, ws, hs);
  buildBoxFace(ctx, 4, ls, hs);
  buildBoxFace(ctx, 1, ws, hs);
  buildBoxFace(ctx, 5, ls, hs);
  buildBoxFace(ctx, 3, ws, ls);
  buildBoxFace(ctx, 2, ws, ls);
  IGeometry g;
  g.positions = std::move(ctx.positions);
  g.normals = std::move(ctx.normals);
  g.uvs = std::move(ctx.uvs);
  g.tangents = std::move(ctx.tangents);
  g.boundingRadius = std::sqrt(hx * hx + hy * hy + hz * hz);
  g.minPos = Vec3(-hx, -hy, -hz);
  g.maxPos = Vec3(hx, hy, hz);
  g.indices = std::move(ctx.indices);
  return g;
}

IGeometry buildPlaneGeometry(boost::optional<IPlaneShapeOptions>& options) {
  if (!options) options = IPlaneShapeOptions();
  const IPlaneShapeOptions& o = *options;
  const uint32_t ws = atLeastOne(o.widthSegmentCount);
  const uint32_t ls = atLeastOne(o.lengthSegmentCount);
  if (!gridsFit({{ws, ls}}, 1)) {
    QN_LOG_ERROR("Primitive: a plane of %u x %u segments has too many vertices", ws, ls);
    return {};
  }
  // From this corner u runs to +X and v to -Z; their cross product is +Y, the side the plane
  // faces.
  const Vec3 origin(-o.width / 2, 0, o.length / 2);
  const Vec3 uEnd(o.width / 2, 0, o.length / 2);
  const Vec3 vEnd(-o.width / 2, 0, -o.length / 2);
  IGeometry g;
  std::vector<float> normals, uvs;
  std::vector<uint32_t> indices;
  for (uint32_t k = 0; k <= ls; ++k) {
    for (uint32_t i = 0; i <= ws; ++i) {
      const float u = static_cast<float>(i) / static_cast<float>(ws);
      const float v = static_cast<float>(k) / static_cast<float>(ls);
      const Vec3 p = (origin * (1 - u) + uEnd * u) + ((origin * (1 - v) + vEnd * v) - origin);
      g.positions.insert(g.positions.end(), {p.x, p.y, p.z});
      if (o.includeNormal) normals.insert(normals.end(), {0, 1, 0});
      if (o.includeUV) uvs.insert(uvs.end(), {u, v});
      if (k < ls && i < ws) {
        // A single grid needs no base offset: with 10 segments across, the first cell has a = 0
        // and c = 11.
        const uint32_t a = k * (ws + 1) + i;
        const uint32_t c = a + ws + 1;
        indices.insert(indices.end(), {a, a + 1, c, a + 1, c + 1, c});
      }
    }
  }
  if (o.includeNormal) g.normals = std::move(normals);
  if (o.includeUV) g.uvs = std::move(uvs);
  g.boundingRadius = std::sqrt(o.width * o.width + o.length * o.length);
  g.minPos = Vec3(-o.width / 2, 0, -o.length / 2);
  g.maxPos = Vec3(o.width / 2, 0, o.length / 2);
  g.indices = std::move(indices);
  return g;
}

IGeometry buildQuadGeometry(boost::optional<IGeometryOptions>& options) {
  if (!options) options = IGeometryOptions();
  IGeometry g;
  // Bottom left, top left, top right, bottom right. The uvs and indices below rely on this order:
  // 0, 3, 1 and 3, 2, 1 are counter-clockwise seen from +Z.
  g.positions = {-0.5F, -0.5F, 0, -0.5F, 0.5F, 0, 0.5F, 0.5F, 0, 0.5F, -0.5F, 0};
  if (options->includeNormal) g.normals = std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
  if (options->includeUV) g.uvs = std::vector<float>{0, 0, 0, 1, 1, 1, 1, 0};
  g.indices = std::vector<uint32_t>{0, 3, 1, 3, 2, 1};
  g.boundingRadius = 0.70710677F;
  g.minPos = Vec3(-0.5F, -0.5F, 0);
  g.maxPos = Vec3(0.5F, 0.5F, 0);
  return g;
}

}  // namespace qn
