// The planar shadow queue on the recording device: when planar shadows are on, which casters are gathered
// (by their projected shadow box), which pass and shader each draws with, the instanced path, and record's
// own check of the shadow settings.
#include <gtest/gtest.h>

#include <string>

#include "QueueRig.h"
#include "renderer/pipeline/RenderInstancedQueue.h"
#include "renderer/pipeline/forward/PlanarShadowQueue.h"
#include "scene/DirectionalLight.h"
#include "scene/Shadow.h"

namespace qn {
namespace {

using pipeline::PlanarShadowQueue;

// Every test starts with planar shadows on, a main directional light and a queue built on the
// shared pipeline. Tests then place models with caster(), run frame() and inspect the queue's
// lists or `recorded`. Those lists stay readable after record, until the next gather replaces
// them.
class PlanarShadowQueueTest : public test::QueueTestBase {
 protected:
  void SetUp() override {
    QueueTestBase::SetUp();
    shadows = sceneData()->getShadows();
    ASSERT_NE(shadows, nullptr);
    // Enabled, type 0 and a normal of real length are the three conditions isPlanar checks. The
    // identity light matrix leaves each caster's shadow box where the caster stands, so a test
    // positions shadows just by positioning models.
    shadows->enabled = true;
    shadows->type = 0;
    shadows->normal = Vec3(0.F, 1.F, 0.F);
    shadows->matLight = Mat4();
    planarMaterial = material("default");
    shadows->setMaterial(planarMaterial);
    sun = new scene::DirectionalLight();
    sun->initialize();
    // Both calls are needed: one lists the light in the scene, the other makes it the main light,
    // without which gather finds no casters.
    scene->addDirectionalLight(sun.get());
    scene->setMainLight(sun.get());
    queue = std::make_unique<PlanarShadowQueue>(ppl.get());
  }
  void releaseModels() override {
    // The queue goes before the material, light and models it was gathering from. The light is
    // taken out of the scene while `sun` still holds it, and the base class cleans up last.
    queue.reset();
    shadows->setMaterial(nullptr);
    shadows->enabled = false;
    if (scene) {
      scene->removeDirectionalLight(sun.get());
      scene->unsetMainLight(sun.get());
    }
    sun = nullptr;
    QueueTestBase::releaseModels();
  }
  scene::Model* caster(const std::vector<Material*>& mats, const Vec3& at) {
    scene::Model* m = model(mats, at);
    m->setCastShadow(true);
    scene->addModel(m);
    return m;
  }
  // One gather and one record, in that order. Changes to the light, camera or shadows made before
  // this call are seen by both halves; a test that needs a change between them must call the two
  // itself.
  void frame() {
    device->log()->clear();
    queue->gather(camera.get(), device->getCommandBuffer());
    // Cleared again so that `recorded` holds what record issued and no commands from gather, which
    // keeps the draw and bind counts exact.
    device->log()->clear();
    queue->record(device, rig->root->getMainWindow()->getRenderPass(), device->getCommandBuffer());
    recorded = commands();
  }

  scene::Shadows* shadows{nullptr};
  Material* planarMaterial{nullptr};
  IntrusivePtr<scene::DirectionalLight> sun;
  std::unique_ptr<PlanarShadowQueue> queue;
  std::vector<std::string> recorded;
};

TEST_F(PlanarShadowQueueTest, PlanarConditionTable) {
  struct Case {
    const char* what;
    bool enabled;
    int32_t type;
    Vec3 normal;
    bool planar;
  };
  // Each row breaks at most one condition. The two short normals bracket the length cutoff: 0.5 is
  // still planar, 1e-7 is not, so the normal need not be unit length.
  const Case cases[] = {
      {"on", true, 0, Vec3(0.F, 1.F, 0.F), true},
      {"short normal still counts", true, 0, Vec3(0.F, 0.5F, 0.F), true},
      {"degenerate normal", true, 0, Vec3(0.F, 1e-7F, 0.F), false},
      {"shadow map", true, 1, Vec3(0.F, 1.F, 0.F), false},
      {"disabled", false, 0, Vec3(0.F, 1.F, 0.F), false},
  };
  for (const Case& c : cases) {
    shadows->enabled = c.enabled;
    shadows->type = c.type;
    shadows->normal = c.normal;
    EXPECT_EQ(PlanarShadowQueue::isPlanar(shadows), c.planar) << c.what;
  }
  EXPECT_FALSE(PlanarShadowQueue::isPlanar(nullptr));
}

TEST_F(PlanarShadowQueueTest, GathersCastersByTheirProjectedShadow) {
  Material* own = material("planar-shadow");
  Material* plain = material("default");
  scene::Model* withPass = caster({own}, Vec3());
  scene::Model* fallback = caster({plain}, Vec3(1.F, 0.F, 0.F));
  scene::Model* noCast = model({own}, Vec3());
  scene->addModel(noCast);
  // A size of zero leaves the model without world bounds. It casts, but there is no box to
  // project, so it must not reach the cast list.
  scene::Model* unbounded = model({own}, Vec3(), 0.F);
  unbounded->setCastShadow(true);
  scene->addModel(unbounded);
  // Far to the side of the view; only a light matrix that moves its shadow back brings it in.
  scene::Model* offscreen = caster({own}, Vec3(500.F, 0.F, 0.F));
  frame();
  // Five models were added; `noCast` and `unbounded` drop out, leaving `withPass`, `fallback` and
  // `offscreen`. This list is built before the frustum test, which is why the off-screen caster is
  // still counted here but not among the sub-models below.
  EXPECT_EQ(queue->getCastModels().size(), 3U) << "casting, enabled, with node and bounds";
  EXPECT_TRUE(offscreen->getWorldBounds()->intersectsFrustum(*camera->getFrustum()) == false);
  ASSERT_EQ(queue->getSubModels().size(), 2U) << "the off-screen caster's shadow is off-screen too";
  EXPECT_EQ(queue->getSubModels()[0], withPass->getSubModels()[0].get());
  EXPECT_EQ(queue->getPasses()[0], withPass->getSubModels()[0]->getPass(1)) << "its own planar-shadow pass";
  // The material of `fallback` has no planar-shadow pass, so the sub-model borrows pass 0 of the
  // shadows' material. The shader is then looked up with the sub-model's own patches so that it
  // matches that geometry.
  EXPECT_EQ(queue->getSubModels()[1], fallback->getSubModels()[0].get());
  EXPECT_EQ(queue->getPasses()[1], (*planarMaterial->getPasses())[0].get()) << "the shadows' planar material";
  EXPECT_EQ(queue->getShaders()[1], shadows->getPlanarShader(fallback->getSubModels()[0]->getPatches()));
  EXPECT_NE(queue->getShaders()[1], nullptr);
  EXPECT_EQ(count(recorded, "draw("), 2U);
  EXPECT_EQ(count(recorded, "bindDescriptorSet(1,"), 2U);
  EXPECT_EQ(count(recorded, "bindDescriptorSet(2,"), 2U);

  // Element 12 is the x translation. The caster at 500 now throws its shadow at 0, in view, while
  // those at 0 and 1 throw theirs at -500 and -499, out of view. Testing the casters' own boxes
  // instead would give the opposite result.
  shadows->matLight.m[12] = -500.F;  // shadows land 500 to the left: only the off-screen caster's is seen
  frame();
  EXPECT_EQ(queue->getSubModels().size(), 1U);
  EXPECT_EQ(queue->getSubModels()[0], offscreen->getSubModels()[0].get());
}

TEST_F(PlanarShadowQueueTest, InstancedPassesGoThroughTheInstancedQueue) {
  // The two materials are made separately, so these models do not merge into one draw even though
  // their geometry could.
  caster({material("planar-shadow", true)}, Vec3());
  caster({material("planar-shadow", true)}, Vec3(0.5F, 0.F, 0.F));
  frame();
  EXPECT_TRUE(queue->getSubModels().empty());
  EXPECT_FALSE(queue->getInstancedQueue()->empty());
  EXPECT_EQ(count(recorded, "draw("), 2U) << "one instanced draw per effect";
}

TEST_F(PlanarShadowQueueTest, NothingWithoutPlanarShadowsAMainLightOrTheLayer) {
  caster({material("planar-shadow")}, Vec3());
  frame();
  ASSERT_EQ(count(recorded, "draw("), 1U);

  // Switched to the shadow map between gather and record: record draws nothing.
  queue->gather(camera.get(), device->getCommandBuffer());
  // frame() would gather again with the new type and hide the check under test, so gather and
  // record are called separately around this change.
  shadows->type = 1;
  device->log()->clear();
  queue->record(device, rig->root->getMainWindow()->getRenderPass(), device->getCommandBuffer());
  EXPECT_EQ(count(commands(), "draw("), 0U);
  shadows->type = 0;

  // Bit 30 is the layer the queue looks for in the camera's visibility. Without it nothing is
  // gathered; the other bits are kept so that this is the sole difference.
  camera->setVisibility(camera->getVisibility() & ~(1U << 30));
  frame();
  EXPECT_TRUE(queue->getCastModels().empty());
  camera->setVisibility(camera->getVisibility() | (1U << 30));

  scene->removeDirectionalLight(sun.get());
  scene->unsetMainLight(sun.get());
  ASSERT_EQ(scene->getMainLight(), nullptr);
  frame();
  EXPECT_TRUE(queue->getCastModels().empty());

  // Without a planar material the fallback sub-models have nothing to draw with.
  scene->addDirectionalLight(sun.get());
  scene->setMainLight(sun.get());
  shadows->setMaterial(nullptr);
  caster({material("default")}, Vec3());
  frame();
  // The first caster has its own pass and the new one falls back to a missing material. Both are
  // still gathered, but record skips the entry without a pass, so two sub-models give one draw.
  EXPECT_EQ(queue->getSubModels().size(), 2U);
  EXPECT_EQ(count(recorded, "draw("), 1U);
}

}  // namespace
}  // namespace qn
