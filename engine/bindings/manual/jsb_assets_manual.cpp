// Hand-written additions to the asset module, run right after it: "ImageAsset.prototype.setData" (the
// image's pixels from a script buffer, not copied) and the listeners through which texture and material
// script objects hear of native changes (a new graphics texture or sampler, an image assigned, passes
// rebuilt).
#include <cstdint>
#include <functional>

#include "bindings/auto/jsb_assets_auto.h"
#include "bindings/jswrapper/SeApi.h"
#include "bindings/jswrapper/v8/CallerPosition.h"
#include "bindings/kit/Kit.h"
#include "bindings/manual/jsb_conversions.h"
#include "bindings/manual/jsb_module_register.h"
#include "bindings/manual/jsb_script_forward.h"
#include "core/assets/ImageAsset.h"
#include "core/assets/Material.h"
#include "core/assets/SimpleTexture.h"
#include "core/assets/TextureBase.h"
#include "renderer/gfx-base/GFXSampler.h"
#include "renderer/gfx-base/GFXTexture.h"

using qn::jsb_forward::callMethod;
using qn::jsb_forward::WeakScriptObject;

namespace {
constexpr const char* kSource = "bindings/manual/jsb_assets_manual";

void invalidNative(int line, const char* binding) {
  qn::conv::reportPrecondition(kSource, line, binding, "Invalid Native Object");
}

// The image keeps the script buffer (through its holder) with the offset and length of the view, so its
// reads stay inside the memory script gave. A value that is no object clears the data; an object that is
// neither a buffer, a typed array nor a data holder is refused (no other class's memory is read as bytes).
bool js_assets_ImageAsset_setData(se::State& s) {
  auto* self = static_cast<qn::ImageAsset*>(s.nativeThisObject());
  if (self == nullptr) {
    invalidNative(__LINE__, "js_assets_ImageAsset_setData");
    return false;
  }
  const auto& args = s.args();
  if (args.size() != 1) {
    se::logWithCaller(0, "[SE_ERROR]", " (%s, %d): wrong number of arguments: %d, was expecting %d", kSource, __LINE__,
                      static_cast<int>(args.size()), 1);
    return false;
  }
  if (!args[0].isObject()) {
    self->setData(nullptr);
    return true;
  }
  qn::ScriptBytes bytes;
  if (!sevalue_to_native(args[0], &bytes, nullptr) || bytes.length > UINT32_MAX) {
    qn::conv::reportPrecondition(kSource, __LINE__, "js_assets_ImageAsset_setData", "Error processing arguments");
    return false;
  }
  se::Object* obj = args[0].toObject();
  if (obj->isArrayBuffer() || obj->isTypedArray()) {
    // Script memory: the image refers to it (no copy) and keeps the buffer alive.
    qn::ArrayBuffer* buffer = nullptr;
    if (!sevalue_to_native(args[0], &buffer, nullptr) || buffer == nullptr) return false;
    qn::IntrusivePtr<qn::ArrayBuffer> keep(buffer);
    const auto offset = static_cast<uint32_t>(bytes.data - buffer->getData());
    self->setData(buffer, offset, static_cast<uint32_t>(bytes.length));
    return true;
  }
  // A native data holder (a decoded image): script may destroy its block at any time, so the image takes a
  // copy of its own.
  qn::IntrusivePtr<qn::ArrayBuffer> copy(new qn::ArrayBuffer(bytes.data, static_cast<uint32_t>(bytes.length)));
  self->setData(copy.get());
  return true;
}
SE_BIND_FUNC(js_assets_ImageAsset_setData)

// A forwarder answers to the script object of the registering call, held weakly: once the collector has
// taken that object, the event calls nothing.
template <typename P>
void forwardOne(const WeakScriptObject& target, const char* method, P* arg) {
  se::HandleScopeGuard scope;
  se::Object* obj = target.get();
  if (obj == nullptr) return;
  se::Value v;
  qn::kit::wrapPointer(arg, &v);
  callMethod(obj, method, 1, &v);
}

bool js_assets_SimpleTexture_registerListeners(se::State& s) {
  auto* texture = static_cast<qn::SimpleTexture*>(s.nativeThisObject());
  if (texture == nullptr) {
    invalidNative(__LINE__, "js_assets_SimpleTexture_registerListeners");
    return false;
  }
  WeakScriptObject target(s.thisObject());
  texture->on<qn::SimpleTexture::TextureUpdated>(
      std::function<void(qn::SimpleTexture*, qn::gfx::Texture*)>([target](qn::SimpleTexture*, qn::gfx::Texture* t) {
        forwardOne(target, "_onGFXTextureUpdated", t);
      }));
  texture->on<qn::SimpleTexture::AfterAssignImage>(
      std::function<void(qn::SimpleTexture*, qn::ImageAsset*)>([target](qn::SimpleTexture*, qn::ImageAsset* image) {
        forwardOne(target, "_onAfterAssignImage", image);
      }));
  return true;
}
SE_BIND_FUNC(js_assets_SimpleTexture_registerListeners)

bool js_assets_TextureBase_registerGFXSamplerUpdatedListener(se::State& s) {
  auto* texture = static_cast<qn::TextureBase*>(s.nativeThisObject());
  if (texture == nullptr) {
    invalidNative(__LINE__, "js_assets_TextureBase_registerGFXSamplerUpdatedListener");
    return false;
  }
  WeakScriptObject target(s.thisObject());
  texture->on<qn::TextureBase::SamplerUpdated>(
      std::function<void(qn::TextureBase*, qn::gfx::Sampler*)>([target](qn::TextureBase*, qn::gfx::Sampler* sampler) {
        forwardOne(target, "_onGFXSamplerUpdated", sampler);
      }));
  return true;
}
SE_BIND_FUNC(js_assets_TextureBase_registerGFXSamplerUpdatedListener)

bool js_assets_Material_registerPassesUpdatedListener(se::State& s) {
  auto* material = static_cast<qn::Material*>(s.nativeThisObject());
  if (material == nullptr) {
    invalidNative(__LINE__, "js_assets_Material_registerPassesUpdatedListener");
    return false;
  }
  WeakScriptObject target(s.thisObject());
  material->on<qn::Material::PassesUpdated>(std::function<void(qn::Material*)>([target](qn::Material*) {
    se::HandleScopeGuard scope;
    if (se::Object* obj = target.get()) callMethod(obj, "_onPassesUpdated", 0, nullptr);
  }));
  return true;
}
SE_BIND_FUNC(js_assets_Material_registerPassesUpdatedListener)
}  // namespace

bool register_all_assets_manual(se::Object* global) {
  se::Value holder;
  qn::kit::namespaceObject(global, "jsb", &holder);
  WeakScriptObject::installCleanupHook();
  qn::jsb_forward::installedManual(kSource).clear();
  const auto fn = [](se::Object* proto, const char* cls, const char* member, se::FunctionEntry entry,
                     const char* binding) {
    qn::jsb_forward::defineManual(kSource, proto, cls, "function", member, entry, binding);
  };
  fn(js_qn_ImageAsset_proto, "ImageAsset", "setData", SE_ENTRY(js_assets_ImageAsset_setData),
     "js_assets_ImageAsset_setData");
  fn(js_qn_SimpleTexture_proto, "SimpleTexture", "_registerListeners", SE_ENTRY(js_assets_SimpleTexture_registerListeners),
     "js_assets_SimpleTexture_registerListeners");
  fn(js_qn_TextureBase_proto, "TextureBase", "_registerGFXSamplerUpdatedListener",
     SE_ENTRY(js_assets_TextureBase_registerGFXSamplerUpdatedListener),
     "js_assets_TextureBase_registerGFXSamplerUpdatedListener");
  fn(js_qn_Material_proto, "Material", "_registerPassesUpdatedListener",
     SE_ENTRY(js_assets_Material_registerPassesUpdatedListener), "js_assets_Material_registerPassesUpdatedListener");
  return true;
}
