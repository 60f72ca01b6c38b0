#pragma once
// The runtime's extension object: every allocation of the runtime's strings and arrays and every file it
// reads goes through the process-wide extension, which the engine replaces with its own.
#include <cstddef>

namespace spine {

class SpineExtension {
 public:
  virtual ~SpineExtension();

  // The process-wide extension; a DefaultSpineExtension until one is set.
  static SpineExtension* getInstance();
  // Sets the process-wide extension (null restores the default); the caller keeps ownership.
  static void setInstance(SpineExtension* extension);

  template <typename T>
  static T* alloc(size_t num, const char* file, int line) {
    return static_cast<T*>(getInstance()->_alloc(sizeof(T) * num, file, line));
  }
  template <typename T>
  static T* calloc(size_t num, const char* file, int line) {
    return static_cast<T*>(getInstance()->_calloc(sizeof(T) * num, file, line));
  }
  template <typename T>
  static T* realloc(T* ptr, size_t num, const char* file, int line) {
    return static_cast<T*>(getInstance()->_realloc(ptr, sizeof(T) * num, file, line));
  }
  template <typename T>
  static void free(T* ptr, const char* file, int line) {
    getInstance()->_free(const_cast<void*>(static_cast<const void*>(ptr)), file, line);
  }
  // An object built in place inside a larger block (a skeleton's bones and slots) was destroyed; the block
  // itself goes later through free. Extensions that watch frees for objects hear of it here.
  static void destroyedInPlace(void* object) { getInstance()->_destroyedInPlace(object); }
  // The whole file in memory from alloc (the caller frees it); null and *length 0 when it cannot be read.
  static char* readFile(const char* path, int* length) { return getInstance()->_readFile(path, length); }

  virtual void* _alloc(size_t size, const char* file, int line) = 0;
  virtual void* _calloc(size_t size, const char* file, int line) = 0;
  virtual void* _realloc(void* ptr, size_t size, const char* file, int line) = 0;
  virtual void _free(void* mem, const char* file, int line) = 0;
  virtual char* _readFile(const char* path, int* length) = 0;
  virtual void _destroyedInPlace(void* /*object*/) {}
};

// The C heap and plain file reading.
class DefaultSpineExtension : public SpineExtension {
 public:
  ~DefaultSpineExtension() override;

  void* _alloc(size_t size, const char* file, int line) override;
  void* _calloc(size_t size, const char* file, int line) override;
  void* _realloc(void* ptr, size_t size, const char* file, int line) override;
  void _free(void* mem, const char* file, int line) override;
  char* _readFile(const char* path, int* length) override;
};

}  // namespace spine
