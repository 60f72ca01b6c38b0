#pragma once
// Shared helpers of the application-shell tests: a log capture and the process-wide platform set up once.
#include <mutex>
#include <string>
#include <vector>

#include "base/Log.h"

namespace qn {
namespace test {

// Captures every log line while it lives.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::vector<std::string> lines() const;
  // Index of the first line containing text at or after `from`; -1 when none does.
  int find(const std::string& text, int from = 0) const;
  bool contains(const std::string& text) const { return find(text) >= 0; }
  size_t count(const std::string& text) const;
  std::string joined() const;

 private:
  mutable std::mutex _mutex;
  std::vector<std::string> _lines;
};

// The process-wide platform, initialised once, with the main window (id 1) created, and the main bundle
// pointed at this directory's fixture bundle.
void ensurePlatformWithMainWindow();
std::string fixtureBundleDir();

}  // namespace test
}  // namespace qn
