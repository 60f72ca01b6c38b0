#pragma once
// The report the hot-update manager hands to its event callback for every step of a check or an update.
// The progress getters read the manager's live counters when called; the event holds a reference to its
// manager so that an event kept (by a script) past the manager's other owners still reads a live one. An
// event without a manager answers them with 0 and false.
#include <string>

#include "base/RefCounted.h"

namespace qn {
namespace extension {

class AssetsManagerEx;

class EventAssetsManagerEx : public RefCounted {
 public:
  enum class EventCode {
    NO_LOCAL_MANIFEST = 0,
    MANIFEST_DOWNLOAD_FAILED = 1,
    MANIFEST_PARSE_FAILED = 2,
    NEW_VERSION = 3,
    NO_UPDATE_NEEDED = 4,
    PROGRESS = 5,
    ASSET_DONE = 6,
    ASSET_FAILED = 7,
    UPDATE_DONE = 8,
    UPDATE_FAILED = 9,
    DECOMPRESS_FAILED = 10,
  };

  EventAssetsManagerEx(const std::string& eventName, AssetsManagerEx* manager, const EventCode& code,
                       std::string assetId = "", std::string message = "", int curleCode = 0, int curlmCode = 0);
  ~EventAssetsManagerEx() override;

  EventCode getEventCode() const { return _code; }
  int getCURLECode() const { return _curleCode; }
  int getCURLMCode() const { return _curlmCode; }
  const std::string& getMessage() const { return _message; }
  const std::string& getAssetId() const { return _assetId; }
  AssetsManagerEx* getAssetsManagerEx() const { return _manager.get(); }

  bool isResuming() const;
  // Downloaded over total bytes, and done over total files: 0 while a total is 0 (never NaN or infinity).
  float getPercent() const;
  float getPercentByFile() const;
  double getDownloadedBytes() const;
  double getTotalBytes() const;
  int getDownloadedFiles() const;
  int getTotalFiles() const;

 private:
  EventCode _code;
  IntrusivePtr<AssetsManagerEx> _manager;
  std::string _message;
  std::string _assetId;
  int _curleCode;
  int _curlmCode;
};

}  // namespace extension
}  // namespace qn
