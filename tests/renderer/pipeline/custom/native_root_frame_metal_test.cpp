// The render-graph pipeline through the root on the device made by device creation (the Metal device inside
// the agent, on its device thread) over a host view: the root installs the factory's pipeline, each frame
// is described with the builders (a pass clearing the window to the camera's colour) and rendered by
// frameMove; the last presented image is that colour everywhere and is saved as a PNG.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "LayoutGraphWriter.h"
#include "BuiltinPassRig.h"
#include "SceneGraphRig.h"
#include "SliceMoves.h"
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

constexpr uint32_t kWidth = 48;
constexpr uint32_t kHeight = 32;

// The Metal device inside the agent (on its device thread) and a host view for its window.
class RenderGraphRootOnMetal : public ::testing::Test {
 protected:
  void SetUp() override {
    gfx::registerMetalDevice();
    gfx::DeviceManager::useDeviceThread = true;
    device = gfx::DeviceManager::create();
    ASSERT_NE(device, nullptr);
    ASSERT_NE(dynamic_cast<gfx::DeviceAgent*>(device), nullptr);
    gfx::registerNativeHandle(view.handle());
  }
  void TearDown() override {
    if (device != nullptr) {
      device->destroy();
      device->release();
    }
    gfx::unregisterNativeHandle(view.handle());
  }

  gfx::Device* device{nullptr};
  test::TestView view;
};

// A root on the view's window with the render-graph pipeline of a layout graph installed, and an enabled
// camera on the main window; `ppl` stays null when anything failed (reported).
struct GraphRoot {
  GraphRoot(gfx::Device* device, test::TestView& view, const test::LayoutGraphDesc& graph) : root(device) {
    windows.manager().add(1, kWidth, kHeight, view.handle());
    root._initialize();
    main = root.getMainWindow();
    pipeline::GlobalDSManager::setDescriptorSetLayout();
    const std::string blob = test::writeLayoutGraph(graph);
    module = render::Factory::init(device, std::vector<uint8_t>(blob.begin(), blob.end()));
    if (main == nullptr || module == nullptr || !root.setRenderPipeline(nullptr)) {
      ADD_FAILURE() << "no main window or no render-graph pipeline installed";
      return;
    }
    camera = root.createCamera();
    scene::ICameraInfo info;
    info.projection = scene::CameraProjection::PERSPECTIVE;
    info.name = "cam";
    info.window = main;
    camera->initialize(info);
    camera->setEnabled(true);
    ppl = dynamic_cast<render::NativePipeline*>(root.getPipeline());
    if (ppl == nullptr) ADD_FAILURE() << "the root's pipeline is not the render graph's";
  }
  ~GraphRoot() {
    camera = nullptr;
    root.destroy();
    if (module != nullptr) render::Factory::destroy(module);
  }

  test::PlatformWindows windows;
  Root root;
  scene::RenderWindow* main{nullptr};
  render::RenderingModule* module{nullptr};
  IntrusivePtr<scene::Camera> camera;
  render::NativePipeline* ppl{nullptr};
};

// Level 0 of one slice of a texture, read back from the device.
std::vector<uint8_t> readBack(gfx::Device* device, gfx::Texture* texture, uint32_t w, uint32_t h,
                              uint32_t slice = 0) {
  std::vector<uint8_t> texels(static_cast<size_t>(w) * h * 4, 0xCD);
  uint8_t* out = texels.data();
  gfx::BufferTextureCopy region;
  region.texExtent = {w, h, 1};
  region.texSubres = {0, slice, 1};
  device->copyTextureToBuffers(texture, &out, &region, 1);
  return texels;
}

// Every 4-byte texel equals `want`; a failure says how many differ and what the first one holds.
::testing::AssertionResult everyTexelIs(const std::vector<uint8_t>& texels, const std::array<uint8_t, 4>& want) {
  size_t wrong = 0;
  for (size_t i = 0; i + 3 < texels.size(); i += 4) {
    if (!std::equal(want.begin(), want.end(), texels.begin() + static_cast<std::ptrdiff_t>(i))) ++wrong;
  }
  if (wrong == 0 && !texels.empty()) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure() << wrong << " of " << texels.size() / 4 << " texels differ";
  if (texels.size() >= 4) {
    failure << "; first " << int(texels[0]) << "," << int(texels[1]) << "," << int(texels[2]) << ","
            << int(texels[3]);
  }
  return failure;
}

TEST_F(RenderGraphRootOnMetal, FramesDescribedWithTheBuildersPresentTheWindowPassClearColour) {
  GraphRoot g(device, view, test::makeForwardLayoutGraph());
  render::NativePipeline* ppl = g.ppl;
  ASSERT_NE(ppl, nullptr);
  Root& root = g.root;
  scene::Camera* camera = g.camera.get();
  ASSERT_NE(ppl->addRenderWindow("window", gfx::Format::BGRA8, kWidth, kHeight, g.main), 0xFFFFFFFFU);
  ppl->addDepthStencil("depth", gfx::Format::DEPTH_STENCIL, kWidth, kHeight);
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
  EXPECT_TRUE(everyTexelIs(image.bytes, {255, 51, 0, 255}));  // BGRA of (0, 0.2, 1)
  const char* out = std::getenv("QUARN_RENDER_GRAPH_FRAME_PNG");
  const std::string path =
      out && *out ? out : qn::test::makeTempDir("render-graph-frame") + "/render_graph_frame.png";
  EXPECT_TRUE(layer->hostSaveLastPresentedImagePNG(path));
}

// Two planar reflection probes beside a GPU-driven window pass on the Metal device: each probe's texture
// reads back as its own camera's clear colour, and the window as the main camera's.
TEST_F(RenderGraphRootOnMetal, PlanarProbesClearTheirOwnTexturesBesideAGpuDrivenPass) {
  GraphRoot g(device, view, test::makeGpuDrivenForwardLayoutGraph());
  render::NativePipeline* ppl = g.ppl;
  ASSERT_NE(ppl, nullptr);
  Root& root = g.root;
  scene::Camera* camera = g.camera.get();
  ASSERT_NE(ppl->addRenderWindow("window", gfx::Format::BGRA8, kWidth, kHeight, g.main), 0xFFFFFFFFU);
  ppl->addDepthStencil("depth", gfx::Format::DEPTH_STENCIL, kWidth, kHeight);
  camera->attachToScene(root.createScene({"main"}));
  camera->setClearColor(gfx::Color{0.F, 0.2F, 1.F, 1.F});

  test::ProbeRig probes(root);
  test::ProbeRig::Spec red;
  red.width = 16;
  red.height = 8;
  red.clearColor = {1.F, 0.F, 0.F, 1.F};
  test::ProbeRig::Spec green = red;
  green.width = 8;
  green.height = 16;
  green.clearColor = {0.F, 1.F, 0.F, 1.F};
  const scene::ReflectionProbe* probe[] = {&probes.add(red), &probes.add(green)};

  CAMetalLayer* layer = view.layer();
  const uint64_t before = layer->hostPresentCount();
  constexpr int kFrames = 2;
  for (int i = 0; i < kFrames; ++i) {
    ppl->beginSetup();
    ppl->addBuiltinReflectionProbePass(camera);
    ppl->addBuiltinGpuCullingPass(camera, "", nullptr);
    {
      std::unique_ptr<render::RenderPassBuilder> pass(
          static_cast<render::NativeRenderPassBuilder*>(ppl->addRenderPass(kWidth, kHeight, "default")));
      pass->addRenderTarget("window", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, camera->getClearColor());
      pass->addDepthStencil("depth", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, 1.F, 0, 6);
      pass->addStorageBuffer("QNDrawIndirectBuffer0", render::AccessType::READ, "QNDrawIndirectBuffer");
      pass->addStorageBuffer("QNDrawInstanceBuffer0", render::AccessType::READ, "QNDrawInstanceBuffer");
      std::unique_ptr<render::RenderQueueBuilder> queue(pass->addQueue(0, "default"));
      std::unique_ptr<render::SceneBuilder> scene(queue->addScene(camera, 0x4000 | 0x1, nullptr));
    }
    device->frameSync();
    root.frameMove(1.F / 60.F, i + 1);
    EXPECT_TRUE(ppl->lastFrameSucceeded) << "frame " << i;
  }
  ASSERT_TRUE(layer->hostWaitForPresentCount(before + kFrames, 10000));

  // Each probe texture holds its own camera's clear colour in every texel.
  const std::array<uint8_t, 4> expected[2] = {{255, 0, 0, 255}, {0, 255, 0, 255}};
  for (int p = 0; p < 2; ++p) {
    SCOPED_TRACE(p);
    gfx::Texture* texture = test::ProbeRig::colorTexture(*probe[p]);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getWidth(), p == 0 ? 16U : 8U);
    EXPECT_TRUE(everyTexelIs(readBack(device, texture, texture->getWidth(), texture->getHeight()), expected[p]));
  }
  CAMetalLayerImage image;
  ASSERT_TRUE(layer->hostCopyLastPresentedImage(image));
  ASSERT_GE(image.bytes.size(), 4U);
  EXPECT_EQ(int(image.bytes[0]), 255);  // BGRA of (0, 0.2, 1)
  EXPECT_EQ(int(image.bytes[1]), 51);
  EXPECT_EQ(int(image.bytes[2]), 0);
}

// Two targets cleared by passes of their own and moved into the two slices of an array: in place (the passes
// draw into the array's slice views) or, when the array's size does not fit, as copies. Either way each slice
// reads back its target's clear colour.
TEST_F(RenderGraphRootOnMetal, TargetsMovedIntoTheSlicesOfAnArrayReadBackFromTheirSlices) {
  struct Case {
    const char* what;
    uint32_t arraySize;
    bool inPlace;
  };
  for (const Case& c : {Case{"in place", 16, true}, Case{"as copies", 32, false}}) {
    SCOPED_TRACE(c.what);
    GraphRoot g(device, view, test::makeForwardLayoutGraph());
    render::NativePipeline* ppl = g.ppl;
    ASSERT_NE(ppl, nullptr);
    ASSERT_NE(ppl->addRenderWindow("window", gfx::Format::BGRA8, kWidth, kHeight, g.main), 0xFFFFFFFFU);
    ppl->addRenderTarget("s1", gfx::Format::RGBA8, 16, 16);
    ppl->addRenderTarget("s2", gfx::Format::RGBA8, 16, 16);
    ppl->addTexture("array", gfx::TextureType::TEX2D_ARRAY, gfx::Format::RGBA8, c.arraySize, c.arraySize, 1, 2, 1,
                    gfx::SampleCount::X1,
                    render::ResourceFlags::COLOR_ATTACHMENT | render::ResourceFlags::SAMPLED |
                        render::ResourceFlags::TRANSFER_SRC | render::ResourceFlags::TRANSFER_DST,
                    render::ResourceResidency::OWNED);

    ppl->beginSetup();
    const gfx::Color clears[] = {{1.F, 0.F, 0.F, 1.F}, {0.F, 1.F, 0.F, 1.F}};
    for (uint32_t i = 0; i < 2; ++i) {
      std::unique_ptr<render::BasicRenderPassBuilder> pass(ppl->addRenderPass(16, 16, "shadow"));
      pass->addRenderTarget(i == 0 ? "s1" : "s2", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, clears[i]);
    }
    test::addSliceMoves(*ppl, {"s1", "s2"}, "array");
    {
      std::unique_ptr<render::BasicRenderPassBuilder> pass(ppl->addRenderPass(kWidth, kHeight, "default"));
      pass->addRenderTarget("window", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, gfx::Color{0.F, 0.F, 1.F, 1.F});
      pass->addTexture("s2", "qn_shadowMap", nullptr, 0);
    }
    device->frameSync();
    g.root.frameMove(1.F / 60.F, 1);
    EXPECT_TRUE(ppl->lastFrameSucceeded);
    const auto& resources = ppl->resourceGraph;
    EXPECT_EQ(resources.find("array/s1") != 0xFFFFFFFFU, c.inPlace);
    gfx::Texture* array = resources.getTexture(resources.find("array"));
    ASSERT_NE(array, nullptr);
    device->frameSync();
    const std::array<uint8_t, 4> want[2] = {{255, 0, 0, 255}, {0, 255, 0, 255}};
    for (uint32_t slice = 0; slice < 2; ++slice) {
      EXPECT_TRUE(everyTexelIs(readBack(device, array, 16, 16, slice), want[slice])) << "slice " << slice;
    }
  }
}

}  // namespace
}  // namespace qn
