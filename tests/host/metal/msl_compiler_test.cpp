// The host MSL compiler on its own: each case is the body of a fragment function over a uniform block of
// inputs, run once; the result is checked against the same computation written here in C++. Sources the
// compiler does not cover fail with a description instead of running wrongly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "metal/MSLCompiler.h"

namespace {

// Passed to the shader as raw bytes, so the fields must match struct U in kPrelude in order and
// size: 16 bytes for a, 16 for i and 64 for m, 96 in total with no padding.
struct Inputs {
  float a[4];  // a = (0.25, -1.5, 2.0, 3.0)
  int32_t i[4];  // i = (3, -7, 10, 2)
  float m[16];  // a column-major float4x4: m[c][r] = c * 4 + r + 1
};

Inputs makeInputs() {
  Inputs in{{0.25f, -1.5f, 2.0f, 3.0f}, {3, -7, 10, 2}, {}};
  // The flat index k is c * 4 + r, so k + 1 gives each element a different value and a swap of row
  // and column shows in the result. For example m[2][1] is element 9 and holds 10.
  for (int k = 0; k < 16; ++k) in.m[k] = static_cast<float>(k + 1);
  return in;
}

// Shared by the tests that wrap a body in fmain. Struct U must change together with Inputs, and
// the single colour output is why callers read outputs.at(0).
const char* kPrelude = R"(#include <metal_stdlib>
using namespace metal;

struct U
{
    float4 a;
    int4 i;
    float4x4 m;
};

struct fmain_out
{
    float4 c [[color(0)]];
};
)";

// Compiles prelude + helpers + a fragment whose body ends by setting `r`, runs it, returns r.
std::vector<float> run(const std::string& helpers, const std::string& body, std::string* error = nullptr) {
  // The body is pasted into a scope that already holds u, out and r. Since r starts at zero, a
  // case that sets only r.x can expect 0 in the other three components.
  std::string src = std::string(kPrelude) + helpers +
                    "\nfragment fmain_out fmain(constant U& u [[buffer(0)]])\n{\n    fmain_out out = {};\n    float4 r = float4(0.0);\n" +
                    body + "\n    out.c = r;\n    return out;\n}\n";
  std::string err;
  auto p = mslhost::compileEntryPoint(src, "fmain", err);
  if (error) *error = err;
  if (!p) {
    // Records the failure with the full source, and the empty result then fails the size check in
    // the caller.
    ADD_FAILURE() << err << "\n" << src;
    return {};
  }
  // Each run works on its own copy of the template, so the compiled program can be run again from
  // the same starting values.
  std::vector<mslhost::Slot> frame = p->frameTemplate;
  Inputs in = makeInputs();
  // Has to come before run, which works on this frame. The size is passed along because reads past
  // the end of a buffer are defined to give zeros.
  p->bindBuffer(p->buffers.at(0), frame.data(), reinterpret_cast<const uint8_t*>(&in), sizeof(in));
  mslhost::Resources res;
  // The context only points at the frame and the resources, so both must outlive the call to run.
  mslhost::Context ctx{frame.data(), &res};
  bool kept = p->run(ctx);
  // The output's slot is the first of four consecutive ones, one for each component of the float4.
  int slot = p->outputs.at(0).slot;
  std::vector<float> out(4);
  for (int k = 0; k < 4; ++k) out[k] = frame[slot + k].f;
  // The fifth element makes the length differ, so a discarded fragment cannot pass for one that
  // returned the same four values.
  if (!kept) out.push_back(-1);  // marks a discarded fragment
  return out;
}

}  // namespace

TEST(MSLCompiler, ExpressionsStatementsAndFunctionsComputeAsCpp) {
  // The same values that run binds, so the expected results can be computed from them in C++.
  const Inputs in = makeInputs();
  const float* a = in.a;
  const int32_t* i = in.i;
  // Column first, then row, as in Metal's m[c][r]. Matrix times vector thus sums over columns:
  // with v = (1, 0, 2, -1), mv.y is 2 * 1 + 10 * 2 - 14 = 8, while vm.z is the dot product of v
  // with column 2, 9 + 22 - 12 = 19.
  auto m = [&](int c, int r) { return in.m[c * 4 + r]; };
  // GLSL's mod: x - y * floor(x / y), the sign of y.
  auto glslMod = [](float x, float y) { return x - y * std::floor(x / y); };
  // The control flow cases lean on the inputs. With u.i.x = 3 the for loop breaks at k = 5 and
  // skips 2, so it adds 0 + 1 + 3 + 4 = 8. With u.i.w = 2 the switch enters case 2, falls into
  // case 3 and stops at its break, giving 2 and 3. The loop that carries nextAcc runs its step
  // after each of four rounds, doubling 1 to 16.
  struct Case {
    const char* name;
    // The helpers land at file scope ahead of the fragment, the body inside it. In r.yzw = r.xyz
    // the right side must be read in full before anything is written: the result is (a0, a0, a1,
    // a2), whereas copying component by component in place would spread a0 over all four.
    std::string helpers, body;
    // The wrap-around results are computed in uint32_t because signed overflow is undefined in
    // C++. For example 10 * 2147483647 is 5 * 2^32 - 10, which wraps to -10, and 2147483647 + 2
    // wraps to -2147483647. Division truncates toward zero, so -7 / 2 is -3 and -7 % 3 is -1, but
    // the GLSL mod follows the sign of y: mod(-1, 3) is -1 - 3 * floor(-1 / 3) = 2. A fifth value
    // of -1 stands for a discarded fragment.
    std::vector<float> want;
  } cases[] = {
      {"arithmetic, precedence and scalar broadcast", "", "r = u.a * 2.0 + float4(1.0) / 4.0 - u.a.x;",
       {a[0] * 2 + 0.25f - a[0], a[1] * 2 + 0.25f - a[0], a[2] * 2 + 0.25f - a[0], a[3] * 2 + 0.25f - a[0]}},
      {"swizzles read and write", "", "r = u.a.wzyx; r.xz = u.a.yy; r.w = r.x + u.a.g;",
       {a[1], a[2], a[1], a[1] + a[1]}},
      {"swizzle assignment that overlaps its source", "", "r = u.a; r.yzw = r.xyz;", {a[0], a[0], a[1], a[2]}},
      {"constructors of vectors from parts", "", "float2 p = u.a.xy; r = float4(p, float2(u.a.z, 7.0));", {a[0], a[1], a[2], 7}},
      {"integer arithmetic, division and modulo toward zero", "",
       "int4 k = u.i; r = float4(float(k.x / k.w), float(k.y / k.w), float(k.y % k.x), float(k.z % (k.x + 1)));",
       {static_cast<float>(i[0] / i[3]), static_cast<float>(i[1] / i[3]), static_cast<float>(i[1] % i[0]),
        static_cast<float>(i[2] % (i[0] + 1))}},
      {"integer arithmetic wraps around, folded or not, as on the GPU", "",
       "int big = u.i.z * 2147483647; int sum = 2147483647 + u.i.w; int folded = 2147483647 + 1; int2 f = "
       "int2(5550080 * 808, -2147483647 - 2); r = float4(float(big), float(sum), float(folded), float(f.x + f.y));",
       {static_cast<float>(static_cast<int32_t>(10u * 2147483647u)), static_cast<float>(static_cast<int32_t>(2147483647u + 2u)),
        static_cast<float>(INT32_MIN),
        static_cast<float>(static_cast<int32_t>(5550080u * 808u + static_cast<uint32_t>(INT32_MAX)))}},
      {"integer division by zero does not trap", "", "int z = u.i.x - 3; r = float4(float(u.i.z / z), float(u.i.z % z), 1.0, 1.0);",
       {0, 0, 1, 1}},
      {"bit operations and shifts", "",
       "uint b = uint(u.i.z); r = float4(float(b & 6u), float(b | 5u), float(b ^ 3u), float((b << 2u) >> 1u));",
       {static_cast<float>(10u & 6u), static_cast<float>(10u | 5u), static_cast<float>(0xAu ^ 3u), static_cast<float>((10u << 2) >> 1)}},
      {"conversions truncate toward zero", "", "r = float4(float(int(-2.7)), float(int(2.7)), float(uint(3.9)), float(int(u.a.y)));",
       {-2, 2, 3, static_cast<float>(static_cast<int>(a[1]))}},
      {"comparisons and select", "", "bool4 lt = u.a < float4(1.0); r = select(float4(-1.0), float4(1.0), lt);",
       {a[0] < 1 ? 1.f : -1.f, a[1] < 1 ? 1.f : -1.f, a[2] < 1 ? 1.f : -1.f, a[3] < 1 ? 1.f : -1.f}},
      {"the conditional operator evaluates one side", "", "float t = u.a.x > 0.0 ? u.a.z : u.a.w; r = float4(t);",
       {a[0] > 0 ? a[2] : a[3], a[0] > 0 ? a[2] : a[3], a[0] > 0 ? a[2] : a[3], a[0] > 0 ? a[2] : a[3]}},
      {"if and else", "", "if (u.a.y > 0.0) { r.x = 1.0; } else if (u.a.z > 1.0) { r.x = 2.0; } else { r.x = 3.0; }",
       {2, 0, 0, 0}},
      {"for loop with break and continue", "",
       "for (int k = 0; k < 10; k++) { if (k == 2) { continue; } if (k >= u.i.x + 2) { break; } r.x += float(k); }",
       {0 + 1 + 3 + 4, 0, 0, 0}},
      {"while and do-while", "", "int n = 0; while (n < 5) { n++; } int m2 = 10; do { m2 -= 3; } while (m2 > 0); r = float4(float(n), float(m2), 0.0, 0.0);",
       {5, -2, 0, 0}},
      {"a loop whose step carries values (SPIRV-Cross's form)", "",
       "float acc; float nextAcc; acc = 1.0; for (int k = 0; k < 4; acc = nextAcc, k++) { nextAcc = acc * 2.0; } r.x = acc;",
       {16, 0, 0, 0}},
      {"switch with fall-through and default", "",
       "switch (u.i.w) { case 1: r.x = 1.0; break; case 2: r.x = 2.0; case 3: r.y = 3.0; break; default: r.z = 9.0; }",
       {2, 3, 0, 0}},
      {"helper functions by value and by reference", "float sq(float x) { return x * x; }\nvoid bump(thread float4& v, float k) { v += float4(k); }\n",
       "r = float4(sq(u.a.y)); bump(r, 0.5);", {a[1] * a[1] + 0.5f, a[1] * a[1] + 0.5f, a[1] * a[1] + 0.5f, a[1] * a[1] + 0.5f}},
      {"early return from a helper", "float pick(float x) { if (x < 0.0) { return -1.0; } return 1.0; }\n",
       "r = float4(pick(u.a.x), pick(u.a.y), 0.0, 0.0);", {1, -1, 0, 0}},
      {"matrix times vector, vector times matrix, matrix times matrix", "",
       "float4 v = float4(1.0, 0.0, 2.0, -1.0); float4 mv = u.m * v; float4 vm = v * u.m; float4x4 mm = u.m * u.m; r = float4(mv.y, vm.z, mm[1][2], mm[3].w);",
       {m(0, 1) * 1 + m(2, 1) * 2 - m(3, 1), 1 * m(2, 0) + 2 * m(2, 2) - m(2, 3),
        m(0, 2) * m(1, 0) + m(1, 2) * m(1, 1) + m(2, 2) * m(1, 2) + m(3, 2) * m(1, 3),
        m(0, 3) * m(3, 0) + m(1, 3) * m(3, 1) + m(2, 3) * m(3, 2) + m(3, 3) * m(3, 3)}},
      {"matrix columns, constructors and transpose", "",
       "float3x3 n = float3x3(u.m); float3x3 t = transpose(n); float2x2 d = float2x2(2.0); r = float4(n[2].x, t[2].x, d[0].x + d[0].y, determinant(d));",
       {m(2, 0), m(0, 2), 2, 4}},
      {"dynamic indexing of arrays, vectors and matrix columns", "",
       "float w[3] = { 1.0, 2.0, 4.0 }; int k = u.i.w; r = float4(w[k], u.a[k + 1], u.m[k][k], w[k - 2]);",
       {4, a[3], m(2, 2), 1}},
      {"file-scope constant arrays", "constant float4 _tab[2] = { float4(1.0, 2.0, 3.0, 4.0), float4(5.0, 6.0, 7.0, 8.0) };\n",
       "r = _tab[u.i.w - 1] + _tab[0].wzyx;", {5 + 4, 6 + 3, 7 + 2, 8 + 1}},
      {"file-scope constants marked maybe_unused (the translation's gl_WorkGroupSize)",
       "constant uint3 gl_WorkGroupSize [[maybe_unused]] = uint3(16u, 8u, 1u);\n",
       "r = float4(float(gl_WorkGroupSize.x), float(gl_WorkGroupSize.y), float(gl_WorkGroupSize.z), 0.0);", {16, 8, 1, 0}},
      {"structs as values", "struct S { float2 p; float q; };\nS make(float x) { S s; s.p = float2(x, x + 1.0); s.q = x * 2.0; return s; }\n",
       "S s = make(u.a.z); r = float4(s.p, s.q, 0.0);", {a[2], a[2] + 1, a[2] * 2, 0}},
      {"common and geometric functions", "",
       "r = float4(fast::clamp(u.a.y, 0.0, 1.0), mix(1.0, 3.0, 0.25), smoothstep(0.0, 1.0, 0.5), dot(u.a.xy, float2(2.0)));",
       {0, 1.5f, 0.5f, (a[0] + a[1]) * 2}},
      {"math functions", "",
       "r = float4(fma(u.a.x, 2.0, 1.0), exp2(u.a.w), fract(-0.25), length(float3(2.0, 3.0, 6.0)));",
       {a[0] * 2 + 1, std::exp2(a[3]), 0.75f, 7}},
      {"normalize, cross, reflect", "",
       "float3 n = normalize(float3(3.0, 0.0, 4.0)); float3 c = cross(float3(1.0, 0.0, 0.0), float3(0.0, 1.0, 0.0)); r = float4(n.z, c.z, reflect(float3(1.0, -1.0, 0.0), float3(0.0, 1.0, 0.0)).y, 0.0);",
       {0.8f, 1, 1, 0}},
      {"the GLSL mod helper", "template<typename Tx, typename Ty>\ninline Tx spvMod(Tx x, Ty y)\n{\n    return x - y * floor(x / y);\n}\n",
       "r = float4(spvMod(-1.0, 3.0), spvMod(5.5, 2.0), 0.0, 0.0);", {2, 1.5f, 0, 0}},
      {"the GLSL mod helper under the name the translator gives it", "template<typename Tx, typename Ty>\ninline Tx mod(Tx x, Ty y)\n{\n    return x - y * floor(x / y);\n}\n",
       "float2 v = mod(float2(-1.0, 7.0), float2(3.0)); r = float4(mod(floor(u.a.y / 2.0), 2.0), v, mod(-0.5, 2.0));",
       {glslMod(std::floor(a[1] / 2), 2), glslMod(-1, 3), glslMod(7, 3), glslMod(-0.5f, 2)}},
      {"half values widen to float", "", "half h = half(u.a.x); half2 hv = half2(1.0h, 2.0h); r = float4(float(h), float(hv.y), 0.0, 0.0);",
       {a[0], 2, 0, 0}},
      {"as_type keeps the bits", "", "uint bits = as_type<uint>(1.0); r = float4(float(bits >> 23u), as_type<float>(bits), 0.0, 0.0);",
       {127, 1, 0, 0}},
      {"discard_fragment ends the fragment", "", "if (u.a.y < 0.0) { discard_fragment(); } r = float4(1.0);", {0, 0, 0, 0, -1}},
      {"a fragment that does not discard", "", "if (u.a.y > 0.0) { discard_fragment(); } r = float4(1.0);", {1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> got = run(c.helpers, c.body);
    // Catches both a failed compile (no values) and an unexpected discard (five instead of four),
    // and keeps the loop below from indexing past want. As an assertion it ends the test, so later
    // cases do not run.
    ASSERT_EQ(got.size(), c.want.size());
    // The tolerance is absolute and matters for rounded results such as 0.8 from normalize. The
    // large integer cases still match, because both sides convert the same integer to float.
    for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], c.want[k], 1e-5) << "component " << k;
  }
}

TEST(MSLCompiler, WhatItDoesNotCoverFailsWithADescription) {
  // There is no name field here; the body itself labels the case in the trace.
  struct Case {
    const char* helpers;
    const char* body;
    // Array sizes are stricter than ordinary expressions, where integers wrap. 65536 * 65537 would
    // wrap to 65536 and 4294967297 to 1, both believable sizes, so overflow has to be reported
    // rather than folded. 16777216 + 1 does not overflow, hence the different text: it is refused
    // for being too large and the message quotes the computed size.
    const char* mention;
  } cases[] = {
      {"", "r = float4(dfdx(u.a.x));", "dfdx"},
      {"", "r = float4(unknown_function(1.0));", "unknown_function"},
      {"", "r = u.a.xq;", "swizzle"},
      {"", "r.xx = float2(1.0);", "cannot be written"},
      {"", "constexpr sampler s(filter::linear); r = float4(1.0);", "constexpr samplers"},
      {"", "threadgroup float t[4]; r = float4(1.0);", "threadgroup"},
      {"", "float big[20]; r = float4(abs(big)[0]);", "not a number"},
      {"", "float w[1E]; r = float4(1.0);", "array sizes must be integer constants"},
      {"", "float w[0]; r = float4(1.0);", "an array size of 0"},
      {"", "float w[65536][65536]; r = float4(1.0);", "an array too large"},
      {"", "int s[5550080*808]; r = float4(1.0);", "an array size that overflows 32 bits"},
      {"", "int s[65536*65537]; r = float4(1.0);", "an array size that overflows 32 bits"},
      {"", "int s[-2147483647 - 2 + 5]; r = float4(1.0);", "an array size that overflows 32 bits"},
      {"", "int s[4294967297]; r = float4(1.0);", "an array size that overflows 32 bits"},
      {"", "int s[1 << 31 >> 30]; r = float4(1.0);", "an array size that overflows 32 bits"},
      {"", "int s[1 / 0 + 4]; r = float4(1.0);", "an array size that overflows 32 bits"},
      {"", "int s[uint(0u - 1u) + 3u]; r = float4(1.0);", "an array size that overflows 32 bits"},
      {"", "int s[int(-(-2147483647 - 1)) + 9]; r = float4(1.0);", "an array size that overflows 32 bits"},
      {"", "int s[16777216 + 1]; r = float4(1.0);", "an array size of 16777217"},
      {"", "array<float, 2> x; r = float4(1.0);", "array templates"},
      {"", "atomic_uint a; r = float4(float(atomic_fetch_nand_explicit(&a, 1u, memory_order_relaxed)));", "atomic_fetch_nand"},
      {"", "r = float4(float(atomic_fetch_add_explicit(u.a.x, 1.0, memory_order_relaxed)));", "not an atomic integer"},
      {"", "float4 w = &r; r = w;", "an address used as a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // Builds the same wrapper as run but does not call it, since run records a test failure
    // whenever a compile fails.
    std::string src = std::string(kPrelude) + c.helpers +
                      "\nfragment fmain_out fmain(constant U& u [[buffer(0)]])\n{\n    fmain_out out = {};\n    float4 r = float4(0.0);\n" +
                      c.body + "\n    out.c = r;\n    return out;\n}\n";
    // Declared inside the loop, so a message left by an earlier case cannot satisfy the search
    // below.
    std::string error;
    EXPECT_EQ(mslhost::compileEntryPoint(src, "fmain", error), nullptr);
    EXPECT_NE(error.find(c.mention), std::string::npos) << error;
  }
  std::string error;
  // Kernels cannot go through the fragment wrapper, so these two sources are written out whole.
  // Here the threadgroup memory is an entry point parameter, where the table above has it as a
  // local variable.
  EXPECT_EQ(mslhost::compileEntryPoint(std::string(kPrelude) +
                                           "kernel void k(threadgroup float* t [[threadgroup(0)]]) { t[0] = 1.0; }\n",
                                       "k", error),
            nullptr);
  EXPECT_NE(error.find("threadgroup"), std::string::npos) << error;
  // A kernel must return void, and the non-void result is refused even though the body is
  // otherwise valid.
  EXPECT_EQ(mslhost::compileEntryPoint(std::string(kPrelude) + "kernel float k(uint id [[thread_position_in_grid]]) { return 1.0; }\n",
                                       "k", error),
            nullptr);
  EXPECT_NE(error.find("returns a value"), std::string::npos) << error;
}

TEST(MSLCompiler, BuffersDecodeWithTheMetalLayout) {
  // float3 takes 16 bytes, packed_float3 12; a float3x3 is three 16-byte columns; half is 2 bytes.
  std::string src = R"(#include <metal_stdlib>
using namespace metal;
struct B
{
    float3 v;
    packed_float3 p;
    float s;
    float3x3 m;
    half2 h;
    short k;
};
struct o { float4 c [[color(0)]]; };
fragment o fmain(constant B& b [[buffer(0)]])
{
    o out = {};
    out.c = float4(b.v.z + b.p.x, b.p.z + b.s, b.m[2].y + float(b.h.y), float(b.k));
    return out;
}
)";
  std::string error;
  auto p = mslhost::compileEntryPoint(src, "fmain", error);
  ASSERT_NE(p, nullptr) << error;
  // The offsets are v at 0, p at 16, s at 28, m at 32, h at 80 and k at 84. That ends at 86, and
  // the 16-byte alignment of float3 rounds the struct up to 96.
  uint8_t bytes[96] = {};
  // Takes a byte offset and copies with memcpy, which avoids writing a float through a cast byte
  // pointer.
  auto putf = [&](size_t at, float v) { std::memcpy(bytes + at, &v, 4); };
  putf(8, 1.5f);    // v.z
  putf(16, 2.0f);   // p.x (offset 16: after the 16-byte float3)
  putf(24, 3.0f);   // p.z
  // packed_float3 has no tail padding, so s follows directly at 16 + 12 = 28. With a padded float3
  // it would be at 32.
  putf(28, 0.5f);   // s
  // Skips two whole 16-byte columns and one float: 32 + 32 + 4 = 68. Columns packed to 12 bytes
  // would put this value in the wrong element.
  putf(32 + 2 * 16 + 4, 7.0f);  // m[2].y
  uint16_t half2v[2] = {0x3C00, 0x4000};  // (1, 2)
  std::memcpy(bytes + 80, half2v, 4);
  // Negative on purpose of the check below: a short read without sign extension would arrive as
  // 65533.
  int16_t k = -3;
  std::memcpy(bytes + 84, &k, 2);
  std::vector<mslhost::Slot> frame = p->frameTemplate;
  p->bindBuffer(p->buffers.at(0), frame.data(), bytes, sizeof(bytes));
  mslhost::Resources res;
  mslhost::Context ctx{frame.data(), &res};
  ASSERT_TRUE(p->run(ctx));
  int s = p->outputs.at(0).slot;
  // v.z + p.x = 1.5 + 2. The values in this test are exactly representable in binary, so plain
  // equality is enough here.
  EXPECT_EQ(frame[s].f, 3.5f);
  EXPECT_EQ(frame[s + 1].f, 3.5f);
  // m[2].y + h.y = 7 + 2, which covers both the column stride and the widening of a half to float.
  EXPECT_EQ(frame[s + 2].f, 9.0f);
  EXPECT_EQ(frame[s + 3].f, -3.0f);
  // A buffer shorter than the struct reads zeros past its end.
  std::vector<mslhost::Slot> frame2 = p->frameTemplate;
  // The first 20 bytes still hold v and p.x, so component 0 remains 3.5. p.z at 24 and s at 28 lie
  // beyond the end and read as zero, so component 1 becomes 0.
  p->bindBuffer(p->buffers.at(0), frame2.data(), bytes, 20);
  // A second context is needed because a context is tied to one frame; the empty resources can be
  // shared.
  mslhost::Context ctx2{frame2.data(), &res};
  ASSERT_TRUE(p->run(ctx2));
  EXPECT_EQ(frame2[s].f, 3.5f);
  EXPECT_EQ(frame2[s + 1].f, 0.0f);
}

// A runaway invocation ends after its budget of loop rounds, nested loops and loops of helpers counted
// together, and says so; a loop that ends by itself inside the budget is not cut.
TEST(MSLCompiler, LoopRoundsOfAnInvocationAreBounded) {
  struct Case {
    const char* name;
    const char* helpers;
    const char* body;
    // Whether the run is expected to hit the budget. The helper case needs one count for the
    // entire invocation: spin uses up the rounds, and the caller's endless loop must not receive a
    // new allowance. In the nested case the outer loop would restart the inner one forever if each
    // inner loop counted from zero.
    bool overran;
  } cases[] = {
      {"nested endless loops", "", "for (;;) { for (int i = 0; i >= 0; i++) { r.x += 1.0; } }", true},
      {"an endless loop in a helper, then one in the caller", "float spin(float v) { while (true) { v += 1.0; } return v; }\n",
       "r.x = spin(r.x); for (;;) { r.y += 1.0; }", true},
      {"a loop inside the budget", "", "for (int i = 0; i < 999; i++) { r.x += 1.0; }", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string src = std::string(kPrelude) + c.helpers +
                      "\nfragment fmain_out fmain(constant U& u [[buffer(0)]])\n{\n    fmain_out out = {};\n    float4 r = float4(0.0);\n" +
                      c.body + "\n    out.c = r;\n    return out;\n}\n";
    std::string error;
    auto p = mslhost::compileEntryPoint(src, "fmain", error);
    ASSERT_NE(p, nullptr) << error;
    // No buffer is bound, as none of these bodies reads u.
    std::vector<mslhost::Slot> frame = p->frameTemplate;
    mslhost::Resources res;
    mslhost::Context ctx{frame.data(), &res};
    // Must be set before run. With a budget of 1000, the last case stays inside it with its 999
    // rounds.
    ctx.maxLoopRounds = 1000;
    // The return value is ignored; the outcome is read from ctx.overran and ctx.loopRounds.
    p->run(ctx);
    EXPECT_EQ(ctx.overran, c.overran);
    // Leaves room for a count slightly past the budget while loops unwind, yet is far below the
    // roughly 2000 rounds that separate budgets for helper and caller would allow.
    EXPECT_LE(ctx.loopRounds, 1002u);
    if (!c.overran) {
      // Shows that every round really ran. Adding 1.0 is exact in float at this size, so equality
      // holds.
      EXPECT_EQ(frame[p->outputs.at(0).slot].f, 999.f);
    }
  }
}
