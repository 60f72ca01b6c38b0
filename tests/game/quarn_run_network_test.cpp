// What a game hears over the network through `quarn run` from peers on 127.0.0.1: an answer cut off inside
// its head or its body, or one that frames its body two ways, is a failure for XMLHttpRequest and the
// Downloader alike, never a success with what little came; a request aborted from its own handler ends there; a Socket.IO client hears "disconnect"
// once, whoever ends it, and its event texts arrive whole; closed and finished network objects are collected.
// Hostile peers: an answer longer than a request takes (an endless chunk, a decompression bomb, a huge
// announced length) fails its request within bounded memory, and a request that times out while its answer
// trickles in ends its transfer.
#include <gtest/gtest.h>
#include <signal.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>

#include "support/DownloadTestServer.h"
#include "support/HttpTestServer.h"
#include "support/NodePeers.h"
#include "support/QuarnRun.h"
#include "support/Sanitizers.h"
#include "support/ScratchBundle.h"
#include "support/SpawnedRun.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// A bundle of its own in a scratch directory, removed with the object.
struct Bundle : qn::test::ScratchBundle {
  explicit Bundle(const std::string& mainJs) : ScratchBundle(mainJs, "quarn-net") {}
};

std::string jsString(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out + "'";
}

// Runs the bundle as CI would (every error fails it) and expects a clean end with each line in its log; the
// log comes back for more checks.
std::string expectCleanRunSaying(const Bundle& bundle, std::initializer_list<const char*> lines) {
  int status = -1;
  const std::string log =
      qn::test::runQuarn("'" + bundle.dir.string() + "' --fail-on-error --frames 100000 --timeout 60", &status);
  EXPECT_EQ(status, 0) << log;
  for (const char* line : lines) EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  return log;
}

// Each answer is written as it stands by a raw server that then hangs up. The game fetches it with an
// XMLHttpRequest, then downloads it to a file, and prints what each reported.
TEST(QuarnRunNetwork, AnAnswerCutOffOrFramedTwoWaysIsAFailureForRequestsAndDownloads) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string answer;
    bool whole;        // the answer is complete: both succeed with its body
    std::string body;  // then the body, as the game's bytes and as the downloaded file
    const char* downloadError = "-1005 The network connection was lost.";  // else the download's error
  };
  const char* const badAnswer = "-1011 The server returned a bad response.";
  const Case cases[] = {
      {"head cut inside a field", "HTTP/1.1 200 OK\r\nContent-Le"s, false, ""},
      {"head cut after the status line", "HTTP/1.1 200 OK\r\n"s, false, ""},
      {"head cut after a field", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"s, false, ""},
      {"body short of its length", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort"s, false, ""},
      {"chunked body cut", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n"s, false, ""},
      // A body framed two ways (two lengths, one field listing two, a length that is no number) is an
      // invalid answer, whichever length would fit what came.
      {"two differing lengths", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 3\r\n\r\nhello"s, false, "",
       badAnswer},
      {"two differing lengths, the last one fitting",
       "HTTP/1.1 200 OK\r\nContent-Length: 9\r\nContent-Length: 5\r\n\r\nhello"s, false, "", badAnswer},
      {"one field listing two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 5, 3\r\n\r\nhello"s, false, "", badAnswer},
      {"a length that is no number", "HTTP/1.1 200 OK\r\nContent-Length: five\r\n\r\nhello"s, false, "", badAnswer},
      // Whole answers from the same peer: a body that runs to the end of the connection, and an empty one.
      {"body until the peer hangs up", "HTTP/1.1 200 OK\r\n\r\nab\0\xff"s, true, "ab\0\xff"s},
      {"empty body", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"s, true, ""},
      // The same length repeated is one length.
      {"one length given twice", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\nhello"s, true,
       "hello"},
      {"one field listing one length twice", "HTTP/1.1 200 OK\r\nContent-Length: 5, 5\r\n\r\nhello"s, true, "hello"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qn::test::RawHttpServer server(c.answer);
    ASSERT_GT(server.port(), 0);
    const fs::path out = qn::test::makeTempDir("quarn-net-out");
    const fs::path target = out / "file.bin";
    Bundle bundle("const url = " + jsString(server.base() + "/file") + ";\nconst target = " +
                  jsString(target.string()) + ";\n" + R"JS(
let pending = 2;
globalThis.gameTick = function () { if (pending === 0) { pending = -1; __close(); } };
jsb.onClose = function () { __exit(); };
// One exchange after the other: the raw server answers one connection at a time.
const xhr = new jsb.XMLHttpRequest();
let ends = 0;
xhr.open('GET', url);
xhr.responseType = 'arraybuffer';
xhr.onload = function () {
  const body = Array.from(new Uint8Array(xhr.response)).join(',');
  console.info('xhr: load status ' + xhr.status + ' ready ' + xhr.readyState + ' body [' + body + ']');
};
xhr.onerror = function () { console.info('xhr: error status ' + xhr.status + ' ready ' + xhr.readyState); };
xhr.onloadend = function () {
  if (++ends === 1) download(); else console.info('xhr: loadend again');
  --pending;
};
xhr.send();
function download() {
  const d = new jsb.Downloader();
  d.onSuccess = function () { console.info('download: success'); --pending; };
  d.onError = function (task, code, platformCode, message) {
    console.info('download: error ' + code + ' ' + platformCode + ' ' + message);
    --pending;
  };
  d.createDownloadTask(url, target);
}
)JS");
    int status = -1;
    const std::string log = qn::test::runQuarn("'" + bundle.dir.string() + "' --frames 100000 --timeout 60", &status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_EQ(log.find("xhr: loadend again"), std::string::npos) << log;
    if (c.whole) {
      std::string bytes;
      for (unsigned char b : c.body) bytes += (bytes.empty() ? "" : ",") + std::to_string(b);
      const std::string load = "xhr: load status 200 ready 4 body [" + bytes + "]";
      EXPECT_NE(log.find(load), std::string::npos) << load << "\n" << log;
      EXPECT_NE(log.find("download: success"), std::string::npos) << log;
      std::ifstream file(target, std::ios::binary);
      const std::string kept((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      EXPECT_EQ(kept, c.body);
    } else {
      // Status 0 and the request still opened, as for a connection refused; no file where it was to go.
      EXPECT_NE(log.find("xhr: error status 0 ready 1"), std::string::npos) << log;
      EXPECT_EQ(log.find("xhr: load "), std::string::npos) << log;
      EXPECT_NE(log.find("download: error -3 "s + c.downloadError), std::string::npos) << log;
      EXPECT_FALSE(fs::exists(target));
    }
    std::error_code ec;
    fs::remove_all(out, ec);
  }
}

// The npm Socket.IO peer ends a conversation when the game emits "bye" (a disconnect packet, then the
// transport closes); the game may end it itself. Either way the game's "disconnect" callback runs once.
TEST(QuarnRunNetwork, ASocketIOClientHearsDisconnectOnceWhoeverEndsTheConversation) {
  qn::test::NodePeers peers;
  if (!peers.ok()) GTEST_SKIP() << peers.why();
  const std::string base = "http://127.0.0.1:" + std::to_string(peers.port("sio"));
  Bundle bundle("const base = " + jsString(base) + ";\n" + R"JS(
const ways = [['server', '/'], ['server', '/chat'], ['client', '/'], ['client', '/chat']];
let pending = ways.length;
const waits = [];
globalThis.gameTick = function () {
  const now = performance.now();
  for (const w of waits) if (!w.done && now >= w.at) { w.done = true; w.report(); }
  if (pending === 0) { pending = -1; __close(); }
};
jsb.onClose = function () { __exit(); };
ways.forEach(function (way) {
  const name = way[0] + ' ' + way[1];
  const client = jsb.SocketIO.connect(base + way[1]);
  let disconnects = 0;
  client.on('connect', function () {
    if (way[0] === 'server') client.emit('bye'); else client.disconnect();
  });
  client.on('disconnect', function () {
    // A second report would follow the first at once, with the connection's close: the game looks again
    // a while later.
    if (++disconnects === 1) {
      waits.push({ at: performance.now() + 1500, report: function () {
        console.info('sio: ' + name + ' disconnects ' + disconnects);
        --pending;
      } });
    }
  });
});
)JS");
  expectCleanRunSaying(bundle, {"sio: server / disconnects 1", "sio: server /chat disconnects 1",
                                "sio: client / disconnects 1", "sio: client /chat disconnects 1"});
}

// Event names and arguments go to the Socket.IO peer as JSON strings and come back from its echo whole:
// zero and other control characters, quotation marks, astral characters.
TEST(QuarnRunNetwork, SocketIOEventArgumentsReachThePeerWhole) {
  qn::test::NodePeers peers;
  if (!peers.ok()) GTEST_SKIP() << peers.why();
  const std::string url = "http://127.0.0.1:" + std::to_string(peers.port("sio")) + "/chat";
  Bundle bundle("const url = " + jsString(url) + ";\n" + R"JS(
const sent = ['z\u0000z', '\u0000', 'end\u0000', 'c\u0001c', 'q"uote\\', '\ud83d\ude00 \u00e9'];
const got = [];
const client = jsb.SocketIO.connect(url);
client.on('connect', function () { sent.forEach(function (t) { client.emit('echo', t); }); });
client.on('echo', function (data) {
  // The echo's data is the JSON text of its one argument.
  got.push(JSON.parse(data));
  if (got.length === sent.length) {
    got.forEach(function (t, i) { console.info('sio: echo ' + i + ' ' + JSON.stringify(t) + ' same ' + (t === sent[i])); });
    client.disconnect();
  }
});
client.on('disconnect', function () { __close(); });
jsb.onClose = function () { __exit(); };
)JS");
  expectCleanRunSaying(bundle, {R"(sio: echo 0 "z\u0000z" same true)", R"(sio: echo 1 "\u0000" same true)",
                                R"(sio: echo 2 "end\u0000" same true)", R"(sio: echo 3 "c\u0001c" same true)",
                                R"(sio: echo 4 "q\"uote\\" same true)",
                                "sio: echo 5 \"\xF0\x9F\x98\x80 \xC3\xA9\" same true"});
}

// A Socket.IO client closed and dropped, and a Downloader finished and dropped, are collected whether their
// callbacks refer to them or not: the object keeps its callbacks, nothing roots them once the connection
// closed or the transfers ended, so an object and its callback are one cycle the collector frees. The game
// collects every frame and watches each object through a weak reference.
TEST(QuarnRunNetwork, NetworkObjectsWhoseCallbacksReferToThemAreCollectedOnceDone) {
  qn::test::NodePeers peers;
  if (!peers.ok()) GTEST_SKIP() << peers.why();
  qn::test::HttpTestServer server;
  ASSERT_TRUE(server.ok());
  const fs::path out = qn::test::makeTempDir("quarn-net-gc");
  Bundle bundle("const sioUrl = " + jsString("http://127.0.0.1:" + std::to_string(peers.port("sio")) + "/") +
                ";\nconst fileUrl = " + jsString(server.base() + "/hello") + ";\nconst dir = " +
                jsString(out.string()) + ";\n" + R"JS(
const watched = [];
let pending = 0;
function done() { --pending; }
function watch(name, obj) { watched.push({ name: name, ref: new WeakRef(obj), seen: false }); }
// Each kind twice: its callbacks refer to the object itself ('self') or only to others ('other'). Each in a
// function of its own: callbacks of one scope share its variables, so a control made beside the other would
// hold the object too.
function sioSelf() {
  const me = jsb.SocketIO.connect(sioUrl);
  me.on('connect', function () { me.tag = 'seen'; me.disconnect(); });
  me.on('disconnect', function () { me.tag = 'gone'; done(); });
  return me;
}
function sioOther() {
  const client = jsb.SocketIO.connect(sioUrl);
  client.on('connect', function () { this.disconnect(); });
  client.on('disconnect', done);
  return client;
}
function downloadFailed(task, code) {
  console.error('download failed ' + code);
  done();
}
function downloaderSelf() {
  const d = new jsb.Downloader();
  d.onTaskProgress = function () { d.progressed = true; };
  d.onSuccess = function () { d.finished = true; done(); };
  d.onError = function (task, code) { d.finished = true; downloadFailed(task, code); };
  d.createDownloadTask(fileUrl, dir + '/self.txt');
  return d;
}
function downloaderOther() {
  const d = new jsb.Downloader();
  d.onSuccess = done;
  d.onError = downloadFailed;
  d.createDownloadTask(fileUrl, dir + '/other.txt');
  return d;
}
pending = 4;
watch('sio self', sioSelf());
watch('sio other', sioOther());
watch('downloader self', downloaderSelf());
watch('downloader other', downloaderOther());
let framesAfter = 0;
globalThis.gameTick = function () {
  if (pending > 0) return;
  jsb.garbageCollect();
  let alive = 0;
  watched.forEach(function (w) {
    if (w.seen) return;
    if (w.ref.deref() === undefined) {
      w.seen = true;
      console.info('gc: ' + w.name + ' collected');
    } else {
      ++alive;
    }
  });
  // Every frame collects: anything still alive after a few has something keeping it.
  if (alive === 0 || ++framesAfter === 30) {
    watched.forEach(function (w) { if (!w.seen) console.info('gc: ' + w.name + ' still alive'); });
    pending = -1;
    __close();
  }
};
jsb.onClose = function () { __exit(); };
)JS");
  const std::string log = expectCleanRunSaying(bundle, {"gc: sio self collected", "gc: sio other collected",
                                                         "gc: downloader self collected", "gc: downloader other collected"});
  EXPECT_EQ(log.find("still alive"), std::string::npos) << log;
  std::error_code ec;
  fs::remove_all(out, ec);
}

// Frames a Socket.IO server should never write, from a raw peer, one after the other on one session: a
// frame that does not parse (no packet type) is an "error" event naming it, others are ignored or are the
// server's own error, and in every case the session goes on (the peer's next event arrives, no disconnect).
TEST(QuarnRunNetwork, AMalformedSocketIOFrameIsAnErrorAndTheSessionGoesOn) {
  qn::test::NodePeers peers;
  if (!peers.ok()) GTEST_SKIP() << peers.why();
  const std::string url = "http://127.0.0.1:" + std::to_string(peers.port("raw")) + "/";
  struct Case {
    const char* frame;
    const char* heard;  // what the game heard before the peer's next event
  };
  const Case cases[] = {
      {"::::::", "error Malformed packet: ::::::"},  // read as control 0, the server's disconnect, before
      {"x", "error Malformed packet: x"},
      {"49", ""},                                     // a message kind no one defined
      {"9", ""},                                      // a control no one defined
      {"42", ""},                                     // an event without a name
      {"44\"boom\"", "error \"boom\""},              // the server's own error frame
  };
  std::string list;
  for (const Case& c : cases) list += (list.empty() ? "" : ", ") + jsString(c.frame);
  Bundle bundle("const url = " + jsString(url) + ";\nconst frames = [" + list + "];\n" + R"JS(
const heard = [];
let at = -1;
const client = jsb.SocketIO.connect(url);
function next() {
  if (++at < frames.length) {
    heard.length = 0;
    client.emit('send', frames[at]);
    return;
  }
  console.info('sio: all frames sent');
  client.disconnect();
}
client.on('connect', next);
client.on('error', function (data) { heard.push('error ' + data); });
client.on('disconnect', function () {
  if (at < frames.length) console.info('sio: disconnected after ' + JSON.stringify(frames[at]));
  __close();
});
client.on('after', function (data) {
  console.info('sio: frame ' + data + ' heard [' + heard.join('; ') + ']');
  next();
});
jsb.onClose = function () { __exit(); };
)JS");
  int status = -1;
  const std::string log = qn::test::runQuarn("'" + bundle.dir.string() + "' --frames 100000 --timeout 60", &status);
  EXPECT_EQ(status, 0) << log;
  for (const Case& c : cases) {
    // The "after" event's data is the JSON text of the frame.
    std::string quoted = "\"";
    for (const char* p = c.frame; *p != '\0'; ++p) quoted += (*p == '"' ? std::string("\\\"") : std::string(1, *p));
    const std::string line = "sio: frame " + quoted + "\" heard [" + c.heard + "]\n";
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  EXPECT_NE(log.find("sio: all frames sent"), std::string::npos) << log;
  EXPECT_EQ(log.find("sio: disconnected after"), std::string::npos) << log;
}

// A game that ends while its connection is still open and hanging up (a Socket.IO session that has just
// had a malformed frame, a WebSocket that has just had an answer, requests whose answers are still coming):
// the connection's last reports (its close, an answer drained after the script engine is gone) reach no
// script, and the process ends cleanly. When the
// close arrives varies, so each exit is run many times.
TEST(QuarnRunNetwork, AGameEndingWithAnOpenConnectionExitsCleanlyEveryTime) {
  qn::test::NodePeers peers;
  if (!peers.ok()) GTEST_SKIP() << peers.why();
  const std::string sio = "http://127.0.0.1:" + std::to_string(peers.port("raw")) + "/";
  const std::string ws = "ws://127.0.0.1:" + std::to_string(peers.port("ws")) + "/";
  qn::test::HttpTestServer http;
  ASSERT_TRUE(http.ok());
  struct Case {
    const char* name;
    std::string mainJs;
  };
  const Case cases[] = {
      {"Socket.IO", "const url = " + jsString(sio) + ";\n" + R"JS(
const client = jsb.SocketIO.connect(url);
client.on('connect', function () { client.emit('send', '::::::'); });
client.on('after', function () {
  console.info('net: open at the end');
  client.disconnect();
  __close();
});
jsb.onClose = function () { __exit(); };
)JS"},
      {"WebSocket", "const url = " + jsString(ws) + ";\n" + R"JS(
const socket = new jsb.WebSocket(url);
socket.onopen = function () { socket.send('hello'); };
socket.onmessage = function () {
  console.info('net: open at the end');
  socket.close();
  __close();
};
socket.onclose = function () {};
socket.onerror = function () {};
jsb.onClose = function () { __exit(); };
)JS"},
      // Requests go out every frame, so answers are still coming in as the game ends.
      {"XMLHttpRequest", "const url = " + jsString(http.base() + "/hello") + ";\n" + R"JS(
let ended = false;
globalThis.gameTick = function () {
  for (let i = 0; i < 4; ++i) {
    const xhr = new jsb.XMLHttpRequest();
    xhr.onload = function () {
      if (ended) return;
      ended = true;
      console.info('net: open at the end');
      __close();
    };
    xhr.open('GET', url);
    xhr.send();
  }
};
jsb.onClose = function () { __exit(); };
)JS"},
  };
  for (const Case& c : cases) {
    Bundle bundle(c.mainJs);
    for (int i = 0; i < 20; ++i) {
      SCOPED_TRACE(std::string(c.name) + " run " + std::to_string(i));
      int status = -1;
      const std::string log =
          qn::test::runQuarn("'" + bundle.dir.string() + "' --frames 100000 --timeout 60", &status);
      ASSERT_EQ(status, 0) << log;
      ASSERT_NE(log.find("net: open at the end"), std::string::npos) << log;
    }
  }
}

// A handler that aborts the request it is handling ends it there: abort() reports abort and loadend, and
// nothing of the exchange comes after them (no load after an abort, no second loadend). The extra events
// would come within the same delivery, so the game prints what it saw on a later tick.
TEST(QuarnRunNetwork, ARequestAbortedFromItsOwnHandlerEndsWithAbortAndOneLoadend) {
  qn::test::HttpTestServer server;
  ASSERT_TRUE(server.ok());
  const std::string refused = "http://127.0.0.1:" + std::to_string(qn::test::unusedLoopbackPort()) + "/";
  Bundle bundle("const hello = " + jsString(server.base() + "/hello") + ";\nconst refused = " + jsString(refused) +
                ";\n" + R"JS(
// [name, url, the handler that aborts, loadends the case ends with]
const cases = [
  ['none', hello, '', 1],
  ['readystatechange', hello, 'readystatechange', 1],
  ['load', hello, 'load', 1],
  ['error', refused, 'error', 1],
  ['load-then-again', hello, 'again', 2],
];
let open = cases.length;
let printed = false;
const runs = cases.map(function (c) {
  const run = { name: c[0], events: [], ends: 0 };
  const x = new jsb.XMLHttpRequest();
  let again = c[2] === 'again';
  x.open('GET', c[1]);
  x.onreadystatechange = function () {
    run.events.push('rs' + x.readyState);
    if (c[2] === 'readystatechange' && x.readyState === 4) x.abort();
  };
  x.onload = function () {
    run.events.push('load ' + x.status + ' ' + x.responseText);
    if (c[2] === 'load') x.abort();
    if (again) {
      // Aborted and sent again from the handler: the second exchange is a whole one of its own.
      again = false;
      x.abort();
      x.open('GET', c[1]);
      x.send();
    }
  };
  x.onerror = function () {
    run.events.push('error');
    if (c[2] === 'error') x.abort();
  };
  x.onabort = function () { run.events.push('abort'); };
  x.onloadend = function () {
    run.events.push('loadend');
    if (++run.ends === c[3]) --open;
  };
  x.send();
  return run;
});
globalThis.gameTick = function () {
  if (open === 0 && !printed) {
    printed = true;
    runs.forEach(function (r) { console.info('xhr: ' + r.name + ': ' + r.events.join(', ')); });
    __close();
  }
};
jsb.onClose = function () { __exit(); };
)JS");
  int status = -1;
  const std::string log = qn::test::runQuarn("'" + bundle.dir.string() + "' --frames 100000 --timeout 60", &status);
  EXPECT_EQ(status, 0) << log;
  for (const char* line : {"xhr: none: rs4, load 200 hello, loadend\n",
                           "xhr: readystatechange: rs4, abort, loadend\n",
                           "xhr: load: rs4, load 200 hello, abort, loadend\n",
                           "xhr: error: error, rs4, abort, loadend\n",
                           "xhr: load-then-again: rs4, load 200 hello, abort, loadend, rs1, rs4, load 200 hello, loadend\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
}


// A file download whose game is killed (SIGKILL) mid-way keeps its bytes beside the storage path with resume
// data naming them; the next run of the game asks the real server only for the rest (Range from the bytes
// on the disk, If-Range with the file's ETag) and ends with the whole file, or, when the file changed on the
// server meanwhile, with the whole new one. Either way nothing stays behind: no partial file, no resume
// data, nothing in the downloads directory.
TEST(QuarnRunNetwork, AFileDownloadKilledMidWayResumesInTheNextRunAndLeavesNothingBehind) {
  qn::test::DownloadTestServer server;
  ASSERT_TRUE(server.ok());
  std::string content(1 << 20, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131 + i / 4096) & 255);
  std::string changed = content;
  for (size_t i = 0; i < changed.size(); i += 1000) changed[i] = static_cast<char>(~changed[i]);
  struct Case {
    const char* name;
    bool changes;  // the server's file is replaced between the runs
  };
  for (const Case c : {Case{"the same file", false}, Case{"a file changed meanwhile", true}}) {
    SCOPED_TRACE(c.name);
    server.setFile("big.bin", content);
    server.closeGate();
    server.clearRequests();
    const fs::path root = qn::test::makeTempDir("quarn-net-resume");
    const fs::path target = root / "out" / "big.bin";
    fs::create_directories(target.parent_path());
    fs::create_directories(root / "docs");
    fs::create_directories(root / "tmp");
    Bundle bundle("const url = " + jsString(server.url("gate", "big.bin")) + ";\nconst target = " +
                  jsString(target.string()) + ";\n" + R"JS(
const d = new jsb.Downloader();
d.onTaskProgress = function (task, received, total, expected) {
  console.info('download: progress ' + total + ' of ' + expected);
};
d.onSuccess = function () { console.info('download: success'); __exit(); };
d.onError = function (task, code, platformCode, message) {
  console.info('download: error ' + code + ' ' + platformCode + ' ' + message);
  __exit();
};
d.createDownloadTask(url, target);
)JS");
    const std::vector<std::string> run{QUARN_EXE, "run", bundle.dir.string(), "--frames", "1000000", "--timeout", "60"};
    // The downloads directory of these runs is theirs alone.
    const std::vector<std::string> env{"QUARN_DOCUMENTS_DIR=" + (root / "docs").string(), "TMPDIR=" + (root / "tmp").string()};
    const std::string half = "download: progress " + std::to_string(content.size() / 2) + " of ";
    bool killed = false;
    const qn::test::SpawnedRun first = qn::test::spawnBounded(run, 60, [&](pid_t pid, const qn::test::SpawnedRun& soFar) {
      if (!killed && soFar.find(half) >= 0) killed = kill(pid, SIGKILL) == 0;
    }, env);
    ASSERT_TRUE(killed) << first.text;
    const fs::path partial = target.string() + ".part";
    std::error_code ec;
    const auto kept = fs::file_size(partial, ec);
    ASSERT_FALSE(ec) << "no partial file beside the storage path";
    ASSERT_GT(kept, 0u);
    ASSERT_LE(kept, content.size() / 2);
    EXPECT_TRUE(fs::exists(target.string() + ".tmp")) << "no resume data beside the storage path";
    EXPECT_FALSE(fs::exists(target));

    if (c.changes) server.setFile("big.bin", changed);
    server.openGate();
    server.clearRequests();
    const qn::test::SpawnedRun second = qn::test::spawnBounded(run, 60, {}, env);
    EXPECT_EQ(second.status, 0) << second.text;
    EXPECT_TRUE(second.has("download: success")) << second.text;
    const auto requests = server.requestsFor("/gate/big.bin");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].range, "bytes=" + std::to_string(kept) + "-");
    EXPECT_FALSE(requests[0].ifRange.empty());
    std::ifstream file(target, std::ios::binary);
    const std::string got((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got.size(), content.size());
    EXPECT_TRUE(got == (c.changes ? changed : content)) << "the file is not the server's";
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_FALSE(fs::exists(target.string() + ".tmp"));
    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(root / "tmp", ec)) left.push_back(e.path().string());
    for (const std::string& l : left) EXPECT_TRUE(fs::is_directory(l)) << "left in the downloads directory: " << l;
    fs::remove_all(root, ec);
  }
}

// Body steps of hostile answers, each stopping at `cap` bytes of body (decoded), so that a client that keeps
// everything is seen holding far more than its bound without taking the machine's memory.
qn::test::StreamingHttpServer::Step endlessChunk(uint64_t cap) {
  // One chunk announced as 2^63 - 1 bytes long, then bytes without end.
  return [cap](uint64_t n) {
    const uint64_t piece = 64 * 1024;
    if (n * piece >= cap) return std::string();
    return (n == 0 ? std::string("7FFFFFFFFFFFFFFF\r\n") : std::string()) + std::string(piece, 'x');
  };
}

qn::test::StreamingHttpServer::Step gzipBomb(uint64_t cap) {
  // A gzip stream of zeros, made as it goes: about a thousandth of the size it inflates to.
  struct Bomb {
    z_stream z{};
    std::string zeros = std::string(4 << 20, '\0');
    uint64_t fed{0};
    bool ended{false};
    Bomb() { deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY); }
    ~Bomb() { deflateEnd(&z); }
  };
  auto bomb = std::make_shared<Bomb>();
  return [cap, bomb](uint64_t) {
    std::string produced;
    char out[64 * 1024];
    // Zeros go in until some output comes out; past the cap the stream is finished.
    while (produced.empty() && !bomb->ended) {
      const bool last = bomb->fed >= cap;
      bomb->z.next_in = reinterpret_cast<Bytef*>(bomb->zeros.data());
      bomb->z.avail_in = last ? 0 : static_cast<uInt>(bomb->zeros.size());
      if (!last) bomb->fed += bomb->zeros.size();
      do {
        bomb->z.next_out = reinterpret_cast<Bytef*>(out);
        bomb->z.avail_out = sizeof(out);
        const int rc = deflate(&bomb->z, last ? Z_FINISH : Z_NO_FLUSH);
        produced.append(out, sizeof(out) - bomb->z.avail_out);
        if (rc == Z_STREAM_END) bomb->ended = true;
      } while (bomb->z.avail_out == 0 || bomb->z.avail_in > 0);
    }
    return produced;
  };
}

// A body longer than a request takes (--http-body-limit, or the default bound: the longest string a script
// can be handed) fails the request as a broken answer does: onerror and onloadend, readyState 1, status 0,
// a warning naming the URL and the bound, and nothing kept. The game goes on: its next request is answered.
// The game's memory (its peak resident set) stays within the bound of what a small answer's run takes.
TEST(QuarnRunNetwork, AnAnswerLongerThanARequestTakesFailsItWithinBoundedMemory) {
  using namespace std::string_literals;
  const uint64_t cap = 192ULL << 20;
  const struct Case {
    const char* name;
    std::string head;
    qn::test::StreamingHttpServer::Step step;
    int limitMb;  // 0: the default bound
    std::string bound;
  } cases[] = {
      {"an endless chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", endlessChunk(cap), 16, "16777216"},
      {"a gzip bomb", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nConnection: close\r\n\r\n", gzipBomb(cap), 16,
       "16777216"},
      // Announced past the default bound: refused at the head, whatever follows.
      {"a length past the default bound", "HTTP/1.1 200 OK\r\nContent-Length: 2147483000\r\n\r\n",
       [cap](uint64_t n) { return n * 65536 >= cap ? std::string() : std::string(65536, 'y'); }, 0, "536870888"},
  };
  qn::test::RawHttpServer hello("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
  ASSERT_GT(hello.port(), 0);
  auto run = [&](const std::string& url, int limitMb) {
    Bundle bundle("const url = " + jsString(url) + ";\nconst hello = " + jsString(hello.base() + "/hello") + ";\n" +
                  R"JS(
globalThis.gameTick = function () {};
jsb.onClose = function () { __exit(); };
const xhr = new jsb.XMLHttpRequest();
xhr.open('GET', url);
xhr.onload = function () { console.info('xhr: load status ' + xhr.status + ' length ' + xhr.responseText.length); };
xhr.onerror = function () { console.info('xhr: error status ' + xhr.status + ' ready ' + xhr.readyState); };
xhr.onloadend = function () {
  console.info('xhr: loadend ready ' + xhr.readyState + ' text ' + xhr.responseText.length);
  const next = new jsb.XMLHttpRequest();
  next.open('GET', hello);
  next.onload = function () { console.info('xhr: then ' + next.responseText); __close(); };
  next.onerror = function () { console.info('xhr: then failed'); __close(); };
  next.send();
};
xhr.send();
)JS");
    std::vector<std::string> argv = {QUARN_EXE, "run", bundle.dir.string(), "--frames", "100000", "--timeout", "60"};
    if (limitMb > 0) {
      argv.push_back("--http-body-limit");
      argv.push_back(std::to_string(limitMb));
    }
    return qn::test::spawnBounded(argv, 90);
  };
  // What the same game takes when its first answer is small.
  qn::test::RawHttpServer small("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  ASSERT_GT(small.port(), 0);
  const qn::test::SpawnedRun baseline = run(small.base() + "/small", 16);
  ASSERT_EQ(baseline.status, 0) << baseline.text;
  ASSERT_TRUE(baseline.has("xhr: load status 200 length 2")) << baseline.text;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qn::test::StreamingHttpServer server(c.head, c.step, std::chrono::milliseconds(0));
    ASSERT_GT(server.port(), 0);
    const qn::test::SpawnedRun r = run(server.base() + "/big?token=secret", c.limitMb);
    EXPECT_EQ(r.status, 0) << r.text;
    EXPECT_TRUE(r.has("xhr: error status 0 ready 1")) << r.text;
    EXPECT_TRUE(r.has("xhr: loadend ready 1 text 0")) << r.text;
    EXPECT_FALSE(r.has("xhr: load status")) << r.text;
    EXPECT_TRUE(r.has("xhr: then hello")) << r.text;
    const std::string why = "HttpClient: the answer from " + server.base() + "/big is longer than " + c.bound +
                            " bytes, the most a request takes: the request failed";
    EXPECT_EQ(r.count(why), 1U) << why << "\n" << r.text;
    EXPECT_FALSE(r.has("secret")) << r.text;
    // The bound (16 MB at most here: an announced length is refused before its bytes) and the buffer it
    // grew from (or, under the address sanitizer, the ones it kept for a while), and room for the
    // transfer's own buffers; a sanitizer's shadow of that memory takes a few times as much again.
    const long slackKb = (3 * (16 << 10) + (16 << 10)) * (qn::test::kUnderSanitizer ? 3 : 1);
    EXPECT_LT(r.peakRssKb, baseline.peakRssKb + slackKb)
        << "peak " << (r.peakRssKb >> 10) << " MB, a small answer's run " << (baseline.peakRssKb >> 10) << " MB";
  }
}

// A request whose time-out passes while its answer trickles in (a byte every 100 ms, which the client's own
// limit, a time without a byte, never meets) ends there: ontimeout, then onloadend, and the peer sees its
// connection closed long before the answer would have been whole.
TEST(QuarnRunNetwork, ARequestThatTimesOutWhileItsAnswerTricklesEndsItsTransfer) {
  const int bodyBytes = 300;  // half a minute of trickling
  qn::test::StreamingHttpServer server(
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bodyBytes) + "\r\n\r\n",
      [bodyBytes](uint64_t n) { return n < static_cast<uint64_t>(bodyBytes) ? std::string("x") : std::string(); },
      std::chrono::milliseconds(100));
  ASSERT_GT(server.port(), 0);
  Bundle bundle("const url = " + jsString(server.base() + "/trickle") + ";\n" + R"JS(
globalThis.gameTick = function () {};
jsb.onClose = function () { __exit(); };
const events = [];
let sentAt = 0;
const xhr = new jsb.XMLHttpRequest();
xhr.open('GET', url);
xhr.timeout = 300;
for (const name of ['onload', 'onerror', 'onabort', 'onreadystatechange']) {
  xhr[name] = function () { events.push(name.substring(2) + ':' + this.readyState); };
}
xhr.ontimeout = function () {
  events.push('timeout:' + this.readyState);
  console.info('xhr: timeout after ms ' + (performance.now() - sentAt).toFixed(0));
};
xhr.onloadend = function () {
  events.push('loadend:' + this.readyState);
  console.info('xhr: loadend after ms ' + (performance.now() - sentAt).toFixed(0));
  console.info('xhr: events ' + events.join(' '));
  __close();
};
sentAt = performance.now();
xhr.send();
)JS");
  const qn::test::SpawnedRun r =
      qn::test::spawnBounded({QUARN_EXE, "run", bundle.dir.string(), "--frames", "100000", "--timeout", "60"}, 90);
  EXPECT_EQ(r.status, 0) << r.text;
  EXPECT_EQ(r.count("xhr: timeout after ms "), 1U) << r.text;
  EXPECT_TRUE(r.has("xhr: events timeout:1 loadend:0")) << r.text;
  // The end follows the time-out within a few ticks, not when the answer would have been whole.
  const std::string after = "xhr: loadend after ms ";
  const int line = r.find(after);
  ASSERT_GE(line, 0) << r.text;
  const std::string& text = r.lines[static_cast<size_t>(line)];
  EXPECT_LT(std::stod(text.substr(text.find(after) + after.size())), 5000.0) << r.text;
  // The peer saw the connection closed before it had sent the whole body.
  EXPECT_TRUE(server.clientClosed()) << "the transfer went on after the time-out";
  EXPECT_LT(server.bodyBytesSent(), static_cast<uint64_t>(bodyBytes));
}

}  // namespace
