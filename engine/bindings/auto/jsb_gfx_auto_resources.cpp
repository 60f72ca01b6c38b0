// The buffer, draw, dispatch, texture and sampler descriptions of the graphics module.
#include "bindings/auto/jsb_gfx_auto.h"
#include "renderer/gfx-base/GFXDevice.h"  // object fields wrap and check buffers and textures

#define QN_KIT_MODULE ::qn::autobind::kGfxModule

QN_KIT_CLASS_GLOBALS(qn_gfx, BufferInfo)
QN_KIT_CLASS_GLOBALS(qn_gfx, BufferViewInfo)
QN_KIT_CLASS_GLOBALS(qn_gfx, DrawInfo)
QN_KIT_CLASS_GLOBALS(qn_gfx, DispatchInfo)
QN_KIT_CLASS_GLOBALS(qn_gfx, IndirectBuffer)
QN_KIT_CLASS_GLOBALS(qn_gfx, TextureInfo)
QN_KIT_CLASS_GLOBALS(qn_gfx, TextureViewInfo)
QN_KIT_CLASS_GLOBALS(qn_gfx, SamplerInfo)

bool js_register_qn_gfx_BufferInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, BufferInfo, qn::gfx::BufferInfo, "BufferInfo", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, BufferInfo);
  QN_KIT_FIELD(qn_gfx, BufferInfo, usage);
  QN_KIT_FIELD(qn_gfx, BufferInfo, memUsage);
  QN_KIT_FIELD(qn_gfx, BufferInfo, size);
  QN_KIT_FIELD(qn_gfx, BufferInfo, stride);
  QN_KIT_FIELD(qn_gfx, BufferInfo, flags);
  QN_KIT_RECORD_COPY(qn_gfx, BufferInfo);
  QN_KIT_END(qn_gfx, BufferInfo);
}

bool js_register_qn_gfx_BufferViewInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, BufferViewInfo, qn::gfx::BufferViewInfo, "BufferViewInfo", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, BufferViewInfo);
  QN_KIT_FIELD(qn_gfx, BufferViewInfo, buffer);  // a buffer's script object; no reference taken
  QN_KIT_FIELD(qn_gfx, BufferViewInfo, offset);
  QN_KIT_FIELD(qn_gfx, BufferViewInfo, range);
  QN_KIT_RECORD_COPY(qn_gfx, BufferViewInfo);
  QN_KIT_END(qn_gfx, BufferViewInfo);
}

bool js_register_qn_gfx_DrawInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, DrawInfo, qn::gfx::DrawInfo, "DrawInfo", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, DrawInfo);
  QN_KIT_FIELD(qn_gfx, DrawInfo, vertexCount);
  QN_KIT_FIELD(qn_gfx, DrawInfo, firstVertex);
  QN_KIT_FIELD(qn_gfx, DrawInfo, indexCount);
  QN_KIT_FIELD(qn_gfx, DrawInfo, firstIndex);
  QN_KIT_FIELD(qn_gfx, DrawInfo, vertexOffset);  // the one signed field
  QN_KIT_FIELD(qn_gfx, DrawInfo, instanceCount);
  QN_KIT_FIELD(qn_gfx, DrawInfo, firstInstance);
  QN_KIT_RECORD_COPY(qn_gfx, DrawInfo);
  QN_KIT_END(qn_gfx, DrawInfo);
}

bool js_register_qn_gfx_DispatchInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, DispatchInfo, qn::gfx::DispatchInfo, "DispatchInfo", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, DispatchInfo);
  QN_KIT_FIELD(qn_gfx, DispatchInfo, groupCountX);
  QN_KIT_FIELD(qn_gfx, DispatchInfo, groupCountY);
  QN_KIT_FIELD(qn_gfx, DispatchInfo, groupCountZ);
  QN_KIT_FIELD(qn_gfx, DispatchInfo, indirectBuffer);
  QN_KIT_FIELD(qn_gfx, DispatchInfo, indirectOffset);
  QN_KIT_RECORD_COPY(qn_gfx, DispatchInfo);
  QN_KIT_END(qn_gfx, DispatchInfo);
}

bool js_register_qn_gfx_IndirectBuffer(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, IndirectBuffer, qn::gfx::IndirectBuffer, "IndirectBuffer", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, IndirectBuffer);
  QN_KIT_FIELD(qn_gfx, IndirectBuffer, drawInfos);  // copied both ways: each read gives fresh copies
  QN_KIT_RECORD_COPY(qn_gfx, IndirectBuffer);
  QN_KIT_END(qn_gfx, IndirectBuffer);
}

bool js_register_qn_gfx_TextureInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, TextureInfo, qn::gfx::TextureInfo, "TextureInfo", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, TextureInfo);
  QN_KIT_FIELD(qn_gfx, TextureInfo, type);
  QN_KIT_FIELD(qn_gfx, TextureInfo, usage);
  QN_KIT_FIELD(qn_gfx, TextureInfo, format);
  QN_KIT_FIELD(qn_gfx, TextureInfo, width);
  QN_KIT_FIELD(qn_gfx, TextureInfo, height);
  QN_KIT_FIELD(qn_gfx, TextureInfo, flags);
  QN_KIT_FIELD(qn_gfx, TextureInfo, layerCount);
  QN_KIT_FIELD(qn_gfx, TextureInfo, levelCount);
  QN_KIT_FIELD(qn_gfx, TextureInfo, samples);
  QN_KIT_FIELD(qn_gfx, TextureInfo, depth);
  QN_KIT_FIELD_HANDLE(qn_gfx, TextureInfo, externalRes);
  QN_KIT_RECORD_COPY(qn_gfx, TextureInfo);
  QN_KIT_END(qn_gfx, TextureInfo);
}

bool js_register_qn_gfx_TextureViewInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, TextureViewInfo, qn::gfx::TextureViewInfo, "TextureViewInfo", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, TextureViewInfo);
  QN_KIT_FIELD(qn_gfx, TextureViewInfo, texture);
  QN_KIT_FIELD(qn_gfx, TextureViewInfo, type);
  QN_KIT_FIELD(qn_gfx, TextureViewInfo, format);
  QN_KIT_FIELD(qn_gfx, TextureViewInfo, baseLevel);
  QN_KIT_FIELD(qn_gfx, TextureViewInfo, levelCount);
  QN_KIT_FIELD(qn_gfx, TextureViewInfo, baseLayer);
  QN_KIT_FIELD(qn_gfx, TextureViewInfo, layerCount);
  QN_KIT_FIELD(qn_gfx, TextureViewInfo, basePlane);
  QN_KIT_FIELD(qn_gfx, TextureViewInfo, planeCount);
  QN_KIT_RECORD_COPY(qn_gfx, TextureViewInfo);
  QN_KIT_END(qn_gfx, TextureViewInfo);
}

bool js_register_qn_gfx_SamplerInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, SamplerInfo, qn::gfx::SamplerInfo, "SamplerInfo", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, SamplerInfo);
  QN_KIT_FIELD(qn_gfx, SamplerInfo, minFilter);
  QN_KIT_FIELD(qn_gfx, SamplerInfo, magFilter);
  QN_KIT_FIELD(qn_gfx, SamplerInfo, mipFilter);
  QN_KIT_FIELD(qn_gfx, SamplerInfo, addressU);
  QN_KIT_FIELD(qn_gfx, SamplerInfo, addressV);
  QN_KIT_FIELD(qn_gfx, SamplerInfo, addressW);
  QN_KIT_FIELD(qn_gfx, SamplerInfo, maxAnisotropy);
  QN_KIT_FIELD(qn_gfx, SamplerInfo, cmpFunc);
  QN_KIT_RECORD_COPY(qn_gfx, SamplerInfo);
  QN_KIT_END(qn_gfx, SamplerInfo);
}
