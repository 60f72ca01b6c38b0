// Names that come from script or manifests: untrusted file-name resolution and the `require` /
// `requireModule` resolver never give a path outside the bundle root and the writable directory, whatever
// files exist there. The first byte chooses which of the files a hostile bundle could hold are created for
// the name (its twin "..jsc" siblings, ".js" and ".jsc" forms, a directory index, decoys); the rest is the name.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "base/Log.h"
#include "bindings/manual/jsb_global_init.h"
#include "bindings/manual/jsb_global_internal.h"
#include "foundation/NSBundle.h"
#include "platform/FileUtils.h"

namespace fs = std::filesystem;

namespace {

std::string gScratch;
std::string gBundle;
std::string gDocuments;

// The path the file system would reach (symbolic links aside): ".." stops at the root.
std::string resolved(const std::string& path) {
  bool escapes = false;
  std::string clean = qn::FileUtils::lexicallyNormal(path, &escapes);
  return clean;
}

bool inside(const std::string& path, const std::string& root) {
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

void checkResult(const std::string& what, const std::string& name, const std::string& result) {
  if (result.empty()) return;
  const std::string where = resolved(result);
  qn::fuzz::check(result[0] == '/' && (inside(where, gBundle) || inside(where, gDocuments)),
                  "resolution left the roots", what + "(\"" + name + "\") = \"" + result + "\"");
}

void createInBundle(const std::string& relative) {
  if (relative.empty() || relative.size() > 200 || relative.find('\0') != std::string::npos) return;
  bool escapes = false;
  const std::string clean = qn::FileUtils::lexicallyNormal(relative, &escapes);
  if (escapes || clean.empty() || relative[0] == '/') return;
  const fs::path target = fs::path(gBundle) / clean;
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  std::ofstream(target) << "module.exports = 1;";
}

void resetRoots() {
  std::error_code ec;
  fs::remove_all(gBundle, ec);
  fs::remove_all(gDocuments, ec);
  fs::create_directories(gBundle, ec);
  fs::create_directories(gDocuments, ec);
  // Files outside both roots that a resolver must never reach.
  std::ofstream(gScratch + "/outside.js") << "";
  std::ofstream(gScratch + "/outside.jsc") << "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 256) return 0;
  const uint8_t skip = data[0];
  const std::string name(reinterpret_cast<const char*>(data + 1), size - 1);
  if (name.find('\0') != std::string::npos) return 0;

  resetRoots();
  const std::string js = name + ".js";
  const std::string candidates[] = {name, qn::jsbEncryptedTwinPath(name), js, qn::jsbEncryptedTwinPath(js),
                                    name + "/index.js", "..jsc", "sub/...jsc", "x.jsc"};
  for (size_t i = 0; i < 8; ++i)
    if ((skip & (1u << i)) == 0) createInBundle(candidates[i]);
  qn::FileUtils* fu = qn::FileUtils::getInstance();
  fu->purgeCachedEntries();

  checkResult("fullPathForUntrustedFilename", name, fu->fullPathForUntrustedFilename(name));
  checkResult("resolveScriptName", name, qn::jsbrt::resolveScriptName(name));
  checkResult("resolveScriptName", js, qn::jsbrt::resolveScriptName(js));
  // requireModule's second road: the name under the requiring module's directory.
  checkResult("resolveScriptName", gBundle + "/sub/" + name, qn::jsbrt::resolveScriptName(gBundle + "/sub/" + name));
  return 0;
}

extern "C" int QuarnFuzzInitialize(int*, char***) {
  qn::setLogSink([](qn::LogLevel, const char*) {});
  std::string pattern = (fs::temp_directory_path() / "quarn-fuzz-require-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  gScratch = pattern;
  gBundle = gScratch + "/bundle";
  gDocuments = gScratch + "/Documents";
  atexit([] {
    std::error_code ec;
    fs::remove_all(gScratch, ec);
  });
  resetRoots();
  foundation::NSBundle::setMainBundlePath(gBundle);
  foundation::setDocumentDirectory(gDocuments);
  qn::FileUtils* fu = qn::FileUtils::getInstanceOrCreate();
  if (fu == nullptr) return 1;
  // Trailing slashes as the platform sets them; the checks compare without them.
  return fu->getWritablePath().rfind(gDocuments, 0) == 0 ? 0 : 1;
}

extern "C" void QuarnFuzzWriteSeeds(const char* dir) {
  const char* names[] = {"main.js", "sub/../main", "../outside", "..", "../x", "a/.", ".", "/etc/passwd", "sub.d/x",
                         "./lib/util", "x/../../outside.js", "...", "sub//..//..", "index"};
  int i = 0;
  for (const char* n : names) {
    qn::fuzz::writeSeed(dir, "all" + std::to_string(i), std::string(1, '\0') + n);
    qn::fuzz::writeSeed(dir, "twins" + std::to_string(i++), std::string(1, '\x05') + n);
  }
}
