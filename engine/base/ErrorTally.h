#pragma once
// The run's count of failures a game developer must fix, by kind. The places that report them (the log, for
// every error line it writes; the binding call wrapper, the shader compiler, the image and audio loaders, the
// script engine's hook calls and its uncaught errors) add to it; a host such as `quarn run` reads it for its
// summary and exit code. Any thread.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qn {

enum class ErrorKind : int {
  Script = 0,   // uncaught exceptions, unhandled rejections, engine fatal errors
  Binding,      // a script call of a native function that failed ("Failed to invoke ...")
  Engine,       // every error the engine logs (numbered ones and failed assertions among them)
  Shader,       // a shader stage that did not compile
  Asset,        // an image or sound that could not be loaded
  MissingHook,  // a script method native code calls that the script does not define (counted once per VM)
};
constexpr int kErrorKindCount = 6;

void countError(ErrorKind kind);
uint64_t errorCount(ErrorKind kind);
uint64_t totalErrorCount();

// A missing hook: counted as an error the first time a VM misses it (returns true then, so the caller
// reports it once); every call is counted for the end of the run.
bool noteMissingHook(const std::string& name, uint64_t vmGeneration);
// (hook name, calls missed) in the order the hooks were first missed.
std::vector<std::pair<std::string, uint64_t>> missingHookCalls();

// Where a shader instance comes from, for its compile errors: the program library notes it when it makes
// the shader ("effect 'unlit', program 'unlit|vs:fs', defines USE_X=1"), the device's compiler names it when
// a stage fails. Keyed by the shader's name.
void noteShaderOrigin(const std::string& shaderName, const std::string& origin);
std::string shaderOrigin(const std::string& shaderName);  // empty when none was noted

// The report of one failure that is counted under a kind of its own: a failed binding call and the reasons
// logged before it, an uncaught script error and the lines that describe it. While one is open on a thread,
// the engine errors that thread counts are held in it; countReportedError settles it: the held errors were
// the failure's own lines and are not counted again. One that closes unsettled counts what it held (into the
// report around it, if any): those were errors of their own. Reports nest; the innermost is the one settled,
// and once settled it holds nothing more.
// Opening and closing one costs a few instructions: the binding wrappers open one around every call.
class ErrorReport {
 public:
  ErrorReport() noexcept : _outer(open) { open = this; }
  ~ErrorReport() {
    open = _outer;
    if (_held > 0) release();
  }
  ErrorReport(const ErrorReport&) = delete;
  ErrorReport& operator=(const ErrorReport&) = delete;

 private:
  friend struct ErrorReportChain;
  void release();  // an unsettled report's errors, to the one around it or the run's count

  static inline thread_local ErrorReport* open = nullptr;  // this thread's innermost
  ErrorReport* _outer;
  uint64_t _held{0};  // 0 once settled
  bool _settled{false};
  bool _conversionHeld{false};  // a conversion's report is among _held
};

// Counts one error of `kind` as the failure the innermost open report of this thread describes (or simply
// counts it when none is open).
void countReportedError(ErrorKind kind);
// An engine error of a conversion of script values (a field of a record that is missing or does not
// convert): the conversions of one call make one error however many fields they report, held by the innermost
// open report like any engine error (counted on its own when none is open).
void countConversionError();
// Settles the innermost open report with no count: what it logged was a notice, not a failure.
void settleReportAsNotice();

// Back to a fresh run (tests).
void resetErrorCounts();

}  // namespace qn
