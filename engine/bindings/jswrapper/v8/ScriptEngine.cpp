#include "bindings/jswrapper/v8/ScriptEngine.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include <libplatform/libplatform.h>
#include <v8-array-buffer.h>
#include <v8-container.h>
#include <v8-exception.h>
#include <v8-function.h>
#include <v8-initialization.h>
#include <v8-isolate.h>
#include <v8-json.h>
#include <v8-primitive.h>
#include <v8-script.h>
#include <v8-template.h>

#include "base/Data.h"
#include "base/ErrorTally.h"
#include "base/Log.h"
#include "base/Plugin.h"
#include "base/ScriptCallSite.h"
#include "core/event/EventBus.h"
#include "bindings/jswrapper/MappingUtils.h"
#include "bindings/jswrapper/State.h"
#include "bindings/jswrapper/v8/CallerPosition.h"
#include "bindings/jswrapper/v8/HeapLimit.h"
#include "bindings/jswrapper/v8/Class.h"
#include "bindings/kit/Guard.h"
#include "platform/FileUtils.h"

namespace se {

// Debugger settings recorded by jsb_enable_debugger before an engine exists (Debugger.cpp).
extern std::string gPendingDebuggerAddress;
extern uint32_t gPendingDebuggerPort;
extern bool gPendingDebuggerWait;

namespace {
ScriptEngine* gInstance = nullptr;
uint64_t gVmGeneration = 0;  // one per init: what the missing-hook reports are counted against
// Kept for the life of the process: V8 is initialised once and never shut down.
v8::Platform* gPlatform = nullptr;
v8::ArrayBuffer::Allocator* gAllocator = nullptr;
bool gDebuggerAllowRemote = false;
ScriptEngine::Clock gClock = nullptr;

// The console's own functions while the bridges stand in for them.
Value gConsoleLog;
Value gConsoleDebug;
Value gConsoleInfo;
Value gConsoleWarn;
Value gConsoleError;
Value gConsoleAssert;

const char* const kPromiseEventNames[] = {"unhandledRejectedPromise", "handlerAddedAfterPromiseRejected",
                                          "rejectAfterPromiseResolved", "resolveAfterPromiseResolved"};

std::string toUtf8(v8::Isolate* isolate, v8::Local<v8::Value> v) {
  if (v.IsEmpty()) return {};
  if (!v->IsString()) {
    v8::String::Utf8Value utf8(isolate, v);  // its own conversion, which catches a throwing toString
    return *utf8 != nullptr ? std::string(*utf8, utf8.length()) : std::string();
  }
  v8::Local<v8::String> str = v.As<v8::String>();
  // Valid UTF-8 for the log and the reports: a lone surrogate becomes U+FFFD.
  std::string out(static_cast<size_t>(str->Utf8Length(isolate)), '\0');
  if (!out.empty()) {
    str->WriteUtf8(isolate, &out[0], static_cast<int>(out.size()), nullptr,
                   v8::String::NO_NULL_TERMINATION | v8::String::REPLACE_INVALID_UTF8);
  }
  return out;
}

// The log's lines are C text: a zero character would end the line there and drop the rest, so it is
// written as the escape a script would write it with.
std::string withVisibleZeros(std::string text) {
  for (size_t at = text.find('\0'); at != std::string::npos; at = text.find('\0', at + 6)) {
    text.replace(at, 1, "\\u0000");
  }
  return text;
}

// An uncaught error's message as its log line shows it: whole when the line holds it with the `tail` bytes
// after it (the location and the stack, which say where to look); otherwise cut, before a character, so
// that they still fit. The error callbacks get the message whole.
std::string messageWithin(const std::string& message, size_t tail) {
  // The log's prefix ("09:05:03 [ERROR]: "), the tag, "ERROR: " and the newline before the log's own.
  constexpr size_t kAround = 18 + 3 + 7 + 1;
  const size_t room = qn::kLogLineLimit > kAround + tail ? qn::kLogLineLimit - kAround - tail : 0;
  if (message.size() <= room) return message;
  char marker[64];
  std::snprintf(marker, sizeof(marker), "... (%zu bytes in all)", message.size());
  const size_t markerSize = std::strlen(marker);
  const size_t keep = room > markerSize ? qn::wholeUtf8Cut(message.data(), room - markerSize) : 0;
  return message.substr(0, keep) + marker;
}

void onMessageCallback(v8::Local<v8::Message> message, v8::Local<v8::Value> /*data*/) {
  if (gInstance != nullptr) gInstance->onMessage(message);
}

// ---- console bridges and engine globals ----

void callSaved(Value& saved, State& s) {
  if (saved.isObject() && saved.toObject()->isFunction()) saved.toObject()->call(s.args(), s.thisObject());
}

bool jsbConsoleLog(State& s) {
  formatConsoleMessage(s.args(), 4, 0);
  callSaved(gConsoleLog, s);
  return true;
}
SE_BIND_FUNC(jsbConsoleLog)

bool jsbConsoleDebug(State& s) {
  formatConsoleMessage(s.args(), 4, 0);
  callSaved(gConsoleDebug, s);
  return true;
}
SE_BIND_FUNC(jsbConsoleDebug)

bool jsbConsoleInfo(State& s) {
  formatConsoleMessage(s.args(), 3, 0);
  callSaved(gConsoleInfo, s);
  return true;
}
SE_BIND_FUNC(jsbConsoleInfo)

bool jsbConsoleWarn(State& s) {
  formatConsoleMessage(s.args(), 2, 0);
  callSaved(gConsoleWarn, s);
  return true;
}
SE_BIND_FUNC(jsbConsoleWarn)

bool jsbConsoleError(State& s) {
  formatConsoleMessage(s.args(), 1, 0);
  callSaved(gConsoleError, s);
  return true;
}
SE_BIND_FUNC(jsbConsoleError)

bool jsbConsoleAssert(State& s) {
  const ValueArray& args = s.args();
  if (!args.empty() && args[0].isBoolean() && !args[0].toBoolean()) {
    formatConsoleMessage(args, 2, 1);
    callSaved(gConsoleAssert, s);
  }
  return true;
}
SE_BIND_FUNC(jsbConsoleAssert)

void jsLog(const v8::FunctionCallbackInfo<v8::Value>& info) {
  if (info.Length() >= 1 && info[0]->IsString()) {
    qn::kit::guardEntry("log", [&] {
      std::string text = withVisibleZeros(toUtf8(info.GetIsolate(), info[0]));
      qn::log(qn::LogLevel::DEBUG, "JS: %s", text.c_str());
    });
  }
}

void jsForceGC(const v8::FunctionCallbackInfo<v8::Value>& /*info*/) {
  if (gInstance != nullptr) gInstance->garbageCollect();
}
}  // namespace

void formatConsoleMessage(const ValueArray& args, int level, uint32_t firstIndex) {
  size_t n = args.size();
  std::string msg;
  if (n >= firstIndex && n - firstIndex == 1) {
    msg = args[firstIndex].toStringForce();
  } else if (n < 2) {
    return;
  } else {
    if (firstIndex >= n) return;
    msg = args[firstIndex].toStringForce();
    for (size_t i = firstIndex + 1; i < n; ++i) {
      std::string text = args[i].toStringForce();
      size_t pos = msg.find('%');
      if (pos != std::string::npos && pos + 1 < msg.size() &&
          (msg[pos + 1] == 'd' || msg[pos + 1] == 'f' || msg[pos + 1] == 's')) {
        msg.replace(pos, 2, text);
      } else {
        msg += ' ';
        msg += text;
      }
    }
  }
  msg = withVisibleZeros(std::move(msg));
  qn::log(static_cast<qn::LogLevel>(level), "JS: %s", msg.c_str());
}

// ---------------------------------------------------------------------------------------------------

HandleScopeGuard::HandleScopeGuard() : _scope(v8::Isolate::GetCurrent()) {}

ScriptEngine* ScriptEngine::getInstance() { return gInstance; }

void ScriptEngine::destroyInstance() {
  delete gInstance;
  gInstance = nullptr;
}

void ScriptEngine::setClock(Clock clock) { gClock = clock; }
std::chrono::steady_clock::time_point ScriptEngine::now() {
  return gClock != nullptr ? gClock() : std::chrono::steady_clock::now();
}

void ScriptEngine::setDebuggerAllowRemote(bool allow) { gDebuggerAllowRemote = allow; }
bool ScriptEngine::isDebuggerAllowRemote() { return gDebuggerAllowRemote; }

void ScriptEngine::broadcastLifecycle(int value) { qn::events::ScriptEngine::broadcast(value); }

ScriptEngine::ScriptEngine() {
  if (!gPlatform) {
    gPlatform = v8::platform::NewDefaultPlatform(0, v8::platform::IdleTaskSupport::kDisabled,
                                                 v8::platform::InProcessStackDumping::kDisabled, nullptr)
                    .release();
    v8::V8::InitializePlatform(gPlatform);
    std::string flags;
    flags.append(" --expose-gc-as=__jsb_gc__");
    flags.append(" --no-flush-bytecode --no-lazy");
    flags.append(" --no-turbo-escape");
    flags.append(" --jitless");
    v8::V8::SetFlagsFromString(flags.c_str(), flags.length());
    v8::V8::Initialize();
  }
  gInstance = this;
}

ScriptEngine::~ScriptEngine() {
  cleanup();
  if (gInstance == this) gInstance = nullptr;
}

bool ScriptEngine::init() {
  cleanup();
  ++gVmGeneration;
  _engineThreadId = std::this_thread::get_id();
  // The engine's layers below the bindings (the audio engine) name the script's call site through this; only
  // the engine's thread may look at the script's stack.
  qn::setScriptCallSiteSource([]() -> std::string {
    const bool onEngineThread = gInstance != nullptr && std::this_thread::get_id() == gInstance->_engineThreadId;
    return onEngineThread ? calledAtSuffix() : std::string();
  });
  broadcastLifecycle(0);
  if (gAllocator == nullptr) gAllocator = v8::ArrayBuffer::Allocator::NewDefaultAllocator();
  v8::Isolate::CreateParams params;
  params.array_buffer_allocator = gAllocator;
  if (getHeapLimit() > 0) params.constraints.ConfigureDefaultsFromHeapSize(0, getHeapLimit());
  _isolate = v8::Isolate::New(params);
  if (_isolate == nullptr) return false;
  _isolate->Enter();
  {
    v8::HandleScope scope(_isolate);
    v8::Local<v8::Context> context = v8::Context::New(_isolate);
    if (context.IsEmpty()) {
      _isolate->Exit();
      _isolate->Dispose();
      _isolate = nullptr;
      return false;
    }
    _context.Reset(_isolate, context);
    context->Enter();
  }
  return postInit();
}

bool ScriptEngine::postInit() {
  v8::HandleScope scope(_isolate);
  _isolate->SetCaptureStackTraceForUncaughtExceptions(true, 20, v8::StackTrace::kOverview);
  _isolate->SetFatalErrorHandler(onFatalError);
  _isolate->SetOOMErrorHandler(onOOMError);
  internal::watchHeapLimit(_isolate);
  _isolate->AddMessageListener(onMessageCallback);
  _isolate->SetPromiseRejectCallback(onPromiseReject);

  NativePtrToObjectMap::init();
  Class::setIsolate(_isolate);
  Object::setIsolate(_isolate);

  _globalObj = Object::createWithHandle(nullptr, _context.Get(_isolate)->Global());
  _globalObj->root();

  installEngineGlobals();

  _globalObj->getProperty("__jsb_gc__", &_gcFuncValue);
  _gcFunc = (_gcFuncValue.isObject() && _gcFuncValue.toObject()->isFunction()) ? _gcFuncValue.toObject() : nullptr;

  _isValid = true;
  qn::plugin::ScriptEngineEventObject postInitEvent(qn::plugin::ScriptEngineEvent::POST_INIT);
  qn::PluginListenerRegistry::emit(0, &postInitEvent);
  broadcastLifecycle(1);
  return _isValid;
}

void ScriptEngine::installEngineGlobals() {
  _globalObj->setProperty("window", Value(_globalObj));
  Value console;
  if (_globalObj->getProperty("console", &console) && console.isObject()) {
    Object* c = console.toObject();
    c->getProperty("log", &gConsoleLog);
    c->defineFunction("log", _SE(jsbConsoleLog));
    c->getProperty("debug", &gConsoleDebug);
    c->defineFunction("debug", _SE(jsbConsoleDebug));
    c->getProperty("info", &gConsoleInfo);
    c->defineFunction("info", _SE(jsbConsoleInfo));
    c->getProperty("warn", &gConsoleWarn);
    c->defineFunction("warn", _SE(jsbConsoleWarn));
    c->getProperty("error", &gConsoleError);
    c->defineFunction("error", _SE(jsbConsoleError));
    c->getProperty("assert", &gConsoleAssert);
    c->defineFunction("assert", _SE(jsbConsoleAssert));
  }
  _globalObj->setProperty("scriptEngineType", Value("V8"));
  _globalObj->defineFunction("log", jsLog);
  _globalObj->defineFunction("forceGC", jsForceGC);
}

bool ScriptEngine::start() {
  if (!init()) return false;
  v8::HandleScope scope(_isolate);
  // Debugger settings recorded before the engine existed.
  if (!gPendingDebuggerAddress.empty() && gPendingDebuggerPort != 0) {
    enableDebugger(gPendingDebuggerAddress, gPendingDebuggerPort, gPendingDebuggerWait);
    gPendingDebuggerAddress.clear();
    gPendingDebuggerPort = 0;
    gPendingDebuggerWait = false;
  }
  return callRegisteredCallback();
}

bool ScriptEngine::callRegisteredCallback() {
  _startTime = now();
  bool ok = false;
  std::vector<RegisterCallback> callbacks;
  callbacks.swap(_registerCallbacks);
  for (RegisterCallback cb : callbacks) {
    try {
      ok = cb(_globalObj);
    } catch (...) {
      logWithTag(1, "E/", "[ERROR] Native exception in a registration callback\n");
      ok = false;
    }
    if (!ok) break;
  }
  _registerCallbacks.clear();
  return ok;
}

void ScriptEngine::cleanup() {
  if (!_isValid) return;
  handleHeapLimitStop();  // a stop in the last script run (a close handler's) is reported still
  internal::heapLimitTearDown();
  broadcastLifecycle(2);
  {
    v8::HandleScope scope(_isolate);
    for (size_t i = 0; i < _beforeCleanupHooks.size(); ++i) {
      auto hook = _beforeCleanupHooks[i];
      hook();
    }
    _beforeCleanupHooks.clear();

    ++internal::gPropertyKeyGeneration;  // keys kept at reading sites let go of the handles freed here
    for (auto& entry : _propertyNameCache) {
      entry.second->Reset();
      delete entry.second;
    }
    _propertyNameCache.clear();
    for (auto& recent : _recentNames) recent = RecentName();

    Object* global = _globalObj;
    _globalObj = nullptr;
    if (global != nullptr) global->decRef();

    Object::cleanup();
    Class::cleanup();

    if (_gcFunc != nullptr) _gcFunc->call(EmptyValueArray, nullptr);

    gConsoleLog.setUndefined();
    gConsoleDebug.setUndefined();
    gConsoleInfo.setUndefined();
    gConsoleWarn.setUndefined();
    gConsoleError.setUndefined();
    gConsoleAssert.setUndefined();

    // Promise events not reported before the tear-down are dropped with their handles.
    for (auto& rec : _promiseRecords) rec.promise->Reset();
    _promiseRecords.clear();
    _lastWithdrawnRejection.clear();
    // The script exception callback refers to a function of the dying virtual machine.
    _jsExceptionCallback = nullptr;

    v8::Local<v8::Context> context = _context.Get(_isolate);
    context->Exit();
    _context.Reset();
  }
  while (v8::platform::PumpMessageLoop(gPlatform, _isolate)) {
  }
  _isolate->Exit();
  v8::platform::NotifyIsolateShutdown(gPlatform, _isolate);
  _isolate->Dispose();
  _isolate = nullptr;
  Object::setIsolate(nullptr);
  Class::setIsolate(nullptr);

  _isValid = false;
  _registerCallbacks.clear();

  for (size_t i = 0; i < _afterCleanupHooks.size(); ++i) {
    auto hook = _afterCleanupHooks[i];
    hook();
  }
  _afterCleanupHooks.clear();
  _beforeCleanupHooks.clear();

  NativePtrToObjectMap::destroy();
  _gcFuncValue.setUndefined();
  _gcFunc = nullptr;
  broadcastLifecycle(3);
}

bool ScriptEngine::isValid() const { return gInstance != nullptr && _isValid; }

bool ScriptEngine::acceptsScript() {
  const ScriptEngine* engine = gInstance;
  return engine != nullptr && engine->isValid() && engine->getGlobalObject() != nullptr &&
         Object::getIsolate() != nullptr;
}

v8::Local<v8::Context> ScriptEngine::getContext() const {
  if (_isolate == nullptr || _context.IsEmpty()) return {};
  return _context.Get(_isolate);
}

void ScriptEngine::addRegisterCallback(RegisterCallback cb) { _registerCallbacks.push_back(cb); }
void ScriptEngine::addBeforeCleanupHook(const std::function<void()>& hook) { _beforeCleanupHooks.push_back(hook); }
void ScriptEngine::addAfterCleanupHook(const std::function<void()>& hook) { _afterCleanupHooks.push_back(hook); }

void ScriptEngine::garbageCollect() {
  if (_isolate == nullptr) return;
  if (_gcFunc != nullptr) {
    _gcFunc->call(EmptyValueArray, nullptr);
  } else {
    _isolate->LowMemoryNotification();
  }
  pumpMessageLoop();
}

void ScriptEngine::pumpMessageLoop() {
  if (_isolate == nullptr || gPlatform == nullptr) return;
  while (v8::platform::PumpMessageLoop(gPlatform, _isolate)) {
  }
}

v8::Local<v8::String> ScriptEngine::getCachedPropertyName(const char* name) {
  v8::Persistent<v8::String>* persistent = cachedPropertyNameHandle(name);
  if (persistent == nullptr) return {};
  return persistent->Get(_isolate);
}

v8::Persistent<v8::String>* ScriptEngine::cachedPropertyNameHandle(const char* name) {
  // By address first: no text hashed, no key made; the text comparison guards a reused address.
  RecentName& recent = _recentNames[(reinterpret_cast<uintptr_t>(name) >> 3) & (kRecentNames - 1)];
  if (recent.address == name && recent.name != nullptr && std::strcmp(recent.text.c_str(), name) == 0) {
    return recent.name;
  }
  v8::Persistent<v8::String>* persistent = nullptr;
  auto it = _propertyNameCache.find(name);
  if (it != _propertyNameCache.end()) {
    if (it->second == nullptr || it->second->IsEmpty()) return nullptr;
    persistent = it->second;
  } else {
    // Internalised once here, so property lookups with it need no string-table search.
    v8::Local<v8::String> str;
    if (!v8::String::NewFromUtf8(_isolate, name, v8::NewStringType::kInternalized).ToLocal(&str)) return nullptr;
    persistent = new v8::Persistent<v8::String>(_isolate, str);
    _propertyNameCache.emplace(name, persistent);
  }
  recent.address = name;
  recent.text.assign(name);
  recent.name = persistent;
  return persistent;
}

namespace internal {
uint32_t gPropertyKeyGeneration = 1;

uint64_t vmGeneration() { return gVmGeneration; }

v8::Local<v8::String> lookUpPropertyKey(v8::Isolate* isolate, PropertyKey* key) {
  ScriptEngine* engine = ScriptEngine::getInstance();
  if (key->text == nullptr) return {};
  if (engine == nullptr || engine->getIsolate() != isolate) {
    // No engine cache to keep it in: a string made for this read only.
    v8::Local<v8::String> str;
    if (!v8::String::NewFromUtf8(isolate, key->text, v8::NewStringType::kNormal).ToLocal(&str)) return {};
    return str;
  }
  v8::Persistent<v8::String>* handle = engine->cachedPropertyNameHandle(key->text);
  if (handle == nullptr) return {};
  key->handle = handle;
  key->generation = gPropertyKeyGeneration;
  return v8::Local<v8::String>::New(isolate, *handle);
}
}  // namespace internal

void ScriptEngine::enableDebugger(const std::string& address, uint32_t port, bool waitForConnect) {
  _debuggerAddress = address;
  _debuggerPort = port;
  _waitForDebugger = waitForConnect;
}

// ---- evaluation ----

bool ScriptEngine::evalString(const char* script, uint32_t length, Value* ret, const char* fileName) {
  if (_isolate == nullptr || std::this_thread::get_id() != _engineThreadId) return false;
  if (script == nullptr) return false;
  if (length == 0) length = static_cast<uint32_t>(std::strlen(script));
  if (fileName == nullptr) fileName = "(no filename)";
  std::string sourceName = fileName;
  static const char kQuickScripts[] = "/temp/quick-scripts/";
  size_t prefix = sourceName.find(kQuickScripts);
  if (prefix != std::string::npos) sourceName = sourceName.substr(prefix + sizeof(kQuickScripts) - 1);

  v8::HandleScope scope(_isolate);
  std::string text(script, length);
  v8::Local<v8::String> source;
  v8::Local<v8::String> name;
  // By length: a zero byte in a string literal is source text too, not its end.
  if (!v8::String::NewFromUtf8(_isolate, text.data(), v8::NewStringType::kNormal, static_cast<int>(text.size()))
           .ToLocal(&source)) {
    return false;
  }
  if (!v8::String::NewFromUtf8(_isolate, sourceName.c_str(), v8::NewStringType::kNormal).ToLocal(&name)) return false;
  v8::Local<v8::Context> context = _context.Get(_isolate);
  v8::ScriptOrigin origin(_isolate, name, 0, 0);
  v8::Local<v8::Script> compiled;
  // A syntax error reaches onMessage while the script compiles; the lines of a failed evaluation whose
  // error was reported (a script error) are that error's, not engine errors of their own.
  const uint64_t reportedBefore = _messagesReported;
  if (!v8::Script::Compile(context, source, &origin).ToLocal(&compiled)) {
    logTaggedLine(_messagesReported == reportedBefore, 1, "E/", "ScriptEngine::evalString script %s, failed!\n",
                  fileName);
    return false;
  }
  v8::TryCatch tryCatch(_isolate);
  const uint64_t liftedBefore = internal::liftedStops();
  v8::MaybeLocal<v8::Value> result = compiled->Run(context);
  v8::Local<v8::Value> value;
  bool hasValue = result.ToLocal(&value);
  if (hasValue && ret != nullptr && !value->IsUndefined()) internal::convertJsValueToSe(_isolate, value, ret);
  bool reported = false;
  // A script the run stopped (its time-out, a signal, the heap limit) is counted where the stop was asked
  // for: its lines here are not errors of their own.
  const bool stopped = tryCatch.HasTerminated() || internal::liftedStops() != liftedBefore;
  if (tryCatch.HasCaught()) {
    v8::Local<v8::Message> message = tryCatch.Message();
    reported = !message.IsEmpty();
    logTaggedLine(!reported && !stopped, 1, "E/", "ScriptEngine::evalString catch exception:\n");
    if (reported) onMessage(message);
  }
  if (!hasValue) {
    logTaggedLine(!reported && !stopped, 1, "E/", "ScriptEngine::evalString script %s, failed!\n", fileName);
    return false;
  }
  return true;
}

void ScriptEngine::reportMissingScript(const std::string& path) {
  if (_isolate == nullptr || std::this_thread::get_id() != _engineThreadId) return;
  // The Error is made natively: a path never becomes part of script source.
  v8::HandleScope scope(_isolate);
  std::string message = "Failed to require file '" + path + "', not found!";
  v8::Local<v8::String> text;
  if (!v8::String::NewFromUtf8(_isolate, message.c_str(), v8::NewStringType::kNormal,
                               static_cast<int>(message.size()))
           .ToLocal(&text)) {
    return;
  }
  v8::Local<v8::Value> error = v8::Exception::Error(text);
  v8::Local<v8::Message> report = v8::Exception::CreateMessage(_isolate, error);
  const bool reported = !report.IsEmpty();
  logTaggedLine(!reported, 1, "E/", "ScriptEngine::evalString catch exception:\n");
  if (reported) onMessage(report);
  logTaggedLine(!reported, 1, "E/", "ScriptEngine::evalString script %s, failed!\n", "(no filename)");
}

bool ScriptEngine::runScript(const std::string& path, Value* ret) {
  const FileOperationDelegate& d = _fileOperationDelegate;
  // The path itself is checked with the file utilities; without them (bare engine) the delegate answers.
  qn::FileUtils* fu = qn::FileUtils::getInstance();
  bool exists = false;
  if (fu != nullptr) {
    exists = fu->isFileExist(path);
  } else if (d.onCheckFileExist) {
    exists = d.onCheckFileExist(path);
  }
  if (!exists) {
    reportMissingScript(path);
    return false;
  }
  if (path.size() > 3 && path.compare(path.size() - 3, 3, ".bc") == 0) return runByteCodeFile(path, ret);
  if (!d.onGetStringFromFile) {
    logWithTag(1, "E/", "ScriptEngine::runScript script %s, no file delegate!\n", path.c_str());
    return false;
  }
  std::string text = d.onGetStringFromFile(path);
  if (text.empty()) {
    logWithTag(1, "E/", "ScriptEngine::runScript script %s, buffer is empty!\n", path.c_str());
    return false;
  }
  return evalString(text.c_str(), static_cast<uint32_t>(text.size()), ret, path.c_str());
}

namespace {
bool endsWith(const std::string& s, const char* suffix) {
  size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

uint32_t readLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
}  // namespace

bool ScriptEngine::generateByteCode(const std::string& scriptPath, const std::string& bytecodePath) {
  if (!endsWith(bytecodePath, ".bc")) {
    logWithTag(1, "E/", "ScriptEngine::generateByteCode bytecode file path should endwith \".bc\"\n");
    return false;
  }
  qn::FileUtils* fu = qn::FileUtils::getInstance();
  if (fu == nullptr || _isolate == nullptr || !_fileOperationDelegate.onGetStringFromFile) {
    logWithTag(1, "E/", "ScriptEngine::generateByteCode failed to create bytecode for %s\n", scriptPath.c_str());
    return false;
  }
  if (fu->isFileExist(bytecodePath)) {
    logWithTag(1, "E/", "ScriptEngine::generateByteCode file already exists, it will be rewrite!\n");
  }
  size_t slash = bytecodePath.rfind('/');
  if (slash == std::string::npos || slash == 0) {
    logWithTag(1, "E/", "ScriptEngine::generateByteCode no directory component found in path %s\n",
               bytecodePath.c_str());
    return false;
  }
  if (!fu->createDirectory(bytecodePath.substr(0, slash))) {
    logWithTag(1, "E/", "ScriptEngine::generateByteCode failed to create bytecode for %s\n", scriptPath.c_str());
    return false;
  }
  std::string text = _fileOperationDelegate.onGetStringFromFile(scriptPath);
  v8::HandleScope scope(_isolate);
  v8::Local<v8::String> source;
  v8::Local<v8::String> name;
  if (!v8::String::NewFromUtf8(_isolate, text.data(), v8::NewStringType::kNormal, static_cast<int>(text.size()))
           .ToLocal(&source) ||
      !v8::String::NewFromUtf8(_isolate, scriptPath.c_str(), v8::NewStringType::kNormal).ToLocal(&name)) {
    return false;
  }
  v8::Local<v8::Context> context = _context.Get(_isolate);
  v8::Context::Scope contextScope(context);
  v8::TryCatch tryCatch(_isolate);
  v8::ScriptOrigin origin(_isolate, name, 0, 0);
  v8::ScriptCompiler::Source compileSource(source, origin);
  v8::Local<v8::UnboundScript> unbound;
  if (!v8::ScriptCompiler::CompileUnboundScript(_isolate, &compileSource, v8::ScriptCompiler::kEagerCompile)
           .ToLocal(&unbound)) {
    return false;
  }
  std::unique_ptr<v8::ScriptCompiler::CachedData> cache(v8::ScriptCompiler::CreateCodeCache(unbound));
  if (!cache || cache->data == nullptr || cache->length <= 0) return false;
  qn::Data bytes;
  if (!bytes.copy(cache->data, static_cast<uint32_t>(cache->length))) return false;
  cache.reset();
  bool written = fu->writeDataToFile(bytes, bytecodePath);
  if (!written) logWithTag(1, "E/", "ScriptEngine::generateByteCode write %s\n", bytecodePath.c_str());
  return written;
}

bool ScriptEngine::runByteCodeFile(const std::string& bytecodePath, Value* ret) {
  qn::FileUtils* fu = qn::FileUtils::getInstance();
  if (fu == nullptr || _isolate == nullptr) {
    logWithTag(1, "E/", "ScriptEngine::runByteCodeFile can not compile %s!\n", bytecodePath.c_str());
    return false;
  }
  qn::Data cacheBytes;
  qn::ResizableBufferAdapter<qn::Data> adapter(&cacheBytes);
  fu->getContents(bytecodePath, &adapter);
  // A header shorter than its two words, or a source length V8 could never have had, cannot be a cache.
  if (cacheBytes.getSize() < 16) {
    logWithTag(1, "E/", "ScriptEngine::runByteCodeFile can not compile %s!\n", bytecodePath.c_str());
    return false;
  }
  uint8_t* raw = cacheBytes.getBytes();
  const uint32_t sourceLength = readLE32(raw + 8);
  if (sourceLength == 0 || sourceLength > static_cast<uint32_t>(v8::String::kMaxLength)) {
    logWithTag(1, "E/", "ScriptEngine::runByteCodeFile can not compile %s!\n", bytecodePath.c_str());
    return false;
  }
  v8::HandleScope scope(_isolate);
  v8::Local<v8::Context> context = _context.Get(_isolate);
  v8::Context::Scope contextScope(context);
  {
    // Caches made under other engine flags still load: take this engine's flag hash from a tiny cache.
    v8::HandleScope flagScope(_isolate);
    v8::Local<v8::String> probe = v8::String::NewFromUtf8Literal(_isolate, "\" \"");
    v8::ScriptCompiler::Source probeSource(probe);
    v8::Local<v8::UnboundScript> probeScript;
    if (v8::ScriptCompiler::CompileUnboundScript(_isolate, &probeSource, v8::ScriptCompiler::kEagerCompile)
            .ToLocal(&probeScript)) {
      std::unique_ptr<v8::ScriptCompiler::CachedData> probeCache(v8::ScriptCompiler::CreateCodeCache(probeScript));
      if (probeCache && probeCache->length >= 16) std::memcpy(raw + 12, probeCache->data + 12, 4);
    }
  }
  // A string literal of the recorded length stands in for the source the cache was made from.
  std::string placeholder(sourceLength, ' ');
  placeholder.front() = '"';
  placeholder.back() = '"';
  v8::Local<v8::String> source;
  v8::Local<v8::String> name;
  if (!v8::String::NewFromUtf8(_isolate, placeholder.data(), v8::NewStringType::kNormal,
                               static_cast<int>(placeholder.size()))
           .ToLocal(&source) ||
      !v8::String::NewFromUtf8(_isolate, bytecodePath.c_str(), v8::NewStringType::kNormal).ToLocal(&name)) {
    logWithTag(1, "E/", "ScriptEngine::runByteCodeFile can not compile %s!\n", bytecodePath.c_str());
    return false;
  }
  auto* cached = new (std::nothrow) v8::ScriptCompiler::CachedData(
      raw, static_cast<int>(cacheBytes.getSize()), v8::ScriptCompiler::CachedData::BufferNotOwned);
  if (cached == nullptr) {
    logWithTag(1, "E/", "ScriptEngine::runByteCodeFile can not load cacheData for %s", bytecodePath.c_str());
    return false;
  }
  v8::ScriptOrigin origin(_isolate, name, 0, 0);
  v8::ScriptCompiler::Source compileSource(source, origin, cached);  // takes the wrapper, not the bytes
  v8::TryCatch tryCatch(_isolate);
  v8::Local<v8::UnboundScript> unbound;
  if (!v8::ScriptCompiler::CompileUnboundScript(_isolate, &compileSource, v8::ScriptCompiler::kConsumeCodeCache)
           .ToLocal(&unbound)) {
    logWithTag(1, "E/", "ScriptEngine::runByteCodeFile can not compile %s!\n", bytecodePath.c_str());
    return false;
  }
  if (compileSource.GetCachedData() == nullptr || compileSource.GetCachedData()->rejected) {
    logWithTag(1, "E/", "ScriptEngine::runByteCodeFile cache rejected %s!\n", bytecodePath.c_str());
    return false;
  }
  v8::Local<v8::Script> script = unbound->BindToCurrentContext();
  v8::Local<v8::Value> value;
  if (!script->Run(context).ToLocal(&value)) {
    logWithTag(1, "E/", "ScriptEngine::runByteCodeFile script %s, failed!\n", bytecodePath.c_str());
    return false;
  }
  if (ret != nullptr && !value->IsUndefined()) internal::convertJsValueToSe(_isolate, value, ret);
  // A success, not an error: written at the info level, so a game that ships code caches runs clean.
  qn::log(qn::LogLevel::INFO, "E/ ScriptEngine::runByteCodeFile success %s!\n", bytecodePath.c_str());
  return true;
}

bool ScriptEngine::callFunction(Object* targetObj, const char* funcName, uint32_t argc, Value* args, Value* rval) {
  if (_isolate == nullptr || targetObj == nullptr) {
    if (rval) rval->setUndefined();
    return false;
  }
  v8::HandleScope scope(_isolate);
  v8::Local<v8::String> name = getCachedPropertyName(funcName);
  if (name.IsEmpty()) {
    if (rval) rval->setUndefined();
    return false;
  }
  v8::Local<v8::Context> context = _context.Get(_isolate);
  v8::Local<v8::Object> target = targetObj->getJSObject();
  v8::Local<v8::Value> fn;
  if (target.IsEmpty() || !target->Get(context, name).ToLocal(&fn)) {
    if (rval) rval->setUndefined();
    return false;
  }
  constexpr uint32_t kMaxArgs = 10;
  if (argc > kMaxArgs) argc = kMaxArgs;
  v8::Local<v8::Value> argv[kMaxArgs];
  for (uint32_t i = 0; i < argc; ++i) {
    internal::convertSeValueToJs(_isolate, args[i], &argv[i]);
    if (argv[i].IsEmpty()) argv[i] = v8::Undefined(_isolate);
  }
  if (!fn->IsFunction()) {
    // Native code calls its hooks every frame: one line per hook and VM keeps the log readable; the calls
    // missed are counted for the end of the run.
    if (qn::noteMissingHook(funcName, gVmGeneration)) {
      Value fnVal;
      internal::convertJsValueToSe(_isolate, fn, &fnVal);
      logUncountedWithTag(1, "[SE_ERROR]", " (%s, %d): %s is not a function: %s",
                          "bindings/jswrapper/v8/ScriptEngine", 590, funcName, fnVal.toStringForce().c_str());
    }
    return false;
  }
  v8::Local<v8::Value> result;
  if (fn.As<v8::Function>()->Call(context, target, static_cast<int>(argc), argv).ToLocal(&result) && rval != nullptr) {
    internal::convertJsValueToSe(_isolate, result, rval);
  }
  return true;
}

// ---- errors ----

void ScriptEngine::callExceptionCallbacks(const char* location, const char* message, const char* stack) {
  if (_nativeExceptionCallback) _nativeExceptionCallback(location, message, stack);
  // The script's handler never hears its own errors: one that throws for every error would loop.
  if (!_jsExceptionCallback || _inJsExceptionCallback || _isolate == nullptr) return;
  _inJsExceptionCallback = true;
  v8::HandleScope scope(_isolate);
  v8::Local<v8::Message> thrown;
  {
    // What the handler throws is an error of the game like any other. Uncaught, it would vanish: V8 drops
    // what a message listener throws, and the handler runs inside one for most errors.
    v8::TryCatch tryCatch(_isolate);
    _jsExceptionCallback(location, message, stack);
    if (tryCatch.HasTerminated()) {
      tryCatch.ReThrow();  // the run is stopping the script: let it
    } else if (tryCatch.HasCaught()) {
      thrown = tryCatch.Message();
    }
  }
  if (!thrown.IsEmpty()) onMessage(thrown);
  _inJsExceptionCallback = false;
}

std::string ScriptEngine::formatStackTrace(v8::Isolate* isolate, v8::Local<v8::StackTrace> stack) {
  std::string out;
  if (stack.IsEmpty()) return out;
  int count = stack->GetFrameCount();
  for (int i = 0; i < count; ++i) {
    v8::Local<v8::StackFrame> frame = stack->GetFrame(isolate, i);
    std::string fn = toUtf8(isolate, frame->GetFunctionName());
    std::string script = toUtf8(isolate, frame->GetScriptName());
    if (fn.empty()) fn = "anonymous";
    if (script.empty()) script = "(no filename)";
    out += " - [" + std::to_string(i) + "]" + fn + "@" + script + ":" + std::to_string(frame->GetLineNumber()) +
           ":" + std::to_string(frame->GetColumn());
    if (i + 1 < count) out += "\n";
  }
  return out;
}

std::string callerPosition() {
  if (gInstance == nullptr || gInstance->getIsolate() == nullptr || !gInstance->isValid()) return std::string();
  v8::Isolate* isolate = gInstance->getIsolate();
  if (!isolate->InContext()) return std::string();
  v8::HandleScope scope(isolate);
  v8::Local<v8::StackTrace> stack = v8::StackTrace::CurrentStackTrace(isolate, 1);
  if (stack.IsEmpty() || stack->GetFrameCount() == 0) return std::string();
  v8::Local<v8::StackFrame> frame = stack->GetFrame(isolate, 0);
  std::string script = toUtf8(isolate, frame->GetScriptName());
  if (script.empty()) script = "(no filename)";
  return script + ":" + std::to_string(frame->GetLineNumber()) + ":" + std::to_string(frame->GetColumn());
}

std::string calledAtSuffix() {
  const std::string at = callerPosition();
  return at.empty() ? at : " (called at " + at + ")";
}

namespace {
void callerLine(bool counted, int level, const char* tag, const char* format, va_list args) {
  const std::string text = internal::formatText(format, args);
  const std::string at = calledAtSuffix();
  const auto lvl = static_cast<qn::LogLevel>(level);
  if (counted) {
    qn::log(lvl, "%s %s%s", tag, text.c_str(), at.c_str());
  } else {
    qn::logUncounted(lvl, "%s %s%s", tag, text.c_str(), at.c_str());
  }
}
}  // namespace

void logWithCaller(int level, const char* tag, const char* format, ...) {
  va_list args;
  va_start(args, format);
  callerLine(true, level, tag, format, args);
  va_end(args);
}

void logUncountedWithCaller(int level, const char* tag, const char* format, ...) {
  va_list args;
  va_start(args, format);
  callerLine(false, level, tag, format, args);
  va_end(args);
}

// Each of the error callbacks below opens the report of the error it logs: the application's exception
// handler counts it (as a script error, or not at all for a notice), and the lines logged for it are its own.
void ScriptEngine::onMessage(v8::Local<v8::Message> message) {
  qn::ErrorReport report;
  ++_messagesReported;
  v8::HandleScope scope(_isolate);
  Value msgVal;
  internal::convertJsValueToSe(_isolate, message->Get(), &msgVal);
  v8::ScriptOrigin origin = message->GetScriptOrigin();
  Value resourceName;
  internal::convertJsValueToSe(_isolate, origin.ResourceName(), &resourceName);
  // Where the error was thrown (counted from 1, as the stack frames are), not the script's origin offsets,
  // which are 0 for every script the engine compiles.
  v8::Local<v8::Context> context = _isolate->GetCurrentContext();
  if (context.IsEmpty()) context = _context.Get(_isolate);
  const int32_t thrownLine = message->GetLineNumber(context).FromMaybe(0);
  const int32_t thrownColumn = message->GetStartColumn(context).FromMaybe(-1) + 1;
  Value line(thrownLine);
  Value column(thrownColumn);
  std::string msgText = msgVal.toStringForce();
  std::string location =
      resourceName.toStringForce() + ":" + line.toStringForce() + ":" + column.toStringForce();
  std::string after = ", location: " + location;
  std::string stack = formatStackTrace(_isolate, message->GetStackTrace());
  if (!stack.empty()) {
    if (thrownLine == 0) location = "(see stack)";
    after += "\nSTACK:\n" + stack;
  }
  logWithTag(1, "E/", "ERROR: %s%s\n", messageWithin(msgText, after.size()).c_str(), after.c_str());
  callExceptionCallbacks(location.c_str(), msgText.c_str(), stack.c_str());

  if (_isErrorHandleWorking) {
    logWithTag(1, "E/", "ERROR: __errorHandler has exception\n");
    return;
  }
  _isErrorHandleWorking = true;
  if (_globalObj != nullptr) {
    Value handler;
    if (_globalObj->getProperty("__errorHandler", &handler) && handler.isObject() &&
        handler.toObject()->isFunction()) {
      ValueArray args;
      args.push_back(resourceName);
      args.push_back(line);
      args.push_back(msgVal);
      args.emplace_back(stack);
      // The handler's own exception comes back here (and is refused) rather than escaping to the caller.
      v8::TryCatch tryCatch(_isolate);
      handler.toObject()->call(args, _globalObj);
      if (tryCatch.HasCaught() && !tryCatch.Message().IsEmpty()) onMessage(tryCatch.Message());
    }
  }
  _isErrorHandleWorking = false;
}

void ScriptEngine::onFatalError(const char* location, const char* message) {
  qn::ErrorReport report;
  std::string text = std::string("[FATAL ERROR] location: ") + (location ? location : "") +
                     ", message: " + (message ? message : "");
  logWithTag(1, "E/", "%s\n", text.c_str());
  if (gInstance) gInstance->callExceptionCallbacks(location ? location : "", message ? message : "",
                                                   "(no stack information)");
}

void ScriptEngine::onOOMError(const char* location, bool isHeapOom) {
  ScriptEngine* engine = gInstance;
  // The last try of an allocation the heap limit's stop could not lend for (one larger than the loan, or a
  // native loop the stop cannot reach that kept allocating): V8 ends the process when this returns. The
  // stop ends here as it would at the frame's end, on top of the stopped script, which never resumes: it
  // is reported once, and the host closes (the close handler) and ends the run.
  if (engine != nullptr && engine->_isolate != nullptr && std::this_thread::get_id() == engine->_engineThreadId &&
      location != nullptr && std::strcmp(location, "CALL_AND_RETRY_LAST") == 0 &&
      internal::takeHeapLimitStop(engine->_isolate)) {
    engine->reportHeapLimitStop();
    if (OutOfMemoryHandler handler = getOutOfMemoryHandler()) handler(true);
    return;
  }
  qn::ErrorReport report;
  std::string flag = isHeapOom ? "true" : "false";
  std::string text = std::string("[OOM ERROR] location: ") + (location ? location : "") + ", " +
                     "is heap out of memory: " + flag;
  logWithTag(1, "E/", "%s\n", text.c_str());
  std::string msg = "is heap out of memory: " + flag;
  if (OutOfMemoryHandler handler = getOutOfMemoryHandler()) {
    // No script runs in an engine without memory: the host counts the error and ends the process.
    if (gInstance && gInstance->_nativeExceptionCallback) {
      gInstance->_nativeExceptionCallback(location ? location : "", msg.c_str(), "(no stack information)");
    }
    handler(false);
  }
  if (gInstance) gInstance->callExceptionCallbacks(location ? location : "", msg.c_str(), "(no stack information)");
}

void ScriptEngine::onPromiseReject(v8::PromiseRejectMessage msg) {
  ScriptEngine* engine = gInstance;
  if (engine == nullptr || engine->_isolate == nullptr) return;
  v8::Isolate* isolate = engine->_isolate;
  v8::HandleScope scope(isolate);
  v8::TryCatch tryCatch(isolate);
  v8::Local<v8::Context> ctx = isolate->GetCurrentContext();
  std::string text;
  v8::Local<v8::Value> value = msg.GetValue();
  if (!value.IsEmpty()) {
    if (value->IsString()) {
      v8::String::Utf8Value utf8(isolate, value);
      if (*utf8 == nullptr) {
        text += "value: null\n type: " + toUtf8(isolate, value->TypeOf(isolate)) + "\n";
      }
    } else if (value->IsNativeError()) {
      // As JSON an Error is "{}": its message and stack are not own enumerable properties. Its stack
      // text starts with the name and message, then the frames where it was made.
      v8::Local<v8::Object> error = value.As<v8::Object>();
      v8::Local<v8::Value> stackVal;
      std::string described;
      if (error->Get(ctx, v8::String::NewFromUtf8Literal(isolate, "stack")).ToLocal(&stackVal) &&
          stackVal->IsString()) {
        described = toUtf8(isolate, stackVal);
      }
      tryCatch.Reset();
      if (described.empty()) {
        v8::Local<v8::String> str;
        if (error->ToString(ctx).ToLocal(&str)) described = toUtf8(isolate, str);
        tryCatch.Reset();
      }
      text += " error: " + described + "\n";
    } else if (value->IsObject()) {
      v8::Local<v8::String> json;
      if (v8::JSON::Stringify(ctx, value).ToLocal(&json)) {
        std::string s = toUtf8(isolate, json);
        if (!s.empty()) {
          text += " obj: " + s + "\n";
        } else {
          text += " obj: null\n";
        }
      } else {
        tryCatch.Reset();
        v8::Local<v8::Array> keys;
        if (value.As<v8::Object>()
                ->GetOwnPropertyNames(ctx, static_cast<v8::PropertyFilter>(v8::ONLY_ENUMERABLE | v8::SKIP_SYMBOLS),
                                      v8::KeyConversionMode::kKeepNumbers)
                .ToLocal(&keys)) {
          for (uint32_t i = 0; i < keys->Length(); ++i) {
            v8::Local<v8::Value> key;
            if (!keys->Get(ctx, i).ToLocal(&key)) continue;
            text += " obj.property " + toUtf8(isolate, key) + "\n";
          }
        }
        text += " obj: JSON.parse failed!\n";
      }
    }
  }
  v8::Local<v8::Promise> promise = msg.GetPromise();
  v8::Local<v8::String> ctorName = promise->GetConstructorName();
  if (!ctorName.IsEmpty()) {
    v8::String::Utf8Value utf8(isolate, ctorName);
    if (*utf8 != nullptr) text += std::string("PromiseConstructor ") + *utf8;
  }
  std::string stack;
  if (engine->_isValid) {
    stack = formatStackTrace(isolate, v8::StackTrace::CurrentStackTrace(isolate, 20, v8::StackTrace::kOverview));
  }
  text += "stacktrace: \n";
  if (!stack.empty()) {
    text += stack + "\n";
  } else {
    text += engine->_lastWithdrawnRejection + "\n";
  }
  int event = static_cast<int>(msg.GetEvent());
  if (event < 0 || event > 3) return;
  if (event == 0 || event == 1) {
    engine->pushPromiseException(promise, kPromiseEventNames[event], text.c_str());
  } else {
    qn::ErrorReport report;
    engine->callExceptionCallbacks("", kPromiseEventNames[event], stack.c_str());
  }
}

void ScriptEngine::pushPromiseException(v8::Local<v8::Promise> promise, const char* event, const char* text) {
  PromiseRecord* record = nullptr;
  for (auto& rec : _promiseRecords) {
    if (rec.promise->Get(_isolate) == promise) {
      record = &rec;
      break;
    }
  }
  if (record == nullptr) {
    PromiseRecord rec;
    rec.promise.reset(new v8::Persistent<v8::Promise>(_isolate, promise));
    _promiseRecords.push_back(std::move(rec));
    record = &_promiseRecords.back();
  }
  if (std::strcmp(event, kPromiseEventNames[1]) == 0) {
    for (auto it = record->events.begin(); it != record->events.end(); ++it) {
      if (it->first == kPromiseEventNames[0]) {
        _lastWithdrawnRejection = it->second;
        record->events.erase(it);
        return;
      }
    }
  }
  record->events.emplace_back(event, text);
}

void ScriptEngine::handleHeapLimitStop() {
  if (_isolate == nullptr || !internal::settleHeapLimitStop(_isolate)) return;
  reportHeapLimitStop();
}

void ScriptEngine::reportHeapLimitStop() {
  qn::ErrorReport report;
  callExceptionCallbacks("", "the script heap reached its limit", "(no stack information)");
}

void ScriptEngine::handlePromiseExceptions() {
  handleHeapLimitStop();
  // Deferred work the platform posted (weak finalisation of collected objects among it) runs here, once
  // per frame, on the engine thread.
  pumpMessageLoop();
  if (_promiseRecords.empty()) {
    _lastWithdrawnRejection.clear();
    return;
  }
  std::vector<PromiseRecord> records;
  records.swap(_promiseRecords);
  for (auto& rec : records) {
    for (auto& ev : rec.events) {
      qn::ErrorReport report;
      callExceptionCallbacks("", ev.first.c_str(), ev.second.c_str());
    }
    rec.promise->Reset();
  }
  _lastWithdrawnRejection.clear();
}

}  // namespace se
