#pragma once
// Binding reports carry, after the line the bindings' own tests compare, where script made the call and
// which argument was refused (" (called at test.js:1:4)", ": argument 1 must be a string, not a boolean").
// Those tests compare the lines without it; tests/game/quarn_run_errors_test.cpp checks it.
#include <initializer_list>
#include <regex>
#include <string>
#include <vector>

#include "support/LogCapture.h"

namespace qn {
namespace test {

using Lines = std::vector<std::string>;

// Expected lines one group after another.
inline Lines cat(std::initializer_list<Lines> parts) {
  Lines out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// What a generated binding in `source` (such as "jsb_scene_auto") reports, its line number masked, when it refuses
// a call's arguments, and when a call has the wrong number of them.
inline Lines refusedArguments(const std::string& source, const std::string& binding) {
  return {"jsb: ERROR: File bindings/auto/" + source + ": Line: #, Function: " + binding, "Error processing arguments",
          "E/ [ERROR] Failed to invoke " + binding};
}
inline Lines wrongArgumentCount(const std::string& source, const std::string& binding, size_t got, size_t expected) {
  return {"[SE_ERROR]  (bindings/auto/" + source + ", #): wrong number of arguments: " + std::to_string(got) +
              ", was expecting " + std::to_string(expected),
          "E/ [ERROR] Failed to invoke " + binding};
}

inline std::string withoutCallSite(const std::string& line) {
  static const std::regex calledAt(R"( \(called at [^\n]*\)(\n?)$)");
  static const std::regex refused(R"(^(Error processing arguments): argument \d+ must be [^\n]*)");
  return std::regex_replace(std::regex_replace(line, calledAt, "$1"), refused, "$1");
}

// A capture's lines as the binding tables state them: without the call site, one line per message, the
// reporting source's line number and the caller's position as '#' (they move whenever a source is edited).
inline std::vector<std::string> tableLines(const LogCapture& log) {
  static const std::regex lineNo("Line: [0-9]+");
  static const std::regex position(", [0-9]+\\)");
  std::vector<std::string> out;
  for (std::string t : log.messages()) {
    while (!t.empty() && t.back() == '\n') t.pop_back();  // messages that end in their own newline
    out.push_back(std::regex_replace(std::regex_replace(withoutCallSite(t), lineNo, "Line: #"), position, ", #)"));
  }
  return out;
}

}  // namespace test
}  // namespace qn
