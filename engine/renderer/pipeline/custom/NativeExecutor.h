#pragma once
// The render-graph frame executor: turns the graph the builders filled into one command buffer (analysis,
// culling, uploads, then a depth-first walk that records every pass) and submits it.
//
// The frame executor `executeRenderGraph`, the whole of `NativePipeline::render`. Order: swapchain check,
// frame counter and pool recycling, culler reset, resource fence, the access analysis (reordering off),
// culling, the frame's instanced buffers filed until the next frame, forward-light slots, `begin`, every
// upload (instancing, lights) before the first render pass, then a depth-first walk (own stack) from each
// raster, compute, copy and move pass in the order added, handing each vertex to the `PassRecorder`
// (NativePassRecorder.h) on entry and again once its children are done. A raster pass makes its resources resident,
// prepares the descriptor sets of its whole sub-tree (per-pass set 0, per-phase set 3 of each queue, camera
// sets over the pass set, material updates of quads and dispatches), submits its front barriers, begins the
// cached render pass and framebuffer (keyed by the pass shape; clear values are always this frame's) over the
// viewport's area or the pass's size, and after its children ends and submits its rear barriers. Subpasses
// locate their layout under their pass's. A move pass done in place records nothing (names resolve through
// the analysis, so passes draw into and sample the target's region views); one that fell back records each
// pair's copy between the barriers of its own access vertex. Copy passes copy level by level, counts of
// 0xFFFFFFFF meaning "to the end", regions clipped to both textures; uploads larger than their buffer are
// refused with an error. Sets take uniform blocks from the vertex's values (identity matrices by default),
// the frame's resources, then the vertex's own, then placeholders by texture type (`PlaceholderResources`,
// made on first use) and the default sampler; input attachments sit in a list of their own and bind at most
// the block's capacity. Quads and dispatches without a material (custom commands) or without a compute
// variant record nothing. An error is logged and ends an open render pass; the command buffer still ends,
// flushes and is submitted once, unused resources are released, and `lastFrameSucceeded` reports the frame;
// nothing escapes to the tick. A raster pass that shows statistics, while the pipeline's profiler model
// (`setProfiler`) is there and enabled, fills a per-pass set for the profiler's first pass from the last
// camera's projection ("qn_matProj") before the render pass and draws the profiler's first sub-model last
// inside it, over the pass's whole size; a profiler pass whose layout has no per-pass set draws nothing.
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
