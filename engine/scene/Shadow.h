#pragma once
// Scene shadows: the serialisable settings (ShadowsInfo) and the pipeline's resource (Shadows). The resource
// keeps the pipeline macro "QN_SHADOW_TYPE" in step (0 off, 1 planar, 2 shadow map) and owns the planar
// shadow materials, made from the effect "pipeline/planar-shadow" on first use.
//
// The shadows' two planar materials are made once and finished at once by the shadows' `destroy`
// (EnvironmentSettings.cpp).
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/RefCounted.h"
#include "geometry/Sphere.h"
#include "math/Color.h"
#include "math/Mat4.h"
#include "math/Vec2.h"
#include "math/Vec3.h"
#include "math/Vec4.h"

namespace qn {

class Material;
class Node;

namespace gfx {
class Shader;
}

namespace scene {

struct IMacroPatch;
class ShadowsInfo;

class Shadows {
 public:
  Shadows();
  ~Shadows();
  Shadows(const Shadows&) = delete;
  Shadows& operator=(const Shadows&) = delete;

  void initialize(const ShadowsInfo& info);
  // Writes "QN_SHADOW_TYPE" (nothing without a pipeline) and, once activated, tells the root when its value
  // changes so passes are built for the new value; makes the planar materials for the planar type.
  void activate();
  void destroy();
  gfx::Shader* getPlanarShader(const std::vector<IMacroPatch>& patches);
  gfx::Shader* getPlanarInstanceShader(const std::vector<IMacroPatch>& patches);

  bool isEnabled() const { return enabled; }
  void setEnabled(bool v) {
    enabled = v;
    activate();
  }
  int32_t getType() const { return type; }
  void setType(int32_t v) {
    type = enabled ? v : 2;
    activate();
  }
  void setShadowMapSize(float s) {
    size = Vec2(s, s);
    shadowMapDirty = true;
  }
  const Vec2& getShadowMapSize() const { return size; }
  void setShadowColor(const Color& c);
  const Vec4& getShadowColor4f() const { return shadowColor4f; }
  const Color& getShadowColor() const { return shadowColor; }
  const Mat4& getMatLight() const { return matLight; }
  // The planar-shadow material whose first pass flattens casters onto the plane; made from
  // "pipeline/planar-shadow" on first use unless one is set.
  Material* getMaterial() const { return _material.get(); }
  void setMaterial(Material* material);
  Material* getInstancingMaterial() const { return _instancingMaterial.get(); }

  bool enabled{false};
  // Set once its settings activated it; from then on a change of the shadow macro notifies the root.
  bool activated{false};
  bool shadowMapDirty{false};
  int32_t type{2};  // 0 planar, 1 shadow map, 2 none
  float distance{0.F};
  float planeBias{1.F};
  uint32_t maxReceived{4};
  geometry::Sphere sphere{0.F, 0.F, 0.F, 0.01F};
  Vec2 size{1024.F, 1024.F};
  Vec3 normal{0.F, 1.F, 0.F};
  Color shadowColor{0, 0, 0, 76};
  Vec4 shadowColor4f{0.F, 0.F, 0.F, 76.F / 255.F};
  // Projects a world position along the main light onto the shadow plane.
  Mat4 matLight;

 private:
  void createPlanarMaterials();

  IntrusivePtr<Material> _material;
  IntrusivePtr<Material> _instancingMaterial;
};

class ShadowsInfo : public RefCounted {
 public:
  void activate(Shadows* resource) {
    _resource = resource;
    if (resource == nullptr) return;
    resource->initialize(*this);
    resource->activate();  // activated is clear here: no notification
    resource->activated = true;
  }
  Shadows* getResource() const { return _resource; }
  // Links without copying (the settings' raw "_resource").
  void setResource(Shadows* resource) { _resource = resource; }

  void setEnabled(bool v);
  bool isEnabled() const { return enabled; }
  void setType(int32_t v);
  int32_t getType() const { return type; }
  void setShadowColor(const Color& c);
  const Color& getShadowColor() const { return shadowColor; }
  void setPlaneDirection(const Vec3& v);
  const Vec3& getPlaneDirection() const { return planeDirection; }
  void setPlaneHeight(float v);
  float getPlaneHeight() const { return planeHeight; }
  void setPlaneBias(float v);
  float getPlaneBias() const { return planeBias; }
  void setMaxReceived(uint32_t v);
  uint32_t getMaxReceived() const { return maxReceived; }
  void setShadowMapSize(float s);
  float getShadowMapSize() const { return shadowMapSize.x; }
  // The plane through the node's world position, facing the node's rotated up axis (the info only).
  void setPlaneFromNode(Node* node);

  bool enabled{false};
  int32_t type{0};
  uint32_t maxReceived{4};
  float planeHeight{0.F};
  float planeBias{1.F};
  Vec2 shadowMapSize{1024.F, 1024.F};
  Vec3 planeDirection{0.F, 1.F, 0.F};
  Color shadowColor{0, 0, 0, 76};

 private:
  Shadows* _resource{nullptr};
};

}  // namespace scene
}  // namespace qn
