// The render-graph pipeline through the root on the device made by device creation (the Metal device inside
// the agent, on its device thread) over a host view: the root installs the factory's pipeline, each frame
// is described with the builders (a pass clearing the window to the camera's colour) and rendered by
// frameMove; the last presented image is that colour everywhere and is saved as a PNG.
#include <algorithm>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "LayoutGraphWriter.h"
#include "BuiltinPassRig.h"
#include "SceneTestSupport.h"
#include "ViewSupport.h"
#include "core/Root.h"
#include "quartzcore/CAMetalLayer.h"
#include "renderer/gfx-agent/DeviceAgent.h"
#include "renderer/gfx-agent/GFXDeviceManager.h"
#include "renderer/gfx-base/GFXNativeHandles.h"
#include "renderer/gfx-metal/MTLDevice.h"
#include "renderer/pipeline/GlobalDSManager.h"
#include "renderer/pipeline/custom/NativeBuilders.h"
#include "renderer/pipeline/custom/NativePipeline.h"
#include "scene/Camera.h"
#include "scene/RenderScene.h"
#include "scene/RenderWindow.h"
#include "support/TempDir.h"

namespace qn {
namespace {

TEST(RenderGraphRootOnMetal, FramesDescribedWithTheBuildersPresentTheWindowPassClearColour) {
  gfx::registerMetalDevice();
  gfx::DeviceManager::useDeviceThread = true;
  gfx::Device* device = gfx::DeviceManager::create();
  ASSERT_NE(device, nullptr);
  ASSERT_NE(dynamic_cast<gfx::DeviceAgent*>(device), nullptr);

  constexpr uint32_t kWidth = 48;
  constexpr uint32_t kHeight = 32;
  gfx::test::TestView view;
  gfx::registerNativeHandle(view.handle());
  {
    test::PlatformWindows windows;
    windows.manager().add(1, kWidth, kHeight, view.handle());
    Root root(device);
    root._initialize();
    scene::RenderWindow* main = root.getMainWindow();
    ASSERT_NE(main, nullptr);

    pipeline::GlobalDSManager::setDescriptorSetLayout();
    const std::string blob = render::test::writeLayoutGraph(render::test::makeForwardLayoutGraph());
    render::RenderingModule* module =
        render::Factory::init(device, std::vector<uint8_t>(blob.begin(), blob.end()));
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(root.setRenderPipeline(nullptr));
    auto* ppl = dynamic_cast<render::NativePipeline*>(root.getPipeline());
    ASSERT_NE(ppl, nullptr);
    ASSERT_NE(ppl->addRenderWindow("window", gfx::Format::BGRA8, kWidth, kHeight, main), 0xFFFFFFFFU);
    ppl->addDepthStencil("depth", gfx::Format::DEPTH_STENCIL, kWidth, kHeight);

    IntrusivePtr<scene::Camera> camera(root.createCamera());
    scene::ICameraInfo info;
    info.name = "cam";
    info.window = main;
    camera->initialize(info);
    camera->setEnabled(true);
    camera->setClearColor(gfx::Color{0.F, 0.2F, 1.F, 1.F});

    CAMetalLayer* layer = view.layer();
    const uint64_t before = layer->hostPresentCount();
    constexpr int kFrames = 3;
    for (int i = 0; i < kFrames; ++i) {
      ppl->beginSetup();
      {
        std::unique_ptr<render::BasicRenderPassBuilder> pass(ppl->addRenderPass(kWidth, kHeight, "default"));
        pass->addRenderTarget("window", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, camera->getClearColor());
        pass->addDepthStencil("depth", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, 1.F, 0, 6);
        std::unique_ptr<render::RenderQueueBuilder> queue(pass->addQueue(0, "default"));
      }
      device->frameSync();
      root.frameMove(1.F / 60.F, i + 1);
      EXPECT_TRUE(ppl->lastFrameSucceeded) << "frame " << i;
    }
    ASSERT_TRUE(layer->hostWaitForPresentCount(before + kFrames, 10000));

    CAMetalLayerImage image;
    ASSERT_TRUE(layer->hostCopyLastPresentedImage(image));
    ASSERT_EQ(image.width, kWidth);
    ASSERT_EQ(image.height, kHeight);
    ASSERT_EQ(image.pixelFormat, MTLPixelFormatBGRA8Unorm);
    size_t wrong = 0;
    for (size_t i = 0; i + 3 < image.bytes.size(); i += 4) {
      if (image.bytes[i] != 255 || image.bytes[i + 1] != 51 || image.bytes[i + 2] != 0 || image.bytes[i + 3] != 255) {
        ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0U) << "first pixel " << int(image.bytes[0]) << "," << int(image.bytes[1]) << ","
                         << int(image.bytes[2]) << "," << int(image.bytes[3]);
    const char* out = std::getenv("QUARN_RENDER_GRAPH_FRAME_PNG");
    const std::string path =
        out && *out ? out : qn::test::makeTempDir("render-graph-frame") + "/render_graph_frame.png";
    EXPECT_TRUE(layer->hostSaveLastPresentedImagePNG(path));

    camera = nullptr;
    root.destroy();
    render::Factory::destroy(module);
  }
  device->destroy();
  device->release();
  gfx::unregisterNativeHandle(view.handle());
}

// Two planar reflection probes beside a GPU-driven window pass on the Metal device: each probe's texture
// reads back as its own camera's clear colour, and the window as the main camera's.
TEST(RenderGraphRootOnMetal, PlanarProbesClearTheirOwnTexturesBesideAGpuDrivenPass) {
  gfx::registerMetalDevice();
  gfx::DeviceManager::useDeviceThread = true;
  gfx::Device* device = gfx::DeviceManager::create();
  ASSERT_NE(device, nullptr);
  ASSERT_NE(dynamic_cast<gfx::DeviceAgent*>(device), nullptr);

  constexpr uint32_t kWidth = 48;
  constexpr uint32_t kHeight = 32;
  gfx::test::TestView view;
  gfx::registerNativeHandle(view.handle());
  {
    test::PlatformWindows windows;
    windows.manager().add(1, kWidth, kHeight, view.handle());
    Root root(device);
    root._initialize();
    scene::RenderWindow* main = root.getMainWindow();
    ASSERT_NE(main, nullptr);

    pipeline::GlobalDSManager::setDescriptorSetLayout();
    const std::string blob = render::test::writeLayoutGraph(render::test::makeGpuDrivenForwardLayoutGraph());
    render::RenderingModule* module =
        render::Factory::init(device, std::vector<uint8_t>(blob.begin(), blob.end()));
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(root.setRenderPipeline(nullptr));
    auto* ppl = dynamic_cast<render::NativePipeline*>(root.getPipeline());
    ASSERT_NE(ppl, nullptr);
    ASSERT_NE(ppl->addRenderWindow("window", gfx::Format::BGRA8, kWidth, kHeight, main), 0xFFFFFFFFU);
    ppl->addDepthStencil("depth", gfx::Format::DEPTH_STENCIL, kWidth, kHeight);

    scene::RenderScene* rs = root.createScene({"main"});
    IntrusivePtr<scene::Camera> camera(root.createCamera());
    scene::ICameraInfo info;
    info.name = "cam";
    info.window = main;
    camera->initialize(info);
    camera->setEnabled(true);
    camera->attachToScene(rs);
    camera->setClearColor(gfx::Color{0.F, 0.2F, 1.F, 1.F});

    auto probes = std::make_unique<render::test::ProbeRig>(root);
    render::test::ProbeRig::Spec red;
    red.width = 16;
    red.height = 8;
    red.clearColor = {1.F, 0.F, 0.F, 1.F};
    render::test::ProbeRig::Spec green = red;
    green.width = 8;
    green.height = 16;
    green.clearColor = {0.F, 1.F, 0.F, 1.F};
    const scene::ReflectionProbe* probe[] = {&probes->add(red), &probes->add(green)};

    CAMetalLayer* layer = view.layer();
    const uint64_t before = layer->hostPresentCount();
    constexpr int kFrames = 2;
    for (int i = 0; i < kFrames; ++i) {
      ppl->beginSetup();
      ppl->addBuiltinReflectionProbePass(camera.get());
      ppl->addBuiltinGpuCullingPass(camera.get(), "", nullptr);
      {
        std::unique_ptr<render::RenderPassBuilder> pass(
            static_cast<render::NativeRenderPassBuilder*>(ppl->addRenderPass(kWidth, kHeight, "default")));
        pass->addRenderTarget("window", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, camera->getClearColor());
        pass->addDepthStencil("depth", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, 1.F, 0, 6);
        pass->addStorageBuffer("QNDrawIndirectBuffer0", render::AccessType::READ, "QNDrawIndirectBuffer");
        pass->addStorageBuffer("QNDrawInstanceBuffer0", render::AccessType::READ, "QNDrawInstanceBuffer");
        std::unique_ptr<render::RenderQueueBuilder> queue(pass->addQueue(0, "default"));
        std::unique_ptr<render::SceneBuilder> scene(queue->addScene(camera.get(), 0x4000 | 0x1, nullptr));
      }
      device->frameSync();
      root.frameMove(1.F / 60.F, i + 1);
      EXPECT_TRUE(ppl->lastFrameSucceeded) << "frame " << i;
    }
    ASSERT_TRUE(layer->hostWaitForPresentCount(before + kFrames, 10000));

    // Each probe texture holds its own camera's clear colour in every texel.
    const uint8_t expected[2][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}};
    for (int p = 0; p < 2; ++p) {
      SCOPED_TRACE(p);
      gfx::Texture* texture = render::test::ProbeRig::colorTexture(*probe[p]);
      ASSERT_NE(texture, nullptr);
      const uint32_t w = texture->getWidth();
      const uint32_t h = texture->getHeight();
      EXPECT_EQ(w, p == 0 ? 16U : 8U);
      std::vector<uint8_t> texels(static_cast<size_t>(w) * h * 4, 0xCD);
      uint8_t* destinations[] = {texels.data()};
      gfx::BufferTextureCopy region;
      region.texExtent = {w, h, 1};
      device->copyTextureToBuffers(texture, destinations, &region, 1);
      size_t wrong = 0;
      for (size_t i = 0; i + 3 < texels.size(); i += 4) {
        if (std::memcmp(&texels[i], expected[p], 4) != 0) ++wrong;
      }
      EXPECT_EQ(wrong, 0U) << "first texel " << int(texels[0]) << "," << int(texels[1]) << "," << int(texels[2])
                           << "," << int(texels[3]);
    }
    CAMetalLayerImage image;
    ASSERT_TRUE(layer->hostCopyLastPresentedImage(image));
    ASSERT_GE(image.bytes.size(), 4U);
    EXPECT_EQ(int(image.bytes[0]), 255);  // BGRA of (0, 0.2, 1)
    EXPECT_EQ(int(image.bytes[1]), 51);
    EXPECT_EQ(int(image.bytes[2]), 0);

    probes.reset();
    camera = nullptr;
    root.destroy();
    render::Factory::destroy(module);
  }
  device->destroy();
  device->release();
  gfx::unregisterNativeHandle(view.handle());
}

// Two targets cleared by passes of their own and moved into the two slices of an array: in place (the passes
// draw into the array's slice views) or, when the array's size does not fit, as copies. Either way each slice
// reads back its target's clear colour.
TEST(RenderGraphRootOnMetal, TargetsMovedIntoTheSlicesOfAnArrayReadBackFromTheirSlices) {
  gfx::registerMetalDevice();
  gfx::DeviceManager::useDeviceThread = true;
  gfx::Device* device = gfx::DeviceManager::create();
  ASSERT_NE(device, nullptr);
  constexpr uint32_t kWidth = 48;
  constexpr uint32_t kHeight = 32;
  gfx::test::TestView view;
  gfx::registerNativeHandle(view.handle());
  struct Case {
    const char* what;
    uint32_t arraySize;
    bool inPlace;
  };
  for (const Case& c : {Case{"in place", 16, true}, Case{"as copies", 32, false}}) {
    SCOPED_TRACE(c.what);
    test::PlatformWindows windows;
    windows.manager().add(1, kWidth, kHeight, view.handle());
    Root root(device);
    root._initialize();
    scene::RenderWindow* main = root.getMainWindow();
    ASSERT_NE(main, nullptr);
    pipeline::GlobalDSManager::setDescriptorSetLayout();
    const std::string blob = render::test::writeLayoutGraph(render::test::makeForwardLayoutGraph());
    render::RenderingModule* module = render::Factory::init(device, std::vector<uint8_t>(blob.begin(), blob.end()));
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(root.setRenderPipeline(nullptr));
    auto* ppl = dynamic_cast<render::NativePipeline*>(root.getPipeline());
    ASSERT_NE(ppl, nullptr);
    ASSERT_NE(ppl->addRenderWindow("window", gfx::Format::BGRA8, kWidth, kHeight, main), 0xFFFFFFFFU);
    ppl->addRenderTarget("s1", gfx::Format::RGBA8, 16, 16);
    ppl->addRenderTarget("s2", gfx::Format::RGBA8, 16, 16);
    ppl->addTexture("array", gfx::TextureType::TEX2D_ARRAY, gfx::Format::RGBA8, c.arraySize, c.arraySize, 1, 2, 1,
                    gfx::SampleCount::X1,
                    render::ResourceFlags::COLOR_ATTACHMENT | render::ResourceFlags::SAMPLED |
                        render::ResourceFlags::TRANSFER_SRC | render::ResourceFlags::TRANSFER_DST,
                    render::ResourceResidency::OWNED);
    IntrusivePtr<scene::Camera> camera(root.createCamera());
    scene::ICameraInfo info;
    info.name = "cam";
    info.window = main;
    camera->initialize(info);
    camera->setEnabled(true);

    ppl->beginSetup();
    const gfx::Color clears[] = {{1.F, 0.F, 0.F, 1.F}, {0.F, 1.F, 0.F, 1.F}};
    for (uint32_t i = 0; i < 2; ++i) {
      std::unique_ptr<render::BasicRenderPassBuilder> pass(ppl->addRenderPass(16, 16, "shadow"));
      pass->addRenderTarget(i == 0 ? "s1" : "s2", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, clears[i]);
    }
    const auto alloc = ppl->renderGraph.get_allocator();
    std::vector<render::MovePair> moves(2, render::MovePair(alloc));
    for (uint32_t i = 0; i < 2; ++i) {
      moves[i].source = i == 0 ? "s1" : "s2";
      moves[i].target = "array";
      moves[i].mipLevels = 1;
      moves[i].numSlices = 1;
      moves[i].targetFirstSlice = i;
    }
    ppl->addMovePass(moves);
    {
      std::unique_ptr<render::BasicRenderPassBuilder> pass(ppl->addRenderPass(kWidth, kHeight, "default"));
      pass->addRenderTarget("window", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, gfx::Color{0.F, 0.F, 1.F, 1.F});
      pass->addTexture("s2", "qn_shadowMap", nullptr, 0);
    }
    device->frameSync();
    root.frameMove(1.F / 60.F, 1);
    EXPECT_TRUE(ppl->lastFrameSucceeded);
    const auto& resources = ppl->resourceGraph;
    EXPECT_EQ(resources.find("array/s1") != 0xFFFFFFFFU, c.inPlace);
    gfx::Texture* array = resources.getTexture(resources.find("array"));
    ASSERT_NE(array, nullptr);
    device->frameSync();
    for (uint32_t slice = 0; slice < 2; ++slice) {
      std::vector<uint8_t> pixels(16 * 16 * 4, 0);
      uint8_t* out = pixels.data();
      gfx::BufferTextureCopy region;
      region.texExtent = {16, 16, 1};
      region.texSubres = {0, slice, 1};
      device->copyTextureToBuffers(array, &out, &region, 1);
      const uint8_t want[2][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}};
      size_t wrong = 0;
      for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        wrong += std::equal(want[slice], want[slice] + 4, pixels.begin() + static_cast<std::ptrdiff_t>(i)) ? 0 : 1;
      }
      EXPECT_EQ(wrong, 0U) << "slice " << slice << " first pixel " << int(pixels[0]) << "," << int(pixels[1]) << ","
                           << int(pixels[2]) << "," << int(pixels[3]);
    }
    camera = nullptr;
    root.destroy();
    render::Factory::destroy(module);
  }
  device->destroy();
  device->release();
  gfx::unregisterNativeHandle(view.handle());
}

}  // namespace
}  // namespace qn
