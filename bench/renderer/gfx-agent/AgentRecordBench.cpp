// Main-thread cost of a recorded draw (bind pipeline, bind descriptor set with one dynamic offset, bind
// input assembler, draw) through the agent, threaded and direct, and the device thread's replay cost,
// each against the same calls made straight on the back end's command buffer.
#include <benchmark/benchmark.h>

#include "base/Log.h"
#include "base/threading/MessageQueue.h"
#include "renderer/gfx-agent/CommandBufferAgent.h"
#include "renderer/gfx-agent/DeviceAgent.h"
#include "renderer/gfx-empty/GFXEmpty.h"

namespace qn {
namespace gfx {
namespace {

constexpr int kDrawsPerFrame = 1000;

struct Scene {
  explicit Scene(Device* device) {
    DescriptorSetLayoutInfo li;
    li.bindings.push_back({0, DescriptorType::DYNAMIC_UNIFORM_BUFFER, 1, ShaderStageFlagBit::VERTEX, {}});
    layout = device->createDescriptorSetLayout(li);
    set = device->createDescriptorSet(DescriptorSetInfo{layout});
    pipelineLayout = device->createPipelineLayout(PipelineLayoutInfo{{layout}});
    shader = device->createShader(ShaderInfo());
    PipelineStateInfo psoInfo;
    psoInfo.shader = shader;
    psoInfo.pipelineLayout = pipelineLayout;
    pso = device->createPipelineState(psoInfo);
    BufferInfo bi;
    bi.usage = BufferUsageBit::VERTEX;
    bi.size = 1024;
    bi.stride = 16;
    vb = device->createBuffer(bi);
    InputAssemblerInfo iaInfo;
    iaInfo.vertexBuffers = {vb};
    ia = device->createInputAssembler(iaInfo);
  }
  ~Scene() {
    ia->destroy();
    vb->destroy();
    pso->destroy();
    shader->destroy();
    pipelineLayout->destroy();
    set->destroy();
    layout->destroy();
  }
  void recordDraw(CommandBuffer* cb, uint32_t offset) const {
    cb->bindPipelineState(pso);
    cb->bindDescriptorSet(0, set, 1, &offset);
    cb->bindInputAssembler(ia);
    cb->draw(ia);
  }
  IntrusivePtr<DescriptorSetLayout> layout;
  IntrusivePtr<DescriptorSet> set;
  IntrusivePtr<PipelineLayout> pipelineLayout;
  IntrusivePtr<Shader> shader;
  IntrusivePtr<PipelineState> pso;
  IntrusivePtr<Buffer> vb;
  IntrusivePtr<InputAssembler> ia;
};

// Baseline: the same calls straight on the empty back end.
void BM_DirectDraw(benchmark::State& state) {
  auto* device = new EmptyDevice();
  device->initialize(DeviceInfo());
  {
    Scene scene(device);
    CommandBuffer* cb = device->getCommandBuffer();
    uint32_t offset = 0;
    for (auto _ : state) {
      scene.recordDraw(cb, offset);
      offset += 256;
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
  }
  device->destroy();
  device->release();
}
BENCHMARK(BM_DirectDraw);

DeviceAgent* makeAgent(bool threaded) {
  auto* agent = new DeviceAgent(new EmptyDevice());
  agent->initialize(DeviceInfo());
  if (!threaded) agent->setMultithreaded(false);
  return agent;
}

// Hands the recorded frame to the device thread and waits until it ran. Not a present: the empty back
// end's present stands in for the display's 16 ms frame interval.
void finishFrame(DeviceAgent* agent) {
  CommandBuffer* cb = agent->getCommandBuffer();
  agent->flushCommands(&cb, 1);
  agent->getMessageQueue()->recycleMemoryChunks();
  agent->getMessageQueue()->kickAndWait();
}

// Main-thread cost of recording through the agent; the frame hand-off (flush, present) is not timed.
void recordThroughAgent(benchmark::State& state, bool threaded) {
  DeviceAgent* agent = makeAgent(threaded);
  {
    Scene scene(agent);
    CommandBuffer* cb = agent->getCommandBuffer();
    uint32_t offset = 0;
    int inFrame = 0;
    for (auto _ : state) {
      scene.recordDraw(cb, offset);
      offset += 256;
      if (++inFrame == kDrawsPerFrame) {
        state.PauseTiming();
        finishFrame(agent);
        inFrame = 0;
        state.ResumeTiming();
      }
    }
    finishFrame(agent);
    state.SetItemsProcessed(state.iterations());
  }
  agent->destroy();
  agent->release();
}

void BM_AgentDrawThreaded(benchmark::State& state) { recordThroughAgent(state, true); }
void BM_AgentDrawDirect(benchmark::State& state) { recordThroughAgent(state, false); }
BENCHMARK(BM_AgentDrawThreaded);
BENCHMARK(BM_AgentDrawDirect);

// Replay on the device thread: the recorded messages of a frame executed by CommandBufferAgent::flushCommands,
// run here on the benchmark thread standing in for the device thread.
void BM_AgentReplay(benchmark::State& state) {
  DeviceAgent* agent = makeAgent(true);
  {
    Scene scene(agent);
    CommandBufferInfo info;
    info.queue = agent->getQueue();
    IntrusivePtr<CommandBuffer> cb = agent->createCommandBuffer(info);
    auto* cbAgent = static_cast<CommandBufferAgent*>(cb.get());
    agent->getMessageQueue()->kickAndWait();  // the wrapped objects exist before replay
    for (auto _ : state) {
      state.PauseTiming();
      for (int i = 0; i < kDrawsPerFrame; ++i) scene.recordDraw(cb, static_cast<uint32_t>(i) * 256);
      cbAgent->getMessageQueue()->recycleMemoryChunks();
      cbAgent->getMessageQueue()->finishWriting();
      state.ResumeTiming();
      CommandBufferAgent::flushCommands(1, &cbAgent);
    }
    state.SetItemsProcessed(state.iterations() * kDrawsPerFrame);
    cb->destroy();
  }
  agent->destroy();
  agent->release();
}
BENCHMARK(BM_AgentReplay);

}  // namespace
}  // namespace gfx
}  // namespace qn

int main(int argc, char** argv) {
  qn::logLevel = qn::LogLevel::WARN;  // keep the devices' start-up lines out of the report
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
