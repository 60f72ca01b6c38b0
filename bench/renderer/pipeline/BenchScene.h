#pragma once
// What the pipeline benchmarks build alike: the root they stand on, an effect of one pass (blended on request)
// and models of a unit box scattered through a scene.
#include <cstdint>
#include <memory>
#include <vector>

#include "SceneTestSupport.h"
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
#include "scene/Model.h"
#include "scene/RenderScene.h"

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

}  // namespace bench
}  // namespace qn
