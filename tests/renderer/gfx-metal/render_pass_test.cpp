// Colour slots of the Metal render pass: one fixed slot per colour attachment for the whole pass, and per
// subpass the slots of its outputs and inputs.
#include <gtest/gtest.h>

#include <vector>

#include "ShaderSupport.h"
#include "base/RefCounted.h"
#include "renderer/gfx-metal/MTLRenderPass.h"

namespace qn {
namespace gfx {
namespace {

using Lists = std::vector<std::vector<uint32_t>>;

// Without depth, the depth-stencil format keeps its default, which the colour-only case below
// relies on to mean that there is no such attachment.
RenderPassInfo passWith(uint32_t colorCount, bool depth) {
  RenderPassInfo info;
  info.colorAttachments.resize(colorCount);
  for (ColorAttachment& color : info.colorAttachments) color.format = Format::RGBA8;
  if (depth) info.depthStencilAttachment.format = Format::DEPTH_STENCIL;
  return info;
}

// Leaves the depth-stencil fields at their defaults, so a test that needs them sets them on the
// finished SubpassInfo.
SubpassInfo subpass(std::vector<uint32_t> inputs, std::vector<uint32_t> colors) {
  SubpassInfo s;
  s.inputs = std::move(inputs);
  s.colors = std::move(colors);
  return s;
}

TEST(QNMTLRenderPass, DefaultSubpassCoversEveryColourAttachment) {
  IntrusivePtr<QNMTLRenderPass> pass(new QNMTLRenderPass());
  // No subpasses are given, so initialize has to supply one itself. Its depth-stencil index is the
  // colour count, here 2, because that attachment is numbered after colours 0 and 1.
  pass->initialize(passWith(2, true));
  ASSERT_EQ(pass->getSubpasses().size(), 1u);
  EXPECT_EQ(pass->getSubpasses()[0].colors, (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(pass->getSubpasses()[0].depthStencil, 2u);
  EXPECT_EQ(pass->getColorIndices(), (Lists{{0, 1}}));
  EXPECT_EQ(pass->getInputIndices(), (Lists{{}}));
  EXPECT_EQ(pass->getColorRenderTargetNums(), 2u);
  EXPECT_EQ(pass->getRenderTargetSizes().size(), 2u);

  IntrusivePtr<QNMTLRenderPass> colourOnly(new QNMTLRenderPass());
  colourOnly->initialize(passWith(1, false));
  EXPECT_EQ(colourOnly->getSubpasses()[0].depthStencil, INVALID_BINDING);
  pass->destroy();
  colourOnly->destroy();
}

TEST(QNMTLRenderPass, SlotsFollowFirstUseAcrossSubpasses) {
  RenderPassInfo info = passWith(3, true);
  info.subpasses = {subpass({}, {2, 0}), subpass({2}, {1})};
  info.subpasses[0].depthStencil = 7;         // beyond the colour count: the depth-stencil attachment
  info.subpasses[1].depthStencilResolve = 3;  // already the depth-stencil index
  IntrusivePtr<QNMTLRenderPass> pass(new QNMTLRenderPass());
  pass->initialize(info);
  // Indexed by attachment, not by slot: subpass 0 writes 2 and then 0, which take slots 0 and 1,
  // and subpass 1 adds attachment 1 in slot 2.
  EXPECT_EQ(pass->getAttachmentColorSlots(), (std::vector<uint32_t>{1, 2, 0}));
  EXPECT_EQ(pass->getColorIndices(), (Lists{{0, 1}, {2}}));
  // Input 2 reads slot 0, the slot its attachment got as an output of subpass 0.
  EXPECT_EQ(pass->getInputIndices(), (Lists{{}, {0}}));
  EXPECT_EQ(pass->getSubpasses()[0].depthStencil, 3u);
  // A depth-stencil index that was never set stays invalid, even though the pass has such an
  // attachment.
  EXPECT_EQ(pass->getSubpasses()[1].depthStencil, INVALID_BINDING);
  EXPECT_EQ(pass->getSubpasses()[1].depthStencilResolve, 3u);
  pass->destroy();
}

TEST(QNMTLRenderPass, InputsBeyondColoursPassThroughAndBadColourIsReported) {
  RenderPassInfo info = passWith(2, true);
  // Input 2 is the depth-stencil attachment; colour 5 does not exist.
  info.subpasses = {subpass({}, {1}), subpass({1, 2}, {0, 5})};
  qn::test::LogCapture log{qn::test::LogCapture::noonLines()};
  IntrusivePtr<QNMTLRenderPass> pass(new QNMTLRenderPass());
  pass->initialize(info);
  // Colour 1 already holds slot 0 from subpass 0. Input 2 equals the colour count, so it has no
  // colour slot and keeps its own index.
  EXPECT_EQ(pass->getInputIndices(), (Lists{{}, {0, 2}}));
  // The bad colour still fills its place in the list, so entries keep matching the subpass's
  // colours by position.
  EXPECT_EQ(pass->getColorIndices(), (Lists{{0}, {1, INVALID_BINDING}}));
  EXPECT_TRUE(log.hasMessage("QNMTLRenderPass: subpass 1 names colour attachment 5 of 2."));
  pass->destroy();
}

}  // namespace
}  // namespace gfx
}  // namespace qn
