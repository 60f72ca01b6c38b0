// Writes the small image fixtures of tests/data/images (run by hand when they need remaking:
// quarn_image_fixture_generator <dir>). Pixel values follow ImageSupport.h.
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ImageSupport.h"

using namespace qn::test;
using Bytes = std::vector<unsigned char>;

namespace {

// Set once by main before a writer runs; save, readBack, writePng and writeJpeg join it to a bare
// file name with "/". The directory has to exist already, since fopen does not create one.
std::string outDir;

// A file that cannot be opened is reported through perror and skipped, so main goes on to the next
// fixture.
void save(const std::string& name, const Bytes& b) {
  FILE* f = fopen((outDir + "/" + name).c_str(), "wb");
  if (!f) {
    perror(name.c_str());
    return;
  }
  fwrite(b.data(), 1, b.size(), f);
  fclose(f);
}

// Gives an empty buffer when the file cannot be opened, the same answer as for an empty file.
Bytes readBack(const std::string& name) {
  Bytes b;
  FILE* f = fopen((outDir + "/" + name).c_str(), "rb");
  if (!f) return b;
  // An int, not a char: a 0xFF byte must stay different from EOF, or the loop would stop in the
  // middle of binary data.
  int c;
  while ((c = fgetc(f)) != EOF) b.push_back(static_cast<unsigned char>(c));
  fclose(f);
  return b;
}

// The rows must be packed top to bottom with no padding, in the layout that colorType and bitDepth
// ask for; 16-bit samples go high byte first. The palette and transparency tables are optional and
// are skipped when null.
void writePng(const std::string& name, int w, int h, int colorType, int bitDepth, const Bytes& rows,
              const png_color* palette = nullptr, int paletteCount = 0, const png_byte* trns = nullptr, int trnsCount = 0) {
  FILE* f = fopen((outDir + "/" + name).c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, w, h, bitDepth, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  // Both tables have to be set before png_write_info, which writes the chunks that come ahead of
  // the pixels.
  if (palette) png_set_PLTE(png, info, palette, paletteCount);
  if (trns) png_set_tRNS(png, info, trns, trnsCount, nullptr);
  png_write_info(png, info);
  // The row length comes from the data, so h must not be 0 and the rows must be equally long:
  // gray16.png has 12 bytes over 2 rows, 6 each, and gray1.png packs 8 pixels into 1 byte per row.
  size_t rowBytes = rows.size() / h;
  for (int y = 0; y < h; ++y) png_write_row(png, const_cast<unsigned char*>(rows.data() + y * rowBytes));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  fclose(f);
}

// JPEG is lossy even at quality 95, so decoded pixels only come close to the fixture values. The
// grey form stores fixtureG alone.
void writeJpeg(const std::string& name, int w, int h, bool gray) {
  FILE* f = fopen((outDir + "/" + name).c_str(), "wb");
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = w;
  c.image_height = h;
  c.input_components = gray ? 1 : 3;
  c.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on in_color_space, so that is set first; the quality comes after, because
  // the defaults would overwrite it.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  // Sized for RGB; a grey row uses only the first w bytes.
  Bytes row(static_cast<size_t>(w) * 3);
  while (c.next_scanline < c.image_height) {
    int y = static_cast<int>(c.next_scanline);
    for (int x = 0; x < w; ++x) {
      if (gray) {
        row[x] = fixtureG(x, y);
      } else {
        row[x * 3] = fixtureR(x, y);
        row[x * 3 + 1] = fixtureG(x, y);
        row[x * 3 + 2] = fixtureB(x, y);
      }
    }
    // jpeg_write_scanlines advances next_scanline, which is what ends the loop.
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  fclose(f);
}

// Little-endian on any host: 0x10012 becomes 12 00 01 00. The buffer must already hold at + 4
// bytes.
void put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}
void put64(Bytes& b, size_t at, uint64_t v) {
  put32(b, at, static_cast<uint32_t>(v));
  put32(b, at + 4, static_cast<uint32_t>(v >> 32));
}
// Repeatable filler, not real pixels or blocks: seed 1 gives 1, 8, 15, 22 and so on, wrapping at
// 256.
Bytes payload(size_t n, unsigned seed) {
  Bytes p(n);
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(i * 7 + seed);
  return p;
}

// A 52-byte little-endian header that starts with its own size, then the data. Height comes before
// width, and fields not set here stay zero. The data length is recorded but not checked against w
// and h.
Bytes pvr2(uint32_t w, uint32_t h, uint32_t flags, const Bytes& data) {
  Bytes b(52, 0);
  put32(b, 0, 52);
  put32(b, 4, h);
  put32(b, 8, w);
  put32(b, 16, flags);
  put32(b, 20, static_cast<uint32_t>(data.size()));
  memcpy(&b[44], "PVR!", 4);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

Bytes pvr3(uint32_t w, uint32_t h, uint64_t format, uint32_t metaSize, const Bytes& data) {
  Bytes b(52, 0);
  // Stored little-endian, this reads "PVR" followed by the byte 3.
  put32(b, 0, 0x03525650);
  put64(b, 8, format);
  put32(b, 24, h);
  put32(b, 28, w);
  put32(b, 32, 1);
  put32(b, 48, metaSize);
  // Filler between header and pixels: a reader that does not skip metaSize bytes would take 0xEE
  // for pixel data.
  for (uint32_t i = 0; i < metaSize; ++i) b.push_back(0xEE);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

Bytes pkm(const char* version, uint16_t format, uint16_t w, uint16_t h, const Bytes& data) {
  Bytes b(16, 0);
  memcpy(&b[0], "PKM ", 4);
  memcpy(&b[4], version, 2);
  // Sizes are rounded up to whole 4x4 blocks, and the header carries both pairs: 6x5 is stored as
  // 8x8 and then 6x5. That makes 4 blocks of 8 bytes, the 32 bytes etc1.pkm is given.
  uint16_t pw = static_cast<uint16_t>((w + 3) & ~3), ph = static_cast<uint16_t>((h + 3) & ~3);
  uint16_t v[5] = {format, pw, ph, w, h};
  // Unlike the PVR headers, these 16-bit fields are big-endian.
  for (int i = 0; i < 5; ++i) {
    b[6 + i * 2] = static_cast<unsigned char>(v[i] >> 8);
    b[7 + i * 2] = static_cast<unsigned char>(v[i]);
  }
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

Bytes astc(uint8_t bx, uint8_t by, uint32_t w, uint32_t h, const Bytes& data) {
  Bytes b(16, 0);
  put32(b, 0, 0x5CA1AB13);
  b[4] = bx;
  b[5] = by;
  b[6] = 1;
  // Width and height take three bytes each, low byte first. The data must cover whole 16-byte
  // blocks: 8x12 in 4x6 blocks is 2 by 2, so 64 bytes.
  for (int i = 0; i < 3; ++i) {
    b[7 + i] = static_cast<unsigned char>(w >> (8 * i));
    b[10 + i] = static_cast<unsigned char>(h >> (8 * i));
  }
  b[13] = 1;
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// The chunk sizes form a table ahead of the data, in chunk order. With three chunks the table ends
// at 8 + 12 = 20, where the first chunk begins.
Bytes cmip(const std::vector<Bytes>& chunks) {
  Bytes b(8, 0);
  memcpy(&b[0], "CMIP", 4);
  put32(b, 4, static_cast<uint32_t>(chunks.size()));
  for (const auto& c : chunks) {
    size_t at = b.size();
    b.resize(at + 4);
    put32(b, at, static_cast<uint32_t>(c.size()));
  }
  for (const auto& c : chunks) b.insert(b.end(), c.begin(), c.end());
  return b;
}

Bytes gzipOf(const Bytes& in) {
  // One deflate call has to finish the stream, so the buffer takes the worst case plus room for
  // the gzip header and trailer.
  Bytes out(compressBound(in.size()) + 64);
  z_stream s{};
  // 31 is 15 + 16: the largest window, with a gzip wrapper in place of the zlib one.
  deflateInit2(&s, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  s.next_in = const_cast<unsigned char*>(in.data());
  s.avail_in = static_cast<uInt>(in.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

Bytes qnzOf(const Bytes& in) {
  uLongf len = compressBound(in.size());
  Bytes z(len);
  // len goes in as the capacity and comes back as the real size, so only the first len bytes of z
  // are copied below.
  compress(z.data(), &len, in.data(), in.size());
  Bytes b(16, 0);
  memcpy(&b[0], "QNZ!", 4);
  b[6] = 0;
  b[7] = 2;  // version 2, big-endian
  // The unpacked size, stored big-endian in the last four header bytes.
  uint32_t n = static_cast<uint32_t>(in.size());
  b[12] = static_cast<unsigned char>(n >> 24);
  b[13] = static_cast<unsigned char>(n >> 16);
  b[14] = static_cast<unsigned char>(n >> 8);
  b[15] = static_cast<unsigned char>(n);
  b.insert(b.end(), z.begin(), z.begin() + static_cast<long>(len));
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s <output dir>\n", argv[0]);
    return 2;
  }
  outDir = argv[1];

  {  // 8-bit RGB and RGBA
    const int w = 5, h = 4;
    Bytes rgb, rgba;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        rgb.insert(rgb.end(), {fixtureR(x, y), fixtureG(x, y), fixtureB(x, y)});
        rgba.insert(rgba.end(), {fixtureR(x, y), fixtureG(x, y), fixtureB(x, y), fixtureA(x, y)});
      }
    writePng("rgb.png", w, h, PNG_COLOR_TYPE_RGB, 8, rgb);
    writePng("rgba.png", w, h, PNG_COLOR_TYPE_RGB_ALPHA, 8, rgba);
  }
  {  // palette with transparency: index i -> colour (i*60, 255-i*60, 7), alpha (i == 1 ? 0 : i == 2 ? 128 : 255)
    png_color pal[4];
    for (int i = 0; i < 4; ++i) pal[i] = {static_cast<png_byte>(i * 60), static_cast<png_byte>(255 - i * 60), 7};
    // Three entries serve four colours: PNG treats palette indices past the end of the table as
    // opaque.
    png_byte trns[3] = {255, 0, 128};
    Bytes rows;
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) rows.push_back(static_cast<unsigned char>((x + y) % 4));
    writePng("palette_trns.png", 4, 3, PNG_COLOR_TYPE_PALETTE, 8, rows, pal, 4, trns, 3);
  }
  {  // 16-bit grey: sample (x,y) = fixtureG * 257 + 3 (high byte fixtureG)
    Bytes rows;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        // Multiplying by 257 repeats the byte in both halves, and adding 3 makes the low one
        // differ: 10 gives 2573, or bytes 10 and 13. The high byte stays exact for values up to
        // 252.
        unsigned v = fixtureG(x, y) * 257u + 3u;
        rows.push_back(static_cast<unsigned char>(v >> 8));
        rows.push_back(static_cast<unsigned char>(v));
      }
    writePng("gray16.png", 3, 2, PNG_COLOR_TYPE_GRAY, 16, rows);
  }
  {  // grey + alpha
    Bytes rows;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) rows.insert(rows.end(), {fixtureG(x, y), fixtureA(x, y)});
    writePng("gray_alpha.png", 2, 2, PNG_COLOR_TYPE_GRAY_ALPHA, 8, rows);
  }
  {  // 1-bit grey, 8x2: row 0 = 10110000, row 1 = 01001111
    Bytes rows = {0xB0, 0x4F};
    writePng("gray1.png", 8, 2, PNG_COLOR_TYPE_GRAY, 1, rows);
  }
  writeJpeg("color.jpg", 16, 8, false);
  writeJpeg("gray.jpg", 8, 8, true);
  {  // WebP, lossless, with and without alpha
    const int w = 4, h = 4;
    Bytes rgba, rgb;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        rgba.insert(rgba.end(), {fixtureR(x, y), fixtureG(x, y), fixtureB(x, y), fixtureA(x, y)});
        rgb.insert(rgb.end(), {fixtureR(x, y), fixtureG(x, y), fixtureB(x, y)});
      }
    uint8_t* out = nullptr;
    size_t n = WebPEncodeLosslessRGBA(rgba.data(), w, h, w * 4, &out);
    save("alpha.webp", Bytes(out, out + n));
    // The encoder allocates the buffer, so it is freed with WebPFree before out is reused.
    WebPFree(out);
    n = WebPEncodeLosslessRGB(rgb.data(), w, h, w * 3, &out);
    save("opaque.webp", Bytes(out, out + n));
    WebPFree(out);
  }
  // PVR version 2
  save("v2_rgba8888.pvr", pvr2(2, 2, 0x12, payload(16, 1)));
  // No pixels at all: the file is just the 52-byte header.
  save("v2_empty_rgba8888.pvr", pvr2(0, 0, 0x12, {}));
  save("v2_pvrtc4.pvr", pvr2(8, 8, 0x19 | 0x10000, payload(32, 2)));
  save("v2_unsupported.pvr", pvr2(2, 2, 0x14, payload(16, 3)));
  // PVR version 3
  const uint64_t rgba8888 = 'r' | 'g' << 8 | 'b' << 16 | static_cast<uint64_t>('a') << 24 | 0x0808080800000000ULL;
  save("v3_rgba8888.pvr", pvr3(2, 2, rgba8888, 8, payload(16, 4)));
  save("v3_etc1.pvr", pvr3(4, 4, 6, 0, payload(8, 5)));
  // Differs from v3_etc1.pvr only in the format field.
  save("v3_unsupported.pvr", pvr3(4, 4, 0x99, 0, payload(8, 5)));
  // PKM
  save("etc1.pkm", pkm("10", 0, 6, 5, payload(32, 6)));
  save("etc2_rgb.pkm", pkm("20", 1, 4, 4, payload(8, 7)));
  save("etc2_rgba.pkm", pkm("20", 3, 4, 4, payload(16, 8)));
  // ASTC
  save("astc_4x6.astc", astc(4, 6, 8, 12, payload(64, 9)));
  save("astc_10x8.astc", astc(10, 8, 20, 16, payload(64, 10)));
  // CMIP of three PVR levels (64, 16 and 4 bytes of pixels)
  save("levels.cmip", cmip({pvr2(4, 4, 0x12, payload(64, 11)), pvr2(2, 2, 0x12, payload(16, 12)),
                            pvr2(1, 1, 0x12, payload(4, 13))}));
  // Wrapped PNGs
  Bytes png = readBack("rgb.png");
  // Both wrappers hold the bytes of rgb.png as read from disk, so it must be written earlier in
  // this run.
  save("rgb.png.gz", gzipOf(png));
  save("rgb.png.qnz", qnzOf(png));
  return 0;
}
