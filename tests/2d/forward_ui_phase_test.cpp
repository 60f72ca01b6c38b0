// The 2D batches of a frame driven by Root::frameMove through the forward pipeline: the forward stage's UI
// phase draws each merged batch after the scene's 3D content, inside the same render pass, with a pipeline
// state made for the batch's pass, its input assembler, its local set and its own draw info.
#include "Batch2dRig.h"
#include "core/assets/RenderingSubMesh.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/pipeline/RenderFlow.h"
#include "renderer/pipeline/forward/ForwardPipeline.h"
#include "scene/Camera.h"
#include "scene/Model.h"
#include "scene/RenderScene.h"

namespace qn {
namespace test {
namespace {

// Checks, through the command log of a recording device, how one frame mixes a 3D model with 2D
// sprites. SetUp swaps in the forward pipeline and attaches a camera to the base fixture's scene;
// addModel supplies the 3D draw on request. The test clears the log, runs frameMove, then reads
// the commands back through cb() and pairs each draw with the pipeline state bound before it. The
// log accumulates, so it has to be cleared before each frame that is measured.
class ForwardUiPhaseTest : public Batch2dTest {
 protected:
  void SetUp() override {
    Batch2dTest::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so without this check the
    // lines below would run on a half-built rig.
    if (HasFatalFailure()) return;
    fwd = new pipeline::ForwardPipeline();
    fwd->initialize({});
    ASSERT_TRUE(rig->root->setRenderPipeline(fwd.get()));
    ASSERT_EQ(rig->root->getBatcher2D(), batcher) << "the root keeps its batcher";
    camera = rig->root->createCamera();
    scene::ICameraInfo info;
    info.projection = scene::CameraProjection::PERSPECTIVE;
    info.name = "ui-camera";
    info.node = new Node("ui-camera");
    info.window = rig->root->getMainWindow();
    camera->initialize(info);
    camera->setEnabled(true);
    camera->setClearFlag(7);
    camera->setVisibility(0xFFFFFFFFU);
    camera->getNode()->setWorldPosition(Vec3(0.F, 0.F, 10.F));
    camera->attachToScene(scene->getRenderScene());
  }
  // Runs also after a SetUp that stopped early or a test without a model, hence the null checks.
  // The model and camera leave the render scene while the fixture still has it, so they come
  // before the base release; the pipeline goes last.
  void releaseAll() override {
    if (model) scene->getRenderScene()->removeModel(model.get());
    model = nullptr;
    subMesh = nullptr;
    vertices = nullptr;
    if (camera) camera->detachFromScene();
    camera = nullptr;
    Batch2dTest::releaseAll();
    fwd = nullptr;
  }
  // A triangle drawn with sprite material A by the forward stage's opaque queue.
  void addModel() {
    // 60 bytes at a stride of 20 make three vertices: 12 bytes of position plus 8 of texture
    // coordinates each. This is where the vc=3 in the test comes from.
    vertices = device->createBuffer(gfx::BufferInfo{gfx::BufferUsageBit::VERTEX, gfx::MemoryUsageBit::DEVICE, 60, 20,
                                                    gfx::BufferFlagBit::NONE});
    subMesh = new RenderingSubMesh({vertices.get()},
                                   {{"a_position", gfx::Format::RGB32F, false, 0, false, 0},
                                    {"a_texCoord", gfx::Format::RG32F, false, 0, false, 1}},
                                   gfx::PrimitiveMode::TRIANGLE_LIST);
    model = new scene::Model();
    model->initialize();
    modelNode = new Node("ui-3d-model");
    model->setNode(modelNode.get());
    model->setTransform(modelNode.get());
    model->initSubModel(0, subMesh.get(), matB);
    model->createBoundingShape(Vec3(-1.F, -1.F, -1.F), Vec3(1.F, 1.F, 1.F));
    scene->getRenderScene()->addModel(model.get());
  }
  // Keeps the lines logged for cb1 and cuts the four characters of "cb1.", so callers can match a
  // command name at position 0.
  std::vector<std::string> cb() const {
    std::vector<std::string> out;
    for (const auto& l : device->log()->linesStartingWith("cb1.")) out.push_back(l.substr(4));
    return out;
  }

  IntrusivePtr<pipeline::ForwardPipeline> fwd;
  IntrusivePtr<scene::Camera> camera;
  IntrusivePtr<gfx::Buffer> vertices;
  IntrusivePtr<RenderingSubMesh> subMesh;
  IntrusivePtr<scene::Model> model;
  IntrusivePtr<Node> modelNode;
};

TEST_F(ForwardUiPhaseTest, BatchesDrawAfterThe3DContentInTheForwardPass) {
  addModel();
  addSprite(scene.get(), matA, 1, "a");
  addSprite(scene.get(), matA, 1, "b");  // merges with a
  addSprite(scene.get(), matB, 1, "c");
  // Taken before the frame, as the baseline for the check that every batch is returned.
  const int32_t pooled = batcher->pooledBatchCount();
  device->log()->clear();
  rig->root->frameMove(0.016F, 3);

  const auto lines = cb();
  size_t begins = 0;
  std::vector<std::string> draws;
  std::string lastBind;
  std::vector<std::string> statesBeforeDraws;
  for (const auto& l : lines) {
    if (l.rfind("beginRenderPass(", 0) == 0) ++begins;
    // A draw without a bind of its own inherits the previous one here, so a non-empty entry proves
    // only that some state was bound earlier.
    if (l.rfind("bindPipelineState(", 0) == 0) lastBind = l;
    if (l.rfind("draw(", 0) == 0) {
      draws.push_back(l);
      statesBeforeDraws.push_back(lastBind);
    }
  }
  ASSERT_EQ(begins, 1U) << "3D and 2D share the forward pass";
  ASSERT_EQ(draws.size(), 3U);
  EXPECT_NE(draws[0].find("vc=3"), std::string::npos) << "the 3D triangle first: " << draws[0];
  // Sprites a and b merge: two quads of 6 indices give 12, starting at index 0. Sprite c follows
  // with 6 indices from 12.
  EXPECT_NE(draws[1].find("ic=12,fi=0"), std::string::npos) << draws[1];
  EXPECT_NE(draws[2].find("ic=6,fi=12"), std::string::npos) << draws[2];
  for (const auto& s : statesBeforeDraws) EXPECT_FALSE(s.empty()) << "every draw has a pipeline state";
  EXPECT_NE(statesBeforeDraws[1], statesBeforeDraws[0]) << "the batch's own pass and input assembler";
  auto* vb = dynamic_cast<test::RecordingBuffer*>(mesh->mb.getIA()->getVertexBuffers()[0]);
  ASSERT_NE(vb, nullptr);
  // Both batches read this one vertex buffer, yet it is uploaded a single time.
  EXPECT_EQ(vb->updateCount(), 1U);
  EXPECT_EQ(batcher->pooledBatchCount(), pooled) << "back in the pool after the frame";

  // A camera that does not see the sprites' layer draws only the 3D content.
  camera->setVisibility(0);
  // Model and camera share bit 1, which keeps the triangle visible while the sprites drop out.
  model->setVisFlags(1);
  camera->setVisibility(1);
  device->log()->clear();
  rig->root->frameMove(0.016F, 4);
  size_t drawn = 0;
  for (const auto& l : cb()) drawn += l.rfind("draw(", 0) == 0;
  EXPECT_EQ(drawn, 1U);
}

}  // namespace
}  // namespace test
}  // namespace qn
