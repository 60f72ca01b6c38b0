/*
 * Maps the default route's reachability to the engine's network types, querying one cached object
 * on each call.
 */
#include "platform/apple/modules/Network.h"

#include "platform/apple/Reachability.h"

namespace qn {

namespace {
Reachability* gInternetReachability = nullptr;  // one reference, kept for the process
}  // namespace

INetwork::NetworkType Network::getNetworkType() const {
  if (gInternetReachability == nullptr) {
    gInternetReachability = Reachability::createForDefaultRoute();
    if (gInternetReachability == nullptr) return NetworkType::NONE;
    // The pool will drop the reference it holds; without this one the cached pointer would dangle.
    gInternetReachability->addRef();
  }
  switch (gInternetReachability->currentStatus()) {
    case Reachability::ReachabilityStatus::WIFI:
      return NetworkType::LAN;
    case Reachability::ReachabilityStatus::CELLULAR:
      return NetworkType::WWAN;
    default:
      return NetworkType::NONE;
  }
}

}  // namespace qn
