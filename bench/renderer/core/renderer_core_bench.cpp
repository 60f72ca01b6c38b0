// Hot paths of passes against their anchors in the same run:
// - Pass::setUniform of a vec4 through its handle (type dispatch, block from the binding bits, bounds
//   check, writer) against a direct typed write of the same four block words;
// - Material::setProperty of a colour on a two-pass material (handles found by name, per-pass upload,
//   storage by property index) against setUniform with cached handles on the same passes;
// - creating a material instance of that material against building the same passes directly from their
//   descriptions (Pass::initialize, the instance's pass copies skipped);
// - a pipeline-state cache hit per draw (key, lookup, the collision check of the inputs) against a bare
//   hash-map lookup of a 32-bit key.
#include <benchmark/benchmark.h>

#include <cstring>
#include <unordered_map>

#include "RecordingDevice.h"
#include "bindings/jswrapper/SeApi.h"
#include "core/Root.h"
#include "core/assets/Material.h"
#include "renderer/core/MaterialInstance.h"
#include "renderer/pipeline/RenderPipeline.h"
#include "renderer/core/ProgramLib.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXInputAssembler.h"
#include "renderer/gfx-base/GFXPipelineState.h"
#include "renderer/gfx-base/GFXRenderPass.h"
#include "renderer/gfx-base/GFXShader.h"
#include "renderer/pipeline/GlobalDSManager.h"
#include "renderer/pipeline/PipelineStateManager.h"
#include "scene/Pass.h"

namespace qn {
namespace {

// One recording device, root, program library and a pass of a two-block program, made once.
struct Rig {
  Rig() {
    engine = se::ScriptEngine::getInstance();
    if (engine == nullptr) engine = new se::ScriptEngine();
    engine->start();
    pipeline::GlobalDSManager::setDescriptorSetLayout();
    device = new test::RecordingDevice();
    device->initialize(gfx::DeviceInfo());
    root = new Root(device);
    lib = new ProgramLib();
    IShaderInfo s;
    s.name = "bench";
    s.hash = 1;
    IBlockInfo b;
    b.binding = 0;
    b.members = {{"u_world", gfx::Type::MAT4, 1}, {"u_color", gfx::Type::FLOAT4, 1}, {"u_tiling", gfx::Type::FLOAT4, 1}};
    s.blocks = {b};
    lib->define(s);
    pass = new scene::Pass(root);
    IPassInfoFull info;
    info.program = "bench";
    pass->initialize(info);
    shader = device->createShader(gfx::ShaderInfo{});
    gfx::InputAssemblerInfo ia;
    ia.attributes = {{"a_position", gfx::Format::RGB32F}};
    vb = device->createBuffer(gfx::BufferInfo{gfx::BufferUsageBit::VERTEX, gfx::MemoryUsageBit::DEVICE, 12, 12});
    ia.vertexBuffers = {vb};
    inputAssembler = device->createInputAssembler(ia);
    gfx::RenderPassInfo rp;
    gfx::ColorAttachment c;
    c.format = gfx::Format::RGBA8;
    rp.colorAttachments = {c};
    renderPass = device->createRenderPass(rp);

    // A two-pass material over a program with a colour, and a pipeline so passes compile.
    IShaderInfo m;
    m.name = "bench-material";
    m.hash = 2;
    IBlockInfo mb;
    mb.binding = 0;
    mb.members = {{"mainColor", gfx::Type::FLOAT4, 1}, {"tilingOffset", gfx::Type::FLOAT4, 1}};
    m.blocks = {mb};
    effect = new EffectAsset();
    effect->setName("bench-effect");
    effect->_shaders = {m};
    ITechniqueInfo tech;
    IPassInfoFull p0;
    p0.program = "bench-material";
    IPassInfoFull p1 = p0;
    p1.phase = std::string("second");
    tech.passes = {p0, p1};
    effect->_techniques = {tech};
    lib->registerEffect(effect);
    material = new Material();
    IMaterialInfo matInfo;
    matInfo.effectAsset = effect;
    material->initialize(matInfo);
  }
  se::ScriptEngine* engine;
  test::RecordingDevice* device;
  Root* root;
  ProgramLib* lib;
  IntrusivePtr<scene::Pass> pass;
  IntrusivePtr<gfx::Shader> shader;
  IntrusivePtr<gfx::Buffer> vb;
  IntrusivePtr<gfx::InputAssembler> inputAssembler;
  IntrusivePtr<gfx::RenderPass> renderPass;
  IntrusivePtr<EffectAsset> effect;
  IntrusivePtr<Material> material;
};

Rig& rig() {
  static Rig* r = new Rig();  // kept for the process: the benchmarks share it
  return *r;
}

void BM_PassSetUniformVec4(benchmark::State& state) {
  scene::Pass* pass = rig().pass;
  const uint32_t handle = pass->getHandle("u_color");
  const MaterialProperty value = Vec4(0.25F, 0.5F, 0.75F, 1.F);
  for (auto _ : state) {
    pass->setUniform(handle, value);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PassSetUniformVec4);

void BM_AnchorDirectVec4Write(benchmark::State& state) {
  scene::Pass* pass = rig().pass;
  float* words = pass->getBlocks()[0].data + scene::Pass::getOffsetFromHandle(pass->getHandle("u_color"));
  MaterialProperty value = Vec4(0.25F, 0.5F, 0.75F, 1.F);
  for (auto _ : state) {
    // The value comes as a property, as it does to setUniform: its kind is read each time.
    benchmark::DoNotOptimize(value);
    const Vec4& v = boost::variant2::get<Vec4>(value);
    words[0] = v.x;
    words[1] = v.y;
    words[2] = v.z;
    words[3] = v.w;
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_AnchorDirectVec4Write);

void BM_MaterialSetPropertyColor(benchmark::State& state) {
  Material* m = rig().material;
  const Color c(255, 128, 0, 255);
  for (auto _ : state) {
    m->setPropertyColor("mainColor", c);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MaterialSetPropertyColor);

void BM_AnchorSetUniformCachedHandles(benchmark::State& state) {
  Material* m = rig().material;
  std::vector<std::pair<scene::Pass*, uint32_t>> targets;
  for (const auto& p : *m->getPasses()) targets.emplace_back(p.get(), p->getHandle("mainColor"));
  const MaterialProperty c = Color(255, 128, 0, 255);
  for (auto _ : state) {
    for (const auto& t : targets) t.first->setUniform(t.second, c);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_AnchorSetUniformCachedHandles);

void BM_MaterialInstanceCreate(benchmark::State& state) {
  Material* m = rig().material;
  for (auto _ : state) {
    IntrusivePtr<MaterialInstance> inst(new MaterialInstance({m, 0}));
    benchmark::DoNotOptimize(inst.get());
  }
}
BENCHMARK(BM_MaterialInstanceCreate);

void BM_AnchorBuildPassesDirectly(benchmark::State& state) {
  Rig& r = rig();
  const auto& descs = r.effect->getTechniques()[0].passes;
  for (auto _ : state) {
    for (const auto& d : descs) {
      IntrusivePtr<scene::Pass> pass(new scene::Pass(r.root));
      pass->initialize(d);
      benchmark::DoNotOptimize(pass.get());
    }
  }
}
BENCHMARK(BM_AnchorBuildPassesDirectly);

void BM_PipelineStateCacheHit(benchmark::State& state) {
  Rig& r = rig();
  gfx::PipelineState* first =
      pipeline::PipelineStateManager::getOrCreatePipelineState(r.pass, r.shader, r.inputAssembler, r.renderPass, 0);
  for (auto _ : state) {
    gfx::PipelineState* pso =
        pipeline::PipelineStateManager::getOrCreatePipelineState(r.pass, r.shader, r.inputAssembler, r.renderPass, 0);
    benchmark::DoNotOptimize(pso);
  }
  if (first == nullptr) state.SkipWithError("no pipeline state");
}
BENCHMARK(BM_PipelineStateCacheHit);

void BM_AnchorHashMapLookup(benchmark::State& state) {
  Rig& r = rig();
  std::unordered_map<uint32_t, gfx::PipelineState*> map;
  map.max_load_factor(1.0F);
  const uint32_t key = pipeline::PipelineStateManager::getKey(r.pass, r.shader, r.inputAssembler, r.renderPass, 0);
  map[key] = nullptr;
  uint32_t k = key;
  for (auto _ : state) {
    benchmark::DoNotOptimize(k);
    auto it = map.find(k);
    benchmark::DoNotOptimize(it);
  }
}
BENCHMARK(BM_AnchorHashMapLookup);

}  // namespace
}  // namespace qn

BENCHMARK_MAIN();
