#pragma once
// qn::BaseEngine: the engine object as the application sees it.
#include <cstdint>
#include <functional>
#include <memory>

#include "core/event/EventTarget.h"

namespace qn {

class Scheduler;

class BaseEngine : public std::enable_shared_from_this<BaseEngine> {
 public:
  enum EngineStatus : int32_t { ON_START = 0, ON_PAUSE = 1, ON_RESUME = 2, ON_CLOSE = 3, UNKNOWN = 4 };

  // Target event of an engine: one status for the listeners registered on it.
  QN_TARGET_EVENT(EngineStatusChange, BaseEngine, 0, EngineStatus);

  using StatusCallback = std::function<void(BaseEngine*, EngineStatus)>;

  virtual ~BaseEngine() = default;

  // An Engine held by a shared pointer.
  static std::shared_ptr<BaseEngine> createEngine();

  virtual int32_t init() = 0;
  virtual int32_t run() = 0;
  virtual void pause() = 0;
  virtual void resume() = 0;
  virtual int32_t restart() = 0;
  virtual void close() = 0;
  virtual uint32_t getTotalFrames() const = 0;
  virtual void setPreferredFramesPerSecond(int32_t fps) = 0;
  virtual std::shared_ptr<Scheduler> getScheduler() const = 0;
  virtual bool isInited() const = 0;

  // The engine's EngineStatusChange listeners: add returns the listener id, remove takes it.
  virtual int32_t addStatusListener(StatusCallback callback) = 0;
  virtual bool removeStatusListener(int32_t id) = 0;
  virtual size_t getStatusListenerCount() const = 0;
};

}  // namespace qn
