#pragma once
// Internal to the MSL compiler: the types it knows, and the nodes a compiled program is made of. Every node
// reads and writes fixed slots of the frame; addresses that depend on run-time indices are computed by the
// node that reads or writes them.
#include <cmath>
#include <cstring>
#include <string>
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

}  // namespace mslhost
