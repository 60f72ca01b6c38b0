// The native setter and its value writers: bytes per value type, resizing by a later write of another type,
// arrays and their element bounds, retained descriptors and their references, the id lookup of names that
// prefix one another, and names the layout graph lacks.
#include <gtest/gtest.h>

#include <boost/container/pmr/global_resource.hpp>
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
#include "renderer/pipeline/custom/NativeSetter.h"

namespace qn {
namespace render {
namespace test {
namespace {

std::vector<float> floatsOf(const PmrVector<char>& bytes) {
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
  gfx::test::RecordingDevice device;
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

}  // namespace
}  // namespace test
}  // namespace render
}  // namespace qn
