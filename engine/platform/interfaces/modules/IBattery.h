#pragma once
#include "platform/interfaces/OSInterface.h"

namespace qn {

class IBattery : public OSInterface {
 public:
  // 0.0 to 1.0; -1.0 when the level is unknown.
  virtual float getBatteryLevel() const = 0;
};

}  // namespace qn
