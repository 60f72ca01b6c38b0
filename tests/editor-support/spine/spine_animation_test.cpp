// The skeleton animation: time scales and pause, the immediate apply of setAnimation, the setup pose after
// clearTracks, the skeleton's own time, state and track-entry listeners (records gone with their entry),
// and the runtime event reaching the event listener.
#include <memory>

#include "SpineRig.h"
#include "spine/SkeletonData.h"

namespace qn {
namespace test {
namespace {

using spine::SkeletonAnimation;
using spine::TrackEntry;

class SpineAnimationTest : public SpineTest {
 protected:
  void SetUp() override {
    SpineTest::SetUp();
    if (HasFatalFailure()) return;
    registerData("rig");
  }
  void TearDown() override {
    SkeletonAnimation::setGlobalTimeScale(1.F);
    SpineTest::TearDown();
  }

 public:
  IntrusivePtr<SkeletonAnimation> makeAnimation() {
    IntrusivePtr<SkeletonAnimation> a(new SkeletonAnimation());
    a->initWithUUID("rig");
    Shape shape = makeShape("animation");
    a->setRenderEntity(shape.entity.get());
    a->setMaterial(material.get());
    a->beginSchedule();
    return a;
  }
  // b1's x: 10 in the setup pose, plus 30 per second of "move".
  static float b1X(SkeletonAnimation* a) { return a->findBone("b1")->getWorldX(); }
};

TEST_F(SpineAnimationTest, TimeScalesMultiplyAndPauseFreezes) {
  struct Case {
    float own, global;
    bool paused;
    float x;  // after 0.25 s of frames
  };
  const std::vector<Case> cases = {
      {1, 1, false, 17.5F}, {2, 1, false, 25.F}, {2, 0.5F, false, 17.5F}, {1, 0, false, 10.F}, {1, 1, true, 10.F}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.own) + " x " + std::to_string(c.global) + (c.paused ? " paused" : ""));
    IntrusivePtr<SkeletonAnimation> a = makeAnimation();
    ASSERT_NE(a->setAnimation(0, "move", false), nullptr);
    a->setTimeScale(c.own);
    SkeletonAnimation::setGlobalTimeScale(c.global);
    a->paused(c.paused);
    frame(0.125F);
    frame(0.125F);
    EXPECT_NEAR(b1X(a.get()), c.x, 1e-4);
    a->stopSchedule();
  }
}

TEST_F(SpineAnimationTest, SetAnimationPosesAtOnceAddAnimationDoesNot) {
  IntrusivePtr<SkeletonAnimation> a = makeAnimation();
  a->findBone("b1")->setX(99);  // a pose the animation's first key replaces
  ASSERT_NE(a->setAnimation(0, "move", false), nullptr);
  a->updateWorldTransform();
  EXPECT_FLOAT_EQ(a->findBone("b1")->getX(), 10.F);
  IntrusivePtr<SkeletonAnimation> b = makeAnimation();
  b->findBone("b1")->setX(99);
  ASSERT_NE(b->addAnimation(0, "move", false), nullptr);
  EXPECT_FLOAT_EQ(b->findBone("b1")->getX(), 99.F);
  // A name the data lacks: a warning and no entry; the tracks stay as they were.
  std::vector<std::string> lines = captureLog([&]() {
    EXPECT_EQ(a->setAnimation(0, "missing", true), nullptr);
    EXPECT_EQ(a->addAnimation(1, "missing", true), nullptr);
  });
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_NE(lines[0].find("Spine: Animation not found: missing"), std::string::npos);
  EXPECT_EQ(a->getCurrent(0)->getAnimation()->getName(), spine::String("move"));
  EXPECT_EQ(a->getCurrent(1), nullptr);
  EXPECT_NE(a->findAnimation("blink"), nullptr);
  EXPECT_EQ(a->findAnimation("missing"), nullptr);
}

TEST_F(SpineAnimationTest, ClearTracksReturnsToTheSetupPoseClearTrackDoesNot) {
  IntrusivePtr<SkeletonAnimation> a = makeAnimation();
  a->setAnimation(0, "move", false);
  frame(0.5F);
  EXPECT_NEAR(b1X(a.get()), 25.F, 1e-4);
  a->clearTrack(0);
  a->updateWorldTransform();
  EXPECT_NEAR(b1X(a.get()), 25.F, 1e-4);
  EXPECT_EQ(a->getCurrent(0), nullptr);
  a->setAnimation(0, "move", false);
  frame(0.5F);
  a->clearTracks();
  a->updateWorldTransform();
  EXPECT_FLOAT_EQ(b1X(a.get()), 10.F);
}

TEST_F(SpineAnimationTest, TheSkeletonsOwnTimeAdvancesOnlyWhenItIsOwned) {
  IntrusivePtr<SkeletonAnimation> owning = makeAnimation();
  spine::Skeleton* borrowed = new spine::Skeleton(spine::SkeletonDataMgr::getInstance()->getSkeletonData("rig"));
  IntrusivePtr<SkeletonAnimation> borrowing(new SkeletonAnimation());
  borrowing->initWithSkeleton(borrowed, false, false, false);
  borrowing->setAnimation(0, "move", false);
  owning->setAnimation(0, "move", false);
  borrowing->beginSchedule();
  frame(0.25F);
  EXPECT_FLOAT_EQ(owning->getSkeleton()->getTime(), 0.25F);
  EXPECT_FLOAT_EQ(borrowed->getTime(), 0.F);
  EXPECT_NEAR(borrowed->findBone(spine::String("b1"))->getWorldX(), 17.5F, 1e-4);  // the state still ran
  borrowing = nullptr;
  delete borrowed;
}

TEST_F(SpineAnimationTest, StateAndTrackListenersHearTheirEventsAndRecordsGoWithTheEntry) {
  IntrusivePtr<SkeletonAnimation> a = makeAnimation();
  std::vector<std::string> state, track;
  std::vector<std::pair<std::string, int>> events;
  auto name = [](TrackEntry* e) { return std::string(e->getAnimation()->getName().buffer()); };
  a->setStartListener([&](TrackEntry* e) { state.push_back("start " + name(e)); });
  a->setInterruptListener([&](TrackEntry* e) { state.push_back("interrupt " + name(e)); });
  a->setEndListener([&](TrackEntry* e) { state.push_back("end " + name(e)); });
  a->setDisposeListener([&](TrackEntry* e) { state.push_back("dispose " + name(e)); });
  a->setCompleteListenerNative([&](TrackEntry* e) { state.push_back("complete " + name(e)); });
  a->setEventListener([&](TrackEntry* e, spine::Event* ev) {
    events.emplace_back(name(e) + " " + ev->getData().getName().buffer(), ev->getIntValue());
  });
  TrackEntry* move = a->setAnimation(0, "move", false);  // its start is delivered right here
  ASSERT_NE(move, nullptr);
  EXPECT_EQ(state, (std::vector<std::string>{"start move"}));
  EXPECT_EQ(SkeletonAnimation::listenersOf(move), nullptr);
  // The record's functions live as long as the record: a sentinel they hold tells when it goes.
  auto sentinel = std::make_shared<int>(0);
  a->setTrackCompleteListenerNative(move, [&, sentinel](TrackEntry*) { track.push_back("complete"); });
  SkeletonAnimation::TrackEntryListeners* record = SkeletonAnimation::listenersOf(move);
  ASSERT_NE(record, nullptr);
  a->setTrackEndListener(move, [&](TrackEntry*) { track.push_back("end"); });
  a->setTrackDisposeListener(move, [&](TrackEntry* e) {
    track.push_back("dispose");
    EXPECT_NE(SkeletonAnimation::listenersOf(e), nullptr);  // still there while its own listener runs
  });
  a->setTrackEventListener(move, [&](TrackEntry*, spine::Event* ev) {
    track.push_back(std::string("event ") + ev->getData().getName().buffer() + " " + std::to_string(ev->getIntValue()));
  });
  EXPECT_EQ(SkeletonAnimation::listenersOf(move), record);  // one record per entry
  EXPECT_EQ(sentinel.use_count(), 2);
  // A queued entry's start listener hears its start.
  TrackEntry* queued = a->addAnimation(0, "blink", false, 1.5F);
  ASSERT_NE(queued, nullptr);
  a->setTrackStartListener(queued, [&](TrackEntry*) { track.push_back("start blink"); });
  for (int i = 0; i < 70; ++i) frame(1.F / 60.F);
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0], std::make_pair(std::string("move hit"), 7));  // the runtime event, with its values
  EXPECT_EQ(track, (std::vector<std::string>{"event hit 7", "complete"}));
  EXPECT_EQ(state, (std::vector<std::string>{"start move", "complete move"}));
  // The queued entry starts 1.5 s after move did (the state sees last frame's track time).
  for (int i = 0; i < 8 && track.size() < 5; ++i) frame(0.1F);
  EXPECT_EQ(track, (std::vector<std::string>{"event hit 7", "complete", "start blink", "end", "dispose"}));
  ASSERT_GE(state.size(), 6U);
  EXPECT_EQ(std::vector<std::string>(state.begin(), state.begin() + 6),
            (std::vector<std::string>{"start move", "complete move", "interrupt move", "start blink", "end move",
                                      "dispose move"}));
  // The disposed entry's record went with it.
  EXPECT_EQ(sentinel.use_count(), 1);
  EXPECT_NE(SkeletonAnimation::listenersOf(queued), nullptr);
  // An entry whose record goes with the state (no dispose event) takes the record along.
  a->setTrackEndListener(queued, [sentinel](TrackEntry*) {});
  EXPECT_EQ(sentinel.use_count(), 2);
  a->stopSchedule();
  a = nullptr;
  EXPECT_EQ(sentinel.use_count(), 1);
}

}  // namespace
}  // namespace test
}  // namespace qn
