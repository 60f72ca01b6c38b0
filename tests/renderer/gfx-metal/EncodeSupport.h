/*
 * Provides the shader sources and the fixture with which the encoding tests build a Metal device,
 * make objects on it and read back the draws the host recorded. Each object made through keep()
 * leaves a cleanup action behind, and destroyAll() runs these in reverse order while the device
 * still exists. A test that needs another host configuration calls destroyAll(), destroyDevice()
 * and createDevice() in that order, then builds its objects again. Tear-down follows the same path
 * and finally reports every host object that is still alive.
 */
#pragma once
// Helpers of the encoding tests: a Metal device over the host layer, builders for the objects a draw needs,
// readers of what the host recorded, and the shared log capture.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "base/Log.h"
#include "metal/HostObject.h"
#include "metal/MTLCommandBuffer.h"
#include "metal/MTLDevice.h"
#include "metal/MTLValidation.h"
#include "renderer/gfx-metal/MTLClear.h"
#include "renderer/gfx-metal/MTLCommandBuffer.h"
#include "renderer/gfx-metal/MTLDevice.h"
#include "renderer/gfx-metal/MTLPipelineState.h"
#include "renderer/gfx-metal/MTLRenderPass.h"
#include "renderer/gfx-metal/MTLShader.h"
#include "support/LogCapture.h"

namespace qn {
namespace test {

// Vertex stage reading a position (location 0) and a colour (location 1).
constexpr const char* kColorVS = R"(
layout(location = 0) in vec2 a_position;
layout(location = 1) in vec4 a_color;
layout(location = 0) out vec4 v_color;
void main() {
  v_color = a_color;
  gl_Position = vec4(a_position, 0.0, 1.0);
}
)";

// The input at location 0 pairs with the v_color output of kColorVS; the stages are matched by
// location.
constexpr const char* kColorFS = R"(
precision mediump float;
layout(location = 0) in vec4 v_color;
layout(location = 0) out vec4 o_color;
void main() { o_color = v_color; }
)";

// A fragment stage with a uniform block and a sampled texture, both in set 0.
constexpr const char* kTexturedFS = R"(
precision mediump float;
layout(location = 0) in vec4 v_color;
layout(set = 0, binding = 0) uniform Material { vec4 tint; };
layout(set = 0, binding = 1) uniform sampler2D mainTexture;
layout(location = 0) out vec4 o_color;
void main() { o_color = v_color * tint * texture(mainTexture, vec2(0.5)); }
)";

// A full-screen triangle from the vertex index: no vertex input at all.
constexpr const char* kNoInputVS = R"(
void main() {
  vec2 p = vec2(float((gl_VertexIndex << 1) & 2), float(gl_VertexIndex & 2));
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// The local size of 8, 4, 1 is what a dispatch must report as its threads per threadgroup.
constexpr const char* kComputeCS = R"(
layout(local_size_x = 8, local_size_y = 4, local_size_z = 1) in;
layout(set = 0, binding = 0) buffer Data { vec4 values[]; };
void main() { values[gl_GlobalInvocationID.x] *= 2.0; }
)";

// Stream and location both default to 0, so a shader with several inputs needs a location given
// for each further attribute.
inline gfx::Attribute attribute(const std::string& name, gfx::Format format, uint32_t stream = 0,
                                bool normalized = false, bool instanced = false, uint32_t location = 0) {
  gfx::Attribute a;
  a.name = name;
  a.format = format;
  a.stream = stream;
  a.isNormalized = normalized;
  a.isInstanced = instanced;
  a.location = location;
  return a;
}

// A Metal device over the host layer (no agent), with three descriptor-set indices.
class EncodeFixture : public ::testing::Test {
 protected:
  void SetUp() override { createDevice(MTLHostConfig()); }
  void TearDown() override {
    // Objects go before the device that made them, and the host configuration is put back last,
    // once nothing runs on it any more.
    destroyAll();
    destroyDevice();
    MTLHostResetConfig();
    // Every platform object went with its owner (through the garbage-collection pool at the latest).
    for (const auto& entry : HostObject::liveObjects()) ADD_FAILURE() << "left alive: " << entry.first << "=" << entry.second;
  }

  void createDevice(const MTLHostConfig& config) {
    // The configuration has to be in place before the device is constructed and initialized.
    // Resetting the validation counts makes the totals that a test reads belong to this device
    // alone.
    MTLHostSetConfig(config);
    MTLHostResetValidationCounts();
    device = new gfx::QNMTLDevice();  // the creator holds the device's first reference
    gfx::DeviceInfo info;
    info.bindingMappingInfo.setIndices = {0, 1, 2};
    // A failed ASSERT returns from this helper only. The device pointer stays set, so
    // destroyDevice() still cleans up.
    ASSERT_TRUE(device->initialize(info));
  }
  void destroyDevice() {
    // Makes a second call harmless, as when a test has torn the device down and could not create
    // another.
    if (!device) return;
    // The clear pipelines are released through a static call of their own, so destroying the
    // device is not relied on for them.
    gfx::MTLUtils::releaseClearPipelines();
    // Destroying commits what the command buffer still holds; keep the platform device until that has run.
    MTLDevice* platform = device->getMTLDevice();
    if (platform) platform->retain();
    device->destroy();
    device->release();
    device = nullptr;
    // The member is already null here, so the wait goes through the local pointer. The reference
    // taken above is given back only after the wait.
    if (platform) {
      EXPECT_TRUE(platform->hostWaitIdle(5000));
      platform->release();
    }
  }

  // Objects made through these helpers are destroyed at tear-down, newest first.
  template <typename T>
  T* keep(T* object) {
    // A failed creation comes back to the caller as null and leaves no cleanup action.
    if (!object) return nullptr;
    if constexpr (std::is_base_of<RefCounted, T>::value) {
      // A new object starts without references, so this takes the first one and the release in the
      // cleanup gives it back. The action holds a plain pointer: a test must not destroy and free
      // a kept object itself.
      object->addRef();
      _objects.push_back([object]() {
        object->destroy();
        object->release();
      });
    } else {
      // Types without a reference count, such as a swapchain, belong to the fixture and are
      // deleted.
      _objects.push_back([object]() {
        object->destroy();
        delete object;
      });
    }
    return object;
  }
  void destroyAll() {
    // Newest first means that users go before what they use: a framebuffer, for instance, before
    // its textures and render pass. The list is cleared afterwards, so calling this again does
    // nothing.
    for (auto it = _objects.rbegin(); it != _objects.rend(); ++it) (*it)();
    _objects.clear();
  }

  gfx::QNMTLShader* makeShader(const std::string& vs, const std::string& fs, const gfx::AttributeList& attributes,
                               const gfx::UniformBlockList& blocks = {},
                               const gfx::UniformSamplerTextureList& samplers = {}) {
    gfx::ShaderInfo info;
    info.name = "test-shader";
    info.stages.push_back({gfx::ShaderStageFlagBit::VERTEX, vs});
    info.stages.push_back({gfx::ShaderStageFlagBit::FRAGMENT, fs});
    info.attributes = attributes;
    info.blocks = blocks;
    info.samplerTextures = samplers;
    // The cast relies on the device being a Metal one; a null result stays null through it.
    return static_cast<gfx::QNMTLShader*>(keep(device->createShader(info)));
  }

  // The load operation given applies to every colour attachment, while the depth-stencil
  // attachment keeps its default one. UNKNOWN as the depth format stands for a pass without depth.
  gfx::QNMTLRenderPass* makeRenderPass(const std::vector<gfx::Format>& colors, gfx::Format depth = gfx::Format::UNKNOWN,
                                       gfx::LoadOp load = gfx::LoadOp::CLEAR,
                                       const gfx::SubpassInfoList& subpasses = {}) {
    gfx::RenderPassInfo info;
    for (gfx::Format f : colors) {
      gfx::ColorAttachment c;
      c.format = f;
      c.loadOp = load;
      info.colorAttachments.push_back(c);
    }
    info.depthStencilAttachment.format = depth;
    info.subpasses = subpasses;
    return static_cast<gfx::QNMTLRenderPass*>(keep(device->createRenderPass(info)));
  }

  gfx::Texture* makeTexture(gfx::Format format, uint32_t w, uint32_t h,
                            gfx::SampleCount samples = gfx::SampleCount::X1) {
    gfx::TextureInfo info;
    info.format = format;
    info.width = w;
    info.height = h;
    info.samples = samples;
    // Just the two depth formats become depth-stencil attachments. Every other format can be both
    // rendered to and sampled.
    info.usage = format == gfx::Format::DEPTH_STENCIL || format == gfx::Format::DEPTH
                     ? gfx::TextureUsageBit::DEPTH_STENCIL_ATTACHMENT
                     : gfx::TextureUsageBit::COLOR_ATTACHMENT | gfx::TextureUsageBit::SAMPLED;
    return keep(device->createTexture(info));
  }

  gfx::Framebuffer* makeFramebuffer(gfx::RenderPass* pass, const gfx::TextureList& colors,
                                    gfx::Texture* depth = nullptr) {
    gfx::FramebufferInfo info;
    info.renderPass = pass;
    info.colorTextures = colors;
    info.depthStencilTexture = depth;
    return keep(device->createFramebuffer(info));
  }

  // The vertex inputs are passed apart from the shader, so that a test can hand in ones the shader
  // does not have and get an unusable pipeline.
  gfx::QNMTLPipelineState* makePipeline(gfx::Shader* shader, gfx::RenderPass* pass, const gfx::AttributeList& inputs,
                                        gfx::PrimitiveMode primitive = gfx::PrimitiveMode::TRIANGLE_LIST,
                                        gfx::PipelineLayout* layout = nullptr) {
    gfx::PipelineStateInfo info;
    info.shader = shader;
    info.renderPass = pass;
    info.inputState.attributes = inputs;
    info.primitive = primitive;
    info.pipelineLayout = layout;
    return static_cast<gfx::QNMTLPipelineState*>(keep(device->createPipelineState(info)));
  }

  gfx::Buffer* makeBuffer(gfx::BufferUsage usage, uint32_t size, uint32_t stride,
                          gfx::MemoryUsage mem = gfx::MemoryUsageBit::DEVICE) {
    gfx::BufferInfo info;
    info.usage = usage;
    info.memUsage = mem;
    info.size = size;
    info.stride = stride;
    return keep(device->createBuffer(info));
  }

  gfx::InputAssembler* makeInputAssembler(const gfx::AttributeList& attributes, const gfx::BufferList& vertexBuffers,
                                          gfx::Buffer* indexBuffer = nullptr, gfx::Buffer* indirectBuffer = nullptr) {
    gfx::InputAssemblerInfo info;
    info.attributes = attributes;
    info.vertexBuffers = vertexBuffers;
    info.indexBuffer = indexBuffer;
    info.indirectBuffer = indirectBuffer;
    return keep(device->createInputAssembler(info));
  }

  gfx::QNMTLCommandBuffer* cmdBuff() const { return static_cast<gfx::QNMTLCommandBuffer*>(device->getCommandBuffer()); }
  // Null while the command buffer has no platform object behind it, which draws() then reports as
  // an empty list.
  MTLCommandBuffer* platformCommandBuffer() const {
    return cmdBuff()->gpuCommandBufferObj() ? cmdBuff()->gpuCommandBufferObj()->mtlCommandBuffer : nullptr;
  }
  // Gives the raw encoder beneath the caching wrapper. A value set on it is unknown to the
  // wrapper's cache, and the tests use that to see which calls are really sent.
  MTLRenderCommandEncoder* platformEncoder() { return cmdBuff()->renderEncoder().getMTLEncoder(); }
  // Draws recorded in the current platform command buffer, in order.
  std::vector<const MTLHostDrawRecord*> draws() const {
    // The records belong to the platform command buffer, not to one encoder, so draws of earlier
    // passes in the same recording are in the list too. Tests that draw repeatedly compare its
    // size before and after.
    MTLCommandBuffer* buffer = platformCommandBuffer();
    return buffer ? buffer->hostDraws() : std::vector<const MTLHostDrawRecord*>();
  }
  // Submits the device's command buffer, presents, and waits for the GPU thread.
  void finishFrame() {
    gfx::CommandBuffer* buffers[] = {device->getCommandBuffer()};
    device->getQueue()->submit(buffers, 1);
    device->present();
    device->getMTLDevice()->hostWaitIdle(5000);
  }

  gfx::QNMTLDevice* device{nullptr};

 private:
  // Cleanup actions in order of creation.
  std::vector<std::function<void()>> _objects;
};

}  // namespace test
}  // namespace qn
