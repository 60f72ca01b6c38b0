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
  if (!se::NativePtrToObjectMap::isValid()) return;
  const se::NativePtrToObjectMap::Group group = se::NativePtrToObjectMap::find(profile);
  for (se::Object* obj : group) obj->clearPrivateData(true);
}
}  // namespace
#define QN_KIT_MODULE kAudio

QN_KIT_CLASS_GLOBALS(qn, AudioProfile)
QN_KIT_CLASS_GLOBALS(qn, AudioEngine)

bool js_register_qn_AudioProfile(se::Object* ns) {
  QN_KIT_BEGIN(qn, AudioProfile, qn::AudioProfile, "AudioProfile", nullptr);
  QN_KIT_CTOR_DEFAULT_HOLDER(qn, AudioProfile, Shared);
  QN_KIT_FIELD(qn, AudioProfile, name);
  QN_KIT_FIELD(qn, AudioProfile, maxInstances);
  QN_KIT_FIELD(qn, AudioProfile, minDelay);
  QN_KIT_END(qn, AudioProfile);
}

bool js_register_qn_AudioEngine(se::Object* ns) {
  using qn::AudioEngine;
  using qn::AudioProfile;
  QN_KIT_BEGIN(qn, AudioEngine, qn::AudioEngine, "AudioEngine", nullptr);
  QN_KIT_CTOR_DEFAULT_HOLDER(qn, AudioEngine, Shared);
  QN_KIT_STATIC(qn, AudioEngine, lazyInit);
  QN_KIT_STATIC(qn, AudioEngine, end);
  QN_KIT_STATIC(qn, AudioEngine, getDefaultProfile);
  QN_KIT_STATIC_SIG(qn, AudioEngine, play2d, 0, +[](std::string path, bool loop, float volume, AudioProfile* profile) {
    return AudioEngine::play2d(path, loop, volume, profile);
  });
  QN_KIT_STATIC_SIG(qn, AudioEngine, play2d, 1, +[](std::string path, bool loop, float volume) {
    return AudioEngine::play2d(path, loop, volume, nullptr);
  });
  QN_KIT_STATIC_SIG(qn, AudioEngine, play2d, 2, +[](std::string path, bool loop) {
    return AudioEngine::play2d(path, loop, 1.0F, nullptr);
  });
  QN_KIT_STATIC_SIG(qn, AudioEngine, play2d, 3, +[](std::string path) {
    return AudioEngine::play2d(path, false, 1.0F, nullptr);
  });
  QN_KIT_STATIC_FAMILY(qn, AudioEngine, play2d, kit_sig_play2d_0, kit_sig_play2d_1, kit_sig_play2d_2, kit_sig_play2d_3);
  QN_KIT_STATIC(qn, AudioEngine, setLoop);
  QN_KIT_STATIC(qn, AudioEngine, isLoop);
  QN_KIT_STATIC(qn, AudioEngine, setVolume);
  QN_KIT_STATIC(qn, AudioEngine, setVolumeFactor);
  QN_KIT_STATIC(qn, AudioEngine, getVolume);
  QN_KIT_STATIC(qn, AudioEngine, pause);
  QN_KIT_STATIC(qn, AudioEngine, pauseAll);
  QN_KIT_STATIC(qn, AudioEngine, resume);
  QN_KIT_STATIC(qn, AudioEngine, resumeAll);
  QN_KIT_STATIC(qn, AudioEngine, stop);
  QN_KIT_STATIC(qn, AudioEngine, stopAll);
  QN_KIT_STATIC(qn, AudioEngine, setCurrentTime);
  QN_KIT_STATIC(qn, AudioEngine, getCurrentTime);
  QN_KIT_STATIC(qn, AudioEngine, getDuration);
  QN_KIT_STATIC(qn, AudioEngine, getDurationFromFile);
  QN_KIT_STATIC(qn, AudioEngine, getState);
  QN_KIT_STATIC_FN(qn, AudioEngine, setFinishCallback, +[](int32_t id, FinishCallback callback) {
    AudioEngine::setFinishCallback(id, callback);
  });
  QN_KIT_STATIC(qn, AudioEngine, getMaxAudioInstance);
  QN_KIT_STATIC(qn, AudioEngine, setMaxAudioInstance);
  QN_KIT_STATIC(qn, AudioEngine, uncache);
  QN_KIT_STATIC(qn, AudioEngine, uncacheAll);
  QN_KIT_STATIC_SIG(qn, AudioEngine, getProfile, 0, static_cast<AudioProfile* (*)(int)>(&AudioEngine::getProfile));
  QN_KIT_STATIC_SIG(qn, AudioEngine, getProfile, 1,
                    static_cast<AudioProfile* (*)(const std::string&)>(&AudioEngine::getProfile));
  QN_KIT_STATIC_FAMILY(qn, AudioEngine, getProfile, kit_sig_getProfile_0, kit_sig_getProfile_1);
  QN_KIT_STATIC_SIG(qn, AudioEngine, preload, 0, +[](std::string path) { AudioEngine::preload(path, nullptr); });
  QN_KIT_STATIC_SIG(qn, AudioEngine, preload, 1, +[](std::string path, LoadCallback callback) {
    AudioEngine::preload(path, callback);
  });
  QN_KIT_STATIC_FAMILY(qn, AudioEngine, preload, kit_sig_preload_0, kit_sig_preload_1);
  QN_KIT_STATIC(qn, AudioEngine, getPlayingAudioCount);
  QN_KIT_STATIC(qn, AudioEngine, setEnabled);
  QN_KIT_STATIC(qn, AudioEngine, isEnabled);
  QN_KIT_END(qn, AudioEngine);
}

bool register_all_audio(se::Object* global) {
  se::Value holder;
  se::Object* ns = qn::kit::namespaceObject(global, "jsb", &holder);
  js_register_qn_AudioProfile(ns);
  js_register_qn_AudioEngine(ns);
  qn::AudioEngine::setProfileReleaseObserver(&detachProfileWrappers);
  return true;
}
