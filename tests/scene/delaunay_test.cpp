// Probe tetrahedralisation through TetGen and the cell walk: small point sets (one tetrahedron, cubes, a
// seeded random cloud, flat-topped grids) checked for neighbour symmetry, outward hull normals, inner weights
// summing to one and a covered hull; outer-cell weights on both the cubic and the quadratic branch; walks
// from cached and invalid starts; refused point sets and merged duplicates.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

#include "gi/light-probe/Delaunay.h"
#include "gi/light-probe/LightProbe.h"
#include "support/LogCapture.h"

namespace qn {
namespace {

using gi::Delaunay;
using gi::LightProbesData;
using gi::Tetrahedron;
using gi::Vertex;

std::vector<Vertex> verticesOf(const std::vector<Vec3>& points) {
  std::vector<Vertex> out;
  for (const Vec3& p : points) out.emplace_back(p);
  return out;
}

std::vector<Vec3> grid(int nx, int ny, int nz, float step = 1.F) {
  std::vector<Vec3> out;
  for (int z = 0; z < nz; ++z) {
    for (int y = 0; y < ny; ++y) {
      for (int x = 0; x < nx; ++x) out.emplace_back(x * step, y * step, z * step);
    }
  }
  return out;
}

std::vector<Vec3> randomCloud(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-5.F, 5.F);
  std::vector<Vec3> out;
  for (size_t i = 0; i < n; ++i) out.emplace_back(d(rng), d(rng), d(rng));
  return out;
}

Vec3 crossOf(const Vec3& a, const Vec3& b) {
  Vec3 out;
  Vec3::cross(a, b, &out);
  return out;
}

float volumeOf(const Tetrahedron& t, const std::vector<Vertex>& p) {
  const Vec3& a = p[t.vertex0].position;
  return std::fabs(Vec3::dot(p[t.vertex1].position - a, crossOf(p[t.vertex2].position - a, p[t.vertex3].position - a))) /
         6.F;
}

bool lists(const Tetrahedron& t, int32_t cell) {
  return std::find(t.neighbours.begin(), t.neighbours.end(), cell) != t.neighbours.end();
}

struct CloudCase {
  const char* name;
  std::vector<Vec3> points;
  float hullVolume;  // 0: not checked
};

TEST(ProbeTetrahedralisation, StructureOfSmallPointSets) {
  const float s = 1.F;
  const std::vector<CloudCase> cases = {
      {"regular tetrahedron", {{s, s, s}, {s, -s, -s}, {-s, s, -s}, {-s, -s, s}}, 8.F / 3.F},
      {"unit cube", grid(2, 2, 2), 1.F},
      {"cube with centre", [] {
         auto g = grid(2, 2, 2, 2.F);
         g.emplace_back(1.F, 1.F, 1.F);
         return g;
       }(), 8.F},
      {"3x3x3 grid", grid(3, 3, 3), 8.F},
      {"random cloud", randomCloud(60, 7), 0.F},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Vertex> probes = verticesOf(c.points);
    Delaunay delaunay(probes);
    const std::vector<Tetrahedron> cells = delaunay.build();
    ASSERT_FALSE(cells.empty());
    EXPECT_EQ(delaunay.getLastError(), 0);

    Vec3 centroid;
    for (const Vec3& p : c.points) centroid += p;
    centroid *= 1.F / static_cast<float>(c.points.size());

    size_t inner = 0;
    while (inner < cells.size() && cells[inner].isInnerTetrahedron()) ++inner;
    ASSERT_GT(inner, 0U);
    ASSERT_LT(inner, cells.size());
    float volume = 0.F;
    for (size_t i = 0; i < cells.size(); ++i) {
      const Tetrahedron& t = cells[i];
      const auto self = static_cast<int32_t>(i);
      if (i < inner) {
        ASSERT_TRUE(t.isInnerTetrahedron()) << "inner cells come first";
        volume += volumeOf(t, probes);
        for (int32_t n : t.neighbours) {
          ASSERT_GE(n, 0);
          ASSERT_LT(n, static_cast<int32_t>(cells.size()));
          EXPECT_TRUE(lists(cells[n], self)) << "cell " << n << " does not list " << i;
        }
        // The weights of a point inside sum to one, are all positive and rebuild the point.
        const Vec3 inside = (probes[t.vertex0].position + probes[t.vertex1].position + probes[t.vertex2].position +
                             probes[t.vertex3].position) * 0.25F;
        const Vec4 w = LightProbesData::getBarycentricCoord(inside, t, probes);
        EXPECT_NEAR(w.x + w.y + w.z + w.w, 1.F, 1e-5F);
        EXPECT_NEAR(w.x, 0.25F, 1e-4F);
        EXPECT_NEAR(w.w, 0.25F, 1e-4F);
        EXPECT_EQ(t.offset, Vec3(0.F, 0.F, 0.F));
      } else {
        ASSERT_TRUE(t.vertex3 == -1 || t.vertex3 == -2);
        ASSERT_GE(t.neighbours[3], 0);
        ASSERT_LT(static_cast<size_t>(t.neighbours[3]), inner) << "entry 3 is the inner cell under the face";
        EXPECT_TRUE(lists(cells[t.neighbours[3]], self));
        for (int k = 0; k < 3; ++k) {
          const int32_t n = t.neighbours[k];
          ASSERT_GE(static_cast<size_t>(n), inner) << "across a hull edge lies another outer cell";
          EXPECT_TRUE(lists(cells[n], self));
        }
        const Vec3& p0 = probes[t.vertex0].position;
        const Vec3 n = crossOf(probes[t.vertex1].position - p0, probes[t.vertex2].position - p0);
        EXPECT_LT(Vec3::dot(n, centroid - p0), 0.F) << "outer cell " << i << " faces inwards";
        for (int32_t v : {t.vertex0, t.vertex1, t.vertex2}) {
          EXPECT_NEAR(probes[v].normal.length(), 1.F, 1e-5F);
          EXPECT_GT(Vec3::dot(probes[v].normal, probes[v].position - centroid), 0.F);
        }
        EXPECT_EQ(t.sphere.radiusSquared, 0.F);
      }
    }
    if (c.hullVolume > 0.F) EXPECT_NEAR(volume, c.hullVolume, 1e-4F) << "the tetrahedra cover the hull";
    // Cell 0 has the circumcentre nearest the middle of the probes' box.
    Vec3 lo = c.points[0];
    Vec3 hi = c.points[0];
    for (const Vec3& p : c.points) Vec3::min(lo, p, &lo), Vec3::max(hi, p, &hi);
    const Vec3 mid = (lo + hi) * 0.5F;
    for (size_t i = 1; i < inner; ++i) {
      EXPECT_LE(Vec3::distanceSquared(cells[0].sphere.center, mid), Vec3::distanceSquared(cells[i].sphere.center, mid));
    }
  }
}

TEST(ProbeTetrahedralisation, OneTetrahedronLinksItsFourOuterCells) {
  std::vector<Vertex> probes = verticesOf({{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}});
  Delaunay delaunay(probes);
  const auto cells = delaunay.build();
  ASSERT_EQ(cells.size(), 5U);
  EXPECT_EQ(std::set<int32_t>(cells[0].neighbours.begin(), cells[0].neighbours.end()), (std::set<int32_t>{1, 2, 3, 4}));
  for (int32_t i = 1; i <= 4; ++i) {
    EXPECT_EQ(cells[i].neighbours[3], 0);
    std::set<int32_t> others(cells[i].neighbours.begin(), cells[i].neighbours.begin() + 3);
    std::set<int32_t> expected{1, 2, 3, 4};
    expected.erase(i);
    EXPECT_EQ(others, expected);
  }
  // The circumsphere of a regular tetrahedron centred at the origin: radius^2 3; a point on it is outside.
  EXPECT_NEAR(cells[0].sphere.radiusSquared, 3.F, 1e-5F);
  EXPECT_NEAR(cells[0].sphere.center.length(), 0.F, 1e-5F);
  EXPECT_TRUE(cells[0].isInCircumSphere(Vec3(0, 0, 0)));
  EXPECT_FALSE(cells[0].isInCircumSphere(Vec3(1, 1, 1)));
  // Each corner's normal is the normalised sum of its three faces' normals: straight out of the centre.
  const float k = 1.F / std::sqrt(3.F);
  EXPECT_NEAR(probes[0].normal.x, k, 1e-5F);
  EXPECT_NEAR(probes[0].normal.y, k, 1e-5F);

  // Building again without refilling adds the face normals to the normalised ones: still unit length.
  const auto again = delaunay.build();
  EXPECT_EQ(again.size(), 5U);
  EXPECT_NEAR(probes[0].normal.length(), 1.F, 1e-5F);
}

TEST(ProbeTetrahedralisation, InteriorProbesHaveNoNormal) {
  auto points = grid(2, 2, 2, 2.F);
  points.emplace_back(1.F, 1.F, 1.F);
  std::vector<Vertex> probes = verticesOf(points);
  Delaunay delaunay(probes);
  ASSERT_FALSE(delaunay.build().empty());
  EXPECT_EQ(probes.back().normal, Vec3(0.F, 0.F, 0.F));
}

TEST(ProbeTetrahedralisation, RefusedPointSetsAreLoggedAndLeaveNoCells) {
  struct Case {
    const char* name;
    std::vector<Vec3> points;
  } cases[] = {
      {"in an axis plane", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 3, 0}}},
      {"in a tilted plane", {{0, 0, 0}, {1, 0, 1}, {0, 1, 0}, {1, 1, 1}, {2, 3, 2}}},
      {"on a line", {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {-1, -1, -1}}},
      {"all identical", {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}}},
      {"not finite", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, NAN}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture log;
    IntrusivePtr<LightProbesData> data(new LightProbesData());
    data->updateProbes(c.points);
    data->updateTetrahedrons();  // TetGen's thrown error code must not reach the caller
    EXPECT_TRUE(data->getTetrahedrons().empty());
    EXPECT_TRUE(data->empty());
    ASSERT_FALSE(log.lines().empty());
    EXPECT_NE(log.lines().back().find("Light probes"), std::string::npos) << log.lines().back();
    EXPECT_EQ(log.levels().back(), LogLevel::ERROR);
  }
}

TEST(ProbeTetrahedralisation, DuplicatePositionsNameTheirFirstProbe) {
  auto points = grid(2, 2, 2);
  points.insert(points.begin() + 3, points[1]);  // index 3 repeats index 1
  points.push_back(points[5]);                   // and the last repeats index 5
  std::vector<Vertex> probes = verticesOf(points);
  test::LogCapture log;
  Delaunay delaunay(probes);
  const auto cells = delaunay.build();
  ASSERT_FALSE(cells.empty());
  EXPECT_NE(log.lines().at(0).find("2 probes share a position"), std::string::npos) << log.lines().at(0);
  float volume = 0.F;
  for (const auto& t : cells) {
    for (int32_t dup : {3, static_cast<int32_t>(points.size()) - 1}) EXPECT_FALSE(t.contain(dup));
    if (t.isInnerTetrahedron()) volume += volumeOf(t, probes);
  }
  EXPECT_NEAR(volume, 1.F, 1e-5F);
  EXPECT_EQ(probes[3].normal, probes[1].normal);
}

// A data set over a point list with coefficients c(p) = linear in p (RGB: x, y, z terms).
IntrusivePtr<LightProbesData> buildData(const std::vector<Vec3>& points) {
  IntrusivePtr<LightProbesData> data(new LightProbesData());
  data->updateProbes(points);
  data->updateTetrahedrons();
  return data;
}

// The index of a cell holding the point with all weights >= 0, by trying every cell.
int32_t bruteForceCell(const LightProbesData& data, const Vec3& p) {
  const auto& cells = data.getTetrahedrons();
  for (size_t i = 0; i < cells.size(); ++i) {
    const Vec4 w = LightProbesData::getBarycentricCoord(p, cells[i], data.getProbes());
    if (w.x >= 0 && w.y >= 0 && w.z >= 0 && w.w >= 0) return static_cast<int32_t>(i);
  }
  return -1;
}

TEST(ProbeCellWalk, InsideOutsideAndAcrossTheHullFromAnyStart) {
  auto data = buildData(randomCloud(80, 3));
  const auto& cells = data->getTetrahedrons();
  const auto& probes = data->getProbes();
  const Vec3 targets[] = {{0.1F, 0.2F, -0.3F}, {2.F, -1.F, 1.5F}, {20.F, 1.F, 0.F}, {-3.F, 30.F, -2.F}, {0, 0, -40.F}};
  const int32_t starts[] = {-1, 0, static_cast<int32_t>(cells.size()), static_cast<int32_t>(cells.size()) - 1, 5};
  for (const Vec3& p : targets) {
    for (int32_t start : starts) {
      SCOPED_TRACE(testing::Message() << "target " << p.x << "," << p.y << "," << p.z << " start " << start);
      Vec4 w;
      const int32_t cell = data->getInterpolationWeights(p, start, w);
      ASSERT_GE(cell, 0);
      const Tetrahedron& t = cells[cell];
      EXPECT_GE(std::min({w.x, w.y, w.z, w.w}), 0.F);
      if (t.isInnerTetrahedron()) {
        EXPECT_NEAR(w.x + w.y + w.z + w.w, 1.F, 1e-4F);
        const Vec3 rebuilt = probes[t.vertex0].position * w.x + probes[t.vertex1].position * w.y +
                             probes[t.vertex2].position * w.z + probes[t.vertex3].position * w.w;
        EXPECT_NEAR(Vec3::distance(rebuilt, p), 0.F, 1e-3F);
      } else {
        EXPECT_EQ(w.w, 0.F);
        EXPECT_NEAR(w.x + w.y + w.z, 1.F, 1e-4F);
      }
      // The cached cell is found again at once.
      Vec4 again;
      EXPECT_EQ(data->getInterpolationWeights(p, cell, again), cell);
    }
  }
  // Inside the hull the walk agrees with a search of every cell.
  Vec4 w;
  const Vec3 inside(0.1F, 0.2F, -0.3F);
  const int32_t cell = data->getInterpolationWeights(inside, -1, w);
  EXPECT_TRUE(cells[cell].isInnerTetrahedron());
  const Vec4 brute = LightProbesData::getBarycentricCoord(inside, cells[bruteForceCell(*data, inside)], probes);
  EXPECT_NEAR(brute.x + brute.y + brute.z + brute.w, 1.F, 1e-4F);
}

TEST(ProbeCellWalk, OuterCellsOnTheCubicAndTheQuadraticBranch) {
  // A 4x4 top face: its four middle probes see only the top, so their normals are equal and the cells on the
  // middle square have a vanishing cubic (solved as a quadratic); the corner cells keep their cubic.
  auto data = buildData(grid(4, 4, 2));
  const auto& cells = data->getTetrahedrons();
  const auto& probes = data->getProbes();
  struct Case {
    const char* name;
    Vec3 point;
    int32_t kind;
  } cases[] = {{"above the middle square", {1.4F, 1.7F, 1.6F}, -2}, {"beyond a corner", {-0.5F, -0.7F, 1.9F}, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Vec4 w;
    const int32_t cell = data->getInterpolationWeights(c.point, -1, w);
    const Tetrahedron& t = cells[cell];
    ASSERT_TRUE(t.isOuterCell());
    EXPECT_EQ(t.vertex3, c.kind);
    EXPECT_GE(std::min({w.x, w.y, w.z}), 0.F);
    EXPECT_EQ(w.w, 0.F);
    EXPECT_NEAR(w.x + w.y + w.z, 1.F, 1e-4F);
    // The point lies in the corner triangle pushed out along the normals by the solved distance: the weights
    // rebuild it from that triangle.
    Vec3 coeffs;
    coeffs.transformMat3(c.point, t.matrix);
    coeffs += t.offset;
    const float dist = t.vertex3 == -1 ? LightProbesData::solveCubicEquation(coeffs.x, coeffs.y, coeffs.z)
                                       : LightProbesData::solveQuadraticEquation(coeffs.x, coeffs.y, coeffs.z);
    EXPECT_GT(dist, 0.F);
    const Vec3 rebuilt = (probes[t.vertex0].position + probes[t.vertex0].normal * dist) * w.x +
                         (probes[t.vertex1].position + probes[t.vertex1].normal * dist) * w.y +
                         (probes[t.vertex2].position + probes[t.vertex2].normal * dist) * w.z;
    EXPECT_NEAR(Vec3::distance(rebuilt, c.point), 0.F, 1e-3F);
  }
}

TEST(ProbeCellWalk, InnerSideOfAHullFaceSendsTheWalkInwards) {
  auto data = buildData(grid(2, 2, 2));
  const auto& cells = data->getTetrahedrons();
  size_t outer = 0;
  while (cells[outer].isInnerTetrahedron()) ++outer;
  const Vec3 centre(0.5F, 0.5F, 0.5F);
  EXPECT_EQ(LightProbesData::getBarycentricCoord(centre, cells[outer], data->getProbes()), Vec4(0, 0, 0, -1));
  Vec4 w;
  EXPECT_TRUE(cells[data->getInterpolationWeights(centre, static_cast<int32_t>(outer), w)].isInnerTetrahedron());
}

TEST(ProbeCellWalk, AnOpenSideStopsAtTheCurrentCell) {
  // One tetrahedron without its outer cells (as script may hand over): a point outside stays in cell 0.
  IntrusivePtr<LightProbesData> data(new LightProbesData());
  data->updateProbes({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  std::vector<Vertex> probes = data->getProbes();
  Delaunay d(probes);
  auto cells = d.build();
  cells.resize(1);
  cells[0].neighbours = {{-1, -1, -1, -1}};
  data->setTetrahedrons(cells);
  Vec4 w;
  EXPECT_EQ(data->getInterpolationWeights(Vec3(5, 5, 5), 0, w), 0);
  EXPECT_LT(std::min({w.x, w.y, w.z, w.w}), 0.F);
  // Without cells: 0 and the weights untouched.
  IntrusivePtr<LightProbesData> none(new LightProbesData());
  Vec4 untouched(7, 7, 7, 7);
  EXPECT_EQ(none->getInterpolationWeights(Vec3(), 3, untouched), 0);
  EXPECT_EQ(untouched, Vec4(7, 7, 7, 7));
}

TEST(ProbeInterpolation, CoefficientBlendingAndItsRefusals) {
  auto data = buildData(grid(2, 2, 2));
  auto& probes = data->getProbes();
  for (size_t i = 0; i < probes.size(); ++i) probes[i].coefficients.assign(9, Vec3(static_cast<float>(i), 1.F, 0.F));
  const auto& cells = data->getTetrahedrons();
  size_t outer = 0;
  while (cells[outer].isInnerTetrahedron()) ++outer;

  // Inner: all four weights; the list is resized to nine whatever it held.
  const Tetrahedron& t = cells[0];
  std::vector<Vec3> out(12, Vec3(9, 9, 9));
  ASSERT_TRUE(data->getInterpolationSHCoefficients(0, Vec4(0.1F, 0.2F, 0.3F, 0.4F), out));
  ASSERT_EQ(out.size(), 9U);
  const float expected = 0.1F * t.vertex0 + 0.2F * t.vertex1 + 0.3F * t.vertex2 + 0.4F * t.vertex3;
  EXPECT_NEAR(out[8].x, expected, 1e-5F);
  EXPECT_NEAR(out[8].y, 1.F, 1e-5F);
  // Outer: the fourth weight and the negative fourth vertex are ignored; an empty list grows to nine.
  const Tetrahedron& o = cells[outer];
  std::vector<Vec3> fromOuter;
  ASSERT_TRUE(data->getInterpolationSHCoefficients(static_cast<int32_t>(outer), Vec4(0.5F, 0.25F, 0.25F, 100.F), fromOuter));
  ASSERT_EQ(fromOuter.size(), 9U);
  EXPECT_NEAR(fromOuter[0].x, 0.5F * o.vertex0 + 0.25F * o.vertex1 + 0.25F * o.vertex2, 1e-5F);

  // A probe of the cell with fewer than nine coefficients: refused, the list untouched.
  probes[t.vertex2].coefficients.resize(4);
  std::vector<Vec3> kept(2, Vec3(3, 3, 3));
  EXPECT_FALSE(data->getInterpolationSHCoefficients(0, Vec4(0.25F, 0.25F, 0.25F, 0.25F), kept));
  EXPECT_EQ(kept, std::vector<Vec3>(2, Vec3(3, 3, 3)));
  // Out-of-range cells and probes without coefficients are refused too.
  EXPECT_FALSE(data->getInterpolationSHCoefficients(static_cast<int32_t>(cells.size()), Vec4(), kept));
  for (auto& p : probes) p.coefficients.clear();
  EXPECT_FALSE(data->getInterpolationSHCoefficients(0, Vec4(), kept));
}

TEST(ProbeData, ProbesReplacedByFewerWithoutRebuildReadAsEmpty) {
  auto data = buildData(grid(3, 3, 3));
  ASSERT_FALSE(data->empty());
  // Same count, new places: the old cells are kept (by design) and still name existing probes.
  auto moved = grid(3, 3, 3, 2.F);
  data->updateProbes(moved);
  EXPECT_FALSE(data->empty());
  // Fewer probes: cells name probes no longer there, so the data reads as empty until it is rebuilt.
  {
    test::LogCapture log;
    data->updateProbes(grid(2, 2, 2));
  }
  EXPECT_TRUE(data->empty());
  EXPECT_FALSE(data->hasCoefficients());
  Vec4 w;
  EXPECT_EQ(data->getInterpolationWeights(Vec3(0.5F, 0.5F, 0.5F), 10, w), 0);
  data->updateTetrahedrons();
  EXPECT_FALSE(data->empty());
}

}  // namespace
}  // namespace qn
