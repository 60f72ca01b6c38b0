/*
 * Reads the charge from UIKit, switching monitoring on first because the level is -1 without it.
 */
#include "platform/apple/modules/Battery.h"

#include "uikit/UIDevice.h"

namespace qn {

float Battery::getBatteryLevel() const {
  UIDevice* device = UIDevice::currentDevice();
  device->setBatteryMonitoringEnabled(true);
  return device->batteryLevel();
}

}  // namespace qn
