/*
 * Reports the current kind of network connection through a single pure virtual query.
 */
#pragma once
#include "platform/interfaces/OSInterface.h"

namespace qn {

class INetwork : public OSInterface {
 public:
  enum class NetworkType : int { NONE = 0, LAN = 1, WWAN = 2 };
  virtual NetworkType getNetworkType() const = 0;
};

}  // namespace qn
