// Hand-written graphics members: copies between script byte buffers and textures, buffer and texture
// creation from an info or a view-info record, Buffer.update, CommandBuffer.execute and updateBuffer.
// Every byte the device reads from or writes into script memory is checked against what the script
// gave before the device is called: a copy whose buffer list is shorter than its regions, holds a
// missing entry or an entry shorter than its region, or an update larger than its data or its buffer, is
// refused and never reaches the device.
#include <algorithm>
#include <cstdint>
#include <vector>

#include <v8-array-buffer.h>
#include <v8-typed-array.h>

#include "bindings/auto/jsb_gfx_auto.h"
#include "bindings/jswrapper/SeApi.h"
#include "bindings/jswrapper/v8/CallerPosition.h"
#include "bindings/kit/Kit.h"
#include "bindings/manual/jsb_conversions_gfx.h"
#include "bindings/manual/jsb_manual_direct.h"
#include "bindings/manual/jsb_manual_report.h"
#include "bindings/manual/jsb_module_register.h"
#include "renderer/gfx-base/GFXDevice.h"

QN_KIT_DECLARE_CLASS_GLOBALS(qn_gfx, Device)
QN_KIT_DECLARE_CLASS_GLOBALS(qn_gfx, Buffer)
QN_KIT_DECLARE_CLASS_GLOBALS(qn_gfx, Texture)
QN_KIT_DECLARE_CLASS_GLOBALS(qn_gfx, CommandBuffer)
QN_KIT_DECLARE_CLASS_GLOBALS(qn_gfx, BufferTextureCopy)

namespace {

namespace gfx = qn::gfx;

constexpr const char* kFile = "bindings/manual/jsb_gfx_manual";
constexpr const char* kArgs = "Error processing arguments";

void report(int line, const char* binding, const char* message) { qn::manual::report(kFile, line, binding, message); }
void countError(int line, size_t got, size_t expected) { qn::manual::countError(kFile, line, got, expected); }

// The native object behind obj when obj is a wrapper of cls (or of a class derived from it).
template <typename T>
T* nativeOf(se::Object* obj, se::Class* cls) {
  if (obj == nullptr || !qn::kit::isOfClass(obj, cls)) return nullptr;
  return static_cast<T*>(obj->getPrivateData());
}
template <typename T>
T* nativeThis(se::State& s, se::Class* cls) {
  return nativeOf<T>(s.thisObject(), cls);
}

// Script memory: an ArrayBuffer's bytes or a typed array's from its first element.
struct Bytes {
  uint8_t* data{nullptr};
  size_t length{0};
  bool present{false};  // false: no entry (the element gave no memory)
};
enum class Data { Ok, NotData, Failed };
Data dataOf(se::Object* obj, Bytes* out, const char** failure) {
  uint8_t* p = nullptr;
  size_t n = 0;
  if (obj->isArrayBuffer()) {
    if (!obj->getArrayBufferData(&p, &n)) {
      *failure = "getArrayBufferData failed!";
      return Data::Failed;
    }
  } else if (obj->isTypedArray()) {
    if (!obj->getTypedArrayData(&p, &n)) {
      *failure = "getTypedArrayData failed!";
      return Data::Failed;
    }
  } else {
    return Data::NotData;
  }
  *out = Bytes{p, n, true};
  return Data::Ok;
}

// The buffer list of the copies. A buffers argument that is not an object leaves the list empty; an
// element that is a number (a raw address from script) or an object without memory leaves its entry
// missing, which the region check refuses.
enum class ListResult { Ok, Refused };
ListResult bufferList(const se::Value& arg, std::vector<Bytes>* out, int line, const char* binding) {
  out->clear();
  if (!arg.isObject()) return ListResult::Ok;
  se::Object* arr = arg.toObject();
  if (!arr->isArray()) {
    report(line, binding, "Buffers must be an array!");
    return ListResult::Refused;
  }
  uint32_t n = 0;
  arr->getArrayLength(&n);
  if (!qn::conv::listLengthFits(n)) return ListResult::Refused;
  out->resize(n);
  se::Value e;
  for (uint32_t i = 0; i < n; ++i) {
    if (!arr->getArrayElement(i, &e) || !e.isObject()) continue;
    const char* failure = nullptr;
    if (dataOf(e.toObject(), &(*out)[i], &failure) == Data::Failed) {
      report(line, binding, failure);
      return ListResult::Refused;
    }
  }
  return ListResult::Ok;
}

// The texture argument: a wrapper of a texture. Undefined, null, other classes and other types refused.
gfx::Texture* textureArg(const se::Value& v) {
  return v.isObject() ? nativeOf<gfx::Texture>(v.toObject(), js_qn_gfx_Texture_class) : nullptr;
}

// Region list, device form: undefined and null empty; an array of region wrappers or plain objects (an
// element that does not convert keeps the default region and is reported); anything else fails.
bool regionList(const se::Value& v, std::vector<gfx::BufferTextureCopy>* out) {
  out->clear();
  return qn::kit::vectorFrom(v, out, nullptr, &qn::kit::kGfxConversions);
}

// Region list, command-buffer form: an array whose elements are all region wrappers.
bool regionWrappers(const se::Value& v, std::vector<gfx::BufferTextureCopy>* out) {
  out->clear();
  if (!v.isObject()) return false;
  se::Object* arr = v.toObject();
  if (!arr->isArray()) return false;
  uint32_t n = 0;
  if (!arr->getArrayLength(&n) || !qn::conv::listLengthFits(n)) return false;
  out->resize(n);
  se::Value e;
  for (uint32_t i = 0; i < n; ++i) {
    if (!arr->getArrayElement(i, &e)) {
      out->clear();
      return false;
    }
    if (!e.isObject()) return false;
    auto* r = nativeOf<gfx::BufferTextureCopy>(e.toObject(), js_qn_gfx_BufferTextureCopy_class);
    if (r == nullptr) return false;
    (*out)[i] = *r;
  }
  return true;
}

uint64_t imageBytes(gfx::Format f, uint32_t w, uint32_t h, uint32_t d) {
  if (w == 0 || h == 0 || d == 0) return 0;
  return gfx::formatSize(f, w, h, d);
}

// Bytes of script memory one layer of a region spans: the rows the upload reads at the buffer's offset,
// stride and image height, and never less than the packed image a download writes.
uint64_t regionBytes(gfx::Format format, const gfx::BufferTextureCopy& r) {
  const uint32_t w = r.texExtent.width;
  const uint32_t h = r.texExtent.height;
  const uint32_t d = r.texExtent.depth;
  const uint64_t packed = imageBytes(format, w, h, d);
  if (packed == 0) return 0;
  const uint32_t blockHeight = std::max(1U, gfx::formatAlignment(format).second);
  const uint32_t srcWidth = r.buffStride != 0 ? r.buffStride : w;
  const uint32_t srcHeight = r.buffTexHeight != 0 ? r.buffTexHeight : h;
  const uint64_t rowPitch = imageBytes(format, srcWidth, 1, 1);
  const uint64_t slicePitch = imageBytes(format, srcWidth, srcHeight, 1);
  const uint64_t packedRow = imageBytes(format, w, 1, 1);
  const uint64_t rows = (static_cast<uint64_t>(h) + blockHeight - 1) / blockHeight;
  const uint64_t read = r.buffOffset + (d - 1) * slicePitch + (rows - 1) * rowPitch + packedRow;
  return std::max(read, packed);
}

// The format the device stores texels in: three-channel formats are kept with a fourth channel, which a
// download writes out.
gfx::Format storedFormat(gfx::Format f) {
  if (f == gfx::Format::RGB8) return gfx::Format::RGBA8;
  if (f == gfx::Format::RGB32F) return gfx::Format::RGBA32F;
  return f;
}

// True when every layer of every region has an entry holding what it spans (uploads take one entry per
// layer in region order; a download may write one packed image per region into the entries in order).
bool buffersCover(const std::vector<Bytes>& buffers, gfx::Texture* texture,
                  const std::vector<gfx::BufferTextureCopy>& regions, bool download) {
  gfx::Format format = texture->isTextureView() ? texture->getViewInfo().format : texture->getFormat();
  if (download) format = storedFormat(format);
  size_t k = 0;
  for (const gfx::BufferTextureCopy& r : regions) {
    const uint64_t need = regionBytes(format, r);
    for (uint32_t l = 0; l < r.texSubres.layerCount; ++l, ++k) {
      if (k >= buffers.size() || !buffers[k].present || buffers[k].length < need) return false;
    }
  }
  if (download) {
    for (size_t i = 0; i < regions.size(); ++i) {
      if (i >= buffers.size() || !buffers[i].present || buffers[i].length < regionBytes(format, regions[i])) return false;
    }
  }
  return true;
}

std::vector<uint8_t*> addresses(const std::vector<Bytes>& buffers) {
  std::vector<uint8_t*> out(buffers.size());
  for (size_t i = 0; i < buffers.size(); ++i) out[i] = buffers[i].data;
  return out;
}

// ---- the device copies ------------------------------------------------------------------------------

enum class CopyForm { ToTexture, ToBuffers, Images, CommandBuffer };

bool copy(se::State& s, CopyForm form, const char* binding, int line) {
  void* self = form == CopyForm::CommandBuffer ? static_cast<void*>(nativeThis<gfx::CommandBuffer>(s, js_qn_gfx_CommandBuffer_class))
                                               : static_cast<void*>(nativeThis<gfx::Device>(s, js_qn_gfx_Device_class));
  if (self == nullptr) {
    report(line, binding, "Invalid Native Object");
    return false;
  }
  const auto& args = s.args();
  if (args.size() != 3) {
    countError(line, args.size(), 3);
    return false;
  }
  const bool download = form == CopyForm::ToBuffers;
  const se::Value& buffersArg = download ? args[1] : args[0];
  const se::Value& textureArgument = download ? args[0] : args[1];
  std::vector<Bytes> buffers;
  if (form == CopyForm::Images && !buffersArg.isObject()) {
    report(line, binding, kArgs);
    return false;
  }
  if (bufferList(buffersArg, &buffers, line, binding) == ListResult::Refused) return false;
  gfx::Texture* texture = textureArg(textureArgument);
  std::vector<gfx::BufferTextureCopy> regions;
  const bool regionsOk = form == CopyForm::CommandBuffer ? regionWrappers(args[2], &regions) : regionList(args[2], &regions);
  if (texture == nullptr || !regionsOk || !buffersCover(buffers, texture, regions, download)) {
    report(line, binding, kArgs);
    return false;
  }
  std::vector<uint8_t*> list = addresses(buffers);
  const auto count = static_cast<uint32_t>(regions.size());
  switch (form) {
    case CopyForm::ToTexture:
    case CopyForm::Images:
      static_cast<gfx::Device*>(self)->copyBuffersToTexture(list.data(), texture, regions.data(), count);
      break;
    case CopyForm::ToBuffers:
      static_cast<gfx::Device*>(self)->copyTextureToBuffers(texture, list.data(), regions.data(), count);
      break;
    case CopyForm::CommandBuffer:
      static_cast<gfx::CommandBuffer*>(self)->copyBuffersToTexture(list.data(), texture, regions.data(), count);
      break;
  }
  return true;
}

bool js_gfx_Device_copyBuffersToTexture(se::State& s) {
  return copy(s, CopyForm::ToTexture, "js_gfx_Device_copyBuffersToTexture", __LINE__);
}
SE_BIND_FUNC(js_gfx_Device_copyBuffersToTexture)

bool js_gfx_Device_copyTextureToBuffers(se::State& s) {
  return copy(s, CopyForm::ToBuffers, "js_gfx_Device_copyTextureToBuffers", __LINE__);
}
SE_BIND_FUNC(js_gfx_Device_copyTextureToBuffers)

bool js_gfx_Device_copyTexImagesToTexture(se::State& s) {
  return copy(s, CopyForm::Images, "js_gfx_Device_copyTexImagesToTexture", __LINE__);
}
SE_BIND_FUNC(js_gfx_Device_copyTexImagesToTexture)

bool js_gfx_CommandBuffer_copyBuffersToTexture(se::State& s) {
  return copy(s, CopyForm::CommandBuffer, "js_gfx_CommandBuffer_copyBuffersToTexture", __LINE__);
}
SE_BIND_FUNC(js_gfx_CommandBuffer_copyBuffersToTexture)

// ---- creation and initialisation from an info or a view-info record --------------------------------

// The view form is chosen by a non-zero number or true; undefined, null, 0 and false choose the plain form.
bool viewForm(const se::Value& v) {
  if (v.isBoolean()) return v.toBoolean();
  if (v.isNumber()) return v.toDouble() != 0.0;
  return false;
}

bool infoCount(se::State& s, int line) {
  if (s.args().size() == 2) return true;
  se::logWithCaller(1, "[SE_ERROR]", " (%s, %d): wrong number of arguments: %d", kFile, line,
                    static_cast<int>(s.args().size()));
  return false;
}

template <typename T, typename Info, typename ViewInfo>
void initializeFrom(T* object, const se::ValueArray& args) {
  if (viewForm(args[1])) {
    ViewInfo info;
    sevalue_to_native(args[0], &info, nullptr);  // what does not convert keeps its default
    object->initialize(info);
  } else {
    Info info;
    sevalue_to_native(args[0], &info, nullptr);
    object->initialize(info);
  }
}

// Hands a new object to script: its wrapper keeps the one reference and gives it up when collected.
template <typename T>
bool handOver(se::State& s, T* object, const char* binding, int line) {
  if (object == nullptr || !native_ptr_to_sevalue(object, &s.rval())) {
    s.rval().setUndefined();
    report(line, binding, kArgs);
    return false;
  }
  qn::kit::permitDeleteOfResult(s.rval());
  return true;
}

bool js_gfx_Device_createBuffer(se::State& s) {
  auto* device = nativeThis<gfx::Device>(s, js_qn_gfx_Device_class);
  if (device == nullptr) {
    report(__LINE__, "js_gfx_Device_createBuffer", "Invalid Native Object");
    return false;
  }
  if (!infoCount(s, __LINE__)) return false;
  gfx::Buffer* buffer = device->createBuffer();
  if (buffer != nullptr) initializeFrom<gfx::Buffer, gfx::BufferInfo, gfx::BufferViewInfo>(buffer, s.args());
  return handOver(s, buffer, "js_gfx_Device_createBuffer", __LINE__);
}
SE_BIND_FUNC(js_gfx_Device_createBuffer)

bool js_gfx_Device_createTexture(se::State& s) {
  auto* device = nativeThis<gfx::Device>(s, js_qn_gfx_Device_class);
  if (device == nullptr) {
    report(__LINE__, "js_gfx_Device_createTexture", "Invalid Native Object");
    return false;
  }
  if (!infoCount(s, __LINE__)) return false;
  gfx::Texture* texture = device->createTexture();
  if (texture != nullptr) initializeFrom<gfx::Texture, gfx::TextureInfo, gfx::TextureViewInfo>(texture, s.args());
  return handOver(s, texture, "js_gfx_Device_createTexture", __LINE__);
}
SE_BIND_FUNC(js_gfx_Device_createTexture)

bool js_gfx_Buffer_initialize(se::State& s) {
  auto* buffer = nativeThis<gfx::Buffer>(s, js_qn_gfx_Buffer_class);
  if (buffer == nullptr) {
    report(__LINE__, "js_gfx_Buffer_initialize", "Invalid Native Object");
    return false;
  }
  if (!infoCount(s, __LINE__)) return false;
  initializeFrom<gfx::Buffer, gfx::BufferInfo, gfx::BufferViewInfo>(buffer, s.args());
  s.rval().setBoolean(true);
  return true;
}
SE_BIND_FUNC(js_gfx_Buffer_initialize)

bool js_gfx_Texture_initialize(se::State& s) {
  auto* texture = nativeThis<gfx::Texture>(s, js_qn_gfx_Texture_class);
  if (texture == nullptr) {
    report(__LINE__, "js_gfx_Texture_initialize", "Invalid Native Object");
    return false;
  }
  if (!infoCount(s, __LINE__)) return false;
  initializeFrom<gfx::Texture, gfx::TextureInfo, gfx::TextureViewInfo>(texture, s.args());
  s.rval().setBoolean(true);
  return true;
}
SE_BIND_FUNC(js_gfx_Texture_initialize)

// ---- updates and execution --------------------------------------------------------------------------

// The data argument of the updates: an ArrayBuffer or a typed array; false after its report otherwise.
bool dataArg(const se::Value& v, Bytes* out, const char* binding, int line) {
  const char* failure = kArgs;
  if (v.isObject() && dataOf(v.toObject(), out, &failure) == Data::Ok) return true;
  report(line, binding, failure);
  return false;
}

// The same memory rule read from the engine's value (the call wrapper left the argument unconverted, so no
// se::Object is made for a typed array handed in every frame).
bool dataArgV8(v8::Local<v8::Value> v, Bytes* out, const char* binding, int line) {
  if (v->IsArrayBuffer()) {
    v8::Local<v8::ArrayBuffer> ab = v.As<v8::ArrayBuffer>();
    *out = Bytes{static_cast<uint8_t*>(ab->Data()), ab->ByteLength(), true};
    return true;
  }
  if (v->IsTypedArray()) {
    v8::Local<v8::TypedArray> view = v.As<v8::TypedArray>();
    *out = Bytes{static_cast<uint8_t*>(view->Buffer()->Data()) + view->ByteOffset(), view->ByteLength(), true};
    return true;
  }
  report(line, binding, kArgs);
  return false;
}

bool js_gfx_GFXBuffer_update(se::State& s) {
  auto* buffer = nativeThis<gfx::Buffer>(s, js_qn_gfx_Buffer_class);
  if (buffer == nullptr) {
    report(__LINE__, "js_gfx_GFXBuffer_update", "Invalid Native Object");
    return false;
  }
  const auto& args = s.args();
  if (args.size() != 1 && args.size() != 2) {
    countError(__LINE__, args.size(), 1);
    return false;
  }
  Bytes data;
  if (s.argLeftRaw(0) ? !dataArgV8(s.v8Arg(0), &data, "js_gfx_GFXBuffer_update", __LINE__)
                      : !dataArg(args[0], &data, "js_gfx_GFXBuffer_update", __LINE__)) {
    return false;
  }
  const uint64_t size = args.size() == 2 ? args[1].toUint32() : data.length;
  // The device reads size bytes from the script's memory into the buffer: both must hold them.
  if (size > data.length || size > buffer->getSize()) {
    report(__LINE__, "js_gfx_GFXBuffer_update", kArgs);
    return false;
  }
  buffer->update(data.data, static_cast<uint32_t>(size));
  return true;
}
// Called every frame: the usual call (one ArrayBuffer or typed array that fits the buffer) is answered
// directly; every other call takes the wrapper, its data argument staying the engine's value when it is an
// object (read by dataArgV8).
void js_gfx_GFXBuffer_updateRegistry(const v8::FunctionCallbackInfo<v8::Value>& info) {
  if (info.Length() == 1) {
    auto* buffer = static_cast<gfx::Buffer*>(qn::manual::direct::nativeOf(info.This(), js_qn_gfx_Buffer_class));
    uint8_t* data = nullptr;
    size_t length = 0;
    if (buffer != nullptr && qn::manual::direct::bytesOf(info[0], &data, &length) && length <= buffer->getSize()) {
      qn::kit::guardEntry("js_gfx_GFXBuffer_update", [&] { buffer->update(data, static_cast<uint32_t>(length)); });
      return;
    }
  }
  se::wrapFunctionCallRawObjects(info, js_gfx_GFXBuffer_update, "js_gfx_GFXBuffer_update", 1U);
}

bool js_gfx_CommandBuffer_execute(se::State& s) {
  auto* cmd = nativeThis<gfx::CommandBuffer>(s, js_qn_gfx_CommandBuffer_class);
  if (cmd == nullptr) {
    report(__LINE__, "js_gfx_CommandBuffer_execute", "Invalid Native Object");
    return false;
  }
  const auto& args = s.args();
  if (args.size() != 2) {
    countError(__LINE__, args.size(), 2);
    return false;
  }
  const uint32_t count = args[1].toUint32();
  uint32_t length = 0;
  if (!args[0].isObject() || !args[0].toObject()->isArray() || !args[0].toObject()->getArrayLength(&length) ||
      length < count) {
    report(__LINE__, "js_gfx_CommandBuffer_execute", kArgs);
    return false;
  }
  // The count elements are the list read: within the bound before the list is made.
  if (!qn::conv::listLengthFits(count)) return false;
  std::vector<gfx::CommandBuffer*> list(count, nullptr);
  se::Value e;
  for (uint32_t i = 0; i < count; ++i) {
    if (!args[0].toObject()->getArrayElement(i, &e) || !e.isObject() ||
        (list[i] = nativeOf<gfx::CommandBuffer>(e.toObject(), js_qn_gfx_CommandBuffer_class)) == nullptr) {
      report(__LINE__, "js_gfx_CommandBuffer_execute", kArgs);
      return false;
    }
  }
  cmd->execute(list.data(), count);
  return true;
}
SE_BIND_FUNC(js_gfx_CommandBuffer_execute)

bool js_gfx_CommandBuffer_updateBuffer(se::State& s) {
  auto* cmd = nativeThis<gfx::CommandBuffer>(s, js_qn_gfx_CommandBuffer_class);
  if (cmd == nullptr) {
    report(__LINE__, "js_gfx_CommandBuffer_updateBuffer", "Invalid Native Object");
    return false;
  }
  const auto& args = s.args();
  if (args.size() != 2) {
    countError(__LINE__, args.size(), 2);
    return false;
  }
  gfx::Buffer* target = args[0].isObject() ? nativeOf<gfx::Buffer>(args[0].toObject(), js_qn_gfx_Buffer_class) : nullptr;
  if (target == nullptr) {
    report(__LINE__, "js_gfx_CommandBuffer_updateBuffer", "Invalid Native Object");
    return false;
  }
  Bytes data;
  if (!dataArg(args[1], &data, "js_gfx_CommandBuffer_updateBuffer", __LINE__)) return false;
  if (data.length > target->getSize()) {
    report(__LINE__, "js_gfx_CommandBuffer_updateBuffer", kArgs);
    return false;
  }
  cmd->updateBuffer(target, data.data, static_cast<uint32_t>(data.length));
  return true;
}
SE_BIND_FUNC(js_gfx_CommandBuffer_updateBuffer)

}  // namespace

bool register_all_gfx_manual(se::Object* global) {
  if (se::Object* device = js_qn_gfx_Device_proto) {
    device->defineFunction("copyBuffersToTexture", _SE(js_gfx_Device_copyBuffersToTexture));
    device->defineFunction("copyTextureToBuffers", _SE(js_gfx_Device_copyTextureToBuffers));
    device->defineFunction("copyTexImagesToTexture", _SE(js_gfx_Device_copyTexImagesToTexture));
    device->defineFunction("createBuffer", _SE(js_gfx_Device_createBuffer));
    device->defineFunction("createTexture", _SE(js_gfx_Device_createTexture));
  }
  if (js_qn_gfx_Buffer_proto != nullptr) js_qn_gfx_Buffer_proto->defineFunction("update", _SE(js_gfx_GFXBuffer_update));
  if (se::Object* cmd = js_qn_gfx_CommandBuffer_proto) {
    cmd->defineFunction("execute", _SE(js_gfx_CommandBuffer_execute));
    cmd->defineFunction("updateBuffer", _SE(js_gfx_CommandBuffer_updateBuffer));
    cmd->defineFunction("copyBuffersToTexture", _SE(js_gfx_CommandBuffer_copyBuffersToTexture));
  }
  if (js_qn_gfx_Buffer_proto != nullptr) js_qn_gfx_Buffer_proto->defineFunction("initialize", _SE(js_gfx_Buffer_initialize));
  if (js_qn_gfx_Texture_proto != nullptr) js_qn_gfx_Texture_proto->defineFunction("initialize", _SE(js_gfx_Texture_initialize));
  se::Value ns;
  if (!global->getProperty("gfx", &ns) || !ns.isObject()) {
    se::HandleObject created(se::Object::createPlainObject());
    global->setProperty("gfx", se::Value(created.get()));
  }
  return true;
}
