#pragma once
// Shared fixture: one script engine per process, a fresh virtual machine per test, the log captured.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/Log.h"
#include "bindings/jswrapper/SeApi.h"
#include "support/LogCapture.h"

namespace qn {
namespace test {

class ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Registration callbacks run by start(), before the test body.
  virtual void addRegistrations() {}

  // Evaluates code; fails the test when the script does not complete.
  se::Value run(const std::string& code);
  bool tryRun(const std::string& code, se::Value* out = nullptr);
  // The value of an expression of the given kind; the test fails (and a neutral value comes back) when the
  // expression gives another kind.
  std::string str(const std::string& code);
  bool yes(const std::string& code);
  double num(const std::string& code);
  // Full collection with finalisation.
  void collect();

  se::ScriptEngine* engine{nullptr};
  // Every log line (its message, without the time and level prefix) while the test runs.
  LogCapture log{LogCapture::downTo(LogLevel::DEBUG)};
};

// The fixture of the module tests: the object the last object()/native() call gave stays referenced (in
// `held`) until the next call or collectAll, so the statements that read it find it alive; it goes before
// the virtual machine does.
class HeldScriptTest : public ScriptTest {
 protected:
  void TearDown() override {
    held.setUndefined();
    ScriptTest::TearDown();
  }
  // The object a script expression gives (null for any other value), kept referenced until the next call.
  se::Object* object(const std::string& code) {
    held = run(code);
    return held.isObject() ? held.toObject() : nullptr;
  }
  // The native object behind it.
  template <typename T = void>
  T* native(const std::string& code) {
    se::Object* obj = object(code);
    return obj != nullptr ? static_cast<T*>(obj->getPrivateData()) : nullptr;
  }
  // Full collections without the held object (the last expression's object is not kept past them).
  void collectAll() {
    held.setUndefined();
    for (int i = 0; i < 3; ++i) collect();
  }

  se::Value held;
};

se::ScriptEngine* sharedEngine();

}  // namespace test
}  // namespace qn
