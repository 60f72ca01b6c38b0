/*
 * Forwards device queries and commands from static functions to the operating-system interface
 * that handles them. Each function builds an InterfaceCall for the interface type it wants, tests
 * it, and either forwards through operator-> or falls back to a neutral result or no action. The
 * InterfaceCall is a local, so its hold on the application ends when the function returns.
 */
#include "platform/Device.h"

#include <memory>

#include "application/ApplicationManager.h"
#include "application/BaseApplication.h"
#include "application/BaseEngine.h"
#include "base/Log.h"
#include "platform/BasePlatform.h"
#include "platform/interfaces/modules/IBattery.h"
#include "platform/interfaces/modules/ISystem.h"
#include "platform/interfaces/modules/IVibrator.h"

namespace qn {

namespace {

// Holds the current application and its engine for the length of one call, and finds the interface.
template <typename T>
class InterfaceCall {
 public:
  // The early return leaves _interface null, so a missing application and a missing interface look
  // the same to callers: the bool test fails. After construction the two shared pointers are not
  // read again; they keep the application and engine alive during the forwarded call.
  InterfaceCall() : _app(ApplicationManager::getInstance()->getCurrentAppSafe()) {
    if (!_app) {
      QN_LOGD("Device: no current application");
      return;
    }
    _engine = _app->getEngine();
    if (BasePlatform* platform = BasePlatform::getPlatform()) _interface = platform->getInterface<T>();
  }
  T* operator->() const { return _interface; }
  explicit operator bool() const { return _interface != nullptr; }

 private:
  std::shared_ptr<BaseApplication> _app;
  std::shared_ptr<BaseEngine> _engine;
  T* _interface{nullptr};
};

}  // namespace

int Device::getDPI() {
  InterfaceCall<IScreen> s;
  return s ? s->getDPI() : 0;
}

float Device::getDevicePixelRatio() {
  InterfaceCall<IScreen> s;
  // Callers divide by the ratio; 1 keeps points and pixels equal instead of dividing by zero.
  return s ? s->getDevicePixelRatio() : 1.F;
}

void Device::setKeepScreenOn(bool keepScreenOn) {
  InterfaceCall<IScreen> s;
  if (s) s->setKeepScreenOn(keepScreenOn);
}

void Device::setAccelerometerEnabled(bool isEnabled) {
  InterfaceCall<IAccelerometer> a;
  if (a) a->setAccelerometerEnabled(isEnabled);
}

void Device::setAccelerometerInterval(float interval) {
  InterfaceCall<IAccelerometer> a;
  if (a) a->setAccelerometerInterval(interval);
}

const Device::MotionValue& Device::getDeviceMotionValue() {
  // The result is a reference, so the fallback needs static storage; a plain local would dangle
  // once the function returned.
  static const MotionValue kZero{};
  InterfaceCall<IAccelerometer> a;
  return a ? a->getDeviceMotionValue() : kZero;
}

Device::Orientation Device::getDeviceOrientation() {
  InterfaceCall<IScreen> s;
  return s ? s->getDeviceOrientation() : Orientation::PORTRAIT;
}

std::string Device::getDeviceModel() {
  InterfaceCall<ISystem> s;
  return s ? s->getDeviceModel() : std::string();
}

void Device::vibrate(float duration) {
  InterfaceCall<IVibrator> v;
  if (v) v->vibrate(duration);
}

float Device::getBatteryLevel() {
  InterfaceCall<IBattery> b;
  return b ? b->getBatteryLevel() : -1.F;
}

Device::NetworkType Device::getNetworkType() {
  InterfaceCall<INetwork> n;
  return n ? n->getNetworkType() : NetworkType::NONE;
}

Vec4 Device::getSafeAreaEdge() {
  InterfaceCall<IScreen> s;
  return s ? s->getSafeAreaEdge() : Vec4();
}

}  // namespace qn
