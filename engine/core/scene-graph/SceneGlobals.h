#pragma once
// qn::SceneGlobals: a scene's render settings (ambient light, shadows, skybox, fog, octree, light probes,
// skin, post settings) as info records, pushed into the installed pipeline's scene data on activation.
//
// The environment info records with their pipeline resources (ambient, shadows, skybox, fog, octree, skin,
// post settings, light probes): each info, once linked, forwards its setters to the resource, which writes
// the pipeline macros ("QN_USE_FOG", "QN_USE_ACCURATE_FOG", "QN_SHADOW_TYPE", "QN_TONE_MAPPING_TYPE", and the
// skybox's "QN_USE_IBL", "QN_USE_DIFFUSEMAP", "QN_USE_HDR", "QN_IBL_CONVOLUTED") and tells the root when fog,
// post settings or the activated skybox change them; HDR/LDR pairs follow the scene data's flag.
#include "base/RefCounted.h"

namespace qn {

class Scene;

namespace gi {
class LightProbeInfo;
}

namespace scene {
class AmbientInfo;
class FogInfo;
class OctreeInfo;
class PostSettingsInfo;
class ShadowsInfo;
class SkinInfo;
class SkyboxInfo;
}  // namespace scene

class SceneGlobals : public RefCounted {
 public:
  SceneGlobals();
  ~SceneGlobals() override;

  // Copies the settings into the installed pipeline's scene data and tells the root global pipeline state
  // changed. Without an installed pipeline it warns and does nothing.
  void activate(Scene* scene);

  scene::AmbientInfo* getAmbientInfo() const { return _ambientInfo.get(); }
  void setAmbientInfo(scene::AmbientInfo* info);
  scene::ShadowsInfo* getShadowsInfo() const { return _shadowInfo.get(); }
  void setShadowsInfo(scene::ShadowsInfo* info);
  scene::SkyboxInfo* getSkyboxInfo() const { return _skyboxInfo.get(); }
  void setSkyboxInfo(scene::SkyboxInfo* info);
  scene::FogInfo* getFogInfo() const { return _fogInfo.get(); }
  void setFogInfo(scene::FogInfo* info);
  scene::OctreeInfo* getOctreeInfo() const { return _octreeInfo.get(); }
  void setOctreeInfo(scene::OctreeInfo* info);
  gi::LightProbeInfo* getLightProbeInfo() const { return _lightProbeInfo.get(); }
  void setLightProbeInfo(gi::LightProbeInfo* info);
  scene::SkinInfo* getSkinInfo() const { return _skinInfo.get(); }
  void setSkinInfo(scene::SkinInfo* info);
  scene::PostSettingsInfo* getPostSettingsInfo() const { return _postSettingsInfo.get(); }
  void setPostSettingsInfo(scene::PostSettingsInfo* info);

  bool getBakedWithStationaryMainLight() const { return _bakedWithStationaryMainLight; }
  void setBakedWithStationaryMainLight(bool v) { _bakedWithStationaryMainLight = v; }
  bool getBakedWithHighpLightmap() const { return _bakedWithHighpLightmap; }
  void setBakedWithHighpLightmap(bool v) { _bakedWithHighpLightmap = v; }

 private:
  IntrusivePtr<scene::AmbientInfo> _ambientInfo;
  IntrusivePtr<scene::ShadowsInfo> _shadowInfo;
  IntrusivePtr<scene::SkyboxInfo> _skyboxInfo;
  IntrusivePtr<scene::FogInfo> _fogInfo;
  IntrusivePtr<scene::OctreeInfo> _octreeInfo;
  IntrusivePtr<gi::LightProbeInfo> _lightProbeInfo;
  IntrusivePtr<scene::SkinInfo> _skinInfo;
  IntrusivePtr<scene::PostSettingsInfo> _postSettingsInfo;
  bool _bakedWithStationaryMainLight{false};
  bool _bakedWithHighpLightmap{false};
};

}  // namespace qn
