// The skeletal-animation module: the animation state, its track entries, event-queue entries, listener
// objects and the state data with its mixes. Track indexes are bounded as for the skeleton animation;
// animations named or given must exist, and a state or state data needs what it is built over.
#include "bindings/auto/jsb_spine_auto_classes.h"
// The module of this source's reports, named again here: in a batch the header is read once.
#undef QN_KIT_MODULE
#define QN_KIT_MODULE ::qn::spinejs::kSpineModule

using qn::kit::Present;
using qn::spinejs::TrackIndex;

namespace qn {
namespace spinejs {

// An animation named by script, looked up in the skeleton data of the call's receiver (a state or state
// data): a name the data lacks fails the conversion, so the call is refused before the runtime sees it.
template <typename Owner>
struct NamedAnimation {
  spine::Animation* value{nullptr};
};

inline spine::SkeletonData* skeletonDataOf(spine::AnimationStateData* d) {
  return d != nullptr ? d->getSkeletonData() : nullptr;
}
inline spine::SkeletonData* skeletonDataOf(spine::AnimationState* s) {
  return s != nullptr ? skeletonDataOf(s->getData()) : nullptr;
}

template <typename Owner>
bool sevalue_to_native(const se::Value& from, NamedAnimation<Owner>* to, se::Object* ctx) {
  if (!from.isString() || ctx == nullptr) return false;
  spine::SkeletonData* data = skeletonDataOf(static_cast<Owner*>(ctx->getPrivateData()));
  if (data == nullptr) return false;
  to->value = data->findAnimation(spine::String(from.toString().c_str()));
  return to->value != nullptr;
}

}  // namespace spinejs
}  // namespace qn

template <typename Owner>
struct qn::kit::Convert<qn::spinejs::NamedAnimation<Owner>> {
  static bool from(const se::Value& v, qn::spinejs::NamedAnimation<Owner>* out, se::Object* ctx) {
    return qn::spinejs::sevalue_to_native(v, out, ctx);
  }
};

namespace {

using StateAnimation = qn::spinejs::NamedAnimation<spine::AnimationState>;
using DataAnimation = qn::spinejs::NamedAnimation<spine::AnimationStateData>;

spine::AnimationState* newState(Present<spine::AnimationStateData*> data) {
  return qn::spinejs::make<spine::AnimationState, spine::AnimationStateData*>(data.value);
}
spine::AnimationStateData* newStateData(Present<spine::SkeletonData*> data) {
  return qn::spinejs::make<spine::AnimationStateData, spine::SkeletonData*>(data.value);
}
spine::EventQueueEntry* newQueueEntry(spine::EventType type, spine::TrackEntry* entry) {
  return qn::spinejs::make<spine::EventQueueEntry, spine::EventType, spine::TrackEntry*>(type, entry);
}
spine::EventQueueEntry* newQueueEntryWithEvent(spine::EventType type, spine::TrackEntry* entry, spine::Event* event) {
  return qn::spinejs::make<spine::EventQueueEntry, spine::EventType, spine::TrackEntry*, spine::Event*>(type, entry,
                                                                                                      event);
}

}  // namespace

bool js_register_spine_AnimationStateListenerObject(se::Object* ns) {
  using spine::AnimationStateListenerObject;
  QN_KIT_BEGIN(spine, AnimationStateListenerObject, spine::AnimationStateListenerObject,
               "AnimationStateListenerObject", nullptr);
  QN_KIT_METHOD(callback);
  QN_KIT_END();
}

bool js_register_spine_TrackEntry(se::Object* ns) {
  using spine::TrackEntry;
  QN_KIT_BEGIN(spine, TrackEntry, spine::TrackEntry, "TrackEntry", nullptr);
  SPINE_CTOR_DEFAULT();
  QN_KIT_PROP_RO(animation, &TrackEntry::getAnimation);
  QN_KIT_PROP_RO(next, &TrackEntry::getNext);
  QN_KIT_PROP_RO(mixingFrom, &TrackEntry::getMixingFrom);
  QN_KIT_PROP_RO(mixingTo, &TrackEntry::getMixingTo);
  QN_KIT_PROP_RO(trackIndex, &TrackEntry::getTrackIndex);
  SPINE_GS(loop, Loop);
  SPINE_GS(holdPrevious, HoldPrevious);
  SPINE_GS(eventThreshold, EventThreshold);
  SPINE_GS(attachmentThreshold, AttachmentThreshold);
  SPINE_GS(drawOrderThreshold, DrawOrderThreshold);
  SPINE_GS(animationStart, AnimationStart);
  SPINE_GS(animationEnd, AnimationEnd);
  SPINE_GS(animationLast, AnimationLast);
  SPINE_GS(delay, Delay);
  SPINE_GS(trackTime, TrackTime);
  SPINE_GS(trackEnd, TrackEnd);
  SPINE_GS(timeScale, TimeScale);
  SPINE_GS(alpha, Alpha);
  SPINE_GS(mixTime, MixTime);
  SPINE_GS(mixDuration, MixDuration);
  SPINE_GS(mixBlend, MixBlend);
  QN_KIT_METHOD(getAnimationTime);
  QN_KIT_METHOD(isComplete);
  QN_KIT_METHOD(resetRotationDirections);
  QN_KIT_END();
}

bool js_register_spine_EventQueueEntry(se::Object* ns) {
  using spine::EventQueueEntry;
  QN_KIT_BEGIN(spine, EventQueueEntry, spine::EventQueueEntry, "EventQueueEntry", nullptr);
  // The entry refers to its track entry and event: their script objects live as long as it does.
  static constexpr ::qn::kit::Ctor<KitSelf, decltype(&newQueueEntry)> kit_ctor_sig_0{
      &QN_KIT_MODULE, "js_new_spine_EventQueueEntry__SWIG_0", "js_delete_spine_EventQueueEntry", __LINE__,
      kitScriptName, &js_spine_EventQueueEntry_class, ::qn::kit::Holder::Shared, &newQueueEntry};
  static constexpr ::qn::kit::Ctor<KitSelf, decltype(&newQueueEntryWithEvent)> kit_ctor_sig_1{
      &QN_KIT_MODULE, "js_new_spine_EventQueueEntry__SWIG_1", "js_delete_spine_EventQueueEntry", __LINE__,
      kitScriptName, &js_spine_EventQueueEntry_class, ::qn::kit::Holder::Shared, &newQueueEntryWithEvent};
  SPINE_CTOR_FAMILY_KEEP(kit_ctor_sig_0, kit_ctor_sig_1);
  QN_KIT_FIELD(_type);
  QN_KIT_FIELD(_entry);
  QN_KIT_FIELD(_event);
  QN_KIT_END();
}

bool js_register_spine_EventQueue(se::Object* ns) {
  QN_KIT_BEGIN(spine, EventQueue, spine::EventQueue, "EventQueue", nullptr);
  kitClass.finalizer(nullptr, nullptr);  // the one class without a finaliser
  QN_KIT_END();
}

bool js_register_spine_AnimationState(se::Object* ns) {
  using spine::AnimationState;
  QN_KIT_BEGIN(spine, AnimationState, spine::AnimationState, "AnimationState", nullptr);
  SPINE_CTOR_KEEP(&newState);
  QN_KIT_PROP_RO(data, &AnimationState::getData);
  QN_KIT_PROP_RO(tracks, &AnimationState::getTracks);
  SPINE_GS(timeScale, TimeScale);
  QN_KIT_METHOD(update);
  QN_KIT_METHOD(clearTracks);
  QN_KIT_METHOD(clearTrack);
  QN_KIT_SIG(setAnimation, 0,
             +[](AnimationState& state, TrackIndex track, StateAnimation animation, bool loop) {
               return state.setAnimation(track.value, animation.value, loop);
             });
  QN_KIT_SIG(setAnimation, 1,
             +[](AnimationState& state, TrackIndex track, Present<spine::Animation*> animation, bool loop) {
               return state.setAnimation(track.value, animation.value, loop);
             });
  QN_KIT_METHOD_FAMILY(setAnimation, kit_sig_setAnimation_0, kit_sig_setAnimation_1);
  QN_KIT_SIG(addAnimation, 0,
             +[](AnimationState& state, TrackIndex track, StateAnimation animation, bool loop, float delay) {
               return state.addAnimation(track.value, animation.value, loop, delay);
             });
  QN_KIT_SIG(addAnimation, 1,
             +[](AnimationState& state, TrackIndex track, Present<spine::Animation*> animation, bool loop,
                 float delay) { return state.addAnimation(track.value, animation.value, loop, delay); });
  QN_KIT_METHOD_FAMILY(addAnimation, kit_sig_addAnimation_0, kit_sig_addAnimation_1);
  QN_KIT_METHOD_FN(setEmptyAnimation, +[](AnimationState& state, TrackIndex track, float mix) {
    return state.setEmptyAnimation(track.value, mix);
  });
  QN_KIT_METHOD_FN(addEmptyAnimation,
                   +[](AnimationState& state, TrackIndex track, float mix, float delay) {
                     return state.addEmptyAnimation(track.value, mix, delay);
                   });
  QN_KIT_METHOD(setEmptyAnimations);
  QN_KIT_METHOD(getCurrent);
  QN_KIT_METHOD(disableQueue);
  QN_KIT_METHOD(enableQueue);
  QN_KIT_METHOD_FN(apply,
                   +[](AnimationState& state, Present<spine::Skeleton*> skeleton) {
                     state.apply(*skeleton.value);  // the runtime's answer is not returned
                   });
  QN_KIT_END();
}

bool js_register_spine_AnimationStateData(se::Object* ns) {
  using spine::AnimationStateData;
  QN_KIT_BEGIN(spine, AnimationStateData, spine::AnimationStateData, "AnimationStateData", nullptr);
  SPINE_CTOR_KEEP(&newStateData);
  QN_KIT_PROP_RO(skeletonData, &AnimationStateData::getSkeletonData);
  SPINE_GS(defaultMix, DefaultMix);
  QN_KIT_SIG(setMixWith, 0,
             +[](AnimationStateData& d, DataAnimation from, DataAnimation to, float duration) {
               d.setMix(from.value, to.value, duration);
             });
  QN_KIT_SIG(setMixWith, 1,
             +[](AnimationStateData& d, Present<spine::Animation*> from, Present<spine::Animation*> to,
                 float duration) { d.setMix(from.value, to.value, duration); });
  QN_KIT_METHOD_FAMILY(setMixWith, kit_sig_setMixWith_0, kit_sig_setMixWith_1);
  QN_KIT_METHOD_FN(getMix,
                   +[](AnimationStateData& d, Present<spine::Animation*> from, Present<spine::Animation*> to) {
                     return d.getMix(from.value, to.value);
                   });
  QN_KIT_END();
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
