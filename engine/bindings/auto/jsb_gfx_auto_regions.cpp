// The size, region, copy-region, viewport and colour records of the graphics module. Nested records read
// as live views that keep their parent alive; "Rect" converts through the hand-written rectangle
// conversions (its "copy" answers with a new plain object).
#include "bindings/auto/jsb_gfx_auto.h"

#define QN_KIT_MODULE ::qn::autobind::kGfxModule

QN_KIT_CLASS_GLOBALS(qn_gfx, Size)
QN_KIT_CLASS_GLOBALS(qn_gfx, Offset)
QN_KIT_CLASS_GLOBALS(qn_gfx, Rect)
QN_KIT_CLASS_GLOBALS(qn_gfx, Extent)
QN_KIT_CLASS_GLOBALS(qn_gfx, TextureSubresLayers)
QN_KIT_CLASS_GLOBALS(qn_gfx, TextureSubresRange)
QN_KIT_CLASS_GLOBALS(qn_gfx, TextureCopy)
QN_KIT_CLASS_GLOBALS(qn_gfx, TextureBlit)
QN_KIT_CLASS_GLOBALS(qn_gfx, BufferTextureCopy)
QN_KIT_CLASS_GLOBALS(qn_gfx, Viewport)
QN_KIT_CLASS_GLOBALS(qn_gfx, Color)

bool js_register_qn_gfx_Size(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, Size, qn::gfx::Size, "Size", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, Size);
  QN_KIT_FIELD(qn_gfx, Size, x);
  QN_KIT_FIELD(qn_gfx, Size, y);
  QN_KIT_FIELD(qn_gfx, Size, z);
  QN_KIT_RECORD_COPY(qn_gfx, Size);
  QN_KIT_END(qn_gfx, Size);
}

bool js_register_qn_gfx_Offset(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, Offset, qn::gfx::Offset, "Offset", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, Offset);
  QN_KIT_FIELD(qn_gfx, Offset, x);
  QN_KIT_FIELD(qn_gfx, Offset, y);
  QN_KIT_FIELD(qn_gfx, Offset, z);
  QN_KIT_RECORD_COPY(qn_gfx, Offset);
  QN_KIT_END(qn_gfx, Offset);
}

bool js_register_qn_gfx_Rect(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, Rect, qn::gfx::Rect, "Rect", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, Rect);
  QN_KIT_FIELD(qn_gfx, Rect, x);
  QN_KIT_FIELD(qn_gfx, Rect, y);
  QN_KIT_FIELD(qn_gfx, Rect, width);
  QN_KIT_FIELD(qn_gfx, Rect, height);
  QN_KIT_RECORD_COPY(qn_gfx, Rect);  // through the rectangle conversions, both ways
  QN_KIT_END(qn_gfx, Rect);
}

bool js_register_qn_gfx_Extent(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, Extent, qn::gfx::Extent, "Extent", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, Extent);
  QN_KIT_FIELD(qn_gfx, Extent, width);
  QN_KIT_FIELD(qn_gfx, Extent, height);
  QN_KIT_FIELD(qn_gfx, Extent, depth);
  QN_KIT_RECORD_COPY(qn_gfx, Extent);
  QN_KIT_END(qn_gfx, Extent);
}

bool js_register_qn_gfx_TextureSubresLayers(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, TextureSubresLayers, qn::gfx::TextureSubresLayers, "TextureSubresLayers", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, TextureSubresLayers);
  QN_KIT_FIELD(qn_gfx, TextureSubresLayers, mipLevel);
  QN_KIT_FIELD(qn_gfx, TextureSubresLayers, baseArrayLayer);
  QN_KIT_FIELD(qn_gfx, TextureSubresLayers, layerCount);
  QN_KIT_RECORD_COPY(qn_gfx, TextureSubresLayers);
  QN_KIT_END(qn_gfx, TextureSubresLayers);
}

bool js_register_qn_gfx_TextureSubresRange(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, TextureSubresRange, qn::gfx::TextureSubresRange, "TextureSubresRange", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, TextureSubresRange);
  QN_KIT_FIELD(qn_gfx, TextureSubresRange, baseMipLevel);
  QN_KIT_FIELD(qn_gfx, TextureSubresRange, levelCount);
  QN_KIT_FIELD(qn_gfx, TextureSubresRange, baseArrayLayer);
  QN_KIT_FIELD(qn_gfx, TextureSubresRange, layerCount);
  QN_KIT_RECORD_COPY(qn_gfx, TextureSubresRange);
  QN_KIT_END(qn_gfx, TextureSubresRange);
}

bool js_register_qn_gfx_TextureCopy(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, TextureCopy, qn::gfx::TextureCopy, "TextureCopy", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, TextureCopy);
  QN_KIT_FIELD(qn_gfx, TextureCopy, srcSubres);
  QN_KIT_FIELD(qn_gfx, TextureCopy, srcOffset);
  QN_KIT_FIELD(qn_gfx, TextureCopy, dstSubres);
  QN_KIT_FIELD(qn_gfx, TextureCopy, dstOffset);
  QN_KIT_FIELD(qn_gfx, TextureCopy, extent);
  QN_KIT_RECORD_COPY(qn_gfx, TextureCopy);
  QN_KIT_END(qn_gfx, TextureCopy);
}

bool js_register_qn_gfx_TextureBlit(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, TextureBlit, qn::gfx::TextureBlit, "TextureBlit", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, TextureBlit);
  QN_KIT_FIELD(qn_gfx, TextureBlit, srcSubres);
  QN_KIT_FIELD(qn_gfx, TextureBlit, srcOffset);
  QN_KIT_FIELD(qn_gfx, TextureBlit, srcExtent);
  QN_KIT_FIELD(qn_gfx, TextureBlit, dstSubres);
  QN_KIT_FIELD(qn_gfx, TextureBlit, dstOffset);
  QN_KIT_FIELD(qn_gfx, TextureBlit, dstExtent);
  QN_KIT_RECORD_COPY(qn_gfx, TextureBlit);
  QN_KIT_END(qn_gfx, TextureBlit);
}

bool js_register_qn_gfx_BufferTextureCopy(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, BufferTextureCopy, qn::gfx::BufferTextureCopy, "BufferTextureCopy", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, BufferTextureCopy);
  QN_KIT_FIELD(qn_gfx, BufferTextureCopy, buffOffset);
  QN_KIT_FIELD(qn_gfx, BufferTextureCopy, buffStride);
  QN_KIT_FIELD(qn_gfx, BufferTextureCopy, buffTexHeight);
  QN_KIT_FIELD(qn_gfx, BufferTextureCopy, texOffset);
  QN_KIT_FIELD(qn_gfx, BufferTextureCopy, texExtent);
  QN_KIT_FIELD(qn_gfx, BufferTextureCopy, texSubres);
  QN_KIT_RECORD_COPY(qn_gfx, BufferTextureCopy);
  QN_KIT_END(qn_gfx, BufferTextureCopy);
}

bool js_register_qn_gfx_Viewport(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, Viewport, qn::gfx::Viewport, "Viewport", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, Viewport);
  QN_KIT_FIELD(qn_gfx, Viewport, left);
  QN_KIT_FIELD(qn_gfx, Viewport, top);
  QN_KIT_FIELD(qn_gfx, Viewport, width);
  QN_KIT_FIELD(qn_gfx, Viewport, height);
  QN_KIT_FIELD(qn_gfx, Viewport, minDepth);
  QN_KIT_FIELD(qn_gfx, Viewport, maxDepth);
  QN_KIT_RECORD_COPY(qn_gfx, Viewport);
  QN_KIT_END(qn_gfx, Viewport);
}

bool js_register_qn_gfx_Color(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, Color, qn::gfx::Color, "Color", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, Color);
  QN_KIT_FIELD(qn_gfx, Color, x);
  QN_KIT_FIELD(qn_gfx, Color, y);
  QN_KIT_FIELD(qn_gfx, Color, z);
  QN_KIT_FIELD(qn_gfx, Color, w);
  QN_KIT_RECORD_COPY(qn_gfx, Color);
  QN_KIT_END(qn_gfx, Color);
}
