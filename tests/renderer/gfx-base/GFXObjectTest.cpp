// Object bases: initialise/destroy bookkeeping, derived numbers, bind checks and handle checks, exercised
// through the recording back end.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "HashReference.h"
#include "RecordingDevice.h"
#include "base/Log.h"
#include "renderer/gfx-base/GFXNativeHandles.h"
#include "support/LogCapture.h"

namespace qn {
namespace gfx {
namespace {

using test::RecordingBuffer;
using test::RecordingDevice;
using test::RecordingTexture;

using ::qn::test::LogCapture;

// Checks the common graphics objects by creating them on a recording device and reading back
// derived numbers, hashes, stored bytes and logged back-end calls. Every test gets a freshly
// initialized device from SetUp, and TearDown destroys and releases it. Objects created in a test
// are held by local smart pointers, so they are gone before TearDown runs. Expected hashes come
// from the separate calculations in ref or are built up step by step with the combine functions.
// Refused calls are recognised by a false or null result, a captured log message, or state that
// has not moved.
class GfxObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    device = new RecordingDevice();
    // A fatal failure here makes GoogleTest skip the test body, but TearDown still runs on the
    // device.
    ASSERT_TRUE(device->initialize(DeviceInfo()));
  }
  void TearDown() override {
    device->destroy();
    device->release();
  }
  // Deduces T from the create call so tests can write auto. The returned pointer keeps the object
  // until the local goes out of scope, which happens before TearDown destroys the device.
  template <typename T>
  IntrusivePtr<T> own(T* object) {
    return IntrusivePtr<T>(object);
  }
  RecordingDevice* device{nullptr};
};

TEST_F(GfxObjects, IdentifiersAreProcessWideAndPerClass) {
  auto a = own(device->createBuffer(BufferInfo()));
  auto b = own(device->createBuffer(BufferInfo()));
  auto t = own(device->createTexture(TextureInfo()));
  // Compares neighbouring ids and not fixed values, because the counter runs on through the whole
  // process. The texture following directly after the buffer shows that both draw from one
  // counter, so no other object may be created between these three.
  EXPECT_EQ(b->getObjectID(), a->getObjectID() + 1);
  EXPECT_EQ(t->getObjectID(), b->getObjectID() + 1);
  EXPECT_EQ(GFXObject::getObjectID(nullptr), 0U);
  EXPECT_EQ(a->getObjectType(), ObjectType::BUFFER);
  EXPECT_EQ(t->getObjectType(), ObjectType::TEXTURE);
  // A type declared inside the test cannot be named by other code, so its counter is untouched and
  // starts at 1. That leaves 0 free to mean no object, as the null check above expects.
  struct Local {};
  EXPECT_EQ(GFXObject::generateObjectID<Local>(), 1U);
  EXPECT_EQ(GFXObject::generateObjectID<Local>(), 2U);
}

TEST_F(GfxObjects, BufferStrideCountAndViews) {
  BufferInfo info;
  info.usage = BufferUsageBit::VERTEX | BufferUsageBit::TRANSFER_DST;
  info.size = 96;
  info.stride = 0;
  info.flags = BufferFlagBit::ENABLE_STAGING_WRITE;
  auto buffer = own(device->createBuffer(info));
  // A stride of 0 is raised to 1, which also keeps the count defined: 96 / 1 = 96.
  EXPECT_EQ(buffer->getStride(), 1U);
  EXPECT_EQ(buffer->getCount(), 96U);

  BufferViewInfo view;
  view.buffer = buffer;
  view.offset = 16;
  view.range = 64;
  // A view is treated as one element: its stride becomes the range, 64, so the count is 64 / 64 =
  // 1. Usage and flags are not part of the view description and come from the source buffer.
  auto v = own(device->createBuffer(view));
  EXPECT_TRUE(v->isBufferView());
  EXPECT_EQ(v->getSize(), 64U);
  EXPECT_EQ(v->getStride(), 64U);
  EXPECT_EQ(v->getCount(), 1U);
  EXPECT_EQ(v->getOffset(), 16U);
  EXPECT_EQ(v->getUsage(), info.usage);
  EXPECT_EQ(v->getFlags(), info.flags);

  // The log length is taken after the view was created, so only a call caused by the resize could
  // change it.
  size_t before = device->log()->size();
  buffer->resize(96);
  EXPECT_EQ(device->log()->size(), before) << "resizing to the current size reaches no hook";
  buffer->resize(160);
  EXPECT_EQ(buffer->getSize(), 160U);
  // The count is derived again from the new size: 160 / 1 = 160.
  EXPECT_EQ(buffer->getCount(), 160U);
  EXPECT_GE(device->log()->indexOf("buf1.resize(160,160)"), 0);
  buffer->destroy();
  EXPECT_EQ(buffer->getSize(), 0U);
  EXPECT_EQ(buffer->getCount(), 0U);
}

TEST_F(GfxObjects, WriteChecksItsRangeIn64Bits) {
  LogCapture capture{LogCapture::wholeLines()};
  BufferInfo info;
  info.size = 32;
  info.flags = BufferFlagBit::ENABLE_STAGING_WRITE;
  auto buffer = own(device->createBuffer(info));
  // One byte more than the buffer holds, so the 17-byte and 32-byte requests below still have a
  // full source. If a range check failed, the test would not read past this vector.
  std::vector<uint8_t> data(33, 0xAB);

  EXPECT_TRUE(buffer->write(data.data(), 16, 16));  // ends exactly at the end
  // The last byte of the range is written while byte 15, just before its start, is still zero;
  // this pins both ends of the copy.
  EXPECT_EQ(buffer->currentStagingArea()[31], 0xAB);
  EXPECT_EQ(buffer->currentStagingArea()[15], 0x00);
  // 16 + 17 = 33, one byte past the end.
  EXPECT_FALSE(buffer->write(data.data(), 16, 17));
  // offset + size wraps around in 32 bits; it must still be refused.
  EXPECT_FALSE(buffer->write(data.data(), 0xFFFFFFF0U, 0x20));
  // The wrapping request ends at 0x100000010. Cut to 32 bits that is 16, which would seem to fit
  // into 32 bytes.
  EXPECT_TRUE(capture.contains("exceeds buffer size 32"));

  BufferInfo plain;
  plain.size = 32;
  auto noStaging = own(device->createBuffer(plain));
  EXPECT_EQ(noStaging->currentStagingArea(), nullptr);
  // The range 0 to 4 fits, so the refusal comes from the missing staging copy and not from the
  // size.
  EXPECT_FALSE(noStaging->write(data.data(), 0, 4));

  // flush hands the staging copy to update.
  buffer->flush();
  // These are the bytes that reached the back end, as opposed to the staging copy read earlier.
  auto bytes = static_cast<RecordingBuffer*>(buffer.get())->bytes();
  ASSERT_EQ(bytes.size(), 32U);
  EXPECT_EQ(bytes[16], 0xAB);
}

// The staging copy follows resize: grown, it keeps what was written and takes writes up to the new end;
// shrunk, it refuses what no longer fits. flush hands over exactly the buffer's size. (Before, the copy kept
// its first size, so a write past it ran off the allocation and flush read past it: the asan build reports.)
TEST_F(GfxObjects, StagingCopyFollowsResize) {
  LogCapture capture{LogCapture::wholeLines()};
  BufferInfo info;
  info.size = 16;
  info.flags = BufferFlagBit::ENABLE_STAGING_WRITE;
  auto buffer = own(device->createBuffer(info));
  const std::vector<uint8_t> first(16, 0x11);
  const std::vector<uint8_t> last(16, 0x22);
  ASSERT_TRUE(buffer->write(first.data(), 0, 16));

  buffer->resize(4096);
  ASSERT_TRUE(buffer->write(last.data(), 4000, 16));
  EXPECT_TRUE(buffer->write(last.data(), 4080, 16));  // ends exactly at the new end
  // 4081 + 16 = 4097, one byte more than the grown buffer has.
  EXPECT_FALSE(buffer->write(last.data(), 4081, 16));
  buffer->flush();
  // Everything outside the three written ranges has to be zero, so the part added by the resize
  // must be cleared when the staging copy grows. Comparing whole vectors also pins the length that
  // flush hands over.
  std::vector<uint8_t> want(4096, 0);
  std::fill(want.begin(), want.begin() + 16, 0x11);
  std::fill(want.begin() + 4000, want.begin() + 4016, 0x22);
  std::fill(want.begin() + 4080, want.end(), 0x22);
  EXPECT_EQ(static_cast<RecordingBuffer*>(buffer.get())->bytes(), want);

  buffer->resize(8);
  EXPECT_FALSE(buffer->write(first.data(), 0, 9));
  EXPECT_TRUE(capture.contains("exceeds buffer size 8"));
  buffer->flush();
  // The first eight bytes of the original write come through both the growth to 4096 and the cut
  // to 8.
  EXPECT_EQ(static_cast<RecordingBuffer*>(buffer.get())->bytes(), std::vector<uint8_t>(8, 0x11));
}

TEST_F(GfxObjects, UpdateLargerThanTheBufferIsRefused) {
  LogCapture capture{LogCapture::wholeLines()};
  BufferInfo info;
  info.size = 8;
  auto buffer = own(device->createBuffer(info));
  std::vector<uint8_t> data(9, 1);
  buffer->update(data.data(), 9);
  // An oversized update is dropped as a whole: it is not shortened to the 8 bytes that would fit.
  EXPECT_EQ(static_cast<RecordingBuffer*>(buffer.get())->updateCount(), 0U);
  EXPECT_TRUE(capture.contains("Buffer update of 9 bytes exceeds buffer size 8"));
  buffer->update(data.data(), 8);
  EXPECT_EQ(static_cast<RecordingBuffer*>(buffer.get())->updateCount(), 1U);
}

// One resize from 256 x 128 to 64 x 64: levels is the mip count at creation, expected the count
// afterwards.
struct ResizeCase {
  uint32_t levels;
  uint32_t expected;
};

TEST_F(GfxObjects, TextureResizeLevelCounts) {
  // A 64 x 64 texture has at most 7 levels (64, 32, 16, 8, 4, 2, 1). Counts of 9 and 8 are
  // therefore cut to 7, while 4 and 1 fit and stay as they were; the resize never adds levels.
  const ResizeCase cases[] = {{9, 7}, {4, 4}, {1, 1}, {8, 7}};
  for (const auto& c : cases) {
    TextureInfo info;
    info.format = Format::RGBA8;
    info.width = 256;
    info.height = 128;
    info.levelCount = c.levels;
    auto texture = own(device->createTexture(info));
    // The size covers the top level alone: it is 131072 bytes for every level count in the table.
    EXPECT_EQ(texture->getSize(), 256U * 128U * 4U);
    uint32_t hashBefore = texture->getHash();
    texture->resize(64, 64);
    EXPECT_EQ(texture->getInfo().levelCount, c.expected) << "levels " << c.levels;
    EXPECT_EQ(texture->getWidth(), 64U);
    EXPECT_EQ(texture->getSize(), 64U * 64U * 4U);
    EXPECT_NE(texture->getHash(), hashBefore);
    // The hash has to be worked out again after all fields have changed, including the reduced
    // level count; otherwise it would not match the description.
    EXPECT_EQ(texture->getHash(), hashOf(texture->getInfo()));
    EXPECT_EQ(texture->getViewInfo().levelCount, c.levels) << "the view is not changed by a resize";
  }
}

// A back end that cannot take the new size keeps its old texture; the description must keep matching it.
TEST_F(GfxObjects, RefusedTextureResizeKeepsTheDescription) {
  TextureInfo info;
  info.format = Format::RGBA8;
  info.width = 256;
  info.height = 128;
  info.levelCount = 9;
  auto texture = own(device->createTexture(info));
  const uint32_t hashBefore = texture->getHash();
  static_cast<RecordingTexture*>(texture.get())->refuseResizes(true);
  // Had this been accepted, the width would be 64, the size 16384 bytes and the level count 7.
  // Each of these has to keep its old value, so the new description may only be stored once the
  // back end has agreed.
  texture->resize(64, 64);
  EXPECT_EQ(texture->getWidth(), 256U);
  EXPECT_EQ(texture->getHeight(), 128U);
  EXPECT_EQ(texture->getSize(), 256U * 128U * 4U);
  EXPECT_EQ(texture->getInfo().levelCount, 9U);
  EXPECT_EQ(texture->getHash(), hashBefore);
}

TEST_F(GfxObjects, TextureViewsAndDestroy) {
  TextureInfo info;
  info.format = Format::RGBA8;
  info.width = 16;
  info.height = 16;
  info.layerCount = 4;
  auto texture = own(device->createTexture(info));
  // A texture created from a plain description gets a view description too, pointing at itself and
  // spanning all four layers.
  EXPECT_EQ(texture->getViewInfo().texture, texture.get());
  EXPECT_EQ(texture->getViewInfo().layerCount, 4U);

  TextureViewInfo view;
  view.texture = texture;
  view.format = Format::SRGB8_A8;
  view.baseLayer = 1;
  auto v = own(device->createTexture(view));
  EXPECT_TRUE(v->isTextureView());
  EXPECT_EQ(v->getFormat(), Format::RGBA8) << "info stays the source's";
  EXPECT_EQ(v->getHash(), ref::textureView(view)) << "a view hashes its view description";
  // The new view differs from the source's own view in format and base layer, so the two hashes
  // must differ as well.
  EXPECT_NE(v->getHash(), ref::textureView(texture->getViewInfo()));
  // Layers do not enter the size: the source has four, yet the result is one layer's 1024 bytes.
  EXPECT_EQ(v->getSize(), 16U * 16U * 4U);

  // destroy clears the description but does not free the object, which the local pointer still
  // holds; that is why its fields can be read afterwards.
  texture->destroy();
  EXPECT_EQ(texture->getSize(), 0U);
  EXPECT_EQ(texture->getHash(), 0U);
  EXPECT_EQ(texture->getInfo().format, Format::UNKNOWN);
}

TEST_F(GfxObjects, SwapchainImagesAndTheirHashes) {
  SwapchainInfo info;
  info.windowId = 1;
  info.width = 800;
  info.height = 600;
  // Owned by unique_ptr, which deletes the swapchain at the end of the scope, so the test calls
  // destroy itself before that.
  std::unique_ptr<Swapchain> swapchain(device->createSwapchain(info));
  ASSERT_NE(swapchain->getColorTexture(), nullptr);
  Texture* color = swapchain->getColorTexture();
  Texture* depth = swapchain->getDepthStencilTexture();
  EXPECT_EQ(color->getInfo().usage, TextureUsageBit::SAMPLED | TextureUsageBit::COLOR_ATTACHMENT);
  EXPECT_EQ(color->getViewInfo().planeCount, 1U);
  EXPECT_EQ(depth->getInfo().usage, TextureUsageBit::SAMPLED | TextureUsageBit::DEPTH_STENCIL_ATTACHMENT);
  EXPECT_EQ(depth->getViewInfo().planeCount, 2U);
  EXPECT_EQ(swapchain->getWidth(), 800U);
  EXPECT_EQ(swapchain->getHeight(), 600U);
  // Swapchain images mix the owner's object id and generation into the description hash, in this
  // order. Images of equal size from two swapchains, or from two generations of one, thus have
  // different hash inputs.
  uint32_t expected = hashOf(color->getInfo());
  hashCombine(expected, swapchain->getObjectID());
  hashCombine(expected, swapchain->getGeneration());
  EXPECT_EQ(color->getHash(), expected);
  EXPECT_EQ(device->getSwapchains().back(), swapchain.get());
  swapchain->destroy();
}

TEST_F(GfxObjects, DescriptorSetLayoutIndexTables) {
  DescriptorSetLayoutInfo info;
  info.bindings.resize(2);
  info.bindings[0].binding = 0;
  info.bindings[0].descriptorType = DescriptorType::UNIFORM_BUFFER;
  info.bindings[0].count = 1;
  // Binding 3 leaves a gap at 1 and 2, which the index tables have to mark as invalid.
  info.bindings[1].binding = 3;
  info.bindings[1].descriptorType = DescriptorType::DYNAMIC_UNIFORM_BUFFER;
  info.bindings[1].count = 2;
  auto layout = own(device->createDescriptorSetLayout(info));
  const uint32_t X = INVALID_BINDING;
  EXPECT_EQ(layout->getDescriptorCount(), 3U);
  // Both tables are indexed by binding number, so they have 3 + 1 = 4 entries. This one gives the
  // position in the bindings list; the next gives the first descriptor, which for binding 3 is 1
  // because binding 0 uses one descriptor.
  EXPECT_EQ(layout->getBindingIndices(), (std::vector<uint32_t>{0, X, X, 1}));
  EXPECT_EQ(layout->getDescriptorIndices(), (std::vector<uint32_t>{0, X, X, 1}));
  // A dynamic binding is listed once per descriptor, so a count of 2 gives two entries.
  EXPECT_EQ(layout->getDynamicBindings(), (std::vector<uint32_t>{3, 3}));

  auto empty = own(device->createDescriptorSetLayout(DescriptorSetLayoutInfo()));
  EXPECT_EQ(empty->getDescriptorCount(), 0U);
  EXPECT_TRUE(empty->getBindingIndices().empty());
  EXPECT_TRUE(empty->getDescriptorIndices().empty());
  DescriptorSetInfo setInfo;
  setInfo.layout = empty;
  auto set = own(device->createDescriptorSet(setInfo));
  EXPECT_TRUE(set->getBufferEntries().empty());
  // With an empty layout the lookup has no table entry to read and must answer null.
  EXPECT_EQ(set->getBuffer(0), nullptr);
}

TEST_F(GfxObjects, DescriptorSetDirtyRulesAndBindChecks) {
  DescriptorSetLayoutInfo info;
  info.bindings.resize(2);
  info.bindings[0].binding = 0;
  info.bindings[0].descriptorType = DescriptorType::UNIFORM_BUFFER;
  info.bindings[0].count = 1;
  info.bindings[1].binding = 1;
  info.bindings[1].descriptorType = DescriptorType::SAMPLER_TEXTURE;
  info.bindings[1].count = 2;
  auto layout = own(device->createDescriptorSetLayout(info));
  DescriptorSetInfo setInfo;
  setInfo.layout = layout;
  auto set = own(device->createDescriptorSet(setInfo));
  BufferInfo bi;
  bi.size = 16;
  auto buffer = own(device->createBuffer(bi));

  set->bindBuffer(0, nullptr);
  EXPECT_FALSE(set->isDirty()) << "binding null to an empty descriptor changes nothing";
  EXPECT_TRUE(set->bindBufferJSB(0, buffer, 0));
  // update clears the dirty flag, giving the rebind below a clean state to start from.
  set->update();
  EXPECT_FALSE(set->isDirty());
  set->bindBuffer(0, buffer, 0, AccessFlagBit::HOST_WRITE);
  EXPECT_FALSE(set->isDirty()) << "rebinding the same object changes nothing";
  // The rebind passed HOST_WRITE, but the object had not changed, so the entry keeps its earlier
  // flags.
  EXPECT_EQ(set->getBufferEntries()[0].flags, AccessFlagBit::NONE);
  EXPECT_EQ(set->getBuffer(0), buffer.get());
  EXPECT_EQ(set->getBuffer(7), nullptr);

  LogCapture capture{LogCapture::wholeLines()};
  TextureInfo ti;
  ti.format = Format::RGBA8;
  ti.width = ti.height = 1;
  auto texture = own(device->createTexture(ti));
  // Binding 5 is beyond the layout, and index 2 of binding 1 would land past its two descriptors.
  set->bindTexture(5, texture, 0);
  set->bindTexture(1, texture, 2);
  // The set has three descriptors in a row: one for binding 0, then two for binding 1. Index 1 of
  // binding 0 would fall inside that array but on binding 1's first descriptor, so the index must
  // be checked against the binding's own count.
  set->bindBuffer(0, buffer, 1);
  // The largest 32-bit number: a check that first added 1 to the binding would wrap to 0 and let
  // it through.
  set->bindSampler(0xFFFFFFFFU, device->getSampler(SamplerInfo()), 0);
  // The set was clean before these four calls, so a refused bind must leave the flag alone as well
  // as the entries.
  EXPECT_FALSE(set->isDirty());
  EXPECT_EQ(set->getTexture(1, 0), nullptr);
  EXPECT_EQ(set->getTexture(1, 1), nullptr);
  EXPECT_TRUE(capture.contains("Descriptor set has no descriptor at binding 5, index 0"));
  EXPECT_TRUE(capture.contains("Descriptor set has no descriptor at binding 1, index 2"));
  // Index 1 is the last valid one for a count of 2, so this bind is accepted and sets the flag.
  set->bindTexture(1, texture, 1);
  EXPECT_EQ(set->getTexture(1, 1), texture.get());
  EXPECT_TRUE(set->isDirty());
}

TEST_F(GfxObjects, InputAssemblerPresetsItsDrawInfo) {
  BufferInfo vi;
  vi.size = 24 * 10;
  vi.stride = 24;
  auto vb = own(device->createBuffer(vi));
  BufferInfo ii;
  ii.size = 36 * 2;
  ii.stride = 2;
  auto ib = own(device->createBuffer(ii));

  InputAssemblerInfo info;
  info.vertexBuffers = {vb};
  info.indexBuffer = ib;
  info.attributes.resize(1);
  info.attributes[0].name = "a_position";
  auto indexed = own(device->createInputAssembler(info));
  // The index count is 72 / 2 = 36. When an index buffer is present the vertex count stays 0, even
  // though a vertex buffer is bound.
  EXPECT_EQ(indexed->getIndexCount(), 36U);
  EXPECT_EQ(indexed->getVertexCount(), 0U);
  EXPECT_EQ(indexed->getAttributesHash(), hashAttributes(info.attributes));

  info.indexBuffer = nullptr;
  auto plain = own(device->createInputAssembler(info));
  // Without an index buffer the count comes from the vertex buffer: 240 / 24 = 10.
  EXPECT_EQ(plain->getVertexCount(), 10U);
  plain->setInstanceCount(3);
  EXPECT_EQ(plain->getDrawInfo().instanceCount, 3U);
  plain->destroy();
  EXPECT_EQ(plain->getVertexCount(), 0U);
  EXPECT_TRUE(plain->getVertexBuffers().empty());
}

TEST_F(GfxObjects, RenderPassHashesAndFramebufferHash) {
  RenderPassInfo info;
  info.colorAttachments.resize(1);
  info.colorAttachments[0].format = Format::RGBA8;
  info.subpasses.resize(1);
  info.subpasses[0].colors = {0};
  RenderPassInfo withDeps = info;
  withDeps.dependencies.resize(1);
  withDeps.dependencies[0].srcSubpass = 1;
  auto a = own(device->createRenderPass(info));
  auto b = own(device->createRenderPass(withDeps));
  // A pass has two different hashes. Its own starts from 2 x 1 + 3 = 5 for one colour attachment
  // and skips dependencies; the static computeHash starts from 4 and takes them in. They are not
  // interchangeable as keys.
  EXPECT_EQ(a->getHash(), ref::renderPassOwn(info));
  EXPECT_EQ(RenderPass::computeHash(withDeps), ref::renderPassStatic(withDeps));
  EXPECT_EQ(a->getHash(), b->getHash()) << "dependencies take no part in the pass's own hash";
  EXPECT_NE(RenderPass::computeHash(info), RenderPass::computeHash(withDeps));
  EXPECT_NE(a->getHash(), RenderPass::computeHash(info));

  TextureInfo ti;
  ti.format = Format::RGBA8;
  ti.width = ti.height = 4;
  auto color = own(device->createTexture(ti));
  FramebufferInfo fi;
  fi.renderPass = a;
  fi.colorTextures = {color};
  // The seed is the number of attached textures, here one colour. Each texture then adds its
  // object id followed by its hash, and the render pass comes last.
  uint32_t expected = 1;
  hashCombine(expected, color->getObjectID());
  hashCombine(expected, color->getHash());
  hashCombine(expected, a->getHash());
  EXPECT_EQ(Framebuffer::computeHash(fi), expected);
  auto fb = own(device->createFramebuffer(fi));
  EXPECT_EQ(fb->getColorTextures().size(), 1U);
  fb->destroy();
  EXPECT_EQ(fb->getRenderPass(), nullptr);
}

TEST_F(GfxObjects, RenderPassOwnHashFollowsEveryAttachment) {
  RenderPassInfo info;
  info.colorAttachments.resize(3);
  info.colorAttachments[0].format = Format::RGBA8;
  info.colorAttachments[1].format = Format::RGBA16F;
  // Each of the three attachments is given a different change, so leaving one out or swapping two
  // would alter the result.
  info.colorAttachments[2].storeOp = StoreOp::DISCARD;
  info.depthStencilAttachment.format = Format::DEPTH_STENCIL;
  info.depthStencilResolveAttachment.format = Format::DEPTH;
  info.subpasses.resize(2);
  info.subpasses[0].colors = {0, 1, 2};
  info.subpasses[1].inputs = {1};
  auto pass = own(device->createRenderPass(info));
  // Spelled out: seed 2 x 3 + 3, the three attachments, both depth-stencil attachments, the subpass list.
  uint32_t expected = 9;
  for (const auto& c : info.colorAttachments) expected = ref::combine(expected, ref::colorAttachment(c));
  expected = ref::combine(expected, ref::depthStencilAttachment(info.depthStencilAttachment));
  expected = ref::combine(expected, ref::depthStencilAttachment(info.depthStencilResolveAttachment));
  // The subpasses are first folded into one list hash, which is then combined once, not one by one
  // like the attachments.
  expected = ref::combine(expected, ref::list({ref::subpass(info.subpasses[0]), ref::subpass(info.subpasses[1])}));
  EXPECT_EQ(pass->getHash(), expected);

  RenderPassInfo otherResolve = info;
  // Only the resolve attachment differs from the first pass, so the hash can change only if that
  // attachment is included.
  otherResolve.depthStencilResolveAttachment.format = Format::DEPTH_STENCIL;
  auto other = own(device->createRenderPass(otherResolve));
  EXPECT_NE(other->getHash(), pass->getHash());
}

TEST_F(GfxObjects, FramebufferHashAndEqualityWithDepthStencilTextures) {
  RenderPassInfo rpInfo;
  rpInfo.colorAttachments.resize(2);
  auto pass = own(device->createRenderPass(rpInfo));
  auto otherPass = own(device->createRenderPass(RenderPassInfo()));
  TextureInfo ti;
  ti.format = Format::RGBA8;
  ti.width = ti.height = 4;
  auto c0 = own(device->createTexture(ti));
  // c0 and c1 share one description and so have equal hashes; only their object ids tell them
  // apart. The case below that swaps the colours relies on this.
  auto c1 = own(device->createTexture(ti));
  ti.format = Format::DEPTH_STENCIL;
  auto depth = own(device->createTexture(ti));
  ti.samples = SampleCount::X4;
  auto resolve = own(device->createTexture(ti));

  FramebufferInfo fi;
  fi.renderPass = pass;
  fi.colorTextures = {c0, c1};
  fi.depthStencilTexture = depth;
  fi.depthStencilResolveTexture = resolve;
  // Seed: two colours plus both depth-stencil textures; depth-stencil, then resolve, then the colours.
  uint32_t expected = 4;
  for (Texture* t : {depth.get(), resolve.get(), c0.get(), c1.get()}) {
    expected = ref::combine(expected, t->getObjectID());
    expected = ref::combine(expected, t->getHash());
  }
  expected = ref::combine(expected, pass->getHash());
  EXPECT_EQ(Framebuffer::computeHash(fi), expected);

  FramebufferInfo noResolve = fi;
  noResolve.depthStencilResolveTexture = nullptr;
  // A missing resolve texture is left out altogether: the seed drops to 2 + 1 = 3 and nothing is
  // combined in its place.
  expected = 3;
  for (Texture* t : {depth.get(), c0.get(), c1.get()}) {
    expected = ref::combine(expected, t->getObjectID());
    expected = ref::combine(expected, t->getHash());
  }
  expected = ref::combine(expected, pass->getHash());
  EXPECT_EQ(Framebuffer::computeHash(noResolve), expected);

  // Equality: every field counts, and so does the order of the colour textures.
  const std::vector<std::function<void(FramebufferInfo&)>> mutations = {
      [&](FramebufferInfo& f) { f.renderPass = otherPass; },
      [&](FramebufferInfo& f) { f.colorTextures = {c1, c0}; },
      [&](FramebufferInfo& f) { f.colorTextures.pop_back(); },
      [&](FramebufferInfo& f) { f.depthStencilTexture = nullptr; },
      [&](FramebufferInfo& f) { f.depthStencilResolveTexture = nullptr; },
      [&](FramebufferInfo& f) { f.depthStencilResolveTexture = depth; },
  };
  for (size_t i = 0; i < mutations.size(); ++i) {
    // Every change starts from a fresh copy of fi, so changes do not pile up and a failure points
    // to a single field.
    FramebufferInfo other = fi;
    mutations[i](other);
    EXPECT_FALSE(other == fi) << "change " << i;
    EXPECT_NE(Framebuffer::computeHash(other), Framebuffer::computeHash(fi)) << "change " << i;
  }
  FramebufferInfo same = fi;
  EXPECT_TRUE(same == fi);
}

TEST_F(GfxObjects, NativeHandlesAreAcceptedOnlyWhenIssued) {
  LogCapture capture{LogCapture::wholeLines()};
  // Only the addresses of these variables matter: they serve as handles, first unregistered and
  // later registered.
  static int nativeTexture = 0;
  static int nativeWindow = 0;
  TextureInfo ti;
  ti.format = Format::RGBA8;
  ti.width = ti.height = 2;
  ti.flags = TextureFlagBit::EXTERNAL_NORMAL;
  ti.externalRes = &nativeTexture;
  size_t callsBefore = device->log()->size();
  EXPECT_EQ(device->createTexture(ti), nullptr) << "a made-up resource creates nothing";
  EXPECT_TRUE(capture.contains("was not issued by native code; refused"));
  EXPECT_EQ(device->log()->size(), callsBefore) << "no back-end object was made or initialised";

  registerNativeHandle(&nativeTexture);
  auto issued = own(device->createTexture(ti));
  EXPECT_EQ(issued->getInfo().externalRes, &nativeTexture);
  // Taken out again so that the handle does not stay registered after this test. The texture
  // already created is still held, as the check was made at creation.
  unregisterNativeHandle(&nativeTexture);
  EXPECT_FALSE(isNativeHandleIssued(&nativeTexture));

  SwapchainInfo si;
  si.width = si.height = 4;
  si.windowHandle = &nativeWindow;
  size_t swapchainsBefore = device->getSwapchains().size();
  EXPECT_EQ(device->createSwapchain(si), nullptr) << "a made-up window creates nothing";
  EXPECT_EQ(device->getSwapchains().size(), swapchainsBefore);
  // A null window handle is accepted without registration; only a non-null one has to have been
  // issued.
  si.windowHandle = nullptr;
  std::unique_ptr<Swapchain> swapchain(device->createSwapchain(si));
  ASSERT_NE(swapchain, nullptr);
  // Lines are counted before and after, so any surface call logged during creation does not
  // disturb the result. The unregistered window must add none, the registered one exactly one.
  size_t before = device->log()->linesStartingWith(test::labelOf(swapchain.get()) + ".createSurface").size();
  swapchain->createSurface(&nativeWindow);
  EXPECT_EQ(device->log()->linesStartingWith(test::labelOf(swapchain.get()) + ".createSurface").size(), before);
  registerNativeHandle(&nativeWindow);
  swapchain->createSurface(&nativeWindow);
  EXPECT_EQ(device->log()->linesStartingWith(test::labelOf(swapchain.get()) + ".createSurface").size(), before + 1);
  unregisterNativeHandle(&nativeWindow);
  swapchain->destroy();
}

TEST_F(GfxObjects, QueryPoolResults) {
  std::unique_ptr<QueryPool> pool(device->createQueryPool(QueryPoolInfo()));
  EXPECT_EQ(pool->getMaxQueryObjects(), 32767U);
  // This has to be asked before getResult, which adds an entry for id 3 with the value 0. After
  // that, hasResult no longer tells whether a real result arrived.
  EXPECT_FALSE(pool->hasResult(3));
  EXPECT_EQ(pool->getResult(3), 0U);
  EXPECT_TRUE(pool->hasResult(3)) << "looking up an absent id inserts it";
  pool->destroy();
  EXPECT_EQ(pool->getMaxQueryObjects(), 0U);
}

}  // namespace
}  // namespace gfx
}  // namespace qn
