#pragma once
#include "math/Vec4.h"
#include "platform/interfaces/OSInterface.h"

namespace qn {

class IScreen : public OSInterface {
 public:
  // Degrees the interface is turned by.
  enum class Orientation : int { PORTRAIT = 0, LANDSCAPE_LEFT = -90, PORTRAIT_UPSIDE_DOWN = 180, LANDSCAPE_RIGHT = 90 };

  virtual int getDPI() const = 0;
  virtual float getDevicePixelRatio() const = 0;
  virtual Orientation getDeviceOrientation() const = 0;
  virtual bool isDisplayStats() = 0;
  virtual void setDisplayStats(bool isShow) = 0;
  virtual void setKeepScreenOn(bool keepScreenOn) = 0;
  // Insets in points: top, left, bottom, right.
  virtual Vec4 getSafeAreaEdge() const = 0;
};

}  // namespace qn
