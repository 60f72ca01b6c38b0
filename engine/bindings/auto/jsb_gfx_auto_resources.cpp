// The buffer, draw, dispatch, texture and sampler descriptions of the graphics module.
#include "bindings/auto/jsb_gfx_auto.h"
#include "renderer/gfx-base/GFXDevice.h"  // object fields wrap and check buffers and textures

// Describes to script the records that buffers, textures, samplers, draws and dispatches are
// specified with. Script default-constructs a record, sets its fields and passes it on; nothing
// here creates a graphics resource or issues a draw. Most fields are plain values, but some refer
// to live graphics objects, and those need the device header for the complete types. The register
// functions are independent of each other and share only the module name and the class globals.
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
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(usage);
  QN_KIT_FIELD(memUsage);
  QN_KIT_FIELD(size);
  QN_KIT_FIELD(stride);
  QN_KIT_FIELD(flags);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

bool js_register_qn_gfx_BufferViewInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, BufferViewInfo, qn::gfx::BufferViewInfo, "BufferViewInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  // Holding this record does not keep the buffer alive, so whoever fills it in must hold the
  // buffer for as long as the record may be used.
  QN_KIT_FIELD(buffer);  // a buffer's script object; no reference taken
  QN_KIT_FIELD(offset);
  QN_KIT_FIELD(range);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

bool js_register_qn_gfx_DrawInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, DrawInfo, qn::gfx::DrawInfo, "DrawInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(vertexCount);
  QN_KIT_FIELD(firstVertex);
  QN_KIT_FIELD(indexCount);
  QN_KIT_FIELD(firstIndex);
  QN_KIT_FIELD(vertexOffset);  // the one signed field
  QN_KIT_FIELD(instanceCount);
  QN_KIT_FIELD(firstInstance);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

bool js_register_qn_gfx_DispatchInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, DispatchInfo, qn::gfx::DispatchInfo, "DispatchInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(groupCountX);
  QN_KIT_FIELD(groupCountY);
  QN_KIT_FIELD(groupCountZ);
  QN_KIT_FIELD(indirectBuffer);
  QN_KIT_FIELD(indirectOffset);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

bool js_register_qn_gfx_IndirectBuffer(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, IndirectBuffer, qn::gfx::IndirectBuffer, "IndirectBuffer", nullptr);
  QN_KIT_CTOR_DEFAULT();
  // Editing an element of a read therefore leaves the record as it was:
  // "ib.drawInfos[0].vertexCount = 3" changes only a copy. Read the list into a variable, change
  // it there, then assign the whole list back.
  QN_KIT_FIELD(drawInfos);  // copied both ways: each read gives fresh copies
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

bool js_register_qn_gfx_TextureInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, TextureInfo, qn::gfx::TextureInfo, "TextureInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(type);
  QN_KIT_FIELD(usage);
  QN_KIT_FIELD(format);
  QN_KIT_FIELD(width);
  QN_KIT_FIELD(height);
  QN_KIT_FIELD(flags);
  QN_KIT_FIELD(layerCount);
  QN_KIT_FIELD(levelCount);
  QN_KIT_FIELD(samples);
  QN_KIT_FIELD(depth);
  // The one member in this file bound through the handle form instead of the plain field form;
  // keep that when reordering or copying these lines.
  QN_KIT_FIELD_HANDLE(externalRes);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

bool js_register_qn_gfx_TextureViewInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, TextureViewInfo, qn::gfx::TextureViewInfo, "TextureViewInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  // An object field, so script gives a texture's script object here, not a TextureInfo
  // description.
  QN_KIT_FIELD(texture);
  QN_KIT_FIELD(type);
  QN_KIT_FIELD(format);
  // Levels, layers and planes are each bound as a base and a count, not as a first and a last
  // index.
  QN_KIT_FIELD(baseLevel);
  QN_KIT_FIELD(levelCount);
  QN_KIT_FIELD(baseLayer);
  QN_KIT_FIELD(layerCount);
  QN_KIT_FIELD(basePlane);
  QN_KIT_FIELD(planeCount);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

bool js_register_qn_gfx_SamplerInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, SamplerInfo, qn::gfx::SamplerInfo, "SamplerInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(minFilter);
  QN_KIT_FIELD(magFilter);
  QN_KIT_FIELD(mipFilter);
  QN_KIT_FIELD(addressU);
  QN_KIT_FIELD(addressV);
  QN_KIT_FIELD(addressW);
  QN_KIT_FIELD(maxAnisotropy);
  QN_KIT_FIELD(cmpFunc);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
