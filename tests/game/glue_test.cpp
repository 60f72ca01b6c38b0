// The game glue driven by the account and ad SDK simulators: the messages scripts send, the replies they
// get back (always on the main thread), what reaches the SDKs, and the service list.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../application/ApplicationSupport.h"
#include "support/TempDir.h"
#include "game/GameSettings.h"
#include "game/SDKServices.h"
#include "game/SDKWrapper.h"
#include "platform/apple/JsbBridge.h"
#include "sdk/AccountSDK.h"
#include "sdk/AdSDK.h"
#include "sdk/SDKSimulator.h"
#include "uikit/UIKit.h"

namespace qn {
namespace game {
namespace {

namespace fs = std::filesystem;

// Shared by all RecordingService instances, so one list shows the order of calls across services.
// It outlives a single test, so a test that reads it clears it first.
std::vector<std::string>& serviceCalls() {
  static std::vector<std::string> calls;
  return calls;
}

// Each instance takes the next number from the static counter and puts it in its entries. With the
// counter reset to 0, "terminate1" comes from the first instance made and "memory2" from the
// second.
class RecordingService : public SDKService {
 public:
  RecordingService() : id(++created) {}
  void applicationWillTerminate(UIApplication*) override { serviceCalls().push_back("terminate" + std::to_string(id)); }
  void applicationDidReceiveMemoryWarning(UIApplication*) override {
    serviceCalls().push_back("memory" + std::to_string(id));
  }
  static int created;
  int id;
};
int RecordingService::created = 0;

// A resource directory holding the given service list (or none).
std::string resourceDirWith(const std::string& serviceJson, bool writeFile = true) {
  fs::path dir = qn::test::makeTempDir("glue");
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the caller gets the path. With writeFile false the directory stays empty and serviceJson is
  // not used.
  if (writeFile) std::ofstream(dir / "service.json") << serviceJson;
  return dir.string();
}

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(QUARN_SOURCE_DIR) + "/tests/game/data/services/" + name);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Reply {
  std::string name;
  std::string arg;
  bool onMainThread;
};

// Where the message channel delivers to script, standing in for the script-side bridge object.
std::vector<Reply>* gReplies = nullptr;
// A plain function, so it finds the running fixture through gReplies and drops the reply when that
// is null. The thread is noted at delivery, because by the time a test looks, the check would
// describe the test's own thread.
void captureReply(const std::string& name, const std::string& arg) {
  if (gReplies != nullptr) gReplies->push_back(Reply{name, arg, host::UIHost::isMainThread()});
}

class LaunchDelegate : public UIApplicationDelegate {
 public:
  bool application_didFinishLaunchingWithOptions(UIApplication*, const UIApplicationLaunchOptions&) override {
    win = new UIWindow(UIScreen::mainScreen()->bounds());
    win->setRootViewController(new UIViewController());
    win->makeKeyAndVisible();
    return true;
  }
  UIWindow* window() const override { return win.get(); }
  qn::IntrusivePtr<UIWindow> win;
};

// Launches a simulated app around one SDKWrapper, sends it messages as a script would and collects
// the replies. Replies arrive later, so a test waits with waitForReplies when it expects one and
// with settle when only the SDK's record shows that the work is done.
class GlueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Host and simulators are reset before anything is configured, so each test starts from the
    // same state whatever ran before it.
    host::UIHost::reset();
    host::resetSDKSimulators();
    AccountSDKBehaviour account;
    // A short delay keeps the SDK's answers asynchronous, as the waits expect, while staying far
    // below their 5-second limit.
    account.delaySeconds = 0.001;
    AccountSDK::shared()->configure(account);
    AdSDKBehaviour ad;
    ad.delaySeconds = 0.001;
    AdSDKManager::configure(ad);
    SDKServiceRegistry::registerClass("RecordingService", [] { return std::make_unique<RecordingService>(); });
    // Launch looks the delegate up by this name, so the registration has to come first.
    UIApplicationRegisterDelegateClass("GlueLaunch", [] { return qn::IntrusivePtr<UIApplicationDelegate>(new LaunchDelegate()); });
    ASSERT_TRUE(host::UIHost::launch("GlueLaunch"));
    // The target is set before the sink that writes to it, and both before the wrapper exists, so
    // no early reply is lost.
    gReplies = &replies;
    JsbBridge::setScriptSink(&captureReply);
    // An empty service list is valid and creates no services, which leaves only the message
    // handling under test.
    glue = std::make_unique<SDKWrapper>(resourceDirWith(R"({"serviceClasses": []})"), settings);
    glue->application_didFinishLaunchingWithOptions(UIApplication::sharedApplication(), {});
  }
  void TearDown() override {
    // The wrapper goes first, while the bridge, simulators and host it works with are still set
    // up. gReplies is cleared only after the sink is removed, and before the vector it points to
    // is destroyed with the fixture.
    glue.reset();
    JsbBridge::setScriptSink(nullptr);
    JsbBridge::sharedInstance()->setCallback(nullptr);
    gReplies = nullptr;
    host::resetSDKSimulators();
    host::UIHost::reset();
  }

  // What a script's sendToNative does.
  void send(const std::string& name, const std::string& arg = "") { ASSERT_TRUE(callPlatformStringMethod(name, arg)); }
  // Counts all replies since the last clear, not new ones, so a second message without a clear
  // needs n = 2. It returns true as soon as n is reached, so more replies may still follow.
  bool waitForReplies(size_t n) {
    return host::UIHost::runUntil([&] { return replies.size() >= n; }, 5.0);
  }
  // Waits until the SDK reported an outcome, then lets the main queue run what it queued.
  void settle(const std::string& record) {
    ASSERT_TRUE(host::UIHost::runUntil([&] { return SDKCallLog::count(record) > 0; }, 5.0)) << record;
    // The record can appear before the glue's own follow-up work has run on the main queue.
    // Waiting for an empty queue lets that work finish, so a later check that no reply came is
    // meaningful.
    host::UIHost::runUntil([] { return host::MainQueue::pending() == 0; }, 1.0);
    host::MainQueue::drain();
  }
  void initAndLogin() {
    send("sdkInit");
    ASSERT_TRUE(waitForReplies(1));
    send("login");
    ASSERT_TRUE(waitForReplies(2));
    // Drops the replies to init and login so that tests count from zero. The SDK call log keeps
    // its records of both.
    replies.clear();
  }
  // Each match overwrites the one before, so the newest call wins even when the log was not
  // cleared. Without a match the result is an empty dictionary.
  SDKDictionary lastArgs(const std::string& name) {
    SDKDictionary args;
    for (const auto& r : SDKCallLog::records()) {
      if (r.name == name) args = r.args;
    }
    return args;
  }

  // Passed to the wrapper and also used for the expected values, so the tests follow a change of
  // the defaults.
  GameSettings settings;
  std::unique_ptr<SDKWrapper> glue;
  std::vector<Reply> replies;
};

TEST_F(GlueTest, SdkInitRepliesOnTheMainThreadAndKeepsTheKeyOutOfTheLog) {
  test::LogCapture log{test::LogCapture::wholeLines()};
  send("sdkInit", "ignored");
  ASSERT_TRUE(waitForReplies(1));
  ASSERT_EQ(replies.size(), 1U);
  EXPECT_EQ(replies[0].name, "sdkInit");
  EXPECT_EQ(replies[0].arg, "");
  EXPECT_TRUE(replies[0].onMainThread);
  EXPECT_GE(log.find("oc ——————这是一条日志信息   响应  js 消息, 参数1: sdkInit, 参数2: ignored"), 0);
  EXPECT_GE(log.find("[ js call sdk init]"), 0);
  EXPECT_GE(log.find("[ SDK Log ] 初始化成功"), 0);
  // The key has to reach the SDK unchanged, which makes its absence from the log below a real
  // check rather than a sign that it was never used.
  SDKDictionary init = lastArgs("init");
  EXPECT_EQ(init["siteId"], "tkrav_ios");
  EXPECT_EQ(init["appKey"], settings.appKey);
  EXPECT_EQ(init["aid"], settings.appNumber);
  EXPECT_EQ(log.joined().find(settings.appKey), std::string::npos);
}

TEST_F(GlueTest, FailedInitGivesNoReply) {
  // Starting from the current behaviour changes only the outcome and keeps the short delay from
  // SetUp.
  AccountSDKBehaviour b = AccountSDK::shared()->behaviour();
  b.initOutcome = AccountSDKOutcome::Failure;
  AccountSDK::shared()->configure(b);
  send("sdkInit");
  // There is no reply to wait for, so the SDK's own record marks the end of the attempt.
  settle("init -> failure");
  EXPECT_TRUE(replies.empty());
}

TEST_F(GlueTest, LoginRepliesWithUidSiteAndSessionButLogsNeitherInClear) {
  send("sdkInit");
  ASSERT_TRUE(waitForReplies(1));
  // Capture starts after init, so the searches below cover only what the login logs.
  test::LogCapture log{test::LogCapture::wholeLines()};
  send("login");
  ASSERT_TRUE(waitForReplies(2));
  const Reply& r = replies[1];
  EXPECT_EQ(r.name, "login");
  EXPECT_TRUE(r.onMainThread);  // the SDK completes a login on its own thread
  rapidjson::Document doc;
  doc.Parse(r.arg.c_str());
  ASSERT_TRUE(doc.IsObject()) << r.arg;
  EXPECT_STREQ(doc["uid"].GetString(), "10001");
  EXPECT_STREQ(doc["site"].GetString(), "tkrav_ios");
  const std::string session = doc["sessionid"].GetString();
  EXPECT_FALSE(session.empty());
  // "(null)" is the text a missing value turns into, so a non-empty check alone would accept a
  // lost session.
  EXPECT_NE(session, "(null)");
  const std::string all = log.joined();
  EXPECT_GE(log.find("[ SDK Log ] 登录成功 = "), 0);
  EXPECT_GE(log.find("[ SDK Log ] 回传给游戏 = "), 0);
  EXPECT_EQ(all.find("10001"), std::string::npos) << all;
  EXPECT_EQ(all.find(session), std::string::npos) << all;
  EXPECT_NE(all.find("tkrav_ios"), std::string::npos);  // the rest of the reply is still logged
}

TEST_F(GlueTest, RoleEventsReportTheRoleAndReply) {
  initAndLogin();
  struct Case {
    const char* message;
    const char* code;
    const char* doneLog;
  };
  const Case cases[] = {{"enterGame", "1", "[ SDK Log ] 登录上报完成"},
                        {"createRole", "0", "[ SDK Log ] 创角上报完成"},
                        {"levelUp", "2", "[ SDK Log ] 升级上报完成"}};
  for (const Case& c : cases) {
    test::LogCapture log{test::LogCapture::wholeLines()};
    replies.clear();
    // level and sid are JSON numbers here but reach the SDK as the strings "12" and "3". The vip
    // level is left out on purpose to show what a missing key becomes.
    send(c.message, R"({"roleid":"r7","rolename":"Ann","level":12,"sid":3,"sname":"S3"})");
    ASSERT_TRUE(waitForReplies(1)) << c.message;
    EXPECT_EQ(replies[0].name, c.message);
    EXPECT_EQ(replies[0].arg, "");
    EXPECT_TRUE(replies[0].onMainThread);
    EXPECT_GE(log.find(c.doneLog), 0) << c.message;
    SDKDictionary args = lastArgs("roleEvent");
    EXPECT_EQ(args["event"], c.code);
    EXPECT_EQ(args[kAccountSDKRoleId], "r7");
    EXPECT_EQ(args[kAccountSDKRoleName], "Ann");
    EXPECT_EQ(args[kAccountSDKRoleLevel], "12");
    EXPECT_EQ(args[kAccountSDKVipLevel], "(null)");  // missing keys become "(null)"
    EXPECT_EQ(args[kAccountSDKServerCode], "3");
    EXPECT_EQ(args[kAccountSDKServerName], "S3");
  }
}

TEST_F(GlueTest, MalformedRoleJsonStillCallsTheSdkWithEmptyRoleInformation) {
  initAndLogin();
  // The text does not parse, yet the event is still reported. The simulator refuses it for lack of
  // role data, and a refused event gives the script no reply.
  send("enterGame", "{not json");
  settle("roleEvent -> failure");
  SDKDictionary args = lastArgs("roleEvent");
  EXPECT_EQ(args.size(), 1U);  // the event code only
  EXPECT_TRUE(replies.empty());
}

TEST_F(GlueTest, PurchasesGoToTheSdkWithProductAndGoldAndReplyNothing) {
  initAndLogin();
  const std::string prefix = settings.productPrefix;
  struct Case {
    std::string json;
    std::string productId;
    std::string price;
    std::string gold;
    std::string extra;
  };
  // Gold is the whole part of money times 10: "648" gives 6480, and 6.5 gives 60, not 65, while
  // the price keeps "6.5". Known product numbers get the prefix, an unknown id such as
  // com.other.product.99 passes unchanged, and a missing ext becomes "(null)".
  const Case cases[] = {
      {R"({"cd_order_id":"o1","productid":"648","money":"648","test":0,"ext":"x","roleid":"r","sid":"1"})",
       prefix + "648", "648", "6480", "x"},
      {R"({"cd_order_id":"o2","productid":"6","money":"6","ext":"y","roleid":"r","sid":"1"})", prefix + "6", "6", "60",
       "y"},
      {R"({"cd_order_id":"o3","productid":"6","money":6.5,"roleid":"r","sid":"1"})", prefix + "6", "6.5", "60",
       "(null)"},
      {R"({"cd_order_id":"o4","productid":"com.other.product.99","money":"99","roleid":"r","sid":"1"})",
       "com.other.product.99", "99", "990", "(null)"},
  };
  for (const Case& c : cases) {
    test::LogCapture log{test::LogCapture::wholeLines()};
    // Without this, the "pay -> success" record of the previous row would end settle at once,
    // before this row's purchase is done.
    SDKCallLog::clear();
    send("pay", c.json);
    settle("pay -> success");
    SDKDictionary args = lastArgs("pay");
    EXPECT_EQ(args["productId"], c.productId) << c.json;
    EXPECT_EQ(args["price"], c.price) << c.json;
    EXPECT_EQ(args["gold"], c.gold) << c.json;
    EXPECT_EQ(args["extra"], c.extra) << c.json;
    EXPECT_EQ(args[kAccountSDKRoleId], "r");
    EXPECT_GE(log.find("pay gameJson:" + c.json), 0);
    EXPECT_GE(log.find("[ SDK Log ] 充值中"), 0);
    EXPECT_GE(log.find("[ SDK Log ] 充值成功"), 0);
  }
  EXPECT_TRUE(replies.empty());

  SDKCallLog::clear();
  send("pay", "[not an object]");
  send("pay", "{broken");
  // Neither text yields a JSON object, so no outcome will be recorded to wait for; draining the
  // queue is enough to run any work the messages left there.
  host::MainQueue::drain();
  EXPECT_EQ(SDKCallLog::count("pay"), 0U);
}

TEST_F(GlueTest, PurchaseOutcomesAreOnlyLogged) {
  initAndLogin();
  struct Case {
    AccountSDKOutcome outcome;
    const char* record;
    const char* line;
  };
  const Case cases[] = {{AccountSDKOutcome::Failure, "pay -> failure", "[ SDK Log ] 充值失败"},
                        {AccountSDKOutcome::Cancel, "pay -> cancel", "[ SDK Log ] 充值取消"}};
  for (const Case& c : cases) {
    AccountSDKBehaviour b = AccountSDK::shared()->behaviour();
    b.payOutcome = c.outcome;
    AccountSDK::shared()->configure(b);
    test::LogCapture log{test::LogCapture::wholeLines()};
    // Each row must wait for its own outcome and find its own log line, so both the call log and
    // the capture start afresh.
    SDKCallLog::clear();
    send("pay", R"({"cd_order_id":"o","productid":"6","money":"6","roleid":"r","sid":"1"})");
    settle(c.record);
    EXPECT_GE(log.find(c.line), 0) << c.record;
  }
  EXPECT_TRUE(replies.empty());
}

TEST_F(GlueTest, AGoldAmountNeverWraps) {
  initAndLogin();
  // 2147483647 is the largest signed 32-bit value, so ten times it, 21474836470, is right only if
  // the product is computed in a wider type.
  send("pay", R"({"cd_order_id":"o","productid":"x","money":"2147483647","roleid":"r","sid":"1"})");
  settle("pay -> failure");  // the SDK refuses a price that large, but sees the amount the glue computed
  EXPECT_EQ(lastArgs("pay")["gold"], "21474836470");
}

// Adds a started ad SDK to the fixture. Starting is asynchronous, so SetUp waits for it before a
// test may request an ad.
class RewardedVideoTest : public GlueTest {
 protected:
  void SetUp() override {
    GlueTest::SetUp();
    glue->setupAdSDK(settings.adAppId);
    ASSERT_TRUE(host::UIHost::runUntil([] { return AdSDKManager::isStarted(); }, 5.0));
  }
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (const Reply& r : replies) {
      EXPECT_EQ(r.name, "TTRewardVideoAd-js");
      EXPECT_TRUE(r.onMainThread);
      rapidjson::Document doc;
      doc.Parse(r.arg.c_str());
      // A reply that is not an object or has no event turns into "?", so it shows up as a mismatch
      // in the compared list instead of reading a member that does not exist.
      out.push_back(doc.IsObject() && doc.HasMember("event") ? doc["event"].GetString() : "?");
    }
    return out;
  }
};

TEST_F(RewardedVideoTest, OutcomesReplyAsEvents) {
  struct Case {
    const char* name;
    bool load;
    AdPlayOutcome play;
    bool verified;
    std::vector<std::string> expected;
  };
  // A loaded ad ends with "close" after its result, whereas one that never loads gives "fail"
  // alone. "fail" therefore covers three causes: an unverified reward, a playback error and no
  // fill. The skipped row has verification on, yet gives no award.
  const Case cases[] = {
      {"verified reward", true, AdPlayOutcome::Finish, true, {"award", "close"}},
      {"unverified reward", true, AdPlayOutcome::Finish, false, {"fail", "close"}},
      {"skipped", true, AdPlayOutcome::Skip, true, {"skip", "close"}},
      {"playback error", true, AdPlayOutcome::PlaybackError, true, {"fail", "close"}},
      {"no fill", false, AdPlayOutcome::Finish, true, {"fail"}},
  };
  for (const Case& c : cases) {
    AdSDKBehaviour b = AdSDKManager::behaviour();
    b.loadSucceeds = c.load;
    b.play = c.play;
    b.rewardVerified = c.verified;
    AdSDKManager::configure(b);
    replies.clear();
    SDKCallLog::clear();
    test::LogCapture log{test::LogCapture::wholeLines()};
    send("TTRewardVideoAd", R"({"rewardVideo_CodeId":"123"})");
    ASSERT_TRUE(waitForReplies(c.expected.size())) << c.name;
    // Nothing further arrives once the ad is done.
    host::UIHost::runUntil([] { return false; }, 0.05);
    // The whole list is compared, so order counts and an extra event that arrived during the pause
    // above fails the row.
    EXPECT_EQ(events(), c.expected) << c.name;
    EXPECT_EQ(lastArgs("createRewardedVideoAd")["slotID"], settings.rewardSlotId) << c.name;
    EXPECT_GE(log.find("[ js call sdk TTRewardVideoAd]"), 0);
    EXPECT_GE(log.find("[SDK LOG] call TTRewardVideoAd"), 0);
    // The verification line is expected only where an ad loaded and played to its end, and there
    // for a refused reward too, as "verify:false".
    if (c.play == AdPlayOutcome::Finish && c.load) {
      EXPECT_GE(log.find(std::string("verify:") + (c.verified ? "true" : "false") + " rewardName:coin rewardMount:10"), 0)
          << c.name;
    }
    if (!c.load) {
      EXPECT_GE(log.find("error code : 20001 , error message : no ad fill"), 0);
    }
  }
}

TEST_F(RewardedVideoTest, MalformedRequestLoadsNoAd) {
  send("TTRewardVideoAd", "nope");
  // The condition is never true, so this runs the main loop for the full 0.05 seconds and gives an
  // unwanted call or reply time to appear.
  host::UIHost::runUntil([] { return false; }, 0.05);
  EXPECT_EQ(SDKCallLog::count("createRewardedVideoAd"), 0U);
  EXPECT_TRUE(replies.empty());
}

TEST_F(GlueTest, UnknownMessagesAreIgnored) {
  test::LogCapture log{test::LogCapture::wholeLines()};
  send("openShop", "{}");
  send("", "");
  send(std::string("login\xff"), "");  // not UTF-8: the name arrives as nil and matches nothing
  host::UIHost::runUntil([] { return false; }, 0.05);
  EXPECT_TRUE(replies.empty());
  // Checks for any account SDK call at all, so a name that merely resembles "login" must not start
  // one.
  EXPECT_TRUE(SDKCallLog::names("account").empty());
  EXPECT_GE(log.find("参数1: openShop, 参数2: {}"), 0);
  EXPECT_GE(log.find("参数1: (null), 参数2: "), 0);
}

TEST_F(GlueTest, JsonRepliesAreFormattedAndInvalidTextFails) {
  EXPECT_EQ(SDKWrapper::converDictToJson({{"event", "award"}}), "{\n  \"event\" : \"award\"\n}");
  // The formatter escapes the slash as well as the quote, and keeps an empty value as "" rather
  // than dropping its key.
  EXPECT_EQ(SDKWrapper::converDictToJson({{"a", "x\"y/z"}, {"b", ""}}),
            "{\n  \"a\" : \"x\\\"y\\/z\",\n  \"b\" : \"\"\n}");
  test::LogCapture log{test::LogCapture::wholeLines()};
  // These bytes are not valid UTF-8. The failure comes back as an empty string with a log line,
  // not as an exception.
  EXPECT_EQ(SDKWrapper::converDictToJson({{"bad", std::string("\xff\xfe")}}), "");
  EXPECT_GE(log.find("转换失败："), 0);
  // "648" is in the product map and gets the prefix; "7" is not and comes back as given, the same
  // rule the purchase test sees with a foreign product id.
  EXPECT_EQ(glue->getConfigMap("648"), settings.productPrefix + "648");
  EXPECT_EQ(glue->getConfigMap("7"), "7");
  EXPECT_EQ(glue->configMap().size(), 13U);
}

// ---- service list ----

TEST(GlueServices, BrokenServiceListsRaiseAtLoad) {
  struct Case {
    std::string content;
    bool file;
    std::string name;
    std::string reason;
  };
  // A missing file, a missing or unusable list and an unknown class each raise their own name and
  // reason. Malformed JSON is not told apart from a list that is absent or not an array.
  const Case cases[] = {
      {"", false, "NSInvalidArgumentException", "data parameter is nil"},
      {fixture("nolist.json"), true, "JSON Exception", "serviceClasses not found"},
      {fixture("malformed.json"), true, "JSON Exception", "serviceClasses not found"},
      {fixture("notarray.json"), true, "JSON Exception", "serviceClasses not found"},
      {fixture("unknown.json"), true, "Cass Exception", "class 'NoSuchService' not found"},
  };
  for (const Case& c : cases) {
    std::string dir = resourceDirWith(c.content, c.file);
    try {
      SDKWrapper glue(dir, GameSettings());
      // Reached only if the constructor returns, since the list is read and its classes are
      // created during construction.
      ADD_FAILURE() << "no exception for " << c.content;
    } catch (const GlueException& e) {
      EXPECT_EQ(e.name(), c.name) << c.content;
      EXPECT_EQ(e.reason(), c.reason) << c.content;
    }
  }
}

TEST(GlueServices, ServicesAreCreatedInListOrderAndHearTheLifeCycle) {
  SDKServiceRegistry::registerClass("RecordingService", [] { return std::make_unique<RecordingService>(); });
  // The counter and the call list are static and may hold values from earlier use; the ids
  // expected below start at 1 only after this reset.
  RecordingService::created = 0;
  serviceCalls().clear();
  SDKWrapper glue(resourceDirWith(fixture("dotted.json")), GameSettings());
  ASSERT_EQ(glue.serviceInstances().size(), 3U);
  EXPECT_NE(dynamic_cast<RecordingService*>(glue.serviceInstances()[0].get()), nullptr);
  EXPECT_NE(dynamic_cast<LifecycleLogService*>(glue.serviceInstances()[2].get()), nullptr);
  test::LogCapture log{test::LogCapture::wholeLines()};
  glue.applicationWillTerminate(nullptr);
  glue.applicationDidReceiveMemoryWarning(nullptr);
  // Both recorders hear the first event before either hears the second, in list order. The third
  // service logs instead of recording, so it adds no entry here.
  EXPECT_EQ(serviceCalls(), (std::vector<std::string>{"terminate1", "terminate2", "memory1", "memory2"}));
  EXPECT_GE(log.find("oc ——————这是一条日志信息 applicationWillTerminate"), 0);
  // Strictly greater than 0, because the terminate line must already stand before this one in the
  // capture.
  EXPECT_GT(log.find("oc ——————这是一条日志信息 applicationDidReceiveMemoryWarning"), 0);
}

TEST(GlueSettings, DefaultsAndTheBundlesSettingsFile) {
  // With no settings file in the directory, loading succeeds and gives the built-in defaults.
  GameSettings d = GameSettings::load(resourceDirWith("", false));
  EXPECT_EQ(d.siteId, "tkrav_ios");
  EXPECT_EQ(d.appKey, "7f1980a48a105a7c7747cbc092e0606c");
  EXPECT_EQ(d.scriptKey, "Qw7TzLp3VkNd2HcY");
  EXPECT_FALSE(d.debuggerEnabled);
  EXPECT_EQ(d.appNumber.size(), 18U);
  EXPECT_EQ(d.adAppId.size(), 7U);
  EXPECT_EQ(d.rewardSlotId.size(), 9U);

  std::string dir = resourceDirWith("", false);
  // Two values are valid strings and replace the defaults. siteId is a number, which costs only
  // that one setting and does not stop the others from loading.
  std::ofstream(dir + "/game-settings.json") << R"({"appKey":"0123456789abcdef0123456789abcdef","siteId":7,"rewardSlotId":"900000009"})";
  test::LogCapture log{test::LogCapture::wholeLines()};
  GameSettings s = GameSettings::load(dir);
  EXPECT_EQ(s.appKey, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(s.rewardSlotId, "900000009");
  EXPECT_EQ(s.siteId, "tkrav_ios");  // wrong type: the default stays, with a warning
  EXPECT_GE(log.find("\"siteId\" is not a string"), 0);
  // A key read from the file must stay out of the log too, even though loading this file does
  // write a warning.
  EXPECT_EQ(log.joined().find("0123456789abcdef0123456789abcdef"), std::string::npos);
}

}  // namespace
}  // namespace game
}  // namespace qn
