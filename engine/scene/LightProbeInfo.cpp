// The scene's light-probe settings record (gi::LightProbeInfo, declared with the probe data in
// gi/light-probe/LightProbe.h). It gathers positions from nodes and resets the cell caches of the scene's
// models, so its code is built with the render scene, like the other settings records the scene globals
// activate; the probe data and the spherical harmonics below it stay free of the scene.
#include "gi/light-probe/LightProbe.h"

#include <algorithm>

#include "core/scene-graph/Node.h"
#include "core/scene-graph/Scene.h"
#include "scene/Model.h"
#include "scene/RenderScene.h"

namespace qn {
namespace gi {

// ---- LightProbeInfo -----------------------------------------------------------------------------------

LightProbeInfo::LightProbeInfo() = default;
LightProbeInfo::~LightProbeInfo() = default;

void LightProbeInfo::activate(Scene* scene, LightProbes* resource) {
  _scene = scene;
  _resource = resource;
  if (resource != nullptr) resource->initialize(this);
}

#define QN_PROBE_SETTER(Name, field, type)              \
  void LightProbeInfo::set##Name(type v) {              \
    if (_##field == v) return;                          \
    _##field = v;                                       \
    if (_resource != nullptr) _resource->field = v;     \
  }
QN_PROBE_SETTER(GIScale, giScale, float)
QN_PROBE_SETTER(LightProbeSphereVolume, lightProbeSphereVolume, float)
QN_PROBE_SETTER(GISamples, giSamples, uint32_t)
QN_PROBE_SETTER(Bounces, bounces, uint32_t)
QN_PROBE_SETTER(ReduceRinging, reduceRinging, float)
QN_PROBE_SETTER(ShowProbe, showProbe, bool)
QN_PROBE_SETTER(ShowWireframe, showWireframe, bool)
QN_PROBE_SETTER(ShowConvex, showConvex, bool)
#undef QN_PROBE_SETTER

void LightProbeInfo::setData(LightProbesData* data) {
  _data = data;
  if (_resource != nullptr) _resource->setData(data);
}

bool LightProbeInfo::addNode(Node* node) {
  if (node == nullptr) return false;
  for (const auto& rec : _nodes) {
    if (rec.node == node) return false;
  }
  _nodes.push_back({node, {}});
  return true;
}

bool LightProbeInfo::removeNode(Node* node) {
  if (node == nullptr) return false;
  auto it = std::find_if(_nodes.begin(), _nodes.end(), [node](const ILightProbeNode& r) { return r.node == node; });
  if (it == _nodes.end()) return false;
  _nodes.erase(it);
  return true;
}

void LightProbeInfo::syncData(Node* node, const std::vector<Vec3>& probes) {
  for (auto& rec : _nodes) {
    if (rec.node == node) {
      rec.probes = probes;
      return;
    }
  }
}

void LightProbeInfo::update(bool updateTet) {
  if (_data == nullptr) {
    _data = new LightProbesData();
    if (_resource != nullptr) _resource->setData(_data.get());
  }
  std::vector<Vec3> points;
  for (const auto& rec : _nodes) {
    if (rec.node == nullptr) continue;
    // Only the node's translation places its probes.
    const Vec3 worldPos = rec.node->getWorldPosition();
    for (const Vec3& offset : rec.probes) points.push_back(worldPos + offset);
  }
  if (points.size() > 3) {
    _data->updateProbes(points);
    if (updateTet) {
      resetAllTetraIndices();
      _data->updateTetrahedrons();
    }
  } else {
    resetAllTetraIndices();
    _data->reset();
  }
}

void LightProbeInfo::clearSHCoefficients() {
  if (_data == nullptr) return;
  for (Vertex& probe : _data->getProbes()) probe.coefficients.clear();
  scene::RenderScene* renderScene = _scene != nullptr ? _scene->getRenderScene() : nullptr;
  if (renderScene == nullptr) return;
  for (const auto& model : renderScene->getModels()) model->clearSHUBOs();
}

void LightProbeInfo::onProbeBakeFinished() { onProbeBakingChanged(_scene); }

void LightProbeInfo::onProbeBakeCleared() {
  clearSHCoefficients();
  onProbeBakingChanged(_scene);
}

void LightProbeInfo::onProbeBakingChanged(Node* node) {
  if (node == nullptr) return;
  node->emit<Node::LightProbeBakingChanged>();
  // A copy: a listener may change the children.
  const std::vector<IntrusivePtr<Node>> children = node->getChildren();
  for (const auto& child : children) onProbeBakingChanged(child.get());
}

void LightProbeInfo::resetAllTetraIndices() {
  scene::RenderScene* renderScene = _scene != nullptr ? _scene->getRenderScene() : nullptr;
  if (renderScene == nullptr) return;
  for (const auto& model : renderScene->getModels()) model->setTetrahedronIndex(-1);
}

}  // namespace gi
}  // namespace qn
