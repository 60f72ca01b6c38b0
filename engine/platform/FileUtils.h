#pragma once
// qn::FileUtils: the process-wide file-system facade. Relative names resolve through an ordered list of
// search paths into full paths (remembered in a full-path cache); readers, writers, listings, zip entries
// and directory operations sit on top. The platform subclass (FileUtilsApple) supplies the writable
// directory, the existence test and property lists.
//
// Thread safety: the search paths, the resource root, the writable path and the cache are guarded by one
// mutex, because image-loading workers resolve names while the main thread may change search paths.
// Accessors therefore return copies of the lists, not references.
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/Data.h"
#include "base/Value.h"

namespace qn {

class FileUtils {
 public:
  enum class Status { OK = 0, NOT_EXISTS = 1, OPEN_FAILED = 2, READ_FAILED = 3 };

  static FileUtils* getInstance();
  // Defined by the platform layer: the existing instance, or a new FileUtilsApple.
  static FileUtils* getInstanceOrCreate();

  virtual ~FileUtils();

  virtual void purgeCachedEntries();
  virtual std::string getStringFromFile(const std::string& filename);
  virtual Data getDataFromFile(const std::string& filename);
  virtual Status getContents(const std::string& filename, ResizableBuffer* buffer);
  // Returns a malloc'd block the caller frees, or null; *size receives the bytes returned (0 on failure).
  virtual unsigned char* getFileDataFromZip(const std::string& zipFilePath, const std::string& filename,
                                            uint32_t* size);
  virtual std::string fullPathForFilename(const std::string& filename) const;
  virtual std::string fullPathFromRelativeFile(const std::string& filename, const std::string& relativeFile);
  virtual void setSearchPaths(const std::vector<std::string>& searchPaths);
  virtual std::vector<std::string> getSearchPaths() const;
  virtual std::vector<std::string> getOriginalSearchPaths() const;
  virtual std::string getWritablePath() const = 0;
  virtual void setWritablePath(const std::string& writablePath);
  virtual ValueMap getValueMapFromFile(const std::string& filename);
  virtual ValueMap getValueMapFromData(const char* filedata, int filesize);
  // Writing a map first removes its NONE entries in place, so the caller's map changes.
  virtual bool writeToFile(ValueMap& dict, const std::string& fullPath);
  virtual bool writeStringToFile(const std::string& dataStr, const std::string& fullPath);
  virtual bool writeDataToFile(const Data& data, const std::string& fullPath);
  // Defined by the platform layer for every FileUtils.
  virtual bool writeValueMapToFile(ValueMap& dict, const std::string& fullPath);
  virtual bool writeValueVectorToFile(const ValueVector& vecData, const std::string& fullPath);
  virtual std::string getSuitableFOpen(const std::string& filenameUtf8) const;
  virtual ValueVector getValueVectorFromFile(const std::string& filename);
  virtual bool isFileExist(const std::string& filename) const;
  virtual std::string getFileExtension(const std::string& filePath) const;
  virtual bool isAbsolutePath(const std::string& path) const;
  virtual bool isDirectoryExist(const std::string& dirPath) const;
  virtual std::vector<std::string> listFiles(const std::string& dirPath) const;
  virtual void listFilesRecursively(const std::string& dirPath, std::vector<std::string>* files) const;
  virtual bool createDirectory(const std::string& dirPath);
  virtual bool removeDirectory(const std::string& dirPath);
  virtual bool removeFile(const std::string& filepath);
  virtual bool renameFile(const std::string& path, const std::string& oldname, const std::string& name);
  virtual bool renameFile(const std::string& oldfullpath, const std::string& newfullpath);
  virtual int64_t getFileSize(const std::string& filepath);
  virtual std::string normalizePath(const std::string& path) const;
  virtual std::string getFileDir(const std::string& path) const;
  virtual bool init();

  // Resolution for names that come from outside the engine (script `require` arguments, manifest
  // entries). The name is normalised component by component; a relative name that climbs above its
  // search path ("..", "a/../..") is refused, and an absolute name is accepted only inside the bundle's
  // resource root (`setTrustedRoots`) or the writable path. Returns the full path or "" (logged).
  std::string fullPathForUntrustedFilename(const std::string& filename) const;
  // Extra roots under which absolute untrusted names are accepted (the platform adds its bundle root).
  void setTrustedRoots(const std::vector<std::string>& roots);

  void addSearchPath(const std::string& path, bool front = false);
  std::string getDefaultResourceRootPath() const;
  void setDefaultResourceRootPath(const std::string& path);

  // Pure helpers shared with other modules. Component-wise normalisation: "/./" and a trailing "/." go,
  // a ".." component removes the component before it (never a relative path's first component, never
  // the root), ".." inside a name ("file..txt") is part of the name.
  static std::string normalizePathComponents(const std::string& path);
  // Strict lexical form used for untrusted names: every "." and ".." resolved; `escapes` is set when a
  // ".." would climb above the start of the path.
  static std::string lexicallyNormal(const std::string& path, bool* escapes);

 protected:
  FileUtils();

  virtual bool isFileExistInternal(const std::string& filePath) const = 0;
  virtual bool isDirectoryExistInternal(const std::string& dirPath) const;
  virtual std::string getPathForFilename(const std::string& filename, const std::string& searchPath) const;
  virtual std::string getFullPathForFileNameWithinDirectory(const std::string& directory,
                                                            const std::string& filename) const;
  virtual void valueMapCompact(ValueMap& valueMap);
  virtual void valueVectorCompact(ValueVector& valueVector);

  std::string getWritablePathField() const;

 private:
  // Looks the key up in the cache; on a miss returns false and a snapshot of the search paths with the
  // cache generation it belongs to.
  bool cacheLookup(const std::string& key, std::string* value, std::vector<std::string>* paths,
                   uint64_t* generation) const;
  void cacheInsert(const std::string& key, const std::string& value, uint64_t generation) const;
  void setSearchPathsLocked(const std::vector<std::string>& searchPaths, bool keepOriginal);
  void walkDirectory(const std::string& dirPath, bool recursive, std::vector<std::string>* out) const;

  mutable std::mutex _mutex;
  std::vector<std::string> _searchPathArray;
  std::vector<std::string> _originalSearchPaths;
  std::string _defaultResRootPath;
  mutable std::unordered_map<std::string, std::string> _fullPathCache;
  mutable uint64_t _cacheGeneration{0};
  std::string _writablePath;
  std::vector<std::string> _trustedRoots;
};

}  // namespace qn
