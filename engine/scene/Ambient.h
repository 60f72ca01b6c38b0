#pragma once
// Scene ambient lighting: the serialisable settings (AmbientInfo) and the pipeline's resource (Ambient)
// they are copied into when a scene is activated. The plain accessors read and write the values of the
// pipeline's current mode (HDR or LDR, the pipeline scene data's flag; HDR without a pipeline).
#include <cstdint>

#include "base/RefCounted.h"
#include "math/Color.h"
#include "math/Vec4.h"

namespace qn {
namespace scene {

class AmbientInfo;

// The pipeline's current mode: its scene data's HDR flag, HDR when no pipeline is installed.
bool isPipelineHDR();

class Ambient {
 public:
  void initialize(const AmbientInfo& info);

  void setSkyColor(const Vec4& c) { (isPipelineHDR() ? skyColorHDR : skyColorLDR) = c; }
  Vec4& getSkyColor() { return isPipelineHDR() ? skyColorHDR : skyColorLDR; }
  void setSkyIllum(float v) { (isPipelineHDR() ? skyIllumHDR : skyIllumLDR) = v; }
  float getSkyIllum() const { return isPipelineHDR() ? skyIllumHDR : skyIllumLDR; }
  void setGroundAlbedo(const Vec4& c) { (isPipelineHDR() ? groundAlbedoHDR : groundAlbedoLDR) = c; }
  const Vec4& getGroundAlbedo() const { return isPipelineHDR() ? groundAlbedoHDR : groundAlbedoLDR; }
  bool isEnabled() const { return enabled; }
  void setEnabled(bool v) { enabled = v; }
  uint8_t getMipmapCount() const { return mipmapCount; }
  void setMipmapCount(uint8_t v) { mipmapCount = v; }

  Vec4 groundAlbedoHDR{0.2F, 0.2F, 0.2F, 1.F};
  Vec4 skyColorHDR{0.2F, 0.5F, 0.8F, 1.F};
  float skyIllumHDR{0.F};
  Vec4 groundAlbedoLDR{0.2F, 0.2F, 0.2F, 1.F};
  Vec4 skyColorLDR{0.2F, 0.5F, 0.8F, 1.F};
  float skyIllumLDR{0.F};
  uint8_t mipmapCount{1};
  bool enabled{false};
};

class AmbientInfo : public RefCounted {
 public:
  void activate(Ambient* resource);
  Ambient* getResource() const { return _resource; }

  void setSkyColor(const Vec4& c);
  const Vec4& getSkyColor() const { return isPipelineHDR() ? skyColorHDR : skyColorLDR; }
  void setSkyIllum(float v);
  float getSkyIllum() const { return isPipelineHDR() ? skyIllumHDR : skyIllumLDR; }
  void setGroundAlbedo(const Vec4& c);
  const Vec4& getGroundAlbedo() const { return isPipelineHDR() ? groundAlbedoHDR : groundAlbedoLDR; }
  const Vec4& getSkyColorLDR() const { return skyColorLDR; }
  float getSkyIllumLDR() const { return skyIllumLDR; }
  const Vec4& getGroundAlbedoLDR() const { return groundAlbedoLDR; }
  // Colours scaled so that the brightest channel is at most 1, as 8-bit channels.
  Color getSkyLightingColor() const;
  void setSkyLightingColor(const Color& c);
  Color getGroundLightingColor() const;
  void setGroundLightingColor(const Color& c);

  Vec4 skyColorHDR{0.2F, 0.5F, 0.8F, 1.F};
  float skyIllumHDR{20000.F};
  Vec4 groundAlbedoHDR{0.2F, 0.2F, 0.2F, 1.F};
  Vec4 skyColorLDR{0.2F, 0.5F, 0.8F, 1.F};
  float skyIllumLDR{20000.F};
  Vec4 groundAlbedoLDR{0.2F, 0.2F, 0.2F, 1.F};

 private:
  Ambient* _resource{nullptr};
};

}  // namespace scene
}  // namespace qn
