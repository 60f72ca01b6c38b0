#pragma once
// Faults the recording back end can be told to show, for tests of failure paths.

namespace qn {
namespace gfx {
namespace test {

// While on, every recording device's buffer creation yields nothing, as a back end out of memory does.
void refuseRecordingBuffers(bool refuse);

}  // namespace test
}  // namespace gfx
}  // namespace qn
