#pragma once
// Command queues, command buffers and encoders. Encoding records work; commit hands the buffer to the
// device's "GPU" thread, which runs committed buffers in the order they were enqueued on their queue, then
// presents their drawables, then calls their completion handlers. Each draw is recorded with a snapshot of
// the bound state, counted, and rasterised when the buffer runs (MTLRasterizer.h); dispatches are recorded
// and counted only.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "metal/HostObject.h"
#include "metal/MTLRenderPass.h"
#include "metal/MTLResource.h"
#include "metal/MTLState.h"
#include "metal/MTLTypes.h"

class MTLDevice;
class MTLCommandBuffer;
struct MTLHostQueueState;
struct MTLHostPassScratch;

// Something a command buffer can present once it has completed (CAMetalDrawable derives from it).
class MTLDrawable : public HostObject {
 public:
  // Presents at once, outside any command buffer.
  virtual void present() = 0;
  // Called by presentDrawable when a command buffer takes the drawable for presentation.
  virtual void hostWillPresent() {}
  // Called on the GPU thread when the command buffer that presents it has completed.
  virtual void hostPresentFromCommandBuffer() = 0;

 protected:
  explicit MTLDrawable(HostClassCounter& c) : HostObject(c) {}
};

class MTLCommandQueue : public HostObject {
 public:
  QN_HOST_CLASS_COUNTER(MTLCommandQueue)
  MTLDevice* device() const { return _device; }
  const std::string& label() const { return _label; }
  void setLabel(const std::string& l) { _label = l; }
  // A borrowed command buffer (see HostObject.h).
  MTLCommandBuffer* commandBuffer();

 private:
  friend class MTLDevice;
  explicit MTLCommandQueue(MTLDevice* device);
  ~MTLCommandQueue() override;
  MTLDevice* _device;
  std::shared_ptr<MTLHostQueueState> _state;
  std::string _label;
};

// Bindings of one shader stage at the time of a draw or dispatch.
struct MTLHostBufferBinding {
  HostRef<MTLBuffer> buffer;  // null when bytes were set inline
  NSUInteger offset{0};
  std::vector<uint8_t> bytes;
};
struct MTLHostStageBindings {
  std::map<NSUInteger, MTLHostBufferBinding> buffers;
  std::map<NSUInteger, HostRef<MTLTexture>> textures;
  std::map<NSUInteger, HostRef<MTLSamplerState>> samplers;
};

enum class MTLHostDrawKind { Primitives, IndexedPrimitives, PrimitivesIndirect, IndexedPrimitivesIndirect };

struct MTLHostDrawRecord {
  MTLHostDrawKind kind{MTLHostDrawKind::Primitives};
  MTLPrimitiveType primitiveType{MTLPrimitiveTypeTriangle};
  NSUInteger vertexStart{0}, vertexCount{0}, instanceCount{1}, baseInstance{0};
  NSInteger baseVertex{0};  // added to every index of an indexed draw
  NSUInteger indexCount{0};
  MTLIndexType indexType{MTLIndexTypeUInt16};
  HostRef<MTLBuffer> indexBuffer;
  NSUInteger indexBufferOffset{0};
  HostRef<MTLBuffer> indirectBuffer;
  NSUInteger indirectBufferOffset{0};
  // Bound state.
  HostRef<MTLRenderPipelineState> pipeline;
  HostRef<MTLDepthStencilState> depthStencil;
  MTLHostStageBindings vertex, fragment;
  bool viewportSet{false};
  MTLViewport viewport{};
  bool scissorSet{false};
  MTLScissorRect scissor{};
  MTLCullMode cullMode{MTLCullModeNone};
  MTLWinding winding{MTLWindingClockwise};
  MTLTriangleFillMode fillMode{MTLTriangleFillModeFill};
  float depthBias{0}, slopeScale{0}, depthBiasClamp{0};
  uint32_t stencilFrontReference{0}, stencilBackReference{0};
  float blendColor[4]{0, 0, 0, 0};
  MTLVisibilityResultMode visibilityMode{MTLVisibilityResultModeDisabled};
  NSUInteger visibilityOffset{0};
};

struct MTLHostDispatchRecord {
  HostRef<MTLComputePipelineState> pipeline;
  MTLHostStageBindings bindings;
  MTLSize threadgroups{0, 0, 0};
  MTLSize threadsPerThreadgroup{0, 0, 0};
  bool indirect{false};
  HostRef<MTLBuffer> indirectBuffer;
  NSUInteger indirectBufferOffset{0};
};

class MTLCommandEncoder : public HostObject {
 public:
  MTLDevice* device() const;
  const std::string& label() const { return _label; }
  void setLabel(const std::string& l) { _label = l; }
  virtual void endEncoding();
  bool hostIsEnded() const { return _ended; }
  // The draws or dispatches this encoder refused (each a validation error, and counted by the device among
  // the work that was not done), and the message of the last one.
  uint64_t hostRefusals() const { return _refusals; }
  const std::string& hostLastRefusal() const { return _lastRefusal; }

 protected:
  friend class MTLCommandBuffer;
  friend class MTLParallelRenderCommandEncoder;
  MTLCommandEncoder(HostClassCounter& c, MTLCommandBuffer* owner) : HostObject(c), _owner(owner) {}
  // True when the encoder may record; counts a validation error otherwise.
  bool usable(const char* what) const;
  // A draw or dispatch that was just refused with a validation error: nothing of it is recorded.
  void refuseDraw();
  void refuseDispatch();
  MTLCommandBuffer* _owner;  // not retained: the command buffer owns its encoders
  bool _ended{false};
  std::string _label;

 private:
  void noteRefusal();
  uint64_t _refusals{0};
  std::string _lastRefusal;
};

class MTLBlitCommandEncoder : public MTLCommandEncoder {
 public:
  QN_HOST_CLASS_COUNTER(MTLBlitCommandEncoder)
  void copyFromBuffer(MTLBuffer* source, NSUInteger sourceOffset, MTLBuffer* destination,
                      NSUInteger destinationOffset, NSUInteger size);
  void copyFromBuffer(MTLBuffer* source, NSUInteger sourceOffset, NSUInteger sourceBytesPerRow,
                      NSUInteger sourceBytesPerImage, MTLSize sourceSize, MTLTexture* destination,
                      NSUInteger destinationSlice, NSUInteger destinationLevel, MTLOrigin destinationOrigin);
  void copyFromTexture(MTLTexture* source, NSUInteger sourceSlice, NSUInteger sourceLevel, MTLOrigin sourceOrigin,
                       MTLSize sourceSize, MTLBuffer* destination, NSUInteger destinationOffset,
                       NSUInteger destinationBytesPerRow, NSUInteger destinationBytesPerImage);
  void copyFromTexture(MTLTexture* source, NSUInteger sourceSlice, NSUInteger sourceLevel, MTLOrigin sourceOrigin,
                       MTLSize sourceSize, MTLTexture* destination, NSUInteger destinationSlice,
                       NSUInteger destinationLevel, MTLOrigin destinationOrigin);
  void copyFromTexture(MTLTexture* source, MTLTexture* destination);
  void fillBuffer(MTLBuffer* buffer, NSRange range, uint8_t value);
  void generateMipmapsForTexture(MTLTexture* texture);

 private:
  friend class MTLCommandBuffer;
  explicit MTLBlitCommandEncoder(MTLCommandBuffer* owner) : MTLCommandEncoder(classCounter(), owner) {}
};

class MTLRenderCommandEncoder : public MTLCommandEncoder {
 public:
  QN_HOST_CLASS_COUNTER(MTLRenderCommandEncoder)
  void setRenderPipelineState(MTLRenderPipelineState* state);
  void setDepthStencilState(MTLDepthStencilState* state);
  void setViewport(MTLViewport viewport);
  void setScissorRect(MTLScissorRect rect);
  void setCullMode(MTLCullMode mode);
  void setFrontFacingWinding(MTLWinding winding);
  void setTriangleFillMode(MTLTriangleFillMode mode);
  void setDepthBias(float depthBias, float slopeScale, float clamp);
  void setBlendColorRed(float red, float green, float blue, float alpha);
  void setStencilReferenceValue(uint32_t value);
  void setStencilFrontReferenceValue(uint32_t front, uint32_t back);
  void setVisibilityResultMode(MTLVisibilityResultMode mode, NSUInteger offset);

  void setVertexBuffer(MTLBuffer* buffer, NSUInteger offset, NSUInteger index);
  void setVertexBufferOffset(NSUInteger offset, NSUInteger index);
  void setVertexBytes(const void* bytes, NSUInteger length, NSUInteger index);
  void setVertexTexture(MTLTexture* texture, NSUInteger index);
  void setVertexSamplerState(MTLSamplerState* sampler, NSUInteger index);
  void setFragmentBuffer(MTLBuffer* buffer, NSUInteger offset, NSUInteger index);
  void setFragmentBufferOffset(NSUInteger offset, NSUInteger index);
  void setFragmentBytes(const void* bytes, NSUInteger length, NSUInteger index);
  void setFragmentTexture(MTLTexture* texture, NSUInteger index);
  void setFragmentSamplerState(MTLSamplerState* sampler, NSUInteger index);

  void drawPrimitives(MTLPrimitiveType type, NSUInteger vertexStart, NSUInteger vertexCount);
  void drawPrimitives(MTLPrimitiveType type, NSUInteger vertexStart, NSUInteger vertexCount,
                      NSUInteger instanceCount);
  void drawPrimitives(MTLPrimitiveType type, NSUInteger vertexStart, NSUInteger vertexCount,
                      NSUInteger instanceCount, NSUInteger baseInstance);
  void drawIndexedPrimitives(MTLPrimitiveType type, NSUInteger indexCount, MTLIndexType indexType,
                             MTLBuffer* indexBuffer, NSUInteger indexBufferOffset);
  void drawIndexedPrimitives(MTLPrimitiveType type, NSUInteger indexCount, MTLIndexType indexType,
                             MTLBuffer* indexBuffer, NSUInteger indexBufferOffset, NSUInteger instanceCount);
  // drawIndexedPrimitives:indexCount:indexType:indexBuffer:indexBufferOffset:instanceCount:baseVertex:baseInstance:
  void drawIndexedPrimitives(MTLPrimitiveType type, NSUInteger indexCount, MTLIndexType indexType,
                             MTLBuffer* indexBuffer, NSUInteger indexBufferOffset, NSUInteger instanceCount,
                             NSInteger baseVertex, NSUInteger baseInstance);
  // drawPrimitives:indirectBuffer:indirectBufferOffset: and its indexed twin; named apart so that a literal 0
  // vertex start cannot be taken for a null buffer.
  void drawPrimitivesIndirect(MTLPrimitiveType type, MTLBuffer* indirectBuffer, NSUInteger indirectBufferOffset);
  void drawIndexedPrimitivesIndirect(MTLPrimitiveType type, MTLIndexType indexType, MTLBuffer* indexBuffer,
                                     NSUInteger indexBufferOffset, MTLBuffer* indirectBuffer,
                                     NSUInteger indirectBufferOffset);

  void endEncoding() override;
  // Draws recorded by this encoder, in order.
  const std::vector<MTLHostDrawRecord>& hostDraws() const { return _draws; }
  const MTLRenderPassDescriptor* hostPassDescriptor() const { return _pass.get(); }

 private:
  friend class MTLCommandBuffer;
  friend class MTLParallelRenderCommandEncoder;
  MTLRenderCommandEncoder(MTLCommandBuffer* owner, HostRef<MTLRenderPassDescriptor> pass, bool applyActions,
                          NSUInteger width, NSUInteger height, std::shared_ptr<MTLHostPassScratch> scratch);
  bool checkBufferIndex(const char* what, NSUInteger index) const;
  bool checkTextureIndex(const char* what, NSUInteger index) const;
  void setBuffer(MTLHostStageBindings& stage, const char* what, MTLBuffer* buffer, NSUInteger offset, NSUInteger index);
  void setBytes(MTLHostStageBindings& stage, const char* what, const void* bytes, NSUInteger length, NSUInteger index);
  void setBufferOffset(MTLHostStageBindings& stage, const char* what, NSUInteger offset, NSUInteger index);
  bool prepareDraw(const char* what, NSUInteger vertexEnd, NSUInteger instanceEnd);
  // Non-zero base vertices and base instances need GPU family 3; counts a validation error otherwise.
  bool checkBaseOffsets(const char* what, NSInteger baseVertex, NSUInteger baseInstance) const;
  void recordDraw(MTLHostDrawRecord record);

  HostRef<MTLRenderPassDescriptor> _pass;  // a copy taken at creation
  bool _applyActions;                      // false for the sub-encoders of a parallel encoder
  NSUInteger _targetWidth, _targetHeight;
  MTLHostDrawRecord _state;  // the bound state; draw fields unused
  std::vector<MTLHostDrawRecord> _draws;
  std::shared_ptr<MTLHostPassScratch> _scratch;  // shared by the encoders of one pass
};

class MTLParallelRenderCommandEncoder : public MTLCommandEncoder {
 public:
  QN_HOST_CLASS_COUNTER(MTLParallelRenderCommandEncoder)
  // A borrowed sub-encoder; each must be ended before this encoder is.
  MTLRenderCommandEncoder* renderCommandEncoder();
  void endEncoding() override;

 private:
  friend class MTLCommandBuffer;
  MTLParallelRenderCommandEncoder(MTLCommandBuffer* owner, HostRef<MTLRenderPassDescriptor> pass, NSUInteger width,
                                  NSUInteger height);
  ~MTLParallelRenderCommandEncoder() override;
  HostRef<MTLRenderPassDescriptor> _pass;
  NSUInteger _width, _height;
  std::vector<MTLRenderCommandEncoder*> _subs;  // owned
  std::shared_ptr<MTLHostPassScratch> _scratch;
};

class MTLComputeCommandEncoder : public MTLCommandEncoder {
 public:
  QN_HOST_CLASS_COUNTER(MTLComputeCommandEncoder)
  void setComputePipelineState(MTLComputePipelineState* state);
  void setBuffer(MTLBuffer* buffer, NSUInteger offset, NSUInteger index);
  void setBytes(const void* bytes, NSUInteger length, NSUInteger index);
  void setTexture(MTLTexture* texture, NSUInteger index);
  void setSamplerState(MTLSamplerState* sampler, NSUInteger index);
  void dispatchThreadgroups(MTLSize threadgroupsPerGrid, MTLSize threadsPerThreadgroup);
  void dispatchThreadgroupsWithIndirectBuffer(MTLBuffer* indirectBuffer, NSUInteger indirectBufferOffset,
                                              MTLSize threadsPerThreadgroup);
  const std::vector<MTLHostDispatchRecord>& hostDispatches() const { return _dispatches; }

 private:
  friend class MTLCommandBuffer;
  explicit MTLComputeCommandEncoder(MTLCommandBuffer* owner) : MTLCommandEncoder(classCounter(), owner) {}
  bool prepareDispatch(const char* what, MTLSize threadsPerThreadgroup);
  // Keeps the dispatch (with the encoder's pipeline and bindings) and queues its run on the command buffer.
  void recordDispatch(MTLHostDispatchRecord r);
  HostRef<MTLComputePipelineState> _pipeline;
  MTLHostStageBindings _bindings;
  std::vector<MTLHostDispatchRecord> _dispatches;
};

using MTLCommandBufferHandler = std::function<void(MTLCommandBuffer*)>;

class MTLCommandBuffer : public HostObject {
 public:
  QN_HOST_CLASS_COUNTER(MTLCommandBuffer)
  MTLDevice* device() const { return _device; }
  // Null once the queue has been destroyed.
  MTLCommandQueue* commandQueue() const;
  MTLCommandBufferStatus status() const;
  const std::string& label() const { return _label; }
  void setLabel(const std::string& l) { _label = l; }

  // Fixes the buffer's place in its queue; commit enqueues when this was not called.
  void enqueue();
  void commit();
  void addScheduledHandler(MTLCommandBufferHandler handler);
  void addCompletedHandler(MTLCommandBufferHandler handler);
  void waitUntilScheduled();
  void waitUntilCompleted();
  void presentDrawable(MTLDrawable* drawable);

  // Borrowed encoders (see HostObject.h); null when another encoder is open or the buffer was committed.
  MTLBlitCommandEncoder* blitCommandEncoder();
  MTLRenderCommandEncoder* renderCommandEncoderWithDescriptor(const MTLRenderPassDescriptor* descriptor);
  MTLParallelRenderCommandEncoder* parallelRenderCommandEncoderWithDescriptor(const MTLRenderPassDescriptor* descriptor);
  MTLComputeCommandEncoder* computeCommandEncoder();

  // Host side.
  using Op = std::function<void()>;
  void hostAppendOp(Op op);  // work to run on the GPU thread, in encoding order
  void hostEncoderEnded(MTLCommandEncoder* encoder);
  bool hostCanEncode(const char* what) const;
  bool hostHasOpenEncoder() const { return _open != nullptr; }
  // Every draw and dispatch recorded in this buffer, in encoding order.
  std::vector<const MTLHostDrawRecord*> hostDraws() const;
  std::vector<const MTLHostDispatchRecord*> hostDispatches() const;
  // The descriptor of every render encoder of this buffer (parallel ones once), in encoding order.
  std::vector<const MTLRenderPassDescriptor*> hostPassDescriptors() const;
  // Runs the recorded work; called by the GPU thread.
  void hostExecute();
  void hostRunScheduledHandlers();
  void hostFinish();  // presents, marks completed, runs completion handlers, wakes waiters
  // The status without taking the executor's lock (the caller holds it).
  MTLCommandBufferStatus hostStatusLocked() const { return _status; }

 private:
  friend class MTLCommandQueue;
  friend class MTLRenderCommandEncoder;
  friend class MTLParallelRenderCommandEncoder;
  MTLCommandBuffer(MTLDevice* device, MTLCommandQueue* queue, std::shared_ptr<MTLHostQueueState> state);
  ~MTLCommandBuffer() override;
  bool openEncoder(const char* what);
  bool validatePass(const MTLRenderPassDescriptor* d, NSUInteger& width, NSUInteger& height) const;
  void addPassActions(HostRef<MTLRenderPassDescriptor> pass, bool begin);
  // A render pass from its descriptor: checked, copied (later changes to the descriptor do not reach it) and
  // with its load and store actions queued; null (reported) when refused.
  HostRef<MTLRenderPassDescriptor> openRenderPass(const char* what, const MTLRenderPassDescriptor* desc,
                                                  NSUInteger& width, NSUInteger& height);
  // The new encoder becomes the open one; the command buffer keeps it.
  template <typename Encoder>
  Encoder* keepOpen(Encoder* e) {
    _encoders.push_back(e);
    _open = e;
    return e;
  }

  MTLDevice* _device;  // retained
  MTLCommandQueue* _queue;  // not retained; cleared by the queue's destructor
  std::shared_ptr<MTLHostQueueState> _state;
  std::string _label;
  MTLCommandBufferStatus _status{MTLCommandBufferStatusNotEnqueued};  // guarded by the queue state's mutex
  bool _finished{false};                                              // handlers have run
  MTLCommandEncoder* _open{nullptr};
  std::vector<HostObject*> _encoders;  // owned, in creation order
  std::vector<Op> _ops;
  std::vector<MTLCommandBufferHandler> _scheduledHandlers, _completedHandlers;
  std::vector<HostRef<MTLDrawable>> _drawables;
};
