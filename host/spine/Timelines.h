#pragma once
// Timelines: keyed values over time, each for one property of a bone, slot, constraint or the skeleton.
// Frames live in one float list with a fixed stride; curves shape each segment (linear, stepped, bezier).
#include <atomic>
#include <cstdint>

#include "spine/Attachments.h"
#include "spine/Data.h"
#include "spine/SpineObject.h"
#include "spine/SpineString.h"
#include "spine/Vector.h"

namespace spine {

class Skeleton;
class PathConstraint;

// Scripts may store any number in these fields: the fixed underlying type keeps every value defined.
enum MixBlend : int { MixBlend_Setup = 0, MixBlend_First, MixBlend_Replace, MixBlend_Add };
enum MixDirection : int { MixDirection_In = 0, MixDirection_Out };

enum TimelineType : int {
  TimelineType_Rotate = 0,
  TimelineType_Translate,
  TimelineType_Scale,
  TimelineType_Shear,
  TimelineType_Attachment,
  TimelineType_Color,
  TimelineType_Deform,
  TimelineType_Event,
  TimelineType_DrawOrder,
  TimelineType_IkConstraint,
  TimelineType_TransformConstraint,
  TimelineType_PathConstraintPosition,
  TimelineType_PathConstraintSpacing,
  TimelineType_PathConstraintMix,
  TimelineType_TwoColor
};

class Timeline : public SpineObject {
  SPINE_RTTI_DECL
 public:
  // Counts edits of any curve timeline's keys or curves and of any animation's timeline list, so plans
  // made from them (see AnimationState) know when to be made again.
  static uint32_t keyEdits() { return editCount.load(std::memory_order_relaxed); }
  static void noteKeyEdit() { editCount.fetch_add(1, std::memory_order_relaxed); }

  // Poses the skeleton for time; events fired after lastTime up to time are appended to pEvents.
  virtual void apply(Skeleton& skeleton, float lastTime, float time, Vector<Event*>* pEvents, float alpha,
                     MixBlend blend, MixDirection direction) = 0;
  // The property keyed: the timeline type and the index of what it keys.
  virtual int getPropertyId() = 0;

 private:
  static std::atomic<uint32_t> editCount;
};

// Where a time falls among a curve timeline's keys: no keys, before the first, at or past the last, or
// between two (the key after the time, the linear fraction from the key before, and that fraction shaped
// by the segment's curve).
struct KeyedTime {
  enum Where : int { NoKeys = 0, BeforeFirst, AtLast, Between };
  Where where;
  int key;
  float fraction;
  float percent;
};

class CurveTimeline : public Timeline {
  SPINE_RTTI_DECL
 public:
  static constexpr int LINEAR = 0;
  static constexpr int STEPPED = 1;
  static constexpr int BEZIER = 2;
  static constexpr int BEZIER_SIZE = 10 * 2 - 1;

  explicit CurveTimeline(int frameCount);

  size_t getFrameCount() const { return _curves.size() / BEZIER_SIZE + 1; }
  void setLinear(size_t frameIndex);
  void setStepped(size_t frameIndex);
  // Normalised control points of the segment after the frame.
  void setCurve(size_t frameIndex, float cx1, float cy1, float cx2, float cy2);
  // The shaped fraction of the segment after the frame (inline: sampled for every key of every frame).
  float getCurvePercent(size_t frameIndex, float percent) {
    percent = percent < 0 ? 0 : (percent > 1 ? 1 : percent);
    size_t i = frameIndex * BEZIER_SIZE;
    if (i >= _curves.size()) return percent;
    const float* curves = _curves.buffer();
    float type = curves[i];
    if (type == LINEAR) return percent;
    if (type == STEPPED) return 0;
    ++i;
    float x = 0;
    for (size_t start = i, n = i + BEZIER_SIZE - 1; i < n; i += 2) {
      x = curves[i];
      if (x >= percent) {
        if (i == start) return x > 0 ? curves[i + 1] * percent / x : 0;
        float prevX = curves[i - 2], prevY = curves[i - 1];
        return prevY + (curves[i + 1] - prevY) * (percent - prevX) / (x - prevX);
      }
    }
    float y = curves[i - 1];
    return x < 1 ? y + (1 - y) * (percent - x) / (1 - x) : y;
  }
  float getCurveType(size_t frameIndex);
  // Mutable curves: plans grouping timelines by their curves are made again.
  Vector<float>& getCurves() {
    noteKeyEdit();
    return _curves;
  }
  const Vector<float>& curves() const { return _curves; }

  // Where time falls among frames (Entries floats a key, the time first). A NaN time counts as past the
  // last key.
  template <int Entries>
  KeyedTime locate(const Vector<float>& frames, float time);
  // The same place shaped by this timeline's curve instead: for a timeline whose keys are at the same times.
  KeyedTime shapedLike(const KeyedTime& at) {
    KeyedTime k = at;
    if (k.where == KeyedTime::Between) k.percent = getCurvePercent(static_cast<size_t>(k.key - 1), k.fraction);
    return k;
  }

  // Animation::search<Step> over this timeline's frames, starting from the segment the last search found
  // (time mostly advances a little frame to frame). Same answer as the bisection for any frames.
  template <int Step>
  int findKey(const Vector<float>& frames, float time);

 protected:
  // Frames are about to change: what was learnt about them no longer holds.
  void forgetKeyHint() {
    _keyHint.store(0, std::memory_order_relaxed);
    noteKeyEdit();
  }

  Vector<float> _curves;  // per segment: type, then nine x,y samples for a bezier

 private:
  // See Animation::searchFrom. Shared by every skeleton the timeline poses, so atomic (relaxed: any value
  // another thread leaves is still only a hint, checked before use).
  std::atomic<int> _keyHint{0};
};

class TranslateTimeline : public CurveTimeline {
  SPINE_RTTI_DECL
 public:
  static constexpr int ENTRIES = 3;
  explicit TranslateTimeline(int frameCount);
  void apply(Skeleton& skeleton, float lastTime, float time, Vector<Event*>* pEvents, float alpha, MixBlend blend,
             MixDirection direction) override;
  int getPropertyId() override;
  void setFrame(int frameIndex, float time, float x, float y);
  KeyedTime locate(float time) { return CurveTimeline::locate<ENTRIES>(_frames, time); }
  // apply with the keys' place already found (by locate, or shapedLike from a timeline keyed at the same times).
  void applyAt(Skeleton& skeleton, const KeyedTime& at, float alpha, MixBlend blend);
  SPINE_PROPERTY(int, BoneIndex, _boneIndex)
  // Mutable frames: the key hint is dropped, since the caller may reorder them.
  Vector<float>& getFrames() {
    forgetKeyHint();
    return _frames;
  }
  const Vector<float>& frames() const { return _frames; }

 protected:
  static constexpr int PREV_TIME = -3, PREV_X = -2, PREV_Y = -1, X = 1, Y = 2;
  // The keyed x, y at a place after the first key.
  void sample(const KeyedTime& at, float& x, float& y);
  Vector<float> _frames;
  int _boneIndex{0};
};

class ScaleTimeline : public TranslateTimeline {
  SPINE_RTTI_DECL
 public:
  explicit ScaleTimeline(int frameCount) : TranslateTimeline(frameCount) {}
  void apply(Skeleton& skeleton, float lastTime, float time, Vector<Event*>* pEvents, float alpha, MixBlend blend,
             MixDirection direction) override;
  void applyAt(Skeleton& skeleton, const KeyedTime& at, float alpha, MixBlend blend, MixDirection direction);
  int getPropertyId() override;
};

class ShearTimeline : public TranslateTimeline {
  SPINE_RTTI_DECL
 public:
  explicit ShearTimeline(int frameCount) : TranslateTimeline(frameCount) {}
  void apply(Skeleton& skeleton, float lastTime, float time, Vector<Event*>* pEvents, float alpha, MixBlend blend,
             MixDirection direction) override;
  void applyAt(Skeleton& skeleton, const KeyedTime& at, float alpha, MixBlend blend);
  int getPropertyId() override;
};

class RotateTimeline : public CurveTimeline {
  SPINE_RTTI_DECL
 public:
  static constexpr int ENTRIES = 2;
  explicit RotateTimeline(int frameCount);
  void apply(Skeleton& skeleton, float lastTime, float time, Vector<Event*>* pEvents, float alpha, MixBlend blend,
             MixDirection direction) override;
  int getPropertyId() override;
  void setFrame(int frameIndex, float time, float degrees);
  KeyedTime locate(float time) { return CurveTimeline::locate<ENTRIES>(_frames, time); }
  // apply with the keys' place already found (by locate, or shapedLike from a timeline keyed at the same times).
  void applyAt(Skeleton& skeleton, const KeyedTime& at, float alpha, MixBlend blend);
  SPINE_PROPERTY(int, BoneIndex, _boneIndex)
  // Mutable frames: the key hint is dropped, since the caller may reorder them.
  Vector<float>& getFrames() {
    forgetKeyHint();
    return _frames;
  }
  const Vector<float>& frames() const { return _frames; }

 private:
  Vector<float> _frames;
  int _boneIndex{0};
};

class ColorTimeline : public CurveTimeline {
  SPINE_RTTI_DECL
 public:
  static constexpr int ENTRIES = 5;
  explicit ColorTimeline(int frameCount);
  void apply(Skeleton& skeleton, float lastTime, float time, Vector<Event*>* pEvents, float alpha, MixBlend blend,
             MixDirection direction) override;
  int getPropertyId() override;
  void setFrame(int frameIndex, float time, float r, float g, float b, float a);
  SPINE_PROPERTY(int, SlotIndex, _slotIndex)
  // Mutable frames: the key hint is dropped, since the caller may reorder them.
  Vector<float>& getFrames() {
    forgetKeyHint();
    return _frames;
  }

 private:
  Vector<float> _frames;
  int _slotIndex{0};
};

class TwoColorTimeline : public CurveTimeline {
  SPINE_RTTI_DECL
 public:
  static constexpr int ENTRIES = 8;
  explicit TwoColorTimeline(int frameCount);
  void apply(Skeleton& skeleton, float lastTime, float time, Vector<Event*>* pEvents, float alpha, MixBlend blend,
             MixDirection direction) override;
  int getPropertyId() override;
  void setFrame(int frameIndex, float time, float r, float g, float b, float a, float r2, float g2, float b2);
  SPINE_PROPERTY(int, SlotIndex, _slotIndex)
  // Mutable frames: the key hint is dropped, since the caller may reorder them.
  Vector<float>& getFrames() {
    forgetKeyHint();
    return _frames;
  }

 private:
  Vector<float> _frames;
  int _slotIndex{0};
};

class AttachmentTimeline : public Timeline {
  SPINE_RTTI_DECL
 public:
  explicit AttachmentTimeline(int frameCount);
  void apply(Skeleton& skeleton, float lastTime, float time, Vector<Event*>* pEvents, float alpha, MixBlend blend,
             MixDirection direction) override;
  int getPropertyId() override;
  // An empty name hides the attachment.
  void setFrame(int frameIndex, float time, const String& attachmentName);
  size_t getSlotIndex() const { return _slotIndex; }
  void setSlotIndex(size_t inValue) { _slotIndex = inValue; }
  Vector<float>& getFrames() { return _frames; }
  Vector<String>& getAttachmentNames() { return _attachmentNames; }
  size_t getFrameCount() const { return _frames.size(); }

 private:
  void setAttachment(Skeleton& skeleton, size_t slotIndex, const String& name);
  size_t _slotIndex{0};
  Vector<float> _frames;
  Vector<String> _attachmentNames;
};

class DeformTimeline : public CurveTimeline {
  SPINE_RTTI_DECL
 public:
  explicit DeformTimeline(int frameCount);
  void apply(Skeleton& skeleton, float lastTime, float time, Vector<Event*>* pEvents, float alpha, MixBlend blend,
             MixDirection direction) override;
  int getPropertyId() override;
  // Unweighted: absolute positions; weighted: offsets to the bind positions; empty: the setup shape.
  void setFrame(int frameIndex, float time, Vector<float>& vertices);
  SPINE_PROPERTY(int, SlotIndex, _slotIndex)
  // Mutable frames: the key hint is dropped, since the caller may reorder them.
  Vector<float>& getFrames() {
    forgetKeyHint();
    return _frames;
  }
  Vector<Vector<float>>& getVertices() { return _frameVertices; }
  VertexAttachment* getAttachment() { return _attachment; }
  void setAttachment(VertexAttachment* inValue) { _attachment = inValue; }

 private:
  int _slotIndex{0};
  Vector<float> _frames;
  Vector<Vector<float>> _frameVertices;
  VertexAttachment* _attachment{nullptr};
};

class DrawOrderTimeline : public Timeline {
  SPINE_RTTI_DECL
 public:
  explicit DrawOrderTimeline(int frameCount);
  void apply(Skeleton& skeleton, float lastTime, float time, Vector<Event*>* pEvents, float alpha, MixBlend blend,
             MixDirection direction) override;
  int getPropertyId() override;
  // drawOrder lists slot indices in draw order; an empty list means the setup order.
  void setFrame(size_t frameIndex, float time, Vector<int>& drawOrder);
  Vector<float>& getFrames() { return _frames; }
  Vector<Vector<int>>& getDrawOrders() { return _drawOrders; }
  size_t getFrameCount() const { return _frames.size(); }

 private:
  Vector<float> _frames;
  Vector<Vector<int>> _drawOrders;
};

class EventTimeline : public Timeline {
  SPINE_RTTI_DECL
 public:
  explicit EventTimeline(int frameCount);
  ~EventTimeline() override;
  void apply(Skeleton& skeleton, float lastTime, float time, Vector<Event*>* pEvents, float alpha, MixBlend blend,
             MixDirection direction) override;
  int getPropertyId() override;
  // The timeline owns its events; the previous pointer of the frame is replaced, not deleted.
  void setFrame(size_t frameIndex, Event* event);
  Vector<float>& getFrames() { return _frames; }
  Vector<Event*>& getEvents() { return _events; }
  size_t getFrameCount() const { return _frames.size(); }

 private:
  Vector<float> _frames;
  Vector<Event*> _events;
};

class IkConstraintTimeline : public CurveTimeline {
  SPINE_RTTI_DECL
 public:
  static constexpr int ENTRIES = 6;
  explicit IkConstraintTimeline(int frameCount);
  void apply(Skeleton& skeleton, float lastTime, float time, Vector<Event*>* pEvents, float alpha, MixBlend blend,
             MixDirection direction) override;
  int getPropertyId() override;
  void setFrame(int frameIndex, float time, float mix, float softness, int bendDirection, bool compress, bool stretch);
  SPINE_PROPERTY(int, IkConstraintIndex, _ikConstraintIndex)
  // Mutable frames: the key hint is dropped, since the caller may reorder them.
  Vector<float>& getFrames() {
    forgetKeyHint();
    return _frames;
  }

 private:
  int _ikConstraintIndex{0};
  Vector<float> _frames;
};

class TransformConstraintTimeline : public CurveTimeline {
  SPINE_RTTI_DECL
 public:
  static constexpr int ENTRIES = 5;
  explicit TransformConstraintTimeline(int frameCount);
  void apply(Skeleton& skeleton, float lastTime, float time, Vector<Event*>* pEvents, float alpha, MixBlend blend,
             MixDirection direction) override;
  int getPropertyId() override;
  void setFrame(size_t frameIndex, float time, float rotateMix, float translateMix, float scaleMix, float shearMix);
  SPINE_PROPERTY(int, TransformConstraintIndex, _transformConstraintIndex)
  // Mutable frames: the key hint is dropped, since the caller may reorder them.
  Vector<float>& getFrames() {
    forgetKeyHint();
    return _frames;
  }

 private:
  int _transformConstraintIndex{0};
  Vector<float> _frames;
};

class PathConstraintPositionTimeline : public CurveTimeline {
  SPINE_RTTI_DECL
 public:
  static constexpr int ENTRIES = 2;
  explicit PathConstraintPositionTimeline(int frameCount);
  void apply(Skeleton& skeleton, float lastTime, float time, Vector<Event*>* pEvents, float alpha, MixBlend blend,
             MixDirection direction) override;
  int getPropertyId() override;
  void setFrame(int frameIndex, float time, float value);
  SPINE_PROPERTY(int, PathConstraintIndex, _pathConstraintIndex)
  // Mutable frames: the key hint is dropped, since the caller may reorder them.
  Vector<float>& getFrames() {
    forgetKeyHint();
    return _frames;
  }

 protected:
  float sample(float time);
  // Keys one value of the constraint (its position here, its spacing in the spacing timeline).
  void applyValue(Skeleton& skeleton, float time, float alpha, MixBlend blend,
                  float (PathConstraintData::*setupValue)() const, float (PathConstraint::*value)() const,
                  void (PathConstraint::*setValue)(float));
  int _pathConstraintIndex{0};
  Vector<float> _frames;
};

class PathConstraintSpacingTimeline : public PathConstraintPositionTimeline {
  SPINE_RTTI_DECL
 public:
  explicit PathConstraintSpacingTimeline(int frameCount) : PathConstraintPositionTimeline(frameCount) {}
  void apply(Skeleton& skeleton, float lastTime, float time, Vector<Event*>* pEvents, float alpha, MixBlend blend,
             MixDirection direction) override;
  int getPropertyId() override;
};

class PathConstraintMixTimeline : public CurveTimeline {
  SPINE_RTTI_DECL
 public:
  static constexpr int ENTRIES = 3;
  explicit PathConstraintMixTimeline(int frameCount);
  void apply(Skeleton& skeleton, float lastTime, float time, Vector<Event*>* pEvents, float alpha, MixBlend blend,
             MixDirection direction) override;
  int getPropertyId() override;
  void setFrame(int frameIndex, float time, float rotateMix, float translateMix);
  SPINE_PROPERTY(int, PathConstraintIndex, _pathConstraintIndex)
  // Mutable frames: the key hint is dropped, since the caller may reorder them.
  Vector<float>& getFrames() {
    forgetKeyHint();
    return _frames;
  }

 private:
  int _pathConstraintIndex{0};
  Vector<float> _frames;
};

class Animation : public SpineObject {
  SPINE_RTTI_DECL
 public:
  // Keeps a copy of the timeline list and owns the timelines.
  Animation(const String& name, Vector<Timeline*>& timelines, float duration);
  ~Animation() override;

  bool hasTimeline(int id);
  // Applies every timeline at time (wrapped by the duration when looping).
  void apply(Skeleton& skeleton, float lastTime, float time, bool loop, Vector<Event*>* pEvents, float alpha,
             MixBlend blend, MixDirection direction);
  const String& getName() const { return _name; }
  // Mutable list: plans made from the timelines are made again.
  Vector<Timeline*>& getTimelines() {
    Timeline::noteKeyEdit();
    return _timelines;
  }
  const Vector<Timeline*>& timelines() const { return _timelines; }
  SPINE_PROPERTY(float, Duration, _duration)

  // Index of the first frame (stepping by step) whose time is above target; frames.size() when none.
  static int binarySearch(Vector<float>& values, float target, int step);
  static int binarySearch(Vector<float>& values, float target);
  static int linearSearch(Vector<float>& values, float target, int step);
  // binarySearch with the step known when compiling: the hot paths of the timelines. Callers know the last
  // key's time is above target.
  template <int Step>
  static int search(const Vector<float>& values, float target) {
    int n = static_cast<int>(values.size()) / Step;
    if (n < 2) return Step;
    const float* v = values.buffer();
    int lo = 1, hi = n - 1;
    while (lo < hi) {
      int mid = (lo + hi) >> 1;
      if (v[mid * Step] <= target) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo * Step;
  }
  // search<Step> that starts from hint and updates it. hint is 0 before the first search, -1 once the key
  // times were found out of order (bisection alone then: which pair it lands on is its own), otherwise the
  // frame offset found last. With keys in time order the pair bracketing target is unique and is the one
  // bisection finds, so the remembered segment or the one after it, when it brackets target, is the answer:
  // time advancing frame to frame costs two compares. A seek, a loop or a jump over keys falls back to
  // bisection. A NaN target brackets nothing.
  template <int Step>
  static int searchFrom(const Vector<float>& values, float target, int& hint) {
    const float* v = values.buffer();
    int end = static_cast<int>(values.size() / Step * Step);
    if (hint >= Step && hint < end && v[hint - Step] <= target) {
      if (target < v[hint]) return hint;
      if (hint + Step < end && target < v[hint + Step]) return hint += Step;
    }
    return searchAndRemember<Step>(values, target, hint);
  }

 private:
  // searchFrom's slow path, out of line so the two compares inline into every sampler.
  template <int Step>
  [[gnu::noinline]] static int searchAndRemember(const Vector<float>& values, float target, int& hint) {
    if (hint == 0) {
      const float* v = values.buffer();
      int end = static_cast<int>(values.size() / Step * Step);
      hint = Step;
      for (int i = Step; i < end; i += Step) {
        if (!(v[i - Step] <= v[i])) {
          hint = -1;
          break;
        }
      }
    }
    int found = search<Step>(values, target);
    if (hint > 0) hint = found;
    return found;
  }

 private:
  Vector<Timeline*> _timelines;
  float _duration;
  String _name;
};

// The timelines posing a bone's local values, which the animation state applies through its key plan.
enum BoneTimelineKind : int { NotBoneTimeline = 0, BoneRotate, BoneTranslate, BoneScale, BoneShear };
BoneTimelineKind boneTimelineKind(const Timeline& timeline);
// timeline's applyAt for its kind (not NotBoneTimeline), in one place with the four so they inline here.
void applyBoneTimelineAt(BoneTimelineKind kind, Timeline& timeline, Skeleton& skeleton, const KeyedTime& at,
                         float alpha, MixBlend blend, MixDirection direction);

// A bone timeline of a track entry's key plan: its kind (not NotBoneTimeline) and its key source.
struct BoneTimelineStep {
  Timeline* timeline;
  BoneTimelineKind kind;
  int source;
};
// A plan's steps as they are applied, in their order: two adjacent steps that are a rotate and a translate
// timeline of one bone (when the plan was made) as one unit, with one bone lookup (the two key different
// properties, so which goes first changes nothing; should the bone indices change later, each is looked up
// on its own); a rotate or translate step alone; any other step by its index.
struct BoneTimelineUnit {
  enum Kind : uint8_t { RotateTranslate = 0, Rotate, Translate, OtherStep };
  // The timelines' indices in the animation (and in the step list); an other step's is rotateIndex.
  uint32_t rotateIndex, translateIndex;
  uint16_t rotateSource, translateSource;  // key sources of the rotate and translate timelines
  Kind kind;
};
// applyBoneTimelineAt for a plan's units in order, each timeline at keyed[its source].
// timelines is the animation's list.
void applyBoneTimelineUnitsAt(const BoneTimelineUnit* units, size_t count, Timeline* const* timelines,
                              const BoneTimelineStep* steps, Skeleton& skeleton, const KeyedTime* keyed, float alpha,
                              MixBlend blend, MixDirection direction);

template <int Entries>
inline KeyedTime CurveTimeline::locate(const Vector<float>& frames, float time) {
  if (frames.size() < static_cast<size_t>(Entries)) return KeyedTime{KeyedTime::NoKeys, 0, 0, 0};
  if (time < frames[0]) return KeyedTime{KeyedTime::BeforeFirst, 0, 0, 0};
  if (frames.size() < static_cast<size_t>(2 * Entries) || !(time < frames[frames.size() - Entries])) {
    return KeyedTime{KeyedTime::AtLast, 0, 0, 0};
  }
  int frame = findKey<Entries>(frames, time);
  float frameTime = frames[static_cast<size_t>(frame)];
  float prevTime = frames[static_cast<size_t>(frame - Entries)];
  float fraction = 1 - (time - frameTime) / (prevTime - frameTime);
  int key = frame / Entries;
  return KeyedTime{KeyedTime::Between, key, fraction, getCurvePercent(static_cast<size_t>(key - 1), fraction)};
}

template <int Step>
inline int CurveTimeline::findKey(const Vector<float>& frames, float time) {
  int hint = _keyHint.load(std::memory_order_relaxed), before = hint;
  int found = Animation::searchFrom<Step>(frames, time, hint);
  if (hint != before) _keyHint.store(hint, std::memory_order_relaxed);
  return found;
}

}  // namespace spine
