// A planar reflection probe handing its texture to the models it covers: enabled models of the planar kind
// whose layer lies in the probe's visibility (or whose visibility flags share a bit with it) and whose world
// box meets the probe's box get the planar map at local binding 16; the others keep the empty texture.
#include <gtest/gtest.h>

#include "ModelRig.h"
#include "core/assets/Material.h"
#include "core/assets/RenderTexture.h"
#include "core/scene-graph/Node.h"
#include "geometry/AABB.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "scene/Model.h"
#include "scene/ReflectionProbe.h"
#include "scene/RenderScene.h"

namespace qn {
namespace {

using scene::Model;

// Each case in the table becomes a model standing in one scene, and a probe is then asked to hand
// its planar map to the models it covers. The fixture builds the shared parts once: a one-pass
// effect, its material and the scene. add() turns a case into a model with one sub-model, and
// planarMapOf() reads back what that sub-model has bound. The test reads the binding before and
// after the probe's update, so a model that is passed over must show the very texture it had at
// first.
class PlanarProbeModelTest : public test::ModelTestBase {
 protected:
  void SetUp() override {
    ModelTestBase::SetUp();
    effect = new EffectAsset();
    effect->setName("planar-plain");
    effect->_shaders = {test::modelShader("plain", 7001, false)};
    ITechniqueInfo tech;
    IPassInfoFull pass;
    pass.program = "plain";
    tech.passes = {pass};
    effect->_techniques = {tech};
    lib->registerEffect(effect);
    material = new Material();
    IMaterialInfo info;
    info.effectAsset = effect.get();
    material->initialize(info);
    renderScene = rig->root->createScene({"planar"});
  }
  // Models leave the scene before their references are dropped, and the scene goes before the
  // material and effect its models drew with. The effect's name is read while the effect is still
  // held.
  void releaseModels() override {
    for (auto& m : models) renderScene->removeModel(m.get());
    models.clear();
    renderScene = nullptr;
    material = nullptr;
    if (effect) EffectAsset::remove(effect->getName());
    effect = nullptr;
  }
  Model* add(const Vec3& centre, int32_t probeKind, uint32_t layer, uint32_t visFlags, bool enabled) {
    IntrusivePtr<Node> node(new Node("m"));
    node->setLayer(layer);
    models.emplace_back(new Model());
    // The raw pointer stays good because the models list holds the reference until
    // releaseModels().
    Model* m = models.back().get();
    m->setNode(node.get());
    m->setTransform(node.get());
    m->initSubModel(0, subMesh.get(), material.get());
    m->setReflectionProbeType(probeKind);
    m->setVisFlags(visFlags);
    m->setEnabled(enabled);
    // Half extents of 0.5 make a box one unit wide: a centre at x = 2.5 spans 2 to 3, and one at x
    // = 4 spans 3.5 to 4.5.
    IntrusivePtr<geometry::AABB> box(new geometry::AABB(centre.x, centre.y, centre.z, 0.5F, 0.5F, 0.5F));
    m->setWorldBounds(box.get());
    renderScene->addModel(m);
    // Set again so that the case's flag is what stands once the model has joined the scene.
    m->setEnabled(enabled);
    return m;
  }
  static gfx::Texture* planarMapOf(Model* m) { return m->getSubModels()[0]->getDescriptorSet()->getTexture(16); }

  IntrusivePtr<EffectAsset> effect;
  IntrusivePtr<Material> material;
  IntrusivePtr<scene::RenderScene> renderScene;
  std::vector<IntrusivePtr<Model>> models;
};

TEST_F(PlanarProbeModelTest, OnlyCoveredPlanarModelsGetTheTexture) {
  IntrusivePtr<Node> probeNode(new Node("probe"));
  IntrusivePtr<Node> cameraNode(new Node("probe-camera"));
  scene::ReflectionProbe probe(4);
  probe.setVisibility(0x3U);
  probe.setSize(Vec3(2.F, 2.F, 2.F));
  probe.initialize(probeNode.get(), cameraNode.get());
  ASSERT_NE(probe.getRealtimePlanarTexture(), nullptr);
  gfx::Texture* planar = probe.getRealtimePlanarTexture()->getGFXTexture();
  ASSERT_NE(planar, nullptr);

  // With visibility 0x3, layers 0x1 and 0x2 lie within it. Layer 0x5 shares bit 0x1 but also has
  // 0x4, so it counts as outside; sharing a bit is enough for visFlags alone, where 0x2 matches
  // and 0x8 does not.
  struct Case {
    const char* name;
    Vec3 centre;
    int32_t kind;
    uint32_t layer;
    uint32_t visFlags;
    bool enabled;
    bool gets;
  } cases[] = {
      {"planar, inside, layer within", {1, 0, 0}, 2, 0x1, 0, true, true},
      {"box touching the probe's face", {2.5F, 0, 0}, 2, 0x2, 0, true, true},
      {"outside the box", {4, 0, 0}, 2, 0x1, 0, true, false},
      {"cube kind", {0, 0, 0}, 1, 0x1, 0, true, false},
      {"disabled", {0, 0, 0}, 2, 0x1, 0, false, false},
      {"layer outside, no shared flag", {0, 0, 0}, 2, 0x5, 0x8, true, false},
      {"layer outside, a shared visibility flag", {0, 0, 0}, 2, 0x5, 0x2, true, true},
  };
  std::vector<Model*> made;
  for (const auto& c : cases) made.push_back(add(c.centre, c.kind, c.layer, c.visFlags, c.enabled));
  // Read before the update, so the test needs no assumption about which texture an uncovered model
  // starts with.
  std::vector<gfx::Texture*> before;
  for (Model* m : made) before.push_back(planarMapOf(m));
  probe.updatePlanarTexture(renderScene.get());
  for (size_t i = 0; i < made.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    if (cases[i].gets) {
      EXPECT_EQ(planarMapOf(made[i]), planar);
    } else {
      EXPECT_EQ(planarMapOf(made[i]), before[i]);
      EXPECT_NE(planarMapOf(made[i]), planar);
    }
  }
  probe.updatePlanarTexture(nullptr);  // nothing
  probe.destroy();
}

}  // namespace
}  // namespace qn
