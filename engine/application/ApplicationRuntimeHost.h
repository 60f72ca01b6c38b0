#pragma once
// What the script runtime asks of the application around it, answered from the current application,
// its engine and the platform's operating-system interfaces. Installed once, when the first engine
// application is made.
#include "bindings/manual/jsb_runtime_host.h"

namespace qn {

class ApplicationRuntimeHost final : public ScriptRuntimeHost {
 public:
  static ApplicationRuntimeHost* instance();
  // Makes the process-wide host the script runtime's current one.
  static void install();

  Scheduler* getScheduler() override;
  int32_t getOSType() const override;
  std::string getOSVersion() const override;
  std::string getCurrentLanguage() const override;
  std::string getCurrentLanguageCode() const override;
  bool openURL(const std::string& url) override;
  void copyTextToClipboard(const std::string& text) override;
  void setCursorEnabled(bool enabled) override;
  void setPreferredFramesPerSecond(int32_t fps) override;
  void restartVM() override;
  void closeApplication() override;
  void exitPlatform() override;
  std::vector<std::string> getArguments() const override;
  void showInputBox(const EditBoxShowInfo& info) override;
  void hideInputBox() override;
};

}  // namespace qn
