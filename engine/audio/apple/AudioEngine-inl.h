#pragma once
// qn::AudioEngineImpl: the OpenAL implementation behind qn::AudioEngine. It owns the device and context,
// 24 sources handed out first in, first out, one decode cache per file and one player per audio id, and an
// update step on the engine's scheduler that retires finished sounds and delivers finish callbacks on the
// main thread. Beside it the session handler follows the audio session's interruptions and the
// application's activity and switches the OpenAL context off and on.
//
// The OpenAL implementation (24 sources first in first out, update step, finish callbacks through the
// scheduler, audio-session handling).
#include <AL/al.h>
#include <AL/alc.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <queue>
#include <string>
#include <unordered_map>
#include <vector>

#include "audio/AudioEngine.h"
#include "audio/apple/AudioCache.h"
#include "audio/apple/AudioPlayer.h"
#include "base/RefCounted.h"

namespace qn {

class Scheduler;

constexpr int MAX_AUDIOINSTANCES = 24;

class AudioEngineImpl : public RefCounted {
 public:
  AudioEngineImpl();
  ~AudioEngineImpl() override;

  bool init();
  AudioCache* preload(const std::string& filePath, const std::function<void(bool)>& callback);
  int play2d(const std::string& filePath, bool loop, float volume);
  void setVolume(int audioID, float volume);
  void setLoop(int audioID, bool loop);
  bool pause(int audioID);
  bool resume(int audioID);
  void stop(int audioID);
  void stopAll();
  float getDuration(int audioID);
  float getDurationFromFile(const std::string& filePath);
  float getCurrentTime(int audioID);
  bool setCurrentTime(int audioID, float time);
  void setFinishCallback(int audioID, const std::function<void(int, const std::string&)>& callback);
  void uncache(const std::string& filePath);
  void uncacheAll();
  void update(float dt);
  PCMHeader getPCMHeader(const std::string& url);
  std::vector<uint8_t> getOriginalPCMBuffer(const std::string& url, uint32_t channelID);

  // For tests.
  size_t freeSourceCount() const { return _unusedSourcesPool.size(); }
  ALuint frontFreeSource() const { return _unusedSourcesPool.empty() ? 0 : _unusedSourcesPool.front(); }
  AudioPlayer* findPlayer(int audioID);
  AudioCache* findCache(const std::string& filePath);
  bool isUpdateScheduled() const { return !_lazyInitLoop; }
  const ALuint* sources() const { return _alSources; }
  // Makes the next player allocation fail, once (the path that returns its source to the queue).
  static void failNextPlayerAllocationForTesting();

 private:
  void play2dImpl(AudioCache* cache, int audioID);
  static void sourceNotification(ALuint sid, ALuint notificationID, ALvoid* userData);

  ALuint _alSources[MAX_AUDIOINSTANCES]{};
  std::queue<ALuint> _unusedSourcesPool;
  std::unordered_map<std::string, AudioCache> _audioCaches;
  std::unordered_map<int, AudioPlayer*> _audioPlayers;
  std::mutex _threadMutex;
  bool _lazyInitLoop{true};
  int _currentAudioID{0};
  std::weak_ptr<Scheduler> _scheduler;
  bool _sourcesGenerated{false};
};

// Session state of the process (tests read it).
struct AudioSessionState {
  static bool interrupted();
  static bool resumeOnBecomingActive();
  static bool pauseOnResignActive();
  static ALCcontext* context();
};

}  // namespace qn
