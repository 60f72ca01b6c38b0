#pragma once
// Shared between the CoreGraphics and UIKit drawing layers (not part of the platform interface).
#include <cairo.h>

#include <functional>

#include "coregraphics/CoreGraphics.h"

namespace coregraphics {

struct CGGState {
  CGColor fill{0, 0, 0, 1};
  CGColor stroke{0, 0, 0, 1};
  CGFloat lineWidth{1.0};
  CGLineJoin lineJoin{kCGLineJoinMiter};
  CGTextDrawingMode textMode{kCGTextFill};
  bool hasShadow{false};
  CGSize shadowOffset;
  CGFloat shadowBlur{0};
  CGColor shadowColor;
};

CGGState& cgContextState(CGContextRef c);
// Runs `draw` on the context's cairo state (current transformation in place), with the bitmap
// synchronised before and after and the shadow applied when one is set. `draw` sets its own source and
// path and paints.
void cgContextDraw(CGContextRef c, const std::function<void(cairo_t*)>& draw);
// Device pixels per user unit along x (for hairlines): the length of the CTM's x axis.
CGFloat cgContextScale(CGContextRef c);

}  // namespace coregraphics
