// The root's director events and the fast camera calls over a root built by script on the recording device:
// the events of each rendered frame in their order, a missing method logged once per VM while rendering
// goes on, the render scene's root, and each camera call against the native camera.
#include <cmath>
#include <string>
#include <vector>

#include "base/ErrorTally.h"
#include "bindings/manual/jsb_conversions_gfx.h"
#include "bindings/manual/jsb_conversions_scene.h"

#include "RecordingDevice.h"
#include "SceneModuleRig.h"
#include "SceneGraphRig.h"
#include "core/Root.h"
#include "geometry/Ray.h"
#include "scene/Camera.h"

namespace {

using namespace ::qn::test;

class RootEvents : public SceneModuleTest {
 protected:
  void addRegistrations() override {
    SceneModuleTest::addRegistrations();
    engine->addRegisterCallback(register_all_scene_manual);
  }
  void SetUp() override {
    SceneModuleTest::SetUp();
    platform.manager().add(1, 64, 48);
    device = new qn::test::RecordingDevice();
    device->capsToReport() = qn::test::RootRig::defaultCaps();
    device->initialize(qn::gfx::DeviceInfo());
    se::Value dev;
    ASSERT_TRUE(native_ptr_to_sevalue(static_cast<qn::gfx::Device*>(device), &dev));
    setGlobal("dev", dev);
    run("globalThis.root = new jsb.Root(dev); root._initialize(null);"
        "globalThis.eye = new jsb.Node('eye'); eye.setPositionInternal(0, 0, 10, false);"
        "globalThis.rs = root.createScene({name: 'level'}); globalThis.cam = root.createCamera();"
        "cam.initialize({name: 'main', node: eye, window: root.mainWindow, priority: 0, projection: 1});"
        "cam.clearFlag = 1; rs.addCamera(cam); cam.enabled = true;");
    root = qn::Root::getInstance();
    ASSERT_NE(root, nullptr);
    clearing = new qn::test::ClearingPipeline();
    ASSERT_TRUE(root->setRenderPipeline(clearing.get()));
    lines();
  }
  void TearDown() override {
    root->setRenderPipeline(nullptr);
    run("rs.removeCamera(cam); root.destroyScene(rs); root.destroyWindows(); cam = undefined; rs = undefined;"
        "root.destroy(); globalThis.root = undefined; globalThis.dev = undefined;");
    collectAll();
    SceneModuleTest::TearDown();
    device->destroy();
    device->release();
  }
  size_t clears() {
    size_t n = 0;
    for (const auto& l : device->log()->lines()) n += l.find("beginRenderPass(") != std::string::npos ? 1 : 0;
    device->log()->clear();
    return n;
  }

  qn::test::PlatformWindows platform;
  qn::test::RecordingDevice* device{nullptr};
  qn::Root* root{nullptr};
  qn::IntrusivePtr<qn::test::ClearingPipeline> clearing;
};

TEST_F(RootEvents, DirectorEventsComeInFrameOrder) {
  run("globalThis.seen = [];"
      "['_onDirectorBeforeCommit', '_onDirectorBeforeRender', '_onDirectorAfterRender', '_onDirectorPipelineChanged']"
      ".forEach(function(m) { root[m] = function() { seen.push(m.slice(11) + ':' + root.frameCount); }; });"
      "root._registerListeners();");
  EXPECT_TRUE(yes("rs.root === jsb.Root.getInstance() && rs.root === root"));
  device->log()->clear();
  run("root.frameMove(0.25, 1); root.frameMove(0.25, 2);");
  EXPECT_EQ(str("seen.join()"), "BeforeCommit:1,BeforeRender:1,AfterRender:1,BeforeCommit:2,BeforeRender:2,AfterRender:2");
  EXPECT_EQ(clears(), 2U);
  // Installed twice: each event calls its method twice, still in frame order.
  run("seen.length = 0; root._registerListeners(); root.frameMove(0.25, 3);");
  EXPECT_EQ(str("seen.join()"),
            "BeforeCommit:3,BeforeCommit:3,BeforeRender:3,BeforeRender:3,AfterRender:3,AfterRender:3");
  EXPECT_EQ(clears(), 1U);
  // A frame without a camera renders nothing and fires nothing.
  run("seen.length = 0; cam.enabled = false; root.frameMove(0.25, 4); cam.enabled = true;");
  EXPECT_EQ(str("seen.join()"), "");
  EXPECT_EQ(lines(), Lines{});
  // Without the after-render method: the line once for this VM, though it is missed per listener and frame;
  // rendering goes on, and the calls missed are counted.
  const auto missedBefore = [] {
    for (const auto& hook : qn::missingHookCalls()) {
      if (hook.first == "_onDirectorAfterRender") return hook.second;
    }
    return uint64_t{0};
  };
  const uint64_t before = missedBefore();
  run("delete root._onDirectorAfterRender; seen.length = 0; root.frameMove(0.25, 5); root.frameMove(0.25, 6);");
  const std::string missing =
      "[SE_ERROR]  (bindings/jswrapper/v8/ScriptEngine, #): _onDirectorAfterRender is not a function: undefined";
  EXPECT_EQ(lines(), (Lines{missing}));
  EXPECT_EQ(missedBefore() - before, 4U);
  EXPECT_EQ(clears(), 2U);
  EXPECT_TRUE(yes("seen.length === 8"));
}

// Every fast camera call against the native camera, through the registered float array.
TEST_F(RootEvents, FastCameraCallsMatchTheNativeCamera) {
  run("root.frameMove(0.25, 1); jsb.Node._setTempFloatArray(globalThis.tmp = new ArrayBuffer(72));"
      "globalThis.f = new Float32Array(tmp); globalThis.out = function(k) { return Array.prototype.slice.call(f, 0, k); };");
  auto* camera = static_cast<qn::scene::Camera*>(run("cam").toObject()->getPrivateData());
  ASSERT_NE(camera, nullptr);
  const auto floats = [&](int k) {
    std::vector<float> v(k);
    se::Value a = run("out(" + std::to_string(k) + ")");
    for (int i = 0; i < k; ++i) {
      se::Value e;
      a.toObject()->getArrayElement(i, &e);
      v[i] = e.toFloat();
    }
    return v;
  };
  const auto mat = [](const qn::Mat4& m) { return std::vector<float>(m.m, m.m + 16); };
  qn::geometry::Ray ray;
  camera->screenPointToRay(&ray, 10, 20);
  const qn::Vec3 world = camera->screenToWorld(qn::Vec3(10, 20, 0.5F));
  const qn::Vec3 screen = camera->worldToScreen(qn::Vec3(1, 2, 3));
  qn::Mat4 m;
  for (int i = 0; i < 16; ++i) m.m[i] = static_cast<float>(i % 5) * 0.5F;
  const qn::Mat4 toScreen = camera->worldMatrixToScreen(m, 64, 48);
  struct Case {
    const char* call;
    std::vector<float> expected;
  };
  const Case cases[] = {
      {"f.set([10, 20]); cam.screenPointToRay()", {ray.o.x, ray.o.y, ray.o.z, ray.d.x, ray.d.y, ray.d.z}},
      {"f.set([10, 20, 0.5]); cam.screenToWorld()", {world.x, world.y, world.z}},
      {"f.set([1, 2, 3]); cam.worldToScreen()", {screen.x, screen.y, screen.z}},
      {"for (var i = 0; i < 16; ++i) f[i] = (i % 5) * 0.5; f[16] = 64.9; f[17] = 48.2; cam.worldMatrixToScreen()",
       mat(toScreen)},
      {"cam.getMatView()", mat(camera->getMatView())},
      {"cam.getMatProj()", mat(camera->getMatProj())},
      {"cam.getMatProjInv()", mat(camera->getMatProjInv())},
      {"cam.getMatViewProj()", mat(camera->getMatViewProj())},
      {"cam.getMatViewProjInv()", mat(camera->getMatViewProjInv())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    run(std::string("f.fill(-7); ") + c.call);
    const std::vector<float> got = floats(static_cast<int>(c.expected.size()));
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-4F) << i;
  }
  // The view matrix is not all zeros: the camera sits at z 10.
  EXPECT_NEAR(camera->getMatView().m[14], -10.F, 1e-4F);
  EXPECT_EQ(lines(), Lines{});
}

}  // namespace
