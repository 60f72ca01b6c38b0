// The cache and the decoder: whole or streamed around the threshold, chunk sizes per rate, callbacks per
// state, uncache during a decode, refused files, read and seek edge cases, and the formats the platform
// reader takes.
#include <AL/al.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "audio/AudioEngine.h"
#include "audio/apple/AudioDecoder.h"
#include "audio/apple/AudioEngine-inl.h"
#include "AudioSupport.h"

using namespace qn;
using qn::test::AudioTest;

namespace {

// A FLAC file whose header claims `claimed` frames while it holds `held` (STREAMINFO's 36-bit total).
std::string flacClaiming(const std::string& name, uint64_t claimed, int held) {
  // `tone` caches by file name alone, so `name` must not be reused with another `held`: the second
  // call would get the first file back. The trailing "s" makes sox count samples, so the source
  // holds exactly `held` stereo frames at 8000 Hz.
  const std::string src = test::tone(name + ".src.flac", 8000, 2, std::to_string(held) + "s");
  std::ifstream in(src, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(bytes.size() > 26 && std::memcmp(bytes.data(), "fLaC", 4) == 0);
  // Bytes 18 to 25 are one big-endian 64-bit field: 20 bits of sample rate, 3 of channel count, 5
  // of sample size, then the 36-bit frame total. Loading all eight lets the total be swapped while
  // the upper 28 bits keep their values. `claimed` must stay below 2^36, or the OR would spill
  // into the sample size.
  uint64_t v = 0;
  for (int i = 18; i < 26; ++i) v = (v << 8) | static_cast<uint8_t>(bytes[i]);
  v = (v & ~((1ULL << 36) - 1)) | claimed;
  // Written back from the last byte to the first, since each step takes the lowest 8 bits of `v`
  // and then shifts them out.
  for (int i = 25; i >= 18; --i, v >>= 8) bytes[i] = static_cast<char>(v & 0xFF);
  const std::string path = test::audioDir() + "/" + name + ".flac";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the path is handed to a decoder.
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// Adds a blocking load to the fixture, so that a test can look at a cache entry once its decode
// has settled.
class AudioCacheTest : public AudioTest {
 protected:
  // Preloads `path` and pumps the scheduler until the callback has come, whether it runs inside
  // `preload` or later from the queue. `ok` is written only by that callback, so callers start it
  // at the opposite of the result they expect; a callback that never came then fails their check
  // too.
  AudioCache* load(const std::string& path, bool* ok = nullptr) {
    bool done = false;
    AudioEngine::preload(path, [&](bool result) {
      done = true;
      if (ok) *ok = result;
    });
    EXPECT_TRUE(waitFor([&] { return done; }));
    return AudioEngine::getImplForTesting()->findCache(path);
  }
};

// Pins both sides of the threshold. Stereo 16-bit frames take 4 bytes, so 262144 frames are
// exactly 1048576 bytes and still go into one OpenAL buffer; 262145 frames are 4 bytes more and
// are streamed.
TEST_F(AudioCacheTest, OneMebibyteOfSamplesIsLoadedWholeAndOneFrameMoreIsStreamed) {
  AudioCache* whole = load(test::tone("whole_262144.wav", 44100, 2, "262144s"));
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(whole->getState(), AudioCache::State::READY);
  EXPECT_FALSE(whole->isStreaming());
  EXPECT_EQ(whole->_totalFrames, 262144U);
  EXPECT_EQ(whole->_framesRead, 262144U);
  EXPECT_TRUE(alIsBuffer(whole->_alBufferId));
  ALint size = 0;
  alGetBufferi(whole->_alBufferId, AL_SIZE, &size);
  EXPECT_EQ(size, 1048576);

  const std::string streamedPath = test::tone("stream_262145.wav", 44100, 2, "262145s");
  AudioCache* streamed = load(streamedPath);
  ASSERT_NE(streamed, nullptr);
  EXPECT_TRUE(streamed->isStreaming());
  // A twentieth of a second: 44100 / 20 = 2205 frames, or 8820 bytes at 4 bytes per frame.
  EXPECT_EQ(streamed->_queBufferFrames, 2205U);
  EXPECT_EQ(streamed->_alBufferId, AudioCache::INVALID_AL_BUFFER_ID);
  // The four chunks hold the file's first 4 x 2205 frames, in order.
  const std::vector<short> samples = test::samplesOf(streamedPath);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(streamed->_queBufferSize[i], 8820);
    // The offset counts shorts, not bytes: chunk `i` starts at frame `i` * 2205, and each frame is
    // two samples.
    EXPECT_EQ(std::memcmp(streamed->_queBuffers[i], samples.data() + static_cast<size_t>(i) * 2205 * 2, 8820), 0) << i;
  }
}

TEST_F(AudioCacheTest, ChunkSizesFollowTheSampleRate) {
  struct Case {
    uint32_t rate;
    uint32_t queueFrames;
    uint32_t wholeChunk;
  };
  // The queue chunk is rate / 20 rounded down, the whole-file chunk rate / 5. The odd rates show
  // that the second is not four times the first: 22050 gives 1102 and 4410, where 4 * 1102 would
  // be 4408.
  const Case cases[] = {{44100, 2205, 8820}, {22050, 1102, 4410}, {48000, 2400, 9600}, {8000, 400, 1600},
                        {11025, 551, 2205}};
  for (const Case& c : cases) {
    EXPECT_EQ(AudioCache::queueBufferFrames(c.rate), c.queueFrames) << c.rate;
    EXPECT_EQ(AudioCache::wholeFileChunkFrames(c.rate, 1000000), c.wholeChunk) << c.rate;
    EXPECT_EQ(AudioCache::wholeFileChunkFrames(c.rate, 100), 100U) << c.rate;  // at most the whole file
  }
  // Decoded sizes are counted in 64 bits.
  EXPECT_EQ(AudioCache::decodedSize(0x80000000ULL, 4), 0x200000000ULL);
  // A streamed file at 22,050 Hz gets chunks of 1,102 frames.
  AudioCache* streamed = load(test::tone("stream_22050.wav", 22050, 2, "262145s"));
  ASSERT_NE(streamed, nullptr);
  EXPECT_EQ(streamed->_queBufferFrames, 1102U);
  // 1102 frames * 2 channels * 2 bytes.
  EXPECT_EQ(streamed->_queBufferSize[0], 4408);
}

TEST_F(AudioCacheTest, LoadCallbacksFollowTheCacheState) {
  const std::string good = test::tone("cb_good.wav", 8000, 1, "0.05");
  const std::string bad = test::garbageFile("cb_bad.wav");
  ASSERT_TRUE(AudioEngine::lazyInit());
  std::vector<bool> results;
  {
    // With all four workers held, the decode of `good` stays queued, so the check for an empty
    // `results` does not race against a fast decode.
    test::PoolBlocker blocker;
    AudioEngine::preload(good, [&](bool ok) { results.push_back(ok); });
    EXPECT_TRUE(results.empty());  // loading: later, on the main thread
    blocker.release();
    ASSERT_TRUE(waitFor([&] { return results.size() == 1; }));
  }
  EXPECT_TRUE(results[0]);
  AudioEngine::preload(good, [&](bool ok) { results.push_back(ok); });  // ready: at once
  ASSERT_EQ(results.size(), 2U);
  EXPECT_TRUE(results[1]);
  // Holds the callback's result, not a failure flag: it starts true so that the false seen below
  // must have come from the callback.
  bool failed = true;
  load(bad, &failed);
  EXPECT_FALSE(failed);
  AudioEngine::preload(bad, [&](bool ok) { results.push_back(ok); });  // failed: at once
  ASSERT_EQ(results.size(), 3U);
  EXPECT_FALSE(results[2]);
}

// `uncache` blocks this thread until the read task is finished, while that task is stuck behind
// the blocker. A second thread therefore has to free the pool, and only after destruction has
// begun.
TEST_F(AudioCacheTest, UncacheDuringADecodeWaitsForItAndDropsItsCallbacks) {
  const std::string path = test::tone("uncache_me.wav", 8000, 1, "0.2");
  ASSERT_TRUE(AudioEngine::lazyInit());
  test::PoolBlocker blocker;
  int calls = 0;
  AudioEngine::preload(path, [&](bool) { ++calls; });
  // The entry can be found as soon as `preload` returns, although its decode has not started.
  AudioCache* cache = AudioEngine::getImplForTesting()->findCache(path);
  ASSERT_NE(cache, nullptr);
  // Fetched before `uncache`, so the releasing thread watches the flag without going through the
  // cache that is being destroyed.
  auto destroyed = cache->_isDestroyed;
  // The decode can only start once the cache is being destroyed: the read task then gives up on it.
  std::thread releaser([&] {
    // The null scheduler matters: this runs off the main thread, and pumping the test's scheduler
    // from here would run its queue on the wrong thread.
    test::waitUntil([&] { return destroyed->load(); }, nullptr);
    blocker.release();
  });
  testing::internal::CaptureStdout();
  AudioEngine::uncache(path);
  const std::string out = testing::internal::GetCapturedStdout();
  releaser.join();
  EXPECT_EQ(AudioEngine::getImplForTesting()->findCache(path), nullptr);
  EXPECT_NE(out.find("W/AudioCache (117): AudioCache ("), std::string::npos) << out;
  // The condition never holds, so this simply pumps the scheduler for 0.1 seconds, giving a
  // callback left in the queue the chance to run and be counted.
  waitFor([] { return false; }, 0.1);
  EXPECT_EQ(calls, 0);
}

// Length, duration and buffer size follow the header's 1500 frames, not the 1000 that can be
// decoded.
TEST_F(AudioCacheTest, AFileShorterThanItsHeaderSaysIsPaddedWithSilence) {
  const std::string path = flacClaiming("claims_more", 1500, 1000);
  bool ok = false;
  AudioCache* cache = load(path, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(cache->_totalFrames, 1500U);
  EXPECT_NEAR(cache->_duration, 1500.0F / 8000.0F, 1e-6);
  ALint size = 0;
  alGetBufferi(cache->_alBufferId, AL_SIZE, &size);
  EXPECT_EQ(size, 1500 * 4);
  // What the file holds, then zeros up to the claimed length.
  const std::vector<uint8_t> left = AudioEngine::getOriginalPCMBuffer(path, 0);
  // One channel only: 1500 frames * 2 bytes. The 1000 frames really held end at byte 2000, where
  // the silence begins.
  ASSERT_EQ(left.size(), 3000U);
  size_t nonZeroTail = 0, nonZeroHead = 0;
  for (size_t i = 0; i < 2000; ++i) nonZeroHead += left[i] != 0 ? 1 : 0;
  for (size_t i = 2000; i < 3000; ++i) nonZeroTail += left[i] != 0 ? 1 : 0;
  // Half of the 2000 bytes is enough, because a sine has zero bytes of its own, at its crossings
  // for example.
  EXPECT_GT(nonZeroHead, 1000U);
  EXPECT_EQ(nonZeroTail, 0U);
}

// The file itself is tiny; the refusal rests on the header's claim alone. 2^30 frames * 4 bytes is
// 2^32, one more than UINT32_MAX.
TEST_F(AudioCacheTest, AFileWhoseDecodedSizeNeedsMoreThan32BitsIsRefused) {
  // 2^30 stereo frames: 4 GiB of samples, which a 32-bit product would count as 0 bytes.
  const std::string path = flacClaiming("claims_huge", 1ULL << 30, 1000);
  bool ok = true;
  testing::internal::CaptureStdout();
  AudioCache* cache = load(path, &ok);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(ok);
  EXPECT_EQ(cache->getState(), AudioCache::State::FAILED);
  EXPECT_NE(out.find("E/AudioCache (142): (dataSize > UINT32_MAX) failed"), std::string::npos) << out;
  // Playing a path whose cache has failed still hands out an id; the failure shows only
  // afterwards, when the state turns to -1.
  const int id = AudioEngine::play2d(path);
  ASSERT_GE(id, 0);
  EXPECT_TRUE(waitFor([&] { return AudioEngine::getState(id) == -1; }));  // retired without playing
}

// Checked twice: on the decoder, which must not stay open after the refusal, and through the
// engine, where the same file ends as a FAILED cache.
TEST_F(AudioCacheTest, ASixChannelFileIsRefused) {
  const std::string path = test::tone("six.wav", 8000, 6, "0.05");
  AudioDecoder decoder;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(decoder.open(path.c_str()));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "E/AudioDecoder (65): (fileFormat.mChannelsPerFrame > 2) failed, message: Unsupported Format, channel count "
            "is greater than stereo!\n");
  EXPECT_FALSE(decoder.isOpened());
  bool ok = true;
  AudioCache* cache = load(path, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(cache->getState(), AudioCache::State::FAILED);
}

TEST_F(AudioCacheTest, DecoderReadsAndSeeksAtTheEdges) {
  const std::string mono = test::tone("edges_22050.wav", 22050, 1, "1300s");
  AudioDecoder closed;
  struct Expect {
    std::function<bool()> call;
    const char* line;
  };
  char buf[4096];
  // `read` returns a frame count, so it is compared with 0 to fit the same bool call as `seek`:
  // false means that nothing was read. The logged line is compared whole, including the number in
  // parentheses.
  const Expect notOpen[] = {
      {[&] { return closed.read(10, buf) != 0; }, "E/AudioDecoder (122): (!isOpened()) failed, message: decoder isn't openned\n"},
      {[&] { return closed.seek(0); }, "E/AudioDecoder (160): (!isOpened()) failed, message: decoder isn't openned\n"},
  };
  for (const auto& e : notOpen) {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(e.call());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), e.line);
  }

  AudioDecoder d;
  ASSERT_TRUE(d.open(mono.c_str()));
  EXPECT_EQ(d.getSampleRate(), 22050U);
  EXPECT_EQ(d.getChannelCount(), 1U);
  EXPECT_EQ(d.getBytesPerFrame(), 2U);
  EXPECT_EQ(d.getTotalFrames(), 1300U);
  const Expect refused[] = {
      {[&] { return d.read(0, buf) != 0; }, "E/AudioDecoder (124): (framesToRead == 0) failed, message: frameToRead is 0\n"},
      {[&] { return d.read(AudioDecoder::INVALID_FRAME_INDEX, buf) != 0; },
       "E/AudioDecoder (123): (framesToRead == INVALID_FRAME_INDEX) failed, message: frameToRead is INVALID_FRAME_INDEX\n"},
      {[&] { return d.read(10, nullptr) != 0; }, "E/AudioDecoder (125): (pcmBuf == nullptr) failed, message: pcmBuf is nullptr\n"},
      {[&] { return d.seek(AudioDecoder::INVALID_FRAME_INDEX); },
       "E/AudioDecoder (161): (frameOffset == INVALID_FRAME_INDEX) failed, message: frameIndex is INVALID_FRAME_INDEX\n"},
  };
  for (const auto& e : refused) {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(e.call());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), e.line);
  }
  // 1,000 frames wanted with 300 left: 300 delivered, the rest zero.
  ASSERT_TRUE(d.seek(1000));
  // Filled with a non-zero pattern, so the zeros found after frame 300 must have been written by
  // the decoder. The return value counts the delivered frames only, without the padding.
  std::vector<short> padded(1000, 0x5555);
  EXPECT_EQ(d.readFramesPadded(1000, reinterpret_cast<char*>(padded.data())), 300U);
  const std::vector<short> all = test::samplesOf(mono);
  EXPECT_EQ(std::memcmp(padded.data(), all.data() + 1000, 600), 0);
  for (size_t i = 300; i < 1000; ++i) ASSERT_EQ(padded[i], 0) << i;
  // At the end: seeking there works and reads deliver nothing; past it the seek fails.
  EXPECT_TRUE(d.seek(1300));
  EXPECT_EQ(d.read(10, buf), 0U);
  EXPECT_FALSE(d.seek(1301));
  // Also shows that the refused seek to 1301 leaves the decoder usable.
  ASSERT_TRUE(d.seek(0));
  std::vector<short> first(10);
  EXPECT_EQ(d.read(10, reinterpret_cast<char*>(first.data())), 10U);
  EXPECT_EQ(std::memcmp(first.data(), all.data(), 20), 0);
  d.close();
  EXPECT_EQ(d.getTotalFrames(), 0U);
}

// An absent file must give exactly -43. For the garbage file any status will do except 0, which
// the last check in the loop rules out.
TEST_F(AudioCacheTest, AFileThatCannotBeOpenedReportsThePlatformStatus) {
  const struct {
    std::string path;
    const char* status;
  } cases[] = {{test::audioDir() + "/absent.wav", "Error = -43\n"},
               {test::garbageFile("garbage.wav"), "Error = "}};
  for (const auto& c : cases) {
    AudioDecoder d;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(d.open(c.path.c_str()));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("E/AudioDecoder (57): (status != noErr) failed, message: ExtAudioFileOpenURL FAILED, Error = ", 0), 0U)
        << out;
    EXPECT_NE(out.find(c.status), std::string::npos) << out;
    EXPECT_EQ(out.find("Error = 0\n"), std::string::npos) << out;
  }
  AudioDecoder empty;
  testing::internal::CaptureStdout();
  // An empty path is turned away by the decoder's own check, with a different message from the one
  // for a failed platform open.
  EXPECT_FALSE(empty.open(""));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "E/AudioDecoder (49): (path == nullptr || strlen(path) == 0) failed, message: Invalid path!\n");
}

// The lossless containers must match the WAV file sample for sample, which works because `tone`
// turns dither off. Ogg and MP3 alter the samples, so they are only checked for length and
// loudness.
TEST_F(AudioCacheTest, EveryContainerThePlatformReaderTakesDecodes) {
  const std::string wav = test::tone("fmt.wav", 16000, 2, "0.25");
  const std::vector<short> reference = test::samplesOf(wav);
  struct Case {
    std::string name;
    bool lossless;
  };
  const Case cases[] = {{"fmt.aiff", true}, {"fmt.flac", true}, {"fmt.ogg", false}, {"fmt.mp3", false}};
  for (const Case& c : cases) {
    const std::string path = test::tone(c.name, 16000, 2, "0.25");
    AudioDecoder d;
    ASSERT_TRUE(d.open(path.c_str())) << c.name;
    EXPECT_EQ(d.getChannelCount(), 2U) << c.name;
    EXPECT_EQ(d.getSampleRate(), 16000U) << c.name;
    std::vector<short> got(static_cast<size_t>(d.getTotalFrames()) * 2);
    const uint32_t frames = d.readFramesPadded(d.getTotalFrames(), reinterpret_cast<char*>(got.data()));
    // A quarter of a second at 16000 Hz is 4000 frames; the bound leaves 100 frames of slack.
    EXPECT_GE(frames, 3900U) << c.name;
    if (c.lossless) {
      ASSERT_EQ(got.size(), reference.size()) << c.name;
      EXPECT_EQ(std::memcmp(got.data(), reference.data(), got.size() * 2), 0) << c.name;
    } else {
      double energy = 0;
      for (short s : got) energy += static_cast<double>(s) * s;
      // A mean square above 1e6 is an RMS level above 1000 on the 16-bit scale; a buffer of
      // padding alone would give 0.
      EXPECT_GT(energy / static_cast<double>(got.size()), 1e6) << c.name << ": a tone, not silence";
    }
  }
  // Speech from espeak-ng, mono at its own rate, loaded whole.
  bool ok = false;
  AudioCache* cache = load(test::speech("speech.wav", "quarn plays sound"), &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(cache->_channelCount, 1U);
  EXPECT_EQ(cache->_format, AL_FORMAT_MONO16);
  EXPECT_GT(cache->_duration, 0.5F);
}

}  // namespace
