#pragma once
// What a host program needs to hear from a run of the game: the start-up scripts that failed and why, and
// how many script errors and other failures were reported. The game application fills it in (its runScript and
// handleException); `quarn run` reads it to end a run whose start-up failed, to count errors in its summary
// and to turn them into an exit code. Main thread only, except scriptErrors(), currentStartupScript() and the
// static counts (they read the run's tally, which any thread may): a summary printed from another thread
// reads those.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace qn {
namespace game {

class RunReport {
 public:
  struct StartupFailure {
    std::string script;  // as the application ran it ("main.js")
    std::string reason;  // the first error reported while it ran, with where it was thrown
  };
  using FailureHandler = std::function<void(const StartupFailure&)>;

  static RunReport& shared();

  // Around each start-up script. A script that did not run to completion is a failure, except an empty
  // file: it has nothing to run.
  void startupScriptBegins(const std::string& script);
  // position ("main.js:2:11") places a failure whose report has no stack, such as a syntax error.
  void startupScriptEnded(const std::string& script, bool ok, bool emptyFile, const std::string& position = {});
  // Called for each failure as it happens.
  void setStartupFailureHandler(FailureHandler handler) { _onFailure = std::move(handler); }

  // A report that reached the application's exception handler. Uncaught exceptions, unhandled
  // rejections and fatal errors count as script errors; the three promise notices (a handler added late,
  // a promise settled twice) do not.
  void scriptErrorReported(const char* location, const char* message, const char* stack);
  uint64_t scriptErrors() const { return _errors.load(std::memory_order_relaxed); }

  // Every failure of the run a developer must fix, of all kinds (base/ErrorTally.h): script errors, failed
  // binding calls, the engine's error lines, shader compile errors, images and sounds that did not load,
  // missing script hooks.
  static uint64_t errors();
  // "script 1, binding 0, engine 40, shader 0, asset 0, missing hook 0"
  static std::string countsByKind();
  // "1 script error and 2 failed binding calls": the kinds that have any, in words.
  static std::string describeCounts();
  // One line per missing hook: "_onLocalPositionUpdated: 600 calls".
  static std::vector<std::string> missingHookLines();

  const std::vector<StartupFailure>& startupFailures() const { return _failures; }
  // The start-up script running now; empty between them.
  std::string currentStartupScript() const;

  // Back to a fresh run (tests).
  void reset();

  // "Uncaught Error: boom" with the top frame of the stack when there is one: "Uncaught Error: boom
  // (main.js:3:9)".
  static std::string describe(const char* message, const char* stack);

 private:
  std::atomic<uint64_t> _errors{0};  // this report's; the run's tally has them too
  std::vector<StartupFailure> _failures;
  mutable std::mutex _currentMutex;
  std::string _current;
  std::string _currentReason;
  FailureHandler _onFailure;
};

}  // namespace game
}  // namespace qn
