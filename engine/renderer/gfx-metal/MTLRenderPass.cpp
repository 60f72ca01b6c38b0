#include "renderer/gfx-metal/MTLRenderPass.h"

#include "base/Log.h"

namespace qn {
namespace gfx {

QNMTLRenderPass::QNMTLRenderPass() { _typedID = generateObjectID<QNMTLRenderPass>(); }

QNMTLRenderPass::~QNMTLRenderPass() = default;

void QNMTLRenderPass::doInit(const RenderPassInfo& /*info*/) {
  const auto colorCount = static_cast<uint32_t>(_colorAttachments.size());
  _renderTargetSizes.assign(colorCount, {0.0F, 0.0F});
  _colorRenderTargetNums = colorCount;

  if (_subpasses.empty()) {
    SubpassInfo subpass;
    for (uint32_t i = 0; i < colorCount; ++i) subpass.colors.push_back(i);
    if (_depthStencilAttachment.format != Format::UNKNOWN) subpass.depthStencil = colorCount;
    _subpasses.push_back(std::move(subpass));
  } else {
    // Index colorCount names the pass's depth-stencil attachment.
    for (SubpassInfo& subpass : _subpasses) {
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
  uint32_t nextSlot = 0;
  for (size_t s = 0; s < _subpasses.size(); ++s) {
    const SubpassInfo& subpass = _subpasses[s];
    for (uint32_t input : subpass.inputs) {
      // An input reads the slot its attachment got as an output of an earlier subpass.
      _inputIndices[s].push_back(input < colorCount ? _attachmentColorSlots[input] : input);
    }
    for (uint32_t color : subpass.colors) {
      if (color >= colorCount) {
        QN_LOG_ERROR("QNMTLRenderPass: subpass %u names colour attachment %u of %u.", static_cast<uint32_t>(s),
                     color, colorCount);
        _colorIndices[s].push_back(INVALID_BINDING);
        continue;
      }
      if (_attachmentColorSlots[color] == INVALID_BINDING) _attachmentColorSlots[color] = nextSlot++;
      _colorIndices[s].push_back(_attachmentColorSlots[color]);
    }
  }
}

// The pass holds no platform object yet: the render pass descriptor and the attachment setters that fill it
// at encoding time come with the encoder, and their release belongs here.
void QNMTLRenderPass::doDestroy() {}

}  // namespace gfx
}  // namespace qn
