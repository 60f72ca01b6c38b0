#pragma once
// Storage announced as moving (see qn::kit::detachViews): a hook for holders of raw addresses that are not
// views, such as a script buffer over a value's bytes.
#include <cstddef>

namespace qn {
namespace kit {

// Told by detachViews of every range before its storage is replaced or dropped. One hook; null removes it.
using StorageMovingHook = void (*)(const void* begin, size_t bytes);
void setStorageMovingHook(StorageMovingHook hook);

}  // namespace kit
}  // namespace qn
