// Draws encoded per second through the Metal command buffer with unchanged (cached) state, against the
// platform encoder called directly in the same process: once with only the draw call (the floor every back end
// pays) and once re-sending the draw's state before every draw (what a back end without caches would do).
//
// Every 1024 draws the pass and frame are closed outside the timing so that the host's draw records stay small.
#include <benchmark/benchmark.h>

#include <vector>

#include "metal/MTLCommandBuffer.h"
#include "metal/MTLDevice.h"
#include "renderer/gfx-metal/MTLBuffer.h"
#include "renderer/gfx-metal/MTLClear.h"
#include "renderer/gfx-metal/MTLCommandBuffer.h"
#include "renderer/gfx-metal/MTLDevice.h"
#include "renderer/gfx-metal/MTLObjects.h"
#include "renderer/gfx-metal/MTLPipelineState.h"
#include "renderer/gfx-metal/MTLRenderPass.h"
#include "renderer/gfx-metal/MTLShader.h"
#include "renderer/gfx-metal/QNMTLGPUObjects.h"

namespace {

using namespace qn::gfx;  // NOLINT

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
// Timed draws per pass. The counters in the draw benchmarks start at this value, so their first
// iteration already opens a pass.
constexpr int kDrawsPerPass = 1024;

// One device with a render target, a pipeline, a vertex buffer and a descriptor set holding a uniform buffer.
struct Scene {
  // Objects are created in the order they depend on each other: pass and texture before the
  // framebuffer, set layout before pipeline layout, and shader, pass and pipeline layout before
  // the pipeline. The destructor goes through them from the other end.
  Scene() {
    device = new QNMTLDevice();
    DeviceInfo info;
    info.bindingMappingInfo.setIndices = {0, 1, 2};
    device->initialize(info);

    RenderPassInfo passInfo;
    ColorAttachment color;
    color.format = Format::RGBA8;
    passInfo.colorAttachments.push_back(color);
    pass = device->createRenderPass(passInfo);
    TextureInfo textureInfo;
    textureInfo.format = Format::RGBA8;
    textureInfo.width = textureInfo.height = 256;
    textureInfo.usage = TextureUsageBit::COLOR_ATTACHMENT;
    target = device->createTexture(textureInfo);
    FramebufferInfo fboInfo;
    fboInfo.renderPass = pass;
    fboInfo.colorTextures = {target};
    fbo = device->createFramebuffer(fboInfo);

    Attribute position;
    position.name = "a_position";
    position.format = Format::RG32F;
    // Mirrors the Material block in kFS: one FLOAT4 named tint, which is 4 x 4 = 16 bytes, the
    // size given to the uniform buffer below. The three have to change together.
    UniformBlock material;
    material.name = "Material";
    material.members.push_back({"tint", Type::FLOAT4, 1});
    material.count = 1;
    ShaderInfo shaderInfo;
    shaderInfo.name = "bench";
    shaderInfo.stages = {{ShaderStageFlagBit::VERTEX, kVS}, {ShaderStageFlagBit::FRAGMENT, kFS}};
    shaderInfo.attributes = {position};
    shaderInfo.blocks = {material};
    shader = device->createShader(shaderInfo);

    DescriptorSetLayoutBinding binding;
    binding.binding = 0;
    binding.descriptorType = DescriptorType::UNIFORM_BUFFER;
    binding.count = 1;
    binding.stageFlags = ShaderStageFlagBit::FRAGMENT;
    DescriptorSetLayoutInfo layoutInfo;
    layoutInfo.bindings = {binding};
    setLayout = device->createDescriptorSetLayout(layoutInfo);
    PipelineLayoutInfo pipelineLayoutInfo;
    pipelineLayoutInfo.setLayouts = {setLayout};
    pipelineLayout = device->createPipelineLayout(pipelineLayoutInfo);

    PipelineStateInfo psoInfo;
    psoInfo.shader = shader;
    psoInfo.renderPass = pass;
    psoInfo.pipelineLayout = pipelineLayout;
    psoInfo.inputState.attributes = {position};
    pipeline = device->createPipelineState(psoInfo);

    BufferInfo vbInfo;
    vbInfo.usage = BufferUsageBit::VERTEX;
    vbInfo.memUsage = MemoryUsageBit::DEVICE;
    // Three vertices with one RG32F position each: two 4-byte floats make the stride 8 and the
    // buffer 24 bytes.
    vbInfo.size = 8 * 3;
    vbInfo.stride = 8;
    vertices = device->createBuffer(vbInfo);
    BufferInfo ubInfo;
    ubInfo.usage = BufferUsageBit::UNIFORM;
    ubInfo.memUsage = MemoryUsageBit::DEVICE;
    ubInfo.size = 16;
    uniforms = device->createBuffer(ubInfo);
    InputAssemblerInfo iaInfo;
    iaInfo.attributes = {position};
    iaInfo.vertexBuffers = {vertices};
    ia = device->createInputAssembler(iaInfo);
    DescriptorSetInfo setInfo;
    setInfo.layout = setLayout;
    set = device->createDescriptorSet(setInfo);
    // Binding 0 is the one declared in the layout and in kFS. update() comes after the bind so
    // that the set takes in the buffer before a draw uses it.
    set->bindBuffer(0, uniforms);
    set->update();
    // The scene takes its own reference on these eleven objects, and the destructor gives it back
    // with release() after destroy(). An object added to this list has to be added to that one
    // too.
    for (qn::RefCounted* object : std::initializer_list<qn::RefCounted*>{
             pass, target, fbo, shader, setLayout, pipelineLayout, pipeline, vertices, uniforms, ia, set}) {
      object->addRef();
    }
  }

  ~Scene() {
    // Submits an open frame and waits for it first, so that the objects below are not destroyed
    // while recorded work still refers to them.
    closeFrame();
    set->destroy();
    ia->destroy();
    uniforms->destroy();
    vertices->destroy();
    pipeline->destroy();
    pipelineLayout->destroy();
    setLayout->destroy();
    shader->destroy();
    fbo->destroy();
    target->destroy();
    pass->destroy();
    for (qn::RefCounted* object : std::initializer_list<qn::RefCounted*>{
             set, ia, uniforms, vertices, pipeline, pipelineLayout, setLayout, shader, fbo, target, pass}) {
      object->release();
    }
    // These pipelines are held outside the scene, so they are dropped separately, while the device
    // still exists.
    MTLUtils::releaseClearPipelines();
    device->destroy();
    device->release();
  }

  // The device hands out the base type; the cast gives access to renderEncoder(), which the
  // platform benchmarks draw through.
  QNMTLCommandBuffer* cmd() const { return static_cast<QNMTLCommandBuffer*>(device->getCommandBuffer()); }

  // Expects no frame to be open: it sets the flag without testing it, which is why bindOnce()
  // calls closeFrame() first.
  void openPass() {
    const Color clear{};
    cmd()->begin();
    cmd()->beginRenderPass(pass, fbo, Rect{0, 0, 256, 256}, &clear, 1.F, 0);
    open = true;
  }
  // Ends the pass, then the command buffer, then submits, presents and waits for the host to go
  // idle. It does nothing when no pass is open, so bindOnce() can call it before the first pass
  // and the destructor can call it whether or not a pass was opened.
  void closeFrame() {
    if (!open) return;
    cmd()->endRenderPass();
    cmd()->end();
    CommandBuffer* buffers[] = {cmd()};
    device->getQueue()->submit(buffers, 1);
    device->present();
    device->getMTLDevice()->hostWaitIdle(10000);
    open = false;
  }

  QNMTLDevice* device{nullptr};
  RenderPass* pass{nullptr};
  Texture* target{nullptr};
  Framebuffer* fbo{nullptr};
  Shader* shader{nullptr};
  DescriptorSetLayout* setLayout{nullptr};
  PipelineLayout* pipelineLayout{nullptr};
  PipelineState* pipeline{nullptr};
  Buffer* vertices{nullptr};
  Buffer* uniforms{nullptr};
  InputAssembler* ia{nullptr};
  DescriptorSet* set{nullptr};
  // True between openPass() and closeFrame(), while the command buffer is recording inside the
  // render pass.
  bool open{false};
};

// Opens a pass with everything bound once through the engine, so both paths start from the same state.
void bindOnce(Scene& scene) {
  scene.closeFrame();
  scene.openPass();
  scene.cmd()->bindPipelineState(scene.pipeline);
  scene.cmd()->bindInputAssembler(scene.ia);
  scene.cmd()->bindDescriptorSet(0, scene.set);
  // One real draw follows the binds because the engine prepares state as part of a draw; the
  // platform-only loop depends on what this leaves on the encoder. It comes on top of the 1024
  // timed draws, so a full pass holds 1025.
  DrawInfo warm;
  warm.vertexCount = 3;
  scene.cmd()->draw(warm);
}

// Stops the clock while the old frame is submitted and waited for and the new one is opened, so
// that only the loop's own calls are counted.
void preparePass(Scene& scene, benchmark::State& state) {
  state.PauseTiming();
  bindOnce(scene);
  state.ResumeTiming();
}

void BM_PlatformDrawOnly(benchmark::State& state) {
  Scene scene;
  int inPass = kDrawsPerPass;
  for (auto _ : state) {
    // With 2500 iterations a pass is opened at iterations 0, 1024 and 2048; the last one is closed
    // by the scene's destructor after the loop.
    if (inPass == kDrawsPerPass) {
      preparePass(scene, state);
      inPass = 0;
    }
    // Goes past the engine straight to the platform encoder and relies on the pipeline and buffers
    // set by the warm-up draw. The encoder is looked up in each iteration because a pointer kept
    // from an earlier pass could be stale.
    scene.cmd()->renderEncoder().getMTLEncoder()->drawPrimitives(MTLPrimitiveTypeTriangle, 0, 3);
    ++inPass;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlatformDrawOnly);

void BM_PlatformDrawResendingState(benchmark::State& state) {
  Scene scene;
  auto* pso = static_cast<QNMTLPipelineState*>(scene.pipeline);
  // The native buffers and the viewport are fetched before the loop, so looking them up is not
  // part of the timed work; the pipeline state is still read inside it.
  MTLBuffer* vb = static_cast<QNMTLBuffer*>(scene.vertices)->mtlBuffer();
  MTLBuffer* ub = static_cast<QNMTLBuffer*>(scene.uniforms)->mtlBuffer();
  const MTLViewport viewport{0, 0, 256, 256, 0, 1};
  int inPass = kDrawsPerPass;
  for (auto _ : state) {
    if (inPass == kDrawsPerPass) {
      preparePass(scene, state);
      inPass = 0;
    }
    MTLRenderCommandEncoder* encoder = scene.cmd()->renderEncoder().getMTLEncoder();
    // These calls go directly to the encoder, so no engine cache can drop the repeats. The
    // difference from BM_PlatformDrawOnly is the price of sending the state again.
    encoder->setRenderPipelineState(pso->getMTLRenderPipelineState());
    encoder->setCullMode(MTLCullModeBack);
    encoder->setFrontFacingWinding(MTLWindingCounterClockwise);
    encoder->setTriangleFillMode(MTLTriangleFillModeFill);
    encoder->setViewport(viewport);
    encoder->setVertexBuffer(vb, 0, 30);
    encoder->setFragmentBuffer(ub, 0, 0);
    encoder->drawPrimitives(MTLPrimitiveTypeTriangle, 0, 3);
    ++inPass;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlatformDrawResendingState);

void BM_EngineDrawCachedState(benchmark::State& state) {
  Scene scene;
  DrawInfo draw;
  draw.vertexCount = 3;
  int inPass = kDrawsPerPass;
  for (auto _ : state) {
    if (inPass == kDrawsPerPass) {
      preparePass(scene, state);
      inPass = 0;
    }
    QNMTLCommandBuffer* cmd = scene.cmd();
    // The same three objects are bound each time, so the timing includes finding out that nothing
    // has changed as well as the draw itself. The binds have to stay in the loop for the result to
    // compare with the resending one.
    cmd->bindPipelineState(scene.pipeline);
    cmd->bindInputAssembler(scene.ia);
    cmd->bindDescriptorSet(0, scene.set);
    cmd->draw(draw);
    ++inPass;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EngineDrawCachedState);

// The state work alone, without the host's draw record: the seven state calls sent every time, against the
// engine's binds and draw preparation with unchanged state (a draw of zero vertices records nothing).
void BM_PlatformStateCallsOnly(benchmark::State& state) {
  Scene scene;
  auto* pso = static_cast<QNMTLPipelineState*>(scene.pipeline);
  MTLBuffer* vb = static_cast<QNMTLBuffer*>(scene.vertices)->mtlBuffer();
  MTLBuffer* ub = static_cast<QNMTLBuffer*>(scene.uniforms)->mtlBuffer();
  const MTLViewport viewport{0, 0, 256, 256, 0, 1};
  // A single pass serves the whole run, since the loop records no draws that would pile up. It is
  // opened before the loop, where the timer is not yet running.
  bindOnce(scene);
  for (auto _ : state) {
    MTLRenderCommandEncoder* encoder = scene.cmd()->renderEncoder().getMTLEncoder();
    encoder->setRenderPipelineState(pso->getMTLRenderPipelineState());
    encoder->setCullMode(MTLCullModeBack);
    encoder->setFrontFacingWinding(MTLWindingCounterClockwise);
    encoder->setTriangleFillMode(MTLTriangleFillModeFill);
    encoder->setViewport(viewport);
    encoder->setVertexBuffer(vb, 0, 30);
    encoder->setFragmentBuffer(ub, 0, 0);
  }
  // An item here is one round of seven state calls, not a draw.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlatformStateCallsOnly);

void BM_EngineCachedStateWithoutDraw(benchmark::State& state) {
  Scene scene;
  // Left at its defaults, which gives the zero vertex count that keeps the draw from being
  // recorded.
  const DrawInfo nothing;
  bindOnce(scene);
  for (auto _ : state) {
    QNMTLCommandBuffer* cmd = scene.cmd();
    cmd->bindPipelineState(scene.pipeline);
    cmd->bindInputAssembler(scene.ia);
    cmd->bindDescriptorSet(0, scene.set);
    cmd->draw(nothing);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EngineCachedStateWithoutDraw);

}  // namespace

BENCHMARK_MAIN();
