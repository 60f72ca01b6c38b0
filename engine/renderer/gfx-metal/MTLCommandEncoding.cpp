// Encoding side of the Metal command buffer: render passes (load, store and resolve actions, parallel
// encoders, the partial-area clear, viewport and scissor), pipeline binding, descriptor binding at draw time,
// direct, indirect and emulated draws, dispatches and occlusion queries.
#include <algorithm>
#include <cmath>
#include <string>

#include "base/Log.h"
#include "metal/MTLCommandBuffer.h"
#include "metal/MTLRenderPass.h"
#include "renderer/gfx-metal/MTLBuffer.h"
#include "renderer/gfx-metal/MTLClear.h"
#include "renderer/gfx-metal/MTLCommandBuffer.h"
#include "renderer/gfx-metal/MTLDevice.h"
#include "renderer/gfx-metal/MTLObjects.h"
#include "renderer/gfx-metal/MTLPipelineState.h"
#include "renderer/gfx-metal/MTLQueue.h"
#include "renderer/gfx-metal/MTLRenderPass.h"
#include "renderer/gfx-metal/MTLShader.h"
#include "renderer/gfx-metal/MTLSwapchain.h"
#include "renderer/gfx-metal/MTLTexture.h"
#include "renderer/gfx-metal/MTLUtils.h"
#include "renderer/gfx-metal/QNMTLGPUObjects.h"

namespace qn {
namespace gfx {

namespace {
constexpr const char* kFile = "renderer/gfx-metal/MTLCommandBuffer";
// Attachments are tracked as bits of 32-bit masks, so an index must be tested against this limit
// before it is used as a shift. Inputs past it are skipped silently, outputs with an error.
constexpr uint32_t kMaxTrackedColorAttachments = 16;
// Draws with a base vertex or base instance need GPU family 3 (the device counts families from 0).
constexpr uint32_t kBaseVertexGPUFamily = 2;

bool isDepthFormat(Format format) { return format == Format::DEPTH || format == Format::DEPTH_STENCIL; }

// The platform texture behind a framebuffer texture; a swapchain's colour texture is its current drawable's.
MTLTexture* platformTexture(Texture* texture) {
  if (!texture) return nullptr;
  if (auto* swapchain = static_cast<QNMTLSwapchain*>(texture->getSwapchain())) {
    // A drawable carries colour only, so a swapchain's depth texture falls through to its own
    // platform texture.
    if (texture->getFormat() != Format::DEPTH_STENCIL && texture->getFormat() != Format::DEPTH) {
      return swapchain->currentDrawableTexture();
    }
  }
  return static_cast<QNMTLTexture*>(texture)->getMTLTexture();
}

// Cuts a rectangle at the render target's edges. Inside the target this is width = min(width, W - x); an
// origin outside it moves to the edge with an empty extent, since Metal refuses rectangles reaching past the
// target (and a negative origin would wrap).
Rect clampToTarget(const Rect& rect, int32_t targetWidth, int32_t targetHeight) {
  // On a target 100 wide, x = -10 with width 50 gives x0 = 0 and x1 = 40, so width 40. An origin
  // of 120 with width 30 gives x0 = x1 = 100 and width 0. A target size of zero or less also ends
  // in an empty extent.
  const int64_t x0 = std::min<int64_t>(std::max<int64_t>(rect.x, 0), std::max(targetWidth, 0));
  const int64_t y0 = std::min<int64_t>(std::max<int64_t>(rect.y, 0), std::max(targetHeight, 0));
  // The sum is made in 64 bits so that it cannot wrap: x = -60 with width 50 gives -10, which is
  // raised to x0 = 0 and leaves an empty extent.
  const int64_t x1 = std::min<int64_t>(std::max<int64_t>(static_cast<int64_t>(rect.x) + rect.width, x0), targetWidth);
  const int64_t y1 = std::min<int64_t>(std::max<int64_t>(static_cast<int64_t>(rect.y) + rect.height, y0), targetHeight);
  Rect out;
  out.x = static_cast<int32_t>(x0);
  out.y = static_cast<int32_t>(y0);
  out.width = static_cast<uint32_t>(std::max<int64_t>(0, x1 - x0));
  out.height = static_cast<uint32_t>(std::max<int64_t>(0, y1 - y0));
  return out;
}

MTLIndexType indexTypeOf(const QNMTLBuffer* buffer) {
  return buffer->getIndexType() == 1 ? MTLIndexTypeUInt32 : MTLIndexTypeUInt16;
}

// What a draw or dispatch runs, for the lines about it.
std::string shaderOf(const PipelineState* pipeline) {
  const Shader* shader = pipeline != nullptr ? pipeline->getShader() : nullptr;
  return shader != nullptr ? "shader \"" + shader->getName() + "\"" : "no shader";
}

// The device refused what was just encoded on the encoder (it said why in its own validation line): none of
// it ran, as wrong a frame as a missing binding, so that is an error of its own, naming the work.
void reportRefused(const MTLCommandEncoder* encoder, uint64_t refusalsBefore, const std::string& work) {
  // The caller reads hostRefusals before encoding and passes the number in; a changed count
  // afterwards means that something in between was refused. Work encoded between the two readings
  // is reported as one, so take the reading right before the call it should describe.
  if (encoder == nullptr || encoder->hostRefusals() == refusalsBefore) return;
  QN_LOG_ERROR_AT(kFile, __LINE__, "QNMTLCommandBuffer: the device refused %s (%s); it did not run.", work.c_str(),
                  encoder->hostLastRefusal().c_str());
}
}  // namespace

// ---- Render passes

void QNMTLCommandBuffer::beginRenderPass(RenderPass* renderPass, Framebuffer* fbo, const Rect& renderArea,
                                         const Color* colors, float depth, uint32_t stencil,
                                         CommandBuffer* const* secondaryCBs, uint32_t secondaryCBCount) {
  // A secondary buffer does not open passes: the primary's beginRenderPass hands it an encoder and
  // marks it as secondary.
  if (!_gpuCommandBufferObj || _gpuCommandBufferObj->isSecondary) return;
  auto* mtlRenderPass = static_cast<QNMTLRenderPass*>(renderPass);
  MTLRenderPassDescriptor* descriptor = mtlRenderPass ? mtlRenderPass->getMTLRenderPassDescriptor() : nullptr;
  if (!descriptor || !fbo) {
    QN_LOG_ERROR_AT(kFile, __LINE__, "QNMTLCommandBuffer: a render pass needs a Metal render pass and a framebuffer.");
    return;
  }
  // Recorded before anything else because updateDepthStencilState and clearPassArea read the pass
  // and framebuffer from here, not from arguments.
  _gpuCommandBufferObj->renderPass = renderPass;
  _gpuCommandBufferObj->fbo = fbo;

  const TextureList& colorTextures = fbo->getColorTextures();
  const ColorAttachmentList& colorAttachments = renderPass->getColorAttachments();
  const auto colorCount = static_cast<uint32_t>(colorAttachments.size());

  // The area is full only if it starts at 0,0 and has the size of each colour texture present and
  // of the depth texture. An 800x600 area on a 1024x768 texture is partial, and so is a full-sized
  // area with a shifted origin. Without colour textures the depth texture alone decides.
  bool fullArea = true;
  if (!colorTextures.empty()) {
    fullArea = renderArea.x == 0 && renderArea.y == 0;
    for (Texture* texture : colorTextures) {
      if (texture && (texture->getWidth() != renderArea.width || texture->getHeight() != renderArea.height)) {
        fullArea = false;
      }
    }
  }
  if (Texture* depthTexture = fbo->getDepthStencilTexture()) {
    fullArea = fullArea && renderArea.x == 0 && renderArea.y == 0 && depthTexture->getWidth() == renderArea.width &&
               depthTexture->getHeight() == renderArea.height;
  }

  // Attachments that keep their contents outside a partial area but must be cleared inside it, by the
  // subpass that first writes them.
  _subpassAreaClears.assign(renderPass->getSubpasses().size(), 0U);
  // The area and colours are copied because nextSubpass needs them after this call has returned,
  // when the caller's array may be gone. A non-null colors must hold one entry per colour
  // attachment of the pass; null leaves the list empty, and clearPassArea then passes null on.
  _areaClearRect = renderArea;
  if (colors != nullptr) {
    _areaClearColors.assign(colors, colors + colorCount);
  } else {
    _areaClearColors.clear();
  }
  // One bit per attachment whose load action is already chosen. The subpasses share one
  // descriptor, so the first subpass to use an attachment decides how it is loaded, and a later
  // one must not overwrite that choice.
  uint32_t prepared = 0;
  uint32_t subpassIndex = 0;
  auto colorTexture = [&](uint32_t index) -> Texture* {
    return index < colorTextures.size() ? colorTextures[index] : nullptr;
  };
  // Without clear colours the attachments clear to transparent black.
  auto clearColorOf = [&](uint32_t index) {
    return colors ? MTLUtils::toMTLClearColor(colors[index]) : MTLClearColorMake(0, 0, 0, 0);
  };

  for (const SubpassInfo& subpass : renderPass->getSubpasses()) {
    uint32_t& areaClearMask = _subpassAreaClears[subpassIndex++];
    // Inputs go before outputs, so an attachment that a subpass both reads and writes for the
    // first time gets its load action here; the output loop then changes only its resolve and
    // store settings.
    for (uint32_t input : subpass.inputs) {
      if (input >= colorCount || input >= kMaxTrackedColorAttachments) continue;
      // Depth inputs have no place among the descriptor's colour attachments and are left to
      // updateDepthStencilState.
      if (isDepthFormat(colorAttachments[input].format) || ((prepared >> input) & 1U)) continue;
      mtlRenderPass->setColorAttachment(input, colorTexture(input), 0);
      MTLRenderPassColorAttachmentDescriptor* attachment = descriptor->colorAttachments(input);
      attachment->setClearColor(clearColorOf(input));
      attachment->setLoadAction(MTLUtils::toMTLLoadAction(colorAttachments[input].loadOp));
      attachment->setStoreAction(MTLUtils::toMTLStoreAction(colorAttachments[input].storeOp));
      prepared |= 1U << input;
    }
    for (size_t j = 0; j < subpass.colors.size(); ++j) {
      const uint32_t color = subpass.colors[j];
      if (color >= colorCount) continue;
      if (color >= kMaxTrackedColorAttachments) {
        QN_LOG_ERROR_AT(kFile, __LINE__, "QNMTLCommandBuffer: colour attachment %u exceeds the %u tracked.", color,
                        kMaxTrackedColorAttachments);
        continue;
      }
      MTLRenderPassColorAttachmentDescriptor* attachment = descriptor->colorAttachments(color);
      // Resolves run parallel to colors: entry j is the target of output j. A list that is too
      // short and an INVALID_BINDING entry both mean that the output is not resolved.
      uint32_t resolve =
          j < subpass.resolves.size() && subpass.resolves[j] != INVALID_BINDING ? subpass.resolves[j] : INVALID_BINDING;
      if (resolve != INVALID_BINDING && !colorTexture(resolve)) {
        QN_LOG_ERROR_AT(kFile, __LINE__, "QNMTLCommandBuffer: resolve attachment %u has no framebuffer texture.",
                        resolve);
        // Falls back to an ordinary store, since Metal does not accept a resolve store action
        // without a resolve texture.
        resolve = INVALID_BINDING;
      }
      if (resolve == INVALID_BINDING) {
        // The descriptor belongs to the render pass object, so a resolve texture set for an
        // earlier framebuffer has to be removed explicitly.
        attachment->setResolveTexture(nullptr);
        attachment->setStoreAction(MTLUtils::toMTLStoreAction(colorAttachments[color].storeOp));
      } else {
        attachment->setResolveTexture(platformTexture(colorTexture(resolve)));
        attachment->setResolveLevel(0);
        attachment->setResolveSlice(0);
        attachment->setResolveDepthPlane(0);
        // This action writes the resolved image and does not keep the samples, whatever storeOp
        // says.
        attachment->setStoreAction(MTLStoreActionMultisampleResolve);
      }
      // The store and resolve settings above are applied for each subpass that writes the
      // attachment, so the last one wins. The load action and clear colour below come from the
      // first use only.
      if ((prepared >> color) & 1U) continue;
      mtlRenderPass->setColorAttachment(color, colorTexture(color), 0);
      attachment->setClearColor(clearColorOf(color));
      // Tells whether a pass in this recording already opened the attachment with this index. Take
      // two passes that each fill half of a target with a CLEAR load: the first clears the whole
      // texture, while the second must load it to keep the first half, and its own half is cleared
      // by a draw. The mark goes by attachment index, not by texture.
      const bool openedBefore = (_clearedColorAttachments >> color) & 1U;
      if (fullArea || !openedBefore) {
        attachment->setLoadAction(MTLUtils::toMTLLoadAction(colorAttachments[color].loadOp));
      } else {
        attachment->setLoadAction(MTLLoadActionLoad);
        // Only a CLEAR load needs the extra draw; with other load operations the loaded contents
        // simply stay.
        if (colorAttachments[color].loadOp == LoadOp::CLEAR) areaClearMask |= 1U << color;
      }
      prepared |= 1U << color;
      _clearedColorAttachments |= 1U << color;
    }
  }
  // Has to run before the encoder is created, because Metal reads the descriptor at that moment.
  // The index is normally 0 here, as endRenderPass sets it back.
  updateDepthStencilState(mtlRenderPass->getCurrentSubpassIndex(), descriptor);

  double clearDepth = depth;
  if (!(clearDepth >= 0.0)) clearDepth = 0.0;  // below 0 or not a number
  if (clearDepth > 1.0) clearDepth = 1.0;
  descriptor->depthAttachment()->setClearDepth(clearDepth);
  descriptor->stencilAttachment()->setClearStencil(stencil);

  // The buffer that beginQuery's offsets point into must be in the descriptor when the encoder is
  // made; it cannot be added later. Null takes out a buffer left from an earlier pass.
  MTLBuffer* visibility = nullptr;
  if (_mtlDevice && _mtlDevice->getCapabilities().supportQuery) {
    auto* pool = static_cast<QNMTLQueryPool*>(_mtlDevice->getQueryPool());
    if (pool && pool->gpuQueryPool()) visibility = pool->gpuQueryPool()->visibilityResultBuffer;
  }
  descriptor->setVisibilityResultBuffer(visibility);

  MTLCommandBuffer* commandBuffer = getMTLCommandBuffer();
  if (!commandBuffer) return;

  if (secondaryCBCount > 0 && secondaryCBs) {
    // With secondary buffers the pass is split: one parallel encoder owns it, and each usable
    // secondary gets its own render encoder from it. This buffer's own render wrapper receives no
    // encoder in that case.
    MTLParallelRenderCommandEncoder* parallel = commandBuffer->parallelRenderCommandEncoderWithDescriptor(descriptor);
    if (!parallel) {
      QN_LOG_ERROR_AT(kFile, __LINE__, "QNMTLCommandBuffer: the parallel render encoder could not be created.");
      return;
    }
    // Metal returns the encoder without ownership, so a reference is taken here and given back in
    // endRenderPass.
    parallel->retain();
    if (_parallelEncoder) _parallelEncoder->release();
    _parallelEncoder = parallel;
    // Metal runs the encoders of a parallel encoder in the order they were created, so the order
    // of secondaryCBs is the drawing order, whichever secondary finishes recording first.
    for (uint32_t i = 0; i < secondaryCBCount; ++i) {
      auto* secondary = static_cast<QNMTLCommandBuffer*>(secondaryCBs[i]);
      if (!secondary || !secondary->_gpuCommandBufferObj) continue;
      secondary->_renderEncoder.initialize(parallel->renderCommandEncoder());
      QNMTLGPUCommandBufferObject* record = secondary->_gpuCommandBufferObj;
      // The secondary shares the primary's platform buffer through a reference of its own.
      // Retaining first matters when it still holds this same buffer from an earlier pass.
      commandBuffer->retain();
      if (record->mtlCommandBuffer) record->mtlCommandBuffer->release();
      record->mtlCommandBuffer = commandBuffer;
      record->isSecondary = true;
      record->renderPass = renderPass;
      record->fbo = fbo;
    }
  } else {
    MTLRenderCommandEncoder* encoder = commandBuffer->renderCommandEncoderWithDescriptor(descriptor);
    if (!encoder) {
      QN_LOG_ERROR_AT(kFile, __LINE__, "QNMTLCommandBuffer: the render encoder could not be created.");
      return;
    }
    _renderEncoder.initialize(encoder);
  }

  // Comes before the viewport and scissor below: the clear replaces both, and as the wrapper has
  // just been given a new encoder, there is nothing cached to restore.
  if (!fullArea && !_subpassAreaClears.empty()) clearPassArea(_subpassAreaClears[0]);

  // The first size stands for the whole target. setScissor cuts its rectangles to it until
  // endRenderPass sets it back to zero.
  const auto& sizes = mtlRenderPass->getRenderTargetSizes();
  if (!sizes.empty()) {
    _renderTargetSize[0] = static_cast<int32_t>(sizes[0].first);
    _renderTargetSize[1] = static_cast<int32_t>(sizes[0].second);
  } else {
    _renderTargetSize[0] = _renderTargetSize[1] = 0;
  }

  // The pass starts with its viewport and scissor covering the render area, cut to the target: an
  // area 1280 wide on a 1024 wide target gives 1024. Draws that set neither are thus confined to
  // the area.
  const Rect clamped = clampToTarget(renderArea, _renderTargetSize[0], _renderTargetSize[1]);
  Viewport viewport;
  viewport.left = clamped.x;
  viewport.top = clamped.y;
  viewport.width = clamped.width;
  viewport.height = clamped.height;
  viewport.minDepth = 0.F;
  viewport.maxDepth = 1.F;
  _renderEncoder.setViewport(MTLUtils::toMTLViewport(viewport));
  _renderEncoder.setScissor(MTLUtils::toMTLScissorRect(clamped));
}

// Fills the depth and stencil part of the descriptor for one subpass: which texture is attached,
// how it is loaded and stored, and where it resolves. The load operations declared by the pass
// apply to subpass 0 and the store operations to the last subpass; between them the contents are
// stored and loaded again. Reads the pass and framebuffer from the command buffer record, so both
// must be set first.
void QNMTLCommandBuffer::updateDepthStencilState(uint32_t subpassIndex, MTLRenderPassDescriptor* descriptor) {
  auto* renderPass = static_cast<QNMTLRenderPass*>(_gpuCommandBufferObj->renderPass);
  Framebuffer* fbo = _gpuCommandBufferObj->fbo;
  const SubpassInfoList& subpasses = renderPass->getSubpasses();
  if (subpassIndex >= subpasses.size()) return;
  const SubpassInfo& subpass = subpasses[subpassIndex];
  const DepthStencilAttachment& ds = renderPass->getDepthStencilAttachment();
  // In a pass with a single subpass that one is both first and last, so both declared operations
  // apply to it.
  const bool last = subpassIndex + 1 == subpasses.size();

  MTLRenderPassDepthAttachmentDescriptor* depthAttachment = descriptor->depthAttachment();
  MTLRenderPassStencilAttachmentDescriptor* stencilAttachment = descriptor->stencilAttachment();
  auto setActions = [&]() {
    if (subpassIndex == 0) {
      // Anything other than LOAD becomes a clear, so a load operation that does not care about the
      // old contents also starts from the clear value.
      depthAttachment->setLoadAction(ds.depthLoadOp != LoadOp::LOAD ? MTLLoadActionClear : MTLLoadActionLoad);
      stencilAttachment->setLoadAction(ds.stencilLoadOp != LoadOp::LOAD ? MTLLoadActionClear : MTLLoadActionLoad);
    } else {
      depthAttachment->setLoadAction(MTLLoadActionLoad);
      stencilAttachment->setLoadAction(MTLLoadActionLoad);
    }
    if (last) {
      depthAttachment->setStoreAction(MTLUtils::toMTLStoreAction(ds.depthStoreOp));
      stencilAttachment->setStoreAction(MTLUtils::toMTLStoreAction(ds.stencilStoreOp));
    } else {
      depthAttachment->setStoreAction(MTLStoreActionStore);
      stencilAttachment->setStoreAction(MTLStoreActionStore);
    }
  };

  // A subpass that does not use depth still sets the actions when the pass declares a depth
  // format, so the contents survive for the other subpasses. The attached texture is left as it
  // is.
  if (subpass.depthStencil == INVALID_BINDING) {
    if (ds.format == Format::UNKNOWN) return;
    setActions();
    return;
  }

  const TextureList& colorTextures = fbo->getColorTextures();
  // The index counts through the colour textures first, and one past them means the framebuffer's
  // depth-stencil texture: with two colour textures, 0 and 1 pick from the list and 2 picks the
  // depth-stencil texture.
  Texture* texture = subpass.depthStencil < colorTextures.size() ? colorTextures[subpass.depthStencil]
                                                                 : fbo->getDepthStencilTexture();
  if (texture) {
    renderPass->setDepthStencilAttachment(texture, 0);
  } else {
    // The pass declares a depth-stencil attachment the framebuffer does not have: draw without one.
    depthAttachment->setTexture(nullptr);
    stencilAttachment->setTexture(nullptr);
  }
  setActions();

  if (subpass.depthStencilResolve != INVALID_BINDING) {
    // Depth and stencil resolve into the same texture, each with its own filter.
    MTLTexture* resolve = platformTexture(fbo->getDepthStencilResolveTexture());
    for (MTLRenderPassAttachmentDescriptor* attachment :
         {static_cast<MTLRenderPassAttachmentDescriptor*>(depthAttachment),
          static_cast<MTLRenderPassAttachmentDescriptor*>(stencilAttachment)}) {
      attachment->setResolveTexture(resolve);
      attachment->setResolveLevel(0);
      attachment->setResolveSlice(0);
      attachment->setResolveDepthPlane(0);
    }
    depthAttachment->setDepthResolveFilter(MTLUtils::toMTLDepthResolveFilter(subpass.depthResolveMode));
    stencilAttachment->setStencilResolveFilter(MTLUtils::toMTLStencilResolveFilter(subpass.stencilResolveMode));
    // Before the last subpass the samples must outlive the resolve, because a later subpass loads
    // them. In the last one they are kept only for STORE. These store actions replace those from
    // setActions, so this block has to stay after that call.
    auto resolveStore = [last](StoreOp op) {
      if (!last) return MTLStoreActionStoreAndMultisampleResolve;
      return op == StoreOp::STORE ? MTLStoreActionStoreAndMultisampleResolve : MTLStoreActionMultisampleResolve;
    };
    depthAttachment->setStoreAction(resolveStore(ds.depthStoreOp));
    stencilAttachment->setStoreAction(resolveStore(ds.stencilStoreOp));
  }
}

void QNMTLCommandBuffer::endRenderPass() {
  // Metal requires the encoders made from a parallel encoder to be ended before it, so the
  // secondaries must have finished recording by now.
  if (_parallelEncoder) {
    _parallelEncoder->endEncoding();
    _parallelEncoder->release();
    _parallelEncoder = nullptr;
  } else {
    _renderEncoder.endEncoding();
  }
  _renderTargetSize[0] = _renderTargetSize[1] = 0;
  // With the list empty, a nextSubpass outside a pass clears nothing.
  _subpassAreaClears.clear();
  if (_gpuCommandBufferObj && _gpuCommandBufferObj->renderPass) {
    // The index lives in the render pass object, which may be used again; the next pass has to
    // start at subpass 0.
    static_cast<QNMTLRenderPass*>(_gpuCommandBufferObj->renderPass)->setCurrentSubpassIndex(0);
  }
}

// Clears by drawing, because a load action affects the whole attachment and would wipe what lies
// outside the area. Does nothing for an empty mask or without an active render encoder. Afterwards
// the encoder holds no pipeline that the cache knows of, so a pipeline must be bound again before
// the next draw.
void QNMTLCommandBuffer::clearPassArea(uint32_t mask) {
  if (mask == 0 || !_renderEncoder.isActive() || !_gpuCommandBufferObj) return;
  auto* renderPass = static_cast<QNMTLRenderPass*>(_gpuCommandBufferObj->renderPass);
  MTLRenderCommandEncoder* encoder = _renderEncoder.getMTLEncoder();
  const uint64_t refusals = encoder->hostRefusals();
  MTLUtils::clearRenderArea(_mtlDevice, encoder, renderPass, _areaClearRect,
                            _areaClearColors.empty() ? nullptr : _areaClearColors.data(), mask);
  reportRefused(encoder, refusals, "the draw clearing part of a render pass's area");
  // The clear set its state around the caches: its pipeline goes, the pass's viewport and scissor come back.
  _renderEncoder.invalidatePipelineState();
  _renderEncoder.restoreViewState();
  // Forgets the vertex and fragment buffer slots the clear may have overwritten. Otherwise a draw
  // that binds the same buffer there as before would be skipped by the cache and read the clear's
  // data.
  _renderEncoder.invalidateVertexBuffer(QN_MTL_MAX_BUFFER_BINDING_INDEX - 1);
  _renderEncoder.invalidateFragmentBuffer(0);
}

void QNMTLCommandBuffer::nextSubpass() {
  if (!_gpuCommandBufferObj || !_gpuCommandBufferObj->renderPass) return;
  auto* renderPass = static_cast<QNMTLRenderPass*>(_gpuCommandBufferObj->renderPass);
  // Only the index moves; the platform encoder stays the same, since the attachments of all
  // subpasses were prepared in beginRenderPass.
  const uint32_t next = renderPass->getCurrentSubpassIndex() + 1;
  renderPass->setCurrentSubpassIndex(next);
  // What this subpass writes first and the pass clears only inside its area.
  if (next < _subpassAreaClears.size()) clearPassArea(_subpassAreaClears[next]);
}

// ---- Pipeline and dynamic state

void QNMTLCommandBuffer::bindPipelineState(PipelineState* pso) {
  auto* pipeline = static_cast<QNMTLPipelineState*>(pso);
  if (!_gpuCommandBufferObj) return;
  if (pipeline && pipeline->getBindPoint() == PipelineBindPoint::COMPUTE) {
    // The compute encoder is opened on the first compute bind and reused by further binds until
    // dispatch ends it. Metal allows one open encoder per command buffer, so a compute pipeline
    // must not be bound while a render pass is open.
    if (!_computeEncoder.isActive()) {
      MTLCommandBuffer* commandBuffer = getMTLCommandBuffer();
      if (commandBuffer) _computeEncoder.initialize(commandBuffer->computeCommandEncoder());
    }
    _computeEncoder.setComputePipelineState(pipeline->getMTLComputePipelineState());
  } else if (pipeline && pipeline->getBindPoint() == PipelineBindPoint::GRAPHICS) {
    // The first call hands over the current pass, on which the platform pipeline depends; its
    // result is read through the overload without arguments. Graphics pipelines therefore have to
    // be bound after beginRenderPass.
    pipeline->getGPUPipelineState(static_cast<QNMTLRenderPass*>(_gpuCommandBufferObj->renderPass));
    if (QNMTLGPUPipelineState* record = pipeline->getGPUPipelineState()) {
      if (pipeline->isReady()) {
        // Metal takes the primitive type with each draw rather than as encoder state, so it is
        // kept here for encodeDraw.
        _mtlPrimitiveType = record->primitiveType;
        _renderEncoder.setCullMode(record->cullMode);
        _renderEncoder.setFrontFacingWinding(record->winding);
        _renderEncoder.setTriangleFillMode(record->fillMode);
        if (record->mtlRenderPipelineState) _renderEncoder.setRenderPipelineState(record->mtlRenderPipelineState);
        if (record->mtlDepthStencilState) {
          // Reference values matter only together with a depth-stencil state, so a pipeline
          // without one leaves both as they were.
          _renderEncoder.setStencilFrontBackReferenceValue(record->stencilRefFront, record->stencilRefBack);
          _renderEncoder.setDepthStencilState(record->mtlDepthStencilState);
        }
      }
    }
  }
  // Stored even when null or not ready: draw and dispatch test the pipeline themselves, so a
  // failed bind makes the next draw do nothing instead of running with the previous pipeline.
  _gpuCommandBufferObj->pipelineState = pso;
}

void QNMTLCommandBuffer::setViewport(const Viewport& vp) { _renderEncoder.setViewport(MTLUtils::toMTLViewport(vp)); }

void QNMTLCommandBuffer::setScissor(const Rect& rect) {
  // A scissor at x = 900 with width 300 on a target 1024 wide is sent with width 124.
  _renderEncoder.setScissor(MTLUtils::toMTLScissorRect(clampToTarget(rect, _renderTargetSize[0], _renderTargetSize[1])));
}

void QNMTLCommandBuffer::setDepthBias(float constant, float clamp, float slope) {
  _renderEncoder.setDepthBias(constant, clamp, slope);
}

void QNMTLCommandBuffer::setBlendConstants(const Color& constants) { _renderEncoder.setBlendColor(constants); }

// ---- Descriptor binding at draw and dispatch time

void QNMTLCommandBuffer::bindDescriptorSets() {
  // Walks the blocks and samplers of the bound shader and looks up what the descriptor sets hold
  // for each. The walk covers the whole shader, not just the sets changed since the last draw; on
  // the render side the encoder's caches drop the repeats. Callers must have checked that
  // _gpuCommandBufferObj exists.
  auto* pipeline = static_cast<QNMTLPipelineState*>(_gpuCommandBufferObj->pipelineState);
  QNMTLGPUPipelineState* record = pipeline ? pipeline->getGPUPipelineState() : nullptr;
  QNMTLGPUShader* shader = record ? record->gpuShader : nullptr;
  if (!shader) return;
  const bool compute = pipeline->getBindPoint() == PipelineBindPoint::COMPUTE;
  const QNMTLGPUPipelineLayout* layout = record->gpuPipelineLayout;

  // Goes from set and binding through descriptorIndices to the place in gpuDescriptors, since
  // binding numbers may have gaps. Returns null for a set that is not bound or an index out of
  // range, and the caller then reports the binding by name.
  auto findDescriptor = [this](uint32_t set, uint32_t binding) -> const QNMTLGPUDescriptor* {
    if (set >= _gpuDescriptorSets.size() || !_gpuDescriptorSets[set]) return nullptr;
    const QNMTLGPUDescriptorSet* gpuSet = _gpuDescriptorSets[set];
    if (!gpuSet->descriptorIndices || binding >= gpuSet->descriptorIndices->size()) {
      QN_LOG_ERROR_AT(kFile, __LINE__, "QNMTLCommandBuffer: binding %u is out of range of set %u.", binding, set);
      return nullptr;
    }
    const uint32_t index = (*gpuSet->descriptorIndices)[binding];
    if (index >= gpuSet->gpuDescriptors.size()) return nullptr;
    return &gpuSet->gpuDescriptors[index];
  };

  for (const auto& entry : shader->blocks) {
    const QNMTLGPUUniformBlock& block = entry.second;
    const QNMTLGPUDescriptor* descriptor = findDescriptor(block.set, block.binding);
    // A missing descriptor, an empty one and a buffer without platform memory all end as null and
    // take the same path below.
    MTLBuffer* buffer = descriptor && descriptor->buffer ? descriptor->buffer->mtlBuffer() : nullptr;
    if (!buffer) {
      QN_LOG_ERROR_AT(kFile, __LINE__, "Buffer binding %s at set %d binding %d is not bounded.", block.name.c_str(),
                      static_cast<int>(block.set), static_cast<int>(block.binding));
      // Clear the slot: what an earlier draw left there is no longer this binding's (and may be gone).
      if (compute) {
        _computeEncoder.setBuffer(nullptr, 0, block.mappedBinding);
        continue;
      }
      if (hasFlag(block.stages, ShaderStageFlagBit::VERTEX)) _renderEncoder.setVertexBuffer(nullptr, 0, block.mappedBinding);
      if (hasFlag(block.stages, ShaderStageFlagBit::FRAGMENT)) {
        _renderEncoder.setFragmentBuffer(nullptr, 0, block.mappedBinding);
      }
      continue;
    }
    uint32_t dynamicOffset = 0;
    // The layout gives a dynamic binding its position in the offsets passed to bindDescriptorSet,
    // and a negative number to the others. With indices {-1, 0, 1} and offsets {0, 256}, binding 2
    // has position 1 and gets 256, while binding 0 stays at 0.
    if (layout && block.set < layout->dynamicOffsetIndices.size()) {
      const std::vector<int32_t>& indices = layout->dynamicOffsetIndices[block.set];
      if (block.binding < indices.size() && indices[block.binding] >= 0) {
        const auto position = static_cast<uint32_t>(indices[block.binding]);
        // Indexed without a test of its own: block.set was checked against _gpuDescriptorSets, so
        // _dynamicOffsets must have as many entries as that list.
        const std::vector<uint32_t>& offsets = _dynamicOffsets[block.set];
        if (position < offsets.size()) dynamicOffset = offsets[position];
      }
    }
    // The buffer's own offset is asked at draw time and added to the dynamic one: 256 on top of a
    // current offset of 4096 binds at 4352.
    const NSUInteger offset = static_cast<NSUInteger>(dynamicOffset) + descriptor->buffer->currentOffset();
    if (compute) {
      _computeEncoder.setBuffer(buffer, offset, block.mappedBinding);
      continue;
    }
    // Vertex and fragment stages have separate argument tables in Metal, so a block used by both
    // is bound twice, at the same slot number.
    if (hasFlag(block.stages, ShaderStageFlagBit::VERTEX)) _renderEncoder.setVertexBuffer(buffer, offset, block.mappedBinding);
    if (hasFlag(block.stages, ShaderStageFlagBit::FRAGMENT)) {
      _renderEncoder.setFragmentBuffer(buffer, offset, block.mappedBinding);
    }
  }

  for (const auto& entry : shader->samplers) {
    const QNMTLGPUSamplerBlock& block = entry.second;
    const QNMTLGPUDescriptor* descriptor = findDescriptor(block.set, block.binding);
    // Half a pair counts as unbound: a texture without a sampler clears both slots, as a missing
    // descriptor does.
    const bool bound = descriptor && descriptor->texture && descriptor->sampler;
    if (!bound) {
      QN_LOG_ERROR_AT(kFile, __LINE__, "Sampler binding %s at set %d binding %d is not bounded.", block.name.c_str(),
                      static_cast<int>(block.set), static_cast<int>(block.binding));
    }
    // An unbound pair clears its slots, like a missing buffer.
    MTLTexture* texture = bound ? platformTexture(descriptor->texture) : nullptr;
    // A set may still hold a texture destroyed since it was bound (a texture asset given a new image makes a
    // new one): it samples nothing, which is as wrong a frame as a missing binding.
    if (bound && texture == nullptr) {
      QN_LOG_ERROR_AT(kFile, __LINE__,
                      "Sampler binding %s at set %d binding %d holds a destroyed texture: it samples nothing (bind "
                      "the texture's new device texture).",
                      block.name.c_str(), static_cast<int>(block.set), static_cast<int>(block.binding));
    }
    MTLSamplerState* sampler = bound ? descriptor->sampler->getMTLSamplerState() : nullptr;
    if (compute || hasFlag(block.stages, ShaderStageFlagBit::COMPUTE)) {
      _computeEncoder.setTexture(texture, block.textureBinding);
      continue;
    }
    if (hasFlag(block.stages, ShaderStageFlagBit::VERTEX)) {
      // Textures and samplers are numbered in separate tables, which is why a block carries two
      // slot numbers.
      _renderEncoder.setVertexTexture(texture, block.textureBinding);
      _renderEncoder.setVertexSampler(sampler, block.samplerBinding);
    }
    if (hasFlag(block.stages, ShaderStageFlagBit::FRAGMENT)) {
      _renderEncoder.setFragmentTexture(texture, block.textureBinding);
      _renderEncoder.setFragmentSampler(sampler, block.samplerBinding);
    }
  }
}

// ---- Draws

// Encodes one draw. Vertex buffers are bound here, through the cache, at their current offsets; vertexOffset
// (indexed draws only) and firstInstance go to Metal as the draw's base vertex and base instance. GPUs below
// family 3 have no such draw forms: there the streams themselves are moved instead, which cannot express a
// negative vertex offset.
void QNMTLCommandBuffer::encodeDraw(const DrawInfo& info, bool countStats, bool indexed) {
  MTLRenderCommandEncoder* encoder = _renderEncoder.getMTLEncoder();
  // Outside a render pass there is no encoder, and the draw is dropped without being counted.
  if (!encoder) return;
  auto* pipeline = static_cast<QNMTLPipelineState*>(_gpuCommandBufferObj->pipelineState);
  // Relies on draw having checked that a pipeline is bound.
  const QNMTLGPUPipelineState* record = pipeline->getGPUPipelineState();
  InputAssembler* ia = _gpuCommandBufferObj->inputAssembler;
  auto* indexBuffer = ia ? static_cast<QNMTLBuffer*>(ia->getIndexBuffer()) : nullptr;
  // An indexed request with no indices is not an indexed draw: it falls through to the vertex form
  // if it has vertices, and otherwise encodes nothing.
  const bool drawIndexed = indexed && info.indexCount > 0;
  // A draw without indices has firstVertex for this purpose, so its vertexOffset is ignored.
  const int32_t vertexOffset = drawIndexed ? info.vertexOffset : 0;
  const bool baseForms = _mtlDevice && _mtlDevice->getGPUFamily() >= kBaseVertexGPUFamily;
  const bool shiftStreams = !baseForms && (vertexOffset != 0 || info.firstInstance > 0);

  // The shifted offset is unsigned, so a negative vertexOffset would wrap to a huge one.
  if (shiftStreams && vertexOffset < 0) {
    QN_LOG_ERROR_AT(kFile, __LINE__, "QNMTLCommandBuffer: a negative vertexOffset (%d) cannot be encoded.",
                    vertexOffset);
    return;
  }
  if (ia && record) {
    const BufferList& vertexBuffers = ia->getVertexBuffers();
    // Each entry pairs a slot in Metal's vertex table with a stream number in the input assembler.
    // Streams the assembler does not have are skipped and keep what the slot held.
    for (size_t i = 0; i < record->vertexBufferBindingInfo.size(); ++i) {
      const uint32_t slot = record->vertexBufferBindingInfo[i].first;
      const uint32_t stream = record->vertexBufferBindingInfo[i].second;
      if (stream >= vertexBuffers.size() || !vertexBuffers[stream]) continue;
      auto* buffer = static_cast<QNMTLBuffer*>(vertexBuffers[stream]);
      uint64_t offset = buffer->currentOffset();
      if (shiftStreams && i < record->vertexBufferLayouts.size()) {
        const QNMTLVertexBufferLayout& layout = record->vertexBufferLayouts[i];
        // Streams that advance per instance move by firstInstance, the others by vertexOffset.
        // With vertexOffset 100 and stride 32 a vertex stream starts 3200 bytes later; with
        // firstInstance 4 and stride 64 an instance stream starts 256 bytes later.
        const uint64_t first = layout.instanced ? info.firstInstance : static_cast<uint64_t>(vertexOffset);
        offset += first * layout.stride;
      }
      _renderEncoder.setVertexBuffer(buffer->mtlBuffer(), offset, slot);
    }
  }

  const NSUInteger instances = info.instanceCount;
  const bool useBase = baseForms && (vertexOffset != 0 || info.firstInstance > 0);
  const uint64_t refusals = encoder->hostRefusals();
  uint32_t count = info.vertexCount;
  if (drawIndexed) {
    if (!indexBuffer || !indexBuffer->mtlBuffer()) {
      QN_LOG_ERROR_AT(kFile, __LINE__, "QNMTLCommandBuffer: an indexed draw needs an index buffer.");
      return;
    }
    count = info.indexCount;
    // Metal wants the start as a byte offset, not an index number: firstIndex 6 with a stride of 2
    // adds 12 bytes.
    const NSUInteger offset = indexBuffer->currentOffset() + static_cast<NSUInteger>(info.firstIndex) * indexBuffer->getStride();
    // An instance count of 0 means a plain draw here, not an empty one. The base form has no
    // variant without a count, so 0 becomes 1 there; the other two forms choose by the count.
    if (useBase) {
      encoder->drawIndexedPrimitives(_mtlPrimitiveType, info.indexCount, indexTypeOf(indexBuffer),
                                     indexBuffer->mtlBuffer(), offset, std::max<NSUInteger>(instances, 1),
                                     static_cast<NSInteger>(vertexOffset), info.firstInstance);
    } else if (instances > 0) {
      encoder->drawIndexedPrimitives(_mtlPrimitiveType, info.indexCount, indexTypeOf(indexBuffer),
                                     indexBuffer->mtlBuffer(), offset, instances);
    } else {
      encoder->drawIndexedPrimitives(_mtlPrimitiveType, info.indexCount, indexTypeOf(indexBuffer),
                                     indexBuffer->mtlBuffer(), offset);
    }
  } else if (info.indexCount == 0 && info.vertexCount > 0) {
    if (useBase) {
      encoder->drawPrimitives(_mtlPrimitiveType, info.firstVertex, info.vertexCount, std::max<NSUInteger>(instances, 1),
                              info.firstInstance);
    } else if (instances > 0) {
      encoder->drawPrimitives(_mtlPrimitiveType, info.firstVertex, info.vertexCount, instances);
    } else {
      encoder->drawPrimitives(_mtlPrimitiveType, info.firstVertex, info.vertexCount);
    }
  }
  reportRefused(encoder, refusals,
                "a draw of " + std::to_string(count) + (drawIndexed ? " indices" : " vertices") + " with " +
                    shaderOf(pipeline));

  // Indirect draws pass false because draw has already added their calls.
  if (!countStats) return;
  ++_numDrawCalls;
  _numInstances += info.instanceCount;
  // Fewer than three vertices make no triangle (and must not wrap the strip count).
  if (count >= 3) {
    // A plain draw has instance count 0 but still draws its triangles once.
    const uint32_t repeat = std::max<uint32_t>(1, info.instanceCount);
    if (_mtlPrimitiveType == MTLPrimitiveTypeTriangle) {
      // A list of 36 indices drawn 10 times adds 12 * 10 = 120 triangles.
      _numTris += repeat * (count / 3);
    } else if (_mtlPrimitiveType == MTLPrimitiveTypeTriangleStrip) {
      // Each vertex after the second adds one triangle to a strip, so 4 vertices make 2.
      _numTris += repeat * (count - 2);
    }
  }
}

void QNMTLCommandBuffer::draw(const DrawInfo& info) {
  if (!_gpuCommandBufferObj) return;
  auto* pipeline = static_cast<QNMTLPipelineState*>(_gpuCommandBufferObj->pipelineState);
  // A graphics pipeline that failed to build (even part-way) draws nothing.
  if (!pipeline || !pipeline->isReady() || !pipeline->getMTLRenderPipelineState()) return;
  // The initial value 0xFFFFFFFF lies past any list of sets and means that nothing is dirty, so
  // binding is skipped.
  if (_firstDirtyDescriptorSet < _gpuDescriptorSets.size()) bindDescriptorSets();

  InputAssembler* ia = _gpuCommandBufferObj->inputAssembler;
  // An input assembler with an indirect buffer turns the call into an indirect draw, and the
  // counts in info are then ignored. Such a draw goes to the GPU if the device supports it, and is
  // otherwise replayed record by record on the CPU.
  auto* indirect = ia ? static_cast<QNMTLBuffer*>(ia->getIndirectBuffer()) : nullptr;
  if (!indirect) {
    encodeDraw(info, true, info.indexCount > 0);
    return;
  }

  auto* indexBuffer = static_cast<QNMTLBuffer*>(ia->getIndexBuffer());
  if (_indirectDrawSupported) {
    MTLRenderCommandEncoder* encoder = _renderEncoder.getMTLEncoder();
    ++_numDrawCalls;
    if (!encoder) return;
    // An empty DrawInfo has no vertices and no indices, so encodeDraw stops short of drawing. The
    // indirect call below reads its counts from the buffer but needs the streams bound in advance.
    encodeDraw(DrawInfo(), false, false);  // binds the vertex buffers
    // Read after encodeDraw, which reports its own refusals, so that none is reported twice.
    const uint64_t refusals = encoder->hostRefusals();
    if (indirect->isDrawIndirectByIndex()) {
      if (!indexBuffer || !indexBuffer->mtlBuffer()) {
        QN_LOG_ERROR_AT(kFile, __LINE__, "QNMTLCommandBuffer: an indexed draw needs an index buffer.");
        return;
      }
      // The GPU reads the draw's arguments from the indirect buffer when it runs the command, so
      // their values are unknown here, and neither instances nor triangles are counted.
      encoder->drawIndexedPrimitivesIndirect(_mtlPrimitiveType, indexTypeOf(indexBuffer), indexBuffer->mtlBuffer(),
                                             indexBuffer->currentOffset(), indirect->mtlBuffer(),
                                             indirect->currentOffset());
    } else {
      encoder->drawPrimitivesIndirect(_mtlPrimitiveType, indirect->mtlBuffer(), indirect->currentOffset());
    }
    reportRefused(encoder, refusals, "an indirect draw with " + shaderOf(pipeline));
    return;
  }

  // The replay uses the DrawInfo records the buffer keeps on the CPU. The calls are added in one
  // go, and encodeDraw is told not to count them again.
  _numDrawCalls += indirect->getCount();
  const bool indexed = indirect->isDrawIndirectByIndex();
  for (const DrawInfo& record : indirect->getDrawInfos()) encodeDraw(record, false, indexed);
}

// ---- Dispatch

void QNMTLCommandBuffer::dispatch(const DispatchInfo& info) {
  if (!_gpuCommandBufferObj) return;
  auto* pipeline = static_cast<QNMTLPipelineState*>(_gpuCommandBufferObj->pipelineState);
  // The compute encoder is active only from a compute bind to the next dispatch, so two dispatches
  // in a row need a bind before each, even with the same pipeline.
  if (!pipeline || pipeline->getBindPoint() != PipelineBindPoint::COMPUTE || !_computeEncoder.isActive()) {
    QN_LOG_ERROR_AT(kFile, __LINE__, "QNMTLCommandBuffer: dispatch without a bound compute pipeline.");
    return;
  }
  if (_firstDirtyDescriptorSet < _gpuDescriptorSets.size()) bindDescriptorSets();

  auto* shader = static_cast<QNMTLShader*>(pipeline->getShader());
  QNMTLGPUShader* gpuShader = shader ? shader->getGPUShader(nullptr, 0) : nullptr;
  // Metal takes the threads per group with the dispatch, not from the pipeline. A group size of
  // 8x8x1 with 4x4x1 groups runs 32x32 threads; without a shader record the size falls back to
  // 1x1x1.
  MTLSize threads = MTLSizeMake(1, 1, 1);
  if (gpuShader) threads = MTLSizeMake(gpuShader->workGroupSize[0], gpuShader->workGroupSize[1], gpuShader->workGroupSize[2]);

  MTLComputeCommandEncoder* encoder = _computeEncoder.getMTLEncoder();
  const uint64_t refusals = encoder->hostRefusals();
  if (info.indirectBuffer) {
    auto* indirect = static_cast<QNMTLBuffer*>(info.indirectBuffer);
    // The caller's offset is relative to the buffer's data, which itself starts at currentOffset.
    // The group counts come from the buffer, and those in info are ignored.
    encoder->dispatchThreadgroupsWithIndirectBuffer(indirect->mtlBuffer(), info.indirectOffset + indirect->currentOffset(),
                                                    threads);
  } else {
    encoder->dispatchThreadgroups(MTLSizeMake(info.groupCountX, info.groupCountY, info.groupCountZ), threads);
  }
  reportRefused(encoder, refusals,
                info.indirectBuffer ? "an indirect dispatch with " + shaderOf(pipeline)
                                    : "a dispatch of " + std::to_string(info.groupCountX) + "x" +
                                          std::to_string(info.groupCountY) + "x" + std::to_string(info.groupCountZ) +
                                          " groups with " + shaderOf(pipeline));
  // Ended at once so that a render pass or a transfer can open its own encoder on the same command
  // buffer.
  _computeEncoder.endEncoding();
}

// ---- Occlusion queries

void QNMTLCommandBuffer::beginQuery(QueryPool* queryPool, uint32_t /*id*/) {
  auto* pool = static_cast<QNMTLQueryPool*>(queryPool);
  if (!pool) return;
  // The slot for the result is the number of queries finished so far, as endQuery appends the id
  // only afterwards. Begin and end therefore compute the same slot, and queries must not be
  // nested: an inner one would share the outer one's slot.
  const auto size = static_cast<uint32_t>(pool->getIdList().size());
  if (size >= pool->getMaxQueryObjects()) return;
  if (MTLRenderCommandEncoder* encoder = _renderEncoder.getMTLEncoder()) {
    // Results are 8 bytes each, so the third query (size 2) writes at offset 16. The Boolean mode
    // tells whether any sample passed, not how many.
    encoder->setVisibilityResultMode(MTLVisibilityResultModeBoolean, static_cast<NSUInteger>(size) * 8);
  }
}

void QNMTLCommandBuffer::endQuery(QueryPool* queryPool, uint32_t id) {
  auto* pool = static_cast<QNMTLQueryPool*>(queryPool);
  if (!pool) return;
  auto& ids = pool->getIdList();
  const auto size = static_cast<uint32_t>(ids.size());
  // The same test as in beginQuery, so a query that found the pool full is dropped at both ends
  // and its id is not recorded.
  if (size >= pool->getMaxQueryObjects()) return;
  if (MTLRenderCommandEncoder* encoder = _renderEncoder.getMTLEncoder()) {
    encoder->setVisibilityResultMode(MTLVisibilityResultModeDisabled, static_cast<NSUInteger>(size) * 8);
  }
  // Appended last because the list's length is the slot used above. The id at position i belongs
  // to the result at byte 8 * i.
  ids.push_back(id);
}

}  // namespace gfx
}  // namespace qn
