#pragma once
// Fixture of the queue tests: models of our own two-pass effects (a "default" pass and a second pass of a
// given phase, plain or instanced), placed by world box on a node layer, a camera on the main window of a
// render scene, and punctual lights on nodes of their own. The root's classic pipeline (recording) provides
// the scene data, the global descriptor sets and the uniform writer.
#include <memory>
#include <string>
#include <vector>

#include "ModelRig.h"
#include "core/assets/Material.h"
#include "core/scene-graph/Node.h"
#include "geometry/AABB.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "scene/Camera.h"
#include "scene/Model.h"
#include "scene/PointLight.h"
#include "scene/RangedDirectionalLight.h"
#include "scene/RenderScene.h"
#include "scene/RenderWindow.h"
#include "scene/SphereLight.h"
#include "scene/SpotLight.h"

namespace qn {
namespace test {

class QueueTestBase : public ModelTestBase {
 protected:
  void SetUp() override {
    ModelTestBase::SetUp();
    scene = rig->root->createScene(scene::IRenderSceneInfo{"queues"});
    camera = rig->root->createCamera();
    scene::ICameraInfo info;
    info.projection = scene::CameraProjection::PERSPECTIVE;
    info.name = "queue-camera";
    info.node = new Node("queue-camera");
    info.window = rig->root->getMainWindow();
    camera->initialize(info);
    camera->attachToScene(scene);
    camera->getNode()->setWorldPosition(Vec3(0.F, 0.F, 20.F));
    camera->update(true);
  }
  void releaseModels() override {
    models.clear();
    lights.clear();
    nodes.clear();
    materials.clear();
    for (auto& e : effects) EffectAsset::remove(e->getName());
    effects.clear();
    if (camera) camera->detachFromScene();
    camera = nullptr;
    if (scene) rig->root->destroyScene(scene);
    scene = nullptr;
  }
  pipeline::PipelineSceneData* sceneData() const { return ppl->getPipelineSceneData(); }

  // A material of an effect whose pass 0 is "default" and pass 1 has `phase`; instanced passes use "inst".
  Material* material(const std::string& phase, bool instanced = false, bool blendFirst = false) {
    static int made = 0;  // names stay unique across the tests of the process
    const std::string name = "queue-" + phase + (instanced ? "-inst" : "") + (blendFirst ? "-blend" : "") + "-" +
                             std::to_string(++made);
    const std::string program = instanced ? "inst" : "plain";
    IntrusivePtr<EffectAsset> effect(new EffectAsset());
    effect->setName(name);
    effect->_shaders = {modelShader(program, instanced ? 7002 : 7001, instanced)};
    ITechniqueInfo tech;
    IPassInfoFull first;
    first.program = program;
    if (blendFirst) {
      BlendStateInfo blend;
      BlendTargetInfo target;
      target.blend = true;
      blend.targets = std::vector<BlendTargetInfo>{target};
      first.blendState = blend;
    }
    IPassInfoFull second;
    second.program = program;
    second.phase = phase;
    tech.passes = {first, second};
    effect->_techniques = {tech};
    lib->registerEffect(effect);
    effects.push_back(effect);
    IntrusivePtr<Material> m(new Material());
    IMaterialInfo info;
    info.effectAsset = effect.get();
    if (instanced) info.defines = MacroRecord{{"USE_INSTANCING", MacroValue(true)}};
    m->initialize(info);
    materials.push_back(m);
    return m.get();
  }
  // A model of one sub-model per material, its world box at centre with half extents (none when half is
  // 0), on `layer`.
  scene::Model* model(const std::vector<Material*>& mats, const Vec3& center, float half = 1.F, uint32_t layer = 1) {
    IntrusivePtr<scene::Model> m(new scene::Model());
    m->initialize();
    IntrusivePtr<Node> node(new Node("queue-model"));
    node->setLayer(layer);
    node->setWorldPosition(center);
    nodes.push_back(node);
    m->setNode(node.get());
    m->setTransform(node.get());
    for (size_t i = 0; i < mats.size(); ++i) m->initSubModel(static_cast<int32_t>(i), subMesh.get(), mats[i]);
    if (half > 0.F) {
      m->createBoundingShape(Vec3(-half, -half, -half), Vec3(half, half, half));
      m->getWorldBounds()->set(center, Vec3(half, half, half));
    }
    models.push_back(m);
    return m.get();
  }
  template <typename L>
  L* light(const Vec3& position, float range = 5.F) {
    IntrusivePtr<L> l(new L());
    l->initialize();
    IntrusivePtr<Node> node(new Node("queue-light"));
    node->setWorldPosition(position);
    nodes.push_back(node);
    l->setNode(node.get());
    l->setRange(range);
    l->update();
    lights.push_back(l.get());
    return l.get();
  }
  // Command-buffer calls recorded since the log was last cleared, without the buffer's label.
  std::vector<std::string> commands() const {
    std::vector<std::string> out;
    for (const auto& l : device->log()->linesStartingWith("cb")) out.push_back(l.substr(l.find('.') + 1));
    return out;
  }
  static size_t count(const std::vector<std::string>& lines, const std::string& prefix) {
    size_t n = 0;
    for (const auto& l : lines) n += l.rfind(prefix, 0) == 0;
    return n;
  }

  scene::RenderScene* scene{nullptr};
  IntrusivePtr<scene::Camera> camera;
  std::vector<IntrusivePtr<EffectAsset>> effects;
  std::vector<IntrusivePtr<Material>> materials;
  std::vector<IntrusivePtr<scene::Model>> models;
  std::vector<IntrusivePtr<scene::Light>> lights;
  std::vector<IntrusivePtr<Node>> nodes;
};

}  // namespace test
}  // namespace qn
