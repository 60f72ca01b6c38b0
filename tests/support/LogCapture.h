#pragma once
// Log capture for tests: the engine's log sink pointed at a list the test can read, for as long as the
// capture lives. Setting a sink also keeps captured lines off standard output.
#include <ctime>
#include <mutex>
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

// Collects whole log lines as written (prefix and newline included); safe when other threads log.
// Built with `LogLines::noonClock`, every line is stamped "12:00:00" so tests can match whole lines.
class LogLines {
 public:
  struct NoonClock {};
  static constexpr NoonClock noonClock{};

  LogLines() {
    setLogSink([this](LogLevel, const char* line) {
      std::lock_guard<std::mutex> lock(_mutex);
      _lines.emplace_back(line);
    });
  }
  explicit LogLines(NoonClock) : LogLines() {
    _fixedClock = true;
    setLogClock([] {
      std::tm t{};
      t.tm_hour = 12;
      return t;
    });
  }
  ~LogLines() {
    setLogSink(nullptr);
    if (_fixedClock) setLogClock(nullptr);
  }
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _lines;
  }
  // Index of the first line containing text at or after `from`; -1 when none does.
  int find(const std::string& text, int from = 0) const {
    std::lock_guard<std::mutex> lock(_mutex);
    for (size_t i = from < 0 ? 0 : static_cast<size_t>(from); i < _lines.size(); ++i) {
      if (_lines[i].find(text) != std::string::npos) return static_cast<int>(i);
    }
    return -1;
  }
  bool contains(const std::string& text) const { return find(text) >= 0; }
  // Lines containing text.
  size_t count(const std::string& text) const {
    std::lock_guard<std::mutex> lock(_mutex);
    size_t n = 0;
    for (const auto& l : _lines) n += l.find(text) != std::string::npos ? 1 : 0;
    return n;
  }
  std::string joined() const {
    std::lock_guard<std::mutex> lock(_mutex);
    std::string all;
    for (const auto& l : _lines) all += l;
    return all;
  }
  size_t size() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _lines.size();
  }
  void clear() {
    std::lock_guard<std::mutex> lock(_mutex);
    _lines.clear();
  }
  // The message text of line i ("hh:mm:ss [LEVEL]: " and the newline removed).
  std::string message(size_t i) const {
    std::string line;
    {
      std::lock_guard<std::mutex> lock(_mutex);
      line = _lines.at(i);
    }
    const size_t start = line.find("]: ");
    std::string text = start == std::string::npos ? line : line.substr(start + 3);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  // True when some line's message is exactly text.
  bool hasMessage(const std::string& text) const {
    for (size_t i = 0, n = size(); i < n; ++i) {
      if (message(i) == text) return true;
    }
    return false;
  }
  // Index of the first line whose message starts with prefix; -1 when none does.
  int findPrefix(const std::string& prefix) const {
    for (size_t i = 0, n = size(); i < n; ++i) {
      if (message(i).rfind(prefix, 0) == 0) return static_cast<int>(i);
    }
    return -1;
  }
  // True when some line ends with "[LEVEL]: " + text + "\n".
  bool has(const std::string& level, const std::string& text) const {
    const std::string tail = "[" + level + "]: " + text + "\n";
    for (const auto& l : lines()) {
      if (l.size() >= tail.size() && l.compare(l.size() - tail.size(), tail.size(), tail) == 0) return true;
    }
    return false;
  }

 private:
  mutable std::mutex _mutex;
  std::vector<std::string> _lines;
  bool _fixedClock = false;
};

// Collects log messages (without the time and level prefix) with their levels, with every level down to
// DEBUG written while it lives; restores standard output and the level.
class MessageLog {
 public:
  struct Line {
    LogLevel level;
    std::string text;
  };
  MessageLog() : _savedLevel(logLevel) {
    logLevel = LogLevel::DEBUG;
    setLogSink([this](LogLevel level, const char* line) {
      std::string text(line);
      size_t pos = text.find("]: ");
      if (pos != std::string::npos) text = text.substr(pos + 3);
      if (!text.empty() && text.back() == '\n') text.pop_back();
      _lines.push_back(Line{level, text});
    });
  }
  ~MessageLog() {
    setLogSink(nullptr);
    logLevel = _savedLevel;
  }
  MessageLog(const MessageLog&) = delete;
  MessageLog& operator=(const MessageLog&) = delete;

  const std::vector<Line>& lines() const { return _lines; }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& l : _lines) out.push_back(l.text);
    return out;
  }
  // Lines whose text contains `part`.
  size_t count(const std::string& part) const {
    size_t n = 0;
    for (const auto& l : _lines) n += l.text.find(part) != std::string::npos ? 1 : 0;
    return n;
  }
  bool contains(const std::string& part) const { return count(part) > 0; }
  // The first line containing `part` (empty when none).
  std::string find(const std::string& part) const {
    for (const auto& l : _lines) {
      if (l.text.find(part) != std::string::npos) return l.text;
    }
    return {};
  }
  void clear() { _lines.clear(); }

 private:
  std::vector<Line> _lines;
  LogLevel _savedLevel;
};

}  // namespace test
}  // namespace qn
