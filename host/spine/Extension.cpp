/*
 * Keeps one process-wide extension pointer and supplies the C heap version used while that pointer
 * is null. The static helpers look the pointer up on each call, so memory must be freed under an
 * extension compatible with the one that allocated it; swap extensions before anything is
 * allocated.
 */
#include "spine/Extension.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace spine {

namespace {
std::atomic<SpineExtension*> gExtension{nullptr};

DefaultSpineExtension& defaultExtension() {
  static DefaultSpineExtension* extension = new DefaultSpineExtension();  // outlives every static user
  return *extension;
}
}  // namespace

SpineExtension::~SpineExtension() = default;

SpineExtension* SpineExtension::getInstance() {
  // Acquire pairs with the release in setInstance, so a thread that sees a new extension also sees
  // it fully built.
  SpineExtension* e = gExtension.load(std::memory_order_acquire);
  return e != nullptr ? e : &defaultExtension();
}

void SpineExtension::setInstance(SpineExtension* extension) { gExtension.store(extension, std::memory_order_release); }

DefaultSpineExtension::~DefaultSpineExtension() = default;

void* DefaultSpineExtension::_alloc(size_t size, const char*, int) { return size == 0 ? nullptr : std::malloc(size); }

void* DefaultSpineExtension::_calloc(size_t size, const char*, int) {
  return size == 0 ? nullptr : std::calloc(1, size);
}

void* DefaultSpineExtension::_realloc(void* ptr, size_t size, const char*, int) {
  // The result of realloc with size 0 varies between C libraries, so it is made a plain free here.
  if (size == 0) {
    std::free(ptr);
    return nullptr;
  }
  return std::realloc(ptr, size);
}

void DefaultSpineExtension::_free(void* mem, const char*, int) { std::free(mem); }

char* DefaultSpineExtension::_readFile(const char* path, int* length) {
  *length = 0;
  if (path == nullptr) return nullptr;
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return nullptr;
  char* data = nullptr;
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  // The length is an int: larger files are refused rather than cut.
  if (size >= 0 && size <= 0x7fffffffL && std::fseek(f, 0, SEEK_SET) == 0) {
    // One extra byte holds the terminator: an empty file yields a non-null one-byte buffer with
    // length 0, unlike a failed read.
    data = alloc<char>(static_cast<size_t>(size) + 1, __FILE__, __LINE__);
    if (data != nullptr && std::fread(data, 1, static_cast<size_t>(size), f) == static_cast<size_t>(size)) {
      data[size] = '\0';
      *length = static_cast<int>(size);
    } else {
      free(data, __FILE__, __LINE__);
      data = nullptr;
    }
  }
  std::fclose(f);
  return data;
}

}  // namespace spine
