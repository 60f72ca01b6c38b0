// The draw queues of scene vertices: the draw order in one table of keys (ties, spilled wide priorities,
// infinite depths), the sort key a draw gets, instancing slots reused across frames, the per-frame reset
// (which also forgets the light slot), and what recording binds with and without a light offset.
#include <gtest/gtest.h>

#include <boost/container/pmr/global_resource.hpp>
#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "QueueRig.h"
#include "renderer/pipeline/custom/NativeRenderQueue.h"
#include "scene/Pass.h"
#include "scene/RenderWindow.h"
#include "scene/SubModel.h"

namespace qn {
namespace render {
namespace {

using namespace ::qn::test;

PmrAllocator defaultAlloc() { return PmrAllocator(boost::container::pmr::get_default_resource()); }

// The sort keys of a draw; its pass index names it so an order can be read back.
struct DrawKey {
  uint32_t priority;
  uint32_t hash;
  float depth;
  uint32_t shaderID;
};

QueuedDraw drawOf(const DrawKey& k, uint32_t index) {
  QueuedDraw d;
  d.priority = k.priority;
  d.hash = k.hash;
  d.depth = k.depth;
  d.shaderID = k.shaderID;
  d.passIndex = index;
  return d;
}

TEST(NativeDrawOrderTest, OpaqueAndTransparentOrdersFollowTheirKeys) {
  const float inf = std::numeric_limits<float>::infinity();
  // Index i of `items` is drawn as passIndex i so the order can be read back.
  const std::vector<DrawKey> items = {
      {0, 0x10000, 5.F, 1},     // 0
      {0, 0x10000, 2.F, 9},     // 1: same key, nearer
      {0, 0x10000, 2.F, 3},     // 2: same key and depth, lower shader
      {7, 0x00100, 50.F, 1},    // 3: lower key, high model priority
      {0, 0x2012C05, 1.F, 1},   // 4: a sub-model priority of 300 spilled into the pass field
      {0, 0x10000, inf, 1},     // 5: infinitely far
      {0, 0x10000, -inf, 1},    // 6: infinitely near
      {1, 0x00100, 3.F, 1},     // 7
  };
  DrawList list(defaultAlloc());
  for (uint32_t i = 0; i < items.size(); ++i) list.push_back(drawOf(items[i], i));
  auto order = [](const DrawList& l) {
    std::vector<uint32_t> out;
    for (const auto& d : l) out.push_back(d.passIndex);
    return out;
  };
  DrawList opaque = list;
  sortOpaqueDraws(opaque);
  // Key, then nearer first, then shader; the model priority plays no part.
  EXPECT_EQ(order(opaque), (std::vector<uint32_t>{7, 3, 6, 2, 1, 0, 5, 4}));
  DrawList transparent = list;
  sortTransparentDraws(transparent);
  // Model priority first, then key, then farther first, then shader.
  EXPECT_EQ(order(transparent), (std::vector<uint32_t>{5, 0, 2, 1, 6, 4, 7, 3}));
}

// Many draws sharing their keys (enough that the sort is not a plain insertion sort): draws equal in every key,
// -0 and +0 depths among them, come out in the order they were added, in both orders.
TEST(NativeDrawOrderTest, DrawsEqualInEveryKeyKeepTheOrderTheyWereAdded) {
  // Four keys; the last two differ only in the sign of a zero depth, so they tie.
  const DrawKey keys[] = {{1, 0x10000, 3.F, 5}, {0, 0x10000, 3.F, 2}, {0, 0x100, 0.F, 7}, {0, 0x100, -0.F, 7}};
  DrawList list(defaultAlloc());
  std::vector<uint32_t> keyOf;
  for (uint32_t i = 0; i < 64; ++i) {
    const uint32_t k = (i * 7 + i / 5) % 4;  // interleaved, not in key order
    list.push_back(drawOf(keys[k], i));
    keyOf.push_back(k);
  }
  // The keys' order, tied keys in one group. Opaque: hash, then depth (zeros tie), then shader. Transparent:
  // the model priority first puts key 0 last as well.
  const std::vector<std::vector<uint32_t>> groups = {{2, 3}, {1}, {0}};
  for (bool transparent : {false, true}) {
    SCOPED_TRACE(transparent ? "transparent" : "opaque");
    DrawList sorted = list;
    if (transparent) {
      sortTransparentDraws(sorted);
    } else {
      sortOpaqueDraws(sorted);
    }
    std::vector<uint32_t> expected;
    for (const auto& group : groups) {
      for (uint32_t i = 0; i < keyOf.size(); ++i) {
        if (std::find(group.begin(), group.end(), keyOf[i]) != group.end()) expected.push_back(i);
      }
    }
    std::vector<uint32_t> got;
    for (const auto& d : sorted) got.push_back(d.passIndex);
    EXPECT_EQ(got, expected);
  }
}

class NativeRenderQueueTest : public qn::test::QueueTestBase {
 protected:
  void releaseModels() override {
    queue.reset();
    QueueTestBase::releaseModels();
  }
  std::vector<std::string> binds() const {
    std::vector<std::string> out;
    for (const auto& l : device->log()->linesStartingWith("cb")) {
      if (l.find(".bind") != std::string::npos || l.find(".draw") != std::string::npos) {
        out.push_back(l.substr(l.find('.') + 1));
      }
    }
    return out;
  }
  std::unique_ptr<SceneDrawQueue> queue = std::make_unique<SceneDrawQueue>(defaultAlloc());
};

TEST_F(NativeRenderQueueTest, ADrawsKeyPacksPassSubModelAndIndexWithoutMasking) {
  Material* mat = material("forward");
  scene::Model* m = model({mat}, Vec3(0.F, 0.F, 0.F));
  m->setPriority(9);
  scene::SubModel* sub = m->getSubModels()[0].get();
  sub->setPriority(300);
  sub->getPass(1)->setPriority(2);
  addDraw(queue->opaqueDraws, *m, 0, 1, 4.5F);
  ASSERT_EQ(queue->opaqueDraws.size(), 1U);
  const QueuedDraw& d = queue->opaqueDraws[0];
  EXPECT_EQ(d.subModel, sub);
  EXPECT_EQ(d.priority, 9U);
  EXPECT_EQ(d.hash, (2U << 16) | (300U << 8) | 1U);
  EXPECT_EQ(d.hash, 0x32C01U) << "300 << 8 overlaps the pass priority's field";
  EXPECT_EQ(d.depth, 4.5F);
  EXPECT_EQ(d.shaderID, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(sub->getShader(1))));
  EXPECT_EQ(d.passIndex, 1U);
}

TEST_F(NativeRenderQueueTest, InstancingSlotsAreReusedAcrossFramesAndTheResetForgetsTheLight) {
  Material* a = material("forward", true);
  Material* b = material("forward", true);
  scene::Model* ma = model({a}, Vec3(0.F, 0.F, 0.F));
  scene::Model* mb = model({b}, Vec3(1.F, 0.F, 0.F));
  scene::Model* ma2 = model({a}, Vec3(2.F, 0.F, 0.F));
  scene::SubModel* sa = ma->getSubModels()[0].get();
  scene::SubModel* sb = mb->getSubModels()[0].get();
  scene::SubModel* sa2 = ma2->getSubModels()[0].get();
  const scene::Pass* pa = sa->getPass(1);
  const scene::Pass* pb = sb->getPass(1);

  InstancedDrawQueue& inst = queue->opaqueInstanced;
  inst.add(*pa, *sa, 1);
  inst.add(*pb, *sb, 1);
  inst.add(*pa, *sa2, 1);
  ASSERT_EQ(inst.buffers.size(), 2U);
  EXPECT_EQ(inst.passSlots.at(pa), 0U);
  EXPECT_EQ(inst.passSlots.at(pb), 1U);
  EXPECT_EQ(inst.buffers[0]->getPass(), pa);
  EXPECT_EQ(inst.buffers[0]->getInstances().at(0).drawInfo.instanceCount, 2U) << "one pass, one batch";
  queue->sort();
  EXPECT_EQ(inst.usedBuffers.size(), 2U);
  queue->lightByteOffset = 256;
  queue->sceneFlags = 0x1;
  queue->layoutID = 4;

  const pipeline::InstancedBuffer* first = inst.buffers[0].get();
  const pipeline::InstancedBuffer* second = inst.buffers[1].get();
  queue->clear();
  EXPECT_EQ(queue->lightByteOffset, 0xFFFFFFFFU) << "a queue without a light next frame binds no old slot";
  EXPECT_EQ(queue->sceneFlags, 0U);
  EXPECT_EQ(queue->layoutID, 0xFFFFFFFFU);
  EXPECT_TRUE(inst.usedBuffers.empty());
  EXPECT_TRUE(inst.passSlots.empty());
  EXPECT_FALSE(first->hasPendingModels());

  // Next frame, passes in the other order: the same two buffers serve slots 0 and 1.
  inst.add(*pb, *sb, 1);
  inst.add(*pa, *sa, 1);
  ASSERT_EQ(inst.buffers.size(), 2U);
  EXPECT_EQ(inst.buffers[0].get(), first);
  EXPECT_EQ(inst.buffers[1].get(), second);
  EXPECT_EQ(inst.buffers[0]->getPass(), pb);
  EXPECT_EQ(inst.buffers[1]->getPass(), pa);
}

TEST_F(NativeRenderQueueTest, RecordingBindsTheLightOffsetOnlyWhenTheQueueHasOne) {
  Material* plain = material("forward");
  Material* inst = material("forward", true);
  scene::Model* m = model({plain}, Vec3(0.F, 0.F, 0.F));
  scene::Model* mi = model({inst}, Vec3(1.F, 0.F, 0.F));
  scene::SubModel* si = mi->getSubModels()[0].get();
  addDraw(queue->opaqueDraws, *m, 0, 1, 1.F);
  queue->opaqueInstanced.add(*si->getPass(1), *si, 1);
  queue->opaqueInstanced.buffers[0]->setDynamicOffset(0, 80);
  queue->sort();
  gfx::CommandBuffer* cmd = device->getCommandBuffer();
  gfx::RenderPass* renderPass = rig->root->getMainWindow()->getRenderPass();
  queue->opaqueInstanced.upload(cmd);

  struct Case {
    uint32_t light;
    const char* single;
    const char* instanced;
  };
  const Case cases[] = {{0xFFFFFFFFU, "offsets=null", "offsets=[80]"}, {64, "offsets=[64]", "offsets=[64]"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.light);
    queue->lightByteOffset = c.light;
    device->log()->clear();
    queue->record(cmd, renderPass, 0);
    const auto lines = binds();
    ASSERT_EQ(lines.size(), 10U) << ::testing::PrintToString(lines);
    // The single draw: state, material set, object set, geometry, draw.
    EXPECT_EQ(lines[0].rfind("bindPipelineState(", 0), 0U);
    EXPECT_EQ(lines[1].rfind("bindDescriptorSet(1,", 0), 0U);
    EXPECT_EQ(lines[1].find("offsets=null"), lines[1].size() - 13) << lines[1];
    EXPECT_EQ(lines[2].rfind("bindDescriptorSet(2,", 0), 0U);
    EXPECT_NE(lines[2].find(c.single), std::string::npos) << lines[2];
    EXPECT_EQ(lines[3].rfind("bindInputAssembler(", 0), 0U);
    EXPECT_EQ(lines[4].rfind("draw(", 0), 0U);
    // The instanced batch: material set once, then state, object set, geometry, draw.
    EXPECT_EQ(lines[5].rfind("bindDescriptorSet(1,", 0), 0U);
    EXPECT_EQ(lines[6].rfind("bindPipelineState(", 0), 0U);
    EXPECT_NE(lines[7].find(c.instanced), std::string::npos) << lines[7];
    EXPECT_NE(lines[9].find("inst=1"), std::string::npos) << lines[9];
  }
}

}  // namespace
}  // namespace render
}  // namespace qn
