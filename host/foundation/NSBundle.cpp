/*
 * Resolves bundle resources and the document directory to paths on disk, and offers path joining
 * and basic file operations. The roots come from explicit settings or the environment and pass
 * through absoluteRoot, and resource lookups join onto them with stringByAppendingPathComponent.
 * One mutex guards the main bundle, its root and the document setting, so hosts may change them
 * while other threads look up paths. That mutex is not recursive: resourcePath, and so
 * pathForResource, must not be called with it held.
 */
#include "foundation/NSBundle.h"

#include <errno.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

namespace foundation {

namespace {

std::mutex settingsMutex;
std::unique_ptr<NSBundle> mainBundleInstance;
std::string documentDirectorySetting;

// A lone "/" survives, since the loop stops at one character; "/a//" becomes "/a".
std::string stripTrailingSlashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

std::string currentDirectory() {
  char buf[4096];
  if (getcwd(buf, sizeof(buf))) return buf;
  return ".";
}

// Resource and documents roots are absolute, as on the device: paths found under a relative root would
// themselves be relative and be resolved against the search paths a second time.
std::string absoluteRoot(const std::string& p) {
  // A leading "~" is kept as it is, because expandTildePath resolves it later.
  if (p.empty() || p[0] == '/' || p[0] == '~') return stripTrailingSlashes(p);
  // With the current directory "/work", "res/../data" becomes "/work/data".
  std::string joined = currentDirectory() + "/" + p;
  return stripTrailingSlashes(std::filesystem::path(joined).lexically_normal().string());
}

std::string expandTildePath(const std::string& p) {
  if (p.empty() || p[0] != '~') return p;
  const char* home = getenv("HOME");
  return std::string(home ? home : "") + p.substr(1);
}

// With intermediates an existing directory counts as success; without them mkdir fails on it and
// *err is EEXIST.
bool makeDirectories(const std::string& path, bool intermediates, int* err) {
  if (path.empty()) {
    *err = ENOENT;
    return false;
  }
  if (!intermediates) {
    if (mkdir(path.c_str(), 0777) == 0) return true;
    *err = errno;
    return false;
  }
  std::string sub;
  size_t pos = 0;
  while (pos != std::string::npos) {
    // Searching from pos + 1 skips a leading "/". "/a/b" yields the prefixes "/a" and then "/a/b",
    // where find returns npos and the loop ends.
    pos = path.find('/', pos + 1);
    sub = path.substr(0, pos);
    if (sub.empty()) continue;
    struct stat st;
    if (stat(sub.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) {
        *err = ENOTDIR;
        return false;
      }
      continue;
    }
    // Another thread or process may create the directory between stat and mkdir, so EEXIST is no
    // failure.
    if (mkdir(sub.c_str(), 0777) != 0 && errno != EEXIST) {
      *err = errno;
      return false;
    }
  }
  return true;
}

}  // namespace

NSBundle* NSBundle::mainBundle() {
  std::lock_guard<std::mutex> lock(settingsMutex);
  if (!mainBundleInstance) {
    const char* env = getenv("QUARN_BUNDLE_DIR");
    std::string root = env && *env ? env : currentDirectory();
    mainBundleInstance.reset(new NSBundle(absoluteRoot(root)));
  }
  return mainBundleInstance.get();
}

void NSBundle::setMainBundlePath(const std::string& path) {
  std::lock_guard<std::mutex> lock(settingsMutex);
  // An existing bundle is changed in place, so pointers handed out by mainBundle stay valid.
  if (mainBundleInstance)
    mainBundleInstance->_resourcePath = absoluteRoot(path);
  else
    mainBundleInstance.reset(new NSBundle(absoluteRoot(path)));
}

std::string NSBundle::resourcePath() const {
  std::lock_guard<std::mutex> lock(settingsMutex);
  return _resourcePath;
}

// With root "/res", name "a", type "png" and directory "img" the path tested is "/res/img/a.png".
std::string NSBundle::pathForResource(const std::string& name, const std::string& type,
                                      const std::string& directory) const {
  if (name.empty()) return "";
  std::string file = name;
  if (!type.empty()) file += "." + type;
  std::string path = stringByAppendingPathComponent(resourcePath(), directory);
  path = stringByAppendingPathComponent(path, file);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return "";
  return path;
}

std::string stringByAppendingPathComponent(const std::string& base, const std::string& component) {
  std::string joined = base;
  if (!component.empty()) {
    // An empty base gets no separator, so a relative component stays relative. "/a/" and "b//c/"
    // join to "/a/b//c/", which the loop below tidies to "/a/b/c".
    if (!joined.empty() && joined.back() != '/') joined += '/';
    joined += component;
  }
  // Collapse repeated separators and drop a trailing one, as NSString does.
  std::string out;
  out.reserve(joined.size());
  for (char c : joined) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// "/a//b/" gives "/", "a", "b", "/": the empty stretch between the doubled separators is skipped.
// A lone "/" gives a single component.
std::vector<std::string> pathComponents(const std::string& path) {
  std::vector<std::string> comps;
  if (path.empty()) return comps;
  size_t start = 0;
  if (path[0] == '/') {
    comps.push_back("/");
    start = 1;
  }
  while (start < path.size()) {
    size_t slash = path.find('/', start);
    size_t end = slash == std::string::npos ? path.size() : slash;
    if (end > start) comps.push_back(path.substr(start, end - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  // A trailing separator is reported as a final "/" component.
  if (path.size() > 1 && path.back() == '/') comps.push_back("/");
  return comps;
}

std::string pathWithComponents(const std::vector<std::string>& components) {
  std::string out;
  for (const auto& c : components) {
    // A "/" counts only while nothing has been collected, so {"/", "a", "/"} gives "/a" and the
    // trailing separator reported by pathComponents is lost.
    if (c == "/") {
      if (out.empty()) out = "/";
      continue;
    }
    out = stringByAppendingPathComponent(out, c);
  }
  return out;
}

// An empty path clears the setting, which brings back the environment variable or the default.
void setDocumentDirectory(const std::string& path) {
  std::lock_guard<std::mutex> lock(settingsMutex);
  documentDirectorySetting = absoluteRoot(path);
}

// Both enum arguments are ignored: the result is one element, the document directory.
std::vector<std::string> NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory /*directory*/,
                                                             NSSearchPathDomainMask /*domainMask*/,
                                                             bool expandTilde) {
  std::string dir;
  {
    std::lock_guard<std::mutex> lock(settingsMutex);
    dir = documentDirectorySetting;
  }
  if (dir.empty()) {
    const char* env = getenv("QUARN_DOCUMENTS_DIR");
    // The default keeps its "~" so that a caller passing expandTilde as false gets the short form
    // back.
    dir = env && *env ? absoluteRoot(env) : "~/Documents";
  }
  std::string full = expandTildePath(dir);
  // The sandbox guarantees these directories exist on the device.
  int err = 0;
  // The outcome is not checked; the path is returned even if the directory could not be made.
  makeDirectories(full, true, &err);
  return {expandTilde ? full : dir};
}

NSFileManager* NSFileManager::defaultManager() {
  static NSFileManager manager;
  return &manager;
}

bool NSFileManager::fileExistsAtPath(const std::string& path) const {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

// *isDirectory is written only when the path exists. stat follows symbolic links, so a link to a
// directory counts as one.
bool NSFileManager::fileExistsAtPath(const std::string& path, bool* isDirectory) const {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return false;
  if (isDirectory) *isDirectory = S_ISDIR(st.st_mode);
  return true;
}

bool NSFileManager::createDirectoryAtPath(const std::string& path, bool withIntermediateDirectories,
                                          NSError* error) const {
  int err = 0;
  if (makeDirectories(path, withIntermediateDirectories, &err)) return true;
  if (error) {
    error->code = err;
    error->localizedDescription = std::string("The operation couldn\xE2\x80\x99t be completed. (") + strerror(err) + ")";
  }
  return false;
}

namespace {
// remove handles files and empty directories alike. A non-zero result stops the nftw walk and
// becomes its return value.
int removeEntry(const char* p, const struct stat*, int, struct FTW*) { return remove(p); }
}  // namespace

bool NSFileManager::removeItemAtPath(const std::string& path, NSError* error) const {
  // FTW_DEPTH visits a directory's contents before the directory, which must be empty to be
  // removed. FTW_PHYS does not follow symbolic links, so a link is deleted and its target left
  // alone.
  if (nftw(path.c_str(), removeEntry, 64, FTW_DEPTH | FTW_PHYS) == 0) return true;
  if (error) {
    error->code = errno;
    error->localizedDescription = std::string("The operation couldn\xE2\x80\x99t be completed. (") + strerror(errno) + ")";
  }
  return false;
}

}  // namespace foundation
