/*
 * Creates windows from a description and looks them up by 32-bit id; the exposed map holds shared
 * pointers, while createWindow and getWindow return raw ones.
 */
#pragma once
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "platform/interfaces/modules/ISystemWindow.h"

namespace qn {

class ISystemWindowManager : public OSInterface {
 public:
  using SystemWindowMap = std::unordered_map<uint32_t, std::shared_ptr<ISystemWindow>>;

  virtual int init() = 0;
  virtual void processEvent() = 0;
  virtual ISystemWindow* createWindow(const ISystemWindowInfo& info) = 0;
  virtual ISystemWindow* getWindow(uint32_t windowId) const = 0;
  virtual const SystemWindowMap& getWindows() const = 0;
};

}  // namespace qn
