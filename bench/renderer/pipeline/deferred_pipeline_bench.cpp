// Main-thread cost of a whole deferred frame (G-buffer, CPU light buffer, lighting, bloom, post-process) for
// 1,000 models and 10 point lights, against the forward pipeline on the same scene in the same run, on the
// recording back end (which only logs calls, so the figures are the pipelines' own work).
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "RecordingDevice.h"
#include "BenchScene.h"
#include "SceneGraphRig.h"
#include "bindings/jswrapper/SeApi.h"
#include "core/assets/Material.h"
#include "core/assets/RenderingSubMesh.h"
#include "core/builtin/BuiltinResMgr.h"
#include "core/scene-graph/Node.h"
#include "renderer/core/ProgramLib.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/pipeline/GlobalDSManager.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "renderer/pipeline/RenderFlow.h"
#include "renderer/pipeline/deferred/DeferredPipeline.h"
#include "renderer/pipeline/forward/ForwardPipeline.h"
#include "scene/Camera.h"
#include "scene/Model.h"
#include "scene/PointLight.h"
#include "scene/RenderScene.h"
#include "support/PipelineEffects.h"

namespace qn {
namespace {

constexpr int kModels = 1000;
constexpr int kLights = 10;

// Owns everything both cases share, built in dependency order: effects, then the two pipelines,
// then the scene with its models, lights and camera. Both pipelines render the same camera, and
// only the installed pipeline changes between cases, through use().
struct SceneRig : bench::BenchRoot {
  SceneRig() : BenchRoot(1280, 720) {
    // These effects go into both the asset registry and the program library before either pipeline
    // is initialized. The material's effect below goes to the library only, since the material
    // receives it by pointer.
    for (const auto& e : {test::deferredLightingEffect(), test::bloomEffect(), test::postProcessEffect()}) {
      EffectAsset::registerAsset(e.get());
      lib->registerEffect(e.get());
      effects.push_back(e);
    }
    IShaderInfo shader = test::forwardProgram("bench-deferred-plain", 7311, false, "1.0, 1.0, 1.0, 1.0");
    IntrusivePtr<EffectAsset> effect = test::onePassEffect("bench-deferred-opaque", shader, [] {
      IPassInfoFull pass;
      // Must match the name given to forwardProgram above, as this string is what ties the pass to
      // that shader.
      pass.program = "bench-deferred-plain";
      return pass;
    }());
    lib->registerEffect(effect.get());
    effects.push_back(effect);
    material = new Material();
    IMaterialInfo info;
    info.effectAsset = effect.get();
    material->initialize(info);

    forward = new pipeline::ForwardPipeline();
    forward->initialize({});
    deferred = new pipeline::DeferredPipeline();
    deferred->initialize({});
    // With current still null this call does install, so the scene, models and camera are made
    // with a pipeline already on the root.
    use(deferred.get());

    // 36 bytes at a stride of 12 (three 32-bit floats) hold three positions, so each model is a
    // single triangle.
    vertices = rig->device->createBuffer(
        gfx::BufferInfo{gfx::BufferUsageBit::VERTEX, gfx::MemoryUsageBit::DEVICE, 36, 12, gfx::BufferFlagBit::NONE});
    subMesh = new RenderingSubMesh({vertices}, {{"a_position", gfx::Format::RGB32F, false, 0, false, 0}},
                                   gfx::PrimitiveMode::TRIANGLE_LIST);
    scene = rig->root->createScene({"bench"});
    // The fixed seed repeats the same layout on every run of a build. Lights draw from the same
    // generator after the models, so changing kModels moves the lights too.
    std::mt19937 rng(27);
    std::uniform_real_distribution<float> pos(-40.F, 40.F);
    for (int i = 0; i < kModels; ++i) {
      const Vec3 p(pos(rng), pos(rng), pos(rng));
      bench::addBoxModel(scene, subMesh.get(), material.get(), p, nodes, models);
    }
    for (int i = 0; i < kLights; ++i) {
      IntrusivePtr<scene::PointLight> light(new scene::PointLight());
      light->initialize();
      IntrusivePtr<Node> node(new Node("bench-light"));
      node->setWorldPosition(Vec3(pos(rng), pos(rng), pos(rng)));
      light->setNode(node.get());
      light->setRange(15.F);
      light->update();
      scene->addPointLight(light.get());
      // Light nodes join the same list as the models' nodes, so nodes and models do not run in
      // parallel to the end.
      nodes.push_back(node);
      lights.push_back(light);
    }
    camera = rig->root->createCamera();
    scene::ICameraInfo cameraInfo;
    cameraInfo.projection = scene::CameraProjection::PERSPECTIVE;
    cameraInfo.name = "bench-camera";
    cameraInfo.node = new Node("bench-camera");
    cameraInfo.window = rig->root->getMainWindow();
    camera->initialize(cameraInfo);
    camera->attachToScene(scene);
    camera->setClearFlag(7);
    // Model positions span -40 to 40 on z, so they lie 60 to 140 units from the camera along that
    // axis. The update comes after the move so that it works from the final position.
    camera->getNode()->setWorldPosition(Vec3(0.F, 0.F, 100.F));
    camera->update(true);
  }
  // Installs the pipeline through the root; bloom is switched on for the deferred one (installing turns it off).
  void use(pipeline::RenderPipeline* ppl) {
    // The library may call a case several times while settling its iteration count; repeated calls
    // return here and skip the reinstall, leaving the bloom setting as it was.
    if (current == ppl) return;
    rig->root->setRenderPipeline(ppl);
    ppl->setBloomEnabled(ppl == deferred.get());
    current = ppl;
  }
  std::vector<IntrusivePtr<EffectAsset>> effects;
  IntrusivePtr<Material> material;
  IntrusivePtr<pipeline::ForwardPipeline> forward;
  IntrusivePtr<pipeline::DeferredPipeline> deferred;
  // Non-owning: forward and deferred hold the references. Installing a pipeline on the root
  // without going through use() would leave this stale, and the early return could then skip a
  // needed install.
  pipeline::RenderPipeline* current{nullptr};
  IntrusivePtr<gfx::Buffer> vertices;
  IntrusivePtr<RenderingSubMesh> subMesh;
  scene::RenderScene* scene{nullptr};
  std::vector<IntrusivePtr<Node>> nodes;
  std::vector<IntrusivePtr<scene::Model>> models;
  std::vector<IntrusivePtr<scene::PointLight>> lights;
  IntrusivePtr<scene::Camera> camera;
};

SceneRig& rig() {
  // Built on the first call, which happens while a case evaluates its argument to runFrames, so
  // setup stays outside the timed loop.
  static SceneRig* r = new SceneRig();  // lives to process exit with the script engine
  return *r;
}

// Expects one of the rig's own two pipelines, since use() compares against deferred to decide on
// bloom.
void runFrames(benchmark::State& state, pipeline::RenderPipeline* ppl) {
  SceneRig& r = rig();
  r.use(ppl);
  auto log = r.rig->device->log();
  size_t draws = 0;
  for (auto _ : state) {
    ppl->render({r.camera.get()});
    state.PauseTiming();
    // Counted and cleared with the timer paused, so scanning the log is not charged to the frame.
    // Clearing keeps the next count to one frame and stops the log growing; draws is overwritten
    // each time, so the counter reports the last frame.
    draws = log->linesStartingWith("cb1.draw").size();
    log->clear();
    state.ResumeTiming();
  }
  state.counters["draws"] = static_cast<double>(draws);
  // Read from the pipeline that just rendered, so it reflects the culling of its last frame.
  state.counters["visible"] = static_cast<double>(ppl->getPipelineSceneData()->getRenderObjects().size());
}

void BM_DeferredFrame(benchmark::State& state) { runFrames(state, rig().deferred.get()); }
BENCHMARK(BM_DeferredFrame)->Unit(benchmark::kMicrosecond);

// Anchor: the forward pipeline on the same scene (its additive lights draw each lit model once more per light).
void BM_ForwardFrame(benchmark::State& state) { runFrames(state, rig().forward.get()); }
BENCHMARK(BM_ForwardFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qn

BENCHMARK_MAIN();
