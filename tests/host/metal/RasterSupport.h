#pragma once
// Small pipelines for the rasterisation tests: libraries from MSL text, one-pass frames into fresh targets,
// and texel readers. Expected values are always computed by the tests themselves.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "MetalSupport.h"
#include "metal/MTLPixelFormat.h"

class RasterTest : public MetalTest {
 protected:
  struct Stages {
    std::string source, vertex{"vmain"}, fragment{"fmain"};
  };
  // A pipeline of two functions of one library; configure adjusts the descriptor before creation.
  HostRef<MTLRenderPipelineState> pipeline(const Stages& s, const std::function<void(MTLRenderPipelineDescriptor*)>& configure) {
    MTLError* err = nullptr;
    MTLLibrary* lib = device->newLibraryWithSource(s.source, nullptr, &err);
    EXPECT_NE(lib, nullptr) << (err ? err->localizedDescription() : "");
    if (!lib) return {};
    MTLFunction* vs = lib->newFunctionWithName(s.vertex);
    MTLFunction* fs = s.fragment.empty() ? nullptr : lib->newFunctionWithName(s.fragment);
    MTLRenderPipelineDescriptor* d = MTLRenderPipelineDescriptor::create();
    d->setVertexFunction(vs);
    d->setFragmentFunction(fs);
    configure(d);
    MTLRenderPipelineState* p = device->newRenderPipelineStateWithDescriptor(d, &err);
    EXPECT_NE(p, nullptr) << (err ? err->localizedDescription() : "");
    d->release();
    if (vs) vs->release();
    if (fs) fs->release();
    lib->release();
    return HostRef<MTLRenderPipelineState>::adopt(p);
  }
  HostRef<MTLDepthStencilState> depthStencil(const std::function<void(MTLDepthStencilDescriptor*)>& configure) {
    MTLDepthStencilDescriptor* d = MTLDepthStencilDescriptor::create();
    configure(d);
    MTLDepthStencilState* s = device->newDepthStencilStateWithDescriptor(d);
    d->release();
    return HostRef<MTLDepthStencilState>::adopt(s);
  }
  HostRef<MTLSamplerState> sampler(const std::function<void(MTLSamplerDescriptor*)>& configure) {
    MTLSamplerDescriptor* d = MTLSamplerDescriptor::create();
    configure(d);
    MTLSamplerState* s = device->newSamplerStateWithDescriptor(d);
    d->release();
    return HostRef<MTLSamplerState>::adopt(s);
  }
  HostRef<MTLRenderPassDescriptor> colorPass(MTLTexture* color, MTLClearColor clear = {0, 0, 0, 0}) {
    auto d = HostRef<MTLRenderPassDescriptor>::adopt(MTLRenderPassDescriptor::renderPassDescriptor());
    d->colorAttachments(0)->setTexture(color);
    d->colorAttachments(0)->setLoadAction(MTLLoadActionClear);
    d->colorAttachments(0)->setStoreAction(MTLStoreActionStore);
    d->colorAttachments(0)->setClearColor(clear);
    return d;
  }
  // One render pass with the given encoding, committed and waited for.
  void frame(MTLRenderPassDescriptor* pass, const std::function<void(MTLRenderCommandEncoder*)>& encode) {
    auto cb = newCommandBuffer();
    MTLRenderCommandEncoder* enc = cb->renderCommandEncoderWithDescriptor(pass);
    ASSERT_NE(enc, nullptr);
    encode(enc);
    enc->endEncoding();
    commitAndWait(cb.get());
  }
  // Texel (x, y) of level 0 decoded to four doubles.
  static std::vector<double> texel(MTLTexture* t, NSUInteger x, NSUInteger y, NSUInteger sample = 0) {
    const MTLHostSubresource* s = t->hostSubresource(0, 0);
    const MTLHostPixelFormatInfo* fi = MTLHostPixelFormatGetInfo(t->pixelFormat());
    const uint8_t* p = t->hostBytes() + s->offset + y * s->bytesPerRow + (x * t->sampleCount() + sample) * fi->bytesPerBlock;
    double v[4] = {0, 0, 0, 0};
    MTLHostDecodeTexel(t->pixelFormat(), p, v);
    return {v[0], v[1], v[2], v[3]};
  }
  static const uint8_t* texelBytes(MTLTexture* t, NSUInteger x, NSUInteger y) {
    const MTLHostSubresource* s = t->hostSubresource(0, 0);
    const MTLHostPixelFormatInfo* fi = MTLHostPixelFormatGetInfo(t->pixelFormat());
    return t->hostBytes() + s->offset + y * s->bytesPerRow + x * t->sampleCount() * fi->bytesPerBlock;
  }
  // Window pixel coordinates of a w x h target to normalised device coordinates.
  static float ndcX(double x, double w) { return static_cast<float>(2.0 * x / w - 1.0); }
  static float ndcY(double y, double h) { return static_cast<float>(1.0 - 2.0 * y / h); }
};

// A fragment stage writing the colour of its uniform block (buffer 0).
inline const std::string kUniformColorFragmentMSL = R"(struct _12
{
    float4 _m0;
};

struct fmain_out
{
    float4 m_9 [[color(0)]];
};

fragment fmain_out fmain(constant _12& _14 [[buffer(0)]])
{
    fmain_out out = {};
    out.m_9 = _14._m0;
    return out;
}
)";

// A vertex stage of positions (NDC, float2 at attribute 0) and a fragment stage writing a uniform colour.
inline const std::string kFlatColorMSL = R"(#include <metal_stdlib>
#include <simd/simd.h>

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
    out.gl_Position = float4(in.m_pos, 0.5, 1.0);
    return out;
}

)" + kUniformColorFragmentMSL;

// Positions as float2 at buffer 30, attribute 0.
inline void positionLayout(MTLRenderPipelineDescriptor* d) {
  MTLVertexDescriptor* vd = d->vertexDescriptor();
  vd->attributes(0)->setFormat(MTLVertexFormatFloat2);
  vd->attributes(0)->setBufferIndex(30);
  vd->layouts(30)->setStride(8);
}
