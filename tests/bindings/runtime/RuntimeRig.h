#pragma once
// Fixture for the script runtime: a temporary bundle and writable directory behind the file utilities,
// a test application host with its own scheduler, and a script engine started with the full module list.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/Log.h"
#include "base/Scheduler.h"
#include "bindings/jswrapper/SeApi.h"
#include "bindings/manual/jsb_runtime_host.h"
#include "support/LogCapture.h"
#include "support/ScriptPacking.h"

namespace qn {
namespace test {

class TestHost : public qn::ScriptRuntimeHost {
 public:
  qn::Scheduler* getScheduler() override { return schedulerEnabled ? &scheduler : nullptr; }
  std::string getOSVersion() const override { return "16.4"; }
  std::string getCurrentLanguage() const override { return "en"; }
  std::string getCurrentLanguageCode() const override { return "en-GB"; }
  bool openURL(const std::string& url) override {
    openedURLs.push_back(url);
    return true;
  }
  void setPreferredFramesPerSecond(int32_t fps) override { this->fps = fps; }
  std::vector<std::string> getArguments() const override { return {"quarn", "run", "bundle"}; }
  void showInputBox(const qn::EditBoxShowInfo& info) override {
    shown.push_back(info);
  }

  qn::Scheduler scheduler;
  bool schedulerEnabled{true};
  std::vector<std::string> openedURLs;
  std::vector<qn::EditBoxShowInfo> shown;
  int32_t fps{0};
};

// The process-wide bundle and writable directories (created once, under the system temp directory).
const std::string& bundleDir();
const std::string& writableDir();
// Writes a file into the bundle (parents created) and forgets cached lookups.
void writeBundleFile(const std::string& relative, const std::string& bytes);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);

// XXTEA encryption matching the runtime's decryption, and gzip.
using qn::test::gzipBytes;
using qn::test::xxteaEncrypt;

class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Stops and starts the virtual machine the way the application's restart does.
  void restartVM();
  se::Value run(const std::string& code);
  bool tryRun(const std::string& code, se::Value* out = nullptr);
  // Runs the host scheduler until `done` holds, at most `timeout`; returns whether it held.
  bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void startVM();

  se::ScriptEngine* engine{nullptr};
  TestHost host;
  LogCapture log{LogCapture::downTo(LogLevel::DEBUG)};
};

}  // namespace test
}  // namespace qn
