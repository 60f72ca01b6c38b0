#pragma once
// Motion through the shared QNMotionDispatcher, which drives CoreMotion's manager.
#include "base/RefCounted.h"
#include "platform/interfaces/modules/IAccelerometer.h"

class CMMotionManager;

namespace qn {

class QNMotionDispatcher {
 public:
  static QNMotionDispatcher* sharedMotionDispatcher();
  // Forgets the shared instance (tests; the phone keeps it for the process).
  static void destroySharedMotionDispatcher();

  void setMotionEnabled(bool enabled);
  void setMotionInterval(float seconds);
  // The dispatcher's own values, refreshed from the current sample.
  const IAccelerometer::MotionValue& getMotionValue();

  bool isEnabled() const { return _enabled; }
  float getInterval() const { return _interval; }

 private:
  QNMotionDispatcher();
  ~QNMotionDispatcher();
  CMMotionManager* _motionManager;  // one reference
  IAccelerometer::MotionValue _motionValue;
  float _interval{1.0F / 60.0F};
  bool _enabled{false};
};

class Accelerometer : public IAccelerometer {
 public:
  void setAccelerometerEnabled(bool isEnabled) override;
  void setAccelerometerInterval(float intervalInSeconds) override;
  const MotionValue& getDeviceMotionValue() override;
};

}  // namespace qn
