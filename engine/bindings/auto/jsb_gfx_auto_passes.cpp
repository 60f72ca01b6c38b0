// The attachment, subpass, render-pass, barrier and framebuffer descriptions of the graphics module. Device-object
// fields and lists take those objects' script objects and take no reference; nested records are views that keep
// their parent alive; record lists are copied both ways.
#include "bindings/auto/jsb_gfx_auto.h"
#include "renderer/gfx-base/GFXDevice.h"  // object fields wrap and check barriers, queues, passes, textures

#define QN_KIT_MODULE ::qn::autobind::kGfxModule

QN_KIT_CLASS_GLOBALS(qn_gfx, ColorAttachment)
QN_KIT_CLASS_GLOBALS(qn_gfx, DepthStencilAttachment)
QN_KIT_CLASS_GLOBALS(qn_gfx, SubpassInfo)
QN_KIT_CLASS_GLOBALS(qn_gfx, SubpassDependency)
QN_KIT_CLASS_GLOBALS(qn_gfx, RenderPassInfo)
QN_KIT_CLASS_GLOBALS(qn_gfx, ResourceRange)
QN_KIT_CLASS_GLOBALS(qn_gfx, GeneralBarrierInfo)
QN_KIT_CLASS_GLOBALS(qn_gfx, TextureBarrierInfo)
QN_KIT_CLASS_GLOBALS(qn_gfx, BufferBarrierInfo)
QN_KIT_CLASS_GLOBALS(qn_gfx, FramebufferInfo)

bool js_register_qn_gfx_ColorAttachment(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, ColorAttachment, qn::gfx::ColorAttachment, "ColorAttachment", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, ColorAttachment);
  QN_KIT_FIELD(qn_gfx, ColorAttachment, format);
  QN_KIT_FIELD(qn_gfx, ColorAttachment, sampleCount);
  QN_KIT_FIELD(qn_gfx, ColorAttachment, loadOp);
  QN_KIT_FIELD(qn_gfx, ColorAttachment, storeOp);
  QN_KIT_FIELD(qn_gfx, ColorAttachment, barrier);  // a general barrier's script object; no reference taken
  QN_KIT_RECORD_COPY(qn_gfx, ColorAttachment);
  QN_KIT_END(qn_gfx, ColorAttachment);
}

bool js_register_qn_gfx_DepthStencilAttachment(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, DepthStencilAttachment, qn::gfx::DepthStencilAttachment, "DepthStencilAttachment", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, DepthStencilAttachment);
  QN_KIT_FIELD(qn_gfx, DepthStencilAttachment, format);
  QN_KIT_FIELD(qn_gfx, DepthStencilAttachment, sampleCount);
  QN_KIT_FIELD(qn_gfx, DepthStencilAttachment, depthLoadOp);
  QN_KIT_FIELD(qn_gfx, DepthStencilAttachment, depthStoreOp);
  QN_KIT_FIELD(qn_gfx, DepthStencilAttachment, stencilLoadOp);
  QN_KIT_FIELD(qn_gfx, DepthStencilAttachment, stencilStoreOp);
  QN_KIT_FIELD(qn_gfx, DepthStencilAttachment, barrier);
  QN_KIT_RECORD_COPY(qn_gfx, DepthStencilAttachment);
  QN_KIT_END(qn_gfx, DepthStencilAttachment);
}

bool js_register_qn_gfx_SubpassInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, SubpassInfo, qn::gfx::SubpassInfo, "SubpassInfo", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, SubpassInfo);
  QN_KIT_FIELD(qn_gfx, SubpassInfo, inputs);
  QN_KIT_FIELD(qn_gfx, SubpassInfo, colors);
  QN_KIT_FIELD(qn_gfx, SubpassInfo, resolves);
  QN_KIT_FIELD(qn_gfx, SubpassInfo, preserves);
  QN_KIT_FIELD(qn_gfx, SubpassInfo, depthStencil);  // 4294967295 stands for none
  QN_KIT_FIELD(qn_gfx, SubpassInfo, depthStencilResolve);
  QN_KIT_FIELD(qn_gfx, SubpassInfo, shadingRate);
  QN_KIT_FIELD(qn_gfx, SubpassInfo, depthResolveMode);
  QN_KIT_FIELD(qn_gfx, SubpassInfo, stencilResolveMode);
  QN_KIT_RECORD_COPY(qn_gfx, SubpassInfo);
  QN_KIT_END(qn_gfx, SubpassInfo);
}

bool js_register_qn_gfx_SubpassDependency(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, SubpassDependency, qn::gfx::SubpassDependency, "SubpassDependency", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, SubpassDependency);
  QN_KIT_FIELD(qn_gfx, SubpassDependency, srcSubpass);
  QN_KIT_FIELD(qn_gfx, SubpassDependency, dstSubpass);
  QN_KIT_FIELD(qn_gfx, SubpassDependency, generalBarrier);
  QN_KIT_FIELD(qn_gfx, SubpassDependency, prevAccesses);
  QN_KIT_FIELD(qn_gfx, SubpassDependency, nextAccesses);
  QN_KIT_RECORD_COPY(qn_gfx, SubpassDependency);
  QN_KIT_END(qn_gfx, SubpassDependency);
}

bool js_register_qn_gfx_RenderPassInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, RenderPassInfo, qn::gfx::RenderPassInfo, "RenderPassInfo", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, RenderPassInfo);
  QN_KIT_FIELD(qn_gfx, RenderPassInfo, colorAttachments);  // copied both ways: each read gives fresh copies
  QN_KIT_FIELD(qn_gfx, RenderPassInfo, depthStencilAttachment);  // a view that keeps this record alive
  QN_KIT_FIELD(qn_gfx, RenderPassInfo, depthStencilResolveAttachment);
  QN_KIT_FIELD(qn_gfx, RenderPassInfo, subpasses);
  QN_KIT_FIELD(qn_gfx, RenderPassInfo, dependencies);
  QN_KIT_RECORD_COPY(qn_gfx, RenderPassInfo);
  QN_KIT_END(qn_gfx, RenderPassInfo);
}

bool js_register_qn_gfx_ResourceRange(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, ResourceRange, qn::gfx::ResourceRange, "ResourceRange", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, ResourceRange);
  QN_KIT_FIELD(qn_gfx, ResourceRange, width);
  QN_KIT_FIELD(qn_gfx, ResourceRange, height);
  QN_KIT_FIELD(qn_gfx, ResourceRange, depthOrArraySize);
  QN_KIT_FIELD(qn_gfx, ResourceRange, firstSlice);
  QN_KIT_FIELD(qn_gfx, ResourceRange, numSlices);
  QN_KIT_FIELD(qn_gfx, ResourceRange, mipLevel);
  QN_KIT_FIELD(qn_gfx, ResourceRange, levelCount);
  QN_KIT_FIELD(qn_gfx, ResourceRange, basePlane);
  QN_KIT_FIELD(qn_gfx, ResourceRange, planeCount);
  QN_KIT_END(qn_gfx, ResourceRange);
}

bool js_register_qn_gfx_GeneralBarrierInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, GeneralBarrierInfo, qn::gfx::GeneralBarrierInfo, "GeneralBarrierInfo", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, GeneralBarrierInfo);
  QN_KIT_FIELD(qn_gfx, GeneralBarrierInfo, prevAccesses);
  QN_KIT_FIELD(qn_gfx, GeneralBarrierInfo, nextAccesses);
  QN_KIT_FIELD(qn_gfx, GeneralBarrierInfo, type);
  QN_KIT_FIELD(qn_gfx, GeneralBarrierInfo, _padding);
  QN_KIT_RECORD_COPY(qn_gfx, GeneralBarrierInfo);
  QN_KIT_END(qn_gfx, GeneralBarrierInfo);
}

bool js_register_qn_gfx_TextureBarrierInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, TextureBarrierInfo, qn::gfx::TextureBarrierInfo, "TextureBarrierInfo", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, TextureBarrierInfo);
  QN_KIT_FIELD(qn_gfx, TextureBarrierInfo, prevAccesses);
  QN_KIT_FIELD(qn_gfx, TextureBarrierInfo, nextAccesses);
  QN_KIT_FIELD(qn_gfx, TextureBarrierInfo, type);
  QN_KIT_FIELD(qn_gfx, TextureBarrierInfo, range);  // a view that keeps this record alive
  QN_KIT_FIELD(qn_gfx, TextureBarrierInfo, discardContents);  // 64 bits, read back as a Number
  QN_KIT_FIELD(qn_gfx, TextureBarrierInfo, srcQueue);
  QN_KIT_FIELD(qn_gfx, TextureBarrierInfo, dstQueue);
  QN_KIT_RECORD_COPY(qn_gfx, TextureBarrierInfo);
  QN_KIT_END(qn_gfx, TextureBarrierInfo);
}

bool js_register_qn_gfx_BufferBarrierInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, BufferBarrierInfo, qn::gfx::BufferBarrierInfo, "BufferBarrierInfo", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, BufferBarrierInfo);
  QN_KIT_FIELD(qn_gfx, BufferBarrierInfo, prevAccesses);
  QN_KIT_FIELD(qn_gfx, BufferBarrierInfo, nextAccesses);
  QN_KIT_FIELD(qn_gfx, BufferBarrierInfo, type);
  QN_KIT_FIELD(qn_gfx, BufferBarrierInfo, offset);
  QN_KIT_FIELD(qn_gfx, BufferBarrierInfo, size);
  QN_KIT_FIELD(qn_gfx, BufferBarrierInfo, discardContents);
  QN_KIT_FIELD(qn_gfx, BufferBarrierInfo, srcQueue);
  QN_KIT_FIELD(qn_gfx, BufferBarrierInfo, dstQueue);
  QN_KIT_RECORD_COPY(qn_gfx, BufferBarrierInfo);
  QN_KIT_END(qn_gfx, BufferBarrierInfo);
}

bool js_register_qn_gfx_FramebufferInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, FramebufferInfo, qn::gfx::FramebufferInfo, "FramebufferInfo", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, FramebufferInfo);
  QN_KIT_FIELD(qn_gfx, FramebufferInfo, renderPass);
  QN_KIT_FIELD(qn_gfx, FramebufferInfo, colorTextures);  // the textures' own script objects both ways
  QN_KIT_FIELD(qn_gfx, FramebufferInfo, depthStencilTexture);
  QN_KIT_FIELD(qn_gfx, FramebufferInfo, depthStencilResolveTexture);
  QN_KIT_RECORD_COPY(qn_gfx, FramebufferInfo);
  QN_KIT_END(qn_gfx, FramebufferInfo);
}
