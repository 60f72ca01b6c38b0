// The root end to end on the device made by device creation (the Metal device inside the agent, on its
// device thread) over a host view: _initialize makes the swapchain and main window; a pipeline clearing
// each camera's target draws N frames, and the last presented image is the highest-priority camera's
// clear colour. The image is saved as a PNG.
#include "support/TempDir.h"
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "SceneGraphRig.h"
#include "ViewSupport.h"
#include "quartzcore/CAMetalLayer.h"
#include "renderer/gfx-agent/DeviceAgent.h"
#include "renderer/gfx-agent/GFXDeviceManager.h"
#include "renderer/gfx-base/GFXNativeHandles.h"
#include "renderer/gfx-metal/MTLDevice.h"
#include "scene/RenderWindow.h"

namespace qn {
namespace {

TEST(RootOnMetal, FramesPresentTheHighestPriorityCamerasClearColour) {
  gfx::registerMetalDevice();
  gfx::DeviceManager::useDeviceThread = true;
  gfx::Device* device = gfx::DeviceManager::create();
  ASSERT_NE(device, nullptr);
  ASSERT_NE(dynamic_cast<gfx::DeviceAgent*>(device), nullptr);

  constexpr uint32_t kWidth = 48;
  constexpr uint32_t kHeight = 32;
  test::TestView view;
  gfx::registerNativeHandle(view.handle());
  {
    test::PlatformWindows windows;
    windows.manager().add(1, kWidth, kHeight, view.handle());
    Root root(device);
    root._initialize();
    scene::RenderWindow* main = root.getMainWindow();
    ASSERT_NE(main, nullptr);
    ASSERT_NE(main->getSwapchain(), nullptr);
    EXPECT_EQ(main->getWidth(), kWidth);
    EXPECT_EQ(main->getHeight(), kHeight);
    ASSERT_NE(main->getFramebuffer(), nullptr);

    IntrusivePtr<test::ClearingPipeline> ppl(new test::ClearingPipeline());
    ASSERT_TRUE(root.setRenderPipeline(ppl.get()));

    auto addCamera = [&](const char* name, uint32_t priority, gfx::Color color) {
      IntrusivePtr<scene::Camera> camera(root.createCamera());
      scene::ICameraInfo info;
      info.projection = scene::CameraProjection::PERSPECTIVE;
      info.name = name;
      info.priority = priority;
      info.window = main;
      camera->initialize(info);
      camera->setEnabled(true);
      camera->setClearColor(color);
      return camera;
    };
    // Collected high priority first; the frame sorts them so the blue camera clears last.
    auto blue = addCamera("blue", 5, gfx::Color{0.F, 0.2F, 1.F, 1.F});
    auto red = addCamera("red", 1, gfx::Color{1.F, 0.F, 0.F, 1.F});

    CAMetalLayer* layer = view.layer();
    const uint64_t before = layer->hostPresentCount();
    constexpr int kFrames = 4;
    for (int i = 0; i < kFrames; ++i) {
      device->frameSync();
      root.frameMove(1.F / 60.F, i + 1);
    }
    ASSERT_TRUE(layer->hostWaitForPresentCount(before + kFrames, 10000));
    EXPECT_EQ(layer->hostPresentCount(), before + kFrames);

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
    const char* out = std::getenv("QUARN_ROOT_FRAME_PNG");
    const std::string path = out && *out ? out : qn::test::makeTempDir("root-frame") + "/root_frame.png";
    EXPECT_TRUE(layer->hostSaveLastPresentedImagePNG(path));

    blue = nullptr;
    red = nullptr;
    root.destroy();
  }
  device->destroy();
  device->release();
  gfx::unregisterNativeHandle(view.handle());
}

}  // namespace
}  // namespace qn
