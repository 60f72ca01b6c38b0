/*
 * Gathers the world-space outlines of a skeleton's bounding-box attachments and tests points,
 * segments and other bounds against them. An update fills two lists in step, one of attachments
 * and one of polygons, and the hit tests rely on equal indices to turn a polygon hit into its
 * attachment. Queries answer from the last update, so it has to run again once the skeleton has
 * moved.
 */
#include "spine/SkeletonBounds.h"

namespace spine {

SPINE_RTTI_IMPL(Polygon, SpineObject)
SPINE_RTTI_IMPL(SkeletonBounds, SpineObject)

SkeletonBounds::~SkeletonBounds() {
  // A polygon sits in just one of the two lists at a time, so this deletes each one once. The
  // attachments are not freed here.
  for (size_t i = 0; i < _polygonPool.size(); ++i) delete _polygonPool[i];
  for (size_t i = 0; i < _polygons.size(); ++i) delete _polygons[i];
}

// A copy shares no polygons: it keeps only the bounds box, which is what comparing skeletons needs.
SkeletonBounds::SkeletonBounds(const SkeletonBounds& other)
    : SpineObject(), _minX(other._minX), _minY(other._minY), _maxX(other._maxX), _maxY(other._maxY) {}

void SkeletonBounds::update(Skeleton& skeleton, bool updateAabb) {
  // Polygons of the last update return to the pool first, so new ones are allocated only when the
  // pool runs dry.
  for (size_t i = 0; i < _polygons.size(); ++i) _polygonPool.add(_polygons[i]);
  _polygons.clear();
  _boundingBoxes.clear();
  Vector<Slot*>& slots = skeleton.getSlots();
  for (size_t i = 0; i < slots.size(); ++i) {
    Slot* slot = slots[i];
    if (!slot->getBone().isActive()) continue;
    Attachment* attachment = slot->getAttachment();
    if (attachment == nullptr || !attachment->getRTTI().isExactly(BoundingBoxAttachment::rtti)) continue;
    auto* box = static_cast<BoundingBoxAttachment*>(attachment);
    _boundingBoxes.add(box);
    Polygon* polygon;
    if (_polygonPool.size() > 0) {
      polygon = _polygonPool[_polygonPool.size() - 1];
      _polygonPool.removeAt(_polygonPool.size() - 1);
    } else {
      polygon = new Polygon();
    }
    _polygons.add(polygon);
    size_t count = box->getWorldVerticesLength();
    polygon->_count = static_cast<int>(count);
    polygon->_vertices.setSize(count, 0);
    box->computeWorldVertices(*slot, 0, count, polygon->_vertices, 0);
  }
  // Without the flag the box keeps its earlier values and may no longer fit the polygons.
  if (!updateAabb) return;
  float minX = 3.4e38F, minY = 3.4e38F, maxX = -3.4e38F, maxY = -3.4e38F;
  for (size_t i = 0; i < _polygons.size(); ++i) {
    Polygon* p = _polygons[i];
    for (size_t k = 0; k + 1 < static_cast<size_t>(p->_count); k += 2) {
      float x = p->_vertices[k], y = p->_vertices[k + 1];
      minX = x < minX ? x : minX;
      minY = y < minY ? y : minY;
      maxX = x > maxX ? x : maxX;
      maxY = y > maxY ? y : maxY;
    }
  }
  // With no polygons the starting values would stay reversed, minimum above maximum, so the box
  // collapses to the origin.
  if (_polygons.size() == 0) minX = minY = maxX = maxY = 0;
  _minX = minX;
  _minY = minY;
  _maxX = maxX;
  _maxY = maxY;
}

bool SkeletonBounds::aabbcontainsPoint(float x, float y) { return x >= _minX && x <= _maxX && y >= _minY && y <= _maxY; }

bool SkeletonBounds::aabbintersectsSegment(float x1, float y1, float x2, float y2) {
  if ((x1 <= _minX && x2 <= _minX) || (y1 <= _minY && y2 <= _minY) || (x1 >= _maxX && x2 >= _maxX) ||
      (y1 >= _maxY && y2 >= _maxY)) {
    return false;
  }
  // After the rejection above, the infinite line can stand in for the segment. A vertical segment
  // gives an infinite slope: for a box from 0 to 10 and x1 = x2 = 5, both y tests fail, then x
  // comes out as 5 and hits.
  float m = (y2 - y1) / (x2 - x1);
  float y = m * (_minX - x1) + y1;
  if (y > _minY && y < _maxY) return true;
  y = m * (_maxX - x1) + y1;
  if (y > _minY && y < _maxY) return true;
  float x = (_minY - y1) / m + x1;
  if (x > _minX && x < _maxX) return true;
  x = (_maxY - y1) / m + x1;
  return x > _minX && x < _maxX;
}

bool SkeletonBounds::aabbIntersectsSkeleton(SkeletonBounds bounds) {
  return _minX < bounds._maxX && _maxX > bounds._minX && _minY < bounds._maxY && _maxY > bounds._minY;
}

bool SkeletonBounds::containsPoint(Polygon* polygon, float x, float y) {
  if (polygon == nullptr) return false;
  Vector<float>& v = polygon->_vertices;
  int nn = polygon->_count;
  if (nn < 6 || static_cast<size_t>(nn) > v.size()) return false;
  int prevIndex = nn - 2;
  bool inside = false;
  for (int ii = 0; ii < nn; ii += 2) {
    float vertexY = v[static_cast<size_t>(ii + 1)], prevY = v[static_cast<size_t>(prevIndex + 1)];
    // Even-odd rule: each edge crossing to the left of the point flips the result. One comparison
    // is strict and the other is not, so a vertex shared by two edges is not counted twice, and
    // prevY - vertexY cannot be zero below.
    if ((vertexY < y && prevY >= y) || (prevY < y && vertexY >= y)) {
      float vertexX = v[static_cast<size_t>(ii)];
      if (vertexX + (y - vertexY) / (prevY - vertexY) * (v[static_cast<size_t>(prevIndex)] - vertexX) < x) {
        inside = !inside;
      }
    }
    prevIndex = ii;
  }
  return inside;
}

BoundingBoxAttachment* SkeletonBounds::containsPoint(float x, float y) {
  for (size_t i = 0; i < _polygons.size(); ++i) {
    if (containsPoint(_polygons[i], x, y)) return _boundingBoxes[i];
  }
  return nullptr;
}

BoundingBoxAttachment* SkeletonBounds::intersectsSegment(float x1, float y1, float x2, float y2) {
  for (size_t i = 0; i < _polygons.size(); ++i) {
    if (intersectsSegment(_polygons[i], x1, y1, x2, y2)) return _boundingBoxes[i];
  }
  return nullptr;
}

bool SkeletonBounds::intersectsSegment(Polygon* polygon, float x1, float y1, float x2, float y2) {
  if (polygon == nullptr) return false;
  Vector<float>& v = polygon->_vertices;
  int nn = polygon->_count;
  if (nn < 4 || static_cast<size_t>(nn) > v.size()) return false;
  float width12 = x1 - x2, height12 = y1 - y2;
  float det1 = x1 * y2 - y1 * x2;
  float x3 = v[static_cast<size_t>(nn - 2)], y3 = v[static_cast<size_t>(nn - 1)];
  for (int ii = 0; ii < nn; ii += 2) {
    float x4 = v[static_cast<size_t>(ii)], y4 = v[static_cast<size_t>(ii + 1)];
    float det2 = x3 * y4 - y3 * x4;
    float width34 = x3 - x4, height34 = y3 - y4;
    float det3 = width12 * height34 - height12 * width34;
    // Zero means the edge is parallel to the segment, which counts as no hit. A segment lying
    // wholly inside the polygon crosses no edge and is no hit either.
    if (det3 != 0) {
      float x = (det1 * width34 - width12 * det2) / det3;
      if (((x >= x3 && x <= x4) || (x >= x4 && x <= x3)) && ((x >= x1 && x <= x2) || (x >= x2 && x <= x1))) {
        float y = (det1 * height34 - height12 * det2) / det3;
        if (((y >= y3 && y <= y4) || (y >= y4 && y <= y3)) && ((y >= y1 && y <= y2) || (y >= y2 && y <= y1))) {
          return true;
        }
      }
    }
    x3 = x4;
    y3 = y4;
  }
  return false;
}

// Gives null for an attachment the last update did not collect. The next update may refill the
// returned polygon for another attachment.
Polygon* SkeletonBounds::getPolygon(BoundingBoxAttachment* attachment) {
  int index = _boundingBoxes.indexOf(attachment);
  return index < 0 ? nullptr : _polygons[static_cast<size_t>(index)];
}

}  // namespace spine
