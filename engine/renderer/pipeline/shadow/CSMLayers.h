#pragma once
// qn::pipeline::CSMLayers: the cascaded-shadow layers of the main light, owned by the pipeline scene data.
// Scene culling updates them once per camera: split distances over the camera's depth range (up to four
// cascades), each cascade's light view, projection and culling frusta, and one whole-range special layer.
// Until the first update they hold identity matrices and zero distances, which the shadow writers read as
// "no cascade yet".
//
// `CSMLayers::update` (split distances recomputed on request, level change or a shadow-distance change above
// 1, per-cascade light cameras with texel snapping, a culling-only whole-range layer, the fixed area,
// duplicate-caster removal; levels held to the four-entry table).
#include <array>
#include <vector>

#include "geometry/AABB.h"
#include "geometry/Frustum.h"
#include "math/Mat4.h"
#include "math/Vec4.h"
#include "renderer/pipeline/PipelineSceneData.h"

namespace qn {

namespace scene {
class Camera;
class DirectionalLight;
}  // namespace scene

namespace pipeline {

inline constexpr int CSM_LEVEL_COUNT = 4;

class ShadowTransformInfo {
 public:
  explicit ShadowTransformInfo(int32_t level = 0) : _level(level) {}
  virtual ~ShadowTransformInfo() = default;

  int32_t getLevel() const { return _level; }
  float getShadowCameraFar() const { return _shadowCameraFar; }
  void setShadowCameraFar(float v) { _shadowCameraFar = v; }
  const Mat4& getMatShadowView() const { return _matShadowView; }
  void setMatShadowView(const Mat4& m) { _matShadowView = m; }
  const Mat4& getMatShadowProj() const { return _matShadowProj; }
  void setMatShadowProj(const Mat4& m) { _matShadowProj = m; }
  const Mat4& getMatShadowViewProj() const { return _matShadowViewProj; }
  void setMatShadowViewProj(const Mat4& m) { _matShadowViewProj = m; }
  const geometry::Frustum& getValidFrustum() const { return _validFrustum; }
  const geometry::Frustum& getSplitFrustum() const { return _splitFrustum; }
  const geometry::Frustum& getLightViewFrustum() const { return _lightViewFrustum; }
  const geometry::AABB& getCastLightViewBoundingBox() const { return _castLightViewBoundingBox; }

  const std::vector<RenderObject>& getShadowObjects() const { return _shadowObjects; }
  void setShadowObjects(std::vector<RenderObject> objects) { _shadowObjects = std::move(objects); }
  void addShadowObject(const RenderObject& obj) { _shadowObjects.push_back(obj); }
  void clearShadowObjects() { _shadowObjects.clear(); }

  // The light camera of this layer for the split frustum; with onlyForCulling the matrices stay.
  void createMatrix(const geometry::Frustum& splitFrustum, const scene::DirectionalLight* light, float shadowMapWidth,
                    bool onlyForCulling);
  void copyToValidFrustum(const geometry::Frustum& frustum) { _validFrustum = frustum; }
  void calculateValidFrustumOrtho(const Mat4& transform, float width, float height, float zNear, float zFar) {
    _validFrustum.createOrthographic(width, height, zNear, zFar, transform);
  }
  void calculateSplitFrustum(const Mat4& transform, float start, float end, float aspect, float fov) {
    _splitFrustum.split(start, end, aspect, fov, transform);
  }

 private:
  int32_t _level{0};
  float _shadowCameraFar{0.F};
  Mat4 _matShadowView;
  Mat4 _matShadowProj;
  Mat4 _matShadowViewProj;
  geometry::Frustum _validFrustum;
  geometry::Frustum _splitFrustum;
  geometry::Frustum _lightViewFrustum;
  geometry::AABB _castLightViewBoundingBox;
  std::vector<RenderObject> _shadowObjects;
};

class CSMLayerInfo : public ShadowTransformInfo {
 public:
  explicit CSMLayerInfo(int32_t level = 0);

  float getSplitCameraNear() const { return _splitCameraNear; }
  void setSplitCameraNear(float v) { _splitCameraNear = v; }
  float getSplitCameraFar() const { return _splitCameraFar; }
  void setSplitCameraFar(float v) { _splitCameraFar = v; }
  const Vec4& getCSMAtlas() const { return _csmAtlas; }
  void setCSMAtlas(const Vec4& v) { _csmAtlas = v; }

 private:
  float _splitCameraNear{0.F};
  float _splitCameraFar{0.F};
  Vec4 _csmAtlas;
};

class CSMLayers {
 public:
  CSMLayers();

  // The main light's cascades for the camera (nothing without a main light or enabled shadows).
  void update(const PipelineSceneData* sceneData, const scene::Camera* camera);

  ShadowTransformInfo* getSpecialLayer() { return &_specialLayer; }
  const ShadowTransformInfo* getSpecialLayer() const { return &_specialLayer; }
  // The cascade of `level` (0-3); null outside that range.
  CSMLayerInfo* getLayer(int level) {
    return level >= 0 && level < CSM_LEVEL_COUNT ? &_layers[static_cast<size_t>(level)] : nullptr;
  }
  const std::array<CSMLayerInfo, CSM_LEVEL_COUNT>& getLayers() const { return _layers; }
  int32_t getLevelCount() const { return _levelCount; }
  float getShadowDistance() const { return _shadowDistance; }

  const std::vector<RenderObject>& getCastShadowObjects() const { return _castShadowObjects; }
  void addCastShadowObject(const RenderObject& obj) { _castShadowObjects.push_back(obj); }
  void clearCastShadowObjects() { _castShadowObjects.clear(); }
  std::vector<RenderObject>& getLayerObjects() { return _layerObjects; }
  const std::vector<RenderObject>& getLayerObjects() const { return _layerObjects; }
  void addLayerObject(const RenderObject& obj) { _layerObjects.push_back(obj); }
  void clearLayerObjects() { _layerObjects.clear(); }

 private:
  void updateFixedArea(const scene::DirectionalLight* light);
  void splitFrustumLevels(const scene::DirectionalLight* light);
  void calculateCSM(const scene::Camera* camera, const scene::DirectionalLight* light, float mapWidth,
                    bool cascaded);

  int32_t _levelCount{0};
  ShadowTransformInfo _specialLayer{1};
  float _shadowDistance{0.F};
  std::array<CSMLayerInfo, CSM_LEVEL_COUNT> _layers{CSMLayerInfo(0), CSMLayerInfo(1), CSMLayerInfo(2), CSMLayerInfo(3)};
  std::vector<RenderObject> _castShadowObjects;
  std::vector<RenderObject> _layerObjects;
};

// The cascade count a light asks for under the pipeline's support, held to the four-entry layer table.
int32_t csmLevelCount(const PipelineSceneData* sceneData, const scene::DirectionalLight* light);

}  // namespace pipeline
}  // namespace qn
