/*
 * Keeps engine textures alive for the skeletal-animation runtimes through counted references, from
 * sprite frame to texture handle to engine texture. A table shared by all the handles counts how
 * many of them hold each engine texture, so a bare pointer can be checked without being
 * dereferenced. All changes of the held texture go through setRealTexture, which keeps that table
 * and the reference counts in step.
 */
#include "editor-support/middleware/MiddlewareTexture.h"

#include <unordered_map>

#include "core/assets/TextureBase.h"

namespace qn {
namespace middleware {

namespace {
// How many middleware textures hold each real texture (main thread only, like the textures themselves).
std::unordered_map<const void*, uint32_t>& heldRealTextures() {
  static std::unordered_map<const void*, uint32_t> held;
  return held;
}
}  // namespace

bool Texture2D::isHeldRealTexture(const void* texture) {
  return texture != nullptr && heldRealTextures().count(texture) != 0;
}

Texture2D::~Texture2D() {
  _texParamCallback = nullptr;
  // Gives back both the reference and this handle's count in the shared table.
  setRealTexture(nullptr);
}

void Texture2D::setRealTexture(TextureBase* texture) {
  if (texture == _realTexture) return;
  auto& held = heldRealTextures();
  if (texture != nullptr) {
    texture->addRef();
    ++held[texture];
  }
  if (_realTexture != nullptr) {
    auto it = held.find(_realTexture);
    // Entries are erased at zero, because isHeldRealTexture tests only for presence. With two
    // handles on one texture, the first release leaves a count of 1 and the second removes the
    // entry.
    if (it != held.end() && --it->second == 0) held.erase(it);
    _realTexture->release();
  }
  _realTexture = texture;
}

gfx::Texture* Texture2D::getGFXTexture() const {
  if (_realTexture == nullptr || !_realTexture->isValid()) return nullptr;
  return _realTexture->getGFXTexture();
}

gfx::Sampler* Texture2D::getGFXSampler() const {
  // This check also covers a null or destroyed engine texture, so the dereference below has a
  // valid target.
  if (getGFXTexture() == nullptr) return nullptr;
  return _realTexture->getGFXSampler();
}

void Texture2D::applyTextureParams(const TextureParams& params) const {
  // Without a callback the request is dropped.
  if (_texParamCallback) {
    _texParamCallback(_realTextureIndex, params.minFilter, params.magFilter, params.wrapS, params.wrapT);
  }
}

SpriteFrame::~SpriteFrame() { setTexture(nullptr); }

SpriteFrame* SpriteFrame::createWithTexture(Texture2D* texture, const Rect& rect) {
  // Defaults describe an untrimmed frame: not rotated, no offset, original size equal to the
  // rectangle's.
  return createWithTexture(texture, rect, false, Vec2(0.F, 0.F), Size(rect.width, rect.height));
}

SpriteFrame* SpriteFrame::createWithTexture(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                                            const Size& originalSize) {
  auto* frame = new SpriteFrame();
  frame->initWithTexture(texture, rect, rotated, offset, originalSize);
  return frame;
}

bool SpriteFrame::initWithTexture(Texture2D* texture, const Rect& rect) {
  return initWithTexture(texture, rect, false, Vec2(0.F, 0.F), Size(rect.width, rect.height));
}

bool SpriteFrame::initWithTexture(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                                  const Size& originalSize) {
  // A frame that already holds a texture lets it go instead of leaking its reference.
  setTexture(texture);
  _rect = rect;
  _rotated = rotated;
  _offset = offset;
  _originalSize = originalSize;
  return true;
}

void SpriteFrame::setTexture(Texture2D* texture) {
  if (texture == _texture) return;
  // Retaining the new texture before releasing the old one keeps it alive even if the old one held
  // its last other reference.
  if (texture != nullptr) texture->addRef();
  if (_texture != nullptr) _texture->release();
  _texture = texture;
}

}  // namespace middleware
}  // namespace qn
