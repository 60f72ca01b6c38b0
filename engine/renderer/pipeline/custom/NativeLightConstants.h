#pragma once
// The built-in shadow and light uniforms of the render-graph pipeline: the main light's shadow-map
// parameters (planar, one layer or cascades), the light-space constants of one cascade or spot light, the
// shadow parameters of punctual lights, the packed forward-light slot, and the pipeline's per-setup cache of
// cascaded-shadow records.
//
// The main light's shadow-map constants (planar, one layer, up to four cascades), the cascade and spot-light
// frustum constants, the punctual-light sets, the twenty-float forward-light slot, and the pipeline's
// `shadowLayerCache` of cascaded-shadow snapshots per (camera, light), emptied by `beginSetup`.
#include <boost/container/flat_map.hpp>
#include <cstdint>
#include <utility>

#include "geometry/AABB.h"
#include "geometry/Frustum.h"
#include "math/Mat4.h"
#include "math/Vec4.h"
#include "renderer/pipeline/custom/LayoutGraphTypes.h"

namespace qn {
namespace gfx {
class Device;
}  // namespace gfx
namespace scene {
class Camera;
class DirectionalLight;
class Light;
class Shadows;
}  // namespace scene
namespace pipeline {
class PipelineSceneData;
class ShadowTransformInfo;
}  // namespace pipeline

namespace render {

class PipelineRuntime;
struct RenderData;

// One layer of a cached cascaded-shadow record (no list of casters).
struct ShadowLayerRecord {
  Mat4 matShadowView;
  Mat4 matShadowProj;
  Mat4 matShadowViewProj;
  geometry::Frustum validFrustum;
  geometry::Frustum splitFrustum;
  geometry::Frustum lightViewFrustum;
  geometry::AABB castLightViewBoundingBox{0.F, 0.F, 0.F, 1.F, 1.F, 1.F};
  float shadowCameraFar{0.F};
  float splitCameraNear{0.F};
  float splitCameraFar{0.F};
  Vec4 csmAtlas;
};

constexpr uint32_t kCascadeLayers = 4;

struct CascadedShadowRecord {
  ShadowLayerRecord layers[kCascadeLayers];
  ShadowLayerRecord specialLayer;
  float shadowDistance{0.F};
};

using ShadowLayerKey = std::pair<const scene::Camera*, const scene::DirectionalLight*>;
// Sorted by camera, then light address; on the heap (the process default resource's storage).
using ShadowLayerCache = boost::container::flat_map<ShadowLayerKey, CascadedShadowRecord>;

// Nothing when shadows are off; planar parameters, one layer or the cascades (at most four) otherwise;
// then the shadow colour.
void setShadowMapConstants(const gfx::Device* device, const LayoutGraphData& layoutGraph,
                           const pipeline::PipelineSceneData& sceneData, const scene::DirectionalLight& light,
                           RenderData& data);
// The light-space constants of a directional light's cascade (level clamped to the four layers; nothing but
// the colour without a record) or of a spot light; always the shadow colour last.
void setLightFrustumConstants(const gfx::Device* device, const LayoutGraphData& layoutGraph,
                              const pipeline::PipelineSceneData& sceneData, const CascadedShadowRecord* record,
                              const scene::Light& light, uint32_t level, RenderData& data);
// The shadow-plane vector (with a main light) and the shadow parameters of a sphere, spot or point light;
// "qn_shadowLPNNInfo".x tells the type.
void setPunctualLightConstants(const gfx::Device* device, const LayoutGraphData& layoutGraph,
                               const pipeline::PipelineSceneData& sceneData, const scene::DirectionalLight* mainLight,
                               const scene::Light& light, RenderData& data);
// Twenty floats of the "QNForwardLight" block for one light; floats a type does not use are left alone.
void fillForwardLightSlot(const scene::Light& light, bool isHDR, const scene::Shadows& shadows, float out[20],
                          float exposure);

// The record of (camera, light) for this setup, made from the scene data's cascades on first use; null for
// no light, a light without a node, shadows off or planar shadows. std::bad_cast for another runtime.
const CascadedShadowRecord* getCascadedShadowRecord(const PipelineRuntime& pipeline, const scene::Camera* camera,
                                                    const scene::DirectionalLight* light);
// The frustum shadow casters of that cascade are culled with: the camera's own for planar shadows.
// std::runtime_error("Builtin shadow CSM not found") when the pair has no record in this setup.
const geometry::Frustum& getShadowCullingFrustum(const PipelineRuntime& pipeline, const scene::Camera* camera,
                                                 const scene::DirectionalLight* light, uint32_t level);

}  // namespace render
}  // namespace qn
