// Render textures through the root: their off-screen windows, re-initialisation, resize clamping,
// read-back sized by the format with the region checked, and destruction.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AssetRig.h"
#include "SceneGraphRig.h"
#include "core/assets/RenderTexture.h"
#include "scene/RenderWindow.h"

namespace qn {
namespace {

// Drives a RenderTexture from creation to destruction and checks the window it owns, the root's
// window list and the pixels read back. Cases that need a window build a RootRig first, because
// initialize and initDefault add the window to that rig's root. Size changes are then followed
// from the render texture through its window to the GFX texture. Destruction is checked by the
// window leaving the root's list.
class RenderTextureTest : public test::AssetTest {
 protected:
  bool withDevice() const override { return false; }  // the root rig brings its own
};

TEST_F(RenderTextureTest, ReadPixelsBeforeAnyWindowReportsError) {
  test::LogCapture log;
  IntrusivePtr<RenderTexture> rt(new RenderTexture());
  EXPECT_TRUE(rt->readPixels(0, 0, 1, 1).empty());
  ASSERT_EQ(log.lines().size(), 1U);
  EXPECT_NE(log.lines()[0].find("7606"), std::string::npos);
  EXPECT_EQ(rt->getGFXTexture(), nullptr);
}

TEST_F(RenderTextureTest, WindowsResizeAndReadBack) {
  test::RootRig rig;
  IntrusivePtr<RenderTexture> rt(new RenderTexture());
  IRenderTextureCreateInfo info;
  info.width = 300;
  info.height = 200;
  rt->initialize(info);
  scene::RenderWindow* window = rt->getWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->getTitle(), "");
  EXPECT_EQ(window->getWidth(), 300U);
  EXPECT_EQ(rig.root->getWindows().size(), 2U);
  const auto& pass = window->getRenderPass()->getColorAttachments();
  ASSERT_EQ(pass.size(), 1U);
  EXPECT_EQ(pass[0].format, gfx::Format::RGBA8);
  // No passInfo was given, so these attachments are the defaults: one RGBA8 colour target plus
  // depth-stencil.
  EXPECT_NE(pass[0].barrier, nullptr);
  EXPECT_EQ(window->getRenderPass()->getDepthStencilAttachment().format, gfx::Format::DEPTH_STENCIL);
  EXPECT_EQ(rt->getGFXTexture(), window->getColorTextures()[0].get());

  info.width = 64;
  info.height = 32;
  info.name = std::string("rt");
  rt->initialize(info);
  EXPECT_EQ(rt->getWindow(), window);  // the same window, re-initialised
  EXPECT_EQ(rig.root->getWindows().size(), 2U);
  EXPECT_EQ(window->getWidth(), 64U);

  struct Case {
    uint32_t w, h, wantW, wantH;
  };
  // Sizes clamp to 1..2048 per axis, so 0 by 5000 becomes 1 by 2048. The last case must stay 64 by
  // 32, as the read-back below relies on that size.
  for (const Case& c : std::vector<Case>{{0, 5000, 1, 2048}, {2048, 1, 2048, 1}, {64, 32, 64, 32}}) {
    rt->resize(c.w, c.h);
    EXPECT_EQ(rt->getWidth(), c.wantW);
    EXPECT_EQ(rt->getHeight(), c.wantH);
    EXPECT_EQ(window->getWidth(), c.wantW);
    EXPECT_EQ(rt->getGFXTexture()->getHeight(), c.wantH);
  }
  struct Valid {
    uint32_t w, h;
    bool ok;
  };
  // Writing the fields directly skips the clamp in resize, which is how validate gets to see 0 and
  // 4096.
  for (const Valid& v : std::vector<Valid>{{0, 10, false}, {4096, 10, false}, {2048, 2048, true}}) {
    rt->_width = v.w;
    rt->_height = v.h;
    EXPECT_EQ(rt->validate(), v.ok);
  }
  // Only the fields were changed above, so this brings them back in line with the 64 by 32 window.
  rt->_width = 64;
  rt->_height = 32;

  // Read-back returns what the texture holds, sized by its format; regions outside it are refused.
  auto* rec = test::asRecording(rt->getGFXTexture());
  ASSERT_NE(rec, nullptr);
  auto& image = rec->image(0, 0);
  image.assign(64 * 32 * 4, 0);
  // The byte offset is (1 * 64 + 2) * 4 = 264, which must come back as the first byte of a region
  // starting at (2, 1).
  image[(1 * 64 + 2) * 4] = 200;  // pixel (2, 1), red
  const std::vector<uint8_t> px = rt->readPixels(2, 1, 2, 2);
  ASSERT_EQ(px.size(), 16U);
  EXPECT_EQ(px[0], 200);
  test::LogCapture log;
  EXPECT_TRUE(rt->readPixels(60, 0, 8, 1).empty());
  EXPECT_TRUE(rt->readPixels(0, 31, 1, 2).empty());
  // In 32 bits 0xFFFFFFFF + 2 wraps to 1, so a plain sum compared with the width would let this
  // region through.
  EXPECT_TRUE(rt->readPixels(0xFFFFFFFFU, 0, 2, 1).empty());
  EXPECT_EQ(log.lines().size(), 3U);
  // An empty region also gives an empty result; it comes after the log count, so nothing is
  // asserted about logging.
  EXPECT_TRUE(rt->readPixels(0, 0, 0, 0).empty());

  // A wider format reads back its own pixel size.
  IntrusivePtr<RenderTexture> hdr(new RenderTexture());
  IRenderTextureCreateInfo hi;
  hi.width = 4;
  hi.height = 4;
  gfx::RenderPassInfo p;
  gfx::ColorAttachment c;
  c.format = gfx::Format::RGBA32F;
  p.colorAttachments = {c};
  hi.passInfo = p;
  hdr->initialize(hi);
  EXPECT_EQ(hdr->readPixels(0, 0, 2, 2).size(), 2U * 2 * 16);
  // The supplied passInfo names only a colour attachment, so no depth-stencil texture is made.
  EXPECT_EQ(hdr->getWindow()->getDepthStencilTexture(), nullptr);

  EXPECT_TRUE(rt->_destroy());
  EXPECT_EQ(rt->getWindow(), nullptr);
  EXPECT_EQ(rt->getGFXTexture(), nullptr);
  EXPECT_EQ(rig.root->getWindows().size(), 2U);  // the main window and hdr's
  hdr->_destroy();
  QNObject::deferredDestroy();
}

TEST_F(RenderTextureTest, DefaultsMakeAOneByOneWindow) {
  test::RootRig rig;
  IntrusivePtr<RenderTexture> rt(new RenderTexture());
  rt->initDefault(std::string("u"));
  ASSERT_NE(rt->getWindow(), nullptr);
  EXPECT_EQ(rt->getWindow()->getWidth(), 1U);
  EXPECT_TRUE(rt->validate());
  rt->_destroy();
  QNObject::deferredDestroy();
}

}  // namespace
}  // namespace qn
