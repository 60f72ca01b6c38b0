// End to end: the root renders a small lit scene through the forward pipeline for several frames, once on
// the recording back end and once on the Metal device inside the agent, rasterising. The host layer's
// executed render passes and draws equal the recording back end's; the presented drawable shows the
// triangles where the camera puts them (their flat colour, the lamp's additive pass over the left one) on
// the clear colour, and one frame is saved as a PNG.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "RecordingDevice.h"
#include "MetalRootRig.h"
#include "SceneGraphRig.h"
#include "HostRasterizing.h"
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

IShaderInfo forwardPipelineProgram(const std::string& name, uint32_t hash, bool lit) {
  return test::forwardProgram(name, hash, lit, "0.2, 0.6, 0.2, 1.0");
}

IntrusivePtr<EffectAsset> litEffect() {
  IntrusivePtr<EffectAsset> effect(new EffectAsset());
  effect->setName("forward-pipeline-lit");
  effect->_shaders = {forwardPipelineProgram("fp-flat", 9201, false), forwardPipelineProgram("fp-lit", 9202, true)};
  ITechniqueInfo tech;
  IPassInfoFull base;
  base.program = "fp-flat";
  IPassInfoFull add;
  add.program = "fp-lit";
  add.phase = std::string("forward-add");
  // Added onto the base pass where it drew: the same depth passes, nothing written to depth.
  DepthStencilStateInfo depth;
  depth.depthTest = true;
  depth.depthWrite = false;
  depth.depthFunc = gfx::ComparisonFunc::LESS_EQUAL;
  add.depthStencilState = depth;
  BlendTargetInfo target;
  target.blend = true;
  target.blendSrc = gfx::BlendFactor::ONE;
  target.blendDst = gfx::BlendFactor::ONE;
  BlendStateInfo blend;
  blend.targets = BlendTargetInfoList{target};
  add.blendState = blend;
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
  cameraInfo.projection = scene::CameraProjection::PERSPECTIVE;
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

// Where the camera puts a point: at (0, 0, 10) looking down -z, the default vertical field of view of
// pi / 4 over the 48x32 target (y down from the top row).
void project(float x, float y, unsigned* px, unsigned* py) {
  const double t = std::tan(3.14159265358979 / 8);
  const double aspect = static_cast<double>(kWidth) / kHeight;
  *px = static_cast<unsigned>((x / (10 * t * aspect) + 1) / 2 * kWidth);
  *py = static_cast<unsigned>((1 - y / (10 * t)) / 2 * kHeight);
}

TEST(ForwardPipelineOnMetal, LitSceneMatchesTheRecordingBackEndAndPresentsTheTrianglesWhereTheCameraPutsThem) {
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

  // A fresh engine under the Metal device, which runs the shaders of every draw.
  ::qn::test::HostRasterizing rasterizing;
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
    // Blue, green, red of a pixel.
    auto bgr = [&image](unsigned x, unsigned y) {
      const uint8_t* p = image.bytes.data() + (static_cast<size_t>(y) * kWidth + x) * 4;
      return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
    };
    const std::string clear = "51,102,204";  // (0.8, 0.4, 0.2)
    const std::string flat = "51,153,51";    // the base pass's (0.2, 0.6, 0.2)
    struct Point {
      const char* what;
      float x, y;       // in the scene; the triangles' centroids are at (+-2, -1/3)
      bool flatColour;  // else: the clear colour, or (left) what the lamp's pass drew
    };
    const Point points[] = {{"right triangle", 2.F, -1.F / 3, true}, {"left triangle", -2.F, -1.F / 3, false},
                            {"between them", 0.F, 0.F, false}, {"above them", 0.F, 1.8F, false}};
    for (const Point& p : points) {
      unsigned x = 0, y = 0;
      project(p.x, p.y, &x, &y);
      SCOPED_TRACE(std::string(p.what) + " at pixel " + std::to_string(x) + "," + std::to_string(y));
      if (p.flatColour) {
        EXPECT_EQ(bgr(x, y), flat);
      } else if (p.x < 0) {
        // The lamp reaches the left triangle only: its pass adds the light's colour to the base colour.
        const uint8_t* px = image.bytes.data() + (static_cast<size_t>(y) * kWidth + x) * 4;
        EXPECT_NE(bgr(x, y), flat);
        EXPECT_GE(px[0], 51);
        EXPECT_GE(px[1], 153);
        EXPECT_GE(px[2], 51);
      } else {
        EXPECT_EQ(bgr(x, y), clear);
      }
    }
    for (unsigned corner : {0U, kWidth - 1}) EXPECT_EQ(bgr(corner, 0), clear);
    const char* out = std::getenv("QUARN_FORWARD_PIPELINE_PNG");
    const std::string path =
        out && *out ? std::string(out) : qn::test::makeTempDir("forward-pipeline") + "/forward_pipeline.png";
    EXPECT_TRUE(metal.view.layer()->hostSaveLastPresentedImagePNG(path));
    EXPECT_EQ(MTLHostValidationTotal(), 0U) << MTLHostLastValidationMessage();
  }
}

}  // namespace
}  // namespace qn
