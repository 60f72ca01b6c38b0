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
  QN_KIT_CTOR_DEFAULT(qn_gfx, CommandBufferInfo);
  QN_KIT_FIELD(qn_gfx, CommandBufferInfo, queue);  // a queue's script object; no reference taken
  QN_KIT_FIELD(qn_gfx, CommandBufferInfo, type);
  QN_KIT_RECORD_COPY(qn_gfx, CommandBufferInfo);
  QN_KIT_END(qn_gfx, CommandBufferInfo);
}

bool js_register_qn_gfx_QueueInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, QueueInfo, qn::gfx::QueueInfo, "QueueInfo", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, QueueInfo);
  QN_KIT_FIELD(qn_gfx, QueueInfo, type);
  QN_KIT_RECORD_COPY(qn_gfx, QueueInfo);
  QN_KIT_END(qn_gfx, QueueInfo);
}

bool js_register_qn_gfx_QueryPoolInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, QueryPoolInfo, qn::gfx::QueryPoolInfo, "QueryPoolInfo", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, QueryPoolInfo);
  QN_KIT_FIELD(qn_gfx, QueryPoolInfo, type);
  QN_KIT_FIELD(qn_gfx, QueryPoolInfo, maxQueryObjects);
  QN_KIT_FIELD(qn_gfx, QueryPoolInfo, forceWait);
  QN_KIT_RECORD_COPY(qn_gfx, QueryPoolInfo);
  QN_KIT_END(qn_gfx, QueryPoolInfo);
}

bool js_register_qn_gfx_FormatInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, FormatInfo, qn::gfx::FormatInfo, "FormatInfo", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, FormatInfo);
  QN_KIT_FIELD(qn_gfx, FormatInfo, name);
  QN_KIT_FIELD(qn_gfx, FormatInfo, size);
  QN_KIT_FIELD(qn_gfx, FormatInfo, count);
  QN_KIT_FIELD(qn_gfx, FormatInfo, type);
  QN_KIT_FIELD(qn_gfx, FormatInfo, hasAlpha);
  QN_KIT_FIELD(qn_gfx, FormatInfo, hasDepth);
  QN_KIT_FIELD(qn_gfx, FormatInfo, hasStencil);
  QN_KIT_FIELD(qn_gfx, FormatInfo, isCompressed);
  QN_KIT_END(qn_gfx, FormatInfo);
}

bool js_register_qn_gfx_MemoryStatus(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, MemoryStatus, qn::gfx::MemoryStatus, "MemoryStatus", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, MemoryStatus);
  QN_KIT_FIELD(qn_gfx, MemoryStatus, bufferSize);
  QN_KIT_FIELD(qn_gfx, MemoryStatus, textureSize);
  QN_KIT_RECORD_COPY(qn_gfx, MemoryStatus);
  QN_KIT_END(qn_gfx, MemoryStatus);
}

bool js_register_qn_gfx_DynamicStencilStates(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, DynamicStencilStates, qn::gfx::DynamicStencilStates, "DynamicStencilStates", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, DynamicStencilStates);
  QN_KIT_FIELD(qn_gfx, DynamicStencilStates, writeMask);
  QN_KIT_FIELD(qn_gfx, DynamicStencilStates, compareMask);
  QN_KIT_FIELD(qn_gfx, DynamicStencilStates, reference);
  QN_KIT_RECORD_COPY(qn_gfx, DynamicStencilStates);
  QN_KIT_END(qn_gfx, DynamicStencilStates);
}

bool js_register_qn_gfx_DynamicStates(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, DynamicStates, qn::gfx::DynamicStates, "DynamicStates", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, DynamicStates);
  QN_KIT_FIELD(qn_gfx, DynamicStates, viewport);  // shares this record's address: one script object per class
  QN_KIT_FIELD(qn_gfx, DynamicStates, scissor);  // the rectangle's own conversion: a new plain object per read
  QN_KIT_FIELD(qn_gfx, DynamicStates, blendConstant);
  QN_KIT_FIELD(qn_gfx, DynamicStates, lineWidth);
  QN_KIT_FIELD(qn_gfx, DynamicStates, depthBiasConstant);
  QN_KIT_FIELD(qn_gfx, DynamicStates, depthBiasClamp);
  QN_KIT_FIELD(qn_gfx, DynamicStates, depthBiasSlope);
  QN_KIT_FIELD(qn_gfx, DynamicStates, depthMinBounds);
  QN_KIT_FIELD(qn_gfx, DynamicStates, depthMaxBounds);
  QN_KIT_FIELD(qn_gfx, DynamicStates, stencilStatesFront);
  QN_KIT_FIELD(qn_gfx, DynamicStates, stencilStatesBack);
  QN_KIT_RECORD_COPY(qn_gfx, DynamicStates);
  QN_KIT_END(qn_gfx, DynamicStates);
}
