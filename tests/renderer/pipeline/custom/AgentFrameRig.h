#pragma once
// The scene and frame the render-graph agent tests share: a scene of every kind the render graph culls
// (opaque, blended and instanced models, a model behind the camera, one on a layer the camera does not see,
// one only a second camera sees; spot, sphere and point lights; a skybox; a directional light with two
// cascades), rendered by the root through the threaded device agent for a render graph built by hand each
// frame: a shadow pass per cascade, the main camera's pass with its scene and a queue of one light-culled
// scene per light, a second camera's pass clearing to the skybox and, when asked, a post-process quad into
// the window and a UI pass drawing the scene's 2D batches over it. The agent wraps the recording back end
// unless a test gives it another device.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "LayoutGraphWriter.h"
#include "GraphFrameSupport.h"
#include "ProgramLibrarySupport.h"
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
namespace test {

constexpr uint32_t kClearDepthStencil = 0x6;
constexpr uint32_t kClearColor = 0x1;
constexpr uint32_t kClearSkybox = 0x8;

// The label the recording back end gave the object behind an agent.
template <typename T>
inline std::string actorLabel(const T* object) {
  return test::labelOf(object != nullptr ? static_cast<const Agent<T>*>(object)->getActor() : nullptr);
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
inline std::vector<std::vector<RecordedDraw>> drawsByPass(const std::vector<std::string>& commands) {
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

class AgentFrameRig : public qn::test::QueueTestBase {
 protected:
  bool withPipeline() const override { return false; }
  // A phone's budget: cascaded shadow maps are supported; forward-light slots 256 bytes apart.
  gfx::DeviceCaps caps() const override {
    gfx::DeviceCaps c = QueueTestBase::caps();
    c.maxFragmentUniformVectors = 256;
    c.uboOffsetAlignment = 256;
    return c;
  }
  // The device the agent wraps: by default a recording device of the fixture's budget, kept as `device` (its
  // log is what the device thread received).
  virtual gfx::Device* makeBackEnd() {
    device = new test::RecordingDevice();
    device->capsToReport() = caps();
    return device;
  }
  // Called before the root is made on the agent (a device that presents wants a view under the window).
  virtual void beforeRoot() {}
  // The post-process quad's program (a rig that rasterises gives it real code).
  virtual IShaderInfo postShader() { return colourModelShader("agent-post", 7405, false); }

  // The queue fixture's set-up (script engine, root rig, program library, built-ins, the models' sub-mesh,
  // the render scene and its camera), with the root moved onto the threaded device agent around the device
  // `makeBackEnd` gives.
  void SetUp() override {
    engine = se::ScriptEngine::getInstance();
    if (engine == nullptr) engine = new se::ScriptEngine();
    engine->start();
    ASSERT_TRUE(engine->isValid());
    scope = new se::HandleScopeGuard();
    pipeline::GlobalDSManager::setDescriptorSetLayout();
    rig = std::make_unique<qn::test::RootRig>(std::vector<qn::test::RootRig::WindowSpec>{{1, 64, 48}}, caps());
    rig->root.reset();
    beforeRoot();
    agent = new gfx::DeviceAgent(makeBackEnd());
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
    cameraInfo.projection = scene::CameraProjection::PERSPECTIVE;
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
        makeEffect("agent-post", {postShader()}, {techniquePass("agent-post", "default", "default")}),
        makeEffect("agent-ui", {colourModelShader("agent-ui", 7406, false)}, {techniquePass("agent-ui", "ui", "default")}),
    };
    for (auto& e : graphEffects) render::getProgramLibrary()->addEffect(e.get());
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
    info.projection = scene::CameraProjection::PERSPECTIVE;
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
    ppl = dynamic_cast<render::NativePipeline*>(rig->root->getPipeline());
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

  // Once only: a test that sets up again on another device tears down first.
  void TearDown() override {
    if (rig == nullptr) return;
    QueueTestBase::TearDown();  // the root (on the agent) goes with the rig
    if (agent != nullptr) {
      agent->destroy();
      agent->release();  // deletes the device it wraps
    }
    agent = nullptr;
    device = nullptr;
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
  // With `postAndUI` the main camera draws into a target of its own, sampling the cascades' maps, a
  // post-process quad samples that target into the window and a UI pass draws the scene's 2D batches over
  // it. The layout's pass set offers its sampled 2D slots under shadow-map names only: the cascades' maps
  // take the two, and the quad reads the scene colour through the first.
  void describeFrame(bool postAndUI = false) {
    ppl->beginSetup();
    ppl->update(camera.get());  // this frame's cascades
    addCascadeShadowPasses(ppl, camera.get(), sun);
    {
      std::unique_ptr<render::BasicRenderPassBuilder> pass(ppl->addRenderPass(64, 48, "default"));
      pass->addRenderTarget(postAndUI ? "sceneColor" : "window", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE,
                            camera->getClearColor());
      pass->addDepthStencil("depth", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, 1.F, 0, 6);
      if (postAndUI) {
        pass->addTexture("shadowMap0", "qn_shadowMap", nullptr, 0);
        pass->addTexture("shadowMap1", "qn_spotShadowMap", nullptr, 0);
      }
      std::unique_ptr<render::RenderQueueBuilder> queue(pass->addQueue(0, "default"));
      queue->addSceneOfCamera(camera.get(), render::LightInfo(), kOpaque | kMask | kBlend);
      std::unique_ptr<render::RenderQueueBuilder> add(pass->addQueue(0, "forward-add"));
      for (scene::Light* l : {spot, sphere, point}) {
        std::unique_ptr<render::SceneBuilder> lit(add->addScene(camera.get(), kOpaque | kMask, l));
      }
    }
    {
      std::unique_ptr<render::BasicRenderPassBuilder> pass(ppl->addRenderPass(64, 48, "default"));
      pass->addRenderTarget("secondColor", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, gfx::Color{0.F, 0.F, 0.F, 1.F});
      pass->addDepthStencil("secondDepth", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, 1.F, 0, 6);
      std::unique_ptr<render::RenderQueueBuilder> queue(pass->addQueue(0, "default"));
      queue->addSceneOfCamera(second.get(), render::LightInfo(), kOpaque | kMask | kBlend);
    }
    if (postAndUI) {
      {
        std::unique_ptr<render::BasicRenderPassBuilder> pass(ppl->addRenderPass(64, 48, "default"));
        pass->addRenderTarget("window", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, windowClear);
        pass->addTexture("sceneColor", "qn_shadowMap", nullptr, 0);
        std::unique_ptr<render::RenderQueueBuilder> queue(pass->addQueue(0, "default"));
        queue->addFullscreenQuad(post.get(), 0, 0);
      }
      std::unique_ptr<render::BasicRenderPassBuilder> pass(ppl->addRenderPass(64, 48, "ui"));
      pass->addRenderTarget("window", gfx::LoadOp::LOAD, gfx::StoreOp::STORE, gfx::Color{});
      std::unique_ptr<render::RenderQueueBuilder> queue(pass->addQueue(0, "default"));
      queue->addSceneOfCamera(camera.get(), render::LightInfo(), kUI);
    }
    ppl->endSetup();
  }
  // Everything posted to the device thread so far has run there.
  void sync() const { agent->getMessageQueue()->kickAndWait(); }
  // One frame through the root; on the recording back end, what the device thread received for it.
  std::vector<std::string> renderFrame(uint32_t frame, bool postAndUI = false) {
    describeFrame(postAndUI);
    sync();
    if (device != nullptr) device->log()->clear();
    rig->root->frameMove(0.016F, static_cast<int32_t>(frame));
    sync();
    EXPECT_TRUE(ppl->lastFrameSucceeded) << "frame " << frame;
    return device != nullptr ? device->log()->lines() : std::vector<std::string>{};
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
  render::RenderingModule* module{nullptr};
  render::NativePipeline* ppl{nullptr};
  std::vector<IntrusivePtr<EffectAsset>> graphEffects;
  IntrusivePtr<Material> lit, blendedMaterial, instanced, sky, post, ui;
  // The post-process pass's clear of the window: what the window shows (the host layer clears for real and
  // records draws without rasterising them).
  const gfx::Color windowClear{0.8F, 0.4F, 0.2F, 1.F};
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

}  // namespace test
}  // namespace qn
