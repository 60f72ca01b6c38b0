// Skinned models on sub-models with real passes: the baked skinning model (frame selection and rounding from
// the animation block, the instanced frame attribute, dirty uploads, per-frame bounds once uploaded, the joint
// texture and blocks bound per sub-model, the steps skipped when their data is missing) and the skinning
// model's warning for a sub-model whose pass batches by instancing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "3d/assets/Mesh.h"
#include "3d/assets/Skeleton.h"
#include "3d/models/BakedSkinningModel.h"
#include "3d/models/SkinningModel.h"
#include "bindings/jswrapper/SeApi.h"
#include "ModelRig.h"
#include "core/assets/Material.h"
#include "core/scene-graph/Node.h"
#include "geometry/AABB.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXSampler.h"
#include "renderer/gfx-base/GFXTexture.h"
#include "renderer/pipeline/Define.h"
#include "support/LogCapture.h"

namespace qn {
namespace {

// The tests drive baked skinning models by hand through the calls script would make, then read the
// results back from recorded buffers, instanced views, descriptor sets and world bounds. The
// fixture shares one animation block, made of a float array, a dirty byte and a GPU buffer, among
// the baked models it sets up. A test writes a frame into the float array, runs updateTransform()
// or updateUBOs(), and checks what the model did with it. Three materials choose the path: no
// instancing, instancing without the frame attribute, and instancing with it. The last test turns
// to the plain skinning model and its log.
std::vector<float> floatsOf(gfx::Buffer* buffer, uint32_t count) {
  const std::vector<uint8_t> bytes = static_cast<test::RecordingBuffer*>(buffer)->bytes();
  std::vector<float> out(count, -1.F);
  // A buffer shorter than asked for is not read at all; the -1 fill stays and makes the comparison
  // fail.
  if (count * 4 <= bytes.size()) std::memcpy(out.data(), bytes.data(), count * 4);
  return out;
}

// The count covers the buffer's whole life, so tests take it once before a step and compare the
// difference.
uint32_t skinnedUpdatesOf(gfx::Buffer* buffer) { return static_cast<test::RecordingBuffer*>(buffer)->updateCount(); }

// The floats of one instanced view.
std::vector<float> viewFloats(scene::SubModel* sm, int32_t index) {
  const auto& views = sm->getInstancedAttributeBlock()->views;
  // A missing attribute (-1), an index past the views and a view that does not hold floats all
  // give an empty list, which callers catch by checking the size before reading elements.
  if (index < 0 || static_cast<size_t>(index) >= views.size()) return {};
  const auto* view = std::get_if<TypedArrayTemp<float>>(&views[index]);
  if (view == nullptr) return {};
  std::vector<float> out;
  for (uint32_t i = 0; i < view->length(); ++i) out.push_back(view->get(i));
  return out;
}

// A program like the model rig's "inst" whose instanced attributes also carry the baked frame.
IShaderInfo bakedShader() {
  IShaderInfo s = test::modelShader("baked", 7003, true);
  // Listed under USE_INSTANCING, the define that material() sets for the instanced materials. The
  // four floats receive the current frame first, then values from syncDataForJS.
  s.attributes.push_back({"a_jointAnimInfo", gfx::Format::RGBA32F, false, 0, true, 12, {"USE_INSTANCING"}});
  for (const char* d : {"QN_USE_SKINNING", "QN_USE_BAKED_ANIMATION", "QN_USE_REAL_TIME_JOINT_TEXTURE"}) {
    s.defines.push_back(test::boolDefine(d));
  }
  return s;
}

// The raw material pointers point into the materials list, which keeps them alive. Models made
// through bakedModel(), or pushed into the baked and skinned lists, are destroyed in
// releaseModels(), so a test that ends early leaves none behind.
class SkinnedModelsTest : public test::ModelTestBase {
 protected:
  void SetUp() override {
    ModelTestBase::SetUp();
    IShaderInfo baked = bakedShader();
    lib->define(baked);
    plain = material("skinned-plain", "plain", false);
    inst = material("skinned-inst", "inst", true);
    bakedInst = material("skinned-baked", "baked", true);
    root = new Node("skinning-root");
    skeleton = new Skeleton();
    mesh = new Mesh();
    // Sixteen bytes hold the four floats of animInfo, so an upload covers the whole block.
    animBuffer = device->createBuffer(gfx::BufferInfo{gfx::BufferUsageBit::UNIFORM | gfx::BufferUsageBit::TRANSFER_DST,
                                                      gfx::MemoryUsageBit::DEVICE, 16, 16, gfx::BufferFlagBit::NONE});
    animInfo = scene::newFloatArray(4);
    dirty = scene::newByteArray(1);
    // The arrays come from the script side; the set-up stops here if either was not made at the
    // wanted length.
    ASSERT_EQ(animInfo.length(), 4U);
    ASSERT_EQ(dirty.length(), 1U);
  }
  // Models are destroyed first, while the textures, buffer, skeleton and root they refer to are
  // still held. A test may have destroyed its model already, so destroy() has to bear a second
  // call.
  void releaseModels() override {
    for (auto& m : baked) m->destroy();
    for (auto& m : skinned) m->destroy();
    baked.clear();
    skinned.clear();
    textures.clear();
    animInfo.reset();
    dirty.reset();
    animBuffer = nullptr;
    mesh = nullptr;
    skeleton = nullptr;
    root = nullptr;
    materials.clear();
    for (auto& e : effects) EffectAsset::remove(e->getName());
    effects.clear();
  }
  // The effect is registered before the material looks it up through the pass's program. Names
  // must differ between calls, since releaseModels() removes each effect by its name.
  Material* material(const std::string& name, const std::string& program, bool instancing) {
    IntrusivePtr<EffectAsset> effect(new EffectAsset());
    effect->setName(name);
    effect->_shaders = {program == "baked" ? bakedShader() : test::modelShader(program, program == "inst" ? 7002 : 7001,
                                                                              program == "inst")};
    ITechniqueInfo tech;
    IPassInfoFull pass;
    pass.program = program;
    tech.passes = {pass};
    effect->_techniques = {tech};
    lib->registerEffect(effect);
    effects.push_back(effect);
    IntrusivePtr<Material> m(new Material());
    IMaterialInfo info;
    info.effectAsset = effect.get();
    // This define puts the pass on instanced batching; without it the pass of the same program
    // batches differently.
    if (instancing) info.defines = MacroRecord{{"USE_INSTANCING", MacroValue(true)}};
    m->initialize(info);
    materials.push_back(m);
    return m.get();
  }
  // Gives a model that is ready except for its sub-models, which each test adds with the material
  // it needs. Its own bounds are centred at the origin with half extents of 1, against which frame
  // bounds stand out.
  BakedSkinningModel* bakedModel() {
    baked.emplace_back(new BakedSkinningModel());
    BakedSkinningModel* m = baked.back().get();
    m->initialize();
    m->createBoundingShape(Vec3(-1, -1, -1), Vec3(1, 1, 1));
    m->bindSkeleton(skeleton.get(), root.get(), mesh.get());
    m->syncAnimInfoForJS(animBuffer.get(), animInfo, dirty);
    return m;
  }
  gfx::Texture* texture() {
    gfx::TextureInfo info;
    info.usage = gfx::TextureUsageBit::SAMPLED | gfx::TextureUsageBit::TRANSFER_DST;
    info.format = gfx::Format::RGBA32F;
    info.width = 64;
    info.height = 64;
    // The list holds the reference, since callers hand the bare pointer to the model; it is
    // cleared after the models are destroyed.
    textures.emplace_back(device->createTexture(info));
    return textures.back().get();
  }
  // Per-frame bounds: frame i centred at (i, 0, 0) with half extents (1, 2, 3).
  static std::vector<boost::optional<geometry::AABB>> frameBounds(uint32_t n) {
    std::vector<boost::optional<geometry::AABB>> out;
    // The centre's x tells which frame was used, and the y and z extents of 2 and 3 differ from
    // the model's own 1, so they tell whether a frame was used at all.
    for (uint32_t i = 0; i < n; ++i) out.emplace_back(geometry::AABB(static_cast<float>(i), 0, 0, 1, 2, 3));
    return out;
  }

  std::vector<IntrusivePtr<EffectAsset>> effects;
  std::vector<IntrusivePtr<Material>> materials;
  Material* plain{nullptr};
  Material* inst{nullptr};
  Material* bakedInst{nullptr};
  IntrusivePtr<Node> root;
  IntrusivePtr<Skeleton> skeleton;
  IntrusivePtr<Mesh> mesh;
  IntrusivePtr<gfx::Buffer> animBuffer;
  TypedArrayTemp<float> animInfo;
  TypedArrayTemp<uint8_t> dirty;
  std::vector<IntrusivePtr<gfx::Texture>> textures;
  std::vector<IntrusivePtr<BakedSkinningModel>> baked;
  std::vector<IntrusivePtr<SkinningModel>> skinned;
};

TEST_F(SkinnedModelsTest, BakedDefaultsAndBindSkeleton) {
  IntrusivePtr<BakedSkinningModel> m(new BakedSkinningModel());
  baked.push_back(m);
  EXPECT_EQ(m->getType(), 2);
  ASSERT_EQ(m->getJointTextureInfo().length(), 4U);
  // The values stay zero until syncDataForJS fills them in.
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(m->getJointTextureInfo().get(i), 0.F);
  EXPECT_EQ(m->getInstAnimInfoIndex(), -1);
  EXPECT_EQ(m->getJointTexture(), nullptr);

  // Without a root: skeleton and mesh are kept, nothing else happens.
  m->bindSkeleton(skeleton.get(), nullptr, mesh.get());
  EXPECT_EQ(m->getSkeleton(), skeleton.get());
  EXPECT_EQ(m->getMesh(), mesh.get());
  EXPECT_EQ(m->getTransform(), nullptr);
  EXPECT_EQ(m->getJointTextureInfoBuffer(), nullptr);

  m->bindSkeleton(skeleton.get(), root.get(), mesh.get());
  EXPECT_EQ(m->getTransform(), root.get());
  gfx::Buffer* info = m->getJointTextureInfoBuffer();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->getSize(), pipeline::UBOSkinning::size);
  EXPECT_EQ(info->getStride(), pipeline::UBOSkinning::size);
  EXPECT_EQ(info->getUsage(), gfx::BufferUsageBit::UNIFORM | gfx::BufferUsageBit::TRANSFER_DST);
  m->bindSkeleton(skeleton.get(), root.get(), mesh.get());
  EXPECT_EQ(m->getJointTextureInfoBuffer(), info);  // made once

  // The root alone decides whether the bind goes on: a null skeleton and mesh are stored as they
  // are, and the transform stays set.
  m->bindSkeleton(nullptr, root.get(), nullptr);
  EXPECT_EQ(m->getSkeleton(), nullptr);
  EXPECT_EQ(m->getMesh(), nullptr);
  EXPECT_EQ(m->getTransform(), root.get());
}

TEST_F(SkinnedModelsTest, BakedFrameSelectionAndRounding) {
  BakedSkinningModel* m = bakedModel();
  m->initSubModel(0, subMesh.get(), plain);
  std::vector<boost::optional<geometry::AABB>> bounds = frameBounds(4);
  bounds[1] = boost::none;  // a frame without bounds
  m->syncDataForJS(bounds, boost::none, 64, 30, 0.1F, 1.F / 64, texture(), animInfo);
  ASSERT_EQ(m->getAnimInfoBounds().size(), 4U);
  m->createBoundingShape(Vec3(-1, -1, -1), Vec3(1, 1, 1));  // syncDataForJS without a model bound released it

  struct Case {
    float frame;
    bool uploaded;
    float expectedCenterOffset;  // added to the root's x; NaN: the model's own bounds
    bool fromFrame;
  };
  const Case cases[] = {
      {2.5F, true, 3.F, true},    // halves away from zero
      {2.4F, true, 2.F, true},    //
      {-0.4F, true, 0.F, true},   // rounds to frame 0
      {-1.F, true, 0.F, false},   // before the list
      {4.F, true, 0.F, false},    // past the list
      {1.F, true, 0.F, false},    // an entry without bounds keeps the model's own
      {2.F, false, 0.F, false},   // not uploaded: the plain model's update
  };
  float x = 10.F;
  uint32_t stamp = 1;
  for (const Case& c : cases) {
    // Moving the root for each case makes the model's own update run again and gives each case a
    // different expected centre, so a box left from the case before cannot pass.
    x += 5.F;
    root->setPosition(x, 0, 0);
    animInfo.set(0, c.frame);
    m->setUploadedAnimForJS(c.uploaded);
    m->updateTransform(stamp++);
    // With the flags cleared, the next move counts as a new change. After the last case the root
    // counts as unmoved, which the step after the loop relies on.
    Node::resetHasChangedFlags();
    const geometry::AABB* world = m->getWorldBounds();
    ASSERT_NE(world, nullptr);
    const std::string what = "frame " + std::to_string(c.frame);
    EXPECT_FLOAT_EQ(world->center.x, x + c.expectedCenterOffset) << what;
    EXPECT_FLOAT_EQ(world->halfExtents.y, c.fromFrame ? 2.F : 1.F) << what;
    EXPECT_FLOAT_EQ(world->halfExtents.z, c.fromFrame ? 3.F : 1.F) << what;
    EXPECT_TRUE(m->isWorldBoundsChanged()) << what;
  }

  // The node did not move: the model's own update leaves the bounds, the frame's bounds still apply.
  m->setUploadedAnimForJS(true);
  // The root is still at x = 45, so frame 3 has to put the centre at 48 though nothing moved.
  animInfo.set(0, 3.F);
  m->updateTransform(stamp++);
  EXPECT_FLOAT_EQ(m->getWorldBounds()->center.x, x + 3.F);
}

// When the program has the frame attribute, the frame travels in the instance data. updateUBOs()
// then writes the view and leaves the block's buffer alone.
TEST_F(SkinnedModelsTest, BakedInstancedFrameAttributeAndNoUpload) {
  BakedSkinningModel* m = bakedModel();
  m->initSubModel(0, subMesh.get(), bakedInst);
  scene::SubModel* sm = m->getSubModels()[0].get();
  ASSERT_EQ((*bakedInst->getPasses())[0]->getBatchingScheme(), scene::BatchingSchemes::INSTANCING);
  const int32_t index = sm->getInstancedAttributeIndex("a_jointAnimInfo");
  ASSERT_GE(index, 0);
  // The index is found while the sub-model is initialised, so syncDataForJS can write the view at
  // once.
  EXPECT_EQ(m->getInstAnimInfoIndex(), index);

  animInfo.set(0, 7.F);
  // A model bound is given here, so the model's bounds are kept and take its half extents of 2.
  m->syncDataForJS(frameBounds(2), geometry::AABB(0, 0, 0, 2, 2, 2), 64, 30, 100.1F, 1.F / 64, texture(), animInfo);
  std::vector<float> view = viewFloats(sm, index);
  ASSERT_EQ(view.size(), 4U);
  // The view holds the frame from animInfo[0], then the 30 and the 100.1 passed to the sync, and
  // zero in the last place.
  EXPECT_EQ(view[0], 7.F);
  EXPECT_EQ(view[1], 30.F);
  EXPECT_FLOAT_EQ(view[2], 100.1F);
  EXPECT_EQ(view[3], 0.F);
  EXPECT_FLOAT_EQ(m->getModelBounds()->halfExtents.x, 2.F);

  // Each frame writes the current frame into the instance; the block is never uploaded, dirty or not.
  const uint32_t before = skinnedUpdatesOf(animBuffer.get());
  animInfo.set(0, 9.F);
  dirty.set(0, 1);
  m->updateUBOs(1);
  EXPECT_EQ(viewFloats(sm, index)[0], 9.F);
  EXPECT_EQ(viewFloats(sm, index)[1], 30.F);
  EXPECT_EQ(skinnedUpdatesOf(animBuffer.get()), before);
  // The dirty byte is cleared by an upload, and none took place.
  EXPECT_EQ(dirty.get(0), 1U);
}

TEST_F(SkinnedModelsTest, BakedDirtyUploadsWithoutTheInstancedAttribute) {
  // Instanced, but the program has no "a_jointAnimInfo": the index stays -1 and the block is uploaded.
  BakedSkinningModel* m = bakedModel();
  m->initSubModel(0, subMesh.get(), inst);
  // The world matrix index shows that the instanced layout was built, so the -1 below comes from
  // the missing attribute and not from a missing block.
  EXPECT_GE(m->getSubModels()[0]->getInstancedWorldMatrixIndex(), 0);
  EXPECT_EQ(m->getInstAnimInfoIndex(), -1);

  // Taken after the set-up, so updates made before this point do not count.
  const uint32_t before = skinnedUpdatesOf(animBuffer.get());
  m->updateUBOs(1);  // not dirty
  EXPECT_EQ(skinnedUpdatesOf(animBuffer.get()), before);

  const float block[4] = {5.F, 1.F, 2.F, 3.F};
  for (uint32_t i = 0; i < 4; ++i) animInfo.set(i, block[i]);
  dirty.set(0, 1);
  m->updateUBOs(2);
  EXPECT_EQ(skinnedUpdatesOf(animBuffer.get()), before + 1);
  // All four floats reach the buffer, not just the frame in the first.
  EXPECT_EQ(floatsOf(animBuffer.get(), 4), std::vector<float>(block, block + 4));
  EXPECT_EQ(dirty.get(0), 0U);
  // The first upload cleared the dirty byte, so another update with the same contents sends
  // nothing.
  m->updateUBOs(3);
  EXPECT_EQ(skinnedUpdatesOf(animBuffer.get()), before + 1);
}

// Two sub-models are made before the joint texture arrives and one after it, so both ways of
// getting the binding are covered: syncDataForJS writes to the sub-models that exist, and
// initSubModel binds what the model already holds.
TEST_F(SkinnedModelsTest, BakedBindingsAndASecondSync) {
  BakedSkinningModel* m = bakedModel();
  m->initSubModel(0, subMesh.get(), plain);
  m->initSubModel(1, subMesh.get(), plain);
  for (const auto& sm : m->getSubModels()) {
    gfx::DescriptorSet* set = sm->getDescriptorSet();
    EXPECT_EQ(set->getBuffer(pipeline::UBOSkinningTexture::BINDING), m->getJointTextureInfoBuffer());
    EXPECT_EQ(set->getBuffer(pipeline::UBOSkinningAnimation::BINDING), animBuffer.get());
    EXPECT_EQ(set->getTexture(7), nullptr);  // no joint texture yet
  }
  // The morph model's patches, then the two of baked skinning.
  const auto base = m->MorphModel::getMacroPatches(0);
  const auto names = m->getMacroPatches(0);
  ASSERT_EQ(names.size(), base.size() + 2);
  for (size_t i = 0; i < base.size(); ++i) EXPECT_EQ(names[i].name, base[i].name);
  EXPECT_EQ(names[base.size()].name, "QN_USE_SKINNING");
  EXPECT_EQ(names[base.size() + 1].name, "QN_USE_BAKED_ANIMATION");
  EXPECT_TRUE(boost::variant2::get<bool>(names[base.size() + 1].value));

  gfx::Texture* first = texture();
  m->syncDataForJS(frameBounds(1), boost::none, 64, 30, 0.1F, 0.015625F, first, animInfo);
  // The numbers land in the order they were passed. 0.015625 is exactly 1/64, so comparing floats
  // for equality holds.
  EXPECT_EQ(floatsOf(m->getJointTextureInfoBuffer(), 4), (std::vector<float>{64, 30, 0.1F, 0.015625F}));
  EXPECT_EQ(m->getModelBounds(), nullptr);  // released without a model bound
  for (const auto& sm : m->getSubModels()) EXPECT_EQ(sm->getDescriptorSet()->getTexture(7), first);

  gfx::Texture* second = texture();
  // Each number and the texture differ from the first sync, so a sub-model or buffer left with old
  // data shows up.
  m->syncDataForJS(frameBounds(1), boost::none, 128, 12, 200.1F, 1.F / 128, second, animInfo);
  ASSERT_NE(m->getJointTexture(), nullptr);
  EXPECT_EQ(m->getJointTexture()->texture, second);
  EXPECT_EQ(m->getJointTexture()->pixelOffset, 0U);
  for (const auto& sm : m->getSubModels()) EXPECT_EQ(sm->getDescriptorSet()->getTexture(7), second);
  EXPECT_EQ(floatsOf(m->getJointTextureInfoBuffer(), 1)[0], 128.F);

  // A sub-model made now gets the texture with a nearest, clamped sampler.
  m->initSubModel(2, subMesh.get(), plain);
  gfx::DescriptorSet* set = m->getSubModels()[2]->getDescriptorSet();
  EXPECT_EQ(set->getTexture(7), second);
  gfx::Sampler* sampler = set->getSampler(7);
  ASSERT_NE(sampler, nullptr);
  EXPECT_EQ(sampler->getInfo().minFilter, gfx::Filter::POINT);
  EXPECT_EQ(sampler->getInfo().mipFilter, gfx::Filter::NONE);
  EXPECT_EQ(sampler->getInfo().addressU, gfx::Address::CLAMP);
  EXPECT_EQ(sampler->getInfo().cmpFunc, gfx::ComparisonFunc::ALWAYS);

  // Called by hand so that the emptied state can be read while the test still holds the model.
  m->destroy();
  EXPECT_EQ(m->getJointTextureInfoBuffer(), nullptr);
  EXPECT_EQ(m->getJointTexture(), nullptr);
  EXPECT_TRUE(m->getAnimInfoBounds().empty());
}

TEST_F(SkinnedModelsTest, BakedModelBoundsStepsSkippedWithoutABox) {
  BakedSkinningModel* m = bakedModel();
  geometry::AABB box(1, 2, 3, 4, 5, 6);
  // The source's valid flag is not looked at: the box is copied all the same and the model's own
  // flag turns true.
  box.valid = false;
  m->getModelBounds()->valid = false;
  m->updateModelBounds(&box);
  EXPECT_TRUE(m->getModelBounds()->valid);
  EXPECT_EQ(m->getModelBounds()->center, Vec3(1, 2, 3));
  EXPECT_EQ(m->getModelBounds()->halfExtents, Vec3(4, 5, 6));
  // A null box leaves the bounds as the last copy set them.
  m->updateModelBounds(nullptr);
  EXPECT_EQ(m->getModelBounds()->center, Vec3(1, 2, 3));

  // An empty bounds list, zero sizes and a null texture are accepted. Passing no model bound
  // releases the model's box, which the next two calls depend on.
  m->syncDataForJS({}, boost::none, 0, 0, 0, 0, nullptr, animInfo);
  ASSERT_EQ(m->getModelBounds(), nullptr);
  m->updateModelBounds(&box);  // nothing to write into
  // Syncing with a model bound writes into a box that is already there and does not make one;
  // createBoundingShape() does that.
  m->syncDataForJS({}, geometry::AABB(), 0, 0, 0, 0, nullptr, animInfo);
  EXPECT_EQ(m->getModelBounds(), nullptr);
}

TEST_F(SkinnedModelsTest, BakedKeepsTheScriptArraysItReads) {
  BakedSkinningModel* m = bakedModel();
  m->initSubModel(0, subMesh.get(), plain);
  {
    TypedArrayTemp<float> floats = scene::newFloatArray(4);
    TypedArrayTemp<uint8_t> flag = scene::newByteArray(1);
    floats.set(0, 6.F);
    // The first and last floats are set to different values, so the check below covers both ends
    // of the array.
    floats.set(3, 8.F);
    flag.set(0, 1);
    // Replaces the arrays bakedModel() handed over; from here on the model reads the ones made in
    // this block.
    m->syncAnimInfoForJS(animBuffer.get(), floats, flag);
  }
  // Script holds no reference any more: a collection must not take the arrays from under the model.
  se::ScriptEngine::getInstance()->garbageCollect();
  const uint32_t before = skinnedUpdatesOf(animBuffer.get());
  m->updateUBOs(1);
  EXPECT_EQ(skinnedUpdatesOf(animBuffer.get()), before + 1);
  // The two floats that were not set read as zero.
  EXPECT_EQ(floatsOf(animBuffer.get(), 4), (std::vector<float>{6, 0, 0, 8}));
  m->updateUBOs(2);  // the dirty byte was cleared in the held array
  EXPECT_EQ(skinnedUpdatesOf(animBuffer.get()), before + 1);
}

TEST_F(SkinnedModelsTest, SkinningWarnsForAPassThatBatchesByInstancing) {
  struct Case {
    Material* material;
    bool warns;
  };
  for (const Case& c : {Case{plain, false}, Case{inst, true}}) {
    skinned.emplace_back(new SkinningModel());
    SkinningModel* m = skinned.back().get();
    // The name is part of the expected warning, so the node must be set before the sub-model is
    // initialised.
    IntrusivePtr<Node> owner(new Node("skinned-owner"));
    m->setNode(owner.get());
    // Made just before the call under test and renewed for each case, so a line from the first
    // case cannot count for the second.
    test::LogCapture log;
    m->initSubModel(0, subMesh.get(), c.material);
    bool warned = false;
    for (const auto& line : log.lines()) warned = warned || line.find("pass batchingScheme is none, skinned-owner") != std::string::npos;
    EXPECT_EQ(warned, c.warns) << (c.warns ? "instanced" : "plain");
    // Destroyed while its node is still held; releaseModels() will call destroy() on it once more.
    m->destroy();
  }
}

}  // namespace
}  // namespace qn
