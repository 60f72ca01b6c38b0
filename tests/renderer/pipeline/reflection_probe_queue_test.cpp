// The reflection-probe queue on the recording device: which models a cube or planar probe captures, the
// skybox, the "reflect-map" pass or the "default" pass with the RGBE macro on for the capture only.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "QueueRig.h"
#include "renderer/pipeline/RenderInstancedQueue.h"
#include "renderer/pipeline/forward/ReflectionProbeBatchedQueue.h"
#include "scene/ReflectionProbe.h"
#include "scene/Skybox.h"

namespace qn {
namespace {

using pipeline::ReflectionProbeBatchedQueue;

// Looks at the macro's name and not its value, so a patch that set the macro to false would count
// as well.
bool hasRGBE(const scene::SubModel* s) {
  const auto& p = s->getPatches();
  return std::any_of(p.begin(), p.end(), [](const scene::IMacroPatch& m) { return m.name == "QN_USE_RGBE_OUTPUT"; });
}

// The fixture's camera serves both as the gathering camera and as the probe's own, so clear flags
// and frustum are changed in one place. Tests add models with baked(), call capture() and read the
// queue's lists, which record leaves filled.
class ReflectionProbeQueueTest : public test::QueueTestBase {
 protected:
  void SetUp() override {
    QueueTestBase::SetUp();
    queue = std::make_unique<ReflectionProbeBatchedQueue>(ppl.get());
    probeNode = new Node("probe");
    probe = std::make_unique<scene::ReflectionProbe>(7);
    probe->setNode(probeNode.get());
    probe->setSize(Vec3(2.F, 2.F, 2.F));
    probe->setCamera(camera.get());
    probe->setVisibility(scene::Camera::DEFAULT_VISIBILITY);  // a new probe captures no layer
  }
  void releaseModels() override {
    // The queue is dropped before the probe and models it gathered from. The skybox belongs to the
    // scene data rather than to this fixture, so it is switched off and its model detached before
    // the base class releases the models.
    queue.reset();
    probe.reset();
    probeNode = nullptr;
    auto* skybox = sceneData()->getSkybox();
    skybox->storeEnabled(false);
    skybox->setModel(nullptr);
    QueueTestBase::releaseModels();
  }
  // The bake flag and a matching layer are both required for capture; `layer` lets a test fail the
  // second while keeping the first.
  scene::Model* baked(const std::vector<Material*>& mats, const Vec3& at, uint32_t layer = 1) {
    scene::Model* m = model(mats, at, 1.F, layer);
    m->setBakeToReflectionProbe(true);
    scene->addModel(m);
    return m;
  }
  void capture() {
    queue->gather(camera.get(), device->getCommandBuffer(), probe.get());
    // Copied between the two steps, while the RGBE patch is in place. Record takes the patch off
    // again, so this is the point at which to note which sub-models had it.
    gatheredPatched = queue->getPatchedSubModels();
    device->log()->clear();
    queue->record(device, rig->root->getMainWindow()->getRenderPass(), device->getCommandBuffer());
    recorded = commands();
  }

  std::unique_ptr<ReflectionProbeBatchedQueue> queue;
  std::unique_ptr<scene::ReflectionProbe> probe;
  IntrusivePtr<Node> probeNode;
  std::vector<scene::SubModel*> gatheredPatched;
  std::vector<std::string> recorded;
};

TEST_F(ReflectionProbeQueueTest, ReflectMapPassOrDefaultPassWithRGBEForTheCaptureOnly) {
  scene::Model* reflecting = baked({material("reflect-map")}, Vec3());
  // This material has no reflect-map pass, so the queue has to fall back to pass 0 and patch the
  // sub-model. The first model has one and must stay unpatched.
  scene::Model* plain = baked({material("other-phase")}, Vec3(0.5F, 0.F, 0.F));
  capture();
  ASSERT_EQ(queue->getSubModels().size(), 2U);
  EXPECT_EQ(queue->getPasses()[0], reflecting->getSubModels()[0]->getPass(1)) << "its reflect-map pass";
  EXPECT_EQ(queue->getPasses()[1], plain->getSubModels()[0]->getPass(0)) << "its default pass";
  ASSERT_EQ(gatheredPatched.size(), 1U);
  EXPECT_EQ(gatheredPatched[0], plain->getSubModels()[0].get());
  EXPECT_FALSE(hasRGBE(plain->getSubModels()[0].get())) << "restored after record";
  EXPECT_FALSE(hasRGBE(reflecting->getSubModels()[0].get()));
  EXPECT_EQ(count(recorded, "draw("), 2U);

  // Between gather and record the sub-model draws with the RGBE variant.
  queue->gather(camera.get(), device->getCommandBuffer(), probe.get());
  EXPECT_TRUE(hasRGBE(plain->getSubModels()[0].get()));
  // The patched sub-model is recorded with a variant chosen for the capture, while the pass keeps
  // its ordinary shader for normal drawing. Index 1 still names the same model because gather
  // rebuilds its lists instead of appending to them.
  EXPECT_NE(queue->getShaders()[1], plain->getSubModels()[0]->getPass(0)->getShader());
  // Gathering again without a record does not leave it patched twice, and record restores it.
  queue->gather(camera.get(), device->getCommandBuffer(), probe.get());
  queue->record(device, rig->root->getMainWindow()->getRenderPass(), device->getCommandBuffer());
  // Two gathers are followed by a single record, so one restore must be enough. A patch added
  // twice would leave one copy behind and the model would go on drawing with RGBE output.
  EXPECT_FALSE(hasRGBE(plain->getSubModels()[0].get()));
}

TEST_F(ReflectionProbeQueueTest, WhichModelsACubeOrPlanarProbeCaptures) {
  Material* m = material("reflect-map");
  scene::Model* inside = baked({m}, Vec3(0.F, 0.F, 0.F));
  scene::Model* behind = baked({m}, Vec3(0.F, 0.F, 22.5F));  // in the box moved behind the camera below
  scene::Model* notBaked = model({m}, Vec3());
  notBaked->setBakeToReflectionProbe(false);
  scene->addModel(notBaked);
  scene::Model* hiddenLayer = baked({m}, Vec3(), 1U << 25);
  // The visibility flags are a second way in beside the node layer: `hiddenLayer` matches by
  // neither and is left out, while this model gets in through bit 3 of its flags.
  scene::Model* flagged = baked({m}, Vec3(), 1U << 28);
  flagged->setVisFlags(1U << 3);  // shares a bit with the probe's mask
  scene::Model* far = baked({m}, Vec3(40.F, 0.F, 0.F));
  probeNode->setWorldPosition(Vec3(0.F, 0.F, 0.F));
  // Long on z to reach `behind`, and only 1 on x, so the model at x = 40 stays well outside.
  probe->setSize(Vec3(1.F, 1.F, 22.F));  // touches "behind" exactly at its face
  capture();
  // Fetches the queue's list on each call, so the same lambda answers for the latest capture. It
  // checks the first sub-model, which is enough for models made with one material.
  auto captured = [&](const scene::Model* model) {
    const auto& list = queue->getSubModels();
    return std::find(list.begin(), list.end(), model->getSubModels()[0].get()) != list.end();
  };
  EXPECT_TRUE(captured(inside));
  EXPECT_TRUE(captured(behind)) << "a cube probe takes its box, not the camera's frustum";
  EXPECT_FALSE(captured(notBaked));
  EXPECT_FALSE(captured(hiddenLayer));
  EXPECT_TRUE(captured(flagged));
  EXPECT_FALSE(captured(far));

  // The same models and box are kept, so a changed answer can come only from the switch from box
  // to frustum: `behind` drops out although the box still touches it.
  probe->setProbeType(1);  // planar: only the probe camera's frustum counts
  capture();
  EXPECT_TRUE(captured(inside));
  EXPECT_FALSE(captured(behind));
  // Compared with the frustum test itself rather than a fixed answer, so the check holds whatever
  // the width of the camera's view.
  EXPECT_TRUE(captured(far) == far->getWorldBounds()->intersectsFrustum(*camera->getFrustum()));

  // capture() passes the fixture's probe, so gather is called directly. What remains in the list
  // is left from the planar capture above.
  queue->gather(camera.get(), device->getCommandBuffer(), nullptr);
  EXPECT_FALSE(queue->getSubModels().empty()) << "a null probe gathers nothing and leaves the lists alone";
}

TEST_F(ReflectionProbeQueueTest, SkyboxOnlyWithTheProbeCamerasSkyboxClear) {
  // This model is not added to the scene, so it can reach the queue only through the skybox. It
  // has no bounds either, so no box or frustum test applies to it.
  scene::Model* sky = model({material("reflect-map")}, Vec3(), 0.F);
  auto* skybox = sceneData()->getSkybox();
  skybox->storeEnabled(true);
  skybox->setModel(sky);
  camera->setClearFlag(1);
  capture();
  EXPECT_TRUE(queue->getSubModels().empty()) << "no skybox clear bit";
  // Bit 8 is the one that matters: flag 1 alone gave nothing, 8 | 1 = 9 gives the sky model. The
  // last capture keeps the bit and disables the skybox, showing that both conditions must hold.
  camera->setClearFlag(8 | 1);
  capture();
  ASSERT_EQ(queue->getSubModels().size(), 1U);
  EXPECT_EQ(queue->getSubModels()[0], sky->getSubModels()[0].get());
  skybox->storeEnabled(false);
  capture();
  EXPECT_TRUE(queue->getSubModels().empty());
}

}  // namespace
}  // namespace qn
