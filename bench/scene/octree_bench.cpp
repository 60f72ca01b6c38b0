// Octree visibility query against brute-force culling of the same models (every model tested with the same
// enabled, layer and frustum checks) and against a packed six-plane loop over the same boxes (the anchor), for 10,000 and 50,000 models spread over the octree's
// bounds with about a tenth visible. Counters report the visible share and both result sizes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>

#include "BenchScene.h"
#include "geometry/Frustum.h"
#include "scene/Octree.h"

namespace {

using qn::Vec3;
using qn::scene::Model;

struct Field {
  qn::scene::Octree tree;
  std::vector<qn::IntrusivePtr<Model>> models;
  qn::IntrusivePtr<qn::scene::Camera> camera;

  explicit Field(int count) {
    qn::IntrusivePtr<qn::scene::OctreeInfo> info(new qn::scene::OctreeInfo());
    info->setEnabled(true);
    info->setMinPos(Vec3(-1000.F, -1000.F, -1000.F));
    info->setMaxPos(Vec3(1000.F, 1000.F, 1000.F));
    info->activate(&tree);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(-990.F, 990.F);
    std::uniform_real_distribution<float> size(0.5F, 4.F);
    for (int i = 0; i < count; ++i) {
      models.push_back(qn::bench::makeModel(Vec3(pos(rng), pos(rng), pos(rng)), Vec3(size(rng), size(rng), size(rng))));
      tree.insert(models.back().get());
    }
    // From outside one face, a frustum through the cube that holds about a tenth of it.
    camera = qn::bench::makeCamera(qn::bench::sharedRoot().device(), Vec3(0.F, 0.F, 1400.F), 0.4F, 2400.F);
  }
};

// Rebuilt when the size changes.
Field& field(int count) {
  qn::bench::sharedRoot();  // made first, so it goes last
  static std::unique_ptr<Field> f;
  if (!f || static_cast<int>(f->models.size()) != count) {
    f.reset();
    f = std::make_unique<Field>(count);
  }
  return *f;
}

void BM_OctreeQuery(benchmark::State& state) {
  Field& f = field(static_cast<int>(state.range(0)));
  std::vector<const Model*> results;
  results.reserve(f.models.size());
  for (auto _ : state) {
    results.clear();
    f.tree.queryVisibility(f.camera.get(), *f.camera->getFrustum(), false, results);
    benchmark::DoNotOptimize(results.data());
  }
  state.counters["visible"] = static_cast<double>(results.size());
  size_t nodes = 0;
  size_t depthSum = 0;
  std::function<void(const qn::scene::OctreeNode*)> walk = [&](const qn::scene::OctreeNode* n) {
    ++nodes;
    for (const Model* m : n->getModels()) depthSum += n->getDepth() + 0 * (m != nullptr);
    for (uint32_t i = 0; i < 8; ++i) {
      if (n->getChild(i) != nullptr) walk(n->getChild(i));
    }
  };
  walk(f.tree.getRoot());
  state.counters["nodes"] = static_cast<double>(nodes);
  state.counters["meanDepth"] = static_cast<double>(depthSum) / static_cast<double>(f.models.size());
  state.counters["share"] = static_cast<double>(results.size()) / static_cast<double>(f.models.size());
}
BENCHMARK(BM_OctreeQuery)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same query kept on the calling thread (what the tree does up to 1,024 models).
void BM_OctreeQuerySerial(benchmark::State& state) {
  Field& f = field(static_cast<int>(state.range(0)));
  std::vector<const Model*> results;
  results.reserve(f.models.size());
  for (auto _ : state) {
    results.clear();
    f.tree.getRoot()->queryVisibility(f.camera.get(), *f.camera->getFrustum(), false, results);
    benchmark::DoNotOptimize(results.data());
  }
  state.counters["visible"] = static_cast<double>(results.size());
}
BENCHMARK(BM_OctreeQuerySerial)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The anchor: what culling does without the tree.
void BM_BruteForceCulling(benchmark::State& state) {
  Field& f = field(static_cast<int>(state.range(0)));
  const qn::geometry::Frustum& frustum = *f.camera->getFrustum();
  const uint32_t visibility = f.camera->getVisibility();
  std::vector<const Model*> results;
  results.reserve(f.models.size());
  for (auto _ : state) {
    results.clear();
    for (const auto& m : f.models) {
      if (!m->isEnabled()) continue;
      const qn::Node* node = m->getNode();
      if (!((node != nullptr && (node->getLayer() & ~visibility) == 0) || (m->getVisFlags() & visibility) != 0))
        continue;
      const qn::geometry::AABB* b = m->getWorldBounds();
      if (b == nullptr || !b->intersectsFrustum(frustum)) continue;
      results.push_back(m.get());
    }
    benchmark::DoNotOptimize(results.data());
  }
  state.counters["visible"] = static_cast<double>(results.size());
}
BENCHMARK(BM_BruteForceCulling)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The tight anchor: the same world boxes copied once into packed arrays (centre and half extents, in model
// order) and tested against the six planes in one streaming loop, with no enabled or layer checks (every
// model here passes them). What the octree has to beat with its cells.
void BM_PackedSixPlaneLoop(benchmark::State& state) {
  Field& f = field(static_cast<int>(state.range(0)));
  const size_t n = f.models.size();
  std::vector<float> cx(n), cy(n), cz(n), hx(n), hy(n), hz(n);
  for (size_t i = 0; i < n; ++i) {
    const qn::geometry::AABB* b = f.models[i]->getWorldBounds();
    cx[i] = b->center.x, cy[i] = b->center.y, cz[i] = b->center.z;
    hx[i] = b->halfExtents.x, hy[i] = b->halfExtents.y, hz[i] = b->halfExtents.z;
  }
  float pn[6][4];
  float pa[6][3];  // the normals' absolute values
  for (size_t p = 0; p < 6; ++p) {
    const qn::geometry::Plane* plane = f.camera->getFrustum()->getPlane(p);
    pn[p][0] = plane->n.x, pn[p][1] = plane->n.y, pn[p][2] = plane->n.z, pn[p][3] = plane->d;
    pa[p][0] = std::fabs(plane->n.x), pa[p][1] = std::fabs(plane->n.y), pa[p][2] = std::fabs(plane->n.z);
  }
  std::vector<uint32_t> results;
  results.reserve(n);
  for (auto _ : state) {
    results.clear();
    for (size_t i = 0; i < n; ++i) {
      int in = 1;  // all six planes tested, no branch per plane
      for (size_t p = 0; p < 6; ++p) {
        const float r = hx[i] * pa[p][0] + hy[i] * pa[p][1] + hz[i] * pa[p][2];
        const float d = pn[p][0] * cx[i] + pn[p][1] * cy[i] + pn[p][2] * cz[i];
        in &= static_cast<int>(d + r >= pn[p][3]);
      }
      if (in != 0) results.push_back(static_cast<uint32_t>(i));
    }
    benchmark::DoNotOptimize(results.data());
  }
  state.counters["visible"] = static_cast<double>(results.size());
  // The same set as the tree's query, or the comparison means nothing.
  std::vector<const Model*> tree;
  f.tree.getRoot()->queryVisibility(f.camera.get(), *f.camera->getFrustum(), false, tree);
  if (tree.size() != results.size()) state.SkipWithError("the packed loop and the octree found different models");
}
BENCHMARK(BM_PackedSixPlaneLoop)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
