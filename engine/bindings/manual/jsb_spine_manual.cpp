// Hand-written skeletal-animation functions: skeleton data by uuid on "spine" (loaded from JSON text or a
// binary file with its atlas and page textures, looked up, released, bound to a renderer) and the
// runtime's out-parameter members made into script calls. Object arguments only give their native object
// when they wrap the expected class, and a typed array the runtime writes into must hold every float it
// writes.
#include <cstring>
#include <string>
#include <vector>

#include <v8-array-buffer.h>
#include <v8-typed-array.h>

#include "base/Data.h"
#include "base/RefCounted.h"
#include "bindings/auto/jsb_spine_auto.h"
#include "bindings/jswrapper/SeApi.h"
#include "bindings/kit/Kit.h"
#include "bindings/manual/jsb_conversions.h"
#include "bindings/manual/jsb_manual_direct.h"
#include "bindings/manual/jsb_manual_report.h"
#include "bindings/manual/jsb_module_register.h"
#include "editor-support/middleware/MiddlewareTexture.h"
#include "editor-support/spine/QuarnkitAttachmentLoader.h"
#include "editor-support/spine/QuarnkitExtension.h"
#include "editor-support/spine/QuarnkitTextureLoader.h"
#include "editor-support/spine/SkeletonDataMgr.h"
#include "editor-support/spine/SkeletonRenderer.h"
#include "math/Vec2.h"
#include "platform/FileUtils.h"
#include "spine/spine.h"

QN_KIT_DECLARE_CLASS_GLOBALS(qn_middleware, Texture2D)

namespace {

constexpr const char* kFile = "bindings/manual/jsb_spine_manual";
constexpr const char* kArgs = "Error processing arguments";
const qn::kit::Module* const kRules = &qn::spinejs::kSpineModule;

// Takes the line from the caller, because __LINE__ written inside this helper would name the
// helper and not the check that failed.
void report(int line, const char* binding, const char* message) { qn::manual::report(kFile, line, binding, message); }
// The count must match exactly, so extra arguments fail just like missing ones. Callers return
// false straight away on a mismatch, which makes the later args[i] reads valid.
bool countIs(se::State& s, int line, size_t expected) {
  if (s.args().size() == expected) return true;
  qn::manual::countError(kFile, line, s.args().size(), expected);
  return false;
}

// A pointer argument of a bound class: a wrapper of that class (or a subclass); undefined and null null.
template <typename T>
bool objectArg(const se::Value& v, T** out) {
  *out = nullptr;
  return qn::kit::fromScript(v, out, nullptr, kRules);
}
// Argument i by the same rule, read from the engine's value when the call wrapper left it unconverted.
template <typename T>
bool objectArg(se::State& s, size_t i, T** out) {
  // Only positions covered by the raw mask of the call wrapper are left unconverted. Both branches
  // give the same results, so callers need not know which entry they were reached through.
  if (!s.argLeftRaw(i)) return objectArg(s.args()[i], out);
  *out = nullptr;
  return qn::kit::fromScriptV8(s.v8Arg(i), out, nullptr, kRules);
}
uint64_t numberArg(const se::Value& v) { return v.toUint64(); }

// The receiver's native object, only when the receiver wraps the method's class (or a subclass): a
// method called on another class's object does nothing.
template <typename T>
T* selfOf(se::State& s, se::Class* cls) {
  // The class test has to come before the cast: the private data is an untyped pointer, and
  // static_cast would turn another class's object into a T without complaint. The result is also
  // null when the wrapper no longer has a native object, and callers treat both cases as a call
  // that does nothing and succeeds.
  se::Object* self = s.thisObject();
  if (self == nullptr || !qn::kit::isOfClass(self, cls)) return nullptr;
  return static_cast<T*>(self->getPrivateData());
}

// ---- the skeleton-data namespace functions ------------------------------------------------------------

spine::QuarnkitTextureLoader& textureLoader() {
  // Never deleted on purpose: each atlas keeps a pointer to its texture loader and uses it again
  // to unload its pages, so the loader has to outlive every atlas built here.
  static auto* loader = new spine::QuarnkitTextureLoader();  // lives for the process
  return *loader;
}

// The page textures of the atlas being built, for the page-lookup hook.
const qn::AtlasTextureMap* gPages = nullptr;
// Answers only while initSkeletonData has gPages set; at other times it returns null. The path
// must equal a map key exactly. The pointer returned is borrowed, and the reference stays with the
// map.
qn::middleware::Texture2D* pageLookup(const char* path) {
  if (gPages == nullptr || path == nullptr) return nullptr;
  auto it = gPages->find(path);
  return it != gPages->end() ? it->second.get() : nullptr;
}

// Shared by the functions that take a uuid. On failure it has already reported under the caller's
// binding name and line, so the caller only returns false.
bool uuidArg(const se::Value& v, std::string* out, const char* binding, int line) {
  if (qn::manual::textFrom(v, out)) return true;
  report(line, binding, "Invalid uuid content!");
  return false;
}

// Takes uuid, skeleton, atlas text, page textures and scale, in that order. The atlas is built
// first, then the attachment loader that reads from it, then the skeleton data through that
// loader. All three are handed to the manager together, or the first two are deleted if reading
// fails.
bool js_register_spine_initSkeletonData(se::State& s) {
  static constexpr const char* kName = "js_register_spine_initSkeletonData";
  if (!countIs(s, __LINE__, 5)) return false;
  const auto& args = s.args();
  std::string uuid;
  if (!uuidArg(args[0], &uuid, kName, __LINE__)) return false;
  spine::SkeletonDataMgr* mgr = spine::SkeletonDataMgr::getInstance();
  // A uuid that is already registered is answered before the other four arguments are looked at. A
  // second call with the same uuid but another skeleton, atlas or scale therefore gets the data of
  // the first one.
  if (spine::SkeletonData* known = mgr->getSkeletonData(uuid)) {
    qn::kit::toScript(known, &s.rval(), nullptr, kRules);
    return true;
  }
  std::string skeleton;
  std::string atlasText;
  if (!qn::manual::textFrom(args[1], &skeleton)) {
    report(__LINE__, kName, "Invalid json path!");
    return false;
  }
  if (!qn::manual::textFrom(args[2], &atlasText)) {
    report(__LINE__, kName, "Invalid atlas content!");
    return false;
  }
  // Page textures: keys naming a ".png", each a texture wrapper; one reference each for the call.
  qn::AtlasTextureMap pages;
  if (!sevalue_to_native(args[3], &pages, nullptr)) {
    report(__LINE__, kName, "Invalid textures!");
    return false;
  }
  const float scale = static_cast<float>(args[4].toDouble());

  // gPages points at a local map, so it must be cleared before this function returns. The atlas
  // constructor is what asks for the page textures, so the map and the callback are needed only
  // around that one line.
  gPages = &pages;
  const spine::TextureLoadCallback previous = spine::getTextureLoadCallback();
  spine::setTextureLoadCallback(&pageLookup);
  auto* atlas = new spine::Atlas(atlasText.c_str(), static_cast<int>(atlasText.size()), "", &textureLoader(), true);
  // Puts back the callback that was installed before, so texture loads elsewhere in the runtime
  // keep going where they went.
  spine::setTextureLoadCallback(previous);
  gPages = nullptr;
  auto* loader = new spine::QuarnkitAtlasAttachmentLoader(atlas);

  // The size test comes first because size() - n would wrap around for a shorter string. For
  // "hero.skel", with 9 characters and a suffix of 5, the comparison starts at index 4. Case
  // matters, so "HERO.SKEL" is not taken for a file name.
  auto endsWith = [&](const char* suffix) {
    const size_t n = std::strlen(suffix);
    return skeleton.size() >= n && skeleton.compare(skeleton.size() - n, n, suffix) == 0;
  };
  spine::SkeletonData* data = nullptr;
  // The skeleton argument has two meanings: with one of these endings it is the path of a binary
  // file, otherwise it is the JSON text itself.
  if (endsWith(".skel") || endsWith(".bin")) {
    qn::FileUtils* files = qn::FileUtils::getInstance();
    // A file that is not found, or that gives no bytes, leaves data null and ends in the clean-up
    // below instead of reaching the reader.
    if (files != nullptr && files->isFileExist(skeleton)) {
      const qn::Data bytes = files->getDataFromFile(files->fullPathForFilename(skeleton));
      spine::SkeletonBinary reader(loader);
      // The scale has to be set before reading, since the reader multiplies positions and lengths
      // by it while it parses. Changing it later has no effect on data already read.
      reader.setScale(scale);
      if (!bytes.isNull()) data = reader.readSkeletonData(bytes.getBytes(), static_cast<int>(bytes.getSize()));
    }
  } else {
    spine::SkeletonJson reader(loader);
    reader.setScale(scale);
    data = reader.readSkeletonData(skeleton.c_str(), skeleton.size());
  }
  // A skeleton that cannot be read is not reported as a script error: the call succeeds with its
  // return value left unset. The loader goes before the atlas because it refers to the atlas.
  if (data == nullptr) {
    delete loader;
    delete atlas;
    return true;
  }
  // One texture index per page, in the iteration order of the map and not in the order of the
  // atlas text.
  std::vector<int32_t> indexes;
  for (const auto& page : pages) indexes.push_back(page.second->getRealTextureIndex());
  // From here on the data, atlas and loader are in the manager's hands under this uuid, and
  // nothing below may delete them.
  mgr->registerSkeletonData(uuid, data, atlas, loader, indexes);
  qn::kit::toScript(data, &s.rval(), nullptr, kRules);
  return true;
}
SE_BIND_FUNC(js_register_spine_initSkeletonData)

bool js_register_spine_retainSkeletonData(se::State& s) {
  if (!countIs(s, __LINE__, 1)) return false;
  std::string uuid;
  if (!uuidArg(s.args()[0], &uuid, "js_register_spine_retainSkeletonData", __LINE__)) return false;
  // An unknown uuid is no error: the return value is left unset and the call still succeeds, so
  // the script has to test the result.
  if (spine::SkeletonData* data = spine::SkeletonDataMgr::getInstance()->getSkeletonData(uuid)) {
    qn::kit::toScript(data, &s.rval(), nullptr, kRules);
  }
  return true;
}
SE_BIND_FUNC(js_register_spine_retainSkeletonData)

bool js_register_spine_disposeSkeletonData(se::State& s) {
  if (!countIs(s, __LINE__, 1)) return false;
  std::string uuid;
  if (!uuidArg(s.args()[0], &uuid, "js_register_spine_disposeSkeletonData", __LINE__)) return false;
  spine::SkeletonDataMgr* mgr = spine::SkeletonDataMgr::getInstance();
  // Disposing a uuid that is not registered does nothing and succeeds.
  if (mgr->hasSkeletonData(uuid)) mgr->releaseSkeletonData(uuid);
  return true;
}
SE_BIND_FUNC(js_register_spine_disposeSkeletonData)

bool js_register_spine_initSkeletonRenderer(se::State& s) {
  static constexpr const char* kName = "js_register_spine_initSkeletonRenderer";
  if (!countIs(s, __LINE__, 2)) return false;
  spine::SkeletonRenderer* renderer = nullptr;
  // The isObject test turns away undefined and null, which objectArg alone would accept as a null
  // pointer. The final null test covers an object that converts but yields no renderer.
  if (!s.args()[0].isObject() || !objectArg(s.args()[0], &renderer) || renderer == nullptr) {
    report(__LINE__, kName, "Converting SpineRenderer failed!");
    return false;
  }
  std::string uuid;
  if (!uuidArg(s.args()[1], &uuid, kName, __LINE__)) return false;
  // With an unknown uuid the renderer stays as it was and the call still returns true, so the data
  // has to be registered first for the binding to take effect.
  if (spine::SkeletonDataMgr::getInstance()->hasSkeletonData(uuid)) renderer->initWithUUID(uuid);
  return true;
}
SE_BIND_FUNC(js_register_spine_initSkeletonRenderer)

// ---- the prototype methods ----------------------------------------------------------------------------

// Floats a write of `pairs` pairs from `offset` at `stride` spans.
constexpr uint64_t kMaxListFloats = 1U << 24;

// The last pair starts at offset + (pairs - 1) * stride and takes two floats; the rest of its
// stride is not needed. For 4 pairs at offset 2 and stride 8 that is 2 + 24 + 2 = 28 floats. Zero
// pairs write nothing and need no room, whatever the offset.
uint64_t spanOf(uint64_t pairs, uint64_t offset, uint64_t stride) { return pairs == 0 ? 0 : offset + (pairs - 1) * stride + 2; }

// A Float32Array-like target: its floats, or false when it holds fewer than `need`.
bool typedTarget(se::Object* arr, uint64_t need, float** out) {
  uint8_t* p = nullptr;
  size_t n = 0;
  // The byte length is divided down to whole floats, so 30 bytes count as 7. A stray tail can
  // never pass for room.
  if (!arr->getTypedArrayData(&p, &n) || n / sizeof(float) < need) return false;
  *out = reinterpret_cast<float*>(p);
  return true;
}

// The same for a target the call wrapper left as the engine's value (no se::Object made for it); false for
// anything that is not a typed array.
bool typedTargetV8(v8::Local<v8::Value> v, uint64_t need, float** out, bool* isTyped) {
  *isTyped = v->IsTypedArray();
  // isTyped tells the caller why the result is false: not a typed array, so another kind of target
  // may be tried, or a typed array that is too short, which is an error.
  if (!*isTyped) return false;
  v8::Local<v8::TypedArray> view = v.As<v8::TypedArray>();
  // The length is that of the view and not of its buffer. A view of 8 floats starting 16 bytes
  // into a larger buffer counts as 8, and the pointer below is moved by those 16 bytes to match.
  if (view->ByteLength() / sizeof(float) < need) return false;
  *out = reinterpret_cast<float*>(static_cast<uint8_t*>(view->Buffer()->Data()) + view->ByteOffset());
  return true;
}

// The target argument at index i as an se::Value (converted here when the call wrapper left it raw).
const se::Value& targetValue(se::State& s, size_t i, se::Value* tmp) {
  // The result may refer to tmp, so the caller's tmp has to live as long as the reference is used.
  if (!s.argLeftRaw(i)) return s.args()[i];
  qn::kit::toValue(s.v8Arg(i), tmp);
  return *tmp;
}

// Entries whose object arguments (bits of `mask`: the slot or bone and the target) stay the engine's values:
// a typed array written every frame makes no se::Object, a wrapper is not rooted for the call.
#define QN_SPINE_RAW_TARGET_ENTRY(name, mask)                                       \
  void name##Registry(const v8::FunctionCallbackInfo<v8::Value>& info) {           \
    se::wrapFunctionCallRawObjects(info, name, #name, mask);                        \
  }

// Writes count floats of world positions, as x and y pairs, into the target. A raw typed array is
// tried first, then a converted typed array, then a plain script array, which is filled element by
// element from a temporary buffer.
bool js_VertexAttachment_computeWorldVertices(se::State& s) {
  static constexpr const char* kName = "js_VertexAttachment_computeWorldVertices";
  auto* self = selfOf<spine::VertexAttachment>(s, js_spine_VertexAttachment_class);
  if (self == nullptr) return true;
  if (!countIs(s, __LINE__, 6)) return false;
  const auto& args = s.args();
  spine::Slot* slot = nullptr;
  if (!objectArg(s, 0, &slot) || slot == nullptr) {
    report(__LINE__, kName, kArgs);
    return false;
  }
  const uint64_t start = numberArg(args[1]);
  const uint64_t count = numberArg(args[2]);
  const uint64_t offset = numberArg(args[4]);
  const uint64_t stride = numberArg(args[5]);
  if (s.argLeftRaw(3)) {
    float* out = nullptr;
    bool typed = false;
    // Half of count is the number of pairs, as each vertex is an x and a y. A count of 6 at offset
    // 0 and stride 2 needs 0 + 2 * 2 + 2 = 6 floats. The check must precede the runtime's write,
    // because the runtime gets a bare pointer and no length.
    if (typedTargetV8(s.v8Arg(3), spanOf(count / 2, offset, stride), &out, &typed)) {
      self->computeWorldVertices(*slot, start, count, out, offset, stride);
      return true;
    }
    // A typed array that is too short stops here with an error. Anything else falls through and is
    // converted.
    if (typed) {
      report(__LINE__, kName, kArgs);
      return false;
    }
  }
  se::Value targetTmp;
  const se::Value& targetArg = targetValue(s, 3, &targetTmp);
  // A target that is not an object is ignored without an error, and so is an object that is
  // neither a typed array nor an array.
  if (!targetArg.isObject()) return true;
  se::Object* target = targetArg.toObject();
  if (target->isTypedArray()) {
    float* out = nullptr;
    if (!typedTarget(target, spanOf(count / 2, offset, stride), &out)) {
      report(__LINE__, kName, kArgs);
      return false;
    }
    self->computeWorldVertices(*slot, start, count, out, offset, stride);
  } else if (target->isArray()) {
    // The list of count floats is made here: a count no attachment has is refused, not allocated.
    if (count > kMaxListFloats) {
      report(__LINE__, kName, kArgs);
      return false;
    }
    // The two floats beyond count keep the buffer from being empty when count is 0.
    std::vector<float> tmp(count + 2, 0.0F);
    // Written tightly packed, at offset 0 and stride 2, so pair i sits at 2 * i and 2 * i + 1. The
    // caller's offset and stride are applied only when copying into the script array.
    self->computeWorldVertices(*slot, start, count, tmp.data(), 0, 2);
    const auto off = static_cast<uint32_t>(offset);
    const auto st = static_cast<uint32_t>(stride);
    // The index just past the last stride. With count 6, offset 1 and stride 5 the end is 1 + 5 *
    // 3 = 16, so pairs go to 1, 6 and 11. Elements between the pairs are not touched.
    const uint32_t end = off + st * static_cast<uint32_t>(count / 2);
    for (uint32_t i = 0, w = off; w < end; ++i, w += st) {
      target->setArrayElement(w, se::Value(tmp[2 * i]));
      target->setArrayElement(w + 1, se::Value(tmp[2 * i + 1]));
      if (st == 0) break;
    }
  }
  return true;
}
// Called every frame per mesh: the usual call (a slot wrapper, counts that are small integers, a typed array
// holding the span) is answered directly; every other call takes the wrapper above.
void js_VertexAttachment_computeWorldVerticesRegistry(const v8::FunctionCallbackInfo<v8::Value>& info) {
  namespace direct = qn::manual::direct;
  // Nothing is written or reported before all conditions hold, so any miss can fall through to the
  // general wrapper, which checks the same call again from the start and does the reporting.
  if (info.Length() == 6) {
    auto* self = static_cast<spine::VertexAttachment*>(direct::nativeOf(info.This(), js_spine_VertexAttachment_class));
    auto* slot = static_cast<spine::Slot*>(direct::nativeOf(info[0], qn::kit::classOf<spine::Slot>()));
    uint64_t start = 0;
    uint64_t count = 0;
    uint64_t offset = 0;
    uint64_t stride = 0;
    uint8_t* bytes = nullptr;
    size_t length = 0;
    // The order of the tests matters: spanOf reads count, offset and stride, and length is filled
    // by typedBytesOf, so the size comparison must stay last.
    if (self != nullptr && slot != nullptr && direct::countOf(info[1], &start) && direct::countOf(info[2], &count) &&
        direct::countOf(info[4], &offset) && direct::countOf(info[5], &stride) &&
        direct::typedBytesOf(info[3], &bytes, &length) && length / sizeof(float) >= spanOf(count / 2, offset, stride)) {
      qn::kit::guardEntry("js_VertexAttachment_computeWorldVertices", [&] {
        self->computeWorldVertices(*slot, start, count, reinterpret_cast<float*>(bytes), offset, stride);
      });
      return;
    }
  }
  // Bits 0 and 3 of the mask leave the slot and the target unconverted, matching the argLeftRaw
  // tests for those positions in the function called.
  se::wrapFunctionCallRawObjects(info, js_VertexAttachment_computeWorldVertices, "js_VertexAttachment_computeWorldVertices",
                                 1U | (1U << 3));
}

// Same target handling as for the vertex attachment, but a region always has four corners, so
// there is no start or count and the number of pairs is fixed at 4.
bool js_RegionAttachment_computeWorldVertices(se::State& s) {
  static constexpr const char* kName = "js_RegionAttachment_computeWorldVertices";
  auto* self = selfOf<spine::RegionAttachment>(s, js_spine_RegionAttachment_class);
  if (self == nullptr) return true;
  if (!countIs(s, __LINE__, 4)) return false;
  const auto& args = s.args();
  spine::Bone* bone = nullptr;
  if (!objectArg(s, 0, &bone) || bone == nullptr) {
    report(__LINE__, kName, kArgs);
    return false;
  }
  const uint64_t offset = numberArg(args[2]);
  const uint64_t stride = numberArg(args[3]);
  if (s.argLeftRaw(1)) {
    float* out = nullptr;
    bool typed = false;
    // Four corners at offset 0 and stride 8, for example, need 0 + 3 * 8 + 2 = 26 floats.
    if (typedTargetV8(s.v8Arg(1), spanOf(4, offset, stride), &out, &typed)) {
      self->computeWorldVertices(*bone, out, offset, stride);
      return true;
    }
    if (typed) {
      report(__LINE__, kName, kArgs);
      return false;
    }
  }
  se::Value targetTmp;
  const se::Value& targetArg = targetValue(s, 1, &targetTmp);
  if (!targetArg.isObject()) return true;
  se::Object* target = targetArg.toObject();
  if (target->isTypedArray()) {
    float* out = nullptr;
    if (!typedTarget(target, spanOf(4, offset, stride), &out)) {
      report(__LINE__, kName, kArgs);
      return false;
    }
    self->computeWorldVertices(*bone, out, offset, stride);
  } else if (target->isArray()) {
    // Four corners of two floats each, packed at stride 2, fill exactly these 8.
    float tmp[8] = {};
    self->computeWorldVertices(*bone, tmp, 0, 2);
    for (uint32_t i = 0; i < 4; ++i) {
      // Corner i goes to offset + i * stride: with offset 2 and stride 5 the x values land at 2,
      // 7, 12 and 17, each followed by its y.
      const auto w = static_cast<uint32_t>(offset + i * stride);
      target->setArrayElement(w, se::Value(tmp[2 * i]));
      target->setArrayElement(w + 1, se::Value(tmp[2 * i + 1]));
    }
  }
  return true;
}
// Bits 0 and 1 are the bone and the target, the two positions read raw above.
QN_SPINE_RAW_TARGET_ENTRY(js_RegionAttachment_computeWorldVertices, 1U | (1U << 1))

void setXY(se::Object* obj, const char* xName, float x, const char* yName, float y) {
  obj->setProperty(xName, se::Value(x));
  obj->setProperty(yName, se::Value(y));
}

bool js_Skeleton_getBounds(se::State& s) {
  auto* self = selfOf<spine::Skeleton>(s, js_spine_Skeleton_class);
  if (self == nullptr) return true;
  if (!countIs(s, __LINE__, 3)) return false;
  const auto& args = s.args();
  // The first two arguments receive the position and the size, so both must be objects. The third
  // must be passed to satisfy the count, but may be something other than an object.
  if (!args[0].isObject() || !args[1].isObject()) {
    report(__LINE__, "js_Skeleton_getBounds", kArgs);
    return false;
  }
  float x = 0, y = 0, w = 0, h = 0;
  spine::Vector<float> vertices;
  self->getBounds(x, y, w, h, vertices);
  setXY(args[0].toObject(), "x", x, "y", y);
  // The size goes out through the same two property names: x holds the width and y the height.
  setXY(args[1].toObject(), "x", w, "y", h);
  // Only the first vertices.size() elements are written, so an array reused from a larger skeleton
  // keeps its old tail.
  if (args[2].isObject()) {
    for (size_t i = 0; i < vertices.size(); ++i) args[2].toObject()->setArrayElement(static_cast<uint32_t>(i), se::Value(vertices[i]));
  }
  return true;
}
SE_BIND_FUNC(js_Skeleton_getBounds)

bool wrapEntry(spine::Skin::AttachmentMap::Entry& e, se::Value* out) {
  // The address of the entry inside the skin's own table is wrapped, hence the reference
  // parameter: a copy made for the call would be gone when the script uses the wrapper. A
  // conversion that yields no object counts as a failure.
  return qn::kit::toScript(&e, out, nullptr, kRules) && out->isObject();
}

bool js_Skin_findAttachmentsForSlot(se::State& s) {
  static constexpr const char* kName = "js_Skin_findAttachmentsForSlot";
  auto* self = selfOf<spine::Skin>(s, js_spine_Skin_class);
  if (self == nullptr) return true;
  if (!countIs(s, __LINE__, 2)) return false;
  const auto& args = s.args();
  if (!args[1].isObject()) {
    report(__LINE__, kName, kArgs);
    return false;
  }
  const uint64_t slotIndex = numberArg(args[0]);
  // Counts matches and not entries visited, so the output has no gaps. With entries for slots 2, 5
  // and 2 and a search for 2, the results go to elements 0 and 1. Elements already beyond them
  // stay.
  uint32_t next = 0;
  auto entries = self->getAttachments();
  while (entries.hasNext()) {
    spine::Skin::AttachmentMap::Entry& e = entries.next();
    if (e._slotIndex != slotIndex) continue;
    se::Value v;
    // A failure stops the walk, and entries stored before it remain in the script's array.
    if (!wrapEntry(e, &v)) {
      report(__LINE__, kName, kArgs);
      return false;
    }
    args[1].toObject()->setArrayElement(next++, v);
  }
  return true;
}
SE_BIND_FUNC(js_Skin_findAttachmentsForSlot)

bool js_spine_Skin_getAttachments(se::State& s) {
  auto* self = selfOf<spine::Skin>(s, js_spine_Skin_class);
  if (self == nullptr) return true;
  if (!countIs(s, __LINE__, 0)) return false;
  se::HandleObject arr(se::Object::createArrayObject(0));
  uint32_t i = 0;
  auto entries = self->getAttachments();
  while (entries.hasNext()) {
    se::Value v;
    // Here an entry that cannot be wrapped becomes null and the walk goes on, so the array still
    // has one element per attachment.
    if (!wrapEntry(entries.next(), &v)) v.setNull();
    arr->setArrayElement(i++, v);
  }
  s.rval().setObject(arr.get());
  return true;
}
SE_BIND_FUNC(js_spine_Skin_getAttachments)

template <bool ToLocal>
bool boneConvert(se::State& s, const char* name, int line) {
  auto* self = selfOf<spine::Bone>(s, js_spine_Bone_class);
  if (self == nullptr) return true;
  if (!countIs(s, line, 1)) return false;
  qn::Vec2 p;
  // The object test comes first, so a number or undefined is reported without a conversion being
  // tried.
  if (!s.args()[0].isObject() || !sevalue_to_native(s.args()[0], &p, nullptr)) {
    report(line, name, kArgs);
    return false;
  }
  float ox = 0, oy = 0;
  // The direction is a template argument, so the two script methods share all checks and differ
  // only in this call.
  if (ToLocal) {
    self->worldToLocal(p.x, p.y, ox, oy);
  } else {
    self->localToWorld(p.x, p.y, ox, oy);
  }
  // A plain {x, y}: a script Vec2's components are not properties a game can read.
  return qn::kit::toScript(spine::SkeletonPoint{ox, oy}, &s.rval(), nullptr, kRules);
}
// Passes its own line, so a report from the shared code tells which of the two methods was called.
bool js_Bone_worldToLocal(se::State& s) { return boneConvert<true>(s, "js_Bone_worldToLocal", __LINE__); }
SE_BIND_FUNC(js_Bone_worldToLocal)
bool js_Bone_localToWorld(se::State& s) { return boneConvert<false>(s, "js_Bone_localToWorld", __LINE__); }
SE_BIND_FUNC(js_Bone_localToWorld)

bool js_PointAttachment_computeWorldPosition(se::State& s) {
  auto* self = selfOf<spine::PointAttachment>(s, js_spine_PointAttachment_class);
  if (self == nullptr) return true;
  if (!countIs(s, __LINE__, 1)) return false;
  spine::Bone* bone = nullptr;
  // Undefined and null convert successfully to a null pointer, so the extra test is what keeps the
  // dereference below valid.
  if (!objectArg(s.args()[0], &bone) || bone == nullptr) {
    report(__LINE__, "js_PointAttachment_computeWorldPosition", kArgs);
    return false;
  }
  float x = 0, y = 0;
  self->computeWorldPosition(*bone, x, y);
  return qn::kit::toScript(spine::SkeletonPoint{x, y}, &s.rval(), nullptr, kRules);
}
SE_BIND_FUNC(js_PointAttachment_computeWorldPosition)

// The effect's transform of (0, 0) goes to the point's x and y; what the point held is not read.
bool effectTransform(se::State& s, const char* name, int line) {
  // The check is against the base class for all three effect methods. Swirl and jitter objects
  // pass it as subclasses, and the virtual transform then runs their own version.
  auto* self = selfOf<spine::VertexEffect>(s, js_spine_VertexEffect_class);
  if (self == nullptr) return true;
  if (!countIs(s, line, 1)) return false;
  if (!s.args()[0].isObject()) {
    report(line, name, kArgs);
    return false;
  }
  float x = 0, y = 0;
  self->transform(x, y);
  setXY(s.args()[0].toObject(), "x", x, "y", y);
  return true;
}
bool js_VertexEffect_transform(se::State& s) { return effectTransform(s, "js_VertexEffect_transform", __LINE__); }
SE_BIND_FUNC(js_VertexEffect_transform)
bool js_SwirlVertexEffect_transform(se::State& s) { return effectTransform(s, "js_SwirlVertexEffect_transform", __LINE__); }
SE_BIND_FUNC(js_SwirlVertexEffect_transform)
bool js_JitterVertexEffect_transform(se::State& s) { return effectTransform(s, "js_JitterVertexEffect_transform", __LINE__); }
SE_BIND_FUNC(js_JitterVertexEffect_transform)

bool js_spine_Slot_setAttachment(se::State& s) {
  auto* self = selfOf<spine::Slot>(s, js_spine_Slot_class);
  if (self == nullptr) return true;
  if (!countIs(s, __LINE__, 1)) return false;
  spine::Attachment* attachment = nullptr;
  // Unlike the bone and slot arguments elsewhere, null is allowed here: passing null or undefined
  // takes the attachment off the slot. Only an object of the wrong class is an error.
  if (!objectArg(s.args()[0], &attachment)) {
    report(__LINE__, "js_spine_Slot_setAttachment", kArgs);
    return false;
  }
  self->setAttachment(attachment);
  return true;
}
SE_BIND_FUNC(js_spine_Slot_setAttachment)

bool js_spine_Slot_getAttachment(se::State& s) {
  auto* self = selfOf<spine::Slot>(s, js_spine_Slot_class);
  if (self == nullptr) return true;
  if (!countIs(s, __LINE__, 0)) return false;
  spine::Attachment* attachment = self->getAttachment();
  if (attachment == nullptr) return false;
  return qn::kit::toScript(attachment, &s.rval(), nullptr, kRules);
}
SE_BIND_FUNC(js_spine_Slot_getAttachment)

void define(se::Object* proto, const char* name, se::FunctionEntry fn) {
  // A prototype that was not created is skipped, so one absent class costs only its own methods
  // and the remaining ones are still defined.
  if (proto != nullptr) proto->defineFunction(name, fn);
}

}  // namespace

// The prototypes are globals filled by the generated registration, so that has to run before this
// function; otherwise the methods below are skipped. A name defined here replaces a property of
// the same name already on the prototype.
bool register_all_spine_manual(se::Object* global) {
  se::Value holder;
  se::Object* ns = qn::kit::namespaceObject(global, "spine", &holder);
  ns->defineFunction("initSkeletonRenderer", _SE(js_register_spine_initSkeletonRenderer));
  ns->defineFunction("initSkeletonData", _SE(js_register_spine_initSkeletonData));
  ns->defineFunction("retainSkeletonData", _SE(js_register_spine_retainSkeletonData));
  ns->defineFunction("disposeSkeletonData", _SE(js_register_spine_disposeSkeletonData));

  define(js_spine_VertexAttachment_proto, "computeWorldVertices", _SE(js_VertexAttachment_computeWorldVertices));
  define(js_spine_RegionAttachment_proto, "computeWorldVertices", _SE(js_RegionAttachment_computeWorldVertices));
  define(js_spine_Skeleton_proto, "getBounds", _SE(js_Skeleton_getBounds));
  // The script name differs from the native one: scripts call getAttachmentsForSlot, while reports
  // use js_Skin_findAttachmentsForSlot.
  define(js_spine_Skin_proto, "getAttachmentsForSlot", _SE(js_Skin_findAttachmentsForSlot));
  define(js_spine_Bone_proto, "worldToLocal", _SE(js_Bone_worldToLocal));
  define(js_spine_Bone_proto, "localToWorld", _SE(js_Bone_localToWorld));
  define(js_spine_PointAttachment_proto, "computeWorldPosition", _SE(js_PointAttachment_computeWorldPosition));
  define(js_spine_VertexEffect_proto, "transform", _SE(js_VertexEffect_transform));
  define(js_spine_SwirlVertexEffect_proto, "transform", _SE(js_SwirlVertexEffect_transform));
  define(js_spine_JitterVertexEffect_proto, "transform", _SE(js_JitterVertexEffect_transform));
  define(js_spine_Skin_proto, "getAttachments", _SE(js_spine_Skin_getAttachments));
  define(js_spine_Slot_proto, "setAttachment", _SE(js_spine_Slot_setAttachment));
  define(js_spine_Slot_proto, "getAttachment", _SE(js_spine_Slot_getAttachment));

  // Wrappers of runtime memory are unmapped before the runtime frees it (the generated module installs
  // the same hook; installing it here keeps it when that module is left out).
  spine::QuarnkitExtension::install();
  // Without this, a script could keep a wrapper whose native pointer refers to memory the runtime
  // has already freed.
  spine::setObjectFreeCallback(&qn::spinejs::detachWrappers);
  // The manager is destroyed before the script engine is cleaned up, while the free callback can
  // still detach the wrappers of the data it releases. The hasInstance test leaves nothing to do
  // when no manager exists.
  se::ScriptEngine::getInstance()->addBeforeCleanupHook([]() {
    if (spine::SkeletonDataMgr::hasInstance()) spine::SkeletonDataMgr::destroyInstance();
  });
  return true;
}
