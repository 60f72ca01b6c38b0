// Cube textures on the recording back end: groups from 2D textures, uploads in face order, level mismatch,
// refused records and atlases, the atlas cut and validation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AssetRig.h"
#include "core/assets/Texture2D.h"
#include "core/assets/TextureCube.h"
#include "renderer/gfx-base/GFXDevice.h"

namespace qn {
namespace {

using test::AssetTest;

// Checks how a cube texture takes its six faces from separate images, from 2D textures or from
// face atlases, and what reaches the device. The tests hand images to a cube, then read back its
// mipmaps, the recording device's log and the stored pixels. Faces built by the fixture carry
// different seeds, so a face on the wrong layer shows in the bytes. The copy list is parsed from
// whatever the log holds, so the log must be cleared right before the step being checked.
class CubeTest : public AssetTest {
 protected:
  // Seeds run 0 to 5 in the order of the list below, so right gets 3. The same level sizes go to
  // the six faces, which a test can then break by replacing one face.
  ITextureCubeMipmap record(uint32_t size, std::vector<uint32_t> levels = {}) {
    ITextureCubeMipmap r;
    uint8_t seed = 0;
    for (auto* f : {&r.front, &r.back, &r.left, &r.right, &r.top, &r.bottom}) *f = rgbaImage(size, size, seed++, levels);
    return r;
  }
  // The layer each copy went to, in order.
  std::vector<uint32_t> copiedLayers() const {
    std::vector<uint32_t> out;
    for (const auto& l : device->log()->linesStartingWith("device.copyBuffersToTexture")) {
      // The layer is the second number after "sub=(", so "sub=(0,4" gives 4. If the marker were
      // absent, the parse would start at the beginning of the line and throw, so a changed log
      // format cannot pass as an empty result.
      const size_t p = l.find("sub=(");
      const size_t c1 = l.find(',', p);
      out.push_back(static_cast<uint32_t>(std::stoul(l.substr(c1 + 1))));
    }
    return out;
  }
};

// Thirteen textures make two groups of six, and the one left over is dropped. Inside a group the
// index is the layer: 0 is right and 4 is front, and texture 11 is 6 + 5, the back of the second
// group.
TEST_F(CubeTest, FromTexture2DArrayGroupsBySix) {
  // The second list holds raw pointers, so this one must keep the textures alive while the cube is
  // built and checked.
  std::vector<IntrusivePtr<Texture2D>> owned;
  std::vector<Texture2D*> textures;
  for (int i = 0; i < 13; ++i) {
    owned.emplace_back(new Texture2D());
    owned.back()->syncMipmapsForJS({rgbaImage(4, 4, static_cast<uint8_t>(i))});
    textures.push_back(owned.back().get());
  }
  IntrusivePtr<TextureCube> cube = TextureCube::fromTexture2DArray(textures);
  ASSERT_EQ(cube->getMipmaps().size(), 2U);
  EXPECT_EQ(cube->getMipmaps()[0].front.get(), textures[4]->getImage());
  EXPECT_EQ(cube->getMipmaps()[0].right.get(), textures[0]->getImage());
  EXPECT_EQ(cube->getMipmaps()[1].back.get(), textures[11]->getImage());
  EXPECT_EQ(cube->getMipmapLevel(), 2U);
  EXPECT_NE(cube->getGFXTexture(), nullptr);

  // Five textures do not fill one group. The result is still a cube object, but one without
  // mipmaps or a device texture.
  textures.resize(5);
  IntrusivePtr<TextureCube> none = TextureCube::fromTexture2DArray(textures);
  EXPECT_TRUE(none->getMipmaps().empty());
  EXPECT_EQ(none->getGFXTexture(), nullptr);
}

TEST_F(CubeTest, UploadsVisitFacesInOrderPerLevel) {
  IntrusivePtr<TextureCube> cube(new TextureCube());
  device->log()->clear();
  // The log was cleared before this call, so a copy made for the null image would show up as an
  // extra entry in the list compared below.
  cube->setImage(nullptr);
  // Bytes per level at four bytes a pixel: 4x4 is 64, 2x2 is 16 and 1x1 is 4.
  ITextureCubeMipmap r = record(4, {64, 16, 4});
  cube->setImage(&r);
  // One image per face that holds three levels is split into three single-level mipmaps.
  EXPECT_EQ(cube->getGeneratedMipmaps().size(), 3U);
  const auto& info = cube->getGFXTextureStorage()->getInfo();
  EXPECT_EQ(info.type, gfx::TextureType::CUBE);
  EXPECT_EQ(info.layerCount, 6U);
  EXPECT_EQ(info.levelCount, 3U);
  // Faces are visited as front, back, left, right, top, bottom, and these are their layers. The
  // level is the outer loop, which makes 3 * 6 = 18 copies.
  const std::vector<uint32_t> order = {4, 5, 1, 0, 2, 3};
  std::vector<uint32_t> want;
  for (int level = 0; level < 3; ++level) want.insert(want.end(), order.begin(), order.end());
  EXPECT_EQ(copiedLayers(), want);
  auto* rec = test::asRecording(cube->getGFXTextureStorage());
  EXPECT_EQ(rec->image(1, 4)[2], 0);  // front is seed 0, on layer 4
  EXPECT_EQ(rec->image(1, 0)[2], 3);  // right is seed 3, on layer 0
  const auto& view = cube->getGFXTexture()->getViewInfo();
  EXPECT_EQ(view.type, gfx::TextureType::CUBE);
  EXPECT_EQ(view.layerCount, 6U);

  device->log()->clear();
  // Only one of the three levels is sent again: six copies, not eighteen.
  cube->updateMipmaps(2, 0);
  EXPECT_EQ(copiedLayers(), order);
}

TEST_F(CubeTest, MismatchedLevelsAndMissingFacesLeaveItEmpty) {
  test::LogCapture log;
  logLevel = LogLevel::WARN;
  IntrusivePtr<TextureCube> cube(new TextureCube());
  ITextureCubeMipmap r = record(4, {64, 16, 4});
  // Top now has two levels and the other faces three. The cube refuses this without a log line,
  // unlike the missing face further down.
  r.top = rgbaImage(4, 4, 2, {64, 16});
  cube->setImage(&r);
  EXPECT_EQ(cube->getGFXTexture(), nullptr);
  EXPECT_TRUE(log.lines().empty());

  ITextureCubeMipmap missing = record(4);
  missing.bottom = nullptr;
  cube->setImage(&missing);
  EXPECT_EQ(cube->getGFXTexture(), nullptr);
  EXPECT_EQ(cube->getWidth(), 0U);
  // The capture has run since the start of the test, so the single line belongs to the missing
  // face.
  EXPECT_EQ(log.lines().size(), 1U);
  EXPECT_FALSE(cube->validate());
  ITextureCubeMipmap full = record(4);
  cube->setMipmapsForJS({full});
  EXPECT_TRUE(cube->validate());
}

TEST_F(CubeTest, AtlasIsCutLevelByLevelWithoutGeneratedMipmaps) {
  // Face atlas 8 pixels wide: level 0 is 8x8 (rows 0-7), level 1 is 4x4 at left 2 in rows 8-11.
  const uint32_t w = 8;
  // 8 rows for level 0 plus 4 for level 1.
  const uint32_t rows = 12;
  TextureCubeMipmapAtlasInfo atlas;
  for (auto* f : {&atlas.atlas.front, &atlas.atlas.back, &atlas.atlas.left, &atlas.atlas.right, &atlas.atlas.top,
                  &atlas.atlas.bottom}) {
    *f = rgbaImage(w, rows);
  }
  // The top of 99 lies far outside the 12 rows, yet the cut succeeds: a level's first row comes
  // from the heights of the levels before it, here 8, and not from this field.
  atlas.layout = {{0, 0, 8, 8, 0}, {2, 99, 4, 4, 1}};
  IntrusivePtr<TextureCube> cube(new TextureCube());
  cube->_mipmapMode = 2;
  cube->setMipFilter(2);
  EXPECT_TRUE(cube->isUsingOfflineMipmaps());
  cube->setMipmapAtlasForJS(atlas);
  cube->initialize();
  ASSERT_NE(cube->getGFXTextureStorage(), nullptr);
  const auto& info = cube->getGFXTextureStorage()->getInfo();
  // An 8x8 face gives 8, 4, 2, 1, so four levels are allocated although the layout fills only two.
  EXPECT_EQ(info.levelCount, 4U);  // the power-of-two rule counts levels; no generation flag
  EXPECT_EQ(static_cast<uint32_t>(info.flags), 0U);
  auto* rec = test::asRecording(cube->getGFXTextureStorage());
  const auto& level1 = rec->image(1, 4);
  ASSERT_EQ(level1.size(), 4U * 4 * 4);
  // A row of level 1 is 4 pixels of 4 bytes, hence the step of 16. The expected values are 66, 74,
  // 82 and 90, so nothing is lost in the cast to a byte.
  for (uint32_t r = 0; r < 4; ++r) {
    // Pixel p of the atlas has p in its red byte (low 8 bits): row 8 + r, column 2.
    const uint32_t p = (8 + r) * w + 2;
    EXPECT_EQ(level1[r * 16], static_cast<uint8_t>(p)) << r;
  }
  EXPECT_TRUE(cube->validate());
  cube->_destroy();
  EXPECT_FALSE(cube->validate());  // the layout is gone, the atlas images stay
  EXPECT_NE(cube->getMipmapAtlas().atlas.front, nullptr);

  IntrusivePtr<TextureCube> other(new TextureCube());
  other->_mipmapMode = 1;
  EXPECT_FALSE(other->isUsingOfflineMipmaps());
  other->setMipmapAtlas(TextureCubeMipmapAtlasInfo{});  // empty layout: nothing at all
  EXPECT_TRUE(other->getMipmapAtlas().layout.empty());
}

TEST_F(CubeTest, AtlasesThatCannotBeCutAreRefused) {
  test::LogCapture log;
  logLevel = LogLevel::WARN;
  auto makeAtlas = [&](uint32_t rows, uint32_t format) {
    TextureCubeMipmapAtlasInfo a;
    for (auto* f : {&a.atlas.front, &a.atlas.back, &a.atlas.left, &a.atlas.right, &a.atlas.top, &a.atlas.bottom}) {
      *f = rgbaImage(8, rows);
      (*f)->setFormat(format);
    }
    // The layout needs 8 + 4 = 12 rows. An atlas of 10 rows leaves level 1 only two of its four.
    a.layout = {{0, 0, 8, 8, 0}, {0, 0, 4, 4, 1}};
    return a;
  };
  struct Case {
    const char* what;
    TextureCubeMipmapAtlasInfo atlas;
  };
  std::vector<Case> cases = {{"compressed", makeAtlas(12, 1026)}, {"too few rows", makeAtlas(10, 35)},
                             {"missing face", makeAtlas(12, 35)}, {"level past the row", makeAtlas(12, 35)}};
  cases[2].atlas.atlas.left = nullptr;
  // 6 + 4 = 10 runs past the 8 pixels of a row.
  cases[3].atlas.layout[1].left = 6;
  for (auto& c : cases) {
    IntrusivePtr<TextureCube> cube(new TextureCube());
    device->log()->clear();
    const size_t before = log.lines().size();
    cube->setMipmapAtlas(c.atlas);
    EXPECT_EQ(cube->getGFXTexture(), nullptr) << c.what;
    // No copy at all may be logged: the refusal has to come before the first upload, or a cube
    // with some faces filled would remain.
    EXPECT_TRUE(device->log()->linesStartingWith("device.copyBuffersToTexture").empty()) << c.what;
    EXPECT_EQ(log.lines().size(), before + 1) << c.what;
  }
}

TEST_F(CubeTest, SerializedDataAndDefaults) {
  IntrusivePtr<TextureCube> cube(new TextureCube());
  TextureCubeSerializeData data;
  data.base = "1,1,2,2,1,4";
  data.rgbe = true;
  data.mipmapMode = 2;
  // The entries name no images, but they still produce two mipmaps, and top and left of the second
  // one must not be the same object.
  data.mipmaps.resize(2);
  cube->deserialize(boost::any(data), boost::any());
  EXPECT_TRUE(cube->isRGBE);
  EXPECT_EQ(cube->_mipmapMode, 2U);
  ASSERT_EQ(cube->getMipmaps().size(), 2U);
  EXPECT_NE(cube->getMipmaps()[1].top.get(), cube->getMipmaps()[1].left.get());
  // The 4 is the last number in the base string.
  EXPECT_EQ(cube->getAnisotropy(), 4U);
  cube->deserialize(boost::any(5), boost::any());  // ignored silently
  EXPECT_EQ(cube->getMipmaps().size(), 2U);

  IntrusivePtr<TextureCube> d(new TextureCube());
  d->initDefault();
  ASSERT_NE(d->getImage(), nullptr);
  // The default cube shares one image between its faces.
  EXPECT_EQ(d->getImage()->front.get(), d->getImage()->bottom.get());
  EXPECT_TRUE(d->validate());
}

}  // namespace
}  // namespace qn
