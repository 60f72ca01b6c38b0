// The layout-graph loader: number conversions, record order, keyed containers, paths, the kind error and
// the blobs that must fail before they drive anything (short blobs, counts and lengths beyond the bytes,
// parents that name no earlier vertex), and the text comparisons of the keyed containers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "LayoutGraphWriter.h"
#include "RenderGraphSupport.h"
#include "renderer/pipeline/custom/LayoutGraphPaths.h"

namespace qn {
namespace render {
namespace {

using namespace ::qn::test;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The parent is a double because blob numbers are written as doubles, so a test can also give
// values no vertex number could hold. The default, 4294967295, is the greatest uint32_t and means
// that the vertex has no parent.
VertexDesc stageVertex(const std::string& name, double parent = 4294967295.0) {
  VertexDesc v;
  v.kind = 0;
  v.parent = parent;
  v.name = name;
  return v;
}

// A phase here must be given its parent: the number of a vertex already in the blob, or 4294967295
// for a phase that stands at the root.
VertexDesc phaseVertex(const std::string& name, double parent) {
  VertexDesc v;
  v.kind = 1;
  v.parent = parent;
  v.name = name;
  return v;
}

// A graph together with the counting resource it allocates from. The resource is declared first,
// so it is built before the graph and destroyed after it; the other order would let the graph free
// memory through a dead resource.
struct Loaded {
  CountingResource resource;
  LayoutGraphData graph{PmrAllocator(&resource)};
};

TEST(LayoutGraphLoader, NumberConversionsFollowTheExactRules) {
  struct Case {
    double in;
    uint32_t u32;
    int32_t i32;
  };
  const Case cases[] = {
      {0.0, 0, 0},
      {-1.0, 0, -1},
      {-0.5, 0, 0},
      {2.9, 2, 2},
      {-2.9, 0, -2},
      {kNaN, 0, 0},
      {-kNaN, 0, 0},
      {4294967295.0, 4294967295U, 2147483647},
      {4294967295.9, 4294967295U, 2147483647},
      {4294967296.0, 4294967295U, 2147483647},
      {1e300, 4294967295U, 2147483647},
      {kInf, 4294967295U, 2147483647},
      {-kInf, 0, std::numeric_limits<int32_t>::min()},
      {2147483647.5, 2147483647U, 2147483647},
      {-2147483648.0, 0, std::numeric_limits<int32_t>::min()},
      {-2147483649.0, 0, std::numeric_limits<int32_t>::min()},
      {-1e300, 0, std::numeric_limits<int32_t>::min()},
      {123456.75, 123456, 123456},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(toLayoutU32(c.in), c.u32);
    EXPECT_EQ(toLayoutI32(c.in), c.i32);

    // The same values through the blob: the vertex value is an i32 field, a set's slot a u32 field.
    LayoutGraphDesc desc;
    // The name is a single character because the offset worked out below counts on it: a longer
    // name would move the slot further back.
    VertexDesc v = stageVertex("s");
    v.value = c.in;
    DescriptorSetDesc set;
    set.level = 0;
    v.sets.push_back(set);
    desc.vertices.push_back(v);
    BlobWriter w;
    std::string blob = writeLayoutGraph(desc);
    // Patch the slot number (right after the level of the only set) to the case's value.
    const size_t slotOffset = 4 * 8 /*header*/ + 8 + 8 + (8 + 1) /*kind, parent, name*/ + 8 /*value*/ + 8 /*count*/ + 8;
    // The writer is still empty here, so its bytes are just this one number. Eight bytes replace
    // eight, which leaves everything after the slot where it was. With the one-letter name the
    // offset comes to 32 + 25 + 8 + 8 + 8 = 81.
    w.number(c.in);
    blob.replace(slotOffset, 8, w.bytes());
    Loaded l;
    ASSERT_EQ(tryLoad(blob, l.graph), "");
    // The one input goes through both conversions in a single load: -1.0 must come back as -1 from
    // the vertex value and as 0 from the slot.
    EXPECT_EQ(l.graph.vertexValues.at(0), c.i32);
    EXPECT_EQ(l.graph.vertexSets.at(0).at(0).layout.slot, c.u32);
  }
  // Lengths follow the same rules with a 64-bit range: 1e30 lies above the greatest uint64_t
  // (about 1.8e19) and clamps to it, so an absurd length stays absurd instead of wrapping to a
  // small one.
  EXPECT_EQ(toLayoutLength(-3.0), 0U);
  EXPECT_EQ(toLayoutLength(kNaN), 0U);
  EXPECT_EQ(toLayoutLength(7.99), 7U);
  EXPECT_EQ(toLayoutLength(1e30), std::numeric_limits<uint64_t>::max());
}

// The kind goes through the unsigned conversion before it is compared, so -1 and 1.9 are accepted
// as 0 and 1, while 2 is neither a stage nor a phase. The load stops there, and the two vertices
// before it stay complete, with their paths and their parent link.
TEST(LayoutGraphLoader, KindsAreConvertedAndABadKindFailsAfterItsSetsLeavingEarlierVertices) {
  LayoutGraphDesc desc;
  VertexDesc a = stageVertex("a");
  a.kind = -1;  // read as 0: a stage
  desc.vertices.push_back(a);
  VertexDesc b = phaseVertex("b", 0);
  b.kind = 1.9;  // read as 1: a phase
  b.text = "text of b";
  desc.vertices.push_back(b);
  VertexDesc bad = stageVertex("bad");
  bad.kind = 2;
  DescriptorSetDesc set;
  set.level = 1;
  bad.sets.push_back(set);
  desc.vertices.push_back(bad);
  // This vertex and the descriptor names come after the bad kind in the blob, so neither may show
  // up in the graph.
  desc.vertices.push_back(stageVertex("after"));
  desc.descriptorNames = {"never read"};

  Loaded l;
  EXPECT_EQ(tryLoad(writeLayoutGraph(desc), l.graph), "load graph failed");
  ASSERT_EQ(l.graph.numVertices(), 2U);
  EXPECT_EQ(l.graph.vertices[0].handle.kind, LayoutVertexKind::Stage);
  EXPECT_EQ(l.graph.vertices[1].handle.kind, LayoutVertexKind::Phase);
  EXPECT_EQ(l.graph.phases.at(0).text, "text of b");
  // Adding b also entered it among the children of its parent, vertex 0.
  EXPECT_EQ(l.graph.vertices[0].children, (PmrVector<uint32_t>{1}));
  EXPECT_EQ(l.graph.pathIndex.size(), 2U);
  EXPECT_EQ(l.graph.pathIndex.count(std::string_view("/a/b")), 1U);
  EXPECT_TRUE(l.graph.descriptorNames.empty());
  // The arrays kept per vertex must stay equally long after a failure too, since they are indexed
  // by the same vertex number.
  EXPECT_EQ(l.graph.names.size(), l.graph.vertexSets.size());
}

// Each container gets one key twice with different values, and the value that came first in the
// blob must be the one found. A container that overwrote on insert would return the second: 2
// instead of 1 for stage table key 7.
TEST(LayoutGraphLoader, FirstEntryOfADuplicateKeyStaysInEveryKeyedContainer) {
  LayoutGraphDesc desc;
  VertexDesc s = stageVertex("s");
  s.stageTable = {{7, 1}, {7, 2}};
  DescriptorSetDesc first;
  first.level = 0;
  first.layout.slot = 1;
  DescriptorSetDesc second;
  second.level = 0;
  second.layout.slot = 2;
  s.sets = {first, second};
  desc.vertices.push_back(s);
  VertexDesc p = phaseVertex("p", 0);
  // Two programs are needed so that both indices, 0 and 1, name an existing one. With a single
  // program the entry with index 1 would fail the load before the duplicate rule could be seen.
  p.programs = {{}, {}};
  p.programIndex = {{"prog", 0}, {"prog", 1}};
  desc.vertices.push_back(p);
  desc.descriptorIndex = {{"x", 1}, {"x", 2}};
  desc.constantIndex = {{"c", 3}, {"c", 4}};
  desc.shaderNameIndex = {{"sh", 5}, {"sh", 6}};

  Loaded l;
  ASSERT_EQ(tryLoad(writeLayoutGraph(desc), l.graph), "");
  EXPECT_EQ(l.graph.stages.at(0).stageTable.at(7), 1U);
  EXPECT_EQ(l.graph.vertexSets.at(0).size(), 1U);
  EXPECT_EQ(l.graph.vertexSets.at(0).at(0).layout.slot, 1U);
  EXPECT_EQ(l.graph.phases.at(0).programIndex.at(PmrString("prog")), 0U);
  EXPECT_EQ(l.graph.descriptorIndex.at(PmrString("x")), 1U);
  EXPECT_EQ(l.graph.constantIndex.at(PmrString("c")), 3U);
  EXPECT_EQ(l.graph.shaderNameIndex.at(PmrString("sh")), 5U);
}

// Blobs normally list binding ids and uniform-block keys in order (read in one piece); any other order, and
// repeated ids, must give the same map as inserting them one by one with the first of a repeated id kept.
TEST(LayoutGraphLoader, BindingMapsAndUniformBlocksInAnyOrderKeepTheFirstOfEachId) {
  using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;
  // The pairs in the order they are written, and the pairs the map must then hold, in ascending
  // order of id.
  struct Case {
    const char* what;
    Pairs blob;
    Pairs expected;
  };
  // The last two cases begin in one order and break it later: 5, 1, 5 must drop the pair (5, 51),
  // and the 3 that comes after 9 must still land between 1 and 4.
  const Case cases[] = {
      {"empty", {}, {}},
      {"ordered", {{1, 10}, {2, 20}, {7, 70}}, {{1, 10}, {2, 20}, {7, 70}}},
      {"reversed", {{7, 70}, {2, 20}, {1, 10}}, {{1, 10}, {2, 20}, {7, 70}}},
      {"repeated after its first", {{1, 10}, {2, 20}, {2, 21}, {3, 30}}, {{1, 10}, {2, 20}, {3, 30}}},
      {"repeated out of order", {{5, 50}, {1, 10}, {5, 51}}, {{1, 10}, {5, 50}}},
      {"ordered, then one lower", {{1, 10}, {4, 40}, {9, 90}, {3, 30}}, {{1, 10}, {3, 30}, {4, 40}, {9, 90}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LayoutGraphDesc desc;
    VertexDesc s = stageVertex("s");
    DescriptorSetDesc set;
    set.layout.bindingMap = c.blob;
    // The same keys as uniform blocks, each telling its value by its binding and its one member's count.
    for (const auto& [key, value] : c.blob) {
      // Name, binding and member count are all derived from the value, so a block put together
      // from two entries would be noticed. For the key 2 given with 20 and 21, the surviving block
      // must be "block20" with binding 20 and a member count of 20.
      UniformBlockDesc ub;
      ub.key = key;
      ub.binding = value;
      ub.name = "block" + std::to_string(value);
      // The member name is too long for a string's inline buffer, so the strings own heap memory
      // while blocks are put in order or dropped.
      ub.members = {{"member_of_a_name_past_short_strings" + std::to_string(value), 5, value}};
      set.layout.uniformBlocks.push_back(ub);
    }
    s.sets = {set};
    desc.vertices.push_back(s);
    Loaded l;
    ASSERT_EQ(tryLoad(writeLayoutGraph(desc), l.graph), "");
    const SetLayoutRecord& layout = l.graph.vertexSets.at(0).at(0).layout;
    // Iterating the map yields ascending ids, so comparing the sequences checks the order as well
    // as the contents.
    Pairs got(layout.bindingMap.begin(), layout.bindingMap.end());
    EXPECT_EQ(got, c.expected);
    Pairs blocks;
    for (const auto& [key, block] : layout.uniformBlocks) {
      blocks.emplace_back(key, block.binding);
      EXPECT_EQ(block.name, "block" + std::to_string(block.binding));
      ASSERT_EQ(block.members.size(), 1U);
      EXPECT_EQ(block.members[0].name, "member_of_a_name_past_short_strings" + std::to_string(block.binding));
      EXPECT_EQ(block.members[0].count, block.binding);
    }
    EXPECT_EQ(blocks, c.expected);
  }
}

// Name tables are sorted by name with ties kept in blob order, so whatever the order, the first entry of a
// repeated name wins, as with inserting them one by one; a table that already holds names (a second blob
// loaded into the same graph) keeps its own entries.
TEST(LayoutGraphLoader, NameTablesInAnyOrderKeepTheFirstOfEachName) {
  // Two loads into one graph: blob gives expected, then second is loaded on top and gives
  // afterSecond. Names already present win over the second blob, and a name repeated within the
  // second blob again keeps its first value.
  struct Case {
    const char* what;
    NameTable blob;
    NameTable expected;
    NameTable second;
    NameTable afterSecond;
  };
  // In the reversed case the second blob brings b = 9 and d = 4: b stays 2 and d is added. In the
  // next case z comes as 9 and then 10, and 9 stays. Prefixes order the shorter name first, so
  // shared_1 comes before shared_10, and that before shared_2.
  const Case cases[] = {
      {"empty", {}, {}, {{"a", 1}}, {{"a", 1}}},
      {"ordered", {{"a", 1}, {"b", 2}, {"c", 3}}, {{"a", 1}, {"b", 2}, {"c", 3}}, {}, {{"a", 1}, {"b", 2}, {"c", 3}}},
      {"reversed", {{"c", 3}, {"b", 2}, {"a", 1}}, {{"a", 1}, {"b", 2}, {"c", 3}}, {{"b", 9}, {"d", 4}},
       {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}}},
      {"repeated apart, out of order",
       {{"x", 1}, {"a", 7}, {"m", 5}, {"x", 2}, {"a", 8}, {"x", 3}},
       {{"a", 7}, {"m", 5}, {"x", 1}},
       {{"z", 9}, {"m", 6}, {"b", 4}, {"z", 10}},
       {{"a", 7}, {"b", 4}, {"m", 5}, {"x", 1}, {"z", 9}}},
      {"prefixes and long names",
       {{"shared_10", 10}, {"shared_1", 1}, {"shared_2", 2}, {"a_name_longer_than_any_short_string_buffer", 4},
        {"shared_1", 11}, {"a_name_longer_than_any_short_string_buffer", 5}},
       {{"a_name_longer_than_any_short_string_buffer", 4}, {"shared_1", 1}, {"shared_10", 10}, {"shared_2", 2}},
       {{"shared_", 0}},
       {{"a_name_longer_than_any_short_string_buffer", 4}, {"shared_", 0}, {"shared_1", 1}, {"shared_10", 10},
        {"shared_2", 2}}},
  };
  // Enough entries that the sort leaves insertion sort: 23 names, each repeated, scattered.
  NameTable many;
  // The reference result: emplace does nothing when the name is already there, so the map holds
  // the first value of each name, sorted byte by byte like the loader's tables.
  std::map<std::string, uint32_t> firstOfEach;
  for (uint32_t i = 0; i < 92; ++i) {
    // 7 and 23 have no common factor, so i = 0 to 22 gives each of the 23 names once, in the
    // scattered order n0, n7, n14, n21, n5 and so on. The 92 entries go round four times, and only
    // the values below 23 survive.
    const std::string name = "n" + std::to_string(i * 7 % 23);
    many.emplace_back(name, i);
    firstOfEach.emplace(name, i);
  }
  const NameTable manyExpected(firstOfEach.begin(), firstOfEach.end());
  // Copies a table into plain strings and numbers in its own iteration order, so that a table out
  // of order compares unequal even when it has the right entries.
  const auto entries = [](const PmrFlatStringMap<uint32_t>& table) {
    NameTable out;
    for (const auto& [name, value] : table) out.emplace_back(std::string(name.data(), name.size()), value);
    return out;
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // Loading the same blob a second time must change nothing, as every name is already there with
  // its first value.
  all.push_back({"many, repeated and scattered", many, manyExpected, many, manyExpected});
  for (const Case& c : all) {
    SCOPED_TRACE(c.what);
    LayoutGraphDesc desc;
    // The same pairs go into all three name tables, so each of them is held to the same rules.
    desc.descriptorIndex = c.blob;
    desc.constantIndex = c.blob;
    desc.shaderNameIndex = c.blob;
    Loaded l;
    ASSERT_EQ(tryLoad(writeLayoutGraph(desc), l.graph), "");
    EXPECT_EQ(entries(l.graph.descriptorIndex), c.expected);
    EXPECT_EQ(entries(l.graph.constantIndex), c.expected);
    EXPECT_EQ(entries(l.graph.shaderNameIndex), c.expected);
    for (const auto& [name, value] : l.graph.descriptorIndex) {
      // The keys kept must allocate from the graph's own resource. A key still tied to another
      // one, such as a resource used only while reading, could outlive the memory it points to.
      EXPECT_EQ(name.get_allocator().resource(), &l.resource);
    }

    // This blob has no vertices, so the second load touches only the name tables.
    LayoutGraphDesc more;
    more.descriptorIndex = c.second;
    more.constantIndex = c.second;
    more.shaderNameIndex = c.second;
    ASSERT_EQ(tryLoad(writeLayoutGraph(more), l.graph), "");
    EXPECT_EQ(entries(l.graph.descriptorIndex), c.afterSecond);
    EXPECT_EQ(entries(l.graph.constantIndex), c.afterSecond);
    EXPECT_EQ(entries(l.graph.shaderNameIndex), c.afterSecond);
  }
}

// The two orders that a wrong signedness would break. Read as unsigned, the levels -1 and
// -2147483648 would both become 0 and fall together with the real 0; compared as signed chars, the
// name starting with byte 0xC3 would come before "B" instead of last.
TEST(LayoutGraphLoader, LevelsSortAsSignedNumbersAndNamesByteWise) {
  LayoutGraphDesc desc;
  VertexDesc s = stageVertex("s");
  for (double level : {1.0, -1.0, 0.0, 2147483647.0, -2147483648.0}) {
    DescriptorSetDesc set;
    set.level = level;
    s.sets.push_back(set);
  }
  desc.vertices.push_back(s);
  desc.constantIndex = {{"b", 0}, {"\xC3\xA9", 1}, {"ab", 2}, {"a", 3}, {"B", 4}};

  Loaded l;
  ASSERT_EQ(tryLoad(writeLayoutGraph(desc), l.graph), "");
  std::vector<int32_t> levels;
  for (const auto& [level, set] : l.graph.vertexSets[0]) levels.push_back(level);
  EXPECT_EQ(levels, (std::vector<int32_t>{std::numeric_limits<int32_t>::min(), -1, 0, 1, 2147483647}));
  std::vector<std::string> names;
  for (const auto& [name, id] : l.graph.constantIndex) names.emplace_back(name.c_str());
  EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "ab", "b", "\xC3\xA9"}));
}

// A path is the names from the root down, each after a slash, so an empty name still adds its
// slash: the unnamed root is "/" and the unnamed child of deferred is "/deferred/".
TEST(LayoutGraphLoader, PathsHeadersAndPayloadCountsFollowTheBlob) {
  LayoutGraphDesc desc;
  desc.ignored = kNaN;   // carried, never used
  desc.stageCount = 0;   // only reserves: three stages still load
  // A count far above the two phases in the blob must not make the load fail.
  desc.phaseCount = 1e12;
  desc.vertices = {stageVertex("forward"), phaseVertex("queue", 0), stageVertex("forward"), stageVertex("")};
  desc.vertices.push_back(stageVertex("deferred"));
  desc.vertices.push_back(phaseVertex("", 4));

  Loaded l;
  ASSERT_EQ(tryLoad(writeLayoutGraph(desc), l.graph), "");
  ASSERT_EQ(l.graph.numVertices(), 6U);
  // Vertices 0, 2, 3 and 4 are the stages; the header's count of 0 has no say in it.
  EXPECT_EQ(l.graph.stages.size(), 4U);
  EXPECT_EQ(l.graph.pathIndex.at(PmrString("/forward")), 0U);  // the duplicate keeps the first vertex
  EXPECT_EQ(l.graph.pathIndex.at(PmrString("/forward/queue")), 1U);
  EXPECT_EQ(l.graph.pathIndex.at(PmrString("/")), 3U);
  EXPECT_EQ(l.graph.pathIndex.at(PmrString("/deferred/")), 5U);
  // Six vertices give five paths, because vertices 0 and 2 share "/forward".
  EXPECT_EQ(l.graph.pathIndex.size(), 5U);
  // The path is built from the vertex's own name and parents, so vertex 2 still reports "/forward"
  // although the index leads to vertex 0 for it.
  EXPECT_EQ(getVertexPath(2, l.graph), "/forward");
  EXPECT_EQ(getVertexPath(1, l.graph, "pre"), "pre/forward/queue");
  // The last argument is the vertex at which the climb stops, its own name left out: stopping at 0
  // leaves only "/queue" after the prefix, and stopping at the vertex itself leaves the prefix
  // alone.
  EXPECT_EQ(getVertexPath(1, l.graph, "pre", 0), "pre/queue");
  EXPECT_EQ(getVertexPath(1, l.graph, "pre", 1), "pre");
  // A handle's index counts within its kind, not over all vertices: vertex 3 is the third stage
  // after 0 and 2, and vertex 5 the second phase after 1.
  EXPECT_EQ(l.graph.vertices[3].handle.index, 2U);
  EXPECT_EQ(l.graph.vertices[5].handle.index, 1U);
}

// The tables follow the vertices in the blob and do not depend on them. The empty string is an
// ordinary key here, and the nested layouts keep the first of a repeated key at each depth.
TEST(LayoutGraphLoader, AnEmptyGraphStillReadsItsTables) {
  LayoutGraphDesc desc;
  desc.descriptorNames = {"", "qn_shadowMap"};
  desc.descriptorIndex = {{"qn_shadowMap", 1}, {"", 0}};
  desc.constantIndex = {{"qn_matView", 0}};
  desc.shaderNameIndex = {{"shader", 0}};
  ProgramLayoutDesc record;
  SetLayoutDesc layout;
  layout.capacity = 3;
  // Level 1 comes twice: the layout with capacity 3 must stay and the default one be dropped,
  // which leaves two entries with -1 in front.
  record.setLayouts = {{1, layout}, {-1, layout}, {1, SetLayoutDesc{}}};
  // Key 2 is given as 3 and then as 9, so the table ends as 1 -> 4, 2 -> 3.
  record.levelTables = {{0, {{2, 3}, {1, 4}, {2, 9}}}};
  desc.namedLayouts = {{"outer", {{"inner", {record, ProgramLayoutDesc{}}}}}};

  std::string blob = writeLayoutGraph(desc);
  blob += "trailing bytes are never read";
  Loaded l;
  ASSERT_EQ(tryLoad(blob, l.graph), "");
  EXPECT_EQ(l.graph.numVertices(), 0U);
  EXPECT_EQ(l.graph.descriptorNames.size(), 2U);
  EXPECT_EQ(l.graph.descriptorIndex.at(PmrString("")), 0U);
  EXPECT_EQ(l.graph.shaderNameIndex.at(PmrString("shader")), 0U);
  const auto& records = l.graph.namedLayouts.at(PmrString("outer")).at(PmrString("inner"));
  ASSERT_EQ(records.size(), 2U);
  ASSERT_EQ(records[0].setLayouts.size(), 2U);
  EXPECT_EQ(records[0].setLayouts.begin()->first, -1);
  EXPECT_EQ(records[0].setLayouts.at(1).capacity, 3U);
  const auto& table = records[0].levelTables.at(0);
  ASSERT_EQ(table.size(), 2U);
  EXPECT_EQ(table.at(1), 4U);
  EXPECT_EQ(table.at(2), 3U);
  // The second record is empty but still takes its place in the list, so positions in the list
  // match the blob.
  EXPECT_TRUE(records[1].setLayouts.empty());
}

// A realistic graph written and read back: every field lands where the writer put it.
TEST(LayoutGraphLoader, ForwardLayoutGraphReadsBackField_by_field) {
  const LayoutGraphDesc desc = makeForwardLayoutGraph();
  Loaded l;
  ASSERT_EQ(tryLoad(writeLayoutGraph(desc), l.graph), "");
  const LayoutGraphData& g = l.graph;
  ASSERT_EQ(g.numVertices(), desc.vertices.size());
  for (uint32_t v = 0; v < g.numVertices(); ++v) {
    const VertexDesc& d = desc.vertices[v];
    SCOPED_TRACE(d.name);
    EXPECT_EQ(toView(g.names[v]), d.name);
    EXPECT_EQ(g.vertices[v].handle.kind, d.kind == 0 ? LayoutVertexKind::Stage : LayoutVertexKind::Phase);
    // The sizes are asserted before the contents: the loops below index by the description's
    // counts and would run past shorter containers.
    ASSERT_EQ(g.vertexSets[v].size(), d.sets.size());
    for (const auto& set : d.sets) {
      // Sets are looked up by level, since the loaded map is sorted and need not follow the order
      // of the description.
      const DescriptorSetRecord& r = g.vertexSets[v].at(static_cast<int32_t>(set.level));
      EXPECT_EQ(r.layout.slot, set.layout.slot);
      EXPECT_EQ(r.layout.capacity, set.layout.capacity);
      EXPECT_EQ(r.layout.uniformBufferCount, set.layout.uniformBufferCount);
      EXPECT_EQ(r.layout.samplerTextureCount, set.layout.samplerTextureCount);
      ASSERT_EQ(r.layout.blocks.size(), set.layout.blocks.size());
      for (size_t b = 0; b < set.layout.blocks.size(); ++b) {
        const auto& rb = r.layout.blocks[b];
        const auto& db = set.layout.blocks[b];
        EXPECT_EQ(rb.typeOrder, db.typeOrder);
        EXPECT_EQ(rb.visibility, db.visibility);
        EXPECT_EQ(rb.offset, db.offset);
        EXPECT_EQ(rb.capacity, db.capacity);
        ASSERT_EQ(rb.entries.size(), db.entries.size());
        for (size_t e = 0; e < db.entries.size(); ++e) {
          EXPECT_EQ(rb.entries[e].descriptorId, db.entries[e].descriptorId);
          EXPECT_EQ(static_cast<uint32_t>(rb.entries[e].type), db.entries[e].type);
          EXPECT_EQ(rb.entries[e].count, db.entries[e].count);
        }
      }
      ASSERT_EQ(r.layout.uniformBlocks.size(), set.layout.uniformBlocks.size());
      for (const auto& ub : set.layout.uniformBlocks) {
        const gfx::UniformBlock& block = r.layout.uniformBlocks.at(ub.key);
        EXPECT_EQ(block.name, ub.name);
        EXPECT_EQ(block.set, ub.set);
        EXPECT_EQ(block.binding, ub.binding);
        EXPECT_EQ(block.count, ub.count);
        EXPECT_EQ(block.flattened, 0U);
        ASSERT_EQ(block.members.size(), ub.members.size());
        for (size_t m = 0; m < ub.members.size(); ++m) {
          EXPECT_EQ(block.members[m].name, ub.members[m].name);
          EXPECT_EQ(static_cast<uint32_t>(block.members[m].type), ub.members[m].type);
          EXPECT_EQ(block.members[m].count, ub.members[m].count);
        }
      }
      ASSERT_EQ(r.layout.bindingMap.size(), set.layout.bindingMap.size());
      for (const auto& [id, binding] : set.layout.bindingMap) EXPECT_EQ(r.layout.bindingMap.at(id), binding);
      ASSERT_EQ(r.layoutInfo.bindings.size(), set.bindings.size());
      for (size_t b = 0; b < set.bindings.size(); ++b) {
        EXPECT_EQ(r.layoutInfo.bindings[b].binding, set.bindings[b].binding);
        EXPECT_EQ(static_cast<uint32_t>(r.layoutInfo.bindings[b].descriptorType), set.bindings[b].descriptorType);
        EXPECT_EQ(r.layoutInfo.bindings[b].count, set.bindings[b].count);
        EXPECT_EQ(static_cast<uint32_t>(r.layoutInfo.bindings[b].stageFlags), set.bindings[b].stageFlags);
        EXPECT_TRUE(r.layoutInfo.bindings[b].immutableSamplers.empty());
      }
      // Loading fills in data only; the pointers to the descriptor set layout and the set stay
      // null.
      EXPECT_EQ(r.descriptorSetLayout, nullptr);
      EXPECT_EQ(r.descriptorSet, nullptr);
    }
    if (d.kind == 1) {
      // Phase records are numbered among phases, so they are reached through the handle's index.
      // The vertex number would pick the wrong record as soon as a stage comes before the phase.
      const LayoutPhaseRecord& phase = g.phases.at(g.vertices[v].handle.index);
      EXPECT_EQ(toView(phase.text), d.text);
      EXPECT_EQ(phase.programs.size(), d.programs.size());
      for (const auto& [name, index] : d.programIndex) EXPECT_EQ(phase.programIndex.at(PmrString(name.c_str())), index);
      EXPECT_EQ(phase.pipelineLayout, nullptr);
    }
  }
  EXPECT_EQ(g.descriptorNames.size(), desc.descriptorNames.size());
  for (const auto& [name, id] : desc.descriptorIndex) {
    EXPECT_EQ(g.descriptorIndex.at(PmrString(name.c_str())), id);
    // The two descriptor tables must be inverse to each other: the name leads to an id, and the id
    // leads back to the same name.
    EXPECT_EQ(toView(g.descriptorNames.at(id)), name);
  }
  EXPECT_EQ(g.constantIndex.size(), desc.constantIndex.size());
  EXPECT_TRUE(g.macroHeader.empty());
  // A lookup goes by parent and name; kNullVertex as the parent searches the roots. The name
  // "default" exists twice, as root 0 and as vertex 7 under vertex 6, so only the parent tells
  // them apart. A name that is not found gives kNullVertex.
  EXPECT_EQ(locate(kNullVertex, "default", g), 0U);
  EXPECT_EQ(locate(0, "forward-add", g), 2U);
  EXPECT_EQ(locate(locate(kNullVertex, "shadow", g), "shadow-caster", g), 5U);
  EXPECT_EQ(locate(6, "default", g), 7U);
  EXPECT_EQ(locate(kNullVertex, "missing", g), kNullVertex);
  // Everything of the graph lives on its resource.
  EXPECT_GT(l.resource.liveBytes(), 0U);
}

// ---- blobs that must fail before they drive anything ----

TEST(LayoutGraphLoader, EveryShortenedBlobFailsCleanly) {
  const std::string blob = writeLayoutGraph(makeForwardLayoutGraph());
  // Every prefix that cuts a value short, or leaves out a record the graph still announces, fails with the
  // load error; none reads past the end.
  for (size_t size = 0; size < blob.size(); size += (size < 512 ? 1 : 37)) {
    // The first 512 lengths are tried one by one, later ones in steps of 37. As 37 is odd, the
    // cuts go through every remainder modulo 8 instead of hitting the same byte of each number.
    SCOPED_TRACE(size);
    Loaded l;
    EXPECT_EQ(tryLoad(blob.substr(0, size), l.graph), "load graph failed");
    // A vertex that was cut off must not leave a name or a set map behind: the per-vertex arrays
    // end at the last vertex that was completed.
    EXPECT_EQ(l.graph.names.size(), l.graph.numVertices());
    EXPECT_EQ(l.graph.vertexSets.size(), l.graph.numVertices());
  }
}

// Each blob announces far more than it holds at one particular place. The load must compare the
// number with the bytes left before it allocates, as a reserve for 4e9 vertices could exhaust
// memory long before the missing bytes are noticed.
TEST(LayoutGraphLoader, CountsAndLengthsBeyondTheBytesLeftFailBeforeAnythingIsReserved) {
  struct Case {
    const char* what;
    std::string blob;
  };
  // Writes the four header numbers with the given vertex count first and zeros for the rest, and
  // hands back the writer so that each case can go on from there.
  auto header = [](double vertices) {
    BlobWriter w;
    w.number(vertices);
    w.number(0);
    w.number(0);
    w.number(0);
    return w;
  };
  std::vector<Case> cases;
  {
    BlobWriter w = header(4e9);
    cases.push_back({"vertex count", w.take()});
  }
  {
    BlobWriter w = header(1);
    w.number(0);
    w.number(4294967295.0);
    // Announces 1e18 bytes but writes only three.
    w.stringWithLength(1e18, "abc");
    cases.push_back({"name length", w.take()});
  }
  {
    BlobWriter w = header(1);
    w.number(0);
    w.number(4294967295.0);
    w.string("s");
    w.number(0);
    w.number(3e9);  // set count
    cases.push_back({"set count", w.take()});
  }
  {
    BlobWriter w = header(0);
    w.number(2e9);  // descriptor names
    // Sixteen zeros would read as sixteen empty names, so the start of the list looks valid. Only
    // comparing the count with the bytes left catches it before room for 2e9 names is made.
    for (int i = 0; i < 16; ++i) w.number(0);
    cases.push_back({"descriptor name count", w.take()});
  }
  {
    BlobWriter w = header(0);
    w.number(0);
    w.number(1);
    // An infinite length converts to the greatest uint64_t. A check that added it to a position
    // would wrap around and let it pass; comparing it with the bytes left does not.
    w.stringWithLength(kInf, "x");
    cases.push_back({"table key length", w.take()});
  }
  {
    BlobWriter w = header(1);
    w.number(0);
    w.number(4294967295.0);
    w.string("s");
    w.number(0);
    w.number(1);  // one set
    w.number(0);  // level
    // The four numbers between the set's level and its block count, the slot first.
    for (int i = 0; i < 4; ++i) w.number(0);
    w.number(1e9);  // blocks
    cases.push_back({"block count", w.take()});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Loaded l;
    EXPECT_EQ(tryLoad(c.blob, l.graph), "load graph failed");
    // Measured while the failed graph is still alive. The bound is not zero because what was read
    // before the bad count may remain, but a reserve for any of these counts would go far beyond
    // it.
    EXPECT_LT(l.resource.liveBytes(), 4096U);
  }
}

// The child is vertex 1, so only 0 is an earlier vertex; 1 is itself, 2 comes later and 77 does
// not exist. Because parents always have a smaller number, a climb towards the root must end and
// cannot go round in circles.
TEST(LayoutGraphLoader, ParentsMustNameAnEarlierVertex) {
  struct Case {
    double parent;
    const char* expected;
  };
  const Case cases[] = {{0, ""}, {1, "load graph failed"}, {2, "load graph failed"}, {77, "load graph failed"},
                        {4294967295.0, ""}, {-1, ""} /* read as 0 */, {1e20, ""} /* read as no parent */};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parent);
    LayoutGraphDesc desc;
    desc.vertices = {stageVertex("root"), phaseVertex("child", c.parent), stageVertex("later")};
    Loaded l;
    EXPECT_EQ(tryLoad(writeLayoutGraph(desc), l.graph), c.expected);
    // On failure the root stays alone and without children: the refused child must not have been
    // linked to anything first.
    if (*c.expected != '\0') {
      EXPECT_EQ(l.graph.numVertices(), 1U);
      EXPECT_TRUE(l.graph.vertices[0].children.empty());
    } else {
      EXPECT_EQ(l.graph.numVertices(), 3U);
    }
  }
}

// The phase has one program, so index 0 is the only valid one. Index 1 fails the whole vertex, and
// the phase is not left in the graph, though the stage before it is.
TEST(LayoutGraphLoader, ProgramIndicesMustNameAProgramOfTheirPhase) {
  LayoutGraphDesc desc;
  VertexDesc p = phaseVertex("p", 4294967295.0);
  p.programs = {{}};
  p.programIndex = {{"ok", 0}, {"beyond", 1}};
  desc.vertices = {stageVertex("s"), p};
  Loaded l;
  EXPECT_EQ(tryLoad(writeLayoutGraph(desc), l.graph), "load graph failed");
  EXPECT_EQ(l.graph.numVertices(), 1U);
}

TEST(LayoutGraphLoader, ArchiveReadsPrimitivesAndStopsAtTheEnd) {
  BlobWriter w;
  w.boolean(true);
  w.boolean(false);
  w.number(-12.5);
  w.string("");
  w.string("abc");
  std::istringstream stream(w.bytes(), std::ios::in | std::ios::binary);
  CountingResource scratch;
  BinaryInputArchive ar(stream, &scratch);
  EXPECT_EQ(ar.scratchResource(), &scratch);
  EXPECT_EQ(ar.remaining(), w.bytes().size());
  EXPECT_TRUE(ar.readBool());
  EXPECT_FALSE(ar.readBool());
  EXPECT_EQ(ar.readNumber(), -12.5);
  EXPECT_EQ(ar.readString(), "");
  // What is left is the string "abc": eight bytes of length and three of text.
  EXPECT_EQ(ar.remaining(), 11U);
  EXPECT_EQ(ar.readString(), "abc");
  EXPECT_EQ(ar.remaining(), 0U);
  // With no byte left, either kind of read throws instead of returning a default value, and the
  // first failure does not change how the second one behaves.
  EXPECT_THROW(ar.readBool(), std::runtime_error);
  EXPECT_THROW(ar.readNumber(), std::runtime_error);
}

// A stream buffer with no get area: every byte comes through underflow and uflow, one at a time.
class UnbufferedSource : public std::streambuf {
 public:
  // Only a reference to the bytes is kept, so the string must outlive the source.
  explicit UnbufferedSource(const std::string& bytes) : _bytes(bytes) {}

 protected:
  // Looks at the current byte without moving on, as the stream buffer contract asks. The
  // conversion by to_int_type keeps a byte 0xFF apart from the end-of-file value.
  int_type underflow() override { return _at < _bytes.size() ? traits_type::to_int_type(_bytes[_at]) : traits_type::eof(); }
  // Returns the byte and steps past it. It has to be overridden as well, because the standard
  // version takes the byte from the get area after calling underflow, and there is none here.
  int_type uflow() override {
    return _at < _bytes.size() ? traits_type::to_int_type(_bytes[_at++]) : traits_type::eof();
  }

 private:
  const std::string& _bytes;
  size_t _at{0};
};

// The archive reads a memory stream's bytes in place, a stream buffer without a get area through blocks of
// its own: the same graph either way, and a blob cut short fails the same way.
TEST(LayoutGraphLoader, StreamsWithAndWithoutAGetAreaLoadTheSameGraph) {
  const std::string blob = writeLayoutGraph(makeLargeLayoutGraph(3, 2, 2, 5));
  Loaded inPlace;
  ASSERT_EQ(tryLoad(blob, inPlace.graph), "");
  Loaded unbuffered;
  {
    UnbufferedSource source(blob);
    std::istream stream(&source);
    // The archive must go before the stream and the source it reads from, which the order of
    // declaration in this block ensures.
    BinaryInputArchive archive(stream, boost::container::pmr::get_default_resource());
    EXPECT_EQ(archive.remaining(), SIZE_MAX);  // it cannot seek, so it cannot tell
    loadLayoutGraph(archive, unbuffered.graph);
  }
  // Compared part by part with the graph read in place: names and binding maps by content, blocks,
  // uniform blocks and bindings by count.
  ASSERT_EQ(unbuffered.graph.numVertices(), inPlace.graph.numVertices());
  EXPECT_EQ(unbuffered.graph.descriptorNames, inPlace.graph.descriptorNames);
  EXPECT_EQ(unbuffered.graph.descriptorIndex, inPlace.graph.descriptorIndex);
  ASSERT_EQ(unbuffered.graph.vertexSets.size(), inPlace.graph.vertexSets.size());
  for (size_t v = 0; v < inPlace.graph.vertexSets.size(); ++v) {
    const auto& a = inPlace.graph.vertexSets[v];
    const auto& b = unbuffered.graph.vertexSets[v];
    ASSERT_EQ(a.size(), b.size());
    for (const auto& [level, set] : a) {
      const auto& other = b.at(level);
      EXPECT_EQ(set.layout.bindingMap, other.layout.bindingMap);
      EXPECT_EQ(set.layout.blocks.size(), other.layout.blocks.size());
      EXPECT_EQ(set.layout.uniformBlocks.size(), other.layout.uniformBlocks.size());
      EXPECT_EQ(set.layoutInfo.bindings.size(), other.layoutInfo.bindings.size());
    }
  }

  // Three bytes less cuts the last value short. With a source that cannot tell its size, this
  // shows only when the bytes run out in the middle of a read.
  const std::string shortBlob = blob.substr(0, blob.size() - 3);
  UnbufferedSource source(shortBlob);
  std::istream stream(&source);
  BinaryInputArchive archive(stream, boost::container::pmr::get_default_resource());
  Loaded cut;
  // The loader is called directly, so the exception itself is checked and not the text that
  // tryLoad returns.
  EXPECT_THROW(loadLayoutGraph(archive, cut.graph), std::runtime_error);
}

// A stream buffer that shows its bytes a few at a time (a file stream's blocks, made small) and can tell
// its size: numbers and strings straddle the windows, and the count of bytes left must stay exact across
// the reads made in place and the ones that cross a window.
class ChunkedSource : public std::streambuf {
 public:
  // The chunk must be at least 1, as a window of no bytes would leave underflow nothing to return.
  // The bytes are held by reference and must outlive the source.
  ChunkedSource(const std::string& bytes, size_t chunk) : _bytes(bytes), _chunk(chunk) {}

 protected:
  // Shows the next window once the current one is used up. With 20 bytes and a chunk of 8 the
  // windows are 0 to 8, 8 to 16 and 16 to 20, then end of file. The area always begins at the
  // first byte, so the distance from base() to gptr() is the position in the whole string.
  int_type underflow() override {
    if (gptr() != nullptr && gptr() < egptr()) return traits_type::to_int_type(*gptr());
    const size_t at = gptr() == nullptr ? 0 : static_cast<size_t>(gptr() - base());
    if (at >= _bytes.size()) return traits_type::eof();
    const size_t n = std::min(_chunk, _bytes.size() - at);
    setg(base(), base() + at, base() + at + n);
    return traits_type::to_int_type(*gptr());
  }
  // Supports telling the position and moving in all three directions; before the first read the
  // position counts as 0. Targets outside the bytes are refused with -1 and leave the window
  // alone, while the end itself is allowed, since that is how the size is found.
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    const off_type at = gptr() == nullptr ? 0 : gptr() - base();
    const off_type target = dir == std::ios_base::beg ? off : dir == std::ios_base::cur ? at + off
                                                                                      : static_cast<off_type>(_bytes.size()) + off;
    if (target < 0 || target > static_cast<off_type>(_bytes.size())) return pos_type(off_type(-1));
    setg(base(), base() + target, base() + target);  // the next read refills from here
    return pos_type(target);
  }
  // The standard version always fails, so a return to a saved absolute position needs this one.
  pos_type seekpos(pos_type pos, std::ios_base::openmode mode) override {
    return seekoff(off_type(pos), std::ios_base::beg, mode);
  }

 private:
  // The get area takes a non-const pointer, though the bytes are only read through it.
  char* base() { return const_cast<char*>(_bytes.data()); }
  const std::string& _bytes;
  size_t _chunk;
};

TEST(LayoutGraphLoader, WindowsOfAnySizeGiveTheSameGraphAndExactCounts) {
  const std::string blob = writeLayoutGraph(makeLargeLayoutGraph(3, 2, 2, 5));
  Loaded inPlace;
  ASSERT_EQ(tryLoad(blob, inPlace.graph), "");
  // Chunks of 1 and 3 make every eight-byte number cross a window, 8 and 13 make some cross
  // depending on the strings before them, and 4096 leaves most reads within one window.
  for (size_t chunk : {size_t{1}, size_t{3}, size_t{8}, size_t{13}, size_t{4096}}) {
    SCOPED_TRACE(chunk);
    {
      ChunkedSource source(blob, chunk);
      std::istream stream(&source);
      BinaryInputArchive archive(stream, boost::container::pmr::get_default_resource());
      ASSERT_EQ(archive.remaining(), blob.size());
      Loaded chunked;
      loadLayoutGraph(archive, chunked.graph);
      // The load must end exactly at the last byte: a remainder would mean that bytes read across
      // a window were counted wrongly.
      EXPECT_EQ(archive.remaining(), 0U);
      EXPECT_EQ(chunked.graph.numVertices(), inPlace.graph.numVertices());
      EXPECT_EQ(chunked.graph.names, inPlace.graph.names);
      EXPECT_EQ(chunked.graph.descriptorIndex, inPlace.graph.descriptorIndex);
      EXPECT_EQ(chunked.graph.shaderNameIndex, inPlace.graph.shaderNameIndex);
      ASSERT_EQ(chunked.graph.vertexSets.size(), inPlace.graph.vertexSets.size());
      for (size_t v = 0; v < inPlace.graph.vertexSets.size(); ++v) {
        for (const auto& [level, set] : inPlace.graph.vertexSets[v]) {
          const auto& other = chunked.graph.vertexSets[v].at(level);
          EXPECT_EQ(other.layout.bindingMap, set.layout.bindingMap);
          EXPECT_EQ(other.layout.blocks, set.layout.blocks);
          ASSERT_EQ(other.layout.uniformBlocks.size(), set.layout.uniformBlocks.size());
          for (const auto& [key, block] : set.layout.uniformBlocks) {
            const auto& read = other.layout.uniformBlocks.at(key);
            EXPECT_EQ(read.name, block.name);
            ASSERT_EQ(read.members.size(), block.members.size());
            for (size_t m = 0; m < block.members.size(); ++m) EXPECT_EQ(read.members[m].name, block.members[m].name);
          }
        }
      }
    }
    // Mixed reads keep the count exact, and a read past the end fails and leaves nothing to read.
    BlobWriter w;
    w.number(1.5);
    w.boolean(true);
    w.string("a name longer than a window");
    w.number(-2.0);
    ChunkedSource source(w.bytes(), chunk);
    std::istream stream(&source);
    BinaryInputArchive ar(stream, boost::container::pmr::get_default_resource());
    EXPECT_EQ(ar.readNumber(), 1.5);
    // Only the first number, eight bytes, has been taken so far.
    EXPECT_EQ(ar.remaining(), w.bytes().size() - 8);
    EXPECT_TRUE(ar.readBool());
    EXPECT_EQ(ar.readString(), "a name longer than a window");
    EXPECT_EQ(ar.remaining(), 8U);
    EXPECT_EQ(ar.readNumber(), -2.0);
    EXPECT_EQ(ar.remaining(), 0U);
    EXPECT_THROW(ar.readNumber(), std::runtime_error);
    // The count must stay at 0 after the failed read. If it were lowered by the eight bytes asked
    // for, it would wrap to a huge value, and later checks against the bytes left would pass.
    EXPECT_EQ(ar.remaining(), 0U);
  }
}

// Bytes read out of the stream's own buffer leave the stream when the archive goes: what follows the blob
// is still there to read, and nothing of the blob is.
TEST(LayoutGraphLoader, TheStreamStandsAfterTheBytesTheArchiveRead) {
  BlobWriter w;
  w.number(3.0);
  w.string("abc");
  // The tail does not belong to the archive and must not be taken, even though it lies in the same
  // buffer as the blob.
  std::istringstream stream(w.bytes() + "tail", std::ios::in | std::ios::binary);
  {
    // The block ends the archive's life before the stream is read again, because the stream's
    // position is only guaranteed from then on.
    BinaryInputArchive ar(stream, boost::container::pmr::get_default_resource());
    EXPECT_EQ(ar.readNumber(), 3.0);
    EXPECT_EQ(ar.readString(), "abc");
  }
  std::string rest;
  stream >> rest;
  EXPECT_EQ(rest, "tail");
}

// The inline text comparisons (name tables, keyed maps) agree with std::string_view's on every pair of a table of texts that differ
// in each byte position of the 8-byte steps and the tails, in length only, in bytes above 0x7F (which order
// as unsigned), and in embedded zero bytes; the texts are read from offsets that are not aligned.
TEST(LayoutGraphLoader, TextComparisonsAgreeWithTheStandardOnes) {
  // The last two texts are built with an explicit length of 9, as a plain literal would end at the
  // zero byte. They differ only in the ninth byte, behind both the zero and the first eight-byte
  // step, so a comparison that stopped at a zero would call them equal.
  std::vector<std::string> texts{"", "a", "b", "ab", "abc", "abd", "abcd", "abce", "abcdefg", "abcdefh",
                                 "abcdefgh", "abcdefgi", "abcdefghi", "abcdefghj", "bbcdefghi",
                                 std::string("abc\0defgh", 9), std::string("abc\0defgi", 9)};
  const std::string base = "QN_SHADOWMAP_FORMAT_0123456789";  // up to 30 bytes
  // The lengths lie on and around the multiples of 8: 7, 8 and 9, then 15, 16 and 17, while 30
  // makes three full steps and a tail of six bytes.
  for (size_t len : {size_t{4}, size_t{7}, size_t{8}, size_t{9}, size_t{15}, size_t{16}, size_t{17}, size_t{30}}) {
    const std::string prefix = base.substr(0, len);
    texts.push_back(prefix);
    // One byte is changed at the front, in the middle or at the end, so the deciding byte falls
    // into a full step for some lengths and into the tail for others.
    for (size_t at : {size_t{0}, len / 2, len - 1}) {
      for (char c : {'\x01', 'Z', '\x80', '\xFF'}) {
        std::string changed = prefix;
        changed[at] = c;
        texts.push_back(changed);
      }
    }
  }
  // Every text meets every other in both orders, and itself too, so equal texts must be neither
  // less nor different.
  for (const auto& x : texts) {
    for (const auto& y : texts) {
      // Copies one byte past an aligned start, so the 8-byte reads are unaligned.
      const std::string bx = "#" + x;
      const std::string by = "#" + y;
      // The views point into the two local copies and leave out the leading "#", so they are valid
      // only within this round of the loop.
      const std::string_view a(bx.data() + 1, x.size());
      const std::string_view b(by.data() + 1, y.size());
      ASSERT_EQ(sameText(a, b), a == b) << '"' << x << "\" vs \"" << y << '"';
      ASSERT_EQ(textLess(a, b), a < b) << '"' << x << "\" vs \"" << y << '"';
      // The comparator of the keyed maps must give the same order as the plain function, or
      // lookups would miss keys in tables sorted by the other one.
      ASSERT_EQ(PmrStringLess()(a, b), a < b);
    }
  }
}

}  // namespace
}  // namespace render
}  // namespace qn
