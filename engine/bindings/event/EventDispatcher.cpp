/*
 * Carries native events to script. Listeners on the event buses turn an event into script values
 * and hand them to dispatchToScript, which calls the function of the matching name on the jsb
 * object; the tick instead calls a cached global function directly. Listeners are bound once and
 * outlast the virtual machine, while the cached script objects belong to a single one: they are
 * made on first use, refilled for later events and dropped by destroy. init may be called again;
 * it then only adds its clean-up hook to the engine.
 */
#include "bindings/event/EventDispatcher.h"

#include <chrono>
#include <vector>

#include <v8-function.h>

#include "bindings/jswrapper/SeApi.h"
#include "bindings/manual/jsb_global.h"
#include "core/event/EventBus.h"

namespace qn {

namespace {

// One listener per handled event, on its bus for the whole process; callbacks bound by the first init.
events::Touch::Listener gTouchListener;
events::Mouse::Listener gMouseListener;
events::Keyboard::Listener gKeyboardListener;
events::Controller::Listener gControllerListener;
events::ControllerChange::Listener gControllerChangeListener;
events::Tick::Listener gTickListener;
events::Resize::Listener gResizeListener;
events::Orientation::Listener gOrientationListener;
events::PointerLock::Listener gPointerLockListener;
events::EnterBackground::Listener gEnterBackgroundListener;
events::EnterForeground::Listener gEnterForegroundListener;
events::LowMemory::Listener gLowMemoryListener;
events::Close::Listener gCloseListener;
events::RestartVM::Listener gRestartVMListener;
// Every tear-down drops the cached objects, also of a VM whose start did not call init.
events::ScriptEngine::Listener gScriptEngineListener;

// Guards the bind calls in init. destroy leaves it set, because the listeners outlast the virtual
// machine.
bool gBound = false;

// Cached script objects of the current virtual machine (rooted, one reference each).
se::Object* gTouchArray = nullptr;
// Entry i is refilled for touch i of each event, and the list grows to the largest touch count
// seen. A handler that keeps a touch object will see its values change with a later event.
std::vector<se::Object*> gTouchObjects;
se::Object* gControllerArray = nullptr;
se::Object* gControllerChangeArray = nullptr;
se::Object* gMouseEvent = nullptr;
se::Object* gKeyboardEvent = nullptr;
se::Object* gResizeEvent = nullptr;
se::Object* gOrientationEvent = nullptr;

// Undefined means that gameTick has yet to be found; onTick sets it and destroy puts it back.
se::Value gTickFunction;

se::ValueArray& touchArgs() {
  static se::ValueArray args(2);
  return args;
}
se::ValueArray gTickArgs(1);

// The root keeps the garbage collector from taking the object while only native code refers to it.
// release undoes it, together with the reference from creation.
se::Object* rooted(se::Object* obj) {
  if (obj != nullptr) obj->root();
  return obj;
}

se::Object* cachedPlain(se::Object*& slot) {
  if (slot == nullptr) slot = rooted(se::Object::createPlainObject());
  return slot;
}

se::Object* cachedArray(se::Object*& slot) {
  if (slot == nullptr) slot = rooted(se::Object::createArrayObject(0));
  return slot;
}

// Unroots before decRef, since dropping the last reference may delete the object. The slot is
// nulled, so a second call does nothing.
void release(se::Object*& slot) {
  if (slot == nullptr) return;
  slot->unroot();
  slot->decRef();
  slot = nullptr;
}

bool engineValid() {
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  return engine != nullptr && engine->isValid();
}

// A failed store on our own event objects only leaves the old value; nothing to report.
void setQuietly(v8::Local<v8::Object> obj, v8::Local<v8::Context> context, v8::Local<v8::Value> key,
                v8::Local<v8::Value> value) {
  (void)obj->Set(context, key, value).FromMaybe(false);
}
void setQuietly(v8::Local<v8::Object> obj, v8::Local<v8::Context> context, uint32_t index,
                v8::Local<v8::Value> value) {
  (void)obj->Set(context, index, value).FromMaybe(false);
}

// Property names of the touch path, made once per virtual machine.
struct TouchKeys {
  // Persistent handles belong to one isolate, so reset has to run before that isolate goes.
  v8::Global<v8::String> length, identifier, clientX, clientY, pageX, pageY;
  bool ready{false};
  void make(v8::Isolate* isolate) {
    length.Reset(isolate, v8::String::NewFromUtf8Literal(isolate, "length", v8::NewStringType::kInternalized));
    identifier.Reset(isolate, v8::String::NewFromUtf8Literal(isolate, "identifier", v8::NewStringType::kInternalized));
    clientX.Reset(isolate, v8::String::NewFromUtf8Literal(isolate, "clientX", v8::NewStringType::kInternalized));
    clientY.Reset(isolate, v8::String::NewFromUtf8Literal(isolate, "clientY", v8::NewStringType::kInternalized));
    pageX.Reset(isolate, v8::String::NewFromUtf8Literal(isolate, "pageX", v8::NewStringType::kInternalized));
    pageY.Reset(isolate, v8::String::NewFromUtf8Literal(isolate, "pageY", v8::NewStringType::kInternalized));
    ready = true;
  }
  void reset() {
    length.Reset();
    identifier.Reset();
    clientX.Reset();
    clientY.Reset();
    pageX.Reset();
    pageY.Reset();
    // Makes the first touch of the next virtual machine build the keys in its own isolate.
    ready = false;
  }
};
TouchKeys gTouchKeys;

void onTouch(const TouchEvent& event) {
  static const char* const kNames[] = {"onTouchStart", "onTouchMove", "onTouchEnd", "onTouchCancel"};
  const auto type = static_cast<int32_t>(event.type);
  // The type indexes kNames, so 2 gives onTouchEnd, and a value outside 0 to 3 is dropped before
  // the table is read.
  if (type < 0 || type > 3 || !engineValid()) return;
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  v8::Isolate* isolate = engine->getIsolate();
  // The event comes from native code, so the local handles below need a scope of their own.
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> context = engine->getContext();
  if (!gTouchKeys.ready) gTouchKeys.make(isolate);
  se::Object* arr = cachedArray(gTouchArray);
  v8::Local<v8::Object> jsArr = arr->getJSObject();
  const size_t n = event.touches.size();
  // Setting the length first cuts off elements left by a larger event: after 3 touches, an event
  // with 1 leaves only element 0. The objects themselves stay in gTouchObjects.
  setQuietly(jsArr, context, gTouchKeys.length.Get(isolate), v8::Integer::NewFromUnsigned(isolate, static_cast<uint32_t>(n)));
  while (gTouchObjects.size() < n) gTouchObjects.push_back(rooted(se::Object::createPlainObject()));
  v8::Local<v8::String> identifier = gTouchKeys.identifier.Get(isolate);
  v8::Local<v8::String> clientX = gTouchKeys.clientX.Get(isolate);
  v8::Local<v8::String> clientY = gTouchKeys.clientY.Get(isolate);
  v8::Local<v8::String> pageX = gTouchKeys.pageX.Get(isolate);
  v8::Local<v8::String> pageY = gTouchKeys.pageY.Get(isolate);
  for (size_t i = 0; i < n; ++i) {
    const TouchInfo& t = event.touches[i];
    v8::Local<v8::Object> obj = gTouchObjects[i]->getJSObject();
    v8::Local<v8::Number> x = v8::Number::New(isolate, t.x);
    v8::Local<v8::Number> y = v8::Number::New(isolate, t.y);
    setQuietly(obj, context, identifier, v8::Integer::New(isolate, t.index));
    setQuietly(obj, context, clientX, x);
    setQuietly(obj, context, clientY, y);
    setQuietly(obj, context, pageX, x);
    setQuietly(obj, context, pageY, y);
    // Stored again on each event, because shortening the array may have removed the element.
    setQuietly(jsArr, context, static_cast<uint32_t>(i), obj);
  }
  se::ValueArray& args = touchArgs();
  args[0].setObject(arr);
  args[1].setUint32(event.windowId);
  EventDispatcher::dispatchToScript(kNames[type], args);
  // The list is static and would otherwise still refer to the array after destroy has released it.
  args[0].setUndefined();
}

void onMouse(const MouseEvent& event) {
  static const char* const kNames[] = {"onMouseDown", "onMouseUp", "onMouseMove", "onMouseWheel"};
  const auto type = static_cast<int32_t>(event.type);
  if (type < 0 || type > 3 || !engineValid()) return;
  se::HandleScopeGuard scope;
  // The object is shared by the four mouse events, so it keeps properties from earlier ones:
  // during onMouseMove, button still shows the last press or release. A handler should read just
  // the properties set for its own event.
  se::Object* obj = cachedPlain(gMouseEvent);
  // A wheel event carries its deltas in event.x and event.y; the x and y properties keep the last
  // pointer position.
  if (type == 3) {
    obj->setProperty("wheelDeltaX", se::Value(event.x));
    obj->setProperty("wheelDeltaY", se::Value(event.y));
  } else {
    if (type == 0 || type == 1) obj->setProperty("button", se::Value(event.button));
    obj->setProperty("x", se::Value(event.x));
    obj->setProperty("y", se::Value(event.y));
    if (type == 2) {
      obj->setProperty("xDelta", se::Value(event.xDelta));
      obj->setProperty("yDelta", se::Value(event.yDelta));
    }
  }
  obj->setProperty("windowId", se::Value(event.windowId));
  se::ValueArray args;
  args.emplace_back(obj);
  EventDispatcher::dispatchToScript(kNames[type], args);
}

void onKeyboard(const KeyboardEvent& event) {
  if (!engineValid()) return;
  se::HandleScopeGuard scope;
  se::Object* obj = cachedPlain(gKeyboardEvent);
  obj->setProperty("altKey", se::Value(event.altKeyActive));
  obj->setProperty("ctrlKey", se::Value(event.ctrlKeyActive));
  obj->setProperty("metaKey", se::Value(event.metaKeyActive));
  obj->setProperty("shiftKey", se::Value(event.shiftKeyActive));
  obj->setProperty("repeat", se::Value(event.action == KeyboardEvent::Action::REPEAT));
  obj->setProperty("keyCode", se::Value(event.key));
  obj->setProperty("windowId", se::Value(event.windowId));
  obj->setProperty("code", se::Value(event.code));
  se::ValueArray args;
  args.emplace_back(obj);
  // REPEAT shares onKeyDown with a first press, and the repeat property tells them apart. UNKNOWN
  // would get that name too, so the next line leaves before the dispatch.
  const char* name = event.action == KeyboardEvent::Action::RELEASE ? "onKeyUp" : "onKeyDown";
  if (event.action == KeyboardEvent::Action::UNKNOWN) return;
  EventDispatcher::dispatchToScript(name, args);
}

// Builds an array with one new plain object per list entry and lets fill write its properties. The
// handle gives up its own reference on return, so the caller receives one and must decRef it once
// the array is stored.
template <typename List, typename Fill>
se::Object* newFilledArray(const List& list, Fill fill) {
  se::HandleObject arr(se::Object::createArrayObject(list.size()));
  for (size_t i = 0; i < list.size(); ++i) {
    se::HandleObject item(se::Object::createPlainObject());
    fill(item.get(), list[i]);
    arr->setArrayElement(static_cast<uint32_t>(i), se::Value(item.get()));
  }
  arr->incRef();  // handed to the caller
  return arr.get();
}

void onController(const ControllerEvent& event) {
  if (!engineValid()) return;
  se::HandleScopeGuard scope;
  se::Object* arr = cachedArray(gControllerArray);
  // The array is reused, so its length is set to drop controllers left from a longer event; the
  // controller objects are new each time.
  arr->setProperty("length", se::Value(static_cast<uint32_t>(event.controllerInfos.size())));
  for (size_t i = 0; i < event.controllerInfos.size(); ++i) {
    const ControllerInfo* info = event.controllerInfos[i].get();
    se::HandleObject controller(se::Object::createPlainObject());
    // A null entry still takes its place in the array, with id 0 and without the three lists.
    controller->setProperty("id", se::Value(info != nullptr ? info->napId : 0));
    if (info != nullptr) {
      se::Object* axes = newFilledArray(info->axisInfos, [](se::Object* o, const ControllerInfo::AxisInfo& a) {
        o->setProperty("code", se::Value(a.axis));
        o->setProperty("value", se::Value(a.value));
      });
      controller->setProperty("axisInfoList", se::Value(axes));
      // Gives back the reference from newFilledArray; the property now keeps the array alive.
      axes->decRef();
      se::Object* buttons =
          newFilledArray(info->buttonInfos, [](se::Object* o, const ControllerInfo::ButtonInfo& b) {
            o->setProperty("code", se::Value(b.key));
            o->setProperty("isPressed", se::Value(b.isPressed ? 1 : 0));
          });
      controller->setProperty("buttonInfoList", se::Value(buttons));
      buttons->decRef();
      se::Object* touches =
          newFilledArray(info->touchInfos, [](se::Object* o, const ControllerInfo::ButtonTouchInfo& t) {
            o->setProperty("code", se::Value(t.index));
            o->setProperty("value", se::Value(t.value));
          });
      controller->setProperty("touchInfoList", se::Value(touches));
      touches->decRef();
    }
    arr->setArrayElement(static_cast<uint32_t>(i), se::Value(controller.get()));
  }
  se::ValueArray args;
  args.emplace_back(arr);
  // Both kinds share the array layout and differ in the function called: HANDLE goes to
  // onHandleInput, any other type to onControllerInput.
  EventDispatcher::dispatchToScript(
      event.type == ControllerEvent::Type::HANDLE ? "onHandleInput" : "onControllerInput", args);
}

void onControllerChange(const ControllerChangeEvent& event) {
  if (!engineValid()) return;
  se::HandleScopeGuard scope;
  se::Object* arr = cachedArray(gControllerChangeArray);
  // With 3 ids before and 1 now, the length of 1 removes the two stale entries.
  arr->setProperty("length", se::Value(static_cast<uint32_t>(event.controllerIds.size())));
  for (size_t i = 0; i < event.controllerIds.size(); ++i) {
    arr->setArrayElement(static_cast<uint32_t>(i), se::Value(event.controllerIds[i]));
  }
  se::ValueArray args;
  args.emplace_back(arr);
  EventDispatcher::dispatchToScript("onControllerChange", args);
}

void onResize(int width, int height, uint32_t windowId) {
  if (!engineValid()) return;
  se::HandleScopeGuard scope;
  se::Object* obj = cachedPlain(gResizeEvent);
  obj->setProperty("windowId", se::Value(windowId));
  obj->setProperty("width", se::Value(static_cast<int32_t>(width)));
  obj->setProperty("height", se::Value(static_cast<int32_t>(height)));
  se::ValueArray args;
  args.emplace_back(obj);
  EventDispatcher::dispatchToScript("onResize", args);
}

void onOrientation(int orientation) {
  if (!engineValid()) return;
  se::HandleScopeGuard scope;
  se::Object* obj = cachedPlain(gOrientationEvent);
  obj->setProperty("orientation", se::Value(static_cast<int32_t>(orientation)));
  se::ValueArray args;
  args.emplace_back(obj);
  EventDispatcher::dispatchToScript("onOrientationChanged", args);
}

// No engine check or handle scope is needed here: the only argument is a boolean, and
// dispatchToScript does both before it looks up the handler.
void onPointerLock(bool locked) {
  se::ValueArray args;
  args.emplace_back(locked);
  EventDispatcher::dispatchToScript("onPointerlockChange", args);
}

// The tick's engine handles for the current virtual machine, made from the cached "gameTick" value: the
// property name, made once, and the function, once found. A frame then costs one call into the engine.
v8::Global<v8::String> gTickName;
v8::Global<v8::Function> gTickCallable;

// Calls the global gameTick with the milliseconds since engine start, not with the frame time,
// which goes unused. Once found, the function stays cached until destroy, so a later assignment to
// gameTick has no effect in this virtual machine.
void onTick(float /*dt*/) {
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  if (engine == nullptr || !engine->isValid()) return;
  v8::Isolate* isolate = engine->getIsolate();
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> context = engine->getContext();
  if (gTickFunction.isUndefined()) {
    if (gTickName.IsEmpty()) {
      gTickName.Reset(isolate, v8::String::NewFromUtf8Literal(isolate, "gameTick", v8::NewStringType::kInternalized));
    }
    v8::Local<v8::Value> found;
    v8::Local<v8::Object> global = engine->getGlobalObject()->getJSObject();
    // An exception in the look-up leaves gTickFunction undefined, so the next tick tries again.
    if (!global.IsEmpty() && global->Get(context, gTickName.Get(isolate)).ToLocal(&found)) {
      se::internal::convertJsValueToSe(isolate, found, &gTickFunction);
      if (found->IsFunction()) gTickCallable.Reset(isolate, found.As<v8::Function>());
    }
  }
  auto elapsed = se::ScriptEngine::now() - engine->getStartTime();
  // Integer division drops the fraction: 33,400,000 ns become 33 ms.
  auto ms = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / 1000000;
  gTickArgs[0].setDouble(static_cast<double>(ms));
  if (!gTickCallable.IsEmpty()) {
    v8::Local<v8::Value> argv[1] = {v8::Number::New(isolate, static_cast<double>(ms))};
    // An empty result means the call threw or was terminated. The handle is kept, so the next tick
    // calls again.
    if (gTickCallable.Get(isolate)->Call(context, v8::Undefined(isolate), 1, argv).IsEmpty()) {
      // Counted where what ended the tick is reported (an uncaught exception as a script error).
      se::logUncountedWithTag(1, "[SE_ERROR]", " (%s, %d): Invoking function (%p) failed!",
                              "bindings/jswrapper/v8/Object", 754,
                              static_cast<void*>(gTickFunction.isObject() ? gTickFunction.toObject() : nullptr));
    }
  } else if (!gTickFunction.isObject()) {
    gTickFunction.setUndefined();  // not defined yet: look again next tick
  }
}

}  // namespace

void EventDispatcher::init() {
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  // Stands before the gBound check, so a later init for a new virtual machine adds its hook too.
  // destroy may then run more than once, which release allows for.
  if (engine != nullptr) engine->addBeforeCleanupHook([]() { EventDispatcher::destroy(); });
  if (gBound) return;
  gBound = true;
  gTouchListener.bind(onTouch);
  gMouseListener.bind(onMouse);
  gKeyboardListener.bind(onKeyboard);
  gControllerListener.bind(onController);
  gControllerChangeListener.bind(onControllerChange);
  gTickListener.bind(onTick);
  gResizeListener.bind(onResize);
  gOrientationListener.bind(onOrientation);
  gPointerLockListener.bind(onPointerLock);
  gEnterBackgroundListener.bind([]() { dispatchToScript("onPause", se::EmptyValueArray); });
  gEnterForegroundListener.bind([]() { dispatchToScript("onResume", se::EmptyValueArray); });
  gLowMemoryListener.bind([]() { dispatchToScript("onMemoryWarning", se::EmptyValueArray); });
  gCloseListener.bind([]() { dispatchToScript("onClose", se::EmptyValueArray); });
  gRestartVMListener.bind([]() { dispatchToScript("onRestartVM", se::EmptyValueArray); });
  // Only phase 2 leads to destroy; other phases are ignored.
  gScriptEngineListener.bind([](int phase) {
    if (phase == 2) EventDispatcher::destroy();
  });
}

// Has to run while the virtual machine is still alive, since unrooting and resetting handles works
// on its heap. The listeners stay bound, and the caches fill again with the next events.
void EventDispatcher::destroy() {
  release(gTouchArray);
  for (se::Object*& obj : gTouchObjects) release(obj);
  gTouchObjects.clear();
  release(gControllerArray);
  release(gControllerChangeArray);
  release(gMouseEvent);
  release(gKeyboardEvent);
  release(gResizeEvent);
  release(gOrientationEvent);
  gTickFunction.setUndefined();
  gTickCallable.Reset();
  gTickName.Reset();
  gTickArgs[0].setUndefined();
  gTouchKeys.reset();
}

// The handler is looked up by name on each call, so script may set, replace or remove it at any
// time. An absent one, or a value that is no function, is passed over in silence.
void EventDispatcher::dispatchToScript(const char* eventName, const se::ValueArray& args) {
  if (!engineValid()) return;
  se::Object* jsb = jsb_get_jsb_object();
  if (jsb == nullptr) return;
  se::HandleScopeGuard scope;
  se::Value fn;
  if (!jsb->getProperty(eventName, &fn, true) || !fn.isObject() || !fn.toObject()->isFunction()) return;
  // A handler that throws is reported by the call itself; the next event is dispatched as usual.
  fn.toObject()->call(args, nullptr);
}

// Stays true after destroy, so it tells that the listeners are bound, not that a virtual machine
// is running.
bool EventDispatcher::isBound() { return gBound; }

}  // namespace qn
