#pragma once
// qn::scene::SphereLight: a local light of a given size and range; its box follows the node.
#include "geometry/AABB.h"
#include "scene/Light.h"

namespace qn {
namespace scene {

class SphereLight final : public Light {
 public:
  SphereLight() : Light(LightType::SPHERE) {}
  ~SphereLight() override = default;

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
  const Vec3& getPosition() const { return _position; }
  void setPosition(const Vec3& v) { _position = v; }
  const geometry::AABB& getAABB() const { return _aabb; }

 private:
  bool _needUpdate{false};
  float _luminanceHDR{0.F};
  float _luminanceLDR{0.F};
  float _range{0.F};
  float _size{0.F};
  Vec3 _position;
  geometry::AABB _aabb;
};

}  // namespace scene
}  // namespace qn
