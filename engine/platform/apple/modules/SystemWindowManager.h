#pragma once
#include "platform/interfaces/modules/ISystemWindowManager.h"

namespace qn {

class SystemWindowManager : public ISystemWindowManager {
 public:
  SystemWindowManager() { _windows.max_load_factor(1.0F); }

  int init() override { return 0; }
  void processEvent() override {}
  // Asks the platform for a native window under the next id; null (the id kept) when it makes none.
  ISystemWindow* createWindow(const ISystemWindowInfo& info) override;
  ISystemWindow* getWindow(uint32_t windowId) const override;
  const SystemWindowMap& getWindows() const override { return _windows; }

 private:
  uint32_t _nextWindowId{1};
  SystemWindowMap _windows;
};

}  // namespace qn
