// The rewarded-video ad service simulator.
#include "sdk/AdSDK.h"

#include <atomic>
#include <mutex>

#include "base/Log.h"
#include "sdk/SDKServiceThread.h"
#include "uikit/UIHost.h"

using qn::host::MainQueue;
using qn::host::SDKServiceThread;

namespace {

using Generation = std::shared_ptr<std::atomic<bool>>;

// Simulates a rewarded-video ad service: the SDK is started with an application id, then an ad is
// loaded, shown and closed, with its events sent to a delegate. All ads share this one state,
// guarded by its mutex, while each ad keeps its own load and display state. Requests wait on a
// worker thread and then hop to the main queue, where the ad is touched and its delegate called.
// An ad loads only after a successful start and shows only once loaded. A reset replaces the
// generation flag, which silences requests and events still queued.
struct AdState {
  std::mutex mutex;
  AdSDKBehaviour behaviour;
  std::string appID;
  bool started{false};
  uint64_t requests{0};
  std::unique_ptr<SDKServiceThread> worker;
  Generation alive{std::make_shared<std::atomic<bool>>(true)};
};

// Allocated once and never destroyed, so queued work can still reach the state while the process
// shuts down.
AdState& ad() {
  static auto* s = new AdState();
  return *s;
}

Generation generation() {
  std::lock_guard<std::mutex> lock(ad().mutex);
  return ad().alive;
}

// Works on a request on the SDK's thread after the service delay, unless the SDK was reset meanwhile.
void post(const Generation& gen, std::function<void()> work) {
  auto& s = ad();
  SDKServiceThread* thread = nullptr;
  double delay = 0;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // Drops a request whose generation ended between taking the flag and posting, before it can
    // start a new worker.
    if (gen != s.alive || !*gen) return;
    if (!s.worker) s.worker = std::make_unique<SDKServiceThread>();
    thread = s.worker.get();
    delay = s.behaviour.delaySeconds;
  }
  thread->post(delay, [gen, work = std::move(work)] {
    if (*gen) work();
  });
}

// The flag is tested when the block runs, so events queued before a reset are not delivered after
// it.
void toMain(const Generation& gen, std::function<void()> work) {
  MainQueue::async([gen, work = std::move(work)] {
    if (*gen) work();
  });
}

void recordAdCall(const std::string& name, SDKDictionary args = {}) { SDKCallLog::add(SDKCallRecord{"ad", name, std::move(args), false}); }

bool allDigits(const std::string& s, size_t n) {
  if (s.size() != n) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

// ---- configuration and start ----

AdSDKConfiguration* AdSDKConfiguration::configuration() {
  // The configuration object holds no data itself; the id lives in the shared state, where a reset
  // can clear it.
  static AdSDKConfiguration config;
  return &config;
}

void AdSDKConfiguration::setAppID(const std::string& appID) {
  std::lock_guard<std::mutex> lock(ad().mutex);
  ad().appID = appID;
}

std::string AdSDKConfiguration::appID() const {
  std::lock_guard<std::mutex> lock(ad().mutex);
  return ad().appID;
}

void AdSDKManager::startWithAsyncCompletionHandler(std::function<void(bool, const SDKError*)> completion) {
  // The id is read at the time of the call, so setting another one afterwards does not affect this
  // start.
  std::string appID = AdSDKConfiguration::configuration()->appID();
  recordAdCall("start", {{"appID", appID}});
  Generation gen = generation();
  post(gen, [gen, appID, completion] {
    SDKError error;
    bool succeeds;
    {
      // The lock is confined to this block because the success branch below takes the same
      // non-recursive mutex again.
      std::lock_guard<std::mutex> lock(ad().mutex);
      succeeds = ad().behaviour.startSucceeds;
    }
    // The id must be exactly 7 digits: "1234567" passes, "123456" does not. This is tested before
    // the configured refusal, so a bad id is reported even when starting is set to fail.
    if (!allDigits(appID, 7)) {
      error = {AdSDKErrorInvalidAppId, "invalid app id"};
    } else if (!succeeds) {
      error = {AdSDKErrorNotStarted, "start refused"};
    } else {
      std::lock_guard<std::mutex> lock(ad().mutex);
      // Without this comparison a start from before a reset could mark the fresh state as started.
      if (gen == ad().alive) ad().started = true;
    }
    toMain(gen, [completion, error] {
      // The error pointer refers to the block's own copy and is valid only during the call; a
      // completion that needs it later must copy the error.
      if (completion) completion(error.code == 0, error.code == 0 ? nullptr : &error);
      recordAdCall(error.code == 0 ? "start -> success" : "start -> failure", {{"code", std::to_string(error.code)}});
    });
  });
}

bool AdSDKManager::isStarted() {
  std::lock_guard<std::mutex> lock(ad().mutex);
  return ad().started;
}

void AdSDKManager::configure(const AdSDKBehaviour& behaviour) {
  std::lock_guard<std::mutex> lock(ad().mutex);
  ad().behaviour = behaviour;
}

AdSDKBehaviour AdSDKManager::behaviour() {
  std::lock_guard<std::mutex> lock(ad().mutex);
  return ad().behaviour;
}

void AdSDKManager::resetForTesting() {
  std::unique_ptr<SDKServiceThread> worker;
  {
    std::lock_guard<std::mutex> lock(ad().mutex);
    // Moved out so that the worker is destroyed without the mutex held, since its requests lock
    // that mutex too.
    worker = std::move(ad().worker);
    *ad().alive = false;
    ad().alive = std::make_shared<std::atomic<bool>>(true);
  }
  worker.reset();
  std::lock_guard<std::mutex> lock(ad().mutex);
  // Cleared only after the worker is gone, so no running request can write to the state
  // afterwards. Request numbers start again from 1.
  ad().behaviour = AdSDKBehaviour{};
  ad().appID.clear();
  ad().started = false;
  ad().requests = 0;
}

// ---- rewarded video ----

std::shared_ptr<RewardedVideoAd> RewardedVideoAd::create(const std::string& slotID, const RewardedVideoModel& model) {
  recordAdCall("createRewardedVideoAd", {{"slotID", slotID}, {"rewardName", model.rewardName},
                                   {"rewardAmount", std::to_string(model.rewardAmount)}});
  // The ad must be owned by a shared pointer from the start, because loading, showing and
  // delivering events call shared_from_this.
  return std::shared_ptr<RewardedVideoAd>(new RewardedVideoAd(slotID, model));
}

// Takes down an ad still on screen when its last reference goes, without animation and without a
// close event. The comparison leaves any other controller the presenter shows alone.
RewardedVideoAd::~RewardedVideoAd() {
  if (_presenter && _presenter->presentedViewController() == _adController.get()) {
    _presenter->dismissViewControllerAnimated_completion(false, nullptr);
  }
}

// Queues one event for the main thread. Only a weak reference is held, so an ad released in the
// meantime gets no event and no log entry. The delegate is looked up when the event runs, so one
// set after queuing receives it.
void RewardedVideoAd::deliver(std::function<void(RewardedVideoAd*, RewardedVideoAdDelegate*)> event) {
  std::weak_ptr<RewardedVideoAd> weak = shared_from_this();
  toMain(generation(), [weak, event] {
    if (auto self = weak.lock()) event(self.get(), self->_delegate);
  });
}

void RewardedVideoAd::loadAdData() {
  recordAdCall("loadAdData", {{"slotID", _slotID}});
  // Only these two states refuse a load; an idle, loaded, closed or failed ad may load again.
  if (_state == State::Loading || _state == State::Showing) {
    QN_LOGW("ad SDK: load ignored while the ad is loading or on screen");
    return;
  }
  _state = State::Loading;
  std::string slot = _slotID;
  std::weak_ptr<RewardedVideoAd> weak = shared_from_this();
  Generation gen = generation();
  // The worker gets a copy of the slot and a weak reference, and never touches the ad itself.
  post(gen, [gen, weak, slot] {
    SDKError error;
    std::string requestId;
    {
      std::lock_guard<std::mutex> lock(ad().mutex);
      if (!ad().started) {
        error = {AdSDKErrorNotStarted, "the SDK has not started"};
      } else if (!allDigits(slot, 9)) {
        error = {AdSDKErrorInvalidSlot, "invalid slot id"};
      } else if (!ad().behaviour.loadSucceeds) {
        error = {ad().behaviour.loadErrorCode, "no ad fill"};
      }
      // Failed loads use up a number as well: if the first load fails and the second succeeds, the
      // second carries "req-2".
      requestId = "req-" + std::to_string(++ad().requests);
    }
    toMain(gen, [weak, error, requestId] {
      auto self = weak.lock();
      if (!self) return;
      self->_requestId = requestId;
      if (error.code == 0) {
        // The state is set before the delegate is told, so the delegate may show the ad from
        // within the callback.
        self->_state = State::Loaded;
        if (self->_delegate) self->_delegate->rewardedVideoAdDidLoad(self.get());
        recordAdCall("rewardedVideoAdDidLoad");
      } else {
        self->_state = State::Failed;
        if (self->_delegate) self->_delegate->rewardedVideoAd_didFailWithError(self.get(), error);
        recordAdCall("rewardedVideoAd:didFailWithError:", {{"code", std::to_string(error.code)}});
      }
    });
  });
}

bool RewardedVideoAd::showAdFromRootViewController(UIViewController* root) {
  recordAdCall("showAdFromRootViewController", {{"root", root ? "yes" : "no"}});
  // A refused call changes nothing, so a loaded ad can be shown later from another controller. A
  // root that already presents something is refused.
  if (_state != State::Loaded || !root || root->presentedViewController()) return false;
  _state = State::Showing;
  _presenter = root;
  _adController = new UIViewController();
  root->presentViewController_animated_completion(_adController.get(), true, nullptr);
  // The outcome is fixed at the time of showing; configuring another behaviour while the ad plays
  // does not change it.
  AdSDKBehaviour b = AdSDKManager::behaviour();
  deliver([](RewardedVideoAd* self, RewardedVideoAdDelegate* d) {
    if (d) d->rewardedVideoAdDidVisible(self);
    recordAdCall("rewardedVideoAdDidVisible");
  });
  std::weak_ptr<RewardedVideoAd> weak = shared_from_this();
  Generation gen = generation();
  // The viewer watches (or skips) on the ad's side; the outcome comes back later.
  // The viewer's reaction reaches the main thread, where the ad may be released safely.
  post(gen, [gen, weak, b] { toMain(gen, [weak, b] {
    auto self = weak.lock();
    if (!self) return;
    switch (b.play) {
      case AdPlayOutcome::Finish:
        self->deliver([](RewardedVideoAd* ad, RewardedVideoAdDelegate* d) {
          if (d) d->rewardedVideoAdDidPlayFinish_didFailWithError(ad, nullptr);
          recordAdCall("rewardedVideoAdDidPlayFinish:didFailWithError:", {{"error", "none"}});
        });
        // The reward is a separate event queued after the finish event. An ad created without a
        // reward name takes both name and amount from the behaviour; one created with a name keeps
        // its own amount, even zero.
        self->deliver([b](RewardedVideoAd* ad, RewardedVideoAdDelegate* d) {
          if (ad->_model.rewardName.empty()) {
            ad->_model.rewardName = b.rewardName;
            ad->_model.rewardAmount = b.rewardAmount;
          }
          if (d) d->rewardedVideoAdServerRewardDidSucceed_verify(ad, b.rewardVerified);
          recordAdCall("rewardedVideoAdServerRewardDidSucceed:verify:", {{"verify", b.rewardVerified ? "true" : "false"}});
        });
        break;
      // Skipping sends no finish and no reward event, only the close that follows every outcome.
      case AdPlayOutcome::Skip:
        self->deliver([](RewardedVideoAd* ad, RewardedVideoAdDelegate* d) {
          if (d) d->rewardedVideoAdDidClickSkip(ad);
          recordAdCall("rewardedVideoAdDidClickSkip");
        });
        break;
      case AdPlayOutcome::PlaybackError:
        self->deliver([](RewardedVideoAd* ad, RewardedVideoAdDelegate* d) {
          SDKError error{AdSDKErrorPlayback, "playback failed"};
          if (d) d->rewardedVideoAdDidPlayFinish_didFailWithError(ad, &error);
          recordAdCall("rewardedVideoAdDidPlayFinish:didFailWithError:", {{"error", std::to_string(error.code)}});
        });
        break;
    }
    // Queued last, so closing follows the outcome events. The ad is closed before the delegate
    // hears of it, which lets the delegate load the next video from the callback.
    self->deliver([](RewardedVideoAd* ad, RewardedVideoAdDelegate* d) {
      ad->close();
      if (d) d->rewardedVideoAdDidClose(ad);
      recordAdCall("rewardedVideoAdDidClose");
    });
  }); });
  return true;
}

void RewardedVideoAd::close() {
  _state = State::Closed;
  // Dismisses only if the presenter still shows this ad's controller. Dropping both references
  // afterwards makes a second call, or the destructor, dismiss nothing.
  if (_presenter && _presenter->presentedViewController() == _adController.get()) {
    _presenter->dismissViewControllerAnimated_completion(true, nullptr);
  }
  _presenter.reset();
  _adController.reset();
}

SDKDictionary RewardedVideoAd::mediaExt() const {
  // Indexed by the numeric value of the state, so the names must stay in the order of the State
  // enumerators.
  static const char* names[] = {"idle", "loading", "loaded", "showing", "closed", "failed"};
  return {{"slot_id", _slotID}, {"request_id", _requestId}, {"state", names[static_cast<int>(_state)]}};
}
