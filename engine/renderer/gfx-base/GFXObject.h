#pragma once
// Common base of every graphics object: its kind, a process-wide id and a per-class id.
#include <atomic>
#include <cstdint>

#include "base/RefCounted.h"
#include "renderer/gfx-base/GFXDef.h"

namespace qn {
namespace gfx {

class GFXObject {
 public:
  explicit GFXObject(ObjectType type);
  virtual ~GFXObject() = default;

  GFXObject(const GFXObject&) = delete;
  GFXObject& operator=(const GFXObject&) = delete;

  ObjectType getObjectType() const { return _objectType; }
  uint32_t getObjectID() const { return _objectID; }
  uint32_t getTypedID() const { return _typedID; }

  static uint32_t getObjectID(const GFXObject* object) { return object ? object->getObjectID() : 0; }

  // Objects that are not reference counted (samplers, barriers, query pools, swapchains) announce that
  // they are being deleted, so holders that keep no reference (script wrappers) let go of them first.
  // The listener is set once at start-up; it is called on whichever thread deletes.
  using DeleteListener = void (*)(GFXObject* object);
  static void setDeleteListener(DeleteListener listener);
  static void notifyDeleted(GFXObject* object);

  // One counter per class T, starting at 0; the first id handed out is 1.
  template <typename T>
  static uint32_t generateObjectID() {
    static std::atomic<uint32_t> generator{0};
    return generator.fetch_add(1, std::memory_order_relaxed) + 1;
  }

 protected:
  ObjectType _objectType{ObjectType::UNKNOWN};
  uint32_t _objectID{0};
  uint32_t _typedID{0};
};

}  // namespace gfx
}  // namespace qn
