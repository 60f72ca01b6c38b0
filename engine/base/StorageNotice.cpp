/*
 * Calls the one listener directly, before noteStorageReleased returns; a null start or zero bytes
 * never reaches it.
 */
#include "base/StorageNotice.h"

namespace qn {
namespace {
StorageReleaseListener gListener = nullptr;
}  // namespace

void setStorageReleaseListener(StorageReleaseListener listener) { gListener = listener; }

void noteStorageReleased(const void* begin, size_t bytes) {
  if (gListener != nullptr && begin != nullptr && bytes != 0) gListener(begin, bytes);
}

}  // namespace qn
