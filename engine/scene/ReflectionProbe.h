#pragma once
// qn::scene::ReflectionProbe: for now the part the registry and models read: the probe id, its kind, its
// node, box size and baked cube map, and enable/disable through the registry. Cameras, render textures and
// captures come with the probes' own work.
#include <cstdint>

#include "base/RefCounted.h"
#include "math/Vec3.h"

namespace qn {

class Node;
class TextureCube;

namespace scene {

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

  // Registers with / unregisters from the process-wide registry (no duplicate check).
  void enable();
  void disable();

 private:
  int32_t _probeType{0};
  int32_t _probeId{0};
  bool _needRender{false};
  Vec3 _size;
  IntrusivePtr<Node> _node;
  IntrusivePtr<TextureCube> _cubemap;
};

}  // namespace scene
}  // namespace qn
