/*
 * Gives application tests the fixture bundle as main bundle and, once per process, an initialised
 * platform with a 390 by 844 window.
 */
#include "ApplicationSupport.h"

#include "foundation/NSBundle.h"
#include "platform/BasePlatform.h"
#include "platform/interfaces/modules/ISystemWindowManager.h"

namespace qn {
namespace test {

std::string fixtureBundleDir() { return std::string(QUARN_SOURCE_DIR) + "/tests/application/data/bundle"; }

void ensurePlatformWithMainWindow() {
  static bool done = false;
  foundation::NSBundle::setMainBundlePath(fixtureBundleDir());
  // Later calls set the bundle path again but make no second window.
  if (done) return;
  done = true;
  BasePlatform* platform = BasePlatform::getPlatform();
  platform->init();
  ISystemWindowInfo info;
  info.width = 390;
  info.height = 844;
  platform->getInterface<ISystemWindowManager>()->createWindow(info);
}

}  // namespace test
}  // namespace qn
