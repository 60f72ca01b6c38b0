/*
 * Declares the battery module, whose single query reports the charge level.
 */
#pragma once
#include "platform/interfaces/modules/IBattery.h"

namespace qn {

class Battery : public IBattery {
 public:
  float getBatteryLevel() const override;
};

}  // namespace qn
