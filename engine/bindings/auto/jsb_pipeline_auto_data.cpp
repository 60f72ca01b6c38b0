// The classic pipeline's shadow infos, instancing, global descriptor sets and scene data on "nr". Matrices,
// atlases and render objects read through a getter are views that keep their owner's script object (and so
// the owner) alive; frustums and boxes are handed out as copies of their own; item and object lists are
// copied both ways; the scene data's settings objects are views that keep the scene data alive.
#include <algorithm>
#include <cstring>

#include "base/Log.h"
#include "bindings/auto/jsb_pipeline_auto.h"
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

#define QN_KIT_MODULE ::qn::autobind::kPipelineModule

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
Frustum* splitFrustum(const ShadowTransformInfo& i) { return new (std::nothrow) Frustum(i.getSplitFrustum()); }
Frustum* lightViewFrustum(const ShadowTransformInfo& i) { return new (std::nothrow) Frustum(i.getLightViewFrustum()); }
AABB* castBox(const ShadowTransformInfo& i) { return new (std::nothrow) AABB(i.getCastLightViewBoundingBox()); }
std::vector<RenderObject> shadowObjects(const ShadowTransformInfo& i) { return i.getShadowObjects(); }
void createMatrix(ShadowTransformInfo& i, const Frustum& split, qn::kit::Present<qn::scene::DirectionalLight*> light,
                  float width, bool onlyForCulling) {
  i.createMatrix(split, light.value, width, onlyForCulling);
}
void validOrtho(ShadowTransformInfo& i, float w, float h, float n, float f, const qn::Mat4& m) {
  i.calculateValidFrustumOrtho(m, w, h, n, f);
}
void splitFrustumOf(ShadowTransformInfo& i, float start, float end, float aspect, float fov, const qn::Mat4& m) {
  i.calculateSplitFrustum(m, start, end, aspect, fov);
}

ShadowTransformInfo& specialLayer(CSMLayers& l) { return *l.getSpecialLayer(); }
// The cascade of a level (0-3) as a view kept with the layers; null outside that range.
CSMLayerInfo* layerAt(CSMLayers& l, int32_t level) { return l.getLayer(level); }
std::vector<RenderObject> castObjects(const CSMLayers& l) { return l.getCastShadowObjects(); }
std::vector<RenderObject> layerObjects(const CSMLayers& l) { return l.getLayerObjects(); }

void activateDS(GlobalDSManager& m, qn::kit::Present<qn::gfx::Device*> device) { m.activate(device.value); }
qn::gfx::DescriptorSet* descriptorSetFor(GlobalDSManager& m, qn::kit::Present<qn::scene::Light*> light) {
  return m.getOrCreateDescriptorSet(light.value);
}

// An item's instance bytes: read as a copy, written by copying into the item's own block (never more than
// capacity x stride bytes); an item without a block of its own takes nothing.
std::vector<uint8_t> itemData(const InstancedItem& item) {
  if (item.data == nullptr) return {};
  return std::vector<uint8_t>(item.data, item.data + static_cast<size_t>(item.capacity) * item.stride);
}
void setItemData(InstancedItem& item, const std::vector<uint8_t>& bytes) {
  const size_t room = item.data == nullptr ? 0 : static_cast<size_t>(item.capacity) * item.stride;
  if (bytes.size() > room) {
    QN_LOGE("[warn] InstancedItem.data: %zu bytes given, the item holds %zu; %s", bytes.size(), room,
            room == 0 ? "nothing copied" : "the rest dropped");
  }
  if (room != 0) std::memcpy(item.data, bytes.data(), std::min(room, bytes.size()));
}
qn::pipeline_script::InstancedItemCopies instances(const InstancedBuffer& b) { return {b.getInstances()}; }
InstancedBuffer* makeInstancedBuffer(qn::scene::Pass* pass) { return new (std::nothrow) InstancedBuffer(pass); }
qn::scene::Pass* bufferPass(const InstancedBuffer& b) { return const_cast<qn::scene::Pass*>(b.getPass()); }
void setBufferPass(InstancedBuffer& b, qn::scene::Pass* pass) { b.setPass(pass); }
std::vector<uint32_t> offsets(const InstancedBuffer& b) { return b.dynamicOffsets(); }
void merge2(InstancedBuffer& b, qn::kit::Present<qn::scene::SubModel*> sm, uint32_t pass) { b.merge(sm.value, pass); }
void merge3(InstancedBuffer& b, qn::kit::Present<qn::scene::SubModel*> sm, uint32_t pass, qn::gfx::Shader* shader) {
  b.merge(sm.value, pass, shader);
}
void upload(InstancedBuffer& b, qn::kit::Present<qn::gfx::CommandBuffer*> cb) { b.uploadBuffers(cb.value); }

// Settings objects the scene data owns: views that keep the scene data alive, so none outlives it.
qn::scene::Fog& fog(PipelineSceneData& d) { return *d.getFog(); }
qn::scene::Ambient& ambient(PipelineSceneData& d) { return *d.getAmbient(); }
qn::scene::Skybox& skybox(PipelineSceneData& d) { return *d.getSkybox(); }
qn::scene::Shadows& shadows(PipelineSceneData& d) { return *d.getShadows(); }
qn::scene::Skin& skin(PipelineSceneData& d) { return *d.getSkin(); }
qn::scene::PostSettings& postSettings(PipelineSceneData& d) { return *d.getPostSettings(); }
qn::scene::Octree& octree(PipelineSceneData& d) { return *d.getOctree(); }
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
std::vector<qn::scene::Light*> validLights(const PipelineSceneData& d) {
  std::vector<qn::scene::Light*> out;
  for (const auto* l : d.getValidPunctualLights()) out.push_back(const_cast<qn::scene::Light*>(l));
  return out;
}
// A list of lights without holes: a null (or missing) light is refused and the list kept.
bool setValidLights(PipelineSceneData& d, const std::vector<qn::scene::Light*>& lights) {
  if (std::find(lights.begin(), lights.end(), nullptr) != lights.end()) {
    QN_LOGE("[warn] validPunctualLights: a null light is refused; the list is kept");
    return false;
  }
  d.clearValidPunctualLights();
  for (auto* l : lights) d.addValidPunctualLight(l);
  return true;
}
void addValidLight(PipelineSceneData& d, qn::kit::Present<qn::scene::Light*> light) { d.addValidPunctualLight(light.value); }
void activateScene(PipelineSceneData& d, qn::kit::Present<qn::gfx::Device*> device) { d.activate(device.value); }
void setShadowFramebuffer(PipelineSceneData& d, qn::kit::Present<qn::scene::Light*> light,
                          qn::kit::Present<qn::gfx::Framebuffer*> fb) {
  d.setShadowFramebuffer(light.value, fb.value);
}
std::vector<qn::Material*> geometryMaterials(const PipelineSceneData& d) {
  std::vector<qn::Material*> out;
  for (const auto& m : d.getGeometryRendererMaterials()) out.push_back(m.get());
  return out;
}
std::vector<qn::scene::Pass*> geometryPasses(const PipelineSceneData& d) { return d.getGeometryRendererPasses(); }
std::vector<qn::gfx::Shader*> geometryShaders(const PipelineSceneData& d) { return d.getGeometryRendererShaders(); }
}  // namespace

bool js_register_qn_pipeline_ShadowTransformInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_pipeline, ShadowTransformInfo, ShadowTransformInfo, "ShadowTransformInfo", nullptr);
  QN_KIT_CTOR(qn_pipeline, ShadowTransformInfo, &qn::kit::make<ShadowTransformInfo, int32_t>);
  QN_KIT_METHOD(qn_pipeline, ShadowTransformInfo, getLevel);
  QN_KIT_METHOD_FN(qn_pipeline, ShadowTransformInfo, getShadowObjects, &shadowObjects);
  QN_KIT_METHOD(qn_pipeline, ShadowTransformInfo, setShadowObjects);
  QN_KIT_METHOD(qn_pipeline, ShadowTransformInfo, addShadowObject);
  QN_KIT_METHOD(qn_pipeline, ShadowTransformInfo, clearShadowObjects);
  QN_KIT_METHOD(qn_pipeline, ShadowTransformInfo, getShadowCameraFar);
  QN_KIT_METHOD(qn_pipeline, ShadowTransformInfo, setShadowCameraFar);
  QN_KIT_METHOD(qn_pipeline, ShadowTransformInfo, getMatShadowView);  // views keep this info alive
  QN_KIT_METHOD(qn_pipeline, ShadowTransformInfo, setMatShadowView);
  QN_KIT_METHOD(qn_pipeline, ShadowTransformInfo, getMatShadowProj);
  QN_KIT_METHOD(qn_pipeline, ShadowTransformInfo, setMatShadowProj);
  QN_KIT_METHOD(qn_pipeline, ShadowTransformInfo, getMatShadowViewProj);
  QN_KIT_METHOD(qn_pipeline, ShadowTransformInfo, setMatShadowViewProj);
  QN_KIT_METHOD_FACTORY_FN(qn_pipeline, ShadowTransformInfo, getValidFrustum, &validFrustum);
  QN_KIT_METHOD_FACTORY_FN(qn_pipeline, ShadowTransformInfo, getSplitFrustum, &splitFrustum);
  QN_KIT_METHOD_FACTORY_FN(qn_pipeline, ShadowTransformInfo, getLightViewFrustum, &lightViewFrustum);
  QN_KIT_METHOD_FACTORY_FN(qn_pipeline, ShadowTransformInfo, getCastLightViewBoundingBox, &castBox);
  QN_KIT_METHOD_FN(qn_pipeline, ShadowTransformInfo, createMatrix, &createMatrix);
  QN_KIT_METHOD(qn_pipeline, ShadowTransformInfo, copyToValidFrustum);
  QN_KIT_METHOD_FN(qn_pipeline, ShadowTransformInfo, calculateValidFrustumOrtho, &validOrtho);
  QN_KIT_METHOD_FN(qn_pipeline, ShadowTransformInfo, calculateSplitFrustum, &splitFrustumOf);
  QN_KIT_END(qn_pipeline, ShadowTransformInfo);
}

bool js_register_qn_pipeline_CSMLayerInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_pipeline, CSMLayerInfo, CSMLayerInfo, "CSMLayerInfo", js_qn_pipeline_ShadowTransformInfo_proto);
  QN_KIT_BASE(ShadowTransformInfo);
  QN_KIT_CTOR(qn_pipeline, CSMLayerInfo, &qn::kit::make<CSMLayerInfo, int32_t>);
  QN_KIT_METHOD(qn_pipeline, CSMLayerInfo, getSplitCameraNear);
  QN_KIT_METHOD(qn_pipeline, CSMLayerInfo, setSplitCameraNear);
  QN_KIT_METHOD(qn_pipeline, CSMLayerInfo, getSplitCameraFar);
  QN_KIT_METHOD(qn_pipeline, CSMLayerInfo, setSplitCameraFar);
  QN_KIT_METHOD(qn_pipeline, CSMLayerInfo, getCSMAtlas);  // a view that keeps this info alive
  QN_KIT_METHOD(qn_pipeline, CSMLayerInfo, setCSMAtlas);
  QN_KIT_END(qn_pipeline, CSMLayerInfo);
}

bool js_register_qn_pipeline_CSMLayers(se::Object* ns) {
  QN_KIT_BEGIN(qn_pipeline, CSMLayers, CSMLayers, "CSMLayers", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_pipeline, CSMLayers);
  QN_KIT_METHOD_FN(qn_pipeline, CSMLayers, getSpecialLayer, &specialLayer);
  QN_KIT_METHOD_FN(qn_pipeline, CSMLayers, getLayer, &layerAt);
  QN_KIT_METHOD(qn_pipeline, CSMLayers, getLevelCount);
  QN_KIT_METHOD(qn_pipeline, CSMLayers, getShadowDistance);
  QN_KIT_METHOD_FN(qn_pipeline, CSMLayers, getCastShadowObjects, &castObjects);
  QN_KIT_METHOD(qn_pipeline, CSMLayers, addCastShadowObject);
  QN_KIT_METHOD(qn_pipeline, CSMLayers, clearCastShadowObjects);
  QN_KIT_METHOD_FN(qn_pipeline, CSMLayers, getLayerObjects, &layerObjects);
  QN_KIT_METHOD(qn_pipeline, CSMLayers, addLayerObject);
  QN_KIT_METHOD(qn_pipeline, CSMLayers, clearLayerObjects);
  QN_KIT_END(qn_pipeline, CSMLayers);
}

bool js_register_qn_pipeline_GlobalDSManager(se::Object* ns) {
  QN_KIT_BEGIN(qn_pipeline, GlobalDSManager, GlobalDSManager, "GlobalDSManager", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_pipeline, GlobalDSManager);
  QN_KIT_METHOD(qn_pipeline, GlobalDSManager, getLinearSampler);
  QN_KIT_METHOD(qn_pipeline, GlobalDSManager, getPointSampler);
  QN_KIT_METHOD(qn_pipeline, GlobalDSManager, getDescriptorSetLayout);
  QN_KIT_METHOD(qn_pipeline, GlobalDSManager, getGlobalDescriptorSet);
  QN_KIT_METHOD_FN(qn_pipeline, GlobalDSManager, activate, &activateDS);
  QN_KIT_METHOD(qn_pipeline, GlobalDSManager, bindBuffer);
  QN_KIT_METHOD(qn_pipeline, GlobalDSManager, bindTexture);
  QN_KIT_METHOD(qn_pipeline, GlobalDSManager, bindSampler);
  QN_KIT_METHOD(qn_pipeline, GlobalDSManager, update);
  QN_KIT_METHOD_FN(qn_pipeline, GlobalDSManager, getOrCreateDescriptorSet, &descriptorSetFor);
  QN_KIT_METHOD(qn_pipeline, GlobalDSManager, destroy);
  QN_KIT_STATIC(qn_pipeline, GlobalDSManager, setDescriptorSetLayout);
  QN_KIT_END(qn_pipeline, GlobalDSManager);
}

bool js_register_qn_pipeline_InstancedItem(se::Object* ns) {
  QN_KIT_BEGIN(qn_pipeline, InstancedItem, InstancedItem, "InstancedItem", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_pipeline, InstancedItem);
  QN_KIT_FIELD(qn_pipeline, InstancedItem, capacity);
  QN_KIT_FIELD(qn_pipeline, InstancedItem, vb);
  QN_KIT_PROP(qn_pipeline, InstancedItem, data, &itemData, &setItemData);
  QN_KIT_FIELD(qn_pipeline, InstancedItem, ia);
  QN_KIT_FIELD(qn_pipeline, InstancedItem, stride);
  QN_KIT_FIELD(qn_pipeline, InstancedItem, shader);
  QN_KIT_FIELD(qn_pipeline, InstancedItem, descriptorSet);
  QN_KIT_FIELD(qn_pipeline, InstancedItem, lightingMap);
  QN_KIT_FIELD(qn_pipeline, InstancedItem, reflectionProbeCubemap);
  QN_KIT_FIELD(qn_pipeline, InstancedItem, reflectionProbePlanarMap);
  QN_KIT_FIELD(qn_pipeline, InstancedItem, reflectionProbeType);
  QN_KIT_FIELD(qn_pipeline, InstancedItem, reflectionProbeBlendCubemap);
  QN_KIT_FIELD(qn_pipeline, InstancedItem, drawInfo);
  QN_KIT_END(qn_pipeline, InstancedItem);
}

bool js_register_qn_pipeline_InstancedBuffer(se::Object* ns) {
  QN_KIT_BEGIN(qn_pipeline, InstancedBuffer, InstancedBuffer, "InstancedBuffer", nullptr);
  QN_KIT_CTOR(qn_pipeline, InstancedBuffer, &makeInstancedBuffer);
  QN_KIT_METHOD(qn_pipeline, InstancedBuffer, destroy);
  QN_KIT_SIG(qn_pipeline, InstancedBuffer, merge, 0, &merge2);
  QN_KIT_SIG(qn_pipeline, InstancedBuffer, merge, 1, &merge3);
  QN_KIT_METHOD_FAMILY(qn_pipeline, InstancedBuffer, merge, kit_sig_merge_0, kit_sig_merge_1);
  QN_KIT_METHOD_FN(qn_pipeline, InstancedBuffer, uploadBuffers, &upload);
  QN_KIT_METHOD(qn_pipeline, InstancedBuffer, clear);
  QN_KIT_METHOD(qn_pipeline, InstancedBuffer, setDynamicOffset);
  QN_KIT_METHOD_FN(qn_pipeline, InstancedBuffer, getInstances, &instances);
  QN_KIT_METHOD_FN(qn_pipeline, InstancedBuffer, getPass, &bufferPass);
  QN_KIT_METHOD_FN(qn_pipeline, InstancedBuffer, setPass, &setBufferPass);
  QN_KIT_METHOD(qn_pipeline, InstancedBuffer, hasPendingModels);
  QN_KIT_METHOD_FN(qn_pipeline, InstancedBuffer, dynamicOffsets, &offsets);
  QN_KIT_END(qn_pipeline, InstancedBuffer);
}

bool js_register_qn_pipeline_RenderElem(se::Object* ns) {
  QN_KIT_BEGIN(qn_pipeline, RenderElem, RenderElem, "RenderElem", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_pipeline, RenderElem);
  QN_KIT_FIELD(qn_pipeline, RenderElem, renderObject);  // a view that keeps this element alive
  QN_KIT_FIELD(qn_pipeline, RenderElem, set);
  QN_KIT_FIELD(qn_pipeline, RenderElem, modelIndex);
  QN_KIT_FIELD(qn_pipeline, RenderElem, passIndex);
  QN_KIT_END(qn_pipeline, RenderElem);
}

bool js_register_qn_pipeline_PipelineSceneData(se::Object* ns) {
  QN_KIT_BEGIN(qn_pipeline, PipelineSceneData, PipelineSceneData, "PipelineSceneData", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_pipeline, PipelineSceneData);
  QN_KIT_PROP(qn_pipeline, PipelineSceneData, isHDR, &isHDR, &setHDR);
  QN_KIT_PROP(qn_pipeline, PipelineSceneData, shadingScale, &sceneShadingScale, &setSceneShadingScale);
  QN_KIT_PROP_RO(qn_pipeline, PipelineSceneData, fog, &fog);
  QN_KIT_PROP_RO(qn_pipeline, PipelineSceneData, ambient, &ambient);
  QN_KIT_PROP_RO(qn_pipeline, PipelineSceneData, skybox, &skybox);
  QN_KIT_PROP_RO(qn_pipeline, PipelineSceneData, shadows, &shadows);
  QN_KIT_PROP_RO(qn_pipeline, PipelineSceneData, csmLayers, &csmLayers);
  QN_KIT_PROP_RO(qn_pipeline, PipelineSceneData, octree, &octree);
  QN_KIT_PROP_RO(qn_pipeline, PipelineSceneData, skin, &skin);
  QN_KIT_PROP_RO(qn_pipeline, PipelineSceneData, lightProbes, &lightProbes);
  QN_KIT_PROP_RO(qn_pipeline, PipelineSceneData, postSettings, &postSettings);
  QN_KIT_PROP(qn_pipeline, PipelineSceneData, validPunctualLights, &validLights, &setValidLights);
  QN_KIT_PROP_RO(qn_pipeline, PipelineSceneData, csmSupported, &csmSupported);
  QN_KIT_PROP(qn_pipeline, PipelineSceneData, standardSkinModel, &standardSkinModel, &setStandardSkinModel);
  QN_KIT_PROP(qn_pipeline, PipelineSceneData, skinMaterialModel, &skinMaterialModel, &setSkinMaterialModel);
  QN_KIT_METHOD_FN(qn_pipeline, PipelineSceneData, activate, &activateScene);
  QN_KIT_METHOD(qn_pipeline, PipelineSceneData, destroy);
  QN_KIT_METHOD(qn_pipeline, PipelineSceneData, updatePipelineSceneData);
  QN_KIT_METHOD_FN(qn_pipeline, PipelineSceneData, setShadowFramebuffer, &setShadowFramebuffer);
  QN_KIT_METHOD_FN(qn_pipeline, PipelineSceneData, getOctree, &octree);
  QN_KIT_METHOD(qn_pipeline, PipelineSceneData, getOcclusionQueryInputAssembler);
  QN_KIT_METHOD(qn_pipeline, PipelineSceneData, getOcclusionQueryPass);
  QN_KIT_METHOD(qn_pipeline, PipelineSceneData, getOcclusionQueryShader);
  QN_KIT_METHOD_FN(qn_pipeline, PipelineSceneData, getGeometryRendererMaterials, &geometryMaterials);
  QN_KIT_METHOD_FN(qn_pipeline, PipelineSceneData, getGeometryRendererPasses, &geometryPasses);
  QN_KIT_METHOD_FN(qn_pipeline, PipelineSceneData, getGeometryRendererShaders, &geometryShaders);
  QN_KIT_METHOD(qn_pipeline, PipelineSceneData, getDebugRendererPass);
  QN_KIT_METHOD(qn_pipeline, PipelineSceneData, getDebugRendererShader);
  QN_KIT_METHOD(qn_pipeline, PipelineSceneData, addRenderObject);
  QN_KIT_METHOD(qn_pipeline, PipelineSceneData, clearRenderObjects);
  QN_KIT_METHOD_FN(qn_pipeline, PipelineSceneData, addValidPunctualLight, &addValidLight);
  QN_KIT_METHOD(qn_pipeline, PipelineSceneData, clearValidPunctualLights);
  QN_KIT_METHOD(qn_pipeline, PipelineSceneData, setCSMSupported);
  QN_KIT_END(qn_pipeline, PipelineSceneData);
}
