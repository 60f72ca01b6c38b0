/*
 * Carries a script's callStaticMethod call to a host method found by class name and selector in
 * one shared table. The bound function reads the two names, then execute looks the method up,
 * converts the remaining arguments into HostValue slots by type letter, invokes it and converts
 * the result back. Host classes must register their methods before a script calls them, or the
 * call ends in a not-found code. A failure in execute travels as false plus request.errorCode,
 * which the bound function logs.
 */
#include "bindings/manual/JavaScriptObjCBridge.h"

#include <cstring>
#include <map>
#include <utility>

#include "base/Log.h"
#include "bindings/jswrapper/v8/CallerPosition.h"
#include "bindings/manual/jsb_global_internal.h"
#include "platform/apple/JsbBridge.h"

namespace qn {

namespace {

const char* const kSourceFile = "bindings/manual/JavaScriptObjCBridge";

// Built on first use, so a host class can register from another file's static initializer whatever
// the initialization order. The outer key is the class name, the inner key the selector.
std::map<std::string, std::map<std::string, HostMethod>>& classes() {
  static std::map<std::string, std::map<std::string, HostMethod>> table;
  return table;
}

// The host's own log (the platform log of the phone).
void platformLog(const std::string& text) { log(LogLevel::INFO, "%s", text.c_str()); }

// Casting a NaN or out-of-range double to an integer is undefined behaviour, so both are settled
// before the cast: NaN gives 0, the rest clamp to the nearer limit.
int64_t truncateToInt64(double v) {
  if (!(v == v)) return 0;
  // As a double this literal rounds to 2^63, one above INT64_MAX, so >= catches exactly the large
  // values that do not fit.
  if (v >= 9223372036854775807.0) return INT64_MAX;
  if (v <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(v);
}

uint64_t truncateToUint64(double v) {
  // Negative values wrap rather than clamp to 0: -3.7 truncates to -3 and becomes
  // 18446744073709551613. NaN and values between -1 and 0 fail the inner test and give 0.
  if (!(v == v) || v <= 0) return v <= -1.0 ? static_cast<uint64_t>(truncateToInt64(v)) : 0;
  if (v >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<uint64_t>(v);
}

// Converts script argument `v` for a parameter of type `type`. False with the failure text in *error.
bool convertArgument(const se::Value& v, const std::string& type, HostValue* out, std::string* error) {
  // The script value's own type picks the branch, and the letter must then agree with it: a number
  // is refused for "B", a boolean for "i".
  switch (v.getType()) {
    case se::Value::Type::Number: {
      if (type == "i") {
        out->i = v.toInt32();
      } else if (type == "q") {
        out->i = truncateToInt64(v.toDouble());
      } else if (type == "s") {
        out->i = v.toInt16();
      } else if (type == "I") {
        out->u = v.toUint32();
      } else if (type == "Q") {
        out->u = truncateToUint64(v.toDouble());
      } else if (type == "S") {
        out->u = v.toUint16();
      } else if (type == "f") {
        out->d = v.toFloat();
      } else if (type == "d") {
        out->d = v.toDouble();
      } else if (type == "c") {
        out->i = v.toInt8();
      } else if (type == "C") {
        out->u = v.toUint8();
      } else if (type == "@") {
        out->object = HostObject::numberWithDouble(v.toDouble());
      } else {
        *error = "Unsupported argument type: " + type;
        return false;
      }
      return true;
    }
    case se::Value::Type::Boolean:
      if (type != "B") {
        *error = "Unsupported argument type: " + type;
        return false;
      }
      out->b = v.toBoolean();
      return true;
    case se::Value::Type::String: {
      // Text only goes where the method takes an object; it never stands in for a number.
      if (type != "@") {
        *error = "Unsupported argument type: " + type;
        return false;
      }
      out->object = HostObject::string(makePlatformString(v.toString()));
      return true;
    }
    // Accepted for every letter, even one the number branch would refuse, because the type is not
    // looked at here.
    case se::Value::Type::Undefined:
    case se::Value::Type::Null:
      return true;  // stays zero or nil
    default:
      *error = "Unsupported argument type, se::Value::Type: " + std::to_string(static_cast<int>(v.getType()));
      return false;
  }
}

// Each letter reads one fixed HostValue member, so a method must fill the member that matches its
// returnType: a result stored only in d under "i" comes back as 0. An unlisted letter returns
// false and leaves *out alone.
bool convertResult(const HostValue& r, const std::string& type, se::Value* out) {
  if (type == "@") {
    objcValueToScriptValue(r.object, out);
  } else if (type == "B") {
    out->setBoolean(r.b);
  } else if (type == "i") {
    out->setInt32(static_cast<int32_t>(r.i));
  } else if (type == "s") {
    out->setInt16(static_cast<int16_t>(r.i));
  } else if (type == "c") {
    out->setInt8(static_cast<int8_t>(r.i));
  } else if (type == "I") {
    out->setUint32(static_cast<uint32_t>(r.u));
  } else if (type == "S") {
    out->setUint16(static_cast<uint16_t>(r.u));
  } else if (type == "C") {
    out->setUint8(static_cast<uint8_t>(r.u));
  } else if (type == "q") {
    // A double is exact only up to 2^53 in magnitude: 9007199254740993 reaches the script as
    // 9007199254740992.
    out->setDouble(static_cast<double>(r.i));
  } else if (type == "Q") {
    out->setDouble(static_cast<double>(r.u));
  } else if (type == "f") {
    // Narrowing to float first drops precision the declared type cannot hold: 0.1 arrives as
    // 0.10000000149011612.
    out->setDouble(static_cast<double>(static_cast<float>(r.d)));
  } else if (type == "d") {
    out->setDouble(r.d);
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::shared_ptr<HostObject> HostObject::numberWithDouble(double v) { return numberOfType("d", v); }

std::shared_ptr<HostObject> HostObject::numberOfType(const std::string& objCType, double v) {
  auto o = std::make_shared<HostObject>();
  o->kind = Kind::Number;
  o->objCType = objCType;
  o->value = v;
  return o;
}

std::shared_ptr<HostObject> HostObject::string(std::optional<std::string> text) {
  auto o = std::make_shared<HostObject>();
  o->kind = Kind::String;
  o->text = std::move(text);
  return o;
}

std::shared_ptr<HostObject> HostObject::dictionary() {
  auto o = std::make_shared<HostObject>();
  o->kind = Kind::Dictionary;
  o->description = "{}";
  return o;
}

std::shared_ptr<HostObject> HostObject::other(const std::string& description) {
  auto o = std::make_shared<HostObject>();
  o->kind = Kind::Other;
  o->description = description;
  return o;
}

void HostClassRegistry::registerClassMethod(const std::string& className, const std::string& selector,
                                            HostMethod method) {
  // Indexing creates the class entry with its first method, which is what makes hasClass true;
  // there is no separate step to declare a class.
  classes()[className][selector] = std::move(method);
}

void HostClassRegistry::removeClass(const std::string& className) { classes().erase(className); }

bool HostClassRegistry::hasClass(const std::string& className) { return classes().count(className) != 0; }

// The pointer aims into the table. Map nodes do not move, so later registrations keep it valid,
// but removing the class ends it.
const HostMethod* HostClassRegistry::findMethod(const std::string& className, const std::string& selector) {
  auto c = classes().find(className);
  if (c == classes().end()) return nullptr;
  auto m = c->second.find(selector);
  return m == c->second.end() ? nullptr : &m->second;
}

// A null object becomes undefined, while a string object without text becomes null. Objects with
// no script form are logged and also become undefined; the call still succeeds, because no failure
// is passed back to convertResult.
void objcValueToScriptValue(const std::shared_ptr<HostObject>& object, se::Value* out) {
  if (!object) {
    out->setUndefined();
    return;
  }
  switch (object->kind) {
    case HostObject::Kind::Number: {
      static const char* const kNumeric[] = {"i", "q", "s", "I", "Q", "S", "f", "d", "c", "C"};
      if (object->objCType == "B") {
        out->setBoolean(object->value != 0.0);
        return;
      }
      // "B" was taken out above because it must become a boolean; these letters all leave as a
      // plain double.
      for (const char* t : kNumeric) {
        if (object->objCType == t) {
          out->setDouble(object->value);
          return;
        }
      }
      QN_LOG_ERROR_AT(kSourceFile, __LINE__, "Unknown number type: %s", object->objCType.c_str());
      out->setUndefined();
      return;
    }
    case HostObject::Kind::String:
      if (object->text) {
        out->setString(*object->text);
      } else {
        out->setNull();
      }
      return;
    case HostObject::Kind::Dictionary:
      QN_LOG_ERROR_AT(kSourceFile, __LINE__, "JavaScriptObjCBridge doesn't support to bind NSDictionary!");
      out->setUndefined();
      return;
    case HostObject::Kind::Other:
      out->setString(object->description);
      return;
  }
}

// The first failing check decides the code, so an unknown class with an empty method name reports
// kClassNotFound, not kMethodNotFound. Success does not write errorCode, which keeps the value the
// request came with.
bool JavaScriptObjCBridge::execute(StaticCallRequest& request, const se::ValueArray& args, se::Value* result) {
  try {
    PlatformString className = makePlatformString(request.className);
    PlatformString methodName = makePlatformString(request.methodName);
    if (!className || !methodName) {
      request.errorCode = kInvalidRequest;
      return false;
    }
    if (!HostClassRegistry::hasClass(*className)) {
      request.errorCode = kClassNotFound;
      return false;
    }
    if (methodName->empty()) {
      request.errorCode = kMethodNotFound;
      return false;
    }
    const HostMethod* method = HostClassRegistry::findMethod(*className, *methodName);
    if (method == nullptr) {
      platformLog(*className + "." + *methodName + " method isn't found!");
      request.errorCode = kMethodNotFound;
      return false;
    }
    // args still begins with the two names, so a method with two parameters needs exactly four
    // script arguments. Missing ones are not filled in and extra ones are not dropped.
    if (method->argumentTypes.size() + 2 != args.size()) {
      request.errorCode = kInvalidRequest;
      return false;
    }
    // Slots start zeroed, and a null or undefined argument relies on that, since its conversion
    // writes nothing.
    std::vector<HostValue> hostArgs(method->argumentTypes.size());
    for (size_t k = 2; k < args.size(); ++k) {
      std::string error;
      if (!convertArgument(args[k], method->argumentTypes[k - 2], &hostArgs[k - 2], &error)) {
        platformLog(error);
        request.errorCode = kTypeNotSupported;
        return false;
      }
    }
    // An empty invoke yields a zeroed slot, so an "i" method registered without a function returns
    // 0.
    HostValue r = method->invoke ? method->invoke(hostArgs) : HostValue();
    if (method->returnType == "v" || method->returnType.empty()) return true;
    if (!convertResult(r, method->returnType, result)) {
      platformLog("not support return type = " + method->returnType);
      request.errorCode = kTypeNotSupported;
      return false;
    }
    return true;
  } catch (const HostException& e) {
    // Only HostException is turned into a code; an exception of another type leaves execute.
    platformLog(std::string("EXCEPTION THROW: ") + e.what());
    request.errorCode = kExceptionThrown;
    return false;
  }
}

}  // namespace qn

namespace {

const char* const kBindingSource = "bindings/manual/JavaScriptObjCBridge";

using qn::jsbrt::argumentError;
using qn::jsbrt::stringRule;

se::Class* gBridgeClass = nullptr;

bool JavaScriptObjCBridge_finalize(se::State& /*s*/) { return true; }
SE_BIND_FINALIZE_FUNC(JavaScriptObjCBridge_finalize)

bool JavaScriptObjCBridge_constructor(se::State& s) {
  auto* holder = se::makeSharedHolder(new (std::nothrow) qn::JavaScriptObjCBridge());
  if (holder != nullptr) s.thisObject()->setPrivateObject(holder);
  return true;
}
SE_BIND_CTOR(JavaScriptObjCBridge_constructor, gBridgeClass, JavaScriptObjCBridge_finalize)

bool JavaScriptObjCBridge_callStaticMethod(se::State& s) {
  const auto& args = s.args();
  // Guards the reads of args[0] and args[1] below; matching the count to the method's parameters
  // is left to execute.
  if (args.size() < 2) {
    se::logWithCaller(1, "[SE_ERROR]", " (%s, %d): wrong number of arguments: %d, was expecting >=2", kBindingSource,
                      __LINE__, static_cast<int>(args.size()));
    return false;
  }
  auto* self = static_cast<qn::JavaScriptObjCBridge*>(s.nativeThisObject());
  if (self == nullptr) return true;  // a foreign receiver: no native bridge
  qn::JavaScriptObjCBridge::StaticCallRequest request;
  if (!stringRule(args[0], &request.className)) {
    argumentError(kBindingSource, __LINE__, "JavaScriptObjCBridge_callStaticMethod", "Converting class name failed!");
    return false;
  }
  if (!stringRule(args[1], &request.methodName)) {
    argumentError(kBindingSource, __LINE__, "JavaScriptObjCBridge_callStaticMethod", "Converting method name failed!");
    return false;
  }
  if (!self->execute(request, args, &s.rval())) {
    s.rval().setUndefined();
    se::logWithTag(1, "[SE_ERROR]", " (%s, %d): call (%s.%s) failed, result code: %d", kBindingSource, __LINE__,
                   request.className.c_str(), request.methodName.c_str(), request.errorCode);
    return false;
  }
  return true;
}
SE_BIND_FUNC(JavaScriptObjCBridge_callStaticMethod)

}  // namespace

bool register_javascript_objc_bridge(se::Object* global) {
  se::Class* cls = se::Class::create("JavaScriptObjCBridge", global, nullptr, _SE(JavaScriptObjCBridge_constructor));
  if (cls == nullptr) return false;
  cls->defineFinalizeFunction(_SE(JavaScriptObjCBridge_finalize));
  cls->defineFunction("callStaticMethod", _SE(JavaScriptObjCBridge_callStaticMethod));
  cls->install();
  se::JSBClassRegistry::insert<qn::JavaScriptObjCBridge>(cls);
  gBridgeClass = cls;
  se::ScriptEngine::getInstance()->clearException();
  return true;
}
