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

}  // namespace kit
}  // namespace qn
