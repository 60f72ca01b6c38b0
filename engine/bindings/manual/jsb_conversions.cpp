// Conversions of tagged values, byte buffers and atlas page textures, the precondition report, the list
// length bound and the typed views.
#include "bindings/manual/jsb_conversions.h"

#include <v8-isolate.h>
#include <v8-container.h>
#include <v8-context.h>
#include <v8-local-handle.h>
#include <v8-object.h>
#include <v8-primitive.h>
#include <v8-typed-array.h>
#include <v8-array-buffer.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "base/Log.h"
#include "base/RefCounted.h"
#include "bindings/manual/jsb_native_data_holder.h"
#include "core/script/ArrayBuffer.h"
#include "editor-support/middleware/MiddlewareTexture.h"

namespace qn {
namespace conv {

const char* const kConversionsSource = "bindings/manual/jsb_conversions";

void reportPrecondition(const char* file, int line, const char* function, const char* format, ...) {
  // The two lines are one error, and the reports of one call's conversions (a record missing three fields)
  // are one error of that call.
  countConversionError();
  if (!logEnabled(LogLevel::ERROR)) return;
  logUncounted(LogLevel::ERROR, "jsb: ERROR: File %s: Line: %d, Function: %s\n", file, line, function);
  va_list args;
  va_start(args, format);
  logvUncounted(LogLevel::ERROR, format, args);
  va_end(args);
}

bool listLengthFits(uint32_t length) {
  if (length <= kMaxListLength) return true;
  reportPrecondition(kConversionsSource, __LINE__, "sevalue_to_native",
                     "an array of %u elements is longer than the %u a list conversion takes", length, kMaxListLength);
  return false;
}

void reportMissingProperty(const char* name) {
  reportPrecondition(kConversionsSource, __LINE__, "set_member_field", "Property '%s' is not set", name);
}

void reportPropertyFailed(const char* name) {
  reportPrecondition(kConversionsSource, __LINE__, "set_member_field", "Convert property '%s' failed", name);
}

bool numberFromText(const char* text, double* out) {
  // Only the decimal form is read: [blanks][sign](digits[.digits]|.digits)[(e|E)[sign]digits].
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
  const char* start = p;
  if (*p == '+' || *p == '-') ++p;
  const char* digits = p;
  while (*p >= '0' && *p <= '9') ++p;
  bool any = p != digits;
  if (*p == '.') {
    const char* frac = ++p;
    while (*p >= '0' && *p <= '9') ++p;
    any = any || p != frac;
  }
  if (!any) return false;
  if (*p == 'e' || *p == 'E') {
    const char* e = p + 1;
    if (*e == '+' || *e == '-') ++e;
    if (*e >= '0' && *e <= '9') {
      p = e;
      while (*p >= '0' && *p <= '9') ++p;
    }
  }
  std::string number(start, p);
  errno = 0;
  const double d = std::strtod(number.c_str(), nullptr);
  if (errno == ERANGE && std::isinf(d)) return false;  // beyond the double range
  *out = d;
  return true;
}

bool numberFrom(const se::Value& v, double* out) {
  if (v.isString()) return numberFromText(v.toString().c_str(), out);
  *out = v.toDouble();
  return true;
}

}  // namespace conv
}  // namespace qn

bool sevalue_to_native(const se::Value& from, qn::ScriptBytes* to, se::Object* /*ctx*/) {
  if (!from.isObject()) return false;
  se::Object* obj = from.toObject();
  uint8_t* ptr = nullptr;
  size_t len = 0;
  if (obj->isTypedArray()) {
    if (!obj->getTypedArrayData(&ptr, &len)) return false;
  } else if (obj->isArrayBuffer()) {
    if (!obj->getArrayBufferData(&ptr, &len)) return false;
  } else if (js_qn_JSBNativeDataHolder_class != nullptr && obj->getPrivateData() != nullptr &&
             (obj->getClass() == js_qn_JSBNativeDataHolder_class || obj->isInstanceOf(js_qn_JSBNativeDataHolder_class))) {
    // A native data holder, recognised by its class global: the block it holds (null once destroyed).
    auto* holder = static_cast<qn::JSBNativeDataHolder*>(obj->getPrivateData());
    ptr = holder->getData();
    len = holder->getSize();
  } else {
    return false;
  }
  to->data = ptr;
  to->length = ptr != nullptr ? len : 0;
  to->source = obj;
  return true;
}

namespace qn {
bool v8value_to_native(v8::Local<v8::Value> from, ScriptBytes* to, se::Object* /*ctx*/) {
  if (from.IsEmpty() || !from->IsObject()) return false;
  uint8_t* ptr = nullptr;
  size_t len = 0;
  se::Object* source = nullptr;
  if (from->IsTypedArray()) {
    v8::Local<v8::TypedArray> view = from.As<v8::TypedArray>();
    ptr = static_cast<uint8_t*>(view->Buffer()->Data()) + view->ByteOffset();
    len = view->ByteLength();
  } else if (from->IsArrayBuffer()) {
    v8::Local<v8::ArrayBuffer> buffer = from.As<v8::ArrayBuffer>();
    ptr = static_cast<uint8_t*>(buffer->Data());
    len = buffer->ByteLength();
  } else {
    // A native data holder's wrapper is already an se::Object: the se::Value rule, which reads it.
    source = se::internal::getPrivate(se::Object::getIsolate(), from);
    if (source == nullptr) return false;
    se::Value held(source);
    return sevalue_to_native(held, to, nullptr);
  }
  to->data = ptr;
  to->length = ptr != nullptr ? len : 0;
  to->source = source;
  return true;
}
}  // namespace qn

using qn::conv::kConversionsSource;
using qn::conv::reportPrecondition;

namespace {

const char* const kVectorElementName = typeid(qn::Value).name();

// The object a list conversion reads: a Proxy stands for its target. Holds its own reference.
class ListSource {
 public:
  explicit ListSource(se::Object* obj) {
    if (obj->isProxy()) {
      _owned = obj->createProxyTarget();
      _obj = _owned;
    } else {
      _obj = obj;
    }
  }
  ~ListSource() {
    if (_owned) _owned->decRef();
  }
  ListSource(const ListSource&) = delete;
  ListSource& operator=(const ListSource&) = delete;
  se::Object* get() const { return _obj; }

 private:
  se::Object* _obj{nullptr};
  se::Object* _owned{nullptr};
};

// Script objects walked into qn::Value trees: those on the path from the outermost object down. A cycle
// meets one of them again and a hostile nesting runs past the depth bound; either refuses the whole
// conversion (reported once) instead of recursing until the stack overflows. Conversions run on the thread
// of the script engine, one at a time per thread.
constexpr size_t kMaxValueNesting = 256;

struct ValueWalk {
  std::vector<v8::Local<v8::Object>> path;
  bool refused{false};
};
thread_local ValueWalk gValueWalk;

class ValueWalkStep {
 public:
  explicit ValueWalkStep(se::Object* obj) {
    ValueWalk& walk = gValueWalk;
    if (walk.refused) return;
    // The path's handles live in the outermost step's scope (callers need not have one open).
    if (walk.path.empty()) _scope.emplace(v8::Isolate::GetCurrent());
    v8::Local<v8::Object> handle = obj->getJSObject();
    if (walk.path.size() >= kMaxValueNesting) {
      refuse("objects nested deeper than " + std::to_string(kMaxValueNesting) + " levels cannot become a qn::Value");
      return;
    }
    for (const auto& seen : walk.path) {
      if (seen == handle) {
        refuse("the object refers back to itself (a cycle), it cannot become a qn::Value");
        return;
      }
    }
    walk.path.push_back(handle);
    _entered = true;
  }
  ~ValueWalkStep() {
    ValueWalk& walk = gValueWalk;
    if (_entered) walk.path.pop_back();
    if (walk.path.empty()) walk.refused = false;  // the outermost conversion is over
  }
  ValueWalkStep(const ValueWalkStep&) = delete;
  ValueWalkStep& operator=(const ValueWalkStep&) = delete;
  // False once anything in this conversion was refused: every level then fails.
  bool ok() const { return _entered && !gValueWalk.refused; }

 private:
  static void refuse(const std::string& message) {
    gValueWalk.refused = true;
    reportPrecondition(kConversionsSource, __LINE__, "sevalue_to_native", "%s", message.c_str());
  }
  std::optional<v8::HandleScope> _scope;
  bool _entered{false};
};

// The whole key, zero characters included, as a property name.
bool memberName(v8::Isolate* isolate, const std::string& key, v8::Local<v8::String>* name) {
  return v8::String::NewFromUtf8(isolate, key.data(), v8::NewStringType::kInternalized, static_cast<int>(key.size()))
      .ToLocal(name);
}

// Sets `key` as an own data property, the way JSON.parse creates members: "__proto__" and names with
// setters on Object.prototype become plain members instead of changing the object's prototype.
bool defineMember(se::Object* obj, const std::string& key, const se::Value& value) {
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  v8::Local<v8::String> name;
  if (!memberName(isolate, key, &name)) return false;
  v8::Local<v8::Value> v;
  switch (value.getType()) {
    case se::Value::Type::Number: v = v8::Number::New(isolate, value.toDouble()); break;
    case se::Value::Type::Boolean: v = v8::Boolean::New(isolate, value.toBoolean()); break;
    case se::Value::Type::String: {
      const std::string& text = value.toString();
      v8::Local<v8::String> str;
      if (!v8::String::NewFromUtf8(isolate, text.data(), v8::NewStringType::kNormal, static_cast<int>(text.size()))
               .ToLocal(&str)) {
        return false;
      }
      v = str;
      break;
    }
    case se::Value::Type::Object: {
      v8::Local<v8::Object> member = value.toObject()->getJSObject();
      if (member.IsEmpty()) return false;  // a collected object has nothing to attach
      v = member;
      break;
    }
    case se::Value::Type::Undefined: v = v8::Undefined(isolate); break;
    default: v = v8::Null(isolate); break;
  }
  return obj->getJSObject()->CreateDataProperty(context, name, v).FromMaybe(false);
}

// True when one of the object's own enumerable string keys is not well-formed UTF-16 (a lone surrogate).
// Such a key has no UTF-8 name: it would be read back under its repaired name, which may be another
// member's (a key spelt with U+FFFD where the lone surrogate stood).
bool hasIllFormedKey(se::Object* obj) {
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  v8::Local<v8::Array> keys;
  if (!obj->getJSObject()
           ->GetOwnPropertyNames(context, static_cast<v8::PropertyFilter>(v8::ONLY_ENUMERABLE | v8::SKIP_SYMBOLS),
                                 v8::KeyConversionMode::kKeepNumbers)
           .ToLocal(&keys)) {
    return false;
  }
  std::vector<uint16_t> units;
  for (uint32_t i = 0; i < keys->Length(); ++i) {
    v8::Local<v8::Value> key;
    if (!keys->Get(context, i).ToLocal(&key) || !key->IsString()) continue;
    v8::Local<v8::String> text = key.As<v8::String>();
    if (text->IsOneByte()) continue;  // no surrogates in one-byte text
    units.resize(static_cast<size_t>(text->Length()));
    if (units.empty()) continue;
    text->Write(isolate, units.data(), 0, static_cast<int>(units.size()), v8::String::NO_NULL_TERMINATION);
    for (size_t u = 0; u < units.size(); ++u) {
      const uint16_t c = units[u];
      if (c >= 0xD800 && c <= 0xDBFF && u + 1 < units.size() && units[u + 1] >= 0xDC00 && units[u + 1] <= 0xDFFF) {
        ++u;  // a whole pair
      } else if (c >= 0xD800 && c <= 0xDFFF) {
        return true;
      }
    }
  }
  return false;
}

// Reads an own or inherited member by its whole name: keys reported by getAllKeys may hold a zero
// character, which a C-string lookup would cut short.
bool readMember(se::Object* obj, const std::string& key, se::Value* out) {
  if (key.find('\0') == std::string::npos) return obj->getProperty(key.c_str(), out, false);
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  v8::Local<v8::String> name;
  if (!memberName(isolate, key, &name)) return false;
  v8::Local<v8::Value> member;
  if (!obj->getJSObject()->Get(context, name).ToLocal(&member)) return false;
  // Hand the member over through a one-element list, so the script layer makes the se::Value.
  se::HandleObject holder(se::Object::createArrayObject(1));
  if (!holder->getJSObject()->Set(context, 0, member).FromMaybe(false)) return false;
  return holder->getArrayElement(0, out);
}

}  // namespace

// ---- tagged values --------------------------------------------------------------------------------

bool sevalue_to_native(const se::Value& from, qn::Value* to, se::Object* ctx) {
  switch (from.getType()) {
    case se::Value::Type::Undefined:
    case se::Value::Type::Null: *to = qn::Value(); return true;
    case se::Value::Type::Number: *to = qn::Value(from.toDouble()); return true;
    case se::Value::Type::Boolean: *to = qn::Value(from.toBoolean()); return true;
    case se::Value::Type::String: *to = qn::Value(from.toString()); return true;
    case se::Value::Type::Object: {
      se::Object* obj = from.toObject();
      if (obj->isArray()) {
        qn::ValueVector list;
        if (!sevalue_to_native(from, &list, ctx)) {
          *to = qn::Value();
          return false;
        }
        *to = qn::Value(std::move(list));
        return true;
      }
      qn::ValueMap map;
      if (!sevalue_to_native(from, &map, ctx)) {
        *to = qn::Value();
        return false;
      }
      *to = qn::Value(std::move(map));
      return true;
    }
    case se::Value::Type::BigInt: break;
  }
  reportPrecondition(kConversionsSource, __LINE__, "sevalue_to_native", "type not supported!");
  return false;
}

bool sevalue_to_native(const se::Value& from, qn::ValueMap* to, se::Object* ctx) {
  if (from.isNullOrUndefined()) {
    to->clear();
    return true;
  }
  if (!from.isObject()) {
    to->clear();
    return false;
  }
  se::Object* obj = from.toObject();
  ValueWalkStep step(obj);
  std::vector<std::string> keys;
  if (!step.ok() || hasIllFormedKey(obj) || !obj->getAllKeys(&keys)) {
    to->clear();
    return false;
  }
  se::Value tmp;
  for (const auto& key : keys) {
    qn::Value v;
    if (!readMember(obj, key, &tmp) || !sevalue_to_native(tmp, &v, ctx) || !step.ok()) {
      to->clear();
      return false;
    }
    to->emplace(key, std::move(v));  // an existing key keeps its value
  }
  return true;
}

bool sevalue_to_native(const se::Value& from, qn::ValueVector* to, se::Object* ctx) {
  if (from.isNullOrUndefined()) {
    to->clear();
    return true;
  }
  if (from.isObject()) {
    ListSource src(from.toObject());
    uint32_t len = 0;
    if (src.get() != nullptr && src.get()->isArray() && src.get()->getArrayLength(&len)) {
      if (!qn::conv::listLengthFits(len)) {
        to->clear();
        return false;
      }
      ValueWalkStep step(src.get());
      if (!step.ok()) {
        to->clear();
        return false;
      }
      to->resize(len);
      se::Value tmp;
      for (uint32_t i = 0; i < len; ++i) {
        if (!src.get()->getArrayElement(i, &tmp) || !sevalue_to_native(tmp, &(*to)[i], ctx)) {
          if (!step.ok()) {  // a cycle or a too-deep nesting below: the list cannot be converted at all
            to->clear();
            return false;
          }
          se::logWithTag(1, "E/", "vector %s convert error at %d\n", kVectorElementName, static_cast<int>(i));
        }
      }
      return true;
    }
  }
  se::logWithTag(1, "E/", "[warn] failed to convert to qnstd::vector\n");
  return false;
}

bool native_to_sevalue(const qn::Value& from, se::Value* to, se::Object* ctx) {
  switch (from.getType()) {
    case qn::Value::Type::NONE: to->setNull(); return true;
    case qn::Value::Type::INTEGER: to->setInt32(from.asInt()); return true;
    case qn::Value::Type::UNSIGNED: to->setUint32(from.asUnsignedInt()); return true;
    case qn::Value::Type::FLOAT:
    case qn::Value::Type::DOUBLE: to->setDouble(from.asDouble()); return true;
    case qn::Value::Type::BOOLEAN: to->setBoolean(from.asBool()); return true;
    case qn::Value::Type::STRING: to->setString(from.asString()); return true;
    case qn::Value::Type::VECTOR: return native_to_sevalue(from.asValueVector(), to, ctx);
    case qn::Value::Type::MAP: return native_to_sevalue(from.asValueMap(), to, ctx);
    case qn::Value::Type::INT_KEY_MAP: return native_to_sevalue(from.asIntKeyMap(), to, ctx);
    default: break;
  }
  se::logWithTag(1, "E/", "Could not the way to convert qn::Value::Type (%d) type!", static_cast<int>(from.getType()));
  return false;
}

bool native_to_sevalue(const qn::ValueMap& from, se::Value* to, se::Object* ctx) {
  se::HandleObject obj(se::Object::createPlainObject());
  se::Value tmp;
  for (const auto& entry : from) {
    if (entry.first.empty()) continue;
    if (!native_to_sevalue(entry.second, &tmp, ctx)) {
      to->setUndefined();
      return false;
    }
    defineMember(obj.get(), entry.first, tmp);
  }
  to->setObject(obj.get(), false);
  return true;
}

bool native_to_sevalue(const qn::ValueMapIntKey& from, se::Value* to, se::Object* ctx) {
  se::HandleObject obj(se::Object::createPlainObject());
  se::Value tmp;
  for (const auto& entry : from) {
    if (!native_to_sevalue(entry.second, &tmp, ctx)) {
      to->setUndefined();
      return false;
    }
    obj->setProperty(std::to_string(entry.first).c_str(), tmp);
  }
  to->setObject(obj.get(), false);
  return true;
}

bool native_to_sevalue(const qn::ValueVector& from, se::Value* to, se::Object* ctx) {
  se::HandleObject arr(se::Object::createArrayObject(from.size()));
  se::Value tmp;
  for (size_t i = 0; i < from.size(); ++i) {
    // An element with no script form (a byte) takes its slot as undefined; the rest still arrive.
    if (!native_to_sevalue(from[i], &tmp, ctx)) tmp.setUndefined();
    arr->setArrayElement(static_cast<uint32_t>(i), tmp);
  }
  to->setObject(arr.get(), true);
  return true;
}

// ---- byte buffers ---------------------------------------------------------------------------------

namespace {
// The bytes a typed array views or an ArrayBuffer holds; false for any other value.
bool bufferBytes(const se::Value& from, uint8_t** ptr, size_t* len) {
  if (!from.isObject()) return false;
  se::Object* obj = from.toObject();
  if (obj->isTypedArray()) return obj->getTypedArrayData(ptr, len);
  if (obj->isArrayBuffer()) return obj->getArrayBufferData(ptr, len);
  return false;
}
}  // namespace

bool sevalue_to_native(const se::Value& from, qn::Data* to, se::Object* /*ctx*/) {
  uint8_t* ptr = nullptr;
  size_t len = 0;
  if (!bufferBytes(from, &ptr, &len) || len > UINT32_MAX) {
    reportPrecondition(kConversionsSource, __LINE__, "sevalue_to_native", "Convert parameter to Data failed!");
    return false;
  }
  if (len == 0) {
    to->clear();
    return true;
  }
  return to->copy(ptr, static_cast<uint32_t>(len));
}

bool native_to_sevalue(const qn::Data& from, se::Value* to, se::Object* /*ctx*/) {
  se::HandleObject buf(se::Object::createArrayBufferObject(from.getBytes(), from.isNull() ? 0 : from.getSize()));
  to->setObject(buf.get(), false);
  return true;
}

bool Data_to_Uint8Array(const qn::Data& from, se::Value* to) {
  if (from.isNull()) {
    to->setNull();
    return true;
  }
  se::HandleObject buf(se::Object::createArrayBufferObject(from.getBytes(), from.getSize()));
  se::HandleObject arr(
      se::Object::createTypedArrayWithBuffer(se::Object::TypedArrayType::UINT8, buf.get(), 0, from.getSize()));
  to->setObject(arr.get(), true);
  return true;
}

bool sevalue_to_native(const se::Value& from, qn::ArrayBuffer** to, se::Object* /*ctx*/) {
  auto* holder = new qn::ArrayBuffer();
  static_cast<qn::RefCounted*>(holder)->addRef();
  bool taken = false;
  if (from.isObject()) {
    se::Object* obj = from.toObject();
    if (obj->isArrayBuffer()) {
      taken = holder->setJSArrayBuffer(obj);
    } else if (obj->isTypedArray()) {
      se::Value buffer;
      if (obj->getProperty("buffer", &buffer, false) && buffer.isObject()) taken = holder->setJSArrayBuffer(buffer.toObject());
    }
  }
  if (!taken) {
    static_cast<qn::RefCounted*>(holder)->release();
    return false;
  }
  *to = holder;
  qn::AutoreleasePool::addObject(holder);  // a native owner that keeps it adds its own reference
  return true;
}

bool native_to_sevalue(const qn::ArrayBuffer& from, se::Value* to, se::Object* /*ctx*/) {
  if (from.getJSArrayBuffer() == nullptr) {
    to->setNull();
  } else {
    to->setObject(from.getJSArrayBuffer(), false);
  }
  return true;
}

bool sevalue_to_native(const se::Value& from, std::vector<uint8_t>* to, se::Object* /*ctx*/) {
  if (from.isNullOrUndefined()) {
    to->clear();
    return true;
  }
  uint8_t* ptr = nullptr;
  size_t len = 0;
  if (bufferBytes(from, &ptr, &len)) {
    to->assign(ptr, ptr + len);
    return true;
  }
  if (from.isObject() && from.toObject()->isArray()) {
    se::Object* arr = from.toObject();
    uint32_t n = 0;
    arr->getArrayLength(&n);
    if (!qn::conv::listLengthFits(n)) return false;
    to->resize(n);
    se::Value tmp;
    for (uint32_t i = 0; i < n; ++i) {
      arr->getArrayElement(i, &tmp);
      (*to)[i] = tmp.toUint8();
    }
    return true;
  }
  se::logWithTag(1, "E/", "type error, ArrayBuffer/TypedArray/Array expected!");
  return false;
}

// ---- atlas page textures --------------------------------------------------------------------------

namespace {
// The middleware texture a value wraps: only a live wrapper of the texture class (or a subclass), never
// another class's native object read as a texture.
qn::middleware::Texture2D* pageTexture(const se::Value& v) {
  if (!v.isObject() || js_qn_middleware_Texture2D_class == nullptr) return nullptr;
  se::Object* obj = v.toObject();
  if (obj->getClass() != js_qn_middleware_Texture2D_class && !obj->isInstanceOf(js_qn_middleware_Texture2D_class)) {
    return nullptr;
  }
  return static_cast<qn::middleware::Texture2D*>(obj->getPrivateData());
}
}  // namespace

bool sevalue_to_native(const se::Value& from, qn::AtlasTextureMap* to, se::Object* /*ctx*/) {
  std::vector<std::string> keys;
  if (!from.isObject() || !from.toObject()->getAllKeys(&keys)) {
    to->clear();  // the entries' references go with them
    return false;
  }
  se::Object* obj = from.toObject();
  se::Value v;
  for (const std::string& key : keys) {
    if (key.find(".png") == std::string::npos) continue;
    qn::middleware::Texture2D* texture = obj->getProperty(key.c_str(), &v, false) ? pageTexture(v) : nullptr;
    if (texture == nullptr) {
      to->clear();
      return false;
    }
    (*to)[key] = texture;  // one reference gained; a replaced entry's texture released
  }
  return true;
}

namespace {
template <typename Variant>
void attachView(Variant* to, se::Object* obj) {
  std::visit(
      [obj](auto& view) {
        using V = std::decay_t<decltype(view)>;
        if constexpr (!std::is_same_v<V, std::monostate>) view.setScriptTypedArray(obj);
      },
      *to);
}
}  // namespace

bool sevalue_to_native(const se::Value& from, qn::TypedArray* to, se::Object* /*ctx*/) {
  // Undefined, null and other objects attach nothing; a number, text, flag or BigInt is never read as an
  // array and fails.
  if (from.isNullOrUndefined()) return true;
  if (!from.isObject()) return false;
  if (!from.toObject()->isTypedArray()) return true;
  se::Object* obj = from.toObject();
  if (std::holds_alternative<std::monostate>(*to)) {
    using T = se::Object::TypedArrayType;
    switch (obj->getTypedArrayType()) {
      case T::INT8: to->emplace<qn::TypedArrayTemp<int8_t>>(); break;
      case T::INT16: to->emplace<qn::TypedArrayTemp<int16_t>>(); break;
      case T::INT32: to->emplace<qn::TypedArrayTemp<int32_t>>(); break;
      case T::UINT8: to->emplace<qn::TypedArrayTemp<uint8_t>>(); break;
      case T::UINT16: to->emplace<qn::TypedArrayTemp<uint16_t>>(); break;
      case T::UINT32: to->emplace<qn::TypedArrayTemp<uint32_t>>(); break;
      case T::FLOAT32: to->emplace<qn::TypedArrayTemp<float>>(); break;
      case T::FLOAT64: to->emplace<qn::TypedArrayTemp<double>>(); break;
      default: break;  // no alternative for clamped bytes
    }
  }
  attachView(to, obj);
  return true;
}

bool sevalue_to_native(const se::Value& from, qn::IndexArray* to, se::Object* /*ctx*/) {
  if (from.isObject() && from.toObject()->isTypedArray()) attachView(to, from.toObject());
  return true;
}

namespace {
bool typedFieldFrom(const se::Value& from, qn::TypedArrayBase* to) {
  if (from.isNullOrUndefined()) {
    to->reset();
    return true;
  }
  if (!from.isObject() || !from.toObject()->isTypedArray()) return false;
  return to->setScriptTypedArray(from.toObject());
}
bool typedFieldTo(const qn::TypedArrayBase& from, se::Value* to) {
  if (from.getScriptTypedArray() == nullptr) {
    to->setNull();
  } else {
    to->setObject(from.getScriptTypedArray());
  }
  return true;
}
}  // namespace

bool sevalue_to_native(const se::Value& from, qn::TypedArrayTemp<float>* to, se::Object* /*ctx*/) {
  return typedFieldFrom(from, to);
}
bool sevalue_to_native(const se::Value& from, qn::TypedArrayTemp<uint16_t>* to, se::Object* /*ctx*/) {
  return typedFieldFrom(from, to);
}
bool sevalue_to_native(const se::Value& from, qn::TypedArrayTemp<uint32_t>* to, se::Object* /*ctx*/) {
  return typedFieldFrom(from, to);
}
bool native_to_sevalue(const qn::TypedArrayTemp<float>& from, se::Value* to, se::Object* /*ctx*/) {
  return typedFieldTo(from, to);
}
bool native_to_sevalue(const qn::TypedArrayTemp<uint16_t>& from, se::Value* to, se::Object* /*ctx*/) {
  return typedFieldTo(from, to);
}
bool native_to_sevalue(const qn::TypedArrayTemp<uint32_t>& from, se::Value* to, se::Object* /*ctx*/) {
  return typedFieldTo(from, to);
}

// ---- typed views ----------------------------------------------------------------------------------

namespace qn {

TypedArrayBase::TypedArrayBase(const TypedArrayBase& o) { *this = o; }

TypedArrayBase& TypedArrayBase::operator=(const TypedArrayBase& o) {
  if (this == &o) return *this;
  if (o._jsTypedArray != nullptr) {
    o._jsTypedArray->incRef();
    o._jsTypedArray->root();
  }
  reset();
  _jsTypedArray = o._jsTypedArray;
  _buffer = o._buffer;
  _byteOffset = o._byteOffset;
  _byteLength = o._byteLength;
  return *this;
}

TypedArrayBase::~TypedArrayBase() { reset(); }

void TypedArrayBase::reset() {
  if (_jsTypedArray != nullptr) {
    _jsTypedArray->unroot();
    _jsTypedArray->decRef();
    _jsTypedArray = nullptr;
  }
  _buffer = nullptr;
  _byteOffset = 0;
  _byteLength = 0;
}

bool TypedArrayBase::setScriptTypedArray(se::Object* typedArray) {
  if (typedArray == _jsTypedArray && typedArray != nullptr) return true;
  if (typedArray == nullptr || !typedArray->isTypedArray()) {
    reset();
    return false;
  }
  se::Value buffer;
  se::Value offset;
  se::Value length;
  if (!typedArray->getProperty("buffer", &buffer, true) || !buffer.isObject()) {
    reset();
    return false;
  }
  typedArray->getProperty("byteOffset", &offset, true);
  typedArray->getProperty("byteLength", &length, true);
  IntrusivePtr<ArrayBuffer> holder(new ArrayBuffer());
  if (!holder->setJSArrayBuffer(buffer.toObject())) {
    reset();
    return false;
  }
  const uint32_t off = offset.toUint32();
  const uint32_t len = length.toUint32();
  // The view must lie inside its buffer; otherwise nothing is attached.
  if (static_cast<uint64_t>(off) + len > holder->byteLength()) {
    reset();
    return false;
  }
  typedArray->incRef();
  typedArray->root();
  reset();
  _jsTypedArray = typedArray;
  _buffer = holder;
  _byteOffset = off;
  _byteLength = len;
  return true;
}

uint8_t* TypedArrayBase::bytes() const { return _buffer ? _buffer->getData() + _byteOffset : nullptr; }

}  // namespace qn
