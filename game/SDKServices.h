#pragma once
// Service classes the glue creates from the bundle's service list and forwards the application's
// life-cycle callbacks to. Classes are found by name in a registry, as the platform finds them in its
// object runtime.
#include <functional>
#include <memory>
#include <string>

#include "uikit/UIApplication.h"

namespace qn {
namespace game {

class SDKService {
 public:
  virtual ~SDKService() = default;
  virtual bool application_didFinishLaunchingWithOptions(UIApplication*, const UIApplicationLaunchOptions&) {
    return true;
  }
  virtual void applicationDidBecomeActive(UIApplication*) {}
  virtual void applicationWillResignActive(UIApplication*) {}
  virtual void applicationDidEnterBackground(UIApplication*) {}
  virtual void applicationWillEnterForeground(UIApplication*) {}
  virtual void applicationWillTerminate(UIApplication*) {}
  virtual void applicationDidReceiveMemoryWarning(UIApplication*) {}
};

using SDKServiceFactory = std::function<std::unique_ptr<SDKService>()>;

class SDKServiceRegistry {
 public:
  // A second registration of a name replaces the first.
  static void registerClass(const std::string& name, SDKServiceFactory factory);
  static void unregisterClass(const std::string& name);
  // Null when no class has that name.
  static std::unique_ptr<SDKService> create(const std::string& name);
};

// The service the sample bundle lists: writes each life-cycle callback to the log.
class LifecycleLogService : public SDKService {
 public:
  bool application_didFinishLaunchingWithOptions(UIApplication*, const UIApplicationLaunchOptions&) override;
  void applicationDidBecomeActive(UIApplication*) override;
  void applicationWillResignActive(UIApplication*) override;
  void applicationDidEnterBackground(UIApplication*) override;
  void applicationWillEnterForeground(UIApplication*) override;
  void applicationWillTerminate(UIApplication*) override;
  void applicationDidReceiveMemoryWarning(UIApplication*) override;
};

}  // namespace game
}  // namespace qn
