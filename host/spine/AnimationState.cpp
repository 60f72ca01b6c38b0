/*
 * Plays animations on numbered tracks and poses a skeleton from them, fading from one to the next.
 * Each track slot points at its current TrackEntry, which links to the entries queued after it
 * (_next) and to those it is fading from (_mixingFrom, with _mixingTo pointing back). A frame is
 * update(), which advances times, starts queued entries and ends finished fades, followed by
 * apply(), which samples the keys, poses the skeleton and records the times that the next update()
 * turns into the "last" times. Starts, ends and animation events go into the EventQueue, whose
 * drain() calls the listeners and deletes ended entries, so an entry stays readable until the
 * queue drains. Starting or ending an entry also marks the timeline modes as out of date, and the
 * next apply() works them out again before posing.
 */
#include "spine/AnimationState.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "spine/MathUtil.h"
#include "spine/Skeleton.h"
#include "spine/TimelineApplyInline.h"

namespace spine {

using applyinline::boneIn;
using applyinline::likelyPair;
using applyinline::rotateOf;
using applyinline::translateOf;
using applyinline::rotateShortestAt;
using applyinline::rotateShortestBone;
using applyinline::translateBone;

SPINE_RTTI_IMPL(AnimationStateData, SpineObject)
SPINE_RTTI_IMPL(TrackEntry, SpineObject)
SPINE_RTTI_IMPL(EventQueueEntry, SpineObject)
SPINE_RTTI_IMPL(EventQueue, SpineObject)
SPINE_RTTI_IMPL(AnimationState, SpineObject)

bool AnimationStateData::setMix(const String& fromName, const String& toName, float duration) {
  // Returns false and changes nothing when there is no skeleton data or either name is not found.
  if (_skeletonData == nullptr) return false;
  Animation* from = _skeletonData->findAnimation(fromName);
  Animation* to = _skeletonData->findAnimation(toName);
  if (from == nullptr || to == nullptr) return false;
  setMix(from, to, duration);
  return true;
}

void AnimationStateData::setMix(Animation* from, Animation* to, float duration) {
  if (from == nullptr || to == nullptr) return;
  Pair key{from, to, duration};
  // The lookup needs Pair to compare the two animations and not the duration, since getMix
  // searches with duration 0. A second call for the same pair then updates the stored entry
  // instead of adding another.
  int i = _mixes.indexOf(key);
  if (i >= 0) {
    _mixes[static_cast<size_t>(i)].duration = duration;
  } else {
    _mixes.add(key);
  }
}

float AnimationStateData::getMix(Animation* from, Animation* to) {
  int i = _mixes.indexOf(Pair{from, to, 0});
  // A pair without its own setting falls back to the default mix.
  return i >= 0 ? _mixes[static_cast<size_t>(i)].duration : _defaultMix;
}

// Returns fmod(time, duration), remembering the last two results. Two slots suit queueEvents,
// which wraps both _trackLast and _trackTime, and this frame's track time often comes back as the
// next frame's last time.
float TrackEntry::wrapTime(float time, float duration) {
  uint32_t timeBits, durationBits;
  std::memcpy(&timeBits, &time, sizeof timeBits);
  std::memcpy(&durationBits, &duration, sizeof durationBits);
  for (int s = 0; s < 2; ++s) {
    // Compared as bit patterns, so a NaN can match itself and zeros of opposite sign stay apart; a
    // hit therefore gives exactly what fmod would have given for the same input.
    if ((_wrappedValid >> s & 1) != 0 && _wrapped[s].time == timeBits && _wrapped[s].duration == durationBits) {
      return _wrapped[s].wrapped;
    }
  }
  float wrapped = std::fmod(time, duration);
  _wrapped[_wrappedNext] = Wrapped{timeBits, durationBits, wrapped};
  _wrappedValid = static_cast<uint8_t>(_wrappedValid | 1 << _wrappedNext);
  // Alternates between slots 0 and 1, so the older result is the one replaced.
  _wrappedNext ^= 1;
  return wrapped;
}

float TrackEntry::getAnimationTime() {
  if (_loop) {
    float duration = _animationEnd - _animationStart;
    // A zero-length loop would make fmod return NaN.
    if (duration == 0) return _animationStart;
    return wrapTime(_trackTime, duration) + _animationStart;
  }
  float t = _trackTime + _animationStart;
  return t < _animationEnd ? t : _animationEnd;
}

void EventQueue::start(TrackEntry* entry) {
  _eventQueueEntries.add(EventQueueEntry(EventType_Start, entry));
  // Start and end change which entries are active, and with them which entry is first to key a
  // property, so the next apply() has to recompute the timeline modes.
  _state._animationsChanged = true;
}
void EventQueue::interrupt(TrackEntry* entry) { _eventQueueEntries.add(EventQueueEntry(EventType_Interrupt, entry)); }
void EventQueue::end(TrackEntry* entry) {
  _eventQueueEntries.add(EventQueueEntry(EventType_End, entry));
  _state._animationsChanged = true;
}
void EventQueue::dispose(TrackEntry* entry) { _eventQueueEntries.add(EventQueueEntry(EventType_Dispose, entry)); }
void EventQueue::complete(TrackEntry* entry) { _eventQueueEntries.add(EventQueueEntry(EventType_Complete, entry)); }
void EventQueue::event(TrackEntry* entry, Event* event) {
  _eventQueueEntries.add(EventQueueEntry(EventType_Event, entry, event));
}

void EventQueue::drain() {
  // A listener may call setAnimation or clearTrack, which drain as well. The nested call returns
  // here, and the loop already running delivers what was added, in order.
  if (_drainDisabled) return;
  _drainDisabled = true;
  // Listeners may queue more; the loop reads the size afresh.
  for (size_t i = 0; i < _eventQueueEntries.size(); ++i) {
    // A copy, because a listener that queues more can make the vector move its elements.
    EventQueueEntry q = _eventQueueEntries[i];
    TrackEntry* entry = q._entry;
    switch (q._type) {
      case EventType_Start:
      case EventType_Interrupt:
      case EventType_Complete:
      case EventType_Event:
        _state.deliver(q._type, entry, q._event);
        break;
      case EventType_End:
        _state.deliver(EventType_End, entry, nullptr);
        // An ended entry is disposed right after.
        [[fallthrough]];
      case EventType_Dispose:
        _state.deliver(EventType_Dispose, entry, nullptr);
        // The entry is gone from here on. Code that queues an end or a dispose must already have
        // taken the entry out of the track, the queue chain or the fade chain it was in.
        delete entry;
        break;
    }
  }
  _eventQueueEntries.clear();
  _drainDisabled = false;
}

void AnimationState::deliver(EventType type, TrackEntry* entry, Event* event) {
  // The entry's own listeners hear of an event before the state's, and at each level the function
  // comes before the listener object.
  if (entry->_listener) entry->_listener(this, type, entry, event);
  if (entry->_listenerObject != nullptr) entry->_listenerObject->callback(this, type, entry, event);
  if (_listener) _listener(this, type, entry, event);
  if (_listenerObject != nullptr) _listenerObject->callback(this, type, entry, event);
}

AnimationState::AnimationState(AnimationStateData* data) : _data(data), _queue(*this) {
  Vector<Timeline*> none;
  // Has no timelines and zero duration; the state owns it. Fading to it lets the outgoing entry's
  // values return to setup, as setEmptyAnimation uses it.
  _emptyAnimation = new Animation("<empty>", none, 0);
}

namespace {
// Frees a track's entries directly, without queueing end or dispose events, so listeners hear
// nothing when the state is destroyed. Each link is read before its entry is deleted.
void deleteChain(TrackEntry* entry) {
  // The queued entries after it and the entries it mixes from.
  for (TrackEntry* next = entry->getNext(); next != nullptr;) {
    TrackEntry* after = next->getNext();
    delete next;
    next = after;
  }
  for (TrackEntry* from = entry->getMixingFrom(); from != nullptr;) {
    TrackEntry* before = from->getMixingFrom();
    delete from;
    from = before;
  }
  delete entry;
}
}  // namespace

AnimationState::~AnimationState() {
  for (size_t i = 0; i < _tracks.size(); ++i) {
    if (_tracks[i] != nullptr) deleteChain(_tracks[i]);
  }
  delete _emptyAnimation;
}

// Moves every track forward by delta, scaled first by the state and then by each entry. Events are
// only queued during the loop and delivered after it, so listeners cannot change the tracks while
// they are being walked.
void AnimationState::update(float delta) {
  delta *= _timeScale;
  for (size_t i = 0; i < _tracks.size(); ++i) {
    TrackEntry* current = _tracks[i];
    if (current == nullptr) continue;
    // Takes over the times recorded by the last apply(). Together with the new time they bound the
    // span from which the next apply() collects events.
    current->_animationLast = current->_nextAnimationLast;
    current->_trackLast = current->_nextTrackLast;
    float currentDelta = delta * current->_timeScale;
    if (current->_delay > 0) {
      current->_delay -= currentDelta;
      if (current->_delay > 0) continue;
      // The part of the step beyond the delay still counts: with 0.1 of delay left and a step of
      // 0.25, the entry starts and advances by 0.15.
      currentDelta = -current->_delay;
      current->_delay = 0;
    }
    TrackEntry* next = current->_next;
    if (next != nullptr) {
      // The queued entry starts once its delay has passed; the time beyond it carries over.
      float nextTime = current->_trackLast - next->_delay;
      // Compares the time last applied, not the time about to be reached, so the outgoing entry
      // has been posed up to the switch point before the next one takes over.
      if (nextTime >= 0) {
        next->_delay = 0;
        // The overshoot is turned back from the old entry's time scale and then put in the new
        // one's. With _trackLast 1.2, a delay of 1.0, old scale 2 and delta 0.016, the new entry
        // begins at (0.1 + 0.016) times its own scale. An old scale of 0 adds nothing, which
        // avoids a division by zero.
        next->_trackTime +=
            current->_timeScale == 0 ? 0 : (nextTime / current->_timeScale + delta) * next->_timeScale;
        current->_trackTime += currentDelta;
        // The old entry becomes the one faded from. setCurrent resets the new entry's _mixTime to
        // 0, so the loop below can only add this step's delta after it.
        setCurrent(i, next, true);
        while (next->_mixingFrom != nullptr) {
          next->_mixTime += delta;
          next = next->_mixingFrom;
        }
        continue;
      }
    } else if (current->_trackLast >= current->_trackEnd && current->_mixingFrom == nullptr) {
      // Reached once the entry has been applied at or past its track end, with nothing queued and
      // no fade left. newTrackEntry sets the track end to FLT_MAX, so this normally concerns
      // entries given an end, such as the empty animations.
      _tracks[i] = nullptr;
      _queue.end(current);
      disposeNext(current);
      continue;
    }
    if (current->_mixingFrom != nullptr && updateMixingFrom(current, delta)) {
      // The mix finished: the entries mixed from end.
      TrackEntry* from = current->_mixingFrom;
      // Cuts the whole chain loose before queueing the ends, because drain() will delete those
      // entries and the current one must not keep pointing at them.
      current->_mixingFrom = nullptr;
      if (from != nullptr) from->_mixingTo = nullptr;
      while (from != nullptr) {
        TrackEntry* before = from->_mixingFrom;
        _queue.end(from);
        from = before;
      }
    }
    current->_trackTime += currentDelta;
  }
  _queue.drain();
}

// Advances the fade chain below an entry, oldest first, and returns true once the fades down the
// chain have run their time, which lets update() end them together. A finished entry in the middle
// of the chain is unlinked here.
bool AnimationState::updateMixingFrom(TrackEntry* to, float delta) {
  TrackEntry* from = to->_mixingFrom;
  if (from == nullptr) return true;
  bool finished = updateMixingFrom(from, delta);
  from->_animationLast = from->_nextAnimationLast;
  from->_trackLast = from->_nextTrackLast;
  // A mix ends once its time is up and the entry mixed from was applied at zero, so keyed values return.
  if (to->_mixTime > 0 && to->_mixTime >= to->_mixDuration) {
    if (from->_totalAlpha == 0 || to->_mixDuration == 0) {
      to->_mixingFrom = from->_mixingFrom;
      if (from->_mixingFrom != nullptr) from->_mixingFrom->_mixingTo = to;
      // The entry now fades straight from the one below, whose strength applyMixingFrom scales by
      // the interrupt share of the entry above it. That share belonged to the removed entry, so it
      // is carried over.
      to->_interruptAlpha = from->_interruptAlpha;
      _queue.end(from);
    }
    return finished;
  }
  // Still fading. With a duration of 0.2 and _mixTime at 0.19, a step of 0.016 reaches 0.206 and
  // still returns false: the following apply() caps the mix at 1 and applies the old entry at its
  // final strength, and the next update can then end the fade.
  from->_trackTime += delta * from->_timeScale;
  to->_mixTime += delta;
  return false;
}

namespace {
constexpr int kSubsequent = 0;  // AnimationState::Subsequent

// An entry's units applied at one alpha with each timeline's blend from its mode (the entry's blend for a
// Subsequent one, else setup), rotations the shorter way. Blend: the entry's blend when every timeline
// blends as subsequent (no mode is read then), else -1.
template <bool FirstFrame, int Blend>
void applyLayeredUnits(const BoneTimelineUnit* units, size_t count, Timeline* const* timelines,
                       const BoneTimelineStep* steps, Skeleton& skeleton, const KeyedTime* keyed, const int* modes,
                       size_t modeCount, float alpha, MixBlend entryBlend, float* rotations) {
  constexpr bool firstFrame = FirstFrame;
  const MixBlend blend = Blend >= 0 ? static_cast<MixBlend>(Blend) : entryBlend;
  // An index beyond the mode list also blends from setup, the same choice the timeline-by-timeline
  // loop in apply() makes.
  auto blendOf = [&](uint32_t index) {
    return Blend >= 0 || (index < modeCount && modes[index] == kSubsequent) ? blend : MixBlend_Setup;
  };
  Bone* const* bones = skeleton.getBones().buffer();
  const size_t boneCount = skeleton.getBones().size();
  for (size_t i = 0; i < count; ++i) {
    const BoneTimelineUnit& unit = units[i];
    switch (likelyPair(unit.kind)) {
      case BoneTimelineUnit::RotateTranslate: {
        RotateTimeline* rotate = rotateOf(timelines, unit);
        TranslateTimeline* translate = translateOf(timelines, unit);
        const int rb = rotate->getBoneIndex(), tb = translate->getBoneIndex();
        Bone* bone = boneIn(bones, boneCount, rb);
        // Each timeline owns two floats of rotation state, at twice its index: timeline 3 uses
        // floats 6 and 7.
        rotateShortestBone(rotate->frames(), bone, keyed[unit.rotateSource], alpha, blendOf(unit.rotateIndex),
                           rotations + (static_cast<size_t>(unit.rotateIndex) << 1), firstFrame);
        // Reuses the bone already looked up when both timelines name it, and looks up the second
        // one when their bone indices differ.
        translateBone(translate->frames(), tb == rb ? bone : boneIn(bones, boneCount, tb), keyed[unit.translateSource],
                      alpha, blendOf(unit.translateIndex));
        break;
      }
      case BoneTimelineUnit::Rotate: {
        RotateTimeline* rotate = rotateOf(timelines, unit);
        rotateShortestBone(rotate->frames(), boneIn(bones, boneCount, rotate->getBoneIndex()), keyed[unit.rotateSource],
                           alpha, blendOf(unit.rotateIndex), rotations + (static_cast<size_t>(unit.rotateIndex) << 1),
                           firstFrame);
        break;
      }
      case BoneTimelineUnit::Translate: {
        TranslateTimeline* translate = translateOf(timelines, unit);
        translateBone(translate->frames(), boneIn(bones, boneCount, translate->getBoneIndex()),
                      keyed[unit.translateSource], alpha, blendOf(unit.translateIndex));
        break;
      }
      case BoneTimelineUnit::OtherStep: {
        // A unit of this kind keeps its timeline index in rotateIndex, whatever the timeline
        // animates.
        const BoneTimelineStep& step = steps[unit.rotateIndex];
        applyBoneTimelineAt(step.kind, *step.timeline, skeleton, keyed[step.source], alpha, blendOf(unit.rotateIndex),
                            MixDirection_In);
        break;
      }
    }
  }
}
}  // namespace

// Poses the skeleton track by track, so higher tracks build on lower ones, and returns whether any
// entry was applied. Within a track the entries being faded out go first and the current entry on
// top.
bool AnimationState::apply(Skeleton& skeleton) {
  if (_animationsChanged) animationsChanged();
  bool applied = false;
  for (size_t i = 0; i < _tracks.size(); ++i) {
    TrackEntry* current = _tracks[i];
    if (current == nullptr || current->_delay > 0) continue;
    applied = true;
    // Track 0 has nothing beneath it, so it uses the First blend whatever the entry asks for;
    // higher tracks use the entry's own blend.
    MixBlend blend = i == 0 ? MixBlend_First : current->_mixBlend;
    float mix = current->_alpha;
    if (current->_mixingFrom != nullptr) {
      // The returned value is how far the fade has come, so the current entry comes in as the
      // older ones go out.
      mix *= applyMixingFrom(current, skeleton, blend);
    } else if (current->_trackTime >= current->_trackEnd && current->_next == nullptr) {
      // The track has reached its end with nothing to follow. Applying at zero lets the keyed
      // values go back before a later update() removes the entry.
      mix = 0;
    }
    float animationLast = current->_animationLast, animationTime = current->getAnimationTime();
    const Vector<Timeline*>& timelines = current->_animation->timelines();
    size_t timelineCount = timelines.size();
    // Has to come before any timeline of this entry is applied: the branches below read the key
    // positions it stores.
    sampleKeys(current, animationTime);
    // At full strength on track 0, or when adding, neither the timeline modes nor the remembered
    // rotation directions are needed, so timelines are applied directly.
    if ((i == 0 && mix == 1) || blend == MixBlend_Add) {
      // planKeys leaves the step list empty unless every timeline can use a sampled key, so equal
      // sizes mean that the whole animation can go through the units. Otherwise each timeline is
      // applied on its own, which is also the path that can collect events.
      if (timelineCount != 0 && current->_steps.size() == timelineCount) {
        applyBoneTimelineUnitsAt(current->_units.buffer(), current->_units.size(), timelines.buffer(),
                                 current->_steps.buffer(), skeleton, current->_keyed.buffer(), mix, blend,
                                 MixDirection_In);
      } else {
        for (size_t ii = 0; ii < timelineCount; ++ii) {
          applyTimeline(current, ii, skeleton, animationLast, animationTime, &_events, mix, blend, MixDirection_In);
        }
      }
    } else {
      Vector<int>& timelineMode = current->_timelineMode;
      // Fresh directions on the first frame, and when the animation's timeline list changed size since.
      bool firstFrame = current->_timelinesRotation.size() != timelineCount << 1;
      if (firstFrame) {
        // Cleared first so that every slot restarts at 0 instead of keeping directions from before
        // the resize. Five timelines take ten floats.
        current->_timelinesRotation.clear();
        current->_timelinesRotation.setSize(timelineCount << 1, 0);
      }
      if (timelineCount != 0 && current->_steps.size() == timelineCount) {
        // The plan's kinds and key places, rotate and translate inline.
        const BoneTimelineStep* steps = current->_steps.buffer();
        const KeyedTime* keyed = current->_keyed.buffer();
        const int* modes = timelineMode.buffer();
        const size_t modeCount = timelineMode.size();
        float* rotations = current->_timelinesRotation.buffer();
        const BoneTimelineUnit* units = current->_units.buffer();
        const size_t unitCount = current->_units.size();
        Timeline* const* list = timelines.buffer();
        // The flag comes from the last computeHold. If timelines were added since then, those
        // beyond the mode list must blend from setup, so the shortcut is refused.
        const bool allSubsequent = current->_modesAllSubsequent && modeCount >= timelineCount;
        // Turns the tag types into template arguments, so the first-frame flag, and the blend
        // where it is fixed, are chosen once per entry instead of once per timeline.
        auto run = [&](auto firstFrameTag, auto blendTag) {
          applyLayeredUnits<decltype(firstFrameTag)::value, decltype(blendTag)::value>(
              units, unitCount, list, steps, skeleton, keyed, modes, modeCount, mix, blend, rotations);
        };
        auto withBlend = [&](auto firstFrameTag) {
          using Fixed = std::integral_constant<int, -1>;
          // -1 makes applyLayeredUnits look up each timeline's mode.
          if (!allSubsequent) return run(firstFrameTag, Fixed());
          switch (blend) {
            case MixBlend_Setup:
              return run(firstFrameTag, std::integral_constant<int, MixBlend_Setup>());
            case MixBlend_First:
              return run(firstFrameTag, std::integral_constant<int, MixBlend_First>());
            case MixBlend_Replace:
              return run(firstFrameTag, std::integral_constant<int, MixBlend_Replace>());
            // MixBlend_Add does not get this far, since additive entries took the first branch
            // above.
            default:
              return run(firstFrameTag, Fixed());
          }
        };
        if (firstFrame) {
          withBlend(std::true_type());
        } else {
          withBlend(std::false_type());
        }
      } else {
        for (size_t ii = 0; ii < timelineCount; ++ii) {
          Timeline* timeline = timelines[ii];
          MixBlend timelineBlend =
              ii < timelineMode.size() && timelineMode[ii] == Subsequent ? blend : MixBlend_Setup;
          // Rotations between partly weighted poses need a remembered direction to keep turning
          // the same way, so they do not go through the general applyTimeline.
          if (isRotate(current, ii)) {
            applyRotateTimeline(static_cast<RotateTimeline*>(timeline), skeleton, keyedOf(current, ii, animationTime),
                                mix, timelineBlend, current->_timelinesRotation, ii << 1, firstFrame);
          } else {
            applyTimeline(current, ii, skeleton, animationLast, animationTime, &_events, mix, timelineBlend,
                          MixDirection_In);
          }
        }
      }
    }
    queueEvents(current, animationTime);
    // The list is shared by all tracks; left filled, its events would be queued again for the next
    // entry.
    _events.clear();
    // Only recorded here. update() moves them into _animationLast and _trackLast, so the span this
    // pass worked on stays unchanged until then.
    current->_nextAnimationLast = animationTime;
    current->_nextTrackLast = current->_trackTime;
  }
  _queue.drain();
  return applied;
}

// Applies the entry being faded out and returns how far the fade into the upper entry has come,
// from 0 to 1. It first recurses into older fades, so the oldest is applied first and each newer
// one lies over it; the nested results are not needed.
float AnimationState::applyMixingFrom(TrackEntry* to, Skeleton& skeleton, MixBlend blend) {
  TrackEntry* from = to->_mixingFrom;
  if (from->_mixingFrom != nullptr) applyMixingFrom(from, skeleton, blend);
  float mix;
  if (to->_mixDuration == 0) {
    // No mix: the entry mixed from is applied once at zero so its keyed values return to setup.
    mix = 1;
    if (blend == MixBlend_First) blend = MixBlend_Setup;
  } else {
    // With _mixTime 0.05 and a duration of 0.2 the mix is 0.25. Time past the duration is capped,
    // so the outgoing weight below cannot turn negative.
    mix = to->_mixTime / to->_mixDuration;
    if (mix > 1) mix = 1;
    // Above track 0 the outgoing entry keeps its own blend instead of taking that of the entry
    // replacing it.
    if (blend != MixBlend_First) blend = from->_mixBlend;
  }
  // A null list makes the timelines collect no events. With a threshold of 0.5 the outgoing entry
  // still fires events during the first half of the fade; with 0 it fires none.
  Vector<Event*>* events = mix < from->_eventThreshold ? &_events : nullptr;
  bool attachments = mix < from->_attachmentThreshold, drawOrder = mix < from->_drawOrderThreshold;
  float animationLast = from->_animationLast, animationTime = from->getAnimationTime();
  const Vector<Timeline*>& timelines = from->_animation->timelines();
  size_t timelineCount = timelines.size();
  // alphaHold ignores the progress of the fade and alphaMix shrinks with it. With alpha 1, an
  // interrupt share of 0.6 and a mix of 0.25, they are 0.6 and 0.45.
  float alphaHold = from->_alpha * to->_interruptAlpha, alphaMix = alphaHold * (1 - mix);
  sampleKeys(from, animationTime);
  if (blend == MixBlend_Add) {
    for (size_t i = 0; i < timelineCount; ++i) {
      applyTimeline(from, i, skeleton, animationLast, animationTime, events, alphaMix, blend, MixDirection_Out);
    }
  } else {
    Vector<int>& timelineMode = from->_timelineMode;
    Vector<TrackEntry*>& timelineHoldMix = from->_timelineHoldMix;
    bool firstFrame = from->_timelinesRotation.size() != timelineCount << 1;
    if (firstFrame) {
      from->_timelinesRotation.clear();
      from->_timelinesRotation.setSize(timelineCount << 1, 0);
    }
    // Sums the strengths used in this pass. updateMixingFrom reads the total to see whether the
    // entry was last applied at zero and can be unlinked.
    from->_totalAlpha = 0;
    const BoneTimelineStep* steps = from->_steps.size() == timelineCount ? from->_steps.buffer() : nullptr;
    const KeyedTime* keyed = from->_keyed.buffer();
    // A timeline's mode gives its blend and alpha in this mix.
    const int* modes = timelineMode.buffer();
    const size_t modeCount = timelineMode.size();
    TrackEntry* const* holdMixes = timelineHoldMix.buffer();
    // Here an index beyond the mode list counts as Subsequent, so it blends over the pose with the
    // fading strength.
    auto modeAt = [&](size_t index) -> int { return index < modeCount ? modes[index] : Subsequent; };
    auto modeOf = [&](size_t index, MixBlend& timelineBlend) {
      float alpha;
      switch (modeAt(index)) {
        // Something applied earlier already keyed this property, so the timeline blends over that
        // value and fades out.
        case Subsequent:
          timelineBlend = blend;
          alpha = alphaMix;
          break;
        // Nothing earlier keyed the property and the incoming entry is not taking it over, so it
        // fades from its value back to setup.
        case First:
          timelineBlend = MixBlend_Setup;
          alpha = alphaMix;
          break;
        // The incoming entry keys this property too, so the old value stays at full strength
        // underneath. If both poses hold 90 over a setup of 0, fading the old one would give 45 at
        // the halfway point and 67.5 after the new one is mixed in at half; holding gives 90
        // throughout.
        case Hold:
          timelineBlend = MixBlend_Setup;
          alpha = alphaHold;
          break;
        default: {
          timelineBlend = MixBlend_Setup;
          // HoldMix: the value is held until a later entry that does not key the property fades
          // in, and then goes down with that fade. If that entry is 0.1 into a mix of 0.4, the
          // strength is 0.75 of alphaHold. A missing or zero-length fade gives 0.
          TrackEntry* holdMix = holdMixes[index];
          float fade =
              holdMix != nullptr && holdMix->_mixDuration > 0 ? 1 - holdMix->_mixTime / holdMix->_mixDuration : 0;
          alpha = alphaHold * (fade > 0 ? fade : 0);
          break;
        }
      }
      return alpha;
    };
    if (steps != nullptr && timelineCount != 0) {
      // Bone timelines only (no attachment or draw-order direction to settle), through the plan's units.
      float* rotations = from->_timelinesRotation.buffer();
      Bone* const* bones = skeleton.getBones().buffer();
      const size_t boneCount = skeleton.getBones().size();
      const BoneTimelineUnit* units = from->_units.buffer();
      Timeline* const* list = timelines.buffer();
      for (size_t u = 0, n = from->_units.size(); u < n; ++u) {
        const BoneTimelineUnit& unit = units[u];
        MixBlend rotateBlend = blend, translateBlend = blend;
        float rotateAlpha = 0, translateAlpha = 0;
        switch (likelyPair(unit.kind)) {
          case BoneTimelineUnit::RotateTranslate: {
            // The total in timeline order.
            if (unit.rotateIndex < unit.translateIndex) {
              // Floating-point sums depend on order, so the half with the lower timeline index is
              // added first, as the loop over single timelines would do.
              rotateAlpha = modeOf(unit.rotateIndex, rotateBlend);
              from->_totalAlpha += rotateAlpha;
              translateAlpha = modeOf(unit.translateIndex, translateBlend);
              from->_totalAlpha += translateAlpha;
            } else {
              translateAlpha = modeOf(unit.translateIndex, translateBlend);
              from->_totalAlpha += translateAlpha;
              rotateAlpha = modeOf(unit.rotateIndex, rotateBlend);
              from->_totalAlpha += rotateAlpha;
            }
            RotateTimeline* rotate = rotateOf(list, unit);
            TranslateTimeline* translate = translateOf(list, unit);
            const int rb = rotate->getBoneIndex(), tb = translate->getBoneIndex();
            Bone* bone = boneIn(bones, boneCount, rb);
            rotateShortestBone(rotate->frames(), bone, keyed[unit.rotateSource], rotateAlpha, rotateBlend,
                               rotations + (static_cast<size_t>(unit.rotateIndex) << 1), firstFrame);
            translateBone(translate->frames(), tb == rb ? bone : boneIn(bones, boneCount, tb),
                          keyed[unit.translateSource], translateAlpha, translateBlend);
            break;
          }
          case BoneTimelineUnit::Rotate: {
            rotateAlpha = modeOf(unit.rotateIndex, rotateBlend);
            from->_totalAlpha += rotateAlpha;
            RotateTimeline* rotate = rotateOf(list, unit);
            rotateShortestBone(rotate->frames(), boneIn(bones, boneCount, rotate->getBoneIndex()),
                               keyed[unit.rotateSource], rotateAlpha, rotateBlend,
                               rotations + (static_cast<size_t>(unit.rotateIndex) << 1), firstFrame);
            break;
          }
          case BoneTimelineUnit::Translate: {
            translateAlpha = modeOf(unit.translateIndex, translateBlend);
            from->_totalAlpha += translateAlpha;
            TranslateTimeline* translate = translateOf(list, unit);
            translateBone(translate->frames(), boneIn(bones, boneCount, translate->getBoneIndex()),
                          keyed[unit.translateSource], translateAlpha, translateBlend);
            break;
          }
          case BoneTimelineUnit::OtherStep: {
            const BoneTimelineStep& step = steps[unit.rotateIndex];
            float alpha = modeOf(unit.rotateIndex, rotateBlend);
            from->_totalAlpha += alpha;
            applyBoneTimelineAt(step.kind, *step.timeline, skeleton, keyed[step.source], alpha, rotateBlend,
                                MixDirection_Out);
            break;
          }
        }
      }
    }
    // Runs only when the units could not be used, which includes any animation with attachment,
    // draw-order or event timelines.
    for (size_t i = 0; i < timelineCount && steps == nullptr; ++i) {
      Timeline* timeline = timelines[i];
      MixDirection direction = MixDirection_Out;
      // Once the mix reaches the draw-order threshold, a subsequent draw-order timeline leaves the order alone.
      if (modeAt(i) == Subsequent && !drawOrder && timeline->getRTTI().isExactly(DrawOrderTimeline::rtti)) continue;
      MixBlend timelineBlend;
      const float alpha = modeOf(i, timelineBlend);
      // A draw-order timeline skipped above adds nothing to the total, so it cannot keep the fade
      // from being seen as applied at zero.
      from->_totalAlpha += alpha;
      if (isRotate(from, i)) {
        applyRotateTimeline(static_cast<RotateTimeline*>(timeline), skeleton, keyedOf(from, i, animationTime), alpha,
                            timelineBlend, from->_timelinesRotation, i << 1, firstFrame);
      } else {
        // Below the thresholds the entry mixed from still sets its keyed attachments and draw order.
        if (timelineBlend == MixBlend_Setup) {
          if (timeline->getRTTI().isExactly(AttachmentTimeline::rtti)) {
            if (attachments) direction = MixDirection_In;
          } else if (timeline->getRTTI().isExactly(DrawOrderTimeline::rtti)) {
            if (drawOrder) direction = MixDirection_In;
          }
        }
        applyTimeline(from, i, skeleton, animationLast, animationTime, events, alpha, timelineBlend, direction);
      }
    }
  }
  // A switch without a fade queues neither events nor a completion for the outgoing entry. The
  // shared list is emptied either way, before the entry above collects its own.
  if (to->_mixDuration > 0) queueEvents(from, animationTime);
  _events.clear();
  from->_nextAnimationLast = animationTime;
  from->_nextTrackLast = from->_trackTime;
  return mix;
}

// Here i is a position in timelinesRotation, not a timeline index: callers pass the timeline index
// doubled.
void AnimationState::applyRotateTimeline(RotateTimeline* timeline, Skeleton& skeleton, const KeyedTime& at,
                                         float alpha, MixBlend blend, Vector<float>& timelinesRotation, size_t i,
                                         bool firstFrame) {
  rotateShortestAt(timeline->frames(), timeline->getBoneIndex(), skeleton, at, alpha, blend,
                   timelinesRotation.buffer() + i, firstFrame);
}

namespace {

const Vector<float>& keyFrames(BoneTimelineKind kind, Timeline* timeline) {
  // Every kind other than BoneRotate is read as a TranslateTimeline, so the caller must have ruled
  // out NotBoneTimeline first.
  return kind == BoneRotate ? static_cast<RotateTimeline*>(timeline)->frames()
                            : static_cast<TranslateTimeline*>(timeline)->frames();
}

// Bit patterns, so equal lists give equal answers whatever they hold (zeros of either sign, NaNs).
uint32_t bitsOf(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

uint64_t hashTimes(const Vector<float>& frames, int stride) {
  uint64_t h = 1469598103934665603ULL;
  // Only the first float of each key, its time, is hashed, so a rotate and a translate timeline
  // keyed at the same times get equal hashes although their keys differ in length.
  for (size_t k = 0; k < frames.size(); k += static_cast<size_t>(stride)) h = (h ^ bitsOf(frames[k])) * 1099511628211ULL;
  return h;
}

uint64_t hashCurves(const Vector<float>& curves) {
  uint64_t h = 1469598103934665603ULL;
  for (size_t k = 0; k < curves.size(); ++k) h = (h ^ bitsOf(curves[k])) * 1099511628211ULL;
  return h;
}

// Compares key times across different key lengths: 10 floats at stride 2 and 15 at stride 3 are
// both five keys. planKeys calls it after the hashes match, because equal hashes alone do not
// prove equal lists.
bool sameTimes(const Vector<float>& a, int strideA, const Vector<float>& b, int strideB) {
  size_t keys = a.size() / static_cast<size_t>(strideA);
  if (keys != b.size() / static_cast<size_t>(strideB)) return false;
  for (size_t k = 0; k < keys; ++k) {
    if (bitsOf(a[k * static_cast<size_t>(strideA)]) != bitsOf(b[k * static_cast<size_t>(strideB)])) return false;
  }
  return true;
}

bool sameCurves(const Vector<float>& a, const Vector<float>& b) {
  // The size test keeps memcmp away from empty lists, whose buffer may be null.
  return a.size() == b.size() && (a.size() == 0 || std::memcmp(a.buffer(), b.buffer(), a.size() * sizeof(float)) == 0);
}

}  // namespace

// Works out once what apply() would otherwise repeat each frame: which timelines can share a key
// search, and which can be applied as one unit. For three bone timelines with equal key times and
// curves A, A and B, the first two share source 0, and the third gets source 1, which takes its
// key position from source 0.
void AnimationState::planKeys(TrackEntry* entry) {
  // Remembers the edit count the plan was built from; sampleKeys rebuilds the plan as soon as the
  // count differs.
  entry->_keyPlanEdits = Timeline::keyEdits();
  entry->_keyPlanned = true;
  const Vector<Timeline*>& timelines = entry->_animation->timelines();
  size_t count = timelines.size();
  entry->_keySource.clear();
  entry->_keySource.setSize(count, -1);
  entry->_keyKind.clear();
  entry->_keyKind.setSize(count, NotBoneTimeline);
  Vector<TrackEntry::KeySource>& sources = entry->_keySources;
  sources.clear();
  Vector<uint64_t> timeHashes, curveHashes;
  for (size_t i = 0; i < count; ++i) {
    Timeline* timeline = timelines[i];
    BoneTimelineKind kind = boneTimelineKind(*timeline);
    // Such a timeline keeps source -1, which sends it to its own apply().
    if (kind == NotBoneTimeline) continue;
    entry->_keyKind[i] = kind;
    int stride = kind == BoneRotate ? RotateTimeline::ENTRIES : TranslateTimeline::ENTRIES;
    const Vector<float>& frames = keyFrames(kind, timeline);
    // Fewer than two keys, or a list that is not whole keys: the timeline samples itself.
    if (frames.size() < static_cast<size_t>(2 * stride) || frames.size() % static_cast<size_t>(stride) != 0) continue;
    auto* curved = static_cast<CurveTimeline*>(timeline);
    uint64_t timeHash = hashTimes(frames, stride), curveHash = hashCurves(curved->curves());
    int timeSource = -1, source = -1;
    for (size_t s = 0; s < sources.size() && timeSource < 0; ++s) {
      const TrackEntry::KeySource& other = sources[s];
      // A source whose timeSource is its own index does its own key search. Comparing against
      // those alone is enough, because the others have the same times as one of them.
      if (other.timeSource == static_cast<int>(s) && timeHashes[s] == timeHash &&
          sameTimes(frames, stride, keyFrames(boneTimelineKind(*other.timeline), other.timeline), other.stride)) {
        timeSource = static_cast<int>(s);
      }
    }
    // Among the sources with the same key times, looks for one with the same curves as well; its
    // sampled result can be used as it is.
    for (size_t s = 0; timeSource >= 0 && s < sources.size() && source < 0; ++s) {
      if (sources[s].timeSource == timeSource && curveHashes[s] == curveHash &&
          sameCurves(curved->curves(), sources[s].timeline->curves())) {
        source = static_cast<int>(s);
      }
    }
    if (source < 0) {
      source = static_cast<int>(sources.size());
      // timeSource is either this source itself or one with a lower index. sampleKeys depends on
      // that, since it fills the sources in index order.
      sources.add(TrackEntry::KeySource{curved, stride, timeSource >= 0 ? timeSource : source});
      timeHashes.add(timeHash);
      curveHashes.add(curveHash);
    }
    entry->_keySource[i] = source;
  }
  entry->_keyed.clear();
  entry->_keyed.setSize(sources.size(), KeyedTime{KeyedTime::NoKeys, 0, 0, 0});
  entry->_steps.clear();
  for (size_t i = 0; i < count; ++i) {
    // One timeline without a source empties the whole step list, so the entry goes timeline by
    // timeline and keeps the animation's order.
    if (entry->_keySource[i] < 0) {
      entry->_steps.clear();
      break;
    }
    entry->_steps.add(BoneTimelineStep{timelines[i], static_cast<BoneTimelineKind>(entry->_keyKind[i]),
                                       entry->_keySource[i]});
  }
  // The units: adjacent rotate and translate timelines of one bone (the usual layout: a bone's timelines
  // together) become one, applied with one bone lookup.
  entry->_units.clear();
  const BoneTimelineStep* steps = entry->_steps.buffer();
  const size_t n = entry->_steps.size();
  // Units index timelines and key sources in 32 and 16 bits; a plan too large for that keeps no steps.
  if (n > UINT32_MAX || sources.size() > UINT16_MAX) {
    entry->_steps.clear();
    // Leaves the units empty too; with no steps, apply() falls back to single timelines, which
    // still use the sampled keys.
    return;
  }
  auto boneOf = [](const BoneTimelineStep& step) {
    return step.kind == BoneRotate ? static_cast<RotateTimeline*>(step.timeline)->getBoneIndex()
                                   : static_cast<TranslateTimeline*>(step.timeline)->getBoneIndex();
  };
  for (size_t i = 0; i < n; ++i) {
    const BoneTimelineStep& a = steps[i];
    const auto index = static_cast<uint32_t>(i);
    const auto source = static_cast<uint16_t>(a.source);
    // Both halves start out pointing at this timeline, so whichever half a single unit reads is
    // correct. Pairing below replaces the half that belongs to the neighbour.
    BoneTimelineUnit unit{index, index, source, source, BoneTimelineUnit::OtherStep};
    if (a.kind == BoneRotate || a.kind == BoneTranslate) {
      unit.kind = a.kind == BoneRotate ? BoneTimelineUnit::Rotate : BoneTimelineUnit::Translate;
      if (i + 1 < n) {
        const BoneTimelineStep& b = steps[i + 1];
        const bool pair = (a.kind == BoneRotate && b.kind == BoneTranslate) ||
                          (a.kind == BoneTranslate && b.kind == BoneRotate);
        // Only direct neighbours pair up. Rotate, translate and then another kind on one bone
        // become a RotateTranslate unit for timelines 0 and 1 and an OtherStep for timeline 2.
        if (pair && boneOf(a) == boneOf(b)) {
          const auto next = static_cast<uint32_t>(i + 1);
          const auto nextSource = static_cast<uint16_t>(b.source);
          unit.kind = BoneTimelineUnit::RotateTranslate;
          if (a.kind == BoneRotate) {
            unit.translateIndex = next;
            unit.translateSource = nextSource;
          } else {
            unit.rotateIndex = next;
            unit.rotateSource = nextSource;
          }
          // The neighbour is part of this unit now; without the skip it would be applied twice.
          ++i;
        }
      }
    }
    entry->_units.add(unit);
  }
}

// Finds the key positions for one time and stores them in _keyed, where the units, keyedOf and
// applyTimeline read them. It has to run again whenever the entry's animation time changes, before
// anything is applied.
void AnimationState::sampleKeys(TrackEntry* entry, float time) {
  if (!entry->_keyPlanned || entry->_keyPlanEdits != Timeline::keyEdits()) planKeys(entry);
  const TrackEntry::KeySource* sources = entry->_keySources.buffer();
  KeyedTime* keyed = entry->_keyed.buffer();
  for (size_t s = 0, n = entry->_keySources.size(); s < n; ++s) {
    const TrackEntry::KeySource& source = sources[s];
    if (source.timeSource != static_cast<int>(s)) {
      // Same key times but other curves: the position found for timeSource earlier in this loop is
      // reused, and only the curve shaping is this timeline's own.
      keyed[s] = source.timeline->shapedLike(keyed[source.timeSource]);
    } else if (source.stride == RotateTimeline::ENTRIES) {
      keyed[s] = static_cast<RotateTimeline*>(source.timeline)->locate(time);
    } else {
      keyed[s] = static_cast<TranslateTimeline*>(source.timeline)->locate(time);
    }
  }
}

bool AnimationState::isRotate(TrackEntry* entry, size_t ii) {
  // A timeline beyond the planned list is recognised by its type instead.
  return ii < entry->_keyKind.size() ? entry->_keyKind[ii] == BoneRotate
                                     : entry->_animation->timelines()[ii]->getRTTI().isExactly(RotateTimeline::rtti);
}

// Valid for rotate timelines only, as the fallback casts to RotateTimeline; callers check isRotate
// first. The fallback searches the keys directly when the plan gave this timeline no source.
KeyedTime AnimationState::keyedOf(TrackEntry* entry, size_t ii, float time) {
  int source = ii < entry->_keySource.size() ? entry->_keySource[ii] : -1;
  if (source >= 0) return entry->_keyed[static_cast<size_t>(source)];
  return static_cast<RotateTimeline*>(entry->_animation->timelines()[ii])->locate(time);
}

void AnimationState::applyTimeline(TrackEntry* entry, size_t ii, Skeleton& skeleton, float lastTime, float time,
                                   Vector<Event*>* events, float alpha, MixBlend blend, MixDirection direction) {
  Timeline* timeline = entry->_animation->timelines()[ii];
  int source = ii < entry->_keySource.size() ? entry->_keySource[ii] : -1;
  // Timelines without a sampled key, among them every non-bone timeline, go through their own
  // apply(), which gets the event list. Those with a source have no use for lastTime or events.
  if (source < 0) {
    timeline->apply(skeleton, lastTime, time, events, alpha, blend, direction);
    return;
  }
  applyBoneTimelineAt(static_cast<BoneTimelineKind>(entry->_keyKind[ii]), *timeline, skeleton,
                      entry->_keyed[static_cast<size_t>(source)], alpha, blend, direction);
}

// Puts the events collected for one entry into the queue and adds a completion where the animation
// ended or looped. Duration 1, last track time 0.9, now 1.1: an event at 0.95 is queued first,
// then the completion, then an event at 0.05.
void AnimationState::queueEvents(TrackEntry* entry, float animationTime) {
  float animationStart = entry->_animationStart, animationEnd = entry->_animationEnd;
  float duration = animationEnd - animationStart;
  float trackLastWrapped = duration != 0 ? entry->wrapTime(entry->_trackLast, duration) : 0;
  size_t i = 0, n = _events.size();
  // Events before the loop point, then complete, then the events after it.
  for (; i < n; ++i) {
    Event* e = _events[i];
    // The list is in the order the events were passed, so the first one earlier than the wrapped
    // last time belongs after the loop point; i stays there for the second loop.
    if (e->getTime() < trackLastWrapped) break;
    if (e->getTime() > animationEnd) continue;
    _queue.event(entry, e);
  }
  bool complete;
  if (entry->_loop) {
    // The wrapped time went backwards, so the loop point was crossed: 0.9 is greater than 1.1
    // wrapped to 0.1. A loop of zero length completes at every apply.
    complete = duration == 0 || trackLastWrapped > entry->wrapTime(entry->_trackTime, duration);
  } else {
    // The test on _animationLast limits this to the pass that reaches the end, not the later ones
    // that hold the last pose.
    complete = animationTime >= animationEnd && entry->_animationLast < animationEnd;
  }
  if (complete) _queue.complete(entry);
  for (; i < n; ++i) {
    Event* e = _events[i];
    if (e->getTime() < animationStart) continue;
    _queue.event(entry, e);
  }
}

void AnimationState::clearTracks() {
  bool oldDrainDisabled = _queue._drainDisabled;
  // Keeps clearTrack from draining after each track, so listeners run when all tracks are cleared.
  // The former value is put back, not false, because this may be called from a listener while a
  // drain is running.
  _queue._drainDisabled = true;
  for (size_t i = 0; i < _tracks.size(); ++i) clearTrack(i);
  _tracks.clear();
  _queue._drainDisabled = oldDrainDisabled;
  _queue.drain();
}

// Ends the current entry and those it fades from, and disposes the queued ones. The skeleton is
// not touched and keeps its last pose. An empty or unknown track is ignored.
void AnimationState::clearTrack(size_t trackIndex) {
  if (trackIndex >= _tracks.size()) return;
  TrackEntry* current = _tracks[trackIndex];
  if (current == nullptr) return;
  _queue.end(current);
  disposeNext(current);
  TrackEntry* entry = current;
  while (true) {
    TrackEntry* from = entry->_mixingFrom;
    if (from == nullptr) break;
    _queue.end(from);
    entry->_mixingFrom = nullptr;
    entry->_mixingTo = nullptr;
    entry = from;
  }
  // Emptied before the drain, so a listener finds the track already clear and no slot points at a
  // deleted entry.
  _tracks[trackIndex] = nullptr;
  _queue.drain();
}

// Puts an entry in a track slot and makes the previous occupant the one it fades from. It does not
// drain, so the caller must; update() relies on this to finish its loop first.
void AnimationState::setCurrent(size_t index, TrackEntry* current, bool interrupt) {
  TrackEntry* from = expandToIndex(index);
  _tracks[index] = current;
  if (from != nullptr) {
    if (interrupt) _queue.interrupt(from);
    current->_mixingFrom = from;
    from->_mixingTo = current;
    current->_mixTime = 0;
    // An entry interrupted while mixing in keeps the share it had reached.
    if (from->_mixingFrom != nullptr && from->_mixDuration > 0) {
      // Interrupted 0.1 into a mix of 0.4, the old entry had reached 0.25, so the fades beneath
      // are scaled by that share and the pose does not jump.
      float reached = from->_mixTime / from->_mixDuration;
      current->_interruptAlpha *= reached < 1 ? reached : 1;
    }
    // The old entry now goes through applyMixingFrom over a different pose, so it has to choose
    // its rotation directions afresh.
    from->_timelinesRotation.clear();
  }
  _queue.start(current);
}

TrackEntry* AnimationState::setAnimation(size_t trackIndex, const String& animationName, bool loop) {
  Animation* animation = _data != nullptr && _data->getSkeletonData() != nullptr
                             ? _data->getSkeletonData()->findAnimation(animationName)
                             : nullptr;
  return animation != nullptr ? setAnimation(trackIndex, animation, loop) : nullptr;
}

TrackEntry* AnimationState::setAnimation(size_t trackIndex, Animation* animation, bool loop) {
  // Returns null before anything is queued or created when the animation is null or the track
  // cannot be reserved.
  if (animation == nullptr || !reserveTrack(trackIndex)) return nullptr;
  bool interrupt = true;
  TrackEntry* current = expandToIndex(trackIndex);
  if (current != nullptr) {
    if (current->_nextTrackLast == -1) {
      // Never applied: replaced outright.
      _tracks[trackIndex] = current->_mixingFrom;
      _queue.interrupt(current);
      _queue.end(current);
      disposeNext(current);
      // The entry it was fading from takes its place, and the new mix duration is looked up from
      // that one. Reading it here is still valid because nothing is deleted before the drain.
      current = current->_mixingFrom;
      // That older entry got its interrupt event when the skipped one replaced it.
      interrupt = false;
    } else {
      disposeNext(current);
    }
  }
  TrackEntry* entry = newTrackEntry(trackIndex, animation, loop, current);
  setCurrent(trackIndex, entry, interrupt);
  _queue.drain();
  return entry;
}

TrackEntry* AnimationState::addAnimation(size_t trackIndex, const String& animationName, bool loop, float delay) {
  Animation* animation = _data != nullptr && _data->getSkeletonData() != nullptr
                             ? _data->getSkeletonData()->findAnimation(animationName)
                             : nullptr;
  return animation != nullptr ? addAnimation(trackIndex, animation, loop, delay) : nullptr;
}

// Queues an animation behind the last entry of the track. On an empty track it becomes current at
// once, and a positive delay is then counted down by update(); otherwise the delay is a track time
// of the entry before it.
TrackEntry* AnimationState::addAnimation(size_t trackIndex, Animation* animation, bool loop, float delay) {
  if (animation == nullptr || !reserveTrack(trackIndex)) return nullptr;
  TrackEntry* last = expandToIndex(trackIndex);
  if (last != nullptr) {
    while (last->_next != nullptr) last = last->_next;
  }
  TrackEntry* entry = newTrackEntry(trackIndex, animation, loop, last);
  if (last == nullptr) {
    setCurrent(trackIndex, entry, true);
    _queue.drain();
  } else {
    last->_next = entry;
    if (delay <= 0) {
      // Relative to the end of the previous entry (its next loop's end when looping), less the mix.
      float duration = last->_animationEnd - last->_animationStart;
      if (duration != 0) {
        if (last->_loop) {
          // Finds the end of the loop now playing. With duration 2, track time 5 and a delay of 0
          // this is 2 * (1 + 2) = 6; a mix of 0.2 makes it 5.8, so the fade finishes as the loop
          // does.
          delay += duration * (1 + static_cast<float>(static_cast<int>(last->_trackTime / duration)));
        } else {
          // If the previous entry has already run past its end, the count starts from its present
          // time, not from a moment gone by.
          delay += duration > last->_trackTime ? duration : last->_trackTime;
        }
        delay -= _data->getMix(last->_animation, animation);
      } else {
        // A previous entry of zero length has no end to wait for, so the next one is due at its
        // present track time.
        delay = last->_trackTime;
      }
    }
  }
  entry->_delay = delay;
  return entry;
}

// Fades a track out: the empty animation keys nothing, so the outgoing values return towards
// setup. The track end equals the mix duration, so update() empties the track once the fade is
// over.
TrackEntry* AnimationState::setEmptyAnimation(size_t trackIndex, float mixDuration) {
  TrackEntry* entry = setAnimation(trackIndex, _emptyAnimation, false);
  if (entry == nullptr) return nullptr;
  entry->_mixDuration = mixDuration;
  entry->_trackEnd = mixDuration;
  return entry;
}

TrackEntry* AnimationState::addEmptyAnimation(size_t trackIndex, float mixDuration, float delay) {
  if (delay <= 0) delay -= mixDuration;
  TrackEntry* entry = addAnimation(trackIndex, _emptyAnimation, false, delay);
  if (entry == nullptr) return nullptr;
  entry->_mixDuration = mixDuration;
  entry->_trackEnd = mixDuration;
  return entry;
}

void AnimationState::setEmptyAnimations(float mixDuration) {
  bool oldDrainDisabled = _queue._drainDisabled;
  // Holds all events back until every track has its empty animation, so a listener cannot act on a
  // half-changed set of tracks.
  _queue._drainDisabled = true;
  for (size_t i = 0; i < _tracks.size(); ++i) {
    if (_tracks[i] != nullptr) setEmptyAnimation(i, mixDuration);
  }
  _queue._drainDisabled = oldDrainDisabled;
  _queue.drain();
}

TrackEntry* AnimationState::getCurrent(size_t trackIndex) {
  return trackIndex < _tracks.size() ? _tracks[trackIndex] : nullptr;
}

// Makes sure the slot exists and returns false for an index at or above kMaxTracks or when the
// list cannot grow. Both setAnimation and addAnimation call it before expandToIndex, which does
// not check for failure.
bool AnimationState::reserveTrack(size_t index) {
  if (index >= kMaxTracks) return false;
  return index < _tracks.size() || _tracks.setSize(index + 1, nullptr);
}

TrackEntry* AnimationState::expandToIndex(size_t index) {
  if (index < _tracks.size()) return _tracks[index];
  _tracks.setSize(index + 1, nullptr);
  return nullptr;
}

TrackEntry* AnimationState::newTrackEntry(size_t trackIndex, Animation* animation, bool loop, TrackEntry* last) {
  auto* entry = new TrackEntry();
  entry->_trackIndex = static_cast<int>(trackIndex);
  entry->_animation = animation;
  entry->_loop = loop;
  entry->_animationEnd = animation->getDuration();
  // By default an entry plays on until it is replaced or cleared, even when it does not loop.
  entry->_trackEnd = FLT_MAX;
  // With no previous entry there is nothing to fade from, so no mix is looked up.
  entry->_mixDuration = last == nullptr ? 0 : _data->getMix(last->_animation, animation);
  return entry;
}

// Queued entries never started, so they get a dispose event without an end. They are deleted in
// drain(), which is why next->_next can still be read after dispose().
void AnimationState::disposeNext(TrackEntry* entry) {
  TrackEntry* next = entry->_next;
  while (next != nullptr) {
    _queue.dispose(next);
    next = next->_next;
  }
  entry->_next = nullptr;
}

// Recomputes the timeline modes in the order apply() works: tracks upwards, and within a track
// from the oldest entry being faded out to the current one. _propertyIDs gathers the properties
// keyed so far, so the first entry to key one is told apart from the later ones.
void AnimationState::animationsChanged() {
  _animationsChanged = false;
  _propertyIDs.clear();
  for (size_t i = 0; i < _tracks.size(); ++i) {
    TrackEntry* entry = _tracks[i];
    if (entry == nullptr) continue;
    while (entry->_mixingFrom != nullptr) entry = entry->_mixingFrom;
    do {
      // An additive entry that is fading out is skipped, since its timelines are applied without
      // looking at modes.
      if (entry->_mixingTo == nullptr || entry->_mixBlend != MixBlend_Add) computeHold(entry);
      entry = entry->_mixingTo;
    } while (entry != nullptr);
  }
}

// Chooses for each timeline whether it blends over earlier values (Subsequent), starts from setup
// (First), or keeps its strength during a fade (Hold and HoldMix).
void AnimationState::computeHold(TrackEntry* entry) {
  TrackEntry* to = entry->_mixingTo;
  const Vector<Timeline*>& timelines = entry->_animation->timelines();
  size_t timelinesCount = timelines.size();
  entry->_timelineMode.setSize(timelinesCount, Subsequent);
  entry->_timelineHoldMix.clear();
  entry->_timelineHoldMix.setSize(timelinesCount, nullptr);
  if (to != nullptr && to->_holdPrevious) {
    for (size_t i = 0; i < timelinesCount; ++i) {
      int id = timelines[i]->getPropertyId();
      // Recorded although the mode is already settled, so that entries applied later see the
      // property as keyed.
      if (!_propertyIDs.contains(id)) _propertyIDs.add(id);
      entry->_timelineMode[i] = Hold;
    }
    entry->_modesAllSubsequent = timelinesCount == 0;
    return;
  }
  for (size_t i = 0; i < timelinesCount; ++i) {
    Timeline* timeline = timelines[i];
    int id = timeline->getPropertyId();
    if (_propertyIDs.contains(id)) {
      entry->_timelineMode[i] = Subsequent;
      continue;
    }
    _propertyIDs.add(id);
    const RTTI& type = timeline->getRTTI();
    // Holding makes sense only where the incoming entry keys the same property. Attachments, draw
    // order and events switch instead of blending, so they are not held either.
    if (to == nullptr || type.isExactly(AttachmentTimeline::rtti) || type.isExactly(DrawOrderTimeline::rtti) ||
        type.isExactly(EventTimeline::rtti) || !to->_animation->hasTimeline(id)) {
      entry->_timelineMode[i] = First;
      continue;
    }
    int mode = Hold;
    // Looks for the first later entry that does not key the property. In a chain A to B to C,
    // where A and B key a bone's rotation and C does not, A's timeline becomes HoldMix tied to C,
    // so the held value fades as C comes in. If each later entry keys it, plain Hold stays.
    for (TrackEntry* next = to->_mixingTo; next != nullptr; next = next->_mixingTo) {
      if (next->_animation->hasTimeline(id)) continue;
      if (next->_mixDuration > 0) {
        mode = HoldMix;
        entry->_timelineHoldMix[i] = next;
      }
      // The first such entry decides, even when its mix duration is 0 and the mode therefore stays
      // Hold.
      break;
    }
    entry->_timelineMode[i] = mode;
  }
  bool allSubsequent = true;
  for (size_t i = 0; i < timelinesCount && allSubsequent; ++i) allSubsequent = entry->_timelineMode[i] == Subsequent;
  // Lets apply() use one fixed blend for the whole entry without reading the modes.
  entry->_modesAllSubsequent = allSubsequent;
}

}  // namespace spine
