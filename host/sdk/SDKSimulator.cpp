// Call log, service thread and per-run configuration of the SDK simulators.
#include "sdk/SDKSimulator.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "base/Log.h"
#include "sdk/AccountSDK.h"
#include "sdk/AdSDK.h"
#include "sdk/SDKServiceThread.h"
#include "uikit/UIHost.h"

namespace {

struct LogState {
  // Guards records; add signals cv after each append so that waitFor can test the list again.
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<SDKCallRecord> records;
};
LogState& logState() {
  // Created on first use and never deleted, so a thread that still logs while static objects are
  // being destroyed finds a live mutex and list.
  static auto* s = new LogState();
  return *s;
}

}  // namespace

std::vector<SDKCallRecord> SDKCallLog::records() {
  auto& s = logState();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.records;
}

std::vector<std::string> SDKCallLog::names(const std::string& sdk) {
  std::vector<std::string> out;
  // records() returns a copy taken under the lock, so this loop runs unlocked and sees one fixed
  // moment of the log.
  for (const auto& r : records()) {
    if (sdk.empty() || r.sdk == sdk) out.push_back(r.name);
  }
  return out;
}

size_t SDKCallLog::count(const std::string& name) {
  size_t n = 0;
  for (const auto& r : records()) n += r.name == name;
  return n;
}

void SDKCallLog::clear() {
  auto& s = logState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.records.clear();
}

bool SDKCallLog::waitFor(const std::string& name, double timeoutSeconds) {
  auto& s = logState();
  std::unique_lock<std::mutex> lock(s.mutex);
  // The predicate runs before the first wait, so a record added earlier counts at once. On
  // time-out the result is the predicate's last value.
  return s.cv.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [&] {
    for (const auto& r : s.records) {
      if (r.name == name) return true;
    }
    return false;
  });
}

void SDKCallLog::add(SDKCallRecord record) {
  // Overwrites whatever the caller put in the field; it tells which thread called add, so add has
  // to run on the thread being recorded.
  record.onMainThread = qn::host::UIHost::isMainThread();
  auto& s = logState();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.records.push_back(std::move(record));
  }
  s.cv.notify_all();
}

namespace qn {
namespace host {

// Starting the thread here relies on _thread being the last member declared: the mutex, condition,
// work map and stop flag already exist when run() first touches them.
SDKServiceThread::SDKServiceThread() : _thread([this] { run(); }) {}

SDKServiceThread::~SDKServiceThread() {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    // Set under the mutex, so run() cannot test _stop, miss the notification and then sleep for
    // good. Work already running finishes before join returns, so the destructor must not be
    // called from the service thread itself.
    _stop = true;
    _work.clear();
  }
  _cv.notify_all();
  _thread.join();
}

void SDKServiceThread::post(double delaySeconds, std::function<void()> work) {
  // A negative or NaN delay fails the > 0 test and counts as zero.
  auto due = std::chrono::steady_clock::now() +
             std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                 std::chrono::duration<double>(delaySeconds > 0 ? delaySeconds : 0));
  {
    std::lock_guard<std::mutex> lock(_mutex);
    // A multimap keeps equal keys in insertion order, so work due at the same instant runs in the
    // order it was posted.
    _work.emplace(due, std::move(work));
  }
  _cv.notify_all();
}

void SDKServiceThread::run() {
  std::unique_lock<std::mutex> lock(_mutex);
  while (!_stop) {
    if (_work.empty()) {
      _cv.wait(lock);
      continue;
    }
    auto first = _work.begin();
    // A copy: wait_until keeps reading its deadline while the lock is released, when the entry may go.
    const auto due = first->first;
    if (due > std::chrono::steady_clock::now()) {
      _cv.wait_until(lock, due);  // the service's own latency
      // Looks at the map again instead of running the entry: the wake-up may come from a stop or
      // from newly posted work that is due sooner.
      continue;
    }
    std::function<void()> work = std::move(first->second);
    _work.erase(first);
    // Runs unlocked so that the work can itself call post, which takes the same mutex.
    lock.unlock();
    work();
    lock.lock();
  }
}

namespace {

bool parseOutcome(const std::string& v, AccountSDKOutcome& out) {
  if (v == "success") out = AccountSDKOutcome::Success;
  else if (v == "failure") out = AccountSDKOutcome::Failure;
  else if (v == "cancel") out = AccountSDKOutcome::Cancel;
  else return false;
  return true;
}

bool parseDelay(const std::string& v, double& seconds) {
  char* end = nullptr;
  double ms = std::strtod(v.c_str(), &end);
  // Writing !(ms >= 0) also rejects NaN. Trailing text fails on *end, so "30" gives 0.03 seconds
  // while "30ms" is refused.
  if (v.empty() || !end || *end != '\0' || !(ms >= 0) || ms > 600000) return false;
  seconds = ms / 1000.0;
  return true;
}

bool parseBool(const std::string& v, bool& out) {
  if (v == "true") out = true;
  else if (v == "false") out = false;
  else return false;
  return true;
}

}  // namespace

bool configureSDKSimulators(const std::string& text) {
  // Settings are collected in copies and handed over after the last pair parses, so a bad pair
  // leaves both simulators as they were.
  AccountSDKBehaviour account = AccountSDK::shared()->behaviour();
  AdSDKBehaviour ad = AdSDKManager::behaviour();
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of(";,", start);
    std::string pair = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // One past the end stops the loop after the last pair. A trailing separator yields one more,
    // empty pair, which is skipped.
    start = end == std::string::npos ? text.size() + 1 : end + 1;
    while (!pair.empty() && pair.front() == ' ') pair.erase(pair.begin());
    while (!pair.empty() && pair.back() == ' ') pair.pop_back();
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    // Spaces are trimmed around the pair but not around "=", so "login = cancel" has the key
    // "login " and is refused.
    std::string key = pair.substr(0, eq);
    std::string value = eq == std::string::npos ? "" : pair.substr(eq + 1);
    bool ok = eq != std::string::npos;
    if (!ok) {
    } else if (key == "delay_ms") {
      ok = parseDelay(value, account.delaySeconds);
    } else if (key == "init") {
      ok = parseOutcome(value, account.initOutcome);
    } else if (key == "login") {
      ok = parseOutcome(value, account.loginOutcome);
    } else if (key == "role") {
      ok = parseOutcome(value, account.roleEventOutcome);
    } else if (key == "pay") {
      ok = parseOutcome(value, account.payOutcome);
    } else if (key == "uid") {
      ok = !value.empty();
      account.uid = value;
    } else if (key == "ad_delay_ms") {
      ok = parseDelay(value, ad.delaySeconds);
    } else if (key == "ad_start") {
      ok = parseBool(value == "success" ? "true" : value == "failure" ? "false" : "?", ad.startSucceeds);
    } else if (key == "ad_load") {
      ok = value == "loaded" || value == "fail";
      ad.loadSucceeds = value == "loaded";
    } else if (key == "ad_play") {
      if (value == "finish") ad.play = AdPlayOutcome::Finish;
      else if (value == "skip") ad.play = AdPlayOutcome::Skip;
      else if (value == "error") ad.play = AdPlayOutcome::PlaybackError;
      else ok = false;
    } else if (key == "ad_verify") {
      ok = parseBool(value, ad.rewardVerified);
    } else if (key == "ad_reward_name") {
      ad.rewardName = value;
    } else if (key == "ad_reward_amount") {
      char* e = nullptr;
      long n = std::strtol(value.c_str(), &e, 10);
      ok = !value.empty() && e && *e == '\0' && n >= 0;
      // Stored before ok is tested, which does no harm because a failed pair returns before ad is
      // used.
      ad.rewardAmount = n;
    } else {
      ok = false;
    }
    if (!ok) {
      QN_LOGE("SDK simulator: bad setting \"%s\"", pair.c_str());
      return false;
    }
  }
  AccountSDK::shared()->configure(account);
  AdSDKManager::configure(ad);
  return true;
}

bool configureSDKSimulatorsFromEnvironment() {
  const char* text = std::getenv("QUARN_SDK_SIM");
  return text ? configureSDKSimulators(text) : true;
}

void resetSDKSimulators() {
  AccountSDK::shared()->resetForTesting();
  AdSDKManager::resetForTesting();
  // Last, so that anything recorded while the simulators reset is cleared too.
  SDKCallLog::clear();
}

}  // namespace host
}  // namespace qn
