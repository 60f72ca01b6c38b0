// Models on the recording device: initialisation, sub-model growth and reuse, bounds, the local block
// (written only when needed and only for non-instanced sub-models or planar shadows), reflection-probe
// data, macro patches with and without lightmap and scene globals, script-implemented models answering
// through events, the lighting bindings and the mended faults (gaps, no transform, missing boxes).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ModelRig.h"
#include "core/assets/Material.h"
#include "core/assets/Texture2D.h"
#include "core/assets/TextureCube.h"
#include "core/builtin/BuiltinResMgr.h"
#include "core/scene-graph/Node.h"
#include "core/scene-graph/Scene.h"
#include "core/scene-graph/SceneGlobals.h"
#include "geometry/AABB.h"
#include "math/Mat4.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXSampler.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "scene/Light.h"
#include "scene/Model.h"
#include "scene/ReflectionProbe.h"
#include "scene/RenderScene.h"
#include "scene/Shadow.h"

namespace qn {
namespace {

using scene::IMacroPatch;
using scene::Model;
using scene::SubModel;

// A one-technique effect of one pass of `program`.
IntrusivePtr<EffectAsset> effectOf(const std::string& name, const std::string& program) {
  // The technique is filled in before it goes into the effect because the braced lists copy their
  // elements: a pass added to tech afterwards would not reach the effect. The name set here is
  // also the key by which releaseModels removes the effect again.
  IntrusivePtr<EffectAsset> effect(new EffectAsset());
  effect->setName(name);
  effect->_shaders = {test::modelShader(program, program == "inst" ? 7002 : 7001, program == "inst")};
  ITechniqueInfo tech;
  IPassInfoFull pass;
  pass.program = program;
  tech.passes = {pass};
  effect->_techniques = {tech};
  return effect;
}

// offset counts bytes and count counts floats, so floatsOf(local, 144, 4) covers bytes 144 to 159.
// A range that runs past the end gives count zeros instead of a read out of bounds. An expectation
// of zeros alone therefore does not prove that the buffer is long enough.
std::vector<float> floatsOf(gfx::Buffer* buffer, uint32_t offset, uint32_t count) {
  const std::vector<uint8_t> bytes = static_cast<test::RecordingBuffer*>(buffer)->bytes();
  std::vector<float> out(count);
  if (offset + count * 4 <= bytes.size()) std::memcpy(out.data(), bytes.data() + offset, count * 4);
  return out;
}

// Comparing write counts tells a skipped write from one that repeats the same bytes, which the
// contents cannot show. The cast is unchecked, so the buffer must come from the recording device.
uint32_t updatesOf(gfx::Buffer* buffer) { return static_cast<test::RecordingBuffer*>(buffer)->updateCount(); }

// Supplies one plain and one instanced material and a single node that the models made here share.
// make() and probe() hand out raw pointers whose owners sit in the vectors below, so they stay
// valid until releaseModels and must not be deleted by a test.
class ModelTest : public test::ModelTestBase {
 protected:
  void SetUp() override {
    ModelTestBase::SetUp();
    for (auto& e : {effectOf("model-plain", "plain"), effectOf("model-inst", "inst")}) {
      // The effect is registered before its material is initialised, so that the material's passes
      // find their program by name. A pass whose program the library does not know ends up without
      // program data.
      lib->registerEffect(e);
      effects.push_back(e);
      IntrusivePtr<Material> material(new Material());
      IMaterialInfo info;
      info.effectAsset = e.get();
      // The define is what makes the second material an instanced one. The plain material leaves
      // its defines empty, which lets a test mix both kinds inside one model.
      if (e->getName() == "model-inst") info.defines = MacroRecord{{"USE_INSTANCING", MacroValue(true)}};
      material->initialize(info);
      materials.push_back(material);
    }
    // The indices follow the order of the braced list above: plain first, instanced second. Both
    // are bare pointers and dangle once materials is cleared.
    plain = materials[0].get();
    instanced = materials[1].get();
    node = new Node("model-node");
  }
  void releaseModels() override {
    // Users go before what they use: the models first, then probes and node, then the materials,
    // and the effects last. The removal by name reads the effects list, so it has to come before
    // that list is cleared.
    models.clear();
    probes.clear();
    node = nullptr;
    materials.clear();
    for (auto& e : effects) EffectAsset::remove(e->getName());
    effects.clear();
  }
  Model* make(Material* material = nullptr, uint32_t subModels = 1) {
    models.emplace_back(new Model());
    Model* m = models.back().get();
    // The same node serves as node and as transform, so moving `node` moves each model made in the
    // test. A sub-model count of 0 gives a model without any sub-model data, as the gap test
    // needs.
    m->setNode(node.get());
    m->setTransform(node.get());
    for (uint32_t i = 0; i < subModels; ++i) m->initSubModel(static_cast<int32_t>(i), subMesh.get(), material);
    return m;
  }
  // Runs the per-frame steps the render scene runs, then starts a new frame of change flags.
  static void frame(Model* m, uint32_t stamp = 1) {
    // The order matters: updateTransform refreshes the world bounds that updateOctree then hands
    // on, and the node flags are cleared last because the steps before it ask whether the node
    // moved. The default stamp stays 1 over many frames, and the tests still see writes, so a
    // write does not depend on a new stamp.
    m->updateTransform(stamp);
    m->updateUBOs(stamp);
    m->updateOctree();
    Node::resetHasChangedFlags();
  }
  // Type 0 gives a cube probe and type 1 a planar one. The probe is enabled at once, since a model
  // looks its probe up by id and treats a disabled one as absent.
  scene::ReflectionProbe* probe(int32_t id, int32_t type) {
    probes.emplace_back(new scene::ReflectionProbe(id));
    probes.back()->setProbeType(type);
    probes.back()->enable();
    return probes.back().get();
  }
  // Disables the probes when the test body is left, also when a failed ASSERT returns early. It
  // points at the vector rather than copying it, so probes made after the guard are covered too.
  struct ProbeGuard {
    std::vector<std::unique_ptr<scene::ReflectionProbe>>* probes;
    ~ProbeGuard() {
      for (auto& p : *probes) p->disable();
    }
  };

  std::vector<IntrusivePtr<EffectAsset>> effects;
  std::vector<IntrusivePtr<Material>> materials;
  Material* plain{nullptr};
  Material* instanced{nullptr};
  IntrusivePtr<Node> node;
  std::vector<IntrusivePtr<Model>> models;
  std::vector<std::unique_ptr<scene::ReflectionProbe>> probes;
};

// Life cycle ------------------------------------------------------------------------------------------------

TEST_F(ModelTest, DefaultsAndInitializeOnce) {
  // Built directly instead of through make(), so the values of the constructor can be seen before
  // initialize touches them.
  IntrusivePtr<Model> m(new Model());
  EXPECT_FALSE(m->isEnabled());
  EXPECT_FALSE(m->isInited());
  EXPECT_EQ(m->getTetrahedronIndex(), -1);
  EXPECT_EQ(m->getReflectionProbeId(), -1);
  EXPECT_TRUE(m->isWorldBoundsChanged());
  EXPECT_TRUE(m->getReceiveDirLight());
  EXPECT_TRUE(m->getBakeToReflectionProbe());
  EXPECT_EQ(m->getShadowBiasVector().z, -1.F);
  EXPECT_EQ(m->getDevice(), device);
  // Both values are set before initialize to show that it overwrites them: the flags go from 5
  // back to 0 and shadow casting from true to false. Settings made before the first initialize are
  // therefore lost.
  m->setVisFlags(5);
  m->setCastShadow(true);
  m->initialize();
  EXPECT_TRUE(m->isEnabled());
  EXPECT_TRUE(m->isReceiveShadow());
  EXPECT_FALSE(m->isCastShadow());
  EXPECT_EQ(m->getVisFlags(), 0U);
  m->setCastShadow(true);
  m->setReceiveShadow(false);
  m->initialize();  // a second call changes nothing
  EXPECT_TRUE(m->isCastShadow());
  EXPECT_FALSE(m->isReceiveShadow());
}

TEST_F(ModelTest, InitSubModelCreatesBindsAndReuses) {
  Model* m = make(plain);
  ASSERT_EQ(m->getSubModels().size(), 1U);
  SubModel* sm = m->getSubModels()[0].get();
  EXPECT_EQ(sm->getOwner(), m);
  ASSERT_NE(m->getLocalBuffer(), nullptr);
  // The 224 bytes are the world matrix (64), the matrix for normals (64), the lightmap UV vector
  // (16), the shadow and probe-id vector (16) and the probe data (64). The offsets 0, 64, 128, 144
  // and 160 used further down follow from this.
  EXPECT_EQ(m->getLocalBuffer()->getSize(), 224U);
  ASSERT_NE(m->getWorldBoundBuffer(), nullptr);
  // Two vectors of four floats: centre and half extents, as WorldBoundBlock reads them back.
  EXPECT_EQ(m->getWorldBoundBuffer()->getSize(), 32U);
  EXPECT_EQ(m->getLocalSHBuffer(), nullptr);  // no light probes
  EXPECT_EQ(sm->getDescriptorSet()->getBuffer(0), m->getLocalBuffer());
  EXPECT_EQ(sm->getPatches().size(), 3U);  // the model's patches

  m->initSubModel(0, subMesh.get(), instanced);  // the same object, re-initialised
  // Keeping the object means that a pointer to a sub-model stays good when its slot is initialised
  // again. Only its mesh, material and what depends on them change.
  EXPECT_EQ(m->getSubModels()[0].get(), sm);
  EXPECT_EQ(sm->getPass(0), (*instanced->getPasses())[0].get());
  EXPECT_EQ(sm->getInstancedWorldMatrixIndex(), 0);  // the instanced rows of "inst"

  m->setSubModelMaterial(0, plain);
  EXPECT_EQ(sm->getPass(0), (*plain->getPasses())[0].get());
  EXPECT_EQ(sm->getInstancedWorldMatrixIndex(), -1);
  // Slot 4 does not exist, as the model has one sub-model. Unlike initSubModel, these setters do
  // not grow the list, so an index past the end is ignored.
  m->setSubModelMaterial(4, plain);  // out of range: nothing
  m->setSubModelMesh(4, subMesh.get());
}

TEST_F(ModelTest, GapsLeftByInitSubModelAreSkipped) {
  Model* m = make(nullptr, 0);
  // Asking for slot 3 of an empty model grows the list to four entries, and slots 0 to 2 stay
  // null. Code that walks the sub-models has to check each pointer.
  m->initSubModel(3, subMesh.get(), plain);
  ASSERT_EQ(m->getSubModels().size(), 4U);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(m->getSubModels()[i], nullptr) << i;
  ASSERT_NE(m->getSubModels()[3], nullptr);
  // Every per-frame and forwarding step walks past the gaps.
  m->setReceiveShadow(false);
  m->setReflectionProbeType(2);
  m->onGlobalPipelineStateChanged();
  m->onGeometryChanged();
  m->updateLightingmap(nullptr, Vec4(1, 1, 0, 0));
  m->updateReflectionProbeCubemap(nullptr);
  m->updateReflectionProbePlanarMap(nullptr);
  m->setUseLightProbe(true);
  m->clearSHUBOs();
  const float tint[4] = {1, 2, 3, 4};
  m->setInstancedAttribute("a_tint", tint, sizeof(tint));
  // Index 1 is inside the list but names a gap, so a range check alone would not be enough. The
  // same holds for index 2 on the next line.
  m->setSubModelMaterial(1, plain);
  m->updateAttributesAndBinding(2);
  frame(m);
  EXPECT_EQ(m->getSubModels()[3]->getReflectionProbeType(), 2);
  // The count is three again because the light-probe patch, switched on above, takes the place of
  // the receive-shadow one. The reflection-probe and directional-light patches make up the rest,
  // and the null lightmap adds none.
  EXPECT_EQ(m->getSubModels()[3]->getPatches().size(), 3U);  // no receive-shadow patch any more
  m->destroy();
  EXPECT_TRUE(m->getSubModels().empty());
}

TEST_F(ModelTest, DestroyFreesBuffersAndSubModelsAndKeepsTheRest) {
  Model* m = make(plain);
  m->createBoundingShape(Vec3(-1, -1, -1), Vec3(1, 1, 1));
  IntrusivePtr<scene::RenderScene> rs(new scene::RenderScene());
  m->attachToScene(rs.get());
  m->setDynamicBatching(true);
  // The extra references keep the buffer and the sub-model alive past destroy, so their state can
  // be inspected afterwards: the buffer has size 0 and the sub-model has lost its input assembler.
  IntrusivePtr<gfx::Buffer> local(m->getLocalBuffer());
  IntrusivePtr<SubModel> sm(m->getSubModels()[0]);
  // Set to false first, so that the true read after destroy can only come from destroy itself. A
  // model that is set up again then writes its local block afresh.
  m->setLocalDataUpdated(false);
  m->destroy();
  EXPECT_TRUE(m->getSubModels().empty());
  EXPECT_EQ(m->getLocalBuffer(), nullptr);
  EXPECT_EQ(local->getSize(), 0U);  // destroyed
  EXPECT_EQ(sm->getInputAssembler(), nullptr);
  EXPECT_EQ(m->getWorldBounds(), nullptr);
  EXPECT_EQ(m->getModelBounds(), nullptr);
  EXPECT_EQ(m->getTransform(), nullptr);
  EXPECT_EQ(m->getNode(), nullptr);
  EXPECT_FALSE(m->isInited());
  EXPECT_TRUE(m->isLocalDataUpdated());
  EXPECT_FALSE(m->isDynamicBatching());
  EXPECT_EQ(m->getScene(), rs.get());  // the scene is the caller's business
  EXPECT_TRUE(m->isEnabled());
  m->detachFromScene();
}

// Bounds and transform --------------------------------------------------------------------------------------

TEST_F(ModelTest, BoundsFollowTheTransformAndTheOctreeSeesTheChange) {
  Model* m = make(plain);
  m->createBoundingShape(Vec3(1, 2, 3), boost::none);  // one point: nothing
  EXPECT_EQ(m->getModelBounds(), nullptr);
  m->createBoundingShape(Vec3(-1, -2, -3), Vec3(1, 2, 3));
  ASSERT_NE(m->getModelBounds(), nullptr);
  ASSERT_NE(m->getWorldBounds(), nullptr);
  // The half extents are (max - min) / 2, here (1 - -1) / 2 = 1 on x, then 2 and 3.
  EXPECT_EQ(m->getWorldBounds()->halfExtents, Vec3(1, 2, 3));

  IntrusivePtr<scene::RenderScene> rs(new scene::RenderScene());
  rs->addModel(m);
  node->setPosition(10, 0, 0);
  node->setScale(2, 2, 2);
  frame(m);
  // The model box is centred on the origin, so its centre lands on the node position, while the
  // scale of 2 turns the half extents (1, 2, 3) into (2, 4, 6).
  EXPECT_EQ(m->getWorldBounds()->center, Vec3(10, 0, 0));
  EXPECT_EQ(m->getWorldBounds()->halfExtents, Vec3(2, 4, 6));
  EXPECT_FALSE(m->isWorldBoundsChanged());  // the octree step took it

  // An unmoved node leaves the bounds alone.
  m->getWorldBounds()->center = Vec3(99, 0, 0);
  frame(m);
  EXPECT_EQ(m->getWorldBounds()->center, Vec3(99, 0, 0));
  // updateWorldBound recomputes whatever the flags say.
  m->updateWorldBound();
  EXPECT_EQ(m->getWorldBounds()->center, Vec3(10, 0, 0));
  EXPECT_TRUE(m->isWorldBoundsChanged());

  m->updateWorldBoundsForJSSkinningModel(Vec3(0, 0, 0), Vec3(2, 2, 2));
  // The box from 0 to 2 has its centre at 1. In the world that becomes 1 * 2 + 10 = 12 on x and 1
  // * 2 = 2 on y and z.
  EXPECT_EQ(m->getModelBounds()->center, Vec3(1, 1, 1));
  EXPECT_EQ(m->getWorldBounds()->center, Vec3(12, 2, 2));
  // Invalid model bounds: the skinning bounds step leaves both boxes.
  m->getModelBounds()->valid = false;
  // A box from 0 to 4 would move the centre to (2, 2, 2), so finding (1, 1, 1) afterwards shows
  // that the call left the box alone.
  m->updateWorldBoundsForJSSkinningModel(Vec3(0, 0, 0), Vec3(4, 4, 4));
  EXPECT_EQ(m->getModelBounds()->center, Vec3(1, 1, 1));
  rs->removeModel(m);
}

TEST_F(ModelTest, BoundsSettersWithoutBoxesMakeTheirOwn) {
  IntrusivePtr<Model> m(new Model());
  IntrusivePtr<geometry::AABB> box(new geometry::AABB(1, 2, 3, 4, 5, 6));
  // The world bounds take the passed box itself, while the model bounds become a separate box with
  // the same numbers. Changing `box` later would thus change the world bounds but not the model
  // bounds.
  m->setBounds(box.get());  // no model bounds yet
  EXPECT_EQ(m->getWorldBounds(), box.get());
  ASSERT_NE(m->getModelBounds(), nullptr);
  EXPECT_NE(m->getModelBounds(), box.get());
  EXPECT_EQ(m->getModelBounds()->halfExtents, Vec3(4, 5, 6));

  IntrusivePtr<Model> baked(new Model());
  baked->updateWorldBoundsForJSBakedSkinningModel(*box);  // no world bounds yet
  ASSERT_NE(baked->getWorldBounds(), nullptr);
  EXPECT_EQ(baked->getWorldBounds()->center, Vec3(1, 2, 3));
  EXPECT_TRUE(baked->isWorldBoundsChanged());

  // No sub-model was ever initialised here, so there is neither a world-bound buffer nor, after
  // this line, a box. The update has to cope with both being absent.
  m->setWorldBounds(nullptr);
  m->updateWorldBoundUBOs();  // no buffer: nothing
}

TEST_F(ModelTest, ModelWithoutTransformIsSkippedAndKeepsItsRequest) {
  Model* m = make(plain);
  m->setTransform(nullptr);
  m->createBoundingShape(Vec3(0, 0, 0), Vec3(1, 1, 1));
  const uint32_t before = updatesOf(m->getLocalBuffer());
  // The request is made while the model has no transform. The frame must neither write the block
  // nor drop the request, yet the stamp still advances to 1. Once the transform is back, the
  // pending request leads to exactly one write.
  m->invalidateLocalData();
  frame(m);
  m->updateWorldBound();
  EXPECT_EQ(updatesOf(m->getLocalBuffer()), before);
  EXPECT_TRUE(m->isLocalDataUpdated());
  EXPECT_EQ(m->getUpdateStamp(), 1U);
  m->setTransform(node.get());
  frame(m);
  EXPECT_EQ(updatesOf(m->getLocalBuffer()), before + 1);
}

// Local block -----------------------------------------------------------------------------------------------

TEST_F(ModelTest, LocalBlockIsWrittenOnlyWhenNeeded) {
  Model* m = make(plain);
  gfx::Buffer* local = m->getLocalBuffer();
  node->setPosition(1, 2, 3);
  node->setScale(2, 4, 8);
  m->setShadowBias(0.25F);
  m->setShadowNormalBias(0.5F);
  m->setReflectionProbeId(5);
  m->initLightingmap(nullptr, Vec4(0.5F, 0.5F, 0.25F, 0));
  m->attachToScene(nullptr);  // joining a scene asks for the block
  frame(m);
  ASSERT_EQ(updatesOf(local), 1U);
  // The matrix is stored column by column: the scale 2, 4, 8 lies on the diagonal and the position
  // 1, 2, 3 in the last column, floats 12 to 14. That is why other tests read the position at byte
  // 48.
  EXPECT_EQ(floatsOf(local, 0, 16),
            (std::vector<float>{2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 1, 2, 3, 1}));
  // The inverse transpose, without the translation: the scales 2, 4 and 8 become 0.5, 0.25 and
  // 0.125, and the last column stays 0, 0, 0, 1.
  EXPECT_EQ(floatsOf(local, 64, 16),
            (std::vector<float>{0.5F, 0, 0, 0, 0, 0.25F, 0, 0, 0, 0, 0.125F, 0, 0, 0, 0, 1}));
  EXPECT_EQ(floatsOf(local, 128, 4), (std::vector<float>{0.5F, 0.5F, 0.25F, 0}));
  // In order: shadow bias, normal bias, the id of the probe and the id of the blend probe. The
  // last is -1 because no blend probe was set.
  EXPECT_EQ(floatsOf(local, 144, 4), (std::vector<float>{0.25F, 0.5F, 5, -1}));

  frame(m);  // nothing moved: no write
  EXPECT_EQ(updatesOf(local), 1U);
  // This asks for a write although the node stands still, because the probe id is part of the
  // block. Without the request the shader would go on reading the old id.
  m->updateReflectionProbeId();
  frame(m);
  EXPECT_EQ(updatesOf(local), 2U);
  node->setPosition(0, 0, 0);
  frame(m);
  EXPECT_EQ(updatesOf(local), 3U);
  EXPECT_EQ(floatsOf(local, 48, 4), (std::vector<float>{0, 0, 0, 1}));
}

TEST_F(ModelTest, InstancedSubModelsTakeTheMatrixFromInstanceDataUnlessPlanarShadows) {
  Model* m = make(instanced, 2);
  gfx::Buffer* local = m->getLocalBuffer();
  node->setPosition(4, 5, 6);
  frame(m);
  // The node moved, yet nothing is written: both sub-models read their matrix from the instance
  // data, so the local block has no reader while planar shadows are off.
  EXPECT_EQ(updatesOf(local), 0U);
  for (const auto& sm : m->getSubModels()) {
    // The instance block is raw bytes, read here as floats from its start, where the world matrix
    // rows lie. Each row holds three matrix values and then one part of the position, so 4, 5 and
    // 6 stand at floats 3, 7 and 11 and not in a final column.
    const float* rows = reinterpret_cast<const float*>(sm->getInstancedAttributeBlock()->buffer.data());
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(std::vector<float>(rows, rows + 12), (std::vector<float>{1, 0, 0, 4, 0, 1, 0, 5, 0, 0, 1, 6}));
  }

  scene::Shadows* shadows = ppl->getPipelineSceneData()->getShadows();
  // Planar shadows need the matrix in the local block even when the sub-models are instanced. They
  // are switched off again below, so that the second write can only be due to the plain sub-model.
  shadows->enabled = true;
  shadows->type = 0;
  node->setPosition(7, 8, 9);
  frame(m);
  EXPECT_EQ(updatesOf(local), 1U);
  EXPECT_EQ(floatsOf(local, 48, 4), (std::vector<float>{7, 8, 9, 1}));
  shadows->enabled = false;

  // One plain sub-model among instanced ones is enough for the block.
  m->setSubModelMaterial(1, plain);
  node->setPosition(1, 1, 1);
  frame(m);
  EXPECT_EQ(updatesOf(local), 2U);
}

TEST_F(ModelTest, ReflectionProbeDataInTheLocalBlock) {
  ProbeGuard guard{&probes};
  Model* m = make(plain);
  gfx::Buffer* local = m->getLocalBuffer();
  IntrusivePtr<Node> probeNode(new Node("probe"));
  probeNode->setPosition(1, 2, 3);
  IntrusivePtr<TextureCube> cubemap(new TextureCube());
  cubemap->setMipmapLevel(7);
  cubemap->isRGBE = true;

  scene::ReflectionProbe* cube = probe(3, 0);
  cube->setNode(probeNode.get());
  cube->setSize(Vec3(4, 5, 6));
  cube->setCubemap(cubemap.get());
  m->setReflectionProbeId(3);
  m->invalidateLocalData();
  frame(m);
  // Position and a 0, then size and the mip word. That word is the number of mip levels, plus 1000
  // when the cube map is RGBE: 7 + 1000 = 1007. With isRGBE false the same cube map gives plain 7.
  EXPECT_EQ(floatsOf(local, 160, 8), (std::vector<float>{1, 2, 3, 0, 4, 5, 6, 1007}));

  cubemap->isRGBE = false;
  m->invalidateLocalData();
  frame(m);
  EXPECT_EQ(floatsOf(local, 176, 4)[3], 7.F);
  cube->setCubemap(nullptr);  // without a cube map the environment counts as RGBE
  m->invalidateLocalData();
  frame(m);
  EXPECT_EQ(floatsOf(local, 176, 4)[3], 1001.F);

  // Blending two probes; type 4 without a blend probe writes only the weight vector.
  scene::ReflectionProbe* blend = probe(8, 0);
  blend->setSize(Vec3(1, 1, 1));
  m->setReflectionProbeBlendId(8);
  m->setReflectionProbeBlendWeight(0.75F);
  m->setReflectionProbeType(3);
  m->invalidateLocalData();
  frame(m);
  // The blend probe has no node, so its position reads 0. The fourth word holds the weight,
  // followed by the size and the mip word 1 + 1000 for a probe without a cube map.
  EXPECT_EQ(floatsOf(local, 192, 8), (std::vector<float>{0, 0, 0, 0.75F, 1, 1, 1, 1001}));
  EXPECT_EQ(floatsOf(local, 144, 4)[3], 8.F);
  // No probe has the id 9, so type 4 finds nothing to blend with and the weight alone remains.
  m->setReflectionProbeBlendId(9);
  m->setReflectionProbeType(4);
  m->setReflectionProbeBlendWeight(0.5F);
  m->invalidateLocalData();
  frame(m);
  // The blend probe's size and mip words go with it.
  EXPECT_EQ(floatsOf(local, 192, 8), (std::vector<float>{0, 0, 0, 0.5F, 0, 0, 0, 0}));
  // Back to one probe: no blend words of the probe blended before.
  m->setReflectionProbeBlendId(8);
  m->setReflectionProbeType(3);
  m->invalidateLocalData();
  frame(m);
  // An ASSERT, because the check that follows means something only if the blend words were really
  // filled before: zeros after type 0 then prove that the words were cleared.
  ASSERT_EQ(floatsOf(local, 192, 8)[7], 1001.F);
  m->setReflectionProbeType(0);
  m->invalidateLocalData();
  frame(m);
  EXPECT_EQ(floatsOf(local, 192, 8), std::vector<float>(8, 0.F));

  // A planar probe: the node's up direction.
  scene::ReflectionProbe* planar = probe(4, 1);
  IntrusivePtr<Node> planeNode(new Node("plane"));
  // Turning by 90 degrees about x takes the up direction (0, 1, 0) to (0, 0, 1). The comparison
  // below allows a small error because the rotation goes through sines and cosines.
  planeNode->setEulerAngles(90, 0, 0);
  planar->setNode(planeNode.get());
  m->setReflectionProbeId(4);
  m->invalidateLocalData();
  frame(m);
  const std::vector<float> data = floatsOf(local, 160, 8);
  EXPECT_NEAR(data[0], 0, 1e-6);
  EXPECT_NEAR(data[1], 0, 1e-6);
  EXPECT_NEAR(data[2], 1, 1e-6);
  EXPECT_EQ(std::vector<float>(data.begin() + 3, data.end()), (std::vector<float>{1, 1, 0, 0, 1}));

  // The probe disabled, then an id no probe has: the probe words read zero, not the last probe's data.
  m->setReflectionProbeBlendId(8);
  m->setReflectionProbeType(3);
  for (int step = 0; step < 2; ++step) {
    SCOPED_TRACE(step);
    if (step == 0) {
      planar->disable();
    } else {
      planar->enable();
      m->setReflectionProbeId(77);
    }
    m->invalidateLocalData();
    frame(m);
    EXPECT_EQ(floatsOf(local, 160, 16), std::vector<float>(16, 0.F));
  }
}

// Macro patches ---------------------------------------------------------------------------------------------

std::vector<std::string> describe(const std::vector<IMacroPatch>& patches) {
  // Turns each patch into "name=value", so that a failed comparison prints readable text. Booleans
  // become true or false and integers their digits; a value of another kind leaves the part after
  // the equals sign empty.
  std::vector<std::string> out;
  for (const auto& p : patches) {
    std::string v;
    if (const bool* b = boost::variant2::get_if<bool>(&p.value)) v = *b ? "true" : "false";
    if (const int32_t* i = boost::variant2::get_if<int32_t>(&p.value)) v = std::to_string(*i);
    out.push_back(p.name + "=" + v);
  }
  return out;
}

TEST_F(ModelTest, MacroPatchesFollowTheFlagsLightmapAndSceneGlobals) {
  IntrusivePtr<Scene> sceneNode(new Scene("patches"));
  sceneNode->updateScene();
  IntrusivePtr<SceneGlobals> globals(new SceneGlobals());
  sceneNode->setSceneGlobals(globals.get());
  IntrusivePtr<Texture2D> lightmap(new Texture2D());

  struct Case {
    const char* label;
    bool receiveShadow, lightProbe, dirLight, lightmap, inScene, stationary, highp;
    int32_t probeType;
    std::vector<std::string> expected;
  };
  // The expected lists also fix the order of the patches. In the second case the globals ask for
  // stationary and highp, but the model has no node and so cannot reach them: the lightmap value
  // stays 1 and no version patch appears. In the third case the model is in the scene, which gives
  // 2 and the version patch.
  const std::vector<Case> cases = {
      {"defaults", true, false, true, false, false, false, false, 0,
       {"QN_RECEIVE_SHADOW=true", "QN_USE_REFLECTION_PROBE=0", "QN_DISABLE_DIRECTIONAL_LIGHT=false"}},
      {"lightmap, no node", true, false, true, true, false, true, true, 0,
       {"QN_RECEIVE_SHADOW=true", "QN_USE_REFLECTION_PROBE=0", "QN_USE_LIGHTMAP=1",
        "QN_DISABLE_DIRECTIONAL_LIGHT=false"}},
      {"stationary, highp", false, true, false, true, true, true, true, 3,
       {"QN_USE_LIGHT_PROBE=true", "QN_USE_REFLECTION_PROBE=3", "QN_USE_LIGHTMAP=2", "QN_LIGHT_MAP_VERSION=2",
        "QN_DISABLE_DIRECTIONAL_LIGHT=true"}},
      {"static in a scene", true, false, true, true, true, false, false, 0,
       {"QN_RECEIVE_SHADOW=true", "QN_USE_REFLECTION_PROBE=0", "QN_USE_LIGHTMAP=1",
        "QN_DISABLE_DIRECTIONAL_LIGHT=false"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new model for each case keeps flags and lightmap from leaking into the next one. The
    // globals are shared, so both of them are set on every turn.
    IntrusivePtr<Model> m(new Model());
    m->initialize();
    IntrusivePtr<Node> n(new Node("n"));
    if (c.inScene) {
      sceneNode->addChild(n.get());
      m->setNode(n.get());
    }
    globals->setBakedWithStationaryMainLight(c.stationary);
    globals->setBakedWithHighpLightmap(c.highp);
    m->setReceiveShadow(c.receiveShadow);
    m->setUseLightProbe(c.lightProbe);
    m->setReceiveDirLight(c.dirLight);
    m->setReflectionProbeType(c.probeType);
    if (c.lightmap) m->initLightingmap(lightmap.get(), Vec4());
    EXPECT_EQ(describe(m->getMacroPatches(0)), c.expected);
    if (c.inScene) sceneNode->removeChild(n.get());
  }
}

TEST_F(ModelTest, FlagSettersReachTheSubModelsPatches) {
  Model* m = make(plain, 2);
  m->setReceiveShadow(false);
  m->setReceiveDirLight(false);
  for (const auto& sm : m->getSubModels()) {
    // The sub-model lists its patches by name, so the directional-light patch comes before the
    // probe patch, although getMacroPatches returns them the other way round. The index 1 used
    // below relies on this order.
    EXPECT_EQ(describe(sm->getPatches()),
              (std::vector<std::string>{"QN_DISABLE_DIRECTIONAL_LIGHT=true", "QN_USE_REFLECTION_PROBE=0"}));
  }
  m->setReflectionProbeType(2);
  EXPECT_EQ(m->getSubModels()[1]->getReflectionProbeType(), 2);
  EXPECT_EQ(describe(m->getSubModels()[1]->getPatches())[1], "QN_USE_REFLECTION_PROBE=2");
}

// Script-implemented models ---------------------------------------------------------------------------------

TEST_F(ModelTest, ScriptModelsAnswerThroughEvents) {
  Model* m = make(plain);
  // The type is set after make(), so the first sub-model was still set up by the native code. From
  // here on the model raises events in place of its own work.
  m->setType(3);
  EXPECT_TRUE(m->isModelImplementedInJS());
  std::vector<std::string> heard;
  bool callNative = false;
  m->on<Model::UpdateTransform>([&](Model* target, uint32_t stamp) {
    heard.push_back("transform " + std::to_string(stamp));
    if (callNative) {
      // Plays a script that calls back into the native body. Without the flag, updateTransform
      // would raise the same event again and never come to an end.
      target->setCalledFromJS(true);
      target->updateTransform(stamp);
    }
  });
  m->on<Model::UpdateUBO>([&](Model* target, uint32_t stamp) {
    heard.push_back("ubo " + std::to_string(stamp));
    if (callNative) {
      target->setCalledFromJS(true);
      target->updateUBOs(stamp);
    }
  });
  m->on<Model::GetMacroPatches>([&](Model*, uint32_t index, std::vector<IMacroPatch>* out) {
    heard.push_back("patches " + std::to_string(index));
    out->push_back({"QN_SCRIPTED", MacroValue(true)});
  });
  m->on<Model::UpdateLocalDescriptors>([&](Model*, int32_t index, gfx::DescriptorSet* set) {
    heard.push_back("local " + std::to_string(index) + (set != nullptr ? " set" : ""));
  });
  m->on<Model::UpdateLocalSHDescriptor>([&](Model*, int32_t index, gfx::DescriptorSet*) {
    heard.push_back("sh " + std::to_string(index));
  });
  m->on<Model::UpdateInstancedAttributes>([&](Model*, std::vector<gfx::Attribute>& attributes, SubModel* sm) {
    heard.push_back("attributes " + std::to_string(attributes.size()) + (sm != nullptr ? " sub" : ""));
  });

  gfx::Buffer* local = m->getLocalBuffer();
  node->setPosition(3, 0, 0);
  frame(m, 7);
  EXPECT_EQ(heard, (std::vector<std::string>{"transform 7", "ubo 7"}));
  // The handlers only recorded their calls, so neither the block nor the stamp changed. Raising
  // the event does not count as doing the work.
  EXPECT_EQ(updatesOf(local), 0U);  // no native work
  EXPECT_EQ(m->getUpdateStamp(), 0U);
  EXPECT_FALSE(m->isCalledFromJS());

  heard.clear();
  callNative = true;
  frame(m, 8);
  EXPECT_EQ(heard, (std::vector<std::string>{"transform 8", "ubo 8"}));
  EXPECT_EQ(m->getUpdateStamp(), 8U);
  EXPECT_EQ(updatesOf(local), 1U);
  EXPECT_EQ(floatsOf(local, 48, 4), (std::vector<float>{3, 0, 0, 1}));
  EXPECT_FALSE(m->isCalledFromJS());  // reset once the event was handled

  heard.clear();
  m->initSubModel(1, subMesh.get(), plain);
  // The order is part of what is checked: patches first, then the local and SH descriptors, then
  // the instanced attributes. The " set" and " sub" endings confirm that the handlers got real
  // objects.
  EXPECT_EQ(heard, (std::vector<std::string>{"patches 1", "local 1 set", "sh 1", "attributes 1 sub"}));
  EXPECT_EQ(describe(m->getSubModels()[1]->getPatches()), (std::vector<std::string>{"QN_SCRIPTED=true"}));

  // The native body runs while the flag is set and leaves it set.
  m->setCalledFromJS(true);
  EXPECT_EQ(m->getMacroPatches(0).size(), 3U);
  EXPECT_TRUE(m->isCalledFromJS());
  m->setCalledFromJS(false);
  IntrusivePtr<Model> silent(new Model());
  silent->setType(4);
  // Without a handler the answer is an empty list. It does not fall back to the three native
  // patches.
  EXPECT_TRUE(silent->getMacroPatches(0).empty());  // nobody answered
}

// Lighting bindings -----------------------------------------------------------------------------------------

TEST_F(ModelTest, LightmapAndProbeTexturesAreBoundOnEverySubModel) {
  Model* m = make(plain, 2);
  auto* empty = dynamic_cast<TextureBase*>(builtins->getAsset("empty-texture"));
  auto* cube = dynamic_cast<TextureBase*>(builtins->getAsset("default-cube-texture"));
  ASSERT_NE(empty, nullptr);
  ASSERT_NE(cube, nullptr);
  m->setLocalDataUpdated(false);
  // The UV vector is kept and the block requested even though the texture is null. getLightmap
  // goes on returning null, while the descriptor sets get the empty texture, so that the binding
  // is never left open.
  m->updateLightingmap(nullptr, Vec4(1, 2, 3, 4));
  EXPECT_TRUE(m->isLocalDataUpdated());
  EXPECT_EQ(m->getLightmap(), nullptr);
  EXPECT_EQ(m->getLightmapUVParam(), Vec4(1, 2, 3, 4));
  m->updateReflectionProbeCubemap(nullptr);
  m->updateReflectionProbePlanarMap(nullptr);
  for (const auto& sm : m->getSubModels()) {
    gfx::DescriptorSet* set = sm->getDescriptorSet();
    EXPECT_EQ(set->getTexture(11), empty->getGFXTexture());
    ASSERT_NE(set->getSampler(11), nullptr);
    EXPECT_EQ(set->getSampler(11)->getInfo().mipFilter, gfx::Filter::NONE);
    EXPECT_EQ(set->getSampler(11)->getInfo().addressU, gfx::Address::CLAMP);
    EXPECT_EQ(set->getTexture(15), cube->getGFXTexture());
    EXPECT_EQ(set->getTexture(16), empty->getGFXTexture());
  }
  EXPECT_EQ(describe(m->getMacroPatches(0)).size(), 3U);  // a null lightmap adds no patch
}

TEST_F(ModelTest, LightProbeResourcesAndClearedSH) {
  Model* m = make(plain);
  m->clearSHUBOs();  // never used light probes: nothing
  EXPECT_TRUE(m->getLocalSHData().empty());
  EXPECT_FALSE(m->showTetrahedron());
  m->setUseLightProbe(true);
  // Initialised once more with the flag set, since this is the case in which the sub-model gets
  // the SH block at binding 6.
  m->initSubModel(0, subMesh.get(), plain);
  ASSERT_NE(m->getLocalSHBuffer(), nullptr);
  // 28 floats of 4 bytes make 112 bytes.
  EXPECT_EQ(m->getLocalSHBuffer()->getSize(), 112U);
  EXPECT_EQ(m->getLocalSHData().length(), 28U);
  EXPECT_EQ(m->getSubModels()[0]->getDescriptorSet()->getBuffer(6), m->getLocalSHBuffer());
  // The 9 is a marker in the host copy. clearSHUBOs has to zero that copy and also upload it,
  // which the single recorded write and the 28 zeros confirm.
  m->getLocalSHData().set(3, 9.F);
  m->clearSHUBOs();
  EXPECT_EQ(m->getLocalSHData().get(3), 0.F);
  EXPECT_EQ(updatesOf(m->getLocalSHBuffer()), 1U);
  EXPECT_EQ(floatsOf(m->getLocalSHBuffer(), 0, 28), std::vector<float>(28, 0.F));
}

TEST_F(ModelTest, WorldBoundBlock) {
  Model* m = make(plain);
  m->updateWorldBoundUBOs();
  // Without a box the block falls back to centre 0 and half extents 1. The fourth words are 0 and
  // 1 in both cases, with or without a box.
  EXPECT_EQ(floatsOf(m->getWorldBoundBuffer(), 0, 8), (std::vector<float>{0, 0, 0, 0, 1, 1, 1, 1}));
  m->createBoundingShape(Vec3(0, 0, 0), Vec3(2, 4, 6));
  m->updateWorldBoundUBOs();
  // The box from 0 to (2, 4, 6) has its centre and its half extents both at (1, 2, 3).
  EXPECT_EQ(floatsOf(m->getWorldBoundBuffer(), 0, 8), (std::vector<float>{1, 2, 3, 0, 1, 2, 3, 1}));
}

}  // namespace
}  // namespace qn
