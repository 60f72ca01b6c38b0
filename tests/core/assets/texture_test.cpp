// Texture base and 2D textures on the recording back end: defaults and id hash, sampler strings and the
// sampler cache, level counts and flags, usage by format features, view ranges, the event order of
// rebuilds, per-level uploads and every size checked before an upload.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AssetRig.h"
#include "core/assets/Texture2D.h"
#include "renderer/gfx-base/GFXDevice.h"

namespace qn {
namespace {

using test::AssetTest;

class TextureTest : public AssetTest {};

// The plain numbers here are the values a texture has before any setter runs, and they are the
// baseline for the sampler tests below.
TEST_F(TextureTest, DefaultsIdAndHash) {
  IntrusivePtr<Texture2D> a(new Texture2D());
  IntrusivePtr<Texture2D> b(new Texture2D());
  EXPECT_EQ(a->getPixelFormat(), 35U);
  EXPECT_EQ(a->_minFilter, 2U);
  EXPECT_EQ(a->_magFilter, 2U);
  EXPECT_EQ(a->_mipFilter, 0U);
  EXPECT_EQ(a->_wrapS + a->_wrapT + a->_wrapR, 0U);
  EXPECT_EQ(a->getWidth(), 1U);
  EXPECT_EQ(a->getHeight(), 1U);
  // rfind with position 0 can match only at the start, so this is a prefix check. It also makes
  // substr(4) below start at the number.
  ASSERT_EQ(a->getId().rfind("Tex.", 0), 0U);
  // Ids come from a running counter, so this holds only while no other texture is made between a
  // and b.
  EXPECT_EQ(std::stol(b->getId().substr(4)), std::stol(a->getId().substr(4)) + 1);
  // MurmurHash3's combine step per character, seed 666, computed independently.
  auto murmur = [](const std::string& s) {
    uint32_t h = 666;
    for (unsigned char c : s) {
      // The character is sign-extended before mixing, so one above 127 would become a value like
      // 0xFFFFFF80. Ids such as "Tex.1" are plain ASCII and are not changed by it.
      uint32_t k = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
      k *= 0xcc9e2d51;
      k = (k << 15) | (k >> 17);
      k *= 0x1b873593;
      h ^= k;
      h = (h << 13) | (h >> 19);
      h = h * 5 + 0xe6546b64;
    }
    return h;
  };
  EXPECT_EQ(a->getHash(), murmur(a->getId()));
  EXPECT_EQ(TextureBase::hashOfId("Tex.1"), murmur("Tex.1"));
  EXPECT_NE(a->getHash(), b->getHash());
  std::string d = a->description();
  EXPECT_EQ(d, "<qn.Texture2D | Name =  | Dimension1 x 1>");
}

TEST_F(TextureTest, SamplerStrings) {
  struct Case {
    const char* text;
    uint32_t minF, magF, wrapS, wrapT, wrapR, mip, aniso;
    // Expected SamplerUpdated events: none below four fields, two for the filters and wrap modes,
    // and four once the mip filter and anisotropy are read as well.
    int events;
  };
  // The fields in order are min filter, mag filter, wrap S, wrap T, mip filter and anisotropy.
  // Wrap R has no field and copies wrap S: "2,2,0,1,2,8" gives S 0, T 1 and R 0. Empty fields are
  // dropped before counting, so ",,3,3,1,1,,1,4,," is read as 3,3,1,1,1,4. The last two values are
  // used only when six fields are present.
  const std::vector<Case> cases = {
      {"1,1,2,2", 1, 1, 2, 2, 2, 0, 0, 2},
      {"2,2,0,1,2,8", 2, 2, 0, 1, 0, 2, 8, 4},
      {"2,,2,0,1", 2, 2, 0, 1, 0, 0, 0, 2},   // empty field dropped: four fields
      {"1,1,2,2,2", 1, 1, 2, 2, 2, 0, 0, 2},  // five fields: the first four
      {"1,1,2", 2, 2, 0, 0, 0, 0, 0, 0},      // three: nothing
      {"x,1,y,2", 0, 1, 0, 2, 0, 0, 0, 2},    // non-numbers read as 0
      {",,3,3,1,1,,1,4,,", 3, 3, 1, 1, 1, 1, 4, 4},
      {"", 2, 2, 0, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    IntrusivePtr<Texture2D> t(new Texture2D());
    int events = 0;
    t->on<TextureBase::SamplerUpdated>([&](TextureBase*, gfx::Sampler*) { ++events; });
    // The base version is called by name because Texture2D's own deserialize expects a struct and
    // rejects a bare string.
    t->TextureBase::deserialize(boost::any(std::string(c.text)), boost::any());
    EXPECT_EQ(t->_minFilter, c.minF) << c.text;
    EXPECT_EQ(t->_magFilter, c.magF) << c.text;
    EXPECT_EQ(t->_wrapS, c.wrapS) << c.text;
    EXPECT_EQ(t->_wrapT, c.wrapT) << c.text;
    EXPECT_EQ(t->_wrapR, c.wrapR) << c.text;
    EXPECT_EQ(t->_mipFilter, c.mip) << c.text;
    EXPECT_EQ(t->getAnisotropy(), c.aniso) << c.text;
    EXPECT_EQ(events, c.events) << c.text;
    // The stored sampler info has to follow the field, including the wrap R that no string names.
    EXPECT_EQ(static_cast<uint32_t>(t->getSamplerInfo().addressW), c.wrapR) << c.text;
  }
  // Not a string: no effect, no message.
  IntrusivePtr<Texture2D> t(new Texture2D());
  TextureBase* base = t.get();
  // The base call by name is needed here too, otherwise Texture2D's override would run.
  base->TextureBase::deserialize(boost::any(5), boost::any());
  EXPECT_EQ(t->_minFilter, 2U);
}

TEST_F(TextureTest, SamplerCacheAndDirectFieldWrites) {
  IntrusivePtr<Texture2D> a(new Texture2D());
  IntrusivePtr<Texture2D> b(new Texture2D());
  gfx::Sampler* sa = a->getGFXSampler();
  ASSERT_NE(sa, nullptr);
  // The samplers are compared by pointer, so two textures with equal settings must get the very
  // same object.
  EXPECT_EQ(b->getGFXSampler(), sa);  // equal infos share the device's sampler
  a->setFilters(1, 1);
  EXPECT_NE(a->getGFXSampler(), sa);
  b->setFilters(1, 1);
  EXPECT_EQ(b->getGFXSampler(), a->getGFXSampler());
  // A script write of the field refreshes nothing until the next setter.
  gfx::Sampler* before = a->getGFXSampler();
  // The field is public and can be written without a setter. The sampler info keeps the POINT
  // filter from setFilters(1, 1), and the sampler pointer stays the same.
  a->_minFilter = 2;
  EXPECT_EQ(a->getSamplerInfo().minFilter, gfx::Filter::POINT);
  EXPECT_EQ(a->getGFXSampler(), before);
  // With two arguments, wrap R takes the value of wrap S, here 1.
  a->setWrapMode(1, 2);
  EXPECT_EQ(a->_wrapR, 1U);
  EXPECT_EQ(a->getGFXFormat(), gfx::Format::RGBA8);
  // Pixel format numbers from 1024 up are translated to a different device format number, while 35
  // passes through unchanged.
  for (auto [px, gfxFormat] : std::vector<std::pair<uint32_t, uint32_t>>{{1024, 83}, {1025, 85}, {1026, 72}, {35, 35}}) {
    a->setGFXFormat(px);
    EXPECT_EQ(static_cast<uint32_t>(a->getGFXFormat()), gfxFormat);
  }
  a->setGFXFormat(boost::none);
  EXPECT_EQ(a->getPixelFormat(), 35U);
}

// Turns off the device that the base fixture would otherwise provide, so the tests run against a
// missing one.
class NoDeviceTextureTest : public AssetTest {
 protected:
  bool withDevice() const override { return false; }
};

TEST_F(NoDeviceTextureTest, SamplerWithoutDeviceAndTexturesThatCannotBeMade) {
  test::LogCapture log;
  IntrusivePtr<Texture2D> t(new Texture2D());
  std::vector<gfx::Sampler*> seen;
  t->on<TextureBase::SamplerUpdated>([&](TextureBase*, gfx::Sampler* s) { seen.push_back(s); });
  t->setMipFilter(2);
  // The event still fires exactly once, with a null sampler, so listeners have to accept null.
  EXPECT_EQ(seen, std::vector<gfx::Sampler*>{nullptr});
  EXPECT_EQ(t->getGFXSampler(), nullptr);
  ASSERT_FALSE(log.lines().empty());
  // Only the last line is searched, so the message with this id must be the newest one at this
  // point.
  EXPECT_NE(log.lines().back().find("9302"), std::string::npos);
  int assigned = 0;
  t->on<SimpleTexture::AfterAssignImage>([&](SimpleTexture*, ImageAsset*) { ++assigned; });
  auto image = rgbaImage(4, 4);
  t->setImage(image.get());
  EXPECT_EQ(t->getGFXTexture(), nullptr);
  // The image counts as assigned and the texture as loaded even though no device texture could be
  // made for it.
  EXPECT_EQ(assigned, 1);
  EXPECT_TRUE(t->isLoaded());
}

TEST_F(TextureTest, LevelCountsFlagsAndUsage) {
  struct Case {
    uint32_t w, h, format, mipFilter, levelsGiven;
    uint32_t levels;
    uint32_t flags;
  };
  // With mip filter 2 and one level given, 256x64 gets the full chain of its longer side: 256
  // halves eight times to 1, so 9 levels. The 200x64 row keeps the 3 levels it was given. The 1026
  // row gets 7 levels but no flag. Zero levels given still makes one.
  const std::vector<Case> cases = {
      {256, 64, 35, 0, 1, 1, 0},    {256, 64, 35, 2, 1, 9, 1}, {200, 64, 35, 2, 3, 3, 0},
      {1, 1, 35, 2, 1, 1, 1},       {64, 64, 1026, 2, 1, 7, 0}, {64, 64, 35, 0, 0, 1, 0},
  };
  for (const auto& c : cases) {
    IntrusivePtr<Texture2D> t(new Texture2D());
    // The filter has to be set before create, since create uses it to choose the level count. Its
    // default is already 0, so that case needs no call.
    if (c.mipFilter) t->setMipFilter(c.mipFilter);
    device->log()->clear();
    t->create(c.w, c.h, c.format, c.levelsGiven);
    ASSERT_NE(t->getGFXTextureStorage(), nullptr);
    const auto& info = t->getGFXTextureStorage()->getInfo();
    EXPECT_EQ(info.levelCount, c.levels) << c.w << "x" << c.h;
    EXPECT_EQ(static_cast<uint32_t>(info.flags), c.flags) << c.w << "x" << c.h;
    EXPECT_EQ(t->getMipmapLevel(), c.levels);
    EXPECT_EQ(static_cast<uint32_t>(info.usage), 22U);  // the recording device renders to every format
  }
  // With RGBA8 limited to sampling, the usage drops from 22 to 6. The difference is the single bit
  // 16, which depends on the format being renderable.
  device->setFormatFeatures(gfx::Format::RGBA8, gfx::FormatFeatureBit::SAMPLED_TEXTURE);
  IntrusivePtr<Texture2D> t(new Texture2D());
  t->create(4, 4);
  EXPECT_EQ(static_cast<uint32_t>(t->getGFXTextureStorage()->getInfo().usage), 6U);
}

TEST_F(TextureTest, ViewRangesClampToTheTexturesLevels) {
  test::LogCapture log;
  IntrusivePtr<Texture2D> t(new Texture2D());
  t->setMipFilter(2);
  t->create(64, 64);  // 7 levels
  // Reads the range from the device view, which is what gets clamped. The getters on the texture
  // return the values as they were set.
  auto viewLevels = [&]() {
    const auto& v = t->getGFXTexture()->getViewInfo();
    return std::make_pair(v.baseLevel, v.levelCount);
  };
  EXPECT_EQ(viewLevels(), std::make_pair(0U, 7U));
  struct Case {
    uint32_t base, max, wantBase, wantCount;
  };
  // Both ends are clamped to the last level, 6, and the count is max - base + 1 but at least 1. So
  // {2, 4} gives 3 levels, {3, 1000} gives 6 - 3 + 1 = 4, {9, 12} collapses to level 6 alone, and
  // {2, 1} still shows one level.
  for (const Case& c : std::vector<Case>{{0, 0, 0, 1}, {0, 5, 0, 6}, {2, 4, 2, 3}, {2, 1, 2, 1}, {9, 12, 6, 1},
                                         {3, 1000, 3, 4}}) {
    t->setMipRange(c.base, c.max);
    EXPECT_EQ(t->getBaseLevel(), c.base);
    EXPECT_EQ(t->getMaxLevel(), c.max);
    EXPECT_EQ(viewLevels(), std::make_pair(c.wantBase, c.wantCount)) << c.base << ".." << c.max;
  }
  // base above max: assertion 3124, values stored anyway.
  bool asserted = false;
  // All lines are searched because the assertion was raised in the middle of the loop.
  for (const auto& l : log.lines()) asserted = asserted || l.find("3124") != std::string::npos;
  EXPECT_TRUE(asserted);
}

TEST_F(TextureTest, RebuildEventsAndPerLevelUploads) {
  IntrusivePtr<Texture2D> t(new Texture2D());
  // Both listeners write to the same list, so the checks cover the order between the two kinds of
  // event as well as their number.
  std::vector<std::string> events;
  t->on<SimpleTexture::TextureUpdated>(
      [&](SimpleTexture*, gfx::Texture* g) { events.push_back(g ? "updated" : "updated(null)"); });
  t->on<SimpleTexture::AfterAssignImage>(
      [&](SimpleTexture*, ImageAsset* i) { events.push_back("assigned " + std::to_string(i->getWidth())); });
  std::vector<IntrusivePtr<ImageAsset>> images = {rgbaImage(8, 8, 1), rgbaImage(4, 4, 2), rgbaImage(2, 2, 3)};
  t->setMipmaps(images);
  // The device texture is replaced once, before any image is uploaded, and the images then follow
  // in level order.
  EXPECT_EQ(events, (std::vector<std::string>{"updated", "assigned 8", "assigned 4", "assigned 2"}));
  EXPECT_EQ(t->getMipmapLevel(), 3U);
  auto* rec = test::asRecording(t->getGFXTextureStorage());
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->image(1, 0)[2], 2);  // level 1 holds the second image
  EXPECT_EQ(rec->image(2, 0)[2], 3);

  events.clear();
  device->log()->clear();
  // A count of 0 means every level from the first one on, here levels 1 and 2. There is no
  // "updated" event, because the uploads go into the existing texture.
  t->updateMipmaps(1, 0);
  EXPECT_EQ(events, (std::vector<std::string>{"assigned 4", "assigned 2"}));
  EXPECT_EQ(device->log()->linesStartingWith("device.copyBuffersToTexture").size(), 2U);
  events.clear();
  // Level 5 is past the three images, so the call does nothing.
  t->updateMipmaps(5, 1);
  EXPECT_TRUE(events.empty());

  events.clear();
  // A null image clears the texture: listeners are told with a null texture, and the width falls
  // to 0.
  t->setImage(nullptr);
  EXPECT_EQ(events, std::vector<std::string>{"updated(null)"});
  EXPECT_EQ(t->getGFXTexture(), nullptr);
  EXPECT_EQ(t->getWidth(), 0U);

  // One image carrying its own levels; the url names the texture.
  auto chain = rgbaImage(4, 2, 9, {32, 8, 4});
  chain->setUrl("chain.png");
  t->setImage(chain.get());
  EXPECT_EQ(t->getGeneratedMipmaps().size(), 3U);
  EXPECT_EQ(t->toString(), "chain.png");
  EXPECT_EQ(t->description(), "<qn.Texture2D | Name = chain.png | Dimension4 x 2>");

  events.clear();
  EXPECT_TRUE(t->_destroy());
  // Destroying sends the same null event as clearing the image, so a listener can drop its texture
  // in one place.
  EXPECT_EQ(events, std::vector<std::string>{"updated(null)"});
  EXPECT_FALSE(t->validate());
}

TEST_F(TextureTest, SmallLevelsOfNonSquareTexturesAreUploadedWithExtentOne) {
  IntrusivePtr<Texture2D> t(new Texture2D());
  // Halving a height of 2 twice would give 0, and a copy with a zero extent would move nothing.
  // Each side has to stop at 1 while the other goes on shrinking.
  auto chain = rgbaImage(8, 2, 0, {64, 16, 8, 4});  // 8x2, 4x1, 2x1, 1x1
  t->setImage(chain.get());
  const auto copies = device->log()->linesStartingWith("device.copyBuffersToTexture");
  ASSERT_EQ(copies.size(), 4U);
  EXPECT_NE(copies[2].find("ext=(2,1,1)"), std::string::npos) << copies[2];
  EXPECT_NE(copies[3].find("ext=(1,1,1)"), std::string::npos) << copies[3];
  EXPECT_NE(copies[1].find("ext=(4,1,1)"), std::string::npos) << copies[1];
}

TEST_F(TextureTest, UploadsNeverReadPastTheirSource) {
  test::LogCapture log;
  logLevel = LogLevel::WARN;
  IntrusivePtr<Texture2D> t(new Texture2D());
  t->create(4, 4);
  // An image claiming 4x4 RGBA8 but holding 10 bytes: refused, nothing copied.
  IMemoryImageSource src;
  // 4x4 pixels at 4 bytes each need 64 bytes, so 10 bytes fall far short of the claimed size.
  src.data = bytes(std::vector<uint8_t>(10));
  src.width = 4;
  src.height = 4;
  src.format = 35;
  IntrusivePtr<ImageAsset> small(new ImageAsset());
  small->setNativeAsset(src);
  // Clearing here leaves only copies made by assignImage to be found by the next check.
  device->log()->clear();
  t->assignImage(small.get(), 0);
  EXPECT_TRUE(device->log()->linesStartingWith("device.copyBuffersToTexture").empty());
  EXPECT_EQ(log.lines().size(), 1U);
  std::vector<uint8_t> enough(64, 1);
  EXPECT_TRUE(t->uploadData(enough.data(), enough.size(), 0, 0));
  // One byte short of the 64 needed is already refused.
  EXPECT_FALSE(t->uploadData(enough.data(), 63, 0, 0));
  EXPECT_FALSE(t->uploadData(enough.data(), enough.size(), 3, 0));  // no such level
  // Of the three uploadData calls only the first may reach the device.
  EXPECT_EQ(device->log()->linesStartingWith("device.copyBuffersToTexture").size(), 1U);
}

TEST_F(TextureTest, ATextureDeletedWithoutDestroyGivesItsDeviceObjectsBack) {
  IntrusivePtr<Texture2D> t(new Texture2D());
  t->create(8, 8);
  // The labels are taken now because both objects are gone by the time the log is searched.
  const std::string texture = test::labelOf(t->getGFXTextureStorage());
  const std::string view = test::labelOf(t->getGFXTexture());
  int updates = 0;
  t->on<SimpleTexture::TextureUpdated>([&](SimpleTexture*, gfx::Texture*) { ++updates; });
  device->log()->clear();
  // Dropping the only reference runs the destructor without a call to destroy, and the destructor
  // alone has to release the view and the texture.
  t = nullptr;
  EXPECT_GE(device->log()->indexOf(view + ".destroy"), 0);
  EXPECT_GE(device->log()->indexOf(texture + ".destroy"), 0);
  EXPECT_EQ(updates, 0);  // no event from a destructor
}

TEST_F(TextureTest, SerializedDataDefaultsAndReset) {
  test::LogCapture log;
  logLevel = LogLevel::WARN;
  IntrusivePtr<Texture2D> t(new Texture2D());
  ITexture2DSerializeData data;
  data.base = "1,1,2,2";
  data.mipmaps = {"u1", "u2"};
  t->deserialize(boost::any(data), boost::any());
  // Each entry in mipmaps becomes an image asset at once, with format 35 and null data.
  ASSERT_EQ(t->getMipmaps().size(), 2U);
  EXPECT_EQ(t->getMipmaps()[0]->getFormat(), 35U);
  EXPECT_EQ(t->getMipmaps()[0]->getData(), nullptr);
  // Wrap S of 2 comes from the base string "1,1,2,2", so the sampler part was applied as well.
  EXPECT_EQ(t->_wrapS, 2U);
  EXPECT_TRUE(t->validate());
  t->deserialize(boost::any(std::string("1,1,1,1")), boost::any());
  // Comparing the whole list also shows that the valid data above logged nothing.
  EXPECT_EQ(log.lines(), std::vector<std::string>{"serializedData is not ITexture2DSerializeData"});
  // The result holds a nullptr_t value, which is not the same as an empty any.
  EXPECT_TRUE(t->serialize(boost::any()).type() == typeid(std::nullptr_t));

  IntrusivePtr<Texture2D> d(new Texture2D());
  d->initDefault(std::string("def"));
  EXPECT_TRUE(d->isDefault());
  EXPECT_EQ(d->getUuid(), "def");
  ASSERT_NE(d->getImage(), nullptr);
  EXPECT_TRUE(d->getImage()->isDefault());
  // The default texture has an image, itself marked as default, but no device texture yet. The
  // reset below creates one.
  EXPECT_EQ(d->getGFXTexture(), nullptr);

  ITexture2DCreateInfo info;
  info.width = 16;
  info.height = 8;
  info.baseLevel = 0;
  d->reset(info);
  ASSERT_NE(d->getGFXTexture(), nullptr);
  EXPECT_EQ(d->getGFXTextureStorage()->getWidth(), 16U);
  EXPECT_EQ(d->getMipmapLevel(), 1U);
}

}  // namespace
}  // namespace qn
