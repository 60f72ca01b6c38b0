// Passes on the classic path: block layout under several alignments, handles and aliases, checked uniform
// access, resets and default textures, upload, states and hash, compile and variants.
#include <gtest/gtest.h>

#include <cstring>

#include "EffectSupport.h"
#include "RenderRig.h"
#include "core/platform/Debug.h"
#include "renderer/core/PassUtils.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/gfx-base/GFXShader.h"
#include "renderer/gfx-base/GFXTexture.h"
#include "core/assets/TextureBase.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/InstancedBuffer.h"
#include "scene/Pass.h"
#include "support/LogCapture.h"

namespace qn {
namespace {
// Its own scope: the helpers below keep their short names beside another source's in a unity batch.
namespace pass_test {

namespace v2 = boost::variant2;
using scene::Pass;
using test::boolDefine;

bool hasLine(const test::LogCapture& log, const std::string& text) {
  return log.hasLine(text);
}

// Blocks at bindings 0 (64 bytes: u_m) and 2 (32 bytes: u_a, u_b), a 2D texture at 1 and a cube at 3.
IShaderInfo blocksShader() {
  IShaderInfo s;
  s.name = "blocks";
  s.hash = 991;
  s.glsl4.vert = "void main() {}";
  s.glsl4.frag = "void main() {}";
  IBlockInfo b0;
  b0.binding = 0;
  b0.name = "B0";
  b0.members = {{"u_m", gfx::Type::MAT4, 1}};
  IBlockInfo b2;
  b2.binding = 2;
  b2.name = "B2";
  // In 4-byte words u_a takes 0 to 3, u_b 4 to 6 and u_c word 7, right behind the three-float
  // member. That fills the 8 words, and the tests index the block data by these numbers.
  b2.members = {{"u_a", gfx::Type::FLOAT4, 1}, {"u_b", gfx::Type::FLOAT3, 1}, {"u_c", gfx::Type::FLOAT, 1}};
  s.blocks = {b0, b2};
  // Binding 1 lies between the two blocks and holds a texture. This leaves a hole in the lists
  // that are indexed by block binding, which the layout and handle tests rely on.
  s.samplerTextures = {{1, "albedo", gfx::Type::SAMPLER2D, 1, gfx::ShaderStageFlagBit::FRAGMENT, {}},
                       {3, "env", gfx::Type::SAMPLER_CUBE, 1, gfx::ShaderStageFlagBit::FRAGMENT, {}}};
  // Declared by the program, so their values show up as #define lines in the generated source,
  // where the variant tests look for them.
  s.defines = {boolDefine("USE_INSTANCING"), boolDefine("USE_X")};
  return s;
}

IPassInfoFull blocksPass() {
  IPassInfoFull p;
  p.program = "blocks";
  return p;
}

class PassTest : public test::RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    IShaderInfo s = blocksShader();
    lib->define(s);
  }
  void releaseAll() override { passes.clear(); }
  // The returned pointer is owned by `passes` and lives until releaseAll or until a test clears
  // the list. initialize also compiles, so the pass already has its shader and hash.
  Pass* make(const IPassInfoFull& info) {
    passes.emplace_back(new Pass(rig->root.get()));
    passes.back()->initialize(info);
    return passes.back().get();
  }
  std::vector<IntrusivePtr<Pass>> passes;
};

// Block layout ------------------------------------------------------------------------------------------------

struct AlignmentCase {
  // Sizes are in bytes. The start of the second block is the 64 bytes of the first rounded up to
  // the alignment, and each range is its block's size rounded up in the same way.
  uint32_t alignment;
  uint32_t start2;      // byte start of the second block
  uint32_t rootBlock;   // host bytes
  uint32_t rootBuffer;  // device bytes
  uint32_t range0, range2;
};

class PassAlignmentTest : public PassTest, public ::testing::WithParamInterface<AlignmentCase> {
 protected:
  gfx::DeviceCaps caps() const override {
    gfx::DeviceCaps c = test::RootRig::defaultCaps();
    // The alignment has to be in the capabilities before the device and the passes exist, which is
    // why it comes through this hook and not from the test body.
    c.uboOffsetAlignment = GetParam().alignment;
    return c;
  }
};

TEST_P(PassAlignmentTest, BlocksShareOneRootBufferAtAlignedStarts) {
  const AlignmentCase& c = GetParam();
  Pass* pass = make(blocksPass());
  ASSERT_NE(pass->getRootBlock(), nullptr);
  // The host block ends with the real size of the last block, while the device buffer rounds that
  // up too. With alignment 256 this gives 256 + 32 = 288 against 256 + 256 = 512; with 48 it gives
  // 96 + 32 = 128 against 96 + 48 = 144.
  EXPECT_EQ(pass->getRootBlock()->byteLength(), c.rootBlock);
  ASSERT_NE(pass->getRootBuffer(), nullptr);
  EXPECT_EQ(pass->getRootBuffer()->getSize(), c.rootBuffer);
  // The lists are indexed by binding, so the highest block binding, 2, gives three entries with an
  // empty one at 1. The texture at binding 3 does not lengthen them.
  ASSERT_EQ(pass->getBuffers().size(), 3U);
  EXPECT_FALSE(pass->getBuffers()[1]);  // no block at binding 1
  EXPECT_EQ(pass->getBuffers()[0]->getSize(), c.range0);
  EXPECT_EQ(pass->getBuffers()[2]->getSize(), c.range2);
  ASSERT_EQ(pass->getBlocks().size(), 3U);
  EXPECT_EQ(pass->getBlocks()[1].data, nullptr);
  EXPECT_EQ(pass->getBlocks()[0].count, 16U);
  // Count and offset are in floats, not bytes: a start at byte 256 is offset 64. The next check
  // goes through the data pointer and therefore compares bytes.
  EXPECT_EQ(pass->getBlocks()[2].offset, c.start2 / 4);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(pass->getBlocks()[2].data) - pass->getRootBlock()->getData(), c.start2);
  EXPECT_EQ(pass->getDescriptorSet()->getBuffer(0), pass->getBuffers()[0].get());
  EXPECT_EQ(pass->getDescriptorSet()->getBuffer(2), pass->getBuffers()[2].get());
}

INSTANTIATE_TEST_SUITE_P(Alignments, PassAlignmentTest,
                         ::testing::Values(AlignmentCase{256, 256, 288, 512, 256, 256},
                                           AlignmentCase{16, 64, 96, 96, 64, 32},
                                           AlignmentCase{48, 96, 128, 144, 96, 48},
                                           AlignmentCase{1, 64, 96, 96, 64, 32},
                                           AlignmentCase{0, 64, 96, 96, 64, 32}));  // 0 counts as 1

TEST_F(PassTest, ProgramWithoutBlocks) {
  IShaderInfo s;
  s.name = "bare";
  s.hash = 5;
  lib->define(s);
  IPassInfoFull info;
  info.program = "bare";
  Pass* pass = make(info);
  EXPECT_EQ(pass->getRootBuffer(), nullptr);
  EXPECT_EQ(pass->getRootBlock(), nullptr);
  EXPECT_TRUE(pass->getBlocks().empty());
  // With no root buffer there is nothing to upload, so update returns and leaves the dirty flag
  // set. For such a pass the flag does not mean that an upload is pending.
  pass->update();
  EXPECT_TRUE(pass->isRootBufferDirty());
}

TEST(MacroPatchTest, OrderByNameAndEquality) {
  struct Case {
    const char* lhs;
    const char* rhs;
    bool before;
  };
  // The order is strict, so equal names compare as false, as sorting requires. A prefix comes
  // before the longer name, and capitals come before small letters because 'Z' is 0x5A and 'a' is
  // 0x61.
  const Case cases[] = {
      {"A", "B", true},           {"B", "A", false},  {"AB", "ABC", true},  {"ABC", "AB", false},
      {"X", "X", false},          {"Z", "a", true},   {"a\xff", "a\x01", false},  // bytes, not signed chars
      {"", "A", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scene::IMacroPatch::compare({c.lhs, MacroValue(int32_t{1})}, {c.rhs, MacroValue(int32_t{0})}), c.before)
        << c.lhs << " / " << c.rhs;
  }
  // Values take no part in the order, but in equality both the kind and the contents count.
  const scene::IMacroPatch one{"N", MacroValue(int32_t{1})};
  EXPECT_EQ(one, (scene::IMacroPatch{"N", MacroValue(int32_t{1})}));
  EXPECT_NE(one, (scene::IMacroPatch{"N", MacroValue(int32_t{2})}));
  EXPECT_NE(one, (scene::IMacroPatch{"N", MacroValue(true)}));
  EXPECT_NE(one, (scene::IMacroPatch{"M", MacroValue(int32_t{1})}));
}

TEST_F(PassTest, InstancedBuffersPerKeyLastUntilDestroy) {
  IShaderInfo s;
  s.name = "bare";
  s.hash = 5;
  lib->define(s);
  IPassInfoFull info;
  info.program = "bare";
  Pass* pass = make(info);
  pipeline::InstancedBuffer* first = pass->getInstancedBuffer();
  ASSERT_NE(first, nullptr);
  // Leaving the key out is the same as asking for key 0, and a repeated request returns the same
  // buffer.
  EXPECT_EQ(pass->getInstancedBuffer(0), first);
  EXPECT_EQ(first->getPass(), pass);
  pipeline::InstancedBuffer* lightKey = pass->getInstancedBuffer(3);
  EXPECT_NE(lightKey, first);
  // This reference keeps the buffer alive past destroy, so its count can still be read. It also
  // makes the last check sound: while the old buffer lives, a new one cannot land at the same
  // address.
  IntrusivePtr<pipeline::InstancedBuffer> held(first);
  pass->destroy();
  EXPECT_EQ(held->getRefCount(), 1U);  // the pass let go of it
  EXPECT_NE(pass->getInstancedBuffer(0), held.get());
}

TEST_F(PassTest, UnknownProgramLeavesThePassWithoutProgramData) {
  test::LogCapture log;
  IPassInfoFull info;
  info.program = "nope";
  // An unknown program is reported through the log and does not stop the caller. Users of such a
  // pass must be ready for null program data.
  Pass* pass = make(info);
  EXPECT_EQ(pass->getShaderInfo(), nullptr);
  EXPECT_EQ(pass->getDescriptorSet(), nullptr);
  EXPECT_TRUE(hasLine(log, "pass: program 'nope' is not defined"));
}

// Handles ---------------------------------------------------------------------------------------------------

TEST_F(PassTest, HandlesBindingsAndAliases) {
  IPassInfoFull info = blocksPass();
  PassPropertyInfoMap props;
  props["u_a"] = IPropertyInfo{};
  IPropertyInfo alias;
  alias.type = 13;
  // The alias points at word 2 of u_a and reads it as a single float, which makes "u_a_z" a name
  // for its third component.
  alias.handleInfo = IHandleInfo{"u_a", 2, gfx::Type::FLOAT};
  props["u_a_z"] = alias;
  IPropertyInfo shadow;
  shadow.handleInfo = IHandleInfo{"u_a", 1, gfx::Type::FLOAT};
  props["u_b"] = shadow;  // a program name keeps its handle
  info.properties = props;
  Pass* pass = make(info);
  // A handle packs the type from bit 26 up, the binding from bit 20, the count from bit 12 and the
  // word offset in the low 12 bits. For u_a that is type 16, binding 2, count 1 and offset 0.
  const uint32_t ua = 16U << 26 | 2U << 20 | 1U << 12;
  EXPECT_EQ(pass->getHandle("u_a"), ua);
  EXPECT_EQ(pass->getHandle("u_b"), 15U << 26 | 2U << 20 | 1U << 12 | 4U);
  EXPECT_EQ(pass->getHandle("u_a_z"), 13U << 26 | 2U << 20 | 1U << 12 | 2U);
  // An offset of 2 into the four-float u_a leaves two floats, so the type drops from 16 to 14
  // while the word offset rises to 2. When a type is passed, as in the next check, it replaces
  // this calculation.
  EXPECT_EQ(pass->getHandle("u_a", 2), 14U << 26 | 2U << 20 | 1U << 12 | 2U);  // type lowered, offset raised
  EXPECT_EQ(pass->getHandle("u_a", 0, gfx::Type::FLOAT), 13U << 26 | 2U << 20 | 1U << 12);
  // 0 stands for "no such name", while getBinding uses -1 for that because 0 is a real binding.
  EXPECT_EQ(pass->getHandle("none"), 0U);
  EXPECT_EQ(pass->getBinding("u_c"), 2);
  EXPECT_EQ(pass->getBinding("env"), 3);
  EXPECT_EQ(pass->getBinding("none"), -1);
  EXPECT_EQ(Pass::getTypeFromHandle(ua), 16U);
  EXPECT_EQ(Pass::getBindingFromHandle(ua), 2U);
  EXPECT_EQ(Pass::getCountFromHandle(ua), 1U);
  EXPECT_EQ(Pass::getOffsetFromHandle(ua | 9U), 9U);
}

// Uniforms ----------------------------------------------------------------------------------------------------

TEST_F(PassTest, UniformsGoThroughTheTypesWriterAndReader) {
  Pass* pass = make(blocksPass());
  pass->setRootBufferDirty(false);
  // The colour bytes are scaled to the range 0 to 1 when written to a vec4: 51 / 255 = 0.2 in the
  // third word and 255 / 255 = 1 in the first.
  pass->setUniform(pass->getHandle("u_a"), Color(255, 0, 51, 255));
  EXPECT_TRUE(pass->isRootBufferDirty());
  const float* b2 = pass->getBlocks()[2].data;
  EXPECT_FLOAT_EQ(b2[2], 0.2F);
  const Vec4 a = v2::get<Vec4>(pass->getUniform(pass->getHandle("u_a")));
  EXPECT_FLOAT_EQ(a.x, 1.F);
  // An integer is accepted for a float uniform and converted, so it is read back as 7.0. A value
  // with the wrong number of components, as in the u_b case below, is dropped.
  pass->setUniform(pass->getHandle("u_c"), int32_t(7));
  EXPECT_EQ(v2::get<float>(pass->getUniform(pass->getHandle("u_c"))), 7.F);
  pass->setUniform(pass->getHandle("u_b"), 1.F);  // float into a vec3: nothing
  EXPECT_EQ(b2[4], 0.F);

  const uint32_t hb = pass->getHandle("u_b");
  // The handle is asked for as FLOAT, so the elements are one word apart: 1 goes to word 0, 3 goes
  // to word 2, and word 1 keeps the 0 left by the green part of the colour.
  pass->setUniformArray(pass->getHandle("u_a", 0, gfx::Type::FLOAT), {1.F, MaterialProperty(), 3.F});
  EXPECT_EQ(b2[0], 1.F);
  EXPECT_EQ(b2[1], 0.F);  // the empty element is skipped
  EXPECT_EQ(b2[2], 3.F);
  EXPECT_NE(hb, 0U);
}

// Handles come from scripts: a binding without a block or words outside it are refused.
TEST_F(PassTest, ForgedHandlesNeverWriteOutsideTheirBlock) {
  Pass* pass = make(blocksPass());
  // A copy of the whole host block. Comparing it at the end also catches a write into the other
  // block or into the padding between the two.
  std::vector<uint8_t> before(pass->getRootBlock()->getData(),
                              pass->getRootBlock()->getData() + pass->getRootBlock()->byteLength());
  test::LogCapture log;
  const uint32_t mat4At0 = 25U << 26 | 0U << 20 | 1U << 12;
  // The bound is the start word plus the size of the type. A vec4 at word 5 would need 5 + 4 = 9
  // of 8 words, and a mat4 at word 1 would need 17 of 16.
  const std::vector<uint32_t> forged{
      16U << 26 | 1U << 20 | 1U << 12,       // binding 1 holds a texture, no block
      16U << 26 | 63U << 20 | 1U << 12,      // past every block
      16U << 26 | 2U << 20 | 1U << 12 | 5U,  // vec4 at word 5 of an 8-word block
      mat4At0 | 1U,                          // mat4 one word late
      25U << 26 | 2U << 20,                  // mat4 in an 8-word block
  };
  Mat4 m;
  for (uint32_t h : forged) {
    // Each handle is tried with a vec4 and with a mat4, so that for every forged type one of the
    // two values matches and the range check is what has to stop it.
    pass->setUniform(h, Vec4(9, 9, 9, 9));
    pass->setUniform(h, m);
    // Index 0 is the empty alternative of the variant: a refused read returns no value instead of
    // some other memory.
    EXPECT_EQ(pass->getUniform(h).index(), 0U) << std::hex << h;
  }
  // Three vec4 need 12 words. The array is refused as a whole; the two elements that would fit are
  // not written either.
  pass->setUniformArray(16U << 26 | 2U << 20 | 1U << 12, {Vec4(1, 1, 1, 1), Vec4(2, 2, 2, 2), Vec4(3, 3, 3, 3)});
  pass->setUniformArray(16U << 26 | 2U << 20 | 1U << 12 | 4U, {Vec4(), Vec4()});
  std::vector<uint8_t> after(pass->getRootBlock()->getData(),
                             pass->getRootBlock()->getData() + pass->getRootBlock()->byteLength());
  EXPECT_EQ(before, after);
  EXPECT_GE(log.lines().size(), forged.size());
  // The edge still fits: two vec4 from word 0 of the 8-word block.
  pass->setUniformArray(16U << 26 | 2U << 20 | 1U << 12, {Vec4(1, 1, 1, 1), Vec4(2, 2, 2, 2)});
  EXPECT_EQ(pass->getBlocks()[2].data[7], 2.F);
  pass->setUniform(mat4At0, m);
  EXPECT_EQ(pass->getBlocks()[0].data[15], 1.F);
}

TEST_F(PassTest, ResetsWriteDefaultsAndPropertyValues) {
  IPassInfoFull info = blocksPass();
  PassPropertyInfoMap props;
  IPropertyInfo a;
  a.value = IPropertyValue(std::vector<float>{0.5F, 0.25F, 1.F, 1.F});
  props["u_a"] = a;
  IPropertyInfo c;
  c.value = IPropertyValue(std::vector<float>{3.F});
  props["u_c"] = c;
  props["u_b"] = IPropertyInfo{};  // no value
  info.properties = props;
  Pass* pass = make(info);
  const float* b0 = pass->getBlocks()[0].data;
  // In a 4 by 4 matrix the diagonal lies at the indices 0, 5, 10 and 15, the multiples of 5.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(b0[i], i % 5 == 0 ? 1.F : 0.F);  // mat4 identity
  const float* b2 = pass->getBlocks()[2].data;
  // u_a and u_c take the values of their properties, while u_b, whose property has no value, gets
  // the zeros of its type.
  EXPECT_EQ(std::vector<float>(b2, b2 + 8), std::vector<float>({0.5F, 0.25F, 1, 1, 0, 0, 0, 3}));

  pass->setUniform(pass->getHandle("u_a"), Vec4(9, 9, 9, 9));
  // u_b is set to 8 to tell the two resets apart: resetUniform without a property value keeps the
  // 8, and resetUBOs further down brings back 0.
  pass->setUniform(pass->getHandle("u_b"), Vec3(8, 8, 8));
  pass->setRootBufferDirty(false);
  pass->resetUniform("u_a");
  EXPECT_EQ(b2[0], 0.5F);
  pass->setRootBufferDirty(false);
  pass->resetUniform("u_b");  // no value: unchanged, but dirty
  EXPECT_EQ(b2[4], 8.F);
  EXPECT_TRUE(pass->isRootBufferDirty());
  pass->resetUBOs();
  EXPECT_EQ(b2[4], 0.F);
}

TEST_F(PassTest, TexturesResetToBuiltinsAndSamplers) {
  IPassInfoFull info = blocksPass();
  PassPropertyInfoMap props;
  IPropertyInfo grey;
  grey.value = IPropertyValue(std::string("grey"));
  // The hash picks a sampler of its own for the texture, so the point filter is expected here and
  // not the sampler settings of the grey texture.
  grey.samplerHash = gfx::Sampler::computeHash(gfx::SamplerInfo{gfx::Filter::POINT, gfx::Filter::POINT,
                                                                gfx::Filter::NONE, gfx::Address::CLAMP,
                                                                gfx::Address::CLAMP, gfx::Address::CLAMP, 0,
                                                                gfx::ComparisonFunc::ALWAYS});
  props["albedo"] = grey;
  info.properties = props;
  Pass* pass = make(info);
  // The value "grey" is looked up as the asset "grey-texture". The env texture has no property at
  // all, so it gets the default cube map with that texture's own sampler.
  auto* greyTex = dynamic_cast<TextureBase*>(builtins->getAsset("grey-texture"));
  auto* cubeTex = dynamic_cast<TextureBase*>(builtins->getAsset("default-cube-texture"));
  ASSERT_TRUE(greyTex && cubeTex);
  EXPECT_EQ(pass->getDescriptorSet()->getTexture(1), greyTex->getGFXTexture());
  EXPECT_EQ(pass->getDescriptorSet()->getSampler(1)->getInfo().minFilter, gfx::Filter::POINT);
  EXPECT_EQ(pass->getDescriptorSet()->getTexture(3), cubeTex->getGFXTexture());
  EXPECT_EQ(pass->getDescriptorSet()->getSampler(3), device->getSampler(cubeTex->getSamplerInfo()));

  // Without the built-ins there is no sampler source.
  builtins.reset();
  QNObject::deferredDestroy();
  test::LogCapture log;
  pass->resetTexture("env");
  EXPECT_TRUE(hasLine(log, "sampler hash could not be found!"));
}

TEST_F(PassTest, UpdateUploadsOnceWhenDirty) {
  Pass* pass = make(blocksPass());
  auto* root = test::asRecording(pass->getRootBuffer());
  ASSERT_NE(root, nullptr);
  pass->setUniform(pass->getHandle("u_c"), 4.F);
  pass->update();
  // The count is taken after the first update and not assumed to be 1, as the pass may have
  // uploaded during its setup. What matters is that the second update, with the flag clear, adds
  // nothing.
  const uint32_t uploads = root->updateCount();
  EXPECT_FALSE(pass->isRootBufferDirty());
  std::vector<uint8_t> bytes = root->bytes();
  float word = 0;
  // The block offset is in floats, hence the factor 4. The 28 is the byte position of u_c within
  // the block, word 7 times 4.
  std::memcpy(&word, bytes.data() + pass->getBlocks()[2].offset * 4 + 28, 4);
  EXPECT_EQ(word, 4.F);
  pass->update();
  EXPECT_EQ(root->updateCount(), uploads);

  test::LogCapture log;
  // This pass was never initialised, so update reports an error and returns. The check looks for
  // the message number, not for the wording.
  Pass bare(rig->root.get());
  bare.update();
  ASSERT_FALSE(log.lines().empty());
  EXPECT_NE(log.lines().back().find("12006"), std::string::npos);
}

TEST_F(PassTest, DynamicStates) {
  Pass* pass = make(blocksPass());
  // The first call creates the entry with value 0 and compares against it. Setting 0 therefore
  // changes nothing and stays clean, whereas 2 marks the entry dirty.
  pass->setDynamicState(4, 0.F);
  EXPECT_FALSE(pass->getDynamics().at(4).dirty);  // same as the new entry's value
  pass->setDynamicState(4, 2.F);
  EXPECT_TRUE(pass->getDynamics().at(4).dirty);
  EXPECT_EQ(pass->getDynamics().at(4).value, 2.F);
}

// States and hash ---------------------------------------------------------------------------------------------

uint32_t rotl(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }
// An implementation of the mixing of its own, written from the rule, to check the pass's against.
struct Mix {
  // Starts as the seed and is the result after each add; there is no closing step. add changes the
  // object in place and returns it, so calls can be chained, and the order of the words matters.
  uint32_t h;
  Mix& add(uint32_t v) {
    // The products are formed in 64 bits and cut back to 32, which spells out the wrap-around the
    // hash depends on.
    uint64_t k = (uint64_t(v) * 0xCC9E2D51ULL) & 0xFFFFFFFFULL;
    k = ((uint64_t(rotl(uint32_t(k), 15)) * 0x1B873593ULL) & 0xFFFFFFFFULL);
    h ^= uint32_t(k);
    h = uint32_t((uint64_t(rotl(h, 13)) * 5ULL + 0xE6546B64ULL) & 0xFFFFFFFFULL);
    return *this;
  }
};

TEST_F(PassTest, HashOfTheDefaultStatesAgainstAnIndependentMix) {
  Pass fresh(rig->root.get());
  EXPECT_EQ(Pass::getPassHash(&fresh), 0xF030E73DU);  // no program: an empty key
  // The partial hashes start from the seed 2 and the total from 666. The literals pin each stage,
  // so a mismatch shows which group of states went wrong and also guards this helper itself.
  Mix b{2};
  b.add(0).add(0).add(0).add(0).add(0xF).add(1).add(0).add(1).add(0);
  EXPECT_EQ(b.h, 0x1747A87CU);
  Mix d{2};
  for (uint32_t v : {1U, 1U, 1U, 0U, 7U, 1U, 0xFFFFFFFFU, 1U, 1U, 1U, 0xFFFFFFFFU, 0U, 7U, 1U, 0xFFFFFFFFU, 1U, 1U, 1U,
                     0xFFFFFFFFU}) {
    d.add(v);
  }
  EXPECT_EQ(d.h, 0x8E6E8C19U);
  Mix r{2};
  r.add(2).add(0).add(1);
  EXPECT_EQ(r.h, 0xF023239CU);
  Mix h{666};
  h.add(7).add(0).add(b.h).add(d.h).add(r.h);
  EXPECT_EQ(h.h, 0xF030E73DU);
  // A copy, because add would change h, and h is needed again below as the starting point for the
  // real key.
  Mix withKey = h;
  withKey.add('a').add('b').add('c');
  EXPECT_EQ(withKey.h, 0xAB87BB61U);

  // With the program's key, byte by byte (signed bytes widened).
  Pass* pass = make(blocksPass());
  const std::string key = lib->getKey("blocks", pass->getDefines());
  Mix expected = h;
  // The detour through int8_t widens with the sign wherever char is unsigned by default: a byte
  // 0xFF is mixed as 0xFFFFFFFF on any platform.
  for (char c : key) expected.add(static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c))));
  EXPECT_EQ(Pass::getPassHash(pass), expected.h);
  EXPECT_EQ(pass->getHash(), expected.h);  // stored by the compile
}

TEST_F(PassTest, WhatTheHashSeesAndWhatItDoesNot) {
  // Builds a complete new pass for each edit, so one change cannot carry over into the next
  // comparison.
  auto hashWith = [&](const std::function<void(IPassInfoFull&)>& edit) {
    IPassInfoFull info = blocksPass();
    edit(info);
    Pass* p = make(info);
    return Pass::getPassHash(p);
  };
  const uint32_t base = hashWith([](IPassInfoFull&) {});
  auto rs = [](std::function<void(RasterizerStateInfo&)> f) {
    // f is captured by value because the returned function outlives the call to rs; a reference to
    // the parameter would dangle.
    return [f](IPassInfoFull& i) {
      RasterizerStateInfo r;
      f(r);
      i.rasterizerState = r;
    };
  };
  // A bias of -0 hashes like 0, so the sign of zero does not split equal states. The 0.5 case
  // below shows that the fraction counts and is not cut off to a whole number.
  EXPECT_EQ(hashWith(rs([](RasterizerStateInfo& r) { r.depthBias = -0.F; })), base);
  EXPECT_EQ(hashWith(rs([](RasterizerStateInfo& r) { r.lineWidth = 3.F; })), base);
  EXPECT_EQ(hashWith(rs([](RasterizerStateInfo& r) { r.polygonMode = gfx::PolygonMode::LINE; })), base);
  EXPECT_NE(hashWith(rs([](RasterizerStateInfo& r) { r.depthBias = 0.5F; })), base);
  EXPECT_NE(hashWith(rs([](RasterizerStateInfo& r) { r.cullMode = gfx::CullMode::NONE; })), base);
  // The independent-blend flag and the blend colour are not part of the hash, so two passes that
  // differ in nothing else share one hash value.
  EXPECT_EQ(hashWith([](IPassInfoFull& i) {
              BlendStateInfo bs;
              bs.isIndepend = true;
              bs.blendColor = gfx::Color{1, 1, 1, 1};
              i.blendState = bs;
            }),
            base);
  // The define reaches the hash through the program key, which is built from the program name and
  // the defines.
  EXPECT_NE(hashWith([](IPassInfoFull& i) { i.defines["USE_X"] = true; }), base);

  auto twoTargets = [](bool swapped) {
    return [swapped](IPassInfoFull& i) {
      BlendTargetInfo on;
      on.blend = true;
      BlendTargetInfo off;
      off.blend = false;
      BlendStateInfo bs;
      bs.targets = swapped ? BlendTargetInfoList{off, on} : BlendTargetInfoList{on, off};
      i.blendState = bs;
    };
  };
  // Both passes hold the same two targets in a different order. Their hashes must differ, so the
  // targets have to be mixed in sequence.
  EXPECT_NE(hashWith(twoTargets(false)), hashWith(twoTargets(true)));
}

TEST_F(PassTest, FillPipelineInfoAppliesOnlyWhatIsSet) {
  Pass* pass = make(blocksPass());
  // Taken by value before the call. A reference would follow the pass and the comparison below
  // could not fail.
  const gfx::DepthStencilState ds = pass->getDepthStencilState();
  IPassInfoFull only;
  BlendStateInfo bs;
  BlendTargetInfo t;
  t.blendSrc = gfx::BlendFactor::SRC_ALPHA;
  bs.targets = BlendTargetInfoList{t, BlendTargetInfo{}};
  only.blendState = bs;
  Pass::fillPipelineInfo(pass, only);
  ASSERT_EQ(pass->getBlendState().targets.size(), 2U);
  EXPECT_EQ(pass->getBlendState().targets[0].blendSrc, gfx::BlendFactor::SRC_ALPHA);
  // Only blendSrc was given, so the other factors keep their defaults. The pass had one target and
  // grows to two because the list has two entries.
  EXPECT_EQ(pass->getBlendState().targets[0].blendDst, gfx::BlendFactor::ZERO);
  EXPECT_EQ(pass->getDepthStencilState().depthFunc, ds.depthFunc);
  EXPECT_EQ(pass->getPriority(), 128U);

  IPassInfoFull states = blocksPass();
  states.priority = 3;
  states.phase = std::string("transparent");
  // The overrides are applied after the states of the pass itself, so priority 9 replaces 3. The
  // phase is not overridden and stays "transparent".
  IPassStates over;
  DepthStencilStateInfo dsi;
  dsi.depthWrite = false;
  over.depthStencilState = dsi;
  over.priority = 9;
  states.stateOverrides = over;
  Pass* p2 = make(states);
  EXPECT_EQ(p2->getPriority(), 9U);
  EXPECT_EQ(p2->getDepthStencilState().depthWrite, 0U);
  EXPECT_EQ(p2->getPhaseString(), "transparent");
  EXPECT_EQ(p2->getPhase(), pipeline::getPhaseID("transparent"));
  EXPECT_EQ(pass->getPhase(), pipeline::getPhaseID("default"));
}

// Compile and variants ------------------------------------------------------------------------------------------

TEST_F(PassTest, CompileNeedsAPipelineAndTakesItsMacros) {
  Pass* pass = make(blocksPass());
  ASSERT_NE(pass->getShader(), nullptr);
  EXPECT_NE(pass->getPipelineLayout(), nullptr);
  // The layout belongs to the program's template and is shared; the pass does not create one of
  // its own.
  EXPECT_EQ(pass->getPipelineLayout(), lib->getTemplateInfo("blocks")->pipelineLayout.get());

  // Without a root there is no pipeline to take macros from, so the compile gives up and returns
  // false.
  Pass orphan(nullptr);
  EXPECT_FALSE(orphan.tryCompile());

  // getMacros returns a reference, so this changes the pipeline itself. The pass picks the macro
  // up at its next compile and stores it among its own defines.
  rig->root->getClassicPipeline()->getMacros()["QN_FROM_PIPELINE"] = int32_t(1);
  EXPECT_TRUE(pass->tryCompile());
  EXPECT_EQ(pass->getDefines().count("QN_FROM_PIPELINE"), 1U);

  test::LogCapture log;
  IPassInfoFull bad;
  bad.program = "blocks";
  Pass* p = make(bad);
  // Malformed: the template vanishes from under the pass when the library goes.
  lib.reset();
  EXPECT_FALSE(p->tryCompile());
  EXPECT_TRUE(hasLine(log, "create shader blocks failed"));
  // The fixture gets a library again, an empty one, for whatever runs after the test body.
  lib = std::make_unique<ProgramLib>();
}

TEST_F(PassTest, VariantsWithPatches) {
  IPassInfoFull info = blocksPass();
  BlendStateInfo bs;
  BlendTargetInfo t;
  // Blending on the first target is what makes the compile set the transparency define that is
  // checked below.
  t.blend = true;
  bs.targets = BlendTargetInfoList{t};
  info.blendState = bs;
  Pass* pass = make(info);
  // Without patches the request returns the pass's own shader and builds nothing new.
  gfx::Shader* base = pass->getShaderVariant();
  EXPECT_EQ(base, pass->getShader());
  const uint32_t hash = pass->getHash();
  gfx::Shader* v = pass->getShaderVariant({{"USE_X", true}});
  ASSERT_NE(v, nullptr);
  EXPECT_NE(v, base);
  EXPECT_NE(v->getStages()[0].source.find("#define USE_X 1\n"), std::string::npos);
  EXPECT_EQ(pass->getDefines().count("USE_X"), 0U);  // patches erased again
  // The define comes from the blend state and not from a patch, so erasing the patches must leave
  // it in place.
  EXPECT_EQ(v2::get<bool>(pass->getDefines().at("QN_IS_TRANSPARENCY_PASS")), true);  // stays
  EXPECT_EQ(pass->getShader(), base);
  EXPECT_EQ(pass->getHash(), hash);

  // A patch named like a pipeline macro takes the pipeline's value, and the name is erased afterwards.
  rig->root->getClassicPipeline()->getMacros()["USE_X"] = false;
  gfx::Shader* w = pass->getShaderVariant({{"USE_X", true}});
  EXPECT_NE(w->getStages()[0].source.find("#define USE_X 0\n"), std::string::npos);
  EXPECT_EQ(pass->getDefines().count("USE_X"), 0U);
}

TEST_F(PassTest, AVariantRequestKeepsThePassOwnDefines) {
  Pass* pass = make(blocksPass());
  pass->getDefines()["USE_X"] = true;
  pass->getDefines()["USE_Y"] = int32_t(4);
  ASSERT_TRUE(pass->tryCompile());
  gfx::Shader* own = pass->getShader();
  const uint32_t hash = pass->getHash();
  ASSERT_NE(own->getStages()[0].source.find("#define USE_X 1\n"), std::string::npos);
  // Patches that override both of the pass's defines (one named twice) and add one of their own.
  gfx::Shader* v = pass->getShaderVariant({{"USE_X", false}, {"USE_Y", int32_t(2)}, {"USE_X", false}, {"USE_Z", true}});
  ASSERT_NE(v, nullptr);
  EXPECT_NE(v->getStages()[0].source.find("#define USE_X 0\n"), std::string::npos);
  EXPECT_EQ(pass->getDefines().at("USE_X"), MacroValue(true));
  EXPECT_EQ(pass->getDefines().at("USE_Y"), MacroValue(int32_t(4)));
  EXPECT_EQ(pass->getDefines().count("USE_Z"), 0U);
  // The next compile builds the pass's own program again.
  ASSERT_TRUE(pass->tryCompile());
  // The same defines give the same shader object, so comparing pointers is enough to show that no
  // trace of the variant is left.
  EXPECT_EQ(pass->getShader(), own);
  EXPECT_EQ(pass->getHash(), hash);
}

TEST_F(PassTest, BatchingSchemeFollowsTheDeviceAndTheDefine) {
  Pass* pass = make(blocksPass());
  EXPECT_EQ(pass->getBatchingScheme(), scene::BatchingSchemes::NONE);
  // The text "true" counts as switched on, like the boolean. Editing the defines alone does not
  // change the scheme; syncBatchingScheme has to run afterwards.
  pass->getDefines()["USE_INSTANCING"] = std::string("true");
  pass->syncBatchingScheme();
  EXPECT_EQ(pass->getBatchingScheme(), scene::BatchingSchemes::INSTANCING);
  device->setFeature(gfx::Feature::INSTANCED_ARRAYS, false);
  pass->syncBatchingScheme();
  EXPECT_EQ(pass->getBatchingScheme(), scene::BatchingSchemes::NONE);
  // When the device lacks instanced arrays, the define is set to false as well. Otherwise the
  // shader would still be built for instance data that nobody supplies.
  EXPECT_EQ(pass->getDefines().at("USE_INSTANCING"), MacroValue(false));
}

TEST_F(PassTest, PassFromTargetSharesValuesAndDescriptorSet) {
  Pass* target = make(blocksPass());
  IntrusivePtr<Pass> copy(new Pass(rig->root.get()));
  gfx::DepthStencilState dss;
  dss.depthTest = 0;
  // With 0 as the last argument the copy keeps the target's hash, although its depth state
  // differs. A caller that needs the two told apart must pass another value, which is combined by
  // exclusive or.
  copy->initPassFromTarget(target, dss, 0);
  EXPECT_EQ(copy->getHash(), target->getHash());
  EXPECT_EQ(copy->getDescriptorSet(), target->getDescriptorSet());
  EXPECT_EQ(copy->getDepthStencilState().depthTest, 0U);
  // Both passes point at the same memory, so a uniform written through one is seen by the other.
  // The copy has no root block of its own to report.
  EXPECT_EQ(copy->getBlocks()[2].data, target->getBlocks()[2].data);
  EXPECT_EQ(copy->getRootBlock(), nullptr);
  IntrusivePtr<Pass> other(new Pass(rig->root.get()));
  other->initPassFromTarget(target, dss, 0x55);
  EXPECT_EQ(other->getHash(), target->getHash() ^ 0x55U);
  // The target may go first: the shared values stay readable.
  const float* shared = copy->getBlocks()[0].data;
  // Drops the fixture's reference to the target. The copy has to keep the shared memory alive by
  // itself, or the read below would touch freed data.
  passes.clear();
  EXPECT_EQ(shared[0], 1.F);
}

TEST_F(PassTest, PassInfoFullDescribesThePass) {
  IPassInfoFull info = blocksPass();
  info.priority = 7;
  info.passIndex = 1;
  info.defines["USE_X"] = true;
  Pass* pass = make(info);
  IPassInfoFull out = pass->getPassInfoFull();
  EXPECT_EQ(*out.priority, 7);
  EXPECT_EQ(out.passIndex, 1);
  // No property index was given, so it takes the pass index.
  EXPECT_EQ(*out.propertyIndex, 1);
  EXPECT_EQ(out.program, "blocks");
  EXPECT_EQ(*out.phase, "default");
  EXPECT_TRUE(*out.depthStencilState->depthTest);
  EXPECT_EQ(out.blendState->targets->size(), 1U);
  EXPECT_FALSE(out.pass);
  EXPECT_FALSE(out.stateOverrides);
  // Building a pass from it gives the same hash.
  Pass* again = make(out);
  EXPECT_EQ(again->getHash(), pass->getHash());
}

TEST_F(PassTest, BasePassRefusesStateOverrides) {
  Pass* pass = make(blocksPass());
  test::LogCapture log;
  IPassStates over;
  over.priority = 1;
  pass->overridePipelineStates(IPassInfo(), over);
  // 128 is the priority of a pass that sets none, so the refused override of 1 left no trace.
  EXPECT_EQ(pass->getPriority(), 128U);
  EXPECT_TRUE(hasLine(log, "base pass cannot override states, please use pass instance instead."));
}

}  // namespace pass_test
}  // namespace
}  // namespace qn
