/*
 * Stores log lines in a vector by installing a sink for as long as a capture lives, and brings up
 * the one platform the application tests share. The sink and the readers take the same mutex, so
 * lines may arrive while a test searches them. The platform set-up does its work once per process;
 * later calls just point the main bundle back at the fixture.
 */
#include "TestSupport.h"

#include "foundation/NSBundle.h"
#include "platform/BasePlatform.h"
#include "platform/interfaces/modules/ISystemWindowManager.h"

namespace qn {
namespace test {

LogCapture::LogCapture() {
  setLogSink([this](LogLevel, const char* line) {
    std::lock_guard<std::mutex> lock(_mutex);
    _lines.emplace_back(line);
  });
}

LogCapture::~LogCapture() { setLogSink(nullptr); }

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _lines;
}

int LogCapture::find(const std::string& text, int from) const {
  std::lock_guard<std::mutex> lock(_mutex);
  // A negative start counts as 0; one past the end skips the loop and gives -1.
  for (size_t i = from < 0 ? 0 : static_cast<size_t>(from); i < _lines.size(); ++i) {
    if (_lines[i].find(text) != std::string::npos) return static_cast<int>(i);
  }
  return -1;
}

size_t LogCapture::count(const std::string& text) const {
  std::lock_guard<std::mutex> lock(_mutex);
  size_t n = 0;
  for (const auto& l : _lines) {
    // Counts lines, not occurrences: text found twice in one line adds 1.
    if (l.find(text) != std::string::npos) ++n;
  }
  return n;
}

std::string LogCapture::joined() const {
  std::lock_guard<std::mutex> lock(_mutex);
  std::string all;
  for (const auto& l : _lines) all += l;
  return all;
}

std::string fixtureBundleDir() { return std::string(QUARN_SOURCE_DIR) + "/tests/application/data/bundle"; }

void ensurePlatformWithMainWindow() {
  static bool done = false;
  // Stands before the early return, so a path changed by an earlier test is put back on every
  // call.
  foundation::NSBundle::setMainBundlePath(fixtureBundleDir());
  if (done) return;
  done = true;
  BasePlatform* platform = BasePlatform::getPlatform();
  platform->init();
  ISystemWindowInfo info;
  info.width = 390;
  info.height = 844;
  platform->getInterface<ISystemWindowManager>()->createWindow(info);
}

}  // namespace test
}  // namespace qn
