#pragma once
// Shared set-up of the downloader and hot-update tests: the loopback file server, a writable directory of
// the test's own, an engine scheduler for the network code, and a loop that runs the main queue and the
// scheduler until a condition holds.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "SchedulerPump.h"
#include "base/Scheduler.h"
#include "network/SchedulerSource.h"
#include "platform/FileUtils.h"
#include "support/DownloadTestServer.h"
#include "support/TempDir.h"
#include "uikit/UIHost.h"

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.ok());
    dir = qn::test::makeTempDir("download") + "/";
    ASSERT_GT(dir.size(), 1U);
    fu = qn::FileUtils::getInstanceOrCreate();
    savedSearchPaths = fu->getSearchPaths();
    fu->setWritablePath(dir + "writable/");
    std::filesystem::create_directories(dir + "writable/");
    scheduler = qn::test::installEngineScheduler();
  }
  void TearDown() override {
    pumpFor(std::chrono::milliseconds(0));
    fu->setSearchPaths(savedSearchPaths);
    qn::network::setEngineSchedulerSource(nullptr);
    // What the downloads left (files, partial files, resume data) goes with the test.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(15)) {
    return qn::test::pumpUntil(scheduler, done, bound);
  }
  void pumpFor(std::chrono::milliseconds span) {
    qn::test::pumpFor(scheduler, span);
  }

  static std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static bool exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
  }
  static void writeFile(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // Bytes 0..n-1 of a pattern no two offsets of a short period share.
  static std::string pattern(size_t n, int seed = 0) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 251 + static_cast<size_t>(seed)) & 0xFF);
    return s;
  }

  qn::test::DownloadTestServer server;
  std::string dir;
  qn::FileUtils* fu{nullptr};
  std::vector<std::string> savedSearchPaths;
  std::shared_ptr<qn::Scheduler> scheduler;
};
