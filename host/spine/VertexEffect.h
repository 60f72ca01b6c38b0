#pragma once
// Effects that move each drawn vertex: jitter (random offsets) and swirl (a twist about a centre, fading
// with distance through an interpolation).
#include "spine/Color.h"
#include "spine/MathUtil.h"
#include "spine/Skeleton.h"

namespace spine {

class VertexEffect : public SpineObject {
 public:
  virtual void begin(Skeleton& skeleton) = 0;
  virtual void transform(float& x, float& y, float& u, float& v, Color& light, Color& dark) = 0;
  virtual void end() = 0;
  // The position-only form the renderers use.
  void transform(float& x, float& y);
};

class JitterVertexEffect : public VertexEffect {
 public:
  JitterVertexEffect(float jitterX, float jitterY) : _jitterX(jitterX), _jitterY(jitterY) {}
  void begin(Skeleton&) override {}
  void transform(float& x, float& y, float& u, float& v, Color& light, Color& dark) override;
  using VertexEffect::transform;
  void end() override {}
  SPINE_PROPERTY(float, JitterX, _jitterX)
  SPINE_PROPERTY(float, JitterY, _jitterY)

 private:
  float _jitterX, _jitterY;
};

class SwirlVertexEffect : public VertexEffect {
 public:
  // The interpolation is not owned; null turns by the distance linearly.
  SwirlVertexEffect(float radius, Interpolation* interpolation) : _radius(radius), _interpolation(interpolation) {}
  // The centre in world space: the skeleton's position plus the centre offset.
  void begin(Skeleton& skeleton) override;
  void transform(float& x, float& y, float& u, float& v, Color& light, Color& dark) override;
  using VertexEffect::transform;
  void end() override {}
  SPINE_PROPERTY(float, CenterX, _centerX)
  SPINE_PROPERTY(float, CenterY, _centerY)
  SPINE_PROPERTY(float, Radius, _radius)
  // Degrees; kept in radians.
  float getAngle() const { return _angle * MathUtil::Rad_Deg; }
  void setAngle(float degrees) { _angle = degrees * MathUtil::Deg_Rad; }
  SPINE_PROPERTY(float, WorldX, _worldX)
  SPINE_PROPERTY(float, WorldY, _worldY)

 private:
  float _centerX{0}, _centerY{0};
  float _radius;
  float _angle{0};
  float _worldX{0}, _worldY{0};
  Interpolation* _interpolation;
};

}  // namespace spine
