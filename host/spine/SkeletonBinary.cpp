/*
 * Turns a binary skeleton held in memory, or read from a file, into a newly allocated
 * SkeletonData, or returns null and keeps an error text. Each load runs on a fresh BinaryReader,
 * which pulls primitive values through a bounds-checked cursor, Input, that moves only forward.
 * Sections refer to earlier ones by index, so the order is fixed: header, string table, bones,
 * slots, constraints, skins, events, animations. A step that fails returns false up the call chain
 * to read, which deletes the half-built data in one place. Reads past the end yield zeros, so the
 * code checks ok() after groups of reads before it relies on the values.
 */
#include "spine/SkeletonBinary.h"

#include <cstring>

#include "spine/ReaderSupport.h"

namespace spine {

SPINE_RTTI_IMPL(SkeletonBinary, SpineObject)

namespace {

// Bounded reads: past the end every read gives zero and marks the input truncated.
class Input {
 public:
  // The bytes are borrowed, not copied, so the buffer has to stay alive until reading is done.
  Input(const unsigned char* data, size_t length) : _p(data), _end(data + length) {}

  bool truncated() const { return _truncated; }
  // Cannot go negative: readByte advances only while _p is before _end, and readString advances
  // only by a length it has compared with this value.
  size_t remaining() const { return static_cast<size_t>(_end - _p); }

  // Truncation is sticky: once set, the flag is never cleared. Callers may therefore read a whole
  // group of fields and test the flag once afterwards.
  unsigned char readByte() {
    if (_p >= _end) {
      _truncated = true;
      return 0;
    }
    return *_p++;
  }
  signed char readSByte() { return static_cast<signed char>(readByte()); }
  bool readBoolean() { return readByte() != 0; }
  // Big-endian: the first byte read is the highest. The parts are combined as unsigned so that a
  // first byte of 0x80 or more is not shifted into the sign bit of an int. If the input ends
  // midway, the missing low bytes are zero and the truncated flag is set.
  int readInt() {
    unsigned v = static_cast<unsigned>(readByte()) << 24;
    v |= static_cast<unsigned>(readByte()) << 16;
    v |= static_cast<unsigned>(readByte()) << 8;
    v |= static_cast<unsigned>(readByte());
    return static_cast<int>(v);
  }
  // The result is signed; shorts() casts it back to unsigned short, so the bytes 9C 40 come out of
  // here as -25536 and are used there as index 40000.
  short readShort() {
    unsigned v = static_cast<unsigned>(readByte()) << 8;
    v |= readByte();
    return static_cast<short>(v);
  }
  // Copies the bit pattern with memcpy, since reading an int through a float pointer would break
  // the aliasing rules.
  float readFloat() {
    int bits = readInt();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  // Reads seven bits per byte, lowest group first, with the high bit meaning that another byte
  // follows: AC 02 gives 44 + (2 << 7) = 300. At most five bytes are taken, and the fifth
  // contributes only its low four bits. Without optimizePositive the value is zigzag decoded, so 3
  // becomes -2 and 4 becomes 2. With it, a five-byte value can still come out negative, which is
  // why callers test for n < 0.
  int readVarint(bool optimizePositive) {
    unsigned value = 0;
    for (int shift = 0; shift < 35; shift += 7) {
      unsigned b = readByte();
      value |= (b & 0x7F) << shift;
      if ((b & 0x80) == 0 || shift == 28) break;
    }
    if (!optimizePositive) value = (value >> 1) ^ (0U - (value & 1));
    return static_cast<int>(value);
  }
  // False (and s unset) when the announced length runs past the input.
  bool readString(String& s) {
    // The stored number is the length plus one, so a four-letter name is announced as 5, and both
    // 0 and 1 give an empty string. A negative number fails without setting the truncated flag,
    // which is how callers can tell a malformed string from one cut short.
    int n = readVarint(true);
    if (n <= 1) {
      s = n == 1 ? String() : String();
      return !_truncated && n >= 0;
    }
    size_t length = static_cast<size_t>(n - 1);
    if (length > remaining()) {
      _truncated = true;
      return false;
    }
    // One extra byte holds the terminator, which the input does not contain. The characters are
    // copied, so the string does not depend on the input buffer, and own() hands the new block to
    // s.
    char* chars = SpineExtension::alloc<char>(length + 1, __FILE__, __LINE__);
    std::memcpy(chars, _p, length);
    chars[length] = '\0';
    _p += length;
    s.own(chars);
    return true;
  }

 private:
  const unsigned char* _p;
  const unsigned char* _end;
  bool _truncated{false};
};

// Red is in the highest byte and alpha in the lowest, each mapped from 0..255 to 0..1: 0xFF8000FF
// gives red 1, green about 0.502, blue 0 and alpha 1.
void toColor(int value, Color& color) {
  unsigned v = static_cast<unsigned>(value);
  color.set(((v >> 24) & 0xff) / 255.F, ((v >> 16) & 0xff) / 255.F, ((v >> 8) & 0xff) / 255.F, (v & 0xff) / 255.F);
}

// A dark colour's 0x..RRGGBB as RRGGBBFF.
int opaqueRgb(int rgb) { return static_cast<int>((static_cast<unsigned>(rgb) << 8) | 0xffU); }

// Holds the state of one load: the cursor, the string table, the meshes still waiting for their
// parent, the data being built and the error text. The helpers that return bool give false once an
// error is recorded, and each caller passes that false on at once, because the cursor position
// means nothing after a bad value.
class BinaryReader {
 public:
  BinaryReader(AttachmentLoader* loader, float scale, const unsigned char* data, size_t length)
      : _loader(loader), _scale(scale), _in(data, length) {}

  SkeletonData* read(String& error);

 private:
  bool fail(const char* what, const char* name = nullptr) { return reader::keepFirstFailure(_error, what, name); }
  // Besides testing for errors, this turns the cursor's truncated flag into an error text. It
  // needs calling after raw _in reads, which report nothing themselves.
  bool ok() {
    if (_in.truncated()) fail("Skeleton data is truncated");
    return _error.isEmpty();
  }
  // A count that at least minBytes bytes per item of the rest of the input can hold.
  bool count(size_t& out, size_t minBytes = 1) {
    int n = _in.readVarint(true);
    if (!ok()) return false;
    // Each item takes at least minBytes of what is left (0: any count up to the input size).
    if (n < 0 || static_cast<size_t>(n) > _in.remaining() / (minBytes == 0 ? 1 : minBytes)) {
      return fail("Invalid count");
    }
    out = static_cast<size_t>(n);
    return true;
  }
  // A non-negative number that is no count (an order, a hull size, an offset).
  bool number(size_t& out) {
    int n = _in.readVarint(true);
    if (!ok()) return false;
    if (n < 0) return fail("Invalid number");
    out = static_cast<size_t>(n);
    return true;
  }
  // An index below limit.
  bool index(size_t& out, size_t limit, const char* what) {
    // With a limit of 0 every index fails, so a reference into an empty list is an error. The text
    // in what goes into the message to say which reference was bad.
    int n = _in.readVarint(true);
    if (!ok()) return false;
    if (n < 0 || static_cast<size_t>(n) >= limit) return fail("Invalid index", what);
    out = static_cast<size_t>(n);
    return true;
  }
  bool stringRef(String& out) {
    // References are one-based, with 0 kept for the empty string. In a table of three strings, 0
    // to 3 are valid and 3 selects _strings[2]. The table must have been read before the first
    // call.
    int n = _in.readVarint(true);
    if (!ok()) return false;
    if (n == 0) {
      out = String();
      return true;
    }
    if (n < 0 || static_cast<size_t>(n) > _strings.size()) return fail("Invalid string reference");
    out = _strings[static_cast<size_t>(n) - 1];
    return true;
  }
  bool floats(Vector<float>& out, size_t n, float scale) {
    // Each float takes four bytes, so n is checked against the input before the vector is sized.
    // Callers derive n from other counts, which makes this the check that covers the real byte
    // size. The scale is 1 for values such as UVs that are not lengths.
    if (n > _in.remaining() / 4) return fail("Invalid count");
    out.setSize(n, 0);
    for (size_t i = 0; i < n; ++i) out[i] = _in.readFloat() * scale;
    return ok();
  }
  // Every entry must be below limit, so an index list that passes can be used on the vertices
  // without further range checks.
  bool shorts(Vector<unsigned short>& out, size_t limit) {
    size_t n;
    if (!count(n, 2)) return false;
    out.setSize(n, 0);
    for (size_t i = 0; i < n; ++i) {
      int v = static_cast<unsigned short>(_in.readShort());
      if (static_cast<size_t>(v) >= limit) return fail("Invalid vertex index");
      out[i] = static_cast<unsigned short>(v);
    }
    return ok();
  }
  bool readVertices(VertexAttachment* attachment, size_t vertexCount);
  bool readCurve(CurveTimeline* timeline, size_t frameIndex);
  bool readSkin(bool defaultSkin);
  bool readAttachment(Skin& skin, size_t slotIndex, const String& placeholder);
  bool readAnimation(const String& name);
  bool readConstraintBones(Vector<BoneData*>& bones);

  AttachmentLoader* _loader;
  float _scale;
  Input _in;
  // Set from the header. It decides whether optional fields, such as editor colours and mesh
  // sizes, are present in later records. Each place that reads such a field has to test it, or
  // everything after that field is read from the wrong offset.
  bool _nonessential{false};
  SkeletonData* _data{nullptr};
  // The shared strings that stringRef looks up. Bone, slot, constraint and animation names are
  // stored inline instead and do not go through this table.
  Vector<String> _strings;
  // Linked meshes found while reading skins, kept until every skin is read, since the parent may
  // sit in a skin that comes later.
  Vector<reader::LinkedMesh> _linkedMeshes;
  String _error;
};

bool BinaryReader::readVertices(VertexAttachment* attachment, size_t vertexCount) {
  // Two floats, x and y, per vertex in world space, whether or not the vertices are weighted.
  size_t verticesLength = vertexCount << 1;
  attachment->setWorldVerticesLength(verticesLength);
  bool weighted = _in.readBoolean();
  if (!ok()) return false;
  // Unweighted vertices are plain x, y pairs and leave the bones list empty. The deform code later
  // uses that empty list to tell the two layouts apart.
  if (!weighted) return floats(attachment->getVertices(), verticesLength, _scale);
  Vector<size_t>& bones = attachment->getBones();
  Vector<float>& weights = attachment->getVertices();
  size_t boneCount = _data->getBones().size();
  for (size_t i = 0; i < vertexCount; ++i) {
    size_t n;
    // An influence takes at least 13 bytes: a one-byte bone index and three floats.
    if (!count(n, 13)) return false;
    // The bones list interleaves counts and indices, while the floats hold x, y and weight per
    // influence. A vertex bound to bones 4 and 7 adds 2, 4, 7 here and six floats to the other
    // list. The positions are scaled; the weight is a ratio and is not.
    bones.add(n);
    for (size_t j = 0; j < n; ++j) {
      size_t bone;
      if (!index(bone, boneCount, attachment->getName().buffer())) return false;
      bones.add(bone);
      weights.add(_in.readFloat() * _scale);
      weights.add(_in.readFloat() * _scale);
      weights.add(_in.readFloat());
    }
    if (!ok()) return false;
  }
  return true;
}

bool BinaryReader::readCurve(CurveTimeline* timeline, size_t frameIndex) {
  // A linear curve stores nothing in the timeline and has no further bytes; only a Bezier curve is
  // followed by four floats.
  int kind = _in.readByte();
  if (!ok()) return false;
  if (kind == SkeletonBinary::CURVE_STEPPED) {
    timeline->setStepped(frameIndex);
  } else if (kind == SkeletonBinary::CURVE_BEZIER) {
    // Separate declarators are evaluated from left to right, so the floats are taken in stream
    // order. Moving these reads into the argument list of setCurve would leave their order
    // unspecified.
    float cx1 = _in.readFloat(), cy1 = _in.readFloat(), cx2 = _in.readFloat(), cy2 = _in.readFloat();
    timeline->setCurve(frameIndex, cx1, cy1, cx2, cy2);
  } else if (kind != SkeletonBinary::CURVE_LINEAR) {
    return fail("Invalid curve type");
  }
  return ok();
}

bool BinaryReader::readAttachment(Skin& skin, size_t slotIndex, const String& placeholder) {
  String name;
  if (!stringRef(name)) return false;
  // The placeholder is the key under which the skin stores the attachment; the name is what the
  // loader receives. An empty name means that both are the same.
  if (name.isEmpty()) name = placeholder;
  int type = _in.readByte();
  if (!ok()) return false;
  // An empty string may have a null buffer, so the error messages get a literal instead. The
  // pointer refers to name, which must not change after this.
  const char* n = name.buffer() != nullptr ? name.buffer() : "";
  switch (type) {
    case AttachmentType_Region: {
      String path;
      if (!stringRef(path)) return false;
      if (path.isEmpty()) path = name;
      RegionAttachment* region = _loader->newRegionAttachment(skin, name, path);
      if (region == nullptr) return fail("Region not found in atlas", path.buffer());
      // The attachment is entered in the skin as soon as it exists, so it is already reachable
      // from the skeleton data when one of the following reads fails. The other attachment types
      // do the same.
      skin.setAttachment(slotIndex, placeholder, region);
      region->setPath(path);
      region->setRotation(_in.readFloat());
      region->setX(_in.readFloat() * _scale);
      region->setY(_in.readFloat() * _scale);
      region->setScaleX(_in.readFloat());
      region->setScaleY(_in.readFloat());
      region->setWidth(_in.readFloat() * _scale);
      region->setHeight(_in.readFloat() * _scale);
      toColor(_in.readInt(), region->getColor());
      if (!ok()) return false;
      // Runs after position, rotation, scale and size are set and after ok() has confirmed that
      // they were really read, so the offsets are not computed from the zeros of a truncated
      // input.
      region->updateOffset();
      _loader->configureAttachment(region);
      return true;
    }
    case AttachmentType_Boundingbox: {
      BoundingBoxAttachment* box = _loader->newBoundingBoxAttachment(skin, name);
      if (box == nullptr) return fail("Attachment not made", n);
      skin.setAttachment(slotIndex, placeholder, box);
      size_t vertexCount;
      if (!count(vertexCount) || !readVertices(box, vertexCount)) return false;
      if (_nonessential) toColor(_in.readInt(), box->getColor());
      if (!ok()) return false;
      _loader->configureAttachment(box);
      return true;
    }
    case AttachmentType_Mesh:
    case AttachmentType_Linkedmesh: {
      String path;
      if (!stringRef(path)) return false;
      if (path.isEmpty()) path = name;
      MeshAttachment* mesh = _loader->newMeshAttachment(skin, name, path);
      if (mesh == nullptr) return fail("Region not found in atlas", path.buffer());
      skin.setAttachment(slotIndex, placeholder, mesh);
      mesh->setPath(path);
      toColor(_in.readInt(), mesh->getColor());
      // A linked mesh carries no vertices of its own, only the names of a skin and a parent mesh.
      // It is queued for linkMeshes and returns early, without the updateUVs and
      // configureAttachment calls that end the ordinary mesh branch.
      if (type == AttachmentType_Linkedmesh) {
        String skinName, parent;
        if (!stringRef(skinName) || !stringRef(parent)) return false;
        bool inheritDeform = _in.readBoolean();
        if (_nonessential) {
          mesh->setWidth(_in.readFloat() * _scale);
          mesh->setHeight(_in.readFloat() * _scale);
        }
        if (!ok()) return false;
        if (parent.isEmpty()) return fail("Linked mesh without parent", n);
        _linkedMeshes.add(reader::LinkedMesh{mesh, skinName, slotIndex, parent, inheritDeform});
        return true;
      }
      size_t vertexCount;
      if (!count(vertexCount, 8)) return false;
      // Triangle indices are 16 bits wide and reach 65535 at most, so vertices beyond 65536 could
      // not be addressed.
      if (vertexCount > 65536) return fail("Too many mesh vertices", n);
      if (!floats(mesh->getRegionUVs(), vertexCount << 1, 1)) return false;
      if (!shorts(mesh->getTriangles(), vertexCount)) return false;
      if (mesh->getTriangles().size() % 3 != 0) return fail("Invalid triangles", n);
      if (!readVertices(mesh, vertexCount)) return false;
      size_t hull;
      if (!number(hull)) return false;
      if (hull > vertexCount) return fail("Invalid hull", n);
      // Stored as a number of floats rather than vertices: a hull of 4 vertices becomes 8. The
      // check above keeps it within the vertex data.
      mesh->setHullLength(static_cast<int>(hull << 1));
      if (_nonessential) {
        // Edge entries may run up to twice the vertex count, unlike triangle entries, which must
        // be below the vertex count itself.
        if (!shorts(mesh->getEdges(), vertexCount * 2)) return false;
        mesh->setWidth(_in.readFloat() * _scale);
        mesh->setHeight(_in.readFloat() * _scale);
      }
      if (!ok()) return false;
      mesh->updateUVs();
      _loader->configureAttachment(mesh);
      return true;
    }
    case AttachmentType_Path: {
      PathAttachment* path = _loader->newPathAttachment(skin, name);
      if (path == nullptr) return fail("Attachment not made", n);
      skin.setAttachment(slotIndex, placeholder, path);
      path->setClosed(_in.readBoolean());
      path->setConstantSpeed(_in.readBoolean());
      size_t vertexCount;
      if (!count(vertexCount) || !readVertices(path, vertexCount)) return false;
      // The number of lengths is not stored but follows from the vertices, one for every three: 12
      // vertices are followed by 4 floats. Lengths are distances, so they take the same scale as
      // the positions.
      if (!floats(path->getLengths(), vertexCount / 3, _scale)) return false;
      if (_nonessential) toColor(_in.readInt(), path->getColor());
      if (!ok()) return false;
      _loader->configureAttachment(path);
      return true;
    }
    case AttachmentType_Point: {
      PointAttachment* point = _loader->newPointAttachment(skin, name);
      if (point == nullptr) return fail("Attachment not made", n);
      skin.setAttachment(slotIndex, placeholder, point);
      point->setRotation(_in.readFloat());
      point->setX(_in.readFloat() * _scale);
      point->setY(_in.readFloat() * _scale);
      if (_nonessential) toColor(_in.readInt(), point->getColor());
      if (!ok()) return false;
      _loader->configureAttachment(point);
      return true;
    }
    case AttachmentType_Clipping: {
      ClippingAttachment* clip = _loader->newClippingAttachment(skin, name);
      if (clip == nullptr) return fail("Attachment not made", n);
      skin.setAttachment(slotIndex, placeholder, clip);
      size_t endSlot, vertexCount;
      // Resolved to a slot pointer straight away, which works because all slots are read before
      // any skin.
      if (!index(endSlot, _data->getSlots().size(), "clipping end slot")) return false;
      clip->setEndSlot(_data->getSlots()[endSlot]);
      if (!count(vertexCount) || !readVertices(clip, vertexCount)) return false;
      if (_nonessential) toColor(_in.readInt(), clip->getColor());
      if (!ok()) return false;
      _loader->configureAttachment(clip);
      return true;
    }
    default:
      return fail("Unknown attachment type");
  }
}

// The default skin comes first and has neither a name nor bone and constraint lists; the other
// skins have all of them. Both forms then share the slot loop at the end.
bool BinaryReader::readSkin(bool defaultSkin) {
  Skin* skin;
  size_t slotCount;
  if (defaultSkin) {
    if (!count(slotCount)) return false;
    // An empty default skin is not created at all. Skin index 0 in the deform section then means
    // the first named skin.
    if (slotCount == 0) return true;
    skin = new Skin("default");
    _data->getSkins().add(skin);
    _data->setDefaultSkin(skin);
  } else {
    String name;
    if (!stringRef(name)) return false;
    if (name.isEmpty()) return fail("Skin without name");
    skin = new Skin(name);
    _data->getSkins().add(skin);
    // Four index lists follow: bones, IK, transform and path constraints. The three constraint
    // kinds end up in one common list, in that order. Each index is checked against its own list
    // in the skeleton data, so the constraints must already be loaded.
    size_t n, i;
    if (!count(n)) return false;
    for (size_t k = 0; k < n; ++k) {
      if (!index(i, _data->getBones().size(), "skin bone")) return false;
      skin->getBones().add(_data->getBones()[i]);
    }
    if (!count(n)) return false;
    for (size_t k = 0; k < n; ++k) {
      if (!index(i, _data->getIkConstraints().size(), "skin IK constraint")) return false;
      skin->getConstraints().add(_data->getIkConstraints()[i]);
    }
    if (!count(n)) return false;
    for (size_t k = 0; k < n; ++k) {
      if (!index(i, _data->getTransformConstraints().size(), "skin transform constraint")) return false;
      skin->getConstraints().add(_data->getTransformConstraints()[i]);
    }
    if (!count(n)) return false;
    for (size_t k = 0; k < n; ++k) {
      if (!index(i, _data->getPathConstraints().size(), "skin path constraint")) return false;
      skin->getConstraints().add(_data->getPathConstraints()[i]);
    }
    if (!count(slotCount)) return false;
  }
  for (size_t s = 0; s < slotCount; ++s) {
    size_t slotIndex, m;
    if (!index(slotIndex, _data->getSlots().size(), "skin slot") || !count(m, 2)) return false;
    for (size_t k = 0; k < m; ++k) {
      String placeholder;
      if (!stringRef(placeholder)) return false;
      if (placeholder.isEmpty()) return fail("Attachment without name");
      if (!readAttachment(*skin, slotIndex, placeholder)) return false;
    }
  }
  return ok();
}

bool BinaryReader::readConstraintBones(Vector<BoneData*>& bones) {
  size_t n, i;
  if (!count(n)) return false;
  for (size_t k = 0; k < n; ++k) {
    if (!index(i, _data->getBones().size(), "constraint bone")) return false;
    bones.add(_data->getBones()[i]);
  }
  return true;
}

bool BinaryReader::readAnimation(const String& name) {
  Vector<Timeline*> none;
  // Created empty with duration 0 and registered at once; the timelines are added to it through
  // the reference below. Each timeline is likewise added right after its creation, so a failure
  // partway leaves none of them known only to a local variable.
  auto* animation = new Animation(name, none, 0);
  _data->getAnimations().add(animation);
  Vector<Timeline*>& timelines = animation->getTimelines();
  float duration = 0;
  // Keeps the largest key time of all timelines, which becomes the animation's duration at the
  // end. It starts from 0, so an animation without keys lasts 0 seconds.
  auto track = [&](float time) {
    if (time > duration) duration = time;
  };
  size_t n, frames;

  // Slots.
  if (!count(n)) return false;
  for (size_t i = 0; i < n; ++i) {
    size_t slotIndex, timelineCount;
    if (!index(slotIndex, _data->getSlots().size(), "animated slot") || !count(timelineCount)) return false;
    for (size_t t = 0; t < timelineCount; ++t) {
      int type = _in.readByte();
      // The smallest frame is a four-byte time and a one-byte string reference. This bounds frames
      // before the timeline is created with that size.
      if (!count(frames, 5)) return false;
      int fc = static_cast<int>(frames);
      if (type == SkeletonBinary::SLOT_ATTACHMENT) {
        auto* tl = new AttachmentTimeline(fc);
        timelines.add(tl);
        tl->setSlotIndex(slotIndex);
        for (size_t f = 0; f < frames; ++f) {
          float time = _in.readFloat();
          String attachmentName;
          if (!stringRef(attachmentName)) return false;
          tl->setFrame(static_cast<int>(f), time, attachmentName);
          track(time);
        }
      } else if (type == SkeletonBinary::SLOT_COLOR) {
        auto* tl = new ColorTimeline(fc);
        timelines.add(tl);
        tl->setSlotIndex(static_cast<int>(slotIndex));
        for (size_t f = 0; f < frames; ++f) {
          float time = _in.readFloat();
          Color c;
          toColor(_in.readInt(), c);
          tl->setFrame(static_cast<int>(f), time, c.r, c.g, c.b, c.a);
          track(time);
          // A curve describes the way to the next key, so none is stored after the last one: 3
          // frames come with 2 curves. Reading one more would consume the start of the next
          // record.
          if (f + 1 < frames && !readCurve(tl, f)) return false;
        }
      } else if (type == SkeletonBinary::SLOT_TWO_COLOR) {
        auto* tl = new TwoColorTimeline(fc);
        timelines.add(tl);
        tl->setSlotIndex(static_cast<int>(slotIndex));
        for (size_t f = 0; f < frames; ++f) {
          float time = _in.readFloat();
          Color light, dark;
          toColor(_in.readInt(), light);
          // The dark colour has no alpha in the file, so opaqueRgb moves it into the layout
          // toColor expects, and the resulting alpha of 1 is not passed on.
          toColor(opaqueRgb(_in.readInt()), dark);
          tl->setFrame(static_cast<int>(f), time, light.r, light.g, light.b, light.a, dark.r, dark.g, dark.b);
          track(time);
          if (f + 1 < frames && !readCurve(tl, f)) return false;
        }
      } else {
        return fail("Invalid timeline type for a slot");
      }
      if (!ok()) return false;
    }
  }

  // Bones.
  if (!count(n)) return false;
  for (size_t i = 0; i < n; ++i) {
    size_t boneIndex, timelineCount;
    if (!index(boneIndex, _data->getBones().size(), "animated bone") || !count(timelineCount)) return false;
    for (size_t t = 0; t < timelineCount; ++t) {
      int type = _in.readByte();
      if (!count(frames, 8)) return false;
      int fc = static_cast<int>(frames);
      if (type == SkeletonBinary::BONE_ROTATE) {
        auto* tl = new RotateTimeline(fc);
        timelines.add(tl);
        tl->setBoneIndex(static_cast<int>(boneIndex));
        for (size_t f = 0; f < frames; ++f) {
          float time = _in.readFloat();
          tl->setFrame(static_cast<int>(f), time, _in.readFloat());
          track(time);
          if (f + 1 < frames && !readCurve(tl, f)) return false;
        }
      } else if (type == SkeletonBinary::BONE_TRANSLATE || type == SkeletonBinary::BONE_SCALE ||
                 type == SkeletonBinary::BONE_SHEAR) {
        TranslateTimeline* tl;
        // Only translation is a distance and follows the load scale; scale factors and shear
        // angles stay as stored.
        float scale = 1;
        if (type == SkeletonBinary::BONE_SCALE) {
          tl = new ScaleTimeline(fc);
        } else if (type == SkeletonBinary::BONE_SHEAR) {
          tl = new ShearTimeline(fc);
        } else {
          tl = new TranslateTimeline(fc);
          scale = _scale;
        }
        timelines.add(tl);
        tl->setBoneIndex(static_cast<int>(boneIndex));
        for (size_t f = 0; f < frames; ++f) {
          float time = _in.readFloat();
          float x = _in.readFloat() * scale, y = _in.readFloat() * scale;
          tl->setFrame(static_cast<int>(f), time, x, y);
          track(time);
          if (f + 1 < frames && !readCurve(tl, f)) return false;
        }
      } else {
        return fail("Invalid timeline type for a bone");
      }
      if (!ok()) return false;
    }
  }

  // IK constraints.
  if (!count(n)) return false;
  for (size_t i = 0; i < n; ++i) {
    size_t idx;
    if (!index(idx, _data->getIkConstraints().size(), "animated IK constraint") || !count(frames, 15)) return false;
    auto* tl = new IkConstraintTimeline(static_cast<int>(frames));
    timelines.add(tl);
    tl->setIkConstraintIndex(static_cast<int>(idx));
    for (size_t f = 0; f < frames; ++f) {
      // Softness is a distance and is scaled, while mix is a ratio. The declarators run from left
      // to right, so they match the stream order of time, mix, softness.
      float time = _in.readFloat(), mix = _in.readFloat(), softness = _in.readFloat() * _scale;
      int bend = _in.readSByte();
      bool compress = _in.readBoolean(), stretch = _in.readBoolean();
      tl->setFrame(static_cast<int>(f), time, mix, softness, bend, compress, stretch);
      track(time);
      if (f + 1 < frames && !readCurve(tl, f)) return false;
    }
    if (!ok()) return false;
  }

  // Transform constraints.
  if (!count(n)) return false;
  for (size_t i = 0; i < n; ++i) {
    size_t idx;
    if (!index(idx, _data->getTransformConstraints().size(), "animated transform constraint") || !count(frames, 20)) {
      return false;
    }
    auto* tl = new TransformConstraintTimeline(static_cast<int>(frames));
    timelines.add(tl);
    tl->setTransformConstraintIndex(static_cast<int>(idx));
    for (size_t f = 0; f < frames; ++f) {
      float time = _in.readFloat(), r = _in.readFloat(), t = _in.readFloat(), s = _in.readFloat(), sh = _in.readFloat();
      tl->setFrame(f, time, r, t, s, sh);
      track(time);
      if (f + 1 < frames && !readCurve(tl, f)) return false;
    }
    if (!ok()) return false;
  }

  // Path constraints.
  if (!count(n)) return false;
  for (size_t i = 0; i < n; ++i) {
    size_t idx, timelineCount;
    if (!index(idx, _data->getPathConstraints().size(), "animated path constraint") || !count(timelineCount)) {
      return false;
    }
    PathConstraintData* data = _data->getPathConstraints()[idx];
    for (size_t t = 0; t < timelineCount; ++t) {
      int type = _in.readByte();
      if (!count(frames, 8)) return false;
      int fc = static_cast<int>(frames);
      if (type == SkeletonBinary::PATH_POSITION || type == SkeletonBinary::PATH_SPACING) {
        PathConstraintPositionTimeline* tl;
        // Position and spacing are distances only in some modes; in the others they are left as
        // stored. The same modes are tested where read loads the constraint itself, and the two
        // places must agree, or keyed values and setup values would be in different units.
        float scale = 1;
        if (type == SkeletonBinary::PATH_SPACING) {
          tl = new PathConstraintSpacingTimeline(fc);
          if (data->getSpacingMode() == SpacingMode_Length || data->getSpacingMode() == SpacingMode_Fixed) scale = _scale;
        } else {
          tl = new PathConstraintPositionTimeline(fc);
          if (data->getPositionMode() == PositionMode_Fixed) scale = _scale;
        }
        timelines.add(tl);
        tl->setPathConstraintIndex(static_cast<int>(idx));
        for (size_t f = 0; f < frames; ++f) {
          float time = _in.readFloat();
          tl->setFrame(static_cast<int>(f), time, _in.readFloat() * scale);
          track(time);
          if (f + 1 < frames && !readCurve(tl, f)) return false;
        }
      } else if (type == SkeletonBinary::PATH_MIX) {
        auto* tl = new PathConstraintMixTimeline(fc);
        timelines.add(tl);
        tl->setPathConstraintIndex(static_cast<int>(idx));
        for (size_t f = 0; f < frames; ++f) {
          float time = _in.readFloat(), r = _in.readFloat(), tr = _in.readFloat();
          tl->setFrame(static_cast<int>(f), time, r, tr);
          track(time);
          if (f + 1 < frames && !readCurve(tl, f)) return false;
        }
      } else {
        return fail("Invalid timeline type for a path constraint");
      }
      if (!ok()) return false;
    }
  }

  // Deform.
  if (!count(n)) return false;
  for (size_t i = 0; i < n; ++i) {
    size_t skinIndex, slots;
    if (!index(skinIndex, _data->getSkins().size(), "deform skin") || !count(slots)) return false;
    Skin* skin = _data->getSkins()[skinIndex];
    for (size_t s = 0; s < slots; ++s) {
      size_t slotIndex, attachments;
      if (!index(slotIndex, _data->getSlots().size(), "deform slot") || !count(attachments)) return false;
      for (size_t a = 0; a < attachments; ++a) {
        String attachmentName;
        if (!stringRef(attachmentName)) return false;
        // Looked up by placeholder in this very skin. The RTTI test has to come before the cast
        // below, since a region or point attachment has no vertices to deform.
        Attachment* found = skin->getAttachment(slotIndex, attachmentName);
        if (found == nullptr || !found->getRTTI().instanceOf(VertexAttachment::rtti)) {
          return fail("Deform attachment not found", attachmentName.buffer());
        }
        auto* attachment = static_cast<VertexAttachment*>(found);
        bool weighted = attachment->getBones().size() != 0;
        Vector<float>& setup = attachment->getVertices();
        // Weighted data holds x, y and weight per influence, but only x and y can be deformed: 30
        // floats are 10 influences and give 20 deform values. This relies on linked meshes having
        // been resolved before animations are read.
        size_t deformLength = weighted ? setup.size() / 3 * 2 : setup.size();
        if (!count(frames, 5)) return false;
        auto* tl = new DeformTimeline(static_cast<int>(frames));
        timelines.add(tl);
        tl->setSlotIndex(static_cast<int>(slotIndex));
        tl->setAttachment(attachment);
        for (size_t f = 0; f < frames; ++f) {
          float time = _in.readFloat();
          size_t end;
          if (!count(end, 4)) return false;
          Vector<float> deform;
          // No stored values means the setup shape. Weighted frames hold offsets, so that is all
          // zeros; unweighted frames hold absolute positions, so it is a copy of the setup
          // vertices.
          if (end == 0) {
            if (weighted) {
              deform.setSize(deformLength, 0);
            } else {
              deform = setup;
            }
          } else {
            deform.setSize(deformLength, 0);
            size_t start;
            if (!number(start)) return false;
            // Here end is still a count, not a position. Testing start first keeps the subtraction
            // from wrapping around, and avoiding start + end rules out an overflow.
            if (start > deformLength || end > deformLength - start) {
              return fail("Deform key outside the attachment", attachmentName.buffer());
            }
            // Only the changed range is stored. With a length of 8, start 2 and count 4, entries 2
            // to 5 are read and the others stay 0. For unweighted vertices the setup positions are
            // then added to all entries, which turns the offsets into absolute positions.
            for (size_t v = start; v < start + end; ++v) deform[v] = _in.readFloat() * _scale;
            if (!weighted) {
              for (size_t v = 0; v < deformLength; ++v) deform[v] += setup[v];
            }
          }
          if (!ok()) return false;
          tl->setFrame(static_cast<int>(f), time, deform);
          track(time);
          if (f + 1 < frames && !readCurve(tl, f)) return false;
        }
      }
    }
  }

  // Draw order.
  size_t drawOrderCount;
  if (!count(drawOrderCount, 5)) return false;
  if (drawOrderCount > 0) {
    auto* tl = new DrawOrderTimeline(static_cast<int>(drawOrderCount));
    timelines.add(tl);
    size_t slotCount = _data->getSlots().size();
    for (size_t f = 0; f < drawOrderCount; ++f) {
      float time = _in.readFloat();
      size_t offsetCount;
      if (!count(offsetCount, 2)) return false;
      Vector<int> slots, shifts, order;
      for (size_t k = 0; k < offsetCount; ++k) {
        size_t slotIndex;
        if (!index(slotIndex, slotCount, "draw order slot")) return false;
        slots.add(static_cast<int>(slotIndex));
        // Read without zigzag decoding, so a negative shift arrives as a full five-byte number and
        // becomes negative through the cast to int.
        shifts.add(_in.readVarint(true));
      }
      if (!ok()) return false;
      // With no offsets, order stays empty and is stored that way for the frame, and
      // buildDrawOrder is not called.
      if (offsetCount > 0 && !reader::buildDrawOrder(slotCount, slots, shifts, order)) {
        return fail("Invalid draw order offsets");
      }
      tl->setFrame(f, time, order);
      track(time);
    }
  }

  // Events.
  size_t eventCount;
  if (!count(eventCount, 7)) return false;
  if (eventCount > 0) {
    auto* tl = new EventTimeline(static_cast<int>(eventCount));
    timelines.add(tl);
    for (size_t f = 0; f < eventCount; ++f) {
      float time = _in.readFloat();
      size_t eventIndex;
      if (!index(eventIndex, _data->getEvents().size(), "event")) return false;
      EventData* data = _data->getEvents()[eventIndex];
      auto* event = new Event(time, *data);
      // The frame is written directly into the timeline's lists, so both must already have
      // eventCount entries from the constructor.
      tl->getEvents()[f] = event;
      tl->getFrames()[f] = time;
      event->setIntValue(_in.readVarint(false));
      event->setFloatValue(_in.readFloat());
      // A flag says whether this key has its own string; without it, the string of the event's
      // definition is used.
      if (_in.readBoolean()) {
        String s;
        if (!_in.readString(s)) return ok() && fail("Invalid string");
        event->setStringValue(s);
      } else {
        event->setStringValue(data->getStringValue());
      }
      // Volume and balance are in the stream only if the event's definition has an audio path.
      // Event definitions therefore have to be loaded before animations, or the number of bytes to
      // read here would be unknown.
      if (!data->getAudioPath().isEmpty()) {
        event->setVolume(_in.readFloat());
        event->setBalance(_in.readFloat());
      }
      if (!ok()) return false;
      track(time);
    }
  }
  animation->setDuration(duration);
  return ok();
}

// Runs the whole load. The lambda lets every section leave with a plain return while the cleanup
// below stays in one place. On success the caller receives a pointer made with new, which this
// reader does not delete.
SkeletonData* BinaryReader::read(String& error) {
  _data = new SkeletonData();
  bool good = [&]() -> bool {
    String s;
    // readString fails for two reasons. If the input ended early, ok() records the truncation and
    // stops the expression; otherwise the length was malformed and fail records that. The same
    // form is used for the other inline strings.
    if (!_in.readString(s)) return ok() && fail("Invalid string");
    _data->setHash(s);
    if (!_in.readString(s)) return ok() && fail("Invalid string");
    _data->setVersion(s);
    _data->setX(_in.readFloat());
    _data->setY(_in.readFloat());
    _data->setWidth(_in.readFloat());
    _data->setHeight(_in.readFloat());
    _nonessential = _in.readBoolean();
    if (_nonessential) {
      _data->setFps(_in.readFloat());
      if (!_in.readString(s)) return ok() && fail("Invalid string");
      _data->setImagesPath(s);
      if (!_in.readString(s)) return ok() && fail("Invalid string");
      _data->setAudioPath(s);
    }
    if (!ok()) return false;

    size_t n;
    if (!count(n)) return false;
    for (size_t i = 0; i < n; ++i) {
      if (!_in.readString(s)) return ok() && fail("Invalid string");
      _strings.add(s);
    }

    // The byte size given to count here and in the later sections is a lower bound for one record,
    // with one byte for every string, index or count. It only has to be low enough never to refuse
    // valid input, and must be lowered if a record ever gets shorter.
    if (!count(n, 34)) return false;
    for (size_t i = 0; i < n; ++i) {
      String name;
      if (!_in.readString(name)) return ok() && fail("Invalid string");
      BoneData* parent = nullptr;
      if (i > 0) {
        size_t p;
        // The limit is the bone's own index, so bone 3 may name only bones 0 to 2 as its parent.
        // Parents thus come before their children and no cycle can arise. Bone 0 has no parent
        // field in the stream.
        if (!index(p, i, "parent bone")) return false;
        parent = _data->getBones()[p];
      }
      auto* bone = new BoneData(static_cast<int>(i), name, parent);
      _data->getBones().add(bone);
      bone->setRotation(_in.readFloat());
      bone->setX(_in.readFloat() * _scale);
      bone->setY(_in.readFloat() * _scale);
      bone->setScaleX(_in.readFloat());
      bone->setScaleY(_in.readFloat());
      bone->setShearX(_in.readFloat());
      bone->setShearY(_in.readFloat());
      bone->setLength(_in.readFloat() * _scale);
      size_t mode;
      // The limits on mode numbers keep the casts to enum types within the range that the format
      // allows; the blend, position, spacing and rotate modes are treated alike.
      if (!index(mode, 5, "transform mode")) return false;
      bone->setTransformMode(static_cast<TransformMode>(mode));
      bone->setSkinRequired(_in.readBoolean());
      if (_nonessential) toColor(_in.readInt(), bone->getColor());
      if (!ok()) return false;
    }

    if (!count(n, 11)) return false;
    for (size_t i = 0; i < n; ++i) {
      String name;
      size_t bone;
      if (!_in.readString(name)) return ok() && fail("Invalid string");
      if (!index(bone, _data->getBones().size(), "slot bone")) return false;
      auto* slot = new SlotData(static_cast<int>(i), name, *_data->getBones()[bone]);
      _data->getSlots().add(slot);
      toColor(_in.readInt(), slot->getColor());
      int dark = _in.readInt();
      // All 32 bits set means no dark colour. White is still distinct from it when its unused top
      // byte is zero, as in 0x00FFFFFF.
      if (dark != -1) {
        toColor(opaqueRgb(dark), slot->getDarkColor());
        slot->setHasDarkColor(true);
      }
      String attachment;
      if (!stringRef(attachment)) return false;
      slot->setAttachmentName(attachment);
      size_t blend;
      if (!index(blend, 4, "blend mode")) return false;
      slot->setBlendMode(static_cast<BlendMode>(blend));
    }

    if (!count(n, 16)) return false;
    for (size_t i = 0; i < n; ++i) {
      String name;
      if (!_in.readString(name)) return ok() && fail("Invalid string");
      auto* c = new IkConstraintData(name);
      _data->getIkConstraints().add(c);
      size_t order, target;
      if (!number(order)) return false;
      c->setOrder(order);
      c->setSkinRequired(_in.readBoolean());
      if (!readConstraintBones(c->getBones())) return false;
      if (c->getBones().size() == 0) return fail("IK constraint without bones", name.buffer());
      if (!index(target, _data->getBones().size(), "IK target")) return false;
      c->setTarget(_data->getBones()[target]);
      c->setMix(_in.readFloat());
      c->setSoftness(_in.readFloat() * _scale);
      // Reduced to -1 or 1, with 0 counting as 1.
      c->setBendDirection(_in.readSByte() < 0 ? -1 : 1);
      c->setCompress(_in.readBoolean());
      c->setStretch(_in.readBoolean());
      c->setUniform(_in.readBoolean());
      if (!ok()) return false;
    }

    if (!count(n, 46)) return false;
    for (size_t i = 0; i < n; ++i) {
      String name;
      if (!_in.readString(name)) return ok() && fail("Invalid string");
      auto* c = new TransformConstraintData(name);
      _data->getTransformConstraints().add(c);
      size_t order, target;
      if (!number(order)) return false;
      c->setOrder(order);
      c->setSkinRequired(_in.readBoolean());
      if (!readConstraintBones(c->getBones())) return false;
      if (!index(target, _data->getBones().size(), "transform target")) return false;
      c->setTarget(_data->getBones()[target]);
      c->setLocal(_in.readBoolean());
      c->setRelative(_in.readBoolean());
      c->setOffsetRotation(_in.readFloat());
      c->setOffsetX(_in.readFloat() * _scale);
      c->setOffsetY(_in.readFloat() * _scale);
      c->setOffsetScaleX(_in.readFloat());
      c->setOffsetScaleY(_in.readFloat());
      c->setOffsetShearY(_in.readFloat());
      c->setRotateMix(_in.readFloat());
      c->setTranslateMix(_in.readFloat());
      c->setScaleMix(_in.readFloat());
      c->setShearMix(_in.readFloat());
      if (!ok()) return false;
    }

    if (!count(n, 28)) return false;
    for (size_t i = 0; i < n; ++i) {
      String name;
      if (!_in.readString(name)) return ok() && fail("Invalid string");
      auto* c = new PathConstraintData(name);
      _data->getPathConstraints().add(c);
      size_t order, target, position, spacing, rotate;
      if (!number(order)) return false;
      c->setOrder(order);
      c->setSkinRequired(_in.readBoolean());
      if (!readConstraintBones(c->getBones())) return false;
      if (!index(target, _data->getSlots().size(), "path target")) return false;
      // A path constraint targets a slot, whereas IK and transform constraints target a bone.
      c->setTarget(_data->getSlots()[target]);
      if (!index(position, 2, "position mode") || !index(spacing, 3, "spacing mode") ||
          !index(rotate, 3, "rotate mode")) {
        return false;
      }
      c->setPositionMode(static_cast<PositionMode>(position));
      c->setSpacingMode(static_cast<SpacingMode>(spacing));
      c->setRotateMode(static_cast<RotateMode>(rotate));
      c->setOffsetRotation(_in.readFloat());
      float pos = _in.readFloat();
      c->setPosition(position == PositionMode_Fixed ? pos * _scale : pos);
      float space = _in.readFloat();
      c->setSpacing(spacing == SpacingMode_Length || spacing == SpacingMode_Fixed ? space * _scale : space);
      c->setRotateMix(_in.readFloat());
      c->setTranslateMix(_in.readFloat());
      if (!ok()) return false;
    }

    if (!readSkin(true)) return false;
    if (!count(n, 6)) return false;
    for (size_t i = 0; i < n; ++i) {
      if (!readSkin(false)) return false;
    }

    // Placed after the last skin, so that any parent can be found, and before the animations,
    // whose deform keys need the final vertices of linked meshes. It gets _error directly, so its
    // failures reach the caller like the others.
    if (!reader::linkMeshes(*_data, *_loader, _linkedMeshes, _error)) return false;

    if (!count(n, 7)) return false;
    for (size_t i = 0; i < n; ++i) {
      String name;
      if (!stringRef(name)) return false;
      if (name.isEmpty()) return fail("Event without name");
      auto* event = new EventData(name);
      _data->getEvents().add(event);
      event->setIntValue(_in.readVarint(false));
      event->setFloatValue(_in.readFloat());
      if (!_in.readString(s)) return ok() && fail("Invalid string");
      event->setStringValue(s);
      if (!_in.readString(s)) return ok() && fail("Invalid string");
      event->setAudioPath(s);
      if (!event->getAudioPath().isEmpty()) {
        event->setVolume(_in.readFloat());
        event->setBalance(_in.readFloat());
      }
      if (!ok()) return false;
    }

    if (!count(n, 9)) return false;
    for (size_t i = 0; i < n; ++i) {
      String name;
      if (!_in.readString(name)) return ok() && fail("Invalid string");
      if (!readAnimation(name)) return false;
    }
    return ok();
  }();
  if (!good) {
    // Called for its side effect: a truncated flag that has not been reported yet becomes an error
    // text before _error is copied out.
    ok();
    error = _error;
    delete _data;
    return nullptr;
  }
  return _data;
}

}  // namespace

// This loader is created here, so the destructor deletes it. A loader passed to the other
// constructor stays the caller's and must outlive this object.
SkeletonBinary::SkeletonBinary(Atlas* atlas) : _attachmentLoader(new AtlasAttachmentLoader(atlas)), _ownsLoader(true) {}

SkeletonBinary::SkeletonBinary(AttachmentLoader* attachmentLoader)
    : _attachmentLoader(attachmentLoader), _ownsLoader(false) {}

SkeletonBinary::~SkeletonBinary() {
  if (_ownsLoader) delete _attachmentLoader;
}

SkeletonData* SkeletonBinary::readSkeletonData(const unsigned char* binary, int length) {
  // Cleared on each call, so after a successful load no message from an earlier one remains.
  _error = String();
  if (binary == nullptr || length <= 0) {
    _error = "Skeleton data is empty";
    return nullptr;
  }
  if (_attachmentLoader == nullptr) {
    _error = "No attachment loader";
    return nullptr;
  }
  // The sign of length was checked above, so the cast is exact. A new reader for every call keeps
  // strings and pending linked meshes from carrying over to the next load.
  BinaryReader reader(_attachmentLoader, _scale, binary, static_cast<size_t>(length));
  return reader.read(_error);
}

SkeletonData* SkeletonBinary::readSkeletonDataFile(const String& path) {
  int length = 0;
  char* binary = SpineExtension::readFile(path.buffer(), &length);
  if (binary == nullptr || length <= 0) {
    // This branch also covers a file that was opened but is empty, where a buffer may have been
    // returned and has to be released.
    SpineExtension::free(binary, __FILE__, __LINE__);
    String message = reader::concat("Unable to read skeleton file: ", path);
    // The text is kept to 255 characters.
    if (message.length() > 255) {
      char* cut = SpineExtension::alloc<char>(256, __FILE__, __LINE__);
      std::memcpy(cut, message.buffer(), 255);
      cut[255] = '\0';
      message.own(cut);
    }
    _error = message;
    return nullptr;
  }
  SkeletonData* data = readSkeletonData(reinterpret_cast<const unsigned char*>(binary), length);
  // The buffer can go now because readString copied the characters out of it and all other values
  // were decoded. It is freed whether or not the load succeeded.
  SpineExtension::free(binary, __FILE__, __LINE__);
  return data;
}

}  // namespace spine
