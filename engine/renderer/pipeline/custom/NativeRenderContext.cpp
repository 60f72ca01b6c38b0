/*
 * Ties the clearing of instanced buffers to the lifetime of their frame's group: erasing a group
 * runs its destructor, which clears each buffer before the set drops its references.
 */
#include "renderer/pipeline/custom/NativeRenderContext.h"

#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXInputAssembler.h"

namespace qn {
namespace render {

FrameGroup::FrameGroup(const allocator_type& alloc) : buffers(alloc) { buffers.max_load_factor(1.0F); }

FrameGroup::FrameGroup(FrameGroup&& rhs, const allocator_type& alloc) : buffers(std::move(rhs.buffers), alloc) {
  buffers.max_load_factor(1.0F);
}

FrameGroup::~FrameGroup() {
  for (const auto& buffer : buffers) {
    if (buffer) buffer->clear();
  }
}

RenderContext::RenderContext(const allocator_type& alloc)
    : frameGroups(alloc), layoutNodeResources(alloc), sceneCuller(alloc), forwardLightBuffer(alloc) {}

// The frame groups go first: their buffers are cleared while everything they point into still exists.
RenderContext::~RenderContext() { frameGroups.clear(); }

void recycleFrameResources(RenderContext& context, uint64_t finished) {
  // Relies on the map's ascending keys to stop at the first unfinished frame: with groups 3, 4 and
  // 5 and `finished` = 4, only 5 stays.
  while (!context.frameGroups.empty() && context.frameGroups.begin()->first <= finished) {
    context.frameGroups.erase(context.frameGroups.begin());
  }
  for (auto& node : context.layoutNodeResources) node.recycle();
}

}  // namespace render
}  // namespace qn
