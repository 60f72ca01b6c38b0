#pragma once
// The command line of the host program `quarn`: the options of `quarn run`, parsed strictly (every value
// checked, options and the bundle in any order), the help texts and the exit codes.
#include <string>
#include <vector>

#include "uikit/UIHost.h"

namespace qn {
namespace game {

// What a run of `quarn` ends with.
enum ExitCode : int {
  kExitOk = 0,            // the run ended as asked: frame limit, the script's exit, a terminate event
  kExitFailed = 1,        // the game could not start (bundle, launch, a start-up script) or its frame was not saved
  kExitUsage = 2,         // a bad command line, an unusable events file or --dump-frame path
  kExitTimedOut = 3,      // --timeout ran out
  kExitScriptErrors = 4,  // --fail-on-error, and script errors were reported or draws or dispatches not executed
  kExitCloseStuck = 5,    // a script still ran when --close-timeout ran out after the close, and was stopped
  kExitOutOfMemory = 6,   // the script heap reached its limit and the script was stopped
};

struct RunOptions {
  std::string bundle;
  long long frames{-1};  // -1: no frame limit; 0: start-up only
  long fps{0};           // 0: the platform's own rate
  qn::host::UIHostConfig host;  // screen and fast mode
  std::string eventsFile;
  std::string dumpFrame;
  std::string apiDump;  // the bound members' signatures, written at the first frame (docs/API.md's source)
  double closeTimeout{5.0};
  double timeout{0};  // 0: none
  long long heapLimitMb{0};  // 0: the script engine's own limit
  long long httpBodyLimitMb{0};  // 0: the HTTP client's own bound (512 MB)
  bool failOnError{false};
};

enum class ParseOutcome { Run, Help, Error };

// args are the words after "run". On Error, error names the option and the bad value.
ParseOutcome parseRunOptions(const std::vector<std::string>& args, RunOptions& out, std::string& error);

const char* usageText();    // one line per command, for errors
const char* mainHelpText();  // quarn --help (followed by the run help)
const char* runHelpText();   // quarn run --help

}  // namespace game
}  // namespace qn
