#pragma once
// CoreGraphics stand-in for bitmap drawing: a bitmap context over caller memory (8-bit RGBA, premultiplied
// last, big-endian order, i.e. bytes R G B A), its transformation matrix and graphics-state stack, colours,
// line width and join, rectangle fills, paths, shadows and transparency layers. Drawing is done by cairo.
//
// Like the platform's, a new bitmap context has its origin at the bottom-left corner with y growing
// upwards; callers flip it (translate by the height, scale y by -1) for top-left drawing.
#include <cstddef>
#include <cstdint>

#include "coregraphics/CGGeometry.h"

namespace coregraphics {

// The geometry values are the shared ones, so this layer and UIKit's agree on them.
using ::CGFloat;
using ::CGPoint;
using ::CGPointMake;
using ::CGRect;
using ::CGRectMake;
using ::CGSize;
using ::CGSizeMake;

struct CGColorSpace;
using CGColorSpaceRef = CGColorSpace*;
struct CGContext;
using CGContextRef = CGContext*;

// Colours are plain RGBA components (0..1), as a device-RGB CGColor would hold them.
struct CGColor {
  CGFloat r{0};
  CGFloat g{0};
  CGFloat b{0};
  CGFloat a{0};
};

enum : uint32_t {
  kCGImageAlphaNone = 0,
  kCGImageAlphaPremultipliedLast = 1,
  kCGImageAlphaPremultipliedFirst = 2,
  kCGBitmapByteOrderDefault = 0,
  kCGBitmapByteOrder32Big = 4u << 12,
};

enum CGLineJoin { kCGLineJoinMiter = 0, kCGLineJoinRound = 1, kCGLineJoinBevel = 2 };
enum CGTextDrawingMode { kCGTextFill = 0, kCGTextStroke = 1, kCGTextFillStroke = 2 };

CGColorSpaceRef CGColorSpaceCreateDeviceRGB();
void CGColorSpaceRelease(CGColorSpaceRef space);

// Only the layout above is supported (8 bits per component, 4 bytes per pixel, premultiplied-last
// alpha, 32-bit big-endian order, bytesPerRow >= 4 x width); anything else returns null, as the platform
// does for unsupported parameter combinations.
CGContextRef CGBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                   size_t bytesPerRow, CGColorSpaceRef space, uint32_t bitmapInfo);
void CGContextRelease(CGContextRef c);
size_t CGBitmapContextGetWidth(CGContextRef c);
size_t CGBitmapContextGetHeight(CGContextRef c);
void* CGBitmapContextGetData(CGContextRef c);

void CGContextTranslateCTM(CGContextRef c, CGFloat tx, CGFloat ty);
void CGContextScaleCTM(CGContextRef c, CGFloat sx, CGFloat sy);
void CGContextConcatCTM(CGContextRef c, CGFloat a, CGFloat b, CGFloat cc, CGFloat d, CGFloat tx, CGFloat ty);
void CGContextSaveGState(CGContextRef c);
void CGContextRestoreGState(CGContextRef c);

void CGContextSetRGBFillColor(CGContextRef c, CGFloat r, CGFloat g, CGFloat b, CGFloat a);
void CGContextSetRGBStrokeColor(CGContextRef c, CGFloat r, CGFloat g, CGFloat b, CGFloat a);
void CGContextSetLineWidth(CGContextRef c, CGFloat width);
void CGContextSetLineJoin(CGContextRef c, CGLineJoin join);
void CGContextSetTextDrawingMode(CGContextRef c, CGTextDrawingMode mode);
void CGContextSetShouldSubpixelQuantizeFonts(CGContextRef c, bool should);
// Offsets are in the unflipped base space (positive height moves the shadow up); blur is the radius.
void CGContextSetShadowWithColor(CGContextRef c, CGSize offset, CGFloat blur, const CGColor* color);

void CGContextFillRect(CGContextRef c, CGRect rect);
void CGContextClearRect(CGContextRef c, CGRect rect);
void CGContextBeginPath(CGContextRef c);
void CGContextMoveToPoint(CGContextRef c, CGFloat x, CGFloat y);
void CGContextAddLineToPoint(CGContextRef c, CGFloat x, CGFloat y);
void CGContextStrokePath(CGContextRef c);
void CGContextFillPath(CGContextRef c);

void CGContextBeginTransparencyLayerWithRect(CGContextRef c, CGRect rect, const void* auxInfo);
void CGContextEndTransparencyLayer(CGContextRef c);

}  // namespace coregraphics
