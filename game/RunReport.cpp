/*
 * Gathers the errors of a run and ties those of the start-up to the script that was running.
 * Between startupScriptBegins and startupScriptEnded, the first error passed to
 * scriptErrorReported is held as the reason, and the end call turns it into a failure or drops it.
 * Counts by kind live in the shared tally, which the summary texts read. The mutex guards only the
 * current script and its reason; the failure list and handler have no lock.
 */
#include "game/RunReport.h"

#include <cstring>

#include "base/ErrorTally.h"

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
    // The lock covers only the hand-over, so the failure handler below runs without it and can
    // call currentStartupScript() without deadlocking.
    std::lock_guard<std::mutex> lock(_currentMutex);
    reason = std::move(_currentReason);
    _current.clear();
    _currentReason.clear();
  }
  // The reason was cleared above even for a script that succeeded, so an error it survived is not
  // blamed on the next one.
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
  // The engine opened the report of this error: its lines are this count's, not engine errors of their own.
  if (location != nullptr && location[0] == '\0') {
    // Only an exact message with an empty, non-null location is a notice. It returns before both
    // counters and cannot become a failure's reason.
    for (const char* notice : kNotices) {
      if (std::strcmp(msg, notice) == 0) {
        qn::settleReportAsNotice();
        return;
      }
    }
  }
  _errors.fetch_add(1, std::memory_order_relaxed);
  qn::countReportedError(qn::ErrorKind::Script);
  std::lock_guard<std::mutex> lock(_currentMutex);
  // Later errors do not replace the first reason, and between start-up scripts nothing is stored.
  if (!_current.empty() && _currentReason.empty()) _currentReason = describe(msg, stack);
}

namespace {
struct KindWords {
  qn::ErrorKind kind;
  const char* key;       // in the counts line
  const char* singular;  // in words
  const char* plural;
};
constexpr KindWords kKinds[] = {
    {qn::ErrorKind::Script, "script", "script error", "script errors"},
    {qn::ErrorKind::Binding, "binding", "failed binding call", "failed binding calls"},
    {qn::ErrorKind::Engine, "engine", "engine error", "engine errors"},
    {qn::ErrorKind::Shader, "shader", "shader compile error", "shader compile errors"},
    {qn::ErrorKind::Asset, "asset", "asset load failure", "asset load failures"},
    {qn::ErrorKind::MissingHook, "missing hook", "missing script hook", "missing script hooks"},
};
// Compares the number of rows only: a new kind without a row stops the build, a repeated kind does
// not.
static_assert(sizeof(kKinds) / sizeof(kKinds[0]) == qn::kErrorKindCount, "every kind has its words");
}  // namespace

uint64_t RunReport::errors() { return qn::totalErrorCount(); }

std::string RunReport::countsByKind() {
  std::string out;
  for (const KindWords& k : kKinds) {
    if (!out.empty()) out += ", ";
    out += std::string(k.key) + " " + std::to_string(qn::errorCount(k.kind));
  }
  return out;
}

std::string RunReport::describeCounts() {
  std::vector<std::string> parts;
  for (const KindWords& k : kKinds) {
    const uint64_t n = qn::errorCount(k.kind);
    if (n > 0) parts.push_back(std::to_string(n) + " " + (n == 1 ? k.singular : k.plural));
  }
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    // Three parts join as "1 script error, 2 failed binding calls and 1 engine error"; with no
    // errors the result is empty.
    if (i > 0) out += i + 1 == parts.size() ? " and " : ", ";
    out += parts[i];
  }
  return out;
}

std::vector<std::string> RunReport::missingHookLines() {
  std::vector<std::string> out;
  for (const auto& hook : qn::missingHookCalls()) {
    out.push_back(hook.first + ": " + std::to_string(hook.second) + (hook.second == 1 ? " call" : " calls"));
  }
  return out;
}

// Clears the shared tally as well as this object, and drops the failure handler, which must be set
// again.
void RunReport::reset() {
  _errors.store(0, std::memory_order_relaxed);
  qn::resetErrorCounts();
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
