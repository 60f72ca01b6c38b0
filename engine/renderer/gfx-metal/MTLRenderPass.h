#pragma once
// Metal render pass. All subpasses run inside one Metal render pass and read earlier subpasses' attachments
// through frame-buffer fetch, so every colour attachment keeps one colour slot for the whole pass; per
// subpass the pass records the slot of each colour output and of each input (shader translation renumbers
// fragment outputs and subpass inputs with these lists). The pass also holds the platform render pass
// descriptor with the attachments' load and store actions; the encoder puts textures into it.
#include <cstdint>
#include <utility>
#include <vector>

#include "renderer/gfx-base/GFXRenderPass.h"

class MTLRenderPassDescriptor;

namespace qn {
namespace gfx {

class QNMTLRenderPass final : public RenderPass {
 public:
  QNMTLRenderPass();
  ~QNMTLRenderPass() override;

  // Put a texture (a swapchain's own texture for swapchain textures, a view's platform view for views) into
  // the platform descriptor; logged and ignored without a descriptor or past the colour attachments.
  void setColorAttachment(uint32_t slot, Texture* texture, uint32_t level);
  void setDepthStencilAttachment(Texture* texture, uint32_t level);
  MTLRenderPassDescriptor* getMTLRenderPassDescriptor() const { return _mtlRenderPassDescriptor; }

  uint32_t getCurrentSubpassIndex() const { return _currentSubpass; }
  void setCurrentSubpassIndex(uint32_t index) { _currentSubpass = index; }
  uint32_t getColorRenderTargetNums() const { return _colorRenderTargetNums; }
  const std::vector<std::pair<float, float>>& getRenderTargetSizes() const { return _renderTargetSizes; }
  // One list per subpass: the colour slot of each colour output / input attachment of that subpass.
  const std::vector<std::vector<uint32_t>>& getColorIndices() const { return _colorIndices; }
  const std::vector<std::vector<uint32_t>>& getInputIndices() const { return _inputIndices; }
  const std::vector<uint32_t>& getColorIndices(uint32_t subpass) const { return _colorIndices[subpass]; }
  const std::vector<uint32_t>& getInputIndices(uint32_t subpass) const { return _inputIndices[subpass]; }
  // Colour slot given to each colour attachment; 0xFFFFFFFF for an attachment no subpass writes.
  const std::vector<uint32_t>& getAttachmentColorSlots() const { return _attachmentColorSlots; }

 protected:
  void doInit(const RenderPassInfo& info) override;
  void doDestroy() override;

  uint32_t _currentSubpass{0};
  MTLRenderPassDescriptor* _mtlRenderPassDescriptor{nullptr};  // retained
  uint32_t _colorRenderTargetNums{0};
  std::vector<std::pair<float, float>> _renderTargetSizes;
  std::vector<std::vector<uint32_t>> _colorIndices;
  std::vector<std::vector<uint32_t>> _inputIndices;
  std::vector<uint32_t> _attachmentColorSlots;
};

}  // namespace gfx
}  // namespace qn
