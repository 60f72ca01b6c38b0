#pragma once
// Geometry values shared by the CoreGraphics, QuartzCore and UIKit layers, as on the platform where
// CoreGraphics owns them: one definition, so any file can include several of those layers.
using CGFloat = double;

struct CGPoint {
  CGFloat x{0};
  CGFloat y{0};
};
struct CGSize {
  CGFloat width{0};
  CGFloat height{0};
};
struct CGRect {
  CGPoint origin;
  CGSize size;
};

inline CGPoint CGPointMake(CGFloat x, CGFloat y) { return CGPoint{x, y}; }
inline CGSize CGSizeMake(CGFloat w, CGFloat h) { return CGSize{w, h}; }
inline CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat w, CGFloat h) { return CGRect{{x, y}, {w, h}}; }
