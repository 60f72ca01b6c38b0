#pragma once
// One graphics render pass built from the frame-graph passes that compilation grouped together: each pass
// is a subpass, each pass merged into it a further step of that subpass, and the attachments of all of them
// one attachment list. Execution takes the render pass and framebuffer from the pools, begins the pass on
// the device's command buffer, runs every step with its viewport and scissor, and gives both back.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "renderer/frame-graph/PassNode.h"
#include "renderer/frame-graph/Resource.h"

namespace qn {
namespace framegraph {

// The device objects behind the handles the passes of one device pass read and write.
class PassResourceTable final {
 public:
  gfx::GFXObject* readResource(Handle handle) const { return find(_reads, handle); }
  gfx::GFXObject* writtenResource(Handle handle) const { return find(_writes, handle); }
  template <typename T>
  T* readResource(Handle handle) const {
    return static_cast<T*>(readResource(handle));
  }
  template <typename T>
  T* writtenResource(Handle handle) const {
    return static_cast<T*>(writtenResource(handle));
  }
  // The render pass the steps record into and the running subpass (null outside a render pass), so that
  // passes can make pipeline states compatible with it.
  gfx::RenderPass* getRenderPass() const { return _renderPass; }
  uint32_t getSubpassIndex() const { return _subpassIndex; }
  size_t readCount() const { return _reads.size(); }
  size_t writtenCount() const { return _writes.size(); }

 private:
  friend class DevicePass;
  using Map = std::unordered_map<Handle::IndexType, gfx::GFXObject*>;
  static gfx::GFXObject* find(const Map& map, Handle handle) {
    auto it = map.find(handle.index());
    return it == map.end() ? nullptr : it->second;
  }
  Map _reads;
  Map _writes;
  gfx::RenderPass* _renderPass{nullptr};
  uint32_t _subpassIndex{0};
};

struct SubpassStep {
  Executable* pass{nullptr};
  bool ownViewport{false};
  gfx::Viewport viewport;
  gfx::Rect scissor;
};

struct DeviceSubpass {
  gfx::SubpassInfo desc;
  std::vector<SubpassStep> steps;
  uint32_t index{0xFFFFFFFF};
};

struct DeviceAttachment {
  TargetAttachment attachment;
  gfx::Texture* renderTarget{nullptr};
};

class DevicePass final {
 public:
  DevicePass(const FrameGraph& graph, const std::vector<PassNode*>& passes);
  DevicePass(const DevicePass&) = delete;
  DevicePass& operator=(const DevicePass&) = delete;

  void execute();

  const std::vector<DeviceSubpass>& getSubpasses() const { return _subpasses; }
  const std::vector<DeviceAttachment>& getAttachments() const { return _attachments; }
  uint16_t getUsedSlotMask() const { return _usedSlotMask; }
  const PassResourceTable& getResourceTable() const { return _resourceTable; }
  const gfx::Viewport& getViewport() const { return _viewport; }
  const gfx::Rect& getRenderArea() const { return _renderArea; }
  uint32_t getCurrentSubpass() const { return _currentSubpass; }
  // The description given to the render-pass pool during the last execution.
  const gfx::RenderPassInfo& getRenderPassInfo() const { return _renderPassResource.desc; }

 private:
  void begin(gfx::CommandBuffer* cmdBuff);
  void appendPass(const FrameGraph& graph, PassNode* passNode, std::vector<TargetAttachment>& attachments);
  void appendAttachment(const FrameGraph& graph, const TargetAttachment& attachment,
                        std::vector<TargetAttachment>& attachments, DeviceSubpass& subpass);
  uint8_t takeColorSlot();

  std::vector<DeviceSubpass> _subpasses;
  std::vector<DeviceAttachment> _attachments;
  uint16_t _usedSlotMask{0};
  PassResourceTable _resourceTable;
  gfx::RenderPass* _renderPass{nullptr};
  uint32_t _currentSubpass{0};
  gfx::Viewport _viewport;
  gfx::Rect _renderArea;
  gfx::Viewport _currentViewport;
  gfx::Rect _currentScissor;
  RenderPass _renderPassResource;
  Framebuffer _framebufferResource;
  // Scratch of begin, kept between frames of this object only.
  gfx::ColorList _clearColors;
};

}  // namespace framegraph
}  // namespace qn
