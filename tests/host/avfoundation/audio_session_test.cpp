// AVAudioSession: categories, activation refused during an interruption, the interruption notification
// and its injection from quarn run's events file.
#include <gtest/gtest.h>

#include "avfoundation/AVAudioSession.h"
#include "uikit/UIKit.h"

namespace {

// The session is a single object shared by the whole process, so both it and the host are reset
// before each test; otherwise an interruption or category left by one would reach the next. The
// pointer is borrowed, not owned.
class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    qn::host::UIHost::reset();
    session = AVAudioSession::sharedInstance();
    session->resetForTesting();
  }
  AVAudioSession* session{nullptr};
};

TEST_F(Session, OnlyThePlatformsCategoriesAreTaken) {
  EXPECT_EQ(session->category(), AVAudioSessionCategorySoloAmbient);
  NSError error;
  EXPECT_TRUE(session->setCategory_error(AVAudioSessionCategoryPlayback, &error));
  EXPECT_EQ(error.code, 0);
  EXPECT_EQ(session->category(), AVAudioSessionCategoryPlayback);
  // A refused category leaves the previous one in place.
  EXPECT_FALSE(session->setCategory_error("AVAudioSessionCategoryLoud", &error));
  EXPECT_EQ(error.code, AVAudioSessionErrorCodeBadParam);
  EXPECT_EQ(session->category(), AVAudioSessionCategoryPlayback);
  // The error argument is optional and may be null.
  EXPECT_TRUE(session->setCategory_error(AVAudioSessionCategoryAmbient, nullptr));
}

TEST_F(Session, AnInterruptionDeactivatesAndBlocksActivationUntilItEnds) {
  std::vector<unsigned long> types;
  const int token = session->addInterruptionObserver([&](const NSNotification& n) {
    EXPECT_EQ(n.name, AVAudioSessionInterruptionNotification);
    EXPECT_EQ(n.object, session);
    // The value 1 stands for the beginning and 0 for the end, so the types collected below read 1,
    // 0.
    types.push_back(n.userInfo.at(AVAudioSessionInterruptionTypeKey));
  });
  ASSERT_TRUE(session->setActive_error(true, nullptr));
  session->simulateInterruption(AVAudioSessionInterruptionTypeBegan);
  EXPECT_FALSE(session->isActive());
  EXPECT_TRUE(session->isInterrupted());
  NSError error;
  EXPECT_FALSE(session->setActive_error(true, &error));
  EXPECT_EQ(error.code, AVAudioSessionErrorCodeInsufficientPriority);
  // Only activation is blocked while interrupted; deactivating is still allowed.
  EXPECT_TRUE(session->setActive_error(false, nullptr));
  session->simulateInterruption(AVAudioSessionInterruptionTypeEnded);
  EXPECT_TRUE(session->setActive_error(true, nullptr));
  EXPECT_EQ(types, (std::vector<unsigned long>{1, 0}));
  session->removeInterruptionObserver(token);
  session->simulateInterruption(AVAudioSessionInterruptionTypeBegan);
  // The third interruption came after the observer was removed, so the count stays at two.
  EXPECT_EQ(types.size(), 2U);
}

TEST_F(Session, AnObserverMayRemoveItselfWhileCalled) {
  int first = 0, second = 0;
  int token = 0;
  // The token is captured by reference because its value is known only after the registration
  // returns; a copy would still hold 0.
  token = session->addInterruptionObserver([&](const NSNotification&) {
    ++first;
    session->removeInterruptionObserver(token);
  });
  session->addInterruptionObserver([&](const NSNotification&) { ++second; });
  session->simulateInterruption(AVAudioSessionInterruptionTypeBegan);
  session->simulateInterruption(AVAudioSessionInterruptionTypeEnded);
  EXPECT_EQ(first, 1);
  // The second observer must get both notifications. If the removal disturbed the list while it
  // was being walked, it could be skipped in the first round.
  EXPECT_EQ(second, 2);
}

TEST_F(Session, TheEventsFileInterruptsTheSession) {
  std::vector<qn::host::HostEvent> events;
  // Each line gives a time, the event and its phase.
  ASSERT_TRUE(qn::host::parseHostEvents("10ms audio-interruption began\n20ms audio-interruption ended\n", "run.events", events));
  ASSERT_EQ(events.size(), 2U);
  EXPECT_EQ(events[0].kind, qn::host::HostEvent::Kind::AudioInterruption);
  EXPECT_TRUE(events[0].interruptionBegan);
  EXPECT_FALSE(events[1].interruptionBegan);
  std::vector<unsigned long> types;
  session->addInterruptionObserver([&](const NSNotification& n) { types.push_back(n.userInfo.at(AVAudioSessionInterruptionTypeKey)); });
  // The events are handed over directly, so the test does not wait for the 10 and 20 milliseconds.
  qn::host::UIHost::deliver(events[0]);
  EXPECT_TRUE(session->isInterrupted());
  qn::host::UIHost::deliver(events[1]);
  EXPECT_FALSE(session->isInterrupted());
  EXPECT_EQ(types, (std::vector<unsigned long>{1, 0}));
  // Malformed lines reject the file.
  for (const char* bad : {"0ms audio-interruption\n", "0ms audio-interruption maybe\n", "0ms audio-interruption began now\n"}) {
    std::vector<qn::host::HostEvent> none;
    EXPECT_FALSE(qn::host::parseHostEvents(bad, "run.events", none)) << bad;
    EXPECT_TRUE(none.empty());
  }
}

}  // namespace
