/*
 * Lets the rest of the program drive the engine through the BaseApplication interface, with
 * life-cycle hooks that a subclass can override; init fills in the window and the listener id that
 * the getters return.
 */
#pragma once
// qn::QuarnApplication: the engine's application. It owns the engine, finds the main system window,
// starts the script engine and broadcasts the first resize.
#include <memory>
#include <string>
#include <vector>

#include "application/BaseApplication.h"

namespace qn {

class ISystemWindow;

class QuarnApplication : public BaseApplication {
 public:
  QuarnApplication();
  ~QuarnApplication() override;

  int32_t init() override;
  int32_t run(int argc, const char** argv) override;
  void pause() override;
  void resume() override;
  void restart() override;
  void close() override;
  std::shared_ptr<BaseEngine> getEngine() const override { return _engine; }
  const std::vector<std::string>& getArguments() const override { return _argv; }
  void setArgumentsInternal(int argc, const char* argv[]) override;
  // These hooks are empty by default; the engine's status listener calls them, so an override runs
  // inside the engine's status dispatch.
  void onStart() override {}
  void onPause() override {}
  void onResume() override {}
  void onClose() override;
  void setDebugIpAndPort(const std::string& serverAddr, uint32_t port, bool isWaitForConnect) override;
  bool runScript(const std::string& filePath) override;
  void handleException(const char* location, const char* message, const char* stack) override;
  void setXXTeaKey(const std::string& key) override;

  ISystemWindow* getMainWindow() const { return _mainWindow; }
  int32_t getEngineStatusListenerId() const { return _engineStatusListenerId; }

 private:
  // Not owned here; null before init and when window 1 does not exist.
  ISystemWindow* _mainWindow{nullptr};
  std::shared_ptr<BaseEngine> _engine;
  // 0 means that no listener is registered.
  int32_t _engineStatusListenerId{0};
  std::vector<std::string> _argv;
};

}  // namespace qn
