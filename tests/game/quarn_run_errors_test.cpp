// The mistakes a new game usually makes, one small bundle each, through `quarn run --fail-on-error`: every
// one is counted by kind in the closing summary, named where it happened (the script's file and line where
// there is one), and fails the run with exit code 4.
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "SceneBundleRun.h"

namespace {

namespace fs = std::filesystem;
using qn::test::ProgramRun;

// The counts of the summary line "quarn: errors: script 0, binding 1, ..." in the order it prints them.
struct Counts {
  int script{0}, binding{0}, engine{0}, shader{0}, asset{0}, hook{0};
};

// Reads the summary line; false when the run printed none.
bool readCounts(const std::string& out, Counts* c) {
  const std::regex line(
      R"(quarn: errors: script (\d+), binding (\d+), engine (\d+), shader (\d+), asset (\d+), missing hook (\d+)\n)");
  std::smatch m;
  if (!std::regex_search(out, m, line)) return false;
  *c = Counts{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5]), std::stoi(m[6])};
  return true;
}

size_t occurrences(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// A count that must be exactly this (-1: at least one).
struct Row {
  const char* name;
  const char* mainJs;
  std::vector<std::pair<std::string, std::string>> files;  // more files of the bundle: path, content
  Counts expected;
  bool engineAtLeast;                 // expected.engine is a lower bound (one message per pass and frame)
  std::vector<std::string> present;   // texts the output holds
  std::vector<std::string> absent;    // texts it must not hold
  std::vector<std::pair<std::string, size_t>> exactly;  // texts and how often they appear
  int frames{6};  // the frame limit (a bundle that waits for work closes itself before it)
};

// Ends the run on the close the frame limit brings.
#define EXIT_ON_CLOSE "jsb.onClose = function () { __exit(); };\n"

const char* const kUnregisteredEffect =
    "const rig = requireModule('rig');\n"
    "require('effects/builtin-unlit/unlit-effect.js');\n"
    "const r = rig.start([0, 0, 0]);\n"
    "const effect = buildUnlitEffect('errors/unregistered', rig.read('effects/builtin-unlit/unlit.vert'),\n"
    "                                rig.read('effects/builtin-unlit/unlit.frag'), K);\n"
    "jsb.EffectAsset.register(effect);  // never given to the program library\n"
    "const mat = new jsb.Material();\n"
    "mat.initialize({ effectAsset: effect });\n"
    "const node = new jsb.Node('square');\n"
    "r.scene.addChild(node);\n"
    "rig.addModel(r.scene, node, rig.quadMesh(1), mat);\n"
    "let frame = 0;\n"
    "globalThis.gameTick = function () { r.root.frameMove(1 / 60, ++frame); };\n";

const char* const kBrokenShader =
    "const rig = requireModule('rig');\n"
    "require('effects/builtin-unlit/unlit-effect.js');\n"
    "const r = rig.start([0, 0, 0]);\n"
    "const effect = buildUnlitEffect('errors/broken', rig.read('effects/builtin-unlit/unlit.vert'),\n"
    "                                rig.read('broken.frag'), K);\n"
    "rig.register(effect);\n"
    "const mat = new jsb.Material();\n"
    "mat.initialize({ effectAsset: effect });\n"
    "const node = new jsb.Node('square');\n"
    "r.scene.addChild(node);\n"
    "rig.addModel(r.scene, node, rig.quadMesh(1), mat);\n"
    "let frame = 0;\n"
    "globalThis.gameTick = function () { r.root.frameMove(1 / 60, ++frame); };\n";

// The unlit fragment stage with a misspelt name on line 13 of its own file.
std::string brokenFragment() {
  std::ifstream in(fs::path(QUARN_SOURCE_DIR) / "tests" / "data" / "effects" / "builtin-unlit" / "unlit.frag");
  std::string text, line;
  int n = 0;
  while (std::getline(in, line)) {
    if (++n == 13) {
      EXPECT_EQ(line, "  vec4 o = mainColor;");
      line = "  vec4 o = mainColour;";
    }
    text += line + "\n";
  }
  return text;
}

// A skeleton of one bone whose walk raises one event, over an atlas of one 8 x 8 page, "hero.png".
const char* const kHeroAtlas = "hero.png\nsize: 8, 8\nbody\n  xy: 0, 0\n  size: 8, 8\n";
const char* const kHeroJson =
    "{\"bones\": [{\"name\": \"root\"}], \"events\": {\"step\": {}},\n"
    " \"animations\": {\"walk\": {\"bones\": {\"root\": {\"rotate\": [{\"time\": 0}, {\"time\": 1, \"angle\": 90}]}},\n"
    "                            \"events\": [{\"time\": 0.5, \"name\": \"step\"}]}}}";

// The bytes of an 8 x 8 opaque white PNG: the atlas's page image.
std::string pagePng() {
  std::vector<uint8_t> pixels(8 * 8 * 4, 255);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 8;
  image.height = 8;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr) == 0) return {};
  std::string bytes(size, '\0');
  if (png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr) == 0) return {};
  bytes.resize(size);
  return bytes;
}

std::vector<Row> rows() {
  return {
      {"AnArgumentOfTheWrongTypeNamesItsPositionAndTheCall",
       "let n = 0;\n"
       "globalThis.gameTick = function () { if (++n === 2) jsb.EffectAsset.get({}); };\n" EXIT_ON_CLOSE,
       {},
       {0, 1, 0, 0, 0, 0},
       false,
       {"Function: js_qn_EffectAsset_get_static",
        "Error processing arguments: argument 1 must be a string, not an object (called at main.js:2:",
        "[ERROR] Failed to invoke js_qn_EffectAsset_get_static",
        "quarn: 1 failed binding call was reported and --fail-on-error is set"},
       {"wrong number of arguments"},
       {}},
      {"AWrongArgumentCountNamesTheCall",
       "let n = 0;\n"
       "globalThis.gameTick = function () {\n"
       "  if (++n === 2) jsb.EffectAsset.get();\n"
       "};\n" EXIT_ON_CLOSE,
       {},
       {0, 1, 0, 0, 0, 0},
       false,
       {"wrong number of arguments: 0, was expecting 1 (called at main.js:3:"},
       {},
       {}},
      {"AnOverloadWhoseFormsRefuseTheArgumentIsNoCountError",
       "jsb.EffectAsset.remove(true);\n" EXIT_ON_CLOSE,
       {},
       {0, 1, 0, 0, 0, 0},
       false,
       {"js_qn_EffectAsset_remove_static__SWIG_0",
        "Error processing arguments: argument 1 must be a string, not a boolean (called at main.js:1:",
        "js_qn_EffectAsset_remove_static__SWIG_1",
        "Error processing arguments: argument 1 must be a native object of its class, or null, not a boolean"},
       {"wrong number of arguments"},
       {}},
      // Hand-written bodies outside the kit's families: a refused argument whose count was right gets the
      // conversion failure lines naming it, never the count line.
      {"AHandWrittenOverloadRefusingItsArgumentNamesItForEachForm",
       "new ns.Sphere(0, 0, 0, 1).intersect(true);\n" EXIT_ON_CLOSE,
       {},
       {0, 1, 0, 0, 0, 0},
       false,
       {"Function: js_qn_geometry_Sphere_intersect__SWIG_0",
        "Error processing arguments: argument 1 must be a Frustum or an object with its fields, not a boolean "
        "(called at main.js:1:",
        "Function: js_qn_geometry_Sphere_intersect__SWIG_1",
        "Error processing arguments: argument 1 must be a Plane or an object with its fields, not a boolean "
        "(called at main.js:1:",
        "[ERROR] Failed to invoke js_qn_geometry_Sphere_intersect"},
       {"wrong number of arguments"},
       {}},
      {"AHandWrittenIndexArgumentOfTheWrongTypeNamesItsPosition",
       "const spline = new ns.Spline();\n"
       "spline.getKnot('first');\n" EXIT_ON_CLOSE,
       {},
       {0, 1, 0, 0, 0, 0},
       false,
       {"Function: js_qn_geometry_Spline_getKnot",
        "Error processing arguments: argument 1 must be a number, not a string (called at main.js:2:"},
       {"wrong number of arguments"},
       {}},
      {"AHandWrittenPointOrBoxArgumentNamesWhatItMustBe",
       "new jsb.BBox().contain(true);\n" EXIT_ON_CLOSE,
       {},
       {0, 1, 0, 0, 0, 0},
       false,
       {"Function: js_qn_scene_BBox_contain__SWIG_0",
        "Error processing arguments: argument 1 must be a Vec3, a BBox or an object with x, y and z, not a boolean "
        "(called at main.js:1:"},
       {"wrong number of arguments"},
       {}},
      {"AShaderSourceVersionOfTheWrongTypeIsNoCountError",
       "const info = new jsb.IShaderInfo();\n"
       "info.getSource(true);\n" EXIT_ON_CLOSE,
       {},
       {0, 1, 0, 0, 0, 0},
       false,
       {"Function: js_qn_IShaderInfo_getSource__SWIG_0",
        "Error processing arguments: argument 1 must be a string, not a boolean (called at main.js:2:",
        "Function: js_qn_IShaderInfo_getSource__SWIG_1"},
       {"wrong number of arguments"},
       {}},
      {"AFrameIndexOutsideTheTimelineNamesTheIndex",
       "const timeline = new spine.RotateTimeline(2);\n"
       "timeline.setFrame(5, 0, 0);\n" EXIT_ON_CLOSE,
       {},
       {0, 1, 0, 0, 0, 0},
       false,
       {"Function: js_spine_RotateTimeline_setFrame",
        "Error processing arguments: argument 1 must be a frame index below the frame count, not a number "
        "(called at main.js:2:"},
       {"wrong number of arguments"},
       {}},
      {"ANodeArgumentOfTheWrongTypeNamesWhatItMustBe",
       "new jsb.LightProbeInfo().addNode('hero');\n" EXIT_ON_CLOSE,
       {},
       {0, 1, 0, 0, 0, 0},
       false,
       {"Function: js_qn_gi_LightProbeInfo_addNode",
        "Error processing arguments: argument 1 must be a Node, not a string (called at main.js:1:"},
       {"wrong number of arguments"},
       {}},
      // The hand-written bindings' count lines carry the call's position as the kit's do.
      {"AHandWrittenCountLineNamesTheCall",
       "let n = 0;\n"
       "globalThis.gameTick = function () {\n"
       "  if (++n === 2) jsb.openURL();\n"
       "};\n" EXIT_ON_CLOSE,
       {},
       {0, 1, 0, 0, 0, 0},
       false,
       {"(bindings/manual/jsb_global, ", "wrong number of arguments: 0, was expecting 1 (called at main.js:3:",
        "[ERROR] Failed to invoke JSB_openURL"},
       {},
       {}},
      {"AnUncaughtErrorIsPlacedWhereItWasThrown",
       "globalThis.__errorHandler = function (file, line, message) {\n"
       "  console.log('handler: ' + file + ':' + line + ' ' + message);\n"
       "};\n"
       "let n = 0;\n"
       "globalThis.gameTick = function () {\n"
       "  if (++n === 2) throw new Error('tick broke');\n"
       "};\n" EXIT_ON_CLOSE,
       {},
       {1, 0, 0, 0, 0, 0},
       false,
       {"Uncaught Error: tick broke, location: main.js:6:", "handler: main.js:6 Uncaught Error: tick broke"},
       {"main.js:0:0"},
       {}},
      // A listener the skeleton calls is a handler: what it throws is an uncaught error, placed and heard.
      {"AnErrorASkeletonListenerThrowsIsAnUncaughtError",
       "jsb.onError(function (location, message) { console.log('heard: ' + location + ' ' + message); });\n"
       "const hero = spine.SkeletonAnimation.createWithJsonFile('hero.json', 'hero.atlas');\n"
       "hero.setStartListener(function () { throw new Error('start broke'); });\n"
       "hero.setEventListener(function (entry, ev) { throw new Error('event ' + ev.data.name + ' broke'); });\n"
       "hero.setCompleteListenerNative(function (entry) { console.log('completed ' + entry.animation.name); });\n"
       "hero.setAnimation(0, 'walk', false);\n"
       "globalThis.gameTick = function () { hero.update(0.25); };\n" EXIT_ON_CLOSE,
       {{"hero.atlas", kHeroAtlas}, {"hero.json", kHeroJson}, {"hero.png", pagePng()}},
       {2, 0, 0, 0, 0, 0},
       false,
       {"Uncaught Error: start broke, location: main.js:3:", "heard: main.js:3:", "Error: start broke",
        "Uncaught Error: event step broke, location: main.js:4:", "completed walk"},
       {"main.js:0:0"},
       {{"completed walk", 1}}},
      // A skeleton that did not load as asked: each failure one counted error naming what is missing and the
      // script call that asked for it.
      {"AMissingAtlasPageImageIsAnAssetErrorNamingTheCall",
       "const hero = spine.SkeletonAnimation.createWithJsonFile('hero.json', 'hero.atlas');\n"
       "hero.setAnimation(0, 'walk', true);\n"
       "globalThis.gameTick = function () { hero.update(0.25); };\n" EXIT_ON_CLOSE,
       {{"hero.atlas", kHeroAtlas}, {"hero.json", kHeroJson}},
       {0, 0, 0, 0, 1, 0},
       false,
       {"Spine: the image \"hero.png\" of atlas page \"hero.png\" cannot be read; the page has no texture "
        "(called at main.js:1:"},
       {},
       {{"of atlas page \"hero.png\"", 1}}},
      {"AnAtlasPageImageThatDoesNotDecodeIsAnAssetErrorOfEachLoad",
       "const hero = spine.SkeletonAnimation.createWithJsonFile('hero.json', 'hero.atlas');\n"
       "const again = spine.SkeletonAnimation.createWithJsonFile('hero.json', 'hero.atlas');\n" EXIT_ON_CLOSE,
       {{"hero.atlas", kHeroAtlas}, {"hero.json", kHeroJson}, {"hero.png", "not an image"}},
       {0, 0, 0, 0, 2, 0},
       false,
       {"Spine: the image \"hero.png\" of atlas page \"hero.png\" cannot be decoded; the page has no texture "
        "(called at main.js:1:",
        "Spine: the image \"hero.png\" of atlas page \"hero.png\" cannot be decoded; the page has no texture "
        "(called at main.js:2:"},
       {},
       {{"of atlas page \"hero.png\"", 2}}},
      {"ASkeletonFileThatDoesNotReadIsAnEngineErrorNamingTheCall",
       "const hero = spine.SkeletonAnimation.createWithJsonFile('hero.json', 'hero.atlas');\n"
       "const other = spine.SkeletonAnimation.createWithBinaryFile('hero.skel', 'hero.atlas');\n" EXIT_ON_CLOSE,
       {{"hero.atlas", kHeroAtlas},
        {"hero.json", "{\"bones\": [{\"name\": \"root\"}], \"slots\": [{\"name\": \"arm\", \"bone\": \"hip\"}]}"},
        {"hero.png", pagePng()}},
       {0, 0, 2, 0, 0, 0},
       false,
       {"Spine: cannot read skeleton data \"hero.json\" with atlas \"hero.atlas\": Slot bone not found: arm "
        "(called at main.js:1:",
        "Spine: cannot read skeleton data \"hero.skel\" with atlas \"hero.atlas\": Unable to read skeleton file: "
        "hero.skel (called at main.js:2:"},
       {},
       {}},
      {"AnUnregisteredSkeletonUuidIsAnEngineErrorNamingTheCall",
       "const hero = new spine.SkeletonAnimation();\n"
       "hero.initWithUUID('nobody');\n"
       "const cached = new spine.SkeletonCacheAnimation('nobody', true);\n" EXIT_ON_CLOSE,
       {},
       {0, 0, 2, 0, 0, 0},
       false,
       {"Spine: no skeleton data is registered under uuid \"nobody\"; nothing will be drawn (called at main.js:2:",
        "Spine: no skeleton data is registered under uuid \"nobody\"; nothing will be drawn (called at main.js:3:"},
       {},
       {}},
      {"AnEffectNeverGivenToTheProgramLibraryIsAnEngineError",
       kUnregisteredEffect,
       {},
       {0, 0, 1, 0, 0, 0},
       true,
       {"assert 12006, please go to docs/ERRORS.md#12006 to see details.",
        "engine errors were reported and --fail-on-error is set"},
       {"docs.quarn.dev"},
       {}},
      // Any error the engine logs is one, numbered or not.
      {"AnEngineErrorLineIsCountedUnderEngine",
       "const ok = jsb.FileUtils.getInstance().writeStringToFile('lost', '/dev/full');\n"
       "console.log('written ' + ok);\n" EXIT_ON_CLOSE,
       {},
       {0, 0, 1, 0, 0, 0},
       false,
       {"[ERROR]: FileUtils: writing /dev/full failed", "written false",
        "quarn: 1 engine error was reported and --fail-on-error is set"},
       {},
       {}},
      {"AGlslErrorNamesTheEffectProgramStageDefinesAndItsOwnLine",
       kBrokenShader,
       {{"broken.frag", ""}},  // written from the shared unlit fragment stage
       {0, 0, 0, 1, 0, 0},
       false,
       {"GLSL compile error in the fragment stage of effect 'errors/broken', program 'script-unlit', defines "
        "USE_TEXTURE=0 ALPHA_TEST=0: line 13: 'mainColour' : undeclared identifier",
        "quarn: 1 shader compile error was reported and --fail-on-error is set"},
       {},
       {}},
      {"AMissingImageAnswersFalseAndAnUndecodableOneCallsBackWithNothing",
       // Decoding is on a worker thread; a fast run waits for it, so the one callback comes at the next frame
       // and the bundle closes then. The missing file's callback never comes.
       "const asked = jsb.loadImage('missing.png', function () { console.log('image missing answered'); });\n"
       "console.log('missing asked: ' + asked);\n"
       "jsb.loadImage('garbage.png', function () { console.log('image garbage: ' + arguments.length); __close(); });\n"
       EXIT_ON_CLOSE,
       {{"garbage.png", "this is not an image"}},
       {0, 0, 0, 0, 2, 0},
       false,
       {"File (missing.png) doesn't exist! (called at main.js:1:", "missing asked: false",
        "initWithImageFile: garbage.png failed!", "image garbage: 0", "quarn: 2 asset load failures were reported"},
       {"Failed to invoke js_loadImage", "image missing answered", "after 6 frames"},
       {}},
      // As a missing image does, a missing sound says where the script asked for it.
      {"AMissingSoundNamesThePathAndTheCallSiteAndFails",
       "const id = jsb.AudioEngine.play2d('sounds/missing.mp3', false, 1);\n"
       "console.log('audio id ' + id);\n"
       "jsb.AudioEngine.preload('sounds/gone.wav', function (ok) { console.log('preloaded ' + ok); });\n" EXIT_ON_CLOSE,
       {},
       {0, 0, 0, 0, 2, 0},
       false,
       {"AudioEngine::play2d: the sound file \"sounds/missing.mp3\" does not exist (called at main.js:1:",
        "audio id -1",
        "AudioEngine::preload: the sound file \"sounds/gone.wav\" does not exist (called at main.js:3:",
        "preloaded false"},
       {},
       {}},
      {"AMissingHookIsReportedOncePerVmWithItsCallsCounted",
       "const rig = requireModule('rig');\n"
       "const r = rig.start([0, 0, 0]);\n"
       "r.root._registerListeners();  // the script-side director methods are missing\n"
       "let frame = 0;\n"
       "globalThis.gameTick = function () { r.root.frameMove(1 / 60, ++frame); };\n",
       {},
       {0, 0, 0, 0, 0, 3},
       false,
       {"quarn: missing script hook _onDirectorBeforeCommit: 6 calls",
        "quarn: missing script hook _onDirectorAfterRender: 6 calls"},
       {},
       {{"_onDirectorBeforeCommit is not a function", 1}, {"_onDirectorAfterRender is not a function", 1}}},
      // A node's reports go through its forwarders, not the engine's function calls: they count the same (the
      // forwarders log each call).
      // Logged once per script engine however many nodes miss it: a scene of thousands of script-made nodes
      // would otherwise log a line per node.
      {"AMissingNodeHookIsCountedWithItsCalls",
       "const rig = requireModule('rig');\n"
       "const r = rig.start([0, 0, 0]);\n"
       "const nodes = [0, 1, 2].map(function (i) {\n"
       "  const node = new jsb.Node('moved ' + i);\n"
       "  r.scene.addChild(node);\n"
       "  new Uint8Array(node._initAndReturnSharedBuffer())[16] = 1;  // active: it reports its changes to script\n"
       "  return node;\n"
       "});\n"
       "let frame = 0;\n"
       "globalThis.gameTick = function () {\n"
       "  // _onLocalPositionUpdated is not defined\n"
       "  nodes.forEach(function (node) { node.setPositionInternal(frame + 1, 0, 0, false); });\n"
       "  r.root.frameMove(1 / 60, ++frame);\n"
       "};\n",
       {},
       {0, 0, 0, 0, 0, 1},
       false,
       {"quarn: missing script hook _onLocalPositionUpdated: 18 calls"},
       {},
       {{"_onLocalPositionUpdated is not a function", 1}}},
      // A call the engine refuses without doing what the script asked fails, after the engine's reason.
      {"ARefusedLevelLockIsAFailedCallAfterItsReason",
       "const group = new jsb.LODGroup();\n"
       "group.lockLODLevels([1, 2]);\n"
       "group.lockLODLevels([1, 300]);\n"
       "console.log('locked ' + Array.from(group.getLockedLODLevels()).join(','));\n" EXIT_ON_CLOSE,
       {},
       {0, 1, 0, 0, 0, 0},
       false,
       {"LODGroup lockLODLevels: level 300 is not a level number (0-255); the lock is unchanged",
        "Function: js_qn_scene_LODGroup_lockLODLevels", "(called at main.js:3:",
        "[ERROR] Failed to invoke js_qn_scene_LODGroup_lockLODLevels", "locked 1,2"},
       {},
       {}},
      // The engine's own refusals inside a script call name the call as the binding lines do, and the engine's
      // source file from the source root, never the machine that built it.
      {"AMeshTheEngineRefusesNamesTheCall",
       "const mesh = jsb.MeshUtils.createMesh({ positions: Float32Array.from([0, 0, 0, 1, 0, 0, 0, 1, 0]),\n"
       "  indices: Uint32Array.from([0, 1, 99]) });\n"
       "console.log('mesh made');\n" EXIT_ON_CLOSE,
       {},
       {0, 0, 1, 0, 0, 0},
       false,
       {"[ERROR] file 3d/assets/Mesh.cpp: line ",
        "Mesh: refused: primitive 0 has index 99 past its 3 vertices (called at main.js:1:", "mesh made"},
       {},
       {{"(called at ", 1}}},
      {"ANodeMadeAChildOfItsDescendantNamesTheCall",
       "const a = new jsb.Node('a');\n"
       "const b = new jsb.Node('b');\n"
       "a.addChild(b);\n"
       "b.addChild(a);\n"
       "console.log('parent of a: ' + a.getParent());\n" EXIT_ON_CLOSE,
       {},
       {0, 0, 1, 0, 0, 0},
       false,
       {"[ERROR] file core/scene-graph/Node.cpp: line ",
        "Node \"a\" cannot become a child of itself or of its descendant \"b\" (called at main.js:4:",
        "parent of a: null"},
       {},
       {}},
      // The effect's null stays (the material has no passes and draws nothing), and that is an error.
      {"AMisspeltEffectNameIsAnEngineErrorNamingItAndTheCall",
       "const m = new jsb.Material();\n"
       "m.initialize({ effectName: 'orbit/litt' });\n"
       "console.log('effect ' + m.effectAsset);\n" EXIT_ON_CLOSE,
       {},
       {0, 0, 1, 0, 0, 0},
       false,
       {"Material: no effect \"orbit/litt\" is registered; the material has no passes (called at main.js:2:",
        "effect null", "quarn: 1 engine error was reported and --fail-on-error is set"},
       {},
       {{"orbit/litt", 1}}},
      // A record given as an array has none of its fields: two lines for each, and one error of the call.
      {"AVectorGivenAsAnArrayIsOneErrorOfTheCall",
       "const m = new jsb.Material();\n"
       "m.setPropertyVec4('mainColor', [1, 0, 0, 1]);\n"
       "console.log('set');\n" EXIT_ON_CLOSE,
       {},
       {0, 0, 1, 0, 0, 0},
       false,
       {"Property 'x' is not set", "Property 'w' is not set", "set"},
       {},
       {{"is not set", 4}}},
      // Undefined, an object and an array stand for no number: refused as text without a number is, never
      // read as 0.
      {"ANumberArgumentGivenNoNumberNamesItsPosition",
       "const node = new jsb.Node('n');\n"
       "node.setPositionInternal(4, 5, 6, false);\n"
       "node.setPositionInternal({}, 1, 2, false);\n"
       "node.setPositionInternal(3, [1], 2, false);\n"
       "node.setPositionInternal(3, 1, undefined, false);\n"
       "const v = new jsb.Vec3({}, 1, 2);\n"
       "console.log('vector made: ' + __isObjectValid(v));\n" EXIT_ON_CLOSE,
       {},
       {0, 4, 0, 0, 0, 0},
       false,
       {"Error processing arguments: argument 1 must be a number, not an object (called at main.js:3:",
        "Error processing arguments: argument 2 must be a number, not an array (called at main.js:4:",
        "Error processing arguments: argument 3 must be a number, not undefined (called at main.js:5:",
        "Illegal arguments for construction of Vec3 (called at main.js:6:", "vector made: false"},
       {"wrong number of arguments"},
       {}},
      {"APropertyValueOfTheWrongTypeNamesWhatItMustBe",
       "const node = new jsb.Node('n');\n"
       "node.name = {};\n" EXIT_ON_CLOSE,
       {},
       {0, 1, 0, 0, 0, 0},
       false,
       {"Error processing arguments: argument 1 must be a string, not an object (called at main.js:2:"},
       {},
       {}},
      {"ASoundFinishCallbackThatIsNoFunctionNamesWhatItMustBe",
       "jsb.AudioEngine.setFinishCallback(1, 5);\n" EXIT_ON_CLOSE,
       {},
       {0, 1, 0, 0, 0, 0},
       false,
       {"Function: js_qn_AudioEngine_setFinishCallback_static",
        "Error processing arguments: argument 2 must be a function, or null, not a number (called at main.js:1:"},
       {"record's fields"},
       {}},
      // A path the call names but no file holds: the missing asset says where the script asked for it.
      // A script that fails as it is evaluated is one script error, and the require that ran it a failed
      // call: the evaluation's own lines ("catch exception", "failed!") belong to the error's report.
      {"ARequiredScriptWithASyntaxErrorIsAScriptErrorAndAFailedRequire",
       "let n = 0;\n"
       "globalThis.gameTick = function () { if (++n === 2) require('broken.js'); };\n" EXIT_ON_CLOSE,
       {{"broken.js", "globalThis.half = function () {\n"}},
       {1, 1, 0, 0, 0, 0},
       false,
       {"[ERROR] Failed to invoke require", "SyntaxError: Unexpected end of input",
        "ScriptEngine::evalString script broken.js, failed!"},
       {},
       {}},
      {"ARequiredScriptThatThrowsIsAScriptErrorAndAFailedRequire",
       "let n = 0;\n"
       "globalThis.gameTick = function () { if (++n === 2) require('thrower.js'); };\n" EXIT_ON_CLOSE,
       {{"thrower.js", "throw new Error('module broke');\n"}},
       {1, 1, 0, 0, 0, 0},
       false,
       {"[ERROR] Failed to invoke require", "ScriptEngine::evalString catch exception:",
        "Uncaught Error: module broke, location: thrower.js:1:", "ScriptEngine::evalString script thrower.js, failed!"},
       {},
       {}},
      {"AMissingRequiredScriptIsAScriptErrorAndAFailedRequire",
       "let n = 0;\n"
       "globalThis.gameTick = function () { if (++n === 2) require('nosuch.js'); };\n" EXIT_ON_CLOSE,
       {},
       {1, 1, 0, 0, 0, 0},
       false,
       {"[ERROR] Failed to invoke require", "Failed to require file 'nosuch.js', not found!"},
       {},
       {}},
      {"AnImageThatIsNoFileNamesTheCall",
       "console.log('image 42: ' + jsb.loadImage(42, function () { console.log('image 42 answered'); }));\n"
       "globalThis.gameTick = function () { __close(); };\n" EXIT_ON_CLOSE,
       {},
       {0, 0, 0, 0, 1, 0},
       false,
       {"File (42) doesn't exist! (called at main.js:1:", "image 42: false"},
       {"image 42 answered", "after 6 frames"},
       {}},
  };
}

class QuarnRunErrors : public ::testing::TestWithParam<Row> {};

TEST_P(QuarnRunErrors, IsCountedNamedAndFailsTheRun) {
  const Row& row = GetParam();
  const fs::path bundle = qn::test::makeSceneBundle("scene-effect");
  std::ofstream(bundle / "main.js") << row.mainJs;
  for (const auto& [path, content] : row.files) {
    std::ofstream(bundle / path) << (path == "broken.frag" ? brokenFragment() : content);
  }
  const ProgramRun r = qn::test::runProgram(
      QUARN_EXE, "'" + bundle.string() + "' --fail-on-error --fast --frames " + std::to_string(row.frames));
  EXPECT_EQ(r.status, 4) << r.out;
  Counts c;
  ASSERT_TRUE(readCounts(r.out, &c)) << r.out;
  EXPECT_EQ(c.script, row.expected.script) << r.out;
  EXPECT_EQ(c.binding, row.expected.binding) << r.out;
  if (row.engineAtLeast) {
    EXPECT_GE(c.engine, row.expected.engine) << r.out;
  } else {
    EXPECT_EQ(c.engine, row.expected.engine) << r.out;
  }
  EXPECT_EQ(c.shader, row.expected.shader) << r.out;
  EXPECT_EQ(c.asset, row.expected.asset) << r.out;
  EXPECT_EQ(c.hook, row.expected.hook) << r.out;
  for (const std::string& text : row.present) EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
  for (const std::string& text : row.absent) EXPECT_EQ(r.out.find(text), std::string::npos) << text << "\n" << r.out;
  for (const auto& [text, n] : row.exactly) EXPECT_EQ(occurrences(r.out, text), n) << text << "\n" << r.out;
  // No line names a file by where the program was built: the engine's files go by their path in the sources.
  EXPECT_EQ(r.out.find(QUARN_SOURCE_DIR), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("file ../"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Mistakes, QuarnRunErrors, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// A run without mistakes prints the same summary with nothing counted and ends with 0.
TEST(QuarnRunErrorsClean, ACleanRunCountsNothing) {
  const fs::path bundle = qn::test::makeSceneBundle("scene-effect");
  std::ofstream(bundle / "main.js") << "let n = 0;\nglobalThis.gameTick = function () { ++n; };\n" EXIT_ON_CLOSE;
  const ProgramRun r = qn::test::runProgram(QUARN_EXE, "'" + bundle.string() + "' --fail-on-error --fast --frames 3");
  EXPECT_EQ(r.status, 0) << r.out;
  Counts c;
  ASSERT_TRUE(readCounts(r.out, &c)) << r.out;
  EXPECT_EQ(c.script + c.binding + c.engine + c.shader + c.asset + c.hook, 0) << r.out;
  EXPECT_EQ(r.out.find("missing script hook"), std::string::npos) << r.out;
}

// A skeleton whose files and page image are all there loads without an error, from its files and from the
// data registered under its uuid.
TEST(QuarnRunErrorsClean, ASkeletonWithAllItsFilesLoadsClean) {
  const fs::path bundle = qn::test::makeSceneBundle("scene-effect");
  std::ofstream(bundle / "hero.atlas") << kHeroAtlas;
  std::ofstream(bundle / "hero.json") << kHeroJson;
  std::ofstream(bundle / "hero.png", std::ios::binary) << pagePng();
  std::ofstream(bundle / "main.js")
      << "const fu = jsb.FileUtils.getInstance();\n"
         "const hero = spine.SkeletonAnimation.createWithJsonFile('hero.json', 'hero.atlas');\n"
         "const data = spine.initSkeletonData('hero', fu.getStringFromFile('hero.json'),\n"
         "                                    fu.getStringFromFile('hero.atlas'), {}, 1);\n"
         "const shared = new spine.SkeletonAnimation();\n"
         "shared.initWithUUID('hero');\n"
         "const cached = new spine.SkeletonCacheAnimation('hero', true);\n"
         "let steps = 0;\n"
         "hero.setEventListener(function () { ++steps; });\n"
         "hero.setAnimation(0, 'walk', true);\n"
         "shared.setAnimation(0, 'walk', true);\n"
         "console.log('loaded: ' + (hero.getSkeleton() !== null) + ' ' + (data instanceof spine.SkeletonData) + ' ' +\n"
         "            (shared.getSkeleton().data === data));\n"
         "globalThis.gameTick = function () { hero.update(0.25); shared.update(0.25); };\n"
         "jsb.onClose = function () { console.log('steps: ' + steps); __exit(); };\n";
  const ProgramRun r = qn::test::runProgram(QUARN_EXE, "'" + bundle.string() + "' --fail-on-error --fast --frames 6");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("loaded: true true true"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("steps: "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("steps: 0"), std::string::npos) << "the walk played: " << r.out;
  EXPECT_EQ(r.out.find("Spine:"), std::string::npos) << r.out;
  Counts c;
  ASSERT_TRUE(readCounts(r.out, &c)) << r.out;
  EXPECT_EQ(c.script + c.binding + c.engine + c.shader + c.asset + c.hook, 0) << r.out;
}

// A game that ships a code cache of a script runs it without an error: its success line is no error line.
TEST(QuarnRunErrorsClean, ACodeCacheRunsWithoutAnError) {
  const fs::path bundle = qn::test::makeSceneBundle("scene-effect");
  const std::string documents = qn::test::makeTempDir("quarn-code-cache");
  std::ofstream(bundle / "lib.js") << "globalThis.libValue = 6 * 7; 'lib done'\n";
  std::ofstream(bundle / "main.js")
      << "const fu = jsb.FileUtils.getInstance();\n"
         "const saved = jsb.saveByteCode('lib.js', 'out/lib.bc');\n"
         "const got = require(fu.getWritablePath() + 'out/lib.bc');\n"
         "console.log('cache: ' + saved + ' ' + got + ' ' + globalThis.libValue);\n"
         "globalThis.gameTick = function () {};\n" EXIT_ON_CLOSE;
  const ProgramRun r = qn::test::runProgram(QUARN_EXE, "'" + bundle.string() + "' --fail-on-error --fast --frames 3",
                                            "QUARN_DOCUMENTS_DIR='" + documents + "'");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("cache: true lib done 42"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ScriptEngine::runByteCodeFile success "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("[ERROR]"), std::string::npos) << r.out;
  Counts c;
  ASSERT_TRUE(readCounts(r.out, &c)) << r.out;
  EXPECT_EQ(c.script + c.binding + c.engine + c.shader + c.asset + c.hook, 0) << r.out;
}

// A start-up script that fails ends the run with 1 and counts one script error: the evaluation's lines and
// the host's own look at the failed script add none.
TEST(QuarnRunErrorsStartUp, AFailedStartUpScriptIsOneScriptError) {
  struct Case {
    const char* name;
    const char* mainJs;
    bool removeAdapter;
    const char* present;
  };
  const Case cases[] = {
      {"a syntax error", "globalThis.gameTick = function () {\n", false, "SyntaxError: Unexpected end of input"},
      {"a throw", "throw new Error('boom');\n", false, "Uncaught Error: boom, location: main.js:1:"},
      {"no adapter", "globalThis.gameTick = function () {};\n" EXIT_ON_CLOSE, true,
       "Failed to require file 'jsb-adapter/web-adapter.js', not found!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path bundle = qn::test::makeSceneBundle("scene-effect");
    std::ofstream(bundle / "main.js") << c.mainJs;
    if (c.removeAdapter) fs::remove(bundle / "jsb-adapter" / "web-adapter.js");
    const ProgramRun r = qn::test::runProgram(QUARN_EXE, "'" + bundle.string() + "' --fail-on-error --fast --frames 3");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(c.present), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("possible missing file"), std::string::npos) << r.out;
    Counts counts;
    ASSERT_TRUE(readCounts(r.out, &counts)) << r.out;
    EXPECT_EQ(counts.script, 1) << r.out;
    EXPECT_EQ(counts.binding + counts.engine + counts.shader + counts.asset + counts.hook, 0) << r.out;
  }
}

}  // namespace
