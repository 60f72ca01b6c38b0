/*
 * Cuts textured triangles to the shape of a clipping attachment, which may be concave. Starting a
 * clip turns the outline clockwise, triangulates it by ear clipping and merges the triangles into
 * convex pieces, each closed by repeating its first point. Every mesh triangle is then cut against
 * the pieces one edge at a time, and the results gather in shared output buffers with interpolated
 * UVs and colors. Those buffers last until the next clipping call or the end of the clip, so they
 * have to be read before either.
 */
#include "spine/SkeletonClipping.h"

#include <cmath>

namespace spine {

SPINE_RTTI_IMPL(Triangulator, SpineObject)
SPINE_RTTI_IMPL(SkeletonClipping, SpineObject)

namespace {

// True for a clockwise (or straight) turn p1 -> p2 -> p3 in y-up space.
bool positiveArea(float p1x, float p1y, float p2x, float p2y, float p3x, float p3y) {
  return p1x * (p3y - p2y) + p2x * (p1y - p3y) + p3x * (p2y - p1y) >= 0;
}

// A corner is concave when it turns counter-clockwise, so the outline has to be clockwise. The
// shift turns a vertex number into its offset among x, y pairs.
bool isConcave(int index, int vertexCount, Vector<float>& vertices, Vector<int>& indices) {
  int previous = indices[static_cast<size_t>((vertexCount + index - 1) % vertexCount)] << 1;
  int current = indices[static_cast<size_t>(index)] << 1;
  int next = indices[static_cast<size_t>((index + 1) % vertexCount)] << 1;
  return !positiveArea(vertices[previous], vertices[previous + 1], vertices[current], vertices[current + 1],
                       vertices[next], vertices[next + 1]);
}

// Gives 1 for a clockwise or straight turn and -1 for a counter-clockwise one: (0,0), (1,0), (0,1)
// gives -1.
int winding(float p1x, float p1y, float p2x, float p2y, float p3x, float p3y) {
  float px = p2x - p1x, py = p2y - p1y;
  return p3x * py - p3y * px + px * p1y - p1x * py >= 0 ? 1 : -1;
}

}  // namespace

Triangulator::~Triangulator() { clearPolygons(); }

void Triangulator::clearPolygons() {
  for (size_t i = 0; i < _convexPolygons.size(); ++i) delete _convexPolygons[i];
  for (size_t i = 0; i < _convexPolygonsIndices.size(); ++i) delete _convexPolygonsIndices[i];
  _convexPolygons.clear();
  _convexPolygonsIndices.clear();
}

// Cuts off one ear at a time until three vertices are left, so n vertices give n - 2 triangles of
// vertex numbers. _isConcave runs parallel to _indices, and both shrink together. The returned
// list is reused by the next call.
Vector<int>& Triangulator::triangulate(Vector<float>& vertices) {
  int vertexCount = static_cast<int>(vertices.size() >> 1);
  _indices.clear();
  for (int i = 0; i < vertexCount; ++i) _indices.add(i);
  _isConcave.clear();
  for (int i = 0; i < vertexCount; ++i) _isConcave.add(isConcave(i, vertexCount, vertices, _indices));
  _triangles.clear();
  while (vertexCount > 3) {
    // Find an ear: a convex corner whose triangle holds no concave vertex.
    int previous = vertexCount - 1, i = 0, next = 1;
    while (true) {
      bool ear = false;
      if (!_isConcave[static_cast<size_t>(i)]) {
        int p1 = _indices[static_cast<size_t>(previous)] << 1, p2 = _indices[static_cast<size_t>(i)] << 1,
            p3 = _indices[static_cast<size_t>(next)] << 1;
        float p1x = vertices[p1], p1y = vertices[p1 + 1];
        float p2x = vertices[p2], p2y = vertices[p2 + 1];
        float p3x = vertices[p3], p3y = vertices[p3 + 1];
        ear = true;
        // Only concave vertices need testing: if any vertex of a simple polygon lies inside the
        // candidate ear, a concave one does too.
        for (int ii = (next + 1) % vertexCount; ii != previous; ii = (ii + 1) % vertexCount) {
          if (!_isConcave[static_cast<size_t>(ii)]) continue;
          int v = _indices[static_cast<size_t>(ii)] << 1;
          float vx = vertices[v], vy = vertices[v + 1];
          // The three tests use >=, so a vertex on the border of the triangle also rules out the
          // ear.
          if (positiveArea(p3x, p3y, p1x, p1y, vx, vy) && positiveArea(p1x, p1y, p2x, p2y, vx, vy) &&
              positiveArea(p2x, p2y, p3x, p3y, vx, vy)) {
            ear = false;
            break;
          }
        }
      }
      if (ear) break;
      // next is 0 once i has reached the last vertex, so every corner has been tried. Some corner
      // has to be taken here, or the outer loop would never end.
      if (next == 0) {
        // No ear (a degenerate polygon): take a convex corner, or the first.
        do {
          if (!_isConcave[static_cast<size_t>(i)]) break;
          --i;
        } while (i > 0);
        break;
      }
      previous = i;
      i = next;
      next = (next + 1) % vertexCount;
    }
    _triangles.add(_indices[static_cast<size_t>((vertexCount + i - 1) % vertexCount)]);
    _triangles.add(_indices[static_cast<size_t>(i)]);
    _triangles.add(_indices[static_cast<size_t>((i + 1) % vertexCount)]);
    _indices.removeAt(static_cast<size_t>(i));
    _isConcave.removeAt(static_cast<size_t>(i));
    --vertexCount;
    // Removing a vertex changes the turn only at its two neighbours, so just those are worked out
    // again. Removing vertex 4 of 5 leaves a count of 4, with neighbours 3 and 0.
    int previousIndex = (vertexCount + i - 1) % vertexCount;
    int nextIndex = i == vertexCount ? 0 : i;
    _isConcave[static_cast<size_t>(previousIndex)] = isConcave(previousIndex, vertexCount, vertices, _indices);
    _isConcave[static_cast<size_t>(nextIndex)] = isConcave(nextIndex, vertexCount, vertices, _indices);
  }
  if (vertexCount == 3) {
    _triangles.add(_indices[2]);
    _triangles.add(_indices[0]);
    _triangles.add(_indices[1]);
  }
  return _triangles;
}

// Builds convex pieces in two passes: consecutive triangles with the same first vertex grow a fan,
// then single triangles left over are joined where they fit. A clockwise square 0, 1, 2, 3 arrives
// as (3,0,1) and (3,1,2) and becomes one piece 3, 0, 1, 2. The pieces belong to this object and
// are deleted by the next call.
Vector<Vector<float>*>& Triangulator::decompose(Vector<float>& vertices, Vector<int>& triangles) {
  clearPolygons();
  auto* polygon = new Vector<float>();
  auto* polygonIndices = new Vector<int>();
  int fanBaseIndex = -1, lastWinding = 0;
  // Fans of triangles sharing their first vertex, merged while they stay convex.
  for (size_t i = 0; i + 2 < triangles.size(); i += 3) {
    int t1 = triangles[i] << 1, t2 = triangles[i + 1] << 1, t3 = triangles[i + 2] << 1;
    float x1 = vertices[t1], y1 = vertices[t1 + 1];
    float x2 = vertices[t2], y2 = vertices[t2 + 1];
    float x3 = vertices[t3], y3 = vertices[t3 + 1];
    bool merged = false;
    // fanBaseIndex and the stored indices are doubled vertex numbers. It starts at -1, which
    // matches no triangle, so the polygon holds at least three points when its last two are read.
    if (fanBaseIndex == t1) {
      size_t o = polygon->size() - 4;
      Vector<float>& p = *polygon;
      int winding1 = winding(p[o], p[o + 1], p[o + 2], p[o + 3], x3, y3);
      int winding2 = winding(x3, y3, p[0], p[1], p[2], p[3]);
      // The new point must keep the turn direction both where it joins the end of the fan and
      // where the outline closes at the first point.
      if (winding1 == lastWinding && winding2 == lastWinding) {
        polygon->add(x3);
        polygon->add(y3);
        polygonIndices->add(t3);
        merged = true;
      }
    }
    if (!merged) {
      if (polygon->size() > 0) {
        _convexPolygons.add(polygon);
        _convexPolygonsIndices.add(polygonIndices);
        polygon = new Vector<float>();
        polygonIndices = new Vector<int>();
      }
      for (float f : {x1, y1, x2, y2, x3, y3}) polygon->add(f);
      polygonIndices->add(t1);
      polygonIndices->add(t2);
      polygonIndices->add(t3);
      lastWinding = winding(x1, y1, x2, y2, x3, y3);
      fanBaseIndex = t1;
    }
  }
  if (polygon->size() > 0) {
    _convexPolygons.add(polygon);
    _convexPolygonsIndices.add(polygonIndices);
  } else {
    delete polygon;
    delete polygonIndices;
  }
  // Lone triangles join a fan that continues convexly through them.
  for (size_t i = 0; i < _convexPolygons.size(); ++i) {
    Vector<int>& indices = *_convexPolygonsIndices[i];
    if (indices.size() == 0) continue;
    int firstIndex = indices[0], lastIndex = indices[indices.size() - 1];
    Vector<float>& p = *_convexPolygons[i];
    size_t o = p.size() - 4;
    float prevPrevX = p[o], prevPrevY = p[o + 1], prevX = p[o + 2], prevY = p[o + 3];
    float firstX = p[0], firstY = p[1], secondX = p[2], secondY = p[3];
    int w = winding(prevPrevX, prevPrevY, prevX, prevY, secondX, secondY);
    for (size_t ii = 0; ii < _convexPolygons.size(); ++ii) {
      if (ii == i) continue;
      Vector<int>& other = *_convexPolygonsIndices[ii];
      if (other.size() != 3) continue;
      // A triangle fits only if it shares the edge from the fan's first vertex to its last one;
      // its third vertex then becomes the new last one.
      if (other[0] != firstIndex || other[1] != lastIndex) continue;
      Vector<float>& otherPoly = *_convexPolygons[ii];
      float x3 = otherPoly[otherPoly.size() - 2], y3 = otherPoly[otherPoly.size() - 1];
      int winding1 = winding(prevPrevX, prevPrevY, prevX, prevY, x3, y3);
      int winding2 = winding(x3, y3, firstX, firstY, secondX, secondY);
      if (winding1 == w && winding2 == w) {
        int otherLast = other[2];
        // An absorbed piece is emptied, not removed, so that i and ii stay valid during the
        // search. The loop at the end deletes the empty ones.
        otherPoly.clear();
        other.clear();
        p.add(x3);
        p.add(y3);
        indices.add(otherLast);
        lastIndex = otherLast;
        prevPrevX = prevX;
        prevPrevY = prevY;
        prevX = x3;
        prevY = y3;
        ii = static_cast<size_t>(-1);  // start over: more may join now
      }
    }
  }
  // Runs backwards so that a removal does not shift entries still to be visited.
  for (size_t i = _convexPolygons.size(); i-- > 0;) {
    if (_convexPolygons[i]->size() == 0) {
      delete _convexPolygons[i];
      delete _convexPolygonsIndices[i];
      _convexPolygons.removeAt(i);
      _convexPolygonsIndices.removeAt(i);
    }
  }
  return _convexPolygons;
}

// The sum is twice the signed area, positive for counter-clockwise: (0,0), (1,0), (0,1) gives 1
// and is reversed in place. The inside test in clip depends on the clockwise order.
void SkeletonClipping::makeClockwise(Vector<float>& polygon) {
  size_t n = polygon.size();
  if (n < 6) return;
  float area = polygon[n - 2] * polygon[1] - polygon[0] * polygon[n - 1];
  for (size_t i = 0; i + 3 < n; i += 2) {
    area += polygon[i] * polygon[i + 3] - polygon[i + 2] * polygon[i + 1];
  }
  if (area < 0) return;
  for (size_t i = 0, last = n - 2, half = n >> 1; i < half; i += 2) {
    size_t other = last - i;
    float x = polygon[i], y = polygon[i + 1];
    polygon[i] = polygon[other];
    polygon[i + 1] = polygon[other + 1];
    polygon[other] = x;
    polygon[other + 1] = y;
  }
}

size_t SkeletonClipping::clipStart(Slot& slot, ClippingAttachment* clip) {
  // Clips do not nest: while one is active, a further start is ignored and returns 0. Fewer than
  // three points enclose nothing, so no clip starts.
  if (_clipAttachment != nullptr || clip == nullptr) return 0;
  size_t n = clip->getWorldVerticesLength();
  if (n < 6) return 0;
  _clipAttachment = clip;
  _clippingPolygon.setSize(n, 0);
  clip->computeWorldVertices(slot, 0, n, _clippingPolygon, 0, 2);
  makeClockwise(_clippingPolygon);
  Vector<int>& triangles = _triangulator.triangulate(_clippingPolygon);
  // This points into the triangulator's own list, so the pieces stay valid only until it
  // decomposes again.
  _clippingPolygons = &_triangulator.decompose(_clippingPolygon, triangles);
  for (size_t i = 0; i < _clippingPolygons->size(); ++i) {
    Vector<float>& polygon = *(*_clippingPolygons)[i];
    makeClockwise(polygon);
    // Closed: the first point again at the end.
    float x = polygon[0], y = polygon[1];
    polygon.add(x);
    polygon.add(y);
  }
  return _clippingPolygons->size();
}

void SkeletonClipping::clipEnd(Slot& slot) {
  // The clip runs on through later slots and stops only at the slot whose data the attachment
  // names as its end.
  if (_clipAttachment != nullptr && _clipAttachment->getEndSlot() == &slot.getData()) clipEnd();
}

void SkeletonClipping::clipEnd() {
  if (_clipAttachment == nullptr) return;
  _clipAttachment = nullptr;
  _clippingPolygons = nullptr;
  _clippedVertices.clear();
  _clippedUVs.clear();
  _clippedColors.clear();
  _clippedTriangles.clear();
  _clippingPolygon.clear();
}

void SkeletonClipping::clipTriangles(Vector<float>& vertices, Vector<unsigned short>& triangles, Vector<float>& uvs,
                                     size_t stride) {
  clipTriangles(vertices.buffer(), triangles.buffer(), triangles.size(), uvs.buffer(), stride);
}

void SkeletonClipping::clipTriangles(float* vertices, unsigned short* triangles, size_t trianglesLength, float* uvs,
                                     size_t stride) {
  clipTriangles(vertices, triangles, trianglesLength, uvs, nullptr, stride);
}

void SkeletonClipping::clipTriangles(float* vertices, unsigned short* triangles, size_t trianglesLength, float* uvs,
                                     float* colors, size_t stride) {
  _clippedVertices.clear();
  _clippedUVs.clear();
  _clippedColors.clear();
  _clippedTriangles.clear();
  // With no active clip the outputs stay empty; the input is not copied through.
  if (_clippingPolygons == nullptr) return;
  Vector<Vector<float>*>& polygons = *_clippingPolygons;
  size_t polygonsCount = polygons.size();
  unsigned short index = 0;
  for (size_t i = 0; i + 2 < trianglesLength; i += 3) {
    // The stride counts floats and applies to positions and UVs alike, while colors are four
    // packed floats per vertex. The outputs are packed too.
    size_t v1 = triangles[i] * stride, v2 = triangles[i + 1] * stride, v3 = triangles[i + 2] * stride;
    float x1 = vertices[v1], y1 = vertices[v1 + 1], u1 = uvs[v1], w1 = uvs[v1 + 1];
    float x2 = vertices[v2], y2 = vertices[v2 + 1], u2 = uvs[v2], w2 = uvs[v2 + 1];
    float x3 = vertices[v3], y3 = vertices[v3 + 1], u3 = uvs[v3], w3 = uvs[v3 + 1];
    const float* col1 = colors != nullptr ? colors + triangles[i] * 4U : nullptr;
    const float* col2 = colors != nullptr ? colors + triangles[i + 1] * 4U : nullptr;
    const float* col3 = colors != nullptr ? colors + triangles[i + 2] * 4U : nullptr;
    for (size_t p = 0; p < polygonsCount; ++p) {
      if (clip(x1, y1, x2, y2, x3, y3, polygons[p], &_clipOutput)) {
        size_t outputLength = _clipOutput.size();
        if (outputLength == 0) continue;
        // New vertices take their UVs barycentrically from the source triangle.
        float d0 = y2 - y3, d1 = x3 - x2, d2 = x1 - x3, d4 = y3 - y1;
        float det = d0 * d2 + d1 * (y1 - y3);
        // A triangle without area gets weights 0, 0 and 1, so its points take the third vertex's
        // values instead of dividing by zero. For (0,0), (4,0), (0,4) and the point (2,0), det is
        // 16 and the weights are 0.5, 0.5 and 0.
        float d = det != 0 ? 1 / det : 0;
        size_t outputCount = outputLength >> 1;
        for (size_t ii = 0; ii < outputLength; ii += 2) {
          float x = _clipOutput[ii], y = _clipOutput[ii + 1];
          _clippedVertices.add(x);
          _clippedVertices.add(y);
          float c0 = x - x3, c1 = y - y3;
          float a = (d0 * c0 + d1 * c1) * d, b = (d4 * c0 + d2 * c1) * d, c = 1 - a - b;
          _clippedUVs.add(u1 * a + u2 * b + u3 * c);
          _clippedUVs.add(w1 * a + w2 * b + w3 * c);
          if (colors != nullptr) {
            for (int k = 0; k < 4; ++k) _clippedColors.add(col1[k] * a + col2[k] * b + col3[k] * c);
          }
        }
        // The cut shape is convex, so a fan from its first point covers it: four points give
        // (0,1,2) and (0,2,3).
        for (size_t ii = 1; ii + 1 < outputCount; ++ii) {
          _clippedTriangles.add(index);
          _clippedTriangles.add(static_cast<unsigned short>(index + ii));
          _clippedTriangles.add(static_cast<unsigned short>(index + ii + 1));
        }
        index = static_cast<unsigned short>(index + outputCount);
      } else {
        // Wholly inside this piece: passes unchanged.
        for (float f : {x1, y1, x2, y2, x3, y3}) _clippedVertices.add(f);
        for (float f : {u1, w1, u2, w2, u3, w3}) _clippedUVs.add(f);
        if (colors != nullptr) {
          for (const float* src : {col1, col2, col3}) {
            for (int k = 0; k < 4; ++k) _clippedColors.add(src[k]);
          }
        }
        _clippedTriangles.add(index);
        _clippedTriangles.add(static_cast<unsigned short>(index + 1));
        _clippedTriangles.add(static_cast<unsigned short>(index + 2));
        index = static_cast<unsigned short>(index + 3);
        break;
      }
    }
  }
}

// Cuts the triangle by each edge of a closed clockwise convex piece in turn, feeding the result of
// one pass to the next. Returns false only if no pass found a point on or beyond an edge, and the
// caller then uses the source triangle. True with an empty output means nothing is left.
bool SkeletonClipping::clip(float x1, float y1, float x2, float y2, float x3, float y3, Vector<float>* clippingArea,
                            Vector<float>* output) {
  Vector<float>* originalOutput = output;
  bool clipped = false;
  Vector<float>* input;
  // Alternate between the two buffers so the last pass writes into the caller's.
  if (clippingArea->size() % 4 >= 2) {
    // The buffers swap after every pass but the last. A closed square has 10 floats and takes four
    // passes, so the first writes to the scratch buffer; a closed triangle has 8 and takes three,
    // so the first writes to the caller's.
    input = output;
    output = &_scratch;
  } else {
    input = &_scratch;
  }
  input->clear();
  for (float f : {x1, y1, x2, y2, x3, y3, x1, y1}) input->add(f);
  output->clear();
  Vector<float>& cv = *clippingArea;
  size_t clippingVerticesLast = clippingArea->size() - 4;
  for (size_t i = 0;; i += 2) {
    float edgeX = cv[i], edgeY = cv[i + 1], edgeX2 = cv[i + 2], edgeY2 = cv[i + 3];
    float deltaX = edgeX - edgeX2, deltaY = edgeY - edgeY2;
    Vector<float>& in = *input;
    size_t inputLength = in.size() - 2, outputStart = output->size();
    for (size_t ii = 0; ii < inputLength; ii += 2) {
      float inputX = in[ii], inputY = in[ii + 1], inputX2 = in[ii + 2], inputY2 = in[ii + 3];
      // Positive means to the right of the clockwise edge, which is inside. A point exactly on the
      // edge counts as outside.
      bool side2 = deltaX * (inputY2 - edgeY2) - deltaY * (inputX2 - edgeX2) > 0;
      bool side1 = deltaX * (inputY - edgeY2) - deltaY * (inputX - edgeX2) > 0;
      if (side1 && side2) {
        output->add(inputX2);
        output->add(inputY2);
        continue;
      }
      if (side1 || side2) {
        float c0 = inputY2 - inputY, c2 = inputX2 - inputX;
        float s = c0 * (edgeX2 - edgeX) - c2 * (edgeY2 - edgeY);
        if (std::fabs(s) > 0.000001F) {
          // ua is the position of the crossing along the clip edge. For the edge (0,0) to (0,10)
          // and the input (-2,4) to (2,4), s is -40 and ua is 0.4, giving (0,4).
          float ua = (c2 * (edgeY - inputY) - c0 * (edgeX - inputX)) / s;
          output->add(edgeX + (edgeX2 - edgeX) * ua);
          output->add(edgeY + (edgeY2 - edgeY) * ua);
        } else {
          output->add(edgeX);
          output->add(edgeY);
        }
        if (side2) {
          output->add(inputX2);
          output->add(inputY2);
        }
      }
      clipped = true;
    }
    if (outputStart == output->size()) {
      // Wholly outside.
      originalOutput->clear();
      return true;
    }
    // Closes the shape again, since the next pass reads its edges as pairs of neighbouring points.
    float fx = (*output)[0], fy = (*output)[1];
    output->add(fx);
    output->add(fy);
    if (i == clippingVerticesLast) break;
    Vector<float>* temp = output;
    output = input;
    output->clear();
    input = temp;
  }
  if (originalOutput != output) {
    originalOutput->clear();
    for (size_t i = 0, n = output->size() - 2; i < n; ++i) originalOutput->add((*output)[i]);
  } else {
    // Drops the closing point, which the caller's fan would otherwise take for one more vertex.
    originalOutput->setSize(originalOutput->size() - 2, 0);
  }
  return clipped;
}

}  // namespace spine
