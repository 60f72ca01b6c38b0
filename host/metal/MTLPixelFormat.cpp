/*
 * Describes the pixel formats through one constant table and converts single texels between their
 * stored bytes and four doubles. Size questions and flag tests go through
 * MTLHostPixelFormatGetInfo, which indexes the table by format value. The two codec functions
 * first ask plainLayout whether a texel is a run of equal-sized channels and, if so, loop over
 * readComp or writeComp; packed, depth and stencil formats have their own cases instead. The only
 * state is the table and its index, built on the first lookup. A new decodable format needs a
 * table row and codec support in both directions.
 */
#include "metal/MTLPixelFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Shorthand flag sets for the table rows. The compressed sets leave out the renderable and
// decodable bits, which matches the codec returning false for those formats. SN and FL are single
// bits meant to be combined with C or CMP.
enum : uint32_t {
  C = MTLHostFormatColor | MTLHostFormatRenderable | MTLHostFormatDecodable,
  CI = C | MTLHostFormatInteger,
  CS = C | MTLHostFormatSRGB,
  D = MTLHostFormatDepth | MTLHostFormatRenderable | MTLHostFormatDecodable,
  S = MTLHostFormatStencil | MTLHostFormatRenderable | MTLHostFormatDecodable,
  CMP = MTLHostFormatColor | MTLHostFormatCompressed,
  CMPS = CMP | MTLHostFormatSRGB,
  PV = CMP | MTLHostFormatPVRTC,
  PVS = PV | MTLHostFormatSRGB,
  SN = MTLHostFormatSnorm,
  FL = MTLHostFormatFloat,
};

#define F(name, bytes, bw, bh, flags) {MTLPixelFormat##name, "MTLPixelFormat" #name, bytes, bw, bh, flags}
// Each row gives the bytes per block, the block width and height, then the flags. Uncompressed
// formats are 1x1 blocks, so the same size arithmetic serves them and the compressed ones; the 422
// formats store two texels side by side in one 4-byte block.
const MTLHostPixelFormatInfo kFormats[] = {
    F(A8Unorm, 1, 1, 1, C),
    F(R8Unorm, 1, 1, 1, C), F(R8Unorm_sRGB, 1, 1, 1, CS), F(R8Snorm, 1, 1, 1, C | SN), F(R8Uint, 1, 1, 1, CI),
    F(R8Sint, 1, 1, 1, CI),
    F(R16Unorm, 2, 1, 1, C), F(R16Snorm, 2, 1, 1, C | SN), F(R16Uint, 2, 1, 1, CI), F(R16Sint, 2, 1, 1, CI),
    F(R16Float, 2, 1, 1, C | FL),
    F(RG8Unorm, 2, 1, 1, C), F(RG8Unorm_sRGB, 2, 1, 1, CS), F(RG8Snorm, 2, 1, 1, C | SN), F(RG8Uint, 2, 1, 1, CI),
    F(RG8Sint, 2, 1, 1, CI),
    F(B5G6R5Unorm, 2, 1, 1, C), F(A1BGR5Unorm, 2, 1, 1, C), F(ABGR4Unorm, 2, 1, 1, C), F(BGR5A1Unorm, 2, 1, 1, C),
    F(R32Uint, 4, 1, 1, CI), F(R32Sint, 4, 1, 1, CI), F(R32Float, 4, 1, 1, C | FL),
    F(RG16Unorm, 4, 1, 1, C), F(RG16Snorm, 4, 1, 1, C | SN), F(RG16Uint, 4, 1, 1, CI), F(RG16Sint, 4, 1, 1, CI),
    F(RG16Float, 4, 1, 1, C | FL),
    F(RGBA8Unorm, 4, 1, 1, C), F(RGBA8Unorm_sRGB, 4, 1, 1, CS), F(RGBA8Snorm, 4, 1, 1, C | SN),
    F(RGBA8Uint, 4, 1, 1, CI), F(RGBA8Sint, 4, 1, 1, CI),
    F(BGRA8Unorm, 4, 1, 1, C), F(BGRA8Unorm_sRGB, 4, 1, 1, CS),
    F(RGB10A2Unorm, 4, 1, 1, C), F(RGB10A2Uint, 4, 1, 1, CI), F(RG11B10Float, 4, 1, 1, C | FL),
    F(RGB9E5Float, 4, 1, 1, C | FL), F(BGR10A2Unorm, 4, 1, 1, C),
    F(RG32Uint, 8, 1, 1, CI), F(RG32Sint, 8, 1, 1, CI), F(RG32Float, 8, 1, 1, C | FL),
    F(RGBA16Unorm, 8, 1, 1, C), F(RGBA16Snorm, 8, 1, 1, C | SN), F(RGBA16Uint, 8, 1, 1, CI),
    F(RGBA16Sint, 8, 1, 1, CI), F(RGBA16Float, 8, 1, 1, C | FL),
    F(RGBA32Uint, 16, 1, 1, CI), F(RGBA32Sint, 16, 1, 1, CI), F(RGBA32Float, 16, 1, 1, C | FL),
    F(BC1_RGBA, 8, 4, 4, CMP), F(BC1_RGBA_sRGB, 8, 4, 4, CMPS), F(BC2_RGBA, 16, 4, 4, CMP),
    F(BC2_RGBA_sRGB, 16, 4, 4, CMPS), F(BC3_RGBA, 16, 4, 4, CMP), F(BC3_RGBA_sRGB, 16, 4, 4, CMPS),
    F(BC4_RUnorm, 8, 4, 4, CMP), F(BC4_RSnorm, 8, 4, 4, CMP | SN), F(BC5_RGUnorm, 16, 4, 4, CMP),
    F(BC5_RGSnorm, 16, 4, 4, CMP | SN), F(BC6H_RGBFloat, 16, 4, 4, CMP | FL), F(BC6H_RGBUfloat, 16, 4, 4, CMP | FL),
    F(BC7_RGBAUnorm, 16, 4, 4, CMP), F(BC7_RGBAUnorm_sRGB, 16, 4, 4, CMPS),
    F(PVRTC_RGB_2BPP, 8, 8, 4, PV), F(PVRTC_RGB_2BPP_sRGB, 8, 8, 4, PVS), F(PVRTC_RGB_4BPP, 8, 4, 4, PV),
    F(PVRTC_RGB_4BPP_sRGB, 8, 4, 4, PVS), F(PVRTC_RGBA_2BPP, 8, 8, 4, PV), F(PVRTC_RGBA_2BPP_sRGB, 8, 8, 4, PVS),
    F(PVRTC_RGBA_4BPP, 8, 4, 4, PV), F(PVRTC_RGBA_4BPP_sRGB, 8, 4, 4, PVS),
    F(EAC_R11Unorm, 8, 4, 4, CMP), F(EAC_R11Snorm, 8, 4, 4, CMP | SN), F(EAC_RG11Unorm, 16, 4, 4, CMP),
    F(EAC_RG11Snorm, 16, 4, 4, CMP | SN), F(EAC_RGBA8, 16, 4, 4, CMP), F(EAC_RGBA8_sRGB, 16, 4, 4, CMPS),
    F(ETC2_RGB8, 8, 4, 4, CMP), F(ETC2_RGB8_sRGB, 8, 4, 4, CMPS), F(ETC2_RGB8A1, 8, 4, 4, CMP),
    F(ETC2_RGB8A1_sRGB, 8, 4, 4, CMPS),
    F(ASTC_4x4_sRGB, 16, 4, 4, CMPS), F(ASTC_5x4_sRGB, 16, 5, 4, CMPS), F(ASTC_5x5_sRGB, 16, 5, 5, CMPS),
    F(ASTC_6x5_sRGB, 16, 6, 5, CMPS), F(ASTC_6x6_sRGB, 16, 6, 6, CMPS), F(ASTC_8x5_sRGB, 16, 8, 5, CMPS),
    F(ASTC_8x6_sRGB, 16, 8, 6, CMPS), F(ASTC_8x8_sRGB, 16, 8, 8, CMPS), F(ASTC_10x5_sRGB, 16, 10, 5, CMPS),
    F(ASTC_10x6_sRGB, 16, 10, 6, CMPS), F(ASTC_10x8_sRGB, 16, 10, 8, CMPS), F(ASTC_10x10_sRGB, 16, 10, 10, CMPS),
    F(ASTC_12x10_sRGB, 16, 12, 10, CMPS), F(ASTC_12x12_sRGB, 16, 12, 12, CMPS),
    F(ASTC_4x4_LDR, 16, 4, 4, CMP), F(ASTC_5x4_LDR, 16, 5, 4, CMP), F(ASTC_5x5_LDR, 16, 5, 5, CMP),
    F(ASTC_6x5_LDR, 16, 6, 5, CMP), F(ASTC_6x6_LDR, 16, 6, 6, CMP), F(ASTC_8x5_LDR, 16, 8, 5, CMP),
    F(ASTC_8x6_LDR, 16, 8, 6, CMP), F(ASTC_8x8_LDR, 16, 8, 8, CMP), F(ASTC_10x5_LDR, 16, 10, 5, CMP),
    F(ASTC_10x6_LDR, 16, 10, 6, CMP), F(ASTC_10x8_LDR, 16, 10, 8, CMP), F(ASTC_10x10_LDR, 16, 10, 10, CMP),
    F(ASTC_12x10_LDR, 16, 12, 10, CMP), F(ASTC_12x12_LDR, 16, 12, 12, CMP),
    F(GBGR422, 4, 2, 1, MTLHostFormatColor | MTLHostFormatPacked422),
    F(BGRG422, 4, 2, 1, MTLHostFormatColor | MTLHostFormatPacked422),
    F(Depth16Unorm, 2, 1, 1, D), F(Depth32Float, 4, 1, 1, D), F(Stencil8, 1, 1, 1, S),
    F(Depth24Unorm_Stencil8, 4, 1, 1, D | S),
    // Stored as a 32-bit float depth followed by the stencil byte and three bytes of padding, so that the
    // stencil-only view format below has the same texel size.
    F(Depth32Float_Stencil8, 8, 1, 1, D | S), F(X32_Stencil8, 8, 1, 1, S), F(X24_Stencil8, 4, 1, 1, S),
};
#undef F

// Index from format value to table row. Values without a row stay null, which is how gaps in the
// enumeration are reported as unknown. The array length must stay above the largest format value
// in kFormats, and the range check in MTLHostPixelFormatGetInfo must change with it.
struct Lookup {
  const MTLHostPixelFormatInfo* table[263] = {};
  Lookup() {
    for (const auto& f : kFormats) table[f.format] = &f;
  }
};

double clamp01(double v) { return std::isnan(v) ? 0.0 : std::min(1.0, std::max(0.0, v)); }
// The NaN test has to come first: std::max returns its first argument when the comparison fails,
// so a NaN would otherwise leave here as -1 instead of 0.
double clampS1(double v) { return std::isnan(v) ? 0.0 : std::min(1.0, std::max(-1.0, v)); }
double srgbToLinear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
// Clamping first keeps a negative base out of std::pow. Below the threshold the curve is a
// straight line, above it a power: linear 0.5 becomes about 0.735, which an 8-bit channel stores
// as 188.
double linearToSrgb(double c) {
  c = clamp01(c);
  return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

// Rounds and then saturates, so the final cast cannot overflow. Both limits must be exact in a
// double, which holds for the 8, 16 and 32-bit types used here. For uint8_t, 300 gives 255 and -3
// gives 0; in the default rounding mode 2.5 gives 2. NaN becomes 0.
template <typename T>
T clampInt(double v) {
  if (std::isnan(v)) return 0;
  double lo = static_cast<double>(std::numeric_limits<T>::min());
  double hi = static_cast<double>(std::numeric_limits<T>::max());
  return static_cast<T>(std::min(hi, std::max(lo, std::nearbyint(v))));
}

enum class Comp { UN8, SN8, U8, S8, UN16, SN16, U16, S16, F16, U32, S32, F32 };

// A texel made of equal-sized channels stored one after another. With bgra set, the first and
// third stored channels change places on the way in and out.
struct Layout {
  int channels;
  Comp comp;
  bool bgra;
};

// Leaves l untouched when it returns false, so a caller may read it only after true. The sRGB
// variants share the layout of their linear twins; the codec applies the transfer curve
// separately, from the format's flag.
bool plainLayout(MTLPixelFormat f, Layout& l) {
  switch (f) {
    case MTLPixelFormatR8Unorm: case MTLPixelFormatR8Unorm_sRGB: l = {1, Comp::UN8, false}; return true;
    case MTLPixelFormatR8Snorm: l = {1, Comp::SN8, false}; return true;
    case MTLPixelFormatR8Uint: l = {1, Comp::U8, false}; return true;
    case MTLPixelFormatR8Sint: l = {1, Comp::S8, false}; return true;
    case MTLPixelFormatR16Unorm: l = {1, Comp::UN16, false}; return true;
    case MTLPixelFormatR16Snorm: l = {1, Comp::SN16, false}; return true;
    case MTLPixelFormatR16Uint: l = {1, Comp::U16, false}; return true;
    case MTLPixelFormatR16Sint: l = {1, Comp::S16, false}; return true;
    case MTLPixelFormatR16Float: l = {1, Comp::F16, false}; return true;
    case MTLPixelFormatRG8Unorm: case MTLPixelFormatRG8Unorm_sRGB: l = {2, Comp::UN8, false}; return true;
    case MTLPixelFormatRG8Snorm: l = {2, Comp::SN8, false}; return true;
    case MTLPixelFormatRG8Uint: l = {2, Comp::U8, false}; return true;
    case MTLPixelFormatRG8Sint: l = {2, Comp::S8, false}; return true;
    case MTLPixelFormatR32Uint: l = {1, Comp::U32, false}; return true;
    case MTLPixelFormatR32Sint: l = {1, Comp::S32, false}; return true;
    case MTLPixelFormatR32Float: l = {1, Comp::F32, false}; return true;
    case MTLPixelFormatRG16Unorm: l = {2, Comp::UN16, false}; return true;
    case MTLPixelFormatRG16Snorm: l = {2, Comp::SN16, false}; return true;
    case MTLPixelFormatRG16Uint: l = {2, Comp::U16, false}; return true;
    case MTLPixelFormatRG16Sint: l = {2, Comp::S16, false}; return true;
    case MTLPixelFormatRG16Float: l = {2, Comp::F16, false}; return true;
    case MTLPixelFormatRGBA8Unorm: case MTLPixelFormatRGBA8Unorm_sRGB: l = {4, Comp::UN8, false}; return true;
    case MTLPixelFormatRGBA8Snorm: l = {4, Comp::SN8, false}; return true;
    case MTLPixelFormatRGBA8Uint: l = {4, Comp::U8, false}; return true;
    case MTLPixelFormatRGBA8Sint: l = {4, Comp::S8, false}; return true;
    case MTLPixelFormatBGRA8Unorm: case MTLPixelFormatBGRA8Unorm_sRGB: l = {4, Comp::UN8, true}; return true;
    case MTLPixelFormatRG32Uint: l = {2, Comp::U32, false}; return true;
    case MTLPixelFormatRG32Sint: l = {2, Comp::S32, false}; return true;
    case MTLPixelFormatRG32Float: l = {2, Comp::F32, false}; return true;
    case MTLPixelFormatRGBA16Unorm: l = {4, Comp::UN16, false}; return true;
    case MTLPixelFormatRGBA16Snorm: l = {4, Comp::SN16, false}; return true;
    case MTLPixelFormatRGBA16Uint: l = {4, Comp::U16, false}; return true;
    case MTLPixelFormatRGBA16Sint: l = {4, Comp::S16, false}; return true;
    case MTLPixelFormatRGBA16Float: l = {4, Comp::F16, false}; return true;
    case MTLPixelFormatRGBA32Uint: l = {4, Comp::U32, false}; return true;
    case MTLPixelFormatRGBA32Sint: l = {4, Comp::S32, false}; return true;
    case MTLPixelFormatRGBA32Float: l = {4, Comp::F32, false}; return true;
    default: return false;
  }
}

// Multi-byte channels are copied out with memcpy because a texel pointer need not be aligned for
// the channel type.
double readComp(Comp c, const uint8_t* p) {
  switch (c) {
    case Comp::UN8: return p[0] / 255.0;
    // The signed range has one value more on the negative side: -128 / 127 is about -1.008, so it
    // is raised to -1 and both -128 and -127 decode to -1.
    case Comp::SN8: return std::max(-1.0, static_cast<int8_t>(p[0]) / 127.0);
    case Comp::U8: return p[0];
    case Comp::S8: return static_cast<int8_t>(p[0]);
    case Comp::UN16: { uint16_t v; std::memcpy(&v, p, 2); return v / 65535.0; }
    case Comp::SN16: { int16_t v; std::memcpy(&v, p, 2); return std::max(-1.0, v / 32767.0); }
    case Comp::U16: { uint16_t v; std::memcpy(&v, p, 2); return v; }
    case Comp::S16: { int16_t v; std::memcpy(&v, p, 2); return v; }
    case Comp::F16: { uint16_t v; std::memcpy(&v, p, 2); return MTLHostHalfToFloat(v); }
    case Comp::U32: { uint32_t v; std::memcpy(&v, p, 4); return v; }
    case Comp::S32: { int32_t v; std::memcpy(&v, p, 4); return v; }
    case Comp::F32: { float v; std::memcpy(&v, p, 4); return v; }
  }
  return 0;
}

// The inverse of readComp. Out-of-range input saturates for normalised and integer channels.
// Normalised values are rounded to the nearest step, so 0.5 in UN8 is 127.5 and is stored as 128,
// while -1 in SN8 is stored as -127 and never as -128.
void writeComp(Comp c, double v, uint8_t* p) {
  switch (c) {
    case Comp::UN8: p[0] = static_cast<uint8_t>(std::lround(clamp01(v) * 255.0)); return;
    case Comp::SN8: p[0] = static_cast<uint8_t>(static_cast<int8_t>(std::lround(clampS1(v) * 127.0))); return;
    case Comp::U8: p[0] = clampInt<uint8_t>(v); return;
    case Comp::S8: p[0] = static_cast<uint8_t>(clampInt<int8_t>(v)); return;
    case Comp::UN16: { uint16_t x = static_cast<uint16_t>(std::lround(clamp01(v) * 65535.0)); std::memcpy(p, &x, 2); return; }
    case Comp::SN16: { int16_t x = static_cast<int16_t>(std::lround(clampS1(v) * 32767.0)); std::memcpy(p, &x, 2); return; }
    case Comp::U16: { uint16_t x = clampInt<uint16_t>(v); std::memcpy(p, &x, 2); return; }
    case Comp::S16: { int16_t x = clampInt<int16_t>(v); std::memcpy(p, &x, 2); return; }
    case Comp::F16: { uint16_t x = MTLHostFloatToHalf(static_cast<float>(v)); std::memcpy(p, &x, 2); return; }
    case Comp::U32: { uint32_t x = clampInt<uint32_t>(v); std::memcpy(p, &x, 4); return; }
    case Comp::S32: { int32_t x = clampInt<int32_t>(v); std::memcpy(p, &x, 4); return; }
    case Comp::F32: { float x = static_cast<float>(v); std::memcpy(p, &x, 4); return; }
  }
}

int compSize(Comp c) {
  switch (c) {
    case Comp::UN8: case Comp::SN8: case Comp::U8: case Comp::S8: return 1;
    case Comp::UN16: case Comp::SN16: case Comp::U16: case Comp::S16: case Comp::F16: return 2;
    default: return 4;
  }
}

// Unsigned small floats of RG11B10: a half with the sign dropped and the mantissa cut.
uint32_t packUFloat(double v, int mantBits) {
  // Goes through a half, whose five exponent bits have the same bias, so dropping low mantissa
  // bits is the whole conversion. With six mantissa bits, 1.0 is 0x3C00 as a half and 0x3C0 after
  // the shift by four. The cut truncates. There is no sign bit, so negative input becomes 0; NaN
  // is built by hand with a nonzero mantissa, because the shift could drop the bit that marks it.
  if (std::isnan(v)) return (0x1Fu << mantBits) | 1u;
  if (v <= 0) return 0;
  uint16_t h = MTLHostFloatToHalf(static_cast<float>(v));
  return (h & 0x7FFFu) >> (10 - mantBits);
}
// Shifting back puts the exponent where a half expects it, with the missing mantissa bits as
// zeros.
double unpackUFloat(uint32_t bits, int mantBits) {
  return MTLHostHalfToFloat(static_cast<uint16_t>(bits << (10 - mantBits)));
}

// Packs three 9-bit mantissas under one 5-bit exponent chosen from the largest channel, so small
// channels lose precision beside a large one. Negative and NaN channels become 0, and the limit of
// 65408 is the largest value the format holds.
uint32_t packRGB9E5(const double in[4]) {
  const double maxV = (511.0 / 512.0) * 65536.0;
  double r = std::min(maxV, std::max(0.0, std::isnan(in[0]) ? 0.0 : in[0]));
  double g = std::min(maxV, std::max(0.0, std::isnan(in[1]) ? 0.0 : in[1]));
  double b = std::min(maxV, std::max(0.0, std::isnan(in[2]) ? 0.0 : in[2]));
  double m = std::max(r, std::max(g, b));
  // The 1e-30 floor keeps log2 away from zero when the colour is black. For a largest channel of
  // 1.0 the logarithm is 0, so e is 16, denom is 2^-8 and the mantissa is 256; decoding gives 256
  // * 2^-8 = 1 again.
  int e = std::max(-16, static_cast<int>(std::floor(std::log2(std::max(m, 1e-30))))) + 1 + 15;
  e = std::max(0, e);
  double denom = std::pow(2.0, e - 15 - 9);
  // Rounding can push the largest mantissa to 512, which needs a tenth bit. Doubling the step
  // fixes that: a maximum of 511.7 / 256 first rounds to 512, then to 256 with the exponent one
  // higher.
  if (static_cast<int>(std::floor(m / denom + 0.5)) == 512) {
    denom *= 2;
    ++e;
  }
  uint32_t rm = static_cast<uint32_t>(std::floor(r / denom + 0.5));
  uint32_t gm = static_cast<uint32_t>(std::floor(g / denom + 0.5));
  uint32_t bm = static_cast<uint32_t>(std::floor(b / denom + 0.5));
  return (rm & 511u) | ((gm & 511u) << 9) | ((bm & 511u) << 18) | (static_cast<uint32_t>(e & 31) << 27);
}

}  // namespace

// The index is a function-local static, so its construction on first use is thread-safe and later
// calls only read it. The range check must precede the array access; unlisted values inside the
// range yield null from the table.
const MTLHostPixelFormatInfo* MTLHostPixelFormatGetInfo(MTLPixelFormat format) {
  static const Lookup lookup;
  if (format == 0 || format >= 263) return nullptr;
  return lookup.table[format];
}

const char* MTLHostPixelFormatName(MTLPixelFormat format) {
  const MTLHostPixelFormatInfo* i = MTLHostPixelFormatGetInfo(format);
  return i ? i->name : "MTLPixelFormatInvalid";
}

// Rounds the width up to whole blocks: ten texels of BC1 need three 4-texel blocks, so 24 bytes.
// Unknown formats give 0, which a caller must not use as a divisor. The minimum applies to blocks,
// so a 4-texel-wide PVRTC 4BPP row takes 16 bytes rather than 8.
NSUInteger MTLHostBytesPerRow(MTLPixelFormat format, NSUInteger width) {
  const MTLHostPixelFormatInfo* i = MTLHostPixelFormatGetInfo(format);
  if (!i) return 0;
  NSUInteger blocks = (width + i->blockWidth - 1) / i->blockWidth;
  if (i->flags & MTLHostFormatPVRTC) blocks = std::max<NSUInteger>(blocks, 2);
  return blocks * i->bytesPerBlock;
}

NSUInteger MTLHostRowsOfBlocks(MTLPixelFormat format, NSUInteger height) {
  const MTLHostPixelFormatInfo* i = MTLHostPixelFormatGetInfo(format);
  if (!i) return 0;
  NSUInteger rows = (height + i->blockHeight - 1) / i->blockHeight;
  if (i->flags & MTLHostFormatPVRTC) rows = std::max<NSUInteger>(rows, 2);
  return rows;
}

// Assumes tightly packed rows with no alignment padding: a 10 x 10 BC1 image is 24 bytes times 3
// rows, 72 in total. An unknown format gives 0.
NSUInteger MTLHostBytesPerImage(MTLPixelFormat format, NSUInteger width, NSUInteger height) {
  return MTLHostBytesPerRow(format, width) * MTLHostRowsOfBlocks(format, height);
}

bool MTLHostDecodeTexel(MTLPixelFormat f, const uint8_t* p, double out[4]) {
  // The defaults are written before anything is read, so the cases below set just the channels
  // their format has. They are also what the caller finds in out after a false return.
  out[0] = out[1] = out[2] = 0;
  out[3] = 1;
  Layout l;
  if (plainLayout(f, l)) {
    int sz = compSize(l.comp);
    for (int c = 0; c < l.channels; ++c) out[c] = readComp(l.comp, p + c * sz);
    // The loop stored the blue byte in out[0]; the swap restores red, green, blue order.
    if (l.bgra) std::swap(out[0], out[2]);
    // The curve applies to at most the first three channels, because alpha is stored linearly even
    // in sRGB formats.
    if (MTLHostPixelFormatHas(f, MTLHostFormatSRGB))
      for (int c = 0; c < std::min(3, l.channels); ++c) out[c] = srgbToLinear(out[c]);
    return true;
  }
  uint32_t v32;
  uint16_t v16;
  // Packed formats are loaded as one 16 or 32-bit word in host byte order, and each field is
  // divided by its own maximum: 31 for five bits, 63 for six, 1023 for ten.
  switch (f) {
    case MTLPixelFormatA8Unorm: out[3] = p[0] / 255.0; return true;
    case MTLPixelFormatB5G6R5Unorm:
      std::memcpy(&v16, p, 2);
      out[0] = ((v16 >> 11) & 31) / 31.0; out[1] = ((v16 >> 5) & 63) / 63.0; out[2] = (v16 & 31) / 31.0;
      return true;
    case MTLPixelFormatA1BGR5Unorm:
      std::memcpy(&v16, p, 2);
      out[3] = (v16 >> 15) & 1; out[2] = ((v16 >> 10) & 31) / 31.0; out[1] = ((v16 >> 5) & 31) / 31.0;
      out[0] = (v16 & 31) / 31.0;
      return true;
    case MTLPixelFormatBGR5A1Unorm:
      std::memcpy(&v16, p, 2);
      out[2] = ((v16 >> 11) & 31) / 31.0; out[1] = ((v16 >> 6) & 31) / 31.0; out[0] = ((v16 >> 1) & 31) / 31.0;
      out[3] = v16 & 1;
      return true;
    case MTLPixelFormatABGR4Unorm:
      std::memcpy(&v16, p, 2);
      out[3] = ((v16 >> 12) & 15) / 15.0; out[2] = ((v16 >> 8) & 15) / 15.0; out[1] = ((v16 >> 4) & 15) / 15.0;
      out[0] = (v16 & 15) / 15.0;
      return true;
    case MTLPixelFormatRGB10A2Unorm:
    case MTLPixelFormatBGR10A2Unorm:
      std::memcpy(&v32, p, 4);
      out[0] = (v32 & 1023) / 1023.0; out[1] = ((v32 >> 10) & 1023) / 1023.0;
      out[2] = ((v32 >> 20) & 1023) / 1023.0; out[3] = (v32 >> 30) / 3.0;
      if (f == MTLPixelFormatBGR10A2Unorm) std::swap(out[0], out[2]);
      return true;
    case MTLPixelFormatRGB10A2Uint:
      std::memcpy(&v32, p, 4);
      out[0] = v32 & 1023; out[1] = (v32 >> 10) & 1023; out[2] = (v32 >> 20) & 1023; out[3] = v32 >> 30;
      return true;
    case MTLPixelFormatRG11B10Float:
      std::memcpy(&v32, p, 4);
      out[0] = unpackUFloat(v32 & 0x7FF, 6); out[1] = unpackUFloat((v32 >> 11) & 0x7FF, 6);
      out[2] = unpackUFloat((v32 >> 22) & 0x3FF, 5);
      return true;
    case MTLPixelFormatRGB9E5Float: {
      std::memcpy(&v32, p, 4);
      // Undoes the exponent bias of 15 and the nine mantissa bits in one factor. An exponent field
      // of 16 gives a scale of 2^-8, so a mantissa of 256 decodes to 1.
      double scale = std::pow(2.0, static_cast<int>(v32 >> 27) - 15 - 9);
      out[0] = (v32 & 511) * scale; out[1] = ((v32 >> 9) & 511) * scale; out[2] = ((v32 >> 18) & 511) * scale;
      return true;
    }
    case MTLPixelFormatDepth16Unorm: std::memcpy(&v16, p, 2); out[0] = v16 / 65535.0; out[3] = 1; return true;
    case MTLPixelFormatDepth32Float: { float d; std::memcpy(&d, p, 4); out[0] = d; return true; }
    case MTLPixelFormatStencil8: out[1] = p[0]; return true;
    case MTLPixelFormatDepth24Unorm_Stencil8:
      std::memcpy(&v32, p, 4);
      out[0] = (v32 & 0xFFFFFF) / 16777215.0; out[1] = v32 >> 24;
      return true;
    case MTLPixelFormatDepth32Float_Stencil8: { float d; std::memcpy(&d, p, 4); out[0] = d; out[1] = p[4]; return true; }
    // The stencil-only views read the same byte as the combined formats: offset 4 behind the float
    // depth, offset 3 in the top byte of the 24-bit word.
    case MTLPixelFormatX32_Stencil8: out[1] = p[4]; return true;
    case MTLPixelFormatX24_Stencil8: out[1] = p[3]; return true;
    default: return false;
  }
}

// Mirrors the decoder step by step in reverse: linear to sRGB, then the red and blue swap, then
// the channel writes. When it returns false, the destination has not been touched.
bool MTLHostEncodeTexel(MTLPixelFormat f, const double in[4], uint8_t* p) {
  Layout l;
  if (plainLayout(f, l)) {
    double v[4] = {in[0], in[1], in[2], in[3]};
    if (MTLHostPixelFormatHas(f, MTLHostFormatSRGB))
      for (int c = 0; c < 3; ++c) v[c] = linearToSrgb(v[c]);
    if (l.bgra) std::swap(v[0], v[2]);
    int sz = compSize(l.comp);
    for (int c = 0; c < l.channels; ++c) writeComp(l.comp, v[c], p + c * sz);
    return true;
  }
  uint32_t v32;
  uint16_t v16;
  // Clamps to [0, 1], scales to the field's maximum and rounds, so a field cannot spill into its
  // neighbour when the caller shifts it. For a five-bit field, 0.5 is 15.5 and becomes 16.
  auto un = [](double v, double max) { return static_cast<uint32_t>(std::lround(clamp01(v) * max)); };
  switch (f) {
    case MTLPixelFormatA8Unorm: p[0] = static_cast<uint8_t>(un(in[3], 255)); return true;
    case MTLPixelFormatB5G6R5Unorm:
      v16 = static_cast<uint16_t>((un(in[0], 31) << 11) | (un(in[1], 63) << 5) | un(in[2], 31));
      std::memcpy(p, &v16, 2);
      return true;
    case MTLPixelFormatA1BGR5Unorm:
      v16 = static_cast<uint16_t>((un(in[3], 1) << 15) | (un(in[2], 31) << 10) | (un(in[1], 31) << 5) | un(in[0], 31));
      std::memcpy(p, &v16, 2);
      return true;
    case MTLPixelFormatBGR5A1Unorm:
      v16 = static_cast<uint16_t>((un(in[2], 31) << 11) | (un(in[1], 31) << 6) | (un(in[0], 31) << 1) | un(in[3], 1));
      std::memcpy(p, &v16, 2);
      return true;
    case MTLPixelFormatABGR4Unorm:
      v16 = static_cast<uint16_t>((un(in[3], 15) << 12) | (un(in[2], 15) << 8) | (un(in[1], 15) << 4) | un(in[0], 15));
      std::memcpy(p, &v16, 2);
      return true;
    case MTLPixelFormatRGB10A2Unorm:
    case MTLPixelFormatBGR10A2Unorm: {
      double r = in[0], b = in[2];
      if (f == MTLPixelFormatBGR10A2Unorm) std::swap(r, b);
      v32 = un(r, 1023) | (un(in[1], 1023) << 10) | (un(b, 1023) << 20) | (un(in[3], 3) << 30);
      std::memcpy(p, &v32, 4);
      return true;
    }
    case MTLPixelFormatRGB10A2Uint: {
      auto ci = [](double v, double max) {
        return static_cast<uint32_t>(std::isnan(v) ? 0 : std::min(max, std::max(0.0, std::nearbyint(v))));
      };
      v32 = ci(in[0], 1023) | (ci(in[1], 1023) << 10) | (ci(in[2], 1023) << 20) | (ci(in[3], 3) << 30);
      std::memcpy(p, &v32, 4);
      return true;
    }
    case MTLPixelFormatRG11B10Float:
      v32 = packUFloat(in[0], 6) | (packUFloat(in[1], 6) << 11) | (packUFloat(in[2], 5) << 22);
      std::memcpy(p, &v32, 4);
      return true;
    case MTLPixelFormatRGB9E5Float:
      v32 = packRGB9E5(in);
      std::memcpy(p, &v32, 4);
      return true;
    case MTLPixelFormatDepth16Unorm:
      v16 = static_cast<uint16_t>(un(in[0], 65535));
      std::memcpy(p, &v16, 2);
      return true;
    // Depth is limited to [0, 1] even in the float formats, unlike the float colour channels.
    case MTLPixelFormatDepth32Float: { float d = static_cast<float>(clamp01(in[0])); std::memcpy(p, &d, 4); return true; }
    case MTLPixelFormatStencil8: p[0] = clampInt<uint8_t>(in[1]); return true;
    case MTLPixelFormatDepth24Unorm_Stencil8:
      v32 = un(in[0], 16777215) | (static_cast<uint32_t>(clampInt<uint8_t>(in[1])) << 24);
      std::memcpy(p, &v32, 4);
      return true;
    case MTLPixelFormatDepth32Float_Stencil8: {
      float d = static_cast<float>(clamp01(in[0]));
      std::memcpy(p, &d, 4);
      p[4] = clampInt<uint8_t>(in[1]);
      // Gives the three padding bytes a defined value, so equal texels compare equal byte for
      // byte.
      p[5] = p[6] = p[7] = 0;
      return true;
    }
    // Writes the stencil byte alone, leaving the depth bytes that share the texel as they were.
    case MTLPixelFormatX32_Stencil8: p[4] = clampInt<uint8_t>(in[1]); return true;
    case MTLPixelFormatX24_Stencil8: p[3] = clampInt<uint8_t>(in[1]); return true;
    default: return false;
  }
}

// Rounds to nearest with ties to even, using integer operations on the float's bits. The exponent
// is moved from a bias of 127 to 15, and its new value selects one of the paths below.
uint16_t MTLHostFloatToHalf(float f) {
  uint32_t x;
  std::memcpy(&x, &f, 4);
  uint32_t sign = (x >> 16) & 0x8000u;
  int32_t exp = static_cast<int32_t>((x >> 23) & 0xFF) - 127 + 15;
  uint32_t mant = x & 0x7FFFFFu;
  // Infinity keeps an empty mantissa. A NaN gets one fixed mantissa bit, because shifting its
  // payload down could leave zero and turn it into infinity.
  if (((x >> 23) & 0xFF) == 0xFF) return static_cast<uint16_t>(sign | 0x7C00u | (mant ? 0x200u : 0));
  if (exp >= 31) return static_cast<uint16_t>(sign | 0x7C00u);
  if (exp <= 0) {
    // Below 2^-25 even rounding up cannot reach the smallest subnormal half, 2^-24, so a signed
    // zero is the result.
    if (exp < -10) return static_cast<uint16_t>(sign);
    mant |= 0x800000u;
    // The implicit leading one is made explicit, then shifted out according to how far the
    // exponent lies below the normal range. At exp 0 the shift is 14 and at -10 it is 24. Rounding
    // up from the largest subnormal gives 0x400, which is correctly the smallest normal half.
    uint32_t shift = static_cast<uint32_t>(14 - exp);
    uint32_t h = mant >> shift;
    uint32_t rem = mant & ((1u << shift) - 1);
    uint32_t half = 1u << (shift - 1);
    if (rem > half || (rem == half && (h & 1))) ++h;
    return static_cast<uint16_t>(sign | h);
  }
  // For 65520 this yields 0x7BFF with a remainder of exactly half. The value is odd, so it rounds
  // up to 0x7C00, infinity.
  uint32_t h = (static_cast<uint32_t>(exp) << 10) | (mant >> 13);
  uint32_t rem = mant & 0x1FFFu;
  if (rem > 0x1000u || (rem == 0x1000u && (h & 1))) ++h;  // may carry into the exponent: still correct
  return static_cast<uint16_t>(sign | h);
}

float MTLHostHalfToFloat(uint16_t h) {
  uint32_t sign = (h & 0x8000u) << 16;
  uint32_t exp = (h >> 10) & 0x1F;
  uint32_t mant = h & 0x3FFu;
  uint32_t x;
  if (exp == 0) {
    if (mant == 0) {
      x = sign;
    } else {
      // Subnormal halves count in units of 2^-24. They are normal numbers as floats, so ldexp
      // builds them rather than a bit pattern.
      float v = std::ldexp(static_cast<float>(mant), -24);
      return sign ? -v : v;
    }
  } else if (exp == 31) {
    x = sign | 0x7F800000u | (mant << 13);
  } else {
    // Rebiasing and widening are exact, so a normal half survives the trip to float and back:
    // 0x3C00 has exponent 15, becomes 127, and is 1.0.
    x = sign | ((exp - 15 + 127) << 23) | (mant << 13);
  }
  float f;
  std::memcpy(&f, &x, 4);
  return f;
}
