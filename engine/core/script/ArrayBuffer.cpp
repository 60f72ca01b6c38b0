/*
 * Keeps a native holder and a script ArrayBuffer object in step. The sizing constructors create
 * the script object and hand it to setJSArrayBuffer, which takes a reference, roots it and caches
 * its address and length; release undoes this for the destructor and for replacement.
 */
#include "core/script/ArrayBuffer.h"

#include "base/Log.h"
#include "bindings/jswrapper/SeApi.h"

namespace qn {

ArrayBuffer::ArrayBuffer(uint32_t byteLength) : ArrayBuffer(nullptr, byteLength) {}

ArrayBuffer::ArrayBuffer(const void* data, uint32_t byteLength) {
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  se::Object* obj = nullptr;
  if (engine != nullptr && engine->isValid()) obj = se::Object::createArrayBufferObject(data, byteLength);
  if (obj == nullptr) {
    QN_LOG_ERROR("ArrayBuffer: cannot create a script buffer of %u bytes", byteLength);
    return;
  }
  setJSArrayBuffer(obj);
  obj->decRef();  // setJSArrayBuffer took its own reference
}

ArrayBuffer::~ArrayBuffer() { release(); }

// Unroots before dropping the reference, since decRef may destroy the object. Clearing the cached
// address and length leaves a valid empty holder.
void ArrayBuffer::release() {
  if (_jsArrayBuffer != nullptr) {
    _jsArrayBuffer->unroot();
    _jsArrayBuffer->decRef();
  }
  _jsArrayBuffer = nullptr;
  _data = nullptr;
  _byteLength = 0;
}

bool ArrayBuffer::setJSArrayBuffer(se::Object* arrayBuffer) {
  if (arrayBuffer == _jsArrayBuffer) return arrayBuffer != nullptr;
  if (arrayBuffer != nullptr) arrayBuffer->incRef();  // before releasing the old one
  release();
  if (arrayBuffer == nullptr) return false;
  uint8_t* data = nullptr;
  size_t length = 0;
  // The old buffer is already gone here, so a rejected object leaves the holder empty.
  if (!arrayBuffer->isArrayBuffer() || !arrayBuffer->getArrayBufferData(&data, &length) || length > UINT32_MAX) {
    arrayBuffer->decRef();
    QN_LOG_ERROR("ArrayBuffer: the object is not an ArrayBuffer of at most 4 GiB");
    return false;
  }
  arrayBuffer->root();
  _jsArrayBuffer = arrayBuffer;
  _data = data;
  _byteLength = static_cast<uint32_t>(length);
  return true;
}

}  // namespace qn
