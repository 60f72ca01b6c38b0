/*
 * Exercises a host implementation of Metal render passes: load, store, clear and resolve actions,
 * draw recording, validation counts and refusals. The fixture builds pipelines and pass
 * descriptors, and the tests open an encoder on a command buffer, encode, commit and wait, then
 * compare texture or buffer bytes. Draw records can be read as soon as a draw is encoded, while
 * the device counters for executed draws move only after the commit. Validation totals and device
 * statistics are running counts, so many tests compare them before and after a call. Several tests
 * keep one encoder open across a table of steps, where each step inherits the state left by the
 * earlier ones.
 */
#include "MetalSupport.h"

// Fixture that adds pipeline and pass helpers to the base test's device, queue, texture and buffer
// helpers. The vertexSource member is read each time pipeline() runs, so a test that assigns a new
// shader affects later pipelines only.
class RenderPassTest : public MetalTest {
 protected:
  // Every vertex at w = 0: draws of this pipeline cover nothing.
  std::string vertexSource = "vertex float4 vs(uint vid [[vertex_id]]) { return float4(0); }\n";
  // One triangle over the whole target.
  static constexpr const char* kCoveringVertex =
      "vertex float4 vs(uint vid [[vertex_id]]) { return float4(vid == 1 ? 3.0 : -1.0, vid == 2 ? -3.0 : 1.0, 0, 1); }\n";
  // A render pipeline for the given colour format, built from a small library.
  HostRef<MTLRenderPipelineState> pipeline(MTLPixelFormat color, MTLPixelFormat depth = MTLPixelFormatInvalid,
                                           NSUInteger samples = 1, bool withVertexLayout = false,
                                           NSUInteger instanceStride = 0) {
    // The vertex shader is spliced between a fixed prologue and a fixed fragment shader, so
    // vertexSource has to define a function called vs. The function returns a value, which rules
    // out gtest's ASSERT macros; the EXPECT checks below report a failure but do not stop the code
    // that follows.
    MTLError* err = nullptr;
    MTLLibrary* lib = device->newLibraryWithSource(
        "#include <metal_stdlib>\nusing namespace metal;\n" + vertexSource + "fragment float4 fs() { return float4(1); }\n",
        nullptr, &err);
    EXPECT_NE(lib, nullptr);
    MTLFunction* vs = lib->newFunctionWithName("vs");
    MTLFunction* fs = lib->newFunctionWithName("fs");
    MTLRenderPipelineDescriptor* d = MTLRenderPipelineDescriptor::create();
    d->setVertexFunction(vs);
    d->setFragmentFunction(fs);
    d->colorAttachments(0)->setPixelFormat(color);
    d->setDepthAttachmentPixelFormat(depth);
    d->setSampleCount(samples);
    // Interleaved layout in buffer 30: a float2 fills bytes 0 to 7 and four normalized bytes fill
    // 8 to 11, giving the stride of 12. Tests size their vertex buffers from this, so 24 bytes
    // hold two vertices and 48 hold four. Changing the stride shifts every range check that relies
    // on it.
    if (withVertexLayout) {
      MTLVertexDescriptor* vd = d->vertexDescriptor();
      vd->attributes(0)->setFormat(MTLVertexFormatFloat2);
      vd->attributes(0)->setBufferIndex(30);
      vd->attributes(1)->setFormat(MTLVertexFormatUChar4Normalized);
      vd->attributes(1)->setOffset(8);
      vd->attributes(1)->setBufferIndex(30);
      vd->layouts(30)->setStride(12);
    }
    // This block adds to the same vertex descriptor as the one above, using attribute 2 and buffer
    // 29 so the two layouts do not collide. With a stride of 8, a 32-byte buffer serves instances
    // 0 to 3.
    if (instanceStride > 0) {  // a per-instance float2 at buffer 29
      MTLVertexDescriptor* vd = d->vertexDescriptor();
      vd->attributes(2)->setFormat(MTLVertexFormatFloat2);
      vd->attributes(2)->setBufferIndex(29);
      vd->layouts(29)->setStride(instanceStride);
      vd->layouts(29)->setStepFunction(MTLVertexStepFunctionPerInstance);
    }
    MTLRenderPipelineState* p = device->newRenderPipelineStateWithDescriptor(d, &err);
    // The error is read only if it was set, since the message is built while the expectation is
    // failing.
    EXPECT_NE(p, nullptr) << (err ? err->localizedDescription() : "");
    // The descriptor, functions and library are needed only to create the state, so the references
    // held here are dropped before returning. The state's own reference passes to the HostRef.
    d->release();
    vs->release();
    fs->release();
    lib->release();
    return HostRef<MTLRenderPipelineState>::adopt(p);
  }
  // Fills in colour attachment 0 only. Callers add a mip level, a resolve texture, a second
  // attachment or a visibility buffer to the returned descriptor before opening an encoder. The
  // clear value is set whatever the load action is, but matters only for a clear.
  HostRef<MTLRenderPassDescriptor> pass(MTLTexture* color, MTLLoadAction load, MTLStoreAction store,
                                        MTLClearColor clear = {0, 0, 0, 0}) {
    auto d = HostRef<MTLRenderPassDescriptor>::adopt(MTLRenderPassDescriptor::renderPassDescriptor());
    d->colorAttachments(0)->setTexture(color);
    d->colorAttachments(0)->setLoadAction(load);
    d->colorAttachments(0)->setStoreAction(store);
    d->colorAttachments(0)->setClearColor(clear);
    return d;
  }
  // Runs a pass with no draws, so what changes in the attachments comes from the load, store and
  // resolve actions alone. It waits for completion, which lets callers read texture bytes straight
  // afterwards. The ASSERT leaves only this helper on failure; the calling test carries on.
  void runPass(MTLRenderPassDescriptor* d) {
    auto cb = newCommandBuffer();
    MTLRenderCommandEncoder* enc = cb->renderCommandEncoderWithDescriptor(d);
    ASSERT_NE(enc, nullptr);
    enc->endEncoding();
    commitAndWait(cb.get());
  }
};

// Clears a small target in several formats and compares raw bytes, which pins down channel order,
// rounding, transfer curve and clamping. Red in BGRA8 lands in the third byte; 0.5 in RGBA8
// becomes 127.5 and rounds to 128; linear 0.5 in the sRGB format encodes to 188; and 300 in an
// 8-bit integer format clamps to 255. Multi-byte floats are listed low byte first, so half-float
// 1.0, which is 0x3C00, appears as 00 3C.
TEST_F(RenderPassTest, ClearEncodesTheClearValueInTheAttachmentFormat) {
  struct Case {
    MTLPixelFormat format;
    MTLClearColor clear;
    // Expected bytes of one texel in memory order; its length also serves as the texel size in the
    // checks below.
    std::vector<uint8_t> texel;
  } cases[] = {
      {MTLPixelFormatBGRA8Unorm, {1, 0, 0, 1}, {0, 0, 255, 255}},
      {MTLPixelFormatRGBA8Unorm, {0, 0.5, 1, 0}, {0, 128, 255, 0}},
      {MTLPixelFormatBGRA8Unorm_sRGB, {0.5, 0.5, 0.5, 1}, {188, 188, 188, 255}},
      {MTLPixelFormatRGBA16Float, {1, -2, 0.5, 1}, {0x00, 0x3C, 0x00, 0xC0, 0x00, 0x38, 0x00, 0x3C}},
      {MTLPixelFormatR32Float, {0.25, 9, 9, 9}, {0, 0, 0x80, 0x3E}},
      {MTLPixelFormatRGBA8Uint, {1, 2, 300, 4}, {1, 2, 255, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(MTLHostPixelFormatName(c.format));
    auto t = texture(c.format, 3, 2, MTLTextureUsageRenderTarget, MTLStorageModePrivate);
    runPass(pass(t.get(), MTLLoadActionClear, MTLStoreActionStore, c.clear).get());
    std::vector<uint8_t> bytes = imageBytes(t.get());
    // The target is 3 by 2, so six texels with no row padding. This has to stop the test on a
    // mismatch, because the loop below slices the vector by texel size and would run past a
    // shorter one.
    ASSERT_EQ(bytes.size(), 6 * c.texel.size());
    for (size_t i = 0; i < 6; ++i)
      EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + i * c.texel.size(), bytes.begin() + (i + 1) * c.texel.size()), c.texel);
  }
  // The total also covers the integer and float formats, so a clear value outside a format's range
  // must not count as a validation error.
  EXPECT_EQ(MTLHostValidationTotal(), 0u);
}

// Undefined contents are made visible by a fill of 0xCD, so code that wrongly relies on them gives
// a recognisable result. The steps share one texture, and each starts from the bytes the previous
// pass left.
TEST_F(RenderPassTest, LoadKeepsDontCarePoisonsAndStoreDontCarePoisonsAtTheEnd) {
  auto t = texture(MTLPixelFormatRGBA8Unorm, 2, 2, MTLTextureUsageRenderTarget | MTLTextureUsageShaderRead);
  uint8_t px[16];
  std::memset(px, 0x11, sizeof(px));
  // Rows are 8 bytes apart: two texels of four bytes. The 0x11 pattern differs from both the 0xCD
  // fill and the clear values used later.
  t->replaceRegion(MTLRegionMake2D(0, 0, 2, 2), 0, px, 8);
  runPass(pass(t.get(), MTLLoadActionLoad, MTLStoreActionStore).get());
  EXPECT_EQ(imageBytes(t.get()), std::vector<uint8_t>(16, 0x11));
  runPass(pass(t.get(), MTLLoadActionDontCare, MTLStoreActionStore).get());
  EXPECT_EQ(imageBytes(t.get()), std::vector<uint8_t>(16, 0xCD));
  // The clear to 1 would leave 255 in every byte. Finding 0xCD instead shows that the discard
  // takes effect after the clear, at the end of the pass.
  runPass(pass(t.get(), MTLLoadActionClear, MTLStoreActionDontCare, {1, 1, 1, 1}).get());
  EXPECT_EQ(imageBytes(t.get()), std::vector<uint8_t>(16, 0xCD));
  // Only the attachment's level and slice are touched.
  auto arr = texture(MTLPixelFormatR8Unorm, 2, 2, MTLTextureUsageRenderTarget, MTLStorageModePrivate, 1, 2);
  // The array is 2 by 2 with two mip levels, so level 1 is a single one-byte texel. Clearing it to
  // 1 gives one 255, while the four bytes of level 0 stay at zero.
  auto d = pass(arr.get(), MTLLoadActionClear, MTLStoreActionStore, {1, 0, 0, 0});
  d->colorAttachments(0)->setLevel(1);
  runPass(d.get());
  EXPECT_EQ(imageBytes(arr.get(), 0), std::vector<uint8_t>(4, 0));
  EXPECT_EQ(imageBytes(arr.get(), 1), std::vector<uint8_t>(1, 255));
}

// Attaches one combined texture as both depth and stencil, and checks that the two load actions
// act on their own part of each texel. A texel takes 8 bytes here: the depth float at offset 0 and
// the stencil byte at offset 4.
TEST_F(RenderPassTest, DepthAndStencilOfOneTextureClearSeparately) {
  auto ds = texture(MTLPixelFormatDepth32Float_Stencil8, 2, 1, MTLTextureUsageRenderTarget, MTLStorageModePrivate);
  auto d = HostRef<MTLRenderPassDescriptor>::adopt(MTLRenderPassDescriptor::renderPassDescriptor());
  d->depthAttachment()->setTexture(ds.get());
  d->depthAttachment()->setLoadAction(MTLLoadActionClear);
  d->depthAttachment()->setStoreAction(MTLStoreActionStore);
  d->depthAttachment()->setClearDepth(0.25);
  d->stencilAttachment()->setTexture(ds.get());
  d->stencilAttachment()->setLoadAction(MTLLoadActionClear);
  d->stencilAttachment()->setStoreAction(MTLStoreActionStore);
  d->stencilAttachment()->setClearStencil(0x17);
  runPass(d.get());
  std::vector<uint8_t> b = imageBytes(ds.get());
  float depth;
  // Reads the second texel, so the clear is seen to reach beyond the first: its depth starts at
  // byte 8 and its stencil is byte 12.
  std::memcpy(&depth, b.data() + 8, 4);
  EXPECT_EQ(depth, 0.25f);
  EXPECT_EQ(b[12], 0x17);
  // Loading depth while clearing stencil leaves the depth as it was.
  d->depthAttachment()->setLoadAction(MTLLoadActionLoad);
  // The descriptor is reused with its other settings intact, so only the depth load action and the
  // stencil clear value differ from the first pass. The checks now look at the first texel, bytes
  // 0 to 3 and byte 4.
  d->stencilAttachment()->setClearStencil(3);
  runPass(d.get());
  b = imageBytes(ds.get());
  std::memcpy(&depth, b.data(), 4);
  EXPECT_EQ(depth, 0.25f);
  EXPECT_EQ(b[4], 3);
}

// Covers both resolving store actions on a four-sample target. With all samples cleared alike the
// average equals the clear value: 0.2, 0.4 and 0.6 of 255 are 51, 102 and 153.
TEST_F(RenderPassTest, MultisampleResolveAveragesSamplesIntoTheResolveTexture) {
  auto ms = texture(MTLPixelFormatRGBA8Unorm, 2, 2, MTLTextureUsageRenderTarget, MTLStorageModePrivate, 4);
  auto target = texture(MTLPixelFormatRGBA8Unorm, 2, 2, MTLTextureUsageRenderTarget | MTLTextureUsageShaderRead);
  ASSERT_TRUE(ms && target);
  EXPECT_EQ(ms->textureType(), MTLTextureType2DMultisample);
  auto d = pass(ms.get(), MTLLoadActionClear, MTLStoreActionStoreAndMultisampleResolve, {0.2, 0.4, 0.6, 1});
  d->colorAttachments(0)->setResolveTexture(target.get());
  runPass(d.get());
  uint8_t out[16];
  target->getBytes(out, 8, MTLRegionMake2D(0, 0, 2, 2), 0);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{51, 102, 153, 255}));
  EXPECT_EQ(imageBytes(ms.get())[0], 51);  // stored too
  // Different samples average; resolve-only leaves the multisample texture undefined.
  std::vector<uint8_t> samples = imageBytes(ms.get());
  // Writes straight into the host storage, through the offset of level 0, slice 0. The samples of
  // a pixel lie next to each other, four bytes each, so bytes 0, 4, 8 and 12 are the red values of
  // the first pixel's four samples.
  const MTLHostSubresource* s = ms->hostSubresource(0, 0);
  uint8_t* first = ms->hostBytes() + s->offset;
  first[0] = 0;
  first[4] = 100;
  first[8] = 200;
  first[12] = 0;
  // The pass must load rather than clear, or the samples just written would be overwritten before
  // the resolve.
  d->colorAttachments(0)->setLoadAction(MTLLoadActionLoad);
  d->colorAttachments(0)->setStoreAction(MTLStoreActionMultisampleResolve);
  runPass(d.get());
  target->getBytes(out, 8, MTLRegionMake2D(0, 0, 2, 2), 0);
  // The first pixel averages to (0 + 100 + 200 + 0) / 4 = 75. The second pixel was not edited and
  // still resolves to 51, so samples do not leak between neighbouring pixels.
  EXPECT_EQ(out[0], 75);
  EXPECT_EQ(out[4], 51);
  EXPECT_EQ(imageBytes(ms.get())[0], 0xCD);
  // A resolving store without a resolve texture is refused.
  d->colorAttachments(0)->setResolveTexture(nullptr);
  // The refusal happens when the encoder is requested: the caller gets null and one MissingState
  // error, and this command buffer is not committed.
  auto cb = newCommandBuffer();
  EXPECT_EQ(cb->renderCommandEncoderWithDescriptor(d.get()), nullptr);
  EXPECT_EQ(validations(MTLHostValidation::MissingState), 1u);
}

// Depth samples are selected rather than averaged. The four values are distinct and unsorted, so
// sample 0, the minimum and the maximum each give a different answer.
TEST_F(RenderPassTest, DepthResolveFiltersPickMinOrMax) {
  auto ms = texture(MTLPixelFormatDepth32Float, 1, 1, MTLTextureUsageRenderTarget, MTLStorageModePrivate, 4);
  auto out = texture(MTLPixelFormatDepth32Float, 1, 1, MTLTextureUsageRenderTarget, MTLStorageModePrivate);
  float samples[4] = {0.5f, 0.1f, 0.9f, 0.3f};
  // One pixel with four float samples takes 16 bytes. They are placed in host memory directly,
  // which gives each sample its own depth without needing a draw.
  std::memcpy(ms->hostBytes() + ms->hostSubresource(0, 0)->offset, samples, 16);
  struct Case {
    MTLMultisampleDepthResolveFilter filter;
    float expected;
  } cases[] = {{MTLMultisampleDepthResolveFilterSample0, 0.5f},
               {MTLMultisampleDepthResolveFilterMin, 0.1f},
               {MTLMultisampleDepthResolveFilterMax, 0.9f}};
  for (const auto& c : cases) {
    auto d = HostRef<MTLRenderPassDescriptor>::adopt(MTLRenderPassDescriptor::renderPassDescriptor());
    d->depthAttachment()->setTexture(ms.get());
    // Loading keeps the samples written above, and the store action keeps them as well as
    // resolving. Both are needed because every case reads the same multisample texture.
    d->depthAttachment()->setLoadAction(MTLLoadActionLoad);
    d->depthAttachment()->setStoreAction(MTLStoreActionStoreAndMultisampleResolve);
    d->depthAttachment()->setResolveTexture(out.get());
    d->depthAttachment()->setDepthResolveFilter(c.filter);
    runPass(d.get());
    float v;
    std::memcpy(&v, imageBytes(out.get()).data(), 4);
    // Exact comparison is right here, since each filter copies one sample and does no arithmetic
    // on it.
    EXPECT_EQ(v, c.expected);
  }
}

// Binds each kind of state, draws, changes some of it and draws again. The first record must keep
// the values that held when its draw was encoded.
TEST_F(RenderPassTest, DrawsRecordASnapshotOfBoundState) {
  auto target = texture(MTLPixelFormatBGRA8Unorm, 8, 8, MTLTextureUsageRenderTarget);
  auto pso = pipeline(MTLPixelFormatBGRA8Unorm, MTLPixelFormatInvalid, 1, true);
  // Four vertices at a stride of 12. The first draw uses vertices 0 to 3 and the second 1 to 3, so
  // both end exactly at the end of the buffer and pass validation.
  auto vb = buffer(12 * 4);
  auto ub = buffer(256);
  auto tex = texture(MTLPixelFormatRGBA8Unorm, 2, 2, MTLTextureUsageShaderRead);
  MTLSamplerDescriptor* sd = MTLSamplerDescriptor::create();
  auto sampler = HostRef<MTLSamplerState>::adopt(device->newSamplerStateWithDescriptor(sd));
  sd->release();
  MTLDepthStencilDescriptor* dsd = MTLDepthStencilDescriptor::create();
  auto dss = HostRef<MTLDepthStencilState>::adopt(device->newDepthStencilStateWithDescriptor(dsd));
  dsd->release();

  auto cb = newCommandBuffer();
  auto d = pass(target.get(), MTLLoadActionClear, MTLStoreActionStore);
  MTLRenderCommandEncoder* enc = cb->renderCommandEncoderWithDescriptor(d.get());
  ASSERT_NE(enc, nullptr);
  enc->setRenderPipelineState(pso.get());
  enc->setDepthStencilState(dss.get());
  enc->setVertexBuffer(vb.get(), 0, 30);
  enc->setFragmentBuffer(ub.get(), 16, 0);
  float color[4] = {1, 2, 3, 4};
  // Inline bytes go into the record by content: four floats give the 16 bytes checked below, in
  // the same index space as the buffers.
  enc->setFragmentBytes(color, sizeof(color), 1);
  enc->setFragmentTexture(tex.get(), 2);
  enc->setFragmentSamplerState(sampler.get(), 3);
  enc->setViewport(MTLViewport{1, 2, 3, 4, 0, 1});
  enc->setScissorRect(MTLScissorRect{1, 1, 6, 6});
  enc->setCullMode(MTLCullModeBack);
  // Front and back references differ on purpose, so that swapping them would show in the check of
  // the back value.
  enc->setStencilFrontReferenceValue(5, 6);
  enc->drawPrimitives(MTLPrimitiveTypeTriangle, 0, 4, 2);
  enc->setFragmentBuffer(ub.get(), 32, 0);  // later changes do not touch the first snapshot
  enc->setCullMode(MTLCullModeNone);
  enc->drawPrimitives(MTLPrimitiveTypeTriangleStrip, 1, 3);
  enc->endEncoding();
  // The records are available before the commit, because drawing calls are recorded at encoding
  // time.
  std::vector<const MTLHostDrawRecord*> draws = cb->hostDraws();
  ASSERT_EQ(draws.size(), 2u);
  const MTLHostDrawRecord& a = *draws[0];
  EXPECT_EQ(a.pipeline.get(), pso.get());
  EXPECT_EQ(a.depthStencil.get(), dss.get());
  EXPECT_EQ(a.vertexCount, 4u);
  EXPECT_EQ(a.instanceCount, 2u);
  EXPECT_EQ(a.vertex.buffers.at(30).buffer.get(), vb.get());
  EXPECT_EQ(a.fragment.buffers.at(0).offset, 16u);
  EXPECT_EQ(a.fragment.buffers.at(1).bytes.size(), 16u);
  EXPECT_EQ(a.fragment.textures.at(2).get(), tex.get());
  EXPECT_EQ(a.fragment.samplers.at(3).get(), sampler.get());
  EXPECT_EQ(a.viewport.width, 3.0);
  EXPECT_EQ(a.scissor.width, 6u);
  EXPECT_EQ(a.cullMode, MTLCullModeBack);
  EXPECT_EQ(a.stencilBackReference, 6u);
  const MTLHostDrawRecord& b = *draws[1];
  EXPECT_EQ(b.fragment.buffers.at(0).offset, 32u);
  EXPECT_EQ(b.cullMode, MTLCullModeNone);
  EXPECT_EQ(b.primitiveType, MTLPrimitiveTypeTriangleStrip);
  // Nothing has been committed yet, so the device counter is still zero even though two records
  // exist.
  EXPECT_EQ(device->hostStats().draws, 0u);  // counted when the GPU runs them
  commitAndWait(cb.get());
  EXPECT_EQ(device->hostStats().draws, 2u);
  EXPECT_EQ(device->hostStats().renderPasses, 1u);
  EXPECT_EQ(MTLHostValidationTotal(), 0u);
}

// Each step must raise exactly one validation error of the stated kind. The steps run in order on
// one encoder and build on each other: the early draw needs no pipeline to be bound, a later step
// binds the matching one, and the next binds the vertex buffer at index 30.
TEST_F(RenderPassTest, EncoderMisuseIsCountedAndNotRecorded) {
  auto target = texture(MTLPixelFormatBGRA8Unorm, 8, 8, MTLTextureUsageRenderTarget);
  auto wrong = pipeline(MTLPixelFormatRGBA8Unorm);
  auto right = pipeline(MTLPixelFormatBGRA8Unorm, MTLPixelFormatInvalid, 1, true);
  // Sized for the limits tested below: 24 bytes hold two 12-byte vertices, so three are too many,
  // and the 8-byte index buffer holds four 16-bit indices, so six are too many.
  auto vb = buffer(24);
  auto ib = buffer(8);
  auto cb = newCommandBuffer();
  // The descriptor is a temporary that lasts only for this statement, so the encoder cannot count
  // on this reference afterwards.
  MTLRenderCommandEncoder* enc = cb->renderCommandEncoderWithDescriptor(pass(target.get(), MTLLoadActionClear, MTLStoreActionStore).get());
  ASSERT_NE(enc, nullptr);
  struct Step {
    const char* name;
    std::function<void()> call;
    // The values sit at or just past a limit. An offset of 24 into a 24-byte buffer is already
    // refused, and a scissor starting at 4 with width 5 ends at 9 on a target 8 wide. The
    // misaligned case would fit, since bytes 2 to 5 lie within 8, so only the offset not being a
    // multiple of 4 is at fault.
    MTLHostValidation kind;
  } steps[] = {
      {"draw without pipeline", [&] { enc->drawPrimitives(MTLPrimitiveTypeTriangle, 0, 3); }, MTLHostValidation::MissingState},
      {"pipeline format mismatch", [&] { enc->setRenderPipelineState(wrong.get()); }, MTLHostValidation::PipelineMismatch},
      {"buffer index 31", [&] { enc->setVertexBuffer(vb.get(), 0, 31); }, MTLHostValidation::BindingIndex},
      {"offset past the buffer", [&] { enc->setVertexBuffer(vb.get(), 24, 0); }, MTLHostValidation::BufferRange},
      {"inline bytes over 4 KiB", [&] { std::vector<uint8_t> big(5000); enc->setVertexBytes(big.data(), big.size(), 1); }, MTLHostValidation::BufferRange},
      {"texture index 128", [&] { enc->setFragmentTexture(nullptr, 128); }, MTLHostValidation::BindingIndex},
      {"sampler index 16", [&] { enc->setFragmentSamplerState(nullptr, 16); }, MTLHostValidation::BindingIndex},
      {"scissor outside the target", [&] { enc->setScissorRect(MTLScissorRect{4, 4, 5, 1}); }, MTLHostValidation::Argument},
      {"vertex buffer missing", [&] { enc->setRenderPipelineState(right.get()); enc->drawPrimitives(MTLPrimitiveTypeTriangle, 0, 3); }, MTLHostValidation::MissingState},
      {"vertices past the buffer", [&] { enc->setVertexBuffer(vb.get(), 0, 30); enc->drawPrimitives(MTLPrimitiveTypeTriangle, 0, 3); }, MTLHostValidation::BufferRange},
      {"indices past the buffer", [&] { enc->drawIndexedPrimitives(MTLPrimitiveTypeTriangle, 6, MTLIndexTypeUInt16, ib.get(), 0); }, MTLHostValidation::BufferRange},
      {"misaligned index offset", [&] { enc->drawIndexedPrimitives(MTLPrimitiveTypeTriangle, 1, MTLIndexTypeUInt32, ib.get(), 2); }, MTLHostValidation::BufferRange},
      {"visibility without a buffer", [&] { enc->setVisibilityResultMode(MTLVisibilityResultModeBoolean, 0); }, MTLHostValidation::MissingState},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    // Both counts are taken before the call. Comparing the total as well as the kind shows that a
    // step raises no second error, including from any setup call inside it.
    uint64_t before = validations(s.kind), total = MTLHostValidationTotal();
    s.call();
    EXPECT_EQ(validations(s.kind), before + 1);
    EXPECT_EQ(MTLHostValidationTotal(), total + 1);
  }
  // Two vertices fit in 24 bytes with a 12-byte stride: that draw is valid and the only one recorded.
  enc->drawPrimitives(MTLPrimitiveTypeLine, 0, 2);
  enc->endEncoding();
  commitAndWait(cb.get());
  // A refused draw leaves no record, and the encoder stays usable: state bound during the failing
  // steps still serves the valid draw.
  EXPECT_EQ(cb->hostDraws().size(), 1u);
  EXPECT_EQ(device->hostStats().draws, 1u);
}

// Every way an encoder refuses a draw or a dispatch: the validation error, nothing recorded, and the work
// counted by the device as refused (work that reached it and was not done) with the encoder keeping why.
TEST_F(RenderPassTest, EveryRefusedDrawAndDispatchIsCountedAsWorkNotDone) {
  // One render encoder serves all the draw steps, then one compute encoder serves the dispatch
  // steps. The order matters: the pipeline and vertex buffer are bound part way through, and the
  // render encoder is ended in the last draw step, before the compute encoder is opened.
  auto target = texture(MTLPixelFormatBGRA8Unorm, 8, 8, MTLTextureUsageRenderTarget);
  auto pso = pipeline(MTLPixelFormatBGRA8Unorm, MTLPixelFormatInvalid, 1, true);
  auto vb = buffer(24);  // two vertices of 12 bytes
  auto ib = buffer(8);   // four 16-bit indices
  auto args = buffer(8);  // shorter than any indirect arguments
  MTLError* err = nullptr;
  // The smallest kernel that compiles to a pipeline. It is needed so that the later dispatch steps
  // get past the missing-pipeline check and reach the checks on thread counts and arguments.
  auto lib = HostRef<MTLLibrary>::adopt(device->newLibraryWithSource(
      "#include <metal_stdlib>\nusing namespace metal;\nkernel void k(device uint* c [[buffer(0)]]) { c[0] = 1u; }\n",
      nullptr, &err));
  ASSERT_TRUE(lib);
  auto kernel = HostRef<MTLFunction>::adopt(lib->newFunctionWithName("k"));
  auto compute = HostRef<MTLComputePipelineState>::adopt(device->newComputePipelineStateWithFunction(kernel.get(), &err));
  ASSERT_TRUE(compute);

  auto cb = newCommandBuffer();
  MTLRenderCommandEncoder* enc = cb->renderCommandEncoderWithDescriptor(pass(target.get(), MTLLoadActionClear, MTLStoreActionStore).get());
  ASSERT_NE(enc, nullptr);
  // Stays null until the first dispatch step creates the encoder. The lambdas capture it by
  // reference, so later steps see the assigned pointer.
  MTLComputeCommandEncoder* ce = nullptr;
  struct Step {
    const char* name;
    std::function<void()> call;
    // Chooses which encoder and which device counter the step is checked against.
    bool dispatch;
  } steps[] = {
      {"draw without a pipeline", [&] { enc->drawPrimitives(MTLPrimitiveTypeTriangle, 0, 3); }, false},
      {"indexed draw without a pipeline",
       [&] { enc->drawIndexedPrimitives(MTLPrimitiveTypeTriangle, 3, MTLIndexTypeUInt16, ib.get(), 0); }, false},
      {"indirect draw without a pipeline", [&] { enc->drawPrimitivesIndirect(MTLPrimitiveTypeTriangle, args.get(), 0); }, false},
      {"indexed indirect draw without a pipeline",
       [&] { enc->drawIndexedPrimitivesIndirect(MTLPrimitiveTypeTriangle, MTLIndexTypeUInt16, ib.get(), 0, args.get(), 0); },
       false},
      {"vertex buffer unbound", [&] { enc->setRenderPipelineState(pso.get()); enc->drawPrimitives(MTLPrimitiveTypeTriangle, 0, 2); },
       false},
      {"vertices past the buffer", [&] { enc->setVertexBuffer(vb.get(), 0, 30); enc->drawPrimitives(MTLPrimitiveTypeTriangle, 0, 3); },
       false},
      {"indices past the buffer", [&] { enc->drawIndexedPrimitives(MTLPrimitiveTypeTriangle, 6, MTLIndexTypeUInt16, ib.get(), 0); },
       false},
      {"misaligned index offset",
       [&] { enc->drawIndexedPrimitives(MTLPrimitiveTypeTriangle, 1, MTLIndexTypeUInt32, ib.get(), 2); }, false},
      {"indirect arguments past the buffer", [&] { enc->drawPrimitivesIndirect(MTLPrimitiveTypeTriangle, args.get(), 0); }, false},
      {"indexed indirect draw without an index buffer",
       [&] { enc->drawIndexedPrimitivesIndirect(MTLPrimitiveTypeTriangle, MTLIndexTypeUInt16, nullptr, 0, args.get(), 0); }, false},
      {"indexed indirect arguments past the buffer",
       [&] { enc->drawIndexedPrimitivesIndirect(MTLPrimitiveTypeTriangle, MTLIndexTypeUInt16, ib.get(), 0, args.get(), 0); },
       false},
      {"draw after the encoder ended", [&] {
         enc->drawPrimitives(MTLPrimitiveTypeLine, 0, 2);  // valid: the one draw recorded
         // The valid draw above raises no error, so this step still adds exactly one, from the
         // draw after the end. Ending the encoder here also lets the next step open a compute
         // encoder on the same command buffer.
         enc->endEncoding();
         enc->drawPrimitives(MTLPrimitiveTypeLine, 0, 2);
       }, false},
      {"dispatch without a pipeline", [&] {
         ce = cb->computeCommandEncoder();
         ce->dispatchThreadgroups(MTLSize{1, 1, 1}, MTLSize{1, 1, 1});
       }, true},
      {"indirect dispatch without a pipeline",
       [&] { ce->dispatchThreadgroupsWithIndirectBuffer(args.get(), 0, MTLSize{1, 1, 1}); }, true},
      {"no threads per group", [&] {
         // The pipeline is bound from here on, so the remaining refusals come from their own
         // arguments. A group width of zero is refused, as is one thread above the pipeline's
         // limit in a later step.
         ce->setComputePipelineState(compute.get());
         ce->dispatchThreadgroups(MTLSize{1, 1, 1}, MTLSize{0, 1, 1});
       }, true},
      {"more threads per group than the pipeline takes",
       [&] { ce->dispatchThreadgroups(MTLSize{1, 1, 1}, MTLSize{compute->maxTotalThreadsPerThreadgroup() + 1, 1, 1}); },
       true},
      {"indirect dispatch arguments past the buffer",
       [&] { ce->dispatchThreadgroupsWithIndirectBuffer(args.get(), 0, MTLSize{1, 1, 1}); }, true},
      {"dispatch after the encoder ended", [&] {
         // Ends the compute encoder so that the command buffer can be committed after the loop,
         // then tries one more dispatch on it.
         ce->endEncoding();
         ce->dispatchThreadgroups(MTLSize{1, 1, 1}, MTLSize{1, 1, 1});
       }, true},
  };
  // Expected running totals for the device. A step raises only one of them, so checking both after
  // each step also shows that draws and dispatches are not mixed up.
  uint64_t draws = 0, dispatches = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    const uint64_t total = MTLHostValidationTotal();
    // For the first dispatch step the compute encoder does not exist yet, so its count before the
    // call is taken as zero.
    const uint64_t refusals = s.dispatch ? (ce != nullptr ? ce->hostRefusals() : 0) : enc->hostRefusals();
    s.call();
    EXPECT_EQ(MTLHostValidationTotal(), total + 1) << MTLHostLastValidationMessage();
    // The encoder is picked after the call, because the first dispatch step creates it during the
    // call.
    const MTLCommandEncoder* e = s.dispatch ? static_cast<MTLCommandEncoder*>(ce) : enc;
    EXPECT_EQ(e->hostRefusals(), refusals + 1);
    // The encoder keeps the reason as text, and it must equal the message of the validation error
    // just raised.
    EXPECT_EQ(e->hostLastRefusal(), MTLHostLastValidationMessage());
    (s.dispatch ? dispatches : draws) += 1;
    EXPECT_EQ(device->hostStats().refusedDraws, draws);
    EXPECT_EQ(device->hostStats().refusedDispatches, dispatches);
  }
  EXPECT_EQ(cb->hostDraws().size(), 1u);
  EXPECT_TRUE(cb->hostDispatches().empty());
  commitAndWait(cb.get());
  const MTLHostDeviceStats stats = device->hostStats();
  EXPECT_EQ(stats.draws, 1u);
  EXPECT_EQ(stats.dispatches, 0u);
  // Twelve draw steps and six dispatch steps, each refused once. The counts were reached during
  // encoding and the commit adds nothing to them.
  EXPECT_EQ(stats.refusedDraws, 12u);
  EXPECT_EQ(stats.refusedDispatches, 6u);
}

// First records three draws that reach exactly to the end of their buffers, then tries four that
// go past a limit. The pipeline has the per-instance layout with stride 8, so the instance range
// is checked along with the vertices and indices.
TEST_F(RenderPassTest, BaseVertexAndBaseInstanceDrawsAreRecordedAndValidated) {
  auto target = texture(MTLPixelFormatBGRA8Unorm, 8, 8, MTLTextureUsageRenderTarget);
  auto pso = pipeline(MTLPixelFormatBGRA8Unorm, MTLPixelFormatInvalid, 1, true, 8);
  auto vb = buffer(12 * 4);
  auto perInstance = buffer(8 * 4);  // four instances
  auto ib = buffer(12);              // six 16-bit indices
  auto cb = newCommandBuffer();
  MTLRenderCommandEncoder* enc = cb->renderCommandEncoderWithDescriptor(pass(target.get(), MTLLoadActionClear, MTLStoreActionStore).get());
  ASSERT_NE(enc, nullptr);
  enc->setRenderPipelineState(pso.get());
  enc->setVertexBuffer(vb.get(), 0, 30);
  enc->setVertexBuffer(perInstance.get(), 0, 29);

  // The trailing arguments are the index buffer offset, instance count, base vertex and base
  // instance. Three 16-bit indices from byte 2 end at 8 of 12, and two instances from base 2 use 2
  // and 3, the last of the four available. The negative base vertex must survive as a signed
  // value.
  enc->drawIndexedPrimitives(MTLPrimitiveTypeTriangle, 3, MTLIndexTypeUInt16, ib.get(), 2, 2, -1, 2);
  // Starts at vertex 1 and draws one instance with base 3, the last slot of the per-instance
  // buffer.
  enc->drawPrimitives(MTLPrimitiveTypeTriangle, 1, 3, 1, 3);
  enc->drawIndexedPrimitives(MTLPrimitiveTypeTriangle, 6, MTLIndexTypeUInt16, ib.get(), 0, 4, 0, 0);
  std::vector<const MTLHostDrawRecord*> draws = cb->hostDraws();
  ASSERT_EQ(draws.size(), 3u);
  EXPECT_EQ(draws[0]->kind, MTLHostDrawKind::IndexedPrimitives);
  EXPECT_EQ(draws[0]->indexCount, 3u);
  EXPECT_EQ(draws[0]->indexBufferOffset, 2u);
  EXPECT_EQ(draws[0]->instanceCount, 2u);
  EXPECT_EQ(draws[0]->baseVertex, -1);
  EXPECT_EQ(draws[0]->baseInstance, 2u);
  EXPECT_EQ(draws[1]->kind, MTLHostDrawKind::Primitives);
  // A non-indexed draw takes no base vertex, so its record holds zero although the draw started at
  // vertex 1.
  EXPECT_EQ(draws[1]->baseVertex, 0);
  EXPECT_EQ(draws[1]->baseInstance, 3u);
  EXPECT_EQ(draws[2]->baseVertex, 0);
  EXPECT_EQ(draws[2]->baseInstance, 0u);
  EXPECT_EQ(MTLHostValidationTotal(), 0u) << MTLHostLastValidationMessage();

  // Each step breaks one limit. Two instances from base 3 would need slot 4; one instance from
  // base 4 is also past the end; six indices from byte 2 end at 14 of 12; and an offset of 2 is
  // not a multiple of 4 for 32-bit indices. No step changes bound state, so they do not depend on
  // their order.
  struct Step {
    const char* name;
    std::function<void()> call;
  } steps[] = {
      {"instances past the per-instance buffer",
       [&] { enc->drawIndexedPrimitives(MTLPrimitiveTypeTriangle, 3, MTLIndexTypeUInt16, ib.get(), 0, 2, 0, 3); }},
      {"non-indexed instances past the buffer", [&] { enc->drawPrimitives(MTLPrimitiveTypeTriangle, 0, 3, 1, 4); }},
      {"indices past the buffer",
       [&] { enc->drawIndexedPrimitives(MTLPrimitiveTypeTriangle, 6, MTLIndexTypeUInt16, ib.get(), 2, 1, 5, 0); }},
      {"misaligned index offset",
       [&] { enc->drawIndexedPrimitives(MTLPrimitiveTypeTriangle, 1, MTLIndexTypeUInt32, ib.get(), 2, 1, 1, 1); }},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    const uint64_t before = validations(MTLHostValidation::BufferRange);
    s.call();
    EXPECT_EQ(validations(MTLHostValidation::BufferRange), before + 1);
  }
  // Still the three valid draws, so the four refused ones left no record.
  EXPECT_EQ(cb->hostDraws().size(), 3u);
  enc->endEncoding();
  commitAndWait(cb.get());
  EXPECT_EQ(device->hostStats().draws, 3u);
}

// Repeats base vertex and base instance draws on a device limited to GPU family 2, where a
// non-zero base is an Argument error.
TEST_F(RenderPassTest, BaseVertexAndBaseInstanceNeedGPUFamily3) {
  // Replaces the fixture's device. The queue goes first, then the device is released once it is
  // idle, and this happens before the test creates any resource, so nothing made here belongs to
  // the old device. The new device and queue go into the same members, which the helpers use.
  queue->release();
  ASSERT_TRUE(device->hostWaitIdle(5000));
  device->release();
  MTLHostConfig config;
  config.highestFeatureSet = MTLFeatureSet_iOS_GPUFamily2_v2;
  device = MTLDevice::hostCreate(config);
  queue = device->newCommandQueue();

  auto target = texture(MTLPixelFormatBGRA8Unorm, 8, 8, MTLTextureUsageRenderTarget);
  auto pso = pipeline(MTLPixelFormatBGRA8Unorm, MTLPixelFormatInvalid, 1, true, 8);
  auto vb = buffer(12 * 4);
  auto perInstance = buffer(8 * 4);
  auto ib = buffer(12);
  auto cb = newCommandBuffer();
  MTLRenderCommandEncoder* enc = cb->renderCommandEncoderWithDescriptor(pass(target.get(), MTLLoadActionClear, MTLStoreActionStore).get());
  ASSERT_NE(enc, nullptr);
  enc->setRenderPipelineState(pso.get());
  enc->setVertexBuffer(vb.get(), 0, 30);
  enc->setVertexBuffer(perInstance.get(), 0, 29);
  // The buffers hold four vertices, four instances and six indices, enough for one instance at
  // base 1, so the refused steps fail because of the feature set and not the range. The last two
  // steps show that zero bases are accepted: the value decides, not the form of the call.
  struct Step {
    const char* name;
    std::function<void()> call;
    bool refused;
  } steps[] = {
      {"base vertex", [&] { enc->drawIndexedPrimitives(MTLPrimitiveTypeTriangle, 3, MTLIndexTypeUInt16, ib.get(), 0, 1, 1, 0); }, true},
      {"negative base vertex", [&] { enc->drawIndexedPrimitives(MTLPrimitiveTypeTriangle, 3, MTLIndexTypeUInt16, ib.get(), 0, 1, -1, 0); }, true},
      {"indexed base instance", [&] { enc->drawIndexedPrimitives(MTLPrimitiveTypeTriangle, 3, MTLIndexTypeUInt16, ib.get(), 0, 1, 0, 1); }, true},
      {"base instance", [&] { enc->drawPrimitives(MTLPrimitiveTypeTriangle, 0, 3, 1, 1); }, true},
      {"zero bases", [&] { enc->drawIndexedPrimitives(MTLPrimitiveTypeTriangle, 3, MTLIndexTypeUInt16, ib.get(), 0, 1, 0, 0); }, false},
      {"zero base instance", [&] { enc->drawPrimitives(MTLPrimitiveTypeTriangle, 0, 3, 1, 0); }, false},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    const uint64_t before = validations(MTLHostValidation::Argument);
    const size_t drawn = cb->hostDraws().size();
    const uint64_t refusedBefore = device->hostStats().refusedDraws;
    s.call();
    // Each step ends in one of two ways: an accepted draw adds one record and no error, while a
    // refused one adds an error and a refused draw but no record.
    EXPECT_EQ(validations(MTLHostValidation::Argument), before + (s.refused ? 1 : 0));
    EXPECT_EQ(cb->hostDraws().size(), drawn + (s.refused ? 0 : 1));
    EXPECT_EQ(device->hostStats().refusedDraws, refusedBefore + (s.refused ? 1 : 0));
  }
  enc->endEncoding();
  commitAndWait(cb.get());
}

// Checks the rules applied when a pass is opened. A refused request returns null and opens
// nothing, so the same command buffer can be asked again straight away.
TEST_F(RenderPassTest, PassValidationRefusesMismatchedAttachments) {
  auto a = texture(MTLPixelFormatBGRA8Unorm, 8, 8, MTLTextureUsageRenderTarget);
  auto small = texture(MTLPixelFormatBGRA8Unorm, 4, 4, MTLTextureUsageRenderTarget);
  auto sampledOnly = texture(MTLPixelFormatBGRA8Unorm, 8, 8, MTLTextureUsageShaderRead);
  auto depth = texture(MTLPixelFormatDepth32Float, 8, 8, MTLTextureUsageRenderTarget);
  auto memoryless = texture(MTLPixelFormatBGRA8Unorm, 8, 8, MTLTextureUsageRenderTarget, MTLStorageModeMemoryless);
  auto cb = newCommandBuffer();
  auto sizes = pass(a.get(), MTLLoadActionClear, MTLStoreActionStore);
  // Attachment 0 is 8 by 8 and attachment 1 is 4 by 4, so the sizes disagree although both
  // textures are valid render targets.
  sizes->colorAttachments(1)->setTexture(small.get());
  EXPECT_EQ(cb->renderCommandEncoderWithDescriptor(sizes.get()), nullptr);
  EXPECT_EQ(cb->renderCommandEncoderWithDescriptor(pass(sampledOnly.get(), MTLLoadActionClear, MTLStoreActionStore).get()), nullptr);
  EXPECT_EQ(cb->renderCommandEncoderWithDescriptor(pass(depth.get(), MTLLoadActionClear, MTLStoreActionStore).get()), nullptr);
  auto empty = HostRef<MTLRenderPassDescriptor>::adopt(MTLRenderPassDescriptor::renderPassDescriptor());
  EXPECT_EQ(cb->renderCommandEncoderWithDescriptor(empty.get()), nullptr);
  // The two Argument errors are the size mismatch and the pass without attachments. The Usage
  // error is the texture made only for shader reads, and the PixelFormat error is the depth
  // texture used as colour.
  EXPECT_EQ(validations(MTLHostValidation::Argument), 2u);
  EXPECT_EQ(validations(MTLHostValidation::Usage), 1u);
  EXPECT_EQ(validations(MTLHostValidation::PixelFormat), 1u);
  // Memoryless attachments may be cleared and discarded, not loaded or stored.
  MTLRenderCommandEncoder* ok = cb->renderCommandEncoderWithDescriptor(
      pass(memoryless.get(), MTLLoadActionClear, MTLStoreActionDontCare).get());
  ASSERT_NE(ok, nullptr);
  // Must end before the next request, since a command buffer accepts one open encoder at a time.
  ok->endEncoding();
  EXPECT_EQ(validations(MTLHostValidation::StorageMode), 0u);
  MTLRenderCommandEncoder* bad = cb->renderCommandEncoderWithDescriptor(
      pass(memoryless.get(), MTLLoadActionLoad, MTLStoreActionStore).get());
  // Unlike the mismatches above, this one still yields an encoder. Loading and storing are both
  // disallowed for memoryless storage, yet together they count as one StorageMode error.
  ASSERT_NE(bad, nullptr);
  bad->endEncoding();
  EXPECT_EQ(validations(MTLHostValidation::StorageMode), 1u);
  commitAndWait(cb.get());
}

// Two sub-encoders share one parallel encoder. Their draws all reach the command buffer, but the
// clear and the store belong to a single pass.
TEST_F(RenderPassTest, ParallelEncoderRunsOnePassWithSubEncoders) {
  auto target = texture(MTLPixelFormatBGRA8Unorm, 4, 4, MTLTextureUsageRenderTarget);
  auto pso = pipeline(MTLPixelFormatBGRA8Unorm);
  auto cb = newCommandBuffer();
  MTLParallelRenderCommandEncoder* par =
      cb->parallelRenderCommandEncoderWithDescriptor(pass(target.get(), MTLLoadActionClear, MTLStoreActionStore, {0, 1, 0, 1}).get());
  ASSERT_NE(par, nullptr);
  EXPECT_EQ(cb->blitCommandEncoder(), nullptr);  // the parallel encoder is the open one
  MTLRenderCommandEncoder* s1 = par->renderCommandEncoder();
  MTLRenderCommandEncoder* s2 = par->renderCommandEncoder();
  s1->setRenderPipelineState(pso.get());
  s2->setRenderPipelineState(pso.get());
  s1->drawPrimitives(MTLPrimitiveTypeTriangle, 0, 3);
  // This pipeline has no vertex layout, so drawing six vertices needs no bound buffer.
  s2->drawPrimitives(MTLPrimitiveTypeTriangle, 0, 6);
  s1->endEncoding();
  par->endEncoding();  // s2 still open: counted
  // One error comes from asking for a blit encoder while the parallel one is open, the other from
  // ending the parallel encoder before s2.
  EXPECT_EQ(validations(MTLHostValidation::EncoderAlreadyOpen), 2u);
  commitAndWait(cb.get());
  EXPECT_EQ(cb->hostDraws().size(), 2u);
  EXPECT_EQ(device->hostStats().draws, 2u);
  EXPECT_EQ(device->hostStats().renderPasses, 1u);
  // Byte 1 of a BGRA texel is green, which the pass cleared to full.
  EXPECT_EQ(imageBytes(target.get())[1], 255);
}

// The result buffer is read as five 8-byte slots, and the offset given with each mode selects the
// slot. The draws between two mode changes add to the slot chosen by the first.
TEST_F(RenderPassTest, VisibilityResultsCountTheSamplesDrawsWrote) {
  auto target = texture(MTLPixelFormatBGRA8Unorm, 4, 4, MTLTextureUsageRenderTarget);
  auto empty = pipeline(MTLPixelFormatBGRA8Unorm);
  // The first pipeline has to be built before this assignment, as it needs the default shader that
  // covers nothing. The new triangle has corners (-1, 1), (3, 1) and (-1, -3), which contain the
  // whole clip square, so each draw writes all 16 pixels.
  vertexSource = kCoveringVertex;
  auto covering = pipeline(MTLPixelFormatBGRA8Unorm);
  auto results = buffer(40);
  auto d = pass(target.get(), MTLLoadActionClear, MTLStoreActionStore);
  d->setVisibilityResultBuffer(results.get());
  auto cb = newCommandBuffer();
  MTLRenderCommandEncoder* enc = cb->renderCommandEncoderWithDescriptor(d.get());
  enc->setRenderPipelineState(covering.get());
  enc->setVisibilityResultMode(MTLVisibilityResultModeBoolean, 8);
  enc->drawPrimitives(MTLPrimitiveTypeTriangle, 0, 3);
  // The next draw covers the target too, but with counting disabled it must add to no slot.
  enc->setVisibilityResultMode(MTLVisibilityResultModeDisabled, 8);
  enc->drawPrimitives(MTLPrimitiveTypeTriangle, 0, 3);
  enc->setVisibilityResultMode(MTLVisibilityResultModeCounting, 16);
  enc->drawPrimitives(MTLPrimitiveTypeTriangle, 0, 3);
  enc->drawPrimitives(MTLPrimitiveTypeTriangle, 0, 3);
  // A draw that covers no pixel is not visible.
  enc->setRenderPipelineState(empty.get());
  enc->setVisibilityResultMode(MTLVisibilityResultModeBoolean, 24);
  enc->drawPrimitives(MTLPrimitiveTypeTriangle, 0, 3);
  enc->setVisibilityResultMode(MTLVisibilityResultModeBoolean, 12);  // not a multiple of 8
  enc->endEncoding();
  commitAndWait(cb.get());
  uint64_t v[5];
  std::memcpy(v, results->contents(), 40);
  // By slot: 0 is not selected by any mode; 1 is the Boolean result and holds 1, not a sample
  // count; 2 is the count of 2 draws times 16 pixels; 3 was selected for the draw that covers
  // nothing; 4 is untouched. The refused offset of 12 accounts for the one BufferRange error.
  EXPECT_EQ(v[0], 0u);
  EXPECT_EQ(v[1], 1u);
  EXPECT_EQ(v[2], 32u) << "two draws of the 16 pixels of the target";
  EXPECT_EQ(v[3], 0u);
  EXPECT_EQ(v[4], 0u);
  EXPECT_EQ(validations(MTLHostValidation::BufferRange), 1u);
}

// Both rounds go into one command buffer and are committed once, so the order comes from encoding
// alone. If the two passes ran before the copies, both buffers would hold the second clear.
TEST_F(RenderPassTest, WorkInOneCommandBufferRunsInEncodingOrder) {
  // Clear, read back, clear again, read back again: each copy sees the pass encoded before it.
  auto t = texture(MTLPixelFormatRGBA8Unorm, 2, 2, MTLTextureUsageRenderTarget, MTLStorageModePrivate);
  // Each buffer takes the whole 2 by 2 image: 8 bytes per row and 16 in total, matching the
  // strides given to the copy.
  auto first = buffer(16), second = buffer(16);
  auto cb = newCommandBuffer();
  for (int i = 0; i < 2; ++i) {
    MTLRenderCommandEncoder* enc = cb->renderCommandEncoderWithDescriptor(
        pass(t.get(), MTLLoadActionClear, MTLStoreActionStore, {i == 0 ? 1.0 : 0.0, 0, 0, 1}).get());
    ASSERT_NE(enc, nullptr);
    enc->endEncoding();
    MTLBlitCommandEncoder* blit = cb->blitCommandEncoder();
    blit->copyFromTexture(t.get(), 0, 0, MTLOriginMake(0, 0, 0), MTLSizeMake(2, 2, 1), (i == 0 ? first : second).get(), 0,
                          8, 16);
    blit->endEncoding();
  }
  commitAndWait(cb.get());
  auto* a = static_cast<uint8_t*>(first->contents());
  auto* b = static_cast<uint8_t*>(second->contents());
  // The first copy holds red, seen in the first and last texels at bytes 0 and 12. In the second
  // copy red is 0, while byte 15, the alpha of the last texel, shows that the copy did take place.
  EXPECT_EQ(a[0], 255);
  EXPECT_EQ(a[12], 255);
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(b[15], 255);
}

// Clears depth and stencil to known values, then reads the texture through a stencil view and
// decodes the same bytes in two ways.
TEST_F(RenderPassTest, StencilViewReadsTheStencilOfACombinedTexture) {
  auto ds = texture(MTLPixelFormatDepth32Float_Stencil8, 2, 2, MTLTextureUsageRenderTarget | MTLTextureUsageShaderRead);
  auto d = HostRef<MTLRenderPassDescriptor>::adopt(MTLRenderPassDescriptor::renderPassDescriptor());
  d->depthAttachment()->setTexture(ds.get());
  d->depthAttachment()->setLoadAction(MTLLoadActionClear);
  d->depthAttachment()->setStoreAction(MTLStoreActionStore);
  d->depthAttachment()->setClearDepth(0.5);
  d->stencilAttachment()->setTexture(ds.get());
  d->stencilAttachment()->setLoadAction(MTLLoadActionClear);
  d->stencilAttachment()->setStoreAction(MTLStoreActionStore);
  d->stencilAttachment()->setClearStencil(200);
  runPass(d.get());
  // Plane 1 of a depth-stencil texture is viewed as X32_Stencil8, without PixelFormatView usage.
  auto view = HostRef<MTLTexture>::adopt(ds->newTextureViewWithPixelFormat(
      MTLPixelFormatX32_Stencil8, MTLTextureType2D, NSMakeRange(0, 1), NSMakeRange(0, 1)));
  ASSERT_TRUE(view);
  // Four texels of 8 bytes each. Rows are 16 bytes apart, so the last texel starts at byte 24.
  uint8_t texels[2 * 2 * 8];
  view->getBytes(texels, 16, MTLRegionMake2D(0, 0, 2, 2), 0);
  double v[4];
  // The stencil comes back as the second component and as a plain integer value, not scaled to the
  // range 0 to 1.
  ASSERT_TRUE(MTLHostDecodeTexel(MTLPixelFormatX32_Stencil8, texels + 24, v));
  EXPECT_EQ(v[1], 200.0);
  // Decoding the same bytes with the combined format gives the depth as the first component, so
  // the view returns whole texels with the depth bits still in place.
  ASSERT_TRUE(MTLHostDecodeTexel(MTLPixelFormatDepth32Float_Stencil8, texels + 24, v));
  EXPECT_EQ(v[0], 0.5);
  EXPECT_EQ(MTLHostValidationTotal(), 0u);
}
