#include "game/RunReport.h"

#include <cstring>

namespace qn {
namespace game {

RunReport& RunReport::shared() {
  static RunReport report;
  return report;
}

void RunReport::startupScriptBegins(const std::string& script) {
  std::lock_guard<std::mutex> lock(_currentMutex);
  _current = script;
  _currentReason.clear();
}

std::string RunReport::currentStartupScript() const {
  std::lock_guard<std::mutex> lock(_currentMutex);
  return _current;
}

void RunReport::startupScriptEnded(const std::string& script, bool ok, bool emptyFile, const std::string& position) {
  std::string reason;
  {
    std::lock_guard<std::mutex> lock(_currentMutex);
    reason = std::move(_currentReason);
    _current.clear();
    _currentReason.clear();
  }
  if (ok || emptyFile) return;
  if (reason.empty()) reason = "it did not run to completion (see the log above)";
  // A reason that already names a place ends with "(file:line:column)".
  if (!position.empty() && (reason.empty() || reason.back() != ')')) reason += " (" + position + ")";
  _failures.push_back(StartupFailure{script, reason});
  if (_onFailure) _onFailure(_failures.back());
}

void RunReport::scriptErrorReported(const char* location, const char* message, const char* stack) {
  static const char* const kNotices[] = {"handlerAddedAfterPromiseRejected", "rejectAfterPromiseResolved",
                                         "resolveAfterPromiseResolved"};
  const char* msg = message != nullptr ? message : "";
  if (location != nullptr && location[0] == '\0') {
    for (const char* notice : kNotices) {
      if (std::strcmp(msg, notice) == 0) return;
    }
  }
  _errors.fetch_add(1, std::memory_order_relaxed);
  std::lock_guard<std::mutex> lock(_currentMutex);
  if (!_current.empty() && _currentReason.empty()) _currentReason = describe(msg, stack);
}

void RunReport::reset() {
  _errors.store(0, std::memory_order_relaxed);
  _failures.clear();
  {
    std::lock_guard<std::mutex> lock(_currentMutex);
    _current.clear();
    _currentReason.clear();
  }
  _onFailure = nullptr;
}

std::string RunReport::describe(const char* message, const char* stack) {
  std::string out = message != nullptr ? message : "";
  // Stack frames read " - [0]function@file:line:column".
  const char* frames = stack != nullptr ? stack : "";
  if (std::strncmp(frames, " - [0]", 6) == 0) {
    std::string first(frames + 6, std::strcspn(frames + 6, "\n"));
    size_t at = first.find('@');
    if (at != std::string::npos && at + 1 < first.size()) out += " (" + first.substr(at + 1) + ")";
  }
  return out;
}

}  // namespace game
}  // namespace qn
