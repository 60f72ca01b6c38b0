// RenderScene::update per model, all models static and with 1% moving each frame, against the anchor: a loop
// over the same models doing the same flag checks and transform work directly (the node's changed and dirty
// flags, the world transform, the world box from the model box, the octree re-placement of the moved ones
// and the local-data check), without the scene's per-model calls.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "BenchScene.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "renderer/pipeline/custom/RenderInterfaceTypes.h"
#include "scene/Octree.h"
#include "scene/RenderScene.h"

namespace {

using qn::Vec3;
using qn::scene::Model;

constexpr int kModels = 10000;

struct World {
  qn::bench::BenchRoot& root{qn::bench::sharedRoot()};
  qn::scene::Octree* tree{nullptr};
  qn::scene::RenderScene* scene{nullptr};
  std::vector<qn::IntrusivePtr<Model>> models;
  std::vector<Vec3> home;
  uint32_t frame{0};

  World() {
    tree = root.octree(Vec3(-1000.F, -1000.F, -1000.F), Vec3(1000.F, 1000.F, 1000.F));
    scene = root.rig.root->createScene({"bench"});
    scene->activate();
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> pos(-900.F, 900.F);
    for (int i = 0; i < kModels; ++i) {
      const Vec3 p(pos(rng), pos(rng), pos(rng));
      models.push_back(qn::bench::makeModel(p, Vec3(1.F, 1.F, 1.F)));
      home.push_back(p);
      scene->addModel(models.back().get());
    }
    scene->update(0);  // settles the first-frame flags
  }
  // Moves `count` models, different ones every frame, to one of two places.
  void move(int count) {
    ++frame;
    qn::Node::resetHasChangedFlags();
    for (int k = 0; k < count; ++k) {
      const size_t i = (static_cast<size_t>(frame) * 7919U + static_cast<size_t>(k) * 97U) % models.size();
      const float dx = (frame & 1U) != 0 ? 3.F : -3.F;
      models[i]->getTransform()->setWorldPosition(home[i] + Vec3(dx, 0.F, 0.F));
    }
  }
};

World& world() {
  qn::bench::sharedRoot();  // made first, so it goes last
  static std::unique_ptr<World> w(new World());
  return *w;
}

void BM_RenderSceneUpdate(benchmark::State& state) {
  World& w = world();
  const int moving = static_cast<int>(state.range(0));
  for (auto _ : state) {
    w.move(moving);
    w.scene->update(w.frame);
  }
  state.SetItemsProcessed(state.iterations() * kModels);
}

void BM_DirectUpdateLoop(benchmark::State& state) {
  World& w = world();
  const int moving = static_cast<int>(state.range(0));
  qn::render::PipelineRuntime* runtime = w.root.rig.root->getPipeline();
  for (auto _ : state) {
    w.move(moving);
    for (auto& m : w.models) {
      if (!m->isEnabled()) continue;
      // The model's transform step: script-implemented check, the node's flags, world matrix and box.
      if (m->isModelImplementedInJS()) continue;
      qn::Node* node = m->getTransform();
      bool moved = false;
      if (node != nullptr && (node->getChangedFlags() != 0 || node->getDirtyFlag() != 0)) {
        node->updateWorldTransform();
        m->getModelBounds()->transform(node->getWorldMatrix(), m->getWorldBounds());
        moved = true;
      }
      // Its uniform step: sub-models, light-probe flag, the scene data's shadow settings, local data.
      for (const auto& sub : m->getSubModels()) benchmark::DoNotOptimize(sub.get());
      benchmark::DoNotOptimize(m->getUseLightProbe());
      qn::pipeline::PipelineSceneData* data = runtime->getPipelineSceneData();
      benchmark::DoNotOptimize(data->getShadows());
      if (moved || m->isLocalDataUpdated()) {
        node->updateWorldTransform();
        benchmark::DoNotOptimize(node->getWorldMatrix().m[12]);
        m->setLocalDataUpdated(false);
      }
      // Its octree step.
      if (moved) w.tree->update(m.get());
    }
  }
  state.SetItemsProcessed(state.iterations() * kModels);
}

BENCHMARK(BM_RenderSceneUpdate)->Arg(0)->Arg(kModels / 100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectUpdateLoop)->Arg(0)->Arg(kModels / 100)->Unit(benchmark::kMicrosecond);

}  // namespace
