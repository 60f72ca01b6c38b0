// A cached variant from the render-graph program library (macro merge, variant key, two sorted lookups)
// against the classic program library's cached lookup of the same effect and macros, and the lookup with a
// precomputed key against a bare flat-map lookup of that key, each pair in the same run.
#include <benchmark/benchmark.h>

#include <boost/container/flat_map.hpp>
#include <string>
#include <vector>

#include "LayoutGraphWriter.h"
#include "ProgramLibrarySupport.h"
#include "RecordingDevice.h"
#include "renderer/core/ProgramLib.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/custom/NativeProgramLibrary.h"

namespace qn {
namespace render {
namespace {

// An engine-like program: eight boolean defines, a number and a string define, a material block and
// texture, the local block.
IShaderInfo benchShader() {
  IDescriptorInfo material;
  material.blocks = {test::blockInfo("Constants", 0, {test::uniform("mainColor", gfx::Type::FLOAT4)})};
  material.samplerTextures = {test::samplerTexture("mainTexture", 1)};
  IDescriptorInfo local;
  local.blocks = {test::blockInfo("QNLocal", 0, {test::uniform("qn_matWorld", gfx::Type::MAT4)}, gfx::ShaderStageFlagBit::VERTEX)};
  IShaderInfo s = test::program("bench-standard", material, local, 31337);
  for (const char* name : {"USE_NORMAL_MAP", "USE_ALBEDO_MAP", "USE_INSTANCING", "USE_SKINNING", "USE_LIGHTMAP",
                           "USE_VERTEX_COLOR", "USE_ALPHA_TEST", "USE_TWO_SIDED"}) {
    IDefineInfo d;
    d.name = name;
    d.type = "boolean";
    s.defines.push_back(d);
  }
  IDefineInfo level;
  level.name = "QN_SHADOW_LEVEL";
  level.type = "number";
  level.range = std::vector<int32_t>{0, 3};
  s.defines.push_back(level);
  IDefineInfo mode;
  mode.name = "QN_TONE_MAPPING";
  mode.type = "string";
  mode.options = std::vector<std::string>{"none", "aces", "filmic"};
  s.defines.push_back(mode);
  s.glsl4.vert = "layout(set = 2, binding = 0) uniform QNLocal { mat4 qn_matWorld; };\nvoid main() {}\n";
  s.glsl4.frag = "layout(set = 1, binding = 1) uniform sampler2D mainTexture;\nvoid main() {}\n";
  return s;
}

MacroRecord benchMacros() {
  return MacroRecord{{"USE_NORMAL_MAP", true}, {"USE_ALBEDO_MAP", true}, {"USE_INSTANCING", false},
                     {"QN_SHADOW_LEVEL", 2},   {"QN_TONE_MAPPING", std::string("aces")}, {"QN_UNUSED", 1}};
}

struct Fixture {
  Fixture() {
    device.capsToReport().maxVertexUniformVectors = 256;
    device.initialize(gfx::DeviceInfo{});
    pipeline::fillDescriptorSetLayouts();
    pipeline.macros = {{"QN_USE_HDR", true}, {"QN_PIPELINE_TYPE", 0}, {"QN_USE_FLOAT_OUTPUT", false}};

    effect = test::makeEffect("bench-effect", {benchShader()}, {test::techniquePass("bench-standard")});
    classic = new ProgramLib();
    classic->registerEffect(effect.get());

    const std::string blob = test::writeLayoutGraph(test::makeForwardLayoutGraph());
    module = Factory::init(&device, std::vector<uint8_t>(blob.begin(), blob.end()));
    library = static_cast<NativeProgramLibrary*>(getProgramLibrary());
    library->setPipeline(&pipeline);
    library->addEffect(effect.get());
    phase = module->getPhaseID(module->getPassID("default"), "default");

    // Warm both caches and a few neighbouring variants, as a running game would have.
    for (int level = 0; level < 4; ++level) {
      MacroRecord m = benchMacros();
      m["QN_SHADOW_LEVEL"] = level;
      classic->getGFXShader(&device, "bench-standard", m, &pipeline);
      library->getProgramVariant(&device, phase, "bench-standard", m);
    }
    MacroRecord m = benchMacros();
    for (const auto& entry : pipeline.macros) m[entry.first] = entry.second;
    key = library->getKey(phase, "bench-standard", m);
    for (const auto& entry : library->phases.at(phase).programProxies) {
      flat.emplace(std::string(entry.first.data(), entry.first.size()), entry.second.get());
    }
  }
  ~Fixture() {
    Factory::destroy(module);
    delete classic;
    effect = nullptr;
    device.destroy();
  }

  test::RecordingDevice device;
  test::MacroPipeline pipeline;
  IntrusivePtr<EffectAsset> effect;
  ProgramLib* classic{nullptr};
  RenderingModule* module{nullptr};
  NativeProgramLibrary* library{nullptr};
  uint32_t phase{0};
  std::string key;
  const std::string name{"bench-standard"};  // callers hold the program name (a pass keeps it)
  boost::container::flat_map<std::string, ProgramProxy*> flat;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Anchor of the cached variant: the classic library's cached lookup (macro merge, key, two hash lookups).
void BM_ClassicCachedShader(benchmark::State& state) {
  Fixture& f = fixture();
  MacroRecord macros = benchMacros();
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.classic->getGFXShader(&f.device, f.name, macros, &f.pipeline));
  }
}
BENCHMARK(BM_ClassicCachedShader);

void BM_CachedProgramVariant(benchmark::State& state) {
  Fixture& f = fixture();
  MacroRecord macros = benchMacros();
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.library->getProgramVariant(&f.device, f.phase, f.name, macros));
  }
}
BENCHMARK(BM_CachedProgramVariant);

// Anchor of the precomputed-key lookup: a bare flat-map lookup of the same key among the same variants.
void BM_FlatMapKeyLookup(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    auto it = f.flat.find(f.key);
    benchmark::DoNotOptimize(it);
  }
}
BENCHMARK(BM_FlatMapKeyLookup);

void BM_ProgramVariantWithKey(benchmark::State& state) {
  Fixture& f = fixture();
  MacroRecord macros = benchMacros();
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.library->getProgramVariant(&f.device, f.phase, f.name, macros, &f.key));
  }
}
BENCHMARK(BM_ProgramVariantWithKey);

// The same without global macros to merge: the library before a pipeline is set, or a pipeline whose
// macros are empty.
void BM_ProgramVariantWithKeyNoPipelineMacros(benchmark::State& state) {
  Fixture& f = fixture();
  MacroRecord macros = benchMacros();
  f.library->setPipeline(nullptr);
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.library->getProgramVariant(&f.device, f.phase, f.name, macros, &f.key));
  }
  f.library->setPipeline(&f.pipeline);
}
BENCHMARK(BM_ProgramVariantWithKeyNoPipelineMacros);

}  // namespace
}  // namespace render
}  // namespace qn

BENCHMARK_MAIN();
