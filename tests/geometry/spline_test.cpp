/*
 * Exercises the spline in its three modes, then the editing of its knots and the ways to copy it.
 * Points are read either over the whole curve or on one segment, and the two must agree where
 * segments meet. Bad input never stops a caller: it is clamped, answered with a zero vector or
 * refused with a log line, and LogCapture is used to count those lines. The captures are local to
 * their tests, so the counts start from nothing each time.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/Log.h"
#include "geometry/Spline.h"
#include "support/LogCapture.h"

namespace {
// Its own scope: the helpers below keep their short names beside another source's in a unity batch.
namespace spline_test {

using qn::Vec3;
using qn::geometry::Spline;
using qn::geometry::SplineMode;

using qn::test::LogCapture;

void expectVecNear(const Vec3& a, const Vec3& b, float eps = 1e-5F) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

// An L-shaped path of two segments. The corner makes a point taken from the wrong segment differ
// in x or y.
const std::vector<Vec3> kThree = {{0.F, 0.F, 0.F}, {1.F, 0.F, 0.F}, {1.F, 1.F, 0.F}};

// With WHOLE as the index t runs over the entire curve; with a segment index it runs from 0 to 1
// on that segment alone.
struct PointCase {
  float t;
  uint32_t index;
  Vec3 expected;
};

TEST(Spline, LinearPoints) {
  Spline s(SplineMode::LINEAR, kThree);
  // The whole range is shared equally by the segments: t = 0.75 over two segments is 1.5, so
  // segment 1 at local 0.5, which is (1, 0.5, 0). A NaN passes ordinary range comparisons
  // unnoticed, so it needs its own case and ends at the first knot.
  const PointCase cases[] = {
      {0.75F, Spline::WHOLE, {1.F, 0.5F, 0.F}},
      {1.F, Spline::WHOLE, {1.F, 1.F, 0.F}},  // the last knot
      {0.5F, 0, {0.5F, 0.F, 0.F}},            // local t on segment 0
      {0.25F, 1, {1.F, 0.25F, 0.F}},
      {0.5F, 2, {1.F, 1.F, 0.F}},   // segment index past the end: the last knot
      {-3.F, Spline::WHOLE, {0.F, 0.F, 0.F}},  // t clamped
      {7.F, Spline::WHOLE, {1.F, 1.F, 0.F}},
      {std::nanf(""), Spline::WHOLE, {0.F, 0.F, 0.F}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "t=" << c.t << " index=" << c.index);
    expectVecNear(s.getPoint(c.t, c.index), c.expected);
  }
  Spline two(SplineMode::LINEAR, {{0.F, 0.F, 0.F}, {2.F, 4.F, 6.F}});
  // The samples include both ends, so three of them fall at t = 0, 0.5 and 1.
  const auto pts = two.getPoints(3);
  ASSERT_EQ(pts.size(), 3u);
  expectVecNear(pts[0], Vec3(0.F, 0.F, 0.F));
  expectVecNear(pts[1], Vec3(1.F, 2.F, 3.F));
  expectVecNear(pts[2], Vec3(2.F, 4.F, 6.F));
  EXPECT_TRUE(two.getPoints(0).empty());
  // A single sample has no spacing, as count - 1 is zero; it must be the start and not the result
  // of 0 / 0.
  ASSERT_EQ(two.getPoints(1).size(), 1u);
  EXPECT_EQ(two.getPoints(1)[0], Vec3(0.F, 0.F, 0.F));
}

TEST(Spline, BezierAndCatmullRom) {
  // One Bezier segment: ends at its first and last knot, midpoint by the cubic weights.
  Spline bz(SplineMode::BEZIER, {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}});
  expectVecNear(bz.getPoint(0.F), Vec3(0.F, 0.F, 0.F));
  expectVecNear(bz.getPoint(1.F), Vec3(1.F, 0.F, 0.F));
  // The weights at the middle are 1/8, 3/8, 3/8 and 1/8, so x = 3/8 + 1/8 = 0.5 and y = 3/8 + 3/8
  // = 0.75.
  expectVecNear(bz.getPoint(0.5F), Vec3(0.5F, 0.75F, 0.F));

  // Catmull-Rom passes through its knots at the segment boundaries.
  std::vector<Vec3> knots = {{0, 0, 0}, {1, 2, 0}, {3, 3, 1}, {4, 0, 2}, {6, 1, 0}};
  Spline cr(SplineMode::CATMULL_ROM, knots);
  // Five knots make four segments. The first and last have no neighbour on their outer side, yet
  // must still meet their knots.
  for (uint32_t i = 0; i + 1 < knots.size(); ++i) {
    expectVecNear(cr.getPoint(0.F, i), knots[i]);
    expectVecNear(cr.getPoint(1.F, i), knots[i + 1], 1e-5F);
  }
  // 0.5 of four segments is 2, the start of segment 2 and so exactly the middle knot.
  expectVecNear(cr.getPoint(0.5F), knots[2]);
  // Collinear, evenly spaced knots give linear motion.
  Spline line(SplineMode::CATMULL_ROM, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
  // The tangents at both ends of the segment are equal and cancel at its middle, leaving the
  // average of 1 and 2.
  expectVecNear(line.getPoint(0.5F, 1), Vec3(1.5F, 0.F, 0.F));
}

TEST(Spline, TooFewKnotsWarnAndGiveZero) {
  LogCapture log;
  // Six knots are more than four but not a multiple of it. They are all ones, so a zero result
  // cannot have come from the knots.
  Spline bz(SplineMode::BEZIER, {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}});
  EXPECT_EQ(bz.getPoint(0.5F), Vec3(0.F, 0.F, 0.F));
  Spline one(SplineMode::LINEAR, {{1, 1, 1}});
  EXPECT_EQ(one.getPoint(0.5F), Vec3(0.F, 0.F, 0.F));
  Spline cr(SplineMode::CATMULL_ROM, {});
  EXPECT_EQ(cr.getPoint(0.5F), Vec3(0.F, 0.F, 0.F));
  // An unknown mode gives zero without a message, which is why four failing splines leave only
  // three lines.
  Spline odd(static_cast<SplineMode>(9), kThree);
  EXPECT_EQ(odd.getPoint(0.5F), Vec3(0.F, 0.F, 0.F));  // silently
  ASSERT_EQ(log.lines().size(), 3u);
  EXPECT_EQ(log.lines()[0], "Spline error: less than 4 knots or not a multiple of 4.");
  EXPECT_EQ(log.lines()[1], "Spline error: less than 2 knots.");
  EXPECT_EQ(log.lines()[2], "Spline error: less than 2 knots.");
  EXPECT_EQ(log.levels()[0], qn::LogLevel::WARN);

  // Below WARN the messages are not written.
  const qn::LogLevel saved = qn::logLevel;
  // The level is global to the process, so it is put back straight after the call for the tests
  // that follow.
  qn::logLevel = qn::LogLevel::ERROR;
  bz.getPoint(0.5F);
  qn::logLevel = saved;
  EXPECT_EQ(log.lines().size(), 3u);
}

TEST(Spline, KnotEditingChecksIndices) {
  LogCapture log;
  Spline s(SplineMode::LINEAR, kThree);
  s.insertKnot(0, Vec3(9.F, 9.F, 9.F));
  s.insertKnot(99, Vec3(8.F, 8.F, 8.F));  // past the end: appended
  ASSERT_EQ(s.getKnotCount(), 5u);
  EXPECT_EQ(s.getKnot(0), Vec3(9.F, 9.F, 9.F));
  EXPECT_EQ(s.getKnot(4), Vec3(8.F, 8.F, 8.F));
  EXPECT_TRUE(log.lines().empty());

  EXPECT_FALSE(s.removeKnot(5));
  EXPECT_FALSE(s.setKnot(5, Vec3(1.F, 1.F, 1.F)));
  // An index out of range still yields a reference, but to a vector outside the knots. It is zero
  // again on the next call, so a value written through it does not leak into later results.
  Vec3& bogus = s.getKnot(17);
  EXPECT_EQ(bogus, Vec3(0.F, 0.F, 0.F));
  bogus.x = 42.F;  // writing through it touches no knot
  EXPECT_EQ(s.getKnotCount(), 5u);
  for (const Vec3& k : s.getKnots()) EXPECT_NE(k.x, 42.F);
  EXPECT_EQ(s.getKnot(17), Vec3(0.F, 0.F, 0.F));
  // Four calls are refused: removeKnot, setKnot and getKnot twice.
  EXPECT_EQ(log.lines().size(), 8u);  // two lines per refused call
  EXPECT_EQ(log.lines()[1], "Spline::removeKnot: index 5 out of range (5 knots)");

  EXPECT_TRUE(s.removeKnot(0));
  // Removing one of the five knots leaves four, so index 3 is now the last.
  EXPECT_TRUE(s.setKnot(3, Vec3(2.F, 2.F, 2.F)));
  EXPECT_EQ(s.getKnots().back(), Vec3(2.F, 2.F, 2.F));
  EXPECT_EQ(s.getKnots().front(), kThree.front());
  s.clearKnots();
  EXPECT_EQ(s.getKnotCount(), 0u);
}

TEST(Spline, CreateCloneCopy) {
  // Creating and cloning do not check the knot count: three are too few to evaluate a Bezier curve
  // but are kept as given. The raw pointer returned is taken over by the smart pointer, which
  // brings the count to 1.
  qn::IntrusivePtr<Spline> a(Spline::create(SplineMode::BEZIER, kThree));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->getRefCount(), 1u);
  qn::IntrusivePtr<Spline> b(Spline::clone(*a));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->getMode(), SplineMode::BEZIER);
  EXPECT_EQ(b->getKnots(), kThree);
  a->addKnot(Vec3(5.F, 5.F, 5.F));
  EXPECT_EQ(b->getKnotCount(), 3u);  // a copy, not shared

  Spline c;
  // Copying replaces both mode and knots of the target and returns it; the four knots include the
  // one added to a after the clone.
  EXPECT_EQ(Spline::copy(&c, *a), &c);
  EXPECT_EQ(c.getKnotCount(), 4u);
  EXPECT_EQ(c.getMode(), SplineMode::BEZIER);

  LogCapture log;
  EXPECT_EQ(Spline::copy(nullptr, *a), nullptr);
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(log.lines()[1], "Spline::copy: target spline is null");

  c.setModeAndKnots(SplineMode::LINEAR, kThree);
  EXPECT_EQ(c.getMode(), SplineMode::LINEAR);
  EXPECT_EQ(c.getKnots(), kThree);
}

}  // namespace spline_test
}  // namespace
