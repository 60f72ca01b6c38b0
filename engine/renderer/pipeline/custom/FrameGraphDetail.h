#pragma once
// Look-ups and steps shared by the access analysis's source files.
#include <cstdint>
#include <string_view>

#include "renderer/pipeline/custom/FrameGraphDispatcher.h"

namespace qn {
namespace render {
namespace detail {

// The resource-graph vertex of the name; std::out_of_range "unordered_map::at: key not found" when absent.
uint32_t resourceAt(const ResourceGraph& rg, std::string_view name);
uint32_t accessVertexAt(const ResourceAccessGraph& ag, uint32_t renderVertex);
uint32_t firstParent(const ResourceGraph& rg, uint32_t v);
uint32_t firstParent(const RenderGraph& g, uint32_t v);
uint32_t rootOf(const ResourceGraph& rg, uint32_t v);
bool isPersistent(const ResourceGraph& rg, uint32_t v);
bool isDepthFormat(gfx::Format f);
// recordResourceName, addAccessStatus, then the dependency edge in both graphs unless present or a self-edge.
AccessResult recordAccess(const Graphs& graphs, uint32_t passVertex, AccessMap& accesses, const ViewAccess& view);
// A vertex for the pass in both graphs (the same id in each).
uint32_t addPassVertex(const Graphs& graphs, uint32_t renderVertex);

}  // namespace detail
}  // namespace render
}  // namespace qn
