// Parsing an MSL source and compiling one of its entry points: top-level declarations, statements, inlined
// helper calls and the entry point's arguments. The tokens are in MSLLexer.cpp, the node kinds in MSLNodes.h,
// the built-in functions in MSLBuiltins.cpp and what runs the result in MSLRuntime.cpp.
#include "metal/MSLCompiler.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

#include "metal/MSLCompilerState.h"

namespace mslhost {

// Expands a call by parsing the helper's body again at each call site, with parameters bound to
// slots or to the caller's places. The parser position and the scopes are switched to the helper
// for that time and put back afterwards, so the caller's parsing continues where it stopped.
Expr Compiler::inlineCall(const FuncDecl& fd, std::vector<Expr> args) {
  if (!fd.stage.empty()) fail(where() + ": calling an entry point");
  if (args.size() != fd.params.size()) fail(where() + ": " + fd.name + " takes " + std::to_string(fd.params.size()) + " arguments");
  // Expansion happens at compile time, so a recursive helper would never finish. 24 nested calls
  // are allowed and the 25th fails; a failure ends the compilation, so the count is not unwound.
  if (++inlineDepth > 24) fail(where() + ": calls nested too deeply (recursion?)");
  Node* setup = nullptr;
  Node* after = nullptr;
  std::unordered_map<std::string, Expr> bound;
  for (size_t i = 0; i < args.size(); ++i) {
    const Param& p = fd.params[i];
    Expr a = args[i];
    if (p.type->kind == Kind::Texture || p.type->kind == Kind::Sampler) {
      if (a.type->kind != p.type->kind) fail(where() + ": argument " + std::to_string(i) + " of " + fd.name);
      // Textures and samplers are bound by name to the caller's argument and take no slots.
      Expr r = a;
      r.code = nullptr;
      bound[p.name] = r;
      continue;
    }
    if (p.pointer) fail(where() + ": pointer parameters are not supported");
    // A reference to a whole place at a fixed position is bound directly, so reads and writes go
    // to the caller's slots. A run-time index or a component selection cannot be bound this way
    // and takes the copying path below.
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
    // Copy-in, copy-out for references that could not be bound directly: for v.xy the two
    // components are copied to local slots, and written back after the body has run.
    if (p.ref && !p.isConst) {
      if (!a.place || !a.writable) fail(where() + ": a reference argument that cannot be written");
      Expr target = a;
      // The place's code already ran in setup. Running it again for the write-back would repeat
      // side effects, such as an increment inside an index.
      target.code = nullptr;
      after = join(after, store(target, local));
    }
    // Made read-only just now because the store above had to fill the slot first.
    local.writable = !p.isConst;
    bound[p.name] = local;
  }
  // The helper's return statements store into this slot and the call expression reads it; -1
  // stands for a void function.
  ReturnTarget rt{fd.ret, fd.ret->kind == Kind::Void ? -1 : alloc(fd.ret->slots)};
  size_t save = pos;
  // The body starts at its opening brace, which parseBlock expects.
  pos = fd.bodyStart;
  std::vector<std::unordered_map<std::string, Expr>> savedScopes;
  // A helper sees only file-scope names and its parameters.
  savedScopes.swap(scopes);
  // The front scope is the file scope pushed by parseTopLevel. The caller's locals stay out of
  // reach, so a helper cannot pick up a caller's variable of the same name.
  scopes.push_back(savedScopes.front());
  scopes.push_back(std::move(bound));
  returns.push_back(rt);
  Node* body = parseBlock();
  returns.pop_back();
  // Brings back the caller's scopes and discards those of the helper.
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

// A width of 1 has to become a scalar type and not a one-component vector, with bool coming from
// its own constructor function.
Type Compiler::vecOrScalar(Scalar s, int n) { return n == 1 ? (s == Scalar::Bool ? boolT() : scalarT(s)) : vecOf(s, n); }


// Compiles a braced block in a scope of its own. Statements without code, such as a lone semicolon
// or an uninitialised variable, come back null and are not added.
Node* Compiler::parseBlock() {
  expect("{");
  push();
  auto* b = mk<BlockNode>();
  while (!accept("}")) {
    // Without this test a missing closing brace would keep the loop asking for statements past the
    // last token.
    if (peek().kind == Tok::End) fail("unterminated block");
    if (Node* s = parseStatement()) b->items.push_back(s);
  }
  pop();
  return b;
}

// Handles a comma-separated list of declarators and returns the joined code of their initialisers,
// or null when there is none. Slots are reserved at compile time, so declaring a variable costs
// nothing at run time.
Node* Compiler::parseDeclaration() {
  TypeRef tr = parseType();
  if (tr.type->kind == Kind::Sampler) fail(where() + ": samplers declared in functions (constexpr samplers) are not supported");
  if (tr.type->kind == Kind::Texture) fail(where() + ": texture variables are not supported");
  if (tr.pointer) fail(where() + ": pointer variables are not supported");
  // A reference to threadgroup memory is excluded here, because it binds to existing slots and
  // needs none of its own.
  if (tr.space == "threadgroup" && !tr.ref) {
    // Shared by the threads of a group: laid out once, zeroed when the group starts, never initialised.
    if (!prog->kernel) fail(where() + ": threadgroup variables outside a kernel");
    for (;;) {
      std::string name = ident();
      Type t = arraySuffix(tr.type);
      int slot = alloc(t->slots);
      // The range is half-open: a four-slot variable at slot 20 is recorded as 20 to 24.
      prog->threadgroupSlots.emplace_back(slot, slot + t->slots);
      declare(name, placeAt(t, slot, !tr.isConst));
      if (!accept(",")) break;
    }
    expect(";");
    return nullptr;
  }
  Node* code = nullptr;
  for (;;) {
    std::string name = ident();
    Type t = arraySuffix(tr.type);
    // A reference is a second name for the target's slots. The target's code runs once at the
    // declaration and is then dropped, so later uses do not repeat its side effects.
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
      // Writable while the initialiser is stored; constness is applied further down, just before
      // the name is declared.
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
      // Declared after the initialiser is parsed, so in "int x = x + 1" the right-hand x is the
      // one from an outer scope.
      declare(name, var);
    }
    if (!accept(",")) break;
  }
  expect(";");
  return code;
}

// Gives a branch or loop body without braces its own scope, so that a declaration in it does not
// leak into the statements that follow.
Node* Compiler::parseScopedStatement() {
  push();
  Node* n = parseStatement();
  pop();
  return n;
}

// The condition is reduced to one bool, whose slot the caller reads after running the code.
Expr Compiler::parseCondition() {
  expect("(");
  Expr c = convert(rvalue(parseExpr()), Scalar::Bool, 1);
  expect(")");
  return c;
}

// Compiles one statement, recognised by its first token; what matches no keyword is a declaration
// or an expression. A null result means there is nothing to run.
Node* Compiler::parseStatement() {
  if (is("{")) return parseBlock();
  if (accept(";")) return nullptr;
  if (accept("if")) {
    Expr c = parseCondition();
    auto* n = mk<IfNode>();
    n->cond = c.code;
    n->condSlot = c.loc;
    n->then = parseScopedStatement();
    n->otherwise = accept("else") ? parseScopedStatement() : nullptr;
    return n;
  }
  if (accept("for")) {
    expect("(");
    // The scope opens before the initialiser so that the loop variable is visible to the
    // condition, step and body, and ends with the loop.
    push();
    Node* init = nullptr;
    if (!accept(";")) {
      // A type name followed by an identifier is a declaration, as in "int i"; "float(x)" is an
      // expression. parseDeclaration consumes the semicolon itself, the other branch has to expect
      // it.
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
    // The step stands before the body in the source and is parsed first, but is kept in its own
    // field because it belongs after each pass.
    loop->step = is(")") ? nullptr : rvalueCode(parseExpr());
    expect(")");
    loop->body = parseStatement();
    pop();
    if (!init) return loop;
    // The initialiser runs once, so it is placed in front of the loop in a block and not in the
    // loop node.
    auto* b = mk<BlockNode>();
    b->items = {init, loop};
    return b;
  }
  if (accept("while")) {
    Expr c = parseCondition();
    auto* loop = mk<LoopNode>();
    loop->cond = c.code;
    loop->condSlot = c.loc;
    loop->step = nullptr;
    loop->body = parseScopedStatement();
    return loop;
  }
  if (accept("do")) {
    auto* loop = mk<LoopNode>();
    loop->body = parseScopedStatement();
    expect("while");
    // Parsed after the body's scope has closed, so variables declared inside the body are not
    // visible in the condition.
    Expr c = parseCondition();
    expect(";");
    loop->cond = c.code;
    loop->condSlot = c.loc;
    loop->step = nullptr;
    // Tells this loop from while and for: the body runs once before the first test.
    loop->testFirst = false;
    return loop;
  }
  if (accept("switch")) {
    expect("(");
    Expr v = convert(rvalue(parseExpr()), Scalar::Int, 1);
    expect(")");
    expect("{");
    // The body is one flat list and each label stores the index where it enters it. For "case 1:
    // a; b; case 2: c;" the entries are (1, 0) and (2, 2), so fall-through is simply running on to
    // the next item.
    auto* sw = mk<SwitchNode>();
    sw->value = v.code;
    sw->valueSlot = v.loc;
    // One scope covers all the labels, so a variable declared under one case is visible in later
    // ones.
    push();
    while (!accept("}")) {
      if (accept("case")) {
        Expr k = parseTernary();
        if (!k.isConst) fail(where() + ": case label is not a constant");
        expect(":");
        // A float label is truncated to an integer, matching the switch value, which was converted
        // to int above.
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
      // The innermost target belongs to the function being compiled: the entry point or the helper
      // being inlined at the moment.
      const ReturnTarget& rt = returns.back();
      if (rt.slot < 0) fail(where() + ": a value returned from a void function");
      r->value = store(placeAt(rt.type, rt.slot, true), v);
    }
    return r;
  }
  // A variable may share its name with a type, and then the variable wins. Otherwise the type is
  // parsed on trial: an identifier after it means a declaration, as in "float3 v", while
  // "float3(1).x" is an expression. The position is rewound in both cases.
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
  // The value is dropped and the code kept for its effects, such as an assignment or a call.
  return rvalueCode(e);
}

// Makes one pass over the source, registering structs, constants and functions. Function bodies
// are skipped and compiled when an entry point needs them, so a helper may call one defined
// further down, and unsupported code in an unused function does no harm. The file scope stays open
// because inlineCall looks it up later.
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
        // The first identifier before a parenthesis is taken as the function's name; for a struct
        // it is the first identifier after the keyword.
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
      // Recorded with an empty string unless the name is already mapped, so a helper with a known
      // meaning keeps it.
      if (!name.empty() && !templateHelpers.count(name)) templateHelpers[name] = "";
      continue;
    }
    size_t start = pos;
    bool isConstant = false;
    // Looks ahead without moving, because parsing the type consumes these qualifiers and the check
    // for a file-scope constant needs them.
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
      for (const std::string& a : parseAttributes())
        if (a != "maybe_unused") fail(where() + ": function constants are not supported");
      int slot = alloc(t->slots);
      Expr var = placeAt(t, slot, true);
      Node* init = nullptr;
      expect("=");
      if (is("{")) init = store(var, construct(t, parseBraceList()));
      else init = store(var, parseAssign());
      expect(";");
      if (init) {
        // The initialiser runs right away, against the frame template. The value is thus computed
        // once at compile time, and later constants can read earlier ones.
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
        // Constant address space implies read-only even without the const keyword.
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
    // Points at the opening brace, since the body is later parsed by parseBlock.
    fd.bodyStart = pos;
    skipGroup();
    fd.bodyEnd = pos;
    functions[name] = fd;
  }
}

// Turns the parameters and the return type of an entry point into slots and binding lists in the
// program, then compiles the body. The stage flags come first because the checks for barriers,
// discards and texture writes depend on them, and the parameters have to be declared before the
// body can name them.
void Compiler::compileEntry(const FuncDecl& fd) {
  prog->vertex = fd.stage == "vertex";
  prog->kernel = fd.stage == "kernel";
  prog->name = fd.name;
  fragmentStage = fd.stage == "fragment";
  push();
  for (const Param& p : fd.params) {
    if (p.attrs.empty()) fail("argument " + p.name + " has no attribute");
    if (p.space == "threadgroup") fail("threadgroup argument " + p.name + " (memory set on the encoder) is not supported");
    const std::string& a = p.attrs[0];
    // Reads the number after the parenthesis, so "buffer(3)" gives 3. Callers have checked the
    // prefix, which contains the parenthesis.
    auto number = [&](const std::string& attr) {
      size_t open = attr.find('(');
      return std::atoi(attr.c_str() + open + 1);
    };
    if (a == "stage_in") {
      if (p.type->kind != Kind::Struct) fail("stage_in argument is not a struct");
      int slot = alloc(p.type->slots);
      // The input struct occupies one half-open slot range, and each member sits at its own offset
      // within it.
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
          // Strips "user(" and the closing parenthesis: "user(locn0)" has 11 characters, so 5 are
          // taken from position 5, giving "locn0".
          v.user = ma.substr(5, ma.size() - 6);
        } else if (ma == "position") {
          v.kind = IOKind::Position;
        } else {
          fail("fragment input attribute " + ma + " is not supported");
        }
        // no_perspective has to be tested before perspective because it contains that word.
        // centroid and invariant are accepted without changing the interpolation.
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
      // A kernel writes its device buffers (written back after the dispatch); other stages only read them.
      b.writable = prog->kernel && p.space == "device" && !p.isConst;
      if (p.pointer) {
        // Capacity is the slot budget divided by the element's slots: outside kernels a four-slot
        // element gives 65536 / 4 = 16384 elements. Both max calls guard the edges, a zero divisor
        // and a zero capacity.
        const int capacity = std::max(1, (prog->kernel ? kKernelArraySlots : 65536) / std::max(1, p.type->slots));
        b.runtimeArray = true;
        b.elementSlots = p.type->slots;
        // Rounds the element size up to its alignment to get the stride in the buffer: size 12
        // with alignment 16 gives 27 / 16 * 16 = 16.
        b.elementSize = (p.type->size + p.type->align - 1) / p.type->align * p.type->align;
        b.maxElements = capacity;
        b.type = p.type;
        b.elementType = p.type;
        b.countSlot = alloc(1);
        b.slot = prog->kernel ? allocKernelArray(capacity * p.type->slots) : alloc(capacity * p.type->slots);
        // Ties the array's first slot to the slot that holds its element count, since the array
        // type itself is declared with count 0.
        runtimeCounts[b.slot] = b.countSlot;
        Expr e = placeAt(arrayOf(p.type, 0), b.slot, b.writable);
        declare(p.name, e);
      } else if (p.space == "device" && p.type->kind == Kind::Struct && !p.type->members.empty() &&
                 p.type->members.back().type->kind == Kind::Array && p.type->members.back().type->count == 1) {
        // A storage buffer ending in a runtime-sized array (the translation declares it with one element): the
        // array holds as many elements as the bound buffer has room for.
        const Member& last = p.type->members.back();
        Type elem = last.type->elem;
        const int capacity = std::max(1, (prog->kernel ? kKernelArraySlots : 65536) / std::max(1, elem->slots));
        // Works on a copy, so the struct as declared in the source keeps its one-element array for
        // other uses.
        TypeInfo t = *p.type;
        t.members.back().type = arrayOf(elem, 0);
        // Fixed members come first, then the array at full capacity: with the array at slot 4 and
        // four-slot elements outside a kernel, 4 + 16384 * 4 = 65540 slots.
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
        b.slot = prog->kernel ? allocKernelArray(st->slots) : alloc(st->slots);
        // Keyed by where the array begins and not by the start of the struct, in line with the
        // pointer case above.
        runtimeCounts[b.slot + last.slot] = b.countSlot;
        declare(p.name, placeAt(st, b.slot, b.writable));
      } else {
        if (!p.ref && p.type->kind != Kind::Struct && !p.type->numeric()) fail("buffer argument " + p.name + " is not a reference");
        Type t = p.type;
        b.type = t;
        b.slot = alloc(t->slots);
        declare(p.name, placeAt(t, b.slot, b.writable));
      }
      prog->buffers.push_back(b);
    } else if (a.rfind("texture(", 0) == 0) {
      if (p.type->kind != Kind::Texture) fail("texture argument " + p.name + " is not a texture");
      TextureArg t{number(a), p.type->tex, p.type->scalar};
      if (t.index < 0 || t.index >= 32) fail("texture index out of range");
      prog->textures.push_back(t);
      Expr e;
      // A texture takes no frame slots; the name just carries its binding index, which
      // textureMethod copies into the node.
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
          {"point_coord", IOKind::PointCoord},   {"sample_id", IOKind::SampleId},
          {"thread_position_in_grid", IOKind::ThreadPositionInGrid},
          {"thread_position_in_threadgroup", IOKind::ThreadPositionInThreadgroup},
          {"threadgroup_position_in_grid", IOKind::ThreadgroupPositionInGrid},
          {"thread_index_in_threadgroup", IOKind::ThreadIndexInThreadgroup},
          {"threads_per_threadgroup", IOKind::ThreadsPerThreadgroup},
          {"threadgroups_per_grid", IOKind::ThreadgroupsPerGrid},
          {"threads_per_grid", IOKind::ThreadsPerGrid}};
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
  if (prog->kernel && ret->kind != Kind::Void) fail("kernel function returns a value");
  // One slot range holds the whole return value, and return statements store into it. -1 stands
  // for void.
  int outSlot = ret->kind == Kind::Void ? -1 : alloc(ret->slots);
  if (ret->kind == Kind::Struct) {
    for (const Member& m : ret->members) {
      IOVar v;
      v.slot = outSlot + m.slot;
      const std::string& ma = m.attr;
      // Checked before the member's scalar and width are read, because an output is a single
      // scalar or vector.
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
    // A bare numeric result needs no attribute: it is the position for a vertex function and a
    // color otherwise. Kernels with a result were refused above.
    v.kind = prog->vertex ? IOKind::Position : IOKind::Color;
    prog->outputs.push_back(v);
  } else if (ret->kind != Kind::Void) {
    fail("entry point returns an unsupported type");
  }
  if (prog->vertex && std::none_of(prog->outputs.begin(), prog->outputs.end(), [](const IOVar& v) { return v.kind == IOKind::Position; }))
    fail("vertex function without a [[position]] output");
  // The entry point's own return target has to be in place before the body is parsed, as return
  // statements look up the innermost one.
  returns.push_back({ret, outSlot});
  pos = fd.bodyStart;
  prog->body = parseBlock();
  returns.pop_back();
  pop();
}

// Returns the program, or null with error set; on success error is left untouched. Parse failures
// deep in the compiler arrive as CompileError and are turned into that message here.
std::unique_ptr<Program> compileEntryPoint(const std::string& source, const std::string& name, std::string& error) {
  auto prog = std::make_unique<Program>();
  try {
    Compiler c;
    c.prog = prog.get();
    c.toks = tokenize(source);
    // The types have to be set up before parsing, since declarations look up type names.
    c.initTypes();
    c.parseTopLevel();
    auto it = c.functions.find(name);
    // A helper function has an empty stage, so asking for one by name is reported in the same way
    // as an unknown name.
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
