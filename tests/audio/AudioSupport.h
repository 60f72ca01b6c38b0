#pragma once
// Shared by the audio tests: sound files made at test time with sox and espeak-ng in a scratch directory,
// the engine's environment (null or wave-file output, file utilities, a scheduler the test pumps), and
// bounded waits that keep the main thread's queue running.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioEngine.h"
#include "base/Scheduler.h"
#include "platform/FileUtils.h"
#include "support/TempDir.h"

namespace qn {
namespace test {

inline std::string audioDir() {
  static const std::string dir = makeTempDir("quarn-audio");
  return dir;
}

inline bool runTool(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// A sine tone made by sox: `length` is sox's length ("0.2" seconds, "262144s" samples). Cached by name.
inline std::string tone(const std::string& name, int rate, int channels, const std::string& length,
                        double frequency = 440.0, const std::string& extra = "") {
  static std::map<std::string, std::string> made;
  auto it = made.find(name);
  if (it != made.end()) return it->second;
  const std::string path = audioDir() + "/" + name;
  const bool compressed = name.size() > 4 && (name.compare(name.size() - 4, 4, ".mp3") == 0 ||
                                              name.compare(name.size() - 4, 4, ".ogg") == 0);
  const std::string bits = compressed ? "" : " -b 16";
  // The null input at the output's rate and channels, so that lengths in samples are the file's frames.
  const std::string format = " -r " + std::to_string(rate) + " -c " + std::to_string(channels);
  // No dither, so that the same tone in two containers has the same samples.
  const std::string cmd = "sox -D" + format + " -n" + format + bits + " '" + path +
                          "' synth " + length + " sine " + std::to_string(frequency) + (extra.empty() ? "" : " " + extra) + " vol 0.5";
  EXPECT_TRUE(runTool(cmd)) << cmd;
  made[name] = path;
  return path;
}

inline std::string speech(const std::string& name, const std::string& words) {
  const std::string path = audioDir() + "/" + name;
  EXPECT_TRUE(runTool("espeak-ng -w '" + path + "' '" + words + "'"));
  return path;
}

inline std::string garbageFile(const std::string& name) {
  const std::string path = audioDir() + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fputs("RIFF this is not a sound file at all", f);
  std::fclose(f);
  return path;
}

// All frames of a file as interleaved 16-bit samples, read by libsndfile directly.
inline std::vector<short> samplesOf(const std::string& path, int* channels = nullptr, int* rate = nullptr) {
  SF_INFO info{};
  SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
  if (sf == nullptr) return {};
  std::vector<short> out(static_cast<size_t>(info.frames * info.channels));
  const sf_count_t got = sf_readf_short(sf, out.data(), info.frames);
  out.resize(static_cast<size_t>(got * info.channels));
  sf_close(sf);
  if (channels) *channels = info.channels;
  if (rate) *rate = info.samplerate;
  return out;
}

// Waits until done() holds, running the scheduler's queue and timers as the engine's tick would; false
// after `seconds`.
inline bool waitUntil(const std::function<bool()>& done, Scheduler* scheduler, double seconds = 5.0) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  auto last = std::chrono::steady_clock::now();
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (scheduler != nullptr) {
      auto now = std::chrono::steady_clock::now();
      scheduler->update(std::chrono::duration<float>(now - last).count());
      last = now;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // one frame's worth of idling, not a wait for work
  }
  return true;
}

// The engine's surroundings for one test: file utilities, a scheduler the test pumps, and a fresh audio
// interface at the end.
class AudioTest : public ::testing::Test {
 protected:
  static void useNullOutput() {
    if (std::getenv("ALSOFT_CONF") == nullptr) setenv("ALSOFT_DRIVERS", "null", 0);
  }
  void SetUp() override {
    useNullOutput();
    FileUtils::getInstanceOrCreate();
    scheduler = std::make_shared<Scheduler>();
    AudioEngine::setSchedulerForTesting(scheduler);
  }
  void TearDown() override {
    AudioEngine::end();
    AudioEngine::setMaxAudioInstance(24);
    AudioEngine::setVolumeFactor(1.0F);
    AudioEngine::setEnabled(true);
    AudioEngine::setSchedulerForTesting({});
    scheduler.reset();
  }
  bool waitFor(const std::function<bool()>& done, double seconds = 5.0) {
    return waitUntil(done, scheduler.get(), seconds);
  }
  std::shared_ptr<Scheduler> scheduler;
};

}  // namespace test
}  // namespace qn

namespace qn {
namespace test {

// Occupies the four workers of the audio pool until released (or until the pool starts stopping), so
// that a test decides when queued decodes run.
class PoolBlocker {
 public:
  PoolBlocker() : _state(std::make_shared<State>()) {
    for (int i = 0; i < 4; ++i) {
      auto st = _state;
      AudioEngine::addTask([st] {
        AudioEngineThreadPool* pool = AudioEngine::getThreadPoolForTesting();
        std::unique_lock<std::mutex> lock(st->mutex);
        ++st->running;
        st->cv.notify_all();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!st->released && std::chrono::steady_clock::now() < deadline) {
          if (pool != nullptr && pool->isStopping()) break;
          st->cv.wait_for(lock, std::chrono::milliseconds(5));
        }
      });
    }
    std::unique_lock<std::mutex> lock(_state->mutex);
    _state->cv.wait_for(lock, std::chrono::seconds(5), [this] { return _state->running == 4; });
  }
  ~PoolBlocker() { release(); }
  bool allRunning() {
    std::lock_guard<std::mutex> lock(_state->mutex);
    return _state->running == 4;
  }
  void release() {
    std::lock_guard<std::mutex> lock(_state->mutex);
    _state->released = true;
    _state->cv.notify_all();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    int running{0};
    bool released{false};
  };
  std::shared_ptr<State> _state;
};

}  // namespace test
}  // namespace qn
