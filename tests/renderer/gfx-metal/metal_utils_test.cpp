// Conversions and feature queries of the Metal back end.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "MetalDeviceRig.h"
#include "renderer/gfx-metal/MTLUtils.h"

namespace qn {
namespace gfx {
namespace {

// Pins the Metal back end's conversions to literal expected values: row sizes, format and
// enumeration mappings, feature set names with their families, and the widening of three-channel
// texels. The tests share no state and each calls static MTLUtils functions directly. Where a
// format or mode has no Metal counterpart, a test checks both the fallback value and the logged
// text, so its LogCapture has to exist before the call it observes.
TEST(MetalUtils, RowSizesOfBlockFormatsCountPartialBlocks) {
  struct Case {
    Format format;
    uint32_t width;
    uint32_t bytes;
  };
  const Case cases[] = {
      {Format::ASTC_RGBA_6X6, 100, 272},  // ceil(100 / 6) = 17 blocks
      {Format::ASTC_SRGBA_5X5, 10, 32},
      {Format::ETC2_RGB8, 6, 16},         // a partial block is stored whole
      {Format::ETC2_RGB8, 8, 16},
      {Format::ETC2_RGBA8, 5, 32},
      {Format::EAC_R11, 1, 8},
      {Format::PVRTC_RGBA4, 16, 32},      // 4x4 blocks of 8 bytes
      {Format::PVRTC_RGB2, 16, 16},       // 8x4 blocks of 8 bytes
      {Format::RGBA8, 7, 28},
      {Format::RGBA32F, 3, 48},
  };
  // The streamed format number and width identify the failing row. For ASTC 6x6 at width 100 the
  // row is 17 blocks of 16 bytes, 272; the uncompressed RGBA8 row is simply 7 texels of 4 bytes,
  // 28.
  for (const Case& c : cases) {
    EXPECT_EQ(MTLUtils::getRowSize(c.format, c.width), c.bytes) << toNumber(c.format) << " width " << c.width;
  }
}

TEST(MetalUtils, PixelAndVertexFormatsLogWhatMetalLacks) {
  qn::test::LogCapture log{qn::test::LogCapture::wholeLines()};
  EXPECT_EQ(MTLUtils::toMTLPixelFormat(Format::RGB8), MTLPixelFormatInvalid);
  EXPECT_TRUE(log.contains("Invalid pixel format 24"));
  // Metal has no 24-bit RGB pixel format, so RGB8 is valid only after convertGFXPixelFormat has
  // turned it into RGBA8. Calling toMTLPixelFormat directly, as above, gives Invalid and a log
  // line.
  EXPECT_EQ(MTLUtils::toMTLPixelFormat(MTLUtils::convertGFXPixelFormat(Format::RGB8)), MTLPixelFormatRGBA8Unorm);
  EXPECT_EQ(MTLUtils::toMTLPixelFormat(Format::ASTC_SRGBA_12X12), MTLPixelFormatASTC_12x12_sRGB);
  EXPECT_EQ(MTLUtils::toMTLPixelFormat(Format::ETC2_RGBA8), MTLPixelFormatEAC_RGBA8);
  EXPECT_EQ(MTLUtils::toMTLPixelFormat(Format::DEPTH_STENCIL), MTLPixelFormatDepth32Float_Stencil8);
  // Metal's BGRA vertex format exists only in normalized form, so the same input fails with false
  // and succeeds with true.
  EXPECT_EQ(MTLUtils::toMTLVertexFormat(Format::BGRA8, false), MTLVertexFormatInvalid);
  EXPECT_TRUE(log.contains("Invalid metal vertex format 36"));
  EXPECT_EQ(MTLUtils::toMTLVertexFormat(Format::BGRA8, true), MTLVertexFormatUChar4Normalized_BGRA);
  EXPECT_EQ(MTLUtils::toMTLVertexFormat(Format::R8, true), MTLVertexFormatInvalid);
  EXPECT_TRUE(log.contains("Invalid vertex format 4"));
  EXPECT_EQ(MTLUtils::toMTLVertexFormat(Format::RGBA8, true), MTLVertexFormatUChar4Normalized);
  EXPECT_EQ(MTLUtils::toMTLVertexFormat(Format::RGB16I, false), MTLVertexFormatShort3);
  // Earlier calls logged messages containing "Invalid", which would make the last check fail.
  // After clearing, RGB10A2 without normalization must return the invalid format without logging.
  log.clear();
  EXPECT_EQ(MTLUtils::toMTLVertexFormat(Format::RGB10A2, false), MTLVertexFormatInvalid);
  EXPECT_FALSE(log.contains("Invalid"));
}

TEST(MetalUtils, EnumerationConversions) {
  // Metal numbers the mask bits from alpha upwards: red 8, green 4, blue 2, alpha 1. Red, green
  // and blue together give 8 + 4 + 2 = 14.
  EXPECT_EQ(MTLUtils::toMTLColorWriteMask(ColorMask::R | ColorMask::G | ColorMask::B), 14u);
  EXPECT_EQ(MTLUtils::toMTLColorWriteMask(ColorMask::NONE), MTLColorWriteMaskNone);
  EXPECT_EQ(MTLUtils::toMTLColorWriteMask(ColorMask::ALL), MTLColorWriteMaskAll);
  // A raw number cast into the enumeration must still give a defined result: 3 becomes a clear
  // here, and further down comparison 9 becomes Never and cull mode 7 becomes Front.
  EXPECT_EQ(MTLUtils::toMTLLoadAction(static_cast<LoadOp>(3)), MTLLoadActionClear);
  EXPECT_EQ(MTLUtils::toMTLLoadAction(LoadOp::DISCARD), MTLLoadActionDontCare);
  EXPECT_EQ(MTLUtils::toMTLStoreAction(StoreOp::DISCARD), MTLStoreActionDontCare);
  EXPECT_EQ(MTLUtils::toMTLResourceOptions(MemoryUsageBit::DEVICE), MTLResourceStorageModePrivate);
  // HOST decides the storage mode: adding it to DEVICE turns private memory into shared memory.
  EXPECT_EQ(MTLUtils::toMTLResourceOptions(MemoryUsageBit::DEVICE | MemoryUsageBit::HOST), MTLResourceStorageModeShared);
  EXPECT_EQ(MTLUtils::toMTLTextureUsage(TextureUsageBit::NONE), MTLTextureUsageUnknown);
  EXPECT_EQ(MTLUtils::toMTLTextureUsage(TextureUsageBit::COLOR_ATTACHMENT),
            MTLTextureUsageRenderTarget | MTLTextureUsageShaderWrite);
  EXPECT_EQ(MTLUtils::toMTLSamplerAddressMode(Address::BORDER), MTLSamplerAddressModeClampToEdge);
  EXPECT_EQ(MTLUtils::toMTLSamplerMipFilter(Filter::POINT), MTLSamplerMipFilterNearest);
  EXPECT_EQ(MTLUtils::toMTLCompareFunction(static_cast<ComparisonFunc>(9)), MTLCompareFunctionNever);
  EXPECT_EQ(MTLUtils::toMTLStencilOperation(StencilOp::INCR_WRAP), MTLStencilOperationIncrementWrap);
  EXPECT_EQ(MTLUtils::toMTLCullMode(static_cast<CullMode>(7)), MTLCullModeFront);
  qn::test::LogCapture log{qn::test::LogCapture::wholeLines()};
  EXPECT_EQ(MTLUtils::toMTLBlendFactor(BlendFactor::CONSTANT_COLOR), MTLBlendFactorZero);
  EXPECT_TRUE(log.contains("Unsupported blend factor 11"));
  // The loop is logged but still yields the plain line type, so the return value alone does not
  // tell a caller that the mode was replaced.
  EXPECT_EQ(MTLUtils::toMTLPrimitiveType(PrimitiveMode::LINE_LOOP), MTLPrimitiveTypeLine);
  EXPECT_TRUE(log.contains("Metal doesn't support PrimitiveMode::LINE_LOOP. Translate to PrimitiveMode::LINE_LIST."));
}

TEST(MetalUtils, FeatureSetNamesAndFamilies) {
  EXPECT_STREQ(MTLUtils::featureSetToString(9), "MTLFeatureSet_iOS_GPUFamily2_v4");
  EXPECT_STREQ(MTLUtils::featureSetToString(0), "MTLFeatureSet_iOS_GPUFamily1_v1");
  EXPECT_STREQ(MTLUtils::featureSetToString(16), "Invalid metal feature set");
  // Families count from zero while the names count from one: feature set 9 is named GPUFamily2 and
  // its entry here is 1.
  const uint32_t families[16] = {0, 1, 0, 1, 2, 0, 1, 2, 0, 1, 2, 3, 0, 1, 2, 3};
  for (uint32_t f = 0; f < 16; ++f) EXPECT_EQ(MTLUtils::getGPUFamily(f), families[f]) << f;
  // An unknown feature set gives 0, which is also the value of the first family, so the result
  // cannot be used to detect an unknown one.
  EXPECT_EQ(MTLUtils::getGPUFamily(99), 0u);
}

TEST(MetalUtils, ConvertDataWidensThreeChannelTexels) {
  const uint8_t rgb[6] = {1, 2, 3, 4, 5, 6};
  // The second argument counts texels, not bytes: 2 texels turn 6 bytes into 8, with alpha filled
  // as 255. The widened data is a new array that the caller must release with delete[].
  std::unique_ptr<uint8_t[]> rgba(MTLUtils::convertData(rgb, 2, Format::RGB8));
  const uint8_t expected[8] = {1, 2, 3, 255, 4, 5, 6, 255};
  EXPECT_EQ(std::memcmp(rgba.get(), expected, 8), 0);
  const uint8_t other[4] = {9, 9, 9, 9};
  // This compares addresses, not contents. A caller may therefore free the result only when it
  // differs from the input pointer.
  EXPECT_EQ(MTLUtils::convertData(other, 1, Format::RGBA8), other);  // nothing to widen: the input itself
}

}  // namespace
}  // namespace gfx
}  // namespace qn
