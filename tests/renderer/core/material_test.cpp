// Effects, materials and material instances on the recording device: the registry, combinations and
// precompiling, per-pass expansion, switches and property indices, properties through the pass blocks,
// linear colours, textures, resets, copy, hashes, instances and the mended faults.
#include <gtest/gtest.h>

#include <set>

#include "EffectSupport.h"
#include "RenderRig.h"
#include "core/assets/Material.h"
#include "core/assets/Texture2D.h"
#include "renderer/core/MaterialInstance.h"
#include "renderer/core/PassInstance.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXTexture.h"
#include "scene/DrawBatch2D.h"
#include "scene/Pass.h"
#include "support/LogCapture.h"

namespace qn {
namespace {
// Its own scope: the helpers below keep their short names beside another source's in a unity batch.
namespace material_test {

namespace v2 = boost::variant2;

bool hasLine(const test::LogCapture& log, const std::string& text) {
  return log.hasLine(text);
}
// Looks for text inside each captured line, for messages where a test pins an id or a fragment and
// leaves the rest of the wording open.
bool hasPart(const test::LogCapture& log, const std::string& text) {
  for (const auto& l : log.lines()) {
    if (l.find(text) != std::string::npos) return true;
  }
  return false;
}

// Adds a registered two-pass effect to the render fixture. Both passes run the unlit program and
// pass 1 shares the properties of pass 0, which is why many tests below expect one stored value
// but two updated passes.
class MaterialTest : public test::RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    effect = test::twoPassEffect();
    lib->registerEffect(effect);
  }
  // Called first in TearDown, while the device and the program library still exist. The effect
  // registry is reached through static functions and outlives a test, so the names the tests
  // register are taken out here; otherwise a later test could find an earlier test's effect.
  void releaseAll() override {
    materials.clear();
    for (const auto& name : std::vector<std::string>{"two-pass", "other", "renamed"}) EffectAsset::remove(name);
    effect = nullptr;
  }
  // Falls back to the fixture's effect when info gives neither an asset nor a name. The fixture
  // holds the reference, so the returned raw pointer stays good until releaseAll.
  Material* make(IMaterialInfo info = {}) {
    if (info.effectAsset == nullptr && !info.effectName) info.effectAsset = effect;
    materials.emplace_back(new Material());
    materials.back()->initialize(info);
    return materials.back().get();
  }
  // Points at a uniform inside the pass's own block memory. The handle carries both the block's
  // binding and the offset within it, and the offset counts floats because it is added to a float
  // pointer. The handle is not checked here, so name must be a block member the pass knows.
  static const float* words(scene::Pass* pass, const char* name) {
    const uint32_t h = pass->getHandle(name);
    return pass->getBlocks()[scene::Pass::getBindingFromHandle(h)].data + scene::Pass::getOffsetFromHandle(h);
  }
  IntrusivePtr<EffectAsset> effect;
  std::vector<IntrusivePtr<Material>> materials;
};

// Registry ----------------------------------------------------------------------------------------------------

TEST_F(MaterialTest, RegistryByNameThenUuidAndRemovalAfterRenames) {
  // Set first so that the registration below can be seen to invalidate it: a new effect makes the
  // layouts stale.
  EffectAsset::setLayoutValid();
  EffectAsset::registerAsset(effect);
  EXPECT_FALSE(EffectAsset::isLayoutValid());
  EXPECT_EQ(EffectAsset::get("two-pass"), effect.get());
  IntrusivePtr<EffectAsset> other(new EffectAsset());
  other->setName("other");
  other->setUuid("uuid-1");
  EffectAsset::registerAsset(other);
  EXPECT_EQ(EffectAsset::get("uuid-1"), other.get());
  IntrusivePtr<EffectAsset> dup(new EffectAsset());
  dup->setName("other");
  EffectAsset::registerAsset(dup);  // the first of a name stays
  EXPECT_EQ(EffectAsset::get("other"), other.get());

  test::LogCapture log;
  // Two lookups that both find nothing: this one logs a line, while the one for "builtin-unlit"
  // returns null silently.
  EXPECT_EQ(EffectAsset::get("unlit"), nullptr);
  EXPECT_TRUE(hasPart(log, "16101"));
  log.clear();
  EXPECT_EQ(EffectAsset::get("builtin-unlit"), nullptr);
  EXPECT_TRUE(log.lines().empty());

  // Renaming does not move the registry entry. It stays filed under "other" while the asset
  // answers to "renamed", so the removals by old name and by pointer both miss, and the one by
  // uuid succeeds.
  other->setName("renamed");
  EffectAsset::remove("other");  // its name changed and its uuid differs: nothing
  EXPECT_EQ(EffectAsset::get("uuid-1"), other.get());
  EffectAsset::remove(other.get());  // looked up under the new name: not there either
  EXPECT_EQ(EffectAsset::get("uuid-1"), other.get());
  EffectAsset::remove("uuid-1");
  EXPECT_EQ(EffectAsset::get("uuid-1"), nullptr);
}

TEST_F(MaterialTest, DestroyKeepsTheEffectAliveUntilItReturns) {
  auto* lone = new EffectAsset();
  lone->setName("other");
  EffectAsset::registerAsset(lone);  // the registry holds the only reference
  EXPECT_EQ(lone->getRefCount(), 1U);
  // Taking the asset out of the registry drops the reference counted above while the asset's own
  // method is still running, so _destroy has to hold one itself until it returns. The raw pointer
  // is not used after this line.
  lone->_destroy();
  EXPECT_EQ(EffectAsset::get("other"), nullptr);
  QNObject::deferredDestroy();
}

// Combinations and precompiling ----------------------------------------------------------------------------------

TEST_F(MaterialTest, CombinationProducts) {
  IPreCompileInfo c;
  c["A"] = std::vector<bool>{true, false};
  c["B"] = std::vector<int32_t>{1, 2, 3};
  auto records = generateMacroRecords(c);
  ASSERT_EQ(records.size(), 6U);
  std::set<std::pair<bool, int32_t>> seen;
  // Six records alone could hide a repeat. Collecting the pairs in a set shows that each of the 2
  // x 3 combinations occurs exactly once.
  for (const auto& r : records) seen.insert({v2::get<bool>(r.at("A")), v2::get<int32_t>(r.at("B"))});
  EXPECT_EQ(seen.size(), 6U);
  // A key without values makes the whole product empty, and so does a value that was never given a
  // list. No keys at all also gives no records, not one empty record.
  EXPECT_TRUE(generateMacroRecords({{"A", std::vector<bool>{}}}).empty());
  EXPECT_TRUE(generateMacroRecords({{"A", IPreCompileInfoValueType()}}).empty());
  EXPECT_TRUE(generateMacroRecords({}).empty());
  auto strings = generateMacroRecords({{"S", std::vector<std::string>{"x", "y"}}});
  ASSERT_EQ(strings.size(), 2U);
  // Records follow the order of the value list, so index 1 holds the second string.
  EXPECT_EQ(v2::get<std::string>(strings[1].at("S")), "y");
}

TEST_F(MaterialTest, PrecompileBuildsEveryListedVariantOnce) {
  // Two switches with two values each give 2 x 2 = 4 variants. The effect has a single shader used
  // by both passes, so the cache grows by four and not by eight.
  effect->_combinations = {{{"USE_TEXTURE", std::vector<bool>{true, false}}, {"ALPHA_TEST", std::vector<bool>{true, false}}}};
  const size_t before = lib->getShaderCacheSize();
  effect->precompile();
  EXPECT_EQ(lib->getShaderCacheSize(), before + 4);
  // Counts the shader inits in the device log. An unchanged count after the second run shows that
  // nothing was created again, which the cache size alone would not prove.
  const size_t shaders = deviceCalls("shader");
  effect->precompile();  // a second start finds them cached
  EXPECT_EQ(deviceCalls("shader"), shaders);
}

// Runs the same fixture without a render pipeline: RenderTest::SetUp asks withPipeline() before it
// creates and installs one.
class NoPipelineMaterialTest : public MaterialTest {
 protected:
  bool withPipeline() const override { return false; }
};

TEST_F(NoPipelineMaterialTest, PrecompileWithoutAPipelineIsSkipped) {
  // One variant is listed, so the cache size of zero below comes from the skip and not from an
  // empty list.
  effect->_combinations = {{{"USE_TEXTURE", std::vector<bool>{true}}}};
  test::LogCapture log;
  effect->precompile();
  EXPECT_EQ(lib->getShaderCacheSize(), 0U);
  EXPECT_TRUE(hasPart(log, "not precompiled"));
}

// Materials -------------------------------------------------------------------------------------------------------

TEST_F(MaterialTest, PassesDefinesStatesAndTheSecondInitialize) {
  IMaterialInfo info;
  // A single record instead of a vector applies to every pass, which is why getDefines() has two
  // entries below and pass 1 sees USE_TEXTURE as well. The states that follow are spread the same
  // way.
  info.defines = v2::variant<MacroRecord, std::vector<MacroRecord>>(MacroRecord{{"USE_TEXTURE", true}});
  IPassStates st;
  st.priority = 5;
  info.states = v2::variant<IPassStates, std::vector<IPassStates>>(st);
  int updates = 0;
  // Built by hand instead of through make() because the listener has to be attached before
  // initialize sends its first event.
  Material* m = new Material();
  materials.emplace_back(m);
  m->on<Material::PassesUpdated>([&](Material*, event::Event<Material::PassesUpdated>*) { ++updates; });
  info.effectAsset = effect;
  m->initialize(info);
  ASSERT_EQ(m->getPasses()->size(), 2U);
  EXPECT_EQ(updates, 1);
  EXPECT_EQ(m->getDefines().size(), 2U);
  EXPECT_EQ((*m->getPasses())[1]->getPriority(), 5U);
  EXPECT_EQ((*m->getPasses())[1]->getPhaseString(), "second");
  EXPECT_EQ(v2::get<bool>((*m->getPasses())[1]->getDefines().at("USE_TEXTURE")), true);
  EXPECT_EQ(m->getHashValue(), Material::getHash(m));
  // The material's hash is the XOR of its pass hashes, so the order of the passes does not affect
  // it, and a material without passes hashes to 0, as checked after destroyPasses.
  EXPECT_EQ(m->getHashValue(), (*m->getPasses())[0]->getHash() ^ (*m->getPasses())[1]->getHash());

  test::LogCapture log;
  // A material is initialized once. The second call asks for technique 3, but it is refused with a
  // logged message and the technique index and passes stay as they were.
  IMaterialInfo again;
  again.effectAsset = effect;
  again.technique = 3;
  m->initialize(again);
  EXPECT_TRUE(hasPart(log, "12005"));
  EXPECT_EQ(m->getTechniqueIndex(), 0);
  EXPECT_EQ(m->getPasses()->size(), 2U);
  EXPECT_TRUE(m->validate());

  m->destroyPasses();
  EXPECT_EQ(updates, 2);  // the build, then the destruction
  EXPECT_EQ(Material::getHash(m), 0U);
  m->destroyPasses();  // without passes it still announces
  EXPECT_EQ(updates, 3);
}

TEST_F(MaterialTest, SwitchesAndPropertyIndices) {
  // Edited before any material exists, because initialize expands the passes from the technique.
  // switch_ names a define that must be present for the pass to be built; its value does not
  // matter, as the false below shows.
  effect->getTechniques()[0].passes[1].switch_ = std::string("USE_SECOND");
  effect->getTechniques()[0].passes[0].embeddedMacros = MacroRecord{{"ALPHA_TEST", true}, {"USE_TEXTURE", false}};
  IMaterialInfo info;
  // One record for two passes: it belongs to pass 0, and pass 1 gets it through propertyIndex 0.
  info.defines = v2::variant<MacroRecord, std::vector<MacroRecord>>(
      std::vector<MacroRecord>{{{"USE_TEXTURE", true}, {"USE_SECOND", false}}});
  Material* m = make(info);
  ASSERT_EQ(m->getPasses()->size(), 2U);  // USE_SECOND present (false): the pass exists
  scene::Pass* p0 = (*m->getPasses())[0];
  scene::Pass* p1 = (*m->getPasses())[1];
  EXPECT_EQ(v2::get<bool>(p0->getDefines().at("USE_TEXTURE")), true);  // embedded macros never overwrite
  // The record says nothing about ALPHA_TEST, so here the embedded macro fills the gap.
  EXPECT_EQ(v2::get<bool>(p0->getDefines().at("ALPHA_TEST")), true);
  EXPECT_EQ(v2::get<bool>(p1->getDefines().at("USE_TEXTURE")), true);   // from pass 0 through propertyIndex
  EXPECT_EQ(p1->getPropertyIndex(), 0U);

  Material* without = make();
  ASSERT_EQ(without->getPasses()->size(), 1U);  // no USE_SECOND: skipped
  EXPECT_EQ((*without->getPasses())[0]->getPassIndex(), 0U);
}

// Follows values from the material's setters into the memory of the pass blocks and into the
// material's stored property maps. The two are separate: a value can be stored without being shown
// and shown without being stored.
TEST_F(MaterialTest, PropertiesThroughThePassBlocks) {
  Material* m = make();
  test::LogCapture log;
  // Without a pass index the value goes to every pass that has the property.
  m->setPropertyColor("mainColor", Color(255, 128, 0, 255));
  m->setPropertyFloat32("alphaThreshold", 0.25F);
  EXPECT_TRUE(log.lines().empty());
  for (const auto& pass : *m->getPasses()) {
    const float* c = words(pass, "mainColor");
    EXPECT_FLOAT_EQ(c[0], 1.F);
    // 128 / 255 is about 0.502, and its square about 0.252. Red and alpha are 255 and stay 1 when
    // squared.
    EXPECT_NEAR(c[1], (128.F / 255.F) * (128.F / 255.F), 1e-6);  // linear: squared
    EXPECT_FLOAT_EQ(c[3], 1.F);
    EXPECT_EQ(v2::get<float>(pass->getUniform(pass->getHandle("alphaThreshold"))), 0.25F);
  }
  // Stored once for the shared property index; read back.
  ASSERT_EQ(m->getPropsInternal().size(), 2U);
  EXPECT_EQ(m->getPropsInternal()[0].count("mainColor"), 1U);
  EXPECT_EQ(m->getPropsInternal()[1].count("mainColor"), 0U);
  const auto* stored = m->getProperty("alphaThreshold");
  ASSERT_NE(stored, nullptr);
  // Two variants are nested: the outer one holds either a single property or a list, the inner one
  // the property's own type.
  EXPECT_EQ(v2::get<float>(v2::get<MaterialProperty>(*stored)), 0.25F);
  EXPECT_NE(m->getProperty("alphaThreshold", 1), nullptr);  // pass 1 reads its property index's map

  // The component was 1 before, so reading 0 shows that the block was written and that the float
  // arrived neither as 2 nor squared as 4.
  m->setPropertyFloat32("mainColor", 2.F, 0);  // a float on a linear property
  EXPECT_EQ(words((*m->getPasses())[0], "mainColor")[0], 0.F);

  m->setPropertyVec4("nope", Vec4());
  EXPECT_TRUE(hasLine(log, "illegal property name: nope."));
  // The effect has passes 0 and 1, so 2 is the first index out of range. Nothing is stored for it
  // either, as the null result below shows.
  m->setPropertyVec4("mainColor", Vec4(), 2);
  EXPECT_TRUE(hasLine(log, "illegal pass index: 2."));
  EXPECT_EQ(m->getProperty("mainColor", 2), nullptr);

  // The empty value restores the default; resetUniforms shows defaults, keeps the values for rebuilds.
  m->setPropertyNull("alphaThreshold");
  // 0.5 is the threshold's default from the effect, not the 0.25 set earlier.
  EXPECT_EQ(words((*m->getPasses())[0], "alphaThreshold")[0], 0.5F);
  m->setPropertyFloat32("alphaThreshold", 0.75F);
  // Blocks and stored values part ways here: the block shows the default 0.5 while the material
  // still holds 0.75, which the rebuild then writes into the new passes.
  m->resetUniforms(true);
  EXPECT_EQ(words((*m->getPasses())[0], "alphaThreshold")[0], 0.5F);
  m->rebuildPasses(true);
  EXPECT_EQ(words((*m->getPasses())[1], "alphaThreshold")[0], 0.75F);  // kept through the rebuild
  // Setting after a rebuild reaches the new passes and their maps (nothing remembered of the old ones).
  m->setPropertyFloat32("alphaThreshold", 0.6F);
  for (const auto& pass : *m->getPasses()) EXPECT_EQ(words(pass, "alphaThreshold")[0], 0.6F);
  EXPECT_EQ(v2::get<float>(v2::get<MaterialProperty>(*m->getProperty("alphaThreshold", 1))), 0.6F);
  m->setPropertyFloat32("alphaThreshold", 0.7F);  // the second time through the remembered route
  EXPECT_EQ(v2::get<float>(v2::get<MaterialProperty>(*m->getProperty("alphaThreshold", 0))), 0.7F);
  EXPECT_EQ(words((*m->getPasses())[1], "alphaThreshold")[0], 0.7F);
}

// Covers binding 1, where the unlit program has mainTexture: the default from the effect, a
// texture asset, an asset with nothing to bind, a bare device texture, and the return to the
// default.
TEST_F(MaterialTest, TexturesAndTheirRefusals) {
  Material* m = make();
  scene::Pass* p0 = (*m->getPasses())[0];
  auto* white = dynamic_cast<TextureBase*>(builtins->getAsset("white-texture"));
  ASSERT_NE(white, nullptr);
  // The effect gives the default as the string "white", which resolves to the builtin asset
  // "white-texture".
  EXPECT_EQ(p0->getDescriptorSet()->getTexture(1), white->getGFXTexture());  // the property's default
  auto* black = dynamic_cast<TextureBase*>(builtins->getAsset("black-texture"));
  m->setPropertyTextureBase("mainTexture", black);
  EXPECT_EQ(p0->getDescriptorSet()->getTexture(1), black->getGFXTexture());
  EXPECT_EQ(p0->getDescriptorSet()->getSampler(1), black->getGFXSampler());

  test::LogCapture log;
  // An asset without image data has no device texture behind it. Binding is refused with a
  // message, but the property is stored all the same, so the stored value and the bound texture
  // differ afterwards.
  IntrusivePtr<Texture2D> empty(new Texture2D());
  m->setPropertyTextureBase("mainTexture", empty);
  EXPECT_TRUE(hasPart(log, "::bindTexture failed, texture is nullptr"));
  EXPECT_EQ(p0->getDescriptorSet()->getTexture(1), black->getGFXTexture());  // unchanged
  EXPECT_NE(m->getProperty("mainTexture"), nullptr);  // still stored

  // A device texture brings no sampler of its own, unlike a texture asset, so the sampler of the
  // black texture set before stays bound.
  IntrusivePtr<gfx::Texture> raw = device->createTexture(
      gfx::TextureInfo{gfx::TextureType::TEX2D, gfx::TextureUsageBit::SAMPLED, gfx::Format::RGBA8, 2, 2});
  m->setPropertyGFXTexture("mainTexture", raw, 0);
  EXPECT_EQ(p0->getDescriptorSet()->getTexture(1), raw.get());
  EXPECT_EQ(p0->getDescriptorSet()->getSampler(1), black->getGFXSampler());  // the pass keeps its sampler
  // Clearing goes back to the effect's default, white, and not to the black texture that was bound
  // earlier.
  m->setPropertyNull("mainTexture", 0);
  EXPECT_EQ(p0->getDescriptorSet()->getTexture(1), white->getGFXTexture());
}

TEST_F(MaterialTest, CopyOntoItselfKeepsEverything) {
  IMaterialInfo info;
  info.defines = v2::variant<MacroRecord, std::vector<MacroRecord>>(MacroRecord{{"ALPHA_TEST", true}});
  Material* m = make(info);
  m->setPropertyFloat32("alphaThreshold", 0.125F);
  int updates = 0;
  m->on<Material::PassesUpdated>([&](Material*, event::Event<Material::PassesUpdated>*) { ++updates; });
  // Source and target are the same object, so whatever copy cleared before reading it would be
  // lost. The define and the 0.125 must both survive, and the passes are announced as updated
  // once.
  m->copy(m);
  EXPECT_EQ(updates, 1);
  ASSERT_EQ(m->getPasses()->size(), 2U);
  EXPECT_EQ(v2::get<bool>(m->getDefines()[0].at("ALPHA_TEST")), true);
  EXPECT_EQ(words((*m->getPasses())[0], "alphaThreshold")[0], 0.125F);
  // Without a source material the overrides are ignored too: technique 4 is not taken over and the
  // index stays 0.
  IMaterialInfo ignored;
  ignored.technique = 4;
  m->copy(nullptr, &ignored);
  EXPECT_EQ(m->getTechniqueIndex(), 0);
}

// Property indices come from effect data: one outside the lists is ignored with a warning.
TEST_F(MaterialTest, PropertyIndicesOutsideTheListsAreIgnored) {
  // The technique has two passes, so an index of 9 points past every per-pass list the material
  // keeps.
  effect->getTechniques()[0].passes[1].propertyIndex = 9;
  test::LogCapture log;
  Material* m = make();
  ASSERT_EQ(m->getPasses()->size(), 2U);
  EXPECT_TRUE(hasPart(log, "property index 9"));
  m->setPropertyFloat32("alphaThreshold", 0.3F);  // pass 1 uploads, stores nowhere
  // Uploading to the block does not depend on the property map, so pass 1 still shows the new
  // value although it has nowhere to store it.
  EXPECT_EQ(words((*m->getPasses())[1], "alphaThreshold")[0], 0.3F);
  EXPECT_EQ(m->getProperty("alphaThreshold", 1), nullptr);
  // A rebuild that keeps the properties looks up each pass's stored values again, so the index has
  // to be tolerated there as well.
  m->rebuildPasses(true);
  EXPECT_EQ(m->getPasses()->size(), 2U);
}

// Runtime changes to defines and pipeline states belong to material instances. On a plain material
// both calls just log a message that quotes its name, which is why the name is set first.
TEST_F(MaterialTest, SharedMaterialRefusesRuntimeChanges) {
  Material* m = make();
  m->setName("shared");
  test::LogCapture log;
  m->recompileShaders({{"USE_TEXTURE", true}});
  m->overridePipelineStates(IPassStates());
  EXPECT_TRUE(hasLine(log, "Shaders in material asset 'shared' cannot be modified at runtime, please instantiate the "
                           "material first."));
  EXPECT_TRUE(hasLine(log, "Pipeline states in material asset 'shared' cannot be modified at runtime, please "
                           "instantiate the material first."));
  // A plain material has no parent, unlike the instances in the tests below.
  EXPECT_EQ(m->getParent(), nullptr);
}

// Instances -------------------------------------------------------------------------------------------------------

TEST_F(MaterialTest, InstancesCopyTheParentAndKeepChangesPrivate) {
  Material* parent = make();
  // Set before the instance is made, and different from the effect's defaults of 0.5 and white, so
  // that the checks below can tell a copy of the parent's current values from a fresh start.
  parent->setPropertyFloat32("alphaThreshold", 0.2F);
  auto* black = dynamic_cast<TextureBase*>(builtins->getAsset("black-texture"));
  parent->setPropertyTextureBase("mainTexture", black);
  // The second member is the index the instance later hands to its rebuild callback; the next test
  // uses 7 and sees it arrive.
  IntrusivePtr<MaterialInstance> inst(new MaterialInstance({parent, 3}));
  EXPECT_EQ(inst->getParent(), parent);
  ASSERT_EQ(inst->getPasses()->size(), 2U);
  for (size_t i = 0; i < 2; ++i) {
    auto* pi = dynamic_cast<PassInstance*>((*inst->getPasses())[i].get());
    ASSERT_NE(pi, nullptr);
    EXPECT_EQ(pi->getParent(), (*parent->getPasses())[i].get());
    EXPECT_EQ(words(pi, "alphaThreshold")[0], 0.2F);
    EXPECT_EQ(pi->getDescriptorSet()->getTexture(1), black->getGFXTexture());
    // Each instance pass owns its descriptor set. With a shared one, binding a texture on the
    // instance would change the parent too.
    EXPECT_NE(pi->getDescriptorSet(), (*parent->getPasses())[i]->getDescriptorSet());
    EXPECT_EQ(pi->getBatchingScheme(), scene::BatchingSchemes::NONE);
    EXPECT_EQ(pi->getDefines().at("USE_INSTANCING"), MacroValue(false));
  }
  // Reaches the instance's blocks alone: the parent keeps 0.2 while the instance reads 0.9.
  inst->setPropertyFloat32("alphaThreshold", 0.9F);
  EXPECT_EQ(words((*parent->getPasses())[0], "alphaThreshold")[0], 0.2F);
  EXPECT_EQ(words((*inst->getPasses())[0], "alphaThreshold")[0], 0.9F);

  // Instancing stays off whatever the defines say.
  (*inst->getPasses())[0]->getDefines()["USE_INSTANCING"] = true;
  (*inst->getPasses())[0]->syncBatchingScheme();
  EXPECT_EQ((*inst->getPasses())[0]->getBatchingScheme(), scene::BatchingSchemes::NONE);
  inst->_destroy();
  // The pass list itself still exists after destruction and is empty, so it can be asked for its
  // size without a null check.
  EXPECT_TRUE(inst->getPasses()->empty());
}

// Follows state and define changes on an instance: later overrides add to earlier ones, each
// changed pass triggers the callback once, and the parent's passes stay as they were.
TEST_F(MaterialTest, InstanceStateOverridesAccumulateAndNotify) {
  Material* parent = make();
  IntrusivePtr<MaterialInstance> inst(new MaterialInstance({parent, 7}));
  std::vector<int32_t> calls;
  // The callback receives the instance's index, 7, and not the index of the pass that changed.
  inst->setRebuildPSOCallback([&](int32_t idx, Material* mat) {
    EXPECT_EQ(mat, inst.get());
    calls.push_back(idx);
  });
  const uint32_t hash0 = inst->getHashValue();
  IPassStates cull;
  RasterizerStateInfo rs;
  rs.cullMode = gfx::CullMode::NONE;
  cull.rasterizerState = rs;
  inst->overridePipelineStates(cull);
  IPassStates depth;
  DepthStencilStateInfo ds;
  ds.depthTest = false;
  depth.depthStencilState = ds;
  // Limited to pass 0. The cull mode set just before is still NONE afterwards, so an override
  // replaces the parts it contains and leaves the others; pass 1 keeps its depth test.
  inst->overridePipelineStates(depth, 0);
  scene::Pass* p0 = (*inst->getPasses())[0];
  EXPECT_EQ(p0->getRasterizerState().cullMode, gfx::CullMode::NONE);
  EXPECT_EQ(p0->getDepthStencilState().depthTest, 0U);
  EXPECT_EQ((*inst->getPasses())[1]->getDepthStencilState().depthTest, 1U);
  EXPECT_EQ((*parent->getPasses())[0]->getRasterizerState().cullMode, gfx::CullMode::BACK);
  EXPECT_EQ(calls, std::vector<int32_t>({7, 7, 7}));  // two passes, then one
  EXPECT_NE(inst->getHashValue(), hash0);
  // getHash computes the value from the passes again, so equality shows that the stored hash was
  // refreshed by the overrides.
  EXPECT_EQ(inst->getHashValue(), Material::getHash(inst));

  inst->overridePipelineStates(depth, 5);  // beyond the passes: nothing
  EXPECT_EQ(calls.size(), 3U);

  // Silent changes update hashes without the callback.
  for (auto& p : *inst->getPasses()) p->beginChangeStatesSilently();
  // Taken inside the silent section, so the comparison below isolates the effect of the define
  // change.
  const uint32_t before = inst->getHashValue();
  inst->recompileShaders({{"ALPHA_TEST", true}});
  EXPECT_EQ(calls.size(), 3U);
  EXPECT_NE(inst->getHashValue(), before);
  for (auto& p : *inst->getPasses()) p->endChangeStatesSilently();

  // The same value again changes nothing; a new value notifies once per changed pass.
  inst->recompileShaders({{"ALPHA_TEST", true}});
  // ALPHA_TEST was already switched on during the silent section, so there is nothing to change
  // and the count stays at 3 although callbacks are enabled again.
  EXPECT_EQ(calls.size(), 3U);
  // Limited to pass 1, so the count goes from 3 to 4.
  inst->recompileShaders({{"USE_TEXTURE", true}}, 1);
  EXPECT_EQ(calls.size(), 4U);
  EXPECT_EQ(v2::get<bool>((*inst->getPasses())[1]->getDefines().at("USE_TEXTURE")), true);
  // The parent never had the define: the instance pass works on its own record.
  EXPECT_EQ((*parent->getPasses())[1]->getDefines().count("USE_TEXTURE"), 0U);
}

// 2D draw batches -----------------------------------------------------------------------------------------------

TEST_F(MaterialTest, DrawBatchKeepsItsPassesAndDerivesStatesFromTheMaterial) {
  Material* two = make();
  IntrusivePtr<EffectAsset> single = test::twoPassEffect("one-pass");
  // twoPassEffect returns a new object each time, so cutting this one to a single pass leaves the
  // fixture's effect with two.
  single->_techniques[0].passes.resize(1);
  lib->registerEffect(single);
  IMaterialInfo oneInfo;
  oneInfo.effectAsset = single;
  Material* one = make(oneInfo);
  ASSERT_EQ(two->getPasses()->size(), 2U);
  ASSERT_EQ(one->getPasses()->size(), 1U);

  IntrusivePtr<scene::DrawBatch2D> batch(new scene::DrawBatch2D());
  gfx::DepthStencilState stencil;
  stencil.stencilTestFront = true;
  stencil.depthTest = false;
  // A state passed in overrides the material's own in every pass of the batch: stencil testing on
  // and the depth test off in both.
  batch->fillPass(two, &stencil, 77, nullptr);
  ASSERT_EQ(batch->getPasses().size(), 2U);
  ASSERT_EQ(batch->getShaders().size(), 2U);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(batch->getPasses()[i]->getDepthStencilState().stencilTestFront) << i;
    EXPECT_FALSE(batch->getPasses()[i]->getDepthStencilState().depthTest) << i;
    // The shader list runs parallel to the passes, with each entry being the variant of the pass
    // at the same index.
    EXPECT_EQ(batch->getShaders()[i], batch->getPasses()[i]->getShaderVariant()) << i;
    EXPECT_NE(batch->getShaders()[i], nullptr) << i;
  }
  // The batch owns this pass. The pointer is kept to show that a later, smaller fill leaves the
  // same object in place for reuse.
  scene::Pass* kept = batch->getPasses()[1].get();

  // A one-pass material without a state of its own: the material pass's state, the second pass kept.
  batch->fillPass(one, nullptr, 0, nullptr);
  ASSERT_EQ(batch->getPasses().size(), 2U);
  EXPECT_EQ(batch->getPasses()[1].get(), kept);
  // The number of shaders, not of passes, tells how many entries the latest fill uses: one here,
  // although two passes are held.
  EXPECT_EQ(batch->getShaders().size(), 1U);
  EXPECT_EQ(batch->getPasses()[0]->getDepthStencilState().stencilTestFront,
            (*one->getPasses())[0]->getDepthStencilState().stencilTestFront);
  EXPECT_EQ(batch->getPasses()[0]->getDepthStencilState().depthTest,
            (*one->getPasses())[0]->getDepthStencilState().depthTest);

  // A material without passes changes nothing.
  IntrusivePtr<Material> empty(new Material());
  batch->fillPass(empty.get(), nullptr, 0, nullptr);
  EXPECT_EQ(batch->getShaders().size(), 1U);

  // Moved away from the default first, so that clear() can be seen to restore it.
  batch->setVisFlags(1);
  batch->setInputAssembler(nullptr);
  batch->clear();
  EXPECT_EQ(batch->getVisFlags(), 0x800000U);
  EXPECT_EQ(batch->getInputAssembler(), nullptr);
  EXPECT_EQ(batch->getModel(), nullptr);
  // clear() resets what the batch refers to but keeps its passes, so the next fill can use them
  // again.
  EXPECT_EQ(batch->getPasses().size(), 2U);
}

}  // namespace material_test
}  // namespace
}  // namespace qn
