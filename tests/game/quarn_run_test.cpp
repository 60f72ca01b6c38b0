// The host application end to end: `quarn run` on the sample bundle and on small bundles of the test's
// own, read from its output the way a developer would.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/HttpTestServer.h"
#include "support/NodePeers.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

struct RunResult {
  int status{-1};
  std::vector<std::string> lines;
  std::string text;

  // Index of the first line at or after `from` that contains text; -1 when none does.
  int find(const std::string& needle, int from = 0) const {
    for (size_t i = static_cast<size_t>(from < 0 ? 0 : from); i < lines.size(); ++i) {
      if (lines[i].find(needle) != std::string::npos) return static_cast<int>(i);
    }
    return -1;
  }
  size_t count(const std::string& needle) const {
    size_t n = 0;
    for (const auto& l : lines) {
      if (l.find(needle) != std::string::npos) ++n;
    }
    return n;
  }
};

// Runs `quarn run ARGS`, from the working directory `cwd` when one is given.
RunResult runQuarn(const std::string& args, const std::string& cwd = "") {
  RunResult r;
  std::string cmd = std::string("'") + QUARN_EXE + "' run " + args + " 2>&1";
  if (!cwd.empty()) cmd = "cd '" + cwd + "' && " + cmd;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  char buf[8192];
  while (fgets(buf, sizeof(buf), p) != nullptr) {
    r.text += buf;
    std::string line = buf;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    r.lines.push_back(line);
  }
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::string sampleBundle() { return std::string(QUARN_SOURCE_DIR) + "/samples/hello"; }

std::string tempPath(const std::string& name) {
  static const fs::path dir = qn::test::makeTempDir("quarn-run");
  return (dir / name).string();
}

TEST(QuarnRun, HelloRunsThirtyFramesFromLaunchToExit) {
  RunResult r = runQuarn("'" + sampleBundle() + "' --frames 30");
  ASSERT_EQ(r.status, 0) << r.text;
  // The process entry's markers, in order, around the hand-over to UIKit.
  int last = -1;
  for (const char* marker : {"///000", "///111", "///333", "///444", "///555"}) {
    int at = r.find(std::string("oc ——————这是一条日志信息") + marker, last + 1);
    ASSERT_GT(at, last) << marker << "\n" << r.text;
    last = at;
  }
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
    std::string tick = "hello: gameTick " + std::to_string(i) + " ";
    EXPECT_EQ(r.count(tick), 1U) << tick;
    int at = r.find(tick);
    EXPECT_GT(at, prev) << tick;
    prev = at;
  }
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
  int stats = r.find("quarn: 30 frames, ");
  ASSERT_GE(stats, 0) << r.text;
  EXPECT_NE(r.lines[stats].find(" fps, mean frame time "), std::string::npos);
}

TEST(QuarnRun, HelloClosesItsWindowAndExitsByItself) {
  RunResult r = runQuarn("'" + sampleBundle() + "' --fast");
  ASSERT_EQ(r.status, 0) << r.text;
  int closing = r.find("hello: closing after 120 frames");
  ASSERT_GE(closing, 0) << r.text;
  int close = r.find("hello: onClose after 120 frames", closing);
  EXPECT_GT(close, closing);
  // The exit waits for the tick that asked for it, then the engine goes and the run ends.
  EXPECT_EQ(r.find("hello: gameTick 121 "), -1);
  EXPECT_GT(r.find("oc ——————这是一条日志信息///666", close), close);
  EXPECT_GE(r.find("quarn: 120 frames, 60.0 fps"), 0) << r.text;
}

TEST(QuarnRun, EventsFileDrivesRotationLifeCycleTouchesAndTermination) {
  const std::string events = tempPath("events.txt");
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
  EXPECT_EQ(r.find("hello: touch start 300.5,400 window 1"), start + 1);
  int move = r.find("hello: touch move 110,210 window 1", start);
  int end = r.find("hello: touch end 110,210 window 1", move);
  EXPECT_GT(move, start);
  EXPECT_GT(end, move);
  int orientation = r.find("hello: orientation -90", end);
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
  EXPECT_EQ(r.find("No script exited within"), -1);
}

TEST(QuarnRun, AScriptThatNeverExitsIsEndedAfterTheCloseBound) {
  fs::path bundle = fs::path(tempPath("stubborn"));
  fs::create_directories(bundle / "jsb-adapter");
  std::ofstream(bundle / "service.json") << R"({"serviceClasses": []})";
  std::ofstream(bundle / "jsb-adapter" / "web-adapter.js") << "";
  std::ofstream(bundle / "main.js") << "jsb.onClose = function () { console.info('stubborn: closing, not exiting'); };\n";
  RunResult r = runQuarn("'" + bundle.string() + "' --frames 3 --close-timeout 0.2");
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
  std::ofstream(bundle / "main.js") << "require('src/plain.js');\n"
                                       "console.info('relative: ' + requireModule('src/mod').word);\n"
                                       "globalThis.gameTick = function () { __close(); };\n"
                                       "jsb.onClose = function () { __exit(); };\n";
  RunResult r = runQuarn("game --frames 3", bundle.parent_path().string());
  EXPECT_EQ(r.status, 0) << r.text;
  EXPECT_GE(r.find("relative: plain ran"), 0) << r.text;
  EXPECT_GE(r.find("relative: module"), 0) << r.text;
  EXPECT_EQ(r.find("Failed to require file"), -1) << r.text;
  EXPECT_EQ(r.find("buffer is empty"), -1) << r.text;
}

TEST(QuarnRun, AMissingServiceListFailsTheLaunch) {
  fs::path bundle = fs::path(tempPath("noservices"));
  fs::create_directories(bundle);
  std::ofstream(bundle / "main.js") << "";
  RunResult r = runQuarn("'" + bundle.string() + "' --frames 3");
  EXPECT_EQ(r.status, 1);
  EXPECT_GE(r.find("quarn: launch failed: NSInvalidArgumentException: data parameter is nil"), 0) << r.text;
  EXPECT_EQ(r.find("hello: gameTick"), -1);
}

TEST(QuarnRun, DumpFrameSaysWhenNothingWasPresented) {
  RunResult r = runQuarn("'" + sampleBundle() + "' --fast --frames 2 --dump-frame '" + tempPath("frame.png") + "'");
  EXPECT_EQ(r.status, 0) << r.text;
  EXPECT_GE(r.find("no frame presented"), 0) << r.text;
}

TEST(QuarnRun, BadOptionsPrintTheUsage) {
  for (const char* args : {"--frames 0", "--frames x", "--screen 10x", "--nope"}) {
    RunResult r = runQuarn("'" + sampleBundle() + "' " + args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_GE(r.find("usage: quarn run BUNDLE_DIR"), 0) << args;
  }
}

TEST(QuarnRun, ScreenOptionSetsTheWindow) {
  RunResult r = runQuarn("'" + sampleBundle() + "' --fast --frames 2 --screen 320x480@2");
  ASSERT_EQ(r.status, 0) << r.text;
  EXPECT_GE(r.find("quarn: resize 640x960 window 1"), 0) << r.text;
  EXPECT_GE(r.find("hello: main.js loaded, window 320x480"), 0) << r.text;
}

// A game that fetches JSON and a binary file from a server the test starts, and prints what it got.
TEST(QuarnRun, ABundleFetchesJsonAndBinaryFromALocalServer) {
  qn::test::HttpTestServer server;
  ASSERT_TRUE(server.ok());
  fs::path bundle = fs::path(tempPath("fetch"));
  fs::create_directories(bundle / "jsb-adapter");
  std::ofstream(bundle / "service.json") << R"({"serviceClasses": []})";
  std::ofstream(bundle / "jsb-adapter" / "web-adapter.js") << "";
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
  RunResult r = runQuarn("'" + bundle.string() + "' --frames 600");
  EXPECT_EQ(r.status, 0) << r.text;
  EXPECT_GE(r.find("fetch: json 200 name=quarn list=1,2,3"), 0) << r.text;
  EXPECT_GE(r.find("fetch: binary 256 bytes, sum 32640, type application/octet-stream"), 0) << r.text;
  EXPECT_GE(r.find("fetch: closing"), 0) << r.text;
  EXPECT_EQ(server.requests().size(), 2U);
}

// A game that chats with a local Socket.IO server and echoes over a WebSocket, printing what it received.
TEST(QuarnRun, ABundleChatsOverSocketIOAndEchoesOverWebSocket) {
  qn::test::NodePeers peers;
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
  RunResult r = runQuarn("'" + bundle.string() + "' --frames 600");
  EXPECT_EQ(r.status, 0) << r.text;
  EXPECT_GE(r.find("chat: connected"), 0) << r.text;
  EXPECT_GE(r.find("chat: echo from quarn: hello"), 0) << r.text;
  EXPECT_GE(r.find("chat: disconnected"), 0) << r.text;
  EXPECT_GE(r.find("ws: text ping over websocket"), 0) << r.text;
  EXPECT_GE(r.find("ws: binary 1,2,3"), 0) << r.text;
  EXPECT_GE(r.find("ws: closed 1000"), 0) << r.text;
  EXPECT_GE(r.find("chat: closing"), 0) << r.text;
}

}  // namespace
