/*
 * Keeps one process-wide platform pointer and carries out the interface registry and application
 * start-up. The first platform constructed claims the pointer and gives it up in its destructor;
 * getPlatform builds the phone's platform only when the pointer is empty. Registered interfaces
 * are shared, so the vector keeps each one alive until it is unregistered. run starts the
 * application before the loop, while runTask runs whatever task runInPlatformThread stored last.
 */
#include "platform/BasePlatform.h"

#include <algorithm>

#include "application/ApplicationManager.h"
#include "base/Log.h"
#include "platform/apple/IOSPlatform.h"

namespace qn {

namespace {
BasePlatform* gPlatform = nullptr;
}  // namespace

BasePlatform::BasePlatform() {
  if (gPlatform == nullptr) gPlatform = this;
}

BasePlatform::~BasePlatform() {
  _osInterfaces.clear();
  if (gPlatform == this) gPlatform = nullptr;
}

BasePlatform* BasePlatform::getPlatform() {
  if (gPlatform != nullptr) return gPlatform;
  // Constructed once, even when several threads ask at the same time; lives until the process ends.
  static IOSPlatform platform;
  // The fallback matters when another platform held the pointer while the static one was built and
  // has since been destroyed.
  return gPlatform != nullptr ? gPlatform : &platform;
}

bool BasePlatform::registerInterface(const std::shared_ptr<OSInterface>& osInterface) {
  if (!osInterface) return false;
  auto it = std::find(_osInterfaces.begin(), _osInterfaces.end(), osInterface);
  if (it != _osInterfaces.end()) {
    QN_LOGW("Duplicate registration interface");
    return false;
  }
  _osInterfaces.push_back(osInterface);
  return true;
}

void BasePlatform::unregisterInterface(const std::shared_ptr<OSInterface>& osInterface) {
  _osInterfaces.erase(std::remove(_osInterfaces.begin(), _osInterfaces.end(), osInterface), _osInterfaces.end());
}

void BasePlatform::unregisterAllInterfaces() { _osInterfaces.clear(); }

int32_t UniversalPlatform::run(int argc, const char** argv) {
  if (application_main(argc, argv) != 0) return -1;
  return loop();
}

BasePlatform::OSType UniversalPlatform::getOSType() const {
  auto* sys = getInterface<ISystem>();
  return sys ? sys->getOSType() : OSType::IPHONE;
}

void UniversalPlatform::runInPlatformThread(const ThreadCallback& task) { _mainTask = task; }

void UniversalPlatform::runTask() {
  if (!_mainTask) return;
  // A copy: the task may install another one while it runs (small captures, no allocation).
  ThreadCallback task = _mainTask;
  task();
}

void UniversalPlatform::onDestroy() { ApplicationManager::getInstance()->releaseAllApplications(); }

}  // namespace qn
