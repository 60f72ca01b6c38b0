#pragma once
// The render-graph pipeline's runtime interface: what the root's frame step and the scene environment talk
// to, whichever pipeline is installed. The classic pipeline reaches it through the root's bridge; the
// render-graph pipeline implements it directly (BasicPipeline, then Pipeline).
#include <cstdint>
#include <string>
#include <vector>

#include "core/assets/EffectAsset.h"

namespace qn {

namespace gfx {
class CommandBuffer;
class DescriptorSet;
class DescriptorSetLayout;
class Device;
class Swapchain;
}  // namespace gfx

namespace scene {
class Camera;
class Model;
}  // namespace scene

namespace pipeline {
class GeometryRenderer;
class GlobalDSManager;
class PipelineSceneData;
}  // namespace pipeline

namespace render {

class PipelineRuntime {
 public:
  PipelineRuntime() = default;
  PipelineRuntime(const PipelineRuntime&) = delete;
  PipelineRuntime& operator=(const PipelineRuntime&) = delete;
  virtual ~PipelineRuntime() = default;

  virtual bool activate(gfx::Swapchain* swapchain) = 0;
  virtual bool destroy() noexcept = 0;
  virtual void render(const std::vector<scene::Camera*>& cameras) = 0;
  virtual gfx::Device* getDevice() const = 0;
  virtual const MacroRecord& getMacros() const = 0;
  virtual pipeline::GlobalDSManager* getGlobalDSManager() const = 0;
  virtual gfx::DescriptorSetLayout* getDescriptorSetLayout() const = 0;
  virtual gfx::DescriptorSet* getDescriptorSet() const = 0;
  virtual const std::vector<gfx::CommandBuffer*>& getCommandBuffers() const = 0;
  virtual pipeline::PipelineSceneData* getPipelineSceneData() const = 0;
  virtual const std::string& getConstantMacros() const = 0;
  virtual scene::Model* getProfiler() const = 0;
  virtual void setProfiler(scene::Model* profiler) = 0;
  virtual pipeline::GeometryRenderer* getGeometryRenderer() const = 0;
  virtual float getShadingScale() const = 0;
  virtual void setShadingScale(float scale) = 0;
  virtual const std::string& getMacroString(const std::string& name) const = 0;
  virtual int32_t getMacroInt(const std::string& name) const = 0;
  virtual bool getMacroBool(const std::string& name) const = 0;
  virtual void setMacroString(const std::string& name, const std::string& value) = 0;
  virtual void setMacroInt(const std::string& name, int32_t value) = 0;
  virtual void setMacroBool(const std::string& name, bool value) = 0;
  virtual void onGlobalPipelineStateChanged() = 0;
  virtual void setValue(const std::string& name, int32_t value) = 0;
  virtual void setValue(const std::string& name, bool value) = 0;
  virtual bool isOcclusionQueryEnabled() const = 0;
  virtual void resetRenderQueue(bool reset) = 0;
  virtual bool isRenderQueueReset() const = 0;
};

// The render-graph pipeline's construction interface, above the runtime.
class BasicPipeline : public PipelineRuntime {};

// The full render-graph pipeline; the root's customPipeline getter hands it out.
class Pipeline : public BasicPipeline {};

class NativePipeline;
class RenderingModule;

// The render-graph pipeline's entry from script: the module (with its program library and layout graph),
// the pipeline, and the teardown at shutdown.
class Factory {
 public:
  // Loads the layout-graph blob into a new program library, sets it up for the device and installs the
  // module process-wide (getRenderingModule, getProgramLibrary). A blob that does not load raises
  // std::runtime_error("load graph failed") and changes nothing; null when the module cannot be allocated.
  static RenderingModule* init(gfx::Device* device, const std::vector<uint8_t>& data);
  // Deletes the module (a module of another kind, or null, is left alone). For the installed module it
  // also deletes the pipeline (a root still holding it lets go of it first) and clears both process-wide
  // pointers.
  static void destroy(RenderingModule* renderingModule) noexcept;
  // The process-wide render-graph pipeline, made on the first call; null (with an error) without a module
  // or while this build has no native pipeline.
  static Pipeline* createPipeline();
};

}  // namespace render
}  // namespace qn
