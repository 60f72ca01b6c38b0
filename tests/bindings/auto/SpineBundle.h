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
  static const char kPagePng[] =
      "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06"
      "\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0b\x49\x44\x41\x54\x78\x9c\x63\xf8\x0f\x04\x00\x09\xfb\x03\xfd"
      "\xfb\x5e\x6b\x2b\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
  for (const char* page : {"hero.png", "extra.png"}) {
    std::ofstream(bundle / "spine" / page, std::ios::binary).write(kPagePng, sizeof kPagePng - 1);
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
