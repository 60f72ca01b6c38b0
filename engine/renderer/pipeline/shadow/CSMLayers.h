#pragma once
// qn::pipeline::CSMLayers: the cascaded-shadow layers of the main light, owned by the pipeline scene data.
// The classic pipeline's shadow work computes their matrices each frame; until it runs they hold identity
// matrices and zero distances, which the shadow writers read as "no cascade yet".
#include <array>

#include "math/Mat4.h"
#include "math/Vec4.h"

namespace qn {
namespace pipeline {

inline constexpr int CSM_LEVEL_COUNT = 4;

class ShadowTransformInfo {
 public:
  virtual ~ShadowTransformInfo() = default;

  float getShadowCameraFar() const { return _shadowCameraFar; }
  void setShadowCameraFar(float v) { _shadowCameraFar = v; }
  const Mat4& getMatShadowView() const { return _matShadowView; }
  void setMatShadowView(const Mat4& m) { _matShadowView = m; }
  const Mat4& getMatShadowProj() const { return _matShadowProj; }
  void setMatShadowProj(const Mat4& m) { _matShadowProj = m; }
  const Mat4& getMatShadowViewProj() const { return _matShadowViewProj; }
  void setMatShadowViewProj(const Mat4& m) { _matShadowViewProj = m; }

 private:
  float _shadowCameraFar{0.F};
  Mat4 _matShadowView;
  Mat4 _matShadowProj;
  Mat4 _matShadowViewProj;
};

class CSMLayerInfo : public ShadowTransformInfo {
 public:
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
  ShadowTransformInfo* getSpecialLayer() { return &_specialLayer; }
  const ShadowTransformInfo* getSpecialLayer() const { return &_specialLayer; }
  // The cascade of `level` (0-3); null outside that range.
  CSMLayerInfo* getLayer(int level) {
    return level >= 0 && level < CSM_LEVEL_COUNT ? &_layers[static_cast<size_t>(level)] : nullptr;
  }
  const std::array<CSMLayerInfo, CSM_LEVEL_COUNT>& getLayers() const { return _layers; }

 private:
  ShadowTransformInfo _specialLayer;
  std::array<CSMLayerInfo, CSM_LEVEL_COUNT> _layers;
};

}  // namespace pipeline
}  // namespace qn
