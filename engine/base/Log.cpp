#include "base/Log.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "base/ScriptCallSite.h"

namespace qn {

LogLevel logLevel = LogLevel::INFO;
const char* const logLevelNames[5] = {"FATAL", "ERROR", "WARN", "INFO", "DEBUG"};

namespace {
constexpr size_t kLineBuffer = 4096;
// The message may fill the buffer up to this many bytes, which leaves room for "\n\0" and a
// line of at most 4,092 characters before its newline.
constexpr size_t kMessageLimit = kLogLineLimit + 1;

std::mutex& hookMutex() {
  static std::mutex m;
  return m;
}
LogSink& sinkSlot() {
  static LogSink s;
  return s;
}
LogClock& clockSlot() {
  static LogClock c;
  return c;
}

std::tm nowLocal() {
  time_t t = time(nullptr);
  std::tm out{};
  localtime_r(&t, &out);
  return out;
}
}  // namespace

size_t wholeUtf8Cut(const char* text, size_t cut) {
  size_t i = cut;
  size_t trailing = 0;
  while (i > 0 && trailing < 3 && (static_cast<unsigned char>(text[i - 1]) & 0xC0) == 0x80) {
    --i;
    ++trailing;
  }
  if (i == 0) return cut;
  const unsigned char lead = static_cast<unsigned char>(text[i - 1]);
  if (lead < 0xC0) return cut;
  const size_t needs = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
  return trailing < needs ? i - 1 : cut;
}

void setLogSink(LogSink sink) {
  std::lock_guard<std::mutex> lock(hookMutex());
  sinkSlot() = std::move(sink);
}

void setLogClock(LogClock clock) {
  std::lock_guard<std::mutex> lock(hookMutex());
  clockSlot() = std::move(clock);
}

void logvUncounted(LogLevel level, const char* format, va_list args) {
  char buf[kLineBuffer];
  LogClock clock;
  LogSink sink;
  {
    std::lock_guard<std::mutex> lock(hookMutex());
    clock = clockSlot();
    sink = sinkSlot();
  }
  std::tm tm = clock ? clock() : nowLocal();
  int lvl = static_cast<int>(level);
  const char* name = (lvl >= 0 && lvl < 5) ? logLevelNames[lvl] : "?";
  int n = snprintf(buf, kMessageLimit, "%02d:%02d:%02d [%s]: ", tm.tm_hour, tm.tm_min, tm.tm_sec, name);
  size_t len = n < 0 ? 0 : static_cast<size_t>(n);
  if (len > kMessageLimit - 1) len = kMessageLimit - 1;
  const size_t messageStart = len;
  int m = vsnprintf(buf + len, kMessageLimit - len, format, args);
  if (m > 0) {
    len += static_cast<size_t>(m);
    if (len > kMessageLimit - 1) {
      len = kMessageLimit - 1;  // cut: at most 4,092 characters
      len = messageStart + wholeUtf8Cut(buf + messageStart, len - messageStart);
    }
  }
  buf[len] = '\n';
  buf[len + 1] = '\0';
  if (sink) {
    sink(level, buf);
  } else {
    fputs(buf, stdout);
  }
}

void logv(LogLevel level, const char* format, va_list args) {
  if (countsAsError(level)) countError(ErrorKind::Engine);
  logvUncounted(level, format, args);
}

void log(LogLevel level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  logv(level, format, args);
  va_end(args);
}

void logUncounted(LogLevel level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  logvUncounted(level, format, args);
  va_end(args);
}

namespace {
// This file's own name as the build gives it: what comes before "engine/base/Log.cpp" is the source root of
// every file of the build (all are named the same way, absolute or from the same directory).
constexpr const char kThisFile[] = __FILE__;
constexpr const char kThisFromRoot[] = "engine/base/Log.cpp";

size_t sourceRootLength() {
  const size_t all = sizeof(kThisFile) - 1;
  const size_t tail = sizeof(kThisFromRoot) - 1;
  if (all < tail || std::strcmp(kThisFile + all - tail, kThisFromRoot) != 0) return 0;
  return all - tail;
}
}  // namespace

const char* sourceFileName(const char* file) {
  if (file == nullptr) return "";
  static const size_t rootLength = sourceRootLength();
  const char* rest = file;
  if (rootLength > 0 && std::strncmp(file, kThisFile, rootLength) == 0) {
    rest = file + rootLength;
  } else {
    // Named another way than this file (from the build directory, or built elsewhere): the steps up to the
    // root, or the engine's directory in an absolute path, still tell where the root ends.
    while (std::strncmp(rest, "../", 3) == 0 || std::strncmp(rest, "./", 2) == 0) rest += rest[1] == '/' ? 2 : 3;
    if (const char* engine = rest[0] == '/' ? std::strstr(rest, "/engine/") : nullptr) rest = engine + 1;
  }
  return std::strncmp(rest, "engine/", 7) == 0 ? rest + 7 : rest;
}

void logErrorMessage(const char* format, ...) {
  char message[kLineBuffer];
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(message, sizeof(message), format, args);
  va_end(args);
  if (n < 0) message[0] = '\0';
  // The call site is looked up only for a line that is written: an error is rare, the stack walk is not free.
  const std::string at = std::strstr(message, "(called at ") == nullptr ? scriptCallSite() : std::string();
  logUncounted(LogLevel::ERROR, "%s%s", message, at.c_str());
}

}  // namespace qn
