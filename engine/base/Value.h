#pragma once
// qn::Value: the engine's tagged value (byte, int, unsigned, float, double, bool, text, list, map,
// int-keyed map) used for property lists, settings and script conversions, with ValueVector, ValueMap
// and ValueMapIntKey.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace qn {

class Value;

using ValueVector = std::vector<Value>;
using ValueMap = std::unordered_map<std::string, Value>;
using ValueMapIntKey = std::unordered_map<int, Value>;

extern const ValueVector VALUE_VECTOR_NULL;
extern const ValueMap VALUE_MAP_NULL;
extern const ValueMapIntKey VALUE_MAP_INT_KEY_NULL;

class Value {
 public:
  enum class Type : int32_t {
    NONE = 0,
    BYTE = 1,
    INTEGER = 2,
    UNSIGNED = 3,
    FLOAT = 4,
    DOUBLE = 5,
    BOOLEAN = 6,
    STRING = 7,
    VECTOR = 8,
    MAP = 9,
    INT_KEY_MAP = 10,
  };

  // The NONE value that lookups return when nothing is found.
  static const Value Null;

  Value() = default;
  explicit Value(unsigned char v);
  Value(int v);           // NOLINT: implicit like the engine's settings code expects
  explicit Value(unsigned int v);
  Value(float v);         // NOLINT
  Value(double v);        // NOLINT
  Value(bool v);          // NOLINT
  Value(const char* v);   // NOLINT: null gives an empty STRING
  Value(const std::string& v);  // NOLINT
  Value(std::string&& v);       // NOLINT
  Value(const ValueVector& v);  // NOLINT
  Value(ValueVector&& v);       // NOLINT
  Value(const ValueMap& v);     // NOLINT
  Value(ValueMap&& v);          // NOLINT
  Value(const ValueMapIntKey& v);  // NOLINT
  Value(ValueMapIntKey&& v);       // NOLINT

  Value(const Value& other);
  Value(Value&& other) noexcept;
  ~Value();

  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  Value& operator=(unsigned char v);
  Value& operator=(int v);
  Value& operator=(unsigned int v);
  Value& operator=(float v);
  Value& operator=(double v);
  Value& operator=(bool v);
  Value& operator=(const char* v);
  Value& operator=(const std::string& v);
  Value& operator=(const ValueVector& v);
  Value& operator=(ValueVector&& v);
  Value& operator=(const ValueMap& v);
  Value& operator=(ValueMap&& v);
  Value& operator=(const ValueMapIntKey& v);
  Value& operator=(ValueMapIntKey&& v);

  bool operator==(const Value& other) const;
  bool operator!=(const Value& other) const { return !(*this == other); }

  unsigned char asByte() const;
  int asInt() const;
  unsigned int asUnsignedInt() const;
  float asFloat() const;
  double asDouble() const;
  bool asBool() const;
  std::string asString() const;

  // Container access does not check the tag: test getType() first.
  ValueVector& asValueVector();
  const ValueVector& asValueVector() const;
  ValueMap& asValueMap();
  const ValueMap& asValueMap() const;
  ValueMapIntKey& asIntKeyMap();
  const ValueMapIntKey& asIntKeyMap() const;

  bool isNull() const { return _type == Type::NONE; }
  bool isNumber() const;
  Type getType() const { return _type; }

  // Text description for logs (nested containers indented).
  std::string getDescription() const;

  void clear();

 private:
  void reset(Type type);  // releases the old payload when the tag changes, then sets the tag

  union {
    unsigned char byteVal;
    int intVal;
    unsigned int unsignedVal;
    float floatVal;
    double doubleVal;
    bool boolVal;
    std::string* strVal;
    ValueVector* vectorVal;
    ValueMap* mapVal;
    ValueMapIntKey* intKeyMapVal;
    uint64_t raw;
  } _field{};
  Type _type{Type::NONE};
};

}  // namespace qn
