#pragma once
// Plays animations on tracks: queues, delays, crossfades between entries, time scales, event thresholds and
// listener notifications delivered after each update or apply, in the order the state produced them.
#include <cstdint>
#include <functional>

#include "spine/SkeletonData.h"
#include "spine/Timelines.h"

namespace spine {

class AnimationState;
class Skeleton;
class TrackEntry;

// Scripts may store any number in these fields: the fixed underlying type keeps every value defined.
enum EventType : int {
  EventType_Start = 0,
  EventType_Interrupt,
  EventType_End,
  EventType_Dispose,
  EventType_Complete,
  EventType_Event
};

typedef std::function<void(AnimationState* state, EventType type, TrackEntry* entry, Event* event)>
    AnimationStateListener;

class AnimationStateListenerObject {
 public:
  virtual ~AnimationStateListenerObject() = default;
  virtual void callback(AnimationState* state, EventType type, TrackEntry* entry, Event* event) = 0;
};

// Mix durations between pairs of animations, with a default for other pairs.
class AnimationStateData : public SpineObject {
  SPINE_RTTI_DECL
 public:
  explicit AnimationStateData(SkeletonData* skeletonData) : _skeletonData(skeletonData) {}

  SkeletonData* getSkeletonData() { return _skeletonData; }
  SPINE_PROPERTY(float, DefaultMix, _defaultMix)
  // False (nothing set) when an animation of that name does not exist.
  bool setMix(const String& fromName, const String& toName, float duration);
  void setMix(Animation* from, Animation* to, float duration);
  float getMix(Animation* from, Animation* to);

 private:
  struct Pair {
    Animation* from;
    Animation* to;
    float duration;
    bool operator==(const Pair& o) const { return from == o.from && to == o.to; }
  };
  SkeletonData* _skeletonData;
  float _defaultMix{0};
  Vector<Pair> _mixes;
};

class TrackEntry : public SpineObject, public HasRendererObject {
  SPINE_RTTI_DECL
 public:
  TrackEntry() = default;

  int getTrackIndex() const { return _trackIndex; }
  Animation* getAnimation() { return _animation; }
  SPINE_PROPERTY(bool, Loop, _loop)
  SPINE_PROPERTY(bool, HoldPrevious, _holdPrevious)
  SPINE_PROPERTY(float, Delay, _delay)
  SPINE_PROPERTY(float, TrackTime, _trackTime)
  SPINE_PROPERTY(float, TrackEnd, _trackEnd)
  SPINE_PROPERTY(float, AnimationStart, _animationStart)
  SPINE_PROPERTY(float, AnimationEnd, _animationEnd)
  float getAnimationLast() const { return _animationLast; }
  void setAnimationLast(float inValue) {
    _animationLast = inValue;
    _nextAnimationLast = inValue;
  }
  // The animation time the track time maps to (wrapped when looping, clamped otherwise).
  float getAnimationTime();
  SPINE_PROPERTY(float, TimeScale, _timeScale)
  SPINE_PROPERTY(float, Alpha, _alpha)
  SPINE_PROPERTY(float, EventThreshold, _eventThreshold)
  SPINE_PROPERTY(float, AttachmentThreshold, _attachmentThreshold)
  SPINE_PROPERTY(float, DrawOrderThreshold, _drawOrderThreshold)
  TrackEntry* getNext() { return _next; }
  bool isComplete() const { return _trackTime >= _animationEnd - _animationStart; }
  SPINE_PROPERTY(float, MixTime, _mixTime)
  SPINE_PROPERTY(float, MixDuration, _mixDuration)
  SPINE_PROPERTY(MixBlend, MixBlend, _mixBlend)
  TrackEntry* getMixingFrom() { return _mixingFrom; }
  TrackEntry* getMixingTo() { return _mixingTo; }
  // Forgets the rotation directions chosen for crossfading rotate keys.
  void resetRotationDirections() { _timelinesRotation.clear(); }
  void setListener(AnimationStateListener listener) {
    _listener = std::move(listener);
    _listenerObject = nullptr;
  }
  void setListener(AnimationStateListenerObject* listener) {
    _listener = nullptr;
    _listenerObject = listener;
  }

 private:
  friend class AnimationState;
  friend class EventQueue;

  Animation* _animation{nullptr};
  TrackEntry* _next{nullptr};
  TrackEntry* _mixingFrom{nullptr};
  TrackEntry* _mixingTo{nullptr};
  int _trackIndex{0};
  bool _loop{false}, _holdPrevious{false};
  float _eventThreshold{0}, _attachmentThreshold{0}, _drawOrderThreshold{0};
  float _animationStart{0}, _animationEnd{0}, _animationLast{-1}, _nextAnimationLast{-1};
  float _delay{0}, _trackTime{0}, _trackLast{-1}, _nextTrackLast{-1}, _trackEnd{0}, _timeScale{1};
  float _alpha{1}, _mixTime{0}, _mixDuration{0}, _interruptAlpha{1}, _totalAlpha{0};
  MixBlend _mixBlend{MixBlend_Replace};
  Vector<int> _timelineMode;
  // Every mode in _timelineMode is Subsequent (kept with it by computeHold).
  bool _modesAllSubsequent{false};
  Vector<TrackEntry*> _timelineHoldMix;
  Vector<float> _timelinesRotation;
  // The key plan (see AnimationState::planKeys): per timeline its key source (-1: it samples itself) and
  // its bone timeline kind; the sources; and where the last apply's time fell for each source.
  struct KeySource {
    CurveTimeline* timeline;
    int stride;      // floats a key: 2 rotate, 3 translate, scale and shear
    int timeSource;  // the source keyed at the same times that searches for the key
  };
  Vector<int> _keySource;
  Vector<int> _keyKind;
  Vector<KeySource> _keySources;
  Vector<KeyedTime> _keyed;
  // Every timeline as a step, when each is a bone timeline with a key source (the usual case): the
  // entry's timelines are then applied in one pass at one alpha and blend.
  Vector<BoneTimelineStep> _steps;
  // The steps as they are applied (see BoneTimelineUnit), when there are steps.
  Vector<BoneTimelineUnit> _units;
  uint32_t _keyPlanEdits{0};
  bool _keyPlanned{false};
  AnimationStateListener _listener;
  AnimationStateListenerObject* _listenerObject{nullptr};
  // std::fmod(time, duration), remembered for the last two (time, duration) pairs: a looping entry wraps
  // its track time when applied and again, as its last track time, on the next frame's apply.
  float wrapTime(float time, float duration);
  struct Wrapped {
    uint32_t time, duration;  // the arguments' bits
    float wrapped;
  };
  Wrapped _wrapped[2]{};
  uint8_t _wrappedValid{0};  // bit s: _wrapped[s] holds a result
  uint8_t _wrappedNext{0};
};

class EventQueueEntry : public SpineObject {
  SPINE_RTTI_DECL
 public:
  EventQueueEntry(EventType eventType, TrackEntry* trackEntry, Event* event = nullptr)
      : _type(eventType), _entry(trackEntry), _event(event) {}
  EventType _type;
  TrackEntry* _entry;
  Event* _event;
};

// Notifications collected while the state works, delivered by drain.
class EventQueue : public SpineObject {
  SPINE_RTTI_DECL
 public:
  explicit EventQueue(AnimationState& state) : _state(state) {}
  void start(TrackEntry* entry);
  void interrupt(TrackEntry* entry);
  void end(TrackEntry* entry);
  void dispose(TrackEntry* entry);
  void complete(TrackEntry* entry);
  void event(TrackEntry* entry, Event* event);
  // Delivers the queued notifications (unless switched off); disposed entries are deleted after theirs.
  void drain();

 private:
  friend class AnimationState;
  AnimationState& _state;
  Vector<EventQueueEntry> _eventQueueEntries;
  bool _drainDisabled{false};
};

class AnimationState : public SpineObject, public HasRendererObject {
  SPINE_RTTI_DECL
 public:
  explicit AnimationState(AnimationStateData* data);
  ~AnimationState() override;

  // Advances every track by delta seconds (scaled by the state's and each entry's time scale).
  void update(float delta);
  // Poses the skeleton from every track; false when no track applied anything.
  bool apply(Skeleton& skeleton);
  void clearTracks();
  void clearTrack(size_t trackIndex);
  // Null (and nothing changed) when no animation has that name.
  TrackEntry* setAnimation(size_t trackIndex, const String& animationName, bool loop);
  TrackEntry* setAnimation(size_t trackIndex, Animation* animation, bool loop);
  TrackEntry* addAnimation(size_t trackIndex, const String& animationName, bool loop, float delay);
  TrackEntry* addAnimation(size_t trackIndex, Animation* animation, bool loop, float delay);
  // The set and add calls give null for a missing animation or a track index of kMaxTracks or more.
  TrackEntry* setEmptyAnimation(size_t trackIndex, float mixDuration);
  TrackEntry* addEmptyAnimation(size_t trackIndex, float mixDuration, float delay);
  void setEmptyAnimations(float mixDuration);
  TrackEntry* getCurrent(size_t trackIndex);
  AnimationStateData* getData() { return _data; }
  Vector<TrackEntry*>& getTracks() { return _tracks; }
  SPINE_PROPERTY(float, TimeScale, _timeScale)
  void setListener(AnimationStateListener listener) {
    _listener = std::move(listener);
    _listenerObject = nullptr;
  }
  void setListener(AnimationStateListenerObject* listener) {
    _listener = nullptr;
    _listenerObject = listener;
  }
  void disableQueue() { _queue._drainDisabled = true; }
  void enableQueue() { _queue._drainDisabled = false; }

 private:
  friend class EventQueue;
  static constexpr int Subsequent = 0, First = 1, Hold = 2, HoldMix = 3;
  // Track indices come from scripts; beyond this the set and add calls give null.
  static constexpr size_t kMaxTracks = 4096;

  bool updateMixingFrom(TrackEntry* to, float delta);
  float applyMixingFrom(TrackEntry* to, Skeleton& skeleton, MixBlend currentBlend);
  void applyRotateTimeline(RotateTimeline* timeline, Skeleton& skeleton, const KeyedTime& at, float alpha,
                           MixBlend blend, Vector<float>& timelinesRotation, size_t i, bool firstFrame);
  // Groups the entry's bone timelines by key times and curves (again after any key edit), so one key
  // search serves every timeline keyed at the same times and one curve sample those with equal curves.
  static void planKeys(TrackEntry* entry);
  // Where time falls for each key source of the entry's plan.
  static void sampleKeys(TrackEntry* entry, float time);
  // Whether the entry's timeline ii is a rotate timeline (from the plan's kinds).
  static bool isRotate(TrackEntry* entry, size_t ii);
  // Where time falls for the entry's rotate timeline ii.
  static KeyedTime keyedOf(TrackEntry* entry, size_t ii, float time);
  // Applies the entry's timeline ii at time, through the plan when it has a key source.
  void applyTimeline(TrackEntry* entry, size_t ii, Skeleton& skeleton, float lastTime, float time,
                     Vector<Event*>* events, float alpha, MixBlend blend, MixDirection direction);
  void queueEvents(TrackEntry* entry, float animationTime);
  void setCurrent(size_t index, TrackEntry* current, bool interrupt);
  // False for an index past kMaxTracks or when the track list cannot grow; callers refuse the call then.
  bool reserveTrack(size_t index);
  TrackEntry* expandToIndex(size_t index);
  TrackEntry* newTrackEntry(size_t trackIndex, Animation* animation, bool loop, TrackEntry* last);
  void disposeNext(TrackEntry* entry);
  void animationsChanged();
  void computeHold(TrackEntry* entry);
  void deliver(EventType type, TrackEntry* entry, Event* event);

  AnimationStateData* _data;
  Animation* _emptyAnimation;
  Vector<TrackEntry*> _tracks;
  Vector<Event*> _events;
  EventQueue _queue;
  Vector<int> _propertyIDs;
  bool _animationsChanged{false};
  AnimationStateListener _listener;
  AnimationStateListenerObject* _listenerObject{nullptr};
  float _timeScale{1};
};

}  // namespace spine
