#pragma once
// qn::ImageAsset: the pixel data of one decoded image for the texture assets: bytes, pixel format, size,
// the byte sizes of the mip levels stored one after another, and the source url. The bytes are either
// owned (taken over from a decoded qn::Image, freed with free) or borrowed from a script array buffer,
// which the asset then keeps alive. Every size the asset is told is checked against the bytes it holds.
//
// `ImageAsset` (owned or borrowed bytes, every size checked against the bytes held).
#include <cstdint>
#include <string>
#include <vector>

#include "core/assets/Asset.h"
#include "core/script/ArrayBuffer.h"

namespace qn {

// Bytes of an image held in a script array buffer, as the script loader describes them.
struct IMemoryImageSource {
  IntrusivePtr<ArrayBuffer> data;
  bool compressed{false};
  uint32_t width{0};
  uint32_t height{0};
  uint32_t format{0};
  std::vector<uint32_t> mipmapLevelDataSize;
};

class ImageAsset final : public Asset {
 public:
  ImageAsset() = default;
  ~ImageAsset() override;

  // A qn::Image* (bytes taken over) or an IMemoryImageSource (bytes borrowed, buffer kept alive).
  void setNativeAsset(const boost::any& obj) override;

  uint8_t* getData() const { return _data; }
  // Bytes the asset really holds from getData() on.
  uint64_t getDataLength() const { return _dataLength; }
  // Borrows the bytes of a script buffer (a range of it for a typed array) and keeps the buffer alive.
  // Owned bytes held so far are freed.
  void setData(ArrayBuffer* buffer, uint32_t byteOffset, uint32_t byteLength);
  void setData(ArrayBuffer* buffer) { setData(buffer, 0, buffer ? buffer->byteLength() : 0); }

  uint32_t getWidth() const { return _width; }
  void setWidth(uint32_t w) { _width = w; }
  uint32_t getHeight() const { return _height; }
  void setHeight(uint32_t h) { _height = h; }
  uint32_t getFormat() const { return _format; }
  void setFormat(uint32_t f) { _format = f; }
  const std::string& getUrl() const { return _url; }
  void setUrl(const std::string& url) { _url = url; }
  const std::vector<uint32_t>& getMipmapLevelDataSize() const { return _mipmapLevelDataSize; }
  void setMipmapLevelDataSize(const std::vector<uint32_t>& sizes) { _mipmapLevelDataSize = sizes; }
  bool isNeedFreeData() const { return _needFreeData; }
  void setNeedFreeData(bool v) { _needFreeData = v; }
  bool isCompressed() const;

  // A new asset over level 0 (bytes shared; it keeps this asset alive).
  IntrusivePtr<ImageAsset> extractMipmap0();
  // One asset per stored level, or this asset itself when it stores one level. Levels whose declared byte
  // size does not fit the bytes held, or is too small for their size in this format, end the list (warning).
  std::vector<IntrusivePtr<ImageAsset>> extractMipmaps();

  // Bytes a w x h image of the pixel format needs (64-bit; 0 for an unknown format).
  static uint64_t byteSizeOf(uint32_t format, uint32_t width, uint32_t height);

 private:
  void freeOwnedData();
  IntrusivePtr<ImageAsset> borrowLevel(uint64_t offset, uint64_t length, uint32_t width, uint32_t height);

  uint8_t* _data{nullptr};
  uint32_t _format{0};
  uint32_t _width{0};
  uint32_t _height{0};
  bool _needFreeData{false};
  IntrusivePtr<ArrayBuffer> _arrayBuffer;
  std::string _url;
  std::vector<uint32_t> _mipmapLevelDataSize;
  uint64_t _dataLength{0};
  IntrusivePtr<ImageAsset> _dataOwner;  // the asset whose bytes an extracted level borrows
};

}  // namespace qn
