#pragma once
// What slots show: regions, meshes (weighted or not, linked to a parent), bounding boxes, paths, points and
// clipping polygons. Skins own them through a use count.
#include <cstdint>

#include "spine/Color.h"
#include "spine/Data.h"
#include "spine/SpineObject.h"
#include "spine/SpineString.h"
#include "spine/Vector.h"

namespace spine {

class Bone;
class Slot;

// Scripts may store any number in these fields: the fixed underlying type keeps every value defined.
enum AttachmentType : int {
  AttachmentType_Region = 0,
  AttachmentType_Boundingbox,
  AttachmentType_Mesh,
  AttachmentType_Linkedmesh,
  AttachmentType_Path,
  AttachmentType_Point,
  AttachmentType_Clipping
};

class Attachment : public SpineObject {
  SPINE_RTTI_DECL
 public:
  explicit Attachment(const String& name) : _name(name) {}

  const String& getName() const { return _name; }
  // A new attachment of the same class with the same values.
  virtual Attachment* copy() = 0;

  uint32_t getRefCount() const { return _refCount; }
  void reference() { ++_refCount; }
  void dereference() {
    if (_refCount > 0) --_refCount;
  }

 private:
  String _name;
  uint32_t _refCount{0};
};

// Vertices in bone space. Unweighted: x, y per vertex in the slot bone's space. Weighted: `bones` holds,
// per vertex, the influence count then that many bone indices; `vertices` holds x, y, weight per influence.
class VertexAttachment : public Attachment {
  SPINE_RTTI_DECL
 public:
  explicit VertexAttachment(const String& name);

  // Writes count/2 world positions, from the vertex at start/2, at offset with stride floats apart.
  void computeWorldVertices(Slot& slot, size_t start, size_t count, float* worldVertices, size_t offset,
                            size_t stride = 2);
  void computeWorldVertices(Slot& slot, size_t start, size_t count, Vector<float>& worldVertices, size_t offset,
                            size_t stride = 2);
  void computeWorldVertices(Slot& slot, float* worldVertices);

  int getId() const { return _id; }
  Vector<size_t>& getBones() { return _bones; }
  Vector<float>& getVertices() { return _vertices; }
  SPINE_PROPERTY(size_t, WorldVerticesLength, _worldVerticesLength)
  SPINE_PROPERTY(VertexAttachment*, DeformAttachment, _deformAttachment)
  // Copies bones, vertices, world-vertices length and deform attachment into other.
  void copyTo(VertexAttachment* other);

 protected:
  Vector<size_t> _bones;
  Vector<float> _vertices;
  size_t _worldVerticesLength{0};
  VertexAttachment* _deformAttachment;

 private:
  int _id;
};

class BoundingBoxAttachment : public VertexAttachment {
  SPINE_RTTI_DECL
 public:
  explicit BoundingBoxAttachment(const String& name) : VertexAttachment(name) {}
  Attachment* copy() override;
  Color& getColor() { return _color; }

 private:
  Color _color{0.38F, 0.94F, 0, 1};
};

class ClippingAttachment : public VertexAttachment {
  SPINE_RTTI_DECL
 public:
  explicit ClippingAttachment(const String& name) : VertexAttachment(name) {}
  Attachment* copy() override;
  SPINE_PROPERTY(SlotData*, EndSlot, _endSlot)
  Color& getColor() { return _color; }

 private:
  SlotData* _endSlot{nullptr};
  Color _color{0.8F, 0.23F, 0.23F, 1};
};

class PathAttachment : public VertexAttachment {
  SPINE_RTTI_DECL
 public:
  explicit PathAttachment(const String& name) : VertexAttachment(name) {}
  Attachment* copy() override;
  Vector<float>& getLengths() { return _lengths; }
  SPINE_PROPERTY(bool, Closed, _closed)
  SPINE_PROPERTY(bool, ConstantSpeed, _constantSpeed)
  bool isClosed() const { return _closed; }
  bool isConstantSpeed() const { return _constantSpeed; }
  Color& getColor() { return _color; }

 private:
  Vector<float> _lengths;
  bool _closed{false};
  bool _constantSpeed{false};
  Color _color{1, 0.5F, 0, 1};
};

class PointAttachment : public Attachment {
  SPINE_RTTI_DECL
 public:
  explicit PointAttachment(const String& name) : Attachment(name) {}
  Attachment* copy() override;
  void computeWorldPosition(Bone& bone, float& ox, float& oy);
  float computeWorldRotation(Bone& bone);
  SPINE_PROPERTY(float, X, _x)
  SPINE_PROPERTY(float, Y, _y)
  SPINE_PROPERTY(float, Rotation, _rotation)
  Color& getColor() { return _color; }

 private:
  float _x{0}, _y{0}, _rotation{0};
  Color _color{0.95F, 0.95F, 0, 1};
};

class RegionAttachment : public Attachment, public HasRendererObject {
  SPINE_RTTI_DECL
 public:
  // Corner order of offsets, UVs and world vertices: bottom-left, upper-left, upper-right, bottom-right.
  enum { BLX = 0, BLY, ULX, ULY, URX, URY, BRX, BRY };

  explicit RegionAttachment(const String& name);
  Attachment* copy() override;

  // Recomputes the corners relative to the bone from placement and region geometry.
  void updateOffset();
  void setUVs(float u, float v, float u2, float v2, bool rotate);
  // Four world positions (eight floats) from the bone, at offset with stride floats apart.
  void computeWorldVertices(Bone& bone, float* worldVertices, size_t offset, size_t stride = 2);
  void computeWorldVertices(Bone& bone, Vector<float>& worldVertices, size_t offset, size_t stride = 2);

  SPINE_PROPERTY(float, X, _x)
  SPINE_PROPERTY(float, Y, _y)
  SPINE_PROPERTY(float, Rotation, _rotation)
  SPINE_PROPERTY(float, ScaleX, _scaleX)
  SPINE_PROPERTY(float, ScaleY, _scaleY)
  SPINE_PROPERTY(float, Width, _width)
  SPINE_PROPERTY(float, Height, _height)
  SPINE_PROPERTY(float, RegionOffsetX, _regionOffsetX)
  SPINE_PROPERTY(float, RegionOffsetY, _regionOffsetY)
  SPINE_PROPERTY(float, RegionWidth, _regionWidth)
  SPINE_PROPERTY(float, RegionHeight, _regionHeight)
  SPINE_PROPERTY(float, RegionOriginalWidth, _regionOriginalWidth)
  SPINE_PROPERTY(float, RegionOriginalHeight, _regionOriginalHeight)
  Color& getColor() { return _color; }
  const String& getPath() const { return _path; }
  void setPath(const String& path) { _path = path; }
  Vector<float>& getOffset() { return _vertexOffset; }
  Vector<float>& getUVs() { return _uvs; }

 private:
  float _x{0}, _y{0}, _rotation{0}, _scaleX{1}, _scaleY{1}, _width{0}, _height{0};
  float _regionOffsetX{0}, _regionOffsetY{0}, _regionWidth{0}, _regionHeight{0};
  float _regionOriginalWidth{0}, _regionOriginalHeight{0};
  Vector<float> _vertexOffset;
  Vector<float> _uvs;
  String _path;
  Color _color{1, 1, 1, 1};
};

class MeshAttachment : public VertexAttachment, public HasRendererObject {
  SPINE_RTTI_DECL
 public:
  explicit MeshAttachment(const String& name) : VertexAttachment(name) {}
  Attachment* copy() override;

  // Maps the authored UVs into the atlas page from the region values.
  void updateUVs();

  Vector<float>& getRegionUVs() { return _regionUVs; }
  Vector<float>& getUVs() { return _uvs; }
  Vector<unsigned short>& getTriangles() { return _triangles; }
  Vector<unsigned short>& getEdges() { return _edges; }
  Color& getColor() { return _color; }
  const String& getPath() const { return _path; }
  void setPath(const String& path) { _path = path; }
  SPINE_PROPERTY(int, HullLength, _hullLength)
  SPINE_PROPERTY(float, Width, _width)
  SPINE_PROPERTY(float, Height, _height)
  SPINE_PROPERTY(float, RegionU, _regionU)
  SPINE_PROPERTY(float, RegionV, _regionV)
  SPINE_PROPERTY(float, RegionU2, _regionU2)
  SPINE_PROPERTY(float, RegionV2, _regionV2)
  SPINE_PROPERTY(float, RegionOffsetX, _regionOffsetX)
  SPINE_PROPERTY(float, RegionOffsetY, _regionOffsetY)
  SPINE_PROPERTY(float, RegionWidth, _regionWidth)
  SPINE_PROPERTY(float, RegionHeight, _regionHeight)
  SPINE_PROPERTY(float, RegionOriginalWidth, _regionOriginalWidth)
  SPINE_PROPERTY(float, RegionOriginalHeight, _regionOriginalHeight)
  SPINE_PROPERTY(bool, RegionRotate, _regionRotate)
  SPINE_PROPERTY(int, RegionDegrees, _regionDegrees)
  MeshAttachment* getParentMesh() const { return _parentMesh; }
  // Shares the parent's geometry: bones, vertices, UVs, triangles, hull, edges and size are copied.
  void setParentMesh(MeshAttachment* parentMesh);
  // A mesh linked to this one (or to this one's parent), deforming with it.
  MeshAttachment* newLinkedMesh();

 private:
  Vector<float> _regionUVs;
  Vector<float> _uvs;
  Vector<unsigned short> _triangles;
  Vector<unsigned short> _edges;
  int _hullLength{0};
  float _width{0}, _height{0};
  float _regionU{0}, _regionV{0}, _regionU2{0}, _regionV2{0};
  float _regionOffsetX{0}, _regionOffsetY{0}, _regionWidth{0}, _regionHeight{0};
  float _regionOriginalWidth{0}, _regionOriginalHeight{0};
  bool _regionRotate{false};
  int _regionDegrees{0};
  String _path;
  Color _color{1, 1, 1, 1};
  MeshAttachment* _parentMesh{nullptr};
};

}  // namespace spine
