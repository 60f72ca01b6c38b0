// The asset base, buffer assets, scene assets and images: native url and dependency rules, use counts,
// ownership of image bytes and every size checked against the bytes held.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "AssetRig.h"
#include "core/assets/BufferAsset.h"
#include "core/assets/SceneAsset.h"
#include "core/assets/TextAsset.h"
#include "platform/Image.h"

namespace qn {
namespace {

using test::AssetTest;

TEST(Asset, NativeUrlAndDependencyRules) {
  struct Case {
    std::string nativeUrl;
    std::string native;
    std::string url;
  };
  const std::vector<Case> cases = {
      {"a/b.png", "/lib/x.bin", "a/b.png"}, {"", "/lib/x.bin", "lib/x.bin"}, {"", "/", ""},
      {"", ".png", ""},                     {"", "x.png", ""},               {"", "", ""},
  };
  for (const auto& c : cases) {
    IntrusivePtr<Asset> a(new Asset());
    a->setNativeUrl(c.nativeUrl);
    a->setNative(c.native);
    EXPECT_EQ(a->getNativeUrl(), c.url) << c.native;
    EXPECT_EQ(a->toString(), c.nativeUrl);  // only the stored url, never derived
    EXPECT_EQ(a->getRawNativeUrl(), c.nativeUrl);
  }
  IntrusivePtr<Asset> a(new Asset());
  EXPECT_FALSE(a->getNativeDep().isValid());
  a->setUuid("u1");
  a->setNative(".bin");
  const NativeDep dep = a->getNativeDep();
  EXPECT_TRUE(dep.isValid());
  EXPECT_EQ(dep.uuid, "u1");
  EXPECT_EQ(dep.ext, ".bin");
  EXPECT_TRUE(dep.__isNative__);
  a->setName("n");
  a->destruct();
  EXPECT_EQ(a->getName(), "");
  EXPECT_EQ(a->getNative(), "");
  EXPECT_EQ(a->getUuid(), "u1");
}

TEST(Asset, UseCountsDefaultsAndNativeSlot) {
  IntrusivePtr<Asset> a(new Asset());
  EXPECT_TRUE(a->isLoaded());
  a->addAssetRef();
  a->decAssetRef();
  a->decAssetRef(false);
  EXPECT_EQ(a->getAssetRefCount(), 0U);
  a->setUuid("keep");
  a->initDefault();
  EXPECT_TRUE(a->isDefault());
  EXPECT_EQ(a->getUuid(), "keep");
  a->initDefault(std::string());
  EXPECT_EQ(a->getUuid(), "");
  a->setNativeAsset(boost::any(42));
  EXPECT_EQ(boost::any_cast<int>(a->getNativeAsset()), 42);
  a->setNativeAsset(boost::any());
  EXPECT_TRUE(a->getNativeAsset().empty());
  EXPECT_TRUE(a->validate());
  EXPECT_TRUE(a->serialize(boost::any()).empty());
}

TEST_F(AssetTest, BufferAssetTakesOnlyARawArrayBuffer) {
  IntrusivePtr<BufferAsset> asset(new BufferAsset());
  EXPECT_FALSE(asset->validate());
  auto buffer = bytes({1, 2, 3});
  asset->setNativeAsset(boost::any(buffer.get()));
  EXPECT_TRUE(asset->validate());
  EXPECT_EQ(asset->getBuffer(), buffer.get());
  const boost::any held = asset->getNativeAsset();
  EXPECT_EQ(boost::any_cast<IntrusivePtr<ArrayBuffer>>(held).get(), buffer.get());
  EXPECT_THROW(asset->setNativeAsset(held), boost::bad_any_cast);
  EXPECT_THROW(asset->setNativeAsset(boost::any()), boost::bad_any_cast);
  EXPECT_EQ(asset->getBuffer(), buffer.get());
  IntrusivePtr<BufferAsset> none(new BufferAsset());
  EXPECT_EQ(boost::any_cast<IntrusivePtr<ArrayBuffer>>(none->getNativeAsset()).get(), nullptr);
}

TEST(SceneAsset, DefaultSceneAndReplacement) {
  IntrusivePtr<SceneAsset> asset(new SceneAsset());
  EXPECT_FALSE(asset->validate());
  asset->initDefault();
  ASSERT_TRUE(asset->validate());
  EXPECT_EQ(asset->getScene()->getName(), "New Scene");
  Scene* scene = asset->getScene();
  const uint32_t refs = scene->getRefCount();
  asset->setScene(scene);
  EXPECT_EQ(scene->getRefCount(), refs);
  asset->setScene(nullptr);
  EXPECT_FALSE(asset->validate());
}

class ImageAssetTest : public AssetTest {
 protected:
  bool withDevice() const override { return false; }
};

TEST_F(ImageAssetTest, TakesOverDecodedBytesAndFreesThemOnce) {
  std::vector<uint8_t> raw(4 * 4 * 4, 7);
  IntrusivePtr<Image> image(new Image());
  ASSERT_TRUE(image->initWithRawData(raw.data(), static_cast<uint32_t>(raw.size()), 4, 4, 8, false));
  IntrusivePtr<ImageAsset> asset(new ImageAsset());
  asset->setNativeAsset(boost::any(image.get()));
  EXPECT_EQ(image->getData(), nullptr);
  EXPECT_TRUE(asset->isNeedFreeData());
  EXPECT_EQ(asset->getWidth(), 4U);
  EXPECT_EQ(asset->getFormat(), 35U);
  EXPECT_EQ(asset->getDataLength(), raw.size());
  EXPECT_EQ(asset->getData()[5], 7);
  image = nullptr;  // the image frees nothing now

  // Replacing owned bytes frees them (the sanitizer build sees a leak otherwise); borrowed bytes that
  // follow are never passed to free (it sees a bad free otherwise).
  IntrusivePtr<Image> second(new Image());
  ASSERT_TRUE(second->initWithRawData(raw.data(), static_cast<uint32_t>(raw.size()), 4, 4, 8, false));
  asset->setNativeAsset(boost::any(second.get()));
  auto buffer = bytes(std::vector<uint8_t>(64, 1));
  IMemoryImageSource src;
  src.data = buffer;
  src.width = 4;
  src.height = 4;
  src.format = 35;
  asset->setNativeAsset(src);
  EXPECT_FALSE(asset->isNeedFreeData());
  EXPECT_EQ(asset->getData(), buffer->getData());
  asset->setNeedFreeData(true);  // a script may say so; the bytes still belong to the buffer
  asset = nullptr;
  src.data = nullptr;
  EXPECT_EQ(buffer->getRefCount(), 1U);
}

TEST_F(ImageAssetTest, SetDataKeepsTheScriptBufferAlive) {
  IntrusivePtr<ImageAsset> asset(new ImageAsset());
  uint8_t* data = nullptr;
  {
    auto buffer = bytes(std::vector<uint8_t>(16, 9));
    data = buffer->getData();
    asset->setData(buffer.get());
  }
  // The buffer lives on inside the asset; its bytes are still readable.
  EXPECT_EQ(asset->getData(), data);
  EXPECT_EQ(asset->getData()[15], 9);
  EXPECT_EQ(asset->getDataLength(), 16U);
  test::LogCapture log;
  logLevel = LogLevel::WARN;
  auto small = bytes({1, 2});
  asset->setData(small.get(), 1, 4);  // past the end
  EXPECT_EQ(asset->getData(), nullptr);
  EXPECT_EQ(log.lines().size(), 1U);
}

TEST_F(ImageAssetTest, UnknownContentWarnsAndChangesNothing) {
  test::LogCapture log;
  logLevel = LogLevel::WARN;
  IntrusivePtr<ImageAsset> asset = rgbaImage(2, 2);
  uint8_t* before = asset->getData();
  asset->setNativeAsset(boost::any(std::string("x")));
  asset->setNativeAsset(boost::any());
  asset->setNativeAsset(boost::any(static_cast<Image*>(nullptr)));
  EXPECT_EQ(log.lines(), std::vector<std::string>{"ImageAsset::setNativeAsset, unknown type!"});
  EXPECT_EQ(asset->getData(), before);
}

TEST_F(ImageAssetTest, SplitsLevelsAndRefusesLevelsPastItsBytes) {
  // 16 x 4 RGBA8: levels 16x4, 8x2, 4x1, 2x1, 1x1.
  const std::vector<uint32_t> sizes = {256, 64, 16, 8, 4};
  IntrusivePtr<ImageAsset> image = rgbaImage(16, 4, 0, sizes);
  image->setUuid("img");
  image->setUrl("a.png");
  auto levels = image->extractMipmaps();
  ASSERT_EQ(levels.size(), 5U);
  const uint32_t w[] = {16, 8, 4, 2, 1};
  const uint32_t h[] = {4, 2, 1, 1, 1};
  uint32_t offset = 0;
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(levels[i]->getWidth(), w[i]);
    EXPECT_EQ(levels[i]->getHeight(), h[i]);
    EXPECT_EQ(levels[i]->getData(), image->getData() + offset);
    EXPECT_EQ(levels[i]->getUuid(), "img");
    EXPECT_FALSE(levels[i]->isNeedFreeData());
    offset += sizes[i];
  }
  auto zero = image->extractMipmap0();
  EXPECT_EQ(zero->getUrl(), "a.png");
  EXPECT_EQ(zero->getUuid(), "img");
  // The levels keep their source alive: dropping it leaves them readable.
  const uint8_t first = image->getData()[0];
  image = nullptr;
  EXPECT_EQ(levels[0]->getData()[0], first);

  IntrusivePtr<ImageAsset> single = rgbaImage(4, 4);
  auto self = single->extractMipmaps();
  ASSERT_EQ(self.size(), 1U);
  EXPECT_EQ(self[0].get(), single.get());

  test::LogCapture log;
  logLevel = LogLevel::WARN;
  struct Case {
    std::vector<uint32_t> declared;  // level sizes the image claims
    uint32_t heldBytes;              // bytes it really holds
    size_t kept;
  };
  const std::vector<Case> cases = {
      {{256, 64, 16}, 256 + 64 + 16, 3},   // fits
      {{256, 64, 16}, 256 + 64, 2},        // last level past the bytes
      {{256, 32, 16}, 256 + 64 + 16, 1},   // level 1 declared smaller than 8x2 RGBA8 needs
      {{0xFFFFFFF0U, 64}, 256 + 64, 0},    // absurd size, no wrap-around
      {{100}, 256, 0},                     // level 0 too small for 16x4
  };
  for (const auto& c : cases) {
    IMemoryImageSource src;
    src.data = bytes(std::vector<uint8_t>(c.heldBytes));
    src.width = 16;
    src.height = 4;
    src.format = 35;
    src.mipmapLevelDataSize = c.declared;
    IntrusivePtr<ImageAsset> img(new ImageAsset());
    img->setNativeAsset(src);
    EXPECT_EQ(img->extractMipmaps().size(), c.kept) << c.heldBytes;
  }
}

// Extracted levels read bytes their source may free or replace: they keep those bytes alive (owned bytes
// decoded into the source, and bytes of a script buffer), whatever happens to the source afterwards.
TEST_F(ImageAssetTest, LevelsOutliveTheirSourcesBytes) {
  std::vector<uint8_t> raw(4 * 4 * 4 + 2 * 2 * 4);  // both levels: 64 + 16 bytes
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 3);
  enum class Source { Decoded, ScriptBuffer };
  enum class Then { ReplaceWithDecoded, ReplaceWithBuffer, Drop };
  for (Source from : {Source::Decoded, Source::ScriptBuffer}) {
    for (Then then : {Then::ReplaceWithDecoded, Then::ReplaceWithBuffer, Then::Drop}) {
      SCOPED_TRACE(static_cast<int>(from) * 10 + static_cast<int>(then));
      // 4 x 4 RGBA8 over two levels: 64 bytes of level 0, then 16 of the 2 x 2 level 1.
      std::vector<uint8_t> all(raw.begin(), raw.begin() + 80);
      IntrusivePtr<ImageAsset> source(new ImageAsset());
      if (from == Source::Decoded) {
        IntrusivePtr<Image> image(new Image());
        // Decoded as 4 x 5 so that it holds both levels' bytes; the levels describe a 4 x 4 image.
        ASSERT_TRUE(image->initWithRawData(all.data(), static_cast<uint32_t>(all.size()), 4, 5, 8, false));
        source->setNativeAsset(boost::any(image.get()));
        ASSERT_TRUE(source->isNeedFreeData());
      } else {
        source->setData(bytes(all).get());
        source->setWidth(4);
        source->setFormat(35);
      }
      source->setHeight(4);
      source->setMipmapLevelDataSize({64, 16});
      auto levels = source->extractMipmaps();
      ASSERT_EQ(levels.size(), 2U);
      IntrusivePtr<ImageAsset> zero = source->extractMipmap0();
      if (then == Then::ReplaceWithDecoded) {
        std::vector<uint8_t> other(64, 0xEE);
        IntrusivePtr<Image> image(new Image());
        ASSERT_TRUE(image->initWithRawData(other.data(), 64, 4, 4, 8, false));
        source->setNativeAsset(boost::any(image.get()));
      } else if (then == Then::ReplaceWithBuffer) {
        source->setData(bytes(std::vector<uint8_t>(64, 0xDD)).get());
      } else {
        source = nullptr;
      }
      ASSERT_EQ(levels[1]->getDataLength(), 16U);
      EXPECT_EQ(std::vector<uint8_t>(levels[1]->getData(), levels[1]->getData() + 16),
                std::vector<uint8_t>(all.begin() + 64, all.begin() + 80));
      EXPECT_EQ(std::vector<uint8_t>(zero->getData(), zero->getData() + 64),
                std::vector<uint8_t>(all.begin(), all.begin() + 64));
      if (then == Then::ReplaceWithDecoded) {
        EXPECT_EQ(source->getData()[0], 0xEE);
      } else if (then == Then::ReplaceWithBuffer) {
        EXPECT_EQ(source->getData()[0], 0xDD);
      }
      // Dropping the levels last frees the decoded bytes once (the sanitizer build sees a leak or a double
      // free otherwise).
      levels.clear();
      zero = nullptr;
    }
  }
}

TEST(TextAsset, TextStandsForTheAssetAndBaseOperations) {
  IntrusivePtr<TextAsset> text(new TextAsset());
  EXPECT_EQ(text->toString(), "");
  text->text = "{\"a\": 1}";
  std::string copy = text->toString();
  copy += "x";
  EXPECT_EQ(text->toString(), "{\"a\": 1}");
  // The base operations it runs: the native slot holds its own copy, set from its own value stays valid.
  text->setNativeAsset(boost::any(std::string("held")));
  boost::any got = text->getNativeAsset();
  boost::any_cast<std::string&>(got) = "changed";
  EXPECT_EQ(boost::any_cast<std::string>(text->getNativeAsset()), "held");
  text->setNativeAsset(text->getNativeAsset());
  EXPECT_EQ(boost::any_cast<std::string>(text->getNativeAsset()), "held");
  EXPECT_TRUE(text->serialize(boost::any(3)).empty());
  text->initDefault();
  EXPECT_TRUE(text->isDefault());
}

TEST(ImageAssetFormats, CompressedRanges) {
  struct Case {
    uint32_t format;
    bool compressed;
  };
  for (const Case& c : std::vector<Case>{{72, true}, {102, true}, {71, false}, {103, false}, {1024, true},
                                         {1026, true}, {1027, false}, {35, false}}) {
    IntrusivePtr<ImageAsset> a(new ImageAsset());
    a->setFormat(c.format);
    EXPECT_EQ(a->isCompressed(), c.compressed) << c.format;
  }
}

}  // namespace
}  // namespace qn
