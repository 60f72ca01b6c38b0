#include "ScriptRig.h"

#include <v8-isolate.h>

#include "base/RefCounted.h"

namespace qn {
namespace test {

se::ScriptEngine* sharedEngine() {
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  if (engine == nullptr) engine = new se::ScriptEngine();
  return engine;
}

void ScriptTest::SetUp() {
  engine = sharedEngine();
  addRegistrations();
  engine->start();
  ASSERT_TRUE(engine->isValid());
}

void ScriptTest::TearDown() {
  // As at the end of an engine frame: what conversions parked in the autorelease pool goes while the VM that
  // its script objects belong to is still up.
  qn::AutoreleasePool::clear();
  engine->cleanup();
}

bool ScriptTest::tryRun(const std::string& code, se::Value* out) {
  return engine->evalString(code.c_str(), static_cast<uint32_t>(code.size()), out, "test.js");
}

std::string ScriptTest::str(const std::string& code) {
  se::Value v = run(code);
  EXPECT_TRUE(v.isString()) << code;
  return v.isString() ? v.toString() : std::string();
}

bool ScriptTest::yes(const std::string& code) {
  se::Value v = run(code);
  EXPECT_TRUE(v.isBoolean()) << code;
  return v.isBoolean() && v.toBoolean();
}

double ScriptTest::num(const std::string& code) {
  se::Value v = run(code);
  EXPECT_TRUE(v.isNumber()) << code;
  return v.isNumber() ? v.toDouble() : -12345.0;
}

se::Value ScriptTest::run(const std::string& code) {
  se::Value out;
  EXPECT_TRUE(tryRun(code, &out)) << code;
  return out;
}

void ScriptTest::collect() {
  se::HandleScopeGuard scope;
  engine->getIsolate()->LowMemoryNotification();
  engine->pumpMessageLoop();
}

}  // namespace test
}  // namespace qn

// UndefinedBehaviorSanitizer defaults for this program (read only in sanitizer builds).
extern "C" const char* __ubsan_default_options() {
  return "print_stacktrace=1:suppressions=" QUARN_SOURCE_DIR "/tests/bindings/ubsan.supp";
}

// Allocation-failure tests ask for impossible sizes and expect a null result, not an abort.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
