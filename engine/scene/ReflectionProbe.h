#pragma once
// qn::scene::ReflectionProbe: a probe that renders the scene around a point into six baked cube-face render
// textures (cube probe) or the scene mirrored in a plane into a texture every frame (planar probe). It owns
// its camera (on a camera node of its own), its render textures and its world-space box; scripts decide when
// to capture and the pipelines render the probes whose needs-render flag is raised. Enabled probes are listed
// in the process-wide ReflectionProbeManager; a probe destroyed while listed leaves it.
#include <cstdint>
#include <vector>

#include "base/RefCounted.h"
#include "geometry/AABB.h"
#include "math/Quaternion.h"
#include "math/Vec2.h"
#include "math/Vec3.h"
#include "math/Vec4.h"
#include "renderer/gfx-base/GFXDef-common.h"

namespace qn {

class Node;
class RenderTexture;
class TextureCube;

namespace scene {

class Camera;
class RenderScene;

class ReflectionProbe {
 public:
  enum class ProbeType : int32_t { CUBE = 0, PLANAR = 1 };

  explicit ReflectionProbe(int32_t id);
  virtual ~ReflectionProbe();
  ReflectionProbe(const ReflectionProbe&) = delete;
  ReflectionProbe& operator=(const ReflectionProbe&) = delete;

  // Keeps both nodes, places the box, creates the probe camera (once) with the probe's lens and clear
  // settings, and the planar render texture at the main window's size.
  void initialize(Node* node, Node* cameraNode);
  // Registers with / unregisters from the process-wide registry (no duplicate check).
  void enable();
  void disable();
  // Frees the camera and the render textures (the probe stays usable for a new initialize).
  void destroy();

  // Six "capture" render textures of resolution x resolution, once.
  void initBakedTextures();
  void resetCameraParams();
  void captureCubemap();
  // Turns the camera towards cube face 0..5 (its camera node, else the camera's own node).
  void updateCameraDir(int32_t face);
  void syncCameraParams(const Camera* camera);
  void renderPlanarReflection(const Camera* camera);
  void switchProbeType(int32_t type, const Camera* sourceCamera);
  // Mirrors the source camera in the plane through the probe node (normal: the node's up); the projection's
  // near plane becomes the mirror.
  void transformReflectionCamera(const Camera* sourceCamera);
  // The camera's clear colour as the RGBE texel the probe's target stores.
  void packBackgroundColor();
  // Hands the planar texture to the enabled planar-probe models of the scene inside the box.
  void updatePlanarTexture(const RenderScene* scene);
  void updateBoundingBox();

  static Vec3 reflect(const Vec3& point, const Vec3& normal, float offset);
  // Euler angles (degrees) of the camera per cube face.
  static const Vec3& cubeFaceAngles(int32_t face);

  bool validate() const { return _cubemap != nullptr; }
  // The baked cube map's RGBE flag; without one, that of the scene's skybox environment map (true when
  // there is none).
  bool isRGBE() const;
  // Planar: the planar texture's size; cube: the baked faces' size, (resolution, resolution) before they exist.
  Vec2 renderArea() const;

  int32_t getProbeId() const { return _probeId; }
  // 0 cube, 1 planar.
  int32_t getProbeType() const { return _probeType; }
  void setProbeType(int32_t v) { _probeType = v; }
  bool needRender() const { return _needRender; }
  void setNeedRender(bool v) { _needRender = v; }
  int32_t getResolution() const { return _resolution; }
  void setResolution(int32_t resolution);
  uint32_t getClearFlag() const { return _clearFlag; }
  // Applied to the camera now, or by initialize when it has no camera yet.
  void setClearFlag(uint32_t flag);
  const gfx::Color& getBackgroundColor() const { return _backgroundColor; }
  void setBackgroundColor(const gfx::Color& color);
  // Layers the probe captures (copied to its camera).
  uint32_t getVisibility() const { return _visibility; }
  void setVisibility(uint32_t v) { _visibility = v; }
  // Half extents of the probe's box; resets the box when there is one.
  const Vec3& getSize() const { return _size; }
  void setSize(const Vec3& size);
  TextureCube* getCubemap() const { return _cubemap.get(); }
  void setCubemap(TextureCube* cubemap);

  Node* getNode() const { return _node.get(); }
  void setNode(Node* node);
  Node* getCameraNode() const { return _cameraNode.get(); }
  void setCameraNode(Node* node);
  Node* getPreviewSphere() const { return _previewSphere.get(); }
  void setPreviewSphere(Node* node);
  Node* getPreviewPlane() const { return _previewPlane.get(); }
  void setPreviewPlane(Node* node);

  // The capture box; before initialize, the node's world position with the half extents.
  geometry::AABB getBoundingBox() const;
  geometry::AABB* getBoundingBoxObject() const { return _boundingBox.get(); }
  Camera* getCamera() const { return _camera.get(); }
  void setCamera(Camera* camera);
  RenderTexture* getRealtimePlanarTexture() const { return _realtimePlanarTexture.get(); }
  const std::vector<IntrusivePtr<RenderTexture>>& getBakedCubeTextures() const { return _bakedCubeTextures; }
  // Capture targets set from outside (the pipeline tests give their own).
  void setBakedCubeTextures(const std::vector<IntrusivePtr<RenderTexture>>& textures);
  void setRealtimePlanarTexture(RenderTexture* texture);

  const Vec3& getCameraWorldPosition() const { return _cameraWorldPos; }
  const Quaternion& getCameraWorldRotation() const { return _cameraWorldRotation; }
  const Vec3& getForward() const { return _forward; }
  const Vec3& getUp() const { return _up; }

 private:
  void setCameraLens(float fov);
  void applyExposure();

  std::vector<IntrusivePtr<RenderTexture>> _bakedCubeTextures;
  IntrusivePtr<RenderTexture> _realtimePlanarTexture;
  int32_t _resolution{256};
  uint32_t _clearFlag{0};
  gfx::Color _backgroundColor{1.F, 1.F, 1.F, 1.F};
  uint32_t _visibility{0};
  int32_t _probeType{0};
  IntrusivePtr<TextureCube> _cubemap;
  Vec3 _size;
  IntrusivePtr<Camera> _camera;
  int32_t _probeId{0};
  bool _needRender{false};
  IntrusivePtr<Node> _node;
  IntrusivePtr<Node> _cameraNode;
  IntrusivePtr<Node> _previewSphere;
  IntrusivePtr<Node> _previewPlane;
  IntrusivePtr<geometry::AABB> _boundingBox;
  Vec3 _cameraWorldPos;
  Quaternion _cameraWorldRotation;
  Vec3 _forward;
  Vec3 _up;
};

}  // namespace scene
}  // namespace qn
