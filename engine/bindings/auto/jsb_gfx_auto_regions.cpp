// The size, region, copy-region, viewport and colour records of the graphics module. Nested records read
// as live views that keep their parent alive; "Rect" converts through the hand-written rectangle
// conversions (its "copy" answers with a new plain object).
#include "bindings/auto/jsb_gfx_auto.h"

// Describes eleven plain graphics records to script. The register functions follow one pattern:
// open the class on the namespace object, give it a default constructor, bind its fields by member
// name, add "copy", then close. They don't call one another and share only the module name below
// and the per-class globals, so a field can be changed in one without touching the rest. The
// larger records are built from the smaller ones, as a texture copy holds subresource, offset and
// extent records.
#define QN_KIT_MODULE ::qn::autobind::kGfxModule

// A new record needs a line here as well as its own register function, because the registration
// refers to the class by the same prefix and name pair.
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
  // Must come first: it opens the scope that the constructor, field and copy lines below add to.
  QN_KIT_BEGIN(qn_gfx, Size, qn::gfx::Size, "Size", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(x);
  QN_KIT_FIELD(y);
  QN_KIT_FIELD(z);
  QN_KIT_RECORD_COPY();
  // The function has no return statement of its own; this closing line supplies the result, so
  // nothing can follow it.
  QN_KIT_END();
}

// Has the same three field names as Size but stays a separate script class, since it is bound to a
// different C++ type.
bool js_register_qn_gfx_Offset(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, Offset, qn::gfx::Offset, "Offset", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(x);
  QN_KIT_FIELD(y);
  QN_KIT_FIELD(z);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

bool js_register_qn_gfx_Rect(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, Rect, qn::gfx::Rect, "Rect", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(x);
  QN_KIT_FIELD(y);
  QN_KIT_FIELD(width);
  QN_KIT_FIELD(height);
  QN_KIT_RECORD_COPY();  // through the rectangle conversions, both ways
  QN_KIT_END();
}

bool js_register_qn_gfx_Extent(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, Extent, qn::gfx::Extent, "Extent", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(width);
  QN_KIT_FIELD(height);
  QN_KIT_FIELD(depth);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

bool js_register_qn_gfx_TextureSubresLayers(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, TextureSubresLayers, qn::gfx::TextureSubresLayers, "TextureSubresLayers", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(mipLevel);
  QN_KIT_FIELD(baseArrayLayer);
  QN_KIT_FIELD(layerCount);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

bool js_register_qn_gfx_TextureSubresRange(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, TextureSubresRange, qn::gfx::TextureSubresRange, "TextureSubresRange", nullptr);
  QN_KIT_CTOR_DEFAULT();
  // Levels are given as a base and a count here, where TextureSubresLayers has a single mipLevel.
  QN_KIT_FIELD(baseMipLevel);
  QN_KIT_FIELD(levelCount);
  QN_KIT_FIELD(baseArrayLayer);
  QN_KIT_FIELD(layerCount);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

bool js_register_qn_gfx_TextureCopy(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, TextureCopy, qn::gfx::TextureCopy, "TextureCopy", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(srcSubres);
  // Being a live view, it can be edited in place: "copy.srcOffset.x = 4" changes this record
  // without assigning srcOffset back.
  QN_KIT_FIELD(srcOffset);
  QN_KIT_FIELD(dstSubres);
  QN_KIT_FIELD(dstOffset);
  // One extent serves both sides of the copy; TextureBlit below has a separate one for source and
  // destination.
  QN_KIT_FIELD(extent);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

bool js_register_qn_gfx_TextureBlit(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, TextureBlit, qn::gfx::TextureBlit, "TextureBlit", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(srcSubres);
  QN_KIT_FIELD(srcOffset);
  QN_KIT_FIELD(srcExtent);
  QN_KIT_FIELD(dstSubres);
  QN_KIT_FIELD(dstOffset);
  QN_KIT_FIELD(dstExtent);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

bool js_register_qn_gfx_BufferTextureCopy(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, BufferTextureCopy, qn::gfx::BufferTextureCopy, "BufferTextureCopy", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(buffOffset);
  QN_KIT_FIELD(buffStride);
  QN_KIT_FIELD(buffTexHeight);
  QN_KIT_FIELD(texOffset);
  QN_KIT_FIELD(texExtent);
  QN_KIT_FIELD(texSubres);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

bool js_register_qn_gfx_Viewport(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, Viewport, qn::gfx::Viewport, "Viewport", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(left);
  QN_KIT_FIELD(top);
  QN_KIT_FIELD(width);
  QN_KIT_FIELD(height);
  QN_KIT_FIELD(minDepth);
  QN_KIT_FIELD(maxDepth);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

bool js_register_qn_gfx_Color(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, Color, qn::gfx::Color, "Color", nullptr);
  QN_KIT_CTOR_DEFAULT();
  // The components are bound as x, y, z and w; the names r, g, b and a are not bound here.
  QN_KIT_FIELD(x);
  QN_KIT_FIELD(y);
  QN_KIT_FIELD(z);
  QN_KIT_FIELD(w);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
