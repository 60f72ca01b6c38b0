#pragma once
// Direct answers for hand-written members called every frame. The usual call of such a member (its receiver
// a wrapper of the member's class, every argument of the kind the member expects) is read straight from
// the engine's call: no se::Value per argument, no pooled argument array, no State. Every other call (a
// wrong count, a foreign receiver, an argument to report) goes on to the member's call wrapper, which
// answers and reports it as before, so the direct path never changes what a call does.
#include <cstdint>

#include <v8-array-buffer.h>
#include <v8-function-callback.h>
#include <v8-internal.h>
#include <v8-typed-array.h>

#include "bindings/jswrapper/SeApi.h"
#include "bindings/jswrapper/v8/WrappedSet.h"
#include "bindings/kit/Kit.h"

namespace qn {
namespace manual {
namespace direct {

// The se::Object a value wraps: only objects that can hold an internal field are looked at (the instance
// kind is read inline, no call into the engine; other kinds of object take the call wrapper); null for
// anything else.
inline se::Object* wrapperOf(v8::Local<v8::Value> v) {
  using I = v8::internal::Internals;
  const v8::internal::Address raw = *reinterpret_cast<const v8::internal::Address*>(*v);
  if (!I::HasHeapObjectTag(raw)) return nullptr;
  // The kinds of object that can hold internal fields: plain objects and the API objects of templates.
  const int type = I::GetInstanceType(raw);
  if (type != I::kJSSpecialApiObjectType && (type < I::kJSObjectType || type > I::kLastJSApiObjectType)) return nullptr;
  return se::internal::unwrapInline(v.As<v8::Object>());
}

// The native object of a wrapper of cls (or of a derived class); null for anything else, a wrapper without
// a native object included.
inline void* nativeOf(v8::Local<v8::Value> v, const se::Class* cls) {
  se::Object* obj = wrapperOf(v);
  if (obj == nullptr || !qn::kit::isOfClass(obj, cls)) return nullptr;
  return obj->getPrivateData();
}

// A small integer that is not negative (what the call wrapper's number rule reads as the same count).
inline bool countOf(v8::Local<v8::Value> v, uint64_t* out) {
  using I = v8::internal::Internals;
  const v8::internal::Address raw = *reinterpret_cast<const v8::internal::Address*>(*v);
  if (I::HasHeapObjectTag(raw)) return false;
  const int value = I::SmiValue(raw);
  if (value < 0) return false;
  *out = static_cast<uint64_t>(value);
  return true;
}

// The bytes of a typed array (its view from the offset); false for anything else.
inline bool typedBytesOf(v8::Local<v8::Value> v, uint8_t** data, size_t* length) {
  if (!v->IsTypedArray()) return false;
  v8::Local<v8::TypedArray> view = v.As<v8::TypedArray>();
  *data = static_cast<uint8_t*>(view->Buffer()->Data()) + view->ByteOffset();
  *length = view->ByteLength();
  return true;
}

// The bytes of an ArrayBuffer (all of them) or of a typed array; false for anything else.
inline bool bytesOf(v8::Local<v8::Value> v, uint8_t** data, size_t* length) {
  if (typedBytesOf(v, data, length)) return true;
  if (!v->IsArrayBuffer()) return false;
  v8::Local<v8::ArrayBuffer> ab = v.As<v8::ArrayBuffer>();
  *data = static_cast<uint8_t*>(ab->Data());
  *length = ab->ByteLength();
  return true;
}

}  // namespace direct
}  // namespace manual
}  // namespace qn
