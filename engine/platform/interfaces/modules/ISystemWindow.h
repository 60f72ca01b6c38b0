/*
 * Declares the operations a platform window offers (creation, closing, handle, view size, cursor)
 * together with the plain record that describes a window to be created.
 */
#pragma once
#include <cstdint>
#include <string>

#include "math/Geometry.h"
#include "platform/interfaces/OSInterface.h"

namespace qn {

class ISystemWindow : public OSInterface {
 public:
  using WindowHandle = uintptr_t;

  virtual bool createWindow(const char* title, int x, int y, int w, int h, uint32_t flags) = 0;
  virtual bool createWindow(const char* title, int w, int h, uint32_t flags) = 0;
  virtual uint32_t getWindowId() const = 0;
  virtual void closeWindow() = 0;
  virtual WindowHandle getWindowHandle() const = 0;
  // Pixels.
  virtual Size getViewSize() const = 0;
  virtual void setViewSize(uint32_t width, uint32_t height) = 0;
  virtual void setCursorEnabled(bool value) = 0;
};

// Description of a window to create.
struct ISystemWindowInfo {
  std::string title;
  // Position and size start at -1 and flags with all 32 bits set, so a field left alone can be
  // told from an explicit 0.
  int32_t x{-1};
  int32_t y{-1};
  int32_t width{-1};
  int32_t height{-1};
  uint32_t flags{0xFFFFFFFFU};
  void* externalHandle{nullptr};
};

}  // namespace qn
