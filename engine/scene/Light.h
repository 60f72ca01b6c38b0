#pragma once
// qn::scene::Light: the base of the render scene's lights. Each light follows a scene-graph node, carries a
// colour (optionally from a colour temperature) and a layer mask; the five kinds add their photometric
// values and bounds. Pipeline objects that key per-light state by the light's address (shadow frame
// buffers, per-light descriptor sets) register as release observers and drop that state when a light is
// destroyed or freed, so nothing outlives the light and a new light at the same address inherits nothing.
#include <cstdint>
#include <string>

#include "base/RefCounted.h"
#include "math/Vec3.h"

namespace qn {

class Node;

namespace scene {

class RenderScene;

enum class LightType : int32_t {
  DIRECTIONAL = 0,
  SPHERE = 1,
  SPOT = 2,
  POINT = 3,
  RANGED_DIRECTIONAL = 4,
  UNKNOWN = 5,
};

class Light;

// Told on the main thread when a light is destroyed or deleted; must forget every reference to it.
class LightReleaseObserver {
 public:
  virtual ~LightReleaseObserver() = default;
  virtual void onLightReleased(const Light* light) = 0;
};

class Light : public RefCounted {
 public:
  static constexpr uint32_t DEFAULT_VISIBILITY = 0xEDFFFFFFU;

  Light();
  ~Light() override;

  virtual void initialize();
  virtual void update() {}
  // Clears the name, lets go of the node and tells the release observers.
  void destroy();
  void attachToScene(RenderScene* scene) { _scene = scene; }
  void detachFromScene() { _scene = nullptr; }

  // Luminous power factor of a sphere of that size: 4 pi^2 size^2.
  static float nt2lm(float size);
  // Planckian-locus approximation in linear sRGB, neither clamped nor normalised.
  static Vec3 colorTemperatureToRGB(float kelvin);

  static void addReleaseObserver(LightReleaseObserver* observer);
  static void removeReleaseObserver(LightReleaseObserver* observer);

  LightType getType() const { return _type; }
  void setType(LightType type) { _type = type; }
  RenderScene* getScene() const { return _scene; }
  Node* getNode() const { return _node.get(); }
  void setNode(Node* node);
  const std::string& getName() const { return _name; }
  void setName(const std::string& name) { _name = name; }
  bool isUseColorTemperature() const { return _useColorTemperature; }
  void setUseColorTemperature(bool v) { _useColorTemperature = v; }
  bool isBaked() const { return _baked; }
  void setBaked(bool v) { _baked = v; }
  uint32_t getVisibility() const { return _visibility; }
  void setVisibility(uint32_t v) { _visibility = v; }
  float getColorTemperature() const { return _colorTemperature; }
  void setColorTemperature(float kelvin);
  const Vec3& getColor() const { return _color; }
  void setColor(const Vec3& c) { _color = c; }
  const Vec3& getColorTemperatureRGB() const { return _colorTemperatureRGB; }
  void setColorTemperatureRGB(const Vec3& c) { _colorTemperatureRGB = c; }

 protected:
  explicit Light(LightType type);
  // The pipeline scene data's HDR flag; HDR when no pipeline is installed (the scene data's default).
  static bool isHDR();
  // The node moved in the current frame.
  bool nodeMoved() const;
  static void notifyReleased(const Light* light);

  bool _useColorTemperature{false};
  bool _baked{false};
  LightType _type{LightType::UNKNOWN};
  uint32_t _visibility{DEFAULT_VISIBILITY};
  IntrusivePtr<Node> _node;
  RenderScene* _scene{nullptr};
  float _colorTemperature{6550.F};
  Vec3 _color{1.F, 1.F, 1.F};
  Vec3 _colorTemperatureRGB{0.F, 0.F, 0.F};
  Vec3 _forward{0.F, 0.F, -1.F};
  std::string _name;
};

}  // namespace scene
}  // namespace qn
