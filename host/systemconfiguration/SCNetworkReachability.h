#pragma once
// SystemConfiguration's network reachability for a headless host. Flags come from the machine's network
// interfaces (getifaddrs): a target is reachable when an interface that is up and running can carry it;
// interfaces named like cellular modems ("pdp_ip", "wwan", "rmnet", "ccmni") set IsWWAN when no other link
// serves. Flag values are the platform's.
#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using SCNetworkReachabilityFlags = uint32_t;
enum : uint32_t {
  kSCNetworkReachabilityFlagsTransientConnection = 1u << 0,
  kSCNetworkReachabilityFlagsReachable = 1u << 1,
  kSCNetworkReachabilityFlagsConnectionRequired = 1u << 2,
  kSCNetworkReachabilityFlagsConnectionOnTraffic = 1u << 3,
  kSCNetworkReachabilityFlagsInterventionRequired = 1u << 4,
  kSCNetworkReachabilityFlagsConnectionOnDemand = 1u << 5,
  kSCNetworkReachabilityFlagsIsLocalAddress = 1u << 16,
  kSCNetworkReachabilityFlagsIsDirect = 1u << 17,
  kSCNetworkReachabilityFlagsIsWWAN = 1u << 18,
};

class SCNetworkReachabilityObject;
using SCNetworkReachabilityRef = SCNetworkReachabilityObject*;

using SCNetworkReachabilityCallBack = void (*)(SCNetworkReachabilityRef target, SCNetworkReachabilityFlags flags,
                                               void* info);
struct SCNetworkReachabilityContext {
  long version{0};
  void* info{nullptr};
  const void* (*retain)(const void* info){nullptr};
  void (*release)(const void* info){nullptr};
  void* copyDescription{nullptr};
};

// The allocator argument is accepted and ignored. Null for a null address or a family other than IPv4/IPv6.
// The caller owns the returned reference (one count) and gives it up with CFRelease.
SCNetworkReachabilityRef SCNetworkReachabilityCreateWithAddress(const void* allocator, const sockaddr* address);
bool SCNetworkReachabilityGetFlags(SCNetworkReachabilityRef target, SCNetworkReachabilityFlags* flags);
bool SCNetworkReachabilitySetCallback(SCNetworkReachabilityRef target, SCNetworkReachabilityCallBack callback,
                                      SCNetworkReachabilityContext* context);
// Only the main run loop's scheduling is tracked; callbacks come from qn::host::reachabilityNetworkChanged.
bool SCNetworkReachabilityScheduleWithRunLoop(SCNetworkReachabilityRef target, void* runLoop, const char* mode);
bool SCNetworkReachabilityUnscheduleFromRunLoop(SCNetworkReachabilityRef target, void* runLoop, const char* mode);
SCNetworkReachabilityRef CFRetain(SCNetworkReachabilityRef target);
void CFRelease(SCNetworkReachabilityRef target);

namespace qn {
namespace host {

struct NetworkInterface {
  std::string name;
  unsigned flags{0};  // IFF_UP, IFF_RUNNING, IFF_LOOPBACK, ...
  sockaddr_storage address{};
  sockaddr_storage netmask{};
};

// The machine's interfaces with an IPv4 or IPv6 address, or what a test installed.
std::vector<NetworkInterface> networkInterfaces();
// Replaces the machine's interfaces (tests); an empty function restores getifaddrs.
void setNetworkInterfaceSource(std::function<std::vector<NetworkInterface>()> source);

// The flags of a target address over the given interfaces; zero when nothing carries it.
SCNetworkReachabilityFlags reachabilityFlagsFor(const std::vector<NetworkInterface>& interfaces, const sockaddr* target);

// The engine's reading of the flags: 0 unreachable, 1 over a local (non-cellular) link, 2 over cellular.
enum ReachabilityLink : int { kReachabilityNone = 0, kReachabilityLocal = 1, kReachabilityCellular = 2 };
int reachabilityStatusForFlags(SCNetworkReachabilityFlags flags);

// Reads the flags of every scheduled target again and calls back those whose flags changed. Main thread.
void reachabilityNetworkChanged();
// Live targets (tests look for leaks).
int reachabilityLiveTargets();

bool isCellularInterfaceName(const std::string& name);

}  // namespace host
}  // namespace qn
