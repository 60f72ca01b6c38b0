/*
 * Turns tokens into nodes in one pass, with no syntax tree between: each parse method returns an
 * Expr, which says which frame slots hold a result and which nodes must run before they are read.
 * Slot numbers are handed out during parsing and are final, so a node stores plain integers. An
 * Expr is either a place, which can still be indexed, swizzled or stored to, or a value in
 * contiguous slots; rvalue turns the first into the second, and convert and store build on it.
 * Nodes, types and the frame template belong to the Program that prog points at, so prog has to be
 * set before the first type or constant is made.
 */
#pragma once
// Internal to the MSL compiler: the compiler's state while it parses a source and compiles an entry point
// (expressions as places and values, scopes, the frame being laid out). Its parsing and statements are in
// MSLCompiler.cpp, the built-in functions and texture methods in MSLBuiltins.cpp.
#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "metal/MSLCompiler.h"
#include "metal/MSLLexer.h"
#include "metal/MSLNodes.h"

namespace mslhost {

// ---- compiler

struct Expr {
  // The result of parsing an expression. Copying one is cheap and shares the node tree, so code
  // that uses an Expr twice has to clear the code of one copy, or its side effects run twice.
  Type type{nullptr};
  // Nodes to run before the slots are read; null when there is nothing to run. Whoever combines
  // expressions must join these in evaluation order, as dropping one loses its side effects and
  // leaves its slots unset.
  Node* code{nullptr};
  // First slot of a value, whose components follow one another. It stays -1 for a place, which is
  // why rvalue comes before any use of loc.
  int loc{-1};
  // An addressable place: base plus run-time terms, optionally a swizzle of components.
  bool place{false};
  // Slot of the place before its run-time terms are added. Constant indices, struct members and,
  // where no run-time term is present, single components are added straight into it, so they cost
  // nothing at run time.
  int base{0};
  // One term per index that is not known while compiling; a nested access such as a[i].b[j]
  // collects two, while the offset of b goes into base.
  std::vector<DynTerm> dyn;
  // Component offsets from the place, in the order they were named: .zx gives {2, 0}. Empty means
  // the whole object, so the component count is then the slot count of the type.
  std::vector<int> comps;
  bool writable{false};
  // Resources named by the expression.
  int texArg{-1};
  int samplerArg{-1};
  // A literal (or a folded constant) whose value is known.
  bool isConst{false};
  // Meaningful only while isConst is set. The same value also sits in the frame template at loc,
  // so a constant can be used like any other value.
  Slot cval{};
  // An integer constant whose exact value its 32 bits do not hold (a literal too long, a folded sum,
  // product or shift past the type's range, a division by zero): cval holds what the run time would
  // compute, which is no size.
  bool overflowed{false};
  // Texture method options parsed as arguments: level(x), bias(x), gradient...(...).
  int option{0};  // 1 level, 2 bias, 3 gradient, 4 min_lod_clamp
  bool address{false};  // &place (an atomic's expected value)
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

// What parseType read around a type name. Reference, pointer and address space are kept beside the
// type because a Type itself describes the layout of the object alone.
struct TypeRef {
  Type type{nullptr};
  bool ref{false}, pointer{false}, isConst{false};
  std::string space;
};

struct Builtin;

// The state for filling one Program. Errors go through fail, and the methods are written on the
// basis that it does not come back: index, for one, would otherwise go on with an unset stride.
struct Compiler {
  // Must hold at least one token, because peek limits its position to the last one. Looking past
  // the end therefore repeats that token, and the loops that stop on Tok::End need it to be the
  // last.
  std::vector<Token> toks;
  size_t pos{0};
  Program* prog{nullptr};
  std::map<std::string, Type> typeNames;
  std::map<std::string, FuncDecl> functions;
  std::map<std::string, std::string> templateHelpers;  // SPIRV-Cross helper templates we know by name
  // Innermost scope last. declare writes into the last one, so a push has to come before the first
  // declaration.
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
  // Compares text for punctuation and names only, so a literal token does not match even if its
  // text is the same.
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
  // For tokens the grammar demands; accept is the form for optional ones. The message is built
  // before anything is consumed, so it names the offending token.
  void expect(const char* t) {
    if (!accept(t)) fail(where() + ": expected '" + std::string(t) + "' near '" + peek().text + "'");
  }
  std::string ident() {
    if (peek().kind != Tok::Ident) fail(where() + ": expected a name near '" + peek().text + "'");
    return toks[pos++].text;
  }
  // Skips a balanced group starting at an opening bracket.
  void skipGroup() {
    // Copied, since peek moves on with pos. Only this kind of bracket is counted: in "((a[0]))"
    // the depth goes 1, 2, 1, 0 and the square brackets pass through as ordinary tokens.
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
  // A kernel's runtime-sized buffer arrays lie past the largest frame a program may lay out, each with room for
  // kKernelArraySlots slots (the engine's light index list is 614,400 words): the dispatch maps that part of
  // the frame lazily, so that only the elements a binding holds take memory.
  static constexpr int kKernelArraySlots = 1 << 20;
  // Reserves slots by raising frameSlots and leaves frameTemplate as it is, so these arrays take
  // no memory in the template. alloc and this method hand out separate ranges: the template stays
  // at or below kFrameLimit, and this range starts there.
  int allocKernelArray(int n) {
    if (prog->frameSlots < kFrameLimit) prog->frameSlots = kFrameLimit;
    // Tested before the reservation. The bound is 1,048,576 + 16 * 1,048,576 = 17,825,792 slots,
    // which is room for sixteen arrays of kKernelArraySlots each and also keeps the slot number
    // well inside an int.
    if (prog->frameSlots + static_cast<size_t>(n) > kFrameLimit + 16 * static_cast<size_t>(kKernelArraySlots))
      fail("the kernel binds too many runtime-sized buffers");
    int at = static_cast<int>(prog->frameSlots);
    prog->frameSlots += static_cast<size_t>(std::max(n, 1));
    return at;
  }
  // In slots of four bytes, so 4 MiB of frame. It is both the ceiling for alloc and the start of
  // the kernel arrays, so changing it moves both.
  static constexpr size_t kFrameLimit = 1u << 20;
  // Hands out the next n slots and never takes any back; a temporary keeps its slots for the whole
  // program. New slots are zero. At least one slot is reserved even for n = 0, so two allocations
  // never share a start. Growing may move the template, so keep the slot number and not a pointer
  // into it.
  int alloc(int n) {
    int at = static_cast<int>(prog->frameTemplate.size());
    prog->frameTemplate.resize(prog->frameTemplate.size() + std::max(n, 1));
    if (prog->frameTemplate.size() > kFrameLimit) fail("the program needs too large a frame");
    return at;
  }
  // Creates a node and gives it to the program at once. The links between nodes are plain
  // pointers, so a node that ends up outside the tree is still freed with the program and must not
  // be deleted elsewhere.
  template <typename T>
  T* mk() {
    T* n = new T();
    prog->nodes.emplace_back(n);
    return n;
  }
  // Code that runs a and then b. Null stands for no code, so either side may be missing and no
  // node is made for it.
  Node* join(Node* a, Node* b) {
    if (!a) return b;
    if (!b) return a;
    auto* s = mk<SeqNode>();
    // Sequences are flattened by copying their items into a new node. Appending to a in place
    // would be wrong, since another Expr may still hold that node and would then run b as well.
    if (auto* sa = dynamic_cast<SeqNode*>(a)) s->items = sa->items; else s->items.push_back(a);
    if (auto* sb = dynamic_cast<SeqNode*>(b)) s->items.insert(s->items.end(), sb->items.begin(), sb->items.end());
    else s->items.push_back(b);
    return s;
  }

  // -- types
  Type own(TypeInfo t) {
    // Each type gets its own heap object, so a Type pointer stays valid while the list grows.
    // Types are compared by address elsewhere, and calling this twice with equal contents gives
    // two different types.
    prog->types.emplace_back(new TypeInfo(std::move(t)));
    return prog->types.back().get();
  }
  // Makes equal numeric types the same pointer, which lets parseTernary see by a pointer
  // comparison that its arms agree. The pointers belong to prog, so the cache must not be used
  // with another Program.
  std::map<std::tuple<int, int, int, int, bool>, Type> numericCache;
  // Builds a scalar, vector or matrix type. width is the byte size of one component in a buffer;
  // in the frame each component takes one slot whatever its width.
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
    // A three-component vector takes the room of four in a buffer unless packed: float3 has size
    // and alignment 16, packed_float3 size 12 and alignment 4. A float3x3 is three such columns,
    // 48 bytes, but 9 slots, because the frame has no padding.
    int vecSize = packed ? rows * width : (rows == 3 ? 4 : rows) * width;
    int vecAlign = packed ? width : vecSize;
    t.size = vecSize * cols;
    t.align = vecAlign;
    Type r = own(t);
    numericCache[key] = r;
    return r;
  }
  Type scalarT(Scalar s) { return numeric(s, 1); }
  // One byte wide, the same key that initTypes uses for the name bool, so both yield one pointer.
  // scalarT(Scalar::Bool) would give a different type of four bytes.
  Type boolT() { return numeric(Scalar::Bool, 1, 1, 1); }
  Type vecOf(Scalar s, int n) { return numeric(s, n, 1, s == Scalar::Bool ? 1 : 4); }
  // A count of 0 marks a runtime-sized array: the type keeps 0, which index tests for, while its
  // size and slots are those of one element. Every call makes a new type, so equal arrays can have
  // different pointers.
  Type arrayOf(Type e, int count) {
    TypeInfo t;
    t.kind = Kind::Array;
    t.elem = e;
    t.count = count;
    const int64_t n = std::max(count, 1);
    // The element size rounded up to its alignment. For four float3 elements the stride is 16,
    // giving 64 bytes but 12 slots.
    const int64_t stride = (e->size + e->align - 1) / e->align * e->align;
    // Far past what a frame holds (its limit fails later with its own message), so that sizes never overflow.
    if (e->slots * n > (int64_t{1} << 24) || stride * n > (int64_t{1} << 30)) fail(where() + ": an array too large");
    t.slots = static_cast<int>(e->slots * n);
    t.size = static_cast<int>(stride * n);
    t.align = e->align;
    return own(t);
  }

  // Fills the table of type names that parseType and startsType look in, so it has to run before
  // any parsing, and with prog set, since the types are stored there.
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
      // The name gives columns first and numeric takes rows first: float4x3 has 4 columns of 3
      // rows and becomes numeric(Float, 3, 4), with 12 slots.
      if (b.s == Scalar::Float)
        for (int c = 2; c <= 4; ++c)
          for (int r = 2; r <= 4; ++r)
            typeNames[std::string(b.name) + std::to_string(c) + "x" + std::to_string(r)] = numeric(b.s, r, c, b.width);
    }
    typeNames["uint32_t"] = typeNames["uint"];
    typeNames["int32_t"] = typeNames["int"];
    // Held as a 32-bit unsigned value, like all integers in a slot.
    typeNames["size_t"] = typeNames["uint"];
    TypeInfo v;
    v.kind = Kind::Void;
    typeNames["void"] = own(v);
    TypeInfo smp;
    smp.kind = Kind::Sampler;
    typeNames["sampler"] = own(smp);
    // GLSL's mod (x - y * floor(x / y)), under either name the translator gives its helper.
    templateHelpers["spvMod"] = "mod";
    templateHelpers["mod"] = "mod";
    // Atomics hold their integer in a slot like the integer itself; only the atomic_* functions change them.
    typeNames["atomic_uint"] = typeNames["uint"];
    typeNames["atomic_int"] = typeNames["int"];
  }

  // Includes metal and __attribute__, which are no qualifiers but can open a type, so that
  // startsType recognises such a beginning. parseType handles these two before it gets to the
  // general case.
  bool isQualifier(const std::string& t) const {
    return t == "const" || t == "constant" || t == "device" || t == "thread" || t == "threadgroup" || t == "static" ||
           t == "inline" || t == "constexpr" || t == "volatile" || t == "metal" || t == "__attribute__" ||
           t == "ray_data" || t == "object_data";
  }
  // Lists more names than the table in parseType has kinds for. A texture_buffer is thus
  // recognised as a texture and reported as not supported, where it would otherwise be an unknown
  // type.
  bool isTextureName(const std::string& t) const {
    return t == "texture1d" || t == "texture2d" || t == "texture2d_array" || t == "texture3d" || t == "texturecube" ||
           t == "texturecube_array" || t == "texture2d_ms" || t == "depth2d" || t == "depth2d_array" ||
           t == "depthcube" || t == "texture1d_array" || t == "depth2d_ms" || t == "texture_buffer";
  }
  // Looks at one token and consumes nothing. A variable may carry the same name as a type, so
  // parsePrimary also asks lookup before it treats the name as one.
  bool startsType(size_t k = 0) const {
    const Token& t = peek(k);
    if (t.kind != Tok::Ident) return false;
    return isQualifier(t.text) || typeNames.count(t.text) || isTextureName(t.text) || t.text == "spvUnsafeArray" ||
           t.text == "array";
  }

  // Reads leading qualifiers, the name with its template arguments, then any & and *. Square
  // brackets after a declared name are left to arraySuffix, because they follow the name and not
  // the type.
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
      if (!isQualifier(t)) break;
      ++pos;
    }
    std::string name = ident();
    if (name == "spvUnsafeArray") {  // the translation's wrapper of a fixed-size array
      expect("<");
      TypeRef elem = parseType();
      expect(",");
      Expr ne = parseUnary();  // a literal: a full expression would take the closing '>' for a comparison
      if (ne.isConst && ne.overflowed) fail(where() + ": an array size that overflows 32 bits");
      // Anything other than an integer constant becomes 0 and is refused by the range check below.
      // Unsigned values are widened as unsigned, so 4294967295u is too large and not -1.
      const int64_t n = ne.isConst && ne.type->kind == Kind::Scalar && ne.type->scalar != Scalar::Float
                            ? (ne.type->scalar == Scalar::Int ? ne.cval.i : static_cast<int64_t>(ne.cval.u))
                            : 0;
      if (n < 1 || n > (int64_t{1} << 24)) fail(where() + ": array sizes must be integer constants in range");
      expect(">");
      r.type = arrayOf(elem.type, static_cast<int>(n));
      for (;;) {
        if (accept("&")) r.ref = true;
        else if (accept("*")) r.pointer = true;
        else break;
      }
      return r;
    }
    if (name == "array") fail(where() + ": " + name + " templates are not supported");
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
      // Only the scalar kind is kept: texture2d<half> and texture2d<float> both hold
      // Scalar::Float.
      t.scalar = st->scalar;
      // Further template arguments, such as access::write, are read to get past them and do not
      // change the type.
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
    // Qualifiers after the name are stepped over; isConst and space keep what the leading ones
    // set.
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
    // Gathers the entries of all lists that follow one another into one vector, so [[a]] [[b]]
    // gives the same result as [[a, b]].
    std::vector<std::string> out;
    while (is("[") && is("[", 1)) {
      pos += 2;
      std::string cur;
      int depth = 0;
      while (!(depth == 0 && is("]") && is("]", 1))) {
        if (peek().kind == Tok::End) fail("unterminated attribute");
        if (is("(")) ++depth;
        if (is(")")) --depth;
        // A comma separates entries only outside parentheses; within them it stays part of the
        // entry's text.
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

  // Gives each member two positions: a slot, packed without gaps, and a byte offset with the
  // alignment of a buffer. For {float a; float3 b; float c;} the slots are 0, 1 and 4, five in
  // all, while the bytes are 0, 16 and 32.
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
    // Rounded up to the strictest member alignment, so that the next element of an array of these
    // structs is aligned too: 36 bytes become 48 in the example above.
    t.size = (offset + align - 1) / align * align;
  }

  // Reads an array size, 1 to 16,777,216. It starts at parseTernary, so a comma or an assignment
  // is not taken in. Folding in binary and unary is what makes a size such as 4 * 8 a constant
  // here.
  int constInt() {
    Expr e = parseTernary();
    if (!e.isConst || e.type->kind != Kind::Scalar || (e.type->scalar != Scalar::Int && e.type->scalar != Scalar::UInt))
      fail(where() + ": array sizes must be integer constants");
    if (e.overflowed) fail(where() + ": an array size that overflows 32 bits");
    const int64_t n = e.type->scalar == Scalar::Int ? e.cval.i : static_cast<int64_t>(e.cval.u);
    if (n < 1 || n > (int64_t{1} << 24)) fail(where() + ": an array size of " + std::to_string(n));
    return static_cast<int>(n);
  }

  // Whether a folded integer operation gave the exact result, the one its type holds: a, b and the
  // result are the 32-bit values of type s.
  static bool foldIsExact(BinOp op, Scalar s, Slot a, Slot b, Slot result) {
    // The operands are widened to 64 bits, where the true result fits, and compared with the
    // 32-bit one. For Int, 2147483647 + 1 is 2147483648 here but -2147483648 in the slot, so it is
    // not exact; 3u - 5u is -2 against 4294967294.
    const int64_t x = s == Scalar::Int ? a.i : static_cast<int64_t>(a.u);
    const int64_t y = s == Scalar::Int ? b.i : static_cast<int64_t>(b.u);
    const int64_t got = s == Scalar::Int ? result.i : static_cast<int64_t>(result.u);
    switch (op) {
      case BinOp::Add: return x + y == got;
      case BinOp::Sub: return x - y == got;
      case BinOp::Mul: return x * y == got;  // 32-bit factors: the product fits 64 bits
      // Besides a zero divisor this catches INT_MIN / -1, whose true quotient 2147483648 is past
      // the Int range.
      case BinOp::Div: return y != 0 && x / y == got;
      case BinOp::Mod: return y != 0;
      // The amount must be 0 to 31 and is tested first, so the 64-bit shift after it is defined. 1
      // << 31 is inexact as Int, since no Int equals 2147483648, but 1u << 31 can be exact.
      case BinOp::Shl: return x >= 0 && (static_cast<uint64_t>(y) & 31u) == static_cast<uint64_t>(y) &&
                              (x << y) == got;
      default: return true;  // bitwise operations and right shifts stay inside the type
    }
  }

  // Wraps t in the dimensions that follow a declared name, or returns it unchanged when there are
  // none. Two brackets in a row begin an attribute list and are left alone.
  Type arraySuffix(Type t) {
    std::vector<int> dims;
    while (is("[") && !is("[", 1)) {
      ++pos;
      dims.push_back(constInt());
      expect("]");
    }
    // Built from the last dimension outwards: float a[2][3] is an array of 2 whose elements are
    // float[3], so a[i] has a stride of 3 slots.
    for (auto it = dims.rbegin(); it != dims.rend(); ++it) t = arrayOf(t, *it);
    return t;
  }

  // Members separated by commas share the written type, but each has its own array suffix and
  // attributes. The type is registered after the closing brace, so a struct cannot contain itself.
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
  // A second declaration of a name in the same scope replaces the first; one in an inner scope
  // hides the outer until pop.
  void declare(const std::string& name, Expr e) { scopes.back()[name] = std::move(e); }
  // Searches from the innermost scope outwards and returns null for an unknown name. The pointer
  // leads into the scope's own entry, so copy the Expr before changing it, as parsePrimary does.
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
  // Puts the value into the frame template, so it is there before the program starts and needs no
  // code. As the result is no place, store refuses to write to it, which keeps the slot constant
  // through a run.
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
    // Values come back unchanged. A plain place yields its own slots without a copy, so such a
    // value follows later writes to the variable; whoever needs the old content must copy it
    // first, as update does for the postfix forms.
    if (e.address) fail(where() + ": an address used as a value");
    if (!e.place) return e;
    // Textures and samplers are identified by their argument numbers and have nothing to load.
    if (e.type->kind == Kind::Texture || e.type->kind == Kind::Sampler) return e;
    int n = e.comps.empty() ? e.type->slots : static_cast<int>(e.comps.size());
    Expr r = value(e.type, -1, e.code);
    // With a run-time index the source slot is unknown until the index has been computed, so the
    // components are loaded into fresh slots after the place's own code.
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
    // Neighbouring components in rising order need no copy: .yz of a vector at slot 10 is simply
    // the value at slot 11. Other orders, such as .zy, are gathered into new slots.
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
    // n = 0 keeps the number of components. If kind and count already fit, the value is returned
    // as it is, constants included; half to float is such a case, because both are Float in a
    // slot.
    e = rvalue(e);
    if (!e.type->numeric() && e.type->kind != Kind::Matrix) fail(where() + ": a value of type " + e.type->name + " where a number is needed");
    int have = e.type->slots;
    if (n == 0) n = have;
    if (e.type->scalar == s && have == n) return e;
    if (have != n && have != 1) fail(where() + ": cannot convert " + std::to_string(have) + " components to " + std::to_string(n));
    // Converted while compiling, so the result stays usable as an array size. The overflow mark
    // moves along, otherwise a cast could turn an overflowed sum into a valid size.
    if (e.isConst && n == 1) {
      Expr c = constant(scalarT(s), convertSlot(e.cval, e.type->scalar, s));
      c.overflowed = e.overflowed;
      return c;
    }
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
    // Aggregates are matched by slot count when the pointers differ, since arrayOf makes a new
    // type for each mention of the same array. No component is converted.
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
    // Restores the exact target type, with its byte width: convert only yields four-byte types
    // when it makes a new value.
    r.type = t;
    return r;
  }

  // Returns the code that evaluates and writes, in this order: the place's index code, the value's
  // code, the write. The Expr dst is not changed, so its caller must not run dst.code again.
  Node* store(const Expr& dst, Expr v) {
    if (!dst.place || !dst.writable) fail(where() + ": assignment to something that cannot be written");
    v = convertTo(v, dst.comps.empty() ? dst.type : vecOf(dst.type->scalar, static_cast<int>(dst.comps.size())));
    int n = dst.comps.empty() ? dst.type->slots : static_cast<int>(dst.comps.size());
    Node* code = join(dst.code, v.code);
    if (dst.dyn.empty() && dst.comps.empty()) {
      // The value already sits in the target, as in a = a, so only the code in front of it remains
      // to run.
      if (v.loc == dst.base) return code;
      auto* c = mk<CopyNode>();
      c->dst = dst.base;
      c->src = v.loc;
      c->n = n;
      return join(code, c);
    }
    // Reached with run-time terms or a swizzle, where the target slots are not one fixed
    // contiguous range.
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
    // Float wins over UInt and UInt over Int. Two Bools become Int; where they should stay Bool,
    // as in a & b, the callers decide that themselves.
    if (a == Scalar::Float || b == Scalar::Float) return Scalar::Float;
    if (a == Scalar::UInt || b == Scalar::UInt) return Scalar::UInt;
    return Scalar::Int;
  }

  Expr binary(BinOp op, Expr a, Expr b) {
    a = rvalue(a);
    b = rvalue(b);
    // For single values the code of both sides is given to the node and not joined in front of it,
    // so that the right side's side effects can depend on the left result. Vectors go on to the
    // component-wise path, where both sides run.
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
    // Linear algebra products only. A matrix times a single number falls through to the
    // component-wise path below. Matrices lie column by column, so a float4x3 times a float4 gives
    // 3 slots.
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
    // 16 is a full 4x4 matrix, the largest operand the component-wise path handles.
    if (n > 16) fail(where() + ": operands too large");
    bool cmp = op == BinOp::Lt || op == BinOp::Gt || op == BinOp::Le || op == BinOp::Ge || op == BinOp::Eq || op == BinOp::Ne;
    Scalar s;
    if (op == BinOp::LAnd || op == BinOp::LOr) s = Scalar::Bool;
    else if (op == BinOp::Shl || op == BinOp::Shr) s = a.type->scalar == Scalar::Bool ? Scalar::Int : a.type->scalar;
    else if (cmp && a.type->scalar == Scalar::Bool && b.type->scalar == Scalar::Bool) s = Scalar::Bool;
    else s = promote(a.type->scalar, b.type->scalar);
    bool bitwise = op == BinOp::And || op == BinOp::Or || op == BinOp::Xor || op == BinOp::Shl || op == BinOp::Shr || op == BinOp::Mod;
    // Mod sits in the list above but is let through for floats here.
    if (bitwise && s == Scalar::Float && op != BinOp::Mod) fail(where() + ": bit operations on floats");
    if ((op == BinOp::And || op == BinOp::Or || op == BinOp::Xor) && a.type->scalar == Scalar::Bool && b.type->scalar == Scalar::Bool)
      s = Scalar::Bool;
    a = convert(a, s);
    b = convert(b, s);
    if (a.isConst && b.isConst && n == 1 && !cmp && op != BinOp::LAnd && op != BinOp::LOr) {
      // Fold literal arithmetic (array sizes, negative constants).
      std::vector<Slot> frame = prog->frameTemplate;
      // Runs the very node the compiled program would use, on a copy of the template, so a folded
      // result is the one the run time computes. The copy is needed because the result overwrites
      // the slot of a, which other expressions may still read.
      Context c{frame.data(), nullptr};
      BinBase* node = s == Scalar::Float ? makeBinT<float>(op) : s == Scalar::Int ? makeBinT<int32_t>(op) : makeBinT<uint32_t>(op);
      std::unique_ptr<Node> hold(node);
      node->dst = a.loc;  // scratch: the copy of the frame is thrown away
      node->a = a.loc;
      node->b = b.loc;
      node->n = 1;
      node->sa = node->sb = 1;
      node->run(c);
      Expr r = constant(scalarT(s), frame[a.loc]);
      // The mark spreads from the operands, so a sum that overflowed and was brought back into
      // range by a later step is still refused as a size.
      r.overflowed = a.overflowed || b.overflowed || (s != Scalar::Float && !foldIsExact(op, s, a.cval, b.cval, r.cval));
      return r;
    }
    BinBase* node = s == Scalar::Float ? makeBinT<float>(op) : s == Scalar::Int ? makeBinT<int32_t>(op) : makeBinT<uint32_t>(op);
    prog->nodes.emplace_back(node);
    node->a = a.loc;
    node->b = b.loc;
    node->n = n;
    // Step between components: 0 reads the same slot again. In v * 2.0 with a float3, sa is 1 and
    // sb is 0, so the one constant serves all three components.
    node->sa = na == 1 ? 0 : 1;
    node->sb = nb == 1 ? 0 : 1;
    node->dst = alloc(n);
    // The operand with more components sets the shape of the result, and the left one when they
    // are equal.
    Type shape = na >= nb ? a.type : b.type;
    Type rt;
    if (cmp || op == BinOp::LAnd || op == BinOp::LOr) rt = n == 1 ? boolT() : vecOf(Scalar::Bool, n);
    else if (shape->kind == Kind::Matrix) rt = shape;
    else rt = n == 1 ? scalarT(s) : vecOf(s, n);
    return value(rt, node->dst, join(join(a.code, b.code), node));
  }

  // Negation of a constant is folded, so -1 is a constant too; the result of ! or ~ is computed at
  // run time and no longer counts as one.
  Expr unary(UnOp op, Expr a) {
    a = rvalue(a);
    if (!a.type->numeric() && a.type->kind != Kind::Matrix) fail(where() + ": unary operator on a non-number");
    if (op == UnOp::Not) a = convert(a, Scalar::Bool);
    if (op == UnOp::Neg && a.type->scalar == Scalar::Bool) a = convert(a, Scalar::Int);
    if (a.isConst && op == UnOp::Neg) {
      Slot v = a.cval;
      // Subtracting from zero as unsigned gives the two's complement without signed overflow;
      // INT_MIN keeps its bits.
      if (a.type->scalar == Scalar::Float) v.f = -v.f; else v.u = 0u - v.u;
      Expr r = constant(a.type, v);
      // -INT_MIN, and any negative unsigned value, is past the type's range.
      r.overflowed = a.overflowed || (a.type->scalar == Scalar::Int && a.cval.i == INT32_MIN) ||
                     (a.type->scalar == Scalar::UInt && a.cval.u != 0);
      return r;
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
    // cur may be the variable's own slots, so the old value is copied out before the store;
    // otherwise i++ would yield the new value.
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
    // The code of the target, such as the index in a[i++] += 1, runs once through cur.code. The
    // copies used for the operation and the store are stripped of it, so the index is not advanced
    // again.
    curNoCode.code = nullptr;
    Expr sum = binary(op, curNoCode, rhs);
    Expr targetNoCode = target;
    targetNoCode.code = nullptr;
    Node* st = store(targetNoCode, sum);
    Node* code = join(join(cur.code, saveOld), st);
    if (postfix) return value(old.type, old.loc, code);
    // The prefix form reads the place again after the store, so its value has been through the
    // conversion to the place's type: for an int i, i += 0.5 yields an int.
    Expr after = rvalue(targetNoCode);
    after.code = join(code, after.code);
    return after;
  }

  // The step for ++ and --, in the kind of its target; a Bool target counts with an Int.
  Expr one(Type t) {
    Slot v;
    if (t->scalar == Scalar::Float) v.f = 1.f; else v.u = 1;
    return constant(scalarT(t->scalar == Scalar::Bool ? Scalar::Int : t->scalar), v);
  }

  Expr parseExpr() {
    Expr e = parseAssign();
    while (accept(",")) {
      Expr r = parseAssign();
      // The left side's code is kept for its side effects and its value is dropped.
      Node* code = join(rvalueCode(e), r.code);
      r.code = code;
      e = r;
    }
    return e;
  }
  Node* rvalueCode(Expr e) {
    // These have no slots to load, so rvalue is skipped; a void call still contributes its code.
    if (e.type && (e.type->kind == Kind::Texture || e.type->kind == Kind::Sampler || e.type->kind == Kind::Void)) return e.code;
    return rvalue(e).code;
  }

  Expr parseAssign() {
    Expr lhs = parseTernary();
    static const std::pair<const char*, BinOp> compound[] = {
        {"+=", BinOp::Add}, {"-=", BinOp::Sub}, {"*=", BinOp::Mul}, {"/=", BinOp::Div}, {"%=", BinOp::Mod},
        {"&=", BinOp::And}, {"|=", BinOp::Or},  {"^=", BinOp::Xor}, {"<<=", BinOp::Shl}, {">>=", BinOp::Shr}};
    if (accept("=")) {
      // The call to itself makes assignment group from the right: a = b = c stores b first and
      // then uses its value for a.
      Expr rhs = parseAssign();
      if (is("{")) fail(where() + ": initializer lists in assignments are not supported");
      Node* code = store(lhs, rhs);
      // The value of an assignment is the left side read back. Its code is cleared because store
      // has already included it, so index expressions do not run twice.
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
    // The condition is converted only now, after both arms are parsed; run order is unaffected,
    // since it comes from how the code is placed below.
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
    // A vector condition picks per component, so the code of both arms runs ahead of the node. a
    // takes the arm for false and b the arm for true.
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
    // With a single condition each arm's code stays inside the node, unjoined, so that the arm not
    // chosen has no side effects.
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

  // A higher number binds tighter. -1 means that the token is no binary operator, and op is then
  // left unset.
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
      // p + 1 makes operators of equal rank group from the left: in a - b - c the right side stops
      // at the second minus, giving (a - b) - c. In a + b * c the product ranks higher and is
      // taken in whole.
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
    if (accept("&")) {  // an address: only the atomic functions take one (the place stands for it)
      Expr t = parseUnary();
      if (!t.place) fail(where() + ": the address of something that is not addressable");
      t.address = true;
      return t;
    }
    // A parenthesis followed by a type name may be a cast or an expression such as (float3(1) *
    // x), and one token cannot tell. The type is read on trial.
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
      // No cast after all: go back to the opening parenthesis and read it as an ordinary
      // expression.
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
    // Keeps the base, index terms and code of the vector and changes the type alone. A float4
    // becomes float[4], so the index steps by one slot.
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
      // The limit is the component count, or 1 for a scalar, so s.x is valid on a scalar while .z
      // on a two-component vector is refused.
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
      // A swizzle of a swizzle is resolved to the original components: in v.zyx.x the first gives
      // {2, 1, 0} and the second picks 2.
      for (int k : idx) comps.push_back(e.comps.empty() ? k : e.comps.at(k));
      // A swizzle that repeats a component cannot be written.
      std::vector<int> sorted = comps;
      std::sort(sorted.begin(), sorted.end());
      r.writable = e.writable && std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
      r.comps = comps;
      r.type = rt;
      bool identity = comps.size() == static_cast<size_t>(rt->slots);
      for (size_t i = 0; i < comps.size(); ++i) identity &= comps[i] == static_cast<int>(i);
      // Components counting up from 0 are the start of the object itself, so v.xyz is a
      // three-component place at the same base and is copied like a plain variable.
      if (identity && rt->slots == 1) {
        r.comps.clear();
      } else if (identity) {
        r.comps.clear();
      } else if (comps.size() == 1 && r.dyn.empty()) {
        // A single component at a fixed place becomes part of the base: .z at base 20 is base 22.
        // With run-time terms it stays in comps.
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
    // Components picked by a swizzle need not be neighbours, so they are first brought into
    // contiguous slots that a stride can step through. The result can be read but not written.
    if (!e.comps.empty()) e = rvalue(e);
    if (!e.place) {
      // Treating a temporary as a read-only place lets values and variables share the index code
      // below.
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
      // The count is found by the exact base slot, so the array must be reached without run-time
      // terms before it; an earlier dynamic index would make that slot ambiguous.
      auto rc = runtimeCounts.find(e.base);
      if (rc == runtimeCounts.end() || !e.dyn.empty()) fail(where() + ": runtime-sized array out of a buffer argument");
      runtimeCountSlot = rc->second;
      count = 1;
    }
    if (i.isConst && runtimeCountSlot < 0) {
      int64_t k = i.type->scalar == Scalar::Int ? i.cval.i : static_cast<int64_t>(i.cval.u);
      // A constant index is limited to the array: a[7] with 4 elements reads element 3, and a[-1]
      // element 0, so the slot stays inside the object.
      if (k < 0 || k >= count) k = k < 0 ? 0 : count - 1;
      r.base += static_cast<int>(k) * stride;
      return r;
    }
    // The run-time case records the index slot with its stride and count; the load or store node
    // applies it. The index code is joined after the code of the place.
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
          // Run-time terms are kept and only the base moves, so lights[i].color reuses the term
          // for i and adds the member's slot.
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

  // Applies suffixes from left to right until none follows. On a texture, a name with a
  // parenthesis is a method call; on anything else it is a member or swizzle.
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
      // A literal past 2147483647 becomes UInt even without a suffix. Past 32 bits the low bits
      // are kept, so 4294967296 is stored as 0 and marked as overflowed.
      if (t.suffix == 'u' || t.ivalue > 0x7FFFFFFFull) {
        v.u = static_cast<uint32_t>(t.ivalue);
        Expr e = constant(scalarT(Scalar::UInt), v);
        e.overflowed = t.ivalue > 0xFFFFFFFFull;
        return e;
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
    // A variable hides a type of the same name, so the scopes are asked too.
    if (startsType() && !lookup(t.text)) {
      size_t save = pos;
      TypeRef tr = parseType();
      if (is("(")) return construct(tr.type, parseArgs());
      if (is("{")) return construct(tr.type, parseBraceList());
      pos = save;
      fail(where() + ": unexpected type name " + t.text);
    }
    std::string name = ident();
    if (name == "mem_flags" && accept("::")) {  // barrier scopes: every barrier here orders all memory
      ident();
      return constant(scalarT(Scalar::UInt), Slot{});
    }
    // The memory order is accepted as an argument but its value carries no information: each of
    // these names becomes 0.
    if (name.rfind("memory_order_", 0) == 0) return constant(scalarT(Scalar::UInt), Slot{});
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
      // The bits are reused by giving the same slots another type, which works because a slot
      // holds 32 bits. Narrower types are widened in their slot, so the bits there are not those
      // of the narrow value.
      if (a.type->slots != tr.type->slots || a.type->byteWidth != 4 || tr.type->byteWidth != 4)
        fail(where() + ": as_type between types of other widths is not supported");
      return value(tr.type, a.loc, a.code);
    }
    if (is("(")) return call(name, parseArgs());
    const Expr* v = lookup(name);
    if (!v) fail(where() + ": unknown name " + name);
    Expr r = *v;
    // Naming a variable must not run the code stored with its declaration again.
    r.code = nullptr;
    return r;
  }

  std::vector<Expr> parseBraceList() {
    std::vector<Expr> items;
    expect("{");
    // A trailing comma is allowed: after it, the loop finds the closing brace and ends.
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
    // Parenthesised constructors, brace lists and casts all come here, so a rule changed for one
    // changes for all of them.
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
        // One number is spread over all components, and a vector of the same length is converted
        // component by component. Other lengths go on to the gather and fail its count.
        if (a.type->slots == 1 || a.type->slots == n) {
          Expr r = convert(a, t->scalar, n);
          r.type = t;
          if (r.loc == a.loc && r.code == a.code && a.type->slots == n) return value(t, a.loc, a.code);
          return r;
        }
      }
      // Flattens the arguments in order: float4(v.xy, 0, 1) takes two slots of v and one from each
      // constant. Each source keeps its own kind, so int and float arguments can be mixed.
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
            // Columns are the outer loop because that is the storage order, and the one value goes
            // where row and column agree.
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
            // The part both matrices have is copied and the rest is taken from the identity:
            // float4x4 from a float3x3 gets 1 at column 3, row 3 and 0 elsewhere in the new row
            // and column.
            int src = c < a.type->cols && r < a.type->rows ? a.loc + c * a.type->rows + r : (c == r ? unit.loc : zero.loc);
            g->srcs.push_back(src);
            g->from.push_back(Scalar::Float);
          }
        g->dst = dst;
        return value(t, dst, join(a.code, g));
      }
      // Columns or single numbers, laid end to end in column order. The total must equal columns
      // times rows; how the arguments divide it up is not examined.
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
      // The fill runs before the stores and covers members without an argument. In a loop the same
      // slots are used again, so without it they would keep what the previous round left.
      auto* f = mk<FillNode>();
      f->dst = dst;
      f->n = t->slots;
      Node* code = f;
      size_t n = t->kind == Kind::Struct ? t->members.size() : static_cast<size_t>(t->count);
      if (args.size() > n) fail(where() + ": too many initial values");
      for (size_t i = 0; i < args.size(); ++i) {
        // Each argument goes through store, which converts it to the type of its member or
        // element. target is writable for this purpose; the finished object is returned as a plain
        // value.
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
  Expr callAtomic(const std::string& name, std::vector<Expr> args);
  Expr inlineCall(const FuncDecl& fd, std::vector<Expr> args);

  // -- statements
  Node* parseStatement();
  // A statement in a scope of its own (the body of an if, else or loop).
  Node* parseScopedStatement();
  // "( condition )": the condition as one Bool.
  Expr parseCondition();
  Node* parseBlock();
  Node* parseDeclaration();

  // -- top level
  void parseTopLevel();
  void compileEntry(const FuncDecl& fd);
  int stageInputSlot{-1};
};

}  // namespace mslhost
