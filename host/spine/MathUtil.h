#pragma once
// Float helpers and the interpolation curves the swirl effect uses. The trigonometry is inline: bone
// transforms call it for every bone every frame.
#include <cmath>

namespace spine {

class MathUtil {
 public:
  static const float Pi;
  static const float Pi_2;
  static const float Deg_Rad;
  static const float Rad_Deg;

  static float signum(float x) { return x > 0.F ? 1.F : (x < 0.F ? -1.F : 0.F); }
  static float clamp(float x, float lower, float upper) { return x < lower ? lower : (x > upper ? upper : x); }
  static float abs(float x) { return std::fabs(x); }
  static float sin(float radians) { return std::sin(radians); }
  static float cos(float radians) { return std::cos(radians); }
  static float sinDeg(float degrees) { return std::sin(degrees * (3.1415926535897932385F / 180.F)); }
  static float cosDeg(float degrees) { return std::cos(degrees * (3.1415926535897932385F / 180.F)); }
  static float atan2(float y, float x) { return std::atan2(y, x); }
  static float acos(float x);
  static float sqrt(float x) { return std::sqrt(x); }
  static float fmod(float a, float b);
  static bool isNan(float x) { return x != x; }
  // Uniform in [0, 1).
  static float random();
  static float randomTriangular(float min, float max);
  static float randomTriangular(float min, float max, float mode);
  static float pow(float a, float b);
};

class Interpolation {
 public:
  virtual float apply(float a) = 0;
  virtual float interpolate(float start, float end, float a) { return start + (end - start) * apply(a); }
  virtual ~Interpolation() = default;
};

// Ease in and out by a power: slow at both ends.
class PowInterpolation : public Interpolation {
 public:
  explicit PowInterpolation(int power) : power(power) {}
  float apply(float a) override;
  int power;
};

// Ease out by a power: fast at the start, slow at the end.
class PowOutInterpolation : public Interpolation {
 public:
  explicit PowOutInterpolation(int power) : power(power) {}
  float apply(float a) override;
  int power;
};

}  // namespace spine
