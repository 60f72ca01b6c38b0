// The engine's skeletal objects: the vertex-effect holder, the skeleton renderer and animation, the cached
// animation and the two managers. Render entities, materials and textures are the classes other modules
// register for them (found by their type in the class registry).
#include "bindings/auto/jsb_spine_auto.h"
#include "bindings/auto/jsb_spine_auto_classes.h"

#include "2d/renderer/RenderEntity.h"
#include "core/assets/Material.h"
#include "core/assets/Texture2D.h"
#include "editor-support/spine/SkeletonAnimation.h"
#include "editor-support/spine/SkeletonCache.h"
#include "editor-support/spine/SkeletonCacheAnimation.h"
#include "editor-support/spine/SkeletonCacheMgr.h"
#include "editor-support/spine/SkeletonDataMgr.h"
#include "editor-support/spine/SkeletonRenderer.h"
#include "editor-support/spine/VertexEffectDelegate.h"
#include "spine/spine.h"
// The module of this source's reports, named again here: in a batch the header is read once.
#undef QN_KIT_MODULE
#define QN_KIT_MODULE ::qn::spinejs::kSpineModule

namespace qn {
namespace spinejs {

bool sevalue_to_native(const se::Value& from, TrackIndex* to, se::Object* ctx) {
  int32_t v = 0;
  if (!qn::kit::fromScript(from, &v, ctx, &kSpineModule) || v < 0 || v >= kMaxTrackIndex) return false;
  to->value = v;
  return true;
}

namespace {

// The script object wrapping p with the module's owning holder (null when script does not own it).
se::Object* owningWrapperOf(void* p) {
  if (p == nullptr || !se::NativePtrToObjectMap::isValid() || !se::NativePtrToObjectMap::contains(p)) return nullptr;
  for (se::Object* wrapper : se::NativePtrToObjectMap::find(p)) {
    if (ownsNative(wrapper)) return wrapper;
  }
  return nullptr;
}

// The skeleton and the three ownership flags of the renderer's constructor and initWithSkeleton. A flag
// hands over what a script object owns (the renderer then deletes it, the script object only refers to
// it); a flag for an object that script does not own is refused, since its owner would delete it too, and
// so is the data flag without the skeleton flag. The
// renderer keeps the skeleton's script object (and with it what the skeleton was built from) alive.
struct SkeletonArgs {
  spine::Skeleton* skeleton{nullptr};
  bool owns[3]{false, false, false};
  // The argument refused (0-based) and what it had to be, for the conversion failure line.
  size_t refused{0};
  const char* expected{nullptr};
};

bool skeletonArgs(se::State& s, SkeletonArgs* out) {
  const auto& args = s.args();
  out->expected = "a native object of its class, or null";
  if (!qn::kit::fromScript(args[0], &out->skeleton, s.thisObject(), &kSpineModule)) return false;
  for (size_t i = 1; i < args.size() && i < 4; ++i) out->owns[i - 1] = qn::kit::boolFrom(args[i]);
  if (out->skeleton == nullptr) return true;
  se::Object* skeletonObj = args[0].toObject();
  out->refused = 1;
  out->expected = "false for a skeleton script does not own";
  if (out->owns[0] && !ownsNative(skeletonObj)) return false;
  // The data goes with the skeleton: a renderer owning the data of a skeleton it does not own would leave
  // that skeleton over freed data.
  se::Object* dataObj = out->owns[1] ? owningWrapperOf(out->skeleton->getData()) : nullptr;
  out->refused = 2;
  out->expected = "false unless script owns the skeleton's data and the skeleton is handed over too";
  if (out->owns[1] && (dataObj == nullptr || !out->owns[0])) return false;
  if (out->owns[0]) handOver(skeletonObj);
  if (dataObj != nullptr) handOver(dataObj);
  qn::kit::keepAlive(s.thisObject(), skeletonObj);
  return true;
}

}  // namespace

// The engine's skeletal objects store listeners whose callbacks count their script object (the setter's
// this): released only with that object's last count, the native object would keep its own script object,
// and so itself, alive for ever. Their script objects therefore let the native object go when the script
// engine finalises them, which drops the listeners and their counts with it.
void releaseOnFinalize(se::Object* obj) {
  if (obj != nullptr) obj->clearPrivateData(true);
}

template <const auto& D>
bool rendererCtorBody(se::State& s) {
  s.thisObject()->setFinalizeCallback(&releaseOnFinalize);
  const size_t argc = s.args().size();
  if (argc > 4) {
    qn::kit::logIllegalCtor(D.mod, D.line, D.scriptClass);
    return false;
  }
  if (argc == 0) {
    adoptOwned(s, make<spine::SkeletonRenderer>());
    return true;
  }
  SkeletonArgs a;
  if (!skeletonArgs(s, &a)) {
    qn::kit::logArgRefused(D.mod, D.line, D.name, s, a.refused, a.expected);
    return false;
  }
  adoptOwned(s, make<spine::SkeletonRenderer>(a.skeleton, a.owns[0], a.owns[1], a.owns[2]));
  return true;
}

bool initWithSkeletonBody(se::State& s) {
  const size_t argc = s.args().size();
  if (argc < 1 || argc > 4) {
    qn::kit::logNoOverload(&kSpineModule, __LINE__, argc);
    return false;
  }
  auto* self = selfOf<spine::SkeletonRenderer>(s);
  if (self == nullptr) return true;
  SkeletonArgs a;
  if (!skeletonArgs(s, &a)) {
    qn::kit::logArgRefused(&kSpineModule, __LINE__, "js_spine_SkeletonRenderer_initWithSkeleton", s, a.refused,
                           a.expected);
    return false;
  }
  self->initWithSkeleton(a.skeleton, a.owns[0], a.owns[1], a.owns[2]);
  return true;
}

// The animation refers to the state data it is given and never owns it: the data's script object is kept
// alive with the animation's (collected, it would leave the animation's state over freed data).
bool setAnimationStateDataBody(se::State& s) {
  if (!argCount(s, __LINE__, 1)) return false;
  auto* self = selfOf<spine::SkeletonAnimation>(s);
  if (self == nullptr) return true;
  spine::AnimationStateData* data = nullptr;
  if (!qn::kit::fromScript(s.args()[0], &data, s.thisObject(), &kSpineModule)) {
    qn::kit::logArgRefused(&kSpineModule, __LINE__, "js_spine_SkeletonAnimation_setAnimationStateData", s, 0,
                           "a native object of its class, or null");
    return false;
  }
  // The data of its own state is in use already; replacing the state would delete the data it is handed
  // when the animation made it.
  spine::AnimationState* state = self->getState();
  if (data != nullptr && state != nullptr && state->getData() == data) return true;
  // Another animation's own data goes with that animation's state: this one would run over freed memory.
  if (spine::SkeletonAnimation::isStateDataMadeByAnAnimation(data)) {
    qn::kit::logConversionFailure(&kSpineModule, __LINE__, "js_spine_SkeletonAnimation_setAnimationStateData");
    return false;
  }
  self->setAnimationStateData(data);
  if (data != nullptr) qn::kit::keepAlive(s.thisObject(), s.args()[0].toObject());
  return true;
}

// A buffer the native side shares with script: the script object it already owns (not rooted by the
// result), or null before it exists.
template <typename T, se::Object* (T::*Get)() const>
bool sharedBufferBody(se::State& s) {
  if (!argCount(s, __LINE__, 0)) return false;
  auto* self = selfOf<T>(s);
  if (self == nullptr) return true;
  se::Object* buffer = (self->*Get)();
  if (buffer == nullptr) {
    s.rval().setNull();
  } else {
    s.rval().setObject(buffer);
  }
  return true;
}

// The managers' constructors: a new, separate manager owned by its script object alone.
template <const auto& D>
bool managerCtorBody(se::State& s) {
  s.thisObject()->setFinalizeCallback(&releaseOnFinalize);
  using M = typename std::remove_cv_t<std::remove_reference_t<decltype(D)>>::Type;
  std::shared_ptr<M> manager = M::createSeparate();
  auto* holder = new (std::nothrow) se::SharedPtrPrivateObject<M>(std::move(manager));
  if (holder != nullptr) s.thisObject()->setPrivateObject(holder);
  return true;
}

// Constructors whose objects release their native object when finalised.
template <const auto& D>
bool releasingDefaultCtorBody(se::State& s) {
  s.thisObject()->setFinalizeCallback(&releaseOnFinalize);
  return ctorDefaultBody<D>(s);
}
template <const auto& D>
bool releasingCtorBody(se::State& s) {
  s.thisObject()->setFinalizeCallback(&releaseOnFinalize);
  return ctorBody<D>(s);
}

}  // namespace spinejs
}  // namespace qn

using qn::kit::Present;

// The class's finaliser (objects handed to script by factories and members) releases at finalisation too.
#define SPINE_RELEASING_FINALIZER(N) kitClass.finalizer(&::qn::spinejs::releaseOnFinalize, "js_delete_spine_" #N)
using qn::spinejs::TrackIndex;

// A static with two forms whose result belongs to script (the renderer and animation factories).
#define SPINE_STATIC_FACTORY_SIG(M, IDX, ...)                                                                 \
  QN_KIT_MEMBER_NAME(kit_sig_name_##M##_##IDX, #M "_static__SWIG_" #IDX);                                     \
  static constexpr ::qn::kit::Static kit_sig_##M##_##IDX{&QN_KIT_MODULE, kit_sig_name_##M##_##IDX.text,       \
                                                         __LINE__, #M, __VA_ARGS__, true}
// The track listener setters: the entry must be there (the runtime would read through a null one).
#define SPINE_TRACK_LISTENER(M, L)                                                                          \
  QN_KIT_METHOD_FN(M,                                                                                       \
                   +[](spine::SkeletonAnimation& a, Present<spine::TrackEntry*> entry,                      \
                       const spine::SkeletonAnimation::L& listener) { a.M(entry.value, listener); })

bool js_register_spine_VertexEffectDelegate(se::Object* ns) {
  QN_KIT_BEGIN(spine, VertexEffectDelegate, spine::VertexEffectDelegate, "VertexEffectDelegate", nullptr);
  SPINE_CTOR_DEFAULT();
  // The effects belong to the delegate; their wrappers detach when it deletes them (the free hook).
  QN_KIT_METHOD(initJitter);
  QN_KIT_METHOD(initSwirlWithPow);
  QN_KIT_METHOD(initSwirlWithPowOut);
  QN_KIT_METHOD(getVertexEffect);
  QN_KIT_METHOD(getJitterVertexEffect);
  QN_KIT_METHOD(getSwirlVertexEffect);
  QN_KIT_METHOD_FN(getEffectType,
                   +[](spine::VertexEffectDelegate& d) { return d.getEffectType(); });
  QN_KIT_METHOD(clear);
  QN_KIT_END();
}

bool js_register_spine_SkeletonRenderer(se::Object* ns) {
  using spine::SkeletonRenderer;
  QN_KIT_BEGIN(spine, SkeletonRenderer, spine::SkeletonRenderer, "SkeletonRenderer", nullptr);
  SPINE_CTOR_BODY(rendererCtorBody, nullptr);
  SPINE_RELEASING_FINALIZER(SkeletonRenderer);
  QN_KIT_METHOD(update);
  QN_KIT_METHOD(render);
  QN_KIT_METHOD(getBoundingBox);
  QN_KIT_METHOD(getSkeleton);
  QN_KIT_METHOD(setTimeScale);
  QN_KIT_METHOD(getTimeScale);
  QN_KIT_METHOD(updateWorldTransform);
  QN_KIT_METHOD(setToSetupPose);
  QN_KIT_METHOD(setBonesToSetupPose);
  QN_KIT_METHOD(setSlotsToSetupPose);
  QN_KIT_METHOD(paused);
  QN_KIT_METHOD(findBone);
  QN_KIT_METHOD(findSlot);
  QN_KIT_SIG(setSkin, 0,
             +[](SkeletonRenderer& r, const std::string& name) { r.setSkin(name); });
  QN_KIT_SIG(setSkin, 1,
             +[](SkeletonRenderer& r, const std::string& name) { r.setSkin(name.c_str()); });
  QN_KIT_METHOD_FAMILY(setSkin, kit_sig_setSkin_0, kit_sig_setSkin_1);
  QN_KIT_METHOD(getAttachment);
  QN_KIT_SIG(setAttachment, 0,
             +[](SkeletonRenderer& r, const std::string& slot, const std::string& name) {
               return r.setAttachment(slot, name);
             });
  QN_KIT_SIG(setAttachment, 1,
             +[](SkeletonRenderer& r, const std::string& slot, const std::string& name) {
               return r.setAttachment(slot, name.c_str());
             });
  QN_KIT_METHOD_FAMILY(setAttachment, kit_sig_setAttachment_0, kit_sig_setAttachment_1);
  QN_KIT_METHOD(setUseTint);
  QN_KIT_METHOD(setVertexEffectDelegate);
  QN_KIT_METHOD(setSlotsRange);
  SPINE_RAW_METHOD(getDebugData,
                   (&qn::spinejs::sharedBufferBody<SkeletonRenderer, &SkeletonRenderer::getDebugData>));
  SPINE_RAW_METHOD(getSharedBufferOffset,
                   (&qn::spinejs::sharedBufferBody<SkeletonRenderer, &SkeletonRenderer::getSharedBufferOffset>));
  QN_KIT_METHOD(setColor);
  QN_KIT_METHOD(setBatchEnabled);
  QN_KIT_METHOD(setDebugBonesEnabled);
  QN_KIT_METHOD(setDebugSlotsEnabled);
  QN_KIT_METHOD(setDebugMeshEnabled);
  QN_KIT_METHOD(setAttachEnabled);
  QN_KIT_METHOD(setOpacityModifyRGB);
  QN_KIT_METHOD(isOpacityModifyRGB);
  QN_KIT_METHOD(beginSchedule);
  QN_KIT_METHOD(stopSchedule);
  QN_KIT_METHOD(onEnable);
  QN_KIT_METHOD(onDisable);
  QN_KIT_METHOD(initWithUUID);
  SPINE_RAW_METHOD(initWithSkeleton, &qn::spinejs::initWithSkeletonBody);
  QN_KIT_METHOD(initialize);
  QN_KIT_METHOD(setMaterial);
  QN_KIT_METHOD(setRenderEntity);
  // A texture must be there: without one there is nothing to put in the slot.
  QN_KIT_METHOD_FN(setSlotTexture,
                   +[](SkeletonRenderer& r, const std::string& slot, Present<qn::Texture2D*> texture, bool copy) {
                     r.setSlotTexture(slot, texture.value, copy);
                   });
  SPINE_STATIC_FACTORY_SIG(create, 0,
                           +[](const std::string& data, const std::string& atlas, float scale) {
                             return SkeletonRenderer::create(data, atlas, scale);
                           });
  SPINE_STATIC_FACTORY_SIG(create, 1, +[](const std::string& data, const std::string& atlas) {
    return SkeletonRenderer::create(data, atlas, 1.F);
  });
  QN_KIT_STATIC_FAMILY(create, kit_sig_create_1, kit_sig_create_0);
  QN_KIT_END();
}

bool js_register_spine_SkeletonAnimation(se::Object* ns) {
  using spine::SkeletonAnimation;
  QN_KIT_BEGIN(spine, SkeletonAnimation, spine::SkeletonAnimation, "SkeletonAnimation",
               js_spine_SkeletonRenderer_proto);
  QN_KIT_BASE(spine::SkeletonRenderer);
  SPINE_CTOR_BODY(releasingDefaultCtorBody, nullptr);
  SPINE_RELEASING_FINALIZER(SkeletonAnimation);
  QN_KIT_METHOD(update);
  SPINE_RAW_METHOD(setAnimationStateData, &qn::spinejs::setAnimationStateDataBody);
  QN_KIT_METHOD(setMix);
  QN_KIT_METHOD_FN(setAnimation,
                   +[](SkeletonAnimation& a, TrackIndex track, const std::string& name, bool loop) {
                     return a.setAnimation(track.value, name, loop);
                   });
  QN_KIT_SIG(addAnimation, 0,
             +[](SkeletonAnimation& a, TrackIndex track, const std::string& name, bool loop, float delay) {
               return a.addAnimation(track.value, name, loop, delay);
             });
  QN_KIT_SIG(addAnimation, 1,
             +[](SkeletonAnimation& a, TrackIndex track, const std::string& name, bool loop) {
               return a.addAnimation(track.value, name, loop, 0.F);
             });
  QN_KIT_METHOD_FAMILY(addAnimation, kit_sig_addAnimation_1, kit_sig_addAnimation_0);
  QN_KIT_METHOD_FN(setEmptyAnimation,
                   +[](SkeletonAnimation& a, TrackIndex track, float mix) {
                     return a.setEmptyAnimation(track.value, mix);
                   });
  QN_KIT_METHOD(setEmptyAnimations);
  QN_KIT_SIG(addEmptyAnimation, 0,
             +[](SkeletonAnimation& a, TrackIndex track, float mix, float delay) {
               return a.addEmptyAnimation(track.value, mix, delay);
             });
  QN_KIT_SIG(addEmptyAnimation, 1, +[](SkeletonAnimation& a, TrackIndex track, float mix) {
    return a.addEmptyAnimation(track.value, mix, 0.F);
  });
  QN_KIT_METHOD_FAMILY(addEmptyAnimation, kit_sig_addEmptyAnimation_1,
                       kit_sig_addEmptyAnimation_0);
  QN_KIT_METHOD(findAnimation);
  QN_KIT_SIG(getCurrent, 0,
             +[](SkeletonAnimation& a, int32_t track) { return a.getCurrent(track); });
  QN_KIT_SIG(getCurrent, 1, +[](SkeletonAnimation& a) { return a.getCurrent(0); });
  QN_KIT_METHOD_FAMILY(getCurrent, kit_sig_getCurrent_1, kit_sig_getCurrent_0);
  QN_KIT_METHOD(clearTracks);
  QN_KIT_SIG(clearTrack, 0,
             +[](SkeletonAnimation& a, int32_t track) { a.clearTrack(track); });
  QN_KIT_SIG(clearTrack, 1, +[](SkeletonAnimation& a) { a.clearTrack(0); });
  QN_KIT_METHOD_FAMILY(clearTrack, kit_sig_clearTrack_1, kit_sig_clearTrack_0);
  QN_KIT_METHOD(setStartListener);
  QN_KIT_METHOD(setInterruptListener);
  QN_KIT_METHOD(setEndListener);
  QN_KIT_METHOD(setDisposeListener);
  QN_KIT_METHOD(setCompleteListenerNative);
  QN_KIT_METHOD(setEventListener);
  SPINE_TRACK_LISTENER(setTrackStartListener, StartListener);
  SPINE_TRACK_LISTENER(setTrackInterruptListener, InterruptListener);
  SPINE_TRACK_LISTENER(setTrackEndListener, EndListener);
  SPINE_TRACK_LISTENER(setTrackDisposeListener, DisposeListener);
  SPINE_TRACK_LISTENER(setTrackCompleteListenerNative, CompleteListener);
  SPINE_TRACK_LISTENER(setTrackEventListener, EventListener);
  QN_KIT_METHOD(getState);
  SPINE_STATIC_FACTORY_SIG(createWithJsonFile, 0,
                           +[](const std::string& data, const std::string& atlas, float scale) {
                             return SkeletonAnimation::createWithJsonFile(data, atlas, scale);
                           });
  SPINE_STATIC_FACTORY_SIG(createWithJsonFile, 1,
                           +[](const std::string& data, const std::string& atlas) {
                             return SkeletonAnimation::createWithJsonFile(data, atlas, 1.F);
                           });
  QN_KIT_STATIC_FAMILY(createWithJsonFile, kit_sig_createWithJsonFile_1,
                       kit_sig_createWithJsonFile_0);
  SPINE_STATIC_FACTORY_SIG(createWithBinaryFile, 0,
                           +[](const std::string& data, const std::string& atlas, float scale) {
                             return SkeletonAnimation::createWithBinaryFile(data, atlas, scale);
                           });
  SPINE_STATIC_FACTORY_SIG(createWithBinaryFile, 1,
                           +[](const std::string& data, const std::string& atlas) {
                             return SkeletonAnimation::createWithBinaryFile(data, atlas, 1.F);
                           });
  QN_KIT_STATIC_FAMILY(createWithBinaryFile, kit_sig_createWithBinaryFile_1,
                       kit_sig_createWithBinaryFile_0);
  QN_KIT_STATIC(setGlobalTimeScale);
  QN_KIT_END();
}

bool js_register_spine_SkeletonDataMgr(se::Object* ns) {
  QN_KIT_BEGIN(spine, SkeletonDataMgr, spine::SkeletonDataMgr, "SkeletonDataMgr", nullptr);
  SPINE_CTOR_BODY(managerCtorBody, nullptr);
  SPINE_RELEASING_FINALIZER(SkeletonDataMgr);
  QN_KIT_METHOD(setDestroyCallback);
  QN_KIT_STATIC(getInstance);
  QN_KIT_END();
}

bool js_register_spine_SkeletonCacheAnimation(se::Object* ns) {
  using spine::SkeletonCacheAnimation;
  QN_KIT_BEGIN(spine, SkeletonCacheAnimation, spine::SkeletonCacheAnimation, "SkeletonCacheAnimation", nullptr);
  SPINE_CTOR_BODY(releasingCtorBody,
                  &qn::spinejs::make<SkeletonCacheAnimation, std::string, bool>);
  SPINE_RELEASING_FINALIZER(SkeletonCacheAnimation);
  QN_KIT_METHOD(update);
  QN_KIT_METHOD(getSkeleton);
  QN_KIT_METHOD(setTimeScale);
  QN_KIT_METHOD(getTimeScale);
  QN_KIT_METHOD(paused);
  QN_KIT_METHOD(findBone);
  QN_KIT_METHOD(findSlot);
  QN_KIT_SIG(setSkin, 0,
             +[](SkeletonCacheAnimation& a, const std::string& name) { a.setSkin(name); });
  QN_KIT_SIG(setSkin, 1,
             +[](SkeletonCacheAnimation& a, const std::string& name) { a.setSkin(name.c_str()); });
  QN_KIT_METHOD_FAMILY(setSkin, kit_sig_setSkin_0, kit_sig_setSkin_1);
  QN_KIT_METHOD(getAttachment);
  QN_KIT_SIG(setAttachment, 0,
             +[](SkeletonCacheAnimation& a, const std::string& slot, const std::string& name) {
               return a.setAttachment(slot, name);
             });
  QN_KIT_SIG(setAttachment, 1,
             +[](SkeletonCacheAnimation& a, const std::string& slot, const std::string& name) {
               return a.setAttachment(slot, name.c_str());
             });
  QN_KIT_METHOD_FAMILY(setAttachment, kit_sig_setAttachment_0,
                       kit_sig_setAttachment_1);
  QN_KIT_METHOD(setColor);
  QN_KIT_METHOD(setBatchEnabled);
  QN_KIT_METHOD(setAttachEnabled);
  QN_KIT_METHOD(setOpacityModifyRGB);
  QN_KIT_METHOD(isOpacityModifyRGB);
  QN_KIT_METHOD(beginSchedule);
  QN_KIT_METHOD(stopSchedule);
  QN_KIT_METHOD(onEnable);
  QN_KIT_METHOD(onDisable);
  QN_KIT_METHOD(setUseTint);
  QN_KIT_METHOD(setAnimation);
  QN_KIT_SIG(addAnimation, 0,
             +[](SkeletonCacheAnimation& a, const std::string& name, bool loop, float delay) {
               a.addAnimation(name, loop, delay);
             });
  QN_KIT_SIG(addAnimation, 1,
             +[](SkeletonCacheAnimation& a, const std::string& name, bool loop) { a.addAnimation(name, loop, 0.F); });
  QN_KIT_METHOD_FAMILY(addAnimation, kit_sig_addAnimation_0, kit_sig_addAnimation_1);
  QN_KIT_METHOD(findAnimation);
  // The integration's listeners take the name by reference; script gets it as the listener conversion's
  // std::string form.
  QN_KIT_METHOD_FN(setStartListener,
                   +[](SkeletonCacheAnimation& a, const std::function<void(std::string)>& l) {
                     a.setStartListener(l ? SkeletonCacheAnimation::AnimationListener(l) : nullptr);
                   });
  QN_KIT_METHOD_FN(setEndListener,
                   +[](SkeletonCacheAnimation& a, const std::function<void(std::string)>& l) {
                     a.setEndListener(l ? SkeletonCacheAnimation::AnimationListener(l) : nullptr);
                   });
  QN_KIT_METHOD_FN(setCompleteListener,
                   +[](SkeletonCacheAnimation& a, const std::function<void(std::string)>& l) {
                     a.setCompleteListener(l ? SkeletonCacheAnimation::AnimationListener(l) : nullptr);
                   });
  QN_KIT_METHOD(updateAnimationCache);
  QN_KIT_METHOD(updateAllAnimationCache);
  QN_KIT_METHOD(setToSetupPose);
  QN_KIT_METHOD(setBonesToSetupPose);
  QN_KIT_METHOD(setSlotsToSetupPose);
  SPINE_RAW_METHOD(getSharedBufferOffset,
      (&qn::spinejs::sharedBufferBody<SkeletonCacheAnimation, &SkeletonCacheAnimation::getSharedBufferOffset>));
  QN_KIT_METHOD(setMaterial);
  QN_KIT_METHOD(setRenderEntity);
  QN_KIT_END();
}

bool js_register_spine_SkeletonCacheMgr(se::Object* ns) {
  QN_KIT_BEGIN(spine, SkeletonCacheMgr, spine::SkeletonCacheMgr, "SkeletonCacheMgr", nullptr);
  SPINE_CTOR_BODY(managerCtorBody, nullptr);
  QN_KIT_METHOD(removeSkeletonCache);
  // No script class for the cache: the result is null (the kit's rule) after the manager built it.
  QN_KIT_METHOD(buildSkeletonCache);
  QN_KIT_STATIC(getInstance);
  // Earlier getInstance wrappers detach as the manager goes (its free notice).
  QN_KIT_STATIC(destroyInstance);
  QN_KIT_END();
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
