#pragma once
// Internal to the MSL compiler: the types it knows, and the nodes a compiled program is made of (values,
// operators, functions, statements, textures). Every node reads and writes fixed slots of the frame; addresses
// that depend on run-time indices are computed by the node that reads or writes them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "metal/MSLCompiler.h"

namespace mslhost {

struct TypeInfo;
using Type = const TypeInfo*;

struct Member {
  std::string name;
  Type type;
  int slot;        // offset in the struct's slots
  int byteOffset;  // offset in the struct's bytes (buffer layout)
  std::string attr;  // attribute text of a stage-in/out member ("attribute(0)", "user(locn0)", "position", ...)
  std::vector<std::string> extraAttrs;
};

enum class Kind : uint8_t { Void, Scalar, Vector, Matrix, Array, Struct, Texture, Sampler };

struct TypeInfo {
  Kind kind{Kind::Void};
  Scalar scalar{Scalar::Float};
  int byteWidth{4};  // of the scalar in memory: half/short 2, char/bool 1
  bool packed{false};
  int rows{1}, cols{1};  // vector: rows components; matrix: cols columns of rows
  Type elem{nullptr};
  int count{0};  // array length; 0 for a runtime-sized array
  std::vector<Member> members;
  TextureKind tex{TextureKind::Tex2D};
  std::string name;
  int slots{0};
  int size{0}, align{1};  // bytes in a buffer
  int components() const { return kind == Kind::Scalar ? 1 : kind == Kind::Vector ? rows : 0; }
  bool numeric() const { return kind == Kind::Scalar || kind == Kind::Vector; }
};

enum Flow : uint8_t { FlowNext, FlowBreak, FlowContinue, FlowReturn };

struct Node {
  virtual ~Node() = default;
  virtual Flow run(Context& c) const = 0;
};

// An index into an array, matrix column or vector component chosen at run time: clamped into its bounds
// so that a stray index reads inside the frame.
struct DynTerm {
  int indexSlot;
  Scalar indexScalar;
  int stride;
  int count;           // static bound; ignored when countSlot >= 0
  int countSlot{-1};   // run-time bound (runtime-sized arrays)
};

// A write past the length of a runtime-sized array (a buffer's bound bytes) is dropped, as the platform's
// bounds checks do, instead of landing on its last element.
inline bool pastRuntimeLength(const Context& c, const std::vector<DynTerm>& dyn) {
  for (const DynTerm& t : dyn) {
    if (t.countSlot < 0) continue;
    int64_t idx = t.indexScalar == Scalar::Int ? c.frame[t.indexSlot].i : static_cast<int64_t>(c.frame[t.indexSlot].u);
    if (idx < 0 || idx >= c.frame[t.countSlot].i) return true;
  }
  return false;
}

inline int dynAddress(const Context& c, int base, const std::vector<DynTerm>& dyn) {
  int addr = base;
  for (const DynTerm& t : dyn) {
    int64_t idx = t.indexScalar == Scalar::Int ? c.frame[t.indexSlot].i : static_cast<int64_t>(c.frame[t.indexSlot].u);
    int64_t n = t.countSlot >= 0 ? c.frame[t.countSlot].i : t.count;
    if (idx >= n) idx = n - 1;
    if (idx < 0) idx = 0;
    addr += static_cast<int>(idx) * t.stride;
  }
  return addr;
}

// ---- small numeric helpers

inline int32_t toInt(float f) {
  if (std::isnan(f)) return 0;
  if (f >= 2147483647.f) return INT32_MAX;
  if (f <= -2147483648.f) return INT32_MIN;
  return static_cast<int32_t>(f);
}
inline uint32_t toUInt(float f) {
  if (std::isnan(f) || f <= 0.f) return 0;
  if (f >= 4294967295.f) return UINT32_MAX;
  return static_cast<uint32_t>(f);
}

inline Slot convertSlot(Slot v, Scalar from, Scalar to) {
  Slot r{};
  if (from == to) return v;
  switch (to) {
    case Scalar::Float:
      r.f = from == Scalar::Int ? static_cast<float>(v.i) : static_cast<float>(v.u);
      break;
    case Scalar::Int:
      r.i = from == Scalar::Float ? toInt(v.f) : from == Scalar::Bool ? (v.u ? 1 : 0) : static_cast<int32_t>(v.u);
      break;
    case Scalar::UInt:
      r.u = from == Scalar::Float ? toUInt(v.f) : from == Scalar::Bool ? (v.u ? 1u : 0u) : static_cast<uint32_t>(v.i);
      break;
    case Scalar::Bool:
      r.u = from == Scalar::Float ? (v.f != 0.f) : (v.u != 0);
      break;
  }
  return r;
}

// ---- nodes

struct SeqNode : Node {
  std::vector<Node*> items;
  Flow run(Context& c) const override {
    for (Node* n : items) n->run(c);
    return FlowNext;
  }
};

struct CopyNode : Node {
  int dst{0}, src{0}, n{0};
  Flow run(Context& c) const override {
    std::memmove(c.frame + dst, c.frame + src, sizeof(Slot) * n);
    return FlowNext;
  }
};

struct FillNode : Node {
  int dst{0}, n{0};
  Flow run(Context& c) const override {
    std::memset(c.frame + dst, 0, sizeof(Slot) * n);
    return FlowNext;
  }
};

// dst[i] = convert(src[srcs[i]]).
struct GatherNode : Node {
  int dst;
  std::vector<int> srcs;
  std::vector<Scalar> from;
  Scalar to;
  Flow run(Context& c) const override {
    Slot tmp[64];
    size_t n = srcs.size();
    for (size_t i = 0; i < n; ++i) tmp[i] = convertSlot(c.frame[srcs[i]], from[i], to);
    std::memcpy(c.frame + dst, tmp, sizeof(Slot) * n);
    return FlowNext;
  }
};

// Reads n slots (or the listed components) at a run-time address into dst.
struct DynLoadNode : Node {
  int base;
  std::vector<DynTerm> dyn;
  std::vector<int> comps;  // empty: n contiguous slots
  int n, dst;
  Flow run(Context& c) const override {
    int a = dynAddress(c, base, dyn);
    if (comps.empty()) {
      std::memmove(c.frame + dst, c.frame + a, sizeof(Slot) * n);
    } else {
      for (size_t i = 0; i < comps.size(); ++i) c.frame[dst + i] = c.frame[a + comps[i]];
    }
    return FlowNext;
  }
};

struct StoreNode : Node {
  int base;
  std::vector<DynTerm> dyn;
  std::vector<int> comps;
  int n, src;
  Flow run(Context& c) const override {
    if (!dyn.empty() && pastRuntimeLength(c, dyn)) return FlowNext;
    int a = dyn.empty() ? base : dynAddress(c, base, dyn);
    if (comps.empty()) {
      std::memmove(c.frame + a, c.frame + src, sizeof(Slot) * n);
    } else {
      Slot tmp[16];
      for (size_t i = 0; i < comps.size(); ++i) tmp[i] = c.frame[src + i];
      for (size_t i = 0; i < comps.size(); ++i) c.frame[a + comps[i]] = tmp[i];
    }
    return FlowNext;
  }
};

struct ConvertNode : Node {
  int dst, src, n;
  bool broadcast;
  Scalar from, to;
  Flow run(Context& c) const override {
    for (int i = 0; i < n; ++i) c.frame[dst + i] = convertSlot(c.frame[src + (broadcast ? 0 : i)], from, to);
    return FlowNext;
  }
};

enum class BinOp : uint8_t { Add, Sub, Mul, Div, Mod, And, Or, Xor, Shl, Shr, Lt, Gt, Le, Ge, Eq, Ne, LAnd, LOr };

template <typename T>
inline T& ref(Slot& s);
template <>
inline float& ref<float>(Slot& s) { return s.f; }
template <>
inline int32_t& ref<int32_t>(Slot& s) { return s.i; }
template <>
inline uint32_t& ref<uint32_t>(Slot& s) { return s.u; }

// Fields of every binary node; sa and sb are 0 when the operand is a broadcast scalar, 1 otherwise.
struct BinBase : Node {
  int dst, a, b, n, sa, sb;
};

template <typename T, BinOp op>
struct BinNode : BinBase {
  Flow run(Context& c) const override {
    Slot* f = c.frame;
    Slot out[16];
    for (int i = 0; i < n; ++i) {
      T x = ref<T>(f[a + i * sa]);
      T y = ref<T>(f[b + i * sb]);
      Slot& r = out[i];
      // Integers wrap around as on the GPU: signed sums and products are made in unsigned arithmetic (a
      // signed overflow would be undefined here).
      using Wide = typename std::conditional<std::is_same<T, float>::value, float, uint32_t>::type;
      if constexpr (op == BinOp::Add) ref<T>(r) = static_cast<T>(static_cast<Wide>(x) + static_cast<Wide>(y));
      if constexpr (op == BinOp::Sub) ref<T>(r) = static_cast<T>(static_cast<Wide>(x) - static_cast<Wide>(y));
      if constexpr (op == BinOp::Mul) ref<T>(r) = static_cast<T>(static_cast<Wide>(x) * static_cast<Wide>(y));
      if constexpr (op == BinOp::Div) {
        if constexpr (std::is_same<T, float>::value) {
          r.f = x / y;
        } else if constexpr (std::is_same<T, int32_t>::value) {
          r.i = (y == 0 || (x == INT32_MIN && y == -1)) ? 0 : x / y;
        } else {
          r.u = y == 0 ? 0 : x / y;
        }
      }
      if constexpr (op == BinOp::Mod) {
        if constexpr (std::is_same<T, float>::value) {
          r.f = std::fmod(x, y);
        } else if constexpr (std::is_same<T, int32_t>::value) {
          r.i = (y == 0 || (x == INT32_MIN && y == -1)) ? 0 : x % y;
        } else {
          r.u = y == 0 ? 0 : x % y;
        }
      }
      if constexpr (!std::is_same<T, float>::value) {
        if constexpr (op == BinOp::And) ref<T>(r) = x & y;
        if constexpr (op == BinOp::Or) ref<T>(r) = x | y;
        if constexpr (op == BinOp::Xor) ref<T>(r) = x ^ y;
        if constexpr (op == BinOp::Shl) ref<T>(r) = static_cast<T>(static_cast<uint32_t>(x) << (static_cast<uint32_t>(y) & 31u));
        if constexpr (op == BinOp::Shr) ref<T>(r) = x >> (static_cast<uint32_t>(y) & 31u);
      }
      if constexpr (op == BinOp::Lt) r.u = x < y;
      if constexpr (op == BinOp::Gt) r.u = x > y;
      if constexpr (op == BinOp::Le) r.u = x <= y;
      if constexpr (op == BinOp::Ge) r.u = x >= y;
      if constexpr (op == BinOp::Eq) r.u = x == y;
      if constexpr (op == BinOp::Ne) r.u = x != y;
      if constexpr (op == BinOp::LAnd) r.u = (x != 0) && (y != 0);
      if constexpr (op == BinOp::LOr) r.u = (x != 0) || (y != 0);
    }
    std::memcpy(f + dst, out, sizeof(Slot) * n);
    return FlowNext;
  }
};

template <typename T>
BinBase* makeBinT(BinOp op) {
  switch (op) {
    case BinOp::Add: return new BinNode<T, BinOp::Add>();
    case BinOp::Sub: return new BinNode<T, BinOp::Sub>();
    case BinOp::Mul: return new BinNode<T, BinOp::Mul>();
    case BinOp::Div: return new BinNode<T, BinOp::Div>();
    case BinOp::Mod: return new BinNode<T, BinOp::Mod>();
    case BinOp::And: return new BinNode<T, BinOp::And>();
    case BinOp::Or: return new BinNode<T, BinOp::Or>();
    case BinOp::Xor: return new BinNode<T, BinOp::Xor>();
    case BinOp::Shl: return new BinNode<T, BinOp::Shl>();
    case BinOp::Shr: return new BinNode<T, BinOp::Shr>();
    case BinOp::Lt: return new BinNode<T, BinOp::Lt>();
    case BinOp::Gt: return new BinNode<T, BinOp::Gt>();
    case BinOp::Le: return new BinNode<T, BinOp::Le>();
    case BinOp::Ge: return new BinNode<T, BinOp::Ge>();
    case BinOp::Eq: return new BinNode<T, BinOp::Eq>();
    case BinOp::Ne: return new BinNode<T, BinOp::Ne>();
    case BinOp::LAnd: return new BinNode<T, BinOp::LAnd>();
    case BinOp::LOr: return new BinNode<T, BinOp::LOr>();
  }
  return nullptr;
}


enum class UnOp : uint8_t { Neg, Not, BitNot };
struct UnaryNode : Node {
  int dst, src, n;
  UnOp op;
  Scalar s;
  Flow run(Context& c) const override {
    for (int i = 0; i < n; ++i) {
      Slot v = c.frame[src + i];
      Slot& r = c.frame[dst + i];
      switch (op) {
        case UnOp::Neg:
          if (s == Scalar::Float)
            r.f = -v.f;
          else
            r.u = 0u - v.u;
          break;
        case UnOp::Not: r.u = v.u ? 0u : 1u; break;
        case UnOp::BitNot: r.u = ~v.u; break;
      }
    }
    return FlowNext;
  }
};

// Component-wise float functions of one to three arguments (each may be a broadcast scalar).
struct Math1Node : Node {
  float (*fn)(float);
  int dst, a, n;
  Flow run(Context& c) const override {
    for (int i = 0; i < n; ++i) c.frame[dst + i].f = fn(c.frame[a + i].f);
    return FlowNext;
  }
};
struct Math2Node : Node {
  float (*fn)(float, float);
  int dst, a, b, n, sa, sb;
  Flow run(Context& c) const override {
    Slot out[16];
    for (int i = 0; i < n; ++i) out[i].f = fn(c.frame[a + i * sa].f, c.frame[b + i * sb].f);
    std::memcpy(c.frame + dst, out, sizeof(Slot) * n);
    return FlowNext;
  }
};
struct Math3Node : Node {
  float (*fn)(float, float, float);
  int dst, a, b, d, n, sa, sb, sd;
  Flow run(Context& c) const override {
    Slot out[16];
    for (int i = 0; i < n; ++i) out[i].f = fn(c.frame[a + i * sa].f, c.frame[b + i * sb].f, c.frame[d + i * sd].f);
    std::memcpy(c.frame + dst, out, sizeof(Slot) * n);
    return FlowNext;
  }
};

enum class IntFn : uint8_t { Abs, Min, Max, Clamp };
struct IntMathNode : Node {
  IntFn fn;
  bool isSigned;
  int dst, a, b, d, n, sa, sb, sd;
  Flow run(Context& c) const override {
    Slot out[16];
    for (int i = 0; i < n; ++i) {
      Slot x = c.frame[a + i * sa];
      Slot y = b >= 0 ? c.frame[b + i * sb] : Slot{};
      Slot z = d >= 0 ? c.frame[d + i * sd] : Slot{};
      if (isSigned) {
        switch (fn) {
          case IntFn::Abs: out[i].i = x.i < 0 ? static_cast<int32_t>(0u - x.u) : x.i; break;
          case IntFn::Min: out[i].i = std::min(x.i, y.i); break;
          case IntFn::Max: out[i].i = std::max(x.i, y.i); break;
          case IntFn::Clamp: out[i].i = std::min(std::max(x.i, y.i), z.i); break;
        }
      } else {
        switch (fn) {
          case IntFn::Abs: out[i].u = x.u; break;
          case IntFn::Min: out[i].u = std::min(x.u, y.u); break;
          case IntFn::Max: out[i].u = std::max(x.u, y.u); break;
          case IntFn::Clamp: out[i].u = std::min(std::max(x.u, y.u), z.u); break;
        }
      }
    }
    std::memcpy(c.frame + dst, out, sizeof(Slot) * n);
    return FlowNext;
  }
};

enum class GeoFn : uint8_t { Dot, Length, Distance, Normalize, Cross, Reflect, Refract, FaceForward, Any, All, Determinant, Transpose };
struct GeoNode : Node {
  GeoFn fn;
  int dst, a, b, d, n;  // n: components (or matrix side)
  Flow run(Context& c) const override {
    Slot* f = c.frame;
    switch (fn) {
      case GeoFn::Dot: {
        float s = 0;
        for (int i = 0; i < n; ++i) s += f[a + i].f * f[b + i].f;
        f[dst].f = s;
        break;
      }
      case GeoFn::Length: {
        float s = 0;
        for (int i = 0; i < n; ++i) s += f[a + i].f * f[a + i].f;
        f[dst].f = std::sqrt(s);
        break;
      }
      case GeoFn::Distance: {
        float s = 0;
        for (int i = 0; i < n; ++i) {
          float t = f[a + i].f - f[b + i].f;
          s += t * t;
        }
        f[dst].f = std::sqrt(s);
        break;
      }
      case GeoFn::Normalize: {
        float s = 0;
        for (int i = 0; i < n; ++i) s += f[a + i].f * f[a + i].f;
        float k = 1.f / std::sqrt(s);
        for (int i = 0; i < n; ++i) f[dst + i].f = f[a + i].f * k;
        break;
      }
      case GeoFn::Cross: {
        float x0 = f[a].f, x1 = f[a + 1].f, x2 = f[a + 2].f, y0 = f[b].f, y1 = f[b + 1].f, y2 = f[b + 2].f;
        f[dst].f = x1 * y2 - x2 * y1;
        f[dst + 1].f = x2 * y0 - x0 * y2;
        f[dst + 2].f = x0 * y1 - x1 * y0;
        break;
      }
      case GeoFn::Reflect: {  // i - 2 dot(n, i) n
        float s = 0;
        for (int i = 0; i < n; ++i) s += f[a + i].f * f[b + i].f;
        float out[4];
        for (int i = 0; i < n; ++i) out[i] = f[a + i].f - 2.f * s * f[b + i].f;
        for (int i = 0; i < n; ++i) f[dst + i].f = out[i];
        break;
      }
      case GeoFn::Refract: {
        float eta = f[d].f, s = 0;
        for (int i = 0; i < n; ++i) s += f[a + i].f * f[b + i].f;
        float k = 1.f - eta * eta * (1.f - s * s);
        float out[4];
        for (int i = 0; i < n; ++i) out[i] = k < 0 ? 0.f : eta * f[a + i].f - (eta * s + std::sqrt(k)) * f[b + i].f;
        for (int i = 0; i < n; ++i) f[dst + i].f = out[i];
        break;
      }
      case GeoFn::FaceForward: {  // faceforward(n, i, nref): dot(nref, i) < 0 ? n : -n
        float s = 0;
        for (int i = 0; i < n; ++i) s += f[d + i].f * f[b + i].f;
        float out[4];
        for (int i = 0; i < n; ++i) out[i] = s < 0 ? f[a + i].f : -f[a + i].f;
        for (int i = 0; i < n; ++i) f[dst + i].f = out[i];
        break;
      }
      case GeoFn::Any: {
        uint32_t r = 0;
        for (int i = 0; i < n; ++i) r |= f[a + i].u ? 1u : 0u;
        f[dst].u = r;
        break;
      }
      case GeoFn::All: {
        uint32_t r = 1;
        for (int i = 0; i < n; ++i) r &= f[a + i].u ? 1u : 0u;
        f[dst].u = r;
        break;
      }
      case GeoFn::Determinant: {
        auto m = [&](int col, int row) { return f[a + col * n + row].f; };
        float r;
        if (n == 2) {
          r = m(0, 0) * m(1, 1) - m(1, 0) * m(0, 1);
        } else if (n == 3) {
          r = m(0, 0) * (m(1, 1) * m(2, 2) - m(2, 1) * m(1, 2)) - m(1, 0) * (m(0, 1) * m(2, 2) - m(2, 1) * m(0, 2)) +
              m(2, 0) * (m(0, 1) * m(1, 2) - m(1, 1) * m(0, 2));
        } else {
          r = 0;
          for (int k = 0; k < 4; ++k) {  // cofactor expansion along column 0
            int rs[3], q = 0;
            for (int row = 0; row < 4; ++row)
              if (row != k) rs[q++] = row;
            float minor = m(1, rs[0]) * (m(2, rs[1]) * m(3, rs[2]) - m(3, rs[1]) * m(2, rs[2])) -
                          m(2, rs[0]) * (m(1, rs[1]) * m(3, rs[2]) - m(3, rs[1]) * m(1, rs[2])) +
                          m(3, rs[0]) * (m(1, rs[1]) * m(2, rs[2]) - m(2, rs[1]) * m(1, rs[2]));
            r += ((k & 1) ? -1.f : 1.f) * m(0, k) * minor;
          }
        }
        f[dst].f = r;
        break;
      }
      case GeoFn::Transpose: {  // a: cols b x rows d; result d columns of b rows
        Slot out[16];
        for (int col = 0; col < b; ++col)
          for (int row = 0; row < d; ++row) out[row * b + col] = f[a + col * d + row];
        std::memcpy(f + dst, out, sizeof(Slot) * b * d);
        break;
      }
    }
    return FlowNext;
  }
};

// Matrix products. A matrix of C columns of R rows sits column after column.
struct MatMulNode : Node {
  int dst, a, b;
  int aCols, aRows, bCols;  // a is aCols x aRows (vector: aCols 1 for a column vector); b has aCols rows
  Flow run(Context& c) const override {
    Slot* f = c.frame;
    Slot out[16];
    for (int j = 0; j < bCols; ++j)
      for (int i = 0; i < aRows; ++i) {
        float s = 0;
        for (int k = 0; k < aCols; ++k) s += f[a + k * aRows + i].f * f[b + j * aCols + k].f;
        out[j * aRows + i].f = s;
      }
    std::memcpy(f + dst, out, sizeof(Slot) * aRows * bCols);
    return FlowNext;
  }
};

// vector * matrix: row vector times matrix.
struct VecMatNode : Node {
  int dst, v, m, cols, rows;
  Flow run(Context& c) const override {
    Slot* f = c.frame;
    Slot out[4];
    for (int j = 0; j < cols; ++j) {
      float s = 0;
      for (int k = 0; k < rows; ++k) s += f[v + k].f * f[m + j * rows + k].f;
      out[j].f = s;
    }
    std::memcpy(f + dst, out, sizeof(Slot) * cols);
    return FlowNext;
  }
};

// select(a, b, cond) and cond ? a : b over vectors: component-wise, both sides evaluated.
struct SelectNode : Node {
  int dst, a, b, cond, n, sa, sb, sc;
  Flow run(Context& c) const override {
    Slot out[16];
    for (int i = 0; i < n; ++i) out[i] = c.frame[cond + i * sc].u ? c.frame[b + i * sb] : c.frame[a + i * sa];
    std::memcpy(c.frame + dst, out, sizeof(Slot) * n);
    return FlowNext;
  }
};

// cond ? x : y with a scalar condition: only the chosen side runs.
struct TernaryNode : Node {
  Node* cond;
  int condSlot;
  Node *x, *y;
  int xs, ys, dst, n;
  Flow run(Context& c) const override {
    if (cond) cond->run(c);
    if (c.frame[condSlot].u) {
      if (x) x->run(c);
      std::memmove(c.frame + dst, c.frame + xs, sizeof(Slot) * n);
    } else {
      if (y) y->run(c);
      std::memmove(c.frame + dst, c.frame + ys, sizeof(Slot) * n);
    }
    return FlowNext;
  }
};

struct ShortCircuitNode : Node {
  bool isAnd;
  Node *a, *b;
  int as, bs, dst;
  Flow run(Context& c) const override {
    if (a) a->run(c);
    bool v = c.frame[as].u != 0;
    if (v != isAnd) {
      c.frame[dst].u = v;
      return FlowNext;
    }
    if (b) b->run(c);
    c.frame[dst].u = c.frame[bs].u != 0;
    return FlowNext;
  }
};

struct AsTypeNode : Node {  // bit casts keep the slot bits; only widths of 32 bits are supported
  int dst, src, n;
  Flow run(Context& c) const override {
    std::memmove(c.frame + dst, c.frame + src, sizeof(Slot) * n);
    return FlowNext;
  }
};

// ---- statements

struct BlockNode : Node {
  std::vector<Node*> items;
  Flow run(Context& c) const override {
    for (Node* n : items) {
      Flow fl = n->run(c);
      if (fl != FlowNext) return fl;
      if (c.discarded) return FlowReturn;
    }
    return FlowNext;
  }
};

struct IfNode : Node {
  Node* cond;
  int condSlot;
  Node *then, *otherwise;
  Flow run(Context& c) const override {
    if (cond) cond->run(c);
    if (c.frame[condSlot].u) return then ? then->run(c) : FlowNext;
    return otherwise ? otherwise->run(c) : FlowNext;
  }
};

struct LoopNode : Node {
  Node* cond;  // null: no test
  int condSlot{-1};
  Node* body;
  Node* step;
  bool testFirst{true};
  Flow run(Context& c) const override {
    for (;;) {
      if (++c.loopRounds > c.maxLoopRounds) {
        c.overran = true;
        return FlowReturn;
      }
      if (testFirst && condSlot >= 0) {
        if (cond) cond->run(c);
        if (!c.frame[condSlot].u) break;
      }
      Flow fl = body ? body->run(c) : FlowNext;
      if (fl == FlowBreak) break;
      if (fl == FlowReturn) return fl;
      if (c.discarded) return FlowReturn;
      if (step) step->run(c);
      if (!testFirst && condSlot >= 0) {
        if (cond) cond->run(c);
        if (!c.frame[condSlot].u) break;
      }
    }
    return FlowNext;
  }
};

struct SwitchNode : Node {
  Node* value;
  int valueSlot;
  std::vector<std::pair<int32_t, size_t>> cases;  // value, first statement
  long defaultAt{-1};
  std::vector<Node*> body;
  Flow run(Context& c) const override {
    if (value) value->run(c);
    int32_t v = c.frame[valueSlot].i;
    long start = defaultAt;
    for (const auto& cs : cases)
      if (cs.first == v) start = static_cast<long>(cs.second);
    if (start < 0) return FlowNext;
    for (size_t i = static_cast<size_t>(start); i < body.size(); ++i) {
      Flow fl = body[i]->run(c);
      if (fl == FlowBreak) return FlowNext;
      if (fl != FlowNext) return fl;
      if (c.discarded) return FlowReturn;
    }
    return FlowNext;
  }
};

struct FlowNode : Node {
  Flow flow;
  Node* value{nullptr};  // return value code and copy
  explicit FlowNode(Flow f) : flow(f) {}
  Flow run(Context& c) const override {
    if (value) value->run(c);
    return flow;
  }
};

struct FlowNodeBreak : FlowNode {
  FlowNodeBreak() : FlowNode(FlowBreak) {}
};
struct FlowNodeContinue : FlowNode {
  FlowNodeContinue() : FlowNode(FlowContinue) {}
};
struct FlowNodeReturn : FlowNode {
  FlowNodeReturn() : FlowNode(FlowReturn) {}
};

struct DiscardNode : Node {
  Flow run(Context& c) const override {
    c.discarded = true;
    return FlowReturn;
  }
};

// An inlined call: arguments into the callee's parameters, its body, back to the caller.
struct CallNode : Node {
  Node* args;
  Node* body;
  Node* after;  // copies out of reference parameters
  Flow run(Context& c) const override {
    if (args) args->run(c);
    if (body) body->run(c);
    if (after) after->run(c);
    return FlowNext;
  }
};

// ---- kernels

// An atomic read-modify-write of one integer slot. The threads of a dispatch run one at a time and switch
// only at barriers, so the plain read and write are atomic; the operation returns the value before it.
struct AtomicNode : Node {
  enum Op { Load, Store, Exchange, Add, Sub, And, Or, Xor, Min, Max, CompareExchange } op;
  bool isSigned{false};
  int base;
  std::vector<DynTerm> dyn;
  int value{-1};  // operand (the desired value of a compare-exchange)
  int expectedBase{-1};  // compare-exchange: the expected value's place, updated with the found value
  std::vector<DynTerm> expectedDyn;
  int dst{-1};
  Flow run(Context& c) const override {
    Slot old{};
    const bool dropped = !dyn.empty() && pastRuntimeLength(c, dyn);  // past a buffer's length: no access
    Slot* at = dropped ? nullptr : c.frame + (dyn.empty() ? base : dynAddress(c, base, dyn));
    if (at) old = *at;
    const Slot v = value >= 0 ? c.frame[value] : Slot{};
    Slot r = old;
    switch (op) {
      case Load: break;
      case Store:
      case Exchange: r = v; break;
      case Add: r.u = old.u + v.u; break;
      case Sub: r.u = old.u - v.u; break;
      case And: r.u = old.u & v.u; break;
      case Or: r.u = old.u | v.u; break;
      case Xor: r.u = old.u ^ v.u; break;
      case Min:
        if (isSigned) r.i = std::min(old.i, v.i);
        else r.u = std::min(old.u, v.u);
        break;
      case Max:
        if (isSigned) r.i = std::max(old.i, v.i);
        else r.u = std::max(old.u, v.u);
        break;
      case CompareExchange: {
        Slot* e = c.frame + (expectedDyn.empty() ? expectedBase : dynAddress(c, expectedBase, expectedDyn));
        const bool same = at && old.u == e->u;
        if (same) r = v;
        else if (at) *e = old;
        if (at) *at = r;
        c.frame[dst].u = same ? 1u : 0u;
        return FlowNext;
      }
    }
    if (at && op != Load) *at = r;
    if (dst >= 0) c.frame[dst] = old;
    return FlowNext;
  }
};

// threadgroup_barrier: hands over to the other threads of the group until each has reached a barrier.
struct BarrierNode : Node {
  Flow run(Context& c) const override {
    if (c.barrier) c.barrier(c.barrierData);
    return FlowNext;
  }
};

// ---- textures

struct TextureNode : Node {
  enum Op { Sample, SampleCompare, Read, Write, Width, Height, Depth, MipLevels, ArraySize } op;
  int tex, sampler{-1};
  TextureKind kind;
  Scalar scalar;
  int coord{-1}, coordCount{0};
  Scalar coordScalar{Scalar::Float};
  int array{-1};
  Scalar arrayScalar{Scalar::Float};
  int lod{-1};
  Scalar lodScalar{Scalar::Float};
  bool bias{false};
  int offset{-1};
  int compare{-1};
  int value{-1};  // write: the texel, four components of the texture's scalar kind
  int dst;
  int outCount{4};
  Flow run(Context& c) const override;
};

}  // namespace mslhost
