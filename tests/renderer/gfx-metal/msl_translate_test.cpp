// SPIR-V -> Metal: slot assignment of buffers and sampled images, the binding record against the emitted
// Metal source, limits, compute work-group sizes and error containment.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "ShaderSupport.h"
#include "renderer/gfx-metal/MTLUtils.h"

namespace qn {
namespace gfx {
namespace {

using qn::test::attributeSlots;
using qn::test::namedSlots;
using qn::test::withPreamble;

// Translates GLSL stages to Metal source and checks two results against each other: the slots
// written into a QNMTLGPUShader record and the slot attributes in the generated text. Stages of
// one shader are translated one after another into the same record, so a later stage reuses the
// slots of resources it shares and takes new ones from bufferIndex and samplerIndex. The order of
// the translate calls therefore matters. A failed stage shows as an empty string plus log lines.
constexpr ShaderStageFlagBit VS = ShaderStageFlagBit::VERTEX;
constexpr ShaderStageFlagBit FS = ShaderStageFlagBit::FRAGMENT;
constexpr ShaderStageFlagBit CS = ShaderStageFlagBit::COMPUTE;

// One stage the way the Metal shader drives it, into the shared record.
std::string translate(ShaderStageFlagBit stage, const std::string& source, QNMTLGPUShader& gpuShader) {
  // The stage driver rewrites the attribute list it is given, so a throwaway list serves the tests
  // that do not look at vertex attributes.
  AttributeList attributes;
  return MTLUtils::translateShaderStage(ShaderStage{stage, source}, attributes, &gpuShader, nullptr, 0);
}

// The record covers all stages translated so far, so blocks are filtered by their stage bits
// before being compared with the source of one stage. The map key is built from set and binding;
// the slot is mappedBinding.
std::set<uint32_t> blockSlotsOf(const QNMTLGPUShader& gpuShader, ShaderStageFlagBit stage) {
  std::set<uint32_t> slots;
  for (const auto& [key, block] : gpuShader.blocks) {
    if (hasFlag(block.stages, stage)) slots.insert(block.mappedBinding);
  }
  return slots;
}

// Drops repeats, so a comparison through it shows which slots occur but not how often. Where the
// number of occurrences matters, tests compare the multiset itself.
std::set<uint32_t> asSet(const std::multiset<uint32_t>& m) { return {m.begin(), m.end()}; }

// Every sampler block of the stage appears in the Metal source as "X [[texture(t)]]" and "XSmplr [[sampler(s)]]"
// with t and s the block's slots, and the source declares no other texture or sampler.
void expectSamplersMatch(const std::string& msl, const QNMTLGPUShader& gpuShader, ShaderStageFlagBit stage) {
  const auto textures = namedSlots(msl, "texture");
  const auto samplers = namedSlots(msl, "sampler");
  std::set<uint32_t> recordTextures;
  for (const auto& [slot, block] : gpuShader.samplers) {
    // The sampler map is keyed by texture slot, unlike the block map, which is keyed by set and
    // binding.
    EXPECT_EQ(slot, block.textureBinding);
    // Blocks of other stages are skipped after the key check, because this stage's source does not
    // declare them.
    if (!hasFlag(block.stages, stage)) continue;
    recordTextures.insert(block.textureBinding);
    bool found = false;
    for (const auto& [name, textureSlot] : textures) {
      // The record is matched to the source by slot number. The texture name found this way then
      // leads to its sampler through the "Smplr" suffix.
      if (textureSlot != block.textureBinding) continue;
      found = true;
      auto sampler = samplers.find(name + "Smplr");
      // A fatal assertion leaves only this helper, not the calling test, which goes on with its
      // remaining checks.
      ASSERT_NE(sampler, samplers.end()) << name;
      EXPECT_EQ(sampler->second, block.samplerBinding) << name;
    }
    EXPECT_TRUE(found) << "texture slot " << block.textureBinding;
  }
  std::set<uint32_t> mslTextures;
  for (const auto& [name, slot] : textures) mslTextures.insert(slot);
  // The loop above goes from record to source; this also catches a texture in the source that has
  // no record. Storage images take a texture slot without a record entry, so a stage that uses
  // them would fail here.
  EXPECT_EQ(mslTextures, recordTextures);
  EXPECT_EQ(samplers.size(), textures.size());
}

TEST(MSLTranslate, VertexAndFragmentShareOneBindingRecord) {
  QNMTLGPUShader gpuShader;
  const std::string vs = translate(VS, qn::test::kVertexSource, gpuShader);
  ASSERT_NE(vs.find("vertex main0_out main0("), std::string::npos) << vs;

  // Vertex stage: CCGlobal (set 0, binding 0) and CCLocal (set 2, binding 1) take slots 0 and 1.
  ASSERT_EQ(gpuShader.blocks.size(), 2u);
  ASSERT_TRUE(gpuShader.blocks.count(0));
  // Keys are set * 128 + binding: CCLocal at set 2, binding 1 has key 257, and Material at set 1,
  // binding 0 has key 128.
  ASSERT_TRUE(gpuShader.blocks.count(2 * 128 + 1));
  const QNMTLGPUUniformBlock& global = gpuShader.blocks.at(0);
  const QNMTLGPUUniformBlock& local = gpuShader.blocks.at(257);
  // Compared as a set because the order among uniform blocks is not fixed by this test; only that
  // they fill slots 0 and 1 without a gap.
  EXPECT_EQ(std::set<uint32_t>({global.mappedBinding, local.mappedBinding}), std::set<uint32_t>({0, 1}));
  EXPECT_EQ(global.set, 0u);
  EXPECT_EQ(global.binding, 0u);
  EXPECT_EQ(global.size, 80u);
  EXPECT_EQ(local.set, 2u);
  EXPECT_EQ(local.binding, 1u);
  EXPECT_EQ(local.size, 64u);
  // bufferIndex is the next free buffer slot, so after slots 0 and 1 it is 2. The fragment stage
  // continues from there.
  EXPECT_EQ(gpuShader.bufferIndex, 2u);
  EXPECT_EQ(asSet(attributeSlots(vs, "buffer")), blockSlotsOf(gpuShader, VS));
  // Copied by value because global refers to an entry in the record, which the next translate call
  // updates. Reading it afterwards would compare the slot with itself.
  const uint32_t globalSlot = global.mappedBinding;

  const std::string fs = translate(FS, qn::test::kFragmentSource, gpuShader);
  ASSERT_NE(fs.find("fragment main0_out main0("), std::string::npos) << fs;

  // CCGlobal keeps its slot and gains the fragment bit; Material takes the next free slot.
  ASSERT_EQ(gpuShader.blocks.size(), 3u);
  EXPECT_EQ(gpuShader.blocks.at(0).mappedBinding, globalSlot);
  EXPECT_EQ(gpuShader.blocks.at(0).stages, VS | FS);
  EXPECT_EQ(gpuShader.blocks.at(257).stages, VS);
  ASSERT_TRUE(gpuShader.blocks.count(128));
  const QNMTLGPUUniformBlock& material = gpuShader.blocks.at(128);
  EXPECT_EQ(material.mappedBinding, 2u);
  EXPECT_EQ(material.stages, FS);
  EXPECT_EQ(material.size, 32u);
  EXPECT_EQ(gpuShader.bufferIndex, 3u);
  EXPECT_EQ(asSet(attributeSlots(fs, "buffer")), blockSlotsOf(gpuShader, FS));
  // Blocks and resourceBindings hold the same slot under the same key and have to stay in step for
  // every buffer.
  for (const auto& [key, block] : gpuShader.blocks) {
    ASSERT_TRUE(gpuShader.resourceBindings.count(key));
    EXPECT_EQ(gpuShader.resourceBindings.at(key).buffer, block.mappedBinding);
    EXPECT_EQ(block.count, 0u);
  }

  // Three samplers, slots 0..2 for both tables (no subpass inputs), keyed by texture slot.
  ASSERT_EQ(gpuShader.samplers.size(), 3u);
  // Collected rather than checked one by one, since the test does not fix which binding gets which
  // texture slot.
  std::set<uint32_t> bindings;
  for (const auto& [slot, block] : gpuShader.samplers) {
    EXPECT_EQ(block.set, 1u);
    EXPECT_EQ(block.samplerBinding, block.textureBinding);
    EXPECT_EQ(block.stages, FS);
    bindings.insert(block.binding);
    const QNMTLGPUResourceBinding& rb = gpuShader.resourceBindings.at(resourceKey(block.set, block.binding));
    EXPECT_EQ(rb.texture, block.textureBinding);
    EXPECT_EQ(rb.sampler, block.samplerBinding);
  }
  EXPECT_EQ(bindings, std::set<uint32_t>({1, 2, 3}));
  EXPECT_EQ(gpuShader.samplerIndex, 3u);
  expectSamplersMatch(fs, gpuShader, FS);
  EXPECT_TRUE(attributeSlots(vs, "texture").empty());

  // Neither stage is compute and neither reads subpass inputs.
  EXPECT_EQ(gpuShader.workGroupSize[0], 0u);
  EXPECT_TRUE(gpuShader.inputs.empty());
  ASSERT_EQ(gpuShader.outputs.size(), 1u);
  EXPECT_EQ(gpuShader.outputs[0].set, 0u);
  EXPECT_EQ(gpuShader.outputs[0].binding, 0u);
  EXPECT_EQ(attributeSlots(fs, "color"), std::multiset<uint32_t>({0}));
}

// The vertex stage gives heightMap slot 0 and leaves samplerIndex at 1. The fragment stage finds
// set 1, binding 4 already recorded, adds its stage bit, and spends a new slot only on colorMap,
// so samplerIndex ends at 2 and not 3.
TEST(MSLTranslate, SampledImageSharedByTwoStagesTakesOneSlot) {
  const char* vs = R"(
layout(location = 0) in vec2 a_uv;
layout(set = 1, binding = 4) uniform sampler2D heightMap;
layout(location = 0) out vec2 v_uv;
void main() { v_uv = a_uv; gl_Position = vec4(a_uv, textureLod(heightMap, a_uv, 0.0).r, 1.0); })";
  const char* fs = R"(
layout(location = 0) in vec2 v_uv;
layout(set = 1, binding = 4) uniform sampler2D heightMap;
layout(set = 1, binding = 5) uniform sampler2D colorMap;
layout(location = 0) out vec4 c;
void main() { c = texture(colorMap, v_uv) * texture(heightMap, v_uv).r; })";
  QNMTLGPUShader gpuShader;
  const std::string vsl = translate(VS, vs, gpuShader);
  const std::string fsl = translate(FS, fs, gpuShader);
  ASSERT_FALSE(vsl.empty());
  ASSERT_FALSE(fsl.empty());
  ASSERT_EQ(gpuShader.samplers.size(), 2u);
  const QNMTLGPUResourceBinding& height = gpuShader.resourceBindings.at(resourceKey(1, 4));
  const QNMTLGPUResourceBinding& color = gpuShader.resourceBindings.at(resourceKey(1, 5));
  EXPECT_EQ(height.texture, 0u);
  EXPECT_EQ(color.texture, 1u);
  EXPECT_EQ(gpuShader.samplers.at(0).stages, VS | FS);
  EXPECT_EQ(gpuShader.samplers.at(1).stages, FS);
  EXPECT_EQ(gpuShader.samplerIndex, 2u);
  expectSamplersMatch(vsl, gpuShader, VS);
  expectSamplersMatch(fsl, gpuShader, FS);
}

// In a fragment stage with subpass inputs the texture table is shifted past them; a later stage sharing
// the image must read the sampler slot the command buffer binds (samplerBinding), not the shifted one.
TEST(MSLTranslate, SubpassInputsShiftTexturesAndSharedSamplerKeepsItsSlot) {
  QNMTLGPUShader gpuShader;
  const std::string fsl = translate(FS, qn::test::kSubpassFragmentSource, gpuShader);
  ASSERT_FALSE(fsl.empty());
  ASSERT_EQ(gpuShader.samplers.size(), 1u);
  // Two subpass inputs occupy indices 0 and 1, so the first texture moves to 0 + 2 = 2, which is
  // also its key in the map. Samplers are not shifted, so its sampler slot stays 0.
  ASSERT_TRUE(gpuShader.samplers.count(2));
  const QNMTLGPUSamplerBlock& shadow = gpuShader.samplers.at(2);
  EXPECT_EQ(shadow.textureBinding, 2u);
  EXPECT_EQ(shadow.samplerBinding, 0u);
  EXPECT_EQ(shadow.set, 1u);
  EXPECT_EQ(shadow.binding, 1u);
  // Counts sampler slots without the shift: one sampler used gives 1, although its texture sits at
  // slot 2.
  EXPECT_EQ(gpuShader.samplerIndex, 1u);
  expectSamplersMatch(fsl, gpuShader, FS);

  // Subpass inputs become frame-buffer fetches at their attachment index; outputs keep their locations.
  ASSERT_EQ(gpuShader.inputs.size(), 2u);
  for (const QNMTLGPUSubpassAttachment& input : gpuShader.inputs) {
    // Inputs are fetched from the frame buffer, not bound as textures, so they carry no set or
    // binding.
    EXPECT_EQ(input.set, INVALID_BINDING);
    EXPECT_EQ(input.binding, INVALID_BINDING);
  }
  ASSERT_EQ(gpuShader.outputs.size(), 2u);
  EXPECT_EQ(std::set<uint32_t>({gpuShader.outputs[0].binding, gpuShader.outputs[1].binding}),
            std::set<uint32_t>({0, 1}));
  // Each attachment index occurs twice in the source, once for the fetched input and once for the
  // output. Here the repeats count, so the multiset is compared.
  EXPECT_EQ(attributeSlots(fsl, "color"), std::multiset<uint32_t>({0, 0, 1, 1}));

  const char* vs = R"(
layout(location = 0) in vec2 a_uv;
layout(set = 1, binding = 1) uniform sampler2D shadowMap;
layout(location = 0) out vec2 v_uv;
void main() { v_uv = a_uv; gl_Position = vec4(a_uv, textureLod(shadowMap, a_uv, 0.0).r, 1.0); })";
  // This stage has no subpass inputs and would choose texture slot 0 by itself. Since set 1,
  // binding 1 is already recorded, it has to repeat texture 2 and sampler 0, and samplerIndex
  // stays at 1.
  const std::string vsl = translate(VS, vs, gpuShader);
  ASSERT_FALSE(vsl.empty());
  EXPECT_EQ(gpuShader.samplers.at(2).stages, FS | VS);
  EXPECT_EQ(gpuShader.samplerIndex, 1u);
  EXPECT_EQ(attributeSlots(vsl, "texture"), std::multiset<uint32_t>({2}));
  EXPECT_EQ(attributeSlots(vsl, "sampler"), std::multiset<uint32_t>({0}));
}

// Only resources the entry point reaches are translated and take slots.
TEST(MSLTranslate, UnusedResourcesTakeNoSlot) {
  // The #error stops compilation when the preamble does not define QN_USE_METAL, so a non-empty
  // result also proves that the preamble was added.
  const char* fs = R"(
#ifndef QN_USE_METAL
#error the Metal preamble is missing
#endif
layout(location = 0) in vec2 uv;
layout(set = 0, binding = 0) uniform Unused { vec4 never; };
layout(set = 0, binding = 1) uniform Used { vec4 tint; };
layout(set = 1, binding = 0) uniform sampler2D unusedMap;
layout(set = 1, binding = 1) uniform sampler2D usedMap;
layout(location = 0) out vec4 c;
void main() { c = texture(usedMap, uv) * tint; })";
  QNMTLGPUShader gpuShader;
  const std::string msl = translate(FS, fs, gpuShader);
  ASSERT_FALSE(msl.empty());
  ASSERT_EQ(gpuShader.blocks.size(), 1u);
  // The used block has binding 1 but gets slot 0, because slots are handed out only to resources
  // that are reached. The unused block leaves no gap.
  EXPECT_EQ(gpuShader.blocks.at(1).mappedBinding, 0u);
  ASSERT_EQ(gpuShader.samplers.size(), 1u);
  EXPECT_EQ(gpuShader.samplers.at(0).binding, 1u);
  EXPECT_FALSE(gpuShader.resourceBindings.count(resourceKey(0, 0)));
  EXPECT_FALSE(gpuShader.resourceBindings.count(resourceKey(1, 0)));
  EXPECT_EQ(attributeSlots(msl, "buffer"), std::multiset<uint32_t>({0}));
  EXPECT_EQ(attributeSlots(msl, "texture"), std::multiset<uint32_t>({0}));
}

// A Metal texture array fills consecutive slots; the resource after it must start behind the array.
TEST(MSLTranslate, SampledImageArrayKeepsItsSlotsFree) {
  const char* fs = R"(
layout(location = 0) in vec2 uv;
layout(set = 1, binding = 1) uniform sampler2D shadowMaps[3];
layout(set = 1, binding = 4) uniform sampler2D albedo;
layout(location = 0) out vec4 c;
void main() { c = texture(shadowMaps[0], uv) + texture(shadowMaps[2], uv) + texture(albedo, uv); })";
  QNMTLGPUShader gpuShader;
  const std::string msl = translate(FS, fs, gpuShader);
  ASSERT_FALSE(msl.empty());
  // The array is one record entry, although it covers three slots.
  ASSERT_EQ(gpuShader.samplers.size(), 2u);
  const QNMTLGPUResourceBinding& maps = gpuShader.resourceBindings.at(resourceKey(1, 1));
  const QNMTLGPUResourceBinding& color = gpuShader.resourceBindings.at(resourceKey(1, 4));
  EXPECT_EQ(maps.texture, 0u);
  // The array starts at 0 and takes slots 0 to 2, even though element 1 is never read. The next
  // texture therefore lands on 3, and samplerIndex becomes 4.
  EXPECT_EQ(color.texture, 3u);
  EXPECT_EQ(color.sampler, 3u);
  EXPECT_EQ(gpuShader.samplerIndex, 4u);
  // The record cannot show how the source declares the array, so the text is checked as well: one
  // array of three at slot 0, then a single texture and its sampler at slot 3.
  EXPECT_TRUE(std::regex_search(msl, std::regex(R"(array<texture2d<float>, 3> \w+ \[\[texture\(0\)\]\])"))) << msl;
  EXPECT_TRUE(std::regex_search(msl, std::regex(R"(texture2d<float> \w+ \[\[texture\(3\)\]\])"))) << msl;
  EXPECT_TRUE(std::regex_search(msl, std::regex(R"(sampler \w+ \[\[sampler\(3\)\]\])"))) << msl;
}

// Builds a fragment shader with count samplers at set 1, bindings 0 to count - 1. Each one is
// added into the output colour, because a sampler that is declared but not read would take no slot
// and the limit would not be reached.
std::string fragmentWithSamplers(int count) {
  std::string source;
  std::string sum = "vec4(0.0)";
  for (int i = 0; i < count; ++i) {
    source += "layout(set = 1, binding = " + std::to_string(i) + ") uniform sampler2D tex" + std::to_string(i) + ";\n";
    sum += " + texture(tex" + std::to_string(i) + ", uv)";
  }
  return source + "layout(location = 0) in vec2 uv;\nlayout(location = 0) out vec4 c;\nvoid main() { c = " + sum +
         "; }\n";
}

// Covers both sides of the limit: 16 samplers translate without a log line, while 17 make the
// whole stage fail.
TEST(MSLTranslate, SamplerStateTableLimit) {
  {
    // The inner block ends this capture before the second one starts, so the two cases do not
    // share log lines.
    qn::test::LogCapture log{qn::test::LogCapture::noonLines()};
    QNMTLGPUShader gpuShader;
    const std::string msl = translate(FS, fragmentWithSamplers(16), gpuShader);
    ASSERT_FALSE(msl.empty());
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(asSet(attributeSlots(msl, "sampler")).size(), 16u);
    // The multiset is sorted, so its last element is the highest slot: 16 textures starting from 0
    // end at 15.
    EXPECT_EQ(*attributeSlots(msl, "texture").rbegin(), 15u);
    expectSamplersMatch(msl, gpuShader, FS);
  }
  qn::test::LogCapture log{qn::test::LogCapture::noonLines()};
  QNMTLGPUShader gpuShader;
  EXPECT_EQ(translate(FS, fragmentWithSamplers(17), gpuShader), "");
  // One error appears as two captured lines, the source position first and the text second. The
  // position is matched by pattern, so moving code in that source file does not break the test.
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_TRUE(std::regex_match(log.message(0), std::regex(R"(\[ERROR\] file .*MTLUtilsShader\.cpp: line \d+ )")));
  EXPECT_EQ(log.message(1),
            "Implementation limits: Should not use more than 16 entries in the sampler state argument table");
  // Nothing may be recorded for a rejected stage, not even the first 16 samplers, which would have
  // fitted.
  EXPECT_TRUE(gpuShader.samplers.empty());
}

// The limit is checked against the declared binding, not the slot. The table has 31 entries, 0 to
// 30, so 31 is already reported while 2 is not. Translation still succeeds because the three
// buffers are packed into slots 0 to 2.
TEST(MSLTranslate, BufferBindingBeyondTableIsReportedAndStillAssigned) {
  const char* fs = R"(
layout(set = 0, binding = 31) uniform Far { vec4 a; };
layout(set = 0, binding = 2) uniform Near { vec4 b; };
layout(set = 0, binding = 40) buffer Farther { vec4 c[]; };
layout(location = 0) out vec4 o;
void main() { o = a + b + c[0]; })";
  qn::test::LogCapture log{qn::test::LogCapture::noonLines()};
  QNMTLGPUShader gpuShader;
  const std::string msl = translate(FS, fs, gpuShader);
  ASSERT_FALSE(msl.empty());
  ASSERT_EQ(gpuShader.blocks.size(), 3u);
  const QNMTLGPUUniformBlock& far = gpuShader.blocks.at(31);
  const QNMTLGPUUniformBlock& farther = gpuShader.blocks.at(40);
  // Uniform blocks first, then storage buffers, each taking the next slot whatever its binding.
  EXPECT_EQ(std::set<uint32_t>({far.mappedBinding, gpuShader.blocks.at(2).mappedBinding}),
            std::set<uint32_t>({0, 1}));
  // Both uniform blocks are placed before the storage buffer, which leaves slot 2 for it although
  // it declares binding 40.
  EXPECT_EQ(farther.mappedBinding, 2u);
  EXPECT_EQ(asSet(attributeSlots(msl, "buffer")), std::set<uint32_t>({0, 1, 2}));

  const std::string tail = ", should not use more than 31 entries in the buffer argument table";
  // The block name is read from the record rather than written out, so the check does not depend
  // on how the translator names the block.
  EXPECT_TRUE(log.hasMessage("Implementation limits: " + far.name + " binding at 31" + tail));
  EXPECT_TRUE(log.hasMessage("Implementation limits: " + farther.name + " binding at 40" + tail));
  EXPECT_EQ(log.lines().size(), 4u);  // two engine errors, nothing for binding 2
}

TEST(MSLTranslate, ComputeWorkGroupSizeAndResources) {
  QNMTLGPUShader gpuShader;
  const std::string msl = translate(CS, qn::test::kComputeSource, gpuShader);
  ASSERT_NE(msl.find("kernel void main0("), std::string::npos) << msl;
  EXPECT_EQ(gpuShader.workGroupSize[0], 8u);
  EXPECT_EQ(gpuShader.workGroupSize[1], 4u);
  EXPECT_EQ(gpuShader.workGroupSize[2], 2u);

  // Params (uniform) before Particles (storage); the storage image keeps its binding as texture slot and
  // gets no record entry.
  ASSERT_EQ(gpuShader.blocks.size(), 2u);
  // Slots follow the kind of buffer, not the binding: the uniform block at binding 1 gets slot 0,
  // and the storage buffer at binding 0 gets slot 1.
  EXPECT_EQ(gpuShader.blocks.at(1).mappedBinding, 0u);
  EXPECT_EQ(gpuShader.blocks.at(1).size, 8u);
  EXPECT_EQ(gpuShader.blocks.at(0).mappedBinding, 1u);
  EXPECT_EQ(gpuShader.blocks.at(0).stages, CS);
  EXPECT_EQ(asSet(attributeSlots(msl, "buffer")), std::set<uint32_t>({0, 1}));
  EXPECT_EQ(attributeSlots(msl, "texture"), std::multiset<uint32_t>({2}));
  EXPECT_TRUE(gpuShader.samplers.empty());
  // The storage image uses texture slot 2 without advancing samplerIndex, which counts only
  // sampled images.
  EXPECT_EQ(gpuShader.samplerIndex, 0u);
}

// An axis that the layout leaves out counts as 1, and an empty layout gives 1, 1, 1. A width given
// only by a specialisation id has no literal value here, so it is recorded as 1.
TEST(MSLTranslate, ComputeWorkGroupSizeVariants) {
  struct Case {
    const char* layout;
    uint32_t x, y, z;
  };
  const Case cases[] = {
      {"layout(local_size_x = 64) in;", 64, 1, 1},
      {"layout(local_size_x = 16, local_size_y = 16) in;", 16, 16, 1},
      {"", 1, 1, 1},
      // A specialisable width keeps its default in the record.
      {"layout(local_size_x_id = 3, local_size_y = 4) in;", 1, 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    // The body writes to a buffer and reads gl_WorkGroupSize, so the declared size is also used
    // inside the shader and not only in its layout.
    const std::string source = std::string(c.layout) +
                               "\nlayout(set = 0, binding = 0) buffer B { uint v[]; };\n"
                               "void main() { v[gl_GlobalInvocationID.x] = gl_WorkGroupSize.x; }\n";
    QNMTLGPUShader gpuShader;
    ASSERT_FALSE(translate(CS, source, gpuShader).empty());
    EXPECT_EQ(gpuShader.workGroupSize[0], c.x);
    EXPECT_EQ(gpuShader.workGroupSize[1], c.y);
    EXPECT_EQ(gpuShader.workGroupSize[2], c.z);
  }
}

// The shader writes two components, but the source has to declare a float4 at colour slot 0, so
// that the output also fits an attachment with more channels than the shader fills.
TEST(MSLTranslate, FragmentOutputsArePaddedToFourComponents) {
  const char* fs = "layout(location = 0) out vec2 rg;\nvoid main() { rg = vec2(0.5); }\n";
  QNMTLGPUShader gpuShader;
  const std::string msl = translate(FS, fs, gpuShader);
  EXPECT_TRUE(std::regex_search(msl, std::regex(R"(float4 \w+ \[\[color\(0\)\]\])"))) << msl;
}

// A binding that one stage uses as a buffer and another as a sampled image cannot be served by one slot.
TEST(MSLTranslate, BufferAndSampledImageOnOneBindingAreRejected) {
  const char* vs = R"(
layout(set = 1, binding = 0) uniform Block { vec4 v; };
void main() { gl_Position = v; })";
  const char* fs = R"(
layout(set = 1, binding = 0) uniform sampler2D t;
layout(location = 0) out vec4 c;
void main() { c = texture(t, vec2(0.5)); })";
  // One capture serves both directions. They can still be told apart because the refused resource
  // starts the message: "Sampled image " in the first, "Buffer " in the second.
  qn::test::LogCapture log{qn::test::LogCapture::noonLines()};
  QNMTLGPUShader gpuShader;
  ASSERT_FALSE(translate(VS, vs, gpuShader).empty());
  EXPECT_EQ(translate(FS, fs, gpuShader), "");
  EXPECT_TRUE(gpuShader.samplers.empty());
  // The vertex stage's block stays in the record after the fragment stage has failed. A refusal
  // stops the new stage and does not undo the earlier one.
  EXPECT_EQ(gpuShader.blocks.size(), 1u);
  EXPECT_GE(log.findPrefix("Sampled image "), 0);

  // A separate record is needed for the opposite order, since the first one already holds a buffer
  // at this binding. Now the sampled image comes first and the buffer is refused.
  QNMTLGPUShader reversed;
  ASSERT_FALSE(translate(FS, fs, reversed).empty());
  EXPECT_EQ(translate(VS, vs, reversed), "");
  EXPECT_TRUE(reversed.blocks.empty());
  EXPECT_GE(log.findPrefix("Buffer "), 0);
}

// The stage driver: the vertex attribute list follows the compacted inputs, and a GLSL failure stops the
// stage before translation, leaving the record untouched.
TEST(MSLTranslate, StageDriverCompactsAttributesAndStopsOnGlslFailure) {
  // The list starts with locations 4, 9 and 2. The shader does not declare a_unused, so that entry
  // is removed, and the remaining two are renumbered to 0 and 1 while keeping their order in the
  // list.
  AttributeList attributes(3);
  const char* names[] = {"a_position", "a_unused", "a_texCoord"};
  const uint32_t locations[] = {4, 9, 2};
  for (size_t i = 0; i < 3; ++i) {
    attributes[i].name = names[i];
    attributes[i].location = locations[i];
  }
  const char* vs = R"(
layout(location = 4) in vec3 a_position;
layout(location = 2) in vec2 a_texCoord;
layout(location = 0) out vec2 v_uv;
void main() { v_uv = a_texCoord; gl_Position = vec4(a_position, 1.0); })";
  QNMTLGPUShader gpuShader;
  const std::string msl = MTLUtils::translateShaderStage(ShaderStage{VS, vs}, attributes, &gpuShader, nullptr, 0);
  ASSERT_FALSE(msl.empty());
  ASSERT_EQ(attributes.size(), 2u);
  EXPECT_EQ(attributes[0].name, "a_position");
  EXPECT_EQ(attributes[1].name, "a_texCoord");
  // Compared as a set because the test leaves open which attribute gets 0. The Metal source below
  // must use the same two numbers.
  EXPECT_EQ(std::set<uint32_t>({attributes[0].location, attributes[1].location}), std::set<uint32_t>({0, 1}));
  EXPECT_EQ(attributeSlots(msl, "attribute"), std::multiset<uint32_t>({0, 1}));

  qn::test::LogCapture log{qn::test::LogCapture::noonLines()};
  QNMTLGPUShader untouched;
  AttributeList none;
  // The sampler named missing is not declared, so the GLSL front end fails before any SPIR-V
  // exists.
  const char* broken = "layout(location = 0) out vec4 c;\nvoid main() { c = texture(missing, vec2(0.0)); }\n";
  EXPECT_EQ(MTLUtils::translateShaderStage(ShaderStage{FS, broken}, none, &untouched, nullptr, 0), "");
  // findPrefix gives an index, or -1 when nothing matches. The parse error being present and the
  // MSL error absent shows that the stage stopped between the two steps.
  EXPECT_GE(log.findPrefix("GLSL Parsing Failed:\n"), 0);
  EXPECT_EQ(log.findPrefix("Compile to MSL failed."), -1);
  EXPECT_TRUE(untouched.outputs.empty());
  EXPECT_EQ(untouched.bufferIndex, 0u);
  // Nothing of the failed stage is left for a caller that reads the SPIR-V anyway.
  EXPECT_EQ(SPIRVUtils::getInstance()->getOutputSize(), 0u);
}

// Whatever SPIRV-Cross throws on, the caller gets an empty result and a log line, never an exception.
TEST(MSLTranslate, TranslatorErrorsAreContained) {
  SPIRVUtils* utils = SPIRVUtils::getInstance();
  ASSERT_TRUE(utils->compileGLSL(FS, withPreamble(qn::test::kFragmentSource)));
  // A copy of the words, so the damaged variants and the pointers in the table do not depend on
  // the shared instance's buffer.
  const std::vector<uint32_t> good = utils->getOutput();
  // Cutting the module in half keeps its header valid but ends the instruction stream too early.
  std::vector<uint32_t> truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  // Begins with the SPIR-V magic number, so the failure has to come from the words behind it. In
  // wrongMagic it is the other way round: only the first word is changed.
  std::vector<uint32_t> garbage = {0x07230203, 0x10500, 0, 100, 0, 0xFFFF0001, 1, 2, 3};
  std::vector<uint32_t> wrongMagic = good;
  wrongMagic[0] = 0xDEADBEEF;
  struct Case {
    const char* what;
    const uint32_t* words;
    size_t count;
  };
  const Case cases[] = {
      {"truncated", truncated.data(), truncated.size()},
      {"garbage", garbage.data(), garbage.size()},
      {"wrong magic", wrongMagic.data(), wrongMagic.size()},
      {"header only", good.data(), 5},
      {"null", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new capture for each case, so the message of one case cannot satisfy the check of the
    // next.
    qn::test::LogCapture log{qn::test::LogCapture::noonLines()};
    QNMTLGPUShader gpuShader;
    // Starts with a non-empty value, so the empty string checked below must come from the call and
    // not from the initial state.
    std::string msl = "unchanged";
    EXPECT_NO_THROW(msl = MTLUtils::convertSPIRVToMSL(c.words, c.count, FS, &gpuShader, nullptr, 0));
    EXPECT_EQ(msl, "");
    EXPECT_TRUE(log.hasMessage("Compile to MSL failed."));
  }
}

}  // namespace
}  // namespace gfx
}  // namespace qn
