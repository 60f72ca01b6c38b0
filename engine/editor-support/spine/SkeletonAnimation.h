#pragma once
// spine::SkeletonAnimation: a skeleton renderer that plays animation tracks. It owns an animation state,
// advances it in the middleware manager's update pass (scaled by its own and the global time scale),
// offers the track operations script uses, and forwards the state's events to listeners installed for
// every track or for one track entry.
//
// `SkeletonAnimation` (animation state, time scales, state and track-entry listeners).
#include <functional>
#include <string>

#include "editor-support/spine/SkeletonRenderer.h"
#include "spine/AnimationState.h"

namespace spine {

class SkeletonAnimation : public SkeletonRenderer {
 public:
  using StartListener = std::function<void(TrackEntry*)>;
  using InterruptListener = std::function<void(TrackEntry*)>;
  using EndListener = std::function<void(TrackEntry*)>;
  using DisposeListener = std::function<void(TrackEntry*)>;
  using CompleteListener = std::function<void(TrackEntry*)>;
  using EventListener = std::function<void(TrackEntry*, Event*)>;

  // The functions of one track entry, kept as its renderer object until the entry is disposed.
  struct TrackEntryListeners {
    StartListener startListener;
    InterruptListener interruptListener;
    EndListener endListener;
    DisposeListener disposeListener;
    CompleteListener completeListener;
    EventListener eventListener;
  };

  static SkeletonAnimation* createWithJsonFile(const std::string& skeletonJsonFile, const std::string& atlasFile,
                                               float scale = 1.F);
  static SkeletonAnimation* createWithBinaryFile(const std::string& skeletonBinaryFile, const std::string& atlasFile,
                                                 float scale = 1.F);
  static void setGlobalTimeScale(float scale);
  static float getGlobalTimeScale();

  SkeletonAnimation();
  ~SkeletonAnimation() override;

  void initialize() override;
  void update(float dt) override;

  // The state over other state data (not owned).
  void setAnimationStateData(AnimationStateData* stateData);
  // Whether the data is one an animation made for its own state: that animation deletes it with the state
  // (re-initialised, released or destroyed), so no other animation may be put over it.
  static bool isStateDataMadeByAnAnimation(const AnimationStateData* stateData);
  void setMix(const std::string& fromAnimation, const std::string& toAnimation, float duration);
  // Sets the animation on the track and poses the skeleton at once; null (with a warning) when the
  // skeleton data has no animation of that name.
  TrackEntry* setAnimation(int trackIndex, const std::string& name, bool loop);
  TrackEntry* addAnimation(int trackIndex, const std::string& name, bool loop, float delay = 0);
  TrackEntry* setEmptyAnimation(int trackIndex, float mixDuration);
  void setEmptyAnimations(float mixDuration);
  TrackEntry* addEmptyAnimation(int trackIndex, float mixDuration, float delay = 0);
  Animation* findAnimation(const std::string& name) const;
  TrackEntry* getCurrent(int trackIndex = 0);
  // Clears every track, then the setup pose.
  void clearTracks();
  void clearTrack(int trackIndex = 0);
  AnimationState* getState() const { return _state; }

  void setStartListener(const StartListener& listener) { _startListener = listener; }
  void setInterruptListener(const InterruptListener& listener) { _interruptListener = listener; }
  void setEndListener(const EndListener& listener) { _endListener = listener; }
  void setDisposeListener(const DisposeListener& listener) { _disposeListener = listener; }
  void setCompleteListenerNative(const CompleteListener& listener) { _completeListener = listener; }
  void setEventListener(const EventListener& listener) { _eventListener = listener; }

  void setTrackStartListener(TrackEntry* entry, const StartListener& listener);
  void setTrackInterruptListener(TrackEntry* entry, const InterruptListener& listener);
  void setTrackEndListener(TrackEntry* entry, const EndListener& listener);
  void setTrackDisposeListener(TrackEntry* entry, const DisposeListener& listener);
  void setTrackCompleteListenerNative(TrackEntry* entry, const CompleteListener& listener);
  void setTrackEventListener(TrackEntry* entry, const EventListener& listener);

  virtual void handleStateEvent(TrackEntry* entry, EventType type, Event* event);
  virtual void handleTrackEvent(TrackEntry* entry, EventType type, Event* event);

  // The state's listener and the track entries' listener.
  static void forwardAnimationStateEvent(AnimationState* state, EventType type, TrackEntry* entry, Event* event);
  static void forwardTrackEntryEvent(AnimationState* state, EventType type, TrackEntry* entry, Event* event);
  // The entry's listener record, or null.
  static TrackEntryListeners* listenersOf(TrackEntry* entry);

 protected:
  void releaseSkeleton() override;
  void deleteState();
  TrackEntryListeners* getOrCreateTrackEntryListeners(TrackEntry* entry);

  AnimationState* _state{nullptr};
  bool _ownsAnimationStateData{false};
  StartListener _startListener;
  InterruptListener _interruptListener;
  EndListener _endListener;
  DisposeListener _disposeListener;
  CompleteListener _completeListener;
  EventListener _eventListener;
};

}  // namespace spine
