// Reachability from the machine's interfaces.
#include "systemconfiguration/SCNetworkReachability.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

class SCNetworkReachabilityObject {
 public:
  sockaddr_storage target{};
  // The creator holds the first count; CFRelease deletes the object when the last one is given up.
  std::atomic<int> refs{1};
  SCNetworkReachabilityCallBack callback{nullptr};
  SCNetworkReachabilityContext context{};
  bool scheduled{false};
  // False until reachabilityNetworkChanged first handles this target, so that first pass reports
  // the flags even when they are zero. SCNetworkReachabilityGetFlags leaves both this and last
  // alone.
  bool haveLast{false};
  SCNetworkReachabilityFlags last{0};
};

namespace {

std::mutex& registryMutex() {
  static std::mutex m;
  return m;
}
std::vector<SCNetworkReachabilityObject*>& live() {
  // Allocated once and never deleted, so a target released during static destruction still finds
  // the list. Callers hold registryMutex while they use it.
  static auto* v = new std::vector<SCNetworkReachabilityObject*>();
  return *v;
}
std::function<std::vector<qn::host::NetworkInterface>()>& source() {
  static auto* s = new std::function<std::vector<qn::host::NetworkInterface>()>();
  return *s;
}

// Compares the address alone, not the port or the IPv6 scope. The family must already be known to
// be IPv4 or IPv6, because anything that is not AF_INET is read as sockaddr_in6.
bool sameAddress(const sockaddr* a, const sockaddr* b) {
  if (a->sa_family != b->sa_family) return false;
  if (a->sa_family == AF_INET) {
    return reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr == reinterpret_cast<const sockaddr_in*>(b)->sin_addr.s_addr;
  }
  return std::memcmp(&reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr, &reinterpret_cast<const sockaddr_in6*>(b)->sin6_addr,
                     16) == 0;
}

// Address bytes of an IPv4 or IPv6 socket address.
const uint8_t* addressBytes(const sockaddr* a, size_t& n) {
  if (a->sa_family == AF_INET) {
    n = 4;
    return reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in*>(a)->sin_addr);
  }
  n = 16;
  return reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr);
}

bool isWildcard(const sockaddr* a) {
  size_t n = 0;
  const uint8_t* b = addressBytes(a, n);
  return std::all_of(b, b + n, [](uint8_t x) { return x == 0; });
}

bool isLoopback(const sockaddr* a) {
  size_t n = 0;
  const uint8_t* b = addressBytes(a, n);
  // The whole 127.x.x.x block counts for IPv4, but only ::1 for IPv6.
  if (a->sa_family == AF_INET) return b[0] == 127;
  return std::all_of(b, b + 15, [](uint8_t x) { return x == 0; }) && b[15] == 1;
}

bool sameSubnet(const qn::host::NetworkInterface& i, const sockaddr* target) {
  const auto* addr = reinterpret_cast<const sockaddr*>(&i.address);
  const auto* mask = reinterpret_cast<const sockaddr*>(&i.netmask);
  if (addr->sa_family != target->sa_family || mask->sa_family != target->sa_family) return false;
  size_t n = 0;
  const uint8_t* a = addressBytes(addr, n);
  const uint8_t* m = addressBytes(mask, n);
  const uint8_t* t = addressBytes(target, n);
  bool anyMask = false;
  for (size_t k = 0; k < n; ++k) {
    if ((a[k] & m[k]) != (t[k] & m[k])) return false;
    anyMask = anyMask || m[k] != 0;
  }
  // An all-zero mask would match every target, so it counts as no subnet.
  return anyMask;
}

bool validFamily(const sockaddr* a) { return a && (a->sa_family == AF_INET || a->sa_family == AF_INET6); }

}  // namespace

namespace qn {
namespace host {

bool isCellularInterfaceName(const std::string& name) {
  for (const char* prefix : {"pdp_ip", "wwan", "rmnet", "ccmni"}) {
    // Searching from position 0 only makes this a prefix test: "pdp_ip0" matches, "xwwan0" does
    // not.
    if (name.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

std::vector<NetworkInterface> networkInterfaces() {
  {
    std::lock_guard<std::mutex> lock(registryMutex());
    if (source()) {
      auto s = source();
      return s();
    }
  }
  std::vector<NetworkInterface> out;
  ifaddrs* list = nullptr;
  // On failure the list is empty, which reachabilityFlagsFor reads as nothing reachable.
  if (getifaddrs(&list) != 0) return out;
  // getifaddrs gives one entry per address, so an interface with several addresses appears several
  // times under the same name.
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || !validFamily(i->ifa_addr)) continue;
    NetworkInterface ni;
    ni.name = i->ifa_name ? i->ifa_name : "";
    ni.flags = i->ifa_flags;
    size_t len = i->ifa_addr->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    std::memcpy(&ni.address, i->ifa_addr, len);
    // Without a usable mask the netmask stays zeroed; its family then differs from the target's
    // and sameSubnet refuses it.
    if (i->ifa_netmask && i->ifa_netmask->sa_family == i->ifa_addr->sa_family) std::memcpy(&ni.netmask, i->ifa_netmask, len);
    out.push_back(ni);
  }
  freeifaddrs(list);
  return out;
}

void setNetworkInterfaceSource(std::function<std::vector<NetworkInterface>()> s) {
  std::lock_guard<std::mutex> lock(registryMutex());
  source() = std::move(s);
}

// Picks the most specific answer: the machine's own address ends the search at once, a subnet
// match is remembered until all interfaces are seen, and otherwise any running link of the
// target's family is taken to reach it.
SCNetworkReachabilityFlags reachabilityFlagsFor(const std::vector<NetworkInterface>& interfaces, const sockaddr* target) {
  if (!validFamily(target)) return 0;
  const SCNetworkReachabilityFlags local =
      kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsLocalAddress | kSCNetworkReachabilityFlagsIsDirect;
  bool loopbackTarget = isLoopback(target);
  bool wildcard = isWildcard(target);
  bool anyLink = false, anyLocalLink = false;
  SCNetworkReachabilityFlags direct = 0;
  for (const auto& i : interfaces) {
    const auto* addr = reinterpret_cast<const sockaddr*>(&i.address);
    if ((i.flags & IFF_UP) == 0 || (i.flags & IFF_RUNNING) == 0 || addr->sa_family != target->sa_family) continue;
    bool loop = (i.flags & IFF_LOOPBACK) != 0;
    if (loop) {
      if (loopbackTarget) return local;
      // Loopback never counts as a link, so a machine with nothing else running reaches no outside
      // address.
      continue;
    }
    if (!wildcard && sameAddress(addr, target)) return local;
    bool cellular = isCellularInterfaceName(i.name);
    anyLink = true;
    anyLocalLink = anyLocalLink || !cellular;
    if (!wildcard && sameSubnet(i, target)) {
      SCNetworkReachabilityFlags f = kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsDirect;
      if (cellular) f |= kSCNetworkReachabilityFlagsIsWWAN;
      if (!direct || !cellular) direct = f;  // a local link wins over a cellular one
    }
  }
  if (direct) return direct;
  // A loopback target gets here when no running loopback interface of its family was found; other
  // links cannot stand in for it.
  if (loopbackTarget || !anyLink) return 0;
  // IsWWAN is set only when every usable link is cellular: "pdp_ip0" alone sets it, "pdp_ip0"
  // beside "eth0" does not.
  return kSCNetworkReachabilityFlagsReachable | (anyLocalLink ? 0u : static_cast<SCNetworkReachabilityFlags>(kSCNetworkReachabilityFlagsIsWWAN));
}

int reachabilityStatusForFlags(SCNetworkReachabilityFlags flags) {
  if ((flags & kSCNetworkReachabilityFlagsReachable) == 0) return kReachabilityNone;
  // Tested before ConnectionRequired, so a cellular link reports cellular even if it has yet to
  // connect.
  if (flags & kSCNetworkReachabilityFlagsIsWWAN) return kReachabilityCellular;
  if (flags & kSCNetworkReachabilityFlagsConnectionRequired) {
    bool automatic = (flags & (kSCNetworkReachabilityFlagsConnectionOnTraffic | kSCNetworkReachabilityFlagsConnectionOnDemand)) != 0;
    bool intervention = (flags & kSCNetworkReachabilityFlagsInterventionRequired) != 0;
    // A link that still has to connect counts only if it can do so by itself: ConnectionOnDemand
    // gives local, but adding InterventionRequired gives none.
    return automatic && !intervention ? kReachabilityLocal : kReachabilityNone;
  }
  return kReachabilityLocal;
}

// Works in two steps: collect the scheduled targets under the lock, then read flags and call back
// without it. The lock must be dropped first, since networkInterfaces and CFRelease take the same
// non-recursive mutex.
void reachabilityNetworkChanged() {
  std::vector<SCNetworkReachabilityObject*> targets;
  {
    std::lock_guard<std::mutex> lock(registryMutex());
    for (auto* t : live()) {
      if (t->scheduled && t->callback) {
        // This extra count keeps the target alive if a callback releases it during the pass; the
        // CFRelease at the end of the loop gives it back.
        t->refs.fetch_add(1);
        targets.push_back(t);
      }
    }
  }
  for (auto* t : targets) {
    SCNetworkReachabilityFlags flags = 0;
    SCNetworkReachabilityGetFlags(t, &flags);
    if (!t->haveLast || flags != t->last) {
      t->haveLast = true;
      // Stored before the callback, so a nested call from inside it sees unchanged flags and does
      // not report them twice.
      t->last = flags;
      // Checked again because an earlier callback in this pass may have unscheduled this target or
      // cleared its callback.
      if (t->scheduled && t->callback) t->callback(t, flags, t->context.info);
    }
    CFRelease(t);
  }
}

int reachabilityLiveTargets() {
  std::lock_guard<std::mutex> lock(registryMutex());
  return static_cast<int>(live().size());
}

}  // namespace host
}  // namespace qn

SCNetworkReachabilityRef SCNetworkReachabilityCreateWithAddress(const void*, const sockaddr* address) {
  if (!validFamily(address)) return nullptr;
  auto* t = new SCNetworkReachabilityObject();
  // The address is copied, so the caller's need not outlive the call, but it must be a full
  // structure for its family.
  std::memcpy(&t->target, address, address->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
  std::lock_guard<std::mutex> lock(registryMutex());
  live().push_back(t);
  return t;
}

// Computes the flags afresh on each call. True means they were read, not that the target is
// reachable: an unreachable target yields true with flags 0.
bool SCNetworkReachabilityGetFlags(SCNetworkReachabilityRef target, SCNetworkReachabilityFlags* flags) {
  if (!target || !flags) return false;
  *flags = qn::host::reachabilityFlagsFor(qn::host::networkInterfaces(), reinterpret_cast<const sockaddr*>(&target->target));
  return true;
}

bool SCNetworkReachabilitySetCallback(SCNetworkReachabilityRef target, SCNetworkReachabilityCallBack callback,
                                      SCNetworkReachabilityContext* context) {
  if (!target) return false;
  if (target->context.release && target->context.info) target->context.release(target->context.info);
  target->callback = callback;
  // A null context clears info and both hooks, leaving nothing to release later.
  target->context = context ? *context : SCNetworkReachabilityContext{};
  if (target->context.retain && target->context.info) target->context.retain(target->context.info);
  return true;
}

bool SCNetworkReachabilityScheduleWithRunLoop(SCNetworkReachabilityRef target, void* runLoop, const char* mode) {
  if (!target || !runLoop || !mode) return false;
  // A flag, not a count: one unschedule undoes any number of schedules.
  target->scheduled = true;
  return true;
}

bool SCNetworkReachabilityUnscheduleFromRunLoop(SCNetworkReachabilityRef target, void* runLoop, const char* mode) {
  if (!target || !runLoop || !mode) return false;
  target->scheduled = false;
  return true;
}

SCNetworkReachabilityRef CFRetain(SCNetworkReachabilityRef target) {
  if (target) target->refs.fetch_add(1);
  return target;
}

void CFRelease(SCNetworkReachabilityRef target) {
  if (!target) return;
  {
    // Under the registry lock, so a walk of the live targets never takes up one that is going away.
    std::lock_guard<std::mutex> lock(registryMutex());
    // fetch_sub returns the count before the decrement, so 1 marks the last reference.
    if (target->refs.fetch_sub(1) != 1) return;
    auto& v = live();
    v.erase(std::remove(v.begin(), v.end(), target), v.end());
  }
  // Runs after the lock is dropped, so the hook may itself release another target without
  // deadlock.
  if (target->context.release && target->context.info) target->context.release(target->context.info);
  delete target;
}
