// The scene module's models and sub-models with their records (IInstancedAttributeBlock, PassDynamicsValue,
// IBlockRef). The model's ten virtual operations are bound through member pointers, so the skinning
// subclasses, which share this prototype, run their own overrides. What the engine keeps or walks is
// checked here first: byte counts against the script memory that holds them, pass lists without holes and
// within the engine's limit, bounds boxes that exist.
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bindings/manual/jsb_conversions_typed_array.h"
#include "scene/Pass.h"

namespace se {
class Value;
class Object;
}  // namespace se
namespace qn {
namespace scene {
class SubModel;
}
namespace gfx {
class Shader;
}
namespace scene_bindings {
// A pass list for a sub-model: an array of passes, none missing, at most the engine's eight.
struct PassListArg {
  std::shared_ptr<std::vector<qn::IntrusivePtr<qn::scene::Pass>>> list;
};
// A shader list for a sub-model: undefined and null give none; an array's elements are shaders or none
// (undefined, null); anything else, an element of another kind included, is refused.
struct ShaderListArg {
  std::vector<qn::IntrusivePtr<qn::gfx::Shader>> list;
};
// An attribute block's byte view as script sets it: any typed array is taken (whatever its element type),
// anything else leaves the view empty; this never fails.
struct AnyTypedBytes {
  qn::TypedArrayTemp<uint8_t> view;
};
}  // namespace scene_bindings
}  // namespace qn
#include "bindings/kit/Convert.h"
// The module's own argument rules; the kit takes them through their Convert specialisations.
bool sevalue_to_native(const se::Value& from, qn::scene_bindings::PassListArg* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, qn::scene_bindings::ShaderListArg* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, qn::scene_bindings::AnyTypedBytes* to, se::Object* ctx);
QN_KIT_CONVERT_FROM(qn::scene_bindings::PassListArg);
QN_KIT_CONVERT_FROM(qn::scene_bindings::ShaderListArg);
QN_KIT_CONVERT_FROM(qn::scene_bindings::AnyTypedBytes);

#include "bindings/manual/jsb_conversions_assets_mesh.h"
#include "bindings/manual/jsb_conversions_gfx.h"
#include "bindings/manual/jsb_conversions_scene.h"

#include "bindings/auto/jsb_gfx_auto_objects.h"
#include "bindings/auto/jsb_scene_auto_module.h"
#include "core/assets/Material.h"
#include "core/assets/RenderingSubMesh.h"
#include "core/assets/Texture2D.h"
#include "core/assets/TextureCube.h"
#include "core/scene-graph/Node.h"
#include "geometry/AABB.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXInputAssembler.h"
#include "renderer/gfx-base/GFXShader.h"
#include "renderer/gfx-base/GFXTexture.h"
#include "scene/Model.h"
#include "scene/RenderScene.h"
#include "scene/SubModel.h"
// The module of this source's reports, named again here: in a batch the header is read once.
#undef QN_KIT_MODULE
#define QN_KIT_MODULE ::qn::scene_bindings::kSceneModule

QN_KIT_CLASS_GLOBALS(qn_scene, Model)
QN_KIT_CLASS_GLOBALS(qn_scene, InstancedAttributeBlock)
QN_KIT_CLASS_GLOBALS(qn_scene, SubModel)
QN_KIT_CLASS_GLOBALS(qn_scene, PassDynamicsValue)
QN_KIT_CLASS_GLOBALS(qn_scene, IBlockRef)

namespace {
using qn::ScriptBytes;
using qn::kit::Present;
using qn::scene::IBlockRef;
using qn::scene::Model;
using qn::scene::SubModel;
using qn::scene_bindings::PassListArg;
using qn::scene_bindings::ShaderListArg;
using qn::scene_bindings::AnyTypedBytes;
const qn::kit::Module* const kModelMod = &qn::scene_bindings::kSceneModule;

// ---- model --------------------------------------------------------------------------------------------

void setScene(Model& m, qn::scene::RenderScene* scene) { m.setScene(scene); }
void setLocalDataUpdated(Model& m, bool v) { m.setLocalDataUpdated(v); }
int32_t visFlagsOf(Model& m) { return static_cast<int32_t>(m.getVisFlags()); }
const std::vector<qn::IntrusivePtr<SubModel>>& subModelsOf(Model& m) { return m.getSubModels(); }

// Both corners or nothing: the engine makes no box from one of them.
void createBoundingShape(Model& m, std::optional<qn::Vec3> minPos, std::optional<qn::Vec3> maxPos) {
  boost::optional<qn::Vec3> lo;
  boost::optional<qn::Vec3> hi;
  if (minPos) lo = *minPos;
  if (maxPos) hi = *maxPos;
  m.createBoundingShape(lo, hi);
}
// The count comes from script: never more than the memory it gave holds.
bool setModelInstancedAttribute(Model& m, std::string name, ScriptBytes bytes, uint32_t byteLength) {
  if (bytes.data == nullptr || byteLength > bytes.length) {
    qn::autobind::logRefused("js_qn_scene_Model_setInstancedAttribute", "byte count beyond the data");
    return false;
  }
  m.setInstancedAttribute(name, reinterpret_cast<const float*>(bytes.data), byteLength);
  return true;
}
// The engine copies the box into the model bounds: both must exist.
bool setBounds(Model& m, qn::geometry::AABB* box) {
  if (box == nullptr || m.getModelBounds() == nullptr) {
    qn::autobind::logRefused("js_qn_scene_Model_setBounds", box == nullptr ? "no box" : "the model has no bounds");
    return false;
  }
  m.setBounds(box);
  return true;
}
void updateBakedBounds(Model& m, Present<qn::geometry::AABB*> box) {
  m.updateWorldBoundsForJSBakedSkinningModel(*box.value);
}
bool implementedInJS(Model& m) { return static_cast<uint32_t>(m.getType()) > 2U; }
qn::TypedArrayTemp<float>& shDataOf(Model& m) { return m.getLocalSHData(); }

// ---- sub-model ----------------------------------------------------------------------------------------

std::vector<qn::IntrusivePtr<qn::scene::Pass>> modelPassesOf(SubModel& s) {
  return s.getPasses() != nullptr ? *s.getPasses() : std::vector<qn::IntrusivePtr<qn::scene::Pass>>{};
}
void setPasses(SubModel& s, PassListArg passes) { s.setPasses(passes.list); }
std::vector<qn::IntrusivePtr<qn::gfx::Shader>> modelShadersOf(SubModel& s) { return s.getShaders(); }
// The list replaces the sub-model's (the old shaders released); the input assembler and the local set are
// reference swaps. Either keeps what a frame in flight draws with alive until that frame is done (SubModel.h).
void setModelShaders(SubModel& s, ShaderListArg shaders) { s.setShaders(std::move(shaders.list)); }
void setSubMesh(SubModel& s, Present<qn::RenderingSubMesh*> mesh) { s.setSubMesh(mesh.value); }
int32_t modelPriorityOf(SubModel& s) { return static_cast<int32_t>(s.getPriority()); }
void setModelPriority(SubModel& s, int32_t v) { s.setPriority(static_cast<uint32_t>(v)); }
std::vector<qn::scene::IMacroPatch> patchesOf(SubModel& s) { return s.getPatches(); }
bool setSubModelInstancedAttribute(SubModel& s, std::string name, ScriptBytes bytes, uint32_t byteLength) {
  if (bytes.data == nullptr || byteLength > bytes.length) {
    qn::autobind::logRefused("js_qn_scene_SubModel_setInstancedAttribute", "byte count beyond the data");
    return false;
  }
  s.setInstancedAttribute(name, reinterpret_cast<const float*>(bytes.data), byteLength);
  return true;
}
void initializeSubModel(SubModel& s, Present<qn::RenderingSubMesh*> mesh, PassListArg passes,
                        std::vector<qn::scene::IMacroPatch> patches) {
  s.initialize(mesh.value, passes.list, patches);
}

// ---- records ------------------------------------------------------------------------------------------

qn::scene::InstancedAttributeBlock* makeBlock() { return new (std::nothrow) qn::scene::InstancedAttributeBlock(); }
qn::TypedArrayTemp<uint8_t> modelBufferOf(qn::scene::InstancedAttributeBlock& b) { return b.buffer; }
void setBuffer(qn::scene::InstancedAttributeBlock& b, AnyTypedBytes v) { b.buffer = v.view; }
std::vector<qn::TypedArray> viewsOf(qn::scene::InstancedAttributeBlock& b) { return b.views; }
void setViews(qn::scene::InstancedAttributeBlock& b, std::vector<qn::TypedArray> v) { b.views = std::move(v); }
std::vector<qn::gfx::Attribute> attributesOf(qn::scene::InstancedAttributeBlock& b) { return b.attributes; }
void setAttributes(qn::scene::InstancedAttributeBlock& b, std::vector<qn::gfx::Attribute> v) {
  b.attributes = std::move(v);
}

// IBlockRef.data: the script memory the pointer points into is kept on the record's script object under
// this key, so it lives as long as the record can be reached from script.
constexpr const char* kBlockDataKey = "__blockRefData";
struct BlockNames {
  const char* getName;
  const char* setName;
};
constexpr BlockNames kDataNames{"js_qn_scene_IBlockRef_data_get", "js_qn_scene_IBlockRef_data_set"};
constexpr BlockNames kCountNames{"js_qn_scene_IBlockRef_count_get", "js_qn_scene_IBlockRef_count_set"};

// Floats the held memory offers from the record's pointer on (0 when nothing is held).
size_t heldFloats(se::Object* self, const IBlockRef& ref) {
  if (self == nullptr || ref.data == nullptr) return 0;
  se::Value held;
  ScriptBytes bytes;
  if (!self->getProperty(kBlockDataKey, &held) || !sevalue_to_native(held, &bytes, nullptr)) return 0;
  const auto* p = reinterpret_cast<const uint8_t*>(ref.data);
  if (p < bytes.data || p > bytes.data + bytes.length) return 0;
  return static_cast<size_t>(bytes.data + bytes.length - p) / sizeof(float);
}

bool blockDataGet(se::State& s) {
  auto* ref = static_cast<IBlockRef*>(s.nativeThisObject());
  if (ref == nullptr) return true;
  if (ref->data == nullptr) {
    s.rval().setNull();
    return true;
  }
  // A copy of the floats the record names, never a view that could outlive the memory.
  const size_t floats = std::min(ref->count, heldFloats(s.thisObject(), *ref));
  se::HandleObject array(se::Object::createTypedArray(se::Object::TypedArrayType::FLOAT32, ref->data,
                                                      floats * sizeof(float)));
  s.rval().setObject(array.get());
  return true;
}

bool blockDataSet(se::State& s) {
  auto* ref = static_cast<IBlockRef*>(s.nativeThisObject());
  if (ref == nullptr) return true;
  const se::Value& v = s.args()[0];
  ScriptBytes bytes;
  if (!sevalue_to_native(v, &bytes, nullptr) || bytes.data == nullptr) {
    qn::kit::logConversionFailure(kModelMod, __LINE__, kDataNames.setName);
    return false;
  }
  if (ref->count > bytes.length / sizeof(float)) {
    qn::autobind::logRefused(kDataNames.setName, "count beyond the data");
    qn::kit::logConversionFailure(kModelMod, __LINE__, kDataNames.setName);
    return false;
  }
  s.thisObject()->setProperty(kBlockDataKey, v);
  ref->data = reinterpret_cast<float*>(bytes.data);
  return true;
}

bool blockCountGet(se::State& s) {
  auto* ref = static_cast<IBlockRef*>(s.nativeThisObject());
  if (ref == nullptr) return true;
  s.rval().setDouble(static_cast<double>(ref->count));
  return true;
}

bool blockCountSet(se::State& s) {
  auto* ref = static_cast<IBlockRef*>(s.nativeThisObject());
  if (ref == nullptr) return true;
  uint64_t count = 0;
  if (!qn::kit::fromScript(s.args()[0], &count, s.thisObject(), kModelMod)) {
    qn::kit::logConversionFailure(kModelMod, __LINE__, kCountNames.setName);
    return false;
  }
  if (ref->data != nullptr && count > heldFloats(s.thisObject(), *ref)) {
    qn::autobind::logRefused(kCountNames.setName, "count beyond the data");
    qn::kit::logConversionFailure(kModelMod, __LINE__, kCountNames.setName);
    return false;
  }
  ref->count = static_cast<size_t>(count);
  return true;
}
}  // namespace

// ---- conversions declared above -----------------------------------------------------------------------

bool sevalue_to_native(const se::Value& from, PassListArg* to, se::Object* ctx) {
  if (from.isNullOrUndefined()) return false;  // the engine refuses a missing list
  std::vector<qn::scene::Pass*> passes;
  if (!qn::kit::vectorFrom(from, &passes, ctx, kModelMod)) return false;
  if (passes.size() > SubModel::MAX_PASS_COUNT) return false;
  auto list = std::make_shared<SubModel::PassList>();
  list->reserve(passes.size());
  for (qn::scene::Pass* p : passes) {
    if (p == nullptr) return false;  // the engine walks the list without checking
    list->emplace_back(p);
  }
  to->list = std::move(list);
  return true;
}

bool sevalue_to_native(const se::Value& from, ShaderListArg* to, se::Object* ctx) {
  std::vector<qn::gfx::Shader*> shaders;
  if (!qn::kit::vectorFrom(from, &shaders, ctx, kModelMod)) return false;
  // The list rule reads a plain object, or a wrapper of another class, as no shader: refused instead.
  se::Value element;
  for (size_t i = 0; i < shaders.size(); ++i) {
    if (shaders[i] != nullptr) continue;
    if (!from.toObject()->getArrayElement(static_cast<uint32_t>(i), &element) || !element.isNullOrUndefined()) {
      return false;
    }
  }
  to->list.assign(shaders.begin(), shaders.end());
  return true;
}

bool sevalue_to_native(const se::Value& from, AnyTypedBytes* to, se::Object* /*ctx*/) {
  // Anything that is not a typed array leaves the view empty; this never fails.
  to->view.setScriptTypedArray(from.isObject() && from.toObject()->isTypedArray() ? from.toObject() : nullptr);
  return true;
}

bool js_register_qn_scene_Model(se::Object* ns) {
  using M = Model;
  QN_KIT_BEGIN(qn_scene, Model, qn::scene::Model, "Model", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_PROP(scene, &M::getScene, &setScene);
  QN_KIT_PROP_RO(_subModels, &subModelsOf);
  QN_KIT_PROP_RO(subModels, &subModelsOf);
  QN_KIT_PROP_RO(inited, &M::isInited);
  QN_KIT_PROP(_localDataUpdated, &M::isLocalDataUpdated, &setLocalDataUpdated);
  QN_KIT_PROP(_worldBounds, &M::getWorldBounds, &M::setWorldBounds);
  QN_KIT_PROP(worldBounds, &M::getWorldBounds, &M::setWorldBounds);
  QN_KIT_PROP(_modelBounds, &M::getModelBounds, &M::setModelBounds);
  QN_KIT_PROP(modelBounds, &M::getModelBounds, &M::setModelBounds);
  QN_KIT_PROP(worldBoundBuffer, &M::getWorldBoundBuffer, &M::setWorldBoundBuffer);
  QN_KIT_PROP(localBuffer, &M::getLocalBuffer, &M::setLocalBuffer);
  QN_KIT_PROP_RO(updateStamp, &M::getUpdateStamp);
  QN_KIT_PROP(receiveShadow, &M::isReceiveShadow, &M::setReceiveShadow);
  QN_KIT_PROP(castShadow, &M::isCastShadow, &M::setCastShadow);
  QN_KIT_PROP(shadowBias, &M::getShadowBias, &M::setShadowBias);
  QN_KIT_PROP(shadowNormalBias, &M::getShadowNormalBias, &M::setShadowNormalBias);
  QN_KIT_PROP(node, &M::getNode, &M::setNode);
  QN_KIT_PROP(transform, &M::getTransform, &M::setTransform);
  QN_KIT_PROP(visFlags, &visFlagsOf, &M::setVisFlags);
  QN_KIT_PROP(enabled, &M::isEnabled, &M::setEnabled);
  QN_KIT_PROP(type, &M::getType, &M::setType);
  QN_KIT_PROP(isDynamicBatching, &M::isDynamicBatching, &M::setDynamicBatching);
  QN_KIT_PROP(priority, &M::getPriority, &M::setPriority);
  QN_KIT_PROP(tetrahedronIndex, &M::getTetrahedronIndex, &M::setTetrahedronIndex);
  QN_KIT_PROP(useLightProbe, &M::getUseLightProbe, &M::setUseLightProbe);
  QN_KIT_PROP(bakeToReflectionProbe, &M::getBakeToReflectionProbe, &M::setBakeToReflectionProbe);
  QN_KIT_PROP(reflectionProbeType, &M::getReflectionProbeType, &M::setReflectionProbeType);
  QN_KIT_PROP(receiveDirLight, &M::getReceiveDirLight, &M::setReceiveDirLight);
  QN_KIT_PROP(reflectionProbeId, &M::getReflectionProbeId, &M::setReflectionProbeId);
  QN_KIT_PROP(reflectionProbeBlendId, &M::getReflectionProbeBlendId, &M::setReflectionProbeBlendId);
  QN_KIT_PROP(reflectionProbeBlendWeight, &M::getReflectionProbeBlendWeight,
              &M::setReflectionProbeBlendWeight);

  // Virtual operations: member pointers call the most derived override.
  QN_KIT_METHOD(destroy);
  QN_KIT_METHOD(initSubModel);
  QN_KIT_METHOD(getMacroPatches);
  QN_KIT_METHOD(setSubModelMaterial);
  QN_KIT_METHOD(_updateInstancedAttributes);
  QN_KIT_METHOD(updateTransform);
  QN_KIT_METHOD(updateUBOs);
  QN_KIT_METHOD(_updateLocalDescriptors);
  QN_KIT_METHOD(_updateLocalSHDescriptors);
  QN_KIT_METHOD(_updateWorldBoundDescriptors);

  QN_KIT_METHOD_FN(createBoundingShape, &createBoundingShape);
  QN_KIT_METHOD(initialize);
  QN_KIT_METHOD(initLightingmap);
  QN_KIT_METHOD(_initLocalDescriptors);
  QN_KIT_METHOD(_initLocalSHDescriptors);
  QN_KIT_METHOD(initWorldBoundDescriptors);
  QN_KIT_METHOD(onGlobalPipelineStateChanged);
  QN_KIT_METHOD(onMacroPatchesStateChanged);
  QN_KIT_METHOD(onGeometryChanged);
  QN_KIT_METHOD(setSubModelMesh);
  QN_GFX_CHECKED(setInstancedAttribute, &setModelInstancedAttribute);
  QN_KIT_METHOD(updateWorldBound);
  QN_KIT_METHOD(updateWorldBoundsForJSSkinningModel);
  QN_KIT_METHOD_FN(updateWorldBoundsForJSBakedSkinningModel, &updateBakedBounds);
  QN_KIT_METHOD(updateLightingmap);
  QN_KIT_METHOD(clearSHUBOs);
  QN_KIT_METHOD(updateSHUBOs);
  QN_KIT_METHOD(updateWorldBoundUBOs);
  QN_KIT_METHOD(updateLocalShadowBias);
  QN_KIT_METHOD(updateReflectionProbeCubemap);
  QN_KIT_METHOD(updateReflectionProbePlanarMap);
  QN_KIT_METHOD(updateReflectionProbeId);
  QN_KIT_METHOD(updateReflectionProbeDataMap);
  QN_KIT_METHOD(updateReflectionProbeBlendCubemap);
  QN_KIT_METHOD(attachToScene);
  QN_KIT_METHOD(detachFromScene);
  QN_KIT_METHOD(setLocalSHBuffer);
  QN_GFX_CHECKED(setBounds, &setBounds);
  QN_KIT_METHOD(showTetrahedron);
  QN_KIT_METHOD(getLocalSHBuffer);
  QN_KIT_METHOD_FN(getLocalSHData, &shDataOf);
  QN_KIT_METHOD(invalidateLocalData);
  QN_KIT_METHOD(setCalledFromJS);
  QN_KIT_METHOD_FN(isModelImplementedInJS, &implementedInJS);
  QN_KIT_END();
}

bool js_register_qn_scene_InstancedAttributeBlock(se::Object* ns) {
  // The script name differs from the native one: constructor and finaliser take the native name.
  QN_KIT_BEGIN_RENAMED(qn_scene, InstancedAttributeBlock, IInstancedAttributeBlock, qn::scene::InstancedAttributeBlock,
                       "IInstancedAttributeBlock", nullptr);
  QN_KIT_CTOR_HOLDER(Shared, &makeBlock);
  QN_KIT_PROP(buffer, &modelBufferOf, &setBuffer);
  QN_KIT_PROP(views, &viewsOf, &setViews);
  QN_KIT_PROP(attributes, &attributesOf, &setAttributes);
  QN_KIT_END();
}

bool js_register_qn_scene_SubModel(se::Object* ns) {
  using S = SubModel;
  QN_KIT_BEGIN(qn_scene, SubModel, qn::scene::SubModel, "SubModel", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_PROP(passes, &modelPassesOf, &setPasses);
  QN_KIT_PROP(shaders, &modelShadersOf, &setModelShaders);
  QN_KIT_PROP(subMesh, &S::getSubMesh, &setSubMesh);
  QN_KIT_PROP(priority, &modelPriorityOf, &setModelPriority);
  QN_KIT_PROP(inputAssembler, &S::getInputAssembler, &S::setInputAssembler);
  QN_KIT_PROP(descriptorSet, &S::getDescriptorSet, &S::setDescriptorSet);
  QN_KIT_PROP_RO(patches, &patchesOf);
  QN_KIT_METHOD(update);
  QN_KIT_METHOD(getShader);
  QN_KIT_METHOD(getPass);
  QN_KIT_METHOD(setWorldBoundDescriptorSet);
  QN_KIT_METHOD(setOwner);
  QN_GFX_CHECKED(setInstancedAttribute, &setSubModelInstancedAttribute);
  QN_KIT_METHOD(getWorldBoundDescriptorSet);
  QN_KIT_METHOD(getOwner);
  QN_KIT_METHOD(getId);
  QN_KIT_METHOD_FN(initialize, &initializeSubModel);
  QN_KIT_METHOD(destroy);
  QN_KIT_METHOD(onPipelineStateChanged);
  QN_KIT_METHOD(onMacroPatchesStateChanged);
  QN_KIT_METHOD(onGeometryChanged);
  QN_KIT_METHOD(getReflectionProbeType);
  QN_KIT_METHOD(setReflectionProbeType);
  QN_KIT_END();
}

bool js_register_qn_scene_PassDynamicsValue(se::Object* ns) {
  QN_KIT_BEGIN(qn_scene, PassDynamicsValue, qn::scene::PassDynamicsValue, "PassDynamicsValue", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(dirty);
  QN_KIT_FIELD(value);
  QN_KIT_END();
}

bool js_register_qn_scene_IBlockRef(se::Object* ns) {
  QN_KIT_BEGIN(qn_scene, IBlockRef, qn::scene::IBlockRef, "IBlockRef", nullptr);
  QN_KIT_CTOR_DEFAULT();
  kitClass.property("data", &qn::kit::getterEntry<kDataNames, &blockDataGet>,
                    &qn::kit::setterEntry<kDataNames, &blockDataSet>, kDataNames.getName, kDataNames.setName);
  kitClass.property("count", &qn::kit::getterEntry<kCountNames, &blockCountGet>,
                    &qn::kit::setterEntry<kCountNames, &blockCountSet>, kCountNames.getName, kCountNames.setName);
  QN_KIT_FIELD(offset);
  QN_KIT_END();
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
