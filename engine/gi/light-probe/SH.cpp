/*
 * Prepares a nine-coefficient RGB sample for the GPU: reduceRinging damps the higher bands in
 * place, then updateUBO folds in the basis factors and packs 28 floats. Damping has to come first,
 * because packing mixes coefficient 6 into the constant term. The basis table, the factor table
 * and the packing share one coefficient order, so a change to one must be made in all three.
 */
#include "gi/light-probe/SH.h"

#include <cmath>

#include "bindings/manual/jsb_conversions_typed_array.h"

namespace qn {
namespace gi {

namespace {

// Band 1 runs y, z, x, which is why the packing reads coefficients 3, 1, 2 to get x, y, z.
const std::vector<std::function<float(const Vec3&)>> kBasis{
    [](const Vec3& /*v*/) { return 0.282095F; },
    [](const Vec3& v) { return 0.488603F * v.y; },
    [](const Vec3& v) { return 0.488603F * v.z; },
    [](const Vec3& v) { return 0.488603F * v.x; },
    [](const Vec3& v) { return 1.09255F * v.x * v.y; },
    [](const Vec3& v) { return 1.09255F * v.y * v.z; },
    [](const Vec3& v) { return 0.946175F * std::fma(v.z, v.z, -0.333333F); },
    [](const Vec3& v) { return 1.09255F * v.x * v.z; },
    [](const Vec3& v) { return 0.546274F * (v.x * v.x - v.y * v.y); },
};

const std::array<float, SH::COEFFICIENT_COUNT> kFactors{0.0897936F, 0.155527F, 0.155527F, 0.155527F, 0.347769F,
                                                        0.347769F,  0.301177F, 0.347769F, 0.173884F};

}  // namespace

const std::vector<std::function<float(const Vec3&)>>& SH::getBasisFunctions() { return kBasis; }
const std::array<float, SH::COEFFICIENT_COUNT>& SH::getBasisFactors() { return kFactors; }

// Floats 0-11 hold one group of four per colour channel: the x, y, z terms and the constant.
// Floats 12-23 do the same for xy, yz, z^2 and xz, and 24-26 hold x^2 - y^2 for the three
// channels.
void SH::updateUBO(float* out, const std::vector<Vec3>& c) {
  if (out == nullptr || c.size() < COEFFICIENT_COUNT) return;
  const auto& f = kFactors;
  // The constant term carries the -1/3 part of basis 6: c0 f0 + (c6 f6) / -3.
  out[0] = c[3].x * f[3];
  out[1] = c[1].x * f[1];
  out[2] = c[2].x * f[2];
  // With c0 = c6 = 1 this gives 0.0897936 - 0.100392, about -0.0106.
  out[3] = std::fma(c[6].x * f[6], 1.F / -3.F, c[0].x * f[0]);
  out[4] = c[3].y * f[3];
  out[5] = c[1].y * f[1];
  out[6] = c[2].y * f[2];
  out[7] = std::fma(c[6].y * f[6], 1.F / -3.F, c[0].y * f[0]);
  out[8] = c[3].z * f[3];
  out[9] = c[1].z * f[1];
  out[10] = c[2].z * f[2];
  out[11] = std::fma(c[6].z * f[6], 1.F / -3.F, c[0].z * f[0]);
  out[12] = c[4].x * f[4];
  out[13] = c[5].x * f[5];
  out[14] = c[6].x * f[6];
  out[15] = c[7].x * f[7];
  out[16] = c[4].y * f[4];
  out[17] = c[5].y * f[5];
  out[18] = c[6].y * f[6];
  out[19] = c[7].y * f[7];
  out[20] = c[4].z * f[4];
  out[21] = c[5].z * f[5];
  out[22] = c[6].z * f[6];
  out[23] = c[7].z * f[7];
  out[24] = c[8].x * f[8];
  out[25] = c[8].y * f[8];
  out[26] = c[8].z * f[8];
  out[27] = 0.F;
}

// The offset counts floats. The sum is taken in 64 bits because offset 4294967290 plus 28 would
// wrap to 22 in 32 bits and pass the test.
void SH::updateUBO(TypedArrayTemp<float>& data, uint32_t offset, const std::vector<Vec3>& coefficients) {
  // Never past the array: a block that does not fit is not written.
  if (data.empty() || static_cast<uint64_t>(offset) + UBO_FLOAT_COUNT > data.length()) return;
  updateUBO(data.data() + offset, coefficients);
}

void SH::reduceRinging(std::vector<Vec3>& coefficients, float lambda) {
  if (lambda == 0.F) return;
  const size_t n = coefficients.size() < COEFFICIENT_COUNT ? coefficients.size() : COEFFICIENT_COUNT;
  for (size_t i = 0; i < n; ++i) {
    // Maps the index to its band: 0, then 1-3, then 4-8. With lambda 0.01, band 1 is scaled by
    // 1/1.04 and band 2 by 1/1.36, while band 0 keeps its value. A second call damps again.
    const float l = i == 0 ? 0.F : (i < 4 ? 1.F : 2.F);
    const float scale = 1.F / (1.F + lambda * l * l * (l + 1.F) * (l + 1.F));
    coefficients[i] *= scale;
  }
}

}  // namespace gi
}  // namespace qn
