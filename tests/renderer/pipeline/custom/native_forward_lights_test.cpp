// The forward-light buffer after activation: the slot stride per offset alignment (a zero alignment taken as
// 1), one slot per light per frame, growth past the capacity with a new view, the per-frame reset and the
// upload of the used slots only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NativePipelineRig.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/custom/LayoutGraphUtils.h"
#include "scene/PointLight.h"
#include "scene/Shadow.h"
#include "scene/SphereLight.h"

namespace qn {
namespace render {
namespace {

using namespace ::qn::test;

class NativeForwardLightsTest : public NativePipelineFixture {
 protected:
  uint32_t blockSize() const {
    const uint32_t id =
        library->layoutGraph.descriptorIndex.find(std::string_view(pipeline::UBOForwardLight::NAME))->second;
    return getUniformBlockSize(library->localLayout.uniformBlocks.at(id).members);
  }
};

TEST_F(NativeForwardLightsTest, SlotStrideFollowsTheOffsetAlignment) {
  struct Case {
    uint32_t alignment;
  };
  for (const Case c : {Case{0}, Case{1}, Case{256}}) {
    SCOPED_TRACE(c.alignment);
    uboOffsetAlignment = c.alignment;
    start();
    ASSERT_TRUE(pipeline->activate(nullptr));
    const ForwardLightBuffer& lights = pipeline->renderContext.forwardLightBuffer;
    const uint32_t size = blockSize();
    ASSERT_GT(size, 0U);
    const uint32_t step = c.alignment == 0 ? 1 : c.alignment;
    EXPECT_EQ(lights.elementSize, (size + step - 1) / step * step);
    EXPECT_EQ(lights.elementSize % step, 0U);
    EXPECT_EQ(lights.capacity, 16U);
    EXPECT_EQ(lights.lightBuffer->getSize(), 16 * lights.elementSize);
    EXPECT_EQ(lights.lightBufferView->getSize(), lights.elementSize);
    EXPECT_EQ(lights.cpuData.size(), 16U * lights.elementSize);
    EXPECT_TRUE(lights.resized);
    TearDown();
  }
}

TEST_F(NativeForwardLightsTest, OneSlotPerLightGrowthResetAndUpload) {
  start();
  ASSERT_TRUE(pipeline->activate(nullptr));
  ForwardLightBuffer& buffer = pipeline->renderContext.forwardLightBuffer;
  const uint32_t stride = buffer.elementSize;
  scene::Shadows shadows;
  std::vector<IntrusivePtr<scene::PointLight>> points;
  for (int i = 0; i < 17; ++i) {
    points.emplace_back(new scene::PointLight());
    points.back()->setRange(static_cast<float>(i + 1));
  }
  buffer.resized = false;
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(buffer.acquireSlot(points[i].get(), false, &shadows, 1.F), i * stride);
  EXPECT_EQ(buffer.acquireSlot(points[3].get(), false, &shadows, 1.F), 3 * stride) << "a light asked twice keeps its slot";
  EXPECT_FALSE(buffer.resized);
  gfx::Buffer* oldView = buffer.lightBufferView.get();

  // The seventeenth light doubles the buffer and replaces the view; earlier slots keep their bytes.
  EXPECT_EQ(buffer.acquireSlot(points[16].get(), false, &shadows, 1.F), 16 * stride);
  EXPECT_TRUE(buffer.resized);
  EXPECT_EQ(buffer.capacity, 32U);
  EXPECT_EQ(buffer.lightBuffer->getSize(), 32 * stride);
  EXPECT_NE(buffer.lightBufferView.get(), oldView);
  EXPECT_EQ(buffer.cpuData.size(), 32U * stride);
  const auto* slot5 = reinterpret_cast<const float*>(buffer.cpuData.data() + 5 * stride);
  EXPECT_EQ(slot5[3], 3.F) << "point light type";
  EXPECT_EQ(slot5[9], 6.F) << "range";

  // Upload covers the used slots only.
  gfx::CommandBuffer* cmd = device->getCommandBuffer();
  device->log()->clear();
  buffer.upload(cmd);
  const auto updates = device->log()->linesStartingWith("cb");
  ASSERT_EQ(updates.size(), 1U);
  EXPECT_NE(updates[0].find("updateBuffer("), std::string::npos);
  EXPECT_NE(updates[0].find("," + std::to_string(17 * stride) + ")"), std::string::npos) << updates[0];

  // The next frame starts empty with zeroed bytes; the capacity stays.
  buffer.clearSlots();
  EXPECT_TRUE(buffer.lights.empty());
  EXPECT_TRUE(buffer.slotIndex.empty());
  EXPECT_EQ(buffer.capacity, 32U);
  EXPECT_EQ(slot5[9], 0.F);
  device->log()->clear();
  buffer.upload(cmd);
  EXPECT_TRUE(device->log()->linesStartingWith("cb").empty()) << "nothing used, nothing uploaded";
  EXPECT_EQ(buffer.acquireSlot(points[16].get(), true, &shadows, 1.F), 0U) << "slots are handed out afresh";
}

}  // namespace
}  // namespace render
}  // namespace qn
