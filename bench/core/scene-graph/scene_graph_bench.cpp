// World-transform update of a 10,000-node tree with 100 nodes changed per frame, against three.js's
// updateMatrixWorld on node over the same tree and changes, run by this program (its figure is the
// anchor). The anchor's three.js comes from the lock file beside this source, installed on first use into
// the build directory.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/scene-graph/Node.h"

namespace {

constexpr int kCount = 10000;
constexpr int kChangesPerFrame = 100;

struct Tree {
  std::vector<qn::IntrusivePtr<qn::Node>> nodes;  // breadth-first: parents before children
  std::vector<qn::Node*> order;
  Tree() {
    for (int i = 0; i < kCount; ++i) {
      qn::IntrusivePtr<qn::Node> n(new qn::Node("n"));
      n->setPosition(static_cast<float>(i % 7) * 0.1F, static_cast<float>(i % 5) * 0.1F, static_cast<float>(i % 3) * 0.1F);
      n->setRotation(qn::Quaternion(qn::Vec3(0, 0, 1), static_cast<float>(i % 11) * 0.05F));
      n->setScale(1.F + static_cast<float>(i % 2) * 0.01F, 1.F, 1.F);
      if (i > 0) nodes[(i - 1) / 8]->addChild(n.get());
      nodes.push_back(n);
      order.push_back(n.get());
    }
  }
  void frame(int f) {
    for (int k = 0; k < kChangesPerFrame; ++k) {
      qn::Node* n = nodes[(f * kChangesPerFrame + k * 97) % kCount].get();
      const qn::Vec3& p = n->getPosition();
      n->setPosition(p.x + 0.001F, p.y, p.z);
      n->setRotation(qn::Quaternion(qn::Vec3(0, 0, 1), static_cast<float>((f + k) % 13) * 0.01F));
    }
    // Every world transform up to date, as updateMatrixWorld leaves them.
    for (qn::Node* n : order) n->updateWorldTransform();
  }
};

void BM_QuarnWorldTransformUpdate(benchmark::State& state) {
  Tree tree;
  int f = 0;
  for (; f < 200; ++f) tree.frame(f);
  for (auto _ : state) {
    tree.frame(f++);
    benchmark::DoNotOptimize(tree.order.back()->getWorldMatrix().m[12]);
  }
}
BENCHMARK(BM_QuarnWorldTransformUpdate)->Unit(benchmark::kMicrosecond);

std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// three.js through node, installed from the lock file on first use; its own clock measures the frames.
void BM_ThreeJsUpdateMatrixWorld(benchmark::State& state) {
  const std::string src = QUARN_THREE_ANCHOR_DIR;
  const std::string dir = QUARN_THREE_INSTALL_DIR;
  if (std::system(("test -d '" + dir + "/node_modules/three' || (mkdir -p '" + dir + "' && cp '" + src +
                   "/package.json' '" + src + "/package-lock.json' '" + dir + "/' && npm ci --prefix '" + dir +
                   "' --no-audit --no-fund --silent >/dev/null)").c_str()) != 0) {
    state.SkipWithError("npm could not install three");
    return;
  }
  std::system(("cp '" + src + "/three_world_update.mjs' '" + dir + "/'").c_str());
  const std::string out = run("node '" + dir + "/three_world_update.mjs' " + std::to_string(kCount) + " 2000 200");
  const size_t at = out.find("\"nsPerFrame\":");
  if (at == std::string::npos) {
    state.SkipWithError(("the three.js run failed: " + out).c_str());
    return;
  }
  const double ns = std::strtod(out.c_str() + at + 13, nullptr);
  // Both runs must compute the same thing: the last node's world matrix after the same frames.
  Tree tree;
  for (int f = 0; f < 2200; ++f) tree.frame(f);
  const qn::Mat4& m = tree.order.back()->getWorldMatrix();
  size_t pos = out.find("\"leaf\":[");
  for (int i = 0; i < 16 && pos != std::string::npos; ++i) {
    char* end = nullptr;
    const double v = std::strtod(out.c_str() + pos + (i == 0 ? 8 : 1), &end);
    if (std::fabs(v - m.m[i]) > 1e-3) {
      state.SkipWithError(("world matrices differ at element " + std::to_string(i)).c_str());
      return;
    }
    pos = static_cast<size_t>(end - out.c_str());
  }
  for (auto _ : state) state.SetIterationTime(ns * 1e-9);
}
BENCHMARK(BM_ThreeJsUpdateMatrixWorld)->UseManualTime()->Iterations(10)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
