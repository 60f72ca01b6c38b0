// The instanced queue on the recording device: buffers held once in order, upload, the binds and draws it
// records (light set with its one offset, local set with given or own offsets) and what it skips.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ModelRig.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXInputAssembler.h"
#include "renderer/gfx-base/GFXShader.h"
#include "renderer/pipeline/InstancedBuffer.h"
#include "renderer/pipeline/RenderInstancedQueue.h"
#include "scene/Pass.h"
#include "scene/RenderWindow.h"
#include "scene/SubModel.h"

namespace qn {
namespace {

using pipeline::InstancedBuffer;
using pipeline::RenderInstancedQueue;

// Supplies one instancing pass, a light descriptor set and two meshes. Tests merge sub-models into
// instanced buffers, add those to a queue and compare the recorded command lines.
class RenderInstancedQueueTest : public test::ModelTestBase {
 protected:
  void SetUp() override {
    test::ModelTestBase::SetUp();
    pass = makePass("inst", {{"USE_INSTANCING", true}});
    // Without a compiled shader and the instancing scheme the queue would have nothing to draw,
    // and later failures would be misleading, so setup stops here.
    ASSERT_NE(pass->getShader(), nullptr);
    ASSERT_EQ(pass->getBatchingScheme(), scene::BatchingSchemes::INSTANCING);
    renderPass = rig->root->getMainWindow()->getRenderPass();
    gfx::DescriptorSetLayoutInfo layoutInfo;
    // The single dynamic uniform buffer means that binding this set takes exactly one dynamic
    // offset, the one handed to record().
    layoutInfo.bindings.push_back({1, gfx::DescriptorType::DYNAMIC_UNIFORM_BUFFER, 1, gfx::ShaderStageFlagBit::ALL, {}});
    layout = device->createDescriptorSetLayout(layoutInfo);
    lightSet = device->createDescriptorSet(gfx::DescriptorSetInfo{layout.get()});
    // 12 bytes at a stride of 4 hold three indices. The mesh below shares the vertex buffer with
    // the default one, and the index buffer alone makes it different geometry, so the two do not
    // merge into one instanced item.
    indices = device->createBuffer(
        gfx::BufferInfo{gfx::BufferUsageBit::INDEX, gfx::MemoryUsageBit::DEVICE, 12, 4, gfx::BufferFlagBit::NONE});
    gfx::AttributeList attributes{{"a_position", gfx::Format::RGB32F, false, 0, false, 0}};
    indexed = new RenderingSubMesh({vertices}, attributes, gfx::PrimitiveMode::TRIANGLE_LIST, indices.get());
  }
  void releaseModels() override {
    // Users are released before what they use: sub-models, then the mesh, then its index buffer,
    // and the set before its layout.
    subModels.clear();
    indexed = nullptr;
    indices = nullptr;
    lightSet = nullptr;
    layout = nullptr;
  }
  // A sub-model drawn with the instanced pass, its instance block filled with `value`.
  scene::SubModel* subModel(float value, RenderingSubMesh* mesh = nullptr) {
    IntrusivePtr<scene::SubModel> sm(new scene::SubModel());
    sm->initialize(mesh ? mesh : subMesh.get(), passList({pass}), {});
    sm->updateInstancedAttributes({{"a_inst", gfx::Format::RGBA32F, false, 0, true, 5}});
    auto* block = sm->getInstancedAttributeBlock();
    // Fills the block float by float. One RGBA32F attribute is 16 bytes, so the loop runs four
    // times; memcpy writes the float without assuming the byte buffer is aligned for it.
    for (uint32_t i = 0; i < block->buffer.byteLength() / 4; ++i) std::memcpy(block->buffer.data() + 4 * i, &value, 4);
    // The list keeps the sub-model alive after the local pointer goes, so the raw pointer returned
    // stays valid until releaseModels().
    subModels.push_back(sm);
    return sm.get();
  }
  std::vector<std::string> commands() const {
    std::vector<std::string> out;
    for (const auto& l : device->log()->linesStartingWith("cb")) {
      // Keeps binds, draws and buffer updates, so other command-buffer calls do not disturb the
      // exact line counts. The text up to the first dot is cut: "cb1.draw(...)" becomes
      // "draw(...)", and tests need not know the command buffer's number.
      if (l.find(".bind") != std::string::npos || l.find(".draw") != std::string::npos ||
          l.find(".updateBuffer") != std::string::npos) {
        out.push_back(l.substr(l.find('.') + 1));
      }
    }
    return out;
  }

  test::CountingPass* pass{nullptr};
  IntrusivePtr<gfx::DescriptorSetLayout> layout;
  IntrusivePtr<gfx::DescriptorSet> lightSet;
  IntrusivePtr<gfx::Buffer> indices;
  IntrusivePtr<RenderingSubMesh> indexed;
  gfx::RenderPass* renderPass{nullptr};
  std::vector<IntrusivePtr<scene::SubModel>> subModels;
};

TEST_F(RenderInstancedQueueTest, RecordsOneInstancedDrawPerItemWithTheGivenSets) {
  scene::SubModel* a = subModel(1.F);
  scene::SubModel* b = subModel(2.F);
  InstancedBuffer* buffer = pass->getInstancedBuffer(3);
  // Same geometry and same pass index, so both sub-models land in one item with two instances.
  // That is the inst=2 in the final draw.
  buffer->merge(a, 0);
  buffer->merge(b, 0);
  buffer->setDynamicOffset(0, 80);
  IntrusivePtr<RenderInstancedQueue> queue(new RenderInstancedQueue());
  queue->add(buffer);
  queue->add(buffer);
  EXPECT_EQ(queue->getQueue().size(), 1U) << "a buffer is held once";

  gfx::CommandBuffer* cmd = device->getCommandBuffer();
  device->log()->clear();
  // Upload is a step of its own and comes before record, so that the instance data is in the
  // buffer when the draw reads it. Both instances travel in one update.
  queue->uploadBuffers(cmd);
  auto lines = commands();
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_EQ(lines[0].rfind("updateBuffer(", 0), 0U);

  device->log()->clear();
  queue->record(device, renderPass, cmd, lightSet.get(), 512);
  lines = commands();
  // One pipeline bind, three descriptor sets, one input assembler and one draw. The light set
  // carries the 512 passed to record, the local set the 80 stored in the buffer.
  ASSERT_EQ(lines.size(), 6U) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0].rfind("bindPipelineState(pso", 0), 0U);
  EXPECT_EQ(lines[1].rfind("bindDescriptorSet(1,", 0), 0U) << "the pass's material set";
  EXPECT_NE(lines[2].find("bindDescriptorSet(0,"), std::string::npos);
  EXPECT_NE(lines[2].find("offsets=[512])"), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find("bindDescriptorSet(2,"), std::string::npos);
  EXPECT_NE(lines[3].find("offsets=[80])"), std::string::npos) << "the buffer's own offsets: " << lines[3];
  EXPECT_EQ(lines[4].rfind("bindInputAssembler(", 0), 0U);
  EXPECT_NE(lines[5].find("inst=2"), std::string::npos) << lines[5];

  // Explicit local offsets win; without a light set none is bound.
  device->log()->clear();
  // 160 replaces the buffer's stored 80 for this call. With no light set there is one bind fewer,
  // so five lines remain and the local set moves up to index 2.
  const std::vector<uint32_t> offsets{160};
  queue->record(device, renderPass, cmd, nullptr, 0, &offsets);
  lines = commands();
  ASSERT_EQ(lines.size(), 5U);
  EXPECT_NE(lines[2].find("offsets=[160])"), std::string::npos) << lines[2];

  queue->clear();
  EXPECT_TRUE(queue->empty());
  EXPECT_FALSE(buffer->hasPendingModels()) << "clearing the queue clears its buffers";
  device->log()->clear();
  queue->record(device, renderPass, cmd);
  EXPECT_TRUE(commands().empty());
}

TEST_F(RenderInstancedQueueTest, EntriesWithoutShaderOrPassAreSkipped) {
  // Sub-models first: making one recompiles the shared pass.
  scene::SubModel* first = subModel(1.F);
  scene::SubModel* second = subModel(2.F);
  scene::SubModel* other = subModel(3.F, indexed.get());  // other geometry: an item of its own
  // Created directly instead of through the pass, so the test owns it. It must merge while it
  // still has a pass: the item then exists, and only the missing pass can keep it from drawing.
  IntrusivePtr<InstancedBuffer> orphan(new InstancedBuffer(pass));
  orphan->merge(first, 0);
  orphan->setPass(nullptr);  // its effect went away
  InstancedBuffer* buffer = pass->getInstancedBuffer(0);
  buffer->merge(second, 0);
  buffer->merge(other, 7);  // a pass index without a shader
  // Confirms the setup before recording: `other` became a second item because of its geometry, and
  // its shader is null. Without this the single draw below could come from a merge instead of a
  // skip.
  ASSERT_EQ(buffer->getInstances().size(), 2U);
  ASSERT_EQ(buffer->getInstances()[1].shader, nullptr);
  RenderInstancedQueue queue;
  queue.add(orphan.get());
  queue.add(buffer);
  device->log()->clear();
  queue.record(device, renderPass, device->getCommandBuffer());
  // Three items are queued: one without a pass, one complete and one without a shader. Just the
  // middle one may draw, and a skipped item must not stop those after it.
  size_t draws = 0;
  for (const auto& l : commands()) draws += l.rfind("draw(", 0) == 0;
  EXPECT_EQ(draws, 1U) << "only the item with a shader and a pass draws";
  // The queue lets go of the buffer before the test drops its own reference.
  queue.clear();
  orphan = nullptr;
}

}  // namespace
}  // namespace qn
