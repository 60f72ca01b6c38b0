// Engine time through `quarn run` with a light tick: a scheduler timer, an XMLHttpRequest time-out, Socket.IO
// heartbeats to a local peer, a short sound's finish callback and a retried download all come on time,
// in real time and (where the run's virtual clock drives them) with --fast. Each bundle's gameTick does
// nothing but count: the engine's timers must advance by the time between frames, not by a frame's work.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/DownloadTestServer.h"
#include "support/NodePeers.h"
#include "support/Sanitizers.h"
#include "support/SpawnedRun.h"
#include "support/TempDir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct RunOutput : qn::test::SpawnedRun {
  // The numbers after each line's `prefix`, in order.
  std::vector<double> numbersAfter(const std::string& prefix) const {
    std::vector<double> out;
    for (const auto& l : lines) {
      const size_t at = l.find(prefix);
      if (at != std::string::npos) out.push_back(std::atof(l.c_str() + at + prefix.size()));
    }
    return out;
  }
};

// Runs `EXE run ARGS...` with extra environment entries, standard output and error on one pipe, for at most
// 60 s. With killAt, the run is killed with SIGKILL as soon as a line holding it arrives.
RunOutput runBounded(const std::string& exe, const std::vector<std::string>& args, const std::vector<std::string>& env,
                     const std::string& killAt = std::string()) {
  std::vector<std::string> argv{exe, "run"};
  argv.insert(argv.end(), args.begin(), args.end());
  bool killed = false;
  RunOutput r;
  static_cast<qn::test::SpawnedRun&>(r) = qn::test::spawnBounded(
      argv, 60,
      [&](pid_t pid, const qn::test::SpawnedRun& soFar) {
        if (!killAt.empty() && !killed && soFar.find(killAt) >= 0) {
          kill(pid, SIGKILL);
          killed = true;
        }
      },
      env);
  return r;
}

// A bundle of the test's own: an empty adapter, no services, and main.js.
std::string makeBundle(const std::string& name, const std::string& mainJs) {
  const fs::path bundle = fs::path(qn::test::makeTempDir("quarn-time-" + name)) / "game";
  fs::create_directories(bundle / "jsb-adapter");
  std::ofstream(bundle / "service.json") << R"({"serviceClasses": []})";
  std::ofstream(bundle / "jsb-adapter" / "web-adapter.js") << "";
  std::ofstream(bundle / "main.js") << mainJs;
  return bundle.string();
}

// A loopback listener that takes connections and never answers them.
class SilentServer {
 public:
  SilentServer() {
    _fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (_fd < 0 || bind(_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(_fd, 8) != 0 ||
        getsockname(_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      return;
    }
    _port = ntohs(addr.sin_port);
    _thread = std::thread([this] {
      while (!_stop) {
        pollfd p{_fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        const int c = accept4(_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) _held.push_back(c);
      }
    });
  }
  ~SilentServer() {
    _stop = true;
    if (_thread.joinable()) _thread.join();
    for (int c : _held) close(c);
    if (_fd >= 0) close(_fd);
  }
  int port() const { return _port; }

 private:
  int _fd{-1};
  int _port{0};
  std::atomic<bool> _stop{false};
  std::vector<int> _held;  // the accept thread's until it is joined
  std::thread _thread;
};

struct Mode {
  const char* name;
  std::vector<std::string> args;
};
const Mode kModes[] = {{"real", {}}, {"fast", {"--fast"}}};
void PrintTo(const Mode& m, std::ostream* os) { *os << m.name; }

class QuarnRunTime : public ::testing::TestWithParam<Mode> {};

std::string modeName(const ::testing::TestParamInfo<Mode>& info) { return info.param.name; }

std::vector<std::string> withMode(std::vector<std::string> args) {
  args.insert(args.end(), QuarnRunTime::GetParam().args.begin(), QuarnRunTime::GetParam().args.end());
  return args;
}

TEST_P(QuarnRunTime, ASchedulerTimerOfOneSecondFiresAfterOneSecondOfFrames) {
  const std::string bundle = makeBundle("timer", R"JS(
let frames = 0;
let armedAt = -1;
let armedFrame = -1;
globalThis.gameTick = function () {
  ++frames;
  if (frames === 10) {
    armedAt = performance.now();
    armedFrame = frames;
    __engineTimer(1.0, 7);
  }
};
globalThis.__engineTimerFired = function (id, dt) {
  console.info('timer: ' + id + ' step ' + dt);
  console.info('timer: fired after ms ' + (performance.now() - armedAt).toFixed(1));
  console.info('timer: fired after frames ' + (frames - armedFrame));
  __close();
};
jsb.onClose = function () { __exit(); };
)JS");
  const RunOutput r = runBounded(QUARN_TIMER_EXE, withMode({bundle, "--frames", "600"}), {});
  EXPECT_EQ(r.status, 0) << r.text;
  EXPECT_TRUE(r.has("timer: 7 step 1")) << r.text;
  const auto ms = r.numbersAfter("timer: fired after ms ");
  ASSERT_EQ(ms.size(), 1U) << r.text;
  // It fires at the first frame past the second (its clock starts at the update after it was armed).
  EXPECT_GE(ms[0], 1000.0);
  EXPECT_LE(ms[0], 1050.0);
  if (std::string(GetParam().name) == "fast") {
    // On the virtual clock the frames are exactly 1/60 s apart.
    const auto frames = r.numbersAfter("timer: fired after frames ");
    ASSERT_EQ(frames.size(), 1U);
    EXPECT_GE(frames[0], 60.0);
    EXPECT_LE(frames[0], 62.0);
  }
}

TEST_P(QuarnRunTime, AnXMLHttpRequestTimeOutFiresOnTime) {
  SilentServer server;
  ASSERT_GT(server.port(), 0);
  const std::string bundle = makeBundle(
      "xhr", "const url = 'http://127.0.0.1:" + std::to_string(server.port()) + "/never';\n" + R"JS(
let frames = 0;
let sentAt = -1;
const xhr = new jsb.XMLHttpRequest();
xhr.ontimeout = function () {
  console.info('xhr: timeout after ms ' + (performance.now() - sentAt).toFixed(1));
  __close();
};
xhr.onerror = function () {
  console.info('xhr: error after ms ' + (performance.now() - sentAt).toFixed(1));
  __close();
};
globalThis.gameTick = function () {
  if (++frames === 10) {
    xhr.open('GET', url);
    xhr.timeout = 300;
    sentAt = performance.now();
    xhr.send();
  }
};
jsb.onClose = function () { __exit(); };
)JS");
  const RunOutput r = runBounded(QUARN_EXE, withMode({bundle, "--frames", "600"}), {});
  EXPECT_EQ(r.status, 0) << r.text;
  EXPECT_FALSE(r.has("xhr: error")) << r.text;
  const auto ms = r.numbersAfter("xhr: timeout after ms ");
  ASSERT_EQ(ms.size(), 1U) << r.text;
  EXPECT_GE(ms[0], 300.0);
  EXPECT_LE(ms[0], 350.0);
}

// The peer announces a 500 ms ping interval: the client's heartbeats ("2") go every 0.9 x 500 = 450 ms, and
// the peer's "/beats" namespace answers each with the time it arrived there. Real time only: a fast run's
// frames race far ahead of the connection and the peer, which keep real time (its heartbeats would all
// reach the peer within a millisecond).
TEST(QuarnRunTimeReal, SocketIOHeartbeatsReachTheLocalPeerAtTheirPeriod) {
  qn::test::NodePeers peers({"--ping-ms", "500"});
  if (!peers.ok()) GTEST_SKIP() << peers.why();
  const std::string bundle = makeBundle(
      "beats", "const url = 'http://127.0.0.1:" + std::to_string(peers.port("sio")) + "/beats';\n" + R"JS(
let beats = 0;
globalThis.gameTick = function () {};
const sock = jsb.SocketIO.connect(url);
sock.on('beat', function (data) {
  const peerMs = Number(String(data).replace(/[^0-9.]/g, ''));
  console.info('beat: peer ' + peerMs);
  console.info('beat: script ' + performance.now().toFixed(1));
  if (++beats === 5) sock.disconnect();
});
sock.on('disconnect', function () { console.info('beat: disconnected'); __close(); });
jsb.onClose = function () { __exit(); };
)JS");
  const RunOutput r = runBounded(QUARN_EXE, {bundle, "--frames", "1200"}, {});
  EXPECT_EQ(r.status, 0) << r.text;
  const auto peer = r.numbersAfter("beat: peer ");
  const auto script = r.numbersAfter("beat: script ");
  ASSERT_EQ(peer.size(), 5U) << r.text;
  ASSERT_EQ(script.size(), 5U) << r.text;
  for (size_t i = 1; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(peer[i] - peer[i - 1], 450.0, 50.0);
    EXPECT_NEAR(script[i] - script[i - 1], 450.0, 50.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, QuarnRunTime, ::testing::ValuesIn(kModes), modeName);

// How late a finish callback may come: a frame or so after the sound's end. Under the sanitizers the game's
// frames take several times as long (the engine and the audio thread run instrumented), so "a frame or so"
// is more milliseconds there.
constexpr double kFinishSlackMs = qn::test::kUnderSanitizer ? 300.0 : 100.0;

// The sound plays on the audio device's own (real) clock, so this one runs in real time only.
TEST(QuarnRunTimeReal, AShortSoundsFinishCallbackComesWithinAFrameOrSoOfItsEnd) {
  const std::string bundle = makeBundle("sound", R"JS(
const AE = jsb.AudioEngine;
let frames = 0;
let startedAt = -1;
globalThis.gameTick = function () {
  if (++frames !== 10) return;
  startedAt = performance.now();
  const id = AE.play2d('sounds/short.wav');
  AE.setFinishCallback(id, function (finished, path) {
    console.info('sound: finished ' + path + ' after ms ' + (performance.now() - startedAt).toFixed(1));
    __close();
  });
};
jsb.onClose = function () { __exit(); };
)JS");
  fs::create_directories(fs::path(bundle) / "sounds");
  const std::string tone = (fs::path(bundle) / "sounds" / "short.wav").string();
  ASSERT_EQ(std::system(("sox -D -r 16000 -c 1 -n -b 16 '" + tone + "' synth 0.25 sine 440 vol 0.5 >/dev/null 2>&1")
                            .c_str()),
            0);
  const RunOutput r = runBounded(QUARN_EXE, {bundle, "--frames", "600"}, {});
  EXPECT_EQ(r.status, 0) << r.text;
  const auto ms = r.numbersAfter("sound: finished sounds/short.wav after ms ");
  ASSERT_EQ(ms.size(), 1U) << r.text;
  EXPECT_GE(ms[0], 250.0);
  EXPECT_LE(ms[0], 250.0 + kFinishSlackMs);
}

// A game killed while downloading leaves its download record behind: on the next start the same URL takes
// the deferred start (0.1 s on the scheduler) and starts within it. A download that ended by a 404 or an
// abort leaves no record, nor does one that ended with its file: its retry starts at once. "At once" is read from the downloader's own record
// (resumeData.plist in the documents folder, written when a download's transfer starts): in the failure's
// callback the record no longer names the URL, and right after the retry is created, in that same
// callback and so before any frame could run a deferred start, it does.
TEST(QuarnRunTimeReal, RetriedDownloadsStartWithinTheirDelay) {
  qn::test::DownloadTestServer server;
  ASSERT_TRUE(server.ok());
  server.setFile("held.bin", std::string(1000, 'h'));
  server.setFile("slow.bin", std::string(200000, 's'));
  server.holdFile("held.bin");
  const std::string docs = qn::test::makeTempDir("quarn-time-docs");
  const std::vector<std::string> env{"QUARN_DOCUMENTS_DIR=" + docs};
  const std::string base = "const base = '" + server.base() + "/files/';\nconst docs = '" + docs + "/';\n";

  const std::string first = makeBundle("download-killed", base + R"JS(
let frames = 0;
const d = new jsb.Downloader();
d.onTaskError = function (t, code, inner, text) { console.info('download: error ' + text); };
globalThis.gameTick = function () {
  if (++frames !== 5) return;
  d.createDownloadTask(base + 'held.bin', docs + 'held.bin', 'held');
  console.info('download: created');
};
)JS");
  const RunOutput killed = runBounded(QUARN_EXE, {first, "--frames", "600"}, env, "download: created");
  ASSERT_NE(killed.text.find("download: created"), std::string::npos) << killed.text;
  EXPECT_EQ(killed.status, -1) << killed.text;
  server.openGate();

  const std::string second = makeBundle("download-retried", base + R"JS(
let frames = 0;
let at = -1;
const d = new jsb.Downloader();
const steps = [];
const fu = jsb.FileUtils.getInstance();
function since() { return (performance.now() - at).toFixed(1); }
function start(name, file) {
  at = performance.now();
  return d.createDownloadTask(base + file, docs + name + '.out', name);
}
// Whether the downloader's record names the file's URL as a transfer begun.
function recorded(file) { return fu.getStringFromFile(docs + 'resumeData.plist').indexOf(base + file) >= 0; }
// A retry in the callback of the failure before it: the record as the failure left it, and as the retry's
// creation leaves it.
function retry(name, file) {
  const before = recorded(file);
  const task = start(name, file);
  console.info('download: ' + name + ' recorded before ' + before + ', after ' + recorded(file));
  return task;
}
d.onFileTaskSuccess = function (t) { console.info('download: ' + t.identifier + ' done'); next(t.identifier, 'ok'); };
d.onTaskError = function (t, code, inner, text) {
  console.info('download: ' + t.identifier + ' error ' + inner + ' ' + text);
  next(t.identifier, 'error');
};
// Each step's retry starts from the callback of the step before.
function next(id, how) {
  if (id === 'after-kill') {
    console.info('download: after a kill, ended after ms ' + since());
    retry('after-success', 'held.bin');
  } else if (id === 'after-success') {
    start('missing', 'missing.bin');
  } else if (id === 'missing') {
    retry('after-404', 'missing.bin');
  } else if (id === 'after-404') {
    console.info('download: after a 404, ended after ms ' + since());
    d.abort(start('aborted', 'slow.bin'));
  } else if (id === 'aborted') {
    retry('after-abort', 'slow.bin');
  } else if (id === 'after-abort') {
    console.info('download: after an abort, ended after ms ' + since());
    __close();
  }
}
globalThis.gameTick = function () {
  if (++frames === 5) start('after-kill', 'held.bin');
};
jsb.onClose = function () { __exit(); };
)JS");
  const RunOutput r = runBounded(QUARN_EXE, {second, "--frames", "600"}, env);
  EXPECT_EQ(r.status, 0) << r.text;
  EXPECT_TRUE(r.has("download: after-kill done")) << r.text;
  EXPECT_TRUE(r.has("download: after-abort done")) << r.text;
  const auto afterKill = r.numbersAfter("download: after a kill, ended after ms ");
  const auto after404 = r.numbersAfter("download: after a 404, ended after ms ");
  const auto afterAbort = r.numbersAfter("download: after an abort, ended after ms ");
  ASSERT_EQ(afterKill.size(), 1U) << r.text;
  ASSERT_EQ(after404.size(), 1U) << r.text;
  ASSERT_EQ(afterAbort.size(), 1U) << r.text;
  // The deferred start waits its 0.1 s and no more (the small file then comes within a few frames).
  EXPECT_GE(afterKill[0], 100.0);
  EXPECT_LE(afterKill[0], 200.0);
  // No record, no deferral: each retry's transfer begins as it is created.
  EXPECT_TRUE(r.has("download: after-success recorded before false, after true")) << r.text;
  EXPECT_TRUE(r.has("download: after-404 recorded before false, after true")) << r.text;
  EXPECT_TRUE(r.has("download: after-abort recorded before false, after true")) << r.text;
}

}  // namespace
