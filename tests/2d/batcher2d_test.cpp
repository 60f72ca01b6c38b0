// The 2D batcher over small entity trees: merging, opacity and colour, walk rules, masks through the
// stencil, model and middleware draws, the descriptor-set cache, and draws script data cannot back.
#include <algorithm>
#include <functional>
#include <set>

#include "Batch2dRig.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-base/GFXSampler.h"
#include "renderer/gfx-base/GFXTexture.h"
#include "core/assets/RenderingSubMesh.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "scene/Model.h"
#include "scene/Pass.h"
#include "scene/SubModel.h"
#include "support/LogCapture.h"
#include "RecordingDevice.h"
#include "2d/renderer/ObjectPool.h"
#include <cstring>

namespace qn {
namespace test {
namespace {

bool logged(const LogCapture& log, const std::string& part) {
  return log.contains(part);
}

struct MergeCase {
  const char* name;
  std::function<void(Batch2dTest&, Sprite& second)> change;
  size_t batches;
};

TEST_F(Batch2dTest, ConsecutiveDrawsMergeOnlyWhenHashMaterialAndStageAgree) {
  const std::vector<MergeCase> cases = {
      {"equal hash and material", [](Batch2dTest&, Sprite&) {}, 1},
      {"other material, same hash", [](Batch2dTest& t, Sprite& s) { s.drawInfo->setMaterial(t.matB); }, 2},
      {"other hash", [](Batch2dTest&, Sprite& s) { s.drawInfo->setDataHash(8); }, 2},
      {"hash zero never merges", [](Batch2dTest&, Sprite& s) { s.drawInfo->setDataHash(0); }, 2},
      // The script's hash stands for texture and layer: a layer change alone still merges.
      {"other layer, same hash", [](Batch2dTest&, Sprite& s) { s.node->setLayer(4); }, 1},
      {"own buffers", [](Batch2dTest&, Sprite& s) { s.drawInfo->setIsMeshBuffer(true); }, 2},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    clearSprites();
    mesh->vertices = 0;
    Sprite* first = addSprite(scene.get(), matA, 7);
    Sprite* second = addSprite(scene.get(), matA, 7);
    if (c.name == std::string("hash zero never merges")) first->drawInfo->setDataHash(0);
    c.change(*this, *second);
    // Own-buffer draws carry their own data.
    if (second->drawInfo->getIsMeshBuffer()) {
      second->drawInfo->setVDataBuffer(mesh->vdata.data(), 36 * 4);
      second->drawInfo->setIDataBuffer(second->indices.data(), 12);
    }
    const auto& batches = build();
    ASSERT_EQ(batches.size(), c.batches);
    EXPECT_EQ(scene->getRenderScene()->getBatches().size(), c.batches);
    if (c.batches == 1) {
      EXPECT_EQ(batches[0]->getDrawInfo().firstIndex, 0U);
      EXPECT_EQ(batches[0]->getDrawInfo().indexCount, 12U);
    }
    for (auto* b : batches) EXPECT_FALSE(b->getShaders().empty());
    // The indices were appended, unchanged, in draw order.
    EXPECT_EQ(mesh->idata[0], 0);
    EXPECT_EQ(mesh->idata[5], 2);
    if (!second->drawInfo->getIsMeshBuffer()) {
      EXPECT_EQ(mesh->layout.indexOffset, 12U);
      EXPECT_EQ(mesh->idata[6], 4);
      EXPECT_EQ(mesh->idata[10], 7);
    }
  }
}

TEST_F(Batch2dTest, EachRootsLastBatchStaysInItsOwnScene) {
  // The last draw of the first root uses its own buffers; the second root draws nothing.
  Sprite* own = addSprite(scene.get(), matA, 0, "own");
  own->drawInfo->setIsMeshBuffer(true);
  own->drawInfo->setVDataBuffer(mesh->vdata.data(), 36 * 4);
  own->drawInfo->setIDataBuffer(own->indices.data(), 12);
  IntrusivePtr<Scene> other(new Scene("other"));
  other->setActiveInHierarchy(true);
  other->updateScene();
  batcher->syncRootNodesToNative({scene.get(), other.get()});
  other->getRenderScene()->removeBatches();
  build();
  EXPECT_EQ(scene->getRenderScene()->getBatches().size(), 1U);
  EXPECT_TRUE(other->getRenderScene()->getBatches().empty());
  batcher->reset();
  batcher->syncRootNodesToNative({scene.get()});
  other->getRenderScene()->removeBatches();
}

TEST_F(Batch2dTest, EqualHashesInDifferentMeshBuffersDoNotMerge) {
  SharedMesh second;
  batcher->syncMeshBuffersToNative(1, {&second.mb});
  addSprite(scene.get(), matA, 9, "first");
  addSprite(scene.get(), matA, 9, "second", &second);
  second.mb.reset();
  const auto& batches = build();
  ASSERT_EQ(batches.size(), 2U);
  EXPECT_EQ(batches[0]->getInputAssembler(), mesh->mb.getIA());
  EXPECT_EQ(batches[1]->getInputAssembler(), second.mb.getIA());
  EXPECT_EQ(batches[1]->getDrawInfo().firstIndex, 0U);
  EXPECT_EQ(batches[1]->getDrawInfo().indexCount, 6U);
  batcher->reset();
  batcher->syncMeshBuffersToNative(1, {});
  clearSprites();
}

TEST_F(Batch2dTest, ADrawWithoutMaterialUsesUpItsIndicesWithoutABatch) {
  addSprite(scene.get(), nullptr, 5, "bare");
  addSprite(scene.get(), matA, 6, "drawn");
  const auto& batches = build();
  // The bare sprite's indices stay out of the next batch of the buffer.
  ASSERT_EQ(batches.size(), 1U);
  EXPECT_EQ(batches[0]->getDrawInfo().firstIndex, 6U);
  EXPECT_EQ(batches[0]->getDrawInfo().indexCount, 6U);
}

TEST_F(Batch2dTest, OpacityColourAndTransformReachTheVertices) {
  Node* parent = addNode(scene.get(), "parent");
  IntrusivePtr<RenderEntity> parentEntity(new RenderEntity(RenderEntityType::DYNAMIC));
  parentEntity->setNode(parent);
  parentEntity->attrs().localOpacity = 0.5F;
  Sprite* s = addSprite(parent, matA, 1);
  s->entity->attrs().colorR = 255;
  s->entity->attrs().colorG = 0;
  s->entity->attrs().colorB = 51;
  s->entity->attrs().colorA = 255;
  s->entity->attrs().localOpacity = 0.5F;
  s->node->setPosition(10.F, 20.F, 0.F);
  build();
  const float* v = mesh->vdata.data();
  EXPECT_FLOAT_EQ(s->entity->getOpacity(), 0.25F);
  // Vertex 3 is the local (1, 1): moved by the node.
  EXPECT_FLOAT_EQ(v[27], 11.F);
  EXPECT_FLOAT_EQ(v[28], 21.F);
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(v[i * 9 + 5], 1.F);
    EXPECT_FLOAT_EQ(v[i * 9 + 6], 0.F);
    EXPECT_FLOAT_EQ(v[i * 9 + 7], 0.2F);
    EXPECT_FLOAT_EQ(v[i * 9 + 8], 0.25F);
  }
  EXPECT_FALSE(s->drawInfo->getVertDirty());
  EXPECT_FALSE(s->entity->getVertexColorDirty());
  EXPECT_EQ(s->entity->attrs().colorDirtyBit, 0);

  // Untouched colour and position: the vertices are not rewritten.
  mesh->vdata[5] = 9.F;
  mesh->vdata[0] = 9.F;
  Node::resetHasChangedFlags();
  build();
  EXPECT_FLOAT_EQ(mesh->vdata[5], 9.F);
  EXPECT_FLOAT_EQ(mesh->vdata[0], 9.F);
  // A colour change is written again; so are positions when script marks them dirty.
  s->entity->setColorDirty(true);
  s->drawInfo->setVertDirty(true);
  build();
  EXPECT_FLOAT_EQ(mesh->vdata[5], 1.F);
  EXPECT_FLOAT_EQ(mesh->vdata[0], 10.F);
}

TEST_F(Batch2dTest, VerticesAreTheLocalCornersMovedByTheWorldMatrix) {
  struct Case {
    const char* name;
    Vec3 parentPosition;
    float parentScale;
    Vec3 position;
    float angle;  // about z, radians
    Vec3 scale;
  };
  const std::vector<Case> cases = {
      {"translation", {0, 0, 0}, 1.F, {10.F, 20.F, 0.F}, 0.F, {1, 1, 1}},
      {"rotation and scale", {0, 0, 0}, 1.F, {3.F, -4.F, 0.5F}, 1.5707964F, {2.F, 0.5F, 1.F}},
      {"under a moved, scaled parent", {-7.F, 2.F, 1.F}, 3.F, {1.F, 1.F, 0.F}, 0.7F, {1.F, -1.F, 1.F}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clearSprites();
    Node* parent = addNode(scene.get(), "parent");
    parent->setPosition(c.parentPosition);
    parent->setScale(c.parentScale, c.parentScale, c.parentScale);
    Sprite* s = addSprite(parent, matA, 1);
    s->node->setPosition(c.position);
    Quaternion q;
    Quaternion::fromAxisAngle(Vec3(0, 0, 1), c.angle, &q);
    s->node->setRotation(q);
    s->node->setScale(c.scale);
    build();
    const Mat4& world = s->node->getWorldMatrix();
    const float* v = mesh->vdata.data();
    for (int k = 0; k < 4; ++k) {
      Vec3 expected;
      Vec3::transformMat4(Vec3(s->local[k * 9], s->local[k * 9 + 1], s->local[k * 9 + 2]), world, &expected);
      EXPECT_FLOAT_EQ(v[k * 9], expected.x) << "vertex " << k;
      EXPECT_FLOAT_EQ(v[k * 9 + 1], expected.y) << "vertex " << k;
      EXPECT_FLOAT_EQ(v[k * 9 + 2], expected.z) << "vertex " << k;
      // The texture coordinates between position and colour are left as script wrote them.
      EXPECT_FLOAT_EQ(v[k * 9 + 3], 0.F) << "vertex " << k;
    }
  }
}

TEST_F(Batch2dTest, ZeroOpacityAndInactiveNodesDrawNothingBelowThem) {
  struct Case {
    const char* name;
    std::function<void(Sprite& parent)> change;
  };
  const std::vector<Case> cases = {
      {"local opacity 0", [](Sprite& p) { p.entity->attrs().localOpacity = 0.F; }},
      {"alpha 0", [](Sprite& p) { p.entity->attrs().colorA = 0; }},
      {"inactive", [](Sprite& p) { p.node->setActiveInHierarchy(false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clearSprites();
    mesh->vertices = 0;
    Sprite* parent = addSprite(scene.get(), matA, 1, "parent");
    addSprite(parent->node.get(), matA, 1, "child");
    c.change(*parent);
    EXPECT_TRUE(build().empty());
    EXPECT_EQ(mesh->layout.indexOffset, 0U);
  }
  // A parent at opacity 0 silences its children too.
  clearSprites();
  mesh->vertices = 0;
  Sprite* parent = addSprite(scene.get(), matA, 1, "parent");
  parent->entity->setEnabled(false);
  parent->entity->attrs().localOpacity = 0.F;
  addSprite(parent->node.get(), matA, 2, "child");
  EXPECT_TRUE(build().empty());
}

TEST_F(Batch2dTest, NoChildrenEntitiesAndSubNodes) {
  Node* holder = addNode(scene.get(), "holder");
  IntrusivePtr<RenderEntity> entity(new RenderEntity(RenderEntityType::DYNAMIC_NO_CHILDREN));
  entity->setNode(holder);
  entity->setEnabled(true);
  Sprite* own = addSprite(holder, matA, 1, "own");
  own->entity->setNode(nullptr);  // a plain child of the holder
  Sprite* hidden = addSprite(holder, matB, 2, "hidden");
  // The holder's own draw: a sub-node draw info that visits a node elsewhere.
  Node* elsewhere = addNode(scene.get(), "elsewhere");
  elsewhere->setActiveInHierarchy(false);  // not drawn on its own
  Sprite* far = addSprite(elsewhere, matB, 3, "far");
  RenderDrawInfo sub;
  sub.setDrawInfoType(RenderDrawInfoType::SUB_NODE);
  sub.setSubNode(far->node.get());
  entity->addDynamicRenderDrawInfo(&sub);
  const auto& batches = build();
  // Only the sub-node's sprite: the holder's children are skipped, "elsewhere" is inactive.
  ASSERT_EQ(batches.size(), 1U);
  EXPECT_EQ(batches[0]->getDrawInfo().indexCount, 6U);
  EXPECT_EQ(mesh->idata[0], static_cast<uint16_t>(far->indices[0]));
  (void)hidden;
}

TEST_F(Batch2dTest, SubNodeCyclesAreCutWithALogLine) {
  LogCapture log;
  Sprite* a = addSprite(scene.get(), matA, 1, "a");
  a->entity = new RenderEntity(RenderEntityType::DYNAMIC);
  a->entity->setNode(a->node.get());
  a->entity->setEnabled(true);
  Sprite* b = addSprite(a->node.get(), matA, 1, "b");
  RenderDrawInfo toA;
  toA.setDrawInfoType(RenderDrawInfoType::SUB_NODE);
  toA.setSubNode(a->node.get());
  b->entity->setStaticDrawInfoSize(2);
  // The second inline draw info points back up the path.
  RenderDrawInfo* back = b->entity->getStaticRenderDrawInfo(1);
  back->setDrawInfoType(RenderDrawInfoType::SUB_NODE);
  back->setSubNode(a->node.get());
  a->entity->addDynamicRenderDrawInfo(&toA);  // a visits itself
  const auto& batches = build();
  EXPECT_EQ(batches.size(), 1U);
  EXPECT_TRUE(logged(log, "the cycle is cut there"));
}

TEST_F(Batch2dTest, NestedMasksClearWriteTestAndLeaveTheirLevels) {
  Sprite* outer = addSprite(scene.get(), matA, 1, "outer");
  outer->entity->setMaskMode(MaskMode::MASK);
  Sprite* inner = addSprite(outer->node.get(), matA, 1, "inner");
  inner->entity->setMaskMode(MaskMode::MASK_INVERTED);
  Sprite* content = addSprite(inner->node.get(), matA, 1, "content");
  Sprite* after = addSprite(scene.get(), matA, 1, "after");
  const auto& batches = build();
  // clear(1), outer write, clear(2), inner write, content test, after (no stencil).
  ASSERT_EQ(batches.size(), 6U);
  struct Expect {
    bool clear;
    uint32_t test;
    gfx::ComparisonFunc func;
    uint32_t readMask;
    uint32_t writeMask;
    gfx::StencilOp failOp;
    uint32_t ref;
  };
  const std::vector<Expect> expected = {
      {true, 1, gfx::ComparisonFunc::NEVER, 1, 1, gfx::StencilOp::ZERO, 1},
      {false, 1, gfx::ComparisonFunc::NEVER, 1, 1, gfx::StencilOp::REPLACE, 1},
      {true, 1, gfx::ComparisonFunc::NEVER, 2, 2, gfx::StencilOp::REPLACE, 2},  // inverted clear sets
      {false, 1, gfx::ComparisonFunc::NEVER, 2, 2, gfx::StencilOp::ZERO, 2},    // inverted write zeroes
      {false, 1, gfx::ComparisonFunc::EQUAL, 3, 2, gfx::StencilOp::KEEP, 3},
      {false, 0, gfx::ComparisonFunc::ALWAYS, 0xFFFF, 0xFFFF, gfx::StencilOp::KEEP, 1},
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const gfx::DepthStencilState& s = batches[i]->getPasses()[0]->getDepthStencilState();
    EXPECT_EQ(batches[i]->getInputAssembler() != mesh->mb.getIA(), expected[i].clear);
    EXPECT_EQ(s.stencilTestFront, expected[i].test);
    EXPECT_EQ(s.stencilFuncFront, expected[i].func);
    EXPECT_EQ(s.stencilReadMaskFront, expected[i].readMask);
    EXPECT_EQ(s.stencilWriteMaskFront, expected[i].writeMask);
    EXPECT_EQ(s.stencilFailOpFront, expected[i].failOp);
    EXPECT_EQ(s.stencilRefFront, expected[i].ref);
    EXPECT_EQ(s.stencilFailOpBack, expected[i].failOp);
  }
  EXPECT_EQ(batches[0]->getDrawInfo().indexCount, 6U);  // the clear quad
  EXPECT_EQ(batches[0]->getVisFlags(), outer->node->getLayer());
  EXPECT_EQ(stencil->getDepth(), 0U);
  EXPECT_EQ(stencil->getStage(), StencilStage::OFF);
  EXPECT_EQ(outer->entity->getStencilStage(), StencilStage::WRITE_LEVEL);
  EXPECT_EQ(inner->entity->getStencilStage(), StencilStage::WRITE_LEVEL_INVERTED);
  EXPECT_EQ(content->entity->getStencilStage(), StencilStage::TEST_LEVELS);
  EXPECT_EQ(after->entity->getStencilStage(), StencilStage::OFF);
  // The index ranges stay in order and cover every sprite's indices once.
  EXPECT_EQ(batches[1]->getDrawInfo().firstIndex, 0U);
  EXPECT_EQ(batches[3]->getDrawInfo().firstIndex, 6U);
  EXPECT_EQ(batches[4]->getDrawInfo().firstIndex, 12U);
  EXPECT_EQ(batches[5]->getDrawInfo().firstIndex, 18U);
}

// The world matrix a model's local block carries: the first 16 floats.
Mat4 localWorldOf(scene::Model* model) {
  const auto bytes = static_cast<test::RecordingBuffer*>(model->getLocalBuffer())->bytes();
  Mat4 m;
  if (bytes.size() >= sizeof(float) * 16) std::memcpy(m.m, bytes.data(), sizeof(float) * 16);
  return m;
}

TEST_F(Batch2dTest, EachMaskClearsThroughAClearModelOnItsOwnNode) {
  Sprite* left = addSprite(scene.get(), matA, 1, "left");
  left->entity->setMaskMode(MaskMode::MASK);
  left->node->setPosition(Vec3(-5.F, 0.F, 0.F));
  Sprite* right = addSprite(scene.get(), matA, 1, "right");
  right->entity->setMaskMode(MaskMode::MASK);
  right->node->setPosition(Vec3(7.F, 2.F, 0.F));
  right->node->setLayer(16);
  std::vector<scene::DrawBatch2D*> batches = build();
  ASSERT_EQ(batches.size(), 4U);  // clear, left write, clear, right write
  scene::Model* first = batches[0]->getModel();
  scene::Model* second = batches[2]->getModel();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(batcher->getStencilClearModel(), first);
  EXPECT_EQ(first->getTransform(), left->node.get());
  EXPECT_EQ(second->getNode(), right->node.get());
  EXPECT_EQ(batches[2]->getVisFlags(), 16U);
  // The clear batch draws the clear model's sub-model: its quad, its local set, the clear material's passes.
  ASSERT_EQ(first->getSubModels().size(), 1U);
  EXPECT_EQ(batches[0]->getInputAssembler(), first->getSubModels()[0]->getInputAssembler());
  EXPECT_EQ(batches[0]->getDescriptorSet(), first->getSubModels()[0]->getDescriptorSet());
  EXPECT_EQ(batches[0]->getDrawInfo().indexCount, 6U);
  EXPECT_EQ(first->getSubModels()[0]->getPasses(), clearMaterial->getPasses());
  // Each local block holds its own mask's world matrix, so the two quads land on their masks.
  EXPECT_EQ(localWorldOf(first), left->node->getWorldMatrix());
  EXPECT_EQ(localWorldOf(second), right->node->getWorldMatrix());

  // Next frame with the masks swapped: the same two clear models are reused and follow the new order.
  left->node->removeFromParent();
  scene->addChild(left->node.get());
  batches = build();
  ASSERT_EQ(batches.size(), 4U);
  EXPECT_EQ(batches[0]->getModel(), first);
  EXPECT_EQ(batches[2]->getModel(), second);
  EXPECT_EQ(first->getTransform(), right->node.get());
  EXPECT_EQ(localWorldOf(first), right->node->getWorldMatrix());
  EXPECT_EQ(localWorldOf(second), left->node->getWorldMatrix());
}

// The clear uses the material registered as "default-clear-stencil" now: a game's own manager (the newest is
// the instance) registering another one, the clear models made before it included, and the first again
// once that manager is gone.
TEST_F(Batch2dTest, MaskClearsUseTheClearMaterialRegisteredNow) {
  Sprite* mask = addSprite(scene.get(), matA, 1, "mask");
  mask->entity->setMaskMode(MaskMode::MASK);
  std::vector<scene::DrawBatch2D*> batches = build();
  ASSERT_EQ(batches.size(), 2U);
  scene::Model* model = batches[0]->getModel();
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->getSubModels()[0]->getPasses(), clearMaterial->getPasses());

  Material* other = makeMaterial(clearEffect.get());
  {
    BuiltinResMgr newer;
    newer.addAsset("default-clear-stencil", other);
    ASSERT_EQ(BuiltinResMgr::getInstance(), &newer);
    batches = build();
    ASSERT_EQ(batches.size(), 2U);
    EXPECT_EQ(batches[0]->getModel(), model);
    EXPECT_EQ(model->getSubModels()[0]->getPasses(), other->getPasses());
    ASSERT_FALSE(batches[0]->getPasses().empty());
    EXPECT_EQ(batches[0]->getDescriptorSet(), model->getSubModels()[0]->getDescriptorSet());
  }
  batches = build();
  ASSERT_EQ(batches.size(), 2U);
  EXPECT_EQ(model->getSubModels()[0]->getPasses(), clearMaterial->getPasses());
}

// The registered clear material made again with other passes (a game gives it the effect of the pipeline it
// installs): the clear models made before draw with its new passes.
TEST_F(Batch2dTest, MaskClearsFollowTheClearMaterialsPassesMadeAgain) {
  Sprite* mask = addSprite(scene.get(), matA, 1, "mask");
  mask->entity->setMaskMode(MaskMode::MASK);
  std::vector<scene::DrawBatch2D*> batches = build();
  ASSERT_EQ(batches.size(), 2U);
  scene::Model* model = batches[0]->getModel();
  ASSERT_NE(model, nullptr);
  IntrusivePtr<scene::Pass> old = (*clearMaterial->getPasses())[0];
  IntrusivePtr<gfx::DescriptorSet> oldSet(model->getSubModels()[0]->getDescriptorSet());  // held: not reused
  ASSERT_NE(oldSet, nullptr);
  batcher->reset();

  clearMaterial->copy(matB);  // same list, new passes in it
  ASSERT_EQ(clearMaterial->getPasses()->size(), 1U);
  scene::Pass* remade = (*clearMaterial->getPasses())[0].get();
  ASSERT_NE(remade, old.get());
  batches = build();
  ASSERT_EQ(batches.size(), 2U);
  EXPECT_EQ(batches[0]->getModel(), model);
  ASSERT_FALSE(batches[0]->getPasses().empty());
  // The sub-model took the new passes: its set made again for them (the old one destroyed), which the
  // clear draws with.
  EXPECT_EQ(oldSet->getLayout(), nullptr);
  ASSERT_NE(model->getSubModels()[0]->getDescriptorSet(), nullptr);
  EXPECT_NE(model->getSubModels()[0]->getDescriptorSet(), oldSet.get());
  EXPECT_EQ(batches[0]->getDescriptorSet(), model->getSubModels()[0]->getDescriptorSet());
}

TEST_F(Batch2dTest, AMaskThatEnteredNoLevelLeavesTheEnclosingMaskOpen) {
  Sprite* outer = addSprite(scene.get(), matA, 1, "outer");
  outer->entity->setMaskMode(MaskMode::MASK);
  // A mask without draw infos enters no level, so its exit must not close the outer one.
  Sprite* empty = addSprite(outer->node.get(), matA, 1, "empty");
  empty->entity->setMaskMode(MaskMode::MASK);
  empty->entity->setStaticDrawInfoSize(0);
  Sprite* content = addSprite(outer->node.get(), matA, 1, "content");
  const auto& batches = build();
  ASSERT_EQ(batches.size(), 3U);  // clear, outer write, content
  const gfx::DepthStencilState& s = batches[2]->getPasses()[0]->getDepthStencilState();
  EXPECT_EQ(s.stencilTestFront, 1U);
  EXPECT_EQ(s.stencilFuncFront, gfx::ComparisonFunc::EQUAL);
  EXPECT_EQ(content->entity->getStencilStage(), StencilStage::TEST_LEVELS);
  EXPECT_EQ(stencil->getDepth(), 0U);

  // handlePostRender closes only what the entity opened.
  stencil->setDepth(2);
  stencil->setStage(StencilStage::TEST_LEVELS);
  batcher->handlePostRender(empty->entity.get());
  EXPECT_EQ(stencil->getDepth(), 2U);
  empty->entity->setMaskLevelsEntered(1);
  batcher->handlePostRender(empty->entity.get());
  EXPECT_EQ(stencil->getDepth(), 1U);
  EXPECT_EQ(stencil->getStage(), StencilStage::TEST_LEVELS);
}

// Two bare sub-models: the batcher takes their geometry and sets as they are, so none is needed here.
class TwoPartModel : public scene::Model {
 public:
  TwoPartModel() {
    for (int i = 0; i < 2; ++i) _subModels.emplace_back(new scene::SubModel());
  }
};

TEST_F(Batch2dTest, ModelDrawInfosMakeOneBatchPerSubModelAndCloseTheOpenBatch) {
  Sprite* before = addSprite(scene.get(), matA, 1, "before");
  mesh->mb.requestIA(device);
  IntrusivePtr<TwoPartModel> model(new TwoPartModel());
  Node* holder = addNode(scene.get(), "holder");
  holder->setLayer(8);
  IntrusivePtr<RenderEntity> entity(new RenderEntity(RenderEntityType::DYNAMIC));
  entity->setNode(holder);
  entity->setEnabled(true);
  RenderDrawInfo di;
  di.setModel(model.get());  // not a model draw yet: ignored
  EXPECT_EQ(di.getModel(), nullptr);
  di.setDrawInfoType(RenderDrawInfoType::MODEL);
  di.setModel(model.get());
  di.setMaterial(matB);
  entity->addDynamicRenderDrawInfo(&di);
  Sprite* after = addSprite(scene.get(), matA, 1, "after");
  const auto& batches = build();
  ASSERT_EQ(batches.size(), 4U);
  EXPECT_EQ(batches[0]->getModel(), nullptr);
  EXPECT_EQ(batches[1]->getModel(), model.get());
  EXPECT_EQ(batches[2]->getModel(), model.get());
  EXPECT_EQ(batches[1]->getVisFlags(), 8U);
  EXPECT_EQ(batches[3]->getDrawInfo().firstIndex, 6U);
  (void)before;
  (void)after;

  // Without a material the model draws nothing.
  di.setMaterial(nullptr);
  EXPECT_EQ(build().size(), 2U);  // the model draw still closes the sprite batch before it
}

// A model whose sub-models are made by initSubModel with a macro patch of its own: the batches must draw the
// shader variant the patch selects, as the sub-model does, not the material's plain variant.
class PatchedModel : public scene::Model {
 public:
  std::vector<scene::IMacroPatch> getMacroPatches(int32_t /*subModelIndex*/) override { return {{"USE_TEXTURE", true}}; }
};

TEST_F(Batch2dTest, ModelBatchesDrawTheSubModelsPatchedShaderWithItsInputAssemblerAndSet) {
  IntrusivePtr<gfx::Buffer> vb(device->createBuffer(
      {gfx::BufferUsageBit::VERTEX | gfx::BufferUsageBit::TRANSFER_DST, gfx::MemoryUsageBit::DEVICE, 48, 12}));
  IntrusivePtr<gfx::Buffer> ib(device->createBuffer(
      {gfx::BufferUsageBit::INDEX | gfx::BufferUsageBit::TRANSFER_DST, gfx::MemoryUsageBit::DEVICE, 12, 2}));
  IntrusivePtr<RenderingSubMesh> subMesh(new RenderingSubMesh(
      {vb}, {{"a_position", gfx::Format::RGB32F, false, 0, false, 0}}, gfx::PrimitiveMode::TRIANGLE_LIST, ib.get()));
  IntrusivePtr<PatchedModel> model(new PatchedModel());
  model->initialize();
  model->initSubModel(1, subMesh.get(), matB);  // index 0 stays a gap
  ASSERT_EQ(model->getSubModels().size(), 2U);
  scene::SubModel* subModel = model->getSubModels()[1].get();
  ASSERT_NE(subModel, nullptr);
  ASSERT_EQ(subModel->getPatches().size(), 1U);
  Node* holder = addNode(scene.get(), "holder");
  IntrusivePtr<RenderEntity> entity(new RenderEntity(RenderEntityType::DYNAMIC));
  entity->setNode(holder);
  entity->setEnabled(true);
  RenderDrawInfo di;
  di.setDrawInfoType(RenderDrawInfoType::MODEL);
  di.setModel(model.get());
  di.setMaterial(matB);
  entity->addDynamicRenderDrawInfo(&di);
  model->setNode(holder);
  model->setTransform(holder);
  const auto& batches = build();
  ASSERT_EQ(batches.size(), 1U);  // the gap draws nothing
  EXPECT_EQ(batches[0]->getInputAssembler(), subModel->getInputAssembler());
  EXPECT_EQ(batches[0]->getDescriptorSet(), subModel->getDescriptorSet());
  ASSERT_EQ(batches[0]->getShaders().size(), 1U);
  ASSERT_NE(subModel->getShader(0), nullptr);
  EXPECT_EQ(batches[0]->getShaders()[0], subModel->getShader(0));
  EXPECT_NE(batches[0]->getShaders()[0], matB->getPasses()->at(0)->getShaderVariant());
}

TEST_F(Batch2dTest, DescriptorSetsAreCachedPerTextureAndSamplerPair) {
  gfx::TextureInfo ti;
  ti.type = gfx::TextureType::TEX2D;
  ti.usage = gfx::TextureUsageBit::SAMPLED;
  ti.format = gfx::Format::RGBA8;
  ti.width = ti.height = 4;
  IntrusivePtr<gfx::Texture> t1(device->createTexture(ti));
  IntrusivePtr<gfx::Texture> t2(device->createTexture(ti));
  gfx::Sampler* sampler = device->getSampler(gfx::SamplerInfo{});
  Sprite* a = addSprite(scene.get(), matA, 1, "a");
  Sprite* b = addSprite(scene.get(), matA, 2, "b");
  a->drawInfo->setTexture(t1.get());
  a->drawInfo->setSampler(sampler);
  b->drawInfo->setTexture(t2.get());
  b->drawInfo->setSampler(sampler);
  const auto& batches = build();
  ASSERT_EQ(batches.size(), 2U);
  gfx::DescriptorSet* ds1 = batches[0]->getDescriptorSet();
  gfx::DescriptorSet* ds2 = batches[1]->getDescriptorSet();
  ASSERT_NE(ds1, nullptr);
  ASSERT_NE(ds2, nullptr);
  EXPECT_NE(ds1, ds2);
  EXPECT_EQ(ds1->getTexture(12), t1.get());
  EXPECT_EQ(ds2->getTexture(12), t2.get());
  EXPECT_EQ(batcher->descriptorSetCacheSize(), 2U);
  // Releasing one pair leaves the other's set alone, and the same pair finds its set again.
  batcher->releaseDescriptorSetCache(t1.get(), sampler);
  batcher->releaseDescriptorSetCache(t1.get(), nullptr);  // no such pair: nothing
  EXPECT_EQ(batcher->descriptorSetCacheSize(), 1U);
  const auto& again = build();
  ASSERT_EQ(again.size(), 2U);
  EXPECT_EQ(again[1]->getDescriptorSet(), ds2);
  EXPECT_EQ(again[1]->getDescriptorSet()->getTexture(12), t2.get());
  EXPECT_EQ(again[0]->getDescriptorSet()->getTexture(12), t1.get());
  batcher->reset();
  batcher->releaseDescriptorSetCache(t1.get(), sampler);
  batcher->releaseDescriptorSetCache(t2.get(), sampler);
  t1->destroy();
  t2->destroy();
}

// A set is made with the local layout of the pipeline installed then; another pipeline's layouts may not
// match it, and a render graph's go with its module. Once another pipeline is installed, the next walk
// destroys the sets made before and makes new ones.
TEST_F(Batch2dTest, CachedDescriptorSetsGoWhenAnotherPipelineIsInstalled) {
  gfx::TextureInfo ti;
  ti.type = gfx::TextureType::TEX2D;
  ti.usage = gfx::TextureUsageBit::SAMPLED;
  ti.format = gfx::Format::RGBA8;
  ti.width = ti.height = 4;
  IntrusivePtr<gfx::Texture> texture(device->createTexture(ti));
  gfx::Sampler* sampler = device->getSampler(gfx::SamplerInfo{});
  Sprite* a = addSprite(scene.get(), matA, 1, "a");
  a->drawInfo->setTexture(texture.get());
  a->drawInfo->setSampler(sampler);
  const auto& first = build();
  ASSERT_EQ(first.size(), 1U);
  IntrusivePtr<gfx::DescriptorSet> before(first[0]->getDescriptorSet());  // held: its address is not reused
  ASSERT_NE(before, nullptr);
  ASSERT_NE(before->getLayout(), nullptr);
  batcher->reset();

  IntrusivePtr<RecordingPipeline> other(new RecordingPipeline(device->log()));
  ASSERT_TRUE(rig->root->setRenderPipeline(other.get()));
  const auto& after = build();
  ASSERT_EQ(after.size(), 1U);
  gfx::DescriptorSet* made = after[0]->getDescriptorSet();
  ASSERT_NE(made, nullptr);
  EXPECT_NE(made, before.get());
  EXPECT_EQ(before->getLayout(), nullptr);  // destroyed
  EXPECT_EQ(made->getTexture(12), texture.get());
  EXPECT_EQ(batcher->descriptorSetCacheSize(), 1U);
  batcher->reset();
  batcher->releaseDescriptorSetCache(texture.get(), sampler);
  texture->destroy();
}

// Draws that do not merge are batches of their own; batches of one walk with the same material, stencil
// state and texture reuse what the first of them derived. Refilled in a later walk with other materials,
// no batch may change what another still draws with.
TEST_F(Batch2dTest, UnmergedBatchesOfOneWalkDrawWithTheirOwnMaterialsPassesAndSets) {
  gfx::TextureInfo ti;
  ti.type = gfx::TextureType::TEX2D;
  ti.usage = gfx::TextureUsageBit::SAMPLED;
  ti.format = gfx::Format::RGBA8;
  ti.width = ti.height = 4;
  IntrusivePtr<gfx::Texture> textures[2] = {IntrusivePtr<gfx::Texture>(device->createTexture(ti)),
                                            IntrusivePtr<gfx::Texture>(device->createTexture(ti))};
  gfx::Sampler* sampler = device->getSampler(gfx::SamplerInfo{});
  // Each walk: the material of every sprite (hashes alternate, so nothing merges). After the first walk
  // every pooled batch holds the same passes; the next walk refills two of them with different materials.
  const std::vector<std::vector<Material*>> walks = {
      {matA, matA, matA, matA, matA},
      {matA, matB, matA, matB, matB},
      {matB, matA, matA, matB, matA},
  };
  std::vector<Sprite*> list;
  for (uint32_t i = 0; i < walks[0].size(); ++i) {
    Sprite* s = addSprite(scene.get(), matA, 1 + i % 2);
    s->drawInfo->setTexture(textures[i % 2].get());
    s->drawInfo->setSampler(sampler);
    list.push_back(s);
  }
  const auto forceUpdates = [&]() {
    size_t n = 0;
    for (const std::string& l : device->log()->lines()) {
      n += l.size() >= 12 && l.compare(l.size() - 12, 12, ".forceUpdate") == 0 ? 1 : 0;
    }
    return n;
  };
  for (size_t w = 0; w < walks.size(); ++w) {
    SCOPED_TRACE("walk " + std::to_string(w));
    for (size_t i = 0; i < list.size(); ++i) list[i]->drawInfo->setMaterial(walks[w][i]);
    device->log()->clear();
    const auto& batches = build();
    ASSERT_EQ(batches.size(), list.size());
    for (size_t i = 0; i < batches.size(); ++i) {
      const Material* mat = walks[w][i];
      scene::Pass* source = mat->getPasses()->at(0).get();
      ASSERT_EQ(batches[i]->getShaders().size(), 1U);
      const scene::Pass* pass = batches[i]->getPasses()[0].get();
      EXPECT_EQ(pass->getDescriptorSet(), source->getDescriptorSet()) << "batch " << i;
      EXPECT_EQ(batches[i]->getShaders()[0], source->getShaderVariant()) << "batch " << i;
      EXPECT_EQ(batches[i]->getDescriptorSet()->getTexture(RenderDrawInfo::SPRITE_TEXTURE_BINDING),
                textures[i % 2].get());
    }
    // Two texture pairs: each cached set is re-bound and re-pushed once a walk, not once a batch (the
    // first walk makes them).
    EXPECT_EQ(forceUpdates(), w == 0 ? 0U : 2U);
  }
  batcher->reset();
  for (auto& t : textures) {
    batcher->releaseDescriptorSetCache(t.get(), sampler);
    t->destroy();
  }
}

TEST_F(Batch2dTest, UnmergedBatchesFollowTheirMaterialsChangesFromWalkToWalk) {
  // Hashes alternate, so nothing merges: every sprite is a batch of its own, of matA or matB.
  std::vector<Sprite*> list;
  for (uint32_t i = 0; i < 4; ++i) list.push_back(addSprite(scene.get(), i % 2 == 0 ? matA : matB, 1 + i % 2));
  const auto expectDrawnAsTheirMaterials = [&](const std::vector<scene::DrawBatch2D*>& batches) {
    ASSERT_EQ(batches.size(), list.size());
    for (size_t i = 0; i < batches.size(); ++i) {
      scene::Pass* source = list[i]->drawInfo->getMaterial()->getPasses()->at(0).get();
      ASSERT_EQ(batches[i]->getShaders().size(), 1U) << "batch " << i;
      EXPECT_EQ(batches[i]->getShaders()[0], source->getShaderVariant()) << "batch " << i;
      EXPECT_EQ(batches[i]->getPasses()[0]->getPriority(), source->getPriority()) << "batch " << i;
      EXPECT_EQ(batches[i]->getPasses()[0]->getDescriptorSet(), source->getDescriptorSet()) << "batch " << i;
    }
  };
  {
    SCOPED_TRACE("first walk");
    expectDrawnAsTheirMaterials(build());
  }
  gfx::Shader* before = matA->getPasses()->at(0)->getShaderVariant();
  // Between frames: matA draws another shader variant, matB another priority.
  scene::Pass* passA = matA->getPasses()->at(0).get();
  passA->getDefines()["USE_TEXTURE"] = true;
  ASSERT_TRUE(passA->tryCompile());
  ASSERT_NE(passA->getShaderVariant(), before);
  matB->getPasses()->at(0)->setPriority(7);
  {
    SCOPED_TRACE("after the materials changed");
    expectDrawnAsTheirMaterials(build());
  }
  {
    SCOPED_TRACE("the same again");
    expectDrawnAsTheirMaterials(build());
  }
  // The kinds trade places: each batch now draws the other material.
  for (size_t i = 0; i < list.size(); ++i) list[i]->drawInfo->setMaterial(i % 2 == 0 ? matB : matA);
  {
    SCOPED_TRACE("materials swapped");
    expectDrawnAsTheirMaterials(build());
  }
}

// A walk that starts before the last one's batches were reset derives its passes afresh: the earlier
// batches still draw with what they were given.
TEST_F(Batch2dTest, AWalkBeforeTheResetLeavesTheEarlierBatchesPassesAlone) {
  addSprite(scene.get(), matA, 1);
  addSprite(scene.get(), matA, 2);
  const std::vector<scene::DrawBatch2D*> first = build();
  ASSERT_EQ(first.size(), 2U);
  const int32_t priority = first[0]->getPasses()[0]->getPriority();
  matA->getPasses()->at(0)->setPriority(priority + 3);
  batcher->update();  // no reset in between
  const auto& all = batcher->getBatches();
  ASSERT_EQ(all.size(), 4U);
  for (size_t i = 0; i < all.size(); ++i) {
    ASSERT_EQ(all[i]->getPasses().size(), 1U) << "batch " << i;
    EXPECT_EQ(all[i]->getPasses()[0]->getPriority(), i < 2 ? priority : priority + 3) << "batch " << i;
  }
  EXPECT_EQ(all[0], first[0]);
  EXPECT_NE(all[2]->getPasses()[0], first[0]->getPasses()[0]);
  batcher->reset();
}

// The batches of a frame are handed out in order and kept for later frames: a frame of many batches
// (more than one block of them) gets the same objects again, a smaller one the first of them, and the
// number kept grows only with the largest frame.
TEST_F(Batch2dTest, BatchesAreHandedOutInOrderAndKeptForLaterFrames) {
  constexpr uint32_t kMany = 300;
  SharedMesh big(kMany);
  batcher->syncMeshBuffersToNative(0, {&big.mb});
  for (uint32_t i = 0; i < kMany; ++i) addSprite(scene.get(), matA, 1 + i % 2, "sprite", &big);
  const auto buildBig = [&]() {
    big.mb.reset();
    return build();
  };
  const std::vector<scene::DrawBatch2D*> first = buildBig();
  ASSERT_EQ(first.size(), kMany);
  EXPECT_EQ(std::set<scene::DrawBatch2D*>(first.begin(), first.end()).size(), kMany);
  for (uint32_t i = 0; i < kMany; ++i) {
    EXPECT_EQ(first[i]->getDrawInfo().firstIndex, 6 * i) << "batch " << i;
    EXPECT_EQ(first[i]->getDrawInfo().indexCount, 6U) << "batch " << i;
    ASSERT_EQ(first[i]->getShaders().size(), 1U) << "batch " << i;
    EXPECT_EQ(first[i]->getShaders()[0], matA->getPasses()->at(0)->getShaderVariant()) << "batch " << i;
  }
  batcher->reset();
  const int32_t kept = batcher->pooledBatchCount();
  EXPECT_GE(kept, static_cast<int32_t>(kMany));
  EXPECT_EQ(buildBig(), first);
  batcher->reset();
  EXPECT_EQ(batcher->pooledBatchCount(), kept);
  // A frame of fewer batches.
  for (uint32_t i = 100; i < kMany; ++i) sprites[i]->node->setActiveInHierarchy(false);
  const std::vector<scene::DrawBatch2D*> fewer = buildBig();
  ASSERT_EQ(fewer.size(), 100U);
  EXPECT_TRUE(std::equal(fewer.begin(), fewer.end(), first.begin()));
  EXPECT_EQ(batcher->pooledBatchCount(), kept - 100);
  batcher->reset();
  EXPECT_EQ(batcher->pooledBatchCount(), kept);
  batcher->syncMeshBuffersToNative(0, {&mesh->mb});
  clearSprites();
}

TEST_F(Batch2dTest, UseLocalDrawsCarryTheirOwnWorldMatrix) {
  Sprite* s = addSprite(scene.get(), matA, 1);
  s->entity->setUseLocal(true);
  s->entity->setRenderTransform(s->node.get());
  s->node->setPosition(3.F, 4.F, 5.F);
  const auto& batches = build();
  ASSERT_EQ(batches.size(), 1U);
  EXPECT_EQ(batches[0]->getDescriptorSet(), s->drawInfo->getLocalDes());
  ASSERT_NE(s->drawInfo->getLocalDes(), nullptr);
  auto* ubo = dynamic_cast<test::RecordingBuffer*>(s->drawInfo->getLocalDes()->getBuffer(0));
  ASSERT_NE(ubo, nullptr);
  const std::vector<uint8_t> bytes = ubo->bytes();
  ASSERT_EQ(bytes.size(), 224U);
  float m[16];
  std::memcpy(m, bytes.data(), sizeof(m));
  EXPECT_FLOAT_EQ(m[12], 3.F);
  EXPECT_FLOAT_EQ(m[14], 5.F);
  EXPECT_EQ(batcher->descriptorSetCacheSize(), 0U);
}

TEST_F(Batch2dTest, MiddlewareDrawsMergeWhenTheirIndexRangesTouch) {
  SharedMesh mw;
  mw.layout.byteOffset = 36 * 4;
  Node* holder = addNode(scene.get(), "skeleton");
  IntrusivePtr<RenderEntity> entity(new RenderEntity(RenderEntityType::DYNAMIC));
  entity->setNode(holder);
  entity->setEnabled(true);
  RenderDrawInfo d1, d2, d3;
  for (RenderDrawInfo* d : {&d1, &d2, &d3}) {
    d->setDrawInfoType(RenderDrawInfoType::MIDDLEWARE);
    d->setMeshBuffer(&mw.mb);
    d->setMaterial(matA);
    d->setIbCount(6);
    entity->addDynamicRenderDrawInfo(d);
  }
  d1.setIndexOffset(0);
  d2.setIndexOffset(6);   // touches d1
  d3.setIndexOffset(13);  // one index gap
  const auto& batches = build();
  ASSERT_EQ(batches.size(), 2U);
  EXPECT_EQ(batches[0]->getDrawInfo().firstIndex, 0U);
  EXPECT_EQ(batches[0]->getDrawInfo().indexCount, 12U);
  EXPECT_EQ(batches[1]->getDrawInfo().firstIndex, 13U);
  EXPECT_EQ(batches[1]->getDrawInfo().indexCount, 6U);
  EXPECT_EQ(batches[0]->getInputAssembler(), mw.mb.getIA());
  EXPECT_EQ(mw.layout.indexOffset, 19U);
  EXPECT_NE(mw.layout.dirtyMark, 0U);
  EXPECT_EQ(d1.getIbCount(), 12U);  // the open draw info now covers both ranges

  // A contiguous range from a node of another layer, or with another material hash, starts a batch.
  Node* other = addNode(scene.get(), "other-layer");
  other->setLayer(16);
  IntrusivePtr<RenderEntity> otherEntity(new RenderEntity(RenderEntityType::DYNAMIC));
  otherEntity->setNode(other);
  otherEntity->setEnabled(true);
  RenderDrawInfo d4;
  d4.setDrawInfoType(RenderDrawInfoType::MIDDLEWARE);
  d4.setMeshBuffer(&mw.mb);
  d4.setMaterial(matA);
  d4.setIndexOffset(19);  // right after d3
  d4.setIbCount(6);
  otherEntity->addDynamicRenderDrawInfo(&d4);
  d1.setIbCount(6);
  const auto& layered = build();
  ASSERT_EQ(layered.size(), 3U);
  EXPECT_EQ(layered[2]->getVisFlags(), 16U);
  EXPECT_EQ(layered[2]->getDrawInfo().firstIndex, 19U);
  otherEntity->setNode(nullptr);
  other->setLayer(holder->getLayer());
  otherEntity->setNode(other);
  d1.setIbCount(6);
  d3.setIbCount(6);
  EXPECT_EQ(build().size(), 2U);  // same layer now: d4 continues d3

  // A use-local entity never merges; a range past the index array is skipped with a log line.
  LogCapture log;
  otherEntity->setNode(nullptr);
  d1.setIbCount(6);
  d3.setIbCount(6);
  entity->setUseLocal(true);
  d3.setIndexOffset(static_cast<uint32_t>(mw.idata.size()) - 2);
  const auto& again = build();
  EXPECT_EQ(again.size(), 2U);
  EXPECT_TRUE(logged(log, "outside its mesh buffer"));
  batcher->reset();
}

// The index counter a draw was checked against can move before its indices are written: closing the open
// middleware batch claims that batch's range. Indices that no longer fit are dropped, never written past
// the array.
TEST_F(Batch2dTest, IndicesThatNoLongerFitAfterTheOpenMiddlewareRangeAreDropped) {
  clearSprites();
  mesh->vertices = 0;
  mesh->layout.indexOffset = 0;
  const auto size = static_cast<uint32_t>(mesh->idata.size());
  Node* holder = addNode(scene.get(), "skeleton");
  IntrusivePtr<RenderEntity> entity(new RenderEntity(RenderEntityType::DYNAMIC));
  entity->setNode(holder);
  entity->setEnabled(true);
  RenderDrawInfo range;
  range.setDrawInfoType(RenderDrawInfoType::MIDDLEWARE);
  range.setMeshBuffer(&mesh->mb);
  range.setMaterial(matA);
  range.setIndexOffset(size - 8);  // ends two indices before the end of the shared array
  range.setIbCount(6);
  entity->addDynamicRenderDrawInfo(&range);
  addSprite(scene.get(), matB, 1, "after");  // six indices, checked while the counter is still 0

  LogCapture log;
  build();
  EXPECT_TRUE(logged(log, "dropped the indices"));
  EXPECT_TRUE(logged(log, "\"after\""));
  EXPECT_EQ(mesh->layout.indexOffset, size - 2);  // the middleware range's end, nothing past it
  entity->setNode(nullptr);
  batcher->reset();
}

struct BadDrawCase {
  const char* name;
  std::function<void(Sprite&, SharedMesh&)> spoil;
  const char* logPart;
  size_t batches;
};

// Counts, offsets and strides come from script: each must fit the arrays before anything is read.
TEST_F(Batch2dTest, DrawsTheirArraysCannotBackAreSkippedWithALogLine) {
  const std::vector<BadDrawCase> cases = {
      {"vertex count past the vertex array", [](Sprite& s, SharedMesh&) { s.drawInfo->setVbCount(0x40000000); },
       "vertex count and stride", 1},
      {"stride zero", [](Sprite& s, SharedMesh&) { s.drawInfo->setStride(0); }, "vertex count and stride", 1},
      {"stride past the vertex array",
       [](Sprite& s, SharedMesh& m) { s.drawInfo->setStride(255), s.drawInfo->setVbBuffer(m.vdata.data(), 36 * 4); },
       "vertex count and stride", 1},
      {"index count past the own indices", [](Sprite& s, SharedMesh&) { s.drawInfo->setIbCount(7); }, "index count", 1},
      // Script's layout counter is shared: every draw into that buffer is refused.
      {"index offset past the index array", [](Sprite&, SharedMesh& m) { m.layout.indexOffset = 0xFFFFFFF0U; },
       "index count", 0},
      {"undersized index array", [](Sprite& s, SharedMesh& m) { s.drawInfo->setIDataBuffer(m.idata.data(), 10); },
       "index count", 1},
      {"no mesh buffer", [](Sprite& s, SharedMesh&) { s.drawInfo->setMeshBuffer(nullptr); }, "no mesh buffer", 1},
  };
  for (const BadDrawCase& c : cases) {
    SCOPED_TRACE(c.name);
    clearSprites();
    mesh->vertices = 0;
    Sprite* good = addSprite(scene.get(), matA, 1, "good");
    Sprite* bad = addSprite(scene.get(), matA, 2, "bad");
    LogCapture log;
    batcher->reset();
    mesh->mb.reset();
    scene->getRenderScene()->removeBatches();
    c.spoil(*bad, *mesh);
    batcher->update();
    EXPECT_EQ(batcher->getBatches().size(), c.batches);
    EXPECT_TRUE(logged(log, c.logPart));
    EXPECT_TRUE(logged(log, "\"bad\""));
    (void)good;
  }
  // Local vertices shorter than the count keep the positions and still draw.
  clearSprites();
  mesh->vertices = 0;
  mesh->layout.indexOffset = 0;
  Sprite* s = addSprite(scene.get(), matA, 1, "short");
  s->drawInfo->setRender2dBufferToNative(s->local.data(), 8);
  LogCapture log;
  EXPECT_EQ(build().size(), 1U);
  EXPECT_TRUE(logged(log, "positions kept"));
}

TEST_F(Batch2dTest, EntityAndDrawInfoBookkeeping) {
  IntrusivePtr<RenderEntity> fresh(new RenderEntity(RenderEntityType::DYNAMIC));
  EXPECT_FLOAT_EQ(fresh->getOpacity(), 1.F);
  EXPECT_FLOAT_EQ(fresh->getLocalOpacity(), 1.F);
  EXPECT_EQ(fresh->attrs().colorA, 255);
  EXPECT_EQ(fresh->attrs().colorDirtyBit, 1);
  EXPECT_FALSE(fresh->getEnabled());
  EXPECT_EQ(fresh->getStencilStage(), StencilStage::OFF);
  EXPECT_TRUE(fresh->getVertexColorDirty());
  RenderDrawInfo d1, d2, d3;
  fresh->removeDynamicRenderDrawInfo();  // empty: nothing
  for (RenderDrawInfo* d : {&d1, &d2, &d3}) fresh->addDynamicRenderDrawInfo(d);
  fresh->setDynamicRenderDrawInfo(&d1, 7);  // out of range: nothing
  fresh->removeDynamicRenderDrawInfo();
  EXPECT_EQ(fresh->getRenderDrawInfosSize(), 2U);
  EXPECT_EQ(fresh->getRenderDrawInfoAt(1), &d2);
  EXPECT_EQ(fresh->getDynamicRenderDrawInfo(2), nullptr);

  // setNode moves the entity between nodes; the same node changes nothing.
  IntrusivePtr<Node> n1(new Node("n1")), n2(new Node("n2"));
  fresh->setNode(n1.get());
  const uint32_t refs = fresh->getRefCount();
  fresh->setNode(n1.get());
  EXPECT_EQ(fresh->getRefCount(), refs);
  fresh->setNode(n2.get());
  EXPECT_EQ(n1->getUserData(), nullptr);
  EXPECT_EQ(n2->getUserData(), fresh.get());
  fresh->setNode(nullptr);
  EXPECT_EQ(n2->getUserData(), nullptr);

  // Clearing static draw infos keeps type and mesh buffer and releases device objects.
  IntrusivePtr<RenderEntity> st(new RenderEntity(RenderEntityType::STATIC));
  st->setStaticDrawInfoSize(9);
  EXPECT_EQ(st->getStaticDrawInfoSize(), 4);
  st->setStaticDrawInfoSize(1);
  RenderDrawInfo* di = st->getStaticRenderDrawInfo(0);
  EXPECT_EQ(st->getStaticRenderDrawInfo(4), nullptr);
  di->setDrawInfoType(RenderDrawInfoType::MIDDLEWARE);
  di->setMeshBuffer(&mesh->mb);
  di->setIbCount(5);
  di->setMaterial(matA);
  ASSERT_NE(di->requestIA(device), nullptr);
  st->clearStaticRenderDrawInfos();
  EXPECT_EQ(st->getStaticDrawInfoSize(), 0);
  EXPECT_EQ(di->getDrawInfoType(), RenderDrawInfoType::MIDDLEWARE);
  EXPECT_EQ(di->getMeshBuffer(), &mesh->mb);
  EXPECT_EQ(di->getIbCount(), 0U);
  EXPECT_EQ(di->getMaterial(), nullptr);
  EXPECT_NE(di->requestIA(device), nullptr);  // made again after the release

  // Own buffers: nothing uploaded without indices; sizes follow the counts.
  RenderDrawInfo own;
  std::vector<float> verts(9 * 4, 1.F);
  std::vector<uint16_t> idx = {0, 1, 2, 1, 3, 2};
  own.setVDataBuffer(verts.data(), verts.size() * 4);
  own.setIDataBuffer(idx.data(), idx.size() * 2);
  gfx::InputAssembler* ia = own.requestIA(device);
  auto* vb = dynamic_cast<test::RecordingBuffer*>(ia->getVertexBuffers()[0]);
  EXPECT_EQ(vb->getSize(), 108U);
  own.setVbCount(4);
  own.uploadBuffers();
  EXPECT_EQ(vb->updateCount(), 0U);
  own.setIbCount(6);
  own.uploadBuffers();
  EXPECT_EQ(vb->getSize(), 144U);
  EXPECT_EQ(ia->getIndexBuffer()->getSize(), 12U);
  EXPECT_EQ(vb->updateCount(), 1U);
  own.setVbCount(5);  // more than the array holds
  LogCapture log;
  own.uploadBuffers();
  EXPECT_EQ(vb->updateCount(), 1U);
  EXPECT_TRUE(logged(log, "not uploaded"));
}

TEST_F(Batch2dTest, UnmergedBatchesTakeTheStateOfTheirOwnMaterialStageAndDepth) {
  // A material whose first pass tests and writes depth the other way round from matA's.
  const gfx::DepthStencilState& a = matA->getPasses()->at(0)->getDepthStencilState();
  DepthStencilStateInfo flipped;
  flipped.depthTest = a.depthTest == 0;
  flipped.depthWrite = a.depthWrite == 0;
  IPassStates states;
  states.depthStencilState = flipped;
  IMaterialInfo info;
  info.effectAsset = effect.get();
  info.states = states;
  materials.emplace_back(new Material());
  materials.back()->initialize(info);
  Material* matC = materials.back().get();
  ASSERT_NE(matC->getPasses()->at(0)->getDepthStencilState().depthTest, a.depthTest);

  // Every sprite its own hash: nothing merges, and every batch asks for its state.
  uint32_t hash = 0;
  struct Expect {
    Sprite* sprite;
    Material* material;
    StencilStage stage;
    uint32_t depth;
  };
  std::vector<Expect> expected;
  auto add = [&](Node* parent, Material* m, StencilStage stage, uint32_t depth) {
    Sprite* s = addSprite(parent, m, ++hash);
    expected.push_back({s, m, stage, depth});
    return s;
  };
  add(scene.get(), matA, StencilStage::OFF, 0);
  add(scene.get(), matC, StencilStage::OFF, 0);
  add(scene.get(), matA, StencilStage::OFF, 0);
  Sprite* outer = add(scene.get(), matA, StencilStage::WRITE_LEVEL, 1);
  outer->entity->setMaskMode(MaskMode::MASK);
  add(outer->node.get(), matA, StencilStage::TEST_LEVELS, 1);
  Sprite* inner = add(outer->node.get(), matA, StencilStage::WRITE_LEVEL, 2);
  inner->entity->setMaskMode(MaskMode::MASK);
  add(inner->node.get(), matC, StencilStage::TEST_LEVELS, 2);
  // The same material and stage one level up right after: only the depth tells their states apart.
  add(inner->node.get(), matA, StencilStage::TEST_LEVELS, 2);
  add(outer->node.get(), matA, StencilStage::TEST_LEVELS, 1);
  add(outer->node.get(), matC, StencilStage::TEST_LEVELS, 1);
  add(scene.get(), matC, StencilStage::OFF, 0);
  add(scene.get(), matA, StencilStage::OFF, 0);

  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    const auto& all = build();
    std::vector<scene::DrawBatch2D*> batches;
    for (scene::DrawBatch2D* b : all) {
      if (b->getInputAssembler() == mesh->mb.getIA()) batches.push_back(b);  // not a stencil clear
    }
    ASSERT_EQ(batches.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE("batch " + std::to_string(i));
      const Expect& e = expected[i];
      stencil->setDepth(e.depth);
      const gfx::DepthStencilState* want = stencil->depthStencilStateFor(e.stage, e.material);
      const gfx::DepthStencilState& got = batches[i]->getPasses()[0]->getDepthStencilState();
      EXPECT_EQ(got.depthTest, want->depthTest);
      EXPECT_EQ(got.depthWrite, want->depthWrite);
      EXPECT_EQ(got.stencilTestFront, want->stencilTestFront);
      EXPECT_EQ(got.stencilFuncFront, want->stencilFuncFront);
      EXPECT_EQ(got.stencilReadMaskFront, want->stencilReadMaskFront);
      EXPECT_EQ(got.stencilWriteMaskFront, want->stencilWriteMaskFront);
      EXPECT_EQ(got.stencilFailOpFront, want->stencilFailOpFront);
      EXPECT_EQ(got.stencilRefFront, want->stencilRefFront);
      EXPECT_EQ(e.sprite->entity->getStencilStage(), e.stage);
    }
    stencil->setDepth(0);
    stencil->setStage(StencilStage::OFF);
  }
}

TEST_F(Batch2dTest, StencilStatesPerStageAndDepth) {
  struct Case {
    uint32_t depth;
    StencilStage stage;
    gfx::ComparisonFunc func;
    uint32_t read, write, ref;
    gfx::StencilOp fail;
  };
  const std::vector<Case> cases = {
      {1, StencilStage::CLEAR_LEVEL, gfx::ComparisonFunc::NEVER, 1, 1, 1, gfx::StencilOp::ZERO},
      {3, StencilStage::TEST_LEVELS, gfx::ComparisonFunc::EQUAL, 7, 4, 7, gfx::StencilOp::KEEP},
      {2, StencilStage::WRITE_LEVEL, gfx::ComparisonFunc::NEVER, 2, 2, 2, gfx::StencilOp::REPLACE},
      {33, StencilStage::WRITE_LEVEL_INVERTED, gfx::ComparisonFunc::NEVER, 1, 1, 1, gfx::StencilOp::ZERO},
      {0, StencilStage::OFF, gfx::ComparisonFunc::ALWAYS, 0xFFFF, 0xFFFF, 1, gfx::StencilOp::KEEP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.stage));
    stencil->setDepth(c.depth);
    const gfx::DepthStencilState* s = stencil->depthStencilStateFor(c.stage, matA);
    EXPECT_EQ(s->stencilFuncFront, c.func);
    EXPECT_EQ(s->stencilReadMaskFront, c.read);
    EXPECT_EQ(s->stencilWriteMaskFront, c.write);
    EXPECT_EQ(s->stencilRefFront, c.ref);
    EXPECT_EQ(s->stencilFailOpFront, c.fail);
    EXPECT_EQ(s->stencilZFailOpFront, gfx::StencilOp::KEEP);
    EXPECT_EQ(s->stencilPassOpBack, gfx::StencilOp::KEEP);
    EXPECT_EQ(s->stencilTestFront, c.stage == StencilStage::OFF ? 0U : 1U);
  }
  // Materials with equal first-pass depth settings share a state; no passes: the plain cache, depth off.
  stencil->setDepth(1);
  EXPECT_EQ(stencil->depthStencilStateFor(StencilStage::TEST_LEVELS, matA),
            stencil->depthStencilStateFor(StencilStage::TEST_LEVELS, matB));
  IntrusivePtr<Material> bare(new Material());
  const gfx::DepthStencilState* plain = stencil->depthStencilStateFor(StencilStage::TEST_LEVELS, bare.get());
  EXPECT_NE(plain, stencil->depthStencilStateFor(StencilStage::TEST_LEVELS, matA));
  EXPECT_EQ(plain->depthTest, 0U);
  EXPECT_EQ(plain->depthWrite, 0U);
  EXPECT_EQ(plain, stencil->depthStencilStateFor(StencilStage::TEST_LEVELS, nullptr));
  stencil->setDepth(0);
}

// The batcher asks for the memory of pooled batches before it takes them: what peek names must be what
// the allocs hand out, in order, and nothing past the free ones (the pool then grows with new objects).
TEST(ObjectPoolTest, PeekNamesTheObjectsTheNextAllocsHandOut) {
  std::vector<int*> made;
  ObjectPool<int> pool([&made]() { made.push_back(new int(0)); return made.back(); }, [](int* p) { delete p; }, 3);
  const int* first = pool.peek(0);
  const int* second = pool.peek(1);
  const int* third = pool.peek(2);
  EXPECT_EQ(pool.peek(3), nullptr);
  EXPECT_TRUE(first != nullptr && second != nullptr && third != nullptr);
  int* a = pool.alloc();
  EXPECT_EQ(a, first);
  EXPECT_EQ(pool.peek(0), second);
  EXPECT_EQ(pool.peek(2), nullptr);
  int* b = pool.alloc();
  EXPECT_EQ(b, second);
  pool.free(a);  // given back: handed out next
  EXPECT_EQ(pool.peek(0), a);
  EXPECT_EQ(pool.peek(1), third);
  EXPECT_EQ(pool.alloc(), a);
  EXPECT_EQ(pool.alloc(), third);
  EXPECT_EQ(pool.peek(0), nullptr);
  delete a;
  delete b;
  delete third;
}

}  // namespace
}  // namespace test
}  // namespace qn
