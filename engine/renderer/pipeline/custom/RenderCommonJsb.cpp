/*
 * Converts script objects into the native light and pair records. Each conversion refuses a value
 * that is not an object, then reads properties by name; a missing, undefined or null property
 * leaves its field alone, so what the caller put in the record acts as the default. Resolve, copy
 * and move pairs share one template that fills a copy and commits it at the end, while light infos
 * and upload pairs are written field by field. A refusal is reported with the record's name and
 * returned as false.
 */
#include "renderer/pipeline/custom/RenderCommonJsb.h"

#include <cstdint>
#include <vector>

#include "bindings/manual/jsb_conversions.h"
#include "renderer/pipeline/custom/RenderCommonTypes.h"
#include "scene/Light.h"
#include "scene/ReflectionProbe.h"

namespace {

constexpr const char* kSource = "renderer/pipeline/custom/RenderCommonJsb";

// The line comes from the caller, because __LINE__ in here would give the same number for every
// failure.
void reportFailed(int line, const char* record) {
  qn::conv::reportPrecondition(kSource, line, "sevalue_to_native", " Convert parameter to %s failed !", record);
}

// The property, or nothing when it is missing, undefined or null (the field then keeps its value).
bool present(se::Object* obj, const char* name, se::Value* v) {
  return obj->getProperty(name, v, true) && !v->isNullOrUndefined();
}

// A resource name: text, or a number read as its text (the module's rule for every name); anything else
// would name some other resource, so it fails the element.
bool nameOf(const se::Value& v, qn::render::PmrString* field) {
  if (v.isString()) {
    const std::string& text = v.toString();
    field->assign(text.data(), text.size());
    return true;
  }
  if (v.isNumber()) {
    const std::string text = v.toStringForce();
    field->assign(text.data(), text.size());
    return true;
  }
  return false;
}

// Returns false, and clears ok, only for a property that is present but cannot be a name; an
// absent one counts as success. Nothing here sets ok to true, so the caller has to start it that
// way.
bool readString(se::Object* obj, const char* name, qn::render::PmrString* field, bool* ok) {
  se::Value v;
  if (!present(obj, name, &v)) return true;
  if (!nameOf(v, field)) {
    *ok = false;
    return false;
  }
  return true;
}

// A number cannot fail the element: whatever is present goes through toUint32, and nothing is
// reported.
void readU32(se::Object* obj, const char* name, uint32_t* field) {
  se::Value v;
  if (present(obj, name, &v)) *field = v.toUint32();
}

// The native object of a script object of cls (or a class derived from it); null for anything else.
void* nativeOf(const se::Value& v, se::Class* cls) {
  // A null cls ends like an object of a foreign class, so the callers report both the same way.
  if (cls == nullptr || !v.isObject()) return nullptr;
  se::Object* obj = v.toObject();
  if (obj->getClass() != cls && !obj->isInstanceOf(cls)) return nullptr;
  return obj->getPrivateData();
}

// The line is that of the calling overload, which tells the pair types apart in the report.
template <typename Pair>
bool convertPair(const se::Value& from, Pair* to, const char* record, int line) {
  if (!from.isObject()) {
    reportFailed(line, record);
    return false;
  }
  se::Object* obj = from.toObject();
  bool ok = true;
  // Starts from the record's present values, so absent properties keep them and a refused name
  // leaves the record as it was. Using the record's own allocator lets the final move take the
  // strings over instead of copying them.
  Pair result(*to, to->get_allocator());
  // The && stops at the first refused name: with a bad source neither the target nor the numbers
  // are read, and a single report follows below.
  if (readString(obj, "source", &result.source, &ok) && readString(obj, "target", &result.target, &ok)) {
    if constexpr (std::is_same_v<Pair, qn::render::ResolvePair>) {
      readU32(obj, "resolveFlags", &result.resolveFlags);
      readU32(obj, "mode", &result.mode);
      readU32(obj, "mode1", &result.mode1);
    } else if constexpr (std::is_same_v<Pair, qn::render::CopyPair>) {
      readU32(obj, "mipLevels", &result.mipLevels);
      readU32(obj, "numSlices", &result.numSlices);
      readU32(obj, "sourceMostDetailedMip", &result.sourceMostDetailedMip);
      readU32(obj, "sourceFirstSlice", &result.sourceFirstSlice);
      readU32(obj, "sourcePlaneSlice", &result.sourcePlaneSlice);
      readU32(obj, "targetMostDetailedMip", &result.targetMostDetailedMip);
      readU32(obj, "targetFirstSlice", &result.targetFirstSlice);
      readU32(obj, "targetPlaneSlice", &result.targetPlaneSlice);
    } else {
      // MovePair takes this branch; it has no source mip, slice or plane fields to read.
      readU32(obj, "mipLevels", &result.mipLevels);
      readU32(obj, "numSlices", &result.numSlices);
      readU32(obj, "targetMostDetailedMip", &result.targetMostDetailedMip);
      readU32(obj, "targetFirstSlice", &result.targetFirstSlice);
      readU32(obj, "targetPlaneSlice", &result.targetPlaneSlice);
    }
  }
  if (!ok) {
    reportFailed(line, record);
    return false;
  }
  *to = std::move(result);
  return true;
}

}  // namespace

bool sevalue_to_native(const se::Value& from, qn::render::LightInfo* to, se::Object* /*ctx*/) {
  if (!from.isObject()) {
    reportFailed(__LINE__, "LightInfo");
    return false;
  }
  se::Object* obj = from.toObject();
  // Only script objects that wrap a native light (a reflection probe) are taken: any other object would be
  // read as a native pointer it is not.
  se::Value light;
  se::Value probe;
  qn::scene::Light* nativeLight = nullptr;
  qn::scene::ReflectionProbe* nativeProbe = nullptr;
  const bool hasLight = present(obj, "light", &light);
  const bool hasProbe = present(obj, "probe", &probe);
  if (hasLight) {
    nativeLight = static_cast<qn::scene::Light*>(nativeOf(light, se::JSBClassRegistry::find<qn::scene::Light>()));
    if (nativeLight == nullptr) {
      reportFailed(__LINE__, "LightInfo");
      return false;
    }
  }
  if (hasProbe) {
    nativeProbe = static_cast<qn::scene::ReflectionProbe*>(
        nativeOf(probe, se::JSBClassRegistry::find<qn::scene::ReflectionProbe>()));
    if (nativeProbe == nullptr) {
      reportFailed(__LINE__, "LightInfo");
      return false;
    }
  }
  // Written only once both handles have passed, so a good light next to a bad probe changes
  // nothing. A null from the script counts as absent and keeps the old pointer rather than
  // clearing it.
  if (hasLight) to->light = nativeLight;
  if (hasProbe) to->probe = nativeProbe;
  readU32(obj, "level", &to->level);
  se::Value culled;
  if (present(obj, "culledByLight", &culled)) {
    // Any number but zero counts as true: 0.5 and 2 give true, 0 gives false. Other types go by
    // toBoolean.
    to->culledByLight = culled.isNumber() ? culled.toDouble() != 0.0 : culled.toBoolean();
  }
  return true;
}

bool sevalue_to_native(const se::Value& from, qn::render::ResolvePair* to, se::Object* /*ctx*/) {
  return convertPair(from, to, "ResolvePair", __LINE__);
}

bool sevalue_to_native(const se::Value& from, qn::render::CopyPair* to, se::Object* /*ctx*/) {
  return convertPair(from, to, "CopyPair", __LINE__);
}

bool sevalue_to_native(const se::Value& from, qn::render::MovePair* to, se::Object* /*ctx*/) {
  return convertPair(from, to, "MovePair", __LINE__);
}

// Unlike the other pairs, this one is written directly as its properties are read, and a failure
// does not stop the later ones.
bool sevalue_to_native(const se::Value& from, qn::render::UploadPair* to, se::Object* ctx) {
  if (!from.isObject()) {
    reportFailed(__LINE__, "UploadPair");
    return false;
  }
  se::Object* obj = from.toObject();
  bool result = true;
  se::Value source;
  // The type of the source field picks the overload for the bytes; this is the one place where ctx
  // is handed on.
  if (present(obj, "source", &source)) result = sevalue_to_native(source, &to->source, ctx);
  // A failed byte conversion still lets the other properties through; the result reports it.
  se::Value target;
  if (present(obj, "target", &target) && !nameOf(target, &to->target)) {
    reportFailed(__LINE__, "UploadPair");
    result = false;
  }
  readU32(obj, "mipLevels", &to->mipLevels);
  readU32(obj, "numSlices", &to->numSlices);
  readU32(obj, "targetMostDetailedMip", &to->targetMostDetailedMip);
  readU32(obj, "targetFirstSlice", &to->targetFirstSlice);
  readU32(obj, "targetPlaneSlice", &to->targetPlaneSlice);
  return result;
}
