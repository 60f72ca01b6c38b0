/*
 * Turns engine enumerations, formats and small structs into their Metal counterparts, answers what
 * a GPU can do, and widens texel data. The functions share no mutable state. Pixel formats go
 * through one lookup, used by both the logging conversion and the silent mipmap query. For
 * three-channel textures, convertGFXPixelFormat picks the wider format and convertData widens the
 * bytes, so the two have to be used as a pair. Limits form a chain: highestSupportedFeatureSet
 * yields a number, getGPUFamily reduces it to a zero-based family, and the limit functions test
 * that family.
 */
#include "renderer/gfx-metal/MTLUtils.h"

#include <cstring>
#include <new>

#include "base/Log.h"
#include "metal/MTLDevice.h"
#include "metal/MTLPixelFormat.h"
#include "renderer/gfx-base/GFXDef.h"

namespace qn {
namespace gfx {
namespace MTLUtils {

namespace {
constexpr const char* kFile = "renderer/gfx-metal/MTLUtils";

// Both ends are included. The test is on the enumerators' numbers, so it holds only while the
// formats of a group stay contiguous in Format; one inserted between lo and hi would count as a
// member.
bool inRange(Format f, Format lo, Format hi) { return toNumber(f) >= toNumber(lo) && toNumber(f) <= toNumber(hi); }
}  // namespace

// Private storage cannot be reached by the CPU, so it is chosen only when DEVICE is set without
// HOST. DEVICE together with HOST, HOST alone and no flag at all give shared storage.
MTLResourceOptions toMTLResourceOptions(MemoryUsage usage) {
  if (hasFlag(usage, MemoryUsageBit::DEVICE) && !hasFlag(usage, MemoryUsageBit::HOST)) {
    return MTLResourceStorageModePrivate;
  }
  return MTLResourceStorageModeShared;
}

// Any value other than LOAD and DISCARD clears, so an unexpected value yields defined attachment
// contents rather than leftovers.
MTLLoadAction toMTLLoadAction(LoadOp op) {
  switch (op) {
    case LoadOp::LOAD:
      return MTLLoadActionLoad;
    case LoadOp::DISCARD:
      return MTLLoadActionDontCare;
    default:
      return MTLLoadActionClear;
  }
}

MTLStoreAction toMTLStoreAction(StoreOp op) {
  return op == StoreOp::STORE ? MTLStoreActionStore : MTLStoreActionDontCare;
}

MTLClearColor toMTLClearColor(const Color& c) { return MTLClearColorMake(c.x, c.y, c.z, c.w); }

// Any mode other than MIN and MAX takes sample 0, since Metal's depth filter has no averaging
// choice.
MTLMultisampleDepthResolveFilter toMTLDepthResolveFilter(ResolveMode mode) {
  switch (mode) {
    case ResolveMode::MIN:
      return MTLMultisampleDepthResolveFilterMin;
    case ResolveMode::MAX:
      return MTLMultisampleDepthResolveFilterMax;
    default:
      return MTLMultisampleDepthResolveFilterSample0;
  }
}

// DepthResolvedSample takes the stencil of the sample that the depth filter picked, so this result
// belongs with the one toMTLDepthResolveFilter gives. With MAX, for example, stencil comes from
// the sample holding the greatest depth.
MTLMultisampleStencilResolveFilter toMTLStencilResolveFilter(ResolveMode mode) {
  return mode == ResolveMode::SAMPLE_ZERO ? MTLMultisampleStencilResolveFilterSample0
                                          : MTLMultisampleStencilResolveFilterDepthResolvedSample;
}

// Keep these cases in step with convertData: a format widened here whose bytes are not widened
// there would make Metal read texels at the wrong stride.
Format convertGFXPixelFormat(Format format) {
  switch (format) {
    case Format::RGB8:
      return Format::RGBA8;
    case Format::RGB32F:
      return Format::RGBA32F;
    default:
      return format;
  }
}

namespace {
// Says nothing when a format has no match, which lets callers probe it. RGB8 and RGB32F have no
// case and come out invalid, so texture formats should pass through convertGFXPixelFormat first.
MTLPixelFormat lookupPixelFormat(Format format) {
  switch (format) {
    case Format::A8: return MTLPixelFormatA8Unorm;
    case Format::R8: return MTLPixelFormatR8Unorm;
    case Format::R8SN: return MTLPixelFormatR8Snorm;
    case Format::R8UI: return MTLPixelFormatR8Uint;
    case Format::R16F: return MTLPixelFormatR16Float;
    case Format::R32F: return MTLPixelFormatR32Float;
    case Format::R32UI: return MTLPixelFormatR32Uint;
    case Format::R32I: return MTLPixelFormatR32Sint;
    case Format::RG8: return MTLPixelFormatRG8Unorm;
    case Format::RG8SN: return MTLPixelFormatRG8Snorm;
    case Format::RG8UI: return MTLPixelFormatRG8Uint;
    case Format::RG8I: return MTLPixelFormatRG8Sint;
    case Format::RG16F: return MTLPixelFormatRG16Float;
    case Format::RG16UI: return MTLPixelFormatRG16Uint;
    case Format::RG16I: return MTLPixelFormatRG16Sint;
    case Format::RGBA8: return MTLPixelFormatRGBA8Unorm;
    case Format::BGRA8: return MTLPixelFormatBGRA8Unorm;
    case Format::SRGB8_A8: return MTLPixelFormatRGBA8Unorm_sRGB;
    case Format::RGBA8SN: return MTLPixelFormatRGBA8Snorm;
    case Format::RGBA8UI: return MTLPixelFormatRGBA8Uint;
    case Format::RGBA8I: return MTLPixelFormatRGBA8Sint;
    case Format::RGBA16F: return MTLPixelFormatRGBA16Float;
    case Format::RGBA16UI: return MTLPixelFormatRGBA16Uint;
    case Format::RGBA16I: return MTLPixelFormatRGBA16Sint;
    case Format::RGBA32F: return MTLPixelFormatRGBA32Float;
    case Format::RGBA32UI: return MTLPixelFormatRGBA32Uint;
    case Format::RGBA32I: return MTLPixelFormatRGBA32Sint;
    case Format::R11G11B10F: return MTLPixelFormatRG11B10Float;
    case Format::RGB10A2UI: return MTLPixelFormatRGB10A2Uint;
    case Format::RGB9E5: return MTLPixelFormatRGB9E5Float;
    // Depth is held as a 32-bit float in both depth formats, so data copied to or from these
    // textures has to use that layout and not a 24-bit integer one.
    case Format::DEPTH: return MTLPixelFormatDepth32Float;
    case Format::DEPTH_STENCIL: return MTLPixelFormatDepth32Float_Stencil8;
    case Format::ETC2_RGB8: return MTLPixelFormatETC2_RGB8;
    case Format::ETC2_SRGB8: return MTLPixelFormatETC2_RGB8_sRGB;
    case Format::ETC2_RGB8_A1: return MTLPixelFormatETC2_RGB8A1;
    case Format::ETC2_SRGB8_A1: return MTLPixelFormatETC2_RGB8A1_sRGB;
    // Metal names this format after its EAC-coded alpha block; the colour half is still ETC2.
    case Format::ETC2_RGBA8: return MTLPixelFormatEAC_RGBA8;
    case Format::ETC2_SRGB8_A8: return MTLPixelFormatEAC_RGBA8_sRGB;
    case Format::EAC_R11: return MTLPixelFormatEAC_R11Unorm;
    case Format::EAC_R11SN: return MTLPixelFormatEAC_R11Snorm;
    case Format::EAC_RG11: return MTLPixelFormatEAC_RG11Unorm;
    case Format::EAC_RG11SN: return MTLPixelFormatEAC_RG11Snorm;
    case Format::PVRTC_RGB2: return MTLPixelFormatPVRTC_RGB_2BPP;
    case Format::PVRTC_RGBA2: return MTLPixelFormatPVRTC_RGBA_2BPP;
    case Format::PVRTC_RGB4: return MTLPixelFormatPVRTC_RGB_4BPP;
    case Format::PVRTC_RGBA4: return MTLPixelFormatPVRTC_RGBA_4BPP;
    default:
      break;
  }
  // Indexed by distance from ASTC_RGBA_4X4, so the entries must stay in the order of the Format
  // enumerators: a distance of 2 reads the 5x5 entry, 13 the 12x12 one. The sRGB table below
  // follows the same order from ASTC_SRGBA_4X4.
  static const MTLPixelFormat kAstcLdr[14] = {
      MTLPixelFormatASTC_4x4_LDR,   MTLPixelFormatASTC_5x4_LDR,   MTLPixelFormatASTC_5x5_LDR,
      MTLPixelFormatASTC_6x5_LDR,   MTLPixelFormatASTC_6x6_LDR,   MTLPixelFormatASTC_8x5_LDR,
      MTLPixelFormatASTC_8x6_LDR,   MTLPixelFormatASTC_8x8_LDR,   MTLPixelFormatASTC_10x5_LDR,
      MTLPixelFormatASTC_10x6_LDR,  MTLPixelFormatASTC_10x8_LDR,  MTLPixelFormatASTC_10x10_LDR,
      MTLPixelFormatASTC_12x10_LDR, MTLPixelFormatASTC_12x12_LDR};
  static const MTLPixelFormat kAstcSrgb[14] = {
      MTLPixelFormatASTC_4x4_sRGB,   MTLPixelFormatASTC_5x4_sRGB,   MTLPixelFormatASTC_5x5_sRGB,
      MTLPixelFormatASTC_6x5_sRGB,   MTLPixelFormatASTC_6x6_sRGB,   MTLPixelFormatASTC_8x5_sRGB,
      MTLPixelFormatASTC_8x6_sRGB,   MTLPixelFormatASTC_8x8_sRGB,   MTLPixelFormatASTC_10x5_sRGB,
      MTLPixelFormatASTC_10x6_sRGB,  MTLPixelFormatASTC_10x8_sRGB,  MTLPixelFormatASTC_10x10_sRGB,
      MTLPixelFormatASTC_12x10_sRGB, MTLPixelFormatASTC_12x12_sRGB};
  // The range test comes before the subtraction because it is what keeps the index within the 14
  // entries; a format below the first one would otherwise wrap to a huge index.
  if (inRange(format, Format::ASTC_RGBA_4X4, Format::ASTC_RGBA_12X12)) {
    return kAstcLdr[toNumber(format) - toNumber(Format::ASTC_RGBA_4X4)];
  }
  if (inRange(format, Format::ASTC_SRGBA_4X4, Format::ASTC_SRGBA_12X12)) {
    return kAstcSrgb[toNumber(format) - toNumber(Format::ASTC_SRGBA_4X4)];
  }
  return MTLPixelFormatInvalid;
}
}  // namespace

MTLPixelFormat toMTLPixelFormat(Format format) {
  MTLPixelFormat pf = lookupPixelFormat(format);
  if (pf == MTLPixelFormatInvalid) QN_LOG_ERROR_AT(kFile, __LINE__, "Invalid pixel format %u", toNumber(format));
  return pf;
}

// The normalized flag matters only for the integer formats of 8, 16 and 10-10-10-2 bits and for
// BGRA8; floats and 32-bit integers ignore it. An RG8 byte of 255 reaches the shader as 1.0 when
// normalized and as the integer 255 when not.
MTLVertexFormat toMTLVertexFormat(Format format, bool normalized) {
  switch (format) {
    case Format::R32F: return MTLVertexFormatFloat;
    case Format::RG32F: return MTLVertexFormatFloat2;
    case Format::RGB32F: return MTLVertexFormatFloat3;
    case Format::RGBA32F: return MTLVertexFormatFloat4;
    case Format::R32UI: return MTLVertexFormatUInt;
    case Format::RG32UI: return MTLVertexFormatUInt2;
    case Format::RGB32UI: return MTLVertexFormatUInt3;
    case Format::RGBA32UI: return MTLVertexFormatUInt4;
    case Format::R32I: return MTLVertexFormatInt;
    case Format::RG32I: return MTLVertexFormatInt2;
    case Format::RGB32I: return MTLVertexFormatInt3;
    case Format::RGBA32I: return MTLVertexFormatInt4;
    case Format::RG16F: return MTLVertexFormatHalf2;
    case Format::RGB16F: return MTLVertexFormatHalf3;
    case Format::RGBA16F: return MTLVertexFormatHalf4;
    case Format::RG8: return normalized ? MTLVertexFormatUChar2Normalized : MTLVertexFormatUChar2;
    case Format::RGB8: return normalized ? MTLVertexFormatUChar3Normalized : MTLVertexFormatUChar3;
    case Format::RGBA8: return normalized ? MTLVertexFormatUChar4Normalized : MTLVertexFormatUChar4;
    case Format::RG8I: return normalized ? MTLVertexFormatChar2Normalized : MTLVertexFormatChar2;
    case Format::RGB8I: return normalized ? MTLVertexFormatChar3Normalized : MTLVertexFormatChar3;
    case Format::RGBA8I: return normalized ? MTLVertexFormatChar4Normalized : MTLVertexFormatChar4;
    case Format::RG16UI: return normalized ? MTLVertexFormatUShort2Normalized : MTLVertexFormatUShort2;
    case Format::RGB16UI: return normalized ? MTLVertexFormatUShort3Normalized : MTLVertexFormatUShort3;
    case Format::RGBA16UI: return normalized ? MTLVertexFormatUShort4Normalized : MTLVertexFormatUShort4;
    case Format::RG16I: return normalized ? MTLVertexFormatShort2Normalized : MTLVertexFormatShort2;
    case Format::RGB16I: return normalized ? MTLVertexFormatShort3Normalized : MTLVertexFormatShort3;
    case Format::RGBA16I: return normalized ? MTLVertexFormatShort4Normalized : MTLVertexFormatShort4;
    // Metal offers the swizzled BGRA layout only in normalized form, so the plain integer request
    // has nothing to map to.
    case Format::BGRA8:
      if (normalized) return MTLVertexFormatUChar4Normalized_BGRA;
      QN_LOG_ERROR_AT(kFile, __LINE__, "Invalid metal vertex format %u", toNumber(format));
      return MTLVertexFormatInvalid;
    // The packed 10-10-10-2 layouts also exist only normalized. The unnormalized request answers
    // invalid without a log line, so the caller has to check the result.
    case Format::RGB10A2:
      return normalized ? MTLVertexFormatInt1010102Normalized : MTLVertexFormatInvalid;
    case Format::RGB10A2UI:
      return normalized ? MTLVertexFormatUInt1010102Normalized : MTLVertexFormatInvalid;
    default:
      QN_LOG_ERROR_AT(kFile, __LINE__, "Invalid vertex format %u", toNumber(format));
      return MTLVertexFormatInvalid;
  }
}

// Flags are translated one at a time because Metal's bit order is its own: red is 8 and alpha is
// 1, so R with A gives 9. The sum is kept in an integer since OR-ing plain enumerators does not
// yield the enum type, hence the cast at the end.
MTLColorWriteMask toMTLColorWriteMask(ColorMask mask) {
  NSUInteger out = MTLColorWriteMaskNone;
  if (hasFlag(mask, ColorMask::R)) out |= MTLColorWriteMaskRed;
  if (hasFlag(mask, ColorMask::G)) out |= MTLColorWriteMaskGreen;
  if (hasFlag(mask, ColorMask::B)) out |= MTLColorWriteMaskBlue;
  if (hasFlag(mask, ColorMask::A)) out |= MTLColorWriteMaskAlpha;
  return static_cast<MTLColorWriteMask>(out);
}

// A factor without a case is logged and becomes zero, which drops that term from the blend instead
// of failing pipeline creation.
MTLBlendFactor toMTLBlendFactor(BlendFactor factor) {
  switch (factor) {
    case BlendFactor::ZERO: return MTLBlendFactorZero;
    case BlendFactor::ONE: return MTLBlendFactorOne;
    case BlendFactor::SRC_ALPHA: return MTLBlendFactorSourceAlpha;
    case BlendFactor::DST_ALPHA: return MTLBlendFactorDestinationAlpha;
    case BlendFactor::ONE_MINUS_SRC_ALPHA: return MTLBlendFactorOneMinusSourceAlpha;
    case BlendFactor::ONE_MINUS_DST_ALPHA: return MTLBlendFactorOneMinusDestinationAlpha;
    case BlendFactor::SRC_COLOR: return MTLBlendFactorSourceColor;
    case BlendFactor::DST_COLOR: return MTLBlendFactorDestinationColor;
    case BlendFactor::ONE_MINUS_SRC_COLOR: return MTLBlendFactorOneMinusSourceColor;
    case BlendFactor::ONE_MINUS_DST_COLOR: return MTLBlendFactorOneMinusDestinationColor;
    case BlendFactor::SRC_ALPHA_SATURATE: return MTLBlendFactorSourceAlphaSaturated;
    default:
      QN_LOG_ERROR_AT(kFile, __LINE__, "Unsupported blend factor %u", toNumber(factor));
      return MTLBlendFactorZero;
  }
}

// ADD has no case of its own and shares the default with unknown values.
MTLBlendOperation toMTLBlendOperation(BlendOp op) {
  switch (op) {
    case BlendOp::SUB: return MTLBlendOperationSubtract;
    case BlendOp::REV_SUB: return MTLBlendOperationReverseSubtract;
    case BlendOp::MIN: return MTLBlendOperationMin;
    case BlendOp::MAX: return MTLBlendOperationMax;
    default: return MTLBlendOperationAdd;
  }
}

MTLCullMode toMTLCullMode(CullMode mode) {
  switch (mode) {
    case CullMode::NONE: return MTLCullModeNone;
    case CullMode::BACK: return MTLCullModeBack;
    default: return MTLCullModeFront;
  }
}

MTLWinding toMTLWinding(bool isFrontFaceCCW) {
  return isFrontFaceCCW ? MTLWindingCounterClockwise : MTLWindingClockwise;
}

// The order is origin x, origin y, width, height, near, far. Metal stores doubles, and a braced
// initialiser refuses an implicit conversion from a run-time integer, hence the casts.
MTLViewport toMTLViewport(const Viewport& v) {
  return MTLViewport{static_cast<double>(v.left),  static_cast<double>(v.top),      static_cast<double>(v.width),
                     static_cast<double>(v.height), static_cast<double>(v.minDepth), static_cast<double>(v.maxDepth)};
}

// An x of -1 becomes 2^64 - 1 here, far outside any render target, so the result cannot go to an
// encoder before it has been clamped.
MTLScissorRect toMTLScissorRect(const Rect& r) {
  // Negative origins wrap as the unsigned conversion does; the command buffer clamps before sending.
  return MTLScissorRect{static_cast<NSUInteger>(static_cast<uint64_t>(static_cast<int64_t>(r.x))),
                        static_cast<NSUInteger>(static_cast<uint64_t>(static_cast<int64_t>(r.y))), r.width, r.height};
}

MTLTriangleFillMode toMTLTriangleFillMode(PolygonMode mode) {
  switch (mode) {
    case PolygonMode::LINE:
      return MTLTriangleFillModeLines;
    case PolygonMode::POINT:
      QN_LOGW("Metal doesn't support PolygonMode::POINT, translate to PolygonMode::LINE.");
      return MTLTriangleFillModeLines;
    default:
      return MTLTriangleFillModeFill;
  }
}

// Clamp mode keeps fragments beyond the near and far planes and limits their depth to the viewport
// range, where clip mode discards them.
MTLDepthClipMode toMTLDepthClipMode(bool isDepthClip) {
  return isDepthClip ? MTLDepthClipModeClip : MTLDepthClipModeClamp;
}

// Casts instead of switching, so ComparisonFunc must number its values as Metal does, from never
// at 0 to always at 7; 3, for instance, is less-or-equal. Larger numbers become never, which
// rejects every fragment and avoids passing on an undefined enum value.
MTLCompareFunction toMTLCompareFunction(ComparisonFunc func) {
  auto n = toNumber(func);
  return n <= 7 ? static_cast<MTLCompareFunction>(n) : MTLCompareFunctionNever;
}

// INCR and DECR stop at the ends of the stencil range, while the WRAP forms roll over: with 8
// bits, 255 stays 255 under INCR and becomes 0 under INCR_WRAP. ZERO is reached through the
// default.
MTLStencilOperation toMTLStencilOperation(StencilOp op) {
  switch (op) {
    case StencilOp::KEEP: return MTLStencilOperationKeep;
    case StencilOp::REPLACE: return MTLStencilOperationReplace;
    case StencilOp::INCR: return MTLStencilOperationIncrementClamp;
    case StencilOp::DECR: return MTLStencilOperationDecrementClamp;
    case StencilOp::INVERT: return MTLStencilOperationInvert;
    case StencilOp::INCR_WRAP: return MTLStencilOperationIncrementWrap;
    case StencilOp::DECR_WRAP: return MTLStencilOperationDecrementWrap;
    default: return MTLStencilOperationZero;
  }
}

MTLPrimitiveType toMTLPrimitiveType(PrimitiveMode mode) {
  switch (mode) {
    case PrimitiveMode::POINT_LIST: return MTLPrimitiveTypePoint;
    case PrimitiveMode::LINE_LIST: return MTLPrimitiveTypeLine;
    case PrimitiveMode::LINE_STRIP: return MTLPrimitiveTypeLineStrip;
    // A line list reads vertices in pairs, so the picture differs from a loop: vertices 0, 1, 2, 3
    // draw the segments 0-1 and 2-3 only.
    case PrimitiveMode::LINE_LOOP:
      QN_LOG_ERROR_AT(kFile, __LINE__,
                      "Metal doesn't support PrimitiveMode::LINE_LOOP. Translate to PrimitiveMode::LINE_LIST.");
      return MTLPrimitiveTypeLine;
    case PrimitiveMode::TRIANGLE_STRIP: return MTLPrimitiveTypeTriangleStrip;
    default: return MTLPrimitiveTypeTriangle;
  }
}

// Several engine flags can lead to the same Metal bit, so the result is built by OR-ing. SAMPLED
// with COLOR_ATTACHMENT gives shader read (1), shader write (2) and render target (4), that is 7.
// Transfers count as shader access as well.
MTLTextureUsage toMTLTextureUsage(TextureUsage usage) {
  if (usage == TextureUsageBit::NONE) return MTLTextureUsageUnknown;
  NSUInteger out = 0;
  if (hasFlag(usage, TextureUsageBit::TRANSFER_SRC)) out |= MTLTextureUsageShaderRead;
  if (hasFlag(usage, TextureUsageBit::TRANSFER_DST)) out |= MTLTextureUsageShaderWrite;
  if (hasFlag(usage, TextureUsageBit::SAMPLED) || hasFlag(usage, TextureUsageBit::INPUT_ATTACHMENT)) {
    out |= MTLTextureUsageShaderRead;
  }
  if (hasFlag(usage, TextureUsageBit::STORAGE)) out |= MTLTextureUsageShaderWrite;
  if (hasFlag(usage, TextureUsageBit::COLOR_ATTACHMENT) || hasFlag(usage, TextureUsageBit::DEPTH_STENCIL_ATTACHMENT)) {
    out |= MTLTextureUsageRenderTarget | MTLTextureUsageShaderWrite;
  }
  return static_cast<MTLTextureUsage>(out);
}

MTLTextureType toMTLTextureType(TextureType type) {
  switch (type) {
    case TextureType::TEX2D: return MTLTextureType2D;
    case TextureType::TEX3D: return MTLTextureType3D;
    case TextureType::CUBE: return MTLTextureTypeCube;
    case TextureType::TEX1D_ARRAY: return MTLTextureType1DArray;
    case TextureType::TEX2D_ARRAY: return MTLTextureType2DArray;
    default: return MTLTextureType1D;
  }
}

// Correct only while each SampleCount enumerator has the sample count itself as its number, not an
// index.
NSUInteger toMTLSampleCount(SampleCount count) { return toNumber(count); }

MTLSamplerAddressMode toMTLSamplerAddressMode(Address mode) {
  switch (mode) {
    case Address::WRAP: return MTLSamplerAddressModeRepeat;
    case Address::MIRROR: return MTLSamplerAddressModeMirrorRepeat;
    default: return MTLSamplerAddressModeClampToEdge;  // CLAMP, and BORDER (no border colours here)
  }
}

// Metal expresses anisotropy through the sampler's separate maximum, so ANISOTROPIC selects linear
// filtering here and the descriptor has to carry the degree.
MTLSamplerMinMagFilter toMTLSamplerMinMagFilter(Filter filter) {
  return filter == Filter::LINEAR || filter == Filter::ANISOTROPIC ? MTLSamplerMinMagFilterLinear
                                                                   : MTLSamplerMinMagFilterNearest;
}

// POINT still uses mipmaps and picks the nearest level, whereas a filter outside these cases
// confines sampling to the base level.
MTLSamplerMipFilter toMTLSamplerMipFilter(Filter filter) {
  switch (filter) {
    case Filter::POINT: return MTLSamplerMipFilterNearest;
    case Filter::LINEAR:
    case Filter::ANISOTROPIC: return MTLSamplerMipFilterLinear;
    default: return MTLSamplerMipFilterNotMipmapped;
  }
}

// ---- Feature-set queries

uint32_t highestSupportedFeatureSet(const MTLDevice* device) {
  // Without a device the answer is 0, which is also the number of GPUFamily1_v1, so the result
  // cannot tell the two apart.
  if (!device) return 0;
  // Counting down makes the first hit the best one. As the names in featureSetToString show, the
  // numbers rise by release and, within a release, by family: 12 to 15 are families 1 to 4 of the
  // newest group.
  for (int f = 15; f >= 1; --f) {
    if (device->supportsFeatureSet(static_cast<MTLFeatureSet>(f))) return static_cast<uint32_t>(f);
  }
  (void)device->supportsFeatureSet(MTLFeatureSet_iOS_GPUFamily1_v1);
  return 0;
}

// Needed because the number alone does not order GPUs: set 12 is GPUFamily1_v5 and gives 0, while
// the lower 11 is GPUFamily4_v1 and gives 3. Families count from zero, so they are one less than
// in Metal's names, and out-of-range sets fall back to the lowest.
uint32_t getGPUFamily(uint32_t featureSet) {
  static const uint32_t kFamily[16] = {0, 1, 0, 1, 2, 0, 1, 2, 0, 1, 2, 3, 0, 1, 2, 3};
  return featureSet < 16 ? kFamily[featureSet] : 0;
}

uint32_t getMaxUniformBufferBindings(uint32_t g) { return g == 6 || g == 7 ? 14 : 31; }
// Families outside 3 to 7 get the smallest limit, so an unknown number never promises more than
// the lowest tier. Set 11 maps to family 3 and gets 96 units; set 10 maps to family 2 and gets 31.
uint32_t getMaxTextureUnits(uint32_t g) {
  if (g == 3 || g == 4) return 96;
  if (g >= 5 && g <= 7) return 128;
  return 31;
}
// Feature set 10 maps to family 2 and allows 16384 texels a side, while set 9 maps to family 1 and
// allows 8192.
uint32_t getMaxTextureSize(uint32_t g) { return g >= 2 && g <= 7 ? 16384 : 8192; }
uint32_t getMaxCubeMapTextureSize(uint32_t g) { return getMaxTextureSize(g); }
uint32_t getMaxComputeWorkGroupInvocations(uint32_t g) { return g >= 3 && g <= 7 ? 1024 : 512; }
// Only family 0, or a number above 7, is held to 4 targets; GPUFamily2 sets already map to 1 and
// get 8.
uint32_t getMaxColorRenderTargets(uint32_t g) { return g >= 1 && g <= 7 ? 8 : 4; }
// Family 2 is the first to pass, which in Metal's naming is GPUFamily3.
bool isIndirectDrawSupported(uint32_t g) { return g > 1; }
bool isSamplerCompareFunctionSupported(uint32_t g) { return g > 1; }
bool isPVRTCSupported(uint32_t g) { return g != 6 && g != 7; }
bool isEAC_ETCCSupported(uint32_t g) { return g != 6 && g != 7; }
bool isASTCSupported(uint32_t g) { return g >= 1 && g <= 5; }
// Exactly the families that isPVRTCSupported and isEAC_ETCCSupported refuse, so a family offers
// either BC or the PVRTC and ETC group, not both.
bool isBCSupported(uint32_t g) { return g == 6 || g == 7; }
bool isUISamplerSupported(uint32_t g) { return !(g == 6 || g == 7); }
bool isRGB10A2UIStorageSupported(uint32_t g) { return !(g >= 2 && g <= 7); }
bool isDDepthStencilFilterSupported(uint32_t g) { return !(g == 6 || g == 7); }

// The position in the table is the feature set's number, so the order has to match both Metal's
// enumeration and kFamily. The strings are static and must not be freed.
const char* featureSetToString(uint32_t featureSet) {
  static const char* const kNames[16] = {
      "MTLFeatureSet_iOS_GPUFamily1_v1", "MTLFeatureSet_iOS_GPUFamily2_v1", "MTLFeatureSet_iOS_GPUFamily1_v2",
      "MTLFeatureSet_iOS_GPUFamily2_v2", "MTLFeatureSet_iOS_GPUFamily3_v1", "MTLFeatureSet_iOS_GPUFamily1_v3",
      "MTLFeatureSet_iOS_GPUFamily2_v3", "MTLFeatureSet_iOS_GPUFamily3_v2", "MTLFeatureSet_iOS_GPUFamily1_v4",
      "MTLFeatureSet_iOS_GPUFamily2_v4", "MTLFeatureSet_iOS_GPUFamily3_v3", "MTLFeatureSet_iOS_GPUFamily4_v1",
      "MTLFeatureSet_iOS_GPUFamily1_v5", "MTLFeatureSet_iOS_GPUFamily2_v5", "MTLFeatureSet_iOS_GPUFamily3_v4",
      "MTLFeatureSet_iOS_GPUFamily4_v2"};
  return featureSet < 16 ? kNames[featureSet] : "Invalid metal feature set";
}

// ---- Texel data

uint8_t* convertData(const uint8_t* source, uint32_t n, Format format) {
  if (format == Format::RGB8) {
    auto* out = new (std::nothrow) uint8_t[static_cast<size_t>(n) * 4];
    if (!out) {
      QN_LOGW("Failed to alloc memory in convertRGB8ToRGBA8().");
      // The texels are still three-channel here although the caller expected four. A caller has to
      // compare the result with source, both to notice this and to avoid calling delete[] on
      // memory it did not get from here.
      return const_cast<uint8_t*>(source);
    }
    // Texel 1, for example, moves from source bytes 3 to 5 to output bytes 4 to 6, and byte 7 gets
    // the opaque alpha.
    for (uint32_t i = 0; i < n; ++i) {
      out[i * 4 + 0] = source[i * 3 + 0];
      out[i * 4 + 1] = source[i * 3 + 1];
      out[i * 4 + 2] = source[i * 3 + 2];
      out[i * 4 + 3] = 255;
    }
    return out;
  }
  if (format == Format::RGB32F) {
    // The count is widened before multiplying because 32-bit arithmetic would wrap to 0 at 2^28
    // texels.
    auto* out = new (std::nothrow) uint8_t[static_cast<size_t>(n) * 16];
    if (!out) {
      QN_LOGW("Failed to alloc memory in convertRGB32FToRGBA32F().");
      return const_cast<uint8_t*>(source);
    }
    const float one = 1.0F;
    for (uint32_t i = 0; i < n; ++i) {
      // Copied as bytes, since source need not be aligned for float access. Texel 2 goes from
      // offset 24 to offset 32, and its alpha lands at 44.
      std::memcpy(out + static_cast<size_t>(i) * 16, source + static_cast<size_t>(i) * 12, 12);
      std::memcpy(out + static_cast<size_t>(i) * 16 + 12, &one, 4);
    }
    return out;
  }
  // Nothing was allocated: the result aliases the const input, so it must be neither written
  // through nor deleted as a new block.
  return const_cast<uint8_t*>(source);
}

uint32_t getRowSize(Format format, uint32_t width) {
  const FormatInfo& info = getFormatInfo(format);
  // Uncompressed formats store size bytes per texel, so 100 texels of RGBA8 make 400 bytes, with
  // no padding for row alignment added.
  if (!info.isCompressed) return width * info.size;
  if (width == 0) return 0;
  // One row of blocks; a partial block at the right edge is stored whole.
  auto block = formatAlignment(format);
  // Passing the block height as the height makes the total exactly one row of blocks. For a 4x4
  // format with 16-byte blocks, a width of 10 covers 3 blocks and gives 48 bytes.
  return formatSize(format, width, block.second, 1);
}

// The range reaches up to PVRTC2_4BPP, for which lookupPixelFormat has no case, so a true answer
// does not mean that Metal has a matching format.
bool isPVRTCFormat(Format format) { return inRange(format, Format::PVRTC_RGB2, Format::PVRTC2_4BPP); }

// Uses the silent lookup, so asking about an unmapped format logs no error. RGB8 answers false
// while the RGBA8 it is widened to is looked up normally, so pass the format the texture really
// has.
bool pixelFormatSupportsMipmapGeneration(Format format) {
  const MTLPixelFormat pf = lookupPixelFormat(format);
  if (pf == MTLPixelFormatInvalid) return false;
  return !MTLHostPixelFormatHas(pf, MTLHostFormatCompressed | MTLHostFormatPacked422);
}

}  // namespace MTLUtils
}  // namespace gfx
}  // namespace qn
