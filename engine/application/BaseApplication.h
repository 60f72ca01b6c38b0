/*
 * Abstract interface that lets the manager and the runtime host drive an application without
 * knowing its concrete type. Arguments are set before init(), and run() follows only when init()
 * returned 0.
 */
#pragma once
// qn::BaseApplication: what the platform and the engine's callers see of an application.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qn {

class BaseEngine;

class BaseApplication {
 public:
  virtual ~BaseApplication() = default;

  // Can run again on the same object: Engine::doRestart calls it after tearing the engine down, so
  // implementations must cope with repeats.
  virtual int32_t init() = 0;
  virtual int32_t run(int argc, const char** argv) = 0;
  virtual void pause() = 0;
  virtual void resume() = 0;
  virtual void restart() = 0;
  virtual void close() = 0;
  virtual std::shared_ptr<BaseEngine> getEngine() const = 0;
  virtual const std::vector<std::string>& getArguments() const = 0;
  virtual void setArgumentsInternal(int argc, const char* argv[]) = 0;
  virtual void onStart() = 0;
  virtual void onPause() = 0;
  virtual void onResume() = 0;
  virtual void onClose() = 0;
  virtual void setDebugIpAndPort(const std::string& serverAddr, uint32_t port, bool isWaitForConnect) = 0;
  virtual bool runScript(const std::string& filePath) = 0;
  virtual void handleException(const char* location, const char* message, const char* stack) = 0;
  virtual void setXXTeaKey(const std::string& key) = 0;
};

}  // namespace qn
