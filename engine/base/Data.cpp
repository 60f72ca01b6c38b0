/*
 * Moves one malloc block between owners. A path that installs a new block first frees or hands out
 * the old one, and the pointer and size change together.
 */
#include "base/Data.h"

#include <cstring>
#include <limits>

namespace qn {

Data& Data::operator=(const Data& other) {
  // copy() clears first, so copying from itself would free the bytes it is about to read.
  if (this != &other) copy(other._bytes, other._size);
  return *this;
}

Data& Data::operator=(Data&& other) noexcept {
  if (this != &other) {
    clear();
    _bytes = other._bytes;
    _size = other._size;
    other._bytes = nullptr;
    other._size = 0;
  }
  return *this;
}

bool Data::copy(const unsigned char* bytes, uint32_t size) {
  clear();
  if (size == 0) return true;
  _bytes = static_cast<unsigned char*>(malloc(size));
  if (!_bytes) return false;
  // A null source still gives a block of `size` bytes, left uninitialised.
  if (bytes) memcpy(_bytes, bytes, size);
  _size = size;
  return true;
}

void Data::fastSet(unsigned char* bytes, uint32_t size) {
  clear();
  _bytes = bytes;
  _size = size;
}

void Data::clear() {
  free(_bytes);
  _bytes = nullptr;
  _size = 0;
}

unsigned char* Data::takeBuffer(uint32_t* outSize) {
  unsigned char* b = _bytes;
  if (outSize) *outSize = _size;
  _bytes = nullptr;
  _size = 0;
  return b;
}

void ResizableBufferAdapter<Data>::resize(size_t size) {
  if (size == _d->getSize()) return;
  uint32_t oldSize = 0;
  unsigned char* old = _d->takeBuffer(&oldSize);
  if (size > std::numeric_limits<uint32_t>::max()) {
    free(old);
    return;
  }
  if (size == 0) {
    free(old);
    return;
  }
  // Growing from 4 to 10 bytes keeps the first 4 and leaves 6 unset.
  auto* grown = static_cast<unsigned char*>(realloc(old, size));
  if (!grown) {
    free(old);  // realloc keeps the old block on failure; never leak it
    return;
  }
  _d->fastSet(grown, static_cast<uint32_t>(size));
}

}  // namespace qn
