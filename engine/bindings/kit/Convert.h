#pragma once
// A type's own conversion between script values and native values, as one trait. The kit's rules cover
// numbers, enumerations, text, pointers to bound classes, lists, maps, optionals and callbacks; a type with
// a rule of its own specialises qn::kit::Convert<T> with any of
//
//   static bool from(const se::Value& v, T* out, se::Object* ctx);          // script to native
//   static bool to(const T& value, se::Value* out, se::Object* ctx);        // native to script
//   static bool fromV8(v8::Local<v8::Value> v, T* out, se::Object* ctx);    // `from`, read from the engine's value
//
// and a record bound by value (read field by field, handed out as a wrapped copy) says so with
// `static constexpr bool record = true` (QN_KIT_RECORD). A specialisation outranks the kit's generic list,
// map and optional rules for exactly its type.
//
// Each specialisation is declared once, beside the type's conversion functions, in the header that every
// file converting the type includes. A class type that reaches the kit with no specialisation visible stops
// the build (NoConversionFor<T>), so no file silently takes another rule than the others. A specialisation
// written after the kit has used the type in a file is refused by the compiler as well.
#include <type_traits>

namespace se {
class Value;
class Object;
}  // namespace se
namespace v8 {
class Value;
template <class T>
class Local;
}  // namespace v8

namespace qn {
namespace kit {

// No conversion of its own: the kit's rules apply (and a class type that none of them covers is refused).
template <typename T, typename = void>
struct Convert {
  using Undeclared = void;
};

template <typename T, typename = void>
struct IsDeclared : std::true_type {};
template <typename T>
struct IsDeclared<T, std::void_t<typename Convert<T>::Undeclared>> : std::false_type {};

template <typename T, typename = void>
struct ConvertsFrom : std::false_type {};
template <typename T>
struct ConvertsFrom<T, std::void_t<decltype(&Convert<T>::from)>> : std::true_type {};
template <typename T, typename = void>
struct ConvertsTo : std::false_type {};
template <typename T>
struct ConvertsTo<T, std::void_t<decltype(&Convert<T>::to)>> : std::true_type {};
template <typename T, typename = void>
struct ConvertsFromV8 : std::false_type {};
template <typename T>
struct ConvertsFromV8<T, std::void_t<decltype(&Convert<T>::fromV8)>> : std::true_type {};
template <typename T, typename = void>
struct IsRecord : std::false_type {};
template <typename T>
struct IsRecord<T, std::void_t<decltype(Convert<T>::record)>> : std::bool_constant<Convert<T>::record> {};

template <typename T>
inline constexpr bool kNoConversion = false;
// Instantiated where a class type reaches the kit without a conversion: the error names T.
template <typename T>
struct NoConversionFor {
  static_assert(kNoConversion<T>,
                "no qn::kit::Convert<T> visible for this class type: include the header that declares its "
                "conversion, or declare it (QN_KIT_RECORD(T) for a record read field by field)");
};

}  // namespace kit
}  // namespace qn

// Specialisations forwarding to the type's conversion functions declared just before (sevalue_to_native,
// native_to_sevalue, v8value_to_native, looked up here, so every file takes the same ones). Written at
// global scope. The argument is the type (commas allowed).
#define QN_KIT_CONVERT_FROM_MEMBER_(...)                                                 \
  static bool from(const se::Value& v, __VA_ARGS__* out, se::Object* ctx) {             \
    return sevalue_to_native(v, out, ctx);                                              \
  }
#define QN_KIT_CONVERT_TO_MEMBER_(...)                                                   \
  static bool to(const __VA_ARGS__& value, se::Value* out, se::Object* ctx) {           \
    return native_to_sevalue(value, out, ctx);                                          \
  }
#define QN_KIT_CONVERT_V8_MEMBER_(...)                                                   \
  static bool fromV8(v8::Local<v8::Value> v, __VA_ARGS__* out, se::Object* ctx) {       \
    return v8value_to_native(v, out, ctx);                                              \
  }
// From script only (results of the type are wrapped copies or views).
#define QN_KIT_CONVERT_FROM(...) \
  template <>                    \
  struct qn::kit::Convert<__VA_ARGS__> { QN_KIT_CONVERT_FROM_MEMBER_(__VA_ARGS__) }
// To script only (a parameter of the type is refused by the build).
#define QN_KIT_CONVERT_TO(...) \
  template <>                  \
  struct qn::kit::Convert<__VA_ARGS__> { QN_KIT_CONVERT_TO_MEMBER_(__VA_ARGS__) }
#define QN_KIT_CONVERT(...)                  \
  template <>                                \
  struct qn::kit::Convert<__VA_ARGS__> {     \
    QN_KIT_CONVERT_FROM_MEMBER_(__VA_ARGS__) \
    QN_KIT_CONVERT_TO_MEMBER_(__VA_ARGS__)   \
  }
// From script, with a reader of the engine's value as well.
#define QN_KIT_CONVERT_FROM_V8(...)          \
  template <>                                \
  struct qn::kit::Convert<__VA_ARGS__> {     \
    QN_KIT_CONVERT_FROM_MEMBER_(__VA_ARGS__) \
    QN_KIT_CONVERT_V8_MEMBER_(__VA_ARGS__)   \
  }
#define QN_KIT_CONVERT_V8(...)               \
  template <>                                \
  struct qn::kit::Convert<__VA_ARGS__> {     \
    QN_KIT_CONVERT_FROM_MEMBER_(__VA_ARGS__) \
    QN_KIT_CONVERT_TO_MEMBER_(__VA_ARGS__)   \
    QN_KIT_CONVERT_V8_MEMBER_(__VA_ARGS__)   \
  }
// A record bound by value: read field by field (its fields registered with its class), handed out as a
// wrapped copy.
#define QN_KIT_RECORD(...) \
  template <>              \
  struct qn::kit::Convert<__VA_ARGS__> { static constexpr bool record = true; }
