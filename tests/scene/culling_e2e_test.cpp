// End to end: the root drives a render scene of 2,000 models over the octree's bounds (some in LOD groups)
// with lights of every kind; a pipeline culls each camera with the octree and the LOD cache and records one
// draw per visible model on the recording back end. Over frames of a moving camera and moving models the
// draws equal a brute-force frustum test minus the LOD-culled models, in the serial query's order.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <unordered_map>

#include "RenderSceneRig.h"
#include "geometry/Frustum.h"
#include "renderer/gfx-base/GFXCommandBuffer.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-base/GFXQueue.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "scene/Camera.h"
#include "scene/DirectionalLight.h"
#include "scene/LODGroup.h"
#include "scene/Octree.h"
#include "scene/PointLight.h"
#include "scene/RangedDirectionalLight.h"
#include "scene/RenderScene.h"
#include "scene/SphereLight.h"
#include "scene/SpotLight.h"

namespace qn {
namespace {

using namespace scene;  // NOLINT

// Culls like the pipelines do and draws each visible model with its id as the first vertex.
class CullingPipeline : public pipeline::RenderPipeline {
 public:
  std::unordered_map<const Model*, uint32_t> ids;
  std::vector<uint32_t> serialOrder;  // the serial query's survivors, for comparison
  uint32_t frames{0};

  void render(const std::vector<Camera*>& cameras) override {
    ++frames;
    serialOrder.clear();
    gfx::CommandBuffer* cmd = _device->getCommandBuffer();
    cmd->begin();
    std::vector<const Model*> visible;
    for (Camera* camera : cameras) {
      RenderScene* scene = camera->getScene();
      if (scene == nullptr || scene->getOctree() == nullptr || !scene->getOctree()->isEnabled()) continue;
      visible.clear();
      scene->getOctree()->queryVisibility(camera, *camera->getFrustum(), false, visible);
      for (const Model* m : visible) {
        if (scene->isCulledByLod(camera, m)) continue;
        gfx::DrawInfo draw;
        draw.vertexCount = 3;
        draw.firstVertex = ids.at(m);
        cmd->draw(draw);
      }
      visible.clear();
      scene->getOctree()->getRoot()->queryVisibility(camera, *camera->getFrustum(), false, visible);
      for (const Model* m : visible) {
        if (!scene->isCulledByLod(camera, m)) serialOrder.push_back(ids.at(m));
      }
    }
    cmd->end();
    _device->flushCommands(&cmd, 1);
    _device->getQueue()->submit(&cmd, 1);
  }
};

std::vector<uint32_t> drawnIds(const std::vector<std::string>& lines) {
  std::vector<uint32_t> out;
  for (const auto& l : lines) {
    const size_t at = l.find(".draw(vc=3,fv=");
    if (at == std::string::npos) continue;
    out.push_back(static_cast<uint32_t>(std::stoul(l.substr(at + 14))));
  }
  return out;
}

TEST(CullingEndToEnd, RecordedDrawsEqualBruteForceMinusLodCulled) {
  test::RootRig rig({{1, 320, 240}});
  Root& root = *rig.root;
  IntrusivePtr<CullingPipeline> ppl(new CullingPipeline());
  ASSERT_TRUE(root.setRenderPipeline(ppl.get()));
  IntrusivePtr<OctreeInfo> info(new OctreeInfo());
  info->setEnabled(true);
  info->setMinPos(Vec3(-500.F, -500.F, -500.F));
  info->setMaxPos(Vec3(500.F, 500.F, 500.F));
  info->setDepth(7);
  info->activate(ppl->getPipelineSceneData()->getOctree());
  RenderScene* scene = root.createScene({"world"});
  scene->activate();
  ASSERT_NE(scene->getOctree(), nullptr);

  std::mt19937 rng(22);
  std::uniform_real_distribution<float> pos(-480.F, 480.F);
  std::uniform_real_distribution<float> size(0.5F, 6.F);
  std::vector<IntrusivePtr<Model>> models;
  auto add = [&](const Vec3& p, const Vec3& h) {
    auto m = test::makeModel(p, h, 1U << 0);
    ppl->ids[m.get()] = static_cast<uint32_t>(models.size());
    scene->addModel(m.get());
    models.push_back(m);
    return m;
  };
  // 100 LOD groups of three single-model levels (300 models), then plain models up to 2,000.
  std::vector<IntrusivePtr<LODGroup>> groups;
  const float thresholds[3] = {0.25F, 0.06F, 0.015F};
  for (int g = 0; g < 100; ++g) {
    IntrusivePtr<LODGroup> group(new LODGroup());
    IntrusivePtr<Node> node(new Node("group"));
    const Vec3 p(pos(rng), pos(rng), pos(rng));
    node->setWorldPosition(p);
    group->setNode(node.get());
    group->setObjectSize(8.F);
    for (int l = 0; l < 3; ++l) {
      IntrusivePtr<LODData> data(new LODData());
      data->setScreenUsagePercentage(thresholds[l]);
      data->addModel(add(p, Vec3(4.F, 4.F, 4.F)).get());
      group->insertLOD(static_cast<uint32_t>(l), data.get());
    }
    scene->addLODGroup(group.get());
    groups.push_back(group);
  }
  while (models.size() < 2000) add(Vec3(pos(rng), pos(rng), pos(rng)), Vec3(size(rng), size(rng), size(rng)));
  ASSERT_EQ(scene->getOctree()->getTotalCount(), 2000U);

  // Lights of every kind, each on a node of its own.
  std::vector<IntrusivePtr<Node>> lightNodes;
  auto lightNode = [&](const Vec3& p) {
    lightNodes.emplace_back(new Node("light"));
    lightNodes.back()->setWorldPosition(p);
    return lightNodes.back().get();
  };
  IntrusivePtr<DirectionalLight> sun(new DirectionalLight());
  sun->initialize();
  sun->setNode(lightNode(Vec3()));
  scene->addDirectionalLight(sun.get());
  scene->setMainLight(sun.get());
  IntrusivePtr<SphereLight> sphere(new SphereLight());
  IntrusivePtr<SpotLight> spot(new SpotLight());
  IntrusivePtr<PointLight> point(new PointLight());
  IntrusivePtr<RangedDirectionalLight> ranged(new RangedDirectionalLight());
  sphere->initialize();
  spot->initialize();
  point->initialize();
  ranged->initialize();
  sphere->setNode(lightNode(Vec3(10.F, 0.F, 0.F)));
  spot->setNode(lightNode(Vec3(0.F, 10.F, 0.F)));
  point->setNode(lightNode(Vec3(0.F, 0.F, 10.F)));
  ranged->setNode(lightNode(Vec3(5.F, 5.F, 5.F)));
  scene->addSphereLight(sphere.get());
  scene->addSpotLight(spot.get());
  scene->addPointLight(point.get());
  scene->addRangedDirLight(ranged.get());

  // The camera on the main window.
  IntrusivePtr<Camera> camera(root.createCamera());
  ICameraInfo ci;
  ci.projection = CameraProjection::PERSPECTIVE;
  ci.name = "main";
  ci.node = new Node("camera");
  ci.window = root.getMainWindow();
  camera->initialize(ci);
  camera->setFarClip(700.F);
  scene->addCamera(camera.get());

  std::uniform_int_distribution<size_t> pick(0, models.size() - 1);
  size_t totalDrawn = 0;
  for (int frame = 0; frame < 6; ++frame) {
    // Camera and some models move; the lights' nodes move too.
    camera->getNode()->setWorldPosition(Vec3(-200.F + 80.F * frame, 30.F * frame, 450.F - 60.F * frame));
    Quaternion q;
    Quaternion::fromEuler(-5.F * frame, 12.F * frame, 0.F, &q);
    camera->getNode()->setWorldRotation(q);
    for (int i = 0; i < 100; ++i) test::moveModel(models[pick(rng)].get(), Vec3(pos(rng), pos(rng), pos(rng)));
    for (auto& n : lightNodes) n->setWorldPosition(n->getWorldPosition() + Vec3(1.F, 0.F, 0.F));

    rig.device->log()->clear();
    root.frameMove(0.016F, frame + 1);
    ASSERT_EQ(ppl->frames, static_cast<uint32_t>(frame + 1));
    const std::vector<uint32_t> drawn = drawnIds(rig.device->log()->lines());

    // Brute force over every model of the scene.
    std::vector<uint32_t> want;
    size_t lodCulled = 0;
    for (const auto& m : scene->getModels()) {
      if (!m->isEnabled() || !m->getWorldBounds()->intersectsFrustum(*camera->getFrustum())) continue;
      if (scene->isCulledByLod(camera.get(), m.get())) {
        ++lodCulled;
        continue;
      }
      want.push_back(ppl->ids.at(m.get()));
    }
    std::vector<uint32_t> drawnSorted = drawn;
    std::sort(drawnSorted.begin(), drawnSorted.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(drawnSorted, want) << "frame " << frame;
    EXPECT_EQ(drawn, ppl->serialOrder) << "parallel and serial order differ, frame " << frame;
    EXPECT_GT(drawn.size(), 20U);
    EXPECT_LT(drawn.size(), 1000U);
    totalDrawn += drawn.size();
    if (frame == 0) {
      EXPECT_GT(lodCulled, 0U);
    }
    Node::resetHasChangedFlags();
  }
  EXPECT_GT(totalDrawn, 0U);
  EXPECT_NE(sphere->getPosition(), Vec3(10.F, 0.F, 0.F));  // lights followed their nodes
  EXPECT_NE(spot->getPosition(), Vec3());
  root.destroyScene(scene);
}

}  // namespace
}  // namespace qn
