/*
 * Creates windows through the platform and keeps them in a map by id. The map shares ownership;
 * callers get raw pointers, which they must not delete.
 */
#include "platform/apple/modules/SystemWindowManager.h"

#include "platform/BasePlatform.h"

namespace qn {

ISystemWindow* SystemWindowManager::createWindow(const ISystemWindowInfo& info) {
  BasePlatform* platform = BasePlatform::getPlatform();
  ISystemWindow* w = platform ? platform->createNativeWindow(_nextWindowId, info.externalHandle) : nullptr;
  if (w == nullptr) return nullptr;
  w->createWindow(info.title.c_str(), info.x, info.y, info.width, info.height, info.flags);
  _windows[_nextWindowId] = std::shared_ptr<ISystemWindow>(w);
  ++_nextWindowId;
  return w;
}

ISystemWindow* SystemWindowManager::getWindow(uint32_t windowId) const {
  // Ids start at 1, so 0 never names a window.
  if (windowId == 0) return nullptr;
  auto it = _windows.find(windowId);
  return it == _windows.end() ? nullptr : it->second.get();
}

}  // namespace qn
