// Texture sampling and reads of the compiled shaders: texels decoded from their real format (the pixel-format
// codec, with a fast path for 8-bit RGBA/BGRA), the sampler's filters, address modes, level clamps and
// mipmap filter, cube faces, array slices and depth comparison.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "metal/MSLCompiler.h"
#include "metal/MTLPixelFormat.h"
#include "metal/MTLResource.h"
#include "metal/MTLState.h"

namespace mslhost {

namespace {

// Samples, reads, writes and measures textures held in host memory. Sampling picks a slice and
// clamps the level of detail, then levelOf resolves a mip level to a byte view, and filterLevel
// maps texel indices through the address modes and blends what fetch decodes. Reads and writes use
// the same views but take integer texel coordinates and no sampler, and out-of-range ones are
// dropped instead of wrapped. A missing texture or level gives zeros when sampled or read, and is
// ignored when written.
const MTLSamplerDescriptor* defaultSampler() {
  // Created on first use and then shared by all calls that bring no sampler; it is never released.
  static MTLSamplerDescriptor* d = MTLSamplerDescriptor::create();
  return d;
}

// A borrowed view of one mip level of one slice. It owns nothing, so it must not outlive the
// texture's bytes.
struct Level {
  const uint8_t* bytes{nullptr};
  NSUInteger rowPitch{0}, imagePitch{0};
  int w{0}, h{0}, d{0};
  uint32_t bpp{0};
  MTLPixelFormat format{MTLPixelFormatInvalid};
  bool decodable{false}, depth{false};
};

// On failure out is left untouched, so callers must check the result before using the view.
bool levelOf(MTLTexture* t, int level, int slice, Level& out) {
  const MTLHostSubresource* sub = t->hostSubresource(static_cast<NSUInteger>(level), static_cast<NSUInteger>(slice));
  if (!sub || !t->hostBytes()) return false;
  const MTLHostPixelFormatInfo* fi = MTLHostPixelFormatGetInfo(t->pixelFormat());
  out.bytes = t->hostBytes() + sub->offset;
  out.rowPitch = sub->bytesPerRow;
  out.imagePitch = sub->bytesPerImage;
  out.w = static_cast<int>(sub->width);
  out.h = static_cast<int>(sub->height);
  out.d = static_cast<int>(sub->depth);
  // This is the distance between neighbouring texels, not the size of one: 4-byte texels with 4
  // samples are 16 bytes apart.
  out.bpp = fi->bytesPerBlock * static_cast<uint32_t>(t->sampleCount());  // sample 0 of multisample textures
  out.format = t->pixelFormat();
  // Block-compressed formats fail this test because their texels have no address of their own;
  // they read as zeros.
  out.decodable = (fi->flags & MTLHostFormatDecodable) && fi->blockWidth == 1 && fi->blockHeight == 1;
  out.depth = (fi->flags & (MTLHostFormatDepth | MTLHostFormatStencil)) != 0;
  return true;
}

// Does no bounds checks: x, y and z must already lie inside the level, as address or the caller
// ensures.
inline void fetch(const Level& l, int x, int y, int z, float out[4]) {
  const uint8_t* p = l.bytes + static_cast<size_t>(z) * l.imagePitch + static_cast<size_t>(y) * l.rowPitch +
                     static_cast<size_t>(x) * l.bpp;
  constexpr float k = 1.f / 255.f;
  switch (l.format) {
    case MTLPixelFormatRGBA8Unorm:
      out[0] = p[0] * k, out[1] = p[1] * k, out[2] = p[2] * k, out[3] = p[3] * k;
      return;
    case MTLPixelFormatBGRA8Unorm:
      out[0] = p[2] * k, out[1] = p[1] * k, out[2] = p[0] * k, out[3] = p[3] * k;
      return;
    case MTLPixelFormatR8Unorm:
      out[0] = p[0] * k, out[1] = 0, out[2] = 0, out[3] = 1;
      return;
    case MTLPixelFormatRGBA32Float:
      std::memcpy(out, p, 16);
      return;
    default: break;
  }
  double v[4] = {0, 0, 0, 0};
  if (!l.decodable || !MTLHostDecodeTexel(l.format, p, v)) {
    out[0] = out[1] = out[2] = out[3] = 0;
    return;
  }
  // Depth and stencil texels carry one value, so the other channels get the fixed 0, 0, 1.
  if (l.depth) v[1] = v[2] = 0, v[3] = 1;
  for (int i = 0; i < 4; ++i) out[i] = static_cast<float>(v[i]);
}

// A texel index for an address mode; -1 for a border texel.
inline int address(int i, int n, MTLSamplerAddressMode m) {
  if (i >= 0 && i < n) return i;
  switch (m) {
    // C++ remainders keep the sign of the dividend, hence the second step: for i = -1 and n = 4,
    // -1 + 4 = 3, the last texel.
    case MTLSamplerAddressModeRepeat: return ((i % n) + n) % n;
    case MTLSamplerAddressModeMirrorRepeat: {
      // The pattern repeats every 2n texels, its second half reversed. With n = 4, i = 5 gives 8 -
      // 1 - 5 = 2, and i = -1 gives p = 7 and so texel 0.
      int p = ((i % (2 * n)) + 2 * n) % (2 * n);
      return p < n ? p : 2 * n - 1 - p;
    }
    case MTLSamplerAddressModeMirrorClampToEdge: {
      // Reflects once about zero, then clamps: with n = 4, i = -3 becomes 2 and i = 6 becomes 3.
      int j = i < 0 ? -i - 1 : i;
      return std::min(j, n - 1);
    }
    case MTLSamplerAddressModeClampToZero:
    case MTLSamplerAddressModeClampToBorderColor: return -1;
    default: return i < 0 ? 0 : n - 1;
  }
}

// The reference is the left operand: ref 0.4 against a stored 0.5 passes Less and yields 1.
inline float compareDepth(MTLCompareFunction f, float ref, float d) {
  switch (f) {
    case MTLCompareFunctionNever: return 0;
    case MTLCompareFunctionLess: return ref < d;
    case MTLCompareFunctionEqual: return ref == d;
    case MTLCompareFunctionLessEqual: return ref <= d;
    case MTLCompareFunctionGreater: return ref > d;
    case MTLCompareFunctionNotEqual: return ref != d;
    case MTLCompareFunctionGreaterEqual: return ref >= d;
    default: return 1;
  }
}

// Filters one level at normalised (or pixel) coordinates u, v, w.
void filterLevel(const Level& l, const MTLSamplerDescriptor* s, MTLSamplerMinMagFilter filter, int dims, float u,
                 float v, float w, const int32_t* offset, const float* compare, float out[4]) {
  float x = u, y = v, z = w;
  if (s->normalizedCoordinates()) {
    x *= l.w;
    y *= l.h;
    z *= l.d;
  }
  // Offsets count texels and are added before addressing, so a shifted tap still wraps or clamps
  // like any other.
  int ox = offset ? offset[0] : 0, oy = offset && dims > 1 ? offset[1] : 0, oz = offset && dims > 2 ? offset[2] : 0;
  MTLSamplerAddressMode ms = s->sAddressMode(), mt = s->tAddressMode(), mr = s->rAddressMode();
  auto tap = [&](int ix, int iy, int iz, float t[4]) {
    int ax = address(ix + ox, l.w, ms);
    int ay = dims > 1 ? address(iy + oy, l.h, mt) : 0;
    int az = dims > 2 ? address(iz + oz, l.d, mr) : 0;
    // Border texels return before the comparison, so in a depth comparison they count as failed
    // whatever the function.
    if (ax < 0 || ay < 0 || az < 0) {
      t[0] = t[1] = t[2] = t[3] = 0;
      return;
    }
    fetch(l, ax, ay, az, t);
    // Comparing each tap before blending makes the result the weighted share that passes: three of
    // four equal taps give 0.75. Blending depths first would compare against a depth that no texel
    // holds.
    if (compare) {
      float r = compareDepth(s->compareFunction(), *compare, t[0]);
      t[0] = t[1] = t[2] = t[3] = r;
    }
  };
  if (filter == MTLSamplerMinMagFilterNearest) {
    tap(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)), static_cast<int>(std::floor(z)), out);
    return;
  }
  // Texel centres lie at half coordinates. For width 4 and u = 0.5, x is 2 and fx is 1.5, so
  // texels 1 and 2 are blended equally.
  float fx = x - 0.5f, fy = y - 0.5f, fz = z - 0.5f;
  if (dims == 2 && !compare) {
    // The common case, bilinear in one image: four addresses, four taps.
    int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
    float ax = fx - x0, ay = fy - y0;
    int xa = address(x0 + ox, l.w, ms), xb = address(x0 + 1 + ox, l.w, ms);
    int ya = address(y0 + oy, l.h, mt), yb = address(y0 + 1 + oy, l.h, mt);
    // The zeros stand for border taps, which are never fetched.
    float t00[4] = {0, 0, 0, 0}, t10[4] = {0, 0, 0, 0}, t01[4] = {0, 0, 0, 0}, t11[4] = {0, 0, 0, 0};
    // Taps of zero weight (coordinates on texel centres) are not read.
    if (xa >= 0 && ya >= 0) fetch(l, xa, ya, 0, t00);
    if (ax != 0 && xb >= 0 && ya >= 0) fetch(l, xb, ya, 0, t10);
    if (ay != 0 && xa >= 0 && yb >= 0) fetch(l, xa, yb, 0, t01);
    if (ax != 0 && ay != 0 && xb >= 0 && yb >= 0) fetch(l, xb, yb, 0, t11);
    for (int c = 0; c < 4; ++c) {
      float top = t00[c] + (t10[c] - t00[c]) * ax;
      float bottom = t01[c] + (t11[c] - t01[c]) * ax;
      out[c] = top + (bottom - top) * ay;
    }
    return;
  }
  int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy)), z0 = static_cast<int>(std::floor(fz));
  float ax = fx - x0, ay = dims > 1 ? fy - y0 : 0.f, az = dims > 2 ? fz - z0 : 0.f;
  if (dims == 1) y0 = 0;
  if (dims < 3) z0 = 0;
  float acc[4] = {0, 0, 0, 0};
  for (int k = 0; k < (dims > 2 ? 2 : 1); ++k) {
    float wz = dims > 2 ? (k ? az : 1 - az) : 1.f;
    for (int j = 0; j < (dims > 1 ? 2 : 1); ++j) {
      float wy = dims > 1 ? (j ? ay : 1 - ay) : 1.f;
      for (int i = 0; i < 2; ++i) {
        float wx = i ? ax : 1 - ax;
        float wgt = wx * wy * wz;
        // Besides saving a read, this keeps an infinite texel of zero weight from turning the sum
        // into NaN.
        if (wgt == 0.f) continue;
        float t[4];
        tap(x0 + i, y0 + j, z0 + k, t);
        for (int c = 0; c < 4; ++c) acc[c] += t[c] * wgt;
      }
    }
  }
  std::memcpy(out, acc, sizeof(acc));
}

// The face (0..5 for +X, -X, +Y, -Y, +Z, -Z) and face coordinates of a direction.
int cubeFace(const float* d, float& u, float& v) {
  float x = d[0], y = d[1], z = d[2];
  float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
  int face;
  float sc, tc, ma;
  if (ax >= ay && ax >= az) {
    face = x >= 0 ? 0 : 1;
    sc = x >= 0 ? -z : z;
    tc = -y;
    ma = ax;
  } else if (ay >= az) {
    face = y >= 0 ? 2 : 3;
    sc = x;
    tc = y >= 0 ? z : -z;
    ma = ay;
  } else {
    face = z >= 0 ? 4 : 5;
    sc = z >= 0 ? x : -x;
    tc = -y;
    ma = az;
  }
  // Reached with zero for a zero direction, which then lands at the centre of face 0 instead of
  // dividing by zero.
  if (ma == 0) ma = 1;
  u = 0.5f * (sc / ma + 1.f);
  v = 0.5f * (tc / ma + 1.f);
  return face;
}

}  // namespace

void sampleTexture(MTLTexture* t, const MTLSamplerDescriptor* s, TextureKind kind, const float* coord,
                   float arrayIndex, float lod, const int32_t* offset, const float* compare, float out[4]) {
  // Cleared first because the early returns and failed level lookups below rely on it.
  out[0] = out[1] = out[2] = out[3] = 0;
  if (!t || !t->hostBytes()) return;
  if (!s) s = defaultSampler();
  int dims = kind == TextureKind::Tex1D ? 1 : kind == TextureKind::Tex3D ? 3 : 2;
  int slice = 0;
  float u = coord[0], v = dims > 1 ? coord[1] : 0.5f, w = dims > 2 ? coord[2] : 0.f;
  bool cube = kind == TextureKind::Cube || kind == TextureKind::CubeArray || kind == TextureKind::DepthCube;
  if (cube) {
    slice = cubeFace(coord, u, v);
    dims = 2;
    // Cube arrays store six slices per cube, so index 2 and face 3 give slice 15.
    if (kind == TextureKind::CubeArray) slice += 6 * std::max(0, static_cast<int>(std::nearbyint(arrayIndex)));
  } else if (kind == TextureKind::Tex2DArray || kind == TextureKind::Depth2DArray) {
    int layers = static_cast<int>(t->hostSliceCount());
    // The index is rounded and clamped, not rejected: with 4 layers, 2.6 selects layer 3 and so
    // does 9.
    slice = std::min(std::max(0, static_cast<int>(std::nearbyint(arrayIndex))), std::max(1, layers) - 1);
  }
  if (slice >= static_cast<int>(t->hostSliceCount())) slice = static_cast<int>(t->hostSliceCount()) - 1;
  int levels = static_cast<int>(t->mipmapLevelCount());
  // Must precede the clamp: NaN passes through min and max unchanged and would later be converted
  // to an integer level.
  if (std::isnan(lod)) lod = 0;
  lod = std::min(std::max(lod, s->lodMinClamp()), s->lodMaxClamp());
  // Chosen after the sampler's clamp, so a minimum clamp above 0 forces the minification filter
  // even on a magnified texture. It also applies when the sampler uses no mipmaps.
  MTLSamplerMinMagFilter filter = lod > 0 ? s->minFilter() : s->magFilter();
  Level l;
  if (s->mipFilter() == MTLSamplerMipFilterNotMipmapped || levels == 1) {
    if (levelOf(t, 0, slice, l)) filterLevel(l, s, filter, dims, u, v, w, offset, compare, out);
    return;
  }
  float maxLevel = static_cast<float>(levels - 1);
  float lv = std::min(std::max(lod, 0.f), maxLevel);
  if (s->mipFilter() == MTLSamplerMipFilterNearest) {
    // Rounds to the closer level, halves going up: 1.4 uses level 1 and 1.5 uses level 2.
    int level = static_cast<int>(std::floor(lv + 0.5f));
    if (levelOf(t, std::min(level, levels - 1), slice, l)) filterLevel(l, s, filter, dims, u, v, w, offset, compare, out);
    return;
  }
  // For lv = 2.25 this blends three quarters of level 2 with one quarter of level 3. At the last
  // level f is 0, so the second level is not filtered.
  int l0 = static_cast<int>(std::floor(lv));
  int l1 = std::min(l0 + 1, levels - 1);
  float f = lv - l0;
  float a[4] = {0, 0, 0, 0}, b[4] = {0, 0, 0, 0};
  if (levelOf(t, l0, slice, l)) filterLevel(l, s, filter, dims, u, v, w, offset, compare, a);
  if (f > 0 && levelOf(t, l1, slice, l)) filterLevel(l, s, filter, dims, u, v, w, offset, compare, b);
  for (int i = 0; i < 4; ++i) out[i] = a[i] + (b[i] - a[i]) * f;
}

// Fetches one texel without filtering, as the type the shader asked for. Any coordinate, slice or
// level outside the texture leaves the zeros set at the start.
void readTexture(MTLTexture* t, TextureKind kind, const int32_t* coord, int32_t arrayIndex, int32_t level, Scalar scalar,
                 Slot out[4]) {
  std::memset(out, 0, sizeof(Slot) * 4);
  if (!t || !t->hostBytes()) return;
  int slice = 0;
  if (kind == TextureKind::Tex2DArray || kind == TextureKind::Depth2DArray || kind == TextureKind::Cube ||
      kind == TextureKind::DepthCube)
    slice = arrayIndex;
  // Must come before levelOf, which converts both to unsigned, where a negative would turn into a
  // huge index.
  if (slice < 0 || level < 0) return;
  Level l;
  if (!levelOf(t, level, slice, l)) return;
  int dims = kind == TextureKind::Tex1D ? 1 : kind == TextureKind::Tex3D ? 3 : 2;
  int x = coord[0], y = dims > 1 ? coord[1] : 0, z = dims > 2 ? coord[2] : 0;
  if (x < 0 || y < 0 || z < 0 || x >= l.w || y >= l.h || z >= l.d) return;
  const uint8_t* p = l.bytes + static_cast<size_t>(z) * l.imagePitch + static_cast<size_t>(y) * l.rowPitch +
                     static_cast<size_t>(x) * l.bpp;
  // Doubles hold all 32-bit integers exactly, which floats do not above 2^24, so integer texels
  // survive the decoding.
  double v[4] = {0, 0, 0, 0};
  if (!l.decodable || !MTLHostDecodeTexel(l.format, p, v)) return;
  if (l.depth) v[1] = v[2] = 0, v[3] = 1;
  for (int i = 0; i < 4; ++i) {
    if (scalar == Scalar::Float) out[i].f = static_cast<float>(v[i]);
    else if (scalar == Scalar::Int) out[i].i = static_cast<int32_t>(v[i]);
    else out[i].u = static_cast<uint32_t>(v[i]);
  }
}

// Drops the write without a report if the target is out of range, is a depth or stencil format, or
// can't be decoded texel by texel.
void writeTexture(MTLTexture* t, TextureKind kind, const int32_t* coord, int32_t arrayIndex, int32_t level, Scalar scalar,
                  const Slot in[4]) {
  if (!t || !t->hostBytes()) return;
  const int slice = kind == TextureKind::Tex2DArray || kind == TextureKind::Cube ? arrayIndex : 0;
  if (slice < 0 || level < 0) return;
  Level l;
  if (!levelOf(t, level, slice, l) || !l.decodable || l.depth) return;
  const int dims = kind == TextureKind::Tex1D ? 1 : kind == TextureKind::Tex3D ? 3 : 2;
  const int x = coord[0], y = dims > 1 ? coord[1] : 0, z = dims > 2 ? coord[2] : 0;
  // Without this check a coordinate past the edge would overwrite a neighbouring row or image.
  if (x < 0 || y < 0 || z < 0 || x >= l.w || y >= l.h || z >= l.d) return;
  double v[4];
  for (int i = 0; i < 4; ++i)
    v[i] = scalar == Scalar::Float ? in[i].f : scalar == Scalar::Int ? static_cast<double>(in[i].i) : static_cast<double>(in[i].u);
  // Levels are views into the texture's own bytes.
  uint8_t* p = const_cast<uint8_t*>(l.bytes) + static_cast<size_t>(z) * l.imagePitch + static_cast<size_t>(y) * l.rowPitch +
               static_cast<size_t>(x) * l.bpp;
  MTLHostEncodeTexel(l.format, v, p);
}

// The codes follow the order of the texture node's query operations. Each level halves the size
// but never below 1: width 100 is 12 at level 3 and 1 at level 7.
uint32_t textureQuery(MTLTexture* t, int what, uint32_t level) {
  if (!t) return 0;
  switch (what) {
    case 0: return static_cast<uint32_t>(std::max<NSUInteger>(1, t->width() >> level));
    case 1: return static_cast<uint32_t>(std::max<NSUInteger>(1, t->height() >> level));
    case 2: return static_cast<uint32_t>(std::max<NSUInteger>(1, t->depth() >> level));
    case 3: return static_cast<uint32_t>(t->mipmapLevelCount());
    default: return static_cast<uint32_t>(t->arrayLength());
  }
}

}  // namespace mslhost
