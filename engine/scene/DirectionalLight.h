/*
 * Holds the state of a directional light: its direction, two illuminance values and a block of
 * shadow parameters. Most setters here only store, so a changed value reaches the pipeline macros
 * when activate next runs; the PCF and cascade level setters run it themselves. The direction is
 * recomputed by update once the node has moved, and the illuminance accessors pick one of the two
 * values by the pipeline's mode.
 */
#pragma once
// qn::scene::DirectionalLight: the sun. Its direction follows the node's rotation; as a scene's main light it
// carries the directional-shadow settings and publishes the shadow macros (`activate`).
#include "scene/Light.h"

namespace qn {
namespace scene {

class DirectionalLight final : public Light {
 public:
  DirectionalLight() : Light(LightType::DIRECTIONAL) {}
  ~DirectionalLight() override = default;

  void initialize() override;
  void update() override;
  // Writes "QN_DIR_LIGHT_SHADOW_TYPE", "QN_CASCADED_LAYERS_TRANSITION" and "QN_DIR_SHADOW_PCF_TYPE" into
  // the installed pipeline's macros; nothing without a pipeline.
  void activate() const;

  const Vec3& getDirection() const { return _direction; }
  // A direction set by hand lasts until update next sees the node moved, which overwrites it from
  // the node's rotation.
  void setDirection(const Vec3& d) { _direction = d; }
  // The HDR or LDR value, as the pipeline scene data's mode selects.
  float getIlluminance() const;
  void setIlluminance(float v);
  float getIlluminanceHDR() const { return _illuminanceHDR; }
  // Writes the HDR value whatever mode is in force, unlike setIlluminance, which picks the half by
  // mode.
  void setIlluminanceHDR(float v) { _illuminanceHDR = v; }
  float getIlluminanceLDR() const { return _illuminanceLDR; }
  void setIlluminanceLDR(float v) { _illuminanceLDR = v; }

  bool isShadowEnabled() const { return _shadowEnabled; }
  // Stores the flag alone: call activate afterwards to publish the new shadow type. The fixed-area
  // and layer-transition setters work the same way.
  void setShadowEnabled(bool v) { _shadowEnabled = v; }
  bool isCSMNeedUpdate() const { return _csmNeedUpdate; }
  void setCSMNeedUpdate(bool v) { _csmNeedUpdate = v; }
  bool isShadowFixedArea() const { return _shadowFixedArea; }
  void setShadowFixedArea(bool v) { _shadowFixedArea = v; }
  bool getCSMLayersTransition() const { return _csmLayersTransition; }
  void setCSMLayersTransition(bool v) { _csmLayersTransition = v; }
  int32_t getShadowPcf() const { return _shadowPcf; }
  // Stores the value and republishes the macros at once, as setCSMLevel does.
  void setShadowPcf(int32_t v);
  int32_t getCSMLevel() const { return _csmLevel; }
  void setCSMLevel(int32_t v);
  int32_t getCSMOptimizationMode() const { return _csmOptimizationMode; }
  void setCSMOptimizationMode(int32_t v) { _csmOptimizationMode = v; }
  float getShadowBias() const { return _shadowBias; }
  void setShadowBias(float v) { _shadowBias = v; }
  float getShadowNormalBias() const { return _shadowNormalBias; }
  void setShadowNormalBias(float v) { _shadowNormalBias = v; }
  float getShadowSaturation() const { return _shadowSaturation; }
  void setShadowSaturation(float v) { _shadowSaturation = v; }
  float getShadowDistance() const { return _shadowDistance; }
  void setShadowDistance(float v) { _shadowDistance = v; }
  float getShadowInvisibleOcclusionRange() const { return _shadowInvisibleOcclusionRange; }
  void setShadowInvisibleOcclusionRange(float v) { _shadowInvisibleOcclusionRange = v; }
  float getCSMLayerLambda() const { return _csmLayerLambda; }
  void setCSMLayerLambda(float v) { _csmLayerLambda = v; }
  float getShadowNear() const { return _shadowNear; }
  void setShadowNear(float v) { _shadowNear = v; }
  float getShadowFar() const { return _shadowFar; }
  void setShadowFar(float v) { _shadowFar = v; }
  float getShadowOrthoSize() const { return _shadowOrthoSize; }
  void setShadowOrthoSize(float v) { _shadowOrthoSize = v; }
  float getCSMTransitionRange() const { return _csmTransitionRange; }
  void setCSMTransitionRange(float v) { _csmTransitionRange = v; }

 private:
  // Off by default, so activate publishes shadow type 0 until this is switched on.
  bool _shadowEnabled{false};
  bool _csmNeedUpdate{false};
  bool _shadowFixedArea{false};
  bool _csmLayersTransition{false};
  int32_t _shadowPcf{0};
  // A level above 1 asks for cascades; the default of 3 does so where the pipeline supports them
  // and no fixed area is set.
  int32_t _csmLevel{3};
  int32_t _csmOptimizationMode{2};
  float _illuminanceHDR{65000.F};
  float _illuminanceLDR{1.F};
  float _shadowBias{0.F};
  float _shadowNormalBias{0.F};
  float _shadowSaturation{0.75F};
  float _shadowDistance{50.F};
  float _shadowInvisibleOcclusionRange{200.F};
  float _csmLayerLambda{0.75F};
  float _shadowNear{0.1F};
  float _shadowFar{10.F};
  float _shadowOrthoSize{1.F};
  float _csmTransitionRange{0.05F};
  // The same vector that initialize sets, used until the first update that sees the node moved.
  Vec3 _direction{1.F, -1.F, -1.F};
};

}  // namespace scene
}  // namespace qn
