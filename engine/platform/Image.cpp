/*
 * Turns encoded image bytes into one malloc'ed pixel block with its size and format, and writes
 * RGB or RGBA pixels back out as PNG or JPEG. Loading runs from a file or buffer through optional
 * unpacking and signature detection to one decoder per container. A mip container sends its chunks
 * back through the same path and joins the results. The decoders share the image's fields:
 * takePayload copies texture data in, adoptPixels takes over PNG and JPEG output, and freeData
 * releases what was there before. Nothing here locks, so one image must not be loaded and read
 * from two threads at once.
 */
#include "platform/Image.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>

#include "base/Data.h"
#include "base/Log.h"
#include "base/TextureHeaders.h"
#include "base/ZipUtils.h"
#include "platform/FileUtils.h"

namespace qn {

namespace {

using gfx::Format;

// Keyed by the low byte of the flags word in a version 2 header. A key that is absent makes
// initWithPVRv2Data refuse the file.
const std::unordered_map<uint8_t, Format> kPVRv2Formats = {
    {0x10, Format::RGBA4}, {0x11, Format::RGB5A1},      {0x12, Format::RGBA8},       {0x13, Format::R5G6B5},
    {0x15, Format::RGB8},  {0x16, Format::L8},          {0x17, Format::LA8},         {0x18, Format::PVRTC_RGBA2},
    {0x19, Format::PVRTC_RGBA4}, {0x1A, Format::BGRA8}, {0x1B, Format::A8},
};

// Builds the 64-bit key that readLE64 yields for a version 3 pixel format: channel letters in the
// low four bytes, bits per channel in the high four. For 'r','g','b',0 with 5,6,5,0 the result is
// 0x0005060500626772. Each char passes through uint8_t first, so a signed char cannot smear its
// sign bit over the upper bytes.
constexpr uint64_t pvr3Letters(char a, char b, char c, char d, uint8_t ba, uint8_t bb, uint8_t bc, uint8_t bd) {
  return static_cast<uint64_t>(static_cast<uint8_t>(a)) | static_cast<uint64_t>(static_cast<uint8_t>(b)) << 8 |
         static_cast<uint64_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint64_t>(static_cast<uint8_t>(d)) << 24 |
         static_cast<uint64_t>(ba) << 32 | static_cast<uint64_t>(bb) << 40 | static_cast<uint64_t>(bc) << 48 |
         static_cast<uint64_t>(bd) << 56;
}

// Two kinds of key share this map. The letter keys have a non-zero high half; the small numbers at
// the end have a zero high half and name a compressed format directly, so the two cannot collide.
const std::unordered_map<uint64_t, Format> kPVRv3Formats = {
    {pvr3Letters('b', 'g', 'r', 'a', 8, 8, 8, 8), Format::BGRA8},
    {pvr3Letters('r', 'g', 'b', 'a', 8, 8, 8, 8), Format::RGBA8},
    {pvr3Letters('r', 'g', 'b', 'a', 4, 4, 4, 4), Format::RGBA4},
    {pvr3Letters('r', 'g', 'b', 'a', 5, 5, 5, 1), Format::RGB5A1},
    {pvr3Letters('r', 'g', 'b', 0, 5, 6, 5, 0), Format::R5G6B5},
    {pvr3Letters('r', 'g', 'b', 0, 8, 8, 8, 0), Format::RGB8},
    {pvr3Letters('a', 0, 0, 0, 8, 0, 0, 0), Format::A8},
    {pvr3Letters('l', 0, 0, 0, 8, 0, 0, 0), Format::L8},
    {pvr3Letters('l', 'a', 0, 0, 8, 8, 0, 0), Format::LA8},
    {0, Format::PVRTC_RGB2},
    {1, Format::PVRTC_RGBA2},
    {2, Format::PVRTC_RGB4},
    {3, Format::PVRTC_RGBA4},
    {6, Format::ETC_RGB8},
};

// Assembles the value byte by byte, so it works at unaligned addresses and on hosts of either byte
// order. There is no bounds check: the caller must already know that four bytes are readable.
uint32_t readLE32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// The first word is the low half, matching the little-endian order of readLE32. Needs eight
// readable bytes.
uint64_t readLE64(const unsigned char* p) {
  return static_cast<uint64_t>(readLE32(p)) | static_cast<uint64_t>(readLE32(p + 4)) << 32;
}

// Division rounded up, used to count blocks: 5 pixels in blocks of 4 give (5 + 3) / 4 = 2, and 0
// pixels give 0. b must not be 0.
uint64_t ceilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// Bytes of the first level for a width x height image of this format (0 for a format it does not size).
uint64_t levelSize(Format format, uint64_t w, uint64_t h, uint32_t astcBlockX = 4, uint32_t astcBlockY = 4) {
  // The result is the minimum payload that takePayload demands. Arguments are 64-bit so that
  // products of two 32-bit dimensions are formed without 32-bit wraparound.
  switch (format) {
    case Format::A8:
    case Format::L8:
      return w * h;
    case Format::LA8:
    case Format::R5G6B5:
    case Format::RGB5A1:
    case Format::RGBA4:
      return w * h * 2;
    case Format::RGB8:
      return w * h * 3;
    case Format::RGBA8:
    case Format::BGRA8:
      return w * h * 4;
    case Format::PVRTC_RGB2:
    case Format::PVRTC_RGBA2:
      // PVRTC has a minimum stored size, so small levels are clamped up: at 2 bits per pixel a 4x4
      // image counts as 16x8, which is 32 bytes. The test for zero comes first because the clamp
      // would otherwise give an empty image a size.
      return w && h ? std::max<uint64_t>(w, 16) * std::max<uint64_t>(h, 8) * 2 / 8 : 0;
    case Format::PVRTC_RGB4:
    case Format::PVRTC_RGBA4:
      return w && h ? std::max<uint64_t>(w, 8) * std::max<uint64_t>(h, 8) * 4 / 8 : 0;
    case Format::ETC_RGB8:
    case Format::ETC2_RGB8:
      // Blocks of 4x4 pixels at 8 bytes each, with partial blocks stored whole: 5x5 pixels need 2
      // * 2 * 8 = 32 bytes. The RGBA variant below uses 16 bytes per block.
      return ceilDiv(w, 4) * ceilDiv(h, 4) * 8;
    case Format::ETC2_RGBA8:
      return ceilDiv(w, 4) * ceilDiv(h, 4) * 16;
    default:
      if (format >= Format::ASTC_RGBA_4X4 && format <= Format::ASTC_RGBA_12X12)
        return ceilDiv(w, astcBlockX) * ceilDiv(h, astcBlockY) * 16;
      return 0;
  }
}

// Dimensions from headers are unsigned; an image wider or taller than this is refused outright.
constexpr uint32_t kMaxDimension = 1u << 24;

// ---- PNG ----

struct PngSource {
  // Borrowed input bytes and a read cursor for libpng. The offset moves only after a successful
  // read, so it never passes size.
  const unsigned char* data;
  size_t size;
  size_t offset;
};

// A request is served whole or not at all. On a short read png_error does not return; it jumps to
// the setjmp point in decodePng, which is how a truncated file ends the decode.
void pngReadCallback(png_structp png, png_bytep out, png_size_t length) {
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  if (src->offset + length <= src->size) {
    memcpy(out, src->data + src->offset, length);
    src->offset += length;
  } else {
    png_error(png, "pngReaderCallback failed");
  }
}

// What a PNG or JPEG decoder hands back: malloc'ed pixels the image adopts.
struct DecodedPixels {
  unsigned char* data;
  uint32_t dataLen;
  int width;
  int height;
  Format format;
};

// Kept free of objects with destructors: libpng errors longjmp back into it.
bool decodePng(const unsigned char* data, uint32_t dataLen, DecodedPixels* out) {
  // The length test must come first, since the signature comparison reads eight bytes.
  if (dataLen < 8 || png_sig_cmp(data, 0, 8) != 0) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  // Both pointers change after setjmp and are read after a longjmp. Without volatile their values
  // would be indeterminate there, and the cleanup could free the wrong address or leak the block.
  unsigned char* volatile pixels = nullptr;
  png_bytep* volatile rows = nullptr;
  PngSource src{data, dataLen, 0};
  // Common exit for libpng's errors and for the png_error calls made below. Either pointer may
  // still be null at this point, which free accepts.
  if (setjmp(png_jmpbuf(png))) {
    free(pixels);
    free(rows);
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &src, pngReadCallback);
  png_read_info(png, info);

  png_uint_32 width = png_get_image_width(png, info);
  png_uint_32 height = png_get_image_height(png, info);
  png_byte bitDepth = png_get_bit_depth(png, info);
  png_byte colorType = png_get_color_type(png, info);

  // These requests reduce the many PNG layouts to 8-bit grey, grey with alpha, RGB or RGBA. They
  // must precede png_read_update_info, which applies them to the info that is read next. For
  // example, a palette image with a transparency chunk becomes RGB first and then RGBA.
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (bitDepth == 16) png_set_strip_16(png);
  if (bitDepth < 8) png_set_packing(png);
  png_read_update_info(png, info);

  // Read again because the transformations may have changed it; the value from the header would
  // select the wrong format for a palette image.
  colorType = png_get_color_type(png, info);
  Format format = Format::UNKNOWN;
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
      format = Format::L8;
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      format = Format::LA8;
      break;
    case PNG_COLOR_TYPE_RGB:
      format = Format::RGB8;
      break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      format = Format::RGBA8;
      break;
    default:
      png_error(png, "unexpected colour type");
  }

  size_t rowbytes = png_get_rowbytes(png, info);
  // rowbytes already reflects the transformed layout, so the product is the real output size. It
  // is computed in 64 bits and checked before the first pixel allocation, because the header alone
  // can declare a huge image.
  uint64_t total = static_cast<uint64_t>(rowbytes) * height;
  if (width == 0 || height == 0 || width > kMaxDimension || height > kMaxDimension || total > Image::kMaxDataSize) {
    QN_LOGD("PNG: image size %ux%u refused", width, height);
    png_error(png, "image too large");
  }
  pixels = static_cast<unsigned char*>(malloc(static_cast<size_t>(total)));
  rows = static_cast<png_bytep*>(malloc(sizeof(png_bytep) * height));
  if (!pixels || !rows) png_error(png, "out of memory");
  // The rows lie back to back in one block without padding: at 100 RGB pixels a row takes 300
  // bytes and row 2 starts at byte 600.
  for (png_uint_32 i = 0; i < height; ++i) rows[i] = pixels + i * rowbytes;
  // The whole row table is handed over at once because an interlaced image revisits its rows in
  // several passes. An error while reading the trailing chunks still fails the decode and frees
  // the pixels.
  png_read_image(png, rows);
  png_read_end(png, nullptr);

  // Only the row table is released. The pixel block passes to the caller through out, to be
  // released with free.
  free(rows);
  png_destroy_read_struct(&png, &info, nullptr);
  out->data = pixels;
  out->dataLen = static_cast<uint32_t>(total);
  out->width = static_cast<int>(width);
  out->height = static_cast<int>(height);
  out->format = format;
  return true;
}

// ---- JPEG ----

// Working memory libjpeg may take for one decode, beyond the output pixels: a progressive 6000x6000 colour
// image (about 220 MB of coefficients) still fits.
constexpr long kMaxJpegDecoderMemory = 256L << 20;

// pub has to stay the first member: libjpeg holds only a pointer to it, and jpegErrorExit casts
// that pointer back to the whole structure to reach the jump buffer.
struct JpegErrorManager {
  jpeg_error_mgr pub;
  jmp_buf setjmpBuffer;
};

// libjpeg requires that its error handler does not return, and its default one ends the process.
// This one logs the message and jumps to the setjmp point of the running decode or encode.
void jpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  char buffer[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, buffer);
  QN_LOGD("jpeg error: %s", buffer);
  longjmp(err->setjmpBuffer, 1);
}

// Replaces the default handler, which prints warnings to stderr. Fatal errors are still logged by
// jpegErrorExit.
void jpegSilentMessage(j_common_ptr /*cinfo*/) {}

// Decodes to 8-bit grey or RGB, with rows packed tightly. Failures inside libjpeg arrive at the
// setjmp block; the checks made here clean up by hand and return. out is written only on success.
bool decodeJpeg(const unsigned char* data, uint32_t dataLen, DecodedPixels* out) {
  jpeg_decompress_struct cinfo;
  JpegErrorManager jerr;
  unsigned char* volatile pixels = nullptr;
  // jpeg_std_error fills the whole table with defaults, so the two overrides must follow it.
  cinfo.err = jpeg_std_error(&jerr.pub);
  jerr.pub.error_exit = jpegErrorExit;
  jerr.pub.output_message = jpegSilentMessage;
  if (setjmp(jerr.setjmpBuffer)) {
    jpeg_destroy_decompress(&cinfo);
    free(pixels);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  // libjpeg's own working memory (whole-image coefficient buffers of progressive files) is bounded: past
  // this the decoder fails instead of allocating what a tiny header declares.
  cinfo.mem->max_memory_to_use = kMaxJpegDecoderMemory;
  // libjpeg reads straight from the caller's buffer, which therefore has to stay alive until
  // decoding ends.
  jpeg_mem_src(&cinfo, const_cast<unsigned char*>(data), dataLen);
  jpeg_read_header(&cinfo, TRUE);
  Format format = Format::RGB8;
  // A grey source keeps libjpeg's default output of one component. Other sources are asked for as
  // RGB; where libjpeg has no such conversion, as for CMYK, starting the decoder ends in the error
  // jump.
  if (cinfo.jpeg_color_space == JCS_GRAYSCALE) {
    format = Format::L8;
  } else {
    cinfo.out_color_space = JCS_RGB;
    format = Format::RGB8;
  }
  // The declared size is checked before jpeg_start_decompress allocates anything for it.
  jpeg_calc_output_dimensions(&cinfo);
  // The product counts output bytes, not pixels: 6000 x 6000 in colour is 108,000,000. It uses
  // output_components, which the preceding call has just filled in.
  const uint64_t declared = static_cast<uint64_t>(cinfo.output_width) * cinfo.output_height * cinfo.output_components;
  if (declared == 0 || declared > Image::kMaxDataSize || cinfo.output_width > kMaxDimension ||
      cinfo.output_height > kMaxDimension) {
    QN_LOGD("jpeg error: %s", "image size refused");
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_start_decompress(&cinfo);
  uint64_t rowBytes = static_cast<uint64_t>(cinfo.output_width) * cinfo.output_components;
  uint64_t total = rowBytes * cinfo.output_height;
  // Checked again with the values in force after the decoder has started, because the allocation
  // and the row pointers below are based on these.
  if (total == 0 || total > Image::kMaxDataSize) {
    QN_LOGD("jpeg error: %s", "image size refused");
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  pixels = static_cast<unsigned char*>(malloc(static_cast<size_t>(total)));
  if (!pixels) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // jpeg_read_scanlines advances output_scanline itself, so the row address is derived from it on
  // each turn and no separate counter is kept.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = pixels + cinfo.output_scanline * rowBytes;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  out->width = static_cast<int>(cinfo.output_width);
  out->height = static_cast<int>(cinfo.output_height);
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  out->data = pixels;
  out->dataLen = static_cast<uint32_t>(total);
  out->format = format;
  return true;
}

}  // namespace

Image::Image() = default;

Image::~Image() { freeData(); }

// Resets the pointer, so calling it twice is harmless. Size, format and mip level sizes stay as
// they were; a caller that replaces the pixels has to set those itself.
void Image::freeData() {
  free(_data);
  _data = nullptr;
  _dataLen = 0;
}

// Hands the block to the caller, who must release it with free. _dataLen is left in place, so the
// length can still be read afterwards; a second call returns null.
unsigned char* Image::takeData() {
  unsigned char* d = _data;
  _data = nullptr;
  return d;
}

// The file's bytes live only for the duration of this call, which is enough because the decoders
// copy or decode into memory of their own. The path is recorded even when loading fails.
bool Image::initWithImageFile(const std::string& path) {
  _filePath = path;
  FileUtils* fs = FileUtils::getInstance();
  if (!fs) return false;
  Data data = fs->getDataFromFile(path);
  if (data.isNull()) return false;
  return initWithImageData(data.getBytes(), data.getSize());
}

// The outermost data counts as nesting depth 1.
bool Image::initWithImageData(const unsigned char* data, uint32_t dataLen) {
  return initWithImageDataNested(data, dataLen, 1);
}

// Removes at most one layer of packing, then picks a decoder by signature.
// initWithCompressedMipsData calls back here for each chunk with depth + 1, so the limit ends the
// recursion for containers nested in containers.
bool Image::initWithImageDataNested(const unsigned char* data, uint32_t dataLen, int depth) {
  if (!data || dataLen == 0) return false;
  if (depth > kMaxCMIPNesting) {
    QN_LOGD("Image: containers nested too deeply");
    return false;
  }
  unsigned char* unpacked = nullptr;
  const unsigned char* bytes = data;
  uint32_t len = dataLen;
  // A packed image is read from its unpacked bytes; one that does not unpack is no image.
  const auto takeUnpacked = [&](int64_t n) {
    // The inflate call is this lambda's argument and so has already run and filled in unpacked,
    // which is captured by reference. A result of zero or less is a failure, and whatever was
    // allocated is freed here.
    if (n <= 0 || !unpacked) {
      free(unpacked);
      return false;
    }
    bytes = unpacked;
    len = static_cast<uint32_t>(n);
    return true;
  };
  if (ZipUtils::isQNZBuffer(data, dataLen)) {
    if (!takeUnpacked(ZipUtils::inflateQNZBuffer(data, dataLen, &unpacked))) return false;
  } else if (ZipUtils::isGZipBuffer(data, dataLen)) {
    if (!takeUnpacked(ZipUtils::inflateMemory(data, dataLen, &unpacked))) return false;
  }

  bool ret = false;
  _fileType = detectFormat(bytes, len);
  switch (_fileType) {
    case Format::PNG:
      ret = initWithPngData(bytes, len);
      break;
    case Format::JPG:
      ret = initWithJpgData(bytes, len);
      break;
    case Format::WEBP:
      ret = initWithWebpData(bytes, len);
      break;
    case Format::PVR:
      ret = initWithPVRData(bytes, len);
      break;
    case Format::ETC:
      ret = initWithETCData(bytes, len);
      break;
    case Format::ETC2:
      ret = initWithETC2Data(bytes, len);
      break;
    case Format::ASTC:
      ret = initWithASTCData(bytes, len);
      break;
    case Format::COMPRESSED:
      ret = initWithCompressedMipsData(bytes, len, depth);
      break;
    default:
      QN_LOGD("Image: unrecognised image data (%u bytes)", len);
      break;
  }
  // Reached on success and on failure alike; the pointer is null if the data was not packed.
  // Decoders must therefore not keep pointers into bytes.
  free(unpacked);
  return ret;
}

// Each length test guards the reads that follow it, so short input falls through to UNKNOWN. This
// looks only at signatures and header checks; the decoder chosen may still refuse the data.
Image::Format Image::detectFormat(const unsigned char* data, uint32_t len) {
  static const unsigned char pngSig[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  if (!data) return Format::UNKNOWN;
  if (len >= 9 && memcmp(data, pngSig, 8) == 0) return Format::PNG;
  if (len >= 5 && data[0] == 0xFF && data[1] == 0xD8) return Format::JPG;
  if (len >= 13 && memcmp(data, "RIFF", 4) == 0 && memcmp(data + 8, "WEBP", 4) == 0) return Format::WEBP;
  // Version 2 carries its tag at byte 44, while version 3 starts with the bytes 'P', 'V', 'R', 3,
  // which read as the little-endian word 0x03525650.
  if (len >= 52 && (memcmp(data + 44, "PVR!", 4) == 0 || readLE32(data) == 0x03525650)) return Format::PVR;
  if (etc1IsValid(data, len)) return Format::ETC;
  if (etc2IsValid(data, len)) return Format::ETC2;
  if (astcIsValid(data, len)) return Format::ASTC;
  if (isCMIP(data, len)) return Format::COMPRESSED;
  return Format::UNKNOWN;
}

// required is a lower bound. Extra bytes, such as further mip levels behind the first, are
// accepted and copied with the rest. A refused payload leaves the previous pixels in place because
// freeData runs only after the check.
bool Image::takePayload(const unsigned char* payload, uint64_t payloadLen, uint64_t required, const char* what) {
  if (payloadLen < required || payloadLen > kMaxDataSize) {
    QN_LOGD("%s: payload of %llu bytes does not hold the %llu bytes the header describes", what,
            static_cast<unsigned long long>(payloadLen), static_cast<unsigned long long>(required));
    return false;
  }
  freeData();
  // malloc(0) may return null, which would look like running out of memory, so an empty payload
  // still gets one byte.
  _data = static_cast<unsigned char*>(malloc(payloadLen > 0 ? static_cast<size_t>(payloadLen) : 1));
  if (!_data) return false;
  if (payloadLen) memcpy(_data, payload, static_cast<size_t>(payloadLen));
  _dataLen = static_cast<uint32_t>(payloadLen);
  return true;
}

// Records the header's size before the payload is examined, so these fields are changed even if
// loading then fails. Zero has to be refused here: levelSize would give 0 for it, and the payload
// check would then accept too little data.
bool Image::takeCompressedSize(uint32_t width, uint32_t height, const char* what) {
  _width = static_cast<int>(width);
  _height = static_cast<int>(height);
  _isCompressed = true;
  if (width == 0 || height == 0) {
    QN_LOGD("%s: image size %ux%u refused", what, width, height);
    return false;
  }
  return true;
}

// Size and format are set only once the payload has been accepted. Uncompressed PVR pixel formats
// pass through here as well and are also marked compressed, so saveToFile refuses them.
bool Image::takeCompressedLevel(const unsigned char* payload, uint64_t payloadLen, gfx::Format format, uint32_t width,
                                uint32_t height, const char* what) {
  if (!takePayload(payload, payloadLen, levelSize(format, width, height), what)) return false;
  _renderFormat = format;
  _width = static_cast<int>(width);
  _height = static_cast<int>(height);
  _isCompressed = true;
  return true;
}

// Takes ownership without copying. The block must come from malloc, because freeData releases it
// with free.
void Image::adoptPixels(unsigned char* data, uint32_t dataLen, int width, int height, gfx::Format format) {
  freeData();
  _isCompressed = false;
  _data = data;
  _dataLen = dataLen;
  _width = width;
  _height = height;
  _renderFormat = format;
}

// Decoding goes into a local result first, so a broken PNG leaves the image's current contents
// untouched. The JPEG method below works the same way.
bool Image::initWithPngData(const unsigned char* data, uint32_t dataLen) {
  DecodedPixels r{};
  if (!decodePng(data, dataLen, &r)) return false;
  adoptPixels(r.data, r.dataLen, r.width, r.height, r.format);
  return true;
}

bool Image::initWithJpgData(const unsigned char* data, uint32_t dataLen) {
  DecodedPixels r{};
  if (!decodeJpeg(data, dataLen, &r)) return false;
  adoptPixels(r.data, r.dataLen, r.width, r.height, r.format);
  return true;
}

// Unlike PNG and JPEG, this decodes straight into _data, so the old pixels are gone before success
// is known.
bool Image::initWithWebpData(const unsigned char* data, uint32_t dataLen) {
  WebPDecoderConfig config;
  if (WebPInitDecoderConfig(&config) == 0) {
    QN_LOGD("WebP: decoder configuration failed (library version mismatch)");
    return false;
  }
  VP8StatusCode status = WebPGetFeatures(data, dataLen, &config.input);
  if (status != VP8_STATUS_OK) {
    QN_LOGD("WebP: reading the bitstream features failed (status %d)", static_cast<int>(status));
    return false;
  }
  if (config.input.width <= 0 || config.input.height <= 0) {
    QN_LOGD("WebP: image size %dx%d refused", config.input.width, config.input.height);
    return false;
  }

  const bool hasAlpha = config.input.has_alpha != 0;
  const int bpp = hasAlpha ? 4 : 3;
  // MODE_rgbA yields colour already multiplied by alpha, whereas the PNG path delivers alpha as
  // stored. Images without alpha use three bytes per pixel.
  config.output.colorspace = hasAlpha ? MODE_rgbA : MODE_RGB;
  uint64_t stride = static_cast<uint64_t>(config.input.width) * bpp;
  uint64_t total = stride * static_cast<uint64_t>(config.input.height);
  if (total > kMaxDataSize) {
    QN_LOGD("WebP: image size %dx%d refused", config.input.width, config.input.height);
    return false;
  }

  _isCompressed = false;
  _renderFormat = hasAlpha ? gfx::Format::RGBA8 : gfx::Format::RGB8;
  _width = config.input.width;
  _height = config.input.height;
  freeData();
  _data = static_cast<unsigned char*>(malloc(static_cast<size_t>(total)));
  if (!_data) {
    QN_LOGD("WebP: out of memory for %llu bytes of pixels", static_cast<unsigned long long>(total));
    return false;
  }
  _dataLen = static_cast<uint32_t>(total);
  // libwebp writes into this buffer and neither allocates nor frees it, because is_external_memory
  // is set. Stride and size must describe exactly the block allocated above: 101 RGB pixels give a
  // stride of 303 with no padding.
  config.output.u.RGBA.rgba = _data;
  config.output.u.RGBA.stride = static_cast<int>(stride);
  config.output.u.RGBA.size = static_cast<size_t>(total);
  config.output.is_external_memory = 1;
  status = WebPDecode(data, dataLen, &config);
  if (status != VP8_STATUS_OK) {
    QN_LOGD("WebP: decoding failed (status %d)", static_cast<int>(status));
    // Some rows may already have been written, so the partial picture is dropped.
    freeData();
    return false;
  }
  return true;
}

// Version 3 is tried whenever version 2 declines, including when a version 2 file has an
// unsupported format; such a file then logs a version mismatch as well.
bool Image::initWithPVRData(const unsigned char* data, uint32_t dataLen) {
  return initWithPVRv2Data(data, dataLen) || initWithPVRv3Data(data, dataLen);
}

bool Image::initWithPVRv2Data(const unsigned char* data, uint32_t dataLen) {
  constexpr uint32_t kHeaderSize = 52;
  if (dataLen < kHeaderSize || memcmp(data + 44, "PVR!", 4) != 0) return false;
  // The height is stored before the width in both header versions.
  uint32_t height = readLE32(data + 4);
  uint32_t width = readLE32(data + 8);
  uint32_t flags = readLE32(data + 16);
  // The flag only produces a warning; the rows are loaded in the order in which they are stored.
  if (flags & 0x10000) QN_LOGD("initWithPVRv2Data: WARNING: Image is flipped. Regenerate it using PVRTexTool");
  auto it = kPVRv2Formats.find(static_cast<uint8_t>(flags & 0xFF));
  if (it == kPVRv2Formats.end()) {
    QN_LOGD("initWithPVRv2Data: WARNING: Unsupported PVR Pixel Format: 0x%02X. Re-encode it with a OpenGL pixel format variant",
            static_cast<unsigned>(flags & 0xFF));
    return false;
  }
  if (width > kMaxDimension || height > kMaxDimension) {
    QN_LOGD("initWithPVRv2Data: image size %ux%u refused", width, height);
    return false;
  }
  return takeCompressedLevel(data + kHeaderSize, dataLen - kHeaderSize, it->second, width, height,
                             "initWithPVRv2Data");
}

bool Image::initWithPVRv3Data(const unsigned char* data, uint32_t dataLen) {
  constexpr uint32_t kHeaderSize = 52;
  if (dataLen < kHeaderSize) return false;
  if (readLE32(data) != 0x03525650) {
    QN_LOGD("initWithPVRv3Data: WARNING: pvr file version mismatch");
    return false;
  }
  uint64_t pixelFormat = readLE64(data + 8);
  auto it = kPVRv3Formats.find(pixelFormat);
  if (it == kPVRv3Formats.end()) {
    QN_LOGD("initWithPVRv3Data: WARNING: Unsupported PVR Pixel Format: 0x%016llX. Re-encode it with a OpenGL pixel format variant",
            static_cast<unsigned long long>(pixelFormat));
    return false;
  }
  uint32_t height = readLE32(data + 24);
  uint32_t width = readLE32(data + 28);
  uint32_t metadataLength = readLE32(data + 48);
  // Comparing against the remaining length avoids adding 52 to a value from the file, which could
  // wrap. With 1000 bytes of data, at most 948 bytes of metadata pass, so offset never exceeds
  // dataLen and the later subtraction cannot underflow.
  if (metadataLength > dataLen - kHeaderSize) {
    QN_LOGD("initWithPVRv3Data: metadata of %u bytes runs past the end of the data", metadataLength);
    return false;
  }
  if (width > kMaxDimension || height > kMaxDimension) {
    QN_LOGD("initWithPVRv3Data: image size %ux%u refused", width, height);
    return false;
  }
  uint32_t offset = kHeaderSize + metadataLength;
  return takeCompressedLevel(data + offset, dataLen - offset, it->second, width, height, "initWithPVRv3Data");
}

bool Image::initWithETCData(const unsigned char* data, uint32_t dataLen) {
  if (!etc1IsValid(data, dataLen)) return false;
  const uint32_t w = etc1GetWidth(data);
  const uint32_t h = etc1GetHeight(data);
  if (!takeCompressedSize(w, h, "ETC")) return false;
  return takeCompressedLevel(data + kPKMHeaderSize, dataLen - kPKMHeaderSize, gfx::Format::ETC_RGB8, w, h, "ETC");
}

bool Image::initWithETC2Data(const unsigned char* data, uint32_t dataLen) {
  if (!etc2IsValid(data, dataLen)) return false;
  const uint32_t w = etc2GetWidth(data);
  const uint32_t h = etc2GetHeight(data);
  if (!takeCompressedSize(w, h, "ETC2")) return false;
  // The choice decides how much data is required: 8x8 pixels are four blocks, so 32 bytes as RGB
  // and 64 as RGBA.
  gfx::Format format = etc2GetFormat(data) == 1 ? gfx::Format::ETC2_RGB8 : gfx::Format::ETC2_RGBA8;
  return takeCompressedLevel(data + kPKMHeaderSize, dataLen - kPKMHeaderSize, format, w, h, "ETC2");
}

bool Image::initWithASTCData(const unsigned char* data, uint32_t dataLen) {
  if (!astcIsValid(data, dataLen)) return false;
  const uint32_t w = astcGetWidth(data);
  const uint32_t h = astcGetHeight(data);
  if (!takeCompressedSize(w, h, "ASTC")) return false;
  const uint8_t bx = data[4];
  const uint8_t by = data[5];
  gfx::Format format;
  // The width of the block selects the group and its height the member: 8 and 6 give
  // ASTC_RGBA_8X6.
  if (bx == 4) {
    format = gfx::Format::ASTC_RGBA_4X4;
  } else if (bx == 5) {
    format = by == 4 ? gfx::Format::ASTC_RGBA_5X4 : gfx::Format::ASTC_RGBA_5X5;
  } else if (bx == 6) {
    format = by == 5 ? gfx::Format::ASTC_RGBA_6X5 : gfx::Format::ASTC_RGBA_6X6;
  } else if (bx == 8) {
    format = by == 5 ? gfx::Format::ASTC_RGBA_8X5 : by == 6 ? gfx::Format::ASTC_RGBA_8X6 : gfx::Format::ASTC_RGBA_8X8;
  } else if (bx == 10) {
    format = by == 5   ? gfx::Format::ASTC_RGBA_10X5
             : by == 6 ? gfx::Format::ASTC_RGBA_10X6
             : by == 8 ? gfx::Format::ASTC_RGBA_10X8
                       : gfx::Format::ASTC_RGBA_10X10;
  } else {
    format = by == 10 ? gfx::Format::ASTC_RGBA_12X10 : gfx::Format::ASTC_RGBA_12X12;
  }
  // The payload is sized by the footprint the file declares (a 3D footprint still covers one layer of
  // blocks here, since the depth is not read).
  uint64_t required = ceilDiv(w, bx) * ceilDiv(h, by) * 16;
  // Uses takePayload directly, since takeCompressedLevel would size the data for 4x4 blocks. For
  // 100x100 pixels in 8x6 blocks the need is 13 * 17 * 16 = 3536 bytes.
  if (!takePayload(data + kASTCHeaderSize, dataLen - kASTCHeaderSize, required, "ASTC")) return false;
  _renderFormat = format;
  return true;
}

// Decodes each chunk as an image of its own into this same object, appends its bytes to one block
// and finally restores the values of level 0. The result is a single allocation plus a list of
// level sizes.
bool Image::initWithCompressedMipsData(const unsigned char* data, uint32_t dataLen, int depth) {
  // One validation and one walk of the size table: chunk offsets are summed as the levels are decoded.
  if (!isValidCMIP(data, dataLen, depth)) {
    QN_LOGD("Image: CMIP container is corrupt or truncated");
    return false;
  }
  const uint32_t count = readLE32(data + 4);
  std::vector<uint32_t> levelSizes;
  levelSizes.reserve(count);
  std::vector<unsigned char> combined;
  int firstWidth = 0;
  int firstHeight = 0;
  gfx::Format firstFormat = gfx::Format::UNKNOWN;
  bool firstCompressed = false;
  bool ok = count > 0;
  // The chunks follow the size table: with three levels the first starts at 8 + 12 = 20, and sizes
  // of 100 and 40 put the next two at 120 and 160.
  uint64_t offset = 8 + 4 * static_cast<uint64_t>(count);
  for (uint32_t i = 0; i < count && ok; ++i) {
    const uint32_t chunkSize = readLE32(data + 8 + 4 * static_cast<size_t>(i));
    const unsigned char* chunk = data + offset;
    offset += chunkSize;
    // The previous level is already in combined, so its own copy can go before the next one is
    // decoded.
    freeData();
    ok = chunkSize > 0 && initWithImageDataNested(chunk, chunkSize, depth + 1);
    if (!ok) break;
    // The next nested load overwrites these fields, so the values of level 0 are kept in locals.
    if (i == 0) {
      firstWidth = _width;
      firstHeight = _height;
      firstFormat = _renderFormat;
      firstCompressed = _isCompressed;
    } else {
      // Every level is a level of the first: the same pixel format, half the size of the one before (never
      // below 1). Readers size the whole block from the first level's size and the format.
      const int expectedWidth = std::max(1, firstWidth >> std::min<uint32_t>(i, 31));
      // For a 256x64 first level, level 3 must be 32x8 and level 7 must be 2x1, since 64 >> 7 is 0
      // and is raised to 1. The shift is capped at 31 because shifting an int by its full width is
      // undefined.
      const int expectedHeight = std::max(1, firstHeight >> std::min<uint32_t>(i, 31));
      if (_renderFormat != firstFormat || _isCompressed != firstCompressed) {
        QN_LOGD("Image: CMIP level %u is not in the format of level 0", i);
        ok = false;
        break;
      }
      if (_width != expectedWidth || _height != expectedHeight) {
        QN_LOGD("Image: CMIP level %u is %dx%d, expected %dx%d", i, _width, _height, expectedWidth, expectedHeight);
        ok = false;
        break;
      }
    }
    // Tested before appending, so the joined block never grows past the limit even when each level
    // alone is within it.
    if (combined.size() + _dataLen > kMaxDataSize) {
      ok = false;
      break;
    }
    // Sizes are kept in level order, so the start of a level is the sum of the sizes before it.
    levelSizes.push_back(_dataLen);
    combined.insert(combined.end(), _data, _data + _dataLen);
  }
  freeData();
  if (!ok) {
    // A failed level leaves nothing half-assembled behind.
    _mipmapLevelDataSize.clear();
    if (count == 0) {
      _width = 0;
      _height = 0;
      _data = static_cast<unsigned char*>(malloc(1));
    }
    return false;
  }
  // The bytes are copied out of the vector because freeData and the receiver of takeData need a
  // block that came from malloc.
  _data = static_cast<unsigned char*>(malloc(combined.empty() ? 1 : combined.size()));
  if (!_data) return false;
  if (!combined.empty()) memcpy(_data, combined.data(), combined.size());
  _dataLen = static_cast<uint32_t>(combined.size());
  // Published only on success, and it replaces any list left by a nested container. Width and
  // height are set back because they hold those of the last level; the format needs no such step,
  // as each level was checked against the first.
  _mipmapLevelDataSize = std::move(levelSizes);
  _width = firstWidth;
  _height = firstHeight;
  return true;
}

// Accepts 8-bit RGBA only; the last two parameters have no effect. Bytes beyond width * height * 4
// are ignored.
bool Image::initWithRawData(const unsigned char* data, uint32_t dataLen, int width, int height,
                            int /*bitsPerComponent*/, bool /*preMulti*/) {
  // Rules out negative values before the casts to unsigned. For positive ints the product below
  // stays under 2^64, so the comparison with the limit is reliable.
  if (width <= 0 || height <= 0) return false;
  uint64_t total = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4;
  if (total > kMaxDataSize) return false;
  if (!data || dataLen < total) {
    QN_LOGD("Image: raw data holds %u bytes, %dx%d RGBA needs %llu", dataLen, width, height,
            static_cast<unsigned long long>(total));
    return false;
  }
  _height = height;
  _width = width;
  _renderFormat = gfx::Format::RGBA8;
  _isCompressed = false;
  freeData();
  _data = static_cast<unsigned char*>(malloc(static_cast<size_t>(total)));
  if (!_data) return false;
  _dataLen = static_cast<uint32_t>(total);
  memcpy(_data, data, static_cast<size_t>(total));
  return true;
}

// ---- saving ----

namespace {

// Writes with its own FILE so a failing close or flush is reported.
bool writePng(FILE* fp, const unsigned char* pixels, int width, int height, bool withAlpha, bool isToRGB) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // Volatile for the same reason as in decodePng: all three are assigned after setjmp and read in
  // its error branch.
  png_colorp volatile palette = nullptr;
  png_bytep* volatile rows = nullptr;
  unsigned char* volatile rgb = nullptr;
  // Releases what this function allocated and leaves fp open, since closing it is the caller's
  // task.
  if (setjmp(png_jmpbuf(png))) {
    if (palette) png_free(png, palette);
    free(rows);
    free(rgb);
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, fp);
  const bool writeAlpha = withAlpha && !isToRGB;
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               writeAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  // A suggested palette of 256 black entries, as the platform's writer adds.
  palette = static_cast<png_colorp>(png_malloc(png, PNG_MAX_PALETTE_LENGTH * sizeof(png_color)));
  memset(palette, 0, PNG_MAX_PALETTE_LENGTH * sizeof(png_color));
  // libpng keeps its own copy of the entries, so palette still belongs to this function and is
  // freed at the end.
  png_set_PLTE(png, info, palette, PNG_MAX_PALETTE_LENGTH);
  png_write_info(png, info);
  png_set_packing(png);

  rows = static_cast<png_bytep*>(malloc(static_cast<size_t>(height) * sizeof(png_bytep)));
  if (!rows) png_error(png, "out of memory");
  const size_t w = static_cast<size_t>(width);
  // Only RGBA input that is to lose its alpha needs a second buffer. Alpha is simply skipped and
  // the colour values are left unchanged. In the other cases the row table points directly into
  // the caller's pixels.
  if (withAlpha && isToRGB) {
    rgb = static_cast<unsigned char*>(malloc(w * static_cast<size_t>(height) * 3));
    if (!rgb) png_error(png, "out of memory");
    for (size_t i = 0; i < w * static_cast<size_t>(height); ++i) {
      rgb[i * 3] = pixels[i * 4];
      rgb[i * 3 + 1] = pixels[i * 4 + 1];
      rgb[i * 3 + 2] = pixels[i * 4 + 2];
    }
    for (int i = 0; i < height; ++i) rows[i] = rgb + static_cast<size_t>(i) * w * 3;
  } else {
    const size_t rowBytes = w * (withAlpha ? 4 : 3);
    for (int i = 0; i < height; ++i) rows[i] = const_cast<unsigned char*>(pixels) + static_cast<size_t>(i) * rowBytes;
  }
  png_write_image(png, rows);
  png_write_end(png, info);
  free(rows);
  free(rgb);
  png_free(png, palette);
  png_destroy_write_struct(&png, &info);
  return true;
}

// JPEG has no alpha, so the encoder is set up for three components and RGBA input is repacked
// first. The caller keeps ownership of fp.
bool writeJpeg(FILE* fp, const unsigned char* pixels, int width, int height, bool withAlpha) {
  jpeg_compress_struct cinfo;
  JpegErrorManager jerr;
  unsigned char* volatile rgb = nullptr;
  cinfo.err = jpeg_std_error(&jerr.pub);
  jerr.pub.error_exit = jpegErrorExit;
  jerr.pub.output_message = jpegSilentMessage;
  if (setjmp(jerr.setjmpBuffer)) {
    jpeg_destroy_compress(&cinfo);
    free(rgb);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, fp);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // Has to follow the choice of in_color_space, from which libjpeg derives its defaults, and to
  // precede the quality setting, which it would overwrite.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  const size_t w = static_cast<size_t>(width);
  const unsigned char* src = pixels;
  if (withAlpha) {
    rgb = static_cast<unsigned char*>(malloc(w * static_cast<size_t>(height) * 3));
    // A failed malloc is no libjpeg error and triggers no jump, so the started compressor is shut
    // down by hand.
    if (!rgb) {
      jpeg_abort_compress(&cinfo);
      jpeg_destroy_compress(&cinfo);
      return false;
    }
    for (size_t i = 0; i < w * static_cast<size_t>(height); ++i) {
      rgb[i * 3] = pixels[i * 4];
      rgb[i * 3 + 1] = pixels[i * 4 + 1];
      rgb[i * 3 + 2] = pixels[i * 4 + 2];
    }
    src = rgb;
  }
  // jpeg_write_scanlines advances next_scanline, which serves as the loop counter.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<unsigned char*>(src) + static_cast<size_t>(cinfo.next_scanline) * w * 3;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  free(rgb);
  return true;
}

}  // namespace

// Accepts only uncompressed RGB8 or RGBA8 and picks the encoder by file extension. isToRGB matters
// for PNG alone.
bool Image::saveToFile(const std::string& filename, bool isToRGB) {
  if (_isCompressed || (_renderFormat != gfx::Format::RGB8 && _renderFormat != gfx::Format::RGBA8)) {
    QN_LOGD("saveToFile: Image: saveToFile is only support for gfx::Format::RGB8 or gfx::Format::RGBA8 uncompressed data for now");
    return false;
  }
  FileUtils* fs = FileUtils::getInstance();
  std::string fileExtension;
  {
    // The extension keeps its dot and is lowercased, so "a.PNG" gives ".png". This value is used
    // only when there is no FileUtils instance; otherwise that instance's answer replaces it.
    size_t pos = filename.find_last_of('.');
    if (pos != std::string::npos) fileExtension = filename.substr(pos);
    for (auto& c : fileExtension) c = static_cast<char>(::tolower(static_cast<unsigned char>(c)));
  }
  if (fs) fileExtension = fs->getFileExtension(filename);
  if (fileExtension == ".png") return saveImageToPNG(filename, isToRGB);
  if (fileExtension == ".jpg") return saveImageToJPG(filename);
  QN_LOGD("saveToFile: Image: saveToFile no support file extension(only .png or .jpg) for file: %s", filename.c_str());
  return false;
}

namespace {
FILE* openForWriting(const std::string& path) {
  FileUtils* fs = FileUtils::getInstance();
  // Opening with "wb" empties an existing file. The temporary string behind c_str() lives until
  // fopen has returned.
  return fopen(fs ? fs->getSuitableFOpen(path).c_str() : path.c_str(), "wb");
}

// Guards the encoders, which read pixels without knowing the length of the buffer. A 10x10 RGBA
// image needs 400 bytes. After takeData the pointer is null, so saving fails here.
bool pixelsCover(const unsigned char* data, uint32_t dataLen, int width, int height, int bpp) {
  return data && width > 0 && height > 0 &&
         static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * static_cast<uint64_t>(bpp) <= dataLen;
}
}  // namespace

bool Image::saveImageToPNG(const std::string& filePath, bool isToRGB) {
  const bool hasAlpha = _renderFormat == gfx::Format::RGBA8;
  // Checked before the file is opened, so an image without usable pixels does not wipe an existing
  // file.
  if (!pixelsCover(_data, _dataLen, _width, _height, hasAlpha ? 4 : 3)) return false;
  FILE* fp = openForWriting(filePath);
  if (!fp) return false;
  bool ok = writePng(fp, _data, _width, _height, hasAlpha, isToRGB);
  // Buffered bytes may fail to reach the disk only at this point, for instance when it is full, so
  // both results count. The file is closed even after a failed write, and a partial file stays
  // where it is.
  if (fflush(fp) != 0) ok = false;
  if (fclose(fp) != 0) ok = false;
  if (!ok) QN_LOGD("saveToFile: writing %s failed", filePath.c_str());
  return ok;
}

// Follows the same order as the PNG method: check the pixels, open, encode, flush, close. There is
// no isToRGB here because writeJpeg drops alpha in any case.
bool Image::saveImageToJPG(const std::string& filePath) {
  const bool hasAlpha = _renderFormat == gfx::Format::RGBA8;
  if (!pixelsCover(_data, _dataLen, _width, _height, hasAlpha ? 4 : 3)) return false;
  FILE* fp = openForWriting(filePath);
  if (!fp) return false;
  bool ok = writeJpeg(fp, _data, _width, _height, hasAlpha);
  if (fflush(fp) != 0) ok = false;
  if (fclose(fp) != 0) ok = false;
  if (!ok) QN_LOGD("saveToFile: writing %s failed", filePath.c_str());
  return ok;
}

}  // namespace qn
