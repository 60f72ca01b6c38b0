/*
 * Keeps a manifest in two forms: typed fields for lookup and comparison, and the JSON document
 * they were read from. The parse methods pass text through loadJson, check that the result is an
 * object, then fill the fields with loadVersion alone or with loadManifest, which calls
 * loadVersion first. saveToFile writes the document and not the fields, so setUpdating and
 * setAssetState change both. diffWith compares two manifests, and collectResumeUnits turns the
 * recorded asset states into downloads still to be done.
 */
#include "extensions/assets-manager/Manifest.h"

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>

#include "base/Log.h"
#include "platform/FileUtils.h"

namespace qn {
namespace extension {

namespace {
// These keys serve both reading and writing: a state stored by setUpdating or setAssetState is
// found again under the same name at the next parse.
constexpr const char* kVersionUrl = "remoteVersionUrl";
constexpr const char* kManifestUrl = "remoteManifestUrl";
constexpr const char* kVersion = "version";
constexpr const char* kGroupVersions = "groupVersions";
constexpr const char* kEngineVersion = "engineVersion";
constexpr const char* kUpdating = "updating";
constexpr const char* kAssets = "assets";
constexpr const char* kPackageUrl = "packageUrl";
constexpr const char* kSearchPaths = "searchPaths";
constexpr const char* kMd5 = "md5";
constexpr const char* kPath = "path";
constexpr const char* kCompressed = "compressed";
constexpr const char* kSize = "size";
constexpr const char* kDownloadState = "downloadState";

// The result points into the document, so it must not be kept across another parse or a change to
// that object. The IsObject test comes first because FindMember requires an object.
const rapidjson::Value* member(const rapidjson::Value& obj, const char* name) {
  if (!obj.IsObject()) return nullptr;
  auto it = obj.FindMember(name);  // the first occurrence of a repeated key
  return it == obj.MemberEnd() ? nullptr : &it->value;
}

// An empty path stays empty, so that root + withSlash("") is the root itself and not the root with
// a second slash.
std::string withSlash(const std::string& p) { return (!p.empty() && p.back() != '/') ? p + "/" : p; }
}  // namespace

// Wraps the RapidJSON document so that the header can forward-declare it and needs no RapidJSON
// include.
struct Manifest::Document {
  rapidjson::Document doc;
};

// The document is allocated in the initialiser list because parseFile writes into it. An empty URL
// gives an unloaded manifest, ready for a later parse call.
Manifest::Manifest(const std::string& manifestUrl)
    : _fileUtils(FileUtils::getInstance()), _json(new Document()) {
  if (!manifestUrl.empty()) parseFile(manifestUrl);
}

Manifest::Manifest(const std::string& content, const std::string& manifestRoot)
    : _fileUtils(FileUtils::getInstance()), _json(new Document()) {
  if (!content.empty()) parseJSONString(content, manifestRoot);
}

Manifest::~Manifest() { delete _json; }

// Reports a failure only through the log and the document's error state, so callers test
// HasParseError themselves. Empty content returns before parsing and leaves the previous document
// in place.
void Manifest::loadJson(const std::string& content) {
  if (content.empty()) {
    QN_LOGD("Fail to parse empty json content.");
    return;
  }
  _json->doc.Parse<0>(content.c_str(), content.size());
  if (_json->doc.HasParseError()) {
    const size_t offset = _json->doc.GetErrorOffset();
    // The excerpt starts one character before the error: offset 12 logs characters 11 to 20. The
    // bounds test below keeps substr from throwing when the start lies past the end.
    const size_t from = offset > 0 ? offset - 1 : 0;
    const std::string around = from < content.size() ? content.substr(from, 10) : std::string();
    QN_LOGD("File parse error %d at <%s>\n", static_cast<int>(_json->doc.GetParseError()), around.c_str());
  }
}

void Manifest::parseFile(const std::string& manifestUrl) {
  // Clearing comes before the file is looked for, so a missing or unreadable file leaves the
  // manifest reporting itself as not loaded instead of showing the previous file's data.
  clear();
  if (_fileUtils == nullptr || !_fileUtils->isFileExist(manifestUrl)) return;
  const std::string content = _fileUtils->getStringFromFile(manifestUrl);
  if (content.empty()) {
    QN_LOGD("Fail to retrieve local file content: %s\n", manifestUrl.c_str());
    return;
  }
  loadJson(content);
  if (_json->doc.HasParseError() || !_json->doc.IsObject()) return;
  // The root keeps its trailing separator, since asset paths are appended to it directly:
  // "data/res/project.manifest" gives "data/res/". Without a separator in the URL the root is left
  // as it was.
  const size_t sep = manifestUrl.find_last_of("/\\");
  if (sep != std::string::npos) _manifestRoot = manifestUrl.substr(0, sep + 1);
  loadManifest();
}

void Manifest::parseJSONString(const std::string& content, const std::string& manifestRoot) {
  loadJson(content);
  // Empty content has to be tested again here: loadJson returned without parsing, and an earlier
  // document would otherwise be read as if it were the new one.
  if (content.empty() || _json->doc.HasParseError() || !_json->doc.IsObject()) return;
  _manifestRoot = manifestRoot;
  loadManifest();
}

// Reads the version members alone. Afterwards isVersionLoaded is true while isLoaded stays false,
// so setUpdating does nothing on such a manifest.
void Manifest::parseVersionFile(const std::string& versionUrl) {
  clear();
  if (_fileUtils == nullptr || !_fileUtils->isFileExist(versionUrl)) return;
  const std::string content = _fileUtils->getStringFromFile(versionUrl);
  if (content.empty()) {
    QN_LOGD("Fail to retrieve local file content: %s\n", versionUrl.c_str());
    return;
  }
  loadJson(content);
  if (_json->doc.HasParseError() || !_json->doc.IsObject()) return;
  loadVersion();
}

void Manifest::clear() {
  // The two blocks mirror the two loading depths: loadVersion fills the first group of fields,
  // loadManifest adds the second.
  if (_versionLoaded || _loaded) {
    _groups.clear();
    _groupVer.clear();
    _remoteManifestUrl.clear();
    _remoteVersionUrl.clear();
    _version.clear();
    _engineVersion.clear();
    _versionLoaded = false;
  }
  if (_loaded) {
    _assets.clear();
    _searchPaths.clear();
    _loaded = false;
  }
}

// A member that is absent or of the wrong type is skipped without an error, and its field keeps
// the value it had.
void Manifest::loadVersion() {
  const rapidjson::Value& doc = _json->doc;
  if (const auto* v = member(doc, kManifestUrl); v && v->IsString()) _remoteManifestUrl = v->GetString();
  if (const auto* v = member(doc, kVersionUrl); v && v->IsString()) _remoteVersionUrl = v->GetString();
  if (const auto* v = member(doc, kVersion); v && v->IsString()) _version = v->GetString();
  if (const auto* g = member(doc, kGroupVersions); g && g->IsObject() && g->MemberCount() > 0) {
    for (auto it = g->MemberBegin(); it != g->MemberEnd(); ++it) {
      const std::string name = it->name.GetString();
      // The vector keeps the order of the file, which the map loses; versionMatches compares
      // groups by position.
      _groups.push_back(name);
      // A group version that is not a string counts as "0".
      _groupVer.emplace(name, it->value.IsString() ? it->value.GetString() : "0");
    }
  }
  if (const auto* v = member(doc, kEngineVersion); v && v->IsString()) _engineVersion = v->GetString();
  if (const auto* v = member(doc, kUpdating); v && v->IsBool()) _updating = v->GetBool();
  // Set even when the text had no version member: the flag says that the document was read, not
  // that a version was found.
  _versionLoaded = true;
}

// The value is passed as void* to keep RapidJSON types out of the header; it must point to a
// rapidjson::Value.
ManifestAsset Manifest::parseAsset(const std::string& key, const void* value) const {
  const auto& json = *static_cast<const rapidjson::Value*>(value);
  ManifestAsset asset;
  asset.path = key;
  // The struct's own default of 0 means NOT_STARTED, which collectResumeUnits would queue. UNSET
  // marks an asset whose manifest records no state.
  asset.downloadState = static_cast<int32_t>(DownloadState::UNSET);
  if (const auto* v = member(json, kMd5); v && v->IsString()) asset.md5 = v->GetString();
  // The key serves as the path unless the entry names another one.
  if (const auto* v = member(json, kPath); v && v->IsString()) asset.path = v->GetString();
  if (const auto* v = member(json, kCompressed); v && v->IsBool()) asset.compressed = v->GetBool();
  // IsInt accepts whole numbers in the 32-bit range; with anything else the size stays 0, meaning
  // not given.
  if (const auto* v = member(json, kSize); v && v->IsInt()) asset.size = static_cast<float>(v->GetInt());
  if (const auto* v = member(json, kDownloadState); v && v->IsInt()) asset.downloadState = v->GetInt();
  return asset;
}

void Manifest::loadManifest() {
  loadVersion();
  const rapidjson::Value& doc = _json->doc;
  if (const auto* v = member(doc, kPackageUrl); v && v->IsString()) {
    _packageUrl = withSlash(v->GetString());
  }
  if (const auto* a = member(doc, kAssets); a && a->IsObject() && a->MemberCount() > 0) {
    for (auto it = a->MemberBegin(); it != a->MemberEnd(); ++it) {
      const std::string key = it->name.GetString();
      // The first of two equal keys wins, which matches FindMember: setAssetState then edits the
      // same JSON entry that the fields were read from.
      if (_assets.count(key) != 0) continue;
      // An entry that is no object is an asset with every default.
      static const rapidjson::Value kEmpty(rapidjson::kObjectType);
      _assets.emplace(key, parseAsset(key, it->value.IsObject() ? &it->value : &kEmpty));
    }
  }
  if (const auto* s = member(doc, kSearchPaths); s && s->IsArray() && !s->Empty()) {
    for (const auto& e : s->GetArray()) {
      if (!e.IsString()) continue;
      if (!isSafeRelativePath(e.GetString(), true)) {
        // A search path may only lead into the manifest's own directory tree.
        QN_LOGW("Manifest: search path \"%s\" refused", e.GetString());
        continue;
      }
      _searchPaths.emplace_back(e.GetString());
    }
  }
  _loaded = true;
}

// The root comes first, then the listed paths from last to first: "a", "b" under root "r/" gives
// "r/", "r/b/", "r/a/".
std::vector<std::string> Manifest::getSearchPaths() const {
  std::vector<std::string> out{_manifestRoot};
  for (auto it = _searchPaths.rbegin(); it != _searchPaths.rend(); ++it) out.push_back(_manifestRoot + withSlash(*it));
  return out;
}

bool Manifest::isSafeRelativePath(const std::string& path, bool allowEmpty) {
  if (path.empty()) return allowEmpty;
  // The search for a zero byte matters because std::string can hold one, while C file functions
  // would stop reading the path there.
  if (path[0] == '/' || path.find('\\') != std::string::npos || path.find('\0') != std::string::npos) return false;
  if (path.find(':') != std::string::npos) return false;  // no scheme or drive letter
  size_t start = 0;
  // Compares whole parts, so "a/../b" is refused while "a..b" passes. With a trailing slash the
  // last round sees an empty part at start == size, which substr allows.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part == "..") return false;
    start = end + 1;
  }
  return true;
}

// Compares up to four numeric parts, with absent ones as 0: "1.10" is newer than "1.9" because 10
// > 9, and "1.2" equals "1.2.0". If either text starts with something other than a number, such as
// "v1", both are compared as plain strings.
int Manifest::compareVersions(const std::string& a, const std::string& b) {
  int va[4] = {0, 0, 0, 0};
  int vb[4] = {0, 0, 0, 0};
  const int na = std::sscanf(a.c_str(), "%d.%d.%d.%d", &va[0], &va[1], &va[2], &va[3]);
  const int nb = std::sscanf(b.c_str(), "%d.%d.%d.%d", &vb[0], &vb[1], &vb[2], &vb[3]);
  if (na == 0 || nb == 0) return std::strcmp(a.c_str(), b.c_str());
  for (int i = 0; i < 4; ++i) {
    if (va[i] != vb[i]) return va[i] > vb[i] ? 1 : -1;
  }
  return 0;
}

// A handle, when set, replaces compareVersions and must follow the same sign rule: positive when
// its first argument is newer, 0 when equal. The other manifest is dereferenced unchecked, so it
// must not be null.
bool Manifest::isNotOlderThan(const Manifest* other, const VersionCompareHandle& handle) const {
  const int r = handle ? handle(_version, other->_version) : compareVersions(_version, other->_version);
  return r >= 0;
}

bool Manifest::isNewerThan(const Manifest* other, const VersionCompareHandle& handle) const {
  const int r = handle ? handle(_version, other->_version) : compareVersions(_version, other->_version);
  return r > 0;
}

// Stricter than a version comparison: the texts must be identical, so "1.2" and "1.2.0" do not
// match, and the groups must agree in order as well as in version.
bool Manifest::versionMatches(const Manifest* other) const {
  if (_version != other->_version) return false;
  if (_groups.size() != other->_groups.size()) return false;
  for (size_t i = 0; i < _groups.size(); ++i) {
    if (_groups[i] != other->_groups[i]) return false;
    auto a = _groupVer.find(_groups[i]);
    auto b = other->_groupVer.find(_groups[i]);
    if (a == _groupVer.end() || b == other->_groupVer.end() || a->second != b->second) return false;
  }
  return true;
}

bool Manifest::hasSameAssetsAs(const Manifest* other) const {
  // With equal counts, finding each of these keys in the other map proves that neither side has
  // extra ones. Size and download state are left out of the comparison.
  if (_assets.size() != other->_assets.size()) return false;
  for (const auto& [key, mine] : _assets) {
    auto theirs = other->_assets.find(key);
    if (theirs == other->_assets.end() || theirs->second.md5 != mine.md5 || theirs->second.path != mine.path ||
        theirs->second.compressed != mine.compressed) {
      return false;
    }
  }
  return true;
}

// Describes how to get from this manifest to the other one. ADDED and MODIFIED carry the other's
// asset, the one to fetch; DELETED carries this one's, the one to remove. Only the MD5 text
// decides MODIFIED, so a changed path or size alone yields no entry.
std::unordered_map<std::string, Manifest::AssetDiff> Manifest::diffWith(const Manifest* other) const {
  std::unordered_map<std::string, AssetDiff> diff;
  diff.reserve(_assets.size() + other->_assets.size() / 8);
  const auto& theirs = other->_assets;
  for (const auto& entry : _assets) {
    auto it = theirs.find(entry.first);
    if (it == theirs.end()) {
      diff.emplace(entry.first, AssetDiff{entry.second, DiffType::DELETED});
    } else if (it->second.md5 != entry.second.md5) {
      diff.emplace(entry.first, AssetDiff{it->second, DiffType::MODIFIED});
    }
  }
  for (const auto& entry : theirs) {
    if (_assets.find(entry.first) == _assets.end()) {
      diff.emplace(entry.first, AssetDiff{entry.second, DiffType::ADDED});
    }
  }
  return diff;
}

void Manifest::collectResumeUnits(DownloadUnits* units) const {
  for (const auto& entry : _assets) {
    const int32_t s = entry.second.downloadState;
    if (s == static_cast<int32_t>(DownloadState::DOWNLOADED) || s == static_cast<int32_t>(DownloadState::UNSET)) {
      continue;
    }
    // A unit already queued under this key is kept as it is.
    if (units->count(entry.first) != 0) continue;
    DownloadUnit unit;
    unit.srcUrl = _packageUrl + entry.second.path;
    // The stored file mirrors the package layout: root "dl/" and path "img/a.png" give
    // "dl/img/a.png".
    unit.storagePath = _manifestRoot + entry.second.path;
    unit.customId = entry.first;
    unit.size = entry.second.size;
    units->emplace(entry.first, std::move(unit));
  }
}

// Needs a fully loaded manifest. The change lives in memory until saveToFile is called.
void Manifest::setUpdating(bool updating) {
  auto& doc = _json->doc;
  if (!_loaded || !doc.IsObject()) return;
  auto it = doc.FindMember(kUpdating);
  if (it != doc.MemberEnd() && it->value.IsBool()) {
    it->value.SetBool(updating);
  } else {
    doc.AddMember(rapidjson::Value(kUpdating, doc.GetAllocator()), rapidjson::Value(updating), doc.GetAllocator());
  }
  _updating = updating;
}

void Manifest::setAssetState(const std::string& key, DownloadState state) {
  auto found = _assets.find(key);
  if (found == _assets.end()) return;
  // The field is updated before the JSON is examined, so the state holds in memory even for an
  // entry that is not an object and cannot record it.
  found->second.downloadState = static_cast<int32_t>(state);
  auto& doc = _json->doc;
  if (!doc.IsObject()) return;
  auto assets = doc.FindMember(kAssets);
  if (assets == doc.MemberEnd() || !assets->value.IsObject()) return;
  // This key value refers to the caller's text without copying it, which is enough for a lookup.
  auto entry = assets->value.FindMember(rapidjson::Value(key.c_str(), static_cast<rapidjson::SizeType>(key.size())));
  if (entry == assets->value.MemberEnd() || !entry->value.IsObject()) return;
  auto ds = entry->value.FindMember(kDownloadState);
  if (ds != entry->value.MemberEnd() && ds->value.IsInt()) {
    ds->value.SetInt(static_cast<int>(state));
  } else {
    entry->value.AddMember(rapidjson::Value(kDownloadState, doc.GetAllocator()),
                           rapidjson::Value(static_cast<int>(state)), doc.GetAllocator());
  }
}

bool Manifest::saveToFile(const std::string& filepath) {
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
  writer.SetIndent(' ', 4);
  _json->doc.Accept(writer);
  const std::string path = _fileUtils != nullptr ? _fileUtils->getSuitableFOpen(filepath) : filepath;
  // Beside the target, then renamed over it: a reader (or the next start) sees the old or the new text.
  const std::string tmp = path + ".saving";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (f == nullptr) return false;
  // Each later step makes its call before testing ok, so the file is closed even after a failed
  // write, and one failure keeps ok false to the end.
  bool ok = std::fwrite(buffer.GetString(), 1, buffer.GetSize(), f) == buffer.GetSize();
  ok = std::fputc('\n', f) != EOF && ok;
  ok = std::fflush(f) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  std::error_code ec;
  // The rename happens only after a successful close, since buffered data can still fail to reach
  // the file at that point. The error_code overload reports failure without throwing.
  if (ok) std::filesystem::rename(tmp, path, ec);
  if (!ok || ec) {
    std::filesystem::remove(tmp, ec);
    QN_LOGW("Manifest: could not write %s", filepath.c_str());
    return false;
  }
  return true;
}

// Puts this manifest's directories ahead of the existing search paths. Inserting at the front in
// reverse restores the listed order: "a", "b" under root "r/" ends as "r/a/", "r/b/", followed by
// the earlier paths, with "r/" put in front of those if it was absent.
void Manifest::installSearchPaths() {
  if (_fileUtils == nullptr) return;
  std::vector<std::string> paths = _fileUtils->getSearchPaths();
  bool changed = false;
  if (std::find(paths.begin(), paths.end(), _manifestRoot) == paths.end()) {
    paths.insert(paths.begin(), _manifestRoot);
    changed = true;
  }
  for (auto it = _searchPaths.rbegin(); it != _searchPaths.rend(); ++it) {
    paths.insert(paths.begin(), _manifestRoot + withSlash(*it));
    changed = true;
  }
  if (changed) _fileUtils->setSearchPaths(paths);
}

}  // namespace extension
}  // namespace qn
