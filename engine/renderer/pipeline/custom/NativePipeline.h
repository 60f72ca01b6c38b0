#pragma once
// The render-graph pipeline object: what the root drives every frame (activation, macros, global sets,
// scene data) over the render graph, the resource graph and the render context with its per-vertex pools.
#include <boost/container/pmr/unsynchronized_pool_resource.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "base/RefCounted.h"
#include "renderer/pipeline/custom/NativeRenderContext.h"
#include "renderer/pipeline/custom/RenderGraphTypes.h"
#include "renderer/pipeline/custom/RenderInterfaceTypes.h"
#include "renderer/pipeline/custom/ResourceGraph.h"

namespace qn {
namespace render {

class NativeProgramLibrary;

class NativePipeline final : public Pipeline {
 public:
  using allocator_type = PmrAllocator;
  allocator_type get_allocator() const noexcept { return _allocator; }

  explicit NativePipeline(const allocator_type& alloc) noexcept;
  NativePipeline(const NativePipeline&) = delete;
  NativePipeline& operator=(const NativePipeline&) = delete;
  ~NativePipeline() override;

  // PipelineRuntime
  // Macros, the one command buffer, global sets and scene data, one pool record per layout vertex, the
  // full-screen quad. False (with the name logged) when the local layout lacks the forward-light block.
  bool activate(gfx::Swapchain* swapchainIn) override;
  bool destroy() noexcept override;
  void render(const std::vector<scene::Camera*>& cameras) override;
  gfx::Device* getDevice() const override { return device; }
  const MacroRecord& getMacros() const override { return macros; }
  pipeline::GlobalDSManager* getGlobalDSManager() const override { return globalDSManager; }
  gfx::DescriptorSetLayout* getDescriptorSetLayout() const override;
  gfx::DescriptorSet* getDescriptorSet() const override;
  const std::vector<gfx::CommandBuffer*>& getCommandBuffers() const override { return commandBuffers; }
  pipeline::PipelineSceneData* getPipelineSceneData() const override { return pipelineSceneData.get(); }
  const std::string& getConstantMacros() const override { return constantMacros; }
  scene::Model* getProfiler() const override { return profiler; }
  void setProfiler(scene::Model* profilerIn) override { profiler = profilerIn; }
  pipeline::GeometryRenderer* getGeometryRenderer() const override { return nullptr; }
  float getShadingScale() const override;
  void setShadingScale(float scale) override;
  // A name holding a value of another kind reads as absent, with a warning.
  const std::string& getMacroString(const std::string& name) const override;
  int32_t getMacroInt(const std::string& name) const override;
  bool getMacroBool(const std::string& name) const override;
  void setMacroString(const std::string& name, const std::string& value) override { macros[name] = value; }
  void setMacroInt(const std::string& name, int32_t value) override { macros[name] = value; }
  void setMacroBool(const std::string& name, bool value) override { macros[name] = value; }
  void onGlobalPipelineStateChanged() override;
  void setValue(const std::string& name, int32_t value) override { setMacroInt(name, value); }
  void setValue(const std::string& name, bool value) override { setMacroBool(name, value); }
  bool isOcclusionQueryEnabled() const override { return false; }
  void resetRenderQueue(bool /*reset*/) override {}
  bool isRenderQueueReset() const override { return true; }

  // BasicPipeline (this object's share)
  void beginFrame() {}
  void endFrame() {}
  // The set layout of a level of the layout vertex the shader name maps to; null when either is missing.
  gfx::DescriptorSetLayout* getDescriptorSetLayout(const std::string& shaderName, int32_t level) const;

  std::vector<gfx::CommandBuffer*> commandBuffers;
  boost::container::pmr::unsynchronized_pool_resource poolResource;
  gfx::Device* device{nullptr};
  gfx::Swapchain* swapchain{nullptr};
  MacroRecord macros;
  std::string constantMacros;
  pipeline::GlobalDSManager* globalDSManager{nullptr};

 private:
  allocator_type _allocator;

 public:
  NativeProgramLibrary* programLibrary{nullptr};
  scene::Model* profiler{nullptr};
  IntrusivePtr<pipeline::PipelineSceneData> pipelineSceneData;
  RenderContext renderContext;
  ResourceGraph resourceGraph;
  RenderGraph renderGraph;

 private:
  template <typename T>
  const T* findMacro(const std::string& name, const char* kind) const;
  bool _renderReported{false};
};

}  // namespace render
}  // namespace qn
