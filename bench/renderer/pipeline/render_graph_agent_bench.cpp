// Main-thread CPU of a render-graph frame of 1, 8 and 32 raster passes over 100, 1,000 and 10,000 models
// (one in four blended), reported per pass and per draw, on the device the engine runs on: the recording back
// end wrapped in the device agent, which records on the main thread and runs the back end on its device
// thread. Every pass clears a colour target and a depth-stencil of its own (the first one the window's) and
// draws the camera's scene, so a frame makes passes x models draws. Each frame is described with the
// builders, then acquired, rendered and presented as the root does.
//
// Anchors, measured the same way:
// - the classic forward pipeline on the same scene and device, in the same run, for the one-pass frame (the
//   render graph describing the classic forward frame: target within 1.5x at 1,000 and 10,000 models);
// - the same frames straight on the recording back end, without the agent: run the same binary with
//   --back_end=direct (a process holds one graphics device), interleaved with the agent runs.
// Through the agent the back end's work (the recording log's formatting included) falls on the device
// thread; the CPU column is the main thread's own time, the Time column its wall time, which includes
// waiting for the device thread at the frame boundary (at most one frame ahead).
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchScene.h"
#include "LayoutGraphWriter.h"
#include "RecordingDevice.h"
#include "SceneGraphRig.h"
#include "base/threading/MessageQueue.h"
#include "core/Root.h"
#include "renderer/gfx-agent/DeviceAgent.h"
#include "renderer/gfx-agent/GFXDeviceManager.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/pipeline/RenderFlow.h"
#include "renderer/pipeline/custom/NativeBuilders.h"
#include "renderer/pipeline/custom/NativePipeline.h"
#include "renderer/pipeline/custom/RenderInterfaceTypes.h"
#include "renderer/pipeline/forward/ForwardPipeline.h"
#include "scene/Camera.h"
#include "scene/RenderScene.h"
#include "scene/RenderWindow.h"

namespace qn {
namespace {

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
constexpr uint32_t kMaxPasses = 32;

bool throughAgent = true;  // --back_end=direct: the recording back end alone

struct Scene {
  scene::RenderScene* scene{nullptr};
  IntrusivePtr<scene::Camera> camera;
  std::vector<IntrusivePtr<Node>> nodes;
  std::vector<IntrusivePtr<scene::Model>> models;
};

struct Rig {
  Rig() {
    engine = se::ScriptEngine::getInstance();
    if (engine == nullptr) engine = new se::ScriptEngine();
    engine->start();
    scope = std::make_unique<se::HandleScopeGuard>();
    pipeline::GlobalDSManager::setDescriptorSetLayout();
    platform.manager().add(1, kWidth, kHeight);
    recording = new test::RecordingDevice();
    recording->capsToReport() = test::RootRig::defaultCaps();
    recording->capsToReport().maxFragmentUniformVectors = 1024;
    gfx::DeviceManager::useDeviceThread = throughAgent;
    if (!gfx::DeviceManager::createDevice(recording, gfx::DeviceInfo(), device) ||
        (dynamic_cast<gfx::DeviceAgent*>(device) != nullptr) != throughAgent) {
      std::fprintf(stderr, "no %s device\n", throughAgent ? "agent" : "recording");
      std::abort();
    }
    root = std::make_unique<Root>(device);
    root->_initialize();
    lib = std::make_unique<ProgramLib>();
    builtins = std::make_unique<BuiltinResMgr>();
    builtins->initBuiltinRes();
    forward = new pipeline::ForwardPipeline();
    forward->initialize({});
    root->setRenderPipeline(forward.get());
    classicEffects = {bench::litEffect("bench-classic-opaque", false, false),
                      bench::litEffect("bench-classic-blended", true, false)};
    for (auto& e : classicEffects) lib->registerEffect(e);
    classicMaterials = {bench::litMaterial(classicEffects[0].get(), 1.F),
                        bench::litMaterial(classicEffects[1].get(), 0.5F)};
    vertices = device->createBuffer(
        gfx::BufferInfo{gfx::BufferUsageBit::VERTEX, gfx::MemoryUsageBit::DEVICE, 36, 12, gfx::BufferFlagBit::NONE});
    subMesh = new RenderingSubMesh({vertices}, {{"a_position", gfx::Format::RGB32F, false, 0, false, 0}},
                                   gfx::PrimitiveMode::TRIANGLE_LIST);
  }

  // The scene of n models, made on first use with the materials in use.
  Scene& sceneOf(int n) {
    auto it = scenes.find(n);
    if (it != scenes.end()) return it->second;
    Scene& s = scenes[n];
    s.scene = root->createScene({"bench-" + std::to_string(n)});
    const auto& materials = graph != nullptr ? graphMaterials : classicMaterials;
    Material* const pair[2] = {materials[0].get(), materials[1].get()};
    bench::scatterBoxModels(s.scene, subMesh.get(), pair, n, s.nodes, s.models);
    s.camera = root->createCamera();
    bench::viewWholeField(s.camera.get(), s.scene, root->getMainWindow());
    return s;
  }

  // From here on the render graph: its module, effects and materials, its pipeline on the root and the
  // models' materials swapped for its own.
  render::NativePipeline* useGraph() {
    if (graph != nullptr) return graph;
    const std::string blob = test::writeLayoutGraph(test::makeForwardLayoutGraph());
    module = render::Factory::init(device, std::vector<uint8_t>(blob.begin(), blob.end()));
    graphEffects = {bench::litEffect("bench-graph-opaque", false, true),
                    bench::litEffect("bench-graph-blended", true, true)};
    for (auto& e : graphEffects) render::getProgramLibrary()->addEffect(e.get());
    graphMaterials = {bench::litMaterial(graphEffects[0].get(), 1.F), bench::litMaterial(graphEffects[1].get(), 0.5F)};
    for (auto& [n, s] : scenes) {
      for (size_t i = 0; i < s.models.size(); ++i) {
        s.models[i]->setSubModelMaterial(0, graphMaterials[bench::blendedModel(i) ? 1 : 0].get());
      }
    }
    root->setRenderPipeline(nullptr);
    graph = dynamic_cast<render::NativePipeline*>(root->getPipeline());
    if (graph == nullptr) {
      std::fprintf(stderr, "the render-graph pipeline was not installed\n");
      std::abort();
    }
    graph->addRenderWindow("window", gfx::Format::BGRA8, kWidth, kHeight, root->getMainWindow());
    graph->addDepthStencil("depth", gfx::Format::DEPTH_STENCIL, kWidth, kHeight);
    for (uint32_t i = 1; i < kMaxPasses; ++i) {
      graph->addRenderTarget("color" + std::to_string(i), gfx::Format::RGBA8, kWidth, kHeight);
      graph->addDepthStencil("depth" + std::to_string(i), gfx::Format::DEPTH_STENCIL, kWidth, kHeight);
    }
    return graph;
  }

  void describe(uint32_t passes, scene::Camera* camera) {
    graph->beginSetup();
    for (uint32_t i = 0; i < passes; ++i) {
      std::unique_ptr<render::BasicRenderPassBuilder> pass(graph->addRenderPass(kWidth, kHeight, "default"));
      pass->addRenderTarget(i == 0 ? std::string("window") : "color" + std::to_string(i), gfx::LoadOp::CLEAR,
                            gfx::StoreOp::STORE, camera->getClearColor());
      pass->addDepthStencil(i == 0 ? std::string("depth") : "depth" + std::to_string(i), gfx::LoadOp::CLEAR,
                            gfx::StoreOp::STORE, 1.F, 0, 7);
      std::unique_ptr<render::RenderQueueBuilder> queue(pass->addQueue(0, "default"));
      queue->addSceneOfCamera(camera, render::LightInfo(), 0x1 | 0x2 | 0x4);
    }
    graph->endSetup();
  }

  // One frame as the root makes it: frame boundary, acquire, render, present.
  template <typename Render>
  void frame(Render render) {
    gfx::Swapchain* swapchain = root->getMainWindow()->getSwapchain();
    device->frameSync();
    device->acquire(&swapchain, 1);
    render();
    device->present();
  }

  // Until the device thread has run everything recorded so far.
  void drain() {
    if (auto* agent = dynamic_cast<gfx::DeviceAgent*>(device)) agent->getMessageQueue()->kickAndWait();
  }

  // Draws the back end recorded since the log was last cleared.
  size_t recordedDraws() {
    drain();
    size_t draws = 0;
    for (const auto& line : recording->log()->lines()) {
      const auto dot = line.find('.');
      if (line.rfind("cb", 0) == 0 && dot != std::string::npos && line.compare(dot + 1, 5, "draw(") == 0) ++draws;
    }
    return draws;
  }

  test::PlatformWindows platform;
  se::ScriptEngine* engine{nullptr};
  std::unique_ptr<se::HandleScopeGuard> scope;
  test::RecordingDevice* recording{nullptr};
  gfx::Device* device{nullptr};
  std::unique_ptr<Root> root;
  std::unique_ptr<ProgramLib> lib;
  std::unique_ptr<BuiltinResMgr> builtins;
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
  static Rig* r = new Rig();  // lives to process exit with the script engine and the device thread
  return *r;
}

// Times frames (each described, then rendered), then counts one frame's draws.
template <typename Describe, typename Render>
void runFrames(benchmark::State& state, Rig& r, uint32_t passes, Describe describe, Render render) {
  auto log = r.recording->log();
  for (auto _ : state) {
    describe();
    r.frame(render);
    state.PauseTiming();
    log->clear();  // the device thread may still add this frame's tail: the log is locked per line
    state.ResumeTiming();
  }
  r.drain();
  log->clear();
  describe();
  r.frame(render);
  const size_t draws = r.recordedDraws();
  const size_t backEndCalls = log->size();
  log->clear();
  const auto frames = static_cast<double>(state.iterations());
  state.counters["passes"] = passes;
  state.counters["draws"] = static_cast<double>(draws);
  state.counters["backend_calls"] = static_cast<double>(backEndCalls);  // every logged back-end call of a frame
  // Main-thread CPU seconds per pass and per draw (rates over CPU time, inverted).
  state.counters["per_pass"] =
      benchmark::Counter(passes * frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["per_draw"] = benchmark::Counter(static_cast<double>(draws) * frames,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetLabel(throughAgent ? "agent" : "direct");
}

// Argument: models. Runs before the render-graph cases (their module swaps the models' materials).
void BM_ClassicForwardFrame(benchmark::State& state) {
  Rig& r = rig();
  Scene& s = r.sceneOf(static_cast<int>(state.range(0)));
  runFrames(state, r, 1, [] {}, [&] { r.forward->render({s.camera.get()}); });
}
BENCHMARK(BM_ClassicForwardFrame)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Arguments: raster passes, models.
void BM_RenderGraphFrame(benchmark::State& state) {
  Rig& r = rig();
  Scene& s = r.sceneOf(static_cast<int>(state.range(1)));
  render::NativePipeline* graph = r.useGraph();
  const auto passes = static_cast<uint32_t>(state.range(0));
  runFrames(
      state, r, passes, [&] { r.describe(passes, s.camera.get()); }, [&] { graph->render({s.camera.get()}); });
  if (!graph->lastFrameSucceeded) state.SkipWithError("the render-graph frame failed");
}
BENCHMARK(BM_RenderGraphFrame)
    ->ArgsProduct({{1, 8, 32}, {100, 1000, 10000}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qn

int main(int argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--back_end=direct") == 0) {
      qn::throughAgent = false;
    } else if (std::strcmp(argv[i], "--back_end=agent") == 0) {
      qn::throughAgent = true;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
