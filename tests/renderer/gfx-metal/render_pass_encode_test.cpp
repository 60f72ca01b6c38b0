// Render-pass encoding against the host layer: load, store and resolve actions, clear values, the partial
// area clear, the initial viewport and scissor, and parallel encoding for secondary command buffers.
#include <cmath>
#include <cstring>
#include <limits>

#include "EncodeSupport.h"

#include "metal/MTLRenderPass.h"
#include "renderer/gfx-metal/MTLTexture.h"

namespace qn {
namespace gfx {
namespace {

using namespace ::qn::test;
// Its own scope: the helpers below keep their short names beside another source's in a unity batch.
namespace render_pass_encode_test {

// One vertex is 8 bytes of position plus 4 of colour, which is why the vertex buffers below are
// made with 12 * 3 bytes and a stride of 12.
const AttributeList kInputs = {attribute("a_position", Format::RG32F, 0, false, false, 0),
                               attribute("a_color", Format::RGBA8, 0, true, false, 1)};

class RenderPassEncodeTest : public EncodeFixture {
 protected:
  // Gives the descriptor of the encoder that is open now and null when there is none, so it is
  // useful only between beginRenderPass and endRenderPass.
  const MTLRenderPassDescriptor* passDescriptor() {
    MTLRenderCommandEncoder* encoder = platformEncoder();
    return encoder ? encoder->hostPassDescriptor() : nullptr;
  }
  // Returns what the draw had bound at fragment slot 0, where the built-in clear puts its colours,
  // four floats for each one. The bytes are copied with memcpy because they are stored untyped.
  static std::vector<float> fragmentFloats(const MTLHostDrawRecord* draw) {
    const MTLHostBufferBinding& binding = draw->fragment.buffers.at(0);
    std::vector<float> values(binding.bytes.size() / sizeof(float));
    std::memcpy(values.data(), binding.bytes.data(), values.size() * sizeof(float));
    return values;
  }
  // The built-in clear feeds its corner positions through slot 30, as x and y pairs.
  static std::vector<float> vertexFloats(const MTLHostDrawRecord* draw) {
    const MTLHostBufferBinding& binding = draw->vertex.buffers.at(30);
    std::vector<float> values(binding.bytes.size() / sizeof(float));
    std::memcpy(values.data(), binding.bytes.data(), values.size() * sizeof(float));
    return values;
  }
};

// A destroyed render pass has no platform descriptor left; its attachment setters log and change nothing.
TEST_F(RenderPassEncodeTest, AttachmentSettersOfADestroyedPassOnlyLog) {
  RenderPassInfo info;
  info.colorAttachments.resize(1);
  info.colorAttachments[0].format = Format::RGBA8;
  info.depthStencilAttachment.format = Format::DEPTH_STENCIL;
  auto* pass = static_cast<QNMTLRenderPass*>(device->createRenderPass(info));
  // This reference keeps the object itself alive after destroy(), so the setters can still be
  // called on it until the release at the end.
  pass->addRef();
  Texture* color = makeTexture(Format::RGBA8, 8, 8);
  Texture* depth = makeTexture(Format::DEPTH_STENCIL, 8, 8);
  pass->destroy();
  ASSERT_EQ(pass->getMTLRenderPassDescriptor(), nullptr);
  const std::function<void()> setters[] = {
      [&]() { pass->setColorAttachment(0, color, 0); },
      [&]() { pass->setDepthStencilAttachment(depth, 0); },
  };
  for (const auto& set : setters) {
    // A new capture for each setter means the count of 1 belongs to that setter alone.
    LogCapture log{LogCapture::wholeLines()};
    set();
    EXPECT_EQ(log.count("QNMTLRenderPass: MTLRenderPassDescriptor should not be nullptr."), 1);
  }
  pass->release();
}

TEST_F(RenderPassEncodeTest, AFullAreaPassUsesItsOwnLoadActionsEveryTime) {
  QNMTLRenderPass* pass = makeRenderPass({Format::RGBA8});
  Texture* target = makeTexture(Format::RGBA8, 64, 32);
  Framebuffer* fbo = makeFramebuffer(pass, {target});
  // The four components differ, so a swapped channel would show in the checks below.
  const Color clear{0.1F, 0.2F, 0.3F, 0.4F};
  cmdBuff()->begin();
  // The second round matters: an attachment already opened in this recording is loaded when the
  // area is partial, but a full area must clear by load action again.
  for (int i = 0; i < 2; ++i) {
    cmdBuff()->beginRenderPass(pass, fbo, Rect{0, 0, 64, 32}, &clear, 1.F, 0);
    const MTLRenderPassDescriptor* d = passDescriptor();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->colorAttachment(0).loadAction(), MTLLoadActionClear);
    EXPECT_EQ(d->colorAttachment(0).storeAction(), MTLStoreActionStore);
    EXPECT_EQ(d->colorAttachment(0).texture(), static_cast<QNMTLTexture*>(target)->getMTLTexture());
    // Metal keeps clear colours as doubles, so the value is narrowed back to float before it is
    // compared.
    EXPECT_FLOAT_EQ(static_cast<float>(d->colorAttachment(0).clearColor().green), 0.2F);
    EXPECT_FLOAT_EQ(static_cast<float>(d->colorAttachment(0).clearColor().alpha), 0.4F);
    cmdBuff()->endRenderPass();
  }
  EXPECT_TRUE(draws().empty());  // no built-in clear for a full area
  // The value is the same after two openings as after one, because both concern attachment 0.
  EXPECT_EQ(cmdBuff()->clearedColorAttachments(), 1u);
  EXPECT_EQ(MTLHostValidationTotal(), 0u) << MTLHostLastValidationMessage();
}

TEST_F(RenderPassEncodeTest, LoadAndDiscardOperationsMapToTheirActions) {
  struct Case {
    LoadOp load;
    StoreOp store;
    MTLLoadAction loadAction;
    MTLStoreAction storeAction;
  };
  // Load and store are translated separately. The last row mixes a clear with a discard, to show
  // that neither side decides the other.
  const Case cases[] = {{LoadOp::LOAD, StoreOp::STORE, MTLLoadActionLoad, MTLStoreActionStore},
                        {LoadOp::DISCARD, StoreOp::DISCARD, MTLLoadActionDontCare, MTLStoreActionDontCare},
                        {LoadOp::CLEAR, StoreOp::DISCARD, MTLLoadActionClear, MTLStoreActionDontCare}};
  Texture* target = makeTexture(Format::RGBA8, 16, 16);
  cmdBuff()->begin();
  // Each row needs its own render pass, since the operations belong to the pass. The target
  // texture can stay the same.
  for (const Case& c : cases) {
    RenderPassInfo info;
    ColorAttachment color;
    color.format = Format::RGBA8;
    color.loadOp = c.load;
    color.storeOp = c.store;
    info.colorAttachments.push_back(color);
    RenderPass* pass = keep(device->createRenderPass(info));
    Framebuffer* fbo = makeFramebuffer(pass, {target});
    const Color clear{};
    cmdBuff()->beginRenderPass(pass, fbo, Rect{0, 0, 16, 16}, &clear, 1.F, 0);
    ASSERT_NE(passDescriptor(), nullptr);
    EXPECT_EQ(passDescriptor()->colorAttachment(0).loadAction(), c.loadAction);
    EXPECT_EQ(passDescriptor()->colorAttachment(0).storeAction(), c.storeAction);
    cmdBuff()->endRenderPass();
  }
}

TEST_F(RenderPassEncodeTest, APartialAreaIsClearedByTheBuiltInClearFromTheSecondPassOn) {
  QNMTLRenderPass* pass = makeRenderPass({Format::RGBA8});
  Texture* target = makeTexture(Format::RGBA8, 120, 120);
  Framebuffer* fbo = makeFramebuffer(pass, {target});
  const Color clear{1.F, 0.5F, 0.25F, 1.F};
  // A Metal load action works on the whole attachment and cannot be limited to a rectangle. Once
  // the attachment has contents to keep, the area has to be painted with a draw.
  const Rect area{30, 60, 60, 30};
  cmdBuff()->begin();
  // First opening of the attachment in this recording: the load action clears it whole.
  cmdBuff()->beginRenderPass(pass, fbo, area, &clear, 1.F, 0);
  EXPECT_EQ(passDescriptor()->colorAttachment(0).loadAction(), MTLLoadActionClear);
  cmdBuff()->endRenderPass();
  EXPECT_TRUE(draws().empty());

  // Opened before: load it and paint the area.
  cmdBuff()->beginRenderPass(pass, fbo, area, &clear, 1.F, 0);
  // Loading keeps what lies outside the area. Clearing here would wipe the earlier pass's result
  // across all 120 by 120 pixels.
  EXPECT_EQ(passDescriptor()->colorAttachment(0).loadAction(), MTLLoadActionLoad);
  auto recorded = draws();
  ASSERT_EQ(recorded.size(), 1u);
  const MTLHostDrawRecord* d = recorded[0];
  // Two triangles make up the rectangle, drawn without an index buffer.
  EXPECT_EQ(d->vertexCount, 6u);
  EXPECT_EQ(d->primitiveType, MTLPrimitiveTypeTriangle);
  EXPECT_EQ(fragmentFloats(d), (std::vector<float>{1.F, 0.5F, 0.25F, 1.F}));
  // (30, 60, 60x30) in 120x120: left -0.5, right 0.5, top 0, bottom -0.5.
  EXPECT_EQ(vertexFloats(d), (std::vector<float>{-0.5F, 0.F, -0.5F, -0.5F, 0.5F, -0.5F, -0.5F, 0.F, 0.5F, -0.5F,
                                                 0.5F, 0.F}));
  // The viewport spans the whole target because the corners are already placed within it. A
  // viewport of the area's size would shrink the rectangle a second time.
  EXPECT_EQ(d->viewport.width, 120.0);
  EXPECT_EQ(d->viewport.height, 120.0);
  EXPECT_EQ(d->scissor.x, 30u);
  EXPECT_EQ(d->scissor.y, 60u);
  EXPECT_EQ(d->scissor.width, 60u);
  EXPECT_EQ(d->scissor.height, 30u);
  const MTLRenderPipelineDescriptor* clearPipeline = d->pipeline->hostDescriptor();
  EXPECT_EQ(clearPipeline->colorAttachment(0).writeMask, 15u);
  cmdBuff()->endRenderPass();

  // A second clear with the same render pass reuses the cached pipeline.
  const uint32_t pipelines = MTLUtils::clearPipelineCount();
  cmdBuff()->beginRenderPass(pass, fbo, area, &clear, 1.F, 0);
  cmdBuff()->endRenderPass();
  EXPECT_EQ(MTLUtils::clearPipelineCount(), pipelines);
  // The list grows over the whole recording: one draw from the second opening and one from the
  // third.
  EXPECT_EQ(draws().size(), 2u);
  EXPECT_EQ(MTLHostValidationTotal(), 0u) << MTLHostLastValidationMessage();
}

// An attachment a later subpass writes first (the deferred lighting result after the G-buffer) is cleared in
// the area when that subpass begins, by a clear of that subpass's outputs that leaves the depth as the first
// subpass wrote it. Before, the clear at the pass's start covered only the first subpass's outputs, and a
// clear pipeline cached for them would have been reused for another subpass's.
TEST_F(RenderPassEncodeTest, APartialAreaClearsWhatALaterSubpassWritesFirstWhenItBegins) {
  RenderPassInfo info;
  for (int i = 0; i < 2; ++i) {
    ColorAttachment color;
    color.format = Format::RGBA8;
    color.loadOp = LoadOp::CLEAR;
    info.colorAttachments.push_back(color);
  }
  info.depthStencilAttachment.format = Format::DEPTH_STENCIL;
  // The first subpass writes colour 0 and the second colour 1, and both use the same depth. Index
  // 2 is the depth-stencil attachment, as it follows the two colours.
  for (uint32_t first : {0U, 1U}) {
    SubpassInfo subpass;
    subpass.colors = {first};
    subpass.depthStencil = 2;
    info.subpasses.push_back(subpass);
  }
  RenderPass* pass = keep(device->createRenderPass(info));
  Framebuffer* fbo = makeFramebuffer(pass, {makeTexture(Format::RGBA8, 64, 48), makeTexture(Format::RGBA8, 64, 48)},
                                     makeTexture(Format::DEPTH_STENCIL, 64, 48));
  const Color colors[] = {{1.F, 0.F, 0.F, 1.F}, {0.F, 1.F, 0.F, 0.F}};
  const Rect area{0, 0, 32, 16};
  cmdBuff()->begin();
  cmdBuff()->beginRenderPass(pass, fbo, area, colors, 1.F, 0);  // first opening: cleared whole
  cmdBuff()->nextSubpass();
  cmdBuff()->endRenderPass();
  // The load actions of this first opening cleared both colours and the depth, so moving on to the
  // second subpass needs no clear draw either.
  EXPECT_TRUE(draws().empty());

  cmdBuff()->beginRenderPass(pass, fbo, area, colors, 1.F, 0);
  // Only the first subpass's clear exists so far. The clear for colour 1 has to wait for
  // nextSubpass(), the point at which that attachment becomes an output.
  ASSERT_EQ(draws().size(), 1u);
  cmdBuff()->nextSubpass();
  auto recorded = draws();
  ASSERT_EQ(recorded.size(), 2u);
  const struct {
    const char* subpass;
    std::vector<float> colour;
    bool writesDepth;
  } rows[] = {{"first", {1.F, 0.F, 0.F, 1.F}, true}, {"second", {0.F, 1.F, 0.F, 0.F}, false}};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(rows[i].subpass);
    const MTLHostDrawRecord* d = recorded[i];
    // Each draw carries four floats, the colour of its own subpass's output, and not the colours
    // of the whole pass.
    EXPECT_EQ(fragmentFloats(d), rows[i].colour);
    EXPECT_EQ(d->scissor.width, 32u);
    EXPECT_EQ(d->scissor.height, 16u);
    // A draw with no depth-stencil state counts as not writing depth. The second clear must not
    // write it, or it would erase the depth the first subpass produced inside the area.
    const bool writesDepth = d->depthStencil && d->depthStencil->hostDescriptor()->depthWriteEnabled();
    EXPECT_EQ(writesDepth, rows[i].writesDepth);
  }
  // Each subpass's clear is its own pipeline: its output goes to that subpass's attachment.
  EXPECT_NE(recorded[0]->pipeline.get(), recorded[1]->pipeline.get());
  cmdBuff()->endRenderPass();
  EXPECT_EQ(MTLHostValidationTotal(), 0u) << MTLHostLastValidationMessage();
}

TEST_F(RenderPassEncodeTest, TheClearOfTheWholeTargetCoversClipSpace) {
  QNMTLRenderPass* pass = makeRenderPass({Format::RGBA8});
  Framebuffer* fbo = makeFramebuffer(pass, {makeTexture(Format::RGBA8, 40, 20)});
  const Color clear{0.F, 0.F, 0.F, 1.F};
  cmdBuff()->begin();
  cmdBuff()->beginRenderPass(pass, fbo, Rect{0, 0, 40, 20}, &clear, 1.F, 0);
  // Beginning a full-area pass draws nothing, so this direct call is the only source of the draw
  // checked below.
  MTLUtils::clearRenderArea(device, platformEncoder(), pass, Rect{0, 0, 40, 20}, &clear, 1U);
  auto recorded = draws();
  ASSERT_EQ(recorded.size(), 1u);
  // The whole 40 by 20 target maps to the full range: x from -1 to 1, y from 1 at the top to -1 at
  // the bottom.
  EXPECT_EQ(vertexFloats(recorded[0]),
            (std::vector<float>{-1.F, 1.F, -1.F, -1.F, 1.F, -1.F, -1.F, 1.F, 1.F, -1.F, 1.F, 1.F}));
  // Nothing to clear: nothing drawn.
  MTLUtils::clearRenderArea(device, platformEncoder(), pass, Rect{0, 0, 40, 20}, &clear, 0U);
  EXPECT_EQ(draws().size(), 1u);
  cmdBuff()->endRenderPass();
  EXPECT_EQ(MTLHostValidationTotal(), 0u) << MTLHostLastValidationMessage();
}

TEST_F(RenderPassEncodeTest, EveryAttachmentNeedingTheClearGetsItsOwnColour) {
  RenderPassInfo info;
  for (LoadOp load : {LoadOp::CLEAR, LoadOp::CLEAR, LoadOp::LOAD}) {
    ColorAttachment color;
    color.format = Format::RGBA8;
    color.loadOp = load;
    info.colorAttachments.push_back(color);
  }
  RenderPass* pass = keep(device->createRenderPass(info));
  Framebuffer* fbo = makeFramebuffer(pass, {makeTexture(Format::RGBA8, 64, 64), makeTexture(Format::RGBA8, 64, 64),
                                            makeTexture(Format::RGBA8, 64, 64)});
  const Color colors[] = {{1.F, 0.F, 0.F, 1.F}, {0.F, 1.F, 0.F, 0.5F}, {0.F, 0.F, 1.F, 1.F}};
  const Rect area{0, 0, 32, 32};
  cmdBuff()->begin();
  // The first opening clears by load action. It is needed so that the second one finds the
  // attachments already opened and uses the built-in clear.
  cmdBuff()->beginRenderPass(pass, fbo, area, colors, 1.F, 0);
  cmdBuff()->endRenderPass();
  cmdBuff()->beginRenderPass(pass, fbo, area, colors, 1.F, 0);
  auto recorded = draws();
  // One draw clears all the attachments that need it, instead of one draw for each.
  ASSERT_EQ(recorded.size(), 1u);
  // Attachment 0 and 1 receive their own colours; attachment 2 (loaded, not cleared) is masked out.
  EXPECT_EQ(fragmentFloats(recorded[0]),
            (std::vector<float>{1.F, 0.F, 0.F, 1.F, 0.F, 1.F, 0.F, 0.5F, 0.F, 0.F, 0.F, 0.F}));
  // The colour list keeps a place for each attachment so that positions match, and the loaded one
  // gets zeros, not the blue passed for it. Its write mask of 0 keeps those zeros out of the
  // texture.
  const MTLRenderPipelineDescriptor* clearPipeline = recorded[0]->pipeline->hostDescriptor();
  EXPECT_EQ(clearPipeline->colorAttachment(0).writeMask, 15u);
  EXPECT_EQ(clearPipeline->colorAttachment(1).writeMask, 15u);
  EXPECT_EQ(clearPipeline->colorAttachment(2).writeMask, 0u);
  cmdBuff()->endRenderPass();
  EXPECT_EQ(MTLHostValidationTotal(), 0u) << MTLHostLastValidationMessage();
}

TEST_F(RenderPassEncodeTest, ClearDepthIsClampedToTheUnitRange) {
  QNMTLRenderPass* pass = makeRenderPass({Format::RGBA8}, Format::DEPTH_STENCIL);
  Framebuffer* fbo =
      makeFramebuffer(pass, {makeTexture(Format::RGBA8, 8, 8)}, makeTexture(Format::DEPTH_STENCIL, 8, 8));
  // NaN compares false with each bound, so it needs its own rule and ends as 0. The expected
  // values are exact in both float and double, which lets the check below use plain equality.
  const std::pair<float, double> cases[] = {
      {1.5F, 1.0}, {-0.5F, 0.0}, {0.25F, 0.25}, {std::numeric_limits<float>::quiet_NaN(), 0.0}};
  const Color clear{};
  cmdBuff()->begin();
  for (const auto& c : cases) {
    // The stencil value 5 is passed on unchanged. Only the depth is limited.
    cmdBuff()->beginRenderPass(pass, fbo, Rect{0, 0, 8, 8}, &clear, c.first, 5);
    ASSERT_NE(passDescriptor(), nullptr);
    EXPECT_EQ(passDescriptor()->depth().clearDepth(), c.second);
    EXPECT_EQ(passDescriptor()->stencil().clearStencil(), 5u);
    EXPECT_NE(passDescriptor()->depth().texture(), nullptr);
    // The format holds depth and stencil in one texture, so both attachments must point to it.
    EXPECT_EQ(passDescriptor()->depth().texture(), passDescriptor()->stencil().texture());
    EXPECT_EQ(passDescriptor()->depth().loadAction(), MTLLoadActionClear);
    cmdBuff()->endRenderPass();
  }
  EXPECT_EQ(MTLHostValidationTotal(), 0u) << MTLHostLastValidationMessage();
}

TEST_F(RenderPassEncodeTest, TheAreaSetsTheInitialViewportAndScissor) {
  QNMTLRenderPass* pass = makeRenderPass({Format::RGBA8});
  Framebuffer* fbo = makeFramebuffer(pass, {makeTexture(Format::RGBA8, 120, 120)});
  QNMTLShader* shader = makeShader(kColorVS, kColorFS, kInputs);
  QNMTLPipelineState* pso = makePipeline(shader, pass, kInputs);
  Buffer* vertices = makeBuffer(BufferUsageBit::VERTEX, 12 * 3, 12);
  InputAssembler* ia = makeInputAssembler(kInputs, {vertices});
  const Color clear{};
  cmdBuff()->begin();
  // The area reaches 30 pixels past the 120 by 120 target on both axes. What remains is 120 - 50 =
  // 70 each way, and Metal rejects a scissor that leaves the target.
  cmdBuff()->beginRenderPass(pass, fbo, Rect{50, 50, 100, 100}, &clear, 1.F, 0);
  // The width reported is that of the whole target, not of the clipped area.
  EXPECT_EQ(cmdBuff()->renderTargetWidth(), 120);
  cmdBuff()->bindPipelineState(pso);
  cmdBuff()->bindInputAssembler(ia);
  DrawInfo info;
  info.vertexCount = 3;
  // No viewport or scissor is set before this draw, so its record shows what beginRenderPass left
  // on the encoder.
  cmdBuff()->draw(info);
  const MTLHostDrawRecord* d = draws().back();
  EXPECT_EQ(d->viewport.originX, 50.0);
  EXPECT_EQ(d->viewport.originY, 50.0);
  EXPECT_EQ(d->viewport.width, 70.0);
  EXPECT_EQ(d->viewport.height, 70.0);
  EXPECT_EQ(d->viewport.znear, 0.0);
  EXPECT_EQ(d->viewport.zfar, 1.0);
  EXPECT_EQ(d->scissor.x, 50u);
  EXPECT_EQ(d->scissor.width, 70u);
  EXPECT_EQ(d->scissor.height, 70u);
  cmdBuff()->endRenderPass();
  // Ending the pass resets the target size, so a stale width cannot be used outside a pass.
  EXPECT_EQ(cmdBuff()->renderTargetWidth(), 0);
  EXPECT_EQ(MTLHostValidationTotal(), 0u) << MTLHostLastValidationMessage();
}

TEST_F(RenderPassEncodeTest, AResolveEntryStoresWithMultisampleResolve) {
  RenderPassInfo info;
  ColorAttachment msaa;
  msaa.format = Format::RGBA8;
  msaa.sampleCount = SampleCount::X4;
  ColorAttachment resolved;
  resolved.format = Format::RGBA8;
  info.colorAttachments = {msaa, resolved};
  SubpassInfo subpass;
  // The entries pair up by position: colour 0 is resolved into attachment 1.
  subpass.colors = {0};
  subpass.resolves = {1};
  info.subpasses = {subpass};
  RenderPass* pass = keep(device->createRenderPass(info));
  Texture* msaaTexture = makeTexture(Format::RGBA8, 32, 32, SampleCount::X4);
  Texture* resolveTexture = makeTexture(Format::RGBA8, 32, 32);
  Framebuffer* fbo = makeFramebuffer(pass, {msaaTexture, resolveTexture});
  // One clear colour for each attachment of the pass, including the one that is only resolved
  // into.
  const Color clear[] = {{}, {}};
  cmdBuff()->begin();
  cmdBuff()->beginRenderPass(pass, fbo, Rect{0, 0, 32, 32}, clear, 1.F, 0);
  const MTLRenderPassDescriptor* d = passDescriptor();
  ASSERT_NE(d, nullptr);
  // Metal has no separate slot for the resolved image. It hangs on the multisampled attachment,
  // and this store action keeps the resolved result without keeping the samples.
  EXPECT_EQ(d->colorAttachment(0).storeAction(), MTLStoreActionMultisampleResolve);
  EXPECT_EQ(d->colorAttachment(0).resolveTexture(), static_cast<QNMTLTexture*>(resolveTexture)->getMTLTexture());
  EXPECT_EQ(d->colorAttachment(0).resolveLevel(), 0u);
  cmdBuff()->endRenderPass();

  // A resolve entry naming an attachment the framebuffer lacks is refused: the attachment is simply stored.
  SubpassInfo broken;
  broken.colors = {0};
  broken.resolves = {5};
  // The info is reused with its two colour attachments, but index 5 lies beyond both of them and
  // beyond the one texture in the new framebuffer.
  info.subpasses = {broken};
  RenderPass* brokenPass = keep(device->createRenderPass(info));
  Framebuffer* brokenFbo = makeFramebuffer(brokenPass, {msaaTexture});
  // The capture must be open before beginRenderPass, because the resolve entries are checked
  // there.
  LogCapture log{LogCapture::wholeLines()};
  cmdBuff()->beginRenderPass(brokenPass, brokenFbo, Rect{0, 0, 32, 32}, clear, 1.F, 0);
  EXPECT_TRUE(log.contains("resolve attachment 5 has no framebuffer texture."));
  ASSERT_NE(passDescriptor(), nullptr);
  EXPECT_EQ(passDescriptor()->colorAttachment(0).storeAction(), MTLStoreActionStore);
  EXPECT_EQ(passDescriptor()->colorAttachment(0).resolveTexture(), nullptr);
  cmdBuff()->endRenderPass();
  EXPECT_EQ(MTLHostValidationTotal(), 0u) << MTLHostLastValidationMessage();
}

TEST_F(RenderPassEncodeTest, DepthStoreActionsDependOnTheSubpass) {
  auto makePass = [&](uint32_t subpassCount) {
    RenderPassInfo info;
    ColorAttachment color;
    color.format = Format::RGBA8;
    info.colorAttachments = {color};
    info.depthStencilAttachment.format = Format::DEPTH_STENCIL;
    // Both parts ask to be discarded, yet the outcome differs with the number of subpasses. The
    // depth load operation is set to LOAD and the stencil one is left alone, to show that the two
    // are read separately.
    info.depthStencilAttachment.depthStoreOp = StoreOp::DISCARD;
    info.depthStencilAttachment.stencilStoreOp = StoreOp::DISCARD;
    info.depthStencilAttachment.depthLoadOp = LoadOp::LOAD;
    for (uint32_t i = 0; i < subpassCount; ++i) {
      SubpassInfo subpass;
      subpass.colors = {0};
      // The pass has one colour attachment, so index 1 names the depth-stencil attachment.
      subpass.depthStencil = 1;
      info.subpasses.push_back(subpass);
    }
    return keep(device->createRenderPass(info));
  };
  Texture* color = makeTexture(Format::RGBA8, 8, 8);
  Texture* depth = makeTexture(Format::DEPTH_STENCIL, 8, 8);
  const Color clear{};
  cmdBuff()->begin();

  RenderPass* single = makePass(1);
  cmdBuff()->beginRenderPass(single, makeFramebuffer(single, {color}, depth), Rect{0, 0, 8, 8}, &clear, 1.F, 0);
  // With a single subpass the first is also the last. Nothing reads the depth afterwards, and the
  // discard applies as asked.
  EXPECT_EQ(passDescriptor()->depth().storeAction(), MTLStoreActionDontCare);
  EXPECT_EQ(passDescriptor()->stencil().storeAction(), MTLStoreActionDontCare);
  EXPECT_EQ(passDescriptor()->depth().loadAction(), MTLLoadActionLoad);
  EXPECT_EQ(passDescriptor()->stencil().loadAction(), MTLLoadActionClear);
  cmdBuff()->endRenderPass();

  // The pass begins in its first subpass, which is not the last: the depth is kept for the next one.
  RenderPass* twoSubpasses = makePass(2);
  cmdBuff()->beginRenderPass(twoSubpasses, makeFramebuffer(twoSubpasses, {color}, depth), Rect{0, 0, 8, 8}, &clear,
                             1.F, 0);
  // A discard here would lose the depth before the second subpass could test against it.
  EXPECT_EQ(passDescriptor()->depth().storeAction(), MTLStoreActionStore);
  EXPECT_EQ(passDescriptor()->stencil().storeAction(), MTLStoreActionStore);
  cmdBuff()->nextSubpass();
  EXPECT_EQ(static_cast<QNMTLRenderPass*>(twoSubpasses)->getCurrentSubpassIndex(), 1u);
  cmdBuff()->endRenderPass();
  // The index is kept in the render pass object. Ending the pass sets it back to 0, so the next
  // use starts again with the first subpass.
  EXPECT_EQ(static_cast<QNMTLRenderPass*>(twoSubpasses)->getCurrentSubpassIndex(), 0u);
  EXPECT_EQ(MTLHostValidationTotal(), 0u) << MTLHostLastValidationMessage();
}

TEST_F(RenderPassEncodeTest, SecondaryBuffersRecordIntoParallelSubEncoders) {
  QNMTLRenderPass* pass = makeRenderPass({Format::RGBA8});
  Framebuffer* fbo = makeFramebuffer(pass, {makeTexture(Format::RGBA8, 16, 16)});
  QNMTLShader* shader = makeShader(kColorVS, kColorFS, kInputs);
  QNMTLPipelineState* pso = makePipeline(shader, pass, kInputs);
  Buffer* vertices = makeBuffer(BufferUsageBit::VERTEX, 12 * 3, 12);
  InputAssembler* ia = makeInputAssembler(kInputs, {vertices});
  CommandBufferInfo secondaryInfo;
  secondaryInfo.queue = device->getQueue();
  secondaryInfo.type = CommandBufferType::SECONDARY;
  auto* secondary = static_cast<QNMTLCommandBuffer*>(keep(device->createCommandBuffer(secondaryInfo)));
  CommandBuffer* secondaries[] = {secondary};
  const Color clear{};

  // The secondary is already recording when the primary's beginRenderPass hands it an encoder.
  secondary->begin();
  cmdBuff()->begin();
  cmdBuff()->beginRenderPass(pass, fbo, Rect{0, 0, 16, 16}, &clear, 1.F, 0, secondaries, 1);
  // With secondaries given, the primary opens a parallel encoder and has no render encoder of its
  // own. Draws go through the sub-encoder that each secondary receives.
  ASSERT_NE(cmdBuff()->parallelEncoder(), nullptr);
  EXPECT_FALSE(cmdBuff()->renderEncoder().isActive());
  ASSERT_TRUE(secondary->renderEncoder().isActive());
  EXPECT_TRUE(secondary->gpuCommandBufferObj()->isSecondary);
  // Both record into one platform command buffer, so the secondary's work is submitted along with
  // the primary's.
  EXPECT_EQ(secondary->gpuCommandBufferObj()->mtlCommandBuffer, platformCommandBuffer());

  // The primary prepared the secondary's encoder: its own beginRenderPass changes nothing.
  MTLRenderCommandEncoder* handed = secondary->renderEncoder().getMTLEncoder();
  secondary->beginRenderPass(pass, fbo, Rect{0, 0, 16, 16}, &clear, 1.F, 0, nullptr, 0);
  EXPECT_EQ(secondary->renderEncoder().getMTLEncoder(), handed);

  secondary->bindPipelineState(pso);
  secondary->bindInputAssembler(ia);
  DrawInfo info;
  info.vertexCount = 3;
  secondary->draw(info);
  // This ends the sub-encoder. It must come before the primary's endRenderPass, because Metal
  // requires the sub-encoders to finish before their parallel encoder does.
  secondary->end();
  EXPECT_FALSE(secondary->renderEncoder().isActive());
  cmdBuff()->endRenderPass();
  EXPECT_EQ(cmdBuff()->parallelEncoder(), nullptr);
  // The draw made through the secondary is already in the shared platform command buffer, before
  // execute is called.
  EXPECT_EQ(draws().size(), 1u);
  EXPECT_EQ(secondary->getNumDrawCalls(), 1u);
  // The draw is already encoded, so the check here is that the primary's statistics take in the
  // secondary's draw count.
  cmdBuff()->execute(secondaries, 1);
  EXPECT_EQ(cmdBuff()->getNumDrawCalls(), 1u);
  EXPECT_EQ(MTLHostValidationTotal(), 0u) << MTLHostLastValidationMessage();
}

}  // namespace render_pass_encode_test
}  // namespace
}  // namespace gfx
}  // namespace qn
