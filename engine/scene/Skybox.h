#pragma once
// Scene skybox: the serialisable settings (SkyboxInfo) and the pipeline's resource (Skybox). The resource
// builds its own model (a 2 x 2 x 2 box) with a material instance of the effect "pipeline/skybox", binds
// the environment and diffuse cube maps into the global descriptor set and keeps the image-based-lighting
// macros ("QN_USE_IBL", "QN_USE_DIFFUSEMAP", "QN_USE_HDR", "QN_IBL_CONVOLUTED") in step. Each map exists
// once per pipeline mode; the "current" one is that of the pipeline scene data's HDR flag.
//
// The skybox builds its own 2x2x2 box model (`MeshUtils::createMesh`, so it needs the script engine's
// buffers) with a material instance of "pipeline/skybox" and binds its cube maps at global bindings 5 and 7.
// The box mesh comes from the mesh library, which sits above this one and installs the maker
// (`Skybox::setBoxMaker`, from 3d/misc/SkyboxBoxInstall.cpp: an object every program linking quarn_3d gets on
// its link line); without a maker the skybox model has no box to draw.
#include <cstdint>
#include <string>

#include "base/RefCounted.h"
#include "core/assets/MaterialProperty.h"

namespace qn {

class Material;
class Mesh;
class RenderingSubMesh;
class TextureCube;

namespace pipeline {
class GlobalDSManager;
}

namespace scene {

class Model;
class SkyboxInfo;

// Engine messages of the skybox's fallbacks.
inline constexpr uint32_t SKYBOX_NO_DIFFUSE_MAP = 15000;
inline constexpr uint32_t SKYBOX_NO_ENVMAP = 15001;
inline constexpr uint32_t SKYBOX_DEFAULT_DIFFUSE_MAP = 15002;

// The box mesh a maker hands the skybox: the mesh kept alive through `owner` (the same object as `mesh`) and
// its first sub-mesh, or null when it has none.
struct SkyboxBox {
  IntrusivePtr<RefCounted> owner;
  Mesh* mesh{nullptr};
  RenderingSubMesh* subMesh{nullptr};
};
using SkyboxBoxMaker = SkyboxBox (*)();

class Skybox {
 public:
  static void setBoxMaker(SkyboxBoxMaker maker) { boxMaker = maker; }

  Skybox();
  ~Skybox();
  Skybox(const Skybox&) = delete;
  Skybox& operator=(const Skybox&) = delete;

  void initialize(const SkyboxInfo& info);
  void activate();
  void updateGlobalBinding();
  void updatePipeline();

  void setEnvMaps(TextureCube* hdr, TextureCube* ldr);
  void setDiffuseMaps(TextureCube* hdr, TextureCube* ldr);
  void setReflectionMaps(TextureCube* hdr, TextureCube* ldr);
  void setEnvmap(TextureCube* tex);
  void setDiffuseMap(TextureCube* tex);
  TextureCube* getEnvmap() const;
  TextureCube* getDiffuseMap() const;
  TextureCube* getReflectionMap() const;
  TextureCube* getEnvmapHDR() const { return _envmapHDR.get(); }
  TextureCube* getEnvmapLDR() const { return _envmapLDR.get(); }
  TextureCube* getDiffuseMapHDR() const { return _diffuseMapHDR.get(); }
  TextureCube* getDiffuseMapLDR() const { return _diffuseMapLDR.get(); }

  bool isEnabled() const { return _enabled; }
  void setEnabled(bool v);
  bool isUseIBL() const { return _useIBL; }
  void setUseIBL(bool v);
  bool isUseDiffuseMap() const { return _useDiffuseMap; }
  void setUseDiffuseMap(bool v);
  bool isUseHDR() const { return _useHDR; }
  void setUseHDR(bool v);
  bool isRGBE() const;
  bool isUsingConvolutionMap() const;
  bool isActivated() const { return _activated; }
  void setActivated(bool v) { _activated = v; }

  float getRotationAngle() const { return _rotationAngle; }
  void setRotationAngle(float v) { _rotationAngle = v; }
  Material* getSkyboxMaterial() const { return _editableMaterial.get(); }
  void setSkyboxMaterial(Material* material);
  Model* getModel() const { return _model.get(); }
  // Replaces the model activate() builds (a pipeline or a test may bring its own).
  void setModel(Model* model);
  Mesh* getMesh() const { return _box.mesh; }
  Material* getMaterial() const { return _material.get(); }
  TextureCube* getDefaultCubeTexture() const { return _default.get(); }

  // Plain stores used by the info while it links (no pipeline update).
  void storeUseIBL(bool v) { _useIBL = v; }
  void storeUseDiffuseMap(bool v) { _useDiffuseMap = v; }
  void storeEnabled(bool v) { _enabled = v; }
  void storeUseHDR(bool v) { _useHDR = v; }

 private:
  static SkyboxBoxMaker boxMaker;

  // True when the macro was absent or held another value of its own type, and was written.
  static bool writeIntMacro(const char* name, int32_t value);
  static bool writeBoolMacro(const char* name, bool value);

  IntrusivePtr<TextureCube> _envmapLDR;
  IntrusivePtr<TextureCube> _envmapHDR;
  IntrusivePtr<TextureCube> _diffuseMapLDR;
  IntrusivePtr<TextureCube> _diffuseMapHDR;
  IntrusivePtr<TextureCube> _reflectionHDR;
  IntrusivePtr<TextureCube> _reflectionLDR;
  pipeline::GlobalDSManager* _globalDSManager{nullptr};
  IntrusivePtr<Model> _model;
  SkyboxBox _box;
  IntrusivePtr<Material> _material;
  IntrusivePtr<TextureCube> _default;
  bool _enabled{false};
  bool _useIBL{false};
  bool _useHDR{true};
  bool _useDiffuseMap{false};
  bool _activated{false};
  IntrusivePtr<Material> _editableMaterial;
  float _rotationAngle{0.F};
};

class SkyboxInfo : public RefCounted {
 public:
  SkyboxInfo();
  ~SkyboxInfo() override;

  void activate(Skybox* resource);
  Skybox* getResource() const { return _resource; }
  // Links without pushing anything (the settings' raw "_resource").
  void setResource(Skybox* resource) { _resource = resource; }

  bool isEnabled() const { return _enabled; }
  void setEnabled(bool v);
  bool isUseIBL() const { return _envLightingType != 0; }
  void setUseIBL(bool v);
  bool isApplyDiffuseMap() const { return _envLightingType == 2; }
  void setApplyDiffuseMap(bool v);
  int32_t getEnvLightingType() const { return _envLightingType; }
  void setEnvLightingType(int32_t type);
  bool isUseHDR() const { return _useHDR; }
  void setUseHDR(bool v);
  TextureCube* getEnvmap() const;
  void setEnvmap(TextureCube* tex);
  void updateEnvMap(TextureCube* tex);
  TextureCube* getDiffuseMap() const;
  void setDiffuseMap(TextureCube* tex);
  TextureCube* getReflectionMap() const;
  void setReflectionMap(TextureCube* tex);
  float getRotationAngle() const { return _rotationAngle; }
  void setRotationAngle(float v);
  Material* getSkyboxMaterial() const { return _editableMaterial.get(); }
  void setSkyboxMaterial(Material* material);
  void setMaterialProperty(const std::string& name, const MaterialPropertyVariant& value, int32_t passIdx = -1);

  IntrusivePtr<TextureCube> _envmapHDR;
  IntrusivePtr<TextureCube> _envmapLDR;
  IntrusivePtr<TextureCube> _diffuseMapHDR;
  IntrusivePtr<TextureCube> _diffuseMapLDR;
  IntrusivePtr<TextureCube> _reflectionHDR;
  IntrusivePtr<TextureCube> _reflectionLDR;
  bool _enabled{false};
  bool _useHDR{true};
  int32_t _envLightingType{0};  // 0 sky colour only, 1 IBL from the environment map, 2 IBL with a diffuse map
  IntrusivePtr<Material> _editableMaterial;
  float _rotationAngle{0.F};

 private:
  // The resource's maps re-applied from this info (env maps, diffuse pair, reflection pair), then the
  // current mode's environment map of the resource = tex.
  void reapplyMaps(TextureCube* tex);
  // Drops the diffuse maps and IBL on the resource (a missing environment map).
  void dropIBL();

  Skybox* _resource{nullptr};
};

}  // namespace scene
}  // namespace qn
