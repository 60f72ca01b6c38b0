// The instanced buffer on the recording device: which sub-models share an item, growth, the per-item limit,
// the instanced input assembler, upload and clear.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ModelRig.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXCommandBuffer.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXDescriptorSetLayout.h"
#include "renderer/gfx-base/GFXInputAssembler.h"
#include "renderer/gfx-base/GFXTexture.h"
#include "renderer/pipeline/InstancedBuffer.h"
#include "scene/SubModel.h"

namespace qn {
namespace {

using pipeline::InstancedBuffer;
using pipeline::InstancedItem;

// Follows sub-models through instanced batching: merge copies a sub-model's instance block into an
// item that fits its geometry, textures and stride, uploadBuffers sends the filled items to the
// device, and clear empties them for the next round. The fixture supplies two geometries, two
// lightmaps and two passes, and subModel combines them so that a test can change one property at a
// time. Item contents are checked in the CPU copy, uploads in the device's log.
class InstancedBufferTest : public test::ModelTestBase {
 protected:
  void SetUp() override {
    test::ModelTestBase::SetUp();
    buffer = new InstancedBuffer(nullptr);  // takes the device made above
    gfx::AttributeList attributes{{"a_position", gfx::Format::RGB32F, false, 0, false, 0}};
    for (int g = 0; g < 2; ++g) {
      // Both geometries use the same vertex buffer and attributes and differ in the index buffer,
      // so a split between them comes from that buffer.
      indices[g] = make(gfx::BufferUsageBit::INDEX, 12);
      geometry[g] = new RenderingSubMesh({vertices}, attributes, gfx::PrimitiveMode::TRIANGLE_LIST, indices[g].get());
    }
    for (auto& t : lightmaps) {
      t = device->createTexture(gfx::TextureInfo{gfx::TextureType::TEX2D, gfx::TextureUsageBit::SAMPLED,
                                                 gfx::Format::RGBA8, 2, 2});
    }
    // Two passes of different variants, so the item's shader tells which sub-model came last.
    passes[0] = makePass("plain");
    passes[1] = makePass("plain", {{"QN_RECEIVE_SHADOW", MacroValue(true)}});
  }
  void releaseModels() override {
    // The batching buffer goes before the sub-models and geometry, since its items refer to their
    // shaders, descriptor sets and buffers.
    buffer.reset();
    subModels.clear();
    for (auto& g : geometry) g = nullptr;
    for (auto& i : indices) i = nullptr;
    for (auto& t : lightmaps) t = nullptr;
  }
  IntrusivePtr<gfx::Buffer> make(gfx::BufferUsage usage, uint32_t size) {
    return device->createBuffer(gfx::BufferInfo{usage, gfx::MemoryUsageBit::DEVICE, size, 4, gfx::BufferFlagBit::NONE});
  }
  // A sub-model over geometry `geom` whose instance block holds `floats` floats (as RGBA32F attributes
  // "a_inst0".. at locations 5..), all equal to `value`, with lightmap `lightmap` (-1: none) at local
  // binding 11; the passes alternate.
  scene::SubModel* subModel(int geom, uint32_t floats, float value, int lightmap = -1) {
    IntrusivePtr<scene::SubModel> sm(new scene::SubModel());
    // The number of sub-models made so far picks the pass: even positions get pass 0, odd ones
    // pass 1.
    sm->initialize(geometry[geom].get(), passList({passes[subModels.size() % 2]}), {});
    std::vector<gfx::Attribute> attributes;
    // 4 floats give one attribute at location 5, 8 floats give two at 5 and 6, and 0 gives none,
    // hence an empty block. The count must be a multiple of 4, or the copy loop below would write
    // floats that no attribute made room for.
    for (uint32_t i = 0; i < floats / 4; ++i) {
      attributes.push_back({"a_inst" + std::to_string(i), gfx::Format::RGBA32F, false, 0, true, 5 + i});
    }
    sm->updateInstancedAttributes(attributes);
    auto* block = sm->getInstancedAttributeBlock();
    // Runs after updateInstancedAttributes, which sizes the block. The block is raw bytes, so the
    // floats are copied in and not assigned through a cast pointer.
    for (uint32_t i = 0; i < floats; ++i) std::memcpy(block->buffer.data() + 4 * i, &value, 4);
    if (lightmap >= 0) sm->getDescriptorSet()->bindTexture(11, lightmaps[lightmap].get());
    // The list holds a reference, which keeps the returned raw pointer valid until releaseModels.
    subModels.push_back(sm);
    return sm.get();
  }
  // Instance n starts at byte n * stride. Its floats were all given the same value, so the first
  // one stands for the whole block.
  static float floatAt(const InstancedItem& item, uint32_t instance) {
    float v;
    std::memcpy(&v, item.data + static_cast<size_t>(instance) * item.stride, 4);
    return v;
  }

  IntrusivePtr<InstancedBuffer> buffer;
  std::vector<IntrusivePtr<scene::SubModel>> subModels;
  IntrusivePtr<gfx::Buffer> indices[2];
  IntrusivePtr<RenderingSubMesh> geometry[2];
  IntrusivePtr<gfx::Texture> lightmaps[2];
  test::CountingPass* passes[2]{};
};

TEST_F(InstancedBufferTest, EmptyBlockIsIgnored) {
  // With no instanced attributes there is nothing to copy, so merge must not even open an item.
  buffer->merge(subModel(0, 0, 0.F), 0);
  EXPECT_TRUE(buffer->getInstances().empty());
  EXPECT_FALSE(buffer->hasPendingModels());
}

TEST_F(InstancedBufferTest, MatchingSubModelsShareAnItemThatDoubles) {
  // 33 is one more than 32, so the item ends with room for 64. Each sub-model carries its own
  // index as its value, which makes a lost or misplaced instance visible.
  for (int i = 0; i < 33; ++i) buffer->merge(subModel(0, 4, static_cast<float>(i)), 0);
  ASSERT_EQ(buffer->getInstances().size(), 1U);
  const InstancedItem& item = buffer->getInstances()[0];
  EXPECT_TRUE(buffer->hasPendingModels());
  EXPECT_EQ(item.stride, 16U);
  EXPECT_EQ(item.capacity, 64U);
  EXPECT_EQ(item.drawInfo.instanceCount, 33U);
  // 64 places * 16 bytes = 1024 bytes: the device buffer has grown along with the CPU copy.
  EXPECT_EQ(item.vb->getSize(), 64U * 16U);
  // Reads back the instances merged before the growth too, so their data must have been carried
  // over.
  for (uint32_t i = 0; i < 33; ++i) EXPECT_EQ(floatAt(item, i), static_cast<float>(i)) << i;
  // The last merged sub-model's shader and descriptor set.
  ASSERT_NE(subModels[31]->getShader(0), subModels[32]->getShader(0));
  // Index 32 is even and uses pass 0, index 31 is odd and uses pass 1. Their shaders differ, so
  // this cannot hold by chance.
  EXPECT_EQ(item.shader, subModels.back()->getShader(0));
  EXPECT_EQ(item.descriptorSet, subModels.back()->getDescriptorSet());
  // The source geometry plus the per-instance stream.
  ASSERT_EQ(item.ia->getVertexBuffers().size(), 2U);
  EXPECT_EQ(item.ia->getVertexBuffers()[1], item.vb);
  EXPECT_EQ(item.ia->getIndexBuffer(), indices[0].get());
  ASSERT_EQ(item.ia->getAttributes().size(), 2U);
  const gfx::Attribute& inst = item.ia->getAttributes()[1];
  EXPECT_EQ(inst.name, "a_inst0");
  // The sub-model declared the attribute on stream 0; the item moves it to stream 1, the position
  // of its own buffer in the vertex buffer list.
  EXPECT_EQ(inst.stream, 1U);
  EXPECT_TRUE(inst.isInstanced);
  EXPECT_EQ(inst.location, 5U);
}

TEST_F(InstancedBufferTest, ItemsSplitOnGeometryTexturesStrideAndTheLimit) {
  struct Case {
    const char* what;
    int geom;
    uint32_t floats;
    int lightmap;
    size_t items;
  };
  // The first sub-model of every case has geometry 0, 4 floats and no lightmap. The rows after
  // "same" change one of these, and the last column is the number of items expected.
  const Case cases[] = {
      {"same", 0, 4, -1, 1},
      {"other index buffer", 1, 4, -1, 2},
      {"other lightmap", 0, 4, 1, 2},
      {"other stride", 0, 8, -1, 2},
  };
  for (const Case& c : cases) {
    // A new buffer for each case keeps items of earlier cases out of the count. The two sub-models
    // of a case also use different passes, so "same" shows that a different shader alone does not
    // split an item.
    IntrusivePtr<InstancedBuffer> b(new InstancedBuffer(nullptr));
    b->merge(subModel(0, 4, 1.F), 0);
    b->merge(subModel(c.geom, c.floats, 2.F, c.lightmap), 0);
    EXPECT_EQ(b->getInstances().size(), c.items) << c.what;
  }
  scene::SubModel* sm = subModel(0, 4, 3.F);
  // Merging the same sub-model again adds another instance each time. An item takes 1024, so merge
  // 1025 opens a second one.
  for (int i = 0; i < 1025; ++i) buffer->merge(sm, 0);
  ASSERT_EQ(buffer->getInstances().size(), 2U);
  EXPECT_EQ(buffer->getInstances()[0].drawInfo.instanceCount, 1024U);
  EXPECT_EQ(buffer->getInstances()[1].drawInfo.instanceCount, 1U);
  // After a clear the first item of the key fills first again, not the one that took the last merge.
  buffer->clear();
  buffer->merge(sm, 0);
  EXPECT_EQ(buffer->getInstances()[0].drawInfo.instanceCount, 1U);
  EXPECT_EQ(buffer->getInstances()[1].drawInfo.instanceCount, 0U);
}

TEST_F(InstancedBufferTest, UploadWritesEachUsedItemOnceAndClearKeepsItems) {
  buffer->merge(subModel(0, 4, 1.F), 0);
  buffer->merge(subModel(1, 4, 2.F), 0);
  buffer->merge(subModel(1, 4, 3.F), 0);
  gfx::CommandBuffer* cb = device->getCommandBuffer();
  device->log()->clear();
  buffer->uploadBuffers(cb);
  // Three merges made two items, and the one with two instances is written in a single call: 2
  // updates, not 3.
  EXPECT_EQ(device->log()->linesStartingWith(test::labelOf(cb) + ".updateBuffer").size(), 2U);
  // The upload also hands the instance count to the input assembler, from which the draw takes it.
  EXPECT_EQ(buffer->getInstances()[1].ia->getDrawInfo().instanceCount, 2U);

  buffer->clear();
  EXPECT_FALSE(buffer->hasPendingModels());
  // Clearing resets the counts but keeps the items, so their buffers can be filled again without
  // new allocations.
  ASSERT_EQ(buffer->getInstances().size(), 2U);
  EXPECT_EQ(buffer->getInstances()[0].drawInfo.instanceCount, 0U);
  device->log()->clear();
  buffer->uploadBuffers(cb);
  // Items without instances are skipped by the upload.
  EXPECT_TRUE(device->log()->linesStartingWith(test::labelOf(cb) + ".updateBuffer").empty());

  // Unlike clear, destroy drops the items themselves.
  buffer->destroy();
  EXPECT_TRUE(buffer->getInstances().empty());
}

TEST_F(InstancedBufferTest, DynamicOffsetsGrowWithZeros) {
  buffer->setDynamicOffset(3, 7);
  // Setting index 3 on an empty list extends it to four entries and fills the gap with zeros.
  EXPECT_EQ(buffer->dynamicOffsets(), (std::vector<uint32_t>{0, 0, 0, 7}));
  buffer->setDynamicOffset(1, 5);
  // An index inside the list is overwritten in place; length and neighbours stay as they were.
  EXPECT_EQ(buffer->dynamicOffsets(), (std::vector<uint32_t>{0, 5, 0, 7}));
}

}  // namespace
}  // namespace qn
