// The classic pipeline's shadow infos, instancing, global descriptor sets and scene data on "nr". Matrices,
// atlases and render objects read through a getter are views that keep their owner's script object (and so
// the owner) alive; frustums and boxes are handed out as copies of their own; item and object lists are
// copied both ways; the scene data's settings objects are views that keep the scene data alive.
#include <algorithm>
#include <cstring>

#include "base/Log.h"
#include "bindings/auto/jsb_pipeline_auto.h"
#include "bindings/kit/DetachOnDelete.h"
#include "core/assets/Material.h"
#include "geometry/AABB.h"
#include "geometry/Frustum.h"
#include "gi/light-probe/LightProbe.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/pipeline/GlobalDSManager.h"
#include "renderer/pipeline/InstancedBuffer.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "renderer/pipeline/deferred/LightingStage.h"
#include "renderer/pipeline/shadow/CSMLayers.h"
#include "scene/Ambient.h"
#include "scene/DirectionalLight.h"
#include "scene/Fog.h"
#include "scene/Model.h"
#include "scene/Octree.h"
#include "scene/Pass.h"
#include "scene/PostSettings.h"
#include "scene/Shadow.h"
#include "scene/Skin.h"
#include "scene/Skybox.h"
#include "scene/SubModel.h"

// The leading :: lets the name resolve to the shared pipeline module wherever a kit macro expands
// it, including inside a function or an unnamed namespace. It has to stand above the first kit
// macro that uses it.
#define QN_KIT_MODULE ::qn::autobind::kPipelineModule

// These define the globals that the header only declares. A class added to this source needs a
// line here, an entry in QN_PIPELINE_LATER_CLASSES, which yields both its declaration and its
// registration call, and a js_register function below. Without the line here the declared globals
// have no definition to link against.
QN_PIPELINE_GLOBALS(ShadowTransformInfo)
QN_PIPELINE_GLOBALS(CSMLayerInfo)
QN_PIPELINE_GLOBALS(CSMLayers)
QN_PIPELINE_GLOBALS(GlobalDSManager)
QN_PIPELINE_GLOBALS(InstancedItem)
QN_PIPELINE_GLOBALS(InstancedBuffer)
QN_PIPELINE_GLOBALS(RenderElem)
QN_PIPELINE_GLOBALS(PipelineSceneData)

namespace {
using namespace qn::pipeline;  // NOLINT: the module's own namespace
using qn::geometry::AABB;
using qn::geometry::Frustum;

// Shapes a shadow info keeps by value: script gets a shape of its own (a counted shape wrapper over an
// embedded member would release storage it does not own).
Frustum* validFrustum(const ShadowTransformInfo& i) { return new (std::nothrow) Frustum(i.getValidFrustum()); }
// Each call allocates a new copy, so script changes to the returned shape do not reach the info,
// and two calls give two separate shapes. The nothrow form yields null when memory runs out
// instead of throwing. The pointer is handed over through the factory binding below.
Frustum* splitFrustum(const ShadowTransformInfo& i) { return new (std::nothrow) Frustum(i.getSplitFrustum()); }
Frustum* lightViewFrustum(const ShadowTransformInfo& i) { return new (std::nothrow) Frustum(i.getLightViewFrustum()); }
AABB* castBox(const ShadowTransformInfo& i) { return new (std::nothrow) AABB(i.getCastLightViewBoundingBox()); }
// Returned by value, so adding to the script array leaves the info's list as it was;
// setShadowObjects or addShadowObject changes the real one. The copied records still point at the
// same models, since a RenderObject holds its model by pointer.
std::vector<RenderObject> shadowObjects(const ShadowTransformInfo& i) { return i.getShadowObjects(); }
// Present refuses an undefined or null light before the body runs, so light.value can be passed on
// without a check here.
void createMatrix(ShadowTransformInfo& i, const Frustum& split, qn::kit::Present<qn::scene::DirectionalLight*> light,
                  float width, bool onlyForCulling) {
  i.createMatrix(split, light.value, width, onlyForCulling);
}
// Script passes the matrix last while the native call takes it first, so the arguments are
// reordered by hand. A script call with (10, 20, 1, 100, m) reaches the engine as (m, 10, 20, 1,
// 100). The four floats share one type, so the compiler would not notice two of them being
// swapped.
void validOrtho(ShadowTransformInfo& i, float w, float h, float n, float f, const qn::Mat4& m) {
  i.calculateValidFrustumOrtho(m, w, h, n, f);
}
// The same move of the matrix from last to first: (0.1, 50, 1.5, 1, m) becomes (m, 0.1, 50, 1.5,
// 1), that is start, end, aspect and fov in unchanged order.
void splitFrustumOf(ShadowTransformInfo& i, float start, float end, float aspect, float fov, const qn::Mat4& m) {
  i.calculateSplitFrustum(m, start, end, aspect, fov);
}

// Returns the layer itself, not a copy, so changes made through the view act on these layers. The
// dereference requires that the special layer exists; layerAt, by contrast, returns a pointer
// wrapper because its result may be null.
ShadowTransformInfo& specialLayer(CSMLayers& l) { return *l.getSpecialLayer(); }
// The cascade of a level (0-3) as a view kept with the layers; null outside that range.
qn::kit::Borrowed<CSMLayerInfo> layerAt(CSMLayers& l, int32_t level) { return {l.getLayer(level)}; }
// This and layerObjects copy two separate lists, each with its own add and clear methods; changing
// a returned array changes neither.
std::vector<RenderObject> castObjects(const CSMLayers& l) { return l.getCastShadowObjects(); }
std::vector<RenderObject> layerObjects(const CSMLayers& l) { return l.getLayerObjects(); }

void activateDS(GlobalDSManager& m, qn::kit::Present<qn::gfx::Device*> device) { m.activate(device.value); }
// The light is needed to find or create its set, so a missing one is refused before the manager is
// asked and no set can be created for null.
qn::gfx::DescriptorSet* descriptorSetFor(GlobalDSManager& m, qn::kit::Present<qn::scene::Light*> light) {
  return m.getOrCreateDescriptorSet(light.value);
}

// An item's instance bytes: read as a copy, written by copying into the item's own block (never more than
// capacity x stride bytes); an item without a block of its own takes nothing.
std::vector<uint8_t> itemData(const InstancedItem& item) {
  // No block reads as an empty list, not as null, so script can take the length without a check.
  if (item.data == nullptr) return {};
  // The copy spans the full capacity: capacity 32 with stride 64 gives 2048 bytes. Capacity is
  // widened to size_t before the multiplication so that the product is formed in that type. Both
  // fields have to describe the block that data points to, because they are the only source of its
  // length.
  return std::vector<uint8_t>(item.data, item.data + static_cast<size_t>(item.capacity) * item.stride);
}
void setItemData(InstancedItem& item, const std::vector<uint8_t>& bytes) {
  // Room is the most that may be written. With capacity 4 and stride 16 it is 64: giving 80 bytes
  // logs a line and copies the first 64, while giving 40 overwrites the first 40 and leaves the
  // last 24 as they were. The block is never reallocated or resized here.
  const size_t room = item.data == nullptr ? 0 : static_cast<size_t>(item.capacity) * item.stride;
  // Too much data is only logged, and the function goes on to copy what fits. For an item without
  // a block, an empty list passes silently since 0 is not more than 0.
  if (bytes.size() > room) {
    QN_LOGE("[warn] InstancedItem.data: %zu bytes given, the item holds %zu; %s", bytes.size(), room,
            room == 0 ? "nothing copied" : "the rest dropped");
  }
  // The room test keeps a null data pointer away from memcpy, and the smaller of the two sizes
  // bounds both the read from bytes and the write into the item.
  if (room != 0) std::memcpy(item.data, bytes.data(), std::min(room, bytes.size()));
}
// The list is wrapped in a type of its own instead of being returned as a plain vector, so the
// module's conversion for that type handles it.
qn::pipeline_script::InstancedItemCopies instances(const InstancedBuffer& b) { return {b.getInstances()}; }
InstancedBuffer* makeInstancedBuffer(qn::scene::Pass* pass) { return new (std::nothrow) InstancedBuffer(pass); }
// The engine returns a const pass; the cast drops that so the pointer has the type the binding
// wraps. It is the buffer's actual pass, so changes script makes through it are seen by the
// engine.
qn::scene::Pass* bufferPass(const InstancedBuffer& b) { return const_cast<qn::scene::Pass*>(b.getPass()); }
void setBufferPass(InstancedBuffer& b, qn::scene::Pass* pass) { b.setPass(pass); }
std::vector<uint32_t> offsets(const InstancedBuffer& b) { return b.dynamicOffsets(); }
// Two wrappers, one for each script form of merge. This one calls the native two-argument form, so
// the shader is left to the engine; merge3 passes the caller's shader on.
void merge2(InstancedBuffer& b, qn::kit::Present<qn::scene::SubModel*> sm, uint32_t pass) { b.merge(sm.value, pass); }
void merge3(InstancedBuffer& b, qn::kit::Present<qn::scene::SubModel*> sm, uint32_t pass, qn::gfx::Shader* shader) {
  b.merge(sm.value, pass, shader);
}
void upload(InstancedBuffer& b, qn::kit::Present<qn::gfx::CommandBuffer*> cb) { b.uploadBuffers(cb.value); }

// Settings objects the scene data owns: views that keep the scene data alive, so none outlives it.
qn::scene::Fog& fog(PipelineSceneData& d) { return *d.getFog(); }
// As with the other getters here that return a reference, the dereference requires that the scene
// data already holds the object.
qn::scene::Ambient& ambient(PipelineSceneData& d) { return *d.getAmbient(); }
qn::scene::Skybox& skybox(PipelineSceneData& d) { return *d.getSkybox(); }
qn::scene::Shadows& shadows(PipelineSceneData& d) { return *d.getShadows(); }
qn::scene::Skin& skin(PipelineSceneData& d) { return *d.getSkin(); }
qn::scene::PostSettings& postSettings(PipelineSceneData& d) { return *d.getPostSettings(); }
qn::scene::Octree& octree(PipelineSceneData& d) { return *d.getOctree(); }
// Returned as a pointer, unlike its neighbours, so absent light probes are passed on as null and
// not dereferenced.
qn::gi::LightProbes* lightProbes(PipelineSceneData& d) { return d.getLightProbes(); }
CSMLayers& csmLayers(PipelineSceneData& d) { return *d.getCSMLayers(); }
bool isHDR(const PipelineSceneData& d) { return d.isHDR(); }
void setHDR(PipelineSceneData& d, bool v) { d.setHDR(v); }
float sceneShadingScale(const PipelineSceneData& d) { return d.getShadingScale(); }
void setSceneShadingScale(PipelineSceneData& d, float v) { d.setShadingScale(v); }
bool csmSupported(const PipelineSceneData& d) { return d.getCSMSupported(); }
qn::scene::Model* standardSkinModel(const PipelineSceneData& d) { return d.getStandardSkinModel(); }
void setStandardSkinModel(PipelineSceneData& d, qn::scene::Model* m) { d.setStandardSkinModel(m); }
qn::scene::Model* skinMaterialModel(const PipelineSceneData& d) { return d.getSkinMaterialModel(); }
void setSkinMaterialModel(PipelineSceneData& d, qn::scene::Model* m) { d.setSkinMaterialModel(m); }
std::vector<qn::scene::Light*> sceneDataValidLights(const PipelineSceneData& d) {
  std::vector<qn::scene::Light*> out;
  // Builds a new list on each read, so pushing to the returned array does not add a light; assign
  // the property or call addValidPunctualLight for that. The lights themselves are the engine's,
  // with const cast away for the binding.
  for (const auto* l : d.getValidPunctualLights()) out.push_back(const_cast<qn::scene::Light*>(l));
  return out;
}
// A list of lights without holes: a null (or missing) light is refused and the list kept.
bool setValidLights(PipelineSceneData& d, const std::vector<qn::scene::Light*>& lights) {
  // The whole list is checked before anything is cleared, so the change is all or nothing: [a,
  // null, b] leaves the previous lights in place. An empty list passes the check and simply clears
  // them.
  if (std::find(lights.begin(), lights.end(), nullptr) != lights.end()) {
    QN_LOGE("[warn] validPunctualLights: a null light is refused; the list is kept");
    // False reports the refusal to the binding, while the log line gives the reason.
    return false;
  }
  // Clearing first makes the assignment replace the old lights; without it the new ones would be
  // appended. They are then added in the order given.
  d.clearValidPunctualLights();
  for (auto* l : lights) d.addValidPunctualLight(l);
  return true;
}
// Keeps the same rule as setValidLights for a single light: null is refused, here by Present, so
// neither script path puts a hole in the list.
void addValidLight(PipelineSceneData& d, qn::kit::Present<qn::scene::Light*> light) { d.addValidPunctualLight(light.value); }
void activateScene(PipelineSceneData& d, qn::kit::Present<qn::gfx::Device*> device) { d.activate(device.value); }
// Both the light and the framebuffer must be present, so script cannot use this call to clear a
// light's framebuffer by passing null.
void setSceneDataShadowFramebuffer(PipelineSceneData& d, qn::kit::Present<qn::scene::Light*> light,
                          qn::kit::Present<qn::gfx::Framebuffer*> fb) {
  d.setShadowFramebuffer(light.value, fb.value);
}
std::vector<qn::Material*> geometryMaterials(const PipelineSceneData& d) {
  std::vector<qn::Material*> out;
  // The engine holds its materials in smart pointers; the list carries the plain pointers, in the
  // same order, so an index means the same material on both sides.
  for (const auto& m : d.getGeometryRendererMaterials()) out.push_back(m.get());
  return out;
}
std::vector<qn::scene::Pass*> geometryPasses(const PipelineSceneData& d) { return d.getGeometryRendererPasses(); }
std::vector<qn::gfx::Shader*> geometryShaders(const PipelineSceneData& d) { return d.getGeometryRendererShaders(); }
}  // namespace

// Has to run before the CSMLayerInfo registration, which reads this class's prototype. The order
// in QN_PIPELINE_LATER_CLASSES ensures that.
bool js_register_qn_pipeline_ShadowTransformInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_pipeline, ShadowTransformInfo, ShadowTransformInfo, "ShadowTransformInfo", nullptr);
  QN_KIT_CTOR(&qn::kit::make<ShadowTransformInfo, int32_t>);
  QN_KIT_METHOD(getLevel);
  QN_KIT_METHOD_FN(getShadowObjects, &shadowObjects);
  QN_KIT_METHOD(setShadowObjects);
  QN_KIT_METHOD(addShadowObject);
  QN_KIT_METHOD(clearShadowObjects);
  QN_KIT_METHOD(getShadowCameraFar);
  QN_KIT_METHOD(setShadowCameraFar);
  QN_KIT_METHOD(getMatShadowView);  // views keep this info alive
  QN_KIT_METHOD(setMatShadowView);
  QN_KIT_METHOD(getMatShadowProj);
  QN_KIT_METHOD(setMatShadowProj);
  QN_KIT_METHOD(getMatShadowViewProj);
  QN_KIT_METHOD(setMatShadowViewProj);
  // These four use the factory form because their functions return newly allocated shapes, whereas
  // the matrix getters above return members of the info.
  QN_KIT_METHOD_FACTORY_FN(getValidFrustum, &validFrustum);
  QN_KIT_METHOD_FACTORY_FN(getSplitFrustum, &splitFrustum);
  QN_KIT_METHOD_FACTORY_FN(getLightViewFrustum, &lightViewFrustum);
  QN_KIT_METHOD_FACTORY_FN(getCastLightViewBoundingBox, &castBox);
  QN_KIT_METHOD_FN(createMatrix, &createMatrix);
  QN_KIT_METHOD(copyToValidFrustum);
  QN_KIT_METHOD_FN(calculateValidFrustumOrtho, &validOrtho);
  QN_KIT_METHOD_FN(calculateSplitFrustum, &splitFrustumOf);
  QN_KIT_END();
}

bool js_register_qn_pipeline_CSMLayerInfo(se::Object* ns) {
  // The prototype passed here gives script the inherited methods, such as getLevel and the matrix
  // accessors, so only the members specific to a cascade are listed below. It is filled in when
  // ShadowTransformInfo registers; read earlier, it would not yet refer to that class.
  QN_KIT_BEGIN(qn_pipeline, CSMLayerInfo, CSMLayerInfo, "CSMLayerInfo", js_qn_pipeline_ShadowTransformInfo_proto);
  QN_KIT_BASE(ShadowTransformInfo);
  QN_KIT_CTOR(&qn::kit::make<CSMLayerInfo, int32_t>);
  QN_KIT_METHOD(getSplitCameraNear);
  QN_KIT_METHOD(setSplitCameraNear);
  QN_KIT_METHOD(getSplitCameraFar);
  QN_KIT_METHOD(setSplitCameraFar);
  QN_KIT_METHOD(getCSMAtlas);  // a view that keeps this info alive
  QN_KIT_METHOD(setCSMAtlas);
  QN_KIT_END();
}

bool js_register_qn_pipeline_CSMLayers(se::Object* ns) {
  QN_KIT_BEGIN(qn_pipeline, CSMLayers, CSMLayers, "CSMLayers", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_METHOD_FN(getSpecialLayer, &specialLayer);
  QN_KIT_METHOD_FN(getLayer, &layerAt);
  QN_KIT_METHOD(getLevelCount);
  QN_KIT_METHOD(getShadowDistance);
  QN_KIT_METHOD_FN(getCastShadowObjects, &castObjects);
  QN_KIT_METHOD(addCastShadowObject);
  QN_KIT_METHOD(clearCastShadowObjects);
  QN_KIT_METHOD_FN(getLayerObjects, &layerObjects);
  QN_KIT_METHOD(addLayerObject);
  QN_KIT_METHOD(clearLayerObjects);
  QN_KIT_END();
}

bool js_register_qn_pipeline_GlobalDSManager(se::Object* ns) {
  // Handed out by its owner, which deletes it: kept wrappers are detached as it goes.
  qn::kit::detachWrappersOnDelete<GlobalDSManager>();
  QN_KIT_BEGIN(qn_pipeline, GlobalDSManager, GlobalDSManager, "GlobalDSManager", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_METHOD(getLinearSampler);
  QN_KIT_METHOD(getPointSampler);
  QN_KIT_METHOD(getDescriptorSetLayout);
  QN_KIT_METHOD(getGlobalDescriptorSet);
  QN_KIT_METHOD_FN(activate, &activateDS);
  QN_KIT_METHOD(bindBuffer);
  QN_KIT_METHOD(bindTexture);
  QN_KIT_METHOD(bindSampler);
  QN_KIT_METHOD(update);
  QN_KIT_METHOD_FN(getOrCreateDescriptorSet, &descriptorSetFor);
  QN_KIT_METHOD(destroy);
  QN_KIT_STATIC(setDescriptorSetLayout);
  QN_KIT_END();
}

bool js_register_qn_pipeline_InstancedItem(se::Object* ns) {
  QN_KIT_BEGIN(qn_pipeline, InstancedItem, InstancedItem, "InstancedItem", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(capacity);
  QN_KIT_FIELD(vb);
  // Bound through functions and not as a field because data is a bare pointer: its length is known
  // only from capacity and stride. Set those before assigning data, since the room is computed
  // from their values at that moment.
  QN_KIT_PROP(data, &itemData, &setItemData);
  QN_KIT_FIELD(ia);
  QN_KIT_FIELD(stride);
  QN_KIT_FIELD(shader);
  QN_KIT_FIELD(descriptorSet);
  QN_KIT_FIELD(lightingMap);
  QN_KIT_FIELD(reflectionProbeCubemap);
  QN_KIT_FIELD(reflectionProbePlanarMap);
  QN_KIT_FIELD(reflectionProbeType);
  QN_KIT_FIELD(reflectionProbeBlendCubemap);
  QN_KIT_FIELD(drawInfo);
  QN_KIT_END();
}

bool js_register_qn_pipeline_InstancedBuffer(se::Object* ns) {
  QN_KIT_BEGIN(qn_pipeline, InstancedBuffer, InstancedBuffer, "InstancedBuffer", nullptr);
  QN_KIT_CTOR(&makeInstancedBuffer);
  QN_KIT_METHOD(destroy);
  // The two signatures must be declared before the family line, which refers to them by the
  // generated names kit_sig_merge_0 and kit_sig_merge_1. A further form of merge needs its own
  // number and a place in that list.
  QN_KIT_SIG(merge, 0, &merge2);
  QN_KIT_SIG(merge, 1, &merge3);
  QN_KIT_METHOD_FAMILY(merge, kit_sig_merge_0, kit_sig_merge_1);
  QN_KIT_METHOD_FN(uploadBuffers, &upload);
  QN_KIT_METHOD(clear);
  QN_KIT_METHOD(setDynamicOffset);
  QN_KIT_METHOD_FN(getInstances, &instances);
  QN_KIT_METHOD_FN(getPass, &bufferPass);
  QN_KIT_METHOD_FN(setPass, &setBufferPass);
  QN_KIT_METHOD(hasPendingModels);
  QN_KIT_METHOD_FN(dynamicOffsets, &offsets);
  QN_KIT_END();
}

bool js_register_qn_pipeline_RenderElem(se::Object* ns) {
  QN_KIT_BEGIN(qn_pipeline, RenderElem, RenderElem, "RenderElem", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(renderObject);  // a view that keeps this element alive
  QN_KIT_FIELD(set);
  QN_KIT_FIELD(modelIndex);
  QN_KIT_FIELD(passIndex);
  QN_KIT_END();
}

bool js_register_qn_pipeline_PipelineSceneData(se::Object* ns) {
  QN_KIT_BEGIN(qn_pipeline, PipelineSceneData, PipelineSceneData, "PipelineSceneData", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_PROP(isHDR, &isHDR, &setHDR);
  QN_KIT_PROP(shadingScale, &sceneShadingScale, &setSceneShadingScale);
  // Read-only means script cannot replace the settings object; its own properties can still be
  // changed through the view, and that acts on the scene data.
  QN_KIT_PROP_RO(fog, &fog);
  QN_KIT_PROP_RO(ambient, &ambient);
  QN_KIT_PROP_RO(skybox, &skybox);
  QN_KIT_PROP_RO(shadows, &shadows);
  QN_KIT_PROP_RO(csmLayers, &csmLayers);
  QN_KIT_PROP_RO(octree, &octree);
  QN_KIT_PROP_RO(skin, &skin);
  QN_KIT_PROP_RO(lightProbes, &lightProbes);
  QN_KIT_PROP_RO(postSettings, &postSettings);
  // Assigning replaces the whole list through setValidLights; the add and clear methods below
  // change the same list step by step.
  QN_KIT_PROP(validPunctualLights, &sceneDataValidLights, &setValidLights);
  // The property only reads; script changes the value through the setCSMSupported method below.
  QN_KIT_PROP_RO(csmSupported, &csmSupported);
  QN_KIT_PROP(standardSkinModel, &standardSkinModel, &setStandardSkinModel);
  QN_KIT_PROP(skinMaterialModel, &skinMaterialModel, &setSkinMaterialModel);
  QN_KIT_METHOD_FN(activate, &activateScene);
  QN_KIT_METHOD(destroy);
  QN_KIT_METHOD(updatePipelineSceneData);
  QN_KIT_METHOD_FN(setShadowFramebuffer, &setSceneDataShadowFramebuffer);
  // Uses the same function as the octree property, so both routes lead to the same octree and a
  // change to that function affects both.
  QN_KIT_METHOD_FN(getOctree, &octree);
  QN_KIT_METHOD(getOcclusionQueryInputAssembler);
  QN_KIT_METHOD(getOcclusionQueryPass);
  QN_KIT_METHOD(getOcclusionQueryShader);
  QN_KIT_METHOD_FN(getGeometryRendererMaterials, &geometryMaterials);
  QN_KIT_METHOD_FN(getGeometryRendererPasses, &geometryPasses);
  QN_KIT_METHOD_FN(getGeometryRendererShaders, &geometryShaders);
  QN_KIT_METHOD(getDebugRendererPass);
  QN_KIT_METHOD(getDebugRendererShader);
  QN_KIT_METHOD(addRenderObject);
  QN_KIT_METHOD(clearRenderObjects);
  QN_KIT_METHOD_FN(addValidPunctualLight, &addValidLight);
  QN_KIT_METHOD(clearValidPunctualLights);
  QN_KIT_METHOD(setCSMSupported);
  QN_KIT_END();
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
