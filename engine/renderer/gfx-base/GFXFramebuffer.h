/*
 * Abstract framebuffer that ties a render pass to its color, depth-stencil and resolve textures,
 * leaving the native work to back ends through doInit and doDestroy.
 */
#pragma once
#include "renderer/gfx-base/GFXObject.h"

namespace qn {
namespace gfx {

class Framebuffer : public GFXObject, public RefCounted {
 public:
  Framebuffer();
  ~Framebuffer() override;

  // Gives the same value as Hasher for an equal info, so stored hashes and container lookups
  // agree.
  static uint32_t computeHash(const FramebufferInfo& info) { return hashOf(info); }

  void initialize(const FramebufferInfo& info);
  void destroy();

  RenderPass* getRenderPass() const { return _renderPass; }
  const TextureList& getColorTextures() const { return _colorTextures; }
  Texture* getDepthStencilTexture() const { return _depthStencilTexture; }
  Texture* getDepthStencilResolveTexture() const { return _depthStencilResolveTexture; }

 protected:
  virtual void doInit(const FramebufferInfo& info) = 0;
  virtual void doDestroy() = 0;

  RenderPass* _renderPass{nullptr};
  TextureList _colorTextures;
  Texture* _depthStencilTexture{nullptr};
  Texture* _depthStencilResolveTexture{nullptr};
};

}  // namespace gfx
}  // namespace qn
