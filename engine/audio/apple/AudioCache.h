#pragma once
// qn::AudioCache: the decoded form of one audio file for every sound that plays it. Loaded once on an
// audio pool thread: whole into one OpenAL buffer shared by its players, or, above 1 MiB of decoded
// samples, only its first four 0.05-s chunks for streaming players that decode the rest themselves.
//
// `AudioCache` (whole file or four streamed chunks).
#include <AL/al.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qn {

class AudioCache {
 public:
  enum class State { INITIAL = 0, LOADING = 1, READY = 2, FAILED = 3 };

  static constexpr int QUEUEBUFFER_NUM = 4;
  static constexpr float QUEUEBUFFER_TIME_STEP = 0.05F;
  static constexpr uint32_t STREAM_THRESHOLD_BYTES = 1048576;
  static constexpr ALuint INVALID_AL_BUFFER_ID = 0xFFFFFFFFU;

  AudioCache();
  ~AudioCache();
  AudioCache(const AudioCache&) = delete;
  AudioCache& operator=(const AudioCache&) = delete;

  void readDataTask(unsigned int selfId);
  void addPlayCallback(const std::function<void()>& callback);
  void addLoadCallback(const std::function<void(bool)>& callback);
  // A read task that will never run (its pool dropped it, or there is no pool) lets the cache go.
  void markReadTaskSkipped() { _isSkipReadDataTask.store(true, std::memory_order_release); }

  State getState() const { return _state.load(std::memory_order_acquire); }
  bool isStreaming() const { return _queBufferFrames != 0; }
  bool isLoadingFinished() const { return _isLoadingFinished.load(std::memory_order_acquire); }
  bool isReadTaskSkipped() const { return _isSkipReadDataTask.load(std::memory_order_acquire); }

  // Read by the implementation and the players once loading has ended (published by the state).
  ALenum _format{-1};
  uint32_t _sampleRate{0};
  float _duration{0.0F};
  uint32_t _totalFrames{0};
  uint32_t _framesRead{0};
  uint32_t _bytesPerFrame{0};
  uint32_t _channelCount{1};
  ALuint _alBufferId{INVALID_AL_BUFFER_ID};
  char* _pcmData{nullptr};
  char* _queBuffers[QUEUEBUFFER_NUM]{};
  ALsizei _queBufferSize[QUEUEBUFFER_NUM]{};
  uint32_t _queBufferFrames{0};

  // Shared with the queued read task and the posted load-callback run, so both see a destruction.
  std::shared_ptr<std::atomic<bool>> _isDestroyed;
  std::string _fileFullPath;
  unsigned int _id;

  // Sizes of the load (for tests): the decoded bytes of total frames, 64-bit; whole-file read chunk.
  static uint64_t decodedSize(uint64_t frames, uint32_t bytesPerFrame) { return frames * bytesPerFrame; }
  static uint32_t wholeFileChunkFrames(uint32_t sampleRate, uint32_t totalFrames);
  static uint32_t queueBufferFrames(uint32_t sampleRate);

 private:
  void runPlayCallbacks();
  void invokingLoadCallbacks();

  std::mutex _playCallbackMutex;
  std::vector<std::function<void()>> _playCallbacks;
  std::vector<std::function<void(bool)>> _loadCallbacks;
  std::mutex _readDataTaskMutex;
  std::atomic<State> _state{State::INITIAL};
  std::atomic<bool> _isLoadingFinished{false};
  std::atomic<bool> _isSkipReadDataTask{false};
};

}  // namespace qn
