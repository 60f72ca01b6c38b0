#pragma once
// Objects that their owner deletes with itself, or replaces, while others may still refer to them without a
// reference (the script layer hands them out as plain pointers) announce that they go, from their
// destructor or from the owner that deletes them, so that whoever refers to them lets go first. One
// listener per type, installed by the script layer; without one the notice is free.

namespace qn {

template <typename T>
struct DeleteNotice {
  using Listener = void (*)(T* object);
  // Script thread only, like the owners that delete these objects.
  static inline Listener listener = nullptr;
};

template <typename T>
void setDeleteListener(typename DeleteNotice<T>::Listener listener) {
  DeleteNotice<T>::listener = listener;
}

// `object` is about to be deleted.
template <typename T>
void noteDeleted(T* object) {
  if (object != nullptr && DeleteNotice<T>::listener != nullptr) DeleteNotice<T>::listener(object);
}

}  // namespace qn
