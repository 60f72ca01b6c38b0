/*
 * Plugs the engine's memory and file handling into the runtime. Two process-wide callback pointers
 * are kept here, null until set, and the free hook is looked up at each call, so setting it later
 * affects every later free. File contents are allocated through the extension's own allocator.
 */
#include "editor-support/spine/QuarnkitExtension.h"

#include <cstdlib>
#include <cstring>
#include <typeinfo>

#include "platform/FileUtils.h"

namespace spine {

namespace {
TextureLoadCallback textureLoadCallback = nullptr;
ObjectFreeCallback objectFreeCallback = nullptr;
}  // namespace

void setTextureLoadCallback(TextureLoadCallback callback) { textureLoadCallback = callback; }
TextureLoadCallback getTextureLoadCallback() { return textureLoadCallback; }
void setObjectFreeCallback(ObjectFreeCallback callback) { objectFreeCallback = callback; }
ObjectFreeCallback getObjectFreeCallback() { return objectFreeCallback; }

QuarnkitExtension::~QuarnkitExtension() = default;

QuarnkitExtension* QuarnkitExtension::install() {
  static QuarnkitExtension* extension = [] {
    auto* e = new QuarnkitExtension();  // the runtime keeps it for the life of the process
    SpineExtension* current = SpineExtension::getInstance();
    // Compares the exact dynamic type, so an extension merely derived from the default one counts
    // as another kind and stays. Null is tested first because typeid on a null dereference throws.
    if (current == nullptr || typeid(*current) == typeid(DefaultSpineExtension)) SpineExtension::setInstance(e);
    return e;
  }();
  return extension;
}

void QuarnkitExtension::_free(void* mem, const char* file, int line) {
  // Runs before the memory is returned, while the address cannot yet belong to a new allocation.
  if (mem != nullptr && objectFreeCallback != nullptr) objectFreeCallback(mem);
  DefaultSpineExtension::_free(mem, file, line);
}

void QuarnkitExtension::_destroyedInPlace(void* object) {
  if (object != nullptr && objectFreeCallback != nullptr) objectFreeCallback(object);
}

char* QuarnkitExtension::_readFile(const char* path, int* length) {
  *length = 0;
  if (path == nullptr) return nullptr;
  qn::FileUtils* files = qn::FileUtils::getInstanceOrCreate();
  if (files == nullptr) return nullptr;
  qn::Data data = files->getDataFromFile(files->fullPathForFilename(path));
  // The length is an int: larger files are refused rather than cut.
  if (data.isNull() || data.getSize() > 0x7fffffffU) return nullptr;
  // The extra byte holds the terminator and is not counted: a 10-byte file takes 11 bytes and
  // reports 10.
  auto* block = static_cast<char*>(_alloc(static_cast<size_t>(data.getSize()) + 1, __FILE__, __LINE__));
  if (block == nullptr) return nullptr;
  std::memcpy(block, data.getBytes(), data.getSize());
  block[data.getSize()] = '\0';
  *length = static_cast<int>(data.getSize());
  return block;
}

}  // namespace spine
