#pragma once
// Turns on the host Metal layer's rasteriser (every draw's shaders run over its pixels) for the life of a
// test, and puts the host's configuration back when the test ends, pass or fail.
#include "metal/MTLDevice.h"

namespace qn {
namespace test {

struct HostRasterizing {
  HostRasterizing() {
    MTLHostConfig config = MTLHostGetConfig();
    config.rasterize = true;
    MTLHostSetConfig(config);
  }
  ~HostRasterizing() { MTLHostResetConfig(); }
  HostRasterizing(const HostRasterizing&) = delete;
  HostRasterizing& operator=(const HostRasterizing&) = delete;
};

}  // namespace test
}  // namespace qn
