// A scene of every kind the render graph culls (opaque, blended and instanced models, a model behind the
// camera, one on a layer the camera does not see, one only a second camera sees; spot, sphere and point
// lights; a skybox; a directional light with two cascades), rendered by the root through the threaded
// device agent around the recording back end, for a render graph built by hand each frame: a shadow pass per
// cascade, the main camera's pass with its scene and a queue of one light-culled scene per light, and a
// second camera's pass clearing to the skybox.
//
// The draw queues hold the models a selection written here (a table, from positions, layers, casting and
// the lights' reach) says, in the order the queue rules give; the recorded commands bind, per draw, the
// pipeline state of the classic cache, the material set and the per-object set, with one dynamic offset on
// the light draws; frames after the first create no device object.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "LayoutGraphWriter.h"
#include "GraphFrameSupport.h"
#include "ProgramLibraryTestSupport.h"
#include "QueueRig.h"
#include "RecordingDevice.h"
#include "base/threading/MessageQueue.h"
#include "renderer/gfx-agent/DeviceAgent.h"
#include "renderer/gfx-agent/GFXAgent.h"
#include "renderer/pipeline/GlobalDSManager.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "renderer/pipeline/PipelineStateManager.h"
#include "renderer/pipeline/RenderFlow.h"
#include "geometry/AABB.h"
#include "geometry/Frustum.h"
#include "renderer/pipeline/custom/NativeBuilders.h"
#include "renderer/pipeline/custom/NativeLightConstants.h"
#include "renderer/pipeline/custom/NativePipeline.h"
#include "renderer/pipeline/custom/NativeSceneCulling.h"
#include "renderer/pipeline/custom/RenderInterfaceTypes.h"
#include "renderer/pipeline/forward/ForwardPipeline.h"
#include "renderer/pipeline/shadow/CSMLayers.h"
#include "scene/DirectionalLight.h"
#include "scene/DrawBatch2D.h"
#include "scene/Pass.h"
#include "scene/Shadow.h"
#include "scene/Skybox.h"
#include "scene/SubModel.h"
#include "support/LogCapture.h"

namespace qn {
namespace render {
namespace test {
namespace {

constexpr uint32_t kOpaque = 0x1;
constexpr uint32_t kMask = 0x2;
constexpr uint32_t kBlend = 0x4;
constexpr uint32_t kShadowCaster = 0x8;
constexpr uint32_t kUI = 0x10;
constexpr uint32_t kClearDepthStencil = 0x6;
constexpr uint32_t kClearColor = 0x1;
constexpr uint32_t kClearSkybox = 0x8;

// The label the recording back end gave the object behind an agent.
template <typename T>
std::string actorLabel(const T* object) {
  return gfx::test::labelOf(object != nullptr ? static_cast<const Agent<T>*>(object)->getActor() : nullptr);
}

// One draw as recorded: what was bound for it.
struct RecordedDraw {
  std::string renderPass;
  std::string pso;
  std::string materialSet;
  std::string objectSet;  // "label,offsets=..."
  std::string ia;
  uint32_t instances{0};
};

// The draws of each render pass, in order, from the command lines of a frame.
std::vector<std::vector<RecordedDraw>> drawsByPass(const std::vector<std::string>& commands) {
  std::vector<std::vector<RecordedDraw>> out;
  RecordedDraw current;
  std::string renderPass;
  auto argument = [](const std::string& line) { return line.substr(line.find('(') + 1, line.rfind(')') - line.find('(') - 1); };
  for (const std::string& line : commands) {
    if (line.rfind("beginRenderPass(", 0) == 0) {
      out.emplace_back();
      renderPass = line.substr(16, line.find(',') - 16);
    } else if (line.rfind("bindPipelineState(", 0) == 0) {
      current.pso = argument(line);
    } else if (line.rfind("bindDescriptorSet(1,", 0) == 0) {
      current.materialSet = argument(line).substr(2);
    } else if (line.rfind("bindDescriptorSet(2,", 0) == 0) {
      current.objectSet = argument(line).substr(2);
    } else if (line.rfind("bindInputAssembler(", 0) == 0) {
      current.ia = argument(line);
    } else if (line.rfind("draw(", 0) == 0 && !out.empty()) {
      current.renderPass = renderPass;
      current.instances = std::stoul(line.substr(line.find("inst=") + 5));
      out.back().push_back(current);
    }
  }
  return out;
}

class RenderGraphThroughTheAgent : public qn::test::QueueTestBase {
 protected:
  bool withPipeline() const override { return false; }
  // A phone's budget: cascaded shadow maps are supported; forward-light slots 256 bytes apart.
  gfx::DeviceCaps caps() const override {
    gfx::DeviceCaps c = QueueTestBase::caps();
    c.maxFragmentUniformVectors = 256;
    c.uboOffsetAlignment = 256;
    return c;
  }
  // The queue fixture's set-up (script engine, root rig, program library, built-ins, the models' sub-mesh,
  // the render scene and its camera), with the root moved onto the threaded device agent around a recording
  // device of its own: `device` is that recording device (its log is what the device thread received).
  void SetUp() override {
    engine = se::ScriptEngine::getInstance();
    if (engine == nullptr) engine = new se::ScriptEngine();
    engine->start();
    ASSERT_TRUE(engine->isValid());
    scope = new se::HandleScopeGuard();
    pipeline::GlobalDSManager::setDescriptorSetLayout();
    rig = std::make_unique<qn::test::RootRig>(std::vector<qn::test::RootRig::WindowSpec>{{1, 64, 48}}, caps());
    rig->root.reset();
    device = new gfx::test::RecordingDevice();
    device->capsToReport() = caps();
    agent = new gfx::DeviceAgent(device);
    ASSERT_TRUE(agent->initialize(gfx::DeviceInfo()));
    ASSERT_TRUE(agent->isMultithreaded());
    rig->root = std::make_unique<Root>(agent);
    rig->root->_initialize();
    lib = std::make_unique<ProgramLib>();
    builtins = std::make_unique<BuiltinResMgr>();
    builtins->initBuiltinRes();
    IShaderInfo plainShader = qn::test::modelShader("plain", 7001, false);
    IShaderInfo instShader = qn::test::modelShader("inst", 7002, true);
    lib->define(plainShader);
    lib->define(instShader);
    vertices = agent->createBuffer(gfx::BufferInfo{gfx::BufferUsageBit::VERTEX, gfx::MemoryUsageBit::DEVICE, 36, 12,
                                                   gfx::BufferFlagBit::NONE});
    gfx::AttributeList attributes{{"a_position", gfx::Format::RGB32F, false, 0, false, 0}};
    subMesh = new RenderingSubMesh({vertices}, attributes, gfx::PrimitiveMode::TRIANGLE_LIST);
    scene = rig->root->createScene(scene::IRenderSceneInfo{"queues"});
    camera = rig->root->createCamera();
    scene::ICameraInfo cameraInfo;
    cameraInfo.name = "queue-camera";
    cameraInfo.node = new Node("queue-camera");
    cameraInfo.window = rig->root->getMainWindow();
    camera->initialize(cameraInfo);
    camera->attachToScene(scene);
    camera->getNode()->setWorldPosition(Vec3(0.F, 0.F, 20.F));
    camera->update(true);

    pipeline::GlobalDSManager::setDescriptorSetLayout();
    module = initGraphModule(agent, makeForwardLayoutGraph());
    ASSERT_NE(module, nullptr);
    // Lit: the forward pass, the additive light pass and the shadow caster. Blended: the forward pass with
    // blending. Instanced: the forward pass of an instanced program. Sky: the forward pass only.
    IPassInfoFull blended = techniquePass("agent-blend", "default", "default");
    BlendStateInfo blend;
    BlendTargetInfo target;
    target.blend = true;
    blend.targets = std::vector<BlendTargetInfo>{target};
    blended.blendState = blend;
    graphEffects = {
        makeEffect("agent-lit", {colourModelShader("agent-lit", 7401, false)},
                   {techniquePass("agent-lit", "default", "default"), techniquePass("agent-lit", "default", "forward-add"),
                    techniquePass("agent-lit", "shadow", "shadow-caster")}),
        makeEffect("agent-blend", {colourModelShader("agent-blend", 7402, false)}, {blended}),
        makeEffect("agent-inst", {colourModelShader("agent-inst", 7403, true)}, {techniquePass("agent-inst", "default", "default")}),
        makeEffect("agent-sky", {colourModelShader("agent-sky", 7404, false)}, {techniquePass("agent-sky", "default", "default")}),
        makeEffect("agent-post", {colourModelShader("agent-post", 7405, false)}, {techniquePass("agent-post", "default", "default")}),
        makeEffect("agent-ui", {colourModelShader("agent-ui", 7406, false)}, {techniquePass("agent-ui", "ui", "default")}),
    };
    for (auto& e : graphEffects) getProgramLibrary()->addEffect(e.get());
    lit = graphMaterial(graphEffects[0].get());
    blendedMaterial = graphMaterial(graphEffects[1].get());
    instanced = graphMaterial(graphEffects[2].get(), true);
    sky = graphMaterial(graphEffects[3].get());
    post = graphMaterial(graphEffects[4].get());
    ui = graphMaterial(graphEffects[5].get());

    camera->setVisibility(0x1);
    camera->setEnabled(true);
    camera->setClearFlag(kClearColor | kClearDepthStencil);
    camera->setClearColor(gfx::Color{0.1F, 0.2F, 0.3F, 1.F});
    // The second camera, 30 to the right, looking the same way.
    second = rig->root->createCamera();
    scene::ICameraInfo info;
    info.name = "second-camera";
    info.node = new Node("second-camera");
    info.window = rig->root->getMainWindow();
    second->initialize(info);
    second->attachToScene(scene);
    second->getNode()->setWorldPosition(Vec3(30.F, 0.F, 20.F));
    second->setVisibility(0x1);
    second->setEnabled(true);
    second->setClearFlag(kClearSkybox | kClearDepthStencil);

    sunNode = new Node("sun");
    sunNode->setWorldRotationFromEuler(-45.F, 0.F, 0.F);
    sun = new scene::DirectionalLight();
    sun->initialize();
    sun->setName("sun");
    sun->setNode(sunNode.get());
    sun->setShadowEnabled(true);
    sun->setCSMLevel(2);
    scene->setMainLight(sun.get());
  }
  // The models and lights of the shared scene, then the pipeline (installing recompiles the scene's passes).
  void buildScene() {
    for (const Placed& p : placed) {
      Material* mat = p.kind == Kind::Blended ? blendedMaterial.get() : p.kind == Kind::Instanced ? instanced.get() : lit.get();
      scene::Model* m = model({mat}, p.at, 1.F, p.layer);
      m->setCastShadow(p.kind == Kind::Lit);
      scene->addModel(m);
      byName[p.name] = m;
    }
    // The skybox's model: no bounds, far behind everything the second camera sees.
    skyModel = model({sky.get()}, Vec3(30.F, 0.F, -480.F), 0.F);
    spot = light<scene::SpotLight>(Vec3(2.F, 0.F, 4.F), 6.F);  // along -z, onto "lit far"
    sphere = light<scene::SphereLight>(Vec3(0.F, 0.F, 15.F), 1.5F);  // around "lit near"
    point = light<scene::PointLight>(Vec3(1.F, 0.F, 8.F), 7.F);  // reaches both
    scene->addSpotLight(static_cast<scene::SpotLight*>(spot));
    scene->addSphereLight(static_cast<scene::SphereLight*>(sphere));
    scene->addPointLight(static_cast<scene::PointLight*>(point));

    ASSERT_TRUE(rig->root->setRenderPipeline(nullptr));
    ppl = dynamic_cast<NativePipeline*>(rig->root->getPipeline());
    ASSERT_NE(ppl, nullptr);
    scene::Shadows* shadows = ppl->getPipelineSceneData()->getShadows();
    ASSERT_NE(shadows, nullptr);
    shadows->setEnabled(true);
    shadows->setType(1);  // shadow maps
    scene::Skybox* skybox = ppl->getPipelineSceneData()->getSkybox();
    ASSERT_NE(skybox, nullptr);
    skybox->setModel(skyModel);
    skybox->storeEnabled(true);
    skyModel->onGlobalPipelineStateChanged();  // not in the scene: the installation did not recompile it

    ASSERT_NE(ppl->addRenderWindow("window", gfx::Format::BGRA8, 64, 48, rig->root->getMainWindow()), 0xFFFFFFFFU);
    ppl->addDepthStencil("depth", gfx::Format::DEPTH_STENCIL, 64, 48);
    ppl->addRenderTarget("secondColor", gfx::Format::RGBA8, 64, 48);
    ppl->addRenderTarget("sceneColor", gfx::Format::RGBA8, 64, 48);
    ppl->addDepthStencil("secondDepth", gfx::Format::DEPTH_STENCIL, 64, 48);
    ppl->addRenderTarget("shadowMap0", gfx::Format::RGBA8, 32, 32);
    ppl->addRenderTarget("shadowMap1", gfx::Format::RGBA8, 32, 32);
    ppl->addDepthStencil("shadowDepth", gfx::Format::DEPTH_STENCIL, 32, 32);
  }
  // Two 2D batches of the UI material over the geometry and per-object set of a model the cameras do not
  // see: one the main camera's visibility takes, one it leaves out. The root clears the scenes' batches at
  // the start of every frame (the 2D batcher adds its own again), so they are added each frame before the
  // commit, as the batcher's are.
  void addUIBatches() {
    scene::Model* holder = byName["behind"];
    for (uint32_t visFlags : {0x1U, 0x4U}) {
      IntrusivePtr<scene::DrawBatch2D> b(new scene::DrawBatch2D());
      b->setInputAssembler(holder->getSubModels()[0]->getInputAssembler());
      b->setDescriptorSet(holder->getSubModels()[0]->getDescriptorSet());
      b->setVisFlags(visFlags);
      b->fillPass(ui.get(), nullptr, 0);
      batches.push_back(b);
    }
    batchListener = rig->root->on<Root::BeforeCommit>([this](Root* /*root*/) {
      for (const auto& b : batches) scene->addBatch(b.get());
    });
  }
  void releaseModels() override {
    if (batchListener >= 0) rig->root->off(batchListener);
    batchListener = -1;
    if (ppl != nullptr) {
      ppl->getPipelineSceneData()->getSkybox()->storeEnabled(false);
      ppl->getPipelineSceneData()->getSkybox()->setModel(nullptr);
    }
    if (scene != nullptr) {
      scene->setMainLight(nullptr);
      scene->removeSpotLights();
      scene->removeSphereLights();
      scene->removePointLights();
      scene->removeBatches();
      for (auto& m : models) {
        if (m->getScene() == scene) scene->removeModel(m.get());
      }
    }
    if (second) second->detachFromScene();
    second = nullptr;
    QueueTestBase::releaseModels();
  }
  void releaseAll() override {
    if (agent != nullptr) sync();
    QueueTestBase::releaseAll();
    pipeline::PipelineStateManager::destroyAll();
    batches.clear();
    lit = blendedMaterial = instanced = sky = post = ui = nullptr;
    graphEffects.clear();
    sun = nullptr;
    sunNode = nullptr;
    destroyGraphModule(rig->root.get(), module);
    ppl = nullptr;
  }

  void TearDown() override {
    QueueTestBase::TearDown();  // the root (on the agent) goes with the rig
    if (agent != nullptr) {
      agent->destroy();
      agent->release();  // deletes the recording device
    }
    agent = nullptr;
  }

  static IntrusivePtr<Material> graphMaterial(EffectAsset* effect, bool instancing = false) {
    IntrusivePtr<Material> m(new Material());
    IMaterialInfo info;
    info.effectAsset = effect;
    if (instancing) info.defines = MacroRecord{{"USE_INSTANCING", MacroValue(true)}};
    m->initialize(info);
    return m;
  }

  // The frame as a game describes it each frame.
  // With `postAndUI` the main camera draws into a target of its own, a post-process quad fills the window
  // and a UI pass draws the scene's 2D batches over it.
  void describeFrame(bool postAndUI = false) {
    ppl->beginSetup();
    ppl->update(camera.get());  // this frame's cascades
    for (uint32_t level = 0; level < 2; ++level) {
      std::unique_ptr<BasicRenderPassBuilder> shadow(ppl->addRenderPass(32, 32, "shadow"));
      shadow->addRenderTarget("shadowMap" + std::to_string(level), gfx::LoadOp::CLEAR, gfx::StoreOp::STORE,
                              gfx::Color{1.F, 1.F, 1.F, 1.F});
      shadow->addDepthStencil("shadowDepth", gfx::LoadOp::CLEAR, gfx::StoreOp::DISCARD, 1.F, 0, 6);
      std::unique_ptr<RenderQueueBuilder> queue(shadow->addQueue(0, "shadow-caster"));
      std::unique_ptr<SceneBuilder> casters(queue->addScene(camera.get(), kShadowCaster | kOpaque | kMask, nullptr));
      casters->useLightFrustum(sun, level, nullptr);
    }
    {
      std::unique_ptr<BasicRenderPassBuilder> pass(ppl->addRenderPass(64, 48, "default"));
      pass->addRenderTarget(postAndUI ? "sceneColor" : "window", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE,
                            camera->getClearColor());
      pass->addDepthStencil("depth", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, 1.F, 0, 6);
      std::unique_ptr<RenderQueueBuilder> queue(pass->addQueue(0, "default"));
      queue->addSceneOfCamera(camera.get(), LightInfo(), kOpaque | kMask | kBlend);
      std::unique_ptr<RenderQueueBuilder> add(pass->addQueue(0, "forward-add"));
      for (scene::Light* l : {spot, sphere, point}) {
        std::unique_ptr<SceneBuilder> lit(add->addScene(camera.get(), kOpaque | kMask, l));
      }
    }
    {
      std::unique_ptr<BasicRenderPassBuilder> pass(ppl->addRenderPass(64, 48, "default"));
      pass->addRenderTarget("secondColor", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, gfx::Color{0.F, 0.F, 0.F, 1.F});
      pass->addDepthStencil("secondDepth", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, 1.F, 0, 6);
      std::unique_ptr<RenderQueueBuilder> queue(pass->addQueue(0, "default"));
      queue->addSceneOfCamera(second.get(), LightInfo(), kOpaque | kMask | kBlend);
    }
    if (postAndUI) {
      {
        std::unique_ptr<BasicRenderPassBuilder> pass(ppl->addRenderPass(64, 48, "default"));
        pass->addRenderTarget("window", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, gfx::Color{0.F, 0.F, 0.F, 1.F});
        std::unique_ptr<RenderQueueBuilder> queue(pass->addQueue(0, "default"));
        queue->addFullscreenQuad(post.get(), 0, 0);
      }
      std::unique_ptr<BasicRenderPassBuilder> pass(ppl->addRenderPass(64, 48, "ui"));
      pass->addRenderTarget("window", gfx::LoadOp::LOAD, gfx::StoreOp::STORE, gfx::Color{});
      std::unique_ptr<RenderQueueBuilder> queue(pass->addQueue(0, "default"));
      queue->addSceneOfCamera(camera.get(), LightInfo(), kUI);
    }
    ppl->endSetup();
  }
  // Everything posted to the device thread so far has run there.
  void sync() const { agent->getMessageQueue()->kickAndWait(); }
  // One frame through the root; the recording log then holds what the device thread received.
  std::vector<std::string> renderFrame(uint32_t frame, bool postAndUI = false) {
    describeFrame(postAndUI);
    sync();
    device->log()->clear();
    rig->root->frameMove(0.016F, static_cast<int32_t>(frame));
    sync();
    EXPECT_TRUE(ppl->lastFrameSucceeded) << "frame " << frame;
    return device->log()->lines();
  }

  enum class Kind { Lit, Blended, Instanced };
  struct Placed {
    const char* name;
    Kind kind;
    Vec3 at;
    uint32_t layer;
  };
  // The main camera sits at (0, 0, 20) looking down -z, the second at (30, 0, 20); both see layer 1.
  const std::vector<Placed> placed = {
      {"lit near", Kind::Lit, Vec3(0.F, 0.F, 15.F), 1},      {"lit far", Kind::Lit, Vec3(2.F, 0.F, 0.F), 1},
      {"blend near", Kind::Blended, Vec3(-2.F, 0.F, 10.F), 1}, {"blend far", Kind::Blended, Vec3(-2.F, 0.F, -4.F), 1},
      {"inst a", Kind::Instanced, Vec3(0.F, 3.F, 8.F), 1},    {"inst b", Kind::Instanced, Vec3(0.F, -3.F, 8.F), 1},
      {"behind", Kind::Lit, Vec3(0.F, 0.F, 40.F), 1},         {"other layer", Kind::Lit, Vec3(0.F, 0.F, 5.F), 4},
      {"second only", Kind::Lit, Vec3(30.F, 0.F, 5.F), 1},
  };

  gfx::DeviceAgent* agent{nullptr};
  RenderingModule* module{nullptr};
  NativePipeline* ppl{nullptr};
  std::vector<IntrusivePtr<EffectAsset>> graphEffects;
  IntrusivePtr<Material> lit, blendedMaterial, instanced, sky, post, ui;
  std::vector<IntrusivePtr<scene::DrawBatch2D>> batches;  // [0] drawn by the main camera, [1] not
  int32_t batchListener{-1};
  IntrusivePtr<scene::Camera> second;
  IntrusivePtr<Node> sunNode;
  IntrusivePtr<scene::DirectionalLight> sun;
  scene::Light* spot{nullptr};
  scene::Light* sphere{nullptr};
  scene::Light* point{nullptr};
  scene::Model* skyModel{nullptr};
  std::map<std::string, scene::Model*> byName;
};

TEST_F(RenderGraphThroughTheAgent, QueuesHoldTheSelectedModelsInOrderAndRecordingBindsTheirStates) {
  buildScene();
  constexpr uint32_t kFrames = 4;
  std::vector<std::string> lines;
  for (uint32_t frame = 1; frame <= kFrames; ++frame) {
    SCOPED_TRACE(frame);
    qn::test::LogCapture log;
    lines = renderFrame(frame);
    for (const auto& l : log.lines) EXPECT_EQ(l.find("[ERROR]"), std::string::npos) << l;
    size_t made = 0;
    for (const auto& l : lines) made += l.find(".init(") != std::string::npos ? 1 : 0;
    if (frame == 1) {
      EXPECT_GT(made, 0U) << "the first frame builds its passes, sets and states";
    } else {
      EXPECT_EQ(made, 0U) << "steady frames create no device object";
    }
  }

  // The premises of the cascades' rows: "lit near" (depth 4 to 6) lies inside the first cascade's slice,
  // "lit far" (19 to 21) beyond it and inside the second's; the casters each cascade's light box meets.
  const auto& cascades = ppl->getPipelineSceneData()->getCSMLayers()->getLayers();
  ASSERT_GE(cascades.size(), 2U);
  EXPECT_GT(cascades[0].getSplitCameraFar(), 6.F);
  EXPECT_LT(cascades[0].getSplitCameraFar(), 19.F);
  EXPECT_GT(cascades[1].getSplitCameraFar(), 21.F);
  const std::vector<std::set<std::string>> inCascade = {{"lit near"}, {"lit near", "lit far", "second only"}};
  for (uint32_t level = 0; level < 2; ++level) {
    const geometry::Frustum& box = getShadowCullingFrustum(*ppl, camera.get(), sun.get(), level);
    for (const Placed& p : placed) {
      if (p.kind != Kind::Lit || p.layer != 1) continue;
      EXPECT_EQ(byName[p.name]->getWorldBounds()->intersectsFrustum(box), inCascade[level].count(p.name) == 1)
          << p.name << " in cascade " << level;
    }
  }

  // The selection, written from the rules: a camera keeps the enabled models whose box meets its frustum
  // and whose layer it sees (here: in front of it, on layer 1); a cascade keeps the casters on a seen layer
  // its light box meets (above), whatever the main camera sees, nearest the camera first; a light keeps the camera's models its range (and a spot's cone) reaches. Opaque
  // draws go nearest first, blended farthest first, instanced models as one batch of their material; a
  // camera clearing to the skybox has the skybox's model in its queue.
  struct Row {
    const char* queue;
    uint32_t scene;  // the scene vertex's position among the frame's scene vertices
    std::vector<std::string> opaque;
    std::vector<std::string> blended;
    std::vector<std::string> instanced;
  };
  const std::vector<Row> rows = {
      {"cascade 0", 0, {"lit near"}, {}, {}},
      {"cascade 1", 1, {"lit near", "second only", "lit far"}, {}, {}},
      {"main camera", 2, {"lit near", "lit far"}, {"blend far", "blend near"}, {"inst a", "inst b"}},
      {"spot light", 3, {"lit far"}, {}, {}},
      {"sphere light", 4, {"lit near"}, {}, {}},
      {"point light", 5, {"lit near", "lit far"}, {}, {}},
      {"second camera", 6, {"second only", "sky"}, {}, {}},
  };
  std::map<const scene::SubModel*, std::string> nameOf;
  for (const auto& [name, m] : byName) nameOf[m->getSubModels()[0].get()] = name;
  nameOf[skyModel->getSubModels()[0].get()] = "sky";
  SceneCuller& culler = ppl->renderContext.sceneCuller;
  std::vector<uint32_t> sceneVertices;
  for (const auto& [v, entry] : culler.sceneIndex) sceneVertices.push_back(v);
  std::sort(sceneVertices.begin(), sceneVertices.end());
  ASSERT_EQ(sceneVertices.size(), rows.size());
  auto names = [&](const DrawList& list) {
    std::vector<std::string> out;
    for (const QueuedDraw& d : list) out.push_back(nameOf.count(d.subModel) ? nameOf[d.subModel] : "?");
    return out;
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.queue);
    const SceneDrawQueue& q = culler.drawQueues[culler.sceneIndex.at(sceneVertices[r.scene]).drawQueueIndex];
    EXPECT_EQ(names(q.opaqueDraws), r.opaque);
    EXPECT_EQ(names(q.transparentDraws), r.blended);
    // The instanced models as one batch of their material's pass, holding every one of them (made before
    // the pipeline was installed, they take their instanced layout when their passes compile).
    ASSERT_EQ(q.opaqueInstanced.usedBuffers.size(), r.instanced.empty() ? 0U : 1U);
    for (const auto* buffer : q.opaqueInstanced.usedBuffers) {
      EXPECT_EQ(buffer->getPass(), instanced->getPasses()->at(0).get());
      uint32_t held = 0;
      for (const auto& item : buffer->getInstances()) held += item.drawInfo.instanceCount;
      EXPECT_EQ(held, r.instanced.size());
    }
    EXPECT_TRUE(q.transparentInstanced.usedBuffers.empty());
  }

  // The last frame's commands, render pass by render pass (the cascades, the main camera, the second
  // camera): per draw the pipeline state the classic cache holds for its pass, shader, geometry and that
  // render pass, the pass's material set at 1 and the object's set at 2, with the light queue's slot as
  // its one dynamic offset on the light draws and none elsewhere.
  std::map<std::string, gfx::RenderPass*> renderPasses;
  for (const auto& entry : ppl->resourceGraph.framebufferCache) {
    renderPasses[actorLabel(entry.second.renderPass.get())] = entry.second.renderPass.get();
  }
  std::vector<std::string> commands;
  for (const auto& l : lines) {
    if (l.rfind("cb", 0) == 0) commands.push_back(l.substr(l.find('.') + 1));
  }
  const auto recorded = drawsByPass(commands);
  ASSERT_EQ(recorded.size(), 4U);
  const std::vector<std::vector<uint32_t>> scenesOfPass = {{0}, {1}, {2, 3, 4, 5}, {6}};
  std::set<uint32_t> lightOffsets;
  for (size_t p = 0; p < scenesOfPass.size(); ++p) {
    SCOPED_TRACE(testing::Message() << "render pass " << p);
    std::vector<RecordedDraw> expected;
    const std::string rpLabel = recorded[p].empty() ? "" : recorded[p].front().renderPass;
    ASSERT_EQ(renderPasses.count(rpLabel), 1U) << rpLabel;
    gfx::RenderPass* rp = renderPasses[rpLabel];
    for (uint32_t row : scenesOfPass[p]) {
      const SceneDrawQueue& q = culler.drawQueues[culler.sceneIndex.at(sceneVertices[row]).drawQueueIndex];
      const bool lightDraws = row >= 3 && row <= 5;
      if (lightDraws) {
        EXPECT_NE(q.lightByteOffset, 0xFFFFFFFFU) << rows[row].queue;
        lightOffsets.insert(q.lightByteOffset);
      } else {
        EXPECT_EQ(q.lightByteOffset, 0xFFFFFFFFU) << rows[row].queue;
      }
      const std::string offsets = lightDraws ? ",offsets=[" + std::to_string(q.lightByteOffset) + "]" : ",offsets=null";
      auto plain = [&](const DrawList& list) {
        for (const QueuedDraw& d : list) {
          const scene::Pass* pass = d.subModel->getPass(d.passIndex);
          gfx::InputAssembler* ia = d.subModel->getInputAssembler();
          expected.push_back({rpLabel,
                              actorLabel(pipeline::PipelineStateManager::getOrCreatePipelineState(
                                  pass, d.subModel->getShader(d.passIndex), ia, rp, 0)),
                              actorLabel(pass->getDescriptorSet()) + ",offsets=null", actorLabel(d.subModel->getDescriptorSet()) + offsets,
                              actorLabel(ia), 0});
        }
      };
      plain(q.opaqueDraws);
      for (const auto* buffer : q.opaqueInstanced.usedBuffers) {
        for (const auto& item : buffer->getInstances()) {
          expected.push_back({rpLabel,
                              actorLabel(pipeline::PipelineStateManager::getOrCreatePipelineState(
                                  buffer->getPass(), item.shader, item.ia, rp, 0)),
                              actorLabel(buffer->getPass()->getDescriptorSet()) + ",offsets=null", actorLabel(item.descriptorSet),
                              actorLabel(item.ia), static_cast<uint32_t>(rows[row].instanced.size())});
        }
      }
      plain(q.transparentDraws);
    }
    ASSERT_EQ(recorded[p].size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(i);
      const RecordedDraw& got = recorded[p][i];
      EXPECT_NE(got.pso, "null");
      EXPECT_EQ(got.pso, expected[i].pso);
      EXPECT_EQ(got.materialSet, expected[i].materialSet);
      EXPECT_EQ(got.ia, expected[i].ia);
      if (expected[i].instances == 0) {
        EXPECT_EQ(got.objectSet, expected[i].objectSet);
      } else {
        // The batch's own set; the instances all drawn at once.
        EXPECT_EQ(got.objectSet.substr(0, expected[i].objectSet.size()), expected[i].objectSet);
        EXPECT_EQ(got.instances, expected[i].instances);
      }
    }
  }
  EXPECT_EQ(lightOffsets.size(), 3U) << "a slot per light";
}

// The skybox entry: a camera whose clear flags ask for the skybox has the enabled skybox's model in its
// queue, drawn in its render pass (the skybox's model has no bounds: it is never culled); a camera that does
// not ask, or a disabled skybox, gives no sky draw; shadow casters never include it.
TEST_F(RenderGraphThroughTheAgent, ACameraClearingToTheSkyboxDrawsItsModel) {
  buildScene();
  scene::Skybox* skybox = ppl->getPipelineSceneData()->getSkybox();
  struct Case {
    const char* what;
    uint32_t mainFlags;
    uint32_t secondFlags;
    bool enabled;
    bool inMain;
    bool inSecond;
  };
  const Case cases[] = {
      {"the second camera clears to it", kClearColor, kClearSkybox, true, false, true},
      {"both clear to it", kClearSkybox, kClearSkybox, true, true, true},
      {"the skybox disabled", kClearSkybox, kClearSkybox, false, false, false},
      {"no camera clears to it", kClearColor, kClearColor, true, false, false},
  };
  const std::string skyIA = actorLabel(skyModel->getSubModels()[0]->getInputAssembler());
  uint32_t frame = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    camera->setClearFlag(c.mainFlags | kClearDepthStencil);
    second->setClearFlag(c.secondFlags | kClearDepthStencil);
    skybox->storeEnabled(c.enabled);
    const auto lines = renderFrame(++frame);
    SceneCuller& culler = ppl->renderContext.sceneCuller;
    std::vector<uint32_t> sceneVertices;
    for (const auto& [v, entry] : culler.sceneIndex) sceneVertices.push_back(v);
    std::sort(sceneVertices.begin(), sceneVertices.end());
    ASSERT_EQ(sceneVertices.size(), 7U);
    auto holdsSky = [&](uint32_t row) {
      const SceneDrawQueue& q = culler.drawQueues[culler.sceneIndex.at(sceneVertices[row]).drawQueueIndex];
      size_t n = 0;
      for (const QueuedDraw& d : q.opaqueDraws) n += d.subModel == skyModel->getSubModels()[0].get() ? 1 : 0;
      return n;
    };
    EXPECT_EQ(holdsSky(0) + holdsSky(1), 0U) << "casters";
    EXPECT_EQ(holdsSky(2), c.inMain ? 1U : 0U);
    EXPECT_EQ(holdsSky(6), c.inSecond ? 1U : 0U);
    std::vector<std::string> commands;
    for (const auto& l : lines) {
      if (l.rfind("cb", 0) == 0) commands.push_back(l.substr(l.find('.') + 1));
    }
    const auto recorded = drawsByPass(commands);
    ASSERT_EQ(recorded.size(), 4U);
    auto skyDraws = [&](size_t p) {
      return std::count_if(recorded[p].begin(), recorded[p].end(), [&](const RecordedDraw& d) { return d.ia == skyIA; });
    };
    EXPECT_EQ(skyDraws(0) + skyDraws(1), 0);
    EXPECT_EQ(skyDraws(2), c.inMain ? 1 : 0);
    EXPECT_EQ(skyDraws(3), c.inSecond ? 1 : 0);
  }
}

// The whole frame through the root: the cascades' shadow passes, the main camera's pass (models, lights,
// instancing) into a target of its own, the second camera's pass with the skybox, a post-process quad into
// the window and the UI pass drawing a 2D batch over it. Passes in the order added with their own render
// areas, clears and loads; uploads before the first render pass and none inside one; one submission per
// frame; the quad and the batch drawn with their materials; nothing created in steady frames.
TEST_F(RenderGraphThroughTheAgent, AFrameWithShadowsSkyboxPostProcessAndUIRecordsInOrder) {
  buildScene();
  addUIBatches();

  struct PassRow {
    const char* what;
    std::string area;
    std::string clear;
    gfx::LoadOp load;
    size_t draws;
  };
  const std::vector<PassRow> passRows = {
      {"cascade 0", "rect(0,0,32,32)", "colors=[(1,1,1,1)]", gfx::LoadOp::CLEAR, 1},
      {"cascade 1", "rect(0,0,32,32)", "colors=[(1,1,1,1)]", gfx::LoadOp::CLEAR, 3},
      {"main camera", "rect(0,0,64,48)", "colors=[(0.1,0.2,0.3,1)]", gfx::LoadOp::CLEAR, 9},
      {"second camera", "rect(0,0,64,48)", "colors=[(0,0,0,1)]", gfx::LoadOp::CLEAR, 2},
      {"post-process", "rect(0,0,64,48)", "colors=[(0,0,0,1)]", gfx::LoadOp::CLEAR, 1},
      {"ui", "rect(0,0,64,48)", "", gfx::LoadOp::LOAD, 1},
  };
  constexpr uint32_t kFrames = 4;
  std::vector<std::string> lines;
  for (uint32_t frame = 1; frame <= kFrames; ++frame) {
    SCOPED_TRACE(frame);
    qn::test::LogCapture log;
    lines = renderFrame(frame, true);
    for (const auto& l : log.lines) EXPECT_EQ(l.find("[ERROR]"), std::string::npos) << l;
    std::vector<std::string> commands;
    size_t made = 0;
    size_t submits = 0;
    for (const auto& l : lines) {
      made += l.find(".init(") != std::string::npos ? 1 : 0;
      submits += l.find(".submit(") != std::string::npos ? 1 : 0;
      if (l.rfind("cb", 0) == 0) commands.push_back(l.substr(l.find('.') + 1));
    }
    EXPECT_EQ(submits, 1U);
    if (frame > 1) {
      EXPECT_EQ(made, 0U) << "steady frames create no device object";
    }
    // Uploads (instance data, forward-light slots, blocks) before the first render pass, none inside one.
    bool inPass = false;
    bool passSeen = false;
    size_t uploadsBefore = 0;
    std::vector<std::string> begins;
    for (const auto& c : commands) {
      if (c.rfind("beginRenderPass(", 0) == 0) {
        inPass = passSeen = true;
        begins.push_back(c);
      } else if (c == "endRenderPass") {
        inPass = false;
      } else if (c.rfind("updateBuffer(", 0) == 0 || c.rfind("copyBuffersToTexture(", 0) == 0) {
        EXPECT_FALSE(inPass) << c;
        if (!passSeen) ++uploadsBefore;
      }
    }
    EXPECT_GT(uploadsBefore, 0U);
    ASSERT_EQ(begins.size(), passRows.size());
    const auto recorded = drawsByPass(commands);
    ASSERT_EQ(recorded.size(), passRows.size());
    std::map<std::string, gfx::RenderPass*> renderPasses;
    for (const auto& entry : ppl->resourceGraph.framebufferCache) {
      renderPasses[actorLabel(entry.second.renderPass.get())] = entry.second.renderPass.get();
    }
    for (size_t p = 0; p < passRows.size(); ++p) {
      SCOPED_TRACE(passRows[p].what);
      EXPECT_NE(begins[p].find(passRows[p].area), std::string::npos) << begins[p];
      if (passRows[p].load == gfx::LoadOp::CLEAR) {
        EXPECT_NE(begins[p].find(passRows[p].clear), std::string::npos) << begins[p];
      }
      const std::string rp = begins[p].substr(16, begins[p].find(',') - 16);
      ASSERT_EQ(renderPasses.count(rp), 1U) << rp;
      ASSERT_FALSE(renderPasses[rp]->getColorAttachments().empty());
      EXPECT_EQ(renderPasses[rp]->getColorAttachments()[0].loadOp, passRows[p].load);
      if (frame == kFrames) {
        EXPECT_EQ(recorded[p].size(), passRows[p].draws);
      }
    }
    if (frame != kFrames) continue;
    // The quad with the post material's set; the visible batch with its pass's set and its own object set.
    ASSERT_EQ(recorded[4].size(), 1U);
    EXPECT_EQ(recorded[4][0].ia, actorLabel(ppl->renderContext.fullscreenQuad.quadIA.get()));
    EXPECT_EQ(recorded[4][0].materialSet, actorLabel(post->getPasses()->at(0)->getDescriptorSet()) + ",offsets=null");
    ASSERT_EQ(recorded[5].size(), 1U);
    EXPECT_EQ(recorded[5][0].ia, actorLabel(batches[0]->getInputAssembler()));
    EXPECT_EQ(recorded[5][0].materialSet, actorLabel(batches[0]->getPasses()[0]->getDescriptorSet()) + ",offsets=null");
    EXPECT_EQ(recorded[5][0].objectSet, actorLabel(batches[0]->getDescriptorSet()) + ",offsets=null");
    EXPECT_NE(recorded[5][0].pso, "null");
  }
  // The post-process and UI passes draw into the window's swapchain texture.
  const std::string backbuffer =
      actorLabel(rig->root->getMainWindow()->getSwapchain()->getColorTexture());
  size_t intoWindow = 0;
  for (const auto& entry : ppl->resourceGraph.framebufferCache) {
    for (gfx::Texture* t : entry.second.framebuffer->getColorTextures()) intoWindow += actorLabel(t) == backbuffer ? 1 : 0;
  }
  EXPECT_EQ(intoWindow, 2U);
}

}  // namespace
}  // namespace test
}  // namespace render
}  // namespace qn
