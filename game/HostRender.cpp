#include "game/HostRender.h"

#include "metal/MTLDevice.h"

namespace qn {
namespace game {

void rasterizeOnHostMetal() {
  MTLHostConfig config = MTLHostGetConfig();
  config.rasterize = true;
  MTLHostSetConfig(config);
}

}  // namespace game
}  // namespace qn
