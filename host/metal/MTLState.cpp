/*
 * Holds device-bound state objects, the descriptors they are built from, and a small scanner that
 * finds shader entry points in source text. The scanner splits the text into tokens, checks that
 * brackets pair up, then records the name and kind of each entry point; a library keeps such a
 * list beside its source and makes functions from it by name. Every state, function and library
 * object retains its device on construction and releases it on destruction. Descriptor copies are
 * deep for nested descriptors, so a state object built on a copy is unaffected by later edits to
 * the original.
 */
#include "metal/MTLState.h"

#include <cctype>

#include "metal/MTLDevice.h"
#include "metal/MTLValidation.h"

MTLError* MTLError::create(const std::string& domain, NSInteger code, const std::string& description) {
  auto* e = new MTLError();
  e->_domain = domain;
  e->_code = code;
  e->_description = description;
  return e;
}

// Takes over the caller's reference to ownedCopy: it is not retained here, yet the destructor
// releases it. The caller must not release it as well.
MTLSamplerState::MTLSamplerState(MTLDevice* device, MTLSamplerDescriptor* ownedCopy)
    : HostObject(classCounter()), _device(device), _desc(ownedCopy) {
  _device->retain();
}
MTLSamplerState::~MTLSamplerState() {
  _desc->release();
  _device->release();
}

// Copies field by field, so a field added to the class also needs a line here or copies will
// silently carry its default.
MTLStencilDescriptor* MTLStencilDescriptor::copy() const {
  auto* c = new MTLStencilDescriptor();
  c->_stencilCompareFunction = _stencilCompareFunction;
  c->_stencilFailureOperation = _stencilFailureOperation;
  c->_depthFailureOperation = _depthFailureOperation;
  c->_depthStencilPassOperation = _depthStencilPassOperation;
  c->_readMask = _readMask;
  c->_writeMask = _writeMask;
  return c;
}

MTLDepthStencilDescriptor* MTLDepthStencilDescriptor::copy() const {
  auto* c = new MTLDepthStencilDescriptor();
  c->_depthCompareFunction = _depthCompareFunction;
  c->_depthWriteEnabled = _depthWriteEnabled;
  c->_label = _label;
  // The faces are copied rather than shared, so editing a face of the original leaves the copy
  // alone. adopt takes over the reference that copy() returns. A face that was never set stays
  // null in the copy.
  if (_front) c->_front = HostRef<MTLStencilDescriptor>::adopt(_front->copy());
  if (_back) c->_back = HostRef<MTLStencilDescriptor>::adopt(_back->copy());
  return c;
}

MTLDepthStencilState::MTLDepthStencilState(MTLDevice* device, MTLDepthStencilDescriptor* ownedCopy)
    : HostObject(classCounter()), _device(device), _desc(ownedCopy) {
  _device->retain();
}
MTLDepthStencilState::~MTLDepthStencilState() {
  _desc->release();
  _device->release();
}

// ---- library

MTLFunction::MTLFunction(MTLDevice* device, std::string name, MTLFunctionType type, std::string source)
    : HostObject(classCounter()), _device(device), _name(std::move(name)), _type(type), _source(std::move(source)) {
  // The function keeps the device and its own copy of the source, but no reference to the library,
  // so it can outlive the library that made it.
  _device->retain();
}
MTLFunction::~MTLFunction() { _device->release(); }

MTLLibrary::MTLLibrary(MTLDevice* device, std::string source, std::vector<EntryPoint> entries)
    : HostObject(classCounter()), _device(device), _source(std::move(source)), _entries(std::move(entries)) {
  _device->retain();
}
MTLLibrary::~MTLLibrary() { _device->release(); }

std::vector<std::string> MTLLibrary::functionNames() const {
  std::vector<std::string> names;
  for (const auto& e : _entries) names.push_back(e.name);
  return names;
}

// Returns a new function object on each call, even for the same name, or null when the name is
// unknown. With duplicate names the first entry wins.
MTLFunction* MTLLibrary::newFunctionWithName(const std::string& name) const {
  // This configuration switch makes every lookup fail as if the name were unknown, although
  // functionNames() still lists the entries.
  if (_device && _device->hostConfig().testLibrariesWithoutFunctions) return nullptr;
  for (const auto& e : _entries)
    if (e.name == name) return new MTLFunction(_device, e.name, e.type, _source);
  return nullptr;
}

namespace {
struct Token {
  std::string text;  // an identifier, or one punctuation character
  int line;
};

// Comments, string and character literals and preprocessor lines are dropped; "[[", "]]" stay as two tokens.
bool tokenize(const std::string& s, std::vector<Token>& out, std::string& error) {
  int line = 1;
  // True while only whitespace has been seen on the current line. A '#' starts a directive only
  // then; elsewhere it becomes an ordinary punctuation token.
  bool lineStart = true;
  size_t i = 0, n = s.size();
  while (i < n) {
    char c = s[i];
    if (c == '\n') {
      ++line;
      lineStart = true;
      ++i;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    if (c == '#' && lineStart) {  // preprocessor line, with continuations
      // Stops on the newline without consuming it, so the newline branch above counts the line and
      // sets lineStart again. A backslash before a newline carries the directive on, and that line
      // is counted here.
      while (i < n && s[i] != '\n') {
        if (s[i] == '\\' && i + 1 < n && s[i + 1] == '\n') {
          ++line;
          ++i;
        }
        ++i;
      }
      continue;
    }
    lineStart = false;
    if (c == '/' && i + 1 < n && s[i + 1] == '/') {
      while (i < n && s[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      size_t end = s.find("*/", i + 2);
      if (end == std::string::npos) {
        error = "line " + std::to_string(line) + ": unterminated comment";
        return false;
      }
      // The jump to the end of the comment bypasses the newline branch, so its lines are counted
      // here to keep later error messages right.
      for (size_t k = i; k < end; ++k)
        if (s[k] == '\n') ++line;
      i = end + 2;
      continue;
    }
    if (c == '"' || c == '\'') {
      // A backslash skips two characters, so an escaped quote does not end the literal. That step
      // can carry k past the end, which is why k is tested against n before s[k] is read.
      size_t k = i + 1;
      while (k < n && s[k] != c && s[k] != '\n') k += (s[k] == '\\') ? 2 : 1;
      if (k >= n || s[k] != c) {
        error = "line " + std::to_string(line) + ": unterminated literal";
        return false;
      }
      i = k + 1;
      continue;
    }
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t k = i;
      while (k < n && (std::isalnum(static_cast<unsigned char>(s[k])) || s[k] == '_')) ++k;
      out.push_back({s.substr(i, k - i), line});
      i = k;
      continue;
    }
    if (std::isdigit(static_cast<unsigned char>(c))) {
      while (i < n && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '.' || s[i] == '_')) ++i;
      // The value is irrelevant to the parser, so "0x1F" and "2.5f" each become one "0". An
      // exponent sign splits the number: "1e-3" gives "0", "-", "0".
      out.push_back({"0", line});
      continue;
    }
    out.push_back({std::string(1, c), line});
    ++i;
  }
  return true;
}
}  // namespace

// Fills out in source order and returns true if at least one entry point was found. On every
// failure out is empty and error holds the reason; on success error is left untouched. A prototype
// counts too, so a prototype plus its definition yields two entries with the same name.
bool MTLLibrary::hostParseEntryPoints(const std::string& source, std::vector<EntryPoint>& out, std::string& error) {
  out.clear();
  std::vector<Token> tokens;
  if (!tokenize(source, tokens, error)) return false;
  // Brackets must balance: a truncated or garbled text is a compile failure.
  std::vector<Token> stack;
  for (const Token& t : tokens) {
    // Longer tokens map to 0, which matches no bracket.
    char c = t.text.size() == 1 ? t.text[0] : 0;
    if (c == '(' || c == '{' || c == '[') {
      stack.push_back(t);
    } else if (c == ')' || c == '}' || c == ']') {
      char open = c == ')' ? '(' : c == '}' ? '{' : '[';
      // The closer must match the innermost open bracket, so "(]" fails at the "]" even though a
      // "(" is open.
      if (stack.empty() || stack.back().text[0] != open) {
        error = "line " + std::to_string(t.line) + ": unexpected '" + t.text + "'";
        return false;
      }
      stack.pop_back();
    }
  }
  // Reports the innermost bracket still open, with the line where it was opened.
  if (!stack.empty()) {
    error = "line " + std::to_string(stack.back().line) + ": '" + stack.back().text + "' is never closed";
    return false;
  }
  // An entry point is "kernel|vertex|fragment <return type> name(" at file or namespace scope.
  int depthParen = 0, depthBracket = 0, depthBrace = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string& t = tokens[i].text;
    if (t == "(") ++depthParen;
    if (t == ")") --depthParen;
    if (t == "[") ++depthBracket;
    if (t == "]") --depthBracket;
    if (t == "{") ++depthBrace;
    if (t == "}") --depthBrace;
    // Keywords inside any open bracket are ignored, which leaves out parameter lists, function
    // bodies and attributes. The balance check above guarantees that these depths never go
    // negative.
    if (depthParen || depthBracket || depthBrace) continue;
    MTLFunctionType type;
    if (t == "kernel")
      type = MTLFunctionTypeKernel;
    else if (t == "vertex")
      type = MTLFunctionTypeVertex;
    else if (t == "fragment")
      type = MTLFunctionTypeFragment;
    else
      continue;
    // Skip attributes ([[...]]) and the return type up to the identifier that opens the parameter list.
    for (size_t k = i + 1; k + 1 < tokens.size(); ++k) {
      const std::string& a = tokens[k].text;
      // Reaching one of these before a "(" means that the keyword did not introduce a function, so
      // nothing is recorded.
      if (a == ";" || a == "{" || a == "}" || a == "=") break;
      // Attributes can contain an identifier followed by "(", as in "[[name(64)]]", which would
      // otherwise be taken for the function. For "[[x]]" d runs 1, 2, 1, 0 and k stops on the last
      // "]"; the outer loop then steps past it.
      if (a == "[") {  // skip an attribute
        int d = 0;
        for (; k < tokens.size(); ++k) {
          if (tokens[k].text == "[") ++d;
          if (tokens[k].text == "]" && --d == 0) break;
        }
        continue;
      }
      if (tokens[k + 1].text == "(") {
        // For "kernel void blur(" with the keyword at i, "void" is at i + 1 and "blur" at i + 2,
        // so "blur" is recorded. Requiring k > i + 1 demands at least one token, the return type,
        // between keyword and name.
        bool ident = std::isalpha(static_cast<unsigned char>(a[0])) || a[0] == '_';
        if (ident && k > i + 1) out.push_back({a, type});
        break;
      }
    }
  }
  if (out.empty()) {
    error = "no kernel, vertex or fragment function is declared";
    return false;
  }
  return true;
}

// ---- vertex and pipeline descriptors

MTLVertexAttributeDescriptor* MTLVertexDescriptor::attributes(NSUInteger index) {
  // An index equal to the limit is already out of range. The caller still gets a usable pointer,
  // never null, but writes through it reach neither the real attributes nor a copy().
  if (index >= kMTLHostMaxVertexAttributes) {
    MTLHostReportValidation(MTLHostValidation::BindingIndex, "vertex attribute index %lu past %lu", index,
                            kMTLHostMaxVertexAttributes);
    // Cleared on each bad call, so values written through an earlier bad index do not show up
    // again.
    _scratchAttribute = MTLVertexAttributeDescriptor();
    return &_scratchAttribute;
  }
  return &_attributes[index];
}

MTLVertexBufferLayoutDescriptor* MTLVertexDescriptor::layouts(NSUInteger index) {
  if (index >= kMTLHostMaxBufferBindings) {
    MTLHostReportValidation(MTLHostValidation::BindingIndex, "vertex layout index %lu past %lu", index,
                            kMTLHostMaxBufferBindings);
    _scratchLayout = MTLVertexBufferLayoutDescriptor();
    return &_scratchLayout;
  }
  return &_layouts[index];
}

// Overwrites the elements in place, so pointers handed out earlier by attributes() and layouts()
// stay valid and now see default values.
void MTLVertexDescriptor::reset() {
  for (auto& a : _attributes) a = MTLVertexAttributeDescriptor();
  for (auto& l : _layouts) l = MTLVertexBufferLayoutDescriptor();
}

MTLVertexDescriptor* MTLVertexDescriptor::copy() const {
  auto* c = new MTLVertexDescriptor();
  for (NSUInteger i = 0; i < kMTLHostMaxVertexAttributes; ++i) c->_attributes[i] = _attributes[i];
  for (NSUInteger i = 0; i < kMTLHostMaxBufferBindings; ++i) c->_layouts[i] = _layouts[i];
  return c;
}

// Creates the descriptor on first use, so merely calling this getter turns "none" into an empty
// descriptor, which copy() then duplicates. The pointer belongs to this object and is dropped by
// setVertexDescriptor() and reset(); fetch it again after either.
MTLVertexDescriptor* MTLRenderPipelineDescriptor::vertexDescriptor() {
  if (!_vertexDescriptor) _vertexDescriptor = HostRef<MTLVertexDescriptor>::adopt(MTLVertexDescriptor::create());
  return _vertexDescriptor.get();
}

// Stores a snapshot: later changes to d have no effect here. Null removes the descriptor, and the
// next getter call makes a fresh one.
void MTLRenderPipelineDescriptor::setVertexDescriptor(const MTLVertexDescriptor* d) {
  _vertexDescriptor = d ? HostRef<MTLVertexDescriptor>::adopt(d->copy()) : HostRef<MTLVertexDescriptor>();
}

MTLRenderPipelineColorAttachmentDescriptor* MTLRenderPipelineDescriptor::colorAttachments(NSUInteger index) {
  if (index >= kMTLHostMaxColorAttachments) {
    MTLHostReportValidation(MTLHostValidation::BindingIndex, "pipeline colour attachment %lu past %lu", index,
                            kMTLHostMaxColorAttachments);
    _scratchColor = MTLRenderPipelineColorAttachmentDescriptor();
    return &_scratchColor;
  }
  return &_colors[index];
}

MTLPipelineBufferDescriptor* MTLRenderPipelineDescriptor::vertexBuffers(NSUInteger index) {
  if (index >= kMTLHostMaxBufferBindings) {
    MTLHostReportValidation(MTLHostValidation::BindingIndex, "pipeline vertex buffer %lu past %lu", index,
                            kMTLHostMaxBufferBindings);
    return &_scratchBuffer;
  }
  return &_vertexBuffers[index];
}

MTLPipelineBufferDescriptor* MTLRenderPipelineDescriptor::fragmentBuffers(NSUInteger index) {
  if (index >= kMTLHostMaxBufferBindings) {
    MTLHostReportValidation(MTLHostValidation::BindingIndex, "pipeline fragment buffer %lu past %lu", index,
                            kMTLHostMaxBufferBindings);
    return &_scratchBuffer;
  }
  return &_fragmentBuffers[index];
}

// Puts the descriptor back to a reusable blank state. Colour and buffer elements are overwritten
// in place, whereas the vertex descriptor is let go entirely. A new field needs a line both here
// and in copy().
void MTLRenderPipelineDescriptor::reset() {
  _vertexFunction.reset();
  _fragmentFunction.reset();
  _vertexDescriptor.reset();
  for (auto& c : _colors) c = MTLRenderPipelineColorAttachmentDescriptor();
  for (auto& b : _vertexBuffers) b = MTLPipelineBufferDescriptor();
  for (auto& b : _fragmentBuffers) b = MTLPipelineBufferDescriptor();
  _depthAttachmentPixelFormat = MTLPixelFormatInvalid;
  _stencilAttachmentPixelFormat = MTLPixelFormatInvalid;
  _sampleCount = 1;
  _alphaToCoverageEnabled = false;
  _alphaToOneEnabled = false;
  _rasterizationEnabled = true;
  _label.clear();
}

MTLRenderPipelineDescriptor* MTLRenderPipelineDescriptor::copy() const {
  auto* c = new MTLRenderPipelineDescriptor();
  // The functions are shared by reference, while the vertex descriptor below is duplicated because
  // callers can still edit it.
  c->_vertexFunction = _vertexFunction;
  c->_fragmentFunction = _fragmentFunction;
  if (_vertexDescriptor) c->_vertexDescriptor = HostRef<MTLVertexDescriptor>::adopt(_vertexDescriptor->copy());
  for (NSUInteger i = 0; i < kMTLHostMaxColorAttachments; ++i) c->_colors[i] = _colors[i];
  for (NSUInteger i = 0; i < kMTLHostMaxBufferBindings; ++i) {
    c->_vertexBuffers[i] = _vertexBuffers[i];
    c->_fragmentBuffers[i] = _fragmentBuffers[i];
  }
  c->_depthAttachmentPixelFormat = _depthAttachmentPixelFormat;
  c->_stencilAttachmentPixelFormat = _stencilAttachmentPixelFormat;
  c->_sampleCount = _sampleCount;
  c->_alphaToCoverageEnabled = _alphaToCoverageEnabled;
  c->_alphaToOneEnabled = _alphaToOneEnabled;
  c->_rasterizationEnabled = _rasterizationEnabled;
  c->_label = _label;
  return c;
}

// As with the sampler state, the reference to ownedCopy passes to this object and is released in
// the destructor.
MTLRenderPipelineState::MTLRenderPipelineState(MTLDevice* device, MTLRenderPipelineDescriptor* ownedCopy)
    : HostObject(classCounter()), _device(device), _desc(ownedCopy) {
  _device->retain();
}
MTLRenderPipelineState::~MTLRenderPipelineState() {
  _desc->release();
  _device->release();
}

MTLComputePipelineState::MTLComputePipelineState(MTLDevice* device, MTLFunction* function, NSUInteger maxThreads)
    : HostObject(classCounter()), _device(device), _function(function), _maxThreads(maxThreads) {
  _device->retain();
}
MTLComputePipelineState::~MTLComputePipelineState() {
  // Dropped explicitly because members are otherwise destroyed after the destructor body, which
  // would let the function go only after the device had been released.
  _function.reset();
  _device->release();
}
