#pragma once
// A saved frame read back for its pixels: the end-to-end tests look at what the game drew (and write the
// images their bundles load).
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace qn {
namespace test {

// An RGBA image read from a PNG file.
struct Frame {
  unsigned width{0};
  unsigned height{0};
  std::vector<uint8_t> rgba;
  bool read(const std::string& path) {
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGBA;
    rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return false;
    width = image.width;
    height = image.height;
    return true;
  }
  // Pixels whose colour differs from r, g, b (alpha ignored) by more than the tolerance in any channel.
  size_t pixelsOtherThan(int r, int g, int b, int tolerance = 2) const {
    size_t n = 0;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
      if (std::abs(rgba[i] - r) > tolerance || std::abs(rgba[i + 1] - g) > tolerance ||
          std::abs(rgba[i + 2] - b) > tolerance) {
        ++n;
      }
    }
    return n;
  }
  // The pixels of one colour (within the tolerance), or of every colour but one, and their bounding box.
  struct Region {
    size_t count{0};
    unsigned x0{0}, y0{0}, x1{0}, y1{0};  // [x0, x1) x [y0, y1); empty when count is 0
    // The pixels fill their bounding box (a face seen straight on, a sprite).
    bool filled() const { return count > 0 && count == size_t(x1 - x0) * (y1 - y0); }
  };
  Region region(int r, int g, int b, bool matching, int tolerance = 2) const {
    Region out;
    for (unsigned y = 0; y < height; ++y)
      for (unsigned x = 0; x < width; ++x) {
        const uint8_t* p = rgba.data() + (size_t(y) * width + x) * 4;
        bool same = std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
        if (same != matching) continue;
        if (out.count++ == 0) {
          out.x0 = x, out.y0 = y, out.x1 = x + 1, out.y1 = y + 1;
        } else {
          out.x0 = std::min(out.x0, x), out.y0 = std::min(out.y0, y);
          out.x1 = std::max(out.x1, x + 1), out.y1 = std::max(out.y1, y + 1);
        }
      }
    return out;
  }
  Region pixelsOf(int r, int g, int b) const { return region(r, g, b, true); }
  Region pixelsNotOf(int r, int g, int b) const { return region(r, g, b, false); }
  // The pixel at (x, y), y down from the top row.
  const uint8_t* at(unsigned x, unsigned y) const { return rgba.data() + (size_t(y) * width + x) * 4; }
  // Whether the pixel at (x, y) is r, g, b within the tolerance in every channel.
  bool is(unsigned x, unsigned y, int r, int g, int b, int tolerance) const {
    const uint8_t* p = at(x, y);
    return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
  }
  // Writes the image as an 8-bit RGBA PNG (a bundle's image made by a test); false when it cannot.
  bool write(const std::string& path) const {
    if (rgba.size() != size_t(width) * height * 4) return false;
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
  }
  std::string describe(unsigned x, unsigned y) const {
    const uint8_t* p = at(x, y);
    return "(" + std::to_string(x) + "," + std::to_string(y) + ")=" + std::to_string(p[0]) + "," +
           std::to_string(p[1]) + "," + std::to_string(p[2]) + "," + std::to_string(p[3]);
  }
};

}  // namespace test
}  // namespace qn
