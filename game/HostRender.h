#pragma once
// What `quarn run` asks of the host's CPU Metal layer (apart from main.cpp, whose Foundation names clash
// with Metal's).
#include <cstdint>
#include <string>

namespace qn {
namespace gfx {
class Device;
}
namespace game {

// Devices made from now on rasterise their draws (see docs/HOST.md): called before the game starts.
void rasterizeOnHostMetal();

// What the Metal host layer did with the work of a run. Draws and dispatches that reached the device are
// executed (their shaders ran), not executed (their shaders cannot run here, or the device refused them: a
// validation error, nothing recorded) or recorded only (the layer was not asked to execute).
struct HostGpuCounts {
  uint64_t commandBuffers{0};
  uint64_t renderPasses{0};
  uint64_t draws{0}, executedDraws{0}, notExecutedDraws{0};
  uint64_t dispatches{0}, executedDispatches{0}, notExecutedDispatches{0};
  uint64_t refusedDraws{0}, refusedDispatches{0};  // of the not executed, those the device refused
  uint64_t notExecuted() const { return notExecutedDraws + notExecutedDispatches; }
};

// The counts of the host Metal device behind a graphics device (after waiting at most waitMs for the work in
// flight, none for 0). False for any other device.
bool hostGpuCounts(gfx::Device* device, int waitMs, HostGpuCounts* out);

// "quarn: gpu: ..." as the run's summary prints it (without the newline).
std::string hostGpuLine(const HostGpuCounts& c);

}  // namespace game
}  // namespace qn
