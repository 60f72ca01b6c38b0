#pragma once
// qn::EventDispatcher: turns the engine's input and life-cycle bus events into calls of named script
// functions on the `jsb` object (the frame tick calls the global "gameTick"). Script-side event objects
// are cached and rewritten for every event.
#include "bindings/jswrapper/Value.h"

namespace qn {

class EventDispatcher final {
 public:
  // Adds destroy as a before-cleanup hook of the script engine; binds the bus handlers on the first call.
  static void init();
  // Unroots and releases every cached script object and forgets the cached "gameTick". Repeatable.
  static void destroy();
  // Calls jsb[name](args...) when the script engine is valid and the property is a function.
  static void dispatchToScript(const char* eventName, const se::ValueArray& args);

  // Whether the bus handlers are bound (tests).
  static bool isBound();
};

}  // namespace qn
