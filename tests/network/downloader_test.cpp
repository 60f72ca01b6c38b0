// The downloader against a loopback file server: data and file tasks, the admission limit, progress,
// errors, abort with resume data, resume by Range (and a changed file starting over), deferred starts,
// destruction in flight and resume across a restart.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>

#include "DownloadSupport.h"
#include "base/FileReplace.h"
#include "foundation/NSBundle.h"
#include "foundation/NSPropertyList.h"
#include "foundation/NSURLSessionDownload.h"
#include "network/Downloader-apple.h"
#include "network/Downloader.h"

using qn::network::DownloadTask;
using qn::network::Downloader;
using qn::network::DownloaderHints;

namespace {

struct Outcome {
  int code{1};  // 1: none yet
  int platformCode{0};
  std::string message;
  std::vector<unsigned char> data;
  bool fileSuccess{false};
  int progressCalls{0};
  uint32_t lastTotal{0};
  uint32_t lastExpected{0};
};

class DownloadRecorder {
 public:
  explicit DownloadRecorder(Downloader& d) {
    d.onDataTaskSuccess = [this](const DownloadTask& t, const std::vector<unsigned char>& data) {
      auto& o = results[t.identifier];
      o.code = 0;
      o.data = data;
      ++ends;
    };
    d.onFileTaskSuccess = [this](const DownloadTask& t) {
      auto& o = results[t.identifier];
      o.code = 0;
      o.fileSuccess = true;
      ++ends;
    };
    d.onTaskError = [this](const DownloadTask& t, int code, int platformCode, const std::string& message) {
      auto& o = results[t.identifier];
      o.code = code;
      o.platformCode = platformCode;
      o.message = message;
      ++ends;
    };
    d.onTaskProgress = [this](const DownloadTask& t, uint32_t, uint32_t total, uint32_t expected) {
      auto& o = results[t.identifier];
      ++o.progressCalls;
      o.lastTotal = total;
      o.lastExpected = expected;
    };
  }
  bool ended(const std::string& id) const {
    auto it = results.find(id);
    return it != results.end() && it->second.code != 1;
  }
  std::map<std::string, Outcome> results;
  int ends{0};
};

}  // namespace

TEST_F(DownloadTest, DataAndFileTasksFetchWholeBodies) {
  const std::string body = pattern(300000);
  server.setFile("a.bin", body);
  Downloader d;
  DownloadRecorder rec(d);
  auto dataTask = d.createDataTask(server.url("files", "a.bin"), "data");
  auto fileTask = d.createDownloadTask(server.url("files", "a.bin"), dir + "out/a.bin", "file");
  std::filesystem::create_directories(dir + "out");
  ASSERT_TRUE(dataTask && fileTask);
  ASSERT_TRUE(pumpUntil([&] { return rec.ended("data") && rec.ended("file"); }));
  EXPECT_EQ(rec.results["data"].code, 0);
  EXPECT_TRUE(std::string(rec.results["data"].data.begin(), rec.results["data"].data.end()) == body);
  EXPECT_TRUE(rec.results["file"].fileSuccess);
  EXPECT_TRUE(readAll(dir + "out/a.bin") == body);
  EXPECT_GT(rec.results["file"].progressCalls, 0);
  EXPECT_EQ(rec.results["file"].lastTotal, body.size());
  EXPECT_EQ(rec.results["file"].lastExpected, body.size());
  EXPECT_EQ(rec.results["data"].lastExpected, body.size());
  // A finished download clears the record file.
  foundation::PlistObject record;
  ASSERT_TRUE(foundation::readPropertyListFromFile(dir + "writable/resumeData.plist", &record));
  EXPECT_TRUE(record.entries().empty());
}

TEST_F(DownloadTest, RecordFileIsReplacedWholeAndLeavesNoTemporaryFiles) {
  server.setFile("r.bin", "abc");
  server.holdFile("r.bin");
  Downloader d;
  DownloadRecorder rec(d);
  std::filesystem::create_directories(dir + "out");
  // The record names the running task's URL, then (after it finished) nothing; each write replaces the
  // whole file, and the files it was written through are gone.
  auto task = d.createDownloadTask(server.url("files", "r.bin"), dir + "out/r.bin", "r");
  ASSERT_TRUE(task);
  foundation::PlistObject record;
  ASSERT_TRUE(foundation::readPropertyListFromFile(dir + "writable/resumeData.plist", &record));
  ASSERT_EQ(record.entries().size(), 1U);
  EXPECT_EQ(record.entries().begin()->first, server.url("files", "r.bin"));
  server.openGate();
  ASSERT_TRUE(pumpUntil([&] { return rec.ended("r"); }));
  ASSERT_TRUE(foundation::readPropertyListFromFile(dir + "writable/resumeData.plist", &record));
  EXPECT_TRUE(record.entries().empty());
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir + "writable")) {
    const std::string name = e.path().filename().string();
    if (name.find("resumeData.plist") != std::string::npos) names.push_back(name);
  }
  EXPECT_EQ(names, std::vector<std::string>{"resumeData.plist"});
}

// A process killed while it swaps the record leaves the file it wrote through: the new text (before the
// exchange) or the old one (after it, before the unlink), named as whole-file saves name theirs and no
// longer locked. The next downloader removes such leftovers; one that a live writer still holds stays.
TEST_F(DownloadTest, ANewDownloaderRemovesTheRecordFilesAKilledWriterLeft) {
  const std::string writable = dir + "writable/";
  foundation::PlistObject record = foundation::PlistObject::dictionary();
  record.setObject("http://127.0.0.1:1/current", foundation::PlistObject::string("YES"));
  ASSERT_TRUE(foundation::writePropertyListToFile(record, writable + "resumeData.plist", true));
  const std::string oldText = "<plist version=\"1.0\"><dict/></plist>";
  const std::string leftBeforeExchange = writable + ".resumeData.plist.saving-00c0ffee00c0ffee";
  const std::string leftAfterExchange = writable + ".resumeData.plist.saving-0123456789abcdef";
  const std::string stillWritten = writable + ".resumeData.plist.saving-fedcba9876543210";
  writeFile(leftBeforeExchange, "<plist version=\"1.0\"><dict><key>u</key><string>YES</string></dict></plist>");
  writeFile(leftAfterExchange, oldText);
  writeFile(stillWritten, oldText);
  const int writer = qn::lockFile(stillWritten, false);
  ASSERT_GE(writer, 0);
  {
    Downloader d;
    EXPECT_FALSE(exists(leftBeforeExchange));
    EXPECT_FALSE(exists(leftAfterExchange));
    EXPECT_TRUE(exists(stillWritten));
  }
  close(writer);
  // The record itself is untouched.
  foundation::PlistObject now;
  ASSERT_TRUE(foundation::readPropertyListFromFile(writable + "resumeData.plist", &now));
  ASSERT_EQ(now.entries().size(), 1U);
  EXPECT_EQ(now.entries().begin()->first, "http://127.0.0.1:1/current");
}

TEST_F(DownloadTest, BadParametersAreReportedSynchronously) {
  Downloader d;
  DownloadRecorder rec(d);
  struct Case {
    const char* id;
    bool file;
    std::string url;
    std::string path;
    const char* message;
  } cases[] = {
      {"empty-data", false, "", "", "URL or is empty."},
      {"empty-url", true, "", "/x", "URL or storage path is empty."},
      {"empty-path", true, "http://127.0.0.1:1/x", "", "URL or storage path is empty."},
  };
  for (const auto& c : cases) {
    auto t = c.file ? d.createDownloadTask(c.url, c.path, c.id) : d.createDataTask(c.url, c.id);
    EXPECT_EQ(t, nullptr) << c.id;
    ASSERT_TRUE(rec.ended(c.id)) << c.id;  // before the call returned
    EXPECT_EQ(rec.results[c.id].code, DownloadTask::DOWNLOAD_BAD_PARAMETERS) << c.id;
    EXPECT_EQ(rec.results[c.id].platformCode, 0) << c.id;
    EXPECT_EQ(rec.results[c.id].message, c.message) << c.id;
  }
  Downloader silent;
  EXPECT_EQ(silent.createDataTask(""), nullptr);
}

TEST_F(DownloadTest, ErrorStatusesFailDataAndFileTasksAlike) {
  Downloader d;
  DownloadRecorder rec(d);
  std::filesystem::create_directories(dir + "out");
  const std::string missing = server.url("files", "missing.bin");
  d.createDataTask(missing, "data");
  d.createDownloadTask(missing, dir + "out/missing.bin", "file");
  d.createDataTask(server.base() + "/status/500", "data500");
  ASSERT_TRUE(pumpUntil([&] { return rec.ended("data") && rec.ended("file") && rec.ended("data500"); }));
  for (const char* id : {"data", "file"}) {
    EXPECT_EQ(rec.results[id].code, DownloadTask::DOWNLOAD_PLATFORM_FAILED) << id;
    EXPECT_EQ(rec.results[id].platformCode, 0) << id;
    EXPECT_EQ(rec.results[id].message, "Downloader: Failed to download " + missing + " with status code (404)") << id;
  }
  EXPECT_EQ(rec.results["data500"].code, DownloadTask::DOWNLOAD_PLATFORM_FAILED);
  EXPECT_FALSE(exists(dir + "out/missing.bin"));
}

TEST_F(DownloadTest, RefusedConnectionIsAPlatformError) {
  Downloader d;
  DownloadRecorder rec(d);
  // A port nobody listens on: the server's, after it stopped.
  int port = 0;
  {
    qn::test::DownloadTestServer gone;
    port = gone.port();
  }
  d.createDataTask("http://127.0.0.1:" + std::to_string(port) + "/x", "refused");
  ASSERT_TRUE(pumpUntil([&] { return rec.ended("refused"); }));
  EXPECT_EQ(rec.results["refused"].code, DownloadTask::DOWNLOAD_PLATFORM_FAILED);
  EXPECT_EQ(rec.results["refused"].platformCode, foundation::NSURLErrorCannotConnectToHost);
}

TEST_F(DownloadTest, AdmissionLimitHoldsTasksBack) {
  server.setFile("g.bin", pattern(4000));
  server.closeGate();
  DownloaderHints hints;
  hints.countOfMaxProcessingTasks = 2;
  Downloader d(hints);
  DownloadRecorder rec(d);
  for (int i = 0; i < 5; ++i) d.createDataTask(server.url("gate", "g.bin"), "t" + std::to_string(i));
  ASSERT_TRUE(pumpUntil([&] { return server.gatedHalvesSent() >= 2; }));
  pumpFor(std::chrono::milliseconds(200));
  EXPECT_EQ(server.requestsFor("/gate/g.bin").size(), 2U);
  server.openGate();
  ASSERT_TRUE(pumpUntil([&] { return rec.ends == 5; }));
  EXPECT_EQ(server.requestsFor("/gate/g.bin").size(), 5U);
  for (auto& r : rec.results) EXPECT_EQ(r.second.code, 0) << r.first;
}

TEST_F(DownloadTest, NoContentLengthReportsUnknownSize) {
  server.setFile("n.bin", pattern(5000));
  Downloader d;
  DownloadRecorder rec(d);
  std::filesystem::create_directories(dir + "out");
  d.createDownloadTask(server.url("nolength", "n.bin"), dir + "out/n.bin", "n");
  ASSERT_TRUE(pumpUntil([&] { return rec.ended("n"); }));
  EXPECT_TRUE(rec.results["n"].fileSuccess);
  EXPECT_EQ(rec.results["n"].lastExpected, 4294967295U);
  EXPECT_TRUE(readAll(dir + "out/n.bin") == pattern(5000));
}

TEST_F(DownloadTest, RelativeStoragePathLandsInDocuments) {
  server.setFile("r.bin", "relative");
  foundation::setDocumentDirectory(dir + "docs");
  std::filesystem::create_directories(dir + "docs");
  Downloader d;
  DownloadRecorder rec(d);
  d.createDownloadTask(server.url("files", "r.bin"), "r.bin", "r");
  ASSERT_TRUE(pumpUntil([&] { return rec.ended("r"); }));
  EXPECT_TRUE(rec.results["r"].fileSuccess);
  EXPECT_TRUE(readAll(dir + "docs/r.bin") == "relative");
}

TEST_F(DownloadTest, FileTaskEscapesOnlyWhatAURLCannotHold) {
  EXPECT_EQ(qn::network::encodeDownloadURL("http://h/a b%20c%zz{x}|\"<>^`#[]\\"),
            "http://h/a%20b%20c%25zz%7Bx%7D%7C%22%3C%3E%5E%60%23%5B%5D%5C");
  server.setFile("a b.bin", "spaced");
  Downloader d;
  DownloadRecorder rec(d);
  std::filesystem::create_directories(dir + "out");
  d.createDownloadTask(server.base() + "/files/a%20b.bin", dir + "out/s.bin", "pre");
  ASSERT_TRUE(pumpUntil([&] { return rec.ended("pre"); }));
  EXPECT_TRUE(rec.results["pre"].fileSuccess) << rec.results["pre"].message;
  EXPECT_TRUE(readAll(dir + "out/s.bin") == "spaced");
}

TEST_F(DownloadTest, AbortLeavesResumeDataAndResumeUsesRange) {
  const std::string body = pattern(2 * 1024 * 1024, 3);
  server.setFile("big.bin", body);
  server.closeGate();
  const std::string target = dir + "out/big.bin";
  std::filesystem::create_directories(dir + "out");
  {
    Downloader d;
    DownloadRecorder rec(d);
    auto task = d.createDownloadTask(server.url("gate", "big.bin"), target, "big");
    ASSERT_TRUE(pumpUntil([&] { return rec.results["big"].lastTotal >= body.size() / 2; }));
    d.abort(task);
    ASSERT_TRUE(pumpUntil([&] { return rec.ended("big"); }));
    EXPECT_EQ(rec.results["big"].code, DownloadTask::DOWNLOAD_PLATFORM_FAILED);
    EXPECT_EQ(rec.results["big"].platformCode, DownloadTask::DOWNLOAD_CANCELLED);
    EXPECT_EQ(rec.results["big"].message, "downloadFile:abort");
    ASSERT_TRUE(pumpUntil([&] { return exists(target + ".tmp"); }));
    EXPECT_FALSE(exists(target));
  }
  server.openGate();
  server.clearRequests();
  Downloader d;
  DownloadRecorder rec(d);
  d.createDownloadTask(server.url("gate", "big.bin"), target, "again");
  ASSERT_TRUE(pumpUntil([&] { return rec.ended("again"); }));
  ASSERT_TRUE(rec.results["again"].fileSuccess) << rec.results["again"].message;
  EXPECT_TRUE(readAll(target) == body);
  const auto reqs = server.requestsFor("/gate/big.bin");
  ASSERT_EQ(reqs.size(), 1U);
  EXPECT_EQ(reqs[0].range, "bytes=" + std::to_string(body.size() / 2) + "-");
  EXPECT_FALSE(reqs[0].ifRange.empty());
  EXPECT_FALSE(exists(target + ".tmp"));  // the per-path resume data goes with success
}

TEST_F(DownloadTest, ChangedFileStartsOverInsteadOfSplicing) {
  server.setFile("c.bin", pattern(1024 * 1024, 1));
  server.closeGate();
  const std::string target = dir + "out/c.bin";
  std::filesystem::create_directories(dir + "out");
  {
    Downloader d;
    DownloadRecorder rec(d);
    auto task = d.createDownloadTask(server.url("gate", "c.bin"), target, "c");
    ASSERT_TRUE(pumpUntil([&] { return rec.results["c"].lastTotal >= 512 * 1024; }));
    d.abort(task);
    ASSERT_TRUE(pumpUntil([&] { return rec.ended("c") && exists(target + ".tmp"); }));
  }
  const std::string changed = pattern(700 * 1024, 9);
  server.setFile("c.bin", changed);
  server.openGate();
  server.clearRequests();
  Downloader d;
  DownloadRecorder rec(d);
  d.createDownloadTask(server.url("gate", "c.bin"), target, "c2");
  ASSERT_TRUE(pumpUntil([&] { return rec.ended("c2"); }));
  ASSERT_TRUE(rec.results["c2"].fileSuccess);
  const auto reqs = server.requestsFor("/gate/c.bin");
  ASSERT_EQ(reqs.size(), 1U);
  EXPECT_FALSE(reqs[0].range.empty());  // asked for the rest, got the new whole file
  EXPECT_TRUE(readAll(target) == changed);
}

// Partial files nobody can resume go: what an ended process left in the downloads directory (no live
// process holds it) when the next downloader starts, while a file a live writer holds stays; and bytes
// whose resume data gives no validator, when the next task for that storage path starts over. A second
// task writing to a storage path whose partial file another task holds keeps its bytes elsewhere, and
// both end with the whole file.
TEST_F(DownloadTest, PartialFilesNobodyCanResumeAreRemoved) {
  const std::string downloads = foundation::NSURLBackgroundSession::temporaryDirectory();
  const std::string left = downloads + "CFNetworkDownload_0123456789abcdef.tmp";
  const std::string live = downloads + "CFNetworkDownload_00000000000000aa.tmp";
  writeFile(left, "left by a process that ended");
  writeFile(live, "written by a live process");
  const int held = ::open(live.c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  {
    Downloader d;
    EXPECT_FALSE(exists(left));
    EXPECT_TRUE(exists(live));
  }
  ::close(held);
  std::remove(live.c_str());

  // Resume data without a validator, naming bytes in the downloads directory.
  const std::string body = pattern(300 * 1024, 4);
  server.setFile("v.bin", body);
  const std::string target = dir + "out/v.bin";
  const std::string stale = downloads + "CFNetworkDownload_1111111111111111.tmp";
  writeFile(stale, body.substr(0, 1000));
  foundation::NSURLResumeData r;
  r.url = server.url("files", "v.bin");
  r.partialFile = stale;
  r.bytesReceived = 1000;
  std::string text;
  ASSERT_TRUE(r.serialize(&text));
  writeFile(target + ".tmp", text);
  server.clearRequests();
  Downloader d;
  DownloadRecorder rec(d);
  d.createDownloadTask(server.url("files", "v.bin"), target, "v");
  EXPECT_FALSE(exists(stale)) << "bytes that cannot be resumed stay behind";
  ASSERT_TRUE(pumpUntil([&] { return rec.ended("v"); }));
  ASSERT_TRUE(rec.results["v"].fileSuccess) << rec.results["v"].message;
  EXPECT_TRUE(readAll(target) == body);
  const auto reqs = server.requestsFor("/files/v.bin");
  ASSERT_EQ(reqs.size(), 1U);
  EXPECT_TRUE(reqs[0].range.empty());
  EXPECT_FALSE(exists(target + ".part"));

  // Two tasks to one storage path at once: the first writes beside it, the second elsewhere.
  server.closeGate();
  const std::string twice = dir + "out/twice.bin";
  server.setFile("twice.bin", body);
  d.createDownloadTask(server.url("gate", "twice.bin"), twice, "t1");
  d.createDownloadTask(server.url("gate", "twice.bin"), twice, "t2");
  ASSERT_TRUE(pumpUntil([&] { return server.gatedHalvesSent() >= 2; }));
  EXPECT_TRUE(exists(twice + ".part"));
  server.openGate();
  ASSERT_TRUE(pumpUntil([&] { return rec.ended("t1") && rec.ended("t2"); }));
  EXPECT_TRUE(rec.results["t1"].fileSuccess);
  EXPECT_TRUE(rec.results["t2"].fileSuccess);
  EXPECT_TRUE(readAll(twice) == body);
  EXPECT_FALSE(exists(twice + ".part"));
}

// An answer cut right after its last byte (a chunked body whose last chunk never came) fails with every
// byte in the partial file and resume data naming it, as a run killed after the last byte leaves them. The
// next task asks for the rest from the partial's size; the server refuses that range (416) and names its
// file's length. When that is the partial's size, those bytes are the file: the task ends well with them,
// asking nothing more. When it is not (the partial holds more than the file), the task starts over
// without a range and ends with the whole file. Either way nothing stays behind.
TEST_F(DownloadTest, ARefusedRangeEndsWithTheWholePartialOrStartsOver) {
  const std::string body = pattern(200 * 1024, 6);
  const struct Case {
    const char* name;
    const char* file;
    std::string extra;  // appended to the partial file before the retry
  } cases[] = {{"the partial is the whole file", "whole.bin", ""},
               {"the partial is longer than the file", "longer.bin", "trailing"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.setFile(c.file, body);
    const std::string url = server.url("cutend", c.file);
    const std::string target = dir + "out/" + c.file;
    std::filesystem::create_directories(dir + "out");
    server.clearRequests();
    {
      Downloader d;
      DownloadRecorder rec(d);
      d.createDownloadTask(url, target, "cut");
      ASSERT_TRUE(pumpUntil([&] { return rec.ended("cut"); }));
      EXPECT_EQ(rec.results["cut"].code, DownloadTask::DOWNLOAD_PLATFORM_FAILED);
      EXPECT_EQ(rec.results["cut"].platformCode, foundation::NSURLErrorNetworkConnectionLost);
    }
    ASSERT_TRUE(readAll(target + ".part") == body) << "the cut answer's bytes are all in the partial file";
    ASSERT_TRUE(exists(target + ".tmp"));
    if (!c.extra.empty()) std::ofstream(target + ".part", std::ios::binary | std::ios::app) << c.extra;
    const size_t partial = body.size() + c.extra.size();

    server.clearRequests();
    Downloader d;
    DownloadRecorder rec(d);
    d.createDownloadTask(url, target, "again");
    ASSERT_TRUE(pumpUntil([&] { return rec.ended("again"); }));
    EXPECT_TRUE(rec.results["again"].fileSuccess) << rec.results["again"].code << " " << rec.results["again"].message;
    EXPECT_TRUE(readAll(target) == body);
    const auto reqs = server.requestsFor(std::string("/cutend/") + c.file);
    ASSERT_EQ(reqs.size(), c.extra.empty() ? 1U : 2U);
    EXPECT_EQ(reqs[0].range, "bytes=" + std::to_string(partial) + "-");
    EXPECT_FALSE(reqs[0].ifRange.empty());
    if (reqs.size() == 2) EXPECT_TRUE(reqs[1].range.empty());
    EXPECT_FALSE(exists(target + ".part"));
    EXPECT_FALSE(exists(target + ".tmp"));
    foundation::PlistObject record;
    ASSERT_TRUE(foundation::readPropertyListFromFile(dir + "writable/resumeData.plist", &record));
    EXPECT_TRUE(record.entries().empty());
  }
}

TEST_F(DownloadTest, ResumeDataIsOnlyUsedForItsOwnURL) {
  server.setFile("one.bin", pattern(600 * 1024, 1));
  server.setFile("two.bin", pattern(300 * 1024, 2));
  server.closeGate();
  const std::string target = dir + "out/shared.bin";
  std::filesystem::create_directories(dir + "out");
  {
    Downloader d;
    DownloadRecorder rec(d);
    auto task = d.createDownloadTask(server.url("gate", "one.bin"), target, "one");
    ASSERT_TRUE(pumpUntil([&] { return rec.results["one"].lastTotal >= 300 * 1024; }));
    d.abort(task);
    ASSERT_TRUE(pumpUntil([&] { return rec.ended("one") && exists(target + ".tmp"); }));
  }
  server.openGate();
  server.clearRequests();
  Downloader d;
  DownloadRecorder rec(d);
  d.createDownloadTask(server.url("files", "two.bin"), target, "two");
  ASSERT_TRUE(pumpUntil([&] { return rec.ended("two"); }));
  ASSERT_TRUE(rec.results["two"].fileSuccess);
  const auto reqs = server.requestsFor("/files/two.bin");
  ASSERT_EQ(reqs.size(), 1U);
  EXPECT_TRUE(reqs[0].range.empty());
  EXPECT_TRUE(readAll(target) == pattern(300 * 1024, 2));
}

TEST_F(DownloadTest, HeaderFieldsAreSentAndNeverResume) {
  server.setFile("h.bin", "with headers");
  std::filesystem::create_directories(dir + "out");
  writeFile(dir + "out/h.bin.tmp", "not resume data");
  Downloader d;
  DownloadRecorder rec(d);
  d.createDownloadTask(server.url("files", "h.bin"), dir + "out/h.bin", {{"X-Token", "abc"}}, "h");
  ASSERT_TRUE(pumpUntil([&] { return rec.ended("h"); }));
  EXPECT_TRUE(rec.results["h"].fileSuccess);
  const auto reqs = server.requestsFor("/files/h.bin");
  ASSERT_EQ(reqs.size(), 1U);
  EXPECT_EQ(reqs[0].headers.count("X-Token"), 1U);
  EXPECT_TRUE(reqs[0].range.empty());
}

TEST_F(DownloadTest, DestroyingInFlightSendsNothingAndKeepsResumeData) {
  server.setFile("d.bin", pattern(1024 * 1024));
  server.closeGate();
  std::filesystem::create_directories(dir + "out");
  int reports = 0;
  {
    Downloader d;
    DownloadRecorder rec(d);
    d.createDownloadTask(server.url("gate", "d.bin"), dir + "out/d.bin", "d");
    d.createDataTask(server.url("gate", "d.bin"), "m");
    ASSERT_TRUE(pumpUntil([&] { return rec.results["d"].lastTotal >= 512 * 1024 && server.gatedHalvesSent() >= 2; }));
    d.onTaskError = [&reports](const DownloadTask&, int, int, const std::string&) { ++reports; };
    d.onFileTaskSuccess = [&reports](const DownloadTask&) { ++reports; };
    d.onDataTaskSuccess = [&reports](const DownloadTask&, const std::vector<unsigned char>&) { ++reports; };
  }
  ASSERT_TRUE(pumpUntil([&] { return exists(dir + "out/d.bin.tmp"); }));
  pumpFor(std::chrono::milliseconds(200));
  EXPECT_EQ(reports, 0);
  server.openGate();
}

TEST_F(DownloadTest, DeferredStartWhenTheRecordSaysStarted) {
  server.setFile("r1.bin", "deferred one");
  std::filesystem::create_directories(dir + "out");
  const std::string url = server.url("files", "r1.bin");
  foundation::PlistObject record = foundation::PlistObject::dictionary();
  record.setObject(url, foundation::PlistObject::string("YES"));
  ASSERT_TRUE(foundation::writePropertyListToFile(record, dir + "writable/resumeData.plist", true));
  Downloader d;
  DownloadRecorder rec(d);
  // Two tasks for the one URL both start and both report.
  d.createDownloadTask(url, dir + "out/a.bin", "a");
  d.createDownloadTask(url, dir + "out/b.bin", "b");
  EXPECT_TRUE(server.requests().empty());
  ASSERT_TRUE(pumpUntil([&] { return rec.ended("a") && rec.ended("b"); }));
  EXPECT_TRUE(rec.results["a"].fileSuccess);
  EXPECT_TRUE(rec.results["b"].fileSuccess);

  // An abort during the deferral cancels the start and ends the task as aborted.
  record = foundation::PlistObject::dictionary();
  record.setObject(url, foundation::PlistObject::string("YES"));
  ASSERT_TRUE(foundation::writePropertyListToFile(record, dir + "writable/resumeData.plist", true));
  server.clearRequests();
  auto t = d.createDownloadTask(url, dir + "out/c.bin", "c");
  d.abort(t);
  ASSERT_TRUE(pumpUntil([&] { return rec.ended("c"); }));
  EXPECT_EQ(rec.results["c"].platformCode, DownloadTask::DOWNLOAD_CANCELLED);
  pumpFor(std::chrono::milliseconds(250));
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(exists(dir + "out/c.bin"));
}

// A file task that ends without its file leaves no record behind: the next task for the URL starts at
// once, before any scheduler update, instead of taking the deferred path.
TEST_F(DownloadTest, ATaskThatEndsWithoutItsFileClearsTheRecord) {
  std::filesystem::create_directories(dir + "out");
  server.setFile("held.bin", "held body");
  server.holdFile("held.bin");
  struct Case {
    const char* name;
    std::string url;
    bool abort;
    int platformCode;
  } cases[] = {
      {"answered 404", server.url("files", "missing.bin"), false, 0},
      {"aborted", server.url("files", "held.bin"), true, DownloadTask::DOWNLOAD_CANCELLED},
  };
  Downloader d;
  DownloadRecorder rec(d);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with the held file held: a gate the case before opened would let the answer race
    // the abort (and win it on a loaded machine, ending the task well).
    server.closeGate();
    server.clearRequests();
    const std::string id = std::string(c.name) + " first";
    auto t = d.createDownloadTask(c.url, dir + "out/once.bin", id);
    ASSERT_TRUE(t);
    if (c.abort) {
      ASSERT_TRUE(pumpUntil([&] { return !server.requests().empty(); }));
      d.abort(t);
    }
    ASSERT_TRUE(pumpUntil([&] { return rec.ended(id); }));
    EXPECT_EQ(rec.results[id].code, DownloadTask::DOWNLOAD_PLATFORM_FAILED);
    EXPECT_EQ(rec.results[id].platformCode, c.platformCode);
    foundation::PlistObject record;
    ASSERT_TRUE(foundation::readPropertyListFromFile(dir + "writable/resumeData.plist", &record));
    EXPECT_TRUE(record.entries().empty());
    // The retry reaches the server with only the main queue running: no deferred start waits for the
    // scheduler.
    server.clearRequests();
    const std::string retry = std::string(c.name) + " retry";
    d.createDownloadTask(c.url, dir + "out/twice.bin", retry);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server.requests().empty() && std::chrono::steady_clock::now() < deadline) {
      qn::host::MainQueue::drain();
      std::this_thread::yield();
    }
    EXPECT_FALSE(server.requests().empty());
    server.openGate();
    ASSERT_TRUE(pumpUntil([&] { return rec.ended(retry); }));
  }
}

TEST_F(DownloadTest, DeferredStartNeverOutlivesTheDownloader) {
  server.setFile("r2.bin", "gone");
  const std::string url = server.url("files", "r2.bin");
  foundation::PlistObject record = foundation::PlistObject::dictionary();
  record.setObject(url, foundation::PlistObject::string("YES"));
  ASSERT_TRUE(foundation::writePropertyListToFile(record, dir + "writable/resumeData.plist", true));
  {
    Downloader d;
    d.createDownloadTask(url, dir + "x.bin", "x");
  }
  pumpFor(std::chrono::milliseconds(300));
  EXPECT_TRUE(server.requests().empty());
}

// Resume data is a property list of ours; anything else is refused.
TEST(ResumeData, RoundTripsAndRefusesForeignData) {
  foundation::NSURLResumeData r;
  r.url = "http://127.0.0.1/x";
  r.partialFile = "/tmp/p";
  r.bytesReceived = 42;
  r.etag = "\"e\"";
  r.headers = {{"A", "b"}};
  std::string text;
  ASSERT_TRUE(r.serialize(&text));
  foundation::NSURLResumeData back;
  ASSERT_TRUE(foundation::NSURLResumeData::parse(text.data(), text.size(), &back));
  EXPECT_EQ(back.url, r.url);
  EXPECT_EQ(back.partialFile, r.partialFile);
  EXPECT_EQ(back.bytesReceived, 42);
  EXPECT_EQ(back.etag, r.etag);
  ASSERT_EQ(back.headers.size(), 1U);
  const char* bad[] = {"", "not a plist", "<plist><array/></plist>",
                       "<plist version=\"1.0\"><dict><key>NSURLSessionDownloadURL</key><string>u</string></dict></plist>"};
  for (const char* b : bad) EXPECT_FALSE(foundation::NSURLResumeData::parse(b, std::strlen(b), &back)) << b;
}
