/*
 * Formats a printf-style message, makes sure it ends in a newline, and writes and flushes it to
 * standard output under one process-wide lock.
 */
#include "audio/apple/AudioMacros.h"

#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>

namespace qn {
namespace audio {

void writeLine(const char* format, ...) {
  char stackBuf[512];
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(stackBuf, sizeof stackBuf, format, args);
  va_end(args);
  std::string line;
  // The returned length leaves out the terminator, so 512 already means a cut text; the second
  // pass needs the copy because the first used up args.
  if (n >= static_cast<int>(sizeof stackBuf)) {
    line.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(line.data(), line.size(), format, copy);
    line.resize(static_cast<size_t>(n));
  } else if (n > 0) {
    line.assign(stackBuf, static_cast<size_t>(n));
  }
  va_end(copy);
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  // One write per line, so that lines of different threads do not interleave.
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace audio
}  // namespace qn
