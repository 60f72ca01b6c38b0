// Motion manager and the shared sensor state.
#include "coremotion/CMMotionManager.h"

#include <algorithm>
#include <chrono>
#include <mutex>

namespace {

// Process-wide state shared by the managers and MotionSensors. The mutex guards all the fields, so
// a reader gets the axes and the timestamp of one and the same sample while another thread feeds
// new ones. A manager's own flags and cached samples are not covered by it.
struct Sensors {
  std::mutex mutex;
  bool accelerometerAvailable{true};
  bool deviceMotionAvailable{true};
  // Stays false until a first sample is set, so a manager returns null instead of an all-zero
  // reading.
  bool hasAcceleration{false};
  CMAcceleration acceleration;
  double accelerationTime{0};
  bool hasMotion{false};
  CMAcceleration user;
  CMAcceleration gravity;
  CMRotationRate rate;
  double motionTime{0};
  uint64_t accelerometerStarts{0};
  uint64_t deviceMotionStarts{0};
  int managers{0};
};

// Allocated once and never deleted, so a manager destroyed during program exit can still lock the
// mutex and lower the count.
Sensors& sensors() {
  static Sensors* s = new Sensors();
  return *s;
}

double monotonicSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

constexpr double kMinimumInterval = 0.01;

}  // namespace

CMMotionManager::CMMotionManager() {
  auto& s = sensors();
  std::lock_guard<std::mutex> lock(s.mutex);
  ++s.managers;
}

CMMotionManager::~CMMotionManager() {
  auto& s = sensors();
  std::lock_guard<std::mutex> lock(s.mutex);
  --s.managers;
}

bool CMMotionManager::isAccelerometerAvailable() const {
  auto& s = sensors();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.accelerometerAvailable;
}

bool CMMotionManager::isDeviceMotionAvailable() const {
  auto& s = sensors();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.deviceMotionAvailable;
}

// Too small a request is raised, not rejected: 0.001 is stored as 0.01, while 0.05 stays 0.05.
// accelerometerData() does not consult the interval.
void CMMotionManager::setAccelerometerUpdateInterval(double seconds) {
  _accelerometerInterval = std::max(seconds, kMinimumInterval);
}

void CMMotionManager::setDeviceMotionUpdateInterval(double seconds) {
  _deviceMotionInterval = std::max(seconds, kMinimumInterval);
}

// Only the change from stopped to running is counted. The availability check takes the same
// non-recursive mutex, so it must finish before the lock below is taken.
void CMMotionManager::startAccelerometerUpdates() {
  if (_accelerometerActive || !isAccelerometerAvailable()) return;
  _accelerometerActive = true;
  auto& s = sensors();
  std::lock_guard<std::mutex> lock(s.mutex);
  ++s.accelerometerStarts;
}

void CMMotionManager::stopAccelerometerUpdates() { _accelerometerActive = false; }

void CMMotionManager::startDeviceMotionUpdates() {
  if (_deviceMotionActive || !isDeviceMotionAvailable()) return;
  _deviceMotionActive = true;
  auto& s = sensors();
  std::lock_guard<std::mutex> lock(s.mutex);
  ++s.deviceMotionStarts;
}

void CMMotionManager::stopDeviceMotionUpdates() { _deviceMotionActive = false; }

// Builds a new object only if the shared timestamp differs from the cached one, so repeated calls
// between two samples return the same pointer. The manager holds that object and replaces it when
// it fetches a newer sample, so a caller that keeps the pointer longer must retain it.
CMAccelerometerData* CMMotionManager::accelerometerData() {
  if (_accelerometerActive) {
    auto& s = sensors();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.hasAcceleration && (!_accelerometerData || _accelerometerData->timestamp() != s.accelerationTime)) {
      _accelerometerData = new CMAccelerometerData(s.acceleration, s.accelerationTime);
    }
  }
  return _accelerometerData.get();
}

CMDeviceMotion* CMMotionManager::deviceMotion() {
  if (_deviceMotionActive) {
    auto& s = sensors();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.hasMotion && (!_deviceMotion || _deviceMotion->timestamp() != s.motionTime)) {
      _deviceMotion = new CMDeviceMotion(s.user, s.gravity, s.rate, s.motionTime);
    }
  }
  return _deviceMotion.get();
}

namespace qn {
namespace host {

// Affects later starts only: a manager already running keeps its active flag and still receives
// samples.
void MotionSensors::setAccelerometerAvailable(bool available) {
  auto& s = sensors();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.accelerometerAvailable = available;
}

void MotionSensors::setDeviceMotionAvailable(bool available) {
  auto& s = sensors();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.deviceMotionAvailable = available;
}

void MotionSensors::setAcceleration(CMAcceleration acceleration) {
  auto& s = sensors();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.hasAcceleration = true;
  s.acceleration = acceleration;
  // The added nanosecond covers two calls that read the same clock value: 5.0 is followed by
  // 5.000000001. With equal times accelerometerData() would take the second sample for the cached
  // one and skip it.
  s.accelerationTime = std::max(monotonicSeconds(), s.accelerationTime + 1e-9);  // every sample is new
}

void MotionSensors::setDeviceMotion(CMAcceleration user, CMAcceleration gravity, CMRotationRate rotationRate) {
  auto& s = sensors();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.hasMotion = true;
  s.user = user;
  s.gravity = gravity;
  s.rate = rotationRate;
  s.motionTime = std::max(monotonicSeconds(), s.motionTime + 1e-9);
}

void MotionSensors::reset() {
  auto& s = sensors();
  std::lock_guard<std::mutex> lock(s.mutex);
  // The count survives a reset because live managers still subtract themselves in their
  // destructors; from zero it would go negative. Running managers also keep their active flags and
  // cached samples.
  int managers = s.managers;
  s.accelerometerAvailable = s.deviceMotionAvailable = true;
  s.hasAcceleration = s.hasMotion = false;
  s.acceleration = s.user = s.gravity = CMAcceleration{};
  s.rate = CMRotationRate{};
  s.accelerationTime = s.motionTime = 0;
  s.accelerometerStarts = s.deviceMotionStarts = 0;
  s.managers = managers;
}

uint64_t MotionSensors::accelerometerStarts() {
  auto& s = sensors();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.accelerometerStarts;
}

uint64_t MotionSensors::deviceMotionStarts() {
  auto& s = sensors();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.deviceMotionStarts;
}

int MotionSensors::managerCount() {
  auto& s = sensors();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.managers;
}

}  // namespace host
}  // namespace qn
