// Layout-graph utilities: type orders, descriptor ids, set layouts and their bindings (checked against an
// independent derivation), block sizes, dynamic blocks, the device macro header and texture dimensions.
#include <gtest/gtest.h>

#include <set>

#include "LayoutGraphWriter.h"
#include "RecordingDevice.h"
#include "RenderGraphSupport.h"
#include "core/assets/EffectAsset.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/custom/LayoutGraphUtils.h"
#include "support/LogCapture.h"

namespace qn {
namespace render {
namespace {

using namespace ::qn::test;

using gfx::DescriptorType;
using gfx::ShaderStageFlagBit;

// Exercises the layout-graph helpers on small hand-built inputs and compares the results with
// literal values or with a second derivation. The set-layout tests share one path: an
// IDescriptorInfo lists resources by kind, buildSetLayoutRecord gives names their ids in the graph
// and their bindings in the record, and buildSetLayoutBindings turns that record into the device's
// binding list. Ids belong to the graph and bindings to one record, so an expectation first looks
// up a name's id and then its binding. Error paths are checked through the captured log.
constexpr auto kVS = ShaderStageFlagBit::VERTEX;
constexpr auto kFS = ShaderStageFlagBit::FRAGMENT;

// An error takes two neighbouring log lines: one that starts with the file prefix, then the
// message alone, which must match exactly. rfind from position 0 can only match at the start, so
// it is a prefix test. Writing the bound as i + 1 < size() also covers an empty log, where size()
// - 1 would wrap around.
bool logged(const qn::test::LogCapture& log, const std::string& message) {
  for (size_t i = 0; i + 1 < log.lines().size(); ++i) {
    if (log.lines()[i].rfind("[ERROR] file ", 0) == 0 && log.lines()[i + 1] == message) return true;
  }
  return false;
}

TEST(LayoutGraphUtils, DescriptorTypeOrdersBothWays) {
  // The position in this array is the expected order value: DYNAMIC_UNIFORM_BUFFER at index 1 must
  // map to order 1 and back. Reordering the entries breaks both directions.
  const DescriptorType types[9] = {DescriptorType::UNIFORM_BUFFER,   DescriptorType::DYNAMIC_UNIFORM_BUFFER,
                                   DescriptorType::SAMPLER_TEXTURE,  DescriptorType::SAMPLER,
                                   DescriptorType::TEXTURE,          DescriptorType::STORAGE_BUFFER,
                                   DescriptorType::DYNAMIC_STORAGE_BUFFER, DescriptorType::STORAGE_IMAGE,
                                   DescriptorType::INPUT_ATTACHMENT};
  qn::test::LogCapture log;
  for (int32_t order = 0; order < 9; ++order) {
    EXPECT_EQ(toDescriptorTypeOrder(types[order]), static_cast<DescriptorTypeOrder>(order));
    EXPECT_EQ(toDescriptorType(static_cast<DescriptorTypeOrder>(order)), types[order]);
  }
  EXPECT_TRUE(log.lines().empty());
  // None of these values is one of the nine types above. The fallback INPUT_ATTACHMENT is also a
  // valid answer, so only the logged message tells a failed lookup from a real one; clearing the
  // log each round keeps an earlier message from passing for this one.
  for (uint32_t bad : {0x0U, 0x3U, 0x200U}) {
    log.clear();
    EXPECT_EQ(toDescriptorTypeOrder(static_cast<DescriptorType>(bad)), DescriptorTypeOrder::INPUT_ATTACHMENT);
    EXPECT_TRUE(logged(log, "DescriptorTypeOrder not found"));
  }
  // One past the last order and one below the first, so both ends of the range are checked.
  for (int32_t bad : {9, -1}) {
    log.clear();
    EXPECT_EQ(toDescriptorType(static_cast<DescriptorTypeOrder>(bad)), DescriptorType::INPUT_ATTACHMENT);
    EXPECT_TRUE(logged(log, "DescriptorType not found"));
  }
}

TEST(LayoutGraphUtils, DescriptorIdsAreDenseInFirstUseOrder) {
  CountingResource r;
  LayoutGraphData g{PmrAllocator(&r)};
  // Starts the graph as if a name had already been loaded. Both tables are filled by hand and must
  // agree, with "loaded" at id 0, so the next new name gets 1.
  g.descriptorNames.emplace_back("loaded");
  g.descriptorIndex.emplace(PmrString("loaded", g.get_allocator()), 0);
  EXPECT_EQ(getOrCreateDescriptorId(g, "b"), 1U);
  EXPECT_EQ(getOrCreateDescriptorId(g, "a"), 2U);
  EXPECT_EQ(getOrCreateDescriptorId(g, "b"), 1U);
  EXPECT_EQ(getOrCreateDescriptorId(g, "loaded"), 0U);
  ASSERT_EQ(g.descriptorNames.size(), 3U);
  // The two tables must stay inverses of each other: an id found by name has to lead back to that
  // name.
  for (const auto& [name, id] : g.descriptorIndex) EXPECT_EQ(g.descriptorNames.at(id), name);
}

// Members default to none, for tests that only look at bindings.
IBlockInfo block(const std::string& name, gfx::ShaderStageFlags stages, std::vector<gfx::Uniform> members = {}) {
  IBlockInfo b;
  b.name = name;
  b.stageFlags = stages;
  b.members = std::move(members);
  return b;
}
// `count` is the array length, and an array takes that many bindings in a row.
ISamplerTextureInfo utilsSamplerTexture(const std::string& name, gfx::ShaderStageFlags stages, uint32_t count = 1) {
  ISamplerTextureInfo t;
  t.name = name;
  t.stageFlags = stages;
  t.type = gfx::Type::SAMPLER2D;
  t.count = count;
  return t;
}
ITextureInfo texture(const std::string& name, gfx::ShaderStageFlags stages, uint32_t count = 1) {
  ITextureInfo t;
  t.name = name;
  t.stageFlags = stages;
  t.type = gfx::Type::TEXTURE2D;
  t.count = count;
  return t;
}

TEST(LayoutGraphUtils, SetLayoutOrdersBlocksByTypeThenVisibility) {
  // Three separate resources, so that the checks below can tell which memory belongs to the graph,
  // the record and the temporary work.
  CountingResource graphRes;
  CountingResource outRes;
  CountingResource scratch;
  LayoutGraphData g{PmrAllocator(&graphRes)};
  IDescriptorInfo d;
  // Both blocks are uniform buffers but differ in visibility, so they end up in two descriptor
  // blocks of one entry each.
  d.blocks = {block("B_vs", kVS), block("B_both", kVS | kFS)};
  d.samplerTextures = {utilsSamplerTexture("tex", kFS)};
  SetLayoutRecord out{PmrAllocator(&outRes)};
  buildSetLayoutRecord(g, 1, 2, d, out, &scratch);

  EXPECT_EQ(out.capacity, 3U);
  EXPECT_EQ(out.uniformBufferCount, 2U);
  EXPECT_EQ(out.samplerTextureCount, 1U);
  const uint32_t vs = g.descriptorIndex.at(PmrString("B_vs"));
  const uint32_t both = g.descriptorIndex.at(PmrString("B_both"));
  const uint32_t tex = g.descriptorIndex.at(PmrString("tex"));
  EXPECT_EQ(out.bindingMap.at(vs), 0U);
  EXPECT_EQ(out.bindingMap.at(both), 1U);
  EXPECT_EQ(out.bindingMap.at(tex), 2U);
  EXPECT_EQ(out.uniformBlocks.at(vs).set, 2U);
  EXPECT_EQ(out.uniformBlocks.at(vs).binding, 0U);  // position inside its block
  // Bindings here count from the start of the descriptor block, unlike bindingMap, which counts
  // through the whole set: B_both is at 1 in the set but at 0 in its own block.
  EXPECT_EQ(out.uniformBlocks.at(both).binding, 0U);
  EXPECT_EQ(out.uniformBlocks.at(both).count, 1U);
  EXPECT_EQ(scratch.liveBytes(), 0U);  // the scratch containers are gone
  // Without this check, zero live bytes would also hold for a builder that ignored the scratch
  // resource.
  EXPECT_GT(scratch.allocations(), 0U);
  // The nested containers must use the record's own resource too; memory from the scratch resource
  // would tie the record to something its caller may drop after the call.
  EXPECT_EQ(out.blocks.at(0).get_allocator().resource(), &outRes);

  gfx::DescriptorSetLayoutInfo info;
  buildSetLayoutBindings(out, info);
  ASSERT_EQ(info.bindings.size(), 3U);
  EXPECT_EQ(info.bindings[0].descriptorType, DescriptorType::UNIFORM_BUFFER);
  EXPECT_EQ(info.bindings[0].stageFlags, kVS);
  EXPECT_EQ(info.bindings[1].stageFlags, kVS | kFS);
  EXPECT_EQ(info.bindings[2].binding, 2U);
  EXPECT_EQ(info.bindings[2].descriptorType, DescriptorType::SAMPLER_TEXTURE);
}

TEST(LayoutGraphUtils, ArraysTakeConsecutiveBindings) {
  CountingResource r;
  LayoutGraphData g{PmrAllocator(&r)};
  IDescriptorInfo d;
  // The array fills bindings 0 to 3, so "t" starts at 4 and the set needs 4 + 1 = 5 slots.
  d.samplerTextures = {utilsSamplerTexture("arr", kFS, 4)};
  d.textures = {texture("t", kFS)};
  SetLayoutRecord out{PmrAllocator(&r)};
  buildSetLayoutRecord(g, 0, 0, d, out, &r);
  gfx::DescriptorSetLayoutInfo info;
  buildSetLayoutBindings(out, info);
  // The binding list has one item per name, not per array element; the length is in the item's
  // count.
  ASSERT_EQ(info.bindings.size(), 2U);
  EXPECT_EQ(info.bindings[0].binding, 0U);
  EXPECT_EQ(info.bindings[0].count, 4U);
  EXPECT_EQ(info.bindings[1].binding, 4U);
  EXPECT_EQ(info.bindings[1].descriptorType, DescriptorType::TEXTURE);
  EXPECT_EQ(out.capacity, 5U);
  // Counts array elements, not names: one name of length 4 gives 4.
  EXPECT_EQ(out.samplerTextureCount, 4U);
}

// The builder against an independent derivation (the test writer's), over a description that uses every
// list, several visibilities and arrays.
TEST(LayoutGraphUtils, SetLayoutMatchesAnIndependentDerivation) {
  IDescriptorInfo d;
  std::vector<DescriptorDesc> expected;
  // Each resource put into `d` needs a matching add() call. `order` is the position in the type
  // order checked by the first test, such as 4 for TEXTURE, and `type` is the numeric gfx::Type
  // expected in the entry, 0 where the resource sets none.
  auto add = [&](const std::string& name, int32_t order, gfx::ShaderStageFlags stages, uint32_t type, uint32_t count) {
    expected.push_back({name, order, static_cast<uint32_t>(stages), type, count, {}});
  };
  d.blocks = {block("Cam", kVS | kFS, {{"m", gfx::Type::MAT4, 1}}), block("Local", kVS)};
  add("Cam", 0, kVS | kFS, 0, 1);
  add("Local", 0, kVS, 0, 1);
  // "joint" has another visibility than the two before it, so this one type splits into two
  // descriptor blocks: 1 + 3 = 4 slots for the fragment stage and 1 for the vertex stage.
  d.samplerTextures = {utilsSamplerTexture("albedo", kFS), utilsSamplerTexture("shadow", kFS, 3), utilsSamplerTexture("joint", kVS)};
  add("albedo", 2, kFS, 28, 1);
  add("shadow", 2, kFS, 28, 3);
  add("joint", 2, kVS, 28, 1);
  ISamplerInfo sampler;
  sampler.name = "samp";
  sampler.count = 2;
  sampler.stageFlags = kFS;
  d.samplers = {sampler};
  add("samp", 3, kFS, 32, 2);
  d.textures = {texture("plain", kFS)};
  add("plain", 4, kFS, 35, 1);
  IBufferInfo buffer;
  buffer.name = "ssbo";
  buffer.stageFlags = ShaderStageFlagBit::COMPUTE;
  d.buffers = {buffer};
  add("ssbo", 5, ShaderStageFlagBit::COMPUTE, 0, 1);
  IImageInfo image;
  image.name = "img";
  image.type = gfx::Type::IMAGE2D;
  image.count = 1;
  image.stageFlags = ShaderStageFlagBit::COMPUTE;
  d.images = {image};
  add("img", 7, ShaderStageFlagBit::COMPUTE, 41, 1);
  IInputAttachmentInfo input;
  input.name = "gbuf";
  input.count = 2;
  input.stageFlags = kFS;
  d.subpassInputs = {input};
  add("gbuf", 8, kFS, 0, 2);

  // The derivation numbers ids in the order it meets names; the builder in list order. Give both the same
  // id space by registering the names first.
  LayoutGraphDesc reference;
  CountingResource r;
  LayoutGraphData g{PmrAllocator(&r)};
  for (const auto& e : expected) getOrCreateDescriptorId(g, e.name);
  for (const auto& e : expected) reference.descriptorIndex.emplace_back(e.name, g.descriptorIndex.at(PmrString(e.name.c_str())));
  // The names themselves stay blank, since the comparisons below go by id.
  reference.descriptorNames.resize(g.descriptorNames.size());
  const DescriptorSetDesc want = makeDescriptorSet(reference, 1, 3, expected);

  SetLayoutRecord out{PmrAllocator(&r)};
  buildSetLayoutRecord(g, 1, 3, d, out, &r);
  // The description asks for 14 slots: 2 uniform blocks, 5 sampler textures, 2 samplers, 1
  // texture, 1 buffer, 1 image and 2 input attachments.
  EXPECT_EQ(out.capacity, want.layout.capacity);
  EXPECT_EQ(out.uniformBufferCount, want.layout.uniformBufferCount);
  EXPECT_EQ(out.samplerTextureCount, want.layout.samplerTextureCount);
  // Sizes are asserted before each loop because it indexes both sides with the same counter and
  // would run past the shorter one.
  ASSERT_EQ(out.blocks.size(), want.layout.blocks.size());
  for (size_t b = 0; b < out.blocks.size(); ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(out.blocks[b].typeOrder, want.layout.blocks[b].typeOrder);
    EXPECT_EQ(out.blocks[b].visibility, want.layout.blocks[b].visibility);
    EXPECT_EQ(out.blocks[b].offset, want.layout.blocks[b].offset);
    EXPECT_EQ(out.blocks[b].capacity, want.layout.blocks[b].capacity);
    ASSERT_EQ(out.blocks[b].entries.size(), want.layout.blocks[b].entries.size());
    for (size_t e = 0; e < out.blocks[b].entries.size(); ++e) {
      // Entries are compared by position, so their order inside a block counts as well as their
      // content.
      EXPECT_EQ(out.blocks[b].entries[e].descriptorId, want.layout.blocks[b].entries[e].descriptorId);
      EXPECT_EQ(static_cast<uint32_t>(out.blocks[b].entries[e].type), want.layout.blocks[b].entries[e].type);
      EXPECT_EQ(out.blocks[b].entries[e].count, want.layout.blocks[b].entries[e].count);
    }
  }
  // at() throws for an id the builder left out, which fails the test.
  for (const auto& [id, binding] : want.layout.bindingMap) EXPECT_EQ(out.bindingMap.at(id), binding);
  gfx::DescriptorSetLayoutInfo info;
  buildSetLayoutBindings(out, info);
  ASSERT_EQ(info.bindings.size(), want.bindings.size());
  for (size_t i = 0; i < info.bindings.size(); ++i) {
    EXPECT_EQ(info.bindings[i].binding, want.bindings[i].binding);
    EXPECT_EQ(static_cast<uint32_t>(info.bindings[i].descriptorType), want.bindings[i].descriptorType);
    EXPECT_EQ(info.bindings[i].count, want.bindings[i].count);
    EXPECT_EQ(static_cast<uint32_t>(info.bindings[i].stageFlags), want.bindings[i].stageFlags);
  }
}

// Rejected entries leave their block: the bindings stay unique and clear of the next block's.
TEST(LayoutGraphUtils, DuplicateNamesAreReportedAndLeaveNoBinding) {
  qn::test::LogCapture log;
  CountingResource r;
  LayoutGraphData g{PmrAllocator(&r)};
  IDescriptorInfo d;
  // The second "dup" is rejected, so four listed entries take three slots: "dup" 0, "other" 1 and
  // "next" 2. If it kept its slot, "other" would move to 2 and "next" to 3.
  d.samplerTextures = {utilsSamplerTexture("dup", kFS), utilsSamplerTexture("dup", kFS), utilsSamplerTexture("other", kFS)};
  d.textures = {texture("next", kFS)};
  SetLayoutRecord out{PmrAllocator(&r)};
  buildSetLayoutRecord(g, 0, 0, d, out, &r);
  EXPECT_TRUE(logged(log, "Duplicated descriptor name: dup"));
  EXPECT_EQ(out.capacity, 3U);
  ASSERT_EQ(out.blocks.size(), 2U);
  EXPECT_EQ(out.blocks[0].entries.size(), 2U);
  EXPECT_EQ(out.bindingMap.at(g.descriptorIndex.at(PmrString("dup"))), 0U);
  EXPECT_EQ(out.bindingMap.at(g.descriptorIndex.at(PmrString("other"))), 1U);
  EXPECT_EQ(out.bindingMap.at(g.descriptorIndex.at(PmrString("next"))), 2U);

  gfx::DescriptorSetLayoutInfo info;
  buildSetLayoutBindings(out, info);
  std::set<uint32_t> seen;
  for (const auto& b : info.bindings) {
    // An item covers the numbers from binding up to binding + count - 1; insert() reports false in
    // `second` when an earlier item already took one of them.
    for (uint32_t i = 0; i < b.count; ++i) EXPECT_TRUE(seen.insert(b.binding + i).second) << b.binding + i;
  }
  // Comparing the whole set also rules out gaps, which the uniqueness check alone would let
  // through.
  EXPECT_EQ(seen, (std::set<uint32_t>{0, 1, 2}));

  // The same name in a second set of the same graph keeps its id and gets its own binding there.
  SetLayoutRecord second{PmrAllocator(&r)};
  IDescriptorInfo d2;
  d2.samplerTextures = {utilsSamplerTexture("dup", kFS)};
  buildSetLayoutRecord(g, 0, 1, d2, second, &r);
  EXPECT_EQ(second.bindingMap.at(g.descriptorIndex.at(PmrString("dup"))), 0U);
  // Still "dup", "other" and "next": the second set reused the id instead of adding a fourth name.
  EXPECT_EQ(g.descriptorNames.size(), 3U);
}

TEST(LayoutGraphUtils, UniformBlockSizes) {
  // This sets shared state that the "joints" case depends on, so it must run before the sizes are
  // asked for: 10 joints of 3 vectors at 16 bytes give 480.
  pipeline::UBOSkinning::initLayout(10);  // 30 vectors of joints
  // A member count of 0 leaves the length open, to be settled by the member's name. An empty
  // `error` means that the log must stay empty.
  struct Case {
    const char* what;
    std::vector<gfx::Uniform> members;
    uint32_t size;
    const char* error;
  };
  // Sizes are plain sums without padding: in "plain", one FLOAT4 is 16, two MAT4 are 128 and three
  // FLOAT are 12, together 156. An open light uniform counts as one vector, so five make 80. An
  // unknown open name adds nothing and is logged, which leaves the 8 bytes of the FLOAT2.
  const Case cases[] = {
      {"plain", {{"a", gfx::Type::FLOAT4, 1}, {"b", gfx::Type::MAT4, 2}, {"c", gfx::Type::FLOAT, 3}}, 16 + 128 + 12, ""},
      {"light uniform with open count", {{"qn_lightPos", gfx::Type::FLOAT4, 0}}, 16, ""},
      {"all light uniforms",
       {{"qn_lightPos", gfx::Type::FLOAT4, 0}, {"qn_lightColor", gfx::Type::FLOAT4, 0},
        {"qn_lightSizeRangeAngle", gfx::Type::FLOAT4, 0}, {"qn_lightDir", gfx::Type::FLOAT4, 0},
        {"qn_lightBoundingSizeVS", gfx::Type::FLOAT4, 0}},
       80, ""},
      {"joints", {{"qn_joints", gfx::Type::FLOAT4, 0}}, 30 * 16, ""},
      {"unknown open count", {{"mystery", gfx::Type::FLOAT4, 0}, {"a", gfx::Type::FLOAT2, 1}}, 8,
       "Invalid uniform count: mystery"},
      {"no members", {}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qn::test::LogCapture log;
    EXPECT_EQ(getUniformBlockSize(c.members), c.size);
    // Tests the first character, so it is false for the empty string.
    if (*c.error) {
      EXPECT_TRUE(logged(log, c.error));
    } else {
      EXPECT_TRUE(log.lines().empty());
    }
  }
}

TEST(LayoutGraphUtils, DynamicBlocksAndDimensions) {
  EXPECT_TRUE(isDynamicUniformBlock("QNCamera"));
  EXPECT_TRUE(isDynamicUniformBlock("QNForwardLight"));
  EXPECT_TRUE(isDynamicUniformBlock("QNUILocal"));
  // The name must match exactly: a trailing space, another case or an empty name is not enough.
  EXPECT_FALSE(isDynamicUniformBlock("QNCamera "));
  EXPECT_FALSE(isDynamicUniformBlock("qncamera"));
  EXPECT_FALSE(isDynamicUniformBlock(""));

  struct Dim {
    uint32_t dimension;
    uint32_t arraySize;
    gfx::TextureType type;
  };
  // An array size above 1 selects the array type for one and two dimensions. Dimensions outside 1
  // to 3 fall back to TEX2D, even with an array size of 4.
  const Dim dims[] = {{3, 1, gfx::TextureType::TEX3D},       {2, 1, gfx::TextureType::TEX2D},
                      {2, 6, gfx::TextureType::TEX2D_ARRAY}, {1, 1, gfx::TextureType::TEX1D},
                      {1, 2, gfx::TextureType::TEX1D_ARRAY}, {0, 1, gfx::TextureType::TEX2D},
                      {9, 4, gfx::TextureType::TEX2D}};
  for (const auto& d : dims) EXPECT_EQ(textureTypeOfDimension(d.dimension, d.arraySize), d.type) << d.dimension;
  // Array types report the dimension of a single layer, a cube counts as 2, and the unknown value
  // 77 falls back to 2.
  const std::pair<gfx::TextureType, uint32_t> types[] = {
      {gfx::TextureType::TEX1D, 1}, {gfx::TextureType::TEX2D, 2},       {gfx::TextureType::TEX3D, 3},
      {gfx::TextureType::CUBE, 2},  {gfx::TextureType::TEX1D_ARRAY, 1}, {gfx::TextureType::TEX2D_ARRAY, 2},
      {static_cast<gfx::TextureType>(77), 2}};
  for (const auto& [type, dimension] : types) EXPECT_EQ(dimensionOfTextureType(type), dimension);
}

TEST(LayoutGraphUtils, DeviceMacroHeaderFollowsTheDeviceCapabilities) {
  struct Case {
    uint32_t vertexVectors;
    uint32_t fragmentVectors;
    uint32_t floatFeatures;
    bool inputAttachment;
    int floatTexture;
  };
  // Either of the two lowest feature bits is enough for a float texture, as 0x1, 0x2 and 0x3 show;
  // the bits 0x4 and 0x8 do not count.
  const Case cases[] = {{4096, 1024, 0x3, true, 1}, {128, 256, 0x1, false, 1}, {256, 64, 0x2, true, 1},
                        {1024, 1024, 0x4 | 0x8, false, 0}, {38, 16, 0, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.vertexVectors);
    test::RecordingDevice device;
    device.capsToReport().maxVertexUniformVectors = c.vertexVectors;
    device.capsToReport().maxFragmentUniformVectors = c.fragmentVectors;
    ASSERT_TRUE(device.initialize(gfx::DeviceInfo()));
    device.setFormatFeatures(gfx::Format::RGBA32F, static_cast<gfx::FormatFeature>(c.floatFeatures));
    device.setFeature(gfx::Feature::INPUT_ATTACHMENT_BENEFIT, c.inputAttachment);
    // The joint capacity is shared state outside the device, so it has to be set for this case
    // before the header is made.
    pipeline::SkinningJointCapacity::capacity = pipeline::jointCapacityFor(c.vertexVectors, 38);
    // Starts with other text to show that the header is replaced, not appended to.
    std::string header = "old text";
    makeDeviceMacroHeader(&device, header);
    // The whole text is compared, line breaks and trailing spaces included. The joint line allows
    // 3 vectors per joint after 38 are set aside, capped at 256: 128 vectors give 90 / 3 = 30,
    // 4096 would give 1352 and is cut to 256, and 38 give 0. The comparison with 38 keeps the
    // unsigned subtraction from wrapping.
    const std::string want = "\n#define QN_DEVICE_SUPPORT_FLOAT_TEXTURE " + std::to_string(c.floatTexture) +
                             "\n#define QN_DEVICE_MAX_VERTEX_UNIFORM_VECTORS " + std::to_string(c.vertexVectors) +
                             "\n#define QN_DEVICE_MAX_FRAGMENT_UNIFORM_VECTORS " + std::to_string(c.fragmentVectors) +
                             "\n#define QN_DEVICE_CAN_BENEFIT_FROM_INPUT_ATTACHMENT " +
                             std::to_string(c.inputAttachment ? 1 : 0) +
                             "\n#define QN_PLATFORM_ANDROID_AND_WEBGL 0\n#define QN_ENABLE_WEBGL_HIGHP_STRUCT_VALUES 0"
                             "\n#define QN_JOINT_UNIFORM_CAPACITY " +
                             std::to_string(std::min(256U, c.vertexVectors > 38 ? (c.vertexVectors - 38) / 3 : 0U)) +
                             "\n        ";
    EXPECT_EQ(header, want);
    device.destroy();
  }
  // Puts the shared capacity back to 0 so that the last case's value does not reach later tests.
  pipeline::SkinningJointCapacity::capacity = 0;
}

}  // namespace
}  // namespace render
}  // namespace qn
