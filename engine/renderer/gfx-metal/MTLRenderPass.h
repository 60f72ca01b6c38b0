#pragma once
// Metal render pass. All subpasses run inside one Metal render pass and read earlier subpasses' attachments
// through frame-buffer fetch, so every colour attachment keeps one colour slot for the whole pass; per
// subpass the pass records the slot of each colour output and of each input (shader translation renumbers
// fragment outputs and subpass inputs with these lists). The platform render pass descriptor, the render-target
// sizes it fills and the attachment setters join this class with the render-pass encoding.
#include <cstdint>
#include <utility>
#include <vector>

#include "renderer/gfx-base/GFXRenderPass.h"

namespace qn {
namespace gfx {

class QNMTLRenderPass final : public RenderPass {
 public:
  QNMTLRenderPass();
  ~QNMTLRenderPass() override;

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
  uint32_t _colorRenderTargetNums{0};
  std::vector<std::pair<float, float>> _renderTargetSizes;
  std::vector<std::vector<uint32_t>> _colorIndices;
  std::vector<std::vector<uint32_t>> _inputIndices;
  std::vector<uint32_t> _attachmentColorSlots;
};

}  // namespace gfx
}  // namespace qn
