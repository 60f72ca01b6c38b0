/*
 * Registers the delegate class, brings the platform up, then gives control to UIApplicationMain
 * and returns its result. The order matters: UIApplicationMain gets the delegate only by name, and
 * run() follows a successful init().
 */
#include "game/ProcessEntry.h"

#include "base/Log.h"
#include "game/AppDelegate.h"
#include "platform/BasePlatform.h"
#include "uikit/UIApplication.h"

int quarnProcessEntry(int argc, char** argv) {
  AppDelegate::registerClass();
  QN_LOGI("oc ——————这是一条日志信息///000");
  qn::BasePlatform* platform = qn::BasePlatform::getPlatform();
  QN_LOGI("oc ——————这是一条日志信息///111");
  // Any non-zero result ends the entry before run() and UIApplicationMain.
  if (platform->init() != 0) {
    QN_LOGI("oc ——————这是一条日志信息///222");
    return -1;
  }
  QN_LOGI("oc ——————这是一条日志信息///333");
  platform->run(argc, const_cast<const char**>(argv));
  QN_LOGI("oc ——————这是一条日志信息///444");
  // The platform's autorelease pool has no counterpart here: objects are reference counted.
  QN_LOGI("oc ——————这是一条日志信息///555");
  int result = UIApplicationMain(argc, argv, nullptr, "AppDelegate");
  QN_LOGI("oc ——————这是一条日志信息///666");
  QN_LOGI("oc ——————这是一条日志信息");
  return result;
}
