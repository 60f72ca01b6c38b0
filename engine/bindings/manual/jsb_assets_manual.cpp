// Hand-written additions to the asset module, run right after it: the least of them that the texture
// classes need, "ImageAsset.prototype.setData" (the image's pixels from a script buffer, not copied).
#include <cstdint>

#include "bindings/jswrapper/SeApi.h"
#include "bindings/manual/jsb_conversions.h"
#include "bindings/manual/jsb_module_register.h"
#include "core/assets/ImageAsset.h"

extern se::Object* js_qn_ImageAsset_proto;

namespace {
constexpr const char* kSource = "bindings/manual/jsb_assets_manual";

// The image keeps the script buffer (through its holder) with the offset and length of the view, so its
// reads stay inside the memory script gave; anything but an ArrayBuffer or a typed array is refused.
bool js_assets_ImageAsset_setData(se::State& s) {
  auto* self = static_cast<qn::ImageAsset*>(s.nativeThisObject());
  if (self == nullptr) return true;
  const auto& args = s.args();
  if (args.size() != 1) {
    se::logWithTag(0, "[SE_ERROR]", " (%s, %d): wrong number of arguments: %d, was expecting %d\n", kSource, __LINE__,
                   static_cast<int>(args.size()), 1);
    return false;
  }
  qn::ScriptBytes bytes;
  if (!args[0].isObject() || !sevalue_to_native(args[0], &bytes, nullptr) || bytes.length > UINT32_MAX) {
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
  // A native data holder (a decoded image): its block may be destroyed by script at any time, so the image
  // takes a copy of its own.
  qn::IntrusivePtr<qn::ArrayBuffer> copy(new qn::ArrayBuffer(bytes.data, static_cast<uint32_t>(bytes.length)));
  self->setData(copy.get());
  return true;
}
SE_BIND_FUNC(js_assets_ImageAsset_setData)
}  // namespace

bool register_all_assets_manual(se::Object* /*global*/) {
  if (js_qn_ImageAsset_proto != nullptr) {
    js_qn_ImageAsset_proto->defineFunction("setData", SE_ENTRY(js_assets_ImageAsset_setData));
  }
  return true;
}
