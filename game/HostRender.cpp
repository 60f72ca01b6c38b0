/*
 * Switches the host Metal layer to rasterising, and later turns its statistics into the counts and
 * the one-line summary of a run. Refused work is folded into both the totals and the not executed
 * counts, so hostGpuLine can derive the recorded only remainder by subtraction.
 */
#include "game/HostRender.h"

#include <algorithm>

#include "metal/MTLDevice.h"
#include "renderer/gfx-metal/MTLDevice.h"

namespace qn {
namespace game {

void rasterizeOnHostMetal() {
  // Read, change, write back: the other fields of the configuration keep their values.
  MTLHostConfig config = MTLHostGetConfig();
  config.rasterize = true;
  MTLHostSetConfig(config);
}

bool hostGpuCounts(gfx::Device* device, int waitMs, HostGpuCounts* out) {
  // A null device or one of another class gives a null pointer here, and the function returns
  // false with out untouched.
  auto* metal = dynamic_cast<gfx::QNMTLDevice*>(device);
  MTLDevice* host = metal != nullptr ? metal->getMTLDevice() : nullptr;
  if (host == nullptr) return false;
  // The wait comes before the snapshot, so work that finishes within it is in the counts.
  if (waitMs > 0) host->hostWaitIdle(waitMs);
  const MTLHostDeviceStats s = host->hostStats();
  out->commandBuffers = s.completed;
  out->renderPasses = s.renderPasses;
  // A refused draw reached the device and was not drawn: it counts among the draws, not executed.
  out->draws = s.draws + s.refusedDraws;
  out->executedDraws = s.rasterizedDraws;
  out->notExecutedDraws = s.unrasterizedDraws + s.refusedDraws;
  out->refusedDraws = s.refusedDraws;
  out->dispatches = s.dispatches + s.refusedDispatches;
  out->executedDispatches = s.executedDispatches;
  out->notExecutedDispatches = s.unexecutedDispatches + s.refusedDispatches;
  out->refusedDispatches = s.refusedDispatches;
  return true;
}

namespace {

// "N what (E executed, X not executed[: F refused by the device][, R recorded only])"
std::string workCounts(uint64_t all, const char* what, uint64_t executed, uint64_t notExecuted, uint64_t refused) {
  std::string s = std::to_string(all) + " " + what + " (" + std::to_string(executed) + " executed, " +
                  std::to_string(notExecuted) + " not executed";
  if (refused > 0) s += ": " + std::to_string(refused) + " refused by the device";
  // Capping the subtrahend at all keeps the unsigned subtraction from wrapping. With 10 draws, 6
  // executed and 3 not executed, 1 is left as recorded only.
  const uint64_t recorded = all - std::min(all, executed + notExecuted);
  if (recorded > 0) s += ", " + std::to_string(recorded) + " recorded only";
  return s + ")";
}

}  // namespace

std::string hostGpuLine(const HostGpuCounts& c) {
  return "quarn: gpu: " + std::to_string(c.commandBuffers) + " command buffers, " + std::to_string(c.renderPasses) +
         " render passes, " + workCounts(c.draws, "draws", c.executedDraws, c.notExecutedDraws, c.refusedDraws) +
         ", " + workCounts(c.dispatches, "dispatches", c.executedDispatches, c.notExecutedDispatches, c.refusedDispatches);
}

}  // namespace game
}  // namespace qn
