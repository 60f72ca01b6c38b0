/*
 * Holds a process-wide map from class name to factory, guarded by one mutex, and the service that
 * logs life-cycle callbacks. Registering and unregistering edit the map under the lock, while
 * create only looks up there and builds the object afterwards.
 */
#include "game/SDKServices.h"

#include <map>
#include <mutex>

#include "base/Log.h"

namespace qn {
namespace game {

namespace {
struct Registry {
  std::mutex mutex;
  std::map<std::string, SDKServiceFactory> classes;
  Registry() {
    classes["LifecycleLogService"] = [] { return std::make_unique<LifecycleLogService>(); };
  }
};
// Built on first use, so a registration made during another file's static initialisation still
// finds a constructed map.
Registry& registry() {
  static Registry r;
  return r;
}
}  // namespace

void SDKServiceRegistry::registerClass(const std::string& name, SDKServiceFactory factory) {
  std::lock_guard<std::mutex> lock(registry().mutex);
  registry().classes[name] = std::move(factory);
}

void SDKServiceRegistry::unregisterClass(const std::string& name) {
  std::lock_guard<std::mutex> lock(registry().mutex);
  registry().classes.erase(name);
}

std::unique_ptr<SDKService> SDKServiceRegistry::create(const std::string& name) {
  SDKServiceFactory f;
  {
    // The factory is copied out and called after the lock is released: the mutex is not recursive,
    // so a factory that used the registry would otherwise deadlock.
    std::lock_guard<std::mutex> lock(registry().mutex);
    auto it = registry().classes.find(name);
    if (it == registry().classes.end()) return nullptr;
    f = it->second;
  }
  // An empty factory yields null, like an unknown name, instead of throwing bad_function_call.
  return f ? f() : nullptr;
}

bool LifecycleLogService::application_didFinishLaunchingWithOptions(UIApplication*, const UIApplicationLaunchOptions&) {
  QN_LOGI("service: launched");
  return true;
}
void LifecycleLogService::applicationDidBecomeActive(UIApplication*) { QN_LOGI("service: active"); }
void LifecycleLogService::applicationWillResignActive(UIApplication*) { QN_LOGI("service: resign active"); }
void LifecycleLogService::applicationDidEnterBackground(UIApplication*) { QN_LOGI("service: background"); }
void LifecycleLogService::applicationWillEnterForeground(UIApplication*) { QN_LOGI("service: foreground"); }
void LifecycleLogService::applicationWillTerminate(UIApplication*) { QN_LOGI("service: terminate"); }
void LifecycleLogService::applicationDidReceiveMemoryWarning(UIApplication*) { QN_LOGI("service: memory warning"); }

}  // namespace game
}  // namespace qn
