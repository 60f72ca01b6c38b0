// The command-buffer, queue, query, format, memory and dynamic-state descriptions of the graphics module.
#include "bindings/auto/jsb_gfx_auto.h"
#include "renderer/gfx-base/GFXDevice.h"  // the queue field wraps and checks queues

#define QN_KIT_MODULE ::qn::autobind::kGfxModule

QN_KIT_CLASS_GLOBALS(qn_gfx, CommandBufferInfo)
QN_KIT_CLASS_GLOBALS(qn_gfx, QueueInfo)
QN_KIT_CLASS_GLOBALS(qn_gfx, QueryPoolInfo)
QN_KIT_CLASS_GLOBALS(qn_gfx, FormatInfo)
QN_KIT_CLASS_GLOBALS(qn_gfx, MemoryStatus)
QN_KIT_CLASS_GLOBALS(qn_gfx, DynamicStencilStates)
QN_KIT_CLASS_GLOBALS(qn_gfx, DynamicStates)

bool js_register_qn_gfx_CommandBufferInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, CommandBufferInfo, qn::gfx::CommandBufferInfo, "CommandBufferInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(queue);  // a queue's script object; no reference taken
  QN_KIT_FIELD(type);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

bool js_register_qn_gfx_QueueInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, QueueInfo, qn::gfx::QueueInfo, "QueueInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(type);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

bool js_register_qn_gfx_QueryPoolInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, QueryPoolInfo, qn::gfx::QueryPoolInfo, "QueryPoolInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(type);
  QN_KIT_FIELD(maxQueryObjects);
  QN_KIT_FIELD(forceWait);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

bool js_register_qn_gfx_FormatInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, FormatInfo, qn::gfx::FormatInfo, "FormatInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(name);
  QN_KIT_FIELD(size);
  QN_KIT_FIELD(count);
  QN_KIT_FIELD(type);
  QN_KIT_FIELD(hasAlpha);
  QN_KIT_FIELD(hasDepth);
  QN_KIT_FIELD(hasStencil);
  QN_KIT_FIELD(isCompressed);
  QN_KIT_END();
}

bool js_register_qn_gfx_MemoryStatus(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, MemoryStatus, qn::gfx::MemoryStatus, "MemoryStatus", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(bufferSize);
  QN_KIT_FIELD(textureSize);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

bool js_register_qn_gfx_DynamicStencilStates(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, DynamicStencilStates, qn::gfx::DynamicStencilStates, "DynamicStencilStates", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(writeMask);
  QN_KIT_FIELD(compareMask);
  QN_KIT_FIELD(reference);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

bool js_register_qn_gfx_DynamicStates(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, DynamicStates, qn::gfx::DynamicStates, "DynamicStates", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(viewport);  // shares this record's address: one script object per class
  QN_KIT_FIELD(scissor);  // the rectangle's own conversion: a new plain object per read
  QN_KIT_FIELD(blendConstant);
  QN_KIT_FIELD(lineWidth);
  QN_KIT_FIELD(depthBiasConstant);
  QN_KIT_FIELD(depthBiasClamp);
  QN_KIT_FIELD(depthBiasSlope);
  QN_KIT_FIELD(depthMinBounds);
  QN_KIT_FIELD(depthMaxBounds);
  QN_KIT_FIELD(stencilStatesFront);
  QN_KIT_FIELD(stencilStatesBack);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
