// The OpenAL implementation: sources first in, first out, synchronous and pool-thread starts, files that
// fail, finish callbacks on the main thread, positions, the audio session, and the PCM queries.
#include <AL/al.h>

#include "audio/AudioEngine.h"
#include "audio/apple/AudioEngine-inl.h"
#include "avfoundation/AVAudioSession.h"
#include "openal/OpenALExtensions.h"
#include "support/LogCapture.h"
#include "uikit/UIKit.h"
#include "AudioSupport.h"

using namespace qn;
using qn::test::AudioTest;

namespace {
// Its own scope: the helpers below keep their short names beside another source's in a unity batch.
namespace audio_impl_test {

// Half a second at 8000 Hz, so 4000 frames. Most tests play it with loop set to true, which keeps
// the instance alive until it is stopped, however long a wait takes.
std::string loopTone() { return test::tone("loop_mono.wav", 8000, 1, "0.5"); }
// A tenth of a second: 800 frames, or 1600 bytes of 16-bit mono. Played without looping it ends by
// itself, which the finish callback test depends on.
std::string shortTone() { return test::tone("short_mono.wav", 8000, 1, "0.1"); }
std::string stereoTone() { return test::tone("stereo_22050.wav", 22050, 2, "0.3", 330.0, "sine 660"); }

// Reaches below the static interface to the players, sources and caches. impl() asks for the
// engine object each time instead of keeping it, because that object only exists between a start
// and AudioEngine::end().
class AudioImpl : public AudioTest {
 protected:
  AudioEngineImpl* impl() { return AudioEngine::getImplForTesting(); }
  // Gives false for an id whose player is already gone, so it can be polled while a sound is
  // loading or being retired.
  bool ready(int id) {
    AudioPlayer* p = impl()->findPlayer(id);
    return p != nullptr && p->_ready.load();
  }
  // Leaves the file decoded, so that a later play2d can start it within the call. The callback
  // writes to a local by reference, hence the wait before returning.
  void preloadAndWait(const std::string& path) {
    bool done = false;
    AudioEngine::preload(path, [&](bool ok) {
      EXPECT_TRUE(ok);
      done = true;
    });
    ASSERT_TRUE(waitFor([&] { return done; }));
  }
};

// Calls the implementation's own play2d, so the limits of the static interface play no part and
// only the supply of sources can refuse a start. Looping keeps each source taken until its stop.
TEST_F(AudioImpl, SourcesAreHandedOutFirstInFirstOutAndRunOut) {
  ASSERT_TRUE(AudioEngine::lazyInit());
  EXPECT_EQ(impl()->freeSourceCount(), 24U);
  EXPECT_EQ(host::sourceNotificationCount(), 24U);  // every source reports its processed buffers
  // The fresh queue holds the sources in the order of this array, so id i is expected on
  // sources[i].
  const ALuint* sources = impl()->sources();
  std::vector<int> ids;
  for (int i = 0; i < 24; ++i) {
    ids.push_back(impl()->play2d(loopTone(), true, 1.0F));
    ASSERT_EQ(ids.back(), i);
    EXPECT_EQ(impl()->findPlayer(i)->_alSource, sources[i]);  // array order
  }
  EXPECT_EQ(impl()->play2d(loopTone(), true, 1.0F), -1);  // exhausted
  // The order 5, then 2 is what proves a queue: a stack or a search for the lowest index would
  // both hand out sources[2] next.
  impl()->stop(ids[5]);
  impl()->stop(ids[2]);
  EXPECT_EQ(impl()->freeSourceCount(), 2U);
  EXPECT_EQ(impl()->frontFreeSource(), sources[5]);  // freed first, handed out first
  EXPECT_EQ(impl()->findPlayer(impl()->play2d(loopTone(), true, 1.0F))->_alSource, sources[5]);
  EXPECT_EQ(impl()->findPlayer(impl()->play2d(loopTone(), true, 1.0F))->_alSource, sources[2]);
  // These ids were started directly on the implementation, so they are stopped there as well.
  impl()->stopAll();
}

// Covers the path where play2d has already taken a source and then gets no player for it.
TEST_F(AudioImpl, ASourceGoesBackWhenItsPlayerCannotBeCreated) {
  ASSERT_TRUE(AudioEngine::lazyInit());
  // Has to be read before the failing call, since that call takes this source off the front.
  const ALuint front = impl()->frontFreeSource();
  // Arms a single failure: the next play2d gives -1, and the starts after it work again. A source
  // lost on the way would leave 23 free instead of 24.
  AudioEngineImpl::failNextPlayerAllocationForTesting();
  EXPECT_EQ(AudioEngine::play2d(loopTone()), -1);
  EXPECT_EQ(impl()->freeSourceCount(), 24U);
  // Back at the end of the queue: the others come first.
  for (int i = 0; i < 23; ++i) EXPECT_NE(impl()->findPlayer(AudioEngine::play2d(loopTone(), true))->_alSource, front);
  // The 23 looping sounds above hold the other sources, so the twenty-fourth start can only get
  // the one that was given back.
  EXPECT_EQ(impl()->findPlayer(AudioEngine::play2d(loopTone(), true))->_alSource, front);
}

// Compares the two ways a sound starts: with its cache loaded the source is started before play2d
// returns, otherwise a pool thread does it once the decode is done.
TEST_F(AudioImpl, ALoadedFileStartsInsidePlay2dAndAnUnloadedOneOnThePool) {
  preloadAndWait(shortTone());
  const int loaded = AudioEngine::play2d(shortTone());
  EXPECT_TRUE(ready(loaded));  // the play callback ran within the call

  ASSERT_TRUE(AudioEngine::lazyInit());
  test::PoolBlocker blocker;
  // Every pool thread has to be occupied before play2d. With one still free, the decode could
  // finish early and the checks for a pending sound would fail.
  ASSERT_TRUE(blocker.allRunning());
  const int pending = AudioEngine::play2d(loopTone(), true);
  EXPECT_FALSE(ready(pending));
  // State 1 is playing: the tables report it from the moment play2d returns, although the source
  // has not been started yet.
  EXPECT_EQ(AudioEngine::getState(pending), 1);
  EXPECT_FLOAT_EQ(AudioEngine::getDuration(pending), -1.0F);  // not ready: no duration yet
  blocker.release();
  ASSERT_TRUE(waitFor([&] { return ready(pending); }));
  ALint state = 0;
  // Asks OpenAL itself, because getState gave 1 even before the start and so proves nothing about
  // the source.
  alGetSourcei(impl()->findPlayer(pending)->_alSource, AL_SOURCE_STATE, &state);
  EXPECT_EQ(state, AL_PLAYING);
}

// The file exists, so play2d hands out an id; the failure only shows once the decoder opens it.
// The instance must then vanish quietly and give its source back.
TEST_F(AudioImpl, AFileThatFailsToDecodeIsRetiredWithoutAFinishCallback) {
  const std::string bad = test::garbageFile("bad.wav");
  // Capturing begins before play2d, since the decoder may write its message at any time after the
  // call.
  testing::internal::CaptureStdout();
  const int id = AudioEngine::play2d(bad);
  ASSERT_GE(id, 0);
  int calls = 0;
  AudioEngine::setFinishCallback(id, [&](int, const std::string&) { ++calls; });
  const bool gone = waitFor([&] { return AudioEngine::getState(id) == -1; });
  // The capture ends before the ASSERT below, so a wait that fails cannot leave standard output
  // redirected for later tests.
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(gone);
  waitFor([] { return false; }, 0.1);  // a few more ticks: nothing may arrive
  EXPECT_EQ(calls, 0);
  // The number in parentheses is part of the compared text, so a change to it in the log message
  // has to be made here too.
  EXPECT_NE(out.find("E/AudioDecoder (57): (status != noErr) failed, message: ExtAudioFileOpenURL FAILED, Error = "),
            std::string::npos)
      << out;
  // The exact error code is left open, but a logged 0 would mean that the failing status had been
  // lost.
  EXPECT_EQ(out.find("Error = 0\n"), std::string::npos);
  EXPECT_NE(out.find("D/AudioEngine-inl (406): AudioEngineImpl::play2dImpl, cache was destroyed or not ready!\n"),
            std::string::npos);
  EXPECT_EQ(impl()->freeSourceCount(), 24U);
  // The failed cache stays: a second preload learns the result at once.
  int result = -1;
  // There is no wait before the check: result would still be -1 if the callback came later.
  AudioEngine::preload(bad, [&](bool ok) { result = ok ? 1 : 0; });
  EXPECT_EQ(result, 0);
}

// Everything is recorded inside the callback and checked after it, because the point is what the
// tables say at that very moment.
TEST_F(AudioImpl, TheFinishCallbackArrivesOnTheMainThreadAfterTheTablesForgetTheId) {
  const std::thread::id mainThread = std::this_thread::get_id();
  const std::string relative = shortTone();
  // Not looping, so it reaches its end after about 0.1 seconds and finishes without a stop.
  const int id = AudioEngine::play2d(relative);
  int calls = 0;
  // Starts at -2 because -1 is what a refused start gives; a callback that never ran cannot be
  // mistaken for one.
  int gotId = -2;
  std::string gotPath;
  bool forgotten = false;
  bool onMain = false;
  AudioEngine::setFinishCallback(id, [&](int audioID, const std::string& path) {
    ++calls;
    gotId = audioID;
    gotPath = path;
    // Both layers must have dropped the id by now: the static tables answer -1 and the
    // implementation finds no player.
    forgotten = AudioEngine::getState(audioID) == -1 && impl()->findPlayer(audioID) == nullptr;
    onMain = std::this_thread::get_id() == mainThread;
  });
  ASSERT_TRUE(waitFor([&] { return calls > 0; }));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(gotId, id);
  // The callback gets the path just as it was passed to play2d.
  EXPECT_EQ(gotPath, relative);
  EXPECT_TRUE(forgotten);
  EXPECT_TRUE(onMain);
  EXPECT_EQ(impl()->freeSourceCount(), 24U);
  EXPECT_FALSE(impl()->isUpdateScheduled());  // nothing left to update
}

// A stopped sound differs from one that ran out: it is retired within the call, and its finish
// callback is dropped.
TEST_F(AudioImpl, StopRetiresAtOnceWithoutAFinishCallback) {
  const int id = AudioEngine::play2d(loopTone(), true);
  ASSERT_TRUE(waitFor([&] { return ready(id); }));
  int calls = 0;
  AudioEngine::setFinishCallback(id, [&](int, const std::string&) { ++calls; });
  AudioEngine::stop(id);
  EXPECT_EQ(impl()->findPlayer(id), nullptr);  // the update ran inside stop
  EXPECT_EQ(impl()->freeSourceCount(), 24U);
  // The condition never holds, so this simply spends 0.1 seconds, enough for a late callback to
  // show up.
  waitFor([] { return false; }, 0.1);
  EXPECT_EQ(calls, 0);
}

// Stopping a player whose decode is still queued must not wait for that decode, which cannot begin
// while the blocker holds the pool.
TEST_F(AudioImpl, StopBeforeTheFileStartedLoadingReturnsAtOnce) {
  ASSERT_TRUE(AudioEngine::lazyInit());
  int id = -1;
  {
    test::PoolBlocker blocker;
    id = AudioEngine::play2d(loopTone(), true);
    // Confirms the premise: in a later state the stop would take another path and the test would
    // prove nothing.
    ASSERT_EQ(impl()->findCache(loopTone())->getState(), AudioCache::State::INITIAL);
    AudioEngine::stop(id);  // the decode has not begun: nothing to wait for
    EXPECT_EQ(impl()->findPlayer(id), nullptr);
    EXPECT_EQ(impl()->freeSourceCount(), 24U);
  }
  // The decode then runs for nobody, and the file plays normally afterwards.
  AudioCache* cache = impl()->findCache(loopTone());
  // The cache outlives the stopped player, and its decode runs once the blocker's scope has ended.
  ASSERT_TRUE(waitFor([&] { return cache->isLoadingFinished(); }));
  const int again = AudioEngine::play2d(loopTone(), true);
  // No wait is needed, as the finished cache lets play2d start the source within the call.
  EXPECT_TRUE(ready(again));
  // A missing file: refused at once, the preload callback told so at once.
  int result = -1;
  AudioEngine::preload(test::audioDir() + "/missing.wav", [&](bool ok) { result = ok ? 1 : 0; });
  EXPECT_EQ(result, 0);
}

// Before the start there is no position to set, so the call returns false but still leaves the
// time in the player.
TEST_F(AudioImpl, SetCurrentTimeBeforeTheStartIsStoredAndRefused) {
  ASSERT_TRUE(AudioEngine::lazyInit());
  test::PoolBlocker blocker;
  const int id = AudioEngine::play2d(loopTone(), true);
  EXPECT_FALSE(AudioEngine::setCurrentTime(id, 0.25F));
  AudioPlayer* p = impl()->findPlayer(id);
  // The flag marks a time that was set but not yet applied, and getTime reads back that stored
  // value.
  EXPECT_TRUE(p->_timeDirty.load());
  EXPECT_FLOAT_EQ(p->getTime(), 0.25F);
  blocker.release();
  ASSERT_TRUE(waitFor([&] { return ready(id); }));
  // A whole-file sound ignores the stored time and plays from its start.
  EXPECT_LT(AudioEngine::getCurrentTime(id), 0.25F);
  AudioEngine::pause(id);  // held, so the position reads back as set
  // 0.3 differs from the 0.25 stored earlier, so the value read back can only come from this call.
  // The tolerance of 0.001 seconds is 8 frames at 8000 Hz.
  EXPECT_TRUE(AudioEngine::setCurrentTime(id, 0.3F));
  EXPECT_NEAR(AudioEngine::getCurrentTime(id), 0.3F, 1e-3);
}

// Goes through the implementation and reads the result from OpenAL, so it covers the source itself
// and not the state kept by the static interface.
TEST_F(AudioImpl, PauseAndResumeReachTheSource) {
  const int id = AudioEngine::play2d(loopTone(), true);
  ASSERT_TRUE(waitFor([&] { return ready(id); }));
  ALuint source = impl()->findPlayer(id)->_alSource;
  EXPECT_TRUE(impl()->pause(id));
  ALint state = 0;
  alGetSourcei(source, AL_SOURCE_STATE, &state);
  EXPECT_EQ(state, AL_PAUSED);
  EXPECT_TRUE(impl()->resume(id));
  alGetSourcei(source, AL_SOURCE_STATE, &state);
  EXPECT_EQ(state, AL_PLAYING);
  // No player has this id, and the call reports that with false.
  EXPECT_FALSE(impl()->pause(999));
}

// The order matters: the first query has to come before the preload, or both headers would come
// from the cache.
TEST_F(AudioImpl, PCMHeadersAgreeCachedAndUncached) {
  const std::string path = stereoTone();
  const PCMHeader uncached = AudioEngine::getPCMHeader(path);
  // 22050 frames a second for 0.3 seconds gives 6615 frames; two channels of 2 bytes each make the
  // 4 bytes per frame below.
  EXPECT_EQ(uncached.totalFrames, 6615U);
  EXPECT_EQ(uncached.sampleRate, 22050U);
  EXPECT_EQ(uncached.channelCount, 2U);
  EXPECT_EQ(uncached.bytesPerFrame, 4U);
  EXPECT_EQ(uncached.audioFormat, 3);
  preloadAndWait(path);
  test::LogCapture log{test::LogCapture::downTo(LogLevel::DEBUG)};
  const PCMHeader cached = AudioEngine::getPCMHeader(path);
  // Without this message the equal headers would prove little, since reading the file twice would
  // give the same result.
  EXPECT_TRUE(log.contains("file " + path + " found in cache, load header directly"));
  // Compares the raw bytes of the whole struct, including any padding, so a header must be filled
  // completely on both paths.
  EXPECT_EQ(std::memcmp(&cached, &uncached, sizeof cached), 0);

  const PCMHeader missing = AudioEngine::getPCMHeader(test::audioDir() + "/nothing.wav");
  // The fields are unsigned, so one sum covers all four: a single field left non-zero shows up in
  // it.
  EXPECT_EQ(missing.totalFrames + missing.sampleRate + missing.channelCount + missing.bytesPerFrame, 0U);
  EXPECT_EQ(missing.audioFormat, 0);
}

// Takes each channel out of the file and compares it with the interleaved samples decoded by the
// test support.
TEST_F(AudioImpl, OriginalPCMBufferGivesOneChannel) {
  const std::string path = stereoTone();
  int channels = 0;
  const std::vector<short> all = test::samplesOf(path, &channels);
  ASSERT_EQ(channels, 2);
  for (uint32_t ch = 0; ch < 2; ++ch) {
    const std::vector<uint8_t> bytes = AudioEngine::getOriginalPCMBuffer(path, ch);
    // The sizes agree only for this format: 6615 frames of 2 channels are 13230 samples, and one
    // channel of 6615 frames at 2 bytes is 13230 bytes.
    ASSERT_EQ(bytes.size(), all.size());  // frames x 2 bytes
    std::vector<short> got(bytes.size() / 2);
    // Copied rather than cast, because a byte buffer may not be read through a pointer to short.
    std::memcpy(got.data(), bytes.data(), bytes.size());
    size_t differ = 0;
    // Sample f of channel ch sits at f * 2 + ch: frame 3 of channel 1 is all[7]. Counting the
    // differences gives one failure per channel instead of thousands.
    for (size_t f = 0; f < got.size(); ++f) differ += got[f] != all[f * 2 + ch] ? 1 : 0;
    EXPECT_EQ(differ, 0U) << "channel " << ch;
  }
  test::LogCapture log{test::LogCapture::downTo(LogLevel::DEBUG)};
  // Channels count from 0, so a mono file has only channel 0 and asking for 1 gives an empty
  // buffer.
  EXPECT_TRUE(AudioEngine::getOriginalPCMBuffer(shortTone(), 1).empty());
  EXPECT_TRUE(log.contains("channelID invalid, total channel count is 1 but 1 is required"));
  EXPECT_TRUE(log.contains("[ERROR] file audio/apple/AudioEngine-inl: line "));
  // 800 frames of one channel at 2 bytes each.
  EXPECT_EQ(AudioEngine::getOriginalPCMBuffer(shortTone(), 0).size(), 1600U);
}

// Launches a host application so that the session handler sees the application's activity.
class AudioSession : public AudioImpl {
 protected:
  // The session is reset and the application launched before lazyInit: a reset afterwards would
  // undo the category the engine sets, and the handler needs an application whose activity it can
  // ask for.
  void SetUp() override {
    AudioImpl::SetUp();
    host::UIHost::reset();
    UIApplicationRegisterDelegateClass("AudioTestDelegate", [] {
      return IntrusivePtr<UIApplicationDelegate>(new UIApplicationDelegate());
    });
    AVAudioSession::sharedInstance()->resetForTesting();
    ASSERT_TRUE(host::UIHost::launch("AudioTestDelegate"));
    ASSERT_TRUE(AudioEngine::lazyInit());
  }
  // The engine goes first, while the application it observes still exists.
  void TearDown() override {
    AudioImpl::TearDown();
    host::UIHost::reset();
  }
};

// No sound is started here, so the category and the current context are the work of lazyInit
// alone.
TEST_F(AudioSession, TheEngineSetsThePlaybackCategoryWithoutActivating) {
  EXPECT_EQ(AVAudioSession::sharedInstance()->category(), AVAudioSessionCategoryPlayback);
  EXPECT_FALSE(AVAudioSession::sharedInstance()->isActive());
  EXPECT_EQ(alcGetCurrentContext(), AudioSessionState::context());
}

// Follows one interruption through four events: it begins while active, the application resigns,
// it ends while inactive, and the application returns. Each of the two flags is set by one event
// and cleared by a later one.
TEST_F(AudioSession, AnInterruptionWhileActiveSwitchesTheContextOffUntilItEnds) {
  AVAudioSession* session = AVAudioSession::sharedInstance();
  testing::internal::CaptureStdout();
  session->simulateInterruption(AVAudioSessionInterruptionTypeBegan);
  EXPECT_EQ(alcGetCurrentContext(), nullptr);
  EXPECT_TRUE(AudioSessionState::interrupted());
  EXPECT_TRUE(AudioSessionState::pauseOnResignActive());
  host::UIHost::resignActive();
  EXPECT_FALSE(AudioSessionState::pauseOnResignActive());
  session->simulateInterruption(AVAudioSessionInterruptionTypeEnded);  // while inactive
  EXPECT_EQ(alcGetCurrentContext(), AudioSessionState::context());
  EXPECT_TRUE(AudioSessionState::resumeOnBecomingActive());
  EXPECT_TRUE(session->isActive());
  // Moves the category away from playback, so the check after becomeActive shows that it was
  // really set again.
  session->setCategory_error(AVAudioSessionCategoryAmbient, nullptr);
  host::UIHost::becomeActive();
  EXPECT_FALSE(AudioSessionState::resumeOnBecomingActive());
  EXPECT_EQ(session->category(), AVAudioSessionCategoryPlayback);
  EXPECT_EQ(alcGetCurrentContext(), AudioSessionState::context());
  const std::string out = testing::internal::GetCapturedStdout();
  // Six messages in the order of the events; neighbouring literals without a comma between them
  // form one message.
  const char* expected[] = {
      "D/AudioEngine-inl (119): AVAudioSessionInterruptionTypeBegan, application == UIApplicationStateActive, "
      "pauseOnResignActive = true\n",
      "D/AudioEngine-inl (137): UIApplicationWillResignActiveNotification\n",
      "D/AudioEngine-inl (140): UIApplicationWillResignActiveNotification, alcMakeContextCurrent(nullptr)\n",
      "D/AudioEngine-inl (132): AVAudioSessionInterruptionTypeEnded, application != UIApplicationStateActive, "
      "resumeOnBecomingActive = true\n",
      "D/AudioEngine-inl (144): UIApplicationDidBecomeActiveNotification\n",
      "D/AudioEngine-inl (147): UIApplicationDidBecomeActiveNotification, alcMakeContextCurrent(s_ALContext)\n"};
  size_t at = 0;
  for (const char* line : expected) {
    // Each search starts just behind the previous match, so the messages must come in this order,
    // but others may stand between them.
    const size_t found = out.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << out;
    at = found + 1;
  }
}

// The reverse order of the test before: the application resigns first, so the interruption begins
// while inactive and ends while active.
TEST_F(AudioSession, AnInterruptionThatEndsWhileActiveNeedsNoResume) {
  AVAudioSession* session = AVAudioSession::sharedInstance();
  host::UIHost::resignActive();
  testing::internal::CaptureStdout();
  session->simulateInterruption(AVAudioSessionInterruptionTypeBegan);  // inactive: nothing to do on resign
  EXPECT_FALSE(AudioSessionState::pauseOnResignActive());
  EXPECT_EQ(alcGetCurrentContext(), nullptr);
  host::UIHost::becomeActive();  // still interrupted: the ambient category, and the context back
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("D/AudioEngine-inl (158): UIApplicationDidBecomeActiveNotification, alcMakeContextCurrent(s_ALContext)"),
            std::string::npos)
      << out;
  // The category changes and the context comes back; activation itself waits for the other session.
  EXPECT_EQ(session->category(), AVAudioSessionCategoryAmbient);
  EXPECT_EQ(alcGetCurrentContext(), AudioSessionState::context());
  EXPECT_FALSE(session->isActive());
  // The application is active by now, so the context simply stays current and no resume is left
  // for a later activation.
  session->simulateInterruption(AVAudioSessionInterruptionTypeEnded);
  EXPECT_EQ(alcGetCurrentContext(), AudioSessionState::context());
  EXPECT_FALSE(AudioSessionState::resumeOnBecomingActive());
}

}  // namespace audio_impl_test
}  // namespace
