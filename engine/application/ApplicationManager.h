#pragma once
// qn::ApplicationManager: holds the application objects and names the current one.
#include <memory>
#include <vector>

#include "application/BaseApplication.h"

namespace qn {

class ApplicationManager final {
 public:
  static ApplicationManager* getInstance();

  // Constructs a T, hands it the arguments, keeps it and makes it the current application.
  template <typename T>
  std::shared_ptr<BaseApplication> createApplication(int argc, const char* argv[]) {
    std::shared_ptr<BaseApplication> app = std::make_shared<T>();
    app->setArgumentsInternal(argc, argv);
    _apps.push_back(app);
    _currentApp = app;
    return app;
  }

  // Destroys the applications from the last to the first.
  void releaseAllApplications();

  std::shared_ptr<BaseApplication> getCurrentApp() const { return _currentApp.lock(); }
  std::shared_ptr<BaseApplication> getCurrentAppSafe() const { return _currentApp.lock(); }
  size_t getApplicationCount() const { return _apps.size(); }

 private:
  ApplicationManager() = default;
  std::weak_ptr<BaseApplication> _currentApp;
  std::vector<std::shared_ptr<BaseApplication>> _apps;
};

}  // namespace qn

// The game's entry, run once by the platform loop: creates the game's application, initialises and runs
// it; -1 when its init fails. The game defines it (QN_APPLICATION_MAIN) in an object of the program itself;
// without one it reports -1.
int application_main(int argc, const char** argv);

#define QN_APPLICATION_MAIN(GameClass)                                                        \
  int application_main(int argc, const char** argv) {                                         \
    auto app = ::qn::ApplicationManager::getInstance()->createApplication<GameClass>(argc, argv); \
    if (app->init() != 0) return -1;                                                          \
    return app->run(argc, argv);                                                              \
  }
