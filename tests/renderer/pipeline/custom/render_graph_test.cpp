// The render graph: insertion and its invariants under random additions, typed access, subpasses, emptying
// by move assignment, the records' defaults and allocator rules, and the framebuffer cache key.
#include <gtest/gtest.h>

#include <boost/variant2/variant.hpp>
#include <random>

#include "RenderGraphSupport.h"
#include "renderer/pipeline/custom/RenderGraphTypes.h"

namespace qn {
namespace render {
namespace {

using namespace ::qn::test;

// Builds render graphs on a byte-counting memory resource and reads them back through their lists,
// typed access and relations. Records are made on an allocator and moved in with addVertex, whose
// returned number is then the key for get, holds and kindOf. checkInvariants walks a whole graph
// and closes both the random test and the hand-built one. The later tests look at the records
// themselves: their defaults, their move onto another resource, and the equality and hash that
// make a pass a framebuffer key. In each test the resource is declared before what allocates from
// it, so it is destroyed last.
PmrString str(const char* s, const PmrAllocator& a) { return PmrString(s, a); }

// Every invariant of the graph: parallel lists, handles inside their kind lists, each payload owned once,
// relations recorded on both sides as often, vertexOrder a permutation in addition order.
void checkInvariants(RenderGraph& g) {
  // The checks on list sizes are fatal because the loop below indexes these lists up to n. A fatal
  // failure returns from this helper only; the calling test goes on.
  const uint32_t n = g.numVertices();
  ASSERT_EQ(g.objects.size(), n);
  ASSERT_EQ(g.names.size(), n);
  ASSERT_EQ(g.layoutNames.size(), n);
  ASSERT_EQ(g.data.size(), n);
  ASSERT_EQ(g.valid.size(), n);
  ASSERT_EQ(g.vertexOrder.size(), n);
  // The order here must follow the order of the handle's alternatives, since kindOf(v) is used
  // below as an index into this array. Graphics passes stand at 0 and render queues at 8, the kind
  // that the typed access test expects for a queue.
  const size_t lists[14] = {g.graphicsPasses.size(), g.graphicsSubpasses.size(), g.computeSubpasses.size(),
                            g.computePasses.size(), g.resolvePasses.size(), g.copyPasses.size(),
                            g.movePasses.size(), g.shaderViewPasses.size(), g.renderQueues.size(),
                            g.scenes.size(), g.fullscreenQuads.size(), g.dispatches.size(), g.clears.size(),
                            g.viewports.size()};
  // The sum alone would miss one payload too many in one list and one too few in another; the
  // owner counts below settle that.
  size_t total = 0;
  for (size_t s : lists) total += s;
  EXPECT_EQ(total, n);
  std::vector<std::vector<uint32_t>> owners(14);
  for (size_t k = 0; k < 14; ++k) owners[k].assign(lists[k], 0);
  for (uint32_t v = 0; v < n; ++v) {
    EXPECT_EQ(g.vertexOrder[v], v);
    const uint32_t kind = g.kindOf(v);
    // Each kind has its own slot type with a value member, so a generic lambda reads the index
    // whichever alternative is active.
    const uint32_t index = boost::variant2::visit([](auto slot) { return slot.value; }, g.vertices[v].handle);
    // Fatal, because the next line writes at this index.
    ASSERT_LT(index, lists[kind]);
    ++owners[kind][index];
    // A relation may be recorded several times, so the numbers of entries are compared and not
    // just their presence. If c stands twice among the children of v, v must stand twice among the
    // parents of c.
    for (uint32_t c : g.objects[v].children) {
      const auto& parents = g.objects[c].parents;
      EXPECT_EQ(std::count(parents.begin(), parents.end(), v),
                std::count(g.objects[v].children.begin(), g.objects[v].children.end(), c));
    }
  }
  for (const auto& perKind : owners) {
    for (uint32_t count : perKind) EXPECT_EQ(count, 1U);
  }
}

// Adds 400 vertices of random kinds below random parents. The seed is fixed and the generator's
// raw output is reduced with %, so the same graph is built on each run, whereas the standard
// distributions may differ between libraries.
TEST(RenderGraph, InvariantsHoldAfterRandomAdditions) {
  CountingResource r;
  const PmrAllocator alloc(&r);
  RenderGraph g(alloc);
  std::mt19937 rng(1234);
  std::vector<uint32_t> graphicsPassIDs;
  for (int i = 0; i < 400; ++i) {
    const uint32_t n = g.numVertices();
    // The test for an empty graph comes first because rng() % 0 is undefined. With n = 10, a first
    // draw divisible by four gives a root, and otherwise a second draw picks a parent from 0 to 9.
    // The parent can be of any kind; the checks concern bookkeeping, not sensible nesting.
    const uint32_t parent = n == 0 || rng() % 4 == 0 ? kNoVertex : rng() % n;
    const uint32_t before = n;
    uint32_t id = kNoVertex;
    switch (rng() % 14) {
      // The numbers of the graphics passes are kept so that their list indices can be checked
      // after the loop.
      case 0: id = addVertex(GraphicsPass(alloc), "pass", "pass", g); graphicsPassIDs.push_back(id); break;
      case 1: id = addVertex(GraphicsSubpass(0, 1, 0, alloc), "sub", "sub", g, parent); break;
      case 2: id = addVertex(ComputeSubpass(0, alloc), "csub", "csub", g, parent); break;
      case 3: id = addVertex(ComputePass(alloc), "cpass", "cpass", g); break;
      case 4: id = addVertex(ResolvePass(alloc), "Resolve", "", g); break;
      case 5: id = addVertex(CopyPass(alloc), "Copy", "", g); break;
      case 6: id = addVertex(MovePass(alloc), "Move", "", g); break;
      case 7: id = addVertex(ShaderViewPass(alloc), "view", "", g, parent); break;
      case 8: id = addVertex(RenderQueue(0, 3), "queue", "queue", g, parent); break;
      case 9: id = addVertex(SceneData(), "Scene", "", g, parent); break;
      case 10: id = addVertex(FullscreenQuad(), "FullscreenQuad", "", g, parent); break;
      case 11: id = addVertex(Dispatch(), "Dispatch", "", g, parent); break;
      // The payload of this kind is the whole vector, so one vertex owns all its clears. The
      // braces are needed because a jump to the default label may not cross the initialisation of
      // a local.
      case 12: {
        PmrVector<RenderTargetClear> clears(alloc);
        clears.emplace_back(str("rt", alloc), 1U, gfx::Color{1, 0, 0, 1});
        id = addVertex(std::move(clears), "ClearRenderTarget", "", g, parent);
        break;
      }
      default: id = addVertex(gfx::Viewport{}, "viewport", "", g, parent); break;
    }
    // A vertex number is its position, so a new one equals the count before the addition.
    ASSERT_EQ(id, before);
    EXPECT_FALSE(g.valid[id]);
    // n is the count before this addition, so the extra parent is always an older vertex and no
    // loop or self-relation can arise.
    if (rng() % 10 == 0 && n > 1) addParentChildEdge(rng() % n, id, g);  // extra relations, repeats allowed
  }
  checkInvariants(g);
  // The n-th graphics pass has index n in its list, whatever came in between.
  for (uint32_t i = 0; i < graphicsPassIDs.size(); ++i) {
    // Alternative 0 is the graphics pass slot. Its value counts passes only, so the third pass has
    // value 2 even if its vertex number is 50.
    EXPECT_EQ(boost::variant2::get<0>(g.vertices[graphicsPassIDs[i]].handle).value, i);
  }

  // Emptying: a new graph on the same resource move-assigned over it returns every byte.
  g = RenderGraph(alloc);
  EXPECT_EQ(g.numVertices(), 0U);
  EXPECT_TRUE(g.vertexOrder.empty());
  EXPECT_TRUE(g.index.empty());
  // This needs both halves: the old contents are given back, and the empty graph that took their
  // place holds no memory of its own.
  EXPECT_EQ(r.liveBytes(), 0U);
  // The emptied graph can be filled again, and numbering restarts at 0.
  EXPECT_EQ(addVertex(RenderQueue(), "q", "", g), 0U);
}

// Builds a chain of three by hand, pass p above subpass s above queue q, so that each relation and
// each typed lookup has a known answer.
TEST(RenderGraph, ParentChildRelationsAndTypedAccess) {
  CountingResource r;
  const PmrAllocator alloc(&r);
  RenderGraph g(alloc);
  GraphicsPass pass(alloc);
  pass.width = 64;
  const uint32_t p = addVertex(std::move(pass), "forward", "forward", g);
  EXPECT_TRUE(g.objects[p].children.empty());
  EXPECT_TRUE(g.objects[p].parents.empty());

  // A subpass: looked up, added to the pass's subpass graph, then to the render graph below the pass.
  GraphicsPass& owner = get<GraphicsPass>(p, g);
  // The returned number goes into the GraphicsSubpass record below and ties the render graph's
  // vertex to its entry in the pass's own subpass graph. The pass is looked up afresh after the
  // next addition instead of reusing owner.
  const uint32_t subpassID = addSubpassVertex("sub", owner.subpassGraph);
  const uint32_t s = addVertex(GraphicsSubpass(subpassID, 4, 1, alloc), "sub", "sub", g, p);
  EXPECT_EQ(get<GraphicsSubpass>(s, g).subpassID, 0U);
  EXPECT_EQ(get<GraphicsPass>(p, g).subpassGraph.names.size(), 1U);
  EXPECT_EQ(get<GraphicsPass>(p, g).subpassGraph.subpasses.size(), 1U);
  EXPECT_EQ(g.objects[p].children, (PmrVector<uint32_t>{s}));
  EXPECT_EQ(g.objects[s].parents, (PmrVector<uint32_t>{p}));

  const uint32_t q = addVertex(RenderQueue(2, 7), "default", "default", g, s);
  // get returns a reference into the list of the kind. The check through renderQueues[0] would
  // still see the old width if it returned a copy.
  get<RenderQueue>(q, g).viewport.width = 10;  // edited in place through typed access
  EXPECT_EQ(g.renderQueues[0].viewport.width, 10U);
  EXPECT_EQ(g.renderQueues[0].viewport.maxDepth, 1.0F);

  // Repeated relations are kept, not merged: each call adds one entry on both sides.
  addParentChildEdge(p, q, g);
  addParentChildEdge(p, q, g);
  EXPECT_EQ(std::count(g.objects[p].children.begin(), g.objects[p].children.end(), q), 2);
  EXPECT_EQ(std::count(g.objects[q].parents.begin(), g.objects[q].parents.end(), p), 2);
  addParentChildEdge(kNoVertex, q, g);  // nothing
  addParentChildEdge(p, 99, g);         // no such vertex: nothing
  // One entry for s and two for q; the two refused calls added nothing.
  EXPECT_EQ(g.objects[p].children.size(), 3U);

  // Asking a vertex for another kind throws and changes nothing.
  const size_t bytes = r.liveBytes();
  EXPECT_THROW(get<RenderQueue>(p, g), boost::variant2::bad_variant_access);
  EXPECT_THROW(get<GraphicsPass>(q, g), boost::variant2::bad_variant_access);
  // Clears are stored as a vector per vertex, so the vector type itself names the kind.
  EXPECT_THROW(get<PmrVector<RenderTargetClear>>(s, g), boost::variant2::bad_variant_access);
  EXPECT_EQ(r.liveBytes(), bytes);
  EXPECT_TRUE(holds<GraphicsSubpass>(s, g));
  EXPECT_FALSE(holds<ComputeSubpass>(s, g));
  // Kinds count from zero in the order of the handle's alternatives.
  EXPECT_EQ(g.kindOf(q), 8U);
  EXPECT_EQ(g.vertices[q].handle.index() + 1, 9U);  // the stored discriminator
  checkInvariants(g);
}

// Builds records from little more than an allocator and pins the values a caller gets without
// setting them. Not all are zero: count, maxDepth and both resolve modes start at 1, and two copy
// counts at the largest 32-bit value.
TEST(RenderGraph, RecordDefaults) {
  CountingResource r;
  const PmrAllocator alloc(&r);
  const GraphicsPass pass(alloc);
  EXPECT_EQ(pass.count, 1U);
  EXPECT_EQ(pass.quality, 0U);
  EXPECT_EQ(pass.viewport.width, 0U);
  EXPECT_EQ(pass.viewport.maxDepth, 1.0F);
  EXPECT_TRUE(pass.attachmentViews.empty());
  EXPECT_FALSE(pass.showStatistics);
  const ComputeView view(alloc);
  EXPECT_TRUE(view.name.empty());
  // One sum stands in for five checks: it is zero when each field is.
  EXPECT_EQ(view.accessType + view.plane + view.clearFlags + view.clearValueType + view.shaderStageFlags, 0U);
  const AttachmentView av(str("slot", alloc), 2, 1, gfx::LoadOp::CLEAR, gfx::StoreOp::DISCARD, 3, gfx::Color{1, 2, 0, 0},
                          0, alloc);
  EXPECT_TRUE(av.secondSlotName.empty());
  EXPECT_EQ(av.slotID, 0U);
  const ResolvePair resolve(alloc);
  EXPECT_EQ(resolve.mode, 1U);
  EXPECT_EQ(resolve.mode1, 1U);
  const CopyPair copy(alloc);
  EXPECT_EQ(copy.mipLevels, 0xFFFFFFFFU);
  EXPECT_EQ(copy.numSlices, 0xFFFFFFFFU);
  EXPECT_EQ(copy.targetPlaneSlice, 0U);
  const RenderData data(alloc);
  EXPECT_TRUE(data.constants.empty() && data.textures.empty() && data.customBehavior.empty());
  // The records are still alive here, so zero means that they hold no memory at all. The one name
  // that is not empty, "slot", fits the string's internal buffer.
  EXPECT_EQ(r.liveBytes(), 0U);
}

// A pass moved into a graph on another resource equals its former contents and holds nothing of the old one.
TEST(RenderGraph, RecordsMoveOntoAnotherResourceWhole) {
  // Two resources make the allocators unequal, so containers cannot simply hand their storage over
  // and the contents must be moved element by element.
  CountingResource a;
  CountingResource b;
  const PmrAllocator allocA(&a);
  GraphicsPass pass(allocA);
  pass.width = 320;
  pass.attachmentViews.emplace(str("color", allocA),
                               AttachmentView(str("slot", allocA), 2, 0, gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, 1,
                                              gfx::Color{0.5F, 0, 0, 1}, 0, allocA));
  // Indexing creates the list for the key before the view goes in. With the subpass's resolve pair
  // below, the allocator has to reach strings inside records, inside lists, inside maps.
  pass.computeViews[str("tex", allocA)].emplace_back(str("mainTexture", allocA), 0U, 0U, 0U, ClearValue{}, 0U);
  const uint32_t sub = addSubpassVertex("sub", pass.subpassGraph);
  pass.subpassGraph.subpasses[sub].resolvePairs.emplace_back(str("ms", allocA), str("rt", allocA), 0U, 2U, 2U);
  // Taken before the move, because afterwards the contents of pass can no longer serve for
  // comparison.
  const GraphicsPass snapshot(pass, allocA);

  // With parentheses instead of braces this would declare a function taking a PmrAllocator
  // reference named b.
  RenderGraph g{PmrAllocator(&b)};
  const uint32_t v = addVertex(std::move(pass), "p", "p", g);
  const GraphicsPass& moved = get<GraphicsPass>(v, g);
  EXPECT_TRUE(equalGraphicsPassKeys(moved, snapshot));
  // Compared on its own because the key equality above ignores the clear colour.
  EXPECT_EQ(moved.attachmentViews.begin()->second.clearColor.x, 0.5F);
  // The names are too short to show up reliably in a byte count, so the allocators are asked
  // directly which resource they use.
  EXPECT_EQ(moved.attachmentViews.begin()->second.slotName.get_allocator().resource(), &b);
  EXPECT_EQ(moved.computeViews.begin()->second.front().name.get_allocator().resource(), &b);
  EXPECT_EQ(moved.subpassGraph.subpasses[0].resolvePairs[0].source.get_allocator().resource(), &b);
  const size_t bBefore = b.liveBytes();
  { GraphicsPass gone = std::move(pass); }  // the moved-from source still destroys cleanly on its resource
  EXPECT_EQ(b.liveBytes(), bBefore);
}

// Changes one field at a time in an otherwise identical pass and checks whether the equality and
// the hash notice it.
TEST(RenderGraph, FramebufferKeyCoversViewsSubpassesAndSizeOnly) {
  CountingResource r;
  const PmrAllocator alloc(&r);
  // Builds a fresh pass on each call, so a case never sees the change of an earlier one. The store
  // op case needs begin() to be the colour view, since the depth view already discards.
  auto makePass = [&]() {
    GraphicsPass pass(alloc);
    pass.width = 800;
    pass.height = 600;
    pass.attachmentViews.emplace(str("color", alloc),
                                 AttachmentView(str("", alloc), 2, 0, gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, 1,
                                                gfx::Color{0, 0, 0, 1}, 0, alloc));
    pass.attachmentViews.emplace(str("depth", alloc),
                                 AttachmentView(str("", alloc), 2, 1, gfx::LoadOp::CLEAR, gfx::StoreOp::DISCARD, 6,
                                                gfx::Color{1, 0, 0, 0}, 0, alloc));
    pass.computeViews[str("shadowMap", alloc)].emplace_back(str("qn_shadowMap", alloc), 0U, 0U, 0U, ClearValue{}, 0U);
    pass.materialTextures.emplace(str("albedo", alloc), 17U);
    const uint32_t s = addSubpassVertex("sub", pass.subpassGraph);
    pass.subpassGraph.subpasses[s].resolvePairs.emplace_back(str("ms", alloc), str("rt", alloc), 0U, 1U, 1U);
    return pass;
  };
  const GraphicsPass base = makePass();
  // The lambdas capture nothing, so they convert to this plain function pointer.
  struct Case {
    const char* what;
    void (*change)(GraphicsPass&);
    bool sameKey;
  };
  const Case cases[] = {
      {"clear colour", [](GraphicsPass& p) { p.attachmentViews.begin()->second.clearColor.x = 0.7F; }, true},
      {"viewport", [](GraphicsPass& p) { p.viewport.width = 3; }, true},
      {"statistics", [](GraphicsPass& p) { p.showStatistics = true; }, true},
      {"slot id", [](GraphicsPass& p) { p.attachmentViews.begin()->second.slotID = 5; }, true},
      {"compute clear value", [](GraphicsPass& p) { p.computeViews.begin()->second[0].clearValue.x = 1; }, true},
      {"width", [](GraphicsPass& p) { p.width = 801; }, false},
      {"count", [](GraphicsPass& p) { p.count = 4; }, false},
      {"load op", [](GraphicsPass& p) { p.attachmentViews.begin()->second.loadOp = gfx::LoadOp::LOAD; }, false},
      {"store op", [](GraphicsPass& p) { p.attachmentViews.begin()->second.storeOp = gfx::StoreOp::DISCARD; }, false},
      {"slot name", [](GraphicsPass& p) { p.attachmentViews.begin()->second.slotName = "x"; }, false},
      {"stage flags", [](GraphicsPass& p) { p.attachmentViews.begin()->second.shaderStageFlags = 16; }, false},
      {"compute plane", [](GraphicsPass& p) { p.computeViews.begin()->second[0].plane = 1; }, false},
      {"material texture stages", [](GraphicsPass& p) { p.materialTextures.begin()->second = 32; }, false},
      {"subpass name", [](GraphicsPass& p) { p.subpassGraph.names[0] = "other"; }, false},
      {"resolve mode", [](GraphicsPass& p) { p.subpassGraph.subpasses[0].resolvePairs[0].mode = 2; }, false},
      {"extra view",
       [](GraphicsPass& p) {
         // The added view equals the first, so only the length of the list differs; the key must
         // take that in too.
         auto& list = p.computeViews.begin()->second;
         ComputeView copy(list[0], list.get_allocator());
         list.push_back(std::move(copy));
       },
       false},
  };
  for (const auto& c : cases) {
    // Adds the name of the case to failures inside this iteration.
    SCOPED_TRACE(c.what);
    GraphicsPass changed = makePass();
    c.change(changed);
    EXPECT_EQ(equalGraphicsPassKeys(base, changed), c.sameKey);
    if (c.sameKey) {
      // A hashed lookup needs this: keys that compare equal must have the same hash, or an
      // existing entry is not found.
      EXPECT_EQ(hashGraphicsPass(base), hashGraphicsPass(changed));
    } else {
      // A hash may collide in general, so this is stricter than a lookup needs. It shows that the
      // changed field is folded into the hash.
      EXPECT_NE(hashGraphicsPass(base), hashGraphicsPass(changed));
    }
  }
}

TEST(RenderGraph, HashCombineStepIsTheThirtyTwoBitOne) {
  // Values worked out by hand from the step: k = v * 0xcc9e2d51, rotl 15, * 0x1b873593; seed ^= k;
  // seed = rotl(seed, 13) * 5 + 0xe6546b64.
  EXPECT_EQ(hashCombine32(0, 0), 0xe6546b64U);
  // The step written out for v = 1. The first product is the constant itself, and rotating it left
  // by 15 gives 0x16a8e64f; the shifts 15 and 17 add up to 32, which makes them a rotation.
  // Unsigned products wrap at 32 bits.
  uint32_t k = 1U * 0xcc9e2d51U;
  k = (k << 15) | (k >> 17);
  k *= 0x1b873593U;
  uint32_t seed = 0 ^ k;
  seed = ((seed << 13) | (seed >> 19)) * 5U + 0xe6546b64U;
  EXPECT_EQ(hashCombine32(0, 1), seed);
  // An empty pass folds only its four sizes (width 0, height 0, count 1, quality 0) after four empty parts.
  CountingResource r;
  GraphicsPass empty{PmrAllocator(&r)};
  uint32_t want = 0;
  // Each result is the seed of the next step, so the order counts. Empty parts are folded as well
  // and not skipped: even a zero changes the seed, as (0, 0) gives 0xe6546b64. The fourth part is
  // itself a fold of two zeros and therefore not zero.
  for (uint32_t v : {0U, 0U, 0U, hashCombine32(hashCombine32(0, 0), 0), 0U, 0U, 1U, 0U}) want = hashCombine32(want, v);
  EXPECT_EQ(hashGraphicsPass(empty), want);
}

}  // namespace
}  // namespace render
}  // namespace qn
