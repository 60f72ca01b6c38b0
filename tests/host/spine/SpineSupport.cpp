/*
 * Gives the spine tests an allocator that keeps account of its blocks, a texture loader that
 * records its calls, an atlas and a skeleton as text, a converter from loaded skeleton data to the
 * binary format, and a short playback that returns the events heard. The converter, writeBinary,
 * walks the data in the order the binary reader expects and sends every value through a Writer,
 * which gathers bytes and a table of shared strings. The table comes before its users in the
 * output but is complete only after the last animation, so the sections are written first and
 * joined at the end.
 */
#include "SpineSupport.h"

#include <cmath>
#include <cstring>
#include <map>

#include "spine/SkeletonBinary.h"
#include "spine/spine.h"
#include "spine/Skin.h"

namespace qn {
namespace test {

// The other allocation methods come through here, so live and allocations are kept in one place. A
// failed allocation is not counted.
void* TrackingExtension::_alloc(size_t size, const char* file, int line) {
  void* p = DefaultSpineExtension::_alloc(size, file, line);
  if (p != nullptr) {
    live.insert(p);
    ++allocations;
  }
  return p;
}

// Zeroes the block itself, since _alloc gives no promise about its contents.
void* TrackingExtension::_calloc(size_t size, const char* file, int line) {
  void* p = _alloc(size, file, line);
  if (p != nullptr) std::memset(p, 0, size);
  return p;
}

// Takes a new block on every call, so resizing a live block counts as one allocation and one free.
// With a null ptr it is a plain allocation, and when _alloc fails the old block is left as it was.
void* TrackingExtension::_realloc(void* ptr, size_t size, const char* file, int line) {
  void* p = _alloc(size, file, line);
  if (p != nullptr && ptr != nullptr) {
    std::memcpy(p, ptr, size);  // test blocks are never shrunk below their use
    _free(ptr, file, line);
  }
  return p;
}

void TrackingExtension::_free(void* mem, const char* file, int line) {
  // Freeing null is legal and is not counted, which keeps frees comparable with allocations.
  if (mem == nullptr) return;
  ++frees;
  // A pointer that is not in live was either freed before or never came from _alloc. It leaves the
  // set before the memory is given back, because a later _alloc may return the same address.
  if (live.erase(mem) == 0) ++foreignFrees;
  DefaultSpineExtension::_free(mem, file, line);
}

void RecordingTextureLoader::load(spine::AtlasPage& page, const spine::String& path) {
  // Taken before the path is added, so the first page gets texture 0. The slots are reused in
  // turn: the ninth page shares texture 0 with the first.
  size_t i = loaded.size() % 8;
  // An empty spine string may have a null buffer, from which std::string must not be built.
  loaded.emplace_back(path.buffer() != nullptr ? path.buffer() : "");
  page.setRendererObject(&textures[i]);
  // A width given by the atlas is kept; 256 fills in when there is none.
  page.width = page.width > 0 ? page.width : 256;
}

void RecordingTextureLoader::unload(void* texture) {
  ++unloaded;
  // The pointer is one that load handed out, so this counts the unload on that very texture as
  // well as in the total.
  static_cast<int*>(texture)[0] += 1;
}

// Two pages; "body" is stored as is, "skin" rotated with whitespace trimmed, "nine" carries split and pad.
const char* const kAtlas = R"(
hero.png
size: 256, 128
format: RGBA8888
filter: Linear, MipMapLinearLinear
repeat: none
body
  rotate: false
  xy: 2, 4
  size: 64, 32
  orig: 64, 32
  offset: 0, 0
  index: -1
skin
  rotate: true
  xy: 70, 4
  size: 40, 20
  orig: 50, 30
  offset: 4, 6
  index: -1
nine
  rotate: false
  xy: 120, 4
  size: 16, 16
  split: 4, 4, 5, 5
  pad: 1, 2, 3, 4
  orig: 16, 16
  offset: 0, 0
  index: 3

extra.png
size: 64,64
format: RGB565
filter: Nearest,Nearest
repeat: xy
frame
  rotate: 90
  xy: 0, 0
  size: 10, 20
  orig: 10, 20
  offset: 0, 0
  index: 1
)";

// Every bone inheritance mode, every attachment kind, the three constraint kinds, events, and every
// timeline and curve kind.
const char* const kSkeletonJson = R"JSON({
"skeleton": { "hash": "h4sh", "spine": "3.8.99", "x": -10, "y": -20, "width": 200, "height": 300,
              "fps": 24, "images": "./images/", "audio": "./audio/" },
"bones": [
  { "name": "root" },
  { "name": "hip", "parent": "root", "x": 10, "y": 20, "rotation": 30, "scaleX": 1.5, "scaleY": 0.8,
    "shearX": 5, "shearY": -3, "length": 40, "color": "FF000080" },
  { "name": "only", "parent": "hip", "x": 5, "rotation": 20, "scaleX": 2, "transform": "onlyTranslation" },
  { "name": "norot", "parent": "hip", "y": 7, "rotation": -15, "transform": "noRotationOrReflection" },
  { "name": "noscale", "parent": "hip", "x": 3, "y": 4, "rotation": 45, "scaleY": 1.25, "transform": "noScale" },
  { "name": "noscaleref", "parent": "hip", "x": -3, "rotation": 60, "shearY": 10, "transform": "noScaleOrReflection" },
  { "name": "upper", "parent": "root", "x": 0, "y": 50, "length": 30 },
  { "name": "lower", "parent": "upper", "x": 30, "length": 25 },
  { "name": "target", "parent": "root", "x": 40, "y": 60 },
  { "name": "follower", "parent": "root", "x": -20 },
  { "name": "cape", "parent": "root", "x": 1, "skin": true }
],
"slots": [
  { "name": "body", "bone": "hip", "attachment": "body", "color": "FFEEDDCC", "dark": "112233" },
  { "name": "quad", "bone": "only", "attachment": "quad", "blend": "additive" },
  { "name": "weighted", "bone": "hip", "attachment": "weighted", "blend": "multiply" },
  { "name": "box", "bone": "norot", "attachment": "box", "color": "AABBCC" },
  { "name": "track", "bone": "root", "attachment": "track", "blend": "screen" },
  { "name": "tip", "bone": "lower", "attachment": "tip" },
  { "name": "clip", "bone": "root", "attachment": "clip" },
  { "name": "cape", "bone": "cape" }
],
"ik": [
  { "name": "arm", "order": 2, "bones": [ "upper", "lower" ], "target": "target", "mix": 0.75, "softness": 2,
    "bendPositive": false, "stretch": true },
  { "name": "aim", "order": 0, "skin": true, "bones": [ "only" ], "target": "target", "compress": true,
    "uniform": true }
],
"transform": [
  { "name": "follow", "order": 1, "bones": [ "follower" ], "target": "hip", "rotation": 10, "x": 2, "y": 3,
    "scaleX": 0.5, "scaleY": 0.25, "shearY": 4, "rotateMix": 0.5, "translateMix": 0.25, "scaleMix": 0.125,
    "shearMix": 0.0625, "local": true, "relative": true }
],
"path": [
  { "name": "rail", "order": 3, "bones": [ "follower" ], "target": "track", "positionMode": "fixed",
    "spacingMode": "fixed", "rotateMode": "chainScale", "rotation": 5, "position": 12, "spacing": 3,
    "rotateMix": 0.5, "translateMix": 0.75 }
],
"skins": [
  { "name": "default", "attachments": {
    "body": { "body": { "x": 1, "y": 2, "scaleX": 1.1, "scaleY": 0.9, "rotation": 12, "width": 64, "height": 32,
                        "color": "FF8040FF" } },
    "quad": { "quad": { "type": "mesh", "path": "skin", "uvs": [ 0, 0, 1, 0, 1, 1, 0, 1 ],
                        "triangles": [ 0, 1, 2, 2, 3, 0 ], "vertices": [ -10, -10, 10, -10, 10, 10, -10, 10 ],
                        "hull": 4, "edges": [ 0, 2, 2, 4, 4, 6, 6, 0 ], "width": 20, "height": 20,
                        "color": "80FF80FF" } },
    "weighted": { "weighted": { "type": "mesh", "path": "body", "uvs": [ 0, 0, 1, 0, 0.5, 1 ],
                        "triangles": [ 0, 1, 2 ],
                        "vertices": [ 1, 1, -5, -5, 1,
                                      2, 1, 5, -5, 0.5, 2, 4, -4, 0.5,
                                      1, 6, 0, 8, 1 ],
                        "hull": 3 } },
    "box": { "box": { "type": "boundingbox", "vertexCount": 3, "vertices": [ 0, 0, 10, 0, 5, 8 ],
                      "color": "00FF00FF" } },
    "track": { "track": { "type": "path", "closed": false, "constantSpeed": false,
                          "lengths": [ 50, 100 ], "vertexCount": 6,
                          "vertices": [ -10, 0, 0, 0, 10, 0, 40, 0, 50, 0, 60, 0 ], "color": "FF7F00FF" } },
    "tip": { "tip": { "type": "point", "x": 3, "y": 4, "rotation": 90, "color": "F1F100FF" } },
    "clip": { "clip": { "type": "clipping", "end": "weighted", "vertexCount": 4,
                        "vertices": [ -50, -50, 50, -50, 50, 50, -50, 50 ], "color": "CE3A3AFF" } }
  } },
  { "name": "red", "bones": [ "cape" ], "ik": [ "aim" ], "attachments": {
    "body": { "body": { "name": "redbody", "path": "nine", "width": 16, "height": 16 } },
    "cape": { "cape": { "path": "body" } },
    "quad": { "quad": { "type": "linkedmesh", "path": "body", "skin": "default", "parent": "quad", "deform": true,
                        "width": 20, "height": 20 } }
  } }
],
"events": {
  "step": { "int": 3, "float": 1.5, "string": "left", "audio": "step.ogg", "volume": 0.8, "balance": -0.5 },
  "plain": { "int": -7 }
},
"animations": {
  "walk": {
    "bones": {
      "hip": {
        "rotate": [ { "time": 0, "angle": 0, "curve": 0.25, "c2": 0.1, "c3": 0.75, "c4": 0.9 },
                    { "time": 0.5, "angle": 90, "curve": "stepped" }, { "time": 1, "angle": 45 } ],
        "translate": [ { "time": 0, "x": 1, "y": 2, "curve": [ 0.1, 0.2, 0.3, 0.4 ] }, { "time": 1, "x": 11, "y": -2 } ],
        "scale": [ { "time": 0.25, "x": 2 }, { "time": 0.75, "y": 0.5 } ],
        "shear": [ { "time": 0, "x": 4, "y": -4 } ]
      },
      "lower": { "rotate": [ { "time": 0.2, "angle": -30 } ] }
    },
    "slots": {
      "body": {
        "attachment": [ { "time": 0.1, "name": null }, { "time": 0.6, "name": "body" } ],
        "color": [ { "time": 0, "color": "FF0000FF", "curve": "stepped" }, { "time": 1, "color": "00FF0080" } ],
        "twoColor": [ { "time": 0, "light": "FFFFFFFF", "dark": "000000", "curve": 0.5 },
                      { "time": 0.8, "light": "808080FF", "dark": "FF00FFFF" } ]
      }
    },
    "ik": { "arm": [ { "time": 0, "mix": 0.5, "softness": 1, "bendPositive": true, "compress": true, "curve": 0.3 },
                     { "time": 1, "mix": 1, "stretch": true } ] },
    "transform": { "follow": [ { "time": 0, "rotateMix": 0.2, "translateMix": 0.4, "scaleMix": 0.6, "shearMix": 0.8 },
                               { "time": 0.5 } ] },
    "path": { "rail": {
      "position": [ { "time": 0, "position": 5 }, { "time": 1, "position": 15 } ],
      "spacing": [ { "time": 0, "spacing": 2, "curve": "stepped" }, { "time": 1 } ],
      "mix": [ { "time": 0, "rotateMix": 0.1, "translateMix": 0.2 } ] } },
    "deform": { "default": {
      "quad": { "quad": [ { "time": 0 }, { "time": 0.5, "offset": 2, "vertices": [ 3, 4, 5 ], "curve": 0.2, "c4": 0.6 },
                          { "time": 1, "vertices": [ 1, 1, 1, 1, 1, 1, 1, 1 ] } ] },
      "weighted": { "weighted": [ { "time": 0.25, "offset": 1, "vertices": [ 2, 2 ] } ] } } },
    "drawOrder": [ { "time": 0.3, "offsets": [ { "slot": "body", "offset": 2 }, { "slot": "tip", "offset": -4 } ] },
                   { "time": 0.9 } ],
    "events": [ { "time": 0, "name": "step" }, { "time": 0.5, "name": "step", "int": 9, "float": 2.5,
                  "string": "right", "volume": 0.5, "balance": 0.25 }, { "time": 0.5, "name": "plain" } ]
  },
  "idle": { "bones": { "root": { "rotate": [ { "time": 2, "angle": 10 } ] } } }
}
})JSON";

namespace {

// Encodes values the way the spine binary reader decodes them: big-endian integers and floats,
// varints of seven bits per byte, and strings either inline or as a number into a shared table.
// bytes and strings grow together, and a number written by ref has meaning only with the table it
// was made from.
class Writer {
 public:
  std::vector<uint8_t> bytes;
  std::vector<std::string> strings;

  void byte(int v) { bytes.push_back(static_cast<uint8_t>(v)); }
  void boolean(bool v) { byte(v ? 1 : 0); }
  // Highest byte first, so -1 becomes ff ff ff ff. The unsigned copy keeps the right shifts free
  // of sign bits.
  void int32(int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    byte(u >> 24);
    byte((u >> 16) & 0xff);
    byte((u >> 8) & 0xff);
    byte(u & 0xff);
  }
  void shortv(int v) {
    byte((v >> 8) & 0xff);
    byte(v & 0xff);
  }
  // Writes the bit pattern, not a converted number: 1.0 goes out as 3f 80 00 00.
  void f32(float f) {
    int32_t bits;
    std::memcpy(&bits, &f, 4);
    int32(bits);
  }
  // Low seven bits first, with the top bit set while more follow: 300 becomes ac 02. With
  // optimizePositive false the sign moves to the lowest bit, so 3 is sent as 6 and -7 as 13, and
  // small negative numbers stay short. With it true a negative number still round-trips but takes
  // five bytes. The reader must use the same flag.
  void varint(int32_t value, bool optimizePositive = true) {
    uint32_t v = optimizePositive ? static_cast<uint32_t>(value)
                                  : (static_cast<uint32_t>(value) << 1) ^ static_cast<uint32_t>(value >> 31);
    // Tested at the end so that zero still writes its one byte.
    do {
      uint8_t b = v & 0x7f;
      v >>= 7;
      if (v != 0) b |= 0x80;
      byte(b);
    } while (v != 0);
  }
  void count(size_t n) { varint(static_cast<int32_t>(n)); }
  // The length is sent plus one, which leaves 0 for null and 1 for empty: "walk" is 5 followed by
  // four bytes. nullWhenEmpty picks which of the two an empty string becomes.
  void string(const spine::String& s, bool nullWhenEmpty = true) {
    if (s.isEmpty()) {
      varint(nullWhenEmpty ? 0 : 1);
      return;
    }
    varint(static_cast<int32_t>(s.length() + 1));
    for (size_t i = 0; i < s.length(); ++i) byte(static_cast<uint8_t>(s.buffer()[i]));
  }
  // Writes a number counted from 1 into strings, with 0 for an empty string. A string is added at
  // its first use and found again later, so the first one is 1 and repeats cost no more than the
  // number.
  void ref(const spine::String& s) {
    if (s.isEmpty()) {
      varint(0);
      return;
    }
    for (size_t i = 0; i < strings.size(); ++i) {
      if (strings[i] == s.buffer()) {
        count(i + 1);
        return;
      }
    }
    strings.emplace_back(s.buffer());
    count(strings.size());
  }
  void color(const spine::Color& c) {
    // Rounds, because a channel read from hex and divided by 255 may come back just under its
    // whole number, and cutting it off would lose one step.
    auto ch = [](float v) { return static_cast<uint32_t>(std::lround(v * 255)); };
    int32(static_cast<int32_t>(ch(c.r) << 24 | ch(c.g) << 16 | ch(c.b) << 8 | ch(c.a)));
  }
  // Red sits in the second byte and the top byte stays 0, so 112233 is written as 00 11 22 33.
  // That keeps every colour apart from the -1 that marks a slot without a dark colour.
  void rgb(const spine::Color& c) {
    auto ch = [](float v) { return static_cast<uint32_t>(std::lround(v * 255)); };
    int32(static_cast<int32_t>(ch(c.r) << 16 | ch(c.g) << 8 | ch(c.b)));
  }
};

// Recovers the control points of a bezier segment from its first two samples (t = 0.1 and 0.2).
void writeCurve(Writer& w, spine::CurveTimeline& timeline, size_t frame) {
  int type = static_cast<int>(timeline.getCurveType(frame));
  w.byte(type);
  // Linear and stepped segments consist of the type byte alone.
  if (type != spine::CurveTimeline::BEZIER) return;
  // Each frame owns BEZIER_SIZE floats, the first of which is the type. After it come x and y
  // pairs, so s[0] and s[1] belong to t = 0.1, s[2] and s[3] to t = 0.2.
  const float* s = timeline.getCurves().buffer() + frame * spine::CurveTimeline::BEZIER_SIZE + 1;
  // B(0.1) = 0.243 c1 + 0.027 c2 + 0.001, B(0.2) = 0.384 c1 + 0.096 c2 + 0.008.
  auto solve = [](float b1, float b2, float& c1, float& c2) {
    double r1 = b1 - 0.001, r2 = b2 - 0.008;
    double det = 0.243 * 0.096 - 0.027 * 0.384;
    c1 = static_cast<float>((r1 * 0.096 - 0.027 * r2) / det);
    c2 = static_cast<float>((0.243 * r2 - 0.384 * r1) / det);
  };
  float cx1, cx2, cy1, cy2;
  solve(s[0], s[2], cx1, cx2);
  solve(s[1], s[3], cy1, cy2);
  // Point by point, x before y, although the solving went axis by axis.
  w.f32(cx1);
  w.f32(cy1);
  w.f32(cx2);
  w.f32(cy2);
}

// Writes no vertex count: the caller has to send it first, because the reader needs it to know how
// much follows.
void writeVertices(Writer& w, spine::VertexAttachment& a) {
  bool weighted = a.getBones().size() > 0;
  w.boolean(weighted);
  if (!weighted) {
    for (size_t i = 0; i < a.getVertices().size(); ++i) w.f32(a.getVertices()[i]);
    return;
  }
  auto& bones = a.getBones();
  auto& v = a.getVertices();
  // bones holds runs of a count followed by that many bone indices, while v holds x, y and weight
  // for each influence. So i moves by 1 + n per vertex and b by 3n. In the fixture's "weighted"
  // mesh the second vertex has two bones: i goes from 2 to 5 and b from 3 to 9.
  for (size_t i = 0, b = 0; i < bones.size();) {
    size_t n = bones[i++];
    w.count(n);
    for (size_t k = 0; k < n; ++k, b += 3) {
      w.count(bones[i++]);
      w.f32(v[b]);
      w.f32(v[b + 1]);
      w.f32(v[b + 2]);
    }
  }
}

// Where a linked mesh's parent lives: the skin and its placeholder name.
bool findParent(spine::SkeletonData& data, spine::Attachment* parent, std::string& skin, std::string& name) {
  // Compares pointers, not names, and the first skin that holds the attachment wins. When none
  // does, skin and name are left untouched.
  for (size_t s = 0; s < data.getSkins().size(); ++s) {
    for (auto e = data.getSkins()[s]->getAttachments(); e.hasNext();) {
      auto& entry = e.next();
      if (entry._attachment == parent) {
        skin = data.getSkins()[s]->getName().buffer();
        // The placeholder under which the skin files the attachment, which may differ from the
        // attachment's own name: "redbody" is filed under "body".
        name = entry._name.buffer();
        return true;
      }
    }
  }
  return false;
}

// Writes the name, a type byte and then the fields of that type in the reader's order. The types
// are told apart by their exact runtime type, so each attachment takes one branch. No length is
// stored, so one field too many or too few would shift everything after it.
void writeAttachment(Writer& w, spine::SkeletonData& data, const spine::String& placeholder, spine::Attachment* a) {
  using namespace spine;
  using spine::Color;  // qn::Color would hide the runtime's own
  // An empty name tells the reader to use the placeholder. For "body" in the default skin 0 is
  // written; "redbody" in the red skin is written out.
  w.ref(placeholder == a->getName() ? String() : a->getName());
  const RTTI& t = a->getRTTI();
  if (t.isExactly(RegionAttachment::rtti)) {
    auto* r = static_cast<RegionAttachment*>(a);
    w.byte(AttachmentType_Region);
    // The same shortcut for the path: 0 means that it equals the name.
    w.ref(r->getPath() == a->getName() ? String() : r->getPath());
    for (float f : {r->getRotation(), r->getX(), r->getY(), r->getScaleX(), r->getScaleY(), r->getWidth(), r->getHeight()}) w.f32(f);
    w.color(r->getColor());
  } else if (t.isExactly(BoundingBoxAttachment::rtti)) {
    auto* b = static_cast<BoundingBoxAttachment*>(a);
    w.byte(AttachmentType_Boundingbox);
    // The length counts x and y separately, so the three-cornered box has 6 and writes 3.
    w.count(b->getWorldVerticesLength() / 2);
    writeVertices(w, *b);
    w.color(b->getColor());
  } else if (t.isExactly(MeshAttachment::rtti)) {
    auto* m = static_cast<MeshAttachment*>(a);
    // Linked and ordinary meshes share one runtime type, and the parent pointer tells them apart.
    // This must come first and return, because a linked mesh takes its geometry from the parent
    // and writes none.
    if (m->getParentMesh() != nullptr) {
      w.byte(AttachmentType_Linkedmesh);
      w.ref(m->getPath() == a->getName() ? String() : m->getPath());
      w.color(m->getColor());
      std::string skin, parent;
      findParent(data, m->getParentMesh(), skin, parent);
      // The default skin is named by an empty string; the fixture's linked "quad" takes this path.
      w.ref(skin == "default" ? String() : String(skin.c_str()));
      w.ref(String(parent.c_str()));
      // True when the mesh follows the parent's deform timelines rather than its own.
      w.boolean(m->getDeformAttachment() == m->getParentMesh());
      w.f32(m->getWidth());
      w.f32(m->getHeight());
      return;
    }
    w.byte(AttachmentType_Mesh);
    w.ref(m->getPath() == a->getName() ? String() : m->getPath());
    w.color(m->getColor());
    size_t vertexCount = m->getRegionUVs().size() / 2;
    // Sent once, ahead of the texture coordinates; it also covers the vertices that writeVertices
    // adds further down.
    w.count(vertexCount);
    for (size_t i = 0; i < m->getRegionUVs().size(); ++i) w.f32(m->getRegionUVs()[i]);
    w.count(m->getTriangles().size());
    for (size_t i = 0; i < m->getTriangles().size(); ++i) w.shortv(m->getTriangles()[i]);
    writeVertices(w, *m);
    w.count(static_cast<size_t>(m->getHullLength() / 2));
    w.count(m->getEdges().size());
    for (size_t i = 0; i < m->getEdges().size(); ++i) w.shortv(m->getEdges()[i]);
    w.f32(m->getWidth());
    w.f32(m->getHeight());
  } else if (t.isExactly(PathAttachment::rtti)) {
    auto* p = static_cast<PathAttachment*>(a);
    w.byte(AttachmentType_Path);
    w.boolean(p->isClosed());
    w.boolean(p->isConstantSpeed());
    w.count(p->getWorldVerticesLength() / 2);
    writeVertices(w, *p);
    // The lengths go out without a count. The reader derives it from the vertex count, one per
    // three vertices: the fixture's track has 6 vertices and 2 lengths.
    for (size_t i = 0; i < p->getLengths().size(); ++i) w.f32(p->getLengths()[i]);
    w.color(p->getColor());
  } else if (t.isExactly(PointAttachment::rtti)) {
    auto* p = static_cast<PointAttachment*>(a);
    w.byte(AttachmentType_Point);
    w.f32(p->getRotation());
    w.f32(p->getX());
    w.f32(p->getY());
    w.color(p->getColor());
  } else if (t.isExactly(ClippingAttachment::rtti)) {
    auto* c = static_cast<ClippingAttachment*>(a);
    w.byte(AttachmentType_Clipping);
    // The slot at which clipping ends is stored by index, ahead of the vertices.
    w.count(static_cast<size_t>(c->getEndSlot()->getIndex()));
    w.count(c->getWorldVerticesLength() / 2);
    writeVertices(w, *c);
    w.color(c->getColor());
  }
}

// The format wants attachments grouped by slot, so the entries are sorted into a map first. The
// map holds pointers to the skin's own entries, so the skin must not change until the loop below
// is done.
void writeSkinAttachments(Writer& w, spine::SkeletonData& data, spine::Skin& skin) {
  std::map<size_t, std::vector<spine::Skin::AttachmentMap::Entry*>> bySlot;
  for (auto e = skin.getAttachments(); e.hasNext();) {
    auto& entry = e.next();
    bySlot[entry._slotIndex].push_back(&entry);
  }
  // Written even when it is 0, which is how a skin without attachments looks.
  w.count(bySlot.size());
  for (auto& [slot, entries] : bySlot) {
    w.count(slot);
    w.count(entries.size());
    for (auto* entry : entries) {
      w.ref(entry->_name);
      writeAttachment(w, data, entry->_name, entry->_attachment);
    }
  }
}

// Finds an item by address. 0 is returned for the first item and also for one that is not in the
// list, so the result is meaningful only for pointers taken from that list.
template <typename T>
size_t indexOf(spine::Vector<T*>& list, T* item) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] == item) return i;
  }
  return 0;
}

// Sorts the animation's flat timeline list into the sections of the format: slots, bones, IK,
// transform and path constraints, deforms, draw order, events. Each section starts with its count,
// written even when it is 0, because the reader expects all eight in this order.
void writeAnimation(Writer& w, spine::SkeletonData& data, spine::Animation& animation) {
  using namespace spine;
  using spine::Color;  // qn::Color would hide the runtime's own
  Vector<Timeline*>& timelines = animation.getTimelines();
  // Filters without reordering, so timelines of the same slot or bone keep the order they have in
  // the animation.
  auto each = [&](auto&& test) {
    std::vector<Timeline*> out;
    for (size_t i = 0; i < timelines.size(); ++i) {
      if (test(timelines[i])) out.push_back(timelines[i]);
    }
    return out;
  };
  auto is = [](Timeline* t, const RTTI& r) { return t->getRTTI().isExactly(r); };

  // Slots.
  std::map<int, std::vector<Timeline*>> slots;
  for (Timeline* t : each([&](Timeline* t) {
         return is(t, AttachmentTimeline::rtti) || is(t, ColorTimeline::rtti) || is(t, TwoColorTimeline::rtti);
       })) {
    // The index getter has to be called through the concrete type. The map then lists the slots in
    // rising order, each with its timelines together.
    int slot = is(t, AttachmentTimeline::rtti) ? static_cast<int>(static_cast<AttachmentTimeline*>(t)->getSlotIndex())
               : is(t, ColorTimeline::rtti)    ? static_cast<ColorTimeline*>(t)->getSlotIndex()
                                               : static_cast<TwoColorTimeline*>(t)->getSlotIndex();
    slots[slot].push_back(t);
  }
  w.count(slots.size());
  for (auto& [slot, list] : slots) {
    w.count(static_cast<size_t>(slot));
    w.count(list.size());
    for (Timeline* t : list) {
      if (is(t, AttachmentTimeline::rtti)) {
        auto* a = static_cast<AttachmentTimeline*>(t);
        w.byte(SkeletonBinary::SLOT_ATTACHMENT);
        w.count(a->getFrames().size());
        for (size_t f = 0; f < a->getFrames().size(); ++f) {
          w.f32(a->getFrames()[f]);
          // Attachment frames have no curve. A frame that clears the slot has an empty name and is
          // written as 0.
          w.ref(a->getAttachmentNames()[f]);
        }
      } else if (is(t, ColorTimeline::rtti)) {
        auto* c = static_cast<ColorTimeline*>(t);
        w.byte(SkeletonBinary::SLOT_COLOR);
        // Five floats per frame: time, then red, green, blue and alpha.
        size_t n = c->getFrames().size() / 5;
        w.count(n);
        for (size_t f = 0; f < n; ++f) {
          float* v = c->getFrames().buffer() + f * 5;
          w.f32(v[0]);
          Color col;
          col.r = v[1]; col.g = v[2]; col.b = v[3]; col.a = v[4];
          w.color(col);
          // A curve describes the way from one frame to the next, so the last frame has none: two
          // frames write one curve. The other curve timelines below follow the same rule.
          if (f + 1 < n) writeCurve(w, *c, f);
        }
      } else {
        auto* c = static_cast<TwoColorTimeline*>(t);
        w.byte(SkeletonBinary::SLOT_TWO_COLOR);
        // Eight floats per frame: time, four for the light colour and three for the dark one,
        // which has no alpha.
        size_t n = c->getFrames().size() / 8;
        w.count(n);
        for (size_t f = 0; f < n; ++f) {
          float* v = c->getFrames().buffer() + f * 8;
          w.f32(v[0]);
          Color light, dark;
          light.r = v[1]; light.g = v[2]; light.b = v[3]; light.a = v[4];
          dark.r = v[5]; dark.g = v[6]; dark.b = v[7];
          w.color(light);
          w.rgb(dark);
          if (f + 1 < n) writeCurve(w, *c, f);
        }
      }
    }
  }

  // Bones.
  std::map<int, std::vector<Timeline*>> bones;
  for (Timeline* t : each([&](Timeline* t) {
         // Scale and shear timelines derive from the translate timeline, so instanceOf catches all
         // three, and they share its frame layout.
         return is(t, RotateTimeline::rtti) || t->getRTTI().instanceOf(TranslateTimeline::rtti);
       })) {
    int bone = is(t, RotateTimeline::rtti) ? static_cast<RotateTimeline*>(t)->getBoneIndex()
                                           : static_cast<TranslateTimeline*>(t)->getBoneIndex();
    bones[bone].push_back(t);
  }
  w.count(bones.size());
  for (auto& [bone, list] : bones) {
    w.count(static_cast<size_t>(bone));
    w.count(list.size());
    for (Timeline* t : list) {
      if (is(t, RotateTimeline::rtti)) {
        auto* r = static_cast<RotateTimeline*>(t);
        w.byte(SkeletonBinary::BONE_ROTATE);
        size_t n = r->getFrames().size() / 2;
        w.count(n);
        for (size_t f = 0; f < n; ++f) {
          w.f32(r->getFrames()[f * 2]);
          w.f32(r->getFrames()[f * 2 + 1]);
          if (f + 1 < n) writeCurve(w, *r, f);
        }
      } else {
        auto* tr = static_cast<TranslateTimeline*>(t);
        // The derived types are tested first; what is left is a plain translation.
        w.byte(is(t, ScaleTimeline::rtti) ? SkeletonBinary::BONE_SCALE
               : is(t, ShearTimeline::rtti) ? SkeletonBinary::BONE_SHEAR
                                            : SkeletonBinary::BONE_TRANSLATE);
        size_t n = tr->getFrames().size() / 3;
        w.count(n);
        for (size_t f = 0; f < n; ++f) {
          // Time, x and y.
          for (int k = 0; k < 3; ++k) w.f32(tr->getFrames()[f * 3 + k]);
          if (f + 1 < n) writeCurve(w, *tr, f);
        }
      }
    }
  }

  auto iks = each([&](Timeline* t) { return is(t, IkConstraintTimeline::rtti); });
  w.count(iks.size());
  for (Timeline* t : iks) {
    auto* k = static_cast<IkConstraintTimeline*>(t);
    w.count(static_cast<size_t>(k->getIkConstraintIndex()));
    // Six floats per frame: time, mix, softness, bend direction, compress and stretch.
    size_t n = k->getFrames().size() / 6;
    w.count(n);
    for (size_t f = 0; f < n; ++f) {
      float* v = k->getFrames().buffer() + f * 6;
      w.f32(v[0]);
      w.f32(v[1]);
      w.f32(v[2]);
      // The direction is 1 or -1 and goes out as one signed byte, so -1 becomes ff.
      w.byte(static_cast<int>(v[3]) & 0xff);
      w.boolean(v[4] != 0);
      w.boolean(v[5] != 0);
      if (f + 1 < n) writeCurve(w, *k, f);
    }
  }

  auto transforms = each([&](Timeline* t) { return is(t, TransformConstraintTimeline::rtti); });
  w.count(transforms.size());
  for (Timeline* t : transforms) {
    auto* k = static_cast<TransformConstraintTimeline*>(t);
    w.count(static_cast<size_t>(k->getTransformConstraintIndex()));
    size_t n = k->getFrames().size() / 5;
    w.count(n);
    for (size_t f = 0; f < n; ++f) {
      // Time, followed by the rotate, translate, scale and shear mixes.
      for (int i = 0; i < 5; ++i) w.f32(k->getFrames()[f * 5 + i]);
      if (f + 1 < n) writeCurve(w, *k, f);
    }
  }

  std::map<int, std::vector<Timeline*>> paths;
  for (Timeline* t : each([&](Timeline* t) {
         // The spacing timeline derives from the position timeline, so instanceOf finds both; the
         // mix timeline is a type apart with its own index getter.
         return t->getRTTI().instanceOf(PathConstraintPositionTimeline::rtti) || is(t, PathConstraintMixTimeline::rtti);
       })) {
    int index = is(t, PathConstraintMixTimeline::rtti)
                    ? static_cast<PathConstraintMixTimeline*>(t)->getPathConstraintIndex()
                    : static_cast<PathConstraintPositionTimeline*>(t)->getPathConstraintIndex();
    paths[index].push_back(t);
  }
  w.count(paths.size());
  for (auto& [index, list] : paths) {
    w.count(static_cast<size_t>(index));
    w.count(list.size());
    for (Timeline* t : list) {
      if (is(t, PathConstraintMixTimeline::rtti)) {
        auto* m = static_cast<PathConstraintMixTimeline*>(t);
        w.byte(SkeletonBinary::PATH_MIX);
        size_t n = m->getFrames().size() / 3;
        w.count(n);
        for (size_t f = 0; f < n; ++f) {
          for (int i = 0; i < 3; ++i) w.f32(m->getFrames()[f * 3 + i]);
          if (f + 1 < n) writeCurve(w, *m, f);
        }
      } else {
        auto* p = static_cast<PathConstraintPositionTimeline*>(t);
        // Spacing has to be asked for by its exact type, since a spacing timeline is also a
        // position timeline.
        w.byte(is(t, PathConstraintSpacingTimeline::rtti) ? SkeletonBinary::PATH_SPACING : SkeletonBinary::PATH_POSITION);
        size_t n = p->getFrames().size() / 2;
        w.count(n);
        for (size_t f = 0; f < n; ++f) {
          w.f32(p->getFrames()[f * 2]);
          w.f32(p->getFrames()[f * 2 + 1]);
          if (f + 1 < n) writeCurve(w, *p, f);
        }
      }
    }
  }

  // Deform, grouped by skin, slot and attachment.
  std::map<size_t, std::map<int, std::vector<DeformTimeline*>>> deforms;
  for (Timeline* t : each([&](Timeline* t) { return is(t, DeformTimeline::rtti); })) {
    auto* d = static_cast<DeformTimeline*>(t);
    // A deform timeline knows its attachment but not the skin, so the skins are searched for it.
    // Stopping at the first match keeps a timeline from being written under two skins.
    for (size_t s = 0; s < data.getSkins().size(); ++s) {
      bool found = false;
      for (auto e = data.getSkins()[s]->getAttachments(); e.hasNext();) {
        auto& entry = e.next();
        if (entry._attachment == d->getAttachment()) found = true;
      }
      if (found) {
        // The key is the skin's index in the data, and that same index is written below.
        deforms[s][d->getSlotIndex()].push_back(d);
        break;
      }
    }
  }
  w.count(deforms.size());
  for (auto& [skin, slotsMap] : deforms) {
    w.count(skin);
    w.count(slotsMap.size());
    for (auto& [slot, list] : slotsMap) {
      w.count(static_cast<size_t>(slot));
      w.count(list.size());
      for (DeformTimeline* d : list) {
        std::string skinName, name;
        // Used here for any attachment, not just a parent: the format names a deform target by its
        // placeholder.
        findParent(data, d->getAttachment(), skinName, name);
        w.ref(String(name.c_str()));
        size_t n = d->getFrames().size();
        w.count(n);
        bool weighted = d->getAttachment()->getBones().size() > 0;
        Vector<float>& setup = d->getAttachment()->getVertices();
        for (size_t f = 0; f < n; ++f) {
          w.f32(d->getFrames()[f]);
          Vector<float>& v = d->getVertices()[f];
          // The count of values is followed by the index of the first one. All values are written,
          // including the zeros, so the start is 0.
          w.count(v.size());
          w.count(0);
          // Without weights the timeline holds finished positions while the format wants offsets
          // from the setup pose; with weights it holds offsets already. In the fixture's "quad"
          // the frame at 0.5 holds 13, -6, 15 at indices 2 to 4 over a setup of 10, -10, 10, so 3,
          // 4, 5 are written with zeros around them.
          for (size_t i = 0; i < v.size(); ++i) w.f32(weighted ? v[i] : v[i] - setup[i]);
          if (f + 1 < n) writeCurve(w, *d, f);
        }
      }
    }
  }

  auto orders = each([&](Timeline* t) { return is(t, DrawOrderTimeline::rtti); });
  if (orders.empty()) {
    w.count(0);
  } else {
    // Draw order belongs to the whole animation, so the format has room for one such timeline.
    auto* d = static_cast<DrawOrderTimeline*>(orders[0]);
    w.count(d->getFrames().size());
    for (size_t f = 0; f < d->getFrames().size(); ++f) {
      w.f32(d->getFrames()[f]);
      Vector<int>& order = d->getDrawOrders()[f];
      std::vector<std::pair<int, int>> moved(data.getSlots().size(), {0, 0});
      std::vector<bool> shifted(data.getSlots().size(), false);
      // order[i] is the slot drawn at position i, and the offset is the position minus the slot. A
      // frame that restores the setup order has an empty list and writes 0 changes. The fixture's
      // frame at 0.3 gives 1, 5, 0, 2, 3, 4, 6, 7: besides the named body (+2) and tip (-4), quad
      // moves by -1 and weighted, box and track by +1, so six slots are written.
      for (size_t i = 0; i < order.size(); ++i) {
        if (order[i] != static_cast<int>(i)) {
          shifted[static_cast<size_t>(order[i])] = true;
          moved[static_cast<size_t>(order[i])] = {order[i], static_cast<int>(i) - order[i]};
        }
      }
      size_t count = 0;
      for (bool b : shifted) count += b ? 1 : 0;
      w.count(count);
      // Slots go out in rising order because the reader fills in the unmoved slots between them as
      // it goes.
      for (size_t s = 0; s < shifted.size(); ++s) {
        if (!shifted[s]) continue;
        w.count(s);
        // Uses the plain varint, so a negative offset such as -4 takes five bytes; the reader gets
        // the same 32 bits back.
        w.varint(moved[s].second);
      }
    }
  }

  auto events = each([&](Timeline* t) { return is(t, EventTimeline::rtti); });
  if (events.empty()) {
    w.count(0);
  } else {
    auto* e = static_cast<EventTimeline*>(events[0]);
    w.count(e->getFrames().size());
    for (size_t f = 0; f < e->getFrames().size(); ++f) {
      Event* ev = e->getEvents()[f];
      w.f32(ev->getTime());
      // The cast only fits the parameter type of indexOf, which compares the pointer and changes
      // nothing.
      w.count(indexOf(data.getEvents(), const_cast<EventData*>(&ev->getData())));
      w.varint(ev->getIntValue(), false);
      w.f32(ev->getFloatValue());
      // The text is written only where the key overrides the event's own: "right" at 0.5 is sent,
      // while the "step" key at 0 keeps "left" and sends just the flag.
      bool hasString = !(ev->getStringValue() == ev->getData().getStringValue());
      w.boolean(hasString);
      // An override with empty text must arrive as empty, not as null, hence the false.
      if (hasString) w.string(ev->getStringValue(), false);
      // Volume and balance exist only for events with a sound. The test is on the event's data, so
      // the reader, which has that data already, can decide in the same way.
      if (!ev->getData().getAudioPath().isEmpty()) {
        w.f32(ev->getVolume());
        w.f32(ev->getBalance());
      }
    }
  }
}

}  // namespace

// Returns the skeleton data as a binary skeleton file. Everything refers to bones, slots, skins
// and events by their index in data, so each list is written in its own order.
std::vector<uint8_t> writeBinary(spine::SkeletonData& data) {
  using namespace spine;
  using spine::Color;  // qn::Color would hide the runtime's own
  // Strings are collected while writing the body, so the body is written first and the header in front.
  Writer body;
  for (size_t i = 0; i < data.getBones().size(); ++i) {
    BoneData* b = data.getBones()[i];
    body.string(b->getName());
    // The root has no parent and writes nothing here; the reader leaves it out for the first bone
    // as well.
    if (i > 0) body.count(static_cast<size_t>(b->getParent()->getIndex()));
    for (float f : {b->getRotation(), b->getX(), b->getY(), b->getScaleX(), b->getScaleY(), b->getShearX(),
                    b->getShearY(), b->getLength()}) {
      body.f32(f);
    }
    body.count(static_cast<size_t>(b->getTransformMode()));
    body.boolean(b->getSkinRequired());
    body.color(b->getColor());
  }
  Writer bonesPart = body;
  Writer rest;
  // Continues the same string table, so numbers from ref stay valid across the sections.
  rest.strings = bonesPart.strings;
  rest.count(data.getSlots().size());
  for (size_t i = 0; i < data.getSlots().size(); ++i) {
    SlotData* s = data.getSlots()[i];
    rest.string(s->getName());
    rest.count(static_cast<size_t>(s->getBoneData().getIndex()));
    rest.color(s->getColor());
    if (s->hasDarkColor()) {
      rest.rgb(s->getDarkColor());
    } else {
      // Stands for no dark colour; rgb leaves the top byte at 0 and so can never produce it.
      rest.int32(-1);
    }
    rest.ref(s->getAttachmentName());
    rest.count(static_cast<size_t>(s->getBlendMode()));
  }
  rest.count(data.getIkConstraints().size());
  for (size_t i = 0; i < data.getIkConstraints().size(); ++i) {
    IkConstraintData* c = data.getIkConstraints()[i];
    rest.string(c->getName());
    rest.count(c->getOrder());
    rest.boolean(c->getSkinRequired());
    rest.count(c->getBones().size());
    for (size_t k = 0; k < c->getBones().size(); ++k) rest.count(static_cast<size_t>(c->getBones()[k]->getIndex()));
    rest.count(static_cast<size_t>(c->getTarget()->getIndex()));
    rest.f32(c->getMix());
    rest.f32(c->getSoftness());
    // As in the animation keys, a bend direction of -1 becomes the byte ff.
    rest.byte(c->getBendDirection() & 0xff);
    rest.boolean(c->getCompress());
    rest.boolean(c->getStretch());
    rest.boolean(c->getUniform());
  }
  rest.count(data.getTransformConstraints().size());
  for (size_t i = 0; i < data.getTransformConstraints().size(); ++i) {
    TransformConstraintData* c = data.getTransformConstraints()[i];
    rest.string(c->getName());
    rest.count(c->getOrder());
    rest.boolean(c->getSkinRequired());
    rest.count(c->getBones().size());
    for (size_t k = 0; k < c->getBones().size(); ++k) rest.count(static_cast<size_t>(c->getBones()[k]->getIndex()));
    rest.count(static_cast<size_t>(c->getTarget()->getIndex()));
    rest.boolean(c->isLocal());
    rest.boolean(c->isRelative());
    // The six offsets come before the four mixes, and the reader relies on this order.
    for (float f : {c->getOffsetRotation(), c->getOffsetX(), c->getOffsetY(), c->getOffsetScaleX(),
                    c->getOffsetScaleY(), c->getOffsetShearY(), c->getRotateMix(), c->getTranslateMix(),
                    c->getScaleMix(), c->getShearMix()}) {
      rest.f32(f);
    }
  }
  rest.count(data.getPathConstraints().size());
  for (size_t i = 0; i < data.getPathConstraints().size(); ++i) {
    PathConstraintData* c = data.getPathConstraints()[i];
    rest.string(c->getName());
    rest.count(c->getOrder());
    rest.boolean(c->getSkinRequired());
    rest.count(c->getBones().size());
    for (size_t k = 0; k < c->getBones().size(); ++k) rest.count(static_cast<size_t>(c->getBones()[k]->getIndex()));
    rest.count(static_cast<size_t>(c->getTarget()->getIndex()));
    rest.count(static_cast<size_t>(c->getPositionMode()));
    rest.count(static_cast<size_t>(c->getSpacingMode()));
    rest.count(static_cast<size_t>(c->getRotateMode()));
    for (float f : {c->getOffsetRotation(), c->getPosition(), c->getSpacing(), c->getRotateMix(), c->getTranslateMix()}) {
      rest.f32(f);
    }
  }
  Skin* defaultSkin = data.getDefaultSkin();
  if (defaultSkin != nullptr) {
    // The default skin comes first and has neither a name nor lists of bones and constraints.
    writeSkinAttachments(rest, data, *defaultSkin);
  } else {
    rest.count(0);
  }
  // The default skin has been written already, so it is left out of the count here and passed over
  // in the loop.
  rest.count(data.getSkins().size() - (defaultSkin != nullptr ? 1 : 0));
  for (size_t i = 0; i < data.getSkins().size(); ++i) {
    Skin* skin = data.getSkins()[i];
    if (skin == defaultSkin) continue;
    rest.ref(skin->getName());
    rest.count(skin->getBones().size());
    for (size_t k = 0; k < skin->getBones().size(); ++k) rest.count(static_cast<size_t>(skin->getBones()[k]->getIndex()));
    // A skin keeps its constraints in one mixed list, but the format wants three lists of indices:
    // IK, transform, path. Each is written with its count even when empty.
    std::vector<size_t> ik, tc, pc;
    for (size_t k = 0; k < skin->getConstraints().size(); ++k) {
      ConstraintData* c = skin->getConstraints()[k];
      if (c->getRTTI().isExactly(IkConstraintData::rtti)) ik.push_back(indexOf(data.getIkConstraints(), static_cast<IkConstraintData*>(c)));
      if (c->getRTTI().isExactly(TransformConstraintData::rtti)) tc.push_back(indexOf(data.getTransformConstraints(), static_cast<TransformConstraintData*>(c)));
      if (c->getRTTI().isExactly(PathConstraintData::rtti)) pc.push_back(indexOf(data.getPathConstraints(), static_cast<PathConstraintData*>(c)));
    }
    for (auto* list : {&ik, &tc, &pc}) {
      rest.count(list->size());
      for (size_t v : *list) rest.count(v);
    }
    writeSkinAttachments(rest, data, *skin);
  }
  rest.count(data.getEvents().size());
  for (size_t i = 0; i < data.getEvents().size(); ++i) {
    EventData* e = data.getEvents()[i];
    rest.ref(e->getName());
    // Event integers may be negative, so the signed varint is used: the -7 of "plain" takes one
    // byte, 13.
    rest.varint(e->getIntValue(), false);
    rest.f32(e->getFloatValue());
    rest.string(e->getStringValue());
    rest.string(e->getAudioPath());
    // The same condition as for the event keys in writeAnimation; the two have to agree.
    if (!e->getAudioPath().isEmpty()) {
      rest.f32(e->getVolume());
      rest.f32(e->getBalance());
    }
  }
  rest.count(data.getAnimations().size());
  for (size_t i = 0; i < data.getAnimations().size(); ++i) {
    rest.string(data.getAnimations()[i]->getName());
    writeAnimation(rest, data, *data.getAnimations()[i]);
  }

  // The header is made last, when rest.strings is complete: hash, version, bounds, optional
  // settings, string table, bone count, and then the two finished parts.
  Writer out;
  out.string(data.getHash());
  out.string(data.getVersion());
  out.f32(data.getX());
  out.f32(data.getY());
  out.f32(data.getWidth());
  out.f32(data.getHeight());
  // Tells the reader that nonessential data is present. It covers the three values after it and
  // also the bone colours, mesh edges and similar fields, which are written without a condition
  // above, so it has to stay true.
  out.boolean(true);
  out.f32(data.getFps());
  out.string(data.getImagesPath());
  out.string(data.getAudioPath());
  out.count(rest.strings.size());
  // The order must stay as it is, since the numbers written by ref count from 1 through this
  // table.
  for (auto& s : rest.strings) out.string(spine::String(s.c_str()));
  out.count(data.getBones().size());
  // The bones go before rest, because slots and constraints refer to them by index.
  out.bytes.insert(out.bytes.end(), bonesPart.bytes.begin(), bonesPart.bytes.end());
  out.bytes.insert(out.bytes.end(), rest.bytes.begin(), rest.bytes.end());
  return out.bytes;
}

// Plays walk into idle on a fresh skeleton and returns what the listener heard as one line, such
// as "start walk|..." with the event's name added for events. data needs animations with these two
// names.
std::string heardWhileWalkMixesIntoIdle(spine::SkeletonData* data) {
  spine::Skeleton skeleton(data);
  spine::AnimationStateData stateData(data);
  spine::AnimationState state(&stateData);
  std::string seen;
  state.setListener([&seen](spine::AnimationState*, spine::EventType type, spine::TrackEntry* e, spine::Event* ev) {
    // Indexed by the event type, so the order follows the enum, and "dispose" keeps its place
    // although it is never added to the text.
    static const char* const kinds[] = {"start", "interrupt", "end", "dispose", "complete", "event"};
    if (type == spine::EventType_Dispose) return;  // the bundle sets no dispose listener
    seen += std::string(seen.empty() ? "" : "|") + kinds[type] + " " + e->getAnimation()->getName().buffer();
    if (type == spine::EventType_Event) seen += std::string(" ") + ev->getData().getName().buffer();
  });
  // Set before idle is queued, because the queueing uses the mix time.
  stateData.setMix(spine::String("walk"), spine::String("idle"), 0.25F);
  state.setAnimation(0, spine::String("walk"), false);
  state.apply(skeleton);
  // With a delay of 0 the runtime starts idle one mix time before walk ends: for a walk of 1 s, at
  // 0.75 s.
  state.addAnimation(0, spine::String("idle"), true, 0);
  // Eight steps of 0.2 s cover 1.6 s, enough for a 1 s walk, the 0.25 s mix and the end of the
  // walk entry.
  for (int i = 0; i < 8; ++i) {
    state.update(0.2F);
    state.apply(skeleton);
    skeleton.updateWorldTransform();
  }
  return seen;
}

}  // namespace test
}  // namespace qn
