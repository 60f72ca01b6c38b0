#pragma once
// Conversions of the classic pipeline's values that its script module needs beyond the kit's generic rules:
// a render queue's sort comparator made from a script function. Included before the kit's header, so the
// kit takes these overloads for exactly these types.
#include "bindings/jswrapper/SeApi.h"
#include "renderer/pipeline/RenderQueue.h"

// A script function becomes a comparator that calls it with two views of the engine's sort records in place
// and the struct's script object as `this`; its answer counts as a bool (undefined, null, a throw: false).
// The views live for the call only: one kept afterwards is detached and reads nothing. Undefined and null
// clear the comparator; anything else is refused and the target keeps its comparator.
bool sevalue_to_native(const se::Value& from, qn::pipeline::RenderQueueSortFunc* to, se::Object* ctx);
