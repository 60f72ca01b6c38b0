#include "core/assets/ImageAsset.h"

#include <cstdlib>

#include "base/Log.h"
#include "platform/Image.h"
#include "renderer/gfx-base/GFXDef.h"

namespace qn {

ImageAsset::~ImageAsset() { freeOwnedData(); }

void ImageAsset::freeOwnedData() {
  // Bytes borrowed from a script buffer or from another image are never the asset's to free, whatever
  // the free flag says.
  const bool borrowed = _arrayBuffer != nullptr || _dataOwner != nullptr;
  if (_needFreeData && _data != nullptr && !borrowed) std::free(_data);
  _data = nullptr;
  _dataLength = 0;
  _needFreeData = false;
}

void ImageAsset::setNativeAsset(const boost::any& obj) {
  if (obj.empty()) return;
  if (const auto* image = boost::any_cast<Image*>(&obj)) {
    Image* img = *image;
    if (img == nullptr) return;
    freeOwnedData();
    _arrayBuffer = nullptr;
    _dataOwner = nullptr;
    _dataLength = img->getDataLen();
    _data = img->takeData();
    _needFreeData = _data != nullptr;
    if (_data == nullptr) _dataLength = 0;
    _width = static_cast<uint32_t>(img->getWidth());
    _height = static_cast<uint32_t>(img->getHeight());
    _format = static_cast<uint32_t>(img->getRenderFormat());
    _url = img->getFilePath();
    _mipmapLevelDataSize = img->getMipmapLevelDataSize();
    return;
  }
  if (const auto* source = boost::any_cast<IMemoryImageSource>(&obj)) {
    // Borrowed bytes: whatever was owned goes, and the new bytes are never freed here.
    freeOwnedData();
    _dataOwner = nullptr;
    _arrayBuffer = source->data;
    _needFreeData = false;
    _data = _arrayBuffer ? _arrayBuffer->getData() : nullptr;
    _dataLength = _arrayBuffer && _data ? _arrayBuffer->byteLength() : 0;
    _width = source->width;
    _height = source->height;
    _format = source->format;
    _mipmapLevelDataSize = source->mipmapLevelDataSize;
    return;
  }
  QN_LOGW("ImageAsset::setNativeAsset, unknown type!");
}

void ImageAsset::setData(ArrayBuffer* buffer, uint32_t byteOffset, uint32_t byteLength) {
  IntrusivePtr<ArrayBuffer> keep(buffer);
  freeOwnedData();
  _dataOwner = nullptr;
  _arrayBuffer = keep;
  if (buffer == nullptr || buffer->getData() == nullptr ||
      static_cast<uint64_t>(byteOffset) + byteLength > buffer->byteLength()) {
    if (buffer != nullptr) QN_LOGW("ImageAsset::setData, the range lies outside the buffer");
    _arrayBuffer = nullptr;
    return;
  }
  _data = buffer->getData() + byteOffset;
  _dataLength = byteLength;
}

bool ImageAsset::isCompressed() const {
  return (_format >= 72 && _format <= 102) || (_format >= 1024 && _format <= 1026);
}

uint64_t ImageAsset::byteSizeOf(uint32_t format, uint32_t width, uint32_t height) {
  uint32_t f = format;
  if (f == 1024) f = 83;
  if (f == 1025) f = 85;
  if (f == 1026) f = 72;
  if (f == 0 || f >= static_cast<uint32_t>(gfx::Format::COUNT)) return 0;
  const auto& info = gfx::GFX_FORMAT_INFOS[f];
  if (!info.isCompressed) return static_cast<uint64_t>(info.size) * width * height;
  // Block formats: the table's own rule, on sizes small enough for its 32-bit arithmetic.
  if (width > 65536 || height > 65536) return UINT64_MAX;
  return gfx::formatSize(static_cast<gfx::Format>(f), width, height, 1);
}

IntrusivePtr<ImageAsset> ImageAsset::borrowLevel(uint64_t offset, uint64_t length, uint32_t width, uint32_t height) {
  if (_data != nullptr && _needFreeData && _arrayBuffer == nullptr && _dataOwner == nullptr) {
    // Owned bytes move to a hidden keeper that this image and its levels share: replacing or freeing this
    // image's bytes later drops only its own reference, never memory a level still reads.
    IntrusivePtr<ImageAsset> keeper(new ImageAsset());
    keeper->_data = _data;
    keeper->_dataLength = _dataLength;
    keeper->_needFreeData = true;
    _needFreeData = false;
    _dataOwner = keeper;
  }
  IntrusivePtr<ImageAsset> out(new ImageAsset());
  out->_data = _data ? _data + offset : nullptr;
  out->_dataLength = _data ? length : 0;
  out->_needFreeData = false;
  out->_format = _format;
  out->_width = width;
  out->_height = height;
  out->_uuid = _uuid;
  out->_url = _url;
  // The level keeps whatever holds these bytes (the script buffer or the keeper), not this image, whose
  // bytes may be replaced while the level lives.
  out->_arrayBuffer = _arrayBuffer;
  out->_dataOwner = _dataOwner;
  return out;
}

IntrusivePtr<ImageAsset> ImageAsset::extractMipmap0() {
  uint64_t length = _dataLength;
  if (!_mipmapLevelDataSize.empty() && _mipmapLevelDataSize[0] < length) length = _mipmapLevelDataSize[0];
  return borrowLevel(0, length, _width, _height);
}

std::vector<IntrusivePtr<ImageAsset>> ImageAsset::extractMipmaps() {
  std::vector<IntrusivePtr<ImageAsset>> out;
  if (_mipmapLevelDataSize.empty()) {
    out.emplace_back(this);
    return out;
  }
  uint64_t offset = 0;
  uint32_t w = _width;
  uint32_t h = _height;
  for (size_t i = 0; i < _mipmapLevelDataSize.size(); ++i) {
    const uint64_t size = _mipmapLevelDataSize[i];
    const uint64_t need = byteSizeOf(_format, w, h);
    if (offset + size > _dataLength || need == 0 || size < need) {
      QN_LOGW("ImageAsset \"%s\": level %zu (%ux%u, %llu bytes at %llu) does not fit the %llu bytes held; "
              "%zu of %zu levels kept",
              _url.c_str(), i, w, h, static_cast<unsigned long long>(size), static_cast<unsigned long long>(offset),
              static_cast<unsigned long long>(_dataLength), i, _mipmapLevelDataSize.size());
      break;
    }
    out.push_back(borrowLevel(offset, size, w, h));
    offset += size;
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
  return out;
}

}  // namespace qn
