// The pipeline scene data: defaults, per-light shadow frame buffers, and what destroy lets go of against
// what only destruction removes.
#include <gtest/gtest.h>

#include "RecordingDevice.h"
#include "renderer/gfx-base/GFXFramebuffer.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "renderer/pipeline/shadow/CSMLayers.h"
#include "scene/Model.h"
#include "scene/Octree.h"

namespace qn {
namespace {

using pipeline::PipelineSceneData;

// Checks what the scene data owns and for how long, mostly by reading reference counts before and
// after a call. A new instance already has its environment objects, while the device comes with
// activate. Setters for frame buffers and skin models take a reference and give up the one they
// replace; destroy gives these back but leaves the environment and the render objects in place.
// Lights are plain addresses used as map keys, with no light object behind them.
class PipelineSceneDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device = new test::RecordingDevice();
    device->initialize(gfx::DeviceInfo());
  }
  void TearDown() override {
    // Frame buffers still held by the data belong to the device, so the data is released first.
    data.reset();
    device->destroy();
    device->release();
  }
  const scene::Light* light(int i) { return reinterpret_cast<const scene::Light*>(&lights[i]); }

  test::RecordingDevice* device{nullptr};
  IntrusivePtr<PipelineSceneData> data{new PipelineSceneData()};
  int lights[2]{};
};

TEST_F(PipelineSceneDataTest, NewInstanceDefaults) {
  EXPECT_TRUE(data->isHDR());
  EXPECT_TRUE(data->getCSMSupported());
  EXPECT_EQ(data->getShadingScale(), 1.F);
  EXPECT_TRUE(data->getRenderObjects().empty());
  EXPECT_TRUE(data->getValidPunctualLights().empty());
  EXPECT_TRUE(data->getShadowFramebufferMap().empty());
  EXPECT_TRUE(data->getGeometryRendererMaterials().empty());
  EXPECT_TRUE(data->getGeometryRendererPasses().empty());
  EXPECT_TRUE(data->getGeometryRendererShaders().empty());
  EXPECT_NE(data->getFog(), nullptr);
  EXPECT_NE(data->getAmbient(), nullptr);
  EXPECT_NE(data->getSkybox(), nullptr);
  EXPECT_NE(data->getShadows(), nullptr);
  EXPECT_NE(data->getOctree(), nullptr);
  EXPECT_NE(data->getLightProbes(), nullptr);
  EXPECT_NE(data->getSkin(), nullptr);
  EXPECT_NE(data->getPostSettings(), nullptr);
  ASSERT_NE(data->getCSMLayers(), nullptr);
  // Layers 0 to 3 exist; an index past either end gives null and does not read out of bounds.
  EXPECT_NE(data->getCSMLayers()->getLayer(3), nullptr);
  EXPECT_EQ(data->getCSMLayers()->getLayer(4), nullptr);
  EXPECT_EQ(data->getCSMLayers()->getLayer(-1), nullptr);
  EXPECT_EQ(data->getOcclusionQueryInputAssembler(), nullptr);
  EXPECT_EQ(data->getOcclusionQueryPass(), nullptr);
  EXPECT_EQ(data->getDebugRendererPass(), nullptr);
  EXPECT_EQ(data->getDevice(), nullptr);
  data->activate(device);
  EXPECT_EQ(data->getDevice(), device);
}

TEST_F(PipelineSceneDataTest, ShadowFramebufferIsReplacedAndTheOldOneReleased) {
  IntrusivePtr<gfx::Framebuffer> first(device->createFramebuffer());
  IntrusivePtr<gfx::Framebuffer> second(device->createFramebuffer());
  // The count is taken after creation, so the test holds however many references the device itself
  // may keep.
  const uint32_t firstRefs = first->getRefCount();
  data->setShadowFramebuffer(light(0), first.get());
  EXPECT_EQ(first->getRefCount(), firstRefs + 1);
  data->setShadowFramebuffer(light(0), second.get());
  EXPECT_EQ(data->getShadowFramebufferMap().size(), 1U);
  // The map is keyed by light: a second frame buffer for light 0 replaces the first, and the size
  // stays 1.
  EXPECT_EQ(data->getShadowFramebufferMap().at(light(0)).get(), second.get());
  EXPECT_EQ(first->getRefCount(), firstRefs);
  // The frame buffer let go by light 0 can be stored again for light 1, which adds a second entry.
  data->setShadowFramebuffer(light(1), first.get());
  EXPECT_EQ(data->getShadowFramebufferMap().size(), 2U);
}

TEST_F(PipelineSceneDataTest, DestroyLetsGoOfFrameResourcesButKeepsTheEnvironment) {
  IntrusivePtr<gfx::Framebuffer> fb(device->createFramebuffer());
  const uint32_t fbRefs = fb->getRefCount();
  IntrusivePtr<scene::Model> skinModel(new scene::Model());
  IntrusivePtr<scene::Model> other(new scene::Model());
  data->setShadowFramebuffer(light(0), fb.get());
  data->setStandardSkinModel(skinModel.get());
  data->setSkinMaterialModel(skinModel.get());
  // One reference from the test's own pointer and one from each of the two setters: 1 + 2 = 3.
  EXPECT_EQ(skinModel->getRefCount(), 3U);
  data->setSkinMaterialModel(other.get());  // the old model is released
  EXPECT_EQ(skinModel->getRefCount(), 2U);
  data->addValidPunctualLight(light(1));
  data->addRenderObject({2.F, skinModel.get()});
  // Remembered so that the check after destroy can tell the same octree from a newly made one.
  scene::Octree* octree = data->getOctree();

  data->destroy();
  EXPECT_TRUE(data->getShadowFramebufferMap().empty());
  EXPECT_EQ(fb->getRefCount(), fbRefs);
  EXPECT_TRUE(data->getValidPunctualLights().empty());
  EXPECT_EQ(data->getStandardSkinModel(), nullptr);
  EXPECT_EQ(data->getSkinMaterialModel(), nullptr);
  // Only the test's reference is left, although the render object added above still points to this
  // model. Render objects therefore hold no reference, and a model has to outlive its entry in the
  // list.
  EXPECT_EQ(skinModel->getRefCount(), 1U);
  EXPECT_EQ(other->getRefCount(), 1U);
  EXPECT_EQ(data->getOctree(), octree);
  EXPECT_NE(data->getFog(), nullptr);
  ASSERT_EQ(data->getRenderObjects().size(), 1U);  // stays until cleared
  data->clearRenderObjects();
  EXPECT_TRUE(data->getRenderObjects().empty());
}

TEST_F(PipelineSceneDataTest, DestructionReleasesWhatDestroyLeft) {
  IntrusivePtr<gfx::Framebuffer> fb(device->createFramebuffer());
  IntrusivePtr<scene::Model> model(new scene::Model());
  const uint32_t fbRefs = fb->getRefCount();
  data->setShadowFramebuffer(light(0), fb.get());
  data->setStandardSkinModel(model.get());
  // destroy is not called before this, so the destructor alone must give back the frame buffer and
  // the model.
  data.reset();
  EXPECT_EQ(fb->getRefCount(), fbRefs);
  EXPECT_EQ(model->getRefCount(), 1U);
}

}  // namespace
}  // namespace qn
