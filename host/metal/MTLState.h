/*
 * Gives host code Metal-style objects in two stages: mutable descriptors are filled in first, then
 * fixed states are made from them. A state keeps its own copy of the descriptor, so editing the
 * original afterwards does not change it, and its private constructor leaves the making to
 * MTLDevice. Shaders travel as source text: a library holds the text and its list of entry points,
 * and a function carries the text on into a pipeline. Compilation waits until a pipeline is first
 * needed, with a once flag in each pipeline so that concurrent users share one result.
 */
#pragma once
// Immutable state objects and their descriptors: samplers, depth-stencil states, libraries and functions,
// render and compute pipelines. Descriptors are copied by the objects made from them.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "metal/HostObject.h"
#include "metal/MTLResource.h"
#include "metal/MTLTypes.h"

namespace mslhost {
// Declared but not defined: a shared_ptr may hold an incomplete type because its deleter is
// captured where the pointer is first made, so users of this header need not see the full class.
class Program;
}

class MTLDevice;

// The platform's error object: a domain, a code and a readable description.
class MTLError : public HostObject {
 public:
  QN_HOST_CLASS_COUNTER(MTLError)
  static MTLError* create(const std::string& domain, NSInteger code, const std::string& description);
  const std::string& domain() const { return _domain; }
  NSInteger code() const { return _code; }
  const std::string& localizedDescription() const { return _description; }

 private:
  MTLError() : HostObject(classCounter()) {}
  std::string _domain;
  NSInteger _code{0};
  std::string _description;
};

class MTLSamplerDescriptor : public HostObject {
 public:
  QN_HOST_CLASS_COUNTER(MTLSamplerDescriptor)
  static MTLSamplerDescriptor* create() { return new MTLSamplerDescriptor(); }
  // The macro ends with the field's declaration, which is why a brace initialiser can follow it.
  // The field is the lower-case name with an underscore in front, as _sampleCount shows in
  // MTLRenderPipelineDescriptor.
  QN_HOST_PROPERTY(MTLSamplerMinMagFilter, minFilter, MinFilter){MTLSamplerMinMagFilterNearest};
  QN_HOST_PROPERTY(MTLSamplerMinMagFilter, magFilter, MagFilter){MTLSamplerMinMagFilterNearest};
  QN_HOST_PROPERTY(MTLSamplerMipFilter, mipFilter, MipFilter){MTLSamplerMipFilterNotMipmapped};
  QN_HOST_PROPERTY(NSUInteger, maxAnisotropy, MaxAnisotropy){1};
  QN_HOST_PROPERTY(MTLSamplerAddressMode, sAddressMode, SAddressMode){MTLSamplerAddressModeClampToEdge};
  QN_HOST_PROPERTY(MTLSamplerAddressMode, tAddressMode, TAddressMode){MTLSamplerAddressModeClampToEdge};
  QN_HOST_PROPERTY(MTLSamplerAddressMode, rAddressMode, RAddressMode){MTLSamplerAddressModeClampToEdge};
  QN_HOST_PROPERTY(bool, normalizedCoordinates, NormalizedCoordinates){true};
  QN_HOST_PROPERTY(float, lodMinClamp, LodMinClamp){0.f};
  QN_HOST_PROPERTY(float, lodMaxClamp, LodMaxClamp){3.402823466e+38f};
  QN_HOST_PROPERTY(MTLCompareFunction, compareFunction, CompareFunction){MTLCompareFunctionNever};
  QN_HOST_PROPERTY(std::string, label, Label);

 private:
  MTLSamplerDescriptor() : HostObject(classCounter()) {}
};

class MTLSamplerState : public HostObject {
 public:
  QN_HOST_CLASS_COUNTER(MTLSamplerState)
  MTLDevice* device() const { return _device; }
  // The descriptor's values as the state holds them.
  const MTLSamplerDescriptor* hostDescriptor() const { return _desc; }

 private:
  friend class MTLDevice;
  // The state takes over a descriptor nobody else is meant to hold. Passing the caller's own
  // object instead would let its setters change a state that may already be in use.
  MTLSamplerState(MTLDevice* device, MTLSamplerDescriptor* ownedCopy);
  ~MTLSamplerState() override;
  // Plain pointers, unlike the HostRef members elsewhere in this header, release nothing by
  // themselves; any reference held through _device or _desc has to be dropped in the destructor.
  MTLDevice* _device;
  MTLSamplerDescriptor* _desc;
};

class MTLStencilDescriptor : public HostObject {
 public:
  QN_HOST_CLASS_COUNTER(MTLStencilDescriptor)
  static MTLStencilDescriptor* create() { return new MTLStencilDescriptor(); }
  MTLStencilDescriptor* copy() const;
  // With these defaults the test passes and each outcome keeps the stored value, so a fresh
  // descriptor attached to a face neither rejects nor writes anything.
  QN_HOST_PROPERTY(MTLCompareFunction, stencilCompareFunction, StencilCompareFunction){MTLCompareFunctionAlways};
  QN_HOST_PROPERTY(MTLStencilOperation, stencilFailureOperation, StencilFailureOperation){MTLStencilOperationKeep};
  QN_HOST_PROPERTY(MTLStencilOperation, depthFailureOperation, DepthFailureOperation){MTLStencilOperationKeep};
  QN_HOST_PROPERTY(MTLStencilOperation, depthStencilPassOperation, DepthStencilPassOperation){MTLStencilOperationKeep};
  // Masks are 32 bits wide while Metal's stencil formats store 8, so only the low byte counts:
  // 0xFFFFFFFF acts as 0xFF. The read mask applies to both the reference and the stored value
  // before they are compared.
  QN_HOST_PROPERTY(uint32_t, readMask, ReadMask){0xFFFFFFFFu};
  QN_HOST_PROPERTY(uint32_t, writeMask, WriteMask){0xFFFFFFFFu};

 private:
  MTLStencilDescriptor() : HostObject(classCounter()) {}
};

class MTLDepthStencilDescriptor : public HostObject {
 public:
  QN_HOST_CLASS_COUNTER(MTLDepthStencilDescriptor)
  static MTLDepthStencilDescriptor* create() { return new MTLDepthStencilDescriptor(); }
  // Faces are held by reference, so a copy that took over only the references would still see
  // later edits to the original stencil objects; MTLStencilDescriptor::copy() can give it separate
  // ones.
  MTLDepthStencilDescriptor* copy() const;
  QN_HOST_PROPERTY(MTLCompareFunction, depthCompareFunction, DepthCompareFunction){MTLCompareFunctionAlways};
  QN_HOST_PROPERTY(bool, depthWriteEnabled, DepthWriteEnabled){false};
  QN_HOST_PROPERTY(std::string, label, Label);

 public:
  // Nil turns stencil testing off for that face; the descriptor retains what it is given.
  MTLStencilDescriptor* frontFaceStencil() const { return _front.get(); }
  void setFrontFaceStencil(MTLStencilDescriptor* s) { _front.reset(s); }
  MTLStencilDescriptor* backFaceStencil() const { return _back.get(); }
  void setBackFaceStencil(MTLStencilDescriptor* s) { _back.reset(s); }

 private:
  MTLDepthStencilDescriptor() : HostObject(classCounter()) {}
  HostRef<MTLStencilDescriptor> _front, _back;
};

class MTLDepthStencilState : public HostObject {
 public:
  QN_HOST_CLASS_COUNTER(MTLDepthStencilState)
  MTLDevice* device() const { return _device; }
  const MTLDepthStencilDescriptor* hostDescriptor() const { return _desc; }

 private:
  friend class MTLDevice;
  MTLDepthStencilState(MTLDevice* device, MTLDepthStencilDescriptor* ownedCopy);
  ~MTLDepthStencilState() override;
  MTLDevice* _device;
  MTLDepthStencilDescriptor* _desc;
};

class MTLCompileOptions : public HostObject {
 public:
  QN_HOST_CLASS_COUNTER(MTLCompileOptions)
  static MTLCompileOptions* create() { return new MTLCompileOptions(); }
  QN_HOST_PROPERTY(bool, fastMathEnabled, FastMathEnabled){true};

 private:
  MTLCompileOptions() : HostObject(classCounter()) {}
};

class MTLLibrary;

class MTLFunction : public HostObject {
 public:
  QN_HOST_CLASS_COUNTER(MTLFunction)
  const std::string& name() const { return _name; }
  MTLFunctionType functionType() const { return _type; }
  MTLDevice* device() const { return _device; }
  // The source text of the library the function was found in.
  const std::string& hostSource() const { return _source; }

 private:
  friend class MTLLibrary;
  MTLFunction(MTLDevice* device, std::string name, MTLFunctionType type, std::string source);
  ~MTLFunction() override;
  MTLDevice* _device;
  std::string _name;
  MTLFunctionType _type;
  // A string of its own rather than a pointer into the library, so the text stays readable after
  // the library that made the function has been released.
  std::string _source;
};

class MTLLibrary : public HostObject {
 public:
  QN_HOST_CLASS_COUNTER(MTLLibrary)
  // Names of the entry points declared in the source, in order of appearance.
  std::vector<std::string> functionNames() const;
  // An owned function for a declared entry point; null otherwise.
  MTLFunction* newFunctionWithName(const std::string& name) const;
  MTLDevice* device() const { return _device; }
  const std::string& hostSource() const { return _source; }

  // Finds the kernel/vertex/fragment entry points of MSL text. Returns false with a description of the
  // problem when the text is unbalanced or declares none.
  struct EntryPoint {
    std::string name;
    MTLFunctionType type;
  };
  // Static because it works on bare text, before there is a library: the constructor below takes a
  // finished entry list and has no way to report an error. Test the return value before using the
  // list.
  static bool hostParseEntryPoints(const std::string& source, std::vector<EntryPoint>& out, std::string& error);

 private:
  friend class MTLDevice;
  MTLLibrary(MTLDevice* device, std::string source, std::vector<EntryPoint> entries);
  ~MTLLibrary() override;
  MTLDevice* _device;
  std::string _source;
  std::vector<EntryPoint> _entries;
};

// ---- vertex descriptor

struct MTLVertexAttributeDescriptor {
  MTLVertexFormat format{MTLVertexFormatInvalid};
  // Byte position inside one element of the buffer named by bufferIndex. With a stride of 32 and
  // an offset of 12, vertex 3 finds its attribute at byte 3 * 32 + 12 = 108, counted from where
  // the buffer is bound.
  NSUInteger offset{0};
  NSUInteger bufferIndex{0};
  MTLVertexFormat getFormat() const { return format; }
  void setFormat(MTLVertexFormat f) { format = f; }
  void setOffset(NSUInteger o) { offset = o; }
  void setBufferIndex(NSUInteger i) { bufferIndex = i; }
};
struct MTLVertexBufferLayoutDescriptor {
  NSUInteger stride{0};
  MTLVertexStepFunction stepFunction{MTLVertexStepFunctionPerVertex};
  // Tells how many instances share one element when stepping per instance: at rate 2 with a base
  // instance of 0, instances 0 and 1 read element 0 and instance 5 reads element 2.
  NSUInteger stepRate{1};
  void setStride(NSUInteger s) { stride = s; }
  void setStepFunction(MTLVertexStepFunction f) { stepFunction = f; }
  void setStepRate(NSUInteger r) { stepRate = r; }
};
struct MTLPipelineBufferDescriptor {
  MTLMutability mutability{MTLMutabilityDefault};
  void setMutability(MTLMutability m) { mutability = m; }
};

constexpr NSUInteger kMTLHostMaxVertexAttributes = 31;
constexpr NSUInteger kMTLHostMaxBufferBindings = 31;
constexpr NSUInteger kMTLHostMaxColorAttachments = 8;

class MTLVertexDescriptor : public HostObject {
 public:
  QN_HOST_CLASS_COUNTER(MTLVertexDescriptor)
  static MTLVertexDescriptor* create() { return new MTLVertexDescriptor(); }
  // Index past the table counts a validation error and returns a scratch entry nothing reads.
  MTLVertexAttributeDescriptor* attributes(NSUInteger index);
  MTLVertexBufferLayoutDescriptor* layouts(NSUInteger index);
  // These const accessors index the arrays directly, without the scratch fallback of attributes()
  // and layouts(); the caller must keep i below 31.
  const MTLVertexAttributeDescriptor& attribute(NSUInteger i) const { return _attributes[i]; }
  const MTLVertexBufferLayoutDescriptor& layout(NSUInteger i) const { return _layouts[i]; }
  void reset();
  MTLVertexDescriptor* copy() const;

 private:
  MTLVertexDescriptor() : HostObject(classCounter()) {}
  MTLVertexAttributeDescriptor _attributes[kMTLHostMaxVertexAttributes];
  MTLVertexBufferLayoutDescriptor _layouts[kMTLHostMaxBufferBindings];
  // Kept in each descriptor, not static, so threads filling different descriptors do not write to
  // the same spare entry. Several bad indices on one descriptor do share it.
  MTLVertexAttributeDescriptor _scratchAttribute;
  MTLVertexBufferLayoutDescriptor _scratchLayout;
};

struct MTLRenderPipelineColorAttachmentDescriptor {
  MTLPixelFormat pixelFormat{MTLPixelFormatInvalid};
  bool blendingEnabled{false};
  // The defaults work out as source * 1 + destination * 0, so switching blending on without
  // setting factors still writes the source unchanged.
  MTLBlendFactor sourceRGBBlendFactor{MTLBlendFactorOne};
  MTLBlendFactor destinationRGBBlendFactor{MTLBlendFactorZero};
  MTLBlendOperation rgbBlendOperation{MTLBlendOperationAdd};
  MTLBlendFactor sourceAlphaBlendFactor{MTLBlendFactorOne};
  MTLBlendFactor destinationAlphaBlendFactor{MTLBlendFactorZero};
  MTLBlendOperation alphaBlendOperation{MTLBlendOperationAdd};
  // Held as NSUInteger because joining mask enumerators with | gives an integer, which does not
  // convert back to the enum without a cast.
  NSUInteger writeMask{MTLColorWriteMaskAll};
  void setPixelFormat(MTLPixelFormat f) { pixelFormat = f; }
  void setBlendingEnabled(bool b) { blendingEnabled = b; }
  void setSourceRGBBlendFactor(MTLBlendFactor f) { sourceRGBBlendFactor = f; }
  void setDestinationRGBBlendFactor(MTLBlendFactor f) { destinationRGBBlendFactor = f; }
  void setRgbBlendOperation(MTLBlendOperation o) { rgbBlendOperation = o; }
  void setSourceAlphaBlendFactor(MTLBlendFactor f) { sourceAlphaBlendFactor = f; }
  void setDestinationAlphaBlendFactor(MTLBlendFactor f) { destinationAlphaBlendFactor = f; }
  void setAlphaBlendOperation(MTLBlendOperation o) { alphaBlendOperation = o; }
  void setWriteMask(NSUInteger m) { writeMask = m; }
};

class MTLRenderPipelineDescriptor : public HostObject {
 public:
  QN_HOST_CLASS_COUNTER(MTLRenderPipelineDescriptor)
  static MTLRenderPipelineDescriptor* create() { return new MTLRenderPipelineDescriptor(); }
  MTLRenderPipelineDescriptor* copy() const;
  void reset();

  MTLFunction* vertexFunction() const { return _vertexFunction.get(); }
  void setVertexFunction(MTLFunction* f) { _vertexFunction.reset(f); }
  MTLFunction* fragmentFunction() const { return _fragmentFunction.get(); }
  void setFragmentFunction(MTLFunction* f) { _fragmentFunction.reset(f); }
  // The descriptor owns one vertex descriptor; setting copies the given one (nil clears it).
  MTLVertexDescriptor* vertexDescriptor();
  void setVertexDescriptor(const MTLVertexDescriptor* d);
  MTLRenderPipelineColorAttachmentDescriptor* colorAttachments(NSUInteger index);
  const MTLRenderPipelineColorAttachmentDescriptor& colorAttachment(NSUInteger i) const { return _colors[i]; }
  MTLPipelineBufferDescriptor* vertexBuffers(NSUInteger index);
  MTLPipelineBufferDescriptor* fragmentBuffers(NSUInteger index);
  bool hasVertexDescriptor() const { return _vertexDescriptor != nullptr; }
  const MTLVertexDescriptor* hostVertexDescriptor() const { return _vertexDescriptor.get(); }

  QN_HOST_PROPERTY(MTLPixelFormat, depthAttachmentPixelFormat, DepthAttachmentPixelFormat){MTLPixelFormatInvalid};
  QN_HOST_PROPERTY(MTLPixelFormat, stencilAttachmentPixelFormat, StencilAttachmentPixelFormat){MTLPixelFormatInvalid};
  QN_HOST_PROPERTY(NSUInteger, sampleCount, SampleCount){1};
  QN_HOST_PROPERTY(bool, alphaToCoverageEnabled, AlphaToCoverageEnabled){false};
  QN_HOST_PROPERTY(bool, alphaToOneEnabled, AlphaToOneEnabled){false};
  QN_HOST_PROPERTY(bool, rasterizationEnabled, RasterizationEnabled){true};
  QN_HOST_PROPERTY(std::string, label, Label);

 public:
  // A second name for the sampleCount property, not a separate value: both setters write
  // _sampleCount, so the last call wins, and setSampleCount(4) makes rasterSampleCount() return 4.
  NSUInteger rasterSampleCount() const { return _sampleCount; }
  void setRasterSampleCount(NSUInteger n) { _sampleCount = n; }

 private:
  MTLRenderPipelineDescriptor() : HostObject(classCounter()) {}
  HostRef<MTLFunction> _vertexFunction, _fragmentFunction;
  HostRef<MTLVertexDescriptor> _vertexDescriptor;
  MTLRenderPipelineColorAttachmentDescriptor _colors[kMTLHostMaxColorAttachments];
  MTLRenderPipelineColorAttachmentDescriptor _scratchColor;
  MTLPipelineBufferDescriptor _vertexBuffers[kMTLHostMaxBufferBindings];
  MTLPipelineBufferDescriptor _fragmentBuffers[kMTLHostMaxBufferBindings];
  MTLPipelineBufferDescriptor _scratchBuffer;
};

struct MTLHostRasterPipeline;

class MTLRenderPipelineState : public HostObject {
 public:
  QN_HOST_CLASS_COUNTER(MTLRenderPipelineState)
  MTLDevice* device() const { return _device; }
  std::string label() const { return _desc->label(); }
  // The descriptor the state was made from (a copy).
  const MTLRenderPipelineDescriptor* hostDescriptor() const { return _desc; }
  // The compiled shaders and their linkage, built on the GPU thread by the first draw that rasterises
  // (MTLRasterizer.cpp); never null afterwards, though it may say the shaders cannot run.
  const MTLHostRasterPipeline& hostRasterPipeline() const;

 private:
  friend class MTLDevice;
  MTLRenderPipelineState(MTLDevice* device, MTLRenderPipelineDescriptor* ownedCopy);
  ~MTLRenderPipelineState() override;
  MTLDevice* _device;
  MTLRenderPipelineDescriptor* _desc;
  // Lets a const accessor build the result once: threads that arrive together wait for the first
  // to finish and then see its pointer. The flag cannot be copied or reset, so a finished build is
  // not repeated.
  mutable std::once_flag _rasterOnce;
  mutable std::shared_ptr<MTLHostRasterPipeline> _raster;
};

class MTLComputePipelineState : public HostObject {
 public:
  QN_HOST_CLASS_COUNTER(MTLComputePipelineState)
  MTLDevice* device() const { return _device; }
  NSUInteger maxTotalThreadsPerThreadgroup() const { return _maxThreads; }
  // The same figure for each kernel. Callers commonly divide by it to shape a threadgroup: with a
  // maximum of 512 threads, a width of 32 leaves a height of 16.
  NSUInteger threadExecutionWidth() const { return 32; }
  MTLFunction* hostFunction() const { return _function.get(); }
  // Why the host layer cannot run the kernel; empty when it can. Worked out on first use (MTLCompute.cpp).
  const std::string& hostProblem() const;
  // The compiled kernel; null when hostProblem() is not empty.
  const mslhost::Program* hostProgram() const;
  // Set by the first dispatch that names the problem in the log.
  mutable std::atomic<bool> hostLogged{false};

 private:
  friend class MTLDevice;
  MTLComputePipelineState(MTLDevice* device, MTLFunction* function, NSUInteger maxThreads);
  ~MTLComputePipelineState() override;
  MTLDevice* _device;
  HostRef<MTLFunction> _function;
  NSUInteger _maxThreads;
  // One flag stands beside two results, the problem text and the program. Read them only after
  // passing through it; without that step a second thread could see a half-written string.
  mutable std::once_flag _problemOnce;
  mutable std::string _problem;
  mutable std::shared_ptr<const mslhost::Program> _program;
};
