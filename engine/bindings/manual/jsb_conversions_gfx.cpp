// Conversions of the graphics layer's records and device objects.
#include "bindings/manual/jsb_conversions_gfx.h"

#include <mutex>
#include <thread>

#include "renderer/gfx-base/GFXDevice.h"

namespace qn {
namespace kit {
// The extern declaration in the header gives this constant external linkage; a const at namespace
// scope would otherwise be private to this source.
const Module kGfxConversions{"bindings/manual/jsb_conversions_gfx", EnumArg::Uint32, true, false};
}  // namespace kit
}  // namespace qn

namespace {
// Picks the class from the object's dynamic type. Null is answered first, so the class lookup only
// receives a real object.
template <typename T>
bool wrapObject(T* object, se::Value* out, bool* cached) {
  if (object == nullptr) {
    out->setNull();
    return true;
  }
  return qn::kit::wrapPointerWithClass(object, qn::kit::classOfDynamic(object), out, cached);
}
}  // namespace

// Each listed type gets two overloads: the first finds the class through wrapObject, the second
// passes the caller's cls on unchanged, null included.
#define QN_GFX_DEFINE_WRAPPER(T)                                                                     \
  bool native_ptr_to_sevalue(qn::gfx::T* object, se::Value* out, bool* cached) {                     \
    return wrapObject(object, out, cached);                                                          \
  }                                                                                                  \
  bool native_ptr_to_sevalue(qn::gfx::T* object, se::Class* cls, se::Value* out, bool* cached) {     \
    return qn::kit::wrapPointerWithClass(object, cls, out, cached);                                  \
  }
QN_GFX_WRAPPED_OBJECTS(QN_GFX_DEFINE_WRAPPER)
#undef QN_GFX_DEFINE_WRAPPER

#define QN_GFX_DEFINE_RECORD(T)                                                                      \
  bool sevalue_to_native(const se::Value& from, qn::gfx::T* to, se::Object* ctx) {                   \
    return qn::kit::structFrom(from, to, ctx);                                                       \
  }                                                                                                  \
  bool native_ptr_to_sevalue(qn::gfx::T* record, se::Value* out, bool* cached) {                     \
    return qn::kit::wrapPointer(record, out, cached);                                                \
  }
QN_GFX_CONVERTED_RECORDS(QN_GFX_DEFINE_RECORD)
#undef QN_GFX_DEFINE_RECORD

bool sevalue_to_native(const se::Value& from, std::vector<qn::gfx::Color>* to, se::Object* ctx) {
  return qn::kit::vectorFrom(from, to, ctx, &qn::kit::kGfxConversions);
}
bool sevalue_to_native(const se::Value& from, std::vector<qn::gfx::TextureBlit>* to, se::Object* ctx) {
  return qn::kit::vectorFrom(from, to, ctx, &qn::kit::kGfxConversions);
}
bool sevalue_to_native(const se::Value& from, std::vector<qn::gfx::CommandBuffer*>* to, se::Object* ctx) {
  return qn::kit::vectorFrom(from, to, ctx, &qn::kit::kGfxConversions);
}
bool sevalue_to_native(const se::Value& from, std::vector<qn::gfx::BufferBarrier*>* to, se::Object* ctx) {
  return qn::kit::vectorFrom(from, to, ctx, &qn::kit::kGfxConversions);
}
bool sevalue_to_native(const se::Value& from, std::vector<qn::gfx::TextureBarrier*>* to, se::Object* ctx) {
  return qn::kit::vectorFrom(from, to, ctx, &qn::kit::kGfxConversions);
}
bool sevalue_to_native(const se::Value& from, std::vector<qn::gfx::Swapchain*>* to, se::Object* ctx) {
  return qn::kit::vectorFrom(from, to, ctx, &qn::kit::kGfxConversions);
}

// For element types that travel both ways. Both directions pass the same module rules, so
// enumerations inside the records are treated alike on the way in and out.
#define QN_GFX_DEFINE_LIST(E)                                                                            \
  bool sevalue_to_native(const se::Value& from, std::vector<E>* to, se::Object* ctx) {                   \
    return qn::kit::vectorFrom(from, to, ctx, &qn::kit::kGfxConversions);                               \
  }                                                                                                      \
  bool native_to_sevalue(const std::vector<E>& from, se::Value* out, se::Object* ctx) {                  \
    return qn::kit::vectorTo(from, out, ctx, &qn::kit::kGfxConversions);                                \
  }
QN_GFX_DEFINE_LIST(qn::gfx::Texture*)
QN_GFX_DEFINE_LIST(qn::gfx::ColorAttachment)
QN_GFX_DEFINE_LIST(qn::gfx::SubpassInfo)
QN_GFX_DEFINE_LIST(qn::gfx::SubpassDependency)
QN_GFX_DEFINE_LIST(qn::gfx::BlendTarget)
#undef QN_GFX_DEFINE_LIST

bool native_to_sevalue(const std::vector<qn::gfx::Swapchain*>& from, se::Value* out, se::Object*) {
  se::HandleObject arr(se::Object::createArrayObject(from.size()));
  se::Value tmp;
  for (size_t i = 0; i < from.size(); ++i) {
    // Cleared on each round, so an element whose wrapping writes nothing becomes undefined instead
    // of repeating the wrapper before it. A null swapchain gives a null entry, which keeps the
    // indices aligned with the list.
    tmp.setUndefined();
    wrapObject(from[i], &tmp, nullptr);
    arr->setArrayElement(static_cast<uint32_t>(i), tmp);
  }
  out->setObject(arr.get(), true);
  return true;
}

namespace {
// What a pointer callback keeps: the script function (rooted) and its this-object (held without a root).
// Both belong to the script thread; a release elsewhere is parked here and finished there.
struct ScriptCallback {
  se::Value func;
  se::Value self;
  // The thread that ran the conversion; releases and calls compare their own thread with it.
  std::thread::id thread;
};
std::mutex gParkedMutex;
std::vector<ScriptCallback*>& parked() {
  // Allocated on first use and never deleted, so a callback released during static destruction
  // still finds a list to park in.
  static auto* list = new std::vector<ScriptCallback*>();
  return *list;
}
void releaseParked() {
  // The list is swapped out under the lock and the entries are deleted after it is released, so
  // other threads wait only for the swap and no script value is destroyed while the mutex is held.
  // Must run on the script thread.
  std::vector<ScriptCallback*> done;
  {
    std::lock_guard<std::mutex> lock(gParkedMutex);
    done.swap(parked());
  }
  for (ScriptCallback* c : done) delete c;
}
// The deleter of the shared state, run on whichever thread drops the last copy. A parked entry
// stays alive until the next conversion or call of such a callback runs releaseParked.
void releaseCallback(ScriptCallback* c) {
  if (std::this_thread::get_id() == c->thread) {
    delete c;
    return;
  }
  std::lock_guard<std::mutex> lock(gParkedMutex);
  parked().push_back(c);
}
}  // namespace

bool sevalue_to_native(const se::Value& from, std::function<void(void*)>* to, se::Object* ctx) {
  // A conversion runs on the script thread, so callbacks parked by other threads can be finished
  // here, whatever the new value turns out to be.
  releaseParked();
  if (from.isNullOrUndefined()) {
    *to = nullptr;
    return true;
  }
  // Refused before anything is assigned, so the caller's previous callable stays in place.
  if (!from.isObject() || !from.toObject()->isFunction()) return false;
  auto* kept = new (std::nothrow) ScriptCallback{se::Value(from.toObject(), true), se::Value(), std::this_thread::get_id()};
  if (kept == nullptr) return false;
  if (ctx != nullptr) kept->self.setObject(ctx, false);
  // A std::function must be copyable, so its copies share one ScriptCallback and releaseCallback
  // runs once, when the last of them is gone.
  std::shared_ptr<ScriptCallback> state(kept, &releaseCallback);
  *to = [state](void* p) {
    // Captures nothing and takes the state and address as arguments, so the direct and the posted
    // path run the same code.
    auto call = [](const ScriptCallback& c, uintptr_t address) {
      releaseParked();
      se::ValueArray args(1);
      // The address as a Number (64-bit values reach script as Numbers); null is undefined.
      if (address != 0) args[0].setDouble(static_cast<double>(address));
      qn::kit::callScriptFunction(c.func, c.self, args);
    };
    // Only the address travels and the pointer is never dereferenced: 0x1000 reaches script as
    // 4096, and null leaves the argument undefined.
    const auto address = reinterpret_cast<uintptr_t>(p);
    // The posted lambda holds its own copy of state, so the script function survives even if the
    // callable is destroyed before the script thread gets to the call.
    if (std::this_thread::get_id() != state->thread) {
      // Another thread (the device thread running a recorded command): the call waits for the script
      // thread, which also drops the last hold on the script function there.
      qn::kit::postToScriptThread([state, address, call]() { call(*state, address); });
      return;
    }
    call(*state, address);
  };
  return true;
}

namespace {
// The device's wrapper first, so the view has an owner to keep alive.
template <typename R>
bool deviceRecordView(qn::gfx::Device* device, const R* record, se::Value* out) {
  se::Value owner;
  if (device != nullptr) wrapObject(device, &owner, nullptr);
  // Covers a null device, which leaves owner undefined, and a device whose wrapping gave null.
  // Past this point the device exists, so record is not null either.
  if (!owner.isObject()) {
    out->setNull();
    return true;
  }
  // The const is cast away because the view is writable and script changes go straight into the
  // device's record.
  return qn::kit::wrapFieldView(const_cast<R*>(record), owner.toObject(), out);
}
}  // namespace

bool native_device_caps_view(qn::gfx::Device* device, se::Value* out) {
  // Takes the address of the record the device itself returns, so the view shows that record and
  // not a copy. The test keeps a null device from being dereferenced before deviceRecordView can
  // answer null.
  return deviceRecordView(device, device != nullptr ? &device->getCapabilities() : nullptr, out);
}
bool native_binding_mapping_view(qn::gfx::Device* device, se::Value* out) {
  // Relies on the mapping staying at the same address while the device lives, since the view keeps
  // the pointer and holds only the device's wrapper.
  return deviceRecordView(device, device != nullptr ? &device->getBindingMappingInfo() : nullptr, out);
}
