// Timeline data: frames, curves, property ids, and the animation that owns them.
#include <cfloat>
#include <cmath>

#include "spine/Timelines.h"

namespace spine {

// Stores the key frames of an animation's timelines and plays them on a skeleton. A timeline is
// sized once by its constructor and then filled frame by frame; a setter ignores an index outside
// that size. Frames lie flat in one float vector, time first and the frame's values after it, or
// hold only times beside a second vector of names, vertices, orders or events. Curve timelines
// also keep one curve per gap between frames. An Animation owns its timelines, wraps the time when
// looping and applies them in list order, while its static searches find a frame by time.
SPINE_RTTI_IMPL(Timeline, SpineObject)
SPINE_RTTI_IMPL(CurveTimeline, Timeline)
SPINE_RTTI_IMPL(TranslateTimeline, CurveTimeline)
SPINE_RTTI_IMPL(ScaleTimeline, TranslateTimeline)
SPINE_RTTI_IMPL(ShearTimeline, TranslateTimeline)
SPINE_RTTI_IMPL(RotateTimeline, CurveTimeline)
SPINE_RTTI_IMPL(ColorTimeline, CurveTimeline)
SPINE_RTTI_IMPL(TwoColorTimeline, CurveTimeline)
SPINE_RTTI_IMPL(AttachmentTimeline, Timeline)
SPINE_RTTI_IMPL(DeformTimeline, CurveTimeline)
SPINE_RTTI_IMPL(DrawOrderTimeline, Timeline)
SPINE_RTTI_IMPL(EventTimeline, Timeline)
SPINE_RTTI_IMPL(IkConstraintTimeline, CurveTimeline)
SPINE_RTTI_IMPL(TransformConstraintTimeline, CurveTimeline)
SPINE_RTTI_IMPL(PathConstraintPositionTimeline, CurveTimeline)
SPINE_RTTI_IMPL(PathConstraintSpacingTimeline, PathConstraintPositionTimeline)
SPINE_RTTI_IMPL(PathConstraintMixTimeline, CurveTimeline)
SPINE_RTTI_IMPL(Animation, SpineObject)

std::atomic<uint32_t> Timeline::editCount{0};

namespace {
// A zero or negative count gives no frames; casting a negative count directly would ask for an
// enormous size.
size_t framesOf(int frameCount) { return frameCount > 0 ? static_cast<size_t>(frameCount) : 0; }

// Writes values at frameIndex * n when the frame exists.
template <int N>
void store(Vector<float>& frames, size_t frameIndex, const float (&values)[N]) {
  // N must equal the timeline's ENTRIES, or values land across frame borders. The test compares
  // frame numbers, so a product that wrapped around for a huge index is never used.
  size_t at = frameIndex * N;
  if (frameIndex >= frames.size() / N) return;
  for (int i = 0; i < N; ++i) frames[at + i] = values[i];
}
}  // namespace

// A curve belongs to the gap after its frame, so 4 frames have 3 curves and the last frame has
// none. With one frame or fewer the vector stays empty and the curve setters do nothing.
CurveTimeline::CurveTimeline(int frameCount) {
  size_t segments = frameCount > 1 ? static_cast<size_t>(frameCount - 1) : 0;
  _curves.setSize(segments * BEZIER_SIZE, 0);
}

// Only the type slot at the start of the segment changes. Points left by an earlier setCurve stay
// behind it. noteKeyEdit runs even when the index is then ignored.
void CurveTimeline::setLinear(size_t frameIndex) {
  noteKeyEdit();
  if (frameIndex * BEZIER_SIZE < _curves.size()) _curves[frameIndex * BEZIER_SIZE] = LINEAR;
}

void CurveTimeline::setStepped(size_t frameIndex) {
  noteKeyEdit();
  if (frameIndex * BEZIER_SIZE < _curves.size()) _curves[frameIndex * BEZIER_SIZE] = STEPPED;
}

// Turns a cubic from (0,0) to (1,1) with the two given control points into a table of points, so
// that no cubic has to be evaluated later. The segment holds the type first, then x,y pairs.
void CurveTimeline::setCurve(size_t frameIndex, float cx1, float cy1, float cx2, float cy2) {
  noteKeyEdit();
  size_t i = frameIndex * BEZIER_SIZE;
  if (i >= _curves.size()) return;
  // Forward differences of the cubic at steps of 0.1.
  float tmpx = (-cx1 * 2 + cx2) * 0.03F, tmpy = (-cy1 * 2 + cy2) * 0.03F;
  // The third difference is constant for a cubic, which is why additions alone can step along it.
  // With cx1 = 0 and cx2 = 1, dddfx is -0.012, ddfx 0.048 and dfx 0.028, and 0.028 is the curve's
  // x at 0.1.
  float dddfx = ((cx1 - cx2) * 3 + 1) * 0.006F, dddfy = ((cy1 - cy2) * 3 + 1) * 0.006F;
  float ddfx = tmpx * 2 + dddfx, ddfy = tmpy * 2 + dddfy;
  float dfx = cx1 * 0.3F + tmpx + dddfx * 0.16666667F, dfy = cy1 * 0.3F + tmpy + dddfy * 0.16666667F;
  float x = dfx, y = dfy;
  // The increment moves i past the type slot, so n below is the start of the next segment.
  _curves[i++] = BEZIER;
  for (size_t n = i + BEZIER_SIZE - 1; i < n; i += 2) {
    _curves[i] = x;
    _curves[i + 1] = y;
    // The order matters: the first difference takes the second before that one is advanced, and x
    // takes the updated first. Continuing the example, dfx becomes 0.028 + 0.048 = 0.076 and x
    // becomes 0.104, the curve's value at 0.2.
    dfx += ddfx;
    dfy += ddfy;
    ddfx += dddfx;
    ddfy += dddfy;
    x += dfx;
    y += dfy;
  }
}

// The last frame has no curve and reports LINEAR, as does an index past the end.
float CurveTimeline::getCurveType(size_t frameIndex) {
  size_t i = frameIndex * BEZIER_SIZE;
  return i < _curves.size() ? _curves[i] : static_cast<float>(LINEAR);
}

TranslateTimeline::TranslateTimeline(int frameCount) : CurveTimeline(frameCount) {
  _frames.setSize(framesOf(frameCount) * ENTRIES, 0);
}
// For translation, x and y are offsets from the bone's setup position, which is added when the
// timeline is applied.
void TranslateTimeline::setFrame(int frameIndex, float time, float x, float y) {
  forgetKeyHint();
  if (frameIndex >= 0) store<3>(_frames, static_cast<size_t>(frameIndex), {time, x, y});
}
// The type sits above bit 24 and the bone index below it, so two timelines share an id when they
// drive the same property of the same bone. The subclasses for scale and shear override this to
// stay distinct from translation.
int TranslateTimeline::getPropertyId() { return (TimelineType_Translate << 24) + _boneIndex; }
int ScaleTimeline::getPropertyId() { return (TimelineType_Scale << 24) + _boneIndex; }
int ShearTimeline::getPropertyId() { return (TimelineType_Shear << 24) + _boneIndex; }

RotateTimeline::RotateTimeline(int frameCount) : CurveTimeline(frameCount) {
  _frames.setSize(framesOf(frameCount) * ENTRIES, 0);
}
// The angle is relative to the setup rotation. Between two frames the bone turns the shorter way:
// from 170 to -170 the difference of -340 wraps to 20, so it passes through 180. A turn of more
// than half a circle needs frames in between.
void RotateTimeline::setFrame(int frameIndex, float time, float degrees) {
  forgetKeyHint();
  if (frameIndex >= 0) store<2>(_frames, static_cast<size_t>(frameIndex), {time, degrees});
}
int RotateTimeline::getPropertyId() { return (TimelineType_Rotate << 24) + _boneIndex; }

ColorTimeline::ColorTimeline(int frameCount) : CurveTimeline(frameCount) {
  _frames.setSize(framesOf(frameCount) * ENTRIES, 0);
}
void ColorTimeline::setFrame(int frameIndex, float time, float r, float g, float b, float a) {
  forgetKeyHint();
  if (frameIndex >= 0) store<5>(_frames, static_cast<size_t>(frameIndex), {time, r, g, b, a});
}
int ColorTimeline::getPropertyId() { return (TimelineType_Color << 24) + _slotIndex; }

TwoColorTimeline::TwoColorTimeline(int frameCount) : CurveTimeline(frameCount) {
  _frames.setSize(framesOf(frameCount) * ENTRIES, 0);
}
void TwoColorTimeline::setFrame(int frameIndex, float time, float r, float g, float b, float a, float r2, float g2,
                                float b2) {
  forgetKeyHint();
  if (frameIndex >= 0) store<8>(_frames, static_cast<size_t>(frameIndex), {time, r, g, b, a, r2, g2, b2});
}
int TwoColorTimeline::getPropertyId() { return (TimelineType_TwoColor << 24) + _slotIndex; }

AttachmentTimeline::AttachmentTimeline(int frameCount) {
  _frames.setSize(framesOf(frameCount), 0);
  _attachmentNames.setSize(framesOf(frameCount), String());
}
// Both vectors have the same length, so one range check covers them.
void AttachmentTimeline::setFrame(int frameIndex, float time, const String& attachmentName) {
  if (frameIndex < 0 || static_cast<size_t>(frameIndex) >= _frames.size()) return;
  _frames[static_cast<size_t>(frameIndex)] = time;
  _attachmentNames[static_cast<size_t>(frameIndex)] = attachmentName;
}
int AttachmentTimeline::getPropertyId() { return (TimelineType_Attachment << 24) + static_cast<int>(_slotIndex); }

DeformTimeline::DeformTimeline(int frameCount) : CurveTimeline(frameCount) {
  _frames.setSize(framesOf(frameCount), 0);
  _frameVertices.setSize(framesOf(frameCount), Vector<float>());
}
void DeformTimeline::setFrame(int frameIndex, float time, Vector<float>& vertices) {
  forgetKeyHint();
  if (frameIndex < 0 || static_cast<size_t>(frameIndex) >= _frames.size()) return;
  _frames[static_cast<size_t>(frameIndex)] = time;
  _frameVertices[static_cast<size_t>(frameIndex)] = vertices;
}
// Without an attachment the id is built from the type and slot alone.
int DeformTimeline::getPropertyId() {
  int id = _attachment != nullptr ? _attachment->getId() : 0;
  return (TimelineType_Deform << 27) + id + _slotIndex;
}

DrawOrderTimeline::DrawOrderTimeline(int frameCount) {
  _frames.setSize(framesOf(frameCount), 0);
  _drawOrders.setSize(framesOf(frameCount), Vector<int>());
}
void DrawOrderTimeline::setFrame(size_t frameIndex, float time, Vector<int>& drawOrder) {
  if (frameIndex >= _frames.size()) return;
  _frames[frameIndex] = time;
  _drawOrders[frameIndex] = drawOrder;
}
// No index is added, so all draw order timelines have the same id.
int DrawOrderTimeline::getPropertyId() { return TimelineType_DrawOrder << 24; }

EventTimeline::EventTimeline(int frameCount) {
  _frames.setSize(framesOf(frameCount), 0);
  _events.setSize(framesOf(frameCount), nullptr);
}
// The timeline owns its events, so they must come from new and stand in one frame only. Unset
// frames are null, which delete accepts.
EventTimeline::~EventTimeline() {
  for (size_t i = 0; i < _events.size(); ++i) delete _events[i];
}
void EventTimeline::setFrame(size_t frameIndex, Event* event) {
  if (frameIndex >= _frames.size() || event == nullptr) return;
  // The time is taken from the event now; changing the event's time later does not move the frame.
  _frames[frameIndex] = event->getTime();
  _events[frameIndex] = event;
}
int EventTimeline::getPropertyId() { return TimelineType_Event << 24; }

IkConstraintTimeline::IkConstraintTimeline(int frameCount) : CurveTimeline(frameCount) {
  _frames.setSize(framesOf(frameCount) * ENTRIES, 0);
}
// The bend direction and both flags become floats so that the whole frame fits the flat vector;
// the flags are stored as 1 or 0.
void IkConstraintTimeline::setFrame(int frameIndex, float time, float mix, float softness, int bendDirection,
                                    bool compress, bool stretch) {
  forgetKeyHint();
  if (frameIndex >= 0) {
    store<6>(_frames, static_cast<size_t>(frameIndex),
             {time, mix, softness, static_cast<float>(bendDirection), compress ? 1.F : 0.F, stretch ? 1.F : 0.F});
  }
}
int IkConstraintTimeline::getPropertyId() { return (TimelineType_IkConstraint << 24) + _ikConstraintIndex; }

TransformConstraintTimeline::TransformConstraintTimeline(int frameCount) : CurveTimeline(frameCount) {
  _frames.setSize(framesOf(frameCount) * ENTRIES, 0);
}
void TransformConstraintTimeline::setFrame(size_t frameIndex, float time, float rotateMix, float translateMix,
                                           float scaleMix, float shearMix) {
  forgetKeyHint();
  store<5>(_frames, frameIndex, {time, rotateMix, translateMix, scaleMix, shearMix});
}
int TransformConstraintTimeline::getPropertyId() {
  return (TimelineType_TransformConstraint << 24) + _transformConstraintIndex;
}

PathConstraintPositionTimeline::PathConstraintPositionTimeline(int frameCount) : CurveTimeline(frameCount) {
  _frames.setSize(framesOf(frameCount) * ENTRIES, 0);
}
void PathConstraintPositionTimeline::setFrame(int frameIndex, float time, float value) {
  forgetKeyHint();
  if (frameIndex >= 0) store<2>(_frames, static_cast<size_t>(frameIndex), {time, value});
}
int PathConstraintPositionTimeline::getPropertyId() {
  return (TimelineType_PathConstraintPosition << 24) + _pathConstraintIndex;
}
int PathConstraintSpacingTimeline::getPropertyId() {
  return (TimelineType_PathConstraintSpacing << 24) + _pathConstraintIndex;
}

PathConstraintMixTimeline::PathConstraintMixTimeline(int frameCount) : CurveTimeline(frameCount) {
  _frames.setSize(framesOf(frameCount) * ENTRIES, 0);
}
void PathConstraintMixTimeline::setFrame(int frameIndex, float time, float rotateMix, float translateMix) {
  forgetKeyHint();
  if (frameIndex >= 0) store<3>(_frames, static_cast<size_t>(frameIndex), {time, rotateMix, translateMix});
}
int PathConstraintMixTimeline::getPropertyId() { return (TimelineType_PathConstraintMix << 24) + _pathConstraintIndex; }

Animation::Animation(const String& name, Vector<Timeline*>& timelines, float duration)
    : _timelines(timelines), _duration(duration), _name(name) {}

// The animation deletes the timelines it was given, so callers must not delete them or share them
// with another animation.
Animation::~Animation() {
  for (size_t i = 0; i < _timelines.size(); ++i) delete _timelines[i];
}

bool Animation::hasTimeline(int id) {
  for (size_t i = 0; i < _timelines.size(); ++i) {
    if (_timelines[i]->getPropertyId() == id) return true;
  }
  return false;
}

void Animation::apply(Skeleton& skeleton, float lastTime, float time, bool loop, Vector<Event*>* pEvents, float alpha,
                      MixBlend blend, MixDirection direction) {
  if (loop && _duration != 0) {
    // With duration 2, time 5 becomes 1 and lastTime 3.5 becomes 1.5; a lastTime greater than time
    // thus shows that the loop restarted. A time of exactly 2 becomes 0. The zero duration is
    // excluded because fmod by zero gives NaN.
    time = std::fmod(time, _duration);
    // A negative lastTime passes through unchanged.
    if (lastTime > 0) lastTime = std::fmod(lastTime, _duration);
  }
  for (size_t i = 0; i < _timelines.size(); ++i) {
    _timelines[i]->apply(skeleton, lastTime, time, pEvents, alpha, blend, direction);
  }
}

// Returns the offset in values of the first frame later than target, given frames sorted by time.
// Frame 0 is never considered, so the frame before the result always exists. If no frame is later,
// the result is the last frame, so callers must handle times outside the range themselves.
int Animation::binarySearch(Vector<float>& values, float target, int step) {
  int n = static_cast<int>(values.size()) / step;
  if (n < 2) return step;
  int lo = 1, hi = n - 1;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    // Equality moves on, so a target exactly on a frame yields the next one. For times 0, 1, 2, 3
    // and target 1, mid 2 sets hi to 2, then mid 1 sets lo to 2, and frame 2 is returned.
    if (values[static_cast<size_t>(mid * step)] <= target) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo * step;
}

int Animation::binarySearch(Vector<float>& values, float target) { return binarySearch(values, target, 1); }

// Unlike binarySearch, this also tests the first frame, and returns -1 when no frame is later than
// target.
int Animation::linearSearch(Vector<float>& values, float target, int step) {
  for (size_t i = 0, last = values.size() - static_cast<size_t>(step); i <= last; i += static_cast<size_t>(step)) {
    if (values[i] > target) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace spine
