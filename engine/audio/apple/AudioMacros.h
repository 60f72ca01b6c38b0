#pragma once
// The audio modules' low-level messages: written to standard output whatever the log level, each line
// "<severity letter>/<module> (<number>): <text>".
#include <cstdio>

namespace qn {
namespace audio {

// printf-style; a newline is added when the text has none, and the line is flushed at once (several
// threads write these).
void writeLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace audio
}  // namespace qn
