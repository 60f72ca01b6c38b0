// The audio module: "AudioEngine" (the static sound interface) and "AudioProfile" (the playback-limit
// record) on the namespace object "jsb".
#include "audio/AudioEngine.h"
#include "bindings/kit/Kit.h"

namespace {
constexpr qn::kit::Module kAudio{"bindings/auto/jsb_audio_auto"};

using FinishCallback = std::function<void(int, const std::string&)>;
using LoadCallback = std::function<void(bool)>;

// A profile object handed out for the default profile must not reach the record once the engine has
// deleted it: its wrappers lose their native object (their members then do nothing).
void detachProfileWrappers(qn::AudioProfile* profile) {
  // With the pointer map no longer valid there is nothing to look up, so a profile released that
  // late needs no further work here.
  if (!se::NativePtrToObjectMap::isValid()) return;
  // The group is held by value, so the loop does not depend on a map entry that clearing a wrapper
  // may change.
  const se::NativePtrToObjectMap::Group group = se::NativePtrToObjectMap::find(profile);
  for (se::Object* obj : group) obj->clearPrivateData(true);
}
}  // namespace
// The kit macros below take their module from this name, so it has to be defined before the first
// registration that uses it.
#define QN_KIT_MODULE kAudio

QN_KIT_CLASS_GLOBALS(qn, AudioProfile)
QN_KIT_CLASS_GLOBALS(qn, AudioEngine)

bool js_register_qn_AudioProfile(se::Object* ns) {
  QN_KIT_BEGIN(qn, AudioProfile, qn::AudioProfile, "AudioProfile", nullptr);
  QN_KIT_CTOR_DEFAULT_HOLDER(Shared);
  QN_KIT_FIELD(name);
  QN_KIT_FIELD(maxInstances);
  QN_KIT_FIELD(minDelay);
  QN_KIT_END();
}

bool js_register_qn_AudioEngine(se::Object* ns) {
  using qn::AudioEngine;
  using qn::AudioProfile;
  QN_KIT_BEGIN(qn, AudioEngine, qn::AudioEngine, "AudioEngine", nullptr);
  QN_KIT_CTOR_DEFAULT_HOLDER(Shared);
  QN_KIT_STATIC(lazyInit);
  QN_KIT_STATIC(end);
  QN_KIT_STATIC(getDefaultProfile);
  // Shorter calls fill in the missing arguments: play2d(path) plays without looping at volume 1.0
  // with a null profile, and play2d(path, true) loops at that same volume. The unary plus turns
  // each captureless lambda into a plain function pointer.
  QN_KIT_STATIC_SIG(play2d, 0, +[](std::string path, bool loop, float volume, AudioProfile* profile) {
    return AudioEngine::play2d(path, loop, volume, profile);
  });
  QN_KIT_STATIC_SIG(play2d, 1, +[](std::string path, bool loop, float volume) {
    return AudioEngine::play2d(path, loop, volume, nullptr);
  });
  QN_KIT_STATIC_SIG(play2d, 2, +[](std::string path, bool loop) {
    return AudioEngine::play2d(path, loop, 1.0F, nullptr);
  });
  QN_KIT_STATIC_SIG(play2d, 3, +[](std::string path) {
    return AudioEngine::play2d(path, false, 1.0F, nullptr);
  });
  QN_KIT_STATIC_FAMILY(play2d, kit_sig_play2d_0, kit_sig_play2d_1, kit_sig_play2d_2, kit_sig_play2d_3);
  QN_KIT_STATIC(setLoop);
  QN_KIT_STATIC(isLoop);
  QN_KIT_STATIC(setVolume);
  QN_KIT_STATIC(setVolumeFactor);
  QN_KIT_STATIC(getVolume);
  QN_KIT_STATIC(pause);
  QN_KIT_STATIC(pauseAll);
  QN_KIT_STATIC(resume);
  QN_KIT_STATIC(resumeAll);
  QN_KIT_STATIC(stop);
  QN_KIT_STATIC(stopAll);
  QN_KIT_STATIC(setCurrentTime);
  QN_KIT_STATIC(getCurrentTime);
  QN_KIT_STATIC(getDuration);
  QN_KIT_STATIC(getDurationFromFile);
  QN_KIT_STATIC(getState);
  // The parameter is spelled as FinishCallback so that the script function is converted to one
  // concrete type, called with an int and a string.
  QN_KIT_STATIC_FN(setFinishCallback, +[](int32_t id, FinishCallback callback) {
    AudioEngine::setFinishCallback(id, callback);
  });
  QN_KIT_STATIC(getMaxAudioInstance);
  QN_KIT_STATIC(setMaxAudioInstance);
  QN_KIT_STATIC(uncache);
  QN_KIT_STATIC(uncacheAll);
  // The name is overloaded, so each cast picks one function. Both take a single argument, which
  // means the argument count cannot tell them apart and its type has to.
  QN_KIT_STATIC_SIG(getProfile, 0, static_cast<AudioProfile* (*)(int)>(&AudioEngine::getProfile));
  QN_KIT_STATIC_SIG(getProfile, 1,
                    static_cast<AudioProfile* (*)(const std::string&)>(&AudioEngine::getProfile));
  QN_KIT_STATIC_FAMILY(getProfile, kit_sig_getProfile_0, kit_sig_getProfile_1);
  // Without a second argument the engine gets a null callback, so the script is not told how the
  // load ended.
  QN_KIT_STATIC_SIG(preload, 0, +[](std::string path) { AudioEngine::preload(path, nullptr); });
  QN_KIT_STATIC_SIG(preload, 1, +[](std::string path, LoadCallback callback) {
    AudioEngine::preload(path, callback);
  });
  QN_KIT_STATIC_FAMILY(preload, kit_sig_preload_0, kit_sig_preload_1);
  QN_KIT_STATIC(getPlayingAudioCount);
  QN_KIT_STATIC(setEnabled);
  QN_KIT_STATIC(isEnabled);
  QN_KIT_END();
}

bool register_all_audio(se::Object* global) {
  se::Value holder;
  // The namespace object comes back as a raw pointer, with holder filled alongside it; holder
  // therefore stays in scope until both classes are registered.
  se::Object* ns = qn::kit::namespaceObject(global, "jsb", &holder);
  js_register_qn_AudioProfile(ns);
  js_register_qn_AudioEngine(ns);
  // This connects the engine's release of a profile to detachProfileWrappers. Without it, a script
  // object for a deleted profile would still point at the freed record, and reading its name or
  // minDelay would touch dead memory.
  qn::AudioEngine::setProfileReleaseObserver(&detachProfileWrappers);
  return true;
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
