#pragma once
// Hot-update manifests: one version of the downloadable content (version, remote URLs, package URL, assets
// with their MD5 texts, search paths), read from JSON, compared, diffed, written back with every member it
// was read with, and installed as search paths.
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/RefCounted.h"

namespace qn {

class FileUtils;

namespace extension {

struct ManifestAsset {
  std::string md5;
  std::string path;
  bool compressed{false};  // a zip package to unpack after download
  float size{0};           // expected size in bytes; 0 when not given
  int32_t downloadState{0};
};

struct DownloadUnit {
  std::string srcUrl;
  std::string storagePath;
  std::string customId;
  float size{0};
};
using DownloadUnits = std::unordered_map<std::string, DownloadUnit>;

class Manifest : public RefCounted {
 public:
  enum class DownloadState : int32_t { NOT_STARTED = 0, DOWNLOADING = 1, DOWNLOADED = 2, UNSET = 3 };
  enum class DiffType { ADDED = 0, DELETED = 1, MODIFIED = 2 };
  struct AssetDiff {
    ManifestAsset asset;
    DiffType type;
  };
  using VersionCompareHandle = std::function<int(const std::string& versionA, const std::string& versionB)>;

  explicit Manifest(const std::string& manifestUrl = "");
  Manifest(const std::string& content, const std::string& manifestRoot);
  ~Manifest() override;

  void parseFile(const std::string& manifestUrl);
  void parseJSONString(const std::string& content, const std::string& manifestRoot);
  void parseVersionFile(const std::string& versionUrl);

  bool isVersionLoaded() const { return _versionLoaded; }
  bool isLoaded() const { return _loaded; }
  bool isUpdating() const { return _updating; }
  const std::string& getVersion() const { return _version; }
  const std::string& getPackageUrl() const { return _packageUrl; }
  const std::string& getManifestFileUrl() const { return _remoteManifestUrl; }
  const std::string& getVersionFileUrl() const { return _remoteVersionUrl; }
  const std::string& getManifestRoot() const { return _manifestRoot; }
  const std::string& getEngineVersion() const { return _engineVersion; }
  const std::vector<std::string>& getGroups() const { return _groups; }
  const std::unordered_map<std::string, std::string>& getGroupVersions() const { return _groupVer; }
  const std::unordered_map<std::string, ManifestAsset>& getAssets() const { return _assets; }
  std::vector<std::string> getSearchPaths() const;

  // A path relative to the manifest's root that stays under it: not absolute, no "..", no backslash, no colon.
  static bool isSafeRelativePath(const std::string& path, bool allowEmpty = false);

  static int compareVersions(const std::string& a, const std::string& b);
  bool isNotOlderThan(const Manifest* other, const VersionCompareHandle& handle) const;
  bool isNewerThan(const Manifest* other, const VersionCompareHandle& handle) const;
  bool versionMatches(const Manifest* other) const;
  // The same asset keys with the same fingerprints, paths and packing: an unfinished update recorded in
  // one can be finished for the other.
  bool hasSameAssetsAs(const Manifest* other) const;

  std::unordered_map<std::string, AssetDiff> diffWith(const Manifest* other) const;
  void collectResumeUnits(DownloadUnits* units) const;
  void setUpdating(bool updating);
  void setAssetState(const std::string& key, DownloadState state);
  // True when the whole text reached the file (written beside it and renamed over it).
  bool saveToFile(const std::string& filepath);
  void installSearchPaths();
  void setManifestRoot(const std::string& root) { _manifestRoot = root; }

 private:
  struct Document;
  void loadJson(const std::string& content);
  void loadVersion();
  void loadManifest();
  void clear();
  ManifestAsset parseAsset(const std::string& key, const void* value) const;

  bool _versionLoaded{false};
  bool _loaded{false};
  bool _updating{false};
  FileUtils* _fileUtils{nullptr};
  std::string _manifestRoot;
  std::string _packageUrl;
  std::string _remoteManifestUrl;
  std::string _remoteVersionUrl;
  std::string _version;
  std::vector<std::string> _groups;
  std::unordered_map<std::string, std::string> _groupVer;
  std::string _engineVersion;
  std::unordered_map<std::string, ManifestAsset> _assets;
  std::vector<std::string> _searchPaths;
  Document* _json;
};

}  // namespace extension
}  // namespace qn
