// Record defaults, format and type tables, description hashing and equality, access-flag derivation.
#include <gtest/gtest.h>

#include <boost/container_hash/hash.hpp>
#include <functional>

#include "renderer/gfx-base/GFXDef.h"

namespace qn {
namespace gfx {
namespace {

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
  EXPECT_EQ(v.levelCount, 1U);
  EXPECT_EQ(v.layerCount, 1U);
  EXPECT_EQ(v.planeCount, 1U);

  SamplerInfo s;
  EXPECT_EQ(s.minFilter, Filter::LINEAR);
  EXPECT_EQ(s.magFilter, Filter::LINEAR);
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
  ASSERT_EQ(p.blendState.targets.size(), 1U);
  EXPECT_EQ(p.blendState.targets[0].blendColorMask, ColorMask::ALL);

  DeviceCaps caps;
  EXPECT_EQ(caps.uboOffsetAlignment, 1U);
  EXPECT_EQ(caps.maxTextureSize, 0U);
  EXPECT_FLOAT_EQ(caps.clipSpaceMinZ, -1.F);
  BindingMappingInfo b;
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

TEST(GfxRecordDefaults, BlendStateTargetsGrowResetAndDestroy) {
  BlendState state;
  BlendTarget t;
  t.blend = 1;
  t.blendSrc = BlendFactor::SRC_ALPHA;
  state.setTarget(3, t);
  ASSERT_EQ(state.targets.size(), 4U);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(state.targets[i].blend, 0U) << i;
  EXPECT_EQ(state.targets[3].blendSrc, BlendFactor::SRC_ALPHA);
  state.isA2C = 1;
  state.reset();
  EXPECT_EQ(state.isA2C, 0U);
  ASSERT_EQ(state.targets.size(), 1U);
  EXPECT_EQ(state.targets[0].blend, 0U);
  state.destroy();
  EXPECT_TRUE(state.targets.empty());
}

TEST(GfxEnums, NumberingOfFormatsAndBits) {
  EXPECT_EQ(toNumber(Format::ETC2_RGBA8), 77U);
  EXPECT_EQ(toNumber(Format::ETC2_SRGB8_A8), 78U);
  EXPECT_EQ(toNumber(Format::ASTC_RGBA_4X4), 89U);
  EXPECT_EQ(toNumber(Format::ASTC_SRGBA_12X12), 116U);
  EXPECT_EQ(FORMAT_COUNT, 117U);
  EXPECT_EQ(toNumber(Type::SUBPASS_INPUT), 45U);
  EXPECT_EQ(toNumber(ObjectType::BUFFER_BARRIER), 18U);
  EXPECT_EQ(toNumber(PrimitiveMode::TRIANGLE_STRIP), 8U);
  EXPECT_EQ(toNumber(TextureUsageBit::SAMPLED | TextureUsageBit::COLOR_ATTACHMENT), 0x14U);
  // Unlisted values pass through unchanged.
  EXPECT_EQ(toNumber(static_cast<BlendFactor>(200)), 200U);
}

TEST(GfxFormatTable, RowsMatchTheirFormats) {
  for (uint32_t i = 0; i < FORMAT_COUNT; ++i) {
    const FormatInfo& info = GFX_FORMAT_INFOS[i];
    EXPECT_FALSE(info.name.empty()) << i;
    // Compressed rows are exactly 56..116.
    EXPECT_EQ(info.isCompressed, i >= 56) << info.name;
  }
  EXPECT_EQ(GFX_FORMAT_INFOS[35].name, "RGBA8");
  EXPECT_EQ(GFX_FORMAT_INFOS[116].name, "ASTC_SRGBA_12X12");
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

struct SizeCase {
  Format format;
  uint32_t w, h, d;
  uint32_t expected;
};

TEST(GfxFormatTable, FormatSizes) {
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
    EXPECT_EQ(formatSize(c.format, c.w, c.h, c.d), c.expected) << getFormatInfo(c.format).name;
  }
}

TEST(GfxFormatTable, BlockAlignmentAndTypeSizes) {
  using P = std::pair<uint32_t, uint32_t>;
  EXPECT_EQ(formatAlignment(Format::RGBA8), P(1, 1));
  EXPECT_EQ(formatAlignment(Format::ASTC_SRGBA_12X10), P(12, 10));
  EXPECT_EQ(formatAlignment(Format::ASTC_RGBA_10X6), P(10, 6));
  EXPECT_EQ(formatAlignment(Format::ETC2_SRGB8_A8), P(4, 4));
  EXPECT_EQ(formatAlignment(Format::PVRTC2_2BPP), P(8, 4));
  EXPECT_EQ(formatAlignment(Format::PVRTC2_4BPP), P(4, 4));
  EXPECT_EQ(formatAlignment(static_cast<Format>(117)), P(1, 1));

  EXPECT_EQ(getTypeSize(Type::MAT4), 64U);
  EXPECT_EQ(getTypeSize(Type::MAT3), 36U);
  EXPECT_EQ(getTypeSize(Type::MAT2X3), 24U);
  EXPECT_EQ(getTypeSize(Type::BOOL3), 12U);
  EXPECT_EQ(getTypeSize(Type::SAMPLER2D), 4U);
  EXPECT_EQ(getTypeSize(Type::SAMPLER), 0U);
  EXPECT_EQ(getTypeSize(Type::TEXTURE2D), 0U);
  EXPECT_EQ(getTypeSize(static_cast<Type>(46)), 0U);
}

// Reference for the combining step: Boost's 32-bit murmur combine.
uint32_t refCombine(uint32_t seed, uint32_t v) {
  boost::hash_detail::hash_combine_impl(seed, v);
  return seed;
}

uint32_t refWords(std::initializer_list<uint64_t> words) {
  uint32_t seed = 0;
  for (uint64_t w : words) {
    auto hi = static_cast<uint32_t>(w >> 32);
    auto lo = static_cast<uint32_t>(w);
    seed = refCombine(seed, hi ^ (lo + (hi << 6) + (hi >> 2)));
  }
  return seed;
}

TEST(GfxHashing, CombineStepMatchesBoost) {
  for (uint32_t seed : {0U, 1U, 8U, 0xDEADBEEFU}) {
    for (uint32_t v : {0U, 7U, 0xFFFFFFFFU, 0x12345678U}) {
      uint32_t s = seed;
      hashCombine(s, v);
      EXPECT_EQ(s, refCombine(seed, v));
    }
  }
}

TEST(GfxHashing, SamplerKeyPacksAndUnpacks) {
  SamplerInfo def;
  EXPECT_EQ(hashOf(def), 0x7000AU);
  SamplerInfo s;
  s.minFilter = Filter::POINT;
  s.magFilter = Filter::ANISOTROPIC;
  s.mipFilter = Filter::LINEAR;
  s.addressU = Address::MIRROR;
  s.addressV = Address::CLAMP;
  s.addressW = Address::BORDER;
  s.maxAnisotropy = 15;
  s.cmpFunc = ComparisonFunc::GREATER_EQUAL;
  EXPECT_EQ(hashOf(s), 1U | 3U << 2 | 2U << 4 | 1U << 6 | 2U << 8 | 3U << 10 | 15U << 12 | 6U << 16);
}

TEST(GfxHashing, WordHashedRecordsFollowTheirWordLists) {
  BufferInfo b;
  b.usage = BufferUsageBit::VERTEX;
  b.memUsage = MemoryUsageBit::DEVICE;
  b.size = 256;
  b.stride = 16;
  b.flags = BufferFlagBit::ENABLE_STAGING_WRITE;
  EXPECT_EQ(hashOf(b), refWords({8ULL | 1ULL << 32, 256ULL | 16ULL << 32, 1ULL}));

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
  EXPECT_EQ(hashOf(g), refWords({0x1000000ULL | 0x80ULL << 32, 2ULL}));

  TextureInfo t;
  t.format = Format::RGBA8;
  t.width = 64;
  t.height = 32;
  EXPECT_EQ(hashOf(t), refWords({1ULL, 35ULL | 64ULL << 32, 32ULL, 1ULL | 1ULL << 32, 1ULL | 1ULL << 32, 0ULL}));
}

// Each mutation changes one field; the record must then compare unequal and (for these) hash differently.
template <typename T>
void expectEveryFieldCounts(const std::vector<std::function<void(T&)>>& mutations) {
  T base;
  for (size_t i = 0; i < mutations.size(); ++i) {
    T other;
    mutations[i](other);
    EXPECT_FALSE(other == base) << "field " << i;
    EXPECT_TRUE(other != base) << "field " << i;
    EXPECT_NE(hashOf(other), hashOf(base)) << "field " << i;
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
  expectEveryFieldCounts<ColorAttachment>({
      [](ColorAttachment& c) { c.format = Format::RGBA8; },
      [](ColorAttachment& c) { c.sampleCount = SampleCount::X4; },
      [](ColorAttachment& c) { c.loadOp = LoadOp::LOAD; },
      [](ColorAttachment& c) { c.storeOp = StoreOp::DISCARD; },
  });
  expectEveryFieldCounts<SubpassDependency>({
      [](SubpassDependency& d) { d.srcSubpass = 1; },
      [](SubpassDependency& d) { d.dstSubpass = 1; },
      [](SubpassDependency& d) { d.prevAccesses = AccessFlagBit::HOST_WRITE; },
      [](SubpassDependency& d) { d.nextAccesses = AccessFlagBit::HOST_WRITE; },
  });
}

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
  b.dependencies.resize(1);
  b.dependencies[0].dstSubpass = 1;
  EXPECT_FALSE(a == b);
  EXPECT_NE(hashOf(a), hashOf(b));
  RenderPassInfo c = a;
  EXPECT_TRUE(a == c);
  EXPECT_EQ(hashOf(a), hashOf(c));
}

TEST(GfxHashing, AttributeListHash) {
  EXPECT_EQ(hashAttributes({}), 0U);
  AttributeList attrs(1);
  attrs[0].name = "a_\xC3";  // a byte above 0x7F is widened as a signed value
  attrs[0].format = Format::RGB32F;
  attrs[0].isNormalized = true;
  attrs[0].stream = 1;
  attrs[0].location = 2;
  uint32_t nameHash = 0;
  for (char c : attrs[0].name) {
    nameHash = refCombine(nameHash, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c))));
  }
  uint32_t expected = 6;
  for (uint32_t v : {nameHash, 32U, 1U, 1U, 0U, 2U}) expected = refCombine(expected, v);
  EXPECT_EQ(hashAttributes(attrs), expected);
  AttributeList instanced = attrs;
  instanced[0].isInstanced = true;
  EXPECT_NE(hashAttributes(instanced), hashAttributes(attrs));
}

TEST(GfxEquality, ColorsCompareBitForBit) {
  Color a{0.F, 1.F, 0.5F, 1.F};
  Color b = a;
  b.x = -0.F;
  EXPECT_FALSE(a == b);
  Color n{std::nanf(""), 0.F, 0.F, 0.F};
  EXPECT_TRUE(n == n);
  Viewport v1;
  Viewport v2;
  v2.minDepth = -0.F;
  EXPECT_FALSE(v1 == v2);
  Rect r1{1, 2, 3, 4};
  Rect r2{1, 2, 3, 5};
  EXPECT_FALSE(r1 == r2);
  EXPECT_TRUE(r1 == Rect({1, 2, 3, 4}));
}

// ---- access flags

struct BufferAccessCase {
  uint32_t usage, access, stages, expected;
};

TEST(GfxAccessFlags, BufferRules) {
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

}  // namespace
}  // namespace gfx
}  // namespace qn
