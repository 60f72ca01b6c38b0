// The access analysis of a frame (graph building and barriers) for frames of 10, 100 and 500 passes with four
// to eight accesses each, against a plain last-access table over the same accesses (one lookup per access,
// one barrier record per hazard), in the same run. The analysis runs on a monotonic scratch resource that is
// released after each frame; heap allocations per frame are counted beside it.
#include <benchmark/benchmark.h>

#include <atomic>
#include <boost/container/pmr/monotonic_buffer_resource.hpp>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "AccessAnalysisRig.h"
#include "renderer/frame-graph/FrameGraph.h"

namespace {
std::atomic<uint64_t> gHeapAllocations{0};
}  // namespace

void* operator new(std::size_t size) {
  gHeapAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace qn {
namespace render {
namespace {

using test::AccessAnalysisRig;

// One access of the frame as the anchor sees it.
struct PlainAccess {
  uint32_t pass;
  uint32_t resource;
  uint32_t flags;
  bool write;
};

// Passes of four to eight accesses over a pool of storage textures and buffers; every third pass is a
// raster pass with a render target of its own beside its shader views.
struct Frame {
  explicit Frame(int passes) {
    const int pool = passes / 2 + 8;
    for (int r = 0; r < pool; ++r) {
      const std::string name = "r" + std::to_string(r);
      if (r % 3 == 0) {
        rig.buffer(name, 4096);
      } else {
        rig.storageTexture(name);
      }
    }
    for (int p = 0; p < passes; ++p) {
      const int count = 4 + p % 5;
      ComputeViewMap views(rig.alloc);
      for (int j = 0; j < count; ++j) {
        const int r = (p * 31 + j * 17) % pool;  // 17 is prime to every pool size used, so no repeats
        const bool write = (p + j) % 4 == 0;
        ComputeView v(rig.alloc);
        v.name = PmrString("unnamed", rig.alloc);
        v.accessType = write ? test::kWrite : test::kRead;
        v.shaderStageFlags = test::kCompute;
        auto& list = views[PmrString(("r" + std::to_string(r)).c_str(), rig.alloc)];
        if (list.empty()) {
          list.push_back(std::move(v));
          accesses.push_back({static_cast<uint32_t>(p), static_cast<uint32_t>(r), write ? 0x800000U : 0x4000U, write});
        }
      }
      if (p % 3 == 2) {
        const std::string target = "rt" + std::to_string(p);
        rig.texture(target);
        GraphicsPass pass(rig.alloc);
        pass.attachmentViews = rig.rasterViews({{target, test::kWrite}});
        pass.computeViews = std::move(views);
        addVertex(std::move(pass), "raster", "raster", rig.graph);
        accesses.push_back({static_cast<uint32_t>(p), static_cast<uint32_t>(pool + p), 0x200000U, true});
      } else {
        ComputePass pass(rig.alloc);
        pass.computeViews = std::move(views);
        addVertex(std::move(pass), "compute", "compute", rig.graph);
      }
    }
    resourceCount = static_cast<uint32_t>(pool + passes);
    passCount = passes;
  }
  AccessAnalysisRig rig;
  std::vector<PlainAccess> accesses;
  uint32_t resourceCount{0};
  uint32_t poolSize() const { return resourceCount - static_cast<uint32_t>(passCount); }
  int passCount{0};
};

void BM_AccessAnalysis(benchmark::State& state) {
  const int passes = static_cast<int>(state.range(0));
  Frame frame(passes);
  auto& rig = frame.rig;
  boost::container::pmr::monotonic_buffer_resource scratch(1 << 20);
  uint64_t allocations = 0;
  size_t barriers = 0;
  for (auto _ : state) {
    const uint64_t before = gHeapAllocations.load(std::memory_order_relaxed);
    {
      PassAccessAnalyzer analyzer(rig.resources, rig.graph, rig.layout, &scratch, PmrAllocator(&scratch),
                                  rig.device.get());
      analyzer.run();
      barriers = 0;
      for (const auto& b : analyzer.accessGraph.passBarriers) barriers += b.frontBarriers.size() + b.rearBarriers.size();
      benchmark::DoNotOptimize(analyzer.accessGraph.passBarriers.data());
    }
    allocations = gHeapAllocations.load(std::memory_order_relaxed) - before;
    scratch.release();
  }
  state.counters["passes"] = passes;
  state.counters["accesses"] = static_cast<double>(frame.accesses.size());
  state.counters["barriers"] = static_cast<double>(barriers);
  state.counters["heap allocs/frame"] = static_cast<double>(allocations);
  state.counters["per pass"] =
      benchmark::Counter(static_cast<double>(passes), benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}
BENCHMARK(BM_AccessAnalysis)->Arg(10)->Arg(100)->Arg(500)->Unit(benchmark::kMicrosecond);

// Anchor: the last access of each resource in a flat table; a hazard (either side writes) records a barrier.
void BM_LastAccessTable(benchmark::State& state) {
  const int passes = static_cast<int>(state.range(0));
  Frame frame(passes);
  struct Last {
    uint32_t pass{0xFFFFFFFFU};
    uint32_t flags{0};
  };
  struct Record {
    uint32_t resource, from, to, prev, next;
  };
  std::vector<Last> last(frame.resourceCount);
  std::vector<Record> records;
  records.reserve(frame.accesses.size());
  for (auto _ : state) {
    std::fill(last.begin(), last.end(), Last{});
    records.clear();
    for (const auto& a : frame.accesses) {
      Last& l = last[a.resource];
      if (l.pass != 0xFFFFFFFFU && (a.write || !isReadOnlyAccess(l.flags))) {
        records.push_back({a.resource, l.pass, a.pass, l.flags, a.flags});
      }
      l = {a.pass, a.flags};
    }
    benchmark::DoNotOptimize(records.data());
    benchmark::ClobberMemory();
  }
  state.counters["passes"] = passes;
  state.counters["barriers"] = static_cast<double>(records.size());
  state.counters["per pass"] =
      benchmark::Counter(static_cast<double>(passes), benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}
BENCHMARK(BM_LastAccessTable)->Arg(10)->Arg(100)->Arg(500)->Unit(benchmark::kMicrosecond);

// Beside it: the classic frame graph's build and compile of the same pass shapes (pool resources imported as
// textures, each read of the current version or write of a new one; a raster pass's render target as a
// cleared colour attachment), then its reset.
void BM_ClassicFrameGraphCompile(benchmark::State& state) {
  namespace fg = framegraph;
  const int passes = static_cast<int>(state.range(0));
  Frame frame(passes);
  gfx::Device* device = frame.rig.device.get();
  gfx::TextureInfo info;
  info.usage = gfx::TextureUsageBit::COLOR_ATTACHMENT | gfx::TextureUsageBit::SAMPLED | gfx::TextureUsageBit::STORAGE;
  info.format = gfx::Format::RGBA8;
  info.width = 64;
  info.height = 32;
  std::vector<IntrusivePtr<gfx::Texture>> pool;
  std::vector<fg::StringHandle> names;
  for (uint32_t r = 0; r < frame.poolSize(); ++r) {
    pool.emplace_back(device->createTexture(info));
    names.push_back(fg::FrameGraph::internName(("r" + std::to_string(r)).c_str()));
  }
  std::vector<fg::StringHandle> passNames;
  std::vector<fg::StringHandle> targetNames;
  for (int p = 0; p < passes; ++p) {
    passNames.push_back(fg::FrameGraph::internName(("pass" + std::to_string(p)).c_str()));
    targetNames.push_back(fg::FrameGraph::internName(("rt" + std::to_string(p)).c_str()));
  }
  struct NoData {};
  std::vector<fg::Handle> current(frame.poolSize());
  for (auto _ : state) {
    fg::FrameGraph graph;
    for (uint32_t r = 0; r < frame.poolSize(); ++r) {
      current[r] = graph.importResource(names[r], fg::Texture(pool[r]->getInfo(), pool[r].get()));
    }
    size_t next = 0;
    for (int p = 0; p < passes; ++p) {
      const size_t begin = next;
      while (next < frame.accesses.size() && frame.accesses[next].pass == static_cast<uint32_t>(p)) ++next;
      graph.addCallbackPass<NoData>(
          static_cast<fg::InsertPoint>(p), passNames[p],
          [&](fg::PassNodeBuilder& b, NoData&) {
            for (size_t i = begin; i < next; ++i) {
              const auto& a = frame.accesses[i];
              if (a.resource >= frame.poolSize()) {
                fg::TargetAttachment::Descriptor color;
                color.usage = fg::TargetAttachment::Usage::COLOR;
                color.loadOp = gfx::LoadOp::CLEAR;
                b.writeAttachment(b.createResource<fg::Texture>(targetNames[p], info), color);
              } else if (a.write) {
                current[a.resource] = b.write(current[a.resource]);
              } else {
                b.read(current[a.resource]);
              }
            }
          },
          [](const NoData&, const fg::PassResourceTable&) {});
    }
    graph.compile();
    benchmark::DoNotOptimize(graph.getDevicePasses().data());
    graph.reset();
  }
  fg::FrameGraph::collectGarbage(0);  // pooled transients belong to this frame's device
  state.counters["passes"] = passes;
  state.counters["per pass"] =
      benchmark::Counter(static_cast<double>(passes), benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}
BENCHMARK(BM_ClassicFrameGraphCompile)->Arg(10)->Arg(100)->Arg(500)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace render
}  // namespace qn

BENCHMARK_MAIN();
