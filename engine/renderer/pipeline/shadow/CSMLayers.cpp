/*
 * Fits light cameras around slices of the view camera's depth range for directional shadow maps.
 * An update either takes the fixed area, which fills only the special layer, or splits the range
 * when needed and refits the cascades from last to first. Each fit turns a slice into light space,
 * boxes it and derives matrices and a culling frustum from the box. File-level variables carry the
 * last cascade's depth to the earlier ones, so the fits must run one after another in that order.
 */
#include "renderer/pipeline/shadow/CSMLayers.h"

#include <algorithm>
#include <cmath>

#include "core/scene-graph/Node.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "scene/Camera.h"
#include "scene/DirectionalLight.h"
#include "scene/RenderScene.h"
#include "scene/Shadow.h"

namespace qn {
namespace pipeline {

namespace {

// Cascades of one light are computed back to back from the last layer down; the last layer's depth
// extent is carried to the layers before it when duplicate casters are removed.
float prevHalfExtentZ = 0.F;
float prevCenterZ = 0.F;
// Whether the cascades being computed are cascaded at all (duplicate removal needs them).
bool cascadedPass = false;

// Without a device the values fall back to a minimum depth of -1 and an unflipped Y.
void clipSpace(float* minZ, float* signY) {
  const gfx::Device* device = gfx::Device::getInstance();
  *minZ = device ? device->getCapabilities().clipSpaceMinZ : -1.F;
  *signY = device ? device->getCapabilities().clipSpaceSignY : 1.F;
}

Mat4 rotationOf(const Quaternion& q) {
  Mat4 m;
  Mat4::fromRT(q, Vec3(0.F, 0.F, 0.F), &m);
  return m;
}

}  // namespace

int32_t csmLevelCount(const PipelineSceneData* sceneData, const scene::DirectionalLight* light) {
  if (light == nullptr) return 0;
  if (sceneData == nullptr || !sceneData->getCSMSupported()) return 1;
  // A requested level of 7 becomes 4 and a negative one becomes 0; update raises 0 to 1 before it
  // splits.
  return std::clamp(light->getCSMLevel(), 0, CSM_LEVEL_COUNT);
}

CSMLayerInfo::CSMLayerInfo(int32_t level) : ShadowTransformInfo(level) {
  const gfx::Device* device = gfx::Device::getInstance();
  const float signY = device ? device->getCapabilities().clipSpaceSignY : 1.F;
  // The first two numbers scale by half and the last two move the result to one tile of a 2x2
  // atlas. With signY 1, level 0 gets offset (-0.5, 0.5), level 1 (0.5, 0.5), level 2 (-0.5, -0.5)
  // and level 3 (0.5, -0.5).
  _csmAtlas = Vec4(0.5F, 0.5F, static_cast<float>(level & 1) - 0.5F,
                   (0.5F - std::floor(static_cast<float>(level) / 2.F)) * signY);
}

CSMLayers::CSMLayers() = default;

void ShadowTransformInfo::createMatrix(const geometry::Frustum& splitFrustum, const scene::DirectionalLight* light,
                                       float shadowMapWidth, bool onlyForCulling) {
  const float range = light->getShadowInvisibleOcclusionRange();
  _lightViewFrustum = splitFrustum;
  Node* node = light->getNode();
  const Quaternion rotation = node ? node->getWorldRotation() : Quaternion();
  const Mat4 r = rotationOf(rotation);
  // Only the light's rotation is inverted, so light space here keeps the world origin and the
  // light node's position plays no part.
  const Mat4 v0 = r.getInversed();
  _lightViewFrustum.transform(v0);

  Vec3 minPos(100000.F, 100000.F, 100000.F);
  Vec3 maxPos(-100000.F, -100000.F, -100000.F);
  for (const Vec3& v : _lightViewFrustum.vertices) {
    Vec3::min(minPos, v, &minPos);
    Vec3::max(maxPos, v, &maxPos);
  }
  geometry::AABB::fromPoints(minPos, maxPos, &_castLightViewBoundingBox);
  // This is a reference, so widening the depth below also changes the stored bounding box.
  Vec3& half = _castLightViewBoundingBox.halfExtents;
  const Vec3& center = _castLightViewBoundingBox.center;

  float orthoWidth = 0.F;
  float orthoHeight = 0.F;
  if (light->getCSMOptimizationMode() == 3) {
    orthoWidth = half.x;
    orthoHeight = half.y;
  } else {
    // The distance between two fixed corners does not change when the camera turns, so the map
    // keeps its scale; the box extents would grow and shrink.
    orthoWidth = orthoHeight = Vec3::distance(_lightViewFrustum.vertices[0], _lightViewFrustum.vertices[6]);
  }

  const int32_t csmLevel = light->getCSMLevel();
  // With four levels, level 3 stores its depth and levels 2 to 0 widen theirs. A layer with half
  // depth 10 centred at 0, after a last layer with half depth 30 centred at -20, gets max(10, 30 +
  // 20) = 50.
  if (cascadedPass && light->getCSMOptimizationMode() == 2 && csmLevel != 1) {
    if (_level < csmLevel - 1) {
      // Casters removed from the later layers must still reach this layer's depth range.
      half.z = std::max(half.z, prevHalfExtentZ + std::abs(center.z - prevCenterZ));
    } else {
      prevHalfExtentZ = half.z;
      prevCenterZ = center.z;
    }
  }
  const float m = half.z;
  // The camera sits range + m in front of the box centre. With m = 50 and range = 200 the box lies
  // between depths 200 and 300, and the first 200 units catch casters outside the view.
  _shadowCameraFar = 2.F * m + range;

  // The position is built in light space and then rotated into world space.
  Vec3 position(center.x, center.y, range + m + center.z);
  position.transformMat4(r);
  Mat4 world;
  Mat4::fromRT(rotation, position, &world);

  if (!onlyForCulling) {
    float minZ = -1.F;
    float signY = 1.F;
    clipSpace(&minZ, &signY);
    Mat4 proj;
    Mat4::createOrthographicOffCenter(-orthoWidth * 0.5F, orthoWidth * 0.5F, -orthoHeight * 0.5F, orthoHeight * 0.5F,
                                      0.1F, _shadowCameraFar, minZ, signY, &proj);
    // The snapping matrix uses the rotation without the camera position, so the texel grid stays
    // fixed in the world while the position moves over it.
    const Mat4 s = proj * v0;
    // Texel snapping keeps the map steady while the camera moves.
    Vec3 projected = position;
    projected.transformMat4(s);
    // Clip space is 2 units wide, so a 1024 map has a texel step of 2 / 1024, about 0.00195.
    const float texel = 2.F / shadowMapWidth;
    projected.x -= std::fmod(projected.x, texel);
    projected.y -= std::fmod(projected.y, texel);
    Vec3 snapped = projected;
    snapped.transformMat4(s.getInversed());
    Mat4::fromRT(rotation, snapped, &world);
    const Mat4 view = world.getInversed();
    _matShadowView = view;
    _matShadowProj = proj;
    _matShadowViewProj = proj * view;
  }
  // The frustum follows the snapped position when matrices were built, and the unsnapped one for a
  // culling-only layer.
  _validFrustum.createOrthographic(orthoWidth, orthoHeight, 0.1F, _shadowCameraFar, world);
}

void CSMLayers::update(const PipelineSceneData* sceneData, const scene::Camera* camera) {
  const scene::RenderScene* scene = camera ? camera->getScene() : nullptr;
  const scene::DirectionalLight* light = scene ? scene->getMainLight() : nullptr;
  if (light == nullptr) return;
  const scene::Shadows* shadows = sceneData->getShadows();
  if (shadows == nullptr || !shadows->enabled || !light->isShadowEnabled()) return;
  if (light->isShadowFixedArea()) {
    updateFixedArea(light);
    return;
  }
  // Splitting needs at least one layer; the count never leaves the four-entry table.
  const int32_t levels = std::max(1, csmLevelCount(sceneData, light));
  const bool cascaded = sceneData->getCSMSupported() && light->getCSMLevel() != 1;
  // The count starts at 0 and levels is at least 1, so the first update splits. _levelCount is
  // stored before the split because splitFrustumLevels reads it.
  if (light->isCSMNeedUpdate() || levels != _levelCount ||
      std::abs(_shadowDistance - light->getShadowDistance()) > 1.F) {
    _levelCount = levels;
    splitFrustumLevels(light);
    const_cast<scene::DirectionalLight*>(light)->setCSMNeedUpdate(false);
    _shadowDistance = light->getShadowDistance();
  }
  // Cascades share the map as 2x2 tiles, so a 2048 map snaps to the texels of a 1024 tile.
  calculateCSM(camera, light, cascaded ? shadows->size.x * 0.5F : shadows->size.x, cascaded);
}

void CSMLayers::splitFrustumLevels(const scene::DirectionalLight* light) {
  const float nd = 0.1F;
  const float fd = light->getShadowDistance();
  const float ratio = fd / nd;
  const int32_t n = _levelCount;
  const float lambda = light->getCSMLayerLambda();
  _layers[0].setSplitCameraNear(nd);
  for (int32_t i = 1; i < n; ++i) {
    const float si = static_cast<float>(i) / static_cast<float>(n);
    // Blends a logarithmic split with an even one. For near 0.1, far 100, lambda 0.5 and four
    // levels, the first split is 0.5 * 0.562 + 0.5 * 25.075, about 12.82.
    const float preNear = lambda * (nd * std::pow(ratio, si)) + (1.F - lambda) * (nd + (fd - nd) * si);
    // The far end reaches 0.5% past the next layer's near end, so neighbouring cascades overlap:
    // 12.82 becomes about 12.88.
    _layers[static_cast<size_t>(i - 1)].setSplitCameraFar(preNear * 1.005F);
    _layers[static_cast<size_t>(i)].setSplitCameraNear(preNear);
  }
  _layers[static_cast<size_t>(n - 1)].setSplitCameraFar(fd);
}

void CSMLayers::calculateCSM(const scene::Camera* camera, const scene::DirectionalLight* light, float mapWidth,
                             bool cascaded) {
  const int32_t levels = cascaded ? _levelCount : 1;
  // A map too small for one texel per tile has nothing to render into.
  if (mapWidth < 0.999F) return;
  // createMatrix reads this flag, so it must be set before the first layer is fitted.
  cascadedPass = cascaded;
  Node* cameraNode = camera->getNode();
  Mat4 transform;
  if (cameraNode) Mat4::fromRT(cameraNode->getWorldRotation(), cameraNode->getWorldPosition(), &transform);
  // The last layer goes first because it stores the depth extent that the earlier ones widen to.
  for (int32_t i = levels - 1; i >= 0; --i) {
    CSMLayerInfo& layer = _layers[static_cast<size_t>(i)];
    layer.calculateSplitFrustum(transform, layer.getSplitCameraNear(), layer.getSplitCameraFar(), camera->getAspect(),
                                camera->getFov());
    layer.createMatrix(layer.getSplitFrustum(), light, mapWidth, false);
  }
  if (cascaded) {
    // Covers the whole shadow distance for culling; its matrices are left as they were.
    _specialLayer.calculateSplitFrustum(transform, 0.1F, light->getShadowDistance(), camera->getAspect(),
                                        camera->getFov());
    _specialLayer.createMatrix(_specialLayer.getSplitFrustum(), light, mapWidth, true);
  } else {
    // Without cascades layer 0 already spans the whole distance, so the special layer copies its
    // result.
    const CSMLayerInfo& first = _layers[0];
    _specialLayer.setShadowCameraFar(first.getShadowCameraFar());
    _specialLayer.setMatShadowView(first.getMatShadowView());
    _specialLayer.setMatShadowProj(first.getMatShadowProj());
    _specialLayer.setMatShadowViewProj(first.getMatShadowViewProj());
    _specialLayer.copyToValidFrustum(first.getValidFrustum());
  }
}

// Places the shadow camera at the light node instead of fitting it to the view, and leaves the
// cascades untouched.
void CSMLayers::updateFixedArea(const scene::DirectionalLight* light) {
  Node* node = light->getNode();
  Mat4 world;
  if (node) Mat4::fromRT(node->getWorldRotation(), node->getWorldPosition(), &world);
  const float size = light->getShadowOrthoSize();
  float minZ = -1.F;
  float signY = 1.F;
  clipSpace(&minZ, &signY);
  Mat4 proj;
  Mat4::createOrthographicOffCenter(-size, size, -size, size, -light->getShadowNear(), light->getShadowFar(), minZ,
                                    signY, &proj);
  const Mat4 view = world.getInversed();
  _specialLayer.setMatShadowView(view);
  _specialLayer.setMatShadowProj(proj);
  _specialLayer.setMatShadowViewProj(proj * view);
  // The projection takes half sizes and the frustum full ones: a size of 5 spans -5 to 5, which is
  // 10 wide.
  _specialLayer.calculateValidFrustumOrtho(world, size * 2.F, size * 2.F, light->getShadowNear(),
                                           light->getShadowFar());
}

}  // namespace pipeline
}  // namespace qn
