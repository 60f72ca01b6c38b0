/*
 * Saves images as PNG and JPEG into the fixture's temporary directory, then checks the result by
 * decoding the file again and, for PNG, by reading the header through libpng directly. The first
 * two tests build pixels in memory, save them, reload them and compare bytes, exactly for PNG and
 * within a tolerance for JPEG. The last test covers saves that must return false, matching some of
 * them against the debug log.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <cstring>

#include "ImageSupport.h"
#include "PlatformSupport.h"
#include "platform/Image.h"

namespace qn {
namespace test {
namespace {

using gfx::Format;

// Packs the fixture pattern row by row at four bytes per pixel, so 7x5 gives 140 bytes. The check
// is EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
IntrusivePtr<Image> rgbaImage(int w, int h) {
  std::vector<unsigned char> px;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px.insert(px.end(), {fixtureR(x, y), fixtureG(x, y), fixtureB(x, y), fixtureA(x, y)});
  IntrusivePtr<Image> img(new Image());
  EXPECT_TRUE(img->initWithRawData(px.data(), static_cast<uint32_t>(px.size()), w, h, 32, false));
  return img;
}

IntrusivePtr<Image> load(const std::string& path) {
  std::string bytes = readFile(path);
  IntrusivePtr<Image> img(new Image());
  EXPECT_TRUE(img->initWithImageData(reinterpret_cast<const unsigned char*>(bytes.data()),
                                     static_cast<uint32_t>(bytes.size())))
      << path;
  return img;
}

// Channel count and palette length of a PNG file.
void pngFacts(const std::string& path, int* channels, int* paletteEntries) {
  FILE* f = fopen(path.c_str(), "rb");
  // A failure here leaves only this helper; the caller carries on with the values its variables
  // already held.
  ASSERT_NE(f, nullptr);
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_read_info(png, info);
  *channels = png_get_channels(png, info);
  png_colorp palette = nullptr;
  *paletteEntries = 0;
  // Without a PLTE chunk libpng leaves the count untouched, so it has to be zeroed beforehand for
  // the loop below to be skipped.
  png_get_PLTE(png, info, &palette, paletteEntries);
  for (int i = 0; i < *paletteEntries; ++i) EXPECT_EQ(palette[i].red | palette[i].green | palette[i].blue, 0);
  png_destroy_read_struct(&png, &info, nullptr);
  fclose(f);
}

TEST_F(FileUtilsTest, PngRoundTripIsExact) {
  IntrusivePtr<Image> img = rgbaImage(7, 5);
  const std::string path = tmp + "/shot.PNG";  // the extension is lower-cased
  ASSERT_TRUE(img->saveToFile(path, false));
  int channels = 0, palette = 0;
  pngFacts(path, &channels, &palette);
  EXPECT_EQ(channels, 4);
  // The four-channel file also carries a 256-entry palette, and pngFacts has already checked that
  // each entry is black.
  EXPECT_EQ(palette, 256);
  IntrusivePtr<Image> back = load(path);
  EXPECT_EQ(back->getRenderFormat(), Format::RGBA8);
  // Must stop the test on a mismatch, since memcmp below reads this many bytes from both buffers.
  ASSERT_EQ(back->getDataLen(), img->getDataLen());
  EXPECT_EQ(memcmp(back->getData(), img->getData(), img->getDataLen()), 0);

  // isToRGB drops alpha and keeps colour exactly.
  ASSERT_TRUE(img->saveToFile(tmp + "/rgb.png", true));
  pngFacts(tmp + "/rgb.png", &channels, &palette);
  EXPECT_EQ(channels, 3);
  IntrusivePtr<Image> rgb = load(tmp + "/rgb.png");
  EXPECT_EQ(rgb->getRenderFormat(), Format::RGB8);
  // 35 is 7 x 5 pixels. The strides differ: pixel 8 is at byte 24 in the RGB data and byte 32 in
  // the RGBA data.
  for (int i = 0; i < 35; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(rgb->getData()[i * 3 + k], img->getData()[i * 4 + k]);

  // An RGB8 image writes three channels whatever isToRGB says.
  ASSERT_TRUE(rgb->saveToFile(tmp + "/rgb2.png", false));
  pngFacts(tmp + "/rgb2.png", &channels, &palette);
  EXPECT_EQ(channels, 3);
  IntrusivePtr<Image> rgb2 = load(tmp + "/rgb2.png");
  EXPECT_EQ(memcmp(rgb2->getData(), rgb->getData(), rgb->getDataLen()), 0);
}

TEST_F(FileUtilsTest, JpegRoundTripWithinTolerance) {
  // A smooth image so that quality 90 stays close.
  std::vector<unsigned char> px;
  const int w = 32, h = 16;
  // The gradients stay within a byte: red peaks at 31 * 6 = 186 and green at 15 * 12 = 180.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      px.insert(px.end(), {static_cast<unsigned char>(x * 6), static_cast<unsigned char>(y * 12), 128, 77});
  IntrusivePtr<Image> img(new Image());
  ASSERT_TRUE(img->initWithRawData(px.data(), static_cast<uint32_t>(px.size()), w, h, 32, false));
  ASSERT_TRUE(img->saveToFile(tmp + "/photo.jpg"));
  IntrusivePtr<Image> back = load(tmp + "/photo.jpg");
  EXPECT_EQ(back->getRenderFormat(), Format::RGB8);  // alpha is gone
  ASSERT_EQ(back->getWidth(), w);
  ASSERT_EQ(back->getHeight(), h);
  // Keeps the largest difference over all 1536 colour samples, so one assertion covers the image.
  int worst = 0;
  for (int i = 0; i < w * h; ++i)
    for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(back->getData()[i * 3 + k] - px[i * 4 + k]));
  EXPECT_LE(worst, 12);
}

TEST_F(FileUtilsTest, SaveRefusals) {
  LogLevel saved = logLevel;
  // The refusal messages are expected at DEBUG level, so it must be enabled before the saves run.
  logLevel = LogLevel::DEBUG;
  LogCapture log{LogCapture::wholeLines()};
  std::string gray = readFile(std::string(QUARN_TEST_DATA_DIR) + "/images/gray.jpg");
  IntrusivePtr<Image> l8(new Image());
  ASSERT_TRUE(l8->initWithImageData(reinterpret_cast<const unsigned char*>(gray.data()), static_cast<uint32_t>(gray.size())));
  EXPECT_FALSE(l8->saveToFile(tmp + "/g.png"));
  EXPECT_TRUE(log.has("DEBUG", "saveToFile: Image: saveToFile is only support for gfx::Format::RGB8 or gfx::Format::RGBA8 uncompressed data for now"));
  struct stat st;
  // A refused save must not leave a file behind.
  EXPECT_NE(stat((tmp + "/g.png").c_str(), &st), 0);

  // This fixture decodes to RGBA8 but is flagged as compressed, so a matching pixel format alone
  // does not make an image saveable.
  std::string pvr = readFile(std::string(QUARN_TEST_DATA_DIR) + "/images/v2_rgba8888.pvr");
  IntrusivePtr<Image> compressed(new Image());
  ASSERT_TRUE(compressed->initWithImageData(reinterpret_cast<const unsigned char*>(pvr.data()), static_cast<uint32_t>(pvr.size())));
  EXPECT_FALSE(compressed->saveToFile(tmp + "/c.png"));

  IntrusivePtr<Image> img = rgbaImage(2, 2);
  // Only the final extension counts, and .jpeg is not accepted as a spelling of .jpg.
  for (const std::string name : {"x.jpeg", "shot.png.bak", "noext"}) {
    EXPECT_FALSE(img->saveToFile(tmp + "/" + name));
    EXPECT_TRUE(log.has("DEBUG", "saveToFile: Image: saveToFile no support file extension(only .png or .jpg) for file: " +
                                    tmp + "/" + name));
  }
  EXPECT_FALSE(img->saveToFile(tmp + "/no/dir/x.png"));
  // Writes that cannot reach the device fail instead of reporting success.
  if (stat("/dev/full", &st) == 0) {
    // The writers are called directly because this path has no extension and saveToFile would
    // refuse it before writing anything.
    IntrusivePtr<Image> big = rgbaImage(64, 64);
    EXPECT_FALSE(big->saveImageToPNG("/dev/full", false));
    EXPECT_FALSE(big->saveImageToJPG("/dev/full"));
  }
  logLevel = saved;
}

}  // namespace
}  // namespace test
}  // namespace qn
