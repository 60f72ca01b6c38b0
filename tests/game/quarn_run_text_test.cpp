// Script text that holds zero characters reaches what it is handed to whole, through `quarn run`: a
// WebSocket peer on 127.0.0.1 (the npm echo peer) answers with exactly what the game sent, and local storage
// gives keys and values back whole in the next run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/NodePeers.h"
#include "support/QuarnRun.h"
#include "support/ScratchBundle.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// A bundle of its own in a scratch directory, removed with the object.
struct Bundle : qn::test::ScratchBundle {
  explicit Bundle(const std::string& mainJs) : ScratchBundle(mainJs, "quarn-text") {}
};

TEST(QuarnRunText, AZeroCharacterReachesAWebSocketPeerAndComesBackWhole) {
  qn::test::NodePeers peers;
  if (!peers.ok()) GTEST_SKIP() << peers.why();
  // Each text goes out by itself; the echo peer answers each with the same bytes, in order.
  Bundle bundle("const url = 'ws://127.0.0.1:" + std::to_string(peers.port("ws")) + "/';\n" + R"JS(
const sent = ['hel\u0000lo', '\u0000', 'end\u0000', '\u00e9\u0000\u4e16'];
const got = [];
const ws = new jsb.WebSocket(url);
ws.onopen = function () { sent.forEach(function (t) { ws.send(t); }); };
ws.onmessage = function (ev) {
  got.push(ev.data);
  if (got.length === sent.length) ws.close();
};
ws.onclose = function () {
  got.forEach(function (t, i) {
    console.info('text: echo ' + i + ' ' + JSON.stringify(t) + ' length ' + t.length + ' same ' + (t === sent[i]));
  });
  __close();
};
jsb.onClose = function () { __exit(); };
)JS");
  int status = -1;
  const std::string out =
      qn::test::runQuarn("'" + bundle.dir.string() + "' --fail-on-error --frames 100000 --timeout 60", &status);
  EXPECT_EQ(status, 0) << out;
  for (const char* line : {R"(text: echo 0 "hel\u0000lo" length 6 same true)", R"(text: echo 1 "\u0000" length 1 same true)",
                           R"(text: echo 2 "end\u0000" length 4 same true)",
                           "text: echo 3 \"\xC3\xA9\\u0000\xE4\xB8\x96\" length 3 same true"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }
}

TEST(QuarnRunText, LocalStorageKeepsZeroCharactersAcrossARestart) {
  const fs::path documents = qn::test::makeTempDir("quarn-text-documents");
  ASSERT_FALSE(documents.empty());
  const std::string env = "QUARN_DOCUMENTS_DIR='" + documents.string() + "'";
  Bundle writer(R"JS(
sys.localStorage.setItem('k', 'a\u0000b');
sys.localStorage.setItem('z\u0000key', '\u0000');
sys.localStorage.setItem('z', 'only z');
__exit();
)JS");
  Bundle reader(R"JS(
const s = sys.localStorage;
console.info('store: ' + JSON.stringify([s.getItem('k'), s.getItem('z\u0000key'), s.getItem('z'), s.key(1), s.length]));
__exit();
)JS");
  int status = -1;
  std::string out = qn::test::runQuarn("'" + writer.dir.string() + "' --fail-on-error --frames 10", &status, env);
  EXPECT_EQ(status, 0) << out;
  // A second process opens the file afresh: what it reads is what the file kept.
  out = qn::test::runQuarn("'" + reader.dir.string() + "' --fail-on-error --frames 10", &status, env);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find(R"(store: ["a\u0000b","\u0000","only z","z\u0000key",3])"), std::string::npos) << out;
  std::error_code ec;
  fs::remove_all(documents, ec);
}

}  // namespace
