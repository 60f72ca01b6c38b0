#pragma once
// qn::Device: static functions through which the device script bindings reach the platform's
// operating-system interfaces. Each call finds the interface anew. With no current application, or when
// the platform has no interface of the kind, a call does nothing and returns the neutral value (0, 1.0 for
// the pixel ratio so that callers dividing by it stay in points, -1.0 for an unknown battery level, zero
// motion, empty text).
#include <string>

#include "math/Vec4.h"
#include "platform/interfaces/modules/IAccelerometer.h"
#include "platform/interfaces/modules/INetwork.h"
#include "platform/interfaces/modules/IScreen.h"

namespace qn {

class Device final {
 public:
  using MotionValue = IAccelerometer::MotionValue;
  using Orientation = IScreen::Orientation;
  using NetworkType = INetwork::NetworkType;

  Device() = delete;

  static int getDPI();
  static float getDevicePixelRatio();
  static void setKeepScreenOn(bool keepScreenOn);
  static void setAccelerometerEnabled(bool isEnabled);
  static void setAccelerometerInterval(float interval);
  static const MotionValue& getDeviceMotionValue();
  static Orientation getDeviceOrientation();
  static std::string getDeviceModel();
  static void vibrate(float duration);
  static float getBatteryLevel();
  static NetworkType getNetworkType();
  static Vec4 getSafeAreaEdge();
};

}  // namespace qn
