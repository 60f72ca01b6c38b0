/*
 * Expands the RTTI macro once per data class, pairing each with its direct base, which must match
 * the header's inheritance.
 */
#include "spine/Data.h"

namespace spine {

SPINE_RTTI_IMPL(BoneData, SpineObject)
SPINE_RTTI_IMPL(SlotData, SpineObject)
SPINE_RTTI_IMPL(EventData, SpineObject)
SPINE_RTTI_IMPL(Event, SpineObject)
SPINE_RTTI_IMPL(ConstraintData, SpineObject)
SPINE_RTTI_IMPL(IkConstraintData, ConstraintData)
SPINE_RTTI_IMPL(TransformConstraintData, ConstraintData)
SPINE_RTTI_IMPL(PathConstraintData, ConstraintData)

}  // namespace spine
