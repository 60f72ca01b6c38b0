// Sphere, point and spot lights: local lights whose position and bounds follow their node.
#include <cmath>

#include "core/scene-graph/Node.h"
#include "scene/PointLight.h"
#include "scene/SphereLight.h"
#include "scene/SpotLight.h"

namespace qn {
namespace scene {

namespace {
constexpr float kPi = 3.1415927F;
}

// --- sphere

void SphereLight::initialize() {
  Light::initialize();
  _range = 1.F;
  _size = 0.15F;
  // The size must be set first because it scales the result: nt2lm(0.15) is about 0.888, which
  // gives a luminance near 1914.
  if (isHDR()) _luminanceHDR = 1700.F / nt2lm(_size);
  _luminanceLDR = 1.F;
}

void SphereLight::update() {
  // Without a node _needUpdate stays set, so a pending change is applied at the first update after
  // a node arrives.
  if (!_node || (!nodeMoved() && !_needUpdate)) return;
  _node->updateWorldTransform();
  _position = _node->getWorldPosition();
  _aabb.set(_position, Vec3(_range, _range, _range));
  _needUpdate = false;
}

float SphereLight::getLuminance() const { return isHDR() ? _luminanceHDR : _luminanceLDR; }

void SphereLight::setLuminance(float v) {
  // The flag is read at the time of the call, so only the value of the current mode changes and
  // the other one is kept.
  if (isHDR()) {
    _luminanceHDR = v;
  } else {
    _luminanceLDR = v;
  }
}

// --- point

void PointLight::initialize() {
  Light::initialize();
  _range = 1.F;
  // nt2lm(1) is about 39.48, so the default comes out near 43.06.
  if (isHDR()) _luminanceHDR = 1700.F / nt2lm(1.F);
  _luminanceLDR = 1.F;
}

void PointLight::update() {
  if (!_node || (!nodeMoved() && !_needUpdate)) return;
  _node->updateWorldTransform();
  _position = _node->getWorldPosition();
  _aabb.set(_position, Vec3(_range, _range, _range));
  _needUpdate = false;
}

float PointLight::getLuminance() const { return isHDR() ? _luminanceHDR : _luminanceLDR; }

void PointLight::setLuminance(float v) {
  if (isHDR()) {
    _luminanceHDR = v;
  } else {
    _luminanceLDR = v;
  }
}

// --- spot

SpotLight::SpotLight() : Light(LightType::SPOT), _aabb(new geometry::AABB()), _frustum(new geometry::Frustum()) {}

void SpotLight::initialize() {
  Light::initialize();
  _size = 0.15F;
  if (isHDR()) _luminanceHDR = 1700.F / nt2lm(_size);
  _luminanceLDR = 1.F;
  _range = std::cos(kPi / 6.F);
  _direction.set(1.F, -1.F, -1.F);
}

float SpotLight::getLuminance() const { return isHDR() ? _luminanceHDR : _luminanceLDR; }

void SpotLight::setLuminance(float v) {
  if (isHDR()) {
    _luminanceHDR = v;
  } else {
    _luminanceLDR = v;
  }
}

void SpotLight::setSpotAngle(float fullAngle) {
  _angle = fullAngle;
  // The stored cosine belongs to the half angle from the axis, in radians: a full angle of pi / 3
  // gives cos(pi / 6), about 0.866. The frustum uses the full angle, so update() has to rebuild
  // it.
  _spotAngle = std::cos(fullAngle * 0.5F);
  _needUpdate = true;
}

void SpotLight::update() {
  if (!_node || (!nodeMoved() && !_needUpdate)) return;
  _position = _node->getWorldPosition();
  // The local forward axis is turned by the node's rotation; normalising keeps it a unit vector
  // despite rounding.
  _direction = _forward;
  _direction.transformQuat(_node->getWorldRotation());
  _direction.normalize();
  _aabb->set(_position, Vec3(_range, _range, _range));

  const Mat4 view = _node->getWorldRT().getInversed();
  Mat4 proj;
  // The full cone angle is the field of view and the aspect is 1, so the square frustum encloses
  // the round cone. The far plane lies at the range.
  Mat4::createPerspective(_angle, 1.F, 0.001F, _range, true, -1.F, 1.F, 0, &proj);
  // World points pass through the view first and the projection second.
  const Mat4 viewProj = proj * view;
  // The planes are what the cone tests read; the corners come from the true inverse so they stay
  // meaningful for whoever draws or splits the frustum.
  _frustum->update(viewProj, viewProj.getInversed());
  _needUpdate = false;
}

}  // namespace scene
}  // namespace qn
