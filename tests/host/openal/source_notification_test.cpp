// The source-notification extension over OpenAL Soft (null output): the lookup answers with ours, the
// callback comes from the notifier's thread once a streaming source has processed buffers, and removal
// stops it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "openal/OpenALExtensions.h"

namespace {

// Written on the notifier's thread and polled by the test, hence atomic. Its address also serves
// as the user pointer that the callback checks.
std::atomic<int> gCalls{0};
std::atomic<bool> gOtherThread{false};
// Not atomic: SetUp writes it before a notification is registered, and the callback only reads it.
std::thread::id gTestThread;
std::atomic<ALuint> gSource{0};

// A call with an unexpected source, id or user pointer is dropped, so wrong arguments leave gCalls
// at 0 and the test fails at its deadline. gOtherThread is stored before the count goes up, so
// whoever sees a count above 0 also sees the thread result.
ALvoid onProcessed(ALuint sid, ALuint nid, ALvoid* user) {
  if (sid != gSource.load() || nid != AL_BUFFERS_PROCESSED || user != &gCalls) return;
  gOtherThread = std::this_thread::get_id() != gTestThread;
  ++gCalls;
}

class Notifications : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before the default device is opened, since it decides what that default is.
    qn::host::OpenALOutput::useHeadlessDefault();
    device = alcOpenDevice(nullptr);
    ASSERT_NE(device, nullptr);
    context = alcCreateContext(device, nullptr);
    alcMakeContextCurrent(context);
    gTestThread = std::this_thread::get_id();
  }
  // The context is detached before it is destroyed. The null checks matter because gtest runs
  // TearDown even after a fatal assertion in SetUp.
  void TearDown() override {
    alcMakeContextCurrent(nullptr);
    if (context) alcDestroyContext(context);
    if (device) alcCloseDevice(device);
  }
  ALCdevice* device{nullptr};
  ALCcontext* context{nullptr};
};

TEST_F(Notifications, TheLookupAnswersWithOursAndForwardsTheRest) {
  EXPECT_NE(qnalcGetProcAddress(nullptr, "alSourceAddNotification"), nullptr);
  EXPECT_NE(qnalcGetProcAddress(nullptr, "alSourceRemoveNotification"), nullptr);
  EXPECT_EQ(qnalcGetProcAddress(nullptr, "alSourceAddNotification"), qnalcGetProcAddress(device, "alSourceAddNotification"));
  // A name the extension does not own gives the same pointer as asking OpenAL directly.
  EXPECT_EQ(qnalcGetProcAddress(device, "alcGetProcAddress"), alcGetProcAddress(device, "alcGetProcAddress"));
  EXPECT_EQ(qnalcGetProcAddress(nullptr, nullptr), nullptr);
}

TEST_F(Notifications, AProcessedBufferCallsBackFromAnotherThreadUntilRemoved) {
  auto add = reinterpret_cast<alSourceAddNotificationProcPtr>(qnalcGetProcAddress(nullptr, "alSourceAddNotification"));
  auto remove = reinterpret_cast<alSourceRemoveNotificationProcPtr>(qnalcGetProcAddress(nullptr, "alSourceRemoveNotification"));
  ALuint source = 0;
  alGenSources(1, &source);
  gSource = source;
  EXPECT_EQ(add(source, AL_SOURCE_STATE, &onProcessed, &gCalls), AL_INVALID_VALUE);  // only buffers processed
  EXPECT_EQ(add(source, AL_BUFFERS_PROCESSED, nullptr, &gCalls), AL_INVALID_VALUE);
  EXPECT_EQ(add(source + 1000, AL_BUFFERS_PROCESSED, &onProcessed, &gCalls), AL_INVALID_NAME);
  ASSERT_EQ(add(source, AL_BUFFERS_PROCESSED, &onProcessed, &gCalls), AL_NO_ERROR);
  // A count of 1 shows that the three refused registrations above left nothing behind.
  EXPECT_EQ(qn::host::sourceNotificationCount(), 1U);

  // Two 20-ms buffers queued: the first is processed within a few tens of milliseconds.
  std::vector<short> silence(441 * 2, 0);
  ALuint buffers[2];
  alGenBuffers(2, buffers);
  for (ALuint b : buffers) alBufferData(b, AL_FORMAT_MONO16, silence.data(), static_cast<ALsizei>(silence.size() * 2), 22050);
  alSourceQueueBuffers(source, 2, buffers);
  alSourcePlay(source);
  // The limit turns a callback that does not come into a failed expectation instead of a hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (gCalls.load() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GT(gCalls.load(), 0);
  EXPECT_TRUE(gOtherThread.load());

  remove(source, AL_BUFFERS_PROCESSED, &onProcessed, &gCalls);
  EXPECT_EQ(qn::host::sourceNotificationCount(), 0U);
  // Sampled only after removal, so a callback that came before it is not mistaken for a late one.
  const int after = gCalls.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a stretch in which nothing may arrive
  EXPECT_EQ(gCalls.load(), after);
  alSourceStop(source);
  // The source goes first, because OpenAL refuses to delete buffers still attached to a source and
  // the final alGetError would report that.
  alDeleteSources(1, &source);
  alDeleteBuffers(2, buffers);
  EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

}  // namespace
