/*
 * Executes one recorded draw on the CPU and writes its result into the render pass's images. The
 * pipeline's shaders are compiled and linked once, on first use; each draw then gathers its
 * targets, viewport and shader bindings in a Raster. Vertices are shaded per instance, assembled
 * into primitives, clipped and mapped to window space. Rasterisation turns primitives into
 * fragments, which shadeFragment runs through depth, stencil, shader and colour write. Targets
 * must be set up before the viewport, and bindings before shading, because later steps read what
 * earlier ones stored in the Raster.
 */
#include "metal/MTLRasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "base/Log.h"
#include "metal/MSLNodes.h"
#include "metal/MTLDevice.h"
#include "metal/MTLPixelFormat.h"

using mslhost::Interp;
using mslhost::IOKind;
using mslhost::IOVar;
using mslhost::Program;
using mslhost::Scalar;
using mslhost::Slot;

// ---- the pipeline's compiled shaders and their linkage

namespace {

// Never returns null. A failure is recorded as text in problem and the half-built object is
// returned, so a caller must look at problem before using the shaders. A missing fragment function
// is no failure: the pipeline then does depth and stencil work alone.
std::unique_ptr<MTLHostRasterPipeline> buildPipeline(const MTLRenderPipelineDescriptor* pd) {
  auto rp = std::make_unique<MTLHostRasterPipeline>();
  MTLFunction* vf = pd->vertexFunction();
  MTLFunction* ff = pd->fragmentFunction();
  if (!vf) {
    rp->problem = "no vertex function";
    return rp;
  }
  std::string error;
  rp->vertex = mslhost::compileEntryPoint(vf->hostSource(), vf->name(), error);
  if (!rp->vertex) {
    rp->problem = "vertex function " + vf->name() + ": " + error;
    return rp;
  }
  if (ff) {
    rp->fragment = mslhost::compileEntryPoint(ff->hostSource(), ff->name(), error);
    if (!rp->fragment) {
      rp->problem = "fragment function " + ff->name() + ": " + error;
      return rp;
    }
  }
  // Links the stages by the user name of their variables. The map holds pointers into the vertex
  // program's outputs, which stay put because the program is not changed during linking.
  std::map<std::string, const IOVar*> userOut;
  for (const IOVar& o : rp->vertex->outputs) {
    if (o.kind == IOKind::Position) rp->positionSlot = o.slot;
    if (o.kind == IOKind::PointSize) rp->pointSizeSlot = o.slot;
    if (o.kind == IOKind::User) userOut[o.user] = &o;
  }
  if (!rp->fragment) return rp;
  std::map<std::string, int> offsets;
  for (const IOVar& in : rp->fragment->inputs) {
    if (in.kind != IOKind::User) continue;
    // An offset of -1 marks an input that no vertex output feeds; shadeFragment zeroes such an
    // input instead of reading a varying.
    MTLHostRasterPipeline::Input input{in.slot, in.components, -1, in.interp, in.scalar != Scalar::Float};
    auto it = userOut.find(in.user);
    if (it != userOut.end()) {
      auto off = offsets.find(in.user);
      // Only vertex outputs the fragment shader reads get space in the varying array, and inputs
      // of the same name share it. If a four-component colour is met first and then a
      // two-component coordinate, they get offsets 0 and 4 and varyingFloats ends at 6.
      if (off == offsets.end()) {
        int at = rp->varyingFloats;
        rp->carried.push_back({it->second->slot, it->second->components, at});
        rp->varyingFloats += it->second->components;
        off = offsets.emplace(in.user, at).first;
      }
      input.offset = off->second;
      // The smaller component count wins, so the copy into the fragment frame never reads past
      // what the vertex stage supplied.
      input.components = std::min(in.components, it->second->components);
      if (it->second->interp == Interp::Flat) input.interp = Interp::Flat;
    }
    // Integers travel through the float varyings as raw bits. Interpolating those bits would
    // produce unrelated numbers, so integer inputs are copied whole from one vertex.
    if (input.integer) input.interp = Interp::Flat;
    rp->inputs.push_back(input);
  }
  for (const IOVar& o : rp->fragment->outputs) {
    if (o.kind == IOKind::Color) rp->colors.push_back({o.index, o.slot, o.components, o.scalar});
    if (o.kind == IOKind::Depth) rp->depthSlot = o.slot;
    if (o.kind == IOKind::SampleMask) rp->sampleMaskSlot = o.slot;
  }
  return rp;
}

}  // namespace

const MTLHostRasterPipeline& MTLRenderPipelineState::hostRasterPipeline() const {
  // Several threads may ask at once; call_once lets one of them build while the others wait. The
  // reference stays valid for as long as the pipeline state keeps its object.
  std::call_once(_rasterOnce, [this] { _raster = buildPipeline(_desc); });
  return *_raster;
}

// ---- attachments

namespace {

// One level and slice of an attachment, addressed per sample. The samples of a pixel are stored
// next to each other, so a pixel takes samples * bpp bytes. The memory belongs to the texture or
// to the pass scratch, not to this struct.
struct Image {
  uint8_t* base{nullptr};
  size_t rowPitch{0};
  uint32_t bpp{0};  // one sample
  uint32_t samples{1};
  int w{0}, h{0};
  MTLPixelFormat format{MTLPixelFormatInvalid};
  uint32_t flags{0};
  uint8_t* at(int x, int y, int s) const {
    // With 4 bytes per sample and 4 samples, sample 2 of pixel x = 3 starts (3 * 4 + 2) * 4 = 56
    // bytes into the row.
    return base + static_cast<size_t>(y) * rowPitch + (static_cast<size_t>(x) * samples + s) * bpp;
  }
};

// Fills out for one attachment and returns false when there is nothing to draw into: no texture,
// an unknown format or a missing subresource. The clear arguments matter only to textures without
// storage; a colour attachment supplies its own clear colour, so its caller passes zeros.
bool imageOf(const MTLRenderPassAttachmentDescriptor& a, MTLHostPassScratch& scratch, double clearDepth,
             uint32_t clearStencil, Image& out) {
  MTLTexture* t = a.texture();
  if (!t) return false;
  const MTLHostPixelFormatInfo* fi = MTLHostPixelFormatGetInfo(t->pixelFormat());
  if (!fi) return false;
  out.format = t->pixelFormat();
  out.flags = fi->flags;
  out.bpp = fi->bytesPerBlock;
  out.samples = static_cast<uint32_t>(std::max<NSUInteger>(1, t->sampleCount()));
  NSUInteger w = std::max<NSUInteger>(1, t->width() >> a.level()), h = std::max<NSUInteger>(1, t->height() >> a.level());
  out.w = static_cast<int>(w);
  out.h = static_cast<int>(h);
  if (!t->hostHasStorage()) {
    // Memoryless: tile memory that lives for the pass.
    auto it = scratch.bytes.find(t);
    // The bytes are made and filled the first time the pass meets the texture. Later draws find
    // them in the map, which is what lets them see the results of earlier draws; filling again
    // would erase those.
    if (it == scratch.bytes.end()) {
      std::vector<uint8_t> bytes(w * h * out.samples * out.bpp, 0xCD);
      if (a.loadAction() == MTLLoadActionClear) {
        // Sixteen bytes hold the largest single texel the codec can write.
        uint8_t texel[16] = {};
        double v[4] = {clearDepth, static_cast<double>(clearStencil & 0xFF), 0, 0};
        if (fi->flags & MTLHostFormatColor) {
          const auto& ca = static_cast<const MTLRenderPassColorAttachmentDescriptor&>(a);
          MTLClearColor c = ca.clearColor();
          v[0] = c.red, v[1] = c.green, v[2] = c.blue, v[3] = c.alpha;
        }
        // If the codec cannot encode the format, the initial fill pattern stays.
        if (MTLHostEncodeTexel(out.format, v, texel))
          for (size_t i = 0; i + out.bpp <= bytes.size(); i += out.bpp) std::memcpy(&bytes[i], texel, out.bpp);
      }
      it = scratch.bytes.emplace(t, std::move(bytes)).first;
    }
    out.base = it->second.data();
    out.rowPitch = w * out.samples * out.bpp;
    return true;
  }
  const MTLHostSubresource* sub = t->hostSubresource(a.level(), a.slice());
  if (!sub) return false;
  // The base already includes the level, the slice and the depth plane, so at() needs only x, y
  // and the sample.
  out.base = t->hostBytes() + sub->offset + a.depthPlane() * sub->bytesPerImage;
  out.rowPitch = sub->bytesPerRow;
  return true;
}

// Tells where depth and stencil live inside a texel: a storage kind for depth and a byte offset
// for stencil. Formats lacking one of them report 0 or -1, and callers test for exactly these
// values before touching memory.
void depthStencilLayout(MTLPixelFormat f, int& depthKind, int& stencilByte) {
  depthKind = 0;  // 0 none, 1 unorm16, 2 float32, 3 unorm24
  stencilByte = -1;
  switch (f) {
    case MTLPixelFormatDepth16Unorm: depthKind = 1; break;
    case MTLPixelFormatDepth32Float: depthKind = 2; break;
    case MTLPixelFormatStencil8: stencilByte = 0; break;
    case MTLPixelFormatDepth24Unorm_Stencil8: depthKind = 3; stencilByte = 3; break;
    case MTLPixelFormatDepth32Float_Stencil8: depthKind = 2; stencilByte = 4; break;
    case MTLPixelFormatX32_Stencil8: stencilByte = 4; break;
    case MTLPixelFormatX24_Stencil8: stencilByte = 3; break;
    default: break;
  }
}

// Rounds a fragment's depth to what the buffer can hold before it is compared. Without this an
// Equal test against the same surface drawn earlier would fail, since the stored value was
// rounded. In 16 bits, 0.5 becomes 32768 / 65535, about 0.500008, by the same division that
// readDepth uses.
inline float quantizeDepth(int kind, float d) {
  d = std::min(std::max(d, 0.f), 1.f);
  if (kind == 1) return static_cast<float>(std::lround(d * 65535.0) / 65535.0);
  if (kind == 3) return static_cast<float>(std::lround(d * 16777215.0) / 16777215.0);
  return d;
}
inline float readDepth(int kind, const uint8_t* p) {
  if (kind == 1) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return static_cast<float>(v / 65535.0);
  }
  if (kind == 3) {
    // Reads three bytes and not four, because the fourth holds the stencil value.
    uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
    return static_cast<float>(v / 16777215.0);
  }
  float v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void writeDepth(int kind, uint8_t* p, float d) {
  d = std::min(std::max(d, 0.f), 1.f);
  if (kind == 1) {
    uint16_t v = static_cast<uint16_t>(std::lround(d * 65535.0));
    std::memcpy(p, &v, 2);
  } else if (kind == 3) {
    uint32_t v = static_cast<uint32_t>(std::lround(d * 16777215.0));
    // The fourth byte is left alone, so a depth write cannot disturb the stencil stored beside it.
    p[0] = v & 0xFF, p[1] = (v >> 8) & 0xFF, p[2] = (v >> 16) & 0xFF;
  } else {
    std::memcpy(p, &d, 4);
  }
}

// Depth (float) and stencil (unsigned) tests.
template <typename T>
inline bool compare(MTLCompareFunction f, T a, T b) {
  switch (f) {
    case MTLCompareFunctionNever: return false;
    case MTLCompareFunctionLess: return a < b;
    case MTLCompareFunctionEqual: return a == b;
    case MTLCompareFunctionLessEqual: return a <= b;
    case MTLCompareFunctionGreater: return a > b;
    case MTLCompareFunctionNotEqual: return a != b;
    case MTLCompareFunctionGreaterEqual: return a >= b;
    default: return true;
  }
}

// Works on the full eight bits; the caller applies the write mask afterwards. The clamping
// operations stop at 255 and 0, while the wrapping ones turn 255 into 0 and 0 into 255 through the
// cast.
inline uint8_t stencilOp(MTLStencilOperation op, uint8_t s, uint8_t ref) {
  switch (op) {
    case MTLStencilOperationZero: return 0;
    case MTLStencilOperationReplace: return ref;
    case MTLStencilOperationIncrementClamp: return s == 255 ? 255 : s + 1;
    case MTLStencilOperationDecrementClamp: return s == 0 ? 0 : s - 1;
    case MTLStencilOperationInvert: return static_cast<uint8_t>(~s);
    case MTLStencilOperationIncrementWrap: return static_cast<uint8_t>(s + 1);
    case MTLStencilOperationDecrementWrap: return static_cast<uint8_t>(s - 1);
    default: return s;
  }
}

// ---- colour

inline float clamp01(float v) { return std::isnan(v) ? 0.f : std::min(1.f, std::max(0.f, v)); }

// The two common 8-bit formats take a short path in float; the rest go through the general codec
// in double. For sRGB targets the codec returns linear values, so blending happens in linear
// space.
void decodeColor(const Image& im, const uint8_t* p, float out[4]) {
  constexpr float k = 1.f / 255.f;
  switch (im.format) {
    case MTLPixelFormatRGBA8Unorm: out[0] = p[0] * k, out[1] = p[1] * k, out[2] = p[2] * k, out[3] = p[3] * k; return;
    case MTLPixelFormatBGRA8Unorm: out[0] = p[2] * k, out[1] = p[1] * k, out[2] = p[0] * k, out[3] = p[3] * k; return;
    default: break;
  }
  double v[4] = {0, 0, 0, 1};
  MTLHostDecodeTexel(im.format, p, v);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<float>(v[i]);
}

// Adding 0.5 before the truncating cast rounds to nearest: 0.5 * 255 + 0.5 is exactly 128. NaN is
// turned into 0 by the clamp, which keeps the cast defined.
inline uint8_t un8(float v) { return static_cast<uint8_t>(clamp01(v) * 255.f + 0.5f); }

void encodeColor(const Image& im, const float in[4], uint8_t* p) {
  switch (im.format) {
    case MTLPixelFormatRGBA8Unorm: p[0] = un8(in[0]), p[1] = un8(in[1]), p[2] = un8(in[2]), p[3] = un8(in[3]); return;
    case MTLPixelFormatBGRA8Unorm: p[2] = un8(in[0]), p[1] = un8(in[1]), p[0] = un8(in[2]), p[3] = un8(in[3]); return;
    default: break;
  }
  double v[4] = {in[0], in[1], in[2], in[3]};
  MTLHostEncodeTexel(im.format, v, p);
}

// Computes a factor for all four channels. Colour factors are taken channel by channel, so element
// 3 is the matching alpha; that lets one function serve both the RGB and the alpha factor, with
// the caller using elements 0 to 2 or element 3.
void blendFactor(MTLBlendFactor f, const float* s, const float* d, const float* c, float out[4]) {
  for (int i = 0; i < 4; ++i) {
    float v;
    switch (f) {
      case MTLBlendFactorZero: v = 0; break;
      case MTLBlendFactorOne: v = 1; break;
      case MTLBlendFactorSourceColor: v = s[i]; break;
      case MTLBlendFactorOneMinusSourceColor: v = 1 - s[i]; break;
      case MTLBlendFactorSourceAlpha: v = s[3]; break;
      case MTLBlendFactorOneMinusSourceAlpha: v = 1 - s[3]; break;
      case MTLBlendFactorDestinationColor: v = d[i]; break;
      case MTLBlendFactorOneMinusDestinationColor: v = 1 - d[i]; break;
      case MTLBlendFactorDestinationAlpha: v = d[3]; break;
      case MTLBlendFactorOneMinusDestinationAlpha: v = 1 - d[3]; break;
      case MTLBlendFactorSourceAlphaSaturated: v = i == 3 ? 1.f : std::min(s[3], 1 - d[3]); break;
      case MTLBlendFactorBlendColor: v = c[i]; break;
      case MTLBlendFactorOneMinusBlendColor: v = 1 - c[i]; break;
      case MTLBlendFactorBlendAlpha: v = c[3]; break;
      case MTLBlendFactorOneMinusBlendAlpha: v = 1 - c[3]; break;
      default: v = 0; break;
    }
    out[i] = v;
  }
}

// Minimum and maximum ignore the factors and compare the raw source and destination values.
inline float blendOp(MTLBlendOperation op, float s, float sf, float d, float df) {
  switch (op) {
    case MTLBlendOperationSubtract: return s * sf - d * df;
    case MTLBlendOperationReverseSubtract: return d * df - s * sf;
    case MTLBlendOperationMin: return std::min(s, d);
    case MTLBlendOperationMax: return std::max(s, d);
    default: return s * sf + d * df;
  }
}

// A colour attachment prepared for this draw. An output of -1 means the fragment shader has no
// result for it, so writeColors leaves it unchanged. desc points into the pipeline's descriptor,
// and shadeFragment relies on that address to recognise the attachment.
struct ColorTarget {
  Image im;
  const MTLRenderPipelineColorAttachmentDescriptor* desc;
  int output{-1};  // index into the pipeline's colour outputs
  bool integer{false}, unorm{false}, snorm{false}, blend{false};
  uint32_t mask{15};
};

// ---- vertex fetch

struct Fetch {
  // One vertex shader input together with the buffer that feeds it. Null data means that nothing
  // is bound, and the shader then receives 0, 0, 0, 1. The length counts from the binding offset,
  // so bounds checks need only the attribute's own position.
  int slot, components;
  Scalar scalar;
  MTLVertexFormat format;
  const uint8_t* data;  // the bound buffer's bytes from its binding offset
  size_t length;
  NSUInteger offset, stride, stepRate;
  MTLVertexStepFunction step;
};

// Decodes one vertex attribute into up to four values (missing components 0, 0, 1).
void decodeVertex(MTLVertexFormat f, const uint8_t* p, double v[4], bool& isInt) {
  v[0] = v[1] = v[2] = 0;
  v[3] = 1;
  isInt = false;
  // Reads n components of size bytes each, as signed, normalised or floating as the flags say. The
  // normalised flag has no effect on 4-byte integers.
  auto rd = [&](int n, int size, bool sign, bool norm, bool flt) {
    for (int i = 0; i < n; ++i) {
      const uint8_t* q = p + i * size;
      double x = 0;
      if (flt) {
        if (size == 4) {
          float f32;
          std::memcpy(&f32, q, 4);
          x = f32;
        } else {
          uint16_t h;
          std::memcpy(&h, q, 2);
          x = MTLHostHalfToFloat(h);
        }
      } else if (size == 1) {
        x = sign ? static_cast<double>(static_cast<int8_t>(*q)) : static_cast<double>(*q);
        // As in the pixel codec, the most negative value is raised to -1, since -128 / 127 falls
        // below it.
        if (norm) x = sign ? std::max(-1.0, x / 127.0) : x / 255.0;
      } else if (size == 2) {
        uint16_t u;
        std::memcpy(&u, q, 2);
        x = sign ? static_cast<double>(static_cast<int16_t>(u)) : static_cast<double>(u);
        if (norm) x = sign ? std::max(-1.0, x / 32767.0) : x / 65535.0;
      } else {
        uint32_t u;
        std::memcpy(&u, q, 4);
        x = sign ? static_cast<double>(static_cast<int32_t>(u)) : static_cast<double>(u);
      }
      v[i] = x;
    }
    isInt = !flt && !norm;
  };
  switch (f) {
    case MTLVertexFormatUChar: rd(1, 1, false, false, false); break;
    case MTLVertexFormatUChar2: rd(2, 1, false, false, false); break;
    case MTLVertexFormatUChar3: rd(3, 1, false, false, false); break;
    case MTLVertexFormatUChar4: rd(4, 1, false, false, false); break;
    case MTLVertexFormatChar: rd(1, 1, true, false, false); break;
    case MTLVertexFormatChar2: rd(2, 1, true, false, false); break;
    case MTLVertexFormatChar3: rd(3, 1, true, false, false); break;
    case MTLVertexFormatChar4: rd(4, 1, true, false, false); break;
    case MTLVertexFormatUCharNormalized: rd(1, 1, false, true, false); break;
    case MTLVertexFormatUChar2Normalized: rd(2, 1, false, true, false); break;
    case MTLVertexFormatUChar3Normalized: rd(3, 1, false, true, false); break;
    case MTLVertexFormatUChar4Normalized: rd(4, 1, false, true, false); break;
    case MTLVertexFormatCharNormalized: rd(1, 1, true, true, false); break;
    case MTLVertexFormatChar2Normalized: rd(2, 1, true, true, false); break;
    case MTLVertexFormatChar3Normalized: rd(3, 1, true, true, false); break;
    case MTLVertexFormatChar4Normalized: rd(4, 1, true, true, false); break;
    case MTLVertexFormatUShort: rd(1, 2, false, false, false); break;
    case MTLVertexFormatUShort2: rd(2, 2, false, false, false); break;
    case MTLVertexFormatUShort3: rd(3, 2, false, false, false); break;
    case MTLVertexFormatUShort4: rd(4, 2, false, false, false); break;
    case MTLVertexFormatShort: rd(1, 2, true, false, false); break;
    case MTLVertexFormatShort2: rd(2, 2, true, false, false); break;
    case MTLVertexFormatShort3: rd(3, 2, true, false, false); break;
    case MTLVertexFormatShort4: rd(4, 2, true, false, false); break;
    case MTLVertexFormatUShortNormalized: rd(1, 2, false, true, false); break;
    case MTLVertexFormatUShort2Normalized: rd(2, 2, false, true, false); break;
    case MTLVertexFormatUShort3Normalized: rd(3, 2, false, true, false); break;
    case MTLVertexFormatUShort4Normalized: rd(4, 2, false, true, false); break;
    case MTLVertexFormatShortNormalized: rd(1, 2, true, true, false); break;
    case MTLVertexFormatShort2Normalized: rd(2, 2, true, true, false); break;
    case MTLVertexFormatShort3Normalized: rd(3, 2, true, true, false); break;
    case MTLVertexFormatShort4Normalized: rd(4, 2, true, true, false); break;
    case MTLVertexFormatHalf: rd(1, 2, false, false, true); break;
    case MTLVertexFormatHalf2: rd(2, 2, false, false, true); break;
    case MTLVertexFormatHalf3: rd(3, 2, false, false, true); break;
    case MTLVertexFormatHalf4: rd(4, 2, false, false, true); break;
    case MTLVertexFormatFloat: rd(1, 4, false, false, true); break;
    case MTLVertexFormatFloat2: rd(2, 4, false, false, true); break;
    case MTLVertexFormatFloat3: rd(3, 4, false, false, true); break;
    case MTLVertexFormatFloat4: rd(4, 4, false, false, true); break;
    case MTLVertexFormatInt: rd(1, 4, true, false, false); break;
    case MTLVertexFormatInt2: rd(2, 4, true, false, false); break;
    case MTLVertexFormatInt3: rd(3, 4, true, false, false); break;
    case MTLVertexFormatInt4: rd(4, 4, true, false, false); break;
    case MTLVertexFormatUInt: rd(1, 4, false, false, false); break;
    case MTLVertexFormatUInt2: rd(2, 4, false, false, false); break;
    case MTLVertexFormatUInt3: rd(3, 4, false, false, false); break;
    case MTLVertexFormatUInt4: rd(4, 4, false, false, false); break;
    case MTLVertexFormatUChar4Normalized_BGRA:
      // The bytes are stored blue first, so the first and third values change places to give the
      // shader red first.
      rd(4, 1, false, true, false);
      std::swap(v[0], v[2]);
      break;
    case MTLVertexFormatInt1010102Normalized:
    case MTLVertexFormatUInt1010102Normalized: {
      uint32_t u;
      std::memcpy(&u, p, 4);
      bool s = f == MTLVertexFormatInt1010102Normalized;
      for (int i = 0; i < 4; ++i) {
        int bits = i == 3 ? 2 : 10;
        uint32_t raw = (u >> (10 * i)) & ((1u << bits) - 1);
        if (s) {
          // Shifts the field to the top of the word and back down, which copies its sign bit into
          // the upper bits. A 10-bit raw value of 1023 becomes -1, which scales to -1 / 511. The
          // 2-bit field ranges from -2 to 1, so its lowest value is clamped to -1.
          int32_t sv = static_cast<int32_t>(raw << (32 - bits)) >> (32 - bits);
          v[i] = std::max(-1.0, sv / static_cast<double>((1 << (bits - 1)) - 1));
        } else {
          v[i] = raw / static_cast<double>((1u << bits) - 1);
        }
      }
      break;
    }
    default: break;
  }
}

// Bytes one attribute occupies, indexed by the format's value, used for the bounds check before a
// fetch. Values without an entry give 0; the check can then pass, but decodeVertex reads nothing
// for such a format.
NSUInteger vertexFormatBytes(MTLVertexFormat f) {
  static const uint8_t sizes[] = {0, 2, 3, 4, 2, 3, 4, 2, 3, 4, 2, 3, 4, 4, 6, 8, 4, 6, 8, 4, 6, 8, 4, 6, 8, 4, 6,
                                  8, 4, 8, 12, 16, 4, 8, 12, 16, 4, 8, 12, 16, 4, 4, 4, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 2};
  return f < sizeof(sizes) ? sizes[f] : 0;
}

// ---- the draw

constexpr int kSub = 256;  // sub-pixel precision of the rasteriser: 8 bits, as the platform's GPUs
// The guard band also bounds the integer edge arithmetic. For a viewport 16384 pixels wide,
// coordinate differences reach at most 16 * 16384 * 256 = 2^26, so their products stay near 2^52,
// well inside an int64_t.
constexpr float kGuard = 16.f;  // guard band: x and y are clipped at 16 times the view volume

// A shaded vertex. The varyings are not owned: v points into the draw's store, a clipping arena or
// a line's local arrays, and several vertices can share one block when an index repeats.
struct Vert {
  float c[4];  // clip position
  float pointSize;
  float* v;  // varyings
};

// A vertex after the perspective divide. Keeping 1/w lets the rasteriser restore
// perspective-correct weights for each pixel.
struct WinVert {
  double x, y;  // window position
  float z, iw;  // window depth, 1/w
  const float* v;
};

struct SamplePos {
  float x, y;
};

// Everything one draw needs while it runs, filled by the set-up functions and passed by reference
// to every later step. It holds raw pointers to the draw record, the pipeline and the target
// memory, so these must outlive it. The shader frames and interpolation buffers are reused from
// one vertex or fragment to the next, which makes a Raster unfit for use by two threads.
struct Raster {
  const MTLHostDrawRecord* draw{nullptr};
  const MTLHostRasterPipeline* rp{nullptr};
  MTLDevice* device{nullptr};
  // Targets.
  std::vector<ColorTarget> colors;
  Image depthIm, stencilIm;
  bool hasDepth{false}, hasStencil{false};
  int depthKind{0}, depthOffset{0}, stencilByte{-1};
  uint32_t samples{1};
  // Eight entries, like the per-sample depths in Fragment; setUpViewport limits the sample count
  // to match.
  SamplePos pos[8];
  int width{0}, height{0};
  // State.
  double vx{0}, vy{0}, vw{0}, vh{0}, vzn{0}, vzf{1};
  int sx0{0}, sy0{0}, sx1{0}, sy1{0};  // pixels [sx0, sx1) x [sy0, sy1)
  const MTLDepthStencilDescriptor* ds{nullptr};
  float blendColor[4]{0, 0, 0, 0};
  // Shaders.
  std::vector<Slot> vframe, fframe;
  mslhost::Resources vres, fres;
  std::vector<Fetch> fetches;
  int vertexIdSlot{-1}, instanceIdSlot{-1}, baseVertexSlot{-1}, baseInstanceSlot{-1};
  int fragCoordSlot{-1}, frontFacingSlot{-1}, pointCoordSlot{-1}, sampleIdSlot{-1};
  std::vector<std::pair<int, int>> colorInputs;  // (attachment, slot)
  std::vector<float> ddx, ddy;  // per varying float
  std::vector<float> fdx, fdy;  // per fragment stage-in slot, what the texture sampling reads
  bool implicitLod{false};
  int64_t passed{0};
  // Per-fragment scratch.
  std::vector<float> interp;
};

void bindStage(const Program& p, const MTLHostStageBindings& b, std::vector<Slot>& frame, mslhost::Resources& res) {
  // Starts from the program's template frame, then patches the bindings in. It happens once per
  // draw, so whatever a shader run leaves in its frame is still there for the next run unless it
  // is overwritten.
  frame = p.frameTemplate;
  for (const mslhost::BufferArg& arg : p.buffers) {
    auto it = b.buffers.find(static_cast<NSUInteger>(arg.index));
    // An argument without a binding is given a null pointer and length 0, so the slot never keeps
    // an address from elsewhere.
    if (it == b.buffers.end()) {
      p.bindBuffer(arg, frame.data(), nullptr, 0);
      continue;
    }
    const MTLHostBufferBinding& bb = it->second;
    if (bb.buffer) {
      size_t len = bb.buffer->length();
      // An offset beyond the end is pulled back to the length, which leaves zero bytes visible.
      // Otherwise len - off would wrap round to a huge size.
      size_t off = std::min<size_t>(bb.offset, len);
      p.bindBuffer(arg, frame.data(), bb.buffer->hostBytes() + off, len - off);
    } else {
      p.bindBuffer(arg, frame.data(), bb.bytes.data(), bb.bytes.size());
    }
  }
  for (const mslhost::TextureArg& t : p.textures) {
    // Unbound textures and samplers get explicit null entries, so later lookups by index find a
    // value for each argument the program declares.
    auto it = b.textures.find(static_cast<NSUInteger>(t.index));
    res.textures[t.index] = it == b.textures.end() ? nullptr : it->second.get();
  }
  for (int s : p.samplers) {
    auto it = b.samplers.find(static_cast<NSUInteger>(s));
    res.samplers[s] = it == b.samplers.end() || !it->second ? nullptr : it->second->hostDescriptor();
  }
}

// Runs the vertex shader for one vertex.
void shadeVertex(Raster& r, uint32_t vertexId, uint32_t instanceId, Vert& out) {
  const Program& vp = *r.rp->vertex;
  Slot* f = r.vframe.data();
  for (const Fetch& fe : r.fetches) {
    double v[4] = {0, 0, 0, 1};
    bool isInt = false;
    if (fe.data) {
      // Per-instance data advances once every stepRate instances, counted from the base instance:
      // with base 10, rate 2 and instance 15 the index is 10 + 5 / 2 = 12. A rate of 0 is treated
      // as 1 to avoid dividing by zero. Any other step function reads element 0 for every vertex.
      uint64_t index = fe.step == MTLVertexStepFunctionPerVertex     ? vertexId
                       : fe.step == MTLVertexStepFunctionPerInstance ? r.draw->baseInstance + (instanceId - r.draw->baseInstance) / std::max<NSUInteger>(1, fe.stepRate)
                                                                     : 0;
      uint64_t at = fe.offset + index * fe.stride;
      // An attribute that would run past the end of the buffer is not read at all; the shader sees
      // 0, 0, 0, 1 in its place.
      if (at + vertexFormatBytes(fe.format) <= fe.length) decodeVertex(fe.format, fe.data + at, v, isInt);
      else isInt = false;
    }
    // Converts to the type the shader declared, which may differ from the stored one, and writes
    // no more components than it asks for.
    for (int i = 0; i < fe.components; ++i) {
      if (fe.scalar == Scalar::Float) f[fe.slot + i].f = static_cast<float>(v[i]);
      else if (fe.scalar == Scalar::Int) f[fe.slot + i].i = static_cast<int32_t>(v[i]);
      else f[fe.slot + i].u = static_cast<uint32_t>(v[i]);
    }
  }
  if (r.vertexIdSlot >= 0) f[r.vertexIdSlot].u = vertexId;
  if (r.instanceIdSlot >= 0) f[r.instanceIdSlot].u = instanceId;
  if (r.baseVertexSlot >= 0) f[r.baseVertexSlot].i = static_cast<int32_t>(r.draw->baseVertex);
  if (r.baseInstanceSlot >= 0) f[r.baseInstanceSlot].u = static_cast<uint32_t>(r.draw->baseInstance);
  mslhost::Context ctx{f, &r.vres};
  vp.run(ctx);
  // The outputs must be copied out now, because the next vertex reuses the same frame.
  for (int i = 0; i < 4; ++i) out.c[i] = f[r.rp->positionSlot + i].f;
  out.pointSize = r.rp->pointSizeSlot >= 0 ? f[r.rp->pointSizeSlot].f : 1.f;
  // Copies raw bits, so integer outputs pass through the float array unchanged.
  for (const auto& c : r.rp->carried) std::memcpy(out.v + c.offset, f + c.vertexSlot, sizeof(float) * c.components);
}

// Depth/stencil test and colour write of one fragment's covered samples. Returns false when it was not shaded.
struct Fragment {
  int x, y;
  uint32_t coverage;
  float z[8];  // per sample
  bool front;
  float b[3];  // perspective-correct weights at the pixel centre (or line parameter)
};

// Tests one sample's stencil value and updates it in place. The operation is chosen in order:
// stencil failed, depth failed, both passed. So the value can change even for a sample that is
// then dropped, and this must run after the depth comparison whose outcome it needs. Without a
// stencil buffer or descriptor the sample passes.
bool stencilTestAndOps(Raster& r, uint8_t* sp, bool front, bool depthPass, bool stencilPassStage, bool& stencilPass) {
  (void)stencilPassStage;
  const MTLStencilDescriptor* sd = r.ds ? (front ? r.ds->frontFaceStencil() : r.ds->backFaceStencil()) : nullptr;
  stencilPass = true;
  if (!sd || !sp) return true;
  uint8_t ref = static_cast<uint8_t>(front ? r.draw->stencilFrontReference : r.draw->stencilBackReference);
  uint8_t s = *sp;
  uint32_t rm = sd->readMask() & 0xFF;
  // The read mask applies to both the reference and the stored value, while the operation below
  // works on the unmasked ones.
  stencilPass = compare<uint32_t>(sd->stencilCompareFunction(), ref & rm, s & rm);
  MTLStencilOperation op = !stencilPass ? sd->stencilFailureOperation()
                           : !depthPass ? sd->depthFailureOperation()
                                        : sd->depthStencilPassOperation();
  uint8_t n = stencilOp(op, s, ref);
  // Bits outside the write mask keep their old value: with s = 0xF0, a new value of 0x0F and a
  // mask of 0x3C, the result is 0xC0 | 0x0C = 0xCC.
  uint8_t wm = static_cast<uint8_t>(sd->writeMask() & 0xFF);
  *sp = static_cast<uint8_t>((s & ~wm) | (n & wm));
  return stencilPass;
}

// Depth and stencil for the covered samples; returns the samples that passed both.
uint32_t depthStencil(Raster& r, const Fragment& fr, const float* zOverride) {
  // With neither buffer attached, the covered samples go through untested.
  if (!r.hasDepth && !r.hasStencil) return fr.coverage;
  uint32_t passMask = 0;
  for (uint32_t s = 0; s < r.samples; ++s) {
    if (!(fr.coverage & (1u << s))) continue;
    float z = zOverride ? *zOverride : fr.z[s];
    // Limits the depth to the viewport's range after bias or a shader's own depth. The two ends
    // are sorted first because a viewport may have znear above zfar.
    z = std::min(std::max(z, static_cast<float>(std::min(r.vzn, r.vzf))), static_cast<float>(std::max(r.vzn, r.vzf)));
    bool depthPass = true;
    uint8_t* dp = nullptr;
    if (r.hasDepth && r.depthKind) {
      dp = r.depthIm.at(fr.x, fr.y, static_cast<int>(s));
      // Without a depth-stencil state the comparison passes and, by the condition further down, no
      // depth is written.
      MTLCompareFunction f = r.ds ? r.ds->depthCompareFunction() : MTLCompareFunctionAlways;
      float qz = quantizeDepth(r.depthKind, z);
      depthPass = compare<float>(f, qz, readDepth(r.depthKind, dp));
    }
    uint8_t* sp = r.hasStencil && r.stencilByte >= 0 ? r.stencilIm.at(fr.x, fr.y, static_cast<int>(s)) + r.stencilByte : nullptr;
    bool stencilPass = true;
    stencilTestAndOps(r, sp, fr.front, depthPass, true, stencilPass);
    // Comes after the stencil update, so failing samples still had their stencil operation
    // applied, but they write no depth and are left out of the returned mask.
    if (!stencilPass || !depthPass) continue;
    if (dp && r.ds && r.ds->depthWriteEnabled()) writeDepth(r.depthKind, dp, z);
    passMask |= 1u << s;
  }
  return passMask;
}

// Writes one shader result to the samples in mask. The shader ran once for the pixel, but blending
// is done per sample since the stored colours may differ.
void writeColors(Raster& r, const Fragment& fr, uint32_t mask, const Slot* f) {
  for (ColorTarget& ct : r.colors) {
    if (ct.output < 0 || ct.mask == 0) continue;
    const MTLHostRasterPipeline::ColorOut& co = r.rp->colors[ct.output];
    float src[4] = {0, 0, 0, 1};
    // Integer targets are neither blended nor clamped to [0, 1]. They go through double, which
    // holds every 32-bit integer exactly; a float would lose low bits above 2^24. Masked-off
    // channels are refilled from the old texel.
    if (ct.integer) {
      for (uint32_t s = 0; s < r.samples; ++s) {
        if (!(mask & (1u << s))) continue;
        uint8_t* p = ct.im.at(fr.x, fr.y, static_cast<int>(s));
        double old[4] = {0, 0, 0, 0}, v[4] = {0, 0, 0, 1};
        MTLHostDecodeTexel(ct.im.format, p, old);
        for (int i = 0; i < co.components && i < 4; ++i)
          v[i] = co.scalar == Scalar::Int ? f[co.slot + i].i : co.scalar == Scalar::UInt ? f[co.slot + i].u : f[co.slot + i].f;
        static const uint32_t bits[4] = {MTLColorWriteMaskRed, MTLColorWriteMaskGreen, MTLColorWriteMaskBlue, MTLColorWriteMaskAlpha};
        for (int i = 0; i < 4; ++i)
          if (!(ct.mask & bits[i])) v[i] = old[i];
        MTLHostEncodeTexel(ct.im.format, v, p);
      }
      continue;
    }
    for (int i = 0; i < co.components && i < 4; ++i)
      src[i] = co.scalar == Scalar::Float ? f[co.slot + i].f : co.scalar == Scalar::Int ? static_cast<float>(f[co.slot + i].i) : static_cast<float>(f[co.slot + i].u);
    // The source is clamped to the target's range before blending, not only when stored. Otherwise
    // a source alpha of 1.5 would make the factor 1 - alpha equal to -0.5 and subtract the
    // destination.
    if (ct.unorm)
      for (float& v : src) v = clamp01(v);
    else if (ct.snorm)
      for (float& v : src) v = std::isnan(v) ? 0.f : std::min(1.f, std::max(-1.f, v));
    for (uint32_t s = 0; s < r.samples; ++s) {
      if (!(mask & (1u << s))) continue;
      uint8_t* p = ct.im.at(fr.x, fr.y, static_cast<int>(s));
      float out[4] = {src[0], src[1], src[2], src[3]};
      // The old colour is decoded only when blending or a partial write mask needs it; an opaque
      // write with all channels skips the read.
      if (ct.blend || ct.mask != 15) {
        float dst[4];
        decodeColor(ct.im, p, dst);
        if (ct.blend) {
          const auto* d = ct.desc;
          float sf[4], df[4], sfa[4], dfa[4];
          // RGB and alpha have separate factors and operations. Each call fills four elements, but
          // the RGB results use the first three and the alpha result uses the last.
          blendFactor(d->sourceRGBBlendFactor, src, dst, r.blendColor, sf);
          blendFactor(d->destinationRGBBlendFactor, src, dst, r.blendColor, df);
          blendFactor(d->sourceAlphaBlendFactor, src, dst, r.blendColor, sfa);
          blendFactor(d->destinationAlphaBlendFactor, src, dst, r.blendColor, dfa);
          for (int i = 0; i < 3; ++i) out[i] = blendOp(d->rgbBlendOperation, src[i], sf[i], dst[i], df[i]);
          out[3] = blendOp(d->alphaBlendOperation, src[3], sfa[3], dst[3], dfa[3]);
        }
        // Masked channels take the old value after blending, so the whole texel can be encoded in
        // one go.
        if (!(ct.mask & MTLColorWriteMaskRed)) out[0] = dst[0];
        if (!(ct.mask & MTLColorWriteMaskGreen)) out[1] = dst[1];
        if (!(ct.mask & MTLColorWriteMaskBlue)) out[2] = dst[2];
        if (!(ct.mask & MTLColorWriteMaskAlpha)) out[3] = dst[3];
      }
      encodeColor(ct.im, out, p);
    }
  }
}

// Shades one fragment whose inputs are in r.interp (one value per varying float) and writes it.
void shadeFragment(Raster& r, Fragment& fr, float invW, float pointU, float pointV) {
  const MTLHostRasterPipeline& rp = *r.rp;
  const Program* fp = rp.fragment.get();
  // Depth and stencil are tested before shading when that cannot change the result, which saves
  // running the shader for hidden fragments. A shader that may discard, writes depth or changes
  // the sample mask must run first, or buffers would be updated for samples it later removes. A
  // pipeline without a fragment shader takes the late route too, with nothing to run.
  bool late = !fp || fp->usesDiscard || fp->writesDepth || rp.sampleMaskSlot >= 0;
  uint32_t mask = fr.coverage;
  if (!late) {
    mask = depthStencil(r, fr, nullptr);
    if (!mask) return;
  }
  if (!fp) {
    if (late) mask = depthStencil(r, fr, nullptr);
    r.passed += __builtin_popcount(mask);
    return;
  }
  Slot* f = r.fframe.data();
  // Fills the stage-in slots anew for every fragment, because the frame still holds values from
  // the last one. Inputs without a vertex output are set to zero.
  for (const auto& in : rp.inputs) {
    if (in.offset < 0) {
      std::memset(f + in.fragmentSlot, 0, sizeof(Slot) * in.components);
      continue;
    }
    std::memcpy(f + in.fragmentSlot, r.interp.data() + in.offset, sizeof(float) * in.components);
  }
  if (r.fragCoordSlot >= 0) {
    f[r.fragCoordSlot].f = fr.x + 0.5f;
    f[r.fragCoordSlot + 1].f = fr.y + 0.5f;
    // The shader sees the depth of the first sample, even when the pixel has several.
    f[r.fragCoordSlot + 2].f = fr.z[0];
    // The fourth component is 1/w, interpolated linearly in window space.
    f[r.fragCoordSlot + 3].f = invW;
  }
  if (r.frontFacingSlot >= 0) f[r.frontFacingSlot].u = fr.front ? 1u : 0u;
  if (r.pointCoordSlot >= 0) {
    f[r.pointCoordSlot].f = pointU;
    f[r.pointCoordSlot + 1].f = pointV;
  }
  // Shading runs once per pixel, so the sample index is fixed at 0.
  if (r.sampleIdSlot >= 0) f[r.sampleIdSlot].u = 0;
  // Lets the shader read what the target already holds. Targets that could not be used are missing
  // from r.colors, so its positions do not match attachment numbers; comparing descriptor
  // addresses finds the right one. If none matches, the shader reads zeros. Only the first sample
  // is read.
  for (const auto& ci : r.colorInputs) {
    float c[4] = {0, 0, 0, 0};
    for (const ColorTarget& ct : r.colors)
      if (ct.desc == &r.draw->pipeline->hostDescriptor()->colorAttachment(static_cast<NSUInteger>(ci.first)))
        decodeColor(ct.im, ct.im.at(fr.x, fr.y, 0), c);
    std::memcpy(f + ci.second, c, sizeof(float) * 4);
  }
  mslhost::Context ctx{f, &r.fres};
  if (!fp->run(ctx)) return;
  if (late) {
    float zo = rp.depthSlot >= 0 ? f[rp.depthSlot].f : 0.f;
    // The shader's mask is combined with the coverage, so it can remove samples but never add ones
    // the primitive missed.
    if (rp.sampleMaskSlot >= 0) fr.coverage &= f[rp.sampleMaskSlot].u;
    mask = depthStencil(r, fr, rp.depthSlot >= 0 ? &zo : nullptr);
    if (!mask) return;
  }
  // Counts samples, not pixels: a pixel with 3 of its 4 samples passing adds 3. The total becomes
  // the draw's return value.
  r.passed += __builtin_popcount(mask);
  writeColors(r, fr, mask, f);
}

// Interpolates the varyings at weights b (already perspective-corrected) into out.
void interpolate(const Raster& r, const WinVert* v, const float b[3], const float bl[3], int provoking, float* out) {
  // Takes two weight sets: b corrected for perspective and bl linear on screen, for inputs
  // declared without perspective. Flat inputs copy one vertex's value untouched, which also keeps
  // integer bits intact. Only components that the fragment shader reads are written, so the rest
  // of out keeps older contents.
  for (const auto& in : r.rp->inputs) {
    if (in.offset < 0) continue;
    for (int k = 0; k < in.components; ++k) {
      int o = in.offset + k;
      if (in.interp == Interp::Flat) out[o] = v[provoking].v[o];
      else if (in.interp == Interp::NoPerspective) out[o] = bl[0] * v[0].v[o] + bl[1] * v[1].v[o] + bl[2] * v[2].v[o];
      else out[o] = b[0] * v[0].v[o] + b[1] * v[1].v[o] + b[2] * v[2].v[o];
    }
  }
}

// Screen-space derivatives of the varyings, onto the fragment stage-in slots that receive them.
void scatterDerivatives(Raster& r) {
  for (const auto& in : r.rp->inputs) {
    if (in.offset < 0) continue;
    // Varyings are indexed by their position in the shared array, but texture sampling looks
    // derivatives up by fragment slot relative to inputBase. Inputs outside that window are
    // skipped rather than written out of bounds.
    int at = in.fragmentSlot - r.fres.inputBase;
    if (at < 0 || at + in.components > static_cast<int>(r.fdx.size())) continue;
    for (int k = 0; k < in.components; ++k) {
      r.fdx[at + k] = r.ddx[in.offset + k];
      r.fdy[at + k] = r.ddy[in.offset + k];
    }
  }
}

void rasterTriangle(Raster& r, WinVert v0, WinVert v1, WinVert v2, int provoking) {
  WinVert v[3] = {v0, v1, v2};
  int64_t X[3], Y[3];
  for (int i = 0; i < 3; ++i) {
    // Snapping to 1/256 pixel makes the edge tests exact integers. Two triangles sharing an edge
    // then agree on each pixel along it, without cracks or double hits.
    X[i] = static_cast<int64_t>(std::llround(v[i].x * kSub));
    Y[i] = static_cast<int64_t>(std::llround(v[i].y * kSub));
  }
  // Twice the signed area in sub-pixel units. Zero means that the snapped corners lie on one line,
  // so no pixel can be inside and the division further down would fail.
  int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
  if (area == 0) return;
  bool clockwise = area > 0;  // on screen, window y pointing down
  bool front = (r.draw->winding == MTLWindingClockwise) == clockwise;
  if (r.draw->cullMode == MTLCullModeFront && front) return;
  if (r.draw->cullMode == MTLCullModeBack && !front) return;
  // Swapping two vertices makes the area positive, so that inside means non-negative for all three
  // edges. Facing was settled above from the original order. The provoking index follows its
  // vertex, or flat inputs would come from the wrong corner.
  if (area < 0) {
    std::swap(v[1], v[2]);
    std::swap(X[1], X[2]);
    std::swap(Y[1], Y[2]);
    area = -area;
    if (provoking == 1) provoking = 2;
    else if (provoking == 2) provoking = 1;
  }
  int64_t minX = std::min({X[0], X[1], X[2]}), maxX = std::max({X[0], X[1], X[2]});
  int64_t minY = std::min({Y[0], Y[1], Y[2]}), maxY = std::max({Y[0], Y[1], Y[2]});
  // Integer division truncates towards zero, so one pixel is added on the low side to cover
  // negative coordinates, and two on the high side because the end is exclusive. The box may be
  // slightly too large, as the edge tests decide in the end.
  int x0 = static_cast<int>(std::max<int64_t>(r.sx0, minX / kSub - 1));
  int x1 = static_cast<int>(std::min<int64_t>(r.sx1, maxX / kSub + 2));
  int y0 = static_cast<int>(std::max<int64_t>(r.sy0, minY / kSub - 1));
  int y1 = static_cast<int>(std::min<int64_t>(r.sy1, maxY / kSub + 2));
  if (x0 >= x1 || y0 >= y1) return;
  // Edge i is opposite vertex i: E_i(p) >= 0 inside, with ties kept only on top and left edges.
  int64_t A[3], B[3], C[3], bias[3];
  // The three edge functions add up to the doubled area at any point, so each one divided by that
  // area is the weight of the vertex opposite to it.
  for (int i = 0; i < 3; ++i) {
    int a = (i + 1) % 3, b = (i + 2) % 3;
    int64_t dx = X[b] - X[a], dy = Y[b] - Y[a];
    // E(p) = dx * (py - Ya) - dy * (px - Xa) = A px + B py + C
    A[i] = -dy;
    B[i] = dx;
    C[i] = dy * X[a] - dx * Y[a];
    // With clockwise order and y pointing down, a top edge runs to the right and a left edge runs
    // upwards. Other edges get a bias of -1, which for integers turns >= 0 into > 0, so a pixel
    // centre lying exactly on a shared edge belongs to one triangle only.
    bool topLeft = (dy == 0 && dx > 0) || dy < 0;
    bias[i] = topLeft ? 0 : -1;
  }
  double inv = 1.0 / static_cast<double>(area);
  // Depth plane in window coordinates, with the draw's depth bias.
  float dzdx = 0, dzdy = 0;
  {
    // Solves for the depth change per pixel in x and y from two edge vectors. For corners (0, 0),
    // (10, 0) and (0, 10) with depth rising 0.5 along the first edge, dzdx is 0.5 * 10 / 100 =
    // 0.05 and dzdy is 0. If the unsnapped corners are collinear, both slopes stay 0.
    double ax = v[1].x - v[0].x, ay = v[1].y - v[0].y, bx = v[2].x - v[0].x, by = v[2].y - v[0].y;
    double az = v[1].z - v[0].z, bz = v[2].z - v[0].z;
    double det = ax * by - ay * bx;
    if (det != 0) {
      dzdx = static_cast<float>((az * by - ay * bz) / det);
      dzdy = static_cast<float>((ax * bz - az * bx) / det);
    }
  }
  float bias0 = 0;
  if (r.draw->depthBias != 0 || r.draw->slopeScale != 0) {
    // The constant bias counts in the buffer's smallest step, so a bias of 2 moves a 16-bit depth
    // by 2 / 65535. Float depth uses 2^-24 as a fixed step.
    float unit = r.depthKind == 1 ? 1.f / 65535.f : r.depthKind == 3 ? 1.f / 16777215.f : 1.f / 16777216.f;
    bias0 = r.draw->depthBias * unit + r.draw->slopeScale * std::max(std::fabs(dzdx), std::fabs(dzdy));
    // The sign of the clamp tells which side it limits: positive caps the bias from above,
    // negative from below, and zero means no limit.
    if (r.draw->depthBiasClamp > 0) bias0 = std::min(bias0, r.draw->depthBiasClamp);
    else if (r.draw->depthBiasClamp < 0) bias0 = std::max(bias0, r.draw->depthBiasClamp);
  }
  float* out = r.interp.data();
  std::vector<float>& ddx = r.ddx;
  std::vector<float>& ddy = r.ddy;
  // Evaluates both weight sets at any sub-pixel position, also outside the triangle, as the
  // derivative code needs. Multiplying by 1/w and renormalising gives the perspective-correct
  // weights; the zero check avoids a division by zero.
  auto weights = [&](double px, double py, float b[3], float bl[3], float& iw) {
    double e[3];
    for (int i = 0; i < 3; ++i) e[i] = (A[i] * px + B[i] * py + C[i]) * inv;
    double w0 = e[0] * v[0].iw, w1 = e[1] * v[1].iw, w2 = e[2] * v[2].iw;
    double s = w0 + w1 + w2;
    iw = static_cast<float>(s);
    if (s == 0) s = 1;
    b[0] = static_cast<float>(w0 / s), b[1] = static_cast<float>(w1 / s), b[2] = static_cast<float>(w2 / s);
    bl[0] = static_cast<float>(e[0]), bl[1] = static_cast<float>(e[1]), bl[2] = static_cast<float>(e[2]);
  };
  const bool single = r.samples == 1;
  const float invf = static_cast<float>(inv);
  for (int y = y0; y < y1; ++y) {
    // Edge values at the first pixel centre of the row, then stepped one pixel at a time.
    const int64_t pyc = static_cast<int64_t>(y) * kSub + kSub / 2;
    int64_t e[3];
    // The first centre is computed in full; moving one pixel to the right then adds A * 256 to
    // each edge value. As these are integers, no error builds up along the row.
    for (int i = 0; i < 3; ++i) e[i] = A[i] * (static_cast<int64_t>(x0) * kSub + kSub / 2) + B[i] * pyc + C[i];
    for (int x = x0; x < x1; ++x, e[0] += A[0] * kSub, e[1] += A[1] * kSub, e[2] += A[2] * kSub) {
      uint32_t coverage = 0;
      if (single) {
        coverage = e[0] + bias[0] >= 0 && e[1] + bias[1] >= 0 && e[2] + bias[2] >= 0 ? 1u : 0u;
      } else {
        for (uint32_t s = 0; s < r.samples; ++s) {
          // The sample positions are multiples of 1/16 pixel, so scaling by 256 is exact: 0.5625
          // becomes 144.
          int64_t px = static_cast<int64_t>(x) * kSub + static_cast<int64_t>(r.pos[s].x * kSub);
          int64_t py = static_cast<int64_t>(y) * kSub + static_cast<int64_t>(r.pos[s].y * kSub);
          bool in = true;
          for (int i = 0; i < 3 && in; ++i) in = A[i] * px + B[i] * py + C[i] + bias[i] >= 0;
          if (in) coverage |= 1u << s;
        }
      }
      if (!coverage) continue;
      Fragment fr;
      fr.x = x;
      fr.y = y;
      fr.coverage = coverage;
      fr.front = front;
      // Varyings are evaluated at the pixel centre even if only off-centre samples are covered, in
      // which case a weight can be negative and the value lies just outside the triangle.
      float bl[3] = {static_cast<float>(e[0]) * invf, static_cast<float>(e[1]) * invf, static_cast<float>(e[2]) * invf};
      float w0 = bl[0] * v[0].iw, w1 = bl[1] * v[1].iw, w2 = bl[2] * v[2].iw;
      float iw = w0 + w1 + w2;
      float k = iw != 0 ? 1.f / iw : 1.f;
      float b[3] = {w0 * k, w1 * k, w2 * k};
      if (single) {
        // From the depth plane, as with several samples: three weights that sum to just under 1 would put a
        // triangle drawn at the far plane (an area clear) below it.
        const double sx = x + 0.5 - v[0].x, sy = y + 0.5 - v[0].y;
        fr.z[0] = static_cast<float>(v[0].z + dzdx * sx + dzdy * sy) + bias0;
      } else {
        for (uint32_t s = 0; s < r.samples; ++s) {
          double sx = x + r.pos[s].x - v[0].x, sy = y + r.pos[s].y - v[0].y;
          fr.z[s] = static_cast<float>(v[0].z + dzdx * sx + dzdy * sy) + bias0;
        }
      }
      interpolate(r, v, b, bl, provoking, out);
      if (r.implicitLod) {
        // Derivatives are forward differences: the varyings are evaluated one pixel to the right
        // and one below, and the value here is subtracted. The work is skipped unless some texture
        // lookup can depend on it.
        double cx = (x + 0.5) * kSub, cy = (y + 0.5) * kSub;
        float bx[3], blx[3], by[3], bly[3], t;
        weights(cx + kSub, cy, bx, blx, t);
        weights(cx, cy + kSub, by, bly, t);
        interpolate(r, v, bx, blx, provoking, ddx.data());
        interpolate(r, v, by, bly, provoking, ddy.data());
        for (size_t i = 0; i < r.interp.size(); ++i) {
          ddx[i] -= out[i];
          ddy[i] -= out[i];
        }
        scatterDerivatives(r);
      }
      shadeFragment(r, fr, iw, 0, 0);
    }
  }
}

// Clips a polygon in clip space against one plane (dot(plane, c) >= 0). New vertices take their varyings
// from the arena, which is sized up front so that pointers into it stay valid.
struct Arena {
  std::vector<float> floats;
  size_t used{0};
  // Hands out floats without a bounds check, so the size chosen by drawTriangle must cover the
  // worst case. Growing the vector here instead would invalidate the pointers already held by
  // vertices.
  float* take(int n) {
    float* p = floats.data() + used;
    used += static_cast<size_t>(n);
    return p;
  }
};

// Walks the polygon's edges, keeps corners on the inner side and adds a vertex wherever an edge
// crosses the plane. The result can be empty or have fewer than three vertices, which the caller
// checks. Done before the perspective divide, so plain linear interpolation is right for position
// and varyings alike.
void clipPlane(std::vector<Vert>& poly, const float plane[4], int nv, Arena& arena) {
  std::vector<Vert> out;
  size_t n = poly.size();
  for (size_t i = 0; i < n; ++i) {
    const Vert& a = poly[i];
    const Vert& b = poly[(i + 1) % n];
    float da = plane[0] * a.c[0] + plane[1] * a.c[1] + plane[2] * a.c[2] + plane[3] * a.c[3];
    float db = plane[0] * b.c[0] + plane[1] * b.c[1] + plane[2] * b.c[2] + plane[3] * b.c[3];
    if (da >= 0) out.push_back(a);
    if ((da >= 0) != (db >= 0)) {
      // The two distances lie on different sides, so the divisor cannot be zero. With da = 3 and
      // db = -1, t is 0.75 and the new vertex lies three quarters of the way to b.
      float t = da / (da - db);
      Vert m;
      for (int k = 0; k < 4; ++k) m.c[k] = a.c[k] + (b.c[k] - a.c[k]) * t;
      m.pointSize = a.pointSize;
      m.v = arena.take(nv);
      for (int k = 0; k < nv; ++k) m.v[k] = a.v[k] + (b.v[k] - a.v[k]) * t;
      out.push_back(m);
    }
  }
  poly.swap(out);
}

// Divides by w and applies the viewport, so the caller must have dealt with w <= 0 before. Clip
// space has y pointing up and window space has it pointing down, hence 1 - ny. In a 640 x 480
// viewport at the origin, normalised (-1, 1) maps to (0, 0) and (0, 0) maps to (320, 240).
WinVert toWindow(const Raster& r, const Vert& c) {
  WinVert w;
  float iw = 1.f / c.c[3];
  double nx = c.c[0] * iw, ny = c.c[1] * iw, nz = c.c[2] * iw;
  w.x = r.vx + (nx + 1.0) * 0.5 * r.vw;
  w.y = r.vy + (1.0 - ny) * 0.5 * r.vh;
  w.z = static_cast<float>(r.vzn + nz * (r.vzf - r.vzn));
  w.iw = iw;
  w.v = c.v;
  return w;
}

void drawTriangle(Raster& r, const Vert& a, const Vert& b, const Vert& c) {
  int nv = r.rp->varyingFloats;
  // Triangles wholly inside the depth range and the guard band skip clipping. Parts outside the
  // viewport but within the band are cut by the pixel bounds instead, which is cheaper than adding
  // vertices.
  auto inside = [](const Vert& p) {
    float w = p.c[3];
    return w > 0 && p.c[2] >= 0 && p.c[2] <= w && std::fabs(p.c[0]) <= kGuard * w && std::fabs(p.c[1]) <= kGuard * w;
  };
  if (inside(a) && inside(b) && inside(c)) {
    rasterTriangle(r, toWindow(r, a), toWindow(r, b), toWindow(r, c), 0);
    return;
  }
  // Near and far planes (0 <= z <= w), then the guard band in x and y.
  static const float planes[6][4] = {{0, 0, 1, 0},       {0, 0, -1, 1},     {1, 0, 0, kGuard},
                                     {-1, 0, 0, kGuard}, {0, 1, 0, kGuard}, {0, -1, 0, kGuard}};
  Arena arena;
  // At most two new vertices per plane, and copies of the two original vertices flat inputs may rewrite.
  arena.floats.resize(static_cast<size_t>(16 * std::max(nv, 1)));
  std::vector<Vert> poly = {a, b, c};
  for (const auto& plane : planes) {
    clipPlane(poly, plane, nv, arena);
    if (poly.size() < 3) return;
  }
  // Flat inputs keep the provoking (first) vertex's values in every piece; the first piece vertex may be
  // a new one, so copy into every vertex that is not the original.
  for (const auto& in : r.rp->inputs) {
    // Clipping interpolated every float, which is meaningless for flat inputs and for integer
    // bits. Writing the first vertex's values into each corner repairs this, so index 0 can serve
    // as provoking vertex for every piece.
    if (in.interp != Interp::Flat || in.offset < 0) continue;
    for (Vert& p : poly) {
      if (p.v == a.v) continue;
      // After the copy p.v no longer equals the original pointer, so a second flat input reuses
      // the same copy instead of taking another.
      if (p.v == b.v || p.v == c.v) {  // cached vertex outputs other primitives share: copy first
        float* copy = arena.take(nv);
        std::memcpy(copy, p.v, sizeof(float) * nv);
        p.v = copy;
      }
      std::memcpy(p.v + in.offset, a.v + in.offset, sizeof(float) * in.components);
    }
  }
  // A clipped convex polygon is drawn as a fan around its first vertex: five corners give three
  // triangles.
  WinVert w0 = toWindow(r, poly[0]);
  for (size_t i = 1; i + 1 < poly.size(); ++i) rasterTriangle(r, w0, toWindow(r, poly[i]), toWindow(r, poly[i + 1]), 0);
}

}  // namespace

namespace {

// A line one pixel wide: the pixels along its major axis whose centres it passes, half-open at its end.
void drawLine(Raster& r, const Vert& a, const Vert& b) {
  Vert p = a, q = b;
  int nv = r.rp->varyingFloats;
  // Private copies of the varyings, because clipping rewrites them and the originals may be shared
  // with neighbouring lines.
  std::vector<float> pa(p.v, p.v + nv), qa(q.v, q.v + nv);
  // Clip the segment against the near and far planes and w > 0.
  static const float planes[3][4] = {{0, 0, 1, 0}, {0, 0, -1, 1}, {0, 0, 0, 1}};
  float t0 = 0, t1 = 1;
  for (const auto& pl : planes) {
    // The small offset applies to the w plane alone and keeps w strictly positive, since toWindow
    // divides by it. The parameters narrow from both ends: with da = -1 and db = 3 the visible
    // part starts at t = 0.25.
    float da = pl[0] * a.c[0] + pl[1] * a.c[1] + pl[2] * a.c[2] + pl[3] * a.c[3] - (pl[3] == 1 && pl[2] == 0 ? 1e-6f : 0);
    float db = pl[0] * b.c[0] + pl[1] * b.c[1] + pl[2] * b.c[2] + pl[3] * b.c[3] - (pl[3] == 1 && pl[2] == 0 ? 1e-6f : 0);
    if (da < 0 && db < 0) return;
    if (da < 0) t0 = std::max(t0, da / (da - db));
    if (db < 0) t1 = std::min(t1, da / (da - db));
  }
  if (t0 >= t1) return;
  for (int k = 0; k < 4; ++k) {
    p.c[k] = a.c[k] + (b.c[k] - a.c[k]) * t0;
    q.c[k] = a.c[k] + (b.c[k] - a.c[k]) * t1;
  }
  for (int k = 0; k < nv; ++k) {
    pa[k] = a.v[k] + (b.v[k] - a.v[k]) * t0;
    qa[k] = a.v[k] + (b.v[k] - a.v[k]) * t1;
  }
  p.v = pa.data();
  q.v = qa.data();
  // The third entry repeats the second so that interpolate, which reads three vertices, has valid
  // data; its weight is always 0.
  WinVert w[3] = {toWindow(r, p), toWindow(r, q), toWindow(r, q)};
  double dx = w[1].x - w[0].x, dy = w[1].y - w[0].y;
  bool xMajor = std::fabs(dx) >= std::fabs(dy);
  double len = xMajor ? dx : dy;
  if (len == 0) return;
  double start = xMajor ? w[0].x : w[0].y, end = xMajor ? w[1].x : w[1].y;
  double lo = std::min(start, end), hi = std::max(start, end);
  // From 2.2 to 5.5 this gives pixels 2, 3 and 4: the centre at 5.5 is excluded and left to a line
  // that continues from there.
  int i0 = static_cast<int>(std::ceil(lo - 0.5)), i1 = static_cast<int>(std::ceil(hi - 0.5));  // centres in [lo, hi)
  for (int i = i0; i < i1; ++i) {
    double c = i + 0.5;
    double t = (c - start) / len;
    double other = xMajor ? w[0].y + dy * t : w[0].x + dx * t;
    int j = static_cast<int>(std::floor(other));
    int x = xMajor ? i : j, y = xMajor ? j : i;
    // Lines are clipped only in depth, so pixels off the sides are dropped here, one at a time.
    if (x < r.sx0 || x >= r.sx1 || y < r.sy0 || y >= r.sy1) continue;
    float tl = static_cast<float>(t);
    float bl[3] = {1 - tl, tl, 0};
    // Attributes need weights corrected by 1/w, while window depth is linear on screen and uses
    // the plain ones.
    double i0w = (1 - t) * w[0].iw, i1w = t * w[1].iw, s = i0w + i1w;
    float b[3] = {static_cast<float>(i0w / s), static_cast<float>(i1w / s), 0};
    Fragment fr;
    fr.x = x;
    fr.y = y;
    // Lines and points cover all samples of a pixel, so they get no smoothing from multisampling.
    fr.coverage = (1u << r.samples) - 1;
    fr.front = true;
    for (uint32_t k = 0; k < r.samples; ++k) fr.z[k] = bl[0] * w[0].z + bl[1] * w[1].z;
    interpolate(r, w, b, bl, 0, r.interp.data());
    if (r.implicitLod) {
      std::fill(r.fdx.begin(), r.fdx.end(), 0.f);
      std::fill(r.fdy.begin(), r.fdy.end(), 0.f);
    }
    shadeFragment(r, fr, static_cast<float>(s), 0, 0);
  }
}

// A point: the pixels whose centres lie in its square (one pixel at least).
void drawPoint(Raster& r, const Vert& a) {
  float w = a.c[3];
  // A point is kept or dropped as a whole by its centre. Writing the test as !(w > 0) also rejects
  // a NaN.
  if (!(w > 0) || a.c[2] < 0 || a.c[2] > w) return;
  WinVert p = toWindow(r, a);
  float size = std::max(1.f, std::isnan(a.pointSize) ? 1.f : a.pointSize);
  double half = size * 0.5;
  // Picks pixel centres in a half-open range. A point at x = 10.2 with size 3 spans 8.7 to 11.7,
  // so x0 is 9, x1 is 12 and pixels 9, 10 and 11 are drawn.
  int x0 = static_cast<int>(std::ceil(p.x - half - 0.5)), x1 = static_cast<int>(std::ceil(p.x + half - 0.5));
  int y0 = static_cast<int>(std::ceil(p.y - half - 0.5)), y1 = static_cast<int>(std::ceil(p.y + half - 0.5));
  if (x1 <= x0) x1 = x0 + 1;
  if (y1 <= y0) y1 = y0 + 1;
  WinVert v[3] = {p, p, p};
  float b[3] = {1, 0, 0};
  for (int y = std::max(y0, r.sy0); y < std::min(y1, r.sy1); ++y)
    for (int x = std::max(x0, r.sx0); x < std::min(x1, r.sx1); ++x) {
      Fragment fr;
      fr.x = x;
      fr.y = y;
      fr.coverage = (1u << r.samples) - 1;
      fr.front = true;
      for (uint32_t k = 0; k < r.samples; ++k) fr.z[k] = p.z;
      interpolate(r, v, b, b, 0, r.interp.data());
      if (r.implicitLod) {
        std::fill(r.fdx.begin(), r.fdx.end(), 0.f);
        std::fill(r.fdy.begin(), r.fdy.end(), 0.f);
      }
      // Position inside the square, from 0 at the left or top edge to 1 at the other: pixel 9 of a
      // point spanning 8.7 to 11.7 gets (9.5 - 8.7) / 3, about 0.27.
      float u = static_cast<float>((x + 0.5 - (p.x - half)) / size), vv = static_cast<float>((y + 0.5 - (p.y - half)) / size);
      shadeFragment(r, fr, p.iw, u, vv);
    }
}

// Positions are fractions of a pixel measured from its top left corner. A single sample sits at
// the centre, which is the point the one-sample path in rasterTriangle tests.
void samplePositions(uint32_t n, SamplePos* pos) {
  static const SamplePos one[] = {{0.5f, 0.5f}};
  static const SamplePos two[] = {{0.75f, 0.75f}, {0.25f, 0.25f}};
  static const SamplePos four[] = {{0.375f, 0.125f}, {0.875f, 0.375f}, {0.125f, 0.625f}, {0.625f, 0.875f}};
  static const SamplePos eight[] = {{0.5625f, 0.3125f}, {0.4375f, 0.6875f}, {0.8125f, 0.5625f}, {0.3125f, 0.1875f},
                                    {0.1875f, 0.8125f}, {0.0625f, 0.4375f}, {0.6875f, 0.9375f}, {0.9375f, 0.0625f}};
  const SamplePos* src = n == 2 ? two : n == 4 ? four : n == 8 ? eight : one;
  for (uint32_t i = 0; i < n; ++i) pos[i] = src[i];
}

}  // namespace

// Compiles the pipeline's shaders if no earlier call did. A draw without a pipeline returns false
// uncounted, while one whose shaders failed is added to the device's count of skipped draws.
bool MTLHostCheckDrawRunnable(const MTLHostDrawRecord& draw, MTLDevice* device) {
  if (!draw.pipeline) return false;
  const MTLHostRasterPipeline& rp = draw.pipeline->hostRasterPipeline();
  if (rp.problem.empty()) return true;
  device->hostCountUnrasterizedDraw();
  // The atomic exchange lets a single caller see false, so the message appears once per pipeline
  // however many draws are skipped.
  if (!rp.logged.exchange(true))
    QN_LOGW("Metal host: draws of pipeline '%s' are recorded but not rasterised: %s",
            draw.pipeline->hostDescriptor()->label().c_str(), rp.problem.c_str());
  return false;
}

namespace {

// The colour, depth and stencil targets of the pass the draw writes, and the size and sample count it rasterises at.
void setUpTargets(Raster& r, const MTLRenderPassDescriptor& pass, const MTLRenderPipelineDescriptor* pd,
                  const MTLHostRasterPipeline& rp, MTLHostPassScratch& scratch) {
  const MTLRenderPassDepthAttachmentDescriptor& da = pass.depth();
  const MTLRenderPassStencilAttachmentDescriptor& sa = pass.stencil();
  // Unusable attachments are skipped without failing the draw, so the other targets are still
  // written.
  for (NSUInteger i = 0; i < kMTLHostMaxColorAttachments; ++i) {
    const MTLRenderPassColorAttachmentDescriptor& a = pass.colorAttachment(i);
    ColorTarget ct;
    if (!imageOf(a, scratch, 0, 0, ct.im)) continue;
    if (!(ct.im.flags & MTLHostFormatColor) || (ct.im.flags & (MTLHostFormatCompressed | MTLHostFormatPacked422))) continue;
    ct.desc = &pd->colorAttachment(i);
    if (ct.desc->pixelFormat != ct.im.format) continue;  // a mismatched pipeline (counted when it was bound)
    for (size_t k = 0; k < rp.colors.size(); ++k)
      if (rp.colors[k].index == static_cast<int>(i)) ct.output = static_cast<int>(k);
    ct.integer = (ct.im.flags & MTLHostFormatInteger) != 0;
    ct.snorm = (ct.im.flags & MTLHostFormatSnorm) != 0;
    // Neither integer, signed nor float leaves the unsigned normalised formats, sRGB included,
    // whose source colours must be clamped to [0, 1].
    ct.unorm = !ct.integer && !ct.snorm && !(ct.im.flags & MTLHostFormatFloat);
    // Blending is ignored for integer targets even if the pipeline asks for it.
    ct.blend = ct.desc->blendingEnabled && !ct.integer;
    ct.mask = static_cast<uint32_t>(ct.desc->writeMask & 15);
    r.width = std::max(r.width, ct.im.w);
    r.height = std::max(r.height, ct.im.h);
    r.samples = ct.im.samples;
    r.colors.push_back(ct);
  }
  if (imageOf(da, scratch, da.clearDepth(), 0, r.depthIm)) {
    // Depth and stencil may come from the same combined texture or from two. Each call keeps only
    // the part its attachment stands for and drops the other.
    int sb;
    depthStencilLayout(r.depthIm.format, r.depthKind, sb);
    r.hasDepth = r.depthKind != 0;
    // Colour targets decide the size and sample count when there are any; then depth, then
    // stencil. A pass without usable attachments falls back on its declared render target size.
    if (r.colors.empty()) r.width = r.depthIm.w, r.height = r.depthIm.h, r.samples = r.depthIm.samples;
  }
  if (imageOf(sa, scratch, 0, sa.clearStencil(), r.stencilIm)) {
    int dk;
    depthStencilLayout(r.stencilIm.format, dk, r.stencilByte);
    r.hasStencil = r.stencilByte >= 0;
    if (r.colors.empty() && !r.hasDepth) r.width = r.stencilIm.w, r.height = r.stencilIm.h, r.samples = r.stencilIm.samples;
  }
  if (r.width == 0 || r.height == 0) {
    r.width = static_cast<int>(pass.renderTargetWidth());
    r.height = static_cast<int>(pass.renderTargetHeight());
  }
}

// Sample positions, the depth-stencil state, the viewport and the scissor: false when nothing is left to draw.
bool setUpViewport(Raster& r, const MTLHostDrawRecord& draw) {
  // Keeps the count within the eight entries of the position and depth arrays, and must come
  // before the positions are looked up.
  r.samples = std::min<uint32_t>(std::max<uint32_t>(r.samples, 1), 8);
  samplePositions(r.samples, r.pos);
  r.ds = draw.depthStencil ? draw.depthStencil->hostDescriptor() : nullptr;
  std::memcpy(r.blendColor, draw.blendColor, sizeof(r.blendColor));
  // Viewport and scissor.
  if (draw.viewportSet) {
    r.vx = draw.viewport.originX, r.vy = draw.viewport.originY, r.vw = draw.viewport.width, r.vh = draw.viewport.height;
    r.vzn = draw.viewport.znear, r.vzf = draw.viewport.zfar;
  } else {
    r.vw = r.width, r.vh = r.height;
  }
  // Sorting both ends handles viewports of negative width or height. The bounds are widened to
  // whole pixels and cut to the target, and they are what stops guard-band geometry from reaching
  // memory outside the image.
  int vx0 = static_cast<int>(std::floor(std::min(r.vx, r.vx + r.vw))), vx1 = static_cast<int>(std::ceil(std::max(r.vx, r.vx + r.vw)));
  int vy0 = static_cast<int>(std::floor(std::min(r.vy, r.vy + r.vh))), vy1 = static_cast<int>(std::ceil(std::max(r.vy, r.vy + r.vh)));
  r.sx0 = std::max(0, vx0), r.sy0 = std::max(0, vy0);
  r.sx1 = std::min(r.width, vx1), r.sy1 = std::min(r.height, vy1);
  // The scissor can only shrink the area. Its far edges are compared in 64 bits, so a very large
  // width is not cut to a small or negative int first.
  if (draw.scissorSet) {
    r.sx0 = std::max<int>(r.sx0, static_cast<int>(draw.scissor.x));
    r.sy0 = std::max<int>(r.sy0, static_cast<int>(draw.scissor.y));
    r.sx1 = std::min<int64_t>(r.sx1, static_cast<int64_t>(draw.scissor.x + draw.scissor.width));
    r.sy1 = std::min<int64_t>(r.sy1, static_cast<int64_t>(draw.scissor.y + draw.scissor.height));
  }
  if (r.sx0 >= r.sx1 || r.sy0 >= r.sy1) return 0;

  return true;
}

// The shaders' frames and resources, the vertex fetches, the fragment's built-in inputs and the buffers of
// the interpolated values.
void bindShaders(Raster& r, const MTLHostDrawRecord& draw, const MTLRenderPipelineDescriptor* pd,
                 const MTLHostRasterPipeline& rp) {
  bindStage(*rp.vertex, draw.vertex, r.vframe, r.vres);
  if (rp.fragment) {
    bindStage(*rp.fragment, draw.fragment, r.fframe, r.fres);
    r.fres.inputBase = rp.fragment->inputBase;
    r.fres.inputCount = rp.fragment->inputEnd - rp.fragment->inputBase;
  }
  const MTLVertexDescriptor* vd = pd->hostVertexDescriptor();
  for (const IOVar& in : rp.vertex->inputs) {
    switch (in.kind) {
      case IOKind::Attribute: {
        // Begins as an unbound fetch. Unless the descriptor names a format and the draw binds the
        // buffer, it stays so and the shader receives the defaults.
        Fetch fe{in.slot, in.components, in.scalar, MTLVertexFormatInvalid, nullptr, 0, 0, 0, 1, MTLVertexStepFunctionPerVertex};
        if (vd && in.index >= 0 && in.index < static_cast<int>(kMTLHostMaxVertexAttributes)) {
          const MTLVertexAttributeDescriptor& ad = vd->attribute(static_cast<NSUInteger>(in.index));
          if (ad.format != MTLVertexFormatInvalid && ad.bufferIndex < kMTLHostMaxBufferBindings) {
            const MTLVertexBufferLayoutDescriptor& l = vd->layout(ad.bufferIndex);
            auto it = draw.vertex.buffers.find(ad.bufferIndex);
            if (it != draw.vertex.buffers.end()) {
              const MTLHostBufferBinding& bb = it->second;
              fe.format = ad.format;
              fe.offset = ad.offset;
              fe.stride = l.stride;
              fe.step = l.stepFunction;
              fe.stepRate = l.stepRate;
              if (bb.buffer) {
                size_t len = bb.buffer->length(), off = std::min<size_t>(bb.offset, len);
                fe.data = bb.buffer->hostBytes() + off;
                fe.length = len - off;
              } else {
                fe.data = bb.bytes.data();
                fe.length = bb.bytes.size();
              }
            }
          }
        }
        r.fetches.push_back(fe);
        break;
      }
      case IOKind::VertexId: r.vertexIdSlot = in.slot; break;
      case IOKind::InstanceId: r.instanceIdSlot = in.slot; break;
      case IOKind::BaseVertex: r.baseVertexSlot = in.slot; break;
      case IOKind::BaseInstance: r.baseInstanceSlot = in.slot; break;
      default: break;
    }
  }
  if (rp.fragment) {
    for (const IOVar& in : rp.fragment->inputs) {
      switch (in.kind) {
        case IOKind::Position: r.fragCoordSlot = in.slot; break;
        case IOKind::FrontFacing: r.frontFacingSlot = in.slot; break;
        case IOKind::PointCoord: r.pointCoordSlot = in.slot; break;
        case IOKind::SampleId: r.sampleIdSlot = in.slot; break;
        case IOKind::Color: r.colorInputs.emplace_back(in.index, in.slot); break;
        default: break;
      }
    }
    // Levels picked from screen-space derivatives matter only where a sampler has mipmaps to choose from
    // or filters magnification and minification differently.
    if (rp.fragment->implicitLod) {
      for (int sIndex : rp.fragment->samplers) {
        const MTLSamplerDescriptor* sd = r.fres.samplers[sIndex];
        if (!sd) continue;
        // The code does not know which sampler reads which texture, so it turns derivatives on if
        // any combination might need them. Too often costs time, while too seldom would pick wrong
        // levels.
        if (sd->minFilter() != sd->magFilter()) r.implicitLod = true;
        if (sd->mipFilter() != MTLSamplerMipFilterNotMipmapped)
          for (const mslhost::TextureArg& t : rp.fragment->textures)
            if (r.fres.textures[t.index] && r.fres.textures[t.index]->mipmapLevelCount() > 1) r.implicitLod = true;
      }
    }
  }
  // At least one element is allocated, so data() is usable even when nothing is interpolated.
  r.interp.assign(static_cast<size_t>(std::max(rp.varyingFloats, 1)), 0.f);
  if (r.implicitLod) {
    r.ddx.assign(r.interp.size(), 0.f);
    r.ddy.assign(r.interp.size(), 0.f);
    r.fdx.assign(static_cast<size_t>(std::max(r.fres.inputCount, 1)), 0.f);
    r.fdy.assign(r.fdx.size(), 0.f);
    // The resources keep raw pointers into these two vectors, so they must not be resized after
    // this point.
    r.fres.inputDdx = r.fdx.data();
    r.fres.inputDdy = r.fdy.data();
  }
}

// What a draw draws, from its record or from its indirect buffer.
struct DrawParameters {
  NSUInteger vertexStart, vertexCount, instanceCount, baseInstance, indexCount, indexOffset;
  NSInteger baseVertex;
  bool indexed;
  uint32_t indexSize;
};

// False when an indirect draw's arguments cannot be read.
bool readDrawParameters(const MTLHostDrawRecord& draw, DrawParameters& out) {
  NSUInteger vertexStart = draw.vertexStart, vertexCount = draw.vertexCount, instanceCount = draw.instanceCount;
  NSUInteger baseInstance = draw.baseInstance, indexCount = draw.indexCount, indexOffset = draw.indexBufferOffset;
  NSInteger baseVertex = draw.baseVertex;
  bool indexed = draw.kind == MTLHostDrawKind::IndexedPrimitives || draw.kind == MTLHostDrawKind::IndexedPrimitivesIndirect;
  uint32_t indexSize = draw.indexType == MTLIndexTypeUInt16 ? 2 : 4;
  if (draw.kind == MTLHostDrawKind::PrimitivesIndirect || draw.kind == MTLHostDrawKind::IndexedPrimitivesIndirect) {
    if (!draw.indirectBuffer) return false;
    const uint8_t* p = draw.indirectBuffer->hostBytes() + draw.indirectBufferOffset;
    uint32_t w[5] = {0, 0, 0, 0, 0};
    // An indirect record is five 32-bit words for indexed draws and four otherwise. The size is
    // checked against the buffer before anything is copied.
    size_t need = indexed ? 20 : 16;
    if (draw.indirectBufferOffset + need > draw.indirectBuffer->length()) return false;
    std::memcpy(w, p, need);
    if (indexed) {
      indexCount = w[0], instanceCount = w[1];
      // The record gives the first index as a count, so it is turned into bytes and added to the
      // draw's own offset: 6 with 16-bit indices adds 12. The base vertex is the one signed field.
      indexOffset += static_cast<NSUInteger>(w[2]) * indexSize;
      baseVertex = static_cast<int32_t>(w[3]);
      baseInstance = w[4];
    } else {
      vertexCount = w[0], instanceCount = w[1], vertexStart = w[2], baseInstance = w[3];
    }
  }
  out = {vertexStart, vertexCount, instanceCount, baseInstance, indexCount, indexOffset, baseVertex, indexed, indexSize};
  return true;
}

// The vertex id of every vertex the draw assembles, and which of them restart a strip.
void readVertexIds(const MTLHostDrawRecord& draw, const DrawParameters& d, std::vector<uint32_t>& ids,
                   std::vector<bool>& restart) {
  const NSUInteger count = d.indexed ? d.indexCount : d.vertexCount;
  ids.assign(count, 0);
  restart.assign(count, false);
  if (d.indexed) {
    const uint8_t* ib = draw.indexBuffer ? draw.indexBuffer->hostBytes() : nullptr;
    size_t ilen = draw.indexBuffer ? draw.indexBuffer->length() : 0;
    for (NSUInteger i = 0; i < count; ++i) {
      // An index beyond the end of the buffer is taken as 0, so the number of vertices stays as
      // requested and the grouping into primitives does not shift.
      size_t at = d.indexOffset + i * d.indexSize;
      uint32_t idx = 0;
      if (ib && at + d.indexSize <= ilen) {
        if (d.indexSize == 2) {
          uint16_t v;
          std::memcpy(&v, ib + at, 2);
          idx = v;
          // Compares the raw index, before the base vertex is added; the sum could otherwise hide
          // the marker or create a false one.
          restart[i] = v == 0xFFFF;
        } else {
          std::memcpy(&idx, ib + at, 4);
          restart[i] = idx == 0xFFFFFFFFu;
        }
      }
      // Added in 64 bits so that a negative base works: index 5 with base -2 gives vertex 3.
      ids[i] = static_cast<uint32_t>(static_cast<int64_t>(idx) + d.baseVertex);
    }
  } else {
    for (NSUInteger i = 0; i < count; ++i) ids[i] = static_cast<uint32_t>(d.vertexStart + i);
  }
}

// Primitive assembly of one instance's shaded vertices; strips restart at the restart index.
void assemble(Raster& r, MTLPrimitiveType type, std::vector<Vert>& verts, const std::vector<bool>& restart) {
  const NSUInteger count = verts.size();
  switch (type) {
    case MTLPrimitiveTypeTriangle:
      // Leftover vertices are ignored, so seven make two triangles. In lists a restart marker
      // drops the triangle it falls in but does not realign the groups after it. Its vertex was
      // never shaded and must not be drawn.
      for (NSUInteger i = 0; i + 2 < count; i += 3)
        if (!restart[i] && !restart[i + 1] && !restart[i + 2]) drawTriangle(r, verts[i], verts[i + 1], verts[i + 2]);
      break;
    case MTLPrimitiveTypeTriangleStrip: {
      NSUInteger runStart = 0;
      for (NSUInteger i = 0; i < count; ++i) {
        // Restarting moves the run's origin past the marker. For 0 1 2 3 R 4 5 6 the triangles are
        // (0, 1, 2), (2, 1, 3) and (4, 5, 6): vertices 4 and 5 only start the new run.
        if (restart[i]) {
          runStart = i + 1;
          continue;
        }
        NSUInteger k = i - runStart;
        if (k < 2) continue;
        // Odd triangles swap their first two vertices so that every triangle keeps the strip's winding.
        if (k % 2 == 0) drawTriangle(r, verts[i - 2], verts[i - 1], verts[i]);
        else drawTriangle(r, verts[i - 1], verts[i - 2], verts[i]);
      }
      break;
    }
    case MTLPrimitiveTypeLine:
      for (NSUInteger i = 0; i + 1 < count; i += 2)
        if (!restart[i] && !restart[i + 1]) drawLine(r, verts[i], verts[i + 1]);
      break;
    case MTLPrimitiveTypeLineStrip:
      for (NSUInteger i = 1; i < count; ++i)
        if (!restart[i] && !restart[i - 1]) drawLine(r, verts[i - 1], verts[i]);
      break;
    case MTLPrimitiveTypePoint:
      for (NSUInteger i = 0; i < count; ++i)
        if (!restart[i]) drawPoint(r, verts[i]);
      break;
  }
}

}  // namespace

// Returns the number of samples that passed, 0 when nothing could be drawn, or -1 when the draw
// cannot run because its pipeline is missing or did not compile. The order of the set-up calls
// matters, as the viewport is cut to the size found by setUpTargets.
int64_t MTLHostRasterizeDraw(const MTLHostDrawRecord& draw, const MTLRenderPassDescriptor& pass, MTLDevice* device,
                             MTLHostPassScratch& scratch) {
  if (!MTLHostCheckDrawRunnable(draw, device)) return -1;
  const MTLRenderPipelineDescriptor* pd = draw.pipeline->hostDescriptor();
  const MTLHostRasterPipeline& rp = draw.pipeline->hostRasterPipeline();
  device->hostCountRasterizedDraw();
  // Checked after counting, so such a draw counts as rasterised although no shader runs.
  if (!pd->rasterizationEnabled()) return 0;

  Raster r;
  r.draw = &draw;
  r.rp = &rp;
  r.device = device;
  setUpTargets(r, pass, pd, rp, scratch);
  if (r.width <= 0 || r.height <= 0) return 0;
  if (!setUpViewport(r, draw)) return 0;
  bindShaders(r, draw, pd, rp);
  DrawParameters d;
  if (!readDrawParameters(draw, d)) return 0;
  // For an indirect draw the base values were read from the buffer, so the shader built-ins and
  // instance stepping must see these and not the record's fields. The copy lives until the
  // function ends, as the Raster points to it.
  MTLHostDrawRecord local = draw;
  local.baseInstance = d.baseInstance;
  local.baseVertex = d.baseVertex;
  r.draw = &local;
  std::vector<uint32_t> ids;
  std::vector<bool> restart;
  readVertexIds(draw, d, ids, restart);
  const NSUInteger count = ids.size();
  const bool indexed = d.indexed;

  int nv = rp.varyingFloats;
  std::vector<Vert> verts(count);
  // Sized once for the whole draw and reused for each instance, so the pointers stored in the
  // vertices remain valid.
  std::vector<float> store(count * static_cast<size_t>(std::max(nv, 1)));
  for (NSUInteger inst = 0; inst < d.instanceCount; ++inst) {
    uint32_t instanceId = static_cast<uint32_t>(d.baseInstance + inst);
    // Shade each distinct vertex once per instance.
    std::unordered_map<uint32_t, size_t> cache;
    for (NSUInteger i = 0; i < count; ++i) {
      // Set again for every instance, before the cache check may redirect it to another vertex's
      // block.
      verts[i].v = store.data() + i * static_cast<size_t>(std::max(nv, 1));
      if (restart[i]) continue;
      if (indexed) {
        // A repeated index takes over the earlier result and shares its varyings, which is why
        // clipping copies a block before changing it. The cache must start empty for each
        // instance, since the instance id can change what the shader returns. Draws without
        // indices have no repeats and skip it.
        auto it = cache.find(ids[i]);
        if (it != cache.end()) {
          const Vert& src = verts[it->second];
          std::memcpy(verts[i].c, src.c, sizeof(src.c));
          verts[i].pointSize = src.pointSize;
          verts[i].v = src.v;
          continue;
        }
        cache.emplace(ids[i], i);
      }
      shadeVertex(r, ids[i], instanceId, verts[i]);
    }
    assemble(r, draw.primitiveType, verts, restart);
  }
  return r.passed;
}
