#include "application/ApplicationManager.h"

#include "base/Log.h"

namespace qn {

ApplicationManager* ApplicationManager::getInstance() {
  static ApplicationManager instance;
  return &instance;
}

void ApplicationManager::releaseAllApplications() {
  // Last to first: a later application may depend on an earlier one. Each is released outside the list so
  // that its destructor sees a consistent manager.
  while (!_apps.empty()) {
    std::shared_ptr<BaseApplication> app = std::move(_apps.back());
    _apps.pop_back();
    app.reset();
  }
}

}  // namespace qn
