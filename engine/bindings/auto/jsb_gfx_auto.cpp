// The graphics script module's registration: the description records first, then the graphics-object
// classes, on "gfx" in their fixed order.
#include "bindings/auto/jsb_gfx_auto.h"

bool register_all_gfx(se::Object* global) {
  se::Value holder;
  se::Object* ns = qn::kit::namespaceObject(global, "gfx", &holder);
  // Description records, in their fixed order.
  js_register_qn_gfx_Size(ns);
  js_register_qn_gfx_DeviceCaps(ns);
  js_register_qn_gfx_DeviceOptions(ns);
  js_register_qn_gfx_Offset(ns);
  js_register_qn_gfx_Rect(ns);
  js_register_qn_gfx_Extent(ns);
  js_register_qn_gfx_TextureSubresLayers(ns);
  js_register_qn_gfx_TextureSubresRange(ns);
  js_register_qn_gfx_TextureCopy(ns);
  js_register_qn_gfx_TextureBlit(ns);
  js_register_qn_gfx_BufferTextureCopy(ns);
  js_register_qn_gfx_Viewport(ns);
  js_register_qn_gfx_Color(ns);
  js_register_qn_gfx_MarkerInfo(ns);
  js_register_qn_gfx_BindingMappingInfo(ns);
  js_register_qn_gfx_SwapchainInfo(ns);
  js_register_qn_gfx_DeviceInfo(ns);
  js_register_qn_gfx_BufferInfo(ns);
  js_register_qn_gfx_BufferViewInfo(ns);
  js_register_qn_gfx_DrawInfo(ns);
  js_register_qn_gfx_DispatchInfo(ns);
  js_register_qn_gfx_IndirectBuffer(ns);
  js_register_qn_gfx_TextureInfo(ns);
  js_register_qn_gfx_TextureViewInfo(ns);
  js_register_qn_gfx_SamplerInfo(ns);
  js_register_qn_gfx_Uniform(ns);
  js_register_qn_gfx_UniformBlock(ns);
  js_register_qn_gfx_UniformSamplerTexture(ns);
  js_register_qn_gfx_UniformSampler(ns);
  js_register_qn_gfx_UniformTexture(ns);
  js_register_qn_gfx_UniformStorageImage(ns);
  js_register_qn_gfx_UniformStorageBuffer(ns);
  js_register_qn_gfx_UniformInputAttachment(ns);
  js_register_qn_gfx_ShaderStage(ns);
  js_register_qn_gfx_Attribute(ns);
  js_register_qn_gfx_ShaderInfo(ns);
  js_register_qn_gfx_InputAssemblerInfo(ns);
  js_register_qn_gfx_ColorAttachment(ns);
  js_register_qn_gfx_DepthStencilAttachment(ns);
  js_register_qn_gfx_SubpassInfo(ns);
  js_register_qn_gfx_SubpassDependency(ns);
  js_register_qn_gfx_RenderPassInfo(ns);
  js_register_qn_gfx_ResourceRange(ns);
  js_register_qn_gfx_GeneralBarrierInfo(ns);
  js_register_qn_gfx_TextureBarrierInfo(ns);
  js_register_qn_gfx_BufferBarrierInfo(ns);
  js_register_qn_gfx_FramebufferInfo(ns);
  js_register_qn_gfx_DescriptorSetLayoutBinding(ns);
  js_register_qn_gfx_DescriptorSetLayoutInfo(ns);
  js_register_qn_gfx_DescriptorSetInfo(ns);
  js_register_qn_gfx_PipelineLayoutInfo(ns);
  js_register_qn_gfx_InputState(ns);
  js_register_qn_gfx_RasterizerState(ns);
  js_register_qn_gfx_DepthStencilState(ns);
  js_register_qn_gfx_BlendTarget(ns);
  js_register_qn_gfx_BlendState(ns);
  js_register_qn_gfx_PipelineStateInfo(ns);
  js_register_qn_gfx_CommandBufferInfo(ns);
  js_register_qn_gfx_QueueInfo(ns);
  js_register_qn_gfx_QueryPoolInfo(ns);
  js_register_qn_gfx_FormatInfo(ns);
  js_register_qn_gfx_MemoryStatus(ns);
  js_register_qn_gfx_DynamicStencilStates(ns);
  js_register_qn_gfx_DynamicStates(ns);
  // Graphics objects: the base first, since the others name its prototype as their parent.
#define QN_GFX_REGISTER(C) js_register_qn_gfx_##C(ns);
  QN_GFX_OBJECT_CLASSES(QN_GFX_REGISTER)
#undef QN_GFX_REGISTER
  return true;
}
