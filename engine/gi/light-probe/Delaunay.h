#pragma once
// Probe tetrahedralisation: a Delaunay tetrahedralisation of the probe positions (TetGen), the neighbour
// links across faces, one open outer cell per hull face (bounded by the hull face and the lines leaving its
// corners along the probes' outward normals) so that positions outside the hull interpolate too, and per
// cell the matrix (and offset) that makes the per-position lookup cheap.
//
// `Delaunay` (TetGen with the quiet switch only, compiled with `TETLIBRARY`; equal positions merged first and
// mapped back to their first probe; flat, collinear, too small and non-finite sets refused with a log line
// before TetGen sees them, since TetGen aborts on a zero extent and its error path frees its memory twice;
// faces and hull edges matched by hashing; hull cells with outward corner order, area-weighted probe normals,
// inner cells sorted by circumcentre distance to the box centre, then lookup matrices and monic or quadratic
// outer-cell cubics).
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "math/Mat3.h"
#include "math/Vec3.h"

namespace qn {
namespace gi {

// One probe: its nine RGB SH coefficients once baked (empty before), its world position and, for hull
// probes, the normalised area-weighted outward normal set by the build.
struct Vertex {
  Vertex() = default;
  explicit Vertex(const Vec3& pos) : position(pos) {}

  std::vector<Vec3> coefficients;
  Vec3 position;
  Vec3 normal;
};

struct CircumSphere {
  // The sphere through four points; a flat set gives the origin as centre and |p0|^2 as squared radius.
  void init(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3);

  float radiusSquared{0.F};
  Vec3 center;
};

class Delaunay;

// One cell: an inner tetrahedron (four probes) or an outer cell standing on a hull face (vertex3 -1: its
// cubic is monic; -2: solved as a quadratic).
struct Tetrahedron {
  Tetrahedron() = default;
  Tetrahedron(const Delaunay* delaunay, int32_t v0, int32_t v1, int32_t v2, int32_t v3 = -1);

  // Strictly inside: a point on the sphere or within 1e-6 of it counts as outside.
  bool isInCircumSphere(const Vec3& point) const;
  bool contain(int32_t vertexIndex) const;
  bool isInnerTetrahedron() const { return vertex3 >= 0; }
  bool isOuterCell() const { return vertex3 < 0; }

  bool invalid{false};
  int32_t vertex0{-1};
  int32_t vertex1{-1};
  int32_t vertex2{-1};
  int32_t vertex3{-1};
  // Inner: entry k lies across the face opposite vertex k. Outer: entries 0..2 across the hull edges
  // opposite vertex0..vertex2, entry 3 the inner tetrahedron the cell stands on.
  std::array<int32_t, 4> neighbours{{-1, -1, -1, -1}};
  Mat3 matrix;
  Vec3 offset;
  CircumSphere sphere;
};

// A face record of the build: its three probes sorted ascending and the owning cell's opposite probe.
struct Triangle {
  bool invalid{false};
  bool isOuterFace{true};
  int32_t tetrahedron{-1};
  int32_t index{-1};
  int32_t vertex0{-1};
  int32_t vertex1{-1};
  int32_t vertex2{-1};
  int32_t vertex3{-1};
};

// A hull-edge record of the build.
struct Edge {
  int32_t tetrahedron{-1};
  int32_t index{-1};
  int32_t vertex0{-1};
  int32_t vertex1{-1};
};

class Delaunay {
 public:
  // Binds the caller's probe list (not owned; the build writes the probes' normals).
  explicit Delaunay(std::vector<Vertex>& probes) : _probes(probes) {}
  // Keeps the vertex list itself, for callers whose list would not outlive the object (script).
  explicit Delaunay(std::vector<Vertex>&& probes) : _ownProbes(std::move(probes)), _probes(_ownProbes) {}
  Delaunay(const Delaunay&) = delete;
  Delaunay& operator=(const Delaunay&) = delete;

  // Inner tetrahedra (nearest circumcentre to the probes' box centre first), then outer cells. When
  // TetGen refuses the points (an integer error code) the error is logged and the result is empty.
  std::vector<Tetrahedron> build();

  const std::vector<Vertex>& getProbes() const { return _probes; }
  // TetGen's error code of the last build, 0 when it succeeded.
  int getLastError() const { return _lastError; }

 private:
  bool tetrahedralize();
  void computeAdjacency();
  void computeMatrices();
  void computeTetrahedronMatrix(Tetrahedron& tet) const;
  void computeOuterCellMatrix(Tetrahedron& tet) const;

  std::vector<Vertex> _ownProbes;  // empty unless the object keeps its list itself
  std::vector<Vertex>& _probes;
  std::vector<Tetrahedron> _tetrahedrons;
  std::vector<Triangle> _triangles;
  std::vector<Edge> _edges;
  int _lastError{0};
};

}  // namespace gi
}  // namespace qn
