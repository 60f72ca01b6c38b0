// se::ScriptEngine: start, restart and tear-down with their notices, registration callbacks, evaluation,
// uncaught errors and promise rejections, the console bridges and the debugger settings.
#include <cstring>
#include <uv.h>
#include <v8-context.h>
#include <v8-extension.h>
#include <v8-function.h>
#include <v8-template.h>
#include <v8-isolate.h>
#include <v8-primitive.h>
#include <v8-promise.h>

#include <memory>
#include <thread>

#include "ScriptRig.h"
#include "bindings/jswrapper/v8/HeapLimit.h"
#include "base/Plugin.h"
#include "core/event/EventBus.h"

using qn::test::ScriptTest;

namespace {

// Notices from the engine in order of arrival. A start sends 0 and then 1, a tear-down sends 2 and
// then 3.
std::vector<int> gEvents;
// Names of the registration callbacks that ran. Both lists are globals because the callbacks are
// plain functions and the listener's lambda captures nothing.
std::vector<std::string> gCallbackOrder;
bool cbOk1(se::Object*) {
  gCallbackOrder.push_back("ok1");
  return true;
}
// Returning false ends the registration run, so callbacks queued after this one are not called.
bool cbFail(se::Object*) {
  gCallbackOrder.push_back("fail");
  return false;
}
bool cbOk2(se::Object*) {
  gCallbackOrder.push_back("ok2");
  return true;
}

// Drives start and cleanup by hand on the shared engine. Each test begins with empty records but
// may find a machine still running, so the tests call cleanup first where they need a stopped
// engine.
class EngineLifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = qn::test::sharedEngine();
    gEvents.clear();
    gCallbackOrder.clear();
    listener.bind([](int v) { gEvents.push_back(v); });
  }
  void TearDown() override { engine->cleanup(); }
  se::ScriptEngine* engine{nullptr};
  qn::events::ScriptEngine::Listener listener;
};

TEST_F(EngineLifecycleTest, StartRunsCallbacksInOrderAndStopsAtTheFirstFailure) {
  // Whatever state an earlier test left, the engine is stopped after this call, so the second
  // cleanup has nothing to do.
  engine->cleanup();
  gEvents.clear();
  engine->cleanup();  // nothing to tear down: no notice
  EXPECT_TRUE(gEvents.empty());

  // Counts the POST_INIT events. The cast relies on the events sent under key 0, where it is
  // registered below, being script engine events.
  struct PostInit : qn::plugin::Listener {
    int seen = 0;
    void handle(const qn::plugin::EventBase* e) override {
      if (static_cast<const qn::plugin::ScriptEngineEventObject*>(e)->get() == qn::plugin::ScriptEngineEvent::POST_INIT) {
        ++seen;
      }
    }
    const char* signature() const override { return "E"; }
  } plugin;
  qn::PluginListenerRegistry::addListener(0, &plugin);
  // With an empty callback list start returns false, yet the machine is up and usable. The return
  // value alone therefore does not tell whether the engine runs; isValid does.
  EXPECT_FALSE(engine->start());  // no callbacks
  // The registry was given the address of a local object, so it is taken out again before that
  // object goes out of scope.
  qn::PluginListenerRegistry::removeListener(0, &plugin);
  EXPECT_TRUE(engine->isValid());
  EXPECT_EQ(plugin.seen, 1);
  EXPECT_EQ(gEvents, (std::vector<int>{0, 1}));

  engine->cleanup();
  engine->addRegisterCallback(cbOk1);
  engine->addRegisterCallback(cbFail);
  engine->addRegisterCallback(cbOk2);
  gEvents.clear();
  // The run goes ok1, fail and stops there, so ok2 is never recorded. Both start notices are still
  // sent and the machine stays valid.
  EXPECT_FALSE(engine->start());
  EXPECT_EQ(gEvents, (std::vector<int>{0, 1}));
  EXPECT_EQ(gCallbackOrder, (std::vector<std::string>{"ok1", "fail"}));
  EXPECT_TRUE(engine->isValid());

  gCallbackOrder.clear();
  EXPECT_FALSE(engine->start());  // the list was emptied
  EXPECT_TRUE(gCallbackOrder.empty());

  engine->cleanup();
  engine->addRegisterCallback(cbOk1);
  EXPECT_TRUE(engine->start());
}

// Calling start on a running engine tears the old machine down first. That tear-down also empties
// the callback list, so ok2, queued while the machine was running, is lost and the new start
// returns false.
TEST_F(EngineLifecycleTest, SecondStartDropsCallbacksAddedSinceAndRunsHooks) {
  engine->cleanup();
  engine->addRegisterCallback(cbOk1);
  ASSERT_TRUE(engine->start());
  std::vector<std::string> hooks;
  engine->addBeforeCleanupHook([&hooks] { hooks.push_back("before"); });
  // The hook asks the engine itself whether it is still valid. Recording plain "after" shows that
  // the machine is already gone when this kind of hook runs.
  engine->addAfterCleanupHook([&hooks] { hooks.push_back(se::ScriptEngine::getInstance()->isValid() ? "after-valid" : "after"); });
  engine->addRegisterCallback(cbOk2);
  gEvents.clear();
  gCallbackOrder.clear();
  EXPECT_FALSE(engine->start());
  // 2 and 3 come from tearing down the old machine, 0 and 1 from starting the new one.
  EXPECT_EQ(gEvents, (std::vector<int>{2, 3, 0, 1}));
  EXPECT_TRUE(gCallbackOrder.empty());
  EXPECT_EQ(hooks, (std::vector<std::string>{"before", "after"}));
  // Hooks belong to one machine.
  hooks.clear();
  engine->cleanup();
  EXPECT_TRUE(hooks.empty());
}

TEST_F(EngineLifecycleTest, SecondEngineReusesThePlatform) {
  // From here the fixture's engine pointer refers to a destroyed object. It must be set again
  // before the test ends, because TearDown calls cleanup through it.
  se::ScriptEngine::destroyInstance();  // tears its machine down too
  EXPECT_EQ(se::ScriptEngine::getInstance(), nullptr);
  auto* first = new se::ScriptEngine();
  EXPECT_FALSE(first->start());
  // Constructing an engine makes it the singleton, even while another one exists. V8 cannot be
  // initialized again in a process once it has been disposed, so the working evaluation below
  // shows that the platform outlived the first engine.
  auto* second = new se::ScriptEngine();
  EXPECT_EQ(se::ScriptEngine::getInstance(), second);
  EXPECT_FALSE(second->start());
  se::Value v;
  EXPECT_TRUE(second->evalString("1 + 1", 0, &v));
  EXPECT_EQ(v.toInt32(), 2);
  delete second;
  EXPECT_EQ(se::ScriptEngine::getInstance(), nullptr);
  EXPECT_FALSE(first->isValid());  // not the singleton any more
  delete first;
  // Gives the fixture a live engine again, for this test's last checks and for TearDown.
  engine = qn::test::sharedEngine();
  EXPECT_FALSE(engine->start());
  EXPECT_TRUE(engine->isValid());
}

class EvalTest : public ScriptTest {};

TEST_F(EvalTest, EvaluationResultsAndFailures) {
  // 7 is a marker: it would be overwritten if an undefined completion were stored.
  se::Value out(7);
  EXPECT_TRUE(engine->evalString("undefined", 0, &out));
  EXPECT_EQ(out.toInt32(), 7);  // an undefined completion leaves the output alone
  // The length counts characters: "40 + 2;" is 7 of them, so the text after it, which would be a
  // syntax error, is never compiled. A length of 0 makes the engine measure the string itself.
  EXPECT_TRUE(engine->evalString("40 + 2; garbage after length", 7, &out));
  EXPECT_EQ(out.toInt32(), 42);

  log.clear();
  EXPECT_FALSE(engine->evalString("var = ;", 0, nullptr, "bad.js"));
  EXPECT_TRUE(log.contains("E/ ScriptEngine::evalString script bad.js, failed!"));

  // Starts as true so that only the call itself can turn it to false. Evaluation from a thread
  // other than the engine's is refused, and the missing global shows that the script did not run
  // at all.
  bool otherThread = true;
  std::thread t([&] { otherThread = engine->evalString("globalThis.touched = 1"); });
  t.join();
  EXPECT_FALSE(otherThread);
  EXPECT_EQ(run("typeof touched").toString(), "undefined");
}

TEST_F(EvalTest, CachedPropertyNamesAndCallFunction) {
  {
    // Local handles made from native code need an open handle scope, and they are valid only until
    // it closes.
    se::HandleScopeGuard scope;
    v8::Local<v8::String> a = engine->getCachedPropertyName("someName");
    v8::Local<v8::String> b = engine->getCachedPropertyName("someName");
    // Comparing two Local handles tests whether they refer to the same object, not merely whether
    // their texts are equal.
    EXPECT_TRUE(a == b);
  }
  {
    // Names asked for by address: the same buffer holding another text later gives that other name.
    se::HandleScopeGuard scope;
    char buffer[32] = "firstName";
    v8::Local<v8::String> first = engine->getCachedPropertyName(buffer);
    EXPECT_TRUE(first == engine->getCachedPropertyName(buffer));
    std::strcpy(buffer, "secondName");
    v8::Local<v8::String> second = engine->getCachedPropertyName(buffer);
    EXPECT_FALSE(first == second);
    EXPECT_EQ(*v8::String::Utf8Value(engine->getIsolate(), second), std::string("secondName"));
    // With the first text back at the same address, the lookup must return the first name again
    // and not the one last seen there.
    std::strcpy(buffer, "firstName");
    EXPECT_TRUE(first == engine->getCachedPropertyName(buffer));
  }
  // A new machine never sees names of the old one.
  engine->cleanup();
  engine->start();
  {
    se::HandleScopeGuard scope;
    v8::Local<v8::String> c = engine->getCachedPropertyName("someName");
    ASSERT_FALSE(c.IsEmpty());
    // The name serves as both key and value of a global property, so the script below reads its
    // own name back. A handle left from the machine just torn down would not work here.
    EXPECT_TRUE(engine->getGlobalObject()->getJSObject()->Set(engine->getContext(), c, c).FromJust());
  }
  EXPECT_EQ(run("someName").toString(), "someName");
  run("var target = { add: function() { var s = 0; for (var i = 0; i < arguments.length; ++i) s += arguments[i]; return s + this.base; }, base: 100, num: 3 }");
  se::Value target;
  engine->getGlobalObject()->getProperty("target", &target);
  // The arguments 1 to 10 add up to 55. The result of 155 needs the 100 from this.base as well, so
  // it also shows that the target object is passed as the receiver.
  se::Value args[10];
  for (int i = 0; i < 10; ++i) args[i].setInt32(i + 1);
  se::Value out;
  EXPECT_TRUE(engine->callFunction(target.toObject(), "add", 10, args, &out));
  EXPECT_EQ(out.toInt32(), 155);
  log.clear();
  // A marker again: a failed call must leave the output value as it was.
  out.setInt32(1);
  EXPECT_FALSE(engine->callFunction(target.toObject(), "num", 0, nullptr, &out));
  // The message is checked in two pieces because the source line number between them changes
  // whenever the engine's code moves.
  EXPECT_TRUE(log.contains("[SE_ERROR]  (bindings/jswrapper/v8/ScriptEngine, "));
  EXPECT_TRUE(log.contains("): num is not a function: 3"));
  EXPECT_EQ(out.toInt32(), 1);
}

TEST_F(EvalTest, RunScriptThroughTheDelegate) {
  // The delegate is the engine's only view of files here. Both ok.js and empty.js exist but only
  // the first has text, which separates the "buffer is empty" failure from the "not found" one.
  se::FileOperationDelegate d;
  d.onCheckFileExist = [](const std::string& p) { return p == "ok.js" || p == "empty.js"; };
  d.onGetStringFromFile = [](const std::string& p) { return p == "ok.js" ? std::string("6 * 7") : std::string(); };
  d.onGetDataFromFile = [](const std::string&, const std::function<void(const uint8_t*, size_t)>&) {};
  d.onGetFullPath = [](const std::string& p) { return p; };
  engine->setFileOperationDelegate(d);
  se::Value out;
  EXPECT_TRUE(engine->runScript("ok.js", &out));
  EXPECT_EQ(out.toInt32(), 42);
  log.clear();
  EXPECT_FALSE(engine->runScript("empty.js"));
  EXPECT_TRUE(log.contains("ScriptEngine::runScript script empty.js, buffer is empty!"));
  log.clear();
  // The quotes in the path must reach the message unchanged.
  EXPECT_FALSE(engine->runScript("dir/\"quoted\".js"));
  EXPECT_TRUE(log.contains("Failed to require file 'dir/\"quoted\".js', not found!"));
}

// Keeps its own copies of a callback's three texts, so tests can read them after the callback has
// returned.
struct Report {
  std::string location, message, stack;
};

// Records what reaches the native and the script-side exception callbacks in separate lists, so a
// test can check that both got the same report or that only one was called.
class ErrorTest : public ScriptTest {
 protected:
  void SetUp() override {
    // The base class comes first because a tear-down forgets the script-side callback: set before
    // a restart, it would be lost.
    ScriptTest::SetUp();
    engine->setExceptionCallback([this](const char* l, const char* m, const char* s) { native.push_back({l, m, s}); });
    engine->setJSExceptionCallback([this](const char* l, const char* m, const char* s) { script.push_back({l, m, s}); });
  }
  void TearDown() override {
    // This callback outlives a restart of the machine and captures the fixture, so it must be
    // cleared before the fixture is destroyed. A cleanup drops the script-side one by itself.
    engine->setExceptionCallback(nullptr);
    ScriptTest::TearDown();
  }
  std::vector<Report> native, script;
};

TEST_F(ErrorTest, UncaughtErrorIsReportedWithItsStack) {
  // The engine looks for a global function of this name and passes it the file, line, message and
  // stack of an uncaught error.
  run("var handled = []; function __errorHandler(file, line, msg, stack) { handled.push([file, line, msg, typeof stack]); }");
  log.clear();
  // Columns count from 1. "function inner() { " is 19 characters, so the throw statement is at
  // column 20 and the Error expression, six characters on, at 26. The location uses the first and
  // the stack the second.
  EXPECT_FALSE(engine->evalString("function inner() { throw new Error('bad thing'); }\nfunction outer() { inner(); }\nouter();", 0,
                                  nullptr, "game/main.js"));
  // Placed where it was thrown: the throw statement (the stack gives where the Error was made).
  std::string line = log.lineWith("ERROR: Uncaught Error: bad thing, location: game/main.js:1:20\nSTACK:\n");
  ASSERT_FALSE(line.empty()) << (log.lines().empty() ? "" : log.entries()[0].text);
  EXPECT_NE(line.find(" - [0]inner@game/main.js:1:26\n - [1]outer@game/main.js:2:20\n - [2]anonymous@game/main.js:3:1"),
            std::string::npos)
      << line;
  EXPECT_TRUE(log.contains("E/ ScriptEngine::evalString catch exception:"));
  EXPECT_TRUE(log.contains("E/ ScriptEngine::evalString script game/main.js, failed!"));
  ASSERT_EQ(native.size(), 1U);
  ASSERT_EQ(script.size(), 1U);
  EXPECT_EQ(native[0].location, "game/main.js:1:20");
  EXPECT_EQ(native[0].message, "Uncaught Error: bad thing");
  EXPECT_EQ(script[0].stack, native[0].stack);
  // The script's handler gets the line as a separate value and without the column, and it runs
  // once for this error.
  EXPECT_EQ(run("handled.map(function(h) { return h.join('|'); }).join()").toString(),
            "game/main.js|1|Uncaught Error: bad thing|string");
}

// The handler's own error must not be sent back to the handler, which would recurse without end.
// It is logged instead, and the count stays at 1.
TEST_F(ErrorTest, ThrowingErrorHandlerIsNotCalledAgain) {
  run("var calls = 0; function __errorHandler() { ++calls; throw new Error('handler broke'); }");
  log.clear();
  engine->evalString("throw new Error('first')", 0, nullptr, "x.js");
  EXPECT_EQ(run("calls").toInt32(), 1);
  EXPECT_TRUE(log.contains("ERROR: __errorHandler has exception"));
}

TEST_F(ErrorTest, QuickScriptsPrefixIsCutFromTheSourceName) {
  log.clear();
  engine->evalString("throw new Error('q')", 0, nullptr, "/proj/temp/quick-scripts/dst/a.js");
  EXPECT_TRUE(log.contains("dst/a.js"));
  // The line about the failed script still gives the source name in full, as it was passed in.
  EXPECT_TRUE(log.contains("E/ ScriptEngine::evalString script /proj/temp/quick-scripts/dst/a.js, failed!"));
}

// Rejections are collected as they happen and reported by handlePromiseExceptions. This leaves
// script time to attach a handler, and each report empties the collection, so a second call finds
// nothing.
TEST_F(ErrorTest, RejectionsAreReportedOncePerFrame) {
  run("var p1 = Promise.reject(new Error('nobody'));");
  EXPECT_TRUE(native.empty());
  engine->handlePromiseExceptions();
  ASSERT_EQ(native.size(), 1U);
  EXPECT_EQ(native[0].location, "");
  EXPECT_EQ(native[0].message, "unhandledRejectedPromise");
  // An Error reason shows its message and where it was made, not the "{}" JSON makes of it.
  EXPECT_EQ(native[0].stack.rfind(" error: Error: nobody\n    at ", 0), 0U) << native[0].stack;
  EXPECT_NE(native[0].stack.find("\nPromiseConstructor Promisestacktrace: \n - [0]"), std::string::npos)
      << native[0].stack;
  EXPECT_EQ(native[0].stack.find(" obj: "), std::string::npos) << native[0].stack;
  native.clear();
  engine->handlePromiseExceptions();
  EXPECT_TRUE(native.empty());

  // A handler added before the report cancels it.
  run("var p2 = Promise.reject('late'); p2.catch(function() {});");
  engine->handlePromiseExceptions();
  EXPECT_TRUE(native.empty());

  // A handler added after the report arrives in the next frame's report.
  run("var p3 = Promise.reject('again');");
  engine->handlePromiseExceptions();
  ASSERT_EQ(native.size(), 1U);
  // Searching backwards from position 0 can match only at the very start, so this is a "starts
  // with" test. A plain string reason has no error or property lines, and the text opens with the
  // constructor part.
  EXPECT_EQ(native[0].stack.rfind("PromiseConstructor Promisestacktrace: \n - [0]", 0), 0U) << native[0].stack;
  native.clear();
  // The rejection has already been reported, so it cannot be withdrawn. The late handler produces
  // a notice of its own.
  run("p3.catch(function() {});");
  engine->handlePromiseExceptions();
  ASSERT_EQ(native.size(), 1U);
  EXPECT_EQ(native[0].message, "handlerAddedAfterPromiseRejected");
}

// An object that contains itself cannot be turned into JSON. The report must survive that: it
// lists the property names in the order they were added and then notes the failure in place of the
// JSON text.
TEST_F(ErrorTest, CyclicReasonAndSettledTwice) {
  run("var c = {a: 1, b: 2}; c.self = c; Promise.reject(c);");
  engine->handlePromiseExceptions();
  ASSERT_EQ(native.size(), 1U);
  EXPECT_EQ(native[0].stack.rfind(" obj.property a\n obj.property b\n obj.property self\n obj: JSON.parse failed!\n", 0), 0U)
      << native[0].stack;
  native.clear();
  // The promise is already settled when reject is called, so no handler could ever receive this
  // error and there is no reason to wait for the end of the frame.
  run("new Promise(function(resolve, reject) { resolve(1); reject(new Error('twice')); });");
  ASSERT_EQ(native.size(), 1U);  // at once, not at the frame report
  EXPECT_EQ(native[0].message, "rejectAfterPromiseResolved");
  EXPECT_EQ(native[0].location, "");
  EXPECT_EQ(native[0].stack.rfind(" - [0]", 0), 0U);
}

TEST_F(ErrorTest, RejectionWithoutScriptFrameCarriesTheWithdrawnText) {
  // Rejects inside a named function so that its stack can be recognised later, then withdraws the
  // rejection at once by adding a handler.
  run("function early() { var p = Promise.reject('withdrawn'); p.catch(function() {}); } early();");
  {
    // Rejected from native code: no script frame is on the stack.
    se::HandleScopeGuard scope;
    v8::Local<v8::Context> ctx = engine->getContext();
    v8::Local<v8::Promise::Resolver> resolver = v8::Promise::Resolver::New(ctx).ToLocalChecked();
    resolver->Reject(ctx, v8::String::NewFromUtf8Literal(engine->getIsolate(), "native")).Check();
  }
  engine->handlePromiseExceptions();
  ASSERT_EQ(native.size(), 1U);
  const std::string& text = native[0].stack;
  size_t tail = text.find("stacktrace: \n");
  ASSERT_NE(tail, std::string::npos) << text;
  // Skips the marker itself: "stacktrace: " and the line break make 13 characters. What remains is
  // the part that would normally be the rejection's own stack.
  std::string carried = text.substr(tail + 13);
  // The carried part is the earlier, withdrawn rejection's whole text, with its own stack.
  EXPECT_EQ(carried.rfind("PromiseConstructor Promisestacktrace: \n - [0]early@test.js:1:", 0), 0U) << carried;
  native.clear();
  // The withdrawn text is forgotten with each frame's report.
  {
    se::HandleScopeGuard scope;
    v8::Local<v8::Context> ctx = engine->getContext();
    v8::Local<v8::Promise::Resolver> resolver = v8::Promise::Resolver::New(ctx).ToLocalChecked();
    resolver->Reject(ctx, v8::String::NewFromUtf8Literal(engine->getIsolate(), "again")).Check();
  }
  // The previous report has dropped the withdrawn text and no new one was left since, so the same
  // kind of native rejection now has an empty stack part.
  engine->handlePromiseExceptions();
  ASSERT_EQ(native.size(), 1U);
  EXPECT_EQ(native[0].stack, "PromiseConstructor Promisestacktrace: \n\n");
}

TEST_F(ErrorTest, FatalAndOutOfMemoryReports) {
  log.clear();
  // The handlers are called directly, since a real fatal error in V8 would end the test process.
  // Each call writes its own log line and also reaches the exception callback, with a fixed text
  // in place of a stack.
  se::ScriptEngine::onFatalError("here", "broken");
  se::ScriptEngine::onOOMError("there", true);
  EXPECT_TRUE(log.contains("E/ [FATAL ERROR] location: here, message: broken"));
  EXPECT_TRUE(log.contains("E/ [OOM ERROR] location: there, is heap out of memory: true"));
  ASSERT_EQ(native.size(), 2U);
  EXPECT_EQ(native[0].stack, "(no stack information)");
  EXPECT_EQ(native[1].message, "is heap out of memory: true");
}

// After a restart the error still reaches the native callback, while the script-side one is no
// longer called.
TEST_F(ErrorTest, TearDownForgetsTheScriptCallback) {
  engine->cleanup();
  engine->start();
  engine->evalString("throw new Error('after restart')");
  EXPECT_EQ(native.size(), 1U);
  EXPECT_TRUE(script.empty());
}

// An engine started under a small heap limit.
class HeapLimitTest : public ErrorTest {
 protected:
  void SetUp() override {
    // Set before the base class brings the engine up, because the limit applies to machines
    // started after it. 16 << 20 is 16777216 bytes, the 16 MB named in the log line.
    se::setHeapLimit(size_t{16} << 20);
    ErrorTest::SetUp();
  }
  void TearDown() override {
    ErrorTest::TearDown();
    // Lifted only after the tear-down, so that engines started by later tests do not run under the
    // small limit.
    se::setHeapLimit(0);
  }
};

// However the script that fills the heap runs, it is stopped, and once it has returned the stop reaches both
// exception callbacks once; script runs again after it, and the next script that fills the heap is stopped
// and reported the same way.
TEST_F(HeapLimitTest, EveryStopIsReportedOnceAndScriptRunsAgainAfterIt) {
  struct Way {
    const char* name;
    const char* script;
  };
  // Each script pushes numbers onto an array that stays reachable, so collecting garbage cannot
  // help and the limit is sure to be reached. The loops have no end of their own: the test gets
  // past them only if the engine stops the script.
  const Way ways[] = {
      {"at the top", "(function () { var a = []; for (;;) a.push(0.5); })();"},
      {"in a promise reaction", "Promise.resolve().then(function () { var a = []; for (;;) a.push(0.5); });"},
      {"in a function native code calls", "globalThis.fill = function () { var a = []; for (;;) a.push(0.5); };"},
  };
  const std::string stopLine = "[OOM ERROR] The script heap reached its limit of 16 MB: the running script is stopped";
  // The log is not cleared between the cases, so the count of stop lines must equal the running
  // total of stops. Three ways in two rounds end at 6.
  size_t stops = 0;
  for (int round = 0; round < 2; ++round) {
    for (const Way& way : ways) {
      SCOPED_TRACE(std::string(way.name) + ", round " + std::to_string(round + 1));
      native.clear();
      script.clear();
      engine->evalString(way.script, 0, nullptr, "fill.js");
      // Evaluating the third script only defines the function. The heap fills during this native
      // call, which covers stopping a script that was not entered through evalString.
      if (std::strcmp(way.name, "in a function native code calls") == 0) {
        engine->callFunction(engine->getGlobalObject(), "fill", 0, nullptr);
      }
      ++stops;
      EXPECT_EQ(log.count(stopLine), stops);
      EXPECT_TRUE(native.empty());  // not from inside the collector
      engine->handlePromiseExceptions();
      ASSERT_EQ(native.size(), 1U);
      EXPECT_EQ(native[0].message, "the script heap reached its limit");
      EXPECT_EQ(native[0].stack, "(no stack information)");
      ASSERT_EQ(script.size(), 1U);
      EXPECT_EQ(script[0].message, native[0].message);
      // A second frame report without a new stop must add nothing.
      engine->handlePromiseExceptions();
      EXPECT_EQ(native.size(), 1U);
      EXPECT_EQ(run("6 * 7").toInt32(), 42);
    }
  }
  // The limit is handled by stopping the script, so the path that reports V8 itself running out of
  // memory is not taken.
  EXPECT_FALSE(log.contains("is heap out of memory"));
}

class ConsoleTest : public ScriptTest {};

TEST_F(ConsoleTest, BridgesFormatAndForward) {
  log.clear();
  struct Case {
    const char* code;
    const char* line;  // expected text, or "" for no line
    qn::LogLevel level;
  };
  // An unknown placeholder such as %x stays as text and the arguments are appended; in '%x %s' the
  // later %s is then left as text too. Numbers print with up to 17 significant digits, hence
  // 0.10000000000000001. For assert, 0 does not count as false, and without a message there is
  // nothing to write. For the cases with no line the level is not looked at.
  const Case cases[] = {
      {"console.log('a %d b', 5)", "JS: a 5 b", qn::LogLevel::DEBUG},
      {"console.log('%x', 1)", "JS: %x 1", qn::LogLevel::DEBUG},
      {"console.log('%x %s', 1)", "JS: %x %s 1", qn::LogLevel::DEBUG},
      {"console.log('x', 'y')", "JS: x y", qn::LogLevel::DEBUG},
      {"console.info('%s-%f', 'a', 1.5)", "JS: a-1.5", qn::LogLevel::INFO},
      {"console.warn({})", "JS: [object Object]", qn::LogLevel::WARN},
      {"console.error('e', 0.1)", "JS: e 0.10000000000000001", qn::LogLevel::ERROR},
      {"console.debug(true)", "JS: true", qn::LogLevel::DEBUG},
      {"console.assert(false, 'm %s', 'x')", "JS: m x", qn::LogLevel::WARN},
      {"console.log()", "", qn::LogLevel::DEBUG},
      {"console.assert(false)", "", qn::LogLevel::DEBUG},
      {"console.assert(0, 'm')", "", qn::LogLevel::DEBUG},
      {"log('plain')", "JS: plain", qn::LogLevel::DEBUG},
      {"log(5)", "", qn::LogLevel::DEBUG},
  };
  for (const auto& c : cases) {
    log.clear();
    run(c.code);
    if (c.line[0] == '\0') {
      // The streamed text is evaluated only when the check fails, so the first entry is not
      // touched while the log is empty.
      EXPECT_TRUE(log.lines().empty()) << c.code << " wrote " << log.entries()[0].text;
    } else {
      ASSERT_EQ(log.lines().size(), 1U) << c.code;
      EXPECT_EQ(log.entries()[0].text, c.line) << c.code;
      EXPECT_EQ(log.entries()[0].level, c.level) << c.code;
    }
  }
  // The bridges write whatever the global level says.
  qn::logLevel = qn::LogLevel::ERROR;
  log.clear();
  run("console.log('still')");
  EXPECT_TRUE(log.contains("JS: still"));
}

TEST_F(ConsoleTest, EngineGlobals) {
  // The && chain yields its last operand only when the first two hold, so one comparison with "V8"
  // checks all three.
  EXPECT_EQ(run("typeof window === 'object' && window === globalThis && scriptEngineType").toString(), "V8");
  EXPECT_EQ(run("typeof forceGC").toString(), "function");
}

// What the console of the next virtual machine looks like before the engine installs its bridges: set up
// by an engine extension that runs in every new context as it is made.
enum class ConsoleSetup { Default = 0, Recording = 1, Missing = 2, NotAnObject = 3, LogOnly = 4 };
// Read while a new context is being made, so it must be set before the engine starts. The numbers
// of the enum are compared as plain integers in the extension's script, and the two must be
// changed together.
ConsoleSetup gConsoleSetup = ConsoleSetup::Default;

// Its script runs in each new context before the engine's own set-up, which is the one moment when
// the console can be swapped ahead of the bridges. Enabling it automatically spares the engine
// from having to name it.
class ConsoleSetupExtension : public v8::Extension {
 public:
  ConsoleSetupExtension() : v8::Extension("quarn-test/console-setup", kSource) { set_auto_enable(true); }
  // V8 asks here for the function behind "native function consoleSetup()" in the script. The name
  // is ignored because the script declares just one. The callback must be a plain function
  // pointer, so the lambda captures nothing and reads the mode from the global at the time of the
  // call.
  v8::Local<v8::FunctionTemplate> GetNativeFunctionTemplate(v8::Isolate* isolate, v8::Local<v8::String>) override {
    return v8::FunctionTemplate::New(isolate, [](const v8::FunctionCallbackInfo<v8::Value>& info) {
      info.GetReturnValue().Set(static_cast<int>(gConsoleSetup));
    });
  }

 private:
  // The recording console keeps every call as "name|arg|arg..." in consoleCalls.
  static constexpr const char* kSource =
      "(function() {\n"
      "  native function consoleSetup();\n"
      "  var mode = consoleSetup();\n"
      "  if (mode === 0) return;\n"
      "  if (mode === 2) { delete globalThis.console; return; }\n"
      "  if (mode === 3) { globalThis.console = 5; return; }\n"
      "  var calls = [];\n"
      "  globalThis.consoleCalls = calls;\n"
      "  var names = mode === 4 ? ['log'] : ['log', 'debug', 'info', 'warn', 'error', 'assert'];\n"
      "  var rec = {};\n"
      "  names.forEach(function(name) {\n"
      "    rec[name] = function() { calls.push([name].concat(Array.prototype.slice.call(arguments)).join('|')); };\n"
      "  });\n"
      "  globalThis.console = rec;\n"
      "})();\n";
};

class ConsoleSetupTest : public ScriptTest {
 protected:
  void SetUp() override {
    // V8 keeps registered extensions for the whole process, so this happens once and not for each
    // test. It comes before the base class's SetUp so that contexts made from then on include it.
    static bool registered = false;
    if (!registered) {
      v8::RegisterExtension(std::make_unique<ConsoleSetupExtension>());
      registered = true;
    }
    ScriptTest::SetUp();
  }
  void TearDown() override {
    // The extension stays registered, so the mode must go back to Default or engines of later
    // tests would get an altered console.
    gConsoleSetup = ConsoleSetup::Default;
    ScriptTest::TearDown();
  }
  // A new virtual machine whose console is set up as asked before the bridges are installed.
  void restartWith(ConsoleSetup setup) {
    // The mode is set first because the start below makes the context that reads it. The result of
    // start is not used, since it is false when no callbacks are queued; validity is checked
    // instead.
    gConsoleSetup = setup;
    engine->cleanup();
    engine->start();
    ASSERT_TRUE(engine->isValid());
  }
};

TEST_F(ConsoleSetupTest, BridgesCallTheConsolesOwnFunctions) {
  restartWith(ConsoleSetup::Recording);
  struct Case {
    const char* code;
    const char* calls;  // what reached the console's own functions
    const char* line;   // line written, "" for none
  };
  // Forwarding and writing are separate. A call without arguments, or a failed assert without a
  // message, reaches the console's own function but writes no line. An assert that does not fail
  // does neither. The console's function gets the original arguments, not the formatted text.
  const Case cases[] = {
      {"console.log('a %d b', 5)", "log|a %d b|5", "JS: a 5 b"},
      {"console.debug('d', 1)", "debug|d|1", "JS: d 1"},
      {"console.info('i')", "info|i", "JS: i"},
      {"console.warn('w')", "warn|w", "JS: w"},
      {"console.error('e')", "error|e", "JS: e"},
      {"console.log()", "log", ""},
      {"console.assert(false)", "assert|false", ""},
      {"console.assert(false, 'm %s', 'x')", "assert|false|m %s|x", "JS: m x"},
      {"console.assert(true, 'no')", "", ""},
      {"console.assert(0, 'm')", "", ""},
      {"console.assert()", "", ""},
  };
  for (const auto& c : cases) {
    log.clear();
    // The recorded calls are cleared and read back within the same script, so the text holds only
    // what this case forwarded.
    EXPECT_EQ(run(std::string("consoleCalls.length = 0; ") + c.code + "; consoleCalls.join(';')").toString(), c.calls)
        << c.code;
    if (c.line[0] == '\0') {
      EXPECT_TRUE(log.lines().empty()) << c.code;
    } else {
      ASSERT_EQ(log.lines().size(), 1U) << c.code;
      EXPECT_EQ(log.entries()[0].text, c.line) << c.code;
    }
  }
  // A bridge calls the function the console had, not what the property holds later.
  EXPECT_EQ(run("consoleCalls.length = 0; var bridge = console.log; console.log = function() {}; bridge('z');"
                "consoleCalls.join(';')")
                .toString(),
            "log|z");
}

// The replaced console has a log function and nothing else. The assert and warn bridges are
// installed all the same and write their lines, but with no original to forward to, only the log
// call is recorded.
TEST_F(ConsoleSetupTest, ConsoleMissingSomeFunctionsGetsEveryBridge) {
  restartWith(ConsoleSetup::LogOnly);
  log.clear();
  se::Value r = run("console.assert(false, 'm'); console.warn('w'); console.log('x'); consoleCalls.join(';')");
  EXPECT_EQ(r.toString(), "log|x");
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"JS: m", "JS: w", "JS: x"}));
}

// Setting up the other globals must not depend on the console: window, forceGC, scriptEngineType
// and the plain log function are there in both cases.
TEST_F(ConsoleSetupTest, NoBridgesWithoutAConsoleObject) {
  const std::pair<ConsoleSetup, const char*> cases[] = {
      {ConsoleSetup::Missing, "typeof console === 'undefined'"},
      {ConsoleSetup::NotAnObject, "console === 5"},
  };
  for (const auto& c : cases) {
    restartWith(c.first);
    EXPECT_TRUE(run(c.second).toBoolean()) << c.second;
    EXPECT_EQ(run("window === globalThis && typeof forceGC === 'function' && scriptEngineType").toString(), "V8")
        << c.second;
    log.clear();
    run("log('plain')");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"JS: plain"})) << c.second;
  }
}

// uv_close finishes later, on a turn of the loop, and libuv uses the handle until then. The memory
// is therefore freed in the close callback, and the loop has to run after this call.
void closeServer(uv_tcp_t* s) {
  uv_close(reinterpret_cast<uv_handle_t*>(s), [](uv_handle_t* h) { delete reinterpret_cast<uv_tcp_t*>(h); });
}

// Returns a listening server owned by the caller, or null when the port cannot be used, in which
// case the handle is already being closed.
uv_tcp_t* listenAt(uv_loop_t* loop, uint32_t port) {
  auto* server = new uv_tcp_t;
  uv_tcp_init(loop, server);
  sockaddr_in addr{};
  uv_ip4_addr("127.0.0.1", static_cast<int>(port), &addr);
  uv_tcp_bind(server, reinterpret_cast<const sockaddr*>(&addr), 0);
  // libuv holds back an "address in use" error from the bind and returns it here, so this is the
  // check that finds a busy port.
  if (uv_listen(reinterpret_cast<uv_stream_t*>(server), 5, [](uv_stream_t*, int) {}) != 0) {
    closeServer(server);
    return nullptr;
  }
  return server;
}

// Holds two consecutive loopback ports whose successor is free; the probe must skip both.
class DebuggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uv_loop_init(&loop);
    // Looks for three free ports in a row, for example 41000 to 41002. The first two stay occupied
    // and the third is released again, so a probe that starts at base has to end at base + 2.
    for (uint32_t candidate = 41000; candidate < 60000 && base == 0; candidate += 37) {
      uv_tcp_t* a = listenAt(&loop, candidate);
      uv_tcp_t* b = a ? listenAt(&loop, candidate + 1) : nullptr;
      uv_tcp_t* c = b ? listenAt(&loop, candidate + 2) : nullptr;
      if (a && b && c) {
        base = candidate;
        held = {a, b};
        closeServer(c);
      } else {
        // A failed attempt may have opened one or two servers, which must be closed before the
        // next candidate is tried.
        for (uv_tcp_t* s : {a, b, c}) {
          if (s) closeServer(s);
        }
      }
      // One pass without waiting lets the close callbacks run and free their handles.
      uv_run(&loop, UV_RUN_NOWAIT);
    }
    ASSERT_NE(base, 0U);
  }
  void TearDown() override {
    se::ScriptEngine::setDebuggerAllowRemote(false);
    for (uv_tcp_t* s : held) closeServer(s);
    // Runs until the last handle is closed. Closing the loop with handles still open would fail.
    uv_run(&loop, UV_RUN_DEFAULT);
    uv_loop_close(&loop);
  }
  uv_loop_t loop{};
  uint32_t base{0};
  std::vector<uv_tcp_t*> held;
};

TEST_F(DebuggerTest, ProbesFromThePortOnLoopbackUnlessAllowed) {
  se::ScriptEngine* engine = qn::test::sharedEngine();
  // Port 0 and an empty address are refused, and the settings are left for the valid call below.
  EXPECT_FALSE(se::jsb_enable_debugger("0.0.0.0", 0));
  EXPECT_FALSE(se::jsb_enable_debugger("", 6086));

  // base and base + 1 are held by the fixture, so the probe passes over both and records base + 2.
  // The last argument is the flag that isDebuggerWaiting returns.
  EXPECT_TRUE(se::jsb_enable_debugger("0.0.0.0", base, true));
  EXPECT_EQ(engine->getDebuggerAddress(), "127.0.0.1");  // the wildcard is narrowed
  EXPECT_EQ(engine->getDebuggerPort(), base + 2);
  EXPECT_TRUE(engine->isDebuggerWaiting());

  // Allowed remote access keeps the wildcard and probes every interface (not bound here: tests stay on
  // loopback).
  EXPECT_STREQ(se::internal::debuggerProbeAddress(), "127.0.0.1");
  se::ScriptEngine::setDebuggerAllowRemote(true);
  EXPECT_EQ(se::internal::debuggerRecordedAddress("0.0.0.0"), "0.0.0.0");
  EXPECT_STREQ(se::internal::debuggerProbeAddress(), "0.0.0.0");
  se::ScriptEngine::setDebuggerAllowRemote(false);
  EXPECT_EQ(se::internal::debuggerRecordedAddress("::"), "127.0.0.1");

  // Settings made before an engine exists wait for the next start.
  se::ScriptEngine::destroyInstance();
  // The port passed here is the one the fixture left free, so the probe has nothing to skip and
  // the number stays as given. A newly made engine still shows port 0, and the settings reach it
  // only with start.
  EXPECT_TRUE(se::jsb_enable_debugger("127.0.0.1", base + 2, false));
  engine = qn::test::sharedEngine();
  EXPECT_EQ(engine->getDebuggerPort(), 0U);
  engine->start();
  EXPECT_EQ(engine->getDebuggerPort(), base + 2);
  EXPECT_EQ(engine->getDebuggerAddress(), "127.0.0.1");
  engine->cleanup();
}

TEST_F(DebuggerTest, TheAddressTextDoesNotChangeWhatIsProbed) {
  // A host name parses as no address at all: probing it would fail every port and record port + 200.
  se::ScriptEngine* engine = qn::test::sharedEngine();
  for (const char* address : {"localhost", "127.0.0.1"}) {
    EXPECT_TRUE(se::jsb_enable_debugger(address, base)) << address;
    // The address is recorded as it was given, "localhost" included, while the port found is the
    // same for both texts.
    EXPECT_EQ(engine->getDebuggerAddress(), address);
    EXPECT_EQ(engine->getDebuggerPort(), base + 2) << address;
    EXPECT_FALSE(engine->isDebuggerWaiting());
  }
}

}  // namespace
