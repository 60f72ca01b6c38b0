// setVec4 and setMat4 through the render-graph pipeline's setter (the name's cached id and slot, then the
// value's region in the vertex record's constant block, laid out from a layout of the engine's camera and
// shadow uniforms), against a direct write of the same values into a preallocated block at known offsets, in
// the same run.
#include <benchmark/benchmark.h>

#include <boost/container/pmr/global_resource.hpp>
#include <cstring>
#include <string>
#include <vector>

#include "math/Mat4.h"
#include "math/Vec4.h"
#include "renderer/pipeline/custom/NativeSetter.h"

namespace qn {
namespace render {
namespace {

const std::vector<std::string>& uniformNames() {
  static const std::vector<std::string> names = {
      "qn_time", "qn_screenSize", "qn_nativeSize", "qn_debug_view_mode", "qn_matView", "qn_matViewInv",
      "qn_matProj", "qn_matProjInv", "qn_matViewProj", "qn_matViewProjInv", "qn_cameraPos", "qn_surfaceTransform",
      "qn_screenScale", "qn_exposure", "qn_mainLitDir", "qn_mainLitColor", "qn_ambientSky", "qn_ambientGround",
      "qn_fogColor", "qn_fogBase", "qn_fogAdd", "qn_nearFar", "qn_viewPort", "qn_planarNDInfo", "qn_shadowWHPBInfo",
      "qn_shadowColor", "qn_matLightView", "qn_shadowProjDepthInfo", "qn_shadowProjInfo", "qn_matLightViewProj",
      "qn_shadowNFLSInfo", "qn_shadowLPNNInfo", "qn_csmViewDir0", "qn_csmViewDir1", "qn_csmViewDir2", "qn_csmAtlas",
      "qn_matCSMViewProj", "qn_csmProjDepthInfo", "qn_csmProjInfo", "qn_csmSplitsInfo", "qn_shadowInvProjDepthInfo"};
  return names;
}

// The vec4 and mat4 uniforms a camera queue writes every frame.
const char* const kVec4Names[] = {"qn_cameraPos", "qn_surfaceTransform", "qn_screenScale", "qn_exposure",
                                  "qn_mainLitDir", "qn_mainLitColor", "qn_nearFar", "qn_viewPort"};
const char* const kMat4Names[] = {"qn_matView", "qn_matViewInv", "qn_matProj", "qn_matProjInv", "qn_matViewProj",
                                  "qn_matViewProjInv"};

struct SetterFixture {
  SetterFixture() : alloc(boost::container::pmr::get_default_resource()), lg(alloc), graph(alloc) {
    uint32_t id = 0;
    gfx::UniformBlock block{0, 0, "Camera", {}, 1, 0};
    for (const auto& n : uniformNames()) {
      lg.constantIndex.emplace(PmrString(n.c_str(), alloc), id++);
      // Matrices as mat4, the cascade entries four deep, the rest vec4.
      const bool matrix = n.compare(0, 6, "qn_mat") == 0;
      const bool cascade = n.compare(0, 6, "qn_csm") == 0 || n == "qn_matCSMViewProj";
      block.members.push_back({n, matrix ? gfx::Type::MAT4 : gfx::Type::FLOAT4, cascade && n != "qn_csmSplitsInfo" ? 4U : 1U});
    }
    DescriptorSetRecord set(alloc);
    set.layout.uniformBlocks.emplace(0, block);
    DescriptorSetMap sets(alloc);
    sets.emplace(3, std::move(set));
    const uint32_t layoutID = addLayoutVertex(LayoutStageRecord(alloc), "queue", 0, std::move(sets), lg);
    node = addVertex(RenderQueue(), "queue", "queue", graph);
    setter = NativeSetter(nullptr, &graph, node, &lg, layoutID);
  }
  PmrAllocator alloc;
  LayoutGraphData lg;
  RenderGraph graph;
  uint32_t node{0};
  NativeSetter setter;
};

// Names kept as strings, as script hands them over.
std::vector<std::string> strings(const char* const* names, size_t n) { return {names, names + n}; }

void BM_SetterVec4(benchmark::State& state) {
  SetterFixture f;
  const auto names = strings(kVec4Names, 8);
  Vec4 v(1.F, 2.F, 3.F, 4.F);
  for (auto _ : state) {
    for (const auto& n : names) f.setter.setVec4(n, v);
    v.x += 1.F;
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 8);
}
BENCHMARK(BM_SetterVec4);

void BM_DirectVec4(benchmark::State& state) {
  std::vector<float> block(8 * 4);
  Vec4 v(1.F, 2.F, 3.F, 4.F);
  for (auto _ : state) {
    for (size_t i = 0; i < 8; ++i) std::memcpy(block.data() + 4 * i, &v.x, 16);
    v.x += 1.F;
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 8);
}
BENCHMARK(BM_DirectVec4);

void BM_SetterMat4(benchmark::State& state) {
  SetterFixture f;
  const auto names = strings(kMat4Names, 6);
  Mat4 m;
  for (auto _ : state) {
    for (const auto& n : names) f.setter.setMat4(n, m);
    m.m[0] += 1.F;
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 6);
}
BENCHMARK(BM_SetterMat4);

void BM_DirectMat4(benchmark::State& state) {
  std::vector<float> block(6 * 16);
  Mat4 m;
  for (auto _ : state) {
    for (size_t i = 0; i < 6; ++i) std::memcpy(block.data() + 16 * i, m.m, 64);
    m.m[0] += 1.F;
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 6);
}
BENCHMARK(BM_DirectMat4);

}  // namespace
}  // namespace render
}  // namespace qn

BENCHMARK_MAIN();
