/*
 * Turns the atlas region stored on a region or mesh attachment into a ready vertex copy with UVs
 * and indices. The page texture and page are looked up first, then the copy is built and filled,
 * and finally it replaces the old renderer object. Configuring an attachment again works too,
 * since the source can also be read from an earlier copy.
 */
#include "editor-support/spine/QuarnkitAttachmentLoader.h"

#include "editor-support/spine/AttachmentVertices.h"
#include "editor-support/spine/QuarnkitExtension.h"

namespace spine {

SPINE_RTTI_IMPL(QuarnkitAtlasAttachmentLoader, AtlasAttachmentLoader)

namespace {

// The page texture of a freshly read attachment (its renderer object is its atlas region) or of one
// configured before (its renderer object is its vertex copy).
void sourceOf(const HasRendererObject& attachment, qn::middleware::Texture2D*& texture, AtlasPage*& page) {
  texture = nullptr;
  page = nullptr;
  // Tested first because the cast further down is valid only for an atlas region.
  if (AttachmentVertices::owns(attachment)) {
    AttachmentVertices* previous = AttachmentVertices::of(attachment);
    texture = previous->_texture;
    page = previous->_page;
    return;
  }
  auto* region = static_cast<AtlasRegion*>(attachment.getRendererObject());
  if (region == nullptr || region->page == nullptr) return;
  page = region->page;
  texture = static_cast<qn::middleware::Texture2D*>(page->getRendererObject());
}

void fillUVs(AttachmentVertices* vertices, const Vector<float>& uvs) {
  const int n = vertices->_triangles->vertCount;
  V3F_T2F_C4B* verts = vertices->_triangles->verts;
  // UVs are interleaved, so vertex 3 reads entries 6 and 7. If the list is too short, the
  // remaining vertices keep their zero UVs.
  for (int i = 0; i < n && static_cast<size_t>(2 * i + 1) < uvs.size(); ++i) {
    verts[i].u = uvs[static_cast<size_t>(2 * i)];
    verts[i].v = uvs[static_cast<size_t>(2 * i + 1)];
  }
}

}  // namespace

QuarnkitAtlasAttachmentLoader::QuarnkitAtlasAttachmentLoader(Atlas* atlas) : AtlasAttachmentLoader(atlas) {
  QuarnkitExtension::install();
}

QuarnkitAtlasAttachmentLoader::~QuarnkitAtlasAttachmentLoader() = default;

void QuarnkitAtlasAttachmentLoader::configureAttachment(Attachment* attachment) {
  if (attachment == nullptr) return;
  qn::middleware::Texture2D* texture = nullptr;
  AtlasPage* page = nullptr;
  // Exact type match: subclasses and other attachment kinds keep their renderer object unchanged.
  if (attachment->getRTTI().isExactly(RegionAttachment::rtti)) {
    auto* region = static_cast<RegionAttachment*>(attachment);
    sourceOf(*region, texture, page);
    // The new copy takes its own texture reference before the previous renderer object is
    // replaced.
    auto* vertices = new AttachmentVertices(texture, 4, AttachmentVertices::quadTriangles, 6);
    vertices->_page = page;
    fillUVs(vertices, region->getUVs());
    region->setRendererObject(vertices, &AttachmentVertices::dispose);
    return;
  }
  if (attachment->getRTTI().isExactly(MeshAttachment::rtti)) {
    auto* mesh = static_cast<MeshAttachment*>(attachment);
    sourceOf(*mesh, texture, page);
    Vector<unsigned short>& triangles = mesh->getTriangles();
    // The length counts floats, two per vertex, so 8 gives 4 vertices. The indices point into the
    // mesh's own triangle list, which must therefore stay in place while this copy is used.
    auto* vertices = new AttachmentVertices(texture, static_cast<int>(mesh->getWorldVerticesLength() / 2),
                                            triangles.buffer(), static_cast<int>(triangles.size()));
    vertices->_page = page;
    fillUVs(vertices, mesh->getUVs());
    mesh->setRendererObject(vertices, &AttachmentVertices::dispose);
  }
}

}  // namespace spine
