// Wrappers under collection as a running game meets them: within one tick a bundle makes many script objects
// (V8 collects on its own, and the wrappers of earlier reads die in the first weak pass while their second pass
// waits for a later task) and reads live objects again and again. Every read must answer a live wrapper of the
// right class, never undefined, and a new wrapper must stand in for a collected one.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "SpineBundle.h"
#include "SpineSupport.h"
#include "spine/spine.h"
#include "support/QuarnRun.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// The rounds of one tick, how many reads answered something other than the live object, and what the first
// such read answered. Counted in the script: an exception would hide the fault.
const char* const kSceneMain = R"JS(
var dev = gfx.DeviceManager.create();
var root = new jsb.Root(dev);
root._initialize(null);
var fog = new jsb.Fog(), shadows = new jsb.Shadows(), cam = root.createCamera();
var rounds = 0, wrong = 0, first = '';
function note(what, v) { ++wrong; if (first === '') first = what + ' ' + String(v); }
globalThis.gameTick = function () {
  for (var i = 0; i < 20000; ++i) {
    new jsb.Node('n' + i);
    // Read and dropped at once: between two reads the wrapper may be collected.
    if (!(fog.colorArray instanceof jsb.Vec4)) note('fog.colorArray', fog.colorArray);
    if (!(cam.forward instanceof jsb.Vec3)) note('camera.forward', cam.forward);
    if (!(shadows.size instanceof jsb.Vec2)) note('shadows.size', shadows.size);
    ++rounds;
  }
  console.info('gcwrap: rounds ' + rounds + ' wrong ' + wrong + (first === '' ? '' : ' first ' + first));
  __close();
};
jsb.onClose = function () { __exit(); };
)JS";

TEST(QuarnRunWrappersUnderCollection, FieldViewsReadInOneTickWhileObjectsAreMadeAreAlwaysLive) {
  const fs::path bundle = fs::path(qn::test::makeTempDir("quarn-gcwrap-run")) / "game";
  fs::create_directories(bundle / "jsb-adapter");
  std::ofstream(bundle / "service.json") << R"({"serviceClasses": []})";
  std::ofstream(bundle / "jsb-adapter" / "web-adapter.js") << "";
  std::ofstream(bundle / "main.js") << kSceneMain;
  int status = -1;
  const std::string out = qn::test::runQuarn("'" + bundle.string() + "' --frames 30", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("gcwrap: rounds 20000 wrong 0\n"), std::string::npos) << out;
}

const char* const kSpineMain = R"JS(
const atlas = new spine.TextureAtlas('spine/hero.atlas', null);
const data = new spine.SkeletonBinary(atlas).readSkeletonDataFile('spine/hero.skel');
let rounds = 0, wrong = 0, first = '';
function note(what, v) { ++wrong; if (first === '') first = what + ' ' + String(v); }
globalThis.gameTick = function () {
  for (let i = 0; i < 3000; ++i) {
    new spine.AnimationStateData(data);
    if (!((data.animations || [])[0] instanceof spine.Animation)) note('animations', data.animations);
    if (!(data.findAnimation('walk') instanceof spine.Animation)) note('findAnimation', data.findAnimation('walk'));
    if ((data.findAnimation('walk') || {}).name !== 'walk') note('name', (data.findAnimation('walk') || {}).name);
    ++rounds;
  }
  console.info('gcspine: rounds ' + rounds + ' wrong ' + wrong + (first === '' ? '' : ' first ' + first));
  __close();
};
jsb.onClose = function () { __exit(); };
)JS";

TEST(QuarnRunWrappersUnderCollection, SkeletonObjectsReadInOneTickWhileStatesAreMadeAreAlwaysLive) {
  spine::Atlas atlas(qn::test::kAtlas, static_cast<int>(std::strlen(qn::test::kAtlas)), "", nullptr);
  spine::SkeletonJson json(&atlas);
  std::unique_ptr<spine::SkeletonData> data(json.readSkeletonData(qn::test::kSkeletonJson));
  ASSERT_TRUE(data);
  const std::vector<uint8_t> bytes = qn::test::writeBinary(*data);
  const fs::path bundle = qn::test::writeSpineBundle("quarn-gcspine-run", &bytes, false);
  std::ofstream(bundle / "main.js") << kSpineMain;
  int status = -1;
  const std::string out = qn::test::runQuarn("'" + bundle.string() + "' --frames 30", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("gcspine: rounds 3000 wrong 0\n"), std::string::npos) << out;
}

// Views into an owner's own memory (a colour inside a skeleton, a slot, its data or an attachment; a cascade
// inside shadow layers), each kept by script past its owner's last reference, three collections and 2,000 new
// owners of the same kind (reusing the freed addresses). A view either keeps its owner alive (the owner
// script made: the view still reads and writes its own owner) or, when the runtime frees the owner with
// another object, stands for nothing (reads undefined, writes go nowhere). Neither may stand for a new owner
// or write into freed memory (the address sanitizer build checks that).
const char* const kViewsMain = R"JS(
const atlas = new spine.TextureAtlas('spine/hero.atlas', null);
const readData = () => new spine.SkeletonBinary(atlas).readSkeletonDataFile('spine/hero.skel');
const data = readData();
const colour = (of) => ({ view: of, read: (v) => v.r, write: (v, x) => { v.r = x; } });
const rows = [
  ['Skeleton.color', () => new spine.Skeleton(data), colour((o) => o.color)],
  ['Slot.color', () => new spine.Skeleton(data).findSlot('body'), colour((o) => o.color)],
  ['Slot.darkColor', () => new spine.Skeleton(data).findSlot('body'), colour((o) => o.darkColor)],
  ['SlotData.color', () => readData().findSlot('body'), colour((o) => o.color)],
  ['SlotData.darkColor', () => readData().findSlot('body'), colour((o) => o.darkColor)],
  ['RegionAttachment.color', () => new spine.RegionAttachment('r'), colour((o) => o.color)],
  ['MeshAttachment.color', () => new spine.MeshAttachment('m'), colour((o) => o.color)],
  ['skin RegionAttachment.color', () => readData().defaultSkin.getAttachment(0, 'body'), colour((o) => o.color)],
  ['skin MeshAttachment.color', () => readData().defaultSkin.getAttachment(1, 'quad'), colour((o) => o.color)],
  ['CSMLayers.getLayer', () => new nr.CSMLayers(), {
    view: (o) => o.getLayer(1), read: (v) => v.getSplitCameraNear(), write: (v, x) => { v.setSplitCameraNear(x); } }],
];
for (const [name, make, kind] of rows) {
  const kept = (function () { const v = kind.view(make()); kind.write(v, 0.25); return v; })();
  for (let i = 0; i < 3; ++i) jsb.garbageCollect();
  const others = [];
  for (let i = 0; i < 2000; ++i) {
    const owner = make();
    const v = kind.view(owner);
    kind.write(v, 0.5);
    others.push([owner, v]);
  }
  const aliased = others.filter(([, v]) => v === kept).length;
  kind.write(kept, 0.75);
  const reached = others.filter(([, v]) => kind.read(v) !== 0.5).length;
  console.info('views: ' + name + ' aliased ' + aliased + ' reached ' + reached + ' reads ' + String(kind.read(kept)));
}
jsb.onClose = function () { __exit(); };
__close();
)JS";

TEST(QuarnRunWrappersUnderCollection, ViewsIntoAnOwnerKeepItOrStandForNothingOnceItIsFreed) {
  spine::Atlas atlas(qn::test::kAtlas, static_cast<int>(std::strlen(qn::test::kAtlas)), "", nullptr);
  spine::SkeletonJson json(&atlas);
  std::unique_ptr<spine::SkeletonData> data(json.readSkeletonData(qn::test::kSkeletonJson));
  ASSERT_TRUE(data);
  const std::vector<uint8_t> bytes = qn::test::writeBinary(*data);
  const fs::path bundle = qn::test::writeSpineBundle("quarn-views-run", &bytes, false);
  std::ofstream(bundle / "jsb-adapter" / "web-adapter.js") << "globalThis.window = globalThis;\n";  // read without a line
  std::ofstream(bundle / "main.js") << kViewsMain;
  int status = -1;
  const std::string out = qn::test::runQuarn("'" + bundle.string() + "' --frames 30", &status);
  EXPECT_EQ(status, 0) << out;
  // Owners script made are kept by their views; the others go with the skeleton or the data they live in.
  struct Row {
    const char* name;
    const char* reads;
  };
  const Row rows[] = {{"Skeleton.color", "0.75"},         {"Slot.color", "undefined"},
                      {"Slot.darkColor", "undefined"},    {"SlotData.color", "undefined"},
                      {"SlotData.darkColor", "undefined"}, {"RegionAttachment.color", "0.75"},
                      {"MeshAttachment.color", "0.75"},   {"skin RegionAttachment.color", "undefined"},
                      {"skin MeshAttachment.color", "undefined"}, {"CSMLayers.getLayer", "0.75"}};
  for (const Row& row : rows) {
    const std::string line = std::string("views: ") + row.name + " aliased 0 reached 0 reads " + row.reads + "\n";
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
  }
  EXPECT_NE(out.find("errors: script 0, binding 0, engine 0"), std::string::npos) << out;
}

// Objects an owner deletes with itself, on destroy() or on replacement, handed to script as plain pointers
// (the batcher, the debug view, the root's pipeline, the scene data's light probes, a pipeline's descriptor
// set manager). Each is kept by script past its deletion, then collections and new objects of the same kind
// (which reuse the freed addresses): the kept wrapper must stand for nothing (its members read undefined) and
// never for the new object, nor read the freed memory (the address sanitizer build checks that).
// The root of a bundle below, and the forward pipeline it installs (again) with install().
const char* const kRootPrelude = R"JS(
const device = gfx.DeviceManager.create();
const root = new jsb.Root(device);
root._initialize(null);
jsb.BuiltinResMgr.getInstance().initBuiltinRes();
function forwardPipeline() {
  const p = new nr.ForwardPipeline();
  const shadowFlow = new nr.ShadowFlow();
  shadowFlow.initialize(nr.ShadowFlow.getInitializeInfo());
  const mainFlow = new nr.ForwardFlow();
  mainFlow.initialize(nr.ForwardFlow.getInitializeInfo());
  const info = new nr.RenderPipelineInfo();
  info.flows = [shadowFlow, mainFlow];
  if (!p.initialize(info)) throw new Error('the forward pipeline did not initialise');
  return p;
}
function install() { if (!root.setRenderPipeline(forwardPipeline())) throw new Error('the pipeline did not start'); }
function collect() { for (let i = 0; i < 3; ++i) jsb.garbageCollect(); }
jsb.onClose = function () { __exit(); };
)JS";

// Runs the bundle whose main.js is the root prelude and `main`.
std::string runOnRoot(const char* tag, const char* main, int* status) {
  const fs::path bundle = fs::path(qn::test::makeTempDir(tag)) / "game";
  fs::create_directories(bundle / "jsb-adapter");
  std::ofstream(bundle / "service.json") << R"({"serviceClasses": []})";
  std::ofstream(bundle / "jsb-adapter" / "web-adapter.js") << "";
  std::ofstream(bundle / "main.js") << kRootPrelude << main;
  return qn::test::runQuarn("'" + bundle.string() + "' --frames 30", status);
}

const char* const kOwnedMain = R"JS(
// `take` hands out the wrapper, `end` deletes or replaces its object (none: dropping the owner does),
// `again` hands out the wrapper of a new object of the kind, made `times` times (each owner kept meanwhile).
const rows = [
  { name: 'PipelineSceneData.lightProbes', times: 500, take: () => new nr.PipelineSceneData().lightProbes,
    again: () => { const d = new nr.PipelineSceneData(); return [d, d.lightProbes]; }, read: (v) => v.giScale },
  { name: 'RenderPipeline.globalDSManager', times: 100, take: () => new nr.ForwardPipeline().globalDSManager,
    again: () => { const p = new nr.ForwardPipeline(); return [p, p.globalDSManager]; },
    read: (v) => v.getLinearSampler() },
  { name: 'Root.debugView', times: 4, setup: install, take: () => root.debugView, end: () => root._initialize(null),
    again: () => { root._initialize(null); return [root, root.debugView]; }, read: (v) => v.singleMode },
  { name: 'Root.pipeline', times: 4, take: () => root.pipeline, end: install,
    again: () => { install(); return [root, root.pipeline]; }, read: (v) => v.device },
  { name: 'Root.getBatcher2D', times: 0, take: () => root.getBatcher2D(), end: () => root.destroy(),
    again: null, read: (v) => v.getDefaultAttribute() },
];
for (const row of rows) {
  if (row.setup) row.setup();
  const kept = row.take();
  const before = typeof row.read(kept);
  if (row.end) row.end();
  collect();
  // Each new object read as it is handed out (a replacement's next one takes it away again).
  const others = [];
  let fresh = 0;
  for (let i = 0; i < row.times; ++i) {
    others.push(row.again());
    if (typeof row.read(others[i][1]) !== before) ++fresh;
  }
  const aliased = others.filter(([, v]) => v === kept).length;
  console.info('owned: ' + row.name + ' aliased ' + aliased + ' fresh ' + fresh + ' before ' + before +
               ' reads ' + String(row.read(kept)));
  others.length = 0;
  collect();
}
__close();
)JS";

TEST(QuarnRunWrappersUnderCollection, WrappersOfObjectsTheirOwnerDeletesStandForNothingOnceTheyGo) {
  int status = -1;
  const std::string out = runOnRoot("quarn-owned-run", kOwnedMain, &status);
  EXPECT_EQ(status, 0) << out;
  // What each member read before its object went; the new objects of the kind read the same (fresh 0 counts
  // those that did not).
  struct Row {
    const char* name;
    const char* before;
  };
  const Row rows[] = {{"PipelineSceneData.lightProbes", "number"},
                      {"RenderPipeline.globalDSManager", "object"},
                      {"Root.debugView", "number"},
                      {"Root.pipeline", "object"},
                      {"Root.getBatcher2D", "object"}};
  for (const Row& row : rows) {
    const std::string line =
        std::string("owned: ") + row.name + " aliased 0 fresh 0 before " + row.before + " reads undefined\n";
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
  }
  EXPECT_NE(out.find("errors: script 0, binding 0, engine 0"), std::string::npos) << out;
}

// Mesh buffers synced to the root's batcher, the list emptied at once and nothing else of script holding
// them: collections, new buffers at the freed addresses and frames (the batcher resets its buffers every
// frame, the address sanitizer build checks what it touches). The buffers live while the batcher holds them
// and go once a later sync replaces them.
const char* const kMeshBuffersMain = R"JS(
install();
const batcher = root.getBatcher2D();
const refs = [];
(function () {
  const list = [];
  for (let i = 0; i < 3; ++i) {
    const mb = new n2d.UIMeshBuffer();
    mb.initialize(batcher.getDefaultAttribute());
    mb.syncSharedBufferToNative(new Uint32Array(4));
    mb.vData = new Float32Array(4 * 9 * 4);
    mb.iData = new Uint16Array(6 * 4);
    list.push(mb);
    refs.push(new WeakRef(mb));
  }
  batcher.syncMeshBuffersToNative(0, list);
  list.length = 0;
})();
const live = () => refs.filter((r) => r.deref() instanceof n2d.UIMeshBuffer).length;
let frame = 0;
globalThis.gameTick = function () {
  collect();
  for (let i = 0; i < 100; ++i) new n2d.UIMeshBuffer();
  root.frameMove(1 / 60, ++frame);
  if (frame === 10) {
    console.info('meshbuffers: held ' + live());
    batcher.syncMeshBuffersToNative(0, []);
  } else if (frame === 20) {
    console.info('meshbuffers: after the next sync ' + live());
    __close();
  }
};
)JS";

TEST(QuarnRunWrappersUnderCollection, MeshBuffersSyncedToTheBatcherLiveUntilAnotherSyncWhateverBecomesOfTheList) {
  int status = -1;
  const std::string out = runOnRoot("quarn-meshbuffers-run", kMeshBuffersMain, &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("meshbuffers: held 3\n"), std::string::npos) << out;
  EXPECT_NE(out.find("meshbuffers: after the next sync 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("errors: script 0, binding 0, engine 0"), std::string::npos) << out;
}

// The engine's default flow and stage descriptions, read again each round and handed straight to a new flow
// or stage, while script objects are made in the same tick and across ticks: a description whose earlier
// wrapper was collected must come back as a live record the initialiser takes (a dead wrapper read as
// undefined, so a pipeline built later had no shadow flow). `fresh` counts reads that got a new wrapper, so
// the run shows the earlier ones were collected.
const char* const kFlowInfoMain = R"JS(
const kinds = [nr.ShadowFlow, nr.ForwardFlow, nr.MainFlow, nr.ShadowStage, nr.ForwardStage, nr.GbufferStage,
               nr.LightingStage];
let ticks = 0, rounds = 0, fresh = 0, wrong = 0, first = '';
function note(what) { ++wrong; if (first === '') first = what; }
globalThis.gameTick = function () {
  ++ticks;
  for (let r = 0; r < 20; ++r) {
    for (const kind of kinds) {
      const info = kind.getInitializeInfo();
      if (!(info instanceof nr.RenderFlowInfo) && !(info instanceof nr.RenderStageInfo)) {
        note(kind.name + ' ' + String(info));
        continue;
      }
      if (info.__seen !== true) ++fresh;
      info.__seen = true;
      if (new kind().initialize(info) !== true) note(kind.name + ' refused');
    }
    for (let i = 0; i < 4000; ++i) new jsb.Node('n' + i);
    ++rounds;
  }
  if (ticks < 5) return;
  console.info('gcinfo: rounds ' + rounds + ' wrong ' + wrong + (first === '' ? '' : ' first ' + first) +
               (fresh > kinds.length ? ' collected' : ' never collected'));
  __close();
};
jsb.onClose = function () { __exit(); };
)JS";

TEST(QuarnRunWrappersUnderCollection, DefaultFlowAndStageInfosReadAgainAfterCollectionAreTakenByInitialize) {
  const fs::path bundle = fs::path(qn::test::makeTempDir("quarn-gcinfo-run")) / "game";
  fs::create_directories(bundle / "jsb-adapter");
  std::ofstream(bundle / "service.json") << R"({"serviceClasses": []})";
  std::ofstream(bundle / "jsb-adapter" / "web-adapter.js") << "";
  std::ofstream(bundle / "main.js") << kFlowInfoMain;
  int status = -1;
  const std::string out = qn::test::runQuarn("'" + bundle.string() + "' --frames 30", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("gcinfo: rounds 100 wrong 0 collected\n"), std::string::npos) << out;
}

}  // namespace
