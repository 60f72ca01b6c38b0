#pragma once
// A game bundle for `quarn run` holding the test skeleton under spine/: the atlas and its page images always,
// the binary form when bytes are given and the JSON form when asked, beside the empty service list and adapter
// every bundle needs. The caller writes main.js into the returned directory.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "SpineSupport.h"
#include "support/ScratchBundle.h"
#include "support/TempDir.h"

namespace qn {
namespace test {

inline std::filesystem::path writeSpineBundle(const std::string& tempName, const std::vector<uint8_t>* binary,
                                              bool withJson) {
  namespace fs = std::filesystem;
  const fs::path bundle = fs::path(qn::test::makeTempDir(tempName)) / "game";
  fs::create_directories(bundle / "jsb-adapter");
  fs::create_directories(bundle / "spine");
  std::ofstream(bundle / "service.json") << R"({"serviceClasses": []})";
  std::ofstream(bundle / "jsb-adapter" / "web-adapter.js") << "";
  std::ofstream(bundle / "spine" / "hero.atlas", std::ios::binary) << kAtlas;
  // The atlas's two pages: a 1 x 1 white PNG each, so that loading the atlas from its file finds its images.
  for (const char* page : {"hero.png", "extra.png"}) {
    std::ofstream(bundle / "spine" / page, std::ios::binary) << qn::test::onePixelPng();
  }
  if (withJson) std::ofstream(bundle / "spine" / "hero.json", std::ios::binary) << kSkeletonJson;
  if (binary != nullptr) {
    std::ofstream(bundle / "spine" / "hero.skel", std::ios::binary)
        .write(reinterpret_cast<const char*>(binary->data()), static_cast<long>(binary->size()));
  }
  return bundle;
}

}  // namespace test
}  // namespace qn
