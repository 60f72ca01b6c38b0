// The recorded-only path of the host Metal layer (rasterisation off, as `quarn run` without --dump-frame):
// one render pass of N draws encoded, committed and waited for, against the same pass with no draws, paired
// in every iteration. Two pipelines alternate: one whose shaders the layer runs and one it cannot (a
// derivative), so the account of what would not be drawn is in the figure too.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "base/Log.h"
#include "metal/Metal.h"

namespace {

const char* kSource = R"(#include <metal_stdlib>
using namespace metal;

struct main0_in
{
    float2 m_pos [[attribute(0)]];
};

struct main0_out
{
    float4 gl_Position [[position]];
};

vertex main0_out vmain(main0_in in [[stage_in]])
{
    main0_out out = {};
    out.gl_Position = float4(in.m_pos, 0.0, 1.0);
    return out;
}

struct fmain_out
{
    float4 m_color [[color(0)]];
};

fragment fmain_out fmain(constant float4& c [[buffer(0)]])
{
    fmain_out out = {};
    out.m_color = c;
    return out;
}

fragment fmain_out gmain(constant float4& c [[buffer(0)]])
{
    fmain_out out = {};
    out.m_color = dfdx(c);
    return out;
}
)";

struct Recorder {
  MTLDevice* device{nullptr};
  MTLCommandQueue* queue{nullptr};
  MTLRenderPipelineState* pso[2]{};
  MTLTexture* target{nullptr};
  Recorder() {
    qn::setLogSink([](qn::LogLevel, const char*) {});
    MTLHostConfig config;
    config.rasterize = false;
    device = MTLDevice::hostCreate(config);
    queue = device->newCommandQueue();
    MTLError* err = nullptr;
    MTLLibrary* lib = device->newLibraryWithSource(kSource, nullptr, &err);
    const char* fragments[2] = {"fmain", "gmain"};
    for (int k = 0; k < 2; ++k) {
      MTLFunction* vs = lib->newFunctionWithName("vmain");
      MTLFunction* fs = lib->newFunctionWithName(fragments[k]);
      MTLRenderPipelineDescriptor* d = MTLRenderPipelineDescriptor::create();
      d->setVertexFunction(vs);
      d->setFragmentFunction(fs);
      d->colorAttachments(0)->setPixelFormat(MTLPixelFormatRGBA8Unorm);
      MTLVertexDescriptor* vd = d->vertexDescriptor();
      vd->attributes(0)->setFormat(MTLVertexFormatFloat2);
      vd->attributes(0)->setBufferIndex(30);
      vd->layouts(30)->setStride(8);
      pso[k] = device->newRenderPipelineStateWithDescriptor(d, &err);
      d->release();
      vs->release();
      fs->release();
    }
    lib->release();
    MTLTextureDescriptor* td = MTLTextureDescriptor::texture2DDescriptorWithPixelFormat(MTLPixelFormatRGBA8Unorm, 64, 64, false);
    td->setUsage(MTLTextureUsageRenderTarget);
    target = device->newTextureWithDescriptor(td);
    td->release();
  }
  ~Recorder() {
    target->release();
    for (auto* p : pso) p->release();
    queue->release();
    device->hostWaitIdle(5000);
    device->release();
    qn::setLogSink(nullptr);
  }
  void frame(int draws) {
    MTLRenderPassDescriptor* pass = MTLRenderPassDescriptor::renderPassDescriptor();
    pass->colorAttachments(0)->setTexture(target);
    pass->colorAttachments(0)->setLoadAction(MTLLoadActionClear);
    pass->colorAttachments(0)->setStoreAction(MTLStoreActionStore);
    MTLCommandBuffer* cb = queue->commandBuffer();
    cb->retain();
    MTLRenderCommandEncoder* e = cb->renderCommandEncoderWithDescriptor(pass);
    static const float tri[6] = {-1, -1, 1, -1, -1, 1};
    static const float color[4] = {1, 0, 0, 1};
    for (int i = 0; i < draws; ++i) {
      e->setRenderPipelineState(pso[i & 1]);
      e->setVertexBytes(tri, sizeof(tri), 30);
      e->setFragmentBytes(color, sizeof(color), 0);
      e->drawPrimitives(MTLPrimitiveTypeTriangle, 0, 3);
    }
    e->endEncoding();
    cb->commit();
    cb->waitUntilCompleted();
    cb->release();
    pass->release();
  }
};

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_RecordedDraws(benchmark::State& state) {
  Recorder r;
  const int draws = static_cast<int>(state.range(0));
  r.frame(draws);  // the pipelines' first draws (their shaders compiled) are not measured
  std::vector<double> perDraw;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    r.frame(draws);
    auto t1 = std::chrono::steady_clock::now();
    r.frame(0);  // the anchor: the same pass with no draws
    auto t2 = std::chrono::steady_clock::now();
    perDraw.push_back(std::max(0.0, seconds(t1 - t0) - seconds(t2 - t1)) / draws);
  }
  std::sort(perDraw.begin(), perDraw.end());
  state.counters["ns_per_draw"] = perDraw[perDraw.size() / 2] * 1e9;
  state.counters["not_executed"] = static_cast<double>(r.device->hostStats().unrasterizedDraws);
}

}  // namespace

BENCHMARK(BM_RecordedDraws)->Arg(64)->Arg(1024)->UseRealTime();
