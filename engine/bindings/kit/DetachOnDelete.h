#pragma once
// Wrappers of objects handed out without a reference (a plain pointer to a member its owner deletes with
// itself or replaces): the class's registration installs the delete listener, and when the object goes
// every such wrapper of it is detached (its views drop, it lets go of the pointer and leaves the pointer
// map), so a wrapper the script kept does nothing from then on and never reaches the freed memory.
#include <thread>

#include "base/DeleteNotice.h"
#include "bindings/kit/Kit.h"

namespace qn {
namespace kit {

// The script thread, as the listeners were installed: an object deleted on another thread has no
// wrapper to tell (wrappers are made on the script thread only).
inline std::thread::id gDeleteNoticeThread{};

template <typename T>
void detachBorrowedWrappers(T* object) {
  if (std::this_thread::get_id() != gDeleteNoticeThread || !se::NativePtrToObjectMap::isValid()) return;
  void* p = static_cast<void*>(object);
  if (!se::NativePtrToObjectMap::contains(p)) return;
  const se::NativePtrToObjectMap::Group group = se::NativePtrToObjectMap::find(p);  // a copy: detaching edits it
  for (se::Object* wrapper : group) {
    auto* raw = dynamic_cast<se::RawRefPrivateObject<T>*>(wrapper->getPrivateObject());
    // A wrapper that owns its object is the one deleting it (or has it deleted under it by mistake): only
    // borrowed pointers are let go here.
    if (raw == nullptr || raw->isDeletePermitted()) continue;
    raw->forget();
    detachWrapper(wrapper);
  }
}

template <typename T>
void detachWrappersOnDelete() {
  gDeleteNoticeThread = std::this_thread::get_id();
  qn::setDeleteListener<T>(&detachBorrowedWrappers<T>);
}

}  // namespace kit
}  // namespace qn
