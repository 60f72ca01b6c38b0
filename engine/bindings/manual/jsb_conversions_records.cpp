// Conversions of the plain records scripts receive and of the skeletal-animation runtime's strings.
#include "bindings/manual/jsb_conversions.h"

#include <v8-isolate.h>
#include <v8-primitive.h>

#include "core/assets/Asset.h"
#include "extensions/assets-manager/Manifest.h"
#include "network/Downloader.h"
#include "spine/SpineString.h"
#include "spine/Vector.h"

namespace {

// A new plain object rooted while it is filled, then handed over without rooting by the value.
template <typename Fill>
bool plainObject(se::Value* to, Fill&& fill) {
  se::HandleObject obj(se::Object::createPlainObject());
  fill(obj.get());
  to->setObject(obj.get(), false);
  return true;
}

}  // namespace

bool native_to_sevalue(const qn::extension::ManifestAsset& from, se::Value* to, se::Object* /*ctx*/) {
  return plainObject(to, [&](se::Object* obj) {
    obj->setProperty("md5", se::Value(from.md5));
    obj->setProperty("path", se::Value(from.path));
    obj->setProperty("compressed", se::Value(from.compressed));
    obj->setProperty("size", se::Value(from.size));
    obj->setProperty("downloadState", se::Value(from.downloadState));
  });
}

bool native_to_sevalue(const qn::network::DownloadTask& from, se::Value* to, se::Object* /*ctx*/) {
  return plainObject(to, [&](se::Object* obj) {
    obj->setProperty("identifier", se::Value(from.identifier));
    obj->setProperty("requestURL", se::Value(from.requestURL));
    obj->setProperty("storagePath", se::Value(from.storagePath));
  });
}

bool native_to_sevalue(const qn::NativeDep& from, se::Value* to, se::Object* /*ctx*/) {
  return plainObject(to, [&](se::Object* obj) {
    obj->setProperty("uuid", se::Value(from.uuid));
    obj->setProperty("ext", se::Value(from.ext));
    obj->setProperty("__isNative__", se::Value(from.__isNative__));
  });
}

bool sevalue_to_native(const se::Value& from, spine::String* to, se::Object* /*ctx*/) {
  if (!from.isString()) return false;
  // Assigning the script string's own characters is a no-op inside spine::String; any other text is
  // copied up to its first NUL into memory from the runtime's extension.
  *to = from.toString().c_str();
  return true;
}

namespace spine {
bool v8value_to_native(v8::Local<v8::Value> from, String* to, se::Object* /*ctx*/) {
  if (from.IsEmpty() || !from->IsString()) return false;
  v8::Isolate* isolate = se::Object::getIsolate();
  v8::Local<v8::String> str = from.As<v8::String>();
  // As se::Value holds a String: the engine's UTF-8 form, up to its first zero character. Short text (the
  // usual name) is written into the stack, with room for its longest UTF-8 form and the terminator.
  char onStack[256];
  if (str->Length() < static_cast<int>(sizeof(onStack) / 3)) {
    str->WriteUtf8(isolate, onStack, static_cast<int>(sizeof(onStack)));
    *to = onStack;
  } else {
    v8::String::Utf8Value utf8(isolate, str);
    *to = *utf8 != nullptr ? *utf8 : "";
  }
  return true;
}
}  // namespace spine

bool native_to_sevalue(const spine::String& from, se::Value* to, se::Object* /*ctx*/) {
  if (from.buffer() == nullptr) {
    to->setNull();
  } else {
    to->setString(std::string(from.buffer(), from.length()));
  }
  return true;
}

bool native_to_sevalue(const spine::Vector<spine::String>& from, se::Value* to, se::Object* ctx) {
  se::HandleObject arr(se::Object::createArrayObject(from.size()));
  se::Value tmp;
  for (size_t i = 0; i < from.size(); ++i) {
    native_to_sevalue(from[i], &tmp, ctx);
    if (!arr->setArrayElement(static_cast<uint32_t>(i), tmp)) {
      to->setUndefined();
      return false;
    }
  }
  to->setObject(arr.get(), false);
  return true;
}
