#pragma once
// The one shared place for conversions between script values and the engine's value types: tagged
// values, math and geometry types, byte buffers and typed views. Every binding module (generated or
// hand-written) includes this header instead of another module's file. Each family member is an explicit
// overload; both directions return true on success.
//
// Reports: a precondition report is two ERROR lines, "jsb: ERROR: File %s: Line: %d, Function: %s\n" and
// then the message, written only when the log level is ERROR or more verbose.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/Data.h"
#include "base/RefCounted.h"
#include "base/Value.h"
#include "bindings/jswrapper/SeApi.h"
#include "bindings/kit/Convert.h"
#include "bindings/manual/jsb_conversions_typed_array.h"

namespace qn {
struct Vec2;
struct Vec3;
struct Vec4;
class Quaternion;
struct Color;
struct Size;
struct Rect;
class Mat3;
class Mat4;
class ArrayBuffer;
namespace gfx {
struct Rect;
}  // namespace gfx
struct NativeDep;
namespace extension {
struct ManifestAsset;
}  // namespace extension
namespace network {
class DownloadTask;
}  // namespace network
namespace geometry {
class AABB;
class Plane;
class Frustum;
class Spline;
}  // namespace geometry
namespace middleware {
class Texture2D;
}  // namespace middleware

// The skeletal-animation binding's page textures: atlas page file name to its middleware texture, one
// counted reference per entry.
using AtlasTextureMap = std::unordered_map<std::string, IntrusivePtr<middleware::Texture2D>>;
}  // namespace qn

// The class global of "JSBNativeDataHolder": how every pointer conversion recognises a data holder.
extern se::Class* js_qn_JSBNativeDataHolder_class;
extern se::Object* js_qn_JSBNativeDataHolder_proto;
// The class global of the middleware "Texture2D": how the atlas texture map recognises a page texture.
extern se::Class* js_qn_middleware_Texture2D_class;
extern se::Object* js_qn_middleware_Texture2D_proto;

namespace spine {
class String;
struct SkeletonPoint;
template <typename T>
class Vector;
}  // namespace spine

namespace qn {
namespace conv {
// Source path printed by this unit's reports.
extern const char* const kConversionsSource;
// The two-line precondition report (gated by the log level).
void reportPrecondition(const char* file, int line, const char* function, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 4, 5)))
#endif
    ;
// The most elements a list conversion takes from a script array. A length is only a number a script sets
// (`a.length = 1e9` on an empty array), and the native loop over it can be neither stopped nor made
// cheaper by the holes, so a longer array is refused before anything is allocated or read. Lists that
// long travel as typed arrays or ArrayBuffers, which are copied whole and have no such bound.
constexpr uint32_t kMaxListLength = 1U << 24;
// True when an array of `length` elements may be converted; otherwise the precondition report "an array
// of <length> elements is longer than the 16777216 a list conversion takes" and false.
bool listLengthFits(uint32_t length);
}  // namespace conv
}  // namespace qn

// ---- numbers read from text ----------------------------------------------------------------------
namespace qn {
namespace conv {
// The number a value stands for: a Number as is, a Boolean 1 or 0, undefined and null 0, a 64-bit
// integer converted, an object 0. Text is read as the decimal number at its start (after blanks):
// "2.5" and "12px" read 2.5 and 12 ("0x10" reads 0, its decimal start); text without a decimal number at
// its start ("abc", "", "-", "Infinity") or with one beyond the double range ("1e400") gives false, like
// any refused value.
bool numberFrom(const se::Value& v, double* out);
// The same rule for the text alone.
bool numberFromText(const char* text, double* out);
}  // namespace conv

// A pointer to primitive data with its byte length and the script object that owns the memory (an
// ArrayBuffer, a typed array or a "JSBNativeDataHolder"); the length travels with the pointer so that
// a callee that reads a fixed or computed size can check it first.
struct ScriptBytes {
  uint8_t* data{nullptr};
  size_t length{0};
  se::Object* source{nullptr};  // not referenced: valid for the call
};
}  // namespace qn

// ArrayBuffer (all its bytes), typed array (its view, from the view's offset) or native data holder (the
// block it holds, null and 0 once destroyed); any other value, a value that is not an object included,
// gives false.
bool sevalue_to_native(const se::Value& from, qn::ScriptBytes* to, se::Object* ctx);
namespace qn {
// The same rule read from the engine's value (the binding kit reads ScriptBytes parameters this way): no
// se::Object is made for the argument, so `source` is null for a buffer or typed array (a native data
// holder's is its wrapper). A binding that keeps the memory's owner reads its parameter through se::Value.
bool v8value_to_native(v8::Local<v8::Value> from, ScriptBytes* to, se::Object* ctx);
}  // namespace qn

// ---- tagged values --------------------------------------------------------------------------------
bool sevalue_to_native(const se::Value& from, qn::Value* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, qn::ValueMap* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, qn::ValueVector* to, se::Object* ctx);
bool native_to_sevalue(const qn::Value& from, se::Value* to, se::Object* ctx);
bool native_to_sevalue(const qn::ValueMap& from, se::Value* to, se::Object* ctx);
bool native_to_sevalue(const qn::ValueMapIntKey& from, se::Value* to, se::Object* ctx);
bool native_to_sevalue(const qn::ValueVector& from, se::Value* to, se::Object* ctx);

// ---- records handed to script (new plain objects, properties in the record's order) ---------------
bool native_to_sevalue(const qn::extension::ManifestAsset& from, se::Value* to, se::Object* ctx);
bool native_to_sevalue(const qn::network::DownloadTask& from, se::Value* to, se::Object* ctx);
bool native_to_sevalue(const qn::NativeDep& from, se::Value* to, se::Object* ctx);

// ---- the skeletal-animation runtime's strings -----------------------------------------------------
// A String value only (anything else: false, target unchanged); a target already holding the very
// characters of the script string is left alone.
bool sevalue_to_native(const se::Value& from, spine::String* to, se::Object* ctx);
namespace spine {
// The same rule read from the engine's value (the binding kit reads runtime-string parameters this way): the
// text is copied once, with no se::Value string on the way.
bool v8value_to_native(v8::Local<v8::Value> from, String* to, se::Object* ctx);
}  // namespace spine
// A String, or Null for a string without a buffer.
bool native_to_sevalue(const spine::String& from, se::Value* to, se::Object* ctx);
bool native_to_sevalue(const spine::Vector<spine::String>& from, se::Value* to, se::Object* ctx);
// The runtime's point: "x", "y" (a wrapped point is copied whole; not an object: the Vec2 message).
bool sevalue_to_native(const se::Value& from, spine::SkeletonPoint* to, se::Object* ctx);
// {x, y} as Numbers, no "type".
bool native_to_sevalue(const spine::SkeletonPoint& from, se::Value* to, se::Object* ctx);

// ---- math and geometry ----------------------------------------------------------------------------
bool sevalue_to_native(const se::Value& from, qn::Vec2* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, qn::Vec3* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, qn::Vec4* to, se::Object* ctx);
namespace qn {
// The same rules read from the engine's value (the binding kit reads Vec3 and Vec4 parameters this way): a
// plain object's components are read straight from it with cached names, no se::Object made for it; wrappers,
// Proxies and values that are not objects take the se::Value rule above (copy, refusal and report alike).
bool v8value_to_native(v8::Local<v8::Value> from, Vec3* to, se::Object* ctx);
bool v8value_to_native(v8::Local<v8::Value> from, Vec4* to, se::Object* ctx);
}  // namespace qn
bool sevalue_to_native(const se::Value& from, qn::Quaternion* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, qn::Color* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, qn::Size* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, qn::Rect* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, qn::Mat3* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, qn::Mat4* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, qn::geometry::AABB* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, qn::geometry::Plane* to, se::Object* ctx);
// Converts into the existing plane the pointer designates (a null pointer converts nothing: false).
bool sevalue_to_native(const se::Value& from, qn::geometry::Plane** to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, qn::geometry::Frustum* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, qn::geometry::Spline* to, se::Object* ctx);
// A list of Vec3 (undefined or null: empty; elements that fail are reported and left default).
bool sevalue_to_native(const se::Value& from, std::vector<qn::Vec3>* to, se::Object* ctx);

bool native_to_sevalue(const qn::Size& from, se::Value* to, se::Object* ctx);
bool native_to_sevalue(const qn::Rect& from, se::Value* to, se::Object* ctx);
// The graphics layer's integer rectangle: "x", "y" signed, "width", "height" unsigned; no "type".
bool sevalue_to_native(const se::Value& from, qn::gfx::Rect* to, se::Object* ctx);
bool native_to_sevalue(const qn::gfx::Rect& from, se::Value* to, se::Object* ctx);

namespace qn {
namespace conv {
// The frustum's list members: elements 0-5 into the existing planes, 0-7 into the vertices.
bool frustumPlanesFromScript(const se::Value& from, geometry::Frustum* to, se::Object* ctx);
bool frustumVerticesFromScript(const se::Value& from, geometry::Frustum* to, se::Object* ctx);
}  // namespace conv
}  // namespace qn

// ---- byte buffers and typed views -----------------------------------------------------------------
bool sevalue_to_native(const se::Value& from, qn::Data* to, se::Object* ctx);
bool native_to_sevalue(const qn::Data& from, se::Value* to, se::Object* ctx);
bool Data_to_Uint8Array(const qn::Data& from, se::Value* to);
bool sevalue_to_native(const se::Value& from, qn::ArrayBuffer** to, se::Object* ctx);
bool native_to_sevalue(const qn::ArrayBuffer& from, se::Value* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, std::vector<uint8_t>* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, qn::TypedArray* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, qn::IndexArray* to, se::Object* ctx);
// One typed-array field (a dynamic geometry's channel): an object is attached as the field's script typed
// array (rooted, its buffer, offset and length read anew; the element type is not examined); undefined and
// null detach it; a value that is not a typed array fails and keeps the field. To script: the attached
// typed array itself, null when none.
bool sevalue_to_native(const se::Value& from, qn::TypedArrayTemp<float>* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, qn::TypedArrayTemp<uint16_t>* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, qn::TypedArrayTemp<uint32_t>* to, se::Object* ctx);
bool native_to_sevalue(const qn::TypedArrayTemp<float>& from, se::Value* to, se::Object* ctx);
bool native_to_sevalue(const qn::TypedArrayTemp<uint16_t>& from, se::Value* to, se::Object* ctx);
bool native_to_sevalue(const qn::TypedArrayTemp<uint32_t>& from, se::Value* to, se::Object* ctx);
// Page textures: every own key of the object that contains ".png" sets its entry to the texture its value
// wraps (one reference gained, a replaced entry's released); other keys are skipped and entries the object
// does not name stay. A value that is not an object, keys that cannot be read, or a ".png" key whose value
// is not a wrapper of a middleware texture empties the map (its references released) and gives false.
bool sevalue_to_native(const se::Value& from, qn::AtlasTextureMap* to, se::Object* ctx);

// ---- the binding kit's conversions of these types (bindings/kit/Convert.h) ------------------------
QN_KIT_CONVERT_FROM_V8(qn::ScriptBytes);
QN_KIT_CONVERT(qn::Value);
QN_KIT_CONVERT(qn::ValueMap);
QN_KIT_CONVERT(qn::ValueVector);
QN_KIT_CONVERT_TO(qn::ValueMapIntKey);
// Read by its fields from script; handed out by its conversion.
template <>
struct qn::kit::Convert<qn::extension::ManifestAsset> {
  static constexpr bool record = true;
  QN_KIT_CONVERT_TO_MEMBER_(qn::extension::ManifestAsset)
};
QN_KIT_CONVERT_TO(qn::network::DownloadTask);
QN_KIT_CONVERT_TO(qn::NativeDep);
QN_KIT_CONVERT_V8(spine::String);
QN_KIT_CONVERT_TO(spine::Vector<spine::String>);
QN_KIT_CONVERT(spine::SkeletonPoint);
QN_KIT_CONVERT_FROM(qn::Vec2);
QN_KIT_CONVERT_FROM_V8(qn::Vec3);
QN_KIT_CONVERT_FROM_V8(qn::Vec4);
QN_KIT_CONVERT_FROM(qn::Quaternion);
QN_KIT_CONVERT_FROM(qn::Color);
QN_KIT_CONVERT(qn::Size);
QN_KIT_CONVERT(qn::Rect);
QN_KIT_CONVERT_FROM(qn::Mat3);
QN_KIT_CONVERT_FROM(qn::Mat4);
QN_KIT_CONVERT_FROM(qn::geometry::AABB);
QN_KIT_CONVERT_FROM(qn::geometry::Plane);
QN_KIT_CONVERT_FROM(qn::geometry::Frustum);
QN_KIT_CONVERT_FROM(qn::geometry::Spline);
QN_KIT_CONVERT_FROM(std::vector<qn::Vec3>);
QN_KIT_CONVERT(qn::gfx::Rect);
QN_KIT_CONVERT(qn::Data);
QN_KIT_CONVERT_FROM(std::vector<uint8_t>);
QN_KIT_CONVERT(qn::TypedArrayTemp<float>);
QN_KIT_CONVERT(qn::TypedArrayTemp<uint16_t>);
QN_KIT_CONVERT(qn::TypedArrayTemp<uint32_t>);
QN_KIT_CONVERT_FROM(qn::AtlasTextureMap);

// ---- one named property into one member -----------------------------------------------------------
namespace qn {
namespace conv {
void reportMissingProperty(const char* name);
void reportPropertyFailed(const char* name);
}  // namespace conv
}  // namespace qn

// Reads the property `name` (cached name) of obj into *member with the member's conversion. Missing:
// "Property '%s' is not set"; present but not convertible: "Convert property '%s' failed"; both leave the
// member as it was and give false. `tmp` is the caller's reused temporary.
template <typename T>
bool set_member_field(se::Object* obj, T* member, const char* name, se::Value& tmp, se::Object* ctx) {
  if (!obj->getProperty(name, &tmp, true)) {
    qn::conv::reportMissingProperty(name);
    return false;
  }
  T converted(*member);
  if (!sevalue_to_native(tmp, &converted, ctx)) {
    qn::conv::reportPropertyFailed(name);
    return false;
  }
  *member = converted;
  return true;
}
