#pragma once
// The world polygons of a skeleton's bounding-box attachments, with hit tests against them.
#include "spine/Skeleton.h"

namespace spine {

class Polygon : public SpineObject {
  SPINE_RTTI_DECL
 public:
  Vector<float> _vertices;
  int _count{0};
};

class SkeletonBounds : public SpineObject {
  SPINE_RTTI_DECL
 public:
  SkeletonBounds() = default;
  ~SkeletonBounds() override;

  // Recomputes the polygons from the skeleton's visible bounding boxes (and their bounds when asked).
  void update(Skeleton& skeleton, bool updateAabb);
  bool aabbcontainsPoint(float x, float y);
  bool aabbintersectsSegment(float x1, float y1, float x2, float y2);
  bool aabbIntersectsSkeleton(SkeletonBounds bounds);
  bool containsPoint(Polygon* polygon, float x, float y);
  BoundingBoxAttachment* containsPoint(float x, float y);
  BoundingBoxAttachment* intersectsSegment(float x1, float y1, float x2, float y2);
  bool intersectsSegment(Polygon* polygon, float x1, float y1, float x2, float y2);
  Polygon* getPolygon(BoundingBoxAttachment* attachment);
  float getWidth() const { return _maxX - _minX; }
  float getHeight() const { return _maxY - _minY; }
  Vector<BoundingBoxAttachment*>& getBoundingBoxes() { return _boundingBoxes; }
  Vector<Polygon*>& getPolygons() { return _polygons; }

  SkeletonBounds(const SkeletonBounds& other);

 private:
  Vector<Polygon*> _polygonPool;
  Vector<BoundingBoxAttachment*> _boundingBoxes;
  Vector<Polygon*> _polygons;
  float _minX{0}, _minY{0}, _maxX{0}, _maxY{0};
};

}  // namespace spine
