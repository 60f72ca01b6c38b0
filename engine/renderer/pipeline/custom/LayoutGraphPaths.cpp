#include "renderer/pipeline/custom/LayoutGraphPaths.h"

#include "renderer/pipeline/custom/LayoutGraphTypes.h"

namespace qn {
namespace render {

namespace {
// The first parent, or none for a root (an empty list or a first entry of 0xFFFFFFFF).
uint32_t firstParent(const LayoutGraphData& g, uint32_t v) {
  const auto& parents = g.vertices[v].parents;
  return parents.empty() ? kNullVertex : parents.front();
}
}  // namespace

void getLayoutPath(std::string& out, uint32_t parentID, const char* name, size_t length, const LayoutGraphData& g) {
  out.clear();
  size_t total = 0;
  for (uint32_t v = parentID; v != kNullVertex; v = firstParent(g, v)) total += g.names[v].size() + 1;
  out.resize(total + length + 1);
  out[total] = '/';
  if (length != 0) out.replace(total + 1, length, name, length);
  size_t pos = total;
  for (uint32_t v = parentID; v != kNullVertex; v = firstParent(g, v)) {
    const PmrString& segment = g.names[v];
    pos -= segment.size() + 1;
    out[pos] = '/';
    if (!segment.empty()) out.replace(pos + 1, segment.size(), segment.data(), segment.size());
  }
}

void cleanPath(std::string& path) {
  // "/./" becomes "/", from the last occurrence backwards.
  for (auto pos = path.rfind("/./"); pos != std::string::npos; pos = path.rfind("/./")) path.erase(pos, 2);
  // One trailing "/." goes.
  if (path.size() >= 2 && path.compare(path.size() - 2, 2, "/.") == 0) path.erase(path.size() - 2);
  // "/.." removes the segment before it; climbing above the root empties the path.
  while (true) {
    const auto pos = path.find("/..");
    if (pos == std::string::npos) break;
    if (pos == 0) {
      path.clear();
      break;
    }
    const auto prev = path.rfind('/', pos - 1);
    if (prev == std::string::npos) {
      // Only paths without a leading slash get here; nothing before it can be removed, so the path climbs
      // above its root.
      path.clear();
      break;
    }
    path.erase(prev, pos + 3 - prev);
  }
}

uint32_t locate(uint32_t parentID, const char* name, size_t length, const LayoutGraphData& g) {
  std::string path;
  getLayoutPath(path, parentID, name, length, g);
  cleanPath(path);
  if (path.empty()) return kNullVertex;
  const auto it = g.pathIndex.find(std::string_view(path));
  return it == g.pathIndex.end() ? kNullVertex : it->second;
}

}  // namespace render
}  // namespace qn
