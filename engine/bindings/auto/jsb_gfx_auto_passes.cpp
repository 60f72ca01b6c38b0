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
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(format);
  QN_KIT_FIELD(sampleCount);
  QN_KIT_FIELD(loadOp);
  QN_KIT_FIELD(storeOp);
  QN_KIT_FIELD(barrier);  // a general barrier's script object; no reference taken
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

bool js_register_qn_gfx_DepthStencilAttachment(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, DepthStencilAttachment, qn::gfx::DepthStencilAttachment, "DepthStencilAttachment", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(format);
  QN_KIT_FIELD(sampleCount);
  QN_KIT_FIELD(depthLoadOp);
  QN_KIT_FIELD(depthStoreOp);
  QN_KIT_FIELD(stencilLoadOp);
  QN_KIT_FIELD(stencilStoreOp);
  QN_KIT_FIELD(barrier);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

bool js_register_qn_gfx_SubpassInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, SubpassInfo, qn::gfx::SubpassInfo, "SubpassInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(inputs);
  QN_KIT_FIELD(colors);
  QN_KIT_FIELD(resolves);
  QN_KIT_FIELD(preserves);
  QN_KIT_FIELD(depthStencil);  // 4294967295 stands for none
  QN_KIT_FIELD(depthStencilResolve);
  QN_KIT_FIELD(shadingRate);
  QN_KIT_FIELD(depthResolveMode);
  QN_KIT_FIELD(stencilResolveMode);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

bool js_register_qn_gfx_SubpassDependency(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, SubpassDependency, qn::gfx::SubpassDependency, "SubpassDependency", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(srcSubpass);
  QN_KIT_FIELD(dstSubpass);
  QN_KIT_FIELD(generalBarrier);
  QN_KIT_FIELD(prevAccesses);
  QN_KIT_FIELD(nextAccesses);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

bool js_register_qn_gfx_RenderPassInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, RenderPassInfo, qn::gfx::RenderPassInfo, "RenderPassInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(colorAttachments);  // copied both ways: each read gives fresh copies
  QN_KIT_FIELD(depthStencilAttachment);  // a view that keeps this record alive
  QN_KIT_FIELD(depthStencilResolveAttachment);
  QN_KIT_FIELD(subpasses);
  QN_KIT_FIELD(dependencies);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

bool js_register_qn_gfx_ResourceRange(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, ResourceRange, qn::gfx::ResourceRange, "ResourceRange", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(width);
  QN_KIT_FIELD(height);
  QN_KIT_FIELD(depthOrArraySize);
  QN_KIT_FIELD(firstSlice);
  QN_KIT_FIELD(numSlices);
  QN_KIT_FIELD(mipLevel);
  QN_KIT_FIELD(levelCount);
  QN_KIT_FIELD(basePlane);
  QN_KIT_FIELD(planeCount);
  QN_KIT_END();
}

bool js_register_qn_gfx_GeneralBarrierInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, GeneralBarrierInfo, qn::gfx::GeneralBarrierInfo, "GeneralBarrierInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(prevAccesses);
  QN_KIT_FIELD(nextAccesses);
  QN_KIT_FIELD(type);
  QN_KIT_FIELD(_padding);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

bool js_register_qn_gfx_TextureBarrierInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, TextureBarrierInfo, qn::gfx::TextureBarrierInfo, "TextureBarrierInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(prevAccesses);
  QN_KIT_FIELD(nextAccesses);
  QN_KIT_FIELD(type);
  QN_KIT_FIELD(range);  // a view that keeps this record alive
  QN_KIT_FIELD(discardContents);  // 64 bits, read back as a Number
  QN_KIT_FIELD(srcQueue);
  QN_KIT_FIELD(dstQueue);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

bool js_register_qn_gfx_BufferBarrierInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, BufferBarrierInfo, qn::gfx::BufferBarrierInfo, "BufferBarrierInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(prevAccesses);
  QN_KIT_FIELD(nextAccesses);
  QN_KIT_FIELD(type);
  QN_KIT_FIELD(offset);
  QN_KIT_FIELD(size);
  QN_KIT_FIELD(discardContents);
  QN_KIT_FIELD(srcQueue);
  QN_KIT_FIELD(dstQueue);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

bool js_register_qn_gfx_FramebufferInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, FramebufferInfo, qn::gfx::FramebufferInfo, "FramebufferInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(renderPass);
  QN_KIT_FIELD(colorTextures);  // the textures' own script objects both ways
  QN_KIT_FIELD(depthStencilTexture);
  QN_KIT_FIELD(depthStencilResolveTexture);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
