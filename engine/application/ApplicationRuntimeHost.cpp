/*
 * Keeps no state of its own: each call looks its target up afresh, so a change of current
 * application takes effect at the next call. When a link in the lookup is missing, queries return
 * a fallback and commands do nothing. The input box calls go straight to EditBox.
 */
#include "application/ApplicationRuntimeHost.h"

#include "application/ApplicationManager.h"
#include "application/BaseEngine.h"
#include "base/Scheduler.h"
#include "platform/BasePlatform.h"
#include "platform/interfaces/modules/ISystem.h"
#include "platform/interfaces/modules/ISystemWindowManager.h"
#include "ui/edit-box/EditBox.h"

namespace qn {

namespace {

// The returned pointer shares ownership, so the application outlives the call made on it even if
// the manager releases it meanwhile; empty when there is no current one.
std::shared_ptr<BaseApplication> currentApp() { return ApplicationManager::getInstance()->getCurrentAppSafe(); }

ISystem* systemInterface() {
  BasePlatform* platform = BasePlatform::getPlatform();
  return platform ? platform->getInterface<ISystem>() : nullptr;
}

}  // namespace

ApplicationRuntimeHost* ApplicationRuntimeHost::instance() {
  static ApplicationRuntimeHost host;
  return &host;
}

void ApplicationRuntimeHost::install() { ScriptRuntimeHost::setCurrent(instance()); }

Scheduler* ApplicationRuntimeHost::getScheduler() {
  auto app = currentApp();
  auto engine = app ? app->getEngine() : nullptr;
  // The engine keeps its scheduler until its services are torn down; the raw pointer is for this frame.
  return engine ? engine->getScheduler().get() : nullptr;
}

// Without a system interface the answer is IPHONE, not an error value, so a script cannot tell the
// two cases apart.
int32_t ApplicationRuntimeHost::getOSType() const {
  ISystem* sys = systemInterface();
  return sys ? static_cast<int32_t>(sys->getOSType()) : static_cast<int32_t>(ISystem::OSType::IPHONE);
}

std::string ApplicationRuntimeHost::getOSVersion() const {
  ISystem* sys = systemInterface();
  return sys ? sys->getSystemVersion() : std::string();
}

std::string ApplicationRuntimeHost::getCurrentLanguage() const {
  ISystem* sys = systemInterface();
  return sys ? sys->currentLanguageShortName() : std::string();
}

std::string ApplicationRuntimeHost::getCurrentLanguageCode() const {
  ISystem* sys = systemInterface();
  return sys ? sys->getCurrentLanguageCode() : std::string();
}

bool ApplicationRuntimeHost::openURL(const std::string& url) {
  ISystem* sys = systemInterface();
  return sys != nullptr && sys->openURL(url);
}

void ApplicationRuntimeHost::copyTextToClipboard(const std::string& text) {
  if (ISystem* sys = systemInterface()) sys->copyTextToClipboard(text);
}

// Acts on window 1 only, the same window whose size Engine::addWindowSizeGlobals gives to scripts.
void ApplicationRuntimeHost::setCursorEnabled(bool enabled) {
  BasePlatform* platform = BasePlatform::getPlatform();
  auto* wm = platform ? platform->getInterface<ISystemWindowManager>() : nullptr;
  if (ISystemWindow* w = wm ? wm->getWindow(1) : nullptr) w->setCursorEnabled(enabled);
}

// Engine ignores 0 and turns other rates into a frame length: 60 becomes 16666666 ns, the fraction
// dropped.
void ApplicationRuntimeHost::setPreferredFramesPerSecond(int32_t fps) {
  auto app = currentApp();
  if (auto engine = app ? app->getEngine() : nullptr) engine->setPreferredFramesPerSecond(fps);
}

void ApplicationRuntimeHost::restartVM() {
  if (auto app = currentApp()) app->restart();
}

void ApplicationRuntimeHost::closeApplication() {
  if (auto app = currentApp()) app->close();
}

// Goes to the platform directly, so it needs no current application and does not call close() on
// one.
void ApplicationRuntimeHost::exitPlatform() {
  if (BasePlatform* platform = BasePlatform::getPlatform()) platform->exitFromScript();
}

// Returned by value: the copy stays valid after the application is gone.
std::vector<std::string> ApplicationRuntimeHost::getArguments() const {
  auto app = currentApp();
  return app ? app->getArguments() : std::vector<std::string>();
}

void ApplicationRuntimeHost::showInputBox(const EditBoxShowInfo& info) { EditBox::show(info); }

void ApplicationRuntimeHost::hideInputBox() { EditBox::hide(); }

}  // namespace qn
