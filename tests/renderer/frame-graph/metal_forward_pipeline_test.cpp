// End to end: the root renders a small lit scene through the forward pipeline for several frames, once on
// the recording back end and once on the Metal device inside the agent. The host layer's executed render
// passes and draws equal the recording back end's; the presented drawable is the camera's clear colour
// (draws are recorded, not rasterised, by the host layer) and one frame is saved as a PNG.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "RecordingDevice.h"
#include "MetalRootRig.h"
#include "SceneTestSupport.h"
#include "ViewSupport.h"
#include "base/threading/MessageQueue.h"
#include "bindings/jswrapper/SeApi.h"
#include "core/Root.h"
#include "core/assets/Material.h"
#include "core/assets/RenderingSubMesh.h"
#include "core/builtin/BuiltinResMgr.h"
#include "core/data/Object.h"
#include "core/scene-graph/Node.h"
#include "metal/MTLDevice.h"
#include "metal/MTLValidation.h"
#include "quartzcore/CAMetalLayer.h"
#include "renderer/core/ProgramLib.h"
#include "renderer/frame-graph/FrameGraph.h"
#include "renderer/gfx-agent/DeviceAgent.h"
#include "renderer/gfx-agent/GFXDeviceManager.h"
#include "renderer/gfx-base/GFXNativeHandles.h"
#include "renderer/gfx-metal/MTLDevice.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/GlobalDSManager.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "renderer/pipeline/PipelineStateManager.h"
#include "renderer/pipeline/RenderFlow.h"
#include "renderer/pipeline/forward/ForwardPipeline.h"
#include "scene/Camera.h"
#include "scene/DirectionalLight.h"
#include "scene/Model.h"
#include "scene/RenderScene.h"
#include "scene/RenderWindow.h"
#include "scene/SphereLight.h"
#include "support/PipelineEffects.h"
#include "support/TempDir.h"

namespace qn {
namespace {

constexpr uint32_t kWidth = 48;
constexpr uint32_t kHeight = 32;
constexpr int kFrames = 3;

IShaderInfo program(const std::string& name, uint32_t hash, bool lit) {
  return test::forwardProgram(name, hash, lit, "0.2, 0.6, 0.2, 1.0");
}

IntrusivePtr<EffectAsset> litEffect() {
  IntrusivePtr<EffectAsset> effect(new EffectAsset());
  effect->setName("forward-pipeline-lit");
  effect->_shaders = {program("fp-flat", 9201, false), program("fp-lit", 9202, true)};
  ITechniqueInfo tech;
  IPassInfoFull base;
  base.program = "fp-flat";
  IPassInfoFull add;
  add.program = "fp-lit";
  add.phase = std::string("forward-add");
  tech.passes = {base, add};
  effect->_techniques = {tech};
  return effect;
}

struct FrameCounts {
  uint64_t passes{0};
  uint64_t draws{0};
};

// Builds the lit scene on the root's device and runs the frames; `counts` reads the back end's totals.
template <typename Counter>
FrameCounts renderLitScene(Root& root, gfx::Device* device, Counter counts) {
  IntrusivePtr<pipeline::ForwardPipeline> ppl(new pipeline::ForwardPipeline());
  ppl->initialize({});
  ppl->getPipelineSceneData()->setHDR(false);
  EXPECT_TRUE(root.setRenderPipeline(ppl.get()));
  ProgramLib lib;
  BuiltinResMgr builtins;
  builtins.initBuiltinRes();
  IntrusivePtr<EffectAsset> effect = litEffect();
  lib.registerEffect(effect);
  IntrusivePtr<Material> material(new Material());
  IMaterialInfo materialInfo;
  materialInfo.effectAsset = effect.get();
  material->initialize(materialInfo);

  scene::RenderScene* scene = root.createScene(scene::IRenderSceneInfo{"lit"});
  IntrusivePtr<scene::Camera> camera(root.createCamera());
  scene::ICameraInfo cameraInfo;
  cameraInfo.name = "lit-camera";
  cameraInfo.node = new Node("lit-camera");
  cameraInfo.window = root.getMainWindow();
  camera->initialize(cameraInfo);
  camera->attachToScene(scene);
  camera->setEnabled(true);
  camera->setClearFlag(7);
  camera->setClearColor(gfx::Color{0.8F, 0.4F, 0.2F, 1.F});
  camera->getNode()->setWorldPosition(Vec3(0.F, 0.F, 10.F));

  IntrusivePtr<gfx::Buffer> vertices = device->createBuffer(gfx::BufferInfo{
      gfx::BufferUsageBit::VERTEX, gfx::MemoryUsageBit::DEVICE | gfx::MemoryUsageBit::HOST, 36, 12});
  const float triangle[] = {-1.F, -1.F, 0.F, 1.F, -1.F, 0.F, 0.F, 1.F, 0.F};
  vertices->update(triangle, sizeof(triangle));
  IntrusivePtr<RenderingSubMesh> mesh(new RenderingSubMesh(
      {vertices.get()}, {{"a_position", gfx::Format::RGB32F, false, 0, false, 0}}, gfx::PrimitiveMode::TRIANGLE_LIST));
  std::vector<IntrusivePtr<scene::Model>> models;
  std::vector<IntrusivePtr<Node>> nodes;
  for (float x : {-2.F, 2.F}) {
    IntrusivePtr<scene::Model> model(new scene::Model());
    model->initialize();
    nodes.emplace_back(new Node("lit-model"));
    nodes.back()->setWorldPosition(Vec3(x, 0.F, 0.F));
    model->setNode(nodes.back().get());
    model->setTransform(nodes.back().get());
    model->initSubModel(0, mesh.get(), material.get());
    model->createBoundingShape(Vec3(-1.F, -1.F, -0.1F), Vec3(1.F, 1.F, 0.1F));
    scene->addModel(model.get());
    models.push_back(model);
  }
  // A sphere light reaching the left model only: one additive draw per frame.
  test::SunAndLamp lights;
  lights.add(scene, nodes);

  const FrameCounts before = counts();
  for (int i = 0; i < kFrames; ++i) {
    device->frameSync();
    root.frameMove(1.F / 60.F, i + 1);
  }
  FrameCounts after = counts();
  after.passes -= before.passes;
  after.draws -= before.draws;

  lights.remove(scene);
  for (auto& m : models) scene->removeModel(m.get());
  camera->detachFromScene();
  root.destroyScene(scene);
  camera = nullptr;
  models.clear();
  mesh = nullptr;
  vertices = nullptr;
  material = nullptr;
  EffectAsset::remove(effect->getName());
  effect = nullptr;
  root.destroy();
  ppl = nullptr;
  pipeline::PipelineStateManager::destroyAll();
  framegraph::FrameGraph::collectGarbage(0);
  QNObject::deferredDestroy();
  return after;
}

TEST(ForwardPipelineOnMetal, LitSceneMatchesTheRecordingBackEndAndPresentsTheClearColour) {
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  if (engine == nullptr) engine = new se::ScriptEngine();
  engine->start();
  ASSERT_TRUE(engine->isValid());
  pipeline::GlobalDSManager::setDescriptorSetLayout();

  // The recording back end first: what the frames ask of a device.
  FrameCounts recorded;
  {
    se::HandleScopeGuard scope;
    gfx::DeviceCaps caps = test::RootRig::defaultCaps();
    caps.maxFragmentUniformVectors = 1024;
    test::RootRig rig({{1, kWidth, kHeight}}, caps);
    auto log = rig.device->log();
    recorded = renderLitScene(*rig.root, rig.device, [&log]() {
      FrameCounts c;
      for (const auto& l : log->lines()) {
        c.passes += l.find(".beginRenderPass(") != std::string::npos;
        c.draws += l.find(".draw(") != std::string::npos;
      }
      return c;
    });
  }
  EXPECT_EQ(recorded.passes, static_cast<uint64_t>(kFrames));
  EXPECT_EQ(recorded.draws, static_cast<uint64_t>(kFrames) * 3U) << "two base draws and one additive per frame";

  // A fresh engine under the Metal device.
  test::MetalDeviceRig metal;
  ASSERT_TRUE(metal.ready());
  gfx::Device* device = metal.device;
  MTLDevice* platform = gfx::QNMTLDevice::getInstance()->getMTLDevice();
  ASSERT_TRUE(platform->hostWaitIdle(5000));
  {
    test::MetalRootRig rig(metal, kWidth, kHeight);
    Root& root = rig.root;
    const uint64_t presentsBefore = metal.view.layer()->hostPresentCount();
    auto* agent = static_cast<gfx::DeviceAgent*>(device);
    const FrameCounts onMetal = renderLitScene(root, device, [platform, agent]() {
      // What the device thread still holds reaches the Metal device first, then its work must have run.
      agent->getMessageQueue()->kickAndWait();
      EXPECT_TRUE(platform->hostWaitIdle(10000));
      const MTLHostDeviceStats stats = platform->hostStats();
      return FrameCounts{stats.renderPasses, stats.draws};
    });
    EXPECT_EQ(onMetal.passes, recorded.passes);
    EXPECT_EQ(onMetal.draws, recorded.draws);
    ASSERT_TRUE(metal.view.layer()->hostWaitForPresentCount(presentsBefore + kFrames, 10000));
    CAMetalLayerImage image;
    ASSERT_TRUE(metal.view.layer()->hostCopyLastPresentedImage(image));
    ASSERT_EQ(image.bytes.size(), static_cast<size_t>(kWidth) * kHeight * 4);
    size_t wrong = 0;
    for (size_t i = 0; i < image.bytes.size(); i += 4) {
      // Blue, green, red, alpha of the camera's clear colour.
      if (image.bytes[i] != 51 || image.bytes[i + 1] != 102 || image.bytes[i + 2] != 204 || image.bytes[i + 3] != 255) {
        ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0U) << int(image.bytes[0]) << "," << int(image.bytes[1]) << "," << int(image.bytes[2]);
    const char* out = std::getenv("QUARN_FORWARD_PIPELINE_PNG");
    const std::string path =
        out && *out ? std::string(out) : qn::test::makeTempDir("forward-pipeline") + "/forward_pipeline.png";
    EXPECT_TRUE(metal.view.layer()->hostSaveLastPresentedImagePNG(path));
    EXPECT_EQ(MTLHostValidationTotal(), 0U) << MTLHostLastValidationMessage();
  }
}

}  // namespace
}  // namespace qn
