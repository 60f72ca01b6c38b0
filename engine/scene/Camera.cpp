/*
 * Turns a scene node's transform and the lens settings into view, projection and combined
 * matrices, and converts points between screen and world with them. Setters store a value and mark
 * the projection dirty; update then rebuilds what changed and refreshes the frustum, so
 * conversions made before the next update still use the old matrices. The target window supplies
 * size, aspect and surface rotation. The viewport is kept twice, in oriented space for the screen
 * conversions and rotated to the surface for the aspect. Aperture, shutter and ISO feed only the
 * exposure, which is recomputed at once.
 */
#include "scene/Camera.h"

#include <cmath>

#include "base/Log.h"
#include "core/RootServices.h"
#include "core/platform/Debug.h"
#include "core/scene-graph/Node.h"
#include "geometry/Frustum.h"
#include "geometry/Ray.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-base/GFXSwapchain.h"
#include "scene/RenderWindow.h"

namespace qn {
namespace scene {

namespace {

// Indexed by the aperture setting. The array length is fixed by the count, so a count raised
// without a new entry would leave a zero at the end; the same holds for the two tables below.
const float kFStops[Camera::APERTURE_COUNT] = {1.8F,  2.0F,  2.2F,  2.5F,  2.8F,  3.2F,  3.5F, 4.0F,
                                               4.5F,  5.0F,  5.6F,  6.3F,  7.1F,  8.0F,  9.0F, 10.0F,
                                               11.0F, 13.0F, 14.0F, 16.0F, 18.0F, 20.0F, 22.0F};
const float kShutters[Camera::SHUTTER_COUNT] = {
    1.0F,          1.0F / 2.0F,   1.0F / 4.0F,   1.0F / 8.0F,    1.0F / 15.0F,   1.0F / 30.0F,  1.0F / 60.0F,
    1.0F / 125.0F, 1.0F / 250.0F, 1.0F / 500.0F, 1.0F / 1000.0F, 1.0F / 2000.0F, 1.0F / 4000.0F};
const float kISOs[Camera::ISO_COUNT] = {100.0F, 200.0F, 400.0F, 800.0F};

// The 2x2 surface pre-rotations (m00, m01, m10, m11) by surface transform; the projection helpers of the
// math library apply the same table.
struct PreTransform {
  // screenToNdc applies these as x' = m00 * x + m10 * y and y' = m01 * x + m11 * y; worldToScreen
  // uses the transpose, which is the inverse of a rotation.
  float m00, m01, m10, m11;
};
// The index is the numeric value of the surface transform, so the order of the rows must follow
// that enum. Row 1 takes (1, 0) to (0, 1), row 3 takes it to (0, -1).
const PreTransform kPreTransforms[4] = {{1, 0, 0, 1}, {0, 1, -1, 0}, {-1, 0, 0, -1}, {0, -1, 1, 0}};

bool isQuarterTurn(gfx::SurfaceTransform t) {
  return t == gfx::SurfaceTransform::ROTATE_90 || t == gfx::SurfaceTransform::ROTATE_270;
}

// A missing window, or one without a swapchain, counts as unrotated.
gfx::SurfaceTransform transformOf(const RenderWindow* window) {
  gfx::Swapchain* swapchain = window != nullptr ? window->getSwapchain() : nullptr;
  return swapchain != nullptr ? swapchain->getSurfaceTransform() : gfx::SurfaceTransform::IDENTITY;
}

// Yields 0 for 0, unlike a plain sign bit; calculateObliqueMat relies on this to pick the middle
// of an axis the plane does not lean along.
float signOf(float v) { return v > 0.F ? 1.F : (v < 0.F ? -1.F : 0.F); }

}  // namespace

Camera::Camera(gfx::Device* device) : _device(device), _frustum(new geometry::Frustum()) {
  // The three values are cached copies of table entries and must change together with their
  // indices, since updateExposure reads only the values.
  _apertureValue = kFStops[_aperture];
  _shutterValue = kShutters[_shutter];
  _isoValue = kISOs[_iso];
}

// The window holds a reference to each camera it lists, so a camera being deleted is listed nowhere.
Camera::~Camera() = default;

bool Camera::initialize(const ICameraInfo& info) {
  _usage = info.usage;
  _trackingType = info.trackingType;
  _cameraType = info.cameraType;
  _node = info.node;
  _width = 1;
  _height = 1;
  _clearFlag = 0;
  _clearDepth = 1.F;
  _visibility = DEFAULT_VISIBILITY;
  _name = info.name;
  _projection = info.projection;
  _priority = info.priority;
  _screenScale = 1.F;
  _aspect = 1.F;
  updateExposure();
  // Comes last because it replaces the placeholder size and aspect set above, and the priority is
  // already in place when the window lists the camera. If no window can be found, the 1 x 1 size
  // stays.
  changeTargetWindow(info.window);
  return true;
}

void Camera::destroy() {
  _enabled = false;
  _scene = nullptr;
  if (_window != nullptr) {
    RenderWindow* w = _window;
    // Cleared before the window is told, so code reached from detachCamera already sees a camera
    // without a window.
    _window = nullptr;
    w->detachCamera(this);
  }
  _name.clear();
  // Scripts may still read the frustum of a destroyed camera: keep an empty one rather than null.
  _frustum = new geometry::Frustum();
}

void Camera::onWindowDestroyed(RenderWindow* window) {
  // A camera that has since moved to another window ignores the notice.
  if (_window == window) _window = nullptr;
}

void Camera::attachToScene(RenderScene* scene) {
  _enabled = true;
  _scene = scene;
}

void Camera::detachFromScene() {
  _enabled = false;
  _scene = nullptr;
}

void Camera::detachCamera() {
  if (_window != nullptr) _window->detachCamera(this);
}

void Camera::setNode(Node* node) { _node = node; }

void Camera::changeTargetWindow(RenderWindow* window) {
  if (_window != nullptr) _window->detachCamera(this);
  RenderWindow* target = window;
  // Null means the main window of the running root, if there is one.
  if (target == nullptr) {
    RootServices* root = RootServices::current();
    target = root != nullptr ? root->getMainWindow() : nullptr;
  }
  if (target == nullptr) return;
  target->attachCamera(this);
  _window = target;

  const gfx::SurfaceTransform t = transformOf(target);
  const auto w = static_cast<float>(target->getWidth());
  const auto h = static_cast<float>(target->getHeight());
  // _width and _height hold the oriented size, while _viewport is already rotated to the surface,
  // hence the inverted ratio. A 1920 x 1080 window turned by 90 degrees with a full viewport gives
  // 1080 x 1920 and an aspect of 0.5625.
  if (isQuarterTurn(t)) {
    _width = target->getHeight();
    _height = target->getWidth();
    _aspect = (_viewport.height * h) / (_viewport.width * w);
  } else {
    _width = target->getWidth();
    _height = target->getHeight();
    _aspect = (_viewport.width * w) / (_viewport.height * h);
  }
  _isProjDirty = true;
  if (gfx::Swapchain* swapchain = target->getSwapchain()) _systemWindowId = swapchain->getWindowId();
}

void Camera::setPriority(uint32_t p) {
  _priority = p;
  // The window orders its cameras by priority, so a change has to trigger a new sort.
  if (_window != nullptr) _window->sortCameras();
}

void Camera::updateAspect(bool oriented) {
  if (_window == nullptr) return;
  _aspect = (_viewport.width * static_cast<float>(_window->getWidth())) /
            (_viewport.height * static_cast<float>(_window->getHeight()));
  // The ratio above is in surface space; a quarter turn swaps its sides. setFixedSize passes false
  // and keeps the unswapped ratio.
  if (oriented && isQuarterTurn(transformOf(_window))) _aspect = 1.F / _aspect;
}

void Camera::resize(uint32_t width, uint32_t height) {
  // Unlike setFixedSize, nothing is stored without a window. The aspect comes from the window's
  // own size and not from the arguments, so the window must have its new size first.
  if (_window == nullptr) return;
  _width = width;
  _height = height;
  updateAspect(true);
  _isProjDirty = true;
}

// Without a window the size is kept for when one is attached and the aspect stays as it is.
void Camera::setFixedSize(uint32_t width, uint32_t height) {
  _width = width;
  _height = height;
  updateAspect(false);
  _isProjDirty = true;
  _isWindowSize = false;
}

void Camera::setViewport(const Rect& rect) {
  // Every call reports this error, yet the rectangle is still applied, read as oriented
  // coordinates.
  debug::errorById(8302);
  setViewportInOrientedSpace(rect);
}

void Camera::setViewportInOrientedSpace(const Rect& rect) {
  const float x = rect.x;
  const float w = rect.width;
  const float h = rect.height;
  float y = rect.y;
  // Flips the origin to the other edge where screen y runs the opposite way: y 0 with height 0.25
  // becomes 0.75.
  if (_device != nullptr && _device->getCapabilities().screenSpaceSignY < 0.F) y = 1.F - y - h;

  switch (transformOf(_window)) {
    case gfx::SurfaceTransform::ROTATE_90:
      // The rectangle turns with the surface, so width and height trade places. The left half (0,
      // 0, 0.5, 1) becomes (0, 0, 1, 0.5) here and (0, 0.5, 1, 0.5) at 270 degrees.
      _viewport = Rect(1.F - y - h, x, h, w);
      break;
    case gfx::SurfaceTransform::ROTATE_180:
      _viewport = Rect(1.F - x - w, 1.F - y - h, w, h);
      break;
    case gfx::SurfaceTransform::ROTATE_270:
      _viewport = Rect(y, 1.F - x - w, h, w);
      break;
    default:
      _viewport = Rect(x, y, w, h);
      break;
  }
  // Kept after the y flip but before the rotation, because the screen conversions work in oriented
  // space and apply the rotation themselves.
  _orientedViewport = Rect(x, y, w, h);
  // Without a window the rectangle is stored and the aspect left for the window's size to set.
  updateAspect(true);
  _isProjDirty = true;
}

void Camera::setFov(float fov) {
  _fov = fov;
  _isProjDirty = true;
}

void Camera::setFovAxis(CameraFOVAxis axis) {
  _fovAxis = axis;
  _isProjDirty = true;
}

void Camera::setNearClip(float v) {
  _nearClip = v;
  _isProjDirty = true;
}

void Camera::setFarClip(float v) {
  _farClip = v;
  _isProjDirty = true;
}

void Camera::setOrthoHeight(float v) {
  _orthoHeight = v;
  _isProjDirty = true;
}

void Camera::setProjectionType(CameraProjection type) {
  _projection = type;
  _isProjDirty = true;
}

// Copies into the camera's own frustum; the next update that rebuilds the combined matrix
// overwrites it.
void Camera::setFrustum(const geometry::Frustum& frustum) { *_frustum = frustum; }

// Indices come from scripts: one outside its table would read past it.
bool Camera::setAperture(int32_t index) {
  // The negative test must come first, since the cast would turn -1 into a huge unsigned number. A
  // refused index leaves the setting and the exposure untouched.
  if (index < 0 || static_cast<uint32_t>(index) >= APERTURE_COUNT) {
    QN_LOGW("Camera \"%s\": aperture index %d is outside 0-%u; kept %d", _name.c_str(), index, APERTURE_COUNT - 1,
            _aperture);
    return false;
  }
  _aperture = index;
  _apertureValue = kFStops[index];
  updateExposure();
  return true;
}

bool Camera::setShutter(int32_t index) {
  if (index < 0 || static_cast<uint32_t>(index) >= SHUTTER_COUNT) {
    QN_LOGW("Camera \"%s\": shutter index %d is outside 0-%u; kept %d", _name.c_str(), index, SHUTTER_COUNT - 1,
            _shutter);
    return false;
  }
  _shutter = index;
  _shutterValue = kShutters[index];
  updateExposure();
  return true;
}

bool Camera::setIso(int32_t index) {
  if (index < 0 || static_cast<uint32_t>(index) >= ISO_COUNT) {
    QN_LOGW("Camera \"%s\": ISO index %d is outside 0-%u; kept %d", _name.c_str(), index, ISO_COUNT - 1, _iso);
    return false;
  }
  _iso = index;
  _isoValue = kISOs[index];
  updateExposure();
  return true;
}

void Camera::updateExposure() {
  // At f/16, 1/125 s and ISO 100 the logarithm is taken of 256 * 125 = 32000, giving about 14.97.
  const float ev100 = std::log2((_apertureValue * _apertureValue) / _shutterValue * 100.F / _isoValue);
  // The power undoes the logarithm, so the same settings give 0.833333 / 32000, about 0.000026;
  // doubling the ISO doubles the exposure.
  _exposure = 0.833333F / std::pow(2.F, ev100);
}

float Camera::getClipSpaceMinz() const { return _device != nullptr ? _device->getCapabilities().clipSpaceMinZ : -1.F; }

void Camera::update(bool forceUpdate) {
  ++_updateCount;
  // Without a node only the counter advances; a dirty projection stays pending until a node is
  // set.
  if (!_node) return;
  bool viewProjDirty = false;
  if (_node->getChangedFlags() != 0) forceUpdate = true;
  if (forceUpdate) {
    _matView = _node->getWorldMatrix().getInversed();
    // The third row of the view matrix is the camera's z axis in world space, and the camera looks
    // down negative z: an identity node gives (0, 0, -1).
    _forward.set(-_matView.m[2], -_matView.m[6], -_matView.m[10]);
    Mat4 scale;
    scale.scale(_node->getWorldScale());
    // The inverse carries one over the node's scale; multiplying the scale back in leaves rotation
    // and translation only. A node scaled by 2 contributes 0.5 * 2 = 1.
    Mat4::multiply(scale, _matView, &_matView);
    _position = _node->getWorldPosition();
    viewProjDirty = true;
  }

  gfx::Swapchain* swapchain = _window != nullptr ? _window->getSwapchain() : nullptr;
  const gfx::SurfaceTransform t =
      swapchain != nullptr ? swapchain->getSurfaceTransform() : gfx::SurfaceTransform::IDENTITY;
  if (swapchain != nullptr) _systemWindowId = swapchain->getWindowId();

  // The surface can rotate without any setter being called, so its transform is compared on each
  // update.
  if (_isProjDirty || t != _curTransform) {
    _curTransform = t;
    const gfx::DeviceCaps* caps = _device != nullptr ? &_device->getCapabilities() : nullptr;
    const float minZ = caps != nullptr ? caps->clipSpaceMinZ : -1.F;
    const float signY = caps != nullptr ? caps->clipSpaceSignY : 1.F;
    const int orientation = static_cast<int>(t);
    if (_projection == CameraProjection::PERSPECTIVE) {
      Mat4::createPerspective(_fov, _aspect, _nearClip, _farClip, _fovAxis == CameraFOVAxis::VERTICAL, minZ, signY,
                              orientation, &_matProj);
    } else {
      // The ortho height is half the visible height: 10 with an aspect of 1.5 shows an area 30
      // wide and 20 high.
      const float x = _orthoHeight * _aspect;
      const float y = _orthoHeight;
      Mat4::createOrthographicOffCenter(-x, x, -y, y, _nearClip, _farClip, minZ, signY, orientation, &_matProj);
    }
    _matProjInv = _matProj.getInversed();
    viewProjDirty = true;
    _isProjDirty = false;
  }

  // Either half having changed invalidates the product, its inverse and the frustum, which is
  // derived from both.
  if (viewProjDirty) {
    Mat4::multiply(_matProj, _matView, &_matViewProj);
    _matViewProjInv = _matViewProj.getInversed();
    _frustum->update(_matViewProj, _matViewProjInv,
                     _device != nullptr ? _device->getCapabilities().clipSpaceMinZ : -1.F);
  }
}

void Camera::calculateObliqueMat(const Vec4& viewSpacePlane) {
  // The clip-space corner on the side the plane faces, brought into view space below through the
  // inverse projection, which must therefore belong to the current _matProj.
  Vec4 far(signOf(viewSpacePlane.x), signOf(viewSpacePlane.y), 1.F, 1.F);
  Vec4 farInView;
  _matProjInv.transformVec4(far, &farInView);
  const Vec4 m(_matProj.m[3], _matProj.m[7], getClipSpaceMinz(), _matProj.m[15]);
  const float dot = viewSpacePlane.x * farInView.x + viewSpacePlane.y * farInView.y + viewSpacePlane.z * farInView.z +
                    viewSpacePlane.w * farInView.w;
  // Scales the plane so that it evaluates to 2 at that corner; the plane must not pass through the
  // corner, where dot would be 0.
  const float s = 2.F / dot;
  // Only the third row of _matProj is replaced. The inverse and the combined matrices keep their
  // values, and the next rebuild of the projection discards the change.
  _matProj.m[2] = viewSpacePlane.x * s - m.x;
  _matProj.m[6] = viewSpacePlane.y * s - m.y;
  _matProj.m[10] = viewSpacePlane.z * s - m.z;
  _matProj.m[14] = viewSpacePlane.w * s - m.w;
}

void Camera::screenToNdc(float sx, float sy, float* x, float* y) const {
  const auto w = static_cast<float>(_width);
  const auto h = static_cast<float>(_height);
  const Rect& v = _orientedViewport;
  // Maps the viewport's pixel span to -1..1: on a full viewport 800 wide, pixel 600 gives 0.75 * 2
  // - 1 = 0.5.
  const float nx = (sx - v.x * w) / (v.width * w) * 2.F - 1.F;
  const float ny = (sy - v.y * h) / (v.height * h) * 2.F - 1.F;
  const float s = _device != nullptr ? _device->getCapabilities().clipSpaceSignY : 1.F;
  // Uses the transform of the last update, the one baked into the inverse matrix the callers apply
  // next. The mask keeps the index inside the four rows.
  const PreTransform& p = kPreTransforms[static_cast<uint32_t>(_curTransform) & 3U];
  *x = p.m00 * nx + p.m10 * ny * s;
  *y = p.m01 * nx + p.m11 * ny * s;
}

geometry::Ray Camera::screenPointToRay(float x, float y) const {
  geometry::Ray ray;
  screenPointToRay(&ray, x, y);
  return ray;
}

void Camera::screenPointToRay(geometry::Ray* out, float x, float y) const {
  if (out == nullptr) return;
  out->o.set(0.F, 0.F, 0.F);
  out->d.set(0.F, 0.F, -1.F);
  float nx = 0.F;
  float ny = 0.F;
  screenToNdc(x, y, &nx, &ny);
  if (_projection == CameraProjection::PERSPECTIVE) {
    Vec3 target;
    // Unprojects the pixel at clip depth 1 and aims the ray there from the node's position, or
    // from the world origin without a node.
    Vec3::transformMat4(Vec3(nx, ny, 1.F), _matViewProjInv, &target);
    const Vec3 origin = _node ? _node->getWorldPosition() : Vec3::ZERO;
    geometry::Ray::fromPoints(out, origin, target);
  } else {
    // Orthographic rays are parallel: the pixel moves the origin, while the direction depends on
    // the node's rotation alone.
    Vec3::transformMat4(Vec3(nx, ny, -1.F), _matViewProjInv, &out->o);
    Vec3 d(0.F, 0.F, -1.F);
    if (_node) d.transformQuat(_node->getWorldRotation());
    out->d = d;
  }
}

Vec3 Camera::screenToWorld(const Vec3& screen) const {
  float nx = 0.F;
  float ny = 0.F;
  screenToNdc(screen.x, screen.y, &nx, &ny);
  Vec3 out;
  if (_projection == CameraProjection::PERSPECTIVE) {
    Vec3 p;
    Vec3::transformMat4(Vec3(nx, ny, 1.F), _matViewProjInv, &p);
    const float a = _nearClip / _farClip;
    // screen.z runs linearly from the near plane to the far plane. With near 1 and far 100, z 0
    // gives t = 0.01, one hundredth of the way from the eye to the far point, and z 0.5 gives
    // 0.505.
    const float t = a * (1.F - screen.z) + 1.F * screen.z;
    const Vec3 eye = _node ? _node->getWorldPosition() : Vec3::ZERO;
    out = eye * (1.F - t) + p * t;
  } else {
    Vec3::transformMat4(Vec3(nx, ny, screen.z * 2.F - 1.F), _matViewProjInv, &out);
  }
  return out;
}

Vec3 Camera::worldToScreen(const Vec3& world) const {
  Vec3 n;
  Vec3::transformMat4(world, _matViewProj, &n);
  const float s = _device != nullptr ? _device->getCapabilities().clipSpaceSignY : 1.F;
  const PreTransform& p = kPreTransforms[static_cast<uint32_t>(_curTransform) & 3U];
  // Clip space carries the surface pre-rotation: undo it (the transpose, then the y sign) to get back to
  // the oriented screen that screenToWorld starts from. Applying the forward rotation again only agrees with
  // this when the clip-space y sign is negative; with a positive sign quarter turns would land half a turn
  // off.
  const float x = p.m00 * n.x + p.m01 * n.y;
  const float y = (p.m10 * n.x + p.m11 * n.y) * s;
  const auto w = static_cast<float>(_width);
  const auto h = static_cast<float>(_height);
  const Rect& v = _orientedViewport;
  // Reverses the mapping in screenToNdc: x 0.5 on a full viewport 800 wide gives 1.5 * 0.5 * 800 =
  // 600.
  return Vec3(v.x * w + (x + 1.F) * 0.5F * v.width * w, v.y * h + (y + 1.F) * 0.5F * v.height * h, n.z * 0.5F + 0.5F);
}

Mat4 Camera::worldMatrixToScreen(const Mat4& world, uint32_t width, uint32_t height) const {
  // The per-transform correction of the clip-space result is identity for every surface transform.
  Mat4 out;
  Mat4::multiply(_matViewProj, world, &out);
  // The half sizes come from the caller's width and height; the camera's own size and viewport
  // play no part.
  const float hw = static_cast<float>(width) * 0.5F;
  const float hh = static_cast<float>(height) * 0.5F;
  Mat4 toScreen;
  toScreen.translate(hw, hh, 0.F);
  toScreen.scale(hw, hh, 1.F);
  Mat4::multiply(out, toScreen, &out);
  return out;
}

}  // namespace scene
}  // namespace qn
