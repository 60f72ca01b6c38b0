#pragma once
// What the host layer knows of each pixel format: storage size, block extent, kind, and a texel codec
// (to and from four doubles) used by clears, mipmap generation, resolves and image conversions.
#include "metal/MTLTypes.h"

enum MTLHostFormatFlags : uint32_t {
  MTLHostFormatColor = 1u << 0,
  MTLHostFormatDepth = 1u << 1,
  MTLHostFormatStencil = 1u << 2,
  MTLHostFormatCompressed = 1u << 3,  // ASTC, PVRTC, ETC2/EAC, BC
  MTLHostFormatPVRTC = 1u << 4,
  MTLHostFormatPacked422 = 1u << 5,
  MTLHostFormatInteger = 1u << 6,  // uint/sint channels: not filterable, not blendable
  MTLHostFormatSRGB = 1u << 7,
  MTLHostFormatRenderable = 1u << 8,
  MTLHostFormatDecodable = 1u << 9,  // the codec below handles it
  MTLHostFormatSnorm = 1u << 10,     // signed normalised channels
  MTLHostFormatFloat = 1u << 11,     // floating-point channels (half, float, packed floats)
};

struct MTLHostPixelFormatInfo {
  MTLPixelFormat format;
  const char* name;
  uint32_t bytesPerBlock;  // bytes per texel for uncompressed formats
  uint32_t blockWidth;
  uint32_t blockHeight;
  uint32_t flags;
};

// Null for values that are not pixel formats (0 included).
const MTLHostPixelFormatInfo* MTLHostPixelFormatGetInfo(MTLPixelFormat format);
inline bool MTLHostPixelFormatHas(MTLPixelFormat f, uint32_t flags) {
  const MTLHostPixelFormatInfo* i = MTLHostPixelFormatGetInfo(f);
  return i && (i->flags & flags) != 0;
}
const char* MTLHostPixelFormatName(MTLPixelFormat format);  // "MTLPixelFormatInvalid" when unknown

// Bytes of one row of blocks, rows of blocks, and bytes of one 2D image of a width x height region.
// PVRTC images have a minimum size of two blocks each way, as on the platform.
NSUInteger MTLHostBytesPerRow(MTLPixelFormat format, NSUInteger width);
NSUInteger MTLHostRowsOfBlocks(MTLPixelFormat format, NSUInteger height);
NSUInteger MTLHostBytesPerImage(MTLPixelFormat format, NSUInteger width, NSUInteger height);

// Texel codec. Normalised channels map to [0, 1] / [-1, 1], integer channels to their values, float channels
// to themselves; sRGB formats store encoded values and exchange linear ones. Missing channels decode as
// (0, 0, 0, 1); depth decodes into [0] and stencil into [1]. False when the format is not decodable.
bool MTLHostDecodeTexel(MTLPixelFormat format, const uint8_t* texel, double out[4]);
bool MTLHostEncodeTexel(MTLPixelFormat format, const double in[4], uint8_t* texel);

// Half-precision helpers shared by the codec and the MPS layer.
uint16_t MTLHostFloatToHalf(float f);
float MTLHostHalfToFloat(uint16_t h);
