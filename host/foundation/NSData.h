#pragma once
// NSData's file reading: the whole file's bytes, or nothing when it cannot be read (missing, a directory,
// no permission), as dataWithContentsOfFile: answers nil.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace foundation {

class NSData {
 public:
  static std::shared_ptr<NSData> dataWithContentsOfFile(const std::string& path);
  const uint8_t* bytes() const { return _bytes.data(); }
  size_t length() const { return _bytes.size(); }

 private:
  std::vector<uint8_t> _bytes;
};

}  // namespace foundation
