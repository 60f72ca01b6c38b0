#pragma once
// qn::middleware::Texture2D and SpriteFrame: the small texture handles skeletal-animation runtimes refer
// to. Texture2D holds the page size, the engine texture that holds the pixels (retained, so the handle
// never dangles; a destroyed texture draws nothing) and a callback through which the runtime asks
// script to apply filtering and wrapping. SpriteFrame is a rectangle of such a texture.
#include <cstdint>
#include <functional>

#include "base/RefCounted.h"
#include "math/Geometry.h"
#include "math/Vec2.h"

namespace qn {

class TextureBase;

namespace gfx {
class Sampler;
class Texture;
}  // namespace gfx

namespace middleware {

struct ColorF {
  float r{0.F};
  float g{0.F};
  float b{0.F};
  float a{0.F};
  bool operator!=(const ColorF& o) const { return r != o.r || g != o.g || b != o.b || a != o.a; }
  bool operator==(const ColorF& o) const { return !(*this != o); }
};

union ColorB {
  struct {
    uint8_t r, g, b, a;
  } b;
  uint32_t value;
  ColorB() : value(0) {}
};

class Texture2D : public RefCounted {
 public:
  struct TextureParams {
    uint32_t minFilter{0};
    uint32_t magFilter{0};
    uint32_t wrapS{0};
    uint32_t wrapT{0};
  };
  using TexParamCallback = std::function<void(int32_t, uint32_t, uint32_t, uint32_t, uint32_t)>;

  Texture2D() = default;
  ~Texture2D() override;

  int32_t getPixelsWide() const { return _pixelsWide; }
  void setPixelsWide(int32_t v) { _pixelsWide = v; }
  int32_t getPixelsHigh() const { return _pixelsHigh; }
  void setPixelsHigh(int32_t v) { _pixelsHigh = v; }
  int32_t getRealTextureIndex() const { return _realTextureIndex; }
  void setRealTextureIndex(int32_t v) { _realTextureIndex = v; }
  // Held by reference while set.
  void setRealTexture(TextureBase* texture);
  TextureBase* getRealTexture() const { return _realTexture; }
  // True while some middleware texture holds `texture` as its real texture (so it is alive).
  static bool isHeldRealTexture(const void* texture);
  // The device texture and sampler to draw with; null when no texture is set or it was destroyed.
  gfx::Texture* getGFXTexture() const;
  gfx::Sampler* getGFXSampler() const;
  void setTexParamCallback(TexParamCallback callback) { _texParamCallback = std::move(callback); }
  void applyTextureParams(const TextureParams& params) const;

 private:
  int32_t _pixelsWide{0};
  int32_t _pixelsHigh{0};
  int32_t _realTextureIndex{0};
  TexParamCallback _texParamCallback;
  TextureBase* _realTexture{nullptr};
};

class SpriteFrame : public RefCounted {
 public:
  SpriteFrame() = default;
  ~SpriteFrame() override;

  static SpriteFrame* createWithTexture(Texture2D* texture, const Rect& rect);
  static SpriteFrame* createWithTexture(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                                        const Size& originalSize);
  bool initWithTexture(Texture2D* texture, const Rect& rect);
  bool initWithTexture(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                       const Size& originalSize);

  Texture2D* getTexture() const { return _texture; }
  void setTexture(Texture2D* texture);
  const Rect& getRect() const { return _rect; }
  bool isRotated() const { return _rotated; }
  const Vec2& getOffset() const { return _offset; }
  const Size& getOriginalSize() const { return _originalSize; }

 private:
  Rect _rect;
  bool _rotated{false};
  Vec2 _offset;
  Size _originalSize;
  Texture2D* _texture{nullptr};
};

}  // namespace middleware
}  // namespace qn
