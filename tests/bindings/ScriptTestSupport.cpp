/*
 * Runs test scripts on one engine shared by the process and records what is logged meanwhile. Each
 * test registers its bindings, starts the engine, evaluates code through run or tryRun and cleans
 * the engine up at the end.
 */
#include "ScriptTestSupport.h"

#include <v8-isolate.h>

namespace qn_test {

// Replaces the process-wide sink and level until destruction. The sink keeps a pointer to this
// object, so it must not be moved.
LogCapture::LogCapture() : _savedLevel(qn::logLevel) {
  qn::logLevel = qn::LogLevel::DEBUG;
  qn::setLogSink([this](qn::LogLevel level, const char* line) {
    std::string text(line);
    size_t pos = text.find("]: ");
    // Keeps only the message: the prefix up to "]: " and one final newline are removed.
    if (pos != std::string::npos) text = text.substr(pos + 3);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    _lines.push_back(Line{level, text});
  });
}

LogCapture::~LogCapture() {
  qn::setLogSink(nullptr);
  qn::logLevel = _savedLevel;
}

size_t LogCapture::count(const std::string& part) const {
  size_t n = 0;
  for (const auto& l : _lines) n += l.text.find(part) != std::string::npos ? 1 : 0;
  return n;
}

std::string LogCapture::find(const std::string& part) const {
  for (const auto& l : _lines) {
    if (l.text.find(part) != std::string::npos) return l.text;
  }
  return {};
}

se::ScriptEngine* sharedEngine() {
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  if (engine == nullptr) engine = new se::ScriptEngine();
  return engine;
}

void ScriptTest::SetUp() {
  engine = sharedEngine();
  // Must come before start(), which runs the registered callbacks.
  addRegistrations();
  engine->start();
  ASSERT_TRUE(engine->isValid());
}

void ScriptTest::TearDown() {
  engine->cleanup();
}

bool ScriptTest::tryRun(const std::string& code, se::Value* out) {
  return engine->evalString(code.c_str(), static_cast<uint32_t>(code.size()), out, "test.js");
}

se::Value ScriptTest::run(const std::string& code) {
  se::Value out;
  EXPECT_TRUE(tryRun(code, &out)) << code;
  return out;
}

void ScriptTest::collect() {
  // V8 needs an open handle scope for handles created during the collection.
  se::HandleScopeGuard scope;
  engine->getIsolate()->LowMemoryNotification();
  engine->pumpMessageLoop();
}

}  // namespace qn_test

// UndefinedBehaviorSanitizer defaults for this program (read only in sanitizer builds).
extern "C" const char* __ubsan_default_options() {
  return "print_stacktrace=1:suppressions=" QUARN_SOURCE_DIR "/tests/bindings/ubsan.supp";
}

// Allocation-failure tests ask for impossible sizes and expect a null result, not an abort.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
