#pragma once
// Owners that hand out references into their storage (a list of records, a record inside another) announce
// storage they are about to replace or drop, so that whoever holds such references (the script layer's
// field views) can let go first. The script layer installs the listener; without one the notice is free.
#include <cstddef>

namespace qn {

using StorageReleaseListener = void (*)(const void* begin, size_t bytes);

// Installs the one listener (null removes it). Script thread only, like the owners that call the notice.
void setStorageReleaseListener(StorageReleaseListener listener);

// Tells the listener that [begin, begin + bytes) is about to be replaced or freed.
void noteStorageReleased(const void* begin, size_t bytes);

}  // namespace qn
