#include "bindings/manual/jsb_conversions_assets.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bindings/kit/Kit.h"
#include "bindings/manual/jsb_conversions.h"

namespace {

template <typename F>
void forEachOwnKey(const se::Value& from, F&& fn) {
  if (!from.isObject()) return;
  se::Object* obj = from.toObject();
  std::vector<std::string> keys;
  if (!obj->getAllKeys(&keys)) return;
  se::Value v;
  for (const auto& key : keys) {
    if (!obj->getProperty(key.c_str(), &v, false)) continue;
    fn(key, v);
  }
}

bool stringRule(const se::Value& v, std::string* out) {
  if (v.isString()) {
    *out = v.toString();
    return true;
  }
  if (v.isNumber()) {
    char buf[32];
    snprintf(buf, sizeof(buf), "%.17g", v.toDouble());
    *out = buf;
    return true;
  }
  out->clear();
  return v.isNullOrUndefined();
}

void floatsTo(const std::vector<float>& list, se::Value* to) {
  se::HandleObject arr(se::Object::createArrayObject(list.size()));
  for (size_t i = 0; i < list.size(); ++i) arr->setArrayElement(static_cast<uint32_t>(i), se::Value(list[i]));
  to->setObject(arr.get(), false);
}

}  // namespace

bool sevalue_to_native(const se::Value& from, qn::MacroRecord* to, se::Object* /*ctx*/) {
  forEachOwnKey(from, [to](const std::string& key, const se::Value& v) {
    auto entry = (*to)[key];  // writes go through the record
    if (v.isNumber()) {
      entry = v.toInt32();
    } else if (v.isBoolean()) {
      entry = v.toBoolean();
    } else if (v.isString()) {
      entry = v.toString();
    }
  });
  return true;
}

bool native_to_sevalue(const qn::MacroRecord& from, se::Value* to, se::Object* /*ctx*/) {
  se::HandleObject obj(se::Object::createPlainObject());
  for (const auto& e : from) {
    se::Value v;
    if (const auto* i = boost::variant2::get_if<int32_t>(&e.second)) {
      v.setInt32(*i);
    } else if (const auto* b = boost::variant2::get_if<bool>(&e.second)) {
      v.setBoolean(*b);
    } else if (const auto* s = boost::variant2::get_if<std::string>(&e.second)) {
      v.setString(*s);
    }
    obj->setProperty(e.first.c_str(), v);
  }
  to->setObject(obj.get(), false);
  return true;
}

bool sevalue_to_native(const se::Value& from, qn::IHandleInfo* to, se::Object* /*ctx*/) {
  if (!from.isObject()) {
    to->name.clear();
    return false;
  }
  se::Object* arr = from.toObject();
  se::Value e;
  arr->getArrayElement(0, &e);
  const bool ok = stringRule(e, &to->name);
  arr->getArrayElement(1, &e);
  to->offset = e.toUint32();
  arr->getArrayElement(2, &e);
  to->targetType = static_cast<qn::gfx::Type>(e.toUint32());
  return ok;
}

bool native_to_sevalue(const qn::IHandleInfo& from, se::Value* to, se::Object* /*ctx*/) {
  se::HandleObject arr(se::Object::createArrayObject(3));
  arr->setArrayElement(0, se::Value(from.name));
  arr->setArrayElement(1, se::Value(static_cast<double>(from.offset)));
  arr->setArrayElement(2, se::Value(static_cast<int32_t>(from.targetType)));
  to->setObject(arr.get(), false);
  return true;
}

bool native_to_sevalue(const qn::PropertyEditorValue& from, se::Value* to, se::Object* /*ctx*/) {
  if (const auto* s = boost::variant2::get_if<std::string>(&from)) {
    to->setString(*s);
  } else if (const auto* b = boost::variant2::get_if<bool>(&from)) {
    to->setBoolean(*b);
  } else if (const auto* f = boost::variant2::get_if<float>(&from)) {
    to->setDouble(*f);
  } else if (const auto* l = boost::variant2::get_if<std::vector<float>>(&from)) {
    floatsTo(*l, to);
  } else {
    to->setUndefined();
  }
  return true;
}

bool native_to_sevalue(const qn::IPropertyValue& from, se::Value* to, se::Object* /*ctx*/) {
  if (const auto* l = boost::variant2::get_if<std::vector<float>>(&from)) {
    floatsTo(*l, to);
  } else if (const auto* s = boost::variant2::get_if<std::string>(&from)) {
    to->setString(*s);
  }
  return true;
}

bool native_to_sevalue(const qn::DefineEditorValue& from, se::Value* to, se::Object* /*ctx*/) {
  if (const auto* s = boost::variant2::get_if<std::string>(&from)) {
    to->setString(*s);
  } else if (const auto* b = boost::variant2::get_if<bool>(&from)) {
    to->setBoolean(*b);
  }
  return true;
}

bool sevalue_to_native(const se::Value& from, qn::DefineEditorValue* to, se::Object* /*ctx*/) {
  if (from.isString()) {
    *to = from.toString();
  } else if (from.isBoolean()) {
    *to = from.toBoolean();
  }
  return true;
}

bool native_to_sevalue(const std::vector<bool>& from, se::Value* to, se::Object* /*ctx*/) {
  se::HandleObject arr(se::Object::createArrayObject(from.size()));
  for (size_t i = 0; i < from.size(); ++i) arr->setArrayElement(static_cast<uint32_t>(i), se::Value(bool(from[i])));
  to->setObject(arr.get(), false);
  return true;
}

bool native_to_sevalue(const qn::IPreCompileInfoValueType& from, se::Value* to, se::Object* ctx) {
  if (const auto* flags = boost::variant2::get_if<std::vector<bool>>(&from)) {
    return native_to_sevalue(*flags, to, ctx);
  }
  if (const auto* ints = boost::variant2::get_if<std::vector<int32_t>>(&from)) {
    return qn::kit::toScript(*ints, to, ctx, nullptr);
  }
  if (const auto* texts = boost::variant2::get_if<std::vector<std::string>>(&from)) {
    return qn::kit::toScript(*texts, to, ctx, nullptr);
  }
  to->setUndefined();
  return true;
}

bool sevalue_to_native(const se::Value& from, qn::IPreCompileInfo* to, se::Object* ctx) {
  if (!from.isObject()) return false;
  forEachOwnKey(from, [&](const std::string& key, const se::Value& v) {
    qn::IPreCompileInfoValueType& entry = (*to)[key];
    // Only arrays are option values; anything else is refused here rather than reported as a broken value.
    if (!v.isObject() || !v.toObject()->isArray()) return;
    uint32_t n = 0;
    v.toObject()->getArrayLength(&n);
    qn::IPreCompileInfoValueType fresh;
    if (n == 0) {
      entry = std::vector<bool>();  // an empty array: an empty list of flags
    } else if (sevalue_to_native(v, &fresh, ctx)) {
      entry = std::move(fresh);  // an array of anything else keeps the entry as it was
    }
  });
  return true;
}

namespace {

constexpr qn::kit::Module kPropertyValues{"bindings/auto/jsb_assets_auto", qn::kit::EnumArg::Uint32, true, false};

bool propertyTo(const qn::MaterialProperty& from, se::Value* to, se::Object* ctx) {
  namespace v2 = boost::variant2;
  return v2::visit(
      [&](const auto& v) -> bool {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, v2::monostate>) {
          to->setUndefined();
          return true;
        } else if constexpr (std::is_same_v<T, float>) {
          to->setFloat(v);
          return true;
        } else if constexpr (std::is_same_v<T, int32_t>) {
          to->setInt32(v);
          return true;
        } else if constexpr (qn::kit::IsIntrusive<T>::value) {
          if (!v) {
            to->setNull();
            return true;
          }
          return qn::kit::wrapPointer(v.get(), to, nullptr, false, true);
        } else {
          // Math values: a live view of the stored value, owned by the material's script object.
          if (ctx != nullptr) return qn::kit::wrapFieldView(const_cast<T*>(&v), ctx, to);
          return qn::kit::toScript<T>(v, to, nullptr, &kPropertyValues);
        }
      },
      from);
}

}  // namespace

bool materialPropertyToScript(const qn::MaterialPropertyVariant& from, se::Value* to, se::Object* ctx) {
  namespace v2 = boost::variant2;
  if (const auto* one = v2::get_if<qn::MaterialProperty>(&from)) return propertyTo(*one, to, ctx);
  if (const auto* list = v2::get_if<qn::MaterialPropertyList>(&from)) {
    se::HandleObject arr(se::Object::createArrayObject(list->size()));
    se::Value e;
    for (size_t i = 0; i < list->size(); ++i) {
      e.setUndefined();
      propertyTo((*list)[i], &e, ctx);
      arr->setArrayElement(static_cast<uint32_t>(i), e);
    }
    to->setObject(arr.get());
    return true;
  }
  to->setUndefined();
  return true;
}

bool native_to_sevalue(const qn::MaterialPropertyRef& from, se::Value* to, se::Object* ctx) {
  if (from.value == nullptr) {
    to->setNull();
    return true;
  }
  return materialPropertyToScript(*from.value, to, ctx);
}
