// Octree settings, boxes and the octree driven from script: raw against forwarding settings and the hold
// on the activated octree, box construction from corners or a centred box, centre, containment of points
// and boxes and overlap checked against the same tests computed here, refusals of values that are not
// settings or boxes, and the visibility query filling the script array it is given.
#include <cmath>
#include <limits>
#include <string>

#include "SceneRootRig.h"
#include "bindings/auto/jsb_scene_auto_module.h"
#include "bindings/jswrapper/MappingUtils.h"
#include "geometry/Frustum.h"
#include "scene/BBox.h"
#include "scene/Camera.h"
#include "scene/Model.h"
#include "scene/Octree.h"

namespace {

using namespace ::qn::test;

using qn::Vec3;
using qn::scene::BBox;
using qn::scene::Octree;
using qn::scene::OctreeInfo;

class OctreeBindings : public RiggedSceneTest {};

TEST_F(OctreeBindings, SettingsRawFieldsAndForwardingThroughTheActivatedOctree) {
  run("globalThis.i = new jsb.OctreeInfo(1); globalThis.o = new jsb.Octree();");
  auto* info = nativeOf<OctreeInfo>(run("i"));
  auto* tree = nativeOf<Octree>(run("o"));
  ASSERT_NE(info, nullptr);
  ASSERT_NE(tree, nullptr);
  EXPECT_TRUE(yes("i.enabled === false && i._enabled === false && i.depth === 8 && i._depth === 8"));
  EXPECT_EQ(info->getMinPos(), Vec3(-1024.F, -1024.F, -1024.F));
  EXPECT_EQ(info->getMaxPos(), Vec3(1024.F, 1024.F, 1024.F));
  EXPECT_EQ(nativeOf<Vec3>(run("i.minPos")), &info->getMinPos());
  EXPECT_EQ(nativeOf<Vec3>(run("i._maxPos")), &info->getMaxPos());

  // Raw vectors convert into the field (missing components kept); public ones into a zero vector.
  run("i._minPos = {x: 3};");
  EXPECT_EQ(info->getMinPos(), Vec3(3.F, -1024.F, -1024.F));
  run("i.minPos = {x: 3};");
  EXPECT_EQ(info->getMinPos(), Vec3(3.F, 0.F, 0.F));
  run("i._maxPos = 4; i.maxPos = 'x';");
  EXPECT_EQ(reported(), cat({converter("Convert parameter to Vec3 failed!"), failure("js_qn_scene_OctreeInfo__maxPos_set"),
                          converter("Convert parameter to Vec3 failed!"), failure("js_qn_scene_OctreeInfo_maxPos_set")}));
  EXPECT_EQ(info->getMaxPos(), Vec3(1024.F, 1024.F, 1024.F));

  // activate copies the settings into the octree; later public writes reach it, raw ones do not.
  run("i.enabled = true; i.activate(o);");
  EXPECT_EQ(info->getResource(), tree);
  EXPECT_TRUE(yes("o.isEnabled() === true && o.getMaxDepth() === 8"));
  EXPECT_EQ(tree->getMinPos(), Vec3(3.F, 0.F, 0.F));
  struct Step {
    const char* code;
    const char* check;  // on the settings and the octree afterwards
  };
  const Step steps[] = {
      {"i.depth = 5", "i.depth === 5 && o.getMaxDepth() === 5"},
      {"i._depth = 6", "i.depth === 6 && o.getMaxDepth() === 5"},
      {"i._enabled = false", "i.enabled === false && o.isEnabled() === true"},
      {"i.enabled = true; i.enabled = false", "i._enabled === false && o.isEnabled() === false"},
      {"i.maxPos = {x: 9, y: 9, z: 9}", "o.getMaxPos() === o.getMaxPos()"},
      {"i._minPos = {x: -7}", "o.getMinPos() !== i._minPos"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.code);
    run(std::string(s.code) + ";");
    EXPECT_TRUE(yes(s.check));
  }
  EXPECT_EQ(tree->getMaxPos(), Vec3(9.F, 9.F, 9.F));
  EXPECT_EQ(tree->getMinPos(), Vec3(3.F, 0.F, 0.F));
  EXPECT_EQ(nativeOf<Vec3>(run("o.getMinPos()")), &tree->getMinPos());
  EXPECT_EQ(reported(), Lines{});

  // The link holds the octree: collected only once unlinked.
  run("o = undefined;");
  collectAll();
  EXPECT_TRUE(se::NativePtrToObjectMap::contains(tree));
  run("i.depth = 3;");
  EXPECT_EQ(tree->getMaxDepth(), 3U);
  run("i.activate(null);");
  collectAll();
  EXPECT_FALSE(se::NativePtrToObjectMap::contains(tree));

  // What is not an octree is refused, the link kept.
  run("globalThis.o2 = new jsb.Octree(); i.activate(o2);");
  for (const char* bad : {"{}", "new jsb.OctreeInfo()", "3"}) {
    SCOPED_TRACE(bad);
    run(std::string("i.activate(") + bad + ");");
    EXPECT_EQ(reported(), failure("js_qn_scene_OctreeInfo_activate"));
    EXPECT_EQ(info->getResource(), nativeOf<Octree>(run("o2")));
  }
}

TEST_F(OctreeBindings, OctreeInitializeTakesOnlySettings) {
  run("globalThis.o = new jsb.Octree(); globalThis.i = new jsb.OctreeInfo(); i._depth = 4; i._enabled = true;");
  auto* tree = nativeOf<Octree>(run("o"));
  auto* info = nativeOf<OctreeInfo>(run("i"));
  ASSERT_NE(tree, nullptr);
  run("o.initialize(i);");
  EXPECT_TRUE(yes("o.getMaxDepth() === 4 && o.isEnabled() === true"));
  EXPECT_EQ(info->getResource(), nullptr);  // the settings are not linked by the octree
  for (const char* bad : {"null", "undefined", "{depth: 2}", "new jsb.Octree()", "new jsb.BBox()"}) {
    SCOPED_TRACE(bad);
    run(std::string("o.initialize(") + bad + ");");
    EXPECT_EQ(reported(), failure("js_qn_scene_Octree_initialize"));
    EXPECT_EQ(tree->getMaxDepth(), 4U);
  }
  // resize rebuilds the root cell over the new bounds.
  run("o.resize({x: -1, y: -1, z: -1}, {x: 1, y: 1, z: 1}, 2);");
  EXPECT_EQ(tree->getRoot()->getMax(), Vec3(1.F, 1.F, 1.F));
  EXPECT_EQ(tree->getMaxDepth(), 2U);
  run("o.setMaxDepth(6);");
  EXPECT_EQ(tree->getMaxDepth(), 6U);
  run("o.resize(1, {}, 3);");
  EXPECT_FALSE(reported().empty());
  EXPECT_EQ(tree->getMaxDepth(), 6U);
  EXPECT_EQ(tree->getRoot()->getMax(), Vec3(1.F, 1.F, 1.F));
  run("o.queryVisibility(null, {}, false);");
  EXPECT_EQ(reported(), count("js_qn_scene_Octree_queryVisibility", 3, 4));
}

TEST_F(OctreeBindings, BoxConstructionCentreContainmentAndOverlap) {
  // Construction forms.
  run("globalThis.a = new jsb.BBox(); globalThis.b = new jsb.BBox({x: 2, y: 1, z: 0}, {x: -1, y: 5, z: 2});"
      "globalThis.c = new jsb.BBox(new ns.AABB(1, 1, 1, 2, 2, 2));");
  const BBox* a = nativeOf<BBox>(run("a"));
  const BBox* b = nativeOf<BBox>(run("b"));
  const BBox* c = nativeOf<BBox>(run("c"));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(a->min, Vec3());
  EXPECT_EQ(a->max, Vec3());
  EXPECT_EQ(b->min, Vec3(2.F, 1.F, 0.F));  // corners kept as given
  EXPECT_EQ(b->max, Vec3(-1.F, 5.F, 2.F));
  EXPECT_EQ(c->min, Vec3(-1.F, -1.F, -1.F));
  EXPECT_EQ(c->max, Vec3(3.F, 3.F, 3.F));
  EXPECT_EQ(nativeOf<Vec3>(run("c.min")), &c->min);
  run("new jsb.BBox(1, 2, 3);");
  EXPECT_EQ(reported(), cat({{"[SE_ERROR]  (bindings/auto/jsb_scene_auto, #): Illegal arguments for construction of BBox"},
                          {"E/ [ERROR] Failed to invoke js_new_qn_scene_BBox"}}));
  run("globalThis.bad = new jsb.BBox(5, {});");
  EXPECT_FALSE(reported().empty());
  EXPECT_EQ(nativeOf<BBox>(run("bad")), nullptr);

  // Centre: a new vector per call.
  run("globalThis.box = new jsb.BBox({x: 0, y: 0, z: 0}, {x: 2, y: 4, z: 6});");
  EXPECT_EQ(*nativeOf<Vec3>(run("box.getCenter()")), Vec3(1.F, 2.F, 3.F));
  EXPECT_TRUE(yes("box.getCenter() !== box.getCenter()"));

  // Containment and overlap: each case computed here from the same corners.
  const BBox* box = nativeOf<BBox>(run("box"));
  auto inside = [&](const Vec3& p) {
    return p.x >= box->min.x && p.x <= box->max.x && p.y >= box->min.y && p.y <= box->max.y && p.z >= box->min.z &&
           p.z <= box->max.z;
  };
  const Vec3 points[] = {{1.F, 1.F, 1.F}, {2.F, 4.F, 6.F}, {0.F, 0.F, 0.F}, {2.0001F, 1.F, 1.F}, {-0.5F, 1.F, 1.F},
                         {1.F, 4.5F, 1.F}};
  for (const Vec3& p : points) {
    const std::string v = "{x: " + std::to_string(p.x) + ", y: " + std::to_string(p.y) + ", z: " + std::to_string(p.z) + "}";
    SCOPED_TRACE(v);
    EXPECT_EQ(yes("box.contain(" + v + ")"), inside(p));
    // A "Vec3"-like plain object and a box with both corners at the point agree.
    EXPECT_EQ(yes("box.contain(new jsb.BBox(" + v + ", " + v + "))"), inside(p));
  }
  struct BoxCase {
    Vec3 min;
    Vec3 max;
  };
  const BoxCase boxes[] = {
      {{0.F, 0.F, 0.F}, {2.F, 4.F, 6.F}},   // the same box
      {{0.5F, 1.F, 1.F}, {1.F, 2.F, 3.F}},  // inside
      {{1.F, 1.F, 1.F}, {3.F, 2.F, 2.F}},   // over one face
      {{2.F, 0.F, 0.F}, {3.F, 4.F, 6.F}},   // sharing a face only
      {{5.F, 0.F, 0.F}, {6.F, 1.F, 1.F}},   // apart on x
      {{-3.F, -3.F, -3.F}, {9.F, 9.F, 9.F}},  // around it
  };
  for (const BoxCase& k : boxes) {
    auto v3 = [](const Vec3& v) {
      return "{x: " + std::to_string(v.x) + ", y: " + std::to_string(v.y) + ", z: " + std::to_string(v.z) + "}";
    };
    const std::string other = "new jsb.BBox(" + v3(k.min) + ", " + v3(k.max) + ")";
    SCOPED_TRACE(other);
    const bool contains = inside(k.min) && inside(k.max);
    const bool overlaps = !(box->min.x > k.max.x || box->max.x < k.min.x || box->min.y > k.max.y ||
                            box->max.y < k.min.y || box->min.z > k.max.z || box->max.z < k.min.z);
    EXPECT_EQ(yes("box.contain(" + other + ")"), contains);
    EXPECT_EQ(yes("box.intersect(" + other + ")"), overlaps);
    // "intersect" reads the same corners from a plain record; "contain" takes only a "BBox" as a box and
    // reads a plain record as a point (its missing x, y, z are 0: the box's own minimum corner here).
    EXPECT_EQ(yes("box.intersect({min: " + v3(k.min) + ", max: " + v3(k.max) + "})"), overlaps);
    EXPECT_EQ(yes("box.contain({min: " + v3(k.min) + ", max: " + v3(k.max) + "})"), inside(Vec3()));
  }
  // A box is never tested as its minimum corner: this box's min lies inside, its max does not.
  EXPECT_TRUE(yes("box.contain({x: 1, y: 1, z: 1})"));
  EXPECT_FALSE(yes("box.contain(new jsb.BBox({x: 1, y: 1, z: 1}, {x: 9, y: 1, z: 1}))"));
  // NaN passes its axis.
  EXPECT_TRUE(yes("box.contain({x: NaN, y: 1, z: 1})"));
  EXPECT_EQ(reported(), Lines{});

  // Refusals: not objects, another class's object (the count was right: no count line); counts.
  for (const char* bad : {"3", "'1,1,1'", "new jsb.Octree()"}) {
    SCOPED_TRACE(bad);
    EXPECT_TRUE(run(std::string("box.contain(") + bad + ")").isUndefined());
    EXPECT_EQ(reported(), cat({converter("Convert parameter to Vec3 failed!"),
                            {"jsb: ERROR: File bindings/auto/jsb_scene_auto: Line: #, Function: js_qn_scene_BBox_contain__SWIG_0",
                             "Error processing arguments",
                             "E/ [ERROR] Failed to invoke js_qn_scene_BBox_contain"}}));
  }
  // A point given as a Proxy or with getters is read through them, as script would read it.
  EXPECT_TRUE(yes("box.contain(new Proxy({}, {get: (t, k) => (k === 'x' || k === 'y' || k === 'z') ? 1 : undefined}))"));
  EXPECT_FALSE(yes("box.contain({get x() { return 7; }, y: 1, z: 1})"));
  EXPECT_EQ(reported(), Lines{});
  for (const char* bad : {"3", "null", "new jsb.Octree()"}) {
    SCOPED_TRACE(bad);
    EXPECT_TRUE(run(std::string("box.intersect(") + bad + ")").isUndefined());
    EXPECT_EQ(reported(), failure("js_qn_scene_BBox_intersect"));
  }
  run("box.contain(); box.intersect(box, box);");
  EXPECT_EQ(reported(), cat({{"[SE_ERROR]  (bindings/auto/jsb_scene_auto, #): wrong number of arguments: 0",
                           "E/ [ERROR] Failed to invoke js_qn_scene_BBox_contain"},
                          count("js_qn_scene_BBox_intersect", 2, 1)}));
  // Collected with its script object (a shared pointer owns it).
  run("box = undefined;");
  collectAll();
  EXPECT_FALSE(se::NativePtrToObjectMap::contains(const_cast<BBox*>(box)));
}

TEST_F(OctreeBindings, QueryVisibilityFillsTheGivenArray) {
  // Three models in a line on x; an orthographic frustum that sees x in [-2, 2] only.
  run("globalThis.o = new jsb.Octree(); globalThis.i = new jsb.OctreeInfo(); i.enabled = true; i.activate(o);"
      "globalThis.cam = jsb.Root.getInstance().createCamera();"
      "globalThis.ms = [-10, 0, 1].map(x => { const n = new jsb.Node('m'); const m = new jsb.Model(); m.node = n;"
      "  m.enabled = true; m.visFlags = 0xFFFFFFFF;"
      "  m.createBoundingShape({x: x - 0.5, y: -0.5, z: -0.5}, {x: x + 0.5, y: 0.5, z: 0.5}); o.insert(m); return m; });");
  qn::geometry::Frustum frustum;
  qn::geometry::Frustum::createOrthographic(&frustum, 4.F, 4.F, -10.F, 10.F, qn::Mat4::IDENTITY);
  se::Value fv;
  ASSERT_TRUE(qn::kit::toScript(frustum, &fv, nullptr, &qn::scene_bindings::kSceneModule));
  setGlobal("fr", fv);
  // The array given last is emptied, then filled with the models the frustum sees.
  run("globalThis.out = ['stale', 1, 2, 3, 4]; o.queryVisibility(cam, fr, false, out);");
  EXPECT_EQ(num("out.length"), 2);
  EXPECT_TRUE(yes("out.includes(ms[1]) && out.includes(ms[2]) && !out.includes(ms[0])"));
  // Shadow queries only see models that cast shadows.
  run("ms[1].castShadow = true; o.queryVisibility(cam, fr, true, out);");
  EXPECT_TRUE(yes("out.length === 1 && out[0] === ms[1]"));
  // Without a camera nothing is seen.
  run("o.queryVisibility(null, fr, false, out);");
  EXPECT_TRUE(yes("out.length === 0"));
  EXPECT_EQ(reported(), Lines{});
  // A frustum or a result list that cannot convert: refused, the array untouched, the engine not called.
  run("out.push('kept'); o.queryVisibility(cam, 5, false, out); o.queryVisibility(cam, fr, false, {});"
      "o.queryVisibility(cam, fr, false, undefined);");
  const Lines got = reported();
  EXPECT_FALSE(got.empty());
  EXPECT_EQ(std::count(got.begin(), got.end(), "E/ [ERROR] Failed to invoke js_qn_scene_Octree_queryVisibility"), 3);
  EXPECT_TRUE(yes("out.length === 1 && out[0] === 'kept'"));
  run("ms.forEach(m => o.remove(m));");
  run("o.queryVisibility(cam, fr, false, out);");
  EXPECT_TRUE(yes("out.length === 0"));
}

}  // namespace
