/*
 * Builds the Metal descriptor from the attachments' load and store operations and works out which
 * colour slot each subpass output and input uses. doInit first brings the subpass list into a
 * uniform shape, then walks it in order, because an input can only look up a slot that an earlier
 * subpass has already handed out. The two setters run after doInit: they put textures and mip
 * levels into the descriptor it made and record target sizes in the list it dimensioned.
 */
#include "renderer/gfx-metal/MTLRenderPass.h"

#include "base/Log.h"
#include "metal/MTLRenderPass.h"
#include "renderer/gfx-base/GFXSwapchain.h"
#include "renderer/gfx-metal/MTLTexture.h"
#include "renderer/gfx-metal/MTLUtils.h"

namespace qn {
namespace gfx {

QNMTLRenderPass::QNMTLRenderPass() { _typedID = generateObjectID<QNMTLRenderPass>(); }

QNMTLRenderPass::~QNMTLRenderPass() {
  if (_mtlRenderPassDescriptor) _mtlRenderPassDescriptor->release();
}

namespace {
constexpr const char* kFile = "renderer/gfx-metal/MTLRenderPass";
}  // namespace

void QNMTLRenderPass::doInit(const RenderPassInfo& /*info*/) {
  const auto colorCount = static_cast<uint32_t>(_colorAttachments.size());
  // Sizes stay 0 x 0 until a texture is set. A pass without colour attachments gets an empty list,
  // which setDepthStencilAttachment relies on to recognise a depth-only pass.
  _renderTargetSizes.assign(colorCount, {0.0F, 0.0F});
  _colorRenderTargetNums = colorCount;
  // A repeated init gives up the previous descriptor first; overwriting the pointer would leak it.
  if (_mtlRenderPassDescriptor) _mtlRenderPassDescriptor->release();
  _mtlRenderPassDescriptor = MTLRenderPassDescriptor::renderPassDescriptor();
  for (uint32_t i = 0; i < colorCount; ++i) {
    MTLRenderPassColorAttachmentDescriptor* attachment = _mtlRenderPassDescriptor->colorAttachments(i);
    attachment->setLoadAction(MTLUtils::toMTLLoadAction(_colorAttachments[i].loadOp));
    attachment->setStoreAction(MTLUtils::toMTLStoreAction(_colorAttachments[i].storeOp));
  }
  _mtlRenderPassDescriptor->depthAttachment()->setLoadAction(MTLUtils::toMTLLoadAction(_depthStencilAttachment.depthLoadOp));
  _mtlRenderPassDescriptor->depthAttachment()->setStoreAction(
      MTLUtils::toMTLStoreAction(_depthStencilAttachment.depthStoreOp));
  _mtlRenderPassDescriptor->stencilAttachment()->setLoadAction(
      MTLUtils::toMTLLoadAction(_depthStencilAttachment.stencilLoadOp));
  _mtlRenderPassDescriptor->stencilAttachment()->setStoreAction(
      MTLUtils::toMTLStoreAction(_depthStencilAttachment.stencilStoreOp));

  // A pass described without subpasses gets one that writes all its colours, so the slot code
  // below needs no special case. Two colour attachments plus a known depth format give colors {0,
  // 1} and depthStencil 2.
  if (_subpasses.empty()) {
    SubpassInfo subpass;
    for (uint32_t i = 0; i < colorCount; ++i) subpass.colors.push_back(i);
    if (_depthStencilAttachment.format != Format::UNKNOWN) subpass.depthStencil = colorCount;
    _subpasses.push_back(std::move(subpass));
  } else {
    // Index colorCount names the pass's depth-stencil attachment.
    for (SubpassInfo& subpass : _subpasses) {
      // INVALID_BINDING means no attachment and must survive, so it is tested before the clamp.
      // With two colour attachments an index of 5 becomes 2, while 0 to 2 are left alone.
      if (subpass.depthStencil != INVALID_BINDING && subpass.depthStencil > colorCount) {
        subpass.depthStencil = colorCount;
      }
      if (subpass.depthStencilResolve != INVALID_BINDING && subpass.depthStencilResolve > colorCount) {
        subpass.depthStencilResolve = colorCount;
      }
    }
  }

  _attachmentColorSlots.assign(colorCount, INVALID_BINDING);
  _colorIndices.assign(_subpasses.size(), {});
  _inputIndices.assign(_subpasses.size(), {});
  // Slots are numbered by first write, not by attachment index. If subpass 0 writes attachments 2
  // and 0, they get slots 0 and 1; if subpass 1 then reads 2 and writes 1, its input list is {0}
  // and its colour list {2}.
  uint32_t nextSlot = 0;
  for (size_t s = 0; s < _subpasses.size(); ++s) {
    const SubpassInfo& subpass = _subpasses[s];
    // Inputs are resolved before this subpass's own outputs take slots. An index of colorCount or
    // more, such as the depth-stencil one, has no colour slot and passes through unchanged.
    for (uint32_t input : subpass.inputs) {
      // An input reads the slot its attachment got as an output of an earlier subpass.
      _inputIndices[s].push_back(input < colorCount ? _attachmentColorSlots[input] : input);
    }
    for (uint32_t color : subpass.colors) {
      if (color >= colorCount) {
        QN_LOG_ERROR("QNMTLRenderPass: subpass %u names colour attachment %u of %u.", static_cast<uint32_t>(s),
                     color, colorCount);
        // The placeholder keeps this list the same length as subpass.colors, so position k in one
        // still matches position k in the other.
        _colorIndices[s].push_back(INVALID_BINDING);
        continue;
      }
      // An attachment written by several subpasses keeps the slot of its first write, and nextSlot
      // advances just for new ones.
      if (_attachmentColorSlots[color] == INVALID_BINDING) _attachmentColorSlots[color] = nextSlot++;
      _colorIndices[s].push_back(_attachmentColorSlots[color]);
    }
  }
}

// The descriptor is a CPU-side object the GPU does not read after encoding: released directly.
void QNMTLRenderPass::doDestroy() {
  if (_mtlRenderPassDescriptor) _mtlRenderPassDescriptor->release();
  // Cleared so that the destructor, which also releases a non-null descriptor, does not release it
  // a second time.
  _mtlRenderPassDescriptor = nullptr;
}

void QNMTLRenderPass::setColorAttachment(uint32_t slot, Texture* texture, uint32_t level) {
  if (!_mtlRenderPassDescriptor) {
    QN_LOG_ERROR_AT(kFile, __LINE__, "QNMTLRenderPass: MTLRenderPassDescriptor should not be nullptr.");
    return;
  }
  if (slot >= _colorRenderTargetNums) {
    QN_LOG_ERROR_AT(kFile, __LINE__, "QNMTLRenderPass: invalid color attachment slot %d.", static_cast<int>(slot));
    return;
  }
  // A swapchain texture stands for whatever colour texture the swapchain currently returns, so the
  // lookup is made at each call.
  if (texture && texture->getSwapchain()) texture = texture->getSwapchain()->getColorTexture();
  MTLTexture* platform = texture ? static_cast<QNMTLTexture*>(texture)->getMTLTexture() : nullptr;
  MTLRenderPassColorAttachmentDescriptor* attachment = _mtlRenderPassDescriptor->colorAttachments(slot);
  attachment->setTexture(platform);
  attachment->setLevel(level);
  // A null texture still clears the attachment above, but there is nothing to measure, so the
  // recorded size stays as it was.
  if (platform) {
    _renderTargetSizes[slot] = {static_cast<float>(platform->width()), static_cast<float>(platform->height())};
  }
}

void QNMTLRenderPass::setDepthStencilAttachment(Texture* texture, uint32_t level) {
  if (!_mtlRenderPassDescriptor) {
    QN_LOG_ERROR_AT(kFile, __LINE__, "QNMTLRenderPass: MTLRenderPassDescriptor should not be nullptr.");
    return;
  }
  // Read before the swapchain substitution below, so the stencil decision rests on the texture the
  // caller passed. For a view, the view's own format counts, not that of the texture's
  // description.
  const Format passedFormat =
      texture ? (texture->isTextureView() ? texture->getViewInfo().format : texture->getFormat()) : Format::UNKNOWN;
  if (texture && texture->getSwapchain()) texture = texture->getSwapchain()->getDepthStencilTexture();
  MTLTexture* platform = texture ? static_cast<QNMTLTexture*>(texture)->getMTLTexture() : nullptr;
  _mtlRenderPassDescriptor->depthAttachment()->setTexture(platform);
  _mtlRenderPassDescriptor->depthAttachment()->setLevel(level);
  if (passedFormat == Format::DEPTH_STENCIL) {
    _mtlRenderPassDescriptor->stencilAttachment()->setTexture(platform);
    _mtlRenderPassDescriptor->stencilAttachment()->setLevel(level);
  }
  // With no colour attachments the list is empty, and the first depth texture supplies its single
  // entry. In a pass with colours the list already has entries and depth never changes it.
  if (_renderTargetSizes.empty() && platform) {
    _renderTargetSizes.emplace_back(static_cast<float>(platform->width()), static_cast<float>(platform->height()));
  }
}

}  // namespace gfx
}  // namespace qn
