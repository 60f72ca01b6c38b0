/*
 * Carries the data of one update event and computes progress from the manager's counters. The
 * code, asset id, message and curl codes are fixed at construction, while progress is worked out
 * afresh in each call, so two calls on one event can give different answers.
 */
#include "extensions/assets-manager/EventAssetsManagerEx.h"

#include <algorithm>

#include "extensions/assets-manager/AssetsManagerEx.h"

namespace qn {
namespace extension {

// The event name is accepted but not stored. Both strings are taken by value and moved into place.
EventAssetsManagerEx::EventAssetsManagerEx(const std::string& /*eventName*/, AssetsManagerEx* manager,
                                           const EventCode& code, std::string assetId, std::string message,
                                           int curleCode, int curlmCode)
    : _code(code),
      _manager(manager),
      _message(std::move(message)),
      _assetId(std::move(assetId)),
      _curleCode(curleCode),
      _curlmCode(curlmCode) {}

// Defined here, where AssetsManagerEx is a complete type; the header only forward-declares it.
EventAssetsManagerEx::~EventAssetsManagerEx() = default;

bool EventAssetsManagerEx::isResuming() const { return _manager ? _manager->isResuming() : false; }

float EventAssetsManagerEx::getPercent() const {
  if (!_manager) return 0.F;
  const double total = _manager->getTotalBytes();
  // Written as a negated comparison so that a NaN total also ends here.
  if (!(total > 0.0)) return 0.F;
  // The total is the manifest's sizes: a file bigger than its manifest says brings more bytes than that.
  return static_cast<float>(std::min(1.0, _manager->getDownloadedBytes() / total));
}

float EventAssetsManagerEx::getPercentByFile() const {
  if (!_manager) return 0.F;
  const int total = _manager->getTotalFiles();
  if (total <= 0) return 0.F;
  // Both counts become float before the division: 3 of 4 files gives 0.75, where integer division
  // would give 0.
  return static_cast<float>(_manager->getDownloadedFiles()) / static_cast<float>(total);
}

double EventAssetsManagerEx::getDownloadedBytes() const { return _manager ? _manager->getDownloadedBytes() : 0.0; }
double EventAssetsManagerEx::getTotalBytes() const { return _manager ? _manager->getTotalBytes() : 0.0; }
int EventAssetsManagerEx::getDownloadedFiles() const { return _manager ? _manager->getDownloadedFiles() : 0; }
int EventAssetsManagerEx::getTotalFiles() const { return _manager ? _manager->getTotalFiles() : 0; }

}  // namespace extension
}  // namespace qn
