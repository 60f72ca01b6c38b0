// The host Metal layer's shader compiler (host/metal/MSLCompiler.cpp) over Metal shading language text: what a
// bundle's effects become through the translation, and whatever else reaches newLibraryWithSource. The input
// is the source; its entry point is main0 (the translation's name), or with a first line "//entry NAME" that
// name. A source the compiler does not cover fails with a description; a compiled program's slots stay inside
// its frame, and it runs - over buffers of the input's bytes, with no textures bound - within its loop budget
// and gives the same outputs twice; a kernel's written buffers stored back read back as stored.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "base/Log.h"
#include "metal/MSLCompiler.h"
#include "metal/MSLNodes.h"
#include "renderer/gfx-metal/MTLUtils.h"
#include "renderer/gfx-metal/QNMTLGPUObjects.h"

namespace {

using mslhost::Slot;

constexpr uint64_t kLoopBudget = 1u << 14;

// A frame of exactly the program's size, so that a slot read or written past it is a sanitizer report.
struct Frame {
  std::unique_ptr<Slot[]> slots;
  size_t size;
  explicit Frame(const mslhost::Program& p) : slots(new Slot[p.frameSize()]), size(p.frameSize()) {
    // Past the template (a kernel's runtime-sized buffer arrays) the frame starts as zeros, as a dispatch's does.
    std::memcpy(slots.get(), p.frameTemplate.data(), sizeof(Slot) * p.frameTemplate.size());
    std::memset(slots.get() + p.frameTemplate.size(), 0, sizeof(Slot) * (size - p.frameTemplate.size()));
  }
};

void checkInside(size_t frame, long at, long n, const char* what) {
  qn::fuzz::check(at >= 0 && n >= 0 && static_cast<size_t>(at + n) <= frame, "msl: a slot outside the frame", what);
}

// Runs the program once over buffers of `bytes`; returns its output slots.
std::vector<uint32_t> runOnce(const mslhost::Program& p, const std::string& bytes) {
  Frame f(p);
  for (const mslhost::BufferArg& b : p.buffers)
    p.bindBuffer(b, f.slots.get(), reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  mslhost::Resources res;
  mslhost::Context ctx{f.slots.get(), &res};
  ctx.maxLoopRounds = kLoopBudget;
  p.run(ctx);
  qn::fuzz::check(ctx.loopRounds <= kLoopBudget + 1, "msl: a run went past its loop budget");
  // A kernel's written buffers stored back into bytes of the bound length read back as they were stored.
  for (const mslhost::BufferArg& b : p.buffers) {
    if (!b.writable) continue;
    std::vector<uint8_t> once(bytes.begin(), bytes.end());
    p.storeBuffer(b, f.slots.get(), once.data(), once.size());
    Frame again(p);
    p.bindBuffer(b, again.slots.get(), once.data(), once.size());
    std::vector<uint8_t> twice(bytes.begin(), bytes.end());
    p.storeBuffer(b, again.slots.get(), twice.data(), twice.size());
    qn::fuzz::check(once == twice, "msl: a stored buffer does not read back as it was stored");
  }
  std::vector<uint32_t> out;
  for (const mslhost::IOVar& o : p.outputs)
    for (int k = 0; k < o.components; ++k) out.push_back(f.slots[o.slot + k].u);
  out.push_back(ctx.discarded ? 1u : 0u);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  std::string source(reinterpret_cast<const char*>(data), size);
  std::string entry = "main0";
  if (source.rfind("//entry ", 0) == 0) {
    const size_t end = source.find('\n');
    entry = source.substr(8, end == std::string::npos ? std::string::npos : end - 8);
  }
  std::string error;
  std::unique_ptr<mslhost::Program> p = mslhost::compileEntryPoint(source, entry, error);
  if (!p) {
    qn::fuzz::check(!error.empty(), "msl: a failure without a description");
    return 0;
  }
  qn::fuzz::check(p->body != nullptr, "msl: a program without a body");
  const size_t frame = p->frameSize();
  for (const mslhost::IOVar& v : p->inputs) checkInside(frame, v.slot, v.components, "input");
  for (const mslhost::IOVar& v : p->outputs) checkInside(frame, v.slot, v.components, "output");
  checkInside(frame, p->inputBase, p->inputEnd - p->inputBase, "stage_in");
  for (const auto& r : p->threadgroupSlots) checkInside(p->frameTemplate.size(), r.first, r.second - r.first, "threadgroup");
  for (const mslhost::BufferArg& b : p->buffers) {
    checkInside(frame, b.slot, b.type->slots, "buffer");
    if (b.runtimeArray) {
      checkInside(frame, b.countSlot, 1, "buffer length");
      checkInside(frame, b.slot + std::max(b.tailSlot, 0), static_cast<long>(b.maxElements) * b.elementSlots,
                  "buffer elements");
    }
  }
  // The bytes of every buffer: the source itself, so that the fuzzer steers both.
  const std::vector<uint32_t> first = runOnce(*p, source);
  const std::vector<uint32_t> second = runOnce(*p, source);
  qn::fuzz::check(first == second, "msl: two runs of one program over the same inputs differ");
  return 0;
}

extern "C" int QuarnFuzzInitialize(int*, char***) {
  qn::setLogSink([](qn::LogLevel, const char*) {});
  return 0;
}

// The translations of the shaders the project ships: the engine's test effects and the showcase's.
extern "C" void QuarnFuzzWriteSeeds(const char* dir) {
  namespace fs = std::filesystem;
  const std::string roots[] = {std::string(QUARN_TEST_DATA_DIR) + "/effects",
                               std::string(QUARN_SOURCE_DIR) + "/samples/showcase/effects"};
  int n = 0;
  for (const std::string& root : roots) {
    std::error_code ec;
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(root, ec))
      if (e.path().extension() == ".vert" || e.path().extension() == ".frag") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      std::ifstream in(file);
      std::stringstream ss;
      ss << in.rdbuf();
      const auto stage = file.extension() == ".vert" ? qn::gfx::ShaderStageFlagBit::VERTEX : qn::gfx::ShaderStageFlagBit::FRAGMENT;
      qn::gfx::QNMTLGPUShader gpuShader;
      qn::gfx::AttributeList attributes;
      const std::string msl = qn::gfx::MTLUtils::translateShaderStage(
          qn::gfx::ShaderStage{stage, "#define QN_JOINT_UNIFORM_CAPACITY 4\n#define QN_MORPH_TARGET_COUNT 2\n" + ss.str()},
          attributes, &gpuShader, nullptr, 0);
      if (!msl.empty()) qn::fuzz::writeSeed(dir, std::to_string(n++) + "-" + file.filename().string() + ".metal", msl);
    }
  }
  // The forms a translation writes that the effects above may not: a storage buffer read one component at a
  // time, a loop the budget ends, kernels writing device buffers, with threadgroup memory, barriers and atomics.
  qn::fuzz::writeSeed(dir, "storage-component",
                      "struct B { float4 _m0[1]; };\nstruct o { float4 c [[color(0)]]; };\n"
                      "fragment o main0(const device B& _13 [[buffer(4)]])\n{\n    o out = {};\n"
                      "    uint n = uint(((device float*)&_13._m0[3])[3u]);\n"
                      "    for (uint k = 0u; k < n; k++) { out.c += _13._m0[k]; }\n    return out;\n}\n");
  qn::fuzz::writeSeed(dir, "endless-loop",
                      "struct o { float4 c [[color(0)]]; };\nfragment o main0()\n{\n    o out = {};\n"
                      "    for (;;) { for (int i = 0; i >= 0; i++) { out.c.x += 1.0; } }\n    return out;\n}\n");
  qn::fuzz::writeSeed(dir, "kernel",
                      "kernel void main0(device float* b [[buffer(0)]], uint id [[thread_position_in_grid]])\n"
                      "{\n    b[id] = 1.0;\n}\n");
  qn::fuzz::writeSeed(dir, "kernel-struct",
                      "struct S { half2 h; uint n; float3 v; float4 _m0[1]; };\n"
                      "constant uint3 gl_WorkGroupSize [[maybe_unused]] = uint3(4u, 1u, 1u);\n"
                      "kernel void main0(device S& s [[buffer(1)]], uint3 id [[thread_position_in_grid]])\n"
                      "{\n    s.n = id.x;\n    s.h = half2(0.1h, 3.0h);\n    s._m0[id.x + 2u] = float4(s.v, 1.0);\n}\n");
  qn::fuzz::writeSeed(dir, "kernel-threadgroup",
                      "kernel void main0(device float* b [[buffer(0)]], uint id [[thread_index_in_threadgroup]])\n"
                      "{\n    threadgroup float t[4];\n    t[id] = 1.0;\n    b[id] = t[0];\n}\n");
  // The forms of the engine's cluster light culling: thread-group memory between barriers, a fixed array of
  // the translation's own, device and thread-group atomics, a texture write.
  qn::fuzz::writeSeed(dir, "kernel-barrier-atomic",
                      "struct C { uint _m0[1]; };\nstruct L { float4 _m0; float4 _m1; };\n"
                      "kernel void main0(device C& c [[buffer(0)]], const device C& in [[buffer(1)]],\n"
                      "    texture2d<float, access::write> t [[texture(0)]], uint i [[thread_index_in_threadgroup]])\n"
                      "{\n    threadgroup L l[4];\n    threadgroup uint n;\n    spvUnsafeArray<uint, 3> v;\n"
                      "    l[i % 4u] = L{ float4(float(in._m0[i])), float4(1.0) };\n"
                      "    threadgroup_barrier(mem_flags::mem_threadgroup);\n"
                      "    v[i % 3u] = atomic_fetch_add_explicit((threadgroup atomic_uint*)&n, 1u, memory_order_relaxed);\n"
                      "    uint e = 0u;\n"
                      "    bool ok = atomic_compare_exchange_weak_explicit((device atomic_uint*)&c._m0[1], &e, v[0], "
                      "memory_order_relaxed, memory_order_relaxed);\n"
                      "    atomic_fetch_max_explicit((device atomic_uint*)&c._m0[0], uint(l[0]._m0.x) + uint(ok), memory_order_relaxed);\n"
                      "    t.write(l[1]._m1, uint2(i, 0u));\n}\n");
}
