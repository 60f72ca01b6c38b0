// The downloader's script classes ("DownloadTask", "DownloaderHints", "Downloader" on "jsb") in real V8:
// the records' defaults and conversions, the callback properties, onProgress and setOnTaskProgress, abort,
// the conformance table, and a script-made downloader driven against the loopback file server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "SchedulerPump.h"
#include "ScriptRig.h"
#include "bindings/auto/jsb_network_auto.h"
#include "bindings/kit/Kit.h"
#include "bindings/manual/jsb_module_register.h"
#include "network/Downloader.h"
#include "platform/FileUtils.h"
#include "support/DownloadTestServer.h"
#include "support/TempDir.h"

namespace {

using qn::network::DownloadTask;
using qn::network::Downloader;

// Set when the bindings are registered and read by the probe, so a callback can be checked against
// the thread that set up the engine.
std::thread::id gScriptThread;

// A script function that tells whether script runs on the thread that started the virtual machine.
bool js_onScriptThread(se::State& s) {
  s.rval().setBoolean(std::this_thread::get_id() == gScriptThread);
  return true;
}
// Generates the engine-side entry point for the function above; _SE in registerProbe refers to it,
// so this must come first.
SE_BIND_FUNC(js_onScriptThread)

bool registerProbe(se::Object* global) {
  global->defineFunction("onScriptThread", _SE(js_onScriptThread));
  return true;
}

// Helpers for tests that drive the bindings by script text: num, str and truth evaluate an
// expression and check its type, and native reaches the C++ object behind a wrapper so that a test
// can call its callbacks directly.
class DownloaderBindingsTest : public qn::test::ScriptTest {
 protected:
  // The generated classes are registered before the manual additions, because those extend the
  // prototype that the generated code creates.
  void addRegistrations() override {
    gScriptThread = std::this_thread::get_id();
    engine->addRegisterCallback(register_all_network);
    engine->addRegisterCallback(register_all_network_manual);
    engine->addRegisterCallback(registerProbe);
  }
  // A result of the wrong type is reported with the script that produced it, and the test goes on.
  double num(const std::string& code) {
    se::Value v = run(code);
    EXPECT_TRUE(v.isNumber()) << code;
    return v.toDouble();
  }
  // Yields an empty string for a non-string result, so a number is never quietly accepted as its
  // text.
  std::string str(const std::string& code) {
    se::Value v = run(code);
    EXPECT_TRUE(v.isString()) << code;
    return v.isString() ? v.toString() : std::string();
  }
  bool truth(const std::string& code) {
    se::Value v = run(code);
    EXPECT_TRUE(v.isBoolean()) << code;
    return v.toBoolean();
  }
  // The native downloader of a script object.
  Downloader* native(const std::string& code) {
    se::Value v = run(code);
    if (!v.isObject()) return nullptr;
    // Private data carries no type, so the cast holds only for script that evaluates to a
    // jsb.Downloader. A wrapper whose construction was refused gives null.
    return static_cast<Downloader*>(v.toObject()->getPrivateData());
  }
};

TEST_F(DownloaderBindingsTest, RecordsReadTheirDefaultsAndConvert) {
  // The arguments 1 and 2 have no effect: the record still starts with its defaults.
  EXPECT_EQ(str("var h = new jsb.DownloaderHints(1, 2); [h.countOfMaxProcessingTasks, h.timeoutInSeconds,"
                " h.tempFileNameSuffix].join(',')"),
            "6,45,.tmp");
  // Number fields convert as script does: the text '4' is stored as 4, and true, on the next line,
  // as 1.
  EXPECT_EQ(num("h.timeoutInSeconds = '4'; h.timeoutInSeconds"), 4);
  EXPECT_EQ(num("h.countOfMaxProcessingTasks = true; h.countOfMaxProcessingTasks"), 1);
  log.clear();
  // A boolean is not taken as a string. The setter reports it, and the field ends up empty instead
  // of keeping \".tmp\".
  EXPECT_EQ(str("h.tempFileNameSuffix = true; h.tempFileNameSuffix"), "");
  EXPECT_TRUE(log.contains("Function: js_qn_network_DownloaderHints_tempFileNameSuffix_set"));

  EXPECT_EQ(str("var t = new jsb.DownloadTask('ignored'); [t.identifier, t.requestURL, t.storagePath,"
                " JSON.stringify(t.header)].join('|')"),
            "|||{}");
  // The header map: entries are added or overwritten, never removed; numbers become their text.
  EXPECT_EQ(str("t.header = {b: 'x'}; t.header = {a: 1}; var hd = t.header; hd.a + hd.b"), "1x");
  // Index 1 is just after the opening brace, so a comes first in the map although b was assigned
  // earlier.
  EXPECT_EQ(str("t.header = {a: 'again'}; JSON.stringify(t.header)").find("\"a\":\"again\""), 1U);

  // Downloaders from hints: a wrapper copied whole, a plain object field by field with defaults for the rest.
  struct Case {
    const char* construct;
    uint32_t tasks;
    uint32_t timeout;
    const char* suffix;
  };
  // A null field counts as not given, so the task count stays 6, while the number 5 is accepted as
  // a suffix and becomes the text \"5\".
  const Case cases[] = {
      {"new jsb.Downloader()", 6, 45, ".tmp"},
      {"new jsb.Downloader({timeoutInSeconds: 10})", 6, 10, ".tmp"},
      {"new jsb.Downloader({tempFileNameSuffix: 5, countOfMaxProcessingTasks: null})", 6, 45, "5"},
      {"(function() { var x = new jsb.DownloaderHints(); x.countOfMaxProcessingTasks = 2;"
       " x.tempFileNameSuffix = '.part'; return new jsb.Downloader(x); })()",
       2, 45, ".part"},
  };
  for (const auto& c : cases) {
    Downloader* d = native(c.construct);
    ASSERT_NE(d, nullptr) << c.construct;
    const qn::network::DownloaderHints& hints = d->getHints();
    EXPECT_EQ(hints.countOfMaxProcessingTasks, c.tasks) << c.construct;
    EXPECT_EQ(hints.timeoutInSeconds, c.timeout) << c.construct;
    EXPECT_EQ(hints.tempFileNameSuffix, c.suffix) << c.construct;
  }
  // A refused suffix: the form's own report, then the class's illegal-arguments line; an object without a
  // native downloader whose members do nothing.
  log.clear();
  se::Value failed = run("var bad = new jsb.Downloader({tempFileNameSuffix: true}); bad");
  EXPECT_TRUE(log.contains("Function: js_new_qn_network_Downloader__SWIG_1"));
  EXPECT_TRUE(log.contains("): Illegal arguments for construction of Downloader"));
  ASSERT_TRUE(failed.isObject());
  EXPECT_EQ(failed.toObject()->getPrivateData(), nullptr);
  log.clear();
  EXPECT_TRUE(run("bad.setOnTaskProgress(function() {}); bad.abort(new jsb.DownloadTask())").isUndefined());
  EXPECT_FALSE(log.contains("Failed to invoke"));
  log.clear();
  // No constructor form takes two arguments, so the class's own line must appear, with the log
  // prefix naming the binding source.
  run("new jsb.Downloader(1, 2);");
  EXPECT_TRUE(log.contains("[SE_ERROR]  (bindings/auto/jsb_network_auto, "));
  EXPECT_TRUE(log.contains("): Illegal arguments for construction of Downloader"));
}

TEST_F(DownloaderBindingsTest, CallbackPropertiesSetReplaceAndClear) {
  Downloader* d = native("var d = new jsb.Downloader(); var got = []; d");
  ASSERT_NE(d, nullptr);
  // The task is built natively and passed straight to the callbacks, so this test needs neither a
  // server nor a scheduler.
  DownloadTask task;
  task.identifier = "t1";
  task.requestURL = "http://127.0.0.1/x";
  task.header["k"] = "v";

  run("d.onFileTaskSuccess = function(t) { got.push('file:' + t.identifier + ':' + (this === d) + ':' +"
      " Object.keys(t).join('/')); };");
  // Asserted, not just expected, because the next line calls the callback and must not do so when
  // it is empty.
  ASSERT_TRUE(d->onFileTaskSuccess);
  d->onFileTaskSuccess(task);
  EXPECT_EQ(str("got.pop()"), "file:t1:true:identifier/requestURL/storagePath");  // no header in the snapshot

  // A number is refused and keeps the previous callback; null clears it.
  log.clear();
  run("d.onFileTaskSuccess = 5;");
  EXPECT_TRUE(log.contains("Failed to invoke js_qn_network_Downloader_onFileTaskSuccess_set"));
  EXPECT_TRUE(static_cast<bool>(d->onFileTaskSuccess));
  run("d.onFileTaskSuccess = null;");
  EXPECT_FALSE(static_cast<bool>(d->onFileTaskSuccess));

  // Data and error callbacks: the bytes as a new Uint8Array copy, the codes and the text.
  run("d.onDataTaskSuccess = function(t, data) { got.push((data instanceof Uint8Array) + ':' + Array.from(data).join('.')); };"
      "d.onTaskError = function(t, code, inner, text) { got.push([t.identifier, code, inner, text].join(':')); };");
  // 250 is above the signed char range; read as a signed byte it would reach script as -6.
  d->onDataTaskSuccess(task, {1, 2, 250});
  d->onTaskError(task, -3, -4, "downloadFile:abort");
  // The pop above emptied the list, so exactly these two entries may be present.
  EXPECT_EQ(str("got.join('|')"), "true:1.2.250|t1:-3:-4:downloadFile:abort");

  // Every callback getter fails with the lambda line and its own binding name.
  for (const char* name : {"onDataTaskSuccess", "onFileTaskSuccess", "onTaskProgress", "onTaskError"}) {
    // Cleared for each name, so that the lines found below come from this getter and not from an
    // earlier one.
    log.clear();
    EXPECT_TRUE(run(std::string("d.") + name).isUndefined()) << name;
    EXPECT_TRUE(log.contains("E/ Can not convert C++ const lambda to JS object")) << name;
    EXPECT_TRUE(log.contains(std::string("Function: js_qn_network_Downloader_") + name + "_get")) << name;
    EXPECT_TRUE(log.contains(std::string("E/ [ERROR] Failed to invoke js_qn_network_Downloader_") + name + "_get"))
        << name;
  }
  // onProgress has no getter at all.
  log.clear();
  // Reading a property that has only a setter gives undefined in script, with no native call that
  // could fail.
  EXPECT_TRUE(run("d.onProgress").isUndefined());
  EXPECT_FALSE(log.contains("Failed to invoke"));

  // A throwing callback does not stop the next one.
  run("got = []; d.onTaskError = function(t) { got.push(t.identifier); throw new Error('no'); };");
  // The callback records the identifier before it throws, so two entries prove that the second
  // call still reached script after the first had thrown.
  d->onTaskError(task, -1, 0, "a");
  d->onTaskError(task, -1, 0, "b");
  EXPECT_EQ(str("got.join(',')"), "t1,t1");
  EXPECT_TRUE(log.contains("script callback threw: Error: no"));
}

TEST_F(DownloaderBindingsTest, ProgressSettersReplaceOneMember) {
  Downloader* d = native("var d = new jsb.Downloader(); var got = []; d");
  ASSERT_NE(d, nullptr);
  DownloadTask task;
  task.identifier = "p";
  struct Case {
    const char* assign;  // sets the progress callback, tagged with its name
    const char* tag;
  };
  // All three ways of setting the callback write the same native member, onTaskProgress, which is
  // why the loop calls that one whichever was used.
  const Case cases[] = {
      {"d.onTaskProgress = function(t, a, b, c) { got.push('field:' + [a, b, c].join('.')); };", "field:1.2.3"},
      {"d.onProgress = function(t, a, b, c) { got.push('prop:' + [a, b, c].join('.')); };", "prop:1.2.3"},
      {"d.setOnTaskProgress(function(t, a, b, c) { got.push('method:' + [a, b, c].join('.')); });", "method:1.2.3"},
  };
  for (const auto& c : cases) {
    // The callback of the previous case is still installed at this point. If setting a new one
    // added to it, the joined text would hold two tags, such as \"field:1.2.3,prop:1.2.3\".
    run(std::string("got = []; ") + c.assign);
    d->onTaskProgress(task, 1, 2, 3);
    EXPECT_EQ(str("got.join(',')"), c.tag) << c.assign;  // only the last assignment runs
  }
  // Refused values leave the member; a wrong count is reported as such.
  log.clear();
  run("d.onProgress = 'x'; d.setOnTaskProgress(7);");
  EXPECT_TRUE(log.contains("Failed to invoke js_qn_network_Downloader_onProgress_set"));
  EXPECT_TRUE(log.contains("Function: js_qn_network_Downloader_setOnTaskProgress"));
  run("got = [];");
  d->onTaskProgress(task, 1, 2, 3);
  // The last accepted callback came from the final case of the loop, so its tag shows that neither
  // refused value replaced or cleared it.
  EXPECT_EQ(str("got.join(',')"), "method:1.2.3");
  log.clear();
  run("d.setOnTaskProgress();");
  EXPECT_TRUE(log.contains("): wrong number of arguments: 0, was expecting 1"));
  // Null is a valid argument that clears the callback, unlike the missing argument above, which is
  // an error.
  run("d.setOnTaskProgress(null);");
  EXPECT_FALSE(static_cast<bool>(d->onTaskProgress));
}

TEST_F(DownloaderBindingsTest, AbortRefusesAnEmptyTaskAndOtherObjects) {
  run("var d = new jsb.Downloader();");
  // The last two are wrappers of other native classes, so having a native object behind it is not
  // enough for an argument to be accepted.
  for (const char* arg : {"undefined", "null", "{}", "5", "new jsb.DownloaderHints()", "d"}) {
    log.clear();
    EXPECT_TRUE(run(std::string("d.abort(") + arg + ")").isUndefined()) << arg;
    EXPECT_TRUE(log.contains("Function: js_qn_network_Downloader_abort")) << arg;
    EXPECT_TRUE(log.contains("E/ [ERROR] Failed to invoke js_qn_network_Downloader_abort")) << arg;
  }
  // A task that never started: the downloader is asked and has nothing to cancel.
  log.clear();
  run("d.abort(new jsb.DownloadTask());");
  EXPECT_FALSE(log.contains("Failed to invoke"));
  log.clear();
  run("d.abort();");
  EXPECT_TRUE(log.contains("): wrong number of arguments: 0, was expecting 1"));
}

TEST_F(DownloaderBindingsTest, InstalledBindingsMatchTheConformanceTable) {
  // QUARN_SOURCE_DIR is a string literal joined to the path at compile time, so the table is read
  // from the source tree whatever the working directory.
  std::ifstream in(QUARN_SOURCE_DIR "/tests/bindings/auto/jsb_network_auto.bindings");
  ASSERT_TRUE(in.good());
  std::vector<std::string> table;
  std::string line;
  while (std::getline(in, line)) {
    // Blank lines and lines starting with # are left out; the rest must match the installed
    // bindings to the letter.
    if (!line.empty() && line[0] != '#') table.push_back(line);
  }
  std::vector<std::string> installed;
  // The two lists are compared element by element, so the classes must be visited in the order in
  // which the table lists them.
  for (const char* cls : {"DownloadTask", "DownloaderHints", "Downloader"}) {
    // The trailing space keeps \"Downloader\" from also matching the lines of \"DownloaderHints\".
    const std::string prefix = std::string(cls) + " ";
    for (const auto& l : qn::kit::installedBindings()) {
      if (l.compare(0, prefix.size(), prefix) == 0) installed.push_back(l);
    }
  }
  // Setting this variable prints the installed list in the table's line format, which helps when a
  // binding is changed on purpose and the table has to follow.
  if (std::getenv("QUARN_PRINT_BINDINGS") != nullptr) {
    for (const auto& l : installed) std::cout << l << "\n";
  }
  EXPECT_EQ(installed, table);
  // The hand-written additions extend the same prototype.
  EXPECT_EQ(str("Object.getOwnPropertyNames(jsb.Downloader.prototype).join(',')"),
            "onDataTaskSuccess,onFileTaskSuccess,onTaskProgress,onTaskError,onProgress,setOnTaskProgress,abort,"
            "constructor,onSuccess,onError,createDownloadTask,createDownloadFileTask,setOnTaskError,"
            "setOnFileTaskSuccess");
  // The && chain yields its last operand, so truth also checks that the flag on DownloaderHints is
  // a real boolean.
  EXPECT_TRUE(truth("jsb.Downloader.__isJSB === true && jsb.DownloadTask.__isJSB && jsb.DownloaderHints.__isJSB"));
}

// End to end: a script-made downloader with its four callbacks, driven by native tasks against the loopback
// file server; the slow task is aborted from script.
class DownloaderEndToEndTest : public DownloaderBindingsTest {
 protected:
  void SetUp() override {
    DownloaderBindingsTest::SetUp();
    ASSERT_TRUE(server.ok());
    dir = qn::test::makeTempDir("download-script") + "/";
    std::filesystem::create_directories(dir + "out");
    scheduler = qn::test::installEngineScheduler();
  }
  void TearDown() override {
    // Even with a span of zero the main queue is drained at least once. Doing it first lets queued
    // deliveries run before the script fixture is torn down.
    qn::test::pumpFor(scheduler, std::chrono::milliseconds(0));
    DownloaderBindingsTest::TearDown();
    qn::network::setEngineSchedulerSource(nullptr);
    // With an error code passed in, a directory that cannot be removed does not throw out of the
    // tear-down.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  qn::test::DownloadTestServer server;
  std::string dir;
  // The network code holds this scheduler only through a weak pointer, so this member is what
  // keeps it alive during the test.
  std::shared_ptr<qn::Scheduler> scheduler;
};

TEST_F(DownloaderEndToEndTest, ScriptCallbacksReceiveEveryOutcomeInOrder) {
  std::string body(200000, '\0');
  // The i / 97 term shifts the pattern as it goes, so it does not simply repeat every 256 bytes
  // and a misplaced block can be noticed.
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 7 + i / 97) & 0xFF);
  server.setFile("data.bin", body);
  server.setFile("file.bin", body.substr(0, 5000));
  server.setFile("slow.bin", body);
  // Held before its task exists, so the download cannot complete before script aborts it.
  server.holdFile("slow.bin");

  // check gives \"true/true\" when this is the downloader and the call is on the script thread.
  // The data sum weights each byte by its position modulo 13, so order matters as well as content.
  // For progress, ok stays false once a total has shrunk or a check has failed, so it can be read
  // once at the end.
  run("var events = []; var progress = {};"
      "var d = new jsb.Downloader({countOfMaxProcessingTasks: 4, timeoutInSeconds: 20});"
      "function check(self) { return (self === d) + '/' + onScriptThread(); }"
      "d.onDataTaskSuccess = function(t, data) {"
      "  var sum = 0; for (var i = 0; i < data.length; ++i) sum = (sum + data[i] * (i % 13 + 1)) % 1000003;"
      "  events.push('data:' + t.identifier + ':' + data.length + ':' + sum + ':' + check(this)); };"
      "d.onFileTaskSuccess = function(t) { events.push('file:' + t.identifier + ':' + check(this)); };"
      "d.onTaskProgress = function(t, got, total, expected) {"
      "  var p = progress[t.identifier] || (progress[t.identifier] = {calls: 0, total: 0, expected: 0, ok: true});"
      "  p.calls++; p.ok = p.ok && total >= p.total && check(this) === 'true/true'; p.total = total;"
      "  p.expected = expected; };"
      "d.onTaskError = function(t, code, inner, text) {"
      "  events.push('error:' + t.identifier + ':' + code + ':' + inner + ':' + text + ':' + check(this)); };");
  // The script variable d stays global, which keeps the wrapper, and so this pointer, in use until
  // the test ends.
  Downloader* d = native("d");
  ASSERT_NE(d, nullptr);

  auto dataTask = d->createDataTask(server.url("files", "data.bin"), "data");
  ASSERT_TRUE(dataTask);
  // Each task is awaited before the next is created. Up to four may run at once, so without these
  // waits the order of events would be open, and the final comparison depends on it.
  ASSERT_TRUE(qn::test::pumpUntil(scheduler, [&] { return num("events.length") >= 1; }, std::chrono::seconds(15)));
  auto fileTask = d->createDownloadTask(server.url("files", "file.bin"), dir + "out/file.bin", "file");
  ASSERT_TRUE(fileTask);
  ASSERT_TRUE(qn::test::pumpUntil(scheduler, [&] { return num("events.length") >= 2; }, std::chrono::seconds(15)));
  // This name was never given to the server, so the request ends in a 404.
  auto missing = d->createDownloadTask(server.url("files", "absent.bin"), dir + "out/absent.bin", "missing");
  ASSERT_TRUE(missing);
  ASSERT_TRUE(qn::test::pumpUntil(scheduler, [&] { return num("events.length") >= 3; }, std::chrono::seconds(15)));

  // The slow task, handed to script as its DownloadTask object, aborted from script once it is running.
  auto slow = d->createDownloadTask(server.url("files", "slow.bin"), dir + "out/slow.bin", "slow");
  ASSERT_TRUE(slow);
  // Waits until the server is handling the request, so the abort meets a running download and not
  // one still queued.
  ASSERT_TRUE(qn::test::pumpUntil(scheduler, [&] { return server.active() > 0; }, std::chrono::seconds(15)));
  se::Value slowValue;
  se::Object* taskObj = se::Object::createObjectWithClass(js_qn_network_DownloadTask_class);
  ASSERT_NE(taskObj, nullptr);
  slowValue.setObject(taskObj, true);
  // The private object shares ownership of the task the downloader returned and does not copy it,
  // so abort receives that same task. The cast removes the const, since the wrapper holds a
  // mutable type.
  taskObj->setPrivateObject(new se::SharedPtrPrivateObject<DownloadTask>(std::const_pointer_cast<DownloadTask>(slow)));
  engine->getGlobalObject()->setProperty("slowTask", slowValue);
  EXPECT_EQ(str("slowTask.identifier"), "slow");
  run("d.abort(slowTask);");
  ASSERT_TRUE(qn::test::pumpUntil(scheduler, [&] { return num("events.length") >= 4; }, std::chrono::seconds(15)));
  // Opened only after the abort has been reported, so the rest of the body cannot race with it.
  server.openGate();

  int sum = 0;
  for (size_t i = 0; i < body.size(); ++i) {
    // Repeats the script's sum. The cast to unsigned char matters because char may be signed while
    // script sees 0 to 255. An int suffices: at most 1000002 + 255 * 13 = 1003317 before the
    // remainder.
    sum = static_cast<int>((sum + static_cast<unsigned char>(body[i]) * static_cast<int>(i % 13 + 1)) % 1000003);
  }
  const std::string missingUrl = server.url("files", "absent.bin");
  // Both failures carry the code -3; the inner code tells them apart, 0 for the 404 and -4 for the
  // abort.
  EXPECT_EQ(str("events.join('\\n')"),
            "data:data:200000:" + std::to_string(sum) + ":true/true\n"
            "file:file:true/true\n"
            "error:missing:-3:0:Downloader: Failed to download " + missingUrl + " with status code (404):true/true\n"
            "error:slow:-3:-4:downloadFile:abort:true/true");
  std::ifstream stored(dir + "out/file.bin", std::ios::binary);
  std::stringstream content;
  content << stored.rdbuf();
  EXPECT_EQ(content.str().size(), 5000U);
  // Compared inside EXPECT_TRUE so that a mismatch does not print 5000 binary bytes.
  EXPECT_TRUE(content.str() == body.substr(0, 5000));
  // Progress: counts that only grow, up to the whole body, on the script thread with the downloader as this.
  EXPECT_GE(num("progress.data.calls"), 1);
  EXPECT_TRUE(truth("progress.data.ok && progress.file.ok"));
  // How many progress calls arrive depends on timing, but the last one must report the whole body.
  EXPECT_EQ(num("progress.data.total"), 200000);
  EXPECT_EQ(num("progress.file.total"), 5000);
  EXPECT_EQ(num("progress.file.expected"), 5000);
}

}  // namespace
