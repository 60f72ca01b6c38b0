// Compute kernels through the engine's translation (glslang, then SPIRV-Cross) dispatched on the host Metal
// device: thread-group memory shared by the threads of a group, barriers that hold every thread until all
// have reached them, atomics on device and thread-group memory, texture writes, and the engine's own cluster
// light culling kernels checked against the clusters and light lists worked out here from the geometry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "MetalSupport.h"
#include "metal/MSLCompiler.h"
#include "renderer/gfx-metal/MTLUtils.h"
#include "renderer/gfx-metal/QNMTLGPUObjects.h"
#include "renderer/pipeline/deferred/ClusterLightCulling.h"
#include "renderer/pipeline/deferred/PlanarReflectionCompute.h"

namespace {

using qn::pipeline::ClusterLightCulling;

class MSLKernel : public MetalTest {
 protected:
  struct Kernel {
    HostRef<MTLComputePipelineState> pso;
    qn::gfx::QNMTLGPUShader shader;
    std::string msl;
    // The Metal buffer index of a GLSL binding (a block or a storage buffer).
    NSUInteger buffer(uint32_t binding) const { return shader.blocks.at(binding).mappedBinding; }
  };

  // Translates and builds a compute program; the pipeline state is null (with a test failure) when the host
  // compiler cannot run it.
  Kernel kernel(const std::string& glsl) {
    Kernel k;
    qn::gfx::AttributeList attributes;
    k.msl = qn::gfx::MTLUtils::translateShaderStage({qn::gfx::ShaderStageFlagBit::COMPUTE, glsl}, attributes, &k.shader,
                                                    nullptr, 0);
    EXPECT_FALSE(k.msl.empty());
    MTLError* err = nullptr;
    HostRef<MTLLibrary> lib = HostRef<MTLLibrary>::adopt(device->newLibraryWithSource(k.msl, nullptr, &err));
    if (!lib) {
      ADD_FAILURE() << "library";
      return k;
    }
    HostRef<MTLFunction> f = HostRef<MTLFunction>::adopt(lib->newFunctionWithName("main0"));
    k.pso = HostRef<MTLComputePipelineState>::adopt(device->newComputePipelineStateWithFunction(f.get(), &err));
    if (!k.pso || !k.pso->hostProblem().empty()) {
      ADD_FAILURE() << (k.pso ? k.pso->hostProblem() : "no pipeline state") << "\n" << k.msl;
      k.pso = HostRef<MTLComputePipelineState>();
    }
    return k;
  }

  template <typename T>
  HostRef<MTLBuffer> bufferOf(const std::vector<T>& values) {
    HostRef<MTLBuffer> b = buffer(std::max<size_t>(4, values.size() * sizeof(T)));
    if (!values.empty()) std::memcpy(b->contents(), values.data(), values.size() * sizeof(T));
    return b;
  }
  template <typename T>
  static std::vector<T> contents(MTLBuffer* b) {
    std::vector<T> v(b->length() / sizeof(T));
    std::memcpy(v.data(), b->contents(), v.size() * sizeof(T));
    return v;
  }

  // Encodes one dispatch; bind sets the encoder's buffers and textures.
  template <typename Bind>
  void dispatch(const Kernel& k, MTLSize groups, MTLSize threads, const Bind& bind) {
    HostRef<MTLCommandBuffer> cb = newCommandBuffer();
    MTLComputeCommandEncoder* e = cb->computeCommandEncoder();
    e->setComputePipelineState(k.pso.get());
    bind(e);
    e->dispatchThreadgroups(groups, threads);
    e->endEncoding();
    commitAndWait(cb.get());
  }
};

// A tree reduction through thread-group memory: each step reads what other threads wrote in the step before,
// so without barriers that hold every thread the sums come out wrong (thread 0 runs ahead and adds zeros).
TEST_F(MSLKernel, AReductionThroughThreadgroupMemoryWaitsAtEachBarrier) {
  struct Case {
    const char* name;
    uint32_t groupSize;
    uint32_t groups;
  } cases[] = {{"64 threads a group, 3 groups", 64, 3}, {"2 threads a group, 5 groups", 2, 5}, {"one thread a group", 1, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string glsl = "layout(local_size_x = " + std::to_string(c.groupSize) + R"() in;
layout(std430, set = 0, binding = 0) readonly buffer In { float values[]; };
layout(std430, set = 0, binding = 1) buffer Out { float sums[]; };
shared float partial[)" + std::to_string(c.groupSize) + R"(];
void main() {
  uint i = gl_LocalInvocationIndex;
  partial[i] = values[gl_GlobalInvocationID.x];
  barrier();
  for (uint stride = gl_WorkGroupSize.x / 2u; stride > 0u; stride >>= 1u) {
    if (i < stride) partial[i] += partial[i + stride];
    barrier();
  }
  if (i == 0u) sums[gl_WorkGroupID.x] = partial[0];
}
)";
    Kernel k = kernel(glsl);
    ASSERT_TRUE(k.pso);
    std::vector<float> values(c.groupSize * c.groups);
    for (size_t n = 0; n < values.size(); ++n) values[n] = static_cast<float>((n * 7) % 13);  // small integers: exact sums
    HostRef<MTLBuffer> in = bufferOf(values), out = bufferOf(std::vector<float>(c.groups, -1.f));
    dispatch(k, MTLSize{c.groups, 1, 1}, MTLSize{c.groupSize, 1, 1}, [&](MTLComputeCommandEncoder* e) {
      e->setBuffer(in.get(), 0, k.buffer(0));
      e->setBuffer(out.get(), 0, k.buffer(1));
    });
    EXPECT_EQ(device->hostStats().unexecutedDispatches, 0u);
    const std::vector<float> sums = contents<float>(out.get());
    for (uint32_t g = 0; g < c.groups; ++g) {
      float want = 0;
      for (uint32_t t = 0; t < c.groupSize; ++t) want += values[g * c.groupSize + t];
      EXPECT_EQ(sums[g], want) << "group " << g;
    }
  }
}

// Thread-group memory is the group's own: each group starts from zeros and sees none of another group's values.
TEST_F(MSLKernel, ThreadgroupMemoryStartsEachGroupFromZero) {
  Kernel k = kernel(R"(layout(local_size_x = 4) in;
layout(std430, set = 0, binding = 0) buffer Out { uint seen[]; };
shared uint slot[4];
void main() {
  uint i = gl_LocalInvocationIndex;
  seen[gl_GlobalInvocationID.x] = slot[i];
  barrier();
  slot[i] = 100u + gl_WorkGroupID.x;
}
)");
  ASSERT_TRUE(k.pso);
  HostRef<MTLBuffer> out = bufferOf(std::vector<uint32_t>(12, 7u));
  dispatch(k, MTLSize{3, 1, 1}, MTLSize{4, 1, 1}, [&](MTLComputeCommandEncoder* e) { e->setBuffer(out.get(), 0, k.buffer(0)); });
  EXPECT_EQ(contents<uint32_t>(out.get()), std::vector<uint32_t>(12, 0u));
}

// A counter hit by every thread of the grid: each thread gets a different value before its add, together the
// values 0..n-1, and the counter ends at n. A histogram: each group counts its values into thread-group bins
// with atomics, then adds its bins to the device's.
TEST_F(MSLKernel, AtomicsOnDeviceAndThreadgroupMemory) {
  Kernel counter = kernel(R"(layout(local_size_x = 8, local_size_y = 2) in;
layout(std430, set = 0, binding = 0) buffer Counter { uint count; };
layout(std430, set = 0, binding = 1) buffer Tickets { uint tickets[]; };
void main() {
  uint at = gl_GlobalInvocationID.y * 24u + gl_GlobalInvocationID.x;
  tickets[at] = atomicAdd(count, 1u);
}
)");
  ASSERT_TRUE(counter.pso);
  const uint32_t threads = 24 * 4;
  HostRef<MTLBuffer> count = bufferOf(std::vector<uint32_t>{5u}), tickets = bufferOf(std::vector<uint32_t>(threads, 0xffffffffu));
  dispatch(counter, MTLSize{3, 2, 1}, MTLSize{8, 2, 1}, [&](MTLComputeCommandEncoder* e) {
    e->setBuffer(count.get(), 0, counter.buffer(0));
    e->setBuffer(tickets.get(), 0, counter.buffer(1));
  });
  EXPECT_EQ(contents<uint32_t>(count.get())[0], 5u + threads);
  std::vector<uint32_t> got = contents<uint32_t>(tickets.get());
  std::sort(got.begin(), got.end());
  for (uint32_t n = 0; n < threads; ++n) EXPECT_EQ(got[n], 5u + n);

  Kernel histogram = kernel(R"(layout(local_size_x = 32) in;
layout(std430, set = 0, binding = 0) readonly buffer In { uint values[]; };
layout(std430, set = 0, binding = 1) buffer Bins { uint bins[8]; int lowest; int highest; };
shared uint local[8];
void main() {
  uint i = gl_LocalInvocationIndex;
  if (i < 8u) local[i] = 0u;
  barrier();
  uint v = values[gl_GlobalInvocationID.x];
  atomicAdd(local[v % 8u], 1u);
  atomicMin(lowest, int(v) - 50);
  atomicMax(highest, int(v) - 50);
  barrier();
  if (i < 8u) atomicAdd(bins[i], local[i]);
}
)");
  ASSERT_TRUE(histogram.pso);
  std::vector<uint32_t> values(32 * 5);
  for (size_t n = 0; n < values.size(); ++n) values[n] = static_cast<uint32_t>((n * n * 31 + 7) % 97);
  std::vector<int32_t> start(10, 0);
  start[8] = 1000;
  start[9] = -1000;
  HostRef<MTLBuffer> in = bufferOf(values), bins = bufferOf(start);
  dispatch(histogram, MTLSize{5, 1, 1}, MTLSize{32, 1, 1}, [&](MTLComputeCommandEncoder* e) {
    e->setBuffer(in.get(), 0, histogram.buffer(0));
    e->setBuffer(bins.get(), 0, histogram.buffer(1));
  });
  std::vector<int32_t> want(10, 0);
  want[8] = 1000;
  want[9] = -1000;
  for (uint32_t v : values) {
    want[v % 8] += 1;
    want[8] = std::min(want[8], static_cast<int32_t>(v) - 50);
    want[9] = std::max(want[9], static_cast<int32_t>(v) - 50);
  }
  EXPECT_EQ(contents<int32_t>(bins.get()), want);
  EXPECT_EQ(device->hostStats().executedDispatches, 2u);
  EXPECT_EQ(device->hostStats().unexecutedDispatches, 0u);
}

// imageStore from a kernel writes the texel in the texture's format; coordinates outside it write nothing.
TEST_F(MSLKernel, AKernelWritesAStorageTexture) {
  Kernel k = kernel(R"(layout(local_size_x = 4, local_size_y = 4) in;
layout(set = 0, binding = 0, rgba8) writeonly uniform highp image2D target;
void main() {
  ivec2 p = ivec2(gl_GlobalInvocationID.xy);
  imageStore(target, p, vec4(float(p.x) / 4.0, float(p.y) / 4.0, 1.0, 1.0));
  imageStore(target, p + ivec2(100, 0), vec4(0.0));
}
)");
  ASSERT_TRUE(k.pso);
  HostRef<MTLTexture> t = texture(MTLPixelFormatRGBA8Unorm, 8, 4, MTLTextureUsageShaderWrite | MTLTextureUsageShaderRead);
  std::vector<uint8_t> before(8 * 4 * 4, 9);
  t->replaceRegion(MTLRegionMake2D(0, 0, 8, 4), 0, before.data(), 8 * 4);
  dispatch(k, MTLSize{1, 1, 1}, MTLSize{4, 4, 1}, [&](MTLComputeCommandEncoder* e) { e->setTexture(t.get(), 0); });
  std::vector<uint8_t> px(8 * 4 * 4);
  t->getBytes(px.data(), 8 * 4, MTLRegionMake2D(0, 0, 8, 4), 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      const uint8_t* p = &px[static_cast<size_t>((y * 8 + x) * 4)];
      if (x >= 4) {
        EXPECT_EQ(p[0], 9) << x << "," << y;  // outside the grid: untouched
        continue;
      }
      EXPECT_EQ(p[0], static_cast<uint8_t>(std::lround(x / 4.0 * 255))) << x << "," << y;
      EXPECT_EQ(p[1], static_cast<uint8_t>(std::lround(y / 4.0 * 255))) << x << "," << y;
      EXPECT_EQ(p[2], 255);
      EXPECT_EQ(p[3], 255);
    }
}

// The engine's screen-space reflection kernels, in the forms the pipeline builds for Metal (with bindings),
// run on the host layer.
TEST_F(MSLKernel, TheReflectionKernelsCompile) {
  using qn::pipeline::PlanarReflectionCompute;
  for (int envmap : {0, 1}) {
    SCOPED_TRACE("envmap " + std::to_string(envmap));
    EXPECT_TRUE(kernel(PlanarReflectionCompute::reflectionSource(true, envmap, 8, 8)).pso);
    EXPECT_TRUE(kernel(PlanarReflectionCompute::denoiseSource(true, envmap, 8, 8, 12)).pso);
  }
}

// The engine's reflection kernel run: with an identity view-projection and the plane at height 0, each texel
// above the plane (ndc y > 0) writes the lighting texel it sees into the texel mirrored about the plane's
// line, row j to row 8 - j; texels below the plane, and those whose mirror image falls on the view's edge,
// write nothing.
TEST_F(MSLKernel, TheReflectionKernelMirrorsTheLightingAboutThePlane) {
  Kernel k = kernel(qn::pipeline::PlanarReflectionCompute::reflectionSource(true, 0, 8, 8));
  ASSERT_TRUE(k.pso);
  auto textureSlot = [&](uint32_t binding) -> NSUInteger {  // a sampled texture's slot
    for (const auto& e : k.shader.samplers)
      if (e.second.binding == binding) return e.second.textureBinding;
    ADD_FAILURE() << "no texture at binding " << binding;
    return 31;
  };
  const NSUInteger lightingSlot = textureSlot(2), depthSlot = textureSlot(3);
  std::smatch written;  // the storage image's slot, as the translation declared it
  ASSERT_TRUE(std::regex_search(k.msl, written, std::regex("access::write> \\w+ \\[\\[texture\\((\\d+)\\)\\]\\]"))) << k.msl;
  const NSUInteger targetSlot = static_cast<NSUInteger>(std::stoi(written[1]));
  std::vector<float> constants(72, 0.f);  // matView, matProjInv, matViewProj, matViewProjInv, viewPort, texSize
  for (int m = 0; m < 4; ++m)
    for (int d = 0; d < 4; ++d) constants[static_cast<size_t>(m * 16 + d * 5)] = 1.f;
  constants[66] = constants[67] = 8.f;  // viewport 0, 0, 8, 8
  constants[68] = constants[69] = 8.f;  // texSize
  std::vector<float> local(36, 0.f);    // qn_matWorld (identity: the plane at height 0), its inverse transpose
  for (int m = 0; m < 2; ++m)
    for (int d = 0; d < 4; ++d) local[static_cast<size_t>(m * 16 + d * 5)] = 1.f;
  HostRef<MTLBuffer> cbuf = bufferOf(constants), lbuf = bufferOf(local);
  HostRef<MTLTexture> lighting = texture(MTLPixelFormatRGBA8Unorm, 8, 8, MTLTextureUsageShaderRead);
  HostRef<MTLTexture> depthTex = texture(MTLPixelFormatR32Float, 8, 8, MTLTextureUsageShaderRead);
  HostRef<MTLTexture> target = texture(MTLPixelFormatRGBA8Unorm, 8, 8, MTLTextureUsageShaderWrite | MTLTextureUsageShaderRead);
  std::vector<uint8_t> colours(8 * 8 * 4), zero(8 * 8 * 4, 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      uint8_t* p = &colours[static_cast<size_t>((y * 8 + x) * 4)];
      p[0] = static_cast<uint8_t>(x * 30 + 5), p[1] = static_cast<uint8_t>(y * 30 + 5), p[2] = 100, p[3] = 255;
    }
  const std::vector<float> depths(64, 0.5f);
  lighting->replaceRegion(MTLRegionMake2D(0, 0, 8, 8), 0, colours.data(), 32);
  depthTex->replaceRegion(MTLRegionMake2D(0, 0, 8, 8), 0, depths.data(), 32);
  target->replaceRegion(MTLRegionMake2D(0, 0, 8, 8), 0, zero.data(), 32);
  dispatch(k, MTLSize{1, 1, 1}, MTLSize{8, 8, 1}, [&](MTLComputeCommandEncoder* e) {
    e->setBuffer(lbuf.get(), 0, k.buffer(1));
    e->setBuffer(cbuf.get(), 0, k.buffer(0));
    e->setTexture(lighting.get(), lightingSlot);
    e->setTexture(depthTex.get(), depthSlot);
    e->setTexture(target.get(), targetSlot);
  });
  EXPECT_EQ(device->hostStats().executedDispatches, 1u);
  std::vector<uint8_t> got(8 * 8 * 4);
  target->getBytes(got.data(), 32, MTLRegionMake2D(0, 0, 8, 8), 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const uint8_t* p = &got[static_cast<size_t>((y * 8 + x) * 4)];
      const int from = 8 - y;  // the row whose lighting lands here
      // Column 0 maps to u = 0, on the view's edge, which the kernel leaves out.
      const bool written = from >= 5 && from <= 7 && x >= 1;
      EXPECT_EQ(p[0], written ? x * 30 + 5 : 0) << x << "," << y;
      EXPECT_EQ(p[1], written ? from * 30 + 5 : 0) << x << "," << y;
      EXPECT_EQ(p[3], written ? 255 : 0) << x << "," << y;
    }
}

// The engine's cluster light culling, its three kernels run as the deferred pipeline runs them: the build
// kernel's cluster boxes against the frustum slices of the camera worked out here (tile corners through the
// projection's half-angles, slices spaced geometrically between near and far), then the culling of 600 sphere
// and point lights - more than one batch of the 512-thread groups, so every batch goes through thread-group
// memory between barriers - against the sphere-box tests done here, each cluster's list at its own place in
// the index buffer (of the engine's full size) reserved by the atomic counter.
TEST_F(MSLKernel, TheEnginesClusterLightCullingMatchesTheGeometry) {
  const uint32_t depth = 4, cx = ClusterLightCulling::CLUSTERS_X, cy = ClusterLightCulling::CLUSTERS_Y,
                 cz = ClusterLightCulling::CLUSTERS_Z, clusters = ClusterLightCulling::CLUSTER_COUNT;
  Kernel build = kernel(ClusterLightCulling::buildShaderSource(depth, true));
  Kernel reset = kernel(ClusterLightCulling::resetShaderSource());
  Kernel cull = kernel(ClusterLightCulling::cullingShaderSource(depth, true));
  ASSERT_TRUE(build.pso && reset.pso && cull.pso);

  const double n = 0.5, f = 100.0, w = 160.0, h = 80.0, tanY = std::tan(0.5), tanX = tanY * w / h;
  // std140 block: near/far, viewport, view (identity), inverse of the GL perspective projection (column-major).
  std::vector<float> constants(40, 0.f);
  constants[0] = static_cast<float>(n);
  constants[1] = static_cast<float>(f);
  constants[6] = static_cast<float>(w);
  constants[7] = static_cast<float>(h);
  for (int k = 0; k < 4; ++k) constants[8 + k * 5] = 1.f;
  float* inv = constants.data() + 24;
  inv[0] = static_cast<float>(tanX);
  inv[5] = static_cast<float>(tanY);
  inv[11] = static_cast<float>(-(f - n) / (2 * f * n));  // column 2, row 3
  inv[14] = -1.f;                                          // column 3, row 2
  inv[15] = static_cast<float>((f + n) / (2 * f * n));

  HostRef<MTLBuffer> constantsBuf = bufferOf(constants);
  HostRef<MTLBuffer> clusterBuf = buffer(ClusterLightCulling::CLUSTER_BUFFER_SIZE);
  dispatch(build, MTLSize{1, 1, cz / depth}, MTLSize{cx, cy, depth}, [&](MTLComputeCommandEncoder* e) {
    e->setBuffer(constantsBuf.get(), 0, build.buffer(0));
    e->setBuffer(clusterBuf.get(), 0, build.buffer(1));
  });
  struct Box {
    double lo[3], hi[3];
  };
  std::vector<Box> boxes(clusters);
  const double tile = 10.0;  // ceil(160 / 16), ceil(80 / 8)
  for (uint32_t z = 0; z < cz; ++z)
    for (uint32_t y = 0; y < cy; ++y)
      for (uint32_t x = 0; x < cx; ++x) {
        Box& b = boxes[(z * cy + y) * cx + x];
        for (int k = 0; k < 3; ++k) b.lo[k] = 1e30, b.hi[k] = -1e30;
        for (uint32_t corner = 0; corner < 8; ++corner) {
          const double px = (x + (corner & 1)) * tile, py = (y + ((corner >> 1) & 1)) * tile;
          const double dist = n * std::pow(f / n, static_cast<double>(z + ((corner >> 2) & 1)) / cz);
          // The eye-space point of that pixel at depth dist in front of the camera.
          const double p[3] = {(2 * px / w - 1) * tanX * dist, (2 * py / h - 1) * tanY * dist, -dist};
          for (int k = 0; k < 3; ++k) b.lo[k] = std::min(b.lo[k], p[k]), b.hi[k] = std::max(b.hi[k], p[k]);
        }
      }
  const std::vector<float> built = contents<float>(clusterBuf.get());
  for (uint32_t c = 0; c < clusters; ++c)
    for (int k = 0; k < 3; ++k) {
      const double tol = 1e-4 * (1 + std::fabs(boxes[c].lo[k]) + std::fabs(boxes[c].hi[k]));
      ASSERT_NEAR(built[c * 8 + k], boxes[c].lo[k], tol) << "cluster " << c;
      ASSERT_NEAR(built[c * 8 + 4 + k], boxes[c].hi[k], tol) << "cluster " << c;
    }

  // 600 lights spread through the view volume, spheres (type 1) and points (type 3).
  const uint32_t lightCount = 600;
  std::vector<float> lights(lightCount * 16, 0.f);
  uint32_t seed = 12345;
  auto next = [&seed](double lo, double hi) {
    seed = seed * 1664525u + 1013904223u;
    return lo + (hi - lo) * ((seed >> 8) / 16777216.0);
  };
  for (uint32_t k = 0; k < lightCount; ++k) {
    float* l = &lights[k * 16];
    const double z = next(-40.0, -1.0);
    l[0] = static_cast<float>(next(-1.0, 1.0) * tanX * -z);
    l[1] = static_cast<float>(next(-1.0, 1.0) * tanY * -z);
    l[2] = static_cast<float>(z);
    l[3] = k % 2 ? 1.f : 3.f;
    l[9] = static_cast<float>(next(0.2, 1.5));
  }
  lights[15] = static_cast<float>(lightCount);  // the count, where the engine writes it
  HostRef<MTLBuffer> lightBuf = bufferOf(lights);
  HostRef<MTLBuffer> indexBuf = buffer(ClusterLightCulling::LIGHT_INDEX_BUFFER_SIZE);
  HostRef<MTLBuffer> gridBuf = buffer(ClusterLightCulling::LIGHT_GRID_BUFFER_SIZE);
  HostRef<MTLBuffer> counter = bufferOf(std::vector<uint32_t>{777u});
  dispatch(reset, MTLSize{1, 1, 1}, MTLSize{1, 1, 1}, [&](MTLComputeCommandEncoder* e) { e->setBuffer(counter.get(), 0, reset.buffer(0)); });
  ASSERT_EQ(contents<uint32_t>(counter.get())[0], 0u);
  dispatch(cull, MTLSize{1, 1, cz / depth}, MTLSize{cx, cy, depth}, [&](MTLComputeCommandEncoder* e) {
    e->setBuffer(constantsBuf.get(), 0, cull.buffer(0));
    e->setBuffer(lightBuf.get(), 0, cull.buffer(1));
    e->setBuffer(indexBuf.get(), 0, cull.buffer(2));
    e->setBuffer(gridBuf.get(), 0, cull.buffer(3));
    e->setBuffer(clusterBuf.get(), 0, cull.buffer(4));
    e->setBuffer(counter.get(), 0, cull.buffer(5));
  });
  EXPECT_EQ(device->hostStats().executedDispatches, 3u);
  EXPECT_EQ(device->hostStats().unexecutedDispatches, 0u);

  const std::vector<uint32_t> grid = contents<uint32_t>(gridBuf.get()), indices = contents<uint32_t>(indexBuf.get());
  uint64_t total = 0, lit = 0;
  std::vector<bool> used(indices.size(), false);
  for (uint32_t c = 0; c < clusters; ++c) {
    const uint32_t offset = grid[c * 4], count = grid[c * 4 + 1];
    total += count;
    lit += count > 0;
    ASSERT_LE(static_cast<uint64_t>(offset) + count, indices.size()) << "cluster " << c;
    std::set<uint32_t> got;
    for (uint32_t k = 0; k < count; ++k) {
      EXPECT_FALSE(used[offset + k]) << "cluster " << c << " shares index " << offset + k;
      used[offset + k] = true;
      got.insert(indices[offset + k]);
    }
    EXPECT_EQ(got.size(), count) << "cluster " << c;
    const Box& b = boxes[c];
    for (uint32_t k = 0; k < lightCount; ++k) {
      const float* l = &lights[k * 16];
      double d2 = 0;
      for (int a = 0; a < 3; ++a) {
        const double q = std::clamp(static_cast<double>(l[a]), b.lo[a], b.hi[a]) - l[a];
        d2 += q * q;
      }
      const double r2 = static_cast<double>(l[9]) * l[9];
      if (std::fabs(d2 - r2) < 1e-3 * r2) continue;  // on the edge: float rounding may go either way
      EXPECT_EQ(got.count(k) == 1, d2 < r2) << "cluster " << c << " light " << k;
    }
  }
  EXPECT_EQ(contents<uint32_t>(counter.get())[0], total);
  EXPECT_GT(lit, 100u);  // the scene lights a good part of the clusters
}

}  // namespace
