// A 30-pass frame with 50 draws a pass on the Metal device: built, compiled, executed and reset through the
// frame graph, against the anchor that records the same render passes and draws straight on the command
// buffer with render passes and framebuffers made once. Submission and the host GPU's execution of the
// recorded work are outside the timing (they are the same for both).
#include <benchmark/benchmark.h>

#include <vector>

#include "metal/MTLDevice.h"
#include "renderer/frame-graph/FrameGraph.h"
#include "renderer/gfx-metal/MTLClear.h"
#include "renderer/gfx-metal/MTLCommandBuffer.h"
#include "renderer/gfx-metal/MTLDevice.h"

namespace {

using namespace qn::gfx;  // NOLINT
namespace fg = qn::framegraph;

// The position doubles as the texture coordinate, so one two-float attribute is the whole vertex
// input.
constexpr const char* kVS = R"(
layout(location = 0) in vec2 a_position;
layout(location = 0) out vec2 v_uv;
void main() { v_uv = a_position; gl_Position = vec4(a_position, 0.0, 1.0); }
)";
constexpr const char* kFS = R"(
precision mediump float;
layout(location = 0) in vec2 v_uv;
layout(set = 0, binding = 0) uniform Material { vec4 tint; };
layout(location = 0) out vec4 o_color;
void main() { o_color = tint * vec4(v_uv, 0.0, 1.0); }
)";
// One iteration records 30 * 50 = 1500 draws.
constexpr int kPasses = 30;
constexpr int kDrawsPerPass = 50;
constexpr uint32_t kSize = 128;

// Holds what both benchmarks draw with. Each benchmark builds its own on the stack before its
// loop, so none of this setup is timed.
struct Scene {
  Scene() {
    device = new QNMTLDevice();
    DeviceInfo info;
    info.bindingMappingInfo.setIndices = {0, 1, 2};
    device->initialize(info);

    RenderPassInfo passInfo;
    ColorAttachment color;
    color.format = Format::RGBA8;
    passInfo.colorAttachments.push_back(color);
    pass = held(device->createRenderPass(passInfo));
    targetInfo.format = Format::RGBA8;
    targetInfo.width = targetInfo.height = kSize;
    targetInfo.usage = TextureUsageBit::COLOR_ATTACHMENT | TextureUsageBit::SAMPLED;
    // Each pass gets its own texture and framebuffer, with fbos[i] drawing into targets[i]. All
    // the framebuffers share the one render pass.
    for (int i = 0; i < kPasses; ++i) {
      targets.push_back(held(device->createTexture(targetInfo)));
      FramebufferInfo fboInfo;
      fboInfo.renderPass = pass;
      fboInfo.colorTextures = {targets.back()};
      fbos.push_back(held(device->createFramebuffer(fboInfo)));
    }

    Attribute position;
    position.name = "a_position";
    position.format = Format::RG32F;
    UniformBlock material;
    material.name = "Material";
    material.members.push_back({"tint", Type::FLOAT4, 1});
    material.count = 1;
    ShaderInfo shaderInfo;
    shaderInfo.name = "fg-bench";
    shaderInfo.stages = {{ShaderStageFlagBit::VERTEX, kVS}, {ShaderStageFlagBit::FRAGMENT, kFS}};
    shaderInfo.attributes = {position};
    shaderInfo.blocks = {material};
    shader = held(device->createShader(shaderInfo));
    DescriptorSetLayoutBinding binding;
    binding.binding = 0;
    binding.descriptorType = DescriptorType::UNIFORM_BUFFER;
    binding.count = 1;
    binding.stageFlags = ShaderStageFlagBit::FRAGMENT;
    DescriptorSetLayoutInfo layoutInfo;
    layoutInfo.bindings = {binding};
    setLayout = held(device->createDescriptorSetLayout(layoutInfo));
    PipelineLayoutInfo pipelineLayoutInfo;
    pipelineLayoutInfo.setLayouts = {setLayout};
    pipelineLayout = held(device->createPipelineLayout(pipelineLayoutInfo));
    PipelineStateInfo psoInfo;
    psoInfo.shader = shader;
    psoInfo.renderPass = pass;
    psoInfo.pipelineLayout = pipelineLayout;
    // The same attribute, by name and format, goes to the shader, the pipeline and the input
    // assembler. Change it in one place and all three follow.
    psoInfo.inputState.attributes = {position};
    pipeline = held(device->createPipelineState(psoInfo));
    BufferInfo vbInfo;
    vbInfo.usage = BufferUsageBit::VERTEX;
    vbInfo.memUsage = MemoryUsageBit::DEVICE;
    // An RG32F position is two 4-byte floats, so the stride is 8 bytes. Three vertices take 24,
    // matching the vertexCount of 3 in draws().
    vbInfo.size = 8 * 3;
    vbInfo.stride = 8;
    vertices = held(device->createBuffer(vbInfo));
    BufferInfo ubInfo;
    ubInfo.usage = BufferUsageBit::UNIFORM;
    ubInfo.memUsage = MemoryUsageBit::DEVICE;
    // The Material block holds a single vec4: 4 * 4 = 16 bytes.
    ubInfo.size = 16;
    uniforms = held(device->createBuffer(ubInfo));
    InputAssemblerInfo iaInfo;
    iaInfo.attributes = {position};
    iaInfo.vertexBuffers = {vertices};
    ia = held(device->createInputAssembler(iaInfo));
    DescriptorSetInfo setInfo;
    setInfo.layout = setLayout;
    set = held(device->createDescriptorSet(setInfo));
    set->bindBuffer(0, uniforms);
    set->update();
    present = held(device->createTexture(targetInfo));
  }
  ~Scene() {
    // A static call, so it needs no graph object: the frame graph benchmark declares its graph
    // after the scene, and the graph is therefore already gone here. It has to come before the
    // device is destroyed.
    fg::FrameGraph::collectGarbage(0);
    // Gives back the one reference held() took on each object. Anything new that is created
    // through held() must be added here or to the loops below.
    for (qn::RefCounted* o : std::initializer_list<qn::RefCounted*>{set, ia, uniforms, vertices, pipeline,
                                                                     pipelineLayout, setLayout, shader, present, pass}) {
      o->release();
    }
    for (auto* f : fbos) f->release();
    for (auto* t : targets) t->release();
    // The device must have finished its work before the clear pipelines and the device itself go
    // away.
    device->getMTLDevice()->hostWaitIdle(10000);
    MTLUtils::releaseClearPipelines();
    device->destroy();
    device->release();
  }
  // Adds the scene's own reference and returns the same pointer, so it can wrap a create call
  // directly. The pointer must not be null.
  template <typename T>
  static T* held(T* o) {
    o->addRef();
    return o;
  }
  CommandBuffer* cmd() const { return device->getCommandBuffer(); }
  // Must be called inside an open render pass. State is bound once per call, then the same
  // triangle is drawn 50 times. Both benchmarks use it, so the work inside a pass is identical and
  // the difference lies in what surrounds it.
  void draws() const {
    CommandBuffer* c = cmd();
    c->bindPipelineState(pipeline);
    c->bindInputAssembler(ia);
    c->bindDescriptorSet(0, set);
    DrawInfo draw;
    draw.vertexCount = 3;
    for (int d = 0; d < kDrawsPerPass; ++d) c->draw(draw);
  }
  // Call after end() and with the timer paused. Waiting for idle keeps one iteration's GPU work
  // from running into the next one's recording.
  void submit() const {
    CommandBuffer* buffers[] = {cmd()};
    device->getQueue()->submit(buffers, 1);
    device->present();
    device->getMTLDevice()->hostWaitIdle(10000);
  }

  QNMTLDevice* device{nullptr};
  RenderPass* pass{nullptr};
  // Also describes the present texture and the textures the graph creates, so both benchmarks
  // render at the same size and format.
  TextureInfo targetInfo;
  std::vector<Texture*> targets;
  std::vector<Framebuffer*> fbos;
  Shader* shader{nullptr};
  DescriptorSetLayout* setLayout{nullptr};
  PipelineLayout* pipelineLayout{nullptr};
  PipelineState* pipeline{nullptr};
  Buffer* vertices{nullptr};
  Buffer* uniforms{nullptr};
  InputAssembler* ia{nullptr};
  DescriptorSet* set{nullptr};
  Texture* present{nullptr};
};

void BM_DirectRecording(benchmark::State& state) {
  Scene scene;
  const Color clear{0.F, 0.F, 0.F, 1.F};
  const Rect area{0, 0, kSize, kSize};
  for (auto _ : state) {
    CommandBuffer* c = scene.cmd();
    c->begin();
    for (int p = 0; p < kPasses; ++p) {
      c->beginRenderPass(scene.pass, scene.fbos[p], area, &clear, 1.F, 0);
      scene.draws();
      c->endRenderPass();
    }
    c->end();
    state.PauseTiming();
    scene.submit();
    state.ResumeTiming();
  }
  // Counts draws, so the items per second of the two benchmarks compare directly.
  state.SetItemsProcessed(state.iterations() * kPasses * kDrawsPerPass);
}
BENCHMARK(BM_DirectRecording)->Unit(benchmark::kMicrosecond);

void BM_FrameGraphCompileExecuteReset(benchmark::State& state) {
  Scene scene;
  // Lives across iterations and is emptied by reset() at the end of each, so constructing it is
  // not measured.
  fg::FrameGraph graph;
  std::vector<qn::StringHandle> names;
  for (int p = 0; p < kPasses; ++p) {
    // Names are built and interned ahead of the loop to keep string work out of the timing.
    names.push_back(fg::FrameGraph::internName(("bench-pass-" + std::to_string(p)).c_str()));
  }
  const qn::StringHandle output = fg::FrameGraph::internName("bench-output");
  struct Data {
    fg::Handle input;
    fg::Handle output;
  };
  fg::TargetAttachment::Descriptor color;
  // Clears to the same colour as the direct recording, so both do the same attachment work.
  color.loadOp = LoadOp::CLEAR;
  color.clearColor = {0.F, 0.F, 0.F, 1.F};
  for (auto _ : state) {
    scene.cmd()->begin();
    // Starts out invalid in every iteration, since handles from the last frame mean nothing after
    // reset().
    fg::Handle previous;
    for (int p = 0; p < kPasses; ++p) {
      graph.addCallbackPass<Data>(
          static_cast<fg::InsertPoint>(p), names[p],
          [&](fg::PassNodeBuilder& builder, Data& data) {
            // Pass 0 has nothing to read; pass p reads the output of pass p - 1. This chain ties
            // all 30 passes to the presented texture. It relies on the setup callback running
            // before the next pass is added, because previous is captured by reference.
            if (previous.isValid()) data.input = builder.read(previous);
            data.output = builder.writeAttachment(builder.createResource<fg::Texture>(output, scene.targetInfo), color);
            previous = data.output;
          },
          [&scene](const Data&, const fg::PassResourceTable&) { scene.draws(); });
    }
    graph.present(fg::TypedHandle<fg::Texture>(previous), scene.present, true);
    graph.compile();
    // Runs the draw callbacks, which record into the scene's command buffer, so it has to stay
    // between begin() and end().
    graph.execute();
    graph.reset();
    scene.cmd()->end();
    state.PauseTiming();
    scene.submit();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kPasses * kDrawsPerPass);
}
BENCHMARK(BM_FrameGraphCompileExecuteReset)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
