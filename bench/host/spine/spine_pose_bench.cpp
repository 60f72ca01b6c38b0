// A frame of 100 skeletons of 50 bones, each with two tracks playing at once (track 1 layered over track 0
// at half alpha): state update, apply and world transform, against a plain loop composing the same bones'
// affine transforms from precomputed local values (the anchor).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "spine/AnimationState.h"
#include "spine/Skeleton.h"

namespace {

// Builds synthetic skeleton data in code and times the Spine runtime animating many instances of
// it. Three environments vary the work: bezier keys, linear keys, and bezier keys with a crossfade
// that is always under way. They are built on first use and kept, so animation time carries on
// from one iteration to the next. The anchor does only the matrix composition, with no timelines
// or mixing. All four report bones processed, so their rates can be compared.
constexpr int kSkeletons = 100;
constexpr int kBones = 50;
constexpr int kKeys = 8;

// 50 bones in a tree; two animations keying rotation and translation of every bone, with bezier segments
// or linear ones.
spine::SkeletonData* makeData(bool bezier) {
  auto* data = new spine::SkeletonData();
  for (int i = 0; i < kBones; ++i) {
    // A binary tree in array order: bone 4 hangs from bone 1. A parent has a lower index than its
    // child, so it has already been added when it is looked up here.
    spine::BoneData* parent = i == 0 ? nullptr : data->getBones()[static_cast<size_t>((i - 1) / 2)];
    auto* bone = new spine::BoneData(i, spine::String(("b" + std::to_string(i)).c_str()), parent);
    bone->setX(i == 0 ? 0 : 10);
    // Setup values vary by bone: bone 13 gets 91 % 90 = 1 degree, and bone 5 a scale of 1.2.
    bone->setRotation(static_cast<float>(i * 7 % 90));
    bone->setScaleX(1 + i % 3 * 0.1F);
    data->getBones().add(bone);
  }
  for (int a = 0; a < 2; ++a) {
    spine::Vector<spine::Timeline*> timelines;
    for (int b = 0; b < kBones; ++b) {
      auto* r = new spine::RotateTimeline(kKeys);
      auto* t = new spine::TranslateTimeline(kKeys);
      r->setBoneIndex(b);
      t->setBoneIndex(b);
      for (int k = 0; k < kKeys; ++k) {
        // Keys lie at 0, 0.25 and so on up to 1.75 s, which is also the duration passed to the
        // Animation below.
        float time = k * 0.25F;
        r->setFrame(k, time, static_cast<float>((k * 37 + b * 11 + a * 90) % 360));
        t->setFrame(k, time, k * 1.5F - b * 0.1F, a * 3.F - k);
        // A curve belongs to the segment between a key and the next, so the last key has none.
        // Segments left alone stay linear.
        if (bezier && k + 1 < kKeys) {
          r->setCurve(static_cast<size_t>(k), 0.25F, 0.1F, 0.75F, 0.9F);
          t->setCurve(static_cast<size_t>(k), 0.3F, 0.0F, 0.7F, 1.0F);
        }
      }
      timelines.add(r);
      timelines.add(t);
    }
    data->getAnimations().add(new spine::Animation(a == 0 ? "run" : "wave", timelines, (kKeys - 1) * 0.25F));
  }
  return data;
}

struct Env {
  Env(bool bezier, bool crossfade) : data(makeData(bezier)), stateData(data.get()) {
    // A mix longer than any run keeps track 0 crossfading the whole time.
    if (crossfade) stateData.setDefaultMix(1e6F);
    for (int i = 0; i < kSkeletons; ++i) {
      skeletons.emplace_back(new spine::Skeleton(data.get()));
      states.emplace_back(new spine::AnimationState(&stateData));
      states.back()->setAnimation(0, "run", true);
      states.back()->setAnimation(1, "wave", true)->setAlpha(0.5F);
      // Staggers the skeletons so they don't all sample the same moment: the last one starts at 99
      // * 0.013 = 1.287 s.
      states.back()->getCurrent(0)->setTrackTime(i * 0.013F);
      if (crossfade) {
        // The first animation has to be applied once before it is replaced. Spine doesn't mix from
        // an entry that was never applied, so without these two calls the switch below would be
        // instant and no crossfade would run.
        states.back()->update(0.01F);
        states.back()->apply(*skeletons.back());
        states.back()->setAnimation(0, "wave", true);
      }
    }
  }
  // Member order matters: stateData is constructed from data, and the skeletons and states below
  // point to both. Destruction runs in reverse, so those users go first.
  std::unique_ptr<spine::SkeletonData> data;
  spine::AnimationStateData stateData;
  std::vector<std::unique_ptr<spine::Skeleton>> skeletons;
  std::vector<std::unique_ptr<spine::AnimationState>> states;
};

Env& env() {
  // Never deleted. The function-local static also means an environment is built only once a
  // benchmark asks for it.
  static Env* e = new Env(true, false);
  return *e;
}

Env& linearEnv() {
  static Env* e = new Env(false, false);
  return *e;
}

Env& crossfadeEnv() {
  static Env* e = new Env(true, true);
  return *e;
}

struct Local {
  float x, y, rotation, scaleX, scaleY, shearX, shearY;
};
// a, b, c, d form a 2x2 matrix with rows (a, b) and (c, d); x, y is the translation.
struct World {
  float a, b, c, d, x, y;
};

// The anchor: the same 100 x 50 bones' world transforms from local values computed beforehand.
void BM_ComposeAffineAnchor(benchmark::State& state) {
  std::vector<Local> locals(static_cast<size_t>(kSkeletons * kBones));
  std::vector<int> parents(kBones);
  for (int s = 0; s < kSkeletons; ++s) {
    for (int b = 0; b < kBones; ++b) {
      locals[static_cast<size_t>(s * kBones + b)] = {10, 1, static_cast<float>(b * 7 % 90) + s * 0.1F,
                                                     1 + b % 3 * 0.1F, 1, 0, 0};
      // -1 marks the root. Otherwise the parent's index is below b, which lets the timed loop
      // compose the bones in one forward pass.
      parents[static_cast<size_t>(b)] = b == 0 ? -1 : (b - 1) / 2;
    }
  }
  std::vector<World> world(locals.size());
  const float degRad = 3.14159265F / 180;
  for (auto _ : state) {
    for (int s = 0; s < kSkeletons; ++s) {
      World* w = &world[static_cast<size_t>(s * kBones)];
      const Local* l = &locals[static_cast<size_t>(s * kBones)];
      for (int b = 0; b < kBones; ++b) {
        const Local& v = l[b];
        // The y axis starts 90 degrees on from the x axis. With no shear and unit scale, the four
        // values below make a plain rotation matrix. The sines and cosines are part of the
        // measured time.
        float rx = (v.rotation + v.shearX) * degRad, ry = (v.rotation + 90 + v.shearY) * degRad;
        float la = std::cos(rx) * v.scaleX, lb = std::cos(ry) * v.scaleY;
        float lc = std::sin(rx) * v.scaleX, ld = std::sin(ry) * v.scaleY;
        int p = parents[static_cast<size_t>(b)];
        if (p < 0) {
          w[b] = {la, lb, lc, ld, v.x, v.y};
        } else {
          const World& pw = w[p];
          // Parent matrix times local matrix, with the local offset carried through the parent
          // before the parent's translation is added.
          w[b] = {pw.a * la + pw.b * lc, pw.a * lb + pw.b * ld, pw.c * la + pw.d * lc, pw.c * lb + pw.d * ld,
                  pw.a * v.x + pw.b * v.y + pw.x, pw.c * v.x + pw.d * v.y + pw.y};
        }
      }
    }
    benchmark::DoNotOptimize(world.data());
    benchmark::ClobberMemory();
  }
  // One iteration counts as 100 * 50 = 5,000 items, as in the benchmarks below.
  state.SetItemsProcessed(state.iterations() * kSkeletons * kBones);
}
BENCHMARK(BM_ComposeAffineAnchor)->Unit(benchmark::kMicrosecond);

// The order counts: update advances the tracks, apply writes the sampled pose into the skeleton,
// and updateWorldTransform derives the world matrices from that pose. Doing the last step earlier
// would leave them a frame behind. The step is fixed at 1/60 s, whatever the real frame takes.
void frame(Env& e) {
  for (int s = 0; s < kSkeletons; ++s) {
    e.states[static_cast<size_t>(s)]->update(1 / 60.F);
    e.states[static_cast<size_t>(s)]->apply(*e.skeletons[static_cast<size_t>(s)]);
    e.skeletons[static_cast<size_t>(s)]->updateWorldTransform();
  }
}

void BM_StateUpdateApplyWorld(benchmark::State& state) {
  Env& e = env();
  for (auto _ : state) {
    frame(e);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSkeletons * kBones);
}
BENCHMARK(BM_StateUpdateApplyWorld)->Unit(benchmark::kMicrosecond);

// The same with linear keys: what the bezier sampling costs.
void BM_StateUpdateApplyWorldLinearKeys(benchmark::State& state) {
  Env& e = linearEnv();
  for (auto _ : state) {
    frame(e);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSkeletons * kBones);
}
BENCHMARK(BM_StateUpdateApplyWorldLinearKeys)->Unit(benchmark::kMicrosecond);

// The same with a crossfade on track 0 running the whole time.
void BM_StateWithCrossfade(benchmark::State& state) {
  // The mix of 1e6 s spans about 60 million frames of 1/60 s, so both the old and the new entry on
  // track 0 are still being applied when the run ends.
  Env& e = crossfadeEnv();
  for (auto _ : state) {
    frame(e);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSkeletons * kBones);
}
BENCHMARK(BM_StateWithCrossfade)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
