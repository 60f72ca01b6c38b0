// The native setter and its value writers: bytes per value type, resizing by a later write of another type,
// arrays and their element bounds, retained descriptors and their references, the id lookup of names that
// prefix one another, and names the layout graph lacks; the record's constant block laid out per layout,
// values outgrowing their regions, reuse across frames, and the uniform blocks the executor fills from it.
#include <gtest/gtest.h>

#include <boost/container/pmr/global_resource.hpp>
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RecordingDevice.h"
#include "bindings/jswrapper/SeApi.h"
#include "core/script/ArrayBuffer.h"
#include "math/Mat4.h"
#include "math/Quaternion.h"
#include "math/Vec2.h"
#include "math/Vec4.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXTexture.h"
#include "renderer/pipeline/custom/NativeExecutor.h"
#include "renderer/pipeline/custom/NativeSetter.h"
#include "RenderGraphSupport.h"

namespace qn {
namespace render {
namespace {

using namespace ::qn::test;

std::vector<float> floatsOf(const ConstantBlock::Bytes& bytes) {
  std::vector<float> out(bytes.size() / sizeof(float));
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
  return out;
}

class NativeSetterTest : public ::testing::Test {
 protected:
  NativeSetterTest() : alloc(boost::container::pmr::get_default_resource()), lg(alloc), graph(alloc) {
    // Ids deliberately out of name order, and names that are prefixes of others.
    const std::pair<const char*, uint32_t> constants[] = {
        {"qn_csmViewDir0", 7}, {"qn_csmViewDir0Long", 3}, {"qn_csmViewDir", 11}, {"u_value", 5}, {"u_array", 9}};
    for (const auto& [name, id] : constants) lg.constantIndex.emplace(PmrString(name, alloc), id);
    const std::pair<const char*, uint32_t> descriptors[] = {{"tex", 2}, {"texLonger", 4}, {"buf", 6}, {"smp", 8}};
    for (const auto& [name, id] : descriptors) lg.descriptorIndex.emplace(PmrString(name, alloc), id);
    node = addVertex(RenderQueue(), "queue", "queue", graph);
    setter = NativeSetter(nullptr, &graph, node, &lg, 0);
  }

  RenderData& data() { return graph.data[node]; }
  std::vector<float> constant(uint32_t id) {
    auto it = data().constants.find(id);
    EXPECT_NE(it, data().constants.end()) << "no constant under id " << id;
    return it == data().constants.end() ? std::vector<float>{} : floatsOf(it->second);
  }

  PmrAllocator alloc;
  LayoutGraphData lg;
  RenderGraph graph;
  uint32_t node{0};
  NativeSetter setter;
};

TEST_F(NativeSetterTest, EachValueTypeStoresItsBytesAndALaterTypeReplacesTheSize) {
  Mat4 m;
  for (int i = 0; i < 16; ++i) m.m[i] = static_cast<float>(i + 1);
  std::vector<float> mFloats(m.m, m.m + 16);
  struct Case {
    const char* what;
    std::function<void(NativeSetter&)> write;
    std::vector<float> expected;
  };
  const Case cases[] = {
      {"mat4, column by column", [&](NativeSetter& s) { s.setMat4("u_value", m); }, mFloats},
      {"vec4 after mat4 shrinks to 16 bytes", [](NativeSetter& s) { s.setVec4("u_value", Vec4(1, 2, 3, 4)); }, {1, 2, 3, 4}},
      {"quaternion x y z w", [](NativeSetter& s) { s.setQuaternion("u_value", Quaternion(5, 6, 7, 8)); }, {5, 6, 7, 8}},
      {"colour x y z w", [](NativeSetter& s) { s.setColor("u_value", gfx::Color{0.1F, 0.2F, 0.3F, 0.4F}); },
       {0.1F, 0.2F, 0.3F, 0.4F}},
      {"vec2", [](NativeSetter& s) { s.setVec2("u_value", Vec2(9, 10)); }, {9, 10}},
      {"float after a 16-byte value", [](NativeSetter& s) { s.setFloat("u_value", -2.5F); }, {-2.5F}},
      {"mat4 again grows it", [&](NativeSetter& s) { s.setMat4("u_value", m); }, mFloats},
  };
  for (const Case& c : cases) {
    c.write(setter);
    EXPECT_EQ(constant(5), c.expected) << c.what;
    EXPECT_EQ(data().constants.size(), 1U) << c.what;
  }
}

TEST_F(NativeSetterTest, NamesThatPrefixOthersResolveToTheirOwnIdsAndUnknownNamesStoreNothing) {
  setter.setFloat("qn_csmViewDir0", 1);
  setter.setFloat("qn_csmViewDir0Long", 2);
  setter.setFloat("qn_csmViewDir", 3);
  EXPECT_EQ(constant(7), std::vector<float>{1});
  EXPECT_EQ(constant(3), std::vector<float>{2});
  EXPECT_EQ(constant(11), std::vector<float>{3});

  // A name that only prefixes, or extends, a known one has no id: nothing is invented.
  setter.setFloat("qn_csmViewDir0L", 4);
  setter.setFloat("qn_csm", 4);
  setter.setVec4("qn_csmViewDir0Longer", Vec4(4, 4, 4, 4));
  EXPECT_FALSE(writeFloat(data(), lg, "missing", 4));
  EXPECT_FALSE(writeBuffer(data(), lg, "u_value", nullptr)) << "a constant name is not a descriptor name";
  EXPECT_EQ(data().constants.size(), 3U);
  EXPECT_TRUE(data().buffers.empty());
  EXPECT_EQ(lookupLayoutId(lg.descriptorIndex, "tex"), 2U);
  EXPECT_EQ(lookupLayoutId(lg.descriptorIndex, "texLonger"), 4U);
  EXPECT_EQ(lookupLayoutId(lg.descriptorIndex, "texL"), 0xFFFFFFFFU);
  EXPECT_EQ(lookupLayoutId(lg.descriptorIndex, ""), 0xFFFFFFFFU);

  // A setter not bound to a vertex of a graph writes nowhere instead of indexing past the list.
  NativeSetter stray(nullptr, &graph, 42, &lg, 0);
  stray.setFloat("u_value", 1);
  EXPECT_EQ(stray.target(), nullptr);
  EXPECT_EQ(data().constants.count(5), 0U);
}

// The setter remembers each name's id and where its bytes sat: neither may go stale when the record gains an
// entry before it, the setter moves to another vertex or layout graph, or the cache has to grow.
TEST_F(NativeSetterTest, RememberedNamesFollowInsertionsOtherVerticesLayoutGraphsAndGrowth) {
  setter.setFloat("u_value", 1);       // id 5 first in the record
  setter.setFloat("qn_csmViewDir0Long", 2);  // id 3 lands before it
  setter.setFloat("u_value", 10);      // the remembered place now holds id 3
  EXPECT_EQ(constant(5), std::vector<float>{10});
  EXPECT_EQ(constant(3), std::vector<float>{2});

  // Another vertex: the same remembered place in its record belongs to nothing or to another id.
  const uint32_t other = addVertex(RenderQueue(), "other", "queue", graph);
  setter.nodeID = other;
  setter.setFloat("u_value", 20);
  setter.nodeID = node;
  ASSERT_EQ(graph.data[other].constants.size(), 1U);
  EXPECT_EQ(graph.data[other].constants.begin()->first, 5U);
  EXPECT_EQ(constant(5), std::vector<float>{10}) << "the first vertex is untouched";

  // Another layout graph naming u_value differently, and lacking qn_csmViewDir0Long.
  LayoutGraphData second(alloc);
  second.constantIndex.emplace(PmrString("u_value", alloc), 40);
  setter.layoutGraph = &second;
  setter.setFloat("u_value", 30);
  setter.setFloat("qn_csmViewDir0Long", 31);
  EXPECT_EQ(constant(40), std::vector<float>{30});
  EXPECT_EQ(constant(3), std::vector<float>{2}) << "a name the new layout graph lacks writes nothing";
  EXPECT_EQ(constant(5), std::vector<float>{10});

  // Far more names than the cache's first table: each keeps its own id, and rewrites find them again.
  const uint32_t kNames = 300;
  for (uint32_t i = 0; i < kNames; ++i) {
    second.constantIndex.emplace(PmrString(("u_many" + std::to_string(i)).c_str(), alloc), 1000 + i);
  }
  for (int round = 0; round < 2; ++round) {
    for (uint32_t i = 0; i < kNames; ++i) setter.setFloat("u_many" + std::to_string(i), float(i + round));
  }
  for (uint32_t i = 0; i < kNames; ++i) EXPECT_EQ(constant(1000 + i), std::vector<float>{float(i + 1)}) << i;
}

TEST_F(NativeSetterTest, ArraysKeepTheirBytesOnResizeAndRefuseElementsOutsideTheList) {
  EXPECT_FALSE(writeVec4Element(data(), lg, "u_array", Vec4(1, 1, 1, 1), 0)) << "an unsized array is refused";
  EXPECT_EQ(data().constants.count(9), 0U);

  ASSERT_TRUE(resizeVec4Array(data(), lg, "u_array", 3));
  EXPECT_EQ(constant(9), std::vector<float>(12, 0.F));
  ASSERT_TRUE(writeVec4Element(data(), lg, "u_array", Vec4(1, 2, 3, 4), 2));
  ASSERT_TRUE(writeVec4Element(data(), lg, "u_array", Vec4(5, 6, 7, 8), 0));
  EXPECT_EQ(constant(9), (std::vector<float>{5, 6, 7, 8, 0, 0, 0, 0, 1, 2, 3, 4}));

  ASSERT_TRUE(resizeVec4Array(data(), lg, "u_array", 2));
  EXPECT_EQ(constant(9), (std::vector<float>{5, 6, 7, 8, 0, 0, 0, 0}));
  // Index 2 now lies past the list: refused, the list keeps its size and content.
  EXPECT_FALSE(writeVec4Element(data(), lg, "u_array", Vec4(9, 9, 9, 9), 2));
  EXPECT_FALSE(writeVec4Element(data(), lg, "u_array", Vec4(9, 9, 9, 9), 0x10000000U)) << "offset overflow";
  EXPECT_EQ(constant(9), (std::vector<float>{5, 6, 7, 8, 0, 0, 0, 0}));

  Mat4 m;
  for (int i = 0; i < 16; ++i) m.m[i] = static_cast<float>(100 + i);
  ASSERT_TRUE(resizeMat4Array(data(), lg, "u_array", 2));
  EXPECT_EQ(data().constants.find(9)->second.size(), 128U);
  ASSERT_TRUE(writeMat4Element(data(), lg, "u_array", m, 1));
  std::vector<float> expected{5, 6, 7, 8, 0, 0, 0, 0};
  expected.resize(16, 0.F);
  expected.insert(expected.end(), m.m, m.m + 16);
  EXPECT_EQ(constant(9), expected);
  EXPECT_FALSE(writeMat4Element(data(), lg, "u_array", m, 2));
  EXPECT_FALSE(resizeVec4Array(data(), lg, "nope", 2));
}

TEST_F(NativeSetterTest, ArrayBuffersAreCopiedAndAnEmptyOneLeavesAZeroLengthConstant) {
  // Array buffers live in the script engine.
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  if (engine == nullptr) engine = new se::ScriptEngine();
  engine->start();
  ASSERT_TRUE(engine->isValid());
  auto scope = std::make_unique<se::HandleScopeGuard>();
  const float bytes[3] = {1.5F, 2.5F, 3.5F};
  IntrusivePtr<ArrayBuffer> buffer = new ArrayBuffer(bytes, sizeof(bytes));
  ASSERT_NE(buffer->getData(), nullptr);
  setter.setArrayBuffer("u_value", buffer.get());
  EXPECT_EQ(constant(5), (std::vector<float>{1.5F, 2.5F, 3.5F}));
  std::memset(buffer->getData(), 0, sizeof(bytes));
  EXPECT_EQ(constant(5), (std::vector<float>{1.5F, 2.5F, 3.5F})) << "the record holds a copy";

  IntrusivePtr<ArrayBuffer> empty = new ArrayBuffer();
  setter.setArrayBuffer("u_value", empty.get());
  ASSERT_EQ(data().constants.count(5), 1U);
  EXPECT_TRUE(data().constants.find(5)->second.empty());
  setter.setFloat("u_value", 1);
  setter.setArrayBuffer("u_value", nullptr);
  ASSERT_EQ(data().constants.count(5), 1U);
  EXPECT_TRUE(data().constants.find(5)->second.empty());
  buffer = nullptr;
  empty = nullptr;
  scope.reset();
  engine->cleanup();
}

TEST_F(NativeSetterTest, DescriptorsAreRetainedReplacedAndReleased) {
  test::RecordingDevice device;
  ASSERT_TRUE(device.initialize(gfx::DeviceInfo{}));
  {
    IntrusivePtr<gfx::Buffer> first = device.createBuffer(
        gfx::BufferInfo{gfx::BufferUsageBit::UNIFORM, gfx::MemoryUsageBit::DEVICE, 16, 16, gfx::BufferFlagBit::NONE});
    IntrusivePtr<gfx::Buffer> second = device.createBuffer(
        gfx::BufferInfo{gfx::BufferUsageBit::STORAGE, gfx::MemoryUsageBit::DEVICE, 32, 16, gfx::BufferFlagBit::NONE});
    const uint32_t firstRefs = first->getRefCount();
    setter.setBuffer("buf", first.get());
    EXPECT_EQ(first->getRefCount(), firstRefs + 1);
    setter.setReadWriteBuffer("buf", second.get());
    ASSERT_EQ(data().buffers.size(), 1U);
    EXPECT_EQ(data().buffers.find(6)->second.get(), second.get());
    EXPECT_EQ(first->getRefCount(), firstRefs) << "the replaced buffer is released";
    setter.setBuffer("buf", second.get());
    EXPECT_EQ(second->getRefCount(), firstRefs + 1) << "storing the held buffer again keeps one reference";

    gfx::TextureInfo info;
    info.width = 4;
    info.height = 4;
    IntrusivePtr<gfx::Texture> texture = device.createTexture(info);
    const uint32_t textureRefs = texture->getRefCount();
    setter.setReadWriteTexture("texLonger", texture.get());
    EXPECT_EQ(texture->getRefCount(), textureRefs + 1);
    setter.setTexture("texLonger", nullptr);
    ASSERT_EQ(data().textures.count(4), 1U);
    EXPECT_EQ(data().textures.find(4)->second.get(), nullptr) << "the entry stays, holding null";
    EXPECT_EQ(texture->getRefCount(), textureRefs);
    EXPECT_EQ(data().textures.count(2), 0U);

    gfx::SamplerInfo pointInfo;
    pointInfo.minFilter = gfx::Filter::POINT;
    gfx::Sampler* linear = device.getSampler(gfx::SamplerInfo{});
    gfx::Sampler* point = device.getSampler(pointInfo);
    ASSERT_NE(linear, point);
    setter.setSampler("smp", linear);
    setter.setSampler("smp", point);
    ASSERT_EQ(data().samplers.size(), 1U);
    EXPECT_EQ(data().samplers.find(8)->second, point);
    data().buffers.clear();
    data().textures.clear();
  }
  device.destroy();
}

// Two layouts sharing some constants in different orders, and a constant outside both. Ids are chosen so a
// constant outside the layouts sorts first and shifts every slot it lands before.
class ConstantBlockTest : public ::testing::Test {
 protected:
  enum : uint32_t { kFree = 0, kExtra = 1, kView = 2, kPos = 3, kArr = 4, kF = 5 };

  ConstantBlockTest() : alloc(&resource), lg(alloc), graph(alloc) {
    const std::pair<const char*, uint32_t> constants[] = {{"u_free", kFree}, {"u_extra", kExtra}, {"m_view", kView},
                                                          {"u_pos", kPos},   {"u_arr", kArr},     {"u_f", kF}};
    for (const auto& [name, id] : constants) lg.constantIndex.emplace(PmrString(name, alloc), id);
    // Block 20 comes after block 10 however the hash map orders them; u_unknown has no id and takes no room.
    camera = gfx::UniformBlock{0, 0, "Camera",
                               {{"m_view", gfx::Type::MAT4, 1}, {"u_unknown", gfx::Type::FLOAT4, 1},
                                {"u_pos", gfx::Type::FLOAT4, 1}, {"u_arr", gfx::Type::FLOAT4, 2}, {"u_f", gfx::Type::FLOAT, 1}},
                               1, 0};
    layoutA = addLayout("passA", {{20, camera}, {10, gfx::UniformBlock{0, 1, "Extra", {{"u_extra", gfx::Type::FLOAT4, 1}}, 1, 0}}});
    layoutB = addLayout("passB", {{10, gfx::UniformBlock{0, 0, "Other",
                                                         {{"u_pos", gfx::Type::FLOAT4, 1}, {"m_view", gfx::Type::MAT4, 1}}, 1, 0}}});
  }
  uint32_t addLayout(const char* name, const std::vector<std::pair<uint32_t, gfx::UniformBlock>>& blocks) {
    DescriptorSetRecord set(alloc);
    for (const auto& [id, block] : blocks) set.layout.uniformBlocks.emplace(id, block);
    DescriptorSetMap sets(alloc);
    sets.emplace(3, std::move(set));
    return addLayoutVertex(LayoutStageRecord(alloc), name, 0, std::move(sets), lg);
  }
  uint32_t addRecord() { return addVertex(RenderQueue(), "queue", "queue", graph); }
  NativeSetter setterOn(uint32_t record, uint32_t layout) { return NativeSetter(nullptr, &graph, record, &lg, layout); }
  // Where id's value sits in the record's block; kNone when it has no region.
  uint32_t offsetOf(uint32_t record, uint32_t id) {
    for (const auto& slot : graph.data[record].constants.slots()) {
      if (slot.id == id) return slot.offset;
    }
    return ConstantBlock::kNone;
  }
  std::vector<float> floats(uint32_t record, uint32_t id) {
    auto it = graph.data[record].constants.find(id);
    EXPECT_NE(it, graph.data[record].constants.end()) << "no constant under id " << id;
    return it == graph.data[record].constants.end() ? std::vector<float>{} : floatsOf(it->second);
  }

  CountingResource resource;
  PmrAllocator alloc;
  LayoutGraphData lg;
  RenderGraph graph;
  gfx::UniformBlock camera;
  uint32_t layoutA{0};
  uint32_t layoutB{0};
};

Mat4 numbered(float from) {
  Mat4 m;
  for (int i = 0; i < 16; ++i) m.m[i] = from + static_cast<float>(i);
  return m;
}
std::vector<float> floatsOf(const Mat4& m) { return {m.m, m.m + 16}; }

TEST_F(ConstantBlockTest, RecordsOfOneLayoutShareOffsetsAndSettersFollowRecordsOfAnotherLayout) {
  // Block 10 first, then block 20 in member order; packed as the executor packs uniform blocks.
  EXPECT_EQ(makeConstantLayout(lg, layoutA),
            (ConstantLayout{{kExtra, 16}, {kView, 64}, {kPos, 16}, {kArr, 32}, {kF, 4}}));
  EXPECT_EQ(makeConstantLayout(lg, layoutB), (ConstantLayout{{kPos, 16}, {kView, 64}}));
  EXPECT_TRUE(makeConstantLayout(lg, 99).empty()) << "no such layout vertex";

  const uint32_t a1 = addRecord();
  const uint32_t a2 = addRecord();
  const uint32_t b = addRecord();
  NativeSetter sa1 = setterOn(a1, layoutA);
  NativeSetter sa2 = setterOn(a2, layoutA);
  NativeSetter sb = setterOn(b, layoutB);
  // Written in different orders: the regions come from the layout, not from the order of writes.
  sa1.setVec4("u_pos", Vec4(1, 2, 3, 4));
  sa1.setMat4("m_view", numbered(10));
  sa1.setFloat("u_f", 7);
  sa2.setFloat("u_f", 8);
  sa2.setVec4("u_pos", Vec4(5, 6, 7, 8));
  sb.setMat4("m_view", numbered(30));
  sb.setVec4("u_pos", Vec4(9, 9, 9, 9));
  for (uint32_t r : {a1, a2}) {
    EXPECT_EQ(offsetOf(r, kExtra), 0U);
    EXPECT_EQ(offsetOf(r, kView), 16U);
    EXPECT_EQ(offsetOf(r, kPos), 80U);
    EXPECT_EQ(offsetOf(r, kArr), 96U);
    EXPECT_EQ(offsetOf(r, kF), 128U);
    EXPECT_EQ(graph.data[r].constants.bytes().size(), 132U);
  }
  EXPECT_EQ(offsetOf(b, kPos), 0U);
  EXPECT_EQ(offsetOf(b, kView), 16U);
  EXPECT_EQ(graph.data[a1].constants.size(), 3U) << "regions without a value are not values";
  EXPECT_EQ(graph.data[a2].constants.size(), 2U);
  EXPECT_EQ(graph.data[a2].constants.count(kView), 0U);

  // The layout-B setter moved onto a layout-A record: its remembered slots belong to other ids there.
  sb.nodeID = a1;
  sb.setVec4("u_pos", Vec4(-1, -2, -3, -4));
  sb.setMat4("m_view", numbered(50));
  EXPECT_EQ(floats(a1, kPos), (std::vector<float>{-1, -2, -3, -4}));
  EXPECT_EQ(floats(a1, kView), floatsOf(numbered(50)));
  EXPECT_EQ(floats(a1, kF), std::vector<float>{7});
  EXPECT_EQ(floats(b, kView), floatsOf(numbered(30))) << "the record it left is untouched";

  // A constant outside the layout sorts before every slot and shifts them: rewrites still find their ids.
  sa1.setVec2("u_free", Vec2(11, 12));
  EXPECT_EQ(offsetOf(a1, kFree), 132U) << "placed after the layout's regions";
  sa1.setVec4("u_pos", Vec4(21, 22, 23, 24));
  sa1.setFloat("u_f", 25);
  EXPECT_EQ(floats(a1, kPos), (std::vector<float>{21, 22, 23, 24}));
  EXPECT_EQ(floats(a1, kF), std::vector<float>{25});
  EXPECT_EQ(floats(a1, kFree), (std::vector<float>{11, 12}));
  EXPECT_EQ(floats(a1, kView), floatsOf(numbered(50)));
  EXPECT_EQ(floats(a2, kPos), (std::vector<float>{5, 6, 7, 8})) << "the other record of the layout is untouched";

  // The free writers know no layout: they place values as they arrive.
  const uint32_t c = addRecord();
  ASSERT_TRUE(writeFloat(graph.data[c], lg, "u_f", 1));
  EXPECT_EQ(offsetOf(c, kF), 0U);
  EXPECT_EQ(graph.data[c].constants.slots().size(), 1U);
}

TEST_F(ConstantBlockTest, RewritesStayInPlaceGrowthMovesAndReusedRecordsAllocateNothing) {
  const uint32_t r = addRecord();
  NativeSetter s = setterOn(r, layoutA);
  s.setMat4("m_view", numbered(0));
  s.setVec4("u_pos", Vec4(1, 2, 3, 4));
  const size_t allocations = resource.allocations();
  const size_t blockBytes = graph.data[r].constants.bytes().size();

  // The same id again, and values of other types that fit its region: in place, nothing allocated.
  s.setMat4("m_view", numbered(100));
  EXPECT_EQ(floats(r, kView), floatsOf(numbered(100)));
  s.setFloat("m_view", 3);
  EXPECT_EQ(floats(r, kView), std::vector<float>{3}) << "a shorter value replaces the size";
  s.setQuaternion("m_view", Quaternion(1, 2, 3, 4));
  s.setMat4("m_view", numbered(200));
  EXPECT_EQ(floats(r, kView), floatsOf(numbered(200)));
  EXPECT_EQ(offsetOf(r, kView), 16U);
  ASSERT_TRUE(resizeVec4Array(graph.data[r], lg, "u_arr", 2));
  ASSERT_TRUE(writeVec4Element(graph.data[r], lg, "u_arr", Vec4(5, 6, 7, 8), 1));
  EXPECT_EQ(offsetOf(r, kArr), 96U) << "two elements fit the member's room";
  EXPECT_EQ(resource.allocations(), allocations);
  EXPECT_EQ(graph.data[r].constants.bytes().size(), blockBytes);

  // Past the region: the array moves to the end with its elements, and the values around it keep theirs.
  ASSERT_TRUE(resizeVec4Array(graph.data[r], lg, "u_arr", 5));
  EXPECT_GE(offsetOf(r, kArr), blockBytes);
  ASSERT_TRUE(writeVec4Element(graph.data[r], lg, "u_arr", Vec4(9, 9, 9, 9), 4));
  std::vector<float> arr(20, 0.F);  // element 1 as written, 4 new, the rest zero
  std::copy_n(std::vector<float>{5, 6, 7, 8}.begin(), 4, arr.begin() + 4);
  std::fill(arr.begin() + 16, arr.end(), 9.F);
  EXPECT_EQ(floats(r, kArr), arr);
  EXPECT_FALSE(writeVec4Element(graph.data[r], lg, "u_arr", Vec4(1, 1, 1, 1), 5)) << "still bounded by its size";
  s.setMat4("u_f", numbered(300));  // a four-byte member given a matrix: written in place it would overrun
  EXPECT_EQ(floats(r, kF), floatsOf(numbered(300)));
  EXPECT_EQ(floats(r, kArr), arr);
  EXPECT_EQ(floats(r, kView), floatsOf(numbered(200)));
  EXPECT_EQ(floats(r, kPos), (std::vector<float>{1, 2, 3, 4}));
  s.setFloat("u_f", 4);  // back to a float: stays in the larger region
  EXPECT_EQ(floats(r, kF), std::vector<float>{4});
  EXPECT_EQ(graph.data[r].constants.size(), 4U);

  // A copy of the record on another resource reads the same values.
  CountingResource other;
  const RenderData copy(graph.data[r], PmrAllocator(&other));
  EXPECT_EQ(floatsOf(copy.constants.find(kArr)->second), arr);
  EXPECT_EQ(floatsOf(copy.constants.find(kF)->second), std::vector<float>{4});

  // The next frame: the record is cleared and written again by a new setter, inside the storage it kept.
  graph.data[r].constants.clear();
  EXPECT_TRUE(graph.data[r].constants.empty());
  EXPECT_EQ(graph.data[r].constants.find(kView), graph.data[r].constants.end());
  const size_t kept = resource.allocations();
  NativeSetter next = setterOn(r, layoutA);
  next.setMat4("m_view", numbered(400));
  next.setVec4("u_pos", Vec4(4, 3, 2, 1));
  EXPECT_EQ(resource.allocations(), kept);
  EXPECT_EQ(offsetOf(r, kView), 16U) << "laid out from the layout again";
  EXPECT_EQ(floats(r, kView), floatsOf(numbered(400)));
  EXPECT_EQ(graph.data[r].constants.count(kF), 0U) << "last frame's values are gone";
}

TEST_F(ConstantBlockTest, TheExecutorFillsUniformBlocksFromTheBlock) {
  const uint32_t r = addRecord();
  NativeSetter s = setterOn(r, layoutA);
  s.setVec4("u_pos", Vec4(1, 2, 3, 4));
  ASSERT_TRUE(resizeVec4Array(graph.data[r], lg, "u_arr", 3));  // moved, one element more than the member holds
  for (uint32_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(writeVec4Element(graph.data[r], lg, "u_arr", Vec4(10.F * i, 1, 2, 3), i));
  }
  s.setVec4("u_f", Vec4(5, 6, 7, 8));  // more than the member's four bytes
  s.setArrayBuffer("u_extra", nullptr);  // empty: no value for the copy
  // Camera block: m_view (16 floats), u_unknown (4), u_pos (4), u_arr (8), u_f (1).
  constexpr size_t kFloats = 16 + 4 + 4 + 8 + 1;
  struct Case {
    const char* what;
    bool reset;
    size_t bytes;
  };
  const Case cases[] = {{"reset: absent matrices become identities, the rest zero", true, kFloats * 4},
                        {"no reset: absent members keep what the copy held", false, kFloats * 4},
                        {"a copy shorter than the block takes what fits", true, 23 * 4}};
  for (const Case& c : cases) {
    std::vector<float> got(kFloats, -1.F);
    fillUniformBlock(lg, graph.data[r], camera, c.reset, reinterpret_cast<char*>(got.data()), c.bytes);
    std::vector<float> want(kFloats, c.reset ? 0.F : -1.F);
    if (c.reset) {
      for (int i = 0; i < 4; ++i) want[i * 5] = 1.F;
    }
    const float pos[4] = {1, 2, 3, 4};
    const float arr[8] = {0, 1, 2, 3, 10, 1, 2, 3};
    std::copy(pos, pos + 4, want.begin() + 20);
    std::copy(arr, arr + 8, want.begin() + 24);
    want[32] = 5;
    if (c.bytes < kFloats * 4) std::fill(want.begin() + c.bytes / 4, want.end(), -1.F);
    EXPECT_EQ(got, want) << c.what;
  }
  // A block whose member is empty in the record: zero, not the identity and not old bytes.
  const gfx::UniformBlock extra{0, 1, "Extra", {{"u_extra", gfx::Type::FLOAT4, 1}}, 1, 0};
  std::vector<float> got(4, -1.F);
  fillUniformBlock(lg, graph.data[r], extra, true, reinterpret_cast<char*>(got.data()), 16);
  EXPECT_EQ(got, std::vector<float>(4, 0.F));
}

}  // namespace
}  // namespace render
}  // namespace qn
