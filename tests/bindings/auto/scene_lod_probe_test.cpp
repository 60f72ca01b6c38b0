// Level of detail and reflection probes driven from script: level defaults and model lists, group
// operations with 8-bit indices at and past the end, locked levels copied out, the visible level against a
// camera, refusals of missing objects; probe setters before and after initialize, the face check,
// "renderArea" and "reflect" by value.
#include <string>

#include "SceneRootRig.h"
#include "bindings/jswrapper/MappingUtils.h"
#include "core/scene-graph/Node.h"
#include "geometry/AABB.h"
#include "math/Vec2.h"
#include "scene/Camera.h"
#include "scene/LODGroup.h"
#include "scene/Model.h"
#include "scene/ReflectionProbe.h"

namespace {

using namespace ::qn::test;

using qn::Vec3;
using qn::scene::LODData;
using qn::scene::LODGroup;
using qn::scene::ReflectionProbe;

class LodBindings : public RiggedSceneTest {};

TEST_F(LodBindings, LevelsStartEmptyAndListTheirModels) {
  run("globalThis.d = new jsb.LODData(7); globalThis.m = new jsb.Model(); globalThis.k = new jsb.Model();");
  auto* data = nativeOf<LODData>(run("d"));
  auto* m = nativeOf<qn::scene::Model>(run("m"));
  ASSERT_NE(data, nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(data->getRefCount(), 1U);
  EXPECT_TRUE(yes("d.screenUsagePercentage === 1 && Array.isArray(d.models) && d.models.length === 0"));
  run("d.screenUsagePercentage = 0.3;");
  EXPECT_FLOAT_EQ(data->getScreenUsagePercentage(), 0.3F);
  const uint32_t refs = m->getRefCount();
  // The same model twice: listed twice, two references; erase removes the first entry only.
  run("d.addModel(m); d.addModel(k); d.addModel(m);");
  EXPECT_EQ(m->getRefCount(), refs + 2);
  EXPECT_TRUE(yes("d.models.length === 3 && d.models[0] === m && d.models[1] === k && d.models[2] === m"));
  EXPECT_TRUE(yes("d.models !== d.models"));  // a new array each time
  run("d.eraseModel(m);");
  EXPECT_TRUE(yes("d.models.length === 2 && d.models[0] === k && d.models[1] === m"));
  EXPECT_EQ(m->getRefCount(), refs + 1);
  EXPECT_EQ(reported(), Lines{});
  // A missing model is refused: the level would hold a null the engine draws through.
  for (const char* bad : {"null", "undefined", "{}"}) {
    SCOPED_TRACE(bad);
    run(std::string("d.addModel(") + bad + ");");
    EXPECT_EQ(reported(), failure("js_qn_scene_LODData_addModel"));
    EXPECT_EQ(data->getModels().size(), 2U);
  }
  run("d.addModel();");
  EXPECT_EQ(reported(), count("js_qn_scene_LODData_addModel", 0, 1));
  run("d.clearModels(); d.clearModels();");
  EXPECT_TRUE(yes("d.models.length === 0"));
  EXPECT_EQ(m->getRefCount(), refs);
  run("d.clearModels(1);");
  EXPECT_EQ(reported(), count("js_qn_scene_LODData_clearModels", 1, 0));
}

TEST_F(LodBindings, GroupIndicesWrapToEightBitsAtAndPastTheEnd) {
  run("globalThis.g = new jsb.LODGroup(); globalThis.L = [0, 1, 2, 3].map(() => new jsb.LODData());");
  auto* group = nativeOf<LODGroup>(run("g"));
  ASSERT_NE(group, nullptr);
  EXPECT_TRUE(yes("g.enabled === true && g.objectSize === 1 && g.lodCount === 0 && g.node === null && "
                  "g.scene === null && g.lodDataArray.length === 0"));
  // Which level sits where, as indices into L.
  auto order = [&]() {
    return str("g.lodDataArray.map(x => L.indexOf(x)).join(',')");
  };
  struct Step {
    const char* code;
    const char* order;
  };
  const Step steps[] = {
      {"g.insertLOD(0, L[0])", "0"},
      {"g.insertLOD(5, L[1])", "0,1"},       // past the end: appended
      {"g.insertLOD(256, L[2])", "2,0,1"},   // 256 wraps to 0: at the front
      {"g.insertLOD(2.7, L[3])", "2,0,3,1"}, // truncated toward zero
      {"g.updateLOD(4, L[0])", "2,0,3,1"},   // at the end: nothing
      {"g.updateLOD(257, L[1])", "2,1,3,1"}, // 257 wraps to 1
      {"g.eraseLOD(4)", "2,1,3,1"},          // at the end: nothing
      {"g.eraseLOD(-253)", "2,1,3"},         // -253 wraps to 3, the last level
      {"g.eraseLOD(0)", "1,3"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.code);
    run(std::string(s.code) + ";");
    EXPECT_EQ(order(), s.order);
    EXPECT_EQ(num("g.lodCount"), static_cast<double>(group->getLodDataArray().size()));
  }
  // Missing levels are refused.
  for (const char* code : {"g.insertLOD(0, null)", "g.updateLOD(0, undefined)", "g.insertLOD(1, {})"}) {
    SCOPED_TRACE(code);
    reported();
    run(std::string(code) + ";");
    EXPECT_EQ(reported().size(), 3U);
    EXPECT_EQ(order(), "1,3");
  }
  run("g.insertLOD(0);");
  EXPECT_EQ(reported(), count("js_qn_scene_LODGroup_insertLOD", 1, 2));
  run("g.clearLODs();");
  EXPECT_EQ(group->getLodCount(), 0U);
  EXPECT_TRUE(yes("L[1] instanceof jsb.LODData"));

  // The count reads its low 8 bits.
  for (int i = 0; i < 256; ++i) group->insertLOD(0, new LODData());
  EXPECT_EQ(num("g.lodCount"), 0);
  group->clearLODs();
}

TEST_F(LodBindings, LockedLevelsCopiedAndTheVisibleLevelNeedsACamera) {
  run("globalThis.g = new jsb.LODGroup();");
  auto* group = nativeOf<LODGroup>(run("g"));
  ASSERT_NE(group, nullptr);
  EXPECT_TRUE(yes("g.getLockedLODLevels() instanceof Uint8Array && g.getLockedLODLevels().length === 0"));
  run("g.lockLODLevels([1, 200]); globalThis.a = g.getLockedLODLevels();");
  EXPECT_TRUE(yes("a instanceof Uint8Array && a.length === 2 && a[0] === 1 && a[1] === 200"));
  EXPECT_TRUE(yes("g.isLockLevelChanged()"));
  run("g.resetLockChangeFlag(); g.lockLODLevels([1, 200]);");
  EXPECT_FALSE(group->isLockLevelChanged());  // the same list changes nothing
  run("g.lockLODLevels(new Int32Array([3]));");
  EXPECT_TRUE(group->isLockLevelChanged());
  // The copy handed out earlier does not follow; writing it does not reach the group.
  run("a[0] = 9;");
  EXPECT_TRUE(yes("a[1] === 200 && g.getLockedLODLevels().length === 1 && g.getLockedLODLevels()[0] === 3"));
  EXPECT_EQ(reported(), Lines{});
  run("g.lockLODLevels(5);");
  EXPECT_FALSE(reported().empty());
  EXPECT_EQ(group->getLockedLODLevels(), std::vector<uint8_t>{3});

  // Node, bounds centre and scene.
  run("globalThis.n = new jsb.Node('lod'); g.node = n; g.node = n; g.localBoundaryCenter = {x: 1};"
      "g.objectSize = 2;");
  EXPECT_EQ(group->getNode(), nativeOf<qn::Node>(run("n")));
  EXPECT_TRUE(yes("g.node === n"));
  EXPECT_EQ(group->getLocalBoundaryCenter(), Vec3(1.F, 0.F, 0.F));
  EXPECT_EQ(nativeOf<Vec3>(run("g.localBoundaryCenter")), &group->getLocalBoundaryCenter());
  run("g.localBoundaryCenter = 1;");
  EXPECT_EQ(reported(), cat({converter("Convert parameter to Vec3 failed!"),
                          failure("js_qn_scene_LODGroup_localBoundaryCenter_set")}));
  run("globalThis.rs = jsb.Root.getInstance().createScene({name: 'lod'}); g.attachToScene(rs);");
  EXPECT_TRUE(yes("g.scene === rs"));
  run("g.attachToScene(undefined);");
  EXPECT_TRUE(yes("g.scene === null"));

  // No levels: -1. Without a camera the visible level is refused, never measured through null.
  run("globalThis.cam = jsb.Root.getInstance().createCamera();");
  EXPECT_EQ(num("g.getVisibleLODLevel(cam)"), -1);
  for (const char* bad : {"null", "undefined", "{}"}) {
    SCOPED_TRACE(bad);
    EXPECT_TRUE(run(std::string("g.getVisibleLODLevel(") + bad + ")").isUndefined());
    EXPECT_EQ(reported(), failure("js_qn_scene_LODGroup_getVisibleLODLevel"));
  }
  // An orthographic camera measures the object's size: the first level whose threshold is reached.
  run("globalThis.L = [0.9, 0.5, 0.1].map(u => { const d = new jsb.LODData(); d.screenUsagePercentage = u; return d; });"
      "L.forEach((d, i) => g.insertLOD(i, d));");
  auto* camera = nativeOf<qn::scene::Camera>(run("cam"));
  ASSERT_NE(camera, nullptr);
  camera->setProjectionType(qn::scene::CameraProjection::ORTHO);
  camera->update(true);
  const float usage = group->getScreenUsagePercentage(camera);
  int expected = -1;
  const float thresholds[] = {0.9F, 0.5F, 0.1F};
  for (int i = 0; i < 3 && expected < 0; ++i) {
    if (thresholds[i] <= usage) expected = i;
  }
  EXPECT_EQ(num("g.getVisibleLODLevel(cam)"), expected);
  EXPECT_EQ(reported(), Lines{});
}

class ProbeBindings : public RiggedSceneTest {};

TEST_F(ProbeBindings, ConstructionAndDirectFields) {
  run("globalThis.p = new jsb.ReflectionProbe(7);");
  auto* probe = nativeOf<ReflectionProbe>(run("p"));
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(num("p.getProbeId()"), 7);
  EXPECT_TRUE(yes("p.probeType === 0 && p.resolution === 256 && p.boundingBox === null && p.camera === null && "
                  "p.node === null && p.validate() === false && p.needRender() === false"));
  run("new jsb.ReflectionProbe();");
  EXPECT_EQ(reported(), cat({{"[SE_ERROR]  (bindings/auto/jsb_scene_auto, #): wrong number of arguments: 0, was expecting 1"},
                          {"E/ [ERROR] Failed to invoke js_new_qn_scene_ReflectionProbe"}}));
  // Fields written directly, nothing else changed.
  run("p.probeType = 1; p.visibility = 3; p.setNeedRender(1);");
  EXPECT_EQ(probe->getProbeType(), 1);
  EXPECT_EQ(probe->getCamera(), nullptr);
  EXPECT_EQ(probe->getVisibility(), 3U);
  EXPECT_TRUE(yes("p.needRender() === true"));
  run("p.setNeedRender(undefined);");
  EXPECT_TRUE(yes("p.needRender() === false"));
  run("p.resolution = 128;");
  EXPECT_EQ(probe->getResolution(), 128);
  // renderArea of a cube probe: the resolution, as a new vector each call.
  run("globalThis.r = p.renderArea(); p.probeType = 0;");
  run("globalThis.r2 = p.renderArea();");
  EXPECT_EQ(*nativeOf<qn::Vec2>(run("r2")), qn::Vec2(128.F, 128.F));
  EXPECT_TRUE(yes("r !== r2"));
  EXPECT_TRUE(run("p.packBackgroundColor()").isUndefined());
  EXPECT_EQ(reported(), Lines{});
}

TEST_F(ProbeBindings, SettersBeforeAndAfterInitialize) {
  run("globalThis.p = new jsb.ReflectionProbe(1);");
  auto* probe = nativeOf<ReflectionProbe>(run("p"));
  ASSERT_NE(probe, nullptr);
  // Before initialize there is no camera, node or box: the probe keeps its own values only.
  run("p.clearFlag = 7; p.backgroundColor = {x: 0.5, w: 0.25}; p.size = {x: 1, y: 2, z: 3};");
  EXPECT_EQ(probe->getClearFlag(), 7U);
  EXPECT_EQ(probe->getBackgroundColor(), (qn::gfx::Color{0.5F, 0.F, 0.F, 0.25F}));
  EXPECT_EQ(probe->getSize(), Vec3(1.F, 2.F, 3.F));
  EXPECT_EQ(probe->getBoundingBoxObject(), nullptr);
  EXPECT_EQ(probe->getCamera(), nullptr);
  // A face outside the cube is refused; a face without a camera does nothing.
  run("p.updateCameraDir(6); p.updateCameraDir(-1);");
  EXPECT_EQ(reported(), cat({{"E/ [warn] js_qn_scene_ReflectionProbe_updateCameraDir: face outside 0-5; nothing done"},
                          failure("js_qn_scene_ReflectionProbe_updateCameraDir"),
                          {"E/ [warn] js_qn_scene_ReflectionProbe_updateCameraDir: face outside 0-5; nothing done"},
                          failure("js_qn_scene_ReflectionProbe_updateCameraDir")}));
  run("p.updateCameraDir(5);");
  EXPECT_EQ(reported(), Lines{});

  // initialize makes the camera and the box from the values stored so far.
  run("globalThis.n = new jsb.Node('probe'); n.setWorldPosition(4, 5, 6); globalThis.cn = new jsb.Node('cam');"
      "p.initialize(n, cn);");
  qn::scene::Camera* camera = probe->getCamera();
  ASSERT_NE(camera, nullptr);
  ASSERT_NE(probe->getBoundingBoxObject(), nullptr);
  EXPECT_EQ(camera->getClearFlag(), 7U);
  EXPECT_EQ(camera->getClearColor(), (qn::gfx::Color{0.5F, 0.F, 0.F, 0.25F}));
  EXPECT_TRUE(yes("p.node === n && p.getCameraNode() === cn && p.camera !== null"));
  // After initialize the setters reach the camera and the box too.
  run("p.clearFlag = 3; p.backgroundColor = {y: 1}; p.size = {x: 1, y: 2, z: 3};");
  EXPECT_EQ(camera->getClearFlag(), 3U);
  EXPECT_EQ(camera->getClearColor(), (qn::gfx::Color{0.F, 1.F, 0.F, 0.F}));
  EXPECT_EQ(probe->getBoundingBoxObject()->center, Vec3(4.F, 5.F, 6.F));
  EXPECT_EQ(probe->getBoundingBoxObject()->halfExtents, Vec3(1.F, 2.F, 3.F));
  EXPECT_TRUE(yes("p.boundingBox instanceof ns.AABB && p.boundingBox === p.boundingBox"));
  // Views of the probe's own size and colour.
  EXPECT_EQ(nativeOf<Vec3>(run("p.size")), &probe->getSize());
  EXPECT_EQ(nativeOf<qn::gfx::Color>(run("p.backgroundColor")), &probe->getBackgroundColor());
  run("p.size = 2;");
  EXPECT_EQ(reported(), cat({converter("Convert parameter to Vec3 failed!"), failure("js_qn_scene_ReflectionProbe_size_set")}));
  EXPECT_EQ(probe->getSize(), Vec3(1.F, 2.F, 3.F));
  // The clear flag reads back through a signed 32-bit value.
  run("p.clearFlag = 0xFFFFFFFF;");
  EXPECT_EQ(num("p.clearFlag"), -1);
  run("p.updateCameraDir(2);");
  EXPECT_EQ(reported(), Lines{});
  run("p.initialize(n);");
  EXPECT_EQ(reported(), count("js_qn_scene_ReflectionProbe_initialize", 1, 2));
  run("p.destroy();");
}

TEST_F(ProbeBindings, ReflectIsAValueComputedByTheEngine) {
  struct Case {
    const char* args;
    Vec3 expected;
  };
  const Case cases[] = {
      {"{x: 0, y: 5, z: 0}, {x: 0, y: 2, z: 0}, 1", Vec3(0.F, -3.F, 0.F)},
      {"{x: 0, y: 1, z: 0}, {x: 0, y: 2, z: 0}, 1", Vec3(0.F, 1.F, 0.F)},
      {"{x: 3, y: 0, z: 0}, {x: 1, y: 0, z: 0}, 0", Vec3(-3.F, 0.F, 0.F)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    run(std::string("globalThis.v = jsb.ReflectionProbe.reflect(") + c.args + ");");
    const Vec3* v = nativeOf<Vec3>(run("v"));
    ASSERT_NE(v, nullptr);
    EXPECT_NEAR(v->x, c.expected.x, 1e-5);
    EXPECT_NEAR(v->y, c.expected.y, 1e-5);
    EXPECT_NEAR(v->z, c.expected.z, 1e-5);
  }
  EXPECT_TRUE(yes("jsb.ReflectionProbe.reflect({}, {y: 1}, 0) !== jsb.ReflectionProbe.reflect({}, {y: 1}, 0)"));
  EXPECT_EQ(reported(), Lines{});
  run("jsb.ReflectionProbe.reflect(1, {y: 1}, 0);");
  EXPECT_EQ(reported(), cat({converter("Convert parameter to Vec3 failed!"),
                          failure("js_qn_scene_ReflectionProbe_reflect_static")}));
  run("jsb.ReflectionProbe.reflect({}, {y: 1});");
  EXPECT_EQ(reported(), count("js_qn_scene_ReflectionProbe_reflect_static", 2, 3));
}

}  // namespace
