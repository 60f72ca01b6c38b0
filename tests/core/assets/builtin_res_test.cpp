// The built-in resources with and without a graphics device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AssetRig.h"
#include "core/assets/Texture2D.h"
#include "core/assets/TextureCube.h"
#include "core/builtin/BuiltinResMgr.h"

namespace qn {
namespace {

// Fills a resource manager with its built-in textures and checks the result, once with the
// recording device and once with none. Both tests walk this list, so a name added here is expected
// in both setups. With a device, each texture must own a GFX texture, and two of them are compared
// with the bytes that were uploaded. Without one, the same names must still resolve, with no GFX
// texture behind them.
const std::vector<std::string> kNames = {"black-texture",      "empty-texture",     "grey-texture",
                                         "white-texture",      "normal-texture",    "default-texture",
                                         "black-cube-texture", "grey-cube-texture", "white-cube-texture",
                                         "default-cube-texture"};

class BuiltinResTest : public test::AssetTest {};

TEST_F(BuiltinResTest, TexturesFromCompiledPixels) {
  {
    // The manager lives in its own block so that its destructor runs before the last check, which
    // expects the instance pointer to be null again.
    BuiltinResMgr mgr;
    EXPECT_EQ(BuiltinResMgr::getInstance(), &mgr);
    EXPECT_FALSE(mgr.isInitialized());
    EXPECT_EQ(mgr.getAsset("white-texture"), nullptr);
    EXPECT_TRUE(mgr.initBuiltinRes());
    EXPECT_TRUE(mgr.isInitialized());
    for (const auto& n : kNames) {
      // A missing name and an asset of another class both give null here, so the assertion ends
      // the test before the pointer is used.
      auto* asset = dynamic_cast<TextureBase*>(mgr.getAsset(n));
      ASSERT_NE(asset, nullptr) << n;
      EXPECT_EQ(asset->getUuid(), n);
      EXPECT_NE(asset->getGFXTexture(), nullptr) << n;
    }
    auto* white = dynamic_cast<Texture2D*>(mgr.getAsset("white-texture"));
    ASSERT_NE(white, nullptr);
    EXPECT_EQ(white->getWidth(), 2U);
    auto* cube = dynamic_cast<TextureCube*>(mgr.getAsset("default-cube-texture"));
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->getWidth(), 16U);
    // A 16 wide face halves to 8, 4, 2 and 1, which makes five levels.
    EXPECT_EQ(cube->getMipmapLevel(), 5U);
    EXPECT_EQ(static_cast<uint32_t>(cube->getGFXTextureStorage()->getInfo().flags), 1U);  // generated levels
    EXPECT_EQ(dynamic_cast<TextureCube*>(mgr.getAsset("black-cube-texture"))->getMipmapLevel(), 2U);

    // The checkerboard as uploaded.
    auto* board = dynamic_cast<Texture2D*>(mgr.getAsset("default-texture"));
    const auto& px = test::asRecording(board->getGFXTextureStorage())->image(0, 0);
    ASSERT_EQ(px.size(), 1024U);
    // Copies one RGBA texel out of tightly packed rows of 16: (8, 0) starts at byte (8 * 16 + 0) *
    // 4 = 512. Going 8 rows down from the dark texel (0, 0) must reach a light one.
    auto at = [&](int row, int col) { return std::vector<uint8_t>(px.begin() + (row * 16 + col) * 4, px.begin() + (row * 16 + col) * 4 + 4); };
    EXPECT_EQ(at(0, 15), (std::vector<uint8_t>{221, 221, 221, 255}));
    EXPECT_EQ(at(8, 0), (std::vector<uint8_t>{221, 221, 221, 255}));
    EXPECT_EQ(at(15, 15), (std::vector<uint8_t>{85, 85, 85, 255}));
    EXPECT_EQ(at(0, 0), (std::vector<uint8_t>{85, 85, 85, 255}));
    const auto& normal =
        test::asRecording(dynamic_cast<Texture2D*>(mgr.getAsset("normal-texture"))->getGFXTextureStorage())->image(0, 0);
    // Four equal texels; 127 is about the middle of a byte, so each stands for a normal along +Z.
    EXPECT_EQ(normal, (std::vector<uint8_t>{127, 127, 255, 255, 127, 127, 255, 255, 127, 127, 255, 255, 127, 127, 255, 255}));

    // A second call makes nothing new; names already present keep their asset.
    Asset* black = mgr.getAsset("black-texture");
    mgr.initBuiltinRes();
    EXPECT_EQ(mgr.getAsset("black-texture"), black);
    // The same texture is offered twice: under a taken name it must be ignored, under a new one it
    // must be stored.
    IntrusivePtr<Texture2D> other(new Texture2D());
    mgr.addAsset("black-texture", other.get());
    EXPECT_EQ(mgr.getAsset("black-texture"), black);
    mgr.addAsset("default-clear-stencil", other.get());
    EXPECT_EQ(mgr.getAsset("default-clear-stencil"), other.get());
  }
  EXPECT_EQ(BuiltinResMgr::getInstance(), nullptr);
}

class BuiltinResNoDeviceTest : public test::AssetTest {
 protected:
  bool withDevice() const override { return false; }
};

// Setup must report success even though nothing can be uploaded, so callers can look assets up by
// name in a run without graphics.
TEST_F(BuiltinResNoDeviceTest, RegisteredWithoutGfxTextures) {
  BuiltinResMgr mgr;
  EXPECT_TRUE(mgr.initBuiltinRes());
  EXPECT_TRUE(mgr.isInitialized());
  for (const auto& n : kNames) {
    auto* asset = dynamic_cast<TextureBase*>(mgr.getAsset(n));
    ASSERT_NE(asset, nullptr) << n;
    EXPECT_EQ(asset->getGFXTexture(), nullptr) << n;
  }
}

}  // namespace
}  // namespace qn
