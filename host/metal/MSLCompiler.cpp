#include "metal/MSLCompiler.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>
#include <unordered_map>

#include "metal/MSLNodes.h"
#include "metal/MTLPixelFormat.h"
#include "metal/MTLResource.h"

namespace mslhost {

namespace {

// Unsupported or invalid source: caught by compileEntryPoint, never leaves the compiler.
struct CompileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string& what) { throw CompileError(what); }

// ---- tokens

enum class Tok : uint8_t { Ident, Int, Float, Punct, End };

struct Token {
  Tok kind;
  std::string text;
  int line;
  // Numeric literals.
  double fvalue{0};
  uint64_t ivalue{0};
  char suffix{0};  // 'u' unsigned, 'h' half, 'f' float
};

std::vector<Token> tokenize(const std::string& s) {
  std::vector<Token> out;
  size_t i = 0, n = s.size();
  int line = 1;
  static const char* kPuncts[] = {"<<=", ">>=", "::", "++", "--", "&&", "||", "==", "!=", "<=", ">=", "+=", "-=",
                                  "*=",  "/=",  "%=", "&=", "|=", "^=", "<<", ">>", "->"};
  while (i < n) {
    char c = s[i];
    if (c == '\n') {
      ++line;
      ++i;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && s[i + 1] == '/') {
      while (i < n && s[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      i += 2;
      while (i + 1 < n && !(s[i] == '*' && s[i + 1] == '/')) {
        if (s[i] == '\n') ++line;
        ++i;
      }
      i += 2;
      continue;
    }
    if (c == '#') {  // preprocessor lines: #include, #pragma; continuation lines too
      while (i < n && s[i] != '\n') {
        if (s[i] == '\\' && i + 1 < n && s[i + 1] == '\n') {
          ++line;
          i += 2;
          continue;
        }
        ++i;
      }
      continue;
    }
    Token t{Tok::Punct, "", line};
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t j = i;
      while (j < n && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_')) ++j;
      t.kind = Tok::Ident;
      t.text = s.substr(i, j - i);
      i = j;
    } else if (std::isdigit(static_cast<unsigned char>(c)) || (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      size_t j = i;
      bool isFloat = false;
      if (c == '0' && j + 1 < n && (s[j + 1] == 'x' || s[j + 1] == 'X')) {
        j += 2;
        while (j < n && std::isxdigit(static_cast<unsigned char>(s[j]))) ++j;
        t.ivalue = std::strtoull(s.substr(i + 2, j - i - 2).c_str(), nullptr, 16);
      } else {
        while (j < n && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
        if (j < n && s[j] == '.') {
          isFloat = true;
          ++j;
          while (j < n && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
        }
        if (j < n && (s[j] == 'e' || s[j] == 'E')) {
          isFloat = true;
          ++j;
          if (j < n && (s[j] == '+' || s[j] == '-')) ++j;
          while (j < n && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
        }
        std::string num = s.substr(i, j - i);
        if (isFloat)
          t.fvalue = std::strtod(num.c_str(), nullptr);
        else
          t.ivalue = std::strtoull(num.c_str(), nullptr, 10);
      }
      while (j < n && std::isalpha(static_cast<unsigned char>(s[j]))) {
        char sx = static_cast<char>(std::tolower(static_cast<unsigned char>(s[j])));
        if (sx == 'f' || sx == 'h') {
          if (!isFloat) {
            isFloat = true;
            t.fvalue = static_cast<double>(t.ivalue);
          }
          t.suffix = sx;
        } else if (sx == 'u') {
          t.suffix = 'u';
        } else if (sx != 'l') {
          fail("line " + std::to_string(line) + ": bad numeric suffix");
        }
        ++j;
      }
      t.kind = isFloat ? Tok::Float : Tok::Int;
      t.text = s.substr(i, j - i);
      i = j;
    } else {
      bool matched = false;
      for (const char* p : kPuncts) {
        size_t len = std::strlen(p);
        if (s.compare(i, len, p) == 0) {
          t.text = p;
          i += len;
          matched = true;
          break;
        }
      }
      if (!matched) {
        if (c == '"' || c == '\'') fail("line " + std::to_string(line) + ": string literals are not supported");
        t.text = std::string(1, c);
        ++i;
      }
    }
    out.push_back(std::move(t));
  }
  out.push_back(Token{Tok::End, "", line});
  return out;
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

Slot convertSlot(Slot v, Scalar from, Scalar to) {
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
      if constexpr (op == BinOp::Add) ref<T>(r) = static_cast<T>(x + y);
      if constexpr (op == BinOp::Sub) ref<T>(r) = static_cast<T>(x - y);
      if constexpr (op == BinOp::Mul) ref<T>(r) = static_cast<T>(x * y);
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

// ---- textures

struct TextureNode : Node {
  enum Op { Sample, SampleCompare, Read, Width, Height, Depth, MipLevels, ArraySize } op;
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
  int dst;
  int outCount{4};
  Flow run(Context& c) const override;
};

}  // namespace

namespace {

// ---- compiler

struct Expr {
  Type type{nullptr};
  Node* code{nullptr};
  int loc{-1};
  // An addressable place: base plus run-time terms, optionally a swizzle of components.
  bool place{false};
  int base{0};
  std::vector<DynTerm> dyn;
  std::vector<int> comps;
  bool writable{false};
  // Resources named by the expression.
  int texArg{-1};
  int samplerArg{-1};
  // A literal (or a folded constant) whose value is known.
  bool isConst{false};
  Slot cval{};
  // Texture method options parsed as arguments: level(x), bias(x), gradient...(...).
  int option{0};  // 1 level, 2 bias, 3 gradient, 4 min_lod_clamp
};

struct Param {
  Type type;
  std::string name;
  bool ref{false}, isConst{false}, pointer{false};
  std::string space;  // constant, device, thread, threadgroup
  std::vector<std::string> attrs;
};

struct FuncDecl {
  std::string name;
  std::string stage;  // "vertex", "fragment", "kernel" or empty
  Type ret;
  std::vector<Param> params;
  size_t bodyStart{0}, bodyEnd{0};
};

struct TypeRef {
  Type type{nullptr};
  bool ref{false}, pointer{false}, isConst{false};
  std::string space;
};

struct Builtin;

struct Compiler {
  std::vector<Token> toks;
  size_t pos{0};
  Program* prog{nullptr};
  std::map<std::string, Type> typeNames;
  std::map<std::string, FuncDecl> functions;
  std::map<std::string, std::string> templateHelpers;  // SPIRV-Cross helper templates we know by name
  std::vector<std::unordered_map<std::string, Expr>> scopes;
  struct ReturnTarget {
    Type type;
    int slot;
  };
  std::vector<ReturnTarget> returns;
  int inlineDepth{0};
  bool fragmentStage{false};

  // -- tokens
  const Token& peek(size_t k = 0) const { return toks[std::min(pos + k, toks.size() - 1)]; }
  bool is(const char* t, size_t k = 0) const {
    const Token& x = peek(k);
    return (x.kind == Tok::Punct || x.kind == Tok::Ident) && x.text == t;
  }
  bool accept(const char* t) {
    if (is(t)) {
      ++pos;
      return true;
    }
    return false;
  }
  std::string where() const { return "line " + std::to_string(peek().line); }
  void expect(const char* t) {
    if (!accept(t)) fail(where() + ": expected '" + std::string(t) + "' near '" + peek().text + "'");
  }
  std::string ident() {
    if (peek().kind != Tok::Ident) fail(where() + ": expected a name near '" + peek().text + "'");
    return toks[pos++].text;
  }
  // Skips a balanced group starting at an opening bracket.
  void skipGroup() {
    std::string open = peek().text;
    std::string close = open == "(" ? ")" : open == "[" ? "]" : open == "{" ? "}" : ">";
    int depth = 0;
    do {
      if (peek().kind == Tok::End) fail("unbalanced brackets");
      if (peek().text == open) ++depth;
      if (peek().text == close) --depth;
      ++pos;
    } while (depth > 0);
  }

  // -- frame
  int alloc(int n) {
    int at = static_cast<int>(prog->frameTemplate.size());
    prog->frameTemplate.resize(prog->frameTemplate.size() + std::max(n, 1));
    if (prog->frameTemplate.size() > (1u << 20)) fail("the program needs too large a frame");
    return at;
  }
  template <typename T>
  T* mk() {
    T* n = new T();
    prog->nodes.emplace_back(n);
    return n;
  }
  Node* join(Node* a, Node* b) {
    if (!a) return b;
    if (!b) return a;
    auto* s = mk<SeqNode>();
    if (auto* sa = dynamic_cast<SeqNode*>(a)) s->items = sa->items; else s->items.push_back(a);
    if (auto* sb = dynamic_cast<SeqNode*>(b)) s->items.insert(s->items.end(), sb->items.begin(), sb->items.end());
    else s->items.push_back(b);
    return s;
  }

  // -- types
  Type own(TypeInfo t) {
    prog->types.emplace_back(new TypeInfo(std::move(t)));
    return prog->types.back().get();
  }
  std::map<std::tuple<int, int, int, int, bool>, Type> numericCache;
  Type numeric(Scalar s, int rows, int cols = 1, int width = 4, bool packed = false) {
    auto key = std::make_tuple(static_cast<int>(s), rows, cols, width, packed);
    auto it = numericCache.find(key);
    if (it != numericCache.end()) return it->second;
    TypeInfo t;
    t.kind = cols > 1 ? Kind::Matrix : rows > 1 ? Kind::Vector : Kind::Scalar;
    t.scalar = s;
    t.byteWidth = width;
    t.rows = rows;
    t.cols = cols;
    t.packed = packed;
    t.slots = rows * cols;
    int vecSize = packed ? rows * width : (rows == 3 ? 4 : rows) * width;
    int vecAlign = packed ? width : vecSize;
    t.size = vecSize * cols;
    t.align = vecAlign;
    Type r = own(t);
    numericCache[key] = r;
    return r;
  }
  Type scalarT(Scalar s) { return numeric(s, 1); }
  Type boolT() { return numeric(Scalar::Bool, 1, 1, 1); }
  Type vecOf(Scalar s, int n) { return numeric(s, n, 1, s == Scalar::Bool ? 1 : 4); }
  Type arrayOf(Type e, int count) {
    TypeInfo t;
    t.kind = Kind::Array;
    t.elem = e;
    t.count = count;
    t.slots = e->slots * std::max(count, 1);
    int stride = (e->size + e->align - 1) / e->align * e->align;
    t.size = stride * std::max(count, 1);
    t.align = e->align;
    return own(t);
  }

  void initTypes() {
    struct Base {
      const char* name;
      Scalar s;
      int width;
    };
    const Base bases[] = {{"float", Scalar::Float, 4}, {"half", Scalar::Float, 2},  {"int", Scalar::Int, 4},
                          {"uint", Scalar::UInt, 4},   {"short", Scalar::Int, 2},   {"ushort", Scalar::UInt, 2},
                          {"char", Scalar::Int, 1},    {"uchar", Scalar::UInt, 1},  {"bool", Scalar::Bool, 1}};
    for (const Base& b : bases) {
      typeNames[b.name] = numeric(b.s, 1, 1, b.width);
      for (int n = 2; n <= 4; ++n) {
        typeNames[std::string(b.name) + std::to_string(n)] = numeric(b.s, n, 1, b.width);
        typeNames[std::string("packed_") + b.name + std::to_string(n)] = numeric(b.s, n, 1, b.width, true);
      }
      if (b.s == Scalar::Float)
        for (int c = 2; c <= 4; ++c)
          for (int r = 2; r <= 4; ++r)
            typeNames[std::string(b.name) + std::to_string(c) + "x" + std::to_string(r)] = numeric(b.s, r, c, b.width);
    }
    typeNames["uint32_t"] = typeNames["uint"];
    typeNames["int32_t"] = typeNames["int"];
    typeNames["size_t"] = typeNames["uint"];
    TypeInfo v;
    v.kind = Kind::Void;
    typeNames["void"] = own(v);
    TypeInfo smp;
    smp.kind = Kind::Sampler;
    typeNames["sampler"] = own(smp);
    templateHelpers["spvMod"] = "mod";
  }

  bool isQualifier(const std::string& t) const {
    return t == "const" || t == "constant" || t == "device" || t == "thread" || t == "threadgroup" || t == "static" ||
           t == "inline" || t == "constexpr" || t == "volatile" || t == "metal" || t == "__attribute__" ||
           t == "ray_data" || t == "object_data";
  }
  bool isTextureName(const std::string& t) const {
    return t == "texture1d" || t == "texture2d" || t == "texture2d_array" || t == "texture3d" || t == "texturecube" ||
           t == "texturecube_array" || t == "texture2d_ms" || t == "depth2d" || t == "depth2d_array" ||
           t == "depthcube" || t == "texture1d_array" || t == "depth2d_ms" || t == "texture_buffer";
  }
  bool startsType(size_t k = 0) const {
    const Token& t = peek(k);
    if (t.kind != Tok::Ident) return false;
    return isQualifier(t.text) || typeNames.count(t.text) || isTextureName(t.text) || t.text == "spvUnsafeArray" ||
           t.text == "array";
  }

  TypeRef parseType() {
    TypeRef r;
    for (;;) {
      const std::string& t = peek().text;
      if (peek().kind != Tok::Ident) break;
      if (t == "metal" && is("::", 1)) {
        pos += 2;
        continue;
      }
      if (t == "__attribute__") {
        ++pos;
        skipGroup();
        continue;
      }
      if (t == "const") r.isConst = true;
      if (t == "constant" || t == "device" || t == "thread" || t == "threadgroup") r.space = t;
      if (t == "threadgroup") fail(where() + ": threadgroup memory is not supported");
      if (!isQualifier(t)) break;
      ++pos;
    }
    std::string name = ident();
    if (name == "spvUnsafeArray" || name == "array") fail(where() + ": " + name + " templates are not supported");
    if (isTextureName(name)) {
      TypeInfo t;
      t.kind = Kind::Texture;
      t.name = name;
      static const std::map<std::string, TextureKind> kinds = {
          {"texture1d", TextureKind::Tex1D},         {"texture2d", TextureKind::Tex2D},
          {"texture2d_array", TextureKind::Tex2DArray}, {"texture3d", TextureKind::Tex3D},
          {"texturecube", TextureKind::Cube},        {"texturecube_array", TextureKind::CubeArray},
          {"texture2d_ms", TextureKind::Tex2DMS},    {"depth2d", TextureKind::Depth2D},
          {"depth2d_array", TextureKind::Depth2DArray}, {"depthcube", TextureKind::DepthCube}};
      auto k = kinds.find(name);
      if (k == kinds.end()) fail(where() + ": " + name + " is not supported");
      t.tex = k->second;
      expect("<");
      std::string sc = ident();
      Type st = typeNames.count(sc) ? typeNames[sc] : nullptr;
      if (!st || st->kind != Kind::Scalar) fail(where() + ": bad texture component type");
      t.scalar = st->scalar;
      while (accept(",")) {
        ident();
        if (accept("::")) ident();
      }
      expect(">");
      r.type = own(t);
    } else {
      auto it = typeNames.find(name);
      if (it == typeNames.end()) fail(where() + ": unknown type " + name);
      r.type = it->second;
    }
    for (;;) {
      if (accept("&")) r.ref = true;
      else if (accept("*")) r.pointer = true;
      else if (is("const") || is("constant") || is("device") || is("thread")) ++pos;
      else break;
    }
    return r;
  }

  // [[a, b(c)]] lists; each entry as its text without spaces.
  std::vector<std::string> parseAttributes() {
    std::vector<std::string> out;
    while (is("[") && is("[", 1)) {
      pos += 2;
      std::string cur;
      int depth = 0;
      while (!(depth == 0 && is("]") && is("]", 1))) {
        if (peek().kind == Tok::End) fail("unterminated attribute");
        if (is("(")) ++depth;
        if (is(")")) --depth;
        if (depth == 0 && is(",")) {
          out.push_back(cur);
          cur.clear();
        } else {
          cur += peek().text;
        }
        ++pos;
      }
      pos += 2;
      if (!cur.empty()) out.push_back(cur);
    }
    return out;
  }

  void layoutStruct(TypeInfo& t) {
    int slot = 0, offset = 0, align = 1;
    for (Member& m : t.members) {
      m.slot = slot;
      slot += m.type->slots;
      int a = m.type->align;
      offset = (offset + a - 1) / a * a;
      m.byteOffset = offset;
      offset += m.type->size;
      align = std::max(align, a);
    }
    t.slots = slot;
    t.align = align;
    t.size = (offset + align - 1) / align * align;
  }

  int constInt() {
    Expr e = parseTernary();
    if (!e.isConst) fail(where() + ": array sizes must be constants");
    return e.type->scalar == Scalar::Int ? e.cval.i : static_cast<int>(e.cval.u);
  }

  Type arraySuffix(Type t) {
    std::vector<int> dims;
    while (is("[") && !is("[", 1)) {
      ++pos;
      dims.push_back(constInt());
      expect("]");
    }
    for (auto it = dims.rbegin(); it != dims.rend(); ++it) t = arrayOf(t, *it);
    return t;
  }

  void parseStruct() {
    expect("struct");
    std::string name = ident();
    if (accept(";")) fail(where() + ": forward struct declarations are not supported");
    expect("{");
    TypeInfo t;
    t.kind = Kind::Struct;
    t.name = name;
    while (!accept("}")) {
      TypeRef tr = parseType();
      for (;;) {
        Member m;
        m.name = ident();
        m.type = arraySuffix(tr.type);
        std::vector<std::string> attrs = parseAttributes();
        if (!attrs.empty()) {
          m.attr = attrs[0];
          m.extraAttrs.assign(attrs.begin() + 1, attrs.end());
        }
        if (m.type->kind == Kind::Texture || m.type->kind == Kind::Sampler)
          fail(where() + ": argument buffers are not supported");
        t.members.push_back(m);
        if (!accept(",")) break;
      }
      expect(";");
    }
    accept(";");
    layoutStruct(t);
    typeNames[name] = own(t);
  }

  // -- scopes
  void push() { scopes.emplace_back(); }
  void pop() { scopes.pop_back(); }
  void declare(const std::string& name, Expr e) { scopes.back()[name] = std::move(e); }
  const Expr* lookup(const std::string& name) const {
    for (auto it = scopes.rbegin(); it != scopes.rend(); ++it) {
      auto f = it->find(name);
      if (f != it->end()) return &f->second;
    }
    return nullptr;
  }

  Expr placeAt(Type t, int base, bool writable) {
    Expr e;
    e.type = t;
    e.place = true;
    e.base = base;
    e.writable = writable;
    return e;
  }
  Expr value(Type t, int loc, Node* code = nullptr) {
    Expr e;
    e.type = t;
    e.loc = loc;
    e.code = code;
    return e;
  }
  Expr constant(Type t, Slot v) {
    int at = alloc(1);
    prog->frameTemplate[at] = v;
    Expr e = value(t, at);
    e.isConst = true;
    e.cval = v;
    return e;
  }

  // The value of an expression at a contiguous location.
  Expr rvalue(Expr e) {
    if (!e.place) return e;
    if (e.type->kind == Kind::Texture || e.type->kind == Kind::Sampler) return e;
    int n = e.comps.empty() ? e.type->slots : static_cast<int>(e.comps.size());
    Expr r = value(e.type, -1, e.code);
    if (!e.dyn.empty()) {
      auto* ld = mk<DynLoadNode>();
      ld->base = e.base;
      ld->dyn = e.dyn;
      ld->comps = e.comps;
      ld->n = n;
      ld->dst = alloc(n);
      r.loc = ld->dst;
      r.code = join(e.code, ld);
      return r;
    }
    if (e.comps.empty()) {
      r.loc = e.base;
      return r;
    }
    bool consecutive = true;
    for (size_t i = 1; i < e.comps.size(); ++i) consecutive &= e.comps[i] == e.comps[0] + static_cast<int>(i);
    if (consecutive) {
      r.loc = e.base + e.comps[0];
      return r;
    }
    auto* g = mk<GatherNode>();
    g->dst = alloc(n);
    for (int c : e.comps) {
      g->srcs.push_back(e.base + c);
      g->from.push_back(e.type->scalar);
    }
    g->to = e.type->scalar;
    r.loc = g->dst;
    r.code = join(e.code, g);
    return r;
  }

  // Converts a numeric value to scalar kind s (and to n components by broadcasting a scalar).
  Expr convert(Expr e, Scalar s, int n = 0) {
    e = rvalue(e);
    if (!e.type->numeric() && e.type->kind != Kind::Matrix) fail(where() + ": a value of type " + e.type->name + " where a number is needed");
    int have = e.type->slots;
    if (n == 0) n = have;
    if (e.type->scalar == s && have == n) return e;
    if (have != n && have != 1) fail(where() + ": cannot convert " + std::to_string(have) + " components to " + std::to_string(n));
    if (e.isConst && n == 1) return constant(scalarT(s), convertSlot(e.cval, e.type->scalar, s));
    auto* c = mk<ConvertNode>();
    c->dst = alloc(n);
    c->src = e.loc;
    c->n = n;
    c->broadcast = have == 1 && n > 1;
    c->from = e.type->scalar;
    c->to = s;
    Type t = e.type->kind == Kind::Matrix ? numeric(s, e.type->rows, e.type->cols) : vecOf(s, n);
    return value(t, c->dst, join(e.code, c));
  }

  // Converts a value for storing into a place of type t.
  Expr convertTo(Expr e, Type t) {
    if (t->kind == Kind::Struct || t->kind == Kind::Array) {
      e = rvalue(e);
      if (e.type != t && e.type->slots != t->slots) fail(where() + ": mismatched aggregate assignment");
      return e;
    }
    if (t->kind == Kind::Matrix) {
      e = rvalue(e);
      if (e.type->kind != Kind::Matrix || e.type->slots != t->slots) fail(where() + ": mismatched matrix assignment");
      return e;
    }
    Expr r = convert(e, t->scalar, t->slots);
    r.type = t;
    return r;
  }

  Node* store(const Expr& dst, Expr v) {
    if (!dst.place || !dst.writable) fail(where() + ": assignment to something that cannot be written");
    v = convertTo(v, dst.comps.empty() ? dst.type : vecOf(dst.type->scalar, static_cast<int>(dst.comps.size())));
    int n = dst.comps.empty() ? dst.type->slots : static_cast<int>(dst.comps.size());
    Node* code = join(dst.code, v.code);
    if (dst.dyn.empty() && dst.comps.empty()) {
      if (v.loc == dst.base) return code;
      auto* c = mk<CopyNode>();
      c->dst = dst.base;
      c->src = v.loc;
      c->n = n;
      return join(code, c);
    }
    auto* s = mk<StoreNode>();
    s->base = dst.base;
    s->dyn = dst.dyn;
    s->comps = dst.comps;
    s->n = n;
    s->src = v.loc;
    return join(code, s);
  }

  // -- expressions
  Scalar promote(Scalar a, Scalar b) {
    if (a == Scalar::Float || b == Scalar::Float) return Scalar::Float;
    if (a == Scalar::UInt || b == Scalar::UInt) return Scalar::UInt;
    return Scalar::Int;
  }

  Expr binary(BinOp op, Expr a, Expr b) {
    a = rvalue(a);
    b = rvalue(b);
    if ((op == BinOp::LAnd || op == BinOp::LOr) && a.type->slots == 1 && b.type->slots == 1) {
      a = convert(a, Scalar::Bool);
      b = convert(b, Scalar::Bool);
      auto* n = mk<ShortCircuitNode>();
      n->isAnd = op == BinOp::LAnd;
      n->a = a.code;
      n->b = b.code;
      n->as = a.loc;
      n->bs = b.loc;
      n->dst = alloc(1);
      return value(boolT(), n->dst, n);
    }
    bool am = a.type->kind == Kind::Matrix, bm = b.type->kind == Kind::Matrix;
    if (op == BinOp::Mul && (am || bm) && !(am && b.type->slots == 1) && !(bm && a.type->slots == 1)) {
      a = convert(a, Scalar::Float);
      b = convert(b, Scalar::Float);
      Node* code = join(a.code, b.code);
      if (am && bm) {
        if (a.type->cols != b.type->rows) fail(where() + ": matrix shapes do not multiply");
        auto* m = mk<MatMulNode>();
        m->a = a.loc;
        m->b = b.loc;
        m->aCols = a.type->cols;
        m->aRows = a.type->rows;
        m->bCols = b.type->cols;
        m->dst = alloc(a.type->rows * b.type->cols);
        return value(numeric(Scalar::Float, a.type->rows, b.type->cols), m->dst, join(code, m));
      }
      if (am) {  // matrix * column vector
        if (b.type->kind != Kind::Vector || b.type->rows != a.type->cols) fail(where() + ": matrix * vector shapes differ");
        auto* m = mk<MatMulNode>();
        m->a = a.loc;
        m->b = b.loc;
        m->aCols = a.type->cols;
        m->aRows = a.type->rows;
        m->bCols = 1;
        m->dst = alloc(a.type->rows);
        return value(vecOf(Scalar::Float, a.type->rows), m->dst, join(code, m));
      }
      if (a.type->kind != Kind::Vector || a.type->rows != b.type->rows) fail(where() + ": vector * matrix shapes differ");
      auto* m = mk<VecMatNode>();
      m->v = a.loc;
      m->m = b.loc;
      m->cols = b.type->cols;
      m->rows = b.type->rows;
      m->dst = alloc(m->cols);
      return value(vecOf(Scalar::Float, m->cols), m->dst, join(code, m));
    }
    if (!(a.type->numeric() || am) || !(b.type->numeric() || bm)) fail(where() + ": operands are not numbers");
    int na = a.type->slots, nb = b.type->slots;
    if (na != nb && na != 1 && nb != 1) fail(where() + ": operand sizes differ");
    int n = std::max(na, nb);
    if (n > 16) fail(where() + ": operands too large");
    bool cmp = op == BinOp::Lt || op == BinOp::Gt || op == BinOp::Le || op == BinOp::Ge || op == BinOp::Eq || op == BinOp::Ne;
    Scalar s;
    if (op == BinOp::LAnd || op == BinOp::LOr) s = Scalar::Bool;
    else if (op == BinOp::Shl || op == BinOp::Shr) s = a.type->scalar == Scalar::Bool ? Scalar::Int : a.type->scalar;
    else if (cmp && a.type->scalar == Scalar::Bool && b.type->scalar == Scalar::Bool) s = Scalar::Bool;
    else s = promote(a.type->scalar, b.type->scalar);
    bool bitwise = op == BinOp::And || op == BinOp::Or || op == BinOp::Xor || op == BinOp::Shl || op == BinOp::Shr || op == BinOp::Mod;
    if (bitwise && s == Scalar::Float && op != BinOp::Mod) fail(where() + ": bit operations on floats");
    if ((op == BinOp::And || op == BinOp::Or || op == BinOp::Xor) && a.type->scalar == Scalar::Bool && b.type->scalar == Scalar::Bool)
      s = Scalar::Bool;
    a = convert(a, s);
    b = convert(b, s);
    if (a.isConst && b.isConst && n == 1 && !cmp && op != BinOp::LAnd && op != BinOp::LOr) {
      // Fold literal arithmetic (array sizes, negative constants).
      std::vector<Slot> frame = prog->frameTemplate;
      Context c{frame.data(), nullptr};
      BinBase* node = s == Scalar::Float ? makeBinT<float>(op) : s == Scalar::Int ? makeBinT<int32_t>(op) : makeBinT<uint32_t>(op);
      std::unique_ptr<Node> hold(node);
      node->dst = a.loc;  // scratch: the copy of the frame is thrown away
      node->a = a.loc;
      node->b = b.loc;
      node->n = 1;
      node->sa = node->sb = 1;
      node->run(c);
      return constant(scalarT(s), frame[a.loc]);
    }
    BinBase* node = s == Scalar::Float ? makeBinT<float>(op) : s == Scalar::Int ? makeBinT<int32_t>(op) : makeBinT<uint32_t>(op);
    prog->nodes.emplace_back(node);
    node->a = a.loc;
    node->b = b.loc;
    node->n = n;
    node->sa = na == 1 ? 0 : 1;
    node->sb = nb == 1 ? 0 : 1;
    node->dst = alloc(n);
    Type shape = na >= nb ? a.type : b.type;
    Type rt;
    if (cmp || op == BinOp::LAnd || op == BinOp::LOr) rt = n == 1 ? boolT() : vecOf(Scalar::Bool, n);
    else if (shape->kind == Kind::Matrix) rt = shape;
    else rt = n == 1 ? scalarT(s) : vecOf(s, n);
    return value(rt, node->dst, join(join(a.code, b.code), node));
  }

  Expr unary(UnOp op, Expr a) {
    a = rvalue(a);
    if (!a.type->numeric() && a.type->kind != Kind::Matrix) fail(where() + ": unary operator on a non-number");
    if (op == UnOp::Not) a = convert(a, Scalar::Bool);
    if (op == UnOp::Neg && a.type->scalar == Scalar::Bool) a = convert(a, Scalar::Int);
    if (a.isConst && op == UnOp::Neg) {
      Slot v = a.cval;
      if (a.type->scalar == Scalar::Float) v.f = -v.f; else v.u = 0u - v.u;
      return constant(a.type, v);
    }
    auto* u = mk<UnaryNode>();
    u->op = op;
    u->s = a.type->scalar;
    u->src = a.loc;
    u->n = a.type->slots;
    u->dst = alloc(u->n);
    return value(a.type, u->dst, join(a.code, u));
  }

  // ++/-- and compound assignment: read, operate, write back; the expression's value is the new value
  // (prefix) or the old one (postfix).
  Expr update(Expr target, BinOp op, Expr rhs, bool postfix) {
    if (!target.place || !target.writable) fail(where() + ": cannot modify this expression");
    Expr cur = rvalue(target);
    Expr old;
    Node* saveOld = nullptr;
    if (postfix) {
      int n = cur.type->slots;
      auto* c = mk<CopyNode>();
      c->src = cur.loc;
      c->n = n;
      c->dst = alloc(n);
      saveOld = c;
      old = value(cur.type, c->dst);
    }
    Expr curNoCode = cur;
    curNoCode.code = nullptr;
    Expr sum = binary(op, curNoCode, rhs);
    Expr targetNoCode = target;
    targetNoCode.code = nullptr;
    Node* st = store(targetNoCode, sum);
    Node* code = join(join(cur.code, saveOld), st);
    if (postfix) return value(old.type, old.loc, code);
    Expr after = rvalue(targetNoCode);
    after.code = join(code, after.code);
    return after;
  }

  Expr one(Type t) {
    Slot v;
    if (t->scalar == Scalar::Float) v.f = 1.f; else v.u = 1;
    return constant(scalarT(t->scalar == Scalar::Bool ? Scalar::Int : t->scalar), v);
  }

  Expr parseExpr() {
    Expr e = parseAssign();
    while (accept(",")) {
      Expr r = parseAssign();
      Node* code = join(rvalueCode(e), r.code);
      r.code = code;
      e = r;
    }
    return e;
  }
  Node* rvalueCode(Expr e) {
    if (e.type && (e.type->kind == Kind::Texture || e.type->kind == Kind::Sampler || e.type->kind == Kind::Void)) return e.code;
    return rvalue(e).code;
  }

  Expr parseAssign() {
    Expr lhs = parseTernary();
    static const std::pair<const char*, BinOp> compound[] = {
        {"+=", BinOp::Add}, {"-=", BinOp::Sub}, {"*=", BinOp::Mul}, {"/=", BinOp::Div}, {"%=", BinOp::Mod},
        {"&=", BinOp::And}, {"|=", BinOp::Or},  {"^=", BinOp::Xor}, {"<<=", BinOp::Shl}, {">>=", BinOp::Shr}};
    if (accept("=")) {
      Expr rhs = parseAssign();
      if (is("{")) fail(where() + ": initializer lists in assignments are not supported");
      Node* code = store(lhs, rhs);
      Expr after = lhs;
      after.code = nullptr;
      Expr r = rvalue(after);
      r.code = join(code, r.code);
      return r;
    }
    for (const auto& c : compound) {
      if (accept(c.first)) {
        Expr rhs = parseAssign();
        return update(lhs, c.second, rhs, false);
      }
    }
    return lhs;
  }

  Expr parseTernary() {
    Expr c = parseBinary(0);
    if (!accept("?")) return c;
    Expr x = rvalue(parseExpr());
    expect(":");
    Expr y = rvalue(parseAssign());
    c = convert(rvalue(c), Scalar::Bool);
    // Promote the arms to one type.
    if (x.type != y.type) {
      if (x.type->numeric() && y.type->numeric()) {
        Scalar s = promote(x.type->scalar, y.type->scalar);
        if (x.type->scalar == Scalar::Bool && y.type->scalar == Scalar::Bool) s = Scalar::Bool;
        int n = std::max(x.type->slots, y.type->slots);
        x = convert(x, s, n);
        y = convert(y, s, n);
      } else if (x.type->slots != y.type->slots) {
        fail(where() + ": the arms of ?: have different types");
      }
    }
    int n = x.type->slots;
    if (c.type->slots > 1) {  // component-wise
      auto* s = mk<SelectNode>();
      s->a = y.loc;
      s->b = x.loc;
      s->cond = c.loc;
      s->n = n;
      s->sa = s->sb = 1;
      s->sc = 1;
      s->dst = alloc(n);
      return value(x.type, s->dst, join(join(join(c.code, x.code), y.code), s));
    }
    auto* t = mk<TernaryNode>();
    t->cond = c.code;
    t->condSlot = c.loc;
    t->x = x.code;
    t->y = y.code;
    t->xs = x.loc;
    t->ys = y.loc;
    t->n = n;
    t->dst = alloc(n);
    return value(x.type, t->dst, t);
  }

  int precedence(const Token& t, BinOp& op) const {
    if (t.kind != Tok::Punct) return -1;
    static const std::map<std::string, std::pair<int, BinOp>> table = {
        {"||", {1, BinOp::LOr}}, {"&&", {2, BinOp::LAnd}}, {"|", {3, BinOp::Or}},  {"^", {4, BinOp::Xor}},
        {"&", {5, BinOp::And}},  {"==", {6, BinOp::Eq}},   {"!=", {6, BinOp::Ne}}, {"<", {7, BinOp::Lt}},
        {">", {7, BinOp::Gt}},   {"<=", {7, BinOp::Le}},   {">=", {7, BinOp::Ge}}, {"<<", {8, BinOp::Shl}},
        {">>", {8, BinOp::Shr}}, {"+", {9, BinOp::Add}},   {"-", {9, BinOp::Sub}}, {"*", {10, BinOp::Mul}},
        {"/", {10, BinOp::Div}}, {"%", {10, BinOp::Mod}}};
    auto it = table.find(t.text);
    if (it == table.end()) return -1;
    op = it->second.second;
    return it->second.first;
  }

  Expr parseBinary(int minPrec) {
    Expr lhs = parseUnary();
    for (;;) {
      BinOp op;
      int p = precedence(peek(), op);
      if (p < 0 || p < minPrec) break;
      ++pos;
      Expr rhs = parseBinary(p + 1);
      lhs = binary(op, lhs, rhs);
    }
    return lhs;
  }

  Expr parseUnary() {
    if (accept("-")) return unary(UnOp::Neg, parseUnary());
    if (accept("+")) return rvalue(parseUnary());
    if (accept("!")) return unary(UnOp::Not, parseUnary());
    if (accept("~")) return unary(UnOp::BitNot, parseUnary());
    if (accept("++")) {
      Expr t = parseUnary();
      return update(t, BinOp::Add, one(t.type), false);
    }
    if (accept("--")) {
      Expr t = parseUnary();
      return update(t, BinOp::Sub, one(t.type), false);
    }
    if (is("(") && startsType(1)) {  // C cast
      size_t save = pos;
      ++pos;
      TypeRef tr = parseType();
      if (accept(")")) {
        if (!tr.ref && !tr.pointer) {
          Expr v = parseUnary();
          return construct(tr.type, {v});
        }
        // (device float*)&v[i]: the translation's way to reach one component of a vector in a buffer.
        if (tr.pointer && !tr.ref && accept("&")) return pointerView(tr, parseUnary());
      }
      pos = save;
    }
    return parsePostfix(parsePrimary());
  }

  // (T*)&v with v a vector and T its scalar type, seen as an array of v's components: the translation's way
  // to reach one component of a vector in a buffer. Indexing it stays inside v.
  Expr pointerView(const TypeRef& tr, Expr target) {
    Type pt = tr.type;
    if (!target.place || !target.comps.empty()) fail(where() + ": the address of something that is not addressable");
    if (pt->kind != Kind::Scalar || !target.type->numeric() || target.type->scalar != pt->scalar ||
        target.type->byteWidth != pt->byteWidth)
      fail(where() + ": pointer casts other than to a vector's own scalar type are not supported");
    Expr r = target;
    r.type = arrayOf(pt, target.type->slots);
    r.writable = target.writable && !tr.isConst;
    return r;
  }

  std::vector<Expr> parseArgs() {
    std::vector<Expr> args;
    expect("(");
    if (accept(")")) return args;
    for (;;) {
      args.push_back(parseAssign());
      if (accept(")")) break;
      expect(",");
    }
    return args;
  }

  Expr swizzle(Expr e, const std::string& name) {
    static const std::string sets[2] = {"xyzw", "rgba"};
    std::vector<int> idx;
    for (char ch : name) {
      size_t k = sets[0].find(ch);
      if (k == std::string::npos) k = sets[1].find(ch);
      if (k == std::string::npos || static_cast<int>(k) >= std::max(1, e.type->components()))
        fail(where() + ": bad swizzle ." + name);
      idx.push_back(static_cast<int>(k));
    }
    if (idx.size() > 4) fail(where() + ": bad swizzle ." + name);
    Type rt = idx.size() == 1 ? scalarT(e.type->scalar) : vecOf(e.type->scalar, static_cast<int>(idx.size()));
    if (e.type->scalar == Scalar::Bool) rt = idx.size() == 1 ? boolT() : vecOf(Scalar::Bool, static_cast<int>(idx.size()));
    if (e.place) {
      Expr r = e;
      std::vector<int> comps;
      for (int k : idx) comps.push_back(e.comps.empty() ? k : e.comps.at(k));
      // A swizzle that repeats a component cannot be written.
      std::vector<int> sorted = comps;
      std::sort(sorted.begin(), sorted.end());
      r.writable = e.writable && std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
      r.comps = comps;
      r.type = rt;
      bool identity = comps.size() == static_cast<size_t>(rt->slots);
      for (size_t i = 0; i < comps.size(); ++i) identity &= comps[i] == static_cast<int>(i);
      if (identity && rt->slots == 1) {
        r.comps.clear();
      } else if (identity) {
        r.comps.clear();
      } else if (comps.size() == 1 && r.dyn.empty()) {
        r.base += comps[0];
        r.comps.clear();
      }
      return r;
    }
    e = rvalue(e);
    bool consecutive = true;
    for (size_t i = 1; i < idx.size(); ++i) consecutive &= idx[i] == idx[0] + static_cast<int>(i);
    if (consecutive) return value(rt, e.loc + idx[0], e.code);
    auto* g = mk<GatherNode>();
    g->dst = alloc(static_cast<int>(idx.size()));
    for (int k : idx) {
      g->srcs.push_back(e.loc + k);
      g->from.push_back(e.type->scalar);
    }
    g->to = e.type->scalar;
    return value(rt, g->dst, join(e.code, g));
  }

  Expr index(Expr e, Expr i) {
    Type et;
    int stride, count;
    if (e.type->kind == Kind::Array) {
      et = e.type->elem;
      stride = et->slots;
      count = e.type->count;
    } else if (e.type->kind == Kind::Matrix) {
      et = vecOf(e.type->scalar, e.type->rows);
      stride = e.type->rows;
      count = e.type->cols;
    } else if (e.type->kind == Kind::Vector) {
      et = scalarT(e.type->scalar);
      stride = 1;
      count = e.type->rows;
    } else {
      fail(where() + ": indexing something that is not an array, matrix or vector");
    }
    if (!e.comps.empty()) e = rvalue(e);
    if (!e.place) {
      Expr p = placeAt(e.type, e.loc, false);
      p.code = e.code;
      e = p;
    }
    i = rvalue(i);
    if (!i.type || i.type->kind != Kind::Scalar || i.type->scalar == Scalar::Float) fail(where() + ": array index is not an integer");
    Expr r = e;
    r.type = et;
    int runtimeCountSlot = -1;
    if (e.type->kind == Kind::Array && e.type->count == 0) {
      auto rc = runtimeCounts.find(e.base);
      if (rc == runtimeCounts.end() || !e.dyn.empty()) fail(where() + ": runtime-sized array out of a buffer argument");
      runtimeCountSlot = rc->second;
      count = 1;
    }
    if (i.isConst && runtimeCountSlot < 0) {
      int64_t k = i.type->scalar == Scalar::Int ? i.cval.i : static_cast<int64_t>(i.cval.u);
      if (k < 0 || k >= count) k = k < 0 ? 0 : count - 1;
      r.base += static_cast<int>(k) * stride;
      return r;
    }
    DynTerm t{i.loc, i.type->scalar == Scalar::Int ? Scalar::Int : Scalar::UInt, stride, count, runtimeCountSlot};
    r.dyn.push_back(t);
    r.code = join(e.code, i.code);
    return r;
  }
  std::map<int, int> runtimeCounts;  // base slot of a runtime-sized array -> slot of its element count

  Expr member(Expr e, const std::string& name) {
    if (e.type->kind == Kind::Struct) {
      for (const Member& m : e.type->members) {
        if (m.name != name) continue;
        if (e.place) {
          Expr r = e;
          r.type = m.type;
          r.base += m.slot;
          return r;
        }
        e = rvalue(e);
        return value(m.type, e.loc + m.slot, e.code);
      }
      fail(where() + ": no member " + name + " in " + e.type->name);
    }
    if (e.type->kind == Kind::Vector || e.type->kind == Kind::Scalar) return swizzle(e, name);
    fail(where() + ": ." + name + " on a value without members");
  }

  Expr parsePostfix(Expr e) {
    for (;;) {
      if (accept(".")) {
        std::string name = ident();
        if (e.type->kind == Kind::Texture && is("(")) {
          e = textureMethod(e, name, parseArgs());
          continue;
        }
        e = member(e, name);
      } else if (accept("[")) {
        Expr i = parseExpr();
        expect("]");
        e = index(e, i);
      } else if (accept("++")) {
        e = update(e, BinOp::Add, one(e.type), true);
      } else if (accept("--")) {
        e = update(e, BinOp::Sub, one(e.type), true);
      } else if (is("->")) {
        fail(where() + ": -> is not supported");
      } else {
        return e;
      }
    }
  }

  Expr parsePrimary() {
    const Token& t = peek();
    if (t.kind == Tok::Int) {
      ++pos;
      Slot v;
      if (t.suffix == 'u' || t.ivalue > 0x7FFFFFFFull) {
        v.u = static_cast<uint32_t>(t.ivalue);
        return constant(scalarT(Scalar::UInt), v);
      }
      v.i = static_cast<int32_t>(t.ivalue);
      return constant(scalarT(Scalar::Int), v);
    }
    if (t.kind == Tok::Float) {
      ++pos;
      Slot v;
      v.f = static_cast<float>(t.fvalue);
      return constant(scalarT(Scalar::Float), v);
    }
    if (accept("(")) {
      Expr e = parseExpr();
      expect(")");
      return e;
    }
    if (t.kind != Tok::Ident) fail(where() + ": unexpected '" + t.text + "'");
    if (t.text == "true" || t.text == "false") {
      ++pos;
      Slot v;
      v.u = t.text == "true";
      return constant(boolT(), v);
    }
    if (startsType() && !lookup(t.text)) {
      size_t save = pos;
      TypeRef tr = parseType();
      if (is("(")) return construct(tr.type, parseArgs());
      if (is("{")) return construct(tr.type, parseBraceList());
      pos = save;
      fail(where() + ": unexpected type name " + t.text);
    }
    std::string name = ident();
    while (is("::")) {  // fast::, precise::, metal::
      if (name != "fast" && name != "precise" && name != "metal") fail(where() + ": " + name + ":: is not supported");
      ++pos;
      name = ident();
    }
    if (name == "as_type" || name == "static_cast" || name == "reinterpret_cast") {
      expect("<");
      TypeRef tr = parseType();
      expect(">");
      std::vector<Expr> args = parseArgs();
      if (args.size() != 1) fail(where() + ": " + name + " takes one argument");
      if (name == "static_cast") return construct(tr.type, args);
      if (name == "reinterpret_cast") fail(where() + ": reinterpret_cast is not supported");
      Expr a = rvalue(args[0]);
      if (a.type->slots != tr.type->slots || a.type->byteWidth != 4 || tr.type->byteWidth != 4)
        fail(where() + ": as_type between types of other widths is not supported");
      return value(tr.type, a.loc, a.code);
    }
    if (is("(")) return call(name, parseArgs());
    const Expr* v = lookup(name);
    if (!v) fail(where() + ": unknown name " + name);
    Expr r = *v;
    r.code = nullptr;
    return r;
  }

  std::vector<Expr> parseBraceList() {
    std::vector<Expr> items;
    expect("{");
    while (!accept("}")) {
      if (is("{")) {
        // Nested lists become constructions of the element type by the caller; keep them as markers.
        fail(where() + ": nested initializer lists are not supported");
      }
      items.push_back(parseAssign());
      if (!accept(",")) {
        expect("}");
        break;
      }
    }
    return items;
  }

  // T(args), T{args}: vectors, matrices, scalars (conversions), structs and arrays.
  Expr construct(Type t, std::vector<Expr> args) {
    if (t->kind == Kind::Scalar) {
      if (args.empty()) return constant(t, Slot{});
      if (args.size() != 1) fail(where() + ": scalar construction takes one value");
      Expr a = rvalue(args[0]);
      if (a.type->slots != 1) {  // float(float4) is not valid; take the first component like a conversion would fail
        fail(where() + ": scalar from a vector");
      }
      Expr r = convert(a, t->scalar, 1);
      r.type = t;
      return r;
    }
    if (t->kind == Kind::Vector) {
      int n = t->rows;
      if (args.empty()) {
        auto* f = mk<FillNode>();
        f->dst = alloc(n);
        f->n = n;
        return value(t, f->dst, f);
      }
      if (args.size() == 1) {
        Expr a = rvalue(args[0]);
        if (a.type->slots == 1 || a.type->slots == n) {
          Expr r = convert(a, t->scalar, n);
          r.type = t;
          if (r.loc == a.loc && r.code == a.code && a.type->slots == n) return value(t, a.loc, a.code);
          return r;
        }
      }
      auto* g = mk<GatherNode>();
      g->to = t->scalar;
      Node* code = nullptr;
      for (Expr& a : args) {
        a = rvalue(a);
        if (!a.type->numeric()) fail(where() + ": vector construction from a non-number");
        code = join(code, a.code);
        for (int k = 0; k < a.type->slots; ++k) {
          g->srcs.push_back(a.loc + k);
          g->from.push_back(a.type->scalar);
        }
      }
      if (static_cast<int>(g->srcs.size()) != n) fail(where() + ": wrong number of components for " + std::to_string(n));
      g->dst = alloc(n);
      return value(t, g->dst, join(code, g));
    }
    if (t->kind == Kind::Matrix) {
      int cols = t->cols, rows = t->rows;
      int dst = alloc(cols * rows);
      Node* code = nullptr;
      if (args.empty()) {
        auto* f = mk<FillNode>();
        f->dst = dst;
        f->n = cols * rows;
        return value(t, dst, f);
      }
      if (args.size() == 1 && rvalue(args[0]).type->slots == 1) {  // diagonal
        Expr a = convert(rvalue(args[0]), Scalar::Float, 1);
        auto* g = mk<GatherNode>();
        g->to = Scalar::Float;
        Expr zero = constant(scalarT(Scalar::Float), Slot{});
        for (int c = 0; c < cols; ++c)
          for (int r = 0; r < rows; ++r) {
            g->srcs.push_back(c == r ? a.loc : zero.loc);
            g->from.push_back(Scalar::Float);
          }
        g->dst = dst;
        return value(t, dst, join(a.code, g));
      }
      if (args.size() == 1 && rvalue(args[0]).type->kind == Kind::Matrix) {  // resize
        Expr a = rvalue(args[0]);
        Slot one{};
        one.f = 1.f;
        Expr zero = constant(scalarT(Scalar::Float), Slot{});
        Expr unit = constant(scalarT(Scalar::Float), one);
        auto* g = mk<GatherNode>();
        g->to = Scalar::Float;
        for (int c = 0; c < cols; ++c)
          for (int r = 0; r < rows; ++r) {
            int src = c < a.type->cols && r < a.type->rows ? a.loc + c * a.type->rows + r : (c == r ? unit.loc : zero.loc);
            g->srcs.push_back(src);
            g->from.push_back(Scalar::Float);
          }
        g->dst = dst;
        return value(t, dst, join(a.code, g));
      }
      auto* g = mk<GatherNode>();
      g->to = Scalar::Float;
      for (Expr& a : args) {
        a = rvalue(a);
        code = join(code, a.code);
        for (int k = 0; k < a.type->slots; ++k) {
          g->srcs.push_back(a.loc + k);
          g->from.push_back(a.type->scalar);
        }
      }
      if (static_cast<int>(g->srcs.size()) != cols * rows) fail(where() + ": wrong number of values for a matrix");
      g->dst = dst;
      return value(t, dst, join(code, g));
    }
    if (t->kind == Kind::Struct || t->kind == Kind::Array) {
      int dst = alloc(t->slots);
      Expr target = placeAt(t, dst, true);
      auto* f = mk<FillNode>();
      f->dst = dst;
      f->n = t->slots;
      Node* code = f;
      size_t n = t->kind == Kind::Struct ? t->members.size() : static_cast<size_t>(t->count);
      if (args.size() > n) fail(where() + ": too many initial values");
      for (size_t i = 0; i < args.size(); ++i) {
        Expr part = target;
        if (t->kind == Kind::Struct) {
          part.type = t->members[i].type;
          part.base = dst + t->members[i].slot;
        } else {
          part.type = t->elem;
          part.base = dst + static_cast<int>(i) * t->elem->slots;
        }
        code = join(code, store(part, args[i]));
      }
      return value(t, dst, code);
    }
    fail(where() + ": cannot construct this type");
  }

  // -- built-in functions
  Type vecOrScalar(Scalar s, int n);
  Expr call(const std::string& name, std::vector<Expr> args);
  // Built-in functions by their entry in the table of built-ins (after call's checks of the arguments).
  struct BuiltinCall {
    const std::string& name;
    std::vector<Expr>& args;
    Node* code;  // the arguments' code, then their conversions
  };
  int widest(const BuiltinCall& c);
  void floatArguments(BuiltinCall& c);
  Expr callMod(std::vector<Expr> args);
  Expr callClass(const Builtin& b, BuiltinCall& c);
  Expr callIntegerForm(const Builtin& b, BuiltinCall& c);
  Expr callMath(const Builtin& b, BuiltinCall& c);
  Expr callGeometric(const Builtin& b, BuiltinCall& c);
  Expr callSelect(BuiltinCall& c);
  Expr textureMethod(Expr tex, const std::string& name, std::vector<Expr> args);
  Expr inlineCall(const FuncDecl& fd, std::vector<Expr> args);

  // -- statements
  Node* parseStatement();
  Node* parseBlock();
  Node* parseDeclaration();

  // -- top level
  void parseTopLevel();
  void compileEntry(const FuncDecl& fd);
  int stageInputSlot{-1};
};

}  // namespace

namespace {

float fSaturate(float x) { return std::fmin(std::fmax(x, 0.f), 1.f); }
float fFract(float x) { return x - std::floor(x); }
float fSign(float x) { return x > 0 ? 1.f : x < 0 ? -1.f : 0.f; }
float fRsqrt(float x) { return 1.f / std::sqrt(x); }
float fExp10(float x) { return std::pow(10.f, x); }
float fStep(float e, float x) { return x < e ? 0.f : 1.f; }
float fMix(float a, float b, float t) { return a + (b - a) * t; }
float fClamp(float x, float lo, float hi) { return std::fmin(std::fmax(x, lo), hi); }
float fSmooth(float e0, float e1, float x) {
  float t = fClamp((x - e0) / (e1 - e0), 0.f, 1.f);
  return t * t * (3.f - 2.f * t);
}
float fFma(float a, float b, float c) { return std::fma(a, b, c); }
float fMod(float x, float y) { return x - y * std::floor(x / y); }  // GLSL mod, as SPIRV-Cross's spvMod
float fSqrt(float x) { return std::sqrt(x); }
float fExp(float x) { return std::exp(x); }
float fExp2(float x) { return std::exp2(x); }
float fLog(float x) { return std::log(x); }
float fLog2(float x) { return std::log2(x); }
float fLog10(float x) { return std::log10(x); }
float fSin(float x) { return std::sin(x); }
float fCos(float x) { return std::cos(x); }
float fTan(float x) { return std::tan(x); }
float fAsin(float x) { return std::asin(x); }
float fAcos(float x) { return std::acos(x); }
float fAtan(float x) { return std::atan(x); }
float fSinh(float x) { return std::sinh(x); }
float fCosh(float x) { return std::cosh(x); }
float fTanh(float x) { return std::tanh(x); }
float fAsinh(float x) { return std::asinh(x); }
float fAcosh(float x) { return std::acosh(x); }
float fAtanh(float x) { return std::atanh(x); }
float fFloor(float x) { return std::floor(x); }
float fCeil(float x) { return std::ceil(x); }
float fRound(float x) { return std::round(x); }
float fRint(float x) { return std::nearbyint(x); }
float fTrunc(float x) { return std::trunc(x); }
float fAbs(float x) { return std::fabs(x); }
float fPow(float x, float y) { return std::pow(x, y); }
float fAtan2(float y, float x) { return std::atan2(y, x); }
float fFmod(float x, float y) { return std::fmod(x, y); }
float fMin(float x, float y) { return std::fmin(x, y); }
float fMax(float x, float y) { return std::fmax(x, y); }
float fCopysign(float x, float y) { return std::copysign(x, y); }
float fFdim(float x, float y) { return std::fdim(x, y); }
float fIsnan(float x) { return std::isnan(x) ? 1.f : 0.f; }
float fIsinf(float x) { return std::isinf(x) ? 1.f : 0.f; }

// What a built-in function's name compiles to, one entry per name.
enum class BuiltinKind : uint8_t {
  Option,       // level(), bias(), gradient...(), min_lod_clamp(): arguments of a texture method
  Math,         // component-wise float function of `arity` arguments
  IntOrFloat,   // abs, min, max, clamp: integer forms when no argument is a float
  Class,        // isnan, isinf: a bool per component
  Geometric,    // dot, length, cross, ... on whole vectors and matrices
  Select,       // select(a, b, c)
  Derivative,   // dfdx, dfdy, fwidth: not covered
};

struct Builtin {
  BuiltinKind kind;
  int arity{1};
  float (*f1)(float){nullptr};
  float (*f2)(float, float){nullptr};
  float (*f3)(float, float, float){nullptr};
  IntFn intFn{IntFn::Abs};
  GeoFn geo{GeoFn::Dot};
  int option{0};  // Expr::option of a texture method argument
};

Builtin math1(float (*f)(float)) {
  Builtin b{BuiltinKind::Math, 1};
  b.f1 = f;
  return b;
}
Builtin math2(float (*f)(float, float)) {
  Builtin b{BuiltinKind::Math, 2};
  b.f2 = f;
  return b;
}
Builtin math3(float (*f)(float, float, float)) {
  Builtin b{BuiltinKind::Math, 3};
  b.f3 = f;
  return b;
}
Builtin intOrFloat(IntFn i, int arity, float (*f1)(float), float (*f2)(float, float), float (*f3)(float, float, float)) {
  Builtin b{BuiltinKind::IntOrFloat, arity};
  b.intFn = i;
  b.f1 = f1;
  b.f2 = f2;
  b.f3 = f3;
  return b;
}
Builtin classify(float (*f)(float)) {
  Builtin b{BuiltinKind::Class, 1};
  b.f1 = f;
  return b;
}
Builtin geometric(GeoFn g, int arity) {
  Builtin b{BuiltinKind::Geometric, arity};
  b.geo = g;
  return b;
}
Builtin option(int o) {
  Builtin b{BuiltinKind::Option, 1};
  b.option = o;
  return b;
}

const std::unordered_map<std::string, Builtin>& builtins() {
  static const std::unordered_map<std::string, Builtin> table = {
      {"level", option(1)}, {"bias", option(2)}, {"gradient2d", option(3)}, {"gradientcube", option(3)},
      {"gradient3d", option(3)}, {"min_lod_clamp", option(4)},
      {"sqrt", math1(fSqrt)}, {"rsqrt", math1(fRsqrt)}, {"exp", math1(fExp)}, {"exp2", math1(fExp2)},
      {"exp10", math1(fExp10)}, {"log", math1(fLog)}, {"log2", math1(fLog2)}, {"log10", math1(fLog10)},
      {"sin", math1(fSin)}, {"cos", math1(fCos)}, {"tan", math1(fTan)}, {"asin", math1(fAsin)},
      {"acos", math1(fAcos)}, {"atan", math1(fAtan)}, {"sinh", math1(fSinh)}, {"cosh", math1(fCosh)},
      {"tanh", math1(fTanh)}, {"asinh", math1(fAsinh)}, {"acosh", math1(fAcosh)}, {"atanh", math1(fAtanh)},
      {"floor", math1(fFloor)}, {"ceil", math1(fCeil)}, {"round", math1(fRound)}, {"rint", math1(fRint)},
      {"trunc", math1(fTrunc)}, {"fract", math1(fFract)}, {"sign", math1(fSign)}, {"saturate", math1(fSaturate)},
      {"pow", math2(fPow)}, {"powr", math2(fPow)}, {"atan2", math2(fAtan2)}, {"fmod", math2(fFmod)},
      {"fmin", math2(fMin)}, {"fmax", math2(fMax)}, {"step", math2(fStep)}, {"copysign", math2(fCopysign)},
      {"fdim", math2(fFdim)},
      {"mix", math3(fMix)}, {"smoothstep", math3(fSmooth)}, {"fma", math3(fFma)}, {"mad", math3(fFma)},
      {"fclamp", math3(fClamp)},
      {"abs", intOrFloat(IntFn::Abs, 1, fAbs, nullptr, nullptr)},
      {"min", intOrFloat(IntFn::Min, 2, nullptr, fMin, nullptr)},
      {"max", intOrFloat(IntFn::Max, 2, nullptr, fMax, nullptr)},
      {"clamp", intOrFloat(IntFn::Clamp, 3, nullptr, nullptr, fClamp)},
      {"isnan", classify(fIsnan)}, {"isinf", classify(fIsinf)},
      {"dot", geometric(GeoFn::Dot, 2)}, {"length", geometric(GeoFn::Length, 1)},
      {"distance", geometric(GeoFn::Distance, 2)}, {"normalize", geometric(GeoFn::Normalize, 1)},
      {"cross", geometric(GeoFn::Cross, 2)}, {"reflect", geometric(GeoFn::Reflect, 2)},
      {"refract", geometric(GeoFn::Refract, 3)}, {"faceforward", geometric(GeoFn::FaceForward, 3)},
      {"any", geometric(GeoFn::Any, 1)}, {"all", geometric(GeoFn::All, 1)},
      {"determinant", geometric(GeoFn::Determinant, 1)}, {"transpose", geometric(GeoFn::Transpose, 1)},
      {"length_squared", geometric(GeoFn::Dot, 1)},
      {"select", Builtin{BuiltinKind::Select, 3}},
      {"dfdx", Builtin{BuiltinKind::Derivative}}, {"dfdy", Builtin{BuiltinKind::Derivative}},
      {"fwidth", Builtin{BuiltinKind::Derivative}},
  };
  return table;
}

}  // namespace

Expr Compiler::call(const std::string& name, std::vector<Expr> args) {
  if (name == "discard_fragment") {
    if (!fragmentStage) fail(where() + ": discard_fragment outside a fragment function");
    prog->usesDiscard = true;
    Expr e;
    e.type = typeNames["void"];
    e.code = mk<DiscardNode>();
    return e;
  }
  auto fd = functions.find(name);
  if (fd != functions.end()) return inlineCall(fd->second, std::move(args));
  auto entry = builtins().find(name);
  const Builtin* b = entry == builtins().end() ? nullptr : &entry->second;
  if (b && b->kind == BuiltinKind::Option) {
    Expr e = args.empty() ? constant(scalarT(Scalar::Float), Slot{}) : convert(rvalue(args[0]), Scalar::Float, 1);
    e.option = b->option;
    e.isConst = false;
    return e;
  }
  if (templateHelpers.count(name) && templateHelpers[name] == "mod") return callMod(std::move(args));
  for (Expr& a : args) {
    if (a.type->kind == Kind::Texture || a.type->kind == Kind::Sampler) fail(where() + ": textures passed to " + name);
    if (!(a.type->numeric() || a.type->kind == Kind::Matrix)) fail(where() + ": " + name + " of a value that is not a number");
    a = rvalue(a);
  }
  if (!b) fail(where() + ": function " + name + " is not supported");
  if (b->kind == BuiltinKind::Derivative) fail(where() + ": screen-space derivatives (" + name + ") are not supported");
  if (args.size() != static_cast<size_t>(b->arity))
    fail(where() + ": " + name + " takes " + std::to_string(b->arity) + " arguments");
  BuiltinCall c{name, args, nullptr};
  for (const Expr& a : args) c.code = join(c.code, a.code);
  bool anyFloat = false;
  for (const Expr& a : args) anyFloat |= a.type->scalar == Scalar::Float;
  switch (b->kind) {
    case BuiltinKind::IntOrFloat:
      if (!anyFloat) return callIntegerForm(*b, c);
      return callMath(*b, c);
    case BuiltinKind::Math: return callMath(*b, c);
    case BuiltinKind::Class: return callClass(*b, c);
    case BuiltinKind::Geometric: return callGeometric(*b, c);
    case BuiltinKind::Select: return callSelect(c);
    default: break;
  }
  fail(where() + ": function " + name + " is not supported");
}

// The widest argument's components; the others are scalars or as wide.
int Compiler::widest(const BuiltinCall& c) {
  int n = 1;
  for (const Expr& a : c.args) n = std::max(n, a.type->slots);
  for (const Expr& a : c.args)
    if (a.type->slots != 1 && a.type->slots != n) fail(where() + ": arguments of " + c.name + " differ in size");
  return n;
}

void Compiler::floatArguments(BuiltinCall& c) {
  for (Expr& a : c.args) {
    Expr v = convert(a, Scalar::Float);
    c.code = join(c.code, v.code == a.code ? nullptr : v.code);
    a = v;
  }
}

Expr Compiler::callMod(std::vector<Expr> a) {
  if (a.size() != 2) fail(where() + ": spvMod takes two values");
  Expr x = rvalue(a[0]), y = rvalue(a[1]);
  int n = std::max(x.type->slots, y.type->slots);
  x = convert(x, Scalar::Float);
  y = convert(y, Scalar::Float);
  auto* m = mk<Math2Node>();
  m->fn = fMod;
  m->a = x.loc;
  m->b = y.loc;
  m->sa = x.type->slots == 1 ? 0 : 1;
  m->sb = y.type->slots == 1 ? 0 : 1;
  m->n = n;
  m->dst = alloc(n);
  return value(vecOrScalar(Scalar::Float, n), m->dst, join(join(x.code, y.code), m));
}

Expr Compiler::callClass(const Builtin& b, BuiltinCall& c) {
  floatArguments(c);
  int n = c.args[0].type->slots;
  auto* m = mk<Math1Node>();
  m->fn = b.f1;
  m->a = c.args[0].loc;
  m->n = n;
  m->dst = alloc(n);
  Expr f = value(vecOrScalar(Scalar::Float, n), m->dst, join(c.code, m));
  return convert(f, Scalar::Bool);
}

Expr Compiler::callIntegerForm(const Builtin& b, BuiltinCall& c) {
  std::vector<Expr>& args = c.args;
  int n = widest(c);
  Scalar s = args[0].type->scalar;
  for (const Expr& a : args) s = promote(s, a.type->scalar);
  for (Expr& a : args) a = convert(a, s), c.code = join(c.code, a.code);
  auto* m = mk<IntMathNode>();
  m->fn = b.intFn;
  m->isSigned = s == Scalar::Int;
  m->n = n;
  m->a = args[0].loc;
  m->sa = args[0].type->slots == 1 ? 0 : 1;
  m->b = args.size() > 1 ? args[1].loc : -1;
  m->sb = args.size() > 1 && args[1].type->slots != 1 ? 1 : 0;
  m->d = args.size() > 2 ? args[2].loc : -1;
  m->sd = args.size() > 2 && args[2].type->slots != 1 ? 1 : 0;
  m->dst = alloc(n);
  return value(vecOrScalar(s, n), m->dst, join(c.code, m));
}

Expr Compiler::callMath(const Builtin& b, BuiltinCall& c) {
  std::vector<Expr>& args = c.args;
  floatArguments(c);
  if (b.arity == 1) {
    int n = args[0].type->slots;
    auto* m = mk<Math1Node>();
    m->fn = b.f1;
    m->a = args[0].loc;
    m->n = n;
    m->dst = alloc(n);
    return value(args[0].type, m->dst, join(c.code, m));
  }
  int n = widest(c);
  if (b.arity == 2) {
    auto* m = mk<Math2Node>();
    m->fn = b.f2;
    m->a = args[0].loc;
    m->b = args[1].loc;
    m->sa = args[0].type->slots == 1 ? 0 : 1;
    m->sb = args[1].type->slots == 1 ? 0 : 1;
    m->n = n;
    m->dst = alloc(n);
    return value(vecOrScalar(Scalar::Float, n), m->dst, join(c.code, m));
  }
  auto* m = mk<Math3Node>();
  m->fn = b.f3;
  m->a = args[0].loc;
  m->b = args[1].loc;
  m->d = args[2].loc;
  m->sa = args[0].type->slots == 1 ? 0 : 1;
  m->sb = args[1].type->slots == 1 ? 0 : 1;
  m->sd = args[2].type->slots == 1 ? 0 : 1;
  m->n = n;
  m->dst = alloc(n);
  return value(vecOrScalar(Scalar::Float, n), m->dst, join(c.code, m));
}

Expr Compiler::callGeometric(const Builtin& b, BuiltinCall& c) {
  std::vector<Expr>& args = c.args;
  GeoFn fn = b.geo;
  if (fn == GeoFn::Any || fn == GeoFn::All) {
    args[0] = convert(args[0], Scalar::Bool);
    c.code = join(c.code, args[0].code);
  } else {
    floatArguments(c);
  }
  auto* m = mk<GeoNode>();
  m->fn = fn;
  m->a = args[0].loc;
  m->b = args.size() > 1 ? args[1].loc : args[0].loc;
  m->d = args.size() > 2 ? args[2].loc : -1;
  m->n = args[0].type->components();
  Type rt = scalarT(Scalar::Float);
  switch (fn) {
    case GeoFn::Normalize: case GeoFn::Cross: case GeoFn::Reflect: case GeoFn::Refract: case GeoFn::FaceForward:
      rt = args[0].type;
      break;
    case GeoFn::Any: case GeoFn::All: rt = boolT(); break;
    case GeoFn::Determinant:
      if (args[0].type->kind != Kind::Matrix || args[0].type->cols != args[0].type->rows) fail(where() + ": determinant of a non-square matrix");
      m->n = args[0].type->cols;
      break;
    case GeoFn::Transpose:
      if (args[0].type->kind != Kind::Matrix) fail(where() + ": transpose of a non-matrix");
      m->b = args[0].type->cols;
      m->d = args[0].type->rows;
      rt = numeric(Scalar::Float, args[0].type->cols, args[0].type->rows);
      break;
    default: break;
  }
  if (fn == GeoFn::Cross && m->n != 3) fail(where() + ": cross of non-3-vectors");
  if (fn == GeoFn::Refract && args[2].type->slots != 1) fail(where() + ": refract's eta is a scalar");
  m->dst = alloc(rt->slots);
  return value(rt, m->dst, join(c.code, m));
}

Expr Compiler::callSelect(BuiltinCall& c) {
  std::vector<Expr>& args = c.args;
  int n = widest(c);
  Scalar s = promote(args[0].type->scalar, args[1].type->scalar);
  if (args[0].type->scalar == Scalar::Bool && args[1].type->scalar == Scalar::Bool) s = Scalar::Bool;
  Expr a = convert(args[0], s), b = convert(args[1], s), cond = convert(args[2], Scalar::Bool);
  auto* m = mk<SelectNode>();
  m->a = a.loc;
  m->b = b.loc;
  m->cond = cond.loc;
  m->sa = a.type->slots == 1 ? 0 : 1;
  m->sb = b.type->slots == 1 ? 0 : 1;
  m->sc = cond.type->slots == 1 ? 0 : 1;
  m->n = n;
  m->dst = alloc(n);
  Node* all = join(join(join(c.code, a.code), b.code), cond.code);
  return value(vecOrScalar(s, n), m->dst, join(all, m));
}

Expr Compiler::textureMethod(Expr tex, const std::string& name, std::vector<Expr> args) {
  auto* n = mk<TextureNode>();
  n->tex = tex.texArg;
  n->kind = tex.type->tex;
  n->scalar = tex.type->scalar;
  bool depth = n->kind == TextureKind::Depth2D || n->kind == TextureKind::Depth2DArray || n->kind == TextureKind::DepthCube;
  bool arrayed = n->kind == TextureKind::Tex2DArray || n->kind == TextureKind::Depth2DArray || n->kind == TextureKind::CubeArray;
  int coordCount = n->kind == TextureKind::Tex1D ? 1 : (n->kind == TextureKind::Tex3D || n->kind == TextureKind::Cube ||
                                                        n->kind == TextureKind::CubeArray || n->kind == TextureKind::DepthCube)
                                                           ? 3
                                                           : 2;
  Node* code = nullptr;
  auto arg = [&](size_t i) -> Expr& {
    if (i >= args.size()) fail(where() + ": too few arguments to " + name);
    return args[i];
  };
  Type outType = depth ? scalarT(Scalar::Float) : vecOf(n->scalar, 4);
  if (name == "get_width" || name == "get_height" || name == "get_depth" || name == "get_num_mip_levels" ||
      name == "get_array_size") {
    n->op = name == "get_width" ? TextureNode::Width : name == "get_height" ? TextureNode::Height
            : name == "get_depth" ? TextureNode::Depth : name == "get_num_mip_levels" ? TextureNode::MipLevels
                                                                                        : TextureNode::ArraySize;
    if (!args.empty()) {
      Expr l = convert(rvalue(args[0]), Scalar::UInt, 1);
      n->lod = l.loc;
      n->lodScalar = Scalar::UInt;
      code = l.code;
    }
    n->dst = alloc(1);
    n->outCount = 1;
    return value(scalarT(Scalar::UInt), n->dst, join(code, n));
  }
  if (name == "sample" || name == "sample_compare") {
    n->op = name == "sample" ? TextureNode::Sample : TextureNode::SampleCompare;
    Expr s = arg(0);
    if (s.type->kind != Kind::Sampler) fail(where() + ": sample without a sampler");
    n->sampler = s.samplerArg;
    Expr c = convert(rvalue(arg(1)), Scalar::Float);
    if (c.type->slots != coordCount) fail(where() + ": texture coordinate of the wrong size");
    code = join(code, c.code);
    n->coord = c.loc;
    n->coordCount = coordCount;
    size_t next = 2;
    if (arrayed) {
      Expr a = rvalue(arg(next++));
      n->array = a.loc;
      n->arrayScalar = a.type->scalar;
      code = join(code, a.code);
    }
    if (n->op == TextureNode::SampleCompare) {
      Expr cv = convert(rvalue(arg(next++)), Scalar::Float, 1);
      n->compare = cv.loc;
      code = join(code, cv.code);
    }
    for (; next < args.size(); ++next) {
      Expr& o = args[next];
      if (o.option == 1 || o.option == 2) {
        n->lod = o.loc;
        n->bias = o.option == 2;
        code = join(code, o.code);
      } else if (o.option == 3) {
        fail(where() + ": sampling with explicit gradients is not supported");
      } else if (o.option == 4) {
        code = join(code, o.code);  // min_lod_clamp: the sampler's own clamp stands
      } else {
        Expr off = convert(rvalue(o), Scalar::Int);
        n->offset = off.loc;
        code = join(code, off.code);
      }
    }
    if (n->lod < 0 || n->bias) prog->implicitLod = true;
    n->dst = alloc(4);
    n->outCount = depth ? 1 : 4;
    return value(outType, n->dst, join(code, n));
  }
  if (name == "read") {
    n->op = TextureNode::Read;
    int rc = n->kind == TextureKind::Cube || n->kind == TextureKind::DepthCube ? 2 : coordCount;
    Expr c = convert(rvalue(arg(0)), Scalar::Int);
    if (c.type->slots != rc) fail(where() + ": read coordinate of the wrong size");
    code = join(code, c.code);
    n->coord = c.loc;
    n->coordCount = rc;
    size_t next = 1;
    if (arrayed || n->kind == TextureKind::Cube || n->kind == TextureKind::DepthCube) {
      Expr a = convert(rvalue(arg(next++)), Scalar::Int, 1);
      n->array = a.loc;
      n->arrayScalar = Scalar::Int;
      code = join(code, a.code);
    }
    if (next < args.size()) {
      Expr l = convert(rvalue(args[next]), Scalar::Int, 1);
      n->lod = l.loc;
      n->lodScalar = Scalar::Int;
      code = join(code, l.code);
    }
    if (n->kind == TextureKind::Tex2DMS) fail(where() + ": reading multisample textures is not supported");
    n->dst = alloc(4);
    n->outCount = depth ? 1 : 4;
    return value(outType, n->dst, join(code, n));
  }
  fail(where() + ": texture method " + name + " is not supported");
}

Expr Compiler::inlineCall(const FuncDecl& fd, std::vector<Expr> args) {
  if (!fd.stage.empty()) fail(where() + ": calling an entry point");
  if (args.size() != fd.params.size()) fail(where() + ": " + fd.name + " takes " + std::to_string(fd.params.size()) + " arguments");
  if (++inlineDepth > 24) fail(where() + ": calls nested too deeply (recursion?)");
  Node* setup = nullptr;
  Node* after = nullptr;
  std::unordered_map<std::string, Expr> bound;
  for (size_t i = 0; i < args.size(); ++i) {
    const Param& p = fd.params[i];
    Expr a = args[i];
    if (p.type->kind == Kind::Texture || p.type->kind == Kind::Sampler) {
      if (a.type->kind != p.type->kind) fail(where() + ": argument " + std::to_string(i) + " of " + fd.name);
      Expr r = a;
      r.code = nullptr;
      bound[p.name] = r;
      continue;
    }
    if (p.pointer) fail(where() + ": pointer parameters are not supported");
    if (p.ref && a.place && a.dyn.empty() && a.comps.empty() && a.type->slots == p.type->slots) {
      Expr r = a;
      r.code = nullptr;
      r.type = p.type;
      r.writable = a.writable && !p.isConst;
      setup = join(setup, a.code);
      bound[p.name] = r;
      continue;
    }
    int slot = alloc(p.type->slots);
    Expr local = placeAt(p.type, slot, true);
    setup = join(setup, store(local, a));
    if (p.ref && !p.isConst) {
      if (!a.place || !a.writable) fail(where() + ": a reference argument that cannot be written");
      Expr target = a;
      target.code = nullptr;
      after = join(after, store(target, local));
    }
    local.writable = !p.isConst;
    bound[p.name] = local;
  }
  ReturnTarget rt{fd.ret, fd.ret->kind == Kind::Void ? -1 : alloc(fd.ret->slots)};
  size_t save = pos;
  pos = fd.bodyStart;
  std::vector<std::unordered_map<std::string, Expr>> savedScopes;
  // A helper sees only file-scope names and its parameters.
  savedScopes.swap(scopes);
  scopes.push_back(savedScopes.front());
  scopes.push_back(std::move(bound));
  returns.push_back(rt);
  Node* body = parseBlock();
  returns.pop_back();
  scopes.swap(savedScopes);
  pos = save;
  --inlineDepth;
  auto* c = mk<CallNode>();
  c->args = setup;
  c->body = body;
  c->after = after;
  Expr r;
  r.type = fd.ret;
  r.loc = rt.slot;
  r.code = c;
  return r;
}

Type Compiler::vecOrScalar(Scalar s, int n) { return n == 1 ? (s == Scalar::Bool ? boolT() : scalarT(s)) : vecOf(s, n); }


Node* Compiler::parseBlock() {
  expect("{");
  push();
  auto* b = mk<BlockNode>();
  while (!accept("}")) {
    if (peek().kind == Tok::End) fail("unterminated block");
    if (Node* s = parseStatement()) b->items.push_back(s);
  }
  pop();
  return b;
}

Node* Compiler::parseDeclaration() {
  TypeRef tr = parseType();
  if (tr.type->kind == Kind::Sampler) fail(where() + ": samplers declared in functions (constexpr samplers) are not supported");
  if (tr.type->kind == Kind::Texture) fail(where() + ": texture variables are not supported");
  if (tr.pointer) fail(where() + ": pointer variables are not supported");
  Node* code = nullptr;
  for (;;) {
    std::string name = ident();
    Type t = arraySuffix(tr.type);
    if (tr.ref) {
      expect("=");
      Expr target = parseAssign();
      if (!target.place || target.type->slots != t->slots) fail(where() + ": reference to a value");
      code = join(code, target.code);
      target.code = nullptr;
      if (!target.dyn.empty()) fail(where() + ": references into run-time indexed places are not supported");
      declare(name, target);
    } else {
      int slot = alloc(t->slots);
      Expr var = placeAt(t, slot, true);
      if (accept("=")) {
        if (is("{")) code = join(code, store(var, construct(t, parseBraceList())));
        else code = join(code, store(var, parseAssign()));
      } else if (is("{")) {
        code = join(code, store(var, construct(t, parseBraceList())));
      } else if (is("(")) {
        code = join(code, store(var, construct(t, parseArgs())));
      }
      var.writable = !tr.isConst;
      declare(name, var);
    }
    if (!accept(",")) break;
  }
  expect(";");
  return code;
}

Node* Compiler::parseStatement() {
  if (is("{")) return parseBlock();
  if (accept(";")) return nullptr;
  if (accept("if")) {
    expect("(");
    Expr c = convert(rvalue(parseExpr()), Scalar::Bool, 1);
    expect(")");
    auto* n = mk<IfNode>();
    n->cond = c.code;
    n->condSlot = c.loc;
    push();
    n->then = parseStatement();
    pop();
    n->otherwise = nullptr;
    if (accept("else")) {
      push();
      n->otherwise = parseStatement();
      pop();
    }
    return n;
  }
  if (accept("for")) {
    expect("(");
    push();
    Node* init = nullptr;
    if (!accept(";")) {
      if (startsType() && peek(1).kind == Tok::Ident) {
        init = parseDeclaration();
      } else {
        init = rvalueCode(parseExpr());
        expect(";");
      }
    }
    auto* loop = mk<LoopNode>();
    if (!is(";")) {
      Expr c = convert(rvalue(parseExpr()), Scalar::Bool, 1);
      loop->cond = c.code;
      loop->condSlot = c.loc;
    }
    expect(";");
    loop->step = is(")") ? nullptr : rvalueCode(parseExpr());
    expect(")");
    loop->body = parseStatement();
    pop();
    if (!init) return loop;
    auto* b = mk<BlockNode>();
    b->items = {init, loop};
    return b;
  }
  if (accept("while")) {
    expect("(");
    Expr c = convert(rvalue(parseExpr()), Scalar::Bool, 1);
    expect(")");
    auto* loop = mk<LoopNode>();
    loop->cond = c.code;
    loop->condSlot = c.loc;
    loop->step = nullptr;
    push();
    loop->body = parseStatement();
    pop();
    return loop;
  }
  if (accept("do")) {
    auto* loop = mk<LoopNode>();
    push();
    loop->body = parseStatement();
    pop();
    expect("while");
    expect("(");
    Expr c = convert(rvalue(parseExpr()), Scalar::Bool, 1);
    expect(")");
    expect(";");
    loop->cond = c.code;
    loop->condSlot = c.loc;
    loop->step = nullptr;
    loop->testFirst = false;
    return loop;
  }
  if (accept("switch")) {
    expect("(");
    Expr v = convert(rvalue(parseExpr()), Scalar::Int, 1);
    expect(")");
    expect("{");
    auto* sw = mk<SwitchNode>();
    sw->value = v.code;
    sw->valueSlot = v.loc;
    push();
    while (!accept("}")) {
      if (accept("case")) {
        Expr k = parseTernary();
        if (!k.isConst) fail(where() + ": case label is not a constant");
        expect(":");
        sw->cases.emplace_back(k.type->scalar == Scalar::Float ? static_cast<int32_t>(k.cval.f) : k.cval.i, sw->body.size());
      } else if (accept("default")) {
        expect(":");
        sw->defaultAt = static_cast<long>(sw->body.size());
      } else if (Node* s = parseStatement()) {
        sw->body.push_back(s);
      }
    }
    pop();
    return sw;
  }
  if (accept("break")) {
    expect(";");
    return mk<FlowNodeBreak>();
  }
  if (accept("continue")) {
    expect(";");
    return mk<FlowNodeContinue>();
  }
  if (accept("return")) {
    auto* r = mk<FlowNodeReturn>();
    if (!accept(";")) {
      Expr v = parseExpr();
      expect(";");
      const ReturnTarget& rt = returns.back();
      if (rt.slot < 0) fail(where() + ": a value returned from a void function");
      r->value = store(placeAt(rt.type, rt.slot, true), v);
    }
    return r;
  }
  if (startsType() && !lookup(peek().text)) {
    size_t save = pos;
    bool decl = false;
    try {
      parseType();
      decl = peek().kind == Tok::Ident;
    } catch (const CompileError&) {
      decl = false;
    }
    pos = save;
    if (decl) return parseDeclaration();
  }
  Expr e = parseExpr();
  expect(";");
  return rvalueCode(e);
}

void Compiler::parseTopLevel() {
  push();  // file scope
  while (peek().kind != Tok::End) {
    if (accept(";")) continue;
    if (is("using") || is("typedef")) {
      if (is("typedef")) fail(where() + ": typedef is not supported");
      while (!accept(";")) {
        if (peek().kind == Tok::End) fail("unterminated using");
        ++pos;
      }
      continue;
    }
    if (is("namespace")) fail(where() + ": namespaces are not supported");
    if (is("struct")) {
      parseStruct();
      continue;
    }
    if (accept("template")) {  // SPIRV-Cross helper templates: skipped, known ones are called by name
      if (!is("<")) fail(where() + ": bad template");
      skipGroup();
      bool isStruct = is("struct");
      std::string name;
      while (!is("{") && !is(";")) {
        if (peek().kind == Tok::End) fail("unterminated template");
        if (peek().kind == Tok::Ident && is("(", 1) && name.empty()) name = peek().text;
        if (isStruct && peek().kind == Tok::Ident && peek().text != "struct" && name.empty()) name = peek().text;
        if (is("(")) {
          skipGroup();
          continue;
        }
        ++pos;
      }
      if (is("{")) skipGroup();
      accept(";");
      if (!name.empty() && !templateHelpers.count(name)) templateHelpers[name] = "";
      continue;
    }
    size_t start = pos;
    bool isConstant = false;
    for (size_t k = 0; peek(k).kind == Tok::Ident && isQualifier(peek(k).text); ++k)
      if (peek(k).text == "constant") isConstant = true;
    std::string stage;
    TypeRef ret;
    {
      // Entry-point keyword or static/inline qualifiers before the type.
      for (;;) {
        if (is("vertex") || is("fragment") || is("kernel")) {
          stage = toks[pos++].text;
          continue;
        }
        if (is("static") || is("inline")) {
          ++pos;
          continue;
        }
        if (is("__attribute__")) {
          ++pos;
          skipGroup();
          continue;
        }
        if (is("[") && is("[", 1)) {
          parseAttributes();
          continue;
        }
        break;
      }
      ret = parseType();
    }
    parseAttributes();
    std::string name = ident();
    if (!is("(")) {
      // A file-scope constant.
      if (!isConstant) fail(where() + ": file-scope variables other than constants are not supported");
      Type t = arraySuffix(ret.type);
      std::vector<std::string> attrs = parseAttributes();
      if (!attrs.empty()) fail(where() + ": function constants are not supported");
      int slot = alloc(t->slots);
      Expr var = placeAt(t, slot, true);
      Node* init = nullptr;
      expect("=");
      if (is("{")) init = store(var, construct(t, parseBraceList()));
      else init = store(var, parseAssign());
      expect(";");
      if (init) {
        Context c{prog->frameTemplate.data(), nullptr};
        init->run(c);
      }
      var.writable = false;
      declare(name, var);
      (void)start;
      continue;
    }
    FuncDecl fd;
    fd.name = name;
    fd.stage = stage;
    fd.ret = ret.type;
    if (ret.ref || ret.pointer) fail(where() + ": functions returning references are not supported");
    expect("(");
    if (!accept(")")) {
      for (;;) {
        Param p;
        TypeRef tr = parseType();
        p.type = tr.type;
        p.ref = tr.ref;
        p.pointer = tr.pointer;
        p.isConst = tr.isConst || tr.space == "constant";
        p.space = tr.space;
        p.name = ident();
        p.type = arraySuffix(p.type);
        p.attrs = parseAttributes();
        fd.params.push_back(p);
        if (accept(")")) break;
        expect(",");
      }
    }
    if (accept(";")) continue;  // a declaration
    if (!is("{")) fail(where() + ": expected a function body");
    fd.bodyStart = pos;
    skipGroup();
    fd.bodyEnd = pos;
    functions[name] = fd;
  }
}

void Compiler::compileEntry(const FuncDecl& fd) {
  if (fd.stage == "kernel") fail("kernel functions are not run by the host layer");
  prog->vertex = fd.stage == "vertex";
  prog->name = fd.name;
  fragmentStage = fd.stage == "fragment";
  push();
  for (const Param& p : fd.params) {
    if (p.attrs.empty()) fail("argument " + p.name + " has no attribute");
    const std::string& a = p.attrs[0];
    auto number = [&](const std::string& attr) {
      size_t open = attr.find('(');
      return std::atoi(attr.c_str() + open + 1);
    };
    if (a == "stage_in") {
      if (p.type->kind != Kind::Struct) fail("stage_in argument is not a struct");
      int slot = alloc(p.type->slots);
      prog->inputBase = slot;
      prog->inputEnd = slot + p.type->slots;
      for (const Member& m : p.type->members) {
        IOVar v;
        v.slot = slot + m.slot;
        if (!m.type->numeric()) fail("stage_in member " + m.name + " is not a scalar or vector");
        v.scalar = m.type->scalar;
        v.components = m.type->slots;
        const std::string& ma = m.attr;
        if (prog->vertex) {
          if (ma.rfind("attribute(", 0) != 0) fail("vertex input " + m.name + " without [[attribute(n)]]");
          v.kind = IOKind::Attribute;
          v.index = number(ma);
        } else if (ma.rfind("user(", 0) == 0) {
          v.kind = IOKind::User;
          v.user = ma.substr(5, ma.size() - 6);
        } else if (ma == "position") {
          v.kind = IOKind::Position;
        } else {
          fail("fragment input attribute " + ma + " is not supported");
        }
        for (const std::string& x : m.extraAttrs) {
          if (x == "flat") v.interp = Interp::Flat;
          else if (x.find("no_perspective") != std::string::npos) v.interp = Interp::NoPerspective;
          else if (x.find("perspective") == std::string::npos && x != "centroid" && x != "invariant")
            fail("interpolation attribute " + x + " is not supported");
        }
        prog->inputs.push_back(v);
      }
      declare(p.name, placeAt(p.type, slot, true));
    } else if (a.rfind("buffer(", 0) == 0) {
      BufferArg b;
      b.index = number(a);
      if (p.pointer) {
        const int capacity = std::max(1, 65536 / std::max(1, p.type->slots));
        b.runtimeArray = true;
        b.elementSlots = p.type->slots;
        b.elementSize = (p.type->size + p.type->align - 1) / p.type->align * p.type->align;
        b.maxElements = capacity;
        b.type = p.type;
        b.elementType = p.type;
        b.countSlot = alloc(1);
        b.slot = alloc(capacity * p.type->slots);
        runtimeCounts[b.slot] = b.countSlot;
        Expr e = placeAt(arrayOf(p.type, 0), b.slot, false);
        declare(p.name, e);
      } else if (p.space == "device" && p.type->kind == Kind::Struct && !p.type->members.empty() &&
                 p.type->members.back().type->kind == Kind::Array && p.type->members.back().type->count == 1) {
        // A storage buffer ending in a runtime-sized array (the translation declares it with one element): the
        // array holds as many elements as the bound buffer has room for.
        const Member& last = p.type->members.back();
        Type elem = last.type->elem;
        const int capacity = std::max(1, 65536 / std::max(1, elem->slots));
        TypeInfo t = *p.type;
        t.members.back().type = arrayOf(elem, 0);
        t.slots = last.slot + capacity * elem->slots;
        Type st = own(t);
        b.type = st;
        b.elementType = elem;
        b.runtimeArray = true;
        b.elementSlots = elem->slots;
        b.elementSize = (elem->size + elem->align - 1) / elem->align * elem->align;
        b.maxElements = capacity;
        b.tailSlot = last.slot;
        b.tailOffset = last.byteOffset;
        b.countSlot = alloc(1);
        b.slot = alloc(st->slots);
        runtimeCounts[b.slot + last.slot] = b.countSlot;
        declare(p.name, placeAt(st, b.slot, false));
      } else {
        if (!p.ref && p.type->kind != Kind::Struct && !p.type->numeric()) fail("buffer argument " + p.name + " is not a reference");
        Type t = p.type;
        b.type = t;
        b.slot = alloc(t->slots);
        declare(p.name, placeAt(t, b.slot, false));
      }
      if (p.space == "device" && !p.isConst) {
        // Writes to device memory would be lost: the compiler rejects them when it meets them (places of
        // buffer arguments are not writable).
      }
      prog->buffers.push_back(b);
    } else if (a.rfind("texture(", 0) == 0) {
      if (p.type->kind != Kind::Texture) fail("texture argument " + p.name + " is not a texture");
      TextureArg t{number(a), p.type->tex, p.type->scalar};
      if (t.index < 0 || t.index >= 32) fail("texture index out of range");
      prog->textures.push_back(t);
      Expr e;
      e.type = p.type;
      e.texArg = t.index;
      declare(p.name, e);
    } else if (a.rfind("sampler(", 0) == 0) {
      if (p.type->kind != Kind::Sampler) fail("sampler argument " + p.name + " is not a sampler");
      int n = number(a);
      if (n < 0 || n >= 16) fail("sampler index out of range");
      prog->samplers.push_back(n);
      Expr e;
      e.type = p.type;
      e.samplerArg = n;
      declare(p.name, e);
    } else {
      static const std::map<std::string, IOKind> builtins = {
          {"vertex_id", IOKind::VertexId},       {"instance_id", IOKind::InstanceId},
          {"base_vertex", IOKind::BaseVertex},   {"base_instance", IOKind::BaseInstance},
          {"position", IOKind::Position},        {"front_facing", IOKind::FrontFacing},
          {"point_coord", IOKind::PointCoord},   {"sample_id", IOKind::SampleId}};
      IOVar v;
      auto it = builtins.find(a);
      if (it != builtins.end()) {
        v.kind = it->second;
      } else if (a.rfind("color(", 0) == 0 && fragmentStage) {
        v.kind = IOKind::Color;
        v.index = number(a);
      } else {
        fail("argument attribute [[" + a + "]] is not supported");
      }
      if (!p.type->numeric()) fail("built-in argument " + p.name + " is not a number");
      v.scalar = p.type->scalar;
      v.components = p.type->slots;
      v.slot = alloc(p.type->slots);
      prog->inputs.push_back(v);
      declare(p.name, placeAt(p.type, v.slot, true));
    }
  }
  Type ret = fd.ret;
  int outSlot = ret->kind == Kind::Void ? -1 : alloc(ret->slots);
  if (ret->kind == Kind::Struct) {
    for (const Member& m : ret->members) {
      IOVar v;
      v.slot = outSlot + m.slot;
      const std::string& ma = m.attr;
      if (m.type->kind == Kind::Array) fail("output " + m.name + " is an array (clip distances are not supported)");
      v.scalar = m.type->scalar;
      v.components = m.type->slots;
      if (ma == "position") v.kind = IOKind::Position;
      else if (ma.rfind("user(", 0) == 0) {
        v.kind = IOKind::User;
        v.user = ma.substr(5, ma.size() - 6);
      } else if (ma == "point_size") v.kind = IOKind::PointSize;
      else if (ma.rfind("color(", 0) == 0) {
        v.kind = IOKind::Color;
        size_t open = ma.find('(');
        v.index = std::atoi(ma.c_str() + open + 1);
      } else if (ma.rfind("depth(", 0) == 0) {
        v.kind = IOKind::Depth;
        prog->writesDepth = true;
      } else if (ma == "sample_mask") v.kind = IOKind::SampleMask;
      else fail("output attribute [[" + ma + "]] is not supported");
      for (const std::string& x : m.extraAttrs) {
        if (x == "flat") v.interp = Interp::Flat;
        else if (x.find("no_perspective") != std::string::npos) v.interp = Interp::NoPerspective;
      }
      prog->outputs.push_back(v);
    }
  } else if (ret->numeric()) {
    IOVar v;
    v.slot = outSlot;
    v.scalar = ret->scalar;
    v.components = ret->slots;
    v.kind = prog->vertex ? IOKind::Position : IOKind::Color;
    prog->outputs.push_back(v);
  } else if (ret->kind != Kind::Void) {
    fail("entry point returns an unsupported type");
  }
  if (prog->vertex && std::none_of(prog->outputs.begin(), prog->outputs.end(), [](const IOVar& v) { return v.kind == IOKind::Position; }))
    fail("vertex function without a [[position]] output");
  returns.push_back({ret, outSlot});
  pos = fd.bodyStart;
  prog->body = parseBlock();
  returns.pop_back();
  pop();
}

Program::~Program() = default;

namespace {

void decodeValue(Type t, const uint8_t* p, size_t avail, Slot* dst) {
  switch (t->kind) {
    case Kind::Scalar:
    case Kind::Vector:
    case Kind::Matrix: {
      int rows = t->rows;
      int colBytes = t->packed ? rows * t->byteWidth : (rows == 3 ? 4 : rows) * t->byteWidth;
      for (int c = 0; c < t->cols; ++c)
        for (int r = 0; r < rows; ++r) {
          size_t at = static_cast<size_t>(c * colBytes + r * t->byteWidth);
          Slot& s = dst[c * rows + r];
          if (at + t->byteWidth > avail) {
            s.u = 0;
            continue;
          }
          const uint8_t* q = p + at;
          switch (t->scalar) {
            case Scalar::Float:
              if (t->byteWidth == 4) std::memcpy(&s.f, q, 4);
              else {
                uint16_t h;
                std::memcpy(&h, q, 2);
                s.f = MTLHostHalfToFloat(h);
              }
              break;
            case Scalar::Int:
              if (t->byteWidth == 4) std::memcpy(&s.i, q, 4);
              else if (t->byteWidth == 2) {
                int16_t v;
                std::memcpy(&v, q, 2);
                s.i = v;
              } else s.i = static_cast<int8_t>(*q);
              break;
            case Scalar::UInt:
              if (t->byteWidth == 4) std::memcpy(&s.u, q, 4);
              else if (t->byteWidth == 2) {
                uint16_t v;
                std::memcpy(&v, q, 2);
                s.u = v;
              } else s.u = *q;
              break;
            case Scalar::Bool: s.u = *q ? 1u : 0u; break;
          }
        }
      break;
    }
    case Kind::Array: {
      int stride = (t->elem->size + t->elem->align - 1) / t->elem->align * t->elem->align;
      for (int i = 0; i < t->count; ++i) {
        size_t at = static_cast<size_t>(i) * stride;
        decodeValue(t->elem, at < avail ? p + at : p, at < avail ? avail - at : 0, dst + i * t->elem->slots);
      }
      break;
    }
    case Kind::Struct:
      for (const Member& m : t->members) {
        size_t at = static_cast<size_t>(m.byteOffset);
        decodeValue(m.type, at < avail ? p + at : p, at < avail ? avail - at : 0, dst + m.slot);
      }
      break;
    default: break;
  }
}

}  // namespace

void Program::bindBuffer(const BufferArg& arg, Slot* frame, const uint8_t* data, size_t length) const {
  if (!data) length = 0;
  if (!arg.runtimeArray) {
    decodeValue(arg.type, data, length, frame + arg.slot);
    return;
  }
  Slot* base = frame + arg.slot;
  if (arg.tailSlot >= 0) {  // the members before the array, then its elements from where it starts
    decodeValue(arg.type, data, length, base);
    base += arg.tailSlot;
    size_t head = std::min(length, static_cast<size_t>(arg.tailOffset));
    data = data ? data + head : data;
    length -= head;
  }
  size_t stride = static_cast<size_t>(std::max(1, arg.elementSize));
  size_t count = std::min(length / stride, static_cast<size_t>(arg.maxElements));
  frame[arg.countSlot].i = static_cast<int32_t>(count);
  for (size_t i = 0; i < count; ++i)
    decodeValue(arg.elementType, data + i * stride, length - i * stride, base + i * arg.elementSlots);
}

bool Program::run(Context& ctx) const {
  ctx.discarded = false;
  ctx.loopRounds = 0;
  ctx.overran = false;
  body->run(ctx);
  return !ctx.discarded;
}

std::unique_ptr<Program> compileEntryPoint(const std::string& source, const std::string& name, std::string& error) {
  auto prog = std::make_unique<Program>();
  try {
    Compiler c;
    c.prog = prog.get();
    c.toks = tokenize(source);
    c.initTypes();
    c.parseTopLevel();
    auto it = c.functions.find(name);
    if (it == c.functions.end() || it->second.stage.empty()) {
      error = "no entry point " + name;
      return nullptr;
    }
    c.compileEntry(it->second);
  } catch (const CompileError& e) {
    error = e.what();
    return nullptr;
  }
  return prog;
}

}  // namespace mslhost

namespace mslhost {
namespace {

Flow TextureNode::run(Context& c) const {
  Slot* f = c.frame;
  MTLTexture* t = c.res ? c.res->textures[tex] : nullptr;
  if (op == Width || op == Height || op == Depth || op == MipLevels || op == ArraySize) {
    uint32_t level = lod >= 0 ? f[lod].u : 0;
    f[dst].u = textureQuery(t, static_cast<int>(op - Width), level);
    return FlowNext;
  }
  if (op == Read) {
    Slot out[4];
    int32_t coords[3] = {0, 0, 0};
    for (int i = 0; i < coordCount; ++i) coords[i] = f[coord + i].i;
    int32_t slice = array >= 0 ? f[array].i : 0;
    int32_t level = lod >= 0 ? f[lod].i : 0;
    readTexture(t, kind, coords, slice, level, scalar, out);
    std::memcpy(f + dst, out, sizeof(Slot) * outCount);
    return FlowNext;
  }
  float coords[3] = {0, 0, 0};
  for (int i = 0; i < coordCount; ++i) coords[i] = f[coord + i].f;
  float arrayIndex = 0;
  if (array >= 0) arrayIndex = arrayScalar == Scalar::Float ? f[array].f : arrayScalar == Scalar::Int ? static_cast<float>(f[array].i) : static_cast<float>(f[array].u);
  float level = 0;
  bool explicitLod = lod >= 0 && !bias;
  if (explicitLod) {
    level = f[lod].f;
  } else if (t && c.res->inputDdx && coord >= c.res->inputBase && coord + coordCount <= c.res->inputBase + c.res->inputCount &&
             kind != TextureKind::Cube && kind != TextureKind::CubeArray && kind != TextureKind::DepthCube) {
    // The coordinate is an interpolated input: its screen-space rate of change picks the level.
    float size[3] = {static_cast<float>(t->width()), static_cast<float>(t->height()), static_cast<float>(t->depth())};
    float dx = 0, dy = 0;
    for (int i = 0; i < coordCount; ++i) {
      float gx = c.res->inputDdx[coord - c.res->inputBase + i] * size[i];
      float gy = c.res->inputDdy[coord - c.res->inputBase + i] * size[i];
      dx += gx * gx;
      dy += gy * gy;
    }
    float rho2 = std::max(dx, dy);
    level = rho2 > 0 ? 0.5f * std::log2(rho2) : -16.f;
    if (lod >= 0) level += f[lod].f;
  } else if (lod >= 0) {
    level = f[lod].f;
  }
  int32_t offs[3] = {0, 0, 0};
  if (offset >= 0)
    for (int i = 0; i < std::min(coordCount, 3); ++i) offs[i] = f[offset + i].i;
  float cmp = compare >= 0 ? f[compare].f : 0.f;
  float out[4] = {0, 0, 0, 0};
  const MTLSamplerDescriptor* s = sampler >= 0 && c.res ? c.res->samplers[sampler] : nullptr;
  sampleTexture(t, s, kind, coords, arrayIndex, level, offset >= 0 ? offs : nullptr, compare >= 0 ? &cmp : nullptr, out);
  for (int i = 0; i < outCount; ++i) f[dst + i].f = out[i];
  return FlowNext;
}

}  // namespace
}  // namespace mslhost
