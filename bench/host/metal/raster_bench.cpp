// Rasterisation throughput of the host Metal layer: one render pass of N textured quads (bilinear, clamped),
// against a tight C++ loop filling the same pixels with the same bilinear lookups. Paired: each iteration
// runs both, so a shared machine shifts them alike; counters are the medians of the per-pixel times and
// of their ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/Log.h"
#include "metal/Metal.h"

namespace {

// Draws a grid of textured quads through the Metal layer and times it against a CPU loop that
// produces the same pixels. The scene is built once and holds the pipeline, texture, sampler and
// target, plus a CPU copy of the texels that the fill loops read. Before timing, the rasterised
// frame and the fast fill are both compared with a simple reference fill, and a mismatch ends the
// benchmark. After that, each iteration times one complete frame and one fast fill.
constexpr int kTarget = 512;  // the target is kTarget x kTarget RGBA8
constexpr int kQuad = 64;     // each quad covers kQuad x kQuad pixels
constexpr int kTex = 48;      // the texture is kTex x kTex RGBA8, magnified: every lookup blends four texels

// Positions arrive already in clip space with w = 1, so the texture coordinate varies linearly
// over a quad, which is what the CPU fills assume. The attribute numbers must match the vertex
// descriptor set up in Scene.
const char* kSource = R"(#include <metal_stdlib>
using namespace metal;

struct main0_in
{
    float2 m_pos [[attribute(0)]];
    float2 m_uv [[attribute(1)]];
};

struct main0_out
{
    float2 m_uv [[user(locn0)]];
    float4 gl_Position [[position]];
};

vertex main0_out vmain(main0_in in [[stage_in]])
{
    main0_out out = {};
    out.m_uv = in.m_uv;
    out.gl_Position = float4(in.m_pos, 0.0, 1.0);
    return out;
}

struct fmain_in
{
    float2 m_uv [[user(locn0)]];
};

struct fmain_out
{
    float4 m_color [[color(0)]];
};

fragment fmain_out fmain(fmain_in in [[stage_in]], texture2d<float> _16 [[texture(0)]], sampler _16Smplr [[sampler(0)]])
{
    fmain_out out = {};
    out.m_color = _16.sample(_16Smplr, in.m_uv);
    return out;
}
)";

struct Scene {
  MTLDevice* device{nullptr};
  MTLCommandQueue* queue{nullptr};
  MTLRenderPipelineState* pso{nullptr};
  MTLTexture* tex{nullptr};
  MTLTexture* target{nullptr};
  MTLSamplerState* sampler{nullptr};
  // The same bytes that are uploaded to tex; the CPU fills sample these, so the two must not drift
  // apart.
  std::vector<uint8_t> texels;
  Scene() {
    qn::setLogSink([](qn::LogLevel, const char*) {});
    MTLHostConfig config;
    // Rasterisation has to be on, since the target's pixels are read back and compared.
    config.rasterize = true;
    device = MTLDevice::hostCreate(config);
    queue = device->newCommandQueue();
    MTLError* err = nullptr;
    MTLLibrary* lib = device->newLibraryWithSource(kSource, nullptr, &err);
    MTLFunction* vs = lib->newFunctionWithName("vmain");
    MTLFunction* fs = lib->newFunctionWithName("fmain");
    MTLRenderPipelineDescriptor* d = MTLRenderPipelineDescriptor::create();
    d->setVertexFunction(vs);
    d->setFragmentFunction(fs);
    d->colorAttachments(0)->setPixelFormat(MTLPixelFormatRGBA8Unorm);
    MTLVertexDescriptor* vd = d->vertexDescriptor();
    vd->attributes(0)->setFormat(MTLVertexFormatFloat2);
    // Slot 30 must match the index given to setVertexBuffer in rasterFrame. Both attributes are
    // interleaved in it: position at byte 0, texture coordinate at byte 8, 16 bytes a vertex, as
    // quads() lays them out.
    vd->attributes(0)->setBufferIndex(30);
    vd->attributes(1)->setFormat(MTLVertexFormatFloat2);
    vd->attributes(1)->setOffset(8);
    vd->attributes(1)->setBufferIndex(30);
    vd->layouts(30)->setStride(16);
    pso = device->newRenderPipelineStateWithDescriptor(d, &err);
    d->release();
    vs->release();
    fs->release();
    lib->release();
    MTLTextureDescriptor* td = MTLTextureDescriptor::texture2DDescriptorWithPixelFormat(MTLPixelFormatRGBA8Unorm, kTex, kTex, false);
    td->setUsage(MTLTextureUsageShaderRead);
    tex = device->newTextureWithDescriptor(td);
    texels.resize(kTex * kTex * 4);
    // Neighbouring bytes differ, so a lookup of the wrong texel or channel shows up in the
    // comparison. The cast keeps the low 8 bits: byte 1 is 37, and byte 32 is 1184 ^ 1 = 1185,
    // stored as 161.
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<uint8_t>((i * 37) ^ (i >> 5));
    tex->replaceRegion(MTLRegionMake2D(0, 0, kTex, kTex), 0, texels.data(), kTex * 4);
    // The descriptor is reused for the target, keeping the RGBA8 format; tex has already been
    // created from it, so these changes don't affect it.
    td->setWidth(kTarget);
    td->setHeight(kTarget);
    td->setUsage(MTLTextureUsageRenderTarget);
    target = device->newTextureWithDescriptor(td);
    td->release();
    // Address modes stay at Metal's default, clamp to edge, which the fills copy by clamping their
    // texel indices.
    MTLSamplerDescriptor* sd = MTLSamplerDescriptor::create();
    sd->setMinFilter(MTLSamplerMinMagFilterLinear);
    sd->setMagFilter(MTLSamplerMinMagFilterLinear);
    sampler = device->newSamplerStateWithDescriptor(sd);
    sd->release();
  }
};
Scene& scene() {
  static Scene* s = new Scene();
  return *s;
}

// Quads laid out in a grid of kQuad cells, row after row.
std::vector<float> quads(int n) {
  std::vector<float> v;
  // Maps a pixel edge to clip space: 0 gives -1, 64 gives -0.75 and 512 gives 1.
  auto ndc = [](double p) { return static_cast<float>(2.0 * p / kTarget - 1.0); };
  const int perRow = kTarget / kQuad;
  for (int q = 0; q < n; ++q) {
    // Eight quads fit in a row, so quad 9 starts at pixel (64, 64). Rows wrap as well: quad 64
    // would land on quad 0 again.
    double x0 = (q % perRow) * kQuad, y0 = ((q / perRow) % perRow) * kQuad, x1 = x0 + kQuad, y1 = y0 + kQuad;
    // Each corner is x, y, u, v. The y is negated because clip space points up while pixel rows
    // run down, so v = 0 falls on the quad's top row.
    const float c[4][4] = {{ndc(x0), -ndc(y0), 0, 0}, {ndc(x1), -ndc(y0), 1, 0}, {ndc(x1), -ndc(y1), 1, 1}, {ndc(x0), -ndc(y1), 0, 1}};
    // Two triangles sharing the diagonal from corner 0 to corner 2: six vertices, or 24 floats,
    // per quad.
    for (int k : {0, 1, 2, 0, 2, 3}) v.insert(v.end(), c[k], c[k] + 4);
  }
  return v;
}

// Encodes one pass and returns only when it has completed, so the caller can time it whole or read
// the target straight afterwards.
void rasterFrame(MTLBuffer* vb, size_t vertices) {
  Scene& s = scene();
  MTLRenderPassDescriptor* pass = MTLRenderPassDescriptor::renderPassDescriptor();
  pass->colorAttachments(0)->setTexture(s.target);
  // Loading keeps what lies outside the quads and asks for no clear, work the fill loops don't do
  // either.
  pass->colorAttachments(0)->setLoadAction(MTLLoadActionLoad);
  pass->colorAttachments(0)->setStoreAction(MTLStoreActionStore);
  HostRef<MTLCommandBuffer> cb(s.queue->commandBuffer());
  MTLRenderCommandEncoder* e = cb->renderCommandEncoderWithDescriptor(pass);
  e->setRenderPipelineState(s.pso);
  e->setVertexBuffer(vb, 0, 30);
  e->setFragmentTexture(s.tex, 0);
  e->setFragmentSamplerState(s.sampler, 0);
  e->drawPrimitives(MTLPrimitiveTypeTriangle, 0, vertices);
  e->endEncoding();
  cb->commit();
  cb->waitUntilCompleted();
  pass->release();
}

// The anchor: the same pixels, each the bilinear lookup of the texture at the pixel centre's coordinate.
void plainFill(int n, std::vector<uint8_t>& out) {
  const std::vector<uint8_t>& t = scene().texels;
  const int perRow = kTarget / kQuad;
  // Reads one channel as 0..1, with coordinates outside the texture clamped to its edge texels.
  auto at = [&](int x, int y, int c) {
    x = std::min(std::max(x, 0), kTex - 1);
    y = std::min(std::max(y, 0), kTex - 1);
    return t[(static_cast<size_t>(y) * kTex + x) * 4 + c] * (1.f / 255.f);
  };
  for (int q = 0; q < n; ++q) {
    int x0 = (q % perRow) * kQuad, y0 = ((q / perRow) % perRow) * kQuad;
    for (int y = 0; y < kQuad; ++y) {
      // Takes the pixel centre to texel space, where texel centres sit on whole numbers. Row 0
      // gives 0.5 / 64 * 48 - 0.5 = -0.125, and row 63 gives 47.125.
      float v = (y + 0.5f) / kQuad * kTex - 0.5f;
      // Floor, not a plain cast: -0.125 must become -1 with a weight of 0.875, whereas a cast
      // would give 0 and a negative weight.
      int ty = static_cast<int>(std::floor(v));
      float fy = v - ty;
      for (int x = 0; x < kQuad; ++x) {
        float u = (x + 0.5f) / kQuad * kTex - 0.5f;
        int tx = static_cast<int>(std::floor(u));
        float fx = u - tx;
        uint8_t* p = out.data() + (static_cast<size_t>(y0 + y) * kTarget + x0 + x) * 4;
        for (int c = 0; c < 4; ++c) {
          float s = (1 - fx) * (1 - fy) * at(tx, ty, c) + fx * (1 - fy) * at(tx + 1, ty, c) + (1 - fx) * fy * at(tx, ty + 1, c) +
                    fx * fy * at(tx + 1, ty + 1, c);
          p[c] = static_cast<uint8_t>(std::lround(std::min(std::max(s, 0.f), 1.f) * 255.f));
        }
      }
    }
  }
}

// The anchor: the same bytes from a tight loop. Every quad maps the texture alike, so each column's and row's
// texel indices (clamped) and weights are worked out once; each pixel then blends its four texels per channel.
void tightFill(int n, std::vector<uint8_t>& out) {
  const uint8_t* t = scene().texels.data();
  // Index 0 is the column axis and 1 the row axis. Both get the same values, as quad and texture
  // are square.
  int lo[2][kQuad], hi[2][kQuad];
  float w[2][kQuad];
  for (int i = 0; i < kQuad; ++i) {
    const float u = (i + 0.5f) / kQuad * kTex - 0.5f;
    const int ti = static_cast<int>(std::floor(u));
    for (int axis = 0; axis < 2; ++axis) {
      // Clamping is done on the indices alone; the weight still comes from the unclamped ti. For i
      // = 0, ti is -1, so lo and hi are both 0 and w is 0.875. For i = 63, ti is 47 and hi is held
      // at 47.
      lo[axis][i] = std::min(std::max(ti, 0), kTex - 1);
      hi[axis][i] = std::min(std::max(ti + 1, 0), kTex - 1);
      w[axis][i] = u - static_cast<float>(ti);
    }
  }
  const int perRow = kTarget / kQuad;
  for (int q = 0; q < n; ++q) {
    const int x0 = (q % perRow) * kQuad, y0 = ((q / perRow) % perRow) * kQuad;
    for (int y = 0; y < kQuad; ++y) {
      const uint8_t* r0 = t + static_cast<size_t>(lo[1][y]) * kTex * 4;
      const uint8_t* r1 = t + static_cast<size_t>(hi[1][y]) * kTex * 4;
      const float fy = w[1][y];
      uint8_t* p = out.data() + (static_cast<size_t>(y0 + y) * kTarget + x0) * 4;
      for (int x = 0; x < kQuad; ++x, p += 4) {
        const int a = lo[0][x] * 4, b = hi[0][x] * 4;
        const float fx = w[0][x];
        for (int c = 0; c < 4; ++c) {
          const float top = r0[a + c] + (r0[b + c] - r0[a + c]) * fx;
          const float bottom = r1[a + c] + (r1[b + c] - r1[a + c]) * fx;
          // Blends in byte units, so no scaling by 255 is needed. The result stays between the
          // four texels and so within 0..255; adding 0.5 makes the truncating cast round to
          // nearest.
          p[c] = static_cast<uint8_t>(top + (bottom - top) * fy + 0.5f);
        }
      }
    }
  }
}

// Reorders the vector and needs at least one sample. With an even count it returns the upper of
// the two middle values: of four samples, the third smallest.
double median(std::vector<double>& v) {
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

void BM_TexturedQuadsFrame(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<float> v = quads(n);
  MTLBuffer* vb = scene().device->newBufferWithBytes(v.data(), v.size() * sizeof(float), MTLResourceStorageModeShared);
  std::vector<uint8_t> plain(static_cast<size_t>(kTarget) * kTarget * 4);
  // Four quads make 16,384 pixels; 64 make 262,144, the whole target.
  const double pixels = static_cast<double>(n) * kQuad * kQuad;
  std::vector<double> rasterNs, plainNs, ratios;
  // Both sides must write the same pixels, or the comparison means nothing.
  // The rasterised frame and the tight fill are each held to the reference fill.
  rasterFrame(vb, v.size() / 4);
  plainFill(n, plain);
  std::vector<uint8_t> tight(plain.size());
  tightFill(n, tight);
  size_t differ = 0, tightDiffer = 0;
  // The target is read with its own offset and row stride, while the fills' buffers are packed at
  // kTarget * 4 bytes a row.
  const MTLHostSubresource* sub = scene().target->hostSubresource(0, 0);
  for (int q = 0; q < n; ++q)
    for (int y = 0; y < kQuad; ++y)
      for (int x = 0; x < kQuad; ++x) {
        // Must follow the same grid as quads() and the fills. Only pixels under the n quads are
        // compared, so the rest of the target doesn't matter.
        int px = (q % (kTarget / kQuad)) * kQuad + x, py = ((q / (kTarget / kQuad)) % (kTarget / kQuad)) * kQuad + y;
        const uint8_t* a = scene().target->hostBytes() + sub->offset + py * sub->bytesPerRow + px * 4;
        const size_t at = (static_cast<size_t>(py) * kTarget + px) * 4;
        for (int c = 0; c < 4; ++c) {
          // A difference of 1 per channel is accepted, because the paths round in different ways.
          // Each comparison adds 0 or 1 to the count.
          differ += std::abs(a[c] - plain[at + c]) > 1;
          tightDiffer += std::abs(tight[at + c] - plain[at + c]) > 1;
        }
      }
  // Returning here also keeps median() from being called on empty vectors.
  if (differ || tightDiffer) {
    vb->release();
    state.SkipWithError(differ ? "the rasterised frame differs from the plain fill"
                               : "the tight fill differs from the plain fill");
    return;
  }
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    rasterFrame(vb, v.size() / 4);
    auto t1 = std::chrono::steady_clock::now();
    tightFill(n, tight);
    benchmark::DoNotOptimize(tight.data());
    auto t2 = std::chrono::steady_clock::now();
    double r = std::chrono::duration<double, std::nano>(t1 - t0).count() / pixels;
    double p = std::chrono::duration<double, std::nano>(t2 - t1).count() / pixels;
    rasterNs.push_back(r);
    plainNs.push_back(p);
    // The ratio is taken within an iteration, so the counter is the median of paired ratios, not
    // the ratio of the two medians.
    ratios.push_back(r / p);
  }
  state.counters["raster_ns_per_px"] = median(rasterNs);
  state.counters["fill_ns_per_px"] = median(plainNs);
  // 1000 divided by nanoseconds per pixel is megapixels per second: 4 ns gives 250.
  state.counters["raster_Mpx_per_s"] = 1e3 / state.counters["raster_ns_per_px"];
  state.counters["fill_Mpx_per_s"] = 1e3 / state.counters["fill_ns_per_px"];
  state.counters["ratio"] = median(ratios);
  vb->release();
}

}  // namespace

// 4 quads fill half of one grid row; 64 cover the target exactly once.
BENCHMARK(BM_TexturedQuadsFrame)->Arg(4)->Arg(64)->UseRealTime()->Unit(benchmark::kMillisecond);
