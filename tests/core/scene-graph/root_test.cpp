// The root on the recording back end: windows from system windows, the frame with and without pipeline and
// cameras, camera order, timing, pipeline installation and its failures, window events and teardown, and the
// root as the libraries below see it (RootServices).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SceneGraphRig.h"
#include "core/RootServices.h"
#include "core/event/EventBus.h"
#include "core/scene-graph/Scene.h"
#include "renderer/pipeline/DebugView.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "renderer/pipeline/custom/RenderInterfaceTypes.h"
#include "renderer/pipeline/deferred/DeferredPipeline.h"
#include "scene/Camera.h"
#include "scene/Light.h"
#include "scene/Model.h"
#include "scene/PointLight.h"
#include "scene/RenderScene.h"
#include "scene/RenderWindow.h"
#include "scene/Skybox.h"
#include "scene/SpotLight.h"
#include "scene/SubModel.h"
#include "support/LogCapture.h"

namespace qn {
namespace {

using test::RecordingPipeline;
using test::RootRig;

// Looks for the text as a substring of each line, so callers can name just the telling part, such
// as "resize(100x50" without its closing bracket. An empty list gives false; an empty text would
// match the first line whatever it holds.
bool contains(const std::vector<std::string>& lines, const std::string& text) {
  for (const auto& l : lines) {
    if (l.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(Root, WindowsFromTwoSystemWindows) {
  // Window 2 is listed first on purpose: the main window must still turn out to be the one with id
  // 1 and its 64 x 48 size, so it can't simply be the first of the list.
  RootRig rig({{2, 32, 16}, {1, 64, 48}});
  Root& root = *rig.root;
  EXPECT_EQ(Root::getInstance(), &root);
  ASSERT_EQ(root.getWindows().size(), 2U);
  ASSERT_EQ(root.getSwapchains().size(), 2U);
  scene::RenderWindow* main = root.getMainWindow();
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(root.getCurWindow(), main);
  EXPECT_EQ(main->getSwapchain()->getWindowId(), 1U);
  EXPECT_EQ(main->getTitle(), "renderWindow_1");
  EXPECT_EQ(main->getWidth(), 64U);
  EXPECT_EQ(main->getHeight(), 48U);
  // The titles are gathered and searched rather than read by index, so this test doesn't pin the
  // order in which the root keeps its windows.
  std::vector<std::string> titles;
  for (const auto& w : root.getWindows()) titles.push_back(w->getTitle());
  EXPECT_TRUE(std::find(titles.begin(), titles.end(), "renderWindow_2") != titles.end());
  // The main window draws into the swapchain's images through its own pass and framebuffer.
  ASSERT_EQ(main->getColorTextures().size(), 1U);
  EXPECT_EQ(main->getColorTextures()[0].get(), main->getSwapchain()->getColorTexture());
  ASSERT_NE(main->getFramebuffer(), nullptr);
  EXPECT_EQ(main->getFramebuffer()->getColorTextures()[0], main->getSwapchain()->getColorTexture());
  EXPECT_EQ(main->getRenderPass()->getColorAttachments()[0].format, gfx::Format::BGRA8);
  EXPECT_EQ(main->getRenderPass()->getDepthStencilAttachment().format, gfx::Format::DEPTH_STENCIL);

  // Id 0 and a null system window are both refused with null. Neither may leave a window behind,
  // which the final count confirms: two from the rig plus the one made from id 3 gives three.
  EXPECT_EQ(root.createRenderWindowFromSystemWindow(0U), nullptr);
  EXPECT_EQ(root.createRenderWindowFromSystemWindow(static_cast<ISystemWindow*>(nullptr)), nullptr);
  const uint32_t id = Root::createSystemWindow(ISystemWindowInfo{"x", -1, -1, 8, 8, 0, nullptr});
  EXPECT_EQ(id, 3U);
  EXPECT_NE(root.createRenderWindowFromSystemWindow(id), nullptr);
  EXPECT_EQ(root.getWindows().size(), 3U);
}

TEST(Root, OffscreenWindowMakesItsOwnAttachments) {
  RootRig rig;
  scene::IRenderWindowInfo info;
  info.width = 20;
  info.height = 10;
  gfx::ColorAttachment c;
  c.format = gfx::Format::RGBA8;
  // Two colour attachments and no depth-stencil format: the window must make two colour textures
  // and leave the depth-stencil texture null, in the framebuffer as well.
  info.renderPassInfo.colorAttachments = {c, c};
  scene::RenderWindow* w = rig.root->createWindow(info);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->getColorTextures().size(), 2U);
  const auto& ti = w->getColorTextures()[0]->getInfo();
  // The usage is compared as a whole, so a flag too many fails as surely as a missing one. SAMPLED
  // lets shaders read the result and TRANSFER_SRC lets it be copied out.
  EXPECT_EQ(ti.usage, gfx::TextureUsageBit::COLOR_ATTACHMENT | gfx::TextureUsageBit::SAMPLED |
                          gfx::TextureUsageBit::TRANSFER_SRC);
  EXPECT_EQ(ti.width, 20U);
  EXPECT_EQ(w->getDepthStencilTexture(), nullptr);
  EXPECT_EQ(w->getFramebuffer()->getDepthStencilTexture(), nullptr);
  // The camera is attached before the resize, so the new size has to reach both the window's
  // textures and a camera already on it: 20 becomes 40 for each.
  auto* cam = rig.addCamera(w, "off", 0);
  w->resize(40, 30);
  EXPECT_EQ(w->getColorTextures()[1]->getWidth(), 40U);
  EXPECT_EQ(cam->getWidth(), 40U);
  // The count falls back to 1, the rig's own window. From here on the test uses w merely as a
  // value to look up and no longer reads through it.
  rig.root->destroyWindow(w);
  EXPECT_EQ(rig.root->getWindows().size(), 1U);
  EXPECT_EQ(cam->getWindow(), nullptr);  // the destroyed window let go of the camera, the camera of it
  cam->destroy();                        // reaches no dead window
  rig.root->destroyWindow(w);      // unknown now: nothing
}

TEST(Root, FrameWithoutPipelineRendersNothing) {
  RootRig rig;
  // An enabled camera is in place, so the missing pipeline is the sole reason left for the frame
  // to draw nothing.
  rig.addCamera(rig.root->getMainWindow(), "cam", 0);
  int commits = 0;
  rig.root->on<Root::BeforeCommit>([&](Root*) { ++commits; });
  IntrusivePtr<Node> node(new Node("gone"));
  // Destroying a node just queues it; the queue is worked off inside frameMove, even in a frame
  // that renders nothing.
  node->_destroy();
  rig.root->frameMove(0.25F, 1);
  EXPECT_FALSE(node->isValid());  // deferred destruction ran
  // Cameras are collected, and time and frame count advance, before the frame finds that it has no
  // pipeline. It then stops short of BeforeCommit, so neither that event nor any device call
  // follows.
  EXPECT_EQ(rig.root->getCameraList().size(), 1U);
  EXPECT_EQ(rig.root->getFrameCount(), 1U);
  EXPECT_FLOAT_EQ(rig.root->getCumulativeTime(), 0.25F);
  EXPECT_FLOAT_EQ(rig.root->getFrameTime(), 0.25F);
  EXPECT_EQ(commits, 0);
  EXPECT_TRUE(rig.frameLines().empty());
  EXPECT_EQ(rig.device->presentCount(), 0U);
}

TEST(Root, FrameOrderWithPipelineAndCameras) {
  RootRig rig({{1, 64, 48}, {2, 16, 16}});
  Root& root = *rig.root;
  IntrusivePtr<RecordingPipeline> ppl(new RecordingPipeline(rig.device->log()));
  ASSERT_TRUE(root.setRenderPipeline(ppl.get()));
  ASSERT_NE(root.getBatcher2D(), nullptr);

  // No enabled camera: nothing is acquired, rendered or presented.
  std::vector<std::string> events;
  // The three listeners stay registered for the whole test: they must be silent in the frame
  // without cameras and then fire once each per rendered frame.
  root.on<Root::BeforeCommit>([&](Root*) { events.push_back("BeforeCommit"); });
  root.on<Root::BeforeRender>([&](Root*) { events.push_back("BeforeRender"); });
  root.on<Root::AfterRender>([&](Root*) { events.push_back("AfterRender"); });
  // The log is emptied before each measured stretch, so the lines compared come from the frames
  // and not from the setting up.
  rig.device->log()->clear();
  root.frameMove(0.016F, 1);
  EXPECT_TRUE(rig.frameLines().empty());
  EXPECT_TRUE(events.empty());

  // Priorities 2, 1, 1 in collection order (windows in order, then each window's list).
  scene::RenderWindow* w1 = root.getWindows()[0].get();
  scene::RenderWindow* w2 = root.getWindows()[1].get();
  // Collection order is p2, p1a, p1b, while the expected render order is p1a, p1b, p2: lower
  // priorities go first and equal ones keep their collection order. An unstable sort could swap
  // p1a and p1b.
  rig.addCamera(w1, "p2", 2);
  rig.addCamera(w2, "p1a", 1);
  rig.addCamera(w2, "p1b", 1);
  // With priority 0 this camera would be rendered first if being disabled didn't keep it out. Its
  // update count of 0 below shows that it isn't updated either.
  auto* off = rig.addCamera(w2, "disabled", 0);
  off->setEnabled(false);
  rig.root->createScene({"s"});
  scene::RenderScene* rs = root.getScenes()[0].get();
  rig.device->log()->clear();
  constexpr int kFrames = 3;
  for (int f = 0; f < kFrames; ++f) root.frameMove(0.016F, 7 + f);
  // One frame is one acquire that takes both swapchains together, in the root's order, then one
  // render with the sorted cameras, then one present. Acquiring per window or presenting per
  // camera would change these lines.
  const std::vector<std::string> frame = {"device.acquire([" + test::labelOf(root.getSwapchains()[0]) + "," +
                                              test::labelOf(root.getSwapchains()[1]) + "])",
                                          "pipeline.render(p1a,p1b,p2)", "device.present"};
  std::vector<std::string> want;
  // Three frames give the same three lines three times, nine in all. A camera list that wasn't
  // emptied between frames would show up as a longer render line from the second frame on.
  for (int f = 0; f < kFrames; ++f) want.insert(want.end(), frame.begin(), frame.end());
  EXPECT_EQ(rig.frameLines(), want);
  // Nine events in total. The order is compared for the first frame alone; for the later ones just
  // the number counts.
  EXPECT_EQ(events.size(), 3U * kFrames);
  EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 3),
            (std::vector<std::string>{"BeforeCommit", "BeforeRender", "AfterRender"}));
  // The scene was created after the frame without cameras, so it has seen exactly the three frames
  // of the loop. The present count of 3 below does include that earlier frame, which therefore
  // presented nothing.
  EXPECT_EQ(rs->getUpdateCount(), static_cast<uint32_t>(kFrames));
  EXPECT_EQ(off->getUpdateCount(), 0U);
  EXPECT_EQ(rig.device->presentCount(), static_cast<uint32_t>(kFrames));
}

TEST(Root, FrameTiming) {
  RootRig rig;
  Root& root = *rig.root;
  // The sum goes 0.3, 0.6, 0.9, 1.2: the fourth frame is the one that closes the interval,
  // publishes the rate and sets the frame count back to 0. Had it closed a frame earlier, the
  // count would be 1 here.
  for (int i = 0; i < 4; ++i) root.frameMove(0.3F, i);
  EXPECT_EQ(root.getFps(), 4U);  // 1.2 s after four frames
  EXPECT_EQ(root.getFrameCount(), 0U);
  root.frameMove(0.3F, 4);
  EXPECT_EQ(root.getFrameCount(), 1U);
  // Resetting the cumulative time leaves the frame count and the last published rate alone.
  root.resetCumulativeTime();
  EXPECT_EQ(root.getCumulativeTime(), 0.F);
  EXPECT_EQ(root.getFrameCount(), 1U);
  EXPECT_EQ(root.getFps(), 4U);
}

TEST(Root, JointCapacityAndDebugView) {
  struct Case {
    uint32_t vectors;
    uint32_t joints;
  };
  // 200 vectors give 42 joints: 42 x 3 = 126, which leaves 74. By the same sum 1024 would give 950
  // / 3 = 316, but the result is held at 256. At 74 nothing is left, and 73 and 0 must also give 0
  // instead of wrapping round in unsigned arithmetic.
  for (const Case& c : std::vector<Case>{{1024, 256}, {200, 42}, {74, 0}, {73, 0}, {0, 0}}) {
    EXPECT_EQ(Root::jointCapacityFor(c.vectors), c.joints) << c.vectors;
  }
  gfx::DeviceCaps caps;
  // The limit has to be in the caps before the rig builds the root, because the skinning layouts
  // are sized while the root is being set up.
  caps.maxVertexUniformVectors = 200;
  RootRig rig({{1, 8, 8}}, caps);
  // Both the block's own layout and the entry under its name in the local set must show 126
  // elements, 42 joints of three vectors each. If just one were resized, the two descriptions of
  // the same block would disagree.
  EXPECT_EQ(pipeline::UBOSkinning::LAYOUT.members[0].count, 42U * 3);
  EXPECT_EQ(pipeline::localSetLayoutInfos.blocks.at("QNSkinning").members[0].count, 42U * 3);
  pipeline::DebugView* dv = rig.root->getDebugView();
  ASSERT_NE(dv, nullptr);
  EXPECT_EQ(dv->getSingleMode(), 0U);
  EXPECT_TRUE(dv->isLightingWithAlbedo());
  // The mask limits the check to the low 16 bits. All of them set, together with single mode 0 and
  // albedo lighting, is the neutral state, which is why isEnabled is false.
  EXPECT_EQ(dv->getCompositeModeBits() & 0xFFFFU, 0xFFFFU);
  EXPECT_FALSE(dv->isEnabled());
}

TEST(Root, ClassicPipelineInstallation) {
  RootRig rig;
  Root& root = *rig.root;
  class RecordingDeferred : public pipeline::DeferredPipeline {
   public:
    // No frame is run in this test, so the body can stay empty; the installation is what is looked
    // at.
    void render(const std::vector<scene::Camera*>&) override {}
  };
  IntrusivePtr<RecordingDeferred> d(new RecordingDeferred());
  // Bloom is switched on first, so that finding it off afterwards is the work of the installation
  // and not a default.
  d->setBloomEnabled(true);
  ASSERT_TRUE(root.setRenderPipeline(d.get()));
  EXPECT_TRUE(root.isUsingDeferredPipeline());
  EXPECT_FALSE(d->isClusterEnabled());  // the device has no compute shaders
  EXPECT_FALSE(d->isBloomEnabled());
  // The root holds two objects for one installation: the classic pipeline it was given, and the
  // runtime that bridges to it. The classic pipeline points back at that same runtime, and no
  // custom pipeline is reported.
  EXPECT_EQ(root.getClassicPipeline(), d.get());
  EXPECT_EQ(d->getPipelineRuntime(), root.getPipeline());
  EXPECT_EQ(root.getCustomPipeline(), nullptr);

  IntrusivePtr<RecordingPipeline> forward(new RecordingPipeline(rig.device->log()));
  // Installing a second pipeline replaces the first, which must lose its runtime pointer. The
  // test's own reference keeps the old one alive to be asked. The new pipeline is told of the
  // global state once during the installation.
  ASSERT_TRUE(root.setRenderPipeline(forward.get()));
  EXPECT_TRUE(root.isUsingDeferredPipeline());  // never set back
  EXPECT_EQ(d->getPipelineRuntime(), nullptr);
  EXPECT_EQ(forward->stateChanges, 1);

  // The bridge's macros and fixed answers.
  render::PipelineRuntime* rt = root.getPipeline();
  EXPECT_EQ(rt->getMacroInt("absent"), 0);
  EXPECT_EQ(rt->getMacroString("absent"), "");
  rt->setValue("flag", true);
  EXPECT_TRUE(rt->getMacroBool("flag"));
  rt->setMacroString("name", "x");
  // The macro set through the bridge turns up in the classic pipeline's own map, so there is one
  // set of macros and not a second one in the bridge.
  EXPECT_EQ(forward->getMacros().count("name"), 1U);
  EXPECT_EQ(rt->getGeometryRenderer(), nullptr);
  EXPECT_FALSE(rt->isOcclusionQueryEnabled());
  rt->resetRenderQueue(false);
  EXPECT_FALSE(forward->isRenderQueueReset());
  // The scale is stored in the scene data that the bridge and the pipeline share; both return the
  // same pointer. 0.5 has an exact binary form, so plain equality is enough.
  rt->setShadingScale(0.5F);
  EXPECT_EQ(forward->getPipelineSceneData()->getShadingScale(), 0.5F);
  EXPECT_EQ(rt->getPipelineSceneData(), forward->getPipelineSceneData());

  // A value of another type reads as absent, with a warning, instead of throwing.
  test::LogCapture log;
  // The log level is a global setting and has to let warnings through, or the capture would have
  // nothing to count. The three mismatched reads below, two on a string and one on a bool, must
  // each log one line.
  logLevel = LogLevel::WARN;
  EXPECT_EQ(rt->getMacroInt("name"), 0);
  EXPECT_FALSE(rt->getMacroBool("name"));
  EXPECT_EQ(rt->getMacroString("flag"), "");
  EXPECT_EQ(log.lines().size(), 3U);
}

TEST(Root, FailedInstallationsLeaveNoRuntime) {
  // One capture spans the whole test, so the last check compares line counts before and after its
  // call instead of expecting a fixed number.
  test::LogCapture log;
  {
    // Before _initialize there is no main window to activate on.
    test::PlatformWindows windows;
    // There is no rig here, so the test owns the device by hand. The inner block makes the root go
    // away before the device is destroyed and released.
    auto* device = new test::RecordingDevice();
    device->initialize(gfx::DeviceInfo());
    {
      // The root is built directly and left uninitialized, which the rig would not allow.
      Root root(device);
      IntrusivePtr<RecordingPipeline> ppl(new RecordingPipeline(device->log()));
      EXPECT_FALSE(root.setRenderPipeline(ppl.get()));
      EXPECT_EQ(root.getPipeline(), nullptr);
      root.onGlobalPipelineStateChanged();  // scenes only, no runtime to reach
      EXPECT_EQ(ppl->stateChanges, 0);
    }
    device->destroy();
    device->release();
  }
  EXPECT_TRUE(contains(log.lines(), "call _initialize first"));

  RootRig rig;
  Root& root = *rig.root;
  // The false argument sets this pipeline apart from the ones that install elsewhere. With it the
  // installation is refused and has to be undone on both sides: the root forgets pipeline and
  // bridge, and the pipeline forgets its runtime.
  IntrusivePtr<RecordingPipeline> bad(new RecordingPipeline(rig.device->log(), false));
  EXPECT_FALSE(root.setRenderPipeline(bad.get()));
  EXPECT_EQ(root.getClassicPipeline(), nullptr);
  EXPECT_EQ(root.getPipeline(), nullptr);  // the bridge went with the pipeline
  EXPECT_EQ(bad->getPipelineRuntime(), nullptr);
  // With an enabled camera present, a half-installed pipeline would betray itself by a present;
  // the count stays at 0.
  rig.addCamera(root.getMainWindow(), "cam", 0);
  root.frameMove(0.01F, 1);
  EXPECT_EQ(rig.device->presentCount(), 0U);

  // No render-graph pipeline in this build: nothing is installed and the call says so.
  const size_t before = log.lines().size();
  EXPECT_FALSE(root.setRenderPipeline(nullptr));
  EXPECT_EQ(root.getPipeline(), nullptr);
  EXPECT_GT(log.lines().size(), before);
  // The batcher comes with a successful installation, as the frame order test shows, so after
  // these failures there must be none.
  EXPECT_EQ(root.getBatcher2D(), nullptr);
}

TEST(Root, GlobalPipelineStateReachesScenesSkyboxAndPipeline) {
  RootRig rig;
  Root& root = *rig.root;
  scene::RenderScene* rs = root.createScene({"a"});
  // A sub-model without passes still takes the pipeline's macros as its global patches.
  IntrusivePtr<scene::Model> model(new scene::Model());
  model->initSubModel(0, nullptr, nullptr);
  rs->addModel(model.get());
  root.onGlobalPipelineStateChanged();  // no pipeline: no macros to take
  EXPECT_TRUE(model->getSubModels()[0]->getGlobalPatches().empty());

  IntrusivePtr<RecordingPipeline> ppl(new RecordingPipeline(rig.device->log()));
  // The macro is in the pipeline's map before it is installed. The installation itself spreads the
  // state to the scenes, so the model has the patch without a further call.
  ppl->getMacros()["QN_TEST_MACRO"] = MacroValue(true);
  ASSERT_TRUE(root.setRenderPipeline(ppl.get()));
  EXPECT_EQ(model->getSubModels()[0]->getGlobalPatches().count("QN_TEST_MACRO"), 1U);
  IntrusivePtr<scene::Model> skyModel(new scene::Model());
  skyModel->initSubModel(0, nullptr, nullptr);
  auto* sky = ppl->getPipelineSceneData()->getSkybox();
  sky->setModel(skyModel.get());
  root.onGlobalPipelineStateChanged();
  EXPECT_TRUE(skyModel->getSubModels()[0]->getGlobalPatches().empty());  // disabled skybox
  // Enabling the skybox this way stores the flag and notifies nobody, so the patch arrives only
  // with the explicit call after it.
  sky->storeEnabled(true);
  root.onGlobalPipelineStateChanged();
  EXPECT_EQ(skyModel->getSubModels()[0]->getGlobalPatches().count("QN_TEST_MACRO"), 1U);
  // One change from the installation and two from the explicit calls after it. The call made
  // before there was a pipeline doesn't count, and neither setModel nor storeEnabled adds any.
  EXPECT_EQ(ppl->stateChanges, 3);
}

TEST(Root, ScenesModelsAndLights) {
  RootRig rig;
  Root& root = *rig.root;
  scene::RenderScene* a = root.createScene({"a"});
  scene::RenderScene* b = root.createScene({"b"});
  EXPECT_EQ(a->getName(), "a");
  IntrusivePtr<scene::Model> m(new scene::Model());
  a->addModel(m.get());
  // Destroying through the root also takes the model out of its scene. The test's own reference
  // keeps the object alive, so its cleared scene pointer can still be read.
  root.destroyModel(m.get());
  EXPECT_TRUE(a->getModels().empty());
  EXPECT_EQ(m->getScene(), nullptr);
  // Null is accepted and ignored.
  root.destroyModel(nullptr);

  IntrusivePtr<scene::SpotLight> spot(new scene::SpotLight());
  IntrusivePtr<scene::PointLight> point(new scene::PointLight());
  IntrusivePtr<Node> lightNode(new Node("light"));
  spot->setNode(lightNode.get());
  // The two lights come in by different routes: the spot light is just added, while the point
  // light is also attached explicitly and has no node. destroyLight must take either out of the
  // scene's list for its kind.
  b->addSpotLight(spot.get());
  b->addPointLight(point.get());
  point->attachToScene(b);
  root.destroyLight(spot.get());
  root.destroyLight(point.get());
  EXPECT_TRUE(b->getSpotLights().empty());
  EXPECT_TRUE(b->getPointLights().empty());
  EXPECT_EQ(spot->getScene(), nullptr);
  EXPECT_EQ(spot->getNode(), nullptr);  // destroyed

  IntrusivePtr<scene::RenderScene> stranger(new scene::RenderScene());
  // A scene the root didn't create is not in its list, so both of the root's scenes must remain.
  root.destroyScene(stranger.get());
  EXPECT_EQ(root.getScenes().size(), 2U);
  root.destroyScene(a);
  EXPECT_EQ(root.getScenes().size(), 1U);
  root.destroyScenes();
  EXPECT_TRUE(root.getScenes().empty());
}

TEST(Root, WindowDestroyAndRecreateFollowTheWindowId) {
  RootRig rig({{1, 64, 48}, {2, 16, 16}});
  Root& root = *rig.root;
  gfx::Swapchain* s1 = root.getMainWindow()->getSwapchain();
  // The handle is kept so that the surface made after the recreation can be compared with it: the
  // same system window must yield the same handle.
  void* handle = s1->getWindowHandle();
  ASSERT_NE(handle, nullptr);
  events::WindowDestroy::broadcast(9U);  // nobody's id
  EXPECT_EQ(s1->getWindowHandle(), handle);
  rig.device->log()->clear();
  // The event carries the id of a system window, and the swapchain with that id alone responds: it
  // drops its surface and its handle, but the swapchain object itself stays and is used again on
  // recreation.
  events::WindowDestroy::broadcast(1U);
  EXPECT_EQ(s1->getWindowHandle(), nullptr);
  EXPECT_TRUE(contains(rig.lines(), test::labelOf(s1) + ".destroySurface"));
  events::WindowRecreated::broadcast(1U);
  EXPECT_EQ(s1->getWindowHandle(), handle);
  EXPECT_TRUE(contains(rig.lines(), test::labelOf(s1) + ".createSurface"));

  rig.device->log()->clear();
  // The third argument is the window id. Window 2 grows from 16 to 100 while window 1 keeps 64, so
  // the widths add up to 164; the sum spares the test from knowing which index holds which window.
  root.resize(100, 50, 2);
  EXPECT_TRUE(contains(rig.lines(), "resize(100x50"));
  EXPECT_EQ(root.getWindows()[0]->getWidth() + root.getWindows()[1]->getWidth(), 164U);
  root.resize(1, 1, 7);  // no such window
  EXPECT_EQ(root.getWindows()[0]->getWidth() + root.getWindows()[1]->getWidth(), 164U);
}

TEST(Root, DestroyLetsWindowsGoOfSwapchainsAndRunsTwice) {
  RootRig rig;
  Root& root = *rig.root;
  IntrusivePtr<RecordingPipeline> ppl(new RecordingPipeline(rig.device->log()));
  ASSERT_TRUE(root.setRenderPipeline(ppl.get()));
  root.createScene({"s"});
  scene::RenderWindow* main = root.getMainWindow();
  // The window is read after this call, so the teardown has to clear its swapchain pointer without
  // freeing the window itself.
  root.destroy();
  EXPECT_EQ(main->getSwapchain(), nullptr);
  EXPECT_TRUE(root.getSwapchains().empty());
  EXPECT_TRUE(root.getScenes().empty());
  EXPECT_EQ(root.getPipeline(), nullptr);
  EXPECT_EQ(root.getClassicPipeline(), nullptr);
  EXPECT_EQ(root.getBatcher2D(), nullptr);
  EXPECT_EQ(ppl->destroys, 2);  // through the bridge, then directly
  // By now the root has no pipeline left to destroy, so a second call must leave the count at 2.
  root.destroy();
  EXPECT_EQ(ppl->destroys, 2);
  // The window events no longer reach the windows.
  events::WindowDestroy::broadcast(1U);
  // Frames after teardown still run and render nothing.
  root.frameMove(0.01F, 1);
}

TEST(Root, SingletonFollowsTheObject) {
  {
    // The inner block ends the rig's life, and the root's with it. Both static pointers must then
    // be null, since code that asks for the current root would otherwise reach a dead object.
    RootRig rig;
    EXPECT_EQ(Root::getInstance(), rig.root.get());
    EXPECT_EQ(RootServices::current(), rig.root.get());
  }
  EXPECT_EQ(Root::getInstance(), nullptr);
  EXPECT_EQ(RootServices::current(), nullptr);
}

// What the libraries below see of the root through RootServices is the root's own state, as it changes.
TEST(Root, ServicesAreTheRootsState) {
  RootRig rig;
  Root& root = *rig.root;
  // The same object seen through its base class: what is done through one name must be visible
  // through the other.
  RootServices& services = root;
  EXPECT_EQ(services.getDevice(), rig.device);
  EXPECT_EQ(services.getPipeline(), nullptr);
  EXPECT_EQ(services.getMainWindow(), root.getMainWindow());
  ASSERT_NE(services.getMainWindow(), nullptr);
  EXPECT_EQ(services.getTempWindow(), nullptr);

  IntrusivePtr<RecordingPipeline> ppl(new RecordingPipeline(rig.device->log()));
  ASSERT_TRUE(root.setRenderPipeline(ppl.get()));
  ASSERT_NE(root.getPipeline(), nullptr);
  EXPECT_EQ(services.getPipeline(), root.getPipeline());

  scene::IRenderWindowInfo info;
  info.width = 4;
  info.height = 4;
  gfx::ColorAttachment c;
  c.format = gfx::Format::RGBA8;
  info.renderPassInfo.colorAttachments = {c};
  scene::RenderWindow* w = services.createWindow(info);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(root.getWindows().back().get(), w);
  root.setTempWindow(w);
  EXPECT_EQ(services.getTempWindow(), w);
  // The temporary window is cleared before the window is destroyed, so the root isn't left
  // pointing at it.
  root.setTempWindow(nullptr);
  services.destroyWindow(w);
  EXPECT_EQ(root.getWindows().size(), 1U);

  scene::RenderScene* rs = services.createScene({"svc"});
  ASSERT_EQ(root.getScenes().size(), 1U);
  EXPECT_EQ(root.getScenes()[0].get(), rs);
  services.destroyScene(rs);
  EXPECT_TRUE(root.getScenes().empty());

  // The test takes a reference to the camera and lets it go at the end of scope, unlike the window
  // and the scene above, which are destroyed through the services.
  IntrusivePtr<scene::Camera> cam(services.createCamera());
  ASSERT_NE(cam, nullptr);
  EXPECT_EQ(cam->getDevice(), rig.device);

  root.setDevice(nullptr);
  EXPECT_EQ(services.getDevice(), nullptr);
  // The device is put back before the rig is torn down, so the teardown finds the root as the rig
  // built it.
  root.setDevice(rig.device);
  EXPECT_EQ(services.getDevice(), rig.device);
}

// Listeners added through the services run before each render, among the root's own before-render
// listeners in the order they were added, and stop when removed; other events' ids are the root's own.
TEST(Root, ServicesBeforeRenderListenersRunInOrder) {
  RootRig rig;
  Root& root = *rig.root;
  RootServices& services = root;
  IntrusivePtr<RecordingPipeline> ppl(new RecordingPipeline(rig.device->log()));
  ASSERT_TRUE(root.setRenderPipeline(ppl.get()));
  std::vector<std::string> events;
  root.on<Root::BeforeCommit>([&](Root*) { events.push_back("commit"); });
  root.on<Root::BeforeRender>([&](Root*) { events.push_back("root1"); });
  // Added between two of the root's own listeners, so the expected order root1, services, root2
  // holds only if both kinds share one list. The returned id is what removes it later.
  const int32_t svc = services.addBeforeRenderListener([&] { events.push_back("services"); });
  root.on<Root::BeforeRender>([&](Root*) { events.push_back("root2"); });
  root.on<Root::AfterRender>([&](Root*) { events.push_back("after"); });

  root.frameMove(0.016F, 1);  // no camera: no render, no listener
  EXPECT_TRUE(events.empty());

  rig.addCamera(root.getMainWindow(), "cam", 0);
  root.frameMove(0.016F, 2);
  root.frameMove(0.016F, 3);
  const std::vector<std::string> frame = {"commit", "root1", "services", "root2", "after"};
  std::vector<std::string> want = frame;
  want.insert(want.end(), frame.begin(), frame.end());
  EXPECT_EQ(events, want);

  EXPECT_TRUE(services.removeBeforeRenderListener(svc));
  // The id is spent after the first removal, so a second one reports false and changes nothing.
  EXPECT_FALSE(services.removeBeforeRenderListener(svc));
  events.clear();
  root.frameMove(0.016F, 4);
  EXPECT_EQ(events, (std::vector<std::string>{"commit", "root1", "root2", "after"}));

  // A listener that removes itself while the render runs still ran that once.
  int32_t self = -1;
  int runs = 0;
  // The lambda captures self by reference because the id isn't known until the add call has
  // returned. Captured by value it would still be -1, and the listener would never remove itself.
  self = services.addBeforeRenderListener([&] {
    ++runs;
    services.removeBeforeRenderListener(self);
  });
  root.frameMove(0.016F, 5);
  root.frameMove(0.016F, 6);
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace qn
