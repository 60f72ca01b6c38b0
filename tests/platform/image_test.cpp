#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstring>

#include "ImageSupport.h"
#include "PlatformSupport.h"
#include "base/RefCounted.h"
#include "platform/Image.h"
#include "base/ZipUtils.h"

namespace qn {
namespace test {
namespace {

using gfx::Format;

std::string imagesDir() { return std::string(QUARN_TEST_DATA_DIR) + "/images/"; }

std::string fixture(const std::string& name) { return readFile(imagesDir() + name); }

struct Decoded {
  bool ok;
  IntrusivePtr<Image> image;
};

Decoded decode(const std::string& bytes) {
  IntrusivePtr<Image> img(new Image());
  bool ok = img->initWithImageData(reinterpret_cast<const unsigned char*>(bytes.data()),
                                   static_cast<uint32_t>(bytes.size()));
  return {ok, img};
}

struct FormatCase {
  const char* file;
  Image::Format fileType;
  Format renderFormat;
  int width;
  int height;
  uint32_t dataLen;
  bool compressed;
};

TEST(ImageDecode, EveryFixtureGivesItsFormat) {
  const FormatCase cases[] = {
      {"rgb.png", Image::Format::PNG, Format::RGB8, 5, 4, 60, false},
      {"rgba.png", Image::Format::PNG, Format::RGBA8, 5, 4, 80, false},
      {"palette_trns.png", Image::Format::PNG, Format::RGBA8, 4, 3, 48, false},
      {"gray16.png", Image::Format::PNG, Format::L8, 3, 2, 6, false},
      {"gray_alpha.png", Image::Format::PNG, Format::LA8, 2, 2, 8, false},
      {"gray1.png", Image::Format::PNG, Format::L8, 8, 2, 16, false},
      {"color.jpg", Image::Format::JPG, Format::RGB8, 16, 8, 384, false},
      {"gray.jpg", Image::Format::JPG, Format::L8, 8, 8, 64, false},
      {"alpha.webp", Image::Format::WEBP, Format::RGBA8, 4, 4, 64, false},
      {"opaque.webp", Image::Format::WEBP, Format::RGB8, 4, 4, 48, false},
      {"v2_rgba8888.pvr", Image::Format::PVR, Format::RGBA8, 2, 2, 16, true},
      {"v2_empty_rgba8888.pvr", Image::Format::PVR, Format::RGBA8, 0, 0, 0, true},
      {"v2_pvrtc4.pvr", Image::Format::PVR, Format::PVRTC_RGBA4, 8, 8, 32, true},
      {"v3_rgba8888.pvr", Image::Format::PVR, Format::RGBA8, 2, 2, 16, true},
      {"v3_etc1.pvr", Image::Format::PVR, Format::ETC_RGB8, 4, 4, 8, true},
      {"etc1.pkm", Image::Format::ETC, Format::ETC_RGB8, 6, 5, 32, true},
      {"etc2_rgb.pkm", Image::Format::ETC2, Format::ETC2_RGB8, 4, 4, 8, true},
      {"etc2_rgba.pkm", Image::Format::ETC2, Format::ETC2_RGBA8, 4, 4, 16, true},
      {"astc_4x6.astc", Image::Format::ASTC, Format::ASTC_RGBA_4X4, 8, 12, 64, true},
      {"astc_10x8.astc", Image::Format::ASTC, Format::ASTC_RGBA_10X8, 20, 16, 64, true},
      {"rgb.png.gz", Image::Format::PNG, Format::RGB8, 5, 4, 60, false},
      {"rgb.png.qnz", Image::Format::PNG, Format::RGB8, 5, 4, 60, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::string bytes = fixture(c.file);
    ASSERT_FALSE(bytes.empty());
    Decoded d = decode(bytes);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.image->getFileType(), c.fileType);
    EXPECT_EQ(d.image->getRenderFormat(), c.renderFormat);
    EXPECT_EQ(d.image->getWidth(), c.width);
    EXPECT_EQ(d.image->getHeight(), c.height);
    EXPECT_EQ(d.image->getDataLen(), c.dataLen);
    EXPECT_EQ(d.image->isCompressed(), c.compressed);
    EXPECT_TRUE(d.image->getMipmapLevelDataSize().empty());
  }
}

TEST(ImageDecode, PixelsMatchWhatWasEncoded) {
  Decoded rgb = decode(fixture("rgb.png"));
  ASSERT_TRUE(rgb.ok);
  Decoded gz = decode(fixture("rgb.png.gz"));
  Decoded qnz = decode(fixture("rgb.png.qnz"));
  ASSERT_TRUE(gz.ok && qnz.ok);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) {
      const unsigned char* p = rgb.image->getData() + (y * 5 + x) * 3;
      EXPECT_EQ(p[0], fixtureR(x, y));
      EXPECT_EQ(p[1], fixtureG(x, y));
      EXPECT_EQ(p[2], fixtureB(x, y));
    }
  EXPECT_EQ(memcmp(rgb.image->getData(), gz.image->getData(), 60), 0);
  EXPECT_EQ(memcmp(rgb.image->getData(), qnz.image->getData(), 60), 0);

  // PNG alpha stays straight.
  Decoded rgba = decode(fixture("rgba.png"));
  const unsigned char* p = rgba.image->getData() + (1 * 5 + 2) * 4;
  EXPECT_EQ(p[0], fixtureR(2, 1));
  EXPECT_EQ(p[3], fixtureA(2, 1));

  // Palette with tRNS: index 1 is fully transparent, index 2 half, others opaque.
  Decoded pal = decode(fixture("palette_trns.png"));
  const unsigned char* px = pal.image->getData();
  EXPECT_EQ(std::vector<int>(px, px + 4), (std::vector<int>{0, 255, 7, 255}));         // (0,0) index 0
  EXPECT_EQ(std::vector<int>(px + 4, px + 8), (std::vector<int>{60, 195, 7, 0}));      // (1,0) index 1
  EXPECT_EQ(std::vector<int>(px + 8, px + 12), (std::vector<int>{120, 135, 7, 128}));  // (2,0) index 2

  // 16-bit grey keeps the high byte, one byte per pixel.
  Decoded g16 = decode(fixture("gray16.png"));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(g16.image->getData()[i], fixtureG(i % 3, i / 3));

  // 1-bit grey expands to 0 and 255.
  Decoded g1 = decode(fixture("gray1.png"));
  const unsigned char expect1[16] = {255, 0, 255, 255, 0, 0, 0, 0, 0, 255, 0, 0, 255, 255, 255, 255};
  EXPECT_EQ(memcmp(g1.image->getData(), expect1, 16), 0);

  // Grey JPEG within a small tolerance.
  Decoded gj = decode(fixture("gray.jpg"));
  for (int i = 0; i < 64; ++i) EXPECT_NEAR(gj.image->getData()[i], fixtureG(i % 8, i / 8), 6) << i;

  // WebP with alpha comes out premultiplied.
  Decoded wa = decode(fixture("alpha.webp"));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const unsigned char* q = wa.image->getData() + (y * 4 + x) * 4;
      const int a = fixtureA(x, y);
      EXPECT_EQ(q[3], a);
      EXPECT_NEAR(q[0], fixtureR(x, y) * a / 255, 1);
      EXPECT_NEAR(q[2], fixtureB(x, y) * a / 255, 1);
    }

  // Compressed payloads are the bytes after the header (and after PVR v3 metadata).
  Decoded v3 = decode(fixture("v3_rgba8888.pvr"));
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(v3.image->getData()[i], static_cast<unsigned char>(i * 7 + 4));
}

TEST(ImageDecode, ChunkContainerConcatenatesLevels) {
  Decoded d = decode(fixture("levels.cmip"));
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(Image::detectFormat(reinterpret_cast<const unsigned char*>(fixture("levels.cmip").data()), 260),
            Image::Format::COMPRESSED);
  EXPECT_EQ(d.image->getFileType(), Image::Format::PVR);  // the last level's
  EXPECT_EQ(d.image->getMipmapLevelDataSize(), (std::vector<uint32_t>{64, 16, 4}));
  EXPECT_EQ(d.image->getDataLen(), 84u);
  EXPECT_EQ(d.image->getWidth(), 4);
  EXPECT_EQ(d.image->getHeight(), 4);
  EXPECT_EQ(d.image->getRenderFormat(), Format::RGBA8);
  EXPECT_TRUE(d.image->isCompressed());
  EXPECT_EQ(d.image->getData()[64], static_cast<unsigned char>(12));  // level 1 starts after 64 bytes
  EXPECT_EQ(d.image->getData()[80], static_cast<unsigned char>(13));

  // Containers nested inside chunks are followed a few levels deep, then refused.
  auto wrap = [](const std::string& inner) {
    std::string c("CMIP\x01\0\0\0", 8);
    uint32_t n = static_cast<uint32_t>(inner.size());
    for (int i = 0; i < 4; ++i) c += static_cast<char>((n >> (8 * i)) & 0xFF);
    return c + inner;
  };
  std::string nested = fixture("levels.cmip");
  nested = wrap(nested);
  Decoded two = decode(nested);
  EXPECT_TRUE(two.ok);
  EXPECT_EQ(two.image->getDataLen(), 84u);
  for (int i = 0; i < 8; ++i) nested = wrap(nested);
  EXPECT_FALSE(decode(nested).ok);

  // An empty container fails with no size.
  std::string empty("CMIP\0\0\0\0", 8);
  Decoded e = decode(empty);
  EXPECT_FALSE(e.ok);
  EXPECT_EQ(e.image->getWidth(), 0);
}

TEST(ImageDecode, DetectionEdgeCases) {
  EXPECT_FALSE(decode(std::string("abcd")).ok);
  EXPECT_EQ(Image::detectFormat(reinterpret_cast<const unsigned char*>("abcd"), 4), Image::Format::UNKNOWN);
  const unsigned char jpegish[5] = {0xFF, 0xD8, 1, 2, 3};
  EXPECT_EQ(Image::detectFormat(jpegish, 5), Image::Format::JPG);
  EXPECT_FALSE(decode(std::string(reinterpret_cast<const char*>(jpegish), 5)).ok);
  EXPECT_EQ(Image::detectFormat(jpegish, 4), Image::Format::UNKNOWN);
  // A gzip wrapper whose stream is damaged gives false.
  std::string gz = fixture("rgb.png.gz");
  gz[gz.size() / 2] = static_cast<char>(gz[gz.size() / 2] ^ 0xFF);
  EXPECT_FALSE(decode(gz).ok);
  IntrusivePtr<Image> img(new Image());
  EXPECT_FALSE(img->initWithImageData(nullptr, 10));
  EXPECT_FALSE(img->initWithImageData(jpegish, 0));
}

TEST(ImageDecode, PvrWarningsAreLogged) {
  LogLevel saved = logLevel;
  logLevel = LogLevel::DEBUG;
  {
    LogCapture log{LogCapture::wholeLines()};
    Decoded d = decode(fixture("v2_unsupported.pvr"));
    EXPECT_FALSE(d.ok);
    EXPECT_TRUE(log.has("DEBUG", "initWithPVRv2Data: WARNING: Unsupported PVR Pixel Format: 0x14. Re-encode it with a OpenGL pixel format variant"));
    EXPECT_TRUE(log.has("DEBUG", "initWithPVRv3Data: WARNING: pvr file version mismatch"));
  }
  {
    LogCapture log{LogCapture::wholeLines()};
    EXPECT_TRUE(decode(fixture("v2_pvrtc4.pvr")).ok);
    EXPECT_TRUE(log.has("DEBUG", "initWithPVRv2Data: WARNING: Image is flipped. Regenerate it using PVRTexTool"));
  }
  {
    LogCapture log{LogCapture::wholeLines()};
    EXPECT_FALSE(decode(fixture("v3_unsupported.pvr")).ok);
    EXPECT_TRUE(log.has("DEBUG", "initWithPVRv3Data: WARNING: Unsupported PVR Pixel Format: 0x0000000000000099. Re-encode it with a OpenGL pixel format variant"));
  }
  {
    LogCapture log{LogCapture::wholeLines()};
    std::string bytes = fixture("color.jpg");
    EXPECT_FALSE(decode(bytes.substr(0, 20)).ok);
    bool found = false;
    for (const auto& l : log.lines()) found = found || l.find("[DEBUG]: jpeg error: ") != std::string::npos;
    EXPECT_TRUE(found);
  }
  logLevel = saved;
}

TEST(ImageDecode, EveryRefusalIsLogged) {
  auto zeroPkmWidth = [](std::string pkm) {
    pkm[8] = pkm[9] = 0;  // padded width
    pkm[12] = pkm[13] = 0;
    return pkm;
  };
  std::string astc = fixture("astc_4x6.astc");
  astc[10] = astc[11] = astc[12] = 0;  // height
  const std::string webp = fixture("alpha.webp");
  std::string garbledWebp = webp;
  for (size_t i = 30; i < garbledWebp.size(); ++i) garbledWebp[i] = static_cast<char>(0xFF);
  struct Case {
    const char* what;
    std::string bytes;
    const char* line;
  } cases[] = {
      {"unknown", "abcd", "Image: unrecognised image data (4 bytes)"},
      {"webp header cut", webp.substr(0, 14), "WebP: reading the bitstream features failed (status 7)"},
      {"webp payload damaged", garbledWebp, "WebP: decoding failed (status "},
      {"etc1 zero width", zeroPkmWidth(fixture("etc1.pkm")), "ETC: image size 0x5 refused"},
      {"etc2 zero width", zeroPkmWidth(fixture("etc2_rgb.pkm")), "ETC2: image size 0x4 refused"},
      {"astc zero height", astc, "ASTC: image size 8x0 refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture log{LogCapture::downTo(LogLevel::DEBUG)};
    EXPECT_FALSE(decode(c.bytes).ok);
    ASSERT_EQ(log.size(), 1u) << log.lineWith("");
    EXPECT_EQ(log.level(0), LogLevel::DEBUG);
    EXPECT_EQ(log.message(0).rfind(c.line, 0), 0u) << log.message(0);
  }
}

// Offset of the first byte of entropy-coded data in a JPEG (just after the start-of-scan segment).
size_t jpegScanStart(const std::string& jpg) {
  for (size_t i = 2; i + 3 < jpg.size(); ++i) {
    if (static_cast<unsigned char>(jpg[i]) == 0xFF && static_cast<unsigned char>(jpg[i + 1]) == 0xDA) {
      const size_t segment = (static_cast<unsigned char>(jpg[i + 2]) << 8) | static_cast<unsigned char>(jpg[i + 3]);
      return i + 2 + segment;
    }
  }
  return std::string::npos;
}

// For a format whose integrity is checked, the bytes no check covers: a damaged byte anywhere else must make
// the decode fail. Empty for formats without checksums (the caller only checks those do not crash).
bool carriesChecksums(const std::string& file) {
  return file.find(".png") != std::string::npos || file.find(".gz") != std::string::npos ||
         file.find(".qnz") != std::string::npos;
}

std::vector<bool> uncheckedBytes(const std::string& file, const std::string& bytes) {
  std::vector<bool> unchecked(bytes.size(), false);
  auto mark = [&](size_t from, size_t to) {
    for (size_t i = from; i < to && i < bytes.size(); ++i) unchecked[i] = true;
  };
  if (file.size() > 3 && file.compare(file.size() - 3, 3, ".gz") == 0) {
    mark(4, 10);  // modification time, extra flags and OS: the gzip header carries no checksum of its own
  } else if (file.size() > 4 && file.compare(file.size() - 4, 4, ".qnz") == 0) {
    mark(8, 12);  // the reserved word, never read
  } else {
    // PNG: libpng warns about an ancillary chunk whose CRC fails and drops it; critical chunks are fatal.
    size_t at = 8;
    while (at + 12 <= bytes.size()) {
      const auto* b = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
      const size_t length = (size_t{b[0]} << 24) | (size_t{b[1]} << 16) | (size_t{b[2]} << 8) | b[3];
      const bool ancillary = (b[4] & 0x20) != 0;
      if (ancillary) mark(at + 8, at + 12 + length);
      at += 12 + length;
    }
  }
  return unchecked;
}

// Every fixture cut short at many points, and with bytes flipped, must fail (or decode) without
// touching memory it does not own; the asan build runs this.
TEST(ImageDecode, TruncatedAndCorruptedFilesFailCleanly) {
  const char* files[] = {"rgb.png", "rgba.png", "palette_trns.png", "gray16.png", "gray1.png", "color.jpg",
                         "gray.jpg", "alpha.webp", "opaque.webp", "v2_rgba8888.pvr", "v2_pvrtc4.pvr",
                         "v3_rgba8888.pvr", "v3_etc1.pvr", "etc1.pkm", "etc2_rgb.pkm", "etc2_rgba.pkm",
                         "astc_4x6.astc", "astc_10x8.astc", "levels.cmip", "rgb.png.gz", "rgb.png.qnz"};
  for (const char* f : files) {
    SCOPED_TRACE(f);
    const std::string full = fixture(f);
    ASSERT_FALSE(full.empty());
    const bool jpeg = strstr(f, ".jpg") != nullptr;
    const size_t scanStart = jpeg ? jpegScanStart(full) : std::string::npos;
    if (jpeg) {
      ASSERT_NE(scanStart, std::string::npos);
      ASSERT_LT(scanStart, full.size());
    }
    // Containers whose payload is checked against the header must refuse any truncation.
    const bool strictTruncation = strstr(f, ".pvr") || strstr(f, ".pkm") || strstr(f, ".astc") || strstr(f, ".cmip") ||
                                  strstr(f, ".png") || strstr(f, ".webp") || strstr(f, ".gz") || strstr(f, ".qnz");
    int partialJpegs = 0;
    for (size_t cut = 1; cut < full.size(); cut += (full.size() > 200 ? 7 : 1)) {
      Decoded d = decode(full.substr(0, cut));
      if (strictTruncation) {
        EXPECT_FALSE(d.ok) << "cut at " << cut;
      }
      if (jpeg) {
        // A JPEG cut inside its scan data decodes: libjpeg warns about the premature end (the warning is not
        // shown) and fills the missing rows, the way image viewers show a partly downloaded picture. We keep
        // that. A cut inside the headers leaves no image and fails.
        if (cut >= scanStart) {
          EXPECT_TRUE(d.ok) << "cut at " << cut << " inside the scan starting at " << scanStart;
          partialJpegs += d.ok ? 1 : 0;
          if (d.ok) {
            EXPECT_EQ(d.image->getDataLen(), strcmp(f, "gray.jpg") == 0 ? 64u : 384u);  // every row is there
          }
        } else {
          EXPECT_FALSE(d.ok) << "cut at " << cut << " before the scan starting at " << scanStart;
        }
      }
      if (d.ok) {
        EXPECT_NE(d.image->getData(), nullptr);
      }
    }
    if (jpeg) {
      EXPECT_GT(partialJpegs, 0);
    }

    // Flipped bytes: formats with checksums or checked lengths must refuse every damaged byte the checks
    // cover (all of them are tried); the others only have to stay inside their memory.
    const bool checked = carriesChecksums(f);
    const std::vector<bool> unchecked = checked ? uncheckedBytes(f, full) : std::vector<bool>();
    int refused = 0;
    for (size_t i = 0; i < full.size(); i += checked ? 1 : 3) {
      std::string bad = full;
      bad[i] = static_cast<char>(bad[i] ^ 0xA5);
      Decoded d = decode(bad);
      if (checked && !unchecked[i]) {
        EXPECT_FALSE(d.ok) << "byte " << i << " damaged";
      }
      refused += d.ok ? 0 : 1;
      if (d.ok) {
        EXPECT_NE(d.image->getData(), nullptr);
        // Whatever decoded must be consistent with its own size.
        if (!d.image->isCompressed()) {
          EXPECT_GE(static_cast<uint64_t>(d.image->getDataLen()),
                    static_cast<uint64_t>(d.image->getWidth()) * static_cast<uint64_t>(d.image->getHeight()));
        }
      }
    }
    if (checked) {
      EXPECT_GT(refused, static_cast<int>(full.size()) * 3 / 4);
    }
  }
}

TEST(ImageDecode, HostileHeadersAreBounded) {
  LogLevel saved = logLevel;
  logLevel = LogLevel::DEBUG;
  LogCapture log{LogCapture::wholeLines()};
  // PVR v3 metadata size pointing past the end.
  std::string v3 = fixture("v3_rgba8888.pvr");
  v3[48] = '\xFF';
  v3[49] = '\xFF';
  EXPECT_FALSE(decode(v3).ok);
  EXPECT_TRUE(log.has("DEBUG", "initWithPVRv3Data: metadata of 65535 bytes runs past the end of the data"));
  // PVR v2 claiming a huge image over a 16-byte payload.
  std::string v2 = fixture("v2_rgba8888.pvr");
  v2[5] = '\x40';  // height 0x4002
  EXPECT_FALSE(decode(v2).ok);
  // Dimensions whose product overflows 32 bits.
  v2 = fixture("v2_rgba8888.pvr");
  v2[4] = v2[5] = v2[6] = '\xFF';
  v2[7] = 0;
  v2[8] = v2[9] = v2[10] = '\xFF';
  v2[11] = 0;
  EXPECT_FALSE(decode(v2).ok);
  // A CMIP size table that runs past the end of the container.
  std::string cm = fixture("levels.cmip");
  cm[8] = '\xFF';
  cm[9] = '\xFF';
  EXPECT_FALSE(decode(cm).ok);
  // A chunk count far beyond the data.
  cm = fixture("levels.cmip");
  cm[7] = '\x7F';
  EXPECT_FALSE(decode(cm).ok);
  // A QNZ header announcing more than it carries.
  std::string q = fixture("rgb.png.qnz");
  q[13] = '\x10';
  EXPECT_FALSE(decode(q).ok);
  logLevel = saved;
}

TEST_F(FileUtilsTest, InitWithImageFileUsesSearchPaths) {
  fu->addSearchPath(imagesDir(), true);
  IntrusivePtr<Image> img(new Image());
  EXPECT_TRUE(img->initWithImageFile("rgba.png"));
  EXPECT_EQ(img->getFilePath(), "rgba.png");
  EXPECT_EQ(img->getRenderFormat(), Format::RGBA8);

  // The compression helpers read through the search paths too.
  EXPECT_TRUE(ZipUtils::isGZipFile("rgb.png.gz"));
  EXPECT_FALSE(ZipUtils::isGZipFile("rgb.png"));

  IntrusivePtr<Image> missing(new Image());
  EXPECT_FALSE(missing->initWithImageFile("nope.png"));
  EXPECT_EQ(missing->getFilePath(), "nope.png");

  // takeData hands the block over.
  uint32_t len = img->getDataLen();
  unsigned char* taken = img->takeData();
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(img->getData(), nullptr);
  EXPECT_EQ(len, 80u);
  free(taken);
}

TEST(ImageDecode, RawData) {
  std::vector<unsigned char> px(2 * 3 * 4, 9);
  IntrusivePtr<Image> img(new Image());
  EXPECT_FALSE(img->initWithRawData(px.data(), static_cast<uint32_t>(px.size()), 2, 0, 32, false));
  EXPECT_FALSE(img->initWithRawData(px.data(), static_cast<uint32_t>(px.size()), 0, 3, 32, false));
  // A source shorter than width x height x 4 is refused instead of over-read.
  EXPECT_FALSE(img->initWithRawData(px.data(), 10, 2, 3, 32, false));
  ASSERT_TRUE(img->initWithRawData(px.data(), static_cast<uint32_t>(px.size()), 2, 3, 32, false));
  EXPECT_EQ(img->getRenderFormat(), Format::RGBA8);
  EXPECT_EQ(img->getDataLen(), 24u);
  EXPECT_FALSE(img->isCompressed());
}

// Inputs fuzzing found (kept in the image fuzz target's corpus).
std::string finding(const std::string& name) {
  return readFile(std::string(QUARN_SOURCE_DIR) + "/tests/fuzz/corpus/image/" + name);
}

// A PVR v2 file of width x height RGBA8 pixels, every byte `fill`.
std::string pvrRGBA(uint32_t width, uint32_t height, char fill) {
  std::string h(52, '\0');
  auto put = [&h](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) h[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(4, height);
  put(8, width);
  put(16, 0x12);
  memcpy(&h[44], "PVR!", 4);
  return h + std::string(static_cast<size_t>(width) * height * 4, fill);
}

std::string cmipOf(const std::vector<std::string>& levels) {
  std::string c("CMIP", 4);
  auto put = [&c](uint32_t v) {
    for (int i = 0; i < 4; ++i) c += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(static_cast<uint32_t>(levels.size()));
  for (const auto& l : levels) put(static_cast<uint32_t>(l.size()));
  for (const auto& l : levels) c += l;
  return c;
}

TEST(ImageDecode, ChunkLevelsMustBeLevelsOfTheFirst) {
  LogLevel saved = logLevel;
  logLevel = LogLevel::DEBUG;
  struct Case {
    const char* what;
    std::string bytes;
    const char* line;
  } cases[] = {
      // An 8x4 ETC1 level followed by a 2x2 grey PNG: the image kept the first size with the last format,
      // so its 20 bytes were read as 8x4 grey pixels.
      {"mixed formats", finding("crash-cmip-mixed-levels.cmip"), "CMIP level 1 is not in the format of level 0"},
      {"level as large as the first", cmipOf({pvrRGBA(4, 4, 1), pvrRGBA(4, 4, 2)}), "CMIP level 1 is 4x4, expected 2x2"},
      {"level larger than the first", cmipOf({pvrRGBA(2, 2, 1), pvrRGBA(1, 1, 2), pvrRGBA(8, 8, 3)}),
       "CMIP level 2 is 8x8, expected 1x1"},
      // Sixteen thousand levels of one size: refused at level 1 (and each level is read once).
      {"many equal levels", finding("timeout-cmip-16000-levels.cmip.gz"), "CMIP level 1 is"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture log{LogCapture::wholeLines()};
    Decoded d = decode(c.bytes);
    EXPECT_FALSE(d.ok);
    EXPECT_TRUE(d.image->getMipmapLevelDataSize().empty());
    EXPECT_GE(log.find(c.line), 0);
  }
  logLevel = saved;

  // A chain halving down to 1x1 and staying there is a chain: many 1x1 levels decode, in order.
  std::vector<std::string> levels = {pvrRGBA(4, 2, 1), pvrRGBA(2, 1, 2)};
  for (int i = 0; i < 2000; ++i) levels.push_back(pvrRGBA(1, 1, static_cast<char>(3 + i % 7)));
  Decoded chain = decode(cmipOf(levels));
  ASSERT_TRUE(chain.ok);
  ASSERT_EQ(chain.image->getMipmapLevelDataSize().size(), levels.size());
  EXPECT_EQ(chain.image->getDataLen(), 32u + 8u + 2000u * 4u);
  EXPECT_EQ(chain.image->getWidth(), 4);
  EXPECT_EQ(chain.image->getHeight(), 2);
  EXPECT_EQ(chain.image->getData()[32], 2);
  EXPECT_EQ(chain.image->getData()[40 + 4 * 1999], 3 + 1999 % 7);
}

// 245 bytes of progressive JPEG declaring 10505x33023: libjpeg's coefficient buffers would take about 2 GB
// at jpeg_start_decompress. Its memory is bounded, so the decode fails without that allocation.
TEST(ImageDecode, JpegDecoderMemoryIsBounded) {
  LogLevel saved = logLevel;
  logLevel = LogLevel::DEBUG;
  LogCapture log{LogCapture::wholeLines()};
  struct rusage before {};
  getrusage(RUSAGE_SELF, &before);
  Decoded d = decode(finding("oom-progressive-jpeg-10505x33023.jpg"));
  struct rusage after {};
  getrusage(RUSAGE_SELF, &after);
  logLevel = saved;
  EXPECT_FALSE(d.ok);
  EXPECT_GE(log.find("jpeg error: "), 0);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256L * 1024) << "peak memory grew by more than 256 MB";

  // A header declaring more pixels than an image may hold is refused before decoding starts.
  std::string huge = fixture("color.jpg");
  const size_t sof = huge.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  huge[sof + 5] = huge[sof + 7] = '\x9C';  // 40000 x 40000 x 3 bytes
  huge[sof + 6] = huge[sof + 8] = '\x40';
  LogCapture log2{LogCapture::wholeLines()};
  logLevel = LogLevel::DEBUG;
  EXPECT_FALSE(decode(huge).ok);
  logLevel = saved;
  EXPECT_GE(log2.find("jpeg error: image size refused"), 0);
}

}  // namespace
}  // namespace test
}  // namespace qn
