// One frame of 100 skeleton animations of 50 bones and 50 slots (regions and eight-vertex meshes over two
// atlas pages, every bone keyed in rotation and translation): the middleware manager's update and render
// (state update, apply, world transforms, vertices, colours, indices, batches and the buffers handed to
// the batcher) against the runtime alone doing the same state update, apply, world transform and
// world-vertex computation into a plain buffer, in the same run. Cached playback of the same 100 (one
// shared cache, frames computed before timing) is measured beside them, and a paired case runs an anchor
// frame and a middleware frame back to back in every iteration.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "EffectSupport.h"
#include "SceneGraphRig.h"
#include "bindings/jswrapper/SeApi.h"
#include "core/assets/Material.h"
#include "core/assets/Texture2D.h"
#include "core/builtin/BuiltinResMgr.h"
#include "editor-support/middleware/MiddlewareManager.h"
#include "editor-support/middleware/MiddlewareTexture.h"
#include "editor-support/spine/QuarnkitAttachmentLoader.h"
#include "editor-support/spine/QuarnkitExtension.h"
#include "editor-support/spine/QuarnkitTextureLoader.h"
#include "editor-support/spine/SkeletonAnimation.h"
#include "editor-support/spine/SkeletonCacheAnimation.h"
#include "editor-support/spine/SkeletonDataMgr.h"
#include "2d/renderer/RenderEntity.h"
#include "renderer/core/ProgramLib.h"
#include "renderer/pipeline/GlobalDSManager.h"
#include "spine/AnimationState.h"
#include "spine/Atlas.h"
#include "spine/SkeletonJson.h"

namespace qn {
namespace {

// Poses the same generated skeleton along two routes, the bare runtime and the middleware manager,
// and times frames of 1/60 s. A single rig, built on first use, parses the JSON against the atlas
// text and registers the result under "bench", the key by which animations and players find it,
// while the runtime route reads the same data directly. Benchmarks that go through the manager
// schedule their objects with it, run one untimed frame, let the timed loop touch only the
// manager, and unschedule at the end because the manager is a shared singleton.
constexpr int kSkeletons = 100;
// Also the number of slots, attachments and animated bones, since the generator loops over it for
// each of them.
constexpr int kBones = 50;

// The page names must match the keys of the page map, and the region names the "path" values in
// the skeleton JSON. A region covers 64 of 256 pixels, so mesh coordinates from 0 to 1 land
// between 0 and 0.25 on the page.
const char* const kAtlas = R"(
page0.png
size: 256, 256
format: RGBA8888
filter: Linear, Linear
repeat: none
region0
  rotate: false
  xy: 0, 0
  size: 64, 64
  orig: 64, 64
  offset: 0, 0
  index: -1

page1.png
size: 256, 256
format: RGBA8888
filter: Linear, Linear
repeat: none
region1
  rotate: false
  xy: 0, 0
  size: 64, 64
  orig: 64, 64
  offset: 0, 0
  index: -1
)";

// 50 bones in a chain of fives under the root, one slot per bone: even slots regions, odd slots meshes of
// eight vertices and six triangles; the first half on page0, the second on page1.
std::string skeletonJson() {
  std::ostringstream j;
  j << R"({"bones":[{"name":"b0"})";
  // Parents are written before their children, so a parent name can be resolved when it is read.
  // Bone 5 hangs from b0 and bone 7 from b6; bone 7 sits at x = (7 % 7) * 3 = 0 and y = (7 % 5) *
  // 4 = 8.
  for (int i = 1; i < kBones; ++i) {
    j << R"(,{"name":"b)" << i << R"(","parent":"b)" << (i % 5 == 0 ? 0 : i - 1) << R"(","x":)" << (i % 7) * 3
      << R"(,"y":)" << (i % 5) * 4 << R"(,"length":10})";
  }
  j << R"(],"slots":[)";
  for (int i = 0; i < kBones; ++i) {
    // Naming a setup attachment for each slot is what lets the runtime frame use a slot's
    // attachment without a null check.
    j << (i > 0 ? "," : "") << R"({"name":"s)" << i << R"(","bone":"b)" << i << R"(","attachment":"a)" << i << R"("})";
  }
  j << R"(],"skins":[{"name":"default","attachments":{)";
  for (int i = 0; i < kBones; ++i) {
    // Slots 0 to 24 use region0 and 25 to 49 region1, so a skeleton drawn in slot order changes
    // page once, between slots 24 and 25.
    const char* region = i < kBones / 2 ? "region0" : "region1";
    j << (i > 0 ? "," : "") << R"("s)" << i << R"(":{"a)" << i << R"(":)";
    if (i % 2 == 0) {
      j << R"({"path":")" << region << R"(","width":20,"height":12})";
    } else {
      // Sixteen vertex numbers against sixteen uv numbers mark the mesh as unweighted: plain x, y
      // pairs relative to the slot's bone. Changing one list without the other would make the
      // reader take the vertices as weighted data.
      j << R"({"type":"mesh","path":")" << region
        << R"(","uvs":[0,0,0.5,0,1,0,1,0.5,1,1,0.5,1,0,1,0,0.5],)"
        << R"("triangles":[0,1,7,1,2,3,3,4,5,5,6,7,1,3,7,3,5,7],)"
        << R"("vertices":[-8,-8,0,-9,8,-8,9,0,8,8,0,9,-8,8,-9,0],"hull":8,"width":16,"height":16})";
    }
    j << "}";
  }
  j << R"(}}],"animations":{"run":{"bones":{)";
  for (int i = 0; i < kBones; ++i) {
    j << (i > 0 ? "," : "") << R"("b)" << i << R"(":{"rotate":[)";
    // Nine keys 0.125 s apart make a one-second loop. Bone 1 goes 10, 20, 30, 0 and round again,
    // ending at (9 % 4) * 10 = 10, the angle it began with, so the rotation wraps without a jump.
    for (int k = 0; k <= 8; ++k) j << (k > 0 ? "," : "") << R"({"time":)" << k * 0.125 << R"(,"angle":)" << ((k + i) % 4) * 10 << "}";
    j << R"(],"translate":[)";
    for (int k = 0; k <= 8; ++k) j << (k > 0 ? "," : "") << R"({"time":)" << k * 0.125 << R"(,"x":)" << (k % 3) << R"(,"y":)" << ((k + i) % 2) << "}";
    j << "]}";
  }
  // Closes, from the inside out, the bone timelines, "run", the animations and the document.
  j << "}}}}";
  return j.str();
}

// Filled by the rig before the atlas is parsed. The pointers are not owned here; the rig's texture
// references keep them alive.
std::map<std::string, middleware::Texture2D*> pages;
// Answers the texture loader from memory instead of reading an image; a page name that is not in
// the map gives null.
middleware::Texture2D* loadPage(const char* path) {
  auto it = pages.find(path != nullptr ? path : "");
  return it != pages.end() ? it->second : nullptr;
}

// Builds and holds what the benchmarks share. The constructor's order matters: engine and device
// first, then the effect, the material made from it, the textures, and last the atlas and skeleton
// data that refer to those textures.
struct Rig {
  Rig() {
    engine = se::ScriptEngine::getInstance();
    if (engine == nullptr) engine = new se::ScriptEngine();
    engine->start();
    // Allocated on the heap so that the handle scope stays open after the constructor returns; a
    // local guard would close it there.
    scope = new se::HandleScopeGuard();
    pipeline::GlobalDSManager::setDescriptorSetLayout();
    root = new test::RootRig();
    lib = new ProgramLib();
    builtins = new BuiltinResMgr();
    builtins->initBuiltinRes();
    ppl = new test::RecordingPipeline(root->device->log());
    root->root->setRenderPipeline(ppl.get());
    // The effect is assembled in code, so its shader and technique are filled in before it is
    // registered and before the material is initialised from it.
    effect = new EffectAsset();
    effect->setName("spine-bench");
    IShaderInfo shader = test::unlitShader();
    shader.defines.push_back(test::boolDefine("TWO_COLORED"));
    shader.defines.push_back(test::boolDefine("USE_LOCAL"));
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
    for (int i = 0; i < 2; ++i) {
      pixels[i] = new Texture2D();
      pixels[i]->create(256, 256);
      textures[i] = new middleware::Texture2D();
      textures[i]->setRealTexture(pixels[i]);
      // The wrapper's size repeats both the real texture's size and the "size" entries of the
      // atlas; keep the three in step.
      textures[i]->setPixelsWide(256);
      textures[i]->setPixelsHigh(256);
    }
    // Must come before the atlas is constructed, because its pages are looked up during that
    // constructor, the only time the callback is installed.
    pages = {{"page0.png", textures[0].get()}, {"page1.png", textures[1].get()}};
    spine::QuarnkitExtension::install();
    spine::setTextureLoadCallback(&loadPage);
    atlas = new spine::Atlas(kAtlas, static_cast<int>(std::strlen(kAtlas)), "", &textureLoader);
    spine::setTextureLoadCallback(nullptr);
    loader = new spine::QuarnkitAtlasAttachmentLoader(atlas);
    const std::string json = skeletonJson();
    data = spine::SkeletonJson(loader).readSkeletonData(json.c_str());
    // A parse failure returns null, and no benchmark could run without the data, so the process
    // stops here.
    if (data == nullptr) std::abort();
    // The key must equal the string given to initWithUUID and to the cache players.
    spine::SkeletonDataMgr::getInstance()->registerSkeletonData("bench", data, atlas, loader, {0, 1});
  }
  se::ScriptEngine* engine;
  se::HandleScopeGuard* scope;
  test::RootRig* root;
  ProgramLib* lib;
  BuiltinResMgr* builtins;
  IntrusivePtr<test::RecordingPipeline> ppl;
  IntrusivePtr<EffectAsset> effect;
  IntrusivePtr<Material> material;
  IntrusivePtr<Texture2D> pixels[2];
  IntrusivePtr<middleware::Texture2D> textures[2];
  spine::QuarnkitTextureLoader textureLoader;
  spine::Atlas* atlas{nullptr};
  spine::QuarnkitAtlasAttachmentLoader* loader{nullptr};
  spine::SkeletonData* data{nullptr};
};

// The benchmark library may call a function several times while choosing its iteration count; the
// static makes the set-up happen once. The rig is never deleted, so no engine teardown runs at
// exit.
Rig& rig() {
  static Rig* r = new Rig();
  return *r;
}

// Keeps the node and entity referenced while animations are handed raw pointers to the entity. The
// benchmarks declare their vector of these before the animations, so it is destroyed after them.
struct Drawn {
  IntrusivePtr<Node> node;
  IntrusivePtr<RenderEntity> entity;
};

Drawn makeDrawn() {
  Drawn d;
  d.node = new Node("skeleton");
  d.entity = new RenderEntity(RenderEntityType::DYNAMIC);
  d.entity->setNode(d.node.get());
  return d;
}

// The anchor's frame: the runtime alone poses each skeleton and computes its world vertices.
void runtimeFrame(std::vector<spine::Skeleton*>& skeletons, std::vector<spine::AnimationState*>& states,
                  std::vector<float>& world) {
  // The two vectors run in parallel: states[i] drives skeletons[i]. The order is fixed, as apply
  // needs the advanced time, the world transforms need the applied pose, and the vertices need the
  // world transforms.
  for (size_t i = 0; i < skeletons.size(); ++i) {
    spine::Skeleton& skeleton = *skeletons[i];
    states[i]->update(1.F / 60.F);
    states[i]->apply(skeleton);
    skeleton.updateWorldTransform();
    // Restarts for each skeleton, so the buffer is overwritten and need only hold one: 25 regions
    // of 8 floats plus 25 meshes of 16 make 600.
    size_t at = 0;
    spine::Vector<spine::Slot*>& order = skeleton.getDrawOrder();
    for (size_t s = 0; s < order.size(); ++s) {
      spine::Slot* slot = order[s];
      spine::Attachment* a = slot->getAttachment();
      // The other branch casts to a mesh unchecked, which holds only while the generated skin
      // contains nothing but regions and meshes.
      if (a->getRTTI().isExactly(spine::RegionAttachment::rtti)) {
        static_cast<spine::RegionAttachment*>(a)->computeWorldVertices(slot->getBone(), world.data(), at, 2);
        at += 8;
      } else {
        auto* mesh = static_cast<spine::MeshAttachment*>(a);
        // The count is in floats, not vertices: 16 for eight x, y pairs, which is also how far the
        // offset moves on.
        mesh->computeWorldVertices(*slot, 0, mesh->getWorldVerticesLength(), world.data(), at, 2);
        at += mesh->getWorldVerticesLength();
      }
    }
    // Nothing reads the vertices back, so the address is passed on to keep the compiler from
    // treating the work as dead.
    benchmark::DoNotOptimize(world.data());
  }
}

// The anchor: the runtime alone poses 100 skeletons and computes their world vertices.
void BM_RuntimePoseAndWorldVertices(benchmark::State& state) {
  Rig& r = rig();
  spine::AnimationStateData stateData(r.data);
  std::vector<spine::Skeleton*> skeletons;
  std::vector<spine::AnimationState*> states;
  for (int i = 0; i < kSkeletons; ++i) {
    skeletons.push_back(new spine::Skeleton(r.data));
    states.push_back(new spine::AnimationState(&stateData));
    // Start times run from 0 to 0.99 s across the one-second loop, so the skeletons fall between
    // different keys; number 50 starts at 0.5 s.
    states.back()->setAnimation(0, spine::String("run"), true)->setTrackTime(0.01F * static_cast<float>(i));
  }
  std::vector<float> world(1 << 16);
  for (auto _ : state) runtimeFrame(skeletons, states, world);
  // These are raw owning pointers. The states go while the state data they were built on, a local
  // of this function, still exists.
  for (auto* s : states) delete s;
  for (auto* s : skeletons) delete s;
}

// Skeleton animations updated and rendered by the middleware manager.
void BM_SkeletonAnimationUpdateAndRender(benchmark::State& state) {
  Rig& r = rig();
  const bool tint = state.range(0) != 0;
  std::vector<Drawn> drawn;
  std::vector<IntrusivePtr<spine::SkeletonAnimation>> animations;
  for (int i = 0; i < kSkeletons; ++i) {
    drawn.push_back(makeDrawn());
    IntrusivePtr<spine::SkeletonAnimation> a(new spine::SkeletonAnimation());
    a->initWithUUID("bench");
    a->setRenderEntity(drawn.back().entity.get());
    a->setMaterial(r.material.get());
    a->setUseTint(tint);
    a->setAnimation(0, "run", true)->setTrackTime(0.01F * static_cast<float>(i));
    a->beginSchedule();
    animations.push_back(a);
  }
  middleware::MiddlewareManager* manager = middleware::MiddlewareManager::getInstance();
  // One untimed frame, so that first-use costs such as growing buffers stay out of the
  // measurement.
  manager->update(1.F / 60.F);
  manager->render(1.F / 60.F);
  for (auto _ : state) {
    manager->update(1.F / 60.F);
    manager->render(1.F / 60.F);
  }
  // Taken from the first entity alone, as its skeleton has the same slots and pages as the others.
  state.counters["draws"] = static_cast<double>(drawn[0].entity->getDynamicRenderDrawInfos().size());
  // Anything left scheduled would be updated and rendered by the next benchmark's frames too.
  for (auto& a : animations) a->stopSchedule();
}

// The same 100 played from one shared cache whose frames were computed before timing.
void BM_SkeletonCachePlayback(benchmark::State& state) {
  Rig& r = rig();
  std::vector<Drawn> drawn;
  std::vector<IntrusivePtr<spine::SkeletonCacheAnimation>> players;
  for (int i = 0; i < kSkeletons; ++i) {
    drawn.push_back(makeDrawn());
    IntrusivePtr<spine::SkeletonCacheAnimation> p(new spine::SkeletonCacheAnimation("bench", true));
    p->setRenderEntity(drawn.back().entity.get());
    p->setMaterial(r.material.get());
    p->setAnimation("run", true);
    p->beginSchedule();
    players.push_back(p);
  }
  AutoreleasePool::clear();
  // Filling the cache through one player serves them all because it is shared; otherwise frames
  // would be computed inside the timed loop.
  players[0]->getSkeletonCache()->cacheFramesUpTo("run");
  middleware::MiddlewareManager* manager = middleware::MiddlewareManager::getInstance();
  for (int i = 0; i < kSkeletons; ++i) {  // spread the players over the loop
    // Players are offset by advancing them directly, from 0 to 0.99 s, to match the spread the
    // live animations get through their track time.
    players[static_cast<size_t>(i)]->update(0.01F * static_cast<float>(i));
  }
  manager->update(1.F / 60.F);
  manager->render(1.F / 60.F);
  for (auto _ : state) {
    manager->update(1.F / 60.F);
    manager->render(1.F / 60.F);
  }
  state.counters["draws"] = static_cast<double>(drawn[0].entity->getDynamicRenderDrawInfos().size());
  for (auto& p : players) p->stopSchedule();
}

// Paired: every iteration runs one anchor frame (the runtime alone over its own 100 skeletons) and one
// middleware frame (update and render of 100 animations) back to back, and keeps their ratio, so both
// sides see the same machine; a machine shared with other work shifts both alike. Counters: the medians
// of the two frame times and of the ratios.
void BM_PairedUpdateAndRenderOverRuntime(benchmark::State& state) {
  Rig& r = rig();
  const bool tint = state.range(0) != 0;
  spine::AnimationStateData stateData(r.data);
  std::vector<spine::Skeleton*> skeletons;
  std::vector<spine::AnimationState*> states;
  std::vector<Drawn> drawn;
  std::vector<IntrusivePtr<spine::SkeletonAnimation>> animations;
  // Both sides get the same start offset for the same index and advance by the same step, so they
  // stay on the same poses throughout.
  for (int i = 0; i < kSkeletons; ++i) {
    skeletons.push_back(new spine::Skeleton(r.data));
    states.push_back(new spine::AnimationState(&stateData));
    states.back()->setAnimation(0, spine::String("run"), true)->setTrackTime(0.01F * static_cast<float>(i));
    drawn.push_back(makeDrawn());
    IntrusivePtr<spine::SkeletonAnimation> a(new spine::SkeletonAnimation());
    a->initWithUUID("bench");
    a->setRenderEntity(drawn.back().entity.get());
    a->setMaterial(r.material.get());
    a->setUseTint(tint);
    a->setAnimation(0, "run", true)->setTrackTime(0.01F * static_cast<float>(i));
    a->beginSchedule();
    animations.push_back(a);
  }
  std::vector<float> world(1 << 16);
  auto anchorFrame = [&] { runtimeFrame(skeletons, states, world); };
  middleware::MiddlewareManager* manager = middleware::MiddlewareManager::getInstance();
  auto middlewareFrame = [&] {
    manager->update(1.F / 60.F);
    manager->render(1.F / 60.F);
  };
  anchorFrame();
  middlewareFrame();
  std::vector<double> anchorUs, middlewareUs, ratios;
  auto timed = [](auto& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
  };
  // The library's own time for an iteration covers both frames and the bookkeeping; the separate
  // figures are in the counters.
  for (auto _ : state) {
    const double a = timed(anchorFrame);
    const double m = timed(middlewareFrame);
    anchorUs.push_back(a);
    middlewareUs.push_back(m);
    // Divided per iteration, so a slow moment that stretches both frames largely cancels: 200 and
    // 300 us give 1.5, and so do 400 and 600.
    ratios.push_back(m / a);
  }
  // Reorders its argument, which is harmless because the ratios were already formed from matching
  // pairs. With an even count it takes the upper middle value: of four samples, index 2, the third
  // smallest. No samples give 0.
  auto median = [](std::vector<double>& v) {
    if (v.empty()) return 0.0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  state.counters["anchor_us"] = median(anchorUs);
  state.counters["middleware_us"] = median(middlewareUs);
  state.counters["ratio"] = median(ratios);
  for (auto& a : animations) a->stopSchedule();
  for (auto* s : states) delete s;
  for (auto* s : skeletons) delete s;
}

BENCHMARK(BM_RuntimePoseAndWorldVertices)->Unit(benchmark::kMicrosecond);
// The argument becomes range(0): 0 runs without tint, 1 with it.
BENCHMARK(BM_PairedUpdateAndRenderOverRuntime)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SkeletonAnimationUpdateAndRender)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SkeletonCachePlayback)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qn

BENCHMARK_MAIN();
