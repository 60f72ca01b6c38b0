// The hand-written skeletal-animation functions from script: skeleton data by uuid (JSON text and a binary
// file of our own, an atlas with page textures), release with the destroy callback per page texture, a
// renderer bound by uuid, a restart dropping every entry; the prototype methods against the runtime
// called directly, refusals of objects of other classes and of typed arrays too short for what the
// runtime writes, and wrappers unmapped when the runtime frees their memory.
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "GfxModuleRig.h"
#include "SpineSupport.h"
#include "bindings/manual/jsb_conversions.h"
#include "bindings/manual/jsb_module_register.h"
#include "editor-support/middleware/MiddlewareTexture.h"
#include "editor-support/spine/SkeletonDataMgr.h"
#include "platform/FileUtils.h"
#include "spine/spine.h"
#include "support/TempDir.h"

namespace {

using namespace ::qn::test;

class SpineManualTest : public GfxModuleTest {
 protected:
  void addRegistrations() override {
    engine->addRegisterCallback(register_all_quarn);  // the math values the methods return
    engine->addRegisterCallback(register_all_editor_support);
    engine->addRegisterCallback(register_all_spine);
    engine->addRegisterCallback(register_all_spine_manual);
  }
  void SetUp() override {
    ASSERT_NE(qn::FileUtils::getInstanceOrCreate(), nullptr);
    GfxModuleTest::SetUp();
    dir = qn::test::makeTempDir("spinemanual");
    engine->getGlobalObject()->setProperty("atlasText", se::Value(qn::test::kAtlas));
    engine->getGlobalObject()->setProperty("heroJson", se::Value(qn::test::kSkeletonJson));
    engine->getGlobalObject()->setProperty("dir", se::Value(dir));
    run(kHelpers);
  }
  void TearDown() override {
    GfxModuleTest::TearDown();
    spine::SkeletonDataMgr::destroyInstance();
  }
  void restart() {
    held.setUndefined();
    engine->cleanup();
    addRegistrations();
    engine->start();
    engine->getGlobalObject()->setProperty("atlasText", se::Value(qn::test::kAtlas));
    engine->getGlobalObject()->setProperty("heroJson", se::Value(qn::test::kSkeletonJson));
    run(kHelpers);
  }
  static constexpr const char* kHelpers =
      "globalThis.page = function(i) { var t = new middleware.Texture2D(); t.setRealTextureIndex(i); return t; };"
      "globalThis.pages = function() { return {'hero.png': page(3), 'extra.png': page(4), 'notes': 5}; };"
      "globalThis.load = function(uuid) { return spine.initSkeletonData(uuid, heroJson, atlasText, pages(), 1); };";
  std::string dir;
};

Lines spineRefused(const std::string& binding, const std::string& message) {
  return {"jsb: ERROR: File bindings/manual/jsb_spine_manual: Line: #, Function: " + binding, message,
          "E/ [ERROR] Failed to invoke " + binding};
}
Lines spineCount(size_t got, size_t expected, const std::string& binding) {
  return {"[SE_ERROR]  (bindings/manual/jsb_spine_manual, #): wrong number of arguments: " + std::to_string(got) +
              ", was expecting " + std::to_string(expected),
          "E/ [ERROR] Failed to invoke " + binding};
}

TEST_F(SpineManualTest, SkeletonDataLivesByUuidUntilDisposed) {
  ASSERT_TRUE(yes("globalThis.hero = load('hero'); hero instanceof spine.SkeletonData"));
  auto* data = static_cast<spine::SkeletonData*>(native("hero"));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(spine::SkeletonDataMgr::getInstance()->getSkeletonData("hero"), data);
  // The atlas pages found their textures by name.
  auto* record = spine::SkeletonDataMgr::getInstance()->getRecord("hero");
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(record->getAtlas()->getPages().size(), 2U);
  EXPECT_NE(record->getAtlas()->getPages()[0]->getRendererObject(), nullptr);
  // A second load of the uuid answers the first data and reads nothing of its other arguments.
  EXPECT_TRUE(yes("spine.initSkeletonData('hero', 'not json', 7, 8, 9) === hero && spine.retainSkeletonData('hero') === hero"));

  // The same skeleton as a binary file of our own.
  const std::vector<uint8_t> bytes = qn::test::writeBinary(*data);
  std::ofstream(dir + "/hero.skel", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  EXPECT_TRUE(yes("var b = spine.initSkeletonData('bin', dir + '/hero.skel', atlasText, pages(), 1);"
                  "b instanceof spine.SkeletonData && b !== hero && b.bones.length === hero.bones.length"));

  // A renderer bound by uuid builds its skeleton over the shared data; an unknown uuid leaves it alone.
  EXPECT_TRUE(yes("var r = new spine.SkeletonRenderer(); spine.initSkeletonRenderer(r, 'nothing');"
                  "var before = r.getSkeleton(); spine.initSkeletonRenderer(r, 'hero');"
                  "!before && r.getSkeleton().data === hero"));

  // Disposing calls the destroy callback once per page texture; the uuid is then unknown.
  EXPECT_EQ(str("var gone = []; spine.SkeletonDataMgr.getInstance().setDestroyCallback(function(i) { gone.push(i); });"
                "spine.disposeSkeletonData('bin'); spine.disposeSkeletonData('unknown'); gone.sort().join()"),
            "3,4");
  EXPECT_TRUE(yes("spine.retainSkeletonData('bin') === undefined"));
  EXPECT_TRUE(lines().empty()) << ::testing::PrintToString(lines());
}

TEST_F(SpineManualTest, LoadFailuresLeaveTheManagerUnchanged) {
  const std::string init = "js_register_spine_initSkeletonData";
  struct Case {
    const char* code;
    Lines expected;
  };
  const Case cases[] = {
      // Silent: a missing binary file, a path read as JSON text, a short string read as JSON.
      {"spine.initSkeletonData('a', dir + '/missing.skel', atlasText, pages(), 1)", {}},
      {"spine.initSkeletonData('a', dir + '/hero.json', atlasText, pages(), 1)", {}},
      {"spine.initSkeletonData('a', 'bin', atlasText, pages(), 1)", {}},
      {"spine.initSkeletonData(true, heroJson, atlasText, pages(), 1)", spineRefused(init, "Invalid uuid content!")},
      {"spine.initSkeletonData('a', {}, atlasText, pages(), 1)", spineRefused(init, "Invalid json path!")},
      {"spine.initSkeletonData('a', heroJson, [], pages(), 1)", spineRefused(init, "Invalid atlas content!")},
      {"spine.initSkeletonData('a', heroJson, atlasText, {'hero.png': 5}, 1)", spineRefused(init, "Invalid textures!")},
      {"spine.initSkeletonData('a', heroJson, atlasText, {'hero.png': {}}, 1)", spineRefused(init, "Invalid textures!")},
      {"spine.initSkeletonData('a', heroJson, atlasText, {'hero.png': new spine.Color()}, 1)", spineRefused(init, "Invalid textures!")},
      {"spine.initSkeletonData('a')", spineCount(1, 5, init)},
      {"spine.retainSkeletonData()", spineCount(0, 1, "js_register_spine_retainSkeletonData")},
      {"spine.disposeSkeletonData('a', 'b')", spineCount(2, 1, "js_register_spine_disposeSkeletonData")},
      {"spine.initSkeletonRenderer({}, 'a')", spineRefused("js_register_spine_initSkeletonRenderer", "Converting SpineRenderer failed!")},
      {"spine.initSkeletonRenderer(new spine.Color(), 'a')",
       spineRefused("js_register_spine_initSkeletonRenderer", "Converting SpineRenderer failed!")},
  };
  for (const Case& c : cases) {
    clearLog();
    EXPECT_TRUE(yes("(" + std::string(c.code) + ") === undefined")) << c.code;
    EXPECT_EQ(lines(), c.expected) << c.code;
    EXPECT_FALSE(spine::SkeletonDataMgr::getInstance()->hasSkeletonData("a")) << c.code;
  }
  // A number as uuid is its text.
  EXPECT_TRUE(yes("load(12) === spine.retainSkeletonData('12')"));
}

// The page textures "initSkeletonData" takes, through the shared conversion: ".png" keys (anywhere in the
// name) set their entries, each holding one reference; other keys are skipped and entries the object does
// not name stay; anything that is not an object of page textures empties the map, every reference given back.
TEST_F(SpineManualTest, PageTexturesConvertToTheAtlasTextureMap) {
  run("globalThis.texA = page(3); globalThis.texB = page(4);");
  qn::middleware::Texture2D* a = native<qn::middleware::Texture2D>("texA");
  qn::middleware::Texture2D* b = native<qn::middleware::Texture2D>("texB");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  const uint32_t baseA = a->getRefCount();
  const uint32_t baseB = b->getRefCount();
  auto convert = [&](const std::string& code, qn::AtlasTextureMap* map) {
    return sevalue_to_native(run("(" + code + ")"), map, nullptr);
  };
  auto described = [](const qn::AtlasTextureMap& map) {
    std::map<std::string, int32_t> sorted;
    for (const auto& e : map) sorted[e.first] = e.second->getRealTextureIndex();
    std::string text;
    for (const auto& e : sorted) text += e.first + "=" + std::to_string(e.second) + ";";
    return text;
  };

  // Added to what the map holds; a replaced entry gives its reference back.
  qn::AtlasTextureMap map;
  map["old.png"] = b;
  ASSERT_TRUE(convert("{'page.png': texA, 'page.atlas': 7, notes: 'x'}", &map));
  EXPECT_EQ(described(map), "old.png=4;page.png=3;");
  EXPECT_EQ(a->getRefCount(), baseA + 1);
  ASSERT_TRUE(convert("{'page.png': texB, 'a.png.bak': texA, 'only.atlas': 5}", &map));
  EXPECT_EQ(described(map), "a.png.bak=3;old.png=4;page.png=4;");
  EXPECT_EQ(a->getRefCount(), baseA + 1);
  EXPECT_EQ(b->getRefCount(), baseB + 2);

  // Refused: the map emptied and its references given back, whatever it held.
  const char* const refused[] = {
      "5", "'hero.png'", "undefined", "null",
      "{'page.png': texA, 'page.atlas': 7, 'next.png': 5}",  // a number under a page name
      "{'page.png': {}}",                                    // an object without a texture
      "{'page.png': new spine.Color()}",                     // another class's object
      "{'page.png': texA, 'bad.png': 'texB'}",
  };
  for (const char* code : refused) {
    qn::AtlasTextureMap filled;
    filled["page.png"] = a;
    filled["old.png"] = b;
    EXPECT_FALSE(convert(code, &filled)) << code;
    EXPECT_TRUE(filled.empty()) << code;
    EXPECT_EQ(a->getRefCount(), baseA + 1) << code;  // the first map still holds one
    EXPECT_EQ(b->getRefCount(), baseB + 2) << code;
  }
  map.clear();
  EXPECT_EQ(a->getRefCount(), baseA);
  EXPECT_EQ(b->getRefCount(), baseB);
  EXPECT_TRUE(lines().empty()) << ::testing::PrintToString(lines());
}

TEST_F(SpineManualTest, ARestartDropsEverySkeletonData) {
  ASSERT_TRUE(yes("load('hero') instanceof spine.SkeletonData"));
  restart();
  EXPECT_FALSE(spine::SkeletonDataMgr::hasInstance());
  EXPECT_TRUE(yes("spine.retainSkeletonData('hero') === undefined"));
}

TEST_F(SpineManualTest, MethodsGiveWhatTheRuntimeComputes) {
  run("globalThis.hero = load('hero'); globalThis.sk = new spine.Skeleton(hero); sk.x = 5; sk.y = -3;"
      "sk.updateWorldTransform();"
      "globalThis.quad = sk.findSlot('quad'); globalThis.body = sk.findSlot('body'); globalThis.tipSlot = sk.findSlot('tip');");
  auto* quad = static_cast<spine::Slot*>(native("quad"));
  auto* body = static_cast<spine::Slot*>(native("body"));
  auto* tip = static_cast<spine::Slot*>(native("tipSlot"));
  auto* skeleton = static_cast<spine::Skeleton*>(native("sk"));
  ASSERT_TRUE(quad && body && tip && skeleton);
  auto numbers = [&](const std::string& code) {
    std::vector<double> out;
    se::Value v = run("Array.from(" + code + ")");
    uint32_t n = 0;
    if (!v.isObject() || !v.toObject()->getArrayLength(&n)) return out;
    for (uint32_t i = 0; i < n; ++i) {
      se::Value e;
      v.toObject()->getArrayElement(i, &e);
      out.push_back(e.isNumber() ? e.toDouble() : NAN);
    }
    return out;
  };
  auto near = [](const std::vector<double>& got, const std::vector<float>& want) {
    if (got.size() != want.size()) return false;
    for (size_t i = 0; i < got.size(); ++i) {
      if (std::isnan(want[i]) ? !std::isnan(got[i]) : std::fabs(got[i] - want[i]) > 1e-4) return false;
    }
    return true;
  };

  // A mesh into a script array with spineCount 8, offset 2 and stride 4: elements 2, 3, 6, 7, 10, 11, 14, 15.
  auto* mesh = static_cast<spine::VertexAttachment*>(quad->getAttachment());
  float direct[8];
  mesh->computeWorldVertices(*quad, 0, 8, direct, 0, 2);
  std::vector<float> spread(16, NAN);
  for (int i = 0; i < 4; ++i) {
    spread[2 + 4 * i] = direct[2 * i];
    spread[3 + 4 * i] = direct[2 * i + 1];
  }
  EXPECT_TRUE(near(numbers("(function() { var a = new Array(16).fill(NaN); quad.getAttachment()"
                           ".computeWorldVertices(quad, 0, 8, a, 2, 4); return a; })()"),
                   spread));
  // Into a Float32Array exactly long enough for what is written.
  std::vector<float> typed(16, 0.F);
  mesh->computeWorldVertices(*quad, 0, 8, typed.data(), 2, 4);
  EXPECT_TRUE(near(numbers("(function() { var a = new Float32Array(16); quad.getAttachment()"
                           ".computeWorldVertices(quad, 0, 8, a, 2, 4); return a; })()"),
                   typed));
  // The same write whatever form the counts take (small integers, the usual call, or numbers the number rule
  // truncates) and whether the target starts at its buffer's first byte or inside it.
  for (const char* form : {"0, 8, a, 2, 4", "0, 8.5, a, 2.25, 4", "-0, 8, a, 2, 4.75",
                           "0, 8, a = new Float32Array(new ArrayBuffer(96), 32, 16), 2, 4"}) {
    EXPECT_TRUE(near(numbers(std::string("(function() { var a = new Float32Array(16); quad.getAttachment()"
                                         ".computeWorldVertices(quad, ") +
                             form + "); return a; })()"),
                     typed))
        << form;
  }
  // A region's four corners.
  float corners[8];
  static_cast<spine::RegionAttachment*>(body->getAttachment())->computeWorldVertices(body->getBone(), corners, 0, 2);
  EXPECT_TRUE(near(numbers("(function() { var a = new Float32Array(8); body.getAttachment()"
                           ".computeWorldVertices(body.bone, a, 0, 2); return a; })()"),
                   std::vector<float>(corners, corners + 8)));
  // Bounds, bone conversions and a point's world position.
  float bx = 0, by = 0, bw = 0, bh = 0;
  spine::Vector<float> boundsVertices;
  skeleton->getBounds(bx, by, bw, bh, boundsVertices);
  EXPECT_TRUE(near(numbers("(function() { var o = {}, s = {}; sk.getBounds(o, s, []); return [o.x, o.y, s.x, s.y]; })()"),
                   {bx, by, bw, bh}));
  float lx = 0, ly = 0, wx = 0, wy = 0, px = 0, py = 0;
  body->getBone().worldToLocal(10, 20, lx, ly);
  body->getBone().localToWorld(10, 20, wx, wy);
  static_cast<spine::PointAttachment*>(tip->getAttachment())->computeWorldPosition(tip->getBone(), px, py);
  EXPECT_TRUE(near(numbers("(function() { var b = body.bone, l = b.worldToLocal({x: 10, y: 20}),"
                           " w = b.localToWorld({x: 10, y: 20}), p = tipSlot.getAttachment().computeWorldPosition(tipSlot.bone);"
                           " return [l.x, l.y, w.x, w.y, p.x, p.y]; })()"),
                   {lx, ly, wx, wy, px, py}));
  // A skin's entries of one slot, and all of them.
  spine::Skin* skin = skeleton->getData()->getDefaultSkin();
  size_t forQuad = 0, all = 0;
  for (auto e = skin->getAttachments(); e.hasNext(); ++all) forQuad += e.next()._slotIndex == quad->getData().getIndex() ? 1 : 0;
  EXPECT_EQ(num("var out = []; hero.defaultSkin.getAttachmentsForSlot(quad.data.index, out); out.length"),
            static_cast<double>(forQuad));
  EXPECT_EQ(num("hero.defaultSkin.getAttachments().length"), static_cast<double>(all));
  // An effect writes its transform of (0, 0), whatever the point held.
  EXPECT_EQ(str("var p = {x: 5, y: 6}; new spine.JitterEffect(0, 0).transform(p); p.x + ',' + p.y"), "0,0");
  // A slot emptied has no attachment to give: the wrapper's failure line, undefined.
  clearLog();
  EXPECT_TRUE(yes("quad.setAttachment(null); quad.getAttachment() === undefined"));
  EXPECT_EQ(lines(), Lines({"E/ [ERROR] Failed to invoke js_spine_Slot_getAttachment"}));
}

TEST_F(SpineManualTest, ArgumentsTheRuntimeWouldMisuseAreRefused) {
  run("globalThis.hero = load('hero'); globalThis.sk = new spine.Skeleton(hero); sk.updateWorldTransform();"
      "globalThis.quad = sk.findSlot('quad'); globalThis.body = sk.findSlot('body');"
      "globalThis.mesh = quad.getAttachment(); globalThis.region = body.getAttachment();");
  const std::string vertex = "js_VertexAttachment_computeWorldVertices";
  const std::string regionName = "js_RegionAttachment_computeWorldVertices";
  const std::string args = "Error processing arguments";
  struct Case {
    const char* code;
    Lines expected;
  };
  const Case cases[] = {
      // Typed arrays shorter than what the runtime writes.
      {"mesh.computeWorldVertices(quad, 0, 8, new Float32Array(15), 2, 4)", spineRefused(vertex, args)},
      {"mesh.computeWorldVertices(quad, 0, 8, new Float32Array(new ArrayBuffer(64), 4, 15), 2, 4)", spineRefused(vertex, args)},
      {"region.computeWorldVertices(body.bone, new Float32Array(7), 0, 2)", spineRefused(regionName, args)},
      {"region.computeWorldVertices(body.bone, new Float32Array(10), 2, 2)", {}},
      {"region.computeWorldVertices(body.bone, new Float32Array(9), 2, 2)", spineRefused(regionName, args)},
      // A script array for more floats than any attachment has is not allocated.
      {"mesh.computeWorldVertices(quad, 0, Math.pow(2, 40), [], 0, 2)", spineRefused(vertex, args)},
      // Missing arguments are spineCount errors.
      {"mesh.computeWorldVertices(quad, 0, 8, new Float32Array(16))", spineCount(4, 6, vertex)},
      {"region.computeWorldVertices(body.bone, new Float32Array(8))", spineCount(2, 4, regionName)},
      // Objects of another class than the one the runtime needs.
      {"mesh.computeWorldVertices(body.bone, 0, 8, new Float32Array(16), 0, 2)", spineRefused(vertex, args)},
      {"region.computeWorldVertices(quad, new Float32Array(8), 0, 2)", spineRefused(regionName, args)},
      {"body.bone.worldToLocal(7)", spineRefused("js_Bone_worldToLocal", args)},
      {"sk.findSlot('tip').getAttachment().computeWorldPosition(quad)", spineRefused("js_PointAttachment_computeWorldPosition", args)},
      {"quad.setAttachment(body.bone)", spineRefused("js_spine_Slot_setAttachment", args)},
      {"hero.defaultSkin.getAttachmentsForSlot(0, 5)", spineRefused("js_Skin_findAttachmentsForSlot", args)},
      // A target that is neither a typed array nor an array is left alone.
      {"mesh.computeWorldVertices(quad, 0, 8, 'text', 0, 2)", {}},
      {"mesh.computeWorldVertices(quad, 0, 8, new DataView(new ArrayBuffer(64)), 0, 2)", {}},
      {"region.computeWorldVertices(body.bone, 7, 0, 2)", {}},
      // A method on another class's object does nothing.
      {"mesh.computeWorldVertices.call(body.bone, quad, 0, 8, new Float32Array(1), 0, 2)", {}},
  };
  for (const Case& c : cases) {
    clearLog();
    EXPECT_TRUE(yes("(" + std::string(c.code) + ") === undefined")) << c.code;
    EXPECT_EQ(lines(), c.expected) << c.code;
  }
}

TEST_F(SpineManualTest, WrappersOfFreedRuntimeMemoryAreUnmapped) {
  run("globalThis.gone = load('gone'); globalThis.boneData = gone.findBone('hip');");
  ASSERT_NE(native("boneData"), nullptr);
  run("spine.disposeSkeletonData('gone')");
  EXPECT_EQ(native("boneData"), nullptr) << "the bone data was freed with its skeleton data";
  EXPECT_EQ(native("gone"), nullptr);
  EXPECT_TRUE(yes("boneData.name === undefined"));
}

// Every module with hand-written members registered, as the engine does.
class ManualConformanceTest : public GfxModuleTest {
 protected:
  void addRegistrations() override {
    for (auto* r : {register_all_quarn, register_all_gfx, register_all_gfx_manual, register_all_pipeline,
                    register_all_pipeline_manual, register_all_geometry, register_all_geometry_manual,
                    register_all_editor_support, register_all_spine, register_all_spine_manual}) {
      engine->addRegisterCallback(r);
    }
  }
};

TEST_F(ManualConformanceTest, InstalledMembersMatchTheTable) {
  std::ifstream in(QUARN_SOURCE_DIR "/tests/bindings/manual/jsb_manual.bindings");
  ASSERT_TRUE(in.good());
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string path, binding, mode;
    fields >> path >> binding >> mode;
    ++rows;
    EXPECT_TRUE(yes("typeof " + path + " === 'function'")) << path;
    if (mode != "call") continue;
    // Called on its own prototype (or namespace) without arguments, it fails under its binding name.
    const std::string owner = path.substr(0, path.rfind('.'));
    clearLog();
    run(path + ".call(" + owner + ")");
    const Lines got = lines();
    ASSERT_FALSE(got.empty()) << path;
    EXPECT_EQ(got.back(), "E/ [ERROR] Failed to invoke " + binding) << path;
  }
  EXPECT_GT(rows, 0);
}

}  // namespace
