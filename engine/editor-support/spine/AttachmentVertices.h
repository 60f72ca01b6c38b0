#pragma once
// spine::AttachmentVertices: the ready-made vertex and index copy of one region or mesh attachment, kept
// as the attachment's renderer object. Renderers copy its UVs (and, in the one-colour layout, whole
// vertices) into the middleware mesh buffers instead of asking the attachment every frame.
#include <cstdint>

#include "editor-support/middleware/MiddlewareTexture.h"
#include "spine/SpineObject.h"

namespace spine {

class AtlasPage;

// One vertex of the copy, 24 bytes: position, texture coordinates, colour bytes r, g, b, a.
struct V3F_T2F_C4B {
  float x{0.F};
  float y{0.F};
  float z{0.F};
  float u{0.F};
  float v{0.F};
  qn::middleware::ColorB color;
};
static_assert(sizeof(V3F_T2F_C4B) == 24, "renderers copy vertices as 24-byte records");

struct Triangles {
  V3F_T2F_C4B* verts{nullptr};
  // Not owned: the attachment's own triangle list or the quad table (a copy's are owned by the copy).
  unsigned short* indices{nullptr};
  int vertCount{0};
  int indexCount{0};
};

class AttachmentVertices {
 public:
  // The indices of every region attachment: 0, 1, 2, 2, 3, 0.
  static unsigned short quadTriangles[6];

  AttachmentVertices(qn::middleware::Texture2D* texture, int verticesCount, unsigned short* triangles,
                     int trianglesCount);
  virtual ~AttachmentVertices();
  AttachmentVertices(const AttachmentVertices&) = delete;
  AttachmentVertices& operator=(const AttachmentVertices&) = delete;

  // A fresh vertex array of the same size (UVs and texture left to the caller) over indices of its own,
  // so the copy stays valid when the attachment it was made from goes away.
  AttachmentVertices* copy();

  // The dispose function renderer objects of this class are stored with.
  static void dispose(void* attachmentVertices);
  // The vertices of a region or mesh attachment read through the engine's attachment loader (copies of
  // such attachments share them); null when it has none.
  static AttachmentVertices* of(const HasRendererObject& attachment) {
    return static_cast<AttachmentVertices*>(attachment.getRendererObject());
  }
  // Whether the attachment holds vertices it disposes of itself (as opposed to an atlas region).
  static bool owns(const HasRendererObject& attachment);

  // Replaces the texture (retaining the new one, releasing the old).
  void setTexture(qn::middleware::Texture2D* texture);

  qn::middleware::Texture2D* _texture{nullptr};
  // The record lives inside this object (the renderers read it right after the texture: one block, not
  // two, to fetch); the pointer is how every reader names it.
  Triangles* _triangles{&_triangleRecord};
  // The atlas page the attachment came from (not owned; null for copies made without one). Renderers
  // name it when the page has no texture.
  AtlasPage* _page{nullptr};

 private:
  Triangles _triangleRecord;
  unsigned short* _ownedIndices{nullptr};
};

}  // namespace spine
