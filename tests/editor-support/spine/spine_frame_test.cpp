// One frame end to end on the recording device: the middleware manager updates and renders a skeleton
// animation and a cache player, uploads its buffers and hands them to the 2D batcher; Root::frameMove
// batches the render entities and a pipeline draws the camera scene's batches the way the UI phase does
// (pass, batch input assembler, local set with the skeleton's texture, the batch's own draw info).
#include "2d/renderer/Batcher2d.h"
#include "2d/renderer/UIMeshBuffer.h"
#include "SpineRig.h"
#include "renderer/gfx-base/GFXCommandBuffer.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-base/GFXInputAssembler.h"
#include "scene/Camera.h"
#include "scene/DrawBatch2D.h"
#include "scene/Pass.h"

namespace qn {
namespace test {
namespace {

class BatchDrawingPipeline : public RecordingPipeline {
 public:
  using RecordingPipeline::RecordingPipeline;
  void render(const std::vector<scene::Camera*>& cameras) override {
    RecordingPipeline::render(cameras);
    gfx::CommandBuffer* cmd = _device->getCommandBuffer();
    for (scene::Camera* camera : cameras) {
      if (camera->getScene() == nullptr) continue;
      for (scene::DrawBatch2D* batch : camera->getScene()->getBatches()) {
        // Batches go back to the pool after the frame: what the draw used is noted now.
        Seen seen;
        seen.ia = batch->getInputAssembler();
        seen.texture = batch->getDescriptorSet() != nullptr
                           ? batch->getDescriptorSet()->getTexture(RenderDrawInfo::SPRITE_TEXTURE_BINDING, 0)
                           : nullptr;
        seen.blendDst = batch->getPasses()[0]->getBlendState().targets[0].blendDst;
        drawn.push_back(seen);
        for (size_t i = 0; i < batch->getShaders().size(); ++i) {
          cmd->bindDescriptorSet(1, batch->getPasses()[i]->getDescriptorSet());
          cmd->bindInputAssembler(batch->getInputAssembler());
          cmd->bindDescriptorSet(2, batch->getDescriptorSet());
          cmd->draw(batch->getDrawInfo());
        }
      }
    }
  }
  struct Seen {
    gfx::InputAssembler* ia{nullptr};
    gfx::Texture* texture{nullptr};
    gfx::BlendFactor blendDst{gfx::BlendFactor::ZERO};
  };
  std::vector<Seen> drawn;
};

class SpineFrameTest : public SpineTest {
 protected:
  void SetUp() override {
    SpineTest::SetUp();
    if (HasFatalFailure()) return;
    drawing = new BatchDrawingPipeline(device->log());
    ASSERT_TRUE(rig->root->setRenderPipeline(drawing.get()));
    camera = rig->addCamera(rig->root->getMainWindow(), "main", 0);
    camera->attachToScene(scene->getRenderScene());
    rig->root->getBatcher2D()->syncRootNodesToNative({scene.get()});
    registerData("rig");
  }
  void releaseAll() override {
    SpineTest::releaseAll();
    drawing = nullptr;
  }

  IntrusivePtr<BatchDrawingPipeline> drawing;
  scene::Camera* camera{nullptr};
};

TEST_F(SpineFrameTest, SkeletonsDrawThroughTheManagerTheBatcherAndTheUIPhase) {
  IntrusivePtr<spine::SkeletonAnimation> animation(new spine::SkeletonAnimation());
  animation->initWithUUID("rig");
  Shape a = makeShape("animation");
  animation->setRenderEntity(a.entity.get());
  animation->setMaterial(material.get());
  animation->setAnimation(0, "move", true);
  animation->onEnable();
  IntrusivePtr<spine::SkeletonCacheAnimation> player(new spine::SkeletonCacheAnimation("rig", true));
  Shape p = makeShape("player");
  player->setRenderEntity(p.entity.get());
  player->setMaterial(material.get());
  player->setAnimation("blink", true);
  player->onEnable();

  for (uint32_t f = 1; f <= 2; ++f) {
    SCOPED_TRACE(f);
    drawing->drawn.clear();
    frame(1.F / 60.F);
    device->log()->clear();
    rig->root->frameMove(1.F / 60.F, f);
    // Five runs per skeleton: one-colour batches of the animation, two-colour of the player.
    const std::vector<std::string> draws = device->log()->linesStartingWith("cb1.draw(");
    ASSERT_EQ(draws.size(), 10U);
    const std::vector<std::string> ranges = {"ic=12,fi=0", "ic=6,fi=12", "ic=6,fi=18", "ic=6,fi=24", "ic=12,fi=30"};
    for (size_t i = 0; i < 10; ++i) EXPECT_NE(draws[i].find(ranges[i % 5]), std::string::npos) << draws[i];
    ASSERT_EQ(drawing->drawn.size(), 10U);
    UIMeshBuffer* one = rig->root->getBatcher2D()->getMeshBuffer(middleware::MiddlewareManager::ACC_ID_FORMAT_6, 0);
    UIMeshBuffer* two = rig->root->getBatcher2D()->getMeshBuffer(middleware::MiddlewareManager::ACC_ID_FORMAT_7, 0);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    for (size_t i = 0; i < 10; ++i) {
      const BatchDrawingPipeline::Seen& seen = drawing->drawn[i];
      EXPECT_EQ(seen.ia, (i < 5 ? one : two)->getIA()) << i;
      // d (the fourth run) samples page1, everything else page0.
      EXPECT_EQ(seen.texture, pixels[i % 5 == 3 ? 1 : 0]->getGFXTexture()) << i;
      EXPECT_EQ(seen.blendDst, i % 5 == 3 ? gfx::BlendFactor::ONE : gfx::BlendFactor::ONE_MINUS_SRC_ALPHA) << i;
    }
    EXPECT_EQ(one->getIA()->getAttributes().size(), 3U);
    EXPECT_EQ(two->getIA()->getAttributes().size(), 4U);
  }
  animation->onDisable();
  player->onDisable();
  EXPECT_EQ(middleware::MiddlewareManager::getInstance()->attachedCount(), 0U);
}

}  // namespace
}  // namespace test
}  // namespace qn
