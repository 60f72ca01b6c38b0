#pragma once
// Metal texture and sampler. A texture owns a platform texture (or a platform view for a view texture),
// wraps the current drawable of a swapchain, or wraps a CoreVideo pixel buffer handed in by native code.
// Formats Metal lacks are stored wider: RGB8 as RGBA8, RGB32F as RGBA32F.
#include <cstdint>

#include "renderer/gfx-base/GFXSampler.h"
#include "renderer/gfx-base/GFXTexture.h"

class MTLTexture;
class MTLSamplerState;

namespace qn {
namespace gfx {

class QNMTLTexture final : public Texture {
 public:
  QNMTLTexture();
  ~QNMTLTexture() override;

  // Builds the platform texture from the stored description.
  bool createMTLTexture();
  // For a swapchain colour texture: takes the platform texture of the swapchain's current drawable.
  void update();

  // The platform texture; a view answers its platform view.
  MTLTexture* getMTLTexture() const;
  Format getConvertedFormat() const { return _convertedFormat; }
  bool isArray() const { return _isArray; }
  bool isPVRTC() const { return _isPVRTC; }
  bool allocatesMemory() const { return _allocateMemory; }
  // The description of the underlying texture (a view answers its source's).
  const TextureInfo& textureInfo() const;

  static QNMTLTexture* getDefaultTexture();
  static void deleteDefaultTexture();

 protected:
  void doInit(const TextureInfo& info) override;
  void doInit(const TextureViewInfo& info) override;
  void doDestroy() override;
  bool doResize(uint32_t width, uint32_t height, uint32_t size) override;
  void doInit(const SwapchainTextureInfo& info) override;

 private:
  bool initFromPixelBuffer(void* pixelBuffer);

  Format _convertedFormat{Format::UNKNOWN};
  bool _isArray{false};
  bool _isPVRTC{false};
  bool _allocateMemory{true};
  MTLTexture* _mtlTexture{nullptr};      // retained unless it is a drawable's
  MTLTexture* _mtlTextureView{nullptr};  // retained
  bool _countedMemory{false};

  static QNMTLTexture* defaultTexture;
};

class QNMTLSampler final : public Sampler {
 public:
  explicit QNMTLSampler(const SamplerInfo& info);
  ~QNMTLSampler() override;

  MTLSamplerState* getMTLSamplerState() const { return _mtlSamplerState; }

  static QNMTLSampler* getDefaultSampler();
  static void deleteDefaultSampler();

 private:
  MTLSamplerState* _mtlSamplerState{nullptr};  // retained

  static QNMTLSampler* defaultSampler;
};

}  // namespace gfx
}  // namespace qn
