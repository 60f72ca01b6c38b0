// The access analysis of a frame with pass reordering on (reachability, branch candidates, merges, list
// scheduling, then the barriers) against the same frame's analysis with it off, in the same run, for frames of
// 100 and 500 compute passes with branching dependencies: groups of four passes where one pass forks into two
// that join again in the fourth, a memoryless scratch resource handed from a branch to the join, and every
// group reading the previous group's result.
#include <benchmark/benchmark.h>

#include <boost/container/pmr/monotonic_buffer_resource.hpp>
#include <string>

#include "AccessAnalysisRig.h"

namespace qn {
namespace render {
namespace {

using test::AccessAnalysisRig;
using test::ComputeSpec;
using test::kRead;
using test::kWrite;

struct BranchingFrame {
  explicit BranchingFrame(int passes) {
    const auto desc = AccessAnalysisRig::textureDesc(64, 64);
    for (int p = 0; p < passes; ++p) rig.resource(out(p), desc);
    for (int g = 0; g < passes / 4; ++g) rig.resource(scratch(g), desc, ResourceResidency::MEMORYLESS);
    for (int p = 0; p < passes; ++p) {
      const int g = p / 4;
      ComputeViewMap views(rig.alloc);
      auto add = [&](const std::string& name, uint32_t access) {
        ComputeView v(rig.alloc);
        v.name = PmrString("unnamed", rig.alloc);
        v.accessType = access;
        v.shaderStageFlags = test::kCompute;
        views[PmrString(name.c_str(), rig.alloc)].push_back(std::move(v));
      };
      add(out(p), kWrite);
      switch (p % 4) {
        case 0:  // the fork: reads the previous group's join
          if (g > 0) add(out(p - 1), kRead);
          break;
        case 1:  // first branch, hands a scratch to the join
          add(out(p - 1), kRead);
          add(scratch(g), kWrite);
          break;
        case 2:  // second branch
          add(out(p - 2), kRead);
          break;
        default:  // the join
          add(out(p - 2), kRead);
          add(out(p - 1), kRead);
          add(scratch(g), kRead);
          break;
      }
      ComputePass pass(rig.alloc);
      pass.computeViews = std::move(views);
      addVertex(std::move(pass), "compute", "compute", rig.graph);
    }
  }
  static std::string out(int p) { return "out" + std::to_string(p); }
  static std::string scratch(int g) { return "scratch" + std::to_string(g); }
  AccessAnalysisRig rig;
};

void BM_FrameAnalysis(benchmark::State& state) {
  const int passes = static_cast<int>(state.range(0));
  const bool reorder = state.range(1) != 0;
  BranchingFrame frame(passes);
  auto& rig = frame.rig;
  boost::container::pmr::monotonic_buffer_resource scratch(1 << 20);
  size_t order = 0;
  for (auto _ : state) {
    {
      PassAccessAnalyzer analyzer(rig.resources, rig.graph, rig.layout, &scratch, PmrAllocator(&scratch),
                                  rig.device.get());
      analyzer.setReorderEnabled(reorder);
      analyzer.run();
      order = analyzer.accessGraph.passOrder.size();
      benchmark::DoNotOptimize(analyzer.accessGraph.passBarriers.data());
    }
    scratch.release();
  }
  state.SetLabel(reorder ? "reordering on" : "reordering off");
  state.counters["passes"] = passes;
  state.counters["ordered"] = static_cast<double>(order);
  state.counters["per pass"] =
      benchmark::Counter(static_cast<double>(passes), benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}
BENCHMARK(BM_FrameAnalysis)
    ->Args({100, 0})
    ->Args({100, 1})
    ->Args({500, 0})
    ->Args({500, 1})
    ->ArgNames({"passes", "reorder"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace render
}  // namespace qn

BENCHMARK_MAIN();
