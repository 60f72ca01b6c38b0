/*
 * Turns groups of frame graph passes into one device render pass, with a subpass per group. The
 * constructor merges the attachments of all groups into one sorted list, fixes the subpasses'
 * references to it and collects the device objects that the passes read and write. Each execute
 * then has begin work out the area, acquire the render pass and framebuffer and open them, runs
 * the steps subpass by subpass, and gives both objects back. Without usable attachments the steps
 * still run, only outside a render pass.
 */
#include "renderer/frame-graph/DevicePass.h"

#include <algorithm>
#include <cstring>

#include "base/Log.h"
#include "renderer/frame-graph/FrameGraph.h"

namespace qn {
namespace framegraph {

namespace {

constexpr uint32_t NO_INDEX = 0xFFFFFFFF;

// Compares raw bytes, so 0.0 and -0.0 count as different; for the viewport and scissor checks that
// costs one repeated command at worst.
bool sameBits(const void* a, const void* b, size_t size) { return std::memcmp(a, b, size) == 0; }

}  // namespace

// Each entry of passes heads a chain linked by getNext; a whole chain becomes one subpass. Device
// objects are looked up here, so the resources must already have them: a target without one is
// kept as null and skipped in begin, and a read or write without one is missing from the resource
// table.
DevicePass::DevicePass(const FrameGraph& graph, const std::vector<PassNode*>& passes) {
  std::vector<TargetAttachment> attachments;
  uint32_t index = 0;
  for (PassNode* p : passes) {
    appendPass(graph, p, attachments);
    _subpasses.back().index = index++;
  }
  if (gfx::Device* device = gfx::Device::getInstance()) device->enableAutoBarrier(true);

  uint32_t depthIndex = NO_INDEX;
  for (uint32_t i = 0; i < attachments.size(); ++i) {
    if (!attachments[i].isColor()) depthIndex = i;
  }
  // Wraps around when the list is empty; it is used only under the check for a non-empty list
  // below.
  const uint32_t lastIndex = static_cast<uint32_t>(attachments.size()) - 1;
  std::stable_sort(attachments.begin(), attachments.end(), [](const TargetAttachment& a, const TargetAttachment& b) {
    if (a.desc.usage != b.desc.usage) return a.desc.usage < b.desc.usage;
    return a.desc.slot < b.desc.slot;
  });
  // The depth-stencil entry sorts to the end: renumber the subpasses' references to the attachment list.
  if (!attachments.empty()) {
    // Colour entries already stand in rising slot order, so sorting only moves the depth-stencil
    // entry to the end. For colour, depth, colour the depth index is 1 and the last index 2: a
    // reference to 1 becomes 2, 2 becomes 1, and 0 stays. Without a depth entry depthIndex is
    // NO_INDEX and nothing changes. The subpasses' colors and depthStencil hold slots, not list
    // indices, and are left alone.
    auto remap = [&](std::vector<uint32_t>& list) {
      for (auto& v : list) {
        if (v == depthIndex) {
          v = lastIndex;
        } else if (v > depthIndex) {
          --v;
        }
      }
    };
    for (auto& s : _subpasses) {
      remap(s.desc.inputs);
      remap(s.desc.resolves);
      remap(s.desc.preserves);
    }
  }
  for (const auto& a : attachments) {
    auto* target = static_cast<gfx::Texture*>(graph.getResourceNode(a.textureHandle).resource->getDeviceResource());
    _attachments.push_back({a, target});
  }
  for (PassNode* p : passes) {
    for (PassNode* q = p; q; q = q->getNext()) {
      for (Handle h : q->getReads()) {
        // The first object found for a handle index stays; later passes of the chain or of other
        // groups do not replace it.
        if (_resourceTable._reads.count(h.index())) continue;
        if (gfx::GFXObject* object = graph.getResourceNode(h).resource->getDeviceResource()) {
          _resourceTable._reads.emplace(h.index(), object);
        }
      }
      for (Handle h : q->getWrites()) {
        if (_resourceTable._writes.count(h.index())) continue;
        if (gfx::GFXObject* object = graph.getResourceNode(h).resource->getDeviceResource()) {
          _resourceTable._writes.emplace(h.index(), object);
        }
      }
    }
  }
}

// Attachments of a step are added before its reads are matched, so a read can refer to a target of
// this step or of an earlier one, never of a later one.
void DevicePass::appendPass(const FrameGraph& graph, PassNode* passNode, std::vector<TargetAttachment>& attachments) {
  _subpasses.emplace_back();
  for (PassNode* q = passNode; q; q = q->getNext()) {
    DeviceSubpass& subpass = _subpasses.back();
    subpass.steps.push_back({q->getPass(), q->hasOwnViewport(), q->getViewport(), q->getScissor()});
    for (const auto& a : q->getAttachments()) appendAttachment(graph, a, attachments, subpass);
    for (Handle h : q->getReads()) {
      for (uint32_t k = 0; k < attachments.size(); ++k) {
        // Reads are matched by handle, and those that are no attachment of this device pass are
        // simply not input attachments. Each index goes into the list once.
        if (attachments[k].textureHandle != h) continue;
        auto& inputs = subpass.desc.inputs;
        if (std::find(inputs.begin(), inputs.end(), k) == inputs.end()) inputs.push_back(k);
        break;
      }
    }
  }
}

// Hands out the lowest free slot, and slots are never given back. AUTO_SLOT as the result means
// that all are taken.
uint8_t DevicePass::takeColorSlot() {
  for (uint8_t i = 0; i < TargetAttachment::COLOR_SLOT_COUNT; ++i) {
    if (!(_usedSlotMask & (1U << i))) {
      _usedSlotMask = static_cast<uint16_t>(_usedSlotMask | (1U << i));
      return i;
    }
  }
  return TargetAttachment::AUTO_SLOT;
}

// Finds the entry this attachment continues, or adds one, and records its slot in the subpass. A
// colour slot given by a pass is a position in the subpass's own colour list: if that list is [2],
// slot 0 means device slot 2. A position not filled yet gives NO_INDEX, which no entry's slot
// equals, so a new entry is made.
void DevicePass::appendAttachment(const FrameGraph& graph, const TargetAttachment& attachment,
                                  std::vector<TargetAttachment>& attachments, DeviceSubpass& subpass) {
  const bool color = attachment.isColor();
  uint32_t keySlot = NO_INDEX;
  if (color) {
    if (attachment.desc.slot < subpass.desc.colors.size()) keySlot = subpass.desc.colors[attachment.desc.slot];
  } else {
    keySlot = attachment.desc.slot;
  }
  TargetAttachment* entry = nullptr;
  for (auto& e : attachments) {
    if (e.desc.usage == attachment.desc.usage && e.desc.slot == keySlot) {
      entry = &e;
      break;
    }
  }
  const VirtualResource* resource = graph.getResourceNode(attachment.textureHandle).resource;
  auto appendColor = [&]() -> TargetAttachment* {
    const uint8_t slot = takeColorSlot();
    if (slot == TargetAttachment::AUTO_SLOT) {
      QN_LOGE("frame graph: device pass has no free colour slot left, attachment dropped");
      return nullptr;
    }
    attachments.push_back(attachment);
    attachments.back().desc.slot = slot;
    // Valid only until the list grows again, so callers must take this pointer in place of an
    // earlier entry.
    return &attachments.back();
  };
  if (!entry) {
    if (color) {
      entry = appendColor();
      // Returns before the subpass is touched, so a dropped attachment leaves no slot behind in
      // its colour list.
      if (!entry) return;
    } else {
      attachments.push_back(attachment);
      entry = &attachments.back();
      // Marks the depth-stencil's slot number as used too, so that takeColorSlot passes over it.
      _usedSlotMask = static_cast<uint16_t>(_usedSlotMask | (1U << attachment.desc.slot));
    }
  } else if (graph.getResourceNode(entry->textureHandle).resource != resource) {
    if (!color) {
      // One depth-stencil target per render pass: the first one stays.
      QN_LOGE("frame graph: a second depth-stencil resource in one device pass is not supported, \"%s\" ignored",
              resource->getName().str ? resource->getName().str : "");
      return;
    }
    entry = appendColor();
    if (!entry) return;
  } else if (attachment.storeOp != gfx::StoreOp::DISCARD) {
    entry->storeOp = attachment.storeOp;
    entry->desc.accessesAfter = attachment.desc.accessesAfter;
  }
  if (color) {
    auto& colors = subpass.desc.colors;
    if (std::find(colors.begin(), colors.end(), entry->desc.slot) == colors.end()) colors.push_back(entry->desc.slot);
  } else {
    subpass.desc.depthStencil = entry->desc.slot;
  }
}

void DevicePass::begin(gfx::CommandBuffer* cmdBuff) {
  // _renderPass stays null here, which tells execute to run the steps without a render pass.
  if (_attachments.empty()) return;
  gfx::Device* device = gfx::Device::getInstance();

  // A single step without its own viewport is enough to make the whole pass use the target-sized
  // area.
  bool everyStepOwnsViewport = true;
  for (const auto& s : _subpasses) {
    for (const auto& step : s.steps) everyStepOwnsViewport = everyStepOwnsViewport && step.ownViewport;
  }
  if (!everyStepOwnsViewport) {
    // Unbounded until the targets lower it, so steps without a viewport of their own cover the targets.
    _viewport = {0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0.F, 1.F};
    _renderArea = {0, 0, 0xFFFFFFFF, 0xFFFFFFFF};
  } else {
    // The area is the union of the steps' viewports: one from 0 to 100 and one from 50 to 150 give
    // left 0 and width 150. The far edges are 64-bit because left plus an unsigned width can
    // exceed an int32.
    int32_t left = INT32_MAX;
    int32_t top = INT32_MAX;
    int64_t right = INT64_MIN;
    int64_t bottom = INT64_MIN;
    for (const auto& s : _subpasses) {
      for (const auto& step : s.steps) {
        left = std::min(left, step.viewport.left);
        top = std::min(top, step.viewport.top);
        right = std::max<int64_t>(right, int64_t(step.viewport.left) + step.viewport.width);
        bottom = std::max<int64_t>(bottom, int64_t(step.viewport.top) + step.viewport.height);
      }
    }
    _renderArea = {left, top, static_cast<uint32_t>(right - left), static_cast<uint32_t>(bottom - top)};
    _viewport.left = left;
    _viewport.top = top;
    _viewport.width = _renderArea.width;
    _viewport.height = _renderArea.height;
  }

  gfx::RenderPassInfo& rpInfo = _renderPassResource.desc;
  // Both descriptions are rebuilt on every run; without the reset the lists below would grow with
  // each execute.
  rpInfo = gfx::RenderPassInfo();
  gfx::FramebufferInfo& fboInfo = _framebufferResource.desc;
  fboInfo = gfx::FramebufferInfo();
  _clearColors.clear();
  float clearDepth = 1.F;
  uint32_t clearStencil = 0;
  for (const auto& entry : _attachments) {
    gfx::Texture* target = entry.renderTarget;
    const TargetAttachment& a = entry.attachment;
    if (!target) continue;
    if (!everyStepOwnsViewport) {
      // The smallest target decides: 1920x1080 beside 960x540 gives 960x540, as the area must lie
      // inside every attachment.
      _viewport.width = std::min(_viewport.width, target->getWidth());
      _viewport.height = std::min(_viewport.height, target->getHeight());
      _renderArea.width = std::min(_renderArea.width, target->getWidth());
      _renderArea.height = std::min(_renderArea.height, target->getHeight());
    }
    // A view can have a different format from the texture beneath it, and the render pass must
    // name the one in use.
    const gfx::Format format = target->isTextureView() ? target->getViewInfo().format : target->getFormat();
    gfx::GeneralBarrierInfo barrierInfo;
    barrierInfo.prevAccesses = a.desc.accessesBefore;
    barrierInfo.nextAccesses = a.desc.accessesAfter;
    barrierInfo.type = gfx::BarrierType::FULL;
    gfx::GeneralBarrier* barrier = device ? device->getGeneralBarrier(barrierInfo) : nullptr;
    if (a.isColor()) {
      gfx::ColorAttachment color;
      color.format = format;
      color.sampleCount = gfx::SampleCount::X1;
      color.loadOp = a.desc.loadOp;
      color.storeOp = a.storeOp;
      color.barrier = barrier;
      // The colour attachment, its texture and its clear colour are pushed together, so one index
      // fits all three lists.
      rpInfo.colorAttachments.push_back(color);
      fboInfo.colorTextures.push_back(target);
      _clearColors.push_back(a.desc.clearColor);
    } else {
      gfx::DepthStencilAttachment& ds = rpInfo.depthStencilAttachment;
      ds.format = format;
      ds.sampleCount = gfx::SampleCount::X1;
      ds.depthLoadOp = ds.stencilLoadOp = a.desc.loadOp;
      ds.depthStoreOp = ds.stencilStoreOp = a.storeOp;
      ds.barrier = barrier;
      fboInfo.depthStencilTexture = target;
      clearDepth = a.desc.clearDepth;
      clearStencil = a.desc.clearStencil;
    }
  }
  for (const auto& s : _subpasses) rpInfo.subpasses.push_back(s.desc);

  // The render pass comes first because the framebuffer's description refers to it.
  _renderPass = RenderPass::Allocator::getInstance().acquire(rpInfo);
  _renderPassResource.object = _renderPass;
  fboInfo.renderPass = _renderPass;
  _framebufferResource.object = Framebuffer::Allocator::getInstance().acquire(fboInfo);
  // If only one of the two was acquired, it stays in its member so that execute can recycle it.
  if (!_renderPass || !_framebufferResource.object) return;

  cmdBuff->beginRenderPass(_renderPass, _framebufferResource.object, _renderArea, _clearColors.data(), clearDepth,
                           clearStencil, nullptr, 0);
  // Remembered as the current state, so execute sends a viewport or scissor only for a step that
  // differs from it.
  _currentViewport = _viewport;
  _currentScissor = _renderArea;
}

void DevicePass::execute() {
  gfx::Device* device = gfx::Device::getInstance();
  gfx::CommandBuffer* cmdBuff = device ? device->getCommandBuffer() : nullptr;
  if (!cmdBuff) return;
  begin(cmdBuff);
  const bool inRenderPass = _renderPass && _framebufferResource.object;
  // Callbacks see a render pass in the table only while one is really open.
  _resourceTable._renderPass = inRenderPass ? _renderPass : nullptr;
  for (uint32_t i = 0; i < _subpasses.size(); ++i) {
    _currentSubpass = i;
    _resourceTable._subpassIndex = i;
    for (const auto& step : _subpasses[i].steps) {
      // Viewport and scissor switch together: a step without its own viewport uses the pass-wide
      // pair, and its own scissor is ignored.
      const gfx::Viewport& vp = step.ownViewport ? step.viewport : _viewport;
      const gfx::Rect& sc = step.ownViewport ? step.scissor : _renderArea;
      if (!sameBits(&vp, &_currentViewport, sizeof(vp))) {
        cmdBuff->setViewport(vp);
        _currentViewport = vp;
      }
      if (!sameBits(&sc, &_currentScissor, sizeof(sc))) {
        cmdBuff->setScissor(sc);
        _currentScissor = sc;
      }
      if (step.pass) step.pass->execute(_resourceTable);
    }
    // Moves on between subpasses only; the last one is closed by endRenderPass.
    if (i + 1 < _subpasses.size() && inRenderPass) cmdBuff->nextSubpass();
  }
  _resourceTable._renderPass = nullptr;
  // Also true when begin acquired just one object: there is then nothing to end, but that object
  // still goes back to its allocator. The pointers are cleared so that the next run starts without
  // stale ones.
  if (_renderPass || _framebufferResource.object) {
    if (inRenderPass) cmdBuff->endRenderPass();
    if (_renderPass) RenderPass::Allocator::getInstance().recycle(_renderPass);
    if (_framebufferResource.object) Framebuffer::Allocator::getInstance().recycle(_framebufferResource.object);
    _renderPass = nullptr;
    _renderPassResource.object = nullptr;
    _framebufferResource.object = nullptr;
  }
}

}  // namespace framegraph
}  // namespace qn
