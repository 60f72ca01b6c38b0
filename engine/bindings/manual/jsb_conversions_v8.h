#pragma once
// Math values read straight from the engine's values, by the rules (and reports) of their se::Value
// conversions, for hand-written bindings whose call wrapper leaves an argument unconverted: a plain object
// is read without an se::Object being made for it.
#include <v8.h>

namespace qn {
struct Vec3;
namespace conv {
bool vec3FromScript(v8::Local<v8::Value> from, qn::Vec3* to);
}  // namespace conv
}  // namespace qn
