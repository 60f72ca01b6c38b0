#pragma once
#include "platform/interfaces/modules/ISystemWindow.h"

namespace qn {

// The phone's only window: UIKit made it before the engine starts, so creating it only succeeds.
class SystemWindow : public ISystemWindow {
 public:
  SystemWindow(uint32_t windowId, void* externalHandle) : _windowId(windowId), _externalHandle(externalHandle) {}

  bool createWindow(const char* /*title*/, int /*x*/, int /*y*/, int /*w*/, int /*h*/, uint32_t /*flags*/) override {
    return true;
  }
  bool createWindow(const char* /*title*/, int /*w*/, int /*h*/, uint32_t /*flags*/) override { return true; }
  uint32_t getWindowId() const override { return _windowId; }
  // Asks the platform to exit (it raises the close event).
  void closeWindow() override;
  // The engine's view: the root view controller's view of the application delegate's window.
  WindowHandle getWindowHandle() const override;
  // The main screen's size in pixels.
  Size getViewSize() const override;
  void setViewSize(uint32_t /*width*/, uint32_t /*height*/) override {}
  void setCursorEnabled(bool /*value*/) override {}

  void* getExternalHandle() const { return _externalHandle; }

 private:
  uint32_t _windowId;
  void* _externalHandle;
};

}  // namespace qn
