// Barriers of a frame: full and split barriers, skipped reads and attachment hand-overs, external subpass
// dependencies, kept states of persistent resources, the presentation barrier, barrier objects from the
// device's caches; sub-resource names; and a forward frame worked out by hand end to end.
#include <gtest/gtest.h>

#include <string>

#include "AccessAnalysisRig.h"
#include "renderer/gfx-base/GFXBarrier.h"
#include "renderer/gfx-base/GFXDevice.h"

namespace qn {
namespace render {
namespace {

using namespace ::qn::test;

// A barrier as the tests spell it: resource name, type, begin and end flags.
struct B {
  std::string name;
  uint32_t type;
  uint32_t prev;
  uint32_t next;
  bool operator==(const B& o) const {
    return name == o.name && type == o.type && prev == o.prev && next == o.next;
  }
};
std::ostream& operator<<(std::ostream& os, const B& b) {
  return os << "{" << b.name << " type " << b.type << " 0x" << std::hex << b.prev << " -> 0x" << b.next << std::dec
            << "}";
}

std::vector<B> spell(const AccessAnalysisRig& rig, const std::vector<PassBarrier>& list) {
  std::vector<B> out;
  for (const auto& b : list) {
    out.push_back({std::string(toView(rig.resources.names[b.resourceID])), b.type, b.beginStatus.accessFlags,
                   b.endStatus.accessFlags});
  }
  return out;
}

const gfx::TextureBarrierInfo& textureInfo(const PassBarrier& b) {
  return static_cast<const gfx::TextureBarrier*>(b.barrier)->getInfo();
}

uint32_t flagsOf(AccessAnalysisRig& rig, uint32_t pass, const char* name) {
  return rig.ag().resourceTimelines.at(PmrString(name)).at(rig.av(pass)).accessFlags;
}

// A texture written by a compute pass and sampled by the next one: a full barrier after the writer; with a
// pass between them, a split barrier begun after the writer and ended before the reader.
TEST(BarrierTest, FullAndSplitBarriers) {
  for (const bool between : {false, true}) {
    SCOPED_TRACE(between);
    AccessAnalysisRig rig;
    rig.storageTexture("t");
    rig.storageTexture("u");
    const uint32_t writer = rig.computePass("w", {{"t", kWrite}});
    if (between) rig.computePass("x", {{"u", kWrite}});
    const uint32_t reader = rig.computePass("r", {{"t", kRead}});
    rig.analyze();
    const uint32_t read = flagsOf(rig, reader, "t");
    EXPECT_EQ(spell(rig, rig.barriers(writer).frontBarriers), (std::vector<B>{{"t", 0, 0, kComputeWrite}}));
    if (!between) {
      EXPECT_EQ(spell(rig, rig.barriers(writer).rearBarriers), (std::vector<B>{{"t", 0, kComputeWrite, read}}));
      EXPECT_TRUE(rig.barriers(reader).frontBarriers.empty());
    } else {
      EXPECT_EQ(spell(rig, rig.barriers(writer).rearBarriers), (std::vector<B>{{"t", 1, kComputeWrite, read}}));
      EXPECT_EQ(spell(rig, rig.barriers(reader).frontBarriers), (std::vector<B>{{"t", 2, kComputeWrite, read}}));
      EXPECT_EQ(rig.barriers(writer).rearBarriers[0].beginVertex, writer);
      EXPECT_EQ(rig.barriers(writer).rearBarriers[0].endVertex, reader);
    }
    const auto& rear = rig.barriers(writer).rearBarriers[0];
    ASSERT_NE(rear.barrier, nullptr);
    EXPECT_EQ(textureInfo(rear).type, static_cast<gfx::BarrierType>(between ? 1 : 0));
    EXPECT_EQ(static_cast<uint32_t>(textureInfo(rear).prevAccesses), kComputeWrite);
  }
}

// Repeated reads need no barrier between them: equal texture reads, and buffer reads of any read flags.
TEST(BarrierTest, RepeatedReadsGetNone) {
  AccessAnalysisRig rig;
  rig.storageTexture("t");
  rig.buffer("b", 512);
  const uint32_t p1 = rig.computePass("p1", {{"t", kRead}, {"b", kRead, kVertex}});
  const uint32_t p2 = rig.computePass("p2", {{"t", kRead}, {"b", kRead, kCompute}});
  const uint32_t p3 = rig.computePass("p3", {{"t", kRead}, {"b", kRead, kFragment}});
  rig.analyze();
  EXPECT_EQ(rig.barriers(p1).frontBarriers.size(), 2U);  // from the start, for both
  for (const uint32_t p : {p1, p2, p3}) EXPECT_TRUE(rig.barriers(p).rearBarriers.empty());
  EXPECT_TRUE(rig.barriers(p2).frontBarriers.empty());
  EXPECT_TRUE(rig.barriers(p3).frontBarriers.empty());
}

// A raster pass's colour attachment sampled next by a compute pass: the render pass hands it over (its
// attachment barrier goes to the compute read), no pass barrier. Used next as another raster pass's
// attachment: the pair is skipped and the first pass's hand-over stays at its own write.
TEST(BarrierTest, AttachmentHandOvers) {
  for (const bool nextIsAttachment : {false, true}) {
    SCOPED_TRACE(nextIsAttachment);
    AccessAnalysisRig rig;
    rig.texture("color");
    const uint32_t a = rig.rasterPass("a", {{"color", kWrite}});
    const uint32_t b = nextIsAttachment ? rig.rasterPass("b", {{"color", kRead, 0, 0}})
                                        : rig.computePass("c", {{"color", kRead, kCompute}});
    rig.analyze();
    const uint32_t next = flagsOf(rig, b, "color");
    const auto& info = rig.info(a);
    ASSERT_EQ(info.colorAccesses.size(), 1U);
    EXPECT_EQ(info.colorAccesses[0].nextAccess, nextIsAttachment ? kColorWrite : next);
    for (const uint32_t p : {a, b}) {
      EXPECT_TRUE(rig.barriers(p).frontBarriers.empty());
      EXPECT_TRUE(rig.barriers(p).rearBarriers.empty());
    }
    const auto* general = info.renderPassInfo.colorAttachments[0].barrier;
    ASSERT_NE(general, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(general->getInfo().prevAccesses), 0U);
    EXPECT_EQ(static_cast<uint32_t>(general->getInfo().nextAccesses), info.colorAccesses[0].nextAccess);
    // The device's cache hands out one object per equal info.
    EXPECT_EQ(general, rig.device->getGeneralBarrier({gfx::AccessFlagBit::NONE,
                                                      static_cast<gfx::AccessFlags>(info.colorAccesses[0].nextAccess),
                                                      gfx::BarrierType::FULL}));
  }
}

// A subpass's attachment read after the render pass: the parent's access pair and an external dependency.
TEST(BarrierTest, SubpassHandOverAddsAnExternalDependency) {
  AccessAnalysisRig rig;
  rig.texture("color");
  const uint32_t pass = rig.subpassedPass("p");
  rig.subpass(pass, {{"color", kWrite}});
  const uint32_t reader = rig.computePass("c", {{"color", kRead, kCompute}});
  rig.analyze();
  const uint32_t read = flagsOf(rig, reader, "color");
  const auto& info = rig.info(pass);
  EXPECT_EQ(info.colorAccesses[0].nextAccess, read);
  ASSERT_EQ(info.renderPassInfo.dependencies.size(), 1U);
  const auto& d = info.renderPassInfo.dependencies[0];
  EXPECT_EQ(d.srcSubpass, 0U);
  EXPECT_EQ(d.dstSubpass, kNoId);
  EXPECT_EQ(static_cast<uint32_t>(d.prevAccesses), kColorWrite);
  EXPECT_EQ(static_cast<uint32_t>(d.nextAccesses), read);
  EXPECT_TRUE(rig.barriers(reader).frontBarriers.empty());
}

// The back buffer is handed to presentation after its last pass and starts the next frame from nothing; a
// persistent texture keeps the state it was last left in, and the next frame's first use starts from it.
TEST(BarrierTest, PresentationAndKeptStatesAcrossTwoFrames) {
  AccessAnalysisRig rig;
  const uint32_t back = rig.texture("back", gfx::Format::RGBA8, ResourceResidency::BACKBUFFER);
  const uint32_t history =
      rig.texture("history", gfx::Format::RGBA8, ResourceResidency::PERSISTENT, 0, 1, 1, 1, kNoId, true);
  const uint32_t c = rig.computePass("c", {{"history", kWrite}});
  const uint32_t r = rig.computePass("r", {{"history", kRead}});
  const uint32_t p = rig.rasterPass("present", {{"back", kWrite}});
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    rig.analyze();
    const uint32_t read = flagsOf(rig, r, "history");
    // Frame 2 starts from the state frame 1 left.
    EXPECT_EQ(spell(rig, rig.barriers(c).frontBarriers),
              (std::vector<B>{{"history", 0, frame == 0 ? 0U : read, kComputeWrite}}));
    EXPECT_EQ(spell(rig, rig.barriers(p).rearBarriers), (std::vector<B>{{"back", 0, kColorWrite, kPresent}}));
    EXPECT_EQ(rig.barriers(p).rearBarriers[0].beginVertex, p);
    EXPECT_EQ(rig.resources.states[back], 0U);
    EXPECT_EQ(rig.resources.states[history], read);
    EXPECT_EQ(rig.info(p).colorAccesses[0].prevAccess, 0U);
  }
}

// Barriers on a view add the offsets of the views above it; buffer barriers cover the buffer's bytes.
TEST(BarrierTest, SubresourceOffsetsAndBufferSizes) {
  AccessAnalysisRig rig;
  const uint32_t root = rig.texture("atlas", gfx::Format::RGBA8, ResourceResidency::OWNED, 0, 1, 8, 4, kNoId, true);
  const uint32_t region = rig.subview("atlas/r", root, 2, 1);
  rig.subview("atlas/r/x", region, 3, 0);
  rig.buffer("buf", 4096);
  CopyPair into = rig.copyPair("atlas", "atlas/r/x");
  into.targetFirstSlice = 1;
  into.targetMostDetailedMip = 1;
  const uint32_t writer = rig.copyPass({}, {"buf"});
  get<CopyPass>(writer, rig.graph).copyPairs.push_back(std::move(into));
  rig.computePass("r", {{"atlas/r/x", kRead}, {"buf", kRead}});
  rig.analyze();
  const auto& rear = rig.barriers(writer).rearBarriers;
  ASSERT_EQ(rear.size(), 2U);
  const auto& x = rear[0];
  ASSERT_EQ(toView(rig.resources.names[x.resourceID]), "atlas/r/x");
  // The reader's range (first slice = its plane 0, one slice, the view's own mip 0) plus the region's
  // offsets (slice 2, mip 1); the view's own offsets are already in its range.
  EXPECT_EQ(textureInfo(x).range.firstSlice, 2U);
  EXPECT_EQ(textureInfo(x).range.mipLevel, 1U);
  const auto& buf = rear[1];
  ASSERT_EQ(toView(rig.resources.names[buf.resourceID]), "buf");
  const auto& info = static_cast<const gfx::BufferBarrier*>(buf.barrier)->getInfo();
  EXPECT_EQ(info.size, 4096U);
  EXPECT_EQ(info.offset, 0U);
  EXPECT_EQ(static_cast<uint32_t>(info.prevAccesses), kTransferWrite);
}

// ---- sub-resource names ----

TEST(SubresourceNameTest, ByPlane) {
  AccessAnalysisRig rig;
  rig.texture("ds", gfx::Format::DEPTH_STENCIL);
  const uint32_t color = rig.texture("color");
  rig.buffer("buf", 64);
  const uint32_t array = rig.texture("arr", gfx::Format::RGBA8, ResourceResidency::OWNED, 0, 1, 4);
  const uint32_t t = rig.subview("arr/t", array, 0, 0);
  const uint32_t tb = rig.subview("arr/t/b", t, 1, 0);
  rig.subview("arr/t/b/deep", tb, 1, 0);
  rig.subview("arr/t/a", t, 0, 0);
  rig.texture("arr/t/ds", gfx::Format::DEPTH_STENCIL, ResourceResidency::OWNED, 0, 1, 1, 1, t);
  const uint32_t flat = rig.subview("color/v", color, 0, 0);
  rig.subview("color/v/leaf", flat, 0, 0);
  struct Case {
    const char* name;
    uint32_t plane;
    const char* expected;
  };
  const Case cases[] = {
      {"ds", 0, "ds/depth"},
      {"ds", 1, "ds/stencil"},
      {"ds", 7, "ds/stencil"},
      {"arr/t/ds", 0, "arr/t/ds/depth"},
      {"color", 3, "color"},
      {"buf", 2, "buf"},
      {"arr", 9, "arr"},
      // Leaves of a texture array's sub-resource in name order; the intermediate "arr/t/b" is no leaf.
      {"arr/t", 0, "arr/t/a"},
      {"arr/t", 1, "arr/t/b/deep"},
      {"arr/t", 2, "arr/t/ds/depth"},
      {"arr/t", 3, "arr/t/ds/stencil"},
      {"arr/t", 4, ""},  // past the leaves: no sub-resource
      {"color/v", 0, ""},  // not an array
  };
  for (const auto& c : cases) {
    EXPECT_EQ(std::string(toView(getSubresNameByPlane(c.name, c.plane, rig.resources, rig.alloc.resource()))),
              c.expected)
        << c.name << " " << c.plane;
  }
  EXPECT_THROW(getSubresNameByPlane("missing", 0, rig.resources, rig.alloc.resource()), std::out_of_range);
}

TEST(SubresourceNameTest, ByRange) {
  gfx::ResourceRange r;
  r.basePlane = 1;
  r.planeCount = 1;
  r.firstSlice = 0;
  r.numSlices = 6;
  r.mipLevel = 2;
  r.levelCount = 3;
  r.width = 99;
  auto* resource = boost::container::pmr::get_default_resource();
  EXPECT_EQ(std::string(toView(getSubresNameByRange(r, resource))), "1_1_0_6_2_3");
  EXPECT_EQ(std::string(toView(getSubresNameByRange(gfx::ResourceRange{}, resource))), "0_0_0_0_0_0");
  r.firstSlice = 4000000000U;
  EXPECT_EQ(std::string(toView(getSubresNameByRange(r, resource))), "1_1_4000000000_6_2_3");
}

// ---- a forward frame end to end ----

// Uploaded constants, particles written by compute, a shadow map, a forward pass of two subpasses (the
// second reads the first's colour as an input attachment) and a post-process quad that samples the forward
// colour and the lit result into the back buffer. Every list below is worked out by hand from the rules.
TEST(ForwardFrameTest, BarriersAttachmentsAndDependencies) {
  AccessAnalysisRig rig;
  rig.buffer("consts", 256, ResourceFlags::UNIFORM);
  rig.buffer("particles", 4096);
  rig.texture("shadowmap", gfx::Format::DEPTH_STENCIL);
  rig.texture("fwd");
  rig.texture("depth", gfx::Format::DEPTH_STENCIL);
  rig.texture("lit");
  const uint32_t back = rig.texture("back", gfx::Format::RGBA8, ResourceResidency::BACKBUFFER);

  const uint32_t upload = rig.copyPass({}, {"consts"});
  const uint32_t simulate = rig.computePass("simulate", {{"particles", kWrite}});
  const uint32_t shadow = rig.rasterPass("shadow", {{"shadowmap", kWrite, 1, 0, "depth", "stencil"}});
  const uint32_t forward = rig.subpassedPass("forward");
  const uint32_t opaque = rig.subpass(
      forward, {{"fwd", kWrite, 0, 0}, {"depth", kWrite, 1, 1, "depth", "stencil"}}, {},
      {{"shadowmap", kRead, kFragment}, {"particles", kRead, kVertex}, {"consts", kRead, kVertex | kFragment}});
  const uint32_t lighting = rig.subpass(forward, {{"fwd", kRead, 0, 0}, {"lit", kWrite, 0, 1}});
  const uint32_t post =
      rig.rasterPass("post", {{"back", kWrite}}, {{"fwd", kRead, kFragment}, {"lit", kRead, kFragment}});
  rig.analyze();

  // Access vertices follow the visit: upload 1, simulate 2, shadow 3, forward 4, its subpasses 5 and 6, post 7.
  EXPECT_EQ(rig.av(post), 7U);
  EXPECT_EQ(rig.av(lighting), 6U);
  // Buffer reads as the graphics layer's buffer mapping gives them (a read-only storage buffer in the vertex
  // stage maps to no flags there).
  const uint32_t uniformRead =
      bufferAccessFlags(gfx::BufferUsageBit::UNIFORM, gfx::MemoryAccessBit::READ_ONLY, kVertex | kFragment);
  const uint32_t storageRead = bufferAccessFlags(gfx::BufferUsageBit::STORAGE, gfx::MemoryAccessBit::READ_ONLY, kVertex);
  const uint32_t shadowRead = flagsOf(rig, opaque, "shadowmap");
  const uint32_t inputRead = static_cast<uint32_t>(gfx::AccessFlagBit::FRAGMENT_SHADER_READ_COLOR_INPUT_ATTACHMENT);
  EXPECT_EQ(flagsOf(rig, opaque, "consts"), uniformRead);
  EXPECT_EQ(flagsOf(rig, opaque, "particles"), storageRead);
  EXPECT_EQ(flagsOf(rig, lighting, "fwd"), inputRead);
  EXPECT_TRUE(isReadOnlyAccess(shadowRead));

  using L = std::vector<B>;
  // The upload and the compute write hand over to the first subpass two vertices later: split barriers.
  EXPECT_EQ(spell(rig, rig.barriers(upload).frontBarriers), (L{{"consts", 0, 0, kTransferWrite}}));
  EXPECT_EQ(spell(rig, rig.barriers(upload).rearBarriers), (L{{"consts", 1, kTransferWrite, uniformRead}}));
  EXPECT_EQ(spell(rig, rig.barriers(simulate).frontBarriers), (L{{"particles", 0, 0, kComputeWrite}}));
  EXPECT_EQ(spell(rig, rig.barriers(simulate).rearBarriers), (L{{"particles", 1, kComputeWrite, storageRead}}));
  // The shadow map is the shadow pass's attachment: handed over by its render pass, no pass barrier.
  EXPECT_TRUE(rig.barriers(shadow).frontBarriers.empty());
  EXPECT_TRUE(rig.barriers(shadow).rearBarriers.empty());
  EXPECT_TRUE(rig.barriers(forward).frontBarriers.empty());
  // Subpasses: first uses from the start, then the split ends, in resource name order.
  EXPECT_EQ(spell(rig, rig.barriers(opaque).frontBarriers),
            (L{{"consts", 2, kTransferWrite, uniformRead},
               {"depth", 0, 0, kDepthWrite},
               {"fwd", 0, 0, kColorWrite},
               {"particles", 2, kComputeWrite, storageRead}}));
  EXPECT_TRUE(rig.barriers(opaque).rearBarriers.empty());
  EXPECT_EQ(spell(rig, rig.barriers(lighting).frontBarriers), (L{{"lit", 0, 0, kColorWrite}}));
  EXPECT_TRUE(rig.barriers(lighting).rearBarriers.empty());
  EXPECT_TRUE(rig.barriers(post).frontBarriers.empty());
  EXPECT_EQ(spell(rig, rig.barriers(post).rearBarriers), (L{{"back", 0, kColorWrite, kPresent}}));
  EXPECT_EQ(rig.resources.states[back], 0U);

  // The shadow pass: its depth-stencil handed over to the forward pass's sampling.
  const auto& shadowInfo = rig.info(shadow);
  EXPECT_EQ(shadowInfo.depthStencilAccess.prevAccess, 0U);
  EXPECT_EQ(shadowInfo.depthStencilAccess.nextAccess, shadowRead);
  ASSERT_NE(shadowInfo.renderPassInfo.depthStencilAttachment.barrier, nullptr);
  EXPECT_EQ(static_cast<uint32_t>(shadowInfo.renderPassInfo.depthStencilAttachment.barrier->getInfo().nextAccesses),
            shadowRead);

  // The forward pass: fwd and lit handed over to the post quad's sampling, depth kept at its write.
  const auto& info = rig.info(forward);
  ASSERT_EQ(info.orderedViews.size(), 3U);
  EXPECT_EQ(info.orderedViews[0], "fwd");
  EXPECT_EQ(info.orderedViews[1], "lit");
  EXPECT_EQ(info.orderedViews[2], "depth");
  ASSERT_EQ(info.colorAccesses.size(), 2U);
  EXPECT_EQ(info.colorAccesses[0].prevAccess, 0U);
  EXPECT_EQ(info.colorAccesses[0].nextAccess, kFragmentTexture);
  EXPECT_EQ(info.colorAccesses[1].nextAccess, kFragmentTexture);
  EXPECT_EQ(info.depthStencilAccess.nextAccess, kDepthWrite);
  const auto& rp = info.renderPassInfo;
  ASSERT_EQ(rp.subpasses.size(), 2U);
  EXPECT_EQ(rp.subpasses[0].colors, std::vector<uint32_t>{0});
  EXPECT_EQ(rp.subpasses[0].depthStencil, 2U);
  EXPECT_EQ(rp.subpasses[1].inputs, std::vector<uint32_t>{0});
  EXPECT_EQ(rp.subpasses[1].colors, std::vector<uint32_t>{1});
  EXPECT_TRUE(rp.subpasses[0].preserves.empty());
  EXPECT_TRUE(rp.subpasses[1].preserves.empty());
  struct D {
    uint32_t src, dst, prev, next;
    bool operator==(const D& o) const { return src == o.src && dst == o.dst && prev == o.prev && next == o.next; }
  };
  std::vector<D> deps;
  for (const auto& d : rp.dependencies) {
    deps.push_back({d.srcSubpass, d.dstSubpass, static_cast<uint32_t>(d.prevAccesses),
                    static_cast<uint32_t>(d.nextAccesses)});
  }
  // Collected: the input read after the first subpass's write. Then the hand-overs by resource name: fwd
  // from subpass 0 to subpass 1's read (the next access, in another subpass vertex) and from subpass 1 to
  // the post quad; lit from subpass 1 to the post quad.
  const std::vector<D> expectedDeps{{0, 1, kColorWrite, inputRead},
                                    {0, kNoId, kColorWrite, inputRead},
                                    {1, kNoId, inputRead, kFragmentTexture},
                                    {1, kNoId, kColorWrite, kFragmentTexture}};
  EXPECT_TRUE(deps == expectedDeps);
  for (size_t i = 0; i < rp.colorAttachments.size(); ++i) {
    ASSERT_NE(rp.colorAttachments[i].barrier, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(rp.colorAttachments[i].barrier->getInfo().nextAccesses), kFragmentTexture);
  }
  // The post quad's back buffer starts from its kept state (none) and ends at its write.
  EXPECT_EQ(rig.info(post).colorAccesses[0].prevAccess, 0U);
  EXPECT_EQ(rig.info(post).colorAccesses[0].nextAccess, kColorWrite);
}

}  // namespace
}  // namespace render
}  // namespace qn
