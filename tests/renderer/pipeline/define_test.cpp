// The built-in blocks and samplers, the layout tables, the binding mapping, joint capacity, phase bits.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "RecordingDevice.h"
#include "renderer/gfx-base/GFXDef.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/GlobalDSManager.h"
#include "support/LogCapture.h"

namespace qn {
namespace {

using namespace pipeline;  // NOLINT

// Holds the built-in layout data of the pipeline to its own arithmetic: member sizes against
// declared counts, binding numbers against table positions, binding counts against the mapping,
// joint counts against vector limits. Block layouts are read directly, while the set tables are
// process-wide and are filled by a call at the start of the test that reads them. Skinning sizes
// and phase bits also live in process-wide state, so a test that changes them can be seen by those
// after it. floatsOf turns a block's member list into a float count, the unit in which the
// declared counts and offsets are compared.
uint32_t floatsOf(const gfx::UniformBlock& b) {
  uint32_t n = 0;
  for (const auto& m : b.members) n += gfx::getTypeSize(m.type) / 4 * m.count;
  return n;
}

TEST(BuiltinLayouts, BlockSizesAndOffsetsAgreeWithTheirMembers) {
  struct Row {
    const gfx::UniformBlock* layout;
    uint32_t count;
    uint32_t set;
  };
  // Set 0 holds the global blocks and set 2 the local ones. The counts are in floats; four blocks
  // are given a literal 4, the size of one four-component vector.
  const std::vector<Row> rows{{&UBOGlobal::LAYOUT, UBOGlobal::COUNT, 0},       {&UBOCamera::LAYOUT, UBOCamera::COUNT, 0},
                              {&UBOShadow::LAYOUT, UBOShadow::COUNT, 0},       {&UBOCSM::LAYOUT, UBOCSM::COUNT, 0},
                              {&UBOLocalBatched::LAYOUT, UBOLocalBatched::COUNT, 2}, {&UBOLocal::LAYOUT, UBOLocal::COUNT, 2},
                              {&UBOWorldBound::LAYOUT, UBOWorldBound::COUNT, 2}, {&UBOForwardLight::LAYOUT, UBOForwardLight::COUNT, 2},
                              {&UBOSkinningAnimation::LAYOUT, 4, 2},          {&UBOSkinningTexture::LAYOUT, 4, 2},
                              {&UBOMorph::LAYOUT, UBOMorph::COUNT, 2},         {&UBOUILocal::LAYOUT, 4, 2},
                              {&UBOSH::LAYOUT, UBOSH::COUNT, 2}};
  for (const auto& r : rows) {
    EXPECT_EQ(floatsOf(*r.layout), r.count) << r.layout->name;
    EXPECT_EQ(r.layout->set, r.set) << r.layout->name;
  }
  // Sizes are in bytes and written as literals: a member added together with its COUNT would still
  // pass the loop above, but not these lines. UBOMorph shows the relation, 64 floats * 4 bytes =
  // 256.
  EXPECT_EQ(UBOCamera::SIZE, 592U);
  EXPECT_EQ(UBOCSM::SIZE, 656U);
  EXPECT_EQ(UBOMorph::COUNT, 64U);
  EXPECT_EQ(UBOMorph::SIZE, 256U);
  EXPECT_EQ(UBOLocal::SIZE, 224U);
  EXPECT_EQ(UBOLocalBatched::SIZE, 640U);
  // Member float offsets: the packed position of each member.
  auto offsetOf = [](const gfx::UniformBlock& b, const std::string& name) {
    // Adds up the floats of the members that come before the named one, with no padding between
    // them.
    uint32_t o = 0;
    for (const auto& m : b.members) {
      if (m.name == name) return o;
      o += gfx::getTypeSize(m.type) / 4 * m.count;
    }
    // An unknown name gives a value that no real offset reaches, so a renamed member fails the
    // comparison instead of passing as offset 0.
    return 0xFFFFFFFFU;
  };
  // The constants on the right count floats, not bytes, like the sum in offsetOf.
  EXPECT_EQ(offsetOf(UBOCamera::LAYOUT, "qn_viewPort"), UBOCamera::VIEW_PORT_OFFSET);
  EXPECT_EQ(offsetOf(UBOCamera::LAYOUT, "qn_cameraPos"), UBOCamera::CAMERA_POS_OFFSET);
  EXPECT_EQ(offsetOf(UBOShadow::LAYOUT, "qn_planarNDInfo"), UBOShadow::PLANAR_NORMAL_DISTANCE_INFO_OFFSET);
  EXPECT_EQ(offsetOf(UBOCSM::LAYOUT, "qn_csmSplitsInfo"), UBOCSM::CSM_SPLITS_INFO_OFFSET);
  EXPECT_EQ(offsetOf(UBOCSM::LAYOUT, "qn_matCSMViewProj"), UBOCSM::MAT_CSM_VIEW_PROJ_OFFSET);
  EXPECT_EQ(offsetOf(UBOLocal::LAYOUT, "qn_reflectionProbeBlendData2"), UBOLocal::REFLECTION_PROBE_BLEND_DATA2);
  EXPECT_EQ(offsetOf(UBOMorph::LAYOUT, "qn_displacementTextureInfo"), UBOMorph::OFFSET_OF_DISPLACEMENT_TEXTURE_WIDTH);
}

TEST(BuiltinLayouts, TablesAfterFilling) {
  GlobalDSManager::setDescriptorSetLayout();
  const auto& g = globalSetLayoutInfos;
  ASSERT_EQ(g.bindings.size(), 8U);
  EXPECT_EQ(g.blocks.size(), 4U);
  EXPECT_EQ(g.samplers.size(), 4U);
  // Position and binding number agree, which is what lets the lines below index the vector by
  // binding.
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(g.bindings[i].binding, i);
  EXPECT_EQ(g.bindings[1].descriptorType, gfx::DescriptorType::DYNAMIC_UNIFORM_BUFFER);
  EXPECT_EQ(g.bindings[3].stageFlags, gfx::ShaderStageFlagBit::FRAGMENT);
  EXPECT_EQ(g.samplers.at("qn_environment").type, gfx::Type::SAMPLER_CUBE);
  EXPECT_EQ(g.samplers.at("qn_environment").binding, 5U);

  const auto& l = localSetLayoutInfos;
  ASSERT_EQ(l.bindings.size(), 19U);
  // 10 blocks, 12 samplers and 1 storage image make 23 entries for 19 bindings, so some entries
  // share a binding and the vector keeps one description for it.
  EXPECT_EQ(l.blocks.size(), 10U);
  EXPECT_EQ(l.samplers.size(), 12U);
  EXPECT_EQ(l.storeImages.size(), 1U);
  for (uint32_t i = 0; i < 19; ++i) EXPECT_EQ(l.bindings[i].binding, i) << i;
  EXPECT_EQ(static_cast<uint32_t>(l.bindings[0].stageFlags), 0x31U);  // the world-bound block wins binding 0
  EXPECT_EQ(l.bindings[3].descriptorType, gfx::DescriptorType::UNIFORM_BUFFER);
  EXPECT_EQ(l.bindings[7].stageFlags, REALTIMEJOINTTEXTURE.DESCRIPTOR.stageFlags);
  EXPECT_EQ(l.bindings[14].descriptorType, gfx::DescriptorType::STORAGE_IMAGE);
  EXPECT_EQ(l.bindings[18].descriptorType, gfx::DescriptorType::SAMPLER_TEXTURE);
  EXPECT_EQ(l.storeImages.at("qn_reflectionStorage").memoryAccess, gfx::MemoryAccessBit::READ_WRITE);

  // The binding mapping counts follow the tables' bindings.
  EXPECT_EQ(bindingMappingInfo.maxBlockCounts, std::vector<uint32_t>({4, 0, 7, 0}));
  EXPECT_EQ(bindingMappingInfo.maxSamplerTextureCounts, std::vector<uint32_t>({4, 0, 7, 0}));
  // Position 2 of the three count vectors adds up to 7 + 7 + 5 = 19, the local bindings, and
  // position 0 to 4 + 4 + 0 = 8, the global ones. A binding added to either table has to be
  // matched by one of these counts.
  EXPECT_EQ(bindingMappingInfo.maxImageCounts, std::vector<uint32_t>({0, 0, 5, 0}));
  EXPECT_EQ(bindingMappingInfo.setIndices, std::vector<uint32_t>({0, 2, 1, 3}));
  uint32_t globalBlocks = 0;
  // Counts the bindings whose type has either of the two lowest bits set; the result has to equal
  // the block count that the mapping reserves for set 0.
  for (const auto& b : g.bindings) globalBlocks += (static_cast<uint32_t>(b.descriptorType) & 0x3U) != 0 ? 1 : 0;
  EXPECT_EQ(globalBlocks, bindingMappingInfo.maxBlockCounts[0]);
}

TEST(BuiltinLayouts, SkinningLayoutAndJointCapacity) {
  UBOSkinning::initLayout(72);
  // A joint takes three vec4 vectors: 72 * 3 = 216 vectors, 216 * 4 = 864 floats, 864 * 4 = 3456
  // bytes.
  EXPECT_EQ(UBOSkinning::LAYOUT.members[0].count, 216U);
  EXPECT_EQ(UBOSkinning::count, 864U);
  EXPECT_EQ(UBOSkinning::size, 3456U);
  resizeLocalSkinningLayout(60);
  // Resizing has to reach the block stored in the local table: 60 joints * 3 = 180 vectors.
  EXPECT_EQ(localSetLayoutInfos.blocks.at("QNSkinning").members[0].count, 180U);

  struct Row {
    uint32_t vectors, manager, root;
  };
  // The capacity is (vectors - reserved) / 3, rounded down and held between 0 and 256. For 256
  // vectors, (256 - 38) / 3 = 72 and (256 - 74) / 3 = 60; for 1024 the quotient 328 is cut to 256.
  // With 37 vectors the unsigned difference would go below zero, so that case has to be caught
  // before subtracting.
  for (const Row& r : std::vector<Row>{{256, 72, 60}, {1024, 256, 256}, {128, 30, 18}, {74, 12, 0}, {40, 0, 0},
                                       {37, 0, 0}, {0, 0, 0}}) {
    EXPECT_EQ(jointCapacityFor(r.vectors, 38), r.manager) << r.vectors;  // never wraps to 256
    EXPECT_EQ(jointCapacityFor(r.vectors, 74), r.root) << r.vectors;
  }
}

// Takes phase bits until the table has none left and checks each step; prints what failed and returns how
// many checks did.
int exhaustPhaseBits() {
  int failed = 0;
  // Failures are printed and counted instead of raised with EXPECT, because this runs in a
  // death-test child whose exit status and stderr are what the parent gets to see.
  auto check = [&failed](bool ok, const std::string& what) {
    if (!ok) {
      std::fprintf(stderr, "failed: %s\n", what.c_str());
      ++failed;
    }
  };
  const uint32_t d = getPhaseID("default");
  check(getPhaseID("default") == d, "a second ask for \"default\" gives its bit again");
  // Starting with the bit of "default" means that a new name given the same bit fails the insert
  // below.
  std::set<uint32_t> seen{d};
  test::LogCapture log;
  uint32_t last = 1;
  int i = 0;
  // "default" holds one bit, so names 0 to 30 take the other 31 and name 31 is refused. The bound
  // of 40 ends the loop even if the table never runs out.
  for (; i < 40; ++i) {
    last = getPhaseID("phase-bits-test-" + std::to_string(i));
    // Leaves before the single-bit check, which 0 would pass as well.
    if (last == 0) break;
    // Taking 1 away flips the lowest set bit and those below it, so the AND is 0 for a single bit:
    // 8 & 7 = 0, but 6 & 5 = 4.
    check((last & (last - 1)) == 0U, "name " + std::to_string(i) + " gets one bit");
    check(seen.insert(last).second, "name " + std::to_string(i) + " gets a bit of its own");
  }
  check(last == 0U, "the 33rd name gets no bit");
  check(seen.size() == 32U, "32 names get a bit, got " + std::to_string(seen.size()));
  check(getPhaseID("default") == d, "\"default\" keeps its bit");
  check(getPhaseID("phase-bits-test-0") != 0, "an earlier name keeps its bit");
  // Has to come before the next refused name, which could add a line of its own. The test for an
  // empty log guards back(), which is undefined on an empty list.
  check(!log.empty() && log.lines().back().find("gets no bit") != std::string::npos, "the 33rd name is reported");
  // Name i was the refused one, so i + 1 is a name the table has not been asked for yet.
  check(getPhaseID("phase-bits-test-" + std::to_string(i + 1)) == 0U, "a 34th name gets no bit either");
  if (failed == 0) std::fprintf(stderr, "32 single bits, then none\n");
  return failed;
}

// The table is the process's and never gives a bit back (a game's phases are the fixed names of its effects
// and stages, each taking one bit once), so it is filled in a child process: filled here, it would leave the
// other tests of this program no bit for the phases they use.
TEST(BuiltinLayouts, PhaseBitsNeverShareABit) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  // The threadsafe style starts the program anew for the child, so its table has none of the bits
  // that earlier tests took in this process; a plain fork would inherit them and the count of 32
  // would fail. The exit code and the printed text must both match.
  EXPECT_EXIT(std::exit(exhaustPhaseBits() == 0 ? 0 : 1), ::testing::ExitedWithCode(0), "32 single bits, then none");
  // This process's table still gives new names a bit.
  const uint32_t fresh = getPhaseID("phase-bits-test-parent");
  // Checked apart from the line below, since 0 would pass as a single bit there.
  EXPECT_NE(fresh, 0U);
  EXPECT_EQ(fresh & (fresh - 1), 0U);
}

TEST(BuiltinLayouts, Helpers) {
  // 0 stays 0 and a power of two maps to itself; other values go up, as 5 to 8 and 1025 to 2048.
  const std::vector<std::pair<uint32_t, uint32_t>> pots{{0, 0}, {1, 1}, {2, 2}, {5, 8}, {1024, 1024}, {1025, 2048}};
  for (const auto& p : pots) EXPECT_EQ(nextPowerOfTwo(p.first), p.second);
  EXPECT_FALSE(supportsR32FloatTexture(nullptr));
  auto* device = new test::RecordingDevice();
  device->initialize(gfx::DeviceInfo());
  // Both of the two lowest feature bits are needed: 0x3 and 0x1F pass, while 0x1 and 0x2 have one
  // each and fail.
  for (uint32_t bits : {0x3U, 0x1U, 0x2U, 0x1FU}) {
    device->setFormatFeatures(gfx::Format::R32F, static_cast<gfx::FormatFeature>(bits));
    EXPECT_EQ(supportsR32FloatTexture(device), (bits & 3U) == 3U) << bits;
  }
  device->destroy();
  device->release();
}

}  // namespace
}  // namespace qn
