// A root built by script over the recording device with host system windows: render windows from a window
// id, from a wrapped system window and from a description; a node tree and a scene; a camera made through
// the root with a clear colour on the main window, attached to a render scene; frames moved by script. The
// test's clearing pipeline clears each camera's window, so the device log shows one clear of that colour
// per frame.
#include <string>
#include <vector>

#include "bindings/manual/jsb_conversions_gfx.h"
#include "bindings/manual/jsb_conversions_scene.h"

#include "RecordingDevice.h"
#include "SceneModuleRig.h"
#include "SceneGraphRig.h"
#include "core/Root.h"
#include "scene/Camera.h"
#include "scene/RenderWindow.h"

namespace {

using namespace ::qn::test;

class RootFrameBindings : public SceneModuleTest {
 protected:
  void SetUp() override {
    SceneModuleTest::SetUp();
    platform.manager().add(1, 64, 48);
    device = new qn::test::RecordingDevice();
    device->capsToReport() = qn::test::RootRig::defaultCaps();
    device->initialize(qn::gfx::DeviceInfo());
    se::Value dev;
    ASSERT_TRUE(native_ptr_to_sevalue(static_cast<qn::gfx::Device*>(device), &dev));
    setGlobal("dev", dev);
  }
  void TearDown() override {
    run("globalThis.root = undefined; globalThis.dev = undefined; globalThis.sys3 = undefined;");
    collectAll();
    SceneModuleTest::TearDown();
    device->destroy();
    device->release();
  }
  // The begin-render-pass lines of the device log (the clears), the log emptied.
  std::vector<std::string> clears() {
    std::vector<std::string> out;
    for (const auto& l : device->log()->lines()) {
      if (l.find("beginRenderPass(") != std::string::npos) out.push_back(l);
    }
    device->log()->clear();
    return out;
  }

  qn::test::PlatformWindows platform;
  qn::test::RecordingDevice* device{nullptr};
};

TEST_F(RootFrameBindings, WindowsFromHostIdsAndDescriptionsAndACameraClearingEachFrame) {
  run("globalThis.root = new jsb.Root(dev); root._initialize(null);");
  auto* root = qn::Root::getInstance();
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(yes("jsb.Root.getInstance() === root && root.device === dev && root.mainWindow !== null"));
  EXPECT_TRUE(yes("root.mainWindow.width === 64 && root.mainWindow.height === 48"));

  // Windows the host adds later: by id, and as the core module's wrapped system window.
  platform.manager().add(2, 32, 16);
  se::Value sys;
  ASSERT_TRUE(qn::kit::wrapPointer(static_cast<qn::ISystemWindow*>(platform.manager().add(3, 8, 4)), &sys));
  setGlobal("sys3", sys);
  // Windows: a host id, an unknown id, a wrapped system window, a description.
  struct Case {
    const char* expr;
    const char* size;  // "WxH", or "null"
  };
  const Case cases[] = {
      {"root.createRenderWindowFromSystemWindow(2)", "32x16"},
      {"root.createRenderWindowFromSystemWindow(99)", "null"},
      {"root.createRenderWindowFromSystemWindow(0)", "null"},
      {"root.createRenderWindowFromSystemWindow(sys3)", "8x4"},
      {"root.createWindow({title: 'off', width: 20, height: 10})", "20x10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expr);
    EXPECT_EQ(str(std::string("(function(w) { return w === null ? 'null' : w.width + 'x' + w.height; })(") + c.expr + ")"),
              c.size);
  }
  EXPECT_EQ(str("root.windows.map(function(w) { return w.width; }).join()"), "64,32,8,20");
  EXPECT_TRUE(yes("root.windows[0] === root.mainWindow"));
  EXPECT_EQ(lines(), Lines{});

  // The scene a game builds: a node tree, a scene, a render scene; the camera through the root.
  run("globalThis.scene = new jsb.Scene('level'); var hero = new jsb.Node('hero'); var eye = new jsb.Node('eye');"
      "scene.addChild(hero); hero.addChild(eye); eye.setPositionInternal(0, 0, 10, false);"
      "globalThis.rs = root.createScene({name: 'level'});"
      "globalThis.cam = root.createCamera();"
      "cam.initialize({name: 'main', node: eye, window: root.mainWindow, priority: 0, projection: 1});"
      "cam.clearFlag = 1; cam.clearColor = {x: 0.25, y: 0.5, z: 0.75, w: 1};"
      "rs.addCamera(cam); cam.enabled = true;");
  EXPECT_EQ(lines(), Lines{});
  auto* cam = static_cast<qn::scene::Camera*>(run("cam").toObject()->getPrivateData());
  EXPECT_EQ(cam->getWindow(), root->getMainWindow());
  EXPECT_TRUE(yes("root.mainWindow.cameras.length === 1 && root.mainWindow.cameras[0] === cam && rs.cameras[0] === cam"));

  // The test's pipeline clears each camera's window.
  qn::IntrusivePtr<qn::test::ClearingPipeline> clearing(new qn::test::ClearingPipeline());
  ASSERT_TRUE(root->setRenderPipeline(clearing.get()));
  device->log()->clear();
  run("for (var f = 1; f <= 3; ++f) root.frameMove(0.25, f);");
  const std::vector<std::string> frames = clears();
  ASSERT_EQ(frames.size(), 3U);  // one clear a frame
  for (const auto& l : frames) EXPECT_NE(l.find("colors=[(0.25,0.5,0.75,1)]"), std::string::npos) << l;
  EXPECT_TRUE(yes("root.frameCount === 3 && root.cumulativeTime === 0.75 && root.frameTime === 0.25"));
  EXPECT_TRUE(yes("root.cameraList.length === 1 && root.cameraList[0] === cam"));
  run("root.resetCumulativeTime();");
  EXPECT_TRUE(yes("root.cumulativeTime === 0"));

  // A disabled camera draws nothing.
  run("cam.enabled = false; root.frameMove(0.25, 4);");
  EXPECT_TRUE(clears().empty());
  EXPECT_EQ(lines(), Lines{});

  root->setRenderPipeline(nullptr);
  run("rs.removeCamera(cam); root.destroyScene(rs); root.destroyWindows(); cam = undefined; rs = undefined; scene = undefined;");
  run("root.destroy();");
}

}  // namespace
