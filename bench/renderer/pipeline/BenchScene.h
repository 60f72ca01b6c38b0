#pragma once
// What the pipeline benchmarks build alike: the root they stand on, an effect of one pass (blended on request)
// and models of a unit box scattered through a scene.
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "SceneGraphRig.h"
#include "bindings/jswrapper/SeApi.h"
#include "core/builtin/BuiltinResMgr.h"
#include "renderer/core/ProgramLib.h"
#include "renderer/pipeline/GlobalDSManager.h"

#include "base/RefCounted.h"
#include "core/assets/EffectAsset.h"
#include "core/assets/Material.h"
#include "core/assets/RenderingSubMesh.h"
#include "core/scene-graph/Node.h"
#include "geometry/AABB.h"
#include "math/Vec3.h"
#include "scene/Camera.h"
#include "scene/Model.h"
#include "scene/RenderScene.h"
#include "scene/RenderWindow.h"

namespace qn {
namespace bench {

// The script engine started, a root on the recording device with one window, the program library and the
// built-in resources. Members declared after these in a derived rig go first at its end.
struct BenchRoot {
  BenchRoot(uint32_t width, uint32_t height) {
    engine = se::ScriptEngine::getInstance();
    if (engine == nullptr) engine = new se::ScriptEngine();
    engine->start();
    scope = std::make_unique<se::HandleScopeGuard>();
    pipeline::GlobalDSManager::setDescriptorSetLayout();
    gfx::DeviceCaps caps = test::RootRig::defaultCaps();
    caps.maxFragmentUniformVectors = 1024;
    rig = std::make_unique<test::RootRig>(std::vector<test::RootRig::WindowSpec>{{1, width, height}}, caps);
    lib = std::make_unique<ProgramLib>();
    builtins = std::make_unique<BuiltinResMgr>();
    builtins->initBuiltinRes();
  }

  se::ScriptEngine* engine{nullptr};
  std::unique_ptr<se::HandleScopeGuard> scope;
  std::unique_ptr<test::RootRig> rig;
  std::unique_ptr<ProgramLib> lib;
  std::unique_ptr<BuiltinResMgr> builtins;
};

inline IntrusivePtr<EffectAsset> onePassEffect(const char* name, const char* program, const IShaderInfo& shader,
                                               bool blend) {
  IntrusivePtr<EffectAsset> effect(new EffectAsset());
  effect->setName(name);
  effect->_shaders = {shader};
  ITechniqueInfo tech;
  IPassInfoFull pass;
  pass.program = program;
  if (blend) {
    BlendStateInfo state;
    BlendTargetInfo target;
    target.blend = true;
    state.targets = std::vector<BlendTargetInfo>{target};
    pass.blendState = state;
  }
  tech.passes = {pass};
  effect->_techniques = {tech};
  return effect;
}

// A model of a unit box at p drawing subMesh with material, added to scene; the lists keep it and its node.
inline scene::Model* addBoxModel(scene::RenderScene* scene, RenderingSubMesh* subMesh, Material* material,
                                 const Vec3& p, std::vector<IntrusivePtr<Node>>& nodes,
                                 std::vector<IntrusivePtr<scene::Model>>& models) {
  IntrusivePtr<scene::Model> m(new scene::Model());
  m->initialize();
  IntrusivePtr<Node> node(new Node("bench-model"));
  node->setWorldPosition(p);
  m->setNode(node.get());
  m->setTransform(node.get());
  m->initSubModel(0, subMesh, material);
  m->createBoundingShape(Vec3(-1.F, -1.F, -1.F), Vec3(1.F, 1.F, 1.F));
  m->getWorldBounds()->set(p, Vec3(1.F, 1.F, 1.F));
  scene->addModel(m.get());
  nodes.push_back(node);
  models.push_back(m);
  return m.get();
}


// The lit program of the forward-frame benchmarks: a local block and a material colour. The render-graph form
// adds its descriptors (local, then material).
inline IShaderInfo litShader(bool forGraph) {
  IShaderInfo s;
  s.name = "bench-lit";
  s.hash = 7401;
  s.glsl4.vert = "void main() {}";
  s.glsl4.frag = "void main() {}";
  s.builtins.locals.blocks = {{"QNLocal", {}}};
  s.attributes = {{"a_position", gfx::Format::RGB32F, false, 0, false, 0, {}}};
  IBlockInfo constants;
  constants.binding = 0;
  constants.name = "Constants";
  constants.members = {{"mainColor", gfx::Type::FLOAT4, 1}};
  constants.stageFlags = gfx::ShaderStageFlagBit::FRAGMENT;
  s.blocks = {constants};
  if (forGraph) {
    IDescriptorInfo local;
    local.rate = 0;
    IBlockInfo qnLocal;
    qnLocal.binding = 0;
    qnLocal.name = "QNLocal";
    qnLocal.members = {{"qn_matWorld", gfx::Type::MAT4, 1}, {"qn_matWorldIT", gfx::Type::MAT4, 1}};
    qnLocal.stageFlags = gfx::ShaderStageFlagBit::VERTEX;
    local.blocks = {qnLocal};
    IDescriptorInfo material;
    material.rate = 1;
    material.blocks = {constants};
    s.descriptors = {local, material};
  }
  return s;
}

inline IntrusivePtr<EffectAsset> litEffect(const char* name, bool blend, bool forGraph) {
  return onePassEffect(name, "bench-lit", litShader(forGraph), blend);
}

inline IntrusivePtr<Material> litMaterial(EffectAsset* e, float r) {
  IntrusivePtr<Material> m(new Material());
  IMaterialInfo info;
  info.effectAsset = e;
  m->initialize(info);
  m->setPropertyVec4("mainColor", Vec4(r, 0.5F, 0.25F, 1.F));
  return m;
}

// n boxes scattered through a 120-unit cube (one in four blended: materials[1], else materials[0]), the same
// positions for every caller.
inline bool blendedModel(size_t i) { return i % 4 == 3; }
inline void scatterBoxModels(scene::RenderScene* scene, RenderingSubMesh* subMesh, Material* const materials[2],
                             int n, std::vector<IntrusivePtr<Node>>& nodes,
                             std::vector<IntrusivePtr<scene::Model>>& models) {
  std::mt19937 rng(44);
  std::uniform_real_distribution<float> pos(-60.F, 60.F);
  for (int i = 0; i < n; ++i) {
    const Vec3 p(pos(rng), pos(rng), pos(rng));
    addBoxModel(scene, subMesh, materials[blendedModel(static_cast<size_t>(i)) ? 1 : 0], p, nodes, models);
  }
}

// The scattered field seen whole by `camera` on `window` (clearing everything, every layer), the scene updated.
inline void viewWholeField(scene::Camera* camera, scene::RenderScene* scene, scene::RenderWindow* window) {
  scene::ICameraInfo info;
  info.projection = scene::CameraProjection::PERSPECTIVE;
  info.name = "bench-camera";
  info.node = new Node("bench-camera");
  info.window = window;
  camera->initialize(info);
  camera->attachToScene(scene);
  camera->setClearFlag(7);
  camera->setVisibility(0xFFFFFFFFU);
  // Far enough back that every model is in view.
  camera->getNode()->setWorldPosition(Vec3(0.F, 0.F, 200.F));
  camera->update(true);
  scene->update(1);
}

}  // namespace bench
}  // namespace qn
