/*
 * Holds the illuminance of a box-bound directional light as separate HDR and LDR values, plus the
 * pose vectors that callers read through const getters.
 */
#pragma once
// qn::scene::RangedDirectionalLight: a directional light limited to the node's box (position, rotation and
// scale of the node).
#include "scene/Light.h"

namespace qn {
namespace scene {

class RangedDirectionalLight final : public Light {
 public:
  RangedDirectionalLight() : Light(LightType::RANGED_DIRECTIONAL) {}
  ~RangedDirectionalLight() override = default;

  void initialize() override;
  void update() override;

  float getIlluminance() const;
  void setIlluminance(float v);
  float getIlluminanceHDR() const { return _illuminanceHDR; }
  void setIlluminanceHDR(float v) { _illuminanceHDR = v; }
  float getIlluminanceLDR() const { return _illuminanceLDR; }
  void setIlluminanceLDR(float v) { _illuminanceLDR = v; }
  // The references point into the light itself, so a kept one shows later changes and dies with
  // the light.
  const Vec3& getDirection() const { return _direction; }
  const Vec3& getPosition() const { return _position; }
  const Vec3& getScale() const { return _scale; }
  const Vec3& getRight() const { return _right; }

 private:
  float _illuminanceHDR{65000.F};
  float _illuminanceLDR{1.F};
  // The defaults describe an unrotated box at the origin, facing -Z with +X as right.
  Vec3 _direction{0.F, 0.F, -1.F};
  Vec3 _position{0.F, 0.F, 0.F};
  Vec3 _scale{1.F, 1.F, 1.F};
  Vec3 _right{1.F, 0.F, 0.F};
};

}  // namespace scene
}  // namespace qn
