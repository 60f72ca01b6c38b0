#pragma once
// Conversions of the classic pipeline's values that its script module needs beyond the kit's generic rules:
// a render queue's sort comparator made from a script function, and the copies of instanced items. The kit
// takes these conversions for exactly these types (the Convert specialisations at the end).
#include <cstdint>
#include <vector>

#include "bindings/jswrapper/SeApi.h"
#include "bindings/manual/jsb_conversions.h"
#include "renderer/pipeline/InstancedBuffer.h"
#include "renderer/pipeline/RenderQueue.h"

// A script function becomes a comparator that calls it with two views of the engine's sort records in place
// and the struct's script object as `this`; its answer counts as a bool (undefined, null, a throw: false).
// The views live for the call only: one kept afterwards is detached and reads nothing. Undefined and null
// clear the comparator; anything else is refused and the target keeps its comparator.
bool sevalue_to_native(const se::Value& from, qn::pipeline::RenderQueueSortFunc* to, se::Object* ctx);

namespace qn {
namespace pipeline_script {
// Memory the full-screen quad's 16 floats are written into: an ArrayBuffer, a typed array (from its offset)
// or a data holder's block holding at least 64 bytes; shorter memory and anything else are refused.
struct QuadFloats {
  uint8_t* data{nullptr};
};
// A debug-view composite mode: a number from 0 up; a negative mode is refused with a line.
struct CompositeMode {
  uint32_t value{0};
};
// An instanced buffer's items handed to script: one new copy per item, each holding its own references
// on the graphics objects it names (the buffer destroys and releases its own while script may keep the
// copy) and no pointer to the buffer's instance bytes (the buffer frees them).
struct InstancedItemCopies {
  std::vector<qn::pipeline::InstancedItem> items;
};
}  // namespace pipeline_script
}  // namespace qn
bool sevalue_to_native(const se::Value& from, qn::pipeline_script::QuadFloats* to, se::Object* ctx);
bool sevalue_to_native(const se::Value& from, qn::pipeline_script::CompositeMode* to, se::Object* ctx);
// A new array of new InstancedItem objects (see InstancedItemCopies).
bool native_to_sevalue(const qn::pipeline_script::InstancedItemCopies& from, se::Value* to, se::Object* ctx);

QN_KIT_CONVERT_FROM(qn::pipeline::RenderQueueSortFunc);
QN_KIT_CONVERT_FROM(qn::pipeline_script::QuadFloats);
QN_KIT_CONVERT_FROM(qn::pipeline_script::CompositeMode);
QN_KIT_CONVERT_TO(qn::pipeline_script::InstancedItemCopies);
