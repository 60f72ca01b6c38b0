// Object and command-buffer agents: staging boundaries, argument arrays, upload packing, swapchains.
#include <cstring>

#include "AgentRig.h"
#include "renderer/gfx-agent/BufferTextureCopy.h"

namespace qn {
namespace gfx {
namespace {

using test::AgentRig;
using test::LogCapture;
using test::RecordingBuffer;
using test::RecordingTexture;

// The parameter picks how the agent runs: true with a device thread, false directly on the caller.
// Each test builds an AgentRig, calls agent objects, and then checks what reached the wrapped
// recording objects, mostly through their stored bytes or the ordered lines in rig.log. Work may
// still be queued in threaded mode, so a rig.sync() has to come before such a check. The
// UploadPacking tests further down do not use the parameter; they check how source rows and layers
// are packed before a back end sees them.
class AgentModes : public ::testing::TestWithParam<bool> {};

// Goes from an agent buffer to the recording object behind it. The recording shows an update only
// once the message has run, so callers sync first.
RecordingBuffer* actorBytes(Buffer* agent) {
  RecordingBuffer* recording = test::asRecording(agent);
  EXPECT_NE(recording, nullptr);
  EXPECT_NE(static_cast<Buffer*>(recording), agent) << "the agent's wrapped object";
  return recording;
}

// A staging area needs either a transfer target larger than 32768 bytes or the explicit
// ENABLE_STAGING_WRITE flag; each buffer below covers one side of that rule.
TEST_P(AgentModes, StagingAreaBoundaries) {
  AgentRig rig(GetParam());
  ASSERT_TRUE(rig.initialized);
  BufferInfo info;
  info.usage = BufferUsageBit::TRANSFER_DST;
  // 32768 is the largest size that still gets no staging area by size alone; 32769 below is the
  // first that does.
  info.size = 32768;
  IntrusivePtr<Buffer> atLimit = rig.agent->createBuffer(info);
  EXPECT_FALSE(static_cast<BufferAgent*>(atLimit.get())->hasStagingArea());
  EXPECT_EQ(atLimit->currentStagingArea(), nullptr);

  info.size = 32769;
  IntrusivePtr<Buffer> large = rig.agent->createBuffer(info);
  ASSERT_TRUE(static_cast<BufferAgent*>(large.get())->hasStagingArea());
  uint8_t* first = large->currentStagingArea();
  // Each present() moves on to the other half: the pointer goes from first to first + 32769, and
  // the next present() brings it back to first.
  rig.agent->present();
  uint8_t* second = large->currentStagingArea();
  EXPECT_EQ(second - first, 32769) << "two halves of the buffer's size";
  rig.agent->present();
  EXPECT_EQ(large->currentStagingArea(), first);

  info.usage = BufferUsageBit::UNIFORM;  // large but not a transfer target: no staging
  IntrusivePtr<Buffer> noTransfer = rig.agent->createBuffer(info);
  EXPECT_FALSE(static_cast<BufferAgent*>(noTransfer.get())->hasStagingArea());

  // The flag is enough by itself: 16 bytes is far below the size limit and the usage is left at
  // its default.
  BufferInfo small;
  small.size = 16;
  small.flags = BufferFlagBit::ENABLE_STAGING_WRITE;
  IntrusivePtr<Buffer> staged = rig.agent->createBuffer(small);
  EXPECT_TRUE(static_cast<BufferAgent*>(staged.get())->hasStagingArea());

  for (auto* b : {atLimit.get(), large.get(), noTransfer.get(), staged.get()}) b->destroy();
}

TEST_P(AgentModes, UpdatesArriveWhateverTheirSize) {
  AgentRig rig(GetParam());
  ASSERT_TRUE(rig.initialized);
  for (uint32_t size : {16U, 32768U, 32769U, 100000U}) {
    BufferInfo info;
    info.usage = BufferUsageBit::VERTEX;  // no staging: queue memory up to 32768, heap above
    info.size = size;
    IntrusivePtr<Buffer> buffer = rig.agent->createBuffer(info);
    std::vector<uint8_t> data(size);
    // Neighbouring bytes differ by 7 modulo 256, so data shifted by a few bytes does not compare
    // equal. For size 16 the pattern starts 16, 23, 30.
    for (uint32_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 7 + size);
    buffer->update(data.data(), size);
    // The copy has to be taken before the source is zeroed, or the comparison would be against
    // zeros.
    std::vector<uint8_t> expected = data;
    std::fill(data.begin(), data.end(), 0);  // the caller's memory is free once update returns
    rig.sync();
    EXPECT_EQ(actorBytes(buffer)->bytes(), expected) << size;

    // The same through a command buffer.
    for (auto& byte : expected) byte ^= 0x5A;
    // The XOR above changed every byte, so the second comparison cannot pass on what the first
    // update left in the buffer.
    CommandBuffer* cb = rig.agent->getCommandBuffer();
    cb->updateBuffer(buffer, expected.data(), size);
    rig.agent->flushCommands({cb});
    rig.sync();
    EXPECT_EQ(actorBytes(buffer)->bytes(), expected) << size;
    buffer->destroy();
  }
}

TEST_P(AgentModes, OversizedUpdatesAreRefused) {
  // Declared before the rig, so it is destroyed after it and still captures while the rig shuts
  // down.
  LogCapture lines{LogCapture::wholeLines()};
  AgentRig rig(GetParam());
  ASSERT_TRUE(rig.initialized);
  BufferInfo info;
  info.usage = BufferUsageBit::TRANSFER_DST;
  info.size = 40000;  // staging area of 2 x 40000
  IntrusivePtr<Buffer> buffer = rig.agent->createBuffer(info);
  // 80001 is one byte more than both staging halves together. 40001 is one byte over the buffer
  // size but would fit in the whole area, so the limit has to be the buffer size and not the
  // area's size. The vector is long enough for both calls.
  std::vector<uint8_t> data(80001, 0xCD);
  buffer->update(data.data(), 80001);
  rig.agent->getCommandBuffer()->updateBuffer(buffer, data.data(), 40001);
  rig.agent->flushCommands({rig.agent->getCommandBuffer()});
  rig.sync();
  // An oversized update is dropped whole, not cut down to 40000 bytes, so the wrapped buffer sees
  // no update at all.
  EXPECT_EQ(actorBytes(buffer)->updateCount(), 0U);
  EXPECT_EQ(lines.count("Buffer update of 80001 bytes exceeds buffer size 40000"), 1u);
  EXPECT_EQ(lines.count("Buffer update of 40001 bytes exceeds buffer size 40000"), 1u);
  buffer->destroy();
}

TEST_P(AgentModes, ResizingAStagedBufferKeepsEarlierUpdatesIntact) {
  AgentRig rig(GetParam());
  ASSERT_TRUE(rig.initialized);
  BufferInfo info;
  info.usage = BufferUsageBit::TRANSFER_DST | BufferUsageBit::UNIFORM;
  info.size = 64;
  info.flags = BufferFlagBit::ENABLE_STAGING_WRITE;
  IntrusivePtr<Buffer> buffer = rig.agent->createBuffer(info);
  std::vector<uint8_t> data(64, 0x11);
  buffer->update(data.data(), 64);
  // Kept only to compare addresses; after the resize the agent must hand out a different area.
  uint8_t* before = buffer->currentStagingArea();
  buffer->resize(128);  // the old area is still referenced by the pending update
  EXPECT_NE(buffer->currentStagingArea(), nullptr);
  EXPECT_NE(buffer->currentStagingArea(), before);
  // Fills the new area with another value before the sync. If the pending update read from the new
  // area, or shared memory with it, the bytes would arrive as 0x22 instead of 0x11.
  std::memset(buffer->currentStagingArea(), 0x22, 128);
  rig.sync();
  auto bytes = actorBytes(buffer)->bytes();
  // The buffer has its new size while its first 64 bytes still hold the earlier update, so the
  // resize keeps existing contents.
  ASSERT_EQ(bytes.size(), 128U);
  EXPECT_EQ(bytes[0], 0x11);
  EXPECT_EQ(bytes[63], 0x11);
  // The update must reach the wrapped buffer before the resize, in the order the caller issued
  // them.
  EXPECT_GE(rig.log->indexOf("buf1.resize(128,128)"), rig.log->indexOf("buf1.update(64)"));
  buffer->destroy();
}

TEST_P(AgentModes, RecordingEdgeCases) {
  AgentRig rig(GetParam());
  ASSERT_TRUE(rig.initialized);
  CommandBuffer* cb = rig.agent->getCommandBuffer();
  IntrusivePtr<RenderPass> noColors = rig.agent->createRenderPass(RenderPassInfo());
  FramebufferInfo fbInfo;
  fbInfo.renderPass = noColors;
  IntrusivePtr<Framebuffer> fb = rig.agent->createFramebuffer(fbInfo);
  DescriptorSetLayoutInfo li;
  IntrusivePtr<DescriptorSetLayout> layout = rig.agent->createDescriptorSetLayout(li);
  IntrusivePtr<DescriptorSet> set = rig.agent->createDescriptorSet(DescriptorSetInfo{layout});
  RenderPassInfo twoColorInfo;
  twoColorInfo.colorAttachments.resize(2);
  IntrusivePtr<RenderPass> twoColors = rig.agent->createRenderPass(twoColorInfo);
  FramebufferInfo fb2Info;
  fb2Info.renderPass = twoColors;
  IntrusivePtr<Framebuffer> fb2 = rig.agent->createFramebuffer(fb2Info);
  // Three colours for at most two attachments: the third must not show up in any recorded line.
  Color colors[3] = {{1, 1, 1, 1}, {0.5F, 0.25F, 0, 1}, {9, 9, 9, 9}};
  BufferInfo bufferInfo;
  bufferInfo.size = 16;
  IntrusivePtr<Buffer> buffer = rig.agent->createBuffer(bufferInfo);
  BufferBarrier* barrier = rig.agent->getBufferBarrier(BufferBarrierInfo());
  // Creation messages have to run before the log is cleared; otherwise, with a device thread,
  // their lines could land among those checked below.
  rig.sync();
  rig.log->clear();
  cb->begin();
  // Executing zero command buffers records nothing, so no line for it appears in the expected
  // list.
  cb->execute(nullptr, 0);
  // No offsets are passed here, and they must arrive as null, not as a pointer to an empty array.
  cb->bindDescriptorSet(2, set);
  // A pass without colour attachments gets no clear colours at all, whatever the caller hands in.
  cb->beginRenderPass(noColors, fb, Rect{0, 0, 4, 4}, colors, 0.5F, 3);
  cb->endRenderPass();
  // A pass with two attachments gets a copy of exactly two colours, taken at the call.
  cb->beginRenderPass(twoColors, fb2, Rect{0, 0, 2, 2}, colors, 1.F, 0);
  // Overwritten after the call but before the flush. The log must still show (1,1,1,1) and
  // (0.5,0.25,0,1), which proves the colours were copied when the pass was recorded.
  colors[0] = Color{0, 0, 0, 0};
  colors[1] = Color{0, 0, 0, 0};
  cb->endRenderPass();
  // Barrier arrays: empty ones arrive as null, filled ones as copies holding the wrapped buffers.
  const BufferBarrier* bufferBarriers[1] = {barrier};
  const Buffer* buffers[1] = {buffer};
  // The arrays are not null but the count is 0, and the count decides: both must arrive as null.
  // The next call passes the same arrays with a count of 1.
  cb->pipelineBarrier(nullptr, bufferBarriers, buffers, 0, nullptr, nullptr, 0);
  cb->pipelineBarrier(nullptr, bufferBarriers, buffers, 1, nullptr, nullptr, 0);
  cb->end();
  rig.agent->flushCommands({cb});
  rig.sync();
  auto lines = rig.log->linesStartingWith("cb1.");
  // The whole list is compared in order, so an extra, missing or swapped command fails the test as
  // well as a wrong argument.
  std::vector<std::string> expected = {
      "cb1.begin(null,0,null)",
      "cb1.bindDescriptorSet(2,ds1,offsets=null)",
      "cb1.beginRenderPass(rp1,fb1,rect(0,0,4,4),colors=null,depth=0.5,stencil=3,secondary=null)",
      "cb1.endRenderPass",
      "cb1.beginRenderPass(rp2,fb2,rect(0,0,2,2),colors=[(1,1,1,1),(0.5,0.25,0,1)],depth=1,stencil=0,"
      "secondary=null)",
      "cb1.endRenderPass",
      "cb1.pipelineBarrier(null,buffers=null,bufferBarriers=null,textures=null,textureBarriers=null)",
      "cb1.pipelineBarrier(null,buffers=[buf1],bufferBarriers=1,textures=null,textureBarriers=null)",
      "cb1.end",
  };
  EXPECT_EQ(lines, expected);
  buffer->destroy();
  set->destroy();
  layout->destroy();
  fb2->destroy();
  twoColors->destroy();
  fb->destroy();
  noColors->destroy();
}

TEST_P(AgentModes, ArgumentArraysLargerThanAChunkTravelOnTheHeap) {
  AgentRig rig(GetParam());
  ASSERT_TRUE(rig.initialized);
  DescriptorSetLayoutInfo li;
  IntrusivePtr<DescriptorSetLayout> layout = rig.agent->createDescriptorSetLayout(li);
  IntrusivePtr<DescriptorSet> set = rig.agent->createDescriptorSet(DescriptorSetInfo{layout});
  CommandBuffer* cb = rig.agent->getCommandBuffer();
  // 20000 offsets are 80000 bytes, more than one 64 KiB queue chunk can carry.
  std::vector<uint32_t> offsets(20000);
  for (uint32_t i = 0; i < offsets.size(); ++i) offsets[i] = i * 3;
  cb->bindDescriptorSet(0, set, static_cast<uint32_t>(offsets.size()), offsets.data());
  // 1500 x 56 is 84000 bytes, again more than a 64 KiB chunk of 65536.
  std::vector<TextureCopy> regions(1500);  // 1500 x 56 bytes
  // Only the last region is marked, so finding its extent right before the closing bracket shows
  // that the array arrived up to its end.
  regions.back().extent = {7, 8, 1};
  cb->copyTexture(nullptr, nullptr, regions.data(), static_cast<uint32_t>(regions.size()));
  // The offsets are cleared before anything is flushed, so the values logged below can only come
  // from a copy made by bindDescriptorSet.
  std::fill(offsets.begin(), offsets.end(), 0);
  rig.agent->flushCommands({cb});
  rig.sync();
  auto bind = rig.log->linesStartingWith("cb1.bindDescriptorSet(0,ds1,offsets=[0,3,6,");
  ASSERT_EQ(bind.size(), 1U);
  // The last offset is 19999 x 3 = 59997; together with the prefix this checks both ends of the
  // array.
  EXPECT_NE(bind[0].find(",59997])"), std::string::npos);
  auto copy = rig.log->linesStartingWith("cb1.copyTexture(null,null,");
  ASSERT_EQ(copy.size(), 1U);
  EXPECT_NE(copy[0].find("ext=(7,8,1)}]"), std::string::npos);
  set->destroy();
  layout->destroy();
}

TEST_P(AgentModes, SubmitAndDescriptorUpdatesPostOnlyWhenNeeded) {
  AgentRig rig(GetParam());
  ASSERT_TRUE(rig.initialized);
  // A submit without command buffers must post nothing, hence the count of 0 for queue1.submit.
  rig.agent->getQueue()->submit(nullptr, 0);
  DescriptorSetLayoutInfo li;
  li.bindings.resize(1);
  li.bindings[0].binding = 0;
  li.bindings[0].count = 1;
  li.bindings[0].descriptorType = DescriptorType::UNIFORM_BUFFER;
  IntrusivePtr<DescriptorSetLayout> layout = rig.agent->createDescriptorSetLayout(li);
  IntrusivePtr<DescriptorSet> set = rig.agent->createDescriptorSet(DescriptorSetInfo{layout});
  BufferInfo bi;
  bi.size = 16;
  IntrusivePtr<Buffer> buffer = rig.agent->createBuffer(bi);
  // The bind leaves the set with something to update. The first update() posts it, the second
  // finds nothing new and posts nothing, while forceUpdate() posts each time it is called.
  set->bindBuffer(0, buffer);
  set->update();
  set->update();
  set->forceUpdate();
  set->forceUpdate();
  // A bind past the layout is refused before it can reach the device thread.
  set->bindBuffer(9, buffer);
  // Binding 0 has a count of 1, so array index 1 is just past its end and is refused like the
  // unknown binding 9.
  set->bindBuffer(0, buffer, 1);
  // The counts below include zeros and upper bounds, which mean something only after every posted
  // message has run.
  rig.sync();
  EXPECT_EQ(rig.log->linesStartingWith("queue1.submit").size(), 0U);
  EXPECT_EQ(rig.log->linesStartingWith("ds1.update").size(), 1U);
  EXPECT_EQ(rig.log->linesStartingWith("ds1.forceUpdate").size(), 2U);
  EXPECT_EQ(rig.log->linesStartingWith("ds1.bindBuffer").size(), 1U);
  EXPECT_EQ(rig.log->indexOf("ds1.bindBuffer(0,buf1,0,0)") >= 0, true);
  buffer->destroy();
  set->destroy();
  layout->destroy();
}

TEST_P(AgentModes, SwapchainAgentMirrorsTheWrappedSwapchain) {
  AgentRig rig(GetParam());
  ASSERT_TRUE(rig.initialized);
  SwapchainInfo info;
  info.windowId = 1;
  info.width = 390;
  info.height = 844;
  std::unique_ptr<Swapchain> swapchain(rig.agent->createSwapchain(info));
  auto* agent = static_cast<SwapchainAgent*>(swapchain.get());
  Swapchain* actor = agent->getActor();
  ASSERT_NE(swapchain->getColorTexture(), nullptr);
  EXPECT_EQ(swapchain->getWidth(), 390U);
  EXPECT_EQ(swapchain->getColorTexture()->getFormat(), Format::BGRA8);
  EXPECT_EQ(swapchain->getDepthStencilTexture()->getFormat(), Format::DEPTH_STENCIL);
  EXPECT_EQ(swapchain->getColorTexture()->getSwapchain(), swapchain.get());

  // No sync stands between this call and the checks, so resize() must have taken effect on the
  // wrapped swapchain by the time it returns, and the agent must already have copied its size,
  // transform and generation.
  swapchain->resize(844, 390, SurfaceTransform::ROTATE_90);
  EXPECT_EQ(swapchain->getGeneration(), actor->getGeneration());
  EXPECT_EQ(swapchain->getSurfaceTransform(), SurfaceTransform::ROTATE_90);
  EXPECT_EQ(swapchain->getWidth(), actor->getWidth());
  EXPECT_EQ(swapchain->getHeight(), 390U);
  EXPECT_EQ(swapchain->getDepthStencilTexture()->getWidth(), 844U);
  // The colour texture's hash is built from its info, then the swapchain's object ID, then the
  // generation, in this order. With the generation mixed in, a resize can change the hash even
  // when the texture info stays the same.
  uint32_t expected = hashOf(swapchain->getColorTexture()->getInfo());
  hashCombine(expected, swapchain->getObjectID());
  hashCombine(expected, swapchain->getGeneration());
  EXPECT_EQ(swapchain->getColorTexture()->getHash(), expected);

  // Texture agents of a swapchain do not own the swapchain's images.
  Texture* wrappedColor = actor->getColorTexture();
  {
    IntrusivePtr<Texture> extra = new TextureAgent(wrappedColor);
    // This has to be set before the agent leaves the scope; an agent that owns its actor would
    // take the swapchain's image with it.
    static_cast<TextureAgent*>(extra.get())->setOwnTheActor(false);
  }
  // The delete line would be written by a message, so the queue has to be drained before its
  // absence (-1) proves anything.
  rig.sync();
  EXPECT_EQ(rig.log->indexOf("swapchain1.color.delete"), -1);
  EXPECT_EQ(actor->getColorTexture(), wrappedColor);

  // The agent pointer goes in, but the logged call must name the wrapped swapchain.
  rig.agent->acquire({swapchain.get()});
  rig.sync();
  EXPECT_GE(rig.log->indexOf("device.acquire([swapchain1])"), 0);
  swapchain->destroy();
  // After destroy() the agent no longer hands out a texture, although the swapchain object itself
  // still exists.
  EXPECT_EQ(swapchain->getColorTexture(), nullptr);
  // Deleting the agent is what deletes the wrapped swapchain; the sync lets that deletion reach
  // the log.
  swapchain.reset();
  rig.sync();
  EXPECT_GE(rig.log->indexOf("swapchain1.delete"), 0);
}

// Runs each AgentModes test twice, with the suffix Threaded or Direct in its name, so a failure
// shows which mode broke.
INSTANTIATE_TEST_SUITE_P(ThreadedAndDirect, AgentModes, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Threaded") : std::string("Direct");
                         });

// ---- upload packing, checked on what the back end receives

TEST(UploadPacking, StridedRegionIsPackedTight) {
  AgentRig rig(true);
  ASSERT_TRUE(rig.initialized);
  TextureInfo info;
  info.format = Format::RGBA8;
  info.width = 4;
  info.height = 4;
  IntrusivePtr<Texture> texture = rig.agent->createTexture(info);
  // 16 bytes of leading offset plus four rows of 8 texels at 4 bytes, 144 in all. Only the first
  // 16 bytes of each 32-byte row belong to the image.
  std::vector<uint8_t> source(16 + 8 * 4 * 4, 0);
  for (uint32_t row = 0; row < 4; ++row) {
    // The used bytes count 0 to 63 across the rows and the gaps stay 0. Row 1, for example, starts
    // at source[48] with the value 16. Packed without gaps, byte i of the image therefore equals
    // i.
    for (uint32_t b = 0; b < 16; ++b) source[16 + row * 32 + b] = static_cast<uint8_t>(row * 16 + b);
  }
  BufferTextureCopy region;
  // The offset is in bytes and the stride in texels: 8 texels of RGBA8 make 32 bytes per row.
  region.buffOffset = 16;
  region.buffStride = 8;
  region.texExtent = {4, 4, 1};
  const uint8_t* sources[] = {source.data()};
  rig.agent->copyBuffersToTexture(sources, texture, &region, 1);
  // Overwrites the source while the copy may still be queued, so the image can only be right if
  // the data was packed during the call.
  source.assign(source.size(), 0xEE);
  rig.sync();
  // Offset and stride arrive as 0 because packing has already applied them; a back end that
  // applied them again would read the wrong bytes.
  EXPECT_GE(rig.log->indexOf("device.copyBuffersToTexture(tex1,[{off=0,stride=0,rows=0,texOff=(0,0,0),ext=(4,4,1),"
                             "sub=(0,0,1)}])"),
            0);
  RecordingTexture* actor = test::asRecording(texture.get());
  ASSERT_NE(actor, nullptr);
  const auto& image = actor->image(0, 0);
  ASSERT_EQ(image.size(), 64U);
  for (uint32_t i = 0; i < 64; ++i) ASSERT_EQ(image[i], i) << i;
  texture->destroy();
}

// A back end stand-in that keeps what doBufferTextureCopy hands it: one block per region, its layers one
// after another.
struct CaptureTarget {
  // Must match the format of the texture being copied, since the size of each block is computed
  // from it.
  Format format{Format::BC1};
  std::vector<std::vector<uint8_t>> blocks;
  std::vector<const uint8_t*> pointers;
  std::vector<BufferTextureCopy> regions;
  // doBufferTextureCopy is given this struct in place of a device and needs just this member from
  // it. The bytes are copied here, during the call, because the packed memory need not outlive it.
  void copyBuffersToTexture(const uint8_t* const* buffers, Texture* /*texture*/, const BufferTextureCopy* r,
                            uint32_t count) {
    regions.assign(r, r + count);
    for (uint32_t i = 0; i < count; ++i) {
      const Extent& e = r[i].texExtent;
      // For an 8 x 8 BC1 region with two layers this is 32 bytes per layer, 64 in all.
      size_t bytes = formatSize(format, e.width, e.height, e.depth) * r[i].texSubres.layerCount;
      // A region with any side of 0 counts as no bytes, whatever formatSize returns for it.
      if (e.width == 0 || e.height == 0 || e.depth == 0) bytes = 0;
      // Kept for comparing addresses afterwards; the tests do not read through these pointers.
      pointers.push_back(buffers[i]);
      blocks.emplace_back();
      if (buffers[i]) blocks.back().assign(buffers[i], buffers[i] + bytes);
    }
  }
};

TEST(UploadPacking, BlockRowsLayersAndEmptyRegions) {
  // Direct mode, so the target can be inspected right after the call without a sync.
  AgentRig rig(false);
  ASSERT_TRUE(rig.initialized);
  TextureInfo info;
  info.format = Format::BC1;
  info.width = 16;
  info.height = 16;
  info.layerCount = 5;
  info.type = TextureType::TEX2D_ARRAY;
  IntrusivePtr<Texture> texture = rig.agent->createTexture(info);

  // Region 0: 8 x 8 texels of 4 x 4 blocks of 8 bytes = two rows of 16 bytes, source rows 64 bytes apart
  // (buffStride 32 texels), two layers with a source each (128 bytes apart here), packed into one block one
  // after another. Region 1: depth 0, three layers and three sources: an empty block, nothing copied.
  BufferTextureCopy regions[2];
  regions[0].buffStride = 32;
  regions[0].texExtent = {8, 8, 1};
  regions[0].texSubres.layerCount = 2;
  regions[1].texExtent = {8, 8, 0};
  regions[1].texSubres.layerCount = 3;
  std::vector<uint8_t> first(256);
  // Multiplying by the odd number 3 gives all 256 bytes different values, so reading from any
  // wrong offset shows up.
  for (size_t i = 0; i < first.size(); ++i) first[i] = static_cast<uint8_t>(i * 3 + 1);
  std::vector<uint8_t> second(384, 0xAB);
  // There is one pointer per layer, not per region: two for region 0 followed by three for region
  // 1. The empty region still uses up its three entries.
  const uint8_t* sources[5] = {first.data(), first.data() + 128, second.data(), second.data(), second.data()};

  CaptureTarget target;
  doBufferTextureCopy(sources, texture, regions, 2, rig.agent->getMessageQueue(), &target);
  ASSERT_EQ(target.blocks.size(), 2U);
  ASSERT_EQ(target.regions.size(), 2U);
  ASSERT_EQ(target.blocks[0].size(), 64U);
  // Checks both block rows of each layer. For layer 1 the second row lies at 32 + 16 = 48 in the
  // packed block and comes from 128 + 64 = 192 in the source.
  for (uint32_t l = 0; l < 2; ++l) {
    for (uint32_t i = 0; i < 16; ++i) {
      EXPECT_EQ(target.blocks[0][l * 32 + i], first[l * 128 + i]) << l << "/" << i;
      EXPECT_EQ(target.blocks[0][l * 32 + 16 + i], first[l * 128 + 64 + i]) << l << "/" << i;
    }
  }
  EXPECT_TRUE(target.blocks[1].empty());
  // The stride is cleared because the rows are now adjacent, while the layer count is kept: both
  // layers travel as one region.
  EXPECT_EQ(target.regions[0].buffStride, 0U);
  EXPECT_EQ(target.regions[0].texSubres.layerCount, 2U);
  texture->destroy();
}

// Back ends may touch a destination pointer even for an empty layer (a zero-length copy still wants a real
// address), so an empty layer gets an aligned address inside the block rather than null.
TEST(UploadPacking, EmptyLayersGetRealAddresses) {
  AgentRig rig(false);
  ASSERT_TRUE(rig.initialized);
  TextureInfo info;
  info.format = Format::RGBA8;
  info.width = 4;
  info.height = 4;
  info.layerCount = 4;
  info.type = TextureType::TEX2D_ARRAY;
  IntrusivePtr<Texture> texture = rig.agent->createTexture(info);

  struct Case {
    const char* name;
    std::vector<Extent> extents;  // one region of one layer each
  };
  const Case cases[] = {
      {"height 0 alone", {{4, 0, 1}}},
      {"depth 0 alone", {{4, 4, 0}}},
      {"empty between full layers", {{4, 4, 1}, {4, 0, 1}, {2, 2, 0}, {4, 4, 1}}},
      {"empty after a full layer", {{4, 4, 1}, {4, 4, 0}}},
  };
  std::vector<uint8_t> source(64);
  // Values start at 1, so a block that was left zeroed does not pass for copied data.
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i + 1);
  for (const auto& c : cases) {
    std::vector<BufferTextureCopy> regions(c.extents.size());
    // All regions read the same 64 bytes, which is exactly one full 4 x 4 RGBA8 layer.
    std::vector<const uint8_t*> sources(c.extents.size(), source.data());
    for (size_t i = 0; i < regions.size(); ++i) {
      regions[i].texExtent = c.extents[i];
      // Each region gets its own layer; the longest case has four regions, matching the texture's
      // four layers.
      regions[i].texSubres.baseArrayLayer = static_cast<uint32_t>(i);
    }
    CaptureTarget target;
    target.format = Format::RGBA8;
    doBufferTextureCopy(sources.data(), texture, regions.data(), static_cast<uint32_t>(regions.size()),
                        rig.agent->getMessageQueue(), &target);
    ASSERT_EQ(target.pointers.size(), c.extents.size()) << c.name;
    for (size_t k = 0; k < target.pointers.size(); ++k) {
      const Extent& e = c.extents[k];
      const uint8_t* p = target.pointers[k];
      ASSERT_NE(p, nullptr) << c.name << ", region " << k;
      // The 16-byte alignment is required of every region's address, full or empty.
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0U) << c.name << ", region " << k;
      if (e.height != 0 && e.depth != 0) {
        EXPECT_EQ(target.blocks[k], std::vector<uint8_t>(source.begin(), source.end())) << c.name << ", " << k;
      } else {
        EXPECT_TRUE(target.blocks[k].empty()) << c.name << ", " << k;
      }
      // Every address stays within the packed block: after the previous layer's bytes.
      if (k > 0) {
        // In the third case region 1 must start at least 64 bytes after region 0. Regions 1 and 2
        // hold no bytes, so their successors may share their address but must not lie before it.
        EXPECT_GE(p, target.pointers[k - 1] + target.blocks[k - 1].size()) << c.name << ", " << k;
      }
    }
  }
  texture->destroy();
}

}  // namespace
}  // namespace gfx
}  // namespace qn
