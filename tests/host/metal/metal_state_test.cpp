/*
 * Checks the device's object factories from shader source to recorded dispatches. Source text goes
 * in, a library comes out, functions are looked up in it by name, and pipeline states are built
 * from those functions. Bad input either yields null plus an error whose text names the cause, or,
 * while encoding, drops the command and raises a validation counter. Objects from create or new
 * calls belong to the test, which releases them by hand or passes them to HostRef adopt. Several
 * tests change a descriptor after creation to show that the state kept its own values.
 */
#include "MetalSupport.h"

using StateTest = MetalTest;

// Text in the shape the shader translator produces.
static const char* kTranslated = R"(#include <metal_stdlib>
#include <simd/simd.h>

using namespace metal;

struct Color
{
    float4 u_color;
};

struct main0_out
{
    float4 o_color0 [[color(0)]];
};

/* a comment mentioning vertex void notAnEntry(int) */
// fragment float4 alsoNot()
fragment main0_out main0(constant Color& _12 [[buffer(0)]])
{
    main0_out out = {};
    out.o_color0 = _12.u_color;
    return out;
}
)";

TEST_F(StateTest, LibrariesFindTheirEntryPoints) {
  struct Case {
    const char* name;
    std::string source;
    // Expected in source order, since the whole list is compared; types below is parallel to it
    // and read with the same index.
    std::vector<std::string> functions;
    std::vector<MTLFunctionType> types;
  } cases[] = {
      {"translated fragment", kTranslated, {"main0"}, {MTLFunctionTypeFragment}},
      {"vertex and kernel",
       "vertex float4 vmain(uint v [[vertex_id]]) { return float4(0); }\n"
       "[[kernel]] void unused();\n"
       "kernel void k(device float* d [[buffer(0)]], uint i [[thread_position_in_grid]]) { d[i] = 0; }\n",
       {"vmain", "k"},
       {MTLFunctionTypeVertex, MTLFunctionTypeKernel}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts null, so the check after a successful compile also shows that nothing was written to
    // it.
    MTLError* err = nullptr;
    MTLLibrary* lib = device->newLibraryWithSource(c.source, nullptr, &err);
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(err, nullptr);
    // Exact equality also proves what is left out: the [[kernel]] prototype "unused" has no body
    // and must not be listed, and neither may the words in comments of the translated text.
    EXPECT_EQ(lib->functionNames(), c.functions);
    for (size_t i = 0; i < c.functions.size(); ++i) {
      MTLFunction* f = lib->newFunctionWithName(c.functions[i]);
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(f->functionType(), c.types[i]);
      f->release();
    }
    // Both names occur only inside comments of the first source, behind a vertex or fragment
    // keyword, so a scanner that did not skip comments would find them. For the second source they
    // are simply absent names.
    EXPECT_EQ(lib->newFunctionWithName("notAnEntry"), nullptr);
    EXPECT_EQ(lib->newFunctionWithName("alsoNot"), nullptr);
    lib->release();
  }
}

TEST_F(StateTest, LibraryCompileFailuresCarryADescription) {
  struct Case {
    const char* name;
    const char* source;
    // A fragment of the expected description, matched by substring so that the rest of the wording
    // can change.
    const char* mention;
  } cases[] = {
      {"no entry point", "struct S { float x; };\nfloat helper(float a) { return a; }\n", "no kernel, vertex or fragment"},
      {"unbalanced", "fragment float4 f() { return float4(1);\n", "never closed"},
      {"stray brace", "vertex float4 v() { return float4(0); } }", "unexpected"},
      {"empty", "", "no kernel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MTLError* err = nullptr;
    EXPECT_EQ(device->newLibraryWithSource(c.source, nullptr, &err), nullptr);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->code(), MTLLibraryErrorCompileFailure);
    EXPECT_EQ(err->domain(), "MTLLibraryErrorDomain");
    EXPECT_NE(err->localizedDescription().find(c.mention), std::string::npos) << err->localizedDescription();
    // The error handed out through the pointer is owned by the caller, so each case releases its
    // own.
    err->release();
  }
}

TEST_F(StateTest, PipelineCreationValidatesFunctionsAndFormats) {
  MTLLibrary* lib = device->newLibraryWithSource(
      "vertex float4 v() { return 0; }\nfragment float4 f() { return 1; }\nkernel void k() {}\n", nullptr, nullptr);
  ASSERT_NE(lib, nullptr);
  // These three have no matching release call, unlike the functions in the first test, because the
  // HostRef holds the reference.
  auto v = HostRef<MTLFunction>::adopt(lib->newFunctionWithName("v"));
  auto f = HostRef<MTLFunction>::adopt(lib->newFunctionWithName("f"));
  auto k = HostRef<MTLFunction>::adopt(lib->newFunctionWithName("k"));
  // Released before any pipeline is built, so the functions must remain usable without the test's
  // reference to their library.
  lib->release();
  struct Case {
    const char* name;
    // Applied on top of a valid descriptor, so each failing case differs from the working one only
    // by this edit. Two of the lambdas capture f or k by reference, which a plain function pointer
    // could not hold.
    std::function<void(MTLRenderPipelineDescriptor*)> edit;
    const char* mention;  // null: creation succeeds
  } cases[] = {
      {"valid", [](MTLRenderPipelineDescriptor*) {}, nullptr},
      {"no vertex function", [](MTLRenderPipelineDescriptor* d) { d->setVertexFunction(nullptr); }, "No vertex function"},
      {"fragment as vertex", [&](MTLRenderPipelineDescriptor* d) { d->setVertexFunction(f.get()); }, "not a vertex function"},
      {"kernel as fragment", [&](MTLRenderPipelineDescriptor* d) { d->setFragmentFunction(k.get()); }, "not a fragment function"},
      {"depth format as colour", [](MTLRenderPipelineDescriptor* d) { d->colorAttachments(0)->setPixelFormat(MTLPixelFormatDepth32Float); }, "not color renderable"},
      {"colour format as depth", [](MTLRenderPipelineDescriptor* d) { d->setDepthAttachmentPixelFormat(MTLPixelFormatRGBA8Unorm); }, "not a depth format"},
      {"blending an integer format", [](MTLRenderPipelineDescriptor* d) {
         // Uses attachment 1 so that attachment 0 keeps its valid format and the integer format
         // with blending is what gets refused.
         d->colorAttachments(1)->setPixelFormat(MTLPixelFormatRGBA8Uint);
         d->colorAttachments(1)->setBlendingEnabled(true);
       }, "integer"},
      {"unsupported sample count", [](MTLRenderPipelineDescriptor* d) { d->setSampleCount(8); }, "Sample count 8"},
      {"zero stride", [](MTLRenderPipelineDescriptor* d) {
         // The attribute reads from buffer 30 but no layout is set for that index, so its stride
         // is still the 0 the message must name.
         d->vertexDescriptor()->attributes(0)->setFormat(MTLVertexFormatFloat4);
         d->vertexDescriptor()->attributes(0)->setBufferIndex(30);
       }, "stride 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MTLRenderPipelineDescriptor* d = MTLRenderPipelineDescriptor::create();
    d->setVertexFunction(v.get());
    d->setFragmentFunction(f.get());
    d->colorAttachments(0)->setPixelFormat(MTLPixelFormatBGRA8Unorm);
    d->setDepthAttachmentPixelFormat(MTLPixelFormatDepth32Float_Stencil8);
    d->setStencilAttachmentPixelFormat(MTLPixelFormatDepth32Float_Stencil8);
    // Must follow the valid settings above, or they would overwrite the edit.
    c.edit(d);
    MTLError* err = nullptr;
    MTLRenderPipelineState* p = device->newRenderPipelineStateWithDescriptor(d, &err);
    if (!c.mention) {
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p->hostDescriptor()->colorAttachment(0).pixelFormat, MTLPixelFormatBGRA8Unorm);
      // The state keeps a copy: editing the descriptor afterwards changes nothing.
      d->colorAttachments(0)->setPixelFormat(MTLPixelFormatRGBA8Unorm);
      EXPECT_EQ(p->hostDescriptor()->colorAttachment(0).pixelFormat, MTLPixelFormatBGRA8Unorm);
      p->release();
    } else {
      EXPECT_EQ(p, nullptr);
      ASSERT_NE(err, nullptr);
      EXPECT_NE(err->localizedDescription().find(c.mention), std::string::npos) << err->localizedDescription();
      err->release();
    }
    d->release();
  }
  MTLError* err = nullptr;
  // A vertex function is a real function of the wrong kind, so this has to fail with an error
  // rather than give a compute pipeline.
  EXPECT_EQ(device->newComputePipelineStateWithFunction(v.get(), &err), nullptr);
  ASSERT_NE(err, nullptr);
  err->release();
  MTLComputePipelineState* cp = device->newComputePipelineStateWithFunction(k.get(), &err);
  ASSERT_NE(cp, nullptr);
  // This limit is what the dispatch test runs into with its 64 x 32 threadgroup.
  EXPECT_EQ(cp->maxTotalThreadsPerThreadgroup(), 1024u);
  cp->release();
}

TEST_F(StateTest, DispatchesRecordBindingsAndCheckThreadgroupSize) {
  MTLLibrary* lib = device->newLibraryWithSource("kernel void k() {}\n", nullptr, nullptr);
  auto fn = HostRef<MTLFunction>::adopt(lib->newFunctionWithName("k"));
  lib->release();
  auto cp = HostRef<MTLComputePipelineState>::adopt(device->newComputePipelineStateWithFunction(fn.get(), nullptr));
  auto buf = buffer(64);
  auto indirect = buffer(16);
  auto cb = newCommandBuffer();
  MTLComputeCommandEncoder* enc = cb->computeCommandEncoder();
  // Has to stay ahead of setComputePipelineState: it is the one call expected to count as
  // MissingState.
  enc->dispatchThreadgroups(MTLSizeMake(1, 1, 1), MTLSizeMake(8, 8, 1));  // no pipeline
  enc->setComputePipelineState(cp.get());
  enc->setBuffer(buf.get(), 16, 2);
  // 8 * 8 * 1 = 64 threads is within the limit of 1024, so this becomes the first record, with
  // buffer index 2 bound at offset 16.
  enc->dispatchThreadgroups(MTLSizeMake(4, 2, 1), MTLSizeMake(8, 8, 1));
  // Above the limit of 1024, so it is dropped and counted as an Argument problem.
  enc->dispatchThreadgroups(MTLSizeMake(1, 1, 1), MTLSizeMake(64, 32, 1));  // 2048 threads
  enc->dispatchThreadgroupsWithIndirectBuffer(indirect.get(), 8, MTLSizeMake(4, 1, 1));  // 8 + 12 > 16
  // Indirect arguments are three 32-bit counts, 12 bytes. 4 + 12 = 16 just fits the buffer, so
  // this is the second record, while offset 8 above counts as BufferRange.
  enc->dispatchThreadgroupsWithIndirectBuffer(indirect.get(), 4, MTLSizeMake(4, 1, 1));
  enc->endEncoding();
  commitAndWait(cb.get());
  // Five dispatches were encoded and three refused, leaving two. The records are plain pointers
  // obtained from cb, which stays alive to the end of the test.
  std::vector<const MTLHostDispatchRecord*> d = cb->hostDispatches();
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0]->threadgroups.width, 4u);
  EXPECT_EQ(d[0]->bindings.buffers.at(2).offset, 16u);
  EXPECT_TRUE(d[1]->indirect);
  EXPECT_EQ(d[1]->indirectBufferOffset, 4u);
  EXPECT_EQ(device->hostStats().dispatches, 2u);
  EXPECT_EQ(validations(MTLHostValidation::MissingState), 1u);
  EXPECT_EQ(validations(MTLHostValidation::Argument), 1u);
  EXPECT_EQ(validations(MTLHostValidation::BufferRange), 1u);
}

TEST_F(StateTest, SamplersAndDepthStencilStatesKeepTheirDescriptors) {
  MTLSamplerDescriptor* sd = MTLSamplerDescriptor::create();
  sd->setMinFilter(MTLSamplerMinMagFilterLinear);
  sd->setMaxAnisotropy(0);  // outside 1..16: counted and clamped
  sd->setSAddressMode(MTLSamplerAddressModeRepeat);
  MTLSamplerState* s = device->newSamplerStateWithDescriptor(sd);
  // Changed after the state exists: the check for Linear below fails if the state shares this
  // descriptor.
  sd->setMinFilter(MTLSamplerMinMagFilterNearest);
  sd->release();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->hostDescriptor()->minFilter(), MTLSamplerMinMagFilterLinear);
  // The 0 set above is raised to the lower bound 1, and that correction is the single Argument
  // count expected below.
  EXPECT_EQ(s->hostDescriptor()->maxAnisotropy(), 1u);
  EXPECT_EQ(s->hostDescriptor()->sAddressMode(), MTLSamplerAddressModeRepeat);
  EXPECT_EQ(validations(MTLHostValidation::Argument), 1u);
  s->release();

  MTLDepthStencilDescriptor* dd = MTLDepthStencilDescriptor::create();
  MTLStencilDescriptor* front = MTLStencilDescriptor::create();
  front->setStencilCompareFunction(MTLCompareFunctionEqual);
  front->setWriteMask(0x0F);
  dd->setFrontFaceStencil(front);
  // The test gives up its reference here, so dd has to keep the stencil descriptor alive by itself
  // until the state is created.
  front->release();
  dd->setDepthCompareFunction(MTLCompareFunctionLess);
  dd->setDepthWriteEnabled(true);
  MTLDepthStencilState* ds = device->newDepthStencilStateWithDescriptor(dd);
  // Detaches the front stencil from the descriptor only; the state must still report one with
  // write mask 0x0F.
  dd->setFrontFaceStencil(nullptr);
  dd->release();
  ASSERT_NE(ds, nullptr);
  ASSERT_NE(ds->hostDescriptor()->frontFaceStencil(), nullptr);
  EXPECT_EQ(ds->hostDescriptor()->frontFaceStencil()->writeMask(), 0x0Fu);
  // A face that was never set stays null and is not filled with a default descriptor.
  EXPECT_EQ(ds->hostDescriptor()->backFaceStencil(), nullptr);
  EXPECT_TRUE(ds->hostDescriptor()->depthWriteEnabled());
  ds->release();
}
