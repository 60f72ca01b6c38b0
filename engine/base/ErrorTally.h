#pragma once
// The run's count of failures a game developer must fix, by kind. The places that report them (the binding
// call wrapper, the numbered engine messages, the shader compiler, the image and audio loaders, the script
// engine's hook calls and its uncaught errors) add to it; a host such as `quarn run` reads it for its summary
// and exit code. Any thread.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qn {

enum class ErrorKind : int {
  Script = 0,   // uncaught exceptions, unhandled rejections, engine fatal errors
  Binding,      // a script call of a native function that failed ("Failed to invoke ...")
  Engine,       // numbered engine errors and failed assertions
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

// Back to a fresh run (tests).
void resetErrorCounts();

}  // namespace qn
