#pragma once
// qn::AudioPlayer: one started sound on one OpenAL source. A whole-file sound plays its cache's shared
// buffer; a streamed one plays four buffers of its own, primed from the cache, which a refill thread
// decodes the rest of the file into as OpenAL finishes them. Flags and the playback position are shared
// between the main thread, the pool thread that starts the sound and the refill thread, so they are
// atomic.
//
// `AudioPlayer` (with the streaming refill thread). It finds the scheduler through the application, which
// stops it on close and ends it on destroy: the two libraries link each other.
#include <AL/al.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace qn {

class AudioCache;

class AudioPlayer {
 public:
  AudioPlayer();
  ~AudioPlayer();
  AudioPlayer(const AudioPlayer&) = delete;
  AudioPlayer& operator=(const AudioPlayer&) = delete;

  void destroy();
  bool play2d();
  bool setLoop(bool loop);
  bool setTime(float time);
  // Stores a position the refill thread applies before its next buffer (a pending seek).
  void markSeek(float time);
  float getTime() const { return _currTime.load(std::memory_order_acquire); }
  void wakeRefillThread();

  AudioCache* _audioCache{nullptr};
  std::atomic<float> _volume{1.0F};
  std::atomic<bool> _loop{false};
  std::function<void(int, const std::string&)> _finishCallbak;
  std::atomic<bool> _isDestroyed{false};
  std::atomic<bool> _removeByAudioEngine{false};
  std::atomic<bool> _ready{false};
  ALuint _alSource{0};
  std::atomic<float> _currTime{0.0F};
  std::atomic<bool> _streamingSource{false};
  ALuint _bufferIds[4]{};
  std::unique_ptr<std::thread> _rotateBufferThread;
  std::condition_variable _sleepCondition;
  std::mutex _sleepMutex;
  std::atomic<bool> _timeDirty{false};
  std::atomic<bool> _isRotateThreadExited{false};
  std::atomic<bool> _needWakeupRotateThread{false};
  std::mutex _play2dMutex;
  unsigned int _id;

  // The frame the refill thread starts decoding at: right after the primed buffers.
  static uint32_t refillStartFrame(uint32_t queueBufferFrames) { return 4 * queueBufferFrames; }

 private:
  void rotateBufferThread(uint32_t offsetFrame);
  bool _buffersGenerated{false};
  // Orders the position's updates between the main thread (seek) and the refill thread (advance).
  std::mutex _timeMutex;
};

}  // namespace qn
