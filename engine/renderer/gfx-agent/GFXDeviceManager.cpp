/*
 * Picks the process's graphics device: an existing one wins whatever the info says, then the
 * installed creator's, then EmptyDevice. Both new candidates go through createDevice, which hands
 * a device out only once initialize has succeeded.
 */
#include "renderer/gfx-agent/GFXDeviceManager.h"

#include <new>

#include "base/Log.h"
#include "renderer/gfx-agent/DeviceAgent.h"
#include "renderer/gfx-empty/GFXEmpty.h"

namespace qn {
namespace gfx {

DeviceManager::DeviceCreator DeviceManager::metalDeviceCreator = nullptr;
bool DeviceManager::useDeviceThread = true;

DeviceInfo& DeviceManager::getDefaultDeviceInfo() {
  static DeviceInfo info;
  return info;
}

Device* DeviceManager::create() {
  DeviceInfo info = getDefaultDeviceInfo();
  return create(info);
}

Device* DeviceManager::create(const DeviceInfo& info) {
  if (Device* existing = Device::getInstance()) return existing;
  Device* out = nullptr;
  if (metalDeviceCreator && createDevice(metalDeviceCreator(), info, out)) return out;
  // Has to precede the next call, because createDevice reads the flag to decide on wrapping.
  useDeviceThread = false;
  if (createDeviceOfType<EmptyDevice>(info, out)) return out;
  return nullptr;
}

bool DeviceManager::createDevice(Device* device, const DeviceInfo& info, Device*& out) {
  if (!device) {
    QN_LOG_ERROR("Graphics device could not be allocated");
    return false;
  }
  if (useDeviceThread) {
    auto* agent = new (std::nothrow) DeviceAgent(device);
    if (!agent) {
      QN_LOG_ERROR("Graphics device agent could not be allocated");
      delete device;
      return false;
    }
    device = agent;
  }
  if (device->initialize(info)) {
    out = device;
    return true;
  }
  // With wrapping on, device is the agent by now, so the delete goes to the agent and not to the
  // bare back end.
  delete device;
  return false;
}

}  // namespace gfx
}  // namespace qn
