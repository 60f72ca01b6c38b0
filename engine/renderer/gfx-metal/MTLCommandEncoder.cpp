/*
 * Swaps platform encoders in and out of the render and compute wrappers by reference counting. A
 * wrapper starts with initialize, which forgets what the previous encoder was sent, and finishes
 * with endEncoding, or with reset when the encoder's owner has already ended it. A second
 * endEncoding finds no encoder and does nothing.
 */
#include "renderer/gfx-metal/MTLCommandEncoder.h"

namespace qn {
namespace gfx {

void QNMTLRenderCommandEncoder::clearCaches() {
  _viewportSet = _scissorSet = _cullModeSet = _windingSet = _fillModeSet = _depthBiasSet = _blendColorSet = false;
  _pipelineState = nullptr;
  _depthStencilState = nullptr;
  _stencilRefFront = _stencilRefBack = 0xFFFFFFFFU;
  for (BufferEntry& entry : _vertexBuffers) entry = BufferEntry();
  for (BufferEntry& entry : _fragmentBuffers) entry = BufferEntry();
  for (MTLTexture*& texture : _vertexTextures) texture = nullptr;
  for (MTLTexture*& texture : _fragmentTextures) texture = nullptr;
  for (MTLSamplerState*& sampler : _vertexSamplers) sampler = nullptr;
  for (MTLSamplerState*& sampler : _fragmentSamplers) sampler = nullptr;
}

void QNMTLRenderCommandEncoder::initialize(MTLRenderCommandEncoder* encoder) {
  // Retaining before releasing keeps the encoder alive when the same one is passed in again.
  if (encoder) encoder->retain();
  if (_encoder) _encoder->release();
  _encoder = encoder;
  clearCaches();
}

void QNMTLRenderCommandEncoder::endEncoding() {
  if (!_encoder) return;
  _encoder->endEncoding();
  reset();
}

void QNMTLRenderCommandEncoder::reset() {
  if (_encoder) _encoder->release();
  // The render caches stay filled here; without an encoder the setters return early, and
  // initialize clears them.
  _encoder = nullptr;
}

void QNMTLComputeCommandEncoder::initialize(MTLComputeCommandEncoder* encoder) {
  if (encoder) encoder->retain();
  if (_encoder) _encoder->release();
  _encoder = encoder;
  _active = encoder != nullptr;
  _pipelineState = nullptr;
}

void QNMTLComputeCommandEncoder::endEncoding() {
  if (!_encoder) return;
  _encoder->endEncoding();
  reset();
}

void QNMTLComputeCommandEncoder::reset() {
  if (_encoder) _encoder->release();
  _encoder = nullptr;
  _active = false;
  _pipelineState = nullptr;
}

}  // namespace gfx
}  // namespace qn
