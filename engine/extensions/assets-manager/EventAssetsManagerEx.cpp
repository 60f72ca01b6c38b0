#include "extensions/assets-manager/EventAssetsManagerEx.h"

#include "extensions/assets-manager/AssetsManagerEx.h"

namespace qn {
namespace extension {

EventAssetsManagerEx::EventAssetsManagerEx(const std::string& /*eventName*/, AssetsManagerEx* manager,
                                           const EventCode& code, std::string assetId, std::string message,
                                           int curleCode, int curlmCode)
    : _code(code),
      _manager(manager),
      _message(std::move(message)),
      _assetId(std::move(assetId)),
      _curleCode(curleCode),
      _curlmCode(curlmCode) {}

bool EventAssetsManagerEx::isResuming() const { return _manager->isResuming(); }

float EventAssetsManagerEx::getPercent() const {
  return static_cast<float>(_manager->getDownloadedBytes() / _manager->getTotalBytes());
}

float EventAssetsManagerEx::getPercentByFile() const {
  return static_cast<float>(_manager->getDownloadedFiles()) / static_cast<float>(_manager->getTotalFiles());
}

double EventAssetsManagerEx::getDownloadedBytes() const { return _manager->getDownloadedBytes(); }
double EventAssetsManagerEx::getTotalBytes() const { return _manager->getTotalBytes(); }
int EventAssetsManagerEx::getDownloadedFiles() const { return _manager->getDownloadedFiles(); }
int EventAssetsManagerEx::getTotalFiles() const { return _manager->getTotalFiles(); }

}  // namespace extension
}  // namespace qn
