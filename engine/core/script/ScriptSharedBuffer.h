#pragma once
// Shows a block of native memory to scripts as an ArrayBuffer without copying. The memory stays the
// native side's and must outlive the holder's initialize .. destroy span.
#include <cstdint>

namespace se {
class Object;
}

namespace qn {

class ScriptSharedBuffer final {
 public:
  ScriptSharedBuffer() = default;
  ScriptSharedBuffer(const ScriptSharedBuffer&) = delete;
  ScriptSharedBuffer& operator=(const ScriptSharedBuffer&) = delete;

  // Replaces (and releases) a buffer the holder already had. False when the script buffer could not
  // be made; the holder is then empty.
  bool initialize(void* data, uint32_t byteLength);
  void destroy();

  se::Object* getJSArrayBuffer() const { return _jsArrayBuffer; }
  bool isEmpty() const { return _jsArrayBuffer == nullptr; }

 private:
  se::Object* _jsArrayBuffer{nullptr};
};

}  // namespace qn
