// The render-graph module on "render": the pipeline runtime, setters, queue, pass, subpass and compute
// builders, the pipeline, the rendering module and the factory (register_all_render). Builders handed to
// script belong to their wrappers; the pipeline and the rendering module belong to the engine, and their
// wrappers are detached when the factory deletes them.
// The module's own conversions (the transfer pairs, the custom-command text, macro values and macro records)
// come from the headers below.
#include "bindings/manual/jsb_conversions_assets.h"
#include "bindings/kit/DetachOnDelete.h"
#include "bindings/manual/jsb_conversions_render.h"
#include "bindings/manual/jsb_conversions_scene.h"
#include "bindings/manual/jsb_conversions_gfx.h"
#include "bindings/kit/Kit.h"
#include "bindings/kit/Receiver.h"

namespace qn {
namespace render {
// Declared ahead of the renderer headers so that QN_KIT_RECORD just below can name the type while
// it is still incomplete. The later includes complete it, which the by-value getter in the
// BasicPipeline section needs.
struct PipelineCapabilities;
}  // namespace render
}  // namespace qn
// Read by its fields.
QN_KIT_RECORD(qn::render::PipelineCapabilities);

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "base/Log.h"
#include "bindings/manual/jsb_module_register.h"
#include "core/script/ArrayBuffer.h"
#include "core/assets/Material.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/pipeline/GlobalDSManager.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "renderer/pipeline/custom/NativeBuilders.h"
#include "renderer/pipeline/custom/NativePipeline.h"
#include "renderer/pipeline/custom/RenderGraphRefusals.h"
#include "renderer/pipeline/custom/RenderInterfaceTypes.h"
#include "scene/Camera.h"
#include "scene/DirectionalLight.h"
#include "scene/Light.h"
#include "scene/Model.h"
#include "scene/PointLight.h"
#include "scene/RangedDirectionalLight.h"
#include "scene/RenderWindow.h"
#include "scene/SphereLight.h"
#include "scene/SpotLight.h"

namespace {
// Identifies this source to the kit in its reports. The method descriptors are static constexpr
// objects that store this object's address, so it has to stay a namespace-scope object with static
// storage; a local one could not be used there.
constexpr qn::kit::Module kRender{"bindings/auto/jsb_render_auto"};
}  // namespace
// Macros read this name when they are expanded, not when they are defined. QN_RENDER_FACTORY_SIG
// takes its address at each use, so the definition has to last until after the final registration
// function and is dropped at the end of the source.
#define QN_KIT_MODULE kRender

// A member of an overload family whose result belongs to script (a builder).
#define QN_RENDER_FACTORY_SIG(M, IDX, ...)                                                                      \
  QN_KIT_MEMBER_NAME(kit_sig_name_##M##_##IDX, #M "__SWIG_" #IDX);                                              \
  static constexpr ::qn::kit::Method kit_sig_##M##_##IDX{&QN_KIT_MODULE, kit_sig_name_##M##_##IDX.text,         \
                                                         __LINE__, #M, __VA_ARGS__, false, true};               \
  ::qn::kit::requireMethodSelf<KitSelf>(kitClass, kit_sig_##M##_##IDX.fn)

// One list drives both the class globals and the registration calls, and its order matters. A
// derived class passes its parent's proto global to QN_KIT_BEGIN, so the parent must have been
// registered by then: RenderNode, then Setter, then the builders on Setter; PipelineRuntime, then
// BasicPipeline, then Pipeline. A new class goes after its base here and needs a
// js_register_qn_render_ function of the same name.
#define QN_RENDER_CLASSES(X)                                                                                  \
  X(PipelineRuntime) X(PipelineCapabilities) X(RenderNode) X(Setter) X(SceneBuilder) X(RenderQueueBuilder)    \
  X(BasicRenderPassBuilder) X(BasicMultisampleRenderPassBuilder) X(BasicPipeline) X(RenderSubpassBuilder)     \
  X(MultisampleRenderSubpassBuilder) X(ComputeQueueBuilder) X(ComputeSubpassBuilder) X(RenderPassBuilder)     \
  X(MultisampleRenderPassBuilder) X(ComputePassBuilder) X(Pipeline) X(PipelineBuilder) X(RenderingModule)     \
  X(Factory)
// Adds the qn_render prefix, so the globals come out as js_qn_render_Setter_proto and the like,
// the spelling the registration functions use for their parents.
#define QN_RENDER_GLOBALS(N) QN_KIT_CLASS_GLOBALS(qn_render, N)
// Expanded for the whole list before any registration function, because those functions refer to
// the proto of another class as well as their own.
QN_RENDER_CLASSES(QN_RENDER_GLOBALS)

namespace qn {
namespace render {
// A script-side pipeline set-up; nothing in the engine implements it, script only sees its members.
class PipelineBuilder {
 public:
  // Virtual because the class is an interface: deleting an implementation through a
  // PipelineBuilder pointer must run the implementation's destructor.
  virtual ~PipelineBuilder() = default;
  // Pure virtual, as is the member below, so the class cannot be instantiated and its registration
  // declares no constructor. The cameras come as borrowed pointers in a vector that the callee may
  // read but not change.
  virtual void setup(const std::vector<scene::Camera*>& cameras, BasicPipeline* pipeline) = 0;
  virtual void onGlobalPipelineStateChanged() = 0;
};
}  // namespace render
}  // namespace qn

namespace {
using namespace qn::render;  // NOLINT: the module's own namespace
using qn::gfx::Color;
using qn::gfx::LoadOp;
using qn::gfx::StoreOp;
using qn::gfx::ShaderStageFlagBit;

// Clear colour filled in by the shorter addRenderTarget and clearRenderTarget forms: all four
// components zero, alpha included. It is the graphics-layer colour, not the math colour class that
// script constructs.
const Color kNoColor{0, 0, 0, 0};
// Stage mask used when RenderPassBuilder.addMaterialTexture is called with a name alone. The
// compute pass builder has its own default, the compute stage, so the two must not be merged.
constexpr auto kVertexFragment = ShaderStageFlagBit::VERTEX | ShaderStageFlagBit::FRAGMENT;

// Every pipeline script holds is the engine's native one; any other object is refused with a line.
NativePipeline* nativeOf(BasicPipeline& p) {
  // A checked cast is needed because the static type says only BasicPipeline. It gives null when
  // the object is of another class, and the receivers below turn that null into "nothing done"; a
  // static_cast would hand the members an object that is not a NativePipeline.
  auto* n = dynamic_cast<NativePipeline*>(&p);
  if (n == nullptr) QN_LOGE("render: this pipeline has no render graph; nothing done");
  return n;
}
// The receiver for Pipeline needs a function taking exactly that type. This one converts to the
// base and delegates, so both receivers refuse the same objects with the same log line.
NativePipeline* nativeOfPipeline(Pipeline& p) { return nativeOf(p); }
// The pipelines' members are the native pipeline's: bound through the checked receiver, a pipeline
// without a render graph runs none of them and answers the result type's default (or the fallback given).
constexpr qn::kit::Receiver<BasicPipeline, NativePipeline, &nativeOf> onNative{};
// Used for the members bound on Pipeline, as onNative is for those on BasicPipeline. The optional
// second argument of on() is the fallback for a refused pipeline: addStorageBuffer gives
// kNoResource there, while a call such as addMovePass returns nothing and needs none.
constexpr qn::kit::Receiver<Pipeline, NativePipeline, &nativeOfPipeline> onNativePipeline{};

// Detaches every script object of a native object the engine is about to delete: their members do
// nothing from then on, and a later object at the same address gets a wrapper of its own.
void detachPipelineWrappers(void* native, const char* what) {
  // Null and objects that script has not wrapped end here, so callers need not check first. It
  // also means the warning at the end is logged only when there was a wrapper to look up.
  if (native == nullptr || !se::NativePtrToObjectMap::contains(native)) return;
  // The group is copied, not referenced, so that the loop below walks its own list whatever
  // clearing a wrapper does to the map. Binding it to a reference could leave the loop iterating
  // over a container that is changing.
  const se::NativePtrToObjectMap::Group group = se::NativePtrToObjectMap::find(native);
  // One native object can have several wrappers, for instance under different classes, so the
  // whole group is cleared and not just the latest entry.
  for (se::Object* obj : group) obj->clearPrivateData(true);
  QN_LOGW("render: %s destroyed; its script objects are detached", what);
}

// ---- PipelineRuntime ----
qn::gfx::Device* device(const PipelineRuntime& p) { return p.getDevice(); }
// Returned by value, so the conversion to script works on a copy of the record. The setMacro
// members are the bound way to change a macro.
qn::MacroRecord macros(const PipelineRuntime& p) { return p.getMacros(); }
// This getter and its neighbours return bare pointers to objects the runtime refers to. They are
// bound as plain read-only properties, not as factory results, so reading one does not make script
// the owner.
qn::pipeline::GlobalDSManager* globalDS(const PipelineRuntime& p) { return p.getGlobalDSManager(); }
qn::gfx::DescriptorSetLayout* dsLayout(const PipelineRuntime& p) { return p.getDescriptorSetLayout(); }
qn::gfx::DescriptorSet* dSet(const PipelineRuntime& p) { return p.getDescriptorSet(); }
// The vector is a copy but its elements are the pipeline's own command buffers: script gets its
// own list of shared objects.
std::vector<qn::gfx::CommandBuffer*> cmdBuffers(const PipelineRuntime& p) { return p.getCommandBuffers(); }
qn::pipeline::PipelineSceneData* sceneData(const PipelineRuntime& p) { return p.getPipelineSceneData(); }
std::string constantMacros(const PipelineRuntime& p) { return p.getConstantMacros(); }
qn::scene::Model* profiler(const PipelineRuntime& p) { return p.getProfiler(); }
void setProfiler(PipelineRuntime& p, qn::scene::Model* m) { p.setProfiler(m); }
float shadingScale(const PipelineRuntime& p) { return p.getShadingScale(); }
void setShadingScale(PipelineRuntime& p, float v) { p.setShadingScale(v); }
// The result is a string by value, so script's text does not depend on storage inside the pipeline
// that a later setMacroString could change.
std::string macroString(const PipelineRuntime& p, const std::string& n) { return p.getMacroString(n); }
void setMacroBool(PipelineRuntime& p, const std::string& n, bool v) { p.setMacroBool(n, v); }

}  // namespace

// Registers the root of the pipeline chain. There is no constructor: script gets a runtime from
// the engine, not by creating one. BasicPipeline inherits from the proto set here, so this has to
// run before its registration.
bool js_register_qn_render_PipelineRuntime(se::Object* ns) {
  // Handed out by its owner, which deletes it: kept wrappers are detached as it goes.
  qn::kit::detachWrappersOnDelete<PipelineRuntime>();
  QN_KIT_BEGIN(qn_render, PipelineRuntime, PipelineRuntime, "PipelineRuntime", nullptr);
  QN_KIT_PROP_RO(device, &device);
  QN_KIT_PROP_RO(macros, &macros);
  QN_KIT_PROP_RO(globalDSManager, &globalDS);
  QN_KIT_PROP_RO(descriptorSetLayout, &dsLayout);
  QN_KIT_PROP_RO(descriptorSet, &dSet);
  QN_KIT_PROP_RO(commandBuffers, &cmdBuffers);
  QN_KIT_PROP_RO(pipelineSceneData, &sceneData);
  QN_KIT_PROP_RO(constantMacros, &constantMacros);
  // The one object property here that script can also write: the model is handed to the runtime as
  // a bare pointer. The other object getters around it are read-only.
  QN_KIT_PROP(profiler, &profiler, &setProfiler);
  // No geometry renderer reaches script: always undefined, the engine is not asked.
  QN_KIT_PROP_RO(geometryRenderer,
                 +[](const PipelineRuntime&) { return std::optional<int32_t>(); });
  QN_KIT_PROP(shadingScale, &shadingScale, &setShadingScale);
  QN_KIT_METHOD(activate);
  // Forwards the native result to script and detaches nothing itself. Wrappers stay attached until
  // the native object is really deleted, when the hook installed at the top of this function, or
  // factoryDestroy, lets them go.
  QN_KIT_METHOD_FN(destroy, +[](PipelineRuntime& p) { return p.destroy(); });
  QN_KIT_METHOD(render);
  QN_KIT_METHOD_FN(getMacroString, &macroString);
  QN_KIT_METHOD(getMacroInt);
  QN_KIT_METHOD(getMacroBool);
  QN_KIT_METHOD(setMacroString);
  QN_KIT_METHOD(setMacroInt);
  QN_KIT_METHOD_FN(setMacroBool, &setMacroBool);
  QN_KIT_METHOD(onGlobalPipelineStateChanged);
  QN_KIT_END();
}

// Registers the small record that BasicPipeline's capabilities property reports. That getter
// returns it by value, so changing the record in script does not change the pipeline.
bool js_register_qn_render_PipelineCapabilities(se::Object* ns) {
  QN_KIT_BEGIN(qn_render, PipelineCapabilities, PipelineCapabilities, "PipelineCapabilities", nullptr);
  // Unlike the runtime and the builders, this type can be created by script, and the new object is
  // kept in a shared holder.
  QN_KIT_CTOR_DEFAULT_HOLDER(Shared);
  QN_KIT_FIELD(subpass);
  QN_KIT_END();
}

// Root of the builder chain. The name property and setCustomBehavior bound here reach the queue,
// pass, subpass and compute builders through Setter, so they are not repeated in those classes.
bool js_register_qn_render_RenderNode(se::Object* ns) {
  QN_KIT_BEGIN(qn_render, RenderNode, RenderNode, "RenderNode", nullptr);
  QN_KIT_PROP(name, &RenderNode::getName, &RenderNode::setName);
  QN_KIT_METHOD(setCustomBehavior);
  QN_KIT_END();
}

// Holds the constant, buffer, texture and sampler setters shared by the scene, queue, pass and
// subpass builders. It is registered right after RenderNode, whose proto it takes as parent.
bool js_register_qn_render_Setter(se::Object* ns) {
  QN_KIT_BEGIN(qn_render, Setter, Setter, "Setter", js_qn_render_RenderNode_proto);
  // Two statements of the same fact: the proto argument above gives script its inheritance, and
  // this line names the native base for the kit. Both must name the same class, here and in the
  // derived registrations below.
  QN_KIT_BASE(RenderNode);
  QN_KIT_METHOD(setMat4);
  QN_KIT_METHOD(setQuaternion);
  QN_KIT_METHOD(setColor);
  QN_KIT_METHOD(setVec4);
  QN_KIT_METHOD(setVec2);
  QN_KIT_METHOD(setFloat);
  // The interface takes a const holder, which the kit's pointer rule would read as a wrapped class (any
  // buffer arrived as null): take it through the ArrayBuffer rule (an ArrayBuffer or a typed array's whole
  // buffer, in a new holder released at the end of the tick; anything else, undefined and null included, is
  // refused).
  QN_KIT_METHOD_FN(setArrayBuffer, +[](Setter& s, const std::string& name, qn::ArrayBuffer* bytes) {
    // The bare pointer becomes the interface's own holder type again in this call. The lambda
    // exists only to choose the parameter type that the kit converts from script.
    s.setArrayBuffer(name, bytes);
  });
  QN_KIT_METHOD(setBuffer);
  QN_KIT_METHOD(setTexture);
  QN_KIT_METHOD(setReadWriteBuffer);
  QN_KIT_METHOD(setReadWriteTexture);
  QN_KIT_METHOD(setSampler);
  QN_KIT_METHOD(setBuiltinCameraConstants);
  QN_KIT_METHOD(setBuiltinShadowMapConstants);
  QN_KIT_METHOD(setBuiltinDirectionalLightConstants);
  // The lambda pins one native signature with the concrete light type. This setter and the spot
  // and point ones take the light first and the camera second, the reverse of
  // setBuiltinDirectionalLightFrustumConstants below.
  QN_KIT_METHOD_FN(setBuiltinSphereLightConstants,
                   +[](Setter& s, qn::scene::SphereLight* l, qn::scene::Camera* c) {
                     s.setBuiltinSphereLightConstants(l, c);
                   });
  QN_KIT_METHOD_FN(setBuiltinSpotLightConstants,
                   +[](Setter& s, qn::scene::SpotLight* l, qn::scene::Camera* c) {
                     s.setBuiltinSpotLightConstants(l, c);
                   });
  QN_KIT_METHOD_FN(setBuiltinPointLightConstants,
                   +[](Setter& s, qn::scene::PointLight* l, qn::scene::Camera* c) {
                     s.setBuiltinPointLightConstants(l, c);
                   });
  QN_KIT_METHOD(setBuiltinRangedDirectionalLightConstants);
  QN_KIT_METHOD(setBuiltinSpotLightFrustumConstants);
  // Two-argument form, which supplies 0 as the last argument: (camera, light) reaches the engine
  // as (camera, light, 0). The camera comes first here.
  QN_KIT_SIG(setBuiltinDirectionalLightFrustumConstants, 1,
             +[](Setter& s, qn::scene::Camera* c, qn::scene::DirectionalLight* l) {
               s.setBuiltinDirectionalLightFrustumConstants(c, l, 0);
             });
  QN_KIT_SIG(setBuiltinDirectionalLightFrustumConstants, 0,
             &Setter::setBuiltinDirectionalLightFrustumConstants);
  // The number in a form's name is a label, used in names such as "__SWIG_1", and not an argument
  // count. By the convention of this source 0 is the complete signature and is listed last, and
  // the higher numbers are the shorter forms in order of growing length.
  QN_KIT_METHOD_FAMILY(setBuiltinDirectionalLightFrustumConstants,
                       kit_sig_setBuiltinDirectionalLightFrustumConstants_1,
                       kit_sig_setBuiltinDirectionalLightFrustumConstants_0);
  QN_KIT_END();
}

// Registers what RenderQueueBuilder.addScene returns. It adds useLightFrustum to the setters, so
// constants for one scene can be set on this object and not on the queue.
bool js_register_qn_render_SceneBuilder(se::Object* ns) {
  QN_KIT_BEGIN(qn_render, SceneBuilder, SceneBuilder, "SceneBuilder", js_qn_render_Setter_proto);
  QN_KIT_BASE(Setter);
  // The light arrives in a counted pointer taken by value and is moved on, so the reference made
  // by the conversion is passed along without a second count. The missing arguments become 0 and
  // null: useLightFrustum(light) runs as (light, 0, nullptr).
  QN_KIT_SIG(useLightFrustum, 1,
             +[](SceneBuilder& b, qn::IntrusivePtr<qn::scene::Light> l) { b.useLightFrustum(std::move(l), 0, nullptr); });
  // With two arguments only the last one is filled in: useLightFrustum(light, 2) runs as (light,
  // 2, nullptr).
  QN_KIT_SIG(useLightFrustum, 2,
             +[](SceneBuilder& b, qn::IntrusivePtr<qn::scene::Light> l, uint32_t level) {
               b.useLightFrustum(std::move(l), level, nullptr);
             });
  QN_KIT_SIG(useLightFrustum, 0, &SceneBuilder::useLightFrustum);
  QN_KIT_METHOD_FAMILY(useLightFrustum, kit_sig_useLightFrustum_1,
                       kit_sig_useLightFrustum_2, kit_sig_useLightFrustum_0);
  QN_KIT_END();
}

// Registers the queue builder that the addQueue members of the raster passes and render subpasses
// return. Its members record scenes, quads and clears into the queue; addScene alone returns a
// further builder, and so uses the factory form.
bool js_register_qn_render_RenderQueueBuilder(se::Object* ns) {
  QN_KIT_BEGIN(qn_render, RenderQueueBuilder, RenderQueueBuilder, "RenderQueueBuilder", js_qn_render_Setter_proto);
  QN_KIT_BASE(Setter);
  QN_KIT_METHOD(setViewport);
  // A string gives a view of its characters; anything else an empty view.
  QN_KIT_METHOD_FN(addCustomCommand,
                   +[](RenderQueueBuilder& b, const CommandText& c) { b.addCustomCommand(c.text); });
  // The LightInfo is converted into a value of this call's own and moved into the engine. Without
  // a third argument the scene flags are 0.
  QN_KIT_SIG(addSceneOfCamera, 1,
             +[](RenderQueueBuilder& b, qn::scene::Camera* c, LightInfo l) { b.addSceneOfCamera(c, std::move(l), 0); });
  QN_KIT_SIG(addSceneOfCamera, 0, &RenderQueueBuilder::addSceneOfCamera);
  QN_KIT_METHOD_FAMILY(addSceneOfCamera, kit_sig_addSceneOfCamera_1,
                       kit_sig_addSceneOfCamera_0);
  // Unlike addSceneOfCamera above, addScene returns a SceneBuilder, and the factory macro marks it
  // as belonging to the script wrapper. With plain QN_KIT_SIG the result would not be marked that
  // way. Both forms must use the same macro, or ownership would depend on how many arguments
  // script passed.
  QN_RENDER_FACTORY_SIG(addScene, 1,
                        +[](RenderQueueBuilder& b, qn::scene::Camera* c, uint32_t flags) {
                          return b.addScene(c, flags, nullptr);
                        });
  QN_RENDER_FACTORY_SIG(addScene, 0, &RenderQueueBuilder::addScene);
  QN_KIT_METHOD_FAMILY(addScene, kit_sig_addScene_1, kit_sig_addScene_0);
  // The pass index has to be given; only the trailing scene flags are optional.
  // addFullscreenQuad(material, 1) runs as (material, 1, 0).
  QN_KIT_SIG(addFullscreenQuad, 1,
             +[](RenderQueueBuilder& b, qn::Material* m, uint32_t pass) { b.addFullscreenQuad(m, pass, 0); });
  QN_KIT_SIG(addFullscreenQuad, 0, &RenderQueueBuilder::addFullscreenQuad);
  QN_KIT_METHOD_FAMILY(addFullscreenQuad, kit_sig_addFullscreenQuad_1,
                       kit_sig_addFullscreenQuad_0);
  // Same rule as the fullscreen quad with a camera in front: three arguments leave the flags at 0,
  // and four set them.
  QN_KIT_SIG(addCameraQuad, 1,
             +[](RenderQueueBuilder& b, qn::scene::Camera* c, qn::Material* m, uint32_t pass) {
               b.addCameraQuad(c, m, pass, 0);
             });
  QN_KIT_SIG(addCameraQuad, 0, &RenderQueueBuilder::addCameraQuad);
  QN_KIT_METHOD_FAMILY(addCameraQuad, kit_sig_addCameraQuad_1,
                       kit_sig_addCameraQuad_0);
  // A name alone clears to kNoColor, so to zero in all components; the full form takes the colour
  // from script.
  QN_KIT_SIG(clearRenderTarget, 1,
             +[](RenderQueueBuilder& b, const std::string& n) { b.clearRenderTarget(n, kNoColor); });
  QN_KIT_SIG(clearRenderTarget, 0, &RenderQueueBuilder::clearRenderTarget);
  QN_KIT_METHOD_FAMILY(clearRenderTarget, kit_sig_clearRenderTarget_1,
                       kit_sig_clearRenderTarget_0);
  QN_KIT_END();
}

// A queue of a raster pass, refused (null) for a phase its layout does not have.
template <typename T>
RenderQueueBuilder* checkedQueue(T& b, int32_t hint, const std::string& phase) {
  // The check runs first, so a refused phase never reaches addQueue and script receives null. The
  // hint is read as a signed number and cast, which keeps its bits: -1 is passed on as 4294967295.
  // Being a template, this works on the builder type the macro below is expanded for.
  return refuseQueue(b, phase) ? nullptr : b.addQueue(static_cast<uint32_t>(hint), phase);
}

// The members every raster pass builder class carries (the basic and the multisample one).
#define QN_RENDER_BASIC_PASS_MEMBERS(T)                                                                            \
  QN_KIT_PROP(showStatistics, &T::getShowStatistics,                                                               \
              &T::setShowStatistics);                                                                              \
  QN_KIT_METHOD(setViewport);                                                                                      \
  QN_KIT_METHOD(setVersion);                                                                                       \
  QN_KIT_SIG(addRenderTarget, 1, +[](T& b, const std::string& n) {                                                 \
    if (!refuseWrite(b, "addRenderTarget", n)) b.addRenderTarget(n, LoadOp::CLEAR, StoreOp::STORE, kNoColor);      \
  });                                                                                                              \
  QN_KIT_SIG(addRenderTarget, 2, +[](T& b, const std::string& n, LoadOp l) {                                       \
    if (!refuseWrite(b, "addRenderTarget", n)) b.addRenderTarget(n, l, StoreOp::STORE, kNoColor);                  \
  });                                                                                                              \
  QN_KIT_SIG(addRenderTarget, 3, +[](T& b, const std::string& n, LoadOp l, StoreOp s) {                            \
    if (!refuseWrite(b, "addRenderTarget", n)) b.addRenderTarget(n, l, s, kNoColor);                               \
  });                                                                                                              \
  QN_KIT_SIG(addRenderTarget, 0, +[](T& b, const std::string& n, LoadOp l, StoreOp s, const qn::gfx::Color& c) {   \
    if (!refuseWrite(b, "addRenderTarget", n)) b.addRenderTarget(n, l, s, c);                                      \
  });                                                                                                              \
  QN_KIT_METHOD_FAMILY(addRenderTarget, kit_sig_addRenderTarget_1, kit_sig_addRenderTarget_2,                      \
                       kit_sig_addRenderTarget_3, kit_sig_addRenderTarget_0);                                      \
  QN_KIT_SIG(addDepthStencil, 1,                                                                                   \
             +[](T& b, const std::string& n) { if (!refuseWrite(b, "addDepthStencil", n)) b.addDepthStencil(n, LoadOp::CLEAR, StoreOp::STORE, 1.F, 0, 6); }); \
  QN_KIT_SIG(addDepthStencil, 2, +[](T& b, const std::string& n, LoadOp l) {                                       \
    if (!refuseWrite(b, "addDepthStencil", n)) b.addDepthStencil(n, l, StoreOp::STORE, 1.F, 0, 6);                                                            \
  });                                                                                                              \
  QN_KIT_SIG(addDepthStencil, 3, +[](T& b, const std::string& n, LoadOp l, StoreOp s) {                            \
    if (!refuseWrite(b, "addDepthStencil", n)) b.addDepthStencil(n, l, s, 1.F, 0, 6);                                                                         \
  });                                                                                                              \
  QN_KIT_SIG(addDepthStencil, 4, +[](T& b, const std::string& n, LoadOp l, StoreOp s, float d) {                   \
    if (!refuseWrite(b, "addDepthStencil", n)) b.addDepthStencil(n, l, s, d, 0, 6);                                                                           \
  });                                                                                                              \
  QN_KIT_SIG(addDepthStencil, 5,                                                                                   \
             +[](T& b, const std::string& n, LoadOp l, StoreOp s, float d, uint8_t st) {                           \
               if (!refuseWrite(b, "addDepthStencil", n)) b.addDepthStencil(n, l, s, d, st, 6);                                                               \
             });                                                                                                   \
  QN_KIT_SIG(addDepthStencil, 0,                                                                                   \
             +[](T& b, const std::string& n, LoadOp l, StoreOp s, float d, uint8_t st, uint32_t f) {               \
               if (!refuseWrite(b, "addDepthStencil", n)) b.addDepthStencil(n, l, s, d, st, f);                                                               \
             });                                                                                                   \
  QN_KIT_METHOD_FAMILY(addDepthStencil, kit_sig_addDepthStencil_1, kit_sig_addDepthStencil_2,                      \
                       kit_sig_addDepthStencil_3, kit_sig_addDepthStencil_4, kit_sig_addDepthStencil_5,            \
                       kit_sig_addDepthStencil_0);                                                                 \
  QN_KIT_SIG(addTexture, 1, +[](T& b, const std::string& n, const std::string& s) {                                \
    if (!refuseRead(b, "addTexture", n)) b.addTexture(n, s, nullptr, 0);                                           \
  });                                                                                                              \
  QN_KIT_SIG(addTexture, 2, +[](T& b, const std::string& n, const std::string& s, qn::gfx::Sampler* sm) {          \
    if (!refuseRead(b, "addTexture", n)) b.addTexture(n, s, sm, 0);                                                \
  });                                                                                                              \
  QN_KIT_SIG(addTexture, 0,                                                                                        \
             +[](T& b, const std::string& n, const std::string& s, qn::gfx::Sampler* sm, uint32_t plane) {         \
               if (!refuseRead(b, "addTexture", n)) b.addTexture(n, s, sm, plane);                                 \
             });                                                                                                   \
  QN_KIT_METHOD_FAMILY(addTexture, kit_sig_addTexture_1, kit_sig_addTexture_2,                                     \
                       kit_sig_addTexture_0);                                                                      \
  QN_RENDER_FACTORY_SIG(addQueue, 1, +[](T& b) { return checkedQueue(b, 0, "default"); });                        \
  QN_RENDER_FACTORY_SIG(addQueue, 2, +[](T& b, int32_t hint) { return checkedQueue(b, hint, "default"); });        \
  QN_RENDER_FACTORY_SIG(addQueue, 0, +[](T& b, int32_t hint, const std::string& phase) {                           \
    return checkedQueue(b, hint, phase);                                                                           \
  });                                                                                                              \
  QN_KIT_METHOD_FAMILY(addQueue, kit_sig_addQueue_1, kit_sig_addQueue_2, kit_sig_addQueue_0)

// Resolve members shared by the multisample pass and the multisample subpass. Missing modes are
// filled in as 1: (source, target) becomes (source, target, 1, 1), and (source, target, 2) becomes
// (source, target, 2, 1), so the depth mode can be set without the stencil mode but not the other
// way round.
#define QN_RENDER_RESOLVE_MEMBERS(T)                                                                           \
  QN_KIT_METHOD(resolveRenderTarget);                                                                          \
  QN_KIT_SIG(resolveDepthStencil, 1,                                                                           \
             +[](T& b, const std::string& s, const std::string& t) { b.resolveDepthStencil(s, t, 1, 1); });    \
  QN_KIT_SIG(resolveDepthStencil, 2, +[](T& b, const std::string& s, const std::string& t,                     \
                                                       uint32_t d) { b.resolveDepthStencil(s, t, d, 1); });    \
  QN_KIT_SIG(resolveDepthStencil, 0, &T::resolveDepthStencil);                                                 \
  QN_KIT_METHOD_FAMILY(resolveDepthStencil, kit_sig_resolveDepthStencil_1,                                     \
                       kit_sig_resolveDepthStencil_2, kit_sig_resolveDepthStencil_0)

// Registers the common raster pass builder. RenderPassBuilder and
// BasicMultisampleRenderPassBuilder take this class's proto as parent, so a member added to the
// macro used here shows up on them too.
bool js_register_qn_render_BasicRenderPassBuilder(se::Object* ns) {
  QN_KIT_BEGIN(qn_render, BasicRenderPassBuilder, BasicRenderPassBuilder, "BasicRenderPassBuilder",
               js_qn_render_Setter_proto);
  QN_KIT_BASE(Setter);
  // In this macro refuseWrite or refuseRead runs before each attachment or texture call, so a
  // refused name adds nothing to the pass. Omitted arguments are filled from the right:
  // addDepthStencil(name, LOAD) becomes (name, LOAD, STORE, 1.0, 0, 6). The check is written into
  // each form separately, so a new form needs its own, with the script member's name for the
  // report.
  QN_RENDER_BASIC_PASS_MEMBERS(BasicRenderPassBuilder);
  QN_KIT_END();
}

// The raster members are not expanded again: they come through the parent proto, and QN_KIT_BASE
// tells the kit about the native base. Only the resolve members are new at this level.
bool js_register_qn_render_BasicMultisampleRenderPassBuilder(se::Object* ns) {
  QN_KIT_BEGIN(qn_render, BasicMultisampleRenderPassBuilder, BasicMultisampleRenderPassBuilder,
               "BasicMultisampleRenderPassBuilder", js_qn_render_BasicRenderPassBuilder_proto);
  QN_KIT_BASE(BasicRenderPassBuilder);
  QN_RENDER_RESOLVE_MEMBERS(BasicMultisampleRenderPassBuilder);
  QN_KIT_END();
}

// ---- BasicPipeline ----
namespace {
// Answer of the members that return a resource number when the pipeline has no render graph.
// Without it the receiver would answer the default of uint32_t, 0, which reads like an ordinary
// number.
constexpr uint32_t kNoResource = 0xFFFFFFFFU;
using qn::gfx::Format;

// The enum is turned into a plain integer here, so that script reads the type as a number.
int32_t pipelineType(NativePipeline& n) { return static_cast<int32_t>(n.getType()); }
PipelineCapabilities capabilities(NativePipeline& n) { return n.getCapabilities(); }
// Shared body of both script forms: the short one passes OWNED as residency, the full one passes
// what script gave. It takes NativePipeline, so it can be reached only through the receiver that
// has checked the object.
uint32_t addRenderTarget(NativePipeline& n, const std::string& name, Format f, uint32_t w, uint32_t h,
                         ResourceResidency r) {
  return n.addRenderTarget(name, f, w, h, r);
}
// Depth-stencil counterpart of the function above, with the same argument order and the same split
// between the short and the full form.
uint32_t addDepthStencil(NativePipeline& n, const std::string& name, Format f, uint32_t w, uint32_t h,
                         ResourceResidency r) {
  return n.addDepthStencil(name, f, w, h, r);
}
// Sizes arrive as the script's numbers, so that a refusal can name what it was given.
BasicRenderPassBuilder* addRenderPass(NativePipeline& n, double w, double h, const std::string& name) {
  // The check must stay ahead of the casts. Converting a double outside the range of uint32_t is
  // undefined in C++, so nothing is converted until refusePass has let the size through. The cast
  // drops any fraction of a size that was let through: 1279.5 becomes 1279.
  if (refusePass(n, "addRenderPass", w, h, name)) return nullptr;
  return n.addRenderPass(static_cast<uint32_t>(w), static_cast<uint32_t>(h), name);
}
// The multisample twin of addRenderPass. Width and height come as doubles for the refusal message,
// while count and quality are already whole numbers and are passed on as they are.
BasicMultisampleRenderPassBuilder* addMultisampleRenderPass(NativePipeline& n, double w, double h, uint32_t count,
                                                            uint32_t quality, const std::string& name) {
  // Returning null here means no pass was added to the graph; script gets null in place of a
  // builder.
  if (refusePass(n, "addMultisampleRenderPass", w, h, name)) return nullptr;
  return n.addMultisampleRenderPass(static_cast<uint32_t>(w), static_cast<uint32_t>(h), count, quality, name);
}
}  // namespace

// Registers the members script uses to set up resources and build a frame. Each one goes through
// onNative, so the lambdas can assume a NativePipeline and hold no check of their own. Members
// that return something either name a fallback or accept the default of their result type.
bool js_register_qn_render_BasicPipeline(se::Object* ns) {
  QN_KIT_BEGIN(qn_render, BasicPipeline, BasicPipeline, "BasicPipeline", js_qn_render_PipelineRuntime_proto);
  QN_KIT_BASE(PipelineRuntime);
  // No fallback is named, so a pipeline without a render graph answers the default integer here
  // and a default-made record for capabilities below.
  QN_KIT_PROP_RO(type, onNative.on(&pipelineType));
  QN_KIT_PROP_RO(capabilities, onNative.on(&capabilities));
  // Getter and setter are wrapped separately because each may meet a pipeline without a render
  // graph: the getter then answers false and the setter changes nothing.
  QN_KIT_PROP(enableCpuLightCulling, onNative.on(+[](NativePipeline& n) {
        return n.getEnableCpuLightCulling();
  }, false), onNative.on(+[](NativePipeline& n, bool v) {
        n.setEnableCpuLightCulling(v);
  }));
  // refuseBeginSetup decides before the pipeline changes any state; when it refuses,
  // n.beginSetup() is not run and script gets no result either way.
  QN_KIT_METHOD_FN(beginSetup, onNative.on(+[](NativePipeline& n) {
        if (!refuseBeginSetup(n)) n.beginSetup();
  }));
  // The order is part of the contract: endScriptSetup runs while the pipeline's setup is still
  // open, and only then does n.endSetup() close it. Swapped, the first call would find the setup
  // already ended.
  QN_KIT_METHOD_FN(endSetup, onNative.on(+[](NativePipeline& n) {
        endScriptSetup(n);
        n.endSetup();
  }));
  // The explicit false makes a pipeline without a render graph report that it holds no resource of
  // that name.
  QN_KIT_METHOD_FN(containsResource, onNative.on(+[](NativePipeline& n, const std::string& name) {
        return n.containsResource(name);
  }, false));
  // The returned number identifies the window's resource; kNoResource stands for a refused
  // pipeline. The matching update member below finds the resource by name, not by this number.
  QN_KIT_METHOD_FN(addRenderWindow,
                   onNative.on(+[](NativePipeline& n, const std::string& name, Format f, uint32_t w, uint32_t h,
                       qn::scene::RenderWindow* window) {
                                          return n.addRenderWindow(name, f, w, h, window);
                   }, kNoResource));
  QN_KIT_METHOD_FN(updateRenderWindow,
                   onNative.on(+[](NativePipeline& n, const std::string& name, qn::scene::RenderWindow* window) {
                                          n.updateRenderWindow(name, window);
                   }));
  QN_KIT_METHOD_FN(beginFrame, onNative.on(+[](NativePipeline& n) {
        n.beginFrame();
  }));
  QN_KIT_METHOD_FN(endFrame, onNative.on(+[](NativePipeline& n) {
        n.endFrame();
  }));
  QN_KIT_METHOD_FN(update, onNative.on(+[](NativePipeline& n, qn::scene::Camera* camera) {
        n.update(camera);
  }));
  QN_KIT_METHOD_FN(addBuiltinReflectionProbePass,
                   onNative.on(+[](NativePipeline& n, qn::scene::Camera* camera) {
                                          n.addBuiltinReflectionProbePass(camera);
                   }));
  // Flags and residency are both required here: unlike addStorageBuffer on Pipeline, this member
  // has no shorter form that fills in OWNED.
  QN_KIT_METHOD_FN(addBuffer,
                   onNative.on(+[](NativePipeline& n, const std::string& name, uint32_t size, ResourceFlags flags,
                       ResourceResidency residency) {
                                          return n.addBuffer(name, size, flags, residency);
                   }, kNoResource));
  QN_KIT_METHOD_FN(updateBuffer, onNative.on(+[](NativePipeline& n, const std::string& name, uint32_t size) {
        n.updateBuffer(name, size);
  }));
  // Registers a texture made elsewhere under a name. There are no size or format arguments, as the
  // texture object is given whole, and updateExternalTexture below swaps the texture under the
  // same name.
  QN_KIT_METHOD_FN(addExternalTexture,
                   onNative.on(+[](NativePipeline& n, const std::string& name, qn::gfx::Texture* texture, ResourceFlags flags) {
                                          return n.addExternalTexture(name, texture, flags);
                   }, kNoResource));
  QN_KIT_METHOD_FN(updateExternalTexture,
                   onNative.on(+[](NativePipeline& n, const std::string& name, qn::gfx::Texture* texture) {
                                          n.updateExternalTexture(name, texture);
                   }));
  // Ten arguments follow the name, seven of them 32-bit sizes or small enums that convert from
  // plain numbers, so a swapped pair would compile. The order has to match the native call
  // exactly: type, format, width, height, depth, array size, mips, samples, flags, residency.
  QN_KIT_METHOD_FN(addTexture,
                   onNative.on(+[](NativePipeline& n, const std::string& name, qn::gfx::TextureType type, Format f, uint32_t w,
                       uint32_t h, uint32_t d, uint32_t arraySize, uint32_t mips, qn::gfx::SampleCount samples,
                       ResourceFlags flags, ResourceResidency residency) {
                                          return n.addTexture(name, type, f, w, h, d, arraySize, mips, samples, flags, residency);
                   }, kNoResource));
  // Has no arguments for type, flags or residency: script gives those once, in addTexture, and an
  // update covers only format, extent, mips and samples.
  QN_KIT_METHOD_FN(updateTexture,
                   onNative.on(+[](NativePipeline& n, const std::string& name, Format f, uint32_t w, uint32_t h, uint32_t d,
                       uint32_t arraySize, uint32_t mips, qn::gfx::SampleCount samples) {
                                          n.updateTexture(name, f, w, h, d, arraySize, mips, samples);
                   }));
  // Takes the same list as addTexture except that a ResourceDimension stands where the texture
  // type was. updateResource below in turn leaves out dimension, flags and residency.
  QN_KIT_METHOD_FN(addResource,
                   onNative.on(+[](NativePipeline& n, const std::string& name, ResourceDimension dim, Format f, uint32_t w,
                       uint32_t h, uint32_t d, uint32_t arraySize, uint32_t mips, qn::gfx::SampleCount samples,
                       ResourceFlags flags, ResourceResidency residency) {
                                          return n.addResource(name, dim, f, w, h, d, arraySize, mips, samples, flags, residency);
                   }, kNoResource));
  QN_KIT_METHOD_FN(updateResource,
                   onNative.on(+[](NativePipeline& n, const std::string& name, Format f, uint32_t w, uint32_t h, uint32_t d,
                       uint32_t arraySize, uint32_t mips, qn::gfx::SampleCount samples) {
                                          n.updateResource(name, f, w, h, d, arraySize, mips, samples);
                   }));
  // Bound as an ordinary method, not as a factory, so the layout stays the engine's and script
  // only refers to it. The written return type keeps the lambda's result a pointer that matches
  // the null fallback.
  QN_KIT_METHOD_FN(getDescriptorSetLayout,
                   onNative.on(+[](NativePipeline& n, const std::string& shader, int32_t frequency) -> qn::gfx::DescriptorSetLayout* {
                                          return n.getDescriptorSetLayout(shader, frequency);
                   }, nullptr));
  // Without a format the engine is given Format::UNKNOWN: updateRenderTarget("color", 640, 360)
  // runs as ("color", 640, 360, UNKNOWN). What that means for the target is decided by the
  // pipeline and not by this binding.
  QN_KIT_SIG(updateRenderTarget, 1,
             onNative.on(+[](NativePipeline& n, const std::string& name, uint32_t w, uint32_t h) {
                              n.updateRenderTarget(name, w, h, Format::UNKNOWN);
             }));
  QN_KIT_SIG(updateRenderTarget, 0,
             onNative.on(+[](NativePipeline& n, const std::string& name, uint32_t w, uint32_t h, Format f) {
                              n.updateRenderTarget(name, w, h, f);
             }));
  QN_KIT_METHOD_FAMILY(updateRenderTarget, kit_sig_updateRenderTarget_1,
                       kit_sig_updateRenderTarget_0);
  // Follows the render-target family: three arguments pass Format::UNKNOWN, four pass script's
  // format.
  QN_KIT_SIG(updateDepthStencil, 1,
             onNative.on(+[](NativePipeline& n, const std::string& name, uint32_t w, uint32_t h) {
                              n.updateDepthStencil(name, w, h, Format::UNKNOWN);
             }));
  QN_KIT_SIG(updateDepthStencil, 0,
             onNative.on(+[](NativePipeline& n, const std::string& name, uint32_t w, uint32_t h, Format f) {
                              n.updateDepthStencil(name, w, h, f);
             }));
  QN_KIT_METHOD_FAMILY(updateDepthStencil, kit_sig_updateDepthStencil_1,
                       kit_sig_updateDepthStencil_0);
  // Script's list is converted to a temporary vector of pairs by the render conversions. It is
  // const here and gone after the call, so the pipeline has to copy what it wants to keep.
  QN_KIT_METHOD_FN(addResolvePass,
                   onNative.on(+[](NativePipeline& n, const std::vector<ResolvePair>& pairs) {
                                          n.addResolvePass(pairs);
                   }));
  QN_KIT_METHOD_FN(addCopyPass, onNative.on(+[](NativePipeline& n, const std::vector<CopyPair>& pairs) {
        n.addCopyPass(pairs);
  }));
  // Four arguments make the target OWNED; a fifth sets the residency. The fallback is named on
  // both forms, since each is wrapped by the receiver on its own.
  QN_KIT_SIG(addRenderTarget, 1,
             onNative.on(+[](NativePipeline& n, const std::string& name, Format f, uint32_t w, uint32_t h) {
               return addRenderTarget(n, name, f, w, h, ResourceResidency::OWNED);
             }, kNoResource));
  QN_KIT_SIG(addRenderTarget, 0, onNative.on(&addRenderTarget, kNoResource));
  QN_KIT_METHOD_FAMILY(addRenderTarget, kit_sig_addRenderTarget_1,
                       kit_sig_addRenderTarget_0);
  // The same two forms for depth-stencil targets, calling the helper above so that both reach the
  // pipeline by one path.
  QN_KIT_SIG(addDepthStencil, 1,
             onNative.on(+[](NativePipeline& n, const std::string& name, Format f, uint32_t w, uint32_t h) {
               return addDepthStencil(n, name, f, w, h, ResourceResidency::OWNED);
             }, kNoResource));
  QN_KIT_SIG(addDepthStencil, 0, onNative.on(&addDepthStencil, kNoResource));
  QN_KIT_METHOD_FAMILY(addDepthStencil, kit_sig_addDepthStencil_1,
                       kit_sig_addDepthStencil_0);
  // Two numbers give a pass with the layout name "default": addRenderPass(1280, 720) runs as
  // (1280, 720, "default"). The builder belongs to its script wrapper. No fallback is named, so a
  // refused pipeline answers the pointer default, null, the same answer as a refused size.
  QN_RENDER_FACTORY_SIG(addRenderPass, 1, onNative.on(+[](NativePipeline& n, double w, double h) {
    return addRenderPass(n, w, h, "default");
  }));
  QN_RENDER_FACTORY_SIG(addRenderPass, 0, onNative.on(&addRenderPass));
  QN_KIT_METHOD_FAMILY(addRenderPass, kit_sig_addRenderPass_1, kit_sig_addRenderPass_0);
  // Sample count and quality are required even in the short form; only the layout name is
  // optional. The result is a script-owned builder, or null when refused.
  QN_RENDER_FACTORY_SIG(addMultisampleRenderPass, 1,
                        onNative.on(+[](NativePipeline& n, double w, double h, uint32_t c, uint32_t q) {
                          return addMultisampleRenderPass(n, w, h, c, q, "default");
                        }));
  QN_RENDER_FACTORY_SIG(addMultisampleRenderPass, 0, onNative.on(&addMultisampleRenderPass));
  QN_KIT_METHOD_FAMILY(addMultisampleRenderPass, kit_sig_addMultisampleRenderPass_1,
                       kit_sig_addMultisampleRenderPass_0);
  QN_KIT_END();
}

// ---- subpass and compute builders ----

bool js_register_qn_render_RenderSubpassBuilder(se::Object* ns) {
  using T = RenderSubpassBuilder;
  // Registers the builder returned by RenderPassBuilder.addRenderSubpass. It hangs directly on
  // Setter and not on the raster pass builder, since its attachment calls have a different shape:
  // an access type and slot names come between the resource name and the load operation.
  QN_KIT_BEGIN(qn_render, RenderSubpassBuilder, RenderSubpassBuilder, "RenderSubpassBuilder",
               js_qn_render_Setter_proto);
  QN_KIT_BASE(Setter);
  QN_KIT_PROP(showStatistics, &T::getShowStatistics,
              &T::setShowStatistics);
  QN_KIT_METHOD(addStorageBuffer);
  QN_KIT_METHOD(addStorageImage);
  QN_KIT_METHOD(setViewport);
  QN_KIT_METHOD(setCustomShaderStages);
  // Resource name and access type are the least a target needs. The rest becomes an empty slot
  // name, CLEAR, STORE and kNoColor; each longer form replaces one of these from the left, so a
  // load operation cannot be given without a slot name.
  QN_KIT_SIG(addRenderTarget, 1, +[](T& b, const std::string& n, AccessType a) {
    b.addRenderTarget(n, a, "", LoadOp::CLEAR, StoreOp::STORE, kNoColor);
  });
  QN_KIT_SIG(addRenderTarget, 2,
             +[](T& b, const std::string& n, AccessType a, const std::string& s) {
               b.addRenderTarget(n, a, s, LoadOp::CLEAR, StoreOp::STORE, kNoColor);
             });
  QN_KIT_SIG(addRenderTarget, 3,
             +[](T& b, const std::string& n, AccessType a, const std::string& s, LoadOp l) {
               b.addRenderTarget(n, a, s, l, StoreOp::STORE, kNoColor);
             });
  QN_KIT_SIG(addRenderTarget, 4,
             +[](T& b, const std::string& n, AccessType a, const std::string& s, LoadOp l, StoreOp st) {
               b.addRenderTarget(n, a, s, l, st, kNoColor);
             });
  QN_KIT_SIG(addRenderTarget, 0, &T::addRenderTarget);
  QN_KIT_METHOD_FAMILY(addRenderTarget, kit_sig_addRenderTarget_1,
                       kit_sig_addRenderTarget_2, kit_sig_addRenderTarget_3, kit_sig_addRenderTarget_4,
                       kit_sig_addRenderTarget_0);
  // This form leaves its defaults to the native two-argument call, while forms 2 to 7 spell out
  // theirs: CLEAR, STORE, 1.0, 0, 6. A change of default therefore has to be made both here and in
  // the native declaration, or the result would vary with the argument count.
  QN_KIT_SIG(addDepthStencil, 1,
             +[](T& b, const std::string& n, AccessType a) { b.addDepthStencil(n, a); });
  QN_KIT_SIG(addDepthStencil, 2,
             +[](T& b, const std::string& n, AccessType a, const std::string& d) {
               b.addDepthStencil(n, a, d, "", LoadOp::CLEAR, StoreOp::STORE, 1.F, 0, 6);
             });
  // The two strings are separate slot names, in the order the engine takes them; form 2 passes
  // only the first and leaves the second empty. So (name, access, "d", "s") runs as (name, access,
  // "d", "s", CLEAR, STORE, 1.0, 0, 6).
  QN_KIT_SIG(addDepthStencil, 3,
             +[](T& b, const std::string& n, AccessType a, const std::string& d, const std::string& s) {
               b.addDepthStencil(n, a, d, s, LoadOp::CLEAR, StoreOp::STORE, 1.F, 0, 6);
             });
  QN_KIT_SIG(addDepthStencil, 4,
             +[](T& b, const std::string& n, AccessType a, const std::string& d, const std::string& s, LoadOp l) {
               b.addDepthStencil(n, a, d, s, l, StoreOp::STORE, 1.F, 0, 6);
             });
  QN_KIT_SIG(addDepthStencil, 5,
             +[](T& b, const std::string& n, AccessType a, const std::string& d, const std::string& s, LoadOp l,
                 StoreOp st) { b.addDepthStencil(n, a, d, s, l, st, 1.F, 0, 6); });
  QN_KIT_SIG(addDepthStencil, 6,
             +[](T& b, const std::string& n, AccessType a, const std::string& d, const std::string& s, LoadOp l,
                 StoreOp st, float depth) { b.addDepthStencil(n, a, d, s, l, st, depth, 0, 6); });
  QN_KIT_SIG(addDepthStencil, 7,
             +[](T& b, const std::string& n, AccessType a, const std::string& d, const std::string& s, LoadOp l,
                 StoreOp st, float depth, uint8_t stencil) { b.addDepthStencil(n, a, d, s, l, st, depth, stencil, 6); });
  // The complete form has nine arguments and passes all of them through. Only here can script
  // replace the trailing 6 that the shorter forms supply.
  QN_KIT_SIG(addDepthStencil, 0,
             +[](T& b, const std::string& n, AccessType a, const std::string& d, const std::string& s, LoadOp l,
                 StoreOp st, float depth, uint8_t stencil, uint32_t flags) {
               b.addDepthStencil(n, a, d, s, l, st, depth, stencil, flags);
             });
  QN_KIT_METHOD_FAMILY(addDepthStencil, kit_sig_addDepthStencil_1,
                       kit_sig_addDepthStencil_2, kit_sig_addDepthStencil_3, kit_sig_addDepthStencil_4,
                       kit_sig_addDepthStencil_5, kit_sig_addDepthStencil_6, kit_sig_addDepthStencil_7,
                       kit_sig_addDepthStencil_0);
  // The second string is the slot name. A missing sampler becomes null and a missing plane 0:
  // addTexture("gbuffer", "tex") runs as ("gbuffer", "tex", nullptr, 0).
  QN_KIT_SIG(addTexture, 1,
             +[](T& b, const std::string& n, const std::string& s) { b.addTexture(n, s, nullptr, 0); });
  QN_KIT_SIG(addTexture, 2,
             +[](T& b, const std::string& n, const std::string& s, qn::gfx::Sampler* sm) { b.addTexture(n, s, sm, 0); });
  QN_KIT_SIG(addTexture, 0, &T::addTexture);
  QN_KIT_METHOD_FAMILY(addTexture, kit_sig_addTexture_1, kit_sig_addTexture_2,
                       kit_sig_addTexture_0);
  // No arguments mean hint 0 and phase "default". The forms that take a hint read it signed and
  // cast it to unsigned, as checkedQueue does, so negative numbers keep their bits.
  QN_RENDER_FACTORY_SIG(addQueue, 1, +[](T& b) { return b.addQueue(0, "default"); });
  QN_RENDER_FACTORY_SIG(addQueue, 2, +[](T& b, int32_t hint) {
    return b.addQueue(static_cast<uint32_t>(hint), "default");
  });
  QN_RENDER_FACTORY_SIG(addQueue, 0,
                        +[](T& b, int32_t hint, const std::string& phase) {
                          return b.addQueue(static_cast<uint32_t>(hint), phase);
                        });
  QN_KIT_METHOD_FAMILY(addQueue, kit_sig_addQueue_1, kit_sig_addQueue_2,
                       kit_sig_addQueue_0);
  QN_KIT_END();
}

// Adds the resolve members to the render subpass builder, just as the multisample pass does for
// the raster pass; targets, textures and queues come from the parent.
bool js_register_qn_render_MultisampleRenderSubpassBuilder(se::Object* ns) {
  QN_KIT_BEGIN(qn_render, MultisampleRenderSubpassBuilder, MultisampleRenderSubpassBuilder,
               "MultisampleRenderSubpassBuilder", js_qn_render_RenderSubpassBuilder_proto);
  QN_KIT_BASE(RenderSubpassBuilder);
  QN_RENDER_RESOLVE_MEMBERS(MultisampleRenderSubpassBuilder);
  QN_KIT_END();
}

// Registers what the compute builders' addQueue returns. Dispatches are its only members beyond
// the setters.
bool js_register_qn_render_ComputeQueueBuilder(se::Object* ns) {
  using T = ComputeQueueBuilder;
  QN_KIT_BEGIN(qn_render, ComputeQueueBuilder, ComputeQueueBuilder, "ComputeQueueBuilder", js_qn_render_Setter_proto);
  QN_KIT_BASE(Setter);
  // The three group counts are required. Without a material the dispatch is passed null and pass
  // index 0: addDispatch(8, 8, 1) runs as (8, 8, 1, nullptr, 0). A pass index can be given only
  // together with a material.
  QN_KIT_SIG(addDispatch, 1,
             +[](T& b, uint32_t x, uint32_t y, uint32_t z) { b.addDispatch(x, y, z, nullptr, 0); });
  QN_KIT_SIG(addDispatch, 2,
             +[](T& b, uint32_t x, uint32_t y, uint32_t z, qn::Material* m) { b.addDispatch(x, y, z, m, 0); });
  QN_KIT_SIG(addDispatch, 0, &T::addDispatch);
  QN_KIT_METHOD_FAMILY(addDispatch, kit_sig_addDispatch_1, kit_sig_addDispatch_2,
                       kit_sig_addDispatch_0);
  QN_KIT_END();
}

// The texture and queue families of the compute builders (phase only, default "default").
#define QN_RENDER_COMPUTE_MEMBERS(T)                                                                           \
  QN_KIT_METHOD(addStorageBuffer);                                                                             \
  QN_KIT_METHOD(addStorageImage);                                                                              \
  QN_KIT_METHOD(setCustomShaderStages);                                                                        \
  QN_KIT_SIG(addTexture, 1,                                                                                    \
             +[](T& b, const std::string& n, const std::string& s) { b.addTexture(n, s, nullptr, 0); });       \
  QN_KIT_SIG(addTexture, 2, +[](T& b, const std::string& n, const std::string& s,                              \
                                              qn::gfx::Sampler* sm) { b.addTexture(n, s, sm, 0); });           \
  QN_KIT_SIG(addTexture, 0, &T::addTexture);                                                                   \
  QN_KIT_METHOD_FAMILY(addTexture, kit_sig_addTexture_1, kit_sig_addTexture_2,                                 \
                       kit_sig_addTexture_0)
// Compute queues take a phase and no hint, so their forms differ from the raster addQueue: the
// first argument is a string here and a number there. The result belongs to script in both forms.
#define QN_RENDER_COMPUTE_QUEUE(T)                                                                          \
  QN_RENDER_FACTORY_SIG(addQueue, 1, +[](T& b) { return b.addQueue("default"); });                          \
  QN_RENDER_FACTORY_SIG(addQueue, 0, &T::addQueue);                                                         \
  QN_KIT_METHOD_FAMILY(addQueue, kit_sig_addQueue_1, kit_sig_addQueue_0)

// Registers the compute step inside a render pass, as returned by
// RenderPassBuilder.addComputeSubpass. It shares the texture and queue macros with
// ComputePassBuilder, so a change to either macro affects both classes.
bool js_register_qn_render_ComputeSubpassBuilder(se::Object* ns) {
  QN_KIT_BEGIN(qn_render, ComputeSubpassBuilder, ComputeSubpassBuilder, "ComputeSubpassBuilder",
               js_qn_render_Setter_proto);
  QN_KIT_BASE(Setter);
  // A single form: script must give the complete native argument list, with none of the defaults
  // that the render subpass has.
  QN_KIT_METHOD(addRenderTarget);
  QN_RENDER_COMPUTE_MEMBERS(ComputeSubpassBuilder);
  QN_RENDER_COMPUTE_QUEUE(ComputeSubpassBuilder);
  QN_KIT_END();
}

// Registers the full raster pass that Pipeline.addRenderPass returns. Targets, textures and queues
// come from the basic builder, and this level adds storage resources, subpasses and material
// textures.
bool js_register_qn_render_RenderPassBuilder(se::Object* ns) {
  using T = RenderPassBuilder;
  QN_KIT_BEGIN(qn_render, RenderPassBuilder, RenderPassBuilder, "RenderPassBuilder",
               js_qn_render_BasicRenderPassBuilder_proto);
  QN_KIT_BASE(BasicRenderPassBuilder);
  QN_KIT_METHOD(addStorageBuffer);
  QN_KIT_METHOD(addStorageImage);
  // Subpass builders belong to their script wrappers like the pass builders do, hence the factory
  // form for both kinds. A plain method binding would not mark the result as script's.
  QN_KIT_METHOD_FACTORY(addRenderSubpass);
  QN_KIT_METHOD_FACTORY(addMultisampleRenderSubpass);
  QN_KIT_METHOD(setCustomShaderStages);
  // A name alone makes the texture visible to the vertex and fragment stages; the second argument
  // replaces that mask and does not add to it.
  QN_KIT_SIG(addMaterialTexture, 1,
             +[](T& b, const std::string& n) { b.addMaterialTexture(n, kVertexFragment); });
  QN_KIT_SIG(addMaterialTexture, 0, &T::addMaterialTexture);
  QN_KIT_METHOD_FAMILY(addMaterialTexture, kit_sig_addMaterialTexture_1,
                       kit_sig_addMaterialTexture_0);
  // Both forms are factories, so the compute subpass builder belongs to script whichever one is
  // used.
  QN_RENDER_FACTORY_SIG(addComputeSubpass, 1, +[](T& b) { return b.addComputeSubpass(""); });
  QN_RENDER_FACTORY_SIG(addComputeSubpass, 0, &T::addComputeSubpass);
  QN_KIT_METHOD_FAMILY(addComputeSubpass, kit_sig_addComputeSubpass_1,
                       kit_sig_addComputeSubpass_0);
  QN_KIT_END();
}

// The parent is the basic multisample builder, not RenderPassBuilder. The storage members
// therefore have to be bound again here, and RenderPassBuilder's subpass, shader-stage and
// material-texture members are not inherited.
bool js_register_qn_render_MultisampleRenderPassBuilder(se::Object* ns) {
  QN_KIT_BEGIN(qn_render, MultisampleRenderPassBuilder, MultisampleRenderPassBuilder, "MultisampleRenderPassBuilder",
               js_qn_render_BasicMultisampleRenderPassBuilder_proto);
  QN_KIT_BASE(BasicMultisampleRenderPassBuilder);
  QN_KIT_METHOD(addStorageBuffer);
  QN_KIT_METHOD(addStorageImage);
  QN_KIT_END();
}

// Registers the stand-alone compute pass that Pipeline.addComputePass returns. Apart from the two
// shared compute macros it adds only the material texture family.
bool js_register_qn_render_ComputePassBuilder(se::Object* ns) {
  using T = ComputePassBuilder;
  QN_KIT_BEGIN(qn_render, ComputePassBuilder, ComputePassBuilder, "ComputePassBuilder", js_qn_render_Setter_proto);
  QN_KIT_BASE(Setter);
  QN_RENDER_COMPUTE_MEMBERS(ComputePassBuilder);
  // Same family as on RenderPassBuilder, but a name alone selects the compute stage, since a
  // compute pass has no vertex or fragment stage.
  QN_KIT_SIG(addMaterialTexture, 1,
             +[](T& b, const std::string& n) { b.addMaterialTexture(n, ShaderStageFlagBit::COMPUTE); });
  QN_KIT_SIG(addMaterialTexture, 0, &T::addMaterialTexture);
  QN_KIT_METHOD_FAMILY(addMaterialTexture, kit_sig_addMaterialTexture_1,
                       kit_sig_addMaterialTexture_0);
  QN_RENDER_COMPUTE_QUEUE(ComputePassBuilder);
  QN_KIT_END();
}

// ---- Pipeline, PipelineBuilder, RenderingModule, Factory ----

bool js_register_qn_render_Pipeline(se::Object* ns) {
  // The script parent is BasicPipeline, so setup, resource and update members come from there. The
  // pass members bound again below hide the parent's members of the same name and return the
  // fuller builder types.
  QN_KIT_BEGIN(qn_render, Pipeline, Pipeline, "Pipeline", js_qn_render_BasicPipeline_proto);
  QN_KIT_BASE(BasicPipeline);
  // Binds one form only, with the layout name as third argument, where BasicPipeline has a
  // two-argument form too. The result is declared as RenderPassBuilder, so script gets the subpass
  // and storage members that the basic builder lacks.
  QN_KIT_METHOD_FACTORY_FN(addRenderPass,
                           onNativePipeline.on(+[](NativePipeline& n, double w, double h, const std::string& name) -> RenderPassBuilder* {
                                                          // The helper does the refusal and returns the basic
                                                          // type, which has to be cast down. This relies on
                                                          // the native pipeline building a
                                                          // NativeRenderPassBuilder for its raster passes;
                                                          // with any other class the unchecked cast would be
                                                          // undefined. A null from a refused pass stays null.
                                                          return static_cast<NativeRenderPassBuilder*>(addRenderPass(n, w, h, name));
                           }, nullptr));
  QN_KIT_METHOD_FACTORY_FN(addMultisampleRenderPass,
                           onNativePipeline.on(+[](NativePipeline& n, double w, double h, uint32_t c, uint32_t q,
                              const std::string& name) -> MultisampleRenderPassBuilder* {
                                                          // Repeats the helper's check because the helper's
                                                          // return type is the basic multisample builder,
                                                          // while the native call made here gives the fuller
                                                          // one without a cast. A change to the refusal has to
                                                          // be made in both places.
                                                          if (refusePass(n, "addMultisampleRenderPass", w, h, name)) return nullptr;
                                                          return n.addMultisampleRenderPass(static_cast<uint32_t>(w), static_cast<uint32_t>(h), c, q, name);
                           }, nullptr));
  // A compute pass has no size to check, so the layout name goes straight to the pipeline.
  QN_KIT_METHOD_FACTORY_FN(addComputePass,
                           onNativePipeline.on(+[](NativePipeline& n, const std::string& name) -> ComputePassBuilder* {
        return n.addComputePass(name);
  }, nullptr));
  // The pairs are taken by non-const reference, unlike those of the resolve, copy and move passes,
  // so the pipeline may take the contents out of them. That is harmless to script, because the
  // vector was converted for this call alone.
  QN_KIT_METHOD_FN(addUploadPass, onNativePipeline.on(+[](NativePipeline& n, std::vector<UploadPair>& pairs) {
        n.addUploadPass(pairs);
  }));
  QN_KIT_METHOD_FN(addMovePass, onNativePipeline.on(+[](NativePipeline& n, const std::vector<MovePair>& pairs) {
        n.addMovePass(pairs);
  }));
  // Camera alone, camera with a depth-pyramid resource name, or both with a light: a missing light
  // is passed as null. The light can be given only after the name, so script has to supply the
  // name to reach it.
  QN_KIT_SIG(addBuiltinGpuCullingPass, 1, onNativePipeline.on(+[](NativePipeline& n, qn::scene::Camera* camera) {
        n.addBuiltinGpuCullingPass(camera, "", nullptr);
  }));
  QN_KIT_SIG(addBuiltinGpuCullingPass, 2,
             onNativePipeline.on(+[](NativePipeline& n, qn::scene::Camera* camera, const std::string& hzbName) {
                              n.addBuiltinGpuCullingPass(camera, hzbName, nullptr);
             }));
  QN_KIT_SIG(addBuiltinGpuCullingPass, 0,
             onNativePipeline.on(+[](NativePipeline& n, qn::scene::Camera* camera, const std::string& hzbName, qn::scene::Light* light) {
                              n.addBuiltinGpuCullingPass(camera, hzbName, light);
             }));
  QN_KIT_METHOD_FAMILY(addBuiltinGpuCullingPass, kit_sig_addBuiltinGpuCullingPass_1,
                       kit_sig_addBuiltinGpuCullingPass_2, kit_sig_addBuiltinGpuCullingPass_0);
  QN_KIT_METHOD_FN(addBuiltinHzbGenerationPass,
                   onNativePipeline.on(+[](NativePipeline& n, const std::string& source, const std::string& target) {
                                          n.addBuiltinHzbGenerationPass(source, target);
                   }));
  // The order is name, format, size, and a missing residency becomes OWNED. Compare
  // updateStorageBuffer below, where the size comes before the format.
  QN_KIT_SIG(addStorageBuffer, 1,
             onNativePipeline.on(+[](NativePipeline& n, const std::string& name, Format f, uint32_t size) {
                              return n.addStorageBuffer(name, f, size, ResourceResidency::OWNED);
             }, kNoResource));
  QN_KIT_SIG(addStorageBuffer, 0,
             onNativePipeline.on(+[](NativePipeline& n, const std::string& name, Format f, uint32_t size, ResourceResidency r) {
                              return n.addStorageBuffer(name, f, size, r);
             }, kNoResource));
  QN_KIT_METHOD_FAMILY(addStorageBuffer, kit_sig_addStorageBuffer_1, kit_sig_addStorageBuffer_0);
  // Takes no format, and neither does addShadingRateTexture, so this update has a single form
  // while the storage texture update has two.
  QN_KIT_METHOD_FN(updateShadingRateTexture,
                   onNativePipeline.on(+[](NativePipeline& n, const std::string& name, uint32_t w, uint32_t h) {
                                          n.updateShadingRateTexture(name, w, h);
                   }));
  // Same default as the storage buffer: addStorageTexture(name, format, 64, 64) creates an OWNED
  // texture. Both forms answer kNoResource for a pipeline without a render graph.
  QN_KIT_SIG(addStorageTexture, 1,
             onNativePipeline.on(+[](NativePipeline& n, const std::string& name, Format f, uint32_t w, uint32_t h) {
                              return n.addStorageTexture(name, f, w, h, ResourceResidency::OWNED);
             }, kNoResource));
  QN_KIT_SIG(addStorageTexture, 0,
             onNativePipeline.on(+[](NativePipeline& n, const std::string& name, Format f, uint32_t w, uint32_t h, ResourceResidency r) {
                              return n.addStorageTexture(name, f, w, h, r);
             }, kNoResource));
  QN_KIT_METHOD_FAMILY(addStorageTexture, kit_sig_addStorageTexture_1,
                       kit_sig_addStorageTexture_0);
  // Only the extent and, optionally, the residency are script's to choose; the format is left to
  // the pipeline.
  QN_KIT_SIG(addShadingRateTexture, 1,
             onNativePipeline.on(+[](NativePipeline& n, const std::string& name, uint32_t w, uint32_t h) {
                              return n.addShadingRateTexture(name, w, h, ResourceResidency::OWNED);
             }, kNoResource));
  QN_KIT_SIG(addShadingRateTexture, 0,
             onNativePipeline.on(+[](NativePipeline& n, const std::string& name, uint32_t w, uint32_t h, ResourceResidency r) {
                              return n.addShadingRateTexture(name, w, h, r);
             }, kNoResource));
  QN_KIT_METHOD_FAMILY(addShadingRateTexture, kit_sig_addShadingRateTexture_1,
                       kit_sig_addShadingRateTexture_0);
  // The format moves to the end here because it is optional: two arguments pass Format::UNKNOWN.
  // Reusing the argument order of addStorageBuffer would put the format where the size belongs.
  QN_KIT_SIG(updateStorageBuffer, 1, onNativePipeline.on(+[](NativePipeline& n, const std::string& name, uint32_t size) {
        n.updateStorageBuffer(name, size, Format::UNKNOWN);
  }));
  QN_KIT_SIG(updateStorageBuffer, 0,
             onNativePipeline.on(+[](NativePipeline& n, const std::string& name, uint32_t size, Format f) {
                              n.updateStorageBuffer(name, size, f);
             }));
  QN_KIT_METHOD_FAMILY(updateStorageBuffer, kit_sig_updateStorageBuffer_1,
                       kit_sig_updateStorageBuffer_0);
  // Three arguments pass Format::UNKNOWN and four pass script's format, as in the render-target
  // updates on BasicPipeline.
  QN_KIT_SIG(updateStorageTexture, 1,
             onNativePipeline.on(+[](NativePipeline& n, const std::string& name, uint32_t w, uint32_t h) {
                              n.updateStorageTexture(name, w, h, Format::UNKNOWN);
             }));
  QN_KIT_SIG(updateStorageTexture, 0,
             onNativePipeline.on(+[](NativePipeline& n, const std::string& name, uint32_t w, uint32_t h, Format f) {
                              n.updateStorageTexture(name, w, h, f);
             }));
  QN_KIT_METHOD_FAMILY(updateStorageTexture, kit_sig_updateStorageTexture_1,
                       kit_sig_updateStorageTexture_0);
  // The description comes as a whole BufferInfo record, followed by a type string that is passed
  // through unread. addCustomTexture below does the same with a TextureInfo.
  QN_KIT_METHOD_FN(addCustomBuffer,
                   onNativePipeline.on(+[](NativePipeline& n, const std::string& name, const qn::gfx::BufferInfo& info, const std::string& type) {
                                          return n.addCustomBuffer(name, info, type);
                   }, kNoResource));
  QN_KIT_METHOD_FN(addCustomTexture,
                   onNativePipeline.on(+[](NativePipeline& n, const std::string& name, const qn::gfx::TextureInfo& info, const std::string& type) {
                                          return n.addCustomTexture(name, info, type);
                   }, kNoResource));
  QN_KIT_END();
}

// Gives script the two members of the interface declared near the top. There is no parent and no
// constructor, as the class is abstract.
bool js_register_qn_render_PipelineBuilder(se::Object* ns) {
  QN_KIT_BEGIN(qn_render, PipelineBuilder, PipelineBuilder, "PipelineBuilder", nullptr);
  QN_KIT_METHOD(setup);
  QN_KIT_METHOD(onGlobalPipelineStateChanged);
  QN_KIT_END();
}

// Registers the object that Factory.init returns. Its members look up numbers for passes,
// subpasses and phases. Without a constructor here, script depends on the factory both to obtain a
// module and to end it.
bool js_register_qn_render_RenderingModule(se::Object* ns) {
  QN_KIT_BEGIN(qn_render, RenderingModule, RenderingModule, "RenderingModule", nullptr);
  QN_KIT_METHOD(getPassID);
  QN_KIT_METHOD(getSubpassID);
  QN_KIT_METHOD(getPhaseID);
  QN_KIT_END();
}

namespace {
// The pipeline Factory.createPipeline handed to script (the factory deletes it with its module).
Pipeline* scriptPipeline = nullptr;

// Keeps the pointer before returning it, because factoryDestroy receives only the module and has
// no other way to find the pipeline's wrappers. The binding is a plain static, not a factory, so
// collecting the wrapper does not delete the pipeline.
Pipeline* factoryCreatePipeline() {
  scriptPipeline = Factory::createPipeline();
  return scriptPipeline;
}

// Wraps Factory::init so that a C++ exception does not travel through the script engine's call
// frames. Script sees a failure as null plus a log line, and so has to test the result before
// using it.
RenderingModule* factoryInit(qn::gfx::Device* device, const std::vector<uint8_t>& bytes) {
  try {
    // Returning from inside the try keeps the whole initialisation covered, including the reading
    // of the bytes.
    return Factory::init(device, bytes);
  } catch (const std::exception& e) {
    QN_LOGE("Factory.init: %s", e.what());
    return nullptr;
  }
}
void factoryDestroy(RenderingModule* module) {
  // The module (and with the installed one, the pipeline) is about to be deleted: no script object may
  // keep reaching it.
  if (module != nullptr && module == getRenderingModule()) {
    // Done only for the installed module, since the pipeline goes with that one. The null test
    // before it matters too: with nothing installed, destroy(null) could otherwise compare equal
    // and detach a pipeline that is not being deleted.
    detachPipelineWrappers(scriptPipeline, "the render pipeline");
    // Forgotten at once, so that a later destroy does not look up an address that has been freed
    // and perhaps reused by another object.
    scriptPipeline = nullptr;
  }
  // Runs for any module, installed or not; a null module is ignored by the helper.
  detachPipelineWrappers(module, "the rendering module");
  // Has to come last. Once the module is deleted its address may be reused, and a lookup after
  // that could detach the wrappers of an unrelated object.
  Factory::destroy(module);
}
}  // namespace

// Registers the entry point script uses for the module's life: init, createPipeline and destroy
// are statics bound to the wrappers above, not to the native functions directly, so that
// exceptions are caught and wrappers are detached.
bool js_register_qn_render_Factory(se::Object* ns) {
  QN_KIT_BEGIN(qn_render, Factory, Factory, "Factory", nullptr);
  QN_KIT_CTOR_DEFAULT_HOLDER(Shared);
  QN_KIT_STATIC_FN(init, &factoryInit);
  QN_KIT_STATIC_FN(destroy, &factoryDestroy);
  QN_KIT_STATIC_FN(createPipeline, &factoryCreatePipeline);
  QN_KIT_END();
}

bool register_all_render(se::Object* global) {
  // Filled in by the next call and kept until this function returns, so that it spans all the
  // registrations that use the bare namespace pointer. It should not be moved into a narrower
  // scope.
  se::Value holder;
  se::Object* ns = qn::kit::namespaceObject(global, "render", &holder);
// Makes each list entry a call, for example js_register_qn_render_Setter(ns). It is local to this
// function and removed right after use.
#define QN_RENDER_REGISTER(N) js_register_qn_render_##N(ns);
  // Runs in list order, which is what guarantees that a parent's proto global is set before a
  // derived class reads it.
  QN_RENDER_CLASSES(QN_RENDER_REGISTER)
#undef QN_RENDER_REGISTER
  return true;
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
