#include "game/HostRender.h"

#include <algorithm>
#include <cstdio>

#include "metal/MTLDevice.h"
#include "renderer/gfx-metal/MTLDevice.h"

namespace qn {
namespace game {

void rasterizeOnHostMetal() {
  MTLHostConfig config = MTLHostGetConfig();
  config.rasterize = true;
  MTLHostSetConfig(config);
}

bool hostGpuCounts(gfx::Device* device, int waitMs, HostGpuCounts* out) {
  auto* metal = dynamic_cast<gfx::QNMTLDevice*>(device);
  MTLDevice* host = metal != nullptr ? metal->getMTLDevice() : nullptr;
  if (host == nullptr) return false;
  if (waitMs > 0) host->hostWaitIdle(waitMs);
  const MTLHostDeviceStats s = host->hostStats();
  out->commandBuffers = s.completed;
  out->renderPasses = s.renderPasses;
  out->draws = s.draws;
  out->executedDraws = s.rasterizedDraws;
  out->notExecutedDraws = s.unrasterizedDraws;
  out->dispatches = s.dispatches;
  out->notExecutedDispatches = s.unexecutedDispatches;
  return true;
}

std::string hostGpuLine(const HostGpuCounts& c) {
  auto u = [](uint64_t v) { return static_cast<unsigned long long>(v); };
  char text[320];
  std::snprintf(text, sizeof(text),
                "quarn: gpu: %llu command buffers, %llu render passes, %llu draws (%llu executed, %llu not executed",
                u(c.commandBuffers), u(c.renderPasses), u(c.draws), u(c.executedDraws), u(c.notExecutedDraws));
  std::string line = text;
  const uint64_t recordedDraws = c.draws - std::min(c.draws, c.executedDraws + c.notExecutedDraws);
  if (recordedDraws > 0) line += ", " + std::to_string(recordedDraws) + " recorded only";
  std::snprintf(text, sizeof(text), "), %llu dispatches (0 executed, %llu not executed)", u(c.dispatches),
                u(c.notExecutedDispatches));
  return line + text;
}

}  // namespace game
}  // namespace qn
