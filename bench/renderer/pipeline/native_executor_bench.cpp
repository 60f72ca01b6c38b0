// Main-thread CPU of a render-graph frame (described through the builders, then executed: analysis, culling,
// descriptor sets, render passes from the cache, barriers, one submission) for 1, 8 and 32 raster passes, each
// with a colour target, a depth-stencil and a queue, against recording the same commands straight into the
// command buffer in the same run. Both run on the recording back end, which logs every call as text, so the
// anchor carries the same logging cost and the difference is the executor's own work.
#include <benchmark/benchmark.h>

#include <boost/container/pmr/global_resource.hpp>
#include <memory>
#include <string>
#include <vector>

#include "LayoutGraphWriter.h"
#include "RecordingDevice.h"
#include "renderer/gfx-base/GFXCommandBuffer.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXFramebuffer.h"
#include "renderer/gfx-base/GFXQueue.h"
#include "renderer/gfx-base/GFXRenderPass.h"
#include "renderer/pipeline/GlobalDSManager.h"
#include "renderer/pipeline/custom/NativeBuilders.h"
#include "renderer/pipeline/custom/NativePipeline.h"
#include "renderer/pipeline/custom/NativeProgramLibrary.h"

namespace qn {
namespace {

struct ExecutorRig {
  ExecutorRig() {
    device = new test::RecordingDevice();
    device->capsToReport().maxVertexUniformVectors = 256;
    device->capsToReport().maxFragmentUniformVectors = 256;
    device->capsToReport().uboOffsetAlignment = 1;
    device->initialize(gfx::DeviceInfo{});
    pipeline::GlobalDSManager::setDescriptorSetLayout();
    const std::string blob = test::writeLayoutGraph(test::makeForwardLayoutGraph());
    module = render::Factory::init(device, std::vector<uint8_t>(blob.begin(), blob.end()));
    native = std::make_unique<render::NativePipeline>(
        render::PmrAllocator(boost::container::pmr::get_default_resource()));
    native->activate(nullptr);
    for (uint32_t i = 0; i < 32; ++i) {
      native->addRenderTarget("color" + std::to_string(i), gfx::Format::RGBA8, 256, 256);
      native->addDepthStencil("depth" + std::to_string(i), gfx::Format::DEPTH_STENCIL, 256, 256);
    }
  }
  void describe(uint32_t passes) {
    native->beginSetup();
    for (uint32_t i = 0; i < passes; ++i) {
      std::unique_ptr<render::BasicRenderPassBuilder> pass(native->addRenderPass(256, 256, "default"));
      pass->addRenderTarget("color" + std::to_string(i), gfx::LoadOp::CLEAR, gfx::StoreOp::STORE,
                            gfx::Color{0.1F, 0.2F, 0.3F, 1.F});
      pass->addDepthStencil("depth" + std::to_string(i), gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, 1.F, 0, 6);
      std::unique_ptr<render::RenderQueueBuilder> queue(pass->addQueue(0, "default"));
    }
  }

  test::RecordingDevice* device{nullptr};
  render::RenderingModule* module{nullptr};
  std::unique_ptr<render::NativePipeline> native;
};

ExecutorRig& rig() {
  static ExecutorRig* r = new ExecutorRig();  // lives to process exit with the device
  return *r;
}

void BM_RenderGraphFrame(benchmark::State& state) {
  ExecutorRig& r = rig();
  const auto passes = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    r.describe(passes);
    r.native->render({});
    state.PauseTiming();
    r.device->log()->clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * passes);
  state.counters["ok"] = r.native->lastFrameSucceeded ? 1 : 0;
}
// Argument: raster passes in the frame; items are passes, so the inverse of items per second is per pass.
BENCHMARK(BM_RenderGraphFrame)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);

// Anchor: the commands the executor records for the same frame, straight into the command buffer, with the
// render passes, framebuffers and sets the executor made (taken from its cache and pools after one frame).
void BM_DirectRecording(benchmark::State& state) {
  ExecutorRig& r = rig();
  const auto passes = static_cast<uint32_t>(state.range(0));
  r.describe(passes);
  r.native->render({});
  std::vector<std::pair<gfx::RenderPass*, gfx::Framebuffer*>> objects;
  for (const auto& entry : r.native->resourceGraph.framebufferCache) {
    objects.emplace_back(entry.second.renderPass.get(), entry.second.framebuffer.get());
  }
  auto& sets = r.native->renderContext.layoutNodeResources.at(0).descriptorSetPool.currentDescriptorSets;
  gfx::DescriptorSet* set = sets.empty() ? nullptr : sets.front().get();
  gfx::CommandBuffer* cmd = r.native->commandBuffers.front();
  const gfx::Color clear{0.1F, 0.2F, 0.3F, 1.F};
  for (auto _ : state) {
    cmd->begin(nullptr, 0, nullptr);
    for (uint32_t i = 0; i < passes && !objects.empty(); ++i) {
      const auto& o = objects[i % objects.size()];
      cmd->beginRenderPass(o.first, o.second, gfx::Rect{0, 0, 256, 256}, &clear, 1.F, 0, nullptr, 0);
      cmd->bindDescriptorSet(0, set, 0, nullptr);
      cmd->bindDescriptorSet(3, set, 0, nullptr);
      cmd->endRenderPass();
    }
    cmd->end();
    r.device->flushCommands(&cmd, 1);
    r.device->getQueue()->submit(&cmd, 1);
    state.PauseTiming();
    r.device->log()->clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * passes);
}
BENCHMARK(BM_DirectRecording)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qn

BENCHMARK_MAIN();
