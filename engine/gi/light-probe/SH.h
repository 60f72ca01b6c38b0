#pragma once
// qn::gi::SH: second-order real spherical harmonics (nine basis functions, bands 0 to 2) as light probes
// store them, with the two steps a model runs on an interpolated sample before the GPU sees it: ringing
// reduction and packing into its SH uniform block ("QNSH", seven float4 members).
//
// `SH` (nine-coefficient basis and factor tables, ringing reduction, packing into the 28-float "QNSH" block).
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "math/Vec3.h"

namespace qn {

template <typename T>
class TypedArrayTemp;

namespace gi {

class SH {
 public:
  static constexpr uint32_t COEFFICIENT_COUNT = 9;
  static constexpr uint32_t UBO_FLOAT_COUNT = 28;

  // Writes the 28 floats of the SH block at data[offset .. offset + 27]; coefficients holds at least nine
  // entries (fewer: nothing is written).
  static void updateUBO(float* data, const std::vector<Vec3>& coefficients);
  static void updateUBO(TypedArrayTemp<float>& data, uint32_t offset, const std::vector<Vec3>& coefficients);
  // Scales band l by 1 / (1 + lambda l^2 (l + 1)^2); lambda 0 leaves the list as it is.
  static void reduceRinging(std::vector<Vec3>& coefficients, float lambda);

  // The basis functions of a unit direction, in coefficient order (built for tools; not evaluated here).
  static const std::vector<std::function<float(const Vec3&)>>& getBasisFunctions();
  // Each basis constant divided by pi, in coefficient order.
  static const std::array<float, COEFFICIENT_COUNT>& getBasisFactors();
};

}  // namespace gi
}  // namespace qn
