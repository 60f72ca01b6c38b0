/*
 * Wraps a SystemConfiguration reachability reference and reduces its flags to unreachable, Wi-Fi
 * or cellular. A create function builds the object and leaves it in the autorelease pool;
 * currentStatus then queries the flags afresh on each call, and statusForFlags decides from the
 * flags alone.
 */
#include "platform/apple/Reachability.h"

#include <netinet/in.h>

#include <cstring>
#include <new>

#include "systemconfiguration/SCNetworkReachability.h"
#include "uikit/UIHost.h"

namespace qn {

Reachability* Reachability::createForAddress(const sockaddr* address) {
  SCNetworkReachabilityRef ref = SCNetworkReachabilityCreateWithAddress(nullptr, address);
  if (ref == nullptr) return nullptr;
  auto* r = new (std::nothrow) Reachability(ref);
  if (r == nullptr) {
    // No object exists to own the reference, so it is given up here.
    CFRelease(ref);
    return nullptr;
  }
  r->addRef();
  AutoreleasePool::addObject(r);
  return r;
}

Reachability* Reachability::createForDefaultRoute() {
  sockaddr_in zero;
  std::memset(&zero, 0, sizeof(zero));
  zero.sin_family = AF_INET;
  return createForAddress(reinterpret_cast<const sockaddr*>(&zero));
}

Reachability::~Reachability() {
  if (_reachabilityRef != nullptr) {
    SCNetworkReachabilityUnscheduleFromRunLoop(_reachabilityRef, host::RunLoop::current(), host::kDefaultRunLoopMode);
    CFRelease(_reachabilityRef);
    _reachabilityRef = nullptr;
  }
}

Reachability::ReachabilityStatus Reachability::statusForFlags(uint32_t flags) {
  if ((flags & kSCNetworkReachabilityFlagsReachable) == 0) return ReachabilityStatus::UNREACHABLE;
  // Tested before the connection flags, so a reachable cellular link counts as CELLULAR even when
  // a connection must still be set up.
  if ((flags & kSCNetworkReachabilityFlagsIsWWAN) != 0) return ReachabilityStatus::CELLULAR;
  if ((flags & kSCNetworkReachabilityFlagsConnectionRequired) != 0) {
    const bool onTrafficOrDemand =
        (flags & (kSCNetworkReachabilityFlagsConnectionOnTraffic | kSCNetworkReachabilityFlagsConnectionOnDemand)) != 0;
    const bool intervention = (flags & kSCNetworkReachabilityFlagsInterventionRequired) != 0;
    // Reachable, ConnectionRequired and ConnectionOnDemand together give WIFI, as the system can
    // connect by itself; add InterventionRequired and the user has to act first, so the result is
    // UNREACHABLE.
    return (onTrafficOrDemand && !intervention) ? ReachabilityStatus::WIFI : ReachabilityStatus::UNREACHABLE;
  }
  return ReachabilityStatus::WIFI;
}

Reachability::ReachabilityStatus Reachability::currentStatus() const {
  SCNetworkReachabilityFlags flags = 0;
  // A failed query counts as no network.
  if (!SCNetworkReachabilityGetFlags(_reachabilityRef, &flags)) return ReachabilityStatus::UNREACHABLE;
  return statusForFlags(flags);
}

}  // namespace qn
