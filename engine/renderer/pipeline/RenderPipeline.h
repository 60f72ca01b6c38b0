#pragma once
// qn::pipeline::RenderPipeline: base of the classic pipelines (forward, deferred). The root drives it
// through its runtime bridge: activate on a swapchain, render the frame's cameras, destroy. Concrete
// pipelines override the virtual operations; the fields below are what the root and the bridge read.
//
// Classic pipeline base `RenderPipeline` (an asset; owns a `GlobalDSManager`, a frame graph with merging on
// and the uniform writer `PipelineUBO` (the four global blocks "QNGlobal", "QNCamera", "QNShadow", "QNCSM"
// filled from the root, camera, render scene and scene data and uploaded into buffers bound to set 0; one
// camera buffer for all cameras of a frame, selected by a dynamic offset, that only grows; cascade levels
// clamped to the four layers, a zero offset alignment taken as 1), activated with them; its destroy empties
// the pipeline-state cache and collects free pooled device objects; `onFrameRendered` counts frames and
// collects idle pooled objects every 1,800); the classic pipeline base also holds the flows
// (`RenderPipelineInfo`), the query pools, the current-pipeline pointer (set by every constructor, cleared by
// every destructor), the device macro header built once per activation, camera geometry (render area, scissor
// and viewport truncated, no y flip, scaled by the shading scale; a scale that is not a finite number above 0
// and at most 4 is refused and the old one kept), the full-screen quad cache (one input assembler per
// normalised area until released; before activation every area has the 0 key) and the occlusion answer (false
// without data).
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/RefCounted.h"
#include "base/Value.h"
#include "core/assets/Asset.h"
#include "core/assets/EffectAsset.h"
#include "math/Vec4.h"
#include "renderer/gfx-base/GFXDef-common.h"

namespace qn {

namespace gfx {
class Buffer;
class CommandBuffer;
class DescriptorSet;
class DescriptorSetLayout;
class Device;
class InputAssembler;
class QueryPool;
class RenderPass;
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
class SubModel;
}  // namespace scene

namespace pipeline {

// Gives the root the calls it makes into the pipelines (Root::setPipelineHooks). Every pipeline's
// constructor and the render-graph module's initialisation call it.
void installRootPipelineHooks();

class GlobalDSManager;
class PipelineSceneData;
class PipelineUBO;
class RenderFlow;
class RenderStage;

// Script data of the global bindings (no native code reads them).
// A global binding the pipeline declares: a uniform block (blockInfo) or a sampled texture (samplerInfo),
// with the value it starts with.
struct InternalBindingDesc {
  gfx::DescriptorType type{gfx::DescriptorType::UNKNOWN};
  gfx::UniformBlock blockInfo;
  gfx::UniformSamplerTexture samplerInfo;
  Value defaultValue;
};
struct InternalBindingInst : InternalBindingDesc {
  gfx::Buffer* buffer{nullptr};
  gfx::Sampler* sampler{nullptr};
  gfx::Texture* texture{nullptr};
};

// Camera clear-flag bits the classic stages read (the skybox bit sits above the graphics clear flags).
inline constexpr uint32_t CLEAR_COLOR_BIT = 1;
inline constexpr uint32_t CLEAR_DEPTH_BIT = 2;
inline constexpr uint32_t CLEAR_STENCIL_BIT = 4;
inline constexpr uint32_t SKYBOX_FLAG = 8;

struct RenderPipelineInfo {
  uint32_t tag{0};
  std::vector<IntrusivePtr<RenderFlow>> flows;
};

// An asset so that scripts can create and hold a pipeline like any other asset.
class RenderPipeline : public Asset {
 public:
  RenderPipeline();
  ~RenderPipeline() override;

  // The most recently constructed pipeline that is still alive (null after any pipeline's destruction).
  static RenderPipeline* getInstance() { return instance; }

  // Takes the flows and the tag; the flows are activated with the pipeline.
  virtual bool initialize(const RenderPipelineInfo& info);
  // Takes the device and the swapchain it presents to; false when the pipeline cannot run.
  virtual bool activate(gfx::Swapchain* swapchain);
  virtual bool destroy();
  // The base form renders every camera through every flow, then does the frame-graph upkeep.
  virtual void render(const std::vector<scene::Camera*>& cameras);
  virtual void onGlobalPipelineStateChanged() {}

  const std::vector<IntrusivePtr<RenderFlow>>& getFlows() const { return _flows; }
  void setFlows(const std::vector<IntrusivePtr<RenderFlow>>& flows);
  uint32_t getTag() const { return _tag; }
  RenderStage* getRenderstageByName(const std::string& name) const;
  const std::vector<gfx::QueryPool*>& getQueryPools() const { return _queryPools; }
  std::unordered_map<std::string, InternalBindingInst>& getGlobalBindings() { return _globalBindings; }
  uint32_t getWidth() const { return _width; }
  uint32_t getHeight() const { return _height; }
  void setValue(const std::string& name, int32_t value);
  void setValue(const std::string& name, bool value);
  bool isEnvmapEnabled() const;
  // Occlusion-query culling is not compiled in: always false, whatever was stored.
  bool isOcclusionQueryEnabled() const { return false; }
  void setOcclusionQueryEnabled(bool enabled) { _occlusionQueryEnabled = enabled; }
  // True only when the last query of the sub-model passed no sample; false whenever data is missing.
  bool isOccluded(const scene::Camera* camera, const scene::SubModel* subModel) const;

  // Camera geometry: the viewport over the window (no y flip), then scaled by the shading scale.
  static gfx::Rect getRenderArea(const scene::Camera* camera);
  gfx::Viewport getViewport(const scene::Camera* camera) const;
  gfx::Rect getScissor(const scene::Camera* camera) const;
  static gfx::Color getClearcolor(const scene::Camera* camera);
  // Grows the render size to the largest camera window; it never shrinks.
  void ensureEnoughSize(const std::vector<scene::Camera*>& cameras);

  // Full-screen quads, one per distinct normalised area, kept until destroyQuadInputAssembler.
  void genQuadVertexData(const Vec4& viewport, float data[16]) const;
  void updateQuadVertexData(const Vec4& viewport, gfx::Buffer* buffer) const;
  bool createQuadInputAssembler(gfx::Buffer* quadIB, gfx::Buffer** quadVB, gfx::InputAssembler** quadIA) const;
  gfx::InputAssembler* getIAByRenderArea(const gfx::Rect& renderArea);
  void destroyQuadInputAssembler();
  gfx::Buffer* getQuadIB() const { return _quadIB; }
  size_t getQuadVBCount() const { return _quadVB.size(); }
  // Render passes cached by the concrete pipelines (owned; destroyed by their destroy).
  std::unordered_map<uint32_t, gfx::RenderPass*>& getRenderPasses() { return _renderPasses; }
  // The frame-graph upkeep the concrete pipelines run at the end of their render.
  static void trimFrameGraph() { onFrameRendered(); }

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
  // What the forward and deferred pipelines set up alike at activation: the device's command buffer and query
  // pool, the shadow samplers, the HDR and float-texture macros, the full-screen quad's indices and the size.
  bool setupSharedRenderResources(gfx::Swapchain* swapchain);
  // One frame of the forward and deferred pipelines: the blocks uploaded, each camera culled (when it culls),
  // handed to prepareCamera and drawn by the flows through the frame graph; then the frame is submitted.
  void renderCameras(const std::vector<scene::Camera*>& cameras);
  virtual void prepareCamera(scene::Camera* /*camera*/) {}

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
  bool _occlusionQueryEnabled{false};
  std::unique_ptr<framegraph::FrameGraph> _frameGraph;
  std::unique_ptr<PipelineUBO> _pipelineUBO;
  std::vector<gfx::QueryPool*> _queryPools;
  std::vector<IntrusivePtr<RenderFlow>> _flows;
  std::unordered_map<std::string, InternalBindingInst> _globalBindings;
  uint32_t _tag{0};
  uint32_t _width{0};
  uint32_t _height{0};
  gfx::Buffer* _quadIB{nullptr};
  std::vector<gfx::Buffer*> _quadVB;
  std::unordered_map<Vec4, gfx::InputAssembler*> _quadIA;
  std::unordered_map<uint32_t, gfx::RenderPass*> _renderPasses;

 private:
  void buildConstantMacros();
  static uint32_t renderedFrames;
  static RenderPipeline* instance;
};

}  // namespace pipeline
}  // namespace qn
