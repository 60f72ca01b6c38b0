// The scene module's level of detail and reflection probes. "LODData" is one level (a screen-usage
// threshold and its models), "LODGroup" the ordered levels of one object; level indices arrive by the
// unsigned 8-bit rule (256 is 0, -1 is 255). "ReflectionProbe" is a cube or planar probe with its own
// capture camera and box; its clear flag, background colour and size are the probe's own values and also
// reach the camera and box once "initialize" has made them.
#include <optional>

#include "bindings/manual/jsb_conversions_scene.h"

#include "bindings/auto/jsb_gfx_auto_objects.h"
#include "bindings/auto/jsb_scene_auto_module.h"
#include "core/assets/RenderTexture.h"
#include "core/assets/TextureCube.h"
#include "core/scene-graph/Node.h"
#include "geometry/AABB.h"
#include "math/Vec2.h"
#include "math/Vec3.h"
#include "scene/Camera.h"
#include "scene/LODGroup.h"
#include "scene/Model.h"
#include "scene/ReflectionProbe.h"
#include "scene/RenderScene.h"
// The module of this source's reports, named again here: in a batch the header is read once.
#undef QN_KIT_MODULE
#define QN_KIT_MODULE ::qn::scene_bindings::kSceneModule

QN_KIT_CLASS_GLOBALS(qn_scene, LODData)
QN_KIT_CLASS_GLOBALS(qn_scene, LODGroup)
QN_KIT_CLASS_GLOBALS(qn_scene, ReflectionProbe)

namespace {
using qn::scene::LODData;
using qn::scene::LODGroup;
using qn::scene::ReflectionProbe;

const qn::kit::Module* const kLodMod = &qn::scene_bindings::kSceneModule;

struct LodCall {
  const char* name;
};

// Missing objects are refused (the conversion-failure report): undefined, null and a plain object give no
// object, and the engine would draw through a null model or level, or measure through a null camera.
bool addModel(LODData& d, qn::scene::Model* model) {
  if (model == nullptr) return false;
  d.addModel(model);
  return true;
}
std::optional<int32_t> visibleLevel(LODGroup& g, qn::scene::Camera* camera) {
  if (camera == nullptr) return std::nullopt;
  return g.getVisibleLODLevel(camera);
}
bool insertLOD(LODGroup& g, uint8_t index, LODData* lod) {
  if (lod == nullptr) return false;
  g.insertLOD(index, lod);
  return true;
}
bool updateLOD(LODGroup& g, uint8_t index, LODData* lod) {
  if (lod == nullptr) return false;
  g.updateLOD(index, lod);
  return true;
}
void eraseLOD(LODGroup& g, uint8_t index) { g.eraseLOD(index); }
// The engine refuses levels outside 0-255 with its own line (the reason) and keeps the lock: the call
// then fails, since it did not do what the script asked.
bool lockLevels(LODGroup& g, const std::vector<int32_t>& levels) { return g.lockLODLevels(levels); }
uint8_t lodCount(LODGroup& g) { return g.getLodCount(); }

// A new Uint8Array over a copy: later locks do not show in it.
constexpr LodCall kLockedLevels{"js_qn_scene_LODGroup_getLockedLODLevels"};
bool lockedLevelsBody(se::State& s) {
  const size_t argc = s.args().size();
  if (argc != 0) {
    qn::kit::logArgCount(kLodMod, __LINE__, argc, 0);
    return false;
  }
  auto* group = static_cast<LODGroup*>(s.nativeThisObject());
  if (group == nullptr) return true;
  return qn::kit::bytesToScript(group->getLockedLODLevels(), &s.rval());
}

// The clear flag reads back through a signed 32-bit value.
int32_t clearFlag(ReflectionProbe& p) { return static_cast<int32_t>(p.getClearFlag()); }
void setClearFlag(ReflectionProbe& p, uint32_t v) { p.setClearFlag(v); }
uint32_t resolution(ReflectionProbe& p) { return static_cast<uint32_t>(p.getResolution()); }
void setResolution(ReflectionProbe& p, uint32_t v) { p.setResolution(static_cast<int32_t>(v)); }
qn::geometry::AABB* boundingBox(ReflectionProbe& p) { return p.getBoundingBoxObject(); }
// The six faces of the cube: any other index would read past the engine's face table.
bool updateCameraDir(ReflectionProbe& p, int32_t face) {
  if (face < 0 || face > 5) {
    qn::autobind::logRefused("js_qn_scene_ReflectionProbe_updateCameraDir", "face outside 0-5");
    return false;
  }
  p.updateCameraDir(face);
  return true;
}
void packBackgroundColor(ReflectionProbe& p) { p.packBackgroundColor(); }
ReflectionProbe* makeProbe(int32_t id) { return new (std::nothrow) ReflectionProbe(id); }
}  // namespace

bool js_register_qn_scene_LODData(se::Object* ns) {
  QN_KIT_BEGIN(qn_scene, LODData, qn::scene::LODData, "LODData", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_PROP(screenUsagePercentage, &LODData::getScreenUsagePercentage,
              &LODData::setScreenUsagePercentage);
  QN_KIT_PROP_RO(models, &LODData::getModels);
  QN_GFX_CHECKED(addModel, &addModel);
  QN_KIT_METHOD(clearModels);
  QN_KIT_METHOD(eraseModel);
  QN_KIT_END();
}

bool js_register_qn_scene_LODGroup(se::Object* ns) {
  using G = LODGroup;
  QN_KIT_BEGIN(qn_scene, LODGroup, qn::scene::LODGroup, "LODGroup", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_PROP_RO(lodCount, &lodCount);
  QN_KIT_PROP(enabled, &G::isEnabled, &G::setEnabled);
  QN_KIT_PROP(localBoundaryCenter, &G::getLocalBoundaryCenter, &G::setLocalBoundaryCenter);
  QN_KIT_PROP(objectSize, &G::getObjectSize, &G::setObjectSize);
  QN_KIT_PROP(node, &G::getNode, &G::setNode);
  QN_KIT_PROP_RO(lodDataArray, &G::getLodDataArray);
  QN_KIT_PROP_RO(scene, &G::getScene);
  QN_KIT_METHOD(attachToScene);
  QN_KIT_METHOD(detachFromScene);
  QN_GFX_CHECKED(getVisibleLODLevel, &visibleLevel);
  kitClass.function("getLockedLODLevels", &qn::kit::rawFunctionEntry<kLockedLevels, &lockedLevelsBody, 0U>,
                    kLockedLevels.name);
  QN_GFX_CHECKED(lockLODLevels, &lockLevels);
  QN_KIT_METHOD(isLockLevelChanged);
  QN_KIT_METHOD(resetLockChangeFlag);
  QN_KIT_METHOD(clearLODs);
  QN_GFX_CHECKED(insertLOD, &insertLOD);
  QN_GFX_CHECKED(updateLOD, &updateLOD);
  QN_KIT_METHOD_FN(eraseLOD, &eraseLOD);
  QN_KIT_END();
}

bool js_register_qn_scene_ReflectionProbe(se::Object* ns) {
  using P = ReflectionProbe;
  QN_KIT_BEGIN(qn_scene, ReflectionProbe, qn::scene::ReflectionProbe, "ReflectionProbe", nullptr);
  QN_KIT_CTOR(&makeProbe);
  QN_KIT_PROP(probeType, &P::getProbeType, &P::setProbeType);
  QN_KIT_PROP(resolution, &resolution, &setResolution);
  // The engine's setters keep the probe's own value and reach the camera only when there is one.
  QN_KIT_PROP(clearFlag, &clearFlag, &setClearFlag);
  QN_KIT_PROP(backgroundColor, &P::getBackgroundColor, &P::setBackgroundColor);
  QN_KIT_PROP(visibility, &P::getVisibility, &P::setVisibility);
  QN_KIT_PROP(size, &P::getSize, &P::setSize);
  QN_KIT_PROP_RO(boundingBox, &boundingBox);
  QN_KIT_PROP(previewSphere, &P::getPreviewSphere, &P::setPreviewSphere);
  QN_KIT_PROP(previewPlane, &P::getPreviewPlane, &P::setPreviewPlane);
  QN_KIT_PROP_RO(bakedCubeTextures, &P::getBakedCubeTextures);
  QN_KIT_PROP(cubemap, &P::getCubemap, &P::setCubemap);
  QN_KIT_PROP_RO(node, &P::getNode);
  QN_KIT_PROP_RO(realtimePlanarTexture, &P::getRealtimePlanarTexture);
  QN_KIT_PROP_RO(camera, &P::getCamera);
  QN_KIT_METHOD(initialize);
  QN_KIT_METHOD(getProbeId);
  QN_KIT_METHOD(needRender);
  QN_KIT_METHOD(setNeedRender);
  QN_KIT_METHOD(setCameraNode);
  QN_KIT_METHOD(getCameraNode);
  QN_KIT_METHOD(updateBoundingBox);
  QN_KIT_METHOD(syncCameraParams);
  QN_KIT_METHOD(transformReflectionCamera);
  QN_KIT_METHOD(renderPlanarReflection);
  QN_KIT_METHOD(switchProbeType);
  QN_KIT_METHOD(updatePlanarTexture);
  QN_KIT_METHOD(destroy);
  QN_KIT_METHOD(enable);
  QN_KIT_METHOD(disable);
  QN_KIT_METHOD(validate);
  QN_KIT_METHOD(initBakedTextures);
  QN_KIT_METHOD(captureCubemap);
  QN_KIT_METHOD(resetCameraParams);
  QN_GFX_CHECKED(updateCameraDir, &updateCameraDir);
  QN_KIT_METHOD(renderArea);
  QN_KIT_METHOD_FN(packBackgroundColor, &packBackgroundColor);
  QN_KIT_METHOD(isRGBE);
  QN_KIT_STATIC(reflect);
  QN_KIT_END();
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
