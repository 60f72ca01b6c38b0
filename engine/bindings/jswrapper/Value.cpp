#include "bindings/jswrapper/Value.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>

#include "bindings/jswrapper/v8/Object.h"

namespace se {

Value Value::Undefined;
// The cast selects the const char* constructor, whose setString() turns a null pointer into Null.
Value Value::Null{static_cast<const char*>(nullptr)};
ValueArray EmptyValueArray;

Value::Value(const Value& v) : Value() { *this = v; }
Value::Value(Value&& v) noexcept : Value() { *this = std::move(v); }
Value::Value(bool v) : Value() { setBoolean(v); }
Value::Value(int8_t v) : Value() { setInt8(v); }
Value::Value(uint8_t v) : Value() { setUint8(v); }
Value::Value(int16_t v) : Value() { setInt16(v); }
Value::Value(uint16_t v) : Value() { setUint16(v); }
Value::Value(int32_t v) : Value() { setInt32(v); }
Value::Value(uint32_t v) : Value() { setUint32(v); }
Value::Value(float v) : Value() { setFloat(v); }
Value::Value(double v) : Value() { setDouble(v); }
Value::Value(int64_t v) : Value() { setInt64(v); }
Value::Value(uint64_t v) : Value() { setUint64(v); }
Value::Value(const char* v) : Value() { setString(v); }
Value::Value(const std::string& v) : Value() { setString(v); }
Value::Value(Object* o, bool autoRootUnroot) : Value() { setObject(o, autoRootUnroot); }
Value::Value(const HandleObject& o, bool autoRootUnroot) : Value() { setObject(o.get(), autoRootUnroot); }

// Does nothing when the type stays the same, so code that swaps one object for another must
// release the old one itself, as setObject() and the move assignment do.
void Value::reset(Type type) {
  if (_type == type) return;
  if (_type == Type::Object) {
    Object* old = _u.object;
    bool rooted = _autoRootUnroot;
    // The fields are cleared before the release, so code reached through unroot() or decRef()
    // finds null here, not the object being let go.
    _autoRootUnroot = false;
    _u.object = nullptr;
    if (old != nullptr) {
      if (rooted) old->unroot();
      old->decRef();
    }
  } else if (_type == Type::String) {
    delete _u.string;
  }
  _u.bigint = 0;
  _autoRootUnroot = false;
  // Setters and the move assignment write through this pointer without testing it, so a String
  // must have one from the start.
  if (type == Type::String) _u.string = new std::string();
  _type = type;
}

Value& Value::operator=(const Value& v) {
  if (this == &v) return *this;
  switch (v._type) {
    case Type::Undefined: setUndefined(); break;
    case Type::Null: setNull(); break;
    case Type::Number: setDouble(v._u.number); break;
    case Type::Boolean: setBoolean(v._u.boolean); break;
    case Type::String: setString(*v._u.string); break;
    case Type::Object: setObject(v._u.object, v._autoRootUnroot); break;
    case Type::BigInt: setInt64(v._u.bigint); break;
  }
  return *this;
}

Value& Value::operator=(Value&& v) noexcept {
  if (this == &v) return *this;
  // Both sides now have the same type; a String here has its own buffer to move into.
  reset(v._type);
  if (_type == Type::String) {
    *_u.string = std::move(*v._u.string);
  } else if (_type == Type::Object) {
    // The reference and root pass over unchanged; release what this value held first.
    Object* old = _u.object;
    bool oldRooted = _autoRootUnroot;
    _u.object = v._u.object;
    _autoRootUnroot = v._autoRootUnroot;
    v._u.object = nullptr;
    v._autoRootUnroot = false;
    if (old != nullptr) {
      if (oldRooted) old->unroot();
      old->decRef();
    }
  } else {
    _u = v._u;
  }
  // Leave the source Undefined; its payload no longer owns anything.
  if (v._type == Type::String) {
    // The text has moved out, but the string object still belongs to the source and must be
    // deleted before its pointer is zeroed.
    delete v._u.string;
  }
  v._u.bigint = 0;
  v._type = Type::Undefined;
  v._autoRootUnroot = false;
  return *this;
}

void Value::setNull() { reset(Type::Null); }

void Value::setString(const char* v) {
  if (v == nullptr) {
    setNull();
    return;
  }
  reset(Type::String);
  *_u.string = v;
}

void Value::setString(const std::string& v) {
  reset(Type::String);
  // The argument may be this value's own string, which reset() left in place.
  if (_u.string != &v) *_u.string = v;
}

void Value::setObject(const HandleObject& o, bool autoRootUnroot) { setObject(o.get(), autoRootUnroot); }

void Value::setObject(Object* o, bool autoRootUnroot) {
  if (o == nullptr) {
    setNull();
    return;
  }
  // For the object already held, the reference stays as it is; only a changed flag adds or drops
  // the root.
  if (_type == Type::Object && _u.object == o) {
    if (!_autoRootUnroot && autoRootUnroot) o->root();
    if (_autoRootUnroot && !autoRootUnroot) o->unroot();
    _autoRootUnroot = autoRootUnroot;
    return;
  }
  // The new object is held before the old one is let go: it may be the old one's only keeper.
  o->incRef();
  if (autoRootUnroot) o->root();
  if (_type == Type::Object) {
    Object* old = _u.object;
    bool oldRooted = _autoRootUnroot;
    _u.object = o;
    _autoRootUnroot = autoRootUnroot;
    if (old != nullptr) {
      if (oldRooted) old->unroot();
      old->decRef();
    }
    return;
  }
  reset(Type::Object);
  _u.object = o;
  _autoRootUnroot = autoRootUnroot;
}

// A BigInt beyond 2^53 may be rounded: 9007199254740993 reads as 9007199254740992.
double Value::toDoubleSlow() const {
  switch (_type) {
    case Type::Number: return _u.number;
    case Type::BigInt: return static_cast<double>(_u.bigint);
    case Type::String: {
      // strtod never throws: text without a number at its start reads 0, overflow reads +-HUGE_VAL.
      const char* s = _u.string->c_str();
      return std::strtod(s, nullptr);
    }
    case Type::Boolean: return _u.boolean ? 1.0 : 0.0;
    default: return 0.0;
  }
}

namespace {
int64_t truncateToInt64(double d) {
  if (std::isnan(d)) return 0;
  // As a double this literal is 2^63, the first value too large for the cast, which would be
  // undefined there. The next double below, 2^63 - 1024, still goes through the cast.
  if (d >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}
}  // namespace

// Clamps instead of wrapping: 3e9 gives 2147483647 and -2.9 gives -2. toInt8() then keeps the low
// bits, so 300 reads as 44.
int32_t Value::toInt32() const {
  double d = toDouble();
  if (std::isnan(d)) return 0;
  if (d >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (d <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(d);
}

// The detour through 64 bits makes negatives wrap: -1 gives 4294967295, and 4294967297 gives 1.
uint32_t Value::toUint32() const { return static_cast<uint32_t>(truncateToInt64(toDouble())); }

int64_t Value::toInt64() const {
  if (_type == Type::BigInt) return _u.bigint;
  return truncateToInt64(toDouble());
}

std::string Value::toStringForce() const {
  std::stringstream ss;
  switch (_type) {
    case Type::Undefined: ss << "undefined"; break;
    case Type::Null: ss << "null"; break;
    case Type::Number: {
      char buf[50];
      double d = _u.number;
      if (std::isnan(d)) {
        ss << "nan";  // the C library may print a sign on NaN
      } else {
        // Seventeen significant digits let the text be read back as the same double, so 0.1 prints
        // as 0.10000000000000001 while 3 stays "3". The longest result, about 24 characters, fits
        // the buffer.
        std::snprintf(buf, sizeof(buf), "%.17g", d);
        ss << buf;
      }
      break;
    }
    case Type::Boolean: ss << (_u.boolean ? "true" : "false"); break;
    case Type::String: ss << *_u.string; break;
    case Type::Object: ss << _u.object->toString(); break;
    case Type::BigInt: ss << _u.bigint; break;
    default: ss << "[[BadValueType]]"; break;
  }
  return ss.str();
}

}  // namespace se
