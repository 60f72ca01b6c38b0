#pragma once
// Levelled log: one time-stamped line per message on standard output.
// Callers test the level first (the QN_LOG* macros do), so a suppressed message costs no formatting.
// An error the log reports is a failure of the run: every ERROR or FATAL message counts once as an engine
// error (base/ErrorTally.h), printed or suppressed.
#include <cstdarg>
#include <cstddef>
#include <ctime>
#include <functional>
#include <string>

#include "base/ErrorTally.h"

namespace qn {

enum class LogLevel : int { FATAL = 0, ERROR = 1, WARN = 2, INFO = 3, DEBUG = 4 };

extern LogLevel logLevel;
extern const char* const logLevelNames[5];

inline bool logEnabled(LogLevel level) { return static_cast<int>(level) <= static_cast<int>(logLevel); }

inline bool countsAsError(LogLevel level) { return static_cast<int>(level) <= static_cast<int>(LogLevel::ERROR); }

// The most characters a line holds before its newline.
constexpr size_t kLogLineLimit = 4092;

// Where a cut of text after `cut` bytes leaves no UTF-8 sequence in pieces: `cut`, or before the lead byte of
// a last sequence the cut would split.
size_t wholeUtf8Cut(const char* text, size_t cut);

// Writes one line: "%02d:%02d:%02d " + "[LEVEL]: " + message + "\n", at most 4,092 characters before the
// newline. Does not test the level. An ERROR or FATAL line counts one engine error.
void log(LogLevel level, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
void logv(LogLevel level, const char* format, va_list args);
// The same line, not counted: a further line of an error already counted (the message after its header),
// or the line of an error counted under a kind of its own (a shader that did not compile, a missing sound).
void logUncounted(LogLevel level, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
void logvUncounted(LogLevel level, const char* format, va_list args);

// Test and host hooks. A sink receives each finished line (newline included) instead of standard output;
// a clock supplies the local wall-clock time used for the prefix.
using LogSink = std::function<void(LogLevel, const char* line)>;
using LogClock = std::function<std::tm()>;
void setLogSink(LogSink sink);  // empty: back to standard output
void setLogClock(LogClock clock); // empty: back to the system clock

// Where a source file lies, for the engine's error lines: `file` (a __FILE__) without the build's source root,
// and without "engine/" for the engine's own files ("3d/assets/Mesh.cpp", as the errors that name their file
// by hand write it), so no line shows a path of the machine that built the program. Other names as given.
const char* sourceFileName(const char* file);

// The message line of an engine error: the message, then where script called the engine from when a script
// call is running (" (called at main.js:7:3)", unless the message names it already). Not counted.
void logErrorMessage(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

}  // namespace qn

// A suppressed error is still counted.
#define QN_LOG_AT(level, ...)                                          \
  do {                                                                 \
    if (::qn::logEnabled(level)) {                                     \
      ::qn::log(level, __VA_ARGS__);                                   \
    } else if (::qn::countsAsError(level)) {                           \
      ::qn::countError(::qn::ErrorKind::Engine);                       \
    }                                                                  \
  } while (0)
#define QN_LOGF(...) QN_LOG_AT(::qn::LogLevel::FATAL, __VA_ARGS__)
#define QN_LOGE(...) QN_LOG_AT(::qn::LogLevel::ERROR, __VA_ARGS__)
#define QN_LOGW(...) QN_LOG_AT(::qn::LogLevel::WARN, __VA_ARGS__)
#define QN_LOGI(...) QN_LOG_AT(::qn::LogLevel::INFO, __VA_ARGS__)
#define QN_LOGD(...) QN_LOG_AT(::qn::LogLevel::DEBUG, __VA_ARGS__)


// Engine errors: "[ERROR] file %s: line %d " then the message (with the script call site, see
// logErrorMessage), two ERROR lines of one error, counted once under `kind` (QN_LOG_ERROR_AT: an engine
// error). QN_LOG_ERROR_MORE_AT writes the same two lines uncounted: a further message of the error just
// counted.
#define QN_LOG_ERROR_MORE_AT(file, line, ...)                                              \
  do {                                                                                  \
    if (::qn::logEnabled(::qn::LogLevel::ERROR)) {                                      \
      ::qn::logUncounted(::qn::LogLevel::ERROR, "[ERROR] file %s: line %d ", file, line); \
      ::qn::logErrorMessage(__VA_ARGS__);                                               \
    }                                                                                   \
  } while (0)
#define QN_LOG_ERROR_AS_AT(kind, file, line, ...)       \
  do {                                                 \
    ::qn::countError(kind);                            \
    QN_LOG_ERROR_MORE_AT(file, line, __VA_ARGS__);     \
  } while (0)
#define QN_LOG_ERROR_AT(file, line, ...) QN_LOG_ERROR_AS_AT(::qn::ErrorKind::Engine, file, line, __VA_ARGS__)
#define QN_LOG_ERROR(...) QN_LOG_ERROR_AT(::qn::sourceFileName(__FILE__), __LINE__, __VA_ARGS__)
