// Render queues: the opaque and transparent orders (one table), which passes a queue refuses, the
// instanced queue's blend partition, and empty instancing items drawing nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "QueueRig.h"
#include "RecordingDevice.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/InstancedBuffer.h"
#include "renderer/pipeline/RenderInstancedQueue.h"
#include "renderer/pipeline/RenderQueue.h"
#include "scene/Pass.h"
#include "scene/SubModel.h"

namespace qn {
namespace {

using pipeline::RenderPass;

// Each row asks both comparators whether first goes before second, in that direction only, so
// false can mean either "second goes first" or "a tie". The last row must be false for both: a
// sort needs a strict order, in which no record precedes its equal.
TEST(RenderQueueOrder, ComparatorTable) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  const float nan = std::nanf("");
  struct Case {
    const char* name;
    RenderPass first;   // {priority, hash, depth, shaderID}
    RenderPass second;
    bool opaqueFirst;       // opaqueCompareFn(first, second)
    bool transparentFirst;  // transparentCompareFn(first, second)
  };
  // Only the four fields the orders look at are filled in; a row needs no sub-model or pass.
  auto rp = [](uint32_t priority, uint32_t hash, float depth, uint32_t shader) {
    RenderPass r;
    r.priority = priority;
    r.hash = hash;
    r.depth = depth;
    r.shaderID = shader;
    return r;
  };
  // The near-equal rows are picked so that shader and raw depth disagree. In the first, 10.000005
  // is greater than 10, so a plain opaque depth test would say false, yet shader 1 against 2 makes
  // it true. The infinity row works because inf minus inf is NaN, which passes no tolerance test;
  // neither depth is then smaller, and the shader is not consulted.
  const Case cases[] = {
      {"near-equal depths fall to the shader", rp(0, 5, 10.000005F, 1), rp(0, 5, 10.F, 2), true, true},
      {"near-equal depths, larger shader", rp(0, 5, 10.F, 9), rp(0, 5, 10.000005F, 2), false, false},
      {"relative tolerance at large depths", rp(0, 5, 1000000.F, 1), rp(0, 5, 1000000.5F, 2), true, true},
      {"beyond the tolerance: depth decides", rp(0, 5, 1.F, 9), rp(0, 5, 2.F, 1), true, false},
      {"farther first when transparent", rp(0, 5, 2.F, 9), rp(0, 5, 1.F, 1), false, true},
      {"hash before depth", rp(0, 4, 100.F, 9), rp(0, 5, 1.F, 1), true, true},
      {"priority only for transparent", rp(2, 5, 1.F, 1), rp(1, 5, 2.F, 1), true, false},
      {"priority before hash", rp(1, 9, 1.F, 1), rp(2, 1, 1.F, 1), false, true},
      {"infinite depth is never equal", rp(0, 5, inf, 1), rp(0, 5, inf, 2), false, false},
      {"infinite against finite: by depth", rp(0, 5, 3.F, 9), rp(0, 5, inf, 1), true, false},
      {"NaN never counts as equal", rp(0, 5, nan, 1), rp(0, 5, nan, 2), false, false},
      {"equal everything", rp(0, 5, 1.F, 3), rp(0, 5, 1.F, 3), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pipeline::opaqueCompareFn(c.first, c.second), c.opaqueFirst);
    EXPECT_EQ(pipeline::transparentCompareFn(c.first, c.second), c.transparentFirst);
  }
}

class RenderQueueTest : public test::QueueTestBase {
 protected:
  // Phase ids are single bits that can be combined, so one queue may take several phases. The
  // comparator has to match the transparency flag, as the queue sorts with whatever it is handed.
  pipeline::RenderQueue makeQueue(bool transparent, const std::vector<std::string>& phases) {
    uint32_t mask = 0;
    for (const auto& p : phases) mask |= pipeline::getPhaseID(p);
    return pipeline::RenderQueue(ppl.get(),
                                 {transparent, mask, transparent ? pipeline::transparentCompareFn : pipeline::opaqueCompareFn},
                                 true);
  }
};

// A pass must match on both counts, its phase bit in the mask and its blending equal to the
// queue's transparency. Most refused rows break just one of these, so a failure points at one
// check.
TEST_F(RenderQueueTest, RefusesPassesOfAnotherPhaseOrTransparency) {
  // Pass 0 "default" (blending or not), pass 1 of the named phase (never blending).
  scene::Model* opaque = model({material("planarShadow")}, Vec3());
  scene::Model* blended = model({material("planarShadow", false, true)}, Vec3());
  struct Case {
    const char* name;
    bool transparent;
    std::vector<std::string> phases;
    scene::Model* model;
    uint32_t pass;
    bool accepted;
  };
  const Case cases[] = {
      {"opaque default into opaque default", false, {"default"}, opaque, 0, true},
      {"opaque default into transparent", true, {"default"}, opaque, 0, false},
      {"blending default into opaque", false, {"default"}, blended, 0, false},
      {"blending default into transparent", true, {"default", "planarShadow"}, blended, 0, true},
      {"opaque planarShadow into opaque default", false, {"default"}, opaque, 1, false},
      {"opaque planarShadow into a queue of both", false, {"default", "planarShadow"}, opaque, 1, true},
      {"pass index past the list", false, {"default"}, opaque, 7, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pipeline::RenderQueue queue = makeQueue(c.transparent, c.phases);
    // The index 7 row must come back as false, without reading beyond the sub-model's passes.
    EXPECT_EQ(queue.queueRenderPass({3.F, c.model}, 0, c.pass), c.accepted);
    // A refused pass leaves no half-filled record behind.
    EXPECT_EQ(queue.getQueue().size(), c.accepted ? 1U : 0U);
    if (c.accepted) {
      const RenderPass& r = queue.getQueue()[0];
      const scene::SubModel* sub = c.model->getSubModels()[0].get();
      EXPECT_EQ(r.subModel, sub);
      EXPECT_EQ(r.depth, 3.F);
      EXPECT_EQ(r.passIndex, c.pass);
      // Pass priority sits from bit 16 up, sub-model priority from bit 8 and the pass index at the
      // bottom, so comparing hashes as integers ranks them in that order. With priorities 128 and
      // 2 and pass 1 this gives 8388608 + 512 + 1 = 8389121.
      EXPECT_EQ(r.hash, (sub->getPass(c.pass)->getPriority() << 16U) | (sub->getPriority() << 8U) | c.pass);
      // The id is the low 32 bits of the shader's address. It groups equal shaders but differs
      // between runs, so the expected value is computed here.
      EXPECT_EQ(r.shaderID, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(sub->getShader(c.pass))));
    }
  }
}

TEST_F(RenderQueueTest, SortedRecordsDrawInOrderWithEveryBind) {
  Material* mat = material("unused");
  scene::Model* nearM = model({mat}, Vec3());
  scene::Model* farM = model({mat}, Vec3());
  pipeline::RenderQueue queue = makeQueue(false, {"default"});
  // The farther model goes in first, so insertion order alone would fail the check after the sort.
  ASSERT_TRUE(queue.queueRenderPass({9.F, farM}, 0, 0));
  ASSERT_TRUE(queue.queueRenderPass({1.F, nearM}, 0, 0));
  queue.sort();
  ASSERT_EQ(queue.getQueue()[0].subModel, nearM->getSubModels()[0].get());
  // Forget the commands from building the scene, so the counts below cover only the recording.
  device->log()->clear();
  queue.recordDrawCommands(device, camera.get(), rig->root->getMainWindow()->getRenderPass(), device->getCommandBuffer(), 0);
  const auto lines = commands();
  ASSERT_EQ(count(lines, "draw("), 2U);
  EXPECT_EQ(count(lines, "bindPipelineState("), 2U) << "bound for every record, equal or not";
  const std::string nearLocal = test::labelOf(nearM->getSubModels()[0]->getDescriptorSet());
  // Set 2 differs between the two models, which share a material, so its first bind shows which
  // record was drawn first.
  const auto firstLocal = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind("bindDescriptorSet(2,", 0) == 0;
  });
  ASSERT_NE(firstLocal, lines.end());
  EXPECT_NE(firstLocal->find(nearLocal), std::string::npos) << *firstLocal;
}

TEST_F(RenderQueueTest, InstancedQueuePutsBlendingBuffersLastAndSkipsEmptyItems) {
  // Three instanced materials; the first blends on pass 0, the other two do not.
  Material* blend = material("unused", true, true);
  Material* plainA = material("unused", true);
  Material* plainB = material("unused", true);
  IntrusivePtr<pipeline::RenderInstancedQueue> queue(new pipeline::RenderInstancedQueue());
  std::vector<pipeline::InstancedBuffer*> buffers;
  // Each material has its own pass and so its own instanced buffer. The blending one is added
  // first, so that sort has to move it.
  for (Material* m : {blend, plainA, plainB}) {
    scene::Model* mdl = model({m}, Vec3());
    scene::SubModel* sub = mdl->getSubModels()[0].get();
    pipeline::InstancedBuffer* b = sub->getPass(0)->getInstancedBuffer(0);
    b->merge(sub, 0);
    queue->add(b);
    buffers.push_back(b);
  }
  queue->sort();
  // The two plain buffers also keep the order in which they were added.
  EXPECT_EQ(queue->getSortedQueue(), (std::vector<pipeline::InstancedBuffer*>{buffers[1], buffers[2], buffers[0]}));
  // Instance data is uploaded before the log is cleared and recording starts, which leaves only
  // the recorded commands to count.
  queue->uploadBuffers(device->getCommandBuffer());
  device->log()->clear();
  queue->record(device, rig->root->getMainWindow()->getRenderPass(), device->getCommandBuffer());
  EXPECT_EQ(count(commands(), "draw("), 3U);

  // Cleared items keep their input assemblers but hold no instance: nothing is bound or drawn.
  queue->clear();
  for (auto* b : buffers) queue->add(b);
  device->log()->clear();
  queue->record(device, rig->root->getMainWindow()->getRenderPass(), device->getCommandBuffer());
  // The streamed message is evaluated only when the expectation fails, so front() is not called on
  // an empty list.
  EXPECT_TRUE(commands().empty()) << commands().front();
  for (auto* b : buffers) b->clear();
}

}  // namespace
}  // namespace qn
