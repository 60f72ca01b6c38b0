// The render-graph pipeline's core on the recording device: construction, activation on devices of
// different capabilities (macros, the one command buffer, pool records aligned with layout vertices, the
// quad's bytes for both screen-space signs), a second activation, destruction, macro kinds, the set-layout
// lookup by shader name, and the render context's frame recycling.
#include <gtest/gtest.h>

#include <cstring>

#include "LayoutGraphWriter.h"
#include "NativePipelineRig.h"
#include "ProgramLibrarySupport.h"
#include "RecordingDevice.h"
#include "RenderGraphSupport.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXDescriptorSetLayout.h"
#include "renderer/gfx-base/GFXInputAssembler.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/GlobalDSManager.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "renderer/pipeline/custom/LayoutGraphUtils.h"
#include "renderer/pipeline/custom/NativePipeline.h"
#include "renderer/pipeline/custom/NativeProgramLibrary.h"

namespace qn {
namespace render {
namespace {

using namespace ::qn::test;

// What a device in the table offers, in the argument order of the fixture's start.
struct DeviceCase {
  uint32_t fragmentVectors;
  float screenSpaceSignY;
  bool r32f;
};

class NativePipelineTest : public NativePipelineFixture {
 protected:
  // This overload hides the fixture's start, so the call inside names the base class explicitly.
  // Without the qualifier it would look only at this one-argument version and not compile.
  void start(const DeviceCase& c) { NativePipelineFixture::start(c.fragmentVectors, c.screenSpaceSignY, c.r32f); }
};

TEST_F(NativePipelineTest, ActivationOnDevicesOfDifferentCapabilities) {
  // 98 and 99 lie on either side of the cascade limit, which is strict: 98 does not support
  // cascaded shadow maps and 99 does. The second row also flips the screen-space sign, and only
  // the first has the r32f capability.
  const DeviceCase cases[] = {{98, 1.F, true}, {99, -1.F, false}, {224, 1.F, false}};
  for (const DeviceCase& c : cases) {
    SCOPED_TRACE(c.fragmentVectors);
    // Drops the previous round's rig so that each row starts on a fresh device. TearDown therefore
    // has to cope with being called before this test's first start, and again by the framework at
    // the end.
    TearDown();
    start(c);
    EXPECT_EQ(pipeline->device, device.get());
    EXPECT_EQ(pipeline->programLibrary, library);
    EXPECT_EQ(library->pipeline, pipeline.get()) << "the pipeline registers with its library";
    ASSERT_TRUE(pipeline->activate(nullptr));

    // The format macro is 0 when the device has the r32f capability and 1 when it lacks it.
    EXPECT_EQ(pipeline->getMacroInt("QN_SHADOWMAP_FORMAT"), c.r32f ? 0 : 1);
    EXPECT_EQ(pipeline->getMacroInt("QN_SHADOWMAP_USE_LINEAR_DEPTH"), 0);
    EXPECT_EQ(pipeline->getMacroBool("QN_SUPPORT_CASCADED_SHADOW_MAP"), c.fragmentVectors > 98);
    EXPECT_EQ(pipeline->getPipelineSceneData()->getCSMSupported(), c.fragmentVectors > 98);
    for (const char* zero : {"QN_SHADOW_TYPE", "QN_DIR_SHADOW_PCF_TYPE", "QN_DIR_LIGHT_SHADOW_TYPE",
                             "QN_CASCADED_LAYERS_TRANSITION"}) {
      EXPECT_EQ(pipeline->getMacroInt(zero), 0) << zero;
    }
    EXPECT_EQ(pipeline->getMacroBool("QN_USE_HDR"), pipeline->getPipelineSceneData()->isHDR());
    EXPECT_FALSE(pipeline->getMacroBool("QN_USE_FLOAT_OUTPUT"));
    // The vector count is part of the macro text, so a device with 99 vectors must yield the name
    // followed by a space and 99.
    EXPECT_NE(pipeline->getConstantMacros().find("QN_DEVICE_MAX_FRAGMENT_UNIFORM_VECTORS " +
                                                 std::to_string(c.fragmentVectors)),
              std::string::npos);
    ASSERT_EQ(pipeline->getCommandBuffers().size(), 1U);
    EXPECT_EQ(pipeline->getCommandBuffers()[0], device->getCommandBuffer());
    EXPECT_NE(pipeline->getDescriptorSetLayout(), nullptr);
    EXPECT_NE(pipeline->getDescriptorSet(), nullptr);

    // The quad: four (x, y, u, v) corners with v following the screen-space sign, six indices.
    const auto& quad = pipeline->renderContext.fullscreenQuad;
    ASSERT_TRUE(quad.quadVB && quad.quadIB && quad.quadIA);
    // The sign decides which end of v is at the bottom corners. With 1 the corner (-1, -1) gets v
    // = 0 and the upper corners v = 1; with -1 the two are swapped.
    const float v0 = c.screenSpaceSignY > 0 ? 0.F : 1.F;
    const float v1 = 1.F - v0;
    const float expected[16] = {-1, -1, 0, v0, 1, -1, 1, v0, -1, 1, 0, v1, 1, 1, 1, v1};
    const std::vector<uint8_t> vb = test::asRecording(quad.quadVB.get())->bytes();
    // Sixteen floats make 64 bytes, or four corners at the stride of 16 checked below. The size is
    // asserted first because memcmp would otherwise read past a shorter buffer.
    ASSERT_EQ(vb.size(), sizeof(expected));
    EXPECT_EQ(std::memcmp(vb.data(), expected, sizeof(expected)), 0);
    // Two triangles, 0-1-2 and 1-3-2, share the edge between corners 1 and 2 and wind the same
    // way. Six 16-bit indices make 12 bytes.
    const uint16_t indices[6] = {0, 1, 2, 1, 3, 2};
    const std::vector<uint8_t> ib = test::asRecording(quad.quadIB.get())->bytes();
    ASSERT_EQ(ib.size(), sizeof(indices));
    EXPECT_EQ(std::memcmp(ib.data(), indices, sizeof(indices)), 0);
    EXPECT_EQ(quad.quadVB->getStride(), 16U);
    EXPECT_EQ(quad.quadIB->getStride(), 2U);
    ASSERT_EQ(quad.quadIA->getAttributes().size(), 2U);
    EXPECT_EQ(quad.quadIA->getAttributes()[1].name, "a_texCoord");
  }
}

// Activating twice must rebuild the pool records and not append to them, because a record is found
// by the index of its layout vertex.
TEST_F(NativePipelineTest, PoolRecordsFollowTheLayoutVerticesAcrossActivations) {
  start({224, 1.F, true});
  const LayoutGraphData& lg = library->layoutGraph;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // A longer list than one entry shrinks to the first, which stays.
    pipeline->commandBuffers.push_back(nullptr);
    ASSERT_TRUE(pipeline->activate(nullptr));
    EXPECT_EQ(pipeline->getCommandBuffers().size(), 1U);
    const auto& nodes = pipeline->renderContext.layoutNodeResources;
    ASSERT_EQ(nodes.size(), lg.numVertices()) << "one record per layout vertex, also after a second activation";
    for (uint32_t v = 0; v < lg.numVertices(); ++v) {
      // A Stage vertex has its set at level 3, any other vertex at level 2. Only that level
      // decides whether the record is filled.
      const int32_t level = lg.vertices[v].handle.kind == LayoutVertexKind::Stage ? 3 : 2;
      auto set = lg.vertexSets[v].find(level);
      // A vertex without a set still has a record, left empty, so that the indices keep matching.
      // The rest of the loop body reads the set and must be skipped.
      if (set == lg.vertexSets[v].end()) {
        EXPECT_TRUE(nodes[v].uniformBuffers.empty()) << v;
        EXPECT_FALSE(nodes[v].descriptorSetPool.layout) << v;
        continue;
      }
      EXPECT_EQ(nodes[v].descriptorSetPool.layout.get(), set->second.descriptorSetLayout.get()) << v;
      ASSERT_EQ(nodes[v].uniformBuffers.size(), set->second.layout.uniformBlocks.size()) << v;
      for (const auto& [id, block] : set->second.layout.uniformBlocks) {
        uint32_t size = 0;
        for (const auto& m : block.members) {
          // Open counts: the light uniforms count once.
          size += gfx::getTypeSize(m.type) * (m.count == 0 ? 1 : m.count);
        }
        const auto& resource = nodes[v].uniformBuffers.at(id);
        EXPECT_EQ(resource.cpuBuffer.size(), size * block.count) << block.name;
        EXPECT_EQ(resource.bufferPool.bufferSize, size * block.count) << block.name;
        EXPECT_FALSE(resource.bufferPool.dynamic);
      }
    }
    // Shadow caster (5) has no phase set: its record is empty but present.
    EXPECT_TRUE(nodes[5].uniformBuffers.empty());
  }
}

TEST_F(NativePipelineTest, ALocalLayoutWithoutForwardLightsIsRefused) {
  start({224, 1.F, true});
  const uint32_t id = library->layoutGraph.descriptorIndex.find(std::string_view("QNForwardLight"))->second;
  // Removes only the binding from the local layout. The name keeps its descriptor id, so it is the
  // missing block that makes activation fail.
  library->localLayout.bindingMap.erase(id);
  qn::test::LogCapture log;
  EXPECT_FALSE(pipeline->activate(nullptr));
  EXPECT_TRUE(loggedError(log, "activate: the local layout has no QNForwardLight block"));
  // The refusal happens without leaving a command buffer in the list.
  EXPECT_TRUE(pipeline->getCommandBuffers().empty());
}

TEST_F(NativePipelineTest, MacroKindsPropertiesAndDestroy) {
  start({224, 1.F, true});
  qn::test::LogCapture log;
  pipeline->setValue("FLAG", true);
  EXPECT_TRUE(pipeline->getMacroBool("FLAG"));
  // Setting a macro with another kind replaces the value and its kind, and logs nothing. Only a
  // later read as the old kind logs, once, and yields that kind's default.
  pipeline->setMacroInt("FLAG", 3);
  EXPECT_EQ(pipeline->getMacroInt("FLAG"), 3);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_FALSE(pipeline->getMacroBool("FLAG")) << "another kind reads as absent";
  EXPECT_EQ(countLogged(log, "Pipeline macro \"FLAG\" holds no bool value"), 1U);
  pipeline->setMacroString("MODE", "aces");
  EXPECT_EQ(pipeline->getMacroString("MODE"), "aces");
  EXPECT_EQ(pipeline->getMacroString("ABSENT"), "");
  EXPECT_EQ(pipeline->getMacroInt("ABSENT"), 0);

  EXPECT_EQ(pipeline->getGeometryRenderer(), nullptr);
  EXPECT_TRUE(pipeline->isRenderQueueReset());
  EXPECT_FALSE(pipeline->isOcclusionQueryEnabled());
  // The scale is read back both from the scene data and from the pipeline, and the two must agree.
  pipeline->setShadingScale(0.5F);
  EXPECT_EQ(pipeline->getPipelineSceneData()->getShadingScale(), 0.5F);
  EXPECT_EQ(pipeline->getShadingScale(), 0.5F);

  // The library reads the pipeline's macros into variants.
  auto effect = makeEffect("fx", {program("prog", IDescriptorInfo{}, IDescriptorInfo{})}, {techniquePass("prog")});
  library->addEffect(effect.get());
  MacroRecord defines;
  // defines goes in empty and comes back with "MODE", which was set on the pipeline above. The
  // macro therefore has to be set before the variant is requested.
  ASSERT_NE(library->getProgramVariant(device.get(), 1, "prog", defines), nullptr);
  EXPECT_EQ(defines.count("MODE"), 1U);

  // render runs the frame executor, which needs an activated pipeline: before, the frame is refused.
  log.clear();
  // Both logs are emptied first, since the macro check above has already logged a line. What is
  // found afterwards comes from this render call.
  device->log()->clear();
  pipeline->render({});
  EXPECT_FALSE(pipeline->lastFrameSucceeded);
  EXPECT_TRUE(loggedError(log, "render-graph frame skipped: the pipeline is not activated"));
  EXPECT_TRUE(device->log()->linesStartingWith("queue").empty());

  EXPECT_TRUE(pipeline->destroy());
  EXPECT_EQ(pipeline->getGlobalDSManager(), nullptr);
  EXPECT_EQ(pipeline->getPipelineSceneData(), nullptr);
  EXPECT_EQ(pipeline->getDescriptorSetLayout(), nullptr);
  EXPECT_TRUE(pipeline->destroy()) << "a second destroy finds nothing to do";

  // Deleting the pipeline unregisters it from the library.
  pipeline.reset();
  EXPECT_EQ(library->pipeline, nullptr);
}

TEST_F(NativePipelineTest, SetLayoutsByShaderNameAndLevel) {
  start({224, 1.F, true});
  const LayoutGraphData& lg = library->layoutGraph;
  const std::string shader = "builtin-standard|standard-vs|standard-fs";
  EXPECT_EQ(pipeline->getDescriptorSetLayout(shader, 2), lg.vertexSets[1].find(2)->second.descriptorSetLayout.get());
  // Without this line, the comparison above would also pass if both layouts were null.
  EXPECT_NE(pipeline->getDescriptorSetLayout(shader, 2), nullptr);
  EXPECT_EQ(pipeline->getDescriptorSetLayout(shader, 3), nullptr) << "the phase has no pass-level set";
  EXPECT_EQ(pipeline->getDescriptorSetLayout("no-such-shader", 2), nullptr);
}

// Frames 3 and 4 hold one buffer and frame 5 holds another, so the reference counts show which
// frames have let go.
TEST(RenderContextTest, FinishedFramesLetGoOfTheirBuffersAndPoolsRecycle) {
  test::RecordingDevice device;
  ASSERT_TRUE(device.initialize(gfx::DeviceInfo{}));
  CountingResource resource;
  {
    // The inner scope destroys the context before the byte count is read and before the device is
    // destroyed, as the node's buffer was created on that device.
    RenderContext context{PmrAllocator(&resource)};
    IntrusivePtr<pipeline::InstancedBuffer> shared(new pipeline::InstancedBuffer(nullptr));
    IntrusivePtr<pipeline::InstancedBuffer> late(new pipeline::InstancedBuffer(nullptr));
    for (uint64_t frame : {3U, 4U, 5U}) {
      FrameGroup group{PmrAllocator(&resource)};
      group.buffers.insert(frame == 5 ? late : shared);
      context.frameGroups.emplace(frame, std::move(group));
    }
    // One reference is the local pointer's and two come from the groups of frames 3 and 4.
    // Recycling up to frame 4 brings the count to 1, while "late" stays at 2 because frame 5 is
    // kept.
    EXPECT_EQ(shared->getRefCount(), 3U);
    context.layoutNodeResources.emplace_back();
    auto& node = context.layoutNodeResources.back();
    node.uniformBuffers.emplace(1, UniformBlockResource{PmrAllocator(&resource)});
    node.uniformBuffers.at(1).init(&device, 16, false);
    // Takes one buffer into use, so that there is something for the recycling to hand back to the
    // pool's free list.
    node.uniformBuffers.at(1).createFromCpuBuffer();

    // The frame number is inclusive: groups 3 and 4 go and group 5 stays.
    recycleFrameResources(context, 4);
    ASSERT_EQ(context.frameGroups.size(), 1U);
    EXPECT_EQ(context.frameGroups.begin()->first, 5U);
    EXPECT_EQ(shared->getRefCount(), 1U);
    EXPECT_EQ(late->getRefCount(), 2U);
    EXPECT_EQ(node.uniformBuffers.at(1).bufferPool.freeBuffers.size(), 1U);

    recycleFrameResources(context, 4);  // nothing more finished: only the pools
    EXPECT_EQ(context.frameGroups.size(), 1U);
  }
  EXPECT_EQ(resource.liveBytes(), 0U) << "everything lived on the context's resource and went with it";
  device.destroy();
}

}  // namespace
}  // namespace render
}  // namespace qn
