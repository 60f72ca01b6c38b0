// The built-in shadow and light uniforms, the forward-light slot and the cascaded-shadow record cache.
#include "renderer/pipeline/custom/NativeLightConstants.h"

#include <algorithm>
#include <stdexcept>
#include <typeinfo>

#include "core/scene-graph/Node.h"
#include "math/Vec2.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "renderer/pipeline/custom/NativePipeline.h"
#include "renderer/pipeline/custom/NativeSetter.h"
#include "renderer/pipeline/shadow/CSMLayers.h"
#include "scene/Camera.h"
#include "scene/DirectionalLight.h"
#include "scene/Light.h"
#include "scene/PointLight.h"
#include "scene/RangedDirectionalLight.h"
#include "scene/Shadow.h"
#include "scene/SphereLight.h"
#include "scene/SpotLight.h"

namespace qn {
namespace render {

namespace {

// Compared with Shadows::getType(), which this code reads as 0 for planar shadows and 1 for shadow
// maps; getCascadedShadowRecord and getShadowCullingFrustum test the 0 directly, so a renumbering
// has to reach them too.
constexpr int32_t kShadowMap = 1;

// Follows the same device test that activation uses for QN_SHADOWMAP_FORMAT. The setters below put
// it in y of qn_shadowLPNNInfo, and it has to agree with the variant the shaders were compiled
// for.
float packing(const gfx::Device* device) { return pipeline::supportsR32FloatTexture(device) ? 0.F : 1.F; }
// With matrices stored by columns, these are the depth terms of a projection: clip z = m[10] * z +
// m[14] and clip w = m[11] * z + m[15].
Vec4 depthPair(const Mat4& p) { return {p.m[10], p.m[14], p.m[11], p.m[15]}; }
// The x and y scales come first, then their reciprocals, so a shader can undo the projection by
// multiplying: a scale of 2 gives 2 and 0.5.
Vec4 projectionInfo(const Mat4& p) { return {p.m[0], p.m[5], 1.F / p.m[0], 1.F / p.m[5]}; }

// A division that a zero divisor (no shadow map size, no shadow distance) turns into 0, not infinity.
float safeDivide(float a, float b) { return b != 0.F ? a / b : 0.F; }

void writeShadowColor(const LayoutGraphData& lg, const scene::Shadows& shadows, RenderData& data) {
  const Vec4& c = shadows.getShadowColor4f();
  writeColor(data, lg, "qn_shadowColor", gfx::Color{c.x, c.y, c.z, c.w});
}

void writePlanarInfo(const LayoutGraphData& lg, const scene::Shadows& shadows, RenderData& data) {
  // Works on a copy, so the scene's own normal keeps its length. With the negated distance the
  // vector is a plane equation: normal (0, 2, 0) and distance 3 give (0, 1, 0, -3), which is zero
  // for points at y = 3.
  Vec3 n = shadows.normal;
  n.normalize();
  writeVec4(data, lg, "qn_planarNDInfo", Vec4(n.x, n.y, n.z, -shadows.distance));
}

// The light's view is the inverse of its node's world matrix; the projection a square cone of the range.
void spotMatrices(const gfx::Device* device, const scene::SpotLight& light, Mat4* view, Mat4* proj) {
  *view = light.getNode() != nullptr ? light.getNode()->getWorldMatrix().getInversed() : Mat4::IDENTITY;
  // Clip-space depth range and y direction differ between graphics APIs, so the matrix has to be
  // built for the device in use.
  const auto& caps = device->getCapabilities();
  Mat4::createPerspective(light.getAngle(), 1.F, 0.001F, light.getRange(), true, caps.clipSpaceMinZ,
                          caps.clipSpaceSignY, 0, proj);
}

// Caps the level from above only: 6 becomes 4, but a negative level passes through, and callers
// that need an unsigned count must clamp it themselves.
int32_t cascadeCount(const scene::DirectionalLight& light) {
  // The record and the splits vector have four places.
  return std::min<int32_t>(light.getCSMLevel(), static_cast<int32_t>(kCascadeLayers));
}

// Takes the base type, so it serves both the cascades and the special layer. Split distances and
// atlas are not part of that type: the caller adds them for cascades, and the special layer's
// split distances stay 0.
void copyLayer(const pipeline::ShadowTransformInfo& from, ShadowLayerRecord& to) {
  to.matShadowView = from.getMatShadowView();
  to.matShadowProj = from.getMatShadowProj();
  to.matShadowViewProj = from.getMatShadowViewProj();
  to.validFrustum = from.getValidFrustum();
  to.splitFrustum = from.getSplitFrustum();
  to.lightViewFrustum = from.getLightViewFrustum();
  to.castLightViewBoundingBox = from.getCastLightViewBoundingBox();
  to.shadowCameraFar = from.getShadowCameraFar();
}

}  // namespace

// Reads the scene data's live CSM layers, not a cached record. In this file they are refreshed
// only when getCascadedShadowRecord meets a new (camera, light) pair, so the order of those
// requests decides what is written here.
void setShadowMapConstants(const gfx::Device* device, const LayoutGraphData& lg,
                           const pipeline::PipelineSceneData& sceneData, const scene::DirectionalLight& light,
                           RenderData& data) {
  const scene::Shadows* shadows = sceneData.getShadows();
  if (shadows == nullptr || !shadows->isEnabled()) return;
  const float pk = packing(device);
  const Vec2& size = shadows->size;
  if (shadows->getType() != kShadowMap) {
    writePlanarInfo(lg, *shadows, data);
    // The planar bias travels in w, the same place the shadow-map branches use for the light's
    // bias; the map size and PCF places stay 0.
    writeVec4(data, lg, "qn_shadowWHPBInfo", Vec4(0.F, 0.F, 0.F, shadows->planeBias));
  } else if (light.isShadowEnabled()) {
    const pipeline::CSMLayers* csm = sceneData.getCSMLayers();
    // Cascades need all three conditions. A fixed-area light of level 4, or any light on a device
    // without cascade support, takes the single special layer instead.
    const bool cascaded = !light.isShadowFixedArea() && sceneData.getCSMSupported() && light.getCSMLevel() != 1;
    // Without CSM layers neither branch runs, and the shadow colour is all that gets written.
    if (csm != nullptr && !cascaded) {
      const pipeline::ShadowTransformInfo& s = *csm->getSpecialLayer();
      const Mat4& p = s.getMatShadowProj();
      writeMat4(data, lg, "qn_matLightView", s.getMatShadowView());
      writeVec4(data, lg, "qn_shadowProjDepthInfo", depthPair(p));
      writeVec4(data, lg, "qn_shadowProjInfo", projectionInfo(p));
      writeMat4(data, lg, "qn_matLightViewProj", s.getMatShadowViewProj());
      // w holds the complement of the saturation: 0.75 is written as 0.25.
      writeVec4(data, lg, "qn_shadowNFLSInfo",
                Vec4(light.getShadowNear(), light.getShadowFar(), 0.F, 1.F - light.getShadowSaturation()));
      writeVec4(data, lg, "qn_shadowLPNNInfo", Vec4(0.F, pk, light.getShadowNormalBias(), 0.F));
      writeVec4(data, lg, "qn_shadowWHPBInfo",
                Vec4(size.x, size.y, static_cast<float>(light.getShadowPcf()), light.getShadowBias()));
    } else if (csm != nullptr) {
      const int32_t n = cascadeCount(light);
      // A negative level would turn into a huge unsigned count, so it is raised to 0 first; the
      // arrays are then resized to nothing and the loop is skipped.
      const uint32_t count = static_cast<uint32_t>(std::max(n, 0));
      const int32_t pcf = light.getShadowPcf();
      // The PCF radius as a fraction of half the map width, that is, in clip units that span 2
      // across the map: PCF 2 on a 2048 map gives 2 / 1024, about 0.00195. PCF values outside 1 to
      // 3 give 0.
      const float k = pcf >= 1 && pcf <= 3 ? safeDivide(static_cast<float>(pcf), size.x / 2.F) : 0.F;
      // The arrays must have their size before the loop, which writes them by index.
      for (const char* name : {"qn_csmViewDir0", "qn_csmViewDir1", "qn_csmViewDir2", "qn_csmAtlas"}) {
        resizeVec4Array(data, lg, name, count);
      }
      resizeMat4Array(data, lg, "qn_matCSMViewProj", count);
      resizeVec4Array(data, lg, "qn_csmProjDepthInfo", count);
      resizeVec4Array(data, lg, "qn_csmProjInfo", count);
      // Starts at zero so that unused cascades read 0; the four places match the cap in
      // cascadeCount, which keeps splits[i] in bounds.
      float splits[4] = {0.F, 0.F, 0.F, 0.F};
      for (uint32_t i = 0; i < count; ++i) {
        const pipeline::CSMLayerInfo& layer = csm->getLayers()[i];
        const Mat4& v = layer.getMatShadowView();
        const Mat4& p = layer.getMatShadowProj();
        // The three direction vectors are the rows of the view matrix's rotation part. Its
        // translation is left out, and the free w places carry the PCF radius, the split's near
        // and the split's far distance.
        writeVec4Element(data, lg, "qn_csmViewDir0", Vec4(v.m[0], v.m[4], v.m[8], k), i);
        writeVec4Element(data, lg, "qn_csmViewDir1", Vec4(v.m[1], v.m[5], v.m[9], layer.getSplitCameraNear()), i);
        writeVec4Element(data, lg, "qn_csmViewDir2", Vec4(v.m[2], v.m[6], v.m[10], layer.getSplitCameraFar()), i);
        writeVec4Element(data, lg, "qn_csmAtlas", layer.getCSMAtlas(), i);
        writeMat4Element(data, lg, "qn_matCSMViewProj", layer.getMatShadowViewProj(), i);
        writeVec4Element(data, lg, "qn_csmProjDepthInfo", depthPair(p), i);
        writeVec4Element(data, lg, "qn_csmProjInfo", projectionInfo(p), i);
        // A split is stored as a fraction of the shadow distance: a far distance of 25 out of 100
        // becomes 0.25, and a shadow distance of 0 gives 0.
        splits[i] = safeDivide(layer.getSplitCameraFar(), light.getShadowDistance());
      }
      writeVec4(data, lg, "qn_csmSplitsInfo", Vec4(splits[0], splits[1], splits[2], splits[3]));
      // Near and far stay 0 because each cascade has its own pair in w of qn_csmViewDir1 and
      // qn_csmViewDir2.
      writeVec4(data, lg, "qn_shadowNFLSInfo", Vec4(0.F, 0.F, 0.F, 1.F - light.getShadowSaturation()));
      writeVec4(data, lg, "qn_shadowLPNNInfo", Vec4(0.F, pk, light.getShadowNormalBias(), static_cast<float>(n)));
      writeVec4(data, lg, "qn_shadowWHPBInfo",
                Vec4(size.x, size.y, static_cast<float>(pcf), light.getShadowBias()));
    }
  }
  // Also reached when shadows are on but this light casts none.
  writeShadowColor(lg, *shadows, data);
}

// Takes the matrices of a directional light from the cached record, so they stay right for that
// camera even after the live CSM layers were updated for another one.
void setLightFrustumConstants(const gfx::Device* device, const LayoutGraphData& lg,
                              const pipeline::PipelineSceneData& sceneData, const CascadedShadowRecord* record,
                              const scene::Light& light, uint32_t level, RenderData& data) {
  const scene::Shadows* shadows = sceneData.getShadows();
  if (shadows == nullptr) return;
  const float pk = packing(device);
  const Vec2& size = shadows->size;
  switch (light.getType()) {
    case scene::LightType::DIRECTIONAL: {
      // A reference cast: if getType() and the light's class disagree, it throws std::bad_cast.
      const auto& dir = dynamic_cast<const scene::DirectionalLight&>(light);
      // Without a record (a spot-light entry, a light without a node) there are no matrices to write.
      if (record == nullptr || !shadows->isEnabled() || !dir.isShadowEnabled() || shadows->getType() != kShadowMap) {
        break;
      }
      const ShadowLayerRecord* x = nullptr;
      float n = 0.F;
      float f = 0.F;
      // Ends up in w of qn_shadowLPNNInfo: 0 for a fixed area, 1 for a single layer, otherwise the
      // number of cascades.
      int32_t c = 0;
      if (dir.isShadowFixedArea()) {
        x = &record->specialLayer;
        n = dir.getShadowNear();
        f = dir.getShadowFar();
      } else if (dir.getCSMLevel() == 1) {
        x = &record->specialLayer;
        n = 0.1F;
        // The far distance is the one the CSM computed for this layer, not the light's own shadow
        // far, which belongs to the fixed-area case.
        f = x->shadowCameraFar;
        c = 1;
      } else {
        // A level past the end falls back to the last layer: level 7 reads layer 3.
        x = &record->layers[std::min(level, kCascadeLayers - 1)];
        n = x->splitCameraNear;
        f = x->splitCameraFar;
        c = cascadeCount(dir);
      }
      const Mat4& p = x->matShadowProj;
      // The chosen layer goes into the single-matrix uniforms that setShadowMapConstants fills for
      // an uncascaded light, not into the qn_csm arrays.
      writeMat4(data, lg, "qn_matLightView", x->matShadowView);
      writeVec4(data, lg, "qn_shadowProjDepthInfo", depthPair(p));
      writeVec4(data, lg, "qn_shadowProjInfo", projectionInfo(p));
      writeMat4(data, lg, "qn_matLightViewProj", x->matShadowViewProj);
      writeVec4(data, lg, "qn_shadowNFLSInfo", Vec4(n, f, 0.F, 1.F - dir.getShadowSaturation()));
      writeVec4(data, lg, "qn_shadowLPNNInfo", Vec4(0.F, pk, dir.getShadowNormalBias(), static_cast<float>(c)));
      writeVec4(data, lg, "qn_shadowWHPBInfo",
                Vec4(size.x, size.y, static_cast<float>(dir.getShadowPcf()), dir.getShadowBias()));
      break;
    }
    case scene::LightType::SPOT: {
      const auto& spot = dynamic_cast<const scene::SpotLight&>(light);
      if (!shadows->isEnabled() || !spot.isShadowEnabled()) break;
      Mat4 view;
      Mat4 proj;
      // A spot light needs no record: its matrices are computed from the node and the cone on each
      // call.
      spotMatrices(device, spot, &view, &proj);
      writeMat4(data, lg, "qn_matLightView", view);
      writeMat4(data, lg, "qn_matLightViewProj", proj * view);
      writeVec4(data, lg, "qn_shadowNFLSInfo", Vec4(0.01F, spot.getRange(), 0.F, 0.F));
      writeVec4(data, lg, "qn_shadowWHPBInfo",
                Vec4(size.x, size.y, static_cast<float>(spot.getShadowPcf()), spot.getShadowBias()));
      writeVec4(data, lg, "qn_shadowLPNNInfo", Vec4(2.F, pk, spot.getShadowNormalBias(), 0.F));
      break;
    }
    default:
      break;
  }
  writeShadowColor(lg, *shadows, data);
}

// mainLight is only tested for null, none of its fields is read. Unlike the two setters above,
// this one does not ask whether shadows are enabled and does not write the shadow colour.
void setPunctualLightConstants(const gfx::Device* device, const LayoutGraphData& lg,
                               const pipeline::PipelineSceneData& sceneData, const scene::DirectionalLight* mainLight,
                               const scene::Light& light, RenderData& data) {
  const scene::Shadows* shadows = sceneData.getShadows();
  if (shadows == nullptr) return;
  if (mainLight != nullptr) writePlanarInfo(lg, *shadows, data);
  const float pk = packing(device);
  const Vec2& size = shadows->size;
  switch (light.getType()) {
    case scene::LightType::SPHERE:
      // Sphere and point lights get a fixed PCF of 1 and no bias, and no light-space matrices.
      writeVec4(data, lg, "qn_shadowWHPBInfo", Vec4(size.x, size.y, 1.F, 0.F));
      writeVec4(data, lg, "qn_shadowLPNNInfo", Vec4(1.F, pk, 0.F, 0.F));
      break;
    case scene::LightType::SPOT: {
      const auto& spot = dynamic_cast<const scene::SpotLight&>(light);
      Mat4 view;
      Mat4 proj;
      spotMatrices(device, spot, &view, &proj);
      // Inverted only for its depth terms, which lead from clip depth back to view depth.
      const Mat4 projInv = proj.getInversed();
      writeMat4(data, lg, "qn_matLightView", view);
      writeMat4(data, lg, "qn_matLightViewProj", proj * view);
      writeVec4(data, lg, "qn_shadowNFLSInfo", Vec4(0.1F, spot.getRange(), 0.F, 0.F));
      writeVec4(data, lg, "qn_shadowWHPBInfo",
                Vec4(size.x, size.y, static_cast<float>(spot.getShadowPcf()), spot.getShadowBias()));
      writeVec4(data, lg, "qn_shadowLPNNInfo", Vec4(2.F, pk, spot.getShadowNormalBias(), 0.F));
      writeVec4(data, lg, "qn_shadowInvProjDepthInfo", depthPair(projInv));
      writeVec4(data, lg, "qn_shadowProjDepthInfo", depthPair(proj));
      writeVec4(data, lg, "qn_shadowProjInfo", projectionInfo(proj));
      break;
    }
    case scene::LightType::POINT:
      writeVec4(data, lg, "qn_shadowWHPBInfo", Vec4(size.x, size.y, 1.F, 0.F));
      writeVec4(data, lg, "qn_shadowLPNNInfo", Vec4(3.F, pk, 0.F, 0.F));
      break;
    // Other types, such as a ranged directional light, get at most the shadow plane written above.
    default:
      break;
  }
}

// The slot is five groups of four floats: position and type, colour and intensity, size, range,
// angle and shadow flag, direction, and a last group for extents or attenuation. Sphere and point
// lights leave 12 to 19 untouched and a spot light leaves 15, so a reused slot keeps stale values
// there unless its bytes were zeroed first.
void fillForwardLightSlot(const scene::Light& light, bool isHDR, const scene::Shadows& shadows, float out[20],
                          float exposure) {
  Vec3 position;
  float hdr = 0.F;
  float ldr = 0.F;
  float size = 0.F;
  float range = 0.F;
  const auto type = light.getType();
  switch (type) {
    case scene::LightType::SPHERE:
    case scene::LightType::SPOT: {
      // Sphere and spot lights carry the same fields under the same names.
      auto read = [&](const auto& l) {
        position = l.getPosition();
        hdr = l.getLuminanceHDR();
        ldr = l.getLuminanceLDR();
        size = l.getSize();
        range = l.getRange();
      };
      if (type == scene::LightType::SPHERE) {
        // The static casts rely on getType() naming the real class; nothing checks it at run time.
        read(static_cast<const scene::SphereLight&>(light));
      } else {
        read(static_cast<const scene::SpotLight&>(light));
      }
      break;
    }
    case scene::LightType::POINT: {
      const auto& l = static_cast<const scene::PointLight&>(light);
      position = l.getPosition();
      hdr = l.getLuminanceHDR();
      ldr = l.getLuminanceLDR();
      range = l.getRange();
      break;
    }
    case scene::LightType::RANGED_DIRECTIONAL: {
      const auto& l = static_cast<const scene::RangedDirectionalLight&>(light);
      position = l.getPosition();
      // This type has illuminance in place of luminance. Size and range stay 0, as their places
      // are taken by the right axis further down.
      hdr = l.getIlluminanceHDR();
      ldr = l.getIlluminanceLDR();
      break;
    }
    default:
      break;
  }
  out[0] = position.x;
  out[1] = position.y;
  out[2] = position.z;
  Vec3 color = light.getColor();
  if (light.isUseColorTemperature()) {
    // The tint is applied per channel: (1, 0.5, 1) with a temperature colour of (1, 0.8, 0.6)
    // gives (1, 0.4, 0.6).
    const Vec3& t = light.getColorTemperatureRGB();
    color = Vec3(color.x * t.x, color.y * t.y, color.z * t.z);
  }
  out[4] = color.x;
  out[5] = color.y;
  out[6] = color.z;
  // Exposure counts only in HDR; the LDR value is passed on as it is.
  out[7] = isHDR ? hdr * exposure * 10000.F : ldr;
  out[8] = size;
  out[9] = range;
  // Has to follow the common writes above, because a ranged directional light overwrites 8 and 9
  // with its right axis.
  switch (type) {
    case scene::LightType::SPHERE:
      out[3] = 1.F;
      out[10] = 0.F;
      out[11] = 0.F;
      break;
    case scene::LightType::SPOT: {
      const auto& l = static_cast<const scene::SpotLight&>(light);
      // Types 1 to 3 are numbered as in x of qn_shadowLPNNInfo; 4 exists only in this slot.
      out[3] = 2.F;
      out[10] = l.getSpotAngle();
      // The flag needs all three conditions, so a spot light under planar shadows is marked as
      // having no shadow map.
      out[11] = shadows.isEnabled() && l.isShadowEnabled() && shadows.getType() == kShadowMap ? 1.F : 0.F;
      const Vec3& d = l.getDirection();
      out[12] = d.x;
      out[13] = d.y;
      out[14] = d.z;
      out[16] = out[17] = out[18] = 0.F;
      out[19] = l.getAngleAttenuationStrength();
      break;
    }
    case scene::LightType::POINT:
      out[3] = 3.F;
      out[10] = 0.F;
      out[11] = 0.F;
      break;
    case scene::LightType::RANGED_DIRECTIONAL: {
      const auto& l = static_cast<const scene::RangedDirectionalLight&>(light);
      out[3] = 4.F;
      const Vec3& r = l.getRight();
      out[8] = r.x;
      out[9] = r.y;
      out[10] = r.z;
      out[11] = 0.F;
      const Vec3& d = l.getDirection();
      out[12] = d.x;
      out[13] = d.y;
      out[14] = d.z;
      out[15] = 0.F;
      const Vec3& s = l.getScale();
      // Half extents measured from the centre: a scale of (10, 4, 6) is stored as (5, 2, 3).
      out[16] = s.x * 0.5F;
      out[17] = s.y * 0.5F;
      out[18] = s.z * 0.5F;
      out[19] = 0.F;
      break;
    }
    default:
      break;
  }
}

const CascadedShadowRecord* getCascadedShadowRecord(const PipelineRuntime& runtime, const scene::Camera* camera,
                                                    const scene::DirectionalLight* light) {
  const auto& ppl = dynamic_cast<const NativePipeline&>(runtime);
  const pipeline::PipelineSceneData* sceneData = ppl.pipelineSceneData.get();
  if (light == nullptr || light->getNode() == nullptr || sceneData == nullptr) return nullptr;
  const scene::Shadows* shadows = sceneData->getShadows();
  if (shadows == nullptr || !shadows->isEnabled() || shadows->getType() == 0) return nullptr;

  // The cache is filled behind a const interface, so two threads must not request records at the
  // same time.
  ShadowLayerCache& cache = const_cast<NativePipeline&>(ppl).shadowLayerCache;
  const ShadowLayerKey key(camera, light);
  // One search serves twice: it finds an existing record, or gives the insertion hint that keeps
  // the map sorted.
  auto it = cache.lower_bound(key);
  if (it != cache.end() && it->first == key) return &it->second;
  // Inserted before it is filled, so without CSM layers a default record with only the shadow
  // distance stays cached. The iterator holds only while nothing else is inserted.
  it = cache.emplace_hint(it, key, CascadedShadowRecord{});
  pipeline::CSMLayers* csm = sceneData->getCSMLayers();
  if (csm != nullptr) {
    csm->update(sceneData, camera);
    CascadedShadowRecord& record = it->second;
    // The layers are shared and the next update overwrites them, hence the immediate copy. All
    // four are taken, whatever the light's level.
    for (uint32_t i = 0; i < kCascadeLayers; ++i) {
      const pipeline::CSMLayerInfo& layer = csm->getLayers()[i];
      copyLayer(layer, record.layers[i]);
      record.layers[i].splitCameraNear = layer.getSplitCameraNear();
      record.layers[i].splitCameraFar = layer.getSplitCameraFar();
      record.layers[i].csmAtlas = layer.getCSMAtlas();
    }
    copyLayer(*csm->getSpecialLayer(), record.specialLayer);
  }
  it->second.shadowDistance = light->getShadowDistance();
  // Points into contiguous storage: inserting a record for another pair may move this one, so use
  // the pointer before requesting a new pair.
  return &it->second;
}

// Creates no record itself: unless shadows are planar, getCascadedShadowRecord must have run for
// the same pair since beginSetup. The reference may point into the cache and then ends with the
// next insertion.
const geometry::Frustum& getShadowCullingFrustum(const PipelineRuntime& runtime, const scene::Camera* camera,
                                                 const scene::DirectionalLight* light, uint32_t level) {
  const auto& ppl = dynamic_cast<const NativePipeline&>(runtime);
  const scene::Shadows* shadows = ppl.pipelineSceneData ? ppl.pipelineSceneData->getShadows() : nullptr;
  if (shadows != nullptr && shadows->getType() == 0 && camera != nullptr && camera->getFrustum() != nullptr) {
    return *camera->getFrustum();
  }
  // A null light ends in the exception below, before it is dereferenced, since
  // getCascadedShadowRecord stores no record for one.
  auto it = ppl.shadowLayerCache.find(ShadowLayerKey(camera, light));
  if (it == ppl.shadowLayerCache.end()) throw std::runtime_error("Builtin shadow CSM not found");
  // The same choice of layer as in setLightFrustumConstants; the two must stay in step, or casters
  // are culled against a different layer than the one being drawn.
  if (light->isShadowFixedArea() || light->getCSMLevel() == 1) return it->second.specialLayer.validFrustum;
  return it->second.layers[std::min(level, kCascadeLayers - 1)].validFrustum;
}

}  // namespace render
}  // namespace qn
