#pragma once
// Per-object ("target") events. An emitting class declares nested event tags with QN_TARGET_EVENT and
// owns a TargetEventListenerList with one slot per event kind; emitting runs inline at the emitter.
// Main thread only. Removing a listener while its kind is being emitted is deferred until that emit
// (the outermost one of the kind) ends, so the walk never follows a freed link.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace qn {
namespace event {

// Declares a target event tag: the emitter class, its slot index in the emitter's table and the
// argument types handed to listeners after the target.
#define QN_TARGET_EVENT(EventName, Emitter, Slot, ...)          \
  struct EventName {                                            \
    using EmitterType = Emitter;                                \
    using ArgTypes = std::tuple<__VA_ARGS__>;                   \
    static constexpr size_t TYPE_ID = (Slot);                   \
    static constexpr const char* EVENT_NAME = #EventName;       \
  }

// The record a listener receives: a header, then the event's arguments in declaration order.
template <typename E>
struct Event {
  using EmitterType = typename E::EmitterType;

  template <typename... Args>
  explicit Event(EmitterType* t, Args&&... a) : target(t), currentTarget(t), args(std::forward<Args>(a)...) {}

  template <size_t I>
  decltype(auto) get() {
    return std::get<I>(args);
  }

  uint32_t eventType{static_cast<uint32_t>(E::TYPE_ID)};
  bool bubbles{false};
  bool propagationStopped{false};
  bool propagationImmediateStopped{false};
  EmitterType* target;
  EmitterType* currentTarget;
  typename E::ArgTypes args;
};

// Optional helper object a listener may own; none of the engine's listeners uses one.
class TargetEventListenerAux {
 public:
  virtual ~TargetEventListenerAux() = default;
  virtual void* getData() const { return nullptr; }
};

class TargetEventListenerBase {
 public:
  TargetEventListenerBase() = default;
  TargetEventListenerBase(const TargetEventListenerBase&) = delete;
  TargetEventListenerBase& operator=(const TargetEventListenerBase&) = delete;
  virtual ~TargetEventListenerBase() = default;

  virtual void* getAuxData() const { return aux ? aux->getData() : nullptr; }
  virtual const char* getEventName() const = 0;

  bool isLinked() const { return next != nullptr || prev != nullptr; }

  int32_t id{-1};
  TargetEventListenerBase* next{nullptr};
  TargetEventListenerBase* prev{nullptr};
  bool enabled{true};
  int32_t onceState{0};  // 0 every emit, 1 once and not yet fired, 2 fired
  size_t eventSlot{0};
  std::unique_ptr<TargetEventListenerAux> aux;
};

template <typename E>
class TargetEventListener final : public TargetEventListenerBase {
 public:
  using EmitterType = typename E::EmitterType;
  using Callback = std::function<void(EmitterType*, Event<E>*)>;

  explicit TargetEventListener(Callback cb) : callback(std::move(cb)) { eventSlot = E::TYPE_ID; }
  const char* getEventName() const override { return E::EVENT_NAME; }

  Callback callback;
};

namespace intl {

template <typename F, typename E, typename Tuple>
struct TakesArgs;
template <typename F, typename E, typename... A>
struct TakesArgs<F, E, std::tuple<A...>>
    : std::is_invocable<F&, typename E::EmitterType*, std::add_lvalue_reference_t<A>...> {};

// Turns a callable of (target, args...) into the record-taking form; a callable that already takes
// (target, Event<E>*) is kept as it is.
template <typename F>
struct TgtEvtFnTrait {
  template <typename E>
  static typename TargetEventListener<E>::Callback wrap(F f) {
    using T = typename E::EmitterType;
    if constexpr (TakesArgs<F, E, typename E::ArgTypes>::value) {
      return [fn = std::move(f)](T* target, Event<E>* ev) mutable {
        std::apply([&](auto&... a) { fn(target, a...); }, ev->args);
      };
    } else {
      static_assert(std::is_invocable_v<F&, T*, Event<E>*>, "callback does not match the event's arguments");
      return typename TargetEventListener<E>::Callback(std::move(f));
    }
  }
};

}  // namespace intl

// One target's listener storage: per event slot a live list, a second list and an emit depth; one id
// counter for the whole target (the first listener gets id 2).
class TargetEventListenerList {
 public:
  explicit TargetEventListenerList(size_t slotCount);
  ~TargetEventListenerList();
  TargetEventListenerList(const TargetEventListenerList&) = delete;
  TargetEventListenerList& operator=(const TargetEventListenerList&) = delete;

  // Takes ownership; returns the new id, or -1 (listener deleted) when its slot is out of range.
  int32_t addListener(TargetEventListenerBase* listener, bool secondList = false);

  template <typename E, typename F>
  int32_t on(F&& fn, bool once = false, bool secondList = false) {
    auto* l = new TargetEventListener<E>(intl::TgtEvtFnTrait<std::decay_t<F>>::template wrap<E>(std::forward<F>(fn)));
    if (once) l->onceState = 1;
    return addListener(l, secondList);
  }

  // Removes the listener with that id from whichever slot holds it; false when none has it.
  bool off(int32_t id);
  // Removes every listener of every slot (deferred, as off() is, for a slot being emitted).
  void offAll();

  template <typename E, typename... Args>
  void emit(typename E::EmitterType* target, Args&&... args) {
    if (!checkSlot(E::TYPE_ID)) return;
    Slot& s = _slots[E::TYPE_ID];
    if (s.head == nullptr) return;
    Event<E> ev(target, std::forward<Args>(args)...);
    ++s.depth;
    // The walk ends at the listener that was last when it began: one a callback adds waits for the next
    // emit wherever it lands (nothing is unlinked while depth is above 0, so that listener stays linked).
    TargetEventListenerBase* const last = s.head->prev;
    TargetEventListenerBase* cur = s.head;
    while (true) {
      TargetEventListenerBase* next = cur->next;
      if (cur->enabled && cur->onceState != 2) {
        if (cur->onceState == 1) cur->onceState = 2;
        static_cast<TargetEventListener<E>*>(cur)->callback(target, &ev);
      }
      if (cur == last) break;
      cur = next;
    }
    --s.depth;
    if (s.depth == 0 && !s.pendingRemovals.empty()) applyRemovals(s);
  }

  size_t slotCount() const { return _slotCount; }
  bool hasListeners(size_t slot) const { return slot < _slotCount && _slots[slot].head != nullptr; }
  size_t listenerCount(size_t slot) const;
  TargetEventListenerBase* head(size_t slot) const { return slot < _slotCount ? _slots[slot].head : nullptr; }

 private:
  struct Slot {
    TargetEventListenerBase* head{nullptr};
    TargetEventListenerBase* secondHead{nullptr};
    int32_t depth{0};
    std::vector<TargetEventListenerBase*> pendingRemovals;
  };

  bool checkSlot(size_t slot) const;
  void applyRemovals(Slot& s);
  static void deleteList(TargetEventListenerBase*& head);

  std::unique_ptr<Slot[]> _slots;
  size_t _slotCount;
  int32_t _idCounter{1};
};

}  // namespace event
}  // namespace qn
