// Level of detail: the visible level per camera, locks (and refused level numbers), the state cache per
// camera as cameras and groups join and leave.
#include <gtest/gtest.h>

#include "support/LogCapture.h"
#include "RenderSceneRig.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "scene/Camera.h"
#include "scene/LODGroup.h"
#include "scene/LodStateCache.h"
#include "scene/RenderScene.h"

namespace qn {
namespace {

using namespace scene;  // NOLINT

IntrusivePtr<LODData> level(float usage, std::vector<IntrusivePtr<Model>> models = {}) {
  IntrusivePtr<LODData> d(new LODData());
  d->setScreenUsagePercentage(usage);
  for (auto& m : models) d->addModel(m.get());
  return d;
}

TEST(LODGroup, VisibleLevelFromScreenUsage) {
  test::SceneRig rig;
  auto camera = rig.makeCamera("c");
  camera->update(true);
  const float m5 = std::fabs(camera->getMatProj().m[5]);
  IntrusivePtr<LODGroup> group(new LODGroup());
  EXPECT_EQ(group->getVisibleLODLevel(camera.get()), -1);  // no node
  IntrusivePtr<Node> node(new Node("g"));
  group->setNode(node.get());
  EXPECT_EQ(group->getVisibleLODLevel(camera.get()), -1);  // no levels
  group->insertLOD(0, level(0.5F));
  group->insertLOD(1, level(0.25F));
  group->insertLOD(9, level(0.1F));  // past the end: appended
  ASSERT_EQ(group->getLodCount(), 3);

  struct Case {
    float usage;
    int32_t level;
  };
  for (Case c : {Case{0.3F, 1}, Case{0.05F, -1}, Case{0.55F, 0}, Case{0.12F, 2}}) {
    // At a whole distance D the usage is size * |m5| / (2 D): pick the size that gives c.usage.
    const float distance = 10.F;
    node->setWorldPosition(Vec3(0.F, 0.F, -distance));
    group->setObjectSize(c.usage * 2.F * distance / m5);
    EXPECT_NEAR(group->getScreenUsagePercentage(camera.get()), c.usage, 1e-5F);
    EXPECT_EQ(group->getVisibleLODLevel(camera.get()), c.level) << c.usage;
  }
  // The distance is truncated to a whole number before use.
  node->setWorldPosition(Vec3(0.F, 0.F, -10.9F));
  EXPECT_NEAR(group->getScreenUsagePercentage(camera.get()), 0.12F, 1e-5F);
  // Closer than one unit: infinite usage, level 0; a zero size gives no number and no level.
  node->setWorldPosition(Vec3(0.F, 0.F, -0.6F));
  EXPECT_EQ(group->getVisibleLODLevel(camera.get()), 0);
  group->setObjectSize(0.F);
  EXPECT_EQ(group->getVisibleLODLevel(camera.get()), -1);

  // Orthographic: distance ignored, negative scale counts by magnitude.
  auto ortho = rig.makeCamera("o", CameraProjection::ORTHO);
  ortho->update(true);
  group->setObjectSize(2.F);
  node->setWorldScale(Vec3(1.F, -3.F, 2.F));
  EXPECT_FLOAT_EQ(group->getScreenUsagePercentage(ortho.get()), 2.F * 3.F * std::fabs(ortho->getMatProj().m[5]) * 0.5F);
  camera->destroy();
  ortho->destroy();
}

TEST(LODGroup, LevelEditsAndLocks) {
  IntrusivePtr<LODGroup> group(new LODGroup());
  for (int i = 0; i < 3; ++i) group->insertLOD(static_cast<uint32_t>(i), level(1.F));
  test::LogCapture log;
  auto before = group->getLodDataArray();
  group->updateLOD(5, level(0.1F));
  group->eraseLOD(3);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"LODGroup updateLOD error, index out of range.",
                                                 "LODGroup eraseLOD error, index out of range."}));
  EXPECT_EQ(group->getLodDataArray(), before);

  EXPECT_TRUE(group->lockLODLevels({1, 2}));
  EXPECT_TRUE(group->isLockLevelChanged());
  group->resetLockChangeFlag();
  EXPECT_TRUE(group->lockLODLevels({1, 2}));
  EXPECT_FALSE(group->isLockLevelChanged());

  // Numbers that are not level numbers would wrap onto other levels: refused, the lock kept.
  for (int bad : {256, 257, -1, 1 << 20}) {
    EXPECT_FALSE(group->lockLODLevels({0, bad}));
    EXPECT_FALSE(group->isLockLevelChanged());
    EXPECT_EQ(group->getLockedLODLevels(), (std::vector<uint8_t>{1, 2}));
  }
  EXPECT_TRUE(group->lockLODLevels({255}));
  EXPECT_TRUE(group->isLockLevelChanged());
}

// A null level is refused where it would enter the list: the visibility test and the scene's cache read
// every level, so a stored null would take the process down at the next frame.
TEST(LODGroup, NullLevelsAreRefused) {
  test::SceneRig rig;
  auto camera = rig.makeCamera("c");
  camera->update(true);
  IntrusivePtr<LODGroup> group(new LODGroup());
  IntrusivePtr<Node> node(new Node("g"));
  node->setWorldPosition(Vec3(0.F, 0.F, -10.F));
  group->setNode(node.get());
  group->insertLOD(0, level(0.F));
  const auto before = group->getLodDataArray();
  test::LogCapture log;
  group->insertLOD(0, nullptr);
  group->insertLOD(7, nullptr);
  group->updateLOD(0, nullptr);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"LODGroup insertLOD: a null level is not inserted",
                                                 "LODGroup insertLOD: a null level is not inserted",
                                                 "LODGroup updateLOD: a null level does not replace level 0"}));
  EXPECT_EQ(group->getLodDataArray(), before);
  EXPECT_EQ(group->getVisibleLODLevel(camera.get()), 0);
  camera->destroy();
}

// A scene with one LOD group of three levels of one model each, and the group's node at a distance.
struct LodScene {
  test::SceneRig rig;
  IntrusivePtr<RenderScene> scene;
  IntrusivePtr<LODGroup> group;
  IntrusivePtr<Node> groupNode;
  std::vector<IntrusivePtr<Model>> models;

  LodScene() {
    scene = rig.root().createScene({"lod"});
    group = new LODGroup();
    groupNode = new Node("group");
    group->setNode(groupNode.get());
    group->setObjectSize(1.F);
    const float thresholds[3] = {0.2F, 0.03F, 0.01F};
    for (int i = 0; i < 3; ++i) {
      models.push_back(test::makeModel(Vec3(0.F, 0.F, 0.F), Vec3(1.F, 1.F, 1.F)));
      group->insertLOD(static_cast<uint32_t>(i), level(thresholds[i], {models.back()}));
      scene->addModel(models.back().get());
    }
  }
  // Puts a camera at a distance from the group (on +z, looking down -z).
  IntrusivePtr<Camera> camera(const std::string& name, float distance) {
    auto c = rig.makeCamera(name);
    c->getNode()->setWorldPosition(Vec3(0.F, 0.F, distance));
    c->update(true);
    return c;
  }
  void frame() {
    for (auto& c : scene->getCameras()) c->update(false);
    scene->update(1);
    Node::resetHasChangedFlags();
  }
  std::vector<bool> seen(const Camera* c) const {
    std::vector<bool> out;
    for (auto& m : models) out.push_back(!scene->isCulledByLod(c, m.get()));
    return out;
  }
};

TEST(LodStateCache, LevelsPerCameraAsCamerasMove) {
  LodScene s;
  auto near = s.camera("near", 2.F);
  auto far = s.camera("far", 30.F);
  const float m5 = near->getMatProj().m[5];
  ASSERT_GT(m5 / 4.F, 0.2F);  // usage at distance 2 is above level 0's threshold
  s.scene->addCamera(near.get());
  s.scene->addCamera(far.get());

  // Before the group is added, nothing is LOD-culled; added, it takes effect at the next update.
  EXPECT_EQ(s.seen(near.get()), (std::vector<bool>{true, true, true}));
  s.scene->addLODGroup(s.group.get());
  EXPECT_EQ(s.seen(near.get()), (std::vector<bool>{true, true, true}));
  // A model whose node is inactive when its level's sets are built is left out of them.
  s.models[0]->getNode()->setActive(false);
  s.frame();
  EXPECT_EQ(s.seen(near.get()), (std::vector<bool>{false, false, false}));
  const int farLevel = s.group->getVisibleLODLevel(far.get());
  ASSERT_EQ(farLevel, 1);
  EXPECT_EQ(s.seen(far.get()), (std::vector<bool>{false, true, false}));

  // The near camera moves to level 1; the far camera stays there too; nobody sees level 0.
  near->getNode()->setWorldPosition(Vec3(0.F, 0.F, 30.F));
  s.frame();
  EXPECT_EQ(s.seen(near.get()), (std::vector<bool>{false, true, false}));
  EXPECT_EQ(s.seen(far.get()), (std::vector<bool>{false, true, false}));
  const LodCameraState* state = s.scene->getLodStateCache()->getState(near.get(), s.group.get());
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->level, 1);
  EXPECT_EQ(state->previousLevel, 0);

  // Far away: no level; the camera sees none of the group's models.
  far->getNode()->setWorldPosition(Vec3(0.F, 0.F, 100000.F));
  s.frame();
  EXPECT_EQ(s.seen(far.get()), (std::vector<bool>{false, false, false}));
  EXPECT_EQ(s.seen(near.get()), (std::vector<bool>{false, true, false}));

  // A model in no group is never LOD-culled.
  auto loose = test::makeModel(Vec3(), Vec3(1.F, 1.F, 1.F));
  s.scene->addModel(loose.get());
  EXPECT_FALSE(s.scene->isCulledByLod(far.get(), loose.get()));
}

TEST(LodStateCache, LocksShowLevelsToEveryCameraUntilLifted) {
  LodScene s;
  auto cam = s.camera("c", 2.F);
  s.scene->addCamera(cam.get());
  s.scene->addLODGroup(s.group.get());
  s.frame();
  EXPECT_EQ(s.seen(cam.get()), (std::vector<bool>{true, false, false}));

  ASSERT_TRUE(s.group->lockLODLevels({0, 2}));
  s.frame();
  EXPECT_EQ(s.seen(cam.get()), (std::vector<bool>{true, false, true}));
  // While locked, moving the group changes nothing.
  s.groupNode->setWorldPosition(Vec3(0.F, 0.F, -30.F));
  s.frame();
  EXPECT_EQ(s.seen(cam.get()), (std::vector<bool>{true, false, true}));
  // Lifted: the level is recomputed for the moved group.
  ASSERT_TRUE(s.group->lockLODLevels({}));
  s.frame();
  EXPECT_EQ(s.seen(cam.get()), (std::vector<bool>{false, true, false}));

  // A locked level missing from the snapshot (levels added after it was taken) is skipped.
  s.group->insertLOD(9, level(0.001F, {test::makeModel(Vec3(), Vec3(1.F, 1.F, 1.F))}));
  ASSERT_TRUE(s.group->lockLODLevels({3, 1}));
  s.frame();
  EXPECT_EQ(s.seen(cam.get()), (std::vector<bool>{false, true, false}));
  EXPECT_FALSE(s.scene->isCulledByLod(cam.get(), s.group->getLodDataArray()[3]->getModels()[0].get()));

  // A disabled group keeps its sets.
  s.group->setEnabled(false);
  ASSERT_TRUE(s.group->lockLODLevels({0}));
  s.frame();
  EXPECT_EQ(s.seen(cam.get()), (std::vector<bool>{false, true, false}));
}

TEST(LodStateCache, CamerasAndGroupsJoiningAndLeaving) {
  LodScene s;
  s.groupNode->setLayer(1U << 3);
  s.scene->addLODGroup(s.group.get());
  auto blind = s.camera("blind", 2.F);
  blind->setVisibility(~(1U << 3));
  s.scene->addCamera(blind.get());
  EXPECT_FALSE(s.scene->getLodStateCache()->hasCameraState(blind.get()));
  auto cam = s.camera("c", 2.F);
  s.scene->addCamera(cam.get());
  s.frame();
  // A camera whose mask covers no group gets no state: every model of every group is culled for it.
  EXPECT_EQ(s.seen(blind.get()), (std::vector<bool>{false, false, false}));
  EXPECT_EQ(s.seen(cam.get()), (std::vector<bool>{true, false, false}));

  // A removed camera leaves no trace in the model sets.
  s.scene->removeCamera(cam.get());
  EXPECT_FALSE(s.scene->getLodStateCache()->hasCameraState(cam.get()));
  EXPECT_EQ(s.seen(cam.get()), (std::vector<bool>{false, false, false}));

  // Removing the group erases its models' entries: no longer LOD-culled.
  s.scene->removeLODGroup(s.group.get());
  EXPECT_EQ(s.seen(blind.get()), (std::vector<bool>{true, true, true}));
  test::LogCapture log;
  s.scene->removeLODGroup(s.group.get());
  EXPECT_EQ(log.lines(), std::vector<std::string>{"Try to remove invalid LODGroup."});
}

// A group removed before the update that would process it must not be read after it is gone.
TEST(LodStateCache, GroupRemovedBeforeUpdateIsDroppedFromThePendingList) {
  LodScene s;
  auto cam = s.camera("c", 2.F);
  s.scene->addCamera(cam.get());
  LODGroup* raw = s.group.get();
  s.scene->addLODGroup(raw);
  EXPECT_EQ(s.scene->getLodStateCache()->getPendingGroupCount(), 1U);
  s.scene->removeLODGroup(raw);
  EXPECT_EQ(s.scene->getLodStateCache()->getPendingGroupCount(), 0U);
  s.group = nullptr;  // freed: only the cache could still name it
  s.frame();
  EXPECT_EQ(s.scene->getLodStateCache()->getTrackedModelCount(), 0U);
  EXPECT_EQ(s.seen(cam.get()), (std::vector<bool>{true, true, true}));
}

}  // namespace
}  // namespace qn
