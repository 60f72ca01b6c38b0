#pragma once
// Scene shadows: the serialisable settings (ShadowsInfo) and the pipeline's resource (Shadows).
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/RefCounted.h"
#include "math/Color.h"
#include "math/Mat4.h"
#include "math/Vec2.h"
#include "math/Vec3.h"
#include "math/Vec4.h"

namespace qn {

class Material;

namespace gfx {
class Shader;
}  // namespace gfx

namespace scene {

class ShadowsInfo;
struct IMacroPatch;

class Shadows {
 public:
  Shadows();
  ~Shadows();
  Shadows(const Shadows&) = delete;
  Shadows& operator=(const Shadows&) = delete;

  void initialize(const ShadowsInfo& info);
  // The planar-shadow material whose first pass flattens casters onto the plane (none until one is set).
  Material* getMaterial() const { return _material.get(); }
  void setMaterial(Material* material);
  // That pass's shader variant for a sub-model's macro patches; null without a material.
  gfx::Shader* getPlanarShader(const std::vector<IMacroPatch>& patches) const;

  bool enabled{false};
  bool shadowMapDirty{false};
  int32_t type{2};  // 0 planar, 1 shadow map, 2 none
  float distance{0.F};
  float planeBias{1.F};
  uint32_t maxReceived{4};
  Vec2 size{1024.F, 1024.F};
  Vec3 normal{0.F, 1.F, 0.F};
  Color shadowColor{0, 0, 0, 76};
  Vec4 shadowColor4f{0.F, 0.F, 0.F, 76.F / 255.F};
  // Projects a world position along the main light onto the shadow plane.
  Mat4 matLight;

 private:
  IntrusivePtr<Material> _material;
};

class ShadowsInfo : public RefCounted {
 public:
  void activate(Shadows* resource) {
    _resource = resource;
    if (resource != nullptr) resource->initialize(*this);
  }
  Shadows* getResource() const { return _resource; }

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

inline void Shadows::initialize(const ShadowsInfo& info) {
  enabled = info.enabled;
  type = info.enabled ? info.type : 2;
  normal = info.planeDirection;
  distance = info.planeHeight;
  planeBias = info.planeBias;
  maxReceived = info.maxReceived;
  if (std::abs(info.shadowMapSize.x - size.x) > 0.1F) {
    size = Vec2(info.shadowMapSize.x, info.shadowMapSize.x);
    shadowMapDirty = true;
  }
  shadowColor = info.shadowColor;
  shadowColor4f = Vec4(info.shadowColor.r / 255.F, info.shadowColor.g / 255.F, info.shadowColor.b / 255.F,
                       info.shadowColor.a / 255.F);
}

}  // namespace scene
}  // namespace qn
