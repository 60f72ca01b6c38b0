// A forward-like frame through the frame graph on the Metal device inside the agent: a clear pass, a pass
// drawing a triangle into the same targets (merged into the clear's render pass), and a present by copy into
// the swapchain image. Each frame is compiled, executed and reset; the host layer's recorded render passes
// show the load and store actions, the presented image (real clears, the rasterised triangle and blits) is
// checked and written to a PNG once, and frames after the first create no device objects.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unordered_map>

#include "HostRasterizing.h"
#include "ViewSupport.h"
#include "metal/MTLCommandBuffer.h"
#include "metal/MTLRenderPass.h"
#include "metal/MTLValidation.h"
#include "quartzcore/CAMetalLayer.h"
#include "renderer/frame-graph/FrameGraph.h"
#include "renderer/gfx-agent/CommandBufferAgent.h"
#include "renderer/gfx-agent/DeviceAgent.h"
#include "renderer/gfx-agent/GFXDeviceManager.h"
#include "base/threading/MessageQueue.h"
#include "renderer/gfx-base/GFXNativeHandles.h"
#include "renderer/gfx-metal/MTLCommandBuffer.h"
#include "renderer/gfx-metal/MTLDevice.h"
#include "renderer/gfx-metal/QNMTLGPUObjects.h"
#include "support/TempDir.h"

namespace qn {
namespace framegraph {
namespace {

// The position goes through unchanged with z 0 and w 1, so the buffer's vertex values are already
// clip space and the expected pixels can be worked out from them by hand.
constexpr const char* kVS = R"(
layout(location = 0) in vec2 a_position;
void main() { gl_Position = vec4(a_position, 0.0, 1.0); }
)";
// A constant yellow that needs no descriptors. In the BGRA8 target it is stored as the bytes 0,
// 255, 255, 255, which the pixel loop looks for.
constexpr const char* kFS = R"(
precision mediump float;
layout(location = 0) out vec4 o_color;
void main() { o_color = vec4(1.0, 1.0, 0.0, 1.0); }
)";

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 48;

// Takes one reference on a newly created object and returns the same pointer, letting null
// through. Each object held this way is given back at the end of the test with destroy() followed
// by release().
template <typename T>
T* held(T* object) {
  if (object) object->addRef();
  return object;
}

// Filled by the setup callbacks only. The execute callbacks ignore it, and the colour handle
// needed for the present is copied out to a local instead.
struct ForwardData {
  Handle color;
  Handle depth;
};

TEST(FrameGraphOnMetal, ForwardLikeFrameCompilesExecutesAndPresents) {
  // The Metal device runs the triangle's shaders over its pixels.
  ::qn::test::HostRasterizing rasterizing;
  // Registration and the threading flag both come before create(), which builds the device from
  // them. The cast to DeviceAgent below fails the test if the device is not wrapped in an agent.
  gfx::registerMetalDevice();
  gfx::DeviceManager::useDeviceThread = true;
  // The counts are global to the process, so they are cleared here for the zero total at the end
  // to speak for this test alone.
  MTLHostResetValidationCounts();
  gfx::Device* device = gfx::DeviceManager::create();
  ASSERT_NE(device, nullptr);
  auto* agent = dynamic_cast<gfx::DeviceAgent*>(device);
  ASSERT_NE(agent, nullptr);
  MTLDevice* platform = gfx::QNMTLDevice::getInstance()->getMTLDevice();
  ASSERT_TRUE(platform->hostWaitIdle(5000));

  test::TestView view;
  // The handle is registered before the swapchain is created from it, and unregistered only after
  // the swapchain and the device are gone.
  gfx::registerNativeHandle(view.handle());
  gfx::SwapchainInfo swapchainInfo;
  swapchainInfo.windowHandle = view.handle();
  swapchainInfo.width = kWidth;
  swapchainInfo.height = kHeight;
  gfx::Swapchain* swapchain = device->createSwapchain(swapchainInfo);
  ASSERT_NE(swapchain, nullptr);

  gfx::Attribute position;
  position.name = "a_position";
  position.format = gfx::Format::RG32F;
  gfx::ShaderInfo shaderInfo;
  shaderInfo.name = "frame-graph-forward";
  shaderInfo.stages = {{gfx::ShaderStageFlagBit::VERTEX, kVS}, {gfx::ShaderStageFlagBit::FRAGMENT, kFS}};
  shaderInfo.attributes = {position};
  gfx::Shader* shader = held(device->createShader(shaderInfo));
  // 24 bytes hold three vertices of two 4-byte floats, and the stride of 8 is one such pair, so
  // the draw comes out with three vertices.
  gfx::BufferInfo vbInfo{gfx::BufferUsageBit::VERTEX, gfx::MemoryUsageBit::DEVICE | gfx::MemoryUsageBit::HOST, 24, 8};
  gfx::Buffer* vertices = held(device->createBuffer(vbInfo));
  const float triangle[] = {-0.5F, -0.5F, 0.5F, -0.5F, 0.F, 0.5F};
  vertices->update(triangle, sizeof(triangle));
  gfx::InputAssemblerInfo iaInfo;
  iaInfo.attributes = {position};
  iaInfo.vertexBuffers = {vertices};
  gfx::InputAssembler* ia = held(device->createInputAssembler(iaInfo));
  // Pipeline states per render pass the graph hands the pass (one, from the pool, every frame).
  std::unordered_map<gfx::RenderPass*, gfx::PipelineState*> pipelines;

  gfx::TextureInfo colorInfo;
  colorInfo.format = gfx::Format::BGRA8;
  colorInfo.width = kWidth;
  colorInfo.height = kHeight;
  // The presented texture is the source of a copy into the swapchain image, hence TRANSFER_SRC
  // beside the attachment usage.
  colorInfo.usage = gfx::TextureUsageBit::COLOR_ATTACHMENT | gfx::TextureUsageBit::SAMPLED |
                    gfx::TextureUsageBit::TRANSFER_SRC;
  // Copied from the colour description so that both attachments of the render pass keep the same
  // 64 x 48 extent; only format and usage differ.
  gfx::TextureInfo depthInfo = colorInfo;
  depthInfo.format = gfx::Format::DEPTH_STENCIL;
  depthInfo.usage = gfx::TextureUsageBit::DEPTH_STENCIL_ATTACHMENT;

  FrameGraph graph;
  const StringHandle clearName = FrameGraph::internName("forward-clear");
  const StringHandle forwardName = FrameGraph::internName("forward-draw");
  const StringHandle colorName = FrameGraph::internName("forwardColor");
  const StringHandle depthName = FrameGraph::internName("forwardDepth");
  // As 8-bit values this is 0.2 x 255 = 51, 0.4 x 255 = 102 and 0.8 x 255 = 204. In BGRA order a
  // cleared pixel therefore reads 204, 102, 51, 255.
  const gfx::Color clearColor{0.2F, 0.4F, 0.8F, 1.F};

  size_t pooledAfterFirst = 0;
  const uint64_t presentsBefore = view.layer()->hostPresentCount();
  constexpr int kFrames = 3;
  for (int frame = 0; frame < kFrames; ++frame) {
    SCOPED_TRACE(frame);
    device->frameSync();
    device->acquire(&swapchain, 1);
    gfx::CommandBuffer* cmd = device->getCommandBuffer();
    cmd->begin();

    // Written by the second pass's setup callback and read by present() before compile(), so the
    // test relies on setup callbacks running inside addCallbackPass.
    Handle color;
    // This pass records no commands: its execute callback is empty and the clearing is done
    // entirely by the CLEAR load actions of its two attachments.
    graph.addCallbackPass<ForwardData>(
        10, clearName,
        [&](PassNodeBuilder& b, ForwardData& data) {
          TargetAttachment::Descriptor c;
          c.loadOp = gfx::LoadOp::CLEAR;
          c.clearColor = clearColor;
          data.color = b.writeAttachment(b.createResource<Texture>(colorName, colorInfo), c);
          TargetAttachment::Descriptor d;
          d.usage = TargetAttachment::Usage::DEPTH_STENCIL;
          d.loadOp = gfx::LoadOp::CLEAR;
          data.depth = b.writeAttachment(b.createResource<Texture>(depthName, depthInfo), d);
          // The handles published are those returned by writeAttachment. The draw pass finds them
          // by name during its own setup, so this pass has to be added first.
          b.publish(colorName, data.color);
          b.publish(depthName, data.depth);
        },
        [](const ForwardData&, const PassResourceTable&) {});
    graph.addCallbackPass<ForwardData>(
        20, forwardName,
        [&](PassNodeBuilder& b, ForwardData& data) {
          TargetAttachment::Descriptor c;
          // LOAD asks for what the clear pass left behind. Once both passes share one render pass
          // there is nothing to load in between, and the Metal attachment shows only the clear.
          c.loadOp = gfx::LoadOp::LOAD;
          data.color = b.writeAttachment(b.lookup(colorName), c);
          TargetAttachment::Descriptor d;
          d.usage = TargetAttachment::Usage::DEPTH_STENCIL;
          d.loadOp = gfx::LoadOp::LOAD;
          data.depth = b.writeAttachment(b.lookup(depthName), d);
          color = data.color;
        },
        [&](const ForwardData&, const PassResourceTable& table) {
          gfx::RenderPass* rp = table.getRenderPass();
          ASSERT_NE(rp, nullptr);
          // operator[] inserts a null entry for a render pass not seen before, and the reference
          // lets the new pipeline state be stored straight into the map. A later frame with the
          // same pooled render pass finds it and creates nothing.
          gfx::PipelineState*& pso = pipelines[rp];
          if (!pso) {
            gfx::PipelineStateInfo info;
            info.shader = shader;
            info.renderPass = rp;
            info.subpass = table.getSubpassIndex();
            info.inputState.attributes = {position};
            pso = held(device->createPipelineState(info));
          }
          cmd->bindPipelineState(pso);
          cmd->bindInputAssembler(ia);
          cmd->draw(ia);
        });
    graph.present(TypedHandle<Texture>(color), swapchain->getColorTexture(), false);
    graph.compile();
    // One device pass holds the clear and the draw as two steps of its first subpass; the other is
    // the present.
    ASSERT_EQ(graph.getDevicePasses().size(), 2U) << "the clear and the draw share one render pass";
    EXPECT_EQ(graph.getDevicePasses()[0]->getSubpasses()[0].steps.size(), 2U);
    // The draw callback records into cmd, so the graph has to be executed between begin() and
    // end().
    graph.execute();
    graph.reset();
    cmd->end();
    device->flushCommands(&cmd, 1);
    // The commands are replayed on the device thread. Without this wait the Metal command buffer
    // read below might not have been recorded yet.
    agent->getMessageQueue()->kickAndWait();

    auto* mtlCmd = static_cast<gfx::QNMTLCommandBuffer*>(static_cast<gfx::CommandBufferAgent*>(cmd)->getActor());
    ASSERT_NE(mtlCmd->gpuCommandBufferObj(), nullptr);
    MTLCommandBuffer* recorded = mtlCmd->gpuCommandBufferObj()->mtlCommandBuffer;
    ASSERT_NE(recorded, nullptr);
    // Kept alive while its recorded passes and draws are inspected, and let go before the submit.
    recorded->retain();
    const auto passes = recorded->hostPassDescriptors();
    const auto draws = recorded->hostDraws();
    // A single descriptor confirms the merge on the Metal side too; the present's copy adds no
    // render pass.
    ASSERT_EQ(passes.size(), 1U);
    auto* colorAttachment = const_cast<MTLRenderPassDescriptor*>(passes[0])->colorAttachments(0);
    EXPECT_EQ(colorAttachment->loadAction(), MTLLoadActionClear);
    EXPECT_EQ(colorAttachment->storeAction(), MTLStoreActionStore) << "the presented colour is kept";
    auto* depthAttachment = const_cast<MTLRenderPassDescriptor*>(passes[0])->depthAttachment();
    EXPECT_EQ(depthAttachment->loadAction(), MTLLoadActionClear);
    EXPECT_EQ(depthAttachment->storeAction(), MTLStoreActionDontCare) << "nobody reads the depth afterwards";
    ASSERT_EQ(draws.size(), 1U);
    EXPECT_EQ(draws[0]->vertexCount, 3U);
    EXPECT_TRUE(draws[0]->viewportSet);
    EXPECT_DOUBLE_EQ(draws[0]->viewport.width, kWidth);
    recorded->release();

    device->getQueue()->submit(&cmd, 1);
    device->present();
    // Counted after reset() has handed the frame's objects back. The first frame fills the pools,
    // and later frames must be served from them without growing the sum.
    const size_t pooled = Texture::Allocator::getInstance().pooledCount() +
                          RenderPass::Allocator::getInstance().pooledCount() +
                          Framebuffer::Allocator::getInstance().pooledCount();
    if (frame == 0) {
      pooledAfterFirst = pooled;
    } else {
      EXPECT_EQ(pooled, pooledAfterFirst) << "a steady frame creates no device objects";
      EXPECT_EQ(pipelines.size(), 1U);
    }
  }

  // Presenting is asynchronous, so the image is read only once all three presents beyond the
  // starting count have arrived.
  ASSERT_TRUE(view.layer()->hostWaitForPresentCount(presentsBefore + kFrames, 10000));
  CAMetalLayerImage image;
  ASSERT_TRUE(view.layer()->hostCopyLastPresentedImage(image));
  ASSERT_EQ(image.bytes.size(), static_cast<size_t>(kWidth) * kHeight * 4);
  // Blue, green, red, alpha, blitted into the swapchain image: the yellow triangle over the render pass's
  // clear. Its corners (-0.5, -0.5), (0.5, -0.5), (0, 0.5) in clip space are pixels (16, 36), (48, 36) and
  // (32, 12): half of 32 x 24, 384 pixel centres (give or take its edges), round its centroid (32, 28).
  size_t yellow = 0;
  // Counts pixels that are neither exactly yellow nor exactly the clear colour. It must stay zero,
  // so a blended edge or a wrongly converted channel fails the test.
  size_t other = 0;
  for (size_t i = 0; i < image.bytes.size(); i += 4) {
    const bool isYellow = image.bytes[i] == 0 && image.bytes[i + 1] == 255 && image.bytes[i + 2] == 255;
    const bool isClear = image.bytes[i] == 204 && image.bytes[i + 1] == 102 && image.bytes[i + 2] == 51;
    yellow += isYellow;
    other += !isYellow && !isClear;
    EXPECT_EQ(image.bytes[i + 3], 255);
  }
  EXPECT_EQ(other, 0U);
  EXPECT_NEAR(static_cast<double>(yellow), 384.0, 24.0);
  // Rows are tightly packed, as the size check above established. Pixel (32, 28) starts at byte
  // (28 x 64 + 32) x 4 = 7296.
  auto at = [&image](unsigned x, unsigned y) { return image.bytes.data() + (static_cast<size_t>(y) * kWidth + x) * 4; };
  // Byte 2 is red, 255 in the triangle against 51 in the clear; byte 0 is blue, 0 against 204.
  EXPECT_EQ(at(32, 28)[2], 255) << "the centroid is yellow";
  EXPECT_EQ(at(32, 28)[0], 0);
  // The third point lies in the triangle's bounding box but outside the triangle. Were the image
  // upside down, the wide edge would run along row 12 and cover this pixel, while the centroid
  // check would still pass.
  for (const auto& corner : {std::make_pair(0U, 0U), std::make_pair(kWidth - 1, kHeight - 1), std::make_pair(16U, 12U)}) {
    EXPECT_EQ(at(corner.first, corner.second)[0], 204) << corner.first << "," << corner.second << " keeps the clear";
  }
  // An empty variable counts as unset. When set it is the whole output path; otherwise the image
  // goes into a new temporary directory.
  const char* out = std::getenv("QUARN_FRAME_GRAPH_PNG");
  const std::string dir = out && *out ? std::string() : qn::test::makeTempDir("frame-graph");
  const std::string path = out && *out ? out : dir + "/frame_graph.png";
  EXPECT_TRUE(view.layer()->hostSaveLastPresentedImagePNG(path));
  EXPECT_EQ(MTLHostValidationTotal(), 0U) << MTLHostLastValidationMessage();

  // With an age limit of 0 the pools drop every object not in use. This has to happen while the
  // device that created them still exists.
  FrameGraph::collectGarbage(0);
  for (auto& p : pipelines) {
    p.second->destroy();
    p.second->release();
  }
  ia->destroy();
  ia->release();
  vertices->destroy();
  vertices->release();
  shader->destroy();
  shader->release();
  // The swapchain was never given a reference through held(), so it is deleted directly.
  swapchain->destroy();
  delete swapchain;
  device->destroy();
  device->release();
  gfx::unregisterNativeHandle(view.handle());
}

}  // namespace
}  // namespace framegraph
}  // namespace qn
