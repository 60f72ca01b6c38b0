// The UI model proxy: one sub-model per draw info of a dynamic entity, device buffers made once at their
// largest size, refilled each frame from the draw info's script arrays, and drawn by the batcher.
#include <algorithm>
#include <cstring>

#include "2d/renderer/UIModelProxy.h"
#include "Batch2dRig.h"
#include "RecordingDevice.h"
#include "core/assets/RenderingSubMesh.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXInputAssembler.h"
#include "scene/Model.h"
#include "scene/SubModel.h"
#include "support/LogCapture.h"

namespace qn {
namespace test {
namespace {

using test::RecordingBuffer;

// One generated piece of geometry as script keeps it: 32-byte vertices and 16-bit indices.
struct Piece {
  explicit Piece(size_t vertices = 16, size_t indices = 48) : vdata(vertices * 8), idata(indices) {
    for (size_t i = 0; i < vdata.size(); ++i) vdata[i] = static_cast<float>(i) * 0.5F;
    for (size_t i = 0; i < idata.size(); ++i) idata[i] = static_cast<uint16_t>(i % vertices);
    info.setDrawInfoType(RenderDrawInfoType::MODEL);
    info.setVDataBuffer(vdata.data(), vdata.size() * sizeof(float));
    info.setIDataBuffer(idata.data(), idata.size() * sizeof(uint16_t));
  }
  std::vector<float> vdata;
  std::vector<uint16_t> idata;
  RenderDrawInfo info;
};

class UIModelProxyTest : public Batch2dTest {
 protected:
  void SetUp() override {
    Batch2dTest::SetUp();
    if (HasFatalFailure()) return;
    holder = addNode(scene.get(), "proxy");
    holder->setLayer(4);
    entity = new RenderEntity(RenderEntityType::DYNAMIC);
    entity->setNode(holder);
    entity->setEnabled(true);
    proxy.reset(new UIModelProxy());  // after the root: the proxy takes the root's device
  }
  void releaseAll() override {
    proxy.reset();
    entity = nullptr;
    pieces.clear();
    Batch2dTest::releaseAll();
  }

  Piece* addPiece(Material* material) {
    pieces.push_back(std::make_unique<Piece>());
    pieces.back()->info.setMaterial(material);
    entity->addDynamicRenderDrawInfo(&pieces.back()->info);
    return pieces.back().get();
  }
  gfx::InputAssembler* iaOf(size_t i) { return proxy->getModel()->getSubModels()[i]->getInputAssembler(); }
  RecordingBuffer* vbOf(size_t i) { return static_cast<RecordingBuffer*>(iaOf(i)->getVertexBuffers()[0]); }
  RecordingBuffer* ibOf(size_t i) { return static_cast<RecordingBuffer*>(iaOf(i)->getIndexBuffer()); }

  Node* holder{nullptr};
  IntrusivePtr<RenderEntity> entity;
  std::vector<std::unique_ptr<Piece>> pieces;
  std::unique_ptr<UIModelProxy> proxy;
};

TEST_F(UIModelProxyTest, SubModelsAreAddedPerDrawInfoWithBuffersAtTheirLargestSize) {
  addPiece(matA);
  addPiece(matB);
  proxy->initModel(holder);
  ASSERT_NE(proxy->getModel(), nullptr);
  EXPECT_EQ(proxy->getModel()->getNode(), holder);
  EXPECT_EQ(proxy->getModel()->getTransform(), holder);
  proxy->activeSubModels();
  const auto& subModels = proxy->getModel()->getSubModels();
  ASSERT_EQ(subModels.size(), 2U);
  ASSERT_EQ(proxy->getSubMeshes().size(), 2U);
  for (size_t i = 0; i < 2; ++i) {
    ASSERT_NE(subModels[i], nullptr);
    EXPECT_EQ(subModels[i]->getSubMesh(), proxy->getSubMeshes()[i].get());
    EXPECT_EQ(vbOf(i)->getSize(), 32U * 65535U);
    EXPECT_EQ(vbOf(i)->getStride(), 32U);
    EXPECT_EQ(ibOf(i)->getSize(), 262140U);
    EXPECT_EQ(ibOf(i)->getStride(), 2U);
    EXPECT_EQ(proxy->getSubMeshes()[i]->getSubMeshIdx().value_or(99), 0U);
  }
  // Each sub-model draws with its draw info's material.
  EXPECT_EQ(subModels[0]->getPasses(), matA->getPasses());
  EXPECT_EQ(subModels[1]->getPasses(), matB->getPasses());
  const auto& attrs = proxy->getSubMeshes()[0]->getAttributes();
  ASSERT_EQ(attrs.size(), 3U);
  EXPECT_EQ(attrs[0].name, "a_position");
  EXPECT_EQ(attrs[0].format, gfx::Format::RGB32F);
  EXPECT_EQ(attrs[1].name, "a_color");
  EXPECT_EQ(attrs[1].format, gfx::Format::RGBA32F);
  EXPECT_EQ(attrs[2].name, "a_dist");
  EXPECT_EQ(attrs[2].format, gfx::Format::R32F);

  // A later call only adds sub-models for new draw infos; the existing ones are kept as they are.
  scene::SubModel* first = subModels[0].get();
  addPiece(matA);
  proxy->activeSubModels();
  ASSERT_EQ(proxy->getModel()->getSubModels().size(), 3U);
  EXPECT_EQ(proxy->getModel()->getSubModels()[0].get(), first);
  EXPECT_EQ(proxy->getSubMeshes().size(), 3U);
}

TEST_F(UIModelProxyTest, WithoutAModelOrEntityNothingIsMadeOrUploaded) {
  addPiece(matA);
  proxy->activeSubModels();  // no model yet
  proxy->uploadData();
  EXPECT_TRUE(proxy->getSubMeshes().empty());
  EXPECT_EQ(pieces[0]->info.getModel(), nullptr);
  Node* bare = addNode(scene.get(), "bare");  // no entity on it
  proxy->initModel(bare);
  proxy->activeSubModels();
  proxy->uploadData();
  EXPECT_TRUE(proxy->getModel()->getSubModels().empty());
}

struct RefillCase {
  const char* name;
  uint32_t vertices;  // written to vertexOffset
  uint32_t indices;   // written to indexOffset
  bool uploaded;
};

TEST_F(UIModelProxyTest, RefillsResizeAndUpdateFromTheScriptArraysOrLeaveTheBuffers) {
  const RefillCase cases[] = {
      {"counts in range", 5, 9, true},
      {"all of the arrays", 16, 48, true},
      {"no vertices", 0, 9, false},
      {"no indices", 5, 0, false},
      {"more vertices than the array holds", 17, 9, false},
      {"more indices than the array holds", 5, 49, false},
      {"past the device buffers", 70000, 9, false},
  };
  for (const RefillCase& c : cases) {
    SCOPED_TRACE(c.name);
    pieces.clear();
    entity->clearDynamicRenderDrawInfos();
    Piece* piece = addPiece(matA);
    proxy.reset(new UIModelProxy());
    proxy->initModel(holder);
    proxy->activeSubModels();
    ASSERT_EQ(proxy->getModel()->getSubModels().size(), 1U);
    const uint32_t vbUpdates = vbOf(0)->updateCount();
    const uint32_t ibUpdates = ibOf(0)->updateCount();
    piece->info.setVertexOffset(c.vertices);
    piece->info.setIndexOffset(c.indices);
    LogCapture log;
    proxy->uploadData();
    if (c.uploaded) {
      ASSERT_EQ(vbOf(0)->getSize(), c.vertices * 32U);
      ASSERT_EQ(ibOf(0)->getSize(), c.indices * 2U);
      const std::vector<uint8_t> vb = vbOf(0)->bytes();
      const std::vector<uint8_t> ib = ibOf(0)->bytes();
      ASSERT_EQ(vb.size(), c.vertices * 32U);
      ASSERT_EQ(ib.size(), c.indices * 2U);
      EXPECT_EQ(std::memcmp(vb.data(), piece->vdata.data(), vb.size()), 0);
      EXPECT_EQ(std::memcmp(ib.data(), piece->idata.data(), ib.size()), 0);
      EXPECT_EQ(iaOf(0)->getVertexCount(), c.vertices);
      EXPECT_EQ(iaOf(0)->getIndexCount(), c.indices);
    } else {
      EXPECT_EQ(vbOf(0)->getSize(), 32U * 65535U);
      EXPECT_EQ(ibOf(0)->getSize(), 262140U);
      EXPECT_EQ(vbOf(0)->updateCount(), vbUpdates);
      EXPECT_EQ(ibOf(0)->updateCount(), ibUpdates);
    }
    // Counts that overrun the arrays are reported; zero counts are a quiet skip.
    const bool overrun = !c.uploaded && c.vertices != 0 && c.indices != 0;
    EXPECT_EQ(log.contains("UIModelProxy"), overrun);
    // The first draw info of type MODEL draws the proxy's model either way.
    EXPECT_EQ(piece->info.getModel(), proxy->getModel());
  }
}

TEST_F(UIModelProxyTest, ALaterRefillShrinksToTheNewCountsAndSkipsDrawInfosWithoutSubModels) {
  Piece* a = addPiece(matA);
  proxy->initModel(holder);
  proxy->activeSubModels();
  Piece* extra = addPiece(matB);  // no sub-model for it yet
  a->info.setVertexOffset(16);
  a->info.setIndexOffset(48);
  extra->info.setVertexOffset(4);
  extra->info.setIndexOffset(6);
  proxy->uploadData();
  EXPECT_EQ(vbOf(0)->getSize(), 16U * 32U);
  a->vdata[0] = 42.F;
  a->info.setVertexOffset(3);
  a->info.setIndexOffset(3);
  proxy->uploadData();
  EXPECT_EQ(vbOf(0)->getSize(), 3U * 32U);
  EXPECT_EQ(ibOf(0)->getSize(), 6U);
  float first = 0.F;
  std::memcpy(&first, vbOf(0)->bytes().data(), sizeof(float));
  EXPECT_EQ(first, 42.F);
  EXPECT_EQ(iaOf(0)->getIndexCount(), 3U);
  EXPECT_EQ(proxy->getModel()->getSubModels().size(), 1U);
  EXPECT_EQ(extra->info.getModel(), nullptr);
}

TEST_F(UIModelProxyTest, TheBatcherDrawsTheRefilledSubModels) {
  Piece* a = addPiece(matA);
  Piece* b = addPiece(matB);  // a MODEL draw info too, but the proxy hands its model to the first only
  proxy->initModel(holder);
  proxy->activeSubModels();
  a->info.setVertexOffset(4);
  a->info.setIndexOffset(6);
  proxy->uploadData();
  ASSERT_EQ(a->info.getModel(), proxy->getModel());
  EXPECT_EQ(b->info.getModel(), nullptr);
  // The first draw info draws one batch per sub-model of the proxy's model; the second has no model.
  const auto& batches = build();
  ASSERT_EQ(batches.size(), 2U);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(batches[i]->getModel(), proxy->getModel());
    EXPECT_EQ(batches[i]->getInputAssembler(), iaOf(i));
    EXPECT_EQ(batches[i]->getDescriptorSet(), proxy->getModel()->getSubModels()[i]->getDescriptorSet());
    EXPECT_EQ(batches[i]->getVisFlags(), 4U);
  }
  EXPECT_EQ(batches[0]->getInputAssembler()->getIndexCount(), 6U);
}

TEST_F(UIModelProxyTest, AttachDrawInfoNeedsOneModelPerDrawInfo) {
  Piece* p0 = addPiece(matA);
  Piece* p1 = addPiece(matA);
  Piece* p2 = addPiece(matA);
  p1->info.setDrawInfoType(RenderDrawInfoType::COMPONENT);
  proxy->attachNode(holder);
  IntrusivePtr<scene::Model> m0(new scene::Model());
  IntrusivePtr<scene::Model> m1(new scene::Model());
  IntrusivePtr<scene::Model> m2(new scene::Model());
  proxy->updateModels(m0.get());
  proxy->updateModels(m1.get());
  proxy->attachDrawInfo();  // three draw infos, two models: nothing changes
  EXPECT_EQ(p0->info.getModel(), nullptr);
  EXPECT_EQ(p2->info.getModel(), nullptr);
  proxy->updateModels(m2.get());
  proxy->attachDrawInfo();
  EXPECT_EQ(p0->info.getModel(), m0.get());
  EXPECT_EQ(p1->info.getModel(), nullptr);  // not a MODEL draw info
  EXPECT_EQ(p2->info.getModel(), m2.get());
  proxy->clearModels();
  EXPECT_TRUE(proxy->getModels().empty());
  p0->info.setModel(nullptr);
  proxy->attachDrawInfo();  // no models: nothing changes
  EXPECT_EQ(p0->info.getModel(), nullptr);
}

TEST_F(UIModelProxyTest, ANewModelReplacesTheOldAndDestroyLetsGoOfEverything) {
  addPiece(matA);
  proxy->initModel(holder);
  proxy->activeSubModels();
  IntrusivePtr<scene::Model> old(proxy->getModel());
  proxy->initModel(holder);
  EXPECT_NE(proxy->getModel(), old.get());
  EXPECT_EQ(old->getRefCount(), 1U);  // only ours: the proxy let go of it
  proxy->activeSubModels();
  EXPECT_EQ(proxy->getSubMeshes().size(), 2U);  // the old sub-mesh stays until destroy
  IntrusivePtr<RenderingSubMesh> subMesh(proxy->getSubMeshes()[1].get());
  proxy->destroy();
  EXPECT_EQ(proxy->getModel(), nullptr);
  EXPECT_TRUE(proxy->getSubMeshes().empty());
  EXPECT_TRUE(subMesh->getVertexBuffers().empty());  // destroyed
  proxy->destroy();                                   // twice is harmless
}

}  // namespace
}  // namespace test
}  // namespace qn
