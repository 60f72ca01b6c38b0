/*
 * Keeps an ordered list of knots and evaluates points on the curve through or around them.
 * getPoint checks the knot count against the mode, turns t into a segment and a local parameter,
 * then blends that segment's knots; getPoints calls it at even steps. The knot editing methods
 * change the list that the next evaluation reads.
 */
#include "geometry/Spline.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "base/Log.h"

namespace qn {
namespace geometry {

Spline::Spline(SplineMode mode, std::vector<Vec3> knots)
    : ShapeBase(ShapeEnum::SHAPE_SPLINE), _mode(mode), _knots(std::move(knots)) {}

Spline* Spline::create(SplineMode mode, const std::vector<Vec3>& knots) {
  return new (std::nothrow) Spline(mode, knots);
}

Spline* Spline::clone(const Spline& s) { return new (std::nothrow) Spline(s._mode, s._knots); }

Spline* Spline::copy(Spline* out, const Spline& s) {
  if (out == nullptr) {
    QN_LOG_ERROR("Spline::copy: target spline is null");
    return nullptr;
  }
  out->_mode = s._mode;
  out->_knots = s._knots;
  return out;
}

void Spline::setModeAndKnots(SplineMode mode, const std::vector<Vec3>& knots) {
  _mode = mode;
  _knots = knots;
}

// An index at or past the end appends, whereas removeKnot and setKnot refuse it.
void Spline::insertKnot(uint32_t index, const Vec3& knot) {
  if (index < _knots.size()) {
    _knots.insert(_knots.begin() + index, knot);
  } else {
    _knots.push_back(knot);
  }
}

bool Spline::removeKnot(uint32_t index) {
  if (index >= _knots.size()) {
    QN_LOG_ERROR("Spline::removeKnot: index %u out of range (%zu knots)", index, _knots.size());
    return false;
  }
  _knots.erase(_knots.begin() + index);
  return true;
}

bool Spline::setKnot(uint32_t index, const Vec3& knot) {
  if (index >= _knots.size()) {
    QN_LOG_ERROR("Spline::setKnot: index %u out of range (%zu knots)", index, _knots.size());
    return false;
  }
  _knots[index] = knot;
  return true;
}

Vec3& Spline::getKnot(uint32_t index) {
  if (index >= _knots.size()) {
    QN_LOG_ERROR("Spline::getKnot: index %u out of range (%zu knots)", index, _knots.size());
    // Cleared on each miss, because a caller may have written through the reference handed out
    // earlier.
    _outOfRange.setZero();
    return _outOfRange;
  }
  return _knots[index];
}

const Vec3& Spline::getKnot(uint32_t index) const {
  if (index >= _knots.size()) {
    QN_LOG_ERROR("Spline::getKnot: index %u out of range (%zu knots)", index, _knots.size());
    _outOfRange.setZero();
    return _outOfRange;
  }
  return _knots[index];
}

Vec3 Spline::getPoint(float t, uint32_t index) const {
  const auto n = static_cast<uint32_t>(_knots.size());
  uint32_t segments = 0;
  switch (_mode) {
    case SplineMode::LINEAR:
    case SplineMode::CATMULL_ROM:
      if (n < 2) {
        QN_LOGW("Spline error: less than 2 knots.");
        return Vec3(0.F, 0.F, 0.F);
      }
      segments = n - 1;
      break;
    case SplineMode::BEZIER:
      if (n < 4 || n % 4 != 0) {
        QN_LOGW("Spline error: less than 4 knots or not a multiple of 4.");
        return Vec3(0.F, 0.F, 0.F);
      }
      // Bezier segments share no knots: 8 knots make 2 segments, 0-3 and 4-7, so a joined curve
      // must repeat the meeting point.
      segments = n / 4;
      break;
    default:
      return Vec3(0.F, 0.F, 0.F);
  }

  t = t >= 0.F ? std::min(t, 1.F) : 0.F;  // NaN counts as 0, so the segment index stays defined
  // Each segment gets an equal share of t whatever its length. With 4 segments delta is 0.25, so t
  // = 0.6 gives segment 2 and a local t of 0.4.
  if (index == WHOLE) {
    const float delta = 1.F / static_cast<float>(segments);
    index = static_cast<uint32_t>(std::floor(t / delta));
    t = std::fmod(t, delta) / delta;
  }
  // On the whole curve t = 1 gives index == segments, which has no knots after it, so the last
  // knot is the answer. An explicit index past the end gets the same.
  if (index >= segments) return _knots.back();

  switch (_mode) {
    case SplineMode::LINEAR:
      return _knots[index] * (1.F - t) + _knots[index + 1] * t;
    case SplineMode::BEZIER: {
      const Vec3& p0 = _knots[index * 4];
      const Vec3& p1 = _knots[index * 4 + 1];
      const Vec3& p2 = _knots[index * 4 + 2];
      const Vec3& p3 = _knots[index * 4 + 3];
      const float u = 1.F - t;
      return p0 * (u * u * u) + p1 * (3.F * t * u * u) + p2 * (3.F * t * t * u) + p3 * (t * t * t);
    }
    default: {
      // Catmull-Rom needs a knot on either side of the segment, so the first or last knot stands
      // in for a missing one. The weights are 0, 1, 0, 0 at t = 0 and 0, 0, 1, 0 at t = 1, so the
      // curve passes through its knots.
      const Vec3& p0 = index > 0 ? _knots[index - 1] : _knots[0];
      const Vec3& p1 = _knots[index];
      const Vec3& p2 = _knots[index + 1];
      const Vec3& p3 = index + 2 < n ? _knots[index + 2] : _knots[index + 1];
      const float t2 = t * t;
      const float t3 = t2 * t;
      return p0 * (-0.5F * t3 + t2 - 0.5F * t) + p1 * (1.5F * t3 - 2.5F * t2 + 1.F) +
             p2 * (-1.5F * t3 + 2.F * t2 + 0.5F * t) + p3 * (0.5F * t3 - 0.5F * t2);
    }
  }
}

std::vector<Vec3> Spline::getPoints(uint32_t num, uint32_t index) const {
  std::vector<Vec3> points;
  if (num == 0) return points;
  // A single sample is handled apart because last would be 0 and the division below undefined.
  // With num = 5 the samples fall at 0, 0.25, 0.5, 0.75 and 1.
  if (num == 1) {
    points.push_back(getPoint(0.F, index));
    return points;
  }
  points.reserve(num);
  const auto last = static_cast<float>(num - 1);
  for (uint32_t i = 0; i < num; ++i) points.push_back(getPoint(static_cast<float>(i) / last, index));
  return points;
}

}  // namespace geometry
}  // namespace qn
