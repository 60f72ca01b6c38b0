// A 30-pass frame with four queues a pass described through the render-graph builders (pass constants
// included) against appending the same records and constant bytes directly to the graph's lists, in the same
// run, on the forward layout graph of the test writer. Heap allocations per frame are counted: the graph
// lives on the pipeline's pool resource, so what reaches the global heap are the builder objects (and their
// setters' name caches).
#include <benchmark/benchmark.h>

#include <atomic>
#include <boost/container/pmr/unsynchronized_pool_resource.hpp>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "LayoutGraphWriter.h"
#include "RecordingDevice.h"
#include "core/assets/Material.h"
#include "math/Vec4.h"
#include "renderer/pipeline/custom/LayoutGraphPaths.h"
#include "renderer/pipeline/custom/NativeBuilders.h"
#include "renderer/pipeline/custom/NativePipeline.h"
#include "renderer/pipeline/custom/NativeProgramLibrary.h"
#include "renderer/pipeline/custom/NativeRenderingModule.h"

namespace {
// Atomic because the replaced operator new below serves the whole process, threads included. The
// count only grows, since frees do not lower it, so a frame's figure is the difference between two
// loads.
std::atomic<uint64_t> gHeapAllocations{0};
}  // namespace

// Replaces the global allocation function for the whole binary, so library code that allocates
// through it is counted too. A zero size is raised to 1 because malloc(0) may return null, which
// would otherwise be taken for exhaustion and throw.
void* operator new(std::size_t size) {
  gHeapAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Memory from the replaced operator new comes from malloc, so both the plain and the sized delete
// have to hand it to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace qn {
namespace render {
namespace {

// Both benchmarks loop over these two constants, which keeps their frames comparable. The direct
// frame makes 1 + 4 x 2 = 9 addVertex calls a pass, 270 in all.
constexpr int kPasses = 30;
constexpr int kQueues = 4;

struct Fixture {
  Fixture() {
    device.capsToReport().maxVertexUniformVectors = 256;
    device.initialize(gfx::DeviceInfo{});
    const std::string blob = test::writeLayoutGraph(test::makeForwardLayoutGraph());
    module = Factory::init(&device, std::vector<uint8_t>(blob.begin(), blob.end()));
    pipeline = new NativePipeline(PmrAllocator(&pool));
    lg = pipeline->layoutGraphData();
    // The order matters: BM_DirectFrame writes values[i] under constantIds[i], so a name moved
    // here needs its value moved there.
    for (const char* n : {"qn_time", "qn_screenSize", "qn_nativeSize", "qn_debug_view_mode"}) {
      constantIds.push_back(lookupLayoutId(lg->constantIndex, n));
    }
    // The phase is looked up under passID, so the pass has to be located first. Resolving both
    // here keeps the lookups out of the direct frame's timing.
    passID = locate(0xFFFFFFFFU, "default", *lg);
    phaseID = locate(passID, "default", *lg);
  }
  test::RecordingDevice device;
  RenderingModule* module{nullptr};
  boost::container::pmr::unsynchronized_pool_resource pool;
  NativePipeline* pipeline{nullptr};
  const LayoutGraphData* lg{nullptr};
  std::vector<uint32_t> constantIds;
  uint32_t passID{0};
  uint32_t phaseID{0};
};

Fixture& fixture() {
  static Fixture* f = new Fixture();  // lives to process exit with the process-wide device
  return *f;
}

void BM_BuildersFrame(benchmark::State& state) {
  Fixture& f = fixture();
  uint64_t allocations = 0;
  for (auto _ : state) {
    f.pipeline->beginSetup();
    // Read after beginSetup, whose allocations therefore stay out of the count although its time
    // is still measured.
    const uint64_t before = gHeapAllocations.load(std::memory_order_relaxed);
    for (int p = 0; p < kPasses; ++p) {
      BasicRenderPassBuilder* pass = f.pipeline->addRenderPass(1280, 720, "default");
      pass->addRenderTarget("color", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, gfx::Color{});
      pass->addDepthStencil("depth", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, 1.F, 0, 6);
      for (int q = 0; q < kQueues; ++q) {
        RenderQueueBuilder* queue = pass->addQueue(0, "default");
        queue->addFullscreenQuad(nullptr, 0, 0);
        // The caller owns the builders it gets back, so each is deleted here, and creating and
        // destroying them is part of the measured cost.
        delete queue;
      }
      delete pass;
    }
    // Overwritten on every iteration, so the counter shows the last frame alone and not an
    // average.
    allocations = gHeapAllocations.load(std::memory_order_relaxed) - before;
    benchmark::DoNotOptimize(f.pipeline->renderGraph.vertices.data());
  }
  state.counters["vertices"] = static_cast<double>(f.pipeline->renderGraph.numVertices());
  state.counters["heap allocs/frame"] = static_cast<double>(allocations);
}
BENCHMARK(BM_BuildersFrame)->Unit(benchmark::kMicrosecond);

// Anchor: the same vertices, views and constant bytes appended with the ids resolved beforehand.
void BM_DirectFrame(benchmark::State& state) {
  Fixture& f = fixture();
  uint64_t allocations = 0;
  for (auto _ : state) {
    f.pipeline->beginSetup();
    RenderGraph& g = f.pipeline->renderGraph;
    // Strings and views built with the graph's allocator draw on its memory resource, not directly
    // on the counted global heap.
    const PmrAllocator alloc = g.get_allocator();
    const uint64_t before = gHeapAllocations.load(std::memory_order_relaxed);
    for (int p = 0; p < kPasses; ++p) {
      GraphicsPass pass(alloc);
      pass.width = 1280;
      pass.height = 720;
      pass.viewport = gfx::Viewport{0, 0, 1280, 720, 0.F, 1.F};
      pass.attachmentViews.emplace(PmrString("color", alloc),
                                   AttachmentView(PmrString(alloc), 2, 0, gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, 1,
                                                  gfx::Color{}, 0, alloc));
      // The clear depth and stencil travel in a Color: 1.F in the first component and 0.F in the
      // second, matching the 1.F and 0 given to addDepthStencil in the builders' frame.
      auto ds = pass.attachmentViews
                    .emplace(PmrString("depth", alloc),
                             AttachmentView(PmrString(alloc), 2, 1, gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, 6,
                                            gfx::Color{1.F, 0.F, 0.F, 0.F}, 0, alloc))
                    .first;
      ds->second.slotID = 1;
      // The pass is moved from here and must not be read again. The returned id v addresses its
      // constants and is the parent of its queues.
      const uint32_t v = addVertex(std::move(pass), "default", "default", g);
      // Size and reciprocal size: 1280, 720, 0.00078125 and about 0.00139.
      const Vec4 size(1280.F, 720.F, 1.F / 1280.F, 1.F / 720.F);
      const Vec4 values[4] = {Vec4(0.F, 0.F, 0.F, 0.F), size, size, Vec4(0.F, 0.F, 0.F, 0.F)};
      // Each write copies 16 bytes starting at x, the four floats of one Vec4.
      for (int i = 0; i < 4; ++i) g.data[v].constants.write(f.constantIds[i], &values[i].x, 16);
      for (int q = 0; q < kQueues; ++q) {
        // Passing v hangs the queue under its pass, and passing queue below hangs the quad under
        // that queue.
        const uint32_t queue = addVertex(RenderQueue(0, f.phaseID), "default", "default", g, v);
        addVertex(FullscreenQuad(nullptr, 0, 0, nullptr), "FullscreenQuad", "", g, queue);
      }
    }
    allocations = gHeapAllocations.load(std::memory_order_relaxed) - before;
    benchmark::DoNotOptimize(g.vertices.data());
  }
  state.counters["vertices"] = static_cast<double>(f.pipeline->renderGraph.numVertices());
  state.counters["heap allocs/frame"] = static_cast<double>(allocations);
}
BENCHMARK(BM_DirectFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace render
}  // namespace qn

BENCHMARK_MAIN();
