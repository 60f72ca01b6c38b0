#pragma once
// Base of every graphics agent: an object of the abstract class T that wraps the back-end object (the
// actor) and turns each call into a message for the device thread.
#include <type_traits>

#include "renderer/gfx-base/GFXObject.h"

namespace qn {

template <typename T>
class Agent : public T {
 public:
  using ActorType = T;

  explicit Agent(T* actor) : _actor(actor) {
    if constexpr (std::is_base_of<gfx::GFXObject, T>::value) {
      if (actor) this->_typedID = actor->getTypedID();
    }
  }
  ~Agent() override = default;

  T* getActor() const noexcept { return _actor; }
  // Detaches the wrapped object when it belongs to someone else (the device's own queue, pool, buffer).
  void clearActor() noexcept { _actor = nullptr; }

 protected:
  T* _actor{nullptr};
};

namespace gfx {

// The wrapped object of an agent, or null for null. Every object that the device agent hands out is an
// agent, so the cast is exact.
template <typename AgentT, typename T>
inline T* actorOf(T* object) {
  return object ? static_cast<AgentT*>(object)->getActor() : nullptr;
}
template <typename AgentT, typename T>
inline const T* actorOf(const T* object) {
  return object ? static_cast<const AgentT*>(object)->getActor() : nullptr;
}

}  // namespace gfx
}  // namespace qn
