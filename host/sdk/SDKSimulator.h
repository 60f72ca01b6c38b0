#pragma once
// What the account/payment SDK and the rewarded-video ad SDK simulators share: dictionaries and errors as the
// services pass them, the call log tests assert on, and the per-run configuration.
//
// Both simulators behave like remote services: each call is worked on by the SDK's own thread after a
// configurable delay, and the outcome (success, failure, cancel; ad loaded, failed, finished, skipped,
// reward verified or not) is configurable per run (QUARN_SDK_SIM) and per test.
#include <map>
#include <string>
#include <vector>

using SDKDictionary = std::map<std::string, std::string>;

struct SDKError {
  long code{0};
  std::string description;
};

struct SDKCallRecord {
  std::string sdk;   // "account" or "ad"
  std::string name;  // a call ("login"), or an outcome once its completion has returned ("login -> success")
  SDKDictionary args;
  bool onMainThread{false};
};

class SDKCallLog {
 public:
  static std::vector<SDKCallRecord> records();
  // The names in order, optionally of one SDK.
  static std::vector<std::string> names(const std::string& sdk = "");
  static size_t count(const std::string& name);
  static void clear();
  // Waits (bounded, on a condition) until a record with this name exists; false on time-out.
  static bool waitFor(const std::string& name, double timeoutSeconds);
  static void add(SDKCallRecord record);
};

namespace qn {
namespace host {

// Configures both simulators from "key=value" pairs separated by ";" or ",", for example
// "login=cancel;pay=failure;delay_ms=30;ad_load=fail;ad_play=skip;ad_verify=false". Keys:
//   delay_ms, init, login, role, pay (success|failure|cancel), uid,
//   ad_delay_ms, ad_start (success|failure), ad_load (loaded|fail), ad_play (finish|skip|error),
//   ad_verify (true|false), ad_reward_name, ad_reward_amount.
// Unknown keys or values are logged and make it return false with nothing changed.
bool configureSDKSimulators(const std::string& text);
// The same from the environment variable QUARN_SDK_SIM; true when it is unset.
bool configureSDKSimulatorsFromEnvironment();
// Both simulators back to their defaults, their threads stopped and their call log cleared.
void resetSDKSimulators();

}  // namespace host
}  // namespace qn
