#include "extensions/assets-manager/AssetsManagerEx.h"

#include <minizip/unzip.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <set>
#include <vector>

#include "base/Log.h"
#include "network/AsyncTaskPool.h"
#include "network/Downloader.h"
#include "platform/FileUtils.h"
#include "platform/ZipEntryName.h"

namespace qn {
namespace extension {

namespace {
constexpr const char* VERSION_FILENAME = "version.manifest";
constexpr const char* TEMP_MANIFEST_FILENAME = "project.manifest.temp";
constexpr const char* MANIFEST_FILENAME = "project.manifest";
// The install journal, in the temporary directory: the new manifest once every asset is in the temporary
// directory, and the storage paths the new version no longer has.
constexpr const char* READY_MANIFEST_FILENAME = "project.manifest.ready";
constexpr const char* DELETED_LIST_FILENAME = "project.manifest.deleted";
// What the packages of the update being downloaded unpacked (paths relative to the temporary directory),
// and what the install moves: the new manifest's own changed assets and what its packages unpacked.
constexpr const char* UNPACKED_LIST_FILENAME = "project.manifest.unpacked";
constexpr const char* INSTALL_LIST_FILENAME = "project.manifest.install";
constexpr const char* VERSION_ID = "@version";
constexpr const char* MANIFEST_ID = "@manifest";
constexpr int BUFFER_SIZE = 8192;
constexpr float SAVE_POINT_INTERVAL = 0.1F;

// Where an install puts what lies in the new version's way (old files it replaces, dropped assets, a file
// where a folder goes, a folder where a file goes), under their storage paths, until the manifest's rename
// commits it; and the mark of a restore of the old version that is under way.
constexpr const char* SAVED_DIRNAME = "project.manifest.saved";
constexpr const char* RESTORING_FILENAME = "project.manifest.restoring";

// The manager's own files at the top of the temporary and storage directories: an asset or package entry
// of that name, or under it, would overwrite them, or be overwritten, and the install would not hold what
// it names.
bool isBookkeepingName(const std::string& relative) {
  const std::string first = relative.substr(0, relative.find_first_of("/\\"));
  for (const char* name : {MANIFEST_FILENAME, TEMP_MANIFEST_FILENAME, READY_MANIFEST_FILENAME, DELETED_LIST_FILENAME,
                           UNPACKED_LIST_FILENAME, INSTALL_LIST_FILENAME, SAVED_DIRNAME, RESTORING_FILENAME}) {
    if (first == name) return true;
  }
  return false;
}

std::function<void(AssetsManagerEx::InstallStep)>& installHook() {
  static std::function<void(AssetsManagerEx::InstallStep)> hook;
  return hook;
}
void reachStep(AssetsManagerEx::InstallStep step) {
  if (installHook()) installHook()(step);
}

bool writeTextAtomically(const std::string& path, const std::string& text) {
  const std::string tmp = path + ".saving";
  std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out << text;
  out.close();
  std::error_code ec;
  if (!out) {
    std::filesystem::remove(tmp, ec);
    return false;
  }
  std::filesystem::rename(tmp, path, ec);
  return !ec;
}

// The lines of a list file of the journal; false when it cannot be read.
bool readLines(const std::string& path, std::vector<std::string>* lines) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) lines->push_back(line);
  }
  return true;
}

namespace fs = std::filesystem;

// Anything at the path, a dangling link included.
bool present(const std::string& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}
bool isDirectory(const std::string& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::directory;
}
std::string withoutSlash(const std::string& relative) {
  return !relative.empty() && relative.back() == '/' ? relative.substr(0, relative.size() - 1) : relative;
}

// The journal of an install: what it moves into storage (a line ending in "/" is a directory to make) and
// the assets the new version drops. Unsafe lines are never acted on.
struct InstallJournal {
  std::vector<std::string> install;
  std::vector<std::string> dropped;
};
bool readJournal(const std::string& temp, InstallJournal* journal) {
  std::vector<std::string> install;
  std::vector<std::string> dropped;
  if (!readLines(temp + INSTALL_LIST_FILENAME, &install) || !readLines(temp + DELETED_LIST_FILENAME, &dropped)) {
    return false;
  }
  for (const std::string& line : install) {
    if (Manifest::isSafeRelativePath(withoutSlash(line))) journal->install.push_back(line);
  }
  for (const std::string& line : dropped) {
    if (Manifest::isSafeRelativePath(line)) journal->dropped.push_back(line);
  }
  return true;
}

// What lies in the way of the files still to move: an old file or folder at a file's place, a file at the
// place of one of its folders, and the dropped assets (never what the install moved in already, so a
// resumed install finds the same). Sorted, a folder comes before what it holds.
std::set<std::string> inTheWay(const std::string& temp, const std::string& storage, const InstallJournal& journal) {
  std::set<std::string> way;
  std::set<std::string> installed;
  for (const std::string& line : journal.install) {
    const bool isDir = line.back() == '/';
    const std::string path = withoutSlash(line);
    if (!isDir) installed.insert(path);
    if (!isDir && !present(temp + path)) continue;  // moved in already
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      const std::string folder = path.substr(0, slash);
      if (present(storage + folder) && !isDirectory(storage + folder)) way.insert(folder);
    }
    if (present(storage + path) && (!isDir || !isDirectory(storage + path))) way.insert(path);
  }
  for (const std::string& path : journal.dropped) {
    if (installed.count(path) == 0 && present(storage + path) && !isDirectory(storage + path)) way.insert(path);
  }
  return way;
}

// Moves what lies at storage + relative to the same place under the saved directory.
bool setAside(const std::string& temp, const std::string& storage, const std::string& relative) {
  const std::string from = storage + relative;
  if (!present(from)) return true;  // went with a folder set aside before it, or in an earlier attempt
  const fs::path to = fs::path(temp + SAVED_DIRNAME) / relative;
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  if (!ec) fs::rename(from, to, ec);
  if (ec) {
    QN_LOGE("AssetsManagerEx : can not set %s aside (%s)", from.c_str(), ec.message().c_str());
    return false;
  }
  reachStep(AssetsManagerEx::InstallStep::PATH_SET_ASIDE);
  return true;
}

// Moves the files the install list names from the temporary directory into storage, and nothing else. A
// named file already gone from the temporary directory was moved by an install that was interrupted.
bool moveIntoStorage(const std::string& temp, const std::string& storage, const InstallJournal& journal) {
  for (const std::string& line : journal.install) {
    const bool isDir = line.back() == '/';
    const std::string path = withoutSlash(line);
    const std::string dst = storage + path;
    const std::string src = temp + path;
    if (!isDir && !present(src)) continue;
    std::error_code ec;
    const std::string dir = isDir ? dst : dst.substr(0, dst.find_last_of('/'));
    fs::create_directories(dir, ec);
    if (ec) {
      QN_LOGE("AssetsManagerEx : can not create directory %s/ (%s)", dir.c_str(), ec.message().c_str());
      return false;
    }
    if (isDir) continue;
    fs::rename(src, dst, ec);
    if (ec) {
      QN_LOGE("AssetsManagerEx : can not move %s to %s (%s)", src.c_str(), dst.c_str(), ec.message().c_str());
      return false;
    }
    reachStep(AssetsManagerEx::InstallStep::FILE_MOVED);
  }
  return true;
}

// Carries out the journal in the temporary directory up to its commit, the ready manifest's rename to the
// cached one: everything in the new version's way is set aside, the new files move in, the manifest goes
// last. Safe to run again after an interruption at any point. False, with the reason logged, when it
// cannot: the old version is then to be restored.
bool finishInstall(const std::string& temp, const std::string& storage, const std::string& cachedManifest) {
  InstallJournal journal;
  if (!readJournal(temp, &journal)) {
    QN_LOGE("AssetsManagerEx : can not read the install journal in %s", temp.c_str());
    return false;
  }
  const std::string ready = temp + READY_MANIFEST_FILENAME;
  if (!Manifest(ready).isLoaded()) {
    QN_LOGE("AssetsManagerEx : can not read the new manifest %s", ready.c_str());
    return false;
  }
  for (const std::string& line : journal.install) {
    if (line.back() == '/' || present(temp + line)) continue;
    if (!fs::is_regular_file(storage + line)) {  // neither to move nor moved
      QN_LOGE("AssetsManagerEx : the new version's file %s is gone", line.c_str());
      return false;
    }
  }
  for (const std::string& relative : inTheWay(temp, storage, journal)) {
    if (!setAside(temp, storage, relative)) return false;
  }
  reachStep(AssetsManagerEx::InstallStep::DELETIONS_DONE);
  if (!moveIntoStorage(temp, storage, journal)) return false;
  std::error_code ec;
  fs::rename(ready, cachedManifest, ec);
  if (ec) {
    QN_LOGE("AssetsManagerEx : can not install %s (%s)", cachedManifest.c_str(), ec.message().c_str());
    return false;
  }
  reachStep(AssetsManagerEx::InstallStep::COMMITTED);
  return true;
}

// Puts what was set aside under `saved` back at the same place under `storage`, clearing what the install
// left there. A folder that is still a folder in storage is merged into (the set-aside parts of it return).
bool putBack(const fs::path& saved, const fs::path& storage) {
  std::error_code ec;
  bool ok = true;
  std::vector<fs::path> entries;
  for (const auto& e : fs::directory_iterator(saved, ec)) entries.push_back(e.path());
  if (ec) return false;
  for (const fs::path& from : entries) {
    const fs::path to = storage / from.filename();
    if (isDirectory(from.string()) && isDirectory(to.string())) {
      ok = putBack(from, to) && ok;
      continue;
    }
    if (present(to.string())) fs::remove_all(to, ec);
    fs::rename(from, to, ec);
    if (ec) {
      QN_LOGE("AssetsManagerEx : can not put %s back (%s)", to.c_str(), ec.message().c_str());
      ok = false;
    }
  }
  return ok;
}

// Undoes an install that did not commit: the new files go back to the temporary directory, the folders
// made for them go, and what was set aside returns, so storage holds the old version whole. A mark in the
// temporary directory makes a start after an interruption here carry the restore on. False when some of
// it could not be undone.
bool restoreOldVersion(const std::string& temp, const std::string& storage) {
  writeTextAtomically(temp + RESTORING_FILENAME, "");
  std::error_code ec;
  fs::remove(temp + READY_MANIFEST_FILENAME, ec);
  InstallJournal journal;
  readJournal(temp, &journal);
  bool ok = true;
  std::set<std::string> folders;
  for (auto it = journal.install.rbegin(); it != journal.install.rend(); ++it) {
    const std::string path = withoutSlash(*it);
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      folders.insert(path.substr(0, slash));
    }
    if (it->back() == '/') {
      folders.insert(path);
      continue;
    }
    const std::string src = temp + path;
    const std::string dst = storage + path;
    if (present(src) || !present(dst) || isDirectory(dst)) continue;
    fs::create_directories(fs::path(src).parent_path(), ec);
    fs::rename(dst, src, ec);
    if (ec) fs::remove(dst, ec);
    if (ec) ok = false;
  }
  // Deepest first; a folder that holds anything else stays.
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) fs::remove(storage + *it, ec);
  if (isDirectory(temp + SAVED_DIRNAME)) ok = putBack(temp + SAVED_DIRNAME, storage) && ok;
  return ok;
}

}  // namespace

void AssetsManagerEx::setInstallStepHook(std::function<void(InstallStep)> hook) { installHook() = std::move(hook); }

AssetsManagerEx::AssetsManagerEx(const std::string& manifestUrl, const std::string& storagePath) {
  init(manifestUrl, storagePath);
}

AssetsManagerEx::AssetsManagerEx(const std::string& manifestUrl, const std::string& storagePath,
                                 const VersionCompareHandle& handle)
    : _versionCompareHandle(handle) {
  init(manifestUrl, storagePath);
}

AssetsManagerEx* AssetsManagerEx::create(const std::string& manifestUrl, const std::string& storagePath) {
  auto* ret = new (std::nothrow) AssetsManagerEx(manifestUrl, storagePath);
  if (ret != nullptr) {
    ret->addRef();
    AutoreleasePool::addObject(ret);
  }
  return ret;
}

void AssetsManagerEx::init(const std::string& manifestUrl, const std::string& storagePath) {
  char name[64];
  std::snprintf(name, sizeof(name), "%p", static_cast<void*>(this));
  _eventName = std::string("__qn_assets_manager_") + name;
  _fileUtils = FileUtils::getInstance();

  network::DownloaderHints hints{static_cast<uint32_t>(_maxConcurrentTask), 45, ".tmp"};
  _downloader = std::make_shared<network::Downloader>(hints);
  _downloader->onTaskError = [this](const network::DownloadTask& task, int errorCode, int errorCodeInternal,
                                    const std::string& errorStr) {
    this->onError(task, errorCode, errorCodeInternal, errorStr);
  };
  _downloader->onTaskProgress = [this](const network::DownloadTask& task, uint32_t /*bytesReceived*/,
                                       uint32_t totalBytesReceived, uint32_t totalBytesExpected) {
    this->onProgress(static_cast<double>(totalBytesExpected), static_cast<double>(totalBytesReceived),
                     task.requestURL, task.identifier);
  };
  _downloader->onFileTaskSuccess = [this](const network::DownloadTask& task) {
    this->onSuccess(task.requestURL, task.storagePath, task.identifier);
  };
  setStoragePath(storagePath);
  _cacheVersionPath = _tempStoragePath + VERSION_FILENAME;
  _cacheManifestPath = _storagePath + MANIFEST_FILENAME;
  _tempManifestPath = _tempStoragePath + TEMP_MANIFEST_FILENAME;
  if (!manifestUrl.empty()) loadLocalManifest(manifestUrl);
}

AssetsManagerEx::~AssetsManagerEx() {
  _downloader->onTaskError = nullptr;
  _downloader->onFileTaskSuccess = nullptr;
  _downloader->onTaskProgress = nullptr;
}

void AssetsManagerEx::setStoragePath(const std::string& storagePath) {
  _storagePath = storagePath;
  if (!_storagePath.empty() && _storagePath.back() != '/') _storagePath += "/";
  if (_fileUtils != nullptr && !_storagePath.empty()) _fileUtils->createDirectory(_storagePath);
  _tempStoragePath = _storagePath;
  if (!_tempStoragePath.empty()) {
    _tempStoragePath.insert(_tempStoragePath.size() - 1, "_temp");
    if (_fileUtils != nullptr) _fileUtils->createDirectory(_tempStoragePath);
  }
}

std::string AssetsManagerEx::tempRelative(const std::string& storagePath) const {
  if (_tempStoragePath.empty() || storagePath.compare(0, _tempStoragePath.size(), _tempStoragePath) != 0) {
    return std::string();
  }
  return storagePath.substr(_tempStoragePath.size());
}

// An install that wrote its journal and was interrupted is finished before anything reads storage; one that
// cannot be finished (or whose restore was interrupted) gives the version installed before it back, whole.
bool AssetsManagerEx::completePendingInstall() {
  if (_fileUtils == nullptr || _tempStoragePath.empty()) return true;
  const bool restoring = present(_tempStoragePath + RESTORING_FILENAME);
  const bool ready = present(_tempStoragePath + READY_MANIFEST_FILENAME);
  if (!restoring && !ready) {
    // Set-aside files of an install that committed and was stopped before it cleaned up.
    if (present(_tempStoragePath + SAVED_DIRNAME)) emptyTempDirectory();
    return true;
  }
  if (!restoring) {
    QN_LOGD("AssetsManagerEx : finishing an interrupted install\n");
    if (finishInstall(_tempStoragePath, _storagePath, _cacheManifestPath)) {
      emptyTempDirectory();
      return true;
    }
  }
  const bool whole = restoreOldVersion(_tempStoragePath, _storagePath);
  emptyTempDirectory();
  if (whole) {
    QN_LOGW("AssetsManagerEx : an interrupted install could not be finished; the version installed before it is "
            "restored");
  } else {
    QN_LOGE("AssetsManagerEx : an interrupted install could not be finished nor fully undone in %s",
            _storagePath.c_str());
  }
  return false;
}

void AssetsManagerEx::emptyTempDirectory() {
  _fileUtils->removeDirectory(_tempStoragePath);
  _fileUtils->createDirectory(_tempStoragePath);
}

bool AssetsManagerEx::loadLocalManifest(const std::string& manifestUrl) {
  if (manifestUrl.empty() || _updateState != State::NOT_INITIALIZED) return false;
  _manifestUrl = manifestUrl;
  // Either way storage then holds one version whole (one that cannot be finished is undone, with a line).
  completePendingInstall();
  _localManifest = new (std::nothrow) Manifest();
  if (_localManifest == nullptr) return false;

  IntrusivePtr<Manifest> cachedManifest = loadCachedManifest();
  std::vector<std::string> searchPaths = _fileUtils->getSearchPaths();
  if (cachedManifest != nullptr) {
    std::vector<std::string> trimmed = searchPaths;
    for (const std::string& p : cachedManifest->getSearchPaths()) {
      auto it = std::find(trimmed.begin(), trimmed.end(), p);
      if (it != trimmed.end()) trimmed.erase(it);
    }
    _fileUtils->setSearchPaths(trimmed);
  }
  _localManifest->parseFile(manifestUrl);
  if (cachedManifest != nullptr) _fileUtils->setSearchPaths(searchPaths);

  if (_localManifest->isLoaded()) {
    preferNewerManifest(cachedManifest);
    _localManifest->installSearchPaths();
  }

  if (!_localManifest->isLoaded()) {
    QN_LOGD("AssetsManagerEx : No local manifest file found error.\n");
    dispatchUpdateEvent(EventAssetsManagerEx::EventCode::NO_LOCAL_MANIFEST);
    return false;
  }
  initManifests();
  _updateState = State::LOCAL_LOADED;
  return true;
}

bool AssetsManagerEx::loadLocalManifest(Manifest* localManifest, const std::string& storagePath) {
  if (localManifest == nullptr || _updateState != State::NOT_INITIALIZED || !localManifest->isLoaded()) {
    return false;
  }
  _inited = true;
  if (!storagePath.empty()) {
    setStoragePath(storagePath);
    _cacheVersionPath = _tempStoragePath + VERSION_FILENAME;
    _cacheManifestPath = _storagePath + MANIFEST_FILENAME;
    _tempManifestPath = _tempStoragePath + TEMP_MANIFEST_FILENAME;
  }
  completePendingInstall();
  _localManifest = localManifest;

  preferNewerManifest(loadCachedManifest());
  _localManifest->installSearchPaths();
  initManifests();
  if (_inited) _updateState = State::LOCAL_LOADED;
  return _inited;
}

IntrusivePtr<Manifest> AssetsManagerEx::loadCachedManifest() {
  if (!_fileUtils->isFileExist(_cacheManifestPath)) return nullptr;
  IntrusivePtr<Manifest> cached = new (std::nothrow) Manifest();
  if (cached == nullptr) return nullptr;
  cached->parseFile(_cacheManifestPath);
  if (!cached->isLoaded()) {
    _fileUtils->removeFile(_cacheManifestPath);
    return nullptr;
  }
  return cached;
}

void AssetsManagerEx::preferNewerManifest(const IntrusivePtr<Manifest>& cached) {
  if (cached == nullptr) return;
  if (_localManifest->isNewerThan(cached, _versionCompareHandle)) {
    // The packaged content is newer than the cache: the cache goes.
    _fileUtils->removeDirectory(_storagePath);
    _fileUtils->createDirectory(_storagePath);
  } else {
    // The cache holds only what updates changed; the rest is still found where the packaged manifest's
    // search paths lead (as it was in the run that installed the update), behind the cache's own.
    _localManifest->installSearchPaths();
    _localManifest = cached;
  }
}

void AssetsManagerEx::initManifests() {
  _inited = true;
  _tempManifest = new (std::nothrow) Manifest();
  if (_tempManifest != nullptr) {
    _tempManifest->parseFile(_tempManifestPath);
    if (_fileUtils->isFileExist(_tempManifestPath) && !_tempManifest->isLoaded()) {
      // A damaged record: the unfinished update cannot be trusted.
      _fileUtils->removeDirectory(_tempStoragePath);
      _fileUtils->createDirectory(_tempStoragePath);
      _tempManifest = nullptr;
    }
  }
  _remoteManifest = new (std::nothrow) Manifest();
  if (_remoteManifest == nullptr || _localManifest == nullptr) {
    _inited = false;
    _localManifest = nullptr;
    _tempManifest = nullptr;
    _remoteManifest = nullptr;
  }
}

bool AssetsManagerEx::loadRemoteManifest(Manifest* remoteManifest) {
  if (!_inited || remoteManifest == nullptr || static_cast<int>(_updateState) > static_cast<int>(State::LOCAL_LOADED) ||
      !remoteManifest->isLoaded()) {
    return false;
  }
  _remoteManifest = remoteManifest;
  if (_localManifest->isNotOlderThan(_remoteManifest, _versionCompareHandle)) {
    _updateState = State::UP_TO_DATE;
    _fileUtils->removeDirectory(_tempStoragePath);
    dispatchUpdateEvent(EventAssetsManagerEx::EventCode::NO_UPDATE_NEEDED);
  } else {
    _updateState = State::UPDATE_NEEDED;
    dispatchUpdateEvent(EventAssetsManagerEx::EventCode::NEW_VERSION);
  }
  return true;
}

void AssetsManagerEx::dispatchUpdateEvent(EventAssetsManagerEx::EventCode code, const std::string& assetId,
                                          const std::string& message, int curleCode, int curlmCode) {
  using EC = EventAssetsManagerEx::EventCode;
  switch (code) {
    case EC::NO_LOCAL_MANIFEST:
    case EC::MANIFEST_DOWNLOAD_FAILED:
    case EC::MANIFEST_PARSE_FAILED:
    case EC::NO_UPDATE_NEEDED:
    case EC::ASSET_FAILED:
    case EC::UPDATE_DONE:
    case EC::UPDATE_FAILED:
    case EC::DECOMPRESS_FAILED:
      _updateEntry = UpdateEntry::NONE;
      break;
    case EC::NEW_VERSION:
      if (_updateEntry == UpdateEntry::CHECK) _updateEntry = UpdateEntry::NONE;
      break;
    default:
      break;
  }
  if (_eventCallback) {
    auto* event = new (std::nothrow) EventAssetsManagerEx(_eventName, this, code, assetId, message, curleCode, curlmCode);
    if (event == nullptr) return;
    event->addRef();
    _eventCallback(event);
    event->release();
  }
}

bool AssetsManagerEx::manifestsReady() {
  if (!_inited) {
    QN_LOGD("AssetsManagerEx : Manifests uninited.\n");
    dispatchUpdateEvent(EventAssetsManagerEx::EventCode::NO_LOCAL_MANIFEST);
    return false;
  }
  if (!_localManifest->isLoaded()) {
    QN_LOGD("AssetsManagerEx : No local manifest file found error.\n");
    dispatchUpdateEvent(EventAssetsManagerEx::EventCode::NO_LOCAL_MANIFEST);
    return false;
  }
  return true;
}

bool AssetsManagerEx::beginEntry(UpdateEntry entry, const char* caller) {
  if (_updateEntry != UpdateEntry::NONE) {
    QN_LOG_ERROR("AssetsManagerEx::%s, updateEntry isn't NONE", caller);
    return false;
  }
  if (!manifestsReady()) return false;
  _updateEntry = entry;
  return true;
}

void AssetsManagerEx::checkUpdate() {
  if (!beginEntry(UpdateEntry::CHECK, "checkUpdate")) return;
  switch (_updateState) {
    case State::FAILED:
      _updateState = State::LOCAL_LOADED;
      downloadVersion();
      break;
    case State::LOCAL_LOADED:
    case State::VERSION_PENDING:
      downloadVersion();
      break;
    case State::UPDATE_NEEDED:
      dispatchUpdateEvent(EventAssetsManagerEx::EventCode::NEW_VERSION);
      break;
    case State::UP_TO_DATE:
      dispatchUpdateEvent(EventAssetsManagerEx::EventCode::NO_UPDATE_NEEDED);
      break;
    default:
      break;
  }
}

void AssetsManagerEx::update() {
  if (!beginEntry(UpdateEntry::UPDATE, "update")) return;
  switch (_updateState) {
    case State::LOCAL_LOADED:
      _updateState = State::VERSION_PENDING;
      downloadVersion();
      break;
    case State::VERSION_PENDING:
      downloadVersion();
      break;
    case State::VERSION_DOWNLOADED:
      parseVersion();
      break;
    case State::MANIFEST_PENDING:
      downloadManifest();
      break;
    case State::MANIFEST_DOWNLOADED:
      parseManifest();
      break;
    case State::UPDATE_NEEDED:
    case State::UPDATE_READY:
    case State::FAILED:
      if (!_remoteManifest->isLoaded()) {
        _updateState = State::MANIFEST_PENDING;
        downloadManifest();
      } else {
        startUpdate();
      }
      break;
    case State::DOWNLOADING_ASSETS:
    case State::UP_TO_DATE:
      _updateEntry = UpdateEntry::NONE;
      break;
    default:
      break;
  }
}

void AssetsManagerEx::downloadVersion() {
  if (static_cast<int>(_updateState) > static_cast<int>(State::VERSION_PENDING)) return;
  const std::string versionUrl = _localManifest->getVersionFileUrl();
  if (!versionUrl.empty()) {
    _updateState = State::VERSION_DOWNLOADING;
    _downloader->createDownloadTask(versionUrl, _cacheVersionPath, VERSION_ID);
  } else {
    QN_LOGD("AssetsManagerEx : No version file found, step skipped\n");
    _updateState = State::MANIFEST_PENDING;
    downloadManifest();
  }
}

void AssetsManagerEx::parseVersion() {
  if (_updateState != State::VERSION_DOWNLOADED) return;
  _remoteManifest->parseVersionFile(_cacheVersionPath);
  if (!_remoteManifest->isVersionLoaded()) {
    QN_LOGD("AssetsManagerEx : Fail to parse version file, step skipped\n");
    _updateState = State::MANIFEST_PENDING;
    downloadManifest();
  } else if (_localManifest->isNotOlderThan(_remoteManifest, _versionCompareHandle)) {
    _updateState = State::UP_TO_DATE;
    _fileUtils->removeDirectory(_tempStoragePath);
    dispatchUpdateEvent(EventAssetsManagerEx::EventCode::NO_UPDATE_NEEDED);
  } else {
    _updateState = State::MANIFEST_PENDING;
    downloadManifest();
  }
}

void AssetsManagerEx::downloadManifest() {
  if (_updateState != State::MANIFEST_PENDING) return;
  const std::string manifestUrl = _localManifest->getManifestFileUrl();
  if (!manifestUrl.empty()) {
    _updateState = State::MANIFEST_DOWNLOADING;
    // The temporary directory may have gone with an earlier up-to-date check.
    if (!_fileUtils->isDirectoryExist(_tempStoragePath)) _fileUtils->createDirectory(_tempStoragePath);
    _downloader->createDownloadTask(manifestUrl, _tempManifestPath, MANIFEST_ID);
  } else {
    QN_LOGD("AssetsManagerEx : No manifest file found, check update failed\n");
    // The state first: a check the failure's callback asks for starts from it.
    _updateState = State::LOCAL_LOADED;
    dispatchUpdateEvent(EventAssetsManagerEx::EventCode::MANIFEST_DOWNLOAD_FAILED);
  }
}

void AssetsManagerEx::parseManifest() {
  if (_updateState != State::MANIFEST_DOWNLOADED) return;
  _remoteManifest->parseFile(_tempManifestPath);
  if (!_remoteManifest->isLoaded()) {
    QN_LOGD("AssetsManagerEx : Error parsing manifest file, %s", _tempManifestPath.c_str());
    _updateState = State::LOCAL_LOADED;
    dispatchUpdateEvent(EventAssetsManagerEx::EventCode::MANIFEST_PARSE_FAILED);
  } else if (_localManifest->isNotOlderThan(_remoteManifest, _versionCompareHandle)) {
    _updateState = State::UP_TO_DATE;
    _fileUtils->removeDirectory(_tempStoragePath);
    dispatchUpdateEvent(EventAssetsManagerEx::EventCode::NO_UPDATE_NEEDED);
  } else {
    _updateState = State::UPDATE_NEEDED;
    if (_updateEntry == UpdateEntry::CHECK) {
      prepareUpdate();
    } else if (_updateEntry == UpdateEntry::UPDATE) {
      startUpdate();
    }
    dispatchUpdateEvent(EventAssetsManagerEx::EventCode::NEW_VERSION);
  }
}

void AssetsManagerEx::prepareUpdate() {
  if (_updateState != State::UPDATE_NEEDED) return;
  _failedUnits.clear();
  _downloadUnits.clear();
  _downloadedSize.clear();
  _totalToDownload = _totalWaitToDownload = _sizeCollected = 0;
  _nextSavePoint = 0;
  _percent = _percentByFile = 0;
  _totalSize = _totalDownloaded = 0;
  _canResume = false;
  _totalEnabled = false;

  // Only an unfinished update of this very manifest is resumed: one recorded for other assets (a package
  // refused, then republished under the same version) would fetch the old units and miss the new ones.
  if (_tempManifest != nullptr && _tempManifest->isLoaded() && _tempManifest->isUpdating() &&
      _tempManifest->versionMatches(_remoteManifest) && _tempManifest->hasSameAssetsAs(_remoteManifest)) {
    _tempManifest->collectResumeUnits(&_downloadUnits);
    // The same assets, but the content may have moved since the record was made: it is fetched from where
    // the remote manifest says it is now.
    const auto& remoteAssets = _remoteManifest->getAssets();
    for (auto& [key, unit] : _downloadUnits) {
      auto remote = remoteAssets.find(key);
      if (remote != remoteAssets.end()) unit.srcUrl = _remoteManifest->getPackageUrl() + remote->second.path;
    }
    // The record was made against the local content of its day (a new packaged version may have come since)
    // and trusts the files it downloaded to be there: what the new version needs beyond the local content
    // now and has not in the temporary directory is fetched as well, or its install could never finish.
    const auto& recorded = _tempManifest->getAssets();
    for (const auto& it : _localManifest->diffWith(_remoteManifest)) {
      const Manifest::AssetDiff& diff = it.second;
      if (diff.type == Manifest::DiffType::DELETED || _downloadUnits.count(it.first) != 0) continue;
      auto rec = recorded.find(it.first);
      constexpr auto kDownloaded = static_cast<int32_t>(Manifest::DownloadState::DOWNLOADED);
      const bool downloaded = rec != recorded.end() && rec->second.downloadState == kDownloaded;
      const bool there = diff.asset.compressed || _fileUtils->isFileExist(_tempStoragePath + diff.asset.path);
      if (downloaded && there) continue;
      DownloadUnit unit;
      unit.customId = it.first;
      unit.srcUrl = _remoteManifest->getPackageUrl() + diff.asset.path + "?md5=" + diff.asset.md5;
      unit.storagePath = _tempStoragePath + diff.asset.path;
      unit.size = diff.asset.size;
      _downloadUnits.emplace(unit.customId, unit);
      _tempManifest->setAssetState(unit.customId, Manifest::DownloadState::NOT_STARTED);
    }
    _tempManifest->saveToFile(_tempManifestPath);
    _totalWaitToDownload = _totalToDownload = static_cast<int>(_downloadUnits.size());
    _canResume = true;
    for (const auto& u : _downloadUnits) {
      if (u.second.size > 0) _totalSize += u.second.size;
    }
    _updateState = State::UPDATE_READY;
    return;
  }
  // A fresh update starts from an empty temporary directory: nothing an earlier attempt left can be taken
  // for this one's files.
  _fileUtils->removeDirectory(_tempStoragePath);
  _fileUtils->createDirectory(_tempStoragePath);
  _remoteManifest->saveToFile(_tempManifestPath);
  _tempManifest = _remoteManifest;
  const auto diffMap = _localManifest->diffWith(_remoteManifest);
  if (diffMap.empty()) {
    updateSucceed();
    return;
  }
  const std::string& packageUrl = _remoteManifest->getPackageUrl();
  for (const auto& it : diffMap) {
    const Manifest::AssetDiff& diff = it.second;
    if (diff.type == Manifest::DiffType::DELETED) continue;
    const std::string& path = diff.asset.path;
    DownloadUnit unit;
    unit.customId = it.first;
    unit.srcUrl = packageUrl + path + "?md5=" + diff.asset.md5;
    unit.storagePath = _tempStoragePath + path;
    unit.size = diff.asset.size;
    _downloadUnits.emplace(unit.customId, unit);
    _tempManifest->setAssetState(unit.customId, Manifest::DownloadState::NOT_STARTED);
    _totalSize += unit.size;
  }
  _tempManifest->setUpdating(true);
  _tempManifest->saveToFile(_tempManifestPath);
  _totalWaitToDownload = _totalToDownload = static_cast<int>(_downloadUnits.size());
  _updateState = State::UPDATE_READY;
}

void AssetsManagerEx::startUpdate() {
  if (_updateState == State::UPDATE_NEEDED) prepareUpdate();
  if (_updateState != State::UPDATE_READY) return;
  _totalSize = 0;
  _updateState = State::DOWNLOADING_ASSETS;
  char message[256];
  if (_canResume) {
    std::snprintf(message, sizeof(message), "Resuming from previous unfinished update, %d files remains to be finished.",
                  _totalToDownload);
  } else {
    std::snprintf(message, sizeof(message), "Start to update %d files from remote package.", _totalToDownload);
  }
  dispatchUpdateEvent(EventAssetsManagerEx::EventCode::PROGRESS, "", message);
  batchDownload();
}

void AssetsManagerEx::batchDownload() {
  _queue.clear();
  for (const auto& it : _downloadUnits) {
    if (it.second.size > 0) {
      _totalSize += it.second.size;
      _sizeCollected++;
    }
    _queue.push_back(it.first);
  }
  if (_sizeCollected == _totalToDownload) _totalEnabled = true;
  queueDowload();
}

void AssetsManagerEx::concludeBatch() {
  if (_tempManifest != nullptr) _tempManifest->saveToFile(_tempManifestPath);
  if (!_failedUnits.empty()) {
    _updateState = State::FAILED;
    dispatchUpdateEvent(EventAssetsManagerEx::EventCode::UPDATE_FAILED);
  } else if (_updateState == State::DOWNLOADING_ASSETS) {
    updateSucceed();
  }
}

void AssetsManagerEx::queueDowload() {
  if (_totalWaitToDownload == 0) {
    concludeBatch();
    return;
  }
  // The limit reads back as set, but a limit below one would start nothing and the update would wait
  // forever without an event: at least one download runs.
  const int limit = _maxConcurrentTask < 1 ? 1 : _maxConcurrentTask;
  while (_currConcurrentTask < limit && !_queue.empty()) {
    const std::string key = _queue.back();
    _queue.pop_back();
    _currConcurrentTask++;
    DownloadUnit& unit = _downloadUnits[key];
    const std::string relative = tempRelative(unit.storagePath);
    if (!Manifest::isSafeRelativePath(relative) || isBookkeepingName(relative)) {
      // A manifest path may not lead out of the temporary directory, nor onto the manager's own files.
      QN_LOGW("AssetsManagerEx : asset %s has a path that is not allowed", key.c_str());
      fileError(key, "Asset path is not allowed: " + relative, network::DownloadTask::DOWNLOAD_BAD_PARAMETERS, 0);
      continue;
    }
    const size_t sep = unit.storagePath.find_last_of("/\\");
    const std::string dir = sep == std::string::npos ? unit.storagePath : unit.storagePath.substr(0, sep);
    if (!_fileUtils->isDirectoryExist(dir + "/") && !_fileUtils->createDirectory(dir)) {
      fileError(key, "Can not create directory " + dir, network::DownloadTask::DOWNLOAD_FILE_FAILED, 0);
      continue;
    }
    _downloader->createDownloadTask(unit.srcUrl, unit.storagePath, unit.customId);
    if (_tempManifest != nullptr) _tempManifest->setAssetState(key, Manifest::DownloadState::DOWNLOADING);
  }
  if (_percentByFile / 100 > _nextSavePoint) {
    if (_tempManifest != nullptr) _tempManifest->saveToFile(_tempManifestPath);
    _nextSavePoint += SAVE_POINT_INTERVAL;
  }
}

void AssetsManagerEx::failUpdate(const std::string& message) {
  QN_LOGE("AssetsManagerEx : %s", message.c_str());
  _updateState = State::FAILED;
  dispatchUpdateEvent(EventAssetsManagerEx::EventCode::UPDATE_FAILED, "", message);
}

void AssetsManagerEx::updateSucceed() {
  if (_tempManifest != nullptr) _tempManifest->setUpdating(false);
  const auto diffMap = _localManifest->diffWith(_remoteManifest);

  // The journal: what the new version no longer has, then the new manifest itself. Once the ready
  // manifest exists, a restart finishes this install; before, it leaves the old version as it was.
  std::string deleted;
  for (const auto& it : diffMap) {
    if (it.second.type != Manifest::DiffType::DELETED) continue;
    if (!Manifest::isSafeRelativePath(it.second.asset.path)) {
      QN_LOGW("AssetsManagerEx : not removing %s, its path is not allowed", it.second.asset.path.c_str());
      continue;
    }
    deleted += it.second.asset.path + "\n";
  }
  if (!_fileUtils->isDirectoryExist(_tempStoragePath)) _fileUtils->createDirectory(_tempStoragePath);
  // What is installed: the changed assets the new manifest names (each downloaded and verified) and what
  // its packages unpacked; a package itself never is, nor anything else the temporary directory holds.
  std::vector<std::string> install;
  for (const auto& it : diffMap) {
    if (it.second.type != Manifest::DiffType::DELETED && !it.second.asset.compressed) {
      install.push_back(it.second.asset.path);
    }
  }
  readLines(_tempStoragePath + UNPACKED_LIST_FILENAME, &install);
  std::sort(install.begin(), install.end());
  install.erase(std::unique(install.begin(), install.end()), install.end());
  std::string installText;
  for (const std::string& relative : install) {
    if (relative.back() != '/' && !_fileUtils->isFileExist(_tempStoragePath + relative)) {
      failUpdate("the new version's file " + relative + " was not downloaded");
      return;
    }
    installText += relative + "\n";
  }
  if (!writeTextAtomically(_tempStoragePath + INSTALL_LIST_FILENAME, installText)) {
    failUpdate("can not write the list of files to install");
    return;
  }
  if (!writeTextAtomically(_tempStoragePath + DELETED_LIST_FILENAME, deleted)) {
    failUpdate("can not write the list of removed assets");
    return;
  }
  if (!_remoteManifest->saveToFile(_tempStoragePath + READY_MANIFEST_FILENAME)) {
    failUpdate("can not write the new manifest");
    return;
  }
  _fileUtils->removeFile(_tempManifestPath);
  reachStep(InstallStep::JOURNAL_WRITTEN);

  if (!finishInstall(_tempStoragePath, _storagePath, _cacheManifestPath)) {
    // Not committed: storage goes back to the old version whole, and the next start finds no journal.
    const bool whole = restoreOldVersion(_tempStoragePath, _storagePath);
    emptyTempDirectory();
    failUpdate(whole ? "can not install version " + _remoteManifest->getVersion() + "; the installed version stays"
                     : "can not install version " + _remoteManifest->getVersion() + " nor fully undo it");
    return;
  }

  _localManifest = std::move(_remoteManifest);
  _localManifest->setManifestRoot(_storagePath);
  _tempManifest = nullptr;
  // The next check starts from a fresh remote manifest.
  _remoteManifest = new (std::nothrow) Manifest();
  _localManifest->installSearchPaths();
  _updateState = State::UP_TO_DATE;
  dispatchUpdateEvent(EventAssetsManagerEx::EventCode::UPDATE_DONE);
  _fileUtils->removeDirectory(_tempStoragePath);
}

void AssetsManagerEx::downloadFailedAssets() {
  QN_LOGD("AssetsManagerEx : Start update %lu failed assets.\n", static_cast<unsigned long>(_failedUnits.size()));
  if (!_inited) {
    QN_LOGD("AssetsManagerEx : Manifests uninited.\n");
    dispatchUpdateEvent(EventAssetsManagerEx::EventCode::NO_LOCAL_MANIFEST);
    return;
  }
  if (_updateState == State::DOWNLOADING_ASSETS || !_localManifest->isLoaded() || _remoteManifest == nullptr ||
      !_remoteManifest->isLoaded()) {
    return;
  }
  _updateState = State::DOWNLOADING_ASSETS;
  _downloadUnits.clear();
  _downloadedSize.clear();
  _percent = _percentByFile = 0;
  _sizeCollected = 0;
  _totalSize = _totalDownloaded = 0;
  _nextSavePoint = 0;
  _totalEnabled = false;
  _totalToDownload = _totalWaitToDownload = static_cast<int>(_failedUnits.size());
  if (!_failedUnits.empty()) {
    _downloadUnits = _failedUnits;
    batchDownload();
  } else {
    concludeBatch();
  }
}

void AssetsManagerEx::fileError(const std::string& identifier, const std::string& errorStr, int errorCode,
                                int errorCodeInternal) {
  auto unitIt = _downloadUnits.find(identifier);
  if (unitIt != _downloadUnits.end()) {
    _totalWaitToDownload--;
    _failedUnits.emplace(unitIt->second.customId, unitIt->second);
  }
  dispatchUpdateEvent(EventAssetsManagerEx::EventCode::ASSET_FAILED, identifier, errorStr, errorCode,
                      errorCodeInternal);
  if (_tempManifest != nullptr) _tempManifest->setAssetState(identifier, Manifest::DownloadState::NOT_STARTED);
  _currConcurrentTask = std::max(0, _currConcurrentTask - 1);
  queueDowload();
}

void AssetsManagerEx::fileSuccess(const std::string& customId, const std::string& /*storagePath*/) {
  if (_tempManifest != nullptr) _tempManifest->setAssetState(customId, Manifest::DownloadState::DOWNLOADED);
  _failedUnits.erase(customId);
  if (_downloadUnits.find(customId) != _downloadUnits.end()) {
    _totalWaitToDownload--;
    _percentByFile = 100.F * static_cast<float>(_totalToDownload - _totalWaitToDownload) /
                     static_cast<float>(_totalToDownload);
    dispatchUpdateEvent(EventAssetsManagerEx::EventCode::PROGRESS);
  }
  dispatchUpdateEvent(EventAssetsManagerEx::EventCode::ASSET_DONE, customId);
  _currConcurrentTask = std::max(0, _currConcurrentTask - 1);
  queueDowload();
}

void AssetsManagerEx::onError(const network::DownloadTask& task, int errorCode, int errorCodeInternal,
                              const std::string& errorStr) {
  if (task.identifier == VERSION_ID) {
    QN_LOGD("AssetsManagerEx : Fail to download version file, step skipped\n");
    _updateState = State::MANIFEST_PENDING;
    downloadManifest();
  } else if (task.identifier == MANIFEST_ID) {
    // The state first: a check the failure's callback asks for starts from it.
    _updateState = State::FAILED;
    dispatchUpdateEvent(EventAssetsManagerEx::EventCode::MANIFEST_DOWNLOAD_FAILED, task.identifier, errorStr,
                        errorCode, errorCodeInternal);
  } else {
    fileError(task.identifier, errorStr, errorCode, errorCodeInternal);
  }
}

void AssetsManagerEx::onProgress(double total, double downloaded, const std::string& /*url*/,
                                 const std::string& customId) {
  if (customId == VERSION_ID || customId == MANIFEST_ID) {
    dispatchUpdateEvent(EventAssetsManagerEx::EventCode::PROGRESS, customId);
    return;
  }
  auto found = _downloadedSize.find(customId);
  if (found != _downloadedSize.end()) {
    found->second = downloaded;
    double sum = 0;
    for (const auto& e : _downloadedSize) sum += e.second;
    _totalDownloaded = sum;
  } else {
    if (_tempManifest != nullptr) _tempManifest->setAssetState(customId, Manifest::DownloadState::DOWNLOADING);
    _downloadedSize.emplace(customId, downloaded);
    auto unitIt = _downloadUnits.find(customId);
    if (unitIt != _downloadUnits.end() && unitIt->second.size == 0) {
      _totalSize += total;
      _sizeCollected++;
      if (_sizeCollected == _totalToDownload) _totalEnabled = true;
    }
  }
  if (_totalEnabled && _updateState == State::DOWNLOADING_ASSETS) {
    const float currentPercent = static_cast<float>(100.0 * _totalDownloaded / _totalSize);
    if (static_cast<int>(currentPercent) != static_cast<int>(_percent)) {
      _percent = currentPercent;
      dispatchUpdateEvent(EventAssetsManagerEx::EventCode::PROGRESS, customId);
    }
  }
}

std::string AssetsManagerEx::md5OfFile(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return std::string();
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
  unsigned char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) EVP_DigestUpdate(ctx, buf, n);
  const bool readOk = std::ferror(f) == 0;
  std::fclose(f);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx, digest, &len);
  EVP_MD_CTX_free(ctx);
  if (!readOk) return std::string();
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xF];
  }
  return out;
}

bool AssetsManagerEx::verifyAsset(const std::string& storagePath, const ManifestAsset& asset) {
  if (_verifyCallback) return _verifyCallback(storagePath, asset);
  // Without a callback the manifest's fingerprint decides; content nobody vouched for is not installed.
  const std::string actual = md5OfFile(storagePath);
  if (actual.empty() || asset.md5.size() != actual.size()) return false;
  for (size_t i = 0; i < actual.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(asset.md5[i])) != actual[i]) return false;
  }
  return true;
}

void AssetsManagerEx::onSuccess(const std::string& /*srcUrl*/, const std::string& storagePath,
                                const std::string& customId) {
  if (customId == VERSION_ID) {
    _updateState = State::VERSION_DOWNLOADED;
    parseVersion();
  } else if (customId == MANIFEST_ID) {
    _updateState = State::MANIFEST_DOWNLOADED;
    parseManifest();
  } else {
    const Manifest* reference =
        _remoteManifest != nullptr && _remoteManifest->isLoaded() ? _remoteManifest.get() : _tempManifest.get();
    bool ok = true;
    if (reference != nullptr) {
      const auto& assets = reference->getAssets();
      auto assetIt = assets.find(customId);
      if (assetIt != assets.end()) {
        if (!verifyAsset(storagePath, assetIt->second)) {
          ok = false;
          _fileUtils->removeFile(storagePath);
          fileError(customId, "Asset file verification failed after downloaded");
        } else if (assetIt->second.compressed) {
          decompressDownloadedZip(customId, storagePath);
          return;
        }
      }
    }
    if (ok) fileSuccess(customId, storagePath);
  }
}

namespace {
struct AsyncData {
  std::string customId;
  std::string zipFile;
  bool succeed;
  std::vector<std::string> unpacked;  // full paths
};
}  // namespace

void AssetsManagerEx::decompressDownloadedZip(const std::string& customId, const std::string& storagePath) {
  auto* asyncData = new AsyncData{customId, storagePath, false, {}};
  // The manager stays alive until the completion has run.
  addRef();
  AsyncTaskPool::TaskCallBack completion = [this](void* param) {
    auto* data = static_cast<AsyncData*>(param);
    // The package's files join the install only once they are on record.
    std::string record;
    for (const std::string& path : data->unpacked) record += tempRelative(path) + "\n";
    if (data->succeed && !record.empty()) {
      std::ofstream list(_tempStoragePath + UNPACKED_LIST_FILENAME, std::ios::binary | std::ios::app);
      list << record;
      list.close();
      data->succeed = static_cast<bool>(list);
    }
    if (data->succeed) {
      fileSuccess(data->customId, data->zipFile);
    } else {
      // Not on record, so never installed: what the package unpacked goes as well.
      for (auto it = data->unpacked.rbegin(); it != data->unpacked.rend(); ++it) {
        std::error_code ec;
        fs::remove(*it, ec);  // a directory only when empty
      }
      const std::string errorMsg = "Unable to decompress file " + data->zipFile;
      _fileUtils->removeFile(data->zipFile);
      dispatchUpdateEvent(EventAssetsManagerEx::EventCode::DECOMPRESS_FAILED, "", errorMsg);
      fileError(data->customId, errorMsg);
    }
    delete data;
    release();
  };
  AsyncTaskPool::getInstance()->enqueue(AsyncTaskPool::TaskType::TASK_OTHER, completion, asyncData,
                                        [this, asyncData]() {
                                          if (decompress(asyncData->zipFile, &asyncData->unpacked)) {
                                            asyncData->succeed = true;
                                          }
                                          _fileUtils->removeFile(asyncData->zipFile);
                                        });
}

bool AssetsManagerEx::decompress(const std::string& zip, std::vector<std::string>* unpacked) {
  const size_t pos = zip.find_last_of("/\\");
  if (pos == std::string::npos) {
    QN_LOGD("AssetsManagerEx : no root path specified for zip file %s\n", zip.c_str());
    return false;
  }
  const std::string rootPath = zip.substr(0, pos + 1);
  unzFile zipfile = unzOpen(_fileUtils->getSuitableFOpen(zip).c_str());
  if (zipfile == nullptr) {
    QN_LOGD("AssetsManagerEx : can not open downloaded zip file %s\n", zip.c_str());
    return false;
  }
  unz_global_info global_info;
  if (unzGetGlobalInfo(zipfile, &global_info) != UNZ_OK) {
    QN_LOGD("AssetsManagerEx : can not read file global info of %s\n", zip.c_str());
    unzClose(zipfile);
    return false;
  }
  char readBuffer[BUFFER_SIZE];
  // Bytes unpacked so far: deflate reaches about 1000:1, so a small download could fill the disk.
  uint64_t unpackedBytes = 0;
  // What this unpacking made, in the order it made it: files, and directories (with a final "/") that were
  // not there before. A refused package takes all of it away again, so nothing of it can be installed.
  std::vector<std::string> made;
  FILE* out = nullptr;
  bool entryOpen = false;
  auto fail = [&]() {
    if (out != nullptr) std::fclose(out);
    if (entryOpen) unzCloseCurrentFile(zipfile);
    unzClose(zipfile);
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
      if (it->back() == '/') {
        std::error_code ec;
        std::filesystem::remove(*it, ec);  // only when empty: it may hold what was there before
      } else {
        _fileUtils->removeFile(*it);
      }
    }
    return false;
  };
  auto refuse = [&](const char* why, const std::string& entry) {
    QN_LOGW("AssetsManagerEx : zip entry \"%s\" of %s refused: %s", entry.c_str(), zip.c_str(), why);
    return fail();
  };
  // Makes the directories of a path (ending in "/") that are missing, recording each one made.
  auto makeDirectories = [&](const std::string& dir) {
    std::vector<std::string> missing;
    for (std::string d = dir; d.size() > rootPath.size() && !_fileUtils->isDirectoryExist(d);) {
      missing.push_back(d);
      d = d.substr(0, d.find_last_of('/', d.size() - 2) + 1);
    }
    if (!_fileUtils->createDirectory(dir.substr(0, dir.size() - 1))) return false;
    made.insert(made.end(), missing.rbegin(), missing.rend());
    return true;
  };
  for (uLong i = 0; i < global_info.number_entry; ++i) {
    unz_file_info fileInfo;
    std::string name;
    // The name as every reader of entry names reads it; one without a UTF-8 form cannot be installed.
    if (!currentZipEntry(zipfile, &fileInfo, &name)) {
      QN_LOGD("AssetsManagerEx : can not read compressed file info\n");
      return fail();
    }
    // An entry may only land inside the directory of the package (no zip slip).
    const bool isDir = !name.empty() && name.back() == '/';
    const std::string check = isDir ? name.substr(0, name.size() - 1) : name;
    if (!Manifest::isSafeRelativePath(check)) return refuse("its name leads outside the package", name);
    const std::string fullPath = rootPath + name;
    if (isBookkeepingName(tempRelative(fullPath))) return refuse("its path is not allowed: it names a file of the update itself", name);
    // Written, it would replace the archive being read, and the archive's removal after the unpacking would
    // take the entry away again. Compared as files, so "./pkg.zip" (or another spelling of it) is caught too.
    std::error_code sameEc;
    if (!isDir && std::filesystem::equivalent(fullPath, zip, sameEc)) {
      return refuse("it names the package file itself", name);
    }
    if (!isDir && (fileInfo.uncompressed_size > _maxUnpackedSize - unpackedBytes || unpackedBytes > _maxUnpackedSize)) {
      return refuse("the package unpacks past its bound", name);
    }
    if (isDir) {
      if (!makeDirectories(fullPath)) {
        QN_LOGD("AssetsManagerEx : can not create directory %s\n", fullPath.c_str());
        return fail();
      }
    } else {
      if (!makeDirectories(fullPath.substr(0, fullPath.find_last_of('/') + 1))) {
        QN_LOGD("AssetsManagerEx : can not create directory %s\n", fullPath.c_str());
        return fail();
      }
      if (unzOpenCurrentFile(zipfile) != UNZ_OK) {
        QN_LOGD("AssetsManagerEx : can not extract file %s\n", name.c_str());
        return fail();
      }
      entryOpen = true;
      out = std::fopen(_fileUtils->getSuitableFOpen(fullPath).c_str(), "wb");
      if (out == nullptr) {
        QN_LOGD("AssetsManagerEx : can not create decompress destination file %s (errno: %d)\n", fullPath.c_str(),
                errno);
        return fail();
      }
      made.push_back(fullPath);
      int error = UNZ_OK;
      uint64_t entryBytes = 0;
      do {
        error = unzReadCurrentFile(zipfile, readBuffer, BUFFER_SIZE);
        if (error < 0) {
          QN_LOGD("AssetsManagerEx : can not read zip file %s, error code is %d\n", name.c_str(), error);
          return fail();
        }
        entryBytes += static_cast<uint64_t>(error);
        // The declared size was checked against the bound; a stream that goes on past it lies.
        if (entryBytes > fileInfo.uncompressed_size) return refuse("it inflates past its declared size", name);
        if (error > 0 && std::fwrite(readBuffer, static_cast<size_t>(error), 1, out) != 1) {
          QN_LOGD("AssetsManagerEx : can not write %s\n", fullPath.c_str());
          return fail();
        }
      } while (error > 0);
      const bool closed = std::fclose(out) == 0;
      out = nullptr;
      if (!closed) {
        QN_LOGD("AssetsManagerEx : can not write %s\n", fullPath.c_str());
        return fail();
      }
      unpackedBytes += entryBytes;
      // A damaged entry shows here as a CRC error.
      entryOpen = false;
      if (unzCloseCurrentFile(zipfile) != UNZ_OK) {
        QN_LOGD("AssetsManagerEx : can not read zip file %s, error code is %d\n", name.c_str(), UNZ_CRCERROR);
        return fail();
      }
    }
    if ((i + 1) < global_info.number_entry && unzGoToNextFile(zipfile) != UNZ_OK) {
      QN_LOGD("AssetsManagerEx : can not read next file for decompressing\n");
      return fail();
    }
  }
  unzClose(zipfile);
  if (unpacked != nullptr) unpacked->insert(unpacked->end(), made.begin(), made.end());
  return true;
}

}  // namespace extension
}  // namespace qn
