// Octree: settings, placement, moves with pruning, resize, models outside the bounds, and queries against
// brute force (with and without shadows, serial and parallel alike).
#include <gtest/gtest.h>

#include <random>

#include "support/LogCapture.h"
#include "RenderSceneRig.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "geometry/Frustum.h"
#include "scene/Camera.h"
#include "scene/Octree.h"
#include "scene/RenderScene.h"

namespace qn {
namespace {

using namespace scene;  // NOLINT

const char* const kOutside =
    "Octree insert: model is outside of the scene bounding box, please modify DEFAULT_WORLD_MIN_POS and "
    "DEFAULT_WORLD_MAX_POS.";

std::unique_ptr<Octree> makeTree(const Vec3& minPos = DEFAULT_WORLD_MIN_POS,
                                 const Vec3& maxPos = DEFAULT_WORLD_MAX_POS, uint32_t depth = 8) {
  IntrusivePtr<OctreeInfo> info(new OctreeInfo());
  info->setEnabled(true);
  info->setMinPos(minPos);
  info->setMaxPos(maxPos);
  info->setDepth(depth);
  auto tree = std::make_unique<Octree>();
  info->activate(tree.get());
  return tree;
}

// Every invariant of the tree: each held model listed once, in the node its link names, in the deepest cell
// holding its box; no empty childless non-root node; the count equals the models held.
void checkInvariants(const Octree& tree) {
  std::vector<Model*> all;
  tree.getRoot()->collectModels(all);
  EXPECT_EQ(all.size(), tree.getTotalCount());
  std::function<void(const OctreeNode*)> walk = [&](const OctreeNode* n) {
    if (n != tree.getRoot()) {
      EXPECT_TRUE(!n->getModels().empty() || n->hasChildren()) << "empty leaf";
    }
    for (Model* m : n->getModels()) {
      EXPECT_EQ(m->getOctreeNode(), n);
      if (n->getDepth() + 1 >= tree.getMaxDepth()) continue;
      // No child box holds the model entirely (along the octant of its centre).
      const geometry::AABB* b = m->getWorldBounds();
      const Vec3 mn = b->center - b->halfExtents;
      const Vec3 mx = b->center + b->halfExtents;
      const Vec3 c = (n->getMin() + n->getMax()) * 0.5F;
      const uint32_t i = (b->center.x >= c.x ? 1 : 0) | (b->center.y >= c.y ? 2 : 0) | (b->center.z >= c.z ? 4 : 0);
      Vec3 cmin;
      Vec3 cmax;
      n->childBox(i, &cmin, &cmax);
      EXPECT_FALSE(mn.x >= cmin.x && mn.y >= cmin.y && mn.z >= cmin.z && mx.x <= cmax.x && mx.y <= cmax.y &&
                   mx.z <= cmax.z);
    }
    for (uint32_t i = 0; i < 8; ++i) {
      if (const OctreeNode* c = n->getChild(i)) {
        EXPECT_EQ(c->getParent(), n);
        EXPECT_EQ(c->getIndex(), i);
        walk(c);
      }
    }
  };
  walk(tree.getRoot());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "a model listed twice";
}

// A tree that goes (with its pipeline) first leaves no links in its models, and scenes stop using it.
TEST(Octree, TreesThatGoLeaveNoLinks) {
  auto model = test::makeModel(Vec3(), Vec3(1.F, 1.F, 1.F));
  const Octree* gone = nullptr;
  {
    auto tree = makeTree();
    tree->insert(model.get());
    EXPECT_NE(model->getOctreeNode(), nullptr);
    EXPECT_TRUE(Octree::isAlive(tree.get()));
    gone = tree.get();
  }
  EXPECT_EQ(model->getOctreeNode(), nullptr);
  EXPECT_FALSE(Octree::isAlive(gone));

  test::SceneRig rig;
  rig.sceneData()->getOctree()->setEnabled(true);
  IntrusivePtr<RenderScene> scene(rig.root().createScene({"s"}));
  scene->activate();
  scene->addModel(model.get());
  EXPECT_NE(model->getOctreeNode(), nullptr);
  // A new pipeline replaces the old one, whose scene data and octree go.
  IntrusivePtr<test::RecordingPipeline> next(new test::RecordingPipeline(rig.rig.device->log()));
  ASSERT_TRUE(rig.root().setRenderPipeline(next.get()));
  rig.pipeline = nullptr;
  EXPECT_EQ(scene->getOctree(), nullptr);
  EXPECT_EQ(model->getOctreeNode(), nullptr);
  scene->updateOctree(model.get());
  scene->removeModel(model.get());
  // Activated again, the scene links the new pipeline's tree.
  scene->activate();
  EXPECT_EQ(scene->getOctree(), next->getPipelineSceneData()->getOctree());
  rig.root().destroyScene(scene.get());
}

TEST(Octree, SettingsAndRootBox) {
  IntrusivePtr<OctreeInfo> info(new OctreeInfo());
  Octree tree;
  EXPECT_EQ(tree.getRoot()->getMax(), Vec3::ZERO);
  info->activate(&tree);
  EXPECT_EQ(tree.getRoot()->getMin(), Vec3(-1034.F, -1034.F, -1034.F));
  EXPECT_EQ(tree.getRoot()->getMax(), Vec3(1024.F, 1024.F, 1024.F));
  EXPECT_EQ(tree.getMaxDepth(), 8U);
  EXPECT_FALSE(tree.isEnabled());
  info->setEnabled(true);
  EXPECT_TRUE(tree.isEnabled());
  info->setDepth(0);
  EXPECT_EQ(tree.getMaxDepth(), 1U);
  info->setMaxPos(Vec3(5.F, 5.F, 5.F));
  EXPECT_EQ(tree.getMaxPos(), Vec3(5.F, 5.F, 5.F));
  EXPECT_EQ(tree.getRoot()->getMax(), Vec3(1024.F, 1024.F, 1024.F));  // setters do not move the root box
}

TEST(Octree, PlacementMovesAndPruning) {
  auto tree = makeTree(Vec3(-10.F, -10.F, -10.F), Vec3(70.F, 70.F, 70.F), 4);  // root [-20, 70]: centre 25
  // Straddling the root's centre: stays at the root.
  auto straddle = test::makeModel(Vec3(25.F, 25.F, 25.F), Vec3(1.F, 1.F, 1.F));
  // Exactly on the centre planes with zero size: the upper octant of every axis.
  auto onPlane = test::makeModel(Vec3(25.F, 25.F, 25.F), Vec3(0.F, 0.F, 0.F));
  auto small = test::makeModel(Vec3(-15.F, -15.F, -15.F), Vec3(0.5F, 0.5F, 0.5F));
  tree->insert(straddle.get());
  tree->insert(onPlane.get());
  tree->insert(small.get());
  EXPECT_EQ(straddle->getOctreeNode(), tree->getRoot());
  ASSERT_NE(onPlane->getOctreeNode(), nullptr);
  EXPECT_EQ(onPlane->getOctreeNode()->getDepth(), 3U);
  for (const OctreeNode* n = onPlane->getOctreeNode(); n != tree->getRoot(); n = n->getParent()) {
    if (n->getParent() == tree->getRoot()) {
      EXPECT_EQ(n->getIndex(), 7U);
    }
  }
  EXPECT_EQ(small->getOctreeNode()->getDepth(), 3U);  // the deepest level of a depth-4 tree
  EXPECT_EQ(tree->getTotalCount(), 3U);
  checkInvariants(*tree);

  // Moving into another octant: the new cell holds it, the old branch is pruned up to the root.
  const OctreeNode* oldCell = small->getOctreeNode();
  EXPECT_EQ(tree->getRoot()->getChild(0), oldCell->getParent()->getParent());
  small->getWorldBounds()->set(Vec3(60.F, -15.F, -15.F), Vec3(0.5F, 0.5F, 0.5F));
  tree->update(small.get());
  EXPECT_EQ(tree->getRoot()->getChild(0), nullptr);
  EXPECT_NE(tree->getRoot()->getChild(1), nullptr);
  EXPECT_EQ(tree->getTotalCount(), 3U);
  checkInvariants(*tree);

  // Removing: link cleared, count down, branch pruned; removing again does nothing.
  tree->remove(onPlane.get());
  tree->remove(onPlane.get());
  EXPECT_EQ(onPlane->getOctreeNode(), nullptr);
  EXPECT_EQ(tree->getRoot()->getChild(7), nullptr);
  EXPECT_EQ(tree->getTotalCount(), 2U);
  checkInvariants(*tree);

  // Without world bounds a model is ignored.
  IntrusivePtr<Model> bare(new Model());
  tree->insert(bare.get());
  EXPECT_EQ(bare->getOctreeNode(), nullptr);

  // Depth 1: everything at the root.
  auto flat = makeTree(Vec3(-10.F, -10.F, -10.F), Vec3(70.F, 70.F, 70.F), 0);
  auto m = test::makeModel(Vec3(-15.F, -15.F, -15.F), Vec3(0.5F, 0.5F, 0.5F));
  flat->insert(m.get());
  EXPECT_EQ(m->getOctreeNode(), flat->getRoot());
  flat->remove(m.get());
  tree->remove(straddle.get());
  tree->remove(small.get());
}

TEST(Octree, OutsideModelsAndResize) {
  auto tree = makeTree(Vec3(0.F, 0.F, 0.F), Vec3(100.F, 100.F, 100.F), 5);
  test::LogCapture log;
  auto justInside = test::makeModel(Vec3(-5.F, 50.F, 50.F), Vec3(1.F, 1.F, 1.F));  // inside [-10, 0]
  auto overlapping = test::makeModel(Vec3(100.F, 50.F, 50.F), Vec3(1.F, 1.F, 1.F));
  auto outside = test::makeModel(Vec3(101.5F, 50.F, 50.F), Vec3(1.F, 1.F, 1.F));
  tree->insert(justInside.get());
  tree->insert(overlapping.get());
  EXPECT_TRUE(log.lines().empty());
  tree->insert(outside.get());
  EXPECT_EQ(log.lines(), std::vector<std::string>{kOutside});
  EXPECT_EQ(outside->getOctreeNode(), nullptr);
  EXPECT_EQ(tree->getTotalCount(), 2U);

  // Moving a held model outside keeps its old place.
  OctreeNode* cell = justInside->getOctreeNode();
  justInside->getWorldBounds()->set(Vec3(500.F, 50.F, 50.F), Vec3(1.F, 1.F, 1.F));
  tree->update(justInside.get());
  EXPECT_EQ(justInside->getOctreeNode(), cell);
  EXPECT_EQ(log.lines().size(), 2U);
  justInside->getWorldBounds()->set(Vec3(-5.F, 50.F, 50.F), Vec3(1.F, 1.F, 1.F));

  // Resize to the same bounds and depth: nothing happens.
  tree->resize(Vec3(0.F, 0.F, 0.F), Vec3(100.F, 100.F, 100.F), 5);
  EXPECT_EQ(justInside->getOctreeNode(), cell);
  // New bounds: models re-inserted, those now outside left out with the warning.
  log.clear();
  tree->resize(Vec3(50.F, 0.F, 0.F), Vec3(200.F, 100.F, 100.F), 3);
  EXPECT_EQ(log.lines(), std::vector<std::string>{kOutside});
  EXPECT_EQ(justInside->getOctreeNode(), nullptr);
  EXPECT_NE(overlapping->getOctreeNode(), nullptr);
  EXPECT_EQ(tree->getTotalCount(), 1U);
  EXPECT_EQ(tree->getMaxDepth(), 3U);
  EXPECT_EQ(tree->getMinPos(), Vec3(0.F, 0.F, 0.F));  // resize keeps the configured bounds
  checkInvariants(*tree);
  tree->remove(overlapping.get());
}

// Queries against a brute-force scan of the same models, for trees just under and over the parallel
// threshold and for normal and shadow queries: the same models in the same order either way.
TEST(Octree, QueriesMatchBruteForceSerialAndParallel) {
  test::SceneRig rig;
  auto camera = rig.makeCamera("c");
  camera->setFarClip(400.F);
  camera->getNode()->setWorldPosition(Vec3(0.F, 20.F, 150.F));
  camera->update(true);
  camera->setVisibility((1U << 0) | (1U << 2));

  for (uint32_t count : {1024U, 1025U, 3000U}) {
    auto tree = makeTree(Vec3(-200.F, -200.F, -200.F), Vec3(200.F, 200.F, 200.F), 6);
    std::mt19937 rng(count);
    std::uniform_real_distribution<float> pos(-200.F, 200.F);
    std::uniform_real_distribution<float> size(0.1F, 8.F);
    std::vector<IntrusivePtr<Model>> models;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t layer = 1U << (i % 3);  // layer 1 is not visible to the camera
      auto m = test::makeModel(Vec3(pos(rng), pos(rng), pos(rng)), Vec3(size(rng), size(rng), size(rng)), layer);
      if (i % 5 == 0) m->setCastShadow(true);
      if (i % 17 == 0) m->setEnabled(false);
      if (i % 3 == 1 && i % 7 == 0) m->setVisFlags(1U << 2);  // visible through its flags
      tree->insert(m.get());
      models.push_back(m);
    }
    ASSERT_EQ(tree->getTotalCount(), count);
    for (bool shadow : {false, true}) {
      std::vector<const Model*> got;
      tree->queryVisibility(camera.get(), *camera->getFrustum(), shadow, got);
      // Brute force, in the tree's own order.
      std::vector<Model*> order;
      tree->getRoot()->collectModels(order);
      std::vector<const Model*> want;
      for (Model* m : order) {
        const bool layerOk = (m->getNode()->getLayer() & ~camera->getVisibility()) == 0 ||
                             (m->getVisFlags() & camera->getVisibility()) != 0;
        if (m->isEnabled() && layerOk && (!shadow || m->isCastShadow()) &&
            m->getWorldBounds()->intersectsFrustum(*camera->getFrustum())) {
          want.push_back(m);
        }
      }
      ASSERT_FALSE(want.empty());
      ASSERT_LT(want.size(), count / 2);
      EXPECT_EQ(got, want) << count << " models, shadow " << shadow;
      // Results are appended.
      std::vector<const Model*> twice = got;
      tree->queryVisibility(camera.get(), *camera->getFrustum(), shadow, twice);
      EXPECT_EQ(twice.size(), 2 * got.size());
    }
    for (auto& m : models) tree->remove(m.get());
    EXPECT_EQ(tree->getTotalCount(), 0U);
    EXPECT_FALSE(tree->getRoot()->hasChildren());
  }
  camera->destroy();
}

// What the camera sees of the models under `from`, tested one by one in the tree's own order.
std::vector<const Model*> bruteForce(const OctreeNode* from, const Camera& camera, bool shadow) {
  std::vector<Model*> order;
  from->collectModels(order);
  std::vector<const Model*> want;
  for (Model* m : order) {
    const bool layerOk = (m->getNode()->getLayer() & ~camera.getVisibility()) == 0 ||
                         (m->getVisFlags() & camera.getVisibility()) != 0;
    if (m->isEnabled() && layerOk && (!shadow || m->isCastShadow()) &&
        m->getWorldBounds()->intersectsFrustum(*camera.getFrustum())) {
      want.push_back(m);
    }
  }
  return want;
}

// Heavy churn between queries: models moved within and across cells (cells made, pruned and reused, the
// query's cell array laid out again many times), moved outside the bounds, removed, inserted again, flags
// changed, and a resize. After each round every query (the tree's, serial and parallel from the root, and
// from each child of the root) returns what brute force finds, in the same order.
TEST(Octree, QueriesStayExactThroughChurn) {
  test::SceneRig rig;
  auto camera = rig.makeCamera("c");
  camera->setFarClip(500.F);
  camera->getNode()->setWorldPosition(Vec3(0.F, 0.F, 260.F));
  camera->update(true);
  camera->setVisibility((1U << 0) | (1U << 2));

  test::LogCapture log;  // the moves outside warn
  auto tree = makeTree(Vec3(-200.F, -200.F, -200.F), Vec3(200.F, 200.F, 200.F), 7);
  std::mt19937 rng(22);
  std::uniform_real_distribution<float> pos(-200.F, 200.F);
  std::uniform_real_distribution<float> nudge(-3.F, 3.F);
  std::uniform_real_distribution<float> size(0.1F, 6.F);
  std::uniform_int_distribution<int> pick(0, 11999);
  std::vector<IntrusivePtr<Model>> models;
  for (int i = 0; i < 12000; ++i) {
    auto m = test::makeModel(Vec3(pos(rng), pos(rng), pos(rng)), Vec3(size(rng), size(rng), size(rng)),
                             i % 8 == 0 ? 1U << 1 : 1U << 0);
    m->setCastShadow(i % 4 == 0);
    tree->insert(m.get());
    models.push_back(m);
  }

  for (int round = 0; round < 6; ++round) {
    for (int k = 0; k < 3000; ++k) {
      Model* m = models[pick(rng)].get();
      geometry::AABB* b = m->getWorldBounds();
      switch (k % 6) {
        case 0:  // somewhere else entirely
          b->set(Vec3(pos(rng), pos(rng), pos(rng)), b->halfExtents);
          tree->update(m);
          break;
        case 1:  // a small step, often within its cell
        case 2:
          b->set(b->center + Vec3(nudge(rng), nudge(rng), nudge(rng)), b->halfExtents);
          tree->update(m);
          break;
        case 3:  // out, or back in
          if (m->getOctreeNode() != nullptr) {
            tree->remove(m);
          } else {
            tree->insert(m);
          }
          break;
        case 4:  // outside the bounds: refused, it keeps its cell
          b->set(Vec3(900.F, pos(rng), pos(rng)), b->halfExtents);
          tree->update(m);
          b->set(Vec3(pos(rng), pos(rng), pos(rng)), b->halfExtents);
          tree->update(m);
          break;
        default:
          m->setEnabled(k % 5 != 0);
          m->setVisFlags(k % 7 == 0 ? 1U << 2 : 0U);
          break;
      }
    }
    if (round == 3) tree->resize(Vec3(-200.F, -200.F, -200.F), Vec3(200.F, 200.F, 200.F), 6);
    checkInvariants(*tree);

    for (bool shadow : {false, true}) {
      const std::vector<const Model*> want = bruteForce(tree->getRoot(), *camera, shadow);
      // More than the parallel query needs before it shares the tests out to its workers.
      if (!shadow) {
        ASSERT_GT(want.size(), 3072U);
      }
      std::vector<const Model*> viaTree;
      std::vector<const Model*> serial;
      std::vector<const Model*> parallel;
      tree->queryVisibility(camera.get(), *camera->getFrustum(), shadow, viaTree);
      tree->getRoot()->queryVisibility(camera.get(), *camera->getFrustum(), shadow, serial);
      tree->getRoot()->queryVisibilityParallelly(camera.get(), *camera->getFrustum(), shadow, parallel);
      EXPECT_EQ(viaTree, want) << "round " << round << ", shadow " << shadow;
      EXPECT_EQ(serial, want) << "round " << round << ", shadow " << shadow;
      EXPECT_EQ(parallel, want) << "round " << round << ", shadow " << shadow;
      for (uint32_t i = 0; i < 8; ++i) {
        const OctreeNode* child = tree->getRoot()->getChild(i);
        if (child == nullptr) continue;
        std::vector<const Model*> below;
        child->queryVisibility(camera.get(), *camera->getFrustum(), shadow, below);
        EXPECT_EQ(below, bruteForce(child, *camera, shadow)) << "round " << round << ", child " << i;
      }
    }
  }
  for (auto& m : models) tree->remove(m.get());
  EXPECT_EQ(tree->getTotalCount(), 0U);
  EXPECT_FALSE(tree->getRoot()->hasChildren());
  camera->destroy();
}

}  // namespace
}  // namespace qn
