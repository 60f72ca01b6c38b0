// A scene's environment settings activated through the root on the recording back end behind the threaded
// device agent: the pipeline macros they derive, the root notifications, the skybox's maps bound in the
// global descriptor set on the device side, and the global, camera (two cameras sharing one buffer), shadow
// and cascade blocks as the device received them, checked against values computed here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "RenderSceneRig.h"
#include "base/threading/MessageQueue.h"
#include "bindings/jswrapper/SeApi.h"
#include "core/assets/TextureCube.h"
#include "platform/BasePlatform.h"
#include "core/builtin/BuiltinResMgr.h"
#include "core/scene-graph/Scene.h"
#include "core/scene-graph/SceneGlobals.h"
#include "renderer/gfx-agent/DeviceAgent.h"
#include "renderer/gfx-agent/GFXAgent.h"
#include "renderer/gfx-agent/ObjectAgents.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXCommandBuffer.h"
#include "renderer/gfx-base/GFXQueue.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/GlobalDSManager.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "renderer/pipeline/PipelineUBO.h"
#include "scene/Camera.h"
#include "scene/DirectionalLight.h"
#include "scene/Fog.h"
#include "scene/RenderScene.h"
#include "scene/Shadow.h"
#include "scene/Skybox.h"

namespace qn {
namespace {

using pipeline::UBOCamera;
using pipeline::UBOGlobal;
using pipeline::UBOShadow;

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 48;

// A root on the recording device wrapped in the threaded device agent, with a recording classic pipeline.
struct AgentSceneRig {
  AgentSceneRig() : screen(std::make_shared<test::TestScreen>()) {
    platform.manager().add(1, kWidth, kHeight);
    BasePlatform::getPlatform()->registerInterface(screen);
    recording = new test::RecordingDevice();
    gfx::DeviceCaps caps = test::RootRig::defaultCaps();
    caps.uboOffsetAlignment = 256;
    recording->capsToReport() = caps;
    agent = new gfx::DeviceAgent(recording);
    initialized = agent->initialize(gfx::DeviceInfo());
    root = std::make_unique<Root>(agent);
    root->_initialize();
    pipeline = new test::RecordingPipeline(recording->log());
    root->setRenderPipeline(pipeline.get());
  }
  ~AgentSceneRig() {
    root.reset();
    pipeline = nullptr;
    if (initialized) agent->destroy();
    agent->release();
    BasePlatform::getPlatform()->unregisterInterface(screen);
  }
  // Everything posted so far has run on the device thread.
  void sync() const { agent->getMessageQueue()->kickAndWait(); }

  test::PlatformWindows platform;
  std::shared_ptr<test::TestScreen> screen;
  test::RecordingDevice* recording{nullptr};
  gfx::DeviceAgent* agent{nullptr};
  bool initialized{false};
  std::unique_ptr<Root> root;
  IntrusivePtr<test::RecordingPipeline> pipeline;
};

void expectMatNear(const Mat4& got, const Mat4& want, const char* what) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(got.m[i], want.m[i], 1e-4F) << what << " element " << i;
}

class EnvironmentThroughAgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig.initialized);
    engine = se::ScriptEngine::getInstance();
    if (engine == nullptr) engine = new se::ScriptEngine();
    engine->start();
    ASSERT_TRUE(engine->isValid());
    scope = std::make_unique<se::HandleScopeGuard>();
    ASSERT_TRUE(builtins.initBuiltinRes());
  }
  void TearDown() override {
    QNObject::deferredDestroy();
    scope.reset();
    engine->cleanup();
  }

  MacroRecord& macros() { return rig.pipeline->getMacros(); }
  int32_t macroInt(const std::string& name) { return test::macroInt(macros(), name); }
  int macroBool(const std::string& name) { return test::macroBool(macros(), name); }
  int changes() const { return rig.pipeline->stateChanges; }

  AgentSceneRig rig;
  se::ScriptEngine* engine{nullptr};
  std::unique_ptr<se::HandleScopeGuard> scope;
  BuiltinResMgr builtins;
};

TEST_F(EnvironmentThroughAgentTest, SceneGlobalsReachMacrosBindingsAndDeviceBuffers) {
  IntrusivePtr<Scene> world(new Scene("world"));
  SceneGlobals* globals = world->getSceneGlobals();
  ASSERT_NE(globals, nullptr);

  IntrusivePtr<scene::FogInfo> fog(new scene::FogInfo());
  fog->setEnabled(true);
  fog->setType(1);
  fog->setAccurate(true);
  fog->setFogColor(Color(255, 128, 0, 255));
  fog->setFogStart(2.F);
  fog->setFogEnd(40.F);
  fog->setFogDensity(0.3F);
  fog->setFogTop(5.F);
  fog->setFogRange(6.F);
  fog->setFogAtten(7.F);
  globals->setFogInfo(fog.get());

  IntrusivePtr<scene::ShadowsInfo> shadows(new scene::ShadowsInfo());
  shadows->setEnabled(true);
  shadows->setType(0);  // planar
  shadows->setPlaneDirection(Vec3(0.F, 2.F, 0.F));
  shadows->setPlaneHeight(1.5F);
  shadows->setShadowColor(Color(51, 102, 153, 204));
  globals->setShadowsInfo(shadows.get());

  IntrusivePtr<TextureCube> env = test::makeCube(true, 3);
  IntrusivePtr<TextureCube> diffuse = test::makeCube(true, 1);
  IntrusivePtr<scene::SkyboxInfo> sky(new scene::SkyboxInfo());
  sky->_enabled = true;
  sky->_envmapHDR = env;
  sky->_diffuseMapHDR = diffuse;
  sky->_envLightingType = 2;
  globals->setSkyboxInfo(sky.get());

  // An activation tells the root twice: once from the post settings' activation (which always does) and
  // once for the whole; the fog, shadow and skybox settings are applied silently.
  int before = changes();
  world->_activate(true);
  EXPECT_EQ(changes() - before, 2);
  before = changes();
  world->_activate(true);
  EXPECT_EQ(changes() - before, 2);

  // Macros as the settings derive them.
  EXPECT_EQ(macroInt("QN_USE_FOG"), 1);
  EXPECT_EQ(macroInt("QN_USE_ACCURATE_FOG"), 1);
  EXPECT_EQ(macroInt("QN_SHADOW_TYPE"), 1);
  EXPECT_EQ(macroInt("QN_USE_IBL"), 2);  // RGBE environment map
  EXPECT_EQ(macroInt("QN_USE_DIFFUSEMAP"), 2);
  EXPECT_EQ(macroBool("QN_USE_HDR"), 1);

  // Only changed macros notify: a fog type change does, repeating it or a shadow colour does not.
  int base = changes();
  fog->setType(2);
  EXPECT_EQ(macroInt("QN_USE_FOG"), 2);
  EXPECT_EQ(changes() - base, 1);
  fog->setType(2);
  shadows->setShadowColor(Color(51, 102, 153, 204));
  fog->setFogDensity(0.3F);
  EXPECT_EQ(changes() - base, 1);

  // The skybox's maps are bound in the global set, on the agent and on the device behind it.
  pipeline::GlobalDSManager* manager = rig.pipeline->getGlobalDSManager();
  gfx::DescriptorSet* set = manager->getGlobalDescriptorSet();
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->getTexture(pipeline::ENVIRONMENT.BINDING), env->getGFXTexture());
  EXPECT_EQ(set->getTexture(pipeline::DIFFUSEMAP.BINDING), diffuse->getGFXTexture());

  // Two cameras of one scene share the camera buffer, each block at its aligned offset.
  IntrusivePtr<scene::DirectionalLight> sun(new scene::DirectionalLight());
  sun->initialize();
  IntrusivePtr<Node> sunNode(new Node("sun"));
  sun->setNode(sunNode.get());
  sun->setDirection(Vec3(0.F, -1.F, 0.F));
  sun->setColor(Vec3(1.F, 0.5F, 0.25F));
  world->getRenderScene()->addDirectionalLight(sun.get());
  world->getRenderScene()->setMainLight(sun.get());

  const Vec3 positions[2] = {Vec3(1.F, 2.F, 3.F), Vec3(-4.F, 5.F, 10.F)};
  std::vector<IntrusivePtr<scene::Camera>> cameras;
  std::vector<const scene::Camera*> list;
  for (int i = 0; i < 2; ++i) {
    IntrusivePtr<scene::Camera> cam(rig.root->createCamera());
    scene::ICameraInfo info;
    info.projection = scene::CameraProjection::PERSPECTIVE;
    info.name = i == 0 ? "a" : "b";
    info.node = new Node(info.name);
    info.window = rig.root->getMainWindow();
    cam->initialize(info);
    cam->attachToScene(world->getRenderScene());
    cam->getNode()->setWorldPosition(positions[i]);
    cam->update(true);
    cameras.push_back(cam);
    list.push_back(cam.get());
  }
  pipeline::PipelineUBO* ubo = rig.pipeline->getPipelineUBO();
  rig.root->frameMove(0.5F, 3);
  ubo->uploadGlobalBlock(cameras[0].get());
  ubo->uploadCameraBlocks(manager, list);
  // The shadow blocks go through the frame's command buffer, as the pipeline records them.
  gfx::CommandBuffer* cmd = rig.pipeline->getCommandBuffers()[0];
  cmd->begin();
  ubo->uploadShadowBlocks(cameras[0].get());
  cmd->end();
  rig.agent->flushCommands(&cmd, 1);
  rig.agent->getQueue()->submit(&cmd, 1);
  rig.sync();

  // The device side of the global set holds the same maps.
  auto* deviceSet = gfx::actorOf<gfx::DescriptorSetAgent>(set);
  ASSERT_NE(deviceSet, nullptr);
  EXPECT_EQ(deviceSet->getTexture(pipeline::ENVIRONMENT.BINDING),
            gfx::actorOf<gfx::TextureAgent>(env->getGFXTexture()));
  EXPECT_EQ(deviceSet->getTexture(pipeline::DIFFUSEMAP.BINDING),
            gfx::actorOf<gfx::TextureAgent>(diffuse->getGFXTexture()));

  const std::vector<float> g = test::floatsOf(set->getBuffer(UBOGlobal::BINDING));
  ASSERT_EQ(g.size(), 20U);
  EXPECT_FLOAT_EQ(g[0], rig.root->getCumulativeTime());
  EXPECT_FLOAT_EQ(g[1], 0.5F);
  EXPECT_FLOAT_EQ(g[2], 3.F);
  EXPECT_FLOAT_EQ(g[4], static_cast<float>(kWidth));
  EXPECT_FLOAT_EQ(g[5], static_cast<float>(kHeight));

  const std::vector<float> c = test::floatsOf(ubo->getCameraBuffer());
  const uint32_t stride = ubo->getAlignedCameraBlockSize() / 4;
  ASSERT_EQ(stride, 256U / 4U * 3U);  // 592 bytes rounded up to 768
  ASSERT_GE(c.size(), stride + 148U);
  const float fogG = (128.F / 255.F) * (128.F / 255.F);
  for (int i = 0; i < 2; ++i) {
    const float* block = c.data() + stride * i;
    Mat4 world = Mat4::IDENTITY;
    world.m[12] = positions[i].x;
    world.m[13] = positions[i].y;
    world.m[14] = positions[i].z;
    Mat4 view = world.getInversed();
    SCOPED_TRACE(i == 0 ? "camera a" : "camera b");
    expectMatNear(test::matAt(block + 0), view, "view");
    expectMatNear(test::matAt(block + 16), world, "view inverse");
    Mat4 viewProj;
    Mat4::multiply(test::matAt(block + 32), view, &viewProj);
    expectMatNear(test::matAt(block + 64), viewProj, "view projection");
    EXPECT_EQ(Vec3(block[96], block[97], block[98]), positions[i]);
    EXPECT_EQ(Vec3(block[112], block[113], block[114]), Vec3(0.F, -1.F, 0.F));
    EXPECT_EQ(Vec3(block[116], block[117], block[118]), Vec3(1.F, 0.5F, 0.25F));
    // The fourth entry repeats the third, not the alpha.
    EXPECT_EQ(Vec4(block[128], block[129], block[130], block[131]), Vec4(1.F, fogG, 0.F, 0.F));
    EXPECT_EQ(Vec3(block[132], block[133], block[134]), Vec3(2.F, 40.F, 0.3F));
    EXPECT_EQ(Vec3(block[136], block[137], block[138]), Vec3(5.F, 6.F, 7.F));
    EXPECT_EQ(Vec4(block[144], block[145], block[146], block[147]),
              Vec4(0.F, 0.F, static_cast<float>(kWidth), static_cast<float>(kHeight)));
  }

  const std::vector<float> s = test::floatsOf(set->getBuffer(UBOShadow::BINDING));
  ASSERT_EQ(s.size(), 64U);
  const float* plane = s.data() + UBOShadow::PLANAR_NORMAL_DISTANCE_INFO_OFFSET;
  EXPECT_EQ(Vec4(plane[0], plane[1], plane[2], plane[3]), Vec4(0.F, 1.F, 0.F, -1.5F));
  const float* color = s.data() + UBOShadow::SHADOW_COLOR_OFFSET;
  EXPECT_NEAR(color[0], 0.2F, 1e-6F);
  EXPECT_NEAR(color[1], 0.4F, 1e-6F);
  EXPECT_NEAR(color[2], 0.6F, 1e-6F);
  EXPECT_NEAR(color[3], 0.8F, 1e-6F);

  // Planar shadows use no cascades: the cascade block reaches the device whole and empty.
  const std::vector<float> k = test::floatsOf(set->getBuffer(pipeline::UBOCSM::BINDING));
  ASSERT_EQ(k.size(), 164U);
  for (float v : k) EXPECT_EQ(v, 0.F);

  world->getRenderScene()->unsetMainLight(sun.get());
  world->getRenderScene()->removeDirectionalLight(sun.get());
  for (auto& cam : cameras) cam->detachFromScene();
}

}  // namespace
}  // namespace qn
