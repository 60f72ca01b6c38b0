// The static audio interface: limits, profiles, volume, background and foreground, disabled audio,
// unknown ids, end and a fresh start, the pool's dropped tasks and where the scheduler comes from.
#include <AL/al.h>
#include <AL/alc.h>

#include <future>

#include "audio/AudioEngine.h"
#include "audio/apple/AudioEngine-inl.h"
#include "base/Scheduler.h"
#include "core/event/EventBus.h"
#include "openal/OpenALExtensions.h"
#include "support/LogCapture.h"
#include "AudioSupport.h"

using namespace qn;
using qn::test::AudioTest;

namespace {

// Half a second of mono, started with looping in most tests so that instances stay alive while
// limits and states are checked.
std::string loopTone() { return test::tone("loop_mono.wav", 8000, 1, "0.5"); }
std::string shortTone() { return test::tone("short_mono.wav", 8000, 1, "0.1"); }

// Reads the gain OpenAL really uses, not the volume the engine remembers. A missing player gives
// -1, which no source can have as its gain, so a comparison with an expected volume fails.
float sourceGain(int id) {
  AudioPlayer* p = AudioEngine::getImplForTesting()->findPlayer(id);
  float gain = -1.0F;
  if (p != nullptr) alGetSourcef(p->_alSource, AL_GAIN, &gain);
  return gain;
}

// Drives the engine through its static functions and looks at players and sources only to confirm
// that a call got through.
class AudioInterface : public AudioTest {
 protected:
  // Needs a started engine, because getImplForTesting() is null after end(). An id without a
  // player counts as not ready.
  bool ready(int id) {
    AudioPlayer* p = AudioEngine::getImplForTesting()->findPlayer(id);
    return p != nullptr && p->_ready.load();
  }
};

// The limit applies to instances, whatever their state, and is checked before an id is given out.
TEST_F(AudioInterface, TheTwentyFifthInstanceIsRefusedUntilOneStops) {
  test::LogCapture log;
  // The tests that compare log lines set this level themselves, so that the refusal messages reach
  // the capture.
  logLevel = LogLevel::INFO;
  std::vector<int> ids;
  for (int i = 0; i < 24; ++i) ids.push_back(AudioEngine::play2d(loopTone(), true));
  for (int i = 0; i < 24; ++i) EXPECT_EQ(ids[i], i);
  AudioEngine::pause(ids[3]);  // paused instances count too
  EXPECT_EQ(AudioEngine::getPlayingAudioCount(), 24);
  EXPECT_EQ(AudioEngine::play2d(loopTone()), -1);
  // Only the newest line is compared, so this has to follow the refused call directly.
  EXPECT_EQ(log.lines().back(), "Fail to play " + loopTone() + " cause by limited max instance of AudioEngine");
  AudioEngine::stop(ids[0]);
  // The new id is 24, not 0: the id of a stopped sound is not used again, and the refused start
  // used none up.
  EXPECT_EQ(AudioEngine::play2d(loopTone()), 24);
}

// Accepted limits run from 1 to 24. A refused value must leave the current limit as it was.
TEST_F(AudioInterface, SetMaxAudioInstanceKeepsItsBounds) {
  const std::pair<int, bool> cases[] = {{0, false}, {25, false}, {-1, false}, {1, true}, {24, true}, {2, true}};
  // Holds the last accepted limit: it stays 24 through 0, 25 and -1, then becomes 1, 24 and
  // finally 2, which the starts below rely on.
  int expected = 24;
  for (const auto& c : cases) {
    EXPECT_EQ(AudioEngine::setMaxAudioInstance(c.first), c.second) << c.first;
    if (c.second) expected = c.first;
    EXPECT_EQ(AudioEngine::getMaxAudioInstance(), expected);
  }
  EXPECT_GE(AudioEngine::play2d(loopTone(), true), 0);
  EXPECT_GE(AudioEngine::play2d(loopTone(), true), 0);
  EXPECT_EQ(AudioEngine::play2d(loopTone(), true), -1);  // limit 2
}

// A profile's count goes by its name, and its limit works beside the engine's overall one.
TEST_F(AudioInterface, ProfilesLimitTheirOwnInstances) {
  test::LogCapture log;
  logLevel = LogLevel::INFO;
  AudioProfile two{"ui", 2, 0.0};
  EXPECT_GE(AudioEngine::play2d(loopTone(), true, 1.0F, &two), 0);
  EXPECT_GE(AudioEngine::play2d(loopTone(), true, 1.0F, &two), 0);
  EXPECT_EQ(AudioEngine::play2d(loopTone(), true, 1.0F, &two), -1);
  // The message ends in AudioProfile rather than AudioEngine, which tells the two limits apart;
  // only two of the 24 places are taken here.
  EXPECT_EQ(log.lines().back(), "Fail to play " + loopTone() + " cause by limited max instance of AudioProfile");
  // The same name with new settings replaces the record's before the checks.
  AudioProfile unlimited{"ui", 0, 0.0};
  // A maximum of 0 means no limit. The two sounds already running under this name no longer stand
  // in the way.
  EXPECT_GE(AudioEngine::play2d(loopTone(), true, 1.0F, &unlimited), 0);
  ASSERT_NE(AudioEngine::getProfile("ui"), nullptr);
  EXPECT_EQ(AudioEngine::getProfile("ui")->maxInstances, 0U);
  // This overload takes an id and finds the profile the sound was started under; the one above
  // takes the name.
  EXPECT_EQ(AudioEngine::getProfile(AudioEngine::play2d(loopTone(), true, 1.0F, &unlimited))->name, "ui");
  EXPECT_EQ(AudioEngine::getProfile("none"), nullptr);
}

// The delay is in seconds and is measured between starts under the same profile.
TEST_F(AudioInterface, MinimumDelayRefusesStartsTooCloseTogether) {
  test::LogCapture log;
  logLevel = LogLevel::INFO;
  AudioProfile delayed{"steps", 0, 0.15};
  // Taken before the first start, so the time measured here is never shorter than the engine's
  // own.
  const auto first = std::chrono::steady_clock::now();
  EXPECT_GE(AudioEngine::play2d(loopTone(), true, 1.0F, &delayed), 0);  // the first start is never refused
  // The refusal is only checked when less than 100 ms have gone by, which leaves 50 ms before the
  // delay of 150 ms runs out. On a slow machine the check is skipped instead of failing.
  if (std::chrono::steady_clock::now() - first < std::chrono::milliseconds(100)) {
    EXPECT_EQ(AudioEngine::play2d(loopTone(), true, 1.0F, &delayed), -1);
    EXPECT_EQ(log.lines().back(), "Fail to play " + loopTone() + " cause by limited minimum delay");
  }
  // The rule is about elapsed time itself: this test lets it pass.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // 200 ms have passed, more than the 150 ms asked for, so the start is accepted.
  EXPECT_GE(AudioEngine::play2d(loopTone(), true, 1.0F, &delayed), 0);
  // A delay of 0.0001 seconds is expected to act like none: two starts in a row both succeed.
  AudioProfile off{"tiny", 0, 0.0001};
  EXPECT_GE(AudioEngine::play2d(loopTone(), true, 1.0F, &off), 0);
  EXPECT_GE(AudioEngine::play2d(loopTone(), true, 1.0F, &off), 0);
}

// Follows volume and factor separately: getVolume gives the clamped volume alone, while the
// source's gain can also contain the factor.
TEST_F(AudioInterface, VolumeIsClampedAndTheFactorOnlyReachesLaterChanges) {
  const int loud = AudioEngine::play2d(loopTone(), true, 1.7F);
  const int quiet = AudioEngine::play2d(loopTone(), true, -0.2F);
  // The gains are read from the sources, so both sounds must have started first.
  ASSERT_TRUE(waitFor([&] { return ready(loud) && ready(quiet); }));
  EXPECT_FLOAT_EQ(AudioEngine::getVolume(loud), 1.0F);
  EXPECT_FLOAT_EQ(sourceGain(loud), 1.0F);
  EXPECT_FLOAT_EQ(AudioEngine::getVolume(quiet), 0.0F);
  EXPECT_FLOAT_EQ(sourceGain(quiet), 0.0F);

  AudioEngine::setVolumeFactor(0.5F);
  // A new factor is applied to running sounds at once: 1.0 x 0.5 = 0.5.
  EXPECT_FLOAT_EQ(sourceGain(loud), 0.5F);
  const int fresh = AudioEngine::play2d(loopTone(), true, 1.0F);
  ASSERT_TRUE(waitFor([&] { return ready(fresh); }));
  EXPECT_FLOAT_EQ(sourceGain(fresh), 1.0F);  // the factor does not enter at the start
  AudioEngine::setVolume(fresh, 0.8F);
  // Setting the volume brings the factor in: 0.8 x 0.5 = 0.4 at the source, while getVolume still
  // answers 0.8.
  EXPECT_FLOAT_EQ(sourceGain(fresh), 0.4F);
  EXPECT_FLOAT_EQ(AudioEngine::getVolume(fresh), 0.8F);
  AudioEngine::setVolumeFactor(3.0F);  // clamped to 1
  // With the factor clamped to 1, the gain is the plain volume again: 0.8 x 1 = 0.8.
  EXPECT_FLOAT_EQ(sourceGain(fresh), 0.8F);
}

// Three sounds cover the cases: one playing throughout, one paused beforehand, and one stopped
// while in the background.
TEST_F(AudioInterface, BackgroundPausesPlayingSoundsAndForegroundResumesOnlyThose) {
  const int a = AudioEngine::play2d(loopTone(), true);
  const int b = AudioEngine::play2d(loopTone(), true);
  const int c = AudioEngine::play2d(loopTone(), true);
  ASSERT_TRUE(waitFor([&] { return ready(a) && ready(b) && ready(c); }));
  AudioEngine::pause(b);
  // The states are read right after the broadcast, so the engine has to handle the event within
  // the call. State 2 is paused.
  events::EnterBackground::broadcast();
  EXPECT_EQ(AudioEngine::getState(a), 2);
  EXPECT_EQ(AudioEngine::getState(c), 2);
  ALint state = 0;
  alGetSourcei(AudioEngine::getImplForTesting()->findPlayer(a)->_alSource, AL_SOURCE_STATE, &state);
  EXPECT_EQ(state, AL_PAUSED);
  // This sound was paused by the background event and is gone before the foreground one, which
  // must pass over it without bringing it back.
  AudioEngine::stop(c);
  events::EnterForeground::broadcast();
  EXPECT_EQ(AudioEngine::getState(a), 1);
  EXPECT_EQ(AudioEngine::getState(b), 2);  // paused by the script before: stays paused
  EXPECT_EQ(AudioEngine::getState(c), -1);
  // The table's state and the source's state are kept apart, so a resume has to change both.
  alGetSourcei(AudioEngine::getImplForTesting()->findPlayer(a)->_alSource, AL_SOURCE_STATE, &state);
  EXPECT_EQ(state, AL_PLAYING);
}

// Unlike the return to the foreground, resumeAll also wakes a sound that was paused by hand.
TEST_F(AudioInterface, PauseAllAndResumeAllReachEveryInstanceAndTheirSources) {
  const int a = AudioEngine::play2d(loopTone(), true);
  const int b = AudioEngine::play2d(loopTone(), true);
  ASSERT_TRUE(waitFor([&] { return ready(a) && ready(b); }));
  // Uses the player without a null check, so it may only be given ids that are still alive; both
  // sounds loop.
  auto sourceState = [](int id) {
    ALint state = 0;
    alGetSourcei(AudioEngine::getImplForTesting()->findPlayer(id)->_alSource, AL_SOURCE_STATE, &state);
    return state;
  };
  AudioEngine::pause(b);
  AudioEngine::pauseAll();  // b is paused already and stays so
  for (int id : {a, b}) {
    EXPECT_EQ(AudioEngine::getState(id), 2) << id;
    EXPECT_EQ(sourceState(id), AL_PAUSED) << id;
  }
  AudioEngine::resumeAll();
  for (int id : {a, b}) {
    EXPECT_EQ(AudioEngine::getState(id), 1) << id;
    EXPECT_EQ(sourceState(id), AL_PLAYING) << id;
  }
  AudioEngine::resume(a);  // playing: nothing to resume
  EXPECT_EQ(AudioEngine::getState(a), 1);
  EXPECT_EQ(sourceState(a), AL_PLAYING);
}

// Switching audio off ends what is running and turns away new work, yet a preload still gets its
// answer.
TEST_F(AudioInterface, DisabledAudioStopsEverythingAndRefusesStarts) {
  const int id = AudioEngine::play2d(loopTone(), true);
  ASSERT_GE(id, 0);
  AudioEngine::setEnabled(false);
  EXPECT_FALSE(AudioEngine::isEnabled());
  EXPECT_EQ(AudioEngine::getPlayingAudioCount(), 0);
  EXPECT_EQ(AudioEngine::getState(id), -1);
  EXPECT_EQ(AudioEngine::play2d(loopTone()), -1);
  int calls = 0;
  // Starts as true, so that the false checked below must have come from the callback.
  bool result = true;
  AudioEngine::preload(loopTone(), [&](bool ok) {
    ++calls;
    result = ok;
  });
  // Checked without a wait: a preload refused this way answers before it returns.
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(result);
  AudioEngine::preload(loopTone());  // no callback: nothing to call
  AudioEngine::setEnabled(true);
  // Switching audio on again is enough; the next start needs no other preparation.
  EXPECT_GE(AudioEngine::play2d(loopTone()), 0);
}

// Nothing is started here, so 77 belongs to no sound. Queries answer with fixed values, and calls
// that change something do nothing.
TEST_F(AudioInterface, UnknownIdsGiveTheirDocumentedResults) {
  test::LogCapture log;
  logLevel = LogLevel::INFO;
  EXPECT_EQ(AudioEngine::getState(77), -1);
  EXPECT_FALSE(AudioEngine::isLoop(77));
  EXPECT_EQ(log.lines().back(), "AudioEngine::isLoop-->The audio instance 77 is non-existent");
  EXPECT_FLOAT_EQ(AudioEngine::getVolume(77), 0.0F);
  EXPECT_EQ(log.lines().back(), "AudioEngine::getVolume-->The audio instance 77 is non-existent");
  EXPECT_FLOAT_EQ(AudioEngine::getDuration(77), -1.0F);
  EXPECT_FLOAT_EQ(AudioEngine::getCurrentTime(77), 0.0F);
  EXPECT_FALSE(AudioEngine::setCurrentTime(77, 0.1F));
  EXPECT_EQ(AudioEngine::getProfile(77), nullptr);
  AudioEngine::setVolume(77, 0.3F);
  AudioEngine::setLoop(77, true);
  AudioEngine::pause(77);
  AudioEngine::resume(77);
  AudioEngine::stop(77);
  AudioEngine::setFinishCallback(77, [](int, const std::string&) {});
  // None of the calls above may have created an entry for the unknown id.
  EXPECT_EQ(AudioEngine::getPlayingAudioCount(), 0);
  // A missing file is refused without an id.
  EXPECT_EQ(AudioEngine::play2d(test::audioDir() + "/missing.wav"), -1);
}

// Shows which answers are there at once and which need the decoded file: state and loop flag come
// from the tables, the duration from the cache.
TEST_F(AudioInterface, StateDurationAndTimeOfAStartedSound) {
  const int id = AudioEngine::play2d(loopTone(), true);
  EXPECT_EQ(AudioEngine::getState(id), 1);  // playing at once, even while loading
  EXPECT_TRUE(AudioEngine::isLoop(id));
  ASSERT_TRUE(waitFor([&] { return ready(id); }));
  // 4000 frames at 8000 Hz are 0.5 seconds; before the sound is ready the answer would be -1.
  EXPECT_NEAR(AudioEngine::getDuration(id), 0.5F, 1e-4);
  AudioEngine::setLoop(id, false);
  EXPECT_FALSE(AudioEngine::isLoop(id));
  // Starts at -1 because AL_FALSE is 0: a query that wrote nothing would otherwise look like
  // success.
  ALint looping = -1;
  alGetSourcei(AudioEngine::getImplForTesting()->findPlayer(id)->_alSource, AL_LOOPING, &looping);
  EXPECT_EQ(looping, AL_FALSE);
}

TEST_F(AudioInterface, EndLetsGoOfDeviceAndNotifications) {
  // Creates the device, the context and the 24 source notifications, so that end() has something
  // to let go of.
  ASSERT_TRUE(AudioEngine::lazyInit());
  AudioEngine::end();
  EXPECT_EQ(host::sourceNotificationCount(), 0U);
  EXPECT_EQ(alcGetCurrentContext(), nullptr);
}

// After end() the engine can be used again without an explicit lazyInit, since the next play2d
// starts it.
TEST_F(AudioInterface, EndThenAFreshStartCountsIdsFromZero) {
  EXPECT_EQ(AudioEngine::play2d(loopTone(), true), 0);
  EXPECT_EQ(AudioEngine::play2d(loopTone(), true), 1);
  AudioProfile* def = AudioEngine::getDefaultProfile();
  ASSERT_NE(def, nullptr);
  AudioEngine::end();
  EXPECT_EQ(AudioEngine::getImplForTesting(), nullptr);
  EXPECT_EQ(AudioEngine::getPlayingAudioCount(), 0);
  // Ids 0 and 1 were used before, so a counter that survived end() would give 2 here.
  EXPECT_EQ(AudioEngine::play2d(loopTone(), true), 0);
  EXPECT_NE(AudioEngine::getImplForTesting(), nullptr);
}

// A sound started without a profile falls under the default one, whose name is empty and whose
// limits count like those of any other.
TEST_F(AudioInterface, TheDefaultProfileCountsSoundsWithoutOneOfTheirOwn) {
  AudioProfile* def = AudioEngine::getDefaultProfile();
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def, AudioEngine::getDefaultProfile());
  EXPECT_EQ(def->name, "");
  // The pointer leads to the engine's own record, so this limit holds from the next start on.
  def->maxInstances = 1;
  const int id = AudioEngine::play2d(loopTone(), true);
  EXPECT_EQ(AudioEngine::getProfile(id), def);
  EXPECT_EQ(AudioEngine::play2d(loopTone(), true), -1);
  EXPECT_EQ(AudioEngine::play2d(loopTone(), true, 1.0F, def), -1);  // passing the default itself is the same
}

// Uses two files, so that removing one can be seen to leave the other playing.
TEST_F(AudioInterface, UncacheStopsTheFilesSoundsAndForgetsThem) {
  const int a = AudioEngine::play2d(loopTone(), true);
  const int b = AudioEngine::play2d(shortTone(), true);
  ASSERT_TRUE(waitFor([&] { return ready(a) && ready(b); }));
  AudioEngine::uncache(loopTone());
  EXPECT_EQ(AudioEngine::getState(a), -1);
  EXPECT_EQ(AudioEngine::getState(b), 1);
  // Forgetting covers the decoded data as well: the next use of this file has to load it again.
  EXPECT_EQ(AudioEngine::getImplForTesting()->findCache(loopTone()), nullptr);
  AudioEngine::uncacheAll();
  EXPECT_EQ(AudioEngine::getPlayingAudioCount(), 0);
  EXPECT_EQ(AudioEngine::getImplForTesting()->findCache(shortTone()), nullptr);
}

// The answer has three stages: -1 when the file was unknown and loading has just been requested, 0
// while it loads, and the real duration afterwards.
TEST_F(AudioInterface, GetDurationFromFileStartsLoadingAnUnknownFile) {
  {
    ASSERT_TRUE(AudioEngine::lazyInit());
    // Keeps the decode from finishing between the two calls, so the second one is sure to meet a
    // cache that is still loading.
    test::PoolBlocker blocker;
    EXPECT_FLOAT_EQ(AudioEngine::getDurationFromFile(loopTone()), -1.0F);
    EXPECT_FLOAT_EQ(AudioEngine::getDurationFromFile(loopTone()), 0.0F);  // loading
  }
  // A second file, unknown until now, goes through the same stages with the pool free to decode
  // it.
  EXPECT_FLOAT_EQ(AudioEngine::getDurationFromFile(shortTone()), -1.0F);
  AudioCache* cache = AudioEngine::getImplForTesting()->findCache(shortTone());
  ASSERT_NE(cache, nullptr);
  ASSERT_TRUE(waitFor([&] { return cache->isLoadingFinished(); }));
  // 800 frames at 8000 Hz.
  EXPECT_NEAR(AudioEngine::getDurationFromFile(shortTone()), 0.1F, 1e-4);
}

// A cache must not wait in its destructor for a decode that was dropped and can no longer report
// back.
TEST_F(AudioInterface, EndDropsQueuedDecodesWithoutWaitingForThem) {
  ASSERT_TRUE(AudioEngine::lazyInit());
  test::PoolBlocker blocker;
  // With a free thread the decode could begin at once, and end() would no longer meet a queued
  // one.
  ASSERT_TRUE(blocker.allRunning());
  int calls = 0;
  AudioEngine::preload(shortTone(), [&](bool) { ++calls; });  // queued behind the four blockers
  AudioCache* cache = AudioEngine::getImplForTesting()->findCache(shortTone());
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(cache->getState(), AudioCache::State::INITIAL);
  // The pool's destruction drops the queued decode; destroying its cache afterwards must not wait for it.
  auto ended = std::async(std::launch::async, [] { AudioEngine::end(); });
  ASSERT_EQ(ended.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "end() hung on a dropped decode";
  // The dropped decode takes its preload callback with it, so nobody is told a result.
  EXPECT_EQ(calls, 0);
}

// Tests the pool alone. A queued task that is dropped must not run, but what it captured still has
// to be released.
TEST_F(AudioInterface, PoolDestructionDropsQueuedTasksWithoutRunningThem) {
  // Counts its own destruction, which makes the release of a dropped task's captures visible.
  struct Flag {
    std::atomic<int>* destroyed;
    ~Flag() { ++*destroyed; }
  };
  std::atomic<int> ran{0};
  std::atomic<int> destroyed{0};
  std::atomic<bool> release{false};
  {
    // A single thread, held by the first task, keeps the second one in the queue.
    AudioEngineThreadPool pool(1);
    std::atomic<bool> started{false};
    // Nothing sets release here, so this task leaves its loop through isStopping(), once the
    // pool's destruction has begun.
    pool.addTask([&] {
      started = true;
      while (!release && !pool.isStopping()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    // The thread must be inside the first task before the second is added; only then is the second
    // certain to stay queued.
    ASSERT_TRUE(test::waitUntil([&] { return started.load(); }, nullptr));
    auto flag = std::make_shared<Flag>();
    flag->destroyed = &destroyed;
    pool.addTask([&ran, flag] { ++ran; });
    // The queued task is now the last owner, so the count of 0 that follows shows that the queue
    // still holds it.
    flag.reset();
    EXPECT_EQ(destroyed.load(), 0);
  }
  EXPECT_EQ(ran.load(), 0);
  EXPECT_EQ(destroyed.load(), 1);
}

// A scheduler set for testing takes precedence over the source, and the source is asked only when
// there is none.
TEST_F(AudioInterface, TheSchedulerComesFromTheInstalledSourceUnlessATestInstalledOne) {
  auto fromSource = std::make_shared<Scheduler>();
  auto fromTest = std::make_shared<Scheduler>();
  // The fixture's scheduler has to go first, or it would hide whatever the source returns.
  AudioEngine::setSchedulerForTesting({});  // the fixture's
  AudioEngine::setSchedulerSource(nullptr);
  EXPECT_EQ(AudioEngine::currentScheduler(), nullptr) << "no source: no scheduler";
  // The lambda keeps a shared pointer of its own, so the scheduler lives as long as the source is
  // installed.
  AudioEngine::setSchedulerSource([fromSource] { return fromSource; });
  EXPECT_EQ(AudioEngine::currentScheduler(), fromSource);
  AudioEngine::setSchedulerForTesting(fromTest);
  EXPECT_EQ(AudioEngine::currentScheduler(), fromTest);
  AudioEngine::setSchedulerForTesting({});
  EXPECT_EQ(AudioEngine::currentScheduler(), fromSource) << "clearing the test's goes back to the source";
  AudioEngine::setSchedulerSource(nullptr);
  EXPECT_EQ(AudioEngine::currentScheduler(), nullptr);
  // Puts the fixture's scheduler back, so that its tear-down finds the engine as the set-up left
  // it.
  AudioEngine::setSchedulerForTesting(scheduler);
}

}  // namespace
