#pragma once
// Releasing the render passes a classic pipeline created and keeps by key (its destroy and its destructor).
#include <cstdint>
#include <unordered_map>

namespace qn {
namespace gfx {
class RenderPass;
}  // namespace gfx

namespace pipeline {

// Destroys and deletes every pass and empties the map.
void releaseRenderPasses(std::unordered_map<uint32_t, gfx::RenderPass*>& passes);

}  // namespace pipeline
}  // namespace qn
