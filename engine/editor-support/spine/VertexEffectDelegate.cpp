/*
 * Keeps at most one vertex effect alive, plus the interpolation a swirl is built on. Every init
 * function calls clear() first, so pointers handed out earlier dangle after the next init, clear()
 * or destruction.
 */
#include "editor-support/spine/VertexEffectDelegate.h"

namespace spine {

VertexEffectDelegate::~VertexEffectDelegate() { clear(); }

void VertexEffectDelegate::clear() {
  delete _interpolation;
  // Nulled because clear() runs again on the next init or in the destructor, where deleting null
  // does nothing.
  _interpolation = nullptr;
  delete _vertexEffect;
  _vertexEffect = nullptr;
  _effectMode = "none";
}

JitterVertexEffect* VertexEffectDelegate::initJitter(float jitterX, float jitterY) {
  clear();
  auto* effect = new JitterVertexEffect(jitterX, jitterY);
  _vertexEffect = effect;
  _effectMode = "jitter";
  return effect;
}

SwirlVertexEffect* VertexEffectDelegate::initSwirlWithPow(float radius, int power) {
  clear();
  // Kept in the member as well as passed to the effect, so clear() can delete it.
  _interpolation = new PowInterpolation(power);
  auto* effect = new SwirlVertexEffect(radius, _interpolation);
  _vertexEffect = effect;
  _effectMode = "swirl";
  return effect;
}

SwirlVertexEffect* VertexEffectDelegate::initSwirlWithPowOut(float radius, int power) {
  clear();
  _interpolation = new PowOutInterpolation(power);
  auto* effect = new SwirlVertexEffect(radius, _interpolation);
  _vertexEffect = effect;
  _effectMode = "swirl";
  return effect;
}

JitterVertexEffect* VertexEffectDelegate::getJitterVertexEffect() const {
  // The mode string guards the unchecked cast: after a swirl init this returns null.
  return _effectMode == "jitter" ? static_cast<JitterVertexEffect*>(_vertexEffect) : nullptr;
}

SwirlVertexEffect* VertexEffectDelegate::getSwirlVertexEffect() const {
  return _effectMode == "swirl" ? static_cast<SwirlVertexEffect*>(_vertexEffect) : nullptr;
}

}  // namespace spine
