/*
 * Reads a regular file into memory in chunks; an empty file gives an object of length 0, not null.
 */
#include "foundation/NSData.h"

#include <cstdio>
#include <filesystem>

namespace foundation {

std::shared_ptr<NSData> NSData::dataWithContentsOfFile(const std::string& path) {
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return nullptr;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return nullptr;
  auto data = std::make_shared<NSData>();
  uint8_t chunk[65536];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0) data->_bytes.insert(data->_bytes.end(), chunk, chunk + n);
  // fread returns 0 both at the end and on an error; only ferror, asked before fclose, tells them
  // apart.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return nullptr;
  return data;
}

}  // namespace foundation
