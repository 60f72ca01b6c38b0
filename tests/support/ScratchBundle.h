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
