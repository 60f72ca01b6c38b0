#pragma once
// Hot-update manifests. For now only the in-memory record of one asset, which scripts receive through
// the value conversions.
#include <cstdint>
#include <string>

namespace qn {
namespace extension {

struct ManifestAsset {
  std::string md5;
  std::string path;
  bool compressed{false};  // a zip package to unpack after download
  float size{0};           // expected size in bytes; 0 when not given
  int32_t downloadState{0};
};

}  // namespace extension
}  // namespace qn
