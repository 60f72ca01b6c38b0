// The deferred pipeline on the Metal device. The reflection and denoise compute programs go through the real
// translation (glslang to SPIR-V to MSL for the qualified form, glslang for the form without qualifiers); and
// end to end, the root renders frames of a lit scene with a reflector and bloom, once on the recording back
// end and once on the Metal device inside the agent, rasterising: the host layer's counted draws and
// dispatches equal the pass list's, every draw's shaders ran, the triangles show where the camera puts them
// in the colour the G-buffer and the lighting give them, and one frame is saved as a PNG.
#include <gtest/gtest.h>

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "MetalRootRig.h"
#include "RecordingDevice.h"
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
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-metal/MTLClear.h"
#include "renderer/gfx-metal/MTLDevice.h"
#include "renderer/gfx-metal/MTLShader.h"
#include "renderer/gfx-metal/MTLUtils.h"
#include "renderer/gfx-metal/QNMTLGPUObjects.h"
#include "renderer/gfx-metal/SPIRVUtils.h"
#include "renderer/pipeline/GlobalDSManager.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "renderer/pipeline/RenderFlow.h"
#include "renderer/pipeline/PipelineStateManager.h"
#include "renderer/pipeline/deferred/BloomStage.h"
#include "renderer/pipeline/deferred/DeferredPipeline.h"
#include "renderer/pipeline/deferred/PlanarReflectionCompute.h"
#include "scene/Ambient.h"
#include "scene/Camera.h"
#include "scene/DirectionalLight.h"
#include "scene/Model.h"
#include "scene/RenderScene.h"
#include "scene/RenderWindow.h"
#include "scene/SphereLight.h"
#include "support/LogCapture.h"
#include "support/PipelineEffects.h"
#include "support/TempDir.h"

namespace qn {
namespace {

using pipeline::PlanarReflectionCompute;

// The form without qualifiers as the GLES back end compiles it (OpenGL ES 3.1 rules).
bool parsesAsGles(const std::string& source) {
  gfx::SPIRVUtils::getInstance();  // glslang's process state
  const std::string text = "#version 310 es\nprecision highp float;\n" + source;
  const char* strings[] = {text.c_str()};
  glslang::TShader shader(EShLangCompute);
  shader.setStrings(strings, 1);
  if (!shader.parse(GetDefaultResources(), 310, EEsProfile, false, false, EShMsgDefault)) {
    ADD_FAILURE() << shader.getInfoLog();
    return false;
  }
  return true;
}

TEST(DeferredOnMetal, ReflectionProgramsTranslateInBothForms) {
  auto* device = new gfx::QNMTLDevice();
  gfx::DeviceInfo info;
  info.bindingMappingInfo.setIndices = {0, 1, 2};
  ASSERT_TRUE(device->initialize(info));
  ASSERT_TRUE(device->hasFeature(gfx::Feature::COMPUTE_SHADER));
  {
    test::LogCapture logs;
    PlanarReflectionCompute comp;
    comp.init(device, 8, 8);
    ASSERT_TRUE(comp.isReady());
    for (bool envmap : {false, true}) {
      SCOPED_TRACE(envmap);
      for (gfx::Shader* shader : {comp.getReflectionShader(envmap), comp.getDenoiseShader(envmap)}) {
        auto* mtl = static_cast<gfx::QNMTLShader*>(shader);
        ASSERT_NE(mtl, nullptr);
        EXPECT_FALSE(mtl->hasFailed());
        EXPECT_NE(mtl->getComputeMTLFunction(), nullptr);
        ASSERT_NE(mtl->gpuShader(), nullptr);
        EXPECT_EQ(mtl->gpuShader()->workGroupSize[0], 8U);
        EXPECT_EQ(mtl->gpuShader()->workGroupSize[1], 8U);
      }
      EXPECT_NE(comp.getReflectionPipelineState(envmap), nullptr);
      EXPECT_NE(comp.getDenoisePipelineState(envmap), nullptr);
    }
    EXPECT_TRUE(logs.hasLine(" work group size: 8x8"));
    for (const auto& e : logs.entries()) EXPECT_NE(e.level, LogLevel::ERROR) << e.text;
  }
  // Both forms for another work-group size: the qualified one to SPIR-V, the other under GLES rules.
  gfx::SPIRVUtils* spirv = gfx::SPIRVUtils::getInstance();
  for (int envmap : {0, 1}) {
    for (uint32_t group : {8U, 16U}) {
      SCOPED_TRACE(std::to_string(envmap) + "/" + std::to_string(group));
      EXPECT_TRUE(spirv->compileGLSL(gfx::ShaderStageFlagBit::COMPUTE,
                                     "#version 450\n" + PlanarReflectionCompute::reflectionSource(true, envmap, group, group)));
      EXPECT_TRUE(spirv->compileGLSL(gfx::ShaderStageFlagBit::COMPUTE,
                                     "#version 450\n" + PlanarReflectionCompute::denoiseSource(true, envmap, group, group, 14)));
      EXPECT_TRUE(parsesAsGles(PlanarReflectionCompute::reflectionSource(false, envmap, group, group)));
      EXPECT_TRUE(parsesAsGles(PlanarReflectionCompute::denoiseSource(false, envmap, group, group, 14)));
    }
  }
  spirv->destroyCompilers();
  gfx::MTLUtils::releaseClearPipelines();
  device->destroy();
  device->release();
}

constexpr uint32_t kWidth = 48;
constexpr uint32_t kHeight = 32;
constexpr int kFrames = 3;
// How long the host GPU may take to finish the frames: the waits end as soon as it has, and a debug build
// under AddressSanitizer rasterises the lit scene's frames in about 25 s.
constexpr int kHostWorkBoundMs = 120000;

IntrusivePtr<EffectAsset> sceneEffect() {
  // One pass: the model drawn into the G-buffer.
  IntrusivePtr<EffectAsset> effect(new EffectAsset());
  effect->setName("deferred-scene");
  // Into the G-buffer's three targets: no albedo (no light changes it), a normal towards the camera, and its
  // colour as emitted light, which the lighting pass passes on unchanged.
  IShaderInfo program = test::forwardProgram("dp-flat", 9301, false, "0.2, 0.6, 0.2, 1.0");
  program.glsl4.frag =
      "precision highp float;\nlayout(location = 0) out vec4 albedo;\nlayout(location = 1) out vec4 normal;\n"
      "layout(location = 2) out vec4 emissive;\nvoid main() {\n  albedo = vec4(0.0, 0.0, 0.0, 1.0);\n"
      "  normal = vec4(0.5, 0.5, 1.0, 0.0);\n  emissive = vec4(0.2, 0.6, 0.2, 1.0);\n}\n";
  effect->_shaders = {program};
  ITechniqueInfo tech;
  IPassInfoFull base;
  base.program = "dp-flat";
  tech.passes = {base};
  effect->_techniques = {tech};
  return effect;
}

// A surface the lighting pass lights: an albedo, its normal towards the camera, nothing emitted; drawn with or
// without writing depth.
IntrusivePtr<EffectAsset> albedoEffect(const std::string& albedo, bool writesDepth) {
  IntrusivePtr<EffectAsset> effect(new EffectAsset());
  effect->setName("deferred-albedo");
  IShaderInfo program = test::forwardProgram("dp-albedo", writesDepth ? 9303 : 9304, false, albedo);
  program.name = writesDepth ? "dp-albedo" : "dp-albedo-no-depth";
  program.glsl4.frag =
      "precision highp float;\nlayout(location = 0) out vec4 albedo;\nlayout(location = 1) out vec4 normal;\n"
      "layout(location = 2) out vec4 emissive;\nvoid main() {\n  albedo = vec4(" + albedo + ");\n"
      "  normal = vec4(0.5, 0.5, 1.0, 0.0);\n  emissive = vec4(0.0, 0.0, 0.0, 1.0);\n}\n";
  effect->_shaders = {program};
  ITechniqueInfo tech;
  IPassInfoFull base;
  base.program = program.name;
  if (!writesDepth) {
    DepthStencilStateInfo depth;
    depth.depthWrite = false;
    base.depthStencilState = depth;
  }
  tech.passes = {base};
  effect->_techniques = {tech};
  return effect;
}

// Pass 0 draws the reflector into the G-buffer; pass 1 (phase "reflection", blended) draws it with its
// reflection.
IntrusivePtr<EffectAsset> reflectorEffect() {
  IntrusivePtr<EffectAsset> effect(new EffectAsset());
  effect->setName("deferred-reflector");
  effect->_shaders = {test::forwardProgram("dp-mirror", 9302, false, "0.5, 0.5, 0.9, 0.5")};
  ITechniqueInfo tech;
  IPassInfoFull base;
  base.program = "dp-mirror";
  IPassInfoFull mirror = base;
  mirror.phase = std::string("reflection");
  BlendTargetInfo target;
  target.blend = true;
  target.blendSrc = gfx::BlendFactor::SRC_ALPHA;
  target.blendDst = gfx::BlendFactor::ONE_MINUS_SRC_ALPHA;
  BlendStateInfo blend;
  blend.targets = BlendTargetInfoList{target};
  mirror.blendState = blend;
  tech.passes = {base, mirror};
  effect->_techniques = {tech};
  return effect;
}

struct FrameCounts {
  uint64_t passes{0};
  uint64_t draws{0};
  uint64_t dispatches{0};
};

// What the lit scene is drawn with. `cover` draws one emitting triangle over the whole view and nothing else,
// so the lit image is one colour everywhere and every blur of it is that colour again.
struct SceneOptions {
  bool cover{false};
  bool bloom{true};
  float threshold{1.F};
  float intensity{0.8F};
  bool hdr{false};
  gfx::Color clear{0.8F, 0.4F, 0.2F, 1.F};  // the camera's; the pixels nothing is drawn on keep it
  // The covering surface has grey albedo instead of its emitted colour, lit only by the lamp hung at
  // (0, 1.5, 1) (the sun and the sky give no light), clustering off: the lighting pass reads the lamp from its
  // light block and finds each pixel's world position from the depth.
  bool lamp{false};
  // The covering surface has albedo (0.3, 0.5, 0.7) and writes no depth, as the sky does; the sun and the
  // sky's ambient light stay on.
  bool noDepth{false};
};

template <typename Counter>
FrameCounts renderLitScene(Root& root, gfx::Device* device, Counter counts, const SceneOptions& options = {}) {
  ProgramLib lib;
  BuiltinResMgr builtins;
  builtins.initBuiltinRes();
  std::vector<IntrusivePtr<EffectAsset>> effects{test::deferredLightingEffect(), test::bloomEffect(),
                                                 test::postProcessEffect(),
                                                 options.lamp      ? albedoEffect("0.5, 0.5, 0.5, 1.0", true)
                                                 : options.noDepth ? albedoEffect("0.3, 0.5, 0.7, 1.0", false)
                                                                   : sceneEffect(),
                                                 reflectorEffect()};
  for (auto& e : effects) {
    EffectAsset::registerAsset(e.get());
    lib.registerEffect(e.get());
  }
  IntrusivePtr<pipeline::DeferredPipeline> ppl(new pipeline::DeferredPipeline());
  ppl->initialize({});
  if (options.lamp) ppl->setClusterEnabled(false);
  ppl->getPipelineSceneData()->setHDR(options.hdr);
  EXPECT_TRUE(root.setRenderPipeline(ppl.get()));
  EXPECT_FALSE(ppl->isBloomEnabled()) << "installation switches bloom off";
  ppl->setBloomEnabled(options.bloom);
  auto* bloom = dynamic_cast<pipeline::BloomStage*>(ppl->getRenderstageByName("BloomStage"));
  EXPECT_NE(bloom, nullptr);
  if (bloom != nullptr) {
    bloom->setThreshold(options.threshold);
    bloom->setIntensity(options.intensity);
  }

  auto materialOf = [](EffectAsset* effect) {
    IntrusivePtr<Material> m(new Material());
    IMaterialInfo info;
    info.effectAsset = effect;
    m->initialize(info);
    return m;
  };
  IntrusivePtr<Material> plain = materialOf(effects[3].get());
  IntrusivePtr<Material> mirror = materialOf(effects[4].get());

  scene::RenderScene* scene = root.createScene(scene::IRenderSceneInfo{"deferred"});
  IntrusivePtr<scene::Camera> camera(root.createCamera());
  scene::ICameraInfo cameraInfo;
  cameraInfo.projection = scene::CameraProjection::PERSPECTIVE;
  cameraInfo.name = "deferred-camera";
  cameraInfo.node = new Node("deferred-camera");
  cameraInfo.window = root.getMainWindow();
  camera->initialize(cameraInfo);
  camera->attachToScene(scene);
  camera->setEnabled(true);
  camera->setClearFlag(7);
  camera->setClearColor(options.clear);
  camera->getNode()->setWorldPosition(Vec3(0.F, 0.F, 10.F));

  IntrusivePtr<gfx::Buffer> vertices = device->createBuffer(gfx::BufferInfo{
      gfx::BufferUsageBit::VERTEX, gfx::MemoryUsageBit::DEVICE | gfx::MemoryUsageBit::HOST, 36, 12});
  const float triangle[] = {-1.F, -1.F, 0.F, 1.F, -1.F, 0.F, 0.F, 1.F, 0.F};
  // Seen from 10 away the view is about 12.4 x 8.3 wide: this one covers it.
  const float cover[] = {-30.F, -10.F, 0.F, 30.F, -10.F, 0.F, 0.F, 30.F, 0.F};
  vertices->update(options.cover ? cover : triangle, sizeof(triangle));
  IntrusivePtr<RenderingSubMesh> mesh(new RenderingSubMesh(
      {vertices.get()}, {{"a_position", gfx::Format::RGB32F, false, 0, false, 0}}, gfx::PrimitiveMode::TRIANGLE_LIST));
  std::vector<IntrusivePtr<scene::Model>> models;
  std::vector<IntrusivePtr<Node>> nodes;
  const float extent = options.cover ? 30.F : 1.F;
  auto addModel = [&](Material* material, const Vec3& at) {
    IntrusivePtr<scene::Model> model(new scene::Model());
    model->initialize();
    nodes.emplace_back(new Node("deferred-model"));
    nodes.back()->setWorldPosition(at);
    model->setNode(nodes.back().get());
    model->setTransform(nodes.back().get());
    model->initSubModel(0, mesh.get(), material);
    model->createBoundingShape(Vec3(-extent, -extent, -0.1F), Vec3(extent, extent, 0.1F));
    scene->addModel(model.get());
    models.push_back(model);
  };
  if (options.cover) {
    addModel(plain.get(), Vec3(0.F, 0.F, 0.F));
  } else {
    addModel(plain.get(), Vec3(-2.F, 0.5F, 0.F));
    addModel(plain.get(), Vec3(2.F, 0.5F, 0.F));
    addModel(mirror.get(), Vec3(0.F, -1.5F, 0.F));
  }
  test::SunAndLamp lights;
  lights.add(scene, nodes);
  if (options.lamp) {
    lights.sun->setColor(Vec3(0.F, 0.F, 0.F));
    ppl->getPipelineSceneData()->getAmbient()->setSkyIllum(0.F);
    lights.lamp->getNode()->setWorldPosition(Vec3(0.F, 1.5F, 1.F));
    // The effect scales punctual light by the camera's exposure: a luminance of 2 / exposure is 2 after it.
    lights.lamp->setLuminanceLDR(2.F / camera->getExposure());
    lights.lamp->update();
  }

  const FrameCounts before = counts();
  for (int i = 0; i < kFrames; ++i) {
    device->frameSync();
    root.frameMove(1.F / 60.F, i + 1);
  }
  FrameCounts after = counts();
  after.passes -= before.passes;
  after.draws -= before.draws;
  after.dispatches -= before.dispatches;

  lights.remove(scene);
  for (auto& m : models) scene->removeModel(m.get());
  camera->detachFromScene();
  root.destroyScene(scene);
  camera = nullptr;
  models.clear();
  mesh = nullptr;
  vertices = nullptr;
  plain = nullptr;
  mirror = nullptr;
  for (auto& e : effects) EffectAsset::remove(e->getName());
  effects.clear();
  root.destroy();
  ppl = nullptr;
  pipeline::PipelineStateManager::destroyAll();
  framegraph::FrameGraph::collectGarbage(0);
  QNObject::deferredDestroy();
  return after;
}

TEST(DeferredOnMetal, LitSceneWithReflectorAndBloomMatchesThePassList) {
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  if (engine == nullptr) engine = new se::ScriptEngine();
  engine->start();
  ASSERT_TRUE(engine->isValid());
  pipeline::GlobalDSManager::setDescriptorSetLayout();

  // Per frame: the G-buffer (three models), the lighting quad, the reflector drawn with its reflection, the
  // bloom chain (prefilter, two down, two up, combine) and the post-process quad; the reflector's reflect and
  // denoise dispatches and the cluster culling's reset and culling (its cluster boxes are built in the first
  // frame only, the projection staying the same).
  const uint64_t drawsPerFrame = 3 + 1 + 1 + 6 + 1;
  const uint64_t dispatches = kFrames * (2 + 2) + 1;
  FrameCounts recorded;
  {
    se::HandleScopeGuard scope;
    test::RootRig rig({{1, kWidth, kHeight}}, test::RootRig::defaultCaps());
    rig.device->setFeature(gfx::Feature::COMPUTE_SHADER, true);
    auto log = rig.device->log();
    recorded = renderLitScene(*rig.root, rig.device, [&log]() {
      FrameCounts c;
      for (const auto& l : log->lines()) {
        c.passes += l.find(".beginRenderPass(") != std::string::npos;
        c.draws += l.find(".draw(") != std::string::npos;
        c.dispatches += l.find(".dispatch(") != std::string::npos;
      }
      return c;
    });
  }
  EXPECT_EQ(recorded.draws, kFrames * drawsPerFrame);
  EXPECT_EQ(recorded.dispatches, dispatches);

  // The Metal device runs every draw's shaders.
  ::qn::test::HostRasterizing rasterizing;
  test::MetalDeviceRig metal;
  ASSERT_TRUE(metal.ready());
  gfx::Device* device = metal.device;
  MTLDevice* platform = gfx::QNMTLDevice::getInstance()->getMTLDevice();
  ASSERT_TRUE(platform->hostWaitIdle(5000));
  {
    test::MetalRootRig rig(metal, kWidth, kHeight);
    const uint64_t presentsBefore = metal.view.layer()->hostPresentCount();
    auto* agent = static_cast<gfx::DeviceAgent*>(device);
    // Every buffer a program declares is bound when it draws (the lighting program must follow the cluster
    // path the pipeline takes).
    test::LogCapture errors{test::LogCapture::wholeLines()};
    const FrameCounts onMetal = renderLitScene(rig.root, device, [platform, agent]() {
      agent->getMessageQueue()->kickAndWait();
      EXPECT_TRUE(platform->hostWaitIdle(kHostWorkBoundMs));
      const MTLHostDeviceStats stats = platform->hostStats();
      return FrameCounts{stats.renderPasses, stats.draws, stats.dispatches};
    });
    EXPECT_EQ(onMetal.draws, recorded.draws);
    EXPECT_EQ(onMetal.dispatches, recorded.dispatches);
    EXPECT_EQ(onMetal.passes, recorded.passes);
    EXPECT_EQ(errors.count("is not bounded"), 0U) << errors.joined();
    ASSERT_TRUE(metal.view.layer()->hostWaitForPresentCount(presentsBefore + kFrames, kHostWorkBoundMs));
    CAMetalLayerImage image;
    ASSERT_TRUE(metal.view.layer()->hostCopyLastPresentedImage(image));
    ASSERT_EQ(image.bytes.size(), static_cast<size_t>(kWidth) * kHeight * 4);
    const char* out = std::getenv("QUARN_DEFERRED_PIPELINE_PNG");
    const std::string path =
        out && *out ? std::string(out) : qn::test::makeTempDir("deferred-pipeline") + "/deferred_pipeline.png";
    EXPECT_TRUE(metal.view.layer()->hostSaveLastPresentedImagePNG(path));
    EXPECT_EQ(MTLHostValidationTotal(), 0U) << MTLHostLastValidationMessage();
    const MTLHostDeviceStats stats = platform->hostStats();
    EXPECT_EQ(stats.unrasterizedDraws, 0U) << "every draw's shaders ran";
    // Where the camera (at (0, 0, 10), vertical field of view pi / 4, 48x32) puts the plain triangles'
    // centroids (+-2, 0.5 - 1/3): their emitted (0.2, 0.6, 0.2) through the lighting pass and the copy to the
    // screen, which gamma-encodes it: 255 * (0.2, 0.6, 0.2)^(1 / 2.2) = (123, 202, 123). Where nothing was
    // drawn the lighting pass keeps its clear colour, the camera's (0.8, 0.4, 0.2), which the copy encodes to
    // (230, 168, 123).
    auto pixel = [&image](double x, double y) {
      const double t = std::tan(3.14159265358979 / 8);
      const auto px = static_cast<unsigned>((x / (10 * t * kWidth / kHeight) + 1) / 2 * kWidth);
      const auto py = static_cast<unsigned>((1 - y / (10 * t)) / 2 * kHeight);
      const uint8_t* p = image.bytes.data() + (static_cast<size_t>(py) * kWidth + px) * 4;
      return std::vector<int>{p[2], p[1], p[0]};
    };
    struct Point {
      double x, y;
      std::vector<int> rgb;
    };
    const Point points[] = {{-2, 0.5 - 1.0 / 3, {123, 202, 123}}, {2, 0.5 - 1.0 / 3, {123, 202, 123}},
                            {0, 2.5, {230, 168, 123}}, {-3.5, -2, {230, 168, 123}}};
    for (const Point& p : points) {
      const std::vector<int> got = pixel(p.x, p.y);
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], p.rgb[c], 2) << "at (" << p.x << ", " << p.y << ") channel " << c;
    }
  }
}

// Bloom and post-processing where they show. The covering triangle emits c = (0.2, 0.6, 0.2) (luminance
// 0.2126 * 0.2 + 0.7152 * 0.6 + 0.0722 * 0.2 = 0.486) over the whole view, so the prefilter keeps all of it or
// nothing, every down- and upsampling of a one-colour image (clamped at its edges) is that colour again, and
// the combine gives c * (1 + intensity) when the threshold is at most the luminance and c otherwise. The
// post-process pass tone-maps x / (x + 1) in HDR and then gamma-encodes: 255 * x^(1 / 2.2).
TEST(DeferredOnMetal, BloomAndPostProcessChangeTheFrameAsTheirFormulasSay) {
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  if (engine == nullptr) engine = new se::ScriptEngine();
  engine->start();
  ASSERT_TRUE(engine->isValid());
  pipeline::GlobalDSManager::setDescriptorSetLayout();
  ::qn::test::HostRasterizing rasterizing;
  test::MetalDeviceRig metal;
  ASSERT_TRUE(metal.ready());
  gfx::Device* device = metal.device;
  MTLDevice* platform = gfx::QNMTLDevice::getInstance()->getMTLDevice();
  auto* agent = static_cast<gfx::DeviceAgent*>(device);
  struct Row {
    const char* name;
    SceneOptions options;
    double scale;  // of c in the combined image
  };
  const Row rows[] = {
      {"bloom off", {true, false, 0.F, 0.5F, false}, 1.0},
      {"threshold 0", {true, true, 0.F, 0.5F, false}, 1.5},
      {"threshold just below the luminance", {true, true, 0.48F, 0.5F, false}, 1.5},
      {"threshold just above the luminance", {true, true, 0.5F, 0.5F, false}, 1.0},
      {"intensity 0", {true, true, 0.F, 0.F, false}, 1.0},
      {"HDR, bloom off", {true, false, 0.F, 0.5F, true}, 1.0},
      {"HDR, threshold 0", {true, true, 0.F, 0.5F, true}, 1.5},
      // The two triangles over black (the clear colour): a glow spreads into the black around them only when
      // bloom keeps them.
      {"triangles, threshold 0", {false, true, 0.F, 1.F, false, {0.F, 0.F, 0.F, 1.F}}, 0},
      {"triangles, threshold above their luminance", {false, true, 0.5F, 1.F, false, {0.F, 0.F, 0.F, 1.F}}, 0},
  };
  const double c[3] = {0.2, 0.6, 0.2};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test::MetalRootRig rig(metal, kWidth, kHeight);
    const uint64_t presentsBefore = metal.view.layer()->hostPresentCount();
    test::LogCapture errors{test::LogCapture::wholeLines()};
    renderLitScene(
        rig.root, device,
        [platform, agent]() {
          agent->getMessageQueue()->kickAndWait();
          EXPECT_TRUE(platform->hostWaitIdle(kHostWorkBoundMs));
          return FrameCounts{};
        },
        row.options);
    EXPECT_EQ(errors.count("is not bounded"), 0U) << errors.joined();
    ASSERT_TRUE(metal.view.layer()->hostWaitForPresentCount(presentsBefore + kFrames, kHostWorkBoundMs));
    CAMetalLayerImage image;
    ASSERT_TRUE(metal.view.layer()->hostCopyLastPresentedImage(image));
    ASSERT_EQ(image.bytes.size(), static_cast<size_t>(kWidth) * kHeight * 4);
    if (!row.options.cover) {
      // As in the lit-scene test: the centroid of the left triangle (123, 202, 123) unbloomed, and a black
      // point 1.5 above the apex, 4 pixels away.
      const double t = std::tan(3.14159265358979 / 8);
      auto green = [&image, t](double x, double y) {
        const auto px = static_cast<unsigned>((x / (10 * t * kWidth / kHeight) + 1) / 2 * kWidth);
        const auto py = static_cast<unsigned>((1 - y / (10 * t)) / 2 * kHeight);
        return static_cast<int>(image.bytes[(static_cast<size_t>(py) * kWidth + px) * 4 + 1]);
      };
      const int centroid = green(-2, 0.5 - 1.0 / 3);
      const int near = green(-2, 3);
      if (row.options.threshold <= 0.486F) {
        EXPECT_GT(centroid, 202 + 2);
        EXPECT_GT(near, 2);
      } else {
        EXPECT_NEAR(centroid, 202, 2);
        EXPECT_EQ(near, 0);
      }
      continue;
    }
    int want[3];
    for (int k = 0; k < 3; ++k) {
      double x = c[k] * row.scale;
      if (row.options.hdr) x = x / (x + 1);
      want[k] = static_cast<int>(std::lround(255 * std::pow(x, 1 / 2.2)));
    }
    // The centre, a corner and an edge: the same colour everywhere.
    const std::pair<unsigned, unsigned> points[] = {{kWidth / 2, kHeight / 2}, {1, 1}, {kWidth - 2, kHeight / 2}};
    for (const auto& [px, py] : points) {
      const uint8_t* p = image.bytes.data() + (static_cast<size_t>(py) * kWidth + px) * 4;
      const int got[3] = {p[2], p[1], p[0]};
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 2) << "at " << px << "," << py << " channel " << k;
    }
  }
  EXPECT_EQ(platform->hostStats().unrasterizedDraws, 0U);
}

// The covering scene of `options` drawn on the Metal device with every draw's shaders run; its last frame.
CAMetalLayerImage drawOnMetal(const SceneOptions& options) {
  CAMetalLayerImage image;
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  if (engine == nullptr) engine = new se::ScriptEngine();
  engine->start();
  EXPECT_TRUE(engine->isValid());
  pipeline::GlobalDSManager::setDescriptorSetLayout();
  ::qn::test::HostRasterizing rasterizing;
  test::MetalDeviceRig metal;
  EXPECT_TRUE(metal.ready());
  if (!metal.ready()) return image;
  gfx::Device* device = metal.device;
  MTLDevice* platform = gfx::QNMTLDevice::getInstance()->getMTLDevice();
  auto* agent = static_cast<gfx::DeviceAgent*>(device);
  test::MetalRootRig rig(metal, kWidth, kHeight);
  const uint64_t presentsBefore = metal.view.layer()->hostPresentCount();
  renderLitScene(
      rig.root, device,
      [platform, agent]() {
        agent->getMessageQueue()->kickAndWait();
        EXPECT_TRUE(platform->hostWaitIdle(10000));
        return FrameCounts{};
      },
      options);
  EXPECT_TRUE(metal.view.layer()->hostWaitForPresentCount(presentsBefore + kFrames, 10000));
  EXPECT_TRUE(metal.view.layer()->hostCopyLastPresentedImage(image));
  EXPECT_EQ(platform->hostStats().unrasterizedDraws, 0U);
  return image;
}

// The colour of the point (x, y) of the plane z = 0 where the camera at (0, 0, 10) puts it, rgb.
std::vector<int> surfacePixel(const CAMetalLayerImage& image, double x, double y) {
  const double t = std::tan(3.14159265358979 / 8);
  const auto px = static_cast<unsigned>((x / (10 * t * kWidth / kHeight) + 1) / 2 * kWidth);
  const auto py = static_cast<unsigned>((1 - y / (10 * t)) / 2 * kHeight);
  const uint8_t* p = image.bytes.data() + (static_cast<size_t>(py) * kWidth + px) * 4;
  return std::vector<int>{p[2], p[1], p[0]};
}

// The lighting pass finds a pixel's world position from its depth and its place on the screen: a lamp over the
// upper half of a grey surface lights that half, the pixels its range reaches, and leaves the mirror image
// below (and the pixels out of its reach) black. The lamp at (0, 1.5, 1) of range 2 reaches the surface
// (z = 0) within sqrt(3) of (0, 1.5).
TEST(DeferredOnMetal, ALampLightsThePixelsOfTheSurfaceItReaches) {
  SceneOptions options;
  options.cover = true;
  options.bloom = false;
  options.lamp = true;
  const CAMetalLayerImage image = drawOnMetal(options);
  ASSERT_EQ(image.bytes.size(), static_cast<size_t>(kWidth) * kHeight * 4);
  struct Point {
    const char* what;
    double x, y;
    bool lit;
  };
  const Point points[] = {
      {"under the lamp", 0, 1.5, true},
      {"within its reach, 1.2 to the side", 1.2, 1.5, true},
      {"the mirror image below", 0, -1.5, false},
      {"out of its reach, 2 to the side", 2, 1.5, false},
      {"out of its reach, below", 0, -0.5, false},
  };
  const std::vector<int> under = surfacePixel(image, 0, 1.5);
  for (const Point& p : points) {
    SCOPED_TRACE(p.what);
    const std::vector<int> got = surfacePixel(image, p.x, p.y);
    for (int c = 0; c < 3; ++c) {
      if (p.lit) {
        EXPECT_GT(got[c], 20) << "channel " << c << " got " << got[c];
        EXPECT_LE(got[c], under[c]) << "channel " << c << ": no point is lit more than the one under the lamp";
      } else {
        EXPECT_EQ(got[c], 0) << "channel " << c;
      }
    }
    EXPECT_TRUE(got[0] == got[1] && got[1] == got[2]) << "grey under a white lamp";
  }
}

// What writes no depth (the sky) leaves the far plane's depth under it: the lighting pass shows its albedo
// unlit, whatever the sun and the ambient light, through the copy's gamma: 255 * (0.3, 0.5, 0.7)^(1 / 2.2).
TEST(DeferredOnMetal, WhatWritesNoDepthShowsItsAlbedoUnlit) {
  SceneOptions options;
  options.cover = true;
  options.bloom = false;
  options.noDepth = true;
  const CAMetalLayerImage image = drawOnMetal(options);
  ASSERT_EQ(image.bytes.size(), static_cast<size_t>(kWidth) * kHeight * 4);
  const double albedo[3] = {0.3, 0.5, 0.7};
  for (const auto& [x, y] : std::vector<std::pair<double, double>>{{0, 0}, {-3, 2}, {3, -2}}) {
    const std::vector<int> got = surfacePixel(image, x, y);
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(got[c], std::lround(255 * std::pow(albedo[c], 1 / 2.2)), 2) << "at (" << x << ", " << y << ") channel " << c;
    }
  }
}

}  // namespace
}  // namespace qn
