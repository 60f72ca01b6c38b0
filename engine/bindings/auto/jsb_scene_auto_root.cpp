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
// The module of this source's reports, named again here: in a batch the header is read once.
#undef QN_KIT_MODULE
#define QN_KIT_MODULE ::qn::scene_bindings::kSceneModule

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
  QN_KIT_CTOR(&qn::kit::make<R, qn::gfx::Device*>);
  QN_KIT_PROP(device, &R::getDevice, &R::setDevice);
  QN_KIT_PROP(_device, &R::getDevice, &R::setDevice);
  QN_KIT_PROP_RO(mainWindow, &R::getMainWindow);
  QN_KIT_PROP(curWindow, &R::getCurWindow, &setCurWindow);
  QN_KIT_PROP(tempWindow, &R::getTempWindow, &setTempWindow);
  QN_KIT_PROP_RO(windows, &R::getWindows);
  QN_KIT_PROP_RO(scenes, &R::getScenes);
  QN_KIT_PROP_RO(cumulativeTime, &R::getCumulativeTime);
  QN_KIT_PROP_RO(frameTime, &R::getFrameTime);
  QN_KIT_PROP_RO(frameCount, &R::getFrameCount);
  QN_KIT_PROP_RO(fps, &R::getFps);
  QN_KIT_PROP(fixedFPS, &R::getFixedFPS, &R::setFixedFPS);
  QN_KIT_PROP_RO(useDeferredPipeline, &R::isUsingDeferredPipeline);
  QN_KIT_PROP_RO(usesCustomPipeline, &R::usesCustomPipeline);
  QN_KIT_PROP_RO(pipeline, &R::getPipeline);
  QN_KIT_PROP_RO(customPipeline, &R::getCustomPipeline);
  QN_KIT_PROP_RO(cameraList, &R::getCameraList);
  QN_KIT_PROP_RO(debugView, &R::getDebugView);

  kitClass.function("_initialize", _SE(js_qn_Root__initialize), "js_qn_Root__initialize");
  QN_KIT_METHOD(destroy);
  QN_KIT_METHOD(resize);
  QN_KIT_SIG(setRenderPipeline, 0, &installDefault);
  QN_KIT_SIG(setRenderPipeline, 1, &installClassic);
  QN_KIT_METHOD_FAMILY(setRenderPipeline, kit_sig_setRenderPipeline_0, kit_sig_setRenderPipeline_1);
  QN_KIT_METHOD(onGlobalPipelineStateChanged);
  QN_KIT_METHOD(activeWindow);
  QN_KIT_METHOD(resetCumulativeTime);
  QN_KIT_METHOD(frameMove);
  QN_KIT_METHOD(createWindow);
  QN_KIT_METHOD(destroyWindow);
  QN_KIT_METHOD(destroyWindows);
  QN_KIT_METHOD(createScene);
  QN_KIT_METHOD(destroyScene);
  QN_KIT_METHOD(destroyScenes);
  QN_KIT_METHOD(destroyModel);
  QN_KIT_METHOD(destroyLight);
  QN_KIT_METHOD_FACTORY(createCamera);
  QN_KIT_METHOD(getBatcher2D);
  QN_KIT_METHOD_FN(createRenderWindowFromSystemWindow, &windowOf);
  QN_KIT_STATIC(getInstance);
  QN_KIT_STATIC(createSystemWindow);
  QN_KIT_END();
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
