/*
 * Plays one cached sound on one OpenAL source, from the cache's single buffer when
 * _queBufferFrames is 0 and otherwise from a queue that a thread keeps refilling from the file.
 * play2d() sets up the source and starts that thread; seeks reach it through _currTime and
 * _timeDirty, which _timeMutex keeps in step. destroy() raises _isDestroyed, waits for loading,
 * play2d() and the thread to end, and only then lets go of the source.
 */
#include "audio/apple/AudioPlayer.h"

#include <chrono>
#include <new>
#include <vector>

#include "audio/apple/AudioCache.h"
#include "audio/apple/AudioDecoder.h"
#include "audio/apple/AudioMacros.h"

namespace qn {

namespace {
std::atomic<unsigned int> gNextPlayerId{0};
// Longest sleep of the refill thread between two looks at the source, unless it is woken.
constexpr auto kRefillWait = std::chrono::milliseconds(25);
constexpr auto kPoll = std::chrono::milliseconds(5);
}  // namespace

AudioPlayer::AudioPlayer() : _id(gNextPlayerId++) {}

// Buffers go after destroy(), since OpenAL refuses to delete one still attached to a source. The
// single buffer of a non-streaming sound belongs to the cache and stays.
AudioPlayer::~AudioPlayer() {
  destroy();
  if (_streamingSource.load(std::memory_order_acquire) && _buffersGenerated) {
    alDeleteBuffers(4, _bufferIds);
  }
}

void AudioPlayer::destroy() {
  // Only the first call does the teardown; a later one returns at once, even if the first is still
  // waiting.
  if (_isDestroyed.exchange(true, std::memory_order_acq_rel)) return;

  do {
    if (_audioCache != nullptr) {
      if (_audioCache->getState() == AudioCache::State::INITIAL) break;
      while (!_audioCache->isLoadingFinished() && !_audioCache->isReadTaskSkipped()) {
        std::this_thread::sleep_for(kPoll);
      }
    }
    // A play2d in progress ends first.
    { std::lock_guard<std::mutex> lock(_play2dMutex); }

    if (_streamingSource.load(std::memory_order_acquire) && _rotateBufferThread) {
      // The notify is repeated every 5 ms because one sent while the thread is decoding finds no
      // waiter and is lost.
      while (!_isRotateThreadExited.load(std::memory_order_acquire)) {
        _sleepCondition.notify_one();
        std::this_thread::sleep_for(kPoll);
      }
      if (_rotateBufferThread->joinable()) _rotateBufferThread->join();
      _rotateBufferThread.reset();
    }
  } while (false);

  // Stopping comes first: OpenAL rejects a buffer change on a playing source. Buffer 0 then
  // empties the queue as well.
  alSourceStop(_alSource);
  alSourcei(_alSource, AL_BUFFER, 0);
  _removeByAudioEngine.store(true, std::memory_order_release);
  _ready.store(false, std::memory_order_release);
}

void AudioPlayer::markSeek(float time) {
  // Time and flag change together, so the refill thread cannot add its step to a freshly set
  // position.
  std::lock_guard<std::mutex> lock(_timeMutex);
  _currTime.store(time, std::memory_order_release);
  _timeDirty.store(true, std::memory_order_release);
}

bool AudioPlayer::play2d() {
  std::lock_guard<std::mutex> play(_play2dMutex);
  bool ok = false;
  do {
    if (_audioCache->getState() != AudioCache::State::READY) {
      audio::writeLine("E/AudioPlayer (151): alBuffer isn't ready for play!");
      break;
    }
    alSourcei(_alSource, AL_BUFFER, 0);
    alSourcef(_alSource, AL_PITCH, 1.0F);
    alSourcef(_alSource, AL_GAIN, _volume.load(std::memory_order_acquire));
    // Stays off for streaming, where the refill thread loops by rewinding the decoder; a looping
    // source would repeat its queue and never report buffers as processed.
    alSourcei(_alSource, AL_LOOPING, AL_FALSE);

    if (_audioCache->_queBufferFrames == 0) {
      if (_loop.load(std::memory_order_acquire)) alSourcei(_alSource, AL_LOOPING, AL_TRUE);
    } else {
      {
        std::lock_guard<std::mutex> lock(_timeMutex);
        if (_currTime.load(std::memory_order_acquire) > _audioCache->_duration) {
          _currTime.store(0.0F, std::memory_order_release);
        }
      }
      alGenBuffers(4, _bufferIds);
      const ALenum alError = alGetError();
      if (alError != AL_NO_ERROR) {
        audio::writeLine("E/AudioPlayer (182): %s:alGenBuffers error code:%x\n", "bool qn::AudioPlayer::play2d()", alError);
        break;
      }
      _buffersGenerated = true;
      for (int index = 0; index < AudioCache::QUEUEBUFFER_NUM; ++index) {
        alBufferData(_bufferIds[index], _audioCache->_format, _audioCache->_queBuffers[index],
                     _audioCache->_queBufferSize[index], static_cast<ALsizei>(_audioCache->_sampleRate));
      }
      _streamingSource.store(true, std::memory_order_release);
    }

    {
      std::unique_lock<std::mutex> lk(_sleepMutex);
      // A destroy() already begun stops the start here; a later one blocks on _play2dMutex and
      // then finds the thread to join.
      if (_isDestroyed.load(std::memory_order_acquire)) break;
      if (_streamingSource.load(std::memory_order_acquire)) {
        alSourceQueueBuffers(_alSource, AudioCache::QUEUEBUFFER_NUM, _bufferIds);
        const uint32_t start = refillStartFrame(_audioCache->_queBufferFrames);
        _rotateBufferThread.reset(new (std::nothrow) std::thread(&AudioPlayer::rotateBufferThread, this, start));
      } else {
        alSourcei(_alSource, AL_BUFFER, static_cast<ALint>(_audioCache->_alBufferId));
      }
      alSourcePlay(_alSource);
    }

    const ALenum alError = alGetError();
    if (alError != AL_NO_ERROR) {
      audio::writeLine("E/AudioPlayer (208): %s:alSourcePlay error code:%x\n", "bool qn::AudioPlayer::play2d()", alError);
      break;
    }
    _ready.store(true, std::memory_order_release);
    ok = true;
  } while (false);

  // Any failure marks the player for removal.
  if (!ok) _removeByAudioEngine.store(true, std::memory_order_release);
  return ok;
}

void AudioPlayer::rotateBufferThread(uint32_t offsetFrame) {
  AudioDecoder decoder;
  std::vector<char> tmpBuffer;
  do {
    if (!decoder.open(_audioCache->_fileFullPath.c_str())) break;
    const uint32_t framesToRead = _audioCache->_queBufferFrames;
    const uint32_t bufferSize = framesToRead * decoder.getBytesPerFrame();
    tmpBuffer.assign(bufferSize, 0);
    if (offsetFrame != 0) decoder.seek(offsetFrame);

    ALint sourceState = 0;
    ALint bufferProcessed = 0;
    bool needToExitThread = false;

    while (!_isDestroyed.load(std::memory_order_acquire)) {
      alGetSourcei(_alSource, AL_SOURCE_STATE, &sourceState);
      if (sourceState == AL_PLAYING || sourceState == AL_PAUSED) {
        alGetSourcei(_alSource, AL_BUFFERS_PROCESSED, &bufferProcessed);
        while (bufferProcessed > 0) {
          --bufferProcessed;
          bool seekNow = false;
          float seekTo = 0.0F;
          {
            std::lock_guard<std::mutex> lock(_timeMutex);
            if (_timeDirty.load(std::memory_order_acquire)) {
              _timeDirty.store(false, std::memory_order_release);
              seekNow = true;
              seekTo = _currTime.load(std::memory_order_acquire);
            } else {
              float t = _currTime.load(std::memory_order_acquire) + AudioCache::QUEUEBUFFER_TIME_STEP;
              // With a duration of 10 s, a step past 10 gives 0 when looping and 10 otherwise.
              if (t > _audioCache->_duration) t = _loop.load(std::memory_order_acquire) ? 0.0F : _audioCache->_duration;
              _currTime.store(t, std::memory_order_release);
            }
          }
          if (seekNow) {
            // Seconds become frames: 1.5 s at 44100 Hz is frame 66150.
            const auto frame = static_cast<uint32_t>(seekTo * static_cast<float>(decoder.getSampleRate()));
            decoder.seek(frame);
          }

          uint32_t framesRead = decoder.readFramesPadded(framesToRead, tmpBuffer.data());
          // No frames means the end of the file: a looping sound rewinds and reads again, any
          // other ends the thread and leaves the queued buffers to play out.
          if (framesRead == 0) {
            if (_loop.load(std::memory_order_acquire)) {
              decoder.seek(0);
              framesRead = decoder.readFramesPadded(framesToRead, tmpBuffer.data());
            } else {
              needToExitThread = true;
              break;
            }
          }

          ALuint bid = 0;
          // Takes the oldest processed buffer, which returns to the tail with new data, so play
          // order is kept.
          alSourceUnqueueBuffers(_alSource, 1, &bid);
          alBufferData(bid, _audioCache->_format, tmpBuffer.data(),
                       static_cast<ALsizei>(framesRead * decoder.getBytesPerFrame()),
                       static_cast<ALsizei>(decoder.getSampleRate()));
          alSourceQueueBuffers(_alSource, 1, &bid);
        }
      }

      std::unique_lock<std::mutex> lk(_sleepMutex);
      if (_isDestroyed.load(std::memory_order_acquire) || needToExitThread) break;
      // A wake that came during decoding skips the sleep; one that just misses the wait costs
      // about 25 ms at most.
      if (!_needWakeupRotateThread.load(std::memory_order_acquire)) {
        _sleepCondition.wait_for(lk, kRefillWait);
      }
      _needWakeupRotateThread.store(false, std::memory_order_release);
    }
  } while (false);

  decoder.close();
  // Set on each way out, even when the file fails to open, because destroy() polls it before
  // joining.
  _isRotateThreadExited.store(true, std::memory_order_release);
}

void AudioPlayer::wakeRefillThread() {
  _needWakeupRotateThread.store(true, std::memory_order_release);
  _sleepCondition.notify_all();
}

// The refill thread reads the flag at the end of the data, so a change takes effect during
// streaming.
bool AudioPlayer::setLoop(bool loop) {
  if (!_isDestroyed.load(std::memory_order_acquire)) {
    _loop.store(loop, std::memory_order_release);
    return true;
  }
  return false;
}

// Accepts 0 up to but not including the duration: for 10 s, 9.9 passes and 10 fails. A streaming
// sound jumps when its next processed buffer is refilled.
bool AudioPlayer::setTime(float time) {
  if (!_isDestroyed.load(std::memory_order_acquire) && time >= 0.0F && time < _audioCache->_duration) {
    markSeek(time);
    return true;
  }
  return false;
}

}  // namespace qn
