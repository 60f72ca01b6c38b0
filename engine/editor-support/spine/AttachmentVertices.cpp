/*
 * Allocates, copies and frees the vertex and index data attached to one region or mesh attachment.
 * Vertices are always owned here, while indices are borrowed unless the object came from copy, and
 * the texture is held by reference.
 */
#include "editor-support/spine/AttachmentVertices.h"

#include <cstring>

#include "spine/SpineObject.h"

namespace spine {

// Two triangles, 0-1-2 and 2-3-0, share the edge between corners 0 and 2.
unsigned short AttachmentVertices::quadTriangles[6] = {0, 1, 2, 2, 3, 0};

AttachmentVertices::AttachmentVertices(qn::middleware::Texture2D* texture, int verticesCount,
                                       unsigned short* triangles, int trianglesCount) {
  setTexture(texture);
  const int count = verticesCount > 0 ? verticesCount : 0;
  _triangles->verts = new V3F_T2F_C4B[static_cast<size_t>(count)];  // value-initialised: zeroed
  _triangles->vertCount = count;
  _triangles->indices = triangles;
  _triangles->indexCount = trianglesCount > 0 ? trianglesCount : 0;
}

AttachmentVertices::~AttachmentVertices() {
  delete[] _triangles->verts;
  // Null unless copy made this object, so borrowed indices are never freed.
  delete[] _ownedIndices;
  setTexture(nullptr);
}

AttachmentVertices* AttachmentVertices::copy() {
  // The vertices start zeroed and the texture unset; the indices are duplicated below.
  auto* c = new AttachmentVertices(nullptr, _triangles->vertCount, nullptr, 0);
  const int ic = _triangles->indexCount;
  if (ic > 0 && _triangles->indices != nullptr) {
    c->_ownedIndices = new unsigned short[static_cast<size_t>(ic)];
    std::memcpy(c->_ownedIndices, _triangles->indices, static_cast<size_t>(ic) * sizeof(unsigned short));
    c->_triangles->indices = c->_ownedIndices;
    c->_triangles->indexCount = ic;
  }
  c->_page = _page;
  return c;
}

void AttachmentVertices::dispose(void* attachmentVertices) {
  delete static_cast<AttachmentVertices*>(attachmentVertices);
}

bool AttachmentVertices::owns(const HasRendererObject& attachment) {
  // The dispose function serves as a type tag: the renderer object is an untyped pointer, and this
  // must be checked before casting it.
  return attachment.getDisposeRendererObject() == &AttachmentVertices::dispose;
}

void AttachmentVertices::setTexture(qn::middleware::Texture2D* texture) {
  if (texture == _texture) return;
  if (texture != nullptr) texture->addRef();
  if (_texture != nullptr) _texture->release();
  _texture = texture;
}

}  // namespace spine
