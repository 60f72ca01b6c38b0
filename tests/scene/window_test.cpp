// Render window: cameras in stable priority order, one entry per camera, extraction of enabled cameras, and
// resize of screen and off-screen windows with the device orientation.
#include <gtest/gtest.h>

#include "RenderSceneRig.h"
#include "renderer/gfx-base/GFXSwapchain.h"
#include "renderer/gfx-base/GFXTexture.h"
#include "scene/Camera.h"
#include "scene/RenderWindow.h"

namespace qn {
namespace {

using scene::Camera;

std::vector<std::string> names(const scene::RenderWindow* w) {
  std::vector<std::string> out;
  for (const auto& c : w->getCameras()) out.push_back(c->getName());
  return out;
}

TEST(RenderWindow, CamerasInStablePriorityOrder) {
  test::SceneRig rig;
  scene::RenderWindow* w = rig.mainWindow();
  auto make = [&](const char* name, uint32_t priority) {
    IntrusivePtr<Camera> c(rig.root().createCamera());
    scene::ICameraInfo info;
    info.projection = scene::CameraProjection::PERSPECTIVE;
    info.name = name;
    info.priority = priority;
    info.window = w;
    c->initialize(info);
    return c;
  };
  auto a = make("a1", 1);
  auto b = make("b0", 0);
  auto c = make("c1", 1);
  EXPECT_EQ(names(w), (std::vector<std::string>{"b0", "a1", "c1"}));
  const uint32_t refs = a->getRefCount();
  w->attachCamera(a.get());  // already listed: one entry, one reference
  EXPECT_EQ(w->getCameras().size(), 3U);
  EXPECT_EQ(a->getRefCount(), refs);
  // A priority change re-sorts; equal priorities keep their attachment order.
  b->setPriority(5);
  EXPECT_EQ(names(w), (std::vector<std::string>{"a1", "c1", "b0"}));

  // Only enabled cameras are extracted, and only they are updated.
  a->setEnabled(true);
  b->setEnabled(true);
  std::vector<Camera*> out;
  w->extractRenderCameras(out);
  EXPECT_EQ(out, (std::vector<Camera*>{a.get(), b.get()}));
  EXPECT_EQ(c->getUpdateCount(), 0U);
  EXPECT_EQ(a->getUpdateCount(), 1U);

  // Detach leaves the list; the camera keeps its window pointer.
  a->detachCamera();
  EXPECT_EQ(names(w), (std::vector<std::string>{"c1", "b0"}));
  EXPECT_EQ(a->getWindow(), w);
  for (auto& cam : {a, b, c}) cam->destroy();
  EXPECT_TRUE(w->getCameras().empty());
}

TEST(RenderWindow, ResizeFollowsOrientationAndTellsTheCameras) {
  test::SceneRig rig(test::RootRig::defaultCaps(), 64, 48);
  scene::RenderWindow* w = rig.mainWindow();
  auto camera = rig.makeCamera("c");
  struct Case {
    int degrees;
    gfx::SurfaceTransform transform;
  };
  const Case cases[] = {{90, gfx::SurfaceTransform::ROTATE_90},
                        {180, gfx::SurfaceTransform::ROTATE_180},
                        {-90, gfx::SurfaceTransform::ROTATE_270},
                        {0, gfx::SurfaceTransform::IDENTITY},
                        {45, gfx::SurfaceTransform::IDENTITY}};
  for (const Case& c : cases) {
    rig.setOrientation(c.degrees);
    w->resize(640, 480);
    EXPECT_EQ(w->getSwapchain()->getSurfaceTransform(), c.transform) << c.degrees;
    // The window takes the swapchain's image size; the cameras get the arguments.
    EXPECT_EQ(w->getWidth(), w->getSwapchain()->getColorTexture()->getWidth());
    EXPECT_EQ(camera->getWidth(), 640U);
    EXPECT_EQ(camera->getHeight(), 480U);
  }

  // An off-screen window resizes its own attachments.
  scene::IRenderWindowInfo info;
  info.width = 32;
  info.height = 16;
  gfx::ColorAttachment color;
  color.format = gfx::Format::RGBA8;
  info.renderPassInfo.colorAttachments.push_back(color);
  scene::RenderWindow* off = rig.root().createWindow(info);
  ASSERT_NE(off, nullptr);
  ASSERT_EQ(off->getColorTextures().size(), 1U);
  EXPECT_EQ(off->getDepthStencilTexture(), nullptr);  // no depth-stencil format: none made
  off->resize(100, 50);
  EXPECT_EQ(off->getWidth(), 100U);
  EXPECT_EQ(off->getColorTextures()[0]->getWidth(), 100U);
  camera->destroy();
}

}  // namespace
}  // namespace qn
