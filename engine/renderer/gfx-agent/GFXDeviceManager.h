#pragma once
// Creates the one graphics device of the process: the GPU back end wrapped in the device agent, or the
// empty device on the calling thread when the GPU back end cannot be initialised.
#include <new>

#include "renderer/gfx-base/GFXDevice.h"

namespace qn {
namespace gfx {

class DeviceManager final {
 public:
  // Constructs (does not initialise) the GPU back end's device; null when there is none. The Metal back
  // end installs its creator here; until it does, device creation falls back to the empty device.
  using DeviceCreator = Device* (*)();
  static DeviceCreator metalDeviceCreator;

  // While true, every created device is wrapped in a DeviceAgent. Cleared once by the fallback.
  static bool useDeviceThread;

  // The process-wide default description; the pipelines fill in its binding mapping before start-up.
  static DeviceInfo& getDefaultDeviceInfo();

  static Device* create();
  static Device* create(const DeviceInfo& info);

  template <typename T>
  static bool createDeviceOfType(const DeviceInfo& info, Device*& out) {
    return createDevice(new (std::nothrow) T(), info, out);
  }

  // Wraps (when useDeviceThread) and initialises a constructed device; deletes it on failure.
  static bool createDevice(Device* device, const DeviceInfo& info, Device*& out);
};

}  // namespace gfx
}  // namespace qn
