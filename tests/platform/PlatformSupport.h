#pragma once
// Shared fixtures for the platform tests: a file-utilities instance over the fixture bundle, a fresh
// temporary writable directory, and log capture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "base/Log.h"
#include "foundation/NSBundle.h"
#include "platform/apple/FileUtils-apple.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace qn {
namespace test {

inline std::string bundleDir() { return std::string(QUARN_TEST_DATA_DIR) + "/bundle"; }

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A FileUtilsApple over the fixture bundle with a temporary document directory.
class FileUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    foundation::NSBundle::setMainBundlePath(bundleDir());
    tmp = makeTempDir("quarn-files");
    ASSERT_FALSE(tmp.empty());
    documents = tmp + "/Documents";
    foundation::setDocumentDirectory(documents);
    fu = FileUtils::getInstanceOrCreate();
    ASSERT_NE(fu, nullptr);
  }
  void TearDown() override {
    delete fu;
    EXPECT_EQ(FileUtils::getInstance(), nullptr);
    std::string cmd = "rm -rf '" + tmp + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
  }

  FileUtils* fu{nullptr};
  std::string tmp;
  std::string documents;
};

}  // namespace test
}  // namespace qn
