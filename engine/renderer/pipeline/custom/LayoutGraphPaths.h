#pragma once
// Layout paths: "/stage/phase" strings built from the names of the layout graph's vertices, cleaned of
// "." and ".." segments, and looked up in the graph's path index.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qn {
namespace render {

struct LayoutGraphData;

// out = the path of parentID (nothing for 0xFFFFFFFF) followed by "/" and the length bytes of name.
void getLayoutPath(std::string& out, uint32_t parentID, const char* name, size_t length, const LayoutGraphData& g);
// Removes "/./" and a trailing "/." and folds "/.." into the segment before it; a path that climbs above
// its root becomes empty. Repeated and trailing slashes stay.
void cleanPath(std::string& path);
// The layout vertex whose path is the name's under parentID, or 0xFFFFFFFF.
uint32_t locate(uint32_t parentID, const char* name, size_t length, const LayoutGraphData& g);
inline uint32_t locate(uint32_t parentID, std::string_view name, const LayoutGraphData& g) {
  return locate(parentID, name.data(), name.size(), g);
}

}  // namespace render
}  // namespace qn
