// Cluster light culling's per-camera entry: the camera's constants and the camera-visible punctual lights of
// its render scene.
#include "renderer/pipeline/deferred/ClusterLightCulling.h"

#include "core/scene-graph/Node.h"
#include "geometry/AABB.h"
#include "geometry/Frustum.h"
#include "geometry/Sphere.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "renderer/pipeline/PipelineUBO.h"
#include "renderer/pipeline/RenderPipeline.h"
#include "scene/Camera.h"
#include "scene/PointLight.h"
#include "scene/RangedDirectionalLight.h"
#include "scene/RenderScene.h"
#include "scene/SphereLight.h"
#include "scene/SpotLight.h"

namespace qn {
namespace pipeline {

namespace {

// Light colour, tinted per channel by the colour temperature when the light uses one.
Vec3 colorOf(const scene::Light* light) {
  Vec3 c = light->getColor();
  if (light->isUseColorTemperature()) {
    const Vec3& t = light->getColorTemperatureRGB();
    c = Vec3(c.x * t.x, c.y * t.y, c.z * t.z);
  }
  return c;
}

// Tests a sphere around the light's reach; callers pass the range and not the size of the emitter.
bool sphereVisible(const Vec3& centre, float radius, const geometry::Frustum& frustum) {
  const geometry::Sphere sphere(centre.x, centre.y, centre.z, radius);
  return geometry::intersectsFrustum(sphere, frustum);
}

}  // namespace

// Gathers the camera's constants and visible lights, then hands them to prepareFrame() and
// addPasses() in that order.
void ClusterLightCulling::clusterLightCulling(scene::Camera* camera) {
  if (!_initialized || !camera || !_pipeline) return;
  if (_pipeline->getPipelineUBO() && _pipeline->getPipelineUBO()->getCameraBlockOffset() != 0) return;
  _camera = camera;

  CameraValues values;
  values.nearClip = camera->getNearClip();
  values.farClip = camera->getFarClip();
  // The camera viewport is a fraction of the window, so it is multiplied by window size and
  // shading scale to get pixels as rendered. A full-width viewport on a 1920-pixel window at scale
  // 0.5 becomes 960.
  const float scale = _pipeline->getPipelineSceneData()->getShadingScale();
  const auto& vp = camera->getViewport();
  const float w = static_cast<float>(camera->getWidth());
  const float h = static_cast<float>(camera->getHeight());
  values.viewport[0] = vp.x * w * scale;
  values.viewport[1] = vp.y * h * scale;
  values.viewport[2] = vp.width * w * scale;
  values.viewport[3] = vp.height * h * scale;
  values.matView = camera->getMatView();
  values.matProj = camera->getMatProj();
  values.matProjInv = camera->getMatProjInv();

  // A light's position in this list becomes its record number, and that number is what the culling
  // shader writes into the index list. The order is sphere, spot, point, then ranged directional.
  std::vector<LightValues> lights;
  const scene::RenderScene* scene = camera->getScene();
  const geometry::Frustum* frustum = camera->getFrustum();
  const bool hdr = _pipeline->getPipelineSceneData()->isHDR();
  const float exposure = camera->getExposure();
  // HDR values are multiplied by the exposure and by _intensityScale: a luminance of 2 at an
  // exposure of 0.0001 gives 2 x 0.0001 x 10000 = 2. LDR values pass through unchanged.
  auto intensity = [&](float hdrValue, float ldrValue) { return hdr ? hdrValue * exposure * _intensityScale : ldrValue; };
  // Without a scene or frustum the list stays empty, and the calls at the end still run.
  if (scene && frustum) {
    for (const auto& l : scene->getSphereLights()) {
      if (!sphereVisible(l->getPosition(), l->getRange(), *frustum)) continue;
      LightValues v;
      v.type = 1;
      v.position = l->getPosition();
      v.color = colorOf(l.get());
      v.intensity = intensity(l->getLuminanceHDR(), l->getLuminanceLDR());
      v.size = l->getSize();
      v.range = l->getRange();
      lights.push_back(v);
    }
    for (const auto& l : scene->getSpotLights()) {
      // The full sphere of the range encloses the cone, so this test may keep a spot light whose
      // cone is out of view but does not drop one that is in view. The shader does the finer cone
      // test.
      if (!sphereVisible(l->getPosition(), l->getRange(), *frustum)) continue;
      LightValues v;
      v.type = 2;
      v.position = l->getPosition();
      v.color = colorOf(l.get());
      v.intensity = intensity(l->getLuminanceHDR(), l->getLuminanceLDR());
      v.size = l->getSize();
      v.range = l->getRange();
      v.spotAngle = l->getSpotAngle();
      v.direction = l->getDirection();
      lights.push_back(v);
    }
    for (const auto& l : scene->getPointLights()) {
      if (!sphereVisible(l->getPosition(), l->getRange(), *frustum)) continue;
      LightValues v;
      v.type = 3;
      v.position = l->getPosition();
      v.color = colorOf(l.get());
      v.intensity = intensity(l->getLuminanceHDR(), l->getLuminanceLDR());
      v.range = l->getRange();
      lights.push_back(v);
    }
    for (const auto& l : scene->getRangedDirLights()) {
      // These lights are bounded by a unit cube placed by their node, not by a range. Without a
      // node the cube stays at the origin.
      geometry::AABB box(0.F, 0.F, 0.F, 0.5F, 0.5F, 0.5F);
      if (Node* node = l->getNode()) {
        // Brings the world matrix up to date before the box is transformed with it; a stale matrix
        // would cull against an old placement.
        node->updateWorldTransform();
        geometry::AABB world;
        box.transform(node->getWorldMatrix(), &world);
        box = world;
      }
      if (!box.intersectsFrustum(*frustum)) continue;
      LightValues v;
      v.type = 4;
      v.position = l->getPosition();
      v.color = colorOf(l.get());
      // This type supplies illuminance where the other three supply luminance; the scaling is the
      // same.
      v.intensity = intensity(l->getIlluminanceHDR(), l->getIlluminanceLDR());
      v.direction = l->getDirection();
      v.right = l->getRight();
      lights.push_back(v);
    }
  }
  // Called even with no lights, so that the valid count drops to zero and addPasses() does not
  // reuse the previous frame's lights.
  prepareFrame(values, lights);
  addPasses();
}

}  // namespace pipeline
}  // namespace qn
