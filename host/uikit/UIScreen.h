#pragma once
// The main screen: bounds in points (they follow the interface orientation), scale and refresh rate, all
// taken from the host configuration.
#include "base/RefCounted.h"
#include "uikit/UIGeometry.h"

class UIScreen : public qn::RefCounted {
 public:
  static UIScreen* mainScreen();
  CGRect bounds() const;
  CGFloat scale() const;
  CGFloat nativeScale() const;
  // Pixels, always in portrait.
  CGRect nativeBounds() const;
  long maximumFramesPerSecond() const;
};
