// A frame through Root::frameMove: the root drops last frame's batches, the batcher appends this frame's
// to the render scene of each root node, the buffers are uploaded once, the pipeline draws one draw per
// merged batch (here a pipeline of the test's own that draws the camera scene's batches the way the UI
// phase does), and the batches go back to the pool after the frame. Middleware mesh buffers draw as
// batches of their own.
#include "Batch2dRig.h"
#include "editor-support/middleware/MiddlewareManager.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXCommandBuffer.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-base/GFXInputAssembler.h"
#include "scene/Camera.h"
#include "scene/Pass.h"

namespace qn {
namespace test {
namespace {

// Draws every 2D batch of each camera's scene: pass by pass, the batch's input assembler, local set and
// own draw info, as the UI phase of the forward pipeline will.
class BatchDrawingPipeline : public RecordingPipeline {
 public:
  using RecordingPipeline::RecordingPipeline;
  void render(const std::vector<scene::Camera*>& cameras) override {
    RecordingPipeline::render(cameras);
    gfx::CommandBuffer* cmd = _device->getCommandBuffer();
    for (scene::Camera* camera : cameras) {
      if (camera->getScene() == nullptr) continue;
      for (scene::DrawBatch2D* batch : camera->getScene()->getBatches()) {
        for (size_t i = 0; i < batch->getShaders().size(); ++i) {
          cmd->bindDescriptorSet(1, batch->getPasses()[i]->getDescriptorSet());
          cmd->bindInputAssembler(batch->getInputAssembler());
          cmd->bindDescriptorSet(2, batch->getDescriptorSet());
          cmd->draw(batch->getDrawInfo());
        }
      }
    }
  }
};

class Frame2dTest : public Batch2dTest {
 protected:
  void SetUp() override {
    Batch2dTest::SetUp();
    if (HasFatalFailure()) return;
    drawing = new BatchDrawingPipeline(device->log());
    ASSERT_TRUE(rig->root->setRenderPipeline(drawing.get()));
    ASSERT_EQ(rig->root->getBatcher2D(), batcher);  // the root keeps its batcher
    other = new Scene("other");
    other->setActiveInHierarchy(true);
    other->updateScene();
    camera = rig->addCamera(rig->root->getMainWindow(), "main", 0);
    camera->attachToScene(scene->getRenderScene());
    otherCamera = rig->addCamera(rig->root->getMainWindow(), "other", 1);
    otherCamera->attachToScene(other->getRenderScene());
    batcher->syncRootNodesToNative({scene.get(), other.get()});
  }
  void releaseAll() override {
    if (batcher != nullptr) batcher->syncRootNodesToNative({});
    if (other) other->getRenderScene()->removeBatches();
    other = nullptr;
    Batch2dTest::releaseAll();
    drawing = nullptr;
  }
  std::vector<std::string> draws() const { return device->log()->linesStartingWith("cb1.draw("); }

  IntrusivePtr<BatchDrawingPipeline> drawing;
  IntrusivePtr<Scene> other;
  scene::Camera* camera{nullptr};
  scene::Camera* otherCamera{nullptr};
};

TEST_F(Frame2dTest, BatchesReachTheirScenesAreDrawnOnceUploadedOnceAndPooled) {
  addSprite(scene.get(), matA, 1, "a");
  addSprite(scene.get(), matA, 1, "b");  // merges with a
  addSprite(scene.get(), matB, 1, "c");
  addSprite(other.get(), matA, 1, "d");
  const int32_t pooled = batcher->pooledBatchCount();
  device->log()->clear();
  rig->root->frameMove(0.016F, 5);

  EXPECT_EQ(rig->root->getTotalFrames(), 5U);
  EXPECT_EQ(scene->getRenderScene()->getBatches().size(), 2U);
  EXPECT_EQ(other->getRenderScene()->getBatches().size(), 1U);
  const std::vector<std::string> drawn = draws();
  ASSERT_EQ(drawn.size(), 3U);
  EXPECT_NE(drawn[0].find("ic=12,fi=0"), std::string::npos) << drawn[0];
  EXPECT_NE(drawn[1].find("ic=6,fi=12"), std::string::npos) << drawn[1];
  EXPECT_NE(drawn[2].find("ic=6,fi=18"), std::string::npos) << drawn[2];
  // The shared buffer went up once, before the draws.
  auto* vb = dynamic_cast<test::RecordingBuffer*>(mesh->mb.getIA()->getVertexBuffers()[0]);
  EXPECT_EQ(vb->updateCount(), 1U);
  EXPECT_LT(device->log()->indexOf("pipeline.render(main,other)"), static_cast<int>(device->log()->size()));
  // Back in the pool after the frame; the scenes still list them until the next frame drops them.
  EXPECT_TRUE(batcher->getBatches().empty());
  EXPECT_EQ(batcher->pooledBatchCount(), pooled);
  EXPECT_EQ(mesh->layout.indexOffset, 0U);

  // The next frame builds the same batches from the pool and uploads once more.
  rig->root->frameMove(0.016F, 6);
  EXPECT_EQ(draws().size(), 6U);
  EXPECT_EQ(vb->updateCount(), 2U);
  EXPECT_EQ(batcher->pooledBatchCount(), pooled);

  // Without cameras nothing is uploaded or drawn, and the batches still go back.
  camera->setEnabled(false);
  otherCamera->setEnabled(false);
  rig->root->frameMove(0.016F, 7);
  EXPECT_EQ(draws().size(), 6U);
  EXPECT_EQ(vb->updateCount(), 2U);
  EXPECT_EQ(batcher->pooledBatchCount(), pooled);
}

// A middleware object that writes one quad per render into the format-6 mesh buffer and registers a
// middleware draw info for it.
class QuadWriter : public middleware::IMiddleware {
 public:
  QuadWriter(Node* node, Material* material) : entity(new RenderEntity(RenderEntityType::DYNAMIC)) {
    entity->setNode(node);
    entity->setEnabled(true);
    drawInfo.setDrawInfoType(RenderDrawInfoType::MIDDLEWARE);
    drawInfo.setMaterial(material);
    entity->addDynamicRenderDrawInfo(&drawInfo);
  }
  void update(float) override {}
  void render(float) override {
    middleware::MeshBuffer* mb = middleware::MiddlewareManager::getInstance()->meshBufferFor(middleware::VF_POS_UV_COLOR);
    middleware::IOBuffer& vb = mb->getVertexStaging();
    middleware::IOBuffer& ib = mb->getIndexStaging();
    vb.reserve(4 * 24);
    const auto first = static_cast<uint16_t>(vb.getPosition() / 24);
    for (int i = 0; i < 4; ++i) {
      for (int f = 0; f < 5; ++f) vb.putFloat32(static_cast<float>(i));
      vb.putUint32(0xFFFFFFFFU);
    }
    ib.reserve(12);
    const uint32_t indexStart = static_cast<uint32_t>(ib.getPosition() / 2);
    for (uint16_t idx : {0, 1, 2, 1, 3, 2}) {
      const auto v = static_cast<uint16_t>(first + idx);
      ib.putBytes(reinterpret_cast<const char*>(&v), 2);
    }
    drawInfo.setMeshBuffer(mb->getCurrentUIMeshBuffer());
    drawInfo.setIndexOffset(indexStart);
    drawInfo.setIbCount(6);
  }
  IntrusivePtr<RenderEntity> entity;
  RenderDrawInfo drawInfo;
};

TEST_F(Frame2dTest, MiddlewareMeshBuffersDrawAsTheirOwnBatches) {
  addSprite(scene.get(), matA, 1, "sprite");
  Node* n1 = addNode(scene.get(), "skeleton1");
  Node* n2 = addNode(scene.get(), "skeleton2");
  QuadWriter w1(n1, matB), w2(n2, matB);
  auto* manager = middleware::MiddlewareManager::getInstance();
  manager->attach(&w1);
  manager->attach(&w2);
  manager->update(0.016F);
  manager->render(0.016F);
  ASSERT_NE(batcher->getMeshBuffer(middleware::MiddlewareManager::ACC_ID_FORMAT_6, 0), nullptr);
  device->log()->clear();
  rig->root->frameMove(0.016F, 1);
  // The sprite, then both skeleton quads merged into one range of the middleware buffer.
  const std::vector<std::string> drawn = draws();
  ASSERT_EQ(drawn.size(), 2U);
  EXPECT_NE(drawn[1].find("ic=12,fi=0"), std::string::npos) << drawn[1];
  UIMeshBuffer* mwBuffer = batcher->getMeshBuffer(middleware::MiddlewareManager::ACC_ID_FORMAT_6, 0);
  auto* vb = dynamic_cast<test::RecordingBuffer*>(mwBuffer->getIA()->getVertexBuffers()[0]);
  EXPECT_EQ(vb->updateCount(), 1U);
  EXPECT_EQ(mwBuffer->getIA()->getAttributes().size(), 3U);
  manager->detach(&w1);
  manager->detach(&w2);
  batcher->syncMeshBuffersToNative(middleware::MiddlewareManager::ACC_ID_FORMAT_6, {});
  middleware::MiddlewareManager::destroyInstance();
}

}  // namespace
}  // namespace test
}  // namespace qn
