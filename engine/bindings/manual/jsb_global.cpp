/*
 * Exposes native functions to scripts and sets up and tears down what they share. Each binding
 * checks its script arguments, reports a bad one and returns false, or passes the converted values
 * to the runtime host or the script engine. jsb_register_global_variables attaches the bindings to
 * the global object and to `jsb`, and must run before scripts use them. It also creates the image
 * thread pool and takes the reference on `jsb`. The two cleanup hooks it adds undo this in order:
 * the pool goes while the VM is still alive, the `jsb` reference after cleanup.
 */
#include "bindings/manual/jsb_global.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include <v8-isolate.h>

#include "base/Log.h"
#include "base/RefCounted.h"
#include "base/threading/LegacyThreadPool.h"
#include "bindings/jswrapper/v8/CallerPosition.h"
#include "bindings/manual/jsb_global_internal.h"
#include "bindings/manual/jsb_manual_report.h"
#include "bindings/manual/jsb_runtime_host.h"
#include "platform/FileUtils.h"

namespace qn {
namespace jsbrt {

const char* const kGlobalSource = "bindings/manual/jsb_global";

void countError(int line, size_t received, int expected) {
  manual::countError(kGlobalSource, line, received, static_cast<size_t>(expected));
}

void argumentError(const char* source, int line, const char* bindingName, const char* message) {
  manual::report(source, line, bindingName, message);
}

// Shorthand for bindings in this source: fills in kGlobalSource and leaves the report to the
// four-argument overload.
void argumentError(int line, const char* bindingName, const char* message) {
  argumentError(kGlobalSource, line, bindingName, message);
}

bool stringRule(const se::Value& v, std::string* out) { return manual::textFrom(v, out); }

// Turns a script value of any type into a flag without ever failing. Null and undefined give
// false, and a number is true when it differs from 0.0, so 0 and -0 are false while NaN is true.
bool booleanRule(const se::Value& v) {
  if (v.isNullOrUndefined()) return false;
  if (v.isNumber()) return v.toDouble() != 0.0;
  return v.toBoolean();
}

// Maps a script-supplied path to a normalized absolute path strictly below the writable directory,
// or returns an empty string when it can't. Callers must treat empty as a refusal. An embedded
// zero byte is refused because C file functions would stop reading the name there, after the check
// had passed on the longer one.
std::string resolveWritablePath(const std::string& path) {
  FileUtils* fu = FileUtils::getInstance();
  if (fu == nullptr || path.empty() || path.find('\0') != std::string::npos) return {};
  bool rootEscapes = false;
  std::string root = FileUtils::lexicallyNormal(fu->getWritablePath(), &rootEscapes);
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  // The prefix test below needs an absolute root that is a real directory name, so a relative
  // root, "/" alone or one that climbs out of itself is refused.
  if (root.empty() || root[0] != '/' || root == "/" || rootEscapes) return {};
  // An absolute path is taken as given and a relative one is joined to the root; both then face
  // the same containment test.
  std::string candidate = path[0] == '/' ? path : root + "/" + path;
  bool escapes = false;
  std::string clean = FileUtils::lexicallyNormal(candidate, &escapes);
  if (escapes) return {};
  // With root "/data/app" (9 characters), "/data/app" and "/data/app/" fail on length, since
  // nothing follows the separator. "/data/apple/x" shares the prefix but has 'l' at index 9, not
  // '/', so it fails too. The length test comes first because it also keeps clean[root.size()] in
  // range.
  if (clean.size() <= root.size() + 1 || clean.compare(0, root.size(), root) != 0 || clean[root.size()] != '/') {
    return {};
  }
  return clean;
}

}  // namespace jsbrt
}  // namespace qn

using qn::jsbrt::argumentError;
using qn::jsbrt::countError;
using qn::jsbrt::stringRule;

namespace {

se::Object* gJsbObj = nullptr;               // holds one reference while a VM lives
// Owned by this pointer alone: created at registration, deleted in the before-cleanup hook.
qn::LegacyThreadPool* gImageThreadPool = nullptr;

// May be null, so callers test it on each use. A binding without a host still succeeds: it skips
// the action or returns a default.
qn::ScriptRuntimeHost* host() { return qn::ScriptRuntimeHost::current(); }

bool jsc_garbageCollect(se::State& /*s*/) {
  se::ScriptEngine::getInstance()->garbageCollect();
  return true;
}
SE_BIND_FUNC(jsc_garbageCollect)

bool jsc_dumpNativePtrToSeObjectMap(se::State& /*s*/) {
  // Leaves before the handle walk, so the call costs almost nothing when debug logging is off.
  if (!qn::logEnabled(qn::LogLevel::DEBUG)) return true;
  // This is the size of the map, which can differ from the number of lines printed, because the
  // walk lists only the wrappers it finds.
  const size_t total = se::NativePtrToObjectMap::size();
  qn::log(qn::LogLevel::DEBUG, ">>> total: %d, Dump (native -> jsobj) map begin", static_cast<int>(total));
  // The map is walked from the wrapped objects' side: each live wrapper whose native pointer maps to it.
  std::vector<std::pair<std::string, void*>> pairs;
  {
    se::JSBPersistentHandleVisitor visitor;
    // V8 calls the visitor for persistent handles that carry a class id, and the visitor collects
    // the matching wrappers in `found`.
    se::ScriptEngine::getInstance()->getIsolate()->VisitHandlesWithClassIds(&visitor);
    for (se::Object* obj : visitor.found) {
      void* native = obj->getPrivateData();
      if (native == nullptr) continue;
      // One native pointer can map to several script objects, so the wrapper is looked for within
      // the group and skipped if it isn't a member.
      const auto& group = se::NativePtrToObjectMap::find(native);
      if (std::find(group.begin(), group.end(), obj) == group.end()) continue;
      // The class name is copied, so the sorting and logging below no longer need the wrapper. An
      // object without a class is listed under an empty name.
      pairs.emplace_back(obj->getClass() != nullptr ? obj->getClass()->getName() : std::string(), native);
    }
  }
  // Orders by class name without regard to case, so objects of one class print together.
  std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
    return std::lexicographical_compare(a.first.begin(), a.first.end(), b.first.begin(), b.first.end(),
                                        [](char x, char y) {
                                          // The cast matters: std::tolower is undefined for a
                                          // negative char, which a non-ASCII byte would be where
                                          // char is signed.
                                          return std::tolower(static_cast<unsigned char>(x)) <
                                                 std::tolower(static_cast<unsigned char>(y));
                                        });
  });
  for (const auto& p : pairs) qn::log(qn::LogLevel::DEBUG, "%s: %p", p.first.c_str(), p.second);
  qn::log(qn::LogLevel::DEBUG, ">>> total: %d, Dump (native -> jsobj) map end", static_cast<int>(total));
  return true;
}
SE_BIND_FUNC(jsc_dumpNativePtrToSeObjectMap)

bool JSB_openURL(se::State& s) {
  const auto& args = s.args();
  // At least one argument is needed; extra ones are ignored.
  if (args.empty()) {
    countError(__LINE__, args.size(), 1);
    return false;
  }
  std::string url;
  if (!stringRule(args[0], &url)) {
    argumentError(__LINE__, "JSB_openURL", "url is invalid!");
    return false;
  }
  if (host() != nullptr) host()->openURL(url);
  return true;
}
SE_BIND_FUNC(JSB_openURL)

bool JSB_copyTextToClipboard(se::State& s) {
  const auto& args = s.args();
  if (args.empty()) {
    countError(__LINE__, args.size(), 1);
    return false;
  }
  std::string text;
  if (!stringRule(args[0], &text)) {
    argumentError(__LINE__, "JSB_copyTextToClipboard", "text is invalid!");
    return false;
  }
  if (host() != nullptr) host()->copyTextToClipboard(text);
  return true;
}
SE_BIND_FUNC(JSB_copyTextToClipboard)

bool JSB_setPreferredFramesPerSecond(se::State& s) {
  const auto& args = s.args();
  if (args.empty()) {
    countError(__LINE__, args.size(), 1);
    return false;
  }
  // The argument's type isn't checked; the host gets whatever toInt32 makes of it.
  if (host() != nullptr) host()->setPreferredFramesPerSecond(args[0].toInt32());
  return true;
}
SE_BIND_FUNC(JSB_setPreferredFramesPerSecond)

// Reads one option key. Required keys must be present; optional keys keep their default when missing.
template <typename Read>
bool readOption(se::Object* obj, const char* key, bool required, se::Value::Type type, const char* message,
                Read read) {
  se::Value v;
  // A key explicitly set to undefined counts as missing. Null does not, so it goes on to the type
  // check.
  bool present = obj->getProperty(key, &v) && !v.isUndefined();
  if (!present) {
    if (!required) return true;
    argumentError(__LINE__, "JSB_showInputBox", message);
    return false;
  }
  // Types must match exactly, with no conversion: a maxLength of "12" is refused although it looks
  // numeric.
  if (v.getType() != type) {
    argumentError(__LINE__, "JSB_showInputBox", message);
    return false;
  }
  read(v);
  return true;
}

// Takes a single options object and copies it field by field into an EditBoxShowInfo. The host is
// called only after all the keys have passed, so a bad option never opens a half-configured box.
bool JSB_showInputBox(se::State& s) {
  const auto& args = s.args();
  if (args.size() != 1) {
    countError(__LINE__, args.size(), 1);
    return false;
  }
  if (!args[0].isObject()) {
    argumentError(__LINE__, "JSB_showInputBox", "defaultValue is invalid!");
    return false;
  }
  se::Object* o = args[0].toObject();
  // Optional keys that are missing leave the initial values of this struct untouched.
  qn::EditBoxShowInfo info;
  using T = se::Value::Type;
  // Each of these four helpers builds a reader that stores a converted value through a pointer
  // into `info`. The readers run inside readOption, while `info` is still in scope.
  auto str = [](std::string* dst) { return [dst](const se::Value& v) { *dst = v.toString(); }; };
  auto i32 = [](int32_t* dst) { return [dst](const se::Value& v) { *dst = v.toInt32(); }; };
  auto u32 = [](uint32_t* dst) { return [dst](const se::Value& v) { *dst = v.toUint32(); }; };
  auto flag = [](bool* dst) { return [dst](const se::Value& v) { *dst = v.toBoolean(); }; };
  // The && chain stops at the first key that fails, so one call reports at most one bad option.
  // Only defaultValue, maxLength and multiple are required.
  bool ok = readOption(o, "defaultValue", true, T::String, "defaultValue is invalid!", str(&info.defaultValue)) &&
            readOption(o, "maxLength", true, T::Number, "maxLength is invalid!", i32(&info.maxLength)) &&
            readOption(o, "multiple", true, T::Boolean, "multiple is invalid!", flag(&info.multiple)) &&
            readOption(o, "confirmHold", false, T::Boolean, "confirmHold is invalid!", flag(&info.confirmHold)) &&
            readOption(o, "confirmType", false, T::String, "confirmType is invalid!", str(&info.confirmType)) &&
            readOption(o, "inputType", false, T::String, "inputType is invalid!", str(&info.inputType)) &&
            readOption(o, "originX", false, T::Number, "originX is invalid!", i32(&info.originX)) &&
            readOption(o, "originY", false, T::Number, "originY is invalid!", i32(&info.originY)) &&
            readOption(o, "width", false, T::Number, "width is invalid!", i32(&info.width)) &&
            readOption(o, "height", false, T::Number, "height is invalid!", i32(&info.height)) &&
            readOption(o, "fontSize", false, T::Number, "fontSize is invalid!", u32(&info.fontSize)) &&
            readOption(o, "fontColor", false, T::Number, "fontColor is invalid!", u32(&info.fontColor)) &&
            readOption(o, "isBold", false, T::Boolean, "isBold is invalid!", flag(&info.isBold)) &&
            readOption(o, "isItalic", false, T::Boolean, "isItalic is invalid!", flag(&info.isItalic)) &&
            readOption(o, "isUnderline", false, T::Boolean, "isUnderline is invalid!", flag(&info.isUnderline)) &&
            readOption(o, "underlineColor", false, T::Number, "underlinrColor is invalid!",
                       u32(&info.underlineColor)) &&
            readOption(o, "backColor", false, T::Number, "backColor is invalid!", u32(&info.backColor)) &&
            readOption(o, "backgroundColor", false, T::Number, "backgroundColor is invalid!",
                       u32(&info.backgroundColor)) &&
            readOption(o, "textAlignment", false, T::Number, "textAlignment is invalid!", u32(&info.textAlignment));
  if (!ok) return false;
  if (host() != nullptr) host()->showInputBox(info);
  return true;
}
SE_BIND_FUNC(JSB_showInputBox)

bool JSB_hideInputBox(se::State& /*s*/) {
  if (host() != nullptr) host()->hideInputBox();
  return true;
}
SE_BIND_FUNC(JSB_hideInputBox)

bool JSB_setCursorEnabled(se::State& s) {
  const auto& args = s.args();
  if (args.size() != 1) {
    argumentError(__LINE__, "JSB_setCursorEnabled", "Invalid number of arguments");
    return false;
  }
  // booleanRule accepts any value, so only the argument count can make this binding fail.
  bool enabled = qn::jsbrt::booleanRule(args[0]);
  if (host() != nullptr) host()->setCursorEnabled(enabled);
  return true;
}
SE_BIND_FUNC(JSB_setCursorEnabled)

bool JSB_saveByteCode(se::State& s) {
  const auto& args = s.args();
  if (args.size() != 2) {
    argumentError(__LINE__, "JSB_saveByteCode", "Invalid number of arguments");
    return false;
  }
  std::string src;
  std::string dst;
  if (!stringRule(args[0], &src) || !stringRule(args[1], &dst)) {
    argumentError(__LINE__, "JSB_saveByteCode", "Error processing arguments");
    return false;
  }
  // Scripts may only aim this write inside the writable directory.
  std::string target = qn::jsbrt::resolveWritablePath(dst);
  // An empty result is the refusal from resolveWritablePath, so nothing is generated.
  if (target.empty()) {
    argumentError(__LINE__, "JSB_saveByteCode", "destination is outside the writable path");
    return false;
  }
  // The outcome of the generation goes to script as a boolean, whereas bad arguments fail the
  // binding itself.
  s.rval().setBoolean(se::ScriptEngine::getInstance()->generateByteCode(src, target));
  return true;
}
SE_BIND_FUNC(JSB_saveByteCode)

void freeExternalBuffer(void* contents, size_t /*byteLength*/, void* /*userData*/) { std::free(contents); }

// Gives script a zero-filled ArrayBuffer over memory allocated here. Size zero, a failed
// allocation and a failed wrap all return null to script instead of failing the call, so scripts
// must test the result.
bool jsb_createExternalArrayBuffer(se::State& s) {
  const auto& args = s.args();
  if (args.size() != 1) {
    countError(__LINE__, args.size(), 1);
    return false;
  }
  uint32_t size = args[0].toUint32();
  if (size == 0) {
    s.rval().setNull();
    return true;
  }
  // calloc keeps script from reading leftover heap contents. freeExternalBuffer releases the block
  // with std::free, so the two must change together.
  void* bytes = std::calloc(size, 1);
  if (bytes == nullptr) {
    s.rval().setNull();
    return true;
  }
  se::HandleObject buffer(se::Object::createExternalArrayBufferObject(bytes, size, freeExternalBuffer));
  if (buffer.isEmpty()) {
    s.rval().setNull();
    return true;
  }
  s.rval().setObject(buffer.get());
  return true;
}
SE_BIND_FUNC(jsb_createExternalArrayBuffer)

bool JSB_process_get_argv(se::State& s) {
  std::vector<std::string> argv;
  if (host() != nullptr) argv = host()->getArguments();
  // Each read of jsb.process.argv builds a new array, so a script's edits to one are not seen by
  // the next read. Without a host the array is empty.
  se::HandleObject arr(se::Object::createArrayObject(argv.size()));
  for (size_t i = 0; i < argv.size(); ++i) arr->setArrayElement(static_cast<uint32_t>(i), se::Value(argv[i]));
  s.rval().setObject(arr.get());
  return true;
}
SE_BIND_PROP_GET(JSB_process_get_argv)

bool JSBCore_platform(se::State& s) {
  s.rval().setInt32(host() != nullptr ? host()->getOSType() : 4);
  return true;
}
SE_BIND_FUNC(JSBCore_platform)

bool JSBCore_os(se::State& s) {
  s.rval().setString("iOS");
  return true;
}
SE_BIND_FUNC(JSBCore_os)

bool JSB_getOSVersion(se::State& s) {
  s.rval().setString(host() != nullptr ? host()->getOSVersion() : std::string());
  return true;
}
SE_BIND_FUNC(JSB_getOSVersion)

bool JSB_supportHPE(se::State& s) {
  s.rval().setBoolean(false);
  return true;
}
SE_BIND_FUNC(JSB_supportHPE)

bool JSBCore_getCurrentLanguage(se::State& s) {
  s.rval().setString(host() != nullptr ? host()->getCurrentLanguage() : std::string());
  return true;
}
SE_BIND_FUNC(JSBCore_getCurrentLanguage)

bool JSBCore_getCurrentLanguageCode(se::State& s) {
  s.rval().setString(host() != nullptr ? host()->getCurrentLanguageCode() : std::string());
  return true;
}
SE_BIND_FUNC(JSBCore_getCurrentLanguageCode)

bool JSB_core_restartVM(se::State& /*s*/) {
  if (host() != nullptr) host()->restartVM();
  return true;
}
SE_BIND_FUNC(JSB_core_restartVM)

bool JSB_closeWindow(se::State& /*s*/) {
  if (host() != nullptr) host()->closeApplication();
  return true;
}
SE_BIND_FUNC(JSB_closeWindow)

bool JSB_isObjectValid(se::State& s) {
  const auto& args = s.args();
  if (args.size() != 1) {
    se::logWithCaller(1, "[SE_ERROR]", " (%s, %d): Invalid number of arguments: %d. Expecting: 1",
                      qn::jsbrt::kGlobalSource, __LINE__, static_cast<int>(args.size()));
    return false;
  }
  // The object test must come first, because toObject is meant for objects only. Primitives, and
  // objects that carry no native pointer, give false.
  s.rval().setBoolean(args[0].isObject() && args[0].toObject()->getPrivateData() != nullptr);
  return true;
}
SE_BIND_FUNC(JSB_isObjectValid)

bool JSB_exit(se::State& /*s*/) {
  if (host() != nullptr) host()->exitPlatform();
  return true;
}
SE_BIND_FUNC(JSB_exit)

bool js_performance_now(se::State& s) {
  // Milliseconds since the engine's start time, at microsecond resolution. The integer division
  // drops the rest: 1,234,567 ns becomes 1234 µs and is returned as 1.234.
  auto elapsed = se::ScriptEngine::now() - se::ScriptEngine::getInstance()->getStartTime();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
  s.rval().setDouble(static_cast<double>(ns / 1000) * 0.001);
  return true;
}
SE_BIND_FUNC(js_performance_now)

}  // namespace

// Defined with the image functions.
bool js_loadImage(se::State& s);
bool js_saveImageData(se::State& s);
bool js_destroyImage(se::State& s);
// SE_BIND_FUNC isn't applied to the image functions here, so their V8-facing entry points are
// declared by hand for the _SE references in the registration below.
void js_loadImageRegistry(const v8::FunctionCallbackInfo<v8::Value>& info);
void js_saveImageDataRegistry(const v8::FunctionCallbackInfo<v8::Value>& info);
void js_destroyImageRegistry(const v8::FunctionCallbackInfo<v8::Value>& info);

// No reference is added for the caller. Code that keeps the object beyond the life of the VM must
// take its own with incRef.
se::Object* jsb_get_jsb_object() { return gJsbObj; }

qn::LegacyThreadPool* jsb_get_image_thread_pool() { return gImageThreadPool; }

namespace {
// The links se::Object::attachObject and detachObject make (jsb.registerNativeRef, unregisterNativeRef):
// an owner keeps what is attached to it reachable in script, through a weak map keyed by the owner, so an
// owner and a callback that refers back to it are one cycle the collector frees together. A game may put
// its own pair in place; one it defined before the engine started stays. The map's methods are taken
// now, so a script that replaces them later does not break the links.
const char kNativeRefs[] = R"JS((function () {
  'use strict';
  var links = new WeakMap();
  var call = Function.prototype.call;
  var mapGet = call.bind(WeakMap.prototype.get);
  var mapSet = call.bind(WeakMap.prototype.set);
  var mapDelete = call.bind(WeakMap.prototype['delete']);
  function isObject(v) { return (typeof v === 'object' && v !== null) || typeof v === 'function'; }
  return [function registerNativeRef(owner, target) {
    if (!isObject(owner) || !isObject(target)) return false;
    var list = mapGet(links, owner);
    if (list === undefined) { list = []; mapSet(links, owner, list); }
    list[list.length] = target;
    return true;
  }, function unregisterNativeRef(owner, target) {
    if (!isObject(owner)) return false;
    var list = mapGet(links, owner);
    if (list === undefined) return false;
    for (var i = list.length - 1; i >= 0; --i) {
      if (list[i] !== target) continue;
      for (var j = i; j + 1 < list.length; ++j) list[j] = list[j + 1];
      list.length = list.length - 1;
      if (list.length === 0) mapDelete(links, owner);
      return true;
    }
    return false;
  }];
})())JS";

// Evaluates kNativeRefs and puts its two functions on `jsb`. The script keeps a list per owner, so
// attaching a target twice needs two detaches. Each detach removes the last match and closes the
// gap: from [a, b, a], removing a leaves [a, b]. An owner whose list becomes empty leaves the map.
void installNativeRefs(se::Object* jsb) {
  se::Value existing;
  // Only registerNativeRef is looked at: if it is already a function, neither of the pair is
  // installed, so a game's own pair is never mixed with this one.
  if (jsb->getProperty("registerNativeRef", &existing) && existing.isObject() && existing.toObject()->isFunction()) {
    return;
  }
  se::Value pair;
  // A failed evaluation is not passed on: `jsb` is left without the pair and registration
  // continues.
  if (!se::ScriptEngine::getInstance()->evalString(kNativeRefs, 0, &pair, "jsb_native_refs.js") || !pair.isObject()) {
    return;
  }
  se::Value fn;
  for (uint32_t i = 0; i < 2; ++i) {
    // The index follows the order of the array that kNativeRefs returns, register first and
    // unregister second.
    if (pair.toObject()->getArrayElement(i, &fn)) {
      jsb->setProperty(i == 0 ? "registerNativeRef" : "unregisterNativeRef", fn);
    }
  }
}
}  // namespace

// Runs for each VM start and begins by clearing what an earlier start may have left in the two
// globals.
bool jsb_register_global_variables(se::Object* global) {
  delete gImageThreadPool;  // a pool a failed start left behind
  gImageThreadPool = qn::LegacyThreadPool::newFixedThreadPool(3);

  qn::jsbrt::registerRequire(global);

  // Gives back the reference from an earlier start before the pointer is overwritten, or that
  // object would never be released.
  if (gJsbObj != nullptr) {
    gJsbObj->decRef();
    gJsbObj = nullptr;
  }
  se::Value jsbVal;
  // A `jsb` object that script has already defined is extended, not replaced, so what it holds is
  // kept. The extra reference is needed because jsbVal lets go of its own at the end of this
  // function.
  if (global->getProperty("jsb", &jsbVal) && jsbVal.isObject()) {
    gJsbObj = jsbVal.toObject();
    gJsbObj->incRef();
  } else {
    // A newly created object already carries the reference that gJsbObj keeps, so there is no
    // incRef here as there is in the other branch.
    gJsbObj = se::Object::createPlainObject();
    global->setProperty("jsb", se::Value(gJsbObj));
  }

  gJsbObj->defineFunction("garbageCollect", _SE(jsc_garbageCollect));
  gJsbObj->defineFunction("dumpNativePtrToSeObjectMap", _SE(jsc_dumpNativePtrToSeObjectMap));
  gJsbObj->defineFunction("loadImage", _SE(js_loadImage));
  gJsbObj->defineFunction("saveImageData", _SE(js_saveImageData));
  gJsbObj->defineFunction("openURL", _SE(JSB_openURL));
  gJsbObj->defineFunction("copyTextToClipboard", _SE(JSB_copyTextToClipboard));
  gJsbObj->defineFunction("setPreferredFramesPerSecond", _SE(JSB_setPreferredFramesPerSecond));
  gJsbObj->defineFunction("destroyImage", _SE(js_destroyImage));
  gJsbObj->defineFunction("showInputBox", _SE(JSB_showInputBox));
  gJsbObj->defineFunction("hideInputBox", _SE(JSB_hideInputBox));
  gJsbObj->defineFunction("setCursorEnabled", _SE(JSB_setCursorEnabled));
  gJsbObj->defineFunction("saveByteCode", _SE(JSB_saveByteCode));
  gJsbObj->defineFunction("createExternalArrayBuffer", _SE(jsb_createExternalArrayBuffer));
  installNativeRefs(gJsbObj);

  {
    se::HandleObject process(se::Object::createPlainObject());
    // With no setter, argv is exposed through its getter alone.
    process->defineProperty("argv", _SE(JSB_process_get_argv), nullptr);
    // Once the property is set, `jsb` keeps the process object reachable after the local handle
    // ends with this block.
    gJsbObj->setProperty("process", se::Value(process.get()));
  }
  qn::jsbrt::registerZipUtils(gJsbObj);

  global->defineFunction("__getPlatform", _SE(JSBCore_platform));
  global->defineFunction("__getOS", _SE(JSBCore_os));
  global->defineFunction("__getOSVersion", _SE(JSB_getOSVersion));
  global->defineFunction("__supportHPE", _SE(JSB_supportHPE));
  global->defineFunction("__getCurrentLanguage", _SE(JSBCore_getCurrentLanguage));
  global->defineFunction("__getCurrentLanguageCode", _SE(JSBCore_getCurrentLanguageCode));
  global->defineFunction("__restartVM", _SE(JSB_core_restartVM));
  global->defineFunction("__close", _SE(JSB_closeWindow));
  global->defineFunction("__isObjectValid", _SE(JSB_isObjectValid));
  global->defineFunction("__exit", _SE(JSB_exit));
  {
    se::HandleObject performance(se::Object::createPlainObject());
    performance->defineFunction("now", _SE(js_performance_now));
    global->setProperty("performance", se::Value(performance.get()));
  }
  qn::jsbrt::registerTextCodecs(global);

  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  // Runs while script objects can still be used. The pool has to go first: once its workers are
  // joined, none of them can be working on a request while the pending ones are dropped.
  engine->addBeforeCleanupHook([]() {
    // Joins the workers: every decode or save still queued finishes while the VM is alive.
    delete gImageThreadPool;
    // Makes jsb_get_image_thread_pool report that there is no pool, and keeps the next
    // registration from deleting it a second time.
    gImageThreadPool = nullptr;
    qn::jsbrt::dropPendingImageRequests();
    qn::AutoreleasePool::clear();
  });
  // The autorelease pool is cleared again for objects added to it during the cleanup itself. `jsb`
  // is released this late so that the pointer stays valid for code that runs during cleanup.
  engine->addAfterCleanupHook([]() {
    qn::AutoreleasePool::clear();
    qn::jsbrt::clearModuleCache();
    if (gJsbObj != nullptr) {
      gJsbObj->decRef();
      gJsbObj = nullptr;
    }
  });
  return true;
}

// Returns false without running anything when there is no usable engine.
bool jsb_run_script(const std::string& filePath, se::Value* rval) {
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  if (engine == nullptr || !engine->isValid()) return false;
  // V8 needs an open handle scope for the local handles a run creates, and native start-up code
  // may call this with none open. They are released on return.
  se::HandleScopeGuard scope;
  return engine->runScript(filePath, rval);
}
