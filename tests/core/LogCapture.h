#pragma once
#include <string>
#include <vector>

#include "base/Log.h"

namespace qn {
namespace test {

// Collects log lines without their time and level prefix; restores standard output and the level.
struct LogCapture {
  std::vector<std::string> lines;
  std::vector<LogLevel> levels;
  LogLevel savedLevel{logLevel};

  LogCapture() {
    setLogSink([this](LogLevel level, const char* line) {
      std::string s(line);
      const size_t p = s.find("]: ");
      s = s.substr(p == std::string::npos ? 0 : p + 3);
      if (!s.empty() && s.back() == '\n') s.pop_back();
      lines.push_back(s);
      levels.push_back(level);
    });
  }
  ~LogCapture() {
    setLogSink(nullptr);
    logLevel = savedLevel;
  }
};

}  // namespace test
}  // namespace qn
