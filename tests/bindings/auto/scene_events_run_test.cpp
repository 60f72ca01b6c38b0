// Scene events under `quarn run`, as a game uses them: a root on the process's device with a forward pipeline
// built by script counts its director events; nodes mirror activation, hierarchy and transforms from their
// events and state blocks; the game moves a node each frame with the fast calls and prints the final world
// position of its child.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/QuarnRun.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

const char* const kMain = R"JS(
var dev = gfx.DeviceManager.create();
var root = new jsb.Root(dev);
root._initialize(null);
var ppl = new nr.ForwardPipeline();
var flow = new nr.ForwardFlow(), flowInfo = new nr.RenderFlowInfo();
flowInfo.name = 'ForwardFlow'; flowInfo.priority = 1;
var stage = new nr.ForwardStage(), stageInfo = new nr.RenderStageInfo();
stageInfo.name = 'ForwardStage'; stageInfo.priority = 10;
stageInfo.renderQueues = [new nr.RenderQueueDesc(false, 0, ['default'])];
stage.initialize(stageInfo); flowInfo.stages = [stage]; flow.initialize(flowInfo);
var info = new nr.RenderPipelineInfo(); info.tag = 3; info.flows = [flow];
ppl.initialize(info);
console.info('events: pipeline ' + root.setRenderPipeline(ppl));

// The director: counts its events and keeps the order of the first two frames.
var director = {commit: 0, render: 0, after: 0, order: ''};
root._onDirectorBeforeCommit = function () { director.commit++; if (director.order.length < 6) director.order += 'C'; };
root._onDirectorBeforeRender = function () { director.render++; if (director.order.length < 6) director.order += 'R'; };
root._onDirectorAfterRender = function () { director.after++; if (director.order.length < 6) director.order += 'A'; };
root._registerListeners();

// Nodes that mirror what the engine tells them.
var log = [];
function mirror(name) {
  var n = new jsb.Node(name);
  n.kids = []; n.changed = 0; n.rot = null;
  n._onChildAdded = function (c) { n.kids.push(c._name); log.push(name + '+' + c._name); };
  n._onChildRemoved = function (c) { n.kids.splice(n.kids.indexOf(c._name), 1); log.push(name + '-' + c._name); };
  // The active-in-hierarchy byte is the script's to keep.
  n._onActiveNode = function (on) { n.flags[0] = on ? 1 : 0; log.push(name + (on ? ' on' : ' off')); };
  n._onReAttach = function () {};
  n._onRemovePersistRootNode = function () {};
  n._onSiblingIndexChanged = function () {};
  n._onSceneUpdated = function () {};
  n._onLocalPositionUpdated = function (x, y, z) { n.pos = [x, y, z]; };
  n._onLocalRotationUpdated = function (x, y, z, w) { n.rot = [x, y, z, w]; };
  n._onLocalScaleUpdated = function () {};
  n._onLocalPositionRotationScaleUpdated = function () {};
  n._onTransformChanged = function (bits) { n.changed |= bits; };
  var block = n._initAndReturnSharedBuffer();
  n.words = new Uint32Array(block, 0, 4);
  n.flags = new Uint8Array(block, 16, 4);
  n._registerOnTransformChanged();
  n.words[0] = 1;  // TransformChanged wanted
  return n;
}
var world = mirror('world');
world.flags[0] = 1;
var a = mirror('a'), b = mirror('b');
world.addChild(a);
a.addChild(b);
b.setActive(false);
b.setActive(true);
b.setPositionInternal(0, 1, 0, false);
console.info('events: hierarchy ' + log.join(',') + ' kids ' + world.kids.join('/') + ';' + a.kids.join('/') +
             ' b.pos ' + b.pos.join(',') + ' active ' + b.flags[0] + b.flags[1]);

var eye = new jsb.Node('eye'); eye.setPositionInternal(0, 0, 10, false);
var rs = root.createScene({name: 'level'}); var cam = root.createCamera();
cam.initialize({name: 'main', node: eye, window: root.mainWindow, priority: 0, projection: 1});
cam.clearFlag = 1; cam.clearColor = {x: 0.25, y: 0.5, z: 0.75, w: 1}; rs.addCamera(cam); cam.enabled = true;

var tmp = new ArrayBuffer(72), f = new Float32Array(tmp);
jsb.Node._setTempFloatArray(tmp);
var frames = 0;
function fixed(v) { return (Math.abs(v) < 5e-6 ? 0 : v).toFixed(4); }
globalThis.gameTick = function () {
  ++frames;
  a.changed = 0;
  f.set([3, frames, 0, 0]); a._setPosition();          // a at (frame, 0, 0), not announced back
  f.set([0, 0, 18 * frames]); a._setRotationFromEuler();  // 18 degrees a frame about z, announced
  root.frameMove(1 / 60, frames);
  if (frames === 5) {
    b._getWorldPosition();
    var p = [f[0], f[1], f[2]].map(fixed).join(',');
    console.info('events: director ' + director.commit + '/' + director.render + '/' + director.after + ' ' + director.order);
    console.info('events: b world ' + p + ' a changed ' + a.changed + ' a rot ' + a.rot.map(fixed).join(',') +
                 ' a pos mirrored ' + (a.pos === undefined ? 'never' : a.pos.join(',')) + ' dirty ' + a.words[2]);
    __close();
  }
};
jsb.onClose = function () { __exit(); };
)JS";

TEST(QuarnRunSceneEvents, ABundleHearsDirectorAndNodeEventsAndMovesNodesWithFastCalls) {
  const fs::path bundle = fs::path(qn::test::makeTempDir("quarn-events-run")) / "game";
  fs::create_directories(bundle / "jsb-adapter");
  std::ofstream(bundle / "service.json") << R"({"serviceClasses": []})";
  std::ofstream(bundle / "jsb-adapter" / "web-adapter.js") << "";
  std::ofstream(bundle / "main.js") << kMain;
  const std::string png = (bundle.parent_path() / "frame.png").string();
  int status = -1;
  const std::string out = qn::test::runQuarn("'" + bundle.string() + "' --frames 300 --dump-frame '" + png + "'", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("events: pipeline true"), std::string::npos) << out;
  // world+a, then a turns active (its parent is); a+b, b active; b off and on again; b's position mirrored.
  EXPECT_NE(out.find("events: hierarchy world+a,a on,a+b,b on,b off,b on kids a;b b.pos 0,1,0 active 11"),
            std::string::npos)
      << out;
  // Five rendered frames: BeforeCommit, BeforeRender, AfterRender each, in that order.
  EXPECT_NE(out.find("events: director 5/5/5 CRACRA"), std::string::npos) << out;
  // After five frames a sits at (5, 0, 0) turned 90 degrees about z, so b's (0, 1, 0) lies at (4, 0, 0); the
  // fast position setter changed position and the Euler setter rotation (TransformChanged 1 | 2); the rotation
  // was announced back (sin 45, cos 45 about z), the position never was.
  EXPECT_NE(out.find("events: b world 4.0000,0.0000,0.0000 a changed 3 a rot 0.0000,0.0000,0.7071,0.7071 "
                     "a pos mirrored never"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("frame written to"), std::string::npos) << out;
  EXPECT_NE(out.find("quarn: gpu: "), std::string::npos) << out;
  EXPECT_EQ(out.find("is not a function"), std::string::npos) << out;
  EXPECT_EQ(out.find("Failed to invoke"), std::string::npos) << out;
  EXPECT_EQ(out.find("jsb: ERROR"), std::string::npos) << out;
}

}  // namespace
