/*
 * Runs pixel-format conversion and Lanczos scaling on the CPU in two stages. Encoding validates
 * the call, takes references to both textures and copies the kernel's settings; the appended
 * operation later decodes texels to doubles, computes, and encodes the result into the
 * destination. Changing a kernel after encoding therefore does not alter work already queued,
 * while the texture contents are those found when the operation runs.
 */
#include "mps/MPSImage.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "metal/MTLPixelFormat.h"
#include "metal/MTLValidation.h"

namespace {
struct Image {
  NSUInteger w, h;
  std::vector<double> px;  // four channels per texel
};

// Decodes one slice into tightly packed rows, leaving out the texture's row padding. Returns
// false, with img untouched, when the slice has no level 0.
bool readLevel0(MTLTexture* t, NSUInteger slice, Image& img) {
  const MTLHostSubresource* s = t->hostSubresource(0, slice);
  if (!s) return false;
  uint32_t bpp = MTLHostPixelFormatGetInfo(t->pixelFormat())->bytesPerBlock;
  img.w = s->width;
  img.h = s->height;
  img.px.resize(img.w * img.h * 4);
  for (NSUInteger y = 0; y < img.h; ++y)
    for (NSUInteger x = 0; x < img.w; ++x)
      MTLHostDecodeTexel(t->pixelFormat(), t->hostBytes() + s->offset + y * s->bytesPerRow + x * bpp,
                         &img.px[(y * img.w + x) * 4]);
  return true;
}

// The product sinc(x) * sinc(x / 3), cut to zero from 3 outward. Zero is answered directly because
// the formula would divide by zero there. At 1.5 the result is 3 * -1 * 1 / 22.2, about -0.135.
double lanczos3(double x) {
  x = std::fabs(x);
  if (x < 1e-12) return 1.0;
  if (x >= 3.0) return 0.0;
  const double pi = 3.14159265358979323846;
  double px = pi * x;
  return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// One separable pass along an axis: n output samples from m input samples.
struct Taps {
  // First input index for each output sample. It can be negative, and first plus a weight's
  // position can pass the end, so the reader has to clamp.
  std::vector<int> first;
  std::vector<std::vector<double>> weights;
};

Taps makeTaps(NSUInteger outCount, NSUInteger inCount, double scale, double translate) {
  Taps t;
  double filterScale = std::min(1.0, scale);  // widen the kernel when shrinking
  double support = 3.0 / filterScale;
  t.first.resize(outCount);
  t.weights.resize(outCount);
  for (NSUInteger o = 0; o < outCount; ++o) {
    double center = (static_cast<double>(o) + 0.5 - translate) / scale - 0.5;
    // The +1 and -1 leave out samples lying exactly on the edge of the support, where the weight
    // is zero.
    int lo = static_cast<int>(std::floor(center - support)) + 1;
    int hi = static_cast<int>(std::ceil(center + support)) - 1;
    std::vector<double> w;
    double sum = 0;
    for (int i = lo; i <= hi; ++i) {
      double v = lanczos3((i - center) * filterScale);
      w.push_back(v);
      sum += v;
    }
    // Dividing by the sum keeps a flat area at its own value, since sampled kernel weights do not
    // add up to exactly one. A sum close to zero is left alone rather than divided by.
    if (std::fabs(sum) > 1e-12)
      for (double& v : w) v /= sum;
    t.first[o] = lo;
    t.weights[o] = std::move(w);
  }
  (void)inCount;
  return t;
}
}  // namespace

MPSKernel::MPSKernel(HostClassCounter& c, MTLDevice* device) : HostObject(c), _device(device) {
  // The kernel keeps its own reference to the device, which the destructor gives back.
  if (_device) _device->retain();
}
MPSKernel::~MPSKernel() {
  if (_device) _device->release();
}

// Stops at the first failed check. Null pointers are ruled out first because the later checks
// dereference all three objects.
bool MPSKernel::checkEncode(const char* what, MTLCommandBuffer* cb, MTLTexture* src, MTLTexture* dst) const {
  if (!cb || !src || !dst) {
    MTLHostReportValidation(MTLHostValidation::Argument, "%s: null command buffer or texture", what);
    return false;
  }
  if (!cb->hostCanEncode(what)) return false;
  if (cb->hostHasOpenEncoder()) {
    MTLHostReportValidation(MTLHostValidation::EncoderAlreadyOpen, "%s while an encoder is open", what);
    return false;
  }
  for (MTLTexture* t : {src, dst}) {
    const MTLHostPixelFormatInfo* fi = MTLHostPixelFormatGetInfo(t->pixelFormat());
    if (!t->hostHasStorage() || t->isFramebufferOnly()) {
      MTLHostReportValidation(MTLHostValidation::StorageMode, "%s: texture has no shader-accessible contents", what);
      return false;
    }
    // Multisampled and compressed textures are counted under PixelFormat too, not just formats
    // without a decoder.
    if (!(fi->flags & MTLHostFormatDecodable) || t->sampleCount() > 1 || (fi->flags & MTLHostFormatCompressed)) {
      MTLHostReportValidation(MTLHostValidation::PixelFormat, "%s: %s cannot be read or written by image kernels", what,
                              fi->name);
      return false;
    }
  }
  // An Unknown usage passes; a declared usage is refused when it lacks the bit needed here.
  if (src->usage() != MTLTextureUsageUnknown && !(src->usage() & MTLTextureUsageShaderRead)) {
    MTLHostReportValidation(MTLHostValidation::Usage, "%s: source lacks ShaderRead usage", what);
    return false;
  }
  if (dst->usage() != MTLTextureUsageUnknown && !(dst->usage() & MTLTextureUsageShaderWrite)) {
    MTLHostReportValidation(MTLHostValidation::Usage, "%s: destination lacks ShaderWrite usage", what);
    return false;
  }
  return true;
}

// ---- conversion

MPSImageConversion::MPSImageConversion(MTLDevice* device, MPSAlphaType src, MPSAlphaType dst, const double* bg)
    : MPSKernel(classCounter(), device), _srcAlpha(src), _dstAlpha(dst) {
  if (bg) {
    // The four doubles are copied, so the caller's array need not outlive this call.
    std::copy(bg, bg + 4, _background);
    _hasBackground = true;
  }
}

MPSImageConversion* MPSImageConversion::create(MTLDevice* device, MPSAlphaType srcAlpha, MPSAlphaType destAlpha,
                                               const double* backgroundColor, const void* /*conversionInfo*/) {
  if (!device) return nullptr;
  return new MPSImageConversion(device, srcAlpha, destAlpha, backgroundColor);
}

void MPSImageConversion::encodeToCommandBuffer(MTLCommandBuffer* cb, MTLTexture* src, MTLTexture* dst) {
  if (!checkEncode("MPSImageConversion", cb, src, dst)) return;
  // The lambda captures these references and local copies instead of the kernel, so the kernel may
  // be released before the operation runs.
  HostRef<MTLTexture> s(src), d(dst);
  MPSAlphaType sa = _srcAlpha, da = _dstAlpha;
  bool hasBg = _hasBackground;
  double bg[4] = {_background[0], _background[1], _background[2], _background[3]};
  MTLDevice* device = cb->device();
  cb->hostAppendOp([=]() {
    device->hostCountBlit();
    NSUInteger slices = std::min(s->hostSliceCount(), d->hostSliceCount());
    uint32_t bpp = MTLHostPixelFormatGetInfo(d->pixelFormat())->bytesPerBlock;
    for (NSUInteger slice = 0; slice < slices; ++slice) {
      Image img;
      if (!readLevel0(s.get(), slice, img)) continue;
      const MTLHostSubresource* ds = d->hostSubresource(0, slice);
      // Destination texels beyond the common width and height keep their old contents.
      NSUInteger w = std::min(img.w, ds->width), h = std::min(img.h, ds->height);
      for (NSUInteger y = 0; y < h; ++y)
        for (NSUInteger x = 0; x < w; ++x) {
          double* v = &img.px[(y * img.w + x) * 4];
          // A premultiplied (0.25, 0, 0, 0.5) becomes straight (0.5, 0, 0, 0.5). An opaque
          // destination over a white background then gets red 0.5 * 0.5 + 1 * 0.5 = 0.75; without
          // a background it keeps the straight 0.5. Colour with zero alpha is not divided.
          double c[4] = {v[0], v[1], v[2], sa == MPSAlphaTypeAlphaIsOne ? 1.0 : v[3]};
          // To straight colour first, then to what the destination wants.
          if (sa == MPSAlphaTypePremultiplied && c[3] > 0)
            for (int k = 0; k < 3; ++k) c[k] /= c[3];
          if (da == MPSAlphaTypeAlphaIsOne) {
            for (int k = 0; k < 3; ++k) c[k] = hasBg ? c[k] * c[3] + bg[k] * (1 - c[3]) : c[k];
            c[3] = 1.0;
          } else if (da == MPSAlphaTypePremultiplied) {
            for (int k = 0; k < 3; ++k) c[k] *= c[3];
          }
          MTLHostEncodeTexel(d->pixelFormat(), c, d->hostBytes() + ds->offset + y * ds->bytesPerRow + x * bpp);
        }
    }
  });
}

// ---- Lanczos

MPSImageLanczosScale::MPSImageLanczosScale(MTLDevice* device) : MPSKernel(classCounter(), device) {}

MPSImageLanczosScale* MPSImageLanczosScale::create(MTLDevice* device) {
  return device ? new MPSImageLanczosScale(device) : nullptr;
}

void MPSImageLanczosScale::setScaleTransform(const MPSScaleTransform* t) {
  // Null switches back to the automatic fit; the stored transform stays but is ignored.
  _hasTransform = t != nullptr;
  if (t) _transform = *t;
}

void MPSImageLanczosScale::encodeToCommandBuffer(MTLCommandBuffer* cb, MTLTexture* src, MTLTexture* dst) {
  if (!checkEncode("MPSImageLanczosScale", cb, src, dst)) return;
  // The negated comparison also refuses NaN, and zero must not pass because makeTaps divides by
  // the scale.
  if (_hasTransform && (!(_transform.scaleX > 0) || !(_transform.scaleY > 0))) {
    MTLHostReportValidation(MTLHostValidation::Argument, "MPSImageLanczosScale: scale factors must be positive");
    return;
  }
  HostRef<MTLTexture> s(src), d(dst);
  MPSScaleTransform tr = _transform;
  if (!_hasTransform) {
    // A source 100 wide and a destination 50 wide give scaleX 0.5.
    tr.scaleX = static_cast<double>(dst->width()) / static_cast<double>(src->width());
    tr.scaleY = static_cast<double>(dst->height()) / static_cast<double>(src->height());
    tr.translateX = tr.translateY = 0;
  }
  MTLDevice* device = cb->device();
  cb->hostAppendOp([=]() {
    device->hostCountBlit();
    Image in;
    if (!readLevel0(s.get(), 0, in)) return;
    const MTLHostSubresource* ds = d->hostSubresource(0, 0);
    NSUInteger ow = ds->width, oh = ds->height;
    Taps tx = makeTaps(ow, in.w, tr.scaleX, tr.translateX);
    Taps ty = makeTaps(oh, in.h, tr.scaleY, tr.translateY);
    // Repeats the edge texel: for n = 4, index -3 reads 0 and index 5 reads 3.
    auto clampi = [](int v, NSUInteger n) { return static_cast<NSUInteger>(std::min<long>(static_cast<long>(n) - 1, std::max(0, v))); };
    // The horizontal pass fills an image of destination width and source height, and the vertical
    // pass then shrinks or stretches its columns. Going from 100x80 to 50x40, mid is 50x80, which
    // is why the second pass clamps against in.h but strides by ow.
    std::vector<double> mid(ow * in.h * 4, 0.0);
    for (NSUInteger y = 0; y < in.h; ++y)
      for (NSUInteger x = 0; x < ow; ++x) {
        double* o = &mid[(y * ow + x) * 4];
        const auto& w = tx.weights[x];
        for (size_t k = 0; k < w.size(); ++k) {
          const double* p = &in.px[(y * in.w + clampi(tx.first[x] + static_cast<int>(k), in.w)) * 4];
          for (int c = 0; c < 4; ++c) o[c] += w[k] * p[c];
        }
      }
    uint32_t bpp = MTLHostPixelFormatGetInfo(d->pixelFormat())->bytesPerBlock;
    for (NSUInteger y = 0; y < oh; ++y)
      for (NSUInteger x = 0; x < ow; ++x) {
        double acc[4] = {0, 0, 0, 0};
        const auto& w = ty.weights[y];
        for (size_t k = 0; k < w.size(); ++k) {
          const double* p = &mid[(clampi(ty.first[y] + static_cast<int>(k), in.h) * ow + x) * 4];
          for (int c = 0; c < 4; ++c) acc[c] += w[k] * p[c];
        }
        // Negative weights can push acc below 0 or above 1 beside sharp edges; it goes to the
        // encoder unclamped.
        MTLHostEncodeTexel(d->pixelFormat(), acc, d->hostBytes() + ds->offset + y * ds->bytesPerRow + x * bpp);
      }
  });
}
