// The first frame end to end: the device made by device creation (the Metal device inside the agent, on its
// device thread), a swapchain on a view's CAMetalLayer, a render pass clearing the screen to a colour, a draw,
// submit and present; the presented image is read back from the layer and saved as a PNG. Frames after it:
// the device's counters read between them on the game's thread.
#include "support/TempDir.h"
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <type_traits>
#include <vector>

#include "ViewSupport.h"
#include "metal/MTLValidation.h"
#include "quartzcore/CAMetalLayer.h"
#include "renderer/gfx-agent/DeviceAgent.h"
#include "renderer/gfx-agent/GFXDeviceManager.h"
#include "renderer/gfx-base/GFXNativeHandles.h"
#include "renderer/gfx-metal/MTLDevice.h"

namespace qn {
namespace gfx {
namespace {

constexpr const char* kVS = R"(
layout(location = 0) in vec2 a_position;
void main() { gl_Position = vec4(a_position, 0.0, 1.0); }
)";
constexpr const char* kFS = R"(
precision mediump float;
layout(location = 0) out vec4 o_color;
void main() { o_color = vec4(1.0, 1.0, 0.0, 1.0); }
)";

// Takes a reference on reference-counted objects; other objects (the swapchain) are owned outright.
template <typename T>
T* held(T* object) {
  if constexpr (std::is_base_of<RefCounted, T>::value) {
    if (object) object->addRef();
  }
  return object;
}
template <typename T>
void drop(T*& object) {
  if (!object) return;
  object->destroy();
  if constexpr (std::is_base_of<RefCounted, T>::value) {
    object->release();
  } else {
    delete object;
  }
  object = nullptr;
}

// The device made by device creation (the Metal device inside the agent), a swapchain on a view's layer and
// what a frame clearing it and drawing one triangle needs.
struct TriangleScene {
  static constexpr uint32_t kWidth = 64;
  static constexpr uint32_t kHeight = 48;

  TriangleScene() {
    registerMetalDevice();
    DeviceManager::useDeviceThread = true;
    MTLHostResetValidationCounts();
    device = DeviceManager::create();
    if (!device) return;
    registerNativeHandle(view.handle());
    SwapchainInfo swapchainInfo;
    swapchainInfo.windowHandle = view.handle();
    swapchainInfo.width = kWidth;
    swapchainInfo.height = kHeight;
    swapchain = held(device->createSwapchain(swapchainInfo));
    if (!swapchain) return;

    RenderPassInfo passInfo;
    ColorAttachment color;
    color.format = Format::BGRA8;
    color.loadOp = LoadOp::CLEAR;
    color.storeOp = StoreOp::STORE;
    passInfo.colorAttachments.push_back(color);
    passInfo.depthStencilAttachment.format = Format::DEPTH_STENCIL;
    passInfo.depthStencilAttachment.depthStoreOp = StoreOp::DISCARD;
    passInfo.depthStencilAttachment.stencilStoreOp = StoreOp::DISCARD;
    pass = held(device->createRenderPass(passInfo));
    FramebufferInfo fboInfo;
    fboInfo.renderPass = pass;
    fboInfo.colorTextures = {swapchain->getColorTexture()};
    fboInfo.depthStencilTexture = swapchain->getDepthStencilTexture();
    fbo = held(device->createFramebuffer(fboInfo));

    Attribute position;
    position.name = "a_position";
    position.format = Format::RG32F;
    ShaderInfo shaderInfo;
    shaderInfo.name = "first-frame";
    shaderInfo.stages = {{ShaderStageFlagBit::VERTEX, kVS}, {ShaderStageFlagBit::FRAGMENT, kFS}};
    shaderInfo.attributes = {position};
    shader = held(device->createShader(shaderInfo));
    PipelineStateInfo pipelineInfo;
    pipelineInfo.shader = shader;
    pipelineInfo.renderPass = pass;
    pipelineInfo.inputState.attributes = {position};
    pipeline = held(device->createPipelineState(pipelineInfo));

    BufferInfo bufferInfo;
    bufferInfo.usage = BufferUsageBit::VERTEX;
    bufferInfo.memUsage = MemoryUsageBit::DEVICE | MemoryUsageBit::HOST;
    bufferInfo.size = kVertexBytes;
    bufferInfo.stride = 8;
    vertices = held(device->createBuffer(bufferInfo));
    const float triangle[] = {-0.5F, -0.5F, 0.5F, -0.5F, 0.F, 0.5F};
    vertices->update(triangle, sizeof(triangle));
    InputAssemblerInfo iaInfo;
    iaInfo.attributes = {position};
    iaInfo.vertexBuffers = {vertices};
    ia = held(device->createInputAssembler(iaInfo));
  }
  ~TriangleScene() {
    drop(ia);
    drop(vertices);
    drop(pipeline);
    drop(shader);
    drop(fbo);
    drop(pass);
    drop(swapchain);
    if (device) {
      device->destroy();
      device->release();
      unregisterNativeHandle(view.handle());
    }
  }
  bool ready() const { return device && swapchain && pass && fbo && shader && pipeline && vertices && ia; }

  // One frame: clear, `draws` triangles, submit and present.
  void frame(uint32_t draws) {
    const Color clearColor{0.2F, 0.4F, 0.8F, 1.F};
    device->frameSync();
    device->acquire(&swapchain, 1);
    CommandBuffer* cmd = device->getCommandBuffer();
    cmd->begin();
    cmd->beginRenderPass(pass, fbo, Rect{0, 0, kWidth, kHeight}, &clearColor, 1.F, 0);
    cmd->bindPipelineState(pipeline);
    cmd->bindInputAssembler(ia);
    DrawInfo draw;
    draw.vertexCount = 3;
    for (uint32_t i = 0; i < draws; ++i) cmd->draw(draw);
    cmd->endRenderPass();
    cmd->end();
    device->flushCommands(&cmd, 1);  // hands the recording to the device thread
    device->getQueue()->submit(&cmd, 1);
    device->present();
  }

  static constexpr uint32_t kVertexBytes = 3 * 8;
  test::TestView view;
  Device* device{nullptr};
  Swapchain* swapchain{nullptr};
  RenderPass* pass{nullptr};
  Framebuffer* fbo{nullptr};
  Shader* shader{nullptr};
  PipelineState* pipeline{nullptr};
  Buffer* vertices{nullptr};
  InputAssembler* ia{nullptr};
};

TEST(FirstFrame, ClearsTheScreenDrawsAndPresentsThroughTheAgent) {
  TriangleScene scene;
  ASSERT_NE(scene.device, nullptr);
  Device* device = scene.device;
  ASSERT_NE(dynamic_cast<DeviceAgent*>(device), nullptr);
  ASSERT_NE(QNMTLDevice::getInstance(), nullptr);
  MTLDevice* platform = QNMTLDevice::getInstance()->getMTLDevice();
  ASSERT_TRUE(platform->hostWaitIdle(5000));  // work of earlier users of the platform device has run
  const uint64_t drawsBefore = platform->hostStats().draws;
  ASSERT_TRUE(scene.ready());

  scene.frame(1);

  CAMetalLayer* layer = scene.view.layer();
  ASSERT_TRUE(layer->hostWaitForPresentCount(1, 10000));
  CAMetalLayerImage image;
  ASSERT_TRUE(layer->hostCopyLastPresentedImage(image));
  constexpr uint32_t kWidth = TriangleScene::kWidth;
  constexpr uint32_t kHeight = TriangleScene::kHeight;
  EXPECT_EQ(image.width, kWidth);
  EXPECT_EQ(image.height, kHeight);
  EXPECT_EQ(image.pixelFormat, MTLPixelFormatBGRA8Unorm);
  ASSERT_EQ(image.bytes.size(), static_cast<size_t>(kWidth) * kHeight * 4);
  size_t wrong = 0;
  for (size_t i = 0; i < image.bytes.size(); i += 4) {
    // Blue, green, red, alpha.
    if (image.bytes[i] != 204 || image.bytes[i + 1] != 102 || image.bytes[i + 2] != 51 || image.bytes[i + 3] != 255) {
      ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0u) << "first pixel " << int(image.bytes[0]) << "," << int(image.bytes[1]) << ","
                       << int(image.bytes[2]) << "," << int(image.bytes[3]);
  EXPECT_EQ(device->getNumDrawCalls(), 1u);
  EXPECT_EQ(device->getNumTris(), 1u);
  EXPECT_EQ(platform->hostStats().draws, drawsBefore + 1);

  const char* out = std::getenv("QUARN_FIRST_FRAME_PNG");
  const std::string path = out && *out ? out : qn::test::makeTempDir("first-frame") + "/first_frame.png";
  EXPECT_TRUE(layer->hostSaveLastPresentedImagePNG(path));
  EXPECT_EQ(MTLHostValidationTotal(), 0u) << MTLHostLastValidationMessage();
}

// The frame counters and memory totals are written on the device thread (at each present, at each buffer's
// creation) while a game reads them on its own thread between frames, as a script's `device.numDrawCalls`
// does: every read gives the counts of a finished frame, and once the last frame is on screen its counts.
// (Under the thread sanitizer the reads race with the device thread unless the counts are published.)
TEST(FirstFrame, CountersReadWhileTheDeviceThreadPresentsAreWholeFrames) {
  TriangleScene scene;
  ASSERT_TRUE(scene.ready());
  Device* device = scene.device;
  CommandBuffer* cmd = device->getCommandBuffer();
  constexpr uint32_t kFrames = 12;
  for (uint32_t frame = 1; frame <= kFrames; ++frame) {
    scene.frame(frame % 3 + 1);  // 2, 3, 1, 2, ... triangles
    // The frame just presented or one before it, or none yet: never more than a frame drew.
    EXPECT_LE(device->getNumDrawCalls(), 3u) << "frame " << frame;
    EXPECT_LE(device->getNumTris(), 3u) << "frame " << frame;
    EXPECT_EQ(device->getNumInstances(), 0u) << "frame " << frame;  // draws without instancing count none
    EXPECT_LE(cmd->getNumDrawCalls(), 3u) << "frame " << frame;
    // The vertex buffer was made before the first frame, whose present has run by the second's.
    if (frame > 1) EXPECT_GE(device->getMemoryStatus().bufferSize, TriangleScene::kVertexBytes) << "frame " << frame;
  }
  ASSERT_TRUE(scene.view.layer()->hostWaitForPresentCount(kFrames, 10000));
  const uint32_t lastDraws = kFrames % 3 + 1;
  EXPECT_EQ(device->getNumDrawCalls(), lastDraws);
  EXPECT_EQ(device->getNumTris(), lastDraws);
  EXPECT_EQ(cmd->getNumDrawCalls(), lastDraws);
  EXPECT_EQ(cmd->getNumTris(), lastDraws);
  EXPECT_EQ(MTLHostValidationTotal(), 0u) << MTLHostLastValidationMessage();
}

// Uploads through the agent onto the Metal device: the caller gives one source per layer (a region covering
// three layers takes three), the agent packs each region's layers into one block, and the region after a
// multi-layer one still takes its own source, in both orders. Each layer is read back from the device and
// compared with the bytes the test gave it.
TEST(FirstFrame, MultiLayerRegionsAndTheRegionAfterThemThroughTheAgent) {
  registerMetalDevice();
  DeviceManager::useDeviceThread = true;
  Device* device = DeviceManager::create();
  ASSERT_NE(dynamic_cast<DeviceAgent*>(device), nullptr);
  TextureInfo info;
  info.type = TextureType::TEX2D_ARRAY;
  info.usage = TextureUsageBit::SAMPLED | TextureUsageBit::TRANSFER_DST | TextureUsageBit::TRANSFER_SRC;
  info.format = Format::RGBA8;
  info.width = 2;
  info.height = 2;
  info.layerCount = 4;
  constexpr size_t kLayerBytes = 2 * 2 * 4;
  auto layerBytes = [](uint32_t layer) {
    std::vector<uint8_t> v(kLayerBytes);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(layer * 40 + i + 1);
    return v;
  };
  for (bool multiFirst : {true, false}) {
    SCOPED_TRACE(multiFirst ? "three layers, then one" : "one layer, then three");
    Texture* texture = held(device->createTexture(info));
    ASSERT_NE(texture, nullptr);
    // The multi-layer region covers layers 0-2 (or 1-3), the single one the remaining layer.
    const uint32_t multiBase = multiFirst ? 0 : 1;
    const uint32_t single = multiFirst ? 3 : 0;
    std::vector<std::vector<uint8_t>> multiSources;
    for (uint32_t l = 0; l < 3; ++l) multiSources.push_back(layerBytes(multiBase + l));
    const std::vector<uint8_t> singleSource = layerBytes(single);
    BufferTextureCopy multi;
    multi.texExtent = {2, 2, 1};
    multi.texSubres.baseArrayLayer = multiBase;
    multi.texSubres.layerCount = 3;
    BufferTextureCopy one;
    one.texExtent = {2, 2, 1};
    one.texSubres.baseArrayLayer = single;
    const BufferTextureCopy regions[2] = {multiFirst ? multi : one, multiFirst ? one : multi};
    std::vector<const uint8_t*> sources;
    if (!multiFirst) sources.push_back(singleSource.data());
    for (const auto& m : multiSources) sources.push_back(m.data());
    if (multiFirst) sources.push_back(singleSource.data());
    device->copyBuffersToTexture(sources.data(), texture, regions, 2);
    for (uint32_t layer = 0; layer < 4; ++layer) {
      BufferTextureCopy back;
      back.texExtent = {2, 2, 1};
      back.texSubres.baseArrayLayer = layer;
      std::vector<uint8_t> out(kLayerBytes, 0xCD);
      uint8_t* destinations[] = {out.data()};
      device->copyTextureToBuffers(texture, destinations, &back, 1);
      EXPECT_EQ(out, layerBytes(layer)) << "layer " << layer;
    }
    drop(texture);
  }
  device->destroy();
  device->release();
}

}  // namespace
}  // namespace gfx
}  // namespace qn
