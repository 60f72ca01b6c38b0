#pragma once
// Metal pipeline state. Turns a pipeline description into the platform objects Metal needs (a render
// pipeline state with its vertex descriptor and a depth-stencil state, or a compute pipeline state) and a
// small record of the dynamic values the command buffer sets on the encoder. Graphics pipelines are built at
// their first bind, when the render pass is known for certain; compute pipelines at initialisation.
#include <cstdint>
#include <utility>
#include <vector>

#include "metal/MTLTypes.h"
#include "renderer/gfx-base/GFXPipelineState.h"

class MTLComputePipelineState;
class MTLDepthStencilState;
class MTLRenderPipelineState;

namespace qn {
namespace gfx {

class QNMTLRenderPass;
struct QNMTLGPUShader;
struct QNMTLGPUPipelineLayout;

// Stride and step of one vertex buffer the pipeline reads (parallel to vertexBufferBindingInfo).
struct QNMTLVertexBufferLayout {
  uint32_t stride{0};
  bool instanced{false};
};

struct QNMTLGPUPipelineState {
  MTLCullMode cullMode{MTLCullModeNone};
  MTLWinding winding{MTLWindingClockwise};
  MTLTriangleFillMode fillMode{MTLTriangleFillModeFill};
  MTLDepthClipMode depthClipMode{MTLDepthClipModeClip};
  MTLPrimitiveType primitiveType{MTLPrimitiveTypePoint};
  MTLRenderPipelineState* mtlRenderPipelineState{nullptr};  // not retained: the pipeline's
  MTLDepthStencilState* mtlDepthStencilState{nullptr};
  MTLComputePipelineState* mtlComputePipelineState{nullptr};
  uint32_t stencilRefFront{0};
  uint32_t stencilRefBack{0};
  // {buffer slot, stream} per vertex buffer the pipeline reads, in first-use order.
  std::vector<std::pair<uint32_t, uint32_t>> vertexBufferBindingInfo;
  std::vector<QNMTLVertexBufferLayout> vertexBufferLayouts;
  const QNMTLGPUPipelineLayout* gpuPipelineLayout{nullptr};
  QNMTLGPUShader* gpuShader{nullptr};
};

class QNMTLPipelineState final : public PipelineState {
 public:
  QNMTLPipelineState();
  ~QNMTLPipelineState() override;

  // A given render pass replaces the pipeline's; a graphics pipeline not built yet is built now.
  void getGPUPipelineState(QNMTLRenderPass* renderPass);
  QNMTLGPUPipelineState* getGPUPipelineState() const { return _gpuPipelineState; }

  bool isReady() const { return _ready; }
  MTLRenderPipelineState* getMTLRenderPipelineState() const { return _mtlRenderPipelineState; }
  MTLDepthStencilState* getMTLDepthStencilState() const { return _mtlDepthStencilState; }
  MTLComputePipelineState* getMTLComputePipelineState() const { return _mtlComputePipelineState; }

 protected:
  void doInit(const PipelineStateInfo& info) override;
  void doDestroy() override;

 private:
  bool createGPUPipelineState();
  bool createMTLRenderPipelineState();
  bool createMTLDepthStencilState();
  bool createMTLComputePipelineState();
  void releaseHalfBuiltState();
  const QNMTLGPUPipelineLayout* pipelineLayoutRecord() const;

  bool _ready{false};
  MTLRenderPipelineState* _mtlRenderPipelineState{nullptr};  // retained
  MTLDepthStencilState* _mtlDepthStencilState{nullptr};      // retained
  MTLComputePipelineState* _mtlComputePipelineState{nullptr};  // retained
  QNMTLGPUPipelineState* _gpuPipelineState{nullptr};
};

}  // namespace gfx
}  // namespace qn
