// The scene module's passes, pass instances and material instances. Pass members that call the pass's
// virtual operations are bound through member pointers, so a "PassInstance" (which shares this
// prototype) runs its own overrides. A pass needs a root and a pass instance a parent pass: without them
// construction fails and the object stays without a native pass.
#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "core/assets/MaterialProperty.h"

namespace se {
class Value;
class Object;
}  // namespace se
namespace qn {
namespace scene_bindings {
// A uniform read back from a pass: numbers as Numbers, vectors and matrices as owned copies of their
// classes, a value without a reader (or a texture) as undefined.
struct UniformValue {
  qn::MaterialProperty value;
};
}  // namespace scene_bindings
}  // namespace qn
#include "bindings/kit/Convert.h"
// The module's own argument rules; the kit takes them through their Convert specialisations.
bool native_to_sevalue(const qn::scene_bindings::UniformValue& from, se::Value* to, se::Object* ctx);
QN_KIT_CONVERT_TO(qn::scene_bindings::UniformValue);

#include "bindings/manual/jsb_conversions_assets.h"
#include "bindings/manual/jsb_conversions_gfx.h"
#include "bindings/manual/jsb_conversions_scene.h"

#include "bindings/auto/jsb_gfx_auto_objects.h"
#include "bindings/auto/jsb_scene_auto_module.h"
#include "core/Root.h"
#include "core/assets/Material.h"
#include "renderer/core/MaterialInstance.h"
#include "renderer/core/PassInstance.h"
#include "renderer/core/ProgramUtils.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXDescriptorSetLayout.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-base/GFXPipelineLayout.h"
#include "renderer/gfx-base/GFXSampler.h"
#include "renderer/gfx-base/GFXShader.h"
#include "renderer/gfx-base/GFXTexture.h"
#include "renderer/pipeline/InstancedBuffer.h"
#include "scene/Pass.h"
// The module of this source's reports, named again here: in a batch the header is read once.
#undef QN_KIT_MODULE
#define QN_KIT_MODULE ::qn::scene_bindings::kSceneModule

QN_KIT_CLASS_GLOBALS(qn_scene, Pass)
QN_KIT_CLASS_GLOBALS(qn, PassInstance)
QN_KIT_CLASS_GLOBALS(qn, IMaterialInstanceInfo)
QN_KIT_CLASS_GLOBALS(qn, MaterialInstance)

namespace {
using qn::kit::Present;
using qn::scene::Pass;
using qn::scene_bindings::UniformValue;

// ---- construction -------------------------------------------------------------------------------------

Pass* makePass() { return new (std::nothrow) Pass(); }
Pass* makePassWithRoot(Present<qn::Root*> root) { return new (std::nothrow) Pass(root.value); }

// Without a root the pass has no device: refuse before the engine is given nothing.
template <const auto& D, const auto&... Cs>
bool passCtorBody(se::State& s) {
  if (s.args().empty() && qn::Root::getInstance() == nullptr) {
    qn::autobind::logRefused("js_new_qn_scene_Pass", "no root");
    return false;
  }
  return qn::kit::ctorFamilyBody<D, Cs...>(s);
}

qn::PassInstance* makePassInstance(Present<Pass*> parent, qn::MaterialInstance* owner) {
  return new (std::nothrow) qn::PassInstance(parent.value, owner);
}

// ---- members ------------------------------------------------------------------------------------------

int32_t passIndexOf(Pass& p) { return static_cast<int32_t>(p.getPassIndex()); }
int32_t propertyIndexOf(Pass& p) { return static_cast<int32_t>(p.getPropertyIndex()); }
int32_t priorityOf(Pass& p) { return static_cast<int32_t>(p.getPriority()); }
int32_t stageOf(Pass& p) { return static_cast<int32_t>(p.getStage()); }
qn::MacroRecord definesOf(Pass& p) { return p.getDefines(); }
bool rootBufferDirtyOf(Pass& p) { return p.isRootBufferDirty(); }
// The pass holds its root as the render scene's RootServices; script is given the Root behind it (null when
// the services are anything else).
qn::Root* rootOf(Pass& p) { return dynamic_cast<qn::Root*>(p.getRoot()); }
int32_t dynamicStatesOf(Pass& p) { return static_cast<int32_t>(p.getDynamicStates()); }

uint32_t handleOf(Pass& p, std::string name) { return p.getHandle(name, 0, qn::gfx::Type::UNKNOWN); }
uint32_t handleAt(Pass& p, std::string name, uint32_t offset) { return p.getHandle(name, offset, qn::gfx::Type::UNKNOWN); }
uint32_t handleAs(Pass& p, std::string name, uint32_t offset, uint32_t type) {
  return p.getHandle(name, offset, static_cast<qn::gfx::Type>(type));
}
uint32_t bindingOf(Pass& p, std::string name) { return static_cast<uint32_t>(p.getBinding(name)); }
// By reference: the converted value is handed to the pass as it is, with no copy of the variant.
void setUniform(Pass& p, uint32_t handle, const qn::MaterialProperty& value) { p.setUniform(handle, value); }
UniformValue uniformOf(Pass& p, uint32_t handle) { return UniformValue{p.getUniform(handle)}; }
void setUniformArray(Pass& p, uint32_t handle, qn::MaterialPropertyList values) { p.setUniformArray(handle, values); }
void bindTexture(Pass& p, uint32_t binding, qn::gfx::Texture* texture) { p.bindTexture(binding, texture, 0); }
void bindTextureAt(Pass& p, uint32_t binding, qn::gfx::Texture* texture, uint32_t index) {
  p.bindTexture(binding, texture, index);
}
void bindSampler(Pass& p, uint32_t binding, qn::gfx::Sampler* sampler) { p.bindSampler(binding, sampler, 0); }
void bindSamplerAt(Pass& p, uint32_t binding, qn::gfx::Sampler* sampler, uint32_t index) {
  p.bindSampler(binding, sampler, index);
}
void overrideStates(Pass& p, qn::IPassInfoFull info, qn::IPassStates overrides) {
  p.overridePipelineStates(info, overrides);  // virtual: a pass instance applies them
}
qn::pipeline::InstancedBuffer* instancedBufferFor(Pass& p, int32_t key) {
  return p.getInstancedBuffer(static_cast<uint32_t>(key));
}
qn::pipeline::InstancedBuffer* instancedBuffer(Pass& p) { return p.getInstancedBuffer(0); }
void resetTexture(Pass& p, std::string name) { p.resetTexture(name, 0); }
void resetTextureAt(Pass& p, std::string name, uint32_t index) { p.resetTexture(name, index); }
bool tryCompile(Pass& p) { return p.tryCompile(); }
bool tryCompileWith(Pass& p, std::optional<qn::MacroRecord> overrides) {
  boost::optional<qn::MacroRecord> defines;
  if (overrides) defines = std::move(*overrides);
  return p.tryCompile(defines);
}
qn::gfx::Shader* shaderVariant(Pass& p) { return p.getShaderVariant(); }
qn::gfx::Shader* shaderVariantFor(Pass& p, std::vector<qn::scene::IMacroPatch> patches) {
  return p.getShaderVariant(patches);
}
std::optional<qn::ArrayBuffer*> rootBlockOf(Pass& p) {
  if (p.getRootBlock() == nullptr) {
    qn::autobind::logRefused("js_qn_scene_Pass_getRootBlock", "the pass has no root block");
    return std::nullopt;
  }
  return p.getRootBlock();
}
void setPriority(Pass& p, int32_t v) { p.setPriority(static_cast<uint32_t>(v)); }
void initializePass(Pass& p, qn::IPassInfoFull info) { p.initialize(info); }
void fillPipelineInfo(Present<Pass*> pass, qn::IPassInfoFull info) { Pass::fillPipelineInfo(pass.value, info); }
uint32_t passHashOf(Present<Pass*> pass) { return Pass::getPassHash(pass.value); }
int32_t typeFromHandle(uint32_t h) { return static_cast<int32_t>(Pass::getTypeFromHandle(h)); }

// ---- material instances -------------------------------------------------------------------------------

qn::MaterialInstance* makeMaterialInstance(qn::IMaterialInstanceInfo info) {
  return new (std::nothrow) qn::MaterialInstance(info);
}
void recompileAll(qn::MaterialInstance& m, qn::MacroRecord overrides) { m.recompileShaders(overrides, -1); }
void recompileOne(qn::MaterialInstance& m, qn::MacroRecord overrides, int32_t pass) {
  m.recompileShaders(overrides, pass);
}
void overrideAll(qn::MaterialInstance& m, qn::IPassStates states) { m.overridePipelineStates(states, -1); }
void overrideOne(qn::MaterialInstance& m, qn::IPassStates states, int32_t pass) {
  m.overridePipelineStates(states, pass);
}
// The kit's callback keeps the function rooted and the instance's script object counted but not rooted.
// Once that script object is gone the callback is not called at all: the instance may outlive it (other
// owners), and a rebuild callback answers to the script object that set it.
void setRebuildCallback(qn::MaterialInstance& m, std::function<void(int32_t, qn::Material*)> fn) {
  if (!fn) {
    m.setRebuildPSOCallback(nullptr);
    return;
  }
  qn::MaterialInstance* self = &m;
  m.setRebuildPSOCallback([self, fn = std::move(fn)](int32_t index, qn::Material* material) {
    if (self->getScriptObject() == nullptr) return;
    fn(index, material);
  });
}
}  // namespace

bool native_to_sevalue(const UniformValue& from, se::Value* to, se::Object* ctx) {
  return boost::variant2::visit(
      [&](const auto& v) -> bool {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, float>) {
          to->setDouble(static_cast<double>(v));
          return true;
        } else if constexpr (std::is_same_v<V, int32_t>) {
          to->setInt32(v);
          return true;
        } else if constexpr (std::is_same_v<V, boost::variant2::monostate> || qn::kit::IsIntrusive<V>::value) {
          to->setUndefined();  // no reader for the handle's type
          return true;
        } else {
          return qn::kit::toScript(v, to, ctx, &qn::scene_bindings::kSceneModule);  // an owned copy
        }
      },
      from.value);
}

bool js_register_qn_scene_Pass(se::Object* ns) {
  using P = Pass;
  QN_KIT_BEGIN(qn_scene, Pass, qn::scene::Pass, "Pass", nullptr);
  QN_KIT_CTOR_SIG(0, &makePass);
  QN_KIT_CTOR_SIG(1, &makePassWithRoot);
  static constexpr ::qn::kit::Ctor<KitSelf, std::nullptr_t> kit_ctor{
      &QN_KIT_MODULE, "js_new_qn_scene_Pass", "js_delete_qn_scene_Pass", __LINE__, kitScriptName,
      &js_qn_scene_Pass_class, ::qn::kit::Holder::Auto, nullptr};
  kitClass.constructor(&qn::kit::ctorEntry<kit_ctor, &passCtorBody<kit_ctor, kit_ctor_sig_0, kit_ctor_sig_1>>,
                       kit_ctor.name);
  QN_KIT_PROP_RO(root, &rootOf);
  QN_KIT_PROP_RO(device, &P::getDevice);
  QN_KIT_PROP_RO(shaderInfo, &P::getShaderInfo);
  QN_KIT_PROP_RO(localSetLayout, &P::getLocalSetLayout);
  QN_KIT_PROP_RO(program, &P::getProgram);
  QN_KIT_PROP_RO(properties, &P::getProperties);
  QN_KIT_PROP_RO(defines, &definesOf);
  QN_KIT_PROP_RO(passIndex, &passIndexOf);
  QN_KIT_PROP_RO(propertyIndex, &propertyIndexOf);
  QN_KIT_PROP_RO(dynamics, &P::getDynamics);
  QN_KIT_PROP_RO(rootBufferDirty, &rootBufferDirtyOf);
  QN_KIT_PROP_RO(priority, &priorityOf);
  QN_KIT_PROP_RO(primitive, &P::getPrimitive);
  QN_KIT_PROP_RO(stage, &stageOf);
  QN_KIT_PROP_RO(phase, &P::getPhase);
  QN_KIT_PROP_RO(phaseID, &P::getPhaseID);
  QN_KIT_PROP_RO(rasterizerState, &P::getRasterizerState);
  QN_KIT_PROP_RO(depthStencilState, &P::getDepthStencilState);
  QN_KIT_PROP_RO(blendState, &P::getBlendState);
  QN_KIT_PROP_RO(dynamicStates, &dynamicStatesOf);
  QN_KIT_PROP_RO(batchingScheme, &P::getBatchingScheme);
  QN_KIT_PROP_RO(descriptorSet, &P::getDescriptorSet);
  QN_KIT_PROP_RO(hash, &P::getHash);
  QN_KIT_PROP_RO(pipelineLayout, &P::getPipelineLayout);

  QN_KIT_METHOD_FN(initialize, &initializePass);
  QN_KIT_SIG(getHandle, 0, &handleAs);
  QN_KIT_SIG(getHandle, 1, &handleAt);
  QN_KIT_SIG(getHandle, 2, &handleOf);
  QN_KIT_METHOD_FAMILY(getHandle, kit_sig_getHandle_0, kit_sig_getHandle_1, kit_sig_getHandle_2);
  QN_KIT_METHOD_FN(getBinding, &bindingOf);
  QN_KIT_METHOD_FN(setUniform, &setUniform);
  QN_KIT_METHOD_FN(_getUniform, &uniformOf);
  QN_KIT_METHOD_FN(setUniformArray, &setUniformArray);
  QN_KIT_SIG(bindTexture, 0, &bindTexture);
  QN_KIT_SIG(bindTexture, 1, &bindTextureAt);
  QN_KIT_METHOD_FAMILY(bindTexture, kit_sig_bindTexture_0, kit_sig_bindTexture_1);
  QN_KIT_SIG(bindSampler, 0, &bindSampler);
  QN_KIT_SIG(bindSampler, 1, &bindSamplerAt);
  QN_KIT_METHOD_FAMILY(bindSampler, kit_sig_bindSampler_0, kit_sig_bindSampler_1);
  QN_KIT_METHOD(setDynamicState);
  QN_KIT_METHOD_FN(overridePipelineStates, &overrideStates);
  QN_KIT_METHOD(update);
  QN_KIT_SIG(getInstancedBuffer, 0, &instancedBufferFor);
  QN_KIT_SIG(getInstancedBuffer, 1, &instancedBuffer);
  QN_KIT_METHOD_FAMILY(getInstancedBuffer, kit_sig_getInstancedBuffer_0, kit_sig_getInstancedBuffer_1);
  QN_KIT_METHOD(destroy);
  QN_KIT_METHOD(resetUniform);
  QN_KIT_SIG(resetTexture, 0, &resetTexture);
  QN_KIT_SIG(resetTexture, 1, &resetTextureAt);
  QN_KIT_METHOD_FAMILY(resetTexture, kit_sig_resetTexture_0, kit_sig_resetTexture_1);
  QN_KIT_METHOD(resetUBOs);
  QN_KIT_METHOD(resetTextures);
  QN_KIT_SIG(tryCompile, 0, &tryCompile);
  QN_KIT_SIG(tryCompile, 1, &tryCompileWith);
  QN_KIT_METHOD_FAMILY(tryCompile, kit_sig_tryCompile_0, kit_sig_tryCompile_1);
  QN_KIT_SIG(getShaderVariant, 0, &shaderVariant);
  QN_KIT_SIG(getShaderVariant, 1, &shaderVariantFor);
  QN_KIT_METHOD_FAMILY(getShaderVariant, kit_sig_getShaderVariant_0, kit_sig_getShaderVariant_1);
  QN_KIT_METHOD(getPassInfoFull);
  QN_GFX_CHECKED(getRootBlock, &rootBlockOf);
  QN_KIT_METHOD(setRootBufferDirty);
  QN_KIT_METHOD_FN(setPriority, &setPriority);
  QN_KIT_METHOD(getPassID);
  QN_KIT_METHOD(getSubpassOrPassID);
  QN_KIT_METHOD(_updatePassHash);
  QN_KIT_METHOD(beginChangeStatesSilently);
  QN_KIT_METHOD(endChangeStatesSilently);

  QN_KIT_STATIC_FN(getTypeFromHandle, &typeFromHandle);
  QN_KIT_STATIC(getBindingFromHandle);
  QN_KIT_STATIC(getCountFromHandle);
  QN_KIT_STATIC(getOffsetFromHandle);
  QN_KIT_STATIC_FN(fillPipelineInfo, &fillPipelineInfo);
  QN_KIT_STATIC_FN(getPassHash, &passHashOf);
  QN_KIT_END();
}

bool js_register_qn_PassInstance(se::Object* ns) {
  QN_KIT_BEGIN(qn, PassInstance, qn::PassInstance, "PassInstance", js_qn_scene_Pass_proto);
  QN_KIT_BASE(qn::scene::Pass);
  QN_KIT_CTOR(&makePassInstance);
  QN_KIT_PROP_RO(parent, &qn::PassInstance::getParent);
  QN_KIT_END();
}

bool js_register_qn_IMaterialInstanceInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn, IMaterialInstanceInfo, qn::IMaterialInstanceInfo, "IMaterialInstanceInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(parent);
  QN_KIT_FIELD(subModelIdx);
  QN_KIT_END();
}

bool js_register_qn_MaterialInstance(se::Object* ns) {
  // "Material" comes from the asset module, registered earlier.
  QN_KIT_BEGIN(qn, MaterialInstance, qn::MaterialInstance, "MaterialInstance",
               qn::scene_bindings::protoOf<qn::Material>());
  QN_KIT_BASE(qn::Material);
  QN_KIT_CTOR(&makeMaterialInstance);
  QN_KIT_SIG(recompileShaders, 0, &recompileAll);
  QN_KIT_SIG(recompileShaders, 1, &recompileOne);
  QN_KIT_METHOD_FAMILY(recompileShaders, kit_sig_recompileShaders_0, kit_sig_recompileShaders_1);
  QN_KIT_SIG(overridePipelineStates, 0, &overrideAll);
  QN_KIT_SIG(overridePipelineStates, 1, &overrideOne);
  QN_KIT_METHOD_FAMILY(overridePipelineStates, kit_sig_overridePipelineStates_0,
                       kit_sig_overridePipelineStates_1);
  QN_KIT_METHOD(onPassStateChange);
  QN_KIT_METHOD_FN(setRebuildPSOCallback, &setRebuildCallback);
  QN_KIT_END();
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
