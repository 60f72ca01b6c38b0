// What OpenAL actually mixes, recorded by OpenAL Soft's wave-file output: a streamed file across its
// buffer seams, a loop's wrap, a restart through setCurrentTime(0), a pause, and the position's steps.
// OpenAL mixes in real time, so the fixture is short at a high rate: 1.5 s of stereo at 192 kHz is above
// the streaming threshold. Source and device share the rate, so the mix is the source times a gain.
#include <cmath>

#include "audio/AudioEngine.h"
#include "audio/apple/AudioEngine-inl.h"
#include "openal/OpenALExtensions.h"
#include "AudioSupport.h"

using namespace qn;

namespace {

constexpr int kRate = 192000;
constexpr int kFrames = 288000;  // 1.5 s, 30 buffers of 9,600 frames

std::string recordPath() { return test::audioDir() + "/mix.wav"; }

// A 12 kHz cosine (16 frames a period, so a frame lost or repeated stands out), both channels the same.
std::string fixture() {
  static const std::string path = [] {
    const std::string p = test::audioDir() + "/stream_192k.wav";
    EXPECT_TRUE(test::runTool("sox -D -r 192000 -c 2 -n -r 192000 -c 2 -b 16 '" + p + "' synth " + std::to_string(kFrames) +
                              "s sine 12000 0 25 vol 0.5"));
    return p;
  }();
  return path;
}

std::vector<float> leftOf(const std::vector<short>& interleaved) {
  std::vector<float> out(interleaved.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) out[i] = interleaved[i * 2];
  return out;
}

// Mean squared difference between rec[at..] and gain x src[from..] over n frames, relative to the
// source's power.
double misfit(const std::vector<float>& rec, size_t at, const std::vector<float>& src, size_t from, size_t n, double gain) {
  double err = 0, power = 0;
  for (size_t i = 0; i < n; ++i) {
    const double d = rec[at + i] - gain * src[from + i];
    err += d * d;
    power += gain * gain * src[from + i] * src[from + i];
  }
  return power > 0 ? err / power : 1.0;
}

double gainAt(const std::vector<float>& rec, size_t at, const std::vector<float>& src, size_t from, size_t n) {
  double num = 0, den = 0;
  for (size_t i = 0; i < n; ++i) {
    num += static_cast<double>(rec[at + i]) * src[from + i];
    den += static_cast<double>(src[from + i]) * src[from + i];
  }
  return den > 0 ? num / den : 0;
}

// The first recorded frame of the source's frame 0 (the source starts at its peak).
long startOf(const std::vector<float>& rec) {
  for (size_t i = 0; i < rec.size(); ++i) {
    if (std::fabs(rec[i]) > 1000) return static_cast<long>(i);
  }
  return -1;
}

// Where in rec (searching [lo, hi)) the source's frames from `from` on reappear; -1 when nowhere.
long find(const std::vector<float>& rec, size_t lo, size_t hi, const std::vector<float>& src, size_t from, double gain) {
  const size_t n = 480;
  for (size_t at = lo; at + n < rec.size() && at < hi; ++at) {
    if (misfit(rec, at, src, from, n, gain) < 0.01) return static_cast<long>(at);
  }
  return -1;
}

class AudioWave : public test::AudioTest {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(host::OpenALOutput::useWaveFile(recordPath(), test::audioDir(), kRate)); }
  void SetUp() override {
    FileUtils::getInstanceOrCreate();
    scheduler = std::make_shared<Scheduler>();
    AudioEngine::setSchedulerForTesting(scheduler);
    src = leftOf(test::samplesOf(fixture()));
    ASSERT_EQ(src.size(), static_cast<size_t>(kFrames));
    ASSERT_TRUE(AudioEngine::lazyInit());
  }
  // Ends the engine (which closes the device and completes the file) and reads the mix.
  std::vector<float> record() {
    AudioEngine::end();
    return leftOf(test::samplesOf(recordPath()));
  }
  bool ready(int id) {
    AudioPlayer* p = AudioEngine::getImplForTesting()->findPlayer(id);
    return p != nullptr && p->_ready.load();
  }
  std::vector<float> src;
};

TEST_F(AudioWave, AStreamedFileIsHeardWholeAcrossItsBufferSeams) {
  bool finished = false;
  const int id = AudioEngine::play2d(fixture());
  AudioEngine::setFinishCallback(id, [&](int, const std::string&) { finished = true; });
  ASSERT_TRUE(waitFor([&] { return ready(id); }));
  EXPECT_TRUE(AudioEngine::getImplForTesting()->findPlayer(id)->_streamingSource.load());
  ASSERT_TRUE(waitFor([&] { return finished; }, 10.0));
  const std::vector<float> rec = record();
  const long start = startOf(rec);
  ASSERT_GE(start, 0);
  ASSERT_GE(rec.size(), static_cast<size_t>(start + kFrames));
  const double gain = gainAt(rec, start, src, 0, 9600);
  ASSERT_GT(gain, 0.1);
  // Buffer by buffer, the seam after the four primed buffers included: nothing lost, nothing repeated.
  for (size_t b = 0; b < static_cast<size_t>(kFrames) / 9600; ++b) {
    EXPECT_LT(misfit(rec, start + b * 9600, src, b * 9600, 9600, gain), 1e-3) << "buffer " << b;
  }
  // And then silence.
  double after = 0;
  for (size_t i = start + kFrames + 16; i < rec.size() && i < static_cast<size_t>(start + kFrames + 9600); ++i) after = std::max(after, (double)std::fabs(rec[i]));
  EXPECT_LT(after, 2.0);
}

TEST_F(AudioWave, ALoopWrapsToTheStartAndItsTimeToZero) {
  const int id = AudioEngine::play2d(fixture(), true);
  ASSERT_TRUE(waitFor([&] { return ready(id); }));
  float highest = 0;
  bool wrapped = false;
  ASSERT_TRUE(waitFor([&] {
    const float t = AudioEngine::getCurrentTime(id);
    if (t + 0.2F < highest) wrapped = true;
    highest = std::max(highest, t);
    return wrapped && t >= 0.3F;
  }, 10.0));
  EXPECT_LE(highest, 1.5F + 1e-4);
  AudioEngine::stop(id);
  const std::vector<float> rec = record();
  const long start = startOf(rec);
  ASSERT_GE(start, 0);
  const double gain = gainAt(rec, start, src, 0, 9600);
  EXPECT_LT(misfit(rec, start, src, 0, kFrames, gain), 1e-3);
  // Right after the last frame the file starts again.
  ASSERT_GE(rec.size(), static_cast<size_t>(start + kFrames + 38400));
  EXPECT_LT(misfit(rec, start + kFrames, src, 0, 38400, gain), 1e-3);
}

TEST_F(AudioWave, SetCurrentTimeZeroRestartsTheFile) {
  const int id = AudioEngine::play2d(fixture());
  ASSERT_TRUE(waitFor([&] { return ready(id); }));
  ASSERT_TRUE(waitFor([&] { return AudioEngine::getCurrentTime(id) >= 0.6F; }));
  EXPECT_TRUE(AudioEngine::setCurrentTime(id, 0.0F));
  EXPECT_FLOAT_EQ(AudioEngine::getCurrentTime(id), 0.0F);  // until the next buffer is refilled
  EXPECT_FALSE(AudioEngine::setCurrentTime(id, 1.5F));     // the duration itself is out of range
  EXPECT_FALSE(AudioEngine::setCurrentTime(id, -0.1F));
  ASSERT_TRUE(waitFor([&] { return AudioEngine::getCurrentTime(id) >= 0.3F; }));
  AudioEngine::stop(id);
  const std::vector<float> rec = record();
  const long start = startOf(rec);
  ASSERT_GE(start, 0);
  const double gain = gainAt(rec, start, src, 0, 9600);
  // The file's first frames are heard a second time, after at least 0.6 s of it.
  const long again = find(rec, start + 115200, rec.size(), src, 0, gain);
  ASSERT_GT(again, 0) << "the restart was not heard";
  EXPECT_LT(misfit(rec, again, src, 0, 38400, gain), 1e-3);
}

TEST_F(AudioWave, PauseHoldsThePositionAndResumeGoesOn) {
  const int id = AudioEngine::play2d(fixture(), true);
  ASSERT_TRUE(waitFor([&] { return ready(id); }));
  ASSERT_TRUE(waitFor([&] { return AudioEngine::getCurrentTime(id) >= 0.3F; }));
  AudioEngine::pause(id);
  const float held = AudioEngine::getCurrentTime(id);
  waitFor([] { return false; }, 0.3);  // a paused stretch to hear
  EXPECT_FLOAT_EQ(AudioEngine::getCurrentTime(id), held);
  AudioEngine::resume(id);
  ASSERT_TRUE(waitFor([&] { return AudioEngine::getCurrentTime(id) >= held + 0.2F; }));
  AudioEngine::stop(id);
  const std::vector<float> rec = record();
  const long start = startOf(rec);
  ASSERT_GE(start, 0);
  // The silent stretch: at least 0.2 s of zeros after the start.
  size_t run = 0, gapEnd = 0;
  for (size_t i = start; i < rec.size(); ++i) {
    run = rec[i] == 0 ? run + 1 : 0;
    if (run > 38400 && (i + 1 == rec.size() || rec[i + 1] != 0)) {
      gapEnd = i + 1;
      break;
    }
  }
  ASSERT_GT(gapEnd, 0U) << "no pause was heard";
  const size_t gapStart = gapEnd - run;
  const size_t before = gapStart - start;  // source frames heard before the pause
  const double gain = gainAt(rec, start, src, 0, 9600);
  EXPECT_LT(misfit(rec, start, src, 0, before, gain), 1e-3);
  EXPECT_LT(misfit(rec, gapEnd, src, before, 9600, gain), 1e-3) << "resume did not go on where the pause held";
}

TEST_F(AudioWave, TheTimeOfAStreamedSoundAdvancesInBufferSteps) {
  const int id = AudioEngine::play2d(fixture());
  bool finished = false;
  AudioEngine::setFinishCallback(id, [&](int, const std::string&) { finished = true; });
  std::vector<float> seen;
  ASSERT_TRUE(waitFor([&] {
    if (!finished) {
      const float t = AudioEngine::getCurrentTime(id);
      if (seen.empty() || seen.back() != t) seen.push_back(t);
    }
    return finished;
  }, 10.0));
  ASSERT_GE(seen.size(), 10U);
  for (size_t i = 0; i < seen.size(); ++i) {
    const float steps = seen[i] / 0.05F;
    EXPECT_NEAR(steps, std::round(steps), 1e-3) << seen[i];
    if (i > 0) {
      EXPECT_GT(seen[i], seen[i - 1]);
    }
    EXPECT_LE(seen[i], 1.5F + 1e-4);
  }
}

}  // namespace
