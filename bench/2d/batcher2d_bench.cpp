// Batcher2d::update plus uploadBuffers (and the reset that ends the frame) per sprite, at 10,000 and
// 50,000 sprites in one atlas (every draw merges until a mesh buffer is full) and alternating two
// textures (no draw merges). Every frame the sprites' local vertices are marked changed, so the batcher
// transforms all of them. The anchor in the same run transforms the same vertices by the same world
// matrices and copies the same indices with a plain loop. The paired cases run one anchor loop and one
// batcher frame back to back every iteration and report the median of their ratios, so that load on a
// shared machine shifts both sides alike.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "2d/renderer/Batcher2d.h"
#include "2d/renderer/RenderEntity.h"
#include "2d/renderer/UIMeshBuffer.h"
#include "EffectSupport.h"
#include "SceneGraphRig.h"
#include "bindings/jswrapper/SeApi.h"
#include "core/assets/Material.h"
#include "core/builtin/BuiltinResMgr.h"
#include "core/scene-graph/Scene.h"
#include "renderer/core/ProgramLib.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-base/GFXTexture.h"
#include "renderer/pipeline/GlobalDSManager.h"
#include "scene/RenderScene.h"

namespace qn {
namespace {

constexpr uint32_t kQuadsPerBuffer = 16000;  // 64,000 vertices: below the 16-bit index range

struct Rig {
  Rig() {
    engine = se::ScriptEngine::getInstance();
    if (engine == nullptr) engine = new se::ScriptEngine();
    engine->start();
    scope = new se::HandleScopeGuard();
    pipeline::GlobalDSManager::setDescriptorSetLayout();
    root = new test::RootRig();
    lib = new ProgramLib();
    builtins = new BuiltinResMgr();
    builtins->initBuiltinRes();
    ppl = new test::RecordingPipeline(root->device->log());
    root->root->setRenderPipeline(ppl.get());
    effect = new EffectAsset();
    effect->setName("sprite-bench");
    IShaderInfo shader = test::unlitShader();
    shader.builtins.locals.samplerTextures = {{"qn_spriteTexture", {}}};
    effect->_shaders = {shader};
    ITechniqueInfo tech;
    tech.passes = {test::unlitPass()};
    effect->_techniques = {tech};
    EffectAsset::registerAsset(effect);
    lib->registerEffect(effect);
    IMaterialInfo info;
    info.effectAsset = effect.get();
    material = new Material();
    material->initialize(info);
    gfx::TextureInfo ti;
    ti.type = gfx::TextureType::TEX2D;
    ti.usage = gfx::TextureUsageBit::SAMPLED;
    ti.format = gfx::Format::RGBA8;
    ti.width = ti.height = 64;
    textures[0] = root->device->createTexture(ti);
    textures[1] = root->device->createTexture(ti);
    sampler = root->device->getSampler(gfx::SamplerInfo{});
  }
  se::ScriptEngine* engine;
  se::HandleScopeGuard* scope;
  test::RootRig* root;
  ProgramLib* lib;
  BuiltinResMgr* builtins;
  IntrusivePtr<test::RecordingPipeline> ppl;
  IntrusivePtr<EffectAsset> effect;
  IntrusivePtr<Material> material;
  IntrusivePtr<gfx::Texture> textures[2];
  gfx::Sampler* sampler;
};

Rig& rig() {
  static Rig* r = new Rig();  // lives to process exit with the script engine
  return *r;
}

struct Buffer {
  explicit Buffer(uint32_t quads) : vdata(quads * 36U), idata(quads * 6U) {
    mb.initialize(Batcher2d::defaultAttributes());
    mb.syncSharedBufferToNative(reinterpret_cast<uint32_t*>(&layout), sizeof(layout));
    mb.setVData(vdata.data(), vdata.size() * sizeof(float));
    mb.setIData(idata.data(), idata.size() * sizeof(uint16_t));
  }
  MeshBufferLayout layout;
  std::vector<float> vdata;
  std::vector<uint16_t> idata;
  UIMeshBuffer mb;
};

// N sprites under one scene, spread over mesh buffers of kQuadsPerBuffer quads each.
struct SpriteScene {
  SpriteScene(uint32_t n, bool alternate) {
    Rig& r = rig();
    scene = new Scene("bench");
    scene->setActiveInHierarchy(true);
    scene->updateScene();
    local.resize(static_cast<size_t>(n) * 36);
    indices.resize(static_cast<size_t>(n) * 6);
    std::vector<UIMeshBuffer*> list;
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t b = i / kQuadsPerBuffer;
      if (b == buffers.size()) {
        buffers.push_back(std::make_unique<Buffer>(kQuadsPerBuffer));
        list.push_back(&buffers.back()->mb);
      }
      Buffer& buf = *buffers[b];
      const uint32_t q = i % kQuadsPerBuffer;
      IntrusivePtr<Node> node(new Node("s"));
      scene->addChild(node.get());
      node->setActiveInHierarchy(true);
      node->updateScene();
      node->setPosition(static_cast<float>(i % 300), static_cast<float>(i / 300), 0.F);
      IntrusivePtr<RenderEntity> entity(new RenderEntity(RenderEntityType::STATIC));
      entity->setNode(node.get());
      entity->setStaticDrawInfoSize(1);
      entity->setEnabled(true);
      RenderDrawInfo* di = entity->getStaticRenderDrawInfo(0);
      di->setDrawInfoType(RenderDrawInfoType::COMPONENT);
      di->setStride(9);
      di->setVbCount(4);
      di->setIbCount(6);
      const uint32_t tex = alternate ? i % 2 : 0;
      di->setDataHash(1 + tex);
      di->setMaterial(r.material.get());
      di->setTexture(r.textures[tex].get());
      di->setSampler(r.sampler);
      di->setMeshBuffer(&buf.mb);
      di->setVbBuffer(buf.vdata.data() + q * 36, 36 * sizeof(float));
      di->setIDataBuffer(buf.idata.data(), buf.idata.size() * sizeof(uint16_t));
      float* l = local.data() + static_cast<size_t>(i) * 36;
      const float corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
      for (int v = 0; v < 4; ++v) {
        l[v * 9] = corners[v][0] * 16.F;
        l[v * 9 + 1] = corners[v][1] * 16.F;
        l[v * 9 + 3] = corners[v][0];
        l[v * 9 + 4] = corners[v][1];
      }
      di->setRender2dBufferToNative(l, 36 * sizeof(float));
      uint16_t* idx = indices.data() + static_cast<size_t>(i) * 6;
      const auto f = static_cast<uint16_t>(q * 4);
      const uint16_t quad[6] = {0, 1, 2, 1, 3, 2};
      for (int k = 0; k < 6; ++k) idx[k] = static_cast<uint16_t>(f + quad[k]);
      di->setIbBuffer(idx, 6 * sizeof(uint16_t));
      buf.layout.byteOffset = (q + 1) * 144;
      drawInfos.push_back(di);
      nodes.push_back(node);
      entities.push_back(entity);
      node->getWorldMatrix();
    }
    r.root->root->getBatcher2D()->syncMeshBuffersToNative(0, std::move(list));
    r.root->root->getBatcher2D()->syncRootNodesToNative({scene.get()});
  }
  ~SpriteScene() {
    Batcher2d* batcher = rig().root->root->getBatcher2D();
    batcher->syncRootNodesToNative({});
    batcher->syncMeshBuffersToNative(0, {});
    scene->getRenderScene()->removeBatches();
  }
  IntrusivePtr<Scene> scene;
  std::vector<std::unique_ptr<Buffer>> buffers;
  std::vector<float> local;
  std::vector<uint16_t> indices;
  std::vector<RenderDrawInfo*> drawInfos;
  std::vector<IntrusivePtr<Node>> nodes;
  std::vector<IntrusivePtr<RenderEntity>> entities;
};

// One frame of the batcher over the scene: every sprite's vertices marked changed, then update, upload, reset.
// Kept out of line so that a profiler can count one frame (callgrind --toggle-collect / --dump-after).
__attribute__((noinline)) void batcherFrame(SpriteScene& s, Batcher2d* batcher) {
  for (RenderDrawInfo* di : s.drawInfos) di->setVertDirty(true);
  s.scene->getRenderScene()->removeBatches();
  batcher->update();
  batcher->uploadBuffers();
  benchmark::DoNotOptimize(batcher->getBatches().data());
  batcher->reset();
  benchmark::ClobberMemory();  // and no tail call, which a profiler would count as leaving the frame
}

void runBatcher(benchmark::State& state, bool alternate) {
  const auto n = static_cast<uint32_t>(state.range(0));
  SpriteScene s(n, alternate);
  Batcher2d* batcher = rig().root->root->getBatcher2D();
  test::CallLog* log = rig().root->device->log().get();
  for (auto _ : state) {
    // The recording back end logs every device call; its growing log is not the batcher's cost.
    state.PauseTiming();
    log->clear();
    state.ResumeTiming();
    batcherFrame(s, batcher);
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["batches"] = static_cast<double>(s.scene->getRenderScene()->getBatches().size());
}

void BM_Batcher2dOneAtlas(benchmark::State& state) { runBatcher(state, false); }
void BM_Batcher2dTwoTextures(benchmark::State& state) { runBatcher(state, true); }

// Anchor: the same transforms by the same world matrices, and the same index copies.
void anchorLoop(SpriteScene& s, const std::vector<const Mat4*>& matrices) {
  const auto n = static_cast<uint32_t>(matrices.size());
  for (uint32_t i = 0; i < n; ++i) {
    Buffer& buf = *s.buffers[i / kQuadsPerBuffer];
    const uint32_t q = i % kQuadsPerBuffer;
    const Mat4& m = *matrices[i];
    const float* src = s.local.data() + static_cast<size_t>(i) * 36;
    float* dst = buf.vdata.data() + static_cast<size_t>(q) * 36;
    for (int v = 0; v < 36; v += 9) {
      Vec3 out;
      Vec3::transformMat4(Vec3(src[v], src[v + 1], src[v + 2]), m, &out);
      dst[v] = out.x;
      dst[v + 1] = out.y;
      dst[v + 2] = out.z;
    }
    std::memcpy(buf.idata.data() + static_cast<size_t>(q) * 6, s.indices.data() + static_cast<size_t>(i) * 6,
                6 * sizeof(uint16_t));
  }
  benchmark::DoNotOptimize(s.buffers[0]->vdata.data());
  benchmark::ClobberMemory();
}

std::vector<const Mat4*> worldMatrices(SpriteScene& s) {
  std::vector<const Mat4*> matrices;
  for (auto& node : s.nodes) matrices.push_back(&node->getWorldMatrix());
  return matrices;
}

void BM_TransformAndCopyLoop(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  SpriteScene s(n, false);
  const std::vector<const Mat4*> matrices = worldMatrices(s);
  for (auto _ : state) anchorLoop(s, matrices);
  state.SetItemsProcessed(state.iterations() * n);
}

double threadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

double medianOf(std::vector<double>& v) {
  if (v.empty()) return 0.0;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// Paired: each iteration times the anchor loop over its own scene, then one batcher frame over another (thread
// CPU time both), and keeps their ratio. Counters: the medians of both times (us) and of the ratios.
void runPaired(benchmark::State& state, bool alternate) {
  const auto n = static_cast<uint32_t>(state.range(0));
  SpriteScene anchor(n, false);
  const std::vector<const Mat4*> matrices = worldMatrices(anchor);
  SpriteScene s(n, alternate);
  Batcher2d* batcher = rig().root->root->getBatcher2D();
  test::CallLog* log = rig().root->device->log().get();
  std::vector<double> anchorUs;
  std::vector<double> batcherUs;
  std::vector<double> ratios;
  for (auto _ : state) {
    const double t0 = threadCpuNs();
    anchorLoop(anchor, matrices);
    const double t1 = threadCpuNs();
    batcherFrame(s, batcher);
    const double t2 = threadCpuNs();
    state.PauseTiming();
    log->clear();
    state.ResumeTiming();
    anchorUs.push_back((t1 - t0) / 1e3);
    batcherUs.push_back((t2 - t1) / 1e3);
    ratios.push_back((t2 - t1) / (t1 - t0));
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["anchor_us"] = medianOf(anchorUs);
  state.counters["batcher_us"] = medianOf(batcherUs);
  state.counters["ratio"] = medianOf(ratios);
}

void BM_PairedOneAtlas(benchmark::State& state) { runPaired(state, false); }
void BM_PairedTwoTextures(benchmark::State& state) { runPaired(state, true); }

// By scene size, so that each case and its anchor run after the same earlier cases (a freed 50,000-sprite
// scene leaves the heap in a state that slows the walk of the next scene built in it).
BENCHMARK(BM_TransformAndCopyLoop)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Batcher2dOneAtlas)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TransformAndCopyLoop)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Batcher2dOneAtlas)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Batcher2dTwoTextures)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TransformAndCopyLoop)->Arg(50000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Batcher2dOneAtlas)->Arg(50000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Batcher2dTwoTextures)->Arg(50000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PairedOneAtlas)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PairedTwoTextures)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qn

BENCHMARK_MAIN();
