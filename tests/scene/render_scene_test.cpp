// Render scene: membership and its warnings, the main light, the per-frame update order and skipped
// models, the octree link, and the ray-tracing object's life with the scene.
#include <gtest/gtest.h>

#include "RenderSceneRig.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "scene/Camera.h"
#include "scene/DirectionalLight.h"
#include "scene/LODGroup.h"
#include "scene/Octree.h"
#include "scene/PointLight.h"
#include "scene/RangedDirectionalLight.h"
#include "scene/RayTracing.h"
#include "scene/RenderScene.h"
#include "scene/SphereLight.h"
#include "scene/SpotLight.h"
#include "support/LogCapture.h"

namespace qn {
namespace {

using namespace scene;  // NOLINT

// Builds small scenes on a test rig and reads back what RenderScene did to the objects handed to
// it: links to the scene, reference counts, log lines, pipeline macros and octree cells. Scenes
// come either from new plus initialize or from the root's createScene. Log lines and recorded
// calls are compared as whole lists, so an extra or reordered entry fails just like a lacking one.
// CountingModel feeds the call list by recording its name before it passes a call on to Model.
TEST(RenderScene, MembershipAndWarnings) {
  test::SceneRig rig;
  IntrusivePtr<RenderScene> scene(new RenderScene());
  ASSERT_TRUE(scene->initialize({"s"}));
  EXPECT_EQ(scene->generateModelId(), 0U);
  EXPECT_EQ(scene->generateModelId(), 1U);
  EXPECT_EQ(scene->generateModelId(), 2U);
  EXPECT_EQ(scene->getMainLight(), nullptr);
  EXPECT_NE(scene->getRayTracing(), nullptr);

  IntrusivePtr<SphereLight> sphere(new SphereLight());
  IntrusivePtr<SpotLight> spot(new SpotLight());
  IntrusivePtr<PointLight> point(new PointLight());
  IntrusivePtr<RangedDirectionalLight> ranged(new RangedDirectionalLight());
  IntrusivePtr<DirectionalLight> sun(new DirectionalLight());
  scene->addSphereLight(sphere.get());
  scene->addSpotLight(spot.get());
  scene->addPointLight(point.get());
  scene->addRangedDirLight(ranged.get());
  scene->addDirectionalLight(sun.get());
  EXPECT_EQ(sphere->getScene(), scene.get());
  EXPECT_EQ(spot->getScene(), scene.get());
  EXPECT_EQ(point->getScene(), nullptr);  // listed without a link back
  EXPECT_EQ(ranged->getScene(), nullptr);
  // The link is set by hand because addPointLight left it null; only then can the removal below
  // show that it does not clear it.
  point->attachToScene(scene.get());
  scene->removePointLight(point.get());
  EXPECT_EQ(point->getScene(), scene.get());  // not cleared by the single removal

  auto model = test::makeModel(Vec3(), Vec3(1.F, 1.F, 1.F));
  auto stranger = test::makeModel(Vec3(), Vec3(1.F, 1.F, 1.F));
  // Cleared first, so that the flag found true after addModel must have been set by the add.
  model->setLocalDataUpdated(false);
  scene->addModel(model.get());
  EXPECT_EQ(model->getScene(), scene.get());
  EXPECT_TRUE(model->isLocalDataUpdated());
  IntrusivePtr<Camera> strangerCam(rig.root().createCamera());
  IntrusivePtr<LODGroup> group(new LODGroup());

  // Capturing starts only after the set-up, so the list holds nothing but what the removals below
  // log, in their order.
  test::LogCapture log;
  IntrusivePtr<SphereLight> otherSphere(new SphereLight());
  IntrusivePtr<SpotLight> otherSpot(new SpotLight());
  IntrusivePtr<RangedDirectionalLight> otherRanged(new RangedDirectionalLight());
  IntrusivePtr<DirectionalLight> otherSun(new DirectionalLight());
  scene->removeModel(stranger.get());
  scene->removeSphereLight(otherSphere.get());
  scene->removeSpotLight(otherSpot.get());
  // This light was listed once and already removed before the capture began, so this second
  // removal finds nothing and warns.
  scene->removePointLight(point.get());
  scene->removeRangedDirLight(otherRanged.get());
  scene->removeLODGroup(group.get());
  scene->removeCamera(strangerCam.get());          // silent
  scene->removeDirectionalLight(otherSun.get());  // silent
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                           "Try to remove invalid model.", "Try to remove invalid sphere light.",
                           "Try to remove invalid spot light.", "Try to remove invalid point light.",
                           "Try to remove invalid ranged directional light.", "Try to remove invalid LODGroup."}));
  EXPECT_EQ(scene->getModels().size(), 1U);

  // removeModel keeps the model alive and whole; removeModels destroys.
  scene->removeModel(model.get());
  EXPECT_EQ(model->getScene(), nullptr);
  EXPECT_TRUE(model->isInited());
  // The same model can be added again because the single removal left it initialized; removeModels
  // then ends its life.
  scene->addModel(model.get());
  scene->removeModels();
  EXPECT_FALSE(model->isInited());

  // destroy leaves directional and ranged directional lights listed.
  scene->destroy();
  EXPECT_TRUE(scene->getSphereLights().empty());
  EXPECT_EQ(sphere->getScene(), nullptr);
  EXPECT_EQ(scene->getDirectionalLights().size(), 1U);
  EXPECT_EQ(scene->getRangedDirLights().size(), 1U);
}

TEST(RenderScene, MainLightPromotion) {
  test::SceneRig rig;
  IntrusivePtr<RenderScene> scene(rig.root().createScene({"s"}));
  IntrusivePtr<DirectionalLight> a(new DirectionalLight());
  IntrusivePtr<DirectionalLight> b(new DirectionalLight());
  IntrusivePtr<Node> bNode(new Node("b"));
  // Promotion marks the new main light's node as rotated, so b needs a node for that to be seen.
  b->setNode(bNode.get());
  a->setShadowEnabled(true);
  scene->setMainLight(a.get());
  EXPECT_EQ(scene->getMainLight(), a.get());
  // The macro follows the main light: 2 while a, with shadows enabled, holds the place, and 0 once
  // b, whose shadows were not enabled here, takes over.
  EXPECT_EQ(boost::variant2::get<int32_t>(rig.pipeline->getMacros().at("QN_DIR_LIGHT_SHADOW_TYPE")), 2);

  scene->unsetMainLight(b.get());  // not the main light: nothing
  EXPECT_EQ(scene->getMainLight(), a.get());

  // The main light need not be listed when it is set; a joins the list only now. Adding b second
  // makes it the last entry, which is the one promoted when a is unset.
  scene->addDirectionalLight(a.get());
  scene->addDirectionalLight(b.get());
  // Flags left from setting up the node would hide the effect, so they are reset and checked to be
  // zero before the promotion.
  Node::resetHasChangedFlags();
  ASSERT_EQ(bNode->getChangedFlags(), 0U);
  scene->unsetMainLight(a.get());
  EXPECT_EQ(scene->getMainLight(), b.get());  // the last listed
  EXPECT_EQ(bNode->getChangedFlags(), static_cast<uint32_t>(TransformBit::ROTATION));
  EXPECT_EQ(boost::variant2::get<int32_t>(rig.pipeline->getMacros().at("QN_DIR_LIGHT_SHADOW_TYPE")), 0);

  // Both lights leave the list first, so unsetting b finds no successor and the main light becomes
  // null.
  scene->removeDirectionalLight(a.get());
  scene->removeDirectionalLight(b.get());
  scene->unsetMainLight(b.get());
  EXPECT_EQ(scene->getMainLight(), nullptr);
  rig.root().destroyScene(scene.get());
}

// Counts the per-frame calls and checks the order lights, models, LOD cache.
class CountingModel : public Model {
 public:
  explicit CountingModel(std::vector<std::string>* log, std::string name) : _log(log), _name(std::move(name)) {}
  void updateTransform(uint32_t stamp) override {
    _log->push_back(_name + ".transform");
    Model::updateTransform(stamp);
  }
  void updateUBOs(uint32_t stamp) override {
    _log->push_back(_name + ".ubos");
    Model::updateUBOs(stamp);
  }

 private:
  // Borrowed, not owned. Both models write to one vector, which keeps their calls in true order;
  // it must outlive them, so the test declares it first.
  std::vector<std::string>* _log;
  std::string _name;
};

TEST(RenderScene, UpdateOrderSkippedModelsAndOctreePlacement) {
  test::SceneRig rig;
  // The tree is enabled and its settings are activated before the scene is, so the models added
  // later are placed in it at once.
  rig.sceneData()->getOctree()->setEnabled(true);
  IntrusivePtr<OctreeInfo> info(new OctreeInfo());
  info->setEnabled(true);
  info->activate(rig.sceneData()->getOctree());
  IntrusivePtr<RenderScene> scene(rig.root().createScene({"s"}));
  scene->activate();
  Octree* octree = scene->getOctree();
  ASSERT_EQ(octree, rig.sceneData()->getOctree());

  std::vector<std::string> calls;
  IntrusivePtr<CountingModel> on(new CountingModel(&calls, "on"));
  IntrusivePtr<CountingModel> off(new CountingModel(&calls, "off"));
  // The local node reference ends with each pass, so the model's own hold must keep the node alive
  // for the moves below. Both boxes run from -1 to 1 on each axis around the origin.
  for (CountingModel* m : {on.get(), off.get()}) {
    m->initialize();
    IntrusivePtr<Node> node(new Node("n"));
    m->setNode(node.get());
    m->setTransform(node.get());
    m->createBoundingShape(Vec3(-1.F, -1.F, -1.F), Vec3(1.F, 1.F, 1.F));
    scene->addModel(m);
  }
  EXPECT_EQ(octree->getTotalCount(), 2U);
  // Disabled only after it was placed, so it has a cell and bounds that the update could wrongly
  // change.
  off->setEnabled(false);

  IntrusivePtr<PointLight> point(new PointLight());
  point->initialize();
  IntrusivePtr<Node> lightNode(new Node("l"));
  point->setNode(lightNode.get());
  scene->addPointLight(point.get());

  // Both models move far away: the enabled one is re-placed in the same update, the disabled one is not.
  on->getTransform()->setWorldPosition(Vec3(500.F, 500.F, 500.F));
  off->getTransform()->setWorldPosition(Vec3(-500.F, -500.F, -500.F));
  lightNode->setWorldPosition(Vec3(3.F, 0.F, 0.F));
  OctreeNode* offCell = off->getOctreeNode();
  scene->update(7);
  EXPECT_EQ(calls, (std::vector<std::string>{"on.transform", "on.ubos"}));
  EXPECT_EQ(point->getPosition(), Vec3(3.F, 0.F, 0.F));
  EXPECT_EQ(on->getUpdateStamp(), 7U);
  EXPECT_NE(off->getUpdateStamp(), 7U);
  EXPECT_NEAR(on->getWorldBounds()->center.x, 500.F, 1e-3F);
  // The node already stands at -500, but the skipped model's bounds still have their centre at 0.
  EXPECT_NEAR(off->getWorldBounds()->center.x, 0.F, 1e-3F);
  EXPECT_EQ(off->getOctreeNode(), offCell);
  const OctreeNode* cell = on->getOctreeNode();
  ASSERT_NE(cell, nullptr);
  // At 500 the box spans 499 to 501, wholly on the positive side. A cell reaching across the
  // origin would have a negative minimum and fail here.
  EXPECT_GE(cell->getMin().x, 0.F);  // now in an upper octant

  // Removal takes the model out of the tree.
  scene->removeModel(on.get());
  EXPECT_EQ(on->getOctreeNode(), nullptr);
  EXPECT_EQ(octree->getTotalCount(), 1U);
  rig.root().destroyScene(scene.get());
  // The disabled model was still counted in the tree; destroying the scene takes it out too.
  EXPECT_EQ(octree->getTotalCount(), 0U);
}

TEST(RenderScene, ActivateWithoutAPipelineLeavesNoOctree) {
  test::RootRig rig;  // no pipeline installed
  IntrusivePtr<RenderScene> scene(rig.root->createScene({"lonely"}));
  test::LogCapture log;
  scene->activate();
  EXPECT_EQ(scene->getOctree(), nullptr);
  ASSERT_EQ(log.lines().size(), 1U);
  // Only a part of the message is matched, so the rest of its wording may change.
  EXPECT_NE(log.lines()[0].find("without a render pipeline"), std::string::npos);
  // The scene still works: models are held without a tree.
  auto model = test::makeModel(Vec3(), Vec3(1.F, 1.F, 1.F));
  scene->addModel(model.get());
  scene->update(1);
  scene->removeModel(model.get());
}

// The scene and its ray-tracing object must not keep each other alive.
TEST(RenderScene, SceneAndRayTracingAreFreedTogether) {
  test::SceneRig rig;
  // Declared outside the block so that it outlives the scene and can be examined after the scene
  // is gone.
  IntrusivePtr<raytracing::RayTracing> rt;
  {
    IntrusivePtr<RenderScene> scene(new RenderScene());
    scene->initialize({"gone"});
    scene->activate();
    scene->activate();
    rt = scene->getRayTracing();
    EXPECT_EQ(rt->getScene(), scene.get());
    EXPECT_EQ(rt->getListenerCount(), 1U);  // activating again does not listen twice
    // The ray-tracing object points to the scene without counting as an owner. A second reference
    // here would keep the scene alive past the end of the block.
    EXPECT_EQ(scene->getRefCount(), 1U);
  }
  // The scene was freed by its last reference; the object it owned forgets it and stops listening.
  EXPECT_EQ(rt->getScene(), nullptr);
  EXPECT_EQ(rt->getListenerCount(), 0U);
  EXPECT_EQ(rt->getRefCount(), 1U);
}

TEST(RenderScene, RayTracingDescribesStaticModelsBeforeEachRender) {
  test::SceneRig rig;
  IntrusivePtr<RenderScene> scene(rig.root().createScene({"rt"}));
  scene->activate();
  auto model = test::makeModel(Vec3(), Vec3(1.F, 1.F, 1.F));
  scene->addModel(model.get());
  auto camera = rig.makeCamera("c");
  // A window extracts only enabled cameras, so the camera must be enabled for the frame to have
  // something to render.
  camera->setEnabled(true);
  raytracing::Description* d = scene->getRayTracing()->getDescription();
  rig.root().frameMove(0.016F, 1);
  EXPECT_EQ(d->name, "rt");
  EXPECT_TRUE(d->instances.empty());  // not static
  model->getNode()->setStatic(true);
  rig.root().frameMove(0.016F, 2);
  // The model now counts because its node became static between the two frames; it gives one
  // instance for each of its submodels.
  EXPECT_EQ(scene->getRayTracing()->getInstanceCount(), model->getSubModels().size());
  camera->destroy();
}

}  // namespace
}  // namespace qn
