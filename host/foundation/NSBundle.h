#pragma once
// Foundation stand-ins for the file side of the platform: the application bundle (a resource directory
// on disk), the default file manager, the user's document directory, and XML property lists.
//
// Settings (hosts and tests set them before use):
// - bundle resource root: NSBundle::setMainBundlePath, else the environment variable QUARN_BUNDLE_DIR,
//   else the current directory;
// - document directory: setDocumentDirectory, else QUARN_DOCUMENTS_DIR, else "$HOME/Documents".
#include <string>
#include <vector>

#include "foundation/NSError.h"

namespace foundation {

class NSBundle {
 public:
  static NSBundle* mainBundle();
  // Replaces the main bundle's resource root (no trailing "/" kept).
  static void setMainBundlePath(const std::string& path);

  // A copy: setMainBundlePath may replace the root while worker threads resolve resources.
  std::string resourcePath() const;
  // The path of `name` (with ".type" appended when type is non-empty) inside `directory` of the bundle,
  // or "" (nil) when no such file or folder exists. The directory is taken as given, relative to the
  // resource root; "" means the root itself.
  std::string pathForResource(const std::string& name, const std::string& type,
                              const std::string& directory) const;

 private:
  explicit NSBundle(std::string root) : _resourcePath(std::move(root)) {}
  std::string _resourcePath;
};

// "/a//b/" -> "/a/b": the way NSString joins and tidies path components (".." is not resolved).
std::string stringByAppendingPathComponent(const std::string& base, const std::string& component);
std::vector<std::string> pathComponents(const std::string& path);
std::string pathWithComponents(const std::vector<std::string>& components);

enum NSSearchPathDirectory { NSDocumentDirectory = 9 };
enum NSSearchPathDomainMask { NSUserDomainMask = 1 };

std::vector<std::string> NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory directory,
                                                             NSSearchPathDomainMask domainMask,
                                                             bool expandTilde);
void setDocumentDirectory(const std::string& path);

class NSFileManager {
 public:
  static NSFileManager* defaultManager();
  bool fileExistsAtPath(const std::string& path) const;
  bool fileExistsAtPath(const std::string& path, bool* isDirectory) const;
  // Creates the directory (and its parents when asked). On failure *error (when given) is filled.
  bool createDirectoryAtPath(const std::string& path, bool withIntermediateDirectories, NSError* error) const;
  bool removeItemAtPath(const std::string& path, NSError* error) const;
};

}  // namespace foundation
