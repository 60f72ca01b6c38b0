#pragma once
// Scratch directories no other test, run or process can share: CI machines reuse process ids and keep the
// temporary directory between runs, so names built from a pid or a counter are not enough. Each directory
// is removed with everything in it when the test process ends.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace qn {
namespace test {

namespace detail {
class TempDirRegistry {
 public:
  static TempDirRegistry& instance() {
    static TempDirRegistry registry;
    return registry;
  }
  void add(const std::string& dir) {
    std::lock_guard<std::mutex> lock(_mutex);
    _dirs.push_back(dir);
  }
  ~TempDirRegistry() {
    for (const std::string& dir : _dirs) {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  }

 private:
  std::mutex _mutex;
  std::vector<std::string> _dirs;
};
}  // namespace detail

// Creates a new empty directory under gtest's temporary directory; the path has no trailing '/'. Empty when
// the directory could not be made.
inline std::string makeTempDir(const std::string& prefix = "quarn") {
  std::string base = ::testing::TempDir();
  if (base.empty()) base = "/tmp/";
  if (base.back() != '/') base += '/';
  std::string pattern = base + prefix + "-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  const char* made = mkdtemp(buf.data());
  if (made == nullptr) return std::string();
  detail::TempDirRegistry::instance().add(made);
  return std::string(made);
}

}  // namespace test
}  // namespace qn
