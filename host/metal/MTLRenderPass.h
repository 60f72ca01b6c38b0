/*
 * Holds what a render pass is set up with as plain stored values: the setters shown here check
 * nothing, so a level, slice or plane outside the texture is accepted and has to be caught by
 * whoever uses the pass. One base class carries the texture, its position and its actions, and the
 * colour, depth and stencil classes add their clear values and resolve filters. A pass descriptor
 * embeds its attachments by value and hands out pointers to them, so callers edit the pass in
 * place and must keep the descriptor alive while they hold such a pointer.
 */
#pragma once
// Render pass descriptors: the attachments of a pass with their load, store and resolve actions.
// Attachment descriptors retain the textures they are given.
#include "metal/HostObject.h"
#include "metal/MTLResource.h"
#include "metal/MTLState.h"
#include "metal/MTLTypes.h"

// Level, slice and depth plane pick one image inside the texture; the resolve texture has its own
// three, so the resolved result can land at a different position from the one drawn to.
class MTLRenderPassAttachmentDescriptor {
 public:
  MTLTexture* texture() const { return _texture.get(); }
  void setTexture(MTLTexture* t) { _texture.reset(t); }
  NSUInteger level() const { return _level; }
  void setLevel(NSUInteger v) { _level = v; }
  NSUInteger slice() const { return _slice; }
  void setSlice(NSUInteger v) { _slice = v; }
  NSUInteger depthPlane() const { return _depthPlane; }
  void setDepthPlane(NSUInteger v) { _depthPlane = v; }
  MTLLoadAction loadAction() const { return _loadAction; }
  void setLoadAction(MTLLoadAction a) { _loadAction = a; }
  MTLStoreAction storeAction() const { return _storeAction; }
  void setStoreAction(MTLStoreAction a) { _storeAction = a; }
  MTLTexture* resolveTexture() const { return _resolveTexture.get(); }
  void setResolveTexture(MTLTexture* t) { _resolveTexture.reset(t); }
  NSUInteger resolveLevel() const { return _resolveLevel; }
  void setResolveLevel(NSUInteger v) { _resolveLevel = v; }
  NSUInteger resolveSlice() const { return _resolveSlice; }
  void setResolveSlice(NSUInteger v) { _resolveSlice = v; }
  NSUInteger resolveDepthPlane() const { return _resolveDepthPlane; }
  void setResolveDepthPlane(NSUInteger v) { _resolveDepthPlane = v; }

 private:
  HostRef<MTLTexture> _texture, _resolveTexture;
  NSUInteger _level{0}, _slice{0}, _depthPlane{0};
  NSUInteger _resolveLevel{0}, _resolveSlice{0}, _resolveDepthPlane{0};
  // With these defaults a pass asks neither for the earlier contents nor for its results to be
  // kept, so a caller that needs either must set the action.
  MTLLoadAction _loadAction{MTLLoadActionDontCare};
  MTLStoreAction _storeAction{MTLStoreActionDontCare};
};

class MTLRenderPassColorAttachmentDescriptor : public MTLRenderPassAttachmentDescriptor {
 public:
  MTLClearColor clearColor() const { return _clearColor; }
  void setClearColor(MTLClearColor c) { _clearColor = c; }

 private:
  // Opaque black: alpha starts at 1, not 0.
  MTLClearColor _clearColor{0, 0, 0, 1};
};

class MTLRenderPassDepthAttachmentDescriptor : public MTLRenderPassAttachmentDescriptor {
 public:
  double clearDepth() const { return _clearDepth; }
  void setClearDepth(double d) { _clearDepth = d; }
  MTLMultisampleDepthResolveFilter depthResolveFilter() const { return _filter; }
  void setDepthResolveFilter(MTLMultisampleDepthResolveFilter f) { _filter = f; }

 private:
  // The far end of Metal's 0 to 1 depth range, so with a less-than test the first nearer fragment
  // passes.
  double _clearDepth{1.0};
  MTLMultisampleDepthResolveFilter _filter{MTLMultisampleDepthResolveFilterSample0};
};

class MTLRenderPassStencilAttachmentDescriptor : public MTLRenderPassAttachmentDescriptor {
 public:
  uint32_t clearStencil() const { return _clearStencil; }
  void setClearStencil(uint32_t s) { _clearStencil = s; }
  MTLMultisampleStencilResolveFilter stencilResolveFilter() const { return _filter; }
  void setStencilResolveFilter(MTLMultisampleStencilResolveFilter f) { _filter = f; }

 private:
  uint32_t _clearStencil{0};
  MTLMultisampleStencilResolveFilter _filter{MTLMultisampleStencilResolveFilterSample0};
};

class MTLRenderPassDescriptor : public HostObject {
 public:
  QN_HOST_CLASS_COUNTER(MTLRenderPassDescriptor)
  // Owned references.
  static MTLRenderPassDescriptor* renderPassDescriptor() { return new MTLRenderPassDescriptor(); }
  MTLRenderPassDescriptor* copy() const;

  // Index past the 8 colour attachments counts a validation error and returns a scratch entry.
  MTLRenderPassColorAttachmentDescriptor* colorAttachments(NSUInteger index);
  // Unlike colorAttachments(), this does no range check: i must be below
  // kMTLHostMaxColorAttachments.
  const MTLRenderPassColorAttachmentDescriptor& colorAttachment(NSUInteger i) const { return _colors[i]; }
  MTLRenderPassDepthAttachmentDescriptor* depthAttachment() { return &_depth; }
  const MTLRenderPassDepthAttachmentDescriptor& depth() const { return _depth; }
  MTLRenderPassStencilAttachmentDescriptor* stencilAttachment() { return &_stencil; }
  const MTLRenderPassStencilAttachmentDescriptor& stencil() const { return _stencil; }
  MTLBuffer* visibilityResultBuffer() const { return _visibility.get(); }
  void setVisibilityResultBuffer(MTLBuffer* b) { _visibility.reset(b); }
  QN_HOST_PROPERTY(NSUInteger, renderTargetWidth, RenderTargetWidth){0};
  QN_HOST_PROPERTY(NSUInteger, renderTargetHeight, RenderTargetHeight){0};
  QN_HOST_PROPERTY(NSUInteger, defaultRasterSampleCount, DefaultRasterSampleCount){0};
  QN_HOST_PROPERTY(NSUInteger, renderTargetArrayLength, RenderTargetArrayLength){0};

 private:
  // Private, so instances come from the class's own functions and live on the heap, as reference
  // counting needs.
  MTLRenderPassDescriptor() : HostObject(classCounter()) {}
  MTLRenderPassColorAttachmentDescriptor _colors[kMTLHostMaxColorAttachments];
  // Kept apart from _colors so that writes made through an out-of-range index cannot change a real
  // attachment.
  MTLRenderPassColorAttachmentDescriptor _scratch;
  MTLRenderPassDepthAttachmentDescriptor _depth;
  MTLRenderPassStencilAttachmentDescriptor _stencil;
  HostRef<MTLBuffer> _visibility;
};
