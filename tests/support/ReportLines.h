#pragma once
// Binding reports carry, after the line the bindings' own tests compare, where script made the call and
// which argument was refused (" (called at test.js:1:4)", ": argument 1 must be a string, not a boolean").
// Those tests compare the lines without it; tests/game/quarn_run_errors_test.cpp checks it.
#include <regex>
#include <string>

namespace qn {
namespace test {

inline std::string withoutCallSite(const std::string& line) {
  static const std::regex calledAt(R"( \(called at [^\n]*\)(\n?)$)");
  static const std::regex refused(R"(^(Error processing arguments): argument \d+ must be [^\n]*)");
  return std::regex_replace(std::regex_replace(line, calledAt, "$1"), refused, "$1");
}

}  // namespace test
}  // namespace qn
