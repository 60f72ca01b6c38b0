#pragma once
#include "platform/interfaces/modules/IVibrator.h"

namespace qn {

// The phone's engine offers no vibration; the call is accepted and does nothing.
class Vibrator : public IVibrator {
 public:
  void vibrate(float /*durationSeconds*/) override {}
};

}  // namespace qn
