#pragma once
// qn::scene::Camera: turns a scene-graph node and lens settings into the view, projection and
// view-projection matrices (with inverses) and a world-space frustum that the pipelines cull and draw with.
// A camera renders into a render window, which lists it in priority order, and sees the models of the
// render scene it is attached to. The projection is rebuilt lazily: setters only mark it dirty and `update`
// rebuilds it once, with the device's clip-space conventions and the swapchain's surface pre-rotation.
#include <cstdint>
#include <optional>
#include <string>

#include "base/RefCounted.h"
#include "math/Geometry.h"
#include "math/Mat4.h"
#include "math/Vec3.h"
#include "math/Vec4.h"
#include "renderer/gfx-base/GFXDef-common.h"

namespace qn {

class Node;

namespace gfx {
class Device;
}

namespace geometry {
class Frustum;
class Ray;
}  // namespace geometry

namespace scene {

class RenderScene;
class RenderWindow;

enum class CameraProjection : int32_t { ORTHO = 0, PERSPECTIVE = 1, UNKNOWN = 2 };
enum class CameraFOVAxis : int32_t { VERTICAL = 0, HORIZONTAL = 1 };

// Indices into the exposure tables (f-stops, shutter times, ISO values).
enum class CameraAperture : int32_t {
  F1_8 = 0, F2_0, F2_2, F2_5, F2_8, F3_2, F3_5, F4_0, F4_5, F5_0, F5_6, F6_3,
  F7_1, F8_0, F9_0, F10_0, F11_0, F13_0, F14_0, F16_0, F18_0, F20_0, F22_0,
};
enum class CameraShutter : int32_t { D1 = 0, D2, D4, D8, D15, D30, D60, D125, D250, D500, D1000, D2000, D4000 };
enum class CameraISO : int32_t { ISO100 = 0, ISO200, ISO400, ISO800 };

// A camera's description. A record from script and one built here start alike: orthographic, with neither
// a target display nor a pipeline named; a perspective camera says so.
struct ICameraInfo {
  std::string name;
  Node* node{nullptr};
  CameraProjection projection{CameraProjection::ORTHO};
  std::optional<uint32_t> targetDisplay;  // not read by the camera
  RenderWindow* window{nullptr};
  uint32_t priority{0};
  std::optional<std::string> pipeline;  // not read by the camera
  int32_t cameraType{-1};
  int32_t trackingType{0};
  int32_t usage{100};
};

class Camera : public RefCounted {
 public:
  static constexpr uint32_t APERTURE_COUNT = 23;
  static constexpr uint32_t SHUTTER_COUNT = 13;
  static constexpr uint32_t ISO_COUNT = 4;
  static constexpr uint32_t DEFAULT_VISIBILITY = 0xEDFFFFFFU;

  explicit Camera(gfx::Device* device);
  ~Camera() override;

  bool initialize(const ICameraInfo& info);
  void destroy();
  void attachToScene(RenderScene* scene);
  void detachFromScene();
  // Leaves the window's camera list; the window pointer stays set.
  void detachCamera();
  void changeTargetWindow(RenderWindow* window);
  // The window let go of its cameras for good (destroyed): the camera forgets it.
  void onWindowDestroyed(RenderWindow* window);
  void syncCameraEditor(const Camera* /*camera*/) {}
  void initGeometryRenderer() {}

  // Called every frame for enabled cameras (false) and by reflection probes (true).
  void update(bool forceUpdate = false);
  void resize(uint32_t width, uint32_t height);
  void setFixedSize(uint32_t width, uint32_t height);
  // The viewport as the user sees it on screen (x, y, w, h as fractions of the target); stored rotated
  // into device space by the swapchain's surface transform.
  void setViewportInOrientedSpace(const Rect& rect);
  // The script `viewport` setter: reports engine message 8302, then applies the rectangle.
  void setViewport(const Rect& rect);
  const Rect& getViewport() const { return _viewport; }
  const Rect& getOrientedViewport() const { return _orientedViewport; }
  // Replaces the projection's near plane by a view-space plane (the inverse is left as it was).
  void calculateObliqueMat(const Vec4& viewSpacePlane);

  // Screen conversions; screen space is the camera's width x height with the oriented viewport.
  geometry::Ray screenPointToRay(float x, float y) const;
  void screenPointToRay(geometry::Ray* out, float x, float y) const;
  Vec3 screenToWorld(const Vec3& screen) const;
  Vec3 worldToScreen(const Vec3& world) const;
  Mat4 worldMatrixToScreen(const Mat4& world, uint32_t width, uint32_t height) const;

  static float getStandardExposureValue() { return 1.F / 38400.F; }
  static float getStandardLightMeterScale() { return 10000.F; }
  float getClipSpaceMinz() const;

  // --- lens
  void setFov(float fov);
  float getFov() const { return _fov; }
  void setFovAxis(CameraFOVAxis axis);
  CameraFOVAxis getFovAxis() const { return _fovAxis; }
  void setNearClip(float v);
  float getNearClip() const { return _nearClip; }
  void setFarClip(float v);
  float getFarClip() const { return _farClip; }
  void setOrthoHeight(float v);
  float getOrthoHeight() const { return _orthoHeight; }
  void setProjectionType(CameraProjection type);
  CameraProjection getProjectionType() const { return _projection; }
  float getAspect() const { return _aspect; }
  bool isProjectionDirty() const { return _isProjDirty; }

  // --- exposure: an index outside its table is refused (false, a warning) and the old value kept.
  bool setAperture(int32_t index);
  int32_t getAperture() const { return _aperture; }
  float getApertureValue() const { return _apertureValue; }
  bool setShutter(int32_t index);
  int32_t getShutter() const { return _shutter; }
  float getShutterValue() const { return _shutterValue; }
  bool setIso(int32_t index);
  int32_t getIso() const { return _iso; }
  float getIsoValue() const { return _isoValue; }
  float getExposure() const { return _exposure; }
  void setEc(float v) { _ec = v; }
  float getEc() const { return _ec; }

  // --- matrices
  const Mat4& getMatView() const { return _matView; }
  const Mat4& getMatProj() const { return _matProj; }
  const Mat4& getMatProjInv() const { return _matProjInv; }
  const Mat4& getMatViewProj() const { return _matViewProj; }
  const Mat4& getMatViewProjInv() const { return _matViewProjInv; }
  geometry::Frustum* getFrustum() const { return _frustum; }
  // Copied into the camera's own frustum.
  void setFrustum(const geometry::Frustum& frustum);
  const Vec3& getForward() const { return _forward; }
  void setForward(const Vec3& v) { _forward = v; }
  const Vec3& getPosition() const { return _position; }
  void setPosition(const Vec3& v) { _position = v; }

  // --- plain state
  const std::string& getName() const { return _name; }
  gfx::Device* getDevice() const { return _device; }
  Node* getNode() const { return _node.get(); }
  void setNode(Node* node);
  RenderScene* getScene() const { return _scene; }
  RenderWindow* getWindow() const { return _window; }
  void setWindow(RenderWindow* window) { _window = window; }
  uint32_t getPriority() const { return _priority; }
  // Keeps the window's camera list in priority order.
  void setPriority(uint32_t p);
  bool isEnabled() const { return _enabled; }
  void setEnabled(bool v) { _enabled = v; }
  bool isCullingEnabled() const { return _cullingEnabled; }
  void setCullingEnable(bool v) { _cullingEnabled = v; }
  bool isWindowSize() const { return _isWindowSize; }
  void setWindowSize(bool v) { _isWindowSize = v; }
  float getScreenScale() const { return _screenScale; }
  void setScreenScale(float v) { _screenScale = v; }
  uint32_t getWidth() const { return _width; }
  uint32_t getHeight() const { return _height; }
  gfx::SurfaceTransform getSurfaceTransform() const { return _curTransform; }
  uint32_t getSystemWindowId() const { return _systemWindowId; }
  const gfx::Color& getClearColor() const { return _clearColor; }
  void setClearColor(const gfx::Color& c) { _clearColor = c; }
  uint32_t getClearFlag() const { return _clearFlag; }
  void setClearFlag(uint32_t f) { _clearFlag = f; }
  float getClearDepth() const { return _clearDepth; }
  void setClearDepth(float d) { _clearDepth = d; }
  uint32_t getClearStencil() const { return _clearStencil; }
  void setClearStencil(uint32_t s) { _clearStencil = s; }
  uint32_t getVisibility() const { return _visibility; }
  void setVisibility(uint32_t v) { _visibility = v; }
  int32_t getCameraType() const { return _cameraType; }
  void setCameraType(int32_t v) { _cameraType = v; }
  int32_t getTrackingType() const { return _trackingType; }
  void setTrackingType(int32_t v) { _trackingType = v; }
  int32_t getCameraUsage() const { return _usage; }
  void setCameraUsage(int32_t v) { _usage = v; }
  // Number of `update` calls (for tests and statistics).
  uint32_t getUpdateCount() const { return _updateCount; }

 private:
  void updateExposure();
  void updateAspect(bool oriented);
  // (x', y') in normalised device coordinates of a screen point, rotated by the surface transform.
  void screenToNdc(float sx, float sy, float* x, float* y) const;

  bool _isWindowSize{true};
  float _screenScale{1.F};
  gfx::Device* _device{nullptr};
  RenderScene* _scene{nullptr};
  IntrusivePtr<Node> _node;
  std::string _name;
  bool _enabled{false};
  bool _cullingEnabled{true};
  CameraProjection _projection{CameraProjection::UNKNOWN};
  float _aspect{1.F};
  float _orthoHeight{10.F};
  CameraFOVAxis _fovAxis{CameraFOVAxis::VERTICAL};
  float _fov{0.7853982F};
  float _nearClip{1.F};
  float _farClip{1000.F};
  gfx::Color _clearColor{0.2F, 0.2F, 0.2F, 1.F};
  Rect _viewport{0.F, 0.F, 1.F, 1.F};
  Rect _orientedViewport{0.F, 0.F, 1.F, 1.F};
  gfx::SurfaceTransform _curTransform{gfx::SurfaceTransform::IDENTITY};
  bool _isProjDirty{true};
  Mat4 _matView;
  Mat4 _matProj;
  Mat4 _matProjInv;
  Mat4 _matViewProj;
  Mat4 _matViewProjInv;
  IntrusivePtr<geometry::Frustum> _frustum;
  Vec3 _forward;
  Vec3 _position;
  uint32_t _priority{0};
  int32_t _aperture{static_cast<int32_t>(CameraAperture::F16_0)};
  float _apertureValue{0.F};
  int32_t _shutter{static_cast<int32_t>(CameraShutter::D125)};
  float _shutterValue{0.F};
  int32_t _iso{static_cast<int32_t>(CameraISO::ISO100)};
  float _isoValue{0.F};
  float _ec{0.F};
  RenderWindow* _window{nullptr};
  uint32_t _width{0};
  uint32_t _height{0};
  uint32_t _clearFlag{0};  // graphics clear-flag bits: 1 colour, 2 depth, 4 stencil
  float _clearDepth{1.F};
  int32_t _cameraType{-1};
  int32_t _trackingType{0};
  int32_t _usage{100};
  uint32_t _visibility{DEFAULT_VISIBILITY};
  float _exposure{0.F};
  uint32_t _clearStencil{0};
  uint32_t _systemWindowId{0};
  uint32_t _updateCount{0};
};

}  // namespace scene
}  // namespace qn
