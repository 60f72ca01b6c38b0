/*
 * Plays, tracks and stops sounds by integer id, keeping the records in static maps while an
 * AudioEngineImpl does the playback. play2d checks the limits, starts the sound and files its id
 * in the info map, in the list for its path and, if it has one, in its profile helper's list;
 * stop, uncache and stopAll take it out again. The implementation and a pool of four workers are
 * made on first need and torn down by end. A sound is in the info map only while the
 * implementation exists, so methods that find an id use the implementation without a null check.
 */
#include "audio/AudioEngine.h"

#include <algorithm>
#include <new>

#include "audio/apple/AudioEngine-inl.h"
#include "base/ErrorTally.h"
#include "base/Log.h"
#include "base/ScriptCallSite.h"
#include "base/threading/EngineWork.h"
#include "core/event/EventBus.h"
#include "platform/FileUtils.h"

namespace qn {

namespace {

constexpr int kThreadPoolSize = 4;
constexpr unsigned int kMaxInstancesLimit = 24;

std::weak_ptr<Scheduler> gTestScheduler;
// Kept apart from the pointer so that a test scheduler that has since died gives null instead of
// falling back to the source.
bool gTestSchedulerSet = false;
std::mutex gSchedulerSourceMutex;
AudioEngine::SchedulerSource gSchedulerSource;
// end calls it with the default profile just before that profile is freed, the last moment the
// pointer is valid.
std::function<void(AudioProfile*)> gProfileReleaseObserver;

// The background and foreground listeners: registered on first use and kept; their callbacks are bound
// while an implementation exists.
events::EnterBackground::Listener& backgroundListener() {
  static events::EnterBackground::Listener listener;
  return listener;
}
events::EnterForeground::Listener& foregroundListener() {
  static events::EnterForeground::Listener listener;
  return listener;
}

bool fileExists(const std::string& path) {
  FileUtils* fu = FileUtils::getInstance();
  return fu != nullptr && fu->isFileExist(path);
}

}  // namespace

std::unordered_map<int, AudioEngine::AudioInfo> AudioEngine::sAudioIDInfoMap;
// Its keys are what AudioInfo::filePath points to, so a key has to outlive the info entries that
// use it; unordered_map keeps key addresses across rehashes.
std::unordered_map<std::string, std::list<int>> AudioEngine::sAudioPathIDMap;
std::unordered_map<std::string, AudioEngine::ProfileHelper> AudioEngine::sAudioPathProfileHelperMap;
unsigned int AudioEngine::sMaxInstances = kMaxInstancesLimit;
AudioEngine::ProfileHelper* AudioEngine::sDefaultProfileHelper = nullptr;
AudioEngineImpl* AudioEngine::sAudioEngineImpl = nullptr;
float AudioEngine::sVolumeFactor = 1.0F;
AudioEngineThreadPool* AudioEngine::sThreadPool = nullptr;
bool AudioEngine::sIsEnabled = true;
std::vector<int> AudioEngine::sBreakAudioID;

// ---- thread pool ----

AudioEngineThreadPool::AudioEngineThreadPool(int threads) {
  for (int i = 0; i < threads; ++i) _workers.emplace_back([this] { threadFunc(); });
}

AudioEngineThreadPool::~AudioEngineThreadPool() {
  {
    // _stop changes under the lock so that a worker between testing its condition and going to
    // sleep cannot miss the wake-up.
    std::lock_guard<std::mutex> lock(_queueMutex);
    _stop = true;
    _taskCondition.notify_all();
  }
  for (auto& w : _workers) {
    if (w.joinable()) w.join();
  }
  // Dropped without running: their destructors tell their owners.
  std::queue<std::function<void()>> dropped;
  {
    // Emptied under the lock but destroyed after it is released, because a task's destructor that
    // calls isStopping would otherwise lock the same mutex twice.
    std::lock_guard<std::mutex> lock(_queueMutex);
    dropped.swap(_taskQueue);
  }
}

void AudioEngineThreadPool::addTask(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(_queueMutex);
  _taskQueue.emplace(std::move(task));
  _taskCondition.notify_one();
}

bool AudioEngineThreadPool::isStopping() {
  std::lock_guard<std::mutex> lock(_queueMutex);
  return _stop;
}

void AudioEngineThreadPool::threadFunc() {
  while (true) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(_queueMutex);
      _taskCondition.wait(lock, [this] { return _stop || !_taskQueue.empty(); });
      // Stopping wins over waiting work: with four tasks running and six queued, the four finish
      // and the six are never run.
      if (_stop) return;
      task = std::move(_taskQueue.front());
      _taskQueue.pop();
    }
    task();
  }
}

// ---- interface ----

bool AudioEngine::lazyInit() {
  if (sAudioEngineImpl == nullptr) {
    sAudioEngineImpl = new (std::nothrow) AudioEngineImpl();
    if (sAudioEngineImpl == nullptr) return false;
    // A failed init leaves no implementation behind, so the next call tries again from the start.
    if (!sAudioEngineImpl->init()) {
      delete sAudioEngineImpl;
      sAudioEngineImpl = nullptr;
      return false;
    }
    backgroundListener().bind([] { onEnterBackground(); });
    foregroundListener().bind([] { onEnterForeground(); });
  }
  // Checked apart from the implementation: if the pool could not be allocated, sounds can still
  // start, and a later call tries to make it again.
  if (sAudioEngineImpl != nullptr && sThreadPool == nullptr) {
    sThreadPool = new (std::nothrow) AudioEngineThreadPool(kThreadPoolSize);
  }
  return true;
}

// The order matters. stopAll needs the implementation and empties the map whose entries point at
// profile helpers; deleting the pool joins the workers, so a running task ends while the
// implementation still exists; only then do the implementation and the default profile go.
// Pointers from getDefaultProfile are invalid afterwards.
void AudioEngine::end() {
  stopAll();
  if (sThreadPool != nullptr) {
    delete sThreadPool;
    sThreadPool = nullptr;
  }
  if (sAudioEngineImpl != nullptr) {
    delete sAudioEngineImpl;
    sAudioEngineImpl = nullptr;
  }
  if (sDefaultProfileHelper != nullptr) {
    if (gProfileReleaseObserver) gProfileReleaseObserver(&sDefaultProfileHelper->profile);
    sDefaultProfileHelper->audioIDs.clear();
    delete sDefaultProfileHelper;
    sDefaultProfileHelper = nullptr;
  }
  backgroundListener().reset();
  foregroundListener().reset();
}

// Creates the default profile on first request. Until then play2d has no helper for sounds without
// a profile, and only the global limit applies to them.
AudioProfile* AudioEngine::getDefaultProfile() {
  if (sDefaultProfileHelper == nullptr) {
    sDefaultProfileHelper = new (std::nothrow) ProfileHelper();
    if (sDefaultProfileHelper == nullptr) return nullptr;
  }
  return &sDefaultProfileHelper->profile;
}

// Returns the new id, or INVALID_AUDIO_ID when audio is disabled or cannot start, the file is
// missing, a limit is hit or the implementation refuses. Nothing is recorded for the sound until
// the implementation has returned a valid id.
int AudioEngine::play2d(const std::string& filePath, bool loop, float volume, const AudioProfile* profile) {
  if (!sIsEnabled || !lazyInit()) return INVALID_AUDIO_ID;
  if (!fileExists(filePath)) {
    // A sound that is not there is the game's mistake: say which, where the script asked for it, and count it.
    QN_LOG_ERROR_AS_AT(ErrorKind::Asset, "audio/AudioEngine", __LINE__,
                       "AudioEngine::play2d: the sound file \"%s\" does not exist%s", filePath.c_str(),
                       scriptCallSite().c_str());
    return INVALID_AUDIO_ID;
  }

  ProfileHelper* profileHelper = nullptr;
  // A profile other than the default one is looked up by name and its limits are copied into the
  // stored helper, so two profile objects with the same name share one instance list and one
  // delay, and the latest limits win.
  if (profile != nullptr && (sDefaultProfileHelper == nullptr || profile != &sDefaultProfileHelper->profile)) {
    profileHelper = &sAudioPathProfileHelperMap[profile->name];
    profileHelper->profile.name = profile->name;
    profileHelper->profile.maxInstances = profile->maxInstances;
    profileHelper->profile.minDelay = profile->minDelay;
  } else {
    profileHelper = sDefaultProfileHelper;
  }

  if (sAudioIDInfoMap.size() >= sMaxInstances) {
    QN_LOGI("Fail to play %s cause by limited max instance of AudioEngine", filePath.c_str());
    return INVALID_AUDIO_ID;
  }
  if (profileHelper != nullptr) {
    // A maxInstances of 0 means no limit for the profile.
    if (profileHelper->profile.maxInstances != 0 &&
        profileHelper->audioIDs.size() >= profileHelper->profile.maxInstances) {
      QN_LOGI("Fail to play %s cause by limited max instance of AudioProfile", filePath.c_str());
      return INVALID_AUDIO_ID;
    }
    // played guards the first use, when lastPlayTime holds no real start. Delays of 0.0001 seconds
    // or less count as none.
    if (profileHelper->profile.minDelay > 0.0001 && profileHelper->played) {
      const auto elapsedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now() - profileHelper->lastPlayTime)
                                 .count();
      // The integer division drops the part below a microsecond, and the comparison includes
      // equality. With minDelay 0.5, an elapsed 500000999 ns gives 500000 microseconds, then 0.5
      // seconds, and is still refused; 500001000 ns gives 0.500001 and passes.
      const auto micros = static_cast<float>(elapsedNs / 1000);
      const double seconds = static_cast<double>(micros) / 1000000.0;
      if (seconds <= profileHelper->profile.minDelay) {
        QN_LOGI("Fail to play %s cause by limited minimum delay", filePath.c_str());
        return INVALID_AUDIO_ID;
      }
    }
  }

  volume = std::clamp(volume, 0.0F, 1.0F);
  const int id = sAudioEngineImpl->play2d(filePath, loop, volume);
  if (id == INVALID_AUDIO_ID) return INVALID_AUDIO_ID;

  auto it = sAudioPathIDMap.find(filePath);
  if (it == sAudioPathIDMap.end()) it = sAudioPathIDMap.emplace(filePath, std::list<int>()).first;
  it->second.push_back(id);

  AudioInfo& info = sAudioIDInfoMap[id];
  info.volume = volume;
  info.loop = loop;
  info.filePath = &it->first;
  info.state = AudioState::PLAYING;
  info.duration = TIME_UNKNOWN;
  info.profileHelper = profileHelper;
  if (profileHelper != nullptr) {
    // Only a sound that started resets the delay; refused calls do not push it back.
    profileHelper->lastPlayTime = std::chrono::steady_clock::now();
    profileHelper->played = true;
    profileHelper->audioIDs.push_back(id);
  }
  return id;
}

void AudioEngine::setLoop(int audioID, bool loop) {
  auto it = sAudioIDInfoMap.find(audioID);
  if (it != sAudioIDInfoMap.end() && it->second.loop != loop) {
    sAudioEngineImpl->setLoop(audioID, loop);
    it->second.loop = loop;
  }
}

bool AudioEngine::isLoop(int audioID) {
  auto it = sAudioIDInfoMap.find(audioID);
  if (it != sAudioIDInfoMap.end()) return it->second.loop;
  QN_LOGI("AudioEngine::isLoop-->The audio instance %d is non-existent", audioID);
  return false;
}

void AudioEngine::setVolume(int audioID, float volume) {
  volume = std::clamp(volume, 0.0F, 1.0F);
  auto it = sAudioIDInfoMap.find(audioID);
  if (it != sAudioIDInfoMap.end() && it->second.volume != volume) {
    // The implementation gets the scaled volume while the entry keeps the unscaled one: 0.8 with a
    // factor of 0.5 sends 0.4, and getVolume then returns 0.8.
    sAudioEngineImpl->setVolume(audioID, volume * sVolumeFactor);
    it->second.volume = volume;
  }
}

void AudioEngine::setVolumeFactor(float factor) {
  sVolumeFactor = std::clamp(factor, 0.0F, 1.0F);
  // Rescales from the stored volumes, so repeated factor changes do not build up.
  for (auto& e : sAudioIDInfoMap) sAudioEngineImpl->setVolume(e.first, e.second.volume * sVolumeFactor);
}

float AudioEngine::getVolume(int audioID) {
  auto it = sAudioIDInfoMap.find(audioID);
  if (it != sAudioIDInfoMap.end()) return it->second.volume;
  QN_LOGI("AudioEngine::getVolume-->The audio instance %d is non-existent", audioID);
  return 0.0F;
}

bool AudioEngine::pauseIfPlaying(int audioID, AudioInfo& info) {
  if (info.state != AudioState::PLAYING) return false;
  sAudioEngineImpl->pause(audioID);
  info.state = AudioState::PAUSED;
  return true;
}

bool AudioEngine::resumeIfPaused(int audioID, AudioInfo& info) {
  if (info.state != AudioState::PAUSED) return false;
  sAudioEngineImpl->resume(audioID);
  info.state = AudioState::PLAYING;
  return true;
}

void AudioEngine::pause(int audioID) {
  auto it = sAudioIDInfoMap.find(audioID);
  if (it != sAudioIDInfoMap.end()) pauseIfPlaying(audioID, it->second);
}

void AudioEngine::pauseAll() {
  for (auto& e : sAudioIDInfoMap) pauseIfPlaying(e.first, e.second);
}

void AudioEngine::resume(int audioID) {
  auto it = sAudioIDInfoMap.find(audioID);
  if (it != sAudioIDInfoMap.end()) resumeIfPaused(audioID, it->second);
}

void AudioEngine::resumeAll() {
  for (auto& e : sAudioIDInfoMap) resumeIfPaused(e.first, e.second);
}

// Only what the background paused plays again in the foreground.
void AudioEngine::onEnterBackground() {
  for (auto& e : sAudioIDInfoMap) {
    if (pauseIfPlaying(e.first, e.second)) sBreakAudioID.push_back(e.first);
  }
}

void AudioEngine::onEnterForeground() {
  for (int id : sBreakAudioID) {
    // A sound may have been stopped or resumed since it was paused; the lookup skips the first
    // case and the state test in resumeIfPaused the second.
    auto it = sAudioIDInfoMap.find(id);
    if (it != sAudioIDInfoMap.end()) resumeIfPaused(id, it->second);
  }
  sBreakAudioID.clear();
}

void AudioEngine::stop(int audioID) {
  auto it = sAudioIDInfoMap.find(audioID);
  if (it != sAudioIDInfoMap.end()) {
    sAudioEngineImpl->stop(audioID);
    remove(audioID);
  }
}

// Takes the id out of the profile and path lists before erasing the entry, which holds the
// pointers that lead to both. The path's list stays in the map even when empty, so its key remains
// valid for other sounds. An unknown id is ignored.
void AudioEngine::remove(int audioID) {
  auto it = sAudioIDInfoMap.find(audioID);
  if (it == sAudioIDInfoMap.end()) return;
  if (it->second.profileHelper != nullptr) it->second.profileHelper->audioIDs.remove(audioID);
  auto pathIt = sAudioPathIDMap.find(*it->second.filePath);
  if (pathIt != sAudioPathIDMap.end()) pathIt->second.remove(audioID);
  sAudioIDInfoMap.erase(it);
}

std::string AudioEngine::instanceFilePath(int audioID) {
  auto it = sAudioIDInfoMap.find(audioID);
  if (it == sAudioIDInfoMap.end() || it->second.filePath == nullptr) return {};
  return *it->second.filePath;
}

void AudioEngine::stopAll() {
  if (sAudioEngineImpl == nullptr) return;
  sAudioEngineImpl->stopAll();
  // The profile helpers outlive the stop, so their lists must lose these ids, or stale ones would
  // go on counting against maxInstances.
  for (auto& e : sAudioIDInfoMap) {
    if (e.second.profileHelper != nullptr) e.second.profileHelper->audioIDs.remove(e.first);
  }
  sAudioPathIDMap.clear();
  sAudioIDInfoMap.clear();
}

// Stops the file's sounds and drops their entries, then has the implementation uncache the file
// even when no sound used it. The info entries go before the path key, since their filePath points
// at it.
void AudioEngine::uncache(const std::string& filePath) {
  auto pathIt = sAudioPathIDMap.find(filePath);
  if (pathIt != sAudioPathIDMap.end()) {
    const std::list<int> ids = pathIt->second;  // stopping changes nothing here, but remove() may
    for (int id : ids) {
      sAudioEngineImpl->stop(id);
      auto it = sAudioIDInfoMap.find(id);
      if (it != sAudioIDInfoMap.end()) {
        if (it->second.profileHelper != nullptr) it->second.profileHelper->audioIDs.remove(id);
        sAudioIDInfoMap.erase(it);
      }
    }
    sAudioPathIDMap.erase(filePath);
  }
  if (sAudioEngineImpl != nullptr) sAudioEngineImpl->uncache(filePath);
}

void AudioEngine::uncacheAll() {
  if (sAudioEngineImpl == nullptr) return;
  stopAll();
  sAudioEngineImpl->uncacheAll();
}

float AudioEngine::getDuration(int audioID) {
  auto it = sAudioIDInfoMap.find(audioID);
  if (it == sAudioIDInfoMap.end() || it->second.state == AudioState::INITIALIZING) return TIME_UNKNOWN;
  // The answer is kept once known; while the implementation still reports TIME_UNKNOWN, each call
  // asks again.
  if (it->second.duration == TIME_UNKNOWN) it->second.duration = sAudioEngineImpl->getDuration(audioID);
  return it->second.duration;
}

float AudioEngine::getDurationFromFile(const std::string& filePath) {
  lazyInit();
  if (sAudioEngineImpl != nullptr) return sAudioEngineImpl->getDurationFromFile(filePath);
  return TIME_UNKNOWN;
}

bool AudioEngine::setCurrentTime(int audioID, float sec) {
  auto it = sAudioIDInfoMap.find(audioID);
  if (it != sAudioIDInfoMap.end() && it->second.state != AudioState::INITIALIZING) {
    return sAudioEngineImpl->setCurrentTime(audioID, sec);
  }
  return false;
}

float AudioEngine::getCurrentTime(int audioID) {
  auto it = sAudioIDInfoMap.find(audioID);
  if (it != sAudioIDInfoMap.end() && it->second.state != AudioState::INITIALIZING) {
    return sAudioEngineImpl->getCurrentTime(audioID);
  }
  return 0.0F;
}

// An id that was stopped or never existed gives ERROR.
int AudioEngine::getState(int audioID) {
  auto it = sAudioIDInfoMap.find(audioID);
  if (it != sAudioIDInfoMap.end()) return static_cast<int>(it->second.state);
  return static_cast<int>(AudioState::ERROR);
}

void AudioEngine::setFinishCallback(int audioID, const std::function<void(int, const std::string&)>& callback) {
  auto it = sAudioIDInfoMap.find(audioID);
  if (it != sAudioIDInfoMap.end()) sAudioEngineImpl->setFinishCallback(audioID, callback);
}

int AudioEngine::getMaxAudioInstance() { return static_cast<int>(sMaxInstances); }

// Accepts 1 to 24 and leaves the setting alone otherwise. Lowering it stops nothing; new sounds
// are refused until the count falls below it.
bool AudioEngine::setMaxAudioInstance(int maxInstances) {
  if (maxInstances > 0 && static_cast<unsigned int>(maxInstances) <= kMaxInstancesLimit) {
    sMaxInstances = static_cast<unsigned int>(maxInstances);
    return true;
  }
  return false;
}

AudioProfile* AudioEngine::getProfile(int audioID) {
  auto it = sAudioIDInfoMap.find(audioID);
  if (it != sAudioIDInfoMap.end() && it->second.profileHelper != nullptr) return &it->second.profileHelper->profile;
  return nullptr;
}

AudioProfile* AudioEngine::getProfile(const std::string& profileName) {
  auto it = sAudioPathProfileHelperMap.find(profileName);
  if (it != sAudioPathProfileHelperMap.end()) return &it->second.profile;
  return nullptr;
}

// When audio is disabled or the file is missing, the callback gets false before preload returns.
void AudioEngine::preload(const std::string& filePath, const std::function<void(bool)>& callback) {
  if (!sIsEnabled) {
    if (callback) callback(false);
    return;
  }
  lazyInit();
  if (sAudioEngineImpl == nullptr) return;
  if (fileExists(filePath)) {
    sAudioEngineImpl->preload(filePath, callback);
  } else {
    QN_LOG_ERROR_AS_AT(ErrorKind::Asset, "audio/AudioEngine", __LINE__,
                       "AudioEngine::preload: the sound file \"%s\" does not exist%s", filePath.c_str(),
                       scriptCallSite().c_str());
    if (callback) callback(false);
  }
}

void AudioEngine::addTask(const std::function<void()>& task) {
  lazyInit();
  if (sAudioEngineImpl == nullptr || sThreadPool == nullptr) return;  // dropped: the task's copy goes now
  // A file's decode is the engine's own work: a fast run's next frame waits for it (its load callbacks are
  // queued before the task returns).
  sThreadPool->addTask(EngineWork::counted(task));
}

int AudioEngine::getPlayingAudioCount() { return static_cast<int>(sAudioIDInfoMap.size()); }

void AudioEngine::setEnabled(bool isEnabled) {
  if (sIsEnabled != isEnabled) {
    sIsEnabled = isEnabled;
    // Enabling again does not bring back the sounds stopped here.
    if (!sIsEnabled) stopAll();
  }
}

bool AudioEngine::isEnabled() { return sIsEnabled; }

PCMHeader AudioEngine::getPCMHeader(const std::string& url) {
  lazyInit();
  if (sAudioEngineImpl == nullptr) return PCMHeader{};
  return sAudioEngineImpl->getPCMHeader(url);
}

std::vector<uint8_t> AudioEngine::getOriginalPCMBuffer(const std::string& url, uint32_t channelID) {
  lazyInit();
  if (sAudioEngineImpl == nullptr) return {};
  return sAudioEngineImpl->getOriginalPCMBuffer(url, channelID);
}

std::shared_ptr<Scheduler> AudioEngine::currentScheduler() {
  if (gTestSchedulerSet) return gTestScheduler.lock();
  SchedulerSource source;
  {
    // The source is copied under the lock and called outside it, so a slow source does not block
    // setSchedulerSource, and one that calls it does not deadlock.
    std::lock_guard<std::mutex> lock(gSchedulerSourceMutex);
    source = gSchedulerSource;
  }
  return source ? source() : nullptr;
}

void AudioEngine::setSchedulerSource(SchedulerSource source) {
  std::lock_guard<std::mutex> lock(gSchedulerSourceMutex);
  gSchedulerSource = std::move(source);
}

// An empty or expired pointer ends the override.
void AudioEngine::setSchedulerForTesting(const std::weak_ptr<Scheduler>& scheduler) {
  gTestScheduler = scheduler;
  gTestSchedulerSet = !scheduler.expired();
}

void AudioEngine::setProfileReleaseObserver(std::function<void(AudioProfile*)> observer) {
  gProfileReleaseObserver = std::move(observer);
}

}  // namespace qn
