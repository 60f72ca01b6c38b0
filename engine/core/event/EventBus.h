#pragma once
// Process-wide synchronous event bus. One listener container per event type, created on first use and
// kept for the life of the process. Listeners register on construction and unregister on destruction;
// changes made while a broadcast of the same type runs are applied when the outermost one ends.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "base/Log.h"
#include "core/event/EventTypes.h"

namespace qn {
namespace event {

class BusEventListenerBase;

// Link record of one listener; allocated by the listener, freed by the container.
struct BusEventListenerEntry {
  BusEventListenerEntry* next{nullptr};
  BusEventListenerEntry* prev{nullptr};
  BusEventListenerBase* listener{nullptr};  // null once the listener went away during a broadcast

  bool isLinked() const { return next != nullptr || prev != nullptr; }
};

class BusEventListenerBase {
 public:
  bool isEnabled() const { return _enabled; }
  void enable() { _enabled = true; }
  void disable() { _enabled = false; }

 protected:
  BusEventListenerBase() = default;
  ~BusEventListenerBase() = default;

  BusEventListenerEntry* entry{nullptr};
  bool _enabled{true};

  friend class BusEventListenerContainer;
};

class BusEventListenerContainer {
 public:
  BusEventListenerContainer() = default;
  BusEventListenerContainer(const BusEventListenerContainer&) = delete;
  BusEventListenerContainer& operator=(const BusEventListenerContainer&) = delete;
  virtual ~BusEventListenerContainer() = default;

  void addListener(BusEventListenerBase* listener);
  void removeListener(BusEventListenerBase* listener);
  void applyPendingChanges();

  // Number of live entries (pending additions excluded); for diagnostics and tests.
  size_t liveCount() const;
  bool hasPendingChanges() const { return pendingHead != nullptr || !pendingRemovals.empty(); }

  static BusEventListenerEntry* entryOf(BusEventListenerBase* l) { return l->entry; }

  BusEventListenerEntry* head{nullptr};
  BusEventListenerEntry* pendingHead{nullptr};
  std::vector<BusEventListenerEntry*> pendingRemovals;
  int32_t depth{0};
};

// Logs the no-listener line of a broadcast; kept out of line so broadcasts stay small.
void logNoListener(const char* busName);

template <typename E>
struct BusEventListenerDB {
  static inline BusEventListenerContainer* ctn = nullptr;

  static BusEventListenerContainer* container() {
    if (ctn == nullptr) ctn = new BusEventListenerContainer();  // lives until the process ends
    return ctn;
  }
};

template <typename E>
class Listener : public BusEventListenerBase {
 public:
  using Callback = typename E::Callback;

  Listener() {
    entry = new BusEventListenerEntry();
    entry->listener = this;
    BusEventListenerDB<E>::container()->addListener(this);
  }
  explicit Listener(Callback cb) : Listener() { _callback = std::move(cb); }
  ~Listener() { BusEventListenerDB<E>::container()->removeListener(this); }

  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  void bind(Callback cb) { _callback = std::move(cb); }
  void reset() { _callback = nullptr; }
  bool hasCallback() const { return static_cast<bool>(_callback); }

  template <typename... Args>
  void invoke(Args&&... args) {
    _callback(std::forward<Args>(args)...);
  }

 private:
  Callback _callback;
};

template <typename E, typename... Args>
void broadcast(Args&&... args) {
  BusEventListenerContainer* c = BusEventListenerDB<E>::container();
  const int32_t before = c->depth;
  ++c->depth;
  if (c->head == nullptr) {
    c->depth = before;
  } else {
    BusEventListenerEntry* e = c->head;
    while (true) {
      BusEventListenerEntry* next = e->next;
      if (e->listener != nullptr) {
        auto* l = static_cast<Listener<E>*>(e->listener);
        if (l->hasCallback() && l->isEnabled()) {
          l->invoke(args...);
        } else if (logEnabled(LogLevel::DEBUG)) {
          logNoListener(E::BUS_NAME);
        }
      }
      if (next == c->head) break;
      e = next;
    }
    --c->depth;
  }
  if (c->depth == 0 && c->hasPendingChanges()) c->applyPendingChanges();
}

}  // namespace event

namespace events {

// Each bus event fixes the argument list of its listeners.
#define QN_BUS_EVENT(Name, ...)                            \
  struct Name {                                            \
    static constexpr const char* BUS_NAME = "Engine";      \
    static constexpr const char* EVENT_NAME = #Name;       \
    using Callback = std::function<void(__VA_ARGS__)>;     \
    using Listener = ::qn::event::Listener<Name>;          \
    template <typename... Args>                            \
    static void broadcast(Args&&... args) {                \
      ::qn::event::broadcast<Name>(std::forward<Args>(args)...); \
    }                                                      \
  }

QN_BUS_EVENT(BeforeTick);
QN_BUS_EVENT(Tick, float);
QN_BUS_EVENT(AfterTick);
QN_BUS_EVENT(Resize, int, int, uint32_t);
QN_BUS_EVENT(Orientation, int);
QN_BUS_EVENT(Touch, const TouchEvent&);
QN_BUS_EVENT(Mouse, const MouseEvent&);
QN_BUS_EVENT(Keyboard, const KeyboardEvent&);
QN_BUS_EVENT(Controller, const ControllerEvent&);
QN_BUS_EVENT(ControllerChange, const ControllerChangeEvent&);
QN_BUS_EVENT(PointerLock, bool);
QN_BUS_EVENT(WindowEvent, const ::qn::WindowEvent&);
QN_BUS_EVENT(WindowChanged, uint32_t);  // window id; no sender on this platform
QN_BUS_EVENT(WindowDestroy, uint32_t);
QN_BUS_EVENT(WindowRecreated, uint32_t);
QN_BUS_EVENT(EnterBackground);
QN_BUS_EVENT(EnterForeground);
QN_BUS_EVENT(LowMemory);
QN_BUS_EVENT(Close);
QN_BUS_EVENT(RestartVM);
QN_BUS_EVENT(SceneLoad);
QN_BUS_EVENT(ScriptEngine, int);

#undef QN_BUS_EVENT

}  // namespace events
}  // namespace qn
