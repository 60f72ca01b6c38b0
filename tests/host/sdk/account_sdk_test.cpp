// The account and payment SDK simulator: outcomes, threads, guards and the call log.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "base/Log.h"
#include "sdk/AccountSDK.h"
#include "sdk/SDKServiceThread.h"
#include "uikit/UIHost.h"

using qn::host::UIHost;

namespace {

// The service takes the key as 32 lower-case hex digits: RequestsOutOfOrderOrMalformedFail passes
// the same key in capitals and expects a refusal.
const char* const kKey = "7f02d9a61c5be84f30e7a2c96b1d4f58";
const char* const kAid = "123456789012345678";

// The VIP level is the literal text "(null)", which must reach the call log unchanged. Each call
// builds a fresh dictionary, so a test can erase a key from its own copy.
SDKDictionary role() {
  return {{kAccountSDKRoleId, "77"}, {kAccountSDKRoleName, "Ada"}, {kAccountSDKRoleLevel, "3"},
          {kAccountSDKVipLevel, "(null)"}, {kAccountSDKServerCode, "s1"}, {kAccountSDKServerName, "One"}};
}

// Price and gold are text, so a test can pass malformed amounts and leave the rest of the order
// valid.
AccountSDKOrder order(const std::string& price = "6", const std::string& gold = "60") {
  AccountSDKOrder o;
  o.orderId = "o-1";
  o.testFlag = "1";
  o.productId = "com.quarn.game.gem6";
  o.price = price;
  o.gold = gold;
  o.productDescription = "6 gems";
  o.extraInfo = "(null)";
  o.roleInfo = role();
  return o;
}

class AccountSDKTest : public ::testing::Test {
 protected:
  // AccountSDK::shared() is one object for every test, so state left behind has to go first.
  // configure follows the reset because the reset restores the default behaviour and would undo
  // the 1 ms delay.
  void SetUp() override {
    UIHost::reset();
    qn::host::resetSDKSimulators();
    AccountSDKBehaviour b;
    b.delaySeconds = 0.001;
    sdk()->configure(b);
  }
  void TearDown() override {
    qn::host::resetSDKSimulators();
    UIHost::reset();
  }
  AccountSDK* sdk() { return AccountSDK::shared(); }
  // Initialises and logs in, waiting for both.
  void loginReady() {
    bool ready = false;
    sdk()->initWithSiteId_appKey_aid("tkrav_ios", kKey, kAid, [&] { ready = true; });
    // A failing ASSERT returns from this helper alone, not from the test that called it.
    ASSERT_TRUE(UIHost::runUntil([&] { return ready; }, 5.0));
    sdk()->loginWithSuccess(nullptr);
    // Login answers on the SDK's own thread and no callback is passed here, so the call log is
    // what shows that it finished.
    ASSERT_TRUE(SDKCallLog::waitFor("login -> success", 5.0));
  }
};

}  // namespace

TEST_F(AccountSDKTest, InitLoginRoleEventsAndPurchaseSucceed) {
  EXPECT_TRUE(sdk()->application_didFinishLaunchingWithOptions(nullptr, {{"source", "test"}}));
  bool initOnMain = false;
  sdk()->initWithSiteId_appKey_aid("tkrav_ios", kKey, kAid, [&] { initOnMain = UIHost::isMainThread(); });
  EXPECT_FALSE(sdk()->isInitialised());  // the service answers later
  // Both conditions are needed: isInitialised shows the state change, and initOnMain stays false
  // if the callback arrives on another thread.
  ASSERT_TRUE(UIHost::runUntil([&] { return sdk()->isInitialised() && initOnMain; }, 5.0));

  // The login callbacks run on the SDK's thread while the main thread polls the vector, so both
  // sides take this lock.
  std::mutex m;
  std::vector<SDKDictionary> logins;
  std::atomic<int> loginsOffMain{0};
  for (int i = 0; i < 2; ++i) {
    sdk()->loginWithSuccess([&](const SDKDictionary& r) {
      if (!UIHost::isMainThread()) ++loginsOffMain;
      std::lock_guard<std::mutex> lock(m);
      logins.push_back(r);
    });
  }
  ASSERT_TRUE(SDKCallLog::waitFor("login -> success", 5.0));
  // One logged success is enough for the wait above, so the second login may still be under way;
  // this waits until both results are stored.
  ASSERT_TRUE(UIHost::runUntil(
      [&] {
        std::lock_guard<std::mutex> lock(m);
        return logins.size() == 2;
      },
      5.0));
  EXPECT_EQ(loginsOffMain.load(), 2);  // the SDK's own thread
  for (const auto& r : logins) {
    EXPECT_EQ(r.at("uid"), "10001");
    ASSERT_EQ(r.at("sessionid").size(), 32u);
    EXPECT_EQ(r.at("sessionid").find_first_not_of("0123456789abcdef"), std::string::npos);
  }
  EXPECT_NE(logins[0].at("sessionid"), logins[1].at("sessionid"));

  std::vector<int> roleDone;
  for (int code : {AccountSDKRoleEventCreateRole, AccountSDKRoleEventEnterGame, AccountSDKRoleEventLevelUp}) {
    // code is captured by value because the callback runs after the loop has moved on.
    sdk()->reportRoleEvent(code, role(), [&roleDone, code] {
      EXPECT_TRUE(UIHost::isMainThread());
      roleDone.push_back(code);
    });
  }
  ASSERT_TRUE(UIHost::runUntil([&] { return roleDone.size() == 3; }, 5.0));
  // Checks two things at once: the numeric values of the three event codes, and that completions
  // arrive in request order.
  EXPECT_EQ(roleDone, (std::vector<int>{0, 1, 2}));

  std::vector<std::string> pay;
  sdk()->payWithOrder(order(), [&] { pay.push_back("progress"); }, [&] { pay.push_back("success"); },
                      [&](const SDKError&) { pay.push_back("failure"); }, [&] { pay.push_back("cancel"); });
  ASSERT_TRUE(UIHost::runUntil([&] { return pay.size() == 2; }, 5.0));
  EXPECT_EQ(pay, (std::vector<std::string>{"progress", "success"}));

  // Held in a local so that begin and end belong to the same container.
  auto records = SDKCallLog::records();
  auto payCall = std::find_if(records.begin(), records.end(), [](const SDKCallRecord& r) { return r.name == "pay"; });
  ASSERT_NE(payCall, records.end());
  EXPECT_EQ(payCall->args.at("gold"), "60");
  EXPECT_EQ(payCall->args.at("productId"), "com.quarn.game.gem6");
  // The role's fields are logged flat, beside the order's own.
  EXPECT_EQ(payCall->args.at(kAccountSDKVipLevel), "(null)");
  EXPECT_EQ(SDKCallLog::count("roleEvent -> success"), 3u);
  auto names = SDKCallLog::names("account");
  EXPECT_EQ(names.front(), "launch");
  EXPECT_EQ(names[1], "init");
}

TEST_F(AccountSDKTest, LoginOutcomes) {
  struct Case {
    AccountSDKOutcome outcome;
    const char* logged;
    long code;
  };
  // The code 0 marks the success row and selects the branch at the end of the loop.
  const Case cases[] = {{AccountSDKOutcome::Success, "login -> success", 0},
                        {AccountSDKOutcome::Failure, "login -> failure", AccountSDKErrorService},
                        {AccountSDKOutcome::Cancel, "login -> cancel", AccountSDKErrorCancelled}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    // Clears the log and the login state of the previous case; without it the count of exactly one
    // outcome below would add up over the cases.
    qn::host::resetSDKSimulators();
    AccountSDKBehaviour b;
    b.delaySeconds = 0.001;
    b.loginOutcome = c.outcome;
    b.uid = "u-9";
    sdk()->configure(b);
    bool ready = false;
    sdk()->initWithSiteId_appKey_aid("tkrav_ios", kKey, kAid, [&] { ready = true; });
    ASSERT_TRUE(UIHost::runUntil([&] { return ready; }, 5.0));
    std::atomic<int> successes{0};
    // Starts at a value that matches no row, so a callback that never ran cannot pass for an error
    // code.
    std::atomic<long> errorCode{-1};
    // A success counts only when it carries the configured uid; a wrong one adds 0 and the wait
    // below times out.
    sdk()->loginWithSuccess([&](const SDKDictionary& r) { successes += r.at("uid") == "u-9"; },
                            [&](const SDKError& e) { errorCode = e.code; });
    ASSERT_TRUE(SDKCallLog::waitFor(c.logged, 5.0));
    EXPECT_EQ(SDKCallLog::count("login -> success") + SDKCallLog::count("login -> failure") +
                  SDKCallLog::count("login -> cancel"),
              1u);
    if (c.code == 0) {
      EXPECT_TRUE(UIHost::runUntil([&] { return successes.load() == 1; }, 5.0));
      EXPECT_TRUE(sdk()->isLoggedIn());
    } else {
      EXPECT_TRUE(UIHost::runUntil([&] { return errorCode.load() == c.code; }, 5.0));
      EXPECT_EQ(successes.load(), 0);
      EXPECT_FALSE(sdk()->isLoggedIn());
    }
  }
}

TEST_F(AccountSDKTest, PurchaseOutcomesReportExactlyOneResultAfterProgress) {
  struct Case {
    AccountSDKOutcome outcome;
    std::vector<std::string> expected;
  };
  const Case cases[] = {{AccountSDKOutcome::Success, {"progress", "success"}},
                        {AccountSDKOutcome::Failure, {"progress", "failure 1005"}},
                        {AccountSDKOutcome::Cancel, {"progress", "cancel"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected[1]);
    qn::host::resetSDKSimulators();
    AccountSDKBehaviour b;
    b.delaySeconds = 0.001;
    b.payOutcome = c.outcome;
    sdk()->configure(b);
    loginReady();
    std::vector<std::string> got;
    bool allOnMain = true;
    // Latches to false at the first callback off the main thread. got has no lock because these
    // callbacks are expected on the main thread, where the test also reads it.
    auto mark = [&](const std::string& s) {
      allOnMain = allOnMain && UIHost::isMainThread();
      got.push_back(s);
    };
    sdk()->payWithOrder(order(), [&] { mark("progress"); }, [&] { mark("success"); },
                        [&](const SDKError& e) { mark("failure " + std::to_string(e.code)); }, [&] { mark("cancel"); });
    ASSERT_TRUE(UIHost::runUntil([&] { return got.size() == 2; }, 5.0));
    // Leaves the loop running for 20 times the 1 ms delay, so that an unwanted third callback has
    // time to show up.
    EXPECT_FALSE(UIHost::runUntil([&] { return got.size() > 2; }, 0.02));
    EXPECT_EQ(got, c.expected);
    EXPECT_TRUE(allOnMain);
  }
}

TEST_F(AccountSDKTest, RequestsOutOfOrderOrMalformedFail) {
  std::vector<long> errors;
  auto onError = [&](const SDKError& e) { errors.push_back(e.code); };
  // Nothing before initialisation.
  std::atomic<long> loginError{0};
  // Login errors arrive on the SDK's thread, hence an atomic of their own; the other errors go to
  // the plain vector through the main thread.
  sdk()->loginWithSuccess(nullptr, [&](const SDKError& e) { loginError = e.code; });
  ASSERT_TRUE(SDKCallLog::waitFor("login -> failure", 5.0));
  EXPECT_EQ(loginError.load(), AccountSDKErrorNotInitialised);
  // Credentials of the wrong form.
  sdk()->initWithSiteId_appKey_aid("tkrav_ios", "7FB1088884781F90C243166266CF7DE0", kAid, nullptr, onError);
  sdk()->initWithSiteId_appKey_aid("tkrav_ios", kKey, "12345", nullptr, onError);
  sdk()->initWithSiteId_appKey_aid("", kKey, kAid, nullptr, onError);
  // No role events or purchases without a login.
  bool progressed = false;
  // The SDK is neither initialised nor logged in here, and these two calls are expected to report
  // the missing login.
  sdk()->reportRoleEvent(AccountSDKRoleEventEnterGame, role(), nullptr, onError);
  sdk()->payWithOrder(order(), [&] { progressed = true; }, nullptr, onError, nullptr);
  // Five errors: three refused inits, one role event and one purchase.
  ASSERT_TRUE(UIHost::runUntil([&] { return errors.size() == 5; }, 5.0));
  EXPECT_EQ(errors, (std::vector<long>{AccountSDKErrorInvalidArgument, AccountSDKErrorInvalidArgument,
                                       AccountSDKErrorInvalidArgument, AccountSDKErrorNotLoggedIn,
                                       AccountSDKErrorNotLoggedIn}));
  EXPECT_FALSE(progressed);
  EXPECT_FALSE(sdk()->isInitialised());

  // The refused inits must not block a correct one, so there is no reset before this.
  loginReady();
  // Emptied so that the size check below counts the second batch alone.
  errors.clear();
  SDKDictionary noServer = role();
  noServer.erase(kAccountSDKServerCode);
  // The five requests in turn: an unknown event code, a role without its server code, a price that
  // is no number, fractional price and gold, and a price of zero.
  sdk()->reportRoleEvent(5, role(), nullptr, onError);
  sdk()->reportRoleEvent(AccountSDKRoleEventLevelUp, noServer, nullptr, onError);
  sdk()->payWithOrder(order("abc"), nullptr, nullptr, onError, nullptr);
  sdk()->payWithOrder(order("6.5", "6.5"), nullptr, nullptr, onError, nullptr);
  sdk()->payWithOrder(order("0"), nullptr, nullptr, onError, nullptr);
  ASSERT_TRUE(UIHost::runUntil([&] { return errors.size() == 5; }, 5.0));
  for (long e : errors) EXPECT_EQ(e, AccountSDKErrorInvalidArgument);
}

TEST_F(AccountSDKTest, OpenURLIsClaimedOnlyForTheSDKsScheme) {
  EXPECT_TRUE(sdk()->application_openURL_options(nullptr, "quarnsdk://login?code=1", {}));
  EXPECT_FALSE(sdk()->application_openURL_options(nullptr, "https://quarnsdk.example/x", {}));
  EXPECT_FALSE(sdk()->application_openURL_options(nullptr, "", {}));
  // Refused URLs are logged too, so the count is 3 although one was claimed.
  EXPECT_EQ(SDKCallLog::count("openURL"), 3u);
}

TEST_F(AccountSDKTest, ResetDropsRequestsInFlight) {
  AccountSDKBehaviour slow;
  slow.delaySeconds = 30;  // never reached: the reset drops the request
  sdk()->configure(slow);
  bool called = false;
  // Either callback sets the flag, so the test also catches a reset that reports the dropped
  // request as an error.
  sdk()->initWithSiteId_appKey_aid("tkrav_ios", kKey, kAid, [&] { called = true; }, [&](const SDKError&) { called = true; });
  qn::host::resetSDKSimulators();
  EXPECT_FALSE(UIHost::runUntil([&] { return called; }, 0.02));
  EXPECT_TRUE(SDKCallLog::records().empty());
  // The reset returns to the built-in default delay, not to the 1 ms that SetUp configured.
  EXPECT_DOUBLE_EQ(sdk()->behaviour().delaySeconds, AccountSDKBehaviour{}.delaySeconds);
}

TEST_F(AccountSDKTest, PerRunSettings) {
  // Entries may be separated by semicolons or commas, with spaces around them. delay_ms=5 becomes
  // 0.005 s, and init, which is not named, stays at success.
  ASSERT_TRUE(qn::host::configureSDKSimulators("login=cancel; pay=failure,delay_ms=5;uid=abc;ad_play=skip;ad_verify=false"));
  AccountSDKBehaviour b = sdk()->behaviour();
  EXPECT_EQ(b.loginOutcome, AccountSDKOutcome::Cancel);
  EXPECT_EQ(b.payOutcome, AccountSDKOutcome::Failure);
  EXPECT_EQ(b.initOutcome, AccountSDKOutcome::Success);
  EXPECT_DOUBLE_EQ(b.delaySeconds, 0.005);
  EXPECT_EQ(b.uid, "abc");
  // In turn: unknown outcome, unknown key, negative delay, delay that is no number, unknown ad
  // outcome, empty uid, and a key without a value.
  const char* bad[] = {"login=maybe", "speed=3", "delay_ms=-1", "delay_ms=x", "ad_load=sometimes", "uid=", "pay"};
  // Swallows log output while bad settings are fed in; the nullptr after the loop takes this sink
  // away again.
  qn::setLogSink([](qn::LogLevel, const char*) {});
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    // The valid pay=success comes before the bad entry. If entries were applied one by one, the
    // pay outcome would have turned to Success by the time the bad one was met.
    EXPECT_FALSE(qn::host::configureSDKSimulators(std::string("pay=success;") + text));
    EXPECT_EQ(sdk()->behaviour().payOutcome, AccountSDKOutcome::Failure);  // nothing applied
  }
  qn::setLogSink(nullptr);
  ::setenv("QUARN_SDK_SIM", "init=failure", 1);
  EXPECT_TRUE(qn::host::configureSDKSimulatorsFromEnvironment());
  ::unsetenv("QUARN_SDK_SIM");
  EXPECT_EQ(sdk()->behaviour().initOutcome, AccountSDKOutcome::Failure);
  // With the variable unset there is nothing to apply, and that counts as success.
  EXPECT_TRUE(qn::host::configureSDKSimulatorsFromEnvironment());
}

// The service thread waits for a delayed request's deadline; destroying it meanwhile drops the request.
// The wait must not keep reading the dropped entry (AddressSanitizer reports that as a use after free).
TEST(SDKServiceThreadTest, DestroyWhileWaitingForADelayedRequestDropsIt) {
  // Declared outside the block so that it outlives the thread and can be read after the
  // destructor.
  bool ran = false;
  {
    qn::host::SDKServiceThread thread;
    thread.post(30.0, [&] { ran = true; });
    bool flushed = false;
    std::mutex m;
    std::condition_variable cv;
    // Posted second but due at once, so it must overtake the 30 s request. Once it has run, the
    // thread has both requests behind it in its queue handling.
    thread.post(0.0, [&] {
      std::lock_guard<std::mutex> lock(m);
      flushed = true;
      // Notifying under the lock means the waiter cannot go on until notify_all has returned,
      // which matters because cv is destroyed at the end of this block, before the thread.
      cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return flushed; }));
    // The thread is now waiting on the 30 s request's deadline.
  }
  EXPECT_FALSE(ran);
}
