// The skybox resource and its settings record.
#include "scene/Skybox.h"

#include "core/RootServices.h"
#include "core/assets/Material.h"
#include "core/assets/TextureCube.h"
#include "core/builtin/BuiltinResMgr.h"
#include "core/platform/Debug.h"
#include "renderer/core/MaterialInstance.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/GlobalDSManager.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "renderer/pipeline/custom/RenderInterfaceTypes.h"
#include "scene/Ambient.h"
#include "scene/Model.h"
#include "scene/Pass.h"
#include "scene/SubModel.h"

namespace qn {
namespace scene {

namespace {

render::PipelineRuntime* runtime() {
  RootServices* root = RootServices::current();
  return root != nullptr ? root->getPipeline() : nullptr;
}

pipeline::PipelineSceneData* sceneData() {
  render::PipelineRuntime* rt = runtime();
  return rt != nullptr ? rt->getPipelineSceneData() : nullptr;
}

// Without a pipeline there is nowhere to keep the mode, and the value is dropped.
void setSceneHDR(bool v) {
  if (pipeline::PipelineSceneData* data = sceneData()) data->setHDR(v);
}

// Tells whether a write would change the macro. An absent macro counts as different, so its first
// write goes through. With an int 1 held, asking for 2 gives true and asking for 1 gives false.
// Without a pipeline the answer is false, and the writers rely on that when they use runtime()
// unchecked.
template <typename T>
bool macroDiffers(const char* name, const T& value) {
  render::PipelineRuntime* rt = runtime();
  if (rt == nullptr) return false;
  const MacroRecord& macros = rt->getMacros();
  auto it = macros.find(name);
  if (it == macros.end()) return true;
  const T* held = boost::variant2::get_if<T>(&it->second);
  // A value of another type is left alone: only absent or differing values of the macro's own type count.
  return held != nullptr && *held != value;
}

// A null texture or missing device leaves the earlier binding in place. The caller must pass a
// manager that is not null and call its update afterwards.
void bindCube(pipeline::GlobalDSManager* manager, uint32_t binding, TextureCube* tex) {
  gfx::Device* device = gfx::Device::getInstance();
  if (tex == nullptr || device == nullptr) return;
  manager->bindSampler(binding, device->getSampler(tex->getSamplerInfo()));
  manager->bindTexture(binding, tex->getGFXTexture());
}

}  // namespace

// ---- Skybox ---------------------------------------------------------------------------------------------

SkyboxBoxMaker Skybox::boxMaker = nullptr;

Skybox::Skybox() = default;
Skybox::~Skybox() = default;

// Lighting type 0 turns both flags off, 1 turns on IBL, and 2 turns on IBL and the diffuse map.
// Clearing _activated keeps updatePipeline from notifying the root while the settings are still
// being applied; activate sets it again at its end.
void Skybox::initialize(const SkyboxInfo& info) {
  _activated = false;
  _enabled = info._enabled;
  _useIBL = info._envLightingType != 0;
  _useDiffuseMap = info._envLightingType == 2;
  _useHDR = info._useHDR;
}

// The getters choose by the pipeline's current mode, not by _useHDR, so the scene data must be
// switched before they are asked for the new mode's map.
TextureCube* Skybox::getEnvmap() const { return isPipelineHDR() ? _envmapHDR.get() : _envmapLDR.get(); }
TextureCube* Skybox::getDiffuseMap() const { return isPipelineHDR() ? _diffuseMapHDR.get() : _diffuseMapLDR.get(); }
TextureCube* Skybox::getReflectionMap() const { return isPipelineHDR() ? _reflectionHDR.get() : _reflectionLDR.get(); }

bool Skybox::isRGBE() const {
  TextureCube* env = getEnvmap();
  return env != nullptr && env->isRGBE;
}

// Looks at the reflection map first and then the environment map, the order in which
// updateGlobalBinding picks the texture to bind.
bool Skybox::isUsingConvolutionMap() const {
  TextureCube* tex = getReflectionMap();
  if (tex == nullptr) tex = getEnvmap();
  return tex != nullptr && tex->isUsingOfflineMipmaps();
}

// Replaces the maps of both modes, so a caller that changes one must pass the other back. The mip
// count of the current mode's map goes to the ambient resource; without such a map the old count
// stays.
void Skybox::setEnvMaps(TextureCube* hdr, TextureCube* ldr) {
  _envmapHDR = hdr;
  _envmapLDR = ldr;
  if (TextureCube* current = getEnvmap()) {
    pipeline::PipelineSceneData* data = sceneData();
    if (data != nullptr && data->getAmbient() != nullptr) {
      data->getAmbient()->mipmapCount = static_cast<uint8_t>(current->getMipmapLevel());
    }
  }
  updateGlobalBinding();
  updatePipeline();
}

void Skybox::setDiffuseMaps(TextureCube* hdr, TextureCube* ldr) {
  _diffuseMapHDR = hdr;
  _diffuseMapLDR = ldr;
  updateGlobalBinding();
  updatePipeline();
}

void Skybox::setReflectionMaps(TextureCube* hdr, TextureCube* ldr) {
  _reflectionHDR = hdr;
  _reflectionLDR = ldr;
  updateGlobalBinding();
  updatePipeline();
}

// Goes through setEnvMaps so that the ambient mip count, the bindings and the macros follow the
// new map.
void Skybox::setEnvmap(TextureCube* tex) {
  if (isPipelineHDR()) {
    setEnvMaps(tex, _envmapLDR.get());
  } else {
    setEnvMaps(_envmapHDR.get(), tex);
  }
}

void Skybox::setDiffuseMap(TextureCube* tex) {
  (isPipelineHDR() ? _diffuseMapHDR : _diffuseMapLDR) = tex;
  updateGlobalBinding();
  updatePipeline();
}

// Enabling needs the full activate because the box mesh is given to the model only while the
// skybox is enabled. Disabling just refreshes the macros.
void Skybox::setEnabled(bool v) {
  _enabled = v;
  if (v) {
    activate();
  } else {
    updatePipeline();
  }
}

void Skybox::setUseIBL(bool v) {
  _useIBL = v;
  updatePipeline();
}

// Clears the diffuse maps of both modes whatever the flag is, so maps have to be set after this
// call. Until then updatePipeline writes 0 to QN_USE_DIFFUSEMAP even when the flag is true.
void Skybox::setUseDiffuseMap(bool v) {
  _useDiffuseMap = v;
  setDiffuseMaps(nullptr, nullptr);
}

// The scene data is switched first because setEnvMaps looks up the current map by the pipeline's
// mode.
void Skybox::setUseHDR(bool v) {
  setSceneHDR(v);
  _useHDR = v;
  setEnvMaps(_envmapHDR.get(), _envmapLDR.get());
}

void Skybox::setSkyboxMaterial(Material* material) { _editableMaterial = material; }

void Skybox::setModel(Model* model) { _model = model; }

// Fetches the descriptor set manager and the default cube, then makes what is still missing:
// model, material and box. Running it again, as setEnabled does, reuses all three.
void Skybox::activate() {
  render::PipelineRuntime* rt = runtime();
  _globalDSManager = rt != nullptr ? rt->getGlobalDSManager() : nullptr;
  if (BuiltinResMgr* builtins = BuiltinResMgr::getInstance()) {
    _default = dynamic_cast<TextureCube*>(builtins->getAsset("default-cube-texture"));
  }
  if (!_model) {
    _model = new Model();
    _model->initialize();
  }
  TextureCube* env = getEnvmap();
  const bool rgbe = env != nullptr ? env->isRGBE : (_default && _default->isRGBE);
  // The material is made once, as an instance over the editable material or over a new one. Later
  // changes of the cubemap encoding reach it through the recompile in updatePipeline.
  if (!_material) {
    IntrusivePtr<Material> parent = _editableMaterial ? _editableMaterial : IntrusivePtr<Material>(new Material());
    IMaterialInfo info;
    info.effectName = std::string("pipeline/skybox");
    MacroRecord defines;
    defines["USE_RGBE_CUBEMAP"] = rgbe;
    info.defines = defines;
    parent->initialize(info);
    _material = new MaterialInstance(IMaterialInstanceInfo{parent.get(), 0});
  }
  if (_enabled) {
    // The box is kept once it has an owner, so the maker is called only while there is none.
    // Without a maker the model gets no mesh.
    if (!_box.owner && boxMaker != nullptr) _box = boxMaker();
    if (_box.subMesh != nullptr) _model->initSubModel(0, _box.subMesh, _material);
  }
  // Only the current mode's empty slot is filled with the default cube; the other mode's map is
  // passed back as it was.
  if (getEnvmap() == nullptr && _default) {
    if (isPipelineHDR()) {
      setEnvMaps(_default, _envmapLDR);
    } else {
      setEnvMaps(_envmapHDR, _default);
    }
  }
  if (getDiffuseMap() == nullptr && _default) setDiffuseMap(_default);
  updateGlobalBinding();
  updatePipeline();
  // Set last, so macro writes during a first activation do not notify the root. When setEnabled
  // activates again the flag is already true, and changed macros do notify it.
  _activated = true;
}

// Binds the reflection map, else the environment map, else the default cube; a missing diffuse map
// also becomes the default. Before activate has fetched the manager this does nothing, so activate
// calls it again after the maps are set.
void Skybox::updateGlobalBinding() {
  if (_globalDSManager == nullptr) return;
  TextureCube* env = getReflectionMap();
  if (env == nullptr) env = getEnvmap();
  if (env == nullptr) env = _default.get();
  bindCube(_globalDSManager, pipeline::ENVIRONMENT.BINDING, env);
  TextureCube* diffuse = getDiffuseMap();
  if (diffuse == nullptr) diffuse = _default.get();
  bindCube(_globalDSManager, pipeline::DIFFUSEMAP.BINDING, diffuse);
  _globalDSManager->update();
}

// Returns true only when the value was written, which updatePipeline gathers to decide whether the
// root must hear of it.
bool Skybox::writeIntMacro(const char* name, int32_t value) {
  if (!macroDiffers(name, value)) return false;
  runtime()->setMacroInt(name, value);
  return true;
}

bool Skybox::writeBoolMacro(const char* name, bool value) {
  if (!macroDiffers(name, value)) return false;
  runtime()->setMacroBool(name, value);
  return true;
}

// Brings the material and the global macros in step with the current maps and flags. The setters
// call it after storing their values, so it must cope with a missing model, material, map or
// pipeline.
void Skybox::updatePipeline() {
  TextureCube* env = getEnvmap();
  const bool rgbeMap = env != nullptr && env->isRGBE;
  if (_enabled && _material) {
    TextureCube* shown = env != nullptr ? env : _default.get();
    _material->setProperty("environmentMap", MaterialProperty(IntrusivePtr<TextureBase>(shown)));
    MacroRecord overrides;
    overrides["USE_RGBE_CUBEMAP"] = rgbeMap;
    // The encoding is a shader define, so a change needs a recompile. The model is given the
    // material again afterwards, and its sub-models are updated last.
    _material->recompileShaders(overrides);
    if (_model) {
      _model->setSubModelMaterial(0, _material);
      for (const auto& subModel : _model->getSubModels()) {
        if (subModel) subModel->update();
      }
    }
  }
  // With IBL on, an RGBE map gives 2 and another map gives 1. The diffuse value repeats that
  // number only if the diffuse flag is set and a map exists: RGBE with a diffuse map gives 2 and
  // 2, without one 2 and 0. With IBL off both are 0.
  const int32_t rgbe = rgbeMap ? 2 : 1;
  const int32_t ibl = _useIBL ? rgbe : 0;
  const int32_t diffuse = _useIBL && _useDiffuseMap && getDiffuseMap() != nullptr ? rgbe : 0;
  bool changed = writeIntMacro("QN_USE_IBL", ibl);
  // The write stands left of the || so that it always runs; the other way round, an earlier change
  // would short-circuit it and leave this macro stale.
  changed = writeIntMacro("QN_USE_DIFFUSEMAP", diffuse) || changed;
  changed = writeBoolMacro("QN_USE_HDR", _useHDR) || changed;
  changed = writeBoolMacro("QN_IBL_CONVOLUTED", isUsingConvolutionMap()) || changed;
  if (_enabled && _model && _material) _model->setSubModelMaterial(0, _material);
  if (changed && _activated) {
    if (RootServices* root = RootServices::current()) root->onGlobalPipelineStateChanged();
  }
}

// ---- SkyboxInfo -----------------------------------------------------------------------------------------

SkyboxInfo::SkyboxInfo() = default;
SkyboxInfo::~SkyboxInfo() = default;

TextureCube* SkyboxInfo::getEnvmap() const { return isPipelineHDR() ? _envmapHDR.get() : _envmapLDR.get(); }
TextureCube* SkyboxInfo::getDiffuseMap() const { return isPipelineHDR() ? _diffuseMapHDR.get() : _diffuseMapLDR.get(); }
TextureCube* SkyboxInfo::getReflectionMap() const {
  return isPipelineHDR() ? _reflectionHDR.get() : _reflectionLDR.get();
}

// The order matters. The HDR mode comes first because the getters choose maps by it. The lighting
// type comes before the maps because applying it clears the resource's diffuse maps. The resource
// is activated last, when it can see which maps are still empty and need the default. A null
// resource unlinks the record but still switches the scene's mode.
void SkyboxInfo::activate(Skybox* resource) {
  _resource = resource;
  setSceneHDR(_useHDR);
  if (resource == nullptr) return;
  resource->initialize(*this);
  setEnvLightingType(_envLightingType);
  resource->setEnvMaps(_envmapHDR, _envmapLDR);
  resource->setDiffuseMaps(_diffuseMapHDR, _diffuseMapLDR);
  resource->setReflectionMaps(_reflectionHDR, _reflectionLDR);
  resource->setSkyboxMaterial(_editableMaterial);
  resource->setRotationAngle(_rotationAngle);
  resource->activate();
}

void SkyboxInfo::setEnabled(bool v) {
  _enabled = v;
  if (_resource != nullptr) _resource->setEnabled(v);
}

// Only forwards: the record's own lighting type stays as it was.
void SkyboxInfo::setUseIBL(bool v) {
  if (_resource != nullptr) _resource->setUseIBL(v);
}

void SkyboxInfo::setApplyDiffuseMap(bool v) {
  if (_resource == nullptr) return;
  _resource->storeUseDiffuseMap(v);
  _resource->setDiffuseMaps(nullptr, nullptr);
}

// A type other than 0 needs an environment map for the current mode; without one the type becomes
// 0, the resource's lighting is switched off and an error is reported. A type outside 0 to 2, such
// as 3, is stored but not passed to the resource.
void SkyboxInfo::setEnvLightingType(int32_t type) {
  if (type != 0 && getEnvmap() == nullptr) {
    if (_resource != nullptr) {
      _resource->setUseIBL(false);
      _resource->setUseDiffuseMap(false);
    }
    _envLightingType = 0;
    debug::errorById(SKYBOX_NO_ENVMAP);
    return;
  }
  if (_resource != nullptr && type >= 0 && type <= 2) {
    const bool diffuse = type == 2;
    _resource->storeUseIBL(type != 0);
    _resource->updatePipeline();
    // Also clears the resource's diffuse maps, which is why activate passes the record's maps only
    // after this.
    _resource->setUseDiffuseMap(diffuse);
  }
  _envLightingType = type;
}

// The diffuse flag is stored first, so the update run by setDiffuseMaps already writes 0 for it.
// The record's lighting type is left to the caller, which sets it to 0 next.
void SkyboxInfo::dropIBL() {
  if (_resource == nullptr) return;
  _resource->storeUseDiffuseMap(false);
  _resource->setDiffuseMaps(nullptr, nullptr);  // binds and updates the pipeline
  _resource->setUseIBL(false);
}

// Uses _resource unchecked, so callers test it first. The given map goes in last and takes the
// current mode's slot.
void SkyboxInfo::reapplyMaps(TextureCube* tex) {
  _resource->setEnvMaps(_envmapHDR, _envmapLDR);
  _resource->setDiffuseMaps(_diffuseMapHDR, _diffuseMapLDR);
  _resource->setReflectionMaps(_reflectionHDR, _reflectionLDR);
  _resource->storeUseDiffuseMap(_envLightingType == 2);
  _resource->setDiffuseMaps(nullptr, nullptr);
  _resource->setEnvmap(tex);
}

// Clears the same mode's reflection map, because a reflection map is bound in preference to the
// environment map and an old one would hide the new texture. A null map also drops the diffuse map
// and sets the lighting type to 0. The other mode's maps are not touched.
void SkyboxInfo::setEnvmap(TextureCube* tex) {
  const bool hdr = isPipelineHDR();
  (hdr ? _envmapHDR : _envmapLDR) = tex;
  (hdr ? _reflectionHDR : _reflectionLDR) = nullptr;
  if (tex == nullptr) {
    (hdr ? _diffuseMapHDR : _diffuseMapLDR) = nullptr;
    dropIBL();
    setEnvLightingType(0);
    debug::errorById(SKYBOX_NO_ENVMAP);
  }
  if (_resource != nullptr) reapplyMaps(tex);
}

// Unlike setEnvmap, this gives the map to the resource only: the record keeps its own maps, and
// the next activate applies those.
void SkyboxInfo::updateEnvMap(TextureCube* tex) {
  if (tex == nullptr) {
    dropIBL();
    setEnvLightingType(0);
  }
  if (_resource == nullptr) return;
  _resource->setEnvMaps(_envmapHDR, _envmapLDR);
  _resource->setDiffuseMaps(_diffuseMapHDR, _diffuseMapLDR);
  _resource->setReflectionMaps(_reflectionHDR, _reflectionLDR);
  _resource->setEnvmap(tex);
}

// The resource's setter replaces both modes, so the record passes its pair and not just the
// changed map.
void SkyboxInfo::setDiffuseMap(TextureCube* tex) {
  (isPipelineHDR() ? _diffuseMapHDR : _diffuseMapLDR) = tex;
  if (_resource != nullptr) _resource->setDiffuseMaps(_diffuseMapHDR, _diffuseMapLDR);
}

void SkyboxInfo::setReflectionMap(TextureCube* tex) {
  (isPipelineHDR() ? _reflectionHDR : _reflectionLDR) = tex;
  if (_resource != nullptr) _resource->setReflectionMaps(_reflectionHDR, _reflectionLDR);
}

void SkyboxInfo::setUseHDR(bool v) {
  setSceneHDR(v);
  _useHDR = v;
  if (_resource != nullptr) {
    // The resource's maps of the new mode (the scene data is switched already) become this info's.
    IntrusivePtr<TextureCube> env = _resource->getEnvmap();
    IntrusivePtr<TextureCube> diffuse = _resource->getDiffuseMap();
    IntrusivePtr<TextureCube> reflection = _resource->getReflectionMap();
    // The environment map goes first because setting it clears the reflection map and the
    // resource's diffuse maps, which the next two calls put back. The local references keep the
    // three textures alive meanwhile.
    setEnvmap(env);
    setDiffuseMap(diffuse);
    setReflectionMap(reflection);
  }
  // Type 2 needs a diffuse map in the new mode: without one it falls back to 1 and reports an
  // error. A default map is reported too but keeps type 2.
  if (_envLightingType == 2) {
    TextureCube* diffuse = getDiffuseMap();
    if (diffuse == nullptr) {
      _envLightingType = 1;
      debug::errorById(SKYBOX_NO_DIFFUSE_MAP);
    } else if (diffuse->isDefault()) {
      debug::errorById(SKYBOX_DEFAULT_DIFFUSE_MAP);
    }
  }
  if (_resource != nullptr) {
    setSceneHDR(_useHDR);
    _resource->storeUseHDR(_useHDR);
    // Passing the resource its own maps changes neither of them; it reruns the mip count, binding
    // and macro updates for the new mode.
    _resource->setEnvMaps(_resource->getEnvmapHDR(), _resource->getEnvmapLDR());
  }
}

void SkyboxInfo::setRotationAngle(float v) {
  _rotationAngle = v;
  if (_resource != nullptr) _resource->setRotationAngle(v);
}

void SkyboxInfo::setSkyboxMaterial(Material* material) {
  _editableMaterial = material;
  if (_resource != nullptr) _resource->setSkyboxMaterial(material);
}

// Does nothing unless the linked skybox is enabled and has a material, and the record does not
// remember the value for later. The passes are updated at once after the property is set.
void SkyboxInfo::setMaterialProperty(const std::string& name, const MaterialPropertyVariant& value, int32_t passIdx) {
  if (_resource == nullptr || !_resource->isEnabled() || _resource->getMaterial() == nullptr) return;
  Material* material = _resource->getMaterial();
  material->setProperty(name, value, passIdx);
  const auto& passes = material->getPasses();
  if (!passes) return;
  for (const auto& pass : *passes) {
    if (pass) pass->update();
  }
}

}  // namespace scene
}  // namespace qn
