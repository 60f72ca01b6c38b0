/*
 * Supplies plain values for UIKit code: a point-in-rectangle test, edge insets, and enumerations
 * for edges, orientations, idiom, battery, application state and touch phase. Nothing here keeps
 * state. The numbers matter as much as the names, because orientation values are shifted to make
 * mask bits and cast between the interface and device enumerations.
 */
#pragma once
// Geometry values and enumerations UIKit works with, in points, with the platform's numeric values.
#include <cstdint>

#include "coregraphics/CGGeometry.h"

// Half-open like the platform: a point on the right or bottom edge is outside.
inline bool CGRectContainsPoint(const CGRect& r, CGPoint p) {
  return p.x >= r.origin.x && p.y >= r.origin.y && p.x < r.origin.x + r.size.width &&
         p.y < r.origin.y + r.size.height;
}

struct UIEdgeInsets {
  CGFloat top{0};
  CGFloat left{0};
  CGFloat bottom{0};
  CGFloat right{0};
};
inline UIEdgeInsets UIEdgeInsetsMake(CGFloat t, CGFloat l, CGFloat b, CGFloat r) { return UIEdgeInsets{t, l, b, r}; }

enum UIRectEdge : unsigned long {
  UIRectEdgeNone = 0,
  UIRectEdgeTop = 1,
  UIRectEdgeLeft = 2,
  UIRectEdgeBottom = 4,
  UIRectEdgeRight = 8,
  // The four edge bits together, 1 + 2 + 4 + 8, so a mask with it drops any other bit.
  UIRectEdgeAll = 15,
};

enum UIInterfaceOrientation : long {
  UIInterfaceOrientationUnknown = 0,
  UIInterfaceOrientationPortrait = 1,
  UIInterfaceOrientationPortraitUpsideDown = 2,
  UIInterfaceOrientationLandscapeRight = 3,
  UIInterfaceOrientationLandscapeLeft = 4,
};

// One bit per interface orientation: 1 << orientation.
enum UIInterfaceOrientationMask : unsigned long {
  UIInterfaceOrientationMaskPortrait = 1u << 1,
  UIInterfaceOrientationMaskPortraitUpsideDown = 1u << 2,
  UIInterfaceOrientationMaskLandscapeRight = 1u << 3,
  UIInterfaceOrientationMaskLandscapeLeft = 1u << 4,
  UIInterfaceOrientationMaskLandscape = (1u << 3) | (1u << 4),
  UIInterfaceOrientationMaskAll = 30,
  // 2 + 8 + 16, the bits of orientations 1, 3 and 4; the 30 above also has the 4 of upside down.
  UIInterfaceOrientationMaskAllButUpsideDown = 26,
};

// Left and right are crossed against UIInterfaceOrientation: 3 is LandscapeLeft here but
// LandscapeRight there, and 4 the reverse. A cast keeps the number, so the name changes sides.
enum UIDeviceOrientation : long {
  UIDeviceOrientationUnknown = 0,
  UIDeviceOrientationPortrait = 1,
  UIDeviceOrientationPortraitUpsideDown = 2,
  UIDeviceOrientationLandscapeLeft = 3,
  UIDeviceOrientationLandscapeRight = 4,
  UIDeviceOrientationFaceUp = 5,
  UIDeviceOrientationFaceDown = 6,
};

enum UIUserInterfaceIdiom : long {
  UIUserInterfaceIdiomUnspecified = -1,
  UIUserInterfaceIdiomPhone = 0,
  UIUserInterfaceIdiomPad = 1,
  UIUserInterfaceIdiomTV = 2,
  UIUserInterfaceIdiomCarPlay = 3,
  UIUserInterfaceIdiomMac = 5,
};

enum UIDeviceBatteryState : long {
  UIDeviceBatteryStateUnknown = 0,
  UIDeviceBatteryStateUnplugged = 1,
  UIDeviceBatteryStateCharging = 2,
  UIDeviceBatteryStateFull = 3,
};

enum UIApplicationState : long {
  UIApplicationStateActive = 0,
  UIApplicationStateInactive = 1,
  UIApplicationStateBackground = 2,
};

enum UITouchPhase : long {
  UITouchPhaseBegan = 0,
  UITouchPhaseMoved = 1,
  UITouchPhaseStationary = 2,
  UITouchPhaseEnded = 3,
  UITouchPhaseCancelled = 4,
};
