/*
 * Implements a tagged union: _type says which member of _field is live, and text, lists and maps
 * are held through an owned heap pointer. clear() frees by that tag, and reset() prepares the
 * value for a new type, keeping a block that already fits. Assignments secure their source before
 * freeing anything, because it may be nested inside the value being overwritten. The scalar and
 * text conversions leave the value unchanged and give zero, false or empty text for types they
 * cannot convert, while the container accessors rely on the caller to know the type.
 */
#include "base/Value.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <limits>
#include <sstream>

namespace qn {

const Value Value::Null;
const ValueVector VALUE_VECTOR_NULL;
const ValueMap VALUE_MAP_NULL;
const ValueMapIntKey VALUE_MAP_INT_KEY_NULL;

namespace {

// Float to integer conversions saturate and map NaN to 0, as the phone's arm64 conversion instructions
// do; a plain cast of an out-of-range float is undefined behaviour in C++.
int32_t truncToInt(double d) {
  // NaN has to be caught first: it fails both range comparisons and would reach the cast.
  if (std::isnan(d)) return 0;
  // 3e9 becomes 2147483647 here, while a value in range loses its fraction toward zero, so -1.9
  // gives -1.
  if (d >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (d <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(d);
}

uint32_t truncToUnsigned(double d) {
  // Negative input ends at 0 instead of wrapping: -5.0 gives 0.
  if (std::isnan(d) || d <= 0.0) return 0;
  if (d >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(d);
}

// At most the first 255 characters; a decimal point keeps itself and 7 digits after it.
double textToDouble(const std::string& s) {
  char buf[256];
  size_t n = s.size() < 255 ? s.size() : 255;
  memcpy(buf, s.data(), n);
  buf[n] = '\0';
  if (char* dot = static_cast<char*>(memchr(buf, '.', n))) {
    // The dot plus 7 digits are 8 characters: "1.23456789" has its dot at 1, so cut is 9 and
    // "1.2345678" remains.
    size_t cut = static_cast<size_t>(dot - buf) + 8;
    if (cut < n) buf[cut] = '\0';
  }
  return atof(buf);
}

template <typename T>
std::string fixedText(T v, int precision) {
  std::ostringstream ss;
  ss << std::fixed << std::setprecision(precision) << v;
  return ss.str();
}

}  // namespace

Value::Value(unsigned char v) : _type(Type::BYTE) { _field.byteVal = v; }
Value::Value(int v) : _type(Type::INTEGER) { _field.intVal = v; }
Value::Value(unsigned int v) : _type(Type::UNSIGNED) { _field.unsignedVal = v; }
Value::Value(float v) : _type(Type::FLOAT) { _field.floatVal = v; }
Value::Value(double v) : _type(Type::DOUBLE) { _field.doubleVal = v; }
Value::Value(bool v) : _type(Type::BOOLEAN) { _field.boolVal = v; }
// A null pointer becomes an empty text, so strVal always points to a string while the type is
// STRING.
Value::Value(const char* v) : _type(Type::STRING) { _field.strVal = new std::string(v ? v : ""); }
Value::Value(const std::string& v) : _type(Type::STRING) { _field.strVal = new std::string(v); }
Value::Value(std::string&& v) : _type(Type::STRING) { _field.strVal = new std::string(std::move(v)); }
Value::Value(const ValueVector& v) : _type(Type::VECTOR) { _field.vectorVal = new ValueVector(v); }
Value::Value(ValueVector&& v) : _type(Type::VECTOR) { _field.vectorVal = new ValueVector(std::move(v)); }
Value::Value(const ValueMap& v) : _type(Type::MAP) { _field.mapVal = new ValueMap(v); }
Value::Value(ValueMap&& v) : _type(Type::MAP) { _field.mapVal = new ValueMap(std::move(v)); }
Value::Value(const ValueMapIntKey& v) : _type(Type::INT_KEY_MAP) { _field.intKeyMapVal = new ValueMapIntKey(v); }
Value::Value(ValueMapIntKey&& v) : _type(Type::INT_KEY_MAP) {
  _field.intKeyMapVal = new ValueMapIntKey(std::move(v));
}

// The assignment inspects and clears the old content, so the new object must already be Type::NONE
// when this body runs.
Value::Value(const Value& other) { *this = other; }

// Takes over the source's bits, heap pointer included. Setting the source to NONE keeps its
// destructor from freeing the block a second time.
Value::Value(Value&& other) noexcept : _type(other._type) {
  _field.raw = other._field.raw;
  other._field.raw = 0;
  other._type = Type::NONE;
}

Value::~Value() { clear(); }

Value& Value::operator=(const Value& other) {
  if (this == &other) return *this;
  switch (other._type) {
    case Type::STRING:
      // A text cannot contain this value, so copying straight into a reused block is safe.
      if (_type == Type::STRING) {
        *_field.strVal = *other._field.strVal;
      } else {
        // The new string is made before clear(), since `other` may be a text held in this value's
        // own list. If the allocation throws, the old content is still intact.
        std::string* s = new std::string(*other._field.strVal);
        clear();
        _field.strVal = s;
        _type = Type::STRING;
      }
      return *this;
    case Type::VECTOR: {
      // Copy first: `other` may live inside this value's own container.
      ValueVector copy(*other._field.vectorVal);
      // Picks the ValueVector&& overload, which moves the copy's storage in instead of copying
      // again.
      return *this = std::move(copy);
    }
    case Type::MAP: {
      ValueMap copy(*other._field.mapVal);
      return *this = std::move(copy);
    }
    case Type::INT_KEY_MAP: {
      ValueMapIntKey copy(*other._field.intKeyMapVal);
      return *this = std::move(copy);
    }
    // Scalars and NONE own no heap block, so the raw bits and the tag are the whole value.
    default: {
      // Copy before clearing: `other` may be an element of this value's own container.
      const uint64_t raw = other._field.raw;
      const Type type = other._type;
      clear();
      _field.raw = raw;
      _type = type;
      return *this;
    }
  }
}

Value& Value::operator=(Value&& other) noexcept {
  if (this == &other) return *this;
  // Detach the source before clearing: it may be an element of this value's own container.
  uint64_t raw = other._field.raw;
  Type type = other._type;
  other._field.raw = 0;
  // With v = std::move(v.asValueVector()[0]), clear() destroys the list that holds `other`. As
  // `other` is NONE by then, its block survives in the local `raw`.
  other._type = Type::NONE;
  clear();
  _field.raw = raw;
  _type = type;
  return *this;
}

// When the type already matches, the old content stays as it is, so callers must overwrite it.
// Otherwise the value ends up with a new empty block, or zeroed bits for a scalar.
void Value::reset(Type type) {
  if (_type == type) return;
  clear();
  switch (type) {
    case Type::STRING:
      _field.strVal = new std::string();
      break;
    case Type::VECTOR:
      _field.vectorVal = new ValueVector();
      break;
    case Type::MAP:
      _field.mapVal = new ValueMap();
      break;
    case Type::INT_KEY_MAP:
      _field.intKeyMapVal = new ValueMapIntKey();
      break;
    default:
      break;
  }
  // Set last: if an allocation above throws, the value is left as NONE from clear() and not tagged
  // with a type whose pointer is null.
  _type = type;
}

Value& Value::operator=(unsigned char v) {
  reset(Type::BYTE);
  _field.byteVal = v;
  return *this;
}
Value& Value::operator=(int v) {
  reset(Type::INTEGER);
  _field.intVal = v;
  return *this;
}
Value& Value::operator=(unsigned int v) {
  reset(Type::UNSIGNED);
  _field.unsignedVal = v;
  return *this;
}
Value& Value::operator=(float v) {
  reset(Type::FLOAT);
  _field.floatVal = v;
  return *this;
}
Value& Value::operator=(double v) {
  reset(Type::DOUBLE);
  _field.doubleVal = v;
  return *this;
}
Value& Value::operator=(bool v) {
  reset(Type::BOOLEAN);
  _field.boolVal = v;
  return *this;
}
Value& Value::operator=(const char* v) {
  // Copied first because `v` may point into a text that reset() frees, such as one inside this
  // value's own map. Null is stored as empty text.
  std::string s(v ? v : "");
  reset(Type::STRING);
  *_field.strVal = std::move(s);
  return *this;
}
Value& Value::operator=(const std::string& v) {
  std::string s(v);  // `v` may be this value's own text
  reset(Type::STRING);
  *_field.strVal = std::move(s);
  return *this;
}
Value& Value::operator=(const ValueVector& v) {
  // The copy lets `v` be a list nested inside this value, which the move overload is about to
  // overwrite.
  ValueVector copy(v);
  return *this = std::move(copy);
}
Value& Value::operator=(ValueVector&& v) {
  ValueVector taken(std::move(v));  // `v` may sit inside the block about to be released
  reset(Type::VECTOR);
  *_field.vectorVal = std::move(taken);
  return *this;
}
Value& Value::operator=(const ValueMap& v) {
  ValueMap copy(v);
  return *this = std::move(copy);
}
Value& Value::operator=(ValueMap&& v) {
  // Taken into a local first, as for lists: `v` may be a map nested in the content that reset() or
  // the assignment destroys.
  ValueMap taken(std::move(v));
  reset(Type::MAP);
  *_field.mapVal = std::move(taken);
  return *this;
}
Value& Value::operator=(const ValueMapIntKey& v) {
  ValueMapIntKey copy(v);
  return *this = std::move(copy);
}
Value& Value::operator=(ValueMapIntKey&& v) {
  ValueMapIntKey taken(std::move(v));
  reset(Type::INT_KEY_MAP);
  *_field.intKeyMapVal = std::move(taken);
  return *this;
}

// Types are never converted for comparison, so an INTEGER 1 differs from a FLOAT 1.0. Lists and
// maps compare their contents, which leads back here for nested values. A value holding NaN equals
// itself through the address test but no other object.
bool Value::operator==(const Value& other) const {
  if (this == &other) return true;
  if (_type != other._type) return false;
  switch (_type) {
    case Type::NONE:
      return true;
    case Type::BYTE:
      return _field.byteVal == other._field.byteVal;
    case Type::INTEGER:
      return _field.intVal == other._field.intVal;
    case Type::UNSIGNED:
      return _field.unsignedVal == other._field.unsignedVal;
    case Type::FLOAT:
      return _field.floatVal == other._field.floatVal;
    case Type::DOUBLE:
      return _field.doubleVal == other._field.doubleVal;
    case Type::BOOLEAN:
      return _field.boolVal == other._field.boolVal;
    case Type::STRING:
      return *_field.strVal == *other._field.strVal;
    case Type::VECTOR:
      return *_field.vectorVal == *other._field.vectorVal;
    case Type::MAP:
      return *_field.mapVal == *other._field.mapVal;
    case Type::INT_KEY_MAP:
      return *_field.intKeyMapVal == *other._field.intKeyMapVal;
  }
  return false;
}

// Integers keep their low 8 bits: 300 gives 44 and -1 gives 255.
unsigned char Value::asByte() const {
  switch (_type) {
    case Type::BYTE:
      return _field.byteVal;
    case Type::INTEGER:
      return static_cast<unsigned char>(_field.intVal);
    case Type::UNSIGNED:
      return static_cast<unsigned char>(_field.unsignedVal);
    case Type::FLOAT:
      // Goes through int because casting an out-of-range float straight to unsigned char is
      // undefined. 1e10 saturates to 2147483647, whose low byte is 255.
      return static_cast<unsigned char>(truncToInt(_field.floatVal));
    case Type::DOUBLE:
      return static_cast<unsigned char>(truncToInt(_field.doubleVal));
    case Type::BOOLEAN:
      return _field.boolVal ? 1 : 0;
    case Type::STRING:
      return static_cast<unsigned char>(atoi(_field.strVal->c_str()));
    default:
      return 0;
  }
}

int Value::asInt() const {
  switch (_type) {
    case Type::BYTE:
      return _field.byteVal;
    case Type::INTEGER:
      return _field.intVal;
    case Type::UNSIGNED:
      // Values above 2147483647 come out negative: 4294967295 gives -1.
      return static_cast<int>(_field.unsignedVal);
    case Type::FLOAT:
      return truncToInt(_field.floatVal);
    case Type::DOUBLE:
      return truncToInt(_field.doubleVal);
    case Type::BOOLEAN:
      return _field.boolVal ? 1 : 0;
    case Type::STRING:
      // atoi reads the leading number and ignores the rest: "12px" gives 12, and text without a
      // leading number gives 0.
      return atoi(_field.strVal->c_str());
    default:
      return 0;
  }
}

unsigned int Value::asUnsignedInt() const {
  switch (_type) {
    case Type::BYTE:
      return _field.byteVal;
    case Type::INTEGER:
      // A negative integer wraps, so -1 gives 4294967295, whereas -1.0 in the floating-point cases
      // below gives 0.
      return static_cast<unsigned int>(_field.intVal);
    case Type::UNSIGNED:
      return _field.unsignedVal;
    case Type::FLOAT:
      return truncToUnsigned(_field.floatVal);
    case Type::DOUBLE:
      return truncToUnsigned(_field.doubleVal);
    case Type::BOOLEAN:
      return _field.boolVal ? 1U : 0U;
    case Type::STRING:
      // Base 10 is fixed, so "010" is 10 and "0x10" stops at the x and gives 0.
      return static_cast<unsigned int>(strtoul(_field.strVal->c_str(), nullptr, 10));
    default:
      return 0;
  }
}

float Value::asFloat() const {
  switch (_type) {
    case Type::FLOAT:
      return _field.floatVal;
    case Type::DOUBLE:
      return static_cast<float>(_field.doubleVal);
    default:
      // The remaining types share asDouble's rules. Large integers are rounded to float precision:
      // 16777217 gives 16777216.
      return static_cast<float>(asDouble());
  }
}

double Value::asDouble() const {
  switch (_type) {
    case Type::BYTE:
      return _field.byteVal;
    case Type::INTEGER:
      return _field.intVal;
    case Type::UNSIGNED:
      return _field.unsignedVal;
    case Type::FLOAT:
      return _field.floatVal;
    case Type::DOUBLE:
      return _field.doubleVal;
    case Type::BOOLEAN:
      return _field.boolVal ? 1.0 : 0.0;
    case Type::STRING:
      // Text is shortened by textToDouble first, so decimals past the seventh have no effect.
      return textToDouble(*_field.strVal);
    default:
      return 0.0;
  }
}

bool Value::asBool() const {
  switch (_type) {
    case Type::BYTE:
      return _field.byteVal != 0;
    case Type::INTEGER:
      return _field.intVal != 0;
    case Type::UNSIGNED:
      return _field.unsignedVal != 0;
    case Type::FLOAT:
      // NaN compares unequal to zero and therefore counts as true, here and for doubles.
      return _field.floatVal != 0.0F;
    case Type::DOUBLE:
      return _field.doubleVal != 0.0;
    case Type::BOOLEAN:
      return _field.boolVal;
    case Type::STRING:
      // The text is not parsed, so "false" and "0" are true as well.
      return true;
    default:
      return false;
  }
}

std::string Value::asString() const {
  switch (_type) {
    case Type::BYTE:
      // A byte is treated as a character code, not a number: 65 gives "A", while an INTEGER 65
      // gives "65".
      return std::string(1, static_cast<char>(_field.byteVal));
    case Type::INTEGER:
      return std::to_string(_field.intVal);
    case Type::UNSIGNED:
      return std::to_string(_field.unsignedVal);
    case Type::FLOAT:
      return fixedText(_field.floatVal, 7);
    case Type::DOUBLE:
      return fixedText(_field.doubleVal, 16);
    case Type::BOOLEAN:
      return _field.boolVal ? "true" : "false";
    case Type::STRING:
      return *_field.strVal;
    default:
      // NONE and containers give empty text; getDescription() is the way to print them.
      return std::string();
  }
}

// These accessors do not check the type: on another type they would follow bits that are no such
// pointer, and on NONE a null one. Test getType() first. A returned reference ends when clear()
// frees the block, as on a change of type, a move from another Value or destruction.
ValueVector& Value::asValueVector() { return *_field.vectorVal; }
const ValueVector& Value::asValueVector() const { return *_field.vectorVal; }
ValueMap& Value::asValueMap() { return *_field.mapVal; }
const ValueMap& Value::asValueMap() const { return *_field.mapVal; }
ValueMapIntKey& Value::asIntKeyMap() { return *_field.intKeyMapVal; }
const ValueMapIntKey& Value::asIntKeyMap() const { return *_field.intKeyMapVal; }

// BOOLEAN and STRING are excluded even though asInt() and asDouble() convert them.
bool Value::isNumber() const {
  switch (_type) {
    case Type::BYTE:
    case Type::INTEGER:
    case Type::UNSIGNED:
    case Type::FLOAT:
    case Type::DOUBLE:
      return true;
    default:
      return false;
  }
}

namespace {
// Appends to `out` and recurses with depth + 1 for nested values. The opening bracket follows the
// key on the same line, so only the inner lines and the closing bracket are indented. A list
// holding 5 gives "[", then "    0: 5", then "]" on separate lines.
void describe(const Value& v, int depth, std::string& out) {
  std::string pad(static_cast<size_t>(depth) * 4, ' ');
  switch (v.getType()) {
    case Value::Type::NONE:
      out += "<null>";
      break;
    case Value::Type::VECTOR: {
      out += "[\n";
      size_t i = 0;
      for (const auto& e : v.asValueVector()) {
        out += pad + "    " + std::to_string(i++) + ": ";
        describe(e, depth + 1, out);
        out += "\n";
      }
      out += pad + "]";
      break;
    }
    case Value::Type::MAP:
      out += "{\n";
      for (const auto& kv : v.asValueMap()) {
        out += pad + "    " + kv.first + ": ";
        describe(kv.second, depth + 1, out);
        out += "\n";
      }
      out += pad + "}";
      break;
    case Value::Type::INT_KEY_MAP:
      out += "{\n";
      for (const auto& kv : v.asIntKeyMap()) {
        out += pad + "    " + std::to_string(kv.first) + ": ";
        describe(kv.second, depth + 1, out);
        out += "\n";
      }
      out += pad + "}";
      break;
    default:
      // Texts are written without quotes or escapes, and numbers in asString()'s format.
      out += v.asString();
      break;
  }
}
}  // namespace

std::string Value::getDescription() const {
  std::string out;
  describe(*this, 0, out);
  return out;
}

// Deleting a container runs the destructors of its elements, which call clear() in turn, so the
// recursion goes as deep as the nesting.
void Value::clear() {
  switch (_type) {
    case Type::STRING:
      delete _field.strVal;
      break;
    case Type::VECTOR:
      delete _field.vectorVal;
      break;
    case Type::MAP:
      delete _field.mapVal;
      break;
    case Type::INT_KEY_MAP:
      delete _field.intKeyMapVal;
      break;
    default:
      break;
  }
  // Zeroed bits and NONE make a second clear() harmless, which the destructor needs after an
  // explicit one.
  _field.raw = 0;
  _type = Type::NONE;
}

}  // namespace qn
