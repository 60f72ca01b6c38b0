// Path normalisation against a model of the file system's own resolution: normalising a path never changes
// what it names (empty components are separators, "." stays, ".." climbs to the named component before it
// and stops at the root), and the strict form used for untrusted names is exactly that resolution, flagging
// every ".." that climbs above the path's start.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/FileUtils.h"

namespace {

// What the file system resolves `path` to, written canonically; `climbs` is set when a ".." had nothing
// to remove (above a relative path's start, or at the root).
std::string resolve(const std::string& path, bool* climbs) {
  *climbs = false;
  const bool absolute = !path.empty() && path[0] == '/';
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    size_t end = slash == std::string::npos ? path.size() : slash;
    std::string c = path.substr(start, end - start);
    if (c == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else {
        *climbs = true;
        if (!absolute) parts.push_back(c);  // the root's parent is the root
      }
    } else if (!c.empty() && c != ".") {
      parts.push_back(c);
    }
    if (slash == std::string::npos) break;
    start = end + 1;
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::string path(reinterpret_cast<const char*>(data), size);
  bool climbs = false;
  const std::string expected = resolve(path, &climbs);

  const std::string normal = qn::FileUtils::normalizePathComponents(path);
  bool ignored = false;
  qn::fuzz::check(resolve(normal, &ignored) == expected, "normalizePath changed what the path names",
                  "\"" + path + "\" -> \"" + normal + "\"");
  qn::fuzz::check(normal.size() <= path.size(), "normalizePath grew the path");
  qn::fuzz::check(qn::FileUtils::normalizePathComponents(normal) == normal, "normalizePath is not idempotent", normal);

  bool escapes = false;
  const std::string strict = qn::FileUtils::lexicallyNormal(path, &escapes);
  qn::fuzz::check(escapes == climbs, "lexicallyNormal: climbing above the start", path);
  if (!escapes) qn::fuzz::check(strict == expected, "lexicallyNormal differs from the resolution", path + " -> " + strict);
  return 0;
}

extern "C" void QuarnFuzzWriteSeeds(const char* dir) {
  const char* seeds[] = {"/a/b/../c", "/a/b/.", "a/../b", "/x/y/z/../../w", "/d/file..txt", "./a/./b", "/a/b/../",
                         "/../b", "../../a", "/a//b/../c", "/a/././b", "//..", "a/b/../../..", "/a/..b/../c/."};
  int i = 0;
  for (const char* s : seeds) qn::fuzz::writeSeed(dir, "seed" + std::to_string(i++), std::string(s));
}
