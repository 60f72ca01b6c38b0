// The additive light queue on the recording device: stride and capacity, per-light data, which lights reach
// which models, per-light draws with their dynamic offsets, instanced queues per light, and what is skipped.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "QueueRig.h"
#include "RecordingDevice.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/GlobalDSManager.h"
#include "renderer/pipeline/RenderInstancedQueue.h"
#include "renderer/pipeline/RenderPipeline.h"
#include "renderer/pipeline/forward/AdditiveLightQueue.h"
#include "math/Quaternion.h"

namespace qn {
namespace {

using pipeline::AdditiveLightQueue;

// Gives the queue a pipeline object to be built on. The stride test neither activates it nor
// renders with it, so an empty render() is enough.
class BarePipeline final : public pipeline::RenderPipeline {
 public:
  void render(const std::vector<scene::Camera*>& /*cameras*/) override {}
};

// The expected stride is the 80 bytes of one light's data rounded up to the next multiple of the
// alignment: 64 gives 128, 256 gives 256, and 16 stays at 80 because 80 is already 5 * 16. Dynamic
// offsets have to be multiples of that alignment, so light k can start at k * stride.
TEST(AdditiveLightQueueStride, FollowsTheUniformOffsetAlignment) {
  struct Case {
    uint32_t alignment;
    uint32_t stride;
  };
  // An alignment of 0 is taken as 1 instead of dividing by zero.
  for (const Case& c : {Case{256, 256}, Case{16, 80}, Case{1, 80}, Case{0, 80}, Case{64, 128}}) {
    SCOPED_TRACE(c.alignment);
    auto* device = new test::RecordingDevice();
    // The alignment has to be in place before the device is initialized and the queue is built,
    // because the queue's stride is checked straight after construction.
    device->capsToReport().uboOffsetAlignment = c.alignment;
    ASSERT_TRUE(device->initialize(gfx::DeviceInfo()));
    {
      // The inner scope ends the queue first and then the pipeline, both before the device is
      // destroyed below, as the queue's buffer and view were made on that device.
      IntrusivePtr<BarePipeline> ppl(new BarePipeline());
      AdditiveLightQueue queue(ppl.get());
      EXPECT_EQ(queue.getStride(), c.stride);
      // The element count is the stride in floats, for example 256 / 4 = 64 or 80 / 4 = 20. It is
      // the distance between two lights in the CPU-side array.
      EXPECT_EQ(queue.getElementCount(), c.stride / 4);
      EXPECT_EQ(queue.getCapacity(), 16U);
      ASSERT_NE(queue.getLightBuffer(), nullptr);
      EXPECT_EQ(queue.getLightBuffer()->getSize(), 16 * c.stride);
      // The view spans one light's 80 bytes whatever the stride is. The dynamic offset moves this
      // window through the buffer, so the padding between lights stays outside it.
      EXPECT_EQ(queue.getFirstLightBufferView()->getSize(), 80U);
    }
    device->destroy();
    device->release();
  }
}

class AdditiveLightQueueTest : public test::QueueTestBase {
 protected:
  void SetUp() override {
    QueueTestBase::SetUp();
    // The queue needs the pipeline from the base SetUp(), which is why it is a pointer filled here
    // and not a plain member.
    queue = std::make_unique<AdditiveLightQueue>(ppl.get());
  }
  // The order matters: the queue's light passes and the scene data's lists refer to models and
  // lights that the base class releases, so they are emptied before the base version runs.
  void releaseModels() override {
    queue.reset();
    sceneData()->clearRenderObjects();
    sceneData()->clearValidPunctualLights();
    QueueTestBase::releaseModels();
  }
  // Runs one full gather and record. The log is cleared before both steps, so uploads end up in
  // `gathered` and draws in `recorded`, and a second call replaces the results of the first.
  void frame() {
    device->log()->clear();
    gfx::CommandBuffer* cmd = device->getCommandBuffer();
    queue->gather(camera.get(), cmd);
    gathered = commands();
    device->log()->clear();
    queue->record(device, camera.get(), rig->root->getMainWindow()->getRenderPass(), cmd);
    recorded = commands();
  }
  // Puts n lights at the same place. light() also appends to `lights`, so lights[i] is the light
  // at index i of the valid list as long as the test made no other light before.
  void addLights(int n, const Vec3& at, float range = 5.F) {
    for (int i = 0; i < n; ++i) sceneData()->addValidPunctualLight(light<scene::SphereLight>(at, range));
  }
  // The light set and the local-set offset bound before each draw.
  std::vector<std::pair<std::string, std::string>> drawsWithSets() const {
    std::vector<std::pair<std::string, std::string>> out;
    std::string global;
    std::string local;
    for (const auto& l : recorded) {
      // Bindings persist between draws, so the last line seen for set 0 and set 2 is kept. A draw
      // that does not rebind a set is paired with the earlier binding, and an empty string means
      // the set was not bound before that draw.
      if (l.rfind("bindDescriptorSet(0,", 0) == 0) global = l;
      if (l.rfind("bindDescriptorSet(2,", 0) == 0) local = l;
      if (l.rfind("draw(", 0) == 0) out.emplace_back(global, local);
    }
    return out;
  }

  std::unique_ptr<AdditiveLightQueue> queue;
  std::vector<std::string> gathered;
  std::vector<std::string> recorded;
};

TEST_F(AdditiveLightQueueTest, EachLitModelDrawsOncePerReachingLightWithItsOffset) {
  Material* add = material("forward-add");
  scene::Model* lit = model({add}, Vec3(0.F, 0.F, 0.F));
  sceneData()->addRenderObject({0.F, lit});
  // Lights 0..5: only 3 and 5 sit near the model.
  for (int k = 0; k < 6; ++k) {
    // The model's box spans -1 to 1. A light at x = 1 with range 2 overlaps it, while one at x =
    // 100 reaches down to x = 98 and misses.
    const bool near = k == 3 || k == 5;
    sceneData()->addValidPunctualLight(light<scene::SphereLight>(near ? Vec3(1.F, 0.F, 0.F) : Vec3(100.F, 0.F, 0.F), 2.F));
  }
  frame();
  ASSERT_EQ(queue->getLightPasses().size(), 1U);
  const auto& pass = queue->getLightPasses()[0];
  const uint32_t stride = queue->getStride();
  // Offsets come from the light's index in the valid list, not from its place among the lights
  // that reach the model. Lights 3 and 5 therefore give 3 * stride and 5 * stride, not 0 and
  // stride.
  EXPECT_EQ(pass.dynamicOffsets, (std::vector<uint32_t>{3 * stride, 5 * stride}));
  ASSERT_EQ(pass.lights.size(), 2U);
  EXPECT_EQ(pass.lights[0], lights[3].get());

  const auto draws = drawsWithSets();
  ASSERT_EQ(draws.size(), 2U);
  auto* dsManager = ppl->getGlobalDSManager();
  for (size_t j = 0; j < 2; ++j) {
    SCOPED_TRACE(j);
    const int k = j == 0 ? 3 : 5;
    // Set 0 differs per light: the descriptor set bound for a draw must be the one the manager
    // keeps for that same light, otherwise the draw would pair one light's data with another's
    // global set.
    EXPECT_NE(draws[j].first.find(test::labelOf(dsManager->getOrCreateDescriptorSet(lights[k].get()))),
              std::string::npos)
        << draws[j].first;
    EXPECT_NE(draws[j].first.find("offsets=[0]"), std::string::npos) << "the camera offset: " << draws[j].first;
    EXPECT_NE(draws[j].second.find("offsets=[" + std::to_string(k * stride) + "]"), std::string::npos)
        << draws[j].second;
  }
  // Gather uploads the light data once, plus one shadow block per light.
  EXPECT_EQ(count(gathered, "updateBuffer(" + test::labelOf(queue->getLightBuffer())), 1U);
  // The six shadow blocks count the valid lights, including the four that reach no model, because
  // they are uploaded without regard to the culling result.
  EXPECT_EQ(count(gathered, "updateBuffer("), 1U + 6U);
}

TEST_F(AdditiveLightQueueTest, LightsMissingTheLayerAreLeftOutOneByOne) {
  scene::Model* plain = model({material("forward-add")}, Vec3(), 1.F, 1U << 3);
  // Same layer as the plain model and still within range of the three lights: its box spans y 0 to
  // 2 and the lights have range 5. The layer alone decides which light is dropped, for both the
  // plain and the instanced path.
  scene::Model* inst = model({material("forward-add", true)}, Vec3(0.F, 1.F, 0.F), 1.F, 1U << 3);
  sceneData()->addRenderObject({0.F, plain});
  sceneData()->addRenderObject({0.F, inst});
  addLights(3, Vec3(0.5F, 0.F, 0.F));
  lights[1]->setVisibility(~(1U << 3));  // light 1 does not see layer 3
  frame();
  const uint32_t stride = queue->getStride();
  ASSERT_EQ(queue->getLightPasses().size(), 1U);
  EXPECT_EQ(queue->getLightPasses()[0].dynamicOffsets, (std::vector<uint32_t>{0, 2 * stride}))
      << "only the light that misses the layer is dropped";
  const auto& queues = queue->getInstancedQueues();
  // There is one instanced queue per valid light, and a light that lights nothing keeps its empty
  // queue. This keeps queue k in step with offset k * stride.
  ASSERT_EQ(queues.size(), 3U);
  EXPECT_FALSE(queues[0]->empty());
  EXPECT_TRUE(queues[1]->empty());
  EXPECT_FALSE(queues[2]->empty());
  // Two non-instanced draws and two instanced ones (lights 0 and 2).
  EXPECT_EQ(count(recorded, "draw("), 4U);
}

TEST_F(AdditiveLightQueueTest, InstancedSubModelsDrawPerLightWithTheLightsOffset) {
  scene::Model* inst = model({material("forward-add", true)}, Vec3());
  sceneData()->addRenderObject({0.F, inst});
  for (int k = 0; k < 6; ++k) {
    const bool near = k == 3 || k == 5;
    sceneData()->addValidPunctualLight(light<scene::SphereLight>(near ? Vec3() : Vec3(50.F, 0.F, 0.F), 2.F));
  }
  frame();
  const auto& queues = queue->getInstancedQueues();
  ASSERT_EQ(queues.size(), 6U);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(queues[k]->empty(), !(k == 3 || k == 5)) << k;
  const auto draws = drawsWithSets();
  // The four empty queues issue no draw, and the other two draw in light order, so draws[0]
  // belongs to light 3 and draws[1] to light 5.
  ASSERT_EQ(draws.size(), 2U);
  const uint32_t stride = queue->getStride();
  EXPECT_NE(draws[0].second.find("offsets=[" + std::to_string(3 * stride) + "]"), std::string::npos) << draws[0].second;
  EXPECT_NE(draws[1].second.find("offsets=[" + std::to_string(5 * stride) + "]"), std::string::npos) << draws[1].second;
}

TEST_F(AdditiveLightQueueTest, WhatGetsNoAdditiveDraws) {
  // No forward-add pass; a blending first pass; a model without bounds is lit by every light.
  scene::Model* none = model({material("default")}, Vec3());
  // blendFirst turns on blending in pass 0 of the first material only. That sub-model gets no
  // light pass, although its second pass has the forward-add phase.
  scene::Model* blended = model({material("forward-add", false, true), material("forward-add")}, Vec3());
  // A half extent of 0 makes model() skip the bounding shape. At x = 500 the model is far from
  // both lights, so it can be lit only because there is no box to cull with.
  scene::Model* unbounded = model({material("forward-add")}, Vec3(500.F, 0.F, 0.F), 0.F);
  ASSERT_EQ(unbounded->getWorldBounds(), nullptr);
  for (scene::Model* m : {none, blended, unbounded}) sceneData()->addRenderObject({0.F, m});
  addLights(2, Vec3(0.5F, 0.F, 0.F));
  frame();
  ASSERT_EQ(queue->getLightPasses().size(), 2U);
  EXPECT_EQ(queue->getLightPasses()[0].subModel, blended->getSubModels()[1].get()) << "its other sub-model still draws";
  EXPECT_EQ(queue->getLightPasses()[1].subModel, unbounded->getSubModels()[0].get());
  EXPECT_EQ(queue->getLightPasses()[1].lights.size(), 2U);

  // Without valid lights nothing is gathered and last frame's records go.
  sceneData()->clearValidPunctualLights();
  // The render objects are still in the scene data here, so an empty result comes from the missing
  // lights and shows that gather() drops the old passes even when it has nothing to add.
  frame();
  EXPECT_TRUE(queue->getLightPasses().empty());
  EXPECT_EQ(count(recorded, "draw("), 0U);
}

TEST_F(AdditiveLightQueueTest, LightDataAndCapacity) {
  auto* sphere = light<scene::SphereLight>(Vec3(1.F, 2.F, 3.F), 4.F);
  sphere->setSize(0.25F);
  sphere->setColor(Vec3(1.F, 0.5F, 0.25F));
  sphere->setLuminanceHDR(2.F);
  auto* spot = light<scene::SpotLight>(Vec3(0.F, 5.F, 0.F), 6.F);
  spot->setSpotAngle(1.F);
  spot->setAngleAttenuationStrength(0.5F);
  spot->setLuminanceHDR(3.F);
  spot->update();
  sceneData()->addValidPunctualLight(sphere);
  sceneData()->addValidPunctualLight(spot);
  // HDR is switched on before frame() because the luminance is converted while the light data is
  // gathered.
  sceneData()->setHDR(true);
  frame();
  const float exposure = camera->getExposure();
  const auto& data = queue->getLightData();
  // Light 1 starts n floats into the array, so data[n + 3] of the spot is the same field as
  // data[3] of the sphere. The highest index checked, 19, is the last of the 20 floats in an
  // 80-byte block.
  const uint32_t n = queue->getElementCount();
  EXPECT_FLOAT_EQ(data[0], 1.F);
  EXPECT_FLOAT_EQ(data[3], 1.F) << "sphere type code";
  EXPECT_FLOAT_EQ(data[5], 0.5F);
  EXPECT_FLOAT_EQ(data[7], 2.F * exposure * 10000.F);
  EXPECT_FLOAT_EQ(data[8], 0.25F);
  EXPECT_FLOAT_EQ(data[9], 4.F);
  EXPECT_FLOAT_EQ(data[n + 3], 2.F) << "spot type code";
  EXPECT_FLOAT_EQ(data[n + 10], spot->getSpotAngle());
  EXPECT_FLOAT_EQ(data[n + 11], 0.F) << "shadows off";
  EXPECT_FLOAT_EQ(data[n + 19], 0.5F) << "angle attenuation strength";
  auto* uploaded = test::asRecording(queue->getLightBuffer());
  ASSERT_NE(uploaded, nullptr);
  float f7;
  // Float 7 sits at byte 28 of the buffer. Comparing it with the CPU array shows that the gathered
  // values were really uploaded.
  std::memcpy(&f7, uploaded->bytes().data() + 7 * 4, 4);
  EXPECT_FLOAT_EQ(f7, data[7]);

  sceneData()->setHDR(false);
  sphere->setLuminanceLDR(0.75F);
  frame();
  EXPECT_FLOAT_EQ(queue->getLightData()[7], 0.75F) << "LDR luminance as is";

  struct Case {
    int lights;
    uint32_t capacity;
  };
  // Both cases run on the same queue, so their order matters: 16 lights still fit the initial
  // capacity, and the 17th makes it grow to 32.
  for (const Case& c : {Case{16, 16}, Case{17, 32}}) {
    sceneData()->clearValidPunctualLights();
    addLights(c.lights, Vec3(90.F, 0.F, 0.F));
    frame();
    EXPECT_EQ(queue->getCapacity(), c.capacity) << c.lights;
    EXPECT_EQ(queue->getLightBuffer()->getSize(), c.capacity * queue->getStride());
    // Growth changes the buffer size, but the view must still cover a single light.
    EXPECT_EQ(queue->getFirstLightBufferView()->getSize(), 80U);
  }
}

}  // namespace
}  // namespace qn

namespace qn {
namespace {

// Tests here build their queue as a local, so it is gone before the fixture is torn down. They
// have to empty the scene data themselves, as this fixture adds no releaseModels() of its own.
class AdditiveSpotTest : public test::QueueTestBase {};

// A spot light whose box reaches the model but whose cone points away leaves it unlit; turned towards the
// model it lights it.
TEST_F(AdditiveSpotTest, SpotLightsNeedTheirConeAsWellAsTheirBox) {
  pipeline::AdditiveLightQueue queue(ppl.get());
  scene::Model* m = model({material("forward-add")}, Vec3(0.F, 0.F, 2.F), 0.5F);
  sceneData()->addRenderObject({0.F, m});
  auto* spot = light<scene::SpotLight>(Vec3(), 5.F);
  spot->setSpotAngle(0.5F);
  spot->update();
  // With the box overlap guaranteed, the cone is the one remaining test that can reject the light.
  ASSERT_TRUE(m->getWorldBounds()->intersectsAABB(spot->getAABB()));
  sceneData()->addValidPunctualLight(spot);
  // The expectation is computed from the light's own frustum, so the test does not depend on which
  // way an unrotated spot points.
  const bool facesModel = m->getWorldBounds()->intersectsFrustum(spot->getFrustum());
  queue.gather(camera.get(), device->getCommandBuffer());
  EXPECT_EQ(queue.getLightPasses().size(), facesModel ? 1U : 0U);

  // Turn the spot around (half a turn about y): now exactly one of the two directions lights the model.
  Quaternion q;
  Quaternion::fromEuler(0.F, 180.F, 0.F, &q);
  spot->getNode()->setWorldRotation(q);
  spot->update();
  const bool facesNow = m->getWorldBounds()->intersectsFrustum(spot->getFrustum());
  // Without this check both directions could miss the model, and two results of zero passes would
  // prove nothing about the cone.
  EXPECT_NE(facesNow, facesModel);
  queue.gather(camera.get(), device->getCommandBuffer());
  EXPECT_EQ(queue.getLightPasses().size(), facesNow ? 1U : 0U);
  sceneData()->clearRenderObjects();
  sceneData()->clearValidPunctualLights();
}

}  // namespace
}  // namespace qn
