#pragma once
// qn::Image: one image read from a file or memory: decoded pixels (PNG, JPEG, WebP) or the compressed
// block payload of a texture container (PVR v2/v3, ETC/ETC2 in PKM, ASTC), with its size and pixel layout
// as a graphics format. A CMIP container yields its levels back to back. gzip- and QNZ-wrapped data is
// unwrapped first. Saving writes RGB8/RGBA8 pixels to PNG or JPEG.
//
// Every size taken from a header is checked against the bytes present, and width x height x bytes per
// pixel against overflow; a corrupt or truncated file fails with a log line and leaves no data behind.
#include <cstdint>
#include <string>
#include <vector>

#include "base/RefCounted.h"
#include "renderer/gfx-base/GFXDef-common.h"

namespace qn {

class Image : public RefCounted {
 public:
  enum class Format : int32_t { JPG = 0, PNG = 1, WEBP = 2, PVR = 3, ETC = 4, ETC2 = 5, ASTC = 6, COMPRESSED = 7, UNKNOWN = 9 };

  // Largest decoded block accepted (pixels or payload), whatever a header claims.
  static constexpr uint64_t kMaxDataSize = 1ULL << 30;

  Image();
  ~Image() override;

  bool initWithImageFile(const std::string& path);
  bool initWithImageData(const unsigned char* data, uint32_t dataLen);
  // Copies width x height x 4 RGBA bytes; refused when `dataLen` holds fewer.
  bool initWithRawData(const unsigned char* data, uint32_t dataLen, int width, int height, int bitsPerComponent,
                       bool preMulti = false);

  unsigned char* getData() const { return _data; }
  uint32_t getDataLen() const { return _dataLen; }
  int getWidth() const { return _width; }
  int getHeight() const { return _height; }
  Format getFileType() const { return _fileType; }
  gfx::Format getRenderFormat() const { return _renderFormat; }
  bool isCompressed() const { return _isCompressed; }
  const std::vector<uint32_t>& getMipmapLevelDataSize() const { return _mipmapLevelDataSize; }
  const std::string& getFilePath() const { return _filePath; }

  // Hands the block to the caller (who frees it with free); the image then owns nothing.
  unsigned char* takeData();

  bool saveToFile(const std::string& filename, bool isToRGB = true);
  // The two writers behind saveToFile (no extension check).
  bool saveImageToPNG(const std::string& filePath, bool isToRGB);
  bool saveImageToJPG(const std::string& filePath);

  static Format detectFormat(const unsigned char* data, uint32_t dataLen);

 protected:
  bool initWithImageDataNested(const unsigned char* data, uint32_t dataLen, int depth);
  bool initWithPngData(const unsigned char* data, uint32_t dataLen);
  bool initWithJpgData(const unsigned char* data, uint32_t dataLen);
  bool initWithWebpData(const unsigned char* data, uint32_t dataLen);
  bool initWithPVRData(const unsigned char* data, uint32_t dataLen);
  bool initWithPVRv2Data(const unsigned char* data, uint32_t dataLen);
  bool initWithPVRv3Data(const unsigned char* data, uint32_t dataLen);
  bool initWithETCData(const unsigned char* data, uint32_t dataLen);
  bool initWithETC2Data(const unsigned char* data, uint32_t dataLen);
  bool initWithASTCData(const unsigned char* data, uint32_t dataLen);
  bool initWithCompressedMipsData(const unsigned char* data, uint32_t dataLen, int depth);

 private:
  // Copies the payload after a header, after checking that it holds at least `required` bytes.
  bool takePayload(const unsigned char* payload, uint64_t payloadLen, uint64_t required, const char* what);
  // A compressed image's size from its header, kept even when refused; a zero side is refused.
  bool takeCompressedSize(uint32_t width, uint32_t height, const char* what);
  // A compressed image of one level in `format`: the payload must hold the level the size describes.
  bool takeCompressedLevel(const unsigned char* payload, uint64_t payloadLen, gfx::Format format, uint32_t width,
                           uint32_t height, const char* what);
  void freeData();
  // Takes ownership of decoded (malloc'ed) pixels in place of whatever the image held.
  void adoptPixels(unsigned char* data, uint32_t dataLen, int width, int height, gfx::Format format);

  unsigned char* _data{nullptr};
  uint32_t _dataLen{0};
  int _width{0};
  int _height{0};
  Format _fileType{Format::UNKNOWN};
  gfx::Format _renderFormat{gfx::Format::UNKNOWN};
  std::string _filePath;
  bool _isCompressed{false};
  std::vector<uint32_t> _mipmapLevelDataSize;
};

}  // namespace qn
