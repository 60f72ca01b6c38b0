// Draw queues of the render-graph pipeline: adding, ordering, instancing, upload and recording.
#include "renderer/pipeline/custom/NativeRenderQueue.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "renderer/gfx-base/GFXCommandBuffer.h"
#include "renderer/gfx-base/GFXInputAssembler.h"
#include "renderer/pipeline/PipelineStateManager.h"
#include "scene/Model.h"
#include "scene/Pass.h"
#include "scene/SubModel.h"

namespace qn {
namespace render {

namespace {

// Means no light offset. Zero can't serve for this, as it is a usable byte offset.
constexpr uint32_t kNoLight = 0xFFFFFFFFU;

void bindObjectSet(gfx::CommandBuffer* cmd, gfx::DescriptorSet* set, uint32_t lightByteOffset) {
  if (lightByteOffset == kNoLight) {
    cmd->bindDescriptorSet(2, set, 0, nullptr);
  } else {
    cmd->bindDescriptorSet(2, set, 1, &lightByteOffset);
  }
}

}  // namespace

// Neither index is checked, so both must be in range. The queued draw keeps a bare pointer to the
// sub-model, which must outlive the list's use.
void addDraw(DrawList& list, const scene::Model& model, uint32_t subModelIndex, uint32_t passIndex, float depth) {
  scene::SubModel* sub = model.getSubModels()[subModelIndex].get();
  const scene::Pass* pass = sub->getPass(passIndex);
  QueuedDraw draw;
  draw.subModel = sub;
  draw.priority = model.getPriority();
  // Pass priority counts first, then sub-model priority, then pass index: 128, 2 and 1 give
  // 0x00800201. The fields are ORed together, so a sub-model priority or pass index above 255
  // would run into the field above it.
  draw.hash = (pass->getPriority() << 16) | (sub->getPriority() << 8) | passIndex;
  draw.depth = depth;
  // Only the low 32 bits of the address, used to bring equal shaders together in the sort. It is
  // no identity: recording asks the sub-model for the shader again.
  draw.shaderID = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(sub->getShader(passIndex)));
  draw.passIndex = passIndex;
  list.push_back(draw);
}

namespace {

// A draw's place in its order as two unsigned words compared in turn, then the order it was added in:
// cheaper to compare and move than the draws themselves.
struct DrawSortKey {
  uint64_t major;
  uint64_t minor;
  // Position in the unsorted list. It breaks ties, so equal draws keep their order although
  // std::sort is not stable, and it finds the draw again afterwards.
  uint32_t index;
};

// Unsigned keys in the order of the floats (negative below positive, infinities at the ends); -0 and +0,
// which compare equal, share one key.
uint32_t orderedDepth(float depth) {
  uint32_t bits = 0;
  std::memcpy(&bits, &depth, sizeof(bits));
  if (bits == 0x80000000U) bits = 0;
  // Negatives are inverted because their bits grow with magnitude; the others get the top bit to
  // land above them. So -2 gives 0x3FFFFFFF, -1 gives 0x407FFFFF and 1 gives 0xBF800000.
  return (bits & 0x80000000U) != 0 ? ~bits : (bits | 0x80000000U);
}

// Sorts small keys instead of draws, then gathers the draws in key order and copies them back over
// the list.
template <typename MakeKey>
void sortByKeys(DrawList& list, MakeKey makeKey) {
  const size_t n = list.size();
  if (n < 2) return;
  // Scratch kept from frame to frame (the queues are sorted on the thread that renders).
  thread_local std::vector<DrawSortKey> keys;
  thread_local std::vector<QueuedDraw> sorted;
  keys.resize(n);
  for (size_t i = 0; i < n; ++i) keys[i] = makeKey(list[i], static_cast<uint32_t>(i));
  std::sort(keys.begin(), keys.end(), [](const DrawSortKey& a, const DrawSortKey& b) {
    if (a.major != b.major) return a.major < b.major;
    if (a.minor != b.minor) return a.minor < b.minor;
    return a.index < b.index;
  });
  sorted.clear();
  sorted.reserve(n);
  // Gathered into separate storage, since the indices refer to the list's old order until the last
  // draw is read.
  for (const DrawSortKey& key : keys) sorted.push_back(list[key.index]);
  std::copy(sorted.begin(), sorted.end(), list.begin());
}

}  // namespace

void sortOpaqueDraws(DrawList& list) {
  sortByKeys(list, [](const QueuedDraw& d, uint32_t i) {
    // Lower hash first, then nearer first; the shader only decides between draws of equal depth.
    return DrawSortKey{(uint64_t{d.hash} << 32) | orderedDepth(d.depth), uint64_t{d.shaderID} << 32, i};
  });
}

void sortTransparentDraws(DrawList& list) {
  sortByKeys(list, [](const QueuedDraw& d, uint32_t i) {
    // Farther first: the depth's key inverted.
    return DrawSortKey{(uint64_t{d.priority} << 32) | d.hash,
                       (uint64_t{~orderedDepth(d.depth)} << 32) | d.shaderID, i};
  });
}

// Records in list order, so the list must be sorted beforehand. Sets 1 (pass) and 2 (object) are
// bound for each draw.
void recordDraws(const DrawList& list, gfx::CommandBuffer* cmd, gfx::RenderPass* renderPass, uint32_t subpass,
                 uint32_t lightByteOffset) {
  for (const QueuedDraw& draw : list) {
    const scene::SubModel* sub = draw.subModel;
    const scene::Pass* pass = sub->getPass(draw.passIndex);
    gfx::InputAssembler* ia = sub->getInputAssembler();
    gfx::PipelineState* pso = pipeline::PipelineStateManager::getOrCreatePipelineState(
        pass, sub->getShader(draw.passIndex), ia, renderPass, subpass);
    if (pso == nullptr) continue;  // no shader or no geometry: nothing to draw with
    cmd->bindPipelineState(pso);
    cmd->bindDescriptorSet(1, pass->getDescriptorSet(), 0, nullptr);
    bindObjectSet(cmd, sub->getDescriptorSet(), lightByteOffset);
    cmd->bindInputAssembler(ia);
    cmd->draw(ia);
  }
}

// ---- instancing ----

InstancedDrawQueue::InstancedDrawQueue(const allocator_type& alloc)
    : usedBuffers(alloc), passSlots(alloc), buffers(alloc) {}

// The three members belong together: the slots index `buffers`, and `usedBuffers` points at the
// objects it owns. Moving the owning pointers leaves those objects where they are.
InstancedDrawQueue::InstancedDrawQueue(InstancedDrawQueue&& rhs, const allocator_type& alloc)
    : usedBuffers(std::move(rhs.usedBuffers), alloc),
      passSlots(std::move(rhs.passSlots), alloc),
      buffers(std::move(rhs.buffers), alloc) {}

// Gathers all sub-models of one pass in one buffer, found by the pass's address.
void InstancedDrawQueue::add(const scene::Pass& pass, scene::SubModel& subModel, uint32_t passIndex) {
  auto it = passSlots.find(&pass);
  if (it != passSlots.end()) {
    buffers[it->second]->merge(&subModel, passIndex);
    return;
  }
  // Slots are handed out densely from 0 after each clear, so buffers from earlier rounds are
  // reused: with three kept, only a fourth pass allocates.
  const auto slot = static_cast<uint32_t>(passSlots.size());
  if (slot >= buffers.size()) buffers.emplace_back(new pipeline::InstancedBuffer(nullptr));
  passSlots.emplace(&pass, slot);
  pipeline::InstancedBuffer* buffer = buffers[slot].get();
  // Needed for reused buffers too, as they may have served another pass before.
  buffer->setPass(&pass);
  buffer->merge(&subModel, passIndex);
}

// Makes the list that record() walks, in the map's iteration order. It appends, so call it once
// per round, after the last add(); a second call without clear() would record each buffer twice.
void InstancedDrawQueue::sort() {
  usedBuffers.reserve(passSlots.size());
  for (const auto& [pass, slot] : passSlots) usedBuffers.push_back(buffers[slot].get());
}

void InstancedDrawQueue::clear() {
  usedBuffers.clear();
  passSlots.clear();
  // The buffers themselves stay allocated for the next round.
  for (auto& buffer : buffers) buffer->clear();
}

// Walks the slots rather than `usedBuffers`, so it doesn't depend on sort() having run.
void InstancedDrawQueue::upload(gfx::CommandBuffer* cmd) const {
  for (const auto& [pass, slot] : passSlots) {
    const pipeline::InstancedBuffer* buffer = buffers[slot].get();
    if (buffer->hasPendingModels()) buffer->uploadBuffers(cmd);
  }
}

void InstancedDrawQueue::record(gfx::CommandBuffer* cmd, gfx::RenderPass* renderPass, uint32_t subpass,
                                uint32_t lightByteOffset) const {
  for (const pipeline::InstancedBuffer* buffer : usedBuffers) {
    if (!buffer->hasPendingModels()) continue;
    const scene::Pass* pass = buffer->getPass();
    cmd->bindDescriptorSet(1, pass->getDescriptorSet(), 0, nullptr);
    // Starts at null for each buffer, so its first drawn item binds a pipeline; later items bind
    // only when theirs differs.
    gfx::PipelineState* last = nullptr;
    for (const pipeline::InstancedItem& item : buffer->getInstances()) {
      if (item.drawInfo.instanceCount == 0) continue;
      gfx::PipelineState* pso =
          pipeline::PipelineStateManager::getOrCreatePipelineState(pass, item.shader, item.ia, renderPass, subpass);
      if (pso == nullptr) continue;
      if (pso != last) cmd->bindPipelineState(pso);
      last = pso;
      // A light offset takes the place of the buffer's own dynamic offsets; the two are never
      // passed together.
      if (lightByteOffset == kNoLight) {
        const auto& offsets = buffer->dynamicOffsets();
        cmd->bindDescriptorSet(2, item.descriptorSet, static_cast<uint32_t>(offsets.size()), offsets.data());
      } else {
        cmd->bindDescriptorSet(2, item.descriptorSet, 1, &lightByteOffset);
      }
      cmd->bindInputAssembler(item.ia);
      cmd->draw(item.ia);
    }
  }
}

// ---- the scene vertex's queue ----

SceneDrawQueue::SceneDrawQueue(const allocator_type& alloc)
    : opaqueDraws(alloc), transparentDraws(alloc), opaqueInstanced(alloc), transparentInstanced(alloc) {}

SceneDrawQueue::SceneDrawQueue(SceneDrawQueue&& rhs, const allocator_type& alloc)
    : opaqueDraws(std::move(rhs.opaqueDraws), alloc),
      transparentDraws(std::move(rhs.transparentDraws), alloc),
      opaqueInstanced(std::move(rhs.opaqueInstanced), alloc),
      transparentInstanced(std::move(rhs.transparentInstanced), alloc),
      sceneFlags(rhs.sceneFlags),
      layoutID(rhs.layoutID),
      lightByteOffset(rhs.lightByteOffset) {}

void SceneDrawQueue::clear() {
  opaqueDraws.clear();
  transparentDraws.clear();
  opaqueInstanced.clear();
  transparentInstanced.clear();
  sceneFlags = 0;
  layoutID = 0xFFFFFFFFU;
  lightByteOffset = kNoLight;
}

// Must run before record(): without it the instanced queues have no buffers listed and would draw
// nothing.
void SceneDrawQueue::sort() {
  sortOpaqueDraws(opaqueDraws);
  sortTransparentDraws(transparentDraws);
  opaqueInstanced.sort();
  transparentInstanced.sort();
}

// Both opaque queues go before the transparent ones, so that blending finds the opaque surfaces
// already drawn. One light offset serves all four. Nothing is uploaded here, so pending instance
// data must be uploaded beforehand.
void SceneDrawQueue::record(gfx::CommandBuffer* cmd, gfx::RenderPass* renderPass, uint32_t subpass) const {
  recordDraws(opaqueDraws, cmd, renderPass, subpass, lightByteOffset);
  opaqueInstanced.record(cmd, renderPass, subpass, lightByteOffset);
  recordDraws(transparentDraws, cmd, renderPass, subpass, lightByteOffset);
  transparentInstanced.record(cmd, renderPass, subpass, lightByteOffset);
}

}  // namespace render
}  // namespace qn
