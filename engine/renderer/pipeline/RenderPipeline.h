#pragma once
// qn::pipeline::RenderPipeline: base of the classic pipelines (forward, deferred). The root drives it
// through its runtime bridge: activate on a swapchain, render the frame's cameras, destroy. Concrete
// pipelines override the virtual operations; the fields below are what the root and the bridge read.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/RefCounted.h"
#include "core/assets/EffectAsset.h"

namespace qn {

namespace gfx {
class CommandBuffer;
class DescriptorSet;
class DescriptorSetLayout;
class Device;
class Swapchain;
}  // namespace gfx

namespace render {
class PipelineRuntime;
}  // namespace render

namespace framegraph {
class FrameGraph;
}  // namespace framegraph

namespace scene {
class Camera;
class Model;
}  // namespace scene

namespace pipeline {

class GlobalDSManager;
class PipelineSceneData;
class PipelineUBO;

class RenderPipeline : public RefCounted {
 public:
  RenderPipeline();
  ~RenderPipeline() override;

  // Takes the device and the swapchain it presents to; false when the pipeline cannot run.
  virtual bool activate(gfx::Swapchain* swapchain);
  virtual bool destroy();
  virtual void render(const std::vector<scene::Camera*>& cameras) = 0;
  virtual void onGlobalPipelineStateChanged() {}

  gfx::Device* getDevice() const { return _device; }
  MacroRecord& getMacros() { return _macros; }
  const MacroRecord& getMacros() const { return _macros; }
  GlobalDSManager* getGlobalDSManager() const { return _globalDSManager; }
  gfx::DescriptorSetLayout* getDescriptorSetLayout() const { return _descriptorSetLayout; }
  gfx::DescriptorSet* getDescriptorSet() const { return _descriptorSet; }
  const std::vector<gfx::CommandBuffer*>& getCommandBuffers() const { return _commandBuffers; }
  PipelineSceneData* getPipelineSceneData() const { return _pipelineSceneData.get(); }
  const std::string& getConstantMacros() const { return _constantMacros; }
  scene::Model* getProfiler() const { return _profiler.get(); }
  void setProfiler(scene::Model* profiler);
  float getShadingScale() const;
  void setShadingScale(float scale);
  // The graph the stages add their passes to, rebuilt for every camera (merging on).
  framegraph::FrameGraph& getFrameGraph() const { return *_frameGraph; }
  PipelineUBO* getPipelineUBO() const { return _pipelineUBO.get(); }
  // Counts a rendered frame (process-wide); every 1800th collects pooled device objects idle as long.
  static void onFrameRendered();
  static uint32_t getRenderedFrameCount() { return renderedFrames; }
  static constexpr uint32_t GARBAGE_COLLECTION_FRAMES = 1800;
  bool isClusterEnabled() const { return _clusterEnabled; }
  void setClusterEnabled(bool v) { _clusterEnabled = v; }
  bool isBloomEnabled() const { return _bloomEnabled; }
  void setBloomEnabled(bool v) { _bloomEnabled = v; }
  render::PipelineRuntime* getPipelineRuntime() const { return _pipelineRuntime; }
  void setPipelineRuntime(render::PipelineRuntime* runtime) { _pipelineRuntime = runtime; }
  void resetRenderQueue(bool reset) { _resetRenderQueue = reset; }
  bool isRenderQueueReset() const { return _resetRenderQueue; }

 protected:
  gfx::Device* _device{nullptr};
  gfx::Swapchain* _swapchain{nullptr};
  render::PipelineRuntime* _pipelineRuntime{nullptr};  // back pointer, not owned
  MacroRecord _macros;
  GlobalDSManager* _globalDSManager{nullptr};
  gfx::DescriptorSetLayout* _descriptorSetLayout{nullptr};
  gfx::DescriptorSet* _descriptorSet{nullptr};
  std::vector<gfx::CommandBuffer*> _commandBuffers;
  IntrusivePtr<PipelineSceneData> _pipelineSceneData;
  std::string _constantMacros;
  IntrusivePtr<scene::Model> _profiler;
  bool _clusterEnabled{false};
  bool _bloomEnabled{false};
  bool _resetRenderQueue{true};
  std::unique_ptr<framegraph::FrameGraph> _frameGraph;
  std::unique_ptr<PipelineUBO> _pipelineUBO;

 private:
  static uint32_t renderedFrames;
};

}  // namespace pipeline
}  // namespace qn
