#pragma once
// The classic-pipeline module on "nr" (register_all_pipeline, declared with the module list in
// bindings/manual/jsb_module_register.h): description records, the built-in uniform blocks and binding
// constants, the pipelines with their flows and stages, shadow and cascade infos, instancing and the
// scene data. Sources: this module (records, blocks, constants, registration), _pipelines (pipelines,
// flows, stages, debug view), _data (shadow infos, instancing, scene data).
// The module's own conversions (the comparator, quad memory, macro values) come from the headers below.
//
// The classic-pipeline module `register_all_pipeline` (`jsb_pipeline_auto*.cpp`: 72 classes on "nr":
// description records, uniform blocks and binding constants, pipelines, flows, stages, debug view, shadow
// infos, instancing, scene data; its conversions in `bindings/manual/jsb_conversions_pipeline.cpp`).
#include "bindings/manual/jsb_conversions_assets.h"
#include "bindings/manual/jsb_conversions_pipeline.h"
#include "bindings/manual/jsb_conversions_scene.h"
#include "bindings/manual/jsb_conversions_gfx.h"
#include "bindings/kit/Kit.h"

namespace qn {
namespace autobind {
inline constexpr qn::kit::Module kPipelineModule{"bindings/auto/jsb_pipeline_auto"};
}  // namespace autobind
namespace pipeline {
struct InternalBindingInst;
struct RenderFlowInfo;
struct RenderObject;
struct RenderPipelineInfo;
struct RenderStageInfo;
}  // namespace pipeline
}  // namespace qn
// The module's records, read by their fields.
QN_KIT_RECORD(qn::pipeline::InternalBindingInst);
QN_KIT_RECORD(qn::pipeline::RenderFlowInfo);
QN_KIT_RECORD(qn::pipeline::RenderObject);
QN_KIT_RECORD(qn::pipeline::RenderPipelineInfo);
QN_KIT_RECORD(qn::pipeline::RenderStageInfo);

// Engine classes without instance data that stand for a built-in binding in script (their layouts are the
// engine's static data).
namespace qn {
namespace pipeline {
namespace binding_names {
struct UBODeferredLight {};
struct SHADOWMAP {};
struct ENVIRONMENT {};
struct SPOTSHADOWMAP {};
struct DIFFUSEMAP {};
struct JOINTTEXTURE {};
struct REALTIMEJOINTTEXTURE {};
struct POSITIONMORPH {};
struct NORMALMORPH {};
struct TANGENTMORPH {};
struct LIGHTMAPTEXTURE {};
struct SPRITETEXTURE {};
struct REFLECTIONTEXTURE {};
struct REFLECTIONPROBECUBEMAP {};
struct REFLECTIONPROBEPLANARMAP {};
struct REFLECTIONPROBEDATAMAP {};
struct REFLECTIONPROBEBLENDCUBEMAP {};
}  // namespace binding_names
}  // namespace pipeline
}  // namespace qn

#define QN_PIPELINE_RECORD_CLASSES(X)                                                                       \
  X(SkinningJointCapacity) X(RenderObject) X(RenderTargetInfo) X(RenderPass) X(RenderPassDesc)             \
  X(RenderTextureDesc) X(FrameBufferDesc) X(InternalBindingDesc) X(InternalBindingInst)                    \
  X(RenderQueueCreateInfo) X(RenderQueueDesc)
#define QN_PIPELINE_BLOCK_CLASSES(X)                                                                        \
  X(UBOLocalBatched) X(UBOLocal) X(UBOWorldBound) X(UBOForwardLight) X(UBODeferredLight)                    \
  X(UBOSkinningTexture) X(UBOSkinningAnimation) X(UBOSkinning) X(UBOMorph) X(UBOUILocal) X(UBOSH)          \
  X(UBOGlobal) X(UBOCamera) X(UBOShadow) X(UBOCSM)
#define QN_PIPELINE_CONSTANT_CLASSES(X)                                                                     \
  X(SHADOWMAP) X(ENVIRONMENT) X(SPOTSHADOWMAP) X(DIFFUSEMAP) X(JOINTTEXTURE) X(REALTIMEJOINTTEXTURE)        \
  X(POSITIONMORPH) X(NORMALMORPH) X(TANGENTMORPH) X(LIGHTMAPTEXTURE) X(SPRITETEXTURE) X(REFLECTIONTEXTURE)  \
  X(REFLECTIONSTORAGE) X(REFLECTIONPROBECUBEMAP) X(REFLECTIONPROBEPLANARMAP) X(REFLECTIONPROBEDATAMAP)      \
  X(REFLECTIONPROBEBLENDCUBEMAP)

// The pipelines, flows, stages, shadow, instancing and scene-data classes, in registration order.
#define QN_PIPELINE_LATER_CLASSES(X)                                                                        \
  X(RenderPipelineInfo) X(RenderPipeline) X(RenderFlowInfo) X(RenderFlow) X(RenderStageInfo) X(RenderStage)  \
  X(DebugView) X(ForwardPipeline) X(ForwardFlow) X(ForwardStage) X(ShadowFlow) X(ShadowStage)               \
  X(ShadowTransformInfo) X(CSMLayerInfo) X(CSMLayers) X(GlobalDSManager) X(InstancedItem) X(InstancedBuffer)\
  X(DeferredPipeline) X(MainFlow) X(GbufferStage) X(RenderElem) X(LightingStage) X(BloomStage)              \
  X(PostProcessStage) X(PipelineSceneData) X(ReflectionProbeFlow) X(ReflectionProbeStage)

#define QN_PIPELINE_GLOBALS(N) QN_KIT_CLASS_GLOBALS(qn_pipeline, N)
#define QN_PIPELINE_DECLARE(N)             \
  QN_KIT_DECLARE_CLASS_GLOBALS(qn_pipeline, N) \
  bool js_register_qn_pipeline_##N(se::Object* ns);
QN_PIPELINE_RECORD_CLASSES(QN_PIPELINE_DECLARE)
QN_PIPELINE_BLOCK_CLASSES(QN_PIPELINE_DECLARE)
QN_PIPELINE_DECLARE(DescriptorSetLayoutInfos)
QN_PIPELINE_CONSTANT_CLASSES(QN_PIPELINE_DECLARE)
QN_PIPELINE_LATER_CLASSES(QN_PIPELINE_DECLARE)

bool register_all_pipeline(se::Object* global);
