// The render graph's text dump on a tiny graph built by hand, against text written by hand: every vertex in
// the order of addition with kind, names and parent, payload fields and views in name order (whatever the
// order of declaration), the render data's ids, and no addresses.
#include <gtest/gtest.h>

#include <boost/container/pmr/global_resource.hpp>
#include <string>

#include "RenderGraphDump.h"
#include "core/assets/Material.h"
#include "renderer/pipeline/custom/RenderGraphTypes.h"

namespace qn {
namespace render {
namespace {

using namespace ::qn::test;

// Builds seven vertices by hand and compares the whole dump as one string, so any change to a
// label, number format, order or line break in the dump has to be repeated here. The first vertex
// is a raster pass, its queue is the parent of a clear, a quad and a scene, and a copy pass and a
// viewport stand without a parent. The ids returned by addVertex link children to parents and
// index the per-vertex data. Payload values mostly differ from their neighbours, so that swapped
// fields show up in the text.
TEST(RenderGraphDump, ATinyGraphReadsAsWrittenByHand) {
  const PmrAllocator alloc(boost::container::pmr::get_default_resource());
  auto str = [&](const char* s) { return PmrString(s, alloc); };
  RenderGraph g(alloc);

  GraphicsPass pass(alloc);
  pass.width = 64;
  pass.height = 32;
  pass.viewport = gfx::Viewport{0, 0, 64, 32, 0.F, 1.F};
  // Declared depth-stencil first: the dump lists views by name.
  AttachmentView ds(str("depth"), str("stencil"), 2, 1, gfx::LoadOp::CLEAR, gfx::StoreOp::DISCARD, 6,
                    gfx::Color{1.F, 0.F, 0.F, 0.F}, 16, alloc);
  // The slot is set separately after construction; the colour view below leaves it alone and
  // prints slot=0.
  ds.slotID = 1;
  pass.attachmentViews.emplace(str("ds"), ds);
  // The 2 prints as WRITE and the 0 after it as RENDER_TARGET; the depth view passes 2 and 1 and
  // prints WRITE DEPTH_STENCIL.
  pass.attachmentViews.emplace(str("colour"), AttachmentView(str(""), 2, 0, gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, 1,
                                                             gfx::Color{0.25F, 0.5F, 0.F, 1.F}, 0, alloc));
  // Two views under one name keep their order of addition: plane=1 is dumped before plane=0, so
  // sorting applies to names and not within a name.
  pass.computeViews[str("shadow")].emplace_back(str("qn_shadowMap"), 0U, 1U, 0U, 0U, ClearValue{}, 16U);
  pass.computeViews[str("shadow")].emplace_back(str("qn_spotShadowMap"), 0U, 0U, 0U, 0U, ClearValue{}, 16U);
  // The subpass has to exist before the next line, which reaches it through back().
  addSubpassVertex("main", pass.subpassGraph);
  pass.subpassGraph.subpasses.back().resolvePairs.emplace_back(str("ms"), str("colour"), 1U, 2U, 0U);
  // The pass is moved into the graph, so it must be complete by now. It becomes vertex 0, which
  // the queue prints as parent=0.
  const uint32_t p = addVertex(std::move(pass), "forward", "default", g);

  const uint32_t q = addVertex(RenderQueue(1, 3), "default", "default", g, p);
  // With a null pointer and size 0 the write carries no bytes, as the dump shows just the ids.
  // They go in as 7 then 3 and come out as [3,7]. The null sampler at 5 is still listed.
  g.data[q].constants.write(7, nullptr, 0);
  g.data[q].constants.write(3, nullptr, 0);
  g.data[q].samplers[5] = nullptr;
  g.data[q].customBehavior = str("outline");
  PmrVector<RenderTargetClear> clears(alloc);
  clears.emplace_back(str("colour"), 1U, gfx::Color{1.F, 0.F, 0.F, 1.F});
  addVertex(std::move(clears), "ClearRenderTarget", "", g, q);
  // Null pointers print as "-", while 2 and 4 appear as pass and flags.
  addVertex(FullscreenQuad(nullptr, 2, 4, nullptr), "FullscreenQuad", "", g, q);
  // The flags are 5 and the culling 2; the other 2 belongs to the LightInfo and prints as its
  // level, with true as byLight=1.
  addVertex(SceneData(nullptr, nullptr, 5, LightInfo(nullptr, 2, true), 2, nullptr), "Scene", "", g, q);

  CopyPass copy(alloc);
  // After the names come mips and slices, then three source and three target positions: 0, 2, 0
  // prints as from=(0,2,0) and 1, 0, 0 as to=(1,0,0).
  copy.copyPairs.emplace_back(str("a"), str("b"), 1U, 1U, 0U, 2U, 0U, 1U, 0U, 0U);
  UploadPair upload(alloc);
  // The dump gives the number of bytes and not their content, hence "upload 16 bytes".
  upload.source.assign(16, 0);
  upload.target = str("c");
  upload.mipLevels = 1;
  upload.numSlices = 1;
  copy.uploadPairs.push_back(std::move(upload));
  addVertex(std::move(copy), "Copy", "", g);
  // Vertices 0 to 5 exist at this point, so 42 names none of them and the line reads parent=-,
  // just like the copy pass that was given no parent.
  addVertex(gfx::Viewport{1, 2, 3, 4, 0.F, 0.5F}, "Viewport", "", g, 42);  // an unknown parent is not linked

  EXPECT_EQ(dumpRenderGraph(g),
            "#0 GraphicsPass \"forward\" layout=\"default\" parent=-\n"
            "  size=64x32 count=1 quality=0 viewport=(0,0,64,32,0,1) statistics=0\n"
            "  raster \"colour\": slot=0 \"\" \"\" WRITE RENDER_TARGET CLEAR STORE clear=1 (0.25,0.5,0,1) stages=0\n"
            "  raster \"ds\": slot=1 \"depth\" \"stencil\" WRITE DEPTH_STENCIL CLEAR DISCARD clear=6 (1,0,0,0) "
            "stages=16\n"
            "  view \"shadow\": \"qn_shadowMap\" READ plane=1 stages=16\n"
            "  view \"shadow\": \"qn_spotShadowMap\" READ plane=0 stages=16\n"
            "  subpass 0 \"main\"\n"
            "    resolve \"ms\" -> \"colour\" flags=1 modes=2/0\n"
            "#1 RenderQueue \"default\" layout=\"default\" parent=0\n"
            "  hint=1 phase=3 viewport=(0,0,0,0,0,1)\n"
            "  data constants=[3,7] samplers=[5] behavior=\"outline\"\n"
            "#2 Clear \"ClearRenderTarget\" layout=\"\" parent=1\n"
            "  clear \"colour\" flags=1 (1,0,0,1)\n"
            "#3 FullscreenQuad \"FullscreenQuad\" layout=\"\" parent=1\n"
            "  material=- pass=2 flags=4 camera=-\n"
            "#4 Scene \"Scene\" layout=\"\" parent=1\n"
            "  scene=- camera=- flags=5 culling=2 light=- level=2 byLight=1 probe=- shading=-\n"
            "#5 CopyPass \"Copy\" layout=\"\" parent=-\n"
            "  copy \"a\" -> \"b\" mips=1 slices=1 from=(0,2,0) to=(1,0,0)\n"
            "  upload 16 bytes -> \"c\" mips=1 slices=1 to=(0,0,0)\n"
            "#6 Viewport \"Viewport\" layout=\"\" parent=-\n"
            "  (1,2,3,4,0,0.5)\n");

  // An empty graph dumps as nothing.
  EXPECT_EQ(dumpRenderGraph(RenderGraph(alloc)), "");
}

}  // namespace
}  // namespace render
}  // namespace qn
