/*
 * Implements the out-of-line maths helpers, the two power curves and the base object's allocation,
 * which goes through the extension.
 */
#include "spine/MathUtil.h"

#include <cmath>
#include <random>

#include "spine/SpineObject.h"

namespace spine {

const float MathUtil::Pi = 3.1415926535897932385F;
const float MathUtil::Pi_2 = 3.1415926535897932385F * 2;
const float MathUtil::Deg_Rad = 3.1415926535897932385F / 180.F;
const float MathUtil::Rad_Deg = 180.F / 3.1415926535897932385F;

float MathUtil::acos(float x) { return std::acos(x); }
float MathUtil::fmod(float a, float b) { return std::fmod(a, b); }
float MathUtil::pow(float a, float b) { return std::pow(a, b); }

float MathUtil::random() {
  // Per thread, so effects on several threads need no lock.
  thread_local std::mt19937 engine{std::random_device{}()};
  return std::uniform_real_distribution<float>(0.F, 1.F)(engine);
}

float MathUtil::randomTriangular(float min, float max) { return randomTriangular(min, max, (min + max) * 0.5F); }

// Inverts the triangular distribution: u picks the side of the mode, then a square root gives the
// distance from that end. For 0, 10 and mode 5, u = 0.02 gives sqrt(0.02 * 10 * 5) = 1.
float MathUtil::randomTriangular(float min, float max, float mode) {
  float u = random();
  float d = max - min;
  // Equal bounds would divide by zero below.
  if (d == 0.F) return min;
  if (u <= (mode - min) / d) return min + std::sqrt(u * d * (mode - min));
  return max - std::sqrt((1 - u) * d * (max - mode));
}

float PowInterpolation::apply(float a) {
  if (a <= 0.5F) return std::pow(a * 2, static_cast<float>(power)) / 2;
  // An even power loses the minus sign of a - 1, so the divisor restores it: power 2 at 0.75 gives
  // 0.25 / -2 + 1 = 0.875.
  return std::pow((a - 1) * 2, static_cast<float>(power)) / (power % 2 == 0 ? -2.F : 2.F) + 1;
}

float PowOutInterpolation::apply(float a) {
  return std::pow(a - 1, static_cast<float>(power)) * (power % 2 == 0 ? -1.F : 1.F) + 1;
}

SpineObject::~SpineObject() = default;
const RTTI SpineObject::rtti("SpineObject");
const RTTI& SpineObject::getRTTI() const { return rtti; }

void* SpineObject::operator new(size_t size) {
  // The default extension returns null for size 0, which would look like a failure, so at least
  // one byte is requested.
  void* p = SpineExtension::alloc<char>(size == 0 ? 1 : size, __FILE__, __LINE__);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void SpineObject::operator delete(void* p) { SpineExtension::free(p, __FILE__, __LINE__); }

}  // namespace spine
