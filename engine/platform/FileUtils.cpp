/*
 * Resolves resource names to full paths and reads, writes, lists and removes files on a POSIX file
 * system. A relative name is tried against _searchPathArray in order and a hit is kept in
 * _fullPathCache; an absolute name is only normalised. getStringFromFile and getDataFromFile share
 * getContents, which resolves the name before opening it. One mutex guards the search paths, the
 * cache and the root paths, and it is released before the disk is searched; _cacheGeneration then
 * tells whether the answer still counts.
 */
#include "platform/FileUtils.h"

#include <dirent.h>
#include <errno.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include <minizip/unzip.h>

#include "base/FileReplace.h"
#include "base/Log.h"
#include "base/ZipUtils.h"
#include "platform/ZipEntryName.h"

namespace qn {

namespace {

FileUtils* sharedFileUtils = nullptr;

// Zip entries larger than this are refused: the declared size comes from the archive and is not trusted.
constexpr uLong kMaxZipEntrySize = 1024UL * 1024UL * 1024UL;

}  // namespace

FileUtils* FileUtils::getInstance() { return sharedFileUtils; }

FileUtils::FileUtils() {
  sharedFileUtils = this;
  // The compression helpers read files by name: through the search paths once file utilities exist.
  ZipUtils::setFileReader([](const std::string& path, Data* out) {
    FileUtils* fs = getInstance();
    if (!fs) return false;
    *out = fs->getDataFromFile(path);
    return !out->isNull();
  });
  ZipUtils::setSuitableFOpen([](const std::string& path) {
    FileUtils* fs = getInstance();
    return fs ? fs->getSuitableFOpen(path) : path;
  });
}

FileUtils::~FileUtils() {
  ZipUtils::setFileReader(nullptr);
  ZipUtils::setSuitableFOpen(nullptr);
  sharedFileUtils = nullptr;
}

bool FileUtils::init() {
  // Both paths go to the front, so the later call wins: starting from no paths and a root of
  // "/app/", the order becomes "/app/data/", "/app/Resources/", "/app/".
  addSearchPath("Resources", true);
  addSearchPath("data", true);
  // Taken only after the two addSearchPath calls, since each locks the same non-recursive mutex.
  // The root joins the resolved list alone; setSearchPathsLocked adds it by itself when the
  // originals do not name it.
  std::lock_guard<std::mutex> lock(_mutex);
  _searchPathArray.push_back(_defaultResRootPath);
  return true;
}

// ---- search paths and cache ----

void FileUtils::purgeCachedEntries() {
  std::lock_guard<std::mutex> lock(_mutex);
  _fullPathCache.clear();
  // Makes a resolution already running drop its answer in cacheInsert; clearing the map alone
  // would let it write a stale path back.
  ++_cacheGeneration;
}

// The path is kept both as given and resolved, so that setDefaultResourceRootPath can rebuild
// relative entries against a new root. With the root "/app/", "img" is stored as "img" and as
// "/app/img/".
void FileUtils::addSearchPath(const std::string& searchpath, bool front) {
  std::lock_guard<std::mutex> lock(_mutex);
  std::string prefix;
  if (!isAbsolutePath(searchpath)) prefix = _defaultResRootPath;
  std::string path = prefix + searchpath;
  if (!path.empty() && path.back() != '/') path += "/";
  if (front) {
    _originalSearchPaths.insert(_originalSearchPaths.begin(), searchpath);
    _searchPathArray.insert(_searchPathArray.begin(), path);
  } else {
    _originalSearchPaths.push_back(searchpath);
    _searchPathArray.push_back(path);
  }
}

void FileUtils::setSearchPaths(const std::vector<std::string>& searchPaths) {
  std::lock_guard<std::mutex> lock(_mutex);
  setSearchPathsLocked(searchPaths, false);
}

// Rebuilds the resolved list from the originals; _mutex must already be held. keepOriginal leaves
// the originals alone when only the root changed. The root is appended last unless an entry
// spelled exactly like it already fixes its place in the order.
void FileUtils::setSearchPathsLocked(const std::vector<std::string>& searchPaths, bool keepOriginal) {
  if (!keepOriginal) _originalSearchPaths = searchPaths;
  _fullPathCache.clear();
  ++_cacheGeneration;
  _searchPathArray.clear();
  bool existDefaultRootPath = false;
  for (const auto& iter : _originalSearchPaths) {
    std::string prefix;
    std::string path;
    if (!isAbsolutePath(iter)) prefix = _defaultResRootPath;
    path = prefix + iter;
    if (!iter.empty() && iter.back() != '/') path += "/";
    if (!existDefaultRootPath && iter == _defaultResRootPath) existDefaultRootPath = true;
    _searchPathArray.push_back(path);
  }
  if (!existDefaultRootPath) _searchPathArray.push_back(_defaultResRootPath);
}

std::vector<std::string> FileUtils::getSearchPaths() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _searchPathArray;
}

std::vector<std::string> FileUtils::getOriginalSearchPaths() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _originalSearchPaths;
}

std::string FileUtils::getDefaultResourceRootPath() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _defaultResRootPath;
}

void FileUtils::setDefaultResourceRootPath(const std::string& path) {
  std::lock_guard<std::mutex> lock(_mutex);
  if (_defaultResRootPath == path) return;
  _fullPathCache.clear();
  ++_cacheGeneration;
  _defaultResRootPath = path;
  if (!_defaultResRootPath.empty() && _defaultResRootPath.back() != '/') _defaultResRootPath += '/';
  // Relative entries were resolved against the old root, so "img" has to move from "/old/img/" to
  // "/new/img/". The mutex is already held here, and setSearchPaths would lock it a second time.
  setSearchPathsLocked(_originalSearchPaths, true);
}

void FileUtils::setWritablePath(const std::string& writablePath) {
  std::lock_guard<std::mutex> lock(_mutex);
  _writablePath = writablePath;
}

std::string FileUtils::getWritablePathField() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _writablePath;
}

void FileUtils::setTrustedRoots(const std::vector<std::string>& roots) {
  std::lock_guard<std::mutex> lock(_mutex);
  _trustedRoots = roots;
}

bool FileUtils::cacheLookup(const std::string& key, std::string* value, std::vector<std::string>* paths,
                            uint64_t* generation) const {
  // On a miss the search paths and the generation are copied under the same lock, so both describe
  // one moment. The caller then searches the disk unlocked and hands the generation back to
  // cacheInsert.
  std::lock_guard<std::mutex> lock(_mutex);
  auto it = _fullPathCache.find(key);
  if (it != _fullPathCache.end()) {
    *value = it->second;
    return true;
  }
  if (paths) *paths = _searchPathArray;
  *generation = _cacheGeneration;
  return false;
}

void FileUtils::cacheInsert(const std::string& key, const std::string& value, uint64_t generation) const {
  std::lock_guard<std::mutex> lock(_mutex);
  // A purge or a search-path change while this resolution ran makes its answer stale: do not keep it.
  if (generation != _cacheGeneration) return;
  _fullPathCache.emplace(key, value);
}

// An absolute name comes back normalised whether or not the file exists; a relative one gives an
// empty string when no search path holds it. Misses are not cached, so a file created later can be
// found by the next call.
std::string FileUtils::fullPathForFilename(const std::string& filename) const {
  if (filename.empty()) return "";
  if (isAbsolutePath(filename)) return normalizePath(filename);

  std::string cached;
  std::vector<std::string> paths;
  uint64_t generation = 0;
  if (cacheLookup(filename, &cached, &paths, &generation)) return cached;

  for (const auto& searchIt : paths) {
    std::string fullpath = getPathForFilename(filename, searchIt);
    if (!fullpath.empty()) {
      cacheInsert(filename, fullpath, generation);
      return fullpath;
    }
  }
  return "";
}

std::string FileUtils::fullPathFromRelativeFile(const std::string& filename, const std::string& relativeFile) {
  size_t pos = relativeFile.rfind('/');
  if (pos == std::string::npos) return filename;
  return relativeFile.substr(0, pos + 1) + filename;
}

// Moves the directory part of the name over to the search path: "img/a.png" under "/app/data/"
// becomes the directory "/app/data/img/" and the file "a.png".
std::string FileUtils::getPathForFilename(const std::string& filename, const std::string& searchPath) const {
  std::string file = filename;
  std::string filePath;
  size_t pos = filename.find_last_of('/');
  if (pos != std::string::npos) {
    filePath = filename.substr(0, pos + 1);
    file = filename.substr(pos + 1);
  }
  std::string path = searchPath;
  path.append(filePath);
  return getFullPathForFileNameWithinDirectory(path, file);
}

std::string FileUtils::getFullPathForFileNameWithinDirectory(const std::string& directory,
                                                             const std::string& filename) const {
  std::string ret = directory;
  if (!directory.empty() && directory.back() != '/') ret += '/';
  ret += filename;
  ret = normalizePath(ret);
  if (!isFileExistInternal(ret)) ret = "";
  return ret;
}

bool FileUtils::isFileExist(const std::string& filename) const {
  if (isAbsolutePath(filename)) return isFileExistInternal(normalizePath(filename));
  return !fullPathForFilename(filename).empty();
}

bool FileUtils::isAbsolutePath(const std::string& path) const { return !path.empty() && path[0] == '/'; }

bool FileUtils::isDirectoryExistInternal(const std::string& dirPath) const {
  struct stat st;
  return stat(dirPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Tests each candidate for being a directory, so a plain file of that name in an earlier search
// path does not end the search. The cache is shared with file lookups, which is why a cached path
// is tested again.
bool FileUtils::isDirectoryExist(const std::string& dirPath) const {
  if (isAbsolutePath(dirPath)) return isDirectoryExistInternal(normalizePath(dirPath));

  std::string cached;
  std::vector<std::string> paths;
  uint64_t generation = 0;
  if (cacheLookup(dirPath, &cached, &paths, &generation)) return isDirectoryExistInternal(cached);

  for (const auto& searchIt : paths) {
    std::string fullpath = fullPathForFilename(searchIt + dirPath);
    if (isDirectoryExistInternal(fullpath)) {
      cacheInsert(dirPath, fullpath, generation);
      return true;
    }
  }
  return false;
}

std::string FileUtils::getSuitableFOpen(const std::string& filenameUtf8) const { return filenameUtf8; }

std::string FileUtils::getFileExtension(const std::string& filePath) const {
  std::string fileExtension;
  size_t explicitPos = filePath.find_last_of('.');
  if (explicitPos != std::string::npos) {
    fileExtension = filePath.substr(explicitPos);
    // The unsigned char parameter matters: tolower is undefined for negative values other than
    // EOF, which bytes of non-ASCII names can be.
    std::transform(fileExtension.begin(), fileExtension.end(), fileExtension.begin(),
                   [](unsigned char c) { return static_cast<char>(::tolower(c)); });
  }
  return fileExtension;
}

std::string FileUtils::getFileDir(const std::string& path) const {
  size_t pos = path.rfind('/');
  if (pos == std::string::npos) return "";
  return normalizePath(path.substr(0, pos));
}

// ---- normalisation ----

std::string FileUtils::normalizePath(const std::string& path) const { return normalizePathComponents(path); }

// Resolves "." and ".." by text alone, without asking the file system. Components are recorded as
// offsets into path, so dropping one only lowers count. For "/a/./b/../c/" the "." is skipped,
// ".." removes "b", and the result is "/a/c/". A ".." at the top of an absolute path stays:
// "/../a" is returned unchanged.
std::string FileUtils::normalizePathComponents(const std::string& path) {
  // Nothing to do without a "." anywhere: the common case costs one scan.
  if (path.find('.') == std::string::npos) return path;

  const bool absolute = path[0] == '/';
  struct Component {
    size_t begin;
    size_t length;
  };
  Component stackBuf[32];
  std::vector<Component> heap;
  Component* out = stackBuf;
  size_t count = 0;
  size_t capacity = 32;

  const size_t n = path.size();
  size_t start = absolute ? 1 : 0;
  bool trailingSlash = false;
  bool firstComponent = true;
  while (true) {
    size_t slash = path.find('/', start);
    size_t end = slash == std::string::npos ? n : slash;
    size_t len = end - start;
    if (slash == std::string::npos && len == 0 && !firstComponent) {
      trailingSlash = true;  // the path ended with "/"
      break;
    }
    const bool leadingRelative = firstComponent && !absolute;
    const bool dot = len == 1 && path[start] == '.';
    const bool dotdot = len == 2 && path[start] == '.' && path[start + 1] == '.';
    bool keep = true;
    if (dot && !leadingRelative) {
      keep = false;  // "/./" and a trailing "/." go; a relative path's leading "./" stays
    } else if (dotdot && count > 0) {
      // Empty components ("//") are only separators, as the file system reads them: ".." climbs over them
      // to the component before.
      size_t named = count;
      while (named > 0 && out[named - 1].length == 0) --named;
      if (named > 0) {
        const Component& prev = out[named - 1];
        const bool prevIsDotDot = prev.length == 2 && path[prev.begin] == '.' && path[prev.begin + 1] == '.';
        // A relative path's first component has no "/" before it and is never removed.
        const bool prevIsLeadingRelative = !absolute && named == 1;
        // A ".." that cannot cancel anything is kept as an ordinary component: "a/../b" and
        // "../../x" stay as they are, while "a/b/../c" becomes "a/c".
        if (!prevIsDotDot && !prevIsLeadingRelative) {
          count = named - 1;
          keep = false;
        }
      }
    }
    if (keep) {
      if (count == capacity) {
        // The stack entries are copied only at the first overflow; later they already live in heap
        // and resize keeps them. out must be set again each time because resize may move the
        // storage.
        if (heap.empty()) heap.assign(stackBuf, stackBuf + count);
        heap.resize(capacity * 2);
        capacity *= 2;
        out = heap.data();
      }
      out[count++] = {start, len};
    }
    firstComponent = false;
    if (slash == std::string::npos) break;
    start = end + 1;
  }

  std::string result;
  result.reserve(n);
  if (absolute) result += '/';
  for (size_t i = 0; i < count; ++i) {
    if (i) result += '/';
    result.append(path, out[i].begin, out[i].length);
  }
  // Without the count test a path whose components all cancel would gain a second slash: "/a/../"
  // gives "/", not "//".
  if (trailingSlash && count > 0) result += '/';
  return result;
}

std::string FileUtils::lexicallyNormal(const std::string& path, bool* escapes) {
  *escapes = false;
  // Stricter than normalizePathComponents: each ".", empty component and trailing slash goes, and
  // a ".." with nothing left to remove sets escapes instead of staying. "a/./b//../c/" gives
  // "a/c", while "a/../../b" gives "b" with escapes set, so the flag must be checked before the
  // result is used.
  const bool absolute = !path.empty() && path[0] == '/';
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    size_t end = slash == std::string::npos ? path.size() : slash;
    std::string comp = path.substr(start, end - start);
    if (comp.empty() || comp == ".") {
      // skip
    } else if (comp == "..") {
      if (parts.empty()) {
        *escapes = true;
      } else {
        parts.pop_back();
      }
    } else {
      parts.push_back(std::move(comp));
    }
    if (slash == std::string::npos) break;
    start = end + 1;
  }
  std::string result = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) result += '/';
    result += parts[i];
  }
  return result;
}

// Gives an empty string for a refused name. A relative name is reduced first and then resolved
// through the search paths. An absolute one must equal or lie below an entry of _trustedRoots or
// the writable path; that comparison is on text, and the result is returned without testing that
// the file exists.
std::string FileUtils::fullPathForUntrustedFilename(const std::string& filename) const {
  if (filename.empty()) return "";
  // File calls take C strings and stop at the first NUL, so the name checked here would differ
  // from the one opened.
  if (filename.find('\0') != std::string::npos) {
    QN_LOGW("FileUtils: refused a path holding a NUL byte");
    return "";
  }
  bool escapes = false;
  std::string clean = lexicallyNormal(filename, &escapes);
  if (escapes) {
    QN_LOGW("FileUtils: refused a path outside the resource roots: %s", filename.c_str());
    return "";
  }
  if (!isAbsolutePath(filename)) {
    if (clean.empty()) return "";
    return fullPathForFilename(clean);
  }

  std::vector<std::string> roots;
  {
    // Copied so that the lock is released before getWritablePath runs; getWritablePathField takes
    // the same mutex.
    std::lock_guard<std::mutex> lock(_mutex);
    roots = _trustedRoots;
  }
  roots.push_back(getWritablePath());
  for (const auto& rootIn : roots) {
    if (rootIn.empty() || rootIn[0] != '/') continue;
    bool rootEscapes = false;
    std::string root = lexicallyNormal(rootIn, &rootEscapes);
    if (root == "/") return clean;
    if (clean == root) return clean;
    // The slash required after the prefix keeps siblings out: with the root "/app/res",
    // "/app/res/a.png" passes and "/app/resource/a.png" does not, because its character at index 8
    // is "o".
    if (clean.size() > root.size() && clean.compare(0, root.size(), root) == 0 && clean[root.size()] == '/')
      return clean;
  }
  QN_LOGW("FileUtils: refused a path outside the resource roots: %s", filename.c_str());
  return "";
}

// ---- reading ----

FileUtils::Status FileUtils::getContents(const std::string& filename, ResizableBuffer* buffer) {
  if (filename.empty()) return Status::NOT_EXISTS;
  FileUtils* fs = getInstance();
  if (fs == nullptr) fs = this;
  std::string fullPath = fs->fullPathForFilename(filename);
  if (fullPath.empty()) return Status::NOT_EXISTS;

  FILE* fp = fopen(fs->getSuitableFOpen(fullPath).c_str(), "rb");
  // A missing file named by an absolute path ends here rather than as NOT_EXISTS, because
  // fullPathForFilename does not test absolute names.
  if (!fp) return Status::OPEN_FAILED;

  struct stat statBuf;
  if (fstat(fileno(fp), &statBuf) == -1) {
    fclose(fp);
    return Status::READ_FAILED;
  }
  size_t size = static_cast<size_t>(statBuf.st_size);
  buffer->resize(size);
  if (size > 0 && buffer->buffer() == nullptr) {
    // The target could not grow (allocation failure).
    fclose(fp);
    return Status::READ_FAILED;
  }
  size_t readsize = size > 0 ? fread(buffer->buffer(), 1, size, fp) : 0;
  fclose(fp);
  if (readsize < size) {
    buffer->resize(readsize);
    return Status::READ_FAILED;
  }
  return Status::OK;
}

// The status is dropped: a file that cannot be found or opened gives an empty string, and a short
// read gives the part that arrived.
std::string FileUtils::getStringFromFile(const std::string& filename) {
  std::string s;
  ResizableBufferAdapter<std::string> buf(&s);
  getContents(filename, &buf);
  return s;
}

Data FileUtils::getDataFromFile(const std::string& filename) {
  Data d;
  ResizableBufferAdapter<Data> buf(&d);
  getContents(filename, &buf);
  return d;
}

// Returns a malloc'd buffer that the caller must free, or null with the size set to 0 on failure.
// An empty entry gives a non-null buffer with size 0, so test the pointer and not the size.
// Failures break out of the do block to reach the shared unzClose.
unsigned char* FileUtils::getFileDataFromZip(const std::string& zipFilePath, const std::string& filename,
                                             uint32_t* size) {
  unsigned char* buffer = nullptr;
  unzFile file = nullptr;
  if (size) *size = 0;
  do {
    if (zipFilePath.empty()) break;
    file = unzOpen(getSuitableFOpen(zipFilePath).c_str());
    if (!file) break;
    // The first entry whose name, read as the unpacking reads it, is the one asked for.
    unz_file_info fileInfo;
    bool found = false;
    for (int rc = unzGoToFirstFile(file); rc == UNZ_OK; rc = unzGoToNextFile(file)) {
      std::string name;
      if (currentZipEntry(file, &fileInfo, &name) && name == filename) {
        found = true;
        break;
      }
    }
    if (!found || unzOpenCurrentFile(file) != UNZ_OK) break;

    // The declared size comes from the archive: cap it, and accept the entry only when exactly that many
    // bytes come out.
    if (fileInfo.uncompressed_size > kMaxZipEntrySize) {
      QN_LOGW("FileUtils: zip entry %s declares %lu bytes, refused", filename.c_str(),
              static_cast<unsigned long>(fileInfo.uncompressed_size));
      unzCloseCurrentFile(file);
      break;
    }
    // Nor can an entry unpack to more than its method allows from the bytes it holds (deflate reaches
    // at most about 1032:1; a stored entry is its bytes).
    const uLong packed = fileInfo.compressed_size;
    const bool possible = fileInfo.compression_method == 0 ? fileInfo.uncompressed_size == packed
                                                            : fileInfo.uncompressed_size / 1032 <= packed + 1;
    // For example, a deflated entry of 9000 bytes that declares 10320000 is refused: 10320000 /
    // 1032 is 10000, which is above 9001.
    if (!possible) {
      QN_LOGW("FileUtils: zip entry %s declares %lu bytes from %lu, refused", filename.c_str(),
              static_cast<unsigned long>(fileInfo.uncompressed_size), static_cast<unsigned long>(packed));
      unzCloseCurrentFile(file);
      break;
    }
    const uLong expected = fileInfo.uncompressed_size;
    // The buffer grows with the bytes that really come out, so a size the header claims costs nothing
    // until the stream delivers it.
    uLong capacity = std::min<uLong>(expected > 0 ? expected : 1, 1UL << 20);
    // An entry of 3 MiB starts with 1 MiB and grows to 2 and then 3, as the doubling is capped at
    // the expected size. An empty entry still asks for one byte, since malloc(0) may return null.
    buffer = static_cast<unsigned char*>(malloc(capacity));
    if (!buffer) {
      unzCloseCurrentFile(file);
      break;
    }
    uLong total = 0;
    bool ok = true;
    while (total < expected) {
      if (total == capacity) {
        const uLong grown = std::min<uLong>(expected, capacity * 2);
        // A failed realloc leaves the old block allocated, so the result goes to a separate
        // pointer and the cleanup below can still free buffer.
        auto* bigger = static_cast<unsigned char*>(realloc(buffer, grown));
        if (!bigger) {
          ok = false;
          break;
        }
        buffer = bigger;
        capacity = grown;
      }
      int n = unzReadCurrentFile(file, buffer + total, static_cast<unsigned>(std::min<uLong>(capacity - total, 1u << 30)));
      if (n <= 0) {
        ok = false;
        break;
      }
      total += static_cast<uLong>(n);
    }
    if (ok) {
      // The stream must end where the header says, with a matching checksum.
      unsigned char extra;
      if (unzReadCurrentFile(file, &extra, 1) != 0) ok = false;
    }
    // minizip reports a checksum mismatch from this call, and only once the entry has been read to
    // its end, so the buffer may be handed out only after this result is known.
    if (unzCloseCurrentFile(file) != UNZ_OK) ok = false;
    if (!ok) {
      QN_LOGW("FileUtils: zip entry %s could not be read completely", filename.c_str());
      free(buffer);
      buffer = nullptr;
      break;
    }
    if (size) *size = static_cast<uint32_t>(expected);
  } while (false);
  if (file) unzClose(file);
  return buffer;
}

// ---- writing ----

bool FileUtils::writeStringToFile(const std::string& dataStr, const std::string& fullPath) {
  Data data;
  data.fastSet(reinterpret_cast<unsigned char*>(const_cast<char*>(dataStr.data())),
               static_cast<uint32_t>(dataStr.size()));
  bool rv = writeDataToFile(data, fullPath);
  data.takeBuffer(nullptr);  // the bytes belong to the string
  return rv;
}

// The kind of failure is read from errno as replaceFileWhole left it, so a call placed between the
// two could change which failures are logged.
bool FileUtils::writeDataToFile(const Data& data, const std::string& fullPath) {
  // Beside the target and renamed over it: a process killed mid-write leaves the old file or the new one.
  const bool ok = replaceFileWhole(getSuitableFOpen(fullPath), data.getBytes(), data.getSize());
  // A path that cannot take a file (no such directory, a directory in the way, no permission) answers
  // false and nothing more, as an open that fails; bytes the file system did not take are an error.
  const bool refusedPath = errno == ENOENT || errno == ENOTDIR || errno == EISDIR || errno == EACCES ||
                           errno == EPERM || errno == EROFS || errno == ENAMETOOLONG || errno == ELOOP;
  if (!ok && !refusedPath) QN_LOGE("FileUtils: writing %s failed", fullPath.c_str());
  return ok;
}

// The value-map functions have no parser behind them here: reads give empty containers,
// writeToFile reports false and the compact functions leave their argument as it is.
ValueMap FileUtils::getValueMapFromFile(const std::string& /*filename*/) { return ValueMap(); }
ValueMap FileUtils::getValueMapFromData(const char* /*filedata*/, int /*filesize*/) { return ValueMap(); }
ValueVector FileUtils::getValueVectorFromFile(const std::string& /*filename*/) { return ValueVector(); }
bool FileUtils::writeToFile(ValueMap& /*dict*/, const std::string& /*fullPath*/) { return false; }
void FileUtils::valueMapCompact(ValueMap& /*valueMap*/) {}
void FileUtils::valueVectorCompact(ValueVector& /*valueVector*/) {}

// ---- directories ----

void FileUtils::walkDirectory(const std::string& dirPath, bool recursive, std::vector<std::string>* out) const {
  // Entries come in readdir's order, unsorted, and directories get a trailing slash. A break below
  // ends the listing but keeps what was already added to out.
  if (dirPath.empty() || dirPath.size() >= 4096) return;
  std::string base = dirPath;
  if (base.back() == '/' || base.back() == '\\') base.pop_back();
  DIR* dir = opendir(dirPath.c_str());
  if (!dir) return;
  while (struct dirent* ent = readdir(dir)) {
    const size_t nameLen = strlen(ent->d_name);
    std::string path = base + "/" + ent->d_name;
    if (nameLen >= 256 || path.size() > 4095) break;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) break;
    const bool isDir = S_ISDIR(st.st_mode);
    if (recursive) {
      // Besides hidden names this skips "." and "..", through which the recursion would enter the
      // same directory again or climb out of it. The other branch keeps them, so listFiles also
      // reports "dir/./" and "dir/../".
      if (ent->d_name[0] == '.') continue;
      if (isDir) {
        path += '/';
        out->push_back(path);
        listFilesRecursively(path, out);
      } else {
        out->push_back(path);
      }
    } else {
      if (isDir) path += '/';
      out->push_back(path);
    }
  }
  closedir(dir);
}

std::vector<std::string> FileUtils::listFiles(const std::string& dirPath) const {
  std::vector<std::string> files;
  std::string fullpath = fullPathForFilename(dirPath);
  // When nothing matched, fullpath is empty and isDirectoryExist may still answer true, because it
  // then tests the search paths themselves. walkDirectory returns at once on an empty path, so the
  // list stays empty.
  if (!isDirectoryExist(fullpath)) return files;
  walkDirectory(fullpath, false, &files);
  return files;
}

void FileUtils::listFilesRecursively(const std::string& dirPath, std::vector<std::string>* files) const {
  std::string fullpath = fullPathForFilename(dirPath);
  if (fullpath.empty() || !isDirectoryExist(fullpath)) return;
  walkDirectory(fullpath, true, files);
}

// Makes each missing parent in turn: "/a/b/c" splits into "/", "a/", "b/" and "c", so subpath
// grows through "/", "/a/" and "/a/b/" to "/a/b/c". A failure returns false and leaves the parents
// already made.
bool FileUtils::createDirectory(const std::string& path) {
  if (isDirectoryExist(path)) return true;

  std::vector<std::string> dirs;
  size_t start = 0;
  size_t found = path.find_first_of("/\\", start);
  while (found != std::string::npos) {
    dirs.push_back(path.substr(start, found - start + 1));
    start = found + 1;
    found = path.find_first_of("/\\", start);
  }
  if (start < path.size()) dirs.push_back(path.substr(start));

  std::string subpath;
  for (const auto& d : dirs) {
    subpath += d;
    DIR* dir = opendir(subpath.c_str());
    if (dir) {
      closedir(dir);
      continue;
    }
    if (mkdir(subpath.c_str(), 0777) != 0) {
      // "Already exists" is fine for a directory (made meanwhile, or one we may not list), not for a file.
      if (errno != EEXIST || !isDirectoryExistInternal(subpath)) return false;
    }
  }
  return true;
}

namespace {
int unlinkCb(const char* fpath, const struct stat* /*sb*/, int /*typeflag*/, struct FTW* /*ftwbuf*/) {
  int rv = remove(fpath);
  if (rv) perror(fpath);
  return rv;
}
}  // namespace

// FTW_DEPTH visits the contents before their directory, which remove needs because it deletes only
// empty directories. FTW_PHYS stops the walk from following symbolic links, so the link goes and
// its target stays. The first entry that cannot be removed makes unlinkCb return -1, which ends
// the walk and gives false with the rest still in place.
bool FileUtils::removeDirectory(const std::string& path) {
  if (path.empty()) return false;
  // "." and ".." resolved by name, as in the platform's version.
  return nftw(normalizePath(path).c_str(), unlinkCb, 64, FTW_DEPTH | FTW_PHYS) != -1;
}

bool FileUtils::removeFile(const std::string& path) { return remove(path.c_str()) == 0; }

bool FileUtils::renameFile(const std::string& oldfullpath, const std::string& newfullpath) {
  int errorCode = rename(oldfullpath.c_str(), newfullpath.c_str());
  if (errorCode != 0) {
    QN_LOGE("Fail to rename file %s to %s !Error code is %d", oldfullpath.c_str(), newfullpath.c_str(), errorCode);
    return false;
  }
  return true;
}

// The parts are joined as plain text, so path must end with a slash: "/w/" with "a.txt" and
// "b.txt" renames "/w/a.txt" to "/w/b.txt".
bool FileUtils::renameFile(const std::string& path, const std::string& oldname, const std::string& name) {
  return renameFile(path + oldname, path + name);
}

// A relative name that no search path holds gives 0, the same as an empty file, while a failing
// stat, as for a missing absolute path, gives -1.
int64_t FileUtils::getFileSize(const std::string& filepath) {
  std::string fullpath = filepath;
  if (!isAbsolutePath(filepath)) {
    fullpath = fullPathForFilename(filepath);
    if (fullpath.empty()) return 0;
  }
  struct stat info;
  if (stat(fullpath.c_str(), &info) != 0) return -1;
  return static_cast<int64_t>(info.st_size);
}

}  // namespace qn
