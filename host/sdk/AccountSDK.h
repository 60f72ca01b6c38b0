#pragma once
// Simulator of the account and payment SDK the game glue calls: launch and open-URL forwarding,
// initialisation with the game's identifiers, login, role events (create role 0, enter game 1, level up 2)
// and purchases. Requests are worked on by the SDK's own thread after a delay. The login completions run on
// that thread (the glue moves them to the main queue itself); every other completion runs on the main queue.
#include <functional>
#include <memory>
#include <string>

#include "sdk/SDKSimulator.h"
#include "uikit/UIApplication.h"

enum class AccountSDKOutcome { Success, Failure, Cancel };

struct AccountSDKBehaviour {
  double delaySeconds{0.02};  // service latency of each request
  AccountSDKOutcome initOutcome{AccountSDKOutcome::Success};
  AccountSDKOutcome loginOutcome{AccountSDKOutcome::Success};
  AccountSDKOutcome roleEventOutcome{AccountSDKOutcome::Success};  // Cancel counts as Failure
  AccountSDKOutcome payOutcome{AccountSDKOutcome::Success};
  std::string uid{"10001"};
  std::string urlScheme{"quarnsdk"};  // open-URL requests of this scheme are the SDK's
};

// Role-information keys of this SDK.
extern const char* const kAccountSDKRoleId;      // "role_id"
extern const char* const kAccountSDKRoleName;    // "role_name"
extern const char* const kAccountSDKRoleLevel;   // "role_level"
extern const char* const kAccountSDKVipLevel;    // "vip_level"
extern const char* const kAccountSDKServerCode;  // "server_id"
extern const char* const kAccountSDKServerName;  // "server_name"

enum AccountSDKRoleEvent : int {
  AccountSDKRoleEventCreateRole = 0,
  AccountSDKRoleEventEnterGame = 1,
  AccountSDKRoleEventLevelUp = 2,
};

enum AccountSDKErrorCode : long {
  AccountSDKErrorNotInitialised = 1001,
  AccountSDKErrorNotLoggedIn = 1002,
  AccountSDKErrorInvalidArgument = 1003,
  AccountSDKErrorCancelled = 1004,
  AccountSDKErrorService = 1005,
};

struct AccountSDKOrder {
  std::string orderId;
  std::string testFlag;
  std::string productId;
  std::string price;  // decimal text, more than zero
  std::string gold;   // whole number text
  std::string productDescription;
  std::string extraInfo;
  SDKDictionary roleInfo;
};

class AccountSDK {
 public:
  static AccountSDK* shared();

  void configure(const AccountSDKBehaviour& behaviour);
  AccountSDKBehaviour behaviour() const;
  // Default behaviour, no login, requests in flight dropped.
  void resetForTesting();

  bool application_didFinishLaunchingWithOptions(UIApplication* application, const UIApplicationLaunchOptions& options);
  // True when the URL belongs to the SDK (its scheme).
  bool application_openURL_options(UIApplication* application, const std::string& url,
                                   const UIApplicationOpenURLOptions& options);

  // The key must be 32 lower-case hexadecimal digits and the application number 18 decimal digits.
  void initWithSiteId_appKey_aid(const std::string& siteId, const std::string& appKey, const std::string& aid,
                                 std::function<void()> success, std::function<void(const SDKError&)> failure = nullptr);
  // The result carries "uid" and "sessionid". Needs a finished initialisation.
  void loginWithSuccess(std::function<void(const SDKDictionary& result)> success,
                        std::function<void(const SDKError&)> failure = nullptr);
  // Needs a login; the role information needs the role id and server code keys.
  void reportRoleEvent(int eventCode, const SDKDictionary& roleInfo, std::function<void()> success,
                       std::function<void(const SDKError&)> failure = nullptr);
  // Needs a login. inProgress runs once the order is accepted, then exactly one of the other three.
  void payWithOrder(const AccountSDKOrder& order, std::function<void()> inProgress, std::function<void()> success,
                    std::function<void(const SDKError&)> failure, std::function<void()> cancelled);

  bool isInitialised() const;
  bool isLoggedIn() const;

  struct Impl;

 private:
  AccountSDK();
  std::unique_ptr<Impl> _impl;
};
