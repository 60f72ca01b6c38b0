#include "core/script/ScriptSharedBuffer.h"

#include "base/Log.h"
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
  _jsArrayBuffer->unroot();
  _jsArrayBuffer->decRef();
  _jsArrayBuffer = nullptr;
}

}  // namespace qn
