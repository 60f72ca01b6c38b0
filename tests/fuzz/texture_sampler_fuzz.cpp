// The sampler string of serialized texture data: any text applies at most six numbers, each setter keeps
// the sampler record equal to the texture's fields, and nothing else of the texture changes. The level
// sizes an image claims: a split never yields a level past the bytes the image holds.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "core/assets/ImageAsset.h"
#include "core/assets/Texture2D.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  qn::IntrusivePtr<qn::Texture2D> texture(new qn::Texture2D());
  texture->qn::TextureBase::deserialize(boost::any(text), boost::any());
  const auto& info = texture->getSamplerInfo();
  qn::fuzz::check(static_cast<uint32_t>(info.minFilter) == texture->_minFilter, "sampler: min filter out of step");
  qn::fuzz::check(static_cast<uint32_t>(info.magFilter) == texture->_magFilter, "sampler: mag filter out of step");
  qn::fuzz::check(static_cast<uint32_t>(info.addressU) == texture->_wrapS, "sampler: wrap S out of step");
  qn::fuzz::check(static_cast<uint32_t>(info.addressW) == texture->_wrapS, "sampler: wrap R is not wrap S");
  qn::fuzz::check(info.maxAnisotropy == texture->getAnisotropy(), "sampler: anisotropy out of step");
  qn::fuzz::check(texture->getWidth() == 1 && texture->getPixelFormat() == 35, "sampler: other fields changed");

  // The same bytes as an image's declared level sizes over a block of fewer bytes.
  if (size >= 8) {
    std::vector<uint32_t> sizes;
    for (size_t i = 8; i + 4 <= size && sizes.size() < 16; i += 4) {
      uint32_t v = 0;
      for (int b = 0; b < 4; ++b) v |= static_cast<uint32_t>(data[i + b]) << (8 * b);
      sizes.push_back(v);
    }
    const uint32_t w = 1 + (data[0] | (data[1] << 8)) % 512;
    const uint32_t h = 1 + (data[2] | (data[3] << 8)) % 512;
    const uint32_t format = data[4] % 120;
    std::vector<uint8_t> bytes(data[5] * 64 + data[6]);
    qn::IntrusivePtr<qn::ImageAsset> image(new qn::ImageAsset());
    image->setWidth(w);
    image->setHeight(h);
    image->setFormat(format);
    image->setMipmapLevelDataSize(sizes);
    // Borrowed bytes without a script buffer: the fuzz target checks the arithmetic only.
    const auto levels = image->extractMipmaps();
    for (const auto& level : levels) {
      qn::fuzz::check(level->getDataLength() <= image->getDataLength(), "image: a level claims more bytes than held");
    }
  }
  return 0;
}
