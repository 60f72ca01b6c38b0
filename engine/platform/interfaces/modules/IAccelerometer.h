#pragma once
// Motion sensors: accelerometer switch, sampling interval and the latest motion values.
#include "platform/interfaces/OSInterface.h"

namespace qn {

class IAccelerometer : public OSInterface {
 public:
  // Accelerations in metres per second squared, rotation rates in degrees per second.
  struct MotionValue {
    float accelerationX{0.F};
    float accelerationY{0.F};
    float accelerationZ{0.F};
    float accelerationIncludingGravityX{0.F};
    float accelerationIncludingGravityY{0.F};
    float accelerationIncludingGravityZ{0.F};
    float rotationRateAlpha{0.F};
    float rotationRateBeta{0.F};
    float rotationRateGamma{0.F};
  };

  virtual void setAccelerometerEnabled(bool isEnabled) = 0;
  virtual void setAccelerometerInterval(float intervalInSeconds) = 0;
  virtual const MotionValue& getDeviceMotionValue() = 0;
};

}  // namespace qn
