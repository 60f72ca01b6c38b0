/*
 * Lets callers request a vibration whose length is given in seconds.
 */
#pragma once
#include "platform/interfaces/OSInterface.h"

namespace qn {

class IVibrator : public OSInterface {
 public:
  virtual void vibrate(float durationSeconds) = 0;
};

}  // namespace qn
