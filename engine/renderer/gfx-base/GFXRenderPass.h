/*
 * Describes the attachments, subpasses and dependencies of a pass and gives it a hash.
 * initialize() copies the description, computes the hash from the copies and then calls doInit();
 * destroy() calls doDestroy() before it clears anything.
 */
#pragma once
#include "renderer/gfx-base/GFXObject.h"

namespace qn {
namespace gfx {

class RenderPass : public GFXObject, public RefCounted {
 public:
  RenderPass();
  ~RenderPass() override;

  // The description hash (differs from the pass's own hash, which ignores dependencies).
  static uint32_t computeHash(const RenderPassInfo& info) { return hashOf(info); }

  void initialize(const RenderPassInfo& info);
  void destroy();

  const ColorAttachmentList& getColorAttachments() const { return _colorAttachments; }
  const DepthStencilAttachment& getDepthStencilAttachment() const { return _depthStencilAttachment; }
  const DepthStencilAttachment& getDepthStencilResolveAttachment() const { return _depthStencilResolveAttachment; }
  const SubpassInfoList& getSubpasses() const { return _subpasses; }
  const SubpassDependencyList& getDependencies() const { return _dependencies; }
  // Mixed into the framebuffer hash. It is 0 before initialize() and after destroy().
  uint32_t getHash() const { return _hash; }

 protected:
  virtual void doInit(const RenderPassInfo& info) = 0;
  virtual void doDestroy() = 0;
  // Reads the members, so they must be filled before it is called.
  uint32_t computeOwnHash() const;

  ColorAttachmentList _colorAttachments;
  DepthStencilAttachment _depthStencilAttachment;
  DepthStencilAttachment _depthStencilResolveAttachment;
  SubpassInfoList _subpasses;
  SubpassDependencyList _dependencies;
  uint32_t _hash{0};
};

}  // namespace gfx
}  // namespace qn
