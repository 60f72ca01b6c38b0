#pragma once
// The skeletal-animation module: the namespace object "spine" and its 73 classes (register_all_spine,
// declared with the module list in bindings/manual/jsb_module_register.h), the module's rules, the
// ownership of script-made runtime objects and the listener conversions the engine's skeletal objects use.
#include <functional>
#include <string>

#include "bindings/auto/jsb_spine_auto_conversions.h"

namespace spine {
class Event;
class TrackEntry;
}  // namespace spine

// Per class: js_spine_<Class>_class / js_spine_<Class>_proto (native names; nested names joined with "_").
#define QN_SPINE_CLASSES(X)                                                                                \
  X(MathUtil) X(Interpolation) X(PowInterpolation) X(PowOutInterpolation) X(Timeline) X(Animation)           \
  X(AnimationStateListenerObject) X(TrackEntry) X(EventQueueEntry) X(EventQueue) X(AnimationState)           \
  X(AnimationStateData) X(Attachment) X(AttachmentTimeline) X(VertexAttachment) X(BoundingBoxAttachment)    \
  X(Bone) X(BoneData) X(ClippingAttachment) X(Color) X(CurveTimeline) X(ColorTimeline) X(DeformTimeline)    \
  X(DrawOrderTimeline) X(Event) X(EventData) X(EventTimeline) X(ConstraintData) X(IkConstraint)              \
  X(IkConstraintData) X(IkConstraintTimeline) X(MeshAttachment) X(PathAttachment) X(PathConstraint)         \
  X(PathConstraintData) X(PathConstraintMixTimeline) X(PathConstraintPositionTimeline)                      \
  X(PathConstraintSpacingTimeline) X(PointAttachment) X(RegionAttachment) X(TranslateTimeline)              \
  X(TwoColorTimeline) X(RotateTimeline) X(ScaleTimeline) X(ShearTimeline) X(Skeleton) X(Slot) X(Skin)       \
  X(Skin_AttachmentMap) X(Skin_AttachmentMap_Entry) X(Skin_AttachmentMap_Entries) X(SkeletonBounds)         \
  X(Polygon) X(SkeletonData) X(SlotData) X(SkeletonBinary) X(AttachmentLoader) X(AtlasPage) X(AtlasRegion)  \
  X(Atlas) X(TextureLoader) X(TransformConstraint) X(TransformConstraintData)                              \
  X(TransformConstraintTimeline) X(VertexEffect) X(JitterVertexEffect) X(SwirlVertexEffect)                 \
  X(VertexEffectDelegate) X(SkeletonRenderer) X(SkeletonAnimation) X(SkeletonDataMgr)                       \
  X(SkeletonCacheAnimation) X(SkeletonCacheMgr)

#define QN_SPINE_DECLARE(N)                  \
  QN_KIT_DECLARE_CLASS_GLOBALS(spine, N)     \
  bool js_register_spine_##N(se::Object* ns);
QN_SPINE_CLASSES(QN_SPINE_DECLARE)
#undef QN_SPINE_DECLARE

bool register_all_spine(se::Object* global);

// Listener conversions (undefined and null clear; a function keeps its function rooted and its owner
// counted, and is called and released on the script thread only; anything else fails).
bool sevalue_to_native(const se::Value& from, std::function<void(spine::TrackEntry*)>* to, se::Object* owner);
bool sevalue_to_native(const se::Value& from, std::function<void(spine::TrackEntry*, spine::Event*)>* to,
                       se::Object* owner);
bool sevalue_to_native(const se::Value& from, std::function<void(int)>* to, se::Object* owner);
bool sevalue_to_native(const se::Value& from, std::function<void(std::string)>* to, se::Object* owner);
