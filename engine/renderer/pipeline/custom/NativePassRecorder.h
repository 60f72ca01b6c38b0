#pragma once
// The recorder of a frame's walk over the render graph (NativeExecutor.cpp runs the walk): `enterVertex` when
// the walk first reaches a vertex, `leaveVertex` after all of its children. It keeps no state of its own; all
// of it is in the `RecordingContext` of the walk, which lives for that walk only.
//
// Pass-level vertices: a raster pass makes its resources resident, finds its layout, prepares the descriptor
// sets of its whole sub-tree, submits its front barriers, begins its cached render pass over its render area
// and binds its pass set at 0; leaving it draws the statistics overlay, ends the render pass and submits its
// rear barriers. A subpass finds its layout under its pass's and steps the render pass; compute passes bind
// their set at 0 between their barriers; copy passes copy and upload between theirs.
//
// Queue-level vertices (recorded on entry only): a queue sets its viewport when it has an area and binds its
// phase set at 3; a scene binds its camera set at 0, records the culled draws of its draw queue (subpass 0)
// and, with the UI flag, the 2D batches of its camera's render scene that the camera sees and whose pass is
// of the current layout; a blit binds its camera set at 0 and draws the full-screen quad with its material
// pass; a dispatch binds its compute variant and material set (1) and dispatches. Clear views and viewports
// record nothing.
#include <cstdint>

#include "math/Mat4.h"
#include "renderer/pipeline/custom/PmrTypes.h"
#include "renderer/pipeline/custom/RenderGraphConstants.h"

namespace qn {
namespace gfx {
class CommandBuffer;
class DescriptorSet;
class Device;
class RenderPass;
}  // namespace gfx

namespace render {

class NativePipeline;
class NativeProgramLibrary;
class PassAccessAnalyzer;
struct ResourceGraph;
struct LayoutGraphData;
struct RenderContext;
struct RenderGraph;

struct RecordingContext {
  // Everything taken from the pipeline; the analyzer is set once the frame's analysis has run.
  RecordingContext(NativePipeline& pipeline, const RenderGraph& renderGraph, PmrMemoryResource* scratch);

  RenderContext& frameResources;  // the pipeline's per-frame pools, culler, full-screen quad
  const LayoutGraphData& layoutGraph;
  const RenderGraph& renderGraph;
  ResourceGraph& resourceGraph;
  const PassAccessAnalyzer* analyzer{nullptr};
  gfx::Device* device{nullptr};
  gfx::CommandBuffer* commandBuffer{nullptr};  // the pipeline's first
  NativePipeline* pipeline{nullptr};
  PmrUnorderedMap<uint32_t, gfx::DescriptorSet*> passSets;
  // Per-pass sets of the statistics overlay, by raster-pass vertex.
  PmrUnorderedMap<uint32_t, gfx::DescriptorSet*> overlaySets;
  NativeProgramLibrary* programLibrary{nullptr};
  PmrMemoryResource* scratch{nullptr};
  gfx::RenderPass* currentRenderPass{nullptr};
  uint32_t currentSubpass{0};
  uint32_t currentLayoutID{kNoVertex};
  uint32_t currentRasterPass{kNoVertex};
  // The layout of the pass entered last, under which its subpasses find theirs.
  uint32_t passLayoutID{kNoVertex};
  Mat4 projection;  // of the last camera the preparation met
};

class PassRecorder {
 public:
  explicit PassRecorder(RecordingContext& context) : _ctx(context) {}

  void enterVertex(uint32_t vertex);
  void leaveVertex(uint32_t vertex);

 private:
  RecordingContext& _ctx;
};

}  // namespace render
}  // namespace qn
