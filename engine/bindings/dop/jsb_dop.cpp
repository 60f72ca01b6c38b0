// Script classes "NativeBufferAllocator" and "NativeBufferPool" on "jsb".
#include <memory>

#include "base/Log.h"
#include "bindings/dop/BufferPool.h"
#include "bindings/jswrapper/SeApi.h"
#include "bindings/jswrapper/v8/CallerPosition.h"

namespace {
constexpr const char* kFile = "bindings/dop/jsb_dop";

// Set by register_all_dop. The constructor bindings below name the class pointers, so registration
// has to come before the first script object.
se::Class* gBufferAllocatorClass = nullptr;
se::Object* gBufferAllocatorProto = nullptr;
se::Class* gBufferPoolClass = nullptr;
se::Object* gBufferPoolProto = nullptr;

// line comes from the caller as a constant, not from __LINE__, so moving code does not change the
// report.
void invalidNativeObject(int line, const char* name) {
  if (qn::logEnabled(qn::LogLevel::ERROR)) {
    qn::log(qn::LogLevel::ERROR, "jsb: ERROR: File %s: Line: %d, Function: %s\n", kFile, line, name);
    qn::log(qn::LogLevel::ERROR, "Invalid Native Object");
  }
}

// Nothing to free here: the pool belongs to the shared_ptr inside the private object that the
// constructor attached.
bool jsb_BufferPool_finalize(se::State& /*s*/) { return true; }
SE_BIND_FINALIZE_FUNC(jsb_BufferPool_finalize)

bool jsb_BufferPool_constructor(se::State& s) {
  const auto& args = s.args();
  if (args.size() == 3) {
    // The order is type, entryBits, bytesPerEntry. With entryBits 8 and bytesPerEntry 16 a chunk
    // takes 16 << 8 = 4096 bytes; entryBits of 32 or more gives a chunk size of 0.
    auto pool = std::make_shared<se::BufferPool>(args[0].toUint32(), args[1].toUint32(), args[2].toUint32());
    s.thisObject()->setPrivateObject(new se::SharedPtrPrivateObject<se::BufferPool>(std::move(pool)));
    return true;
  }
  se::logWithCaller(1, "[SE_ERROR]", " (%s, %d): jsb_BufferPool_constructor: wrong number of arguments: %d", kFile, 70,
                    static_cast<int>(args.size()));
  return false;
}
SE_BIND_CTOR(jsb_BufferPool_constructor, gBufferPoolClass, jsb_BufferPool_finalize)

bool jsb_BufferPool_allocateNewChunk(se::State& s) {
  auto* pool = static_cast<se::BufferPool*>(s.nativeThisObject());
  if (pool == nullptr) {
    invalidNativeObject(40, "jsb_BufferPool_allocateNewChunk");
    return false;
  }
  // A chunk's index is the number of chunks so far: 0, 1, 2. No call therefore replaces an earlier
  // chunk, and after a failed one the same index is tried again.
  se::Object* chunk = pool->allocateNewChunk();
  s.rval().setObject(chunk);
  return chunk != nullptr;  // an allocation that failed is reported, not handed out as null
}
SE_BIND_FUNC(jsb_BufferPool_allocateNewChunk)

bool jsb_BufferAllocator_finalize(se::State& /*s*/) { return true; }
SE_BIND_FINALIZE_FUNC(jsb_BufferAllocator_finalize)

bool jsb_BufferAllocator_constructor(se::State& s) {
  const auto& args = s.args();
  if (args.size() == 1) {
    // The argument has to be there but its value is not read; an allocator made from script has
    // type 0.
    auto allocator = std::make_shared<se::BufferAllocator>(0);
    s.thisObject()->setPrivateObject(new se::SharedPtrPrivateObject<se::BufferAllocator>(std::move(allocator)));
    return true;
  }
  se::logWithCaller(1, "[SE_ERROR]", " (%s, %d): wrong number of arguments: %d", kFile, 111,
                    static_cast<int>(args.size()));
  return false;
}
SE_BIND_CTOR(jsb_BufferAllocator_constructor, gBufferAllocatorClass, jsb_BufferAllocator_finalize)

bool jsb_BufferAllocator_alloc(se::State& s) {
  auto* allocator = static_cast<se::BufferAllocator*>(s.nativeThisObject());
  if (allocator == nullptr) {
    invalidNativeObject(123, "jsb_BufferAllocator_alloc");
    return false;
  }
  const auto& args = s.args();
  if (args.size() == 2) {
    // An index already in use gets a new buffer, and the allocator gives up its reference to the
    // former one.
    se::Object* buffer = allocator->alloc(args[0].toUint32(), args[1].toUint32());
    s.rval().setObject(buffer);
    return buffer != nullptr;
  }
  se::logWithCaller(1, "[SE_ERROR]", " (%s, %d): wrong number of arguments: %d", kFile, 136,
                    static_cast<int>(args.size()));
  return false;
}
SE_BIND_FUNC(jsb_BufferAllocator_alloc)

bool jsb_BufferAllocator_free(se::State& s) {
  auto* allocator = static_cast<se::BufferAllocator*>(s.nativeThisObject());
  if (allocator == nullptr) {
    invalidNativeObject(143, "jsb_BufferAllocator_free");
    return false;
  }
  const auto& args = s.args();
  if (args.size() == 1) {
    // An index that holds no buffer is ignored, and the call still succeeds.
    allocator->free(args[0].toUint32());
    return true;
  }
  se::logWithCaller(1, "[SE_ERROR]", " (%s, %d): wrong number of arguments: %d", kFile, 154,
                    static_cast<int>(args.size()));
  return false;
}
SE_BIND_FUNC(jsb_BufferAllocator_free)
}  // namespace

namespace se {

// Extends the jsb object if global has one, otherwise makes a plain object and sets it there. The
// result is true even if a class could not be created.
bool register_all_dop(Object* global) {
  Value jsbVal;
  if (!global->getProperty("jsb", &jsbVal) || !jsbVal.isObject()) {
    HandleObject jsb(Object::createPlainObject());
    jsbVal.setObject(jsb.get());
    global->setProperty("jsb", jsbVal);
  }
  Object* ns = jsbVal.toObject();

  Class* cls = Class::create("NativeBufferAllocator", ns, nullptr, _SE(jsb_BufferAllocator_constructor));
  if (cls != nullptr) {
    // Functions and finalizer go onto the class before install, and the prototype is read after
    // it. Keep that order when adding a method.
    cls->defineFunction("alloc", _SE(jsb_BufferAllocator_alloc));
    cls->defineFunction("free", _SE(jsb_BufferAllocator_free));
    cls->defineFinalizeFunction(_SE(jsb_BufferAllocator_finalize));
    cls->install();
    JSBClassRegistry::insert<BufferAllocator>(cls);
    gBufferAllocatorClass = cls;
    gBufferAllocatorProto = cls->getProto();
  }

  cls = Class::create("NativeBufferPool", ns, nullptr, _SE(jsb_BufferPool_constructor));
  if (cls != nullptr) {
    cls->defineFunction("allocateNewChunk", _SE(jsb_BufferPool_allocateNewChunk));
    cls->defineFinalizeFunction(_SE(jsb_BufferPool_finalize));
    cls->install();
    JSBClassRegistry::insert<BufferPool>(cls);
    gBufferPoolClass = cls;
    gBufferPoolProto = cls->getProto();
  }
  // Clears an exception left pending by the steps above, so it does not surface in later script
  // work.
  if (ScriptEngine* engine = ScriptEngine::getInstance()) engine->clearException();
  return true;
}

}  // namespace se
