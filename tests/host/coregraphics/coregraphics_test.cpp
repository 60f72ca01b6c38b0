/*
 * Drives the drawing code with real pixel buffers and checks the bytes it leaves behind. Each
 * drawing test wraps a zeroed RGBA buffer in a bitmap context, flips the axes so that y grows
 * downwards, draws, and then reads single pixels or counts the inked ones. The UIKit tests add a
 * stack of current contexts: one has to be pushed before a path or a string draws, and it is
 * popped at the end so that the next test starts with none. The font tests expect the Liberation
 * and DejaVu families to be available through fontconfig.
 */
#include <gtest/gtest.h>

#include <vector>

#include "coregraphics/CoreGraphics.h"
#include "coregraphics/UIKitDrawing.h"

namespace coregraphics {
namespace {

// Owns a w by h buffer of four bytes per pixel and a context that draws straight into it. The
// context holds the address of the buffer, so bytes must not be resized. The destructor body runs
// before the members are destroyed, so the context is released while its memory still exists.
struct Bitmap {
  explicit Bitmap(int w, int h) : w(w), h(h), bytes(static_cast<size_t>(w * h * 4), 0) {
    space = CGColorSpaceCreateDeviceRGB();
    ctx = CGBitmapContextCreate(bytes.data(), w, h, 8, w * 4, space,
                                kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big);
  }
  ~Bitmap() {
    CGContextRelease(ctx);
    CGColorSpaceRelease(space);
  }
  // Row 0 is the first row in memory, which is the top of the image. In an 8 pixel wide bitmap,
  // at(3, 1) starts at byte (1 * 8 + 3) * 4 = 44.
  const unsigned char* at(int x, int y) const { return &bytes[static_cast<size_t>((y * w + x) * 4)]; }
  int inked() const {
    int n = 0;
    // Alpha is the fourth byte of each pixel, so the walk starts at 3 and any non-zero alpha
    // counts as ink, however faint.
    for (size_t i = 3; i < bytes.size(); i += 4) n += bytes[i] != 0;
    return n;
  }
  int w, h;
  std::vector<unsigned char> bytes;
  CGColorSpaceRef space;
  CGContextRef ctx;
};

TEST(CoreGraphics, BitmapContextParameters) {
  std::vector<unsigned char> buf(16 * 16 * 4);
  CGColorSpaceRef cs = CGColorSpaceCreateDeviceRGB();
  const uint32_t info = kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big;
  // Each refused call changes one thing in the accepted call below: no buffer, 16 bits per
  // component, a row of 60 bytes where 16 pixels need 64, another alpha layout, and zero width.
  EXPECT_EQ(CGBitmapContextCreate(nullptr, 16, 16, 8, 64, cs, info), nullptr);
  EXPECT_EQ(CGBitmapContextCreate(buf.data(), 16, 16, 16, 64, cs, info), nullptr);
  EXPECT_EQ(CGBitmapContextCreate(buf.data(), 16, 16, 8, 60, cs, info), nullptr);
  EXPECT_EQ(CGBitmapContextCreate(buf.data(), 16, 16, 8, 64, cs, kCGImageAlphaPremultipliedFirst), nullptr);
  EXPECT_EQ(CGBitmapContextCreate(buf.data(), 0, 16, 8, 64, cs, info), nullptr);
  CGContextRef c = CGBitmapContextCreate(buf.data(), 16, 16, 8, 64, cs, info);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(CGBitmapContextGetWidth(c), 16u);
  EXPECT_EQ(CGBitmapContextGetData(c), buf.data());
  CGContextRelease(c);
  CGColorSpaceRelease(cs);
}

TEST(CoreGraphics, BaseSpaceIsBottomUpUntilFlipped) {
  Bitmap b(8, 8);
  ASSERT_NE(b.ctx, nullptr);
  CGContextSetRGBFillColor(b.ctx, 1, 0, 0, 1);
  CGContextFillRect(b.ctx, CGRectMake(0, 0, 8, 2));  // the bottom two rows
  // Base-space y = 0 is the bottom edge, so the fill lands in memory rows 6 and 7 and row 0 stays
  // empty. Two rows of 8 pixels make the 16 inked ones.
  EXPECT_EQ(b.at(0, 7)[0], 255);
  EXPECT_EQ(b.at(0, 7)[3], 255);
  EXPECT_EQ(b.at(0, 0)[3], 0);
  EXPECT_EQ(b.inked(), 16);

  CGContextTranslateCTM(b.ctx, 0, 8);
  // With the translation before it, this maps y to 8 - y: the rectangle from y = 0 to 1 covers
  // base-space 7 to 8, which is memory row 0.
  CGContextScaleCTM(b.ctx, 1, -1);
  CGContextSetRGBFillColor(b.ctx, 0, 0, 1, 0.5);
  CGContextFillRect(b.ctx, CGRectMake(0, 0, 8, 1));  // now the top row
  const unsigned char* p = b.at(3, 0);
  // Blue 1.0 times alpha 0.5 is 127.5, stored as 128, the same as the alpha byte. The 8 new pixels
  // bring the count from 16 to 24.
  EXPECT_EQ(p[2], 128);  // premultiplied
  EXPECT_EQ(p[3], 128);
  EXPECT_EQ(b.inked(), 24);

  // Bytes written behind the context's back are kept by the next drawing.
  b.bytes[(4 * 8 + 4) * 4 + 3] = 255;
  CGContextFillRect(b.ctx, CGRectMake(0, 1, 1, 1));
  // The byte set by hand is the alpha of pixel (4, 4). The fill touches only pixel (0, 1), so a
  // context that drew from a private copy would wipe it out here.
  EXPECT_EQ(b.at(4, 4)[3], 255);

  CGContextClearRect(b.ctx, CGRectMake(0, 0, 8, 8));
  EXPECT_EQ(b.inked(), 0);
}

TEST(CoreGraphics, StateStackAndLayers) {
  Bitmap b(10, 10);
  CGContextTranslateCTM(b.ctx, 0, 10);
  CGContextScaleCTM(b.ctx, 1, -1);
  CGContextSetRGBFillColor(b.ctx, 0, 1, 0, 1);
  CGContextSaveGState(b.ctx);
  CGContextSetRGBFillColor(b.ctx, 1, 0, 0, 1);
  CGContextTranslateCTM(b.ctx, 5, 5);
  CGContextRestoreGState(b.ctx);
  CGContextBeginTransparencyLayerWithRect(b.ctx, CGRectMake(0, 0, 10, 10), nullptr);
  // If the restore had failed, this square would be red and would sit at (5, 5).
  CGContextFillRect(b.ctx, CGRectMake(0, 0, 1, 1));
  EXPECT_EQ(b.inked(), 0) << "layer content appears when the layer ends";
  CGContextEndTransparencyLayer(b.ctx);
  EXPECT_EQ(b.at(0, 0)[1], 255);  // green, at the origin: colour and matrix were restored
  EXPECT_EQ(b.inked(), 1);
  CGContextRestoreGState(b.ctx);  // unbalanced restore is ignored
}

TEST(CoreGraphics, ShadowFollowsOffsetAndColour) {
  Bitmap b(40, 40);
  CGContextTranslateCTM(b.ctx, 0, 40);
  CGContextScaleCTM(b.ctx, 1, -1);
  CGColor red{1, 0, 0, 1};
  // The offset is taken in base space, where y grows upwards, and the flip does not apply to it:
  // -10 moves the shadow down. The square covers 5 to 9 on both axes and its unblurred shadow 15
  // to 19, so they do not overlap and ink 25 + 25 = 50 pixels.
  CGContextSetShadowWithColor(b.ctx, CGSizeMake(10, -10), 0, &red);
  CGContextSetRGBFillColor(b.ctx, 0, 0, 1, 1);
  CGContextFillRect(b.ctx, CGRectMake(5, 5, 5, 5));
  EXPECT_EQ(b.at(7, 7)[2], 255);   // the shape
  EXPECT_EQ(b.at(17, 17)[0], 255);  // its shadow, right and down (negative base-space height)
  EXPECT_EQ(b.at(17, 17)[2], 0);
  EXPECT_EQ(b.inked(), 50);
}

TEST(UIKit, CurrentContextStackAndPaths) {
  EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr);
  UIBezierPath path;
  path.moveToPoint({0, 4});
  path.addLineToPoint({10, 4});
  path.setLineWidth(2);
  path.stroke();  // no current context: nothing, no crash

  Bitmap b(10, 10);
  CGContextTranslateCTM(b.ctx, 0, 10);
  CGContextScaleCTM(b.ctx, 1, -1);
  UIGraphicsPushContext(b.ctx);
  EXPECT_EQ(UIGraphicsGetCurrentContext(), b.ctx);
  UIColor::colorWithRed(1, 1, 0, 1).setStroke();
  path.stroke();
  // A line of width 2 centred on y = 4 covers y from 3 to 5, so rows 3 and 4 are filled over 10
  // columns: 20 pixels with no partly covered edge.
  EXPECT_EQ(b.at(5, 3)[0], 255);
  EXPECT_EQ(b.at(5, 4)[1], 255);
  EXPECT_EQ(b.inked(), 20);
  UIColor(0, 0, 1, 1).setFill();
  UIBezierPath::bezierPathWithRect(CGRectMake(0, 8, 10, 2))->fill();
  EXPECT_EQ(b.at(0, 9)[2], 255);
  UIGraphicsPopContext();
  EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr);
  UIGraphicsPopContext();  // popping an empty stack is harmless
}

TEST(UIKit, FontsThroughFontconfig) {
  // A requested name with the family and weight it has to resolve to. Lookup ignores case, accepts
  // a -Bold suffix, and maps names such as Helvetica to a substitute family, but an unknown name
  // gives null and not some default font.
  struct Case {
    const char* name;
    const char* family;  // "" when the platform would return nil
    bool bold;
  } cases[] = {
      {"Arial", "Liberation Sans", false},
      {"arial", "Liberation Sans", false},
      {"Arial-Bold", "Liberation Sans", true},
      {"Helvetica", "Liberation Sans", false},
      {"Courier", "Liberation Mono", false},
      {"Times New Roman", "Liberation Serif", false},
      {"DejaVu Sans", "DejaVu Sans", false},
      {"DejaVuSans-Bold", "DejaVu Sans", true},
      {"LiberationSerif-Bold", "Liberation Serif", true},
      {"NoSuchFont", "", false},
      {"NoSuchFont-Bold", "", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    auto f = UIFont::fontWithName(c.name, 17);
    if (!*c.family) {
      EXPECT_EQ(f, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(f, nullptr) << c.name;
    EXPECT_EQ(f->familyName(), c.family) << c.name;
    EXPECT_EQ(f->isBold(), c.bold) << c.name;
    EXPECT_DOUBLE_EQ(f->pointSize(), 17);
  }
  auto sys = UIFont::boldSystemFontOfSize(10);
  EXPECT_TRUE(sys->isBold());
  EXPECT_EQ(sys->familyName(), "DejaVu Sans");
  auto f = UIFont::fontWithName("Arial", 40);
  EXPECT_GT(f->ascender(), 30);
  // The descender is measured from the baseline and is negative below it.
  EXPECT_LT(f->descender(), 0);
}

TEST(UIKit, TextMeasureAndDraw) {
  TextAttributes attrs;
  attrs.font = UIFont::fontWithName("Arial", 20);
  CGSize one = boundingSizeOfString("W", attrs);
  CGSize two = boundingSizeOfString("WW", attrs);
  EXPECT_GT(one.width, 5);
  EXPECT_NEAR(two.width, 2 * one.width, 0.5);
  EXPECT_GT(one.height, 20);
  CGSize lines = boundingSizeOfString("W\nW", attrs);
  EXPECT_NEAR(lines.height, 2 * one.height, 1.0);
  EXPECT_EQ(boundingSizeOfString("", attrs).width, 0);
  // The byte 0xFF never occurs in UTF-8, so the text cannot be decoded and measures as zero wide.
  EXPECT_EQ(boundingSizeOfString("\xFF", attrs).width, 0);

  Bitmap b(60, 40);
  EXPECT_FALSE(drawStringAtPoint("W", {0, 0}, attrs));  // no current context
  CGContextTranslateCTM(b.ctx, 0, 40);
  CGContextScaleCTM(b.ctx, 1, -1);
  UIGraphicsPushContext(b.ctx);
  // 0xC3 opens a two-byte sequence, but 0x28 is not a continuation byte, so the call has to fail
  // without touching a pixel.
  EXPECT_FALSE(drawStringAtPoint("\xC3\x28", {0, 0}, attrs));
  EXPECT_EQ(b.inked(), 0);
  attrs.foregroundColor = std::make_shared<UIColor>(1, 0, 0, 1);
  EXPECT_TRUE(drawStringAtPoint("W", {10, 5}, attrs));
  // The start values lie outside the 60 by 40 bitmap, so the first inked pixel replaces all four.
  // Pixels with alpha of 10 or less are passed over as faint edge smoothing.
  int minX = 99, minY = 99, maxX = -1, maxY = -1;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x)
      if (b.at(x, y)[3] > 10) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
      }
  EXPECT_GE(minX, 10);
  // The glyph has to stay inside its measured box placed at (10, 5), with one extra column for a
  // smoothed right edge.
  EXPECT_LE(maxX, 10 + static_cast<int>(one.width) + 1);
  EXPECT_GE(minY, 5);
  EXPECT_LE(maxY, 5 + static_cast<int>(one.height));
  UIGraphicsPopContext();
}

}  // namespace
}  // namespace coregraphics
