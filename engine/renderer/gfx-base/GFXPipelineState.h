/*
 * Gathers what is fixed for a pipeline: shader, layout, render pass and subpass, and the input,
 * rasterizer, depth-stencil and blend states. initialize() copies the description and then calls
 * doInit(); there are no setters, so a change means another initialize(). destroy() calls
 * doDestroy() before dropping the pointers.
 */
#pragma once
#include "renderer/gfx-base/GFXObject.h"

namespace qn {
namespace gfx {

class PipelineState : public GFXObject, public RefCounted {
 public:
  PipelineState();
  ~PipelineState() override;

  void initialize(const PipelineStateInfo& info);
  void destroy();

  Shader* getShader() const { return _shader; }
  PipelineBindPoint getBindPoint() const { return _bindPoint; }
  PrimitiveMode getPrimitive() const { return _primitive; }
  DynamicStateFlags getDynamicStates() const { return _dynamicStates; }
  const InputState& getInputState() const { return _inputState; }
  const RasterizerState& getRasterizerState() const { return _rasterizerState; }
  const DepthStencilState& getDepthStencilState() const { return _depthStencilState; }
  const BlendState& getBlendState() const { return _blendState; }
  RenderPass* getRenderPass() const { return _renderPass; }
  uint32_t getSubpass() const { return _subpass; }
  PipelineLayout* getPipelineLayout() const { return _pipelineLayout; }

 protected:
  virtual void doInit(const PipelineStateInfo& info) = 0;
  virtual void doDestroy() = 0;

  // Shader, render pass and pipeline layout are raw pointers on which this class takes no
  // reference; whoever supplies them must keep them alive as long as they are used through here.
  Shader* _shader{nullptr};
  PipelineBindPoint _bindPoint{PipelineBindPoint::GRAPHICS};
  PrimitiveMode _primitive{PrimitiveMode::TRIANGLE_LIST};
  DynamicStateFlags _dynamicStates{DynamicStateFlagBit::NONE};
  InputState _inputState;
  RasterizerState _rasterizerState;
  DepthStencilState _depthStencilState;
  BlendState _blendState;
  RenderPass* _renderPass{nullptr};
  uint32_t _subpass{0};
  PipelineLayout* _pipelineLayout{nullptr};
};

}  // namespace gfx
}  // namespace qn
