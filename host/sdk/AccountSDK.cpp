// The account and payment service simulator.
#include "sdk/AccountSDK.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <random>

#include "base/Log.h"
#include "sdk/SDKServiceThread.h"
#include "uikit/UIHost.h"

// Simulates an account and payment service by validating each request and answering with the
// outcome that the configured behaviour selects. A request is first written to the call log on the
// caller's thread, then posted with the current generation flag to a worker that starts on first
// use. After the delay the worker reads the shared state under one mutex, picks an error or
// success and passes the completion on. Login needs an earlier successful initialisation, and role
// events and payments need a login. A reset ends the generation, so requests still under way stop
// at their next check without calling anyone.
const char* const kAccountSDKRoleId = "role_id";
const char* const kAccountSDKRoleName = "role_name";
const char* const kAccountSDKRoleLevel = "role_level";
const char* const kAccountSDKVipLevel = "vip_level";
const char* const kAccountSDKServerCode = "server_id";
const char* const kAccountSDKServerName = "server_name";

using qn::host::MainQueue;
using qn::host::SDKServiceThread;

struct AccountSDK::Impl {
  // Requests belong to one generation of the SDK; a reset starts the next and silences the last.
  using Generation = std::shared_ptr<std::atomic<bool>>;

  // Guards every field below. It is released before any completion is called, so a completion may
  // call back into the SDK without deadlocking on this non-recursive mutex.
  mutable std::mutex mutex;
  AccountSDKBehaviour behaviour;
  // Both flags are set by a successful request and cleared only by a reset; a later failed
  // initialisation or login leaves them as they are.
  bool initialised{false};
  bool loggedIn{false};
  std::unique_ptr<SDKServiceThread> worker;
  Generation alive{std::make_shared<std::atomic<bool>>(true)};

  // Taken when a request is made and carried through all its steps, so that each step can tell
  // whether a reset has happened since.
  Generation generation() const {
    std::lock_guard<std::mutex> lock(mutex);
    return alive;
  }
  // Works on the request on the SDK's thread after the service delay, unless its generation is over.
  void post(const Generation& gen, std::function<void(const Generation&)> work) {
    SDKServiceThread* thread = nullptr;
    double delay = 0;
    {
      std::lock_guard<std::mutex> lock(mutex);
      // A later step of an old request may arrive here after a reset; without this test it would
      // start a worker for the new generation.
      if (gen != alive || !*gen) return;
      if (!worker) worker = std::make_unique<SDKServiceThread>();
      thread = worker.get();
      // The delay is read at posting time, so a changed behaviour affects later posts and not
      // those already waiting.
      delay = behaviour.delaySeconds;
    }
    // The flag is tested again when the delay is over, since a reset may have come in the
    // meantime.
    thread->post(delay, [gen, work = std::move(work)] {
      if (*gen) work(gen);
    });
  }
  AccountSDKBehaviour snapshot() const {
    std::lock_guard<std::mutex> lock(mutex);
    return behaviour;
  }
  bool isLoggedIn() const {
    std::lock_guard<std::mutex> lock(mutex);
    return loggedIn;
  }
  // The flag is tested on the main queue and not when queuing, so a completion already queued at
  // the time of a reset does nothing.
  static void toMain(const Generation& gen, std::function<void()> work) {
    MainQueue::async([gen, work = std::move(work)] {
      if (*gen) work();
    });
  }
};

namespace {

void record(const std::string& name, SDKDictionary args = {}) { SDKCallLog::add(SDKCallRecord{"account", name, std::move(args), false}); }

bool isDigits(const std::string& s, size_t n) {
  if (s.size() != n) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool isLowerHex(const std::string& s, size_t n) {
  if (s.size() != n) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The end pointer must reach the terminator, so "6.00" passes while "6.00x" and "abc" fail. The
// bounds reject zero and negatives, and also infinity and NaN, which strtod can return.
bool isPositiveDecimal(const std::string& s) {
  if (s.empty()) return false;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  return end && *end == '\0' && v > 0 && v < 1e9;
}

// Accepts 1 to 12 digits, so "0" and leading zeros pass, but a sign, a point or an empty text does
// not.
bool isWholeNumber(const std::string& s) {
  if (s.empty() || s.size() > 12) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Builds 32 hexadecimal digits, one from the low four bits of each random number. The generator's
// state is shared by all callers, hence its own lock, separate from the SDK's mutex.
std::string newSessionId() {
  static std::mutex m;
  static std::mt19937_64 rng{std::random_device{}()};
  std::lock_guard<std::mutex> lock(m);
  static const char* hex = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 32; ++i) id += hex[rng() & 15];
  return id;
}

const char* outcomeName(AccountSDKOutcome o) {
  switch (o) {
    case AccountSDKOutcome::Success:
      return "success";
    case AccountSDKOutcome::Failure:
      return "failure";
    default:
      return "cancel";
  }
}

}  // namespace

AccountSDK::AccountSDK() : _impl(std::make_unique<Impl>()) {}

// The instance is never destroyed, which keeps the plain Impl pointers captured by queued requests
// valid until the process ends.
AccountSDK* AccountSDK::shared() {
  static AccountSDK* sdk = new AccountSDK();
  return sdk;
}

void AccountSDK::configure(const AccountSDKBehaviour& behaviour) {
  std::lock_guard<std::mutex> lock(_impl->mutex);
  _impl->behaviour = behaviour;
}

AccountSDKBehaviour AccountSDK::behaviour() const { return _impl->snapshot(); }

// Ends the generation first, then joins the worker, then clears the state. Clearing before the
// join would let a request still running set a flag again afterwards.
void AccountSDK::resetForTesting() {
  std::unique_ptr<SDKServiceThread> worker;
  {
    std::lock_guard<std::mutex> lock(_impl->mutex);
    // The worker is moved out so that it can be joined without the mutex; its requests take that
    // mutex, and joining under the lock could deadlock.
    worker = std::move(_impl->worker);
    *_impl->alive = false;
    // A new flag object is needed instead of setting the old one back to true, because old
    // requests still hold the old one and must stay silenced.
    _impl->alive = std::make_shared<std::atomic<bool>>(true);
  }
  worker.reset();  // joins; requests not yet worked on are dropped
  std::lock_guard<std::mutex> lock(_impl->mutex);
  _impl->behaviour = AccountSDKBehaviour{};
  _impl->initialised = false;
  _impl->loggedIn = false;
}

bool AccountSDK::isInitialised() const {
  std::lock_guard<std::mutex> lock(_impl->mutex);
  return _impl->initialised;
}

bool AccountSDK::isLoggedIn() const { return _impl->isLoggedIn(); }

bool AccountSDK::application_didFinishLaunchingWithOptions(UIApplication*, const UIApplicationLaunchOptions& options) {
  record("launch", options);
  return true;
}

bool AccountSDK::application_openURL_options(UIApplication*, const std::string& url, const UIApplicationOpenURLOptions&) {
  std::string scheme = behaviour().urlScheme + ":";
  bool mine = url.compare(0, scheme.size(), scheme) == 0;
  record("openURL", {{"url", url}, {"handled", mine ? "true" : "false"}});
  return mine;
}

void AccountSDK::initWithSiteId_appKey_aid(const std::string& siteId, const std::string& appKey, const std::string& aid,
                                          std::function<void()> success, std::function<void(const SDKError&)> failure) {
  // The key is a credential: the call log keeps it for assertions, the text log never shows it.
  record("init", {{"siteId", siteId}, {"appKey", appKey}, {"aid", aid}});
  Impl* impl = _impl.get();
  // The arguments are captured by value because the caller's strings may be gone when the worker
  // runs. Malformed arguments are reported ahead of a configured refusal.
  impl->post(impl->generation(), [impl, siteId, appKey, aid, success, failure](const Impl::Generation& gen) {
    AccountSDKBehaviour b = impl->snapshot();
    SDKError error;
    if (siteId.empty() || !isLowerHex(appKey, 32) || !isDigits(aid, 18)) {
      error = {AccountSDKErrorInvalidArgument, "invalid site, key or application number"};
    } else if (b.initOutcome != AccountSDKOutcome::Success) {
      error = {AccountSDKErrorService, "initialisation refused"};
    } else {
      std::lock_guard<std::mutex> lock(impl->mutex);
      // The generation is compared under the mutex that a reset holds while replacing it, so an
      // outdated request cannot mark the new generation initialised.
      if (gen == impl->alive) impl->initialised = true;
    }
    Impl::toMain(gen, [success, failure, error] {
      // A code of zero stands for no error; the SDK's own codes start at 1001.
      if (error.code == 0) {
        if (success) success();
        // Logged after the completion returns, so calls the completion itself makes come earlier
        // in the log.
        record("init -> success");
      } else {
        if (failure) failure(error);
        record("init -> failure", {{"code", std::to_string(error.code)}});
      }
    });
  });
}

// Requires the initialised flag at the time the worker handles the request, not at the time of the
// call. A login issued right after an initialisation therefore finds the flag set if that request
// was worked on first.
void AccountSDK::loginWithSuccess(std::function<void(const SDKDictionary&)> success,
                                  std::function<void(const SDKError&)> failure) {
  record("login");
  Impl* impl = _impl.get();
  impl->post(impl->generation(), [impl, success, failure](const Impl::Generation& gen) {
    AccountSDKBehaviour b = impl->snapshot();
    bool initialised;
    {
      std::lock_guard<std::mutex> lock(impl->mutex);
      initialised = impl->initialised;
    }
    // Login answers on the SDK's own thread.
    if (!initialised) {
      if (failure) failure({AccountSDKErrorNotInitialised, "not initialised"});
      record("login -> failure", {{"code", std::to_string(AccountSDKErrorNotInitialised)}});
      return;
    }
    if (b.loginOutcome != AccountSDKOutcome::Success) {
      // Login tells the two unsuccessful outcomes apart: Cancel gives code 1004 and Failure gives
      // 1005.
      bool cancelled = b.loginOutcome == AccountSDKOutcome::Cancel;
      SDKError e = cancelled ? SDKError{AccountSDKErrorCancelled, "login cancelled"} : SDKError{AccountSDKErrorService, "login failed"};
      if (failure) failure(e);
      record(std::string("login -> ") + outcomeName(b.loginOutcome), {{"code", std::to_string(e.code)}});
      return;
    }
    {
      std::lock_guard<std::mutex> lock(impl->mutex);
      // After a reset the login ends here with neither completion called.
      if (gen != impl->alive) return;
      impl->loggedIn = true;
    }
    SDKDictionary result{{"uid", b.uid}, {"sessionid", newSessionId()}};
    if (success) success(result);
    record("login -> success", {{"uid", b.uid}});
  });
}

void AccountSDK::reportRoleEvent(int eventCode, const SDKDictionary& roleInfo, std::function<void()> success,
                                 std::function<void(const SDKError&)> failure) {
  SDKDictionary args = roleInfo;
  args["event"] = std::to_string(eventCode);
  record("roleEvent", args);
  Impl* impl = _impl.get();
  impl->post(impl->generation(), [impl, eventCode, roleInfo, success, failure](const Impl::Generation& gen) {
    AccountSDKBehaviour b = impl->snapshot();
    const bool loggedIn = impl->isLoggedIn();
    SDKError error;
    // The checks run in order of precedence: a missing login hides a bad event, and a bad event
    // hides a configured refusal. Codes 0 to 2 are accepted, and the two required keys need only
    // be present, even with empty values.
    if (!loggedIn) {
      error = {AccountSDKErrorNotLoggedIn, "not logged in"};
    } else if (eventCode < AccountSDKRoleEventCreateRole || eventCode > AccountSDKRoleEventLevelUp ||
               !roleInfo.count(kAccountSDKRoleId) || !roleInfo.count(kAccountSDKServerCode)) {
      error = {AccountSDKErrorInvalidArgument, "bad role event"};
    } else if (b.roleEventOutcome != AccountSDKOutcome::Success) {
      error = {AccountSDKErrorService, "role event refused"};
    }
    Impl::toMain(gen, [success, failure, error, eventCode] {
      if (error.code == 0) {
        if (success) success();
        record("roleEvent -> success", {{"event", std::to_string(eventCode)}});
      } else {
        if (failure) failure(error);
        record("roleEvent -> failure", {{"event", std::to_string(eventCode)}, {"code", std::to_string(error.code)}});
      }
    });
  });
}

void AccountSDK::payWithOrder(const AccountSDKOrder& order, std::function<void()> inProgress,
                              std::function<void()> success, std::function<void(const SDKError&)> failure,
                              std::function<void()> cancelled) {
  // The role information is copied first, so an order field replaces a role entry of the same key
  // in the log.
  SDKDictionary args = order.roleInfo;
  args["orderId"] = order.orderId;
  args["test"] = order.testFlag;
  args["productId"] = order.productId;
  args["price"] = order.price;
  args["gold"] = order.gold;
  args["description"] = order.productDescription;
  args["extra"] = order.extraInfo;
  record("pay", args);
  Impl* impl = _impl.get();
  // Payment takes two passes through the worker: this one checks the order, the second decides the
  // outcome. With the default delay of 0.02 seconds the outcome comes no sooner than about 0.04
  // seconds after the call.
  impl->post(impl->generation(), [impl, order, inProgress, success, failure, cancelled](const Impl::Generation& gen) {
    const bool loggedIn = impl->isLoggedIn();
    SDKError error;
    if (!loggedIn) {
      error = {AccountSDKErrorNotLoggedIn, "not logged in"};
    } else if (order.orderId.empty() || order.productId.empty() || !isPositiveDecimal(order.price) ||
               !isWholeNumber(order.gold)) {
      error = {AccountSDKErrorInvalidArgument, "bad order"};
    }
    // A rejected order ends here, so inProgress is not called for it.
    if (error.code != 0) {
      Impl::toMain(gen, [failure, error] {
        if (failure) failure(error);
        record("pay -> failure", {{"code", std::to_string(error.code)}});
      });
      return;
    }
    // Queued before the second pass is posted, which places the progress report ahead of the
    // outcome on the main queue.
    Impl::toMain(gen, [inProgress] {
      if (inProgress) inProgress();
      record("pay -> progress");
    });
    // The store sheet, then the payment itself.
    impl->post(gen, [impl, success, failure, cancelled](const Impl::Generation& gen) {
      // The outcome is read only in the second pass, so a behaviour configured while the payment
      // is in progress still decides it.
      AccountSDKOutcome outcome = impl->snapshot().payOutcome;
      Impl::toMain(gen, [outcome, success, failure, cancelled] {
        // Unlike the other requests, the entry is written before the completion runs.
        record(std::string("pay -> ") + outcomeName(outcome));
        if (outcome == AccountSDKOutcome::Success) {
          if (success) success();
        } else if (outcome == AccountSDKOutcome::Cancel) {
          if (cancelled) cancelled();
        } else if (failure) {
          failure({AccountSDKErrorService, "payment declined"});
        }
      });
    });
  });
}
