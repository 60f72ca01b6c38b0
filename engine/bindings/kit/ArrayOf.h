// A script array made from a list of values in one step.
#pragma once

#include <cstddef>

#include "bindings/jswrapper/SeApi.h"

namespace qn {
namespace kit {

// A new array (reference count 1, as se::Object::createArrayObject) holding values[0..n); null when a value
// has no script form. The engine builds it from the elements at once, with no store per index: a list of
// existing wrappers costs little more than the lookups that found them.
se::Object* newArrayOf(const se::Value* values, size_t n);

// The same for a list of wrappers: objects[i] null stands for null. The caller keeps every object alive
// until this returns (existing wrappers are kept by their natives; new ones by the caller's values).
se::Object* newArrayOfObjects(se::Object* const* objects, size_t n);

// ---- arrays as a call's result ----------------------------------------------------------------------
// A list result needs no se::Object of its own: the bound call hands the engine's array straight back.
// While a ResultSlot is open, a new array stored into that call's result value goes into the call's
// engine result instead (the value itself stays undefined); stored anywhere else it is an se::Object as
// before.

// Writes element i of the list at `list` as an engine value; an empty handle means the element has no
// script form (the array is then not made).
using ElementWriter = void (*)(const void* list, size_t i, v8::Isolate* isolate, v8::Local<v8::Value>* out);

// A new array of n elements written by `write` into *out (see above); false, *out undefined, when an element
// has no script form or no engine is running.
bool setNewArray(se::Value* out, const void* list, size_t n, ElementWriter write);
// The same over values and over wrappers (null for null), as newArrayOf and newArrayOfObjects.
bool setNewArrayOf(se::Value* out, const se::Value* values, size_t n);
bool setNewArrayOfObjects(se::Value* out, se::Object* const* objects, size_t n);

// An existing wrapper's engine object, or an element value as the engine sees it.
void objectToV8(se::Object* obj, v8::Isolate* isolate, v8::Local<v8::Value>* out);
void valueToV8(const se::Value& v, v8::Isolate* isolate, v8::Local<v8::Value>* out);

namespace detail {
// The result slot open now (null when none) and its call.
extern se::Value* gResultSlot;
extern const v8::FunctionCallbackInfo<v8::Value>* gResultInfo;
}  // namespace detail

// Marks s.rval() as the result slot of the call being answered for the scope's life (script thread; scopes
// nest with the calls). Outside a call wrapper (no engine call info) no slot is open inside it.
class ResultSlot {
 public:
  explicit ResultSlot(se::State& s) : _prevSlot(detail::gResultSlot), _prevInfo(detail::gResultInfo) {
    detail::gResultInfo = s.v8Info();
    detail::gResultSlot = s.v8Info() != nullptr ? &s.rval() : nullptr;
  }
  ~ResultSlot() {
    detail::gResultSlot = _prevSlot;
    detail::gResultInfo = _prevInfo;
  }
  ResultSlot(const ResultSlot&) = delete;
  ResultSlot& operator=(const ResultSlot&) = delete;

 private:
  se::Value* _prevSlot;
  const v8::FunctionCallbackInfo<v8::Value>* _prevInfo;
};

}  // namespace kit
}  // namespace qn
