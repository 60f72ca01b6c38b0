#pragma once
// CoreMotion's motion manager for a headless host. The device's sensors are process-wide and fed by tests or
// the host (qn::host::MotionSensors); a manager samples them while its updates run, like the platform's
// pull interface: accelerometerData and deviceMotion are null until updates have started and a sample exists.
#include <cstdint>

#include "base/RefCounted.h"

// Accelerations in g, rotation rates in radians per second, as the platform reports them.
struct CMAcceleration {
  double x{0};
  double y{0};
  double z{0};
};
struct CMRotationRate {
  double x{0};
  double y{0};
  double z{0};
};

class CMLogItem : public qn::RefCounted {
 public:
  // Seconds on the host's monotonic clock when the sample was taken.
  double timestamp() const { return _timestamp; }

 protected:
  double _timestamp{0};
};

class CMAccelerometerData : public CMLogItem {
 public:
  CMAccelerometerData(CMAcceleration a, double t) : _acceleration(a) { _timestamp = t; }
  CMAcceleration acceleration() const { return _acceleration; }

 private:
  CMAcceleration _acceleration;
};

class CMDeviceMotion : public CMLogItem {
 public:
  CMDeviceMotion(CMAcceleration user, CMAcceleration gravity, CMRotationRate rate, double t)
      : _user(user), _gravity(gravity), _rate(rate) {
    _timestamp = t;
  }
  CMAcceleration userAcceleration() const { return _user; }
  CMAcceleration gravity() const { return _gravity; }
  CMRotationRate rotationRate() const { return _rate; }

 private:
  CMAcceleration _user;
  CMAcceleration _gravity;
  CMRotationRate _rate;
};

class CMMotionManager : public qn::RefCounted {
 public:
  CMMotionManager();
  ~CMMotionManager() override;
  CMMotionManager(const CMMotionManager&) = delete;
  CMMotionManager& operator=(const CMMotionManager&) = delete;

  bool isAccelerometerAvailable() const;
  bool isDeviceMotionAvailable() const;
  bool isAccelerometerActive() const { return _accelerometerActive; }
  bool isDeviceMotionActive() const { return _deviceMotionActive; }

  // Seconds; the hardware cannot go below 0.01 (100 Hz), so smaller values read back as 0.01.
  double accelerometerUpdateInterval() const { return _accelerometerInterval; }
  void setAccelerometerUpdateInterval(double seconds);
  double deviceMotionUpdateInterval() const { return _deviceMotionInterval; }
  void setDeviceMotionUpdateInterval(double seconds);

  // Starting an unavailable sensor does nothing, as on the phone.
  void startAccelerometerUpdates();
  void stopAccelerometerUpdates();
  void startDeviceMotionUpdates();
  void stopDeviceMotionUpdates();

  // The latest sample while updates run; after a stop, the last sample taken; null before any.
  CMAccelerometerData* accelerometerData();
  CMDeviceMotion* deviceMotion();

 private:
  bool _accelerometerActive{false};
  bool _deviceMotionActive{false};
  double _accelerometerInterval{0.01};
  double _deviceMotionInterval{0.01};
  qn::IntrusivePtr<CMAccelerometerData> _accelerometerData;
  qn::IntrusivePtr<CMDeviceMotion> _deviceMotion;
};

namespace qn {
namespace host {

// The device's motion sensors. Values may be set from any thread.
class MotionSensors {
 public:
  // Both are available by default.
  static void setAccelerometerAvailable(bool available);
  static void setDeviceMotionAvailable(bool available);
  // Raw accelerometer in g (gravity included).
  static void setAcceleration(CMAcceleration acceleration);
  // Fused motion: user acceleration and gravity in g, rotation in radians per second.
  static void setDeviceMotion(CMAcceleration user, CMAcceleration gravity, CMRotationRate rotationRate);
  // Back to available sensors with no samples, counters at zero.
  static void reset();

  // How often updates were really started (a start while running does not count).
  static uint64_t accelerometerStarts();
  static uint64_t deviceMotionStarts();
  static int managerCount();
};

}  // namespace host
}  // namespace qn
