// The rewarded-video ad SDK simulator: start, load, show and the delegate events of each outcome.
#include <gtest/gtest.h>

#include "sdk/AdSDK.h"
#include "uikit/UIHost.h"

using qn::IntrusivePtr;
using qn::host::UIHost;

namespace {

// Turns each delegate call into a short string, so one vector comparison checks order and
// arguments together. The ad is given a plain pointer to it, so a Recorder is declared before its
// ad and outlives it.
struct Recorder : RewardedVideoAdDelegate {
  std::vector<std::string> events;
  bool allOnMain = true;
  void note(const std::string& e) {
    allOnMain = allOnMain && UIHost::isMainThread();
    events.push_back(e);
  }
  void rewardedVideoAdDidLoad(RewardedVideoAd*) override { note("load"); }
  void rewardedVideoAd_didFailWithError(RewardedVideoAd*, const SDKError& e) override {
    note("fail " + std::to_string(e.code));
  }
  void rewardedVideoAdDidVisible(RewardedVideoAd*) override { note("visible"); }
  void rewardedVideoAdDidClose(RewardedVideoAd*) override { note("close"); }
  void rewardedVideoAdDidClickSkip(RewardedVideoAd*) override { note("skip"); }
  // A null error means the video played to its end; otherwise the code is part of the text, as in
  // "finish error 50001".
  void rewardedVideoAdDidPlayFinish_didFailWithError(RewardedVideoAd*, const SDKError* e) override {
    note(e ? "finish error " + std::to_string(e->code) : "finish");
  }
  void rewardedVideoAdServerRewardDidSucceed_verify(RewardedVideoAd* ad, bool verify) override {
    // Reads the reward from the ad's model at the time of the event, giving for example "reward
    // true coin 10".
    note(std::string("reward ") + (verify ? "true " : "false ") + ad->rewardedVideoModel().rewardName + " " +
         std::to_string(ad->rewardedVideoModel().rewardAmount));
  }
};

class AdSDKTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UIHost::reset();
    qn::host::resetSDKSimulators();
    configure(AdSDKBehaviour{});
  }
  void TearDown() override {
    qn::host::resetSDKSimulators();
    UIHost::reset();
  }
  // Takes a copy and forces the 1 ms delay, so tests set just the outcomes they care about. It
  // leaves a started SDK started, which LoadFailures depends on.
  static void configure(AdSDKBehaviour b) {
    b.delaySeconds = 0.001;
    AdSDKManager::configure(b);
  }
  void start(const std::string& appID = "5123456") {
    // The identifier goes into the shared configuration, so it has to be set before the start
    // reads it.
    AdSDKConfiguration::configuration()->setAppID(appID);
    bool done = false;
    AdSDKManager::startWithAsyncCompletionHandler([&](bool ok, const SDKError* error) {
      started = ok;
      // 0 stands for no error, while the initial -1 shows that the handler has not run.
      startError = error ? error->code : 0;
      done = true;
    });
    ASSERT_TRUE(UIHost::runUntil([&] { return done; }, 5.0));
  }
  // Loads an ad for the slot and waits for its load outcome.
  std::shared_ptr<RewardedVideoAd> load(Recorder& r, const std::string& slot = "945000001") {
    auto ad = RewardedVideoAd::create(slot, RewardedVideoModel{});
    // Set before loading so that the load outcome has somewhere to go.
    ad->setDelegate(&r);
    ad->loadAdData();
    // EXPECT, because ASSERT cannot be used in a function that returns a value. Any earlier event
    // in r would end the wait at once, so callers pass an empty Recorder.
    EXPECT_TRUE(UIHost::runUntil([&] { return !r.events.empty(); }, 5.0));
    return ad;
  }
  bool started = false;
  long startError = -1;
};

}  // namespace

TEST_F(AdSDKTest, StartNeedsASevenDigitApplicationIdentifier) {
  start("12345");
  EXPECT_FALSE(started);
  EXPECT_EQ(startError, AdSDKErrorInvalidAppId);
  EXPECT_FALSE(AdSDKManager::isStarted());
  // A refused start must leave the SDK able to start with a correct identifier.
  start();
  EXPECT_TRUE(started);
  EXPECT_TRUE(AdSDKManager::isStarted());
  // The first record is the refused start, logged with the identifier it was given.
  EXPECT_EQ(SDKCallLog::records()[0].args.at("appID"), "12345");
}

TEST_F(AdSDKTest, StartRefusedByTheService) {
  AdSDKBehaviour b;
  b.startSucceeds = false;
  configure(b);
  start();
  EXPECT_FALSE(started);
  EXPECT_EQ(startError, AdSDKErrorNotStarted);
}

TEST_F(AdSDKTest, ShowOutcomesDeliverTheirEventsInOrderOnTheMainThread) {
  struct Case {
    const char* what;
    AdPlayOutcome play;
    bool verify;
    std::vector<std::string> expected;
  };
  // The reward event comes only after a finished video, with the verification result in its text;
  // skipping or a playback error goes straight on to close.
  const Case cases[] = {
      {"watched, verified", AdPlayOutcome::Finish, true, {"load", "visible", "finish", "reward true coin 10", "close"}},
      {"watched, not verified", AdPlayOutcome::Finish, false, {"load", "visible", "finish", "reward false coin 10", "close"}},
      {"skipped", AdPlayOutcome::Skip, true, {"load", "visible", "skip", "close"}},
      {"playback error", AdPlayOutcome::PlaybackError, true, {"load", "visible", "finish error 50001", "close"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qn::host::resetSDKSimulators();
    AdSDKBehaviour b;
    b.play = c.play;
    b.rewardVerified = c.verify;
    configure(b);
    start();
    Recorder r;
    auto ad = load(r);
    ASSERT_TRUE(ad->isAdValid());
    IntrusivePtr<UIViewController> root(new UIViewController());
    ASSERT_TRUE(ad->showAdFromRootViewController(root.get()));
    EXPECT_NE(root->presentedViewController(), nullptr);
    // The ad is used up as soon as it is shown, not when it closes.
    EXPECT_FALSE(ad->isAdValid());
    EXPECT_FALSE(ad->showAdFromRootViewController(root.get()));  // an ad plays once
    // close is the last event in every row, so the full list can be compared once it arrives.
    ASSERT_TRUE(UIHost::runUntil([&] { return !r.events.empty() && r.events.back() == "close"; }, 5.0));
    EXPECT_EQ(r.events, c.expected);
    EXPECT_TRUE(r.allOnMain);
    EXPECT_EQ(root->presentedViewController(), nullptr);  // the ad is gone from the screen
    EXPECT_EQ(ad->mediaExt().at("state"), "closed");
  }
}

TEST_F(AdSDKTest, LoadFailures) {
  Recorder notStarted;
  // Loading before the SDK has started fails through the delegate with 40000, like other load
  // errors.
  load(notStarted);
  EXPECT_EQ(notStarted.events, std::vector<std::string>{"fail 40000"});
  start();
  Recorder badSlot;
  // A five-digit slot, against the nine digits of the default one.
  auto ad = load(badSlot, "94500");
  EXPECT_EQ(badSlot.events, std::vector<std::string>{"fail 40006"});
  EXPECT_FALSE(ad->isAdValid());
  IntrusivePtr<UIViewController> root(new UIViewController());
  EXPECT_FALSE(ad->showAdFromRootViewController(root.get()));
  AdSDKBehaviour b;
  b.loadSucceeds = false;
  b.loadErrorCode = 20001;
  // Changes the outcome of later loads while the SDK keeps running: the error is the configured
  // 20001, not the 40000 of an SDK that was not started.
  configure(b);
  Recorder noFill;
  load(noFill);
  EXPECT_EQ(noFill.events, std::vector<std::string>{"fail 20001"});
}

TEST_F(AdSDKTest, ShowNeedsAFreeRootViewController) {
  start();
  Recorder r;
  auto ad = load(r);
  // Two refusals: no controller at all, then one that is already presenting another.
  EXPECT_FALSE(ad->showAdFromRootViewController(nullptr));
  IntrusivePtr<UIViewController> root(new UIViewController());
  IntrusivePtr<UIViewController> other(new UIViewController());
  root->presentViewController_animated_completion(other.get(), false, nullptr);
  EXPECT_FALSE(ad->showAdFromRootViewController(root.get()));
  EXPECT_TRUE(ad->isAdValid());  // still there for a later show
}

TEST_F(AdSDKTest, ReleasedAdSendsNothingMore) {
  start();
  Recorder r;
  auto ad = load(r);
  IntrusivePtr<UIViewController> root(new UIViewController());
  ASSERT_TRUE(ad->showAdFromRootViewController(root.get()));
  // Drops the test's reference in mid-show. The ad must then leave the screen by itself, and even
  // the pending "visible" event must not reach the delegate.
  ad.reset();  // the glue replaced its ad
  EXPECT_EQ(root->presentedViewController(), nullptr);
  // Waits 50 times the 1 ms delay for an event that should not come.
  EXPECT_FALSE(UIHost::runUntil([&] { return r.events.size() > 1; }, 0.05));
  EXPECT_EQ(r.events, std::vector<std::string>{"load"});
}

TEST_F(AdSDKTest, ModelRewardIsKeptWhenTheRequestNamesOne) {
  start();
  Recorder r;
  RewardedVideoModel model;
  model.rewardName = "gem";
  model.rewardAmount = 3;
  auto ad = RewardedVideoAd::create("945000001", model);
  ad->setDelegate(&r);
  ad->loadAdData();
  ad->loadAdData();  // ignored while loading
  ASSERT_TRUE(UIHost::runUntil([&] { return !r.events.empty(); }, 5.0));
  IntrusivePtr<UIViewController> root(new UIViewController());
  ASSERT_TRUE(ad->showAdFromRootViewController(root.get()));
  ASSERT_TRUE(UIHost::runUntil([&] { return r.events.back() == "close"; }, 5.0));
  // Index 3 follows load, visible and finish. The model's own gem and 3 appear in place of the
  // default coin and 10.
  EXPECT_EQ(r.events[3], "reward true gem 3");
  // Both load calls are logged, but a single load outcome is delivered.
  EXPECT_EQ(SDKCallLog::count("loadAdData"), 2u);
  EXPECT_EQ(SDKCallLog::count("rewardedVideoAdDidLoad"), 1u);
}
