// Probe tetrahedralisation and the per-model cell lookup, each against its anchor in the same run:
// - BM_BuildProbeCells (LightProbesData::updateTetrahedrons: TetGen, adjacency, hull cells, matrices) against
//   BM_TetGenAnchor (TetGen's own call with the same switches on the same 1,000 points); target within 2x.
// - BM_CachedCellLookup (a model moving in small steps, each lookup starting from the cell found last) against
//   BM_BruteForceCellLookup (the same positions, every cell tried until one holds the point); target >= 20x.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include <tetgen.h>

#include "base/Log.h"
#include "gi/light-probe/LightProbe.h"

namespace {

using qn::Vec3;
using qn::Vec4;
using qn::gi::LightProbesData;

constexpr size_t kProbes = 1000;

const std::vector<Vec3>& cloud() {
  static const std::vector<Vec3> points = [] {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> d(-50.F, 50.F);
    std::vector<Vec3> out;
    for (size_t i = 0; i < kProbes; ++i) out.emplace_back(d(rng), d(rng), d(rng));
    return out;
  }();
  return points;
}

void BM_TetGenAnchor(benchmark::State& state) {
  const auto& points = cloud();
  for (auto _ : state) {
    tetgenio in;
    tetgenio out;
    in.firstnumber = 0;
    in.numberofpoints = static_cast<int>(points.size());
    in.pointlist = new REAL[points.size() * 3];
    for (size_t i = 0; i < points.size(); ++i) {
      in.pointlist[i * 3] = points[i].x;
      in.pointlist[i * 3 + 1] = points[i].y;
      in.pointlist[i * 3 + 2] = points[i].z;
    }
    tetgenbehavior b;
    b.quiet = 1;
    tetrahedralize(&b, &in, &out);
    benchmark::DoNotOptimize(out.numberoftetrahedra);
  }
  state.counters["points"] = static_cast<double>(points.size());
}
BENCHMARK(BM_TetGenAnchor)->Unit(benchmark::kMillisecond);

void BM_BuildProbeCells(benchmark::State& state) {
  qn::IntrusivePtr<LightProbesData> data(new LightProbesData());
  size_t cells = 0;
  for (auto _ : state) {
    data->updateProbes(cloud());  // fresh probes (zero normals), as a rebuild has them
    data->updateTetrahedrons();
    cells = data->getTetrahedrons().size();
    benchmark::DoNotOptimize(cells);
  }
  state.counters["cells"] = static_cast<double>(cells);
}
BENCHMARK(BM_BuildProbeCells)->Unit(benchmark::kMillisecond);

struct LookupWorld {
  qn::IntrusivePtr<LightProbesData> data{new LightProbesData()};
  std::vector<Vec3> path;
  LookupWorld() {
    data->updateProbes(cloud());
    data->updateTetrahedrons();
    // A slow walk inside the cloud: 0.3 units per frame, like a model moving through the scene.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> step(-0.3F, 0.3F);
    Vec3 p(0.F, 0.F, 0.F);
    for (int i = 0; i < 4096; ++i) {
      p += Vec3(step(rng), step(rng), step(rng));
      p.set(std::max(-40.F, std::min(40.F, p.x)), std::max(-40.F, std::min(40.F, p.y)),
            std::max(-40.F, std::min(40.F, p.z)));
      path.push_back(p);
    }
  }
};

LookupWorld& lookupWorld() {
  static LookupWorld world;
  return world;
}

void BM_CachedCellLookup(benchmark::State& state) {
  LookupWorld& w = lookupWorld();
  int32_t cached = -1;
  size_t i = 0;
  for (auto _ : state) {
    Vec4 weights;
    cached = w.data->getInterpolationWeights(w.path[i], cached, weights);
    benchmark::DoNotOptimize(weights);
    i = (i + 1) % w.path.size();
  }
}
BENCHMARK(BM_CachedCellLookup);

void BM_BruteForceCellLookup(benchmark::State& state) {
  LookupWorld& w = lookupWorld();
  const auto& cells = w.data->getTetrahedrons();
  const auto& probes = w.data->getProbes();
  size_t i = 0;
  for (auto _ : state) {
    int32_t found = -1;
    Vec4 weights;
    for (size_t c = 0; c < cells.size(); ++c) {
      weights = LightProbesData::getBarycentricCoord(w.path[i], cells[c], probes);
      if (weights.x >= 0.F && weights.y >= 0.F && weights.z >= 0.F && weights.w >= 0.F) {
        found = static_cast<int32_t>(c);
        break;
      }
    }
    benchmark::DoNotOptimize(found);
    benchmark::DoNotOptimize(weights);
    i = (i + 1) % w.path.size();
  }
}
BENCHMARK(BM_BruteForceCellLookup);

}  // namespace

BENCHMARK_MAIN();
