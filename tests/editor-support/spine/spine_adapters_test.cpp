// The runtime adapters: vertex copies made by the attachment loader (and their re-configuration), page
// textures from the texture loader (one reference per page, parameters in order, page sizes), the
// extension's file reading through the file utilities and its free hook, the vertex-effect holder, and
// copies of vertex copies that outlive the attachment they were made from.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "SpineRig.h"
#include "base/ErrorTally.h"
#include "core/assets/ImageAsset.h"
#include "editor-support/spine/QuarnkitExtension.h"
#include "editor-support/spine/VertexEffectDelegate.h"
#include "platform/FileUtils.h"
#include "spine/Atlas.h"
#include "spine/Skeleton.h"
#include "spine/SkeletonData.h"
#include "spine/Skin.h"
#include "renderer/gfx-base/GFXTexture.h"
#include "support/TempDir.h"

namespace qn {
namespace test {
namespace {

using spine::AttachmentVertices;

class SpineAdapterTest : public SpineTest {};

spine::Attachment* attachmentOf(spine::SkeletonData* data, const char* slot, const char* name,
                                const char* skin = "default") {
  spine::Skin* s = data->findSkin(skin);
  return s != nullptr ? s->getAttachment(static_cast<size_t>(data->findSlotIndex(slot)), name) : nullptr;
}

TEST_F(SpineAdapterTest, RegionAndMeshAttachmentsGetVertexCopiesWithTheirUVs) {
  spine::Atlas* atlas = nullptr;
  spine::SkeletonData* data = readData(kSpineSkeleton, &atlas);
  ASSERT_NE(data, nullptr);
  looseAtlases.push_back(atlas);
  looseData.push_back(data);

  auto* region = static_cast<spine::RegionAttachment*>(attachmentOf(data, "a", "a"));
  ASSERT_NE(region, nullptr);
  ASSERT_TRUE(AttachmentVertices::owns(*region));
  AttachmentVertices* rv = AttachmentVertices::of(*region);
  EXPECT_EQ(rv->_texture, textures[0].get());
  EXPECT_EQ(rv->_page, atlas->getPages()[0]);
  ASSERT_EQ(rv->_triangles->vertCount, 4);
  ASSERT_EQ(rv->_triangles->indexCount, 6);
  const std::vector<unsigned short> quad(rv->_triangles->indices, rv->_triangles->indices + 6);
  EXPECT_EQ(quad, (std::vector<unsigned short>{0, 1, 2, 2, 3, 0}));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(rv->_triangles->verts[i].u, region->getUVs()[2 * i]) << i;
    EXPECT_EQ(rv->_triangles->verts[i].v, region->getUVs()[2 * i + 1]) << i;
    EXPECT_EQ(rv->_triangles->verts[i].x, 0.F);
    EXPECT_EQ(rv->_triangles->verts[i].color.value, 0U);
  }
  // r0 spans the page's top-left quarter.
  EXPECT_FLOAT_EQ(rv->_triangles->verts[2].u, 0.5F);
  EXPECT_FLOAT_EQ(rv->_triangles->verts[0].v, 0.5F);

  auto* mesh = static_cast<spine::MeshAttachment*>(attachmentOf(data, "mesh", "mesh"));
  ASSERT_NE(mesh, nullptr);
  AttachmentVertices* mv = AttachmentVertices::of(*mesh);
  ASSERT_NE(mv, nullptr);
  EXPECT_EQ(mesh->getWorldVerticesLength(), 10U);
  EXPECT_EQ(mv->_triangles->vertCount, 5);  // world-vertices length 10: five copies
  EXPECT_EQ(mv->_triangles->indexCount, 12);
  EXPECT_EQ(mv->_triangles->indices, mesh->getTriangles().buffer());
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(mv->_triangles->verts[i].u, mesh->getUVs()[2 * i]) << i;
    EXPECT_EQ(mv->_triangles->verts[i].v, mesh->getUVs()[2 * i + 1]) << i;
  }
  // Attachments of page1 carry its texture; clipping attachments get none.
  EXPECT_EQ(AttachmentVertices::of(*static_cast<spine::RegionAttachment*>(attachmentOf(data, "d", "d")))->_texture,
            textures[1].get());
}

TEST_F(SpineAdapterTest, ReconfiguringDisposesThePreviousCopyOnceAndKeepsTheTexture) {
  spine::QuarnkitAtlasAttachmentLoader* loader = nullptr;
  spine::SkeletonData* data = readData(kSpineSkeleton, nullptr, &loader);
  ASSERT_NE(data, nullptr);
  looseLoaders.push_back(loader);
  looseData.push_back(data);
  auto* region = static_cast<spine::RegionAttachment*>(attachmentOf(data, "b", "b"));
  AttachmentVertices* before = AttachmentVertices::of(*region);
  const uint32_t references = textures[0]->getRefCount();
  // Each copy holds one reference: if the old one were kept the count would grow, if it were released
  // twice it would shrink (and the double delete would be caught).
  loader->configureAttachment(region);
  loader->configureAttachment(region);
  EXPECT_EQ(textures[0]->getRefCount(), references);
  AttachmentVertices* after = AttachmentVertices::of(*region);
  EXPECT_NE(after, nullptr);
  EXPECT_EQ(after->_texture, textures[0].get());
  EXPECT_EQ(after->_triangles->verts[1].u, region->getUVs()[2]);
  (void)before;
  // Anything but a region or a mesh is left alone.
  spine::Attachment* clip = nullptr;
  {
    spine::SkeletonData* clipData = readData(kClipSkeleton);
    looseData.push_back(clipData);
    clip = attachmentOf(clipData, "clip", "clip");
    ASSERT_NE(clip, nullptr);
    loader->configureAttachment(clip);
  }
}

TEST_F(SpineAdapterTest, PageTexturesAreRetainedOncePerPageWithTheirParametersAndSizes) {
  std::vector<std::tuple<int32_t, uint32_t, uint32_t, uint32_t, uint32_t>> params;
  for (auto& t : textures) {
    t->setTexParamCallback([&](int32_t index, uint32_t minF, uint32_t magF, uint32_t wrapS, uint32_t wrapT) {
      params.emplace_back(index, minF, magF, wrapS, wrapT);
    });
  }
  const uint32_t before0 = textures[0]->getRefCount();
  const uint32_t before1 = textures[1]->getRefCount();
  spine::QuarnkitTextureLoader loader;
  auto* atlas = new spine::Atlas(kSpineAtlas, static_cast<int>(std::strlen(kSpineAtlas)), "", &loader);
  ASSERT_EQ(atlas->getPages().size(), 2U);
  EXPECT_EQ(textures[0]->getRefCount(), before0 + 1);
  EXPECT_EQ(textures[1]->getRefCount(), before1 + 1);
  spine::AtlasPage* page0 = atlas->getPages()[0];
  EXPECT_EQ(page0->getRendererObject(), textures[0].get());
  // The page size comes from the texture, not the atlas text.
  EXPECT_EQ(page0->width, 128);
  EXPECT_EQ(page0->height, 64);
  EXPECT_EQ(atlas->getPages()[1]->width, 32);
  // Minification, magnification, U wrap, V wrap: the runtime's values, in that order.
  ASSERT_EQ(params.size(), 2U);
  EXPECT_EQ(params[0], std::make_tuple(0, 2U, 1U, 2U, 1U));  // Linear, Nearest, Repeat, ClampToEdge
  EXPECT_EQ(params[1], std::make_tuple(1, 1U, 1U, 1U, 1U));
  // Loading the same texture into the same page again takes no second reference.
  loader.load(*page0, spine::String("page0.png"));
  EXPECT_EQ(textures[0]->getRefCount(), before0 + 1);
  delete atlas;  // unload gives each page's reference back
  EXPECT_EQ(textures[0]->getRefCount(), before0);
  EXPECT_EQ(textures[1]->getRefCount(), before1);

  // No callback (and no such image beside the atlas), or a callback that knows no such page: the page has
  // no texture.
  spine::setTextureLoadCallback(nullptr);
  spine::Atlas bare(kSpineAtlas, static_cast<int>(std::strlen(kSpineAtlas)), "", &loader);
  EXPECT_EQ(bare.getPages()[0]->getRendererObject(), nullptr);
  EXPECT_EQ(bare.getPages()[0]->width, 64);
  spine::setTextureLoadCallback(&SpineTest::loadPage);
  pageTextures.erase("page1.png");
  spine::Atlas half(kSpineAtlas, static_cast<int>(std::strlen(kSpineAtlas)), "", &loader);
  EXPECT_NE(half.getPages()[0]->getRendererObject(), nullptr);
  EXPECT_EQ(half.getPages()[1]->getRendererObject(), nullptr);
}

// Without a callback a page's image, in the atlas file's folder, is decoded into a texture the page owns:
// its size, format and bytes from the image, its sampling from the page's filter and repeat lines, index -1,
// given back once with the atlas. Images that cannot be read or decoded leave their page untextured, one
// asset error each; a callback, when installed, still names the textures.
TEST_F(SpineAdapterTest, PagesWithoutACallbackDecodeTheirImagesIntoTexturesTheyOwn) {
  struct Row {
    const char* page;
    const char* filter;
    const char* repeat;
    gfx::Filter min, mag, mip;
    gfx::Address u, v;
  };
  using F = gfx::Filter;
  using A = gfx::Address;
  const Row rows[] = {
      {"linear.png", "Linear, Nearest", "x", F::LINEAR, F::POINT, F::NONE, A::WRAP, A::CLAMP},
      {"nearest.png", "Nearest, Linear", "y", F::POINT, F::LINEAR, F::NONE, A::CLAMP, A::WRAP},
      {"mipmap.png", "MipMapLinearNearest, Linear", "xy", F::LINEAR, F::LINEAR, F::POINT, A::WRAP, A::WRAP},
      {"mipnear.png", "MipMapNearestLinear, MipMapLinearLinear", "none", F::POINT, F::LINEAR, F::LINEAR, A::CLAMP,
       A::CLAMP},
  };
  const std::string dir = makeTempDir("spine-pages");
  ASSERT_FALSE(dir.empty());
  std::filesystem::create_directories(dir + "/art");
  std::string atlasText;
  std::vector<std::vector<uint8_t>> pixelsOf;
  for (size_t i = 0; i < std::size(rows); ++i) {
    pixelsOf.push_back(countingPixels(4, 2, static_cast<uint8_t>(10 * i)));
    ASSERT_TRUE(writePng(dir + "/art/" + rows[i].page, 4, 2, pixelsOf.back())) << rows[i].page;
    atlasText += std::string("\n") + rows[i].page + "\nsize: 64, 64\nformat: RGBA8888\nfilter: " + rows[i].filter +
                 "\nrepeat: " + rows[i].repeat + "\nr" + std::to_string(i) +
                 "\n  rotate: false\n  xy: 0, 0\n  size: 4, 2\n  orig: 4, 2\n  offset: 0, 0\n  index: -1\n";
  }
  // Not an image at all, an image cut short, and no file: three pages without a texture.
  std::ofstream(dir + "/art/text.png", std::ios::binary) << "not an image";
  {
    std::ifstream whole(dir + "/art/linear.png", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
    std::ofstream(dir + "/art/cut.png", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  }
  for (const char* page : {"text.png", "cut.png", "missing.png"}) {
    atlasText += std::string("\n") + page + "\nsize: 16, 8\nfilter: Linear, Linear\nrepeat: none\n";
  }
  std::ofstream(dir + "/art/rig.atlas", std::ios::binary) << atlasText;
  FileUtils* files = FileUtils::getInstanceOrCreate();
  const std::vector<std::string> saved = files->getSearchPaths();
  files->setSearchPaths({dir + "/"});

  spine::setTextureLoadCallback(nullptr);
  spine::QuarnkitTextureLoader loader;
  spine::Atlas* atlas = nullptr;
  const uint64_t assetErrors = errorCount(ErrorKind::Asset);
  const std::vector<std::string> warnings = captureLog([&] { atlas = new spine::Atlas("art/rig.atlas", &loader); });
  EXPECT_EQ(errorCount(ErrorKind::Asset), assetErrors + 3);
  ASSERT_EQ(atlas->getPages().size(), std::size(rows) + 3);
  std::vector<IntrusivePtr<middleware::Texture2D>> held;
  std::vector<IntrusivePtr<TextureBase>> heldPixels;
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].page);
    spine::AtlasPage* page = atlas->getPages()[i];
    auto* texture = static_cast<middleware::Texture2D*>(page->getRendererObject());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getRefCount(), 1U);  // the page's own
    EXPECT_EQ(texture->getRealTextureIndex(), -1);
    EXPECT_EQ(texture->getPixelsWide(), 4);
    EXPECT_EQ(texture->getPixelsHigh(), 2);
    EXPECT_EQ(page->width, 4);  // the image's size, not the atlas text's
    EXPECT_EQ(page->height, 2);
    auto* pixels = dynamic_cast<Texture2D*>(texture->getRealTexture());
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels->getWidth(), 4U);
    EXPECT_EQ(pixels->getHeight(), 2U);
    EXPECT_EQ(pixels->getPixelFormat(), static_cast<uint32_t>(gfx::Format::RGBA8));
    ASSERT_NE(pixels->getImage(), nullptr);
    ASSERT_EQ(pixels->getImage()->getDataLength(), pixelsOf[i].size());
    EXPECT_EQ(std::vector<uint8_t>(pixels->getImage()->getData(), pixels->getImage()->getData() + pixelsOf[i].size()),
              pixelsOf[i]);
    ASSERT_NE(texture->getGFXTexture(), nullptr);
    EXPECT_EQ(texture->getGFXTexture()->getWidth(), 4U);
    EXPECT_EQ(texture->getGFXTexture()->getHeight(), 2U);
    EXPECT_EQ(texture->getGFXTexture()->getFormat(), gfx::Format::RGBA8);
    const gfx::SamplerInfo& sampling = pixels->getSamplerInfo();
    EXPECT_EQ(sampling.minFilter, rows[i].min);
    EXPECT_EQ(sampling.magFilter, rows[i].mag);
    EXPECT_EQ(sampling.mipFilter, rows[i].mip);
    EXPECT_EQ(sampling.addressU, rows[i].u);
    EXPECT_EQ(sampling.addressV, rows[i].v);
    held.emplace_back(texture);
    heldPixels.emplace_back(pixels);
  }
  for (size_t i = std::size(rows); i < atlas->getPages().size(); ++i) {
    spine::AtlasPage* page = atlas->getPages()[i];
    SCOPED_TRACE(page->name.buffer());
    EXPECT_EQ(page->getRendererObject(), nullptr);
    EXPECT_EQ(page->width, 16);  // left as the atlas says
    const std::string image = std::string("art/") + page->name.buffer();
    EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                            [&](const std::string& w) { return w.find("\"" + image + "\"") != std::string::npos; }),
              1);
  }
  EXPECT_EQ(warnings.size(), 6U);  // each error's place, then its message
  // The page's reference goes with the atlas, once: ours is then the last.
  delete atlas;
  for (auto& t : held) EXPECT_EQ(t->getRefCount(), 1U);
  for (auto& p : heldPixels) EXPECT_EQ(p->getRefCount(), 2U);  // ours and the middleware texture's
  held.clear();
  for (auto& p : heldPixels) EXPECT_EQ(p->getRefCount(), 1U);
  heldPixels.clear();

  // With a callback nothing is decoded: the callback's texture, or none when it knows no such page.
  spine::setTextureLoadCallback(&SpineTest::loadPage);
  pageTextures = {{"linear.png", textures[0].get()}};
  const uint32_t before = textures[0]->getRefCount();
  {
    spine::Atlas named("art/rig.atlas", &loader);
    EXPECT_EQ(named.getPages()[0]->getRendererObject(), textures[0].get());
    EXPECT_EQ(textures[0]->getRefCount(), before + 1);
    EXPECT_EQ(named.getPages()[1]->getRendererObject(), nullptr);  // its image is there, but not asked for
  }
  EXPECT_EQ(textures[0]->getRefCount(), before);
  files->setSearchPaths(saved);
  std::filesystem::remove_all(dir);
}

TEST_F(SpineAdapterTest, ExtensionReadsThroughTheFileUtilitiesAndTellsTheFreeHook) {
  spine::SpineExtension* extension = spine::SpineExtension::getInstance();
  ASSERT_NE(dynamic_cast<spine::QuarnkitExtension*>(extension), nullptr);
  const std::string dir = makeTempDir("spine-ext");
  ASSERT_FALSE(dir.empty());
  {
    std::ofstream(dir + "/hero.atlas", std::ios::binary) << "page text";
    std::ofstream(dir + "/empty.atlas", std::ios::binary);
  }
  FileUtils* files = FileUtils::getInstanceOrCreate();
  const std::vector<std::string> saved = files->getSearchPaths();
  files->setSearchPaths({dir + "/"});
  int length = -1;
  char* text = spine::SpineExtension::readFile("hero.atlas", &length);  // found through the search path
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(length, 9);
  EXPECT_EQ(std::string(text, static_cast<size_t>(length)), "page text");
  EXPECT_EQ(text[length], '\0');
  std::vector<void*> freed;
  static std::vector<void*>* sink = nullptr;
  sink = &freed;
  spine::setObjectFreeCallback([](void* block) { sink->push_back(block); });
  spine::SpineExtension::free(text, __FILE__, __LINE__);
  ASSERT_EQ(freed.size(), 1U);
  EXPECT_EQ(freed[0], static_cast<void*>(text));
  // A runtime object's deletion goes through the same free.
  auto* object = new spine::Color(1, 1, 1, 1);
  delete object;
  ASSERT_EQ(freed.size(), 2U);
  EXPECT_EQ(freed[1], static_cast<void*>(object));
  // A skeleton's bones and slots live inside one block each: the hook hears of every one of them too.
  {
    spine::SkeletonData data;
    auto* root = new spine::BoneData(0, "root");
    data.getBones().add(root);
    data.getBones().add(new spine::BoneData(1, "arm", root));
    data.getSlots().add(new spine::SlotData(0, "body", *root));
    std::vector<void*> objects;
    {
      spine::Skeleton skeleton(&data);
      for (size_t i = 0; i < skeleton.getBones().size(); ++i) objects.push_back(skeleton.getBones()[i]);
      objects.push_back(skeleton.getSlots()[0]);
      freed.clear();
    }
    for (void* o : objects) EXPECT_NE(std::find(freed.begin(), freed.end(), o), freed.end());
  }
  spine::setObjectFreeCallback(nullptr);
  // Missing and empty files: null, length 0.
  for (const char* name : {"missing.atlas", "empty.atlas"}) {
    length = -1;
    EXPECT_EQ(spine::SpineExtension::readFile(name, &length), nullptr) << name;
    EXPECT_EQ(length, 0) << name;
  }
  files->setSearchPaths(saved);
  std::filesystem::remove_all(dir);
}

TEST_F(SpineAdapterTest, VertexEffectDelegateSwitchesModesWholesale) {
  IntrusivePtr<spine::VertexEffectDelegate> delegate(new spine::VertexEffectDelegate());
  EXPECT_EQ(delegate->getEffectType(), "none");
  EXPECT_EQ(delegate->getVertexEffect(), nullptr);
  spine::SwirlVertexEffect* swirl = delegate->initSwirlWithPow(10.F, 2);
  ASSERT_NE(swirl, nullptr);
  EXPECT_EQ(delegate->getEffectType(), "swirl");
  EXPECT_EQ(delegate->getSwirlVertexEffect(), swirl);
  EXPECT_EQ(delegate->getJitterVertexEffect(), nullptr);
  spine::JitterVertexEffect* jitter = delegate->initJitter(3.F, 4.F);
  ASSERT_NE(jitter, nullptr);
  EXPECT_EQ(delegate->getEffectType(), "jitter");
  EXPECT_EQ(delegate->getJitterVertexEffect(), jitter);
  EXPECT_EQ(delegate->getSwirlVertexEffect(), nullptr);
  EXPECT_EQ(jitter->getJitterX(), 3.F);
  // Pow-out swirl: the effect moves a point as the pow-out curve says (differently from pow).
  spine::SwirlVertexEffect* out = delegate->initSwirlWithPowOut(100.F, 2);
  out->setAngle(90);
  float x = 50, y = 0, u = 0, v = 0;
  spine::Color light, dark;
  out->transform(x, y, u, v, light, dark);
  spine::PowOutInterpolation curve(2);
  const float angle = 90 * spine::MathUtil::Deg_Rad * curve.apply(0.5F);
  EXPECT_NEAR(x, 50 * std::cos(angle), 1e-3);
  EXPECT_NEAR(y, 50 * std::sin(angle), 1e-3);
  delegate->clear();
  EXPECT_EQ(delegate->getEffectType(), "none");
  EXPECT_EQ(delegate->getJitterVertexEffect(), nullptr);
  EXPECT_EQ(delegate->getSwirlVertexEffect(), nullptr);
}

TEST_F(SpineAdapterTest, AVertexCopyOwnsItsIndicesBeyondTheOriginal) {
  unsigned short* borrowed = new unsigned short[6]{0, 1, 2, 2, 3, 0};
  auto* original = new AttachmentVertices(textures[0].get(), 4, borrowed, 6);
  const uint32_t references = textures[0]->getRefCount();
  AttachmentVertices* copy = original->copy();
  EXPECT_EQ(copy->_texture, nullptr);
  EXPECT_EQ(copy->_triangles->vertCount, 4);
  EXPECT_NE(copy->_triangles->indices, borrowed);
  delete original;
  delete[] borrowed;
  EXPECT_EQ(textures[0]->getRefCount(), references - 1);
  // The copy's indices are still readable (and equal) once the original's are gone.
  EXPECT_EQ(std::vector<unsigned short>(copy->_triangles->indices, copy->_triangles->indices + 6),
            (std::vector<unsigned short>{0, 1, 2, 2, 3, 0}));
  delete copy;
}

}  // namespace
}  // namespace test
}  // namespace qn
