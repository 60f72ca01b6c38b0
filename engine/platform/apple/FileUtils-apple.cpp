/*
 * Translates between property lists and the engine's Value trees, and finds, creates and removes
 * paths. Reading parses a list and converts it recursively from the root; writing runs the reverse
 * conversion, after empty values have been stripped from maps. Lookups split on the first
 * character: a leading slash goes to the file manager, anything else to the application bundle.
 * Readers answer failure with an empty container, so a caller cannot tell a missing file from an
 * empty list, while writers report success as a bool.
 */
#include "platform/apple/FileUtils-apple.h"

#include <ftw.h>

#include <new>

#include "base/Log.h"
#include "foundation/NSBundle.h"
#include "foundation/NSPropertyList.h"

namespace qn {

namespace {

// Fetched once: every existence test, directory creation and absolute lookup goes through it.
foundation::NSFileManager* const sFileManager = foundation::NSFileManager::defaultManager();

// Declared early because this function and addDictionaryToValueMap call each other for nested
// dictionaries.
Value valueFromObject(const foundation::PlistObject& obj);

// Adds to whatever the map already holds: an existing key is overwritten, other keys stay.
void addDictionaryToValueMap(const foundation::PlistObject& dict, ValueMap& map) {
  for (const auto& entry : dict.entries()) map[entry.first] = valueFromObject(entry.second);
}

Value valueFromObject(const foundation::PlistObject& obj) {
  using Kind = foundation::PlistObject::Kind;
  switch (obj.kind()) {
    case Kind::String:
      return Value(obj.text());
    case Kind::Boolean:
      return Value(obj.boolValue());
    // Only the float and double encodings keep a fraction; every other numeric encoding is read as
    // an int.
    case Kind::Number:
      if (obj.objCType() == 'f') return Value(obj.floatValue());
      if (obj.objCType() == 'd') return Value(obj.doubleValue());
      return Value(obj.intValue());
    case Kind::Dictionary: {
      ValueMap map;
      addDictionaryToValueMap(obj, map);
      return Value(std::move(map));
    }
    case Kind::Array: {
      ValueVector vec;
      vec.reserve(obj.items().size());
      for (const auto& item : obj.items()) vec.push_back(valueFromObject(item));
      return Value(std::move(vec));
    }
    // An unlisted kind becomes a default Value, so its key or array position is kept instead of
    // being dropped.
    default:
      return Value();
  }
}

foundation::PlistObject objectFromValue(const Value& value) {
  using foundation::PlistObject;
  switch (value.getType()) {
    // A byte shares the int number: 7 is stored as plain 7, and its narrower type is not recovered
    // on reading.
    case Value::Type::BYTE:
    case Value::Type::INTEGER:
      return PlistObject::numberWithInt(value.asInt());
    case Value::Type::UNSIGNED:
      return PlistObject::numberWithUnsignedInt(value.asUnsignedInt());
    case Value::Type::FLOAT:
      return PlistObject::numberWithFloat(value.asFloat());
    case Value::Type::DOUBLE:
      return PlistObject::numberWithDouble(value.asDouble());
    case Value::Type::BOOLEAN:
      return PlistObject::numberWithBool(value.asBool());
    case Value::Type::STRING:
      return PlistObject::string(value.asString());
    case Value::Type::VECTOR: {
      PlistObject array = PlistObject::array();
      for (const auto& item : value.asValueVector()) array.addObject(objectFromValue(item));
      return array;
    }
    case Value::Type::MAP: {
      PlistObject dict = PlistObject::dictionary();
      for (const auto& entry : value.asValueMap()) dict.setObject(entry.first, objectFromValue(entry.second));
      return dict;
    }
    default:
      return PlistObject();  // the null object: a property list cannot hold it, so the write fails
  }
}

// Called by nftw for each entry. A non-zero result stops the walk and becomes nftw's own result,
// so the first failure ends the removal, with earlier entries already gone.
int removeEntryLogged(const char* fpath, const struct stat* /*sb*/, int /*typeflag*/, struct FTW* /*ftwbuf*/) {
  int rv = remove(fpath);
  if (rv) QN_LOGI("Fail to remove: %s ", fpath);
  return rv;
}

}  // namespace

FileUtils* FileUtils::getInstanceOrCreate() {
  if (FileUtils* existing = getInstance()) return existing;
  return new (std::nothrow) FileUtilsApple();
}

// init() comes last, so the bundle pointer and the resource root are in place for whatever it
// does.
FileUtilsApple::FileUtilsApple() : _bundle(foundation::NSBundle::mainBundle()) {
  if (_bundle) setTrustedRoots({_bundle->resourcePath()});
  init();
}

FileUtilsApple::~FileUtilsApple() = default;

// A path set earlier wins and is returned exactly as stored. Otherwise the first document
// directory gets a trailing slash, so "/a/Documents" becomes "/a/Documents/" and a file name can
// be appended directly.
std::string FileUtilsApple::getWritablePath() const {
  std::string path = getWritablePathField();
  if (!path.empty()) return path;
  auto paths = foundation::NSSearchPathForDirectoriesInDomains(foundation::NSDocumentDirectory,
                                                               foundation::NSUserDomainMask, true);
  std::string documentsDirectory = paths.empty() ? std::string() : paths[0];
  return documentsDirectory + "/";
}

bool FileUtilsApple::isFileExistInternal(const std::string& filePath) const {
  if (filePath.empty()) return false;
  if (filePath[0] == '/') return sFileManager->fileExistsAtPath(filePath);
  if (!_bundle) return false;
  std::string path;
  std::string file;
  // The bundle wants name and directory apart: "img/a.png" gives file "a.png" and path "img/". The
  // extension stays in the name, hence the empty type argument.
  size_t pos = filePath.find_last_of('/');
  if (pos != std::string::npos) {
    file = filePath.substr(pos + 1);
    path = filePath.substr(0, pos + 1);
  } else {
    file = filePath;
  }
  return !_bundle->pathForResource(file, "", path).empty();
}

// Returns an empty string when nothing is found. On the absolute branch the two parts are joined
// without a separator, so the directory must already end in a slash.
std::string FileUtilsApple::getFullPathForFileNameWithinDirectory(const std::string& directory,
                                                                  const std::string& filename) const {
  if (!directory.empty() && directory[0] == '/') {
    std::string fullPath = directory + filename;
    return sFileManager->fileExistsAtPath(fullPath) ? fullPath : "";
  }
  if (!_bundle) return "";
  std::string dir = directory;
  size_t first = dir.find("..");
  // Parent steps are folded by name before the bundle is asked. A directory that begins with ".."
  // is passed on unchanged.
  if (first != std::string::npos && first != 0) {
    std::vector<std::string> comps = foundation::pathComponents(dir);
    while (true) {
      size_t idx = 0;
      for (size_t i = 1; i < comps.size(); ++i) {
        if (comps[i] == "..") {
          idx = i;
          break;
        }
      }
      // The search starts at index 1, which leaves 0 free to mean that no parent step was found.
      if (idx == 0) break;
      // Removes the ".." together with the component before it. For "res/a/../b" the index is 2,
      // so elements 1 and 2 go and "res/b" remains; the scan then restarts because the positions
      // have shifted.
      comps.erase(comps.begin() + static_cast<long>(idx) - 1, comps.begin() + static_cast<long>(idx) + 1);
    }
    dir = foundation::pathWithComponents(comps);
  }
  return _bundle->pathForResource(filename, "", dir);
}

ValueMap FileUtilsApple::getValueMapFromFile(const std::string& filename) {
  // Reads through the registered instance when there is one, so its way of loading data applies;
  // this object is the fallback.
  FileUtils* fs = getInstance() ? getInstance() : this;
  Data d = fs->getDataFromFile(filename);
  return getValueMapFromData(reinterpret_cast<const char*>(d.getBytes()), static_cast<int>(d.getSize()));
}

// Null data, a size of zero or less, bytes that do not parse and a root that is not a dictionary
// all give an empty map.
ValueMap FileUtilsApple::getValueMapFromData(const char* filedata, int filesize) {
  ValueMap ret;
  if (!filedata || filesize <= 0) return ret;
  foundation::PlistObject plist;
  if (!foundation::NSPropertyListSerialization::propertyListWithData(filedata, static_cast<size_t>(filesize), &plist))
    return ret;
  if (plist.kind() == foundation::PlistObject::Kind::Dictionary) addDictionaryToValueMap(plist, ret);
  return ret;
}

// Unlike the map reader, this resolves the name to a full path and reads the list straight from
// there, without getDataFromFile.
ValueVector FileUtilsApple::getValueVectorFromFile(const std::string& filename) {
  ValueVector ret;
  std::string path = fullPathForFilename(filename);
  if (path.empty()) return ret;
  foundation::PlistObject plist;
  if (!foundation::readPropertyListFromFile(path, &plist) || plist.kind() != foundation::PlistObject::Kind::Array)
    return ret;
  for (const auto& item : plist.items()) ret.push_back(valueFromObject(item));
  return ret;
}

bool FileUtilsApple::writeToFile(ValueMap& dict, const std::string& fullPath) {
  return writeValueMapToFile(dict, fullPath);
}

bool FileUtils::writeValueMapToFile(ValueMap& dict, const std::string& fullPath) {
  // Edits the caller's own map: NONE entries are gone from it after the call, even if the write
  // fails. Left in, they would turn into null objects that a property list cannot hold.
  valueMapCompact(dict);
  foundation::PlistObject plist = foundation::PlistObject::dictionary();
  for (const auto& entry : dict) plist.setObject(entry.first, objectFromValue(entry.second));
  return foundation::writePropertyListToFile(plist, fullPath, true);
}

// The input is const and is not compacted first, so it must hold no NONE value at any depth, or
// the write fails.
bool FileUtils::writeValueVectorToFile(const ValueVector& vecData, const std::string& fullPath) {
  foundation::PlistObject plist = foundation::PlistObject::array();
  for (const auto& item : vecData) plist.addObject(objectFromValue(item));
  // The write's own result is returned: a failed write is not reported as success.
  return foundation::writePropertyListToFile(plist, fullPath, true);
}

// Erasing yields the next iterator, so only kept entries advance it. Containers emptied on the way
// stay: {a: NONE, b: {c: NONE}} becomes {b: {}}.
void FileUtilsApple::valueMapCompact(ValueMap& valueMap) {
  for (auto it = valueMap.begin(); it != valueMap.end();) {
    Value::Type type = it->second.getType();
    if (type == Value::Type::NONE) {
      it = valueMap.erase(it);
      continue;
    }
    if (type == Value::Type::MAP) valueMapCompact(it->second.asValueMap());
    else if (type == Value::Type::VECTOR) valueVectorCompact(it->second.asValueVector());
    ++it;
  }
}

// Removal closes the gap, so later indices change: in [1, NONE, 3] the 3 moves from index 2 to
// index 1.
void FileUtilsApple::valueVectorCompact(ValueVector& valueVector) {
  for (auto it = valueVector.begin(); it != valueVector.end();) {
    Value::Type type = it->getType();
    if (type == Value::Type::NONE) {
      it = valueVector.erase(it);
      continue;
    }
    if (type == Value::Type::MAP) valueMapCompact(it->asValueMap());
    else if (type == Value::Type::VECTOR) valueVectorCompact(it->asValueVector());
    ++it;
  }
}

// An existing directory counts as success. Missing parents are created too, as the true argument
// requests.
bool FileUtilsApple::createDirectory(const std::string& path) {
  if (isDirectoryExist(path)) return true;
  foundation::NSError error;
  bool result = sFileManager->createDirectoryAtPath(path, true, &error);
  if (!result && !error.localizedDescription.empty())
    QN_LOGE("Fail to create directory \"%s\": %s", path.c_str(), error.localizedDescription.c_str());
  return result;
}

// FTW_DEPTH visits contents before their directory, which remove() needs because it refuses a
// non-empty one. FTW_PHYS reports links instead of following them, so a link is deleted and its
// target is left alone.
bool FileUtilsApple::removeDirectory(const std::string& path) {
  if (path.empty()) {
    QN_LOGE("Fail to remove directory, path is empty!");
    return false;
  }
  // The walk starts at the path as written, "." and ".." resolved by name: the system would take ".." after a
  // link from where the link points, and the walk would empty a directory outside the one named.
  return nftw(normalizePath(path).c_str(), removeEntryLogged, 64, FTW_DEPTH | FTW_PHYS) == 0;
}

}  // namespace qn
