// Device queries and the platform's windows in the engine-core module: "Device" (statics over the device
// facade), "ISystemWindow", the "ISystemWindowInfo" record with its struct converter, and
// "ISystemWindowManager" (reached through the hand-written ISystemWindowManager.getInstance).
#include <cinttypes>
#include <cstdio>
#include <new>
#include <string>
#include <typeinfo>

#include "bindings/auto/jsb_quarn_auto.h"
#include "math/Vec4.h"
#include "platform/Device.h"
#include "platform/interfaces/modules/ISystemWindowManager.h"

#define QN_KIT_MODULE ::qn::autobind::kQuarnModule

QN_KIT_CLASS_GLOBALS(qn, Device)
QN_KIT_CLASS_GLOBALS(qn, ISystemWindow)
QN_KIT_CLASS_GLOBALS(qn, ISystemWindowInfo)
QN_KIT_CLASS_GLOBALS(qn, ISystemWindowManager)

namespace {

using qn::autobind::kQuarnModule;

void logVoidPointerFailure() { se::logWithTag(1, "E/", "[warn] failed to convert to void *\n"); }

// A window handle is an opaque number to script: a number or 64-bit integer gives its unsigned 64-bit
// value, a wrapper its native pointer (null for a plain object). Nothing here dereferences it.
bool handleFrom(const se::Value& v, void** out) {
  if (v.isBigInt()) {
    *out = reinterpret_cast<void*>(static_cast<uintptr_t>(v.toUint64()));
    return true;
  }
  if (v.isNumber()) {
    *out = reinterpret_cast<void*>(static_cast<uintptr_t>(v.toUint64()));
    return true;
  }
  if (v.isObject()) {
    *out = v.toObject()->getPrivateData();
    return true;
  }
  return false;
}

// ---- Device -------------------------------------------------------------------------------------

int32_t orientation() { return static_cast<int32_t>(qn::Device::getDeviceOrientation()); }
int32_t networkType() { return static_cast<int32_t>(qn::Device::getNetworkType()); }

// The edge's copy, kept inside its holder: one allocation for both, freed together when the script object is
// collected. It lives exactly as long as the script object, as a raw-reference holder permitted to delete its
// copy would keep it, with one allocation (and one release) less per call: the edge is asked for often (each
// layout pass) and every answer is a new object.
class EdgeCopy final : public se::TypedPrivateObject<qn::Vec4> {
 public:
  explicit EdgeCopy(const qn::Vec4& edge) : _edge(edge) {}
  void* getRaw() const override { return const_cast<qn::Vec4*>(&_edge); }

 private:
  qn::Vec4 _edge;
};

// The edge is handed over as a new "Vec4" that owns its copy (never an existing wrapper: the copy is new).
bool js_qn_Device_getSafeAreaEdge_static(se::State& s) {
  if (!s.args().empty()) {
    qn::kit::logArgCount(&kQuarnModule, __LINE__, s.args().size(), 0);
    return false;
  }
  se::Class* cls = qn::kit::classOf<qn::Vec4>();
  if (cls == nullptr) {
    // As every pointer result of a type without a script class: reported, and the result is null.
    qn::kit::logNoClass(typeid(qn::Vec4).name());
    s.rval().setNull();
    return true;
  }
  auto* copy = new (std::nothrow) EdgeCopy(qn::Device::getSafeAreaEdge());
  if (copy == nullptr) {
    qn::kit::logConversionFailure(&kQuarnModule, __LINE__, "js_qn_Device_getSafeAreaEdge_static");
    return false;
  }
  // Its "_ctor" runs as for every new wrapper; no object (the engine refused one) leaves null and no holder.
  qn::kit::attachNew(cls, copy, &s.rval(), true, nullptr);
  return true;
}
SE_BIND_FUNC(js_qn_Device_getSafeAreaEdge_static)

// ---- ISystemWindow ------------------------------------------------------------------------------

bool createAt(qn::ISystemWindow* w, std::string title, int32_t x, int32_t y, int32_t width, int32_t height,
              int32_t flags) {
  return w->createWindow(title.c_str(), x, y, width, height, static_cast<uint32_t>(flags));
}
bool createSized(qn::ISystemWindow* w, std::string title, int32_t width, int32_t height, int32_t flags) {
  return w->createWindow(title.c_str(), width, height, static_cast<uint32_t>(flags));
}
// The handle is an opaque pointer-sized number: script gets it as a Number.
double windowHandle(qn::ISystemWindow* w) { return static_cast<double>(w->getWindowHandle()); }

// ---- ISystemWindowInfo --------------------------------------------------------------------------

bool js_qn_ISystemWindowInfo_externalHandle_get(se::State& s) {
  auto* info = static_cast<qn::ISystemWindowInfo*>(s.nativeThisObject());
  if (info == nullptr || info->externalHandle == nullptr) return true;  // undefined
  s.rval().setDouble(static_cast<double>(reinterpret_cast<uintptr_t>(info->externalHandle)));
  return true;
}
SE_BIND_PROP_GET(js_qn_ISystemWindowInfo_externalHandle_get)

bool js_qn_ISystemWindowInfo_externalHandle_set(se::State& s) {
  auto* info = static_cast<qn::ISystemWindowInfo*>(s.nativeThisObject());
  if (info == nullptr) return true;
  void* handle = nullptr;
  if (!handleFrom(s.args()[0], &handle)) {
    logVoidPointerFailure();
    qn::kit::logConversionFailure(&kQuarnModule, __LINE__, "js_qn_ISystemWindowInfo_externalHandle_set");
    return false;
  }
  info->externalHandle = handle;
  return true;
}
SE_BIND_PROP_SET(js_qn_ISystemWindowInfo_externalHandle_set)

// ---- ISystemWindowManager -----------------------------------------------------------------------

bool js_qn_ISystemWindowManager_createWindow(se::State& s) {
  auto* mgr = static_cast<qn::ISystemWindowManager*>(s.nativeThisObject());
  if (s.args().size() != 1) {
    qn::kit::logArgCount(&kQuarnModule, __LINE__, s.args().size(), 1);
    return false;
  }
  qn::ISystemWindowInfo info;
  if (!sevalue_to_native(s.args()[0], &info, s.thisObject())) {
    qn::kit::logConversionFailure(&kQuarnModule, __LINE__, "js_qn_ISystemWindowManager_createWindow");
    return false;
  }
  if (mgr == nullptr) return true;
  if (!qn::kit::wrapPointer(mgr->createWindow(info), &s.rval())) {
    qn::kit::logConversionFailure(&kQuarnModule, __LINE__, "js_qn_ISystemWindowManager_createWindow");
    return false;
  }
  return true;
}
SE_BIND_FUNC(js_qn_ISystemWindowManager_createWindow)

qn::ISystemWindow* windowById(qn::ISystemWindowManager* m, uint32_t id) { return m->getWindow(id); }

// Wraps a window the manager shares: an existing wrapper is reused, else a new one keeps a copy of the
// shared pointer (no "_ctor", as for every shared holder).
bool wrapShared(const std::shared_ptr<qn::ISystemWindow>& w, se::Value* to) {
  if (!w) {
    to->setNull();
    return true;
  }
  qn::ISystemWindow* p = w.get();
  const char* dyn = typeid(*p).name();
  se::Class* cls = se::JSBClassRegistry::find(dyn);
  if (cls == nullptr) {
    cls = qn::kit::classOf<qn::ISystemWindow>();
    if (cls == nullptr) return false;
    se::JSBClassRegistry::insert(dyn, cls);
  }
  if (se::Object* found = se::NativePtrToObjectMap::findLastLive(p, cls)) {
    to->setObject(found, false);
    return true;
  }
  auto* holder = new (std::nothrow) se::SharedPtrPrivateObject<qn::ISystemWindow>(w);
  se::Object* obj = nullptr;
  qn::kit::attachNew(cls, holder, to, false, &obj);
  return true;
}

bool js_qn_ISystemWindowManager_getWindows(se::State& s) {
  auto* mgr = static_cast<qn::ISystemWindowManager*>(s.nativeThisObject());
  if (!s.args().empty()) {
    qn::kit::logArgCount(&kQuarnModule, __LINE__, s.args().size(), 0);
    return false;
  }
  if (mgr == nullptr) return true;
  se::HandleObject result(se::Object::createPlainObject());
  for (const auto& entry : mgr->getWindows()) {
    se::Value v;
    if (!wrapShared(entry.second, &v)) {
      qn::kit::logConversionFailure(&kQuarnModule, __LINE__, "js_qn_ISystemWindowManager_getWindows");
      return false;
    }
    result->setProperty(std::to_string(entry.first), v);
  }
  s.rval().setObject(result.get());
  return true;
}
SE_BIND_FUNC(js_qn_ISystemWindowManager_getWindows)

}  // namespace

// The record a window is created from: a wrapped record is copied whole; a plain object is read field by
// field (absent, undefined and null keep the default). A title of the wrong kind fails the conversion
// after the other fields were read; a handle of the wrong kind fails it at once.
bool sevalue_to_native(const se::Value& from, qn::ISystemWindowInfo* to, se::Object* /*ctx*/) {
  if (!from.isObject()) return false;
  se::Object* obj = from.toObject();
  if (qn::kit::isOfClass(obj, js_qn_ISystemWindowInfo_class)) {
    if (auto* wrapped = static_cast<qn::ISystemWindowInfo*>(obj->getPrivateData())) *to = *wrapped;
    return true;
  }
  bool ok = true;
  se::Value v;
  if (obj->getProperty("title", &v) && !v.isNullOrUndefined()) {
    if (!qn::kit::stringFrom(v, &to->title)) ok = false;
  }
  int32_t* ints[] = {&to->x, &to->y, &to->width, &to->height};
  const char* names[] = {"x", "y", "width", "height"};
  for (size_t i = 0; i < 4; ++i) {
    if (obj->getProperty(names[i], &v) && !v.isNullOrUndefined()) *ints[i] = v.toInt32();
  }
  if (obj->getProperty("flags", &v) && !v.isNullOrUndefined()) to->flags = static_cast<uint32_t>(v.toInt32());
  if (obj->getProperty("externalHandle", &v) && !v.isNullOrUndefined()) {
    if (!handleFrom(v, &to->externalHandle)) {
      logVoidPointerFailure();
      return false;
    }
  }
  return ok;
}

bool js_register_qn_Device(se::Object* ns) {
  QN_KIT_BEGIN(qn, Device, qn::Device, "Device", nullptr);
  QN_KIT_STATIC(getDPI);
  QN_KIT_STATIC(getDevicePixelRatio);
  QN_KIT_STATIC(setAccelerometerEnabled);
  QN_KIT_STATIC(setAccelerometerInterval);
  QN_KIT_STATIC_FN(getDeviceOrientation, &orientation);
  QN_KIT_STATIC(getDeviceModel);
  QN_KIT_STATIC(setKeepScreenOn);
  QN_KIT_STATIC(vibrate);
  QN_KIT_STATIC(getBatteryLevel);
  QN_KIT_STATIC_FN(getNetworkType, &networkType);
  kitClass.staticFunction("getSafeAreaEdge", _SE(js_qn_Device_getSafeAreaEdge_static),
                          "js_qn_Device_getSafeAreaEdge_static");
  QN_KIT_END();
}

bool js_register_qn_ISystemWindow(se::Object* ns) {
  QN_KIT_BEGIN(qn, ISystemWindow, qn::ISystemWindow, "ISystemWindow", nullptr);
  QN_KIT_SIG(createWindow, 0, &createAt);
  QN_KIT_SIG(createWindow, 1, &createSized);
  QN_KIT_METHOD_FAMILY(createWindow, kit_sig_createWindow_0, kit_sig_createWindow_1);
  QN_KIT_METHOD(getWindowId);
  QN_KIT_METHOD(closeWindow);
  QN_KIT_METHOD_FN(getWindowHandle, &windowHandle);
  QN_KIT_METHOD(getViewSize);
  QN_KIT_METHOD(setViewSize);
  QN_KIT_METHOD(setCursorEnabled);
  QN_KIT_END();
}

bool js_register_qn_ISystemWindowInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn, ISystemWindowInfo, qn::ISystemWindowInfo, "ISystemWindowInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();  // arguments ignored
  QN_KIT_FIELD(title);
  QN_KIT_FIELD(x);
  QN_KIT_FIELD(y);
  QN_KIT_FIELD(width);
  QN_KIT_FIELD(height);
  QN_KIT_FIELD_AS(flags, int32_t);  // a flag word: all bits set reads back as -1
  kitClass.property("externalHandle", _SE(js_qn_ISystemWindowInfo_externalHandle_get),
                    _SE(js_qn_ISystemWindowInfo_externalHandle_set), "js_qn_ISystemWindowInfo_externalHandle_get",
                    "js_qn_ISystemWindowInfo_externalHandle_set");
  QN_KIT_END();
}

bool js_register_qn_ISystemWindowManager(se::Object* ns) {
  QN_KIT_BEGIN(qn, ISystemWindowManager, qn::ISystemWindowManager, "ISystemWindowManager", nullptr);
  QN_KIT_METHOD(init);
  QN_KIT_METHOD(processEvent);
  kitClass.function("createWindow", _SE(js_qn_ISystemWindowManager_createWindow),
                    "js_qn_ISystemWindowManager_createWindow");
  QN_KIT_METHOD_FN(getWindow, &windowById);
  kitClass.function("getWindows", _SE(js_qn_ISystemWindowManager_getWindows), "js_qn_ISystemWindowManager_getWindows");
  QN_KIT_END();
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
