// Scene culling and the main light's cascades on the recording back end: one table of models and lights
// checked against the lists the scene data holds, with the octree on and off; the skybox first or the
// error logged; split distances, recompute thresholds, the fixed area, a map too small to render into, and
// casters removed from later cascades.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/LogCapture.h"
#include "RenderSceneRig.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "renderer/pipeline/SceneCulling.h"
#include "renderer/pipeline/shadow/CSMLayers.h"
#include "scene/Camera.h"
#include "scene/DirectionalLight.h"
#include "scene/LODGroup.h"
#include "scene/Octree.h"
#include "scene/PointLight.h"
#include "scene/RangedDirectionalLight.h"
#include "scene/RenderScene.h"
#include "scene/Shadow.h"
#include "scene/Skybox.h"
#include "scene/SphereLight.h"
#include "scene/SpotLight.h"

namespace qn {
namespace {

using pipeline::RenderObject;

// Order is kept, so comparing the result checks the sequence of the list as well as its members.
std::vector<const scene::Model*> modelsOf(const std::vector<RenderObject>& objects) {
  std::vector<const scene::Model*> out;
  for (const auto& o : objects) out.push_back(o.model);
  return out;
}

// Shared setup for the tests below. The rig is the first member and therefore destroyed last,
// after the references to the camera, models, nodes and groups have been released.
struct CullingScene {
  explicit CullingScene(bool octree) {
    // The octree is configured before the scene is created and before any model is added. Its box
    // of 200 units each way contains the caster placed at x = 150.
    if (octree) {
      IntrusivePtr<scene::OctreeInfo> info(new scene::OctreeInfo());
      info->setEnabled(true);
      info->setMinPos(Vec3(-200.F, -200.F, -200.F));
      info->setMaxPos(Vec3(200.F, 200.F, 200.F));
      info->setDepth(5);
      info->activate(rig.sceneData()->getOctree());
    }
    scene = rig.root().createScene({"culling"});
    scene->activate();
    camera = rig.makeCamera("culling-camera");
    camera->attachToScene(scene);
    scene->addCamera(camera.get());
    camera->getNode()->setWorldPosition(Vec3(0.F, 0.F, 20.F));
    camera->update(true);
  }
  // The camera leaves the scene before the root destroys it, while both are still alive.
  ~CullingScene() {
    camera->detachFromScene();
    rig.root().destroyScene(scene);
  }
  // The fixture keeps a reference of its own, so the raw pointer returned stays valid for the
  // whole test.
  scene::Model* add(IntrusivePtr<scene::Model> model) {
    scene->addModel(model.get());
    models.push_back(model);
    return model.get();
  }
  // Camera and scene are updated first, so that culling sees the transforms and settings changed
  // since the last call. Tests can therefore alter a light or model and simply call this again.
  void cull() {
    camera->update(true);
    scene->update(1);
    pipeline::cullPunctualLights(rig.pipeline.get(), camera.get());
    pipeline::cullScene(rig.pipeline.get(), camera.get());
  }
  pipeline::PipelineSceneData* data() { return rig.sceneData(); }

  test::SceneRig rig;
  scene::RenderScene* scene{nullptr};
  IntrusivePtr<scene::Camera> camera;
  std::vector<IntrusivePtr<scene::Model>> models;
  std::vector<IntrusivePtr<Node>> nodes;
  std::vector<IntrusivePtr<scene::LODGroup>> groups;
};

TEST(SceneCulling, ModelTableAgainstTheSceneDataLists) {
  for (bool octree : {false, true}) {
    SCOPED_TRACE(octree ? "octree" : "plain");
    CullingScene s(octree);
    // The mask is 1 | 4. Layer 2 shares no bit with it, while a model on 1 | 4 matches.
    s.camera->setVisibility(5);
    scene::Model* visible = s.add(test::makeModel(Vec3(0.F, 0.F, 0.F), Vec3(1.F, 1.F, 1.F), 1U));
    scene::Model* disabled = s.add(test::makeModel(Vec3(1.F, 0.F, 0.F), Vec3(1.F, 1.F, 1.F), 1U));
    disabled->setEnabled(false);
    // Casting is switched on here and for the model culled by its level of detail, so their
    // absence from the shadow lists below is due to being disabled or culled and not to a missing
    // flag.
    disabled->setCastShadow(true);
    scene::Model* lodCulled = s.add(test::makeModel(Vec3(-1.F, 0.F, 0.F), Vec3(1.F, 1.F, 1.F), 1U));
    lodCulled->setCastShadow(true);
    scene::Model* layers14 = s.add(test::makeModel(Vec3(0.F, 1.F, 0.F), Vec3(1.F, 1.F, 1.F), 1U | 4U));
    scene::Model* layer2 = s.add(test::makeModel(Vec3(0.F, -1.F, 0.F), Vec3(1.F, 1.F, 1.F), 2U));
    scene::Model* layer2Flags = s.add(test::makeModel(Vec3(0.F, -2.F, 0.F), Vec3(1.F, 1.F, 1.F), 2U));
    // The layer still fails the mask, but flag 4 is in it: one match out of the two is enough to
    // be listed.
    layer2Flags->setVisFlags(4);
    IntrusivePtr<scene::Model> noNodeModel(new scene::Model());
    noNodeModel->initialize();
    // With no node there is no layer to test, so the visibility flags alone admit this model.
    noNodeModel->setVisFlags(1);
    scene::Model* noNode = s.add(noNodeModel);
    scene::Model* unbounded = s.add(test::makeModel(Vec3(0.F, 0.F, -500.F), Vec3(1.F, 1.F, 1.F), 1U));
    // Without bounds there is nothing to test against the frustum, so the model is listed wherever
    // it stands.
    unbounded->setBounds(nullptr);
    // The camera is at z = 20 looking down -z, so z = 60 is behind it. The model is not rendered,
    // but as a caster it must still reach the shadow lists.
    scene::Model* behind = s.add(test::makeModel(Vec3(0.F, 0.F, 60.F), Vec3(1.F, 1.F, 1.F), 1U));
    behind->setCastShadow(true);
    scene::Model* farCaster = s.add(test::makeModel(Vec3(150.F, 0.F, 0.F), Vec3(1.F, 1.F, 1.F), 1U));
    farCaster->setCastShadow(true);

    // A level no screen usage reaches: the group's model is culled by its level of detail.
    IntrusivePtr<scene::LODGroup> group(new scene::LODGroup());
    IntrusivePtr<Node> groupNode(new Node("group"));
    group->setNode(groupNode.get());
    group->setObjectSize(1.F);
    IntrusivePtr<scene::LODData> level(new scene::LODData());
    level->setScreenUsagePercentage(10.F);
    level->addModel(lodCulled);
    group->insertLOD(0, level.get());
    s.scene->addLODGroup(group.get());

    // Lights: in reach, out of reach, baked, and a ranged directional light of each kind.
    std::vector<IntrusivePtr<scene::Light>> lights;
    // References to the light and its node are held outside the lambda, so both live through the
    // cull. Callers set the range afterwards and then call update, which brings the light up to
    // date before it is tested.
    auto place = [&](scene::Light* l, const Vec3& p) {
      IntrusivePtr<Node> node(new Node("light"));
      node->setWorldPosition(p);
      s.nodes.push_back(node);
      l->initialize();
      l->setNode(node.get());
      lights.emplace_back(l);
    };
    auto* spotNear = new scene::SpotLight();
    place(spotNear, Vec3(0.F, 0.F, 5.F));
    spotNear->setRange(3.F);
    spotNear->update();
    auto* spotBaked = new scene::SpotLight();
    place(spotBaked, Vec3(0.F, 0.F, 5.F));
    spotBaked->setRange(3.F);
    spotBaked->setBaked(true);
    spotBaked->update();
    auto* sphereFar = new scene::SphereLight();
    // With range 3 this light spans z = 77 to 83, wholly behind the camera.
    place(sphereFar, Vec3(0.F, 0.F, 80.F));
    sphereFar->setRange(3.F);
    sphereFar->update();
    auto* pointNear = new scene::PointLight();
    place(pointNear, Vec3(2.F, 0.F, 0.F));
    pointNear->setRange(1.F);
    pointNear->update();
    auto* rangedNear = new scene::RangedDirectionalLight();
    place(rangedNear, Vec3(0.F, 0.F, 0.F));
    rangedNear->update();
    auto* rangedFar = new scene::RangedDirectionalLight();
    place(rangedFar, Vec3(0.F, 0.F, 90.F));
    rangedFar->update();
    // The baked spot light and, below, the far ranged light are added ahead of the ones expected
    // to pass, so a rejected entry must not end the loop over its list.
    s.scene->addSpotLight(spotBaked);
    s.scene->addSpotLight(spotNear);
    s.scene->addSphereLight(sphereFar);
    s.scene->addPointLight(pointNear);
    s.scene->addRangedDirLight(rangedFar);
    s.scene->addRangedDirLight(rangedNear);

    s.cull();
    auto rendered = modelsOf(s.data()->getRenderObjects());
    // The octree path lists unbounded models first, then what the tree finds in its own order.
    std::vector<const scene::Model*> expected{visible, layers14, layer2Flags, noNode, unbounded};
    // The model without a node and the one without bounds lead the list here; the other three come
    // from the tree.
    if (octree) expected = {noNode, unbounded, visible, layers14, layer2Flags};
    if (octree) {
      // Only the part after the first two is sorted, by address, on both sides. The leading pair
      // is still compared in order, while the tree's own order does not matter.
      std::sort(rendered.begin() + 2, rendered.end());
      std::sort(expected.begin() + 2, expected.end());
    }
    EXPECT_EQ(rendered, expected);
    (void)layer2;
    const auto& objects = s.data()->getRenderObjects();
    const auto noNodeAt = std::find_if(objects.begin(), objects.end(), [&](const RenderObject& o) { return o.model == noNode; });
    ASSERT_NE(noNodeAt, objects.end());
    // A model without a node has no position to measure from, so its depth stays zero.
    EXPECT_EQ(noNodeAt->depth, 0.F);
    const auto visibleAt = std::find_if(objects.begin(), objects.end(), [&](const RenderObject& o) { return o.model == visible; });
    // The camera is at z = 20 and the model at the origin, which gives 20 - 0 = 20.
    EXPECT_FLOAT_EQ(visibleAt->depth, 20.F) << "along the camera's forward axis";
    const auto* layers = s.data()->getCSMLayers();
    // The visible models do not cast, and the disabled and detail-culled ones are dropped although
    // they do. That leaves the two casters outside the view, in the order they were added.
    EXPECT_EQ(modelsOf(layers->getCastShadowObjects()), (std::vector<const scene::Model*>{behind, farCaster}));
    EXPECT_EQ(modelsOf(layers->getLayerObjects()), (std::vector<const scene::Model*>{behind, farCaster}));
    // Lights are grouped by kind, spot before point before ranged directional, whatever order they
    // were created in.
    EXPECT_EQ(s.data()->getValidPunctualLights(),
              (std::vector<const scene::Light*>{spotNear, pointNear, rangedNear}));

    // The group and the lights are locals of this loop body and are released before the fixture,
    // so they leave the scene and the result lists first.
    s.scene->removeLODGroup(group.get());
    s.scene->removeSpotLights();
    s.scene->removeSphereLights();
    s.scene->removePointLights();
    s.scene->removeRangedDirLights();
    s.data()->clearRenderObjects();
    s.data()->clearValidPunctualLights();
  }
}

TEST(SceneCulling, SkyboxComesFirstOrItsAbsenceIsReported) {
  CullingScene s(false);
  scene::Model* model = s.add(test::makeModel(Vec3(), Vec3(1.F, 1.F, 1.F), 1U));
  s.camera->setVisibility(1);
  {
    test::LogCapture log;
    // Flag 8 asks for the skybox alone. With none set there is nothing to fill the background, so
    // the error is logged with the camera's name, and the scene's models are still listed.
    s.camera->setClearFlag(8);
    s.cull();
    EXPECT_EQ(modelsOf(s.data()->getRenderObjects()), (std::vector<const scene::Model*>{model}));
    const bool reported = log.contains("15100");
    const bool named = log.contains("culling-camera");
    EXPECT_TRUE(reported);
    EXPECT_TRUE(named);
  }
  {
    // A fresh capture in its own block sees only the messages of this cull. Flag 9 is 8 plus the
    // colour bit 1, so the colour clear covers the background.
    test::LogCapture log;
    s.camera->setClearFlag(9);
    s.cull();
    EXPECT_TRUE(log.lines().empty()) << "colour and skybox without a skybox: nothing to report";
  }
  // This model is behind the camera and is not added to the scene, so it can enter the list only
  // by way of the skybox.
  IntrusivePtr<scene::Model> skyModel = test::makeModel(Vec3(0.F, 0.F, 500.F), Vec3(1.F, 1.F, 1.F), 1U);
  scene::Skybox* skybox = s.data()->getSkybox();
  skybox->setModel(skyModel.get());
  // Enabled by its record: activation would build the real cube, which this scene does not need.
  IntrusivePtr<scene::SkyboxInfo> info(new scene::SkyboxInfo());
  info->_enabled = true;
  skybox->initialize(*info);
  s.camera->setClearFlag(8);
  s.cull();
  EXPECT_EQ(modelsOf(s.data()->getRenderObjects()), (std::vector<const scene::Model*>{skyModel.get(), model}));
  // The skybox belongs to the scene data, which outlives the local model, so it is disabled and
  // its model taken away before the test ends.
  info->_enabled = false;
  skybox->initialize(*info);
  skybox->setModel(nullptr);
  s.data()->clearRenderObjects();
}

// A main light with cascaded shadows over a camera looking down -z.
struct CascadeScene : CullingScene {
  CascadeScene() : CullingScene(false) {
    shadows = data()->getShadows();
    shadows->enabled = true;
    shadows->type = 1;
    shadows->size = Vec2(1024.F, 1024.F);
    data()->setCSMSupported(true);
    light = new scene::DirectionalLight();
    lightNode = new Node("sun");
    // Turning -90 degrees about x takes the -z axis to -y, so the light points straight down.
    lightNode->setWorldRotationFromEuler(-90.F, 0.F, 0.F);
    light->initialize();
    light->setNode(lightNode.get());
    light->setShadowEnabled(true);
    light->setShadowDistance(100.F);
    light->setCSMLayerLambda(0.75F);
    light->setCSMLevel(4);
    scene->addDirectionalLight(light.get());
    scene->setMainLight(light.get());
  }
  // This body runs before the base destructor destroys the scene, so the light is detached while
  // the scene still exists.
  ~CascadeScene() {
    scene->unsetMainLight(light.get());
    scene->removeDirectionalLight(light.get());
    shadows->enabled = false;
  }
  pipeline::CSMLayers* layers() { return data()->getCSMLayers(); }

  scene::Shadows* shadows{nullptr};
  IntrusivePtr<scene::DirectionalLight> light;
  IntrusivePtr<Node> lightNode;
};

TEST(CascadedShadowLayers, SplitDistancesAndWhenTheyAreRecomputed) {
  CascadeScene s;
  s.cull();
  // The first split blends a logarithmic and an even division of 0.1 to 100, weighted 0.75 to
  // 0.25. The ratio 100 / 0.1 = 1000 to the power 1/4 is about 5.623, giving 0.562 for the first
  // part, and the even part is 25.075. The result is 0.422 + 6.269, about 6.69.
  const float d1 = 0.75F * 0.1F * std::pow(1000.F, 0.25F) + 0.25F * (0.1F + 99.9F * 0.25F);
  auto* layers = s.layers();
  EXPECT_FLOAT_EQ(layers->getLayer(0)->getSplitCameraNear(), 0.1F);
  // The far end is stretched by 0.5 percent, to about 6.72, while the next cascade starts at 6.69,
  // so neighbours overlap a little and leave no gap.
  EXPECT_NEAR(layers->getLayer(0)->getSplitCameraFar(), d1 * 1.005F, 1e-4F);
  EXPECT_NEAR(layers->getLayer(1)->getSplitCameraNear(), d1, 1e-4F);
  // The last cascade ends exactly at the shadow distance, without the stretch.
  EXPECT_FLOAT_EQ(layers->getLayer(3)->getSplitCameraFar(), 100.F);
  EXPECT_FALSE(s.light->isCSMNeedUpdate());
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_GT(layers->getLayer(i)->getShadowCameraFar(), 0.F) << "every cascade has its light camera";
  }

  // Within 1.0 of the stored distance the splits stay; beyond it they follow.
  s.light->setShadowDistance(100.5F);
  s.cull();
  EXPECT_FLOAT_EQ(layers->getLayer(3)->getSplitCameraFar(), 100.F);
  s.light->setShadowDistance(101.5F);
  s.cull();
  EXPECT_FLOAT_EQ(layers->getLayer(3)->getSplitCameraFar(), 101.5F);
  // A request to update recomputes at once.
  layers->getLayer(3)->setSplitCameraFar(7.F);
  s.light->setCSMNeedUpdate(true);
  s.cull();
  EXPECT_FLOAT_EQ(layers->getLayer(3)->getSplitCameraFar(), 101.5F);
  EXPECT_FALSE(s.light->isCSMNeedUpdate());
}

TEST(CascadedShadowLayers, LevelsAboveTheTableAreHeldToIt) {
  CascadeScene s;
  // Seven levels are requested but only four layers exist. The count is held to 4 before the
  // splits are made, so layer 3 is the last and still ends at 100.
  s.light->setCSMLevel(7);
  s.cull();
  EXPECT_EQ(s.layers()->getLevelCount(), 4);
  EXPECT_EQ(pipeline::csmLevelCount(s.data(), s.light.get()), 4);
  EXPECT_FLOAT_EQ(s.layers()->getLayer(3)->getSplitCameraFar(), 100.F);
  // Without support for cascades the count is 1, whatever the light asks for.
  s.data()->setCSMSupported(false);
  EXPECT_EQ(pipeline::csmLevelCount(s.data(), s.light.get()), 1);
}

TEST(CascadedShadowLayers, SingleLevelCopiesLayerZeroAndTinyMapsComputeNothing) {
  CascadeScene s;
  s.light->setCSMLevel(1);
  s.cull();
  const auto* special = s.layers()->getSpecialLayer();
  const auto* first = s.layers()->getLayer(0);
  // With one level the special layer takes its matrices and far distance from cascade 0, so a
  // reader of either gets the same shadow camera.
  EXPECT_EQ(special->getMatShadowViewProj(), first->getMatShadowViewProj());
  EXPECT_FLOAT_EQ(special->getShadowCameraFar(), first->getShadowCameraFar());
  // Without this, two untouched layers holding default matrices would also pass the equality
  // above.
  EXPECT_NE(first->getMatShadowViewProj(), Mat4()) << "the cascade was computed";

  // Four levels on a 1 x 1 map: a tile of half a texel, nothing is computed.
  CascadeScene tiny;
  tiny.shadows->size = Vec2(1.F, 1.F);
  tiny.cull();
  // An unchanged default matrix shows that the layer was skipped before any projection was built.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(tiny.layers()->getLayer(i)->getMatShadowViewProj(), Mat4()) << i;
}

TEST(CascadedShadowLayers, FixedAreaUsesTheLightsOwnOrthographicBox) {
  CascadeScene s;
  // The fixed area replaces the cascades: the size and the near and far distances come from the
  // light and not from the camera's splits.
  s.light->setShadowFixedArea(true);
  s.light->setShadowOrthoSize(5.F);
  s.light->setShadowNear(0.5F);
  s.light->setShadowFar(40.F);
  s.cull();
  Mat4 proj;
  // The half-size of 5 spans -5 to 5 on both axes. Depth runs from -0.5 to 40, so the box begins
  // slightly behind the light's position.
  Mat4::createOrthographicOffCenter(-5.F, 5.F, -5.F, 5.F, -0.5F, 40.F, -1.F, 1.F, &proj);
  EXPECT_EQ(s.layers()->getSpecialLayer()->getMatShadowProj(), proj) << "near is the negated shadow near";
  EXPECT_EQ(s.layers()->getLayer(0)->getMatShadowViewProj(), Mat4()) << "no cascades for a fixed area";
}

// All cascades draw from one shared list of layer objects, and culling a cascade may remove
// entries from it. The calls must therefore run from cascade 0 upwards, and the result for cascade
// 1 depends on the call before it.
TEST(CascadedShadowLayers, CasterInsideAnEarlierCascadeLeavesTheLaterOnesWithMode2) {
  for (int mode : {2, 0}) {
    SCOPED_TRACE(mode);
    CascadeScene s;
    s.light->setCSMOptimizationMode(mode);
    s.camera->setVisibility(1);
    // Small casters right in front of the camera: inside cascade 0.
    scene::Model* caster = s.add(test::makeModel(Vec3(0.F, 0.F, 19.F), Vec3(0.05F, 0.05F, 0.05F), 1U));
    caster->setCastShadow(true);
    scene::Model* noNode = s.add(test::makeModel(Vec3(0.F, 0.F, 19.F), Vec3(0.05F, 0.05F, 0.05F), 1U));
    noNode->setCastShadow(true);
    s.cull();
    // The node is taken away only after the cull has listed the model, which leaves an entry in
    // the shared list that the caster pass must cope with.
    noNode->setNode(nullptr);
    auto* layers = s.layers();
    ASSERT_EQ(layers->getLayerObjects().size(), 2U);
    pipeline::cullShadowCasters(s.rig.pipeline.get(), s.camera.get(), layers->getLayer(0));
    // The entry without a node is skipped in either mode.
    EXPECT_EQ(modelsOf(layers->getLayer(0)->getShadowObjects()), (std::vector<const scene::Model*>{caster}));
    pipeline::cullShadowCasters(s.rig.pipeline.get(), s.camera.get(), layers->getLayer(1));
    if (mode == 2) {
      EXPECT_TRUE(layers->getLayerObjects().empty()) << "removed after cascade 0, and the node-less entry dropped";
      EXPECT_TRUE(layers->getLayer(1)->getShadowObjects().empty());
    } else {
      // Mode 0 keeps the caster available to later cascades; only the entry without a node has
      // gone.
      EXPECT_EQ(modelsOf(layers->getLayerObjects()), (std::vector<const scene::Model*>{caster}));
    }
    s.scene->removeModel(caster);
    s.scene->removeModel(noNode);
  }
}

}  // namespace
}  // namespace qn
