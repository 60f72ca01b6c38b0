// The creators behind the four pools: the current device creates and initialises the object.
#include "renderer/frame-graph/ResourceAllocator.h"

namespace qn {
namespace framegraph {

// With no current device the result is null rather than a call through a null pointer, and the
// three specialisations below follow the same rule.
template <>
gfx::Buffer* DeviceResourceCreator<gfx::Buffer, gfx::BufferInfo>::create(const gfx::BufferInfo& desc) {
  gfx::Device* device = gfx::Device::getInstance();
  return device ? device->createBuffer(desc) : nullptr;
}

// A full specialisation is an ordinary function to the linker, so it has a single definition in a
// source file; a non-inline one in a header would be defined again by each includer.
template <>
gfx::Texture* DeviceResourceCreator<gfx::Texture, gfx::TextureInfo>::create(const gfx::TextureInfo& desc) {
  gfx::Device* device = gfx::Device::getInstance();
  return device ? device->createTexture(desc) : nullptr;
}

template <>
gfx::RenderPass* DeviceResourceCreator<gfx::RenderPass, gfx::RenderPassInfo>::create(const gfx::RenderPassInfo& desc) {
  gfx::Device* device = gfx::Device::getInstance();
  return device ? device->createRenderPass(desc) : nullptr;
}

template <>
gfx::Framebuffer* DeviceResourceCreator<gfx::Framebuffer, gfx::FramebufferInfo>::create(
    const gfx::FramebufferInfo& desc) {
  gfx::Device* device = gfx::Device::getInstance();
  return device ? device->createFramebuffer(desc) : nullptr;
}

}  // namespace framegraph
}  // namespace qn
