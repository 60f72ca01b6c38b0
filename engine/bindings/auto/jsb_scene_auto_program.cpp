// The scene module's skinning models, the program library and its records, and the octree classes. The
// skinning models share the "Model" prototype chain, so the model's bindings run their overrides. Script
// arrays a baked-skinning model keeps are held by the model (rooted typed-array records) for as long as it
// uses them; arguments that are not typed arrays are refused.
#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "bindings/manual/jsb_conversions_typed_array.h"

namespace se {
class Value;
class Object;
}  // namespace se
namespace qn {
namespace scene_bindings {
// A script typed array a native object keeps: undefined, null and anything that is not a typed array are
// refused (an empty view would leave the native object reading nothing it expects).
template <typename T>
struct HeldArray {
  qn::TypedArrayTemp<T> view;
};
// An argument a form accepts whatever it is and never reads.
struct UnreadArg {};
}  // namespace scene_bindings
}  // namespace qn
#include "bindings/kit/Convert.h"
// The module's own argument rules; the kit takes them through their Convert specialisations.
bool sevalue_to_native(const se::Value& from, qn::scene_bindings::HeldArray<float>* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, qn::scene_bindings::HeldArray<uint8_t>* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, qn::scene_bindings::UnreadArg* to, se::Object* ctx);
QN_KIT_CONVERT_FROM(qn::scene_bindings::HeldArray<float>);
QN_KIT_CONVERT_FROM(qn::scene_bindings::HeldArray<uint8_t>);
QN_KIT_CONVERT_FROM(qn::scene_bindings::UnreadArg);

#include "bindings/manual/jsb_conversions_assets.h"
#include "bindings/manual/jsb_conversions_gfx.h"
#include "bindings/manual/jsb_conversions_scene.h"

#include "3d/assets/Mesh.h"
#include "3d/assets/MorphRendering.h"
#include "3d/assets/Skeleton.h"
#include "3d/models/BakedSkinningModel.h"
#include "3d/models/MorphModel.h"
#include "3d/models/SkinningModel.h"
#include "bindings/auto/jsb_scene_auto_module.h"
#include "core/assets/EffectAsset.h"
#include "core/assets/Material.h"
#include "core/scene-graph/Node.h"
#include "geometry/AABB.h"
#include "renderer/core/ProgramLib.h"
#include "renderer/core/ProgramUtils.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXDescriptorSetLayout.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-base/GFXShader.h"
#include "renderer/gfx-base/GFXTexture.h"
#include "renderer/pipeline/custom/RenderInterfaceTypes.h"
#include "scene/BBox.h"
#include "scene/Model.h"
#include "scene/Octree.h"
// The module of this source's reports, named again here: in a batch the header is read once.
#undef QN_KIT_MODULE
#define QN_KIT_MODULE ::qn::scene_bindings::kSceneModule

using qn::scene_bindings::protoOf;

QN_KIT_CLASS_GLOBALS(qn, MorphModel)
QN_KIT_CLASS_GLOBALS(qn, SkinningModel)
QN_KIT_CLASS_GLOBALS(qn, BakedSkinningModel)
QN_KIT_CLASS_GLOBALS(qn, IDefineRecord)
QN_KIT_CLASS_GLOBALS(qn, IMacroInfo)
QN_KIT_CLASS_GLOBALS(qn, IProgramInfo)
QN_KIT_CLASS_GLOBALS(qn, ProgramLib)

namespace {
using qn::kit::Present;
using qn::scene_bindings::HeldArray;

template <typename T>
bool heldArrayFrom(const se::Value& from, HeldArray<T>* to) {
  if (!from.isObject() || !from.toObject()->isTypedArray()) return false;
  return to->view.setScriptTypedArray(from.toObject());
}

void setMorphRendering(qn::MorphModel& m, qn::MorphRenderingInstance* instance) { m.setMorphRendering(instance); }
// Without a box there is nothing to copy.
void updateModelBounds(qn::BakedSkinningModel& m, qn::geometry::AABB* box) {
  if (box != nullptr) m.updateModelBounds(box);
}
void syncAnimInfo(qn::BakedSkinningModel& m, qn::gfx::Buffer* buffer, HeldArray<float> data, HeldArray<uint8_t> dirty) {
  m.syncAnimInfoForJS(buffer, data.view, dirty.view);
}
void syncData(qn::BakedSkinningModel& m, std::vector<boost::optional<qn::geometry::AABB>> bounds,
              boost::optional<qn::geometry::AABB> modelBound, float x, float y, float z, float w,
              qn::gfx::Texture* texture, HeldArray<float> animInfo) {
  m.syncDataForJS(bounds, modelBound, x, y, z, w, texture, animInfo.view);
}

qn::IProgramInfo* defineProgram(qn::ProgramLib& lib, qn::IShaderInfo shader) { return lib.define(shader); }
bool hasProgram(qn::ProgramLib& lib, std::string name) { return lib.hasProgram(name); }
qn::gfx::DescriptorSetLayout* setLayout(qn::ProgramLib& lib, qn::gfx::Device* device, std::string name) {
  return lib.getDescriptorSetLayout(device, name, false);
}
qn::gfx::DescriptorSetLayout* setLayoutOf(qn::ProgramLib& lib, qn::gfx::Device* device, std::string name, bool local) {
  return lib.getDescriptorSetLayout(device, name, local);
}
void registerEffect(qn::ProgramLib& lib, Present<qn::EffectAsset*> effect) { lib.registerEffect(effect.value); }
// The engine writes the pipeline's macros into the record it is given: that is the binding's own converted
// copy, never the script object. The variant key is not handed back.
qn::gfx::Shader* gfxShader(qn::ProgramLib& lib, qn::gfx::Device* device, std::string name, qn::MacroRecord defines,
                           qn::render::PipelineRuntime* pipeline) {
  return lib.getGFXShader(device, name, defines, pipeline);
}
qn::gfx::Shader* gfxShaderWithKey(qn::ProgramLib& lib, qn::gfx::Device* device, std::string name,
                                  qn::MacroRecord defines, qn::render::PipelineRuntime* pipeline,
                                  qn::scene_bindings::UnreadArg /*key*/) {
  return lib.getGFXShader(device, name, defines, pipeline);
}
}  // namespace

bool sevalue_to_native(const se::Value& /*from*/, qn::scene_bindings::UnreadArg* /*to*/, se::Object* /*ctx*/) {
  return true;
}

bool sevalue_to_native(const se::Value& from, HeldArray<float>* to, se::Object* /*ctx*/) { return heldArrayFrom(from, to); }
bool sevalue_to_native(const se::Value& from, HeldArray<uint8_t>* to, se::Object* /*ctx*/) {
  return heldArrayFrom(from, to);
}

bool js_register_qn_MorphModel(se::Object* ns) {
  QN_KIT_BEGIN(qn, MorphModel, qn::MorphModel, "MorphModel", js_qn_scene_Model_proto);
  QN_KIT_BASE(qn::scene::Model);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_METHOD_FN(setMorphRendering, &setMorphRendering);
  QN_KIT_END();
}

bool js_register_qn_SkinningModel(se::Object* ns) {
  QN_KIT_BEGIN(qn, SkinningModel, qn::SkinningModel, "SkinningModel", js_qn_MorphModel_proto);
  QN_KIT_BASE(qn::MorphModel);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_METHOD(bindSkeleton);
  QN_KIT_END();
}

bool js_register_qn_BakedSkinningModel(se::Object* ns) {
  QN_KIT_BEGIN(qn, BakedSkinningModel, qn::BakedSkinningModel, "BakedSkinningModel", js_qn_MorphModel_proto);
  QN_KIT_BASE(qn::MorphModel);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_METHOD(updateInstancedJointTextureInfo);
  QN_KIT_METHOD(bindSkeleton);
  QN_KIT_METHOD_FN(updateModelBounds, &updateModelBounds);
  QN_KIT_METHOD_FN(syncAnimInfoForJS, &syncAnimInfo);
  QN_KIT_METHOD_FN(syncDataForJS, &syncData);
  QN_KIT_METHOD(setUploadedAnimForJS);
  QN_KIT_END();
}

bool js_register_qn_IDefineRecord(se::Object* ns) {
  QN_KIT_BEGIN(qn, IDefineRecord, qn::IDefineRecord, "IDefineRecord", protoOf<qn::IDefineInfo>());
  QN_KIT_BASE(qn::IDefineInfo);
  QN_KIT_CTOR_DEFAULT();
  // The value mapper: the kit's callback rule (the function rooted, this counted without a root).
  QN_KIT_FIELD_IMPL(map, "map", "map", &KitSelf::mapper, true);
  QN_KIT_FIELD(offset);
  QN_KIT_END();
}

bool js_register_qn_IMacroInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn, IMacroInfo, qn::IMacroInfo, "IMacroInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(name);
  QN_KIT_FIELD(value);
  QN_KIT_FIELD(isDefault);
  QN_KIT_END();
}

bool js_register_qn_IProgramInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn, IProgramInfo, qn::IProgramInfo, "IProgramInfo", protoOf<qn::IShaderInfo>());
  QN_KIT_BASE(qn::IShaderInfo);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(effectName);
  QN_KIT_FIELD(defines);
  QN_KIT_FIELD(constantMacros);
  QN_KIT_FIELD(uber);
  QN_KIT_METHOD(copyFrom);
  QN_KIT_END();
}

bool js_register_qn_ProgramLib(se::Object* ns) {
  QN_KIT_BEGIN(qn, ProgramLib, qn::ProgramLib, "ProgramLib", nullptr);
  // A second library replaces the process-wide one; the first one's end clears the pointer only while it
  // still points at that library (the engine's destructor compares).
  QN_KIT_CTOR_DEFAULT();
  // "register" is a keyword of the native language: its binding name carries the prefix.
  static constexpr ::qn::kit::Method kit_method_register{&QN_KIT_MODULE, "js_qn_ProgramLib_cpp_keyword_register",
                                                         __LINE__, "register", &registerEffect};
  kitClass.signature("function", "register", &::qn::kit::signatureOf<kit_method_register>);
  kitClass.function("register",
                    &::qn::kit::methodEntry<kit_method_register, &::qn::kit::methodBody<kit_method_register>>,
                    kit_method_register.name);
  QN_KIT_METHOD_FN(define, &defineProgram);
  QN_KIT_METHOD(getTemplate);
  QN_KIT_METHOD(getTemplateInfo);
  QN_KIT_SIG(getDescriptorSetLayout, 0, &setLayout);
  QN_KIT_SIG(getDescriptorSetLayout, 1, &setLayoutOf);
  QN_KIT_METHOD_FAMILY(getDescriptorSetLayout, kit_sig_getDescriptorSetLayout_0,
                       kit_sig_getDescriptorSetLayout_1);
  QN_KIT_METHOD_FN(hasProgram, &hasProgram);
  QN_KIT_METHOD(getKey);
  QN_KIT_METHOD(destroyShaderByDefines);
  QN_KIT_SIG(getGFXShader, 0, &gfxShaderWithKey);
  QN_KIT_SIG(getGFXShader, 1, &gfxShader);
  QN_KIT_METHOD_FAMILY(getGFXShader, kit_sig_getGFXShader_0, kit_sig_getGFXShader_1);
  QN_KIT_STATIC(getInstance);
  QN_KIT_END();
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
