/*
 * Finds the cell of the probe tetrahedralisation that holds a position and blends the spherical
 * harmonics coefficients of that cell's probes. Probes and cells can be replaced separately, so
 * replacing either one re-runs a range check, and its flag gates both the walk and the blend. A
 * lookup calls getInterpolationWeights first, then passes the cell index and weights on to
 * getInterpolationSHCoefficients. The weights come from matrices built for the probe positions of
 * the last rebuild, so moved probes need new cells.
 */
#include "gi/light-probe/LightProbe.h"

#include <algorithm>
#include <cmath>

#include "base/DeleteNotice.h"
#include "base/Log.h"

namespace qn {
namespace gi {

// ---- LightProbesData ----------------------------------------------------------------------------------

LightProbesData::~LightProbesData() = default;

void LightProbesData::reset() {
  _probes.clear();
  _tetrahedrons.clear();
  _cellsValid = true;
}

void LightProbesData::updateProbes(const std::vector<Vec3>& points) {
  _probes.clear();
  _probes.reserve(points.size());
  for (const Vec3& p : points) _probes.emplace_back(p);
  // The check covers index ranges only: moved probes of the same count pass, although the cell
  // matrices still fit the old positions until updateTetrahedrons runs.
  checkCells();
}

void LightProbesData::setProbes(const std::vector<Vertex>& probes) {
  _probes = probes;
  checkCells();
}

// Cells set before their probes may fail the check against the old probe count; setProbes checks
// again, so either order ends in the same state.
void LightProbesData::setTetrahedrons(const std::vector<Tetrahedron>& tetrahedrons) {
  _tetrahedrons = tetrahedrons;
  checkCells();
}

void LightProbesData::updateTetrahedrons() {
  Delaunay delaunay(_probes);
  _tetrahedrons = delaunay.build();
  checkCells();
}

// Cells kept across a probe change (or handed over by script) may name probes or cells that do not exist:
// such data reads as empty until it is rebuilt.
void LightProbesData::checkCells() {
  const auto probeCount = static_cast<int64_t>(_probes.size());
  const auto cellCount = static_cast<int64_t>(_tetrahedrons.size());
  _cellsValid = true;
  for (const Tetrahedron& t : _tetrahedrons) {
    const bool inner = t.vertex3 >= 0;
    const int32_t corners[4] = {t.vertex0, t.vertex1, t.vertex2, t.vertex3};
    // An outer cell has three real corners, as its vertex3 is a marker and not an index. With 4
    // probes, a corner of 4 fails because the last index is 3.
    for (int k = 0; k < (inner ? 4 : 3); ++k) {
      if (corners[k] < 0 || corners[k] >= probeCount) _cellsValid = false;
    }
    if (!inner && t.vertex3 != -1 && t.vertex3 != -2) _cellsValid = false;
    for (int32_t n : t.neighbours) {
      // -1 is a legal neighbour: it marks an open side, where the walk stops.
      if (n < -1 || n >= cellCount) _cellsValid = false;
    }
    if (!_cellsValid) {
      QN_LOGW("Light probes: the cells name probes or cells that do not exist; the data reads as empty until "
              "rebuilt");
      return;
    }
  }
}

// Each weight is the signed area of the triangle facing that corner over the whole area, measured
// along the normal, so an offset off the plane drops out. For corners (0,0,0), (1,0,0), (0,1,0)
// and position (0.25, 0.25, 5) the result is (0.5, 0.25, 0.25).
Vec3 LightProbesData::getTriangleBarycentricCoord(const Vec3& p0, const Vec3& p1, const Vec3& p2,
                                                  const Vec3& position) {
  Vec3 normal;
  Vec3::cross(p1 - p0, p2 - p0, &normal);
  // The cross product's length is twice the area, so a triangle with twice its area at or below
  // 0.001 gets zero weights instead of a division by almost nothing.
  if (static_cast<double>(normal.lengthSquared()) <= 1e-6) return Vec3(0.F, 0.F, 0.F);
  Vec3 n = normal;
  n.normalize();
  const float invArea = 1.F / Vec3::dot(n, normal);
  Vec3 c0;
  Vec3::cross(p1 - position, p2 - position, &c0);
  Vec3 c1;
  Vec3::cross(p2 - position, p0 - position, &c1);
  const float b0 = Vec3::dot(n, c0) * invArea;
  const float b1 = Vec3::dot(n, c1) * invArea;
  return Vec3(b0, b1, 1.F - b0 - b1);
}

// Solves t^3 + a t^2 + b t + c = 0 by substituting t = y - a/3, which leaves y^3 + 3p y + 2q = 0;
// the sign of d tells how many real roots there are.
float LightProbesData::solveCubicEquation(float a, float b, float c) {
  const float p = b / 3.F - a * a / 9.F;
  const float q = c / 2.F + a * a * a / 27.F - a * b / 6.F;
  const float d = p * p * p + q * q;
  float roots[3];
  int count = 0;
  if (d > 0.F) {
    const float s = std::sqrt(d);
    roots[count++] = std::cbrt(s - q) + std::cbrt(-q - s);
  } else if (d < 0.F) {
    // Three real roots by the trigonometric form; d < 0 forces p < 0, so the square roots are
    // real. For a = -6, b = 11, c = -6 the roots come out as 3, 1, 2.
    const float theta = std::acos(-q * std::sqrt(-p) / (p * p));
    const float r = 2.F * std::sqrt(-p);
    constexpr float kPi = 3.14159265358979F;
    roots[count++] = r * std::cos(theta / 3.F);
    roots[count++] = r * std::cos(theta / 3.F + 2.F * kPi / 3.F);
    roots[count++] = r * std::cos(theta / 3.F + 4.F * kPi / 3.F);
  } else if (q != 0.F) {
    const float cq = std::cbrt(q);
    roots[count++] = cq;
    roots[count++] = -2.F * cq;
  } else {
    roots[count++] = 0.F;
  }
  // The first non-negative root in the order above wins, not the smallest: 3 in that example. With
  // none, 0 keeps the caller on the hull face itself.
  for (int i = 0; i < count; ++i) {
    const float t = roots[i] - a / 3.F;
    if (t >= 0.F) return t;
  }
  return 0.F;
}

float LightProbesData::solveQuadraticEquation(float a, float b, float c) {
  if (a != 0.F) return -b / (2.F * a);
  if (b != 0.F) return -c / b;
  return 0.F;
}

// The sign of each weight steers the walk: a negative entry k means the position lies beyond the
// side that neighbours[k] crosses.
Vec4 LightProbesData::getBarycentricCoord(const Vec3& position, const Tetrahedron& tet,
                                          const std::vector<Vertex>& probes) {
  if (tet.vertex3 >= 0) {
    const Vec3& p3 = probes[static_cast<size_t>(tet.vertex3)].position;
    Vec3 w;
    w.transformMat3(position - p3, tet.matrix);
    return Vec4(w.x, w.y, w.z, 1.F - w.x - w.y - w.z);
  }
  const Vertex& v0 = probes[static_cast<size_t>(tet.vertex0)];
  const Vertex& v1 = probes[static_cast<size_t>(tet.vertex1)];
  const Vertex& v2 = probes[static_cast<size_t>(tet.vertex2)];
  Vec3 normal;
  Vec3::cross(v1.position - v0.position, v2.position - v0.position, &normal);
  // On the inner side of the hull face: go to the tetrahedron the cell stands on (entry 3).
  if (Vec3::dot(position - v0.position, normal) < 0.F) return Vec4(0.F, 0.F, 0.F, -1.F);
  // The matrix and offset turn the position into the coefficients of an equation in t, the
  // distance to travel along the corner normals until the moved hull triangle reaches the
  // position.
  Vec3 coeffs;
  coeffs.transformMat3(position, tet.matrix);
  coeffs += tet.offset;
  const float t = tet.vertex3 == -1 ? solveCubicEquation(coeffs.x, coeffs.y, coeffs.z)
                                    : solveQuadraticEquation(coeffs.x, coeffs.y, coeffs.z);
  const Vec3 q0 = v0.position + v0.normal * t;
  const Vec3 q1 = v1.position + v1.normal * t;
  const Vec3 q2 = v2.position + v2.normal * t;
  const Vec3 b = getTriangleBarycentricCoord(q0, q1, q2, position);
  // The fourth weight is 0, so if another weight is negative the walk leaves across a hull edge
  // and not back through entry 3.
  return Vec4(b.x, b.y, b.z, 0.F);
}

int32_t LightProbesData::getInterpolationWeights(const Vec3& position, int32_t start, Vec4& weights) const {
  const auto cellCount = static_cast<int32_t>(_tetrahedrons.size());
  if (cellCount == 0 || !_cellsValid) return 0;
  // Starting from the cell of the previous lookup keeps the walk short when a position moves
  // little.
  int32_t current = (start < 0 || start >= cellCount) ? 0 : start;
  int32_t previous = -1;
  // The step limit ends walks that circle through three or more cells, which the step-back test
  // below cannot detect.
  for (int32_t step = 0; step < cellCount; ++step) {
    const Tetrahedron& tet = _tetrahedrons[static_cast<size_t>(current)];
    weights = getBarycentricCoord(position, tet, _probes);
    const Vec4& w = weights;
    if (w.x >= 0.F && w.y >= 0.F && w.z >= 0.F && w.w >= 0.F) return current;
    int32_t next;
    // Picks the side with the smallest weight. Weights (0.5, -0.2, 0.9, -0.2) tie, and the strict
    // comparisons pass the tie on to the later entry, neighbours[3].
    if (w.x < w.y && w.x < w.z && w.x < w.w) {
      next = tet.neighbours[0];
    } else if (w.y < w.z && w.y < w.w) {
      next = tet.neighbours[1];
    } else if (w.z < w.w) {
      next = tet.neighbours[2];
    } else {
      next = tet.neighbours[3];
    }
    // An open side or a step straight back: this cell is as close as the walk gets.
    if (next < 0 || next == previous) return current;
    previous = current;
    current = next;
  }
  return current;
}

// The weights must come from the same cell index, since they are matched to its corners by
// position; an outer cell ignores the fourth.
bool LightProbesData::getInterpolationSHCoefficients(int32_t tetIndex, const Vec4& weights,
                                                     std::vector<Vec3>& coefficients) const {
  if (_probes.empty() || _tetrahedrons.empty() || _probes[0].coefficients.empty() || !_cellsValid) return false;
  if (tetIndex < 0 || tetIndex >= static_cast<int32_t>(_tetrahedrons.size())) return false;
  const Tetrahedron& tet = _tetrahedrons[static_cast<size_t>(tetIndex)];
  const bool inner = tet.vertex3 >= 0;
  const int32_t corners[4] = {tet.vertex0, tet.vertex1, tet.vertex2, tet.vertex3};
  const float w[4] = {weights.x, weights.y, weights.z, weights.w};
  const int used = inner ? 4 : 3;
  // Every probe of the cell must carry all nine: a short list is refused rather than read past.
  for (int k = 0; k < used; ++k) {
    if (_probes[static_cast<size_t>(corners[k])].coefficients.size() < 9) return false;
  }
  coefficients.assign(9, Vec3(0.F, 0.F, 0.F));
  for (size_t i = 0; i < 9; ++i) {
    Vec3 sum(0.F, 0.F, 0.F);
    for (int k = 0; k < used; ++k) sum += _probes[static_cast<size_t>(corners[k])].coefficients[i] * w[k];
    coefficients[i] = sum;
  }
  return true;
}

// ---- LightProbes --------------------------------------------------------------------------------------

LightProbes::LightProbes() = default;
LightProbes::~LightProbes() { noteDeleted(this); }

// A null info leaves the settings and data as they were. Settings are copied, so later changes to
// the info must be forwarded, while the probe data is shared.
void LightProbes::initialize(LightProbeInfo* info) {
  if (info == nullptr) return;
  giScale = info->getGIScale();
  lightProbeSphereVolume = info->getLightProbeSphereVolume();
  giSamples = info->getGISamples();
  bounces = info->getBounces();
  reduceRinging = info->getReduceRinging();
  showProbe = info->isShowProbe();
  showWireframe = info->isShowWireframe();
  showConvex = info->isShowConvex();
  _data = info->getData();
}

}  // namespace gi
}  // namespace qn
