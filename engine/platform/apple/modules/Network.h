/*
 * Declares the Apple answer to INetwork's query for the network type.
 */
#pragma once
#include "platform/interfaces/modules/INetwork.h"

namespace qn {

class Network : public INetwork {
 public:
  NetworkType getNetworkType() const override;
};

}  // namespace qn
