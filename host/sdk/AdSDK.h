#pragma once
// Simulator of the ad-network SDK for rewarded video: configuration with an application identifier,
// asynchronous start, and rewarded-video ads that load, show from a root view controller, play and report
// their events to a delegate. Work happens on the SDK's own thread; the start completion and every delegate
// event arrive on the main queue, in order.
//
// After a show the events are, by the configured play outcome:
//   finish: play finished (no error), server reward (verify flag), closed
//   skip:   skip tapped, closed
//   error:  play finished with an error, closed
#include <functional>
#include <memory>
#include <string>

#include "sdk/SDKSimulator.h"
#include "uikit/UIViewController.h"

enum class AdPlayOutcome { Finish, Skip, PlaybackError };

struct AdSDKBehaviour {
  double delaySeconds{0.02};
  bool startSucceeds{true};
  bool loadSucceeds{true};
  long loadErrorCode{20001};  // "no ad fill"
  AdPlayOutcome play{AdPlayOutcome::Finish};
  bool rewardVerified{true};
  // What the ad server grants when the reward description names none.
  std::string rewardName{"coin"};
  long rewardAmount{10};
};

enum AdSDKErrorCode : long {
  AdSDKErrorNotStarted = 40000,
  AdSDKErrorInvalidAppId = 40001,
  AdSDKErrorInvalidSlot = 40006,
  AdSDKErrorPlayback = 50001,
};

class AdSDKConfiguration {
 public:
  static AdSDKConfiguration* configuration();
  void setAppID(const std::string& appID);
  std::string appID() const;
};

class AdSDKManager {
 public:
  // The application identifier must be 7 decimal digits.
  static void startWithAsyncCompletionHandler(std::function<void(bool success, const SDKError* error)> completion);
  static bool isStarted();
  static void configure(const AdSDKBehaviour& behaviour);
  static AdSDKBehaviour behaviour();
  static void resetForTesting();
};

// The reward description handed to a rewarded-video request.
struct RewardedVideoModel {
  std::string userId;
  std::string rewardName;
  long rewardAmount{0};
  std::string extra;
};

class RewardedVideoAd;

class RewardedVideoAdDelegate {
 public:
  virtual ~RewardedVideoAdDelegate() = default;
  virtual void rewardedVideoAdDidLoad(RewardedVideoAd*) {}
  virtual void rewardedVideoAd_didFailWithError(RewardedVideoAd*, const SDKError&) {}
  virtual void rewardedVideoAdDidVisible(RewardedVideoAd*) {}
  virtual void rewardedVideoAdDidClose(RewardedVideoAd*) {}
  virtual void rewardedVideoAdDidClickSkip(RewardedVideoAd*) {}
  // error is null when playback finished normally.
  virtual void rewardedVideoAdDidPlayFinish_didFailWithError(RewardedVideoAd*, const SDKError* error) { (void)error; }
  virtual void rewardedVideoAdServerRewardDidSucceed_verify(RewardedVideoAd*, bool verify) { (void)verify; }
};

class RewardedVideoAd : public std::enable_shared_from_this<RewardedVideoAd> {
 public:
  // initWithSlotID:rewardedVideoModel:. Events stop when the last reference goes.
  static std::shared_ptr<RewardedVideoAd> create(const std::string& slotID, const RewardedVideoModel& model);
  ~RewardedVideoAd();

  // Not retained, like the platform's weak delegate: clear it before the delegate goes away.
  void setDelegate(RewardedVideoAdDelegate* delegate) { _delegate = delegate; }
  RewardedVideoAdDelegate* delegate() const { return _delegate; }

  // A load while one is running or the ad is on screen is ignored.
  void loadAdData();
  // Loaded and not yet shown.
  bool isAdValid() const { return _state == State::Loaded; }
  // Presents the ad over the root view controller; false when the ad is not loaded, there is no root, or the
  // root already presents something.
  bool showAdFromRootViewController(UIViewController* root);

  const std::string& slotID() const { return _slotID; }
  const RewardedVideoModel& rewardedVideoModel() const { return _model; }
  // Extra information about the ad served ("slot_id", "request_id", "state").
  SDKDictionary mediaExt() const;

 private:
  enum class State { Idle, Loading, Loaded, Showing, Closed, Failed };
  RewardedVideoAd(std::string slotID, RewardedVideoModel model) : _slotID(std::move(slotID)), _model(std::move(model)) {}
  void deliver(std::function<void(RewardedVideoAd*, RewardedVideoAdDelegate*)> event);
  void close();

  std::string _slotID;
  RewardedVideoModel _model;
  RewardedVideoAdDelegate* _delegate{nullptr};
  State _state{State::Idle};
  std::string _requestId;
  qn::IntrusivePtr<UIViewController> _presenter;
  qn::IntrusivePtr<UIViewController> _adController;
};
