#pragma once
// The device: model, system version, idiom, orientation and battery. The battery is read from the machine's
// power-supply directory (/sys/class/power_supply) when it has a battery.
#include <string>

#include "base/RefCounted.h"
#include "uikit/UIGeometry.h"

class UIDevice : public qn::RefCounted {
 public:
  static UIDevice* currentDevice();

  std::string name() const;
  std::string model() const;
  std::string systemName() const { return "iOS"; }
  std::string systemVersion() const;
  UIUserInterfaceIdiom userInterfaceIdiom() const;
  UIDeviceOrientation orientation() const;
  void beginGeneratingDeviceOrientationNotifications() { ++_orientationObservers; }
  void endGeneratingDeviceOrientationNotifications() {
    if (_orientationObservers > 0) --_orientationObservers;
  }
  bool isGeneratingDeviceOrientationNotifications() const { return _orientationObservers > 0; }

  bool isBatteryMonitoringEnabled() const { return _batteryMonitoring; }
  void setBatteryMonitoringEnabled(bool on) { _batteryMonitoring = on; }
  // 0.0 to 1.0; -1.0 while monitoring is off or when the level is unknown.
  float batteryLevel() const;
  // Unknown while monitoring is off.
  UIDeviceBatteryState batteryState() const;

 private:
  bool _batteryMonitoring{false};
  int _orientationObservers{0};
};
