#pragma once
// qn::scene::SpotLight: a cone of light; position, direction, box and frustum follow the node.
#include "geometry/AABB.h"
#include "geometry/Frustum.h"
#include "scene/Light.h"

namespace qn {
namespace scene {

class SpotLight final : public Light {
 public:
  SpotLight();
  ~SpotLight() override = default;

  void initialize() override;
  void update() override;

  float getLuminance() const;
  void setLuminance(float v);
  float getLuminanceHDR() const { return _luminanceHDR; }
  void setLuminanceHDR(float v) { _luminanceHDR = v; }
  float getLuminanceLDR() const { return _luminanceLDR; }
  void setLuminanceLDR(float v) { _luminanceLDR = v; }
  // Set by the setters that change the bounds; update() recomputes them and clears it.
  bool isBoundsDirty() const { return _needUpdate; }
  float getRange() const { return _range; }
  void setRange(float v) {
    _range = v;
    _needUpdate = true;
  }
  float getSize() const { return _size; }
  void setSize(float v) { _size = v; }
  // The full cone angle in radians; the `spotAngle` getter gives the cosine of half of it.
  float getAngle() const { return _angle; }
  void setSpotAngle(float fullAngle);
  float getSpotAngle() const { return _spotAngle; }
  float getAngleAttenuationStrength() const { return _angleAttenuationStrength; }
  void setAngleAttenuationStrength(float v) {
    _angleAttenuationStrength = v;
    _needUpdate = true;
  }
  const Vec3& getDirection() const { return _direction; }
  const Vec3& getPosition() const { return _position; }
  const geometry::AABB& getAABB() const { return *_aabb; }
  const geometry::Frustum& getFrustum() const { return *_frustum; }
  void setFrustum(const geometry::Frustum& f) { *_frustum = f; }
  bool isShadowEnabled() const { return _shadowEnabled; }
  void setShadowEnabled(bool v) { _shadowEnabled = v; }
  // A float here (the shader reads it as one), unlike the directional light's integer kind.
  float getShadowPcf() const { return _shadowPcf; }
  void setShadowPcf(float v) { _shadowPcf = v; }
  float getShadowBias() const { return _shadowBias; }
  void setShadowBias(float v) { _shadowBias = v; }
  float getShadowNormalBias() const { return _shadowNormalBias; }
  void setShadowNormalBias(float v) { _shadowNormalBias = v; }

 private:
  bool _needUpdate{false};
  float _luminanceHDR{0.F};
  float _luminanceLDR{0.F};
  float _range{0.F};
  float _size{0.F};
  float _angle{0.F};
  float _spotAngle{0.F};
  float _angleAttenuationStrength{0.F};
  Vec3 _direction;
  Vec3 _position;
  IntrusivePtr<geometry::AABB> _aabb;
  IntrusivePtr<geometry::Frustum> _frustum;
  bool _shadowEnabled{false};
  float _shadowPcf{0.F};
  float _shadowBias{0.00001F};
  float _shadowNormalBias{0.F};
};

}  // namespace scene
}  // namespace qn
