#pragma once
// A game bundle of a test's own in a scratch directory, removed with the object: a service list naming no
// services, an empty adapter and the given main.js; more files with write().
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "support/TempDir.h"

namespace qn {
namespace test {

// The bytes of a 1 x 1 opaque white PNG: an image a bundle needs only to find (an atlas's page).
inline std::string onePixelPng() {
  static const char kPng[] =
      "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06"
      "\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0b\x49\x44\x41\x54\x78\x9c\x63\xf8\x0f\x04\x00\x09\xfb\x03\xfd"
      "\xfb\x5e\x6b\x2b\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
  return std::string(kPng, sizeof kPng - 1);
}

// `text` with every `from` made `to`: a script template's placeholders filled in.
inline std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

struct ScratchBundle {
  std::filesystem::path dir;
  explicit ScratchBundle(const std::string& mainJs, const std::string& prefix = "quarn-bundle")
      : dir(makeTempDir(prefix)) {
    std::filesystem::create_directories(dir / "jsb-adapter");
    std::ofstream(dir / "service.json") << R"({"serviceClasses": []})";
    std::ofstream(dir / "jsb-adapter" / "web-adapter.js") << "// no adapter\n";
    write("main.js", mainJs);
  }
  ScratchBundle(const ScratchBundle&) = delete;
  ScratchBundle& operator=(const ScratchBundle&) = delete;
  ~ScratchBundle() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir / name, std::ios::binary) << bytes;
  }
};

}  // namespace test
}  // namespace qn
