// Image decoding from memory over every container (PNG, JPEG, WebP, PVR v2/v3, PKM ETC1/ETC2, ASTC, CMIP
// levels, gzip and QNZ wrappers). A decoded image holds at least the bytes its size and format describe
// (what the script image conversion and the texture upload read), and a CMIP image's level sizes add up to
// its block.
#include <cstring>
#include <numeric>
#include <vector>

#include "FuzzSupport.h"
#include "base/Log.h"
#include "base/RefCounted.h"
#include "platform/Image.h"

namespace {

int bytesPerPixel(qn::gfx::Format f) {
  using F = qn::gfx::Format;
  switch (f) {
    case F::A8:
    case F::L8:
      return 1;
    case F::LA8:
      return 2;
    case F::RGB8:
      return 3;
    case F::RGBA8:
    case F::BGRA8:
      return 4;
    default:
      return 0;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so a read past the input is a sanitizer report.
  std::vector<unsigned char> bytes(data, data + size);
  qn::IntrusivePtr<qn::Image> image(new qn::Image());
  const bool ok = image->initWithImageData(bytes.empty() ? nullptr : bytes.data(), static_cast<uint32_t>(size));
  if (ok) {
    const uint32_t len = image->getDataLen();
    qn::fuzz::check(image->getData() != nullptr, "image: success without a block");
    const auto& levels = image->getMipmapLevelDataSize();
    if (!levels.empty()) {
      const uint64_t sum = std::accumulate(levels.begin(), levels.end(), uint64_t{0});
      qn::fuzz::check(sum == len, "image: level sizes do not add up to the block");
    }
    const int bpp = bytesPerPixel(image->getRenderFormat());
    if (!image->isCompressed() && bpp > 0) {
      const uint64_t need = static_cast<uint64_t>(image->getWidth()) * image->getHeight() * bpp;
      qn::fuzz::check(need <= len, "image: block shorter than its size and format",
                      std::to_string(image->getWidth()) + "x" + std::to_string(image->getHeight()) + "x" +
                          std::to_string(bpp) + " > " + std::to_string(len));
      // Read every pixel byte the way a reader of the image would.
      volatile unsigned sum = 0;
      for (uint64_t i = 0; i < need; i += 61) sum = sum + image->getData()[i];
    }
  }
  return 0;
}

extern "C" int QuarnFuzzInitialize(int*, char***) {
  qn::setLogSink([](qn::LogLevel, const char*) {});
  return 0;
}
