// Per-camera CPU cost of the forward pipeline on 10,000 models (one in four transparent): scene culling,
// queue filling and sorting, against a plain loop doing the same box-frustum tests and a std::sort on the
// same keys in the same run; the render-graph pipeline's culling and draw-queue filling (with its sort) of
// one camera's scene vertex over the same models, octree off and on, against the classic pipeline's; and the main-thread cost of a whole forward frame per draw, on the recording
// back end (which only logs calls, so the figure is the pipeline's own work).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <boost/container/pmr/global_resource.hpp>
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
#include "geometry/AABB.h"
#include "geometry/Frustum.h"
#include "renderer/core/ProgramLib.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/pipeline/GlobalDSManager.h"
#include "renderer/pipeline/RenderQueue.h"
#include "renderer/pipeline/SceneCulling.h"
#include "renderer/pipeline/RenderFlow.h"
#include "renderer/pipeline/forward/ForwardPipeline.h"
#include "renderer/pipeline/custom/NativePipeline.h"
#include "renderer/pipeline/custom/NativeSceneCulling.h"
#include "renderer/pipeline/forward/ForwardStage.h"
#include "scene/Octree.h"
#include "scene/Camera.h"
#include "scene/Model.h"
#include "scene/Pass.h"
#include "scene/RenderScene.h"
#include "scene/SubModel.h"

namespace qn {
namespace {

constexpr int kModels = 10000;

IShaderInfo shader() {
  IShaderInfo s;
  s.name = "bench-plain";
  s.hash = 7301;
  s.glsl4.vert = "void main() {}";
  s.glsl4.frag = "void main() {}";
  s.builtins.locals.blocks = {{"QNLocal", {}}};
  s.attributes = {{"a_position", gfx::Format::RGB32F, false, 0, false, 0, {}}};
  return s;
}

IntrusivePtr<Material> makeMaterial(ProgramLib& lib, const char* name, bool blend) {
  IntrusivePtr<EffectAsset> effect = bench::onePassEffect(name, "bench-plain", shader(), blend);
  lib.registerEffect(effect);
  IntrusivePtr<Material> m(new Material());
  IMaterialInfo info;
  info.effectAsset = effect.get();
  m->initialize(info);
  return m;
}

struct ForwardRig : bench::BenchRoot {
  ForwardRig() : BenchRoot(1280, 720) {
    ppl = new pipeline::ForwardPipeline();
    ppl->initialize({});
    rig->root->setRenderPipeline(ppl.get());
    opaque = makeMaterial(*lib, "bench-opaque", false);
    transparent = makeMaterial(*lib, "bench-transparent", true);
    vertices = rig->device->createBuffer(
        gfx::BufferInfo{gfx::BufferUsageBit::VERTEX, gfx::MemoryUsageBit::DEVICE, 36, 12, gfx::BufferFlagBit::NONE});
    subMesh = new RenderingSubMesh({vertices}, {{"a_position", gfx::Format::RGB32F, false, 0, false, 0}},
                                   gfx::PrimitiveMode::TRIANGLE_LIST);
    scene = rig->root->createScene({"bench"});
    // Links the installed pipeline's octree (a scene made by the root alone has none, and the octree cases
    // would fall back to brute force unnoticed).
    scene->activate();
    // Sized to the default world (a tree never initialized spans nothing and places no model); off until a
    // case turns it on.
    if (scene::Octree* octree = scene->getOctree()) octree->initialize(scene::OctreeInfo());
    std::mt19937 rng(26);
    std::uniform_real_distribution<float> pos(-100.F, 100.F);
    for (int i = 0; i < kModels; ++i) {
      const Vec3 p(pos(rng), pos(rng), pos(rng));
      bench::addBoxModel(scene, subMesh.get(), i % 4 == 3 ? transparent.get() : opaque.get(), p, nodes, models);
    }
    camera = rig->root->createCamera();
    scene::ICameraInfo info;
    info.projection = scene::CameraProjection::PERSPECTIVE;
    info.name = "bench-camera";
    info.node = new Node("bench-camera");
    info.window = rig->root->getMainWindow();
    camera->initialize(info);
    camera->attachToScene(scene);
    camera->setClearFlag(7);
    camera->getNode()->setWorldPosition(Vec3(0.F, 0.F, 150.F));
    camera->update(true);
    stage = static_cast<pipeline::ForwardStage*>(ppl->getRenderstageByName("ForwardStage"));
  }
  IntrusivePtr<pipeline::ForwardPipeline> ppl;
  IntrusivePtr<Material> opaque;
  IntrusivePtr<Material> transparent;
  IntrusivePtr<gfx::Buffer> vertices;
  IntrusivePtr<RenderingSubMesh> subMesh;
  scene::RenderScene* scene{nullptr};
  std::vector<IntrusivePtr<Node>> nodes;
  std::vector<IntrusivePtr<scene::Model>> models;
  IntrusivePtr<scene::Camera> camera;
  pipeline::ForwardStage* stage{nullptr};
};

ForwardRig& rig() {
  static ForwardRig* r = new ForwardRig();  // lives to process exit with the script engine
  return *r;
}

// The render-graph side: one pass, its queue of the materials' phase and one scene vertex drawing opaque and
// blended models of the rig's camera; culling, then the draw queue filled and sorted.
struct NativeCullRig {
  explicit NativeCullRig(ForwardRig& r) : native(alloc), graph(alloc), layoutGraph(alloc) {
    const uint32_t phase = r.models[0]->getSubModels()[0]->getPass(0)->getPhaseID();
    const uint32_t pass = addVertex(render::GraphicsPass(alloc), "pass", "forward", graph);
    const uint32_t queue = addVertex(render::RenderQueue(0, phase), "queue", "", graph, pass);
    sceneVertex = addVertex(render::SceneData(r.scene, r.camera.get(), 0x1 | 0x4, {}, 0, nullptr), "scene", "",
                            graph, queue);
  }
  render::PmrAllocator alloc{boost::container::pmr::get_default_resource()};
  render::NativePipeline native;
  render::RenderGraph graph;
  render::LayoutGraphData layoutGraph;
  uint32_t sceneVertex{0};
};

// The octree of the installed pipeline's scene data, enabled or not; models are placed when it is enabled.
// False when an octree is asked for and the scene has none (the case would measure brute force).
bool useOctree(ForwardRig& r, bool on) {
  scene::Octree* octree = r.scene->getOctree();
  if (octree == nullptr) return !on;
  octree->setEnabled(on);
  if (on) {
    for (auto& m : r.models) r.scene->updateOctree(m.get());
  }
  return true;
}

void BM_ForwardCameraCullFillSort(benchmark::State& state) {
  ForwardRig& r = rig();
  if (!useOctree(r, state.range(0) != 0)) {
    state.SkipWithError("the scene has no octree");
    return;
  }
  size_t queued = 0;
  for (auto _ : state) {
    pipeline::cullScene(r.ppl.get(), r.camera.get());
    r.stage->fillRenderQueues();
    queued = r.stage->getRenderQueues()[0]->getQueue().size() + r.stage->getRenderQueues()[1]->getQueue().size();
  }
  state.counters["visible"] = static_cast<double>(r.ppl->getPipelineSceneData()->getRenderObjects().size());
  state.counters["queued"] = static_cast<double>(queued);
  useOctree(r, false);
  if (queued == 0) state.SkipWithError("nothing queued: the case measured no culling worth the name");
}
// Argument: octree off (0) or on (1).
BENCHMARK(BM_ForwardCameraCullFillSort)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_NativeCameraCullFillSort(benchmark::State& state) {
  ForwardRig& r = rig();
  if (!useOctree(r, state.range(0) != 0)) {
    state.SkipWithError("the scene has no octree");
    return;
  }
  static NativeCullRig* n = new NativeCullRig(r);
  render::SceneCuller& culler = n->native.renderContext.sceneCuller;
  for (auto _ : state) {
    culler.clear();
    culler.run(n->graph, n->layoutGraph, n->native);
  }
  const render::SceneDrawQueue& q = culler.drawQueues[culler.sceneIndex.at(n->sceneVertex).drawQueueIndex];
  state.counters["queued"] = static_cast<double>(q.opaqueDraws.size() + q.transparentDraws.size());
  useOctree(r, false);
  if (q.opaqueDraws.empty()) state.SkipWithError("nothing queued: the case measured no culling worth the name");
}
BENCHMARK(BM_NativeCameraCullFillSort)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Anchor: the same frustum tests over the same boxes, the same keys and comparisons, std::sort.
void BM_PlainCullAndSort(benchmark::State& state) {
  ForwardRig& r = rig();
  struct Key {
    uint32_t hash;
    float depth;
    uint32_t shader;
  };
  std::vector<const scene::Model*> list;
  for (auto& m : r.models) list.push_back(m.get());
  std::vector<Key> opaque;
  std::vector<Key> transparent;
  const geometry::Frustum& frustum = *r.camera->getFrustum();
  const Vec3 eye = r.camera->getPosition();
  const Vec3 forward = r.camera->getForward();
  for (auto _ : state) {
    opaque.clear();
    transparent.clear();
    for (const scene::Model* m : list) {
      const geometry::AABB* box = m->getWorldBounds();
      if (!box->intersectsFrustum(frustum)) continue;
      const scene::SubModel* sub = m->getSubModels()[0].get();
      const Key key{sub->getPass(0)->getPriority() << 16U, (box->center - eye).dot(forward),
                    static_cast<uint32_t>(reinterpret_cast<uintptr_t>(sub->getShader(0)))};
      (sub->getPass(0)->getBlendState().targets[0].blend != 0 ? transparent : opaque).push_back(key);
    }
    std::sort(opaque.begin(), opaque.end(), [](const Key& a, const Key& b) {
      if (a.hash != b.hash) return a.hash < b.hash;
      if (pipeline::depthsEqual(a.depth, b.depth)) return a.shader < b.shader;
      return a.depth < b.depth;
    });
    std::sort(transparent.begin(), transparent.end(), [](const Key& a, const Key& b) {
      if (a.hash != b.hash) return a.hash < b.hash;
      if (pipeline::depthsEqual(a.depth, b.depth)) return a.shader < b.shader;
      return b.depth < a.depth;
    });
    benchmark::DoNotOptimize(opaque.data());
    benchmark::DoNotOptimize(transparent.data());
  }
  state.counters["queued"] = static_cast<double>(opaque.size() + transparent.size());
}
BENCHMARK(BM_PlainCullAndSort)->Unit(benchmark::kMicrosecond);

// A whole forward frame (uniforms, culling, shadow and probe flows, queues, the frame graph, recording and
// submission); items are draws, so the inverse of items per second is the cost per draw.
void BM_ForwardFramePerDraw(benchmark::State& state) {
  ForwardRig& r = rig();
  auto log = r.rig->device->log();
  size_t draws = 0;
  for (auto _ : state) {
    r.ppl->render({r.camera.get()});
    state.PauseTiming();
    draws = log->linesStartingWith("cb1.draw").size();
    log->clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(draws));
  state.counters["draws"] = static_cast<double>(draws);
}
BENCHMARK(BM_ForwardFramePerDraw)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qn

BENCHMARK_MAIN();
