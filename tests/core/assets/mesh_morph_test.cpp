// Morph rendering over meshes made in the test: the strategy switch at 60 targets with its macro patches,
// displacement texture sizes and texels with and without float textures, the "QNMorph" block bytes on the
// recording back end, CPU-computed sums for several weight sets, and the bindings of a local descriptor set.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "3d/assets/Mesh.h"
#include "3d/assets/MorphRendering.h"
#include "3d/models/MorphModel.h"
#include "AssetRig.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXDescriptorSetLayout.h"
#include "scene/Pass.h"

namespace qn {
namespace {

// Displacement of target t, attribute k, vertex v, component c: exact in floats.
float displacement(uint32_t t, uint32_t k, uint32_t v, uint32_t c) {
  return static_cast<float>(t * 1000 + k * 100 + v) + 0.25F * static_cast<float>(c);
}

class MeshMorphTest : public test::AssetTest {
 protected:
  test::RecordingDevice* recording() { return static_cast<test::RecordingDevice*>(device); }
  void floatTextures(bool on) {
    recording()->setFormatFeatures(gfx::Format::RGBA32F,
                                   on ? gfx::FormatFeature::SAMPLED_TEXTURE : gfx::FormatFeature::NONE);
  }
  // One primitive of `vertices` positions, morphed by `targets` targets over `attributes`; a second
  // primitive without morph when asked.
  Mesh* morphMesh(uint32_t vertices, uint32_t targets, const std::vector<std::string>& attributes, bool second = false) {
    std::vector<float> floats;
    for (uint32_t v = 0; v < vertices * 3; ++v) floats.push_back(static_cast<float>(v));
    Mesh::IStruct s;
    Mesh::IVertexBundle bundle;
    bundle.view = {0, vertices * 12, vertices, 12};
    bundle.attributes = {{"a_position", gfx::Format::RGB32F, false, 0, false, 0}};
    s.vertexBundles.push_back(bundle);
    Mesh::ISubMesh prim;
    prim.vertexBundelIndices = {0};
    prim.primitiveMode = gfx::PrimitiveMode::TRIANGLE_LIST;
    s.primitives.push_back(prim);
    if (second) s.primitives.push_back(prim);
    SubMeshMorph sub;
    sub.attributes = attributes;
    for (uint32_t t = 0; t < targets; ++t) {
      MorphTarget target;
      for (uint32_t k = 0; k < attributes.size(); ++k) {
        target.displacements.push_back({static_cast<uint32_t>(floats.size() * 4), vertices * 12, vertices * 3, 0});
        for (uint32_t v = 0; v < vertices; ++v) {
          for (uint32_t c = 0; c < 3; ++c) floats.push_back(displacement(t, k, v, c));
        }
      }
      sub.targets.push_back(target);
    }
    s.morph = Morph();
    s.morph->subMeshMorphs.push_back(sub);
    if (second) s.morph->subMeshMorphs.push_back(boost::none);
    auto data = makeTypedArray<uint8_t>(static_cast<uint32_t>(floats.size() * 4));
    std::memcpy(data.data(), floats.data(), floats.size() * 4);
    meshes.emplace_back(new Mesh());
    EXPECT_TRUE(meshes.back()->assign(s, data));
    meshes.back()->initialize();
    return meshes.back().get();
  }
  MorphRenderingInstance* instanceOf(Mesh* mesh) {
    EXPECT_NE(mesh->getMorphRendering(), nullptr);
    if (mesh->getMorphRendering() == nullptr) return nullptr;
    instances.emplace_back(mesh->getMorphRendering()->createInstance());
    return instances.back().get();
  }
  // A local set with the morph block and the three displacement samplers.
  gfx::DescriptorSet* localSet() {
    gfx::DescriptorSetLayoutInfo info;
    for (uint32_t b : {4U, 8U, 9U, 10U}) {
      gfx::DescriptorSetLayoutBinding binding;
      binding.binding = b;
      binding.descriptorType = b == 4 ? gfx::DescriptorType::UNIFORM_BUFFER : gfx::DescriptorType::SAMPLER_TEXTURE;
      binding.count = 1;
      info.bindings.push_back(binding);
    }
    layouts.emplace_back(device->createDescriptorSetLayout(info));
    gfx::DescriptorSetInfo setInfo;
    setInfo.layout = layouts.back().get();
    sets.emplace_back(device->createDescriptorSet(setInfo));
    return sets.back().get();
  }
  static std::vector<float> texels(gfx::DescriptorSet* set, uint32_t binding) {
    auto* texture = static_cast<test::RecordingTexture*>(set->getTexture(binding));
    if (texture == nullptr) return {};
    const std::vector<uint8_t>& bytes = texture->image(0, 0);
    std::vector<float> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
  }
  static std::vector<float> block(gfx::DescriptorSet* set) {
    auto* buffer = static_cast<test::RecordingBuffer*>(set->getBuffer(4));
    if (buffer == nullptr) return {};
    const std::vector<uint8_t> bytes = buffer->bytes();
    std::vector<float> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
  }
  void releaseAll() override {
    for (auto& i : instances) i->destroy();
    instances.clear();
    sets.clear();
    layouts.clear();
    meshes.clear();
  }
  std::vector<IntrusivePtr<Mesh>> meshes;
  std::vector<IntrusivePtr<MorphRenderingInstance>> instances;
  std::vector<IntrusivePtr<gfx::DescriptorSetLayout>> layouts;
  std::vector<IntrusivePtr<gfx::DescriptorSet>> sets;
};

std::vector<std::string> namesOf(const std::vector<scene::IMacroPatch>& patches) {
  std::vector<std::string> out;
  for (const auto& p : patches) out.push_back(p.name);
  return out;
}

TEST_F(MeshMorphTest, StrategySwitchesAboveSixtyTargets) {
  Mesh* sixty = morphMesh(2, 60, {"a_position", "a_tangent"});
  Mesh* sixtyOne = morphMesh(2, 61, {"a_position"});
  const auto gpu = instanceOf(sixty)->requiredPatches(0);
  EXPECT_EQ(namesOf(gpu), (std::vector<std::string>{"QN_USE_MORPH", "QN_MORPH_TARGET_COUNT", "QN_MORPH_TARGET_HAS_POSITION",
                                                    "QN_MORPH_TARGET_HAS_NORMAL", "QN_MORPH_TARGET_HAS_TANGENT",
                                                    "QN_MORPH_TARGET_USE_TEXTURE"}));
  EXPECT_EQ(boost::variant2::get<int32_t>(gpu[1].value), 60);
  EXPECT_TRUE(boost::variant2::get<bool>(gpu[2].value));
  EXPECT_FALSE(boost::variant2::get<bool>(gpu[3].value));
  EXPECT_TRUE(boost::variant2::get<bool>(gpu[4].value));
  const auto cpu = instanceOf(sixtyOne)->requiredPatches(0);
  ASSERT_EQ(cpu.size(), 7U);
  EXPECT_EQ(cpu[5].name, "QN_MORPH_TARGET_USE_TEXTURE");
  EXPECT_EQ(cpu[6].name, "QN_MORPH_PRECOMPUTED");
  EXPECT_EQ(boost::variant2::get<int32_t>(cpu[1].value), 61);
  // Morphed sub-meshes get a vertex-id channel.
  EXPECT_TRUE(sixty->getRenderingSubMeshes()[0]->getVertexIdChannel());
}

TEST(MorphTextureSizeTest, PowersOfTwoAsSquareAsPossible) {
  struct Case {
    uint32_t capacity;
    bool floats;
    uint32_t width, height;
  };
  const Case cases[] = {{1, true, 4, 2}, {0, true, 4, 2}, {3000, true, 64, 64}, {12000, true, 128, 128},
                        {3000, false, 128, 128}, {6, true, 4, 2}, {6, false, 8, 4}, {9, true, 4, 4}};
  for (const Case& c : cases) {
    uint32_t w = 0, h = 0;
    morph::textureSize(c.capacity, c.floats, &w, &h);
    EXPECT_EQ(w, c.width) << c.capacity << (c.floats ? " float" : " bytes");
    EXPECT_EQ(h, c.height) << c.capacity << (c.floats ? " float" : " bytes");
  }
}

TEST_F(MeshMorphTest, TextureOfAllTargetsWithUniformWeights) {
  for (bool floats : {true, false}) {
    SCOPED_TRACE(floats ? "float textures" : "byte textures");
    floatTextures(floats);
    Mesh* mesh = morphMesh(3, 2, {"a_position", "a_normal"});
    MorphRenderingInstance* instance = instanceOf(mesh);
    gfx::DescriptorSet* set = localSet();
    instance->adaptPipelineState(0, set);
    // Element (target x vertices + vertex) holds that displacement, w stays 0; the same floats either way.
    for (uint32_t binding : {8U, 9U}) {
      const std::vector<float> t = texels(set, binding);
      ASSERT_EQ(t.size(), floats ? 4U * 2 * 4 : 8U * 4);  // 4 x 2 RGBA32F, or 8 x 4 RGBA8 texels
      for (uint32_t target = 0; target < 2; ++target) {
        for (uint32_t v = 0; v < 3; ++v) {
          const uint32_t e = target * 3 + v;
          for (uint32_t c = 0; c < 3; ++c) EXPECT_EQ(t[4 * e + c], displacement(target, binding - 8, v, c));
          EXPECT_EQ(t[4 * e + 3], 0.F);
        }
      }
    }
    EXPECT_EQ(set->getTexture(10), nullptr);
    std::vector<float> b = block(set);
    ASSERT_EQ(b.size(), 64U);
    EXPECT_EQ(b[60], floats ? 4.F : 8.F);
    EXPECT_EQ(b[61], floats ? 2.F : 4.F);
    EXPECT_EQ(b[62], 3.F);
    EXPECT_EQ(b[63], 0.F);
    instance->setWeights(0, {0.25F, 0.75F});
    b = block(set);
    EXPECT_EQ(b[0], 0.25F);
    EXPECT_EQ(b[1], 0.75F);
    // Lists of another length than the targets are refused; the block stays.
    instance->setWeights(0, {1.F});
    instance->setWeights(0, std::vector<float>(70, 1.F));
    EXPECT_EQ(block(set), b);
  }
}

TEST_F(MeshMorphTest, PrecomputedSumsPerInstance) {
  Mesh* mesh = morphMesh(2, 61, {"a_position"});
  MorphRenderingInstance* first = instanceOf(mesh);
  MorphRenderingInstance* second = instanceOf(mesh);
  gfx::DescriptorSet* a = localSet();
  gfx::DescriptorSet* b = localSet();
  first->adaptPipelineState(0, a);
  second->adaptPipelineState(0, b);
  EXPECT_NE(a->getTexture(8), b->getTexture(8));  // each instance owns its textures
  const std::vector<float> info = block(a);
  ASSERT_EQ(info.size(), 64U);
  EXPECT_EQ(info[60], 4.F);  // 2 vertices: 4 x 2
  EXPECT_EQ(info[61], 2.F);
  EXPECT_EQ(info[62], 0.F);

  std::vector<float> half(61, 0.F);
  half[1] = 0.5F;
  first->setWeights(0, half);
  std::vector<float> exact(61, 0.F);
  exact[0] = 1.F;
  exact[1] = 1e-8F;
  second->setWeights(0, exact);
  const std::vector<float> sums = texels(a, 8);
  const std::vector<float> plain = texels(b, 8);
  for (uint32_t v = 0; v < 2; ++v) {
    for (uint32_t c = 0; c < 3; ++c) {
      EXPECT_EQ(sums[4 * v + c], 0.5F * displacement(1, 0, v, c));
      EXPECT_EQ(plain[4 * v + c], displacement(0, 0, v, c));  // 1e-8 is below the step
    }
  }
  // A new set of weights replaces the sums, never adds to them.
  std::vector<float> mixed(61, 0.F);
  mixed[0] = 2.F;
  mixed[60] = -1.F;
  first->setWeights(0, mixed);
  const std::vector<float> again = texels(a, 8);
  EXPECT_EQ(again[0], 2.F * displacement(0, 0, 0, 0) - displacement(60, 0, 0, 0));
  // Wrong lengths are refused.
  first->setWeights(0, {1.F});
  EXPECT_EQ(texels(a, 8), again);
}

// An instance's displacement textures are finished by its destroy at once: nothing is left queued for a
// deferred pass (which does not come again at shutdown), and a second destroy is harmless.
TEST_F(MeshMorphTest, DestroyFinishesTheInstanceTexturesAtOnce) {
  for (const bool precomputed : {true, false}) {
    SCOPED_TRACE(precomputed);
    Mesh* mesh = morphMesh(2, precomputed ? 61 : 3, {"a_position", "a_normal"});
    IntrusivePtr<MorphRenderingInstance> instance(mesh->getMorphRendering()->createInstance());
    gfx::DescriptorSet* set = localSet();
    instance->adaptPipelineState(0, set);
    ASSERT_NE(set->getTexture(8), nullptr);
    const size_t pending = QNObject::getPendingDestroyCount();
    instance->destroy();
    instance->destroy();
    EXPECT_EQ(QNObject::getPendingDestroyCount(), pending);
  }
}

TEST_F(MeshMorphTest, UnknownAttributesAndSubMeshesWithoutMorph) {
  Mesh* mesh = morphMesh(2, 1, {"a_position", "a_color"}, true);
  MorphRenderingInstance* instance = instanceOf(mesh);
  gfx::DescriptorSet* set = localSet();
  instance->adaptPipelineState(0, set);
  EXPECT_NE(set->getTexture(8), nullptr);
  EXPECT_EQ(set->getTexture(9), nullptr);
  EXPECT_EQ(set->getTexture(10), nullptr);
  EXPECT_NE(set->getBuffer(4), nullptr);

  // The second sub-mesh has no morph; index 7 is past the sub-meshes: nothing happens, no patches.
  gfx::DescriptorSet* untouched = localSet();
  instance->adaptPipelineState(1, untouched);
  instance->adaptPipelineState(7, untouched);
  instance->setWeights(1, {1.F});
  instance->setWeights(7, {1.F});
  EXPECT_EQ(untouched->getBuffer(4), nullptr);
  EXPECT_TRUE(instance->requiredPatches(1).empty());
  EXPECT_TRUE(instance->requiredPatches(7).empty());

  // A mesh without morph data has no morph rendering; one made for it anyway gives no patches.
  meshes.emplace_back(new Mesh());
  IntrusivePtr<StdMorphRendering> none(new StdMorphRendering(meshes.back().get(), device));
  IntrusivePtr<MorphRenderingInstance> empty(none->createInstance());
  EXPECT_TRUE(empty->requiredPatches(0).empty());
  EXPECT_EQ(meshes.back()->getMorphRendering(), nullptr);
}

TEST_F(MeshMorphTest, MorphModelPatchesAndBindings) {
  IntrusivePtr<scene::Model> plain(new scene::Model());
  IntrusivePtr<MorphModel> model(new MorphModel());
  const std::vector<std::string> plainPatches = namesOf(plain->getMacroPatches(0));
  // Without an instance: the plain model's patches and bindings.
  EXPECT_EQ(namesOf(model->getMacroPatches(0)), plainPatches);
  gfx::DescriptorSet* bare = localSet();
  model->_updateLocalDescriptors(0, bare);
  EXPECT_EQ(bare->getBuffer(4), nullptr);

  Mesh* mesh = morphMesh(2, 3, {"a_position"}, true);
  IntrusivePtr<MorphRenderingInstance> instance(mesh->getMorphRendering()->createInstance());
  model->setMorphRendering(instance.get());
  // Sub-model 0 gets the morph patches first; sub-model 1 (no morph data) only the model's.
  std::vector<std::string> expected{"QN_USE_MORPH", "QN_MORPH_TARGET_COUNT", "QN_MORPH_TARGET_HAS_POSITION",
                                    "QN_MORPH_TARGET_HAS_NORMAL", "QN_MORPH_TARGET_HAS_TANGENT",
                                    "QN_MORPH_TARGET_USE_TEXTURE"};
  expected.insert(expected.end(), plainPatches.begin(), plainPatches.end());
  EXPECT_EQ(namesOf(model->getMacroPatches(0)), expected);
  EXPECT_EQ(namesOf(model->getMacroPatches(1)), plainPatches);
  gfx::DescriptorSet* set = localSet();
  model->_updateLocalDescriptors(0, set);
  EXPECT_NE(set->getTexture(8), nullptr);
  EXPECT_NE(set->getBuffer(4), nullptr);

  // destroy lets the instance go without destroying it: other holders keep using it.
  model->destroy();
  EXPECT_EQ(model->getMorphRendering(), nullptr);
  EXPECT_EQ(namesOf(model->getMacroPatches(0)), plainPatches);
  EXPECT_FALSE(instance->requiredPatches(0).empty());
  instance->destroy();
}

TEST_F(MeshMorphTest, DisplacementsOutsideTheDataAreRefused) {
  Mesh* mesh = morphMesh(2, 1, {"a_position"});
  Mesh::IStruct s = mesh->getStruct();
  s.morph->subMeshMorphs[0]->targets[0].displacements[0].offset = mesh->byteLength() - 8;
  IntrusivePtr<Mesh> other(new Mesh());
  EXPECT_FALSE(other->assign(s, mesh->getData()));
}

}  // namespace
}  // namespace qn
