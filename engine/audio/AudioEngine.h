#pragma once
// qn::AudioEngine: the process-wide sound interface (static operations only). It keeps the bookkeeping
// that does not depend on the platform (instances by audio id, ids per file, profiles and their limits,
// the instance limit, the volume factor, the enabled switch, the ids paused by the background) and
// delegates everything that touches OpenAL to AudioEngineImpl (audio/apple), created lazily. It owns the
// audio thread pool on which files are decoded. Main thread only, except addTask.
//
// The static sound interface `qn::AudioEngine` (instances, profiles, limits, volume factor, background pause)
// with its four-thread decode pool.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <queue>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace qn {

class Scheduler;
class AudioEngineImpl;

// The PCM description of an audio file; all zero when no header is available.
struct PCMHeader {
  uint32_t totalFrames{0};
  uint32_t bytesPerFrame{0};
  uint32_t sampleRate{0};
  uint32_t channelCount{0};
  int32_t audioFormat{0};  // 3: interleaved signed 16-bit samples
};

struct AudioProfile {
  std::string name;
  uint32_t maxInstances{0};  // 0: no limit
  double minDelay{0.0};      // seconds; up to 0.0001: no minimum
};

// Four workers decoding files. Destroying the pool joins its workers; tasks still queued are dropped
// without running (their owners learn of it through the task's own destructor, see AudioEngineImpl).
class AudioEngineThreadPool {
 public:
  explicit AudioEngineThreadPool(int threads = 4);
  ~AudioEngineThreadPool();
  AudioEngineThreadPool(const AudioEngineThreadPool&) = delete;
  AudioEngineThreadPool& operator=(const AudioEngineThreadPool&) = delete;

  void addTask(std::function<void()> task);
  // True once destruction has begun (workers finish their current task and take no more).
  bool isStopping();

 private:
  void threadFunc();
  std::vector<std::thread> _workers;
  std::queue<std::function<void()>> _taskQueue;
  std::mutex _queueMutex;
  std::condition_variable _taskCondition;
  bool _stop{false};
};

class AudioEngine {
 public:
  enum class AudioState { ERROR = -1, INITIALIZING = 0, PLAYING = 1, PAUSED = 2 };
  static constexpr int INVALID_AUDIO_ID = -1;
  static constexpr float TIME_UNKNOWN = -1.0F;

  AudioEngine() = default;  // the script class can make one; it has no state of its own

  static bool lazyInit();
  static void end();

  static AudioProfile* getDefaultProfile();
  static int play2d(const std::string& filePath, bool loop = false, float volume = 1.0F,
                    const AudioProfile* profile = nullptr);
  static void setLoop(int audioID, bool loop);
  static bool isLoop(int audioID);
  static void setVolume(int audioID, float volume);
  static void setVolumeFactor(float factor);
  static float getVolume(int audioID);
  static void pause(int audioID);
  static void pauseAll();
  static void resume(int audioID);
  static void resumeAll();
  static void stop(int audioID);
  static void stopAll();
  static bool setCurrentTime(int audioID, float sec);
  static float getCurrentTime(int audioID);
  static float getDuration(int audioID);
  static float getDurationFromFile(const std::string& filePath);
  static int getState(int audioID);
  static void setFinishCallback(int audioID, const std::function<void(int, const std::string&)>& callback);
  static int getMaxAudioInstance();
  static bool setMaxAudioInstance(int maxInstances);
  static void uncache(const std::string& filePath);
  static void uncacheAll();
  static AudioProfile* getProfile(int audioID);
  static AudioProfile* getProfile(const std::string& profileName);
  static void preload(const std::string& filePath) { preload(filePath, nullptr); }
  static void preload(const std::string& filePath, const std::function<void(bool)>& callback);
  static int getPlayingAudioCount();
  static void setEnabled(bool isEnabled);
  static bool isEnabled();
  static PCMHeader getPCMHeader(const std::string& url);
  static std::vector<uint8_t> getOriginalPCMBuffer(const std::string& url, uint32_t channelID);

  // Used by the implementation.
  static void remove(int audioID);
  // The path an instance was started with, as passed to play2d (empty for an unknown id).
  static std::string instanceFilePath(int audioID);
  static void addTask(const std::function<void()>& task);

  // The scheduler the implementation uses: the one the installed source answers (the engine installs the
  // current application's engine's at its start; none until then), unless a test installed its own (an
  // empty pointer goes back to the source). The source may be asked from the audio threads.
  using SchedulerSource = std::function<std::shared_ptr<Scheduler>()>;
  static std::shared_ptr<Scheduler> currentScheduler();
  static void setSchedulerSource(SchedulerSource source);
  static void setSchedulerForTesting(const std::weak_ptr<Scheduler>& scheduler);

  // Observers of the interface's own records, for tests and the bindings: called before end() deletes the
  // default profile, so that nothing keeps using it.
  static void setProfileReleaseObserver(std::function<void(AudioProfile*)> observer);

  static AudioEngineImpl* getImplForTesting() { return sAudioEngineImpl; }
  static AudioEngineThreadPool* getThreadPoolForTesting() { return sThreadPool; }

 private:
  struct ProfileHelper {
    AudioProfile profile;
    std::list<int> audioIDs;
    std::chrono::steady_clock::time_point lastPlayTime{};
    bool played{false};
  };

  struct AudioInfo {
    const std::string* filePath{nullptr};
    ProfileHelper* profileHelper{nullptr};
    float volume{1.0F};
    bool loop{false};
    float duration{TIME_UNKNOWN};
    AudioState state{AudioState::INITIALIZING};
  };

  static void onEnterBackground();
  static void onEnterForeground();
  // Pauses a playing instance, resumes a paused one; true when the state changed.
  static bool pauseIfPlaying(int audioID, AudioInfo& info);
  static bool resumeIfPaused(int audioID, AudioInfo& info);

  static std::unordered_map<int, AudioInfo> sAudioIDInfoMap;
  static std::unordered_map<std::string, std::list<int>> sAudioPathIDMap;
  static std::unordered_map<std::string, ProfileHelper> sAudioPathProfileHelperMap;
  static unsigned int sMaxInstances;
  static ProfileHelper* sDefaultProfileHelper;
  static AudioEngineImpl* sAudioEngineImpl;
  static float sVolumeFactor;
  static AudioEngineThreadPool* sThreadPool;
  static bool sIsEnabled;
  static std::vector<int> sBreakAudioID;
};

}  // namespace qn
