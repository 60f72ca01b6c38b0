#pragma once
// se::Value: the tagged value every argument, result, property and element travels in between native
// code and the script engine. Numbers, booleans and 64-bit integers never allocate; a String owns one heap
// string; an Object holds one reference (and, with autoRootUnroot, one root) on its se::Object.
#include <cstdint>
#include <string>
#include <vector>

namespace se {

class Object;
class HandleObject;

class Value final {
 public:
  enum class Type : uint8_t { Undefined = 0, Null = 1, Number = 2, Boolean = 3, String = 4, Object = 5, BigInt = 6 };

  static Value Undefined;
  static Value Null;

  Value() : _type(Type::Undefined), _autoRootUnroot(false) { _u.bigint = 0; }
  Value(const Value& v);
  Value(Value&& v) noexcept;
  explicit Value(bool v);
  explicit Value(int8_t v);
  explicit Value(uint8_t v);
  explicit Value(int16_t v);
  explicit Value(uint16_t v);
  explicit Value(int32_t v);
  explicit Value(uint32_t v);
  explicit Value(float v);
  explicit Value(double v);
  explicit Value(int64_t v);
  explicit Value(uint64_t v);
  explicit Value(const char* v);
  explicit Value(const std::string& v);
  explicit Value(Object* o, bool autoRootUnroot = false);
  explicit Value(const HandleObject& o, bool autoRootUnroot = false);
  ~Value() {
    if (!ownsNothing()) reset(Type::Undefined);
  }

  Value& operator=(const Value& v);
  Value& operator=(Value&& v) noexcept;

  // Hot setters: types that own nothing switch in place; the rest go through reset().
  void setUndefined() {
    if (ownsNothing()) {
      _u.bigint = 0;
      _type = Type::Undefined;
    } else {
      reset(Type::Undefined);
    }
  }
  void setNull();
  void setBoolean(bool v) {
    if (!ownsNothing()) reset(Type::Boolean);
    _type = Type::Boolean;
    _u.bigint = 0;
    _u.boolean = v;
  }
  void setInt8(int8_t v) { setDouble(v); }
  void setUint8(uint8_t v) { setDouble(v); }
  void setInt16(int16_t v) { setDouble(v); }
  void setUint16(uint16_t v) { setDouble(v); }
  void setInt32(int32_t v) { setDouble(v); }
  void setUint32(uint32_t v) { setDouble(v); }
  void setFloat(float v) { setDouble(static_cast<double>(v)); }
  void setDouble(double v) {
    if (!ownsNothing()) reset(Type::Number);
    _type = Type::Number;
    _u.number = v;
  }
  void setInt64(int64_t v) {
    if (!ownsNothing()) reset(Type::BigInt);
    _type = Type::BigInt;
    _u.bigint = v;
  }
  void setUint64(uint64_t v) { setInt64(static_cast<int64_t>(v)); }
  void setString(const char* v);
  void setString(const std::string& v);
  void setObject(Object* o, bool autoRootUnroot = false);
  void setObject(const HandleObject& o, bool autoRootUnroot = false);

  Type getType() const { return _type; }
  bool isUndefined() const { return _type == Type::Undefined; }
  bool isNull() const { return _type == Type::Null; }
  bool isNullOrUndefined() const { return _type == Type::Undefined || _type == Type::Null; }
  bool isNumber() const { return _type == Type::Number; }
  bool isBoolean() const { return _type == Type::Boolean; }
  bool isString() const { return _type == Type::String; }
  bool isObject() const { return _type == Type::Object; }
  bool isBigInt() const { return _type == Type::BigInt; }

  // Numeric readers; defined for Number, BigInt, String, Boolean, Undefined and Null (an Object reads 0).
  double toDouble() const { return _type == Type::Number ? _u.number : toDoubleSlow(); }
  float toFloat() const { return static_cast<float>(toDouble()); }
  int8_t toInt8() const { return static_cast<int8_t>(toInt32()); }
  uint8_t toUint8() const { return static_cast<uint8_t>(toUint32()); }
  int16_t toInt16() const { return static_cast<int16_t>(toInt32()); }
  uint16_t toUint16() const { return static_cast<uint16_t>(toUint32()); }
  int32_t toInt32() const;
  uint32_t toUint32() const;
  int64_t toInt64() const;
  uint64_t toUint64() const { return static_cast<uint64_t>(toInt64()); }
  // The boolean payload; false for anything that is not a Boolean.
  bool toBoolean() const { return _type == Type::Boolean && _u.boolean; }
  // The held string; the value must be a String (callers test first).
  const std::string& toString() const { return *_u.string; }
  std::string toStringForce() const;
  // The held object; the value must be an Object (callers test first).
  Object* toObject() const { return _u.object; }

  bool isAutoRootUnroot() const { return _autoRootUnroot; }

 private:
  double toDoubleSlow() const;
  bool ownsNothing() const { return _type != Type::String && _type != Type::Object; }
  void reset(Type type);  // releases what is held when the type changes

  union {
    double number;
    bool boolean;
    std::string* string;
    Object* object;
    int64_t bigint;
  } _u;
  Type _type;
  bool _autoRootUnroot;
};

using ValueArray = std::vector<Value>;
extern ValueArray EmptyValueArray;

}  // namespace se
