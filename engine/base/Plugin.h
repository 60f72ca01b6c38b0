#pragma once
// Plug-in event bus: process-wide buses keyed by an integer type; emit() hands an event to every
// listener of the bus whose signature text equals the event's. The script engine announces the end of
// its initialisation here (ScriptEngineEvent on bus 0).
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <vector>

namespace qn {
namespace plugin {

class EventBase {
 public:
  virtual ~EventBase() = default;
  virtual const char* signature() const = 0;
};

enum class ScriptEngineEvent : int32_t {
  POST_INIT = 0,  // emitted at the end of the script engine's initialisation
};

// The signature text of an event's argument list.
template <typename Args>
struct ExactSignature;

template <>
struct ExactSignature<std::tuple<ScriptEngineEvent>> {
  static constexpr const char* SIGNATURE = "E";
};

template <typename Args>
class Event;

template <>
class Event<std::tuple<ScriptEngineEvent>> final : public EventBase {
 public:
  explicit Event(ScriptEngineEvent value) : _value(value) {}
  const char* signature() const override { return ExactSignature<std::tuple<ScriptEngineEvent>>::SIGNATURE; }
  ScriptEngineEvent get() const { return _value; }

 private:
  ScriptEngineEvent _value;
};

using ScriptEngineEventObject = Event<std::tuple<ScriptEngineEvent>>;

class Listener {
 public:
  virtual ~Listener() = default;
  virtual void handle(const EventBase* event) = 0;
  virtual const char* signature() const = 0;
};

// An ordered list of listener groups, each an ordered list of listeners.
struct Bus {
  std::vector<std::vector<Listener*>> groups;
};

}  // namespace plugin

class PluginListenerRegistry final {
 public:
  // Finds (creating on first use) the bus of `busType` and dispatches the event on it.
  static void emit(int32_t busType, const plugin::EventBase* event);
  // Calls every listener, group by group, whose signature equals the event's.
  static void dispatch(const plugin::Bus* bus, const plugin::EventBase* event);

  // Registration is ours to define: listeners join a group (created as needed) of a bus. The registry
  // does not own them; remove them before they are destroyed.
  static void addListener(int32_t busType, plugin::Listener* listener, size_t group = 0);
  static bool removeListener(int32_t busType, plugin::Listener* listener);
  // The bus of a type, or null when the type was never used.
  static const plugin::Bus* findBus(int32_t busType);
  static size_t getBusCount();
};

}  // namespace qn
