// World-transform update of a tree of 100, 1,000 or 10,000 nodes with 100 nodes changed per frame, against
// three.js on node over the same tree and changes, run by this program (its figure is the anchor), in pairs
// that do the same work: only the changed branches brought up to date on both sides, or the root turned as
// well so that every matrix changes on both sides (and, for the record, three.js's whole-tree
// updateMatrixWorld beside the engine's changed branches, which is not the same work); and a whole flat or
// chained hierarchy moved by its root, against a packed loop of the same math. The anchor's three.js comes
// from the lock file beside this source, installed on first use into the build directory.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/Log.h"
#include "bindings/manual/jsb_conversions_scene.h"
#include "bindings/auto/jsb_quarn_auto.h"
#include "bindings/auto/jsb_scene_auto_module.h"
#include "core/scene-graph/Node.h"

namespace {

constexpr int kCount = 10000;
constexpr int kChangesPerFrame = 100;

qn::Quaternion rootTurn(int f) { return {qn::Vec3(0, 0, 1), static_cast<float>(f % 17) * 0.01F}; }

struct Tree {
  std::vector<qn::IntrusivePtr<qn::Node>> nodes;  // breadth-first: parents before children
  std::vector<qn::Node*> order;
  int count;
  bool turning;  // the root turns every frame as well: every world transform changes
  explicit Tree(int count = kCount, bool turning = false) : count(count), turning(turning) {
    for (int i = 0; i < count; ++i) {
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
      qn::Node* n = nodes[(f * kChangesPerFrame + k * 97) % count].get();
      const qn::Vec3& p = n->getPosition();
      n->setPosition(p.x + 0.001F, p.y, p.z);
      n->setRotation(qn::Quaternion(qn::Vec3(0, 0, 1), static_cast<float>((f + k) % 13) * 0.01F));
    }
    if (turning) nodes[0]->setRotation(rootTurn(f));
    // Every world transform up to date, as updateMatrixWorld leaves them.
    for (qn::Node* n : order) n->updateWorldTransform();
  }
};

void BM_QuarnWorldTransformUpdate(benchmark::State& state) {
  Tree tree(static_cast<int>(state.range(0)));
  int f = 0;
  for (; f < 200; ++f) tree.frame(f);
  for (auto _ : state) {
    tree.frame(f++);
    benchmark::DoNotOptimize(tree.order.back()->getWorldMatrix().m[12]);
  }
}
BENCHMARK(BM_QuarnWorldTransformUpdate)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// A root whose rotation changes every frame over 10,000 nodes, every world transform brought up to date:
// all children of the root (flat) or each the child of the one before (a chain). The anchor does the same
// math on the same values in packed arrays in parent-first order: the local matrix from rotation, position
// and scale, the parent's world matrix times it, and the world rotation and scale split back out of it (what
// the node keeps current), with none of the node's flags, invalidation or pointer walks.
struct Shape {
  std::vector<qn::IntrusivePtr<qn::Node>> nodes;  // parents before children; nodes[0] is the root
  std::vector<int> parent;
  explicit Shape(bool chain) {
    for (int i = 0; i <= kCount; ++i) {
      qn::IntrusivePtr<qn::Node> n(new qn::Node("n"));
      n->setPosition(static_cast<float>(i % 7) * 0.1F, static_cast<float>(i % 5) * 0.1F, static_cast<float>(i % 3) * 0.1F);
      n->setRotation(qn::Quaternion(qn::Vec3(0, 0, 1), static_cast<float>(i % 11) * 0.05F));
      n->setScale(1.F + static_cast<float>(i % 2) * 0.01F, 1.F, 1.F);
      const int p = i == 0 ? -1 : (chain ? i - 1 : 0);
      if (p >= 0) nodes[static_cast<size_t>(p)]->addChild(n.get());
      nodes.push_back(n);
      parent.push_back(p);
    }
  }
  static qn::Quaternion rootRotation(int f) { return rootTurn(f); }
};

void nodeWorldUpdate(benchmark::State& state, bool chain) {
  Shape shape(chain);
  int f = 0;
  for (auto _ : state) {
    shape.nodes[0]->setRotation(Shape::rootRotation(f++));
    for (const auto& n : shape.nodes) n->updateWorldTransform();
    benchmark::DoNotOptimize(shape.nodes.back()->getWorldMatrix().m[12]);
  }
}

void loopWorldUpdate(benchmark::State& state, bool chain) {
  Shape shape(chain);
  const size_t n = shape.nodes.size();
  std::vector<qn::Quaternion> rotation(n), worldRotation(n);
  std::vector<qn::Vec3> position(n), scale(n), worldScale(n);
  std::vector<qn::Mat4> world(n);
  for (size_t i = 0; i < n; ++i) {
    rotation[i] = shape.nodes[i]->getRotation();
    position[i] = shape.nodes[i]->getPosition();
    scale[i] = shape.nodes[i]->getScale();
  }
  int f = 0;
  for (auto _ : state) {
    rotation[0] = Shape::rootRotation(f++);
    qn::Mat4::fromRTS(rotation[0], position[0], scale[0], &world[0]);
    worldRotation[0] = rotation[0];
    worldScale[0] = scale[0];
    for (size_t i = 1; i < n; ++i) {
      qn::Mat4 local;
      qn::Mat4::fromRTS(rotation[i], position[i], scale[i], &local);
      qn::Mat4::multiply(world[static_cast<size_t>(shape.parent[i])], local, &world[i]);
      qn::Mat4::toRTS(world[i], &worldRotation[i], nullptr, &worldScale[i]);
    }
    benchmark::DoNotOptimize(world.back().m[12]);
    benchmark::ClobberMemory();
  }
  // Both sides must agree: the nodes brought up to date after the same root rotation.
  shape.nodes[0]->setRotation(rotation[0]);
  const qn::Mat4& last = shape.nodes.back()->getWorldMatrix();
  for (int i = 0; i < 16; ++i) {
    if (std::fabs(last.m[i] - world.back().m[i]) > 1e-4F) {
      state.SkipWithError(("world matrices differ at element " + std::to_string(i)).c_str());
      return;
    }
  }
}

void BM_WorldUpdate_Flat_Nodes(benchmark::State& state) { nodeWorldUpdate(state, false); }
void BM_WorldUpdate_Flat_Loop(benchmark::State& state) { loopWorldUpdate(state, false); }
void BM_WorldUpdate_Chain_Nodes(benchmark::State& state) { nodeWorldUpdate(state, true); }
void BM_WorldUpdate_Chain_Loop(benchmark::State& state) { loopWorldUpdate(state, true); }
BENCHMARK(BM_WorldUpdate_Flat_Nodes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorldUpdate_Flat_Loop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorldUpdate_Chain_Nodes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorldUpdate_Chain_Loop)->Unit(benchmark::kMicrosecond);

// The same tree and per-frame changes as BM_QuarnWorldTransformUpdate made from script, as a game makes them:
// the 100 setter calls through the bindings (positions and rotations worked out in script, as three.js's frame
// does), then every world transform brought up to date natively, as the engine's frame does before it draws
// (what changed: the changed branches, or with the root turned from script too, every node). Beside three.js's
// frame, which runs whole in script (node, with its JIT; ours is jitless).
void scriptFrame(benchmark::State& state, bool turning) {
  qn::logLevel = qn::LogLevel::WARN;
  Tree tree(static_cast<int>(state.range(0)), turning);
  auto* eng = new se::ScriptEngine();
  eng->addRegisterCallback(register_all_quarn);
  eng->addRegisterCallback(register_all_scene);
  eng->start();
  {
    se::HandleScopeGuard scope;
    se::HandleObject list(se::Object::createArrayObject(tree.nodes.size()));
    for (size_t i = 0; i < tree.nodes.size(); ++i) {
      se::Value v;
      native_ptr_to_sevalue(tree.nodes[i].get(), &v);
      list->setArrayElement(static_cast<uint32_t>(i), v);
    }
    eng->getGlobalObject()->setProperty("nodes", se::Value(list.get()));
    eng->getGlobalObject()->setProperty("turning", se::Value(turning));
  }
  eng->evalString(
      // The positions in single precision, as the nodes keep them: a small tree moves every node every frame,
      // and thousands of frames of double sums would drift from the native frames' float ones.
      "var count = nodes.length, px = [], py = [], pz = [], f32 = Math.fround, step = f32(0.001);"
      "for (var i = 0; i < count; ++i) { px.push(f32(i % 7 * f32(0.1))); py.push(f32(i % 5 * f32(0.1)));"
      " pz.push(f32(i % 3 * f32(0.1))); }"
      "function frame(f) { for (var k = 0; k < 100; ++k) { var idx = (f * 100 + k * 97) % count, n = nodes[idx];"
      " px[idx] = f32(px[idx] + step); n.setPositionInternal(px[idx], py[idx], pz[idx], true);"
      " var h = ((f + k) % 13) * 0.01 * 0.5; n.setRotationInternal(0, 0, Math.sin(h), Math.cos(h), true); }"
      " if (turning) { var t = (f % 17) * 0.01 * 0.5; nodes[0].setRotationInternal(0, 0, Math.sin(t), Math.cos(t), true); } }");
  se::Value frameFn;
  eng->getGlobalObject()->getProperty("frame", &frameFn);
  int f = 0;
  auto oneFrame = [&] {
    se::ValueArray args{se::Value(f++)};
    frameFn.toObject()->call(args, nullptr);
    for (qn::Node* n : tree.order) n->updateWorldTransform();
  };
  while (f < 200) oneFrame();
  for (auto _ : state) {
    oneFrame();
    benchmark::DoNotOptimize(tree.order.back()->getWorldMatrix().m[12]);
  }
  // Both routes must agree: the native frames' world matrix after the same changes.
  Tree native(tree.count, turning);
  for (int g = 0; g < f; ++g) native.frame(g);
  const qn::Mat4& want = native.order.back()->getWorldMatrix();
  const qn::Mat4& got = tree.order.back()->getWorldMatrix();
  for (int i = 0; i < 16; ++i) {
    if (std::fabs(want.m[i] - got.m[i]) > 1e-3F) {
      state.SkipWithError(("script and native frames differ at element " + std::to_string(i)).c_str());
      break;
    }
  }
  frameFn.setUndefined();
  eng->cleanup();
  delete eng;
}
void BM_ScriptFrame_Changes(benchmark::State& state) { scriptFrame(state, false); }
void BM_ScriptFrame_Turning(benchmark::State& state) { scriptFrame(state, true); }
BENCHMARK(BM_ScriptFrame_Changes)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScriptFrame_Turning)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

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
void threeJs(benchmark::State& state, const char* mode) {
  const int count = static_cast<int>(state.range(0));
  const bool turning = std::string(mode) == "turning";
  const std::string src = QUARN_THREE_ANCHOR_DIR;
  const std::string dir = QUARN_THREE_INSTALL_DIR;
  if (std::system(("test -d '" + dir + "/node_modules/three' || (mkdir -p '" + dir + "' && cp '" + src +
                   "/package.json' '" + src + "/package-lock.json' '" + dir + "/' && npm ci --prefix '" + dir +
                   "' --no-audit --no-fund --silent >/dev/null)").c_str()) != 0) {
    state.SkipWithError("npm could not install three");
    return;
  }
  std::system(("cp '" + src + "/three_world_update.mjs' '" + dir + "/'").c_str());
  const std::string out =
      run("node '" + dir + "/three_world_update.mjs' " + std::to_string(count) + " 2000 200 " + mode);
  const size_t at = out.find("\"nsPerFrame\":");
  if (at == std::string::npos) {
    state.SkipWithError(("the three.js run failed: " + out).c_str());
    return;
  }
  const double ns = std::strtod(out.c_str() + at + 13, nullptr);
  // Both runs must compute the same thing: the last node's world matrix after the same frames.
  Tree tree(count, turning);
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
void BM_ThreeJs_WholeTree(benchmark::State& state) { threeJs(state, "all"); }
void BM_ThreeJs_Branches(benchmark::State& state) { threeJs(state, "branches"); }
void BM_ThreeJs_Turning(benchmark::State& state) { threeJs(state, "turning"); }
BENCHMARK(BM_ThreeJs_WholeTree)->Arg(100)->Arg(1000)->Arg(10000)->UseManualTime()->Iterations(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThreeJs_Branches)->Arg(100)->Arg(1000)->Arg(10000)->UseManualTime()->Iterations(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThreeJs_Turning)->Arg(100)->Arg(1000)->Arg(10000)->UseManualTime()->Iterations(10)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
