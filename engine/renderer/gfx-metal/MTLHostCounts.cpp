// The Metal host layer's counters for a Metal device (the run's end-of-run report reads them).
#include "metal/MTLDevice.h"
#include "renderer/gfx-metal/MTLDevice.h"

namespace qn {
namespace gfx {

bool metalHostCounts(Device* device, int waitMs, MetalHostCounts* out) {
  auto* metal = dynamic_cast<QNMTLDevice*>(device);
  MTLDevice* host = metal != nullptr ? metal->getMTLDevice() : nullptr;
  if (host == nullptr) return false;
  if (waitMs > 0) host->hostWaitIdle(waitMs);
  const MTLHostDeviceStats s = host->hostStats();
  out->commandBuffers = s.completed;
  out->renderPasses = s.renderPasses;
  out->draws = s.draws;
  return true;
}

}  // namespace gfx
}  // namespace qn
