// Runs each tests/js/*.test.js inside a fresh virtual machine. The files use a small harness: check(),
// checkEq(), waitDone()/done() for results that arrive later through the scheduler. A file fails when a
// check fails, when it throws, when it never finishes, or when it checks nothing.
// __takeLog() returns the engine log lines written since the last call (without time and level prefix).
// A file that calls __restartThenRun(name) has the script engine cleaned up and started again once it is
// done, and then runs the named file (not itself a *.test.js) in the new engine, checked the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioEngine.h"
#include "base/Log.h"
#include "base/FrameClock.h"
#include "base/Scheduler.h"
#include "bindings/event/EventDispatcher.h"
#include "bindings/jswrapper/SeApi.h"
#include "bindings/manual/jsb_global.h"
#include "bindings/manual/jsb_global_init.h"
#include "bindings/manual/jsb_module_register.h"
#include "bindings/manual/jsb_runtime_host.h"
#include "foundation/NSBundle.h"
#include "platform/FileUtils.h"
#include "platform/apple/JsbBridge.h"
#include "network/HttpClient.h"
#include "network/SchedulerSource.h"
#include "support/HttpTestServer.h"
#include "support/NodePeers.h"
#include "support/TempDir.h"
#include "uikit/UIHost.h"

namespace fs = std::filesystem;

namespace {

const char* const kHarness = R"JS(
globalThis.__failures = []; globalThis.__checks = 0; globalThis.__done = true;
globalThis.check = function(cond, msg) { __checks++; if (!cond) __failures.push(msg || 'check failed'); };
globalThis.checkEq = function(a, b, msg) {
  __checks++;
  if (a !== b) __failures.push((msg || 'checkEq') + ': ' + JSON.stringify(a) + ' !== ' + JSON.stringify(b));
};
globalThis.waitDone = function() { __done = false; };
globalThis.done = function() { __done = true; };
)JS";

// Log lines the scripts can read back through __takeLog(); still echoed to standard output. Network
// threads log too, hence the lock.
std::vector<std::string> gLogLines;
std::mutex gLogMutex;

bool js_takeLog(se::State& s) {
  std::lock_guard<std::mutex> lock(gLogMutex);
  se::HandleObject arr(se::Object::createArrayObject(gLogLines.size()));
  for (size_t i = 0; i < gLogLines.size(); ++i) arr->setArrayElement(static_cast<uint32_t>(i), se::Value(gLogLines[i]));
  gLogLines.clear();
  s.rval().setObject(arr.get());
  return true;
}
SE_BIND_FUNC(js_takeLog)

class Host : public qn::ScriptRuntimeHost {
 public:
  qn::Scheduler* getScheduler() override { return &scheduler; }
  std::shared_ptr<qn::Scheduler> schedulerRef{std::make_shared<qn::Scheduler>()};
  qn::Scheduler& scheduler{*schedulerRef};
};

// One loopback HTTP server for every script ("__httpBase" in the scripts).
qn::test::HttpTestServer& httpServer() {
  static qn::test::HttpTestServer server;
  return server;
}

// The npm WebSocket and Socket.IO peers ("__peers": their ports), started for the first script that
// needs them.
qn::test::NodePeers& nodePeers() {
  static qn::test::NodePeers* peers = new qn::test::NodePeers({"--ping-ms", "300"});
  return *peers;
}

bool needsPeers(const std::string& file) { return file.rfind("websocket", 0) == 0 || file.rfind("socketio", 0) == 0; }

std::vector<std::string> jsTestFiles() {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(QUARN_SOURCE_DIR "/tests/js")) {
    std::string name = entry.path().filename().string();
    if (name.size() > 8 && name.compare(name.size() - 8, 8, ".test.js") == 0) files.push_back(name);
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string writableDir() {
  static std::string dir = [] {
    std::string d = qn::test::makeTempDir("quarn_js");
    // A tone for the audio scripts (made here: no sound file is kept in the tree), 0.2 s of stereo.
    const std::string cmd = "sox -D -r 22050 -c 2 -n -r 22050 -c 2 -b 16 '" + d +
                            "/tone.wav' synth 0.2 sine 440 vol 0.5 >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return d;
  }();
  return dir;
}

class JsFileTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    static qn::FileUtils* fu = [] {
      foundation::NSBundle::setMainBundlePath(QUARN_SOURCE_DIR "/tests/js");
      qn::FileUtils* f = qn::FileUtils::getInstanceOrCreate();
      f->setWritablePath(writableDir() + "/");
      return f;
    }();
    (void)fu;
    engine = se::ScriptEngine::getInstance();
    if (engine == nullptr) engine = new se::ScriptEngine();
    qn::ScriptRuntimeHost::setCurrent(&host);
    std::weak_ptr<qn::Scheduler> weak = host.schedulerRef;
    qn::network::setEngineSchedulerSource([weak] { return weak.lock(); });
    // Native side of the message channel for the scripts: "echo" comes back on the next tick, with the
    // same argument; everything else is recorded.
    qn::JsbBridge::sharedInstance()->setCallback([this](const qn::PlatformString& n, const qn::PlatformString& a) {
      std::string name = n.value_or("");
      std::string arg = a.value_or("");
      if (name == "echo") {
        host.scheduler.performFunctionInEngineThread(
            [name, arg]() { qn::JsbBridge::sharedInstance()->sendToScript(name, arg); });
      }
    });
    qn::setLogSink([](qn::LogLevel, const char* line) {
      std::fputs(line, stdout);
      std::string text(line);
      const size_t p = text.find("]: ");
      text = text.substr(p == std::string::npos ? 0 : p + 3);
      if (!text.empty() && text.back() == '\n') text.pop_back();
      std::lock_guard<std::mutex> lock(gLogMutex);
      gLogLines.push_back(text);
    });
    // Sounds mix to OpenAL's null output; their callbacks come through this host's scheduler.
    setenv("ALSOFT_DRIVERS", "null", 0);
    audioScheduler = std::shared_ptr<qn::Scheduler>(&host.scheduler, [](qn::Scheduler*) {});
    qn::AudioEngine::setSchedulerForTesting(audioScheduler);
    jsb_init_file_operation_delegate();
    startEngine();
  }
  void startEngine() {
    jsb_register_all_modules();
    ASSERT_TRUE(engine->start());
    qn::EventDispatcher::init();
    engine->getGlobalObject()->defineFunction("__takeLog", _SE(js_takeLog));
    std::lock_guard<std::mutex> lock(gLogMutex);
    gLogLines.clear();
  }
  // Runs one file with the harness; checks that it finished, failed nothing and checked something.
  void runFile(const std::string& file) {
    ASSERT_TRUE(engine->evalString(kHarness));
    engine->getGlobalObject()->setProperty("__writablePath", se::Value(writableDir()));
    engine->getGlobalObject()->setProperty("__httpBase", se::Value(httpServer().base()));
    if (needsPeers(file)) {
      ASSERT_TRUE(engine->evalString(("globalThis.__peers = " + nodePeers().portsJson() + ";").c_str()));
    }
    EXPECT_TRUE(jsb_run_script(file)) << file << " did not run to completion";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    se::Value finished;
    // Each turn is a frame: the scheduler gets the engine tick's own frame time (FrameClock, on the
    // steady clock); the main queue (WebSocket callbacks) is drained as the host loop drains it.
    qn::FrameClock clock;
    while (true) {
      engine->getGlobalObject()->getProperty("__done", &finished);
      if (finished.toBoolean() || std::chrono::steady_clock::now() > deadline) break;
      const auto now = std::chrono::steady_clock::now();
      qn::host::MainQueue::drain();
      host.scheduler.update(
          clock.beginFrame(std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count()));
      std::this_thread::yield();
    }
    EXPECT_TRUE(finished.toBoolean()) << file << ": done() was never called";
    se::Value failures;
    se::Value checks;
    ASSERT_TRUE(engine->evalString("__failures.join('\\n')", 0, &failures));
    ASSERT_TRUE(engine->evalString("__checks", 0, &checks));
    EXPECT_EQ(failures.toString(), "") << file;
    EXPECT_GT(checks.toInt32(), 0) << file << " checked nothing";
  }
  void TearDown() override {
    // Sounds and their script callbacks go before the script engine does.
    qn::AudioEngine::end();
    qn::AudioEngine::setSchedulerForTesting({});
    audioScheduler.reset();
    engine->cleanup();
    qn::setLogSink(nullptr);
    host.scheduler.update(0.F);
    qn::network::HttpClient::destroyInstance();
    qn::network::setEngineSchedulerSource(nullptr);
    qn::JsbBridge::sharedInstance()->setCallback(nullptr);
    qn::ScriptRuntimeHost::setCurrent(nullptr);
  }
  se::ScriptEngine* engine{nullptr};
  Host host;
  std::shared_ptr<qn::Scheduler> audioScheduler;
};

TEST_P(JsFileTest, Runs) {
  if (needsPeers(GetParam()) && !nodePeers().ok()) GTEST_SKIP() << nodePeers().why();
  ASSERT_TRUE(engine->evalString("globalThis.__restartThenRun = function(f) { globalThis.__nextFile = f; };"));
  runFile(GetParam());
  se::Value next;
  engine->getGlobalObject()->getProperty("__nextFile", &next);
  if (next.isString()) {
    std::string file = next.toString();
    qn::AudioEngine::end();
    engine->cleanup();
    host.scheduler.update(0.F);
    startEngine();
    runFile(file);
  }
}

INSTANTIATE_TEST_SUITE_P(Scripts, JsFileTest, ::testing::ValuesIn(jsTestFiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param.substr(0, info.param.size() - 8);
                           for (char& c : name) {
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
