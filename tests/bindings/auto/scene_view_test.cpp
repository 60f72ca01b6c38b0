// Scenes, scene globals, the root, render scenes, render windows and cameras driven from script: their
// construction, properties reaching the native objects, records converted from plain objects, the refusals
// of missing objects and out-of-table exposure steps, and ownership after a forced collection.
#include <cmath>
#include <string>
#include <vector>

#include "bindings/manual/jsb_conversions_scene.h"

#include "SceneModuleRig.h"
#include "core/Root.h"
#include "core/scene-graph/Scene.h"
#include "core/scene-graph/SceneGlobals.h"
#include "geometry/Frustum.h"
#include "scene/Camera.h"
#include "scene/Fog.h"
#include "scene/RenderScene.h"
#include "scene/RenderWindow.h"
#include "scene/SphereLight.h"

namespace {

using namespace ::qn::test;
// Its own scope: the helpers below keep their short names beside another source's in a unity batch.
namespace scene_view_test {

using ViewBindings = SceneModuleTest;

template <typename T>
T* nativeOf(const se::Value& v) {
  return v.isObject() ? static_cast<T*>(v.toObject()->getPrivateData()) : nullptr;
}

TEST_F(ViewBindings, ScenesAndSceneGlobalsRoundTripTheirSettings) {
  struct Case {
    const char* expr;
    const char* name;
  };
  const Case scenes[] = {{"new jsb.Scene('level')", "level"}, {"new jsb.Scene(1)", "1"}, {"new jsb.Scene()", "New Node"}};
  for (const Case& c : scenes) {
    SCOPED_TRACE(c.expr);
    se::Value v = run(c.expr);
    ASSERT_NE(nativeOf<qn::Scene>(v), nullptr);
    EXPECT_EQ(nativeOf<qn::Scene>(v)->getName(), c.name);
  }
  se::Value sv = run("globalThis.s = new jsb.Scene('s'); globalThis.g = new jsb.SceneGlobals(1, 2); s");
  qn::Scene* scene = nativeOf<qn::Scene>(sv);
  EXPECT_TRUE(yes("s.getRenderScene() === null && s.getSceneGlobals() !== null && !s.autoReleaseAssets"));
  run("s.autoReleaseAssets = true; s.setSceneGlobals(g); g.bakedWithHighpLightmap = true;");
  EXPECT_TRUE(scene->isAutoReleaseAssets());
  EXPECT_EQ(scene->getSceneGlobals(), nativeOf<qn::SceneGlobals>(run("g")));
  EXPECT_TRUE(scene->getSceneGlobals()->getBakedWithHighpLightmap());
  EXPECT_TRUE(yes("s.getSceneGlobals() === g && g.bakedWithHighpLightmap && !g.bakedWithStationaryMainLight"));

  // The settings objects come with their classes; a settings object set to null reads null.
  EXPECT_TRUE(yes("g.getFogInfo() instanceof jsb.FogInfo && g.getFogInfo() === g.getFogInfo()"));
  EXPECT_TRUE(yes("g.getShadowsInfo() instanceof jsb.ShadowsInfo && g.getSkyboxInfo() instanceof jsb.SkyboxInfo"));
  run("globalThis.fog = g.getFogInfo(); g.setFogInfo(null);");
  EXPECT_EQ(scene->getSceneGlobals()->getFogInfo(), nullptr);
  EXPECT_TRUE(yes("g.getFogInfo() === null"));
  run("g.setFogInfo(fog);");
  EXPECT_TRUE(yes("g.getFogInfo() === fog"));
  EXPECT_EQ(lines(), Lines{});

  // _activate takes zero or one argument; activating scene globals needs a scene.
  run("s._activate(1, 2);");
  EXPECT_FALSE(lines().empty());
  run("g.activate(null);");
  EXPECT_EQ(lines(), failure("js_qn_SceneGlobals_activate"));
}

TEST_F(ViewBindings, AScriptMadeRootIsTheInstanceUntilCollectedAndASecondOneSurvivesTheFirst) {
  ASSERT_EQ(qn::Root::getInstance(), nullptr);
  EXPECT_TRUE(yes("jsb.Root.getInstance() === null"));
  run("new jsb.Root();");
  EXPECT_EQ(lines(), count("js_new_qn_Root", 0, 1));

  run("globalThis.r1 = new jsb.Root(null);");
  qn::Root* first = nativeOf<qn::Root>(run("r1"));
  EXPECT_EQ(qn::Root::getInstance(), first);
  EXPECT_TRUE(yes("jsb.Root.getInstance() === r1"));
  run("globalThis.r2 = new jsb.Root(null);");
  qn::Root* second = nativeOf<qn::Root>(run("r2"));
  EXPECT_EQ(qn::Root::getInstance(), second);
  EXPECT_TRUE(yes("jsb.Root.getInstance() === r2"));

  // The first root's end leaves the second one in place.
  run("r1 = undefined;");
  collectAll();
  EXPECT_EQ(qn::Root::getInstance(), second);
  EXPECT_TRUE(yes("jsb.Root.getInstance() === r2"));

  // Timing and plain stores.
  run("r2.fixedFPS = 30; r2.resetCumulativeTime();");
  EXPECT_EQ(second->getFixedFPS(), 30U);
  EXPECT_TRUE(yes("r2.fixedFPS === 30 && r2.cumulativeTime === 0 && r2.frameCount === 0 && r2.device === null &&"
                  " r2._device === null && r2.mainWindow === null && r2.windows.length === 0"));

  // Factories and destroyers: scenes listed by the root, cameras owned by script alone.
  run("globalThis.rs = r2.createScene({name: 'world'}); globalThis.cam = r2.createCamera();");
  auto* renderScene = nativeOf<qn::scene::RenderScene>(run("rs"));
  ASSERT_NE(renderScene, nullptr);
  EXPECT_EQ(renderScene->getName(), "world");
  EXPECT_EQ(renderScene->getRefCount(), 2U);  // the root's list and the script object
  EXPECT_EQ(nativeOf<qn::scene::Camera>(run("cam"))->getRefCount(), 1U);
  EXPECT_TRUE(yes("r2.scenes.length === 1 && r2.scenes[0] === rs && cam instanceof jsb.Camera"));
  run("r2.destroyScene(null); r2.destroyScene(new jsb.RenderScene()); r2.destroyWindow(null);"
      "r2.destroyModel(null); r2.destroyLight(null);");
  EXPECT_EQ(second->getScenes().size(), 1U);
  run("r2.destroyScene(rs);");
  EXPECT_TRUE(second->getScenes().empty());
  EXPECT_EQ(renderScene->getRefCount(), 1U);
  // A window id the host does not know, and id 0, give null.
  EXPECT_TRUE(yes("r2.createRenderWindowFromSystemWindow(0) === null && r2.createRenderWindowFromSystemWindow(77) === null"));
  EXPECT_EQ(lines(), Lines{});

  run("r2 = undefined; rs = undefined; cam = undefined;");
  collectAll();
  EXPECT_EQ(qn::Root::getInstance(), nullptr);
  EXPECT_TRUE(yes("jsb.Root.getInstance() === null"));
}

TEST_F(ViewBindings, RenderScenesKeepTheirListsAndRefuseMissingObjects) {
  se::Value v = run("globalThis.rs = new jsb.RenderScene(1, 2); globalThis.rs2 = new jsb.RenderScene(); rs");
  auto* rs = nativeOf<qn::scene::RenderScene>(v);
  ASSERT_NE(rs, nullptr);
  // Records: a plain object, a name of another kind, the record class itself.
  struct Case {
    const char* info;
    const char* result;
    const char* name;
  };
  const Case cases[] = {
      {"{}", "true", ""},
      {"{name: null}", "true", ""},
      {"{name: 12}", "true", "12"},
      {"(function() { var i = new jsb.IRenderSceneInfo(); i.name = 'made'; return i; })()", "true", "made"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.info);
    EXPECT_EQ(str(std::string("String(rs.initialize(") + c.info + "))"), c.result);
    EXPECT_EQ(rs->getName(), c.name);
    EXPECT_EQ(lines(), Lines{});
  }
  EXPECT_EQ(str("String(rs.initialize({name: true}))"), "undefined");
  EXPECT_EQ(lines(), failure("js_qn_scene_RenderScene_initialize"));

  // Model ids count per scene.
  EXPECT_EQ(str("[rs.generateModelId(), rs.generateModelId(), rs.generateModelId(), rs2.generateModelId()].join()"),
            "0,1,2,0");
  EXPECT_TRUE(yes("rs.getOctree() === null && rs.getMainLight() === null"));

  // Cameras in and out; each read of a list is a new array of the same objects.
  run("globalThis.cam = new jsb.Camera(null); rs.addCamera(cam);");
  EXPECT_EQ(rs->getCameras().size(), 1U);
  EXPECT_TRUE(yes("var a = rs.cameras, b = rs.cameras; a !== b && a.length === 1 && a[0] === cam && b[0] === cam"));
  run("rs.removeCamera(new jsb.Camera(null));");
  EXPECT_EQ(rs->getCameras().size(), 1U);
  run("rs.removeCamera(cam);");
  EXPECT_TRUE(rs->getCameras().empty());
  EXPECT_EQ(lines(), Lines{});

  // Adding nothing is refused before the engine sees it.
  const char* const adds[] = {"addCamera", "addLODGroup", "addDirectionalLight", "addSphereLight", "addSpotLight",
                              "addPointLight", "addRangedDirLight", "addModel"};
  for (const char* add : adds) {
    for (const char* arg : {"null", "undefined"}) {
      SCOPED_TRACE(std::string(add) + "(" + arg + ")");
      run(std::string("rs.") + add + "(" + arg + ");");
      EXPECT_EQ(lines(), failure(std::string("js_qn_scene_RenderScene_") + add));
    }
  }
  EXPECT_TRUE(rs->getCameras().empty() && rs->getModels().empty() && rs->getSphereLights().empty() &&
              rs->getLODGroups().empty());
  run("rs.isCulledByLod(cam);");
  EXPECT_EQ(lines(), count("js_qn_scene_RenderScene_isCulledByLod", 1, 2));

  // The script object's reference goes with it.
  rs->addRef();
  v.setUndefined();
  run("rs = undefined;");
  collectAll();
  EXPECT_EQ(rs->getRefCount(), 1U);
  rs->release();
}

TEST_F(ViewBindings, WindowDescriptionsAndWindowsCarryTheirFieldsAndCameras) {
  run("globalThis.info = new jsb.IRenderWindowInfo(5);");
  EXPECT_TRUE(yes("info.title === undefined && info.width === 0 && info.height === 0 && info.externalResLow === 0 &&"
                  " info.externalResHigh === 0 && info.externalFlag === 0 && info.swapchain === null"));
  run("info.externalResLow = null; info.title = 5; info.externalFlag = 4294967295; info.width = 800;");
  EXPECT_TRUE(yes("info.externalResLow === undefined && info.title === '5' && info.externalFlag === -1 && info.width === 800"));
  auto* info = nativeOf<qn::scene::IRenderWindowInfo>(run("info"));
  ASSERT_NE(info, nullptr);
  EXPECT_FALSE(info->hasExternalResLow);
  EXPECT_EQ(info->title, "5");
  EXPECT_EQ(info->width, 800U);

  // A window made by script: 1 by 1, cameras sorted and listed, extraction updating the enabled ones.
  se::Value wv = run("globalThis.win = new jsb.RenderWindow(); globalThis.c1 = new jsb.Camera(null);"
                     "globalThis.c2 = new jsb.Camera(null); c1.priority = 5; c2.priority = 1;"
                     "win.attachCamera(c1); win.attachCamera(c2); win");
  auto* win = nativeOf<qn::scene::RenderWindow>(wv);
  ASSERT_NE(win, nullptr);
  EXPECT_TRUE(yes("win.width === 1 && win.height === 1 && win.framebuffer === null && win.swapchain === null"));
  EXPECT_TRUE(yes("var l = win.cameras; l.length === 2 && l[0] === c2 && l[1] === c1 && win.cameras !== l"));
  auto* c1 = nativeOf<qn::scene::Camera>(run("c1"));
  const uint32_t before = c1->getUpdateCount();
  run("c1.enabled = true; globalThis.out = []; win.extractRenderCameras(out);");
  EXPECT_TRUE(yes("out.length === 0"));
  EXPECT_EQ(c1->getUpdateCount(), before + 1);
  run("win.extractRenderCameras({length: 1});");
  EXPECT_EQ(lines(), cat({{kNotAList}, failure("js_qn_scene_RenderWindow_extractRenderCameras")}));
  run("win.detachCamera(c1);");
  EXPECT_EQ(win->getCameras().size(), 1U);
  run("win.initialize(null);");
  EXPECT_EQ(lines(), count("js_qn_scene_RenderWindow_initialize", 1, 2));
}

TEST_F(ViewBindings, CameraExposureStepsProjectionFlagAndClearValues) {
  se::Value v = run("globalThis.cam = new jsb.Camera(null); cam");
  auto* cam = nativeOf<qn::scene::Camera>(v);
  ASSERT_NE(cam, nullptr);
  run("new jsb.Camera();");
  EXPECT_EQ(lines(), count("js_new_qn_scene_Camera", 0, 1));

  // Steps looked up in their tables; a step outside its table is refused and nothing is stored.
  struct Step {
    const char* set;
    const char* read;  // expression read back
    double value;
  };
  const Step steps[] = {
      {"cam.iso = 2", "cam.isoValue", 400.0},
      {"cam.aperture = 2.9", "cam.apertureValue", 2.2},
      {"cam.shutter = '7'", "cam.shutterValue", 1.0 / 125.0},
      {"cam.aperture = 19", "cam.apertureValue", 16.0},
      {"cam.iso = 0", "cam.isoValue", 100.0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.set);
    run(std::string(s.set) + ";");
    EXPECT_NEAR(run(s.read).toDouble(), s.value, 1e-5);
    EXPECT_EQ(lines(), Lines{});
  }
  EXPECT_TRUE(yes("cam.aperture === 19 && cam.shutter === 7 && cam.iso === 0"));
  EXPECT_NEAR(run("cam.exposure").toDouble(), 0.833333 / 32000.0, 1e-9);
  struct Refused {
    const char* set;
    const char* binding;
  };
  const Refused refused[] = {{"cam.iso = 4", "js_qn_scene_Camera_iso_set"},
                             {"cam.iso = -1", "js_qn_scene_Camera_iso_set"},
                             {"cam.shutter = 13", "js_qn_scene_Camera_shutter_set"},
                             {"cam.aperture = 23", "js_qn_scene_Camera_aperture_set"},
                             {"cam.aperture = 1e10", "js_qn_scene_Camera_aperture_set"}};
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.set);
    tryRun(std::string(r.set) + ";");
    EXPECT_EQ(lines(), failure(r.binding));
    EXPECT_EQ(cam->getAperture(), 19);
    EXPECT_EQ(cam->getShutter(), 7);
    EXPECT_EQ(cam->getIso(), 0);
    EXPECT_NEAR(cam->getExposure(), 0.833333F / 32000.F, 1e-9);
  }
  run("cam.ec = 3;");
  EXPECT_NEAR(cam->getExposure(), 0.833333F / 32000.F, 1e-9);

  // Each projection setter marks the projection dirty; the clear depth does not. (An update without a
  // node stops early, so the camera looks through one.)
  run("globalThis.eye = new jsb.Node('eye'); cam.node = eye;");
  EXPECT_TRUE(yes("cam.node === eye"));
  const char* const projection[] = {"cam.projectionType = 0", "cam.fovAxis = 1", "cam.fov = 1",
                                    "cam.nearClip = 0.5", "cam.farClip = 50", "cam.orthoHeight = 3"};
  for (const char* set : projection) {
    SCOPED_TRACE(set);
    cam->update(true);
    ASSERT_FALSE(cam->isProjectionDirty());
    run(std::string(set) + ";");
    EXPECT_TRUE(cam->isProjectionDirty());
  }
  cam->update(true);
  run("cam.clearDepth = 0.5;");
  EXPECT_FALSE(cam->isProjectionDirty());

  // The clear stencil through a float; the clear flags read back signed.
  struct Stencil {
    const char* value;
    uint32_t stored;
    const char* read;
  };
  const Stencil stencils[] = {{"-5", 0U, "0"}, {"3.7", 3U, "3"}, {"NaN", 0U, "0"},
                              {"1e12", 4294967295U, "4294967296"}, {"16777217", 16777216U, "16777216"}};
  for (const Stencil& s : stencils) {
    SCOPED_TRACE(s.value);
    run(std::string("cam.clearStencil = ") + s.value + ";");
    EXPECT_EQ(cam->getClearStencil(), s.stored);
    EXPECT_EQ(str("String(cam.clearStencil)"), s.read);
  }
  run("cam.clearFlag = 4294967295; cam.clearColor = {x: 0.5, y: 0.25, z: 1, w: 1};");
  EXPECT_TRUE(yes("cam.clearFlag === -1"));
  EXPECT_FLOAT_EQ(cam->getClearColor().x, 0.5F);
  EXPECT_FLOAT_EQ(cam->getClearColor().y, 0.25F);

  // forward and position reach the camera's vectors.
  run("cam.forward = {x: 1, y: 2, z: 0}; cam.position = {x: 4, y: 5, z: 6};");
  EXPECT_EQ(cam->getForward(), qn::Vec3(1.F, 2.F, 0.F));
  EXPECT_EQ(cam->getPosition(), qn::Vec3(4.F, 5.F, 6.F));
  // Read back as views of the camera's own vectors, one script object each while it lives.
  EXPECT_TRUE(yes("cam.forward === cam.forward && cam.forward instanceof jsb.Vec3"));
  EXPECT_EQ(nativeOf<qn::Vec3>(run("cam.forward")), &cam->getForward());
  EXPECT_EQ(nativeOf<qn::Vec3>(run("cam.position")), &cam->getPosition());

  // A destroyed camera keeps a frustum to read and write.
  run("globalThis.fr = cam.frustum; cam.destroy(); cam.frustum = fr;");
  EXPECT_NE(cam->getFrustum(), nullptr);
  EXPECT_TRUE(yes("cam.frustum !== null && typeof cam.frustum === 'object' && cam.geometryRenderer === undefined"));
  EXPECT_NEAR(run("jsb.Camera.getStandardExposureValue()").toDouble(), 2.604166729724966e-05, 1e-12);
  EXPECT_EQ(lines(), Lines{});

  // Camera descriptions: a plain object read by field, the record class copied whole.
  run("globalThis.n = new jsb.Node('eye'); cam.initialize({name: 'main', node: n, priority: 3, projection: 1});");
  EXPECT_EQ(cam->getName(), "main");
  EXPECT_EQ(cam->getPriority(), 3U);
  EXPECT_EQ(cam->getNode(), nativeOf<qn::Node>(run("n")));
  EXPECT_TRUE(yes("var i = new jsb.ICameraInfo(); i.projection === 0 && i.usage === 100 && i.cameraType === -1 && i.node === null"));
  EXPECT_EQ(lines(), Lines{});

  // Ownership: the script object holds the camera's one reference.
  cam->addRef();
  v.setUndefined();
  run("cam = undefined; fr = undefined;");
  collectAll();
  EXPECT_EQ(cam->getRefCount(), 1U);
  cam->release();
}

// A camera description is one record however script gives it: a plain object is read into a fresh record
// with the record's own defaults (orthographic, camera type -1, tracking type 0, usage 100), so it makes the
// camera that a jsb.ICameraInfo given the same fields makes. Target display and pipeline are optional.
TEST_F(ViewBindings, PlainObjectsAndCameraRecordsWithTheSameFieldsMakeTheSameCamera) {
  run("globalThis.eye = new jsb.Node('eye'); globalThis.win = new jsb.RenderWindow();");
  qn::scene::Camera* fromObject = nullptr;
  struct Case {
    const char* fields;
    qn::scene::CameraProjection projection;
    uint32_t priority;
    int32_t cameraType, trackingType, usage;
    bool node, window;
  };
  using P = qn::scene::CameraProjection;
  const Case cases[] = {
      {"{name: 'main'}", P::ORTHO, 0, -1, 0, 100, false, false},
      {"{name: 'main', projection: 1, node: eye, window: win, priority: 3}", P::PERSPECTIVE, 3, -1, 0, 100, true, true},
      {"{name: 'side', cameraType: 2, trackingType: 1, usage: 5, targetDisplay: 1, pipeline: 'forward'}", P::ORTHO, 0,
       2, 1, 5, false, false},
      {"{name: 'nulls', projection: null, priority: undefined, node: null}", P::ORTHO, 0, -1, 0, 100, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    run("globalThis.fromObject = new jsb.Camera(null); globalThis.fromRecord = new jsb.Camera(null);");
    fromObject = nativeOf<qn::scene::Camera>(run("fromObject"));
    auto* fromRecord = nativeOf<qn::scene::Camera>(run("fromRecord"));
    ASSERT_NE(fromObject, nullptr);
    ASSERT_NE(fromRecord, nullptr);
    const std::string fields = std::string("(") + c.fields + ")";
    EXPECT_TRUE(yes("fromObject.initialize(" + fields + ") === true"));
    EXPECT_TRUE(yes("fromRecord.initialize(Object.assign(new jsb.ICameraInfo(), " + fields + ")) === true"));
    EXPECT_EQ(lines(), Lines{});
    for (const qn::scene::Camera* cam : {fromObject, fromRecord}) {
      EXPECT_EQ(cam->getName(), run(fields + ".name").toString());
      EXPECT_EQ(cam->getProjectionType(), c.projection);
      EXPECT_EQ(cam->getPriority(), c.priority);
      EXPECT_EQ(cam->getCameraType(), c.cameraType);
      EXPECT_EQ(cam->getTrackingType(), c.trackingType);
      EXPECT_EQ(cam->getCameraUsage(), c.usage);
      EXPECT_EQ(cam->getNode(), c.node ? nativeOf<qn::Node>(run("eye")) : nullptr);
      EXPECT_EQ(cam->getWindow(), c.window ? nativeOf<qn::scene::RenderWindow>(run("win")) : nullptr);
    }
  }

  // The optional fields read undefined until set; undefined and null make them absent again. A pipeline is
  // text: a number gives its digits, a Boolean or an object is refused and leaves it present and empty.
  run("globalThis.info = new jsb.ICameraInfo();");
  auto* info = nativeOf<qn::scene::ICameraInfo>(run("info"));
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(yes("info.targetDisplay === undefined && info.pipeline === undefined && info.projection === 0"));
  EXPECT_FALSE(info->targetDisplay.has_value());
  EXPECT_FALSE(info->pipeline.has_value());
  struct Optional {
    const char* set;
    const char* read;  // true afterwards
    bool refused;
  };
  const Optional optionals[] = {
      {"info.targetDisplay = 0", "info.targetDisplay === 0", false},
      {"info.targetDisplay = 2", "info.targetDisplay === 2", false},
      {"info.targetDisplay = null", "info.targetDisplay === undefined", false},
      {"info.pipeline = ''", "info.pipeline === ''", false},
      {"info.pipeline = 'forward'", "info.pipeline === 'forward'", false},
      {"info.pipeline = undefined", "info.pipeline === undefined", false},
      {"info.pipeline = 5", "info.pipeline === '5'", false},
      {"info.pipeline = null", "info.pipeline === undefined", false},
      {"info.pipeline = true", "info.pipeline === ''", true},
      {"info.pipeline = {}", "info.pipeline === ''", true},
  };
  for (const Optional& o : optionals) {
    SCOPED_TRACE(o.set);
    tryRun(std::string(o.set) + ";");
    EXPECT_EQ(lines().empty(), !o.refused);
    EXPECT_TRUE(yes(o.read));
  }
  run("info.targetDisplay = 7; info.pipeline = 'deferred';");
  ASSERT_TRUE(info->targetDisplay.has_value());
  EXPECT_EQ(*info->targetDisplay, 7U);
  ASSERT_TRUE(info->pipeline.has_value());
  EXPECT_EQ(*info->pipeline, "deferred");

  // A description whose pipeline is no text is refused before the camera is touched.
  for (const char* bad : {"{name: 'refused', pipeline: true}", "{name: 'refused', pipeline: {}}"}) {
    SCOPED_TRACE(bad);
    EXPECT_TRUE(yes(std::string("fromObject.initialize(") + bad + ") === undefined"));
    EXPECT_EQ(lines(), failure("js_qn_scene_Camera_initialize"));
    EXPECT_EQ(fromObject->getName(), "nulls");
  }
}

}  // namespace scene_view_test
}  // namespace
