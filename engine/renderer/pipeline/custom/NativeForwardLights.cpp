// The forward-light buffer of the render-graph pipeline.
#include "renderer/pipeline/custom/NativeForwardLights.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXCommandBuffer.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/custom/LayoutGraphUtils.h"
#include "renderer/pipeline/custom/NativeLightConstants.h"
#include "renderer/pipeline/custom/NativeProgramLibrary.h"
#include "renderer/pipeline/custom/NativeSceneCulling.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "scene/Camera.h"
#include "scene/Model.h"
#include "scene/ReflectionProbe.h"
#include "scene/RenderScene.h"
#include "scene/SubModel.h"

namespace qn {
namespace render {

namespace {

// The view spans a single slot from byte 0, not the whole buffer. The byte offsets handed out by
// `acquireSlot` are what tell one light's slot from another's.
IntrusivePtr<gfx::Buffer> makeView(gfx::Device* device, gfx::Buffer* buffer, uint32_t range) {
  return device->createBuffer(gfx::BufferViewInfo{buffer, 0, range});
}

}  // namespace

ForwardLightBuffer::ForwardLightBuffer(const allocator_type& alloc) : cpuData(alloc), lights(alloc), slotIndex(alloc) {}

// Must run before any slot is acquired, since it sets the slot size, the binding and the first
// buffer. Throws `std::out_of_range` when the layout graph has no forward-light block.
void ForwardLightBuffer::init(NativeProgramLibrary* programLibraryIn, gfx::Device* deviceIn, uint32_t maxLights) {
  programLibrary = programLibraryIn;
  device = deviceIn;
  const auto& index = programLibrary->layoutGraph.descriptorIndex;
  auto found = index.find(std::string_view(pipeline::UBOForwardLight::NAME));
  if (found == index.end()) throw std::out_of_range("at(boost::container::flat_map) out of range");
  const uint32_t id = found->second;
  const gfx::UniformBlock& block = programLibrary->localLayout.uniformBlocks.at(id);
  const uint32_t size = getUniformBlockSize(block.members);
  // A device that reports no alignment constraint would otherwise divide by zero here.
  const uint32_t alignment = std::max<uint32_t>(device->getCapabilities().uboOffsetAlignment, 1U);
  // Rounds the block size up to the device's offset alignment, so that every slot starts at an
  // offset the device accepts: 300 bytes at alignment 256 gives 512.
  elementSize = (size + alignment - 1) / alignment * alignment;
  capacity = maxLights;
  binding = programLibrary->localLayout.bindingMap.at(id);
  lightBuffer = device->createBuffer(gfx::BufferInfo{gfx::BufferUsageBit::UNIFORM | gfx::BufferUsageBit::TRANSFER_DST,
                                                     gfx::MemoryUsageBit::DEVICE | gfx::MemoryUsageBit::HOST,
                                                     capacity * elementSize, elementSize, gfx::BufferFlagBit::NONE});
  lightBufferView = makeView(device, lightBuffer.get(), elementSize);
  cpuData.resize(static_cast<size_t>(capacity) * elementSize, 0);
  lights.reserve(capacity);
  slotIndex.reserve(capacity);
  // Makes the first `rebindDescriptorSets` that finds lit models bind every set, whatever it held
  // before.
  resized = true;
}

// Returns a byte offset, not an index: with 256-byte slots the third distinct light gets 512.
// Slots are keyed by light alone, so a light met again under another camera keeps the values
// written with the first exposure. With null `shadows` the slot is reserved but not filled.
uint32_t ForwardLightBuffer::acquireSlot(const scene::Light* light, bool isHDR, const scene::Shadows* shadows,
                                         float exposure) {
  auto it = slotIndex.find(light);
  if (it != slotIndex.end()) return it->second * elementSize;
  // Doubles the capacity when full (4 to 8, 0 to 1). Offsets already handed out stay valid because
  // the slot size does not change and `cpuData` keeps its bytes, but the view is replaced, so
  // `resized` has to force a rebind.
  if (lights.size() >= capacity) {
    resized = true;
    capacity = std::max<uint32_t>(capacity * 2, 1U);
    lightBuffer->resize(capacity * elementSize);
    lightBufferView = makeView(device, lightBuffer.get(), elementSize);
    cpuData.resize(static_cast<size_t>(capacity) * elementSize, 0);
    lights.reserve(capacity);
    slotIndex.reserve(capacity);
  }
  const auto slot = static_cast<uint32_t>(lights.size());
  lights.push_back(light);
  slotIndex.emplace(light, slot);
  if (shadows != nullptr) {
    fillForwardLightSlot(*light, isHDR, *shadows,
                         reinterpret_cast<float*>(cpuData.data() + static_cast<size_t>(slot) * elementSize), exposure);
  }
  return slot * elementSize;
}

// The first loop gives each light query its offset; the second copies those offsets to the draw
// queues, so the order cannot be swapped.
void ForwardLightBuffer::assignLightOffsets(SceneCuller& culler, bool isHDR, const scene::Shadows* shadows) {
  for (const auto& [scene, queries] : culler.lightQueries) {
    for (const auto& [key, index] : queries) {
      float exposure = 1.F;
      if (key.camera != nullptr) {
        exposure = key.camera->getExposure();
      } else if (key.probe != nullptr && key.probe->getCamera() != nullptr) {
        exposure = key.probe->getCamera()->getExposure();
      }
      culler.lightCulledModels.at(index).lightByteOffset = acquireSlot(key.light, isHDR, shadows, exposure);
    }
  }
  for (const auto& [v, entry] : culler.sceneIndex) {
    // 0xFFFFFFFF marks an entry without light-culled models; its queue's offset is left as it was.
    if (entry.lightCulledModelsIndex == 0xFFFFFFFFU) continue;
    culler.drawQueues.at(entry.drawQueueIndex).lightByteOffset =
        culler.lightCulledModels.at(entry.lightCulledModelsIndex).lightByteOffset;
  }
}

// Runs after `assignLightOffsets`, which may replace the view. Without lit models it returns early
// and leaves `resized` set, so a pending rebind waits for a later call.
void ForwardLightBuffer::rebindDescriptorSets(const SceneCuller& culler) {
  if (culler.lightCulledModels.empty()) return;
  for (const auto& [scene, queries] : culler.cameraQueries) {
    for (const auto& model : scene->getModels()) {
      for (const auto& sub : model->getSubModels()) {
        gfx::DescriptorSet* set = sub->getDescriptorSet();
        if (set == nullptr) continue;
        // The pointer comparison also catches sets that never held the current view, such as those
        // of newly added models.
        if (resized || set->getBuffer(binding, 0) != lightBufferView.get()) {
          set->bindBuffer(binding, lightBufferView.get(), 0);
          set->update();
        }
      }
    }
  }
  resized = false;
}

// Keeps the capacity and the device buffer. Without this call between frames, known lights would
// return early from `acquireSlot` with old data.
void ForwardLightBuffer::clearSlots() {
  std::fill(cpuData.begin(), cpuData.end(), 0);
  lights.clear();
  slotIndex.clear();
}

// Copies only the slots in use, 768 bytes for three lights of 256, so it has to follow slot
// assignment.
void ForwardLightBuffer::upload(gfx::CommandBuffer* cmd) const {
  if (lights.empty()) return;
  cmd->updateBuffer(lightBuffer.get(), cpuData.data(), elementSize * static_cast<uint32_t>(lights.size()));
}

}  // namespace render
}  // namespace qn
