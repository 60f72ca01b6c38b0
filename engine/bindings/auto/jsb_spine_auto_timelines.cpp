// The skeletal-animation module: the curve timeline and the timelines built on it (colour, two-colour,
// deform, translate, scale, shear, rotate, IK, path and transform constraint), and the draw-order timeline.
// Frame counts and frame indexes are checked before the runtime sizes or writes its lists.
#include "bindings/auto/jsb_spine_auto_classes.h"
// The module of this source's reports, named again here: in a batch the header is read once.
#undef QN_KIT_MODULE
#define QN_KIT_MODULE ::qn::spinejs::kSpineModule

using qn::kit::Present;

// Binds the shared base of the curve timelines. It makes no constructor entry, and classes that
// name js_spine_CurveTimeline_proto as parent get these calls through the prototype chain, so that
// prototype must exist before they are registered.
bool js_register_spine_CurveTimeline(se::Object* ns) {
  using spine::CurveTimeline;
  QN_KIT_BEGIN(spine, CurveTimeline, spine::CurveTimeline, "CurveTimeline", js_spine_Timeline_proto);
  QN_KIT_METHOD(getFrameCount);
  // A curve describes the span from one frame to the next, so in the spine runtime a timeline of 4
  // frames has 3 curves, indexes 0 to 2. The flag true marks these five bindings; the setFrame
  // bindings below pass false.
  SPINE_FRAME_METHOD(setLinear, true, &CurveTimeline::setLinear);
  SPINE_FRAME_METHOD(setStepped, true, &CurveTimeline::setStepped);
  SPINE_FRAME_METHOD(setCurve, true, &CurveTimeline::setCurve);
  SPINE_FRAME_METHOD(getCurvePercent, true, &CurveTimeline::getCurvePercent);
  SPINE_FRAME_METHOD(getCurveType, true, &CurveTimeline::getCurveType);
  QN_KIT_END();
}

bool js_register_spine_ColorTimeline(se::Object* ns) {
  using spine::ColorTimeline;
  QN_KIT_BEGIN(spine, ColorTimeline, spine::ColorTimeline, "ColorTimeline", js_spine_CurveTimeline_proto);
  SPINE_CURVE_FRAME_CTOR(ColorTimeline);
  SPINE_GS(slotIndex, SlotIndex);
  // A flat list of five numbers a frame: time, red, green, blue, alpha. Frame 2 thus starts at
  // element 10. The property is read-only, so scripts write through setFrame.
  QN_KIT_PROP_RO(frames, &ColorTimeline::getFrames);
  SPINE_FRAME_METHOD(setFrame, false, &ColorTimeline::setFrame);
  QN_KIT_END();
}

bool js_register_spine_DeformTimeline(se::Object* ns) {
  using spine::DeformTimeline;
  QN_KIT_BEGIN(spine, DeformTimeline, spine::DeformTimeline, "DeformTimeline", js_spine_CurveTimeline_proto);
  SPINE_CURVE_FRAME_CTOR(DeformTimeline);
  SPINE_GS(slotIndex, SlotIndex);
  QN_KIT_PROP_RO(frames, &DeformTimeline::getFrames);
  // The script name differs from the getter: frameVertices reads getVertices, which holds one
  // vertex list for each frame.
  QN_KIT_PROP_RO(frameVertices, &DeformTimeline::getVertices);
  QN_KIT_PROP_RO(attachment, &DeformTimeline::getAttachment);
  QN_KIT_METHOD(setAttachment);
  SPINE_FRAME_METHOD(setFrame, false, &DeformTimeline::setFrame);
  QN_KIT_END();
}

// Derives from the plain timeline prototype, since a draw order switches at a frame and has no
// curve. It therefore takes SPINE_FRAME_CTOR and not the curve form that the other constructors
// here use.
bool js_register_spine_DrawOrderTimeline(se::Object* ns) {
  using spine::DrawOrderTimeline;
  QN_KIT_BEGIN(spine, DrawOrderTimeline, spine::DrawOrderTimeline, "DrawOrderTimeline", js_spine_Timeline_proto);
  SPINE_FRAME_CTOR(DrawOrderTimeline);
  QN_KIT_PROP_RO(frames, &DrawOrderTimeline::getFrames);
  // One list of slot indexes for each frame; an empty list stands for the setup pose order.
  QN_KIT_PROP_RO(drawOrders, &DrawOrderTimeline::getDrawOrders);
  // Bound here as well, because the curve timeline's getFrameCount is not on this class's
  // prototype chain.
  QN_KIT_METHOD(getFrameCount);
  SPINE_FRAME_METHOD(setFrame, false, &DrawOrderTimeline::setFrame);
  QN_KIT_END();
}

bool js_register_spine_IkConstraintTimeline(se::Object* ns) {
  using spine::IkConstraintTimeline;
  QN_KIT_BEGIN(spine, IkConstraintTimeline, spine::IkConstraintTimeline, "IkConstraintTimeline",
               js_spine_CurveTimeline_proto);
  SPINE_CURVE_FRAME_CTOR(IkConstraintTimeline);
  SPINE_FRAME_METHOD(setFrame, false, &IkConstraintTimeline::setFrame);
  QN_KIT_END();
}

// Adds only construction; the curve calls come from the parent prototype. No member pointer is
// named, so no using line is needed.
bool js_register_spine_PathConstraintMixTimeline(se::Object* ns) {
  QN_KIT_BEGIN(spine, PathConstraintMixTimeline, spine::PathConstraintMixTimeline, "PathConstraintMixTimeline",
               js_spine_CurveTimeline_proto);
  SPINE_CURVE_FRAME_CTOR(PathConstraintMixTimeline);
  QN_KIT_END();
}

bool js_register_spine_PathConstraintPositionTimeline(se::Object* ns) {
  using spine::PathConstraintPositionTimeline;
  QN_KIT_BEGIN(spine, PathConstraintPositionTimeline, spine::PathConstraintPositionTimeline,
               "PathConstraintPositionTimeline", js_spine_CurveTimeline_proto);
  SPINE_CURVE_FRAME_CTOR(PathConstraintPositionTimeline);
  SPINE_FRAME_METHOD(setFrame, false, &PathConstraintPositionTimeline::setFrame);
  QN_KIT_END();
}

// The parent is PathConstraintPositionTimeline, whose setFrame serves spacing values as well; its
// prototype has to exist before this runs.
bool js_register_spine_PathConstraintSpacingTimeline(se::Object* ns) {
  QN_KIT_BEGIN(spine, PathConstraintSpacingTimeline, spine::PathConstraintSpacingTimeline,
               "PathConstraintSpacingTimeline", js_spine_PathConstraintPositionTimeline_proto);
  SPINE_CURVE_FRAME_CTOR(PathConstraintSpacingTimeline);
  QN_KIT_END();
}

bool js_register_spine_TranslateTimeline(se::Object* ns) {
  using spine::TranslateTimeline;
  QN_KIT_BEGIN(spine, TranslateTimeline, spine::TranslateTimeline, "TranslateTimeline", js_spine_CurveTimeline_proto);
  SPINE_CURVE_FRAME_CTOR(TranslateTimeline);
  SPINE_FRAME_METHOD(setFrame, false, &TranslateTimeline::setFrame);
  QN_KIT_END();
}

bool js_register_spine_TwoColorTimeline(se::Object* ns) {
  using spine::TwoColorTimeline;
  QN_KIT_BEGIN(spine, TwoColorTimeline, spine::TwoColorTimeline, "TwoColorTimeline", js_spine_CurveTimeline_proto);
  SPINE_CURVE_FRAME_CTOR(TwoColorTimeline);
  SPINE_GS(slotIndex, SlotIndex);
  SPINE_FRAME_METHOD(setFrame, false, &TwoColorTimeline::setFrame);
  QN_KIT_END();
}

bool js_register_spine_RotateTimeline(se::Object* ns) {
  using spine::RotateTimeline;
  QN_KIT_BEGIN(spine, RotateTimeline, spine::RotateTimeline, "RotateTimeline", js_spine_CurveTimeline_proto);
  SPINE_CURVE_FRAME_CTOR(RotateTimeline);
  SPINE_GS(boneIndex, BoneIndex);
  // Two numbers a frame, time and angle in degrees, so frame 3 starts at element 6.
  QN_KIT_PROP_RO(frames, &RotateTimeline::getFrames);
  SPINE_FRAME_METHOD(setFrame, false, &RotateTimeline::setFrame);
  QN_KIT_END();
}

// Scale shares the translate layout of time, x and y, so setFrame comes from TranslateTimeline's
// prototype and only the constructor is its own.
bool js_register_spine_ScaleTimeline(se::Object* ns) {
  QN_KIT_BEGIN(spine, ScaleTimeline, spine::ScaleTimeline, "ScaleTimeline", js_spine_TranslateTimeline_proto);
  SPINE_CURVE_FRAME_CTOR(ScaleTimeline);
  QN_KIT_END();
}

// As with scale, frames are written by the inherited setFrame; here x and y are shear angles.
bool js_register_spine_ShearTimeline(se::Object* ns) {
  QN_KIT_BEGIN(spine, ShearTimeline, spine::ShearTimeline, "ShearTimeline", js_spine_TranslateTimeline_proto);
  SPINE_CURVE_FRAME_CTOR(ShearTimeline);
  QN_KIT_END();
}

bool js_register_spine_TransformConstraintTimeline(se::Object* ns) {
  using spine::TransformConstraintTimeline;
  QN_KIT_BEGIN(spine, TransformConstraintTimeline, spine::TransformConstraintTimeline, "TransformConstraintTimeline",
               js_spine_CurveTimeline_proto);
  SPINE_CURVE_FRAME_CTOR(TransformConstraintTimeline);
  SPINE_FRAME_METHOD(setFrame, false, &TransformConstraintTimeline::setFrame);
  QN_KIT_END();
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
