/*
 * Hands out object ids and keeps two pieces of process-wide state: the deletion listener, held in
 * an atomic, and the set of currently registered native handles, guarded by a mutex.
 */
#include "renderer/gfx-base/GFXObject.h"

#include <mutex>
#include <unordered_set>

#include "renderer/gfx-base/GFXNativeHandles.h"

namespace qn {
namespace gfx {

GFXObject::GFXObject(ObjectType type) : _objectType(type), _objectID(generateObjectID<GFXObject>()) {}

namespace {
std::atomic<GFXObject::DeleteListener> gDeleteListener{nullptr};
}  // namespace

void GFXObject::setDeleteListener(DeleteListener listener) { gDeleteListener.store(listener); }

void GFXObject::notifyDeleted(GFXObject* object) {
  if (DeleteListener listener = gDeleteListener.load(std::memory_order_relaxed)) listener(object);
}

namespace {
struct HandleRegistry {
  std::mutex mutex;
  std::unordered_set<const void*> handles;
};
// Built on first use, so a handle can be registered even while the statics of other files are
// still being initialised.
HandleRegistry& registry() {
  static HandleRegistry r;
  return r;
}
}  // namespace

void registerNativeHandle(const void* handle) {
  if (!handle) return;
  auto& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.handles.insert(handle);
}

// The set keeps one entry however often a handle was registered, so a single call here withdraws
// it; an unknown handle changes nothing.
void unregisterNativeHandle(const void* handle) {
  auto& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.handles.erase(handle);
}

bool isNativeHandleIssued(const void* handle) {
  if (!handle) return false;
  auto& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.handles.count(handle) != 0;
}

}  // namespace gfx
}  // namespace qn
