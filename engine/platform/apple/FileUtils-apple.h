#pragma once
// qn::FileUtilsApple: the file utilities of this platform. Relative names resolve inside the application
// bundle, absolute search paths on disk; the writable path defaults to the user's document directory;
// property lists are read and written as qn::Value maps and vectors.
#include <memory>

#include "platform/FileUtils.h"

namespace foundation {
class NSBundle;
}

namespace qn {

class FileUtilsApple : public FileUtils {
 public:
  FileUtilsApple();
  ~FileUtilsApple() override;

  std::string getWritablePath() const override;
  ValueMap getValueMapFromFile(const std::string& filename) override;
  ValueMap getValueMapFromData(const char* filedata, int filesize) override;
  bool writeToFile(ValueMap& dict, const std::string& fullPath) override;
  ValueVector getValueVectorFromFile(const std::string& filename) override;
  bool createDirectory(const std::string& path) override;
  bool removeDirectory(const std::string& path) override;

 protected:
  bool isFileExistInternal(const std::string& filePath) const override;
  std::string getFullPathForFileNameWithinDirectory(const std::string& directory,
                                                    const std::string& filename) const override;
  void valueMapCompact(ValueMap& valueMap) override;
  void valueVectorCompact(ValueVector& valueVector) override;

 private:
  foundation::NSBundle* _bundle{nullptr};  // the main bundle; not owned (process-wide)
};

}  // namespace qn
