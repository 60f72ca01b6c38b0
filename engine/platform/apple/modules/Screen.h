#pragma once
#include "platform/interfaces/modules/IScreen.h"

namespace qn {

class Screen : public IScreen {
 public:
  int getDPI() const override;
  float getDevicePixelRatio() const override;
  Orientation getDeviceOrientation() const override;
  bool isDisplayStats() override;
  void setDisplayStats(bool isShow) override;
  void setKeepScreenOn(bool keepScreenOn) override;
  Vec4 getSafeAreaEdge() const override;

  // The DPI for an idiom and scale (the rule getDPI applies once per process).
  static int computeDPI(long idiom, double scale);
};

}  // namespace qn
