#pragma once
// SDKWrapper: the game's glue between script messages and the two outside services, the account and
// payment SDK and the rewarded-video ad SDK. It receives every message scripts send on the message
// channel, calls the SDK the message names, and sends the outcome back as a message of its own. It also
// creates the service classes of the bundle's "service.json" and forwards the application's life-cycle
// callbacks to them.
//
// Replies to script always leave from the main queue, whatever thread an SDK completes on, so nothing
// enters the script engine off the main thread.
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "game/GameSettings.h"
#include "game/SDKServices.h"
#include "sdk/AdSDK.h"

namespace qn {
namespace game {

// A platform exception raised while the glue loads its service list (name and reason as the platform
// reports them); nothing in the application catches it.
class GlueException : public std::runtime_error {
 public:
  GlueException(std::string name, std::string reason)
      : std::runtime_error(name + ": " + reason), _name(std::move(name)), _reason(std::move(reason)) {}
  const std::string& name() const { return _name; }
  const std::string& reason() const { return _reason; }

 private:
  std::string _name;
  std::string _reason;
};

// Keys and values in insertion order (the glue's replies are small dictionaries).
using GlueDictionary = std::vector<std::pair<std::string, std::string>>;

class SDKWrapper final : public RewardedVideoAdDelegate {
 public:
  // The shared instance, made once from the main bundle's service list and settings (may raise).
  static SDKWrapper* shared();
  // Drops the shared instance (tests).
  static void destroyShared();

  // Loads the service list of resourceDir ("service.json"); raises GlueException as described there.
  SDKWrapper(const std::string& resourceDir, GameSettings settings);
  ~SDKWrapper() override;
  SDKWrapper(const SDKWrapper&) = delete;
  SDKWrapper& operator=(const SDKWrapper&) = delete;

  // Life cycle (from the application delegate). Launch also installs the message dispatcher as the
  // receiver of the message channel (JsbBridge).
  bool application_didFinishLaunchingWithOptions(UIApplication* application, const UIApplicationLaunchOptions& options);
  void applicationDidBecomeActive(UIApplication* application);
  void applicationWillResignActive(UIApplication* application);
  void applicationDidEnterBackground(UIApplication* application);
  void applicationWillEnterForeground(UIApplication* application);
  void applicationWillTerminate(UIApplication* application);
  void applicationDidReceiveMemoryWarning(UIApplication* application);

  // The message dispatcher: every script message arrives here (main thread).
  void handleScriptMessage(const std::string& name, const std::string& arg);

  void sdkInit();
  void login();
  void enterGame(const std::string& roleJson);
  void createRole(const std::string& roleJson);
  void levelUp(const std::string& roleJson);
  void pay(const std::string& payJson);
  void TTRewardVideoAd(const std::string& json);

  // Role information under the account SDK's keys; empty when the text is not a JSON object.
  static SDKDictionary paraseGameJson(const std::string& json);
  // Pretty-printed JSON text; empty (logged) when a text is not valid UTF-8.
  static std::string converDictToJson(const GlueDictionary& dict);
  // The product table: price text -> product identifier.
  const GlueDictionary& configMap() const { return _configMap; }
  std::string getConfigMap(const std::string& key) const;
  void loadRewardVideoAdWithSlotID(const std::string& slotID);
  void showRewardVideoAd();
  // Configures the ad SDK with its application identifier and starts it.
  void setupAdSDK(const std::string& appID);

  const std::vector<std::unique_ptr<SDKService>>& serviceInstances() const { return _serviceInstances; }
  const std::shared_ptr<RewardedVideoAd>& rewardedVideoAd() const { return _rewardedVideoAd; }
  const GameSettings& settings() const { return _settings; }

  // Rewarded-video delegate.
  void rewardedVideoAdDidLoad(RewardedVideoAd* ad) override;
  void rewardedVideoAd_didFailWithError(RewardedVideoAd* ad, const SDKError& error) override;
  void rewardedVideoAdDidClose(RewardedVideoAd* ad) override;
  void rewardedVideoAdDidClickSkip(RewardedVideoAd* ad) override;
  void rewardedVideoAdDidPlayFinish_didFailWithError(RewardedVideoAd* ad, const SDKError* error) override;
  void rewardedVideoAdServerRewardDidSucceed_verify(RewardedVideoAd* ad, bool verify) override;

  // The values that never go to the log in clear.
  static bool isSecretKey(const std::string& key);

 private:
  void loadSDKClass(const std::string& resourceDir);
  void roleEvent(const std::string& roleJson, int eventCode, const char* doneLog, const char* replyName);
  // Moves to the main queue, then sends to script.
  static void replyToScript(const std::string& name, const std::string& arg);
  void replyAdEvent(const char* value);

  GameSettings _settings;
  GlueDictionary _configMap;
  std::vector<std::unique_ptr<SDKService>> _serviceInstances;
  std::shared_ptr<RewardedVideoAd> _rewardedVideoAd;
  std::shared_ptr<int> _alive;  // completions hold a weak reference and do nothing once the glue is gone
};

}  // namespace game
}  // namespace qn
