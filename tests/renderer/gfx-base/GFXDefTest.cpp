// Record defaults, format and type tables, description hashing and equality, access-flag derivation.
#include <gtest/gtest.h>

#include <boost/container_hash/hash.hpp>
#include <functional>

#include "HashReference.h"
#include "renderer/gfx-base/GFXDef.h"
#include "renderer/gfx-base/GFXSampler.h"

namespace qn {
namespace gfx {
namespace {

// A new default here also shifts the default hashes and equality baselines used further down,
// because those tests start from default-built records and change single fields.
TEST(GfxRecordDefaults, TextureSamplerAndViewDefaults) {
  TextureInfo t;
  EXPECT_EQ(t.type, TextureType::TEX2D);
  EXPECT_EQ(t.format, Format::UNKNOWN);
  EXPECT_EQ(t.layerCount, 1U);
  EXPECT_EQ(t.levelCount, 1U);
  EXPECT_EQ(t.samples, SampleCount::X1);
  EXPECT_EQ(t.depth, 1U);
  EXPECT_EQ(t.externalRes, nullptr);

  TextureViewInfo v;
  // A default view covers one level, one layer and one plane, so the counts start at 1 while a
  // count of 0 would cover nothing.
  EXPECT_EQ(v.levelCount, 1U);
  EXPECT_EQ(v.layerCount, 1U);
  EXPECT_EQ(v.planeCount, 1U);

  SamplerInfo s;
  EXPECT_EQ(s.minFilter, Filter::LINEAR);
  EXPECT_EQ(s.magFilter, Filter::LINEAR);
  // These sampler defaults decide the default key 0x7000A checked in SamplerKeyPacksAndUnpacks:
  // the two LINEAR filters give 0xA, ALWAYS gives 0x70000, and NONE, WRAP and zero anisotropy add
  // nothing.
  EXPECT_EQ(s.mipFilter, Filter::NONE);
  EXPECT_EQ(s.addressU, Address::WRAP);
  EXPECT_EQ(s.addressV, Address::WRAP);
  EXPECT_EQ(s.addressW, Address::WRAP);
  EXPECT_EQ(s.maxAnisotropy, 0U);
  EXPECT_EQ(s.cmpFunc, ComparisonFunc::ALWAYS);
}

TEST(GfxRecordDefaults, DepthStencilSubpassAndPipelineDefaults) {
  DepthStencilState d;
  EXPECT_EQ(d.depthTest, 1U);
  EXPECT_EQ(d.depthWrite, 1U);
  EXPECT_EQ(d.depthFunc, ComparisonFunc::LESS);
  // Front and back state are put into tuples of the same type so that one set of checks covers
  // both faces. The element order must match in the two tuples and agree with the indices used in
  // the loop body, since the tuple carries no field names.
  for (auto face : {std::make_tuple(d.stencilTestFront, d.stencilFuncFront, d.stencilReadMaskFront,
                                    d.stencilWriteMaskFront, d.stencilFailOpFront, d.stencilZFailOpFront,
                                    d.stencilPassOpFront, d.stencilRefFront),
                    std::make_tuple(d.stencilTestBack, d.stencilFuncBack, d.stencilReadMaskBack,
                                    d.stencilWriteMaskBack, d.stencilFailOpBack, d.stencilZFailOpBack,
                                    d.stencilPassOpBack, d.stencilRefBack)}) {
    EXPECT_EQ(std::get<0>(face), 0U);
    EXPECT_EQ(std::get<1>(face), ComparisonFunc::ALWAYS);
    EXPECT_EQ(std::get<2>(face), 0xFFFFFFFFU);
    EXPECT_EQ(std::get<3>(face), 0xFFFFFFFFU);
    EXPECT_EQ(std::get<4>(face), StencilOp::KEEP);
    EXPECT_EQ(std::get<5>(face), StencilOp::KEEP);
    EXPECT_EQ(std::get<6>(face), StencilOp::KEEP);
    EXPECT_EQ(std::get<7>(face), 1U);
  }

  SubpassInfo sp;
  // Zero is a usable attachment index, as the render-pass test below lists attachment 0 among its
  // colors, so an unset index is all ones instead.
  EXPECT_EQ(sp.depthStencil, 0xFFFFFFFFU);
  EXPECT_EQ(sp.depthStencilResolve, 0xFFFFFFFFU);
  EXPECT_EQ(sp.shadingRate, 0xFFFFFFFFU);
  EXPECT_EQ(sp.depthResolveMode, ResolveMode::NONE);
  EXPECT_EQ(sp.stencilResolveMode, ResolveMode::NONE);

  RasterizerState r;
  EXPECT_EQ(r.cullMode, CullMode::BACK);
  EXPECT_EQ(r.isFrontFaceCCW, 1U);
  EXPECT_EQ(r.isDepthClip, 1U);
  EXPECT_FLOAT_EQ(r.lineWidth, 1.F);

  PipelineStateInfo p;
  EXPECT_EQ(p.primitive, PrimitiveMode::TRIANGLE_LIST);
  EXPECT_EQ(p.bindPoint, PipelineBindPoint::GRAPHICS);
  // This has to be an ASSERT: the next line indexes element 0, which would be out of bounds if the
  // list were empty.
  ASSERT_EQ(p.blendState.targets.size(), 1U);
  EXPECT_EQ(p.blendState.targets[0].blendColorMask, ColorMask::ALL);

  DeviceCaps caps;
  EXPECT_EQ(caps.uboOffsetAlignment, 1U);
  EXPECT_EQ(caps.maxTextureSize, 0U);
  EXPECT_FLOAT_EQ(caps.clipSpaceMinZ, -1.F);
  BindingMappingInfo b;
  // Braces pick the initializer-list constructor, so the expected vector holds one element of
  // value 0. With parentheses it would be an empty vector.
  EXPECT_EQ(b.maxBlockCounts, std::vector<uint32_t>{0});
  EXPECT_EQ(b.setIndices, std::vector<uint32_t>{0});
  SwapchainInfo sw;
  EXPECT_EQ(sw.vsyncMode, VsyncMode::ON);
  QueryPoolInfo q;
  EXPECT_EQ(q.maxQueryObjects, 32767U);
  EXPECT_TRUE(q.forceWait);
  ShaderInfo sh;
  EXPECT_EQ(sh.hash, 0xFFFFFFFFU);
  Viewport vp;
  EXPECT_FLOAT_EQ(vp.maxDepth, 1.F);
  Extent e;
  EXPECT_EQ(e.depth, 1U);
}

// Follows one BlendState through growth, reset and destroy. The steps build on each other, so
// their order matters: reset is only a real check because setTarget and isA2C have moved the state
// away from its defaults first.
TEST(GfxRecordDefaults, BlendStateTargetsGrowResetAndDestroy) {
  BlendState state;
  BlendTarget t;
  t.blend = 1;
  t.blendSrc = BlendFactor::SRC_ALPHA;
  state.setTarget(3, t);
  // Setting index 3 on a list that starts with one target must grow it to four. The ASSERT
  // protects the indexing that follows.
  ASSERT_EQ(state.targets.size(), 4U);
  // Index 0 was there before the call, while 1 and 2 were created to fill the gap. None of them
  // may pick up the blend flag meant for index 3.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(state.targets[i].blend, 0U) << i;
  EXPECT_EQ(state.targets[3].blendSrc, BlendFactor::SRC_ALPHA);
  state.isA2C = 1;
  // reset goes back to one default target, not to an empty list; destroy below is the call that
  // leaves no targets at all.
  state.reset();
  EXPECT_EQ(state.isA2C, 0U);
  ASSERT_EQ(state.targets.size(), 1U);
  EXPECT_EQ(state.targets[0].blend, 0U);
  state.destroy();
  EXPECT_TRUE(state.targets.empty());
}

// Pins enumerator values that other code relies on as numbers: formats index GFX_FORMAT_INFOS and
// go into hash words, so an enumerator inserted in the middle would shift table rows and change
// keys.
TEST(GfxEnums, NumberingOfFormatsAndBits) {
  EXPECT_EQ(toNumber(Format::ETC2_RGBA8), 77U);
  EXPECT_EQ(toNumber(Format::ETC2_SRGB8_A8), 78U);
  EXPECT_EQ(toNumber(Format::ASTC_RGBA_4X4), 89U);
  EXPECT_EQ(toNumber(Format::ASTC_SRGBA_12X12), 116U);
  // The last format is number 116, so the count is 117, and the value 117 serves below as the
  // first invalid format.
  EXPECT_EQ(FORMAT_COUNT, 117U);
  EXPECT_EQ(toNumber(Type::SUBPASS_INPUT), 45U);
  EXPECT_EQ(toNumber(ObjectType::BUFFER_BARRIER), 18U);
  EXPECT_EQ(toNumber(PrimitiveMode::TRIANGLE_STRIP), 8U);
  // SAMPLED is 0x4 and COLOR_ATTACHMENT is 0x10, so their union is 0x14. The check shows that the
  // enum operator combines bits and that toNumber keeps the combination.
  EXPECT_EQ(toNumber(TextureUsageBit::SAMPLED | TextureUsageBit::COLOR_ATTACHMENT), 0x14U);
  // Unlisted values pass through unchanged.
  EXPECT_EQ(toNumber(static_cast<BlendFactor>(200)), 200U);
}

// The format number is the row index, so a row left out or added twice would shift the ones after
// it. The walk checks the compressed flag of each row, and the spot checks on names catch shifts
// the flag cannot show.
TEST(GfxFormatTable, RowsMatchTheirFormats) {
  for (uint32_t i = 0; i < FORMAT_COUNT; ++i) {
    const FormatInfo& info = GFX_FORMAT_INFOS[i];
    EXPECT_FALSE(info.name.empty()) << i;
    // Compressed rows are exactly 56..116.
    EXPECT_EQ(info.isCompressed, i >= 56) << info.name;
  }
  EXPECT_EQ(GFX_FORMAT_INFOS[35].name, "RGBA8");
  EXPECT_EQ(GFX_FORMAT_INFOS[116].name, "ASTC_SRGBA_12X12");
  // The flags and component counts cannot be worked out from the format names: LA8 is expected
  // without alpha, while RGB9E5 is expected with alpha and a count of 4.
  EXPECT_TRUE(getFormatInfo(Format::A8).hasAlpha);
  EXPECT_FALSE(getFormatInfo(Format::L8).hasAlpha);
  EXPECT_FALSE(getFormatInfo(Format::LA8).hasAlpha);
  EXPECT_EQ(getFormatInfo(Format::RGB9E5).count, 4U);
  EXPECT_TRUE(getFormatInfo(Format::RGB9E5).hasAlpha);
  EXPECT_TRUE(getFormatInfo(Format::DEPTH).hasDepth);
  EXPECT_FALSE(getFormatInfo(Format::DEPTH).hasStencil);
  EXPECT_TRUE(getFormatInfo(Format::DEPTH_STENCIL).hasStencil);
  EXPECT_EQ(getFormatInfo(Format::BC6H_UF16).type, FormatType::UFLOAT);
  EXPECT_EQ(getFormatInfo(Format::RGB10A2UI).type, FormatType::UINT);
  EXPECT_TRUE(getFormatInfo(Format::ETC2_SRGB8_A8).hasAlpha);
}

// One formatSize call: width, height and depth in pixels, and the expected size in bytes.
struct SizeCase {
  Format format;
  uint32_t w, h, d;
  uint32_t expected;
};

// Uncompressed sizes are pixel count times bytes per pixel. Compressed sizes round width and
// height up to whole blocks, multiply by the bytes per block, and multiply by depth without
// rounding it.
TEST(GfxFormatTable, FormatSizes) {
  // DEPTH_STENCIL counts 5 bytes per pixel, so 2x2 gives 20. BC1 at 5x5 needs 2x2 blocks of 8
  // bytes, which is 32. ASTC 6x5 at 12x10x2 needs 2x2 blocks of 16 bytes in each of two slices,
  // which is 128. ASTC 12x12 at 13x13 spills over by one pixel each way and so takes four blocks,
  // 64 bytes.
  const SizeCase cases[] = {
      {Format::RGBA8, 4, 4, 1, 64},
      {Format::DEPTH_STENCIL, 2, 2, 1, 20},
      {Format::RGB8, 3, 1, 1, 9},
      {Format::RGB10A2, 2, 2, 1, 16},
      {Format::LA8, 2, 2, 1, 8},
      {Format::RGBA32F, 3, 2, 2, 192},
      {Format::BC1, 5, 5, 1, 32},
      {Format::BC4, 4, 4, 1, 8},
      {Format::BC5, 4, 4, 1, 16},
      {Format::BC7_SRGB, 8, 4, 1, 32},
      {Format::PVRTC_RGB2, 16, 4, 1, 16},
      {Format::PVRTC_RGBA4, 4, 4, 1, 8},  // one block, no minimum count
      {Format::ASTC_RGBA_6X5, 12, 10, 2, 128},
      {Format::ASTC_SRGBA_12X12, 13, 13, 1, 64},
      {Format::ASTC_RGBA_4X4, 5, 4, 1, 32},
      {Format::ETC2_RGBA8, 4, 4, 1, 16},
      {Format::ETC2_SRGB8_A8, 4, 4, 1, 16},
      {Format::ETC2_RGB8, 4, 4, 1, 8},
      {Format::EAC_RG11, 8, 4, 1, 32},
  };
  for (const auto& c : cases) {
    // The format name is streamed because the loop runs many cases through one line, and the two
    // sizes alone would not tell which case failed.
    EXPECT_EQ(formatSize(c.format, c.w, c.h, c.d), c.expected) << getFormatInfo(c.format).name;
  }
}

TEST(GfxFormatTable, BlockAlignmentAndTypeSizes) {
  using P = std::pair<uint32_t, uint32_t>;
  // The alias P is needed inside the macro: a comma between template arguments written here would
  // be taken by the preprocessor as a separator of macro arguments. An uncompressed format has a
  // block of one by one.
  EXPECT_EQ(formatAlignment(Format::RGBA8), P(1, 1));
  // The pair is block width first, then height. Blocks that are not square, such as 12x10, 10x6
  // and 8x4, would expose swapped members.
  EXPECT_EQ(formatAlignment(Format::ASTC_SRGBA_12X10), P(12, 10));
  EXPECT_EQ(formatAlignment(Format::ASTC_RGBA_10X6), P(10, 6));
  EXPECT_EQ(formatAlignment(Format::ETC2_SRGB8_A8), P(4, 4));
  EXPECT_EQ(formatAlignment(Format::PVRTC2_2BPP), P(8, 4));
  EXPECT_EQ(formatAlignment(Format::PVRTC2_4BPP), P(4, 4));
  // 117 is one past the last format, and the fallback is a block of one by one, so a caller can
  // still divide by the result.
  EXPECT_EQ(formatAlignment(static_cast<Format>(117)), P(1, 1));

  // Sizes are tightly packed at 4 bytes per component: MAT4 is 16 * 4 = 64, MAT3 is 9 * 4 = 36
  // with no row padding, MAT2X3 is 6 * 4 = 24, and BOOL3 takes 4 bytes per bool, which makes 12.
  EXPECT_EQ(getTypeSize(Type::MAT4), 64U);
  EXPECT_EQ(getTypeSize(Type::MAT3), 36U);
  EXPECT_EQ(getTypeSize(Type::MAT2X3), 24U);
  EXPECT_EQ(getTypeSize(Type::BOOL3), 12U);
  EXPECT_EQ(getTypeSize(Type::SAMPLER2D), 4U);
  // A separate sampler or texture has size 0, unlike the combined SAMPLER2D above, which counts as
  // 4. The value 46, one past SUBPASS_INPUT, gives 0 as well.
  EXPECT_EQ(getTypeSize(Type::SAMPLER), 0U);
  EXPECT_EQ(getTypeSize(Type::TEXTURE2D), 0U);
  EXPECT_EQ(getTypeSize(static_cast<Type>(46)), 0U);
}

// Returns the new seed and leaves its argument unchanged, unlike hashCombine, which updates the
// seed in place. Callers must therefore feed the result back in as the next seed.
uint32_t refCombine(uint32_t seed, uint32_t v) { return ref::combine(seed, v); }
// Takes 64-bit words, so two 32-bit fields share a word as low | high << 32. The high field must
// be widened to 64 bits before the shift, which is why the callers use ULL literals or uint64_t
// variables.
uint32_t refWords(std::initializer_list<uint64_t> words) { return ref::words(words); }

TEST(GfxHashing, CombineStepMatchesBoost) {
  for (uint32_t seed : {0U, 1U, 8U, 0xDEADBEEFU}) {
    for (uint32_t v : {0U, 7U, 0xFFFFFFFFU, 0x12345678U}) {
      // hashCombine writes to its first argument, so each value starts from a fresh copy of the
      // seed; otherwise results would chain from one inner pass to the next.
      uint32_t s = seed;
      hashCombine(s, v);
      EXPECT_EQ(s, refCombine(seed, v));
    }
  }
}

TEST(GfxHashing, SamplerKeyPacksAndUnpacks) {
  SamplerInfo def;
  // The default key adds up as LINEAR (2) for min, LINEAR << 2 = 8 for mag, and ALWAYS (7) << 16 =
  // 0x70000, which gives 0x7000A. The remaining fields are zero.
  EXPECT_EQ(hashOf(def), 0x7000AU);
  SamplerInfo s;
  s.minFilter = Filter::POINT;
  s.magFilter = Filter::ANISOTROPIC;
  s.mipFilter = Filter::LINEAR;
  s.addressU = Address::MIRROR;
  s.addressV = Address::CLAMP;
  s.addressW = Address::BORDER;
  // Anisotropy occupies bits 12 to 15, directly below the comparison function at bit 16, so 15 is
  // the largest value that fits. Filling the range shows that it does not run into its neighbour.
  s.maxAnisotropy = 15;
  s.cmpFunc = ComparisonFunc::GREATER_EQUAL;
  // Shifts bind tighter than |, so no brackets are needed. The terms add up to 0x6FE6D: 0x6D from
  // the filters and addressU, 0xE00 from the other two addresses, 0xF000 from anisotropy and
  // 0x60000 from the comparison.
  EXPECT_EQ(hashOf(s), 1U | 3U << 2 | 2U << 4 | 1U << 6 | 2U << 8 | 3U << 10 | 15U << 12 | 6U << 16);
  EXPECT_EQ(Sampler::computeHash(s), hashOf(s));

  EXPECT_TRUE(Sampler::unpackFromHash(0x7000AU) == def);
  // Every field away from its default, each in its own bit range: unpacking gives the same sampler back.
  const SamplerInfo back = Sampler::unpackFromHash(hashOf(s));
  EXPECT_EQ(back.minFilter, Filter::POINT);
  EXPECT_EQ(back.magFilter, Filter::ANISOTROPIC);
  EXPECT_EQ(back.mipFilter, Filter::LINEAR);
  EXPECT_EQ(back.addressU, Address::MIRROR);
  EXPECT_EQ(back.addressV, Address::CLAMP);
  EXPECT_EQ(back.addressW, Address::BORDER);
  EXPECT_EQ(back.maxAnisotropy, 15U);
  EXPECT_EQ(back.cmpFunc, ComparisonFunc::GREATER_EQUAL);
  EXPECT_TRUE(back == s);
  EXPECT_EQ(hashOf(back), hashOf(s));
}

TEST(GfxHashing, ViewAndAttachmentWordOrder) {
  // The expected hashes depend on the address only, so a static int can stand in for a texture or
  // a barrier. The cast pointers must not be dereferenced, as no such object lives there.
  static int textureStandIn = 0;
  static int barrierStandIn = 0;
  auto* texture = reinterpret_cast<Texture*>(&textureStandIn);
  auto* barrier = reinterpret_cast<GeneralBarrier*>(&barrierStandIn);
  const uint64_t textureWord = reinterpret_cast<uintptr_t>(texture);
  const uint64_t barrierWord = reinterpret_cast<uintptr_t>(barrier);

  TextureViewInfo v;
  v.texture = texture;
  v.type = TextureType::CUBE;
  v.format = Format::RGBA8;
  // Each remaining field gets its own number from 2 to 7, so two fields trading places would
  // change the expected words.
  v.baseLevel = 2;
  v.levelCount = 3;
  v.baseLayer = 4;
  v.layerCount = 5;
  v.basePlane = 6;
  v.planeCount = 7;
  const uint64_t cube = toNumber(TextureType::CUBE);
  // The texture address fills a word alone. After it, fields pair up low then high: type with
  // format (35 is RGBA8), then base and count for levels, layers and planes.
  EXPECT_EQ(hashOf(v), refWords({textureWord, cube | 35ULL << 32, 2ULL | 3ULL << 32, 4ULL | 5ULL << 32,
                                 6ULL | 7ULL << 32}));
  EXPECT_EQ(hashOf(v), ref::textureView(v));

  ColorAttachment c;
  c.format = Format::RGBA8;
  c.sampleCount = SampleCount::X4;
  c.loadOp = LoadOp::LOAD;
  c.storeOp = StoreOp::DISCARD;
  c.barrier = barrier;
  const uint64_t x4 = toNumber(SampleCount::X4);
  const uint64_t load = toNumber(LoadOp::LOAD);
  const uint64_t discard = toNumber(StoreOp::DISCARD);
  // Format and sample count share the first word, the load and store operations the second, and
  // the barrier address is the third.
  EXPECT_EQ(hashOf(c), refWords({35ULL | x4 << 32, load | discard << 32, barrierWord}));

  DepthStencilAttachment d;
  d.format = Format::DEPTH_STENCIL;
  d.sampleCount = SampleCount::X4;
  d.depthLoadOp = LoadOp::LOAD;
  d.depthStoreOp = StoreOp::DISCARD;
  d.stencilLoadOp = LoadOp::DISCARD;
  d.stencilStoreOp = StoreOp::STORE;
  d.barrier = barrier;
  const uint64_t ds = toNumber(Format::DEPTH_STENCIL);
  // Kept apart from the StoreOp constant called discard above, because the two enums are numbered
  // independently.
  const uint64_t loadDiscard = toNumber(LoadOp::DISCARD);
  const uint64_t store = toNumber(StoreOp::STORE);
  EXPECT_EQ(hashOf(d), refWords({ds | x4 << 32, load | discard << 32, loadDiscard | store << 32, barrierWord}));
  // Depth and stencil operations swapped give another hash: the words keep their order.
  DepthStencilAttachment swapped = d;
  // Swapping both pairs exchanges the second and third words whole. The set of words stays the
  // same, so only a hash that depends on their order can tell the two records apart.
  std::swap(swapped.depthLoadOp, swapped.stencilLoadOp);
  std::swap(swapped.depthStoreOp, swapped.stencilStoreOp);
  EXPECT_NE(hashOf(swapped), hashOf(d));
  EXPECT_FALSE(swapped == d);
}

TEST(GfxHashing, SubpassDependencyOrder) {
  static int barrierStandIn = 0;
  SubpassDependency d;
  d.srcSubpass = 1;
  d.dstSubpass = 2;
  d.generalBarrier = reinterpret_cast<GeneralBarrier*>(&barrierStandIn);
  d.prevAccesses = AccessFlagBit::TRANSFER_WRITE;
  d.nextAccesses = AccessFlagBit::FRAGMENT_SHADER_READ_TEXTURE;
  // The pointer is cut to its low 32 bits before it is mixed as x + (x >> 3). For example, 0x1000
  // becomes 0x1000 + 0x200 = 0x1200.
  auto x = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(d.generalBarrier));
  uint32_t expected = 8;
  // The destination subpass (2) is combined before the source (1), the reverse of the order in
  // which they are set above. Then come the barrier, the previous accesses 0x1000000 and the next
  // accesses 0x80.
  for (uint32_t v : {2U, 1U, x + (x >> 3), 0x1000000U, 0x80U}) expected = refCombine(expected, v);
  EXPECT_EQ(hashOf(d), expected);
  SubpassDependency reversed = d;
  std::swap(reversed.srcSubpass, reversed.dstSubpass);
  EXPECT_NE(hashOf(reversed), hashOf(d));
  EXPECT_FALSE(reversed == d);
}

// Builds a pass in which the attachments, subpasses and dependencies differ from one another, then
// checks its hash twice: against the reference helper and against the same calculation written out
// step by step.
TEST(GfxHashing, RenderPassDescriptionHash) {
  static int barrierStandIn = 0;
  RenderPassInfo info;
  info.colorAttachments.resize(2);
  info.colorAttachments[0].format = Format::RGBA8;
  info.colorAttachments[1].format = Format::RGBA16F;
  info.colorAttachments[1].loadOp = LoadOp::LOAD;
  info.depthStencilAttachment.format = Format::DEPTH_STENCIL;
  info.depthStencilResolveAttachment.format = Format::DEPTH;
  info.depthStencilResolveAttachment.barrier = reinterpret_cast<GeneralBarrier*>(&barrierStandIn);
  info.subpasses.resize(2);
  info.subpasses[0].colors = {0, 1};
  info.subpasses[0].depthStencil = 2;
  info.subpasses[1].inputs = {0};
  info.subpasses[1].resolves = {1};
  info.dependencies.resize(2);
  info.dependencies[0].dstSubpass = 1;
  info.dependencies[1].srcSubpass = 1;
  info.dependencies[1].nextAccesses = AccessFlagBit::COLOR_ATTACHMENT_WRITE;

  EXPECT_EQ(hashOf(info), ref::renderPassStatic(info));
  // Spelled out: seed 4 and five combined values.
  std::vector<uint32_t> colors;
  for (const auto& c : info.colorAttachments) colors.push_back(hashOf(c));
  // Lists are folded from seed 0, first element innermost, so the element order affects the
  // result. The list hash is then combined into the pass hash as a single value.
  const uint32_t subpasses = refCombine(refCombine(0, hashOf(info.subpasses[0])), hashOf(info.subpasses[1]));
  const uint32_t deps = refCombine(refCombine(0, hashOf(info.dependencies[0])), hashOf(info.dependencies[1]));
  uint32_t expected = 4;
  for (uint32_t v : {ref::list(colors), hashOf(info.depthStencilAttachment),
                     hashOf(info.depthStencilResolveAttachment), subpasses, deps}) {
    // The loop follows the order in which the parts are combined: colors, depth-stencil, its
    // resolve attachment, subpasses, dependencies. Rearranging the list above changes the expected
    // hash.
    expected = refCombine(expected, v);
  }
  EXPECT_EQ(hashOf(info), expected);
  // Keeps the two references from being mixed up: hashOf on the description has to match
  // renderPassStatic, and must not drift towards renderPassOwn.
  EXPECT_NE(hashOf(info), ref::renderPassOwn(info)) << "the two render-pass hashes differ";

  // Dependencies in the other order are another description.
  RenderPassInfo reordered = info;
  std::swap(reordered.dependencies[0], reordered.dependencies[1]);
  EXPECT_FALSE(reordered == info);
  EXPECT_NE(hashOf(reordered), hashOf(info));
}

TEST(GfxHashing, WordHashedRecordsFollowTheirWordLists) {
  BufferInfo b;
  b.usage = BufferUsageBit::VERTEX;
  b.memUsage = MemoryUsageBit::DEVICE;
  b.size = 256;
  b.stride = 16;
  b.flags = BufferFlagBit::ENABLE_STAGING_WRITE;
  // VERTEX (8) and DEVICE (1) share the first word, size 256 and stride 16 the second, and the
  // flags take the third with its high half zero.
  EXPECT_EQ(hashOf(b), refWords({8ULL | 1ULL << 32, 256ULL | 16ULL << 32, 1ULL}));

  // Built field by field, not copied, to show that key and equality follow from the field values
  // and not from how the record was made.
  BufferInfo fieldByField;
  fieldByField.usage = b.usage;
  fieldByField.memUsage = b.memUsage;
  fieldByField.size = b.size;
  fieldByField.stride = b.stride;
  fieldByField.flags = b.flags;
  EXPECT_EQ(hashOf(fieldByField), hashOf(b));
  EXPECT_TRUE(fieldByField == b);

  GeneralBarrierInfo g;
  g.prevAccesses = AccessFlagBit::TRANSFER_WRITE;
  g.nextAccesses = AccessFlagBit::FRAGMENT_SHADER_READ_TEXTURE;
  g.type = BarrierType::SPLIT_END;
  // The previous accesses 0x1000000 are the low half and the next accesses 0x80 the high half of
  // the first word; SPLIT_END (2) has the second word to itself.
  EXPECT_EQ(hashOf(g), refWords({0x1000000ULL | 0x80ULL << 32, 2ULL}));

  TextureInfo t;
  t.format = Format::RGBA8;
  t.width = 64;
  t.height = 32;
  // Format 35 and width 64 share the second word, and height 32 is in the low half of the third.
  // Layer count, level count, samples and depth all default to 1 and fill both halves of the next
  // two words. The last word is zero while externalRes is null.
  EXPECT_EQ(hashOf(t), refWords({1ULL, 35ULL | 64ULL << 32, 32ULL, 1ULL | 1ULL << 32, 1ULL | 1ULL << 32, 0ULL}));
}

// Each mutation changes one field; the record must then compare unequal and (for these) hash differently.
template <typename T>
void expectEveryFieldCounts(const std::vector<std::function<void(T&)>>& mutations) {
  T base;
  for (size_t i = 0; i < mutations.size(); ++i) {
    // A new default record for each mutation keeps changes from piling up, so a failure points to
    // the one field whose index is printed. A mutation must set a value other than the default, or
    // the inequality check fails.
    T other;
    mutations[i](other);
    EXPECT_FALSE(other == base) << "field " << i;
    // Both operators are called, since != could be implemented apart from == and disagree with it.
    EXPECT_TRUE(other != base) << "field " << i;
    EXPECT_NE(hashOf(other), hashOf(base)) << "field " << i;
    // The reverse direction: records that are equal must share a hash, otherwise a lookup in a
    // hashed container would miss an existing entry.
    T copy = other;
    EXPECT_TRUE(copy == other);
    EXPECT_EQ(hashOf(copy), hashOf(other));
  }
}

TEST(GfxHashing, EveryFieldTakesPartInKeys) {
  static int queueA = 0;
  static int queueB = 0;
  auto* qa = reinterpret_cast<Queue*>(&queueA);
  auto* qb = reinterpret_cast<Queue*>(&queueB);
  // The record type has to be spelled out, because a braced list of lambdas gives the compiler
  // nothing to deduce it from. POINT works for all three filters, as it differs both from LINEAR
  // and from the mip default NONE.
  expectEveryFieldCounts<SamplerInfo>({
      [](SamplerInfo& s) { s.minFilter = Filter::POINT; },
      [](SamplerInfo& s) { s.magFilter = Filter::POINT; },
      [](SamplerInfo& s) { s.mipFilter = Filter::POINT; },
      [](SamplerInfo& s) { s.addressU = Address::CLAMP; },
      [](SamplerInfo& s) { s.addressV = Address::CLAMP; },
      [](SamplerInfo& s) { s.addressW = Address::CLAMP; },
      [](SamplerInfo& s) { s.maxAnisotropy = 4; },
      [](SamplerInfo& s) { s.cmpFunc = ComparisonFunc::LESS; },
  });
  expectEveryFieldCounts<GeneralBarrierInfo>({
      [](GeneralBarrierInfo& g) { g.prevAccesses = AccessFlagBit::HOST_WRITE; },
      [](GeneralBarrierInfo& g) { g.nextAccesses = AccessFlagBit::HOST_WRITE; },
      [](GeneralBarrierInfo& g) { g.type = BarrierType::SPLIT_BEGIN; },
  });
  // The nested range counts member by member, so each of its fields has its own mutation. Source
  // and destination queues use two different addresses.
  expectEveryFieldCounts<TextureBarrierInfo>({
      [](TextureBarrierInfo& t) { t.prevAccesses = AccessFlagBit::HOST_WRITE; },
      [](TextureBarrierInfo& t) { t.nextAccesses = AccessFlagBit::HOST_WRITE; },
      [](TextureBarrierInfo& t) { t.type = BarrierType::SPLIT_BEGIN; },
      [](TextureBarrierInfo& t) { t.range.width = 4; },
      [](TextureBarrierInfo& t) { t.range.height = 4; },
      [](TextureBarrierInfo& t) { t.range.depthOrArraySize = 4; },
      [](TextureBarrierInfo& t) { t.range.firstSlice = 4; },
      [](TextureBarrierInfo& t) { t.range.numSlices = 4; },
      [](TextureBarrierInfo& t) { t.range.mipLevel = 4; },
      [](TextureBarrierInfo& t) { t.range.levelCount = 4; },
      [](TextureBarrierInfo& t) { t.range.basePlane = 4; },
      [](TextureBarrierInfo& t) { t.range.planeCount = 4; },
      [](TextureBarrierInfo& t) { t.discardContents = 1; },
      [qa](TextureBarrierInfo& t) { t.srcQueue = qa; },
      [qb](TextureBarrierInfo& t) { t.dstQueue = qb; },
  });
  expectEveryFieldCounts<BufferBarrierInfo>({
      [](BufferBarrierInfo& b) { b.prevAccesses = AccessFlagBit::HOST_WRITE; },
      [](BufferBarrierInfo& b) { b.nextAccesses = AccessFlagBit::HOST_WRITE; },
      [](BufferBarrierInfo& b) { b.type = BarrierType::SPLIT_BEGIN; },
      [](BufferBarrierInfo& b) { b.offset = 16; },
      [](BufferBarrierInfo& b) { b.size = 16; },
      [](BufferBarrierInfo& b) { b.discardContents = 1; },
      [qa](BufferBarrierInfo& b) { b.srcQueue = qa; },
      [qb](BufferBarrierInfo& b) { b.dstQueue = qb; },
  });
  // The static queueA can be used in a lambda without a capture, whereas the local pointers qa and
  // qb have to be captured.
  expectEveryFieldCounts<TextureInfo>({
      [](TextureInfo& t) { t.type = TextureType::CUBE; },
      [](TextureInfo& t) { t.usage = TextureUsageBit::SAMPLED; },
      [](TextureInfo& t) { t.format = Format::RGBA8; },
      [](TextureInfo& t) { t.width = 2; },
      [](TextureInfo& t) { t.height = 2; },
      [](TextureInfo& t) { t.flags = TextureFlagBit::LAZILY_ALLOCATED; },
      [](TextureInfo& t) { t.layerCount = 2; },
      [](TextureInfo& t) { t.levelCount = 2; },
      [](TextureInfo& t) { t.samples = SampleCount::X4; },
      [](TextureInfo& t) { t.depth = 2; },
      [](TextureInfo& t) { t.externalRes = &queueA; },
  });
  expectEveryFieldCounts<BufferInfo>({
      [](BufferInfo& b) { b.usage = BufferUsageBit::INDEX; },
      [](BufferInfo& b) { b.memUsage = MemoryUsageBit::HOST; },
      [](BufferInfo& b) { b.size = 4; },
      [](BufferInfo& b) { b.stride = 4; },
      [](BufferInfo& b) { b.flags = BufferFlagBit::ENABLE_STAGING_WRITE; },
  });
  // The two statics are reused under other pointer types. That works because only a non-null
  // address is needed here and nothing reads through it.
  auto* barrier = reinterpret_cast<GeneralBarrier*>(&queueA);
  auto* texture = reinterpret_cast<Texture*>(&queueB);
  expectEveryFieldCounts<ColorAttachment>({
      [](ColorAttachment& c) { c.format = Format::RGBA8; },
      [](ColorAttachment& c) { c.sampleCount = SampleCount::X4; },
      [](ColorAttachment& c) { c.loadOp = LoadOp::LOAD; },
      [](ColorAttachment& c) { c.storeOp = StoreOp::DISCARD; },
      [barrier](ColorAttachment& c) { c.barrier = barrier; },
  });
  expectEveryFieldCounts<DepthStencilAttachment>({
      [](DepthStencilAttachment& d) { d.format = Format::DEPTH; },
      [](DepthStencilAttachment& d) { d.sampleCount = SampleCount::X4; },
      [](DepthStencilAttachment& d) { d.depthLoadOp = LoadOp::LOAD; },
      [](DepthStencilAttachment& d) { d.depthStoreOp = StoreOp::DISCARD; },
      [](DepthStencilAttachment& d) { d.stencilLoadOp = LoadOp::LOAD; },
      [](DepthStencilAttachment& d) { d.stencilStoreOp = StoreOp::DISCARD; },
      [barrier](DepthStencilAttachment& d) { d.barrier = barrier; },
  });
  expectEveryFieldCounts<TextureViewInfo>({
      [texture](TextureViewInfo& v) { v.texture = texture; },
      [](TextureViewInfo& v) { v.type = TextureType::CUBE; },
      [](TextureViewInfo& v) { v.format = Format::RGBA8; },
      [](TextureViewInfo& v) { v.baseLevel = 1; },
      [](TextureViewInfo& v) { v.levelCount = 2; },
      [](TextureViewInfo& v) { v.baseLayer = 1; },
      [](TextureViewInfo& v) { v.layerCount = 2; },
      [](TextureViewInfo& v) { v.basePlane = 1; },
      [](TextureViewInfo& v) { v.planeCount = 2; },
  });
  expectEveryFieldCounts<SubpassDependency>({
      [](SubpassDependency& d) { d.srcSubpass = 1; },
      [](SubpassDependency& d) { d.dstSubpass = 1; },
      [barrier](SubpassDependency& d) { d.generalBarrier = barrier; },
      [](SubpassDependency& d) { d.prevAccesses = AccessFlagBit::HOST_WRITE; },
      [](SubpassDependency& d) { d.nextAccesses = AccessFlagBit::HOST_WRITE; },
  });
  // Growing a list to one default element must already change key and equality, so the length
  // counts even when no field has been set. The last mutation checks that a barrier nested in an
  // attachment reaches the hash of the whole pass.
  expectEveryFieldCounts<RenderPassInfo>({
      [](RenderPassInfo& r) { r.colorAttachments.resize(1); },
      [](RenderPassInfo& r) { r.depthStencilAttachment.format = Format::DEPTH; },
      [](RenderPassInfo& r) { r.depthStencilResolveAttachment.format = Format::DEPTH; },
      [](RenderPassInfo& r) { r.subpasses.resize(1); },
      [](RenderPassInfo& r) { r.dependencies.resize(1); },
      [barrier](RenderPassInfo& r) { r.depthStencilAttachment.barrier = barrier; },
  });
}

// shadingRate is left out of both equality and hash. The two must stay in step: if only the hash
// used it, records that compare equal could have different hashes.
TEST(GfxHashing, SubpassIgnoresShadingRate) {
  SubpassInfo a;
  a.colors = {0, 1};
  a.depthStencil = 2;
  SubpassInfo b = a;
  b.shadingRate = 5;
  EXPECT_TRUE(a == b);
  EXPECT_EQ(hashOf(a), hashOf(b));
  b.colors = {1, 0};
  EXPECT_FALSE(a == b);
  EXPECT_NE(hashOf(a), hashOf(b));

  uint32_t expected = 8;
  // Seed 8 takes eight values. An empty list adds 0 but is still combined, so it keeps its
  // position. The color list {0, 1} folds from seed 0 into second place, 2 is the depthStencil
  // index, and all ones is the unset depthStencilResolve.
  for (uint32_t list : {0U, refCombine(refCombine(0, 0), 1), 0U, 0U, 2U, 0xFFFFFFFFU, 0U, 0U}) {
    expected = refCombine(expected, list);
  }
  EXPECT_EQ(hashOf(a), expected);
}

TEST(GfxHashing, RenderPassInfoHashCountsDependencies) {
  RenderPassInfo a;
  a.colorAttachments.resize(1);
  a.colorAttachments[0].format = Format::RGBA8;
  a.subpasses.resize(1);
  a.subpasses[0].colors = {0};
  RenderPassInfo b = a;
  // The extra dependency is the only difference from the first record, so the unequal hashes below
  // can come from nowhere else.
  b.dependencies.resize(1);
  b.dependencies[0].dstSubpass = 1;
  EXPECT_FALSE(a == b);
  EXPECT_NE(hashOf(a), hashOf(b));
  RenderPassInfo c = a;
  EXPECT_TRUE(a == c);
  EXPECT_EQ(hashOf(a), hashOf(c));
}

TEST(GfxHashing, AttributeListHash) {
  // An empty list hashes to plain 0, not to a seed.
  EXPECT_EQ(hashAttributes({}), 0U);
  AttributeList attrs(1);
  attrs[0].name = "a_\xC3";  // a byte above 0x7F is widened as a signed value
  attrs[0].format = Format::RGB32F;
  attrs[0].isNormalized = true;
  attrs[0].stream = 1;
  attrs[0].location = 2;
  uint32_t nameHash = 0;
  for (char c : attrs[0].name) {
    // Whether plain char is signed depends on the platform, so the byte goes through int8_t first.
    // 0xC3 becomes -61 and widens to 0xFFFFFFC3, whereas an unsigned char would give 0xC3 and
    // another hash.
    nameHash = refCombine(nameHash, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c))));
  }
  uint32_t expected = 6;
  // With seed 6 the order is name hash, format (32 is RGB32F), normalized, stream, instanced,
  // location. The 0 is the instanced flag, which the check below turns on.
  for (uint32_t v : {nameHash, 32U, 1U, 1U, 0U, 2U}) expected = refCombine(expected, v);
  EXPECT_EQ(hashAttributes(attrs), expected);
  AttributeList instanced = attrs;
  instanced[0].isInstanced = true;
  EXPECT_NE(hashAttributes(instanced), hashAttributes(attrs));
}

TEST(GfxEquality, ColorsCompareBitForBit) {
  Color a{0.F, 1.F, 0.5F, 1.F};
  Color b = a;
  // Negative zero equals zero in float arithmetic but has its sign bit set, so a bitwise
  // comparison sees two different colors.
  b.x = -0.F;
  EXPECT_FALSE(a == b);
  // NaN is unequal to itself in float arithmetic, so this passes only when bits are compared. A
  // color holding NaN can therefore still be matched with itself.
  Color n{std::nanf(""), 0.F, 0.F, 0.F};
  EXPECT_TRUE(n == n);
  Viewport v1;
  Viewport v2;
  v2.minDepth = -0.F;
  EXPECT_FALSE(v1 == v2);
  Rect r1{1, 2, 3, 4};
  Rect r2{1, 2, 3, 5};
  EXPECT_FALSE(r1 == r2);
  // The outer parentheses keep the commas of the braced list from splitting the macro arguments.
  EXPECT_TRUE(r1 == Rect({1, 2, 3, 4}));
}

// ---- access flags

struct BufferAccessCase {
  // Raw masks, cast to the enums at the call so that a case can hold combinations without an
  // enumerator. Access is 1 for read, 2 for write and 3 for both. An expected value of all ones
  // means the combination is rejected.
  uint32_t usage, access, stages, expected;
};

TEST(GfxAccessFlags, BufferRules) {
  // Usage 0 gives 0x40000 in both of its cases, whatever the access and stages. Usage 0x10 with
  // read access and stage bit 0 is accepted but meets no rule, so it yields 0, which is a
  // different answer from the all-ones rejection.
  const BufferAccessCase cases[] = {
      {0x0, 1, 0x1, 0x40000},      {0x0, 3, 0x3F, 0x40000},    {0x3, 1, 0, 0xFFFFFFFF},
      {0x1, 1, 0, 0x10000},        {0x2, 2, 0, 0x1000000},     {0x4, 1, 0x1, 0x10},
      {0x10, 1, 0x1, 0},           {0x40, 2, 0x1, 0xFFFFFFFF}, {0x18, 1, 0x1, 0xFFFFFFFF},
      {0x1, 2, 0, 0xFFFFFFFF},     {0x2, 1, 0, 0xFFFFFFFF},    {0x40, 1, 0, 0xFFFFFFFF},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toNumber(getAccessFlags(static_cast<BufferUsageBit>(c.usage), static_cast<MemoryAccessBit>(c.access),
                                      static_cast<ShaderStageFlagBit>(c.stages))),
              c.expected)
        << std::hex << "usage 0x" << c.usage << " access " << c.access << " stages 0x" << c.stages;
  }
}

struct TextureAccessCase {
  uint32_t usage, mem, access, stages, expected;
};

TEST(GfxAccessFlags, TextureRules) {
  // Usage 0x20 with access 3 and stage 0x10 becomes key bits 0x10, 0x180000 and 0x2000. These meet
  // rows 0x182010 and 0x102010, whose results 0x400 and 0x100000 join to 0x100400. With read
  // access only, both rows lack bit 0x100000 and the result is 0.
  const TextureAccessCase cases[] = {
      {0x3, 1, 1, 0x1, 0xFFFFFFFF},   {0x4, 1, 1, 0x10, 0xFFFFFFFF},  {0x10, 1, 1, 0x1, 0x10},
      {0x10, 1, 1, 0x10, 0x80},       {0x10, 1, 2, 0x10, 0xFFFFFFFF}, {0x10, 1, 3, 0x10, 0xFFFFFFFF},
      {0x20, 1, 3, 0x10, 0x100400},   {0x20, 1, 1, 0x10, 0},          {0x1, 1, 1, 0, 0xFFFFFFFF},
      {0x0, 2, 1, 0, 0x20000},        {0x0, 2, 2, 0, 0x4000000},      {0x48, 1, 1, 0x1, 0xFFFFFFFF},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toNumber(getAccessFlags(static_cast<TextureUsageBit>(c.usage), static_cast<MemoryUsageBit>(c.mem),
                                      static_cast<MemoryAccessBit>(c.access),
                                      static_cast<ShaderStageFlagBit>(c.stages))),
              c.expected)
        << std::hex << "usage 0x" << c.usage << " mem " << c.mem << " access " << c.access << " stages 0x"
        << c.stages;
  }
}

// The rule tables, row by row. Each row is reached from the arguments that set exactly its required key bits
// (plus, for some texture rows, the bits the reject rules ask for), so a wrong mask, result or exclusion in
// the engine's tables shows up on its own row. Key layout: bits 1-8 usage (a texture's common usage d),
// bits 9-14 stages, bits 17-18 a texture's memory usage, bits 19-20 access.

struct BufferArgs {
  uint32_t usage, access, stages;
};

// Undoes the key packing. For 0x00090208, bit 3 gives usage 0x4, bit 9 gives stages 0x1 and bit 19
// gives access 1. Bit 16 is dropped, as no argument sets it.
BufferArgs bufferArgsFor(uint32_t keyBits) {
  return {(keyBits >> 1) & 0xFFU, (keyBits >> 19) & 3U, (keyBits >> 9) & 0x3FU};
}

uint32_t bufferFlags(const BufferArgs& a) {
  return toNumber(getAccessFlags(static_cast<BufferUsageBit>(a.usage), static_cast<MemoryAccessBit>(a.access),
                                 static_cast<ShaderStageFlagBit>(a.stages)));
}

// A rule adds its result when all the required key bits are set and none of the excluded ones are.
// Several rules can match the same key, and their results are joined.
struct BufferRow {
  uint32_t required, excluded, result;
};

// Row 0x00092008, for example, stands for usage 0x4, stage 0x10 and read access, and yields 0x80
// unless key bit 0x40, which is usage 0x20, is set too.
const BufferRow kBufferRows[] = {
    {0x00090208, 0, 0x10},      {0x00180210, 0, 0x20},      {0x00092008, 0x40, 0x80},
    {0x000920A0, 0, 0x100},     {0x000920C0, 0, 0x200},     {0x00182010, 0x100, 0x400},
    {0x00090048, 0, 0x1000},    {0x00094008, 0x40, 0x4000}, {0x00184010, 0x8, 0x8000},
    {0x00080002, 0, 0x10000},   {0x00100210, 0, 0x80000},   {0x00102010, 0, 0x100000},
    {0x00112020, 0, 0x200000},  {0x00132040, 0, 0x400000},  {0x00104010, 0, 0x800000},
    {0x00100004, 0, 0x1000000},
};

// Key bits a caller controls: usage, stages and access (bits 16 and 17 of a buffer key are fixed).
constexpr uint32_t kBufferArgumentBits = 0x1FEU | 0x7E00U | 0x180000U;

TEST(GfxAccessFlags, EveryBufferRowSetsItsBit) {
  for (const auto& row : kBufferRows) {
    const BufferArgs args = bufferArgsFor(row.required);
    const uint32_t got = bufferFlags(args);
    // The rejection value has all bits set and would pass the masked check below for any row, so
    // it must be ruled out first.
    ASSERT_NE(got, 0xFFFFFFFFU) << std::hex << "row 0x" << row.required;
    // Only the row's own bit is compared, since other rows may match as well: the arguments for
    // 0x00182010 also meet 0x00102010.
    EXPECT_EQ(got & row.result, row.result) << std::hex << "row 0x" << row.required << " gave 0x" << got;

    // Without any one of its required bits the row gives nothing.
    for (uint32_t b = 1; b != 0; b <<= 1) {
      // Fixed key bits are skipped because no argument carries them: clearing one would repeat the
      // same call and the row would still match. The loop ends when the unsigned shift pushes the
      // bit out and leaves 0.
      if (!(row.required & b & kBufferArgumentBits)) continue;
      const uint32_t without = bufferFlags(bufferArgsFor(row.required & ~b));
      if (without == 0xFFFFFFFFU) continue;  // the remaining arguments are a rejected combination
      EXPECT_EQ(without & row.result, 0U) << std::hex << "row 0x" << row.required << " without bit 0x" << b;
    }
  }
}

TEST(GfxAccessFlags, ExcludedBitsSuppressTheirBufferRows) {
  // Counts the rows really tested, so the test cannot pass by skipping everything.
  int checked = 0;
  for (const auto& row : kBufferRows) {
    if (!row.excluded) continue;
    // Bit 8 of the key is usage bit 7, beyond the defined usages; the key still honours it.
    const uint32_t got = bufferFlags(bufferArgsFor(row.required | row.excluded));
    ASSERT_NE(got, 0xFFFFFFFFU) << std::hex << "row 0x" << row.required;
    // Other results may still appear. Row 0x00092008 with 0x40 added also meets row 0x00090048, so
    // 0x1000 can be set while 0x80 must not be.
    EXPECT_EQ(got & row.result, 0U) << std::hex << "row 0x" << row.required << " with excluded 0x" << row.excluded;
    ++checked;
  }
  // This is the number of rows with an excluded mask, and it has to change together with the
  // table.
  EXPECT_EQ(checked, 4);
}

struct TextureArgs {
  uint32_t usage, mem, access, stages;
};

// Inverse of the common usage: which texture usage bit lands on each key bit 1-7.
TextureArgs textureArgsFor(uint32_t keyBits) {
  // Indexed by key bit, with entry 0 unused. Texture usage bits are not in key order: key bit 3
  // comes from usage 0x10 and key bit 5 from usage 0x4, so a plain shift as in bufferArgsFor would
  // not do.
  static const uint32_t kUsageOfKeyBit[8] = {0, 0x1, 0x2, 0x10, 0x20, 0x4, 0x8, 0x40};
  TextureArgs a{0, (keyBits >> 17) & 3U, (keyBits >> 19) & 3U, (keyBits >> 9) & 0x3FU};
  for (uint32_t k = 1; k < 8; ++k) {
    if (keyBits & (1U << k)) a.usage |= kUsageOfKeyBit[k];
  }
  return a;
}

uint32_t textureFlags(const TextureArgs& a) {
  return toNumber(getAccessFlags(static_cast<TextureUsageBit>(a.usage), static_cast<MemoryUsageBit>(a.mem),
                                 static_cast<MemoryAccessBit>(a.access), static_cast<ShaderStageFlagBit>(a.stages)));
}

// Works like BufferRow, without exclusions. Rows marked onPartialKey depend on memory usage and
// access alone.
struct TextureRow {
  uint32_t required;
  bool onPartialKey;
  uint32_t result;
  uint32_t extra;  // key bits the reject rules need besides the required ones
};

// Sampled and storage usage need stage bit 0 (key bit 9); transfer usage needs read-and-write access.
const TextureRow kTextureRows[] = {
    {0x00090208, false, 0x10, 0},          {0x00180210, false, 0x20, 0},
    {0x00092008, false, 0x80, 0},          {0x00182010, false, 0x400, 0},
    {0x00090048, false, 0x1000, 0x200},    {0x00094008, false, 0x4000, 0},
    {0x00184010, false, 0x8000, 0},        {0x00080002, false, 0x10000, 0x100000},
    {0x000C0000, true, 0x20000, 0},        {0x00100210, false, 0x80000, 0},
    {0x00102010, false, 0x100000, 0},      {0x00112020, false, 0x200000, 0x200},
    {0x00132040, false, 0x400000, 0x200},  {0x00104010, false, 0x800000, 0},
    {0x00100004, false, 0x1000000, 0x80000}, {0x00140000, true, 0x4000000, 0},
};

// Usage, stages, memory usage and access. Bit 16 is left out because no argument controls it, so
// it cannot be switched off in the loop below.
constexpr uint32_t kTextureArgumentBits = 0xFEU | 0x7E00U | 0x60000U | 0x180000U;

TEST(GfxAccessFlags, EveryTextureRowSetsItsBit) {
  for (const auto& row : kTextureRows) {
    // The required bits alone can be a rejected combination. Row 0x00080002 is a transfer source
    // with read access only, and the extra 0x100000 raises its access to read and write, which is
    // accepted.
    const uint32_t keyBits = row.required | row.extra;
    const uint32_t got = textureFlags(textureArgsFor(keyBits));
    ASSERT_NE(got, 0xFFFFFFFFU) << std::hex << "row 0x" << row.required;
    EXPECT_EQ(got & row.result, row.result) << std::hex << "row 0x" << row.required << " gave 0x" << got;

    for (uint32_t b = 1; b != 0; b <<= 1) {
      if (!(row.required & b & kTextureArgumentBits)) continue;
      // The extra bits stay set while one required bit is removed, which keeps more of the reduced
      // calls clear of the reject rules.
      const uint32_t without = textureFlags(textureArgsFor(keyBits & ~b));
      if (without == 0xFFFFFFFFU) continue;
      EXPECT_EQ(without & row.result, 0U) << std::hex << "row 0x" << row.required << " without bit 0x" << b;
    }
    if (row.onPartialKey) {
      // Rules on the partial key ignore usage and stages entirely.
      TextureArgs busy = textureArgsFor(keyBits);
      // Adds a usage and all six stage bits while memory usage and access stay as they were.
      // Further rows may match now, so the check below again looks only at this row's bit.
      busy.usage = 0x20;
      busy.stages = 0x3F;
      const uint32_t withUse = textureFlags(busy);
      ASSERT_NE(withUse, 0xFFFFFFFFU);
      EXPECT_EQ(withUse & row.result, row.result) << std::hex << "row 0x" << row.required;
    }
  }
}

// Pairs a rejected call with a close accepted one, so that a failure can be tied to the named rule
// and not to some other part of the arguments.
struct RejectCase {
  const char* rule;
  TextureArgs rejected;
  TextureArgs accepted;  // the nearest arguments that pass every rule
};

TEST(GfxAccessFlags, TextureRejectRules) {
  // The masks in the rule names refer to the common usage d, not to the raw usage. Usage 0x30 maps
  // to key bits 3 and 4, so d is 0x18. Usage 0xC maps to bits 5 and 6, so d is 0x60, which is
  // above 0x3F.
  const RejectCase cases[] = {
      {"write access to a colour attachment", {0x10, 1, 2, 0x1}, {0x10, 1, 1, 0x1}},
      {"sampled without stage bit 0", {0x4, 1, 1, 0x10}, {0x4, 1, 1, 0x11}},
      {"colour and depth-stencil attachment, (d & 0x18) == 0x18", {0x30, 1, 1, 0x1}, {0x20, 1, 1, 0x1}},
      {"transfer source read only", {0x1, 0, 1, 0}, {0x1, 0, 3, 0}},
      {"transfer destination, access without bit 1 cleared to 0", {0x2, 0, 2, 0}, {0x2, 0, 3, 0}},
      {"transfer destination, no access", {0x2, 0, 0, 0}, {0x2, 0, 1, 0}},
      {"both transfer bits", {0x3, 0, 3, 0}, {0x1, 0, 3, 0}},
      // Sampled with storage trips both the storage rule and the d > 0x3F rule for sampled usage.
      {"sampled storage, d > 0x3F", {0xC, 0, 1, 0x1}, {0x8, 0, 1, 0x1}},
      {"storage with input attachment", {0x48, 0, 1, 0x1}, {0x40, 0, 1, 0x1}},
      {"input attachment with sampled", {0x44, 0, 1, 0x1}, {0x40, 0, 1, 0x1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(textureFlags(c.rejected), 0xFFFFFFFFU) << c.rule;
    // Accepted means only that the result is not all ones. It may well be 0, as for depth-stencil
    // usage 0x20 with read access, so no exact value is expected here.
    EXPECT_NE(textureFlags(c.accepted), 0xFFFFFFFFU) << c.rule;
  }
}

struct BufferRejectCase {
  const char* rule;
  BufferArgs rejected;
  BufferArgs accepted;
};

TEST(GfxAccessFlags, BufferRejectRules) {
  // Each rejected call is chosen to avoid the other rules. Usage 0x50 masked with 0x70 is 0x50,
  // not 0x40, so only its missing read access counts. Usage 0x3 is tried with access 0, which
  // keeps the transfer read and write rules out of it.
  const BufferRejectCase cases[] = {
      {"indirect without read access", {0x50, 2, 0x1}, {0x50, 1, 0x1}},
      {"vertex and uniform", {0x18, 1, 0x1}, {0x8, 1, 0x1}},
      {"transfer source written", {0x1, 2, 0}, {0x1, 1, 0}},
      {"transfer destination read", {0x2, 1, 0}, {0x2, 2, 0}},
      {"indirect alone, (usage & 0x70) == 0x40", {0x40, 1, 0}, {0x60, 1, 0}},
      {"both transfer bits", {0x3, 0, 0}, {0x1, 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bufferFlags(c.rejected), 0xFFFFFFFFU) << c.rule;
    EXPECT_NE(bufferFlags(c.accepted), 0xFFFFFFFFU) << c.rule;
  }
}

}  // namespace
}  // namespace gfx
}  // namespace qn
