// Rasterisation of render passes: coverage against the fill rule, interpolation, texture sampling, depth,
// stencil, blending, culling, scissor, instancing, indexed draws, and draws whose shaders the host cannot run.
#include <array>
#include <cstring>
#include <mutex>

#include "RasterSupport.h"
#include "support/LogCapture.h"

namespace {

// Turns window pixels, y down, into the float2 NDC positions that positionLayout describes, y up.
// In an 8 x 8 target (0, 0) becomes (-1, 1), (8, 8) becomes (1, -1) and (0.5, 2.5) becomes
// (-0.875, 0.375). The arithmetic is done in double and narrowed once at the end.
std::vector<float> ndc(const std::vector<std::array<double, 2>>& pixels, double w, double h) {
  std::vector<float> out;
  for (const auto& p : pixels) {
    out.push_back(static_cast<float>(2.0 * p[0] / w - 1.0));
    out.push_back(static_cast<float>(1.0 - 2.0 * p[1] / h));
  }
  return out;
}

}  // namespace

// Triangles in window pixels; the expected coverage is given by a predicate over pixel centres, written
// from the geometry (edges through pixel centres belong to the triangle only when they are top or left
// edges). Additive blending counts how often each pixel was written, so shared edges show double hits.
TEST_F(RasterTest, CoverageFollowsTheTopLeftFillRule) {
  // One shape and its predicate. Take the first two cases at pixel (3, 4), whose centre is (3.5,
  // 4.5): the sum is exactly 8, so the first triangle, with its hypotenuse at the bottom right,
  // must leave the pixel out and the mirrored one must take it.
  struct Case {
    const char* name;
    std::vector<std::array<double, 2>> tris;  // three vertices per triangle
    // Number of writes expected at the pixel with centre (cx, cy), not merely whether it is
    // covered.
    std::function<int(double cx, double cy)> hits;
  } cases[] = {
      {"right triangle, hypotenuse through centres (a bottom-right edge)",
       {{0, 0}, {8, 0}, {0, 8}},
       [](double cx, double cy) { return cx + cy < 8 ? 1 : 0; }},
      {"its mirror, hypotenuse a top-left edge",
       {{8, 0}, {8, 8}, {0, 8}},
       [](double cx, double cy) { return cx + cy >= 8 && cx < 8 && cy < 8 ? 1 : 0; }},
      {"a square of two triangles sharing a diagonal: every pixel once",
       {{1, 1}, {7, 1}, {7, 7}, {1, 1}, {7, 7}, {1, 7}},
       [](double cx, double cy) { return cx > 1 && cx < 7 && cy > 1 && cy < 7 ? 1 : 0; }},
      {"horizontal edge through centres: the top edge keeps them, the bottom one does not",
       {{0.5, 2.5}, {6.5, 2.5}, {0.5, 5.5}},
       [](double cx, double cy) { return cy >= 2.5 && cx >= 0.5 && (cx - 0.5) + 2 * (cy - 2.5) < 6 ? 1 : 0; }},
      {"vertical edge through centres: the left edge keeps them",
       {{2.5, 0.5}, {5.5, 6.5}, {2.5, 6.5}},
       [](double cx, double cy) {
         // Left edge x = 2.5 (kept), bottom edge y = 6.5 (dropped), the diagonal x - 2.5 = (y - 0.5) / 2 (right).
         return cx >= 2.5 && cy < 6.5 && 2 * (cx - 2.5) < (cy - 0.5) ? 1 : 0;
       }},
      {"a sliver between pixel centres covers nothing", {{1.6, 1.6}, {1.9, 1.6}, {1.6, 1.9}},
       [](double, double) { return 0; }},
      {"counter-clockwise order covers the same pixels", {{0, 0}, {0, 8}, {8, 0}},
       [](double cx, double cy) { return cx + cy < 8 ? 1 : 0; }},
  };
  // A power of two on purpose: a vertex at a half pixel then maps to NDC without rounding, 2.5 to
  // -0.375 for instance, so an edge meant to run through pixel centres really does.
  const int W = 8, H = 8;
  auto pso = pipeline({kFlatColorMSL}, [](MTLRenderPipelineDescriptor* d) {
    positionLayout(d);
    auto* c = d->colorAttachments(0);
    // A float target counts without saturating. A pixel on the square's diagonal that both
    // triangles wrote would read 2 here, whereas an 8-bit normalised format would clamp it to 1
    // and hide the double write.
    c->setPixelFormat(MTLPixelFormatR32Float);
    c->setBlendingEnabled(true);
    c->setSourceRGBBlendFactor(MTLBlendFactorOne);
    c->setDestinationRGBBlendFactor(MTLBlendFactorOne);
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto target = texture(MTLPixelFormatR32Float, W, H, MTLTextureUsageRenderTarget);
    std::vector<float> v = ndc(c.tris, W, H);
    // The target has a red channel alone, so red is the counter's step and the other components do
    // not matter.
    float one[4] = {1, 0, 0, 0};
    // The pass is a temporary that lives until the end of this statement, which includes the wait
    // inside frame().
    frame(colorPass(target.get()).get(), [&](MTLRenderCommandEncoder* e) {
      e->setRenderPipelineState(pso.get());
      e->setVertexBytes(v.data(), v.size() * sizeof(float), 30);
      e->setFragmentBytes(one, sizeof(one), 0);
      e->drawPrimitives(MTLPrimitiveTypeTriangle, 0, c.tris.size());
    });
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) EXPECT_EQ(texel(target.get(), x, y)[0], c.hits(x + 0.5, y + 0.5)) << x << "," << y;
  }
  // One draw per case; the sliver counts as rasterised too, although it covers no pixel.
  EXPECT_EQ(device->hostStats().rasterizedDraws, std::size(cases));
  EXPECT_EQ(device->hostStats().unrasterizedDraws, 0u);
}

namespace {

// Positions (clip space, float4 at attribute 0) and a colour (float4, attribute 1) carried smoothly to
// colour 0 and flat to colour 1.
const char* kGradientMSL = R"(#include <metal_stdlib>
using namespace metal;

struct main0_in
{
    float4 m_pos [[attribute(0)]];
    float4 m_color [[attribute(1)]];
};

struct main0_out
{
    float4 m_smooth [[user(locn0)]];
    float4 m_flat [[user(locn1)]];
    float4 m_linear [[user(locn2)]];
    float4 gl_Position [[position]];
};

vertex main0_out vmain(main0_in in [[stage_in]])
{
    main0_out out = {};
    out.m_smooth = in.m_color;
    out.m_flat = in.m_color;
    out.m_linear = in.m_color;
    out.gl_Position = in.m_pos;
    return out;
}

struct fmain_in
{
    float4 m_smooth [[user(locn0)]];
    float4 m_flat [[user(locn1), flat]];
    float4 m_linear [[user(locn2), center_no_perspective]];
};

struct fmain_out
{
    float4 m_c0 [[color(0)]];
    float4 m_c1 [[color(1)]];
    float4 m_c2 [[color(2)]];
};

fragment fmain_out fmain(fmain_in in [[stage_in]])
{
    fmain_out out = {};
    out.m_c0 = in.m_smooth;
    out.m_c1 = in.m_flat;
    out.m_c2 = in.m_linear;
    return out;
}
)";

}  // namespace

// One triangle with a different w at each vertex: colour 0 interpolates perspective-correctly, colour 1 is
// the first vertex's, colour 2 interpolates linearly in the window; values at sampled pixels are computed
// here from the screen-space barycentrics.
TEST_F(RasterTest, VaryingsInterpolatePerspectiveCorrectlyFlatAndLinear) {
  const int W = 16, H = 16;
  // Window positions, w per vertex and colours.
  const double px[3][2] = {{1, 1}, {15, 3}, {4, 15}};
  // Different w values are what separates the two smooth modes: with equal w, perspective-correct
  // and linear interpolation would give the same numbers.
  const double w[3] = {1.0, 2.0, 4.0};
  // Red, green and blue each belong to one vertex, so they read back the three weights directly;
  // alpha mixes 1, 0.5 and 0.
  const float col[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 0.5f}, {0, 0, 1, 0}};
  std::vector<float> vb;
  for (int i = 0; i < 3; ++i) {
    // Positions are multiplied by w so that the perspective divide restores the intended window
    // position. Vertex 1 at x = 15 has NDC 0.875, is passed as 1.75 with w = 2, and comes back as
    // 0.875. Depth is scaled likewise and ends at 0.5 for the three vertices.
    float c[4] = {static_cast<float>(ndcX(px[i][0], W) * w[i]), static_cast<float>(ndcY(px[i][1], H) * w[i]),
                  static_cast<float>(0.5 * w[i]), static_cast<float>(w[i])};
    // Position and colour are interleaved as 4 + 4 floats, 32 bytes per vertex; the stride of 32
    // and the colour's offset of 16 below must follow this layout.
    vb.insert(vb.end(), c, c + 4);
    vb.insert(vb.end(), col[i], col[i] + 4);
  }
  auto pso = pipeline({kGradientMSL}, [](MTLRenderPipelineDescriptor* d) {
    MTLVertexDescriptor* vd = d->vertexDescriptor();
    vd->attributes(0)->setFormat(MTLVertexFormatFloat4);
    vd->attributes(0)->setBufferIndex(30);
    vd->attributes(1)->setFormat(MTLVertexFormatFloat4);
    vd->attributes(1)->setOffset(16);
    vd->attributes(1)->setBufferIndex(30);
    vd->layouts(30)->setStride(32);
    for (int i = 0; i < 3; ++i) d->colorAttachments(i)->setPixelFormat(MTLPixelFormatRGBA32Float);
  });
  HostRef<MTLTexture> targets[3];
  // Built by hand because colorPass() fills attachment 0 alone. No clear colour is set, so the
  // default of opaque black applies, and the last check of the test relies on it.
  auto pass = HostRef<MTLRenderPassDescriptor>::adopt(MTLRenderPassDescriptor::renderPassDescriptor());
  for (int i = 0; i < 3; ++i) {
    targets[i] = texture(MTLPixelFormatRGBA32Float, W, H, MTLTextureUsageRenderTarget);
    pass->colorAttachments(i)->setTexture(targets[i].get());
    pass->colorAttachments(i)->setLoadAction(MTLLoadActionClear);
    pass->colorAttachments(i)->setStoreAction(MTLStoreActionStore);
  }
  frame(pass.get(), [&](MTLRenderCommandEncoder* e) {
    e->setRenderPipelineState(pso.get());
    e->setVertexBytes(vb.data(), vb.size() * sizeof(float), 30);
    e->drawPrimitives(MTLPrimitiveTypeTriangle, 0, 3);
  });
  const int samples[][2] = {{2, 2}, {8, 5}, {5, 10}, {12, 4}, {6, 7}};
  for (const auto& s : samples) {
    double cx = s[0] + 0.5, cy = s[1] + 0.5;
    // Twice the signed area of the triangle formed by vertices a, b and the pixel centre. Divided
    // by the same measure of the whole triangle it gives the weight of the vertex opposite edge
    // ab.
    auto edge = [&](int a, int b) {
      return (px[b][0] - px[a][0]) * (cy - px[a][1]) - (px[b][1] - px[a][1]) * (cx - px[a][0]);
    };
    // 14 * 14 - 2 * 3 = 190 for these vertices. At sample (8, 5), centre (8.5, 5.5), the three
    // edges give 50.5, 91.5 and 48, which add up to 190, so the weights are about 0.266, 0.482 and
    // 0.253.
    double area = (px[1][0] - px[0][0]) * (px[2][1] - px[0][1]) - (px[1][1] - px[0][1]) * (px[2][0] - px[0][0]);
    double l[3] = {edge(1, 2) / area, edge(2, 0) / area, edge(0, 1) / area};
    // Keeps the sample list honest: if a vertex or sample is changed so that a point falls
    // outside, the formulas below would extrapolate instead of describing a drawn pixel.
    ASSERT_TRUE(l[0] > 0 && l[1] > 0 && l[2] > 0) << "sample inside the triangle";
    // The interpolated 1/w, by which the perspective-correct sum is divided. At sample (8, 5) it
    // is 0.266 + 0.482 / 2 + 0.253 / 4, about 0.570.
    double q = l[0] / w[0] + l[1] / w[1] + l[2] / w[2];
    std::vector<double> smooth = texel(targets[0].get(), s[0], s[1]);
    std::vector<double> flat = texel(targets[1].get(), s[0], s[1]);
    std::vector<double> linear = texel(targets[2].get(), s[0], s[1]);
    for (int k = 0; k < 4; ++k) {
      // Attributes are weighted by l / w and normalised by q. At sample (8, 5) red comes to 0.266
      // / 0.570, about 0.467, while the linear value in the next line stays at 0.266; the gap is
      // far above the tolerance.
      double p = (l[0] * col[0][k] / w[0] + l[1] * col[1][k] / w[1] + l[2] * col[2][k] / w[2]) / q;
      double lin = l[0] * col[0][k] + l[1] * col[1][k] + l[2] * col[2][k];
      EXPECT_NEAR(smooth[k], p, 2e-3) << s[0] << "," << s[1] << " component " << k;
      EXPECT_NEAR(linear[k], lin, 2e-3) << s[0] << "," << s[1] << " component " << k;
      // Compared exactly, since a flat value is passed on from vertex 0 without arithmetic.
      EXPECT_EQ(flat[k], col[0][k]) << s[0] << "," << s[1] << " component " << k;
    }
  }
  // Outside the triangle nothing was written.
  EXPECT_EQ(texel(targets[0].get(), 15, 15), std::vector<double>({0, 0, 0, 1})) << "the clear colour";
}

namespace {

// A vertex stage of one triangle over the whole target, from [[vertex_id]] alone.
const std::string kFullTargetTriangleMSL = R"(#include <metal_stdlib>
using namespace metal;

struct main0_out
{
    float4 gl_Position [[position]];
};

vertex main0_out vmain(uint gl_VertexIndex [[vertex_id]])
{
    main0_out out = {};
    out.gl_Position = float4(gl_VertexIndex == 1u ? 3.0 : -1.0, gl_VertexIndex == 2u ? -3.0 : 1.0, 0.0, 1.0);
    return out;
}
)";

// A triangle over the whole target from [[vertex_id]] alone, and a fragment stage sampling texture 0 at the
// coordinate and level of its uniform block.
const std::string kSampleMSL = kFullTargetTriangleMSL + R"(
struct _10
{
    float2 _m0;
    float _m1;
};

struct fmain_out
{
    float4 m_9 [[color(0)]];
};

fragment fmain_out fmain(constant _10& _12 [[buffer(0)]], texture2d<float> _16 [[texture(0)]], sampler _16Smplr [[sampler(0)]])
{
    fmain_out out = {};
    out.m_9 = _16.sample(_16Smplr, _12._m0, level(_12._m1));
    return out;
}
)";

// Maps a texel index that may lie outside [0, n) to the one the address mode reads, or to -1 when
// the mode yields zero instead of a texel. Indices already in range pass unchanged in the modes
// handled here. Callers have to test for -1 before using the result as an index.
int wrapIndex(int i, int n, MTLSamplerAddressMode m) {
  if (i >= 0 && i < n) return i;
  switch (m) {
    // C++'s % keeps the sign of the dividend, hence the second step. For n = 4, -1 gives -1 + 4 =
    // 3 and 5 gives 1.
    case MTLSamplerAddressModeRepeat: return ((i % n) + n) % n;
    case MTLSamplerAddressModeMirrorRepeat: {
      // Position within a period of 2n, whose second half runs backwards. For n = 4, index 4 gives
      // p = 4 and texel 3, index 5 gives texel 2, and -1 gives p = 7 and texel 0.
      int p = ((i % (2 * n)) + 2 * n) % (2 * n);
      return p < n ? p : 2 * n - 1 - p;
    }
    case MTLSamplerAddressModeClampToZero: return -1;
    // Clamp to edge, and any mode not named above: the nearest end of the row.
    default: return i < 0 ? 0 : n - 1;
  }
}

}  // namespace

TEST_F(RasterTest, SamplingFiltersAddressesAndLevels) {
  const int N = 4;
  auto tex = texture(MTLPixelFormatRGBA8Unorm, N, N, MTLTextureUsageShaderRead, MTLStorageModeShared, 1, 2);
  uint8_t px[N * N * 4];
  // The four channels depend on x and y differently, so a swapped axis or a neighbouring texel
  // shows. Texel (3, 2) holds (180, 120, 100, 203), and the largest value, 203, fits a byte.
  auto value = [](int x, int y, int c) { return c == 0 ? x * 60 : c == 1 ? y * 60 : c == 2 ? (x + y) * 20 : 200 + x; };
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x)
      for (int c = 0; c < 4; ++c) px[(y * N + x) * 4 + c] = static_cast<uint8_t>(value(x, y, c));
  tex->replaceRegion(MTLRegionMake2D(0, 0, N, N), 0, px, N * 4);
  // Level 1 has one colour throughout, so a result from it does not depend on the coordinate or on
  // the filter within the level.
  const uint8_t level1[2 * 2 * 4] = {10, 20, 30, 40, 10, 20, 30, 40, 10, 20, 30, 40, 10, 20, 30, 40};
  tex->replaceRegion(MTLRegionMake2D(0, 0, 2, 2), 1, level1, 8);
  // Level 0 filtered at (u, v), computed here.
  auto expected = [&](MTLSamplerMinMagFilter f, MTLSamplerAddressMode m, double u, double v, int c) {
    // Reads one texel of level 0 as a normalised value, after the address mode has been applied to
    // each axis on its own. The -1 of clamp to zero on either axis makes the whole texel 0, alpha
    // included.
    auto at = [&](int x, int y) {
      int ix = wrapIndex(x, N, m), iy = wrapIndex(y, N, m);
      return ix < 0 || iy < 0 ? 0.0 : value(ix, iy, c) / 255.0;
    };
    double x = u * N, y = v * N;
    // floor and not a cast, which would round negative coordinates towards zero. With repeat, u =
    // 1.3 gives 5.2, index 5 and texel 1; v = -0.2 gives -0.8, index -1 and texel 3.
    if (f == MTLSamplerMinMagFilterNearest) return at(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
    // Texel centres sit at half coordinates, so the shift by 0.5 puts a centre at a weight of zero
    // for its neighbour. At u = 0 this gives -0.5, x0 = -1 and ax = 0.5: repeat averages texels 3
    // and 0, while clamp to edge reads texel 0 twice.
    double fx = x - 0.5, fy = y - 0.5;
    int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
    double ax = fx - x0, ay = fy - y0;
    // The four weights add up to 1. The wrapping happens per texel inside at(), after the weights
    // are fixed, so a footprint across the border mixes texels from both sides.
    return (1 - ax) * (1 - ay) * at(x0, y0) + ax * (1 - ay) * at(x0 + 1, y0) + (1 - ax) * ay * at(x0, y0 + 1) +
           ax * ay * at(x0 + 1, y0 + 1);
  };
  struct Case {
    MTLSamplerMinMagFilter filter;
    MTLSamplerAddressMode mode;
    float u, v;
  } cases[] = {
      {MTLSamplerMinMagFilterNearest, MTLSamplerAddressModeClampToEdge, 0.3f, 0.6f},
      {MTLSamplerMinMagFilterNearest, MTLSamplerAddressModeRepeat, 1.3f, -0.2f},
      {MTLSamplerMinMagFilterNearest, MTLSamplerAddressModeClampToEdge, -0.7f, 1.6f},
      {MTLSamplerMinMagFilterNearest, MTLSamplerAddressModeClampToZero, 1.2f, 0.5f},
      {MTLSamplerMinMagFilterLinear, MTLSamplerAddressModeClampToEdge, 0.5f, 0.5f},
      {MTLSamplerMinMagFilterLinear, MTLSamplerAddressModeClampToEdge, 0.0f, 0.0f},
      {MTLSamplerMinMagFilterLinear, MTLSamplerAddressModeRepeat, 0.0f, 0.0f},
      {MTLSamplerMinMagFilterLinear, MTLSamplerAddressModeRepeat, 0.33f, 0.71f},
      {MTLSamplerMinMagFilterLinear, MTLSamplerAddressModeMirrorRepeat, 1.1f, -0.3f},
  };
  // The float target stores the filtered result without rounding to 8 bits, which is what allows a
  // tolerance of 1e-5. No vertex layout is needed because the vertex stage works from the vertex
  // id.
  auto pso = pipeline({kSampleMSL}, [](MTLRenderPipelineDescriptor* d) {
    d->colorAttachments(0)->setPixelFormat(MTLPixelFormatRGBA32Float);
  });
  // Samples tex once: a triangle over a 1 x 1 target, with coordinate and level taken from the
  // uniform block, and the single pixel read back. A new target per call keeps the results
  // independent.
  auto run = [&](MTLSamplerState* s, float u, float v, float lod) {
    auto target = texture(MTLPixelFormatRGBA32Float, 1, 1, MTLTextureUsageRenderTarget);
    // Two floats of coordinate and one of level; the fourth pads the block to 16 bytes, the size
    // of the MSL struct with its float2 alignment.
    float block[4] = {u, v, lod, 0};
    frame(colorPass(target.get()).get(), [&](MTLRenderCommandEncoder* e) {
      e->setRenderPipelineState(pso.get());
      e->setFragmentBytes(block, sizeof(block), 0);
      e->setFragmentTexture(tex.get(), 0);
      e->setFragmentSamplerState(s, 0);
      e->drawPrimitives(MTLPrimitiveTypeTriangle, 0, 3);
    });
    return texel(target.get(), 0, 0);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.filter) + " mode " + std::to_string(c.mode) + " at " + std::to_string(c.u) + "," +
                 std::to_string(c.v));
    auto s = sampler([&](MTLSamplerDescriptor* d) {
      // Both filters are set alike, so the result does not hang on whether level 0 counts as
      // minified or magnified.
      d->setMinFilter(c.filter);
      d->setMagFilter(c.filter);
      d->setSAddressMode(c.mode);
      d->setTAddressMode(c.mode);
    });
    std::vector<double> got = run(s.get(), c.u, c.v, 0);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], expected(c.filter, c.mode, c.u, c.v, k), 1e-5) << "component " << k;
  }
  // Levels: nearest mip filter rounds the level; linear blends the two levels around it.
  auto nearestMip = sampler([](MTLSamplerDescriptor* d) { d->setMipFilter(MTLSamplerMipFilterNearest); });
  auto linearMip = sampler([](MTLSamplerDescriptor* d) { d->setMipFilter(MTLSamplerMipFilterLinear); });
  // Keeps the descriptor's default of no mip filtering, so the level asked for in the shader
  // should have no effect.
  auto notMipmapped = sampler([](MTLSamplerDescriptor*) {});
  const double l1[4] = {10 / 255.0, 20 / 255.0, 30 / 255.0, 40 / 255.0};
  std::vector<double> a = run(nearestMip.get(), 0.6f, 0.1f, 1.0f);
  // Level 0.4 is nearer to 0 than to 1, so the nearest mip filter must stay on level 0.
  std::vector<double> b = run(nearestMip.get(), 0.6f, 0.1f, 0.4f);
  std::vector<double> m = run(linearMip.get(), 0.6f, 0.1f, 0.25f);
  std::vector<double> n = run(notMipmapped.get(), 0.6f, 0.1f, 1.0f);
  for (int k = 0; k < 4; ++k) {
    // The samplers above keep the default nearest filter and edge clamping. (0.6, 0.1) falls on
    // texel (2, 0), which holds (120, 0, 40, 202) / 255.
    double base = expected(MTLSamplerMinMagFilterNearest, MTLSamplerAddressModeClampToEdge, 0.6, 0.1, k);
    EXPECT_NEAR(a[k], l1[k], 1e-5);
    EXPECT_NEAR(b[k], base, 1e-5);
    // A quarter of the way from level 0 to level 1. For red that is 0.75 * 120 + 0.25 * 10 = 92.5,
    // over 255.
    EXPECT_NEAR(m[k], 0.75 * base + 0.25 * l1[k], 1e-5);
    EXPECT_NEAR(n[k], base, 1e-5) << "a sampler without mipmapping reads level 0";
  }
}

namespace {

// Positions with depth (float3 at attribute 0, buffer 30) and a uniform colour.
const std::string kDepthMSL = R"(#include <metal_stdlib>
using namespace metal;

struct main0_in
{
    float3 m_pos [[attribute(0)]];
};

struct main0_out
{
    float4 gl_Position [[position]];
};

vertex main0_out vmain(main0_in in [[stage_in]])
{
    main0_out out = {};
    out.gl_Position = float4(in.m_pos, 1.0);
    return out;
}

)" + kUniformColorFragmentMSL;

// Two triangles covering NDC [x0, x1] x [y0, y1] at depth z.
std::vector<float> quad3(float x0, float y0, float x1, float y1, float z) {
  // Top left, top right, bottom right, then top left, bottom right, bottom left: with y1 above y0
  // both triangles run clockwise on screen, which is front-facing by default. The result is 18
  // floats, six vertices of three.
  return {x0, y1, z, x1, y1, z, x1, y0, z, x0, y1, z, x1, y0, z, x0, y0, z};
}

// The compare function as the tests predict it, with a the incoming value and b the one already
// stored; swapping them would turn Less into Greater. The default branch stands for Always.
bool passes(MTLCompareFunction f, double a, double b) {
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

}  // namespace

// Fixture for depth and stencil: one pipeline, a 4 x 2 colour target and a combined depth-stencil
// target that the draws of a test share. A test calls makePass() with its clear values, encodes
// through frame() and draw(), and reads the outcome with depthAt() and stencilAt(). Because the
// pass clears on load, cases run in a loop do not see each other's contents.
class DepthStencilRaster : public RasterTest {
 protected:
  HostRef<MTLRenderPipelineState> pso;
  HostRef<MTLTexture> color, ds;
  // Empty until makePass() is called, which has to happen before a test hands it to frame().
  HostRef<MTLRenderPassDescriptor> pass;
  void SetUp() override {
    // The base comes first, since pipeline() and texture() need the device it creates.
    RasterTest::SetUp();
    pso = pipeline({kDepthMSL}, [](MTLRenderPipelineDescriptor* d) {
      MTLVertexDescriptor* vd = d->vertexDescriptor();
      vd->attributes(0)->setFormat(MTLVertexFormatFloat3);
      vd->attributes(0)->setBufferIndex(30);
      vd->layouts(30)->setStride(12);
      d->colorAttachments(0)->setPixelFormat(MTLPixelFormatRGBA8Unorm);
      // The combined format is named for depth and for stencil, matching the single texture that
      // makePass() attaches in both places.
      d->setDepthAttachmentPixelFormat(MTLPixelFormatDepth32Float_Stencil8);
      d->setStencilAttachmentPixelFormat(MTLPixelFormatDepth32Float_Stencil8);
    });
    color = texture(MTLPixelFormatRGBA8Unorm, 4, 2, MTLTextureUsageRenderTarget);
    ds = texture(MTLPixelFormatDepth32Float_Stencil8, 4, 2, MTLTextureUsageRenderTarget);
  }
  // Replaces the pass with one that clears colour to zero and depth and stencil to the given
  // values. The store actions matter: the tests read depth and stencil from the texture's bytes
  // after the pass has ended.
  void makePass(double clearDepth, uint32_t clearStencil) {
    pass = colorPass(color.get());
    pass->depthAttachment()->setTexture(ds.get());
    pass->depthAttachment()->setLoadAction(MTLLoadActionClear);
    pass->depthAttachment()->setStoreAction(MTLStoreActionStore);
    pass->depthAttachment()->setClearDepth(clearDepth);
    pass->stencilAttachment()->setTexture(ds.get());
    pass->stencilAttachment()->setLoadAction(MTLLoadActionClear);
    pass->stencilAttachment()->setStoreAction(MTLStoreActionStore);
    pass->stencilAttachment()->setClearStencil(clearStencil);
  }
  // Draws a triangle list of float3 positions with the fixture's pipeline. The stencil reference
  // is not touched, so the caller sets it on the encoder beforehand. rgba must point at four
  // floats, the 16 bytes passed to the fragment stage.
  void draw(MTLRenderCommandEncoder* e, MTLDepthStencilState* s, const std::vector<float>& v, const float rgba[4]) {
    e->setRenderPipelineState(pso.get());
    e->setDepthStencilState(s);
    e->setVertexBytes(v.data(), v.size() * sizeof(float), 30);
    e->setFragmentBytes(rgba, 16, 0);
    // Three floats per vertex, so a quad3() of 18 floats draws 6 vertices.
    e->drawPrimitives(MTLPrimitiveTypeTriangle, 0, v.size() / 3);
  }
  float depthAt(int x, int y) {
    float d;
    // Depth is the float at the start of the texel. It is copied out because the storage is a
    // plain byte array that should not be read through a float pointer.
    std::memcpy(&d, texelBytes(ds.get(), x, y), 4);
    return d;
  }
  // The stencil byte follows the four bytes of depth.
  uint8_t stencilAt(int x, int y) { return texelBytes(ds.get(), x, y)[4]; }
};

TEST_F(DepthStencilRaster, DepthTestAndWriteFollowTheCompareFunction) {
  struct Case {
    MTLCompareFunction f;
    // Whether a passing draw also stores its depth. It decides the third case: 0.5 passes Less
    // against 0.75, and since nothing is stored the later 0.6 is again compared with 0.75 and
    // passes too. With writing on it would fail against 0.5.
    bool write;
    float z1, z2;
  } cases[] = {
      {MTLCompareFunctionLess, true, 0.5f, 0.25f},    {MTLCompareFunctionLess, true, 0.25f, 0.5f},
      {MTLCompareFunctionLess, false, 0.5f, 0.6f},    {MTLCompareFunctionGreater, true, 0.5f, 0.25f},
      {MTLCompareFunctionGreater, true, 0.8f, 0.9f},  {MTLCompareFunctionEqual, true, 0.75f, 0.75f},
      {MTLCompareFunctionLessEqual, true, 0.5f, 0.5f}, {MTLCompareFunctionNotEqual, true, 0.5f, 0.5f},
      {MTLCompareFunctionNever, true, 0.1f, 0.2f},    {MTLCompareFunctionAlways, true, 0.9f, 0.95f},
      {MTLCompareFunctionGreaterEqual, false, 0.75f, 0.8f},
  };
  const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
  // Exactly representable in a float, so the Equal case, with both draws at 0.75, compares equal
  // values without rounding.
  const double clearDepth = 0.75;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.f) + (c.write ? " write " : " no write ") + std::to_string(c.z1) + " then " +
                 std::to_string(c.z2));
    auto s = depthStencil([&](MTLDepthStencilDescriptor* d) {
      d->setDepthCompareFunction(c.f);
      d->setDepthWriteEnabled(c.write);
    });
    makePass(clearDepth, 0);
    frame(pass.get(), [&](MTLRenderCommandEncoder* e) {
      // Both draws cover the whole target in one pass, so the second is tested against what the
      // first left behind. The final colour tells which draw passed last, and the clear colour
      // means that neither did.
      draw(e, s.get(), quad3(-1, -1, 1, 1, c.z1), red);
      draw(e, s.get(), quad3(-1, -1, 1, 1, c.z2), green);
    });
    // Replays the two tests by hand from the clear depth. Less with 0.5 then 0.25 gives red and
    // 0.5, then green and 0.25; Greater with the same depths fails twice and leaves the clear
    // colour and 0.75.
    double stored = clearDepth;
    std::vector<double> want = {0, 0, 0, 0};
    if (passes(c.f, c.z1, stored)) {
      want = {1, 0, 0, 1};
      if (c.write) stored = c.z1;
    }
    // Compared with stored as the first draw left it, not with the clear depth.
    if (passes(c.f, c.z2, stored)) {
      want = {0, 1, 0, 1};
      if (c.write) stored = c.z2;
    }
    EXPECT_EQ(texel(color.get(), 2, 1), want);
    EXPECT_FLOAT_EQ(depthAt(2, 1), static_cast<float>(stored));
  }
}

// A stencil mask: the first draw writes 1 over the left half without touching colour, the second fills
// the target where the stencil equals 1.
TEST_F(DepthStencilRaster, StencilMaskLimitsALaterDraw) {
  // The depth compare function keeps its default of Always, so the stencil alone decides in both
  // draws.
  auto write = depthStencil([](MTLDepthStencilDescriptor* d) {
    MTLStencilDescriptor* s = MTLStencilDescriptor::create();
    s->setStencilCompareFunction(MTLCompareFunctionAlways);
    s->setDepthStencilPassOperation(MTLStencilOperationReplace);
    // Both faces get the same state, so the outcome does not depend on the winding of the quads.
    d->setFrontFaceStencil(s);
    d->setBackFaceStencil(s);
    s->release();
  });
  // The operations stay at their default, Keep, so the second draw reads the mask without altering
  // it; the check of the stencil bytes at the end relies on that.
  auto test = depthStencil([](MTLDepthStencilDescriptor* d) {
    MTLStencilDescriptor* s = MTLStencilDescriptor::create();
    s->setStencilCompareFunction(MTLCompareFunctionEqual);
    d->setFrontFaceStencil(s);
    d->setBackFaceStencil(s);
    s->release();
  });
  // Like the fixture's pipeline except for the colour write mask. The attachment formats still
  // have to be those of the pass, even though no colour is written.
  auto noColor = pipeline({kDepthMSL}, [](MTLRenderPipelineDescriptor* d) {
    MTLVertexDescriptor* vd = d->vertexDescriptor();
    vd->attributes(0)->setFormat(MTLVertexFormatFloat3);
    vd->attributes(0)->setBufferIndex(30);
    vd->layouts(30)->setStride(12);
    d->colorAttachments(0)->setPixelFormat(MTLPixelFormatRGBA8Unorm);
    d->colorAttachments(0)->setWriteMask(MTLColorWriteMaskNone);
    d->setDepthAttachmentPixelFormat(MTLPixelFormatDepth32Float_Stencil8);
    d->setStencilAttachmentPixelFormat(MTLPixelFormatDepth32Float_Stencil8);
  });
  makePass(1.0, 0);
  const float white[4] = {1, 1, 1, 1}, blue[4] = {0, 0, 1, 1};
  frame(pass.get(), [&](MTLRenderCommandEncoder* e) {
    // One reference serves both draws: Replace stores it in the first, and Equal compares against
    // it in the second.
    e->setStencilReferenceValue(1);
    std::vector<float> left = quad3(-1, -1, 0, 1, 0.5f);
    // The state is set by hand here because draw() would bind the fixture's pipeline, which writes
    // colour.
    e->setRenderPipelineState(noColor.get());
    e->setDepthStencilState(write.get());
    e->setVertexBytes(left.data(), left.size() * sizeof(float), 30);
    e->setFragmentBytes(white, 16, 0);
    e->drawPrimitives(MTLPrimitiveTypeTriangle, 0, 6);
    draw(e, test.get(), quad3(-1, -1, 1, 1, 0.5f), blue);
  });
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      // NDC x from -1 to 0 is the left half of the 4 pixels, columns 0 and 1.
      bool masked = x < 2;
      EXPECT_EQ(stencilAt(x, y), masked ? 1 : 0) << x << "," << y;
      EXPECT_EQ(texel(color.get(), x, y), masked ? std::vector<double>({0, 0, 1, 1}) : std::vector<double>({0, 0, 0, 0}))
          << x << "," << y;
    }
}

TEST_F(DepthStencilRaster, StencilOperationsMasksAndDepthFailures) {
  // The expected bytes follow step by step from the initial value. From 254, three increments give
  // 255, 255, 255 when clamped and 255, 0, 1 when wrapped. From 1, three clamped decrements end at
  // 0, and two wrapped ones give 0, then 255.
  struct Case {
    const char* name;
    uint8_t initial;
    MTLCompareFunction compare;
    // The read mask applies to the reference and the stored value before they are compared: 0x13
    // and 0x23 under 0x0F are both 3, hence equal. Replace then stores the unmasked reference
    // 0x13. The write mask limits the bits that change: 0x5A inverted is 0xA5, and under 0x0F the
    // low half alone is taken, giving 0x55.
    uint32_t readMask, writeMask, ref;
    // What happens when the stencil test fails, when it passes but depth fails, and when both
    // pass. The last two cases give the three fields different operations, so running the wrong
    // one leaves another byte.
    MTLStencilOperation fail, depthFail, pass;
    // In the last case Greater asks for 0.25 > 0.5, which fails, so the reference 0x40 is stored
    // by the depth-failure operation. In the case before it the stencil comparison is reference
    // against stored value, 9 < 7, which fails and zeroes the byte.
    MTLCompareFunction depth;  // clear depth is 0.5, the draws at 0.25
    int draws;
    uint8_t want;
  } cases[] = {
      {"increment clamp", 254, MTLCompareFunctionAlways, 0xFF, 0xFF, 0, MTLStencilOperationKeep, MTLStencilOperationKeep,
       MTLStencilOperationIncrementClamp, MTLCompareFunctionAlways, 3, 255},
      {"increment wrap", 254, MTLCompareFunctionAlways, 0xFF, 0xFF, 0, MTLStencilOperationKeep, MTLStencilOperationKeep,
       MTLStencilOperationIncrementWrap, MTLCompareFunctionAlways, 3, 1},
      {"decrement clamp", 1, MTLCompareFunctionAlways, 0xFF, 0xFF, 0, MTLStencilOperationKeep, MTLStencilOperationKeep,
       MTLStencilOperationDecrementClamp, MTLCompareFunctionAlways, 3, 0},
      {"decrement wrap", 1, MTLCompareFunctionAlways, 0xFF, 0xFF, 0, MTLStencilOperationKeep, MTLStencilOperationKeep,
       MTLStencilOperationDecrementWrap, MTLCompareFunctionAlways, 2, 255},
      {"invert under a write mask", 0x5A, MTLCompareFunctionAlways, 0xFF, 0x0F, 0, MTLStencilOperationKeep,
       MTLStencilOperationKeep, MTLStencilOperationInvert, MTLCompareFunctionAlways, 1, 0x55},
      {"read mask makes 0x23 equal 0x13", 0x23, MTLCompareFunctionEqual, 0x0F, 0xFF, 0x13, MTLStencilOperationZero,
       MTLStencilOperationKeep, MTLStencilOperationReplace, MTLCompareFunctionAlways, 1, 0x13},
      {"failing stencil runs the failure operation", 0x07, MTLCompareFunctionLess, 0xFF, 0xFF, 0x09,
       MTLStencilOperationZero, MTLStencilOperationKeep, MTLStencilOperationReplace, MTLCompareFunctionAlways, 1, 0},
      {"failing depth runs the depth-failure operation", 0x07, MTLCompareFunctionAlways, 0xFF, 0xFF, 0x40,
       MTLStencilOperationZero, MTLStencilOperationReplace, MTLStencilOperationInvert, MTLCompareFunctionGreater, 1, 0x40},
  };
  const float white[4] = {1, 1, 1, 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = depthStencil([&](MTLDepthStencilDescriptor* d) {
      d->setDepthCompareFunction(c.depth);
      MTLStencilDescriptor* sd = MTLStencilDescriptor::create();
      sd->setStencilCompareFunction(c.compare);
      sd->setReadMask(c.readMask);
      sd->setWriteMask(c.writeMask);
      sd->setStencilFailureOperation(c.fail);
      sd->setDepthFailureOperation(c.depthFail);
      sd->setDepthStencilPassOperation(c.pass);
      d->setFrontFaceStencil(sd);
      d->setBackFaceStencil(sd);
      sd->release();
    });
    makePass(0.5, c.initial);
    frame(pass.get(), [&](MTLRenderCommandEncoder* e) {
      e->setStencilReferenceValue(c.ref);
      // The draws share one pass, so their operations add up in the stencil buffer. The counts
      // also depend on the two triangles of the quad hitting the pixel once per draw, not twice
      // along the diagonal.
      for (int i = 0; i < c.draws; ++i) draw(e, s.get(), quad3(-1, -1, 1, 1, 0.25f), white);
    });
    EXPECT_EQ(stencilAt(1, 1), c.want);
  }
}

// Front and back faces take their own stencil state and reference.
TEST_F(DepthStencilRaster, BackFacesUseTheBackStencilState) {
  // The compare functions stay at their default of Always, so each face runs its pass operation on
  // every pixel it covers.
  auto s = depthStencil([](MTLDepthStencilDescriptor* d) {
    MTLStencilDescriptor* front = MTLStencilDescriptor::create();
    front->setDepthStencilPassOperation(MTLStencilOperationReplace);
    MTLStencilDescriptor* back = MTLStencilDescriptor::create();
    back->setDepthStencilPassOperation(MTLStencilOperationIncrementClamp);
    d->setFrontFaceStencil(front);
    d->setBackFaceStencil(back);
    front->release();
    back->release();
  });
  // Clears the stencil to 10, a value that neither reference equals, so an untouched pixel would
  // be noticed.
  makePass(1.0, 10);
  const float white[4] = {1, 1, 1, 1};
  // Clockwise on screen (front by default) over the left half, counter-clockwise over the right half.
  std::vector<float> cw = {-1, 1, 0.5f, 0, 1, 0.5f, 0, -1, 0.5f, -1, 1, 0.5f, 0, -1, 0.5f, -1, -1, 0.5f};
  // The right half with the vertex order reversed: top left, bottom right, top right, then top
  // left, bottom left, bottom right.
  std::vector<float> ccw = {0, 1, 0.5f, 1, -1, 0.5f, 1, 1, 0.5f, 0, 1, 0.5f, 0, -1, 0.5f, 1, -1, 0.5f};
  frame(pass.get(), [&](MTLRenderCommandEncoder* e) {
    // 3 is the front reference and 7 the back one. The back operation does not use its reference,
    // so a 7 or a 3 in the right half would mean that the front state's Replace had run there.
    e->setStencilFrontReferenceValue(3, 7);
    draw(e, s.get(), cw, white);
    draw(e, s.get(), ccw, white);
  });
  EXPECT_EQ(stencilAt(0, 0), 3);
  // 10 incremented once by the back-face operation.
  EXPECT_EQ(stencilAt(3, 1), 11);
}

namespace {

// The value of one blend factor for component i, with s the source, d the destination and c the
// constant colour, each as RGBA. The colour factors vary with i, while the alpha factors read
// component 3 whichever i is asked for.
double factor(MTLBlendFactor f, const double* s, const double* d, const double* c, int i) {
  switch (f) {
    case MTLBlendFactorZero: return 0;
    case MTLBlendFactorOne: return 1;
    case MTLBlendFactorSourceColor: return s[i];
    case MTLBlendFactorOneMinusSourceColor: return 1 - s[i];
    case MTLBlendFactorSourceAlpha: return s[3];
    case MTLBlendFactorOneMinusSourceAlpha: return 1 - s[3];
    case MTLBlendFactorDestinationColor: return d[i];
    case MTLBlendFactorOneMinusDestinationColor: return 1 - d[i];
    case MTLBlendFactorDestinationAlpha: return d[3];
    case MTLBlendFactorOneMinusDestinationAlpha: return 1 - d[3];
    // For colour the smaller of the source alpha and the room left in the destination alpha,
    // min(0.6, 1 - 0.4) with the test's values; for alpha the factor is 1.
    case MTLBlendFactorSourceAlphaSaturated: return i == 3 ? 1 : std::min(s[3], 1 - d[3]);
    case MTLBlendFactorBlendColor: return c[i];
    case MTLBlendFactorOneMinusBlendColor: return 1 - c[i];
    case MTLBlendFactorBlendAlpha: return c[3];
    case MTLBlendFactorOneMinusBlendAlpha: return 1 - c[3];
    default: return 0;
  }
}

// Combines one component, given source and destination values and their already evaluated factors.
double apply(MTLBlendOperation op, double s, double sf, double d, double df) {
  switch (op) {
    case MTLBlendOperationSubtract: return s * sf - d * df;
    case MTLBlendOperationReverseSubtract: return d * df - s * sf;
    // Min and Max leave the factors out. The case that uses them sets the factors to Zero for that
    // reason: red must be min(0.8, 0.2) = 0.2, where a weighted version would give 0.
    case MTLBlendOperationMin: return std::min(s, d);
    case MTLBlendOperationMax: return std::max(s, d);
    default: return s * sf + d * df;
  }
}

}  // namespace

TEST_F(RasterTest, BlendingFactorsOperationsAndWriteMasks) {
  // Colour and alpha have separate factors and operations, and several cases make them differ, so
  // using the colour equation for alpha shows. The first case works out as 0.8 * 0.6 + 0.2 * 0.4 =
  // 0.56 for red and 0.6 + 0.4 * 0.4 = 0.76 for alpha.
  struct Case {
    MTLBlendFactor srcRGB, dstRGB;
    MTLBlendOperation opRGB;
    MTLBlendFactor srcA, dstA;
    MTLBlendOperation opA;
    NSUInteger mask;
  } cases[] = {
      {MTLBlendFactorSourceAlpha, MTLBlendFactorOneMinusSourceAlpha, MTLBlendOperationAdd, MTLBlendFactorOne,
       MTLBlendFactorOneMinusSourceAlpha, MTLBlendOperationAdd, MTLColorWriteMaskAll},
      {MTLBlendFactorOne, MTLBlendFactorOne, MTLBlendOperationAdd, MTLBlendFactorOne, MTLBlendFactorOne,
       MTLBlendOperationAdd, MTLColorWriteMaskAll},
      {MTLBlendFactorDestinationColor, MTLBlendFactorZero, MTLBlendOperationAdd, MTLBlendFactorDestinationAlpha,
       MTLBlendFactorZero, MTLBlendOperationAdd, MTLColorWriteMaskAll},
      {MTLBlendFactorOne, MTLBlendFactorOne, MTLBlendOperationSubtract, MTLBlendFactorOne, MTLBlendFactorOne,
       MTLBlendOperationReverseSubtract, MTLColorWriteMaskAll},
      {MTLBlendFactorOne, MTLBlendFactorOne, MTLBlendOperationReverseSubtract, MTLBlendFactorZero, MTLBlendFactorOne,
       MTLBlendOperationAdd, MTLColorWriteMaskAll},
      {MTLBlendFactorZero, MTLBlendFactorZero, MTLBlendOperationMin, MTLBlendFactorZero, MTLBlendFactorZero,
       MTLBlendOperationMax, MTLColorWriteMaskAll},
      {MTLBlendFactorBlendColor, MTLBlendFactorOneMinusBlendColor, MTLBlendOperationAdd, MTLBlendFactorBlendAlpha,
       MTLBlendFactorOneMinusBlendAlpha, MTLBlendOperationAdd, MTLColorWriteMaskAll},
      {MTLBlendFactorSourceAlphaSaturated, MTLBlendFactorOneMinusDestinationAlpha, MTLBlendOperationAdd,
       MTLBlendFactorSourceAlphaSaturated, MTLBlendFactorOneMinusDestinationColor, MTLBlendOperationAdd,
       MTLColorWriteMaskAll},
      {MTLBlendFactorSourceColor, MTLBlendFactorOneMinusSourceColor, MTLBlendOperationAdd, MTLBlendFactorDestinationAlpha,
       MTLBlendFactorOneMinusDestinationAlpha, MTLBlendOperationAdd, MTLColorWriteMaskAll},
      {MTLBlendFactorSourceAlpha, MTLBlendFactorOneMinusSourceAlpha, MTLBlendOperationAdd, MTLBlendFactorOne,
       MTLBlendFactorZero, MTLBlendOperationAdd, MTLColorWriteMaskRed | MTLColorWriteMaskAlpha},
  };
  const double src[4] = {0.8, 0.4, 0.2, 0.6};
  // Reaches the blend as the clear colour of the pass, so no earlier draw is needed to prepare the
  // destination.
  const double dst[4] = {0.2, 0.6, 1.0, 0.4};
  const double constant[4] = {0.25, 0.5, 0.75, 0.3};
  for (size_t n = 0; n < std::size(cases); ++n) {
    const Case& c = cases[n];
    SCOPED_TRACE(n);
    // Blend state belongs to the pipeline state, so a new one is made for each case.
    auto pso = pipeline({kFlatColorMSL}, [&](MTLRenderPipelineDescriptor* d) {
      positionLayout(d);
      auto* a = d->colorAttachments(0);
      // A float format keeps results outside [0, 1]. Subtract gives 0.4 - 0.6 = -0.2 for green,
      // and One plus One gives 0.2 + 1.0 = 1.2 for blue; a normalised target would clamp both.
      a->setPixelFormat(MTLPixelFormatRGBA16Float);
      a->setBlendingEnabled(true);
      a->setSourceRGBBlendFactor(c.srcRGB);
      a->setDestinationRGBBlendFactor(c.dstRGB);
      a->setRgbBlendOperation(c.opRGB);
      a->setSourceAlphaBlendFactor(c.srcA);
      a->setDestinationAlphaBlendFactor(c.dstA);
      a->setAlphaBlendOperation(c.opA);
      a->setWriteMask(c.mask);
    });
    auto target = texture(MTLPixelFormatRGBA16Float, 2, 2, MTLTextureUsageRenderTarget);
    // One triangle reaching to 3 and -3 covers the whole target without an inner edge.
    std::vector<float> v = {-1, 1, 3, 1, -1, -3};
    float s4[4] = {static_cast<float>(src[0]), static_cast<float>(src[1]), static_cast<float>(src[2]), static_cast<float>(src[3])};
    frame(colorPass(target.get(), {dst[0], dst[1], dst[2], dst[3]}).get(), [&](MTLRenderCommandEncoder* e) {
      e->setRenderPipelineState(pso.get());
      e->setBlendColorRed(static_cast<float>(constant[0]), static_cast<float>(constant[1]), static_cast<float>(constant[2]),
                          static_cast<float>(constant[3]));
      e->setVertexBytes(v.data(), v.size() * sizeof(float), 30);
      e->setFragmentBytes(s4, sizeof(s4), 0);
      e->drawPrimitives(MTLPrimitiveTypeTriangle, 0, 3);
    });
    // The clear and the source pass through half precision before blending, as the attachment holds them.
    double d[4], s[4];
    for (int i = 0; i < 4; ++i) {
      // 0.2 and 0.6, for example, have no exact half value, so the prediction starts from what the
      // attachment really holds.
      d[i] = MTLHostHalfToFloat(MTLHostFloatToHalf(static_cast<float>(dst[i])));
      s[i] = static_cast<float>(src[i]);
    }
    std::vector<double> got = texel(target.get(), 1, 1);
    const NSUInteger bits[4] = {MTLColorWriteMaskRed, MTLColorWriteMaskGreen, MTLColorWriteMaskBlue, MTLColorWriteMaskAlpha};
    for (int i = 0; i < 4; ++i) {
      double want = i < 3 ? apply(c.opRGB, s[i], factor(c.srcRGB, s, d, constant, i), d[i], factor(c.dstRGB, s, d, constant, i))
                          : apply(c.opA, s[3], factor(c.srcA, s, d, constant, 3), d[3], factor(c.dstA, s, d, constant, 3));
      // A component that the mask leaves out keeps the clear value. In the last case green and
      // blue stay at about 0.6 and 1.0, whatever the blend equation gives for them.
      if (!(c.mask & bits[i])) want = d[i];
      EXPECT_NEAR(got[i], want, 2e-3) << "component " << i;
    }
  }
}

TEST_F(RasterTest, UnormTargetsClampAndRoundBlendedColour) {
  auto pso = pipeline({kFlatColorMSL}, [](MTLRenderPipelineDescriptor* d) {
    positionLayout(d);
    auto* a = d->colorAttachments(0);
    a->setPixelFormat(MTLPixelFormatBGRA8Unorm);
    a->setBlendingEnabled(true);
    a->setSourceRGBBlendFactor(MTLBlendFactorOne);
    a->setDestinationRGBBlendFactor(MTLBlendFactorOne);
  });
  auto target = texture(MTLPixelFormatBGRA8Unorm, 1, 1, MTLTextureUsageRenderTarget);
  std::vector<float> v = {-1, 1, 3, 1, -1, -3};
  // Blue shows that the clamp comes first: -1 becomes 0 and the stored 128 stays, whereas adding
  // -1 unclamped and clamping afterwards would end at 0.
  float s[4] = {0.7f, 2.0f, -1.0f, 0.5f};  // the source is clamped to [0, 1] before blending
  frame(colorPass(target.get(), {0.5, 0.5, 0.5, 1}).get(), [&](MTLRenderCommandEncoder* e) {
    e->setRenderPipelineState(pso.get());
    e->setVertexBytes(v.data(), v.size() * sizeof(float), 30);
    e->setFragmentBytes(s, sizeof(s), 0);
    e->drawPrimitives(MTLPrimitiveTypeTriangle, 0, 3);
  });
  // The format stores blue first, so p[0] is blue, p[1] green, p[2] red and p[3] alpha.
  const uint8_t* p = texelBytes(target.get(), 0, 0);
  // Clear 0.5 stored as 128; 128/255 + 0.7 and 128/255 + 1 saturate, blue stays, alpha is the source's.
  EXPECT_EQ(p[2], 255);
  EXPECT_EQ(p[1], 255);
  EXPECT_EQ(p[0], 128);
  // The alpha factors keep their defaults, One for the source and Zero for the destination, so 0.5
  // * 255 = 127.5 is stored, rounded to 128, and the clear's alpha of 1 is gone.
  EXPECT_EQ(p[3], 128);
}

TEST_F(RasterTest, CullingFollowsWindingAndCullMode) {
  auto pso = pipeline({kFlatColorMSL}, [](MTLRenderPipelineDescriptor* d) {
    positionLayout(d);
    d->colorAttachments(0)->setPixelFormat(MTLPixelFormatR8Unorm);
  });
  // On screen: top-left, top-right, bottom-left is clockwise.
  const std::vector<float> clockwise = {-1, 1, 3, 1, -1, -3};
  // The same three corners with the last two swapped, which reverses the winding and leaves the
  // covered area as it was.
  const std::vector<float> counter = {-1, 1, -1, -3, 3, 1};
  for (int order = 0; order < 2; ++order)
    for (MTLWinding winding : {MTLWindingClockwise, MTLWindingCounterClockwise})
      for (MTLCullMode cull : {MTLCullModeNone, MTLCullModeFront, MTLCullModeBack}) {
        bool cw = order == 0;
        // A triangle is front-facing when its order on screen matches the configured winding.
        // Counter-clockwise vertices with counter-clockwise winding compare false with false and
        // are therefore front.
        bool front = cw == (winding == MTLWindingClockwise);
        // Drawn unless its own side is the one culled. With the two orders, two windings and three
        // cull modes this covers 12 combinations.
        bool drawn = !(cull == MTLCullModeFront && front) && !(cull == MTLCullModeBack && !front);
        SCOPED_TRACE(std::string(cw ? "clockwise" : "counter-clockwise") + " winding " + std::to_string(winding) +
                     " cull " + std::to_string(cull));
        auto target = texture(MTLPixelFormatR8Unorm, 2, 2, MTLTextureUsageRenderTarget);
        const std::vector<float>& v = cw ? clockwise : counter;
        float one[4] = {1, 1, 1, 1};
        frame(colorPass(target.get()).get(), [&](MTLRenderCommandEncoder* e) {
          e->setRenderPipelineState(pso.get());
          e->setCullMode(cull);
          e->setFrontFacingWinding(winding);
          e->setVertexBytes(v.data(), v.size() * sizeof(float), 30);
          e->setFragmentBytes(one, sizeof(one), 0);
          e->drawPrimitives(MTLPrimitiveTypeTriangle, 0, 3);
        });
        // The one triangle covers the whole target, so a single pixel tells whether it was drawn.
        EXPECT_EQ(texelBytes(target.get(), 1, 1)[0], drawn ? 255 : 0);
      }
}

TEST_F(RasterTest, ScissorAndViewportBoundTheDrawnPixels) {
  auto pso = pipeline({kFlatColorMSL}, [](MTLRenderPipelineDescriptor* d) {
    positionLayout(d);
    d->colorAttachments(0)->setPixelFormat(MTLPixelFormatR8Unorm);
  });
  // Reaches beyond NDC on two sides, so where the drawing stops is decided by viewport and scissor
  // and not by the triangle's own edges.
  const std::vector<float> full = {-1, 1, 3, 1, -1, -3};
  float one[4] = {1, 1, 1, 1};
  struct Case {
    bool scissor;
    MTLScissorRect rect;
    bool viewport;
    MTLViewport vp;
    // x1 and y1 are exclusive. Scissor {2, 1, 3, 2} means columns 2 to 4 and rows 1 to 2, hence 2,
    // 1, 5, 3. With both set the regions intersect: scissor columns 0 to 2 and viewport columns
    // from 2 on leave column 2 alone.
    int x0, y0, x1, y1;  // the pixels expected drawn
  } cases[] = {
      {true, {2, 1, 3, 2}, false, {}, 2, 1, 5, 3},
      {true, {6, 5, 2, 1}, false, {}, 6, 5, 8, 6},
      {true, {6, 5, 10, 10}, false, {}, 0, 0, 8, 6},  // past the target: refused (validation), the draw is whole
      {false, {}, true, {1, 2, 4, 3, 0, 1}, 1, 2, 5, 5},
      {true, {0, 0, 3, 6}, true, {2, 0, 6, 6, 0, 1}, 2, 0, 3, 6},
  };
  for (const Case& c : cases) {
    auto target = texture(MTLPixelFormatR8Unorm, 8, 6, MTLTextureUsageRenderTarget);
    frame(colorPass(target.get()).get(), [&](MTLRenderCommandEncoder* e) {
      e->setRenderPipelineState(pso.get());
      // Set only when the case asks for it; otherwise the encoder's initial state applies, which
      // spans the whole target.
      if (c.scissor) e->setScissorRect(c.rect);
      if (c.viewport) e->setViewport(c.vp);
      e->setVertexBytes(full.data(), full.size() * sizeof(float), 30);
      e->setFragmentBytes(one, sizeof(one), 0);
      e->drawPrimitives(MTLPrimitiveTypeTriangle, 0, 3);
    });
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x) {
        bool in = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
        // The pixels outside are checked as well, so drawing too much fails just as drawing too
        // little does.
        EXPECT_EQ(texelBytes(target.get(), x, y)[0], in ? 255 : 0) << x << "," << y;
      }
  }
}

namespace {

// Per-vertex positions (attribute 0, buffer 30) moved by a per-instance offset (attribute 1, buffer 29);
// the fragment writes the instance id.
const char* kInstanceMSL = R"(#include <metal_stdlib>
using namespace metal;

struct main0_in
{
    float2 m_pos [[attribute(0)]];
    float2 m_offset [[attribute(1)]];
};

struct main0_out
{
    float m_id [[user(locn0)]];
    float4 gl_Position [[position]];
};

vertex main0_out vmain(main0_in in [[stage_in]], uint gl_InstanceIndex [[instance_id]])
{
    main0_out out = {};
    out.gl_Position = float4(in.m_pos + in.m_offset, 0.0, 1.0);
    out.m_id = float(gl_InstanceIndex);
    return out;
}

struct fmain_in
{
    float m_id [[user(locn0), flat]];
};

struct fmain_out
{
    float4 m_9 [[color(0)]];
};

fragment fmain_out fmain(fmain_in in [[stage_in]])
{
    fmain_out out = {};
    out.m_9 = float4(in.m_id, 0.0, 0.0, 1.0);
    return out;
}
)";

}  // namespace

TEST_F(RasterTest, InstancesStepTheirAttributesFromTheBaseInstance) {
  const int W = 8, H = 2;
  auto pso = pipeline({kInstanceMSL}, [](MTLRenderPipelineDescriptor* d) {
    MTLVertexDescriptor* vd = d->vertexDescriptor();
    vd->attributes(0)->setFormat(MTLVertexFormatFloat2);
    vd->attributes(0)->setBufferIndex(30);
    vd->layouts(30)->setStride(8);
    vd->attributes(1)->setFormat(MTLVertexFormatFloat2);
    vd->attributes(1)->setBufferIndex(29);
    vd->layouts(29)->setStride(8);
    // Advances buffer 29 once per instance. Left at the default, per vertex, the six corners would
    // get different offsets and the square would fall apart.
    vd->layouts(29)->setStepFunction(MTLVertexStepFunctionPerInstance);
    d->colorAttachments(0)->setPixelFormat(MTLPixelFormatR32Float);
  });
  // A square over pixel column 0 (NDC x -1 .. -0.75), both rows; instance i moves it right by i columns.
  std::vector<float> square = {-1, 1, -0.75f, 1, -0.75f, -1, -1, 1, -0.75f, -1, -1, -1};
  std::vector<float> offsets;
  // One column of the 8 is 2 / 8 = 0.25 in NDC. Offsets exist for eight instances although three
  // are drawn, so a wrong starting instance would still read valid data and land in a visibly
  // wrong column.
  for (int i = 0; i < 8; ++i) offsets.push_back(0.25f * i), offsets.push_back(0);
  auto target = texture(MTLPixelFormatR32Float, W, H, MTLTextureUsageRenderTarget);
  // Cleared to -1 because 0 is a valid instance id and could not be told from an untouched pixel.
  frame(colorPass(target.get(), {-1, 0, 0, 0}).get(), [&](MTLRenderCommandEncoder* e) {
    e->setRenderPipelineState(pso.get());
    e->setVertexBytes(square.data(), square.size() * sizeof(float), 30);
    e->setVertexBytes(offsets.data(), offsets.size() * sizeof(float), 29);
    // Six vertices, three instances, base instance 2.
    e->drawPrimitives(MTLPrimitiveTypeTriangle, 0, 6, 3, 2);  // instances 2, 3, 4
  });
  for (int x = 0; x < W; ++x)
    for (int y = 0; y < H; ++y) {
      // The column comes from the stepped attribute and the value from [[instance_id]], so both
      // have to start at the base instance. Were the id to count from 0, column 2 would hold 0
      // instead of 2.
      double want = x >= 2 && x <= 4 ? x : -1;  // instance id = column
      EXPECT_EQ(texel(target.get(), x, y)[0], want) << x << "," << y;
    }
}

TEST_F(RasterTest, IndexedDrawsAddTheBaseVertexAndRestartStrips) {
  auto pso = pipeline({kFlatColorMSL}, [](MTLRenderPipelineDescriptor* d) {
    positionLayout(d);
    d->colorAttachments(0)->setPixelFormat(MTLPixelFormatR8Unorm);
  });
  // Vertices 0-3: the left half of a 4x2 target; 4-7: the right half.
  std::vector<float> v = {-1, 1, 0, 1, 0, -1, -1, -1, 0, 1, 1, 1, 1, -1, 0, -1};
  auto vb = buffer(v.size() * sizeof(float));
  std::memcpy(vb->contents(), v.data(), v.size() * sizeof(float));
  const uint16_t i16[] = {0, 1, 2, 0, 2, 3};
  // The two leading 7s are there to be skipped: a draw that ignored the byte offset of 8 would
  // begin with them and form other triangles.
  const uint32_t i32[] = {7, 7, 0, 1, 2, 0, 2, 3};  // two words before the indices
  auto ib16 = buffer(sizeof(i16)), ib32 = buffer(sizeof(i32));
  std::memcpy(ib16->contents(), i16, sizeof(i16));
  std::memcpy(ib32->contents(), i32, sizeof(i32));
  float one[4] = {1, 1, 1, 1};
  struct Case {
    const char* name;
    MTLIndexType type;
    MTLBuffer* ib;
    // In bytes, not in indices: 8 skips two 32-bit words.
    NSUInteger offset;
    // Added to each index after it is read. With 4, the indices 0, 1, 2, 0, 2, 3 fetch vertices 4,
    // 5, 6, 4, 6, 7, which are the right half.
    NSInteger baseVertex;
    bool left, right;
  } cases[] = {
      {"16-bit indices", MTLIndexTypeUInt16, ib16.get(), 0, 0, true, false},
      {"16-bit indices, base vertex 4", MTLIndexTypeUInt16, ib16.get(), 0, 4, false, true},
      {"32-bit indices at an offset, base vertex 4", MTLIndexTypeUInt32, ib32.get(), 8, 4, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto target = texture(MTLPixelFormatR8Unorm, 4, 2, MTLTextureUsageRenderTarget);
    frame(colorPass(target.get()).get(), [&](MTLRenderCommandEncoder* e) {
      e->setRenderPipelineState(pso.get());
      e->setVertexBuffer(vb.get(), 0, 30);
      e->setFragmentBytes(one, sizeof(one), 0);
      // Six indices, one instance, then the base vertex and a base instance of 0.
      e->drawIndexedPrimitives(MTLPrimitiveTypeTriangle, 6, c.type, c.ib, c.offset, 1, c.baseVertex, 0);
    });
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) EXPECT_EQ(texelBytes(target.get(), x, y)[0], (x < 2 ? c.left : c.right) ? 255 : 0) << x << "," << y;
  }
  // A strip with the restart index between its two halves: no triangle bridges them.
  const uint16_t strip[] = {0, 1, 3, 2, 0xFFFF, 4, 5, 7, 6};
  auto sb = buffer(sizeof(strip));
  std::memcpy(sb->contents(), strip, sizeof(strip));
  // Shift the right half down so that a bridging triangle would cover pixels the halves do not.
  std::vector<float> v2 = v;
  // Element i * 2 + 1 is the y of vertex i. The top edge goes from 1 to 0 and the bottom stays at
  // -1, so the right half covers the lower row alone.
  for (int i = 4; i < 8; ++i) v2[i * 2 + 1] = v2[i * 2 + 1] > 0 ? 0.0f : -1.0f;
  auto vb2 = buffer(v2.size() * sizeof(float));
  std::memcpy(vb2->contents(), v2.data(), v2.size() * sizeof(float));
  auto target = texture(MTLPixelFormatR8Unorm, 4, 2, MTLTextureUsageRenderTarget);
  frame(colorPass(target.get()).get(), [&](MTLRenderCommandEncoder* e) {
    e->setRenderPipelineState(pso.get());
    e->setVertexBuffer(vb2.get(), 0, 30);
    e->setFragmentBytes(one, sizeof(one), 0);
    // The count of nine includes the restart index.
    e->drawIndexedPrimitives(MTLPrimitiveTypeTriangleStrip, 9, MTLIndexTypeUInt16, sb.get(), 0);
  });
  // The upper right stays clear. Without the restart, triangles such as (1, 3, 2) would be
  // followed by ones joining vertices 3, 2 and 4, 5.
  const int want[2][4] = {{255, 255, 0, 0}, {255, 255, 255, 255}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(texelBytes(target.get(), x, y)[0], want[y][x]) << x << "," << y;
}

TEST_F(RasterTest, StripsLinesAndPoints) {
  const int W = 8, H = 8;
  auto pso = pipeline({kFlatColorMSL}, [](MTLRenderPipelineDescriptor* d) {
    positionLayout(d);
    auto* c = d->colorAttachments(0);
    c->setPixelFormat(MTLPixelFormatR32Float);
    // Additive blending into a float target again counts the writes, so a pixel shared by two
    // triangles or two segments would read 2.
    c->setBlendingEnabled(true);
    c->setSourceRGBBlendFactor(MTLBlendFactorOne);
    c->setDestinationRGBBlendFactor(MTLBlendFactorOne);
  });
  struct Case {
    const char* name;
    MTLPrimitiveType type;
    std::vector<std::array<double, 2>> pixels;
    // Takes pixel indices here, not centres as in the coverage test.
    std::function<int(int x, int y)> hits;
  } cases[] = {
      {"a strip of four vertices: a square, each pixel once", MTLPrimitiveTypeTriangleStrip,
       {{1, 1}, {7, 1}, {1, 5}, {7, 5}}, [](int x, int y) { return x >= 1 && x < 7 && y >= 1 && y < 5 ? 1 : 0; }},
      {"a horizontal line along row 2 covers the centres from its start up to its end", MTLPrimitiveTypeLine,
       {{0.5, 2.5}, {6.5, 2.5}}, [](int x, int y) { return y == 2 && x >= 0 && x < 6 ? 1 : 0; }},
      {"a line strip: the shared vertex is drawn once", MTLPrimitiveTypeLineStrip,
       {{1.5, 0.5}, {1.5, 4.5}, {5.5, 4.5}},
       [](int x, int y) { return (x == 1 && y >= 0 && y < 4) || (y == 4 && x >= 1 && x < 5) ? 1 : 0; }},
      {"points: one pixel each", MTLPrimitiveTypePoint, {{3.5, 6.5}, {0.25, 0.75}, {7.9, 7.1}},
       [](int x, int y) { return (x == 3 && y == 6) || (x == 0 && y == 0) || (x == 7 && y == 7) ? 1 : 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto target = texture(MTLPixelFormatR32Float, W, H, MTLTextureUsageRenderTarget);
    std::vector<float> v = ndc(c.pixels, W, H);
    float one[4] = {1, 0, 0, 0};
    frame(colorPass(target.get()).get(), [&](MTLRenderCommandEncoder* e) {
      e->setRenderPipelineState(pso.get());
      e->setVertexBytes(v.data(), v.size() * sizeof(float), 30);
      e->setFragmentBytes(one, sizeof(one), 0);
      // The count is in vertices for all four primitive types; the number of primitives follows
      // from the type.
      e->drawPrimitives(c.type, 0, c.pixels.size());
    });
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) EXPECT_EQ(texel(target.get(), x, y)[0], c.hits(x, y)) << x << "," << y;
  }
}

// Valid MSL the host compiler does not cover: the library and pipeline are made, the draws are recorded and
// counted but not rasterised, and one line says why.
TEST_F(RasterTest, ShadersTheHostCannotRunLeaveTheirDrawsRecordedOnly) {
  qn::test::LogCapture log{qn::test::LogCapture::wholeLines()};  // the host may log from its own threads
  std::string source = kFlatColorMSL;
  // 18 is the length of the searched statement and has to change with it. The added dfdx is valid
  // MSL, so the library still compiles, but it is a function the host does not run.
  source.replace(source.find("out.m_9 = _14._m0;"), 18, "out.m_9 = _14._m0 * dfdx(_14._m0.x);");
  auto pso = pipeline({source}, [](MTLRenderPipelineDescriptor* d) {
    positionLayout(d);
    d->colorAttachments(0)->setPixelFormat(MTLPixelFormatR8Unorm);
  });
  // The pipeline must exist in spite of that: the limit of the host shows when drawing, not as a
  // creation error.
  ASSERT_TRUE(pso);
  auto target = texture(MTLPixelFormatR8Unorm, 2, 2, MTLTextureUsageRenderTarget);
  std::vector<float> v = {-1, 1, 3, 1, -1, -3};
  float one[4] = {1, 1, 1, 1};
  // Encoded by hand instead of through frame(), because the recorded draws are read from the
  // command buffer after it has completed.
  auto cb = newCommandBuffer();
  MTLRenderCommandEncoder* e = cb->renderCommandEncoderWithDescriptor(colorPass(target.get(), {0.2, 0, 0, 0}).get());
  e->setRenderPipelineState(pso.get());
  e->setVertexBytes(v.data(), v.size() * sizeof(float), 30);
  e->setFragmentBytes(one, sizeof(one), 0);
  e->drawPrimitives(MTLPrimitiveTypeTriangle, 0, 3);
  // A second draw with the same pipeline, so that the single log line expected below is shown not
  // to repeat per draw.
  e->drawPrimitives(MTLPrimitiveTypeTriangle, 0, 3);
  e->endEncoding();
  commitAndWait(cb.get());
  EXPECT_EQ(cb->hostDraws().size(), 2u);
  MTLHostDeviceStats st = device->hostStats();
  EXPECT_EQ(st.draws, 2u);
  EXPECT_EQ(st.unrasterizedDraws, 2u);
  EXPECT_EQ(st.rasterizedDraws, 0u);
  EXPECT_EQ(texelBytes(target.get(), 1, 1)[0], 51) << "the clear colour only";
  // Counted over whole lines, and the line has to name dfdx, so the reader of the log learns which
  // function was the obstacle.
  size_t mentions = 0;
  for (const std::string& l : log.lines())
    if (l.find("not rasterised") != std::string::npos) {
      ++mentions;
      EXPECT_NE(l.find("dfdx"), std::string::npos) << l;
    }
  EXPECT_EQ(mentions, 1u);
}

// With rasterisation switched off (the configuration's default), draws are recorded and counted and touch
// nothing.
TEST_F(RasterTest, RasterisationCanBeSwitchedOff) {
  // The fixture switched rasterisation on in its own copy of the configuration, so the reset here
  // gives the plain defaults to build a second device from.
  MTLHostResetConfig();
  MTLHostConfig config = MTLHostGetConfig();
  EXPECT_FALSE(config.rasterize);
  MTLDevice* quiet = MTLDevice::hostCreate(config);
  MTLCommandQueue* q = quiet->newCommandQueue();
  MTLError* err = nullptr;
  // The objects are made by hand because pipeline() and texture() would create them on the
  // fixture's device, not on quiet.
  MTLLibrary* lib = quiet->newLibraryWithSource(kFlatColorMSL, nullptr, &err);
  ASSERT_NE(lib, nullptr);
  MTLFunction* vs = lib->newFunctionWithName("vmain");
  MTLFunction* fs = lib->newFunctionWithName("fmain");
  MTLRenderPipelineDescriptor* d = MTLRenderPipelineDescriptor::create();
  d->setVertexFunction(vs);
  d->setFragmentFunction(fs);
  positionLayout(d);
  d->colorAttachments(0)->setPixelFormat(MTLPixelFormatR8Unorm);
  MTLRenderPipelineState* pso = quiet->newRenderPipelineStateWithDescriptor(d, &err);
  ASSERT_NE(pso, nullptr);
  MTLTextureDescriptor* td = MTLTextureDescriptor::texture2DDescriptorWithPixelFormat(MTLPixelFormatR8Unorm, 2, 2, false);
  td->setUsage(MTLTextureUsageRenderTarget);
  MTLTexture* t = quiet->newTextureWithDescriptor(td);
  std::vector<float> v = {-1, 1, 3, 1, -1, -3};
  float one[4] = {1, 1, 1, 1};
  // This constructor retains the borrowed command buffer, unlike adopt(), which takes over a
  // reference the caller already owns.
  HostRef<MTLCommandBuffer> cb(q->commandBuffer());
  MTLRenderCommandEncoder* e = cb->renderCommandEncoderWithDescriptor(colorPass(t).get());
  e->setRenderPipelineState(pso);
  e->setVertexBytes(v.data(), v.size() * sizeof(float), 30);
  e->setFragmentBytes(one, sizeof(one), 0);
  e->drawPrimitives(MTLPrimitiveTypeTriangle, 0, 3);
  e->endEncoding();
  cb->commit();
  cb->waitUntilCompleted();
  EXPECT_EQ(quiet->hostStats().draws, 1u);
  // Both stay at zero: a draw whose shaders could run is not reported as unrasterised merely
  // because rasterisation is off.
  EXPECT_EQ(quiet->hostStats().rasterizedDraws + quiet->hostStats().unrasterizedDraws, 0u);
  EXPECT_EQ(texelBytes(t, 1, 1)[0], 0);
  // Dropped before the queue and the device, so that this last reference does not keep them alive
  // past the releases below.
  cb.reset(nullptr);
  t->release();
  td->release();
  pso->release();
  d->release();
  vs->release();
  fs->release();
  lib->release();
  q->release();
  // As in the fixture's teardown, the queue is released first, then the device is waited for, and
  // its own reference goes last.
  ASSERT_TRUE(quiet->hostWaitIdle(5000));
  quiet->release();
}

// Multisampled targets: coverage per sample, the fragment shaded once, covered samples written.
TEST_F(RasterTest, MultisampleCoverageWritesTheCoveredSamples) {
  auto pso = pipeline({kFlatColorMSL}, [](MTLRenderPipelineDescriptor* d) {
    positionLayout(d);
    d->colorAttachments(0)->setPixelFormat(MTLPixelFormatR8Unorm);
    // Has to match the four samples of the target created below.
    d->setSampleCount(4);
  });
  // Private storage is no obstacle here, since texel() reads the host's bytes whatever the storage
  // mode.
  auto target = texture(MTLPixelFormatR8Unorm, 2, 1, MTLTextureUsageRenderTarget, MTLStorageModePrivate, 4);
  // The left pixel's left half: x from 0 to 0.5 in window pixels, the whole row.
  std::vector<float> v = ndc({{0, 0}, {0.5, 0}, {0.5, 1}, {0, 0}, {0.5, 1}, {0, 1}}, 2, 1);
  float one[4] = {1, 1, 1, 1};
  frame(colorPass(target.get()).get(), [&](MTLRenderCommandEncoder* e) {
    e->setRenderPipelineState(pso.get());
    e->setVertexBytes(v.data(), v.size() * sizeof(float), 30);
    e->setFragmentBytes(one, sizeof(one), 0);
    e->drawPrimitives(MTLPrimitiveTypeTriangle, 0, 6);
  });
  // The standard 4x positions: x 0.375, 0.875, 0.125, 0.625; samples 0 and 2 lie left of 0.5.
  const int want[4] = {255, 0, 255, 0};
  for (int s = 0; s < 4; ++s) {
    // The samples of a pixel lie next to one another, and texel() picks one by x * 4 + s.
    // Expecting 0 for samples 1 and 3 shows that the colour is not spread over the whole pixel.
    EXPECT_EQ(texel(target.get(), 0, 0, s)[0], want[s] / 255.0) << "sample " << s;
    // The right pixel lies outside the rectangle, so its four samples keep the clear value.
    EXPECT_EQ(texel(target.get(), 1, 0, s)[0], 0.0) << "sample " << s;
  }
}

namespace {

// Full-target triangle; the fragment reads the attachment's current colour (framebuffer fetch, as the
// translation emits subpass inputs) and halves it, and samples a cube map along a direction from its block.
const std::string kFetchAndCubeMSL = kFullTargetTriangleMSL + R"(
struct fetch_out
{
    float4 m_0 [[color(0)]];
};

fragment fetch_out ffetch(float4 _dst [[color(0)]])
{
    fetch_out out = {};
    out.m_0 = _dst * 0.5;
    return out;
}

struct _10
{
    float4 _m0;
};

fragment fetch_out fcube(constant _10& _12 [[buffer(0)]], texturecube<float> _16 [[texture(0)]], sampler _16Smplr [[sampler(0)]])
{
    fetch_out out = {};
    out.m_0 = _16.sample(_16Smplr, _12._m0.xyz);
    return out;
}
)";

}  // namespace

TEST_F(RasterTest, FramebufferFetchReadsTheAttachment) {
  // Names the functions explicitly, since the library holds two fragment stages and neither is
  // called fmain.
  auto pso = pipeline({kFetchAndCubeMSL, "vmain", "ffetch"}, [](MTLRenderPipelineDescriptor* d) {
    d->colorAttachments(0)->setPixelFormat(MTLPixelFormatRGBA32Float);
  });
  auto target = texture(MTLPixelFormatRGBA32Float, 2, 2, MTLTextureUsageRenderTarget);
  // Blending is off, so the halving can come only from the shader reading the attachment. The
  // first draw turns red from 0.5 to 0.25 and the second to 0.125.
  frame(colorPass(target.get(), {0.5, 1.0, 0.25, 1.0}).get(), [&](MTLRenderCommandEncoder* e) {
    e->setRenderPipelineState(pso.get());
    e->drawPrimitives(MTLPrimitiveTypeTriangle, 0, 3);
    e->drawPrimitives(MTLPrimitiveTypeTriangle, 0, 3);  // each draw sees the one before it
  });
  // Halving powers of two is exact in a float, so equality holds without a tolerance.
  EXPECT_EQ(texel(target.get(), 1, 0), std::vector<double>({0.125, 0.25, 0.0625, 0.25}));
}

TEST_F(RasterTest, CubeMapsSampleTheFaceTheDirectionPoints) {
  // Faces +X, -X, +Y, -Y, +Z, -Z, each of one colour: face i holds (i * 40, 255 - i * 40, 7, 255).
  MTLTextureDescriptor* td = MTLTextureDescriptor::textureCubeDescriptorWithPixelFormat(MTLPixelFormatRGBA8Unorm, 2, false);
  td->setUsage(MTLTextureUsageShaderRead);
  auto cube = HostRef<MTLTexture>::adopt(device->newTextureWithDescriptor(td));
  td->release();
  // The face number is the slice in the upload below. The largest value, 5 * 40 = 200, still fits
  // a byte, and red alone already identifies the face.
  for (NSUInteger face = 0; face < 6; ++face) {
    uint8_t px[16];
    for (int k = 0; k < 4; ++k) {
      px[k * 4] = static_cast<uint8_t>(face * 40);
      px[k * 4 + 1] = static_cast<uint8_t>(255 - face * 40);
      px[k * 4 + 2] = 7;
      px[k * 4 + 3] = 255;
    }
    // Level 0, slice face, and 8 bytes per row for two RGBA8 texels.
    cube->replaceRegion(MTLRegionMake2D(0, 0, 2, 2), 0, face, px, 8, 0);
  }
  auto pso = pipeline({kFetchAndCubeMSL, "vmain", "fcube"}, [](MTLRenderPipelineDescriptor* d) {
    d->colorAttachments(0)->setPixelFormat(MTLPixelFormatRGBA8Unorm);
  });
  auto s = sampler([](MTLSamplerDescriptor* d) {
    d->setMinFilter(MTLSamplerMinMagFilterLinear);
    d->setMagFilter(MTLSamplerMinMagFilterLinear);
  });
  // The component of magnitude 1 selects the face, and its sign which of the pair. The others are
  // at most 0.4, so the coordinate on the face stays between 0.3 and 0.7 and linear filtering does
  // not reach past the face's edge. The fourth number pads the float4 block; the shader reads xyz.
  const float dirs[6][4] = {{1, 0.2f, -0.3f, 0}, {-1, 0.1f, 0.4f, 0}, {0.3f, 1, 0.2f, 0},
                            {0.1f, -1, -0.2f, 0}, {0.2f, -0.3f, 1, 0}, {-0.4f, 0.2f, -1, 0}};
  for (int face = 0; face < 6; ++face) {
    SCOPED_TRACE(face);
    auto target = texture(MTLPixelFormatRGBA8Unorm, 1, 1, MTLTextureUsageRenderTarget);
    frame(colorPass(target.get()).get(), [&](MTLRenderCommandEncoder* e) {
      e->setRenderPipelineState(pso.get());
      e->setFragmentBytes(dirs[face], 16, 0);
      e->setFragmentTexture(cube.get(), 0);
      e->setFragmentSamplerState(s.get(), 0);
      e->drawPrimitives(MTLPrimitiveTypeTriangle, 0, 3);
    });
    const uint8_t* p = texelBytes(target.get(), 0, 0);
    EXPECT_EQ(p[0], face * 40);
    EXPECT_EQ(p[1], 255 - face * 40);
  }
}

TEST_F(RasterTest, SRGBTargetsStoreEncodedValuesAndBlendInLinear) {
  auto pso = pipeline({kFlatColorMSL}, [](MTLRenderPipelineDescriptor* d) {
    positionLayout(d);
    auto* c = d->colorAttachments(0);
    c->setPixelFormat(MTLPixelFormatRGBA8Unorm_sRGB);
    c->setBlendingEnabled(true);
    c->setSourceRGBBlendFactor(MTLBlendFactorOne);
    c->setDestinationRGBBlendFactor(MTLBlendFactorOne);
  });
  auto target = texture(MTLPixelFormatRGBA8Unorm_sRGB, 1, 1, MTLTextureUsageRenderTarget);
  std::vector<float> v = {-1, 1, 3, 1, -1, -3};
  // Red is added to a non-zero clear, while blue is added to 0 and so checks the encoding without
  // a blend.
  float quarter[4] = {0.25f, 0.0f, 0.5f, 1.0f};
  frame(colorPass(target.get(), {0.25, 0, 0, 1}).get(), [&](MTLRenderCommandEncoder* e) {
    e->setRenderPipelineState(pso.get());
    e->setVertexBytes(v.data(), v.size() * sizeof(float), 30);
    e->setFragmentBytes(quarter, sizeof(quarter), 0);
    e->drawPrimitives(MTLPrimitiveTypeTriangle, 0, 3);
  });
  // Linear value to stored 8-bit sRGB: a straight part near zero, a power curve above it. 0.25
  // gives 137 and 0.5 gives 188.
  auto encode = [](double linear) {
    double s = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return static_cast<int>(std::lround(s * 255));
  };
  // The clear's 0.25 is stored encoded; the blend adds in linear space (0.25 + 0.25), then encodes.
  const uint8_t* p = texelBytes(target.get(), 0, 0);
  // What the blend reads back for the clear's red: 137 / 255 decoded is about 0.2502, slightly off
  // 0.25 because of the 8-bit rounding in between.
  double stored = [&] {
    double e8 = encode(0.25) / 255.0;
    return e8 <= 0.04045 ? e8 / 12.92 : std::pow((e8 + 0.055) / 1.055, 2.4);
  }();
  // About 188. Adding the encoded bytes instead would give 137 + 137, which saturates at 255, far
  // outside the tolerance of one step.
  EXPECT_NEAR(p[0], encode(stored + 0.25), 1);
  EXPECT_NEAR(p[2], encode(0.5), 1);
}

namespace {

// A fragment stage the host compiler cannot run (screen-space derivatives are not covered), and a kernel it
// cannot run (threadgroup memory).
const std::string kDerivativeFragmentMSL = R"(struct _13
{
    float4 _m0;
};

struct gmain_out
{
    float4 m_9 [[color(0)]];
};

fragment gmain_out gmain(constant _13& _15 [[buffer(0)]])
{
    gmain_out out = {};
    out.m_9 = dfdx(_15._m0);
    return out;
}

kernel void kmain(device float* b [[buffer(0)]], threadgroup float* shared [[threadgroup(0)]], uint id [[thread_position_in_grid]])
{
    shared[id % 4u] = 1.0;
    b[id] = shared[0];
}
)";

}  // namespace

// Draws and dispatches whose shaders cannot run are counted apart from those that ran, in the rasterising
// and in the recorded-only mode, and each pipeline state is named once in the log with the reason.
TEST_F(RasterTest, WhatCannotRunIsCountedAndNamedOncePerPipelineState) {
  struct Mode {
    bool rasterize;
    // In the recorded-only mode the runnable draws appear in neither of the two counters, which is
    // why this is 0 and the unrasterised count below is the same in both modes.
    uint64_t rasterized;  // of the four draws of the runnable pipeline
  } modes[] = {{true, 4}, {false, 0}};
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.rasterize ? "rasterising" : "recorded only");
    qn::test::LogCapture log{qn::test::LogCapture::wholeLines()};
    MTLHostConfig config = MTLHostGetConfig();
    config.rasterize = m.rasterize;
    MTLDevice* own = MTLDevice::hostCreate(config);
    // The helpers create everything on the fixture's device and queue members, so the new ones are
    // swapped in for the duration of the case. Until they are swapped back, own and ownQueue hold
    // the fixture's originals.
    std::swap(own, device);
    MTLCommandQueue* ownQueue = device->newCommandQueue();
    std::swap(ownQueue, queue);
    {
      auto good = pipeline({kFlatColorMSL}, [](MTLRenderPipelineDescriptor* d) {
        d->colorAttachments(0)->setPixelFormat(MTLPixelFormatRGBA8Unorm);
        positionLayout(d);
      });
      // One library from both sources: the vertex stage comes from the first, gmain from the
      // second.
      auto bad = pipeline({kFlatColorMSL + kDerivativeFragmentMSL, "vmain", "gmain"}, [](MTLRenderPipelineDescriptor* d) {
        d->colorAttachments(0)->setPixelFormat(MTLPixelFormatRGBA8Unorm);
        // The label is how the log names the pipeline in the message expected below.
        d->setLabel("derivatives");
        positionLayout(d);
      });
      MTLError* err = nullptr;
      MTLLibrary* lib = device->newLibraryWithSource(kDerivativeFragmentMSL, nullptr, &err);
      ASSERT_NE(lib, nullptr);
      MTLFunction* kf = lib->newFunctionWithName("kmain");
      auto compute = HostRef<MTLComputePipelineState>::adopt(device->newComputePipelineStateWithFunction(kf, &err));
      ASSERT_TRUE(good && bad && compute);
      auto target = texture(MTLPixelFormatRGBA8Unorm, 4, 4, MTLTextureUsageRenderTarget);
      auto pass = colorPass(target.get());
      const float tri[6] = {-1, -1, 3, -1, -1, 3};
      const float color[4] = {1, 0, 0, 1};
      auto out = buffer(64);
      // The first round issues five draws, good, bad, good, good, bad, and the second two, good
      // and bad. That makes seven, four of the good pipeline and three of the bad one, along with
      // one dispatch per round.
      for (int k = 0; k < 2; ++k) {  // two command buffers: the names are not repeated by the second
        frame(pass.get(), [&](MTLRenderCommandEncoder* e) {
          e->setVertexBytes(tri, sizeof(tri), 30);
          e->setFragmentBytes(color, sizeof(color), 0);
          e->setRenderPipelineState(good.get());
          e->drawPrimitives(MTLPrimitiveTypeTriangle, 0, 3);
          e->setRenderPipelineState(bad.get());
          e->drawPrimitives(MTLPrimitiveTypeTriangle, 0, 3);
          if (k == 0) {
            // Goes back to pipelines already used in this pass, so that a message tied to binding
            // a pipeline rather than to its first use would be repeated.
            e->setRenderPipelineState(good.get());
            e->drawPrimitives(MTLPrimitiveTypeTriangle, 0, 3);
            e->drawPrimitives(MTLPrimitiveTypeTriangle, 0, 3);
            e->setRenderPipelineState(bad.get());
            e->drawPrimitives(MTLPrimitiveTypeTriangle, 0, 3);
          }
        });
        auto cb = newCommandBuffer();
        MTLComputeCommandEncoder* ce = cb->computeCommandEncoder();
        ce->setComputePipelineState(compute.get());
        ce->setBuffer(out.get(), 0, 0);
        ce->dispatchThreadgroups(MTLSize{4, 1, 1}, MTLSize{4, 1, 1});
        ce->endEncoding();
        commitAndWait(cb.get());
      }
      const MTLHostDeviceStats s = device->hostStats();
      EXPECT_EQ(s.draws, 7u);
      EXPECT_EQ(s.rasterizedDraws, m.rasterized);
      EXPECT_EQ(s.unrasterizedDraws, 3u);
      EXPECT_EQ(s.dispatches, 2u);
      // Counted as unexecuted in both modes, because the reason lies in the kernel and not in the
      // configuration.
      EXPECT_EQ(s.unexecutedDispatches, 2u);
      EXPECT_EQ(log.count("draws of pipeline 'derivatives' are recorded but not rasterised: fragment function gmain"), 1u);
      EXPECT_EQ(log.count("dfdx"), 1u);
      EXPECT_EQ(s.executedDispatches, 0u);
      EXPECT_EQ(log.count("dispatches of the compute pipeline of kmain are recorded but not executed: kernel function kmain"), 1u);
      EXPECT_EQ(log.count("threadgroup argument shared (memory set on the encoder) is not supported"), 1u);
      // One line for the render pipeline and one for the compute pipeline; the runnable pipeline
      // must not be named.
      EXPECT_EQ(log.count("are recorded but not"), 2u);
      kf->release();
      lib->release();
    }
    // Swaps back before the releases, so that TearDown finds the fixture's own device and queue.
    // The block above has ended by now, and the objects made on the temporary device have been let
    // go.
    std::swap(ownQueue, queue);
    std::swap(own, device);
    ownQueue->release();
    ASSERT_TRUE(own->hostWaitIdle(5000));
    own->release();
  }
  // Puts back the discarding sink that SetUp installed, for the teardown that follows.
  qn::setLogSink([](qn::LogLevel, const char*) {});
}

namespace {

// Each thread writes where it is: 1000 * scale + 100 * group.x + 10 * group.y + its index in the group, at
// its place in the grid; a thread also writes past the buffer's end, which is dropped.
const std::string kFillKernelMSL = R"(#include <metal_stdlib>
using namespace metal;

kernel void kfill(device uint* out [[buffer(0)]], constant uint& scale [[buffer(1)]],
                  uint3 gid [[thread_position_in_grid]], uint3 group [[threadgroup_position_in_grid]],
                  uint index [[thread_index_in_threadgroup]], uint3 grid [[threads_per_grid]],
                  uint3 local [[thread_position_in_threadgroup]], uint3 size [[threads_per_threadgroup]])
{
    uint at = gid.y * grid.x + gid.x;
    out[at] = 1000u * scale + 100u * group.x + 10u * group.y + index;
    if (local.x + 1u == size.x) {
        out[at + 1000u] = 7u;
    }
}
)";

}  // namespace

// A kernel runs once per thread of the grid, with its position, group and index, writes its device buffer
// (the bytes hold the results after the command buffer completed), and drops writes past the buffer's end;
// an indirect dispatch reads its group counts from its buffer. A device that only records runs nothing.
TEST_F(RasterTest, KernelsRunEveryThreadOfTheGridAndWriteTheirDeviceBuffers) {
  const MTLSize groups{2, 3, 1}, threads{4, 2, 1};
  // 2 groups of 4 threads across and 3 groups of 2 down; the grid size must change together with
  // groups and threads.
  const uint32_t gridW = 8, gridH = 6;
  // The buffer as it should look afterwards. The thread at (5, 3) is in group (1, 1) at local
  // position (1, 1), so its index is 1 * 4 + 1 = 5, and with scale 3 it writes 3000 + 100 + 10 + 5
  // = 3115 at word 3 * 8 + 5 = 29. The four words past the grid keep the fill pattern.
  auto expected = [&](uint32_t scale) {
    std::vector<uint32_t> want(gridW * gridH + 4, 0xABABABABu);
    for (uint32_t y = 0; y < gridH; ++y)
      for (uint32_t x = 0; x < gridW; ++x)
        want[y * gridW + x] = 1000u * scale + 100u * (x / threads.width) + 10u * (y / threads.height) +
                              (y % threads.height) * threads.width + x % threads.width;
    return want;
  };
  struct Case {
    const char* name;
    bool rasterize, indirect;
  } cases[] = {{"direct", true, false}, {"indirect", true, true}, {"recorded only", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MTLHostConfig config = MTLHostGetConfig();
    config.rasterize = c.rasterize;
    MTLDevice* own = MTLDevice::hostCreate(config);
    std::swap(own, device);
    MTLCommandQueue* ownQueue = device->newCommandQueue();
    std::swap(ownQueue, queue);
    {
      MTLError* err = nullptr;
      MTLLibrary* lib = device->newLibraryWithSource(kFillKernelMSL, nullptr, &err);
      ASSERT_NE(lib, nullptr);
      MTLFunction* kf = lib->newFunctionWithName("kfill");
      auto compute = HostRef<MTLComputePipelineState>::adopt(device->newComputePipelineStateWithFunction(kf, &err));
      ASSERT_TRUE(compute);
      // 48 words for the grid and 4 to guard its end. The kernel's stray writes go to word 1000
      // and beyond, well past these 52.
      const size_t words = gridW * gridH + 4;
      auto out = buffer(words * 4);
      // A pattern that no thread writes, so an untouched word can be told from a result.
      std::vector<uint32_t> fill(words, 0xABABABABu);
      std::memcpy(out->contents(), fill.data(), words * 4);
      auto indirect = buffer(16);
      // The three group counts start at byte 4. The leading 0 would be taken as the width if the
      // offset were ignored, and the grid would be empty.
      const uint32_t counts[4] = {0, static_cast<uint32_t>(groups.width), static_cast<uint32_t>(groups.height), 1};
      std::memcpy(indirect->contents(), counts, 16);
      const uint32_t scale = 3;
      auto cb = newCommandBuffer();
      MTLComputeCommandEncoder* ce = cb->computeCommandEncoder();
      ce->setComputePipelineState(compute.get());
      ce->setBuffer(out.get(), 0, 0);
      // Buffer index 1 is the kernel's scale, passed inline; out is at index 0.
      ce->setBytes(&scale, 4, 1);
      if (c.indirect)
        ce->dispatchThreadgroupsWithIndirectBuffer(indirect.get(), 4, threads);
      else
        ce->dispatchThreadgroups(groups, threads);
      ce->endEncoding();
      commitAndWait(cb.get());
      std::vector<uint32_t> got(words);
      std::memcpy(got.data(), out->contents(), words * 4);
      // Compares the whole buffer, guard words included. On the device that only records, the fill
      // must be intact.
      EXPECT_EQ(got, c.rasterize ? expected(scale) : fill);
      const MTLHostDeviceStats s = device->hostStats();
      EXPECT_EQ(s.dispatches, 1u);
      EXPECT_EQ(s.executedDispatches, c.rasterize ? 1u : 0u);
      // Zero in the recorded-only case too: the kernel could have run, so it is not counted among
      // those the host is unable to execute.
      EXPECT_EQ(s.unexecutedDispatches, 0u);
      kf->release();
      lib->release();
    }
    // Gives the fixture its own queue and device back; what is released next is the pair made for
    // this case.
    std::swap(ownQueue, queue);
    std::swap(own, device);
    ownQueue->release();
    ASSERT_TRUE(own->hostWaitIdle(5000));
    own->release();
  }
}
