#pragma once
// qn::Reachability: whether the device can reach the network, and over which kind of link, from a
// SystemConfiguration reachability reference.
#include <cstdint>

#include "base/RefCounted.h"

struct sockaddr;
class SCNetworkReachabilityObject;

namespace qn {

class Reachability final : public RefCounted {
 public:
  enum class ReachabilityStatus : uint8_t { UNREACHABLE = 0, WIFI = 1, CELLULAR = 2 };

  // A new object whose one reference sits in the deferred-release pool (keep it with addRef), or null when
  // the platform refuses the address.
  static Reachability* createForAddress(const sockaddr* address);
  // The IPv4 wildcard address: the default route.
  static Reachability* createForDefaultRoute();

  ReachabilityStatus currentStatus() const;
  // The decision on a set of flags (the platform's flag values).
  static ReachabilityStatus statusForFlags(uint32_t flags);

  ~Reachability() override;

 private:
  explicit Reachability(SCNetworkReachabilityObject* ref) : _reachabilityRef(ref) {}
  SCNetworkReachabilityObject* _reachabilityRef;  // owned
};

}  // namespace qn
