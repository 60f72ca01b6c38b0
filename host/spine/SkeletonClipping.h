#pragma once
// Clips triangles against a slot's clipping polygon: the polygon (maybe concave) is triangulated by ear
// clipping and merged into convex pieces, against which each triangle is clipped with its UVs.
#include "spine/Attachments.h"
#include "spine/Skeleton.h"

namespace spine {

class Triangulator : public SpineObject {
  SPINE_RTTI_DECL
 public:
  ~Triangulator() override;
  // Triangles (vertex indices) of a simple clockwise polygon given as x, y pairs.
  Vector<int>& triangulate(Vector<float>& vertices);
  // Merges the triangles into convex polygons (x, y pairs); the result stays owned by the triangulator.
  Vector<Vector<float>*>& decompose(Vector<float>& vertices, Vector<int>& triangles);

 private:
  void clearPolygons();
  Vector<Vector<float>*> _convexPolygons;
  Vector<Vector<int>*> _convexPolygonsIndices;
  Vector<int> _indices;
  Vector<bool> _isConcave;
  Vector<int> _triangles;
};

class SkeletonClipping : public SpineObject {
  SPINE_RTTI_DECL
 public:
  SkeletonClipping() = default;

  // Starts clipping by the attachment in the slot; the number of convex pieces (0 when already clipping
  // or the polygon is degenerate).
  size_t clipStart(Slot& slot, ClippingAttachment* clip);
  // Ends clipping when the slot is the clip's end slot.
  void clipEnd(Slot& slot);
  void clipEnd();
  bool isClipping() const { return _clipAttachment != nullptr; }

  // Clips trianglesLength indices of triangles over vertices and uvs (stride floats per vertex). The
  // results are getClippedVertices (x, y pairs), getClippedUVs and getClippedTriangles.
  void clipTriangles(float* vertices, unsigned short* triangles, size_t trianglesLength, float* uvs, size_t stride);
  void clipTriangles(Vector<float>& vertices, Vector<unsigned short>& triangles, Vector<float>& uvs, size_t stride);
  // As above with a colour per vertex (r, g, b, a in colors[4 * index]); new vertices blend the colours of
  // their source triangle like their UVs (getClippedColors).
  void clipTriangles(float* vertices, unsigned short* triangles, size_t trianglesLength, float* uvs, float* colors,
                     size_t stride);

  Vector<float>& getClippedVertices() { return _clippedVertices; }
  Vector<unsigned short>& getClippedTriangles() { return _clippedTriangles; }
  Vector<float>& getClippedUVs() { return _clippedUVs; }
  Vector<float>& getClippedColors() { return _clippedColors; }

  static void makeClockwise(Vector<float>& polygon);

 private:
  // Sutherland-Hodgman of one triangle against one convex clockwise piece; false when the triangle lies
  // wholly inside (output untouched).
  bool clip(float x1, float y1, float x2, float y2, float x3, float y3, Vector<float>* clippingArea,
            Vector<float>* output);

  Triangulator _triangulator;
  Vector<float> _clippingPolygon;
  Vector<float> _clipOutput;
  Vector<float> _clippedVertices;
  Vector<unsigned short> _clippedTriangles;
  Vector<float> _clippedUVs;
  Vector<float> _clippedColors;
  Vector<float> _scratch;
  Vector<Vector<float>*>* _clippingPolygons{nullptr};
  ClippingAttachment* _clipAttachment{nullptr};
};

}  // namespace spine
