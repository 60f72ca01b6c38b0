#pragma once
// qn::pipeline::PipelineSceneData: the scene-wide render resources the installed pipeline owns (fog,
// ambient, skybox, shadows, octree, light probes, skin, post settings) and that a scene's globals are
// copied into when the scene is activated.
#include <memory>

#include "base/RefCounted.h"

namespace qn {

namespace gi {
class LightProbes;
}

namespace scene {
class Ambient;
class Fog;
class Octree;
class PostSettings;
class Shadows;
class Skin;
class Skybox;
}  // namespace scene

namespace pipeline {

class PipelineSceneData : public RefCounted {
 public:
  PipelineSceneData();
  ~PipelineSceneData() override;

  scene::Fog* getFog() const { return _fog.get(); }
  scene::Ambient* getAmbient() const { return _ambient.get(); }
  scene::Skybox* getSkybox() const { return _skybox.get(); }
  scene::Shadows* getShadows() const { return _shadow.get(); }
  scene::Octree* getOctree() const { return _octree.get(); }
  gi::LightProbes* getLightProbes() const { return _lightProbes.get(); }
  scene::Skin* getSkin() const { return _skin.get(); }
  scene::PostSettings* getPostSettings() const { return _postSettings.get(); }
  // Drops the optional resources a pipeline does not use (light probes, skin, post settings).
  void setLightProbes(std::unique_ptr<gi::LightProbes> probes);
  void setSkin(std::unique_ptr<scene::Skin> skin);
  void setPostSettings(std::unique_ptr<scene::PostSettings> settings);

  bool isHDR() const { return _isHDR; }
  void setHDR(bool v) { _isHDR = v; }
  float getShadingScale() const { return _shadingScale; }
  void setShadingScale(float v) { _shadingScale = v; }

 private:
  std::unique_ptr<scene::Fog> _fog;
  std::unique_ptr<scene::Ambient> _ambient;
  std::unique_ptr<scene::Skybox> _skybox;
  std::unique_ptr<scene::Shadows> _shadow;
  std::unique_ptr<scene::Octree> _octree;
  std::unique_ptr<gi::LightProbes> _lightProbes;
  std::unique_ptr<scene::Skin> _skin;
  std::unique_ptr<scene::PostSettings> _postSettings;
  bool _isHDR{true};
  float _shadingScale{1.F};
};

}  // namespace pipeline
}  // namespace qn
