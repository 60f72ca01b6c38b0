// The scene module's "Root": the process-wide root (a script-made one is owned by its script object), its
// windows, scenes, pipelines and timing, and the factories and destroyers of windows, scenes and cameras.
// The device, the pipelines, the batcher and the debug view are handed out without ownership.
#include <cstdint>
#include <new>

namespace se {
class Value;
class Object;
}  // namespace se
namespace qn {
class ISystemWindow;
namespace scene_bindings {
// A system window for a render window: a wrapped window object, or any other value read as a window id.
struct SystemWindowRef {
  qn::ISystemWindow* window{nullptr};
  uint32_t id{0};
  bool byId{false};
};
}  // namespace scene_bindings
}  // namespace qn
#include "bindings/kit/Convert.h"
// The module's own argument rules; the kit takes them through their Convert specialisations.
bool sevalue_to_native(const se::Value& from, qn::scene_bindings::SystemWindowRef* to, se::Object* ctx);
QN_KIT_CONVERT_FROM(qn::scene_bindings::SystemWindowRef);

#include "bindings/manual/jsb_conversions_gfx.h"
#include "bindings/manual/jsb_conversions_scene.h"

#include "2d/renderer/Batcher2d.h"
#include "bindings/auto/jsb_quarn_auto.h"
#include "bindings/auto/jsb_scene_auto_module.h"
#include "core/Root.h"
#include "platform/interfaces/modules/ISystemWindow.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/pipeline/DebugView.h"
#include "renderer/pipeline/RenderPipeline.h"
#include "renderer/pipeline/custom/RenderInterfaceTypes.h"
#include "scene/Camera.h"
#include "scene/Light.h"
#include "scene/Model.h"
#include "scene/RenderScene.h"
#include "scene/RenderWindow.h"

QN_KIT_CLASS_GLOBALS(qn, Root)

namespace {
using qn::Root;

// The receiver's root pointer is handed to the engine, which does not read it: any value is accepted.
bool js_qn_Root__initialize(se::State& s) {
  auto* root = static_cast<Root*>(s.nativeThisObject());
  if (s.args().size() != 1) {
    qn::kit::logArgCount(&qn::scene_bindings::kSceneModule, __LINE__, s.args().size(), 1);
    return false;
  }
  if (root != nullptr) root->_initialize();
  return true;
}
SE_BIND_FUNC(js_qn_Root__initialize)

bool installDefault(Root& r) { return r.setRenderPipeline(nullptr); }
bool installClassic(Root& r, qn::pipeline::RenderPipeline* p) { return r.setRenderPipeline(p); }
qn::scene::RenderWindow* windowOf(Root& r, qn::scene_bindings::SystemWindowRef ref) {
  return ref.byId ? r.createRenderWindowFromSystemWindow(ref.id) : r.createRenderWindowFromSystemWindow(ref.window);
}
void setCurWindow(Root& r, qn::scene::RenderWindow* w) { r.setCurWindow(w); }
void setTempWindow(Root& r, qn::scene::RenderWindow* w) { r.setTempWindow(w); }
}  // namespace

bool sevalue_to_native(const se::Value& from, qn::scene_bindings::SystemWindowRef* to, se::Object* ctx) {
  const qn::kit::Module* m = &qn::scene_bindings::kSceneModule;
  to->byId = !from.isObject();
  return to->byId ? qn::kit::fromScript(from, &to->id, ctx, m) : qn::kit::fromScript(from, &to->window, ctx, m);
}

bool js_register_qn_Root(se::Object* ns) {
  using R = qn::Root;
  QN_KIT_BEGIN(qn, Root, qn::Root, "Root", nullptr);
  // Owned through a shared holder: collecting the script object deletes the root, which clears the
  // process-wide root only while it is still this one.
  QN_KIT_CTOR(qn, Root, &qn::kit::make<R, qn::gfx::Device*>);
  QN_KIT_PROP(qn, Root, device, &R::getDevice, &R::setDevice);
  QN_KIT_PROP(qn, Root, _device, &R::getDevice, &R::setDevice);
  QN_KIT_PROP_RO(qn, Root, mainWindow, &R::getMainWindow);
  QN_KIT_PROP(qn, Root, curWindow, &R::getCurWindow, &setCurWindow);
  QN_KIT_PROP(qn, Root, tempWindow, &R::getTempWindow, &setTempWindow);
  QN_KIT_PROP_RO(qn, Root, windows, &R::getWindows);
  QN_KIT_PROP_RO(qn, Root, scenes, &R::getScenes);
  QN_KIT_PROP_RO(qn, Root, cumulativeTime, &R::getCumulativeTime);
  QN_KIT_PROP_RO(qn, Root, frameTime, &R::getFrameTime);
  QN_KIT_PROP_RO(qn, Root, frameCount, &R::getFrameCount);
  QN_KIT_PROP_RO(qn, Root, fps, &R::getFps);
  QN_KIT_PROP(qn, Root, fixedFPS, &R::getFixedFPS, &R::setFixedFPS);
  QN_KIT_PROP_RO(qn, Root, useDeferredPipeline, &R::isUsingDeferredPipeline);
  QN_KIT_PROP_RO(qn, Root, usesCustomPipeline, &R::usesCustomPipeline);
  QN_KIT_PROP_RO(qn, Root, pipeline, &R::getPipeline);
  QN_KIT_PROP_RO(qn, Root, customPipeline, &R::getCustomPipeline);
  QN_KIT_PROP_RO(qn, Root, cameraList, &R::getCameraList);
  QN_KIT_PROP_RO(qn, Root, debugView, &R::getDebugView);

  kitClass.function("_initialize", _SE(js_qn_Root__initialize), "js_qn_Root__initialize");
  QN_KIT_METHOD(qn, Root, destroy);
  QN_KIT_METHOD(qn, Root, resize);
  QN_KIT_SIG(qn, Root, setRenderPipeline, 0, &installDefault);
  QN_KIT_SIG(qn, Root, setRenderPipeline, 1, &installClassic);
  QN_KIT_METHOD_FAMILY(qn, Root, setRenderPipeline, kit_sig_setRenderPipeline_0, kit_sig_setRenderPipeline_1);
  QN_KIT_METHOD(qn, Root, onGlobalPipelineStateChanged);
  QN_KIT_METHOD(qn, Root, activeWindow);
  QN_KIT_METHOD(qn, Root, resetCumulativeTime);
  QN_KIT_METHOD(qn, Root, frameMove);
  QN_KIT_METHOD(qn, Root, createWindow);
  QN_KIT_METHOD(qn, Root, destroyWindow);
  QN_KIT_METHOD(qn, Root, destroyWindows);
  QN_KIT_METHOD(qn, Root, createScene);
  QN_KIT_METHOD(qn, Root, destroyScene);
  QN_KIT_METHOD(qn, Root, destroyScenes);
  QN_KIT_METHOD(qn, Root, destroyModel);
  QN_KIT_METHOD(qn, Root, destroyLight);
  QN_KIT_METHOD_FACTORY(qn, Root, createCamera);
  QN_KIT_METHOD(qn, Root, getBatcher2D);
  QN_KIT_METHOD_FN(qn, Root, createRenderWindowFromSystemWindow, &windowOf);
  QN_KIT_STATIC(qn, Root, getInstance);
  QN_KIT_STATIC(qn, Root, createSystemWindow);
  QN_KIT_END(qn, Root);
}
