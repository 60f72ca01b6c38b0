/*
 * Turns skeleton JSON text into a SkeletonData tree. readSkeletonDataFile loads the bytes,
 * readSkeletonData parses them into a RapidJSON document, and a short-lived JsonReader walks that
 * document. The order of the walk matters: bones, slots, constraints, skins, linked meshes, events
 * and then animations, because later stages find earlier objects by name. New objects are hung
 * into the data early, so that an error can discard the whole result with a single delete. The
 * caller then gets null and the first error message is kept in _error.
 */
#include "spine/SkeletonJson.h"

#include <rapidjson/document.h>

#include <cmath>
#include <cstring>

#include "spine/ReaderSupport.h"

namespace spine {

SPINE_RTTI_IMPL(SkeletonJson, SpineObject)

namespace {

// The document's memory comes from the extension like every other block of the runtime.
class ExtensionAllocator {
 public:
  // A request for zero bytes gives null, as RapidJSON expects, without asking the extension for an
  // empty block.
  void* Malloc(size_t size) { return size != 0 ? SpineExtension::alloc<char>(size, __FILE__, __LINE__) : nullptr; }
  // Resizes by taking a new block, copying the smaller of the two sizes and freeing the old block;
  // going from 100 to 250 bytes copies 100. If the extension gives null, the original block stays
  // allocated and unchanged, so its owner can still free it.
  void* Realloc(void* original, size_t originalSize, size_t newSize) {
    // RapidJSON's allocator contract treats a new size of zero as a free.
    if (newSize == 0) {
      Free(original);
      return nullptr;
    }
    char* grown = SpineExtension::alloc<char>(newSize, __FILE__, __LINE__);
    if (grown != nullptr && original != nullptr) {
      std::memcpy(grown, original, originalSize < newSize ? originalSize : newSize);
      Free(original);
    }
    return grown;
  }
  // Static because RapidJSON calls Free on the allocator type, without an instance.
  static void Free(void* p) { SpineExtension::free(p, __FILE__, __LINE__); }
};

using Document = rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<ExtensionAllocator>,
                                            ExtensionAllocator>;
using Value = rapidjson::GenericValue<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<ExtensionAllocator>>;

// One read: the data being built and the first error. Every helper checks types; a wrong type is an error,
// an absent key its default.
class JsonReader {
 public:
  // The loader is borrowed and must outlive the read. The scale is applied to distances such as
  // bone positions, vertices and path lengths, while angles, scale factors, mixes and weights are
  // taken as they stand in the file.
  JsonReader(AttachmentLoader* loader, float scale) : _loader(loader), _scale(scale) {}

  // Gives the finished data, which the caller then owns, or null with error filled in. A reader
  // serves one call, since _linkedMeshes and _error are not reset.
  SkeletonData* read(const Value& root, String& error);

 private:
  // The result is returned straight from the bool functions, as in return fail(...), and serves as
  // their false. The optional name says which key or object was at fault.
  bool fail(const char* what, const char* name = nullptr) { return reader::keepFirstFailure(_error, what, name); }
  // The getters below return a default after a type error, so a plausible value proves nothing.
  // Code has to ask failed() before it relies on what it read.
  bool failed() const { return !_error.isEmpty(); }

  // The map must be a JSON object, because FindMember asserts on other types; callers test
  // IsObject first. A missing key gives null here, whereas an explicit JSON null comes back as a
  // value.
  const Value* member(const Value& map, const char* key) {
    auto it = map.FindMember(key);
    return it == map.MemberEnd() ? nullptr : &it->value;
  }
  // Integers are accepted as well as reals. An explicit null counts as a wrong type, unlike in
  // getString.
  float getFloat(const Value& map, const char* key, float def) {
    const Value* v = member(map, key);
    if (v == nullptr) return def;
    if (!v->IsNumber()) {
      fail("Expected a number", key);
      return def;
    }
    return static_cast<float>(v->GetDouble());
  }
  // Stricter than getFloat: 3 passes, but 3.0 is parsed as a double and refused, as is a number
  // outside the int range.
  int getInt(const Value& map, const char* key, int def) {
    const Value* v = member(map, key);
    if (v == nullptr) return def;
    if (!v->IsInt()) {
      fail("Expected an integer", key);
      return def;
    }
    return v->GetInt();
  }
  bool getBool(const Value& map, const char* key, bool def) {
    const Value* v = member(map, key);
    if (v == nullptr) return def;
    if (!v->IsBool()) {
      fail("Expected a boolean", key);
      return def;
    }
    return v->GetBool();
  }
  // Absent or null gives def; another non-string type is an error.
  const char* getString(const Value& map, const char* key, const char* def) {
    const Value* v = member(map, key);
    if (v == nullptr || v->IsNull()) return def;
    if (!v->IsString()) {
      fail("Expected a string", key);
      return def;
    }
    // Points into the parsed document, so it is valid only as long as the document is.
    return v->GetString();
  }
  // Null means either an absent key or a wrong type, and only failed() tells the two apart. Hence
  // the checks of the form failed() ? false : fail(...) after a null result, which add an error
  // only when none has been recorded.
  const Value* getArray(const Value& map, const char* key) {
    const Value* v = member(map, key);
    if (v == nullptr) return nullptr;
    if (!v->IsArray()) {
      fail("Expected an array", key);
      return nullptr;
    }
    return v;
  }
  const Value* getObject(const Value& map, const char* key) {
    const Value* v = member(map, key);
    if (v == nullptr) return nullptr;
    if (!v->IsObject()) {
      fail("Expected an object", key);
      return nullptr;
    }
    return v;
  }
  bool readColor(const Value& map, const char* key, Color& color, bool allowRgb);
  bool readFloats(const Value& array, Vector<float>& out, float scale);
  bool readShorts(const Value& array, Vector<unsigned short>& out, size_t limit);
  bool readBoneNames(const Value& map, Vector<BoneData*>& bones);
  bool readVertices(const Value& map, VertexAttachment* attachment, size_t verticesLength);
  bool readCurve(const Value& key, CurveTimeline* timeline, size_t frameIndex);
  bool readSkin(const Value& skinMap, const char* skinName, bool withExtras);
  bool readAttachment(const Value& map, Skin& skin, size_t slotIndex, const char* placeholder);
  bool readAnimation(const Value& map, const char* name);
  template <typename T>
  bool keys(const Value& list, const char* what, T&& each);

  AttachmentLoader* _loader;
  float _scale;
  // Belongs to the reader until read returns it; on failure read deletes it.
  SkeletonData* _data{nullptr};
  // Meshes waiting for their parent, which may sit in a skin that is read later.
  Vector<reader::LinkedMesh> _linkedMeshes;
  String _error;
};

// Accepts both letter cases, so 'c' gives 12 and 'F' gives 15. On other characters *out is left
// alone.
bool hexNibble(char c, int* out) {
  if (c >= '0' && c <= '9') *out = c - '0';
  else if (c >= 'a' && c <= 'f') *out = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') *out = c - 'A' + 10;
  else return false;
  return true;
}

// Parses two hex digits per channel into the range 0 to 1, so "ff8000ff" gives 1, 0.502, 0, 1. For
// an absent key the colour keeps the caller's default and the call succeeds, unless an earlier
// error is pending. Six digits pass only with allowRgb.
bool JsonReader::readColor(const Value& map, const char* key, Color& color, bool allowRgb) {
  const char* hex = getString(map, key, nullptr);
  if (hex == nullptr) return !failed();
  size_t length = std::strlen(hex);
  if (length != 8 && !(allowRgb && length == 6)) return fail("Invalid colour", key);
  float channels[4] = {0, 0, 0, 1};
  for (size_t i = 0; i < length / 2; ++i) {
    int hi = 0, lo = 0;
    if (!hexNibble(hex[i * 2], &hi) || !hexNibble(hex[i * 2 + 1], &lo)) return fail("Invalid colour", key);
    channels[i] = static_cast<float>(hi * 16 + lo) / 255.F;
  }
  // A six-digit colour carries no alpha, so the one already in color survives; callers preset it
  // where it matters.
  color.set(channels[0], channels[1], channels[2], length == 8 ? channels[3] : color.a);
  return true;
}

// Appends instead of replacing, so out should start empty. On a non-number it stops with the
// earlier values already added, which is acceptable because the whole read then fails.
bool JsonReader::readFloats(const Value& array, Vector<float>& out, float scale) {
  out.ensureCapacity(array.Size());
  for (const Value& v : array.GetArray()) {
    if (!v.IsNumber()) return fail("Expected numbers");
    out.add(static_cast<float>(v.GetDouble()) * scale);
  }
  return true;
}

// The limit is exclusive and is tested before the narrowing cast: with 4 vertices, index 3 passes
// and 4 fails. Negative and fractional numbers are refused by IsUint.
bool JsonReader::readShorts(const Value& array, Vector<unsigned short>& out, size_t limit) {
  out.ensureCapacity(array.Size());
  for (const Value& v : array.GetArray()) {
    if (!v.IsUint() || v.GetUint() >= limit) return fail("Invalid vertex index");
    out.add(static_cast<unsigned short>(v.GetUint()));
  }
  return true;
}

// Resolves names to bones that must already be in _data. An absent key is an error, but an empty
// array succeeds and adds nothing, so a caller that needs at least one bone has to check for
// itself.
bool JsonReader::readBoneNames(const Value& map, Vector<BoneData*>& bones) {
  const Value* names = getArray(map, "bones");
  if (names == nullptr) return failed() ? false : fail("Missing bones");
  for (const Value& n : names->GetArray()) {
    if (!n.IsString()) return fail("Expected a bone name");
    BoneData* bone = _data->findBone(n.GetString());
    if (bone == nullptr) return fail("Bone not found", n.GetString());
    bones.add(bone);
  }
  return true;
}

// Fills plain or weighted vertices and tells the two apart by length alone. verticesLength counts
// floats, two per vertex, while a weighted vertex with one influence already takes five values.
// For four vertices it is 8, so eight values are read as plain x, y pairs and any other number of
// values is decoded as weighted.
bool JsonReader::readVertices(const Value& map, VertexAttachment* attachment, size_t verticesLength) {
  attachment->setWorldVerticesLength(verticesLength);
  const Value* array = getArray(map, "vertices");
  if (array == nullptr) return failed() ? false : fail("Missing vertices", attachment->getName().buffer());
  // Read without scaling, because the weighted form mixes counts, bone indices and weights with
  // the coordinates. The scale is applied below, once it is known which values are positions.
  Vector<float> values;
  if (!readFloats(*array, values, 1)) return false;
  if (values.size() == verticesLength) {
    for (size_t i = 0; i < values.size(); ++i) values[i] *= _scale;
    attachment->getVertices() = values;
    return true;
  }
  // Weighted: per vertex an influence count, then bone, x, y, weight per influence.
  Vector<size_t>& bones = attachment->getBones();
  // The weighted list is split in two: bones gets each count followed by that many bone indices,
  // and weights gets x, y, weight triples. At scale 1 the values 2, 0, 10, 20, 0.5, 3, 4, 8, 0.5
  // become bones 2, 0, 3 and weights 10, 20, 0.5, 4, 8, 0.5.
  Vector<float>& weights = attachment->getVertices();
  size_t vertices = 0;
  for (size_t i = 0; i < values.size();) {
    float count = values[i++];
    // Written as !(count >= 0) so that NaN is refused too. What remains is a whole number no
    // larger than the list, which keeps the cast below in range.
    if (!(count >= 0) || count != std::floor(count) || count > static_cast<float>(values.size())) {
      return fail("Invalid vertex weights", attachment->getName().buffer());
    }
    size_t boneCount = static_cast<size_t>(count);
    // i is at most the list size here, so the subtraction cannot wrap. The test makes sure that
    // every influence has its four values before the loop reads them.
    if (values.size() - i < boneCount * 4) return fail("Invalid vertex weights", attachment->getName().buffer());
    bones.add(boneCount);
    for (size_t end = i + boneCount * 4; i < end; i += 4) {
      float bone = values[i];
      // Bones are loaded before skins, so their number is the final exclusive limit for an index.
      if (!(bone >= 0) || bone != std::floor(bone) || bone >= static_cast<float>(_data->getBones().size())) {
        return fail("Invalid bone index in vertices", attachment->getName().buffer());
      }
      bones.add(static_cast<size_t>(bone));
      weights.add(values[i + 1] * _scale);
      weights.add(values[i + 2] * _scale);
      // The weight is a share and not a distance, so it stays unscaled.
      weights.add(values[i + 3]);
    }
    ++vertices;
  }
  // Catches a list that decodes without error but describes a different number of vertices than
  // the attachment declares.
  if (vertices * 2 != verticesLength) return fail("Vertex count does not match", attachment->getName().buffer());
  return true;
}

// Sets the easing from key frameIndex to the next one. An absent curve leaves the timeline's own
// default in place. A number is the first of four control values, with the others in c2, c3 and
// c4, so a curve of 0.25 with c3 0.75 and nothing else gives 0.25, 0, 0.75, 1.
bool JsonReader::readCurve(const Value& key, CurveTimeline* timeline, size_t frameIndex) {
  const Value* curve = member(key, "curve");
  if (curve == nullptr) return true;
  if (curve->IsString()) {
    if (std::strcmp(curve->GetString(), "stepped") != 0) return fail("Invalid curve", curve->GetString());
    timeline->setStepped(frameIndex);
    return true;
  }
  if (curve->IsNumber()) {
    float c1 = static_cast<float>(curve->GetDouble());
    timeline->setCurve(frameIndex, c1, getFloat(key, "c2", 0), getFloat(key, "c3", 1), getFloat(key, "c4", 1));
    return !failed();
  }
  // The older form: four numbers.
  if (curve->IsArray() && curve->Size() == 4) {
    float c[4];
    for (unsigned i = 0; i < 4; ++i) {
      if (!(*curve)[i].IsNumber()) return fail("Invalid curve");
      c[i] = static_cast<float>((*curve)[i].GetDouble());
    }
    timeline->setCurve(frameIndex, c[0], c[1], c[2], c[3]);
    return true;
  }
  return fail("Invalid curve");
}

// Makes one attachment and stores it in the skin under slotIndex and placeholder. The branches
// share an order: create through the loader, hand to the skin, fill in, then configureAttachment.
// Handing it over early matters, since the failure returns that follow would otherwise leave it
// without an owner. Linked meshes stop before the last step and are completed later.
bool JsonReader::readAttachment(const Value& map, Skin& skin, size_t slotIndex, const char* placeholder) {
  if (!map.IsObject()) return fail("Expected an attachment object", placeholder);
  // The names fall back in a chain: name defaults to the placeholder and path, below, defaults to
  // name. A region whose placeholder equals its image path needs neither key.
  const char* name = getString(map, "name", placeholder);
  const char* type = getString(map, "type", "region");
  if (failed()) return false;
  const char* path = getString(map, "path", name);
  if (failed()) return false;
  if (std::strcmp(type, "region") == 0) {
    RegionAttachment* region = _loader->newRegionAttachment(skin, name, path);
    if (region == nullptr) return fail("Region not found in atlas", path);
    skin.setAttachment(slotIndex, placeholder, region);
    region->setPath(path);
    region->setX(getFloat(map, "x", 0) * _scale);
    region->setY(getFloat(map, "y", 0) * _scale);
    region->setScaleX(getFloat(map, "scaleX", 1));
    region->setScaleY(getFloat(map, "scaleY", 1));
    region->setRotation(getFloat(map, "rotation", 0));
    // Absent sizes are the image's own (the region's size before trimming).
    region->setWidth(getFloat(map, "width", region->getRegionOriginalWidth()) * _scale);
    region->setHeight(getFloat(map, "height", region->getRegionOriginalHeight()) * _scale);
    if (!readColor(map, "color", region->getColor(), false)) return false;
    // Called after the setters, so that position, size, scale and rotation already have their
    // final values.
    region->updateOffset();
    _loader->configureAttachment(region);
    return !failed();
  }
  if (std::strcmp(type, "mesh") == 0 || std::strcmp(type, "linkedmesh") == 0) {
    MeshAttachment* mesh = _loader->newMeshAttachment(skin, name, path);
    if (mesh == nullptr) return fail("Region not found in atlas", path);
    skin.setAttachment(slotIndex, placeholder, mesh);
    mesh->setPath(path);
    if (!readColor(map, "color", mesh->getColor(), false)) return false;
    mesh->setWidth(getFloat(map, "width", 0) * _scale);
    mesh->setHeight(getFloat(map, "height", 0) * _scale);
    // Both mesh kinds share the steps above. The full strings have been compared by then, so the
    // first letter is enough to tell linkedmesh from mesh.
    if (type[0] == 'l') {
      const char* parent = getString(map, "parent", nullptr);
      if (parent == nullptr) return failed() ? false : fail("Linked mesh without parent", name);
      const char* skinName = getString(map, "skin", nullptr);
      bool inheritDeform = getBool(map, "deform", true);
      if (failed()) return false;
      // Only the request is stored, because the parent may be in a skin that has not been read
      // yet; reader::linkMeshes handles the list once the skins are done. The skin key is
      // optional, so skinName may be null here.
      _linkedMeshes.add(reader::LinkedMesh{mesh, String(skinName), slotIndex, String(parent), inheritDeform});
      return true;
    }
    const Value* uvs = getArray(map, "uvs");
    // UVs come in pairs, so an odd count cannot be divided into vertices. The same size is passed
    // to readVertices as the expected number of floats.
    if (uvs == nullptr || uvs->Size() % 2 != 0) return failed() ? false : fail("Invalid mesh uvs", name);
    if (!readFloats(*uvs, mesh->getRegionUVs(), 1)) return false;
    size_t vertexCount = uvs->Size() / 2;
    // Triangle indices are stored as unsigned short, whose largest value, 65535, addresses the
    // last of 65536 vertices.
    if (vertexCount > 65536) return fail("Too many mesh vertices", name);
    if (!readVertices(map, mesh, uvs->Size())) return false;
    const Value* triangles = getArray(map, "triangles");
    if (triangles == nullptr || triangles->Size() % 3 != 0) return failed() ? false : fail("Invalid triangles", name);
    // Each index must name an existing vertex, so the vertex count is the exclusive limit.
    if (!readShorts(*triangles, mesh->getTriangles(), vertexCount)) return false;
    int hull = getInt(map, "hull", 0);
    if (hull < 0 || static_cast<size_t>(hull) > vertexCount) return fail("Invalid hull", name);
    // The file counts hull vertices while the mesh stores floats, so a hull of 4 becomes 8.
    mesh->setHullLength(hull * 2);
    if (const Value* edges = getArray(map, "edges")) {
      if (!readShorts(*edges, mesh->getEdges(), vertexCount * 2)) return false;
    }
    if (failed()) return false;
    // Called once region UVs, vertices and triangles are all in place.
    mesh->updateUVs();
    _loader->configureAttachment(mesh);
    return true;
  }
  // Shared by the vertex types below. An absent count gives 0, and then only an empty vertices
  // array is accepted.
  int vertexCount = getInt(map, "vertexCount", 0);
  if (failed()) return false;
  if (std::strcmp(type, "boundingbox") == 0) {
    BoundingBoxAttachment* box = _loader->newBoundingBoxAttachment(skin, name);
    if (box == nullptr) return fail("Attachment not made", name);
    skin.setAttachment(slotIndex, placeholder, box);
    // The sign is tested first, so no negative number reaches the cast to size_t. If readVertices
    // failed, it has recorded its own error; only a negative count still needs a message, which
    // the failed() test below sorts out. The path and clipping branches work the same way.
    if (vertexCount < 0 || !readVertices(map, box, static_cast<size_t>(vertexCount) * 2)) {
      return failed() ? false : fail("Invalid vertex count", name);
    }
    if (!readColor(map, "color", box->getColor(), false)) return false;
    _loader->configureAttachment(box);
    return true;
  }
  if (std::strcmp(type, "path") == 0) {
    PathAttachment* pathAttachment = _loader->newPathAttachment(skin, name);
    if (pathAttachment == nullptr) return fail("Attachment not made", name);
    skin.setAttachment(slotIndex, placeholder, pathAttachment);
    pathAttachment->setClosed(getBool(map, "closed", false));
    pathAttachment->setConstantSpeed(getBool(map, "constantSpeed", true));
    if (vertexCount < 0 || !readVertices(map, pathAttachment, static_cast<size_t>(vertexCount) * 2)) {
      return failed() ? false : fail("Invalid vertex count", name);
    }
    const Value* lengths = getArray(map, "lengths");
    // One length is expected for every three vertices, so a path with 12 vertices needs 4 lengths.
    if (lengths == nullptr || lengths->Size() != static_cast<unsigned>(vertexCount / 3)) {
      return failed() ? false : fail("Invalid path lengths", name);
    }
    // Lengths are distances along the path, so they must be scaled together with the vertices.
    if (!readFloats(*lengths, pathAttachment->getLengths(), _scale)) return false;
    if (!readColor(map, "color", pathAttachment->getColor(), false)) return false;
    _loader->configureAttachment(pathAttachment);
    return !failed();
  }
  if (std::strcmp(type, "point") == 0) {
    PointAttachment* point = _loader->newPointAttachment(skin, name);
    if (point == nullptr) return fail("Attachment not made", name);
    skin.setAttachment(slotIndex, placeholder, point);
    point->setX(getFloat(map, "x", 0) * _scale);
    point->setY(getFloat(map, "y", 0) * _scale);
    point->setRotation(getFloat(map, "rotation", 0));
    if (!readColor(map, "color", point->getColor(), false)) return false;
    _loader->configureAttachment(point);
    return !failed();
  }
  if (std::strcmp(type, "clipping") == 0) {
    ClippingAttachment* clip = _loader->newClippingAttachment(skin, name);
    if (clip == nullptr) return fail("Attachment not made", name);
    skin.setAttachment(slotIndex, placeholder, clip);
    const char* end = getString(map, "end", nullptr);
    // The end slot is optional, but a name that is given has to exist. Slots are read before
    // skins, so the lookup sees the complete list.
    if (end != nullptr) {
      SlotData* endSlot = _data->findSlot(end);
      if (endSlot == nullptr) return fail("Clipping end slot not found", end);
      clip->setEndSlot(endSlot);
    }
    if (vertexCount < 0 || !readVertices(map, clip, static_cast<size_t>(vertexCount) * 2)) {
      return failed() ? false : fail("Invalid vertex count", name);
    }
    if (!readColor(map, "color", clip->getColor(), false)) return false;
    _loader->configureAttachment(clip);
    return !failed();
  }
  // An unknown type fails the whole read instead of being skipped.
  return fail("Unknown attachment type", type);
}

// Builds one skin from either layout. With withExtras, skinMap is an entry of the array form and
// has bones, constraints and attachments under separate keys. Without it, skinMap itself maps slot
// names to placeholders and their attachments.
bool JsonReader::readSkin(const Value& skinMap, const char* skinName, bool withExtras) {
  auto* skin = new Skin(skinName);
  // Added before it is filled, so that a failure further down still lets the skin be deleted along
  // with _data.
  _data->getSkins().add(skin);
  if (std::strcmp(skinName, "default") == 0) _data->setDefaultSkin(skin);
  if (withExtras) {
    if (const Value* bones = getArray(skinMap, "bones")) {
      for (const Value& n : bones->GetArray()) {
        BoneData* bone = n.IsString() ? _data->findBone(n.GetString()) : nullptr;
        if (bone == nullptr) return fail("Skin bone not found", skinName);
        skin->getBones().add(bone);
      }
    }
    // The words serve as JSON keys and also select the lookup below, which looks at the first
    // letter only. A new kind would need a different first letter or a full comparison.
    static const char* const kinds[] = {"ik", "transform", "path"};
    for (const char* kind : kinds) {
      const Value* list = getArray(skinMap, kind);
      if (list == nullptr) continue;
      for (const Value& n : list->GetArray()) {
        if (!n.IsString()) return fail("Expected a constraint name", skinName);
        ConstraintData* c = nullptr;
        if (kind[0] == 'i') c = _data->findIkConstraint(n.GetString());
        else if (kind[0] == 't') c = _data->findTransformConstraint(n.GetString());
        else c = _data->findPathConstraint(n.GetString());
        if (c == nullptr) return fail("Skin constraint not found", n.GetString());
        skin->getConstraints().add(c);
      }
    }
    if (failed()) return false;
  }
  // The array form may lack attachments, which gives a skin with only bones and constraints. In
  // the older form skinMap has not been type-checked yet, so the IsObject test below is needed
  // before its members are walked.
  const Value* attachments = withExtras ? getObject(skinMap, "attachments") : &skinMap;
  if (failed()) return false;
  if (attachments == nullptr) return true;
  if (!attachments->IsObject()) return fail("Expected an object", skinName);
  // Two levels are walked: slot names outside, and inside them the placeholders under which the
  // skin files its attachments.
  for (auto slotIt = attachments->MemberBegin(); slotIt != attachments->MemberEnd(); ++slotIt) {
    int slotIndex = _data->findSlotIndex(slotIt->name.GetString());
    if (slotIndex < 0) return fail("Slot not found", slotIt->name.GetString());
    if (!slotIt->value.IsObject()) return fail("Expected an object", slotIt->name.GetString());
    for (auto it = slotIt->value.MemberBegin(); it != slotIt->value.MemberEnd(); ++it) {
      if (!readAttachment(it->value, *skin, static_cast<size_t>(slotIndex), it->name.GetString())) return false;
    }
  }
  return true;
}

// Runs each(key, frame, last) over a list of keys. A list that is not an array is reported here,
// so callers may create their timeline with 0 frames beforehand and leave the error to this
// method. last is true for the final key only, which in a list of 3 is frame 2. An empty array
// succeeds.
template <typename T>
bool JsonReader::keys(const Value& list, const char* what, T&& each) {
  if (!list.IsArray()) return fail("Expected an array of keys", what);
  size_t frame = 0;
  for (const Value& key : list.GetArray()) {
    if (!key.IsObject()) return fail("Expected a key object", what);
    if (!each(key, frame, frame + 1 == list.Size())) return false;
    // The callbacks use getters that record an error but return a default, so a true result alone
    // does not prove that the key was valid.
    if (failed()) return false;
    ++frame;
  }
  return true;
}

// Reads one animation, group by group. Each timeline is created with its number of keys, added to
// the animation and then filled through keys. A name that does not resolve, or a timeline type
// that does not fit its group, ends the read.
bool JsonReader::readAnimation(const Value& map, const char* name) {
  Vector<Timeline*> none;
  // Registered while still empty and with duration 0. The timelines are appended to its live list,
  // and the duration is set at the end.
  auto* animation = new Animation(name, none, 0);
  _data->getAnimations().add(animation);
  Vector<Timeline*>& timelines = animation->getTimelines();
  float duration = 0;
  // Keeps the latest key time over all timelines: if one ends at 0.5 and another at 1.2, the
  // duration is 1.2.
  auto track = [&](float time) {
    if (time > duration) duration = time;
  };
  if (!map.IsObject()) return fail("Expected an animation object", name);

  if (const Value* slots = getObject(map, "slots")) {
    for (auto s = slots->MemberBegin(); s != slots->MemberEnd(); ++s) {
      int slotIndex = _data->findSlotIndex(s->name.GetString());
      if (slotIndex < 0) return fail("Slot not found", s->name.GetString());
      if (!s->value.IsObject()) return fail("Expected an object", s->name.GetString());
      for (auto t = s->value.MemberBegin(); t != s->value.MemberEnd(); ++t) {
        const char* type = t->name.GetString();
        const Value& list = t->value;
        // A value of the wrong type gives 0 frames here and is then reported by keys. The other
        // groups count in the same way.
        int count = list.IsArray() ? static_cast<int>(list.Size()) : 0;
        if (std::strcmp(type, "attachment") == 0) {
          auto* tl = new AttachmentTimeline(count);
          timelines.add(tl);
          tl->setSlotIndex(static_cast<size_t>(slotIndex));
          // An attachment switches at its key and has no easing, so the last flag is ignored. A
          // key without a name, or with a null one, is accepted.
          if (!keys(list, type, [&](const Value& key, size_t frame, bool) {
                float time = getFloat(key, "time", 0);
                tl->setFrame(static_cast<int>(frame), time, String(getString(key, "name", nullptr)));
                track(time);
                return true;
              })) return false;
        } else if (std::strcmp(type, "color") == 0 || std::strcmp(type, "twoColor") == 0) {
          bool two = type[0] == 't';
          // The common base pointer lets one callback serve both colour timelines. two records
          // which type was made and so decides the cast back.
          CurveTimeline* curve;
          if (two) {
            auto* tl = new TwoColorTimeline(count);
            tl->setSlotIndex(slotIndex);
            curve = tl;
          } else {
            auto* tl = new ColorTimeline(count);
            tl->setSlotIndex(slotIndex);
            curve = tl;
          }
          timelines.add(curve);
          if (!keys(list, type, [&](const Value& key, size_t frame, bool last) {
                float time = getFloat(key, "time", 0);
                // Defaults for a key that leaves a colour out: opaque white for light and black
                // for dark. The dark alpha is not passed to the timeline, which is why six digits
                // are allowed there but not for light.
                Color light(1, 1, 1, 1), dark(0, 0, 0, 0);
                if (!readColor(key, two ? "light" : "color", light, false)) return false;
                if (two && !readColor(key, "dark", dark, true)) return false;
                if (two) {
                  static_cast<TwoColorTimeline*>(curve)->setFrame(static_cast<int>(frame), time, light.r, light.g,
                                                                  light.b, light.a, dark.r, dark.g, dark.b);
                } else {
                  static_cast<ColorTimeline*>(curve)->setFrame(static_cast<int>(frame), time, light.r, light.g,
                                                               light.b, light.a);
                }
                track(time);
                // The curve describes the way to the next key, and the last key has none. Testing
                // last first skips readCurve for it, even if the file holds a curve there.
                return last || readCurve(key, curve, frame);
              })) return false;
        } else {
          return fail("Invalid timeline type for a slot", type);
        }
      }
    }
  } else if (failed()) {
    // A null from getObject can mean an absent group, which is fine, or a wrong type, which has to
    // stop the read here. The groups below repeat this test.
    return false;
  }

  if (const Value* bones = getObject(map, "bones")) {
    for (auto b = bones->MemberBegin(); b != bones->MemberEnd(); ++b) {
      int boneIndex = _data->findBoneIndex(b->name.GetString());
      if (boneIndex < 0) return fail("Bone not found", b->name.GetString());
      if (!b->value.IsObject()) return fail("Expected an object", b->name.GetString());
      for (auto t = b->value.MemberBegin(); t != b->value.MemberEnd(); ++t) {
        const char* type = t->name.GetString();
        const Value& list = t->value;
        int count = list.IsArray() ? static_cast<int>(list.Size()) : 0;
        if (std::strcmp(type, "rotate") == 0) {
          auto* tl = new RotateTimeline(count);
          timelines.add(tl);
          tl->setBoneIndex(boneIndex);
          if (!keys(list, type, [&](const Value& key, size_t frame, bool last) {
                float time = getFloat(key, "time", 0);
                tl->setFrame(static_cast<int>(frame), time, getFloat(key, "angle", 0));
                track(time);
                return last || readCurve(key, tl, frame);
              })) return false;
        } else if (std::strcmp(type, "translate") == 0 || std::strcmp(type, "scale") == 0 ||
                   std::strcmp(type, "shear") == 0) {
          // All three kinds take an x and a y per frame and are handled through a
          // TranslateTimeline pointer. The second letter tells them apart: c in scale, h in shear,
          // r in translate.
          TranslateTimeline* tl;
          // Only translations are distances and use _scale, so an x of 10 at a scale of 0.5 is
          // stored as 5. An axis missing from a key counts as 1 for scale and 0 for the other two.
          float scale = 1, def = 0;
          if (type[1] == 'c') {
            tl = new ScaleTimeline(count);
            def = 1;
          } else if (type[1] == 'h') {
            tl = new ShearTimeline(count);
          } else {
            tl = new TranslateTimeline(count);
            scale = _scale;
          }
          timelines.add(tl);
          tl->setBoneIndex(boneIndex);
          if (!keys(list, type, [&](const Value& key, size_t frame, bool last) {
                float time = getFloat(key, "time", 0);
                tl->setFrame(static_cast<int>(frame), time, getFloat(key, "x", def) * scale,
                             getFloat(key, "y", def) * scale);
                track(time);
                return last || readCurve(key, tl, frame);
              })) return false;
        } else {
          return fail("Invalid timeline type for a bone", type);
        }
      }
    }
  } else if (failed()) {
    return false;
  }

  if (const Value* iks = getObject(map, "ik")) {
    for (auto c = iks->MemberBegin(); c != iks->MemberEnd(); ++c) {
      IkConstraintData* data = _data->findIkConstraint(c->name.GetString());
      if (data == nullptr) return fail("IK constraint not found", c->name.GetString());
      // The timeline stores a list position and not a pointer. The search needs no end test,
      // because data was found in this same list. Transform constraints are handled alike.
      int index = 0;
      while (_data->getIkConstraints()[static_cast<size_t>(index)] != data) ++index;
      int count = c->value.IsArray() ? static_cast<int>(c->value.Size()) : 0;
      auto* tl = new IkConstraintTimeline(count);
      timelines.add(tl);
      tl->setIkConstraintIndex(index);
      if (!keys(c->value, "ik", [&](const Value& key, size_t frame, bool last) {
            float time = getFloat(key, "time", 0);
            tl->setFrame(static_cast<int>(frame), time, getFloat(key, "mix", 1), getFloat(key, "softness", 0) * _scale,
                         getBool(key, "bendPositive", false) ? 1 : -1, getBool(key, "compress", false),
                         getBool(key, "stretch", false));
            track(time);
            return last || readCurve(key, tl, frame);
          })) return false;
    }
  } else if (failed()) {
    return false;
  }

  if (const Value* transforms = getObject(map, "transform")) {
    for (auto c = transforms->MemberBegin(); c != transforms->MemberEnd(); ++c) {
      TransformConstraintData* data = _data->findTransformConstraint(c->name.GetString());
      if (data == nullptr) return fail("Transform constraint not found", c->name.GetString());
      int index = 0;
      while (_data->getTransformConstraints()[static_cast<size_t>(index)] != data) ++index;
      int count = c->value.IsArray() ? static_cast<int>(c->value.Size()) : 0;
      auto* tl = new TransformConstraintTimeline(count);
      timelines.add(tl);
      tl->setTransformConstraintIndex(index);
      if (!keys(c->value, "transform", [&](const Value& key, size_t frame, bool last) {
            float time = getFloat(key, "time", 0);
            // A mix left out of a key counts as 1, the same default as in the constraint's setup
            // values.
            tl->setFrame(frame, time, getFloat(key, "rotateMix", 1), getFloat(key, "translateMix", 1),
                         getFloat(key, "scaleMix", 1), getFloat(key, "shearMix", 1));
            track(time);
            return last || readCurve(key, tl, frame);
          })) return false;
    }
  } else if (failed()) {
    return false;
  }

  if (const Value* paths = getObject(map, "path")) {
    for (auto c = paths->MemberBegin(); c != paths->MemberEnd(); ++c) {
      int index = _data->findPathConstraintIndex(c->name.GetString());
      if (index < 0) return fail("Path constraint not found", c->name.GetString());
      // The data is needed besides the index, because the constraint's modes decide below whether
      // the key values are distances.
      PathConstraintData* data = _data->getPathConstraints()[static_cast<size_t>(index)];
      if (!c->value.IsObject()) return fail("Expected an object", c->name.GetString());
      for (auto t = c->value.MemberBegin(); t != c->value.MemberEnd(); ++t) {
        const char* type = t->name.GetString();
        const Value& list = t->value;
        int count = list.IsArray() ? static_cast<int>(list.Size()) : 0;
        if (std::strcmp(type, "position") == 0 || std::strcmp(type, "spacing") == 0) {
          PathConstraintPositionTimeline* tl;
          float scale = 1;
          if (type[0] == 's') {
            tl = new PathConstraintSpacingTimeline(count);
            // Length and fixed spacing are distances and follow _scale, while percent is a ratio
            // and does not. The read method applies the same rule to the setup values; the two
            // must agree, or a key would not match the setup pose it starts from.
            if (data->getSpacingMode() == SpacingMode_Length || data->getSpacingMode() == SpacingMode_Fixed) scale = _scale;
          } else {
            tl = new PathConstraintPositionTimeline(count);
            if (data->getPositionMode() == PositionMode_Fixed) scale = _scale;
          }
          timelines.add(tl);
          tl->setPathConstraintIndex(index);
          if (!keys(list, type, [&](const Value& key, size_t frame, bool last) {
                float time = getFloat(key, "time", 0);
                // The timeline's name is also the key of its value: a position key holds
                // "position" and a spacing key "spacing".
                tl->setFrame(static_cast<int>(frame), time, getFloat(key, type, 0) * scale);
                track(time);
                return last || readCurve(key, tl, frame);
              })) return false;
        } else if (std::strcmp(type, "mix") == 0) {
          auto* tl = new PathConstraintMixTimeline(count);
          timelines.add(tl);
          tl->setPathConstraintIndex(index);
          if (!keys(list, type, [&](const Value& key, size_t frame, bool last) {
                float time = getFloat(key, "time", 0);
                tl->setFrame(static_cast<int>(frame), time, getFloat(key, "rotateMix", 1),
                             getFloat(key, "translateMix", 1));
                track(time);
                return last || readCurve(key, tl, frame);
              })) return false;
        } else {
          return fail("Invalid timeline type for a path constraint", type);
        }
      }
    }
  } else if (failed()) {
    return false;
  }

  if (const Value* deforms = getObject(map, "deform")) {
    for (auto sk = deforms->MemberBegin(); sk != deforms->MemberEnd(); ++sk) {
      Skin* skin = _data->findSkin(sk->name.GetString());
      if (skin == nullptr) return fail("Skin not found", sk->name.GetString());
      if (!sk->value.IsObject()) return fail("Expected an object", sk->name.GetString());
      for (auto s = sk->value.MemberBegin(); s != sk->value.MemberEnd(); ++s) {
        int slotIndex = _data->findSlotIndex(s->name.GetString());
        if (slotIndex < 0) return fail("Slot not found", s->name.GetString());
        if (!s->value.IsObject()) return fail("Expected an object", s->name.GetString());
        for (auto a = s->value.MemberBegin(); a != s->value.MemberEnd(); ++a) {
          Attachment* found = skin->getAttachment(static_cast<size_t>(slotIndex), a->name.GetString());
          // The type test has to come before the static_cast, since attachments such as regions
          // are not VertexAttachments and have no vertices to deform.
          if (found == nullptr || !found->getRTTI().instanceOf(VertexAttachment::rtti)) {
            return fail("Deform attachment not found", a->name.GetString());
          }
          auto* attachment = static_cast<VertexAttachment*>(found);
          bool weighted = attachment->getBones().size() != 0;
          Vector<float>& setup = attachment->getVertices();
          // The number of floats in a deform: two per vertex, or two per influence when weighted.
          // Weighted data holds x, y, weight triples, so 24 floats are 8 influences and give 16
          // deform values; the weights themselves are not deformed.
          size_t deformLength = weighted ? setup.size() / 3 * 2 : setup.size();
          int count = a->value.IsArray() ? static_cast<int>(a->value.Size()) : 0;
          auto* tl = new DeformTimeline(count);
          timelines.add(tl);
          tl->setSlotIndex(slotIndex);
          tl->setAttachment(attachment);
          if (!keys(a->value, "deform", [&](const Value& key, size_t frame, bool last) {
                float time = getFloat(key, "time", 0);
                Vector<float> deform;
                const Value* vertices = getArray(key, "vertices");
                if (failed()) return false;
                if (vertices == nullptr) {
                  // A key without vertices stands for the undeformed shape. Weighted deforms are
                  // kept as offsets, so that is all zeros; plain ones are absolute positions, so
                  // it is a copy of the setup vertices.
                  if (weighted) {
                    deform.setSize(deformLength, 0);
                  } else {
                    deform = setup;
                  }
                } else {
                  deform.setSize(deformLength, 0);
                  // A key may hold just a run of values. offset is the index of the first float in
                  // that run, counted in floats and not in vertices, and the values outside it
                  // stay at zero offset.
                  int start = getInt(key, "offset", 0);
                  // start is compared with the length first, so the subtraction that follows
                  // cannot wrap. A run that ends exactly at deformLength is still allowed.
                  if (start < 0 || static_cast<size_t>(start) > deformLength ||
                      vertices->Size() > deformLength - static_cast<size_t>(start)) {
                    return fail("Deform key outside the attachment", a->name.GetString());
                  }
                  for (unsigned i = 0; i < vertices->Size(); ++i) {
                    if (!(*vertices)[i].IsNumber()) return fail("Expected numbers");
                    deform[static_cast<size_t>(start) + i] = static_cast<float>((*vertices)[i].GetDouble()) * _scale;
                  }
                  if (!weighted) {
                    // Turns offsets into absolute positions. With scale 0.5, offset 2 and vertices
                    // 4, 6, deform[2] becomes setup[2] + 2 and deform[3] becomes setup[3] + 3,
                    // while the rest equal setup. The setup values were scaled when the attachment
                    // was read, so both sides use the same units.
                    for (size_t i = 0; i < deformLength; ++i) deform[i] += setup[i];
                  }
                }
                tl->setFrame(static_cast<int>(frame), time, deform);
                track(time);
                return last || readCurve(key, tl, frame);
              })) return false;
        }
      }
    }
  } else if (failed()) {
    return false;
  }

  const Value* drawOrder = member(map, "drawOrder");
  // Both spellings of the key are accepted, the camel-case one first. member does not check the
  // type, which is left to keys.
  if (drawOrder == nullptr) drawOrder = member(map, "draworder");
  if (drawOrder != nullptr) {
    int count = drawOrder->IsArray() ? static_cast<int>(drawOrder->Size()) : 0;
    auto* tl = new DrawOrderTimeline(count);
    timelines.add(tl);
    size_t slotCount = _data->getSlots().size();
    if (!keys(*drawOrder, "drawOrder", [&](const Value& key, size_t frame, bool) {
          float time = getFloat(key, "time", 0);
          // Stays empty when the key has no offsets, and the timeline then gets the empty list.
          Vector<int> order;
          const Value* offsets = getArray(key, "offsets");
          if (failed()) return false;
          if (offsets != nullptr) {
            // Parallel lists: shifts[i] belongs to slots[i]. reader::buildDrawOrder makes the
            // order from them, or refuses them, which ends the read.
            Vector<int> slots, shifts;
            for (const Value& o : offsets->GetArray()) {
              if (!o.IsObject()) return fail("Expected an offset object");
              const char* slotName = getString(o, "slot", nullptr);
              int slotIndex = slotName != nullptr ? _data->findSlotIndex(slotName) : -1;
              if (slotIndex < 0) return fail("Draw order slot not found", slotName);
              slots.add(slotIndex);
              shifts.add(getInt(o, "offset", 0));
            }
            // An offset of the wrong type has been read as 0 with the error noted, so this stops
            // before an order is built from it.
            if (failed()) return false;
            if (!reader::buildDrawOrder(slotCount, slots, shifts, order)) return fail("Invalid draw order offsets");
          }
          tl->setFrame(frame, time, order);
          track(time);
          return true;
        })) return false;
  }

  if (const Value* events = member(map, "events")) {
    int count = events->IsArray() ? static_cast<int>(events->Size()) : 0;
    auto* tl = new EventTimeline(count);
    timelines.add(tl);
    if (!keys(*events, "events", [&](const Value& key, size_t frame, bool) {
          const char* eventName = getString(key, "name", nullptr);
          EventData* data = eventName != nullptr ? _data->findEvent(eventName) : nullptr;
          if (data == nullptr) return fail("Event not found", eventName);
          float time = getFloat(key, "time", 0);
          auto* event = new Event(time, *data);
          // Stored in the timeline before the remaining fields are read, so that a type error in
          // them does not leave the event unreachable.
          tl->getEvents()[frame] = event;
          tl->getFrames()[frame] = time;
          // A value missing from the key falls back to the event's definition: if that says int 3,
          // the event carries 3 unless the key overrides it. The definitions must therefore be
          // loaded before any animation.
          event->setIntValue(getInt(key, "int", data->getIntValue()));
          event->setFloatValue(getFloat(key, "float", data->getFloatValue()));
          event->setStringValue(getString(key, "string", data->getStringValue().buffer()));
          if (!data->getAudioPath().isEmpty()) {
            event->setVolume(getFloat(key, "volume", data->getVolume()));
            event->setBalance(getFloat(key, "balance", data->getBalance()));
          }
          track(time);
          return true;
        })) return false;
  }
  // Only now have all the timelines passed their key times to track.
  animation->setDuration(duration);
  return !failed();
}

// enumIndex gives a position in one of these tables and read casts it straight to the enum, so the
// order here must match the enum declarations; "noScale" gives 3. The table sizes are passed as
// literals in read and have to change together with the tables.
const char* const kTransformModes[] = {"normal", "onlyTranslation", "noRotationOrReflection", "noScale",
                                       "noScaleOrReflection"};
const char* const kBlendModes[] = {"normal", "additive", "multiply", "screen"};
const char* const kPositionModes[] = {"fixed", "percent"};
const char* const kSpacingModes[] = {"length", "fixed", "percent"};
const char* const kRotateModes[] = {"tangent", "chain", "chainScale"};

// The match is exact and case-sensitive, and an unknown name gives -1. value must not be null,
// which the callers ensure by giving getString a non-null default.
int enumIndex(const char* value, const char* const* names, int count) {
  for (int i = 0; i < count; ++i) {
    if (std::strcmp(value, names[i]) == 0) return i;
  }
  return -1;
}

// Runs the stages in order and gives back either the complete data or null; a partly built
// skeleton does not get out.
SkeletonData* JsonReader::read(const Value& root, String& error) {
  _data = new SkeletonData();
  // The stages run in a lambda that is called at once, so that each early return inside it still
  // reaches the single cleanup below.
  bool ok = [&]() -> bool {
    if (!root.IsObject()) return fail("Expected a skeleton object");
    if (const Value* skeleton = getObject(root, "skeleton")) {
      // The header block is optional. Its position and size are stored as they stand in the file,
      // without _scale.
      _data->setHash(getString(*skeleton, "hash", nullptr));
      _data->setVersion(getString(*skeleton, "spine", nullptr));
      _data->setX(getFloat(*skeleton, "x", 0));
      _data->setY(getFloat(*skeleton, "y", 0));
      _data->setWidth(getFloat(*skeleton, "width", 0));
      _data->setHeight(getFloat(*skeleton, "height", 0));
      _data->setFps(getFloat(*skeleton, "fps", 30));
      _data->setImagesPath(getString(*skeleton, "images", nullptr));
      _data->setAudioPath(getString(*skeleton, "audio", nullptr));
    }
    if (failed()) return false;

    if (const Value* bones = getArray(root, "bones")) {
      for (const Value& map : bones->GetArray()) {
        if (!map.IsObject()) return fail("Expected a bone object");
        const char* name = getString(map, "name", nullptr);
        if (name == nullptr) return fail("Bone without name");
        BoneData* parent = nullptr;
        // A parent has to be listed before its children, since only bones already added can be
        // found. Every parent thus has a lower index than its children and cycles cannot arise; a
        // bone that names itself is refused here as well.
        if (const char* parentName = getString(map, "parent", nullptr)) {
          parent = _data->findBone(parentName);
          if (parent == nullptr) return fail("Parent bone not found", parentName);
        }
        // Slots, skins, constraints and animations refer to bones by name, and a lookup would
        // reach only the first of two equal names.
        if (_data->findBone(name) != nullptr) return fail("Duplicate bone", name);
        // The index is the position the bone is about to take, so the list size must be read
        // before the add.
        auto* bone = new BoneData(static_cast<int>(_data->getBones().size()), name, parent);
        _data->getBones().add(bone);
        bone->setLength(getFloat(map, "length", 0) * _scale);
        bone->setX(getFloat(map, "x", 0) * _scale);
        bone->setY(getFloat(map, "y", 0) * _scale);
        bone->setRotation(getFloat(map, "rotation", 0));
        bone->setScaleX(getFloat(map, "scaleX", 1));
        bone->setScaleY(getFloat(map, "scaleY", 1));
        bone->setShearX(getFloat(map, "shearX", 0));
        bone->setShearY(getFloat(map, "shearY", 0));
        int mode = enumIndex(getString(map, "transform", "normal"), kTransformModes, 5);
        if (mode < 0) return fail("Invalid transform mode", name);
        bone->setTransformMode(static_cast<TransformMode>(mode));
        bone->setSkinRequired(getBool(map, "skin", false));
        if (!readColor(map, "color", bone->getColor(), false)) return false;
        // One check after the setters is enough: the recorded error persists, and the defaults let
        // the calls in between run on. The other stages do the same.
        if (failed()) return false;
      }
    }
    if (failed()) return false;

    if (const Value* slots = getArray(root, "slots")) {
      for (const Value& map : slots->GetArray()) {
        if (!map.IsObject()) return fail("Expected a slot object");
        const char* name = getString(map, "name", nullptr);
        const char* boneName = getString(map, "bone", nullptr);
        if (name == nullptr) return fail("Slot without name");
        BoneData* bone = boneName != nullptr ? _data->findBone(boneName) : nullptr;
        // SlotData takes its bone by reference, so a null has to be refused before the slot is
        // made.
        if (bone == nullptr) return fail("Slot bone not found", name);
        auto* slot = new SlotData(static_cast<int>(_data->getSlots().size()), name, *bone);
        _data->getSlots().add(slot);
        if (!readColor(map, "color", slot->getColor(), true)) return false;
        // The presence of the key alone turns the dark colour on. Alpha is preset to 1 because a
        // six-digit value keeps what is there, so "ff0000" gives 1, 0, 0, 1.
        if (member(map, "dark") != nullptr) {
          slot->getDarkColor().set(0, 0, 0, 1);
          if (!readColor(map, "dark", slot->getDarkColor(), true)) return false;
          slot->setHasDarkColor(true);
        }
        slot->setAttachmentName(getString(map, "attachment", nullptr));
        int blend = enumIndex(getString(map, "blend", "normal"), kBlendModes, 4);
        if (blend < 0) return fail("Invalid blend mode", name);
        slot->setBlendMode(static_cast<BlendMode>(blend));
        if (failed()) return false;
      }
    }
    if (failed()) return false;

    if (const Value* iks = getArray(root, "ik")) {
      for (const Value& map : iks->GetArray()) {
        if (!map.IsObject()) return fail("Expected a constraint object");
        const char* name = getString(map, "name", nullptr);
        if (name == nullptr) return fail("Constraint without name");
        auto* c = new IkConstraintData(name);
        _data->getIkConstraints().add(c);
        c->setOrder(static_cast<size_t>(getInt(map, "order", 0)));
        c->setSkinRequired(getBool(map, "skin", false));
        if (!readBoneNames(map, c->getBones())) return false;
        // readBoneNames lets an empty array pass, which would leave the constraint with no bone to
        // move.
        if (c->getBones().size() == 0) return fail("IK constraint without bones", name);
        const char* target = getString(map, "target", nullptr);
        c->setTarget(target != nullptr ? _data->findBone(target) : nullptr);
        if (c->getTarget() == nullptr) return fail("IK target bone not found", name);
        c->setMix(getFloat(map, "mix", 1));
        c->setSoftness(getFloat(map, "softness", 0) * _scale);
        c->setBendDirection(getBool(map, "bendPositive", true) ? 1 : -1);
        c->setCompress(getBool(map, "compress", false));
        c->setStretch(getBool(map, "stretch", false));
        c->setUniform(getBool(map, "uniform", false));
        if (failed()) return false;
      }
    }
    if (failed()) return false;

    if (const Value* transforms = getArray(root, "transform")) {
      for (const Value& map : transforms->GetArray()) {
        if (!map.IsObject()) return fail("Expected a constraint object");
        const char* name = getString(map, "name", nullptr);
        if (name == nullptr) return fail("Constraint without name");
        auto* c = new TransformConstraintData(name);
        _data->getTransformConstraints().add(c);
        c->setOrder(static_cast<size_t>(getInt(map, "order", 0)));
        c->setSkinRequired(getBool(map, "skin", false));
        if (!readBoneNames(map, c->getBones())) return false;
        const char* target = getString(map, "target", nullptr);
        c->setTarget(target != nullptr ? _data->findBone(target) : nullptr);
        if (c->getTarget() == nullptr) return fail("Transform target bone not found", name);
        c->setLocal(getBool(map, "local", false));
        c->setRelative(getBool(map, "relative", false));
        c->setOffsetRotation(getFloat(map, "rotation", 0));
        c->setOffsetX(getFloat(map, "x", 0) * _scale);
        c->setOffsetY(getFloat(map, "y", 0) * _scale);
        // The scale values default to 0 here, not to 1 as for a bone, because they are offsets and
        // not factors.
        c->setOffsetScaleX(getFloat(map, "scaleX", 0));
        c->setOffsetScaleY(getFloat(map, "scaleY", 0));
        c->setOffsetShearY(getFloat(map, "shearY", 0));
        c->setRotateMix(getFloat(map, "rotateMix", 1));
        c->setTranslateMix(getFloat(map, "translateMix", 1));
        c->setScaleMix(getFloat(map, "scaleMix", 1));
        c->setShearMix(getFloat(map, "shearMix", 1));
        if (failed()) return false;
      }
    }
    if (failed()) return false;

    if (const Value* paths = getArray(root, "path")) {
      for (const Value& map : paths->GetArray()) {
        if (!map.IsObject()) return fail("Expected a constraint object");
        const char* name = getString(map, "name", nullptr);
        if (name == nullptr) return fail("Constraint without name");
        auto* c = new PathConstraintData(name);
        _data->getPathConstraints().add(c);
        c->setOrder(static_cast<size_t>(getInt(map, "order", 0)));
        c->setSkinRequired(getBool(map, "skin", false));
        if (!readBoneNames(map, c->getBones())) return false;
        const char* target = getString(map, "target", nullptr);
        // Here the target is a slot and not a bone, because the path to follow is an attachment
        // shown in a slot.
        c->setTarget(target != nullptr ? _data->findSlot(target) : nullptr);
        if (c->getTarget() == nullptr) return fail("Path target slot not found", name);
        int position = enumIndex(getString(map, "positionMode", "percent"), kPositionModes, 2);
        int spacing = enumIndex(getString(map, "spacingMode", "length"), kSpacingModes, 3);
        int rotate = enumIndex(getString(map, "rotateMode", "tangent"), kRotateModes, 3);
        if (position < 0 || spacing < 0 || rotate < 0) return fail("Invalid path constraint mode", name);
        c->setPositionMode(static_cast<PositionMode>(position));
        c->setSpacingMode(static_cast<SpacingMode>(spacing));
        c->setRotateMode(static_cast<RotateMode>(rotate));
        c->setOffsetRotation(getFloat(map, "rotation", 0));
        // Scaled only if the mode makes it a distance: at scale 0.5 a position of 100 becomes 50
        // in fixed mode and stays 100 in percent mode.
        c->setPosition(getFloat(map, "position", 0) * (position == PositionMode_Fixed ? _scale : 1));
        c->setSpacing(getFloat(map, "spacing", 0) *
                      (spacing == SpacingMode_Length || spacing == SpacingMode_Fixed ? _scale : 1));
        c->setRotateMix(getFloat(map, "rotateMix", 1));
        c->setTranslateMix(getFloat(map, "translateMix", 1));
        if (failed()) return false;
      }
    }
    if (failed()) return false;

    // Fetched with member, because both an array and an object are valid and either typed getter
    // would refuse one of them.
    if (const Value* skins = member(root, "skins")) {
      if (skins->IsArray()) {
        for (const Value& skinMap : skins->GetArray()) {
          if (!skinMap.IsObject()) return fail("Expected a skin object");
          const char* skinName = getString(skinMap, "name", nullptr);
          if (skinName == nullptr) return fail("Skin without name");
          if (_data->findSkin(skinName) != nullptr) return fail("Duplicate skin", skinName);
          if (!readSkin(skinMap, skinName, true)) return false;
        }
      } else if (skins->IsObject()) {
        // The older form keyed by skin name.
        for (auto it = skins->MemberBegin(); it != skins->MemberEnd(); ++it) {
          if (!readSkin(it->value, it->name.GetString(), false)) return false;
        }
      } else {
        return fail("Expected skins");
      }
    }

    // Linked meshes once every skin exists.
    if (!reader::linkMeshes(*_data, *_loader, _linkedMeshes, _error)) return false;

    // The definitions must be complete before the animations, whose event keys look them up by
    // name.
    if (const Value* events = getObject(root, "events")) {
      for (auto it = events->MemberBegin(); it != events->MemberEnd(); ++it) {
        const Value& map = it->value;
        if (!map.IsObject()) return fail("Expected an event object", it->name.GetString());
        auto* event = new EventData(it->name.GetString());
        _data->getEvents().add(event);
        event->setIntValue(getInt(map, "int", 0));
        event->setFloatValue(getFloat(map, "float", 0));
        event->setStringValue(getString(map, "string", nullptr));
        event->setAudioPath(getString(map, "audio", nullptr));
        if (!event->getAudioPath().isEmpty()) {
          event->setVolume(getFloat(map, "volume", 1));
          event->setBalance(getFloat(map, "balance", 0));
        }
        if (failed()) return false;
      }
    }
    if (failed()) return false;

    // Read last, since timelines refer to the objects of the earlier stages. Deform keys also take
    // their length from the attachment's vertices, so linked meshes have to be resolved by now.
    if (const Value* animations = getObject(root, "animations")) {
      for (auto it = animations->MemberBegin(); it != animations->MemberEnd(); ++it) {
        if (!readAnimation(it->value, it->name.GetString())) return false;
      }
    }
    // Also catches an animations value of the wrong type, for which getObject gave null.
    return !failed();
  }();
  if (!ok) {
    error = _error;
    // Frees the partial skeleton together with the objects registered in it, which is why the
    // stages add each object before filling it in.
    delete _data;
    return nullptr;
  }
  return _data;
}

}  // namespace

// This loader is made here, so the destructor has to delete it; _ownsLoader keeps track of that.
SkeletonJson::SkeletonJson(Atlas* atlas) : _attachmentLoader(new AtlasAttachmentLoader(atlas)), _ownsLoader(true) {}

// The loader is only borrowed: the caller deletes it, and it must stay alive until the last read.
SkeletonJson::SkeletonJson(AttachmentLoader* attachmentLoader)
    : _attachmentLoader(attachmentLoader), _ownsLoader(false) {}

SkeletonJson::~SkeletonJson() {
  if (_ownsLoader) delete _attachmentLoader;
}

// strlen must not be given null, so a null pointer is passed on with length 0 and the overload
// reports it.
SkeletonData* SkeletonJson::readSkeletonData(const char* json) {
  return readSkeletonData(json, json != nullptr ? std::strlen(json) : 0);
}

// Reads exactly length bytes, so the text needs no terminating zero. The caller owns the returned
// data; null means that _error holds the reason. _error is cleared first, so an old message does
// not outlast a later successful read.
SkeletonData* SkeletonJson::readSkeletonData(const char* json, size_t length) {
  _error = String();
  if (json == nullptr || _attachmentLoader == nullptr) {
    _error = json == nullptr ? "No skeleton JSON" : "No attachment loader";
    return nullptr;
  }
  SkeletonData* data = nullptr;
  {
    // The order of declaration matters: the pool uses this allocator and the document uses both,
    // so they must be destroyed in reverse. The inner scope releases the whole document before the
    // data is returned.
    ExtensionAllocator stackAllocator;
    rapidjson::MemoryPoolAllocator<ExtensionAllocator> pool(
        64 * 1024, &stackAllocator);
    Document doc(&pool, 1024, &stackAllocator);
    // Iterative parsing: deep nesting cannot exhaust the stack.
    doc.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseStopWhenDoneFlag>(json, length);
    // Parsing stops after the first complete value, so text behind it is not an error. Empty input
    // is one.
    if (doc.HasParseError()) {
      _error = "Invalid JSON";
      return nullptr;
    }
    // Each call gets a new reader, because one carries the error and the waiting linked meshes of
    // a single read. What it builds must not keep pointers into doc, which is gone after this
    // block.
    JsonReader reader(_attachmentLoader, _scale);
    data = reader.read(doc, _error);
  }
  return data;
}

// Loads the whole file into memory and passes it on. A file that cannot be loaded and a file with
// bad content both give null, and _error tells them apart.
SkeletonData* SkeletonJson::readSkeletonDataFile(const String& path) {
  int length = 0;
  char* json = SpineExtension::readFile(path.buffer(), &length);
  if (json == nullptr) {
    _error = reader::concat("Unable to read skeleton file: ", path);
    return nullptr;
  }
  SkeletonData* data = readSkeletonData(json, static_cast<size_t>(length));
  // Reached on success and on failure alike, since a failed read also comes back as a plain null.
  // The buffer came from the extension and must be returned to it, but only after the parse has
  // finished with the text.
  SpineExtension::free(json, __FILE__, __LINE__);
  return data;
}

}  // namespace spine
