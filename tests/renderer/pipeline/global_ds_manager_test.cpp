// The global descriptor-set manager: activation, per-light sets that follow global binds, the default
// texture, destroy and reactivation.
#include <gtest/gtest.h>

#include "RecordingDevice.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXDescriptorSetLayout.h"
#include "renderer/gfx-base/GFXSampler.h"
#include "renderer/gfx-base/GFXTexture.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/GlobalDSManager.h"

namespace qn {
namespace {

using pipeline::GlobalDSManager;

// Drives one descriptor-set manager through its life on a recording device. Activation builds the
// global layout, the global set, two samplers and a default texture; asking for a light's set then
// adds a set with its own shadow buffer. Binds go through the manager into the global set and the
// light sets alike, and update passes the changes on to the device. The tests check the results
// through the getters and, where the number or absence of device calls matters, through the
// device's log.
class GlobalDSManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device = new test::RecordingDevice();
    // Set before initialize so that the device starts with this limit; the joint capacity expected
    // after activation is worked out from it.
    device->capsToReport().maxVertexUniformVectors = 128;
    device->initialize(gfx::DeviceInfo());
  }
  void TearDown() override {
    // The manager goes first, because its buffers, sets and textures were made by the device and
    // must not outlive it.
    manager.reset();
    device->destroy();
    device->release();
  }
  IntrusivePtr<gfx::Buffer> buffer(uint32_t size) {
    return device->createBuffer(gfx::BufferInfo{gfx::BufferUsageBit::UNIFORM, gfx::MemoryUsageBit::DEVICE, size, size,
                                                gfx::BufferFlagBit::NONE});
  }
  // The ints lend distinct addresses and nothing else. The manager may use such a pointer as a
  // key, but reading a light through it would be undefined behaviour.
  const scene::Light* light(int i) { return reinterpret_cast<const scene::Light*>(&lights[i]); }

  test::RecordingDevice* device{nullptr};
  std::unique_ptr<GlobalDSManager> manager{new GlobalDSManager()};
  int lights[3]{};
};

TEST_F(GlobalDSManagerTest, ActivationMakesTheGlobalSet) {
  EXPECT_EQ(manager->getGlobalDescriptorSet(), nullptr);
  manager->activate(device);
  EXPECT_EQ(pipeline::SkinningJointCapacity::capacity, 30U);  // (128 - 38) / 3
  // Activation carries the capacity into the shared skinning layout: 30 joints * 3 vectors = 90.
  EXPECT_EQ(pipeline::UBOSkinning::LAYOUT.members[0].count, 90U);
  ASSERT_NE(manager->getDescriptorSetLayout(), nullptr);
  EXPECT_EQ(manager->getDescriptorSetLayout()->getBindings().size(), 8U);
  ASSERT_NE(manager->getGlobalDescriptorSet(), nullptr);
  ASSERT_NE(manager->getLinearSampler(), nullptr);
  EXPECT_EQ(manager->getLinearSampler()->getInfo().minFilter, gfx::Filter::LINEAR);
  EXPECT_EQ(manager->getLinearSampler()->getInfo().addressU, gfx::Address::CLAMP);
  EXPECT_EQ(manager->getPointSampler()->getInfo().magFilter, gfx::Filter::POINT);
  // Asking the device with the same sampler info gives the same object, so the manager's sampler
  // is the device's shared one and not a private copy.
  EXPECT_EQ(manager->getLinearSampler(), device->getSampler(manager->getLinearSampler()->getInfo()));
  // The default texture holds defined bytes.
  gfx::Texture* tex = manager->getDefaultTexture();
  ASSERT_NE(tex, nullptr);
  EXPECT_EQ(tex->getWidth(), 2U);
  auto* rec = test::asRecording(tex);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->image(0, 0), std::vector<uint8_t>(16, 0));
}

TEST_F(GlobalDSManagerTest, PerLightSetsFollowGlobalBinds) {
  manager->activate(device);
  auto camera = buffer(pipeline::UBOCamera::SIZE);
  // At this point no light has a set, so the buffer can reach the set below only when that set is
  // made.
  manager->bindBuffer(pipeline::UBOCamera::BINDING, camera);
  gfx::DescriptorSet* a = manager->getOrCreateDescriptorSet(light(0));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(manager->getOrCreateDescriptorSet(light(0)), a);
  // The second request for light 0 was answered with the existing set, so there is still one
  // shadow buffer.
  EXPECT_EQ(manager->getShadowUBOCount(), 1U);
  EXPECT_EQ(a->getBuffer(pipeline::UBOCamera::BINDING), camera.get());  // copied at creation
  gfx::Buffer* shadow = a->getBuffer(pipeline::UBOShadow::BINDING);
  ASSERT_NE(shadow, nullptr);
  EXPECT_EQ(shadow->getSize(), 256U);
  gfx::DescriptorSet* b = manager->getOrCreateDescriptorSet(light(1));
  // The camera buffer is shared between sets, but the shadow buffer must differ, or one light's
  // shadow data would overwrite another's.
  EXPECT_NE(b->getBuffer(pipeline::UBOShadow::BINDING), shadow);  // a shadow block of its own
  EXPECT_EQ(manager->getShadowUBOCount(), 2U);

  IntrusivePtr<gfx::Texture> tex = device->createTexture(
      gfx::TextureInfo{gfx::TextureType::TEX2D, gfx::TextureUsageBit::SAMPLED, gfx::Format::RGBA8, 4, 4});
  manager->bindTexture(pipeline::SHADOWMAP.BINDING, tex);  // after the sets exist
  manager->bindSampler(pipeline::SHADOWMAP.BINDING, manager->getPointSampler());
  // One bind call on the manager has to reach the global set and the sets of both lights.
  for (gfx::DescriptorSet* s : {manager->getGlobalDescriptorSet(), a, b}) {
    EXPECT_EQ(s->getTexture(pipeline::SHADOWMAP.BINDING), tex);
    EXPECT_EQ(s->getSampler(pipeline::SHADOWMAP.BINDING), manager->getPointSampler());
  }
  // Binding a null texture puts the default texture in its place, so the slot is not left empty in
  // any of the sets.
  manager->bindTexture(pipeline::ENVIRONMENT.BINDING, nullptr);
  EXPECT_EQ(a->getTexture(pipeline::ENVIRONMENT.BINDING), manager->getDefaultTexture());
  EXPECT_EQ(manager->getGlobalDescriptorSet()->getTexture(pipeline::ENVIRONMENT.BINDING), manager->getDefaultTexture());
  manager->update();
}

TEST_F(GlobalDSManagerTest, RebindsAndUpdatesOnlyWhatChanged) {
  manager->activate(device);
  gfx::DescriptorSet* a = manager->getOrCreateDescriptorSet(light(0));
  ASSERT_NE(a, nullptr);
  auto camera = buffer(pipeline::UBOCamera::SIZE);
  manager->bindBuffer(pipeline::UBOCamera::BINDING, camera);
  // Flushes what activation and the first bind left dirty; otherwise those updates would be
  // counted further down.
  manager->update();
  EXPECT_FALSE(a->isDirty());
  EXPECT_FALSE(manager->getGlobalDescriptorSet()->isDirty());
  auto count = [&](const std::string& call) {
    size_t n = 0;
    // Looks for the text anywhere in a line, so ".update" would also count an ".updateBuffer"
    // call. The steps measured here must therefore not write buffer contents.
    for (const auto& line : device->log()->lines()) n += line.find(call) != std::string::npos ? 1 : 0;
    return n;
  };

  // The same buffer again: no descriptor call reaches the device, for the global set or a light's.
  device->log()->clear();
  manager->bindBuffer(pipeline::UBOCamera::BINDING, camera);
  manager->update();
  EXPECT_EQ(count(".bindBuffer("), 0U);
  EXPECT_EQ(count(".update"), 0U);

  // Another buffer object is bound into both sets, and both are updated once.
  auto other = buffer(pipeline::UBOCamera::SIZE);
  manager->bindBuffer(pipeline::UBOCamera::BINDING, other);
  // A bind marks the set dirty at once, but the device's update waits for the manager's update
  // call.
  EXPECT_TRUE(a->isDirty());
  manager->update();
  // The log was not cleared after the previous step, but both counts were 0 there. The 2 is thus
  // one call for the global set and one for the light's set.
  EXPECT_EQ(count(".bindBuffer("), 2U);
  EXPECT_EQ(count(".update"), 2U);
  EXPECT_EQ(a->getBuffer(pipeline::UBOCamera::BINDING), other.get());
  EXPECT_EQ(manager->getGlobalDescriptorSet()->getBuffer(pipeline::UBOCamera::BINDING), other.get());
}

TEST_F(GlobalDSManagerTest, DestroyAndActivateAgain) {
  manager->bindBuffer(0, nullptr);  // unactivated: nothing to bind into
  EXPECT_EQ(manager->getOrCreateDescriptorSet(light(0)), nullptr);
  manager->activate(device);
  // Gives destroy a light set and a shadow buffer to let go of, so the zero counts below mean
  // something.
  manager->getOrCreateDescriptorSet(light(0));
  manager->destroy();
  EXPECT_EQ(manager->getShadowUBOCount(), 0U);
  EXPECT_EQ(manager->getDescriptorSetCount(), 0U);
  // After destroy the getters answer null again, as they do on a manager that was not activated
  // yet.
  EXPECT_EQ(manager->getGlobalDescriptorSet(), nullptr);
  EXPECT_EQ(manager->getDescriptorSetLayout(), nullptr);
  EXPECT_EQ(manager->getLinearSampler(), nullptr);
  EXPECT_EQ(manager->getDefaultTexture(), nullptr);
  manager->activate(device);
  // Light 2 has not been used before, so its set has to be built from the new layout and cannot be
  // a leftover entry.
  EXPECT_NE(manager->getOrCreateDescriptorSet(light(2)), nullptr);
}

// A pipeline activated again (a game switching back to it) makes a new global layout; the per-light sets made
// before stand on the old one and refer to it without holding it, so it must live as long as they do: a light
// released later reads its set's shadow buffer through that layout.
TEST_F(GlobalDSManagerTest, SetsMadeBeforeAReactivationKeepTheirLayout) {
  manager->activate(device);
  gfx::DescriptorSet* before = manager->getOrCreateDescriptorSet(light(0));
  ASSERT_NE(before, nullptr);
  // The label is taken before the second activation, while the manager still returns the old
  // layout. A label also tells two layouts apart where a freed address might be used again.
  const std::string oldLayout = test::labelOf(manager->getDescriptorSetLayout());
  manager->activate(device);
  ASSERT_NE(test::labelOf(manager->getDescriptorSetLayout()), oldLayout);
  // The deletion is read from the device's log, so the test needs no pointer to a layout that may
  // already be gone.
  const auto deleted = [&]() {
    for (const auto& line : device->log()->lines()) {
      if (line == oldLayout + ".delete") return true;
    }
    return false;
  };
  EXPECT_FALSE(deleted());
  EXPECT_NE(before->getBuffer(pipeline::UBOShadow::BINDING, 0), nullptr);
  // Releasing the light removes its set and its shadow buffer, which brings both counts to 0
  // although the manager stays active.
  manager->onLightReleased(light(0));
  EXPECT_EQ(manager->getShadowUBOCount(), 0U);
  EXPECT_EQ(manager->getDescriptorSetCount(), 0U);
  manager->destroy();
  // By now nothing needs the old layout and its deletion must be in the log. Whether it went with
  // the light or with destroy is left open.
  EXPECT_TRUE(deleted());
}

}  // namespace
}  // namespace qn
