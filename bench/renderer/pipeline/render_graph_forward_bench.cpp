// Main-thread CPU of a forward frame over 100, 1,000 and 10,000 models (one in four blended), per draw: the
// classic forward pipeline against the render graph describing the classic forward frame (one pass into
// the window cleared by the camera, a depth-stencil, one queue of the camera's opaque and blended models) on
// the same scene, in the same run. The recording back end only logs calls; its log is cleared outside the
// timing, so the figures are the pipelines' own work. The render-graph figure includes describing the frame
// with the builders.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "LayoutGraphWriter.h"
#include "RecordingDevice.h"
#include "BenchScene.h"
#include "SceneGraphRig.h"
#include "bindings/jswrapper/SeApi.h"
#include "core/assets/EffectAsset.h"
#include "core/assets/Material.h"
#include "core/assets/RenderingSubMesh.h"
#include "core/builtin/BuiltinResMgr.h"
#include "core/scene-graph/Node.h"
#include "geometry/AABB.h"
#include "renderer/core/ProgramLib.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/pipeline/GlobalDSManager.h"
#include "renderer/pipeline/RenderFlow.h"
#include "renderer/pipeline/custom/NativeBuilders.h"
#include "renderer/pipeline/custom/NativePipeline.h"
#include "renderer/pipeline/custom/RenderInterfaceTypes.h"
#include "renderer/pipeline/forward/ForwardPipeline.h"
#include "scene/Camera.h"
#include "scene/Model.h"
#include "scene/RenderScene.h"
#include "scene/RenderWindow.h"

namespace qn {
namespace {

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;

IntrusivePtr<EffectAsset> effect(const char* name, bool blend, bool forGraph) {
  return bench::litEffect(name, blend, forGraph);
}

IntrusivePtr<Material> material(EffectAsset* e, float r) { return bench::litMaterial(e, r); }

// N models in a scene of their own, seen by a camera of their own.
struct Scene {
  scene::RenderScene* scene{nullptr};
  IntrusivePtr<scene::Camera> camera;
  std::vector<IntrusivePtr<Node>> nodes;
  std::vector<IntrusivePtr<scene::Model>> models;
  bool blended(size_t i) const { return bench::blendedModel(i); }
};

struct Rig : bench::BenchRoot {
  Rig() : BenchRoot(kWidth, kHeight) {
    forward = new pipeline::ForwardPipeline();
    forward->initialize({});
    rig->root->setRenderPipeline(forward.get());
    classicEffects = {effect("bench-classic-opaque", false, false), effect("bench-classic-blended", true, false)};
    for (auto& e : classicEffects) lib->registerEffect(e);
    classicMaterials = {material(classicEffects[0].get(), 1.F), material(classicEffects[1].get(), 0.5F)};
    vertices = rig->device->createBuffer(
        gfx::BufferInfo{gfx::BufferUsageBit::VERTEX, gfx::MemoryUsageBit::DEVICE, 36, 12, gfx::BufferFlagBit::NONE});
    subMesh = new RenderingSubMesh({vertices}, {{"a_position", gfx::Format::RGB32F, false, 0, false, 0}},
                                   gfx::PrimitiveMode::TRIANGLE_LIST);
  }

  // The scene of n models, made on first use with the classic materials.
  Scene& sceneOf(int n) {
    auto it = scenes.find(n);
    if (it != scenes.end()) return it->second;
    Scene& s = scenes[n];
    s.scene = rig->root->createScene({"bench-" + std::to_string(n)});
    Material* const materials[2] = {classicMaterials[0].get(), classicMaterials[1].get()};
    bench::scatterBoxModels(s.scene, subMesh.get(), materials, n, s.nodes, s.models);
    s.camera = rig->root->createCamera();
    bench::viewWholeField(s.camera.get(), s.scene, rig->root->getMainWindow());
    return s;
  }

  // From here on the render graph: its module, effects and materials, its pipeline on the root and the
  // models' materials swapped for its own. Scenes made earlier are switched over.
  render::NativePipeline* useGraph() {
    if (graph != nullptr) return graph;
    const std::string blob = test::writeLayoutGraph(test::makeForwardLayoutGraph());
    module = render::Factory::init(rig->device, std::vector<uint8_t>(blob.begin(), blob.end()));
    graphEffects = {effect("bench-graph-opaque", false, true), effect("bench-graph-blended", true, true)};
    for (auto& e : graphEffects) render::getProgramLibrary()->addEffect(e.get());
    graphMaterials = {material(graphEffects[0].get(), 1.F), material(graphEffects[1].get(), 0.5F)};
    for (auto& [n, s] : scenes) {
      for (size_t i = 0; i < s.models.size(); ++i) s.models[i]->setSubModelMaterial(0, graphMaterials[s.blended(i) ? 1 : 0].get());
    }
    rig->root->setRenderPipeline(nullptr);
    graph = dynamic_cast<render::NativePipeline*>(rig->root->getPipeline());
    graph->addRenderWindow("window", gfx::Format::BGRA8, kWidth, kHeight, rig->root->getMainWindow());
    graph->addDepthStencil("depth", gfx::Format::DEPTH_STENCIL, kWidth, kHeight);
    return graph;
  }

  IntrusivePtr<pipeline::ForwardPipeline> forward;
  std::vector<IntrusivePtr<EffectAsset>> classicEffects;
  std::vector<IntrusivePtr<EffectAsset>> graphEffects;
  std::vector<IntrusivePtr<Material>> classicMaterials;
  std::vector<IntrusivePtr<Material>> graphMaterials;
  IntrusivePtr<gfx::Buffer> vertices;
  IntrusivePtr<RenderingSubMesh> subMesh;
  std::map<int, Scene> scenes;
  render::RenderingModule* module{nullptr};
  render::NativePipeline* graph{nullptr};
};

Rig& rig() {
  static Rig* r = new Rig();  // lives to process exit with the script engine
  return *r;
}

void reportDraws(benchmark::State& state, size_t draws) {
  state.counters["draws"] = static_cast<double>(draws);
  // Seconds per draw (shown in the time unit's scale by the console as an inverted rate).
  state.counters["per_draw"] = benchmark::Counter(static_cast<double>(draws) * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Argument: models in the scene. Runs before the render-graph cases (the module, once loaded, serves every
// material made after it).
void BM_ClassicForwardFrame(benchmark::State& state) {
  Rig& r = rig();
  Scene& s = r.sceneOf(static_cast<int>(state.range(0)));
  auto log = r.rig->device->log();
  size_t draws = 0;
  for (auto _ : state) {
    r.forward->render({s.camera.get()});
    state.PauseTiming();
    draws = log->linesStartingWith("cb1.draw").size();
    log->clear();
    state.ResumeTiming();
  }
  reportDraws(state, draws);
}
BENCHMARK(BM_ClassicForwardFrame)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_RenderGraphForwardFrame(benchmark::State& state) {
  Rig& r = rig();
  Scene& s = r.sceneOf(static_cast<int>(state.range(0)));
  render::NativePipeline* graph = r.useGraph();
  auto log = r.rig->device->log();
  size_t draws = 0;
  for (auto _ : state) {
    graph->beginSetup();
    {
      std::unique_ptr<render::BasicRenderPassBuilder> pass(graph->addRenderPass(kWidth, kHeight, "default"));
      pass->addRenderTarget("window", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, s.camera->getClearColor());
      pass->addDepthStencil("depth", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, 1.F, 0, 7);
      std::unique_ptr<render::RenderQueueBuilder> queue(pass->addQueue(0, "default"));
      queue->addSceneOfCamera(s.camera.get(), render::LightInfo(), 0x1 | 0x2 | 0x4);
    }
    graph->endSetup();
    graph->render({s.camera.get()});
    state.PauseTiming();
    draws = log->linesStartingWith("cb1.draw").size();
    log->clear();
    state.ResumeTiming();
  }
  reportDraws(state, draws);
}
BENCHMARK(BM_RenderGraphForwardFrame)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qn

BENCHMARK_MAIN();
