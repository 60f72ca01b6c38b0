/*
 * Keeps a texture's sampling state twice, as plain numbers and as the gfx::SamplerInfo handed to
 * the device. The setters write both copies, then call notifySamplerUpdated, which fetches a
 * sampler for the new state and tells the listeners. deserialize feeds its string through the same
 * setters, so loading raises events too. The constructor takes the id before the hash, which is
 * computed from it.
 */
#include "core/assets/TextureBase.h"

#include <cstdlib>

#include "base/StringUtil.h"
#include "core/platform/Debug.h"
#include "core/utils/IDGenerator.h"
#include "renderer/gfx-base/GFXDevice.h"

namespace qn {

namespace {
// r must stay within 1 to 31: a shift by 32 is undefined.
uint32_t rotl(uint32_t v, int r) { return (v << r) | (v >> (32 - r)); }
}  // namespace

uint32_t TextureBase::hashOfId(const std::string& id) {
  uint32_t hash = 666;
  for (char c : id) {
    // Bytes from 0x80 up are sign-extended, so 0xE9 enters as 0xFFFFFFE9. Without the int8_t step
    // the hash would depend on whether char is signed on the platform.
    uint32_t k = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c)));
    k *= 0xCC9E2D51U;
    k = rotl(k, 15);
    k *= 0x1B873593U;
    hash ^= k;
    hash = rotl(hash, 13);
    hash = hash * 5 + 0xE6546B64U;
  }
  // MurmurHash3's closing length and avalanche mix is not applied; an empty id gives 666.
  return hash;
}

TextureBase::TextureBase() {
  _id = textureIdGenerator().nextId();
  _gfxDevice = getGFXDevice();
  _textureHash = hashOfId(_id);
}

TextureBase::~TextureBase() = default;

gfx::Device* TextureBase::getGFXDevice() { return gfx::Device::getInstance(); }

bool TextureBase::isCompressed() const {
  return (_format >= 72 && _format <= 102) || (_format >= 1024 && _format <= 1026);
}

gfx::Format TextureBase::getGFXFormat() const {
  switch (_format) {
    case 1024:
      return gfx::Format::PVRTC_RGB2;
    case 1025:
      return gfx::Format::PVRTC_RGB4;
    case 1026:
      return gfx::Format::ETC_RGB8;
    default:
      return static_cast<gfx::Format>(_format);
  }
}

void TextureBase::setGFXFormat(const boost::optional<uint32_t>& format) { _format = format ? *format : 35; }

void TextureBase::notifySamplerUpdated() {
  // Without a device the pointer keeps its earlier value, and the event still goes out with it.
  if (_gfxDevice != nullptr) _gfxSampler = _gfxDevice->getSampler(_samplerInfo);
  _samplerEvents.emit<SamplerUpdated>(this, _gfxSampler);
}

void TextureBase::setWrapMode(uint32_t wrapS, uint32_t wrapT, uint32_t wrapR) {
  _wrapS = wrapS;
  _wrapT = wrapT;
  _wrapR = wrapR;
  _samplerInfo.addressU = static_cast<gfx::Address>(wrapS);
  _samplerInfo.addressV = static_cast<gfx::Address>(wrapT);
  _samplerInfo.addressW = static_cast<gfx::Address>(wrapR);
  notifySamplerUpdated();
}

void TextureBase::setFilters(uint32_t minFilter, uint32_t magFilter) {
  _minFilter = minFilter;
  _magFilter = magFilter;
  _samplerInfo.minFilter = static_cast<gfx::Filter>(minFilter);
  _samplerInfo.magFilter = static_cast<gfx::Filter>(magFilter);
  notifySamplerUpdated();
}

void TextureBase::setMipFilter(uint32_t mipFilter) {
  _mipFilter = mipFilter;
  _samplerInfo.mipFilter = static_cast<gfx::Filter>(mipFilter);
  notifySamplerUpdated();
}

void TextureBase::setAnisotropy(uint32_t anisotropy) {
  _anisotropy = anisotropy;
  _samplerInfo.maxAnisotropy = anisotropy;
  notifySamplerUpdated();
}

gfx::Sampler* TextureBase::getGFXSampler() {
  // Normally set by the last setter; the fetch below serves a texture whose sampling state was
  // never set.
  if (_gfxSampler != nullptr) return _gfxSampler;
  if (_gfxDevice != nullptr) {
    _gfxSampler = _gfxDevice->getSampler(_samplerInfo);
    return _gfxSampler;
  }
  debug::errorById(9302);
  return nullptr;
}

boost::any TextureBase::serialize(const boost::any& /*ctx*/) { return boost::any(std::string()); }

void TextureBase::deserialize(const boost::any& serializedData, const boost::any& /*handle*/) {
  const auto* text = boost::any_cast<std::string>(&serializedData);
  if (text == nullptr) return;
  std::vector<std::string> fields = StringUtil::split(*text, ",");
  // The empty entry shifts the numbers to start at index 1. "2,2,0,0,0,0" gives seven fields, so
  // the mip filter and anisotropy at 5 and 6 are read as well; four numbers set only filters and
  // wrap modes.
  fields.insert(fields.begin(), std::string());
  auto num = [&](size_t i) { return static_cast<uint32_t>(std::atoi(fields[i].c_str())); };
  if (fields.size() >= 5) {
    setFilters(num(1), num(2));
    // The string has no number for the third wrap axis, which repeats the first.
    setWrapMode(num(3), num(4), num(3));
    if (fields.size() >= 7) {
      setMipFilter(num(5));
      setAnisotropy(num(6));
    }
  }
}

}  // namespace qn
