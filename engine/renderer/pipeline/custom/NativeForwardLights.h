#pragma once
// The forward-light buffer: one "QNForwardLight" slot per shading light used in a frame, written on the CPU,
// uploaded once per frame, and selected by each draw through a dynamic offset into one shared buffer view.
//
// `ForwardLightBuffer` (a member of the render context, set up by activation with 16 slots): one slot per
// light per frame at a stride aligned to the device's uniform offset alignment, doubling when full with a new
// view, one upload of the used slots, offsets handed to the light-culled queues, and the view bound into the
// local sets of the culled scenes' sub-models when missing or replaced.
#include <boost/container/flat_map.hpp>
#include <cstdint>

#include "base/RefCounted.h"
#include "renderer/pipeline/custom/PmrTypes.h"

namespace qn {
namespace gfx {
class Buffer;
class CommandBuffer;
class Device;
}  // namespace gfx
namespace scene {
class Light;
class Shadows;
}  // namespace scene

namespace render {

class NativeProgramLibrary;
class SceneCuller;

struct ForwardLightBuffer {
  using allocator_type = PmrAllocator;
  allocator_type get_allocator() const noexcept { return lights.get_allocator(); }

  explicit ForwardLightBuffer(const allocator_type& alloc);
  ForwardLightBuffer(const ForwardLightBuffer&) = delete;
  ForwardLightBuffer& operator=(const ForwardLightBuffer&) = delete;

  // The slot stride is the block's size rounded up to the device's uniform offset alignment (an alignment of
  // 0 counts as 1). std::out_of_range when the layout graph or the local layout lacks the block.
  void init(NativeProgramLibrary* programLibraryIn, gfx::Device* deviceIn, uint32_t maxLights);
  // The byte offset of the light's slot, filled on first request this frame; a full buffer doubles.
  uint32_t acquireSlot(const scene::Light* light, bool isHDR, const scene::Shadows* shadows, float exposure);
  // A slot per light query's light (written with the exposure of the first query's camera), and each draw
  // queue of a light-culled scene takes its query's offset.
  void assignLightOffsets(SceneCuller& culler, bool isHDR, const scene::Shadows* shadows);
  // Binds the view into the local set of every sub-model of the culled scenes where it is not bound yet (all of
  // them after the view was replaced); nothing before the first light query ever.
  void rebindDescriptorSets(const SceneCuller& culler);
  // Empties the slots (zeroed bytes); capacity and device objects stay.
  void clearSlots();
  // One buffer update covering the used slots.
  void upload(gfx::CommandBuffer* cmd) const;

  PmrVector<char> cpuData;
  NativeProgramLibrary* programLibrary{nullptr};
  gfx::Device* device{nullptr};
  uint32_t elementSize{0};
  uint32_t capacity{16};
  uint32_t binding{0xFFFFFFFFU};
  bool resized{false};
  IntrusivePtr<gfx::Buffer> lightBuffer;
  IntrusivePtr<gfx::Buffer> lightBufferView;
  PmrVector<const scene::Light*> lights;
  boost::container::flat_map<const scene::Light*, uint32_t, std::less<const scene::Light*>,
                             PmrAlloc<std::pair<const scene::Light*, uint32_t>>>
      slotIndex;
};

}  // namespace render
}  // namespace qn
