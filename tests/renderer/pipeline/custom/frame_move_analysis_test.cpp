// Move passes in the access analysis: the in-place check, sources made aliases of their regions of the
// target, the copy fallback, chains of moves, and the sub-resource views of targets that receive several
// regions (nested like the moves, found again by name in later frames).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "AccessAnalysisRig.h"
#include "renderer/gfx-base/GFXBarrier.h"

namespace qn {
namespace render {
namespace {

using test::AccessAnalysisRig;
using test::ComputeSpec;
using test::kCompute;
using test::kRead;
using test::kWrite;

using Res = ResourceResidency;

// A pass that writes the resource, so that it has something to move.
uint32_t writer(AccessAnalysisRig& rig, const std::string& name) {
  // Returns the pass's id in the render graph, not its access vertex; tests turn it into one with
  // rig.av(), which needs analyze() to have run first.
  return rig.computePass("write " + name, {ComputeSpec(name, kWrite, kCompute)});
}
// Reads under the source's own name even when it is added after a move, which lets the tests see
// where the analysis redirects that name.
uint32_t reader(AccessAnalysisRig& rig, const std::string& name) {
  return rig.computePass("read " + name, {ComputeSpec(name, kRead, kCompute)});
}

// A move done in place leaves its pass without an access vertex, while the copy fallback gives it
// one per pair. Ask after analyze(). True does not prove that something moved: a move pass without
// pairs has no vertex either.
bool movedInPlace(AccessAnalysisRig& rig, uint32_t movePass) {
  return rig.ag().accessVertexOf.find(movePass) == rig.ag().accessVertexOf.end();
}

// Resolves a name through the analysis rather than through the resource graph, so a moved source
// yields the id of its target or of its region's view. A name the analysis does not hold makes
// at() throw std::out_of_range.
uint32_t idOf(AccessAnalysisRig& rig, const char* name) { return rig.ag().resourceIDs.at(PmrString(name, rig.alloc)); }

// Each case moves "src" into "dst" in a rig of its own, so no coverage carries over. The source
// must match the size of the chosen mip: 512 >> 1 = 256 fits at mip 1, whereas mip 0 is still 512.
// Sizes stop at 1, so 1024 at mip 12 accepts a 1x1 source.
TEST(MovePassTest, InPlaceCheck) {
  using Desc = ResourceDesc;
  auto tex = [](uint32_t w, uint32_t h, uint16_t arraySize = 1, uint16_t mips = 1,
                gfx::Format format = gfx::Format::RGBA8, uint32_t samples = 1) {
    return AccessAnalysisRig::textureDesc(w, h, arraySize, mips, format, samples);
  };
  // For a buffer the width is its size in bytes. The array size is a parameter so that one case
  // can differ from a fitting pair in that field alone.
  auto buf = [](uint32_t bytes, uint16_t arraySize) {
    ResourceDesc d;
    d.dimension = ResourceDimension::BUFFER;
    d.width = bytes;
    d.height = 1;
    d.depthOrArraySize = arraySize;
    d.mipLevels = 1;
    d.flags = ResourceFlags::STORAGE | ResourceFlags::TRANSFER_SRC | ResourceFlags::TRANSFER_DST;
    return d;
  };
  struct Case {
    const char* what;
    Desc source;
    Desc target;
    uint32_t mip;
    uint32_t slice;
    uint32_t plane;
    bool inPlace;
    // The defaults from here on describe a move that residency, writes and mip count do not stand
    // against, so a row spells out trailing fields only up to the one it varies.
    Res sourceResidency = Res::OWNED;
    Res targetResidency = Res::OWNED;
    // When false, no pass touches the source before the move. It then has no access this frame
    // that the target could take over, and the move is not done in place.
    bool sourceWritten = true;
    uint32_t mipLevels = 1;
  };
  // The residency rows are not symmetric: an external or back-buffer target accepts a move, but
  // the same residencies on the source refuse it. In the last row mip 33 lies within the 40
  // levels, yet shifting a 32-bit size by 33 is undefined in C++, so that region has to be refused
  // too.
  const Case cases[] = {
      {"half size into mip 1", tex(256, 256), tex(512, 512, 1, 2), 1, 0, 0, true},
      {"half size into mip 0", tex(256, 256), tex(512, 512, 1, 2), 0, 0, 0, false},
      {"1x1 into mip 12 of 1024", tex(1, 1), tex(1024, 1024, 1, 13), 12, 0, 0, true},
      {"non-square sizes per mip", tex(64, 1), tex(128, 2, 1, 2), 1, 0, 0, true},
      {"other format", tex(64, 64, 1, 1, gfx::Format::RGBA16F), tex(64, 64), 0, 0, 0, false},
      {"other sample count", tex(64, 64, 1, 1, gfx::Format::RGBA8, 4), tex(64, 64), 0, 0, 0, false},
      {"texture into buffer", tex(64, 1), buf(64, 1), 0, 0, 0, false},
      {"buffer into buffer", buf(256, 1), buf(256, 1), 0, 0, 0, true},
      {"buffer into a buffer of another array size", buf(256, 1), buf(256, 2), 0, 0, 0, false},
      {"one slice into slice 3 of six", tex(64, 64), tex(64, 64, 6), 0, 3, 0, true},
      {"memoryless source", tex(64, 64), tex(64, 64), 0, 0, 0, false, Res::MEMORYLESS},
      {"persistent source", tex(64, 64), tex(64, 64), 0, 0, 0, false, Res::PERSISTENT},
      {"external source", tex(64, 64), tex(64, 64), 0, 0, 0, false, Res::EXTERNAL},
      {"back-buffer source", tex(64, 64), tex(64, 64), 0, 0, 0, false, Res::BACKBUFFER},
      {"memoryless target", tex(64, 64), tex(64, 64), 0, 0, 0, false, Res::OWNED, Res::MEMORYLESS},
      {"render window target", tex(64, 64), tex(64, 64), 0, 0, 0, true, Res::OWNED, Res::EXTERNAL},
      {"window with swapchain target", tex(64, 64), tex(64, 64), 0, 0, 0, true, Res::OWNED, Res::BACKBUFFER},
      {"source nothing wrote this frame", tex(64, 64), tex(64, 64), 0, 0, 0, false, Res::OWNED, Res::OWNED, false},
      // Regions outside the target fail the check instead of indexing past its coverage.
      {"slice past the array", tex(64, 64), tex(64, 64, 6), 0, 6, 0, false},
      {"plane 1 of a colour target", tex(64, 64), tex(64, 64), 0, 0, 1, false},
      {"mips past the target's", tex(64, 64), tex(64, 64), 0, 0, 0, false, Res::OWNED, Res::OWNED, true, 2},
      {"mip 33 of a target with 40 levels", tex(1, 1), tex(1024, 1024, 1, 40), 33, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AccessAnalysisRig rig;
    rig.resource("src", c.source, c.sourceResidency);
    const uint32_t dst = rig.resource("dst", c.target, c.targetResidency);
    if (c.sourceWritten) writer(rig, "src");
    const uint32_t move = rig.movePass({rig.movePair("src", "dst", c.mip, c.slice, c.plane, c.mipLevels)});
    rig.analyze();
    EXPECT_EQ(movedInPlace(rig, move), c.inPlace);
    EXPECT_EQ(rig.ag().movedSources.count(PmrString("src", rig.alloc)), c.inPlace ? 1U : 0U);
    // Every target gets its coverage record, whatever the answer.
    EXPECT_EQ(rig.ag().moveTargets.count(PmrString("dst", rig.alloc)), 1U);
    if (c.inPlace) {
      // A single region needs no view, so the source's name resolves to the target itself, even
      // where it fills just one slice of six.
      EXPECT_EQ(idOf(rig, "src"), dst);
    }
  }
}

// Source "a" takes slice 0 of the four in "t" first. What decides the second move is whether its
// slice is still free, not which pass asks for it.
TEST(MovePassTest, OverlappingRegionsAreCopied) {
  struct Case {
    const char* what;
    uint32_t secondSlice;
    bool samePass;
    bool secondInPlace;
  };
  const Case cases[] = {
      {"another slice, later pass", 1, false, true},
      {"the same slice, later pass", 0, false, false},
      {"the same slice, same pass", 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AccessAnalysisRig rig;
    const auto tex = AccessAnalysisRig::textureDesc(32, 32);
    rig.resource("a", tex);
    rig.resource("b", tex);
    rig.resource("t", AccessAnalysisRig::textureDesc(32, 32, 4));
    writer(rig, "a");
    writer(rig, "b");
    uint32_t second = 0;
    if (c.samePass) {
      // Both pairs ask for slice 0, so the second clashes with a pair of its own pass, and that
      // one clash sends the whole pass to the copy fallback.
      second = rig.movePass({rig.movePair("a", "t", 0, 0), rig.movePair("b", "t", 0, c.secondSlice)});
    } else {
      const uint32_t first = rig.movePass({rig.movePair("a", "t", 0, 0)});
      second = rig.movePass({rig.movePair("b", "t", 0, c.secondSlice)});
      rig.analyze();
      // The earlier move stands whether or not a later pass asks for the same slice: a clash costs
      // the later pass its in-place move, not the first.
      EXPECT_TRUE(movedInPlace(rig, first));
    }
    // With separate passes this is the second analysis of the same graph. Coverage must start
    // empty again: marks left from the first run would show slice 1 as taken and fail the first
    // case.
    rig.analyze();
    EXPECT_EQ(movedInPlace(rig, second), c.secondInPlace);
  }
}

TEST(MovePassTest, InPlaceSourceBecomesTheTargetsRegionAndLaterAccessesLandOnTheTarget) {
  AccessAnalysisRig rig;
  rig.resource("src", AccessAnalysisRig::textureDesc(64, 64));
  const uint32_t dst = rig.resource("dst", AccessAnalysisRig::textureDesc(64, 64, 4));
  const uint32_t w = writer(rig, "src");
  const uint32_t move = rig.movePass({rig.movePair("src", "dst", 0, 2)});
  const uint32_t r = reader(rig, "src");
  rig.analyze();

  auto& ag = rig.ag();
  // No vertex for the move; its only cost is the maps.
  EXPECT_TRUE(movedInPlace(rig, move));
  EXPECT_EQ(ag.numVertices(), 4U);  // start, writer, reader, end
  const AccessStatus& moved = ag.movedSources.at(PmrString("src", rig.alloc));
  // The status is a snapshot taken at the move: it holds the writer's flags, although the reader
  // uses the same name afterwards.
  EXPECT_EQ(moved.accessFlags, ag.resourceTimelines.at(PmrString("src", rig.alloc)).at(rig.av(w)).accessFlags);
  EXPECT_EQ(moved.range.firstSlice, 2U);
  EXPECT_EQ(moved.range.numSlices, 1U);
  EXPECT_EQ(moved.range.mipLevel, 0U);
  EXPECT_EQ(moved.range.levelCount, 1U);
  EXPECT_EQ(moved.range.planeCount, 0U);  // a plain source names no plane
  // The region's name: plane, plane count, slice, slices, mip, levels.
  const auto& regions = ag.movedRegions.at(PmrString("dst", rig.alloc));
  ASSERT_EQ(regions.size(), 1U);
  // Plane 0 with plane count 0, slice 2 for one slice, mip 0 for one level: the numbers of the
  // range checked above.
  EXPECT_EQ(toView(regions.begin()->first), "0_0_2_1_0_1");
  EXPECT_EQ(toView(regions.begin()->second), "src");
  // The target's history is the source's latest access alone.
  const auto& targetTimeline = ag.resourceTimelines.at(PmrString("dst", rig.alloc));
  // Histories are kept by name and ids by resourceIDs. The reader's access is therefore not filed
  // under "dst", even though "src" now resolves to that resource.
  ASSERT_EQ(targetTimeline.size(), 1U);
  EXPECT_EQ(targetTimeline.begin()->first, rig.av(w));
  EXPECT_EQ(idOf(rig, "src"), dst);
  EXPECT_EQ(idOf(rig, "dst"), dst);
  // The reader of the source depends on the writer, and its barrier is on the target, over the region.
  EXPECT_EQ(rig.inEdges(rig.av(r)), std::vector<uint32_t>{rig.av(w)});
  const auto& rear = rig.barriers(w).rearBarriers;
  ASSERT_EQ(rear.size(), 1U);
  EXPECT_EQ(rear[0].resourceID, dst);
  EXPECT_EQ(rear[0].endStatus.range.firstSlice, 2U);
}

// A move pass is all or nothing: "a" and "c" match their targets exactly, but "b" does not, and
// one misfit is enough to copy them all.
TEST(MovePassTest, FallbackCollectsEveryPairAsACopyInPairOrder) {
  AccessAnalysisRig rig;
  const auto tex = AccessAnalysisRig::textureDesc(32, 32);
  for (const char* name : {"a", "b", "c", "ta", "tc"}) rig.resource(name, tex);
  rig.resource("big", AccessAnalysisRig::textureDesc(64, 64));
  for (const char* name : {"a", "b", "c"}) writer(rig, name);
  // The second pair does not fit (32 into 64 at mip 0): all three are copied.
  const uint32_t move =
      rig.movePass({rig.movePair("a", "ta"), rig.movePair("b", "big"), rig.movePair("c", "tc")});
  rig.analyze();
  auto& ag = rig.ag();
  std::vector<uint32_t> copies;
  for (uint32_t v = 0; v < ag.numVertices(); ++v) {
    // One pass can own several access vertices here, so they are collected by mapping each vertex
    // back to its pass. The lookup the other way, rig.av(), gives just the first copy.
    if (ag.renderVertex[v] == move) copies.push_back(v);
  }
  ASSERT_EQ(copies.size(), 3U);
  EXPECT_EQ(copies[1], copies[0] + 1);
  EXPECT_EQ(copies[2], copies[1] + 1);
  EXPECT_EQ(rig.av(move), copies[0]);
  const char* expected[3][2] = {{"a", "ta"}, {"b", "big"}, {"c", "tc"}};
  for (size_t i = 0; i < 3; ++i) {
    const auto& accessed = ag.accessedResources[copies[i]];
    ASSERT_EQ(accessed.size(), 2U) << i;
    EXPECT_EQ(accessed.at(PmrString(expected[i][0], rig.alloc)).accessFlags, test::kTransferRead);
    EXPECT_EQ(accessed.at(PmrString(expected[i][1], rig.alloc)).accessFlags, test::kTransferWrite);
    // Each copy follows the writer of its source (access vertices 1 to 3), in the relation graph too.
    const auto in = rig.relationInEdges(copies[i]);
    EXPECT_NE(std::find(in.begin(), in.end(), static_cast<uint32_t>(i + 1)), in.end()) << i;
  }
  // The pairs that would have fitted must leave no trace: a leftover entry would treat a source as
  // an alias of its target although it is being copied.
  EXPECT_TRUE(ag.movedSources.empty());
}

TEST(MovePassTest, AMovePassWithoutPairsChangesNothing) {
  AccessAnalysisRig rig;
  rig.resource("a", AccessAnalysisRig::textureDesc(32, 32));
  writer(rig, "a");
  const uint32_t move = rig.movePass({});
  rig.analyze();
  EXPECT_TRUE(movedInPlace(rig, move));
  EXPECT_TRUE(rig.ag().movedSources.empty());
  EXPECT_TRUE(rig.ag().moveTargets.empty());
  // The start, the writer and the end; the empty pass adds nothing.
  EXPECT_EQ(rig.ag().numVertices(), 3U);
}

// A source that has moved is an alias and no longer has contents of its own, so it can neither be
// given away twice nor receive another resource. Both attempts fall back to copies.
TEST(MovePassTest, ChainsResolveToTheLastTargetAndMovedResourcesCannotMoveAgain) {
  AccessAnalysisRig rig;
  const auto tex = AccessAnalysisRig::textureDesc(32, 32);
  rig.resource("first", tex);
  rig.resource("second", tex);
  const uint32_t third = rig.resource("third", tex);
  rig.resource("other", tex);
  writer(rig, "first");
  const uint32_t m1 = rig.movePass({rig.movePair("first", "second")});
  // No pass writes "second" itself. It can still move on because the first move handed it the
  // latest access of "first", which counts as its history.
  const uint32_t m2 = rig.movePass({rig.movePair("second", "third")});
  // Moved already: as a source again, and as a target (it was a source).
  const uint32_t again = rig.movePass({rig.movePair("first", "other")});
  writer(rig, "other");
  const uint32_t into = rig.movePass({rig.movePair("other", "first")});
  rig.analyze();
  EXPECT_TRUE(movedInPlace(rig, m1));
  EXPECT_TRUE(movedInPlace(rig, m2));
  EXPECT_FALSE(movedInPlace(rig, again));
  EXPECT_FALSE(movedInPlace(rig, into));
  EXPECT_EQ(idOf(rig, "first"), third);
  EXPECT_EQ(idOf(rig, "second"), third);
  auto& ag = rig.ag();
  // Regions record one step of the chain each, "third" holding "second" and "second" holding
  // "first", while resourceIDs already points both names at the end of it.
  EXPECT_EQ(toView(ag.movedRegions.at(PmrString("third", rig.alloc)).begin()->second), "second");
  EXPECT_EQ(toView(ag.movedRegions.at(PmrString("second", rig.alloc)).begin()->second), "first");
}

// After the coverage, the arguments are first slice, slice count, first mip, level count and
// plane. The target here has one plane of two slices with two mips each.
TEST(MovedRegionTest, MarkingCoverage) {
  MoveCoverage coverage;
  coverage.planes.resize(1);
  coverage.planes[0].slices.resize(2);
  // 0xFFFFFFFF stands for a mip that no move has taken yet.
  for (auto& s : coverage.planes[0].slices) s.mips.assign(2, 0xFFFFFFFFU);
  EXPECT_TRUE(markMovedRegion(coverage, 0, 0, 0, 1, 0));  // empty slice run
  EXPECT_TRUE(markMovedRegion(coverage, 0, 1, 1, 1, 0));
  EXPECT_EQ(coverage.planes[0].slices[0].mips[1], 1U);
  // Slice 0 counts as full once both of its mips are taken, and the plane once both of its slices
  // are.
  EXPECT_FALSE(coverage.planes[0].slices[0].full);
  EXPECT_FALSE(markMovedRegion(coverage, 0, 1, 1, 1, 0));  // overlap
  EXPECT_TRUE(markMovedRegion(coverage, 0, 1, 0, 1, 0));
  EXPECT_TRUE(coverage.planes[0].slices[0].full);
  EXPECT_FALSE(coverage.planes[0].full);
  // Outside: nothing changes.
  EXPECT_FALSE(markMovedRegion(coverage, 1, 2, 0, 1, 0));
  EXPECT_FALSE(markMovedRegion(coverage, 1, 1, 1, 2, 0));
  EXPECT_FALSE(markMovedRegion(coverage, 1, 1, 0, 1, 1));
  // The first refused call covered slices 1 and 2, of which slice 1 exists and was free. It is
  // still untouched, so a run must be checked as a whole before any of it is marked.
  EXPECT_EQ(coverage.planes[0].slices[1].mips[0], 0xFFFFFFFFU);
  // The default counts run to the end.
  EXPECT_TRUE(markMovedRegion(coverage, 1, 0xFFFFFFFFU, 0, 0xFFFFFFFFU, 0));
  // From slice 1 the run is cut to the one slice left, with both mips. A plain sum would not do
  // for the bounds check, as 1 + 0xFFFFFFFF wraps to 0 in 32 bits.
  EXPECT_TRUE(coverage.planes[0].full);
  // Zero levels are refused here although the empty slice run above was accepted: a full plane
  // answers before the counts matter.
  EXPECT_FALSE(markMovedRegion(coverage, 1, 1, 0, 0, 0));  // the plane is full
}

// ---- sub-resource views of moved regions ----

struct ViewRecord {
  // Counted from the parent view, not from the root texture: a view with base layer 1 under a
  // parent with base layer 2 starts at slice 3 of the root.
  uint16_t baseLayer;
  uint16_t layerCount;
  uint16_t baseLevel;
  uint16_t levelCount;
};

// Checks the view's place in the resource graph, its range, what it takes over from its parent,
// and that the moved source's name resolves to it.
void expectView(AccessAnalysisRig& rig, const char* name, uint32_t parent, ViewRecord want) {
  SCOPED_TRACE(name);
  const uint32_t v = rig.resources.find(name);
  // A failed ASSERT leaves just this helper, and the calling test goes on with its next line.
  ASSERT_NE(v, test::kNoId);
  ASSERT_TRUE(holds<TextureSubview>(v, rig.resources));
  EXPECT_EQ(rig.resources.vertices[v].inEdges, PmrVector<uint32_t>(1, parent, rig.alloc));
  const auto& view = get<TextureSubview>(v, rig.resources);
  EXPECT_EQ(view.baseLayer, want.baseLayer);
  EXPECT_EQ(view.layerCount, want.layerCount);
  EXPECT_EQ(view.baseLevel, want.baseLevel);
  EXPECT_EQ(view.levelCount, want.levelCount);
  EXPECT_EQ(view.planeCount, 0U);
  EXPECT_EQ(view.format, rig.resources.descriptions[parent].format);
  // The description keeps the parent's array size, 4 for a one-layer view of "t". The layers a
  // view covers have to be read from its TextureSubview.
  EXPECT_EQ(rig.resources.descriptions[v].depthOrArraySize, rig.resources.descriptions[parent].depthOrArraySize);
  EXPECT_EQ(rig.resources.residencies[v], rig.resources.residencies[parent]);
  EXPECT_EQ(rig.resources.samplerInfo[v].cmpFunc, gfx::ComparisonFunc::ALWAYS);
  // The part after the last slash is the moved source, "s1" for "t/m/s1". The name must contain a
  // slash, since strrchr gives null otherwise.
  EXPECT_EQ(idOf(rig, std::strrchr(name, '/') + 1), v);
}

TEST(SubresourceViewTest, TwoRegionsGetAViewEachFoundAgainInLaterFrames) {
  AccessAnalysisRig rig;
  const auto tex = AccessAnalysisRig::textureDesc(32, 32);
  rig.resource("s1", tex);
  rig.resource("s2", tex);
  const uint32_t t = rig.resource("t", AccessAnalysisRig::textureDesc(32, 32, 4));
  writer(rig, "s1");
  const uint32_t w2 = writer(rig, "s2");
  const uint32_t move = rig.movePass({rig.movePair("s1", "t", 0, 0), rig.movePair("s2", "t", 0, 3)});
  reader(rig, "s2");
  rig.analyze();
  expectView(rig, "t/s1", t, {0, 1, 0, 1});
  expectView(rig, "t/s2", t, {3, 1, 0, 1});
  // The later reader's barrier lands on the region's view, over the region.
  const auto& rear = rig.barriers(w2).rearBarriers;
  ASSERT_EQ(rear.size(), 1U);
  EXPECT_EQ(rear[0].resourceID, rig.resources.find("t/s2"));
  EXPECT_EQ(rear[0].endStatus.range.firstSlice, 3U);

  // The next frame with the same moves finds both views by name.
  const uint32_t count = rig.resources.numVertices();
  rig.analyze();
  EXPECT_EQ(rig.resources.numVertices(), count);
  expectView(rig, "t/s2", t, {3, 1, 0, 1});

  // A frame that moves s2 elsewhere updates the view it finds.
  get<MovePass>(move, rig.graph).movePairs[1].targetFirstSlice = 2;
  // The pair changed is that of "s2", from slice 3 to slice 2. The vertex count stays the same, so
  // the view's record is rewritten under its old name.
  rig.analyze();
  EXPECT_EQ(rig.resources.numVertices(), count);
  expectView(rig, "t/s2", t, {2, 1, 0, 1});
}

// "s1" and "s2" fill the two slices of "m", which then moves into "t" as a whole. With "s3" beside
// it, "m" lands on slices 2 and 3 and "s3" on 0 and 1.
TEST(SubresourceViewTest, ChainsNestTheirViewsAndASingleRegionAddsNone) {
  struct Case {
    const char* what;
    bool fanOut;  // s3 moved into t beside m
  };
  for (const Case c : {Case{"fan-out at the top", true}, Case{"one region at the top", false}}) {
    SCOPED_TRACE(c.what);
    AccessAnalysisRig rig;
    const auto tex = AccessAnalysisRig::textureDesc(16, 16);
    rig.resource("s1", tex);
    rig.resource("s2", tex);
    rig.resource("s3", AccessAnalysisRig::textureDesc(16, 16, 2));
    const uint32_t m = rig.resource("m", AccessAnalysisRig::textureDesc(16, 16, 2));
    const uint32_t t = rig.resource("t", AccessAnalysisRig::textureDesc(16, 16, 4));
    writer(rig, "s1");
    writer(rig, "s2");
    writer(rig, "s3");
    rig.movePass({rig.movePair("s1", "m", 0, 0), rig.movePair("s2", "m", 0, 1)});
    if (c.fanOut) {
      rig.movePass({rig.movePair("m", "t", 0, 2, 0, 1, 2), rig.movePair("s3", "t", 0, 0, 0, 1, 2)});
    } else {
      rig.movePass({rig.movePair("m", "t", 0, 0, 0, 1, 2)});
    }
    // Counted before analyze(), because the views are added to the resource graph during the
    // analysis.
    const uint32_t before = rig.resources.numVertices();
    rig.analyze();
    if (!c.fanOut) {
      EXPECT_EQ(rig.resources.numVertices(), before);
      // "m" received two regions, yet its sources get no views either: with one region at the top,
      // all three names resolve straight to "t".
      for (const char* name : {"s1", "s2", "m"}) EXPECT_EQ(idOf(rig, name), t) << name;
      continue;
    }
    expectView(rig, "t/m", t, {2, 2, 0, 1});
    expectView(rig, "t/s3", t, {0, 2, 0, 1});
    const uint32_t tm = rig.resources.find("t/m");
    expectView(rig, "t/m/s1", tm, {0, 1, 0, 1});
    expectView(rig, "t/m/s2", tm, {1, 1, 0, 1});
    // View names start from the last target of the chain, so the regions of "m" appear below "t/m"
    // and not under "m" itself.
    EXPECT_EQ(rig.resources.find("m/s1"), test::kNoId);
    (void)m;
    // A barrier on the nested view covers its slice of t: its own offset plus t/m's.
    PassBarrier b;
    b.resourceID = rig.resources.find("t/m/s2");
    // This range already includes the view's own offset, slice 1 of "m". makeGfxBarrier adds the
    // base layer 2 of "t/m", which gives 3; counting the view's own offset again would give 4.
    b.endStatus.range = rig.ag().movedSources.at(PmrString("s2", rig.alloc)).range;
    auto* barrier = static_cast<gfx::TextureBarrier*>(makeGfxBarrier(rig.resources, b, rig.device.get()));
    ASSERT_NE(barrier, nullptr);
    EXPECT_EQ(barrier->getInfo().range.firstSlice, 3U);
  }
}

}  // namespace
}  // namespace render
}  // namespace qn
