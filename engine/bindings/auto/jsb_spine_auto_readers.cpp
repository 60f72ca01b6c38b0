// The skeletal-animation module: the binary reader, the attachment loader, texture atlases (pages,
// regions) and the texture loader; the table of handles the engine issued to script.
#include <climits>
#include <mutex>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include <v8.h>

#include "bindings/auto/jsb_spine_auto_classes.h"
// The module of this source's reports, named again here: in a batch the header is read once.
#undef QN_KIT_MODULE
#define QN_KIT_MODULE ::qn::spinejs::kSpineModule

using qn::kit::Present;
using qn::spinejs::arg;
using qn::spinejs::argCount;
using qn::spinejs::kSpineModule;
using qn::spinejs::selfOf;

// ---- issued handles -------------------------------------------------------------------------------------

namespace qn {
namespace spinejs {

namespace {
std::mutex gHandlesMutex;
std::unordered_set<const void*>& issuedHandles() {
  static auto* set = new std::unordered_set<const void*>();  // lives to the end of the process
  return *set;
}
}  // namespace

void issueHandle(const void* p) {
  if (p == nullptr) return;
  std::lock_guard<std::mutex> lock(gHandlesMutex);
  issuedHandles().insert(p);
}

void revokeHandle(const void* p) {
  if (p == nullptr) return;
  std::lock_guard<std::mutex> lock(gHandlesMutex);
  issuedHandles().erase(p);
}

bool isIssuedHandle(const void* p) {
  if (p == nullptr) return true;
  std::lock_guard<std::mutex> lock(gHandlesMutex);
  return issuedHandles().count(p) != 0;
}

void keepArgumentsAlive(se::State& s) {
  se::Object* self = s.thisObject();
  if (self == nullptr || self->getPrivateData() == nullptr) return;
  for (const se::Value& a : s.args()) {
    if (a.isObject()) qn::kit::keepAlive(self, a.toObject());
  }
}

bool issuedHandleFrom(const se::Value& v, void** out) {
  void* p = nullptr;
  if (!v.isNumber() && !v.isBigInt() && !v.isObject()) {
    return qn::kit::handleFrom(v, out);  // logs the void-pointer warning
  }
  qn::kit::handleFrom(v, &p);
  if (!isIssuedHandle(p)) {
    se::logWithTag(1, "E/", "[warn] failed to convert to void *\n");
    return false;
  }
  *out = p;
  return true;
}

// Exactly the constructor's count, else the illegal-arguments report; the object arguments' script
// objects are kept alive with the new one.
template <const auto& D>
bool ctorExactKeepBody(se::State& s) {
  using F = std::remove_cv_t<decltype(D.factory)>;
  if (s.args().size() != qn::kit::Callable<F>::arity || runCtor<D>(s, D.name) != qn::kit::Outcome::Done) {
    qn::kit::logIllegalCtor(D.mod, D.line, D.scriptClass);
    return false;
  }
  keepArgumentsAlive(s);
  return true;
}

// The four atlas forms by count. The in-memory form reads as many bytes as its length says: a length
// beyond the text (or negative) is refused before the runtime reads.
template <const auto& D>
bool atlasCtorBody(se::State& s) {
  const size_t n = s.args().size();
  spine::TextureLoader* loader = nullptr;
  bool create = true;
  bool ok = false;
  const char* form = nullptr;
  spine::Atlas* atlas = nullptr;
  try {
    if (n == 2 || n == 3) {
      form = n == 2 ? "js_new_spine_Atlas__SWIG_1" : "js_new_spine_Atlas__SWIG_0";
      spine::String path;
      ok = arg(s, 0, &path) && arg(s, 1, &loader) && (n == 2 || arg(s, 2, &create));
      if (ok) atlas = new spine::Atlas(path, loader, create);
    } else if (n == 4 || n == 5) {
      form = n == 4 ? "js_new_spine_Atlas__SWIG_3" : "js_new_spine_Atlas__SWIG_2";
      std::string data;
      std::string dir;
      int32_t length = 0;
      ok = arg(s, 0, &data) && arg(s, 1, &length) && arg(s, 2, &dir) && arg(s, 3, &loader) &&
           (n == 4 || arg(s, 4, &create)) && length >= 0 && static_cast<size_t>(length) <= data.size();
      if (ok) atlas = new spine::Atlas(data.c_str(), length, dir.c_str(), loader, create);
    }
  } catch (const std::bad_alloc&) {
    atlas = nullptr;
  }
  if (!ok) {
    if (form != nullptr) qn::kit::logConversionFailure(D.mod, D.line, form);
    qn::kit::logIllegalCtor(D.mod, D.line, D.scriptClass);
    return false;
  }
  adoptOwned(s, atlas);
  // The atlas calls its loader until it goes: the loader's script object lives as long.
  if (atlas != nullptr) keepArgumentsAlive(s);
  return true;
}

}  // namespace spinejs
}  // namespace qn

namespace {

// Skeleton data read by script belongs to script (a skeleton made over it keeps it alive).
bool binaryReadFile(se::State& s) {
  const int line = __LINE__;
  if (!argCount(s, line, 1)) return false;
  auto* self = selfOf<spine::SkeletonBinary>(s);
  if (self == nullptr) return true;
  spine::String path;
  if (!arg(s, 0, &path)) {
    qn::kit::logConversionFailure(&kSpineModule, line, "js_spine_SkeletonBinary_readSkeletonDataFile");
    return false;
  }
  return qn::spinejs::wrapOwned(self->readSkeletonDataFile(path), &s.rval());
}

bool binaryReadBytes(se::State& s) {
  const int line = __LINE__;
  if (!argCount(s, line, 1)) return false;
  auto* self = selfOf<spine::SkeletonBinary>(s);
  if (self == nullptr) return true;
  std::vector<uint8_t> bytes;
  // The runtime takes the length as a 32-bit count: more bytes than that cannot be passed whole.
  if (!arg(s, 0, &bytes) || bytes.size() > static_cast<size_t>(INT_MAX)) {
    qn::kit::logConversionFailure(&kSpineModule, line, "js_spine_SkeletonBinary_readSkeletonData");
    return false;
  }
  return qn::spinejs::wrapOwned(self->readSkeletonData(bytes.data(), static_cast<int>(bytes.size())), &s.rval());
}

// Attachments the loader makes for script belong to script until a skin takes them.
template <typename R, R* (spine::AttachmentLoader::*Make)(spine::Skin&, const spine::String&, const spine::String&)>
bool loaderNewWithPath(se::State& s, int line, const char* name) {
  if (!argCount(s, line, 3)) return false;
  auto* self = selfOf<spine::AttachmentLoader>(s);
  if (self == nullptr) return true;
  Present<spine::Skin*> skin;
  spine::String attachmentName;
  spine::String path;
  if (!arg(s, 0, &skin) || !arg(s, 1, &attachmentName) || !arg(s, 2, &path)) {
    qn::kit::logConversionFailure(&kSpineModule, line, name);
    return false;
  }
  return qn::spinejs::wrapOwned((self->*Make)(*skin.value, attachmentName, path), &s.rval());
}
template <typename R, R* (spine::AttachmentLoader::*Make)(spine::Skin&, const spine::String&)>
bool loaderNew(se::State& s, int line, const char* name) {
  if (!argCount(s, line, 2)) return false;
  auto* self = selfOf<spine::AttachmentLoader>(s);
  if (self == nullptr) return true;
  Present<spine::Skin*> skin;
  spine::String attachmentName;
  if (!arg(s, 0, &skin) || !arg(s, 1, &attachmentName)) {
    qn::kit::logConversionFailure(&kSpineModule, line, name);
    return false;
  }
  return qn::spinejs::wrapOwned((self->*Make)(*skin.value, attachmentName), &s.rval());
}
using L = spine::AttachmentLoader;
bool loaderNewRegion(se::State& s) {
  return loaderNewWithPath<spine::RegionAttachment, &L::newRegionAttachment>(
      s, __LINE__, "js_spine_AttachmentLoader_newRegionAttachment");
}
bool loaderNewMesh(se::State& s) {
  return loaderNewWithPath<spine::MeshAttachment, &L::newMeshAttachment>(s, __LINE__,
                                                                          "js_spine_AttachmentLoader_newMeshAttachment");
}
bool loaderNewBoundingBox(se::State& s) {
  return loaderNew<spine::BoundingBoxAttachment, &L::newBoundingBoxAttachment>(
      s, __LINE__, "js_spine_AttachmentLoader_newBoundingBoxAttachment");
}
bool loaderNewPath(se::State& s) {
  return loaderNew<spine::PathAttachment, &L::newPathAttachment>(s, __LINE__,
                                                                 "js_spine_AttachmentLoader_newPathAttachment");
}
bool loaderNewPoint(se::State& s) {
  return loaderNew<spine::PointAttachment, &L::newPointAttachment>(s, __LINE__,
                                                                   "js_spine_AttachmentLoader_newPointAttachment");
}
bool loaderNewClipping(se::State& s) {
  return loaderNew<spine::ClippingAttachment, &L::newClippingAttachment>(
      s, __LINE__, "js_spine_AttachmentLoader_newClippingAttachment");
}

spine::SkeletonBinary* newBinary(Present<spine::Atlas*> atlas) {
  return qn::spinejs::make<spine::SkeletonBinary, spine::Atlas*>(atlas.value);
}

// A texture handle goes to the loader only when the engine issued it (or it is 0).
bool textureLoaderUnload(se::State& s) {
  const int line = __LINE__;
  if (!argCount(s, line, 1)) return false;
  auto* self = selfOf<spine::TextureLoader>(s);
  if (self == nullptr) return true;
  void* texture = nullptr;
  if (!qn::spinejs::issuedHandleFrom(s.args()[0], &texture)) {
    qn::kit::logConversionFailure(&kSpineModule, line, "js_spine_TextureLoader_unload");
    return false;
  }
  self->unload(texture);
  return true;
}

}  // namespace

bool js_register_spine_SkeletonBinary(se::Object* ns) {
  using spine::SkeletonBinary;
  QN_KIT_BEGIN(spine, SkeletonBinary, spine::SkeletonBinary, "SkeletonBinary", nullptr);
  // The reader reads through its atlas: it keeps the atlas's script object alive.
  SPINE_CTOR_BODY(ctorExactKeepBody, &newBinary);
  QN_KIT_PROP_WO(scale, &SkeletonBinary::setScale);
  SPINE_RAW_METHOD(readSkeletonDataFile, &binaryReadFile);
  QN_KIT_METHOD(getError);
  SPINE_RAW_METHOD(readSkeletonData, &binaryReadBytes);
  QN_KIT_END();
}

bool js_register_spine_AttachmentLoader(se::Object* ns) {
  QN_KIT_BEGIN(spine, AttachmentLoader, spine::AttachmentLoader, "AttachmentLoader", nullptr);
  QN_KIT_METHOD_FN(configureAttachment,
                   +[](spine::AttachmentLoader& l, Present<spine::Attachment*> a) { l.configureAttachment(a.value); });
  SPINE_RAW_METHOD(newRegionAttachment, &loaderNewRegion);
  SPINE_RAW_METHOD(newMeshAttachment, &loaderNewMesh);
  SPINE_RAW_METHOD(newBoundingBoxAttachment, &loaderNewBoundingBox);
  SPINE_RAW_METHOD(newPathAttachment, &loaderNewPath);
  SPINE_RAW_METHOD(newPointAttachment, &loaderNewPoint);
  SPINE_RAW_METHOD(newClippingAttachment, &loaderNewClipping);
  QN_KIT_END();
}

bool js_register_spine_AtlasPage(se::Object* ns) {
  QN_KIT_BEGIN_RENAMED(spine, AtlasPage, TextureAtlasPage, spine::AtlasPage, "TextureAtlasPage", nullptr);
  SPINE_CTOR(&qn::spinejs::make<spine::AtlasPage, const spine::String&>);
  QN_KIT_FIELD(name);
  QN_KIT_FIELD(texturePath);
  QN_KIT_FIELD(format);
  QN_KIT_FIELD(minFilter);
  QN_KIT_FIELD(magFilter);
  QN_KIT_FIELD(uWrap);
  QN_KIT_FIELD(vWrap);
  QN_KIT_FIELD(width);
  QN_KIT_FIELD(height);
  QN_KIT_END();
}

bool js_register_spine_AtlasRegion(se::Object* ns) {
  using spine::AtlasRegion;
  QN_KIT_BEGIN_RENAMED(spine, AtlasRegion, TextureAtlasRegion, spine::AtlasRegion, "TextureAtlasRegion", nullptr);
  SPINE_CTOR_DEFAULT();
  QN_KIT_FIELD(page);
  QN_KIT_FIELD(name);
  QN_KIT_FIELD(x);
  QN_KIT_FIELD(y);
  QN_KIT_FIELD(width);
  QN_KIT_FIELD(height);
  QN_KIT_FIELD(u);
  QN_KIT_FIELD(v);
  QN_KIT_FIELD(u2);
  QN_KIT_FIELD(v2);
  QN_KIT_FIELD(offsetX);
  QN_KIT_FIELD(offsetY);
  QN_KIT_FIELD(originalWidth);
  QN_KIT_FIELD(originalHeight);
  QN_KIT_FIELD(index);
  QN_KIT_FIELD(rotate);
  QN_KIT_FIELD(degrees);
  // Assigning a list replaces the region's list (read whole first: a bad element leaves it as it was).
  QN_KIT_PROP(splits, +[](AtlasRegion& r) -> spine::Vector<int>& { return r.splits; },
              +[](AtlasRegion& r, spine::Vector<int> v) { r.splits = std::move(v); });
  QN_KIT_PROP(pads, +[](AtlasRegion& r) -> spine::Vector<int>& { return r.pads; },
              +[](AtlasRegion& r, spine::Vector<int> v) { r.pads = std::move(v); });
  QN_KIT_END();
}

bool js_register_spine_Atlas(se::Object* ns) {
  using spine::Atlas;
  QN_KIT_BEGIN_RENAMED(spine, Atlas, TextureAtlas, spine::Atlas, "TextureAtlas", nullptr);
  SPINE_CTOR_BODY(atlasCtorBody, nullptr);
  QN_KIT_METHOD(flipV);
  QN_KIT_METHOD(findRegion);
  QN_KIT_METHOD(getPages);
  QN_KIT_END();
}

bool js_register_spine_TextureLoader(se::Object* ns) {
  QN_KIT_BEGIN(spine, TextureLoader, spine::TextureLoader, "TextureLoader", nullptr);
  QN_KIT_METHOD_FN(load,
                   +[](spine::TextureLoader& l, Present<spine::AtlasPage*> page, const spine::String& path) {
                     l.load(*page.value, path);
                   });
  SPINE_RAW_METHOD(unload, &textureLoaderUnload);
  QN_KIT_END();
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
