/*
 * Plays animation tracks on a skeleton and passes the runtime's events on to std::function
 * listeners. initialize or setAnimationStateData builds the state and stores this object in it as
 * renderer object, which is how the static forwarders get back to the instance. Each update scales
 * the time step, advances the state, applies it to the skeleton and then recomputes the world
 * transforms. Listeners for a single entry sit in a record attached to that entry and deleted by
 * its dispose function. Track operations asked for while there is no state do nothing or return
 * null.
 */
#include "editor-support/spine/SkeletonAnimation.h"

#include <unordered_set>

#include "base/Log.h"
#include "spine/SkeletonData.h"

namespace spine {

namespace {

float globalTimeScale = 1.F;

// The address of this function doubles as a tag: listenersOf recognises a listener record by it,
// so every record must be attached with this function and no other.
void deleteTrackEntryListeners(void* listeners) {
  delete static_cast<SkeletonAnimation::TrackEntryListeners*>(listeners);
}

// Calls a copy, so a listener that replaces itself does not pull its own body away mid-call.
template <typename F, typename... Args>
void callListener(const F& listener, Args... args) {
  if (!listener) return;
  F call = listener;
  call(args...);
}

}  // namespace

SkeletonAnimation* SkeletonAnimation::createWithJsonFile(const std::string& skeletonJsonFile,
                                                         const std::string& atlasFile, float scale) {
  auto* animation = new SkeletonAnimation();
  animation->initFromJsonFile(skeletonJsonFile, atlasFile, scale);
  return animation;
}

SkeletonAnimation* SkeletonAnimation::createWithBinaryFile(const std::string& skeletonBinaryFile,
                                                           const std::string& atlasFile, float scale) {
  auto* animation = new SkeletonAnimation();
  animation->initFromBinaryFile(skeletonBinaryFile, atlasFile, scale);
  return animation;
}

void SkeletonAnimation::setGlobalTimeScale(float scale) { globalTimeScale = scale; }

float SkeletonAnimation::getGlobalTimeScale() { return globalTimeScale; }

SkeletonAnimation::SkeletonAnimation() = default;

SkeletonAnimation::~SkeletonAnimation() {
  // Emptied before the state goes, so no listener can be called while the object is being
  // destroyed. deleteState is called here as well because a virtual call made from the base
  // destructor would no longer reach this class's releaseSkeleton.
  _startListener = nullptr;
  _interruptListener = nullptr;
  _endListener = nullptr;
  _disposeListener = nullptr;
  _completeListener = nullptr;
  _eventListener = nullptr;
  deleteState();
}

namespace {
// State data the animations made for themselves (script thread).
std::unordered_set<const AnimationStateData*>& madeStateData() {
  // initialize adds an address and deleteState takes it out just before the data is deleted, so
  // the set holds live data only.
  static std::unordered_set<const AnimationStateData*> made;
  return made;
}
}  // namespace

bool SkeletonAnimation::isStateDataMadeByAnAnimation(const AnimationStateData* stateData) {
  return stateData != nullptr && madeStateData().count(stateData) != 0;
}

void SkeletonAnimation::deleteState() {
  if (_state == nullptr) return;
  // Fetched while the state still exists, since the state is the only link to the data. The data
  // is deleted after the state that refers to it. For data handed in by a caller this stays null,
  // and deleting null does nothing.
  AnimationStateData* data = _ownsAnimationStateData ? _state->getData() : nullptr;
  if (data != nullptr) madeStateData().erase(data);
  // Entries deleted with the state take their listener records with them; nothing is delivered.
  _state->setListener(AnimationStateListener());
  delete _state;
  _state = nullptr;
  delete data;
  _ownsAnimationStateData = false;
}

void SkeletonAnimation::releaseSkeleton() {
  // The state refers to the skeleton data that is about to go.
  deleteState();
  SkeletonRenderer::releaseSkeleton();
}

void SkeletonAnimation::initialize() {
  SkeletonRenderer::initialize();
  // A repeated call drops the old state with all its tracks. Without a skeleton the object is then
  // left with no state.
  deleteState();
  if (_skeleton == nullptr) return;
  _ownsAnimationStateData = true;
  auto* data = new AnimationStateData(_skeleton->getData());
  madeStateData().insert(data);
  _state = new AnimationState(data);
  // Needed before any event can be delivered, because forwardAnimationStateEvent reads the
  // instance from here and drops the event when it finds null.
  _state->setRendererObject(this);
  _state->setListener(&SkeletonAnimation::forwardAnimationStateEvent);
}

void SkeletonAnimation::setAnimationStateData(AnimationStateData* stateData) {
  if (stateData == nullptr) return;
  // Deletes the previous state, and its data if this object made it. The argument must therefore
  // not be that same data, which would be gone before the new state is built over it.
  deleteState();
  _ownsAnimationStateData = false;
  _state = new AnimationState(stateData);
  _state->setRendererObject(this);
  _state->setListener(&SkeletonAnimation::forwardAnimationStateEvent);
}

void SkeletonAnimation::update(float dt) {
  if (_skeleton == nullptr || _paused) return;
  // The two scales multiply: a step of 0.02 with both at 0.5 advances the animation by 0.005.
  dt *= _timeScale * globalTimeScale;
  // A skeleton that belongs to someone else does not have its own clock advanced here, though it
  // is still posed below.
  if (_ownsSkeleton) _skeleton->update(dt);
  if (_state == nullptr) return;
  _state->update(dt);
  // The order matters: apply writes the bones' local pose for the time just reached, and the world
  // transforms are derived from that pose. Computed earlier, they would lag one update behind.
  _state->apply(*_skeleton);
  _skeleton->updateWorldTransform();
}

void SkeletonAnimation::setMix(const std::string& fromAnimation, const std::string& toAnimation, float duration) {
  // Mix times are stored in the state data, so when several animations share that data, the change
  // holds for all of them.
  if (_state != nullptr) _state->getData()->setMix(String(fromAnimation.c_str()), String(toAnimation.c_str()), duration);
}

TrackEntry* SkeletonAnimation::setAnimation(int trackIndex, const std::string& name, bool loop) {
  // The sign is checked before the cast below, where -1 would turn into the largest size_t.
  if (_skeleton == nullptr || _state == nullptr || trackIndex < 0) return nullptr;
  Animation* animation = _skeleton->getData()->findAnimation(String(name.c_str()));
  if (animation == nullptr) {
    QN_LOGW("Spine: Animation not found: %s", name.c_str());
    return nullptr;
  }
  TrackEntry* entry = _state->setAnimation(static_cast<size_t>(trackIndex), animation, loop);
  // Only the local pose is applied; the world transforms are not recomputed by this call.
  _state->apply(*_skeleton);
  return entry;
}

TrackEntry* SkeletonAnimation::addAnimation(int trackIndex, const std::string& name, bool loop, float delay) {
  if (_skeleton == nullptr || _state == nullptr || trackIndex < 0) return nullptr;
  Animation* animation = _skeleton->getData()->findAnimation(String(name.c_str()));
  if (animation == nullptr) {
    QN_LOGW("Spine: Animation not found: %s", name.c_str());
    return nullptr;
  }
  // The entry is queued on the track, so unlike setAnimation nothing is applied to the skeleton
  // here.
  return _state->addAnimation(static_cast<size_t>(trackIndex), animation, loop, delay);
}

TrackEntry* SkeletonAnimation::setEmptyAnimation(int trackIndex, float mixDuration) {
  if (_state == nullptr || trackIndex < 0) return nullptr;
  return _state->setEmptyAnimation(static_cast<size_t>(trackIndex), mixDuration);
}

void SkeletonAnimation::setEmptyAnimations(float mixDuration) {
  if (_state != nullptr) _state->setEmptyAnimations(mixDuration);
}

TrackEntry* SkeletonAnimation::addEmptyAnimation(int trackIndex, float mixDuration, float delay) {
  if (_state == nullptr || trackIndex < 0) return nullptr;
  return _state->addEmptyAnimation(static_cast<size_t>(trackIndex), mixDuration, delay);
}

Animation* SkeletonAnimation::findAnimation(const std::string& name) const {
  if (_skeleton == nullptr) return nullptr;
  return _skeleton->getData()->findAnimation(String(name.c_str()));
}

TrackEntry* SkeletonAnimation::getCurrent(int trackIndex) {
  if (_state == nullptr || trackIndex < 0) return nullptr;
  return _state->getCurrent(static_cast<size_t>(trackIndex));
}

void SkeletonAnimation::clearTracks() {
  if (_state == nullptr) return;
  _state->clearTracks();
  // Clearing the tracks alone would leave the skeleton frozen in its last pose.
  setToSetupPose();
}

void SkeletonAnimation::clearTrack(int trackIndex) {
  // Unlike clearTracks, this does not go back to the setup pose: the skeleton keeps what the track
  // last applied.
  if (_state != nullptr && trackIndex >= 0) _state->clearTrack(static_cast<size_t>(trackIndex));
}

// --- listeners

SkeletonAnimation::TrackEntryListeners* SkeletonAnimation::listenersOf(TrackEntry* entry) {
  // A renderer object is an untyped pointer, so the cast below is valid only for records attached
  // by getOrCreateTrackEntryListeners, and the dispose function proves that.
  if (entry == nullptr || entry->getDisposeRendererObject() != &deleteTrackEntryListeners) return nullptr;
  return static_cast<TrackEntryListeners*>(entry->getRendererObject());
}

SkeletonAnimation::TrackEntryListeners* SkeletonAnimation::getOrCreateTrackEntryListeners(TrackEntry* entry) {
  if (entry == nullptr) return nullptr;
  TrackEntryListeners* listeners = listenersOf(entry);
  if (listeners == nullptr) {
    // Deleted with the entry even when the state goes without delivering its dispose event.
    listeners = new TrackEntryListeners();
    // Happens once per entry, at the first listener set on it; later setters find the record and
    // only fill in their field.
    entry->setRendererObject(listeners, &deleteTrackEntryListeners);
    entry->setListener(&SkeletonAnimation::forwardTrackEntryEvent);
  }
  return listeners;
}

void SkeletonAnimation::setTrackStartListener(TrackEntry* entry, const StartListener& listener) {
  // A null entry gives no record and the call is ignored. Passing an empty function turns the
  // event off again, since callListener skips empty ones. The other track setters work the same
  // way.
  if (TrackEntryListeners* l = getOrCreateTrackEntryListeners(entry)) l->startListener = listener;
}

void SkeletonAnimation::setTrackInterruptListener(TrackEntry* entry, const InterruptListener& listener) {
  if (TrackEntryListeners* l = getOrCreateTrackEntryListeners(entry)) l->interruptListener = listener;
}

void SkeletonAnimation::setTrackEndListener(TrackEntry* entry, const EndListener& listener) {
  if (TrackEntryListeners* l = getOrCreateTrackEntryListeners(entry)) l->endListener = listener;
}

void SkeletonAnimation::setTrackDisposeListener(TrackEntry* entry, const DisposeListener& listener) {
  if (TrackEntryListeners* l = getOrCreateTrackEntryListeners(entry)) l->disposeListener = listener;
}

void SkeletonAnimation::setTrackCompleteListenerNative(TrackEntry* entry, const CompleteListener& listener) {
  if (TrackEntryListeners* l = getOrCreateTrackEntryListeners(entry)) l->completeListener = listener;
}

void SkeletonAnimation::setTrackEventListener(TrackEntry* entry, const EventListener& listener) {
  if (TrackEntryListeners* l = getOrCreateTrackEntryListeners(entry)) l->eventListener = listener;
}

void SkeletonAnimation::handleStateEvent(TrackEntry* entry, EventType type, Event* event) {
  switch (type) {
    case EventType_Start: callListener(_startListener, entry); break;
    case EventType_Interrupt: callListener(_interruptListener, entry); break;
    case EventType_End: callListener(_endListener, entry); break;
    case EventType_Dispose: callListener(_disposeListener, entry); break;
    case EventType_Complete: callListener(_completeListener, entry); break;
    case EventType_Event: callListener(_eventListener, entry, event); break;
    default: break;
  }
}

void SkeletonAnimation::handleTrackEvent(TrackEntry* entry, EventType type, Event* event) {
  // An entry that has no record made by this class is passed over silently.
  TrackEntryListeners* l = listenersOf(entry);
  if (l == nullptr) return;
  switch (type) {
    case EventType_Start: callListener(l->startListener, entry); break;
    case EventType_Interrupt: callListener(l->interruptListener, entry); break;
    case EventType_End: callListener(l->endListener, entry); break;
    case EventType_Dispose: callListener(l->disposeListener, entry); break;
    case EventType_Complete: callListener(l->completeListener, entry); break;
    case EventType_Event: callListener(l->eventListener, entry, event); break;
    default: break;
  }
}

void SkeletonAnimation::forwardAnimationStateEvent(AnimationState* state, EventType type, TrackEntry* entry,
                                                   Event* event) {
  // The void pointer was stored from a SkeletonAnimation pointer and must be cast back to exactly
  // that type, even when the object is of a derived class.
  auto* animation = state != nullptr ? static_cast<SkeletonAnimation*>(state->getRendererObject()) : nullptr;
  if (animation != nullptr) animation->handleStateEvent(entry, type, event);
}

void SkeletonAnimation::forwardTrackEntryEvent(AnimationState* state, EventType type, TrackEntry* entry,
                                               Event* event) {
  auto* animation = state != nullptr ? static_cast<SkeletonAnimation*>(state->getRendererObject()) : nullptr;
  if (animation != nullptr) animation->handleTrackEvent(entry, type, event);
  // Comes after the delivery above, so the dispose listener is still in its record when it is
  // called.
  if (type == EventType_Dispose && listenersOf(entry) != nullptr) {
    entry->setRendererObject(nullptr);  // deletes the record through its dispose function
  }
}

}  // namespace spine
