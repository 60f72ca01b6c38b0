#pragma once
// qn::TextureBase: what every texture asset shares: pixel format, size, the sampling state mirrored in a
// gfx::SamplerInfo, the device's cached sampler for it, a texture id ("Tex.<n>") and a hash of that id.
// It parses the sampler string of serialized texture data and raises SamplerUpdated whenever the sampling
// state is set. It owns no gfx texture: subclasses supply one.
//
// `TextureBase` (sampler string, cached samplers, id hash).
#include <cstdint>
#include <string>

#include <boost/optional.hpp>

#include "core/assets/Asset.h"
#include "core/event/EventTarget.h"
#include "renderer/gfx-base/GFXDef-common.h"

namespace qn {

namespace gfx {
class Device;
class Sampler;
class Texture;
}  // namespace gfx

class TextureBase : public Asset {
 public:
  // Pixel formats: gfx::Format numbers, plus three compressed formats without a gfx format of their own.
  enum class PixelFormat : uint32_t {
    RGBA8888 = 35,
    RGB_PVRTC_2BPPV1 = 1024,
    RGB_PVRTC_4BPPV1 = 1025,
    RGB_ETC1 = 1026,
  };

  QN_TARGET_EVENT(SamplerUpdated, TextureBase, 0, gfx::Sampler*);

  TextureBase();
  ~TextureBase() override;

  boost::any serialize(const boost::any& ctx) override;
  // Applies a sampler string (decimal integers separated by ","); anything but a string is ignored.
  void deserialize(const boost::any& serializedData, const boost::any& handle) override;
  virtual gfx::Texture* getGFXTexture() const { return nullptr; }
  virtual const gfx::SamplerInfo& getSamplerInfo() const { return _samplerInfo; }
  virtual gfx::Sampler* getGFXSampler();

  const std::string& getId() const { return _id; }
  uint32_t getPixelFormat() const { return _format; }
  uint32_t getAnisotropy() const { return _anisotropy; }
  uint32_t getHash() const { return _textureHash; }
  bool isCompressed() const;
  gfx::Format getGFXFormat() const;
  void setGFXFormat(const boost::optional<uint32_t>& format);
  static gfx::Device* getGFXDevice();

  void setWrapMode(uint32_t wrapS, uint32_t wrapT, uint32_t wrapR);
  void setWrapMode(uint32_t wrapS, uint32_t wrapT) { setWrapMode(wrapS, wrapT, wrapS); }
  void setFilters(uint32_t minFilter, uint32_t magFilter);
  void setMipFilter(uint32_t mipFilter);
  void setAnisotropy(uint32_t anisotropy);

  uint32_t getWidth() const { return _width; }
  uint32_t getHeight() const { return _height; }

  template <typename E, typename F>
  int32_t on(F&& fn, bool once = false) {
    return _samplerEvents.on<E>(std::forward<F>(fn), once);
  }
  bool off(int32_t id) { return _samplerEvents.off(id); }

  // The hash of a texture id: MurmurHash3's 32-bit combine step per character, seed 666.
  static uint32_t hashOfId(const std::string& id);

  // Script-visible fields (direct stores: no sampler refresh, no event).
  uint32_t _format{35};
  uint32_t _minFilter{2};
  uint32_t _magFilter{2};
  uint32_t _mipFilter{0};
  uint32_t _wrapS{0};
  uint32_t _wrapT{0};
  uint32_t _wrapR{0};
  uint32_t _anisotropy{0};
  uint32_t _width{1};
  uint32_t _height{1};

 protected:
  void notifySamplerUpdated();

  event::TargetEventListenerList _samplerEvents{1};
  std::string _id;
  gfx::SamplerInfo _samplerInfo;
  gfx::Sampler* _gfxSampler{nullptr};  // the device's cached sampler, never released here
  gfx::Device* _gfxDevice{nullptr};
  uint32_t _textureHash{0};
};

}  // namespace qn
