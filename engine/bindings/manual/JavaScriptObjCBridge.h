#pragma once
// JavaScriptObjCBridge: lets scripts call class methods of host classes by name
// (`callStaticMethod(className, methodName, ...)`). There is no object runtime to look classes up in,
// so host classes register their class methods here with a type-encoding signature ("i", "q", "s",
// "I", "Q", "S", "f", "d", "c", "C", "B", "@", "v" for no result), and the bridge converts arguments
// and results by those letters.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bindings/jswrapper/SeApi.h"

namespace qn {

// An object of the host runtime as the bridge sees it: a number (with its own type letter), a string
// (nil when it has no UTF-8 form), a dictionary, or any other object known by its description.
struct HostObject {
  enum class Kind { Number, String, Dictionary, Other };
  Kind kind{Kind::Other};
  std::string objCType{"d"};         // Number
  double value{0.0};                 // Number
  std::optional<std::string> text;   // String
  std::string description;           // Other (and Dictionary)

  static std::shared_ptr<HostObject> numberWithDouble(double v);
  static std::shared_ptr<HostObject> numberOfType(const std::string& objCType, double v);
  static std::shared_ptr<HostObject> string(std::optional<std::string> text);
  static std::shared_ptr<HostObject> dictionary();
  static std::shared_ptr<HostObject> other(const std::string& description);
};

// One argument or result slot. Signed integers in `i`, unsigned in `u`, floating point in `d`, BOOL in
// `b`, objects in `object` (null is nil). A slot starts zeroed / nil.
struct HostValue {
  int64_t i{0};
  uint64_t u{0};
  double d{0.0};
  bool b{false};
  std::shared_ptr<HostObject> object;
};

// What a host method raises; the bridge catches it and reports code -4.
class HostException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct HostMethod {
  std::string returnType;                  // "v": no result
  std::vector<std::string> argumentTypes;  // one per parameter
  std::function<HostValue(const std::vector<HostValue>& args)> invoke;
};

class HostClassRegistry {
 public:
  // Registers (or replaces) one class method under its selector text (one ':' per parameter).
  static void registerClassMethod(const std::string& className, const std::string& selector, HostMethod method);
  static void removeClass(const std::string& className);
  static bool hasClass(const std::string& className);
  // Null when the class does not answer the selector.
  static const HostMethod* findMethod(const std::string& className, const std::string& selector);
};

class JavaScriptObjCBridge final {
 public:
  struct StaticCallRequest {
    int32_t errorCode{0};
    std::string className;
    std::string methodName;
  };
  // Result codes of a request.
  static constexpr int32_t kNoError = 0;
  static constexpr int32_t kTypeNotSupported = -1;
  static constexpr int32_t kInvalidRequest = -2;
  static constexpr int32_t kMethodNotFound = -3;
  static constexpr int32_t kExceptionThrown = -4;
  static constexpr int32_t kClassNotFound = -5;

  // Runs the request with the script arguments (0 and 1 are the names); false with request.errorCode set.
  bool execute(StaticCallRequest& request, const se::ValueArray& args, se::Value* result);
};

// Converts a returned host object to a script value.
void objcValueToScriptValue(const std::shared_ptr<HostObject>& object, se::Value* out);

}  // namespace qn

bool register_javascript_objc_bridge(se::Object* global);
