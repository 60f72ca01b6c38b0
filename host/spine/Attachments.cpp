/*
 * Turns attachments into world-space vertices and texture coordinates, and copies them. Vertex
 * attachments go through the slot's bone, or through several weighted bones, with the slot's
 * deform applied on the way. Region attachments work in two steps: updateOffset places the four
 * corners in bone space, and computeWorldVertices moves them into the world, so updateOffset must
 * run again after a change of size, scale, rotation or region geometry. Meshes likewise need
 * updateUVs after a change of region. Linked meshes take their geometry from a parent but keep
 * their own region and colour.
 */
#include "spine/Attachments.h"

#include <atomic>

#include "spine/MathUtil.h"
#include "spine/Skeleton.h"

namespace spine {

SPINE_RTTI_IMPL(Attachment, SpineObject)
SPINE_RTTI_IMPL(VertexAttachment, Attachment)
SPINE_RTTI_IMPL(BoundingBoxAttachment, VertexAttachment)
SPINE_RTTI_IMPL(ClippingAttachment, VertexAttachment)
SPINE_RTTI_IMPL(PathAttachment, VertexAttachment)
SPINE_RTTI_IMPL(PointAttachment, Attachment)
SPINE_RTTI_IMPL(RegionAttachment, Attachment)
SPINE_RTTI_IMPL(MeshAttachment, VertexAttachment)

namespace {
// Atomic, so attachments may be created on several threads without two of them drawing the same
// count.
std::atomic<int> gNextVertexAttachmentId{0};
}

// The id keeps the low 16 bits of the count, so it repeats after 65536 attachments: count 65536
// gives 0 again. An attachment starts out as its own _deformAttachment; copies and linked meshes
// replace that.
VertexAttachment::VertexAttachment(const String& name)
    : Attachment(name), _deformAttachment(this), _id(gNextVertexAttachmentId.fetch_add(1) & 0xffff) {}

void VertexAttachment::computeWorldVertices(Slot& slot, float* worldVertices) {
  computeWorldVertices(slot, 0, _worldVerticesLength, worldVertices, 0);
}

// Grows the vector when it is too short and does not shrink it. count is in floats, two per
// vertex, so count 8 with stride 5 and offset 0 needs 4 * 5 = 20 floats.
void VertexAttachment::computeWorldVertices(Slot& slot, size_t start, size_t count, Vector<float>& worldVertices,
                                            size_t offset, size_t stride) {
  size_t needed = offset + (count >> 1) * stride;
  if (worldVertices.size() < needed) worldVertices.setSize(needed, 0);
  computeWorldVertices(slot, start, count, worldVertices.buffer(), offset, stride);
}

// start and count are in floats of x, y output, while offset and stride describe the target array.
// An empty _bones means plain x, y pairs in the slot bone's space. Otherwise _bones holds, for
// each vertex, a number of bones followed by that many bone indices, and _vertices holds x, y and
// weight for each of those influences.
void VertexAttachment::computeWorldVertices(Slot& slot, size_t start, size_t count, float* worldVertices,
                                            size_t offset, size_t stride) {
  size_t end = offset + (count >> 1) * stride;
  Vector<float>& deform = slot.getDeform();
  Bone& slotBone = slot.getBone();
  if (_bones.size() == 0) {
    // Without weights, the deform holds whole positions and replaces the vertices. With weights,
    // it holds offsets that are added further down.
    Vector<float>* vertices = deform.size() > 0 ? &deform : &_vertices;
    float x = slotBone.getWorldX(), y = slotBone.getWorldY();
    float a = slotBone.getA(), b = slotBone.getB(), c = slotBone.getC(), d = slotBone.getD();
    // Also stops when the source runs out, and the rest of the target then keeps its old contents.
    for (size_t v = start, w = offset; w < end && v + 1 < vertices->size(); v += 2, w += stride) {
      float vx = (*vertices)[v], vy = (*vertices)[v + 1];
      worldVertices[w] = vx * a + vy * b + x;
      worldVertices[w + 1] = vx * c + vy * d + y;
    }
    return;
  }
  // Skip the influences of the vertices before start.
  size_t v = 0, skip = 0;
  // Influence counts differ between vertices, so the place of start can only be found by walking.
  // With _bones {2, 0, 1, 1, 3} and start 2, the first vertex is passed: v becomes 3 and skip 2,
  // so reading goes on at _vertices[6] and deform[4].
  for (size_t i = 0; i < start && v < _bones.size(); i += 2) {
    size_t n = _bones[v];
    v += n + 1;
    skip += n;
  }
  Vector<Bone*>& skeletonBones = slotBone.getSkeleton().getBones();
  bool deformed = deform.size() > 0;
  size_t f = skip << 1;
  for (size_t w = offset, b = skip * 3; w < end && v < _bones.size(); w += stride) {
    float wx = 0, wy = 0;
    size_t n = v + 1 + _bones[v];
    ++v;
    for (; v < n && v < _bones.size(); ++v, b += 3, f += 2) {
      size_t boneIndex = _bones[v];
      // Leaves out an influence whose bone or vertex data is not there. continue still runs the
      // loop's steps, so v, b and f stay in line for the next influence.
      if (boneIndex >= skeletonBones.size() || b + 2 >= _vertices.size()) continue;
      Bone* bone = skeletonBones[boneIndex];
      float vx = _vertices[b], vy = _vertices[b + 1], weight = _vertices[b + 2];
      if (deformed && f + 1 < deform.size()) {
        vx += deform[f];
        vy += deform[f + 1];
      }
      // Each bone places the vertex by itself, and the results are blended by weight: x values of
      // 10 and 20 with weights 0.75 and 0.25 give 12.5.
      wx += (vx * bone->getA() + vy * bone->getB() + bone->getWorldX()) * weight;
      wy += (vx * bone->getC() + vy * bone->getD() + bone->getWorldY()) * weight;
    }
    worldVertices[w] = wx;
    worldVertices[w + 1] = wy;
  }
}

// Copies the shared vertex data, and each copy method adds the fields of its own type. The id is
// not copied, so the copy keeps the new one from its constructor. _deformAttachment is carried
// over, so it names the source's deform attachment and not the copy.
void VertexAttachment::copyTo(VertexAttachment* other) {
  if (other == nullptr) return;
  other->_bones = _bones;
  other->_vertices = _vertices;
  other->_worldVerticesLength = _worldVerticesLength;
  other->_deformAttachment = _deformAttachment;
}

Attachment* BoundingBoxAttachment::copy() {
  auto* c = new BoundingBoxAttachment(getName());
  copyTo(c);
  c->_color = _color;
  return c;
}

Attachment* ClippingAttachment::copy() {
  auto* c = new ClippingAttachment(getName());
  copyTo(c);
  c->_endSlot = _endSlot;
  c->_color = _color;
  return c;
}

Attachment* PathAttachment::copy() {
  auto* c = new PathAttachment(getName());
  copyTo(c);
  c->_lengths = _lengths;
  c->_closed = _closed;
  c->_constantSpeed = _constantSpeed;
  c->_color = _color;
  return c;
}

Attachment* PointAttachment::copy() {
  auto* c = new PointAttachment(getName());
  c->_x = _x;
  c->_y = _y;
  c->_rotation = _rotation;
  c->_color = _color;
  return c;
}

void PointAttachment::computeWorldPosition(Bone& bone, float& ox, float& oy) {
  bone.localToWorld(_x, _y, ox, oy);
}

// Sends a unit vector at the point's angle through the bone's matrix and measures the angle that
// comes out, so the bone's scale and shear count as well as its rotation. With _rotation 0, a = 0
// and c = 1 the vector becomes (0, 1), which is 90 degrees.
float PointAttachment::computeWorldRotation(Bone& bone) {
  float cosine = MathUtil::cosDeg(_rotation), sine = MathUtil::sinDeg(_rotation);
  float x = cosine * bone.getA() + sine * bone.getB();
  float y = cosine * bone.getC() + sine * bone.getD();
  return MathUtil::atan2(y, x) * MathUtil::Rad_Deg;
}

// Four corners with x and y each. The other methods index these arrays without checking, so the
// size must stay 8.
RegionAttachment::RegionAttachment(const String& name) : Attachment(name) {
  _vertexOffset.setSize(8, 0);
  _uvs.setSize(8, 0);
}

Attachment* RegionAttachment::copy() {
  auto* c = new RegionAttachment(getName());
  c->_x = _x;
  c->_y = _y;
  c->_rotation = _rotation;
  c->_scaleX = _scaleX;
  c->_scaleY = _scaleY;
  c->_width = _width;
  c->_height = _height;
  c->_regionOffsetX = _regionOffsetX;
  c->_regionOffsetY = _regionOffsetY;
  c->_regionWidth = _regionWidth;
  c->_regionHeight = _regionHeight;
  c->_regionOriginalWidth = _regionOriginalWidth;
  c->_regionOriginalHeight = _regionOriginalHeight;
  c->_vertexOffset = _vertexOffset;
  c->_uvs = _uvs;
  c->_path = _path;
  c->_color = _color;
  c->setRendererObject(getRendererObject());
  return c;
}

void RegionAttachment::updateOffset() {
  // Without region geometry the attachment's own size stands for the whole image.
  float ow = _regionOriginalWidth > 0 ? _regionOriginalWidth : _width;
  float oh = _regionOriginalHeight > 0 ? _regionOriginalHeight : _height;
  float rw = _regionOriginalWidth > 0 ? _regionWidth : _width;
  float rh = _regionOriginalHeight > 0 ? _regionHeight : _height;
  // Scale from image pixels to attachment units, with zero for an image without size to avoid
  // dividing by it. With _width 100, an original width of 50 and scale 1, kx is 2. A packed width
  // of 40 at offset 5 then runs from -50 + 5 * 2 = -40 to -40 + 40 * 2 = 40, so trimmed borders
  // stay empty.
  float kx = ow != 0 ? _width / ow * _scaleX : 0;
  float ky = oh != 0 ? _height / oh * _scaleY : 0;
  float localX = -_width / 2 * _scaleX + _regionOffsetX * kx;
  float localY = -_height / 2 * _scaleY + _regionOffsetY * ky;
  float localX2 = localX + rw * kx;
  float localY2 = localY + rh * ky;
  float cosine = MathUtil::cosDeg(_rotation), sine = MathUtil::sinDeg(_rotation);
  float lxc = localX * cosine, lxs = localX * sine, lyc = localY * cosine, lys = localY * sine;
  float lx2c = localX2 * cosine, lx2s = localX2 * sine, ly2c = localY2 * cosine, ly2s = localY2 * sine;
  // Each corner is turned as x * cos - y * sin and y * cos + x * sin, then moved by _x and _y. The
  // products above are shared between corners.
  _vertexOffset[BLX] = lxc - lys + _x;
  _vertexOffset[BLY] = lyc + lxs + _y;
  _vertexOffset[ULX] = lxc - ly2s + _x;
  _vertexOffset[ULY] = ly2c + lxs + _y;
  _vertexOffset[URX] = lx2c - ly2s + _x;
  _vertexOffset[URY] = ly2c + lx2s + _y;
  _vertexOffset[BRX] = lx2c - lys + _x;
  _vertexOffset[BRY] = lyc + lx2s + _y;
}

void RegionAttachment::setUVs(float u, float v, float u2, float v2, bool rotate) {
  // With rotate, each corner takes the coordinates its neighbour has in the other branch: upper
  // left gets (u, v2), which is otherwise lower left. This undoes the quarter turn of the image in
  // the page.
  if (rotate) {
    _uvs[BLX] = u2; _uvs[BLY] = v2;
    _uvs[ULX] = u;  _uvs[ULY] = v2;
    _uvs[URX] = u;  _uvs[URY] = v;
    _uvs[BRX] = u2; _uvs[BRY] = v;
  } else {
    _uvs[BLX] = u;  _uvs[BLY] = v2;
    _uvs[ULX] = u;  _uvs[ULY] = v;
    _uvs[URX] = u2; _uvs[URY] = v;
    _uvs[BRX] = u2; _uvs[BRY] = v2;
  }
}

void RegionAttachment::computeWorldVertices(Bone& bone, Vector<float>& worldVertices, size_t offset, size_t stride) {
  if (worldVertices.size() < offset + 4 * stride) worldVertices.setSize(offset + 4 * stride, 0);
  computeWorldVertices(bone, worldVertices.buffer(), offset, stride);
}

// Writes two floats per corner and leaves the rest of each stride alone, so other vertex data can
// sit in between. The array must reach at least offset + 3 * stride + 2 floats.
void RegionAttachment::computeWorldVertices(Bone& bone, float* worldVertices, size_t offset, size_t stride) {
  float x = bone.getWorldX(), y = bone.getWorldY();
  float a = bone.getA(), b = bone.getB(), c = bone.getC(), d = bone.getD();
  for (int corner = 0; corner < 4; ++corner) {
    float ox = _vertexOffset[corner * 2], oy = _vertexOffset[corner * 2 + 1];
    worldVertices[offset] = ox * a + oy * b + x;
    worldVertices[offset + 1] = ox * c + oy * d + y;
    offset += stride;
  }
}

Attachment* MeshAttachment::copy() {
  // A linked mesh is copied as another link to the same parent, which keeps _parentMesh set in the
  // copy.
  if (_parentMesh != nullptr) return newLinkedMesh();
  auto* c = new MeshAttachment(getName());
  copyTo(c);
  c->_regionUVs = _regionUVs;
  c->_uvs = _uvs;
  c->_triangles = _triangles;
  c->_edges = _edges;
  c->_hullLength = _hullLength;
  c->_width = _width;
  c->_height = _height;
  c->_regionU = _regionU;
  c->_regionV = _regionV;
  c->_regionU2 = _regionU2;
  c->_regionV2 = _regionV2;
  c->_regionOffsetX = _regionOffsetX;
  c->_regionOffsetY = _regionOffsetY;
  c->_regionWidth = _regionWidth;
  c->_regionHeight = _regionHeight;
  c->_regionOriginalWidth = _regionOriginalWidth;
  c->_regionOriginalHeight = _regionOriginalHeight;
  c->_regionRotate = _regionRotate;
  c->_regionDegrees = _regionDegrees;
  c->_path = _path;
  c->_color = _color;
  c->setRendererObject(getRendererObject());
  return c;
}

// Maps _regionUVs, which run from 0 to 1 over the untrimmed image, onto the page. It must run
// again whenever the region's fields or _regionUVs change.
void MeshAttachment::updateUVs() {
  size_t n = _regionUVs.size();
  if (_uvs.size() != n) _uvs.setSize(n, 0);
  float u = _regionU, v = _regionV;
  float du = _regionU2 - _regionU, dv = _regionV2 - _regionV;
  // The sizes are divided by du and dv below, so neither may be zero. Negative values are fine: dv
  // is below zero after Atlas::flipV, and th then turns negative with it.
  bool geometry = du != 0 && dv != 0 && _regionWidth > 0 && _regionHeight > 0;
  if (!geometry) {
    // No trimmed region: the UVs span the region rectangle.
    for (size_t i = 0; i + 1 < n; i += 2) {
      _uvs[i] = u + _regionUVs[i] * du;
      _uvs[i + 1] = v + _regionUVs[i + 1] * dv;
    }
    return;
  }
  if (!_regionRotate) {
    // Region size divided by its share of the page gives the page size in pixels: 32 / (0.375 -
    // 0.25) = 256. With an original width of 40 and offset 4, uu is 0.25 - 4 / 256 = 0.234375 and
    // sw is 40 / 256 = 0.15625, so a mesh u of 0.1 lands on 0.25, the region's left edge.
    float tw = _regionWidth / du, th = _regionHeight / dv;
    float uu = u - _regionOffsetX / tw;
    // The y offset counts from the bottom while v starts at the top edge, so the top margin is
    // what remains of the original height.
    float vv = v - (_regionOriginalHeight - _regionOffsetY - _regionHeight) / th;
    float sw = _regionOriginalWidth / tw, sh = _regionOriginalHeight / th;
    for (size_t i = 0; i + 1 < n; i += 2) {
      _uvs[i] = uu + _regionUVs[i] * sw;
      _uvs[i + 1] = vv + _regionUVs[i + 1] * sh;
    }
  } else {
    // The region lies on its side, so its height runs along u and its width along v. Mesh v
    // therefore drives u, and mesh u drives v backwards through 1 - u, which matches the corners
    // that setUVs picks for rotate.
    float tw = _regionHeight / du, th = _regionWidth / dv;
    float uu = u - (_regionOriginalHeight - _regionOffsetY - _regionHeight) / tw;
    float vv = v - (_regionOriginalWidth - _regionOffsetX - _regionWidth) / th;
    float sw = _regionOriginalHeight / tw, sh = _regionOriginalWidth / th;
    for (size_t i = 0; i + 1 < n; i += 2) {
      _uvs[i] = uu + _regionUVs[i + 1] * sw;
      _uvs[i + 1] = vv + (1 - _regionUVs[i]) * sh;
    }
  }
}

// Takes the geometry as it stands at this call, so the parent should be complete by then. _uvs is
// not taken, because it depends on this mesh's own region; call updateUVs afterwards. Null only
// removes the link and leaves the geometry in place.
void MeshAttachment::setParentMesh(MeshAttachment* parentMesh) {
  _parentMesh = parentMesh;
  if (parentMesh == nullptr) return;
  _bones = parentMesh->_bones;
  _vertices = parentMesh->_vertices;
  _worldVerticesLength = parentMesh->_worldVerticesLength;
  _regionUVs = parentMesh->_regionUVs;
  _triangles = parentMesh->_triangles;
  _hullLength = parentMesh->_hullLength;
  _edges = parentMesh->_edges;
  _width = parentMesh->_width;
  _height = parentMesh->_height;
}

MeshAttachment* MeshAttachment::newLinkedMesh() {
  auto* c = new MeshAttachment(getName());
  c->setRendererObject(getRendererObject());
  c->_path = _path;
  c->_color = _color;
  c->_regionU = _regionU;
  c->_regionV = _regionV;
  c->_regionU2 = _regionU2;
  c->_regionV2 = _regionV2;
  c->_regionOffsetX = _regionOffsetX;
  c->_regionOffsetY = _regionOffsetY;
  c->_regionWidth = _regionWidth;
  c->_regionHeight = _regionHeight;
  c->_regionOriginalWidth = _regionOriginalWidth;
  c->_regionOriginalHeight = _regionOriginalHeight;
  c->_regionRotate = _regionRotate;
  c->_regionDegrees = _regionDegrees;
  c->_deformAttachment = _deformAttachment;
  // Links to the parent of a linked mesh and not to that mesh itself, so links made here do not
  // form chains.
  c->setParentMesh(_parentMesh != nullptr ? _parentMesh : this);
  // Must come last, as it reads both the region fields set above and the _regionUVs that
  // setParentMesh brought in.
  c->updateUVs();
  return c;
}

}  // namespace spine
