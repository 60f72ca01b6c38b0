#pragma once
// The hot-update manager: from a local manifest (packaged, or cached by an earlier update) it fetches the
// remote version file and manifest, downloads new and changed assets into a temporary directory, checks
// them (the verify callback, or the manifest's MD5), unpacks zip packages, installs everything into the
// storage directory and puts it in front of the search paths. Every step is reported to one event
// callback. The temporary manifest records an unfinished update so that a restart resumes it; the install
// is journalled so that a restart finishes it before anything reads the storage directory.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/RefCounted.h"
#include "extensions/assets-manager/EventAssetsManagerEx.h"
#include "extensions/assets-manager/Manifest.h"

namespace qn {

class FileUtils;

namespace network {
class Downloader;
class DownloadTask;
}  // namespace network

namespace extension {

class AssetsManagerEx : public RefCounted {
 public:
  enum class State {
    NOT_INITIALIZED = 0,
    LOCAL_LOADED = 1,
    VERSION_PENDING = 2,
    VERSION_DOWNLOADING = 3,
    VERSION_DOWNLOADED = 4,
    MANIFEST_PENDING = 5,
    MANIFEST_DOWNLOADING = 6,
    MANIFEST_DOWNLOADED = 7,
    UPDATE_NEEDED = 8,
    UPDATE_READY = 9,
    DOWNLOADING_ASSETS = 10,
    UP_TO_DATE = 12,
    FAILED = 13,
  };
  enum class UpdateEntry : char { NONE = 0, CHECK = 1, UPDATE = 2 };

  using VersionCompareHandle = Manifest::VersionCompareHandle;
  using VerifyCallback = std::function<bool(const std::string& path, ManifestAsset asset)>;
  using EventCallback = std::function<void(EventAssetsManagerEx* event)>;

  // Steps of an install, for tests that stop a process between them.
  enum class InstallStep {
    JOURNAL_WRITTEN = 1,   // the install list, the deleted list and the ready manifest are in the temporary directory
    FILE_MOVED = 2,        // after each file moved into storage
    DELETIONS_DONE = 3,    // everything in the new version's way (removed assets among it) is set aside
    COMMITTED = 4,         // the cached manifest is in place
    PATH_SET_ASIDE = 5,    // after each old file or folder in the new version's way is set aside
  };
  static void setInstallStepHook(std::function<void(InstallStep step)> hook);

  AssetsManagerEx(const std::string& manifestUrl, const std::string& storagePath);
  AssetsManagerEx(const std::string& manifestUrl, const std::string& storagePath,
                  const VersionCompareHandle& handle);
  ~AssetsManagerEx() override;

  static AssetsManagerEx* create(const std::string& manifestUrl, const std::string& storagePath);

  void checkUpdate();
  void prepareUpdate();
  void update();
  void downloadFailedAssets();

  State getState() const { return _updateState; }
  const std::string& getStoragePath() const { return _storagePath; }
  const Manifest* getLocalManifest() const { return _localManifest.get(); }
  bool loadLocalManifest(const std::string& manifestUrl);
  bool loadLocalManifest(Manifest* localManifest, const std::string& storagePath);
  const Manifest* getRemoteManifest() const { return _remoteManifest.get(); }
  bool loadRemoteManifest(Manifest* remoteManifest);
  bool isResuming() const { return _canResume; }
  double getTotalBytes() const { return _totalSize; }
  double getDownloadedBytes() const { return _totalDownloaded; }
  int getTotalFiles() const { return _totalToDownload; }
  int getDownloadedFiles() const { return _totalToDownload - _totalWaitToDownload; }
  int getMaxConcurrentTask() const { return _maxConcurrentTask; }
  void setMaxConcurrentTask(int max) { _maxConcurrentTask = max; }
  void setVersionCompareHandle(const VersionCompareHandle& handle) { _versionCompareHandle = handle; }
  void setVerifyCallback(const VerifyCallback& callback) { _verifyCallback = callback; }
  void setEventCallback(const EventCallback& callback) { _eventCallback = callback; }
  // The most bytes one package may unpack to (all its entries together; 256 MiB unless set). A package
  // past it, or an entry that inflates past the size it declares, fails to decompress and the update
  // fails cleanly, with what it had written removed.
  uint64_t getMaxUnpackedSize() const { return _maxUnpackedSize; }
  void setMaxUnpackedSize(uint64_t bytes) { _maxUnpackedSize = bytes; }

  // The downloader's three reports.
  virtual void onError(const network::DownloadTask& task, int errorCode, int errorCodeInternal,
                       const std::string& errorStr);
  virtual void onProgress(double total, double downloaded, const std::string& url, const std::string& customId);
  virtual void onSuccess(const std::string& srcUrl, const std::string& storagePath, const std::string& customId);

  // Unpacks a zip into the directory that holds it; entries that would land outside it are refused, and
  // so is a package bigger than the unpack bound or an entry bigger than it declares. A package that fails
  // (refused, damaged, unreadable, unwritable) leaves nothing of itself behind. On success `unpacked`, when
  // given, gets the full paths of the files it wrote and the directories it made (those with a final "/").
  // Entry names are read as qn::ZipUtils::entryNameUtf8 reads them, as FileUtils::getFileDataFromZip does.
  bool decompress(const std::string& zip, std::vector<std::string>* unpacked = nullptr);
  void decompressDownloadedZip(const std::string& customId, const std::string& storagePath);

  // The lower-case hex MD5 of a file's bytes; empty when it cannot be read.
  static std::string md5OfFile(const std::string& path);

 private:
  void init(const std::string& manifestUrl, const std::string& storagePath);
  void setStoragePath(const std::string& storagePath);
  void initManifests();
  // The installed update's manifest from the storage path, or null (a damaged one is removed).
  IntrusivePtr<Manifest> loadCachedManifest();
  // Keeps the newer of the local manifest and a cached one (none: the local one); a cache older than the
  // packaged content is removed. A cache kept leaves the packaged manifest's search paths installed.
  void preferNewerManifest(const IntrusivePtr<Manifest>& cached);
  void prepareLocalManifest();
  bool completePendingInstall();
  void emptyTempDirectory();
  void dispatchUpdateEvent(EventAssetsManagerEx::EventCode code, const std::string& assetId = "",
                           const std::string& message = "", int curleCode = 0, int curlmCode = 0);
  // checkUpdate and update start only from loaded manifests; otherwise this reports NO_LOCAL_MANIFEST.
  bool manifestsReady();
  // Starts `entry` from no entry with its manifests ready (else false: an error line naming `caller`, or the
  // manifests' event).
  bool beginEntry(UpdateEntry entry, const char* caller);
  void downloadVersion();
  void parseVersion();
  void downloadManifest();
  void parseManifest();
  void startUpdate();
  void updateSucceed();
  void batchDownload();
  void queueDowload();
  void fileError(const std::string& identifier, const std::string& errorStr, int errorCode = 0,
                 int errorCodeInternal = 0);
  void fileSuccess(const std::string& customId, const std::string& storagePath);
  void concludeBatch();
  bool verifyAsset(const std::string& storagePath, const ManifestAsset& asset);
  void failUpdate(const std::string& message);
  std::string tempRelative(const std::string& storagePath) const;

  std::string _eventName;
  FileUtils* _fileUtils{nullptr};
  State _updateState{State::NOT_INITIALIZED};
  std::shared_ptr<network::Downloader> _downloader;
  std::string _storagePath;
  std::string _tempStoragePath;
  std::string _cacheVersionPath;
  std::string _cacheManifestPath;
  std::string _tempManifestPath;
  std::string _manifestUrl;
  // Each holds a reference on the manifest it names. The temporary one is the manifest an update records
  // its progress in: its own (resumed from the temporary file) or the remote one.
  IntrusivePtr<Manifest> _localManifest;
  IntrusivePtr<Manifest> _tempManifest;
  IntrusivePtr<Manifest> _remoteManifest;
  UpdateEntry _updateEntry{UpdateEntry::NONE};
  DownloadUnits _downloadUnits;
  DownloadUnits _failedUnits;
  std::vector<std::string> _queue;
  bool _canResume{false};
  int _maxConcurrentTask{32};
  uint64_t _maxUnpackedSize{uint64_t{256} << 20};
  int _currConcurrentTask{0};
  float _percent{0};
  float _percentByFile{0};
  bool _totalEnabled{false};
  int _sizeCollected{0};
  double _totalSize{0};
  double _totalDownloaded{0};
  std::unordered_map<std::string, double> _downloadedSize;
  int _totalToDownload{0};
  int _totalWaitToDownload{0};
  float _nextSavePoint{0};
  VersionCompareHandle _versionCompareHandle;
  VerifyCallback _verifyCallback;
  EventCallback _eventCallback;
  bool _inited{false};
};

}  // namespace extension
}  // namespace qn
