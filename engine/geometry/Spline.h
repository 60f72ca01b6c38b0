#pragma once
#include <cstdint>
#include <vector>

#include "geometry/Enums.h"
#include "math/Vec3.h"

namespace qn {
namespace geometry {

enum class SplineMode : int32_t { LINEAR = 0, BEZIER = 1, CATMULL_ROM = 2 };

// Knot indices are checked: an out-of-range index is reported and changes nothing.
class Spline final : public ShapeBase {
 public:
  static constexpr uint32_t WHOLE = 0xFFFFFFFFU;

  explicit Spline(SplineMode mode = SplineMode::CATMULL_ROM, std::vector<Vec3> knots = {});

  static Spline* create(SplineMode mode, const std::vector<Vec3>& knots);
  static Spline* clone(const Spline& s);
  // Null target: reported, returns null.
  static Spline* copy(Spline* out, const Spline& s);

  void setMode(SplineMode mode) { _mode = mode; }
  SplineMode getMode() const { return _mode; }
  void setKnots(const std::vector<Vec3>& knots) { _knots = knots; }
  const std::vector<Vec3>& getKnots() const { return _knots; }
  void clearKnots() { _knots.clear(); }
  uint32_t getKnotCount() const { return static_cast<uint32_t>(_knots.size()); }
  void addKnot(const Vec3& knot) { _knots.push_back(knot); }
  void setModeAndKnots(SplineMode mode, const std::vector<Vec3>& knots);
  void insertKnot(uint32_t index, const Vec3& knot);
  bool removeKnot(uint32_t index);
  bool setKnot(uint32_t index, const Vec3& knot);
  // An out-of-range index gives a reference to a zero vector that belongs to no knot.
  Vec3& getKnot(uint32_t index);
  const Vec3& getKnot(uint32_t index) const;

  Vec3 getPoint(float t, uint32_t index = WHOLE) const;
  std::vector<Vec3> getPoints(uint32_t num, uint32_t index = WHOLE) const;

 private:
  SplineMode _mode;
  std::vector<Vec3> _knots;
  mutable Vec3 _outOfRange;
};

}  // namespace geometry
}  // namespace qn
