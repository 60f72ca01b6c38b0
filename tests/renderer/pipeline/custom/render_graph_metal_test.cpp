// End to end on the Metal device inside the device agent: the forward layout graph from the writer loads,
// its stages and phases resolve by path and get their set layouts, and graph-owned resources get Metal
// objects when a frame prepares them and lose them after a frame that does not (the host layer's live
// counters show it).
#include <gtest/gtest.h>

#include <boost/container/pmr/unsynchronized_pool_resource.hpp>

#include "LayoutGraphWriter.h"
#include "MetalDeviceRig.h"
#include "RenderGraphSupport.h"
#include "metal/HostObject.h"
#include "renderer/gfx-agent/DeviceAgent.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXDescriptorSetLayout.h"
#include "renderer/gfx-base/GFXTexture.h"
#include "renderer/gfx-metal/MTLDevice.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/custom/LayoutGraphPaths.h"
#include "renderer/pipeline/custom/LayoutGraphUtils.h"
#include "renderer/pipeline/custom/ResourceGraph.h"

namespace qn {
namespace render {
namespace {

using namespace ::qn::test;

using test::waitUntil;

class RenderGraphOnMetal : public ::testing::Test {
 protected:
  void SetUp() override {
    MTLHostResetConfig();
    device = new gfx::DeviceAgent(new gfx::QNMTLDevice());
    ASSERT_TRUE(device->initialize(gfx::DeviceInfo()));
  }
  void TearDown() override {
    if (device == nullptr) return;
    endFrame();
    device->destroy();
    device->release();
    MTLHostResetConfig();
  }
  void endFrame() {
    gfx::CommandBuffer* buffers[] = {device->getCommandBuffer()};
    device->getQueue()->submit(buffers, 1);
    device->present();
  }
  static long live(const char* cls) { return HostObject::liveCount(cls); }

  gfx::Device* device{nullptr};
};

TEST_F(RenderGraphOnMetal, ForwardLayoutLoadsAndResolvesByPath) {
  boost::container::pmr::unsynchronized_pool_resource pool;
  LayoutGraphData g{PmrAllocator(&pool)};
  ASSERT_EQ(tryLoad(writeLayoutGraph(makeForwardLayoutGraph()), g), "");

  const uint32_t forward = locate(kNullVertex, "default", g);
  const uint32_t shadow = locate(kNullVertex, "shadow", g);
  ASSERT_NE(forward, kNullVertex);
  ASSERT_NE(shadow, kNullVertex);
  EXPECT_EQ(g.vertices[forward].handle.kind, LayoutVertexKind::Stage);
  for (const char* phase : {"default", "forward-add", "planar-shadow"}) {
    const uint32_t v = locate(forward, phase, g);
    ASSERT_NE(v, kNullVertex) << phase;
    EXPECT_EQ(g.vertices[v].handle.kind, LayoutVertexKind::Phase);
    EXPECT_EQ(toView(g.phases[g.vertices[v].handle.index].text), std::string("phase ") + phase);
    EXPECT_EQ(locate(v, "../shadow/../default", g), locate(forward, "default", g));  // climbs within the graph
  }
  EXPECT_EQ(locate(shadow, "shadow-caster", g), 5U);
  EXPECT_EQ(locate(shadow, "forward-add", g), kNullVertex);

  // Every set of every vertex: the bindings rebuilt from its blocks match the loaded ones, and the device
  // makes a set layout from them, which the record holds.
  for (uint32_t v = 0; v < g.numVertices(); ++v) {
    for (auto& [level, set] : g.vertexSets[v]) {
      gfx::DescriptorSetLayoutInfo rebuilt;
      buildSetLayoutBindings(set.layout, rebuilt);
      ASSERT_EQ(rebuilt.bindings.size(), set.layoutInfo.bindings.size());
      for (size_t i = 0; i < rebuilt.bindings.size(); ++i) {
        EXPECT_EQ(rebuilt.bindings[i].binding, set.layoutInfo.bindings[i].binding);
        EXPECT_EQ(rebuilt.bindings[i].descriptorType, set.layoutInfo.bindings[i].descriptorType);
      }
      set.descriptorSetLayout = device->createDescriptorSetLayout(rebuilt);
      ASSERT_NE(set.descriptorSetLayout, nullptr);
      EXPECT_EQ(set.descriptorSetLayout->getBindings().size(), rebuilt.bindings.size());
    }
  }
  pipeline::SkinningJointCapacity::capacity =
      pipeline::jointCapacityFor(device->getCapabilities().maxVertexUniformVectors, 38);
  makeDeviceMacroHeader(device, g.macroHeader);
  EXPECT_NE(g.macroHeader.find("#define QN_DEVICE_MAX_VERTEX_UNIFORM_VECTORS " +
                               std::to_string(device->getCapabilities().maxVertexUniformVectors) + "\n"),
            std::string::npos);
  pipeline::SkinningJointCapacity::capacity = 0;
  for (auto& sets : g.vertexSets) {
    for (auto& [level, set] : sets) set.descriptorSetLayout->destroy();
  }
}

TEST_F(RenderGraphOnMetal, PreparedResourcesGetMetalObjectsAndLoseThemWhenUnused) {
  boost::container::pmr::unsynchronized_pool_resource pool;
  ResourceGraph graph{PmrAllocator(&pool)};
  ResourceDesc rt;
  rt.dimension = ResourceDimension::TEXTURE2D;
  rt.width = 64;
  rt.height = 32;
  rt.depthOrArraySize = 1;
  rt.mipLevels = 1;
  rt.format = gfx::Format::RGBA8;
  rt.flags = static_cast<ResourceFlags>(0x358);
  const uint32_t tex = addResourceVertex("rt", rt, ResourceResidency::OWNED, 0, gfx::SamplerInfo{}, OwnedTexture{}, graph);
  ResourceDesc bufferDesc;
  bufferDesc.width = 256;
  bufferDesc.flags = ResourceFlags::UNIFORM | ResourceFlags::STORAGE;
  const uint32_t buf =
      addResourceVertex("buf", bufferDesc, ResourceResidency::OWNED, 0, gfx::SamplerInfo{}, OwnedBuffer{}, graph);

  endFrame();
  const long textures = live("MTLTexture");
  const long buffers = live("MTLBuffer");

  // Frame 1 uses both: the device makes them (on the agent's thread) and they survive the frame's end.
  uint64_t v = graph.nextFenceValue++;
  graph.prepareResource(device, tex);
  graph.prepareResource(device, buf);
  ASSERT_NE(graph.getTexture(tex), nullptr);
  ASSERT_NE(graph.getBuffer(buf), nullptr);
  EXPECT_EQ(graph.getTexture(tex)->getWidth(), 64U);
  EXPECT_EQ(graph.getBuffer(buf)->getSize(), 256U);
  endFrame();
  graph.releaseUnused(v);
  EXPECT_TRUE(waitUntil([&] { return live("MTLTexture") == textures + 1 && live("MTLBuffer") >= buffers + 1; }))
      << live("MTLTexture") << " " << live("MTLBuffer");
  const long buffersInUse = live("MTLBuffer");

  // Frame 2 prepares the texture again (same description: no new object) but not the buffer.
  v = graph.nextFenceValue++;
  gfx::Texture* first = graph.getTexture(tex);
  graph.prepareResource(device, tex);
  EXPECT_EQ(graph.getTexture(tex), first);
  endFrame();
  graph.releaseUnused(v);
  EXPECT_EQ(graph.getBuffer(buf), nullptr);
  EXPECT_NE(graph.getTexture(tex), nullptr);

  // Frame 3 uses nothing: the texture goes too. Once the frames that used them complete, the platform
  // objects are gone.
  v = graph.nextFenceValue++;
  endFrame();
  graph.releaseUnused(v);
  EXPECT_EQ(graph.getTexture(tex), nullptr);
  for (int i = 0; i < 3; ++i) endFrame();
  EXPECT_TRUE(waitUntil([&] { return live("MTLTexture") == textures && live("MTLBuffer") < buffersInUse; }))
      << live("MTLTexture") << " " << live("MTLBuffer");
}

}  // namespace
}  // namespace render
}  // namespace qn
