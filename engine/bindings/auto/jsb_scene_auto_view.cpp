// The scene module's render scenes, render windows and cameras with their records (IRaycastResult,
// IRenderSceneInfo, IRenderWindowInfo, ICameraInfo). Objects a render scene takes must be given; exposure
// steps outside their tables are refused before anything is stored.
#include <cmath>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace se {
class Value;
class Object;
}  // namespace se
namespace qn {
namespace scene_bindings {
// An exposure step: an index into the table of N entries.
template <int N>
struct ExposureStep {
  // Holds 0 until stepFrom has accepted a number, so a converted step lies in 0 to N - 1 and can
  // index the table without another check.
  int32_t value{0};
};
}  // namespace scene_bindings
}  // namespace qn
#include "bindings/kit/Convert.h"
// The module's own argument rules; the kit takes them through their Convert specialisations.
bool sevalue_to_native(const se::Value& from, qn::scene_bindings::ExposureStep<23>* to, se::Object* ctx);
// Each table size is a type of its own, so the overload chosen by the setter's parameter type also
// fixes the bound that is checked.
bool sevalue_to_native(const se::Value& from, qn::scene_bindings::ExposureStep<13>* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, qn::scene_bindings::ExposureStep<4>* to, se::Object* ctx);
QN_KIT_CONVERT_FROM(qn::scene_bindings::ExposureStep<23>);
QN_KIT_CONVERT_FROM(qn::scene_bindings::ExposureStep<13>);
QN_KIT_CONVERT_FROM(qn::scene_bindings::ExposureStep<4>);

#include "bindings/manual/jsb_conversions_gfx.h"
#include "bindings/manual/jsb_conversions_scene.h"

#include "bindings/auto/jsb_scene_auto_module.h"
#include "core/scene-graph/Node.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-base/GFXFramebuffer.h"
#include "renderer/gfx-base/GFXSwapchain.h"
#include "geometry/Frustum.h"
#include "scene/Camera.h"
#include "scene/DirectionalLight.h"
#include "scene/LODGroup.h"
#include "scene/Model.h"
#include "scene/Octree.h"
#include "scene/PointLight.h"
#include "scene/RangedDirectionalLight.h"
#include "scene/RaycastResult.h"
#include "scene/RenderScene.h"
#include "scene/RenderWindow.h"
#include "scene/SphereLight.h"
#include "scene/SpotLight.h"
// The module of this source's reports, named again here: in a batch the header is read once.
#undef QN_KIT_MODULE
#define QN_KIT_MODULE ::qn::scene_bindings::kSceneModule

QN_KIT_CLASS_GLOBALS(qn_scene, IRaycastResult)
QN_KIT_CLASS_GLOBALS(qn_scene, IRenderSceneInfo)
QN_KIT_CLASS_GLOBALS(qn_scene, RenderScene)
QN_KIT_CLASS_GLOBALS(qn_scene, IRenderWindowInfo)
QN_KIT_CLASS_GLOBALS(qn_scene, RenderWindow)
QN_KIT_CLASS_GLOBALS(qn_scene, ICameraInfo)
QN_KIT_CLASS_GLOBALS(qn_scene, Camera)

namespace {
using qn::kit::Present;
using qn::scene::Camera;
using qn::scene::RenderScene;
using qn::scene::RenderWindow;
using qn::scene_bindings::ExposureStep;

// Shared body of the three step conversions. The number is read into a local and copied to the
// target only after both checks, so a refused argument leaves the target as it was. With N = 4,
// steps 0 to 3 pass, while 4 and -1 are refused.
template <int N>
bool stepFrom(const se::Value& from, ExposureStep<N>* to, se::Object* ctx) {
  int32_t index = 0;
  // A value that can't be read as an integer fails here, before the range test, and the failure is
  // reported under the scene module's name.
  if (!qn::kit::fromScript(from, &index, ctx, &qn::scene_bindings::kSceneModule)) return false;
  // The step indexes a fixed table: one outside it would read past the table.
  if (index < 0 || index >= N) return false;
  to->value = index;
  return true;
}

// ---- records ------------------------------------------------------------------------------------------

// The optional numbers of a window description: a presence flag beside the value.
template <bool qn::scene::IRenderWindowInfo::*Has, uint32_t qn::scene::IRenderWindowInfo::*Field>
struct OptionalCount {
  // The flag alone decides: with it false the result is empty, whatever number the field still
  // holds. A present 0 is therefore different from an absent value.
  static std::optional<uint32_t> get(qn::scene::IRenderWindowInfo& info) {
    return info.*Has ? std::optional<uint32_t>(info.*Field) : std::nullopt;
  }
  // An empty optional lowers the flag and leaves the old number in the field. That is harmless to
  // get, which tests the flag first, but code reading the field directly must test the flag too.
  static void set(qn::scene::IRenderWindowInfo& info, std::optional<uint32_t> v) {
    info.*Has = v.has_value();
    if (v) info.*Field = *v;
  }
  // Raw-value counterpart of set, registered through recordField. The record arrives untyped and
  // is cast without a check, so it may only be registered for IRenderWindowInfo. Undefined and
  // null count as success and mark the value absent.
  static bool assign(void* record, const se::Value& v, se::Object* ctx) {
    auto* info = static_cast<qn::scene::IRenderWindowInfo*>(record);
    if (v.isNullOrUndefined()) {
      info->*Has = false;
      return true;
    }
    // Converted into a local first: if the conversion fails, neither the number nor the flag has
    // changed, and the flag is raised only once the number is stored.
    uint32_t value = 0;
    if (!qn::kit::fromScript(v, &value, ctx, &qn::scene_bindings::kSceneModule)) return false;
    info->*Field = value;
    info->*Has = true;
    return true;
  }
};
using ResLow = OptionalCount<&qn::scene::IRenderWindowInfo::hasExternalResLow, &qn::scene::IRenderWindowInfo::externalResLow>;
using ResHigh =
    OptionalCount<&qn::scene::IRenderWindowInfo::hasExternalResHigh, &qn::scene::IRenderWindowInfo::externalResHigh>;

// The flags are handed out as a signed 32-bit number, although the setter takes them unsigned. A
// value with the top bit set, such as 0x80000000, therefore reads back as -2147483648.
std::optional<int32_t> externalFlagOf(qn::scene::IRenderWindowInfo& info) {
  return info.hasExternalFlag ? std::optional<int32_t>(static_cast<int32_t>(info.externalFlag)) : std::nullopt;
}
// Same rule as OptionalCount::set, kept separate because the field is a TextureFlags and needs the
// cast. The bits are stored as given, with no test that they name known flags.
void setExternalFlag(qn::scene::IRenderWindowInfo& info, std::optional<uint32_t> v) {
  info.hasExternalFlag = v.has_value();
  if (v) info.externalFlag = static_cast<qn::gfx::TextureFlags>(*v);
}
// Follows OptionalCount::assign step by step: null or undefined lowers the flag and succeeds, a
// failed conversion changes nothing, and the flag goes up after the bits are stored.
bool assignExternalFlag(void* record, const se::Value& v, se::Object* ctx) {
  auto* info = static_cast<qn::scene::IRenderWindowInfo*>(record);
  if (v.isNullOrUndefined()) {
    info->hasExternalFlag = false;
    return true;
  }
  uint32_t bits = 0;
  if (!qn::kit::fromScript(v, &bits, ctx, &qn::scene_bindings::kSceneModule)) return false;
  info->externalFlag = static_cast<qn::gfx::TextureFlags>(bits);
  info->hasExternalFlag = true;
  return true;
}
// The title is absent while empty.
std::optional<std::string> titleOf(qn::scene::IRenderWindowInfo& info) {
  // There is no presence flag for the title, so an empty string set by script can't be told from
  // one never set: both read back as absent.
  return info.title.empty() ? std::nullopt : std::optional<std::string>(info.title);
}
// An absent title is stored as the empty string, which titleOf turns back into an absent one.
void setTitle(qn::scene::IRenderWindowInfo& info, std::optional<std::string> title) { info.title = title.value_or(""); }
// Raw-value counterpart of setTitle. It differs from the other assign functions in that a value of
// the wrong type also clears the field before the call fails, so the previous title does not
// survive.
bool assignTitle(void* record, const se::Value& v, se::Object* ctx) {
  auto* info = static_cast<qn::scene::IRenderWindowInfo*>(record);
  if (v.isNullOrUndefined()) {
    info->title.clear();
    return true;
  }
  // Only numbers and strings go on to the string conversion. Booleans and objects are refused here
  // instead of being turned into text.
  if (!v.isNumber() && !v.isString()) {
    info->title.clear();
    return false;
  }
  // Converts straight into the record's own string, with no local in between.
  return qn::kit::fromScript(v, &info->title, ctx, &qn::scene_bindings::kSceneModule);
}

// A description made by script starts with the three external values present and 0.
qn::scene::IRenderWindowInfo* makeWindowInfo() {
  // The non-throwing form of new gives null when memory runs out, hence the test before the flags
  // are touched. That null is returned to the caller as it is.
  auto* info = new (std::nothrow) qn::scene::IRenderWindowInfo();
  if (info != nullptr) info->hasExternalResLow = info->hasExternalResHigh = info->hasExternalFlag = true;
  return info;
}

// ---- render scene -------------------------------------------------------------------------------------

uint64_t nextModelId(RenderScene& s) { return s.generateModelId(); }
// Camera.update: the force flag is optional.
void updateCamera(Camera& c) { c.update(false); }
// The form with an argument. The form without one passes false, so leaving the flag out means an
// unforced update.
void updateCameraForced(Camera& c, bool force) { c.update(force); }

// ---- camera -------------------------------------------------------------------------------------------

template <int N, bool (Camera::*Set)(int32_t)>
void setStep(Camera& c, ExposureStep<N> step) {
  (c.*Set)(step.value);
}
// The clear stencil travels through a 32-bit float both ways, saturating into the unsigned field.
float clearStencilOf(Camera& c) { return static_cast<float>(c.getClearStencil()); }
// Maps any float to a valid uint32_t before the engine sees it, because converting an out-of-range
// float to an integer is undefined in C++. For example -3 gives 0, 2.7 gives 2 and 5e9 gives
// 4294967295.
void setClearStencil(Camera& c, float v) {
  uint32_t stored = 0;
  // NaN needs its own test: it compares false with everything, so without it NaN would pass both
  // range checks and reach the cast.
  if (std::isnan(v) || v <= 0.F) {
    stored = 0;
  } else if (v >= 4294967296.F) {
    // The bound is 2^32 because a float can't hold 4294967295. A stored 0xFFFFFFFF is read by
    // clearStencilOf as 4294967296, and writing that back lands here and restores the same value.
    stored = 0xFFFFFFFFU;
  } else {
    // Drops the fraction. Floats are exact for integers only up to 2^24, so a stencil of 16777217
    // is already 16777216 by the time it arrives.
    stored = static_cast<uint32_t>(v);
  }
  c.setClearStencil(stored);
}
// Gives script the flag as a plain integer instead of the engine's enum type.
int32_t clearFlagOf(Camera& c) { return static_cast<int32_t>(c.getClearFlag()); }
// Assigns only while the camera has a frustum. Otherwise the value is dropped without an error,
// and script sees the assignment succeed.
void setFrustum(Camera& c, qn::geometry::Frustum f) {
  if (c.getFrustum() != nullptr) c.setFrustum(f);
}
// The property exists but is empty for every camera; the camera argument is not consulted.
std::optional<int32_t> noGeometryRenderer(Camera& /*c*/) { return std::nullopt; }
}  // namespace

// N is deduced from the target's type, so these three one-line overloads need no bound of their
// own.
bool sevalue_to_native(const se::Value& from, ExposureStep<23>* to, se::Object* ctx) { return stepFrom(from, to, ctx); }
bool sevalue_to_native(const se::Value& from, ExposureStep<13>* to, se::Object* ctx) { return stepFrom(from, to, ctx); }
bool sevalue_to_native(const se::Value& from, ExposureStep<4>* to, se::Object* ctx) { return stepFrom(from, to, ctx); }

bool js_register_qn_scene_IRaycastResult(se::Object* ns) {
  QN_KIT_BEGIN(qn_scene, IRaycastResult, qn::scene::IRaycastResult, "IRaycastResult", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(node);
  QN_KIT_FIELD(distance);
  QN_KIT_END();
}

bool js_register_qn_scene_IRenderSceneInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_scene, IRenderSceneInfo, qn::scene::IRenderSceneInfo, "IRenderSceneInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(name);
  QN_KIT_END();
}

// Adders go through small lambdas taking Present, which demands an object. Removers and
// setMainLight are bound directly to the engine's methods and carry no such demand, so keep the
// wrapper when adding another method that stores an object.
bool js_register_qn_scene_RenderScene(se::Object* ns) {
  using S = RenderScene;
  QN_KIT_BEGIN(qn_scene, RenderScene, qn::scene::RenderScene, "RenderScene", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_PROP_RO(name, &S::getName);
  QN_KIT_PROP_RO(cameras, &S::getCameras);
  QN_KIT_PROP_RO(sphereLights, &S::getSphereLights);
  QN_KIT_PROP_RO(spotLights, &S::getSpotLights);
  QN_KIT_PROP_RO(pointLights, &S::getPointLights);
  QN_KIT_PROP_RO(rangedDirLights, &S::getRangedDirLights);
  QN_KIT_PROP_RO(models, &S::getModels);
  QN_KIT_PROP_RO(lodGroups, &S::getLODGroups);
  QN_KIT_METHOD(initialize);
  QN_KIT_METHOD(update);
  QN_KIT_METHOD(destroy);
  QN_KIT_METHOD(activate);
  // What a render scene adds must exist: the engine keeps and later reads it.
  QN_KIT_METHOD_FN(addCamera,
                   +[](S& s, Present<Camera*> c) { s.addCamera(c.value); });
  QN_KIT_METHOD(removeCamera);
  QN_KIT_METHOD(removeCameras);
  QN_KIT_METHOD_FN(addLODGroup,
                   +[](S& s, Present<qn::scene::LODGroup*> g) { s.addLODGroup(g.value); });
  QN_KIT_METHOD(removeLODGroup);
  QN_KIT_METHOD(isCulledByLod);
  QN_KIT_METHOD(unsetMainLight);
  QN_KIT_METHOD_FN(addDirectionalLight,
                   +[](S& s, Present<qn::scene::DirectionalLight*> l) { s.addDirectionalLight(l.value); });
  QN_KIT_METHOD(removeDirectionalLight);
  QN_KIT_METHOD_FN(addSphereLight,
                   +[](S& s, Present<qn::scene::SphereLight*> l) { s.addSphereLight(l.value); });
  QN_KIT_METHOD(removeSphereLight);
  QN_KIT_METHOD(removeSphereLights);
  QN_KIT_METHOD_FN(addSpotLight,
                   +[](S& s, Present<qn::scene::SpotLight*> l) { s.addSpotLight(l.value); });
  QN_KIT_METHOD(removeSpotLight);
  QN_KIT_METHOD(removeSpotLights);
  QN_KIT_METHOD_FN(addPointLight,
                   +[](S& s, Present<qn::scene::PointLight*> l) { s.addPointLight(l.value); });
  QN_KIT_METHOD(removePointLight);
  QN_KIT_METHOD(removePointLights);
  QN_KIT_METHOD_FN(addRangedDirLight,
                   +[](S& s, Present<qn::scene::RangedDirectionalLight*> l) { s.addRangedDirLight(l.value); });
  QN_KIT_METHOD(removeRangedDirLight);
  QN_KIT_METHOD(removeRangedDirLights);
  QN_KIT_METHOD_FN(addModel, +[](S& s, Present<qn::scene::Model*> m) { s.addModel(m.value); });
  QN_KIT_METHOD(removeModel);
  QN_KIT_METHOD(removeModels);
  QN_KIT_METHOD(onGlobalPipelineStateChanged);
  QN_KIT_METHOD(getMainLight);
  QN_KIT_METHOD(setMainLight);
  // Bound through nextModelId, which fixes the result handed to script as a 64-bit unsigned
  // number.
  QN_KIT_METHOD_FN(generateModelId, &nextModelId);
  QN_KIT_METHOD(getOctree);
  QN_KIT_METHOD(updateOctree);
  QN_KIT_END();
}

bool js_register_qn_scene_IRenderWindowInfo(se::Object* ns) {
  using I = qn::scene::IRenderWindowInfo;
  QN_KIT_BEGIN(qn_scene, IRenderWindowInfo, qn::scene::IRenderWindowInfo, "IRenderWindowInfo", nullptr);
  // Uses makeWindowInfo instead of the default constructor, so that the three external values
  // start as present.
  QN_KIT_CTOR(&makeWindowInfo);
  QN_KIT_PROP(title, &titleOf, &setTitle);
  // Fields with a presence rule are registered twice: the property serves reads and writes through
  // optionals, and recordField supplies the function that takes the raw script value. Both must
  // follow the same rule for absence, so change them together.
  kitClass.recordField("title", &assignTitle);
  QN_KIT_FIELD(width);
  QN_KIT_FIELD(height);
  QN_KIT_FIELD(renderPassInfo);
  QN_KIT_FIELD(swapchain);
  QN_KIT_PROP(externalResLow, &ResLow::get, &ResLow::set);
  kitClass.recordField("externalResLow", &ResLow::assign);
  QN_KIT_PROP(externalResHigh, &ResHigh::get, &ResHigh::set);
  kitClass.recordField("externalResHigh", &ResHigh::assign);
  QN_KIT_PROP(externalFlag, &externalFlagOf, &setExternalFlag);
  kitClass.recordField("externalFlag", &assignExternalFlag);
  QN_KIT_END();
}

bool js_register_qn_scene_RenderWindow(se::Object* ns) {
  using W = RenderWindow;
  QN_KIT_BEGIN(qn_scene, RenderWindow, qn::scene::RenderWindow, "RenderWindow", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_PROP_RO(width, &W::getWidth);
  QN_KIT_PROP_RO(height, &W::getHeight);
  QN_KIT_PROP_RO(framebuffer, &W::getFramebuffer);
  QN_KIT_PROP_RO(cameras, &W::getCameras);
  QN_KIT_PROP_RO(swapchain, &W::getSwapchain);
  QN_KIT_METHOD(initialize);
  QN_KIT_METHOD(destroy);
  QN_KIT_METHOD(resize);
  // The list is the engine's output: script's array is left as it was.
  QN_KIT_METHOD_FN(extractRenderCameras, +[](W& w, std::vector<Camera*> cameras) {
    w.extractRenderCameras(cameras);
  });
  QN_KIT_METHOD(attachCamera);
  QN_KIT_METHOD(detachCamera);
  QN_KIT_METHOD(clearCameras);
  QN_KIT_METHOD(sortCameras);
  // Width and height are reachable both as read-only properties and as methods, and both routes
  // call the same getters.
  QN_KIT_METHOD(getWidth);
  QN_KIT_METHOD(getHeight);
  QN_KIT_END();
}

bool js_register_qn_scene_ICameraInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_scene, ICameraInfo, qn::scene::ICameraInfo, "ICameraInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(name);
  QN_KIT_FIELD(node);
  QN_KIT_FIELD(projection);
  QN_KIT_FIELD(targetDisplay);
  QN_KIT_FIELD(window);
  QN_KIT_FIELD(priority);
  QN_KIT_FIELD(pipeline);
  QN_KIT_FIELD(cameraType);
  QN_KIT_FIELD(trackingType);
  QN_KIT_FIELD(usage);
  QN_KIT_END();
}

bool js_register_qn_scene_Camera(se::Object* ns) {
  using C = Camera;
  QN_KIT_BEGIN(qn_scene, Camera, qn::scene::Camera, "Camera", nullptr);
  // A camera is built from a device, so unlike the other classes registered here it has no
  // constructor without arguments.
  QN_KIT_CTOR(&qn::kit::make<C, qn::gfx::Device*>);
  // Accepts steps 0 to 3. The outer parentheses are needed: without them the preprocessor would
  // split the template arguments at the comma and pass the macro too many arguments.
  QN_KIT_PROP(iso, &C::getIso, (&setStep<4, &C::setIso>));
  QN_KIT_PROP_RO(isoValue, &C::getIsoValue);
  // A plain engine setter, not a table step: the value gets no range check in this binding.
  QN_KIT_PROP(ec, &C::getEc, &C::setEc);
  QN_KIT_PROP_RO(exposure, &C::getExposure);
  // Accepts steps 0 to 12. The number in setStep picks the conversion and so the bound, and must
  // match the size of the engine's shutter table.
  QN_KIT_PROP(shutter, &C::getShutter, (&setStep<13, &C::setShutter>));
  QN_KIT_PROP_RO(shutterValue, &C::getShutterValue);
  QN_KIT_PROP_RO(apertureValue, &C::getApertureValue);
  QN_KIT_PROP_RO(width, &C::getWidth);
  QN_KIT_PROP_RO(height, &C::getHeight);
  QN_KIT_PROP_RO(aspect, &C::getAspect);
  QN_KIT_PROP_RO(scene, &C::getScene);
  QN_KIT_PROP_RO(name, &C::getName);
  QN_KIT_PROP(window, &C::getWindow, &C::setWindow);
  QN_KIT_PROP(forward, &C::getForward, &C::setForward);
  // Accepts steps 0 to 22, checked while the argument is converted, so setAperture is not called
  // for a refused step.
  QN_KIT_PROP(aperture, &C::getAperture, (&setStep<23, &C::setAperture>));
  QN_KIT_PROP(position, &C::getPosition, &C::setPosition);
  QN_KIT_PROP(projectionType, &C::getProjectionType, &C::setProjectionType);
  QN_KIT_PROP(fovAxis, &C::getFovAxis, &C::setFovAxis);
  QN_KIT_PROP(fov, &C::getFov, &C::setFov);
  QN_KIT_PROP(nearClip, &C::getNearClip, &C::setNearClip);
  QN_KIT_PROP(farClip, &C::getFarClip, &C::setFarClip);
  QN_KIT_PROP(viewport, &C::getViewport, &C::setViewport);
  QN_KIT_PROP(orthoHeight, &C::getOrthoHeight, &C::setOrthoHeight);
  QN_KIT_PROP(clearColor, &C::getClearColor, &C::setClearColor);
  QN_KIT_PROP(clearDepth, &C::getClearDepth, &C::setClearDepth);
  QN_KIT_PROP(clearFlag, &clearFlagOf, &C::setClearFlag);
  // Both directions use the float helpers above, so script can assign any number, including
  // negative or huge ones, and gets a saturated value instead of an error.
  QN_KIT_PROP(clearStencil, &clearStencilOf, &setClearStencil);
  QN_KIT_PROP(enabled, &C::isEnabled, &C::setEnabled);
  QN_KIT_PROP(frustum, &C::getFrustum, &setFrustum);
  QN_KIT_PROP(isWindowSize, &C::isWindowSize, &C::setWindowSize);
  QN_KIT_PROP(priority, &C::getPriority, &C::setPriority);
  QN_KIT_PROP(screenScale, &C::getScreenScale, &C::setScreenScale);
  QN_KIT_PROP(visibility, &C::getVisibility, &C::setVisibility);
  QN_KIT_PROP(node, &C::getNode, &C::setNode);
  QN_KIT_PROP_RO(surfaceTransform, &C::getSurfaceTransform);
  QN_KIT_PROP_RO(geometryRenderer, &noGeometryRenderer);
  QN_KIT_PROP_RO(systemWindowId, &C::getSystemWindowId);
  QN_KIT_PROP(cameraUsage, &C::getCameraUsage, &C::setCameraUsage);
  QN_KIT_PROP(trackingType, &C::getTrackingType, &C::setTrackingType);
  QN_KIT_PROP(cameraType, &C::getCameraType, &C::setCameraType);

  QN_KIT_METHOD(initialize);
  QN_KIT_METHOD(destroy);
  QN_KIT_METHOD(attachToScene);
  QN_KIT_METHOD(detachFromScene);
  QN_KIT_METHOD(resize);
  QN_KIT_METHOD(setFixedSize);
  QN_KIT_METHOD(syncCameraEditor);
  // Two forms share the name update: number 0 takes no argument and number 1 takes the force flag.
  // The family line below joins them under one script method, so a new form needs its own number
  // and a place in that list.
  QN_KIT_SIG(update, 0, &updateCamera);
  QN_KIT_SIG(update, 1, &updateCameraForced);
  QN_KIT_METHOD_FAMILY(update, kit_sig_update_0, kit_sig_update_1);
  QN_KIT_METHOD(changeTargetWindow);
  QN_KIT_METHOD(setViewportInOrientedSpace);
  QN_KIT_METHOD(initGeometryRenderer);
  QN_KIT_METHOD(detachCamera);
  QN_KIT_METHOD(isCullingEnabled);
  QN_KIT_METHOD(setCullingEnable);
  QN_KIT_METHOD(calculateObliqueMat);
  QN_KIT_METHOD(getClipSpaceMinz);
  QN_KIT_STATIC(getStandardExposureValue);
  QN_KIT_STATIC(getStandardLightMeterScale);
  QN_KIT_END();
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
