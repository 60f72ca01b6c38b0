// Hot-update manifests as they come from a server: any text either loads or leaves the manifest unloaded;
// a loaded manifest diffs against itself to nothing, its search paths stay under its root, and its resume
// units point under the root.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "extensions/assets-manager/Manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto* m = new qn::extension::Manifest(text, "/root/");
  m->addRef();
  if (m->isLoaded()) {
    if (!m->diffWith(m).empty()) std::abort();
    for (const std::string& p : m->getSearchPaths()) {
      if (p.compare(0, 6, "/root/") != 0 || p.find("/../") != std::string::npos) std::abort();
    }
    qn::extension::DownloadUnits units;
    m->collectResumeUnits(&units);
    for (const auto& u : units) {
      if (u.second.storagePath.compare(0, 6, "/root/") != 0) std::abort();
    }
    m->setUpdating(true);
    m->setAssetState(m->getAssets().empty() ? "" : m->getAssets().begin()->first,
                     qn::extension::Manifest::DownloadState::DOWNLOADED);
  }
  (void)qn::extension::Manifest::compareVersions(text, "1.0");
  m->release();
  return 0;
}
