// The built-in functions of metal_stdlib the compiler covers, from one table of names, and the texture methods.
#include <cmath>
#include <map>
#include <string>
#include <unordered_map>

#include "metal/MSLCompilerState.h"

namespace mslhost {

namespace {

// fmax and fmin return the other operand when one is NaN, so a NaN input saturates to 0.
float fSaturate(float x) { return std::fmin(std::fmax(x, 0.f), 1.f); }
// Measured from the floor, so negative inputs give a positive part: -1.25 gives -1.25 - (-2) =
// 0.75.
float fFract(float x) { return x - std::floor(x); }
// NaN fails both comparisons and gives 0, as zero does.
float fSign(float x) { return x > 0 ? 1.f : x < 0 ? -1.f : 0.f; }
float fRsqrt(float x) { return 1.f / std::sqrt(x); }
float fExp10(float x) { return std::pow(10.f, x); }
// The edge itself counts as reached: step(2, 2) is 1.
float fStep(float e, float x) { return x < e ? 0.f : 1.f; }
// t is not clamped, so values outside 0 to 1 extrapolate: mix(2, 4, 1.5) is 5.
float fMix(float a, float b, float t) { return a + (b - a) * t; }
float fClamp(float x, float lo, float hi) { return std::fmin(std::fmax(x, lo), hi); }
// t is the clamped position between the edges, then shaped by a cubic. With edges 0 and 4 and x =
// 1, t is 0.25 and the result is 0.0625 * 2.5 = 0.15625.
float fSmooth(float e0, float e1, float x) {
  float t = fClamp((x - e0) / (e1 - e0), 0.f, 1.f);
  return t * t * (3.f - 2.f * t);
}
float fFma(float a, float b, float c) { return std::fma(a, b, c); }
// Rounding the quotient down gives the result the sign of y: for -1 and 3 it is -1 - 3 * -1 = 2,
// where the truncating fFmod gives -1.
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
// Halves go away from zero here, 2.5 to 3. fRint follows the current rounding mode, which by
// default takes halves to the even neighbour, 2.5 to 2.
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
// Returns 1 or 0 as a float so that it fits the same function pointer as the other one-argument
// functions; callClass turns the result into a bool.
float fIsnan(float x) { return std::isnan(x) ? 1.f : 0.f; }
float fIsinf(float x) { return std::isinf(x) ? 1.f : 0.f; }

}  // namespace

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

// One row of the table. The kind decides which other fields are read: a math entry sets the
// function pointer that matches its arity, a geometric one sets geo, a texture option sets option.
// Fields that do not apply keep their defaults.
struct Builtin {
  BuiltinKind kind;
  // call() demands exactly this many arguments; options and derivatives are dealt with before that
  // check.
  int arity{1};
  float (*f1)(float){nullptr};
  float (*f2)(float, float){nullptr};
  float (*f3)(float, float, float){nullptr};
  IntFn intFn{IntFn::Abs};
  GeoFn geo{GeoFn::Dot};
  int option{0};  // Expr::option of a texture method argument
};

namespace {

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
// Holds both forms of one function: intFn for the integer node and a float pointer for callMath.
// callMath chooses the pointer by arity, so the one that is not null must match it.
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

// Built once on first use and read-only afterwards. length_squared is a dot product with arity 1,
// for which callGeometric passes the same operand twice; powr shares pow's function and mad shares
// fma's. A new name needs a row here, and a new kind also needs a case in call().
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

// Resolves a name in a fixed order: discard_fragment, functions of the source, barriers, atomics,
// texture options, the mod helper, then the rest of the table. A function defined in the source
// therefore hides a built-in of the same name, discard_fragment excepted.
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
  if (name == "threadgroup_barrier" || name == "simdgroup_barrier") {
    if (!prog->kernel) fail(where() + ": " + name + " outside a kernel");
    prog->usesBarrier |= name == "threadgroup_barrier";  // a SIMD group here is one thread
    Expr e;
    e.type = typeNames["void"];
    if (name == "threadgroup_barrier") e.code = mk<BarrierNode>();
    return e;
  }
  // Atomics branch off before the address check below because they take addresses as arguments.
  if (name.rfind("atomic_", 0) == 0) return callAtomic(name, std::move(args));
  for (const Expr& a : args)
    if (a.address) fail(where() + ": an address passed to " + name);
  auto entry = builtins().find(name);
  const Builtin* b = entry == builtins().end() ? nullptr : &entry->second;
  if (b && b->kind == BuiltinKind::Option) {
    // An option becomes a single float with a tag that textureMethod looks for among its
    // arguments. Just the first argument is kept; with none, a default-initialised constant is
    // used.
    Expr e = args.empty() ? constant(scalarT(Scalar::Float), Slot{}) : convert(rvalue(args[0]), Scalar::Float, 1);
    e.option = b->option;
    // Cleared even for level(0), so that an option does not pass for a literal.
    e.isConst = false;
    return e;
  }
  // Templates found in the source are registered with an empty string, so those are not handled
  // here. count() comes first because indexing the map with a foreign name would insert it.
  if (templateHelpers.count(name) && templateHelpers[name] == "mod") return callMod(std::move(args));
  // After this loop the arguments are numbers or matrices reduced to plain values, and the helpers
  // below rely on that when they use loc as an operand.
  for (Expr& a : args) {
    if (a.type->kind == Kind::Texture || a.type->kind == Kind::Sampler) fail(where() + ": textures passed to " + name);
    if (!(a.type->numeric() || a.type->kind == Kind::Matrix)) fail(where() + ": " + name + " of a value that is not a number");
    a = rvalue(a);
  }
  if (!b) fail(where() + ": function " + name + " is not supported");
  // Checked before the argument count, so a wrong count does not mask this message.
  if (b->kind == BuiltinKind::Derivative) fail(where() + ": screen-space derivatives (" + name + ") are not supported");
  if (args.size() != static_cast<size_t>(b->arity))
    fail(where() + ": " + name + " takes " + std::to_string(b->arity) + " arguments");
  BuiltinCall c{name, args, nullptr};
  // Argument code is joined left to right and placed ahead of the operation's own node.
  for (const Expr& a : args) c.code = join(c.code, a.code);
  bool anyFloat = false;
  for (const Expr& a : args) anyFloat |= a.type->scalar == Scalar::Float;
  switch (b->kind) {
    case BuiltinKind::IntOrFloat:
      // One float argument is enough to choose the float form: min(2, 1.5) compares floats, while
      // min(2, 1) stays an integer operation.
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
  // A second pass is needed because the widest argument may come last. Sizes 1 and 3 give 3; with
  // sizes 2 and 3 the 2 is rejected.
  for (const Expr& a : c.args)
    if (a.type->slots != 1 && a.type->slots != n) fail(where() + ": arguments of " + c.name + " differ in size");
  return n;
}

void Compiler::floatArguments(BuiltinCall& c) {
  for (Expr& a : c.args) {
    Expr v = convert(a, Scalar::Float);
    // An argument that needed no conversion comes back with the same code, which call() has
    // already put in c.code; adding it again would run it twice.
    c.code = join(c.code, v.code == a.code ? nullptr : v.code);
    a = v;
  }
}

// Compiles mod as a two-operand node over fMod. A scalar may be paired with a vector: mod(float3,
// float) gives n = 3, with 1 recorded for the vector operand and 0 for the scalar.
Expr Compiler::callMod(std::vector<Expr> a) {
  if (a.size() != 2) fail(where() + ": mod takes two values");
  // call() branches here before its own loop reduces arguments to plain values, so it has to
  // happen here.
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

// Runs the float test on each component into n float slots, then converts those slots to bools, so
// isnan of a float3 yields three bools.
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

// Compiles abs, min, max and clamp when no argument is a float. The operands are first brought to
// one common type, because the node holds a single signedness for all of them.
Expr Compiler::callIntegerForm(const Builtin& b, BuiltinCall& c) {
  std::vector<Expr>& args = c.args;
  int n = widest(c);
  Scalar s = args[0].type->scalar;
  for (const Expr& a : args) s = promote(s, a.type->scalar);
  for (Expr& a : args) a = convert(a, s), c.code = join(c.code, a.code);
  auto* m = mk<IntMathNode>();
  m->fn = b.intFn;
  // Signedness changes the outcome: the bits 0xFFFFFFFF are -1 when signed, below 0, but the
  // largest value when unsigned.
  m->isSigned = s == Scalar::Int;
  m->n = n;
  m->a = args[0].loc;
  m->sa = args[0].type->slots == 1 ? 0 : 1;
  // -1 marks an operand the function lacks: abs has no second or third, min and max have no third.
  m->b = args.size() > 1 ? args[1].loc : -1;
  m->sb = args.size() > 1 && args[1].type->slots != 1 ? 1 : 0;
  m->d = args.size() > 2 ? args[2].loc : -1;
  m->sd = args.size() > 2 && args[2].type->slots != 1 ? 1 : 0;
  m->dst = alloc(n);
  return value(vecOrScalar(s, n), m->dst, join(c.code, m));
}

// Picks the node by arity. call() has already matched the arity against the argument count, so
// args[1] and args[2] exist where they are read. Integers become floats first, hence sqrt(4) works
// on 4.0.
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
    // With one operand the converted argument's type is also the result type, so it need not be
    // rebuilt from a width.
    return value(args[0].type, m->dst, join(c.code, m));
  }
  // pow(float3, float) has widths 3 and 1: n is 3 and the result is a three-component vector.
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

// Compiles the functions that take their operands whole into one node. The result type depends on
// the function and decides how many slots are reserved, so the switch has to come before alloc:
// normalize of a float3 reserves 3 slots, dot reserves 1.
Expr Compiler::callGeometric(const Builtin& b, BuiltinCall& c) {
  std::vector<Expr>& args = c.args;
  GeoFn fn = b.geo;
  // any and all test truth values, so their operand becomes bool; the others compute on floats.
  if (fn == GeoFn::Any || fn == GeoFn::All) {
    args[0] = convert(args[0], Scalar::Bool);
    c.code = join(c.code, args[0].code);
  } else {
    floatArguments(c);
  }
  auto* m = mk<GeoNode>();
  m->fn = fn;
  m->a = args[0].loc;
  // With a single argument the second operand repeats the first, which turns length_squared(v)
  // into dot(v, v).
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
      // Replaces the component count set above with the matrix order: 3 for a 3x3 matrix, not 9.
      m->n = args[0].type->cols;
      break;
    case GeoFn::Transpose:
      if (args[0].type->kind != Kind::Matrix) fail(where() + ": transpose of a non-matrix");
      // A transpose has one operand, so these two fields carry the column and row counts in place
      // of operand locations.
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

// The code of all three operands is joined ahead of the node, so side effects of both values
// happen whichever one is picked. Scalars may be mixed with vectors: select(float3, float3, bool)
// has n = 3.
Expr Compiler::callSelect(BuiltinCall& c) {
  std::vector<Expr>& args = c.args;
  int n = widest(c);
  Scalar s = promote(args[0].type->scalar, args[1].type->scalar);
  // Two bools keep a bool result, whatever promote makes of them.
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

// atomic_*_explicit(object, [expected,] [value,] orders...): object is the place of an integer.
Expr Compiler::callAtomic(const std::string& name, std::vector<Expr> args) {
  // The weak and strong compare-exchange share one operation. The atomic_ prefix alone brings a
  // name here, so names outside this table still have to be refused below.
  static const std::map<std::string, AtomicNode::Op> ops = {
      {"atomic_load_explicit", AtomicNode::Load},         {"atomic_store_explicit", AtomicNode::Store},
      {"atomic_exchange_explicit", AtomicNode::Exchange}, {"atomic_fetch_add_explicit", AtomicNode::Add},
      {"atomic_fetch_sub_explicit", AtomicNode::Sub},     {"atomic_fetch_and_explicit", AtomicNode::And},
      {"atomic_fetch_or_explicit", AtomicNode::Or},       {"atomic_fetch_xor_explicit", AtomicNode::Xor},
      {"atomic_fetch_min_explicit", AtomicNode::Min},     {"atomic_fetch_max_explicit", AtomicNode::Max},
      {"atomic_compare_exchange_weak_explicit", AtomicNode::CompareExchange},
      {"atomic_compare_exchange_strong_explicit", AtomicNode::CompareExchange}};
  auto it = ops.find(name);
  if (it == ops.end()) fail(where() + ": function " + name + " is not supported");
  const AtomicNode::Op op = it->second;
  // Counts the operands without the trailing memory orders, which are not examined:
  // atomic_fetch_add_explicit(&x, 1, order) has three arguments where two are required.
  const size_t operands = op == AtomicNode::Load ? 1 : op == AtomicNode::CompareExchange ? 3 : 2;
  if (args.size() < operands) fail(where() + ": too few arguments to " + name);
  // A place of one integer: the object itself, or the one-element view of a pointer cast to it.
  auto integerPlace = [&](Expr e, const char* what) {
    if (!e.place || (e.type->kind == Kind::Array && e.type->count == 1)) e.type = e.type->kind == Kind::Array ? e.type->elem : e.type;
    if (!e.place || e.type->kind != Kind::Scalar || (e.type->scalar != Scalar::Int && e.type->scalar != Scalar::UInt) ||
        e.comps.size() > 1)
      fail(where() + ": " + name + " of " + what + " that is not an atomic integer");
    // A selected component moves the base onto itself: base 10 with component 2 becomes 12.
    // Selections of several components were refused just above.
    if (!e.comps.empty()) e.base += e.comps[0];
    return e;
  };
  Expr obj = integerPlace(args[0], "an object");
  // A load leaves its object unchanged, so a read-only one is accepted.
  if (!obj.writable && op != AtomicNode::Load) fail(where() + ": " + name + " of a read-only object");
  auto* n = mk<AtomicNode>();
  n->op = op;
  n->isSigned = obj.type->scalar == Scalar::Int;
  n->base = obj.base;
  n->dyn = obj.dyn;
  // Code is joined in source order: the object's place, the expected place, the operand value,
  // then the atomic itself.
  Node* code = obj.code;
  size_t next = 1;
  if (op == AtomicNode::CompareExchange) {
    Expr e = integerPlace(args[next++], "an expected value");
    // The node is given the base and run-time index of the expected value, so a location is
    // required and not just a number.
    if (!e.address) fail(where() + ": the expected value of " + name + " is not an address");
    code = join(code, e.code);
    n->expectedBase = e.base;
    n->expectedDyn = e.dyn;
  }
  if (op != AtomicNode::Load) {
    // The operand takes the object's type, so an int operand for a uint object is converted first.
    Expr v = convert(rvalue(args[next++]), obj.type->scalar, 1);
    code = join(code, v.code);
    n->value = v.loc;
  }
  if (op == AtomicNode::Store) {
    // A store has no result and returns before a result slot is reserved.
    Expr e;
    e.type = typeNames["void"];
    e.code = join(code, n);
    return e;
  }
  n->dst = alloc(1);
  // A compare-exchange yields a bool; the other operations that reach this point yield the
  // object's type.
  Type rt = op == AtomicNode::CompareExchange ? boolT() : obj.type;
  return value(rt, n->dst, join(code, n));
}

// Compiles a method call on a texture into one TextureNode. Arguments are consumed in order, their
// code joined ahead of the node, and the texture's kind settles how many coordinates there are and
// whether a layer follows. Branches cover size queries, sampling, reads and writes.
Expr Compiler::textureMethod(Expr tex, const std::string& name, std::vector<Expr> args) {
  auto* n = mk<TextureNode>();
  n->tex = tex.texArg;
  n->kind = tex.type->tex;
  n->scalar = tex.type->scalar;
  bool depth = n->kind == TextureKind::Depth2D || n->kind == TextureKind::Depth2DArray || n->kind == TextureKind::DepthCube;
  bool arrayed = n->kind == TextureKind::Tex2DArray || n->kind == TextureKind::Depth2DArray || n->kind == TextureKind::CubeArray;
  // A layer is not part of this count: a 2D array has 2 coordinates plus a separate layer
  // argument, while a cube has the 3 components of its direction vector.
  int coordCount = n->kind == TextureKind::Tex1D ? 1 : (n->kind == TextureKind::Tex3D || n->kind == TextureKind::Cube ||
                                                        n->kind == TextureKind::CubeArray || n->kind == TextureKind::DepthCube)
                                                           ? 3
                                                           : 2;
  Node* code = nullptr;
  // Turns a missing argument into a compile error that names the method, in place of an access
  // past the end.
  auto arg = [&](size_t i) -> Expr& {
    if (i >= args.size()) fail(where() + ": too few arguments to " + name);
    return args[i];
  };
  // The coordinate operand: `count` components, its code run before the operation's.
  auto takeCoord = [&](const Expr& c, int count, const char* what) {
    if (c.type->slots != count) fail(where() + ": " + what + " coordinate of the wrong size");
    code = join(code, c.code);
    n->coord = c.loc;
    n->coordCount = count;
  };
  // Depth textures yield one float, other kinds four components of the texture's scalar type.
  Type outType = depth ? scalarT(Scalar::Float) : vecOf(n->scalar, 4);
  if (name == "get_width" || name == "get_height" || name == "get_depth" || name == "get_num_mip_levels" ||
      name == "get_array_size") {
    n->op = name == "get_width" ? TextureNode::Width : name == "get_height" ? TextureNode::Height
            : name == "get_depth" ? TextureNode::Depth : name == "get_num_mip_levels" ? TextureNode::MipLevels
                                                                                        : TextureNode::ArraySize;
    // The optional argument is the mip level whose size is asked for; without it lod keeps its
    // default.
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
    takeCoord(convert(rvalue(arg(1)), Scalar::Float), coordCount, "texture");
    // Which argument comes next depends on the kind. For sample_compare on a depth array it is
    // sampler 0, coordinate 1, layer 2, reference value 3, then options from 4 on.
    size_t next = 2;
    if (arrayed) {
      // The layer is not converted; its scalar type is recorded beside it so that the node can
      // tell an integer index from a float one.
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
    // Options are recognised by the tag call() gave them, so their order is free. An untagged
    // argument is taken as an integer texel offset.
    for (; next < args.size(); ++next) {
      Expr& o = args[next];
      if (o.option == 1 || o.option == 2) {
        n->lod = o.loc;
        // level and bias share the lod field; this flag tells which of them it holds.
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
    // A negative lod means neither level nor bias was given. In that case, and with a bias, the
    // level is still to be derived, which is noted for the whole program.
    if (n->lod < 0 || n->bias) prog->implicitLod = true;
    // Four slots are reserved for depth textures too, though outCount is 1 for them.
    n->dst = alloc(4);
    n->outCount = depth ? 1 : 4;
    return value(outType, n->dst, join(code, n));
  }
  if (name == "read") {
    n->op = TextureNode::Read;
    // A plain cube is read by face: two coordinates within the face, then the face index, which
    // travels in the array field like a layer.
    int rc = n->kind == TextureKind::Cube || n->kind == TextureKind::DepthCube ? 2 : coordCount;
    takeCoord(convert(rvalue(arg(0)), Scalar::Int), rc, "read");
    size_t next = 1;
    if (arrayed || n->kind == TextureKind::Cube || n->kind == TextureKind::DepthCube) {
      Expr a = convert(rvalue(arg(next++)), Scalar::Int, 1);
      n->array = a.loc;
      n->arrayScalar = Scalar::Int;
      code = join(code, a.code);
    }
    // What remains after the coordinate and layer is the mip level: argument 1 for a 2D texture,
    // argument 2 for a 2D array.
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
  if (name == "write") {  // write(value, coord[, array][, level]), from kernels
    if (!prog->kernel) fail(where() + ": texture writes outside a kernel are not supported");
    if (depth || n->kind == TextureKind::Tex2DMS) fail(where() + ": writes to depth or multisample textures are not supported");
    n->op = TextureNode::Write;
    // The value is brought to four components of the texture's own scalar type, and its code runs
    // before that of the coordinate.
    Expr v = convert(rvalue(arg(0)), n->scalar, 4);
    code = join(code, v.code);
    n->value = v.loc;
    // Depth cubes need no case here because depth textures were refused above.
    int rc = n->kind == TextureKind::Cube ? 2 : coordCount;
    takeCoord(convert(rvalue(arg(1)), Scalar::Int), rc, "write");
    size_t next = 2;
    if (arrayed || n->kind == TextureKind::Cube) {
      Expr a = convert(rvalue(arg(next++)), Scalar::Int, 1);
      n->array = a.loc;
      code = join(code, a.code);
    }
    if (next < args.size()) {
      Expr l = convert(rvalue(args[next]), Scalar::Int, 1);
      n->lod = l.loc;
      code = join(code, l.code);
    }
    // A write produces nothing, so there is no result slot and the expression is void.
    n->dst = -1;
    Expr e;
    e.type = typeNames["void"];
    e.code = join(code, n);
    return e;
  }
  fail(where() + ": texture method " + name + " is not supported");
}

}  // namespace mslhost
