/*
 * Divides the space around light probes into tetrahedra, with open outer cells on the hull, and
 * prepares the matrices that turn a position into probe weights. build runs the steps in a fixed
 * order over the shared probe and cell lists: TetGen supplies the inner cells, the adjacency step
 * links them, appends the outer cells and derives probe normals, and the matrix step needs both.
 * Inner cells come first in the list, and a negative vertex3 marks an outer cell. A failed run
 * returns an empty list and leaves a nonzero _lastError.
 */
#include "gi/light-probe/Delaunay.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <unordered_map>

#include <tetgen.h>

#include "base/Log.h"

namespace qn {
namespace gi {

namespace {

Vec3 crossOf(const Vec3& a, const Vec3& b) {
  Vec3 out;
  Vec3::cross(a, b, &out);
  return out;
}

// det of the three column vectors.
float det3(const Vec3& a, const Vec3& b, const Vec3& c) { return Vec3::dot(a, crossOf(b, c)); }

// The three probe indices of a face in ascending order. The caller sorts them, so the records of
// two cells that share a face compare equal.
struct FaceKey {
  int32_t a, b, c;
  bool operator==(const FaceKey& o) const { return a == o.a && b == o.b && c == o.c; }
};
struct FaceKeyHash {
  size_t operator()(const FaceKey& k) const {
    uint64_t h = static_cast<uint32_t>(k.a);
    h = h * 0x9E3779B97F4A7C15ULL ^ static_cast<uint32_t>(k.b);
    h = h * 0x9E3779B97F4A7C15ULL ^ static_cast<uint32_t>(k.c);
    // Folding the high bits down lets them influence the low bits, which a hash table may use
    // alone to choose a bucket.
    return static_cast<size_t>(h ^ (h >> 29));
  }
};

// Coordinates are compared by bit pattern, so positions merge when they are exactly equal; near
// neighbours stay distinct.
struct PositionKey {
  uint32_t x, y, z;
  bool operator==(const PositionKey& o) const { return x == o.x && y == o.y && z == o.z; }
};
struct PositionKeyHash {
  size_t operator()(const PositionKey& k) const {
    uint64_t h = k.x;
    h = h * 0x9E3779B97F4A7C15ULL ^ k.y;
    h = h * 0x9E3779B97F4A7C15ULL ^ k.z;
    return static_cast<size_t>(h ^ (h >> 31));
  }
};

uint32_t floatBits(float f) {
  if (f == 0.F) f = 0.F;  // -0 and +0 are the same place
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof(bits));
  return bits;
}

// Double precision is needed because the flatness tolerance, 1e-7 of the box size, is about the
// rounding step of a float.
struct DVec3 {
  double x, y, z;
};
DVec3 toD(const Vec3& v) { return {v.x, v.y, v.z}; }
DVec3 sub(const DVec3& a, const DVec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
DVec3 crossD(const DVec3& a, const DVec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double dotD(const DVec3& a, const DVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Whether four of the points are clearly apart from each other's line and plane (by more than 1e-7 of the
// box's largest side, well above TetGen's merge tolerance): the farthest point from the first, the farthest
// from that line, the farthest from that plane.
bool spansVolume(const std::vector<Vertex>& probes, const std::vector<int32_t>& ids, const Vec3& lo, const Vec3& hi) {
  const double extent = std::max({static_cast<double>(hi.x) - lo.x, static_cast<double>(hi.y) - lo.y,
                                  static_cast<double>(hi.z) - lo.z});
  // Written as a negation so that a NaN extent is refused along with a zero one.
  if (!(extent > 0.0)) return false;
  const double tol = extent * 1e-7;
  const DVec3 p0 = toD(probes[static_cast<size_t>(ids[0])].position);
  DVec3 p1 = p0;
  double best = 0.0;
  for (int32_t id : ids) {
    const DVec3 p = toD(probes[static_cast<size_t>(id)].position);
    const DVec3 d = sub(p, p0);
    const double len = dotD(d, d);
    if (len > best) best = len, p1 = p;
  }
  // best is a squared length in this pass, hence the root; the two later passes store plain
  // distances.
  if (std::sqrt(best) <= tol) return false;
  const DVec3 axis = sub(p1, p0);
  const double axisLen = std::sqrt(dotD(axis, axis));
  DVec3 p2 = p0;
  best = 0.0;
  for (int32_t id : ids) {
    const DVec3 p = toD(probes[static_cast<size_t>(id)].position);
    const DVec3 c = crossD(axis, sub(p, p0));
    // The length of the cross product over the axis length is the distance from the line. The
    // check above has ensured that axisLen is not zero.
    const double dist = std::sqrt(dotD(c, c)) / axisLen;
    if (dist > best) best = dist, p2 = p;
  }
  if (best <= tol) return false;
  const DVec3 normal = crossD(axis, sub(p2, p0));
  const double normalLen = std::sqrt(dotD(normal, normal));
  best = 0.0;
  for (int32_t id : ids) {
    // The projection on the normal gives the distance from the plane through p0, p1 and p2.
    // normalLen is not zero, since p2 was found off the line.
    const double dist = std::fabs(dotD(normal, sub(toD(probes[static_cast<size_t>(id)].position), p0))) / normalLen;
    best = std::max(best, dist);
  }
  return best > tol;
}

}  // namespace

// Finds the point at equal distance from all four corners. Equating its distance to p0 and to
// another corner p gives the linear equation (p - p0)·x = (|p|² - |p0|²) / 2, and the three edges
// make a 3x3 system. For corners (0,0,0), (2,0,0), (0,2,0) and (0,0,2) each right side is 2, so
// the centre is (1,1,1) and the squared radius 3.
void CircumSphere::init(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3) {
  const Vec3 a = p1 - p0;
  const Vec3 b = p2 - p0;
  const Vec3 c = p3 - p0;
  // Rows of E^T are the edge vectors; its inverse is all zeros for a flat set.
  Mat3 m(a.x, b.x, c.x, a.y, b.y, c.y, a.z, b.z, c.z);
  m.inverse();
  auto half = [&p0](const Vec3& p) {
    // The difference of squares is taken as sum times difference, which loses less precision when
    // the probes lie far from the origin.
    return 0.5F * ((p.x + p0.x) * (p.x - p0.x) + (p.y + p0.y) * (p.y - p0.y) + (p.z + p0.z) * (p.z - p0.z));
  };
  const Vec3 r(half(p1), half(p2), half(p3));
  center.transformMat3(r, m);
  radiusSquared = Vec3::distanceSquared(p0, center);
}

Tetrahedron::Tetrahedron(const Delaunay* delaunay, int32_t v0, int32_t v1, int32_t v2, int32_t v3)
    : vertex0(v0), vertex1(v1), vertex2(v2), vertex3(v3) {
  // Outer cells have no fourth corner and so get no circumsphere here. The indices must already be
  // valid for the probe list.
  if (v3 >= 0 && delaunay != nullptr) {
    const auto& probes = delaunay->getProbes();
    sphere.init(probes[v0].position, probes[v1].position, probes[v2].position, probes[v3].position);
  }
}

bool Tetrahedron::isInCircumSphere(const Vec3& point) const {
  // The small margin makes a point on the sphere, or just within it, count as outside.
  const double lhs = static_cast<double>(sphere.radiusSquared - 1e-6F);
  const double rhs = static_cast<double>(Vec3::distanceSquared(point, sphere.center));
  return lhs > rhs;
}

bool Tetrahedron::contain(int32_t vertexIndex) const {
  return vertex0 == vertexIndex || vertex1 == vertexIndex || vertex2 == vertexIndex || vertex3 == vertexIndex;
}

std::vector<Tetrahedron> Delaunay::build() {
  _tetrahedrons.clear();
  _triangles.clear();
  _edges.clear();
  if (tetrahedralize()) {
    // The matrices of outer cells use the normals computed by the adjacency step, and the outer
    // cells themselves do not exist before it.
    computeAdjacency();
    computeMatrices();
  } else {
    _tetrahedrons.clear();
  }
  std::vector<Tetrahedron> result;
  // The swap hands the cells over without copying and leaves the member list empty.
  result.swap(_tetrahedrons);
  return result;
}

bool Delaunay::tetrahedralize() {
  // Zero means success. Refused input and unusable output give -1, running out of memory gives 1,
  // and other failures keep the code TetGen threw.
  _lastError = 0;
  const size_t count = _probes.size();
  // Equal positions are merged before TetGen sees them (it would drop all but one) and the cells name the
  // first probe at that place, so no cell ever names a probe that is elsewhere.
  std::unordered_map<PositionKey, int32_t, PositionKeyHash> firstAt;
  firstAt.reserve(count);
  std::vector<int32_t> uniqueToProbe;
  uniqueToProbe.reserve(count);
  Vec3 minPos(FLT_MAX, FLT_MAX, FLT_MAX);
  Vec3 maxPos(-FLT_MAX, -FLT_MAX, -FLT_MAX);
  for (size_t i = 0; i < count; ++i) {
    const Vec3& p = _probes[i].position;
    // Checked before the position reaches the box or the hash, since one NaN or infinity would
    // spoil the extent and the centre for the whole set.
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
      QN_LOGE("Light probes: probe %u has a non-finite position; no cells are built", static_cast<uint32_t>(i));
      _lastError = -1;
      return false;
    }
    Vec3::min(minPos, p, &minPos);
    Vec3::max(maxPos, p, &maxPos);
    const PositionKey key{floatBits(p.x), floatBits(p.y), floatBits(p.z)};
    // emplace succeeds for the first probe at a position alone, so this list maps TetGen's point
    // numbers back to probe indices. Positions A, B, A, C give 0, 1, 3.
    if (firstAt.emplace(key, static_cast<int32_t>(i)).second) uniqueToProbe.push_back(static_cast<int32_t>(i));
  }
  if (uniqueToProbe.size() < count) {
    QN_LOGW("Light probes: %u probes share a position with an earlier one and are merged into it",
            static_cast<uint32_t>(count - uniqueToProbe.size()));
  }
  if (uniqueToProbe.size() < 4) {
    QN_LOGE("Light probes: %u distinct probe positions are too few to tetrahedralise",
            static_cast<uint32_t>(uniqueToProbe.size()));
    _lastError = -1;
    return false;
  }
  // TetGen cannot survive a flat set: it aborts on a zero extent and its error path for coplanar or collinear
  // points frees its memory twice. Such sets (and those it would take as flat once near points merge) are
  // refused here.
  if (!spansVolume(_probes, uniqueToProbe, minPos, maxPos)) {
    QN_LOGE("Light probes: the %u probes lie in one plane or on one line; no cells are built",
            static_cast<uint32_t>(count));
    _lastError = -1;
    return false;
  }
  const Vec3 center = (minPos + maxPos) * 0.5F;

  tetgenio in;
  tetgenio out;
  in.firstnumber = 0;
  in.numberofpoints = static_cast<int>(uniqueToProbe.size());
  // Allocated with new[] because tetgenio releases its lists with delete[] when it is destroyed,
  // which also covers the early returns below.
  in.pointlist = new REAL[uniqueToProbe.size() * 3];
  for (size_t u = 0; u < uniqueToProbe.size(); ++u) {
    const Vec3& p = _probes[static_cast<size_t>(uniqueToProbe[u])].position;
    in.pointlist[u * 3 + 0] = static_cast<double>(p.x);
    in.pointlist[u * 3 + 1] = static_cast<double>(p.y);
    in.pointlist[u * 3 + 2] = static_cast<double>(p.z);
  }
  tetgenbehavior behavior;
  behavior.quiet = 1;
  try {
    ::tetrahedralize(&behavior, &in, &out, nullptr, nullptr);
  } catch (int code) {
    // TetGen reports bad input (all points coplanar, ...) by throwing its error code.
    QN_LOGE("Light probes: tetrahedralisation failed with TetGen error %d; no cells are built", code);
    // A thrown zero would read as success, so it is replaced.
    _lastError = code == 0 ? -1 : code;
    return false;
  } catch (const std::bad_alloc&) {
    QN_LOGE("Light probes: out of memory while tetrahedralising %u probes", static_cast<uint32_t>(count));
    _lastError = 1;
    return false;
  }

  const int corners = out.numberofcorners;
  const int tetCount = out.numberoftetrahedra;
  if (tetCount <= 0 || out.tetrahedronlist == nullptr || corners < 4) {
    QN_LOGE("Light probes: tetrahedralisation of %u probes gave no tetrahedra", static_cast<uint32_t>(count));
    _lastError = -1;
    return false;
  }
  const auto uniqueCount = static_cast<int>(uniqueToProbe.size());
  // The doubled capacity leaves room for outer cells to be appended later.
  _tetrahedrons.reserve(static_cast<size_t>(tetCount) * 2);
  for (int t = 0; t < tetCount; ++t) {
    // The stride is the reported corner count, which can exceed 4 for higher-order cells; the
    // first four entries are the true corners.
    const int* c = out.tetrahedronlist + static_cast<std::ptrdiff_t>(t) * corners;
    int32_t v[4];
    for (int k = 0; k < 4; ++k) {
      // The range check has to come before the lookup in uniqueToProbe, which does no checking of
      // its own.
      const int u = c[k] - out.firstnumber;
      if (u < 0 || u >= uniqueCount) {
        QN_LOGE("Light probes: TetGen named point %d of %d; no cells are built", c[k], uniqueCount);
        _tetrahedrons.clear();
        _lastError = -1;
        return false;
      }
      v[k] = uniqueToProbe[static_cast<size_t>(u)];
    }
    _tetrahedrons.emplace_back(this, v[0], v[1], v[2], v[3]);
  }
  // Orders cells by how near their circumsphere centre is to the middle of the probes' box. This
  // must happen before adjacency is computed, because neighbours are stored as positions in this
  // list.
  std::sort(_tetrahedrons.begin(), _tetrahedrons.end(), [&center](const Tetrahedron& a, const Tetrahedron& b) {
    return Vec3::distanceSquared(a.sphere.center, center) < Vec3::distanceSquared(b.sphere.center, center);
  });
  return true;
}

void Delaunay::computeAdjacency() {
  // Cells from this index on are the outer ones appended below.
  const auto innerCount = static_cast<int32_t>(_tetrahedrons.size());
  _triangles.reserve(static_cast<size_t>(innerCount) * 4);
  for (int32_t t = 0; t < innerCount; ++t) {
    const Tetrahedron& tet = _tetrahedrons[static_cast<size_t>(t)];
    const int32_t v[4] = {tet.vertex0, tet.vertex1, tet.vertex2, tet.vertex3};
    for (int32_t k = 0; k < 4; ++k) {
      int32_t f[3];
      int n = 0;
      for (int32_t j = 0; j < 4; ++j) {
        if (j != k) f[n++] = v[j];
      }
      // Sorting makes the key independent of the corner order in each cell. For corners 7, 2, 9, 4
      // and k = 1 the face is 4, 7, 9 and the corner opposite is 2.
      std::sort(f, f + 3);
      Triangle tri;
      tri.tetrahedron = t;
      // The slot number is that of the corner opposite the face, so neighbours[k] is the cell
      // reached by leaving through the face that lacks corner k.
      tri.index = k;
      tri.vertex0 = f[0];
      tri.vertex1 = f[1];
      tri.vertex2 = f[2];
      tri.vertex3 = v[k];
      _triangles.push_back(tri);
    }
  }

  // A face shared by two cells is interior: pair each face with the next record of the same three probes
  // (hashed rather than scanned; the pairs are the same).
  std::unordered_map<FaceKey, int32_t, FaceKeyHash> open;
  open.reserve(_triangles.size());
  for (size_t i = 0; i < _triangles.size(); ++i) {
    Triangle& g = _triangles[i];
    const FaceKey key{g.vertex0, g.vertex1, g.vertex2};
    auto it = open.find(key);
    if (it == open.end()) {
      open.emplace(key, static_cast<int32_t>(i));
      continue;
    }
    Triangle& f = _triangles[static_cast<size_t>(it->second)];
    // The entry is dropped once paired; faces still in the map at the end belong to a single cell
    // and lie on the hull.
    open.erase(it);
    _tetrahedrons[static_cast<size_t>(f.tetrahedron)].neighbours[static_cast<size_t>(f.index)] = g.tetrahedron;
    _tetrahedrons[static_cast<size_t>(g.tetrahedron)].neighbours[static_cast<size_t>(g.index)] = f.tetrahedron;
    f.isOuterFace = false;
    g.isOuterFace = false;
  }

  // Hull faces, in face order: one outer cell each, corners ordered so (p1 - p0) x (p2 - p0) points out.
  for (const Triangle& tri : _triangles) {
    if (!tri.isOuterFace) continue;
    const int32_t a = tri.vertex0;
    const int32_t b = tri.vertex1;
    const int32_t c = tri.vertex2;
    const Vec3& pa = _probes[static_cast<size_t>(a)].position;
    const Vec3& pb = _probes[static_cast<size_t>(b)].position;
    const Vec3& pc = _probes[static_cast<size_t>(c)].position;
    const Vec3& po = _probes[static_cast<size_t>(tri.vertex3)].position;
    Vec3 normal = crossOf(pb - pa, pc - pa);
    // The cell's fourth corner is on the inner side, so a positive dot product means the normal
    // points inwards. For a face (0,0,0), (1,0,0), (0,1,0) with its fourth corner at (0,0,1), the
    // normal (0,0,1) becomes (0,0,-1), and swapping b and c below gives the winding to match.
    const bool flipped = Vec3::dot(normal, po - pa) > 0.F;
    if (flipped) normal = -normal;
    // The normal is left unnormalised here: its length is twice the face area, so larger faces
    // weigh more in a probe's normal.
    _probes[static_cast<size_t>(a)].normal += normal;
    _probes[static_cast<size_t>(b)].normal += normal;
    _probes[static_cast<size_t>(c)].normal += normal;

    Tetrahedron cell;
    cell.vertex0 = a;
    cell.vertex1 = flipped ? c : b;
    cell.vertex2 = flipped ? b : c;
    cell.vertex3 = -1;
    // Slot 3 leads back to the inner cell; slots 0 to 2 are filled from the shared hull edges
    // further down.
    cell.neighbours = {{-1, -1, -1, tri.tetrahedron}};
    // The size is read before the push, so it is the index the new cell is about to take.
    _tetrahedrons[static_cast<size_t>(tri.tetrahedron)].neighbours[static_cast<size_t>(tri.index)] =
        static_cast<int32_t>(_tetrahedrons.size());
    _tetrahedrons.push_back(cell);
  }

  if (static_cast<int32_t>(_tetrahedrons.size()) > innerCount) {
    _edges.reserve((_tetrahedrons.size() - static_cast<size_t>(innerCount)) * 3);
    for (auto c = static_cast<size_t>(innerCount); c < _tetrahedrons.size(); ++c) {
      const Tetrahedron& cell = _tetrahedrons[c];
      // Pair e is the edge opposite corner e, so neighbours[e] is the cell across that edge,
      // matching the face rule for inner cells.
      const int32_t pairs[3][2] = {{cell.vertex1, cell.vertex2}, {cell.vertex2, cell.vertex0}, {cell.vertex0, cell.vertex1}};
      for (int32_t e = 0; e < 3; ++e) {
        Edge edge;
        edge.tetrahedron = static_cast<int32_t>(c);
        edge.index = e;
        // The smaller index goes first, so both cells along an edge produce the same key whichever
        // way they run.
        edge.vertex0 = std::min(pairs[e][0], pairs[e][1]);
        edge.vertex1 = std::max(pairs[e][0], pairs[e][1]);
        _edges.push_back(edge);
      }
    }
    // Every pair of records of one hull edge links its two cells, pairs taken in record order.
    std::unordered_map<uint64_t, std::vector<int32_t>> byEdge;
    byEdge.reserve(_edges.size());
    for (size_t i = 0; i < _edges.size(); ++i) {
      const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(_edges[i].vertex0)) << 32) |
                           static_cast<uint32_t>(_edges[i].vertex1);
      byEdge[key].push_back(static_cast<int32_t>(i));
    }
    for (size_t i = 0; i < _edges.size(); ++i) {
      const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(_edges[i].vertex0)) << 32) |
                           static_cast<uint32_t>(_edges[i].vertex1);
      const std::vector<int32_t>& group = byEdge[key];
      const Edge& k = _edges[i];
      for (int32_t l : group) {
        // Skips the record itself and pairs already handled from the other side. If more than two
        // cells meet at an edge, the last pair written stays.
        if (l <= static_cast<int32_t>(i)) continue;
        const Edge& other = _edges[static_cast<size_t>(l)];
        _tetrahedrons[static_cast<size_t>(k.tetrahedron)].neighbours[static_cast<size_t>(k.index)] = other.tetrahedron;
        _tetrahedrons[static_cast<size_t>(other.tetrahedron)].neighbours[static_cast<size_t>(other.index)] = k.tetrahedron;
      }
    }
  }

  for (Vertex& probe : _probes) {
    // Probes inside the hull touch no outer face and keep a zero normal, which has no direction to
    // normalise.
    if (probe.normal != Vec3::ZERO) probe.normal.normalize();
  }
  // A merged duplicate faces the way its twin does.
  std::unordered_map<PositionKey, size_t, PositionKeyHash> firstAt;
  for (size_t i = 0; i < _probes.size(); ++i) {
    const Vec3& p = _probes[i].position;
    auto ins = firstAt.emplace(PositionKey{floatBits(p.x), floatBits(p.y), floatBits(p.z)}, i);
    // Cells name just the first probe at a position, so a duplicate gathered no face normals of
    // its own. The copy follows the normalising pass so that it takes the finished value.
    if (!ins.second) _probes[i].normal = _probes[ins.first->second].normal;
  }
}

void Delaunay::computeMatrices() {
  for (Tetrahedron& tet : _tetrahedrons) {
    if (tet.vertex3 >= 0) {
      computeTetrahedronMatrix(tet);
    } else {
      computeOuterCellMatrix(tet);
    }
  }
}

void Delaunay::computeTetrahedronMatrix(Tetrahedron& tet) const {
  const Vec3& p0 = _probes[static_cast<size_t>(tet.vertex0)].position;
  const Vec3& p1 = _probes[static_cast<size_t>(tet.vertex1)].position;
  const Vec3& p2 = _probes[static_cast<size_t>(tet.vertex2)].position;
  const Vec3& p3 = _probes[static_cast<size_t>(tet.vertex3)].position;
  const Vec3 a = p0 - p3;
  const Vec3 b = p1 - p3;
  const Vec3 c = p2 - p3;
  // With the edges from p3 as columns, the inverse turns p - p3 into the weights of p0, p1 and p2,
  // and the fourth weight is 1 minus their sum. For p3 at the origin and the others 2 along x, y
  // and z, the point (1, 0.5, 0) gets 0.5, 0.25 and 0, leaving 0.25 for p3.
  tet.matrix.set(a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z);
  tet.matrix.inverse();
}

// Moving the three corners by t along their normals sweeps the hull triangle outwards. A point p
// lies in the moved triangle's plane when det(a + t·ap, b + t·bp, p - p2 + t·dp) = 0, which is a
// cubic in t. Its coefficients are linear in p, so they can be stored as a matrix and an offset.
void Delaunay::computeOuterCellMatrix(Tetrahedron& tet) const {
  const Vertex& v0 = _probes[static_cast<size_t>(tet.vertex0)];
  const Vertex& v1 = _probes[static_cast<size_t>(tet.vertex1)];
  const Vertex& v2 = _probes[static_cast<size_t>(tet.vertex2)];
  const Vec3 a = v0.position - v2.position;
  const Vec3 b = v1.position - v2.position;
  const Vec3 ap = v0.normal - v2.normal;
  const Vec3 bp = v1.normal - v2.normal;
  const Vec3 dp = -v2.normal;
  const Vec3& p2 = v2.position;

  const float f = det3(ap, bp, dp);
  const Vec3 k2 = crossOf(ap, bp);
  const Vec3 k1 = crossOf(a, bp) + crossOf(ap, b);
  const Vec3 k0 = crossOf(a, b);
  const float c2 = det3(a, bp, dp) + det3(ap, b, dp) - Vec3::dot(p2, k2);
  const float c1 = det3(a, b, dp) - Vec3::dot(p2, k1);
  const float c0 = -Vec3::dot(p2, k0);

  // Matrix times p plus offset yields the coefficients of t², t and 1 in that order; f, the
  // coefficient of t³, does not depend on p.
  tet.matrix.set(k2.x, k1.x, k0.x, k2.y, k1.y, k0.y, k2.z, k1.z, k0.z);
  tet.offset.set(c2, c1, c0);
  if (std::fabs(static_cast<double>(f)) > 1e-6) {
    // Dividing by f makes the leading coefficient 1, so f need not be stored.
    for (float& e : tet.matrix.m) e /= f;
    tet.offset.set(tet.offset.x / f, tet.offset.y / f, tet.offset.z / f);
  } else {
    // Without a usable cubic term the equation is at most quadratic, and -2 in place of -1 tells
    // the two forms apart. This happens when the three normals are equal, as ap and bp are then
    // zero.
    tet.vertex3 = -2;
  }
}

}  // namespace gi
}  // namespace qn
