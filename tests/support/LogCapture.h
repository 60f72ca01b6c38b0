#pragma once
// Log capture for tests: the engine's log sink pointed at a list the test can read, for as long as the
// capture lives. Setting a sink also keeps captured lines off standard output. Safe when other threads log.
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/Log.h"

namespace qn {
namespace test {

// Collects every log line with its level. By default a line is kept as its message (the "hh:mm:ss [LEVEL]: "
// prefix and the newline removed) and the level is left as it is; the options keep whole lines, stamp them
// "12:00:00" so whole lines can be matched, or set the level (say, down to DEBUG) while the capture lives. The
// level a test finds at construction is back when the capture goes.
class LogCapture {
 public:
  struct Options {
    bool wholeLines = false;        // lines() and the finders see each line as written, prefix and newline kept
    bool noonClock = false;         // every line stamped "12:00:00"
    std::optional<LogLevel> floor;  // logLevel while the capture lives; left alone when empty
  };
  // Whole lines as written.
  static Options wholeLines() {
    Options o;
    o.wholeLines = true;
    return o;
  }
  // Whole lines, every one stamped "12:00:00".
  static Options noonLines() {
    Options o = wholeLines();
    o.noonClock = true;
    return o;
  }
  // Messages, with every level down to floor written while the capture lives.
  static Options downTo(LogLevel floor) {
    Options o;
    o.floor = floor;
    return o;
  }

  struct Entry {
    LogLevel level;
    std::string text;  // the message: prefix and newline removed
  };

  LogCapture() : LogCapture(Options{}) {}
  explicit LogCapture(Options options) : _options(options), _savedLevel(logLevel) {
    if (_options.floor) logLevel = *_options.floor;
    if (_options.noonClock) {
      setLogClock([] {
        std::tm t{};
        t.tm_hour = 12;
        return t;
      });
    }
    setLogSink([this](LogLevel level, const char* line) {
      std::lock_guard<std::mutex> lock(_mutex);
      _lines.push_back(Written{level, line});
    });
  }
  ~LogCapture() {
    setLogSink(nullptr);
    if (_options.noonClock) setLogClock(nullptr);
    // Written only when changed: other threads may still read the level.
    if (logLevel != _savedLevel) logLevel = _savedLevel;
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Each line as kept: its message, or the whole line with Options::wholeLines.
  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<std::string> out;
    out.reserve(_lines.size());
    for (const auto& l : _lines) out.push_back(kept(l));
    return out;
  }
  // Each line's message, whatever the options.
  std::vector<std::string> messages() const {
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<std::string> out;
    out.reserve(_lines.size());
    for (const auto& l : _lines) out.push_back(messageOf(l.line));
    return out;
  }
  std::vector<LogLevel> levels() const {
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<LogLevel> out;
    out.reserve(_lines.size());
    for (const auto& l : _lines) out.push_back(l.level);
    return out;
  }
  // Each line's level and message.
  std::vector<Entry> entries() const {
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<Entry> out;
    out.reserve(_lines.size());
    for (const auto& l : _lines) out.push_back(Entry{l.level, messageOf(l.line)});
    return out;
  }
  size_t size() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _lines.size();
  }
  bool empty() const { return size() == 0; }
  void clear() {
    std::lock_guard<std::mutex> lock(_mutex);
    _lines.clear();
  }

  // Index of the first kept line containing text at or after `from`; -1 when none does.
  int find(const std::string& text, int from = 0) const {
    std::lock_guard<std::mutex> lock(_mutex);
    for (size_t i = from < 0 ? 0 : static_cast<size_t>(from); i < _lines.size(); ++i) {
      if (kept(_lines[i]).find(text) != std::string::npos) return static_cast<int>(i);
    }
    return -1;
  }
  bool contains(const std::string& text) const { return find(text) >= 0; }
  // True when some kept line is exactly text.
  bool hasLine(const std::string& text) const {
    std::lock_guard<std::mutex> lock(_mutex);
    for (const auto& l : _lines) {
      if (kept(l) == text) return true;
    }
    return false;
  }
  // Kept lines containing text.
  size_t count(const std::string& text) const {
    std::lock_guard<std::mutex> lock(_mutex);
    size_t n = 0;
    for (const auto& l : _lines) n += kept(l).find(text) != std::string::npos ? 1 : 0;
    return n;
  }
  // The first kept line containing text; empty when none does.
  std::string lineWith(const std::string& text) const {
    std::lock_guard<std::mutex> lock(_mutex);
    for (const auto& l : _lines) {
      std::string line = kept(l);
      if (line.find(text) != std::string::npos) return line;
    }
    return {};
  }
  // The kept lines one after another, each ending in a newline.
  std::string joined() const {
    std::lock_guard<std::mutex> lock(_mutex);
    std::string all;
    for (const auto& l : _lines) {
      all += kept(l);
      if (!_options.wholeLines) all += '\n';
    }
    return all;
  }

  // The message of line i.
  std::string message(size_t i) const {
    std::lock_guard<std::mutex> lock(_mutex);
    return messageOf(_lines.at(i).line);
  }
  LogLevel level(size_t i) const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _lines.at(i).level;
  }
  // True when some line's message is exactly text.
  bool hasMessage(const std::string& text) const {
    std::lock_guard<std::mutex> lock(_mutex);
    for (const auto& l : _lines) {
      if (messageOf(l.line) == text) return true;
    }
    return false;
  }
  // Index of the first line whose message starts with prefix; -1 when none does.
  int findPrefix(const std::string& prefix) const {
    std::lock_guard<std::mutex> lock(_mutex);
    for (size_t i = 0; i < _lines.size(); ++i) {
      if (messageOf(_lines[i].line).rfind(prefix, 0) == 0) return static_cast<int>(i);
    }
    return -1;
  }
  // True when some line ends with "[LEVEL]: " + text + "\n".
  bool has(const std::string& level, const std::string& text) const {
    const std::string tail = "[" + level + "]: " + text + "\n";
    std::lock_guard<std::mutex> lock(_mutex);
    for (const auto& w : _lines) {
      const std::string& l = w.line;
      if (l.size() >= tail.size() && l.compare(l.size() - tail.size(), tail.size(), tail) == 0) return true;
    }
    return false;
  }

 private:
  struct Written {
    LogLevel level;
    std::string line;  // as written: prefix and newline included
  };
  static std::string messageOf(const std::string& line) {
    const size_t start = line.find("]: ");
    std::string text = start == std::string::npos ? line : line.substr(start + 3);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  std::string kept(const Written& w) const { return _options.wholeLines ? w.line : messageOf(w.line); }

  const Options _options;
  const LogLevel _savedLevel;
  mutable std::mutex _mutex;
  std::vector<Written> _lines;
};

}  // namespace test
}  // namespace qn
