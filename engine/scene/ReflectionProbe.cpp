/*
 * Sets up a camera and its render targets to capture what surrounds a probe node, as six cube
 * faces or as a mirrored planar view. initialize creates the camera and the planar texture;
 * captureCubemap or renderPlanarReflection then configures that one shared camera, encodes its
 * clear colour and sets _needRender. Nothing is drawn here: the flag only marks the request, and
 * updateCameraDir turns the camera to a given face. Settings live in the probe's fields as well as
 * in the camera, so they can be made before a camera exists. Listing with the probe manager is
 * separate, through enable and disable.
 */
#include "scene/ReflectionProbe.h"

#include <algorithm>
#include <cmath>

#include "core/RootServices.h"
#include "core/assets/RenderTexture.h"
#include "core/assets/TextureCube.h"
#include "core/scene-graph/Node.h"
#include "core/scene-graph/Scene.h"
#include "core/scene-graph/SceneGlobals.h"
#include "math/Mat4.h"
#include "scene/Camera.h"
#include "scene/Model.h"
#include "scene/ReflectionProbeManager.h"
#include "scene/RenderScene.h"
#include "scene/RenderWindow.h"
#include "scene/Skybox.h"

namespace qn {
namespace scene {

namespace {

constexpr float kProbeFov = 1.5707964F;  // a quarter turn: six faces cover the sphere
constexpr int32_t kApertureIndex = 19;
constexpr int32_t kShutterIndex = 7;
constexpr int32_t kIsoIndex = 0;

// Angles are in degrees, one entry per face. For a camera looking down -Z they give +X, -X, +Y,
// -Y, -Z and +Z in turn: a yaw of -90 swings -Z round to +X.
const Vec3 kCubeFaceAngles[6] = {{0.F, -90.F, 0.F}, {0.F, 90.F, 0.F}, {90.F, 0.F, 0.F},
                                 {-90.F, 0.F, 0.F}, {0.F, 0.F, 0.F},  {0.F, 180.F, 0.F}};

Vec3 rotated(const Vec3& v, const Quaternion& q) {
  Vec3 out = v;
  out.transformQuat(q);
  return out;
}

// The probe's textures are finished here, not queued for the engine's deferred pass: that queue's
// reference would outlive them when the probe goes at shutdown, after the engine's last pass. A texture
// someone else already queued is left to the queue.
void destroyOwnTexture(RenderTexture* texture) {
  if (texture == nullptr || !texture->isValid() || (texture->getObjFlags() & QNObject::TO_DESTROY) != 0) return;
  texture->setObjFlags(texture->getObjFlags() | QNObject::TO_DESTROY);  // frees the window, skips the queue
  texture->_destroy();
  texture->_destroyImmediate();
}

}  // namespace

ReflectionProbe::ReflectionProbe(int32_t id) : _probeId(id) {}

// A probe that goes away while enabled must not stay listed (the registry would hand out a dangling probe).
// Nor may its camera and textures outlive it: the root's windows keep them otherwise.
ReflectionProbe::~ReflectionProbe() {
  destroy();
  ReflectionProbeManager* manager = ReflectionProbeManager::getInstance();
  while (std::find(manager->getAllProbes().begin(), manager->getAllProbes().end(), this) !=
         manager->getAllProbes().end()) {
    manager->unregisterProbe(this);
  }
}

const Vec3& ReflectionProbe::cubeFaceAngles(int32_t face) {
  return kCubeFaceAngles[std::clamp(face, 0, 5)];
}

void ReflectionProbe::setNode(Node* node) { _node = node; }
void ReflectionProbe::setCameraNode(Node* node) { _cameraNode = node; }
void ReflectionProbe::setPreviewSphere(Node* node) { _previewSphere = node; }
void ReflectionProbe::setPreviewPlane(Node* node) { _previewPlane = node; }
void ReflectionProbe::setCubemap(TextureCube* cubemap) { _cubemap = cubemap; }
void ReflectionProbe::setCamera(Camera* camera) { _camera = camera; }

// The stored box does not follow the node by itself: updateBoundingBox must run after a move.
// While there is no stored box, one is computed on each call from the node's current position and
// _size.
geometry::AABB ReflectionProbe::getBoundingBox() const {
  if (_boundingBox != nullptr) return *_boundingBox;
  const Vec3 centre = _node ? _node->getWorldPosition() : Vec3();
  return geometry::AABB(centre.x, centre.y, centre.z, _size.x, _size.y, _size.z);
}

// Can run again: an existing camera is kept, including one given through setCamera, and only gets
// its settings reapplied, while the box and the planar texture are rebuilt. Without a current root
// no camera is created, and the capture methods then rely on their null checks.
void ReflectionProbe::initialize(Node* node, Node* cameraNode) {
  _node = node;
  _cameraNode = cameraNode;
  const Vec3 centre = _node ? _node->getWorldPosition() : Vec3();
  _boundingBox = new geometry::AABB(centre.x, centre.y, centre.z, _size.x, _size.y, _size.z);

  RootServices* root = RootServices::current();
  if (_camera == nullptr && root != nullptr) {
    _camera = root->createCamera();
    ICameraInfo info;
    info.name = cameraNode != nullptr ? cameraNode->getName() : std::string();
    info.node = cameraNode;
    info.projection = CameraProjection::PERSPECTIVE;
    info.window = root->getTempWindow();
    info.priority = 0;
    info.cameraType = -1;
    info.trackingType = 0;
    info.usage = 100;
    _camera->initialize(info);
  }
  if (_camera != nullptr) {
    _camera->setViewportInOrientedSpace(Rect(0.F, 0.F, 1.F, 1.F));
    _camera->setOrthoHeight(10.F);
    _camera->setFovAxis(CameraFOVAxis::VERTICAL);
    _camera->setFov(kProbeFov);
    _camera->setNearClip(1.F);
    _camera->setFarClip(1000.F);
    // Settings made before there was a camera take effect here.
    _camera->setClearColor(_backgroundColor);
    _camera->setClearDepth(1.F);
    _camera->setClearStencil(0);
    _camera->setClearFlag(_clearFlag);
    _camera->setVisibility(_visibility);
    applyExposure();
  }

  if (root != nullptr && root->getMainWindow() != nullptr) {
    // A second initialize replaces the texture: the old one's window leaves the root with it.
    destroyOwnTexture(_realtimePlanarTexture.get());
    _realtimePlanarTexture = new RenderTexture();
    IRenderTextureCreateInfo info;
    info.name = std::string("realtimePlanarTexture");
    info.width = root->getMainWindow()->getWidth();
    info.height = root->getMainWindow()->getHeight();
    _realtimePlanarTexture->initialize(info);
  }
}

void ReflectionProbe::applyExposure() {
  _camera->setAperture(kApertureIndex);
  _camera->setShutter(kShutterIndex);
  _camera->setIso(kIsoIndex);
}

void ReflectionProbe::enable() { ReflectionProbeManager::getInstance()->registerProbe(this); }
void ReflectionProbe::disable() { ReflectionProbeManager::getInstance()->unregisterProbe(this); }

// Can be called repeatedly, as happens when the destructor follows an explicit destroy: pointers
// are nulled and the list emptied, so a second call finds nothing to free. The camera and textures
// are destroyed even if they came in through the setters.
void ReflectionProbe::destroy() {
  _needRender = false;
  if (_camera != nullptr) {
    _camera->destroy();
    _camera = nullptr;
  }
  destroyOwnTexture(_realtimePlanarTexture.get());
  _realtimePlanarTexture = nullptr;
  for (auto& texture : _bakedCubeTextures) destroyOwnTexture(texture.get());
  _bakedCubeTextures.clear();
}

void ReflectionProbe::setResolution(int32_t resolution) {
  if (resolution == _resolution) return;
  const auto side = static_cast<uint32_t>(std::max(resolution, 0));
  for (auto& texture : _bakedCubeTextures) {
    if (texture != nullptr) texture->resize(side, side);
  }
  _resolution = resolution;
}

void ReflectionProbe::setClearFlag(uint32_t flag) {
  _clearFlag = flag;
  if (_camera != nullptr) _camera->setClearFlag(flag);
}

// The field keeps the plain colour. The camera's copy may later be replaced by
// packBackgroundColor's encoding, and resetCameraParams restores it from the field.
void ReflectionProbe::setBackgroundColor(const gfx::Color& color) {
  _backgroundColor = color;
  if (_camera != nullptr) _camera->setClearColor(color);
}

void ReflectionProbe::setSize(const Vec3& size) {
  _size = size;
  // Before initialize there is no box yet: initialize builds it with this size.
  if (_boundingBox != nullptr) updateBoundingBox();
}

void ReflectionProbe::updateBoundingBox() {
  if (_node == nullptr) return;
  const Vec3& centre = _node->getWorldPosition();
  if (_boundingBox == nullptr) {
    _boundingBox = new geometry::AABB(centre.x, centre.y, centre.z, _size.x, _size.y, _size.z);
  } else {
    _boundingBox->set(centre, _size);
  }
}

// The probe's own cubemap decides; without one, the environment map of the scene's skybox does. A
// missing link anywhere between node and map answers true.
bool ReflectionProbe::isRGBE() const {
  if (_cubemap != nullptr) return _cubemap->isRGBE;
  if (_node == nullptr) return true;
  Scene* scene = _node->getScene();
  SceneGlobals* globals = scene != nullptr ? scene->getSceneGlobals() : nullptr;
  SkyboxInfo* skybox = globals != nullptr ? globals->getSkyboxInfo() : nullptr;
  TextureCube* envmap = skybox != nullptr ? skybox->getEnvmap() : nullptr;
  return envmap != nullptr ? envmap->isRGBE : true;
}

// Measures what the probe renders into, by type, and falls back to a square of _resolution while
// that texture does not exist. Face 0 speaks for all faces, which initBakedTextures makes alike.
Vec2 ReflectionProbe::renderArea() const {
  if (_probeType == static_cast<int32_t>(ProbeType::PLANAR) && _realtimePlanarTexture != nullptr) {
    return Vec2(static_cast<float>(_realtimePlanarTexture->getWidth()),
                static_cast<float>(_realtimePlanarTexture->getHeight()));
  }
  if (_probeType != static_cast<int32_t>(ProbeType::PLANAR) && !_bakedCubeTextures.empty() &&
      _bakedCubeTextures[0] != nullptr) {
    return Vec2(static_cast<float>(_bakedCubeTextures[0]->getWidth()),
                static_cast<float>(_bakedCubeTextures[0]->getHeight()));
  }
  return Vec2(static_cast<float>(_resolution), static_cast<float>(_resolution));
}

void ReflectionProbe::setRealtimePlanarTexture(RenderTexture* texture) { _realtimePlanarTexture = texture; }

void ReflectionProbe::setBakedCubeTextures(const std::vector<IntrusivePtr<RenderTexture>>& textures) {
  _bakedCubeTextures = textures;
}

void ReflectionProbe::initBakedTextures() {
  if (!_bakedCubeTextures.empty()) return;
  const auto side = static_cast<uint32_t>(std::max(_resolution, 0));
  for (int32_t face = 0; face < 6; ++face) {
    IntrusivePtr<RenderTexture> texture(new RenderTexture());
    IRenderTextureCreateInfo info;
    info.name = std::string("capture");
    info.width = side;
    info.height = side;
    texture->initialize(info);
    _bakedCubeTextures.push_back(texture);
  }
}

// Puts back what syncCameraParams copied from another camera, so a cube capture after a planar one
// starts from the probe's own projection, colour and flags.
void ReflectionProbe::resetCameraParams() {
  if (_camera == nullptr) return;
  _camera->setProjectionType(CameraProjection::PERSPECTIVE);
  _camera->setOrthoHeight(10.F);
  _camera->setFarClip(1000.F);
  _camera->setFov(kProbeFov);
  _camera->setNearClip(1.F);
  _camera->setPriority(0);
  if (!_bakedCubeTextures.empty() && _bakedCubeTextures[0] != nullptr) {
    _camera->changeTargetWindow(_bakedCubeTextures[0]->getWindow());
  }
  const auto side = static_cast<uint32_t>(std::max(_resolution, 0));
  _camera->resize(side, side);
  _camera->setVisibility(_visibility);
  _camera->setClearColor(_backgroundColor);
  _camera->setClearDepth(1.F);
  _camera->setClearStencil(0);
  _camera->setClearFlag(_clearFlag);
  applyExposure();
  if (_cameraNode != nullptr && _node != nullptr) {
    _cameraNode->setWorldPosition(_node->getWorldPosition());
    _cameraNode->setWorldRotation(_node->getWorldRotation());
  }
  _camera->update(true);
}

// The order matters: resetCameraParams aims the camera at the first face's window, so the textures
// must exist by then, and packBackgroundColor encodes the colour that the reset has just put back.
void ReflectionProbe::captureCubemap() {
  initBakedTextures();
  resetCameraParams();
  packBackgroundColor();
  _needRender = true;
}

void ReflectionProbe::updateCameraDir(int32_t face) {
  Node* node = _cameraNode != nullptr ? _cameraNode.get() : (_camera != nullptr ? _camera->getNode() : nullptr);
  if (node != nullptr) {
    const Vec3& angles = cubeFaceAngles(face);
    node->setEulerAngles(angles.x, angles.y, angles.z);
  }
  if (_camera != nullptr) _camera->update(true);
}

void ReflectionProbe::syncCameraParams(const Camera* camera) {
  if (camera == nullptr || _camera == nullptr) return;
  _camera->setProjectionType(camera->getProjectionType());
  _camera->setOrthoHeight(camera->getOrthoHeight());
  _camera->setFarClip(camera->getFarClip());
  _camera->setFov(camera->getFov());
  _camera->setNearClip(camera->getNearClip());
  _camera->setClearFlag(camera->getClearFlag());
  _camera->setClearColor(camera->getClearColor());
  _camera->setPriority(camera->getPriority() - 1);
  if (_realtimePlanarTexture != nullptr) _camera->changeTargetWindow(_realtimePlanarTexture->getWindow());
  _camera->resize(camera->getWidth(), camera->getHeight());
}

// Syncing comes first: it supplies the plain clear colour that packBackgroundColor encodes and the
// projection settings that the oblique near plane builds on.
void ReflectionProbe::renderPlanarReflection(const Camera* camera) {
  if (camera == nullptr) return;
  syncCameraParams(camera);
  transformReflectionCamera(camera);
  packBackgroundColor();
  _needRender = true;
}

// Acts on the type without storing it: CUBE withdraws a pending render, any other type needs a
// source camera, and without one nothing changes.
void ReflectionProbe::switchProbeType(int32_t type, const Camera* sourceCamera) {
  if (type == static_cast<int32_t>(ProbeType::CUBE)) {
    _needRender = false;
  } else if (sourceCamera != nullptr) {
    renderPlanarReflection(sourceCamera);
  }
}

// Mirrors a point across the plane dot(n, p) = offset by moving it back twice its signed distance.
// With normal (0, 2, 0), offset 1 and point (1, 5, 2), n becomes (0, 1, 0), d is 4 and the result
// is (1, -3, 2). The offset counts along the unit normal.
Vec3 ReflectionProbe::reflect(const Vec3& point, const Vec3& normal, float offset) {
  Vec3 n = normal;
  n.normalize();
  const float d = Vec3::dot(n, point) - offset;
  return point - n * (2.F * d);
}

// The mirror is the plane through the probe node with the node's own Y axis as its normal, so
// tilting the node tilts the reflection.
void ReflectionProbe::transformReflectionCamera(const Camera* sourceCamera) {
  if (sourceCamera == nullptr || _camera == nullptr || _node == nullptr || _cameraNode == nullptr) return;
  Node* sourceNode = sourceCamera->getNode();
  if (sourceNode == nullptr) return;
  const Vec3 probePos = _node->getWorldPosition();
  const Vec3 up = rotated(Vec3(0.F, 1.F, 0.F), _node->getWorldRotation());
  const float offset = Vec3::dot(up, probePos);

  _cameraWorldPos = reflect(sourceNode->getWorldPosition(), up, offset);
  _cameraNode->setWorldPosition(_cameraWorldPos);

  const Quaternion sourceRotation = sourceNode->getWorldRotation();
  // Directions have no position, so the plane offset is 0 here. The camera looks down -Z, so
  // negating the mirrored view direction yields the new +Z axis. Over a level mirror, a view along
  // (0, -0.6, -0.8) reflects to (0, 0.6, -0.8), and _forward ends as (0, -0.6, 0.8).
  _forward = reflect(rotated(Vec3(0.F, 0.F, -1.F), sourceRotation), up, 0.F);
  _forward.normalize();
  _forward = -_forward;
  _up = reflect(rotated(Vec3(0.F, 1.F, 0.F), sourceRotation), up, 0.F);
  _up.normalize();

  Quaternion::fromViewUp(_forward, _up, &_cameraWorldRotation);
  _cameraNode->setWorldRotation(_cameraWorldRotation);
  _camera->update(true);

  // The mirror plane in view space becomes the projection's near plane.
  const Vec4 worldPlane(up.x, up.y, up.z, -Vec3::dot(up, probePos));
  // Planes transform by the inverse transpose of the matrix that moves points. The view matrix
  // must already hold the mirrored pose, hence the camera update before this step.
  Mat4 toView = _camera->getMatView().getInversed();
  toView.transpose();
  Vec4 viewPlane;
  Mat4::transformVec4(toView, worldPlane, &viewPlane);
  _camera->calculateObliqueMat(viewPlane);
}

// Encodes the camera's clear colour with a shared exponent of base 1.1 in alpha and the scaled
// colour in the other channels. It overwrites its own input, so a second call without a fresh
// colour would encode the encoding; both callers set a plain colour first.
void ReflectionProbe::packBackgroundColor() {
  if (_camera == nullptr) return;
  const gfx::Color clear = _camera->getClearColor();
  Vec3 c(clear.x, clear.y, clear.z);
  const float m = std::max({c.x, c.y, c.z});
  float e = 128.F;
  // 0.0953102 is ln 1.1, so the quotient is a logarithm to base 1.1, rounded up to bring the
  // largest channel to 1 or less. For m = 2, 7.27 rounds up to 8, e is 136, scale is 1 / 2.1436
  // and 2 becomes 0.933. At or below the threshold e stays 128 and scale is 1, which avoids the
  // logarithm of zero.
  if (static_cast<double>(m) > 0.0001) {
    e = std::clamp(std::ceil(std::log(m) / 0.09531020F) + 128.F, 0.F, 255.F);
  }
  const float scale = 1.F / std::pow(1.1F, e - 128.F);
  Vec3 v = c * scale;
  if (v.x < 0.F && v.y < 0.F && v.z < 0.F) v = Vec3(0.F, 0.F, 0.F);
  if (v.x > 1.F && v.y > 1.F && v.z > 1.F) v = Vec3(1.F, 1.F, 1.F);
  const Vec3 q = v * 255.F;
  const Vec3 f(std::floor(q.x), std::floor(q.y), std::floor(q.z));
  const Vec3 r = q - f;
  const Vec3 stored = (r.x < 0.5F && r.y < 0.5F && r.z < 0.5F) ? f + Vec3(0.5F, 0.5F, 0.5F) : f + r;
  _camera->setClearColor(gfx::Color{stored.x / 255.F, stored.y / 255.F, stored.z / 255.F, e / 255.F});
}

void ReflectionProbe::updatePlanarTexture(const RenderScene* scene) {
  if (scene == nullptr || _realtimePlanarTexture == nullptr) return;
  const geometry::AABB box = getBoundingBox();
  gfx::Texture* texture = _realtimePlanarTexture->getGFXTexture();
  for (const auto& model : scene->getModels()) {
    if (!model->isEnabled() || model->getReflectionProbeType() != 2) continue;
    Node* node = model->getNode();
    // All of the node's layer bits must lie inside _visibility, whereas one shared bit is enough
    // for the visibility flags, and passing either test will do. With _visibility 6, layer 2
    // passes this test and layer 10 does not.
    const bool inLayers = node != nullptr && (node->getLayer() & ~_visibility) == 0;
    if (!inLayers && (model->getVisFlags() & _visibility) == 0) continue;
    const geometry::AABB* bounds = model->getWorldBounds();
    if (bounds == nullptr || !bounds->intersectsAABB(box)) continue;
    model->updateReflectionProbePlanarMap(texture);
  }
}

}  // namespace scene
}  // namespace qn
