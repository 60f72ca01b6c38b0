/*
 * Filters render state on its way to Metal: a setter compares the new value with the one last
 * sent, returns if they match, and otherwise stores and forwards it. With no platform encoder the
 * setters do nothing, so the command buffer may call them outside a pass. Skipping is correct only
 * while the caches match what the encoder really holds, so code that talks to the encoder directly
 * must then call the invalidate or restore methods. The compute wrapper caches just its pipeline.
 */
#pragma once
// Wrappers around the platform render and compute encoders that remember every state value last sent, so
// that an unchanged viewport, scissor, pipeline, buffer, texture or sampler does not reach Metal again. The
// caches are reset whenever a wrapper receives a new platform encoder.
#include <cmath>
#include <cstdint>

#include "metal/MTLCommandBuffer.h"
#include "metal/MTLTypes.h"
#include "renderer/gfx-base/GFXDef-common.h"

namespace qn {
namespace gfx {

class QNMTLCommandEncoder {
 public:
  QNMTLCommandEncoder() = default;
  virtual ~QNMTLCommandEncoder() = default;
  // The derived classes release a retained encoder in their destructors, so a copy would release
  // the same reference twice.
  QNMTLCommandEncoder(const QNMTLCommandEncoder&) = delete;
  QNMTLCommandEncoder& operator=(const QNMTLCommandEncoder&) = delete;
};

// Two depth-bias values count as equal within a relative tolerance; infinities never compare equal.
inline bool depthBiasEqual(float a, float b) {
  // The tolerance is one millionth of the larger magnitude, but at least 0.000001: 1000 and
  // 1000.0005 differ by 0.0005, which is under 0.001, and match. A value that is not a number
  // fails the final comparison, so it is sent again on each call.
  if (std::isinf(a) || std::isinf(b)) return false;
  const float scale = std::fmax(1.0F, std::fmax(std::fabs(a), std::fabs(b)));
  return std::fabs(a - b) <= 0.000001F * scale;
}

class QNMTLRenderCommandEncoder final : public QNMTLCommandEncoder {
 public:
  // Argument-table entries cached per stage; calls for slots past these go through uncached.
  static constexpr uint32_t kBufferSlots = 31;
  static constexpr uint32_t kTextureSlots = 128;
  static constexpr uint32_t kSamplerSlots = 16;

  ~QNMTLRenderCommandEncoder() override { reset(); }

  // Takes (retains) a new platform encoder and forgets every cached value.
  void initialize(MTLRenderCommandEncoder* encoder);
  // Ends the platform encoder and lets it go.
  void endEncoding();
  // Lets the platform encoder go without ending it (it was ended by its owner).
  void reset();
  MTLRenderCommandEncoder* getMTLEncoder() const { return _encoder; }
  bool isActive() const { return _encoder != nullptr; }

  void setViewport(const MTLViewport& viewport) {
    if (!_encoder) return;
    if (_viewportSet && _viewport.originX == viewport.originX && _viewport.originY == viewport.originY &&
        _viewport.width == viewport.width && _viewport.height == viewport.height &&
        _viewport.znear == viewport.znear && _viewport.zfar == viewport.zfar) {
      return;
    }
    _viewport = viewport;
    _viewportSet = true;
    _encoder->setViewport(viewport);
  }
  void setScissor(const MTLScissorRect& rect) {
    if (!_encoder) return;
    if (_scissorSet && _scissor.x == rect.x && _scissor.y == rect.y && _scissor.width == rect.width &&
        _scissor.height == rect.height) {
      return;
    }
    _scissor = rect;
    _scissorSet = true;
    _encoder->setScissorRect(rect);
  }
  void setCullMode(MTLCullMode mode) {
    if (!_encoder || (_cullModeSet && _cullMode == mode)) return;
    _cullMode = mode;
    _cullModeSet = true;
    _encoder->setCullMode(mode);
  }
  void setFrontFacingWinding(MTLWinding winding) {
    if (!_encoder || (_windingSet && _winding == winding)) return;
    _winding = winding;
    _windingSet = true;
    _encoder->setFrontFacingWinding(winding);
  }
  void setTriangleFillMode(MTLTriangleFillMode mode) {
    if (!_encoder || (_fillModeSet && _fillMode == mode)) return;
    _fillMode = mode;
    _fillModeSet = true;
    _encoder->setTriangleFillMode(mode);
  }
  void setDepthBias(float constant, float clamp, float slope) {
    if (!_encoder) return;
    // The comparison is with the values last sent, not last asked for, so a run of tiny steps
    // cannot drift away unnoticed.
    if (_depthBiasSet && depthBiasEqual(_depthBias, constant) && depthBiasEqual(_depthBiasClamp, clamp) &&
        depthBiasEqual(_depthBiasSlope, slope)) {
      return;
    }
    _depthBias = constant;
    _depthBiasClamp = clamp;
    _depthBiasSlope = slope;
    _depthBiasSet = true;
    // Metal takes the slope before the clamp, the reverse of this method's parameters.
    _encoder->setDepthBias(constant, slope, clamp);
  }
  void setBlendColor(const Color& color) {
    if (!_encoder) return;
    if (_blendColorSet && _blendColor.x == color.x && _blendColor.y == color.y && _blendColor.z == color.z &&
        _blendColor.w == color.w) {
      return;
    }
    _blendColor = color;
    _blendColorSet = true;
    _encoder->setBlendColorRed(color.x, color.y, color.z, color.w);
  }
  void setRenderPipelineState(MTLRenderPipelineState* state) {
    // Null matches the empty cache, so a null state on a fresh encoder is not forwarded.
    if (!_encoder || _pipelineState == state) return;
    _pipelineState = state;
    _encoder->setRenderPipelineState(state);
  }
  void setStencilFrontBackReferenceValue(uint32_t front, uint32_t back) {
    if (!_encoder || (_stencilRefFront == front && _stencilRefBack == back)) return;
    _stencilRefFront = front;
    _stencilRefBack = back;
    _encoder->setStencilFrontReferenceValue(front, back);
  }
  void setDepthStencilState(MTLDepthStencilState* state) {
    if (!_encoder || _depthStencilState == state) return;
    _depthStencilState = state;
    _encoder->setDepthStencilState(state);
  }

  void setVertexBuffer(MTLBuffer* buffer, NSUInteger offset, NSUInteger index) {
    if (!_encoder) return;
    if (index < kBufferSlots) {
      BufferEntry& entry = _vertexBuffers[index];
      // Buffer and offset must both match: the same buffer at another offset has to be bound
      // again.
      if (entry.set && entry.buffer == buffer && entry.offset == offset) return;
      entry = BufferEntry{buffer, offset, true};
    }
    _encoder->setVertexBuffer(buffer, offset, index);
  }
  void setFragmentBuffer(MTLBuffer* buffer, NSUInteger offset, NSUInteger index) {
    if (!_encoder) return;
    if (index < kBufferSlots) {
      BufferEntry& entry = _fragmentBuffers[index];
      if (entry.set && entry.buffer == buffer && entry.offset == offset) return;
      entry = BufferEntry{buffer, offset, true};
    }
    _encoder->setFragmentBuffer(buffer, offset, index);
  }
  void setVertexTexture(MTLTexture* texture, NSUInteger index) {
    if (!_encoder) return;
    if (index < kTextureSlots) {
      // Null is also what an empty entry holds, so it cannot prove that the slot was cleared; a
      // null texture is therefore forwarded each time.
      if (_vertexTextures[index] == texture && texture) return;
      _vertexTextures[index] = texture;
    }
    _encoder->setVertexTexture(texture, index);
  }
  void setFragmentTexture(MTLTexture* texture, NSUInteger index) {
    if (!_encoder) return;
    if (index < kTextureSlots) {
      if (_fragmentTextures[index] == texture && texture) return;
      _fragmentTextures[index] = texture;
    }
    _encoder->setFragmentTexture(texture, index);
  }
  void setVertexSampler(MTLSamplerState* sampler, NSUInteger index) {
    if (!_encoder) return;
    if (index < kSamplerSlots) {
      if (_vertexSamplers[index] == sampler && sampler) return;
      _vertexSamplers[index] = sampler;
    }
    _encoder->setVertexSamplerState(sampler, index);
  }
  void setFragmentSampler(MTLSamplerState* sampler, NSUInteger index) {
    if (!_encoder) return;
    if (index < kSamplerSlots) {
      if (_fragmentSamplers[index] == sampler && sampler) return;
      _fragmentSamplers[index] = sampler;
    }
    _encoder->setFragmentSamplerState(sampler, index);
  }

  // State sent around the caches (the built-in clear) must be forgotten so the next cached call resends.
  void invalidatePipelineAndViewState() {
    invalidatePipelineState();
    // With these flags down restoreViewState has nothing to send, and the next setViewport and
    // setScissor go through.
    _viewportSet = _scissorSet = false;
  }
  void invalidatePipelineState() {
    // Cull mode, winding, fill mode, depth bias and blend colour stay cached, so code that goes
    // around the wrapper must leave them as they were; otherwise the next equal value is skipped.
    _pipelineState = nullptr;
    _depthStencilState = nullptr;
    _stencilRefFront = _stencilRefBack = 0xFFFFFFFFU;
  }
  // The cached viewport and scissor sent again, after state sent around the caches replaced them.
  void restoreViewState() {
    // Needs an active encoder, as there is no null test here; clearPassArea checks isActive first.
    if (_viewportSet) _encoder->setViewport(_viewport);
    if (_scissorSet) _encoder->setScissorRect(_scissor);
  }
  void invalidateVertexBuffer(NSUInteger index) {
    // Dropping the flag is enough: the next setVertexBuffer is forwarded even for the same buffer
    // and offset. Slots past the cache have no entry to forget.
    if (index < kBufferSlots) _vertexBuffers[index].set = false;
  }
  void invalidateFragmentBuffer(NSUInteger index) {
    if (index < kBufferSlots) _fragmentBuffers[index].set = false;
  }

 private:
  // The set flag tells a null buffer that was really sent from an entry never used. Clearing a
  // slot is thus sent once and skipped when repeated, unlike a null texture or sampler.
  struct BufferEntry {
    MTLBuffer* buffer{nullptr};
    NSUInteger offset{0};
    bool set{false};
  };
  void clearCaches();

  // These flags mark cached values as really sent. Without them a first
  // setCullMode(MTLCullModeNone) would equal the member's default and be dropped.
  bool _viewportSet{false};
  bool _scissorSet{false};
  bool _cullModeSet{false};
  bool _windingSet{false};
  bool _fillModeSet{false};
  bool _depthBiasSet{false};
  bool _blendColorSet{false};
  MTLRenderCommandEncoder* _encoder{nullptr};  // retained
  // Cached states, buffers, textures and samplers are compared by address only; the wrapper holds
  // no reference to them.
  MTLRenderPipelineState* _pipelineState{nullptr};
  MTLDepthStencilState* _depthStencilState{nullptr};
  // Stands for no reference sent yet, since 0 is an ordinary stencil reference.
  uint32_t _stencilRefFront{0xFFFFFFFFU};
  uint32_t _stencilRefBack{0xFFFFFFFFU};
  float _depthBias{0.F};
  float _depthBiasClamp{0.F};
  float _depthBiasSlope{0.F};
  MTLCullMode _cullMode{MTLCullModeNone};
  MTLWinding _winding{MTLWindingClockwise};
  MTLTriangleFillMode _fillMode{MTLTriangleFillModeFill};
  MTLViewport _viewport{};
  MTLScissorRect _scissor{};
  Color _blendColor;
  BufferEntry _vertexBuffers[kBufferSlots];
  BufferEntry _fragmentBuffers[kBufferSlots];
  MTLTexture* _vertexTextures[kTextureSlots]{};
  MTLTexture* _fragmentTextures[kTextureSlots]{};
  MTLSamplerState* _vertexSamplers[kSamplerSlots]{};
  MTLSamplerState* _fragmentSamplers[kSamplerSlots]{};
};

// The command buffer opens this encoder when a compute pipeline is bound and ends it after a
// dispatch. A new encoder starts with empty argument tables, so buffers and textures have to be
// sent again for the next one.
class QNMTLComputeCommandEncoder final : public QNMTLCommandEncoder {
 public:
  ~QNMTLComputeCommandEncoder() override { reset(); }

  void initialize(MTLComputeCommandEncoder* encoder);
  void endEncoding();
  void reset();
  bool isActive() const { return _active; }
  MTLComputeCommandEncoder* getMTLEncoder() const { return _encoder; }

  void setComputePipelineState(MTLComputePipelineState* state) {
    if (!_encoder || _pipelineState == state) return;
    _pipelineState = state;
    _encoder->setComputePipelineState(state);
  }
  void setBuffer(MTLBuffer* buffer, NSUInteger offset, NSUInteger index) {
    if (_encoder) _encoder->setBuffer(buffer, offset, index);
  }
  void setTexture(MTLTexture* texture, NSUInteger index) {
    if (_encoder) _encoder->setTexture(texture, index);
  }

 private:
  // Follows _encoder: true exactly while one is held.
  bool _active{false};
  MTLComputeCommandEncoder* _encoder{nullptr};  // retained
  MTLComputePipelineState* _pipelineState{nullptr};
};

}  // namespace gfx
}  // namespace qn
