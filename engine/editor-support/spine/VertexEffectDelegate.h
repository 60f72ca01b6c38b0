#pragma once
// spine::VertexEffectDelegate: the counted holder through which script gives a renderer a jitter or swirl
// vertex effect. Each init call replaces the effect (and the swirl's interpolation) wholesale.
#include <string>

#include "base/RefCounted.h"
#include "spine/VertexEffect.h"

namespace spine {

class VertexEffectDelegate : public qn::RefCounted {
 public:
  VertexEffectDelegate() = default;
  ~VertexEffectDelegate() override;
  VertexEffectDelegate(const VertexEffectDelegate&) = delete;
  VertexEffectDelegate& operator=(const VertexEffectDelegate&) = delete;

  // Deletes the effect and the interpolation; mode "none".
  void clear();
  JitterVertexEffect* initJitter(float jitterX, float jitterY);
  SwirlVertexEffect* initSwirlWithPow(float radius, int power);
  SwirlVertexEffect* initSwirlWithPowOut(float radius, int power);

  VertexEffect* getVertexEffect() const { return _vertexEffect; }
  const std::string& getEffectType() const { return _effectMode; }
  JitterVertexEffect* getJitterVertexEffect() const;
  SwirlVertexEffect* getSwirlVertexEffect() const;

 private:
  VertexEffect* _vertexEffect{nullptr};
  Interpolation* _interpolation{nullptr};
  std::string _effectMode{"none"};
};

}  // namespace spine
