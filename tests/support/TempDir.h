#pragma once
// A directory no other test, run or process can share: CI containers reuse process ids and keep
// the temporary directory between runs, so names built from a pid or a counter are not enough.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace qn {
namespace test {

// Creates a new empty directory under gtest's temporary directory; the path has no trailing '/'.
inline std::string makeTempDir(const std::string& prefix = "quarn") {
  std::string base = ::testing::TempDir();
  if (base.empty()) base = "/tmp/";
  if (base.back() != '/') base += '/';
  std::string pattern = base + prefix + "-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  const char* made = mkdtemp(buf.data());
  return made != nullptr ? std::string(made) : std::string();
}

}  // namespace test
}  // namespace qn
