/*
 * Checks the MPS conversion and Lanczos scaling kernels on the Metal host by comparing texels read
 * back on the CPU with values worked out by hand. The numeric tests encode through a helper that
 * commits and waits, so a destination texture holds its result by the time it is read. The misuse
 * test instead puts its refused encodes on one command buffer of its own and watches the
 * validation counters, one kind of error per call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "../metal/MetalSupport.h"
#include "base/Log.h"
#include "metal/Metal.h"
#include "mps/MPSImage.h"

// The Metal host fixture (device, queue, texture helper) with encoders run to completion.
class MPSTest : public MetalTest {
 protected:
  // Calls encode synchronously, so lambdas may capture the test's locals by reference. Waiting for
  // completion is what lets callers read the destination straight afterwards; without it the CPU
  // could read before the kernel had written.
  void run(const std::function<void(MTLCommandBuffer*)>& encode) {
    HostRef<MTLCommandBuffer> cb(queue->commandBuffer());
    encode(cb.get());
    cb->commit();
    cb->waitUntilCompleted();
  }
  // A grey-level R32Float image given by f(x, y).
  HostRef<MTLTexture> ramp(NSUInteger w, NSUInteger h, double (*f)(double, double)) {
    auto t = texture(MTLPixelFormatR32Float, w, h, MTLTextureUsageShaderRead);
    std::vector<float> px(w * h);
    for (NSUInteger y = 0; y < h; ++y)
      for (NSUInteger x = 0; x < w; ++x) px[y * w + x] = static_cast<float>(f(x, y));
    // Rows are tightly packed with 4 bytes per R32Float texel, so a 32-wide image has a stride of
    // 128 bytes.
    t->replaceRegion(MTLRegionMake2D(0, 0, w, h), 0, px.data(), w * 4);
    return t;
  }
  // Reads one float per texel, so the texture must have a single 32-bit float channel. Texel (x,
  // y) lands at y * width + x, which makes the first width entries row 0.
  static std::vector<float> floats(MTLTexture* t) {
    std::vector<float> px(t->width() * t->height());
    t->getBytes(px.data(), t->width() * 4, MTLRegionMake2D(0, 0, t->width(), t->height()), 0);
    return px;
  }
};

TEST_F(MPSTest, ConversionRewritesEveryTexelInTheDestinationFormat) {
  auto src = texture(MTLPixelFormatBGRA8Unorm, 3, 2, MTLTextureUsageShaderRead);
  uint8_t px[3 * 2 * 4];
  for (int i = 0; i < 6; ++i) {
    px[i * 4 + 0] = 255;  // blue
    // Green differs in every texel, 0, 40 and so on up to 200, so a texel that is skipped or
    // misplaced can be told from its neighbours.
    px[i * 4 + 1] = static_cast<uint8_t>(i * 40);
    px[i * 4 + 2] = 0;  // red
    px[i * 4 + 3] = 255;
  }
  src->replaceRegion(MTLRegionMake2D(0, 0, 3, 2), 0, px, 12);
  auto dst = texture(MTLPixelFormatRGBA32Float, 3, 2, MTLTextureUsageShaderRead | MTLTextureUsageShaderWrite);
  MPSImageConversion* conv = MPSImageConversion::create(device, MPSAlphaTypeAlphaIsOne, MPSAlphaTypeAlphaIsOne, nullptr, nullptr);
  run([&](MTLCommandBuffer* cb) { conv->encodeToCommandBuffer(cb, src.get(), dst.get()); });
  conv->release();
  float out[3 * 2 * 4];
  dst->getBytes(out, 48, MTLRegionMake2D(0, 0, 3, 2), 0);
  EXPECT_FLOAT_EQ(out[0], 0.f);   // red
  EXPECT_FLOAT_EQ(out[2], 1.f);   // blue
  EXPECT_FLOAT_EQ(out[3], 1.f);
  // Green of the last texel, i = 5: the byte 5 * 40 = 200 reads as 200 / 255, about 0.784, in the
  // float format.
  EXPECT_FLOAT_EQ(out[5 * 4 + 1], 200.f / 255.f);
  EXPECT_EQ(MTLHostValidationTotal(), 0u);
}

TEST_F(MPSTest, ConversionPremultipliesWhenAsked) {
  auto src = texture(MTLPixelFormatRGBA8Unorm, 1, 1, MTLTextureUsageShaderRead);
  uint8_t px[4] = {200, 100, 50, 128};
  src->replaceRegion(MTLRegionMake2D(0, 0, 1, 1), 0, px, 4);
  auto dst = texture(MTLPixelFormatRGBA8Unorm, 1, 1, MTLTextureUsageShaderWrite | MTLTextureUsageShaderRead);
  MPSImageConversion* conv =
      MPSImageConversion::create(device, MPSAlphaTypeNonPremultiplied, MPSAlphaTypePremultiplied, nullptr, nullptr);
  run([&](MTLCommandBuffer* cb) { conv->encodeToCommandBuffer(cb, src.get(), dst.get()); });
  conv->release();
  uint8_t out[4];
  dst->getBytes(out, 4, MTLRegionMake2D(0, 0, 1, 1), 0);
  // Colour is multiplied by alpha 128 / 255: 200 becomes 100.4 and is stored as 100, and 100
  // becomes 50.2 and is stored as 50. Alpha itself stays 128.
  EXPECT_EQ(out[0], 100);
  EXPECT_EQ(out[1], 50);
  EXPECT_EQ(out[3], 128);
}

TEST_F(MPSTest, LanczosKeepsConstantsAndRampsAndShiftsByTheTranslation) {
  auto flat = ramp(16, 16, [](double, double) { return 0.75; });
  auto lin = ramp(32, 8, [](double x, double) { return x / 31.0; });
  auto up = texture(MTLPixelFormatR32Float, 32, 32, MTLTextureUsageShaderRead | MTLTextureUsageShaderWrite);
  auto down = texture(MTLPixelFormatR32Float, 16, 4, MTLTextureUsageShaderRead | MTLTextureUsageShaderWrite);
  auto shifted = texture(MTLPixelFormatR32Float, 32, 8, MTLTextureUsageShaderRead | MTLTextureUsageShaderWrite);
  MPSImageLanczosScale* scale = MPSImageLanczosScale::create(device);
  run([&](MTLCommandBuffer* cb) { scale->encodeToCommandBuffer(cb, flat.get(), up.get()); });
  for (float v : floats(up.get())) ASSERT_NEAR(v, 0.75f, 1e-5);
  // Halving a ramp: output x samples input 2x + 0.5, so the value is (2x + 0.5) / 31 away from the edges.
  run([&](MTLCommandBuffer* cb) { scale->encodeToCommandBuffer(cb, lin.get(), down.get()); });
  std::vector<float> d = floats(down.get());
  // Only row 0 is compared, and three outputs at each end are left out because clamping at the
  // border bends the ramp there. For x = 3 the expected value is 6.5 / 31, about 0.21.
  for (int x = 3; x < 13; ++x) EXPECT_NEAR(d[x], (2 * x + 0.5) / 31.0, 2e-3) << x;
  // Scale 1 with a translation of 3: output x is input x - 3, exactly (the kernel is 1 at 0 and 0 at integers).
  MPSScaleTransform t{1, 1, 3, 0};
  scale->setScaleTransform(&t);
  run([&](MTLCommandBuffer* cb) { scale->encodeToCommandBuffer(cb, lin.get(), shifted.get()); });
  std::vector<float> s = floats(shifted.get());
  // Starts at 3 because smaller x would read left of the image. Output 3 takes input 0, and output
  // 31 takes input 28, about 0.903.
  for (int x = 3; x < 32; ++x) EXPECT_NEAR(s[x], (x - 3) / 31.0, 1e-6) << x;
  EXPECT_NEAR(s[0], 0.0, 1e-6);  // clamped at the edge
  scale->release();
  EXPECT_EQ(MTLHostValidationTotal(), 0u);
}

TEST_F(MPSTest, LanczosDoublingMatchesTheKernelsTwoTapSamples) {
  // A single bright texel: doubling it spreads it with the Lanczos-3 weights at half-texel offsets.
  auto dot = ramp(8, 1, [](double x, double) { return x == 4 ? 1.0 : 0.0; });
  auto up = texture(MTLPixelFormatR32Float, 16, 1, MTLTextureUsageShaderRead | MTLTextureUsageShaderWrite);
  MPSImageLanczosScale* scale = MPSImageLanczosScale::create(device);
  run([&](MTLCommandBuffer* cb) { scale->encodeToCommandBuffer(cb, dot.get(), up.get()); });
  scale->release();
  std::vector<float> u = floats(up.get());
  // The Lanczos-3 weight at distance x. Zero is handled apart since the formula would divide 0 by
  // 0. There is no cut-off beyond distance 3, so callers must stay inside it, as the loop below
  // does.
  auto L = [](double x) {
    const double pi = 3.14159265358979323846;
    return x == 0 ? 1.0 : 3 * std::sin(pi * x) * std::sin(pi * x / 3) / (pi * pi * x * x);
  };
  // Output 9 samples input 4.25; its taps are at distances -2.75 .. 2.25 from input 2..7 (weights normalised).
  double sum = 0;
  for (int i = 2; i <= 7; ++i) sum += L(i - 4.25);
  // Only input 4 is lit, so the output is its weight alone over the sum of the six: about 0.890 /
  // 0.997 = 0.893.
  EXPECT_NEAR(u[9], L(4 - 4.25) / sum, 1e-5);
  // Output 8 samples input 3.75, which is 0.25 to the other side of texel 4.
  EXPECT_NEAR(u[8], u[9], 1e-6);  // symmetric around the texel
  // Output 6 samples input 2.75, at distance 1.25 from the lit texel, where the weight is about
  // -0.13.
  EXPECT_LT(u[6], 0.f);           // the negative lobe
}

TEST_F(MPSTest, MisuseIsCountedAndEncodesNothing) {
  auto src = texture(MTLPixelFormatRGBA8Unorm, 4, 4, MTLTextureUsageShaderRead);
  auto readOnly = texture(MTLPixelFormatRGBA8Unorm, 4, 4, MTLTextureUsageShaderRead);
  // Has write usage, so the pixel format is the only thing left to refuse.
  auto compressed = texture(MTLPixelFormatASTC_4x4_LDR, 4, 4, MTLTextureUsageShaderRead | MTLTextureUsageShaderWrite);
  MPSImageLanczosScale* scale = MPSImageLanczosScale::create(device);
  HostRef<MTLCommandBuffer> cb(queue->commandBuffer());
  scale->encodeToCommandBuffer(cb.get(), src.get(), readOnly.get());
  EXPECT_EQ(MTLHostValidationCount(MTLHostValidation::Usage), 1u);
  scale->encodeToCommandBuffer(cb.get(), src.get(), compressed.get());
  EXPECT_EQ(MTLHostValidationCount(MTLHostValidation::PixelFormat), 1u);
  // Left open on purpose while the next encode is tried on the same command buffer. It has to be
  // ended before the last case, which would otherwise meet the open encoder again.
  MTLBlitCommandEncoder* blit = cb->blitCommandEncoder();
  auto dst = texture(MTLPixelFormatRGBA8Unorm, 8, 8, MTLTextureUsageShaderWrite);
  scale->encodeToCommandBuffer(cb.get(), src.get(), dst.get());
  EXPECT_EQ(MTLHostValidationCount(MTLHostValidation::EncoderAlreadyOpen), 1u);
  blit->endEncoding();
  // A horizontal scale of 0. The destination has already been given a writable format and usage,
  // so the transform is the only fault in this call.
  MPSScaleTransform bad{0, 1, 0, 0};
  scale->setScaleTransform(&bad);
  scale->encodeToCommandBuffer(cb.get(), src.get(), dst.get());
  EXPECT_EQ(MTLHostValidationCount(MTLHostValidation::Argument), 1u);
  cb->commit();
  cb->waitUntilCompleted();
  // Read after completion, so work that a refused call had still encoded as a blit would show
  // here.
  EXPECT_EQ(device->hostStats().blits, 0u);
  scale->release();
}
