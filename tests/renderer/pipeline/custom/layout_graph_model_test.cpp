// The layout graph's records on memory resources (copy and move onto equal and different resources), the
// vertex insertion rules, and the layout paths.
#include <gtest/gtest.h>

#include <cstring>

#include "LayoutGraphWriter.h"
#include "RecordingDevice.h"
#include "RenderGraphSupport.h"
#include "renderer/gfx-base/GFXPipelineLayout.h"
#include "renderer/pipeline/custom/LayoutGraphPaths.h"

namespace qn {
namespace render {
namespace {

using namespace ::qn::test;

// Each record gets the same counting resource, so the byte count at the end covers the vertex, the
// set layout and the descriptor block together. Had one of their containers kept storage at
// construction, that count would be above zero.
TEST(LayoutGraphModel, DefaultsOfTheRecords) {
  CountingResource r;
  const PmrAllocator alloc(&r);
  const LayoutGraphData::Vertex v(alloc);
  EXPECT_TRUE(v.children.empty());
  EXPECT_TRUE(v.parents.empty());
  EXPECT_EQ(v.handle.kind, LayoutVertexKind::Stage);
  EXPECT_EQ(v.handle.index, 0U);
  const SetLayoutRecord set(alloc);
  EXPECT_EQ(set.slot, 0xFFFFFFFFU);
  EXPECT_EQ(set.capacity + set.uniformBufferCount + set.samplerTextureCount, 0U);
  // The third argument becomes the capacity, while the offset is not passed in and starts at zero.
  const DescriptorBlock block(2, 0x10, 5, alloc);
  EXPECT_EQ(block.offset, 0U);
  EXPECT_EQ(block.capacity, 5U);
  EXPECT_EQ(r.liveBytes(), 0U);  // nothing allocated for empty records
}

// Storage lands on the resource the record is built for: taken over on an equal resource, rebuilt on
// another one with every value kept. Graphics pointers move over without extra references.
TEST(LayoutGraphModel, MoveAndCopyOntoEqualAndDifferentResources) {
  test::RecordingDevice device;
  ASSERT_TRUE(device.initialize(gfx::DeviceInfo()));
  IntrusivePtr<gfx::PipelineLayout> layout(device.createPipelineLayout(gfx::PipelineLayoutInfo()));
  ASSERT_NE(layout, nullptr);

  CountingResource a;
  CountingResource b;
  // Fills one phase at several nesting depths, so a move or copy that misses an inner container
  // shows up in the checks below. The 200 characters are too long for a string's internal buffer
  // and force a heap allocation. Descriptor id 4 is used alike in the block entry, the binding map
  // and the uniform block map, and the set sits under key 3.
  auto makePhase = [&](CountingResource& res) {
    LayoutPhaseRecord phase{PmrAllocator(&res)};
    phase.text.assign(200, 'x');
    phase.programs.emplace_back();
    DescriptorSetRecord set{PmrAllocator(&res)};
    set.layout.blocks.emplace_back(0, 1, 2);
    set.layout.blocks.back().entries.push_back({4, gfx::Type::FLOAT4, 1});
    set.layout.bindingMap.emplace(4, 0);
    gfx::UniformBlock ub;
    ub.name = "QNCamera";
    set.layout.uniformBlocks.emplace(4, ub);
    phase.programs.back().sets.emplace(3, std::move(set));
    phase.programIndex.emplace(PmrString("prog", PmrAllocator(&res)), 0);
    // Adds a second reference beside the local pointer, so the count is 2 while one such record
    // lives.
    phase.pipelineLayout = layout;
    return phase;
  };

  {  // move onto the same resource takes the storage over
    LayoutPhaseRecord source = makePhase(a);
    // Both counters are read after the source is built, so any difference later comes from the
    // move alone.
    const size_t before = a.allocations();
    const size_t live = a.liveBytes();
    LayoutPhaseRecord moved(std::move(source), PmrAllocator(&a));
    EXPECT_EQ(a.allocations(), before);
    EXPECT_EQ(a.liveBytes(), live);
    EXPECT_EQ(moved.text.size(), 200U);
    // The source is still in scope here, so a count of 2 shows that it gave its pointer up; a
    // copied pointer would make it 3.
    EXPECT_EQ(layout->getRefCount(), 2U);  // ours and the moved record's
  }
  EXPECT_EQ(a.liveBytes(), 0U);
  EXPECT_EQ(layout->getRefCount(), 1U);

  {  // move onto another resource rebuilds everything there
    LayoutPhaseRecord source = makePhase(a);
    const size_t allocationsB = b.allocations();
    LayoutPhaseRecord moved(std::move(source), PmrAllocator(&b));
    // A lower bound rather than an exact number, since how many allocations a container makes
    // depends on the standard library.
    EXPECT_GT(b.allocations(), allocationsB + 5);  // text, program list, set map node, block, entries ...
    EXPECT_EQ(moved.get_allocator().resource(), &b);
    // Checks the innermost level: the new resource has to be handed down through program, set and
    // layout to the block, not just to the outer record.
    EXPECT_EQ(moved.programs.at(0).sets.at(3).layout.blocks.at(0).get_allocator().resource(), &b);
    EXPECT_EQ(moved.text, PmrString(200, 'x'));
    EXPECT_EQ(moved.programs.at(0).sets.at(3).layout.bindingMap.at(4), 0U);
    EXPECT_EQ(moved.programs.at(0).sets.at(3).layout.uniformBlocks.at(4).name, "QNCamera");
    EXPECT_EQ(moved.programs.at(0).sets.at(3).layout.blocks.at(0).entries.at(0).descriptorId, 4U);
    EXPECT_EQ(moved.programIndex.at(PmrString("prog")), 0U);
    EXPECT_EQ(moved.pipelineLayout.get(), layout.get());
    EXPECT_EQ(layout->getRefCount(), 2U);

    LayoutPhaseRecord copied(moved, PmrAllocator(&a));
    EXPECT_EQ(copied.get_allocator().resource(), &a);
    // The two blocks live on different resources, so this equality is about their values. The copy
    // leaves its source intact, hence three references: the local pointer, moved and copied.
    EXPECT_EQ(copied.programs.at(0).sets.at(3).layout.blocks.at(0), moved.programs.at(0).sets.at(3).layout.blocks.at(0));
    EXPECT_EQ(layout->getRefCount(), 3U);
  }
  EXPECT_EQ(a.liveBytes(), 0U);
  EXPECT_EQ(b.liveBytes(), 0U);
  EXPECT_EQ(layout->getRefCount(), 1U);

  {  // a whole loaded graph moved to another resource keeps every value
    LayoutGraphData graph{PmrAllocator(&a)};
    loadBlob(writeLayoutGraph(makeForwardLayoutGraph()), graph);
    LayoutGraphData other(std::move(graph), PmrAllocator(&b));
    // Read once the graph is on the second resource, as the baseline for the next move, which must
    // leave it unchanged even though both graph objects are then in scope.
    const size_t bBytes = b.liveBytes();
    EXPECT_GT(bBytes, 0U);
    EXPECT_EQ(other.numVertices(), 8U);
    EXPECT_EQ(locate(kNullVertex, "shadow", other), 4U);
    EXPECT_EQ(other.pathIndex.get_allocator().resource(), &b);
    LayoutGraphData same(std::move(other), PmrAllocator(&b));
    EXPECT_EQ(b.liveBytes(), bBytes);  // taken over, nothing rebuilt
    EXPECT_EQ(locate(4, "shadow-caster", same), 5U);
  }
  EXPECT_EQ(a.liveBytes(), 0U);
  EXPECT_EQ(b.liveBytes(), 0U);
  // By now the records have dropped their references. The layout is destroyed before its device,
  // and the local pointer, declared after the device, is also released before it.
  layout->destroy();
  device.destroy();
}

TEST(LayoutGraphModel, AddingVerticesLinksAndIndexesThem) {
  CountingResource r;
  LayoutGraphData g{PmrAllocator(&r)};
  const PmrAllocator alloc(&r);
  const uint32_t a = addLayoutVertex(LayoutStageRecord(alloc), "forward", 7, DescriptorSetMap(alloc), g);
  const uint32_t q = addLayoutVertex(LayoutPhaseRecord(alloc), "queue", -3, DescriptorSetMap(alloc), g, a);
  // A repeated name is accepted and gets its own vertex. Its handle index counts within the
  // stages, so vertex 2 is stage 1, the queue between them being a phase. The path index keeps the
  // first owner: "/forward" still leads to vertex 0.
  const uint32_t dup = addLayoutVertex(LayoutStageRecord(alloc), "forward", 0, DescriptorSetMap(alloc), g);
  EXPECT_EQ(a, 0U);
  EXPECT_EQ(q, 1U);
  EXPECT_EQ(dup, 2U);
  EXPECT_EQ(g.vertices[q].handle.kind, LayoutVertexKind::Phase);
  EXPECT_EQ(g.vertices[dup].handle.index, 1U);
  EXPECT_EQ(g.vertices[a].children, (PmrVector<uint32_t>{q}));
  EXPECT_EQ(g.vertices[q].parents, (PmrVector<uint32_t>{a}));
  EXPECT_EQ(g.vertexValues[q], -3);
  EXPECT_EQ(g.pathIndex.at(PmrString("/forward")), a);
  EXPECT_EQ(g.pathIndex.at(PmrString("/forward/queue")), q);
  // A parent that is not an earlier vertex is refused and changes nothing.
  EXPECT_THROW(addLayoutVertex(LayoutStageRecord(alloc), "x", 0, DescriptorSetMap(alloc), g, 3), std::out_of_range);
  // With three vertices present, the refused one would itself have been number 3, so parent 3 is
  // the lowest invalid id. Both sizes are checked because a vertex spans several lists, which must
  // stay in step.
  EXPECT_EQ(g.numVertices(), 3U);
  EXPECT_EQ(g.stages.size(), 2U);
}

TEST(LayoutPaths, BuiltAndCleaned) {
  CountingResource r;
  LayoutGraphData g{PmrAllocator(&r)};
  const PmrAllocator alloc(&r);
  const uint32_t s = addLayoutVertex(LayoutStageRecord(alloc), "s", 0, DescriptorSetMap(alloc), g);
  const uint32_t p = addLayoutVertex(LayoutPhaseRecord(alloc), "p", 0, DescriptorSetMap(alloc), g, s);
  const uint32_t e = addLayoutVertex(LayoutStageRecord(alloc), "", 0, DescriptorSetMap(alloc), g, s);

  // The parent and name are the input; the rest is the expected path before cleaning, after
  // cleaning, and the vertex found. As a parent, kNullVertex means the root; as a result, it means
  // nothing was found.
  struct Case {
    uint32_t parent;
    const char* name;
    const char* built;
    const char* cleaned;
    uint32_t located;
  };
  // Each ".." removes the segment before it: "/s/p/../../s" loses p, then s, and ends as "/s".
  // Climbing past the root empties the whole path, so "/../s" does not become "/s". Empty segments
  // are kept, which is why "/s/" finds the vertex with the empty name while "/s//" finds none.
  const Case cases[] = {
      {kNullVertex, "s", "/s", "/s", s},
      {s, "p", "/s/p", "/s/p", p},
      {p, "..", "/s/p/..", "/s", s},
      {p, "../../s", "/s/p/../../s", "/s", s},
      {kNullVertex, "../s", "/../s", "", kNullVertex},
      {s, ".", "/s/.", "/s", s},
      {s, "./p", "/s/./p", "/s/p", p},
      {kNullVertex, "s/./p", "/s/./p", "/s/p", p},
      {s, "p/./.", "/s/p/./.", "/s/p", p},
      {kNullVertex, ".", "/.", "", kNullVertex},
      {s, "a/../p", "/s/a/../p", "/s/p", p},
      {kNullVertex, "s/p/../../..", "/s/p/../../..", "", kNullVertex},
      {kNullVertex, "a//b", "/a//b", "/a//b", kNullVertex},
      {kNullVertex, "a/b/", "/a/b/", "/a/b/", kNullVertex},
      {s, "..p", "/s/..p", "p", kNullVertex},  // a segment that only begins with two dots climbs as well
      {e, "", "/s//", "/s//", kNullVertex},
      {s, "", "/s/", "/s/", e},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path;
    getLayoutPath(path, c.parent, c.name, std::strlen(c.name), g);
    EXPECT_EQ(path, c.built);
    // Cleaning edits the string in place, so the built form has to be compared first. The lookup
    // below starts again from the raw parent and name.
    cleanPath(path);
    EXPECT_EQ(path, c.cleaned);
    EXPECT_EQ(locate(c.parent, c.name, g), c.located);
  }
  // The old text must vanish, which shows that the path is replaced and not appended to. With
  // length 0 the "x" is ignored, leaving the parent's path and a slash.
  std::string path = "keep me";
  getLayoutPath(path, p, "x", 0, g);  // only the given length of the name is used
  EXPECT_EQ(path, "/s/p/");
}

}  // namespace
}  // namespace render
}  // namespace qn
