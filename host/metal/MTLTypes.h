/*
 * Supplies the plain structs and enumerations that descriptors, states and their callers exchange,
 * with no behaviour beyond a few small builder functions. The enumerators carry explicit numbers,
 * so reordering a list is harmless but renumbering one breaks code that stores the values,
 * combines them as bits or compares them with the platform's. Zero is often what an untouched
 * field should mean, such as an invalid format or a disabled mode. Several enums have gaps, so a
 * table indexed by raw value needs room for unused slots and a check on the upper bound.
 */
#pragma once
// Value types and enumerations of the Metal API, with the platform's numeric values.
#include <cstddef>
#include <cstdint>

#include "foundation/NSString.h"

typedef unsigned long NSUInteger;
typedef long NSInteger;

// Foundation's range, as on the platform: a source that sees both Metal and UIKit sees one type.
using foundation::NSMakeRange;
using foundation::NSRange;

struct MTLOrigin {
  NSUInteger x, y, z;
};
struct MTLSize {
  NSUInteger width, height, depth;
};
struct MTLRegion {
  MTLOrigin origin;
  MTLSize size;
};
inline MTLOrigin MTLOriginMake(NSUInteger x, NSUInteger y, NSUInteger z) { return MTLOrigin{x, y, z}; }
inline MTLSize MTLSizeMake(NSUInteger w, NSUInteger h, NSUInteger d) { return MTLSize{w, h, d}; }
// A flat region is one slice of a volume, hence z 0 and depth 1; a depth of 0 would describe no
// texels. MTLRegionMake2D(4, 8, 16, 32) gives origin {4, 8, 0} and size {16, 32, 1}.
inline MTLRegion MTLRegionMake2D(NSUInteger x, NSUInteger y, NSUInteger w, NSUInteger h) {
  return MTLRegion{{x, y, 0}, {w, h, 1}};
}
inline MTLRegion MTLRegionMake3D(NSUInteger x, NSUInteger y, NSUInteger z, NSUInteger w, NSUInteger h,
                                 NSUInteger d) {
  return MTLRegion{{x, y, z}, {w, h, d}};
}

struct MTLClearColor {
  double red, green, blue, alpha;
};
inline MTLClearColor MTLClearColorMake(double r, double g, double b, double a) { return MTLClearColor{r, g, b, a}; }

// Normalised depth runs from 0 to 1 in Metal and is mapped onto znear to zfar: a depth of 0.5 with
// znear 0 and zfar 0.5 comes out as 0.25.
struct MTLViewport {
  double originX, originY, width, height, znear, zfar;
};
struct MTLScissorRect {
  NSUInteger x, y, width, height;
};

// In the plain R, RG and RGBA formats the last digit tells the kind: 0 Unorm, 2 Snorm, 3 Uint, 4
// Sint and 5 Float, so RG16Sint is 64. Packed and compressed formats do not follow this,
// RGB10A2Uint being 91, so test formats by name rather than by arithmetic.
enum MTLPixelFormat : NSUInteger {
  MTLPixelFormatInvalid = 0,
  MTLPixelFormatA8Unorm = 1,
  MTLPixelFormatR8Unorm = 10,
  MTLPixelFormatR8Unorm_sRGB = 11,
  MTLPixelFormatR8Snorm = 12,
  MTLPixelFormatR8Uint = 13,
  MTLPixelFormatR8Sint = 14,
  MTLPixelFormatR16Unorm = 20,
  MTLPixelFormatR16Snorm = 22,
  MTLPixelFormatR16Uint = 23,
  MTLPixelFormatR16Sint = 24,
  MTLPixelFormatR16Float = 25,
  MTLPixelFormatRG8Unorm = 30,
  MTLPixelFormatRG8Unorm_sRGB = 31,
  MTLPixelFormatRG8Snorm = 32,
  MTLPixelFormatRG8Uint = 33,
  MTLPixelFormatRG8Sint = 34,
  MTLPixelFormatB5G6R5Unorm = 40,
  MTLPixelFormatA1BGR5Unorm = 41,
  MTLPixelFormatABGR4Unorm = 42,
  MTLPixelFormatBGR5A1Unorm = 43,
  MTLPixelFormatR32Uint = 53,
  MTLPixelFormatR32Sint = 54,
  MTLPixelFormatR32Float = 55,
  MTLPixelFormatRG16Unorm = 60,
  MTLPixelFormatRG16Snorm = 62,
  MTLPixelFormatRG16Uint = 63,
  MTLPixelFormatRG16Sint = 64,
  MTLPixelFormatRG16Float = 65,
  MTLPixelFormatRGBA8Unorm = 70,
  MTLPixelFormatRGBA8Unorm_sRGB = 71,
  MTLPixelFormatRGBA8Snorm = 72,
  MTLPixelFormatRGBA8Uint = 73,
  MTLPixelFormatRGBA8Sint = 74,
  MTLPixelFormatBGRA8Unorm = 80,
  MTLPixelFormatBGRA8Unorm_sRGB = 81,
  MTLPixelFormatRGB10A2Unorm = 90,
  MTLPixelFormatRGB10A2Uint = 91,
  MTLPixelFormatRG11B10Float = 92,
  MTLPixelFormatRGB9E5Float = 93,
  MTLPixelFormatBGR10A2Unorm = 94,
  MTLPixelFormatRG32Uint = 103,
  MTLPixelFormatRG32Sint = 104,
  MTLPixelFormatRG32Float = 105,
  MTLPixelFormatRGBA16Unorm = 110,
  MTLPixelFormatRGBA16Snorm = 112,
  MTLPixelFormatRGBA16Uint = 113,
  MTLPixelFormatRGBA16Sint = 114,
  MTLPixelFormatRGBA16Float = 115,
  MTLPixelFormatRGBA32Uint = 123,
  MTLPixelFormatRGBA32Sint = 124,
  MTLPixelFormatRGBA32Float = 125,
  // Storage is counted in 4x4 blocks, not pixels, and partial blocks round up. BC1 and BC4 take 8
  // bytes a block, the other BC formats 16, so a 10x10 BC1 image needs 3 * 3 blocks, or 72 bytes.
  MTLPixelFormatBC1_RGBA = 130,
  MTLPixelFormatBC1_RGBA_sRGB = 131,
  MTLPixelFormatBC2_RGBA = 132,
  MTLPixelFormatBC2_RGBA_sRGB = 133,
  MTLPixelFormatBC3_RGBA = 134,
  MTLPixelFormatBC3_RGBA_sRGB = 135,
  MTLPixelFormatBC4_RUnorm = 140,
  MTLPixelFormatBC4_RSnorm = 141,
  MTLPixelFormatBC5_RGUnorm = 142,
  MTLPixelFormatBC5_RGSnorm = 143,
  MTLPixelFormatBC6H_RGBFloat = 150,
  MTLPixelFormatBC6H_RGBUfloat = 151,
  MTLPixelFormatBC7_RGBAUnorm = 152,
  MTLPixelFormatBC7_RGBAUnorm_sRGB = 153,
  MTLPixelFormatPVRTC_RGB_2BPP = 160,
  MTLPixelFormatPVRTC_RGB_2BPP_sRGB = 161,
  MTLPixelFormatPVRTC_RGB_4BPP = 162,
  MTLPixelFormatPVRTC_RGB_4BPP_sRGB = 163,
  MTLPixelFormatPVRTC_RGBA_2BPP = 164,
  MTLPixelFormatPVRTC_RGBA_2BPP_sRGB = 165,
  MTLPixelFormatPVRTC_RGBA_4BPP = 166,
  MTLPixelFormatPVRTC_RGBA_4BPP_sRGB = 167,
  MTLPixelFormatEAC_R11Unorm = 170,
  MTLPixelFormatEAC_R11Snorm = 172,
  MTLPixelFormatEAC_RG11Unorm = 174,
  MTLPixelFormatEAC_RG11Snorm = 176,
  MTLPixelFormatEAC_RGBA8 = 178,
  MTLPixelFormatEAC_RGBA8_sRGB = 179,
  MTLPixelFormatETC2_RGB8 = 180,
  MTLPixelFormatETC2_RGB8_sRGB = 181,
  MTLPixelFormatETC2_RGB8A1 = 182,
  MTLPixelFormatETC2_RGB8A1_sRGB = 183,
  // An ASTC block is 16 bytes whatever its footprint: 256x256 texels at 10x10 round up to 26 * 26
  // blocks, or 10816 bytes. The sRGB value here is the LDR value minus 18, as with 186 and 204,
  // whereas in the other families sRGB directly follows its linear format.
  MTLPixelFormatASTC_4x4_sRGB = 186,
  MTLPixelFormatASTC_5x4_sRGB = 187,
  MTLPixelFormatASTC_5x5_sRGB = 188,
  MTLPixelFormatASTC_6x5_sRGB = 189,
  MTLPixelFormatASTC_6x6_sRGB = 190,
  MTLPixelFormatASTC_8x5_sRGB = 192,
  MTLPixelFormatASTC_8x6_sRGB = 193,
  MTLPixelFormatASTC_8x8_sRGB = 194,
  MTLPixelFormatASTC_10x5_sRGB = 195,
  MTLPixelFormatASTC_10x6_sRGB = 196,
  MTLPixelFormatASTC_10x8_sRGB = 197,
  MTLPixelFormatASTC_10x10_sRGB = 198,
  MTLPixelFormatASTC_12x10_sRGB = 199,
  MTLPixelFormatASTC_12x12_sRGB = 200,
  MTLPixelFormatASTC_4x4_LDR = 204,
  MTLPixelFormatASTC_5x4_LDR = 205,
  MTLPixelFormatASTC_5x5_LDR = 206,
  MTLPixelFormatASTC_6x5_LDR = 207,
  MTLPixelFormatASTC_6x6_LDR = 208,
  MTLPixelFormatASTC_8x5_LDR = 210,
  MTLPixelFormatASTC_8x6_LDR = 211,
  MTLPixelFormatASTC_8x8_LDR = 212,
  MTLPixelFormatASTC_10x5_LDR = 213,
  MTLPixelFormatASTC_10x6_LDR = 214,
  MTLPixelFormatASTC_10x8_LDR = 215,
  MTLPixelFormatASTC_10x10_LDR = 216,
  MTLPixelFormatASTC_12x10_LDR = 217,
  MTLPixelFormatASTC_12x12_LDR = 218,
  MTLPixelFormatGBGR422 = 240,
  MTLPixelFormatBGRG422 = 241,
  MTLPixelFormatDepth16Unorm = 250,
  MTLPixelFormatDepth32Float = 252,
  MTLPixelFormatStencil8 = 253,
  MTLPixelFormatDepth24Unorm_Stencil8 = 255,
  MTLPixelFormatDepth32Float_Stencil8 = 260,
  MTLPixelFormatX32_Stencil8 = 261,
  MTLPixelFormatX24_Stencil8 = 262,
};

enum MTLStorageMode : NSUInteger {
  MTLStorageModeShared = 0,
  MTLStorageModeManaged = 1,
  MTLStorageModePrivate = 2,
  MTLStorageModeMemoryless = 3,
};
enum MTLCPUCacheMode : NSUInteger { MTLCPUCacheModeDefaultCache = 0, MTLCPUCacheModeWriteCombined = 1 };
enum MTLHazardTrackingMode : NSUInteger {
  MTLHazardTrackingModeDefault = 0,
  MTLHazardTrackingModeUntracked = 1,
  MTLHazardTrackingModeTracked = 2,
};
constexpr NSUInteger MTLResourceCPUCacheModeShift = 0;
// Each mode has its own bit field in the options: storage mode Private is 2, and 2 << 4 = 32.
// Private, write-combined and untracked together make 32 | 1 | 256 = 289. To read the storage mode
// back, shift right by 4 and keep the low four bits: 289 >> 4 = 18, and 18 & 15 = 2.
constexpr NSUInteger MTLResourceStorageModeShift = 4;
constexpr NSUInteger MTLResourceHazardTrackingModeShift = 8;
enum MTLResourceOptions : NSUInteger {
  MTLResourceCPUCacheModeDefaultCache = 0,
  MTLResourceCPUCacheModeWriteCombined = 1,
  MTLResourceStorageModeShared = 0,
  MTLResourceStorageModeManaged = 16,
  MTLResourceStorageModePrivate = 32,
  MTLResourceStorageModeMemoryless = 48,
  MTLResourceHazardTrackingModeUntracked = 256,
  MTLResourceHazardTrackingModeTracked = 512,
};

enum MTLTextureType : NSUInteger {
  MTLTextureType1D = 0,
  MTLTextureType1DArray = 1,
  MTLTextureType2D = 2,
  MTLTextureType2DArray = 3,
  MTLTextureType2DMultisample = 4,
  MTLTextureTypeCube = 5,
  MTLTextureTypeCubeArray = 6,
  MTLTextureType3D = 7,
  MTLTextureType2DMultisampleArray = 8,
  MTLTextureTypeTextureBuffer = 9,
};
// Values are bits to be combined, so a render target that is sampled later needs 4 | 1 = 5.
// Unknown is the absence of any bit, so it has to be tested with == because & with 0 gives 0.
enum MTLTextureUsage : NSUInteger {
  MTLTextureUsageUnknown = 0,
  MTLTextureUsageShaderRead = 1,
  MTLTextureUsageShaderWrite = 2,
  MTLTextureUsageRenderTarget = 4,
  MTLTextureUsagePixelFormatView = 16,
};

enum MTLLoadAction : NSUInteger { MTLLoadActionDontCare = 0, MTLLoadActionLoad = 1, MTLLoadActionClear = 2 };
// StoreAndMultisampleResolve, 3, happens to equal Store | MultisampleResolve, but 4 and 5 are
// separate cases, so compare whole values instead of testing bits. Unknown defers the choice and
// has to be replaced by a real action before encoding of the pass ends.
enum MTLStoreAction : NSUInteger {
  MTLStoreActionDontCare = 0,
  MTLStoreActionStore = 1,
  MTLStoreActionMultisampleResolve = 2,
  MTLStoreActionStoreAndMultisampleResolve = 3,
  MTLStoreActionUnknown = 4,
  MTLStoreActionCustomSampleDepthStore = 5,
};
enum MTLMultisampleDepthResolveFilter : NSUInteger {
  MTLMultisampleDepthResolveFilterSample0 = 0,
  MTLMultisampleDepthResolveFilterMin = 1,
  MTLMultisampleDepthResolveFilterMax = 2,
};
enum MTLMultisampleStencilResolveFilter : NSUInteger {
  MTLMultisampleStencilResolveFilterSample0 = 0,
  MTLMultisampleStencilResolveFilterDepthResolvedSample = 1,
};

enum MTLPrimitiveType : NSUInteger {
  MTLPrimitiveTypePoint = 0,
  MTLPrimitiveTypeLine = 1,
  MTLPrimitiveTypeLineStrip = 2,
  MTLPrimitiveTypeTriangle = 3,
  MTLPrimitiveTypeTriangleStrip = 4,
};
// The size of an index in bytes is 2 << value: 2 for UInt16 and 4 for UInt32.
enum MTLIndexType : NSUInteger { MTLIndexTypeUInt16 = 0, MTLIndexTypeUInt32 = 1 };
enum MTLCullMode : NSUInteger { MTLCullModeNone = 0, MTLCullModeFront = 1, MTLCullModeBack = 2 };
enum MTLWinding : NSUInteger { MTLWindingClockwise = 0, MTLWindingCounterClockwise = 1 };
enum MTLTriangleFillMode : NSUInteger { MTLTriangleFillModeFill = 0, MTLTriangleFillModeLines = 1 };
enum MTLDepthClipMode : NSUInteger { MTLDepthClipModeClip = 0, MTLDepthClipModeClamp = 1 };
enum MTLVisibilityResultMode : NSUInteger {
  MTLVisibilityResultModeDisabled = 0,
  MTLVisibilityResultModeBoolean = 1,
  MTLVisibilityResultModeCounting = 2,
};

// The values work as three bits, less 1, equal 2 and greater 4, and a test passes when the bit for
// the actual outcome is set. Comparing an incoming 0.25 with a stored 0.5 gives less, so LessEqual
// (3) passes and Greater (4) fails.
enum MTLCompareFunction : NSUInteger {
  MTLCompareFunctionNever = 0,
  MTLCompareFunctionLess = 1,
  MTLCompareFunctionEqual = 2,
  MTLCompareFunctionLessEqual = 3,
  MTLCompareFunctionGreater = 4,
  MTLCompareFunctionNotEqual = 5,
  MTLCompareFunctionGreaterEqual = 6,
  MTLCompareFunctionAlways = 7,
};
enum MTLStencilOperation : NSUInteger {
  MTLStencilOperationKeep = 0,
  MTLStencilOperationZero = 1,
  MTLStencilOperationReplace = 2,
  MTLStencilOperationIncrementClamp = 3,
  MTLStencilOperationDecrementClamp = 4,
  MTLStencilOperationInvert = 5,
  MTLStencilOperationIncrementWrap = 6,
  MTLStencilOperationDecrementWrap = 7,
};
// Most factors come as a pair, X followed by 1 - X. SourceAlphaSaturated has no partner, so the
// pairs after it start on odd numbers. For colour it is min(source alpha, 1 - destination alpha):
// alphas of 0.75 and 0.5 give 0.5.
enum MTLBlendFactor : NSUInteger {
  MTLBlendFactorZero = 0,
  MTLBlendFactorOne = 1,
  MTLBlendFactorSourceColor = 2,
  MTLBlendFactorOneMinusSourceColor = 3,
  MTLBlendFactorSourceAlpha = 4,
  MTLBlendFactorOneMinusSourceAlpha = 5,
  MTLBlendFactorDestinationColor = 6,
  MTLBlendFactorOneMinusDestinationColor = 7,
  MTLBlendFactorDestinationAlpha = 8,
  MTLBlendFactorOneMinusDestinationAlpha = 9,
  MTLBlendFactorSourceAlphaSaturated = 10,
  MTLBlendFactorBlendColor = 11,
  MTLBlendFactorOneMinusBlendColor = 12,
  MTLBlendFactorBlendAlpha = 13,
  MTLBlendFactorOneMinusBlendAlpha = 14,
};
enum MTLBlendOperation : NSUInteger {
  MTLBlendOperationAdd = 0,
  MTLBlendOperationSubtract = 1,
  MTLBlendOperationReverseSubtract = 2,
  MTLBlendOperationMin = 3,
  MTLBlendOperationMax = 4,
};
// Red is the highest bit and alpha the lowest, so channel c in RGBA order is 8 >> c. Writing
// everything but alpha takes 8 | 4 | 2 = 14.
enum MTLColorWriteMask : NSUInteger {
  MTLColorWriteMaskNone = 0,
  MTLColorWriteMaskRed = 8,
  MTLColorWriteMaskGreen = 4,
  MTLColorWriteMaskBlue = 2,
  MTLColorWriteMaskAlpha = 1,
  MTLColorWriteMaskAll = 15,
};

enum MTLSamplerAddressMode : NSUInteger {
  MTLSamplerAddressModeClampToEdge = 0,
  MTLSamplerAddressModeMirrorClampToEdge = 1,
  MTLSamplerAddressModeRepeat = 2,
  MTLSamplerAddressModeMirrorRepeat = 3,
  MTLSamplerAddressModeClampToZero = 4,
  MTLSamplerAddressModeClampToBorderColor = 5,
};
enum MTLSamplerMinMagFilter : NSUInteger { MTLSamplerMinMagFilterNearest = 0, MTLSamplerMinMagFilterLinear = 1 };
enum MTLSamplerMipFilter : NSUInteger {
  MTLSamplerMipFilterNotMipmapped = 0,
  MTLSamplerMipFilterNearest = 1,
  MTLSamplerMipFilterLinear = 2,
};

// A normalised format is its plain twin plus 6 for the two- to four-component integers, UChar2
// being 1 and 7, but plus 2 for the single-component ones from 45 on. Values 43 and 44 are unused.
// Normalised formats rescale the integer: a byte of 255 reads as 1.0 instead of 255.
enum MTLVertexFormat : NSUInteger {
  MTLVertexFormatInvalid = 0,
  MTLVertexFormatUChar2 = 1,
  MTLVertexFormatUChar3 = 2,
  MTLVertexFormatUChar4 = 3,
  MTLVertexFormatChar2 = 4,
  MTLVertexFormatChar3 = 5,
  MTLVertexFormatChar4 = 6,
  MTLVertexFormatUChar2Normalized = 7,
  MTLVertexFormatUChar3Normalized = 8,
  MTLVertexFormatUChar4Normalized = 9,
  MTLVertexFormatChar2Normalized = 10,
  MTLVertexFormatChar3Normalized = 11,
  MTLVertexFormatChar4Normalized = 12,
  MTLVertexFormatUShort2 = 13,
  MTLVertexFormatUShort3 = 14,
  MTLVertexFormatUShort4 = 15,
  MTLVertexFormatShort2 = 16,
  MTLVertexFormatShort3 = 17,
  MTLVertexFormatShort4 = 18,
  MTLVertexFormatUShort2Normalized = 19,
  MTLVertexFormatUShort3Normalized = 20,
  MTLVertexFormatUShort4Normalized = 21,
  MTLVertexFormatShort2Normalized = 22,
  MTLVertexFormatShort3Normalized = 23,
  MTLVertexFormatShort4Normalized = 24,
  MTLVertexFormatHalf2 = 25,
  MTLVertexFormatHalf3 = 26,
  MTLVertexFormatHalf4 = 27,
  MTLVertexFormatFloat = 28,
  MTLVertexFormatFloat2 = 29,
  MTLVertexFormatFloat3 = 30,
  MTLVertexFormatFloat4 = 31,
  MTLVertexFormatInt = 32,
  MTLVertexFormatInt2 = 33,
  MTLVertexFormatInt3 = 34,
  MTLVertexFormatInt4 = 35,
  MTLVertexFormatUInt = 36,
  MTLVertexFormatUInt2 = 37,
  MTLVertexFormatUInt3 = 38,
  MTLVertexFormatUInt4 = 39,
  MTLVertexFormatInt1010102Normalized = 40,
  MTLVertexFormatUInt1010102Normalized = 41,
  MTLVertexFormatUChar4Normalized_BGRA = 42,
  MTLVertexFormatUChar = 45,
  MTLVertexFormatChar = 46,
  MTLVertexFormatUCharNormalized = 47,
  MTLVertexFormatCharNormalized = 48,
  MTLVertexFormatUShort = 49,
  MTLVertexFormatShort = 50,
  MTLVertexFormatUShortNormalized = 51,
  MTLVertexFormatShortNormalized = 52,
  MTLVertexFormatHalf = 53,
};
enum MTLVertexStepFunction : NSUInteger {
  MTLVertexStepFunctionConstant = 0,
  MTLVertexStepFunctionPerVertex = 1,
  MTLVertexStepFunctionPerInstance = 2,
};
enum MTLMutability : NSUInteger { MTLMutabilityDefault = 0, MTLMutabilityMutable = 1, MTLMutabilityImmutable = 2 };

// Numbering starts at 1, so a zeroed field is not mistaken for a vertex function.
enum MTLFunctionType : NSUInteger { MTLFunctionTypeVertex = 1, MTLFunctionTypeFragment = 2, MTLFunctionTypeKernel = 3 };

// Both final states come last, so status >= Completed tells that the buffer is finished. Success
// needs an exact test, because Error, 5, passes that comparison too.
enum MTLCommandBufferStatus : NSUInteger {
  MTLCommandBufferStatusNotEnqueued = 0,
  MTLCommandBufferStatusEnqueued = 1,
  MTLCommandBufferStatusCommitted = 2,
  MTLCommandBufferStatusScheduled = 3,
  MTLCommandBufferStatusCompleted = 4,
  MTLCommandBufferStatusError = 5,
};

// The iOS feature sets in the platform's order.
enum MTLFeatureSet : NSUInteger {
  // The numbers do not run by family: 4 is GPUFamily3_v1 while 5 is GPUFamily1_v3. A larger value
  // therefore does not imply a superset of features, and support has to be decided set by set.
  MTLFeatureSet_iOS_GPUFamily1_v1 = 0,
  MTLFeatureSet_iOS_GPUFamily2_v1 = 1,
  MTLFeatureSet_iOS_GPUFamily1_v2 = 2,
  MTLFeatureSet_iOS_GPUFamily2_v2 = 3,
  MTLFeatureSet_iOS_GPUFamily3_v1 = 4,
  MTLFeatureSet_iOS_GPUFamily1_v3 = 5,
  MTLFeatureSet_iOS_GPUFamily2_v3 = 6,
  MTLFeatureSet_iOS_GPUFamily3_v2 = 7,
  MTLFeatureSet_iOS_GPUFamily1_v4 = 8,
  MTLFeatureSet_iOS_GPUFamily2_v4 = 9,
  MTLFeatureSet_iOS_GPUFamily3_v3 = 10,
  MTLFeatureSet_iOS_GPUFamily4_v1 = 11,
  MTLFeatureSet_iOS_GPUFamily1_v5 = 12,
  MTLFeatureSet_iOS_GPUFamily2_v5 = 13,
  MTLFeatureSet_iOS_GPUFamily3_v4 = 14,
  MTLFeatureSet_iOS_GPUFamily4_v2 = 15,
};
// Thousands give the line and the remainder the generation, so 1004 is Apple4; Metal3 at 5001
// breaks that rule. Ordering makes sense only within one line: Mac1 is numerically above Apple8
// without being its successor.
enum MTLGPUFamily : NSInteger {
  MTLGPUFamilyApple1 = 1001,
  MTLGPUFamilyApple2 = 1002,
  MTLGPUFamilyApple3 = 1003,
  MTLGPUFamilyApple4 = 1004,
  MTLGPUFamilyApple5 = 1005,
  MTLGPUFamilyApple6 = 1006,
  MTLGPUFamilyApple7 = 1007,
  MTLGPUFamilyApple8 = 1008,
  MTLGPUFamilyMac1 = 2001,
  MTLGPUFamilyMac2 = 2002,
  MTLGPUFamilyCommon1 = 3001,
  MTLGPUFamilyCommon2 = 3002,
  MTLGPUFamilyCommon3 = 3003,
  MTLGPUFamilyMetal3 = 5001,
};

enum MTLLibraryError : NSUInteger {
  MTLLibraryErrorUnsupported = 1,
  MTLLibraryErrorInternal = 2,
  MTLLibraryErrorCompileFailure = 3,
  MTLLibraryErrorCompileWarning = 4,
  MTLLibraryErrorFunctionNotFound = 5,
  MTLLibraryErrorFileNotFound = 6,
};
// These codes overlap with MTLLibraryError: 3 is an invalid input here and a compile failure
// there, so an error has to be identified by its domain and code together.
enum MTLRenderPipelineError : NSUInteger {
  MTLRenderPipelineErrorInternal = 1,
  MTLRenderPipelineErrorUnsupported = 2,
  MTLRenderPipelineErrorInvalidInput = 3,
};
