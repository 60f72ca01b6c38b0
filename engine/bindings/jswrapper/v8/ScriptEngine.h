#pragma once
// se::ScriptEngine: the process-wide owner of the embedded V8 engine (one isolate, one context per
// virtual machine), its hooks, callbacks, property-name cache and error reporting.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <v8-context.h>
#include <v8-local-handle.h>
#include <v8-message.h>
#include <v8-persistent-handle.h>
#include <v8-promise.h>

#include "bindings/jswrapper/Value.h"
#include "bindings/jswrapper/v8/Object.h"

namespace se {

struct FileOperationDelegate {
  std::function<void(const std::string&, const std::function<void(const uint8_t*, size_t)>&)> onGetDataFromFile;
  std::function<std::string(const std::string&)> onGetStringFromFile;
  std::function<bool(const std::string&)> onCheckFileExist;
  std::function<std::string(const std::string&)> onGetFullPath;
  bool isValid() const { return onGetDataFromFile && onGetStringFromFile && onCheckFileExist && onGetFullPath; }
};

// A V8 handle scope for native code that enters the virtual machine outside a binding call.
class HandleScopeGuard final {
 public:
  HandleScopeGuard();
  HandleScopeGuard(const HandleScopeGuard&) = delete;
  HandleScopeGuard& operator=(const HandleScopeGuard&) = delete;

 private:
  v8::HandleScope _scope;
};

// A property name kept at its reading site (a record field, a list reader): the engine's internalised
// string, looked up once per virtual machine and then taken without hashing or comparing text.
struct PropertyKey {
  const char* text{nullptr};
  uint32_t generation{0};  // of the engine's name cache the handle belongs to
  v8::Persistent<v8::String>* handle{nullptr};
};

namespace internal {
// Changes whenever the engine's name cache is emptied (a virtual machine ends): keys of an older
// generation are looked up again.
extern uint32_t gPropertyKeyGeneration;
v8::Local<v8::String> lookUpPropertyKey(v8::Isolate* isolate, PropertyKey* key);
// One per init of the engine: what missing script hooks are counted against (once per hook and machine).
uint64_t vmGeneration();
}  // namespace internal

// The key's string in the running virtual machine; empty when there is none. A kept key is handed out as
// its strong persistent handle seen as a local one (no handle made per read), valid while the cache keeps
// it, which is longer than any read that uses it.
inline v8::Local<v8::String> propertyKey(v8::Isolate* isolate, PropertyKey* key) {
  if (key->generation == internal::gPropertyKeyGeneration) {
    return *reinterpret_cast<v8::Local<v8::String>*>(key->handle);
  }
  return internal::lookUpPropertyKey(isolate, key);
}

class ScriptEngine final {
 public:
  using RegisterCallback = bool (*)(Object*);
  using ExceptionCallback = std::function<void(const char* location, const char* message, const char* stack)>;

  static ScriptEngine* getInstance();
  static void destroyInstance();

  ScriptEngine();
  ~ScriptEngine();
  ScriptEngine(const ScriptEngine&) = delete;
  ScriptEngine& operator=(const ScriptEngine&) = delete;

  bool init();
  bool start();
  void cleanup();
  bool isValid() const;
  // Whether script may be entered now: an engine that runs and is not being torn down (its global object
  // goes first in the tear-down, the isolate last).
  static bool acceptsScript();

  Object* getGlobalObject() const { return _globalObj; }
  v8::Local<v8::Context> getContext() const;
  v8::Isolate* getIsolate() const { return _isolate; }
  std::chrono::steady_clock::time_point getStartTime() const { return _startTime; }
  // The clock scripts see (gameTick's timestamp, performance.now, the start time): the steady clock
  // unless the host installs its own, so a host that runs its frames on a virtual clock hands scripts the
  // same time it gives the frames. Set before the engine starts; null: the steady clock.
  using Clock = std::chrono::steady_clock::time_point (*)();
  static void setClock(Clock clock);
  static std::chrono::steady_clock::time_point now();

  void addRegisterCallback(RegisterCallback cb);
  void addBeforeCleanupHook(const std::function<void()>& hook);
  void addAfterCleanupHook(const std::function<void()>& hook);

  void garbageCollect();
  // True while weak finalisation or the end-of-engine sweep runs finalizers.
  bool isGarbageCollecting() const { return _isGarbageCollecting; }
  void setGarbageCollecting(bool v) { _isGarbageCollecting = v; }
  // Runs the tasks the V8 platform posted to this thread (deferred finalisation among them).
  void pumpMessageLoop();

  v8::Local<v8::String> getCachedPropertyName(const char* name);
  // The persistent handle behind getCachedPropertyName (owned by the cache until clean-up); null on failure.
  v8::Persistent<v8::String>* cachedPropertyNameHandle(const char* name);
  void clearException() {}

  void enableDebugger(const std::string& address, uint32_t port, bool waitForConnect);
  const std::string& getDebuggerAddress() const { return _debuggerAddress; }
  uint32_t getDebuggerPort() const { return _debuggerPort; }
  bool isDebuggerWaiting() const { return _waitForDebugger; }

  void setFileOperationDelegate(const FileOperationDelegate& delegate) { _fileOperationDelegate = delegate; }
  const FileOperationDelegate& getFileOperationDelegate() const { return _fileOperationDelegate; }

  void setExceptionCallback(const ExceptionCallback& cb) { _nativeExceptionCallback = cb; }
  void setJSExceptionCallback(const ExceptionCallback& cb) { _jsExceptionCallback = cb; }
  void handlePromiseExceptions();
  // Between scripts: when the heap limit stopped a script, ends that stop (the next script runs again)
  // and hands it to the exception callbacks, once. The per-frame report does this; the close calls it
  // before the close handler runs.
  void handleHeapLimitStop();
  // The heap-limit stop's error, handed to the exception callbacks.
  void reportHeapLimitStop();

  bool evalString(const char* script, uint32_t length = 0, Value* ret = nullptr, const char* fileName = nullptr);
  bool runScript(const std::string& path, Value* ret = nullptr);
  // Writes the code cache of the script at scriptPath (read through the file delegate) to bytecodePath,
  // which must end in ".bc" and have a directory part.
  bool generateByteCode(const std::string& scriptPath, const std::string& bytecodePath);
  // Runs a code-cache file written by generateByteCode.
  bool runByteCodeFile(const std::string& bytecodePath, Value* ret = nullptr);
  bool callFunction(Object* targetObj, const char* funcName, uint32_t argc, Value* args, Value* rval = nullptr);

  // Error reporting (V8 calls these).
  void onMessage(v8::Local<v8::Message> message);
  static void onFatalError(const char* location, const char* message);
  static void onOOMError(const char* location, bool isHeapOom);
  static void onPromiseReject(v8::PromiseRejectMessage msg);
  void pushPromiseException(v8::Local<v8::Promise> promise, const char* event, const char* text);
  static std::string formatStackTrace(v8::Isolate* isolate, v8::Local<v8::StackTrace> stack);

  // Debugger safety settings: whether the endpoint may listen on every interface.
  static void setDebuggerAllowRemote(bool allow);
  static bool isDebuggerAllowRemote();

 private:
  bool postInit();
  bool callRegisteredCallback();
  void callExceptionCallbacks(const char* location, const char* message, const char* stack);
  void installEngineGlobals();
  // Reports "Failed to require file ..." as an uncaught script Error without building script source.
  void reportMissingScript(const std::string& path);
  // Bus event ScriptEngine: 0 before a virtual machine is made, 1 when it is valid, 2 when its
  // tear-down begins, 3 when it ended.
  static void broadcastLifecycle(int value);

  struct PromiseRecord {
    std::unique_ptr<v8::Persistent<v8::Promise>> promise;
    std::vector<std::pair<std::string, std::string>> events;
  };
  std::vector<PromiseRecord> _promiseRecords;
  std::chrono::steady_clock::time_point _startTime;
  std::vector<RegisterCallback> _registerCallbacks;
  std::vector<std::function<void()>> _beforeCleanupHooks;
  std::vector<std::function<void()>> _afterCleanupHooks;
  v8::Persistent<v8::Context> _context;
  v8::Isolate* _isolate{nullptr};
  Object* _globalObj{nullptr};
  Value _gcFuncValue;
  Object* _gcFunc{nullptr};
  FileOperationDelegate _fileOperationDelegate;
  ExceptionCallback _nativeExceptionCallback;
  ExceptionCallback _jsExceptionCallback;
  std::unordered_map<std::string, v8::Persistent<v8::String>*> _propertyNameCache;
  // In front of the cache: the names most recently asked for by address (record readers ask with the same
  // literal every time), each checked against its text so a reused address never gives another name.
  struct RecentName {
    const char* address{nullptr};
    std::string text;
    v8::Persistent<v8::String>* name{nullptr};
  };
  static constexpr size_t kRecentNames = 256;
  RecentName _recentNames[kRecentNames];
  std::thread::id _engineThreadId;
  std::string _lastWithdrawnRejection;
  // Uncaught errors handed to onMessage so far: a failed evaluation whose error was reported logs its own
  // lines as that error's, not as errors of their own.
  uint64_t _messagesReported{0};
  std::string _debuggerAddress;
  uint32_t _debuggerPort{0};
  bool _waitForDebugger{false};
  bool _isValid{false};
  bool _isErrorHandleWorking{false};
  bool _inJsExceptionCallback{false};  // jsb.onError's handler is running
  bool _isGarbageCollecting{false};
};

// The application's entry for the debugger settings: probes a free TCP port from `port` upward.
bool jsb_enable_debugger(const std::string& debuggerServerAddr, uint32_t port, bool isWaitForConnect = false);

namespace internal {
// The address jsb_enable_debugger records for the given text, and the one its port probes bind.
std::string debuggerRecordedAddress(const std::string& given);
const char* debuggerProbeAddress();
}  // namespace internal

// Console line formatting shared by the console bridges.
void formatConsoleMessage(const ValueArray& args, int level, uint32_t firstIndex);

}  // namespace se
