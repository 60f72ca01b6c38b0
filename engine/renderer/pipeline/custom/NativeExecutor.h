#pragma once
// The render-graph frame executor: turns the graph the builders filled into one command buffer (analysis,
// culling, uploads, then a depth-first walk that records every pass) and submits it.
#include <cstdint>
#include <vector>

#include "base/RefCounted.h"
#include "renderer/gfx-base/GFXDef.h"

namespace qn {
namespace gfx {
class Buffer;
class Device;
class Sampler;
class Texture;
}  // namespace gfx

namespace render {

class NativePipeline;
struct RenderGraph;
struct LayoutGraphData;
struct RenderData;

// Stand-ins bound where a frame gives no resource: a 1x1 texture per texture type (2D, 3D, cube, 2D array;
// none for the 1D kinds) and one small buffer. Made on first use for the pipeline's device.
struct PlaceholderResources {
  PlaceholderResources();
  PlaceholderResources(const PlaceholderResources&) = delete;
  PlaceholderResources& operator=(const PlaceholderResources&) = delete;
  ~PlaceholderResources();

  // Null for the texture types without a placeholder.
  gfx::Texture* texture(gfx::Device* device, gfx::TextureType type);
  gfx::Buffer* buffer(gfx::Device* device);
  void release();

  IntrusivePtr<gfx::Texture> textures[6];
  IntrusivePtr<gfx::Buffer> placeholderBuffer;
};

// Runs one frame. False when the frame failed: the error is logged, an open render pass is ended and the
// command buffer still ends and is submitted, and resources the frame did not use are released. Nothing
// escapes as an exception.
bool executeRenderGraph(NativePipeline& pipeline, const RenderGraph& graph);

// Writes a uniform block's CPU copy from a vertex's constants, member by member in declaration order; with
// reset the copy starts from zero bytes and 4x4 matrices without a value become identities.
void fillUniformBlock(const LayoutGraphData& lg, const RenderData& data, const gfx::UniformBlock& block, bool reset,
                      char* bytes, size_t size);

// The regions of a texture copy: one per level, "all levels/slices" counts (0xFFFFFFFF) meaning to the end,
// each region clipped to the levels, layers and level sizes both textures have.
std::vector<gfx::TextureCopy> makeCopyRegions(const gfx::TextureInfo& source, const gfx::TextureInfo& target,
                                              uint32_t mipLevels, uint32_t numSlices, uint32_t sourceMip,
                                              uint32_t sourceSlice, uint32_t targetMip, uint32_t targetSlice);

}  // namespace render
}  // namespace qn
