#pragma once
// The render-graph pipeline object: what the root drives every frame (activation, macros, global sets,
// scene data) over the render graph, the resource graph and the render context with its per-vertex pools.
//
// The render-graph pipeline object in custom/NativePipeline (construction registering with the program
// library, `activate`: the nine shadow/HDR macros, global sets and scene data, the device macro header,
// exactly one command buffer, one pool record per layout vertex rebuilt on every activation, the full-screen
// quad for either screen-space sign; refused when the local layout has no forward-light block; macro getters
// reading another kind as absent with a warning; `render` runs the frame executor of NativeExecutor.cpp) with
// its `RenderContext` in custom/NativeRenderContext (frame counter, per-frame instanced-buffer groups let go
// one frame after use, the per-vertex pools, the quad; `recycleFrameResources`).
//
// NativePipelineResources.cpp: `beginSetup`/`endSetup` and the registry of named resources (windows, render
// targets, depth-stencils with their "/depth" and "/stencil" plane views, buffers, external and graph-owned
// textures, storage, shading-rate and custom resources through an installed `CustomResourceProvider`); an add
// of a registered name updates; updates compare before they write and drop only the cached framebuffers of
// the texture they change.
#include <boost/container/pmr/unsynchronized_pool_resource.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/RefCounted.h"
#include "renderer/pipeline/custom/NativeExecutor.h"
#include "renderer/pipeline/custom/NativeLightConstants.h"
#include "renderer/pipeline/custom/NativeRenderContext.h"
#include "renderer/pipeline/custom/RenderGraphTypes.h"
#include "renderer/pipeline/custom/RenderInterfaceTypes.h"
#include "renderer/pipeline/custom/ResourceGraph.h"

namespace qn {
namespace render {

class NativeProgramLibrary;
class BasicRenderPassBuilder;
class ComputePassBuilder;
class MultisampleRenderPassBuilder;

// The sub-pass features a pipeline supports, as bits.
enum class SubpassCapabilities : uint32_t {
  NONE = 0,
  INPUT_DEPTH_STENCIL = 1U << 0,
  INPUT_COLOR = 1U << 1,
  INPUT_COLOR_MRT = 1U << 2,
};

// What the pipeline reports of itself to script; no sub-pass feature is supported yet.
struct PipelineCapabilities {
  SubpassCapabilities subpass{SubpassCapabilities::NONE};
};

// Makes the objects of custom resources; the type string is the provider's to interpret.
class CustomResourceProvider {
 public:
  virtual ~CustomResourceProvider() = default;
  virtual IntrusivePtr<gfx::Buffer> makeBuffer(std::string_view type, const gfx::BufferInfo& info) = 0;
  virtual IntrusivePtr<gfx::Texture> makeTexture(std::string_view type, const gfx::TextureInfo& info) = 0;
};

// Extension points a game can install on the pipeline; nothing installs a provider by default.
struct PipelineCustomization {
  std::shared_ptr<CustomResourceProvider> customResourceProvider;
};

// The two plane views of depth-stencil d ("<name>/depth", "<name>/stencil"), children of d, with its
// description, residency and sampler; their ids follow d's.
void addDepthStencilPlaneViews(uint32_t d, std::string_view name, ResourceGraph& g);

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
  // After destroy (a failed activation is followed by one) the pipeline has no global sets or scene data:
  // makes them again, so that the factory never hands out a pipeline that cannot activate. True when it did.
  bool renewIfDestroyed();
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
  uint32_t getType() const { return 1; }
  PipelineCapabilities getCapabilities() const { return {}; }
  // A new render graph on the pipeline's resource and an empty shadow-layer cache; resources outlive setups.
  void beginSetup();
  // Passes of the current render graph, executed in the order added. A pass name the layout graph lacks
  // gives the layout id 0xFFFFFFFF; the pass is still added. The builder returned belongs to the caller.
  BasicRenderPassBuilder* addRenderPass(uint32_t width, uint32_t height, const std::string& passName);
  void addResolvePass(const std::vector<ResolvePair>& resolvePairs);
  void addCopyPass(const std::vector<CopyPair>& copyPairs);
  // The pairs are moved into the pass; the caller's list is left empty.
  void addUploadPass(std::vector<UploadPair>& uploadPairs);
  void addMovePass(const std::vector<MovePair>& movePairs);
  // The program library's layout graph; null without a loaded library.
  const LayoutGraphData* layoutGraphData() const noexcept;
  void endSetup() {}
  bool getEnableCpuLightCulling() const { return renderContext.sceneCuller.enableCpuLightCulling; }
  void setEnableCpuLightCulling(bool enable) { renderContext.sceneCuller.enableCpuLightCulling = enable; }
  bool containsResource(const std::string& name) const { return resourceGraph.contains(name); }

  // Resources, registered by name for the pipeline's life: an add of a registered name updates it and
  // returns its id. A window whose framebuffer has no colour texture is refused (0xFFFFFFFF, an error).
  uint32_t addRenderWindow(const std::string& name, gfx::Format format, uint32_t width, uint32_t height,
                           scene::RenderWindow* renderWindow);
  void updateRenderWindow(const std::string& name, scene::RenderWindow* renderWindow);
  uint32_t addRenderTarget(const std::string& name, gfx::Format format, uint32_t width, uint32_t height,
                           ResourceResidency residency = ResourceResidency::OWNED);
  uint32_t addDepthStencil(const std::string& name, gfx::Format format, uint32_t width, uint32_t height,
                           ResourceResidency residency = ResourceResidency::OWNED);
  void updateRenderTarget(const std::string& name, uint32_t width, uint32_t height,
                          gfx::Format format = gfx::Format::UNKNOWN);
  void updateDepthStencil(const std::string& name, uint32_t width, uint32_t height,
                          gfx::Format format = gfx::Format::UNKNOWN) {
    updateRenderTarget(name, width, height, format);
  }
  uint32_t addBuffer(const std::string& name, uint32_t size, ResourceFlags flags, ResourceResidency residency);
  void updateBuffer(const std::string& name, uint32_t size);
  uint32_t addExternalTexture(const std::string& name, gfx::Texture* texture, ResourceFlags flags);
  // An external resource keeps the texture it was registered with.
  void updateExternalTexture(const std::string& name, gfx::Texture* texture);
  uint32_t addTexture(const std::string& name, gfx::TextureType type, gfx::Format format, uint32_t width,
                      uint32_t height, uint32_t depth, uint32_t arraySize, uint32_t mipLevels,
                      gfx::SampleCount sampleCount, ResourceFlags flags, ResourceResidency residency);
  void updateTexture(const std::string& name, gfx::Format format, uint32_t width, uint32_t height, uint32_t depth,
                     uint32_t arraySize, uint32_t mipLevels, gfx::SampleCount sampleCount) {
    updateResource(name, format, width, height, depth, arraySize, mipLevels, sampleCount);
  }
  uint32_t addResource(const std::string& name, ResourceDimension dimension, gfx::Format format, uint32_t width,
                       uint32_t height, uint32_t depth, uint32_t arraySize, uint32_t mipLevels,
                       gfx::SampleCount sampleCount, ResourceFlags flags, ResourceResidency residency);
  void updateResource(const std::string& name, gfx::Format format, uint32_t width, uint32_t height, uint32_t depth,
                      uint32_t arraySize, uint32_t mipLevels, gfx::SampleCount sampleCount);

  // Pipeline (storage, shading-rate and custom resources)
  uint32_t addStorageBuffer(const std::string& name, gfx::Format format, uint32_t size,
                            ResourceResidency residency = ResourceResidency::OWNED);
  void updateStorageBuffer(const std::string& name, uint32_t size, gfx::Format format = gfx::Format::UNKNOWN);
  uint32_t addStorageTexture(const std::string& name, gfx::Format format, uint32_t width, uint32_t height,
                             ResourceResidency residency = ResourceResidency::OWNED);
  void updateStorageTexture(const std::string& name, uint32_t width, uint32_t height,
                            gfx::Format format = gfx::Format::UNKNOWN);
  uint32_t addShadingRateTexture(const std::string& name, uint32_t width, uint32_t height,
                                 ResourceResidency residency = ResourceResidency::OWNED);
  void updateShadingRateTexture(const std::string& name, uint32_t width, uint32_t height);
  // 0xFFFFFFFF without a provider, or (with an error) when the provider makes no object.
  uint32_t addCustomBuffer(const std::string& name, const gfx::BufferInfo& info, const std::string& type);
  uint32_t addCustomTexture(const std::string& name, const gfx::TextureInfo& info, const std::string& type);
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

 public:
  // Cascaded-shadow records per (camera, light) of this setup, on the process default resource.
  ShadowLayerCache shadowLayerCache;
  PipelineCustomization custom;
  // Stand-ins the frame binds where it is given no resource.
  PlaceholderResources placeholders;
  // Whether the last frame ran to its end (a failed one is logged, counted and still submitted).
  bool lastFrameSucceeded{true};
  // Between a script's beginSetup and its endSetup: a frame rendered then is refused (it was not finished).
  bool scriptSetupOpen{false};
  // The names of the frame's top-level passes in the order added, quoted and comma-separated ("none").
  std::string passNamesText() const;

  // A raster pass with one implicit unnamed subpass of the given count and quality; the builder returned
  // belongs to the caller.
  MultisampleRenderPassBuilder* addMultisampleRenderPass(uint32_t width, uint32_t height, uint32_t count,
                                                         uint32_t quality, const std::string& passName);
  // A top-level compute pass (no built-in constants); the builder returned belongs to the caller.
  ComputePassBuilder* addComputePass(const std::string& passName);

  // Recomputes the scene data's cascaded shadow layers for the camera when shadow maps are on and the
  // camera's scene has a main light; otherwise nothing.
  void update(const scene::Camera* camera);
  // One raster pass per enabled planar probe that needs rendering, drawing the camera's scene through the
  // probe into the probe's planar texture. Each rendered probe has its own colour and depth-stencil targets,
  // "reflectionProbePassColorCamera<i>" / "reflectionProbePassDSCamera<i>", i counting the probes rendered by
  // this call (so two probes never share a target); its pass is "ReflectionProbePass<i>". A null camera adds
  // nothing (an error).
  void addBuiltinReflectionProbePass(const scene::Camera* camera);
  // Registers the GPU-driven draw buffers "QN...Buffer<K>" (and "_GpuInit<K>") for this setup's K-th call
  // (K from 0 each setup, so frames reuse their buffers); without a light also adds the copy pass
  // "CopyInitialIndirectBuffer" ("_GpuInit<K>" into the draw-indirect buffer) and the compute pass "Scene"
  // writing the draw buffers. The camera and hzbName are not used.
  void addBuiltinGpuCullingPass(const scene::Camera* camera, const std::string& hzbName, const scene::Light* light);
  // Hierarchical-depth generation is not supported: nothing is added.
  void addBuiltinHzbGenerationPass(const std::string& sourceDepthStencilName, const std::string& targetHzbName) {
    (void)sourceDepthStencilName;
    (void)targetHzbName;
  }
  // The suffix K of the latest GPU-culling call of this setup; 0xFFFFFFFF before the first.
  uint32_t latestGpuCullingPass() const noexcept { return renderContext.sceneCuller.gpuCullingPassCounter; }
  // Builders made before this call refuse their operations from now on (their frame is over).
  void expireBuilders() { builderFrame = std::make_shared<const int>(0); }
  // The frame token every native builder keeps a weak reference to.
  std::shared_ptr<const int> builderFrame{std::make_shared<const int>(0)};
};

}  // namespace render
}  // namespace qn
