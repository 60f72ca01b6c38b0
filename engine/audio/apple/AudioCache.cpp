/*
 * Decodes one sound file on a worker thread and publishes the result through an atomic state.
 * readDataTask fills the public fields first and stores READY or FAILED afterwards, so they may be
 * read once getState shows one of those two. Play callbacks run on the loading thread, or at once
 * on the caller's when loading has already ended, while load callbacks still waiting are posted to
 * the engine thread. Destruction raises a shared flag and blocks until the load has finished or is
 * marked as skipped.
 */
#include "audio/apple/AudioCache.h"

#include <AL/al.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "audio/AudioEngine.h"
#include "audio/apple/AudioDecoder.h"
#include "audio/apple/AudioMacros.h"
#include "base/ErrorTally.h"
#include "base/Log.h"
#include "base/Scheduler.h"

namespace qn {

namespace {
std::atomic<unsigned int> gNextCacheId{1};
// OpenAL takes buffer sizes as signed 32-bit values.
constexpr uint64_t kMaxUploadBytes = 0x7FFFFFFFULL;
}  // namespace

// A chunk is 0.2 s of sound, four 0.05-s steps, capped at the file's length: 44100 Hz gives 8820
// frames, but a file of 5000 frames gives 5000.
uint32_t AudioCache::wholeFileChunkFrames(uint32_t sampleRate, uint32_t totalFrames) {
  const auto chunk = static_cast<uint32_t>(static_cast<float>(sampleRate) * QUEUEBUFFER_TIME_STEP * 4.0F);
  return chunk < totalFrames ? chunk : totalFrames;
}

// 44100 Hz gives 2205 frames. The cast truncates, so a rate below 20 Hz gives 0, which
// readDataTask treats as a failed load.
uint32_t AudioCache::queueBufferFrames(uint32_t sampleRate) {
  return static_cast<uint32_t>(static_cast<float>(sampleRate) * QUEUEBUFFER_TIME_STEP);
}

AudioCache::AudioCache() : _isDestroyed(std::make_shared<std::atomic<bool>>(false)), _id(gNextCacheId++) {}

// Blocks the calling thread until the load ends or its task is marked as skipped; if neither
// happened it would wait for ever. The flag goes up first so that a running load stops at its next
// check.
AudioCache::~AudioCache() {
  _isDestroyed->store(true, std::memory_order_release);
  while (!_isLoadingFinished.load(std::memory_order_acquire) && !_isSkipReadDataTask.load(std::memory_order_acquire)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // readDataTask sets the finished flag while it still holds this mutex, so taking it waits until
  // the task has let go of the members.
  std::lock_guard<std::mutex> lock(_readDataTaskMutex);
  // A streaming cache is READY too but has no OpenAL buffer, hence the test of the id.
  if (getState() == State::READY) {
    if (_alBufferId != INVALID_AL_BUFFER_ID && alIsBuffer(_alBufferId)) {
      alDeleteBuffers(1, &_alBufferId);
      _alBufferId = INVALID_AL_BUFFER_ID;
    }
  } else {
    audio::writeLine("W/AudioCache (117): AudioCache (%p), id=%u, buffer isn't ready, state=%d\n",
                     static_cast<void*>(this), _id, static_cast<int>(getState()));
  }
  if (_queBufferFrames > 0) {
    for (auto& buf : _queBuffers) {
      std::free(buf);
      buf = nullptr;
    }
  }
}

void AudioCache::readDataTask(unsigned int /*selfId*/) {
  std::lock_guard<std::mutex> lock(_readDataTaskMutex);
  _state.store(State::LOADING, std::memory_order_release);

  AudioDecoder decoder;
  std::vector<char> extraFrames;
  // The loop runs once; each early break lands in the shared clean-up below it, where a state
  // other than READY becomes FAILED.
  do {
    if (!decoder.open(_fileFullPath.c_str())) break;

    const uint32_t originalTotalFrames = decoder.getTotalFrames();
    const uint32_t bytesPerFrame = decoder.getBytesPerFrame();
    const uint32_t sampleRate = decoder.getSampleRate();
    const uint32_t channelCount = decoder.getChannelCount();

    uint32_t totalFrames = originalTotalFrames;
    // In 64 bits: a product that wrapped would pick the wrong way to load and a buffer too small for it.
    uint64_t dataSize = decodedSize(totalFrames, bytesPerFrame);
    if (dataSize > UINT32_MAX) {
      audio::writeLine("E/AudioCache (142): (dataSize > UINT32_MAX) failed, message: decoded size %llu too large\n",
                       static_cast<unsigned long long>(dataSize));
      break;
    }

    _channelCount = channelCount;
    _format = channelCount > 1 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
    _sampleRate = sampleRate;
    _duration = 1.0F * static_cast<float>(totalFrames) / static_cast<float>(sampleRate);
    _totalFrames = totalFrames;
    _bytesPerFrame = bytesPerFrame;

    // Exactly 1048576 bytes still loads whole. At 4 bytes per frame that is 262144 frames, just
    // under 6 s at 44100 Hz.
    if (dataSize > STREAM_THRESHOLD_BYTES) {
      _queBufferFrames = queueBufferFrames(sampleRate);
      if (_queBufferFrames == 0) {
        audio::writeLine("E/AudioCache (244): (_queBufferFrames == 0) failed, message: _queBufferFrames == 0");
        break;
      }
      const uint32_t queBufferBytes = _queBufferFrames * bytesPerFrame;
      for (int index = 0; index < QUEUEBUFFER_NUM; ++index) {
        _queBuffers[index] = static_cast<char*>(std::malloc(queBufferBytes));
        _queBufferSize[index] = static_cast<ALsizei>(queBufferBytes);
        // The chunks are read one after another, so together they hold the start of the file in
        // playing order; frames that cannot be read become silence.
        if (_queBuffers[index] != nullptr) decoder.readFramesPadded(_queBufferFrames, _queBuffers[index]);
      }
      bool allocated = true;
      for (auto* b : _queBuffers) allocated = allocated && b != nullptr;
      if (!allocated) break;
      _state.store(State::READY, std::memory_order_release);
      break;
    }

    const uint32_t framesToReadOnce = wholeFileChunkFrames(sampleRate, totalFrames);
    // Starts at the reported end to look for frames beyond it before the main buffer is sized.
    if (!decoder.seek(totalFrames)) {
      audio::writeLine("E/AudioCache (160): (!decoder.seek(totalFrames)) failed, message: AudioDecoder::seek(%u) error\n",
                       totalFrames);
      break;
    }
    // Frames past the reported length are kept.
    std::vector<char> tmpBuf(static_cast<size_t>(framesToReadOnce) * bytesPerFrame);
    uint32_t adjustFrames = 0;
    bool tooLarge = false;
    while (true) {
      const uint32_t framesRead = decoder.read(framesToReadOnce, tmpBuf.data());
      if (framesRead == 0) break;
      adjustFrames += framesRead;
      extraFrames.insert(extraFrames.end(), tmpBuf.begin(),
                         tmpBuf.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(framesRead) * bytesPerFrame));
      // The reported part is at most 1 MiB here, so it takes the extra frames to push the size
      // past the upload limit.
      if (decodedSize(static_cast<uint64_t>(totalFrames) + adjustFrames, bytesPerFrame) > kMaxUploadBytes) {
        tooLarge = true;
        break;
      }
    }
    if (tooLarge) break;
    if (adjustFrames > 0) {
      totalFrames += adjustFrames;
      _totalFrames = totalFrames;
      dataSize = decodedSize(totalFrames, bytesPerFrame);
    }
    if (!decoder.seek(0)) {
      audio::writeLine("E/AudioCache (189): (!decoder.seek(0)) failed, message: AudioDecoder::seek(0) failed!");
      break;
    }
    _pcmData = static_cast<char*>(std::calloc(static_cast<size_t>(dataSize), 1));
    if (_pcmData == nullptr) break;
    // The extra frames go to the very end: 1000 reported and 24 extra frames of 4 bytes make 4096
    // bytes, with the 96 extra bytes copied to offset 4000.
    if (adjustFrames > 0) {
      std::memcpy(_pcmData + (dataSize - extraFrames.size()), extraFrames.data(), extraFrames.size());
    }
    if (_isDestroyed->load(std::memory_order_acquire)) break;

    const uint32_t firstFrames = totalFrames < framesToReadOnce ? totalFrames : framesToReadOnce;
    const uint32_t framesRead = decoder.readFramesPadded(firstFrames, _pcmData + static_cast<size_t>(_framesRead) * bytesPerFrame);
    _framesRead += framesRead;
    uint32_t remainingFrames = totalFrames - framesRead;

    if (_isDestroyed->load(std::memory_order_acquire)) break;

    uint32_t frames = 0;
    // A destructor may be blocked on this load, so the flag is looked at before each chunk.
    while (!_isDestroyed->load(std::memory_order_acquire) && _framesRead < originalTotalFrames) {
      frames = remainingFrames < framesToReadOnce ? remainingFrames : framesToReadOnce;
      // remainingFrames also counts the extra frames already in place; this clamp keeps the reads
      // from running over them.
      if (_framesRead + frames > originalTotalFrames) frames = originalTotalFrames - _framesRead;
      if (frames == 0) break;
      const uint32_t got = decoder.read(frames, _pcmData + static_cast<size_t>(_framesRead) * bytesPerFrame);
      if (got == 0) break;
      _framesRead += got;
      remainingFrames -= got;
    }
    if (_framesRead < originalTotalFrames) {
      std::memset(_pcmData + static_cast<size_t>(_framesRead) * bytesPerFrame, 0,
                  static_cast<size_t>(dataSize) - static_cast<size_t>(_framesRead) * bytesPerFrame);
    }
    // Brings the count level with _totalFrames after a full read; AudioEngineImpl::setCurrentTime
    // compares the two.
    _framesRead += adjustFrames;

    alGenBuffers(1, &_alBufferId);
    const ALenum alError = alGetError();
    if (alError != AL_NO_ERROR) {
      audio::writeLine("E/AudioCache (232): %s: attaching audio to buffer fail: %x\n",
                       "void qn::AudioCache::readDataTask(unsigned int)", alError);
      _alBufferId = INVALID_AL_BUFFER_ID;
      break;
    }
    // OpenAL copies the samples, which is why _pcmData can be freed below.
    alBufferData(_alBufferId, _format, _pcmData, static_cast<ALsizei>(dataSize), static_cast<ALsizei>(sampleRate));
    // Stored before the callbacks run, because AudioEngineImpl::play2dImpl starts a player only if
    // it finds READY.
    _state.store(State::READY, std::memory_order_release);
    runPlayCallbacks();
  } while (false);

  std::free(_pcmData);
  _pcmData = nullptr;
  decoder.close();

  if (getState() != State::READY) {
    _state.store(State::FAILED, std::memory_order_release);
    // A sound the game ships that does not load is its developer's to fix, like a missing one: named and
    // counted once per load. A cache given up on (uncached while it loaded) is not a failure of the file.
    if (!_isDestroyed->load(std::memory_order_acquire)) {
      QN_LOG_ERROR_AS_AT(ErrorKind::Asset, "audio/apple/AudioCache", __LINE__,
                         "AudioCache: the sound file \"%s\" could not be decoded", _fileFullPath.c_str());
    }
    if (_alBufferId != INVALID_AL_BUFFER_ID && alIsBuffer(_alBufferId)) {
      alDeleteBuffers(1, &_alBufferId);
      _alBufferId = INVALID_AL_BUFFER_ID;
    }
  }
  // Serves the streamed and the failed loads; after a whole-file load the list has already been
  // emptied.
  runPlayCallbacks();
  invokingLoadCallbacks();
  // Must stay last, since the destructor may go on as soon as it sees this.
  _isLoadingFinished.store(true, std::memory_order_release);
}

// The state is read under the lock that runPlayCallbacks takes after the state has changed, so a
// callback is either queued in time or called here. It runs with the mutex held and must not add
// another play callback to the same cache.
void AudioCache::addPlayCallback(const std::function<void()>& callback) {
  std::lock_guard<std::mutex> lock(_playCallbackMutex);
  switch (getState()) {
    case State::INITIAL:
    case State::LOADING:
      _playCallbacks.push_back(callback);
      break;
    case State::READY:
    case State::FAILED:
      callback();
      break;
    default:
      audio::writeLine("E/AudioCache (299): Invalid state: %d\n", static_cast<int>(getState()));
      break;
  }
}

void AudioCache::runPlayCallbacks() {
  std::lock_guard<std::mutex> lock(_playCallbackMutex);
  for (auto& cb : _playCallbacks) cb();
  _playCallbacks.clear();
}

void AudioCache::invokingLoadCallbacks() {
  if (_isDestroyed->load(std::memory_order_acquire)) return;
  std::shared_ptr<Scheduler> scheduler = AudioEngine::currentScheduler();
  if (!scheduler) return;
  // The posted function may run after the cache is gone, so it shares ownership of the flag and
  // tests it before using this.
  auto isDestroyed = _isDestroyed;
  scheduler->performFunctionInEngineThread([isDestroyed, this]() {
    if (isDestroyed->load(std::memory_order_acquire)) return;
    const bool ok = getState() == State::READY;
    std::vector<std::function<void(bool)>> callbacks;
    // From here on the cache itself is not used, so a callback may destroy it.
    callbacks.swap(_loadCallbacks);
    for (auto& cb : callbacks) cb(ok);
  });
}

// Takes no lock, so it has to be called on the engine thread, where the posted run empties the
// list. Once loading has ended the callback runs before this returns.
void AudioCache::addLoadCallback(const std::function<void(bool)>& callback) {
  switch (getState()) {
    case State::INITIAL:
    case State::LOADING:
      _loadCallbacks.push_back(callback);
      break;
    case State::READY:
      callback(true);
      break;
    case State::FAILED:
      callback(false);
      break;
    default:
      audio::writeLine("E/AudioCache (329): Invalid state: %d\n", static_cast<int>(getState()));
      break;
  }
}

}  // namespace qn
