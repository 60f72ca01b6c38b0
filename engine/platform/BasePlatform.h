#pragma once
// qn::BasePlatform: the engine's view of the operating system. It owns the operating-system interfaces
// (screen, system, windows, battery, ...) and hands them out by type; qn::UniversalPlatform adds the one
// task run per display frame (the engine tick) and the life-cycle hooks a concrete platform fills in.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/interfaces/OSInterface.h"
#include "platform/interfaces/modules/ISystem.h"

namespace qn {

class ISystemWindow;

class BasePlatform {
 public:
  using OSType = ISystem::OSType;
  using ThreadCallback = std::function<void()>;

  BasePlatform();
  virtual ~BasePlatform();
  BasePlatform(const BasePlatform&) = delete;
  BasePlatform& operator=(const BasePlatform&) = delete;

  // The process-wide platform. The first call makes the phone's platform when no other exists yet.
  static BasePlatform* getPlatform();

  virtual int32_t init() = 0;
  virtual int32_t run(int argc, const char** argv) = 0;
  virtual int32_t loop() = 0;
  virtual void pollEvent() = 0;  // nothing calls it on this platform
  virtual void exit() = 0;
  // A script asked to exit: script code is still on the stack, so the engine may only go once it returned.
  virtual void exitFromScript() { exit(); }
  virtual OSType getOSType() const = 0;
  virtual int32_t getSdkVersion() const = 0;  // 0; nothing calls it on this platform
  virtual void runInPlatformThread(const ThreadCallback& task) = 0;
  virtual int32_t getFps() const = 0;
  virtual void setFps(int32_t fps) = 0;
  virtual ISystemWindow* createNativeWindow(uint32_t windowId, void* externalHandle) = 0;

  // The first interface whose dynamic type is T, in registration order; null when there is none.
  template <typename T>
  T* getInterface() const {
    for (const auto& it : _osInterfaces) {
      if (!it) continue;
      if (auto* found = dynamic_cast<T*>(it.get())) return found;
    }
    return nullptr;
  }

  // Appends an interface; one already registered logs "Duplicate registration interface" and is not added.
  bool registerInterface(const std::shared_ptr<OSInterface>& osInterface);
  void unregisterInterface(const std::shared_ptr<OSInterface>& osInterface);
  void unregisterAllInterfaces();
  const std::vector<std::shared_ptr<OSInterface>>& getInterfaces() const { return _osInterfaces; }

 private:
  std::vector<std::shared_ptr<OSInterface>> _osInterfaces;
};

class UniversalPlatform : public BasePlatform {
 public:
  // Starts the application (application_main), then the loop; -1 when the application failed.
  int32_t run(int argc, const char** argv) override;
  int32_t loop() override { return 0; }
  void pollEvent() override {}
  void exit() override {}
  OSType getOSType() const override;
  int32_t getSdkVersion() const override { return 0; }
  void runInPlatformThread(const ThreadCallback& task) override;
  int32_t getFps() const override { return _fps; }
  void setFps(int32_t fps) override { _fps = fps; }

  // Runs the per-frame task when one is installed.
  virtual void runTask();
  virtual void onPause() {}
  virtual void onResume() {}
  virtual void onClose() {}
  virtual void onDestroy();

  bool hasTask() const { return static_cast<bool>(_mainTask); }

 private:
  ThreadCallback _mainTask;
  int32_t _fps{60};
};

}  // namespace qn
