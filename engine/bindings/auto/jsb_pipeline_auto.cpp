// The classic-pipeline module's description records, built-in uniform blocks and binding constants, and
// the module's registration on "nr". Pointer fields take only wrappers of their class (the kit's class
// check); the sort comparator is a script function called with views of the engine's records.
#include "bindings/auto/jsb_pipeline_auto.h"

#include "base/StorageNotice.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/RenderDescriptions.h"
#include "renderer/pipeline/RenderPipeline.h"
#include "renderer/pipeline/RenderStage.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "scene/Model.h"
#include "scene/SubModel.h"

#define QN_KIT_MODULE ::qn::autobind::kPipelineModule

QN_PIPELINE_RECORD_CLASSES(QN_PIPELINE_GLOBALS)
QN_PIPELINE_BLOCK_CLASSES(QN_PIPELINE_GLOBALS)
QN_PIPELINE_GLOBALS(DescriptorSetLayoutInfos)
QN_PIPELINE_CONSTANT_CLASSES(QN_PIPELINE_GLOBALS)

namespace {
using namespace qn::pipeline;  // NOLINT: the module's own namespace

RenderQueueDesc* makeQueueDesc(bool transparent, int32_t sortMode, std::vector<std::string> stages) {
  return new (std::nothrow) RenderQueueDesc(transparent, static_cast<uint32_t>(sortMode), std::move(stages));
}
}  // namespace

bool js_register_qn_pipeline_SkinningJointCapacity(se::Object* ns) {
  QN_KIT_BEGIN(qn_pipeline, SkinningJointCapacity, SkinningJointCapacity, "SkinningJointCapacity", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_END();
}

bool js_register_qn_pipeline_RenderObject(se::Object* ns) {
  QN_KIT_BEGIN(qn_pipeline, RenderObject, RenderObject, "RenderObject", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(depth);
  QN_KIT_FIELD(model);  // a Model wrapper or null; no reference taken
  QN_KIT_END();
}

bool js_register_qn_pipeline_RenderTargetInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_pipeline, RenderTargetInfo, RenderTargetInfo, "RenderTargetInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(width);
  QN_KIT_FIELD(height);
  QN_KIT_END();
}

bool js_register_qn_pipeline_RenderPass(se::Object* ns) {
  QN_KIT_BEGIN(qn_pipeline, RenderPass, RenderPass, "RenderPass", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(priority);
  QN_KIT_FIELD(hash);
  QN_KIT_FIELD(depth);
  QN_KIT_FIELD(shaderID);
  QN_KIT_FIELD(passIndex);
  QN_KIT_FIELD(subModel);
  QN_KIT_END();
}

bool js_register_qn_pipeline_RenderPassDesc(se::Object* ns) {
  QN_KIT_BEGIN(qn_pipeline, RenderPassDesc, RenderPassDesc, "RenderPassDesc", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(index);
  QN_KIT_FIELD(colorAttachments);
  QN_KIT_FIELD(depthStencilAttachment);  // a view that keeps this record alive
  QN_KIT_END();
}

bool js_register_qn_pipeline_RenderTextureDesc(se::Object* ns) {
  QN_KIT_BEGIN(qn_pipeline, RenderTextureDesc, RenderTextureDesc, "RenderTextureDesc", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(name);
  QN_KIT_FIELD(type);
  QN_KIT_FIELD(usage);
  QN_KIT_FIELD(format);
  QN_KIT_FIELD(width);
  QN_KIT_FIELD(height);
  QN_KIT_END();
}

bool js_register_qn_pipeline_FrameBufferDesc(se::Object* ns) {
  QN_KIT_BEGIN(qn_pipeline, FrameBufferDesc, FrameBufferDesc, "FrameBufferDesc", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(name);
  QN_KIT_FIELD(renderPass);
  QN_KIT_FIELD(colorTextures);
  QN_KIT_FIELD(depthStencilTexture);
  QN_KIT_END();
}

bool js_register_qn_pipeline_InternalBindingDesc(se::Object* ns) {
  QN_KIT_BEGIN(qn_pipeline, InternalBindingDesc, InternalBindingDesc, "InternalBindingDesc", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(type);
  QN_KIT_FIELD(blockInfo);  // views of the gfx records in place
  QN_KIT_FIELD(samplerInfo);
  QN_KIT_FIELD(defaultValue);
  QN_KIT_END();
}

bool js_register_qn_pipeline_InternalBindingInst(se::Object* ns) {
  QN_KIT_BEGIN(qn_pipeline, InternalBindingInst, InternalBindingInst, "InternalBindingInst",
               js_qn_pipeline_InternalBindingDesc_proto);
  QN_KIT_BASE(InternalBindingDesc);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(buffer);  // wrappers of their class or null; no reference
  QN_KIT_FIELD(sampler);
  QN_KIT_FIELD(texture);
  QN_KIT_END();
}

bool js_register_qn_pipeline_RenderQueueCreateInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_pipeline, RenderQueueCreateInfo, RenderQueueCreateInfo, "RenderQueueCreateInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(isTransparent);
  QN_KIT_FIELD(phases);
  QN_KIT_FIELD(sortFunc);  // reading it fails: no script form
  QN_KIT_END();
}

bool js_register_qn_pipeline_RenderQueueDesc(se::Object* ns) {
  QN_KIT_BEGIN(qn_pipeline, RenderQueueDesc, RenderQueueDesc, "RenderQueueDesc", nullptr);
  QN_KIT_CTOR_SIG(0, &qn::kit::make<RenderQueueDesc>);
  QN_KIT_CTOR_SIG(1, &makeQueueDesc);
  QN_KIT_CTOR_FAMILY(kit_ctor_sig_0, kit_ctor_sig_1);
  QN_KIT_FIELD(isTransparent);
  QN_KIT_FIELD(sortMode);
  QN_KIT_FIELD(stages);
  QN_KIT_END();
}

// ---- built-in uniform blocks and binding constants: names only, no instance data ----------------------

#define QN_PIPELINE_EMPTY_CLASS(N, T)                                  \
  bool js_register_qn_pipeline_##N(se::Object* ns) {                   \
    QN_KIT_BEGIN(qn_pipeline, N, T, #N, nullptr);                      \
    QN_KIT_CTOR_DEFAULT();                                             \
    QN_KIT_END();                                                      \
  }
#define QN_PIPELINE_ENGINE_EMPTY(N) QN_PIPELINE_EMPTY_CLASS(N, qn::pipeline::N)
#define QN_PIPELINE_NAMED_EMPTY(N) QN_PIPELINE_EMPTY_CLASS(N, qn::pipeline::binding_names::N)

QN_PIPELINE_ENGINE_EMPTY(UBOLocalBatched)
QN_PIPELINE_ENGINE_EMPTY(UBOLocal)
QN_PIPELINE_ENGINE_EMPTY(UBOWorldBound)
QN_PIPELINE_ENGINE_EMPTY(UBOForwardLight)
QN_PIPELINE_NAMED_EMPTY(UBODeferredLight)
QN_PIPELINE_ENGINE_EMPTY(UBOSkinningTexture)
QN_PIPELINE_ENGINE_EMPTY(UBOSkinningAnimation)

bool js_register_qn_pipeline_UBOSkinning(se::Object* ns) {
  QN_KIT_BEGIN(qn_pipeline, UBOSkinning, UBOSkinning, "UBOSkinning", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_STATIC(initLayout);
  QN_KIT_END();
}

QN_PIPELINE_ENGINE_EMPTY(UBOMorph)
QN_PIPELINE_ENGINE_EMPTY(UBOUILocal)
QN_PIPELINE_ENGINE_EMPTY(UBOSH)
QN_PIPELINE_ENGINE_EMPTY(UBOGlobal)
QN_PIPELINE_ENGINE_EMPTY(UBOCamera)
QN_PIPELINE_ENGINE_EMPTY(UBOShadow)
QN_PIPELINE_ENGINE_EMPTY(UBOCSM)

bool js_register_qn_pipeline_DescriptorSetLayoutInfos(se::Object* ns) {
  QN_KIT_BEGIN(qn_pipeline, DescriptorSetLayoutInfos, DescriptorSetLayoutInfos, "DescriptorSetLayoutInfos", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(bindings);
  // Maps: a set adds or overwrites the object's keys and keeps the others; a read gives views of the entries
  // in place, which detach when the struct drops them (its special members announce it).
  QN_KIT_FIELD_ENTRY_VIEWS(blocks);
  QN_KIT_FIELD_ENTRY_VIEWS(samplers);
  QN_KIT_FIELD_ENTRY_VIEWS(storeImages);
  QN_KIT_END();
}

QN_PIPELINE_NAMED_EMPTY(SHADOWMAP)
QN_PIPELINE_NAMED_EMPTY(ENVIRONMENT)
QN_PIPELINE_NAMED_EMPTY(SPOTSHADOWMAP)
QN_PIPELINE_NAMED_EMPTY(DIFFUSEMAP)
QN_PIPELINE_NAMED_EMPTY(JOINTTEXTURE)
QN_PIPELINE_NAMED_EMPTY(REALTIMEJOINTTEXTURE)
QN_PIPELINE_NAMED_EMPTY(POSITIONMORPH)
QN_PIPELINE_NAMED_EMPTY(NORMALMORPH)
QN_PIPELINE_NAMED_EMPTY(TANGENTMORPH)
QN_PIPELINE_NAMED_EMPTY(LIGHTMAPTEXTURE)
QN_PIPELINE_NAMED_EMPTY(SPRITETEXTURE)
QN_PIPELINE_NAMED_EMPTY(REFLECTIONTEXTURE)
QN_PIPELINE_ENGINE_EMPTY(REFLECTIONSTORAGE)
QN_PIPELINE_NAMED_EMPTY(REFLECTIONPROBECUBEMAP)
QN_PIPELINE_NAMED_EMPTY(REFLECTIONPROBEPLANARMAP)
QN_PIPELINE_NAMED_EMPTY(REFLECTIONPROBEDATAMAP)
QN_PIPELINE_NAMED_EMPTY(REFLECTIONPROBEBLENDCUBEMAP)

bool register_all_pipeline(se::Object* global) {
  se::Value holder;
  se::Object* ns = qn::kit::namespaceObject(global, "nr", &holder);
  // The layout infos announce the map entries they drop: views of them let go.
  qn::setStorageReleaseListener(&qn::kit::detachViews);
#define QN_PIPELINE_REGISTER(N) js_register_qn_pipeline_##N(ns);
  QN_PIPELINE_RECORD_CLASSES(QN_PIPELINE_REGISTER)
  QN_PIPELINE_BLOCK_CLASSES(QN_PIPELINE_REGISTER)
  QN_PIPELINE_REGISTER(DescriptorSetLayoutInfos)
  QN_PIPELINE_CONSTANT_CLASSES(QN_PIPELINE_REGISTER)
  QN_PIPELINE_LATER_CLASSES(QN_PIPELINE_REGISTER)
#undef QN_PIPELINE_REGISTER
  return true;
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
