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

QN_KIT_CLASS_GLOBALS(qn_scene, LODData)
QN_KIT_CLASS_GLOBALS(qn_scene, LODGroup)
QN_KIT_CLASS_GLOBALS(qn_scene, ReflectionProbe)

namespace {
using qn::scene::LODData;
using qn::scene::LODGroup;
using qn::scene::ReflectionProbe;

const qn::kit::Module* const kMod = &qn::scene_bindings::kSceneModule;

struct RawCall {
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
// The engine refuses levels outside 0-255 with its own line and keeps the lock; script gets no result.
void lockLevels(LODGroup& g, const std::vector<int32_t>& levels) { g.lockLODLevels(levels); }
uint8_t lodCount(LODGroup& g) { return g.getLodCount(); }

// A new Uint8Array over a copy: later locks do not show in it.
constexpr RawCall kLockedLevels{"js_qn_scene_LODGroup_getLockedLODLevels"};
bool lockedLevelsBody(se::State& s) {
  const size_t argc = s.args().size();
  if (argc != 0) {
    qn::kit::logArgCount(kMod, __LINE__, argc, 0);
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
  QN_KIT_CTOR_DEFAULT(qn_scene, LODData);
  QN_KIT_PROP(qn_scene, LODData, screenUsagePercentage, &LODData::getScreenUsagePercentage,
              &LODData::setScreenUsagePercentage);
  QN_KIT_PROP_RO(qn_scene, LODData, models, &LODData::getModels);
  QN_GFX_CHECKED(qn_scene, LODData, addModel, &addModel);
  QN_KIT_METHOD(qn_scene, LODData, clearModels);
  QN_KIT_METHOD(qn_scene, LODData, eraseModel);
  QN_KIT_END(qn_scene, LODData);
}

bool js_register_qn_scene_LODGroup(se::Object* ns) {
  using G = LODGroup;
  QN_KIT_BEGIN(qn_scene, LODGroup, qn::scene::LODGroup, "LODGroup", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_scene, LODGroup);
  QN_KIT_PROP_RO(qn_scene, LODGroup, lodCount, &lodCount);
  QN_KIT_PROP(qn_scene, LODGroup, enabled, &G::isEnabled, &G::setEnabled);
  QN_KIT_PROP(qn_scene, LODGroup, localBoundaryCenter, &G::getLocalBoundaryCenter, &G::setLocalBoundaryCenter);
  QN_KIT_PROP(qn_scene, LODGroup, objectSize, &G::getObjectSize, &G::setObjectSize);
  QN_KIT_PROP(qn_scene, LODGroup, node, &G::getNode, &G::setNode);
  QN_KIT_PROP_RO(qn_scene, LODGroup, lodDataArray, &G::getLodDataArray);
  QN_KIT_PROP_RO(qn_scene, LODGroup, scene, &G::getScene);
  QN_KIT_METHOD(qn_scene, LODGroup, attachToScene);
  QN_KIT_METHOD(qn_scene, LODGroup, detachFromScene);
  QN_GFX_CHECKED(qn_scene, LODGroup, getVisibleLODLevel, &visibleLevel);
  kitClass.function("getLockedLODLevels", &qn::kit::rawFunctionEntry<kLockedLevels, &lockedLevelsBody, 0U>,
                    kLockedLevels.name);
  QN_KIT_METHOD_FN(qn_scene, LODGroup, lockLODLevels, &lockLevels);
  QN_KIT_METHOD(qn_scene, LODGroup, isLockLevelChanged);
  QN_KIT_METHOD(qn_scene, LODGroup, resetLockChangeFlag);
  QN_KIT_METHOD(qn_scene, LODGroup, clearLODs);
  QN_GFX_CHECKED(qn_scene, LODGroup, insertLOD, &insertLOD);
  QN_GFX_CHECKED(qn_scene, LODGroup, updateLOD, &updateLOD);
  QN_KIT_METHOD_FN(qn_scene, LODGroup, eraseLOD, &eraseLOD);
  QN_KIT_END(qn_scene, LODGroup);
}

bool js_register_qn_scene_ReflectionProbe(se::Object* ns) {
  using P = ReflectionProbe;
  QN_KIT_BEGIN(qn_scene, ReflectionProbe, qn::scene::ReflectionProbe, "ReflectionProbe", nullptr);
  QN_KIT_CTOR(qn_scene, ReflectionProbe, &makeProbe);
  QN_KIT_PROP(qn_scene, ReflectionProbe, probeType, &P::getProbeType, &P::setProbeType);
  QN_KIT_PROP(qn_scene, ReflectionProbe, resolution, &resolution, &setResolution);
  // The engine's setters keep the probe's own value and reach the camera only when there is one.
  QN_KIT_PROP(qn_scene, ReflectionProbe, clearFlag, &clearFlag, &setClearFlag);
  QN_KIT_PROP(qn_scene, ReflectionProbe, backgroundColor, &P::getBackgroundColor, &P::setBackgroundColor);
  QN_KIT_PROP(qn_scene, ReflectionProbe, visibility, &P::getVisibility, &P::setVisibility);
  QN_KIT_PROP(qn_scene, ReflectionProbe, size, &P::getSize, &P::setSize);
  QN_KIT_PROP_RO(qn_scene, ReflectionProbe, boundingBox, &boundingBox);
  QN_KIT_PROP(qn_scene, ReflectionProbe, previewSphere, &P::getPreviewSphere, &P::setPreviewSphere);
  QN_KIT_PROP(qn_scene, ReflectionProbe, previewPlane, &P::getPreviewPlane, &P::setPreviewPlane);
  QN_KIT_PROP_RO(qn_scene, ReflectionProbe, bakedCubeTextures, &P::getBakedCubeTextures);
  QN_KIT_PROP(qn_scene, ReflectionProbe, cubemap, &P::getCubemap, &P::setCubemap);
  QN_KIT_PROP_RO(qn_scene, ReflectionProbe, node, &P::getNode);
  QN_KIT_PROP_RO(qn_scene, ReflectionProbe, realtimePlanarTexture, &P::getRealtimePlanarTexture);
  QN_KIT_PROP_RO(qn_scene, ReflectionProbe, camera, &P::getCamera);
  QN_KIT_METHOD(qn_scene, ReflectionProbe, initialize);
  QN_KIT_METHOD(qn_scene, ReflectionProbe, getProbeId);
  QN_KIT_METHOD(qn_scene, ReflectionProbe, needRender);
  QN_KIT_METHOD(qn_scene, ReflectionProbe, setNeedRender);
  QN_KIT_METHOD(qn_scene, ReflectionProbe, setCameraNode);
  QN_KIT_METHOD(qn_scene, ReflectionProbe, getCameraNode);
  QN_KIT_METHOD(qn_scene, ReflectionProbe, updateBoundingBox);
  QN_KIT_METHOD(qn_scene, ReflectionProbe, syncCameraParams);
  QN_KIT_METHOD(qn_scene, ReflectionProbe, transformReflectionCamera);
  QN_KIT_METHOD(qn_scene, ReflectionProbe, renderPlanarReflection);
  QN_KIT_METHOD(qn_scene, ReflectionProbe, switchProbeType);
  QN_KIT_METHOD(qn_scene, ReflectionProbe, updatePlanarTexture);
  QN_KIT_METHOD(qn_scene, ReflectionProbe, destroy);
  QN_KIT_METHOD(qn_scene, ReflectionProbe, enable);
  QN_KIT_METHOD(qn_scene, ReflectionProbe, disable);
  QN_KIT_METHOD(qn_scene, ReflectionProbe, validate);
  QN_KIT_METHOD(qn_scene, ReflectionProbe, initBakedTextures);
  QN_KIT_METHOD(qn_scene, ReflectionProbe, captureCubemap);
  QN_KIT_METHOD(qn_scene, ReflectionProbe, resetCameraParams);
  QN_GFX_CHECKED(qn_scene, ReflectionProbe, updateCameraDir, &updateCameraDir);
  QN_KIT_METHOD(qn_scene, ReflectionProbe, renderArea);
  QN_KIT_METHOD_FN(qn_scene, ReflectionProbe, packBackgroundColor, &packBackgroundColor);
  QN_KIT_METHOD(qn_scene, ReflectionProbe, isRGBE);
  QN_KIT_STATIC(qn_scene, ReflectionProbe, reflect);
  QN_KIT_END(qn_scene, ReflectionProbe);
}
