#pragma once
#include <string>
// Faults the recording back end can be told to show, for tests of failure paths.

namespace qn {
namespace test {

// While on, every recording device's buffer creation yields nothing, as a back end out of memory does.
void refuseRecordingBuffers(bool refuse);

// While set (non-empty), a command-buffer call whose logged text starts with the prefix (for example
// "bindDescriptorSet(0") throws std::runtime_error instead of being recorded, as a failing step of a frame
// would; an empty prefix switches it off.
void failRecordedCommandsStartingWith(const std::string& prefix);

}  // namespace test
}  // namespace qn
