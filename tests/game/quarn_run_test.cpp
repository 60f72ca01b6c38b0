// The host application end to end: `quarn run` on the sample bundle and on small bundles of the test's
// own, read from its output the way a developer would.
#include <gtest/gtest.h>
#include <png.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/HttpTestServer.h"
#include "support/NodePeers.h"
#include "support/SpawnedRun.h"
#include "support/TempDir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The outcome of a run as the tests read it: lines serves the searches, text is printed whole when
// a check fails. A status of -1 means there is no exit code to report, because the process could
// not be started or did not end by exiting.
struct RunResult {
  int status{-1};
  std::vector<std::string> lines;
  std::string text;

  // Index of the first line at or after `from` that contains text; -1 when none does.
  int find(const std::string& needle, int from = 0) const {
    // A negative from is taken as 0, and the line at from is itself searched. So a search chained
    // on one that failed starts again at the top, which is why callers compare the indices as
    // well, and callers that need a later line pass the last index plus one. A from past the end
    // gives -1.
    for (size_t i = static_cast<size_t>(from < 0 ? 0 : from); i < lines.size(); ++i) {
      if (lines[i].find(needle) != std::string::npos) return static_cast<int>(i);
    }
    return -1;
  }
  size_t count(const std::string& needle) const {
    // Counts lines, not occurrences: a line that holds the needle twice adds one.
    size_t n = 0;
    for (const auto& l : lines) {
      if (l.find(needle) != std::string::npos) ++n;
    }
    return n;
  }
};

// Runs `quarn run ARGS`, from the working directory `cwd` when one is given.
RunResult runQuarn(const std::string& args, const std::string& cwd = "") {
  // The command goes through a shell and is read until the pipe closes. args is therefore shell
  // text: callers put paths in single quotes, and such a path must hold no single quote itself.
  // There is no time limit here, so a run that might never end belongs in runBounded further down.
  RunResult r;
  // stderr joins stdout on the one pipe, so the engine's error lines and the script's console
  // lines come back in a single sequence. The tests that compare line indices depend on that.
  std::string cmd = std::string("'") + QUARN_EXE + "' run " + args + " 2>&1";
  // The shell changes directory before it starts the program, so QUARN_EXE has to be an absolute
  // path. When the cd fails, the && keeps quarn from running and the shell's non-zero status comes
  // back instead.
  if (!cwd.empty()) cmd = "cd '" + cwd + "' && " + cmd;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  char buf[8192];
  // fgets hands over at most 8191 bytes at a time. A longer output line is split into several
  // entries of lines, while text still holds it whole. A last line without a newline is kept as
  // well.
  while (fgets(buf, sizeof(buf), p) != nullptr) {
    r.text += buf;
    std::string line = buf;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    r.lines.push_back(line);
  }
  int st = pclose(p);
  // pclose returns a wait status, not an exit code, so it has to be unpacked. The shell passes on
  // the exit code of its last command, which is quarn's own.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::string sampleBundle() { return std::string(QUARN_SOURCE_DIR) + "/samples/hello"; }

std::string tempPath(const std::string& name) {
  // The static directory is made on the first call and then shared by all tests of this process.
  // Each test must therefore choose a name no other uses. The path that comes back is not created:
  // callers make the directory or the file themselves.
  static const fs::path dir = qn::test::makeTempDir("quarn-run");
  return (dir / name).string();
}

// The test follows the run from one milestone to the next: the entry's markers, the resize, the
// adapter, main.js, the ticks, the close and the last marker. Most searches start at the index of
// an earlier milestone, so the order is checked along with the presence.
TEST(QuarnRun, HelloRunsThirtyFramesFromLaunchToExit) {
  RunResult r = runQuarn("'" + sampleBundle() + "' --frames 30");
  ASSERT_EQ(r.status, 0) << r.text;
  // The process entry's markers, in order, around the hand-over to UIKit.
  int last = -1;
  for (const char* marker : {"///000", "///111", "///333", "///444", "///555"}) {
    int at = r.find(std::string("oc ——————这是一条日志信息") + marker, last + 1);
    // A miss gives -1, which can never be greater than last. One comparison thus checks both that
    // the line exists and that it comes after the one before it; the later checks of this form
    // work in the same way.
    ASSERT_GT(at, last) << marker << "\n" << r.text;
    last = at;
  }
  // The sequence above goes from 111 straight to 333. This marker must not appear anywhere, so the
  // search covers the whole output and not just the part after the last marker.
  EXPECT_EQ(r.find("///222"), -1);
  // The first resize carries the view in pixels (390 x 844 points at 3) and comes before the scripts.
  int resize = r.find("quarn: resize 1170x2532 window 1", last);
  ASSERT_GT(resize, last) << r.text;
  int adapter = r.find("hello: web-adapter.js loaded", resize);
  int mainJs = r.find("hello: main.js loaded, window 390x844", adapter);
  ASSERT_GT(adapter, last) << r.text;
  ASSERT_GT(mainJs, adapter) << r.text;
  // One gameTick per frame, in order, each exactly once.
  int prev = mainJs;
  for (int i = 1; i <= 30; ++i) {
    // The space at the end keeps the numbers apart. Without it "gameTick 1" would also match the
    // lines for 10 to 19, and the count of one would fail.
    std::string tick = "hello: gameTick " + std::to_string(i) + " ";
    EXPECT_EQ(r.count(tick), 1U) << tick;
    int at = r.find(tick);
    EXPECT_GT(at, prev) << tick;
    prev = at;
  }
  // With a limit of 30 frames the script must see exactly 30 ticks: one more while the run closes
  // would show up here.
  EXPECT_EQ(r.find("hello: gameTick 31 "), -1);
  // The script talked to the account service through the message channel and the glue.
  int ready = r.find("hello: account service ready", mainJs);
  ASSERT_GT(ready, mainJs) << r.text;
  EXPECT_GT(r.find("hello: logged in at tkrav_ios", ready), ready) << r.text;
  for (const auto& line : r.lines) {
    if (line.find("gameTick") != std::string::npos) continue;  // milliseconds, not ids
    EXPECT_EQ(line.find("10001"), std::string::npos) << "the player's id was logged in clear: " << line;
  }
  int close = r.find("hello: onClose after 30 frames", prev);
  EXPECT_GT(close, prev) << r.text;
  EXPECT_GT(r.find("oc ——————这是一条日志信息///666", close), close);
  // This search starts at the top, so it checks that the statistics line exists and has the right
  // form, but not where it stands. The measured rate is left open, because this run goes without
  // --fast.
  int stats = r.find("quarn: 30 frames, ");
  ASSERT_GE(stats, 0) << r.text;
  EXPECT_NE(r.lines[stats].find(" fps, mean frame time "), std::string::npos);
}

TEST(QuarnRun, HelloClosesItsWindowAndExitsByItself) {
  // No frame limit is given: the run can end with 0 only because the script closes its window and
  // exits. If it did not, this call would wait on the pipe for good.
  RunResult r = runQuarn("'" + sampleBundle() + "' --fast");
  ASSERT_EQ(r.status, 0) << r.text;
  int closing = r.find("hello: closing after 120 frames");
  ASSERT_GE(closing, 0) << r.text;
  int close = r.find("hello: onClose after 120 frames", closing);
  EXPECT_GT(close, closing);
  // The exit waits for the tick that asked for it, then the engine goes and the run ends.
  EXPECT_EQ(r.find("hello: gameTick 121 "), -1);
  EXPECT_GT(r.find("oc ——————这是一条日志信息///666", close), close);
  // Under --fast the reported rate is a fixed 60.0, so it can be matched as text along with the
  // frame count.
  EXPECT_GE(r.find("quarn: 120 frames, 60.0 fps"), 0) << r.text;
}

TEST(QuarnRun, EventsFileDrivesRotationLifeCycleTouchesAndTermination) {
  const std::string events = tempPath("events.txt");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the run opens it. An event line is a time, the event and its arguments; a touch
  // gives id:x,y for each of its points, and a # starts a comment.
  std::ofstream(events) << "# a short session\n"
                           "100ms touch began 1:100,200 2:300.5,400\n"
                           "120ms touch moved 1:110,210\n"
                           "140ms touch ended 1:110,210 2:300.5,400\n"
                           "200ms rotate landscape-left\n"
                           "250ms memory-warning\n"
                           "300ms background\n"
                           "400ms foreground\n"
                           "500ms terminate\n";
  RunResult r = runQuarn("'" + sampleBundle() + "' --fast --events '" + events + "'");
  ASSERT_EQ(r.status, 0) << r.text;
  int start = r.find("hello: touch start 100,200 window 1");
  ASSERT_GE(start, 0) << r.text;
  // Both points of the one "touch began" event must reach the script back to back, in the order of
  // the file, so the second line has to follow the first directly.
  EXPECT_EQ(r.find("hello: touch start 300.5,400 window 1"), start + 1);
  int move = r.find("hello: touch move 110,210 window 1", start);
  int end = r.find("hello: touch end 110,210 window 1", move);
  EXPECT_GT(move, start);
  EXPECT_GT(end, move);
  int orientation = r.find("hello: orientation -90", end);
  // Rotating swaps the sides in pixels, 1170x2532 becoming 2532x1170. The orientation change must
  // reach the script before the new size does, hence the search from its index.
  int resize = r.find("hello: resize 2532x1170 window 1", orientation);
  ASSERT_GT(orientation, end) << r.text;
  EXPECT_GT(resize, orientation);
  // The system's memory warning reaches the script once, in its place among the events.
  int memory = r.find("hello: onMemoryWarning", resize);
  ASSERT_GT(memory, resize) << r.text;
  EXPECT_EQ(r.count("hello: onMemoryWarning"), 1U);
  int pause = r.find("hello: onPause", memory);
  int resume = r.find("hello: onResume", pause);
  ASSERT_GT(pause, resize) << r.text;
  EXPECT_GT(resume, pause);
  // No frame is ticked while the application is in the background.
  for (int i = pause + 1; i < resume; ++i) EXPECT_EQ(r.lines[i].find("hello: gameTick"), std::string::npos) << r.lines[i];
  int close = r.find("hello: onClose after ", resume);
  EXPECT_GT(close, resume);
  EXPECT_GT(r.find("oc ——————这是一条日志信息///666", close), close);
  // The termination must end through the script's own exit. This message would mean that the run
  // had sat out the close bound instead.
  EXPECT_EQ(r.find("No script exited within"), -1);
}

TEST(QuarnRun, AScriptThatNeverExitsIsEndedAfterTheCloseBound) {
  fs::path bundle = fs::path(tempPath("stubborn"));
  fs::create_directories(bundle / "jsb-adapter");
  std::ofstream(bundle / "service.json") << R"({"serviceClasses": []})";
  std::ofstream(bundle / "jsb-adapter" / "web-adapter.js") << "";
  // The handler logs but never calls __exit(), so after the third frame the host closes the window
  // and is left waiting. The 0.2 s bound then has to end the run.
  std::ofstream(bundle / "main.js") << "jsb.onClose = function () { console.info('stubborn: closing, not exiting'); };\n";
  RunResult r = runQuarn("'" + bundle.string() + "' --frames 3 --close-timeout 0.2");
  // Running out the close bound is not a failure: the exit code stays 0 and the message alone
  // tells what happened.
  EXPECT_EQ(r.status, 0) << r.text;
  int closing = r.find("stubborn: closing, not exiting");
  ASSERT_GE(closing, 0) << r.text;
  EXPECT_GT(r.find("No script exited within 0.2 s of the close", closing), closing);
}

TEST(QuarnRun, ABundleGivenRelativeToTheWorkingDirectoryLoadsItsScripts) {
  fs::path bundle = fs::path(tempPath("relative")) / "game";
  fs::create_directories(bundle / "jsb-adapter");
  fs::create_directories(bundle / "src");
  std::ofstream(bundle / "service.json") << R"({"serviceClasses": []})";
  std::ofstream(bundle / "jsb-adapter" / "web-adapter.js") << "// nothing to adapt\n";
  std::ofstream(bundle / "src" / "plain.js") << "console.info('relative: plain ran');\n";
  std::ofstream(bundle / "src" / "mod.js") << "exports.word = 'module';\n";
  // The two loaders take different names: require gets the file with its extension, requireModule
  // gets it without. Both must be resolved against a bundle that was itself given as a relative
  // path.
  std::ofstream(bundle / "main.js") << "require('src/plain.js');\n"
                                       "console.info('relative: ' + requireModule('src/mod').word);\n"
                                       "globalThis.gameTick = function () { __close(); };\n"
                                       "jsb.onClose = function () { __exit(); };\n";
  // The bundle lies in <temp>/relative/game and the run starts in <temp>/relative, so the argument
  // is just "game". The script closes in its first tick, which makes --frames 3 no more than an
  // upper limit.
  RunResult r = runQuarn("game --frames 3", bundle.parent_path().string());
  EXPECT_EQ(r.status, 0) << r.text;
  EXPECT_GE(r.find("relative: plain ran"), 0) << r.text;
  EXPECT_GE(r.find("relative: module"), 0) << r.text;
  EXPECT_EQ(r.find("Failed to require file"), -1) << r.text;
  EXPECT_EQ(r.find("buffer is empty"), -1) << r.text;
}

// The guide lets a game ship an empty adapter: nothing to run is no error, so a CI run passes.
TEST(QuarnRun, AnEmptyAdapterIsNoErrorOfTheRun) {
  fs::path bundle = fs::path(tempPath("empty-adapter"));
  fs::create_directories(bundle / "jsb-adapter");
  std::ofstream(bundle / "service.json") << R"({"serviceClasses": []})";
  std::ofstream(bundle / "jsb-adapter" / "web-adapter.js") << "";
  std::ofstream(bundle / "main.js") << "console.info('empty-adapter: main ran, window ' + (typeof window));\n"
                                       "globalThis.gameTick = function () { __close(); };\n"
                                       "jsb.onClose = function () { __exit(); };\n";
  // With --fail-on-error a counted script error would turn the exit code into 4, as a case of the
  // table below shows. The 0 expected here therefore says that loading the adapter was not counted
  // as one.
  RunResult r = runQuarn("'" + bundle.string() + "' --fast --frames 10 --fail-on-error");
  EXPECT_EQ(r.status, 0) << r.text;
  EXPECT_GE(r.find("empty-adapter: main ran, window object"), 0) << r.text;
  EXPECT_GE(r.find("quarn: errors: script 0, binding 0, engine 0, shader 0, asset 0, missing hook 0"), 0) << r.text;
  EXPECT_EQ(r.find("buffer is empty"), -1) << r.text;
}

// Asking for a frame that never came fails the run (exit 1, as --help says) and writes no file.
TEST(QuarnRun, DumpFrameFailsWhenNothingWasPresented) {
  const std::string png = tempPath("frame.png");
  RunResult r = runQuarn("'" + sampleBundle() + "' --fast --frames 2 --dump-frame '" + png + "'");
  // This is not the exit code 2 of a path that cannot be written, which is refused before the game
  // starts. Here the path is good, and the failure is known only once the run is over without a
  // frame.
  EXPECT_EQ(r.status, 1) << r.text;
  EXPECT_GE(r.find("quarn: no frame presented, " + png + " not written"), 0) << r.text;
  EXPECT_FALSE(fs::exists(png));
}

TEST(QuarnRun, ScreenOptionSetsTheWindow) {
  RunResult r = runQuarn("'" + sampleBundle() + "' --fast --frames 2 --screen 320x480@2");
  ASSERT_EQ(r.status, 0) << r.text;
  // The host works in pixels and the script in points: 320 x 2 = 640 and 480 x 2 = 960 in the
  // resize, but 320x480 as the window main.js sees.
  EXPECT_GE(r.find("quarn: resize 640x960 window 1"), 0) << r.text;
  EXPECT_GE(r.find("hello: main.js loaded, window 320x480"), 0) << r.text;
}

// A game that fetches JSON and a binary file from a server the test starts, and prints what it got.
TEST(QuarnRun, ABundleFetchesJsonAndBinaryFromALocalServer) {
  // The server has to stay alive until runQuarn has returned, so it is a local of the test and not
  // of a narrower scope.
  qn::test::HttpTestServer server;
  ASSERT_TRUE(server.ok());
  fs::path bundle = fs::path(tempPath("fetch"));
  fs::create_directories(bundle / "jsb-adapter");
  std::ofstream(bundle / "service.json") << R"({"serviceClasses": []})";
  std::ofstream(bundle / "jsb-adapter" / "web-adapter.js") << "";
  // The server's address is known only at run time, so the script's first line is put together
  // here and the fixed rest follows as a raw string.
  std::ofstream(bundle / "main.js")
      << "const base = '" << server.base() << "';\n"
      << R"JS(
let pending = 2;
function finished() { --pending; }
globalThis.gameTick = function () { if (pending === 0) { pending = -1; __close(); } };
const json = new jsb.XMLHttpRequest();
json.open('GET', base + '/json');
json.responseType = 'json';
json.onload = function () {
  console.info('fetch: json ' + json.status + ' name=' + json.response.name + ' list=' + json.response.list.join(','));
  finished();
};
json.onerror = function () { console.info('fetch: json failed'); finished(); };
json.send();
const bin = new jsb.XMLHttpRequest();
bin.open('GET', base + '/binary');
bin.responseType = 'arraybuffer';
bin.onload = function () {
  const bytes = new Uint8Array(bin.response);
  let sum = 0;
  for (const b of bytes) sum += b;
  console.info('fetch: binary ' + bytes.length + ' bytes, sum ' + sum + ', type ' + bin.getResponseHeader('content-type'));
  finished();
};
bin.onerror = function () { console.info('fetch: binary failed'); finished(); };
bin.send();
jsb.onClose = function () { console.info('fetch: closing'); __exit(); };
)JS";
  // Each request lowers pending once, whether it loads or fails, so a failed request still lets
  // the run close and then shows up in the checks below. The tick closes when pending goes from 2
  // to 0, and sets it to -1 so that __close() is not called again in later frames. --frames 600
  // limits a run in which a callback never comes.
  RunResult r = runQuarn("'" + bundle.string() + "' --frames 600");
  EXPECT_EQ(r.status, 0) << r.text;
  EXPECT_GE(r.find("fetch: json 200 name=quarn list=1,2,3"), 0) << r.text;
  // 32640 is 0 + 1 + ... + 255 = 255 x 256 / 2, the sum when the 256 bytes hold each value once. A
  // byte lost or changed on the way to the ArrayBuffer, such as a high one mangled by a text
  // conversion, would show in the length or the sum.
  EXPECT_GE(r.find("fetch: binary 256 bytes, sum 32640, type application/octet-stream"), 0) << r.text;
  EXPECT_GE(r.find("fetch: closing"), 0) << r.text;
  // One request for each of the two send() calls: a repeated or an additional one would raise the
  // count.
  EXPECT_EQ(server.requests().size(), 2U);
}

// A game that chats with a local Socket.IO server and echoes over a WebSocket, printing what it received.
TEST(QuarnRun, ABundleChatsOverSocketIOAndEchoesOverWebSocket) {
  qn::test::NodePeers peers;
  // When the peers could not be started the test is skipped with their reason rather than failed,
  // since that says nothing about quarn.
  if (!peers.ok()) GTEST_SKIP() << peers.why();
  fs::path bundle = fs::path(tempPath("chat"));
  fs::create_directories(bundle / "jsb-adapter");
  std::ofstream(bundle / "service.json") << R"({"serviceClasses": []})";
  std::ofstream(bundle / "jsb-adapter" / "web-adapter.js") << "";
  std::ofstream(bundle / "main.js")
      << "const sioUrl = 'http://127.0.0.1:" << peers.port("sio") << "/chat';\n"
      << "const wsUrl = 'ws://127.0.0.1:" << peers.port("ws") << "/';\n"
      << R"JS(
// The game closes from its tick once both conversations are over, as games do.
let pending = 2;
function finished() { --pending; }
globalThis.gameTick = function () { if (pending === 0) { pending = -1; __close(); } };
const chat = jsb.SocketIO.connect(sioUrl);
chat.on('connect', function () {
  console.info('chat: connected');
  chat.emit('echo', JSON.stringify({ from: 'quarn', text: 'hello' }));
});
chat.on('echo', function (data) {
  const msg = JSON.parse(JSON.parse(data));
  console.info('chat: echo from ' + msg.from + ': ' + msg.text);
  chat.disconnect();
});
chat.on('disconnect', function () { console.info('chat: disconnected'); finished(); });
const ws = new jsb.WebSocket(wsUrl);
ws.onopen = function () { ws.send('ping over websocket'); ws.send(new Uint8Array([1, 2, 3]).buffer); };
let count = 0;
ws.onmessage = function (ev) {
  if (typeof ev.data === 'string') console.info('ws: text ' + ev.data);
  else console.info('ws: binary ' + new Uint8Array(ev.data).join(','));
  if (++count === 2) ws.close();
};
ws.onclose = function (ev) { console.info('ws: closed ' + ev.code); finished(); };
jsb.onClose = function () { console.info('chat: closing'); __exit(); };
)JS";
  // pending counts conversations here: one ends with the chat's disconnect event, the other with
  // the WebSocket's close event. The script disconnects after the echo and closes the socket after
  // its second message, so both peers must answer before the tick closes the window. --frames 600
  // limits the run if one of them does not.
  RunResult r = runQuarn("'" + bundle.string() + "' --frames 600");
  EXPECT_EQ(r.status, 0) << r.text;
  EXPECT_GE(r.find("chat: connected"), 0) << r.text;
  // The script emits a JSON text and parses what comes back twice: the first pass gives a string,
  // the second the object with from and text.
  EXPECT_GE(r.find("chat: echo from quarn: hello"), 0) << r.text;
  EXPECT_GE(r.find("chat: disconnected"), 0) << r.text;
  EXPECT_GE(r.find("ws: text ping over websocket"), 0) << r.text;
  // The text and the binary message are told apart by the type of ev.data, so this line also shows
  // that the buffer did not arrive as a string.
  EXPECT_GE(r.find("ws: binary 1,2,3"), 0) << r.text;
  // 1000 is the WebSocket protocol's code for a normal closure. A connection that broke off would
  // report another one.
  EXPECT_GE(r.find("ws: closed 1000"), 0) << r.text;
  EXPECT_GE(r.find("chat: closing"), 0) << r.text;
}

}  // namespace

// ---- how runs end: the table ----

namespace {

// Runs `quarn ARGS...` with stdout and stderr on one pipe. The run must end within boundSeconds; one that
// does not is killed and reported. With stopAt, the run is killed (SIGKILL) as soon as a line holding it
// arrives, and what it printed up to then is read to the end of the pipe.
struct BoundedRun : qn::test::SpawnedRun {
  // True when the run ended by itself within the bound. With a stopAt it is true in any case, so
  // such a caller has to look for the awaited line itself.
  bool endedInTime{false};
};

BoundedRun runBounded(const std::vector<std::string>& args, double boundSeconds, const std::string& stopAt = "") {
  // The arguments go to the program as they are, with no shell between, so paths need no quotes
  // here, unlike in runQuarn.
  std::vector<std::string> argv{QUARN_EXE};
  argv.insert(argv.end(), args.begin(), args.end());
  bool stopped = false;
  BoundedRun r;
  // spawnBounded returns the base type, so the cast assigns just that part of r, and endedInTime
  // is worked out below. The callback sees the output so far while the run goes on; it may capture
  // by reference because the locals outlive the call.
  static_cast<qn::test::SpawnedRun&>(r) =
      qn::test::spawnBounded(argv, boundSeconds, [&](pid_t pid, const qn::test::SpawnedRun& soFar) {
        // stopped keeps the signal from being sent a second time: the awaited line stays in soFar,
        // so later calls of the callback would find it again.
        if (!stopAt.empty() && !stopped && soFar.find(stopAt) >= 0) {
          kill(pid, SIGKILL);
          stopped = true;
        }
      });
  // Without a stopAt, stopped stays false and the result is simply whether the bound had to kill
  // the run. With one, the last part makes it true whatever happened.
  r.endedInTime = !(r.killedAtBound || stopped) || !stopAt.empty();
  return r;
}

// A bundle the test writes: service.json, the adapter and main.js unless left out.
struct BundleFiles {
  const char* mainJs;  // null: no main.js
  // The cases fill these members by position: {js, false} leaves out the adapter, {js, true,
  // false} leaves out service.json. The order of the members is thus part of the table's format.
  bool adapter{true};
  bool services{true};
  const char* serviceList{R"({"serviceClasses": []})"};
};

std::string writeBundle(const std::string& name, const BundleFiles& files) {
  // The directory is shared within the process, so names must be unique: a case that leaves a file
  // out relies on nobody having written it there before.
  fs::path bundle = fs::path(tempPath("table")) / name;
  // The adapter's directory is made even when the adapter is not, so that case tests a missing
  // file and not a missing directory.
  fs::create_directories(bundle / "jsb-adapter");
  if (files.services) std::ofstream(bundle / "service.json") << files.serviceList;
  if (files.adapter) std::ofstream(bundle / "jsb-adapter" / "web-adapter.js") << "// nothing to adapt\n";
  if (files.mainJs != nullptr) std::ofstream(bundle / "main.js") << files.mainJs;
  return bundle.string();
}

// Closing handler that exits, so a frame-limited run does not wait out the close bound.
#define EXIT_ON_CLOSE "jsb.onClose = function () { console.info('case: onClose'); __exit(); };\n"

// The table fills these fields by position. A new field therefore goes at the end with a default,
// and a case that needs a late field spells out the ones before it, as those with once do with {}
// and nullptr.
struct RunCase {
  // The name also becomes the bundle's directory and the last part of the test's name, so it must
  // be unique and made of letters, digits and underscores.
  const char* name;
  BundleFiles bundle;
  // "{b}" stands for the bundle directory, "{dir}" for a scratch directory, "{events}" for the case's
  // events file.
  std::vector<std::string> args;
  int exitCode;
  // The limit for the whole process. It lies well above any time-out the case expects to run out,
  // such as 12 s for --timeout 3, so reaching it means that quarn's own bound did not work.
  double boundSeconds;
  std::vector<std::string> expected;   // lines holding these, in this order (two may share a line)
  std::vector<std::string> absent{};   // no line holds these
  const char* events{nullptr};         // the events file's text
  std::vector<std::string> once{};     // exactly one line holds each of these
};

// Makes a failing test show the case's name; without it GoogleTest would print the bytes of the
// struct.
std::ostream& operator<<(std::ostream& os, const RunCase& c) { return os << c.name; }

// The exit codes the cases pin down: 0 for a run that ended as asked, 1 for a start-up, launch or
// bundle that failed, 2 for refused options, 3 for --timeout, 4 for --fail-on-error, 5 for a close
// handler that had to be stopped, 6 for the heap limit. Under --fast the tick times are exact and
// can be matched: frame n gets n x 1000 / 60 ms rounded down, so 16, 33 and 50 for three frames,
// while 66 would be a fourth.
const RunCase kRunCases[] = {
    {"GoodBundleRunsItsFrames",
     {"globalThis.gameTick = function (ms) { console.info('case: tick ' + ms); };\n" EXIT_ON_CLOSE},
     {"run", "{b}", "--fast", "--frames", "3"},
     0,
     10,
     {"case: tick 16", "case: tick 33", "case: tick 50", "case: onClose",
      "quarn: 3 frames, 60.0 fps, mean frame time 16.667 ms, mean tick ", "run ended: after 3 frames; exit code 0"},
     {"case: tick 66"}},
    {"OptionsComeBeforeTheBundle",
     {"globalThis.gameTick = function () {};\n" EXIT_ON_CLOSE},
     {"run", "--fast", "--frames=2", "{b}"},
     0,
     10,
     {"quarn: 2 frames, 60.0 fps", "run ended: after 2 frames; exit code 0"}},
    {"SyntaxErrorInMainFailsTheStartUp",
     {"globalThis.gameTick = function () {\n  let x = ;\n};\n"},
     {"run", "{b}"},
     1,
     10,
     {"quarn: start-up failed: main.js: Uncaught SyntaxError: Unexpected token ';' (main.js:2:11)",
      "quarn: 0 frames, 1 script error",
      "run ended: the start-up failed; exit code 1"}},
    {"MissingMainFailsTheStartUp",
     {nullptr},
     {"run", "{b}"},
     1,
     10,
     {"quarn: start-up failed: main.js: Uncaught Error: Failed to require file 'main.js', not found!",
      "run ended: the start-up failed; exit code 1"}},
    {"MissingAdapterFailsTheStartUp",
     {"console.info('case: main ran');\n" EXIT_ON_CLOSE, false},
     {"run", "{b}"},
     1,
     10,
     {"quarn: start-up failed: jsb-adapter/web-adapter.js: Uncaught Error: Failed to require file", "case: main ran",
      "exit code 1"}},
    {"ThrowAtLoadFailsTheStartUpAndSaysWhere",
     {"console.info('case: loading');\nfunction boom() { throw new Error('load broke'); }\nboom();\n"},
     {"run", "{b}", "--frames", "100"},
     1,
     10,
     {"case: loading", "quarn: start-up failed: main.js: Uncaught Error: load broke (main.js:2:",
      "quarn: 0 frames, 1 script error", "exit code 1"}},
    {"ThrowInATickKeepsTheGameRunning",
     {"let n = 0;\nglobalThis.gameTick = function () { if (++n === 2) throw new Error('tick broke'); };\n" EXIT_ON_CLOSE},
     {"run", "{b}", "--fast", "--frames", "4"},
     0,
     10,
     {"Uncaught Error: tick broke", "quarn: 4 frames, 60.0 fps", ", 1 script error", "exit code 0"}},
    {"FailOnErrorTurnsScriptErrorsIntoTheExitCode",
     {"let n = 0;\nglobalThis.gameTick = function () { if (++n === 2) throw new Error('tick broke'); };\n" EXIT_ON_CLOSE},
     {"run", "--fail-on-error", "{b}", "--fast", "--frames", "4"},
     4,
     10,
     {"quarn: 4 frames", "quarn: 1 script error was reported and --fail-on-error is set",
      "run ended: after 4 frames; exit code 4"}},
    {"UnhandledRejectionOfAnErrorShowsItsMessage",
     {"function reject() { return Promise.reject(new Error('nobody caught me')); }\n"
      "let n = 0;\nglobalThis.gameTick = function () { if (++n === 1) reject(); };\n" EXIT_ON_CLOSE},
     {"run", "{b}", "--fast", "--frames", "3"},
     0,
     10,
     {"unhandledRejectedPromise", " error: Error: nobody caught me", "at reject (main.js:1:", ", 1 script error"},
     {" obj: {}"}},
    {"ExitAtLoadEndsBeforeAnyFrame",
     {"console.info('case: exiting');\n__exit();\n" EXIT_ON_CLOSE
      "globalThis.gameTick = function () { console.info('case: tick'); };\n"},
     {"run", "{b}"},
     0,
     10,
     {"case: exiting", "case: onClose", "quarn: 0 frames, 0 script errors",
      "run ended: the script called __exit(); exit code 0"},
     {"case: tick"}},
    {"ExitInATickEndsAfterThatTick",
     {"let n = 0;\nglobalThis.gameTick = function () {\n  console.info('case: tick ' + (++n));\n"
      "  if (n === 3) { __exit(); console.info('case: rest of tick 3'); }\n};\n" EXIT_ON_CLOSE},
     {"run", "{b}"},
     0,
     10,
     {"case: tick 3", "case: rest of tick 3", "case: onClose", "quarn: 3 frames",
      "run ended: the script called __exit(); exit code 0"},
     {"case: tick 4"}},
    // A callback the main queue runs (a decoded image, here a one-pixel PNG in a data URL) exits whenever it
    // comes, before the first frame or after many fast ones: the frame limit is far away.
    {"ExitFromAnImageCallbackEndsTheRun",
     {"let n = 0;\nglobalThis.gameTick = function () { ++n; };\n"
      "jsb.loadImage('data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',\n"
      "  function (info) {\n"
      "    console.info('case: image ' + (info ? info.width + 'x' + info.height : 'none'));\n    __exit();\n  });\n"
      EXIT_ON_CLOSE},
     {"run", "{b}", "--fast", "--frames", "1000000", "--timeout", "60"},
     0,
     60,
     {"case: image 1x1", "case: onClose", "run ended: the script called __exit(); exit code 0"},
     {"after 1000000 frames", "timed out"}},
    {"CloseWithAnExitingHandlerEnds",
     {"globalThis.gameTick = function () { __close(); };\n" EXIT_ON_CLOSE},
     {"run", "{b}"},
     0,
     10,
     {"case: onClose", "run ended: the script called __exit() after closing its window; exit code 0"}},
    {"CloseWithoutAHandlerEndsAtTheBound",
     {"globalThis.gameTick = function () { __close(); };\n"},
     {"run", "{b}", "--close-timeout", "0.3"},
     0,
     10,
     {"No script exited within 0.3 s of the close",
      "run ended: no script exited within 0.3 s of the close; exit code 0"}},
    {"AThrowingCloseHandlerIsCalledOnce",
     {"globalThis.gameTick = function () { __close(); };\n"
      "jsb.onClose = function () { console.info('case: onClose'); throw new Error('close broke'); };\n"},
     {"run", "{b}", "--close-timeout", "0.3"},
     0,
     10,
     {"case: onClose", "Uncaught Error: close broke", ", 1 script error",
      "run ended: no script exited within 0.3 s of the close; exit code 0"},
     {},
     nullptr,
     {"case: onClose", "ERROR: Uncaught Error: close broke"}},
    {"CloseAndExitFromAnInputHandlerOutsideTheTick",
     // Input reaches script from the host loop, outside the tick: the exit waits until the handler returned.
     {"jsb.onTouchStart = function () { console.info('case: closing'); __close(); console.info('case: closed'); };\n"
      "jsb.onClose = function () { console.info('case: onClose'); __exit(); console.info('case: exit asked'); };\n"},
     {"run", "{b}", "--fast", "--events", "{events}"},
     0,
     10,
     {"case: closing", "case: onClose", "case: exit asked", "case: closed",
      "run ended: the script called __exit() after closing its window; exit code 0"},
     {},
     "50ms touch began 1:100,200\n",
     {"case: onClose"}},
    {"TerminationAfterAScriptsCloseClosesOnce",
     {"let n = 0;\nglobalThis.gameTick = function () { if (++n === 2) __close(); };\n"
      "jsb.onClose = function () { console.info('case: onClose'); };\n"},
     {"run", "{b}", "--fast", "--events", "{events}"},
     0,
     10,
     {"case: onClose", "run ended: the application was terminated; exit code 0"},
     {},
     "100ms terminate\n",
     {"case: onClose"}},
    {"ACloseDuringTheCloseWaitClosesOnce",
     {"let n = 0;\nglobalThis.gameTick = function () {\n  if (++n > 2) __close();\n  if (n > 4) __exit();\n};\n"
      "jsb.onClose = function () { console.info('case: onClose ' + n); };\n"},
     {"run", "{b}", "--fast", "--frames", "2"},
     0,
     10,
     {"case: onClose 2", "run ended: after 2 frames; exit code 0"},
     {},
     nullptr,
     {"case: onClose"}},
    {"EndlessLoopAtLoadIsStoppedByTheTimeout",
     {"console.info('case: looping');\nfor (;;) {}\n"},
     {"run", "{b}", "--timeout", "3"},
     3,
     12,
     {"case: looping", "quarn: timed out after 3 s: stopping main.js, still running at start-up",
      "run ended: timed out after 3 s; exit code 3"}},
    {"EndlessLoopInATickIsStoppedByTheTimeout",
     {"let n = 0;\nglobalThis.gameTick = function () { if (++n === 2) for (;;) {} };\n" EXIT_ON_CLOSE},
     {"run", "--timeout", "3", "{b}"},
     3,
     12,
     {"quarn: timed out after 3 s: stopping the frame's script", "case: onClose",
      "run ended: timed out after 3 s; exit code 3"}},
    {"AHangingCloseHandlerAfterTheTimeoutIsStoppedToo",
     {"let n = 0;\nglobalThis.gameTick = function () { if (++n === 2) for (;;) {} };\n"
      "jsb.onClose = function () { console.info('case: onClose'); for (;;) {} };\n"},
     {"run", "{b}", "--timeout", "3"},
     3,
     14,
     {"quarn: timed out after 3 s: stopping the frame's script", "case: onClose",
      "run ended: timed out after 3 s; exit code 3"},
     {"did not end within 5 s"}},
    // A close handler that never returns: the close bound stops it, whichever close it came with.
    {"AStuckCloseHandlerAtTheFrameLimitIsStopped",
     {"globalThis.gameTick = function () {};\n"
      "jsb.onClose = function () { console.info('case: onClose'); for (;;) {} };\n"},
     {"run", "{b}", "--frames", "5", "--close-timeout", "1"},
     5,
     15,
     {"case: onClose", "quarn: a script still ran 1 s after the close (--close-timeout): stopping it", "quarn: 5 frames",
      "run ended: a script did not return within 1 s of the close; exit code 5"},
     {"timed out"}},
    {"AStuckCloseHandlerAfterTheScriptsCloseIsStopped",
     {"globalThis.gameTick = function () { __close(); };\n"
      "jsb.onClose = function () { console.info('case: onClose'); for (;;) {} };\n"},
     {"run", "{b}", "--close-timeout", "1"},
     5,
     15,
     {"case: onClose", "quarn: a script still ran 1 s after the close (--close-timeout): stopping it", "quarn: 1 frame,",
      "run ended: a script did not return within 1 s of the close; exit code 5"},
     {},
     nullptr,
     {"case: onClose"}},
    // The handler's bound is at least a second: --close-timeout 0 only skips the wait for __exit().
    {"ASlowCloseHandlerUnderCloseTimeoutZeroFinishes",
     {"globalThis.gameTick = function () {};\n"
      "jsb.onClose = function () { const t = Date.now(); while (Date.now() - t < 400) {} console.info('case: saved'); };\n"},
     {"run", "{b}", "--frames", "2", "--close-timeout", "0"},
     0,
     15,
     {"case: saved", "run ended: after 2 frames; exit code 0"},
     {"still ran"}},
    // A script that fills its heap is stopped before the heap's end; the run ends with its summary.
    {"HeapExhaustionInATickStopsTheScript",
     {"const kept = [];\nlet n = 0;\n"
      "globalThis.gameTick = function () { if (++n === 2) for (;;) kept.push(new Array(10000).fill(n)); };\n"
      EXIT_ON_CLOSE},
     {"run", "{b}", "--heap-limit", "64"},
     6,
     30,
     {"[OOM ERROR] The script heap reached its limit of 64 MB: the running script is stopped",
      "quarn: the script heap reached its limit of 64 MB: stopping the script", " frames, ",
      "run ended: the script heap reached its limit of 64 MB; exit code 6"},
     {"is heap out of memory", "timed out"},
     nullptr,
     {"quarn: the script heap reached its limit"}},
    {"HeapExhaustionAtStartUpStopsTheScript",
     {"const kept = [];\nfor (;;) kept.push({ at: kept.length, text: 'x'.repeat(kept.length % 100) });\n"},
     {"run", "{b}", "--heap-limit", "32"},
     6,
     30,
     {"quarn: the script heap reached its limit of 32 MB: stopping the script", "quarn: 0 frames",
      "run ended: the script heap reached its limit of 32 MB; exit code 6"},
     {"is heap out of memory"}},
    {"TheTimeoutEndsALongCloseWait",
     {"globalThis.gameTick = function () {};\n"},
     {"run", "{b}", "--frames", "2", "--close-timeout", "600", "--timeout", "3"},
     3,
     12,
     {"quarn: 2 frames", "run ended: timed out after 3 s; exit code 3"},
     {"No script exited within"}},
    {"MissingServiceListIsNamed",
     {"", true, false},
     {"run", "{b}"},
     1,
     10,
     {"/service.json is missing: it lists the game's native services"},
     {"NSInvalidArgumentException"}},
    {"UnknownServiceClassFailsTheLaunch",
     {"console.info('case: loaded');\n", true, true, R"({"serviceClasses": ["NoSuchService"]})"},
     {"run", "{b}"},
     1,
     10,
     {"quarn: launch failed: Cass Exception: class 'NoSuchService' not found (bundle "},
     {"case: loaded"}},
    {"BundleThatIsAFileIsRefused",
     {"", true, true},
     {"run", "{b}/main.js"},
     1,
     10,
     {"main.js is not a directory: a bundle holds service.json, main.js and jsb-adapter/web-adapter.js"}},
    {"BundleThatDoesNotExistIsNamed",
     {"", true, true},
     {"run", "{b}/nothing-here"},
     1,
     10,
     {"/nothing-here does not exist"}},
    {"EmptyBundleIsNamed", {"", true, true}, {"run", "{dir}"}, 1, 10, {"is empty: a bundle holds service.json"}},
    {"RunHelp",
     {"", true, true},
     {"run", "{b}", "--help"},
     0,
     10,
     {"usage: quarn run BUNDLE_DIR [options]", "--timeout S", "--heap-limit MB", "Exit codes:", "  3  --timeout ran out",
      "  5  a script (a close handler) still ran when --close-timeout", "  6  the script heap reached its limit",
      "Events file:"}},
    {"MainHelp",
     {"", true, true},
     {"--help"},
     0,
     10,
     {"usage: quarn run BUNDLE_DIR [options]", "docs/SCRIPTING.md", "  --frames N", "Exit codes:"}},
    {"FramesZeroRunsTheStartUpOnly",
     {"console.info('case: loaded');\nglobalThis.gameTick = function () { console.info('case: tick'); };\n"
      "jsb.onClose = function () { __exit(); };\n"},
     {"run", "{b}", "--frames", "0"},
     0,
     10,
     {"case: loaded", "quarn: 0 frames", "run ended: --frames 0: the start-up only; exit code 0"},
     {"case: tick"}},
    {"BadNumberIsNamed",
     {"", true, true},
     {"run", "{b}", "--close-timeout", "abc"},
     2,
     10,
     {"quarn: --close-timeout needs a number of seconds from 0 to 3600, not \"abc\"", "usage: quarn run"}},
    {"BadFramesIsNamed",
     {"", true, true},
     {"run", "--frames", "x", "{b}"},
     2,
     10,
     {"quarn: --frames needs a whole number of frames from 0 to 100000000, not \"x\""}},
    {"BadHeapLimitIsNamed",
     {"", true, true},
     {"run", "{b}", "--heap-limit", "8"},
     2,
     10,
     {"quarn: --heap-limit needs a whole number of megabytes from 16 to 65536, not \"8\""}},
    {"BadHttpBodyLimitIsNamed",
     {"", true, true},
     {"run", "{b}", "--http-body-limit", "513"},
     2,
     10,
     {"quarn: --http-body-limit needs a whole number of megabytes from 1 to 512, not \"513\""}},
    // A screen is drawn into a texture as large as it is in pixels (points times the scale): one past the
    // device's largest texture (16384 a side) is refused before the game starts, naming the limit; a screen of
    // the right form past the host's points or scale is refused saying so, not that the form is wrong.
    {"ScreenPastTheLargestTextureIsRefused",
     {"console.info('case: loaded');\n", true, true},
     {"run", "{b}", "--screen", "6000x6000@3"},
     2,
     10,
     {"quarn: --screen 6000x6000@3 is 18000x18000 pixels, larger than the 16384 pixels a side of the device's "
      "largest texture",
      "usage: quarn run"},
     {"case: loaded", "needs a size in points"}},
    {"ScreenWithOneSidePastTheLargestTextureIsRefused",
     {"console.info('case: loaded');\n", true, true},
     {"run", "{b}", "--screen=8192.5x1@2"},
     2,
     10,
     {"quarn: --screen 8192.5x1@2 is 16385x2 pixels, larger than the 16384 pixels a side"},
     {"case: loaded"}},
    {"ScreenOfTheLargestTextureRuns",
     {"console.info('case: loaded');\nglobalThis.gameTick = function () {};\n" EXIT_ON_CLOSE, true, true},
     {"run", "{b}", "--screen", "8192x1@2", "--frames", "1", "--fail-on-error"},
     0,
     20,
     {"case: loaded", "quarn: 1 frame,", "errors: script 0, binding 0, engine 0", "exit code 0"}},
    {"ScreenPastTheHostsPointsIsRefusedForItsSize",
     {"console.info('case: loaded');\n", true, true},
     {"run", "{b}", "--screen", "16384x16384@1"},
     2,
     10,
     {"quarn: --screen 16384x16384@1 is out of range: a screen has sides of 1 to 10000 points and a scale above 0, "
      "at most 10"},
     {"case: loaded", "needs a size in points"}},
    {"ScreenScaleOutOfRangeIsRefusedForItsSize",
     {"", true, true},
     {"run", "{b}", "--screen", "390x844@0"},
     2,
     10,
     {"quarn: --screen 390x844@0 is out of range"},
     {"needs a size in points"}},
    {"MalformedScreenIsRefusedForItsForm",
     {"", true, true},
     {"run", "{b}", "--screen", "390*844"},
     2,
     10,
     {"quarn: --screen needs a size in points WxH or WxH@SCALE (390x844@3), not \"390*844\""},
     {"out of range", "pixels"}},
    {"UnknownOptionIsNamed", {"", true, true}, {"run", "{b}", "--nope"}, 2, 10, {"quarn: unknown option --nope"}},
    {"MissingValueIsNamed", {"", true, true}, {"run", "{b}", "--timeout"}, 2, 10, {"quarn: --timeout needs "}},
    {"UnwritableDumpFrameIsRefusedAtTheStart",
     {"console.info('case: loaded');\n", true, true},
     {"run", "{b}", "--dump-frame", "{dir}/no/such/dir/frame.png"},
     2,
     10,
     {"quarn: --dump-frame cannot write ", "frame.png: No such file or directory"},
     {"case: loaded"}},
    {"UnwritableApiDumpIsRefusedAtTheStart",
     {"console.info('case: loaded');\n", true, true},
     {"run", "{b}", "--api-dump", "{dir}/no/such/dir/api.txt"},
     2,
     10,
     {"quarn: --api-dump cannot write ", "api.txt: No such file or directory"},
     {"case: loaded"}},
    {"EventsDirectoryIsRefused",
     {"", true, true},
     {"run", "{b}", "--events", "{dir}"},
     2,
     10,
     {"it is a directory", "quarn: cannot use the events file"}},
    {"EveryBadEventsLineIsReported",
     {"", true, true},
     {"run", "{b}", "--events", "{events}"},
     2,
     10,
     {":1: unknown event \"jump\"", ":3: bad time", "quarn: cannot use the events file"},
     {},
     "10ms jump\n20ms memory-warning\n30 terminate\n"},
};

class QuarnRunEnds : public ::testing::TestWithParam<RunCase> {};

TEST_P(QuarnRunEnds, WithItsExitCodeInItsBoundSayingWhy) {
  const RunCase& c = GetParam();
  const std::string bundle = writeBundle(c.name, c.bundle);
  // A directory of its own for each case, and empty: EmptyBundleIsNamed passes it as the bundle.
  // So nothing may be written into it unless the case brings an events file.
  const std::string scratch = qn::test::makeTempDir("quarn-case");
  // With an empty path the events file below would land in the root directory, so the case stops
  // here.
  ASSERT_FALSE(scratch.empty());
  std::string events;
  if (c.events != nullptr) {
    events = scratch + "/case.events";
    std::ofstream(events) << c.events;
  }
  std::vector<std::string> args;
  // The argument is taken by value because the placeholders are replaced in place, and the table
  // itself is const.
  for (std::string a : c.args) {
    // The first pair is spelled out because the bare braces after it give the compiler no type to
    // deduce. For a case without events the value of {events} is empty.
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{b}", bundle}, {"{dir}", scratch},
                                     {"{events}", events}}) {
      // Replaces until the key is gone, starting from the front each time, so "{b}/main.js"
      // becomes the path of the file in the bundle. A value must not contain its own key, or this
      // would never end.
      for (size_t at; (at = a.find(key)) != std::string::npos;) a.replace(at, key.size(), value);
    }
    args.push_back(a);
  }
  BoundedRun r = runBounded(args, c.boundSeconds);
  // A run that was killed at the bound has cut-off output, so the checks after this would just
  // repeat the one real failure.
  ASSERT_TRUE(r.endedInTime) << "still running after " << c.boundSeconds << " s\n" << r.text;
  EXPECT_EQ(r.status, c.exitCode) << r.text;
  int last = -1;
  for (const std::string& line : c.expected) {
    int at = -1;
    // The search begins at the line of the previous match, not after it, so "quarn: 4 frames, 60.0
    // fps" and ", 1 script error" can both be found in one summary line. The price is that the
    // order of two texts within a line is not checked.
    for (size_t i = static_cast<size_t>(last < 0 ? 0 : last); i < r.lines.size() && at < 0; ++i) {
      if (r.lines[i].find(line) != std::string::npos) at = static_cast<int>(i);
    }
    EXPECT_GE(at, 0) << "no line (in order) holds: " << line << "\n" << r.text;
    // After a miss last stays where it was, so the remaining texts are still looked for from the
    // last good match and one failure does not bring on others.
    if (at >= 0) last = at;
  }
  for (const std::string& line : c.absent) EXPECT_EQ(r.find(line), -1) << line << "\n" << r.text;
  // The ordered search above stops at the first match and would not notice a second one. This
  // catches a close handler or an error report that came twice.
  for (const std::string& line : c.once) EXPECT_EQ(r.count(line), 1U) << line << "\n" << r.text;
}

// The case's name ends the test's full name, for instance
// Table/QuarnRunEnds.WithItsExitCodeInItsBoundSayingWhy/GoodBundleRunsItsFrames, so a single case
// can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Table, QuarnRunEnds, ::testing::ValuesIn(kRunCases),
                         [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

TEST(QuarnRun, AThrowingCloseHandlerIsReportedOnceWhileTheScriptKeepsClosing) {
  const std::string bundle = writeBundle("close-every-frame",
                                         {"globalThis.gameTick = function () { __close(); };\n"
                                          "jsb.onClose = function () { throw new Error('close broke'); };\n"});
  // The handler throws and nothing calls __exit(), so the 0.5 s close bound is what ends this run.
  // During that wait the ticks go on and call __close() again: at 60 frames a second that is 0.5 x
  // 60 = 30 times.
  BoundedRun r = runBounded({"run", bundle, "--close-timeout", "0.5"}, 10);
  ASSERT_TRUE(r.endedInTime) << r.text;
  // The thrown error is counted and reported, but it changes the exit code only under
  // --fail-on-error, which is not set here.
  EXPECT_EQ(r.status, 0) << r.text;
  // About 30 frames closed the window again; the handler ran for the first only.
  EXPECT_EQ(r.count("ERROR: Uncaught Error: close broke"), 1U) << r.text;
}

TEST(QuarnRun, AKilledRunKeepsEveryLineItPrinted) {
  const std::string bundle = writeBundle(
      "killed", {"for (let i = 1; i <= 5; i++) console.info('case: line ' + i);\n"
                 "let n = 0;\n"
                 "globalThis.gameTick = function () { if (++n === 2) console.info('case: ready'); };\n"});
  // No frame limit: the run only ends when it is killed, right after it says it is ready.
  BoundedRun r = runBounded({"run", bundle}, 20, "case: ready");
  // endedInTime says nothing when a stopAt is given, so the awaited line is checked directly. Its
  // absence means that the 20 s bound ended the run.
  ASSERT_GE(r.find("case: ready"), 0) << "the line never came through the pipe:\n" << r.text;
  // A process ended by a signal has no exit code, and -1 stands for that.
  EXPECT_EQ(r.status, -1) << "the run was not killed";
  int last = -1;
  for (int i = 1; i <= 5; ++i) {
    int at = r.find("case: line " + std::to_string(i));
    EXPECT_GT(at, last) << i << "\n" << r.text;
    last = at;
  }
  // A line from the host and not from the script, printed before main.js loaded: the native side's
  // output must have come through as well.
  EXPECT_GE(r.find("quarn: resize 1170x2532 window 1"), 0) << r.text;
}

// A new user's first bundle with the engine-core classes: vectors, colours, matrices and quaternions in
// each form, objects named and destroyed in two steps, bytes held in a data holder. Math values have no
// script members in this module, so the bundle prints what script can see: which forms construct, the
// engine's lines for the ones it refuses, and the object base's own values.
TEST(QuarnRun, CoreClassesAsANewUserWouldUseThem) {
  const std::string bundle = writeBundle(
      "core-classes",
      {"function made(label, make) {\n"
       "  var v = make();\n"
       "  console.info('core: ' + label + ' ' + (v.constructor.name) + ' made');\n"
       "}\n"
       "made('vec2 numbers', function () { return new jsb.Vec2(1, 2); });\n"
       "made('vec2 floats', function () { return new jsb.Vec2(new Float32Array([1, 2])); });\n"
       "made('vec3 struct', function () { return new jsb.Vec3({x: 1, y: 2, z: 3}); });\n"
       "made('vec3 difference', function () { return new jsb.Vec3({x: 0, y: 0, z: 0}, {x: 1, y: 1, z: 1}); });\n"
       "made('vec4 numbers', function () { return new jsb.Vec4(1, 2, 3, 4); });\n"
       "made('color packed', function () { return new jsb.Color(0x80402010); });\n"
       "made('color bytes', function () { return new jsb.Color(300, -1, 0, 255); });\n"
       "made('mat3 from quat', function () { return new jsb.Mat3({x: 0, y: 0, z: 0, w: 1}); });\n"
       "made('mat4 floats', function () { return new jsb.Mat4(new Float32Array(16)); });\n"
       "made('quat axis angle', function () { return new jsb.Quat({x: 0, y: 0, z: 1}, Math.PI); });\n"
       "console.info('core: vec4 from three numbers next');\n"
       "new jsb.Vec4(1, 2, 3);\n"
       "var o = new jsb.QNObject(42);\n"
       "console.info('core: name ' + o.name + ' valid ' + o.isValid);\n"
       "o.name = 'hero';\n"
       "var f = new jsb.QNObject('flags'); f._objFlags = 1; f.hideFlags = 0xFFFF;\n"
       "console.info('core: ' + o.name + ', ' + f.name + ' ' + f._objFlags + ' hide ' + f.hideFlags);\n"
       "console.info('core: destroy ' + o._destroy() + ' ' + o._destroy() + ' valid ' + o.isValid);\n"
       "jsb.QNObject.deferredDestroy();\n"
       "console.info('core: after the deferred step valid ' + o.isValid);\n"
       "o._destroyImmediate();\n"
       "var bytes = new Uint8Array([16, 32, 64, 128]);\n"
       "var holder = new jsb.JSBNativeDataHolder(bytes);\n"
       "made('color from holder', function () { return new jsb.Color(holder); });\n"
       "holder.destroy();\n"
       "console.info('core: holder destroyed, bytes still ' + Array.from(bytes).join(','));\n"
       "console.info('core: vec2 from the destroyed holder next');\n"
       "new jsb.Vec2(holder);\n"
       "globalThis.gameTick = function () { __close(); };\n" EXIT_ON_CLOSE});
  // The script does its work while loading and closes in its first tick, so the frame limit is not
  // what ends the run.
  RunResult r = runQuarn("'" + bundle + "' --frames 2");
  ASSERT_EQ(r.status, 0) << r.text;
  int at = -1;
  for (const char* label : {"vec2 numbers", "vec2 floats", "vec3 struct", "vec3 difference", "vec4 numbers",
                            "color packed", "color bytes", "mat3 from quat", "mat4 floats", "quat axis angle"}) {
    const std::string want = std::string("core: ") + label;
    int next = r.find(want);
    ASSERT_GT(next, at) << want << "\n" << r.text;
    at = next;
  }
  // A number given as the name reads back as text, 42. hideFlags keeps only the bits 0x618 of
  // 0xFFFF, which is 1560, and _objFlags shows them next to the 1 set before: 0x618 + 1 = 0x619 =
  // 1561. _destroy() may be called twice and leaves the object valid; deferredDestroy() is what
  // ends it. The "error 5000" line belongs to the _destroyImmediate() call that comes after that.
  const char* const expected[] = {
      // A refused count: only the engine's two tagged lines.
      "core: vec4 from three numbers next",
      "[SE_ERROR]  (bindings/auto/jsb_quarn_auto, ",
      "E/ [ERROR] Failed to invoke js_new_qn_Vec4",
      "core: name 42 valid true",
      "core: hero, flags 1561 hide 1560",
      "core: destroy true true valid true",
      "core: after the deferred step valid false",
      "error 5000",
      "core: color from holder Color made",
      "core: holder destroyed, bytes still 16,32,64,128",
      "core: vec2 from the destroyed holder next",
      "Function: js_new_qn_Vec2__SWIG_2",
      "Convert parameter to Vec2 failed!",
      "Function: js_new_qn_Vec2__SWIG_4",
      "Illegal arguments for construction of Vec2",
  };
  // The second list is a sequence of its own and is searched from the top again.
  at = -1;
  for (const char* want : expected) {
    // Starting at + 1 makes each text take a line of its own, which is stricter than the table's
    // search, where two may share one. The refused vector depends on it: its four messages have to
    // be four lines, in this order.
    int next = r.find(want, at + 1);
    ASSERT_GT(next, at) << want << "\n" << r.text;
    at = next;
  }
  // The loop above has shown that this line exists, so the index is valid. find returns the first
  // such line, and it must be the one about Vec4, the first form the script gets refused.
  EXPECT_NE(r.lines[static_cast<size_t>(r.find("[SE_ERROR]  (bindings/auto/jsb_quarn_auto, "))].find(
                "Illegal arguments for construction of Vec4"),
            std::string::npos);
  // The forms that construct print nothing of the engine's: the only refused lines are the two asked for.
  EXPECT_EQ(r.count("Illegal arguments for construction of"), 2U) << r.text;
  // A plain object reaching the matrix's quaternion form reports the two matrix forms before it.
  EXPECT_EQ(r.count("Function: js_new_qn_Mat3__SWIG_"), 3U) << r.text;
  EXPECT_EQ(r.count("Function: js_new_qn_Vec3__SWIG_2"), 1U) << r.text;  // the struct form after the pointer form
  EXPECT_EQ(r.count("Function: js_new_qn_Color__SWIG_2"), 1U) << r.text;  // the packed number
}

// A new user's bundle with the canvas, files, property lists, device motion and the error callback: it draws
// a rectangle and text with attribute objects through the host drawing layer, takes the pixels in its
// buffer callback and writes them next to its scripts, parses a property list it ships, lists its files,
// reads the motion the events file sets and lets an error escape to jsb.onError.
TEST(QuarnRun, CanvasFilesAndDeviceAsANewUserWouldUseThem) {
  const std::string bundle = writeBundle(
      "canvas-files",
      {"var ctx = new jsb.CanvasRenderingContext2D(64, 32);\n"
       "var pixels = null;\n"
       "ctx._setCanvasBufferUpdatedCallback(function (px) {\n"
       "  pixels = px;\n"
       "  console.info('core2: pixels ' + px.length + ' this is the context ' + (this === ctx));\n"
       "});\n"
       "ctx.fillRect(0, 0, 64, 32, {fillStyle: '#0000ff'});\n"
       "ctx.fillText('HI', 4, 4, undefined, {font: 'bold 24px Arial', fillStyle: '#ff0000', textBaseline: 'top',"
       " textAlign: 'left'});\n"
       "var box = ctx.measureText('HI', {});\n"
       "console.info('core2: box ' + Math.ceil(box.width) + ' ' + Math.ceil(box.height) + ' type ' + box.type);\n"
       "ctx.fetchData();\n"
       "var fu = jsb.FileUtils.getInstance();\n"
       "var dir = fu.getFileDir(fu.fullPathForFilename('main.js'));\n"
       "console.info('core2: wrote ' + fu.writeDataToFile(pixels, dir + '/pixels.bin'));\n"
       "var level = jsb.PlistParser.getInstance().parse(fu.getStringFromFile('level.plist'));\n"
       "console.info('core2: level ' + JSON.stringify(level));\n"
       "var files = [];\n"
       "fu.listFilesRecursively(dir, files);\n"
       "console.info('core2: files ' + files.map(function (f) { return f.substring(dir.length + 1); }).sort().join(' '));\n"
       "jsb.Device.setAccelerometerEnabled(true);\n"
       "jsb.onError(function (location, message) { console.info('core2: onError ' + message); });\n"
       "var frame = 0;\n"
       "globalThis.gameTick = function () {\n"
       "  frame++;\n"
       "  if (frame === 20) {\n"
       "    var m = jsb.Device.getDeviceMotionValue();\n"
       "    console.info('core2: motion ' + Array.from(m, function (v) { return v.toFixed(2); }).join(','));\n"
       "    throw new Error('escaped');\n"
       "  }\n"
       "  if (frame === 21) __close();\n"
       "};\n" EXIT_ON_CLOSE});
  // writeBundle writes only its three files, so the property list is added afterwards, before the
  // run starts. It holds a string, an integer, a real and a boolean, so the JSON the script prints
  // shows how each of them is converted.
  std::ofstream(fs::path(bundle) / "level.plist")
      << "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict><key>name</key><string>cave</string>"
         "<key>enemies</key><array><integer>3</integer><real>0.5</real></array><key>boss</key><true/></dict></plist>\n";
  // The events file lies inside the bundle, so it appears in the recursive listing the script
  // prints. Moving it elsewhere would change the expected line of files.
  const std::string events = (fs::path(bundle) / "motion.events").string();
  // The three triples are acceleration, gravity and rotation rate. The event comes at 50 ms, while
  // the script reads the motion in frame 20, about 330 ms in at 60 frames a second, so the values
  // are set by then.
  std::ofstream(events) << "50ms motion 0.5,0,0 0,-1,0 1,0,-0.5\n";
  RunResult r = runQuarn("'" + bundle + "' --events '" + events + "' --frames 40");
  ASSERT_EQ(r.status, 0) << r.text;
  // 8192 is 64 x 32 x 4 bytes, and its line must come before "wrote", because fetchData() hands
  // over the pixels before it returns. The motion line is the event in other units: 0.5 g is 4.90
  // m/s2; the second triple adds gravity to it, giving 4.90 and -9.81; 1 and -0.5 radians are
  // 57.30 and -28.65 degrees. The error thrown in frame 20 reaches the handler and frame 21 still
  // runs, since that is where the script closes.
  const char* const expected[] = {
      "core2: box ",
      "core2: pixels 8192 this is the context true",
      "core2: wrote true",
      "core2: level {\"name\":\"cave\",\"enemies\":[3,0.5],\"boss\":true}",
      "core2: files jsb-adapter/ jsb-adapter/web-adapter.js level.plist main.js motion.events pixels.bin service.json",
      "core2: motion 4.90,0.00,0.00,4.90,-9.81,0.00,57.30,0.00,-28.65",
      "core2: onError Uncaught Error: escaped",
  };
  int at = -1;
  for (const char* want : expected) {
    int next = r.find(want, at + 1);
    ASSERT_GT(next, at) << want << "\n" << r.text;
    at = next;
  }
  // The text's box: measured by the context, in pixels from (4, 4).
  const std::string boxLine = r.lines[static_cast<size_t>(r.find("core2: box "))];
  int w = 0, h = 0;
  // 11 is the length of "core2: box ". The position is searched for because the log may put
  // something before the text. The scan stops after the two numbers and ignores the type behind
  // them.
  ASSERT_EQ(std::sscanf(boxLine.c_str() + boxLine.find("core2: box ") + 11, "%d %d", &w, &h), 2) << boxLine;
  // A box of next to no size would leave the scan for red pixels below with almost nothing to look
  // at, so it is ruled out here.
  ASSERT_GT(w, 4);
  ASSERT_GT(h, 4);
  std::ifstream in(fs::path(bundle) / "pixels.bin", std::ios::binary);
  // The extra parentheses around the first iterator are needed: without them the line would
  // declare a function instead of a vector.
  std::vector<unsigned char> px((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Besides checking the written file, this makes the indexing below valid for all x below 64 and
  // y below 32.
  ASSERT_EQ(px.size(), 64U * 32U * 4U);
  // Rows follow each other without padding, four bytes per pixel, the top row first: the pixel at
  // x 1, y 2 starts at byte (2 x 64 + 1) x 4 = 516.
  auto at4 = [&](int x, int y) { return &px[(static_cast<size_t>(y) * 64 + static_cast<size_t>(x)) * 4]; };
  size_t red = 0;
  // The measured box may reach past the canvas, so both loops also stop at its edges.
  for (int y = 4; y < 4 + h && y < 32; ++y) {
    for (int x = 4; x < 4 + w && x < 64; ++x) {
      const unsigned char* p = at4(x, y);
      // Only nearly pure red counts. Pixels at the edge of a letter are a blend of red and the
      // blue behind it and are left out, whatever the font's smoothing does.
      if (p[0] > 200 && p[1] < 40 && p[2] < 40) ++red;
    }
  }
  // The bound is low on purpose of the check: it asks for visible text in the fill colour, not for
  // the exact shape of a font.
  EXPECT_GT(red, 20U) << "the fill colour inside the text's box";
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 64; ++x) {
      // The skipped area is wider than the box by 2 pixels above, below and to the right, but not
      // to the left. With a width of 30 it covers x 4 to 35, so column 3 must already be plain
      // background.
      if (x >= 4 && x < 4 + w + 2 && y >= 2 && y < 4 + h + 2) continue;  // the text's box and its edge
      const unsigned char* p = at4(x, y);
      // The background is compared exactly, since a filled rectangle has no blended pixels away
      // from the text. ASSERT stops at the first wrong pixel instead of reporting up to 2048 of
      // them.
      ASSERT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 255 && p[3] == 255)
          << "background at " << x << "," << y << ": " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]) << " "
          << int(p[3]);
    }
  }
}

// A new user's first bundle with the graphics description records: builds, copies and nests sizes,
// regions, viewports and colours and prints what it reads back; the expected values are the records'
// defaults and conversion rules (unsigned wrap-around, signed saturation, single-precision floats).
TEST(QuarnRun, GfxRecordsAsANewUserWouldUseThem) {
  // The script tells two kinds of access apart. A nested record is a live view: writing
  // copy.srcOffset.x changes copy, and reading srcOffset twice gives the same object. A list comes
  // back as a copy: setting draws[0].vertexCount to 99 must leave the 3 inside ib. A whole record
  // assigned from a plain object keeps its defaults for the members left out, such as the extent's
  // depth of 1.
  const std::string bundle = writeBundle(
      "gfx-records",
      {"function show(label, values) { console.info('gfx: ' + label + ' ' + values.join(',')); }\n"
       "var size = new gfx.Size(); size.x = -1; size.y = '12abc'; size.z = 2.9;\n"
       "show('size', [size.x, size.y, size.z]);\n"
       "var extent = new gfx.Extent(); show('extent defaults', [extent.width, extent.height, extent.depth]);\n"
       "var viewport = new gfx.Viewport(); viewport.minDepth = 0.1; viewport.left = 3000000000;\n"
       "show('viewport', [viewport.left, viewport.minDepth, viewport.maxDepth]);\n"
       "var copy = new gfx.TextureCopy(); copy.srcOffset.x = -7; copy.extent = {width: 64, height: 32};\n"
       "var again = new gfx.TextureCopy(); again.copy(copy);\n"
       "show('texture copy', [again.srcOffset.x, again.extent.width, again.extent.height, again.extent.depth,"
       " again.dstSubres.layerCount]);\n"
       "show('view identity', [copy.srcOffset === copy.srcOffset, copy.srcSubres !== copy]);\n"
       "var colour = new gfx.Color(); show('colour copy', [colour.copy({x: 0.5, w: 1}) === colour, colour.x,"
       " colour.y, colour.w]);\n"
       "var rect = new gfx.Rect(); show('rect', [JSON.stringify(rect.copy({x: -1, y: 2, width: 3, height: 4}))]);\n"
       "var ib = new gfx.IndirectBuffer(); ib.drawInfos = [{vertexCount: 3, vertexOffset: -2}, {indexCount: 6}];\n"
       "var draws = ib.drawInfos; draws[0].vertexCount = 99;\n"
       "show('draws', [draws.length, ib.drawInfos[0].vertexCount, ib.drawInfos[0].vertexOffset,"
       " ib.drawInfos[1].indexCount, ib.drawInfos[1].instanceCount]);\n"
       "console.info('gfx: refused copy next');\n"
       "colour.copy(new gfx.Size());\n"
       "show('colour kept', [colour.x]);\n"
       "var classes = ['Size', 'DeviceCaps', 'DeviceOptions', 'Offset', 'Rect', 'Extent', 'TextureSubresLayers',"
       " 'TextureSubresRange', 'TextureCopy', 'TextureBlit', 'BufferTextureCopy', 'Viewport', 'Color', 'MarkerInfo',"
       " 'BindingMappingInfo', 'SwapchainInfo', 'DeviceInfo', 'BufferInfo', 'BufferViewInfo', 'DrawInfo',"
       " 'DispatchInfo', 'IndirectBuffer', 'TextureInfo', 'TextureViewInfo', 'SamplerInfo', 'Uniform', 'UniformBlock',"
       " 'UniformSamplerTexture', 'UniformSampler', 'UniformTexture', 'UniformStorageImage', 'UniformStorageBuffer',"
       " 'UniformInputAttachment', 'ShaderStage', 'Attribute', 'ShaderInfo', 'InputAssemblerInfo', 'ColorAttachment',"
       " 'DepthStencilAttachment', 'SubpassInfo', 'SubpassDependency', 'RenderPassInfo', 'ResourceRange',"
       " 'GeneralBarrierInfo', 'TextureBarrierInfo', 'BufferBarrierInfo', 'FramebufferInfo',"
       " 'DescriptorSetLayoutBinding', 'DescriptorSetLayoutInfo', 'DescriptorSetInfo', 'PipelineLayoutInfo',"
       " 'InputState', 'RasterizerState', 'DepthStencilState', 'BlendTarget', 'BlendState', 'PipelineStateInfo',"
       " 'CommandBufferInfo', 'QueueInfo', 'QueryPoolInfo', 'FormatInfo', 'MemoryStatus', 'DynamicStencilStates',"
       " 'DynamicStates'];\n"
       "show('records', [classes.filter(function(n) { return new gfx[n]() instanceof gfx[n]; }).length]);\n"
       "var pass = new gfx.RenderPassInfo(); pass.colorAttachments = [{format: 35}, {}];\n"
       "pass.depthStencilAttachment.depthLoadOp = 2;\n"
       "pass.subpasses = [{colors: [0, 1]}, {inputs: [0], colors: [1]}]; pass.dependencies = [{srcSubpass: 0, dstSubpass: 1}];\n"
       "show('render pass', [pass.colorAttachments.length, pass.colorAttachments[0].format,"
       " pass.depthStencilAttachment.depthLoadOp, pass.subpasses[1].inputs[0], pass.subpasses[0].depthStencil,"
       " pass.dependencies[0].dstSubpass]);\n"
       "var barrier = new gfx.TextureBarrierInfo(); barrier.discardContents = true; barrier.range.mipLevel = 3;\n"
       "show('barrier', [barrier.discardContents, barrier.range.mipLevel, barrier.range === barrier.range]);\n"
       "var state = new gfx.PipelineStateInfo(); state.rasterizerState.cullMode = 0; state.depthStencilState.depthFunc = 3;\n"
       "state.blendState.setTarget(2, {blend: 1, blendSrc: 2}); state.depthStencilState.reset();\n"
       "show('pipeline state', [state.rasterizerState.cullMode, state.depthStencilState.depthFunc,"
       " state.blendState.targets.length, state.blendState.targets[2].blendSrc, state.primitive]);\n"
       "var dynamic = new gfx.DynamicStates(); dynamic.scissor = {x: 1, y: 2, width: 3, height: 4};\n"
       "dynamic.viewport.width = 800;\n"
       "show('dynamic states', [JSON.stringify(dynamic.scissor), dynamic.viewport.width, dynamic.lineWidth]);\n"
       "console.info('gfx: refused target next');\n"
       "state.blendState.setTarget(-1, {blend: 1});\n"
       "show('targets kept', [state.blendState.targets.length]);\n"
       "globalThis.gameTick = function () { __close(); };\n" EXIT_ON_CLOSE});
  RunResult r = runQuarn("'" + bundle + "' --frames 2");
  // Two calls in the script are refused, copy() with a record of another type and setTarget() with
  // index -1. Neither throws, so the script runs on to its close and the run ends with 0.
  ASSERT_EQ(r.status, 0) << r.text;
  // -1 in an unsigned member wraps to 4294967295, '12abc' is read as 12 and 2.9 is cut to 2.
  // 3000000000 in a signed member stops at 2147483647, and 0.1 reads back as the nearest
  // single-precision value. 64 is the length of the script's class list, so a class added there
  // raises it. setTarget(2) on the blend state grows its targets to 3, and reset() takes depthFunc
  // from 3 back to 1.
  const char* const expected[] = {
      "gfx: size 4294967295,12,2",
      "gfx: extent defaults 0,0,1",
      "gfx: viewport 2147483647,0.10000000149011612,1",
      "gfx: texture copy -7,64,32,1,1",
      "gfx: view identity true,true",
      "gfx: colour copy true,0.5,0,1",
      "gfx: rect {\"x\":-1,\"y\":2,\"width\":3,\"height\":4}",
      "gfx: draws 2,3,-2,6,0",
      "gfx: refused copy next",
      "Function: js_qn_gfx_Color_copy",
      "E/ [ERROR] Failed to invoke js_qn_gfx_Color_copy",
      "gfx: colour kept 0.5",
      "gfx: records 64",
      "gfx: render pass 2,35,2,0,4294967295,1",
      "gfx: barrier 1,3,true",
      "gfx: pipeline state 0,1,3,2,7",
      "gfx: dynamic states {\"x\":1,\"y\":2,\"width\":3,\"height\":4},800,1",
      "gfx: refused target next",
      "blend target index -1 refused",
      "E/ [ERROR] Failed to invoke js_qn_gfx_BlendState_setTarget",
      "gfx: targets kept 3",
  };
  int at = -1;
  for (const char* want : expected) {
    // Each text needs a line after the previous match, so the lines about a refused call must
    // stand between the script's "next" line and the one that shows the old value was kept.
    int next = r.find(want, at + 1);
    ASSERT_GT(next, at) << want << "\n" << r.text;
    at = next;
  }
}

}  // namespace

// A bundle that draws its own frames through the graphics module: the device from the device manager, the
// swapchain from the device's list, a render pass and framebuffer over the swapchain's textures, one
// clear in each of three frames, submitted on the device's queue and presented, then idle frames until it
// closes. The saved frame shows the clear colour and the host layer ran one render pass per drawn frame.
TEST(QuarnRun, AScriptClearsTheSwapchainThroughTheGraphicsModule) {
  const std::string bundle = writeBundle(
      "gfx-clear",
      {"var dev = gfx.DeviceManager.create();\n"
       "if (dev.getSwapchains().length === 0) {\n"
       "  dev.createSwapchain({windowId: 1, windowHandle: jsb.window.windowHandle,"
       " width: jsb.window.innerWidth, height: jsb.window.innerHeight});\n"
       "}\n"
       "var sc = dev.getSwapchains()[0];\n"
       "var rp = dev.createRenderPass({colorAttachments: [{format: sc.colorTexture.format, loadOp: 1, storeOp: 0}],"
       " depthStencilAttachment: {format: 0}});\n"
       "var fb = dev.createFramebuffer({renderPass: rp, colorTextures: [sc.colorTexture]});\n"
       "var cb = dev.commandBuffer;\n"
       "var frames = 0, idle = 0;\n"
       "console.info('gfxclear: swapchain ' + sc.width + 'x' + sc.height + ' ' + (sc === dev.getSwapchains()[0]));\n"
       "globalThis.gameTick = function () {\n"
       "  if (frames === 3) { if (++idle === 12) __close(); return; }\n"
       "  dev.acquire([sc]);\n"
       "  cb.begin();\n"
       "  cb.beginRenderPass(rp, fb, {x: 0, y: 0, width: sc.width, height: sc.height},"
       " [{x: 0.2, y: 0.4, z: 0.6, w: 1}], 1, 0);\n"
       "  cb.endRenderPass();\n"
       "  cb.end();\n"
       "  dev.flushCommands([cb]);\n"
       "  dev.queue.submit([cb]);\n"
       "  dev.present();\n"
       "  if (++frames === 3) console.info('gfxclear: frames ' + frames);\n"
       "};\n" EXIT_ON_CLOSE});
  const std::string png = tempPath("gfx-clear.png");
  // Ticks 1 to 3 draw, and ticks 4 to 15 count idle up to 12, where the script closes. That is
  // well below the 30 frames allowed. The frame to be saved is thus one presented several ticks
  // before the end.
  RunResult r = runQuarn("'" + bundle + "' --frames 30 --dump-frame '" + png + "'");
  ASSERT_EQ(r.status, 0) << r.text;
  EXPECT_GE(r.find("gfxclear: swapchain "), 0) << r.text;
  // The script looks the swapchain up a second time and compares by identity: the same swapchain
  // must give the same script object.
  EXPECT_GE(r.find(" true"), 0) << r.text;
  EXPECT_GE(r.find("gfxclear: frames 3"), 0) << r.text;
  EXPECT_GE(r.find("frame written to"), 0) << r.text;
  EXPECT_GE(r.find("quarn: gpu: "), 0) << r.text;
  // One pass for each of the three drawn frames and none for the idle ones. The clear is the
  // render pass's load operation and needs no draw call, hence 0 draws.
  EXPECT_GE(r.find(", 3 render passes, 0 draws"), 0) << r.text;
  EXPECT_EQ(r.find("[ERROR]"), -1) << r.text;
  png_image image;
  // libpng's simplified interface wants the struct zeroed and its version set before the first
  // call.
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, png.c_str())) << r.text;
  // Set between the two read calls: the first fills in the file's own format, and changing it asks
  // libpng to convert to four 8-bit channels. PNG_IMAGE_SIZE depends on it too, so the buffer is
  // sized after this line.
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  // The row stride of 0 means rows without padding, which lets the loop below walk the buffer as
  // one run of pixels. No background colour is passed because the alpha channel is kept.
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
  // Without any pixels the loop below would find nothing wrong and the test would pass without
  // having looked at a colour.
  ASSERT_GT(image.width * image.height, 0U);
  // Every pixel is the clear colour (0.2, 0.4, 0.6, 1) in 8 bits.
  size_t off = 0;
  for (size_t i = 0; i < pixels.size(); i += 4) {
    // The clear colour times 255 is 0.2 -> 51, 0.4 -> 102, 0.6 -> 153 and 1 -> 255. The
    // differences of the four channels are added up, and a sum of up to 3 is allowed for rounding.
    const int d = std::abs(pixels[i] - 51) + std::abs(pixels[i + 1] - 102) + std::abs(pixels[i + 2] - 153) +
                  std::abs(pixels[i + 3] - 255);
    if (d > 3) ++off;
  }
  EXPECT_EQ(off, 0U) << "first pixel " << int(pixels[0]) << "," << int(pixels[1]) << "," << int(pixels[2]) << ","
                     << int(pixels[3]);
}
