// Names, handles, blackboard and the device-object pools with their ageing and collection.
#include <cstring>
#include <string>

#include "FrameGraphRig.h"

namespace qn {
namespace framegraph {
namespace {

using test::FrameGraphFixture;

TEST(FrameGraphNames, InternPoolsOneEntryPerText) {
  // The address makes the text unlikely to be in the name table already. The consecutive indices
  // checked below depend on both names being new and on nothing being interned between them.
  const std::string base = "names-test-" + std::to_string(reinterpret_cast<uintptr_t>(&base));
  // The temporary string dies at the end of this statement, so a.str can be read later only
  // because it points to the table's own copy.
  const StringHandle a = FrameGraph::internName((base + "-a").c_str());
  const StringHandle b = FrameGraph::internName((base + "-b").c_str());
  EXPECT_EQ(b.handle, a.handle + 1) << "new names take consecutive indices";
  std::string copy = base + "-a";  // another pointer to an equal text
  const StringHandle again = FrameGraph::internName(copy.c_str());
  EXPECT_EQ(again.handle, a.handle);
  EXPECT_EQ(again.str, a.str) << "the pooled copy is returned";
  EXPECT_NE(static_cast<const void*>(again.str), static_cast<const void*>(copy.c_str()));
  EXPECT_STREQ(a.str, (base + "-a").c_str());
}

// Adds nothing to the fixture; it only groups these tests under a suite name of their own.
class FrameGraphPools : public FrameGraphFixture {};

TEST_F(FrameGraphPools, AcquireReusesOnlyRecycledObjectsOfEqualDescriptions) {
  auto& textures = Texture::Allocator::getInstance();
  const gfx::TextureInfo info = colorInfo(16, 16);
  gfx::Texture* a = textures.acquire(info);
  gfx::Texture* b = textures.acquire(info);
  ASSERT_NE(a, nullptr);
  EXPECT_NE(a, b) << "both are in use";
  // ageOf answers -1 for an object in use, the age at which it was recycled for a free one, and -2
  // for one the pool no longer holds.
  EXPECT_EQ(textures.ageOf(a), -1);
  textures.recycle(a);
  // Asked for while the first texture is free, so only the differing height keeps it from being
  // handed out. It is still free for the next request.
  EXPECT_EQ(textures.acquire(colorInfo(16, 32)) == a, false) << "another description gets another object";
  EXPECT_EQ(textures.acquire(info), a) << "the recycled object comes back";
  // The size counts free and used objects alike, here the two 16 x 16 textures; the 16 x 32 one
  // sits in another list.
  EXPECT_EQ(textures.listSize(info), 2U);
}

TEST_F(FrameGraphPools, CollectKeepsObjectsInUseAndAgesFreeOnes) {
  auto& buffers = Buffer::Allocator::getInstance();
  gfx::BufferInfo info{gfx::BufferUsageBit::STORAGE, gfx::MemoryUsageBit::DEVICE, 64, 64, gfx::BufferFlagBit::NONE};
  gfx::Buffer* busy = buffers.acquire(info);
  gfx::Buffer* idle = buffers.acquire(info);
  buffers.recycle(idle);
  // Recycling stamps the object with the pool's current age, and collect() compares that stamp
  // with the age reached by tick().
  const int64_t recycledAt = buffers.getAge();
  for (int i = 0; i < 1799; ++i) buffers.tick();
  buffers.collect(1800);
  EXPECT_EQ(buffers.ageOf(idle), recycledAt) << "idle for 1799 frames: kept";
  // The limit is inclusive: a difference of 1799 is kept, and this one tick makes it 1800, which
  // is collected.
  buffers.tick();
  buffers.collect(1800);
  EXPECT_EQ(buffers.ageOf(idle), -2) << "idle for 1800 frames: collected";
  EXPECT_EQ(buffers.ageOf(busy), -1);
  EXPECT_EQ(buffers.listSize(info), 1U);

  buffers.recycle(busy);
  // A limit of 0 also takes an object recycled at the current age, since a difference of 0 already
  // reaches it.
  buffers.collect(0);
  EXPECT_EQ(buffers.listSize(info), 0U);
  EXPECT_EQ(buffers.pooledCount(), 0U);
  EXPECT_GE(buffers.listCount(), 1U) << "an emptied list stays in the pool";
  // The emptied list has to remain usable, so a further request creates a new buffer in it.
  EXPECT_NE(buffers.acquire(info), nullptr);
}

TEST_F(FrameGraphPools, CollectPartitionKeepsEveryLiveObject) {
  auto& textures = Texture::Allocator::getInstance();
  const gfx::TextureInfo info = colorInfo(8, 8);
  std::vector<gfx::Texture*> objects;
  for (int i = 0; i < 6; ++i) objects.push_back(textures.acquire(info));
  // Free the 1st, 2nd, 4th and 6th: the in-use ones sit between expired ones at both ends.
  for (int i : {0, 1, 3, 5}) textures.recycle(objects[i]);
  textures.collect(0);
  // The six entries stand as free, free, used, free, used, free. The right count alone could hide
  // a mix-up, so each survivor and each removed object is checked by its pointer as well.
  EXPECT_EQ(textures.listSize(info), 2U);
  EXPECT_EQ(textures.ageOf(objects[2]), -1);
  EXPECT_EQ(textures.ageOf(objects[4]), -1);
  for (int i : {0, 1, 3, 5}) EXPECT_EQ(textures.ageOf(objects[i]), -2) << i;
}

TEST_F(FrameGraphPools, FramebuffersWithEqualHashesShareAListButNotObjects) {
  // Two render passes of one description hash alike, so framebuffer descriptions differing only in the
  // render pass object collide.
  gfx::RenderPassInfo rpInfo;
  rpInfo.colorAttachments.push_back(gfx::ColorAttachment{gfx::Format::RGBA8});
  // Created directly on the device and not through the pool, which would return one shared object
  // for equal descriptions after a recycle.
  IntrusivePtr<gfx::RenderPass> rpA = device->createRenderPass(rpInfo);
  IntrusivePtr<gfx::RenderPass> rpB = device->createRenderPass(rpInfo);
  gfx::Texture* target = texture(colorInfo());
  gfx::FramebufferInfo a{rpA.get(), {target}, nullptr, nullptr};
  gfx::FramebufferInfo b{rpB.get(), {target}, nullptr, nullptr};
  // Both conditions are needed for the test to mean anything: without equal hashes the two
  // descriptions would land in separate lists and the collision would never be exercised.
  ASSERT_EQ(gfx::hashOf(a), gfx::hashOf(b));
  ASSERT_FALSE(a == b);

  auto& framebuffers = Framebuffer::Allocator::getInstance();
  gfx::Framebuffer* fa = framebuffers.acquire(a);
  // The first framebuffer is free when the second description asks, so only a comparison of the
  // full descriptions can keep it from being reused with the wrong render pass.
  framebuffers.recycle(fa);
  gfx::Framebuffer* fb = framebuffers.acquire(b);
  EXPECT_NE(fa, fb) << "a free framebuffer of another description is not handed out";
  EXPECT_EQ(fb->getRenderPass(), rpB.get());
  EXPECT_EQ(framebuffers.listSize(a), 2U) << "both live in the list of their common hash";
  framebuffers.recycle(fb);
  EXPECT_EQ(framebuffers.acquire(a), fa);
  // Both framebuffers are free from here, so the collection removes them while their render passes
  // and target still exist.
  framebuffers.recycle(fa);
  FrameGraph::collectGarbage(0);
}

TEST_F(FrameGraphPools, BlackboardPublishReplacesAndLookupOfUnknownIsInvalid) {
  const StringHandle name = FrameGraph::internName("blackboard-entry");
  Handle first;
  Handle second;
  addPass(1, "bb-pass", [&](PassNodeBuilder& b) {
    EXPECT_FALSE(b.lookup(name).isValid());
    first = b.createResource<Texture>(name, colorInfo());
    b.publish(name, first);
    // A write yields a new handle for the same resource. Publishing it under the same name
    // replaces the earlier one, so later passes build on the latest write.
    second = b.write(first);
    b.publish(name, second);
    EXPECT_EQ(b.lookup(name), second);
  });
  // The handles are already set without a compile(), because addPass runs the setup callback at
  // once.
  EXPECT_NE(first, second);
  EXPECT_EQ(graph.getBlackboard().get(name), second);
  graph.reset();
  EXPECT_EQ(graph.getBlackboard().size(), 0U);
}

TEST_F(FrameGraphPools, TransientsAreReusedWithinAndAcrossFrames) {
  // Pass 1 renders A, pass 2 samples A into B, pass 3 samples B into C, presented by copy. A is released
  // after pass 2 and its object serves C in the same frame.
  gfx::Texture* backbuffer = texture(colorInfo());
  // Builds and runs one complete frame and returns the texture that served A, so that two calls
  // can be compared by pointer.
  auto frame = [&]() {
    Handle a;
    Handle b;
    Handle c;
    addPass(1, "p1", [&](PassNodeBuilder& bld) {
      a = bld.writeAttachment(bld.createResource<Texture>(FrameGraph::internName("A"), colorInfo()), color());
    });
    addPass(2, "p2", [&](PassNodeBuilder& bld) {
      // This read makes pass 2 the last user of A, which decides when A's texture can be handed
      // on.
      bld.read(a);
      b = bld.writeAttachment(bld.createResource<Texture>(FrameGraph::internName("B"), colorInfo()), color());
    });
    addPass(3, "p3", [&](PassNodeBuilder& bld) {
      bld.read(b);
      c = bld.writeAttachment(bld.createResource<Texture>(FrameGraph::internName("C"), colorInfo()), color());
    });
    graph.present(TypedHandle<Texture>(c), backbuffer, false);
    graph.compile();
    const auto& passes = graph.getDevicePasses();
    EXPECT_EQ(passes.size(), 4U);
    // Textures are assigned by compile(), so they can be compared before anything executes. A and
    // B are both needed in pass 2 and must differ; C starts in pass 3, so two textures serve three
    // resources.
    gfx::Texture* ta = passes[0]->getAttachments()[0].renderTarget;
    gfx::Texture* tb = passes[1]->getAttachments()[0].renderTarget;
    gfx::Texture* tc = passes[2]->getAttachments()[0].renderTarget;
    EXPECT_NE(ta, tb);
    EXPECT_EQ(ta, tc) << "released by the second device pass, handed to the third";
    graph.execute();
    graph.reset();
    return ta;
  };
  auto& textures = Texture::Allocator::getInstance();
  auto& renderPasses = RenderPass::Allocator::getInstance();
  auto& framebuffers = Framebuffer::Allocator::getInstance();
  gfx::Texture* first = frame();
  const size_t texCount = textures.pooledCount();
  const size_t rpCount = renderPasses.pooledCount();
  const size_t fbCount = framebuffers.pooledCount();
  // Marks the end of the first frame's log. Only lines after this point are searched for
  // creations, which also covers kinds of object that the three pools do not count.
  const size_t logSize = device->log()->size();
  EXPECT_EQ(frame(), first);
  EXPECT_EQ(textures.pooledCount(), texCount);
  EXPECT_EQ(renderPasses.pooledCount(), rpCount);
  EXPECT_EQ(framebuffers.pooledCount(), fbCount);
  size_t created = 0;
  const auto lines = device->log()->lines();
  // Adds 1 for each line containing an init call, the form in which the recording device logs a
  // new object.
  for (size_t i = logSize; i < lines.size(); ++i) created += lines[i].find(".init(") != std::string::npos;
  EXPECT_EQ(created, 0U) << "a steady frame creates no device object";
}

}  // namespace
}  // namespace framegraph
}  // namespace qn
