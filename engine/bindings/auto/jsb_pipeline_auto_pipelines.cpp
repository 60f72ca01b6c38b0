// The classic pipelines on "nr": the pipeline base with its info, flows and stages with theirs, the debug
// view, and the forward, shadow, deferred and reflection-probe pipelines, flows and stages. Pipelines,
// flows and stages are counted: each wrapper keeps one reference; the process-wide infos of the concrete
// flows and stages reach script as non-owning views of the engine's own objects.
#include "bindings/auto/jsb_pipeline_auto.h"
#include "bindings/kit/DetachOnDelete.h"
#include "bindings/auto/jsb_assets_auto.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "base/Log.h"

#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/pipeline/DebugView.h"
#include "renderer/pipeline/GlobalDSManager.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "renderer/pipeline/PipelineUBO.h"
#include "renderer/pipeline/RenderFlow.h"
#include "renderer/pipeline/RenderPipeline.h"
#include "renderer/pipeline/RenderStage.h"
#include "renderer/pipeline/deferred/BloomStage.h"
#include "renderer/pipeline/deferred/DeferredPipeline.h"
#include "renderer/pipeline/deferred/GbufferStage.h"
#include "renderer/pipeline/deferred/LightingStage.h"
#include "renderer/pipeline/deferred/MainFlow.h"
#include "renderer/pipeline/deferred/PostProcessStage.h"
#include "renderer/pipeline/forward/ForwardFlow.h"
#include "renderer/pipeline/forward/ForwardPipeline.h"
#include "renderer/pipeline/forward/ForwardStage.h"
#include "renderer/pipeline/reflection-probe/ReflectionProbeFlow.h"
#include "renderer/pipeline/reflection-probe/ReflectionProbeStage.h"
#include "renderer/pipeline/shadow/ShadowFlow.h"
#include "renderer/pipeline/shadow/ShadowStage.h"
#include "scene/Camera.h"
#include "scene/Light.h"
#include "scene/Model.h"
#include "scene/ReflectionProbe.h"
#include "scene/SubModel.h"

// Binds the render pipelines, their flows and stages, and the debug view to script classes. A
// script call is converted by the kit, lands in one of the small free functions of the unnamed
// namespace or directly in an engine member, and its result is converted back. The adapters hold
// no state of their own: they copy containers, screen arguments and reach fields, while the state
// stays in the engine objects. The js_register functions tie the adapters to script names. Parents
// have to be registered before their children, because a child's registration reads the parent's
// prototype global, which for RenderPipeline is js_qn_Asset_proto.
#define QN_KIT_MODULE ::qn::autobind::kPipelineModule

// Each class registered further down has one entry in this list, so a new class needs a line here
// as well as its registration function.
QN_PIPELINE_GLOBALS(RenderPipelineInfo)
QN_PIPELINE_GLOBALS(RenderPipeline)
QN_PIPELINE_GLOBALS(RenderFlowInfo)
QN_PIPELINE_GLOBALS(RenderFlow)
QN_PIPELINE_GLOBALS(RenderStageInfo)
QN_PIPELINE_GLOBALS(RenderStage)
QN_PIPELINE_GLOBALS(DebugView)
QN_PIPELINE_GLOBALS(ForwardPipeline)
QN_PIPELINE_GLOBALS(ForwardFlow)
QN_PIPELINE_GLOBALS(ForwardStage)
QN_PIPELINE_GLOBALS(ShadowFlow)
QN_PIPELINE_GLOBALS(ShadowStage)
QN_PIPELINE_GLOBALS(DeferredPipeline)
QN_PIPELINE_GLOBALS(MainFlow)
QN_PIPELINE_GLOBALS(GbufferStage)
QN_PIPELINE_GLOBALS(LightingStage)
QN_PIPELINE_GLOBALS(BloomStage)
QN_PIPELINE_GLOBALS(PostProcessStage)
QN_PIPELINE_GLOBALS(ReflectionProbeFlow)
QN_PIPELINE_GLOBALS(ReflectionProbeStage)

namespace {
using namespace qn::pipeline;  // NOLINT: the module's own namespace
using qn::pipeline_script::CompositeMode;
using qn::pipeline_script::QuadFloats;

// The fields of the pipeline, flow and stage bases that script reads and writes by name.
struct PipelineFields : RenderPipeline {
  // C++ lets a derived class form a pointer to a protected base member only when it names the
  // member through itself, hence &PipelineFields::_tag. The pointer's type is still a member of
  // RenderPipeline, so it applies to any pipeline without a cast, and PipelineFields is never
  // instantiated.
  static constexpr uint32_t RenderPipeline::*kTag = &PipelineFields::_tag;
};
// Same access route as PipelineFields, for the flow base. The declared types must match the
// engine's fields exactly, since a pointer to member does not convert between field types; a
// changed field in RenderFlow shows up here as a compile error.
struct FlowFields : RenderFlow {
  static constexpr std::string RenderFlow::*kName = &FlowFields::_name;
  static constexpr uint32_t RenderFlow::*kPriority = &FlowFields::_priority;
  static constexpr uint32_t RenderFlow::*kTag = &FlowFields::_tag;
  // The list holds counted pointers, so copying it takes a reference on each stage and overwriting
  // it drops the references the flow held.
  static constexpr std::vector<qn::IntrusivePtr<RenderStage>> RenderFlow::*kStages = &FlowFields::_stages;
};
// Same access route as PipelineFields, for the stage base.
struct StageFields : RenderStage {
  static constexpr std::string RenderStage::*kName = &StageFields::_name;
  static constexpr uint32_t RenderStage::*kPriority = &StageFields::_priority;
  static constexpr uint32_t RenderStage::*kTag = &StageFields::_tag;
};

// Reads the field itself through the member pointer; no engine getter is called. The flow and
// stage name, priority and tag accessors work the same way.
uint32_t pipelineTag(const RenderPipeline& p) { return p.*PipelineFields::kTag; }
void setPipelineTag(RenderPipeline& p, uint32_t v) { p.*PipelineFields::kTag = v; }
// Returns a copy of the list, with one reference per flow held for as long as the copy lives.
// Changing the copy does not change the pipeline; a new list has to go back through
// setPipelineFlows.
std::vector<qn::IntrusivePtr<RenderFlow>> pipelineFlows(const RenderPipeline& p) { return p.getFlows(); }
void setPipelineFlows(RenderPipeline& p, const std::vector<qn::IntrusivePtr<RenderFlow>>& flows) { p.setFlows(flows); }
float pipelineShadingScale(const RenderPipeline& p) { return p.getShadingScale(); }
void setPipelineShadingScale(RenderPipeline& p, float v) { p.setShadingScale(v); }
bool clusterEnabled(const RenderPipeline& p) { return p.isClusterEnabled(); }
void setClusterEnabled(RenderPipeline& p, bool v) { p.setClusterEnabled(v); }
bool bloomEnabled(const RenderPipeline& p) { return p.isBloomEnabled(); }
void setBloomEnabled(RenderPipeline& p, bool v) { p.setBloomEnabled(v); }
qn::scene::Model* pipelineProfiler(const RenderPipeline& p) { return p.getProfiler(); }
// The model is a plain pointer, not a Present one, so a null is passed on to setProfiler instead
// of being refused.
void setPipelineProfiler(RenderPipeline& p, qn::scene::Model* m) { p.setProfiler(m); }
GlobalDSManager* globalDSManager(const RenderPipeline& p) { return p.getGlobalDSManager(); }
qn::gfx::DescriptorSet* descriptorSet(const RenderPipeline& p) { return p.getDescriptorSet(); }
qn::gfx::DescriptorSetLayout* descriptorSetLayout(const RenderPipeline& p) { return p.getDescriptorSetLayout(); }
std::string pipelineConstantMacros(const RenderPipeline& p) { return p.getConstantMacros(); }
PipelineSceneData* pipelineSceneDataOf(const RenderPipeline& p) { return p.getPipelineSceneData(); }

// The bindings map goes out as copies of its entries (a view would dangle once the map rehashes).
std::unordered_map<std::string, InternalBindingInst> globalBindings(RenderPipeline& p) { return p.getGlobalBindings(); }
// The record leaves by value, so editing the result does not reach the pipeline; single entries
// are written through setMacro.
qn::MacroRecord pipelineMacros(const RenderPipeline& p) { return p.getMacros(); }
// The value's own type picks the macro's kind: a number an int32, a boolean a flag, a string a text;
// anything else is refused and the record kept.
void setMacro(RenderPipeline& p, const std::string& name, const qn::MacroValue& v) { p.getMacros()[name] = v; }
// Copies the vector but not what it points to: the list is a snapshot, while the command buffers
// in it are the engine's own. queryPools behaves alike.
std::vector<qn::gfx::CommandBuffer*> commandBuffers(const RenderPipeline& p) { return p.getCommandBuffers(); }
std::vector<qn::gfx::QueryPool*> queryPools(const RenderPipeline& p) { return p.getQueryPools(); }
// The uniform writer has no script class: script gets null.
PipelineUBO* pipelineUBO(const RenderPipeline& /*p*/) { return nullptr; }
qn::gfx::Device* pipelineDevice(const RenderPipeline& p) { return p.getDevice(); }
RenderStage* stageByName(const RenderPipeline& p, const std::string& name) { return p.getRenderstageByName(name); }
// Both arguments are plain pointers and are handed to the engine just as they came, unlike the
// camera arguments below, which use Present.
bool occluded(const RenderPipeline& p, qn::scene::Camera* camera, qn::scene::SubModel* subModel) {
  return p.isOccluded(camera, subModel);
}
bool occlusionQueryEnabled(const RenderPipeline& p) { return p.isOcclusionQueryEnabled(); }
bool envmapEnabled(const RenderPipeline& p) { return p.isEnvmapEnabled(); }
// Present marks an argument that must be there: the call is refused on a missing one before this
// body runs, so camera.value is used without a null check. Keep the wrapper when changing a
// signature, or the check goes with it.
qn::gfx::Viewport viewport(const RenderPipeline& p, qn::kit::Present<qn::scene::Camera*> camera) {
  return p.getViewport(camera.value);
}
qn::gfx::Rect scissor(const RenderPipeline& p, qn::kit::Present<qn::scene::Camera*> camera) {
  return p.getScissor(camera.value);
}
// The engine function is static, but script calls this as a method on a pipeline, so the unused
// first parameter only supplies the receiver.
qn::gfx::Color clearColor(const RenderPipeline& /*p*/, qn::kit::Present<qn::scene::Camera*> camera) {
  return RenderPipeline::getClearcolor(camera.value);
}
// No pipeline parameter here: this one is registered with QN_KIT_STATIC_FN and is called on the
// class, unlike clearColor.
qn::gfx::Rect renderArea(qn::kit::Present<qn::scene::Camera*> camera) { return RenderPipeline::getRenderArea(camera.value); }
// The 16 floats go to script memory that holds them all (QuadFloats refuses shorter memory).
void genQuad(const RenderPipeline& p, const qn::Vec4& viewport, QuadFloats out) {
  // The engine writes into this local array first, so script memory is touched once, with the
  // finished set. It has to stay a true array: sizeof(data) below is then 16 * 4 = 64 bytes,
  // whereas on a pointer it would give just the pointer's size.
  float data[16];
  p.genQuadVertexData(viewport, data);
  std::memcpy(out.data, data, sizeof(data));
}
void updateQuad(const RenderPipeline& p, const qn::Vec4& viewport, qn::kit::Present<qn::gfx::Buffer*> buffer) {
  p.updateQuadVertexData(viewport, buffer.value);
}
qn::gfx::InputAssembler* iaByRenderArea(RenderPipeline& p, const qn::gfx::Rect& area) { return p.getIAByRenderArea(area); }
// Sizes the pipeline for the cameras that are really there. Script arrays may hold null entries,
// and these are dropped here rather than failing the whole call.
void ensureEnoughSize(RenderPipeline& p, const std::vector<qn::scene::Camera*>& cameras) {
  std::vector<qn::scene::Camera*> present;
  for (auto* c : cameras) {
    // Order is kept and the gaps close up: [a, null, b] becomes [a, b], so positions in the
    // filtered list need not match those in the script array.
    if (c != nullptr) present.push_back(c);
  }
  // Called even when nothing is left, so an empty or all-null array reaches the engine as an empty
  // list.
  p.ensureEnoughSize(present);
}
// Filters nulls the same way as ensureEnoughSize, so the same script array gives both calls the
// same cameras in the same order.
void renderCameras(RenderPipeline& p, const std::vector<qn::scene::Camera*>& cameras) {
  std::vector<qn::scene::Camera*> present;
  for (auto* c : cameras) {
    if (c != nullptr) present.push_back(c);
  }
  // An empty list is still passed on; the engine's render decides what a frame without cameras
  // does.
  p.render(present);
}
// The engine member fills two out-parameters that have no script form: refused.
bool createQuadIA(const RenderPipeline& /*p*/, qn::gfx::Buffer* /*ib*/, qn::gfx::Buffer* /*vb*/,
                  qn::gfx::InputAssembler* /*ia*/) {
  QN_LOGE("[warn] createQuadInputAssembler has no script form: its vertex buffer and input assembler are "
          "out-parameters; nothing created");
  // The result is false whatever the arguments were, so script that tests it takes its failure
  // path instead of using an input assembler that was never filled.
  return false;
}
// The engine's own success flag goes back to script unchanged. A missing swapchain is refused
// before activation begins, so the pipeline is not left half activated by it.
bool activatePipeline(RenderPipeline& p, qn::kit::Present<qn::gfx::Swapchain*> swapchain) {
  return p.activate(swapchain.value);
}
void resetQueue(RenderPipeline& p, bool v) { p.resetRenderQueue(v); }
bool queueReset(const RenderPipeline& p) { return p.isRenderQueueReset(); }
RenderPipeline* currentPipeline() { return RenderPipeline::getInstance(); }

std::string flowName(const RenderFlow& f) { return f.*FlowFields::kName; }
void setFlowName(RenderFlow& f, const std::string& v) { f.*FlowFields::kName = v; }
uint32_t flowPriority(const RenderFlow& f) { return f.*FlowFields::kPriority; }
void setFlowPriority(RenderFlow& f, uint32_t v) { f.*FlowFields::kPriority = v; }
uint32_t flowTag(const RenderFlow& f) { return f.*FlowFields::kTag; }
void setFlowTag(RenderFlow& f, uint32_t v) { f.*FlowFields::kTag = v; }
// Returns a snapshot with its own references. Pushing a stage onto the result leaves the flow as
// it was; the whole list must be assigned back.
std::vector<qn::IntrusivePtr<RenderStage>> flowStages(const RenderFlow& f) { return f.*FlowFields::kStages; }
// Plain assignment to the field: the old list is replaced as a whole and its references dropped.
// No engine method runs, so assigning stages does not activate them.
void setFlowStages(RenderFlow& f, const std::vector<qn::IntrusivePtr<RenderStage>>& v) { f.*FlowFields::kStages = v; }
// The pipeline must be present, since the flow gets it as a bare pointer with no check in between.
void activateFlow(RenderFlow& f, qn::kit::Present<RenderPipeline*> pipeline) { f.activate(pipeline.value); }
void renderFlow(RenderFlow& f, qn::kit::Present<qn::scene::Camera*> camera) { f.render(camera.value); }
RenderStage* flowStageByName(const RenderFlow& f, const std::string& name) { return f.getRenderstageByName(name); }

std::string stageName(const RenderStage& s) { return s.*StageFields::kName; }
void setStageName(RenderStage& s, const std::string& v) { s.*StageFields::kName = v; }
uint32_t stagePriority(const RenderStage& s) { return s.*StageFields::kPriority; }
void setStagePriority(RenderStage& s, uint32_t v) { s.*StageFields::kPriority = v; }
uint32_t stageTag(const RenderStage& s) { return s.*StageFields::kTag; }
void setStageTag(RenderStage& s, uint32_t v) { s.*StageFields::kTag = v; }
// Both the pipeline and the flow are required; if either is missing the call is refused and
// activate does not run, so a stage never gets one without the other from here.
void activateStage(RenderStage& s, qn::kit::Present<RenderPipeline*> pipeline, qn::kit::Present<RenderFlow*> flow) {
  s.activate(pipeline.value, flow.value);
}
void renderStage(RenderStage& s, qn::kit::Present<qn::scene::Camera*> camera) { s.render(camera.value); }
RenderFlow* stageFlow(const RenderStage& s) { return s.getFlow(); }

// Lights the pipelines found for this frame, as script objects (a null entry gives null).
std::vector<qn::scene::Light*> lightsOf(const std::vector<const qn::scene::Light*>& lights) {
  // The result has the same length and order as the input, since null entries are carried over
  // rather than dropped, in contrast to the camera filters above. An index into one list is
  // therefore valid for the other.
  std::vector<qn::scene::Light*> out;
  out.reserve(lights.size());
  // The cast only removes const from the pointer type to fit the returned list; the lights are not
  // copied, so script sees the engine's own objects.
  for (const auto* l : lights) out.push_back(const_cast<qn::scene::Light*>(l));
  return out;
}
// A template rather than a function on RenderPipeline: it is instantiated once per concrete
// pipeline by the registration macro and only asks that P has getValidLights. The three templates
// below follow the same scheme.
template <typename P>
std::vector<qn::scene::Light*> validLights(const P& p) {
  return lightsOf(p.getValidLights());
}
// Copies the list of pointers; the buffers themselves are shared with the pipeline.
template <typename P>
std::vector<qn::gfx::Buffer*> lightBuffers(const P& p) {
  return p.getLightBuffers();
}
// The offsets are copied out, so the result does not follow the pipeline's later updates and has
// to be fetched again after them.
template <typename P>
std::vector<uint32_t> lightIndexOffsets(const P& p) {
  return p.getLightIndexOffsets();
}
// A copy like lightIndexOffsets. Fetch both after the same update, as each is a separate snapshot.
template <typename P>
std::vector<uint32_t> lightIndices(const P& p) {
  return p.getLightIndices();
}
// Takes DeferredPipeline by its concrete type and is bound for that class alone, through its EXTRA
// macro below.
qn::gfx::Buffer* lightsUBO(const DeferredPipeline& p) { return p.getLightsUBO(); }

// A framebuffer is required here, while the two setUsage forms below take theirs as a plain
// pointer and pass a null on.
void setShadowFramebuffer(ShadowStage& s, qn::kit::Present<qn::gfx::Framebuffer*> fb) { s.setFramebuffer(fb.value); }
// All four members are written together, after conversion; the three-argument form resets the level to 0.
void setShadowUsageLevel(ShadowStage& s, qn::gfx::DescriptorSet* ds, qn::scene::Light* light, qn::gfx::Framebuffer* fb,
                         uint32_t level) {
  s.setUsage(ds, light, fb);
  s.setLevel(level);
}
// Delegates to the four-argument form so both write the same set of members. After setUsage(ds,
// light, fb, 3), a call to setUsage(ds, light, fb) puts the level back from 3 to 0 instead of
// keeping it.
void setShadowUsage(ShadowStage& s, qn::gfx::DescriptorSet* ds, qn::scene::Light* light, qn::gfx::Framebuffer* fb) {
  setShadowUsageLevel(s, ds, light, fb, 0);
}
void clearShadowFramebuffer(ShadowStage& s, qn::kit::Present<qn::scene::Camera*> camera) {
  s.clearFramebuffer(camera.value);
}
// A probe stage needs both to render: a missing framebuffer or probe is refused and the stage kept.
void setProbeUsage(ReflectionProbeStage& s, qn::kit::Present<qn::gfx::Framebuffer*> fb,
                   qn::kit::Present<qn::scene::ReflectionProbe*> probe) {
  s.setUsage(fb.value, probe.value);
}

float bloomThreshold(const BloomStage& b) { return b.getThreshold(); }
void setBloomThreshold(BloomStage& b, float v) { b.setThreshold(v); }
float bloomIntensity(const BloomStage& b) { return b.getIntensity(); }
void setBloomIntensity(BloomStage& b, float v) { b.setIntensity(v); }
int32_t bloomIterations(const BloomStage& b) { return b.getIterations(); }
// Clamps to 1..MAX_ITERATIONS, lower bound first. With a maximum of 6: 0 becomes 1, 4 stays 4, and
// 9 becomes 6. The upper bound matters because the stage's per-iteration buffers are indexed below
// MAX_ITERATIONS.
void setBloomIterations(BloomStage& b, int32_t v) { b.setIterations(std::min(BloomStage::MAX_ITERATIONS, std::max(1, v))); }
qn::gfx::Buffer* prefilterUBO(const BloomStage& b) { return b.getPrefilterUBO(); }
qn::gfx::Buffer* combineUBO(const BloomStage& b) { return b.getCombineUBO(); }
qn::gfx::Sampler* bloomSampler(const BloomStage& b) { return b.getSampler(); }
// Always six entries, null where the stage has no buffer.
std::vector<qn::gfx::Buffer*> downsampleUBOs(const BloomStage& b) {
  std::vector<qn::gfx::Buffer*> out;
  // Runs to the maximum, not to the current iteration count, so with iterations set to 2 the list
  // is just as long and entry i still belongs to index i. Script's getDownsampleUBO takes no index
  // and picks from this list.
  for (uint32_t i = 0; i < BloomStage::MAX_ITERATIONS; ++i) out.push_back(b.getDownsampleUBO(i));
  return out;
}
// Same shape as downsampleUBOs, so the two lists can be walked with one index.
std::vector<qn::gfx::Buffer*> upsampleUBOs(const BloomStage& b) {
  std::vector<qn::gfx::Buffer*> out;
  for (uint32_t i = 0; i < BloomStage::MAX_ITERATIONS; ++i) out.push_back(b.getUpsampleUBO(i));
  return out;
}

// The process-wide infos the concrete flows and stages start from: views of the engine's objects.
template <typename F>
RenderFlowInfo* flowInfo() {
  // Takes the address of the info F returns by reference, so no copy is made. The const is removed
  // to fit the wrapper type, and RenderFlowInfo's fields are writable from script: a write through
  // this view changes the shared info, not a private one.
  return const_cast<RenderFlowInfo*>(&F::getInitializeInfo());
}
template <typename S>
RenderStageInfo* stageInfo() {
  // Same as flowInfo for stages, with the same effect on the shared info when script writes to a
  // field.
  return const_cast<RenderStageInfo*>(&S::getInitializeInfo());
}

uint32_t debugSingleMode(const DebugView& d) { return d.getSingleMode(); }
void setDebugSingleMode(DebugView& d, uint32_t v) { d.setSingleMode(v); }
bool debugAlbedo(const DebugView& d) { return d.isLightingWithAlbedo(); }
void setDebugAlbedo(DebugView& d, bool v) { d.setLightingWithAlbedo(v); }
bool debugCsmColoration(const DebugView& d) { return d.isCsmLayerColoration(); }
void setDebugCsmColoration(DebugView& d, bool v) { d.setCsmLayerColoration(v); }
// The mode arrives in a wrapper struct that the kit converts from script; only its value is handed
// to the engine.
bool compositeEnabled(const DebugView& d, CompositeMode mode) { return d.isCompositeModeEnabled(mode.value); }
void enableComposite(DebugView& d, CompositeMode mode, bool enable) { d.enableCompositeMode(mode.value, enable); }
}  // namespace

// No parent prototype and no adapters: the record's fields are bound directly, so the names given
// to QN_KIT_FIELD must be the engine's member names.
bool js_register_qn_pipeline_RenderPipelineInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_pipeline, RenderPipelineInfo, RenderPipelineInfo, "RenderPipelineInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(tag);
  QN_KIT_FIELD(flows);
  QN_KIT_END();
}

// The base for both concrete pipelines, which inherit everything bound here. QN_KIT_METHOD binds
// the engine member of that name, while the _FN form goes through an adapter from above; an
// argument that needs a presence check, a filter or a copy calls for the second form.
bool js_register_qn_pipeline_RenderPipeline(se::Object* ns) {
  QN_KIT_BEGIN(qn_pipeline, RenderPipeline, RenderPipeline, "RenderPipeline", js_qn_Asset_proto);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_PROP(tag, &pipelineTag, &setPipelineTag);
  QN_KIT_PROP(flows, &pipelineFlows, &setPipelineFlows);
  QN_KIT_PROP_RO(globalDSManager, &globalDSManager);
  QN_KIT_PROP_RO(descriptorSet, &descriptorSet);
  QN_KIT_PROP_RO(descriptorSetLayout, &descriptorSetLayout);
  QN_KIT_PROP_RO(constantMacros, &pipelineConstantMacros);
  QN_KIT_PROP(clusterEnabled, &clusterEnabled, &setClusterEnabled);
  QN_KIT_PROP(bloomEnabled, &bloomEnabled, &setBloomEnabled);
  QN_KIT_PROP_RO(pipelineSceneData, &pipelineSceneDataOf);
  // No geometry renderer reaches script: always undefined, the engine is not asked.
  QN_KIT_PROP_RO(geometryRenderer,
                 +[](const RenderPipeline&) { return std::optional<int32_t>(); });
  QN_KIT_PROP(profiler, &pipelineProfiler, &setPipelineProfiler);
  QN_KIT_PROP(shadingScale, &pipelineShadingScale, &setPipelineShadingScale);
  // Second name for the state behind tag, as _flows is for flows. Both names share one accessor
  // pair, so a write through either is seen through the other.
  QN_KIT_PROP(_tag, &pipelineTag, &setPipelineTag);
  QN_KIT_PROP(_flows, &pipelineFlows, &setPipelineFlows);
  QN_KIT_METHOD_FN(activate, &activatePipeline);
  QN_KIT_METHOD(destroy);
  QN_KIT_METHOD(initialize);
  QN_KIT_METHOD_FN(render, &renderCameras);
  QN_KIT_METHOD(onGlobalPipelineStateChanged);
  QN_KIT_METHOD_FN(getGlobalBindings, &globalBindings);
  QN_KIT_METHOD_FN(getMacros, &pipelineMacros);
  QN_KIT_METHOD_FN(setValue, &setMacro);
  QN_KIT_METHOD_FN(getCommandBuffers, &commandBuffers);
  QN_KIT_METHOD_FN(getQueryPools, &queryPools);
  QN_KIT_METHOD_FN(getPipelineUBO, &pipelineUBO);
  QN_KIT_METHOD_FN(getDevice, &pipelineDevice);
  QN_KIT_METHOD_FN(getRenderstageByName, &stageByName);
  QN_KIT_METHOD_FN(isOccluded, &occluded);
  QN_KIT_METHOD_FN(isOcclusionQueryEnabled, &occlusionQueryEnabled);
  QN_KIT_METHOD(setOcclusionQueryEnabled);
  QN_KIT_METHOD_FN(isEnvmapEnabled, &envmapEnabled);
  QN_KIT_METHOD_FN(getViewport, &viewport);
  QN_KIT_METHOD_FN(getScissor, &scissor);
  QN_KIT_METHOD_FN(genQuadVertexData, &genQuad);
  QN_KIT_METHOD(getWidth);
  QN_KIT_METHOD(getHeight);
  QN_KIT_METHOD_FN(getClearcolor, &clearColor);
  QN_KIT_METHOD_FN(getIAByRenderArea, &iaByRenderArea);
  QN_KIT_METHOD_FN(updateQuadVertexData, &updateQuad);
  QN_KIT_METHOD_FN(ensureEnoughSize, &ensureEnoughSize);
  QN_KIT_METHOD_FN(createQuadInputAssembler, &createQuadIA);
  QN_KIT_METHOD_FN(resetRenderQueue, &resetQueue);
  QN_KIT_METHOD_FN(isRenderQueueReset, &queueReset);
  // Bound on the class itself, so script can ask for the current pipeline without already holding
  // one.
  QN_KIT_STATIC_FN(getInstance, &currentPipeline);
  QN_KIT_STATIC_FN(getRenderArea, &renderArea);
  QN_KIT_END();
}

bool js_register_qn_pipeline_RenderFlowInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_pipeline, RenderFlowInfo, RenderFlowInfo, "RenderFlowInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(name);
  QN_KIT_FIELD(priority);
  QN_KIT_FIELD(tag);
  QN_KIT_FIELD(stages);
  QN_KIT_END();
}

// The base for the concrete flows. Name, priority, tag and stages are exposed only under their
// underscore names and go straight to the fields.
bool js_register_qn_pipeline_RenderFlow(se::Object* ns) {
  QN_KIT_BEGIN(qn_pipeline, RenderFlow, RenderFlow, "RenderFlow", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_PROP(_name, &flowName, &setFlowName);
  QN_KIT_PROP(_priority, &flowPriority, &setFlowPriority);
  QN_KIT_PROP(_tag, &flowTag, &setFlowTag);
  QN_KIT_PROP(_stages, &flowStages, &setFlowStages);
  QN_KIT_METHOD(initialize);
  QN_KIT_METHOD_FN(activate, &activateFlow);
  QN_KIT_METHOD_FN(render, &renderFlow);
  QN_KIT_METHOD(destroy);
  QN_KIT_METHOD_FN(getRenderstageByName, &flowStageByName);
  QN_KIT_END();
}

bool js_register_qn_pipeline_RenderStageInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_pipeline, RenderStageInfo, RenderStageInfo, "RenderStageInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(name);
  QN_KIT_FIELD(priority);
  QN_KIT_FIELD(tag);
  QN_KIT_FIELD(renderQueues);
  QN_KIT_END();
}

// The base for the concrete stages, laid out like RenderFlow; activate differs in taking the
// owning flow as well as the pipeline.
bool js_register_qn_pipeline_RenderStage(se::Object* ns) {
  QN_KIT_BEGIN(qn_pipeline, RenderStage, RenderStage, "RenderStage", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_PROP(_name, &stageName, &setStageName);
  QN_KIT_PROP(_priority, &stagePriority, &setStagePriority);
  QN_KIT_PROP(_tag, &stageTag, &setStageTag);
  QN_KIT_METHOD_FN(activate, &activateStage);
  QN_KIT_METHOD(initialize);
  QN_KIT_METHOD(destroy);
  QN_KIT_METHOD_FN(render, &renderStage);
  QN_KIT_METHOD_FN(getFlow, &stageFlow);
  QN_KIT_END();
}

// The three single settings are properties, whereas composite modes are methods because each call
// has to say which mode it means.
bool js_register_qn_pipeline_DebugView(se::Object* ns) {
  // Handed out by its owner, which deletes it: kept wrappers are detached as it goes.
  qn::kit::detachWrappersOnDelete<DebugView>();
  QN_KIT_BEGIN(qn_pipeline, DebugView, DebugView, "DebugView", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_PROP(singleMode, &debugSingleMode, &setDebugSingleMode);
  QN_KIT_PROP(lightingWithAlbedo, &debugAlbedo, &setDebugAlbedo);
  QN_KIT_PROP(csmLayerColoration, &debugCsmColoration, &setDebugCsmColoration);
  QN_KIT_METHOD_FN(isCompositeModeEnabled, &compositeEnabled);
  QN_KIT_METHOD_FN(enableCompositeMode, &enableComposite);
  QN_KIT_METHOD(enableAllCompositeMode);
  QN_KIT_METHOD(isEnabled);
  QN_KIT_METHOD(reset);
  QN_KIT_END();
}

// Pipelines: their wrappers keep one reference each.
#define QN_PIPELINE_CONCRETE_PIPELINE(N)                                           \
  bool js_register_qn_pipeline_##N(se::Object* ns) {                               \
    QN_KIT_BEGIN(qn_pipeline, N, N, #N, js_qn_pipeline_RenderPipeline_proto);      \
    QN_KIT_BASE(RenderPipeline);                                                   \
    QN_KIT_CTOR_DEFAULT();                                                         \
    QN_KIT_METHOD_FN(destroy, +[](N& p) { return p.destroy(); });                  \
    QN_KIT_METHOD_FN(getValidLights, &validLights<N>);                             \
    QN_KIT_METHOD_FN(getLightBuffers, &lightBuffers<N>);                           \
    QN_KIT_METHOD_FN(getLightIndexOffsets, &lightIndexOffsets<N>);                 \
    QN_KIT_METHOD_FN(getLightIndices, &lightIndices<N>);                           \
    QN_PIPELINE_EXTRA_##N                                                          \
    QN_KIT_END();                                                                  \
  }
#define QN_PIPELINE_EXTRA_ForwardPipeline
// The macro above pastes the class name onto QN_PIPELINE_EXTRA_, so each concrete pipeline needs
// such a definition, empty if it adds nothing. It may follow the macro's definition, since it is
// looked up only where the macro is used.
#define QN_PIPELINE_EXTRA_DeferredPipeline QN_KIT_METHOD_FN(getLightsUBO, &lightsUBO);
// Each use instantiates the four light templates for that pipeline. It also binds destroy anew
// through a lambda taking the concrete type; the unary plus turns the lambda into a plain function
// pointer.
QN_PIPELINE_CONCRETE_PIPELINE(ForwardPipeline)
QN_PIPELINE_CONCRETE_PIPELINE(DeferredPipeline)

// Concrete flows and stages: a default constructor and the static info the engine starts them from.
#define QN_PIPELINE_CONCRETE_PART(N, BASE, INFO, EXTRA)                                 \
  bool js_register_qn_pipeline_##N(se::Object* ns) {                                    \
    QN_KIT_BEGIN(qn_pipeline, N, N, #N, js_qn_pipeline_##BASE##_proto);                 \
    QN_KIT_BASE(BASE);                                                                  \
    QN_KIT_CTOR_DEFAULT();                                                              \
    QN_KIT_STATIC_FN(getInitializeInfo, &INFO<N>);                                      \
    EXTRA                                                                               \
    QN_KIT_END();                                                                       \
  }

QN_PIPELINE_CONCRETE_PART(ForwardFlow, RenderFlow, flowInfo, )
QN_PIPELINE_CONCRETE_PART(ForwardStage, RenderStage, stageInfo, )
QN_PIPELINE_CONCRETE_PART(ShadowFlow, RenderFlow, flowInfo, )
QN_PIPELINE_CONCRETE_PART(ShadowStage, RenderStage, stageInfo,
                          QN_KIT_METHOD_FN(setFramebuffer, &setShadowFramebuffer);
                          QN_KIT_SIG(setUsage, 0, &setShadowUsage);
                          QN_KIT_SIG(setUsage, 1, &setShadowUsageLevel);
                          QN_KIT_METHOD_FAMILY(setUsage, kit_sig_setUsage_0,
                                               kit_sig_setUsage_1);
                          QN_KIT_METHOD_FN(clearFramebuffer, &clearShadowFramebuffer);)
QN_PIPELINE_CONCRETE_PART(MainFlow, RenderFlow, flowInfo, )
QN_PIPELINE_CONCRETE_PART(GbufferStage, RenderStage, stageInfo, )
QN_PIPELINE_CONCRETE_PART(LightingStage, RenderStage, stageInfo, )
QN_PIPELINE_CONCRETE_PART(
    BloomStage, RenderStage, stageInfo,
    QN_KIT_PROP(threshold, &bloomThreshold, &setBloomThreshold);
    QN_KIT_PROP(intensity, &bloomIntensity, &setBloomIntensity);
    QN_KIT_PROP(iterations, &bloomIterations, &setBloomIterations);
    QN_KIT_METHOD_FN(getPrefilterUBO, &prefilterUBO);
    QN_KIT_METHOD_FN(getDownsampleUBO, &downsampleUBOs);
    QN_KIT_METHOD_FN(getUpsampleUBO, &upsampleUBOs);
    QN_KIT_METHOD_FN(getCombineUBO, &combineUBO);
    QN_KIT_METHOD_FN(getSampler, &bloomSampler);)
QN_PIPELINE_CONCRETE_PART(PostProcessStage, RenderStage, stageInfo, )
QN_PIPELINE_CONCRETE_PART(ReflectionProbeFlow, RenderFlow, flowInfo, )
QN_PIPELINE_CONCRETE_PART(ReflectionProbeStage, RenderStage, stageInfo,
                          QN_KIT_METHOD_FN(setFramebuffer,
                                           +[](ReflectionProbeStage& s, qn::kit::Present<qn::gfx::Framebuffer*> fb) {
                                             // The Present parameter means a null framebuffer
                                             // never gets this far. The comma in the lambda's
                                             // parameter list does not split the outer macro's
                                             // arguments, because it sits inside the parentheses
                                             // of QN_KIT_METHOD_FN; a comma outside them would.
                                             s.setFramebuffer(fb.value);
                                           });
                          QN_KIT_METHOD_FN(setUsage, &setProbeUsage);)

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
