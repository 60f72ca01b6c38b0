// Script values into the render scene's settings, material property values, macro records and effect
// option values.
#include "bindings/manual/jsb_conversions_scene.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include <v8-context.h>
#include <v8-isolate.h>
#include <v8-object.h>

#include "bindings/jswrapper/State.h"
#include "bindings/kit/Kit.h"
#include "bindings/manual/jsb_conversions.h"
#include "core/assets/TextureBase.h"
#include "core/assets/TextureCube.h"
#include "renderer/gfx-base/GFXTexture.h"
#include "scene/Fog.h"
#include "scene/Shadow.h"
#include "scene/Skybox.h"

using qn::conv::kConversionsSource;
using qn::conv::reportPrecondition;

namespace {

#define QN_CONV_REPORT(...) reportPrecondition(kConversionsSource, __LINE__, "sevalue_to_native", __VA_ARGS__)

// Reads one settings property (cached name): missing is reported and gives false.
bool readSetting(se::Object* obj, const char* name, se::Value* out) {
  if (obj->getProperty(name, out, true)) return true;
  qn::conv::reportMissingProperty(name);
  return false;
}

// The boolean rule for settings members: undefined and null false, a Number != 0, else toBoolean.
bool settingBool(const se::Value& v) { return qn::kit::boolFrom(v); }

// A nested math conversion into a value starting at zero; a failure is reported under the property name.
template <typename T>
bool settingValue(const se::Value& v, const char* name, T* out) {
  if (sevalue_to_native(v, out, nullptr)) return true;
  qn::conv::reportPropertyFailed(name);
  return false;
}

// The native object a script object wraps, trusted only when the wrapper's class is cls or derives from
// it: a wrapper of another class must never be read as a texture. Undefined, null, plain objects and
// wrappers of other classes give null.
void* wrappedOfClass(const se::Value& v, const se::Class* cls) {
  if (!v.isObject()) return nullptr;
  void* raw = nullptr;
  if (!qn::kit::pointerFrom(v, &raw, cls)) return nullptr;
  return raw;
}

qn::TextureCube* cubeTexture(const se::Value& v) {
  return static_cast<qn::TextureCube*>(wrappedOfClass(v, qn::kit::classOf<qn::TextureCube>()));
}

// A value of the bound math classes (`new jsb.Vec4(...)`) has no fields of its own to read: it stands for
// the native value it wraps. False when obj is of none of them.
template <typename T>
bool wrappedMathValue(const se::Value& from, const se::Class* cls, qn::MaterialProperty* to) {
  if (cls != qn::kit::classOf<T>()) return false;
  const auto* value = static_cast<const T*>(wrappedOfClass(from, cls));
  if (value == nullptr) return false;
  *to = *value;
  return true;
}

template <typename... T>
bool anyWrappedMathValue(const se::Value& from, const se::Class* cls, qn::MaterialProperty* to) {
  return cls != nullptr && (wrappedMathValue<T>(from, cls, to) || ...);
}

int32_t saturatingInt32(double x) {
  if (x >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (x <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(x);
}

bool has(se::Object* obj, const char* name, se::Value* tmp) { return obj->getProperty(name, tmp, true); }

// The same answer as `has` for a property that is usually there: one lookup when it holds a value, the
// presence check only when it reads undefined (a property may exist holding undefined).
bool hasUsually(se::Object* obj, const char* name, se::Value* tmp) {
  if (obj->getPropertyValue(name, tmp) && !tmp->isUndefined()) return true;
  return obj->getProperty(name, tmp, true);
}

bool materialPropertyAfterVectors(const se::Value& from, qn::MaterialProperty* to);

// The names the property rule probes before the matrix and texture shapes.
enum ShapeName { kVal, kX, kY, kZ, kW, kEuler, kShapeNames };
const char* const kShapeTexts[kShapeNames] = {"_val", "x", "y", "z", "w", "getEulerAngles"};

// The rule's probes through se::Object reads.
class ObjectProbe {
 public:
  using Value = se::Value;
  explicit ObjectProbe(se::Object* obj) : _obj(obj) {}
  bool has(ShapeName n, se::Value* out) { return ::has(_obj, kShapeTexts[n], out); }
  bool hasUsually(ShapeName n, se::Value* out) { return ::hasUsually(_obj, kShapeTexts[n], out); }
  static float floatOf(const se::Value& v) { return v.toFloat(); }
  static uint32_t uint32Of(const se::Value& v) { return v.toUint32(); }

 private:
  se::Object* _obj;
};

// The packed-colour and vector shapes of the property rule, probed in its order (the same reads through
// either probe, each with its own values and number readings); false, nothing set, when the object is
// neither.
template <typename Probe>
bool colourOrVectorProperty(Probe& probe, qn::MaterialProperty* to) {
  typename Probe::Value tmp;
  if (probe.has(kVal, &tmp)) {
    const uint32_t packed = Probe::uint32Of(tmp);
    *to = qn::Color(static_cast<uint8_t>(packed & 0xFFU), static_cast<uint8_t>((packed >> 8U) & 0xFFU),
                    static_cast<uint8_t>((packed >> 16U) & 0xFFU), static_cast<uint8_t>(packed >> 24U));
    return true;
  }
  typename Probe::Value x;
  typename Probe::Value y;
  if (!probe.hasUsually(kX, &x) || !probe.hasUsually(kY, &y)) return false;
  typename Probe::Value z;
  typename Probe::Value w;
  if (!probe.hasUsually(kZ, &z)) {
    *to = qn::Vec2(Probe::floatOf(x), Probe::floatOf(y));
  } else if (!probe.hasUsually(kW, &w)) {
    *to = qn::Vec3(Probe::floatOf(x), Probe::floatOf(y), Probe::floatOf(z));
  } else if (probe.has(kEuler, &tmp)) {
    *to = qn::Quaternion(Probe::floatOf(x), Probe::floatOf(y), Probe::floatOf(z), Probe::floatOf(w));
  } else {
    *to = qn::Vec4(Probe::floatOf(x), Probe::floatOf(y), Probe::floatOf(z), Probe::floatOf(w));
  }
  return true;
}

}  // namespace

// ---- settings ---------------------------------------------------------------------------------------

bool sevalue_to_native(const se::Value& from, qn::scene::FogInfo* to, se::Object* /*ctx*/) {
  if (!from.isObject()) {
    QN_CONV_REPORT("Convert parameter to FogInfo failed!");
    return false;
  }
  se::Object* obj = from.toObject();
  se::Value v;
  // The info's type is unsigned; a negative script value keeps its bits, as the int32 read gives them.
  if (readSetting(obj, "type", &v)) to->setType(static_cast<uint32_t>(v.toInt32()));
  if (readSetting(obj, "fogColor", &v)) {
    qn::Color c(0, 0, 0, 0);
    if (settingValue(v, "fogColor", &c)) to->setFogColor(c);
  }
  if (readSetting(obj, "enabled", &v)) to->setEnabled(settingBool(v));
  if (readSetting(obj, "fogDensity", &v)) to->setFogDensity(v.toFloat());
  if (readSetting(obj, "fogStart", &v)) to->setFogStart(v.toFloat());
  if (readSetting(obj, "fogEnd", &v)) to->setFogEnd(v.toFloat());
  if (readSetting(obj, "fogAtten", &v)) to->setFogAtten(v.toFloat());
  if (readSetting(obj, "fogTop", &v)) to->setFogTop(v.toFloat());
  if (readSetting(obj, "fogRange", &v)) to->setFogRange(v.toFloat());
  if (readSetting(obj, "accurate", &v)) to->setAccurate(v.toFloat() != 0.F);
  return true;
}

bool sevalue_to_native(const se::Value& from, qn::scene::ShadowsInfo* to, se::Object* /*ctx*/) {
  if (!from.isObject()) {
    QN_CONV_REPORT("Convert parameter to ShadowInfo failed!");
    return false;
  }
  se::Object* obj = from.toObject();
  se::Value v;
  if (readSetting(obj, "type", &v)) to->setType(v.toInt32());
  if (readSetting(obj, "enabled", &v)) to->setEnabled(settingBool(v));
  if (readSetting(obj, "planeDirection", &v)) {
    qn::Vec3 d(0.F, 0.F, 0.F);
    if (settingValue(v, "planeDirection", &d)) to->setPlaneDirection(d);
  }
  if (readSetting(obj, "planeHeight", &v)) to->setPlaneHeight(v.toFloat());
  if (readSetting(obj, "shadowColor", &v)) {
    qn::Color c(0, 0, 0, 0);
    if (settingValue(v, "shadowColor", &c)) to->setShadowColor(c);
  }
  if (readSetting(obj, "maxReceived", &v)) {
    // Truncated toward zero; negative (and NaN) counts are 0, counts past the range the largest.
    const float f = v.toFloat();
    uint32_t n = 0;
    if (f >= 4294967295.F) {
      n = std::numeric_limits<uint32_t>::max();
    } else if (f > 0.F) {
      n = static_cast<uint32_t>(f);
    }
    to->setMaxReceived(n);
  }
  if (readSetting(obj, "size", &v)) to->setShadowMapSize(v.toFloat());
  return true;
}

bool sevalue_to_native(const se::Value& from, qn::scene::SkyboxInfo* to, se::Object* /*ctx*/) {
  if (!from.isObject()) {
    QN_CONV_REPORT("Convert parameter to SkyboxInfo failed!");
    return false;
  }
  se::Object* obj = from.toObject();
  se::Value v;
  // A map value of another kind than an object (a number, a string) is never read as an object: null.
  if (readSetting(obj, "envmap", &v)) to->setEnvmap(cubeTexture(v));
  if (readSetting(obj, "diffuseMap", &v)) to->setDiffuseMap(cubeTexture(v));
  if (readSetting(obj, "enabled", &v)) to->setEnabled(settingBool(v));
  if (readSetting(obj, "useIBL", &v)) to->setUseIBL(settingBool(v));
  if (readSetting(obj, "useHDR", &v)) to->setUseHDR(settingBool(v));
  if (readSetting(obj, "applyDiffuseMap", &v)) to->setApplyDiffuseMap(settingBool(v));
  return true;
}

// ---- material property values -----------------------------------------------------------------------

bool sevalue_to_native(const se::Value& from, qn::MaterialProperty* to, se::Object* /*ctx*/) {
  if (from.isNullOrUndefined()) {
    *to = boost::variant2::monostate{};
    return true;
  }
  if (from.isNumber()) {
    const double x = from.toDouble();
    if (!std::isnan(x) && std::trunc(x) == x) {  // whole numbers (infinities too) saturate
      *to = saturatingInt32(x);
    } else {
      *to = static_cast<float>(x);
    }
    return true;
  }
  if (!from.isObject()) return false;  // Boolean, String, BigInt

  ObjectProbe probe(from.toObject());
  if (colourOrVectorProperty(probe, to)) return true;
  return materialPropertyAfterVectors(from, to);
}

namespace {
// The rest of the property rule for an object that is neither a packed colour nor a vector.
bool materialPropertyAfterVectors(const se::Value& from, qn::MaterialProperty* to) {
  se::Object* obj = from.toObject();
  se::Value tmp;
  if (has(obj, "m00", &tmp) && has(obj, "m08", &tmp)) {
    // The matrix conversion's result is not consulted: a failed one leaves identity.
    if (has(obj, "m15", &tmp)) {
      qn::Mat4 m;
      sevalue_to_native(from, &m, nullptr);
      *to = m;
    } else {
      qn::Mat3 m;
      sevalue_to_native(from, &m, nullptr);
      *to = m;
    }
    return true;
  }
  if (anyWrappedMathValue<qn::Vec4, qn::Vec3, qn::Vec2, qn::Color, qn::Quaternion, qn::Mat4, qn::Mat3>(
          from, obj->getClass(), to)) {
    return true;
  }
  bool assetTexture = has(obj, "_id", &tmp);
  if (!assetTexture && obj->getClass() != nullptr) {
    const std::string& name = obj->getClass()->getName();
    assetTexture = name == "Texture2D" || name == "TextureCube" || name == "RenderTexture";
  }
  if (assetTexture) {
    auto* tex = static_cast<qn::TextureBase*>(wrappedOfClass(from, qn::kit::classOf<qn::TextureBase>()));
    *to = qn::IntrusivePtr<qn::TextureBase>(tex);
  } else {
    auto* tex = static_cast<qn::gfx::Texture*>(wrappedOfClass(from, qn::kit::classOf<qn::gfx::Texture>()));
    *to = qn::IntrusivePtr<qn::gfx::Texture>(tex);
  }
  return true;
}

// A read value as the se::Value road holds it (undefined for a failed read).
se::Value seValueOf(v8::Local<v8::Value> v) {
  se::Value out;
  if (!v.IsEmpty()) qn::kit::toValue(v, &out);
  return out;
}
float floatOf(v8::Local<v8::Value> v) {
  double d = 0;
  if (!v.IsEmpty() && (qn::kit::smallIntegerOf(v, &d) || qn::kit::heapNumberOf(v, &d))) return static_cast<float>(d);
  return seValueOf(v).toFloat();
}

// The probes of the rule above on a plain object's engine value, in its order and with its reads: `has`
// asks for presence, then reads; `hasUsually` reads, and asks for presence only when it read undefined. The
// values stay engine values (empty when a read failed, which the se::Value road reads as undefined); number
// components are taken in place when the shape is known, anything else by the general rule.
se::PropertyKey gShapeKeys[kShapeNames] = {{"_val"}, {"x"}, {"y"}, {"z"}, {"w"}, {"getEulerAngles"}};

class PlainProbe {
 public:
  using Value = v8::Local<v8::Value>;
  explicit PlainProbe(v8::Local<v8::Object> obj)
      : _isolate(se::Object::getIsolate()), _context(_isolate->GetCurrentContext()), _obj(obj) {}
  static float floatOf(v8::Local<v8::Value> v) { return ::floatOf(v); }
  static uint32_t uint32Of(v8::Local<v8::Value> v) { return seValueOf(v).toUint32(); }

  bool has(ShapeName n, v8::Local<v8::Value>* out) {
    *out = {};
    v8::Local<v8::String> name = se::propertyKey(_isolate, &gShapeKeys[n]);
    if (name.IsEmpty() || !_obj->Has(_context, name).FromMaybe(false)) return false;
    return read(name, out);
  }
  bool hasUsually(ShapeName n, v8::Local<v8::Value>* out) {
    *out = {};
    v8::Local<v8::String> name = se::propertyKey(_isolate, &gShapeKeys[n]);
    if (name.IsEmpty()) return false;
    if (read(name, out) && !(*out)->IsUndefined()) return true;
    return has(n, out);
  }

 private:
  bool read(v8::Local<v8::String> name, v8::Local<v8::Value>* out) {
    if (_obj->Get(_context, name).ToLocal(out)) return true;
    *out = {};
    return false;
  }

  v8::Isolate* _isolate;
  v8::Local<v8::Context> _context;
  v8::Local<v8::Object> _obj;
};

}  // namespace

namespace qn {
bool v8value_to_native(v8::Local<v8::Value> from, MaterialProperty* to, se::Object* ctx) {
  // The vector and colour shapes of a plain object, the usual uniform values; wrapped objects, other
  // shapes (matrices, textures) and values that are not objects go the se::Value road from where the
  // probes stop, which reads nothing twice.
  if (from->IsObject() && qn::kit::wrapperOf(from) == nullptr) {
    PlainProbe probe(from.As<v8::Object>());
    if (colourOrVectorProperty(probe, to)) return true;
    se::Value value;
    qn::kit::toValue(from, &value);
    return materialPropertyAfterVectors(value, to);
  }
  se::Value value;
  qn::kit::toValue(from, &value);
  return sevalue_to_native(value, to, ctx);
}
}  // namespace qn

// ---- macros -----------------------------------------------------------------------------------------

bool sevalue_to_native(const se::Value& from, qn::MacroValue* to, se::Object* /*ctx*/) {
  if (from.isNumber()) {
    *to = from.toInt32();
  } else if (from.isString()) {
    *to = from.toString();
  } else if (from.isBoolean()) {
    *to = from.toBoolean();
  } else {
    return false;
  }
  return true;
}

bool sevalue_to_native(const se::Value& from, std::vector<qn::MacroRecord>* to, se::Object* ctx) {
  if (from.isNullOrUndefined()) {
    to->clear();
    return true;
  }
  if (!from.isObject()) {
    QN_CONV_REPORT("sevalue_to_native(qnstd::vector<qn::MacroRecord>), not an object");
    return false;
  }
  se::Object* arr = from.toObject();
  if (!arr->isArray()) {
    // An object that is not an array is never read as one: the list becomes empty.
    to->clear();
    return true;
  }
  uint32_t n = 0;
  arr->getArrayLength(&n);
  if (!qn::conv::listLengthFits(n)) return false;
  to->resize(n);
  se::Value element;
  se::Value value;
  std::vector<std::string> keys;
  for (uint32_t i = 0; i < n; ++i) {
    if (!arr->getArrayElement(i, &element) || !element.isObject()) continue;  // record i kept
    se::Object* obj = element.toObject();
    keys.clear();
    if (!obj->getAllKeys(&keys)) {
      (*to)[i].clear();
      continue;
    }
    qn::MacroRecord record;
    for (const std::string& key : keys) {
      qn::MacroValue mv;
      // Stored even when the value does not convert: such a key holds an empty macro value.
      if (obj->getProperty(key.c_str(), &value, false)) sevalue_to_native(value, &mv, ctx);
      record[key] = std::move(mv);
    }
    (*to)[i] = std::move(record);
  }
  return true;
}

// ---- effect option and editor values ----------------------------------------------------------------

bool sevalue_to_native(const se::Value& from, std::vector<bool>* to, se::Object* /*ctx*/) {
  if (from.isNullOrUndefined()) {
    to->clear();
    return true;
  }
  if (!from.isObject() || !from.toObject()->isArray()) return false;
  se::Object* arr = from.toObject();
  uint32_t n = 0;
  arr->getArrayLength(&n);
  if (!qn::conv::listLengthFits(n)) return false;
  to->assign(n, false);
  se::Value e;
  for (uint32_t i = 0; i < n; ++i) {
    if (arr->getArrayElement(i, &e)) (*to)[i] = e.toBoolean();
  }
  return true;
}

bool sevalue_to_native(const se::Value& from, qn::IPreCompileInfoValueType* to, se::Object* ctx) {
  if (!from.isObject() || !from.toObject()->isArray()) {
    QN_CONV_REPORT("faild to convert to IPreCompileInfoValueType");
    return false;
  }
  se::Object* arr = from.toObject();
  uint32_t n = 0;
  arr->getArrayLength(&n);
  if (n == 0) {
    *to = std::vector<bool>();
    return false;
  }
  se::Value first;
  arr->getArrayElement(0, &first);
  if (first.isNumber()) {
    std::vector<int32_t> list;
    qn::kit::vectorFrom(from, &list, ctx, nullptr);
    *to = std::move(list);
  } else if (first.isString()) {
    std::vector<std::string> list;
    qn::kit::vectorFrom(from, &list, ctx, nullptr);
    *to = std::move(list);
  } else if (first.isBoolean()) {
    std::vector<bool> list;
    sevalue_to_native(from, &list, ctx);
    *to = std::move(list);
  } else {
    return false;
  }
  return true;
}

bool sevalue_to_native(const se::Value& from, qn::PropertyEditorValue* to, se::Object* ctx) {
  if (from.isNumber()) {
    *to = from.toFloat();
  } else if (from.isBoolean()) {
    *to = from.toBoolean();
  } else if (from.isString()) {
    *to = from.toString();
  } else if (from.isObject()) {
    std::vector<float> list;
    const bool ok = qn::kit::vectorFrom(from, &list, ctx, nullptr);
    *to = std::move(list);
    return ok;
  } else {
    *to = boost::variant2::monostate{};  // undefined, null, BigInt
  }
  return true;
}

bool sevalue_to_native(const se::Value& from, qn::PropertyInfoValue* to, se::Object* /*ctx*/) {
  if (from.isString()) {
    *to = from.toString();
    return true;
  }
  if (from.isObject() && from.toObject()->isArray()) {
    se::Object* arr = from.toObject();
    uint32_t n = 0;
    arr->getArrayLength(&n);
    if (!qn::conv::listLengthFits(n)) return false;
    std::vector<float> list(n, 0.F);
    se::Value e;
    for (uint32_t i = 0; i < n; ++i) {
      if (arr->getArrayElement(i, &e) && e.isNumber()) list[i] = e.toFloat();
    }
    *to = std::move(list);
  }
  return true;  // any other value leaves it as it was
}

