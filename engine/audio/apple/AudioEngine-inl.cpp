/*
 * Plays sounds on a fixed set of OpenAL sources, all generated in init and handed out from a
 * queue. play2d ties a source, a player and a shared cache to an audio id, and the cache's play
 * callback starts the player once the file is decoded. A scheduled update removes players that
 * have ended or are marked for removal and gives their sources back. The player map is changed
 * under _threadMutex because the decoding and notifier threads look players up in it. A session
 * handler detaches and restores the OpenAL context around interruptions.
 */
#include "audio/apple/AudioEngine-inl.h"

#include <atomic>
#include <cstring>
#include <new>

#include "audio/apple/AudioDecoder.h"
#include "audio/apple/AudioMacros.h"
#include "avfoundation/AVAudioSession.h"
#include "base/Log.h"
#include "base/Scheduler.h"
#include "openal/OpenALExtensions.h"
#include "platform/FileUtils.h"
#include "uikit/UIKit.h"

namespace qn {

namespace {

constexpr const char* kSourceFile = "audio/apple/AudioEngine-inl";
constexpr ALuint kInvalidSource = 0xFFFFFFFFU;

ALCdevice* s_ALDevice = nullptr;
ALCcontext* s_ALContext = nullptr;
// Read by the notifier thread; set before the sources are registered and cleared after they are removed.
std::atomic<AudioEngineImpl*> s_instance{nullptr};
alSourceAddNotificationProcPtr s_alSourceAddNotification = nullptr;
alSourceRemoveNotificationProcPtr s_alSourceRemoveNotification = nullptr;
// The two extension functions are looked up once per process and kept when the engine is destroyed
// and created again.
bool s_notificationLookedUp = false;
bool s_isAudioSessionInterrupted = false;
bool s_resumeOnBecomingActive = false;
bool s_pauseOnResignActive = false;
bool s_failNextPlayerAllocation = false;

bool applicationIsActive() {
  UIApplication* app = UIApplication::sharedApplication();
  return app != nullptr && app->applicationState() == UIApplicationStateActive;
}

// Follows the audio session's interruptions and the application's activity (main thread).
class AudioEngineSessionHandler {
 public:
  // Both observers feed handleInterruption: an application event arrives as a bare name and is
  // wrapped in a notification without user info.
  AudioEngineSessionHandler() {
    AVAudioSession* session = AVAudioSession::sharedInstance();
    _interruptionToken = session->addInterruptionObserver([this](const NSNotification& n) { handleInterruption(n); });
    _appToken = host::ApplicationNotifications::addObserver([this](const std::string& name) {
      NSNotification n;
      n.name = name;
      handleInterruption(n);
    });
    NSError error;
    if (!session->setCategory_error(AVAudioSessionCategoryPlayback, &error)) {
      audio::writeLine("E/AudioEngine-inl (102): Fail to set audio session.");
    }
  }
  // Both observers captured this, so they have to be gone before the handler is.
  ~AudioEngineSessionHandler() {
    AVAudioSession::sharedInstance()->removeInterruptionObserver(_interruptionToken);
    host::ApplicationNotifications::removeObserver(_appToken);
  }
  AudioEngineSessionHandler(const AudioEngineSessionHandler&) = delete;
  AudioEngineSessionHandler& operator=(const AudioEngineSessionHandler&) = delete;

  // Interruptions and activity changes can come in either order, so three flags carry what is
  // still to be done from one event to a later one. Without a current context OpenAL calls have no
  // effect, which is how the sound is cut.
  void handleInterruption(const NSNotification& notification) {
    AVAudioSession* session = AVAudioSession::sharedInstance();
    if (notification.name == AVAudioSessionInterruptionNotification) {
      auto it = notification.userInfo.find(AVAudioSessionInterruptionTypeKey);
      // Without a type there is no telling a beginning from an end, so nothing changes.
      if (it == notification.userInfo.end()) return;
      const unsigned long type = it->second;
      if (type == AVAudioSessionInterruptionTypeEnded) {
        s_isAudioSessionInterrupted = false;
        NSError error;
        session->setActive_error(true, &error);
        alcMakeContextCurrent(s_ALContext);
        // The context is restored at once, but in the background this is repeated when the
        // application becomes active, through the flag set here.
        if (!applicationIsActive()) {
          audio::writeLine(
              "D/AudioEngine-inl (132): AVAudioSessionInterruptionTypeEnded, application != UIApplicationStateActive, "
              "resumeOnBecomingActive = true");
          s_resumeOnBecomingActive = true;
        }
      } else if (type == AVAudioSessionInterruptionTypeBegan) {
        s_isAudioSessionInterrupted = true;
        alcMakeContextCurrent(nullptr);
        // If the application is still active, its coming resign event detaches the context once
        // more.
        if (applicationIsActive()) {
          audio::writeLine(
              "D/AudioEngine-inl (119): AVAudioSessionInterruptionTypeBegan, application == UIApplicationStateActive, "
              "pauseOnResignActive = true");
          s_pauseOnResignActive = true;
        }
      }
    } else if (notification.name == UIApplicationWillResignActiveNotification) {
      audio::writeLine("D/AudioEngine-inl (137): UIApplicationWillResignActiveNotification");
      if (s_pauseOnResignActive) {
        s_pauseOnResignActive = false;
        audio::writeLine("D/AudioEngine-inl (140): UIApplicationWillResignActiveNotification, alcMakeContextCurrent(nullptr)");
        alcMakeContextCurrent(nullptr);
      }
    } else if (notification.name == UIApplicationDidBecomeActiveNotification) {
      audio::writeLine("D/AudioEngine-inl (144): UIApplicationDidBecomeActiveNotification");
      NSError error;
      if (s_resumeOnBecomingActive) {
        s_resumeOnBecomingActive = false;
        audio::writeLine(
            "D/AudioEngine-inl (147): UIApplicationDidBecomeActiveNotification, alcMakeContextCurrent(s_ALContext)");
        if (session->setCategory_error(AVAudioSessionCategoryPlayback, &error)) {
          session->setActive_error(true, &error);
          alcMakeContextCurrent(s_ALContext);
        } else {
          audio::writeLine("E/AudioEngine-inl (151): Fail to set audio session.");
        }
      } else if (s_isAudioSessionInterrupted) {
        s_isAudioSessionInterrupted = false;
        audio::writeLine(
            "D/AudioEngine-inl (158): UIApplicationDidBecomeActiveNotification, alcMakeContextCurrent(s_ALContext)");
        if (session->setCategory_error(AVAudioSessionCategoryAmbient, &error)) {
          session->setActive_error(true, &error);
          alcMakeContextCurrent(s_ALContext);
        } else {
          audio::writeLine("E/AudioEngine-inl (162): Fail to set audio session.");
        }
      }
    }
  }

 private:
  int _interruptionToken{0};
  int _appToken{0};
};

AudioEngineSessionHandler* s_AudioEngineSessionHandler = nullptr;

}  // namespace

bool AudioSessionState::interrupted() { return s_isAudioSessionInterrupted; }
bool AudioSessionState::resumeOnBecomingActive() { return s_resumeOnBecomingActive; }
bool AudioSessionState::pauseOnResignActive() { return s_pauseOnResignActive; }
ALCcontext* AudioSessionState::context() { return s_ALContext; }

void AudioEngineImpl::failNextPlayerAllocationForTesting() { s_failNextPlayerAllocation = true; }

AudioEngineImpl::AudioEngineImpl() = default;

// The order matters. The scheduled update and the notifications stop first, then the sources go,
// since OpenAL does not delete a buffer still attached to a source. The caches follow while the
// context is still current, because their destructors delete buffers, and the context and the
// device come last.
AudioEngineImpl::~AudioEngineImpl() {
  if (auto scheduler = _scheduler.lock()) scheduler->unschedule("AudioEngine", this);
  if (s_ALContext != nullptr) {
    // No notification may reach a source that is going away.
    if (s_alSourceRemoveNotification != nullptr && _sourcesGenerated) {
      for (ALuint source : _alSources) {
        s_alSourceRemoveNotification(source, AL_BUFFERS_PROCESSED, &AudioEngineImpl::sourceNotification, nullptr);
      }
    }
    if (_sourcesGenerated) alDeleteSources(MAX_AUDIOINSTANCES, _alSources);
    // Each cache destructor may block here until its load has given up or its task has been
    // dropped.
    _audioCaches.clear();
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(s_ALContext);
    s_ALContext = nullptr;
  }
  if (s_ALDevice != nullptr) {
    alcCloseDevice(s_ALDevice);
    s_ALDevice = nullptr;
  }
  delete s_AudioEngineSessionHandler;
  s_AudioEngineSessionHandler = nullptr;
  s_isAudioSessionInterrupted = false;
  s_resumeOnBecomingActive = false;
  s_pauseOnResignActive = false;
  // The pointer is cleared only if it still names this engine, so that a newer one keeps its
  // registration. The exchange needs a variable it can overwrite on a mismatch.
  AudioEngineImpl* self = this;
  s_instance.compare_exchange_strong(self, nullptr);
}

// Returns false when the device cannot be opened or the sources cannot be generated. What was set
// up by then stays in place until the destructor takes it down.
bool AudioEngineImpl::init() {
  // Has to come before the registrations below, as sourceNotification finds the engine through
  // this pointer.
  s_instance = this;
  bool ret = false;
  do {
    s_AudioEngineSessionHandler = new (std::nothrow) AudioEngineSessionHandler();
    s_ALDevice = alcOpenDevice(nullptr);
    if (s_ALDevice == nullptr) break;

    s_ALContext = alcCreateContext(s_ALDevice, nullptr);
    alcMakeContextCurrent(s_ALContext);

    alGenSources(MAX_AUDIOINSTANCES, _alSources);
    const ALenum alError = alGetError();
    if (alError != AL_NO_ERROR) {
      audio::writeLine("E/AudioEngine-inl (246): %s:generating sources failed! error = %x\n",
                       "bool qn::AudioEngineImpl::init()", alError);
      break;
    }
    // Tells the destructor that _alSources holds real names to unregister and delete.
    _sourcesGenerated = true;

    for (ALuint source : _alSources) {
      _unusedSourcesPool.push(source);
      if (!s_notificationLookedUp) {
        s_notificationLookedUp = true;
        s_alSourceAddNotification =
            reinterpret_cast<alSourceAddNotificationProcPtr>(qnalcGetProcAddress(nullptr, "alSourceAddNotification"));
        s_alSourceRemoveNotification = reinterpret_cast<alSourceRemoveNotificationProcPtr>(
            qnalcGetProcAddress(nullptr, "alSourceRemoveNotification"));
      }
      // Without the extension the pointer stays null and sourceNotification is not registered.
      if (s_alSourceAddNotification != nullptr) {
        s_alSourceAddNotification(source, AL_BUFFERS_PROCESSED, &AudioEngineImpl::sourceNotification, nullptr);
      }
    }

    // Touches the buffer machinery once, so the first load does not pay for its set-up.
    ALuint warm = 0;
    alGenBuffers(1, &warm);
    alDeleteBuffers(1, &warm);

    // Whatever scheduler exists now is the one used from here on. It is locked again before each
    // use, so a scheduler that has gone away is skipped.
    _scheduler = AudioEngine::currentScheduler();
    ret = true;
    audio::writeLine("I/AudioEngine-inl (318): OpenAL was initialized successfully!");
  } while (false);
  return ret;
}

// Called when a source has used up a buffer. It carries the source but no audio id, hence the
// search through the players. update erases a player under the same lock before deleting it, so a
// player found here stays alive until the lock is released.
void AudioEngineImpl::sourceNotification(ALuint sid, ALuint notificationID, ALvoid* /*userData*/) {
  if (notificationID != AL_BUFFERS_PROCESSED) return;
  AudioEngineImpl* impl = s_instance.load();
  if (impl == nullptr) return;
  std::lock_guard<std::mutex> lock(impl->_threadMutex);
  for (auto& e : impl->_audioPlayers) {
    AudioPlayer* player = e.second;
    if (player->_alSource == sid && player->_streamingSource.load(std::memory_order_acquire)) {
      player->wakeRefillThread();
    }
  }
}

// Returns the cache for a path, creating it and queueing its decoding on first use. Entries are
// keyed by the path as passed, not by the full path. An existing entry is returned in whatever
// state it is, so a file that failed is not tried again until it is uncached.
AudioCache* AudioEngineImpl::preload(const std::string& filePath, const std::function<void(bool)>& callback) {
  AudioCache* audioCache = nullptr;
  auto it = _audioCaches.find(filePath);
  if (it == _audioCaches.end()) {
    audioCache = &_audioCaches[filePath];
    audioCache->_fileFullPath = FileUtils::getInstance() ? FileUtils::getInstance()->fullPathForFilename(filePath) : filePath;
    const unsigned int cacheId = audioCache->_id;
    // The task keeps its own reference to the flag and so can test it without touching the cache.
    auto isCacheDestroyed = audioCache->_isDestroyed;

    // Marks the cache when its read task is dropped without running (a pool destroyed with the task still
    // queued, or no pool at all), so that destroying the cache does not wait for it for ever.
    struct ReadTaskGuard {
      AudioCache* cache;
      std::atomic<bool> ran{false};
      // Runs when the last copy of the task is destroyed. If the task did run, the cache may be
      // gone by then and is left alone.
      ~ReadTaskGuard() {
        if (!ran.load(std::memory_order_acquire)) cache->markReadTaskSkipped();
      }
    };
    // std::function copies its callable and an atomic cannot be copied, so the copies of the task
    // share one guard.
    auto guard = std::make_shared<ReadTaskGuard>();
    guard->cache = audioCache;
    AudioEngine::addTask([audioCache, cacheId, isCacheDestroyed, guard]() {
      guard->ran.store(true, std::memory_order_release);
      // A cache whose flag is up is blocked in its destructor waiting for this task, so it still
      // exists and can be told to go on.
      if (*isCacheDestroyed) {
        audioCache->markReadTaskSkipped();
        return;
      }
      audioCache->readDataTask(cacheId);
    });
  } else {
    audioCache = &it->second;
  }
  // If the file has already been decoded or has failed, the callback is called right here, before
  // preload returns.
  if (audioCache != nullptr && callback) audioCache->addLoadCallback(callback);
  return audioCache;
}

// Returns the new audio id, or INVALID_AUDIO_ID without a device, a free source or memory for the
// player. A valid id does not mean that the file can be decoded: with a failed load the player is
// marked and a later update removes it.
int AudioEngineImpl::play2d(const std::string& filePath, bool loop, float volume) {
  if (s_ALDevice == nullptr) return AudioEngine::INVALID_AUDIO_ID;
  if (_unusedSourcesPool.empty()) return AudioEngine::INVALID_AUDIO_ID;
  const ALuint alSource = _unusedSourcesPool.front();
  _unusedSourcesPool.pop();
  if (alSource == kInvalidSource) return AudioEngine::INVALID_AUDIO_ID;

  AudioPlayer* player = nullptr;
  // The test switch simulates a failed allocation once; it is reset whether or not it was set.
  if (!s_failNextPlayerAllocation) player = new (std::nothrow) AudioPlayer();
  s_failNextPlayerAllocation = false;
  if (player == nullptr) {
    // The source was never used: back to the queue, so that it is not lost for the engine's life.
    _unusedSourcesPool.push(alSource);
    return AudioEngine::INVALID_AUDIO_ID;
  }
  player->_alSource = alSource;
  player->_loop.store(loop, std::memory_order_release);
  player->_volume.store(volume, std::memory_order_release);

  AudioCache* audioCache = preload(filePath, nullptr);
  player->_audioCache = audioCache;

  const int audioID = _currentAudioID;
  {
    // The player must be in the map before the play callback is added, because a cache that is
    // already READY calls it at once and play2dImpl would find no player. The lock is confined to
    // this block since play2dImpl takes the same mutex, possibly on this very thread.
    std::lock_guard<std::mutex> lock(_threadMutex);
    _audioPlayers.emplace(audioID, player);
  }
  // Captures the id and not the player, which may have been stopped and deleted before the
  // decoding ends.
  audioCache->addPlayCallback([this, audioCache, audioID]() { play2dImpl(audioCache, audioID); });

  // The update is scheduled, every 0.05 s, when the first player arrives; update cancels it again
  // when the last one is gone.
  if (_lazyInitLoop) {
    _lazyInitLoop = false;
    if (auto scheduler = _scheduler.lock()) {
      scheduler->scheduleForever([this](float dt) { update(dt); }, this, 0.05F, false, "AudioEngine");
    }
  }
  return _currentAudioID++;
}

// Runs on the decoding thread, or inside play2d when the cache was loaded before. The mutex is
// held while the player starts, so update cannot erase and delete it in between. An id no longer
// in the map is ignored.
void AudioEngineImpl::play2dImpl(AudioCache* cache, int audioID) {
  if (!cache->_isDestroyed->load(std::memory_order_acquire) && cache->getState() == AudioCache::State::READY) {
    std::lock_guard<std::mutex> lock(_threadMutex);
    auto it = _audioPlayers.find(audioID);
    if (it != _audioPlayers.end()) it->second->play2d();
  } else {
    audio::writeLine("D/AudioEngine-inl (406): AudioEngineImpl::play2dImpl, cache was destroyed or not ready!");
    std::lock_guard<std::mutex> lock(_threadMutex);
    auto it = _audioPlayers.find(audioID);
    // Removal is left to update, because this may be the decoding thread and the interface's
    // records belong to the main thread.
    if (it != _audioPlayers.end()) it->second->_removeByAudioEngine.store(true, std::memory_order_release);
  }
}

// Takes no lock: the map is changed on the main thread, where this is called, and the mutex is
// there for lookups from other threads. The pointer must not be kept past the next update, which
// may delete the player.
AudioPlayer* AudioEngineImpl::findPlayer(int audioID) {
  auto it = _audioPlayers.find(audioID);
  return it == _audioPlayers.end() ? nullptr : it->second;
}

AudioCache* AudioEngineImpl::findCache(const std::string& filePath) {
  auto it = _audioCaches.find(filePath);
  return it == _audioCaches.end() ? nullptr : &it->second;
}

void AudioEngineImpl::setVolume(int audioID, float volume) {
  AudioPlayer* player = findPlayer(audioID);
  if (player == nullptr) return;
  // Stored even before the player is ready; the source itself is left alone until then.
  player->_volume.store(volume, std::memory_order_release);
  if (player->_ready.load(std::memory_order_acquire)) {
    alSourcef(player->_alSource, AL_GAIN, volume);
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
      audio::writeLine("E/AudioEngine-inl (436): %s: audio id = %d, error = %x\n",
                       "void qn::AudioEngineImpl::setVolume(int, float)", audioID, error);
    }
  }
}

void AudioEngineImpl::setLoop(int audioID, bool loop) {
  AudioPlayer* player = findPlayer(audioID);
  if (player == nullptr) return;
  if (player->_ready.load(std::memory_order_acquire)) {
    // A looping source does not report its queued buffers as processed, so a streaming player is
    // told to loop itself instead of setting AL_LOOPING on its source.
    if (player->_streamingSource.load(std::memory_order_acquire)) {
      player->setLoop(loop);
    } else {
      alSourcei(player->_alSource, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
      const ALenum error = alGetError();
      if (error != AL_NO_ERROR) {
        audio::writeLine("E/AudioEngine-inl (459): %s: audio id = %d, error = %x\n",
                         "void qn::AudioEngineImpl::setLoop(int, bool)", audioID, error);
      }
    }
  } else {
    player->_loop.store(loop, std::memory_order_release);
  }
}

// Returns false for an unknown id and for an OpenAL error.
bool AudioEngineImpl::pause(int audioID) {
  AudioPlayer* player = findPlayer(audioID);
  if (player == nullptr) return false;
  alSourcePause(player->_alSource);
  const ALenum error = alGetError();
  if (error != AL_NO_ERROR) {
    audio::writeLine("E/AudioEngine-inl (477): %s: audio id = %d, error = %x\n", "bool qn::AudioEngineImpl::pause(int)",
                     audioID, error);
    return false;
  }
  return true;
}

bool AudioEngineImpl::resume(int audioID) {
  AudioPlayer* player = findPlayer(audioID);
  if (player == nullptr) return false;
  // alSourcePlay continues a paused source where it stopped but restarts a playing one from its
  // beginning, so callers should pass a paused instance.
  alSourcePlay(player->_alSource);
  const ALenum error = alGetError();
  if (error != AL_NO_ERROR) {
    audio::writeLine("E/AudioEngine-inl (493): %s: audio id = %d, error = %x\n", "bool qn::AudioEngineImpl::resume(int)",
                     audioID, error);
    return false;
  }
  return true;
}

void AudioEngineImpl::stop(int audioID) {
  AudioPlayer* player = findPlayer(audioID);
  if (player == nullptr) return;
  player->destroy();
  // Runs the regular sweep now and not at the next tick. It visits all players, so others that
  // have ended are removed along with this one.
  update(0.0F);
}

void AudioEngineImpl::stopAll() {
  // The map stays unchanged during this pass; the single sweep afterwards does the erasing.
  for (auto& e : _audioPlayers) e.second->destroy();
  update(0.0F);
}

// An unknown id gives 0, a player that is not ready yet TIME_UNKNOWN (-1).
float AudioEngineImpl::getDuration(int audioID) {
  AudioPlayer* player = findPlayer(audioID);
  if (player == nullptr) return 0.0F;
  if (player->_ready.load(std::memory_order_acquire)) return player->_audioCache->_duration;
  return AudioEngine::TIME_UNKNOWN;
}

// The first call for a path starts the decoding and returns -1, calls during the load return 0,
// and later ones the real value: 88200 frames at 44100 Hz give 2.0. A file that could not be
// opened stays at 0.
float AudioEngineImpl::getDurationFromFile(const std::string& filePath) {
  auto it = _audioCaches.find(filePath);
  if (it == _audioCaches.end()) {
    preload(filePath, nullptr);
    return AudioEngine::TIME_UNKNOWN;
  }
  // The duration is written by the decoding thread: read only once loading has ended (0 while loading).
  const AudioCache::State state = it->second.getState();
  if (state != AudioCache::State::READY && state != AudioCache::State::FAILED) return 0.0F;
  return it->second._duration;
}

float AudioEngineImpl::getCurrentTime(int audioID) {
  AudioPlayer* player = findPlayer(audioID);
  if (player == nullptr) return 0.0F;
  float ret = 0.0F;
  if (player->_ready.load(std::memory_order_acquire)) {
    // The offset of a streaming source counts from the start of the buffers still queued, not of
    // the file, so the player keeps the time itself.
    if (player->_streamingSource.load(std::memory_order_acquire)) {
      ret = player->getTime();
    } else {
      alGetSourcef(player->_alSource, AL_SEC_OFFSET, &ret);
      const ALenum error = alGetError();
      if (error != AL_NO_ERROR) {
        audio::writeLine("E/AudioEngine-inl (555): %s, audio id:%d,error code:%x\n",
                         "float qn::AudioEngineImpl::getCurrentTime(int)", audioID, error);
      }
    }
  }
  return ret;
}

bool AudioEngineImpl::setCurrentTime(int audioID, float time) {
  AudioPlayer* player = findPlayer(audioID);
  if (player == nullptr) return false;
  bool ret = false;
  do {
    // The position is handed to the player under its own mutex, and the result is false although
    // the request was recorded.
    if (!player->_ready.load(std::memory_order_acquire)) {
      std::lock_guard<std::mutex> lock(player->_play2dMutex);
      player->markSeek(time);
      break;
    }
    if (player->_streamingSource.load(std::memory_order_acquire)) {
      ret = player->setTime(time);
      break;
    }
    AudioCache* cache = player->_audioCache;
    // Refuses a position beyond the decoded part when the cache holds less than the whole file.
    // With 88200 of 90000 frames decoded at 44100 Hz, 2.5 s means frame 110250 and is refused.
    if (cache->_framesRead != cache->_totalFrames &&
        static_cast<float>(cache->_sampleRate) * time > static_cast<float>(cache->_framesRead)) {
      audio::writeLine("E/AudioEngine-inl (584): %s: audio id = %d\n", "bool qn::AudioEngineImpl::setCurrentTime(int, float)",
                       audioID);
      break;
    }
    alSourcef(player->_alSource, AL_SEC_OFFSET, time);
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
      audio::writeLine("E/AudioEngine-inl (592): %s: audio id = %d, error = %x\n",
                       "bool qn::AudioEngineImpl::setCurrentTime(int, float)", audioID, error);
    }
    ret = true;
  } while (false);
  return ret;
}

// Replaces an earlier callback; an unknown id is ignored. update calls it when the sound ends by
// itself, not when the player was marked for removal.
void AudioEngineImpl::setFinishCallback(int audioID, const std::function<void(int, const std::string&)>& callback) {
  AudioPlayer* player = findPlayer(audioID);
  if (player != nullptr) player->_finishCallbak = callback;
}

// Sweeps the players for those to remove. Each goes through the same steps: out of the interface's
// records, out of the map under the lock, deleted, and its source queued last, when nothing uses
// it any more. The time step is ignored, which lets stop and stopAll call this directly.
void AudioEngineImpl::update(float /*dt*/) {
  for (auto it = _audioPlayers.begin(); it != _audioPlayers.end();) {
    const int audioID = it->first;
    AudioPlayer* player = it->second;
    // Copied now because it is still needed after the player has been deleted.
    const ALuint alSource = player->_alSource;
    ALint sourceState = 0;
    alGetSourcei(alSource, AL_SOURCE_STATE, &sourceState);

    if (player->_removeByAudioEngine.load(std::memory_order_acquire)) {
      AudioEngine::remove(audioID);
      {
        std::lock_guard<std::mutex> lock(_threadMutex);
        it = _audioPlayers.erase(it);
      }
      // Deleted outside the lock; once erased from the map the player can no longer be found by
      // the other threads.
      delete player;
      _unusedSourcesPool.push(alSource);
    } else if (player->_ready.load(std::memory_order_acquire) && sourceState == AL_STOPPED) {
      std::string filePath;
      if (player->_finishCallbak) {
        // The path as the script passed it, from the interface's record.
        filePath = AudioEngine::instanceFilePath(audioID);
      }
      AudioEngine::remove(audioID);
      {
        std::lock_guard<std::mutex> lock(_threadMutex);
        it = _audioPlayers.erase(it);
      }
      if (player->_finishCallbak) {
        if (auto scheduler = _scheduler.lock()) {
          auto finishCallback = player->_finishCallbak;
          // Posted and not called here, so that a callback starting or stopping sounds does not
          // change the map during this loop. It gets its own copies because the player is deleted
          // below.
          scheduler->performFunctionInEngineThread(
              [audioID, filePath, finishCallback]() { finishCallback(audioID, filePath); });
        }
      }
      delete player;
      _unusedSourcesPool.push(alSource);
    } else {
      ++it;
    }
  }
  // With nothing left to watch the tick is cancelled, and the flag makes the next play2d schedule
  // it again.
  if (_audioPlayers.empty()) {
    _lazyInitLoop = true;
    if (auto scheduler = _scheduler.lock()) scheduler->unschedule("AudioEngine", this);
  }
}

// Erasing destroys the cache, which can block until its load ends. Players hold a plain pointer to
// their cache, so those using this file have to be gone first. An unknown path does nothing.
void AudioEngineImpl::uncache(const std::string& filePath) { _audioCaches.erase(filePath); }

void AudioEngineImpl::uncacheAll() { _audioCaches.clear(); }

// Needs no decoding of the samples: it copies the fields of a loaded cache or opens the file just
// for its format. When the file is not found or cannot be opened, all fields stay 0.
PCMHeader AudioEngineImpl::getPCMHeader(const std::string& url) {
  PCMHeader header{};
  auto it = _audioCaches.find(url);
  // READY is required because the decoding thread may still be writing the fields before that.
  if (it != _audioCaches.end() && it->second.getState() == AudioCache::State::READY) {
    QN_LOGD("file %s found in cache, load header directly", url.c_str());
    const AudioCache& cache = it->second;
    header.totalFrames = cache._totalFrames;
    header.bytesPerFrame = cache._bytesPerFrame;
    header.sampleRate = cache._sampleRate;
    header.channelCount = cache._channelCount;
    header.audioFormat = 3;
    return header;
  }
  // Without a FileUtils instance the path is used as it was passed.
  const std::string fileFullPath = FileUtils::getInstance() ? FileUtils::getInstance()->fullPathForFilename(url) : url;
  if (fileFullPath.empty()) {
    QN_LOGD("file %s does not exist or failed to load", url.c_str());
    return header;
  }
  AudioDecoder decoder;
  if (decoder.open(fileFullPath.c_str())) {
    header.totalFrames = decoder.getTotalFrames();
    header.bytesPerFrame = decoder.getBytesPerFrame();
    header.sampleRate = decoder.getSampleRate();
    header.channelCount = decoder.getChannelCount();
    header.audioFormat = 3;
  } else {
    QN_LOG_ERROR_AT(kSourceFile, 662, "[Audio Decoder] File open failed %s", url.c_str());
  }
  decoder.close();
  return header;
}

// Decodes the whole file on the calling thread and keeps the samples of a single channel, 2 bytes
// per frame. The result is empty when the file cannot be found or opened or the channel does not
// exist.
std::vector<uint8_t> AudioEngineImpl::getOriginalPCMBuffer(const std::string& url, uint32_t channelID) {
  std::vector<uint8_t> pcmData;
  const std::string fileFullPath = FileUtils::getInstance() ? FileUtils::getInstance()->fullPathForFilename(url) : url;
  if (fileFullPath.empty()) {
    QN_LOGD("file %s does not exist or failed to load", url.c_str());
    return pcmData;
  }
  AudioDecoder decoder;
  do {
    if (!decoder.open(fileFullPath.c_str())) {
      QN_LOG_ERROR_AT(kSourceFile, 735, "[Audio Decoder] File open failed %s", url.c_str());
      break;
    }
    const uint32_t totalFrames = decoder.getTotalFrames();
    const uint32_t channelCount = decoder.getChannelCount();
    const uint32_t bytesPerFrame = decoder.getBytesPerFrame();
    // Channels count from 0, so a mono file accepts only 0 and a stereo file 0 and 1.
    if (channelID >= channelCount) {
      QN_LOG_ERROR_AT(kSourceFile, 742, "channelID invalid, total channel count is %d but %d is required",
                      static_cast<int>(channelCount), static_cast<int>(channelID));
      break;
    }
    const uint32_t bytesPerChannelInFrame = bytesPerFrame / channelCount;
    // The buffer starts as zeros, so frames the decoder fails to deliver leave silence at the end
    // and do not shorten the result.
    pcmData.resize(static_cast<size_t>(bytesPerChannelInFrame) * totalFrames, 0);
    uint8_t* p = pcmData.data();
    // The same 0.2-s chunk as for a whole-file load, 8820 frames at 44100 Hz.
    const uint32_t chunk = static_cast<uint32_t>(static_cast<float>(decoder.getSampleRate()) * AudioCache::QUEUEBUFFER_TIME_STEP * 4.0F);
    const uint32_t framesToReadOnce = totalFrames < chunk ? totalFrames : chunk;
    // A rate below 5 Hz truncates the chunk to 0, and the loop below would then never advance.
    if (framesToReadOnce == 0) break;
    std::vector<char> tmpBuf(static_cast<size_t>(framesToReadOnce) * bytesPerFrame);
    uint32_t remainingFrames = totalFrames;
    uint32_t requested = 0;
    size_t outFrame = 0;
    // Counts the frames asked for, not those received, so the loop ends even if the decoder stops
    // delivering.
    while (requested < totalFrames) {
      const uint32_t want = remainingFrames < framesToReadOnce ? remainingFrames : framesToReadOnce;
      const uint32_t got = decoder.read(want, tmpBuf.data());
      for (uint32_t i = 0; i < got && outFrame < totalFrames; ++i, ++outFrame) {
        // Picks one sample out of each interleaved frame. For channel 1 of a stereo file, frame 3
        // of the first chunk is read at byte 3 x 4 + 1 x 2 = 14 and written at byte 6.
        std::memcpy(p + outFrame * bytesPerChannelInFrame,
                    tmpBuf.data() + static_cast<size_t>(i) * bytesPerFrame + channelID * bytesPerChannelInFrame,
                    bytesPerChannelInFrame);
      }
      requested += want;
      remainingFrames -= want;
    }
    // Frames past the reported length belong to the file too.
    if (decoder.seek(totalFrames)) {
      // These frames are appended, so the result can be longer than the reported length suggests.
      while (true) {
        const uint32_t got = decoder.read(framesToReadOnce, tmpBuf.data());
        if (got == 0) break;
        for (uint32_t i = 0; i < got; ++i) {
          const auto* src = reinterpret_cast<const uint8_t*>(tmpBuf.data()) + static_cast<size_t>(i) * bytesPerFrame +
                            channelID * bytesPerChannelInFrame;
          pcmData.insert(pcmData.end(), src, src + bytesPerChannelInFrame);
        }
      }
    }
    if (!decoder.seek(0)) {
      audio::writeLine("E/AudioEngine-inl (785): (!decoder.seek(0)) failed, message: AudioDecoder::seek(0) failed!");
    }
  } while (false);
  decoder.close();
  return pcmData;
}

}  // namespace qn
