#pragma once
// qn::scene::ReflectionProbe: for now the part the registry and models read: the probe id, its kind, its
// node, box size and baked cube map, and enable/disable through the registry. Cameras, render textures and
// captures come with the probes' own work.
#include <cstdint>
#include <vector>

#include "base/RefCounted.h"
#include "geometry/AABB.h"
#include "math/Vec2.h"
#include "math/Vec3.h"

namespace qn {

class Node;
class RenderTexture;
class TextureCube;

namespace scene {

class Camera;

class ReflectionProbe {
 public:
  explicit ReflectionProbe(int32_t id);
  virtual ~ReflectionProbe();

  int32_t getProbeId() const { return _probeId; }
  // 0 cube, 1 planar.
  int32_t getProbeType() const { return _probeType; }
  void setProbeType(int32_t v) { _probeType = v; }
  bool needRender() const { return _needRender; }
  void setNeedRender(bool v) { _needRender = v; }
  Node* getNode() const { return _node.get(); }
  void setNode(Node* node);
  // Half extents of the probe's box.
  const Vec3& getSize() const { return _size; }
  void setSize(const Vec3& size) { _size = size; }
  TextureCube* getCubemap() const { return _cubemap.get(); }
  void setCubemap(TextureCube* cubemap);
  // The baked cube map's RGBE flag; without one, the environment is taken as RGBE-encoded.
  bool isRGBE() const;

  // Layers the probe captures (every layer but 25 and 28 unless set).
  uint32_t getVisibility() const { return _visibility; }
  void setVisibility(uint32_t v) { _visibility = v; }
  // The capture box: the node's world position with the half extents above.
  geometry::AABB getBoundingBox() const;
  // The camera the probe captures with (not owned; null until the probe's captures set one up).
  Camera* getCamera() const { return _camera; }
  void setCamera(Camera* camera) { _camera = camera; }

  // Registers with / unregisters from the process-wide registry (no duplicate check).
  void enable();
  void disable();

  // Capture targets the pipeline renders into: six baked cube faces, or the real-time planar view.
  const std::vector<IntrusivePtr<RenderTexture>>& getBakedCubeTextures() const { return _bakedCubeTextures; }
  void setBakedCubeTextures(const std::vector<IntrusivePtr<RenderTexture>>& textures);
  RenderTexture* getRealtimePlanarTexture() const { return _realtimePlanarTexture.get(); }
  void setRealtimePlanarTexture(RenderTexture* texture);
  // Width and height of a capture: the planar target's size, or the cube faces' resolution.
  Vec2 renderArea() const;
  // Turns the capture camera to a cube face (0 +x, 1 -x, 2 +y, 3 -y, 4 +z, 5 -z).
  void updateCameraDir(int32_t face);

 private:
  int32_t _probeType{0};
  int32_t _probeId{0};
  bool _needRender{false};
  Vec3 _size;
  IntrusivePtr<Node> _node;
  IntrusivePtr<TextureCube> _cubemap;
  uint32_t _visibility{0xEDFFFFFFU};
  Camera* _camera{nullptr};
  std::vector<IntrusivePtr<RenderTexture>> _bakedCubeTextures;
  IntrusivePtr<RenderTexture> _realtimePlanarTexture;
};

}  // namespace scene
}  // namespace qn
