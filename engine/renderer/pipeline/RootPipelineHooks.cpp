// What the root needs of the pipelines (RootPipelineHooks): the root sits below this library and reaches the
// classic pipelines and the render-graph pipeline through the hooks it owns. Every classic pipeline and the
// render-graph module's initialisation install them, so a root has them before it can be handed a pipeline.
#include <string>
#include <vector>

#include "base/Log.h"
#include "core/Root.h"
#include "renderer/pipeline/RenderPipeline.h"
#include "renderer/pipeline/custom/RenderInterfaceTypes.h"
#include "renderer/pipeline/deferred/DeferredPipeline.h"

namespace qn {
namespace {

// Drives a classic pipeline through the render-graph pipeline's runtime interface.
class RenderPipelineBridge final : public render::PipelineRuntime {
 public:
  // Keeps a plain pointer and frees nothing, so the classic pipeline must outlive its bridge.
  explicit RenderPipelineBridge(pipeline::RenderPipeline* p) : _pipeline(p) {}

  bool activate(gfx::Swapchain* swapchain) override { return _pipeline->activate(swapchain); }
  bool destroy() noexcept override { return _pipeline->destroy(); }
  void render(const std::vector<scene::Camera*>& cameras) override { _pipeline->render(cameras); }
  gfx::Device* getDevice() const override { return _pipeline->getDevice(); }
  const MacroRecord& getMacros() const override { return _pipeline->getMacros(); }
  pipeline::GlobalDSManager* getGlobalDSManager() const override { return _pipeline->getGlobalDSManager(); }
  gfx::DescriptorSetLayout* getDescriptorSetLayout() const override { return _pipeline->getDescriptorSetLayout(); }
  gfx::DescriptorSet* getDescriptorSet() const override { return _pipeline->getDescriptorSet(); }
  const std::vector<gfx::CommandBuffer*>& getCommandBuffers() const override { return _pipeline->getCommandBuffers(); }
  pipeline::PipelineSceneData* getPipelineSceneData() const override { return _pipeline->getPipelineSceneData(); }
  const std::string& getConstantMacros() const override { return _pipeline->getConstantMacros(); }
  scene::Model* getProfiler() const override { return _pipeline->getProfiler(); }
  void setProfiler(scene::Model* profiler) override { _pipeline->setProfiler(profiler); }
  // Callers get null for any bridged pipeline and have to cope without a geometry renderer.
  pipeline::GeometryRenderer* getGeometryRenderer() const override { return nullptr; }
  float getShadingScale() const override { return _pipeline->getShadingScale(); }
  void setShadingScale(float scale) override { _pipeline->setShadingScale(scale); }

  // A name holding a value of another type reads as absent: a warning instead of an exception across the
  // script boundary.
  const std::string& getMacroString(const std::string& name) const override {
    // Static, because the method returns a reference: a missing name still needs a string that
    // outlives the call.
    static const std::string empty;
    const auto* v = find<std::string>(name, "string");
    return v ? *v : empty;
  }
  int32_t getMacroInt(const std::string& name) const override {
    // The stored type must match exactly. A macro set as bool true reads here as 0 with a warning,
    // not as 1.
    const auto* v = find<int32_t>(name, "int");
    return v ? *v : 0;
  }
  bool getMacroBool(const std::string& name) const override {
    const auto* v = find<bool>(name, "bool");
    return v ? *v : false;
  }
  void setMacroString(const std::string& name, const std::string& value) override {
    // Assignment replaces the old value together with its type, and operator[] adds the name if it
    // is new. After setMacroInt("A", 2) and then setMacroString("A", "x"), getMacroInt("A") gives
    // 0.
    _pipeline->getMacros()[name] = value;
  }
  void setMacroInt(const std::string& name, int32_t value) override { _pipeline->getMacros()[name] = value; }
  void setMacroBool(const std::string& name, bool value) override { _pipeline->getMacros()[name] = value; }
  void onGlobalPipelineStateChanged() override { _pipeline->onGlobalPipelineStateChanged(); }
  // The overload chosen by the argument's type decides the stored type: setValue("A", 1) stores an
  // int, setValue("A", true) a bool, and only the getter of that type finds it again.
  void setValue(const std::string& name, int32_t value) override { setMacroInt(name, value); }
  void setValue(const std::string& name, bool value) override { setMacroBool(name, value); }
  bool isOcclusionQueryEnabled() const override { return false; }
  void resetRenderQueue(bool reset) override { _pipeline->resetRenderQueue(reset); }
  bool isRenderQueueReset() const override { return _pipeline->isRenderQueueReset(); }

 private:
  // Shared lookup behind the three typed getters. The result points into the pipeline's own macro
  // map, so it must be used before that entry is changed or removed; the type text serves only the
  // warning.
  template <typename T>
  const T* find(const std::string& name, const char* type) const {
    const auto& macros = _pipeline->getMacros();
    auto it = macros.find(name);
    // A name that is simply not set is normal and gives no warning; only a type mismatch does.
    if (it == macros.end()) return nullptr;
    const T* v = boost::variant2::get_if<T>(&it->second);
    if (v == nullptr) QN_LOGW("Pipeline macro \"%s\" holds no %s value", name.c_str(), type);
    return v;
  }

  pipeline::RenderPipeline* _pipeline;
};


// Each call makes a new bridge and keeps no record of it, so the receiver takes over the object.
render::PipelineRuntime* bridge(pipeline::RenderPipeline* pipeline) { return new RenderPipelineBridge(pipeline); }

// Holds for classes derived from DeferredPipeline too, and a null pointer gives false.
bool isDeferred(pipeline::RenderPipeline* pipeline) {
  return dynamic_cast<pipeline::DeferredPipeline*>(pipeline) != nullptr;
}

// The factory hands back its existing pipeline if it has one, and null when the render-graph
// module is not initialised.
render::PipelineRuntime* createRenderGraph() { return render::Factory::createPipeline(); }

// The root is given this table's address, so it needs static storage. The entries are positional
// and must follow the field order of RootPipelineHooks.
const RootPipelineHooks hooks{&bridge, &isDeferred, &createRenderGraph};

}  // namespace

// Repeated calls pass the same address, so each pipeline may install the hooks without checking
// first.
void pipeline::installRootPipelineHooks() { Root::setPipelineHooks(&hooks); }

}  // namespace qn
