// Font registration: a font of our own (made by python3-fonttools with a full name and glyph shapes no
// installed font has) read with FreeType, registered for the process, found by UIFont under its full name
// and drawn with its own glyphs; data that makes no font and a second registration fail as the platform
// reports them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "coregraphics/CoreGraphics.h"
#include "coregraphics/CoreText.h"
#include "coregraphics/UIKitDrawing.h"
#include "support/TempDir.h"

using namespace coregraphics;

namespace {

std::vector<uint8_t> makeFont(const std::string& fullName) {
  const std::string dir = qn::test::makeTempDir("coretext");
  const std::string path = dir + "/block.ttf";
  const std::string cmd = "/usr/bin/python3 " QUARN_SOURCE_DIR "/tests/data/fonts/make_block_font.py '" + path + "' '" +
                          fullName + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string text(CFStringRef s) {
  const char* p = CFStringGetCStringPtr(s, kCFStringEncodingUTF8);
  return p != nullptr ? p : "<null>";
}

CGFontRef fontFrom(const std::vector<uint8_t>& bytes) {
  CFDataRef data = CFDataCreate(nullptr, bytes.data(), static_cast<CFIndex>(bytes.size()));
  CGDataProviderRef provider = CGDataProviderCreateWithCFData(data);
  CFRelease(data);
  CGFontRef font = CGFontCreateWithDataProvider(provider);
  CFRelease(provider);
  return font;
}

// Rows of column x that the glyphs inked.
int inkedRows(const std::vector<uint8_t>& px, int width, int height, int x) {
  int n = 0;
  for (int y = 0; y < height; ++y) n += px[static_cast<size_t>((y * width + x) * 4 + 3)] > 128 ? 1 : 0;
  return n;
}

TEST(CoreText, RegisteredFontIsFoundByFullNameAndDrawnWithItsGlyphs) {
  const std::string name = "Quarn Block Probe";
  const std::vector<uint8_t> bytes = makeFont(name);
  ASSERT_GT(bytes.size(), 100U);
  CGFontRef font = fontFrom(bytes);
  ASSERT_NE(font, nullptr);
  CFStringRef full = CGFontCopyFullName(font);
  EXPECT_EQ(text(full), name);
  CFRelease(full);
  EXPECT_EQ(UIFont::fontWithName(name, 40), nullptr) << "not installed before registration";

  CFErrorRef error = nullptr;
  ASSERT_TRUE(CTFontManagerRegisterGraphicsFont(font, &error));
  EXPECT_EQ(error, nullptr);
  std::shared_ptr<UIFont> ui = UIFont::fontWithName(name, 40);
  ASSERT_NE(ui, nullptr);

  // A second registration of the same font is refused, as the platform does.
  EXPECT_FALSE(CTFontManagerRegisterGraphicsFont(font, &error));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(CFErrorGetCode(error), kCTFontManagerErrorAlreadyRegistered);
  CFStringRef description = CFErrorCopyDescription(error);
  EXPECT_EQ(text(description), "The operation couldn\u2019t be completed. (com.apple.CoreText.CTFontManagerErrorDomain error 105"
                               " - Could not register the CGFont 'Quarn Block Probe')");
  CFRelease(description);
  CFRelease(error);
  CFRelease(font);

  // "A" is a solid 40 x 32 block, "B" a bar 8 wide at the left of its 40 pixel advance.
  const int w = 100, h = 50;
  std::vector<uint8_t> px(static_cast<size_t>(w * h * 4), 0);
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGContextRef ctx = CGBitmapContextCreate(px.data(), w, h, 8, w * 4, space,
                                           kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big);
  ASSERT_NE(ctx, nullptr);
  UIGraphicsPushContext(ctx);
  TextAttributes attributes;
  attributes.font = ui;
  attributes.foregroundColor = std::make_shared<UIColor>(UIColor::blackColor());
  EXPECT_TRUE(drawStringAtPoint("AB", CGPoint{0, 0}, attributes));
  UIGraphicsPopContext();
  CGContextRelease(ctx);
  CGColorSpaceRelease(space);
  // Column by column (the rows depend on where the context puts the line): 32 inked rows under the block,
  // under the bar, and none after it.
  for (int x = 2; x < 38; ++x) EXPECT_GE(inkedRows(px, w, h, x), 30) << "block column " << x;
  for (int x = 41; x < 47; ++x) EXPECT_GE(inkedRows(px, w, h, x), 30) << "bar column " << x;
  for (int x = 50; x < w; ++x) EXPECT_EQ(inkedRows(px, w, h, x), 0) << "empty column " << x;
}

// Fonts registered on one thread while another looks faces up and draws: each registered font is found,
// and under ThreadSanitizer the two take their locks in one order (registration held its own lock while it
// called into fontconfig and pango).
TEST(CoreText, RegistrationWhileAnotherThreadLooksFontsUp) {
  std::vector<CGFontRef> fonts;
  for (int i = 0; i < 3; ++i) {
    fonts.push_back(fontFrom(makeFont("Quarn Parallel " + std::to_string(i))));
    ASSERT_NE(fonts.back(), nullptr);
  }
  std::atomic<bool> done{false};
  std::atomic<int> lookups{0};
  std::thread reader([&] {
    while (!done) {
      for (int i = 0; i < 3; ++i) (void)UIFont::fontWithName("Quarn Parallel " + std::to_string(i), 12);
      ++lookups;
    }
  });
  // The reader is under way before the first registration.
  while (lookups == 0) std::this_thread::yield();
  for (CGFontRef font : fonts) {
    CFErrorRef error = nullptr;
    EXPECT_TRUE(CTFontManagerRegisterGraphicsFont(font, &error));
    EXPECT_EQ(error, nullptr);
  }
  const int before = lookups;
  while (lookups < before + 2) std::this_thread::yield();  // lookups after the last registration
  done = true;
  reader.join();
  for (int i = 0; i < 3; ++i) EXPECT_NE(UIFont::fontWithName("Quarn Parallel " + std::to_string(i), 12), nullptr) << i;
  for (CGFontRef font : fonts) CFRelease(font);
}

TEST(CoreText, DataThatMakesNoFontIsRefused) {
  const std::vector<uint8_t> junk(256, 0x5A);
  EXPECT_EQ(fontFrom(junk), nullptr);
  CFDataRef empty = CFDataCreate(nullptr, nullptr, 0);
  CGDataProviderRef provider = CGDataProviderCreateWithCFData(empty);
  EXPECT_EQ(CGFontCreateWithDataProvider(provider), nullptr);
  CFRelease(provider);
  CFRelease(empty);
  CFErrorRef error = nullptr;
  EXPECT_FALSE(CTFontManagerRegisterGraphicsFont(nullptr, &error));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(CFErrorGetCode(error), kCTFontManagerErrorInvalidFontData);
  CFRelease(error);
  EXPECT_EQ(CGFontCopyFullName(nullptr), nullptr);
  EXPECT_EQ(CFStringGetCStringPtr(nullptr, kCFStringEncodingUTF8), nullptr);
}

}  // namespace
