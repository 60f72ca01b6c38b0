#pragma once
// qn::pipeline::PipelineSceneData: the scene-wide render state the installed pipeline shares with the render
// scene and scripts: the environment resources (fog, ambient, skybox, shadows, octree, light probes, skin,
// post settings) that a scene's globals are copied into when the scene is activated, the cascaded-shadow
// layers, the per-frame culling lists, the shadow frame buffer of each light, and the occlusion-query and
// debug-drawing objects (left empty unless a pipeline fills them; their readers accept that).
//
// `PipelineSceneData` (environment resources, `CSMLayers` in shadow/, culling lists, per-light shadow frame
// buffers, skin models; activated with the pipeline's device and destroyed with the pipeline, which drops the
// per-frame and per-light resources only; occlusion-query and geometry-renderer members stay empty until a
// pipeline fills them).
#include <memory>
#include <unordered_map>
#include <vector>

#include "base/RefCounted.h"
#include "scene/Light.h"

namespace qn {

class Material;

namespace gfx {
class Buffer;
class Device;
class Framebuffer;
class InputAssembler;
class Shader;
}  // namespace gfx

namespace gi {
class LightProbes;
}

namespace scene {
class Ambient;
class Fog;
class Model;
class Octree;
class Pass;
class PostSettings;
class Shadows;
class Skin;
class Skybox;
}  // namespace scene

namespace pipeline {

class CSMLayers;

struct RenderObject {
  float depth{0.F};
  const scene::Model* model{nullptr};
};

// Observes light releases: a light's shadow frame buffer and its place in this frame's lights go with it.
class PipelineSceneData : public RefCounted, public scene::LightReleaseObserver {
 public:
  PipelineSceneData();
  ~PipelineSceneData() override;

  virtual void activate(gfx::Device* device);
  virtual void updatePipelineSceneData() {}
  // Lets go of the per-light frame buffers, this frame's lights, the occlusion-query geometry and both
  // models; the environment resources and the other lists stay until destruction.
  void destroy();
  void onLightReleased(const scene::Light* light) override;

  void setShadowFramebuffer(const scene::Light* light, gfx::Framebuffer* framebuffer);
  const std::unordered_map<const scene::Light*, IntrusivePtr<gfx::Framebuffer>>& getShadowFramebufferMap() const {
    return _shadowFrameBufferMap;
  }

  void addRenderObject(const RenderObject& obj) { _renderObjects.push_back(obj); }
  void clearRenderObjects() { _renderObjects.clear(); }
  const std::vector<RenderObject>& getRenderObjects() const { return _renderObjects; }
  void addValidPunctualLight(const scene::Light* light) { _validPunctualLights.push_back(light); }
  void clearValidPunctualLights() { _validPunctualLights.clear(); }
  const std::vector<const scene::Light*>& getValidPunctualLights() const { return _validPunctualLights; }

  gfx::Device* getDevice() const { return _device; }
  scene::Fog* getFog() const { return _fog.get(); }
  scene::Ambient* getAmbient() const { return _ambient.get(); }
  scene::Skybox* getSkybox() const { return _skybox.get(); }
  scene::Shadows* getShadows() const { return _shadow.get(); }
  scene::Octree* getOctree() const { return _octree.get(); }
  gi::LightProbes* getLightProbes() const { return _lightProbes.get(); }
  scene::Skin* getSkin() const { return _skin.get(); }
  CSMLayers* getCSMLayers() const { return _csmLayers.get(); }
  scene::PostSettings* getPostSettings() const { return _postSettings.get(); }
  // Lets a test or a pipeline without light probes run with none; every reader accepts null.
  void setLightProbes(std::unique_ptr<gi::LightProbes> probes);

  bool isHDR() const { return _isHDR; }
  void setHDR(bool v) { _isHDR = v; }
  bool getCSMSupported() const { return _csmSupported; }
  void setCSMSupported(bool v) { _csmSupported = v; }
  float getShadingScale() const { return _shadingScale; }
  // Render targets are sized by the window times the scale: anything but a finite number above 0 and at
  // most MAX_SHADING_SCALE is refused with an error, and the scale stays as it was. Returns whether it was
  // taken.
  static constexpr float MAX_SHADING_SCALE = 4.F;
  bool setShadingScale(float v);

  scene::Model* getStandardSkinModel() const { return _standardSkinModel.get(); }
  void setStandardSkinModel(scene::Model* model);
  scene::Model* getSkinMaterialModel() const { return _skinMaterialModel.get(); }
  void setSkinMaterialModel(scene::Model* model);

  gfx::InputAssembler* getOcclusionQueryInputAssembler() const { return _occlusionQueryInputAssembler.get(); }
  gfx::Shader* getOcclusionQueryShader() const { return _occlusionQueryShader; }
  scene::Pass* getOcclusionQueryPass() const { return _occlusionQueryPass; }
  gfx::Shader* getDebugRendererShader() const { return _debugRendererShader; }
  scene::Pass* getDebugRendererPass() const { return _debugRendererPass; }
  const std::vector<IntrusivePtr<Material>>& getGeometryRendererMaterials() const {
    return _geometryRendererMaterials;
  }
  const std::vector<scene::Pass*>& getGeometryRendererPasses() const { return _geometryRendererPasses; }
  const std::vector<gfx::Shader*>& getGeometryRendererShaders() const { return _geometryRendererShaders; }

 protected:
  IntrusivePtr<gfx::Buffer> _occlusionQueryVertexBuffer;
  IntrusivePtr<gfx::Buffer> _occlusionQueryIndicesBuffer;
  IntrusivePtr<gfx::InputAssembler> _occlusionQueryInputAssembler;
  IntrusivePtr<Material> _occlusionQueryMaterial;
  IntrusivePtr<Material> _debugRendererMaterial;
  IntrusivePtr<scene::Model> _standardSkinModel;
  IntrusivePtr<scene::Model> _skinMaterialModel;
  gfx::Shader* _occlusionQueryShader{nullptr};
  scene::Pass* _occlusionQueryPass{nullptr};
  gfx::Shader* _debugRendererShader{nullptr};
  scene::Pass* _debugRendererPass{nullptr};
  gfx::Device* _device{nullptr};
  std::unique_ptr<scene::Fog> _fog;
  std::unique_ptr<scene::Ambient> _ambient;
  std::unique_ptr<scene::Skybox> _skybox;
  std::unique_ptr<scene::Shadows> _shadow;
  std::unique_ptr<scene::Octree> _octree;
  std::unique_ptr<gi::LightProbes> _lightProbes;
  std::unique_ptr<scene::Skin> _skin;
  std::unique_ptr<CSMLayers> _csmLayers;
  std::unique_ptr<scene::PostSettings> _postSettings;
  bool _isHDR{true};
  bool _csmSupported{true};
  float _shadingScale{1.F};
  std::vector<RenderObject> _renderObjects;
  std::vector<IntrusivePtr<Material>> _geometryRendererMaterials;
  std::vector<const scene::Light*> _validPunctualLights;
  std::vector<scene::Pass*> _geometryRendererPasses;
  std::vector<gfx::Shader*> _geometryRendererShaders;
  std::unordered_map<const scene::Light*, IntrusivePtr<gfx::Framebuffer>> _shadowFrameBufferMap;
};

}  // namespace pipeline
}  // namespace qn
