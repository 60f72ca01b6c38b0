/*
 * Feeds the engine motion values from CoreMotion through one shared dispatcher. Accelerometer
 * objects hold no state of their own, so they share one switch and one sampling interval. The
 * dispatcher uses device motion where the hardware offers it and the bare accelerometer otherwise.
 * Updates have to be enabled before samples arrive; getMotionValue then converts the latest sample
 * on demand.
 */
#include "platform/apple/modules/Accelerometer.h"

#include "coremotion/CMMotionManager.h"

namespace qn {

namespace {
QNMotionDispatcher* gSharedDispatcher = nullptr;
// Standard gravity and the radian-to-degree factor, in single precision as the sensors deliver them.
constexpr float kGravity = 9.80665F;
constexpr float kRadToDeg = 57.29578F;
}  // namespace

QNMotionDispatcher* QNMotionDispatcher::sharedMotionDispatcher() {
  if (gSharedDispatcher == nullptr) gSharedDispatcher = new QNMotionDispatcher();
  return gSharedDispatcher;
}

void QNMotionDispatcher::destroySharedMotionDispatcher() {
  delete gSharedDispatcher;
  gSharedDispatcher = nullptr;
}

QNMotionDispatcher::QNMotionDispatcher() : _motionManager(new CMMotionManager()) { _motionManager->addRef(); }

QNMotionDispatcher::~QNMotionDispatcher() {
  // Updates are stopped while the manager is still held; the release below may destroy it.
  if (_enabled) setMotionEnabled(false);
  _motionManager->release();
  if (gSharedDispatcher == this) gSharedDispatcher = nullptr;
}

void QNMotionDispatcher::setMotionEnabled(bool enabled) {
  // A repeated request changes nothing, so updates are not started or stopped twice in a row.
  if (enabled == _enabled) return;
  const bool available = _motionManager->isDeviceMotionAvailable();
  if (enabled) {
    if (available) {
      _motionManager->startDeviceMotionUpdates();
      _motionManager->setDeviceMotionUpdateInterval(_interval);
    } else {
      _motionManager->startAccelerometerUpdates();
      _motionManager->setAccelerometerUpdateInterval(_interval);
    }
  } else {
    if (available) {
      _motionManager->stopDeviceMotionUpdates();
    } else {
      _motionManager->stopAccelerometerUpdates();
    }
  }
  _enabled = enabled;
}

void QNMotionDispatcher::setMotionInterval(float seconds) {
  // Kept even while updates are off; setMotionEnabled applies it at the next start.
  _interval = seconds;
  if (!_enabled) return;
  if (_motionManager->isDeviceMotionAvailable()) {
    _motionManager->setDeviceMotionUpdateInterval(_interval);
  } else {
    _motionManager->setAccelerometerUpdateInterval(_interval);
  }
}

// The result refers to the dispatcher's own member, so the next call may overwrite it. With no
// sample to read, the previous values stand.
const IAccelerometer::MotionValue& QNMotionDispatcher::getMotionValue() {
  const double g = kGravity;
  const double toDeg = kRadToDeg;
  if (_motionManager->isDeviceMotionAvailable()) {
    if (CMDeviceMotion* m = _motionManager->deviceMotion()) {
      CMAcceleration u = m->userAcceleration();
      CMAcceleration gr = m->gravity();
      CMRotationRate r = m->rotationRate();
      // CoreMotion gives acceleration in units of g and rotation in radians per second. For a
      // device lying still, face up, userAcceleration.z is 0 and gravity.z is -1: accelerationZ
      // becomes 0 and accelerationIncludingGravityZ -9.80665. A rotation of 2 rad/s becomes about
      // 114.59 degrees per second.
      _motionValue.accelerationX = static_cast<float>(u.x * g);
      _motionValue.accelerationY = static_cast<float>(u.y * g);
      _motionValue.accelerationZ = static_cast<float>(u.z * g);
      _motionValue.accelerationIncludingGravityX = static_cast<float>((u.x + gr.x) * g);
      _motionValue.accelerationIncludingGravityY = static_cast<float>((u.y + gr.y) * g);
      _motionValue.accelerationIncludingGravityZ = static_cast<float>((u.z + gr.z) * g);
      _motionValue.rotationRateAlpha = static_cast<float>(r.x * toDeg);
      _motionValue.rotationRateBeta = static_cast<float>(r.y * toDeg);
      _motionValue.rotationRateGamma = static_cast<float>(r.z * toDeg);
    }
  } else if (CMAccelerometerData* a = _motionManager->accelerometerData()) {
    // A bare accelerometer cannot tell gravity from movement, so only the fields that include
    // gravity are filled in; the others keep what they had.
    CMAcceleration acc = a->acceleration();
    _motionValue.accelerationIncludingGravityX = static_cast<float>(acc.x * g);
    _motionValue.accelerationIncludingGravityY = static_cast<float>(acc.y * g);
    _motionValue.accelerationIncludingGravityZ = static_cast<float>(acc.z * g);
  }
  return _motionValue;
}

void Accelerometer::setAccelerometerEnabled(bool isEnabled) {
  QNMotionDispatcher::sharedMotionDispatcher()->setMotionEnabled(isEnabled);
}

void Accelerometer::setAccelerometerInterval(float intervalInSeconds) {
  QNMotionDispatcher::sharedMotionDispatcher()->setMotionInterval(intervalInSeconds);
}

const IAccelerometer::MotionValue& Accelerometer::getDeviceMotionValue() {
  return QNMotionDispatcher::sharedMotionDispatcher()->getMotionValue();
}

}  // namespace qn
