// Sub-models on the recording device: set-up from a sub-mesh and passes, sorted patches, recompiles on
// pipeline-macro and patch changes (silent for pass instances), the pass limit, the instanced attribute
// block with its typed views and writers, the reflection texture and teardown.
#include <gtest/gtest.h>

#include <cstring>

#include "ModelRig.h"
#include "core/assets/Material.h"
#include "math/Mat4.h"
#include "renderer/core/MaterialInstance.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXInputAssembler.h"
#include "renderer/gfx-base/GFXShader.h"
#include "renderer/gfx-base/GFXTexture.h"
#include "renderer/pipeline/InstancedBuffer.h"
#include "scene/RenderWindow.h"
#include "support/LogCapture.h"

namespace qn {
namespace {
// Its own scope: the helpers below keep their short names beside another source's in a unity batch.
namespace sub_model_test {

using scene::IMacroPatch;
using scene::SubModel;

// These tests give sub-models hand-made passes and watch how often each pass compiles, which
// shader each one ends up with and what lands in the descriptor set and instanced block. make()
// builds a sub-model from the base's sub-mesh, and the subModels list owns it until teardown.
// Shader checks follow one path: a change of patches or pipeline macros is compared with what the
// sub-model stored, and just a difference recompiles the passes and fetches the shaders again. A
// second fixture runs without a pipeline, to check that passes still get their shaders when one
// arrives. Layout tests read the block's bytes directly.
bool hasPart(const test::LogCapture& log, const std::string& text) {
  for (const auto& l : log.lines()) {
    if (l.find(text) != std::string::npos) return true;
  }
  return false;
}

class SubModelTest : public test::ModelTestBase {
 protected:
  // Runs before the base lets go of the sub-mesh and passes that the sub-models use.
  void releaseModels() override { subModels.clear(); }
  // The returned pointer is good until subModels is cleared. Several sub-models may share a pass,
  // so a pass's compile count can include work asked for by another sub-model.
  SubModel* make(const std::shared_ptr<SubModel::PassList>& passes, const std::vector<IMacroPatch>& patches = {}) {
    subModels.emplace_back(new SubModel());
    subModels.back()->initialize(subMesh.get(), passes, patches);
    return subModels.back().get();
  }
  static std::vector<std::string> names(const std::vector<IMacroPatch>& patches) {
    std::vector<std::string> out;
    for (const auto& p : patches) out.push_back(p.name);
    return out;
  }
  std::vector<IntrusivePtr<SubModel>> subModels;
};

TEST_F(SubModelTest, IdsAreConsecutive) {
  IntrusivePtr<SubModel> a(new SubModel());
  IntrusivePtr<SubModel> b(new SubModel());
  IntrusivePtr<SubModel> c(new SubModel());
  // Just the differences are checked, so the result does not depend on how many sub-models were
  // made earlier in the run.
  EXPECT_EQ(b->getId(), a->getId() + 1);
  EXPECT_EQ(c->getId(), b->getId() + 1);
}

TEST_F(SubModelTest, InitializeBuildsGeometrySetShadersAndSortedPatches) {
  auto* p0 = makePass("plain");
  auto* p1 = makePass("inst", {{"USE_INSTANCING", MacroValue(true)}});
  // The patches are given out of order on purpose; the sub-model stores them sorted by name.
  SubModel* sm = make(passList({p0, p1}), {{"QN_USE_LIGHTMAP", MacroValue(1)},
                                           {"QN_RECEIVE_SHADOW", MacroValue(true)},
                                           {"QN_A", MacroValue(false)}});
  ASSERT_NE(sm->getInputAssembler(), nullptr);
  EXPECT_EQ(sm->getInputAssembler()->getVertexBuffers().size(), 1U);
  EXPECT_EQ(sm->getSubMesh(), subMesh.get());
  ASSERT_NE(sm->getDescriptorSet(), nullptr);
  // The local set takes its layout from the first pass, so the passes of one sub-model have to
  // agree with that layout.
  EXPECT_EQ(sm->getDescriptorSet()->getLayout(), p0->getLocalSetLayout());
  EXPECT_EQ(sm->getWorldBoundDescriptorSet(), nullptr);  // no occlusion-query pass
  EXPECT_EQ(names(sm->getPatches()), (std::vector<std::string>{"QN_A", "QN_RECEIVE_SHADOW", "QN_USE_LIGHTMAP"}));
  ASSERT_EQ(sm->getShaders().size(), 2U);
  // Shaders stand at the index of their pass, each being the variant for the sorted patches.
  EXPECT_EQ(sm->getShader(0), p0->getShaderVariant(sm->getPatches()));
  EXPECT_EQ(sm->getShader(1), p1->getShaderVariant(sm->getPatches()));
  EXPECT_NE(sm->getShader(0), sm->getShader(1));
  // An index past the end gives null for shaders and passes alike.
  EXPECT_EQ(sm->getShader(2), nullptr);
  EXPECT_EQ(sm->getPass(1), p1);
  EXPECT_EQ(sm->getPass(2), nullptr);
  EXPECT_EQ(sm->getPriority(), 128U);
  EXPECT_EQ(sm->getReflectionTexture(), nullptr);
}

TEST_F(SubModelTest, EmptyPassListDrawsNothing) {
  SubModel* sm = make(passList({}));
  EXPECT_NE(sm->getInputAssembler(), nullptr);
  EXPECT_EQ(sm->getDescriptorSet(), nullptr);
  EXPECT_TRUE(sm->getShaders().empty());
  sm->update();  // nothing to upload, no set to update
  // The instanced block is laid out from the attributes alone, so it works with no passes and no
  // descriptor set.
  sm->updateInstancedAttributes({{"a_matWorld0", gfx::Format::RGBA32F, false, 0, true, 8}});
  EXPECT_EQ(sm->getInstancedWorldMatrixIndex(), 0);
}

// The incoming list is sorted before it is compared with the stored one, so order does not matter,
// while a changed value recompiles each pass exactly once.
TEST_F(SubModelTest, PatchChangesRecompileOnlyWhenTheSortedListDiffers) {
  auto* p0 = makePass("plain");
  auto* p1 = makePass("plain", {}, "second");
  SubModel* sm = make(passList({p0, p1}), {{"QN_RECEIVE_SHADOW", MacroValue(true)}, {"QN_A", MacroValue(1)}});
  gfx::Shader* before = sm->getShader(0);

  // The same patches in another order: nothing happens.
  sm->onMacroPatchesStateChanged({{"QN_A", MacroValue(1)}, {"QN_RECEIVE_SHADOW", MacroValue(true)}});
  EXPECT_EQ(p0->compiles + p1->compiles, 0);
  EXPECT_EQ(sm->getShader(0), before);

  // One value changed: every pass recompiles and the shaders follow the new patches.
  sm->onMacroPatchesStateChanged({{"QN_A", MacroValue(1)}, {"QN_RECEIVE_SHADOW", MacroValue(false)}});
  EXPECT_EQ(p0->compiles, 1);
  EXPECT_EQ(p1->compiles, 1);
  EXPECT_NE(sm->getShader(0), before);
  EXPECT_EQ(sm->getShader(0), p0->getShaderVariant(sm->getPatches()));

  // Empty against empty: nothing.
  SubModel* bare = make(passList({p0}));
  bare->onMacroPatchesStateChanged({});
  EXPECT_EQ(p0->compiles, 1);
}

// Macros are compared with the copy kept from the last call. The count goes 0 with none on either
// side, 1 when the macro appears, still 1 when nothing changed, 2 when its value flips and 3 when
// it is dropped.
TEST_F(SubModelTest, PipelineMacroChangesRecompileOnce) {
  auto* p0 = makePass("plain");
  SubModel* sm = make(passList({p0}));
  sm->onPipelineStateChanged();  // no macros, no stored global patches
  EXPECT_EQ(p0->compiles, 0);

  ppl->getMacros()["QN_RECEIVE_SHADOW"] = MacroValue(true);
  sm->onPipelineStateChanged();
  EXPECT_EQ(p0->compiles, 1);
  EXPECT_EQ(sm->getGlobalPatches().count("QN_RECEIVE_SHADOW"), 1U);
  sm->onPipelineStateChanged();  // unchanged macros
  EXPECT_EQ(p0->compiles, 1);
  ppl->getMacros()["QN_RECEIVE_SHADOW"] = MacroValue(false);
  sm->onPipelineStateChanged();
  EXPECT_EQ(p0->compiles, 2);
  // Removing a macro counts as a change too: the comparison has to notice stored entries that the
  // pipeline no longer has.
  ppl->getMacros().clear();
  sm->onPipelineStateChanged();  // macros dropped: the stored ones differ
  EXPECT_EQ(p0->compiles, 3);
  EXPECT_TRUE(sm->getGlobalPatches().empty());
}

// Passes made before any pipeline have no shader; a pipeline without macros changes no macro, yet the
// sub-model must get its shaders then, or it is never drawn.
class SubModelBeforePipelineTest : public SubModelTest {
 protected:
  // The base then sets up no pipeline, and the test attaches one itself at the moment it chooses.
  bool withPipeline() const override { return false; }
};

TEST_F(SubModelBeforePipelineTest, APipelineWithoutMacrosStillGivesThePassesTheirShaders) {
  test::LogCapture log;
  auto* p0 = makePass("plain");
  auto* p1 = makePass("inst", {{"USE_INSTANCING", MacroValue(true)}});
  SubModel* sm = make(passList({p0, p1}));
  // The list has a place for each pass even while the entries are null.
  ASSERT_EQ(sm->getShaders().size(), 2U);
  EXPECT_EQ(sm->getShader(0), nullptr);
  EXPECT_EQ(sm->getShader(1), nullptr);
  EXPECT_TRUE(hasPart(log, "pass resources incomplete"));

  sm->onPipelineStateChanged();  // still no pipeline: nothing to compile against
  EXPECT_EQ(sm->getShader(0), nullptr);

  ppl = new test::RecordingPipeline(device->log());
  // Makes sure no macro difference can be what triggers the compile below; the missing shaders
  // have to be.
  ASSERT_TRUE(ppl->getMacros().empty());
  ASSERT_TRUE(rig->root->setRenderPipeline(ppl.get()));
  sm->onPipelineStateChanged();
  ASSERT_NE(sm->getShader(0), nullptr);
  ASSERT_NE(sm->getShader(1), nullptr);
  // No patches are involved, so the pass's own shader is the expected one.
  EXPECT_EQ(sm->getShader(0), p0->getShader());
  EXPECT_EQ(sm->getShader(1), p1->getShader());
  EXPECT_TRUE(sm->getGlobalPatches().empty());

  // Once every pass has its shader, unchanged macros compile nothing more.
  const int compiles = p0->compiles + p1->compiles;
  sm->onPipelineStateChanged();
  EXPECT_EQ(p0->compiles + p1->compiles, compiles);
}

// An instance's passes report a rebuild through its callback. Recompiles that come from the
// sub-model must leave that callback unused, whether a macro or a patch caused them.
TEST_F(SubModelTest, RecompilesOfPassInstancesAreSilent) {
  IntrusivePtr<EffectAsset> effect = test::twoPassEffect("sub-model-effect");
  lib->registerEffect(effect);
  IntrusivePtr<Material> material(new Material());
  IMaterialInfo info;
  info.effectAsset = effect;
  material->initialize(info);
  IntrusivePtr<MaterialInstance> instance(new MaterialInstance(IMaterialInstanceInfo{material.get(), 0}));
  int rebuilds = 0;
  instance->setRebuildPSOCallback([&rebuilds](int32_t, Material*) { ++rebuilds; });
  // The sub-model gets the instance's own list, so its recompiles run on the very passes the
  // callback belongs to.
  SubModel* sm = make(instance->getPasses());
  ppl->getMacros()["QN_X"] = MacroValue(true);
  sm->onPipelineStateChanged();
  sm->onMacroPatchesStateChanged({{"USE_TEXTURE", MacroValue(true)}});
  EXPECT_EQ(rebuilds, 0);
  EXPECT_EQ(sm->getShaders().size(), 2U);
  // The sub-model goes first because it uses the instance's passes, then the instance before its
  // parent material. The effect is removed by name at the end.
  subModels.clear();
  instance = nullptr;
  material = nullptr;
  EffectAsset::remove("sub-model-effect");
}

TEST_F(SubModelTest, SetPassesKeepsAtMostEightAndRenewsTheSet) {
  auto* p0 = makePass("plain");
  SubModel* sm = make(passList({p0}));
  IntrusivePtr<gfx::DescriptorSet> oldSet(sm->getDescriptorSet());  // held: a new set may not reuse its address
  gfx::Shader* oldShader = sm->getShader(0);
  const auto oldPasses = sm->getPasses();

  // A null list and one that is too long are refused in the same way: an error is logged, and
  // passes, set and shader stay as they were.
  for (const bool useNull : {false, true}) {
    test::LogCapture log;
    // One pass repeated nine times is enough, because the limit counts entries and not different
    // passes.
    std::vector<scene::Pass*> nine(9, p0);
    sm->setPasses(useNull ? nullptr : passList(nine));
    EXPECT_TRUE(hasPart(log, "12004")) << useNull;
    EXPECT_EQ(sm->getPasses(), oldPasses);
    EXPECT_EQ(sm->getDescriptorSet(), oldSet.get());
    EXPECT_EQ(sm->getShader(0), oldShader);
  }

  auto* inst = makePass("inst", {{"USE_INSTANCING", MacroValue(true)}});
  std::vector<scene::Pass*> eight(7, p0);
  // The eighth entry uses another program, so the check at index 7 shows that the last allowed
  // pass gets its own shader.
  eight.push_back(inst);
  sm->setPasses(passList(eight));
  EXPECT_EQ(sm->getPasses()->size(), 8U);
  ASSERT_EQ(sm->getShaders().size(), 8U);
  EXPECT_EQ(sm->getShader(7), inst->getShaderVariant(sm->getPatches()));
  ASSERT_NE(sm->getDescriptorSet(), nullptr);
  // The set is renewed even though the first pass is the same as before.
  EXPECT_NE(sm->getDescriptorSet(), oldSet.get());
  EXPECT_EQ(oldSet->getLayout(), nullptr);  // the old one was destroyed

  // An empty list is taken: the sub-model then draws nothing.
  sm->setPasses(passList({}));
  EXPECT_TRUE(sm->getPasses()->empty());
  EXPECT_TRUE(sm->getShaders().empty());
  EXPECT_EQ(sm->getDescriptorSet(), nullptr);
}

// The input assembler keeps its identity and takes the new buffers and draw info in place, so a
// pointer to it stays good across both changes.
TEST_F(SubModelTest, SubMeshAndGeometryChangesReuseTheInputAssembler) {
  SubModel* sm = make(passList({makePass("plain")}));
  gfx::InputAssembler* ia = sm->getInputAssembler();
  IntrusivePtr<gfx::Buffer> more = device->createBuffer(
      gfx::BufferInfo{gfx::BufferUsageBit::VERTEX, gfx::MemoryUsageBit::DEVICE, 24, 12, gfx::BufferFlagBit::NONE});
  // The second attribute reads from stream 1, so this sub-mesh needs both buffers where the first
  // had one.
  IntrusivePtr<RenderingSubMesh> other(new RenderingSubMesh(
      {vertices, more},
      {{"a_position", gfx::Format::RGB32F, false, 0, false, 0}, {"a_normal", gfx::Format::RGB32F, false, 1, false, 1}},
      gfx::PrimitiveMode::TRIANGLE_LIST));
  sm->setSubMesh(other.get());
  EXPECT_EQ(sm->getInputAssembler(), ia);
  EXPECT_EQ(ia->getVertexBuffers().size(), 2U);
  EXPECT_EQ(sm->getSubMesh(), other.get());

  gfx::DrawInfo draw;
  draw.vertexCount = 5;
  draw.firstIndex = 2;
  draw.instanceCount = 3;
  sm->onGeometryChanged();  // no draw info yet: the assembler's own stays
  // Five was picked as a count the assembler does not already have, which makes the later check
  // mean something.
  EXPECT_NE(ia->getDrawInfo().vertexCount, 5U);
  other->setDrawInfo(draw);
  sm->onGeometryChanged();
  EXPECT_EQ(ia->getDrawInfo().vertexCount, 5U);
  EXPECT_EQ(ia->getDrawInfo().firstIndex, 2U);
  EXPECT_EQ(ia->getDrawInfo().instanceCount, 3U);
  subModels.clear();  // before `other`'s buffers go
}

// Instanced attribute block ---------------------------------------------------------------------------------

TEST_F(SubModelTest, InstancedLayoutGivesOneTypedViewPerInstancedAttribute) {
  auto* pass = makePass("inst", {{"USE_INSTANCING", MacroValue(true)}});
  SubModel* sm = make(passList({pass}));
  // The instanced buffer the layout change drops.
  pipeline::InstancedBuffer* buffer = pass->getInstancedBuffer(0);
  ASSERT_NE(buffer, nullptr);

  struct Case {
    gfx::Format format;
    size_t alternative;  // index in TypedArray
    uint32_t elements;
  };
  const Case cases[] = {
      {gfx::Format::RGBA32F, 7, 4}, {gfx::Format::RGBA8, 4, 4},  {gfx::Format::RG16I, 2, 2},
      {gfx::Format::R32UI, 6, 1},   {gfx::Format::RGBA8SN, 1, 4}, {gfx::Format::RG32F, 7, 2},
  };
  // The stream of 3 and the instanced flag are there to be changed: in the block the attribute
  // comes out with stream 0 and the flag off, while its location of 8 is kept.
  std::vector<gfx::Attribute> attributes{{"a_matWorld0", gfx::Format::RGBA32F, false, 3, true, 8}};
  // Placed second to show that it is skipped: eight attributes go in and seven views come out,
  // with no gap in the bytes.
  attributes.push_back({"a_notInstanced", gfx::Format::RGBA32F, false, 0, false, 1});
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    attributes.push_back({"a_c" + std::to_string(i), cases[i].format, false, 2, true, static_cast<uint32_t>(20 + i)});
  }
  sm->updateInstancedAttributes(attributes);
  const auto* block = sm->getInstancedAttributeBlock();
  // 16 + 16 + 4 + 4 + 4 + 4 + 8 bytes
  EXPECT_EQ(block->buffer.byteLength(), 56U);
  ASSERT_EQ(block->attributes.size(), 7U);
  ASSERT_EQ(block->views.size(), 7U);
  EXPECT_EQ(block->attributes[0].name, "a_matWorld0");
  EXPECT_EQ(block->attributes[0].stream, 0U);
  EXPECT_FALSE(block->attributes[0].isInstanced);
  EXPECT_EQ(block->attributes[0].location, 8U);
  EXPECT_EQ(block->views[0].index(), 7U);
  // Starts behind the 16 bytes of a_matWorld0. The six cases then begin at 16, 32, 36, 40, 44 and
  // 48, and the last one ends at 56.
  uint32_t offset = 16;
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    SCOPED_TRACE(i);
    const TypedArray& view = block->views[i + 1];
    EXPECT_EQ(view.index(), cases[i].alternative);
    std::visit(
        [&](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          // The empty alternative has no length or data to ask for, so the branch must be left out
          // at compile time. A view that was wrongly empty is caught by the index check above.
          if constexpr (!std::is_same_v<V, std::monostate>) {
            EXPECT_EQ(v.length(), cases[i].elements);
            EXPECT_EQ(v.byteOffset(), offset);
            // A view into the one shared block.
            EXPECT_EQ(reinterpret_cast<const uint8_t*>(v.data()), block->buffer.data() + offset);
          }
        },
        view);
    offset += gfx::GFX_FORMAT_INFOS[static_cast<uint32_t>(cases[i].format)].size;
  }
  EXPECT_EQ(sm->getInstancedWorldMatrixIndex(), 0);
  EXPECT_EQ(sm->getInstancedSHIndex(), -1);
  // Indices count the places in the block, not in the list passed in: a_c2 is fifth in that list
  // but fourth in the block, as the attribute that is not instanced was left out.
  EXPECT_EQ(sm->getInstancedAttributeIndex("a_c2"), 3);
  EXPECT_EQ(sm->getInstancedAttributeIndex("a_notInstanced"), -1);
}

// With the device feature off, the looked-up indices are reset to -1 but the block from the
// earlier layout is left as it was. Callers have to go by the indices, not by whether the block
// has contents.
TEST_F(SubModelTest, WithoutInstancedArraysTheBlockStays) {
  SubModel* sm = make(passList({makePass("plain")}));
  sm->updateInstancedAttributes({{"a_matWorld0", gfx::Format::RGBA32F, false, 0, true, 8}});
  ASSERT_EQ(sm->getInstancedWorldMatrixIndex(), 0);
  device->setFeature(gfx::Feature::INSTANCED_ARRAYS, false);
  sm->updateInstancedAttributes({{"a_sh_linear_const_r", gfx::Format::RGBA32F, false, 0, true, 8}});
  EXPECT_EQ(sm->getInstancedWorldMatrixIndex(), -1);
  EXPECT_EQ(sm->getInstancedSHIndex(), -1);
  ASSERT_EQ(sm->getInstancedAttributeBlock()->attributes.size(), 1U);
  EXPECT_EQ(sm->getInstancedAttributeBlock()->attributes[0].name, "a_matWorld0");
}

TEST_F(SubModelTest, WritersFillTheFloatViews) {
  SubModel* sm = make(passList({makePass("plain")}));
  std::vector<gfx::Attribute> attributes;
  for (const char* name : {"a_matWorld0", "a_matWorld1", "a_matWorld2", "a_sh_linear_const_r", "a_sh_linear_const_g",
                           "a_sh_linear_const_b"}) {
    // Six attributes of four floats fill floats 0 to 23: the matrix in 0 to 11 and the three sh
    // attributes in 12 to 23.
    attributes.push_back({name, gfx::Format::RGBA32F, false, 0, true, 0});
  }
  // The four bytes of this view take the place of float 24, so the float view of the same name
  // starts at 25 and the block ends after 27 floats.
  attributes.push_back({"a_tint", gfx::Format::RGBA8, true, 0, true, 0});
  attributes.push_back({"a_tint", gfx::Format::RG32F, false, 0, true, 0});  // a second attribute of the name
  sm->updateInstancedAttributes(attributes);
  ASSERT_EQ(sm->getInstancedSHIndex(), 3);
  // Points straight into the block, so it holds as long as the attributes are not laid out again;
  // this test does that once, above.
  const float* floats = reinterpret_cast<const float*>(sm->getInstancedAttributeBlock()->buffer.data());

  Mat4 m;
  for (int i = 0; i < 16; ++i) m.m[i] = static_cast<float>(i + 1);
  sm->updateInstancedWorldMatrix(m, 0);
  // The matrix holds 1 to 16 in storage order. Each view takes the first three values of a column
  // and one part of the translation, so the first reads 1, 2, 3, 13, and the values 4, 8, 12 and
  // 16 are left out.
  const float rows[12] = {1, 2, 3, 13, 5, 6, 7, 14, 9, 10, 11, 15};
  EXPECT_EQ(std::memcmp(floats, rows, sizeof(rows)), 0);

  TypedArrayTemp<float> sh = scene::newFloatArray(28);
  for (uint32_t i = 0; i < 28; ++i) sh.set(i, 100.F + static_cast<float>(i));
  sm->updateInstancedSH(sh, -1);  // wraps past every view: nothing written
  for (int i = 12; i < 24; ++i) EXPECT_EQ(floats[i], 0.F) << i;
  // Index 3 is the first sh view, so the 12 floats from 12 to 23 take 100 to 111. The source has
  // 28 values, more than the three views hold.
  sm->updateInstancedSH(sh, 3);
  for (int i = 12; i < 24; ++i) EXPECT_EQ(floats[i], 100.F + static_cast<float>(i - 12)) << i;

  // A script-given length past the view is refused with a warning and nothing is written; one that fits is
  // copied; the RGBA8 attribute of the name is skipped.
  const float value[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  {
    test::LogCapture log;
    // The eight floats make 32 bytes, while the float view of that name takes 8. The whole write
    // is refused; it is not cut down to fit.
    sm->setInstancedAttribute("a_tint", value, sizeof(value));
    EXPECT_TRUE(hasPart(log, "instanced attribute a_tint takes 8 bytes, 32 given; nothing written"));
  }
  EXPECT_EQ(floats[25], 0.F);
  EXPECT_EQ(floats[26], 0.F);
  // Lengths are in bytes: 8 covers the two floats of the view exactly.
  sm->setInstancedAttribute("a_tint", value, 8);
  EXPECT_EQ(floats[24], 0.F);     // the four bytes of the RGBA8 view
  EXPECT_EQ(floats[25], 1.F);
  EXPECT_EQ(floats[26], 2.F);
  EXPECT_EQ(sm->getInstancedAttributeBlock()->buffer.byteLength(), 27U * 4);
  // Four bytes starting at the value 5 replace the first float and leave the 2 beside it.
  sm->setInstancedAttribute("a_tint", value + 4, 4);  // shorter than the view: the rest stays
  EXPECT_EQ(floats[25], 5.F);
  EXPECT_EQ(floats[26], 2.F);
  // An unknown name and a null source are both ignored without touching the block.
  sm->setInstancedAttribute("a_none", value, 32);
  sm->setInstancedAttribute("a_tint", nullptr, 8);
  EXPECT_EQ(floats[25], 5.F);
}

// Reflection texture ----------------------------------------------------------------------------------------

TEST_F(SubModelTest, ReflectionTextureFollowsTheMainWindowWithTheShortSide512) {
  struct Case {
    uint32_t w, h, tw, th;
  };
  const Case cases[] = {{1920, 1080, 910, 512}, {1080, 1920, 512, 910}, {512, 512, 512, 512}, {64, 48, 682, 512},
                        // A zero-sized window counts its sides as 1.
                        {0, 0, 512, 512}, {0, 4, 512, 2048}};
  auto* pass = makePass("plain", {}, "reflection");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    // The window has to be resized before make(), because the sub-model takes its size while it is
    // being initialised.
    rig->root->getMainWindow()->resize(c.w, c.h);
    ASSERT_EQ(rig->root->getMainWindow()->getWidth(), c.w);
    SubModel* sm = make(passList({pass}));
    gfx::Texture* tex = sm->getReflectionTexture();
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex->getWidth(), c.tw);
    EXPECT_EQ(tex->getHeight(), c.th);
    EXPECT_EQ(tex->getFormat(), gfx::Format::RGBA8);
    // The same texture is bound at two places in the local set, 13 and 14.
    EXPECT_EQ(sm->getDescriptorSet()->getTexture(13), tex);
    EXPECT_EQ(sm->getDescriptorSet()->getTexture(14), tex);
    ASSERT_NE(sm->getReflectionSampler(), nullptr);
    EXPECT_EQ(sm->getDescriptorSet()->getSampler(13), sm->getReflectionSampler());
  }
}

TEST_F(SubModelTest, DestroyDropsDeviceObjectsAndKeepsTheInstanceBlock) {
  SubModel* sm = make(passList({makePass("plain", {}, "reflection")}), {{"QN_A", MacroValue(1)}});
  sm->updateInstancedAttributes({{"a_matWorld0", gfx::Format::RGBA32F, false, 0, true, 8}});
  // Set away from the default of 128, so the check after destroy() can tell that the priority was
  // reset.
  sm->setPriority(3);
  ppl->getMacros()["QN_X"] = MacroValue(true);
  // Stores a global patch, so that there is something for destroy() to clear.
  sm->onPipelineStateChanged();
  sm->destroy();
  EXPECT_EQ(sm->getInputAssembler(), nullptr);
  EXPECT_EQ(sm->getDescriptorSet(), nullptr);
  EXPECT_EQ(sm->getReflectionTexture(), nullptr);
  EXPECT_EQ(sm->getReflectionSampler(), nullptr);
  EXPECT_EQ(sm->getSubMesh(), nullptr);
  EXPECT_EQ(sm->getPasses(), nullptr);
  EXPECT_TRUE(sm->getShaders().empty());
  EXPECT_TRUE(sm->getPatches().empty());
  EXPECT_TRUE(sm->getGlobalPatches().empty());
  EXPECT_EQ(sm->getPriority(), 128U);
  // The block outlives destroy(), unlike the device objects, so the attribute laid out above is
  // still listed.
  EXPECT_EQ(sm->getInstancedAttributeBlock()->attributes.size(), 1U);
  sm->update();  // nothing left to update
}

}  // namespace sub_model_test
}  // namespace
}  // namespace qn
