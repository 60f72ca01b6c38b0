#include "core/script/ScriptSharedBuffer.h"

#include "base/Log.h"
#include <v8-array-buffer.h>

#include "bindings/jswrapper/SeApi.h"

namespace qn {

namespace {
void keepNativeMemory(void* /*contents*/, size_t /*byteLength*/, void* /*userData*/) {}
}  // namespace

bool ScriptSharedBuffer::initialize(void* data, uint32_t byteLength) {
  destroy();
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  se::Object* obj = nullptr;
  if (engine != nullptr && engine->isValid() && (data != nullptr || byteLength == 0)) {
    obj = se::Object::createExternalArrayBufferObject(data, byteLength, keepNativeMemory);
  }
  if (obj == nullptr) {
    QN_LOG_ERROR("ScriptSharedBuffer: cannot share %u bytes with script", byteLength);
    return false;
  }
  obj->root();
  _jsArrayBuffer = obj;
  return true;
}

void ScriptSharedBuffer::destroy() {
  if (_jsArrayBuffer == nullptr) return;
  // Script may still hold the buffer: detached, it and every view over it read and write nothing instead
  // of the native memory that goes away now.
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  if (engine != nullptr && engine->isValid()) {
    v8::Isolate* isolate = se::Object::getIsolate();
    v8::HandleScope scope(isolate);
    v8::Local<v8::Object> handle = _jsArrayBuffer->getJSObject();
    if (!handle.IsEmpty() && handle->IsArrayBuffer()) {
      v8::Local<v8::ArrayBuffer> buffer = handle.As<v8::ArrayBuffer>();
      if (buffer->IsDetachable()) buffer->Detach();
    }
  }
  _jsArrayBuffer->unroot();
  _jsArrayBuffer->decRef();
  _jsArrayBuffer = nullptr;
}

}  // namespace qn
