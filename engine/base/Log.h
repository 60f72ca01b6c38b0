#pragma once
// Levelled log: one time-stamped line per message on standard output.
// Callers test the level first (the QN_LOG* macros do), so a suppressed message costs no formatting.
#include <cstdarg>
#include <ctime>
#include <functional>
#include <string>

namespace qn {

enum class LogLevel : int { FATAL = 0, ERROR = 1, WARN = 2, INFO = 3, DEBUG = 4 };

extern LogLevel logLevel;
extern const char* const logLevelNames[5];

inline bool logEnabled(LogLevel level) { return static_cast<int>(level) <= static_cast<int>(logLevel); }

// Writes one line: "%02d:%02d:%02d " + "[LEVEL]: " + message + "\n", at most 4,092 characters before the
// newline. Does not test the level.
void log(LogLevel level, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
void logv(LogLevel level, const char* format, va_list args);

// Test and host hooks. A sink receives each finished line (newline included) instead of standard output;
// a clock supplies the local wall-clock time used for the prefix.
using LogSink = std::function<void(LogLevel, const char* line)>;
using LogClock = std::function<std::tm()>;
void setLogSink(LogSink sink);  // empty: back to standard output
void setLogClock(LogClock clock); // empty: back to the system clock

}  // namespace qn

#define QN_LOG_AT(level, ...)                     \
  do {                                            \
    if (::qn::logEnabled(level)) ::qn::log(level, __VA_ARGS__); \
  } while (0)
#define QN_LOGF(...) QN_LOG_AT(::qn::LogLevel::FATAL, __VA_ARGS__)
#define QN_LOGE(...) QN_LOG_AT(::qn::LogLevel::ERROR, __VA_ARGS__)
#define QN_LOGW(...) QN_LOG_AT(::qn::LogLevel::WARN, __VA_ARGS__)
#define QN_LOGI(...) QN_LOG_AT(::qn::LogLevel::INFO, __VA_ARGS__)
#define QN_LOGD(...) QN_LOG_AT(::qn::LogLevel::DEBUG, __VA_ARGS__)

// Engine errors: "[ERROR] file %s: line %d " then the message, two ERROR lines.
#define QN_LOG_ERROR_AT(file, line, ...)                                      \
  do {                                                                       \
    if (::qn::logEnabled(::qn::LogLevel::ERROR)) {                           \
      ::qn::log(::qn::LogLevel::ERROR, "[ERROR] file %s: line %d ", file, line); \
      ::qn::log(::qn::LogLevel::ERROR, __VA_ARGS__);                         \
    }                                                                        \
  } while (0)
#define QN_LOG_ERROR(...) QN_LOG_ERROR_AT(__FILE__, __LINE__, __VA_ARGS__)
