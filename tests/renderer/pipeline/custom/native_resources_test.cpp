// The pipeline's resource registry on the recording device: the description, residency, sampler and kind
// each add stores (one table), adds of registered names updating, depth-stencil plane views, the update
// comparisons and the framebuffers they drop, windows with and without a swapchain, external and custom
// resources through a provider of our own, the setup bracketing, and the refusals of bad input.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "NativePipelineRig.h"
#include "renderer/gfx-base/GFXFramebuffer.h"
#include "renderer/gfx-base/GFXRenderPass.h"
#include "renderer/gfx-base/GFXSwapchain.h"
#include "renderer/gfx-base/GFXTexture.h"
#include "scene/RenderWindow.h"

namespace qn {
namespace render {
namespace {

using namespace ::qn::test;
// Its own scope: the helpers below keep their short names beside another source's in a unity batch.
namespace native_resources_test {

using gfx::Format;
using gfx::TextureType;

// Drives a real pipeline's resource graph and reads back what it stored. Adds return vertex ids,
// and those ids index the graph's parallel arrays of descriptions, residencies, sampler infos and
// vertices, so the tests add by name and then look at the slots directly. The fixture owns the
// windows, swapchain and textures that the tests hand over as raw pointers, and it plants
// framebuffers in the graph's cache to see which updates evict them. Refused adds return this
// value, which find also gives for an unknown name, and the captured log shows why.
constexpr uint32_t kNone = 0xFFFFFFFFU;

// Matches a fragment of a line, so the tests depend on a few words of a message and not on its
// full wording.
bool logged(const qn::test::LogCapture& log, const std::string& text) {
  for (const auto& l : log.lines()) {
    if (l.find(text) != std::string::npos) return true;
  }
  return false;
}

// Plain cast with no check of the bits, so a test can pass the same hex number that it later
// expects to read back.
ResourceFlags flagsOf(uint32_t bits) { return static_cast<ResourceFlags>(bits); }

// A provider that makes objects on the device and remembers what it was asked for; it can be told to fail.
class TestProvider final : public CustomResourceProvider {
 public:
  explicit TestProvider(gfx::Device* deviceIn) : device(deviceIn) {}
  IntrusivePtr<gfx::Buffer> makeBuffer(std::string_view type, const gfx::BufferInfo& info) override {
    // Recorded before the fail check, so a refused request counts as asked too. The copy into a
    // string is needed because the view need not outlive the call.
    types.emplace_back(type);
    if (fail) return nullptr;
    return device->createBuffer(info);
  }
  IntrusivePtr<gfx::Texture> makeTexture(std::string_view type, const gfx::TextureInfo& info) override {
    types.emplace_back(type);
    if (fail) return nullptr;
    return device->createTexture(info);
  }
  // Borrowed: the provider must not be asked for anything once the device is gone.
  gfx::Device* device;
  // Read on each request, so a test can flip it after the provider is installed.
  bool fail{false};
  std::vector<std::string> types;
};

// Starts a pipeline for each test and keeps alive whatever the test lends to it. The helpers
// return raw pointers that stay valid until releaseAll empties these containers.
class NativeResourcesTest : public NativePipelineFixture {
 protected:
  void SetUp() override { start(); }
  void releaseAll() override {
    // Windows go first because an onscreen one was initialised with a raw pointer to the
    // swapchain, which is destroyed next.
    windows.clear();
    if (swapchain) swapchain->destroy();
    swapchain.reset();
    textures.clear();
  }
  ResourceGraph& g() { return pipeline->resourceGraph; }
  // A render window of its own colour texture, or on a swapchain of that size.
  scene::RenderWindow* window(uint32_t width, uint32_t height, Format format, bool onSwapchain, bool noColor = false) {
    scene::IRenderWindowInfo info;
    info.width = width;
    info.height = height;
    // With noColor the attachment list stays empty, which yields the window without a colour
    // texture that addRenderWindow has to refuse.
    if (!noColor) {
      info.renderPassInfo.colorAttachments.resize(1);
      info.renderPassInfo.colorAttachments[0].format = format;
    }
    if (onSwapchain) {
      gfx::SwapchainInfo sc;
      sc.width = width;
      sc.height = height;
      // The fixture holds one swapchain. A second onscreen window in the same test would replace
      // the one that the first window was given.
      swapchain.reset(device->createSwapchain(sc));
      info.swapchain = swapchain.get();
    }
    IntrusivePtr<scene::RenderWindow> w = new scene::RenderWindow();
    EXPECT_TRUE(w->initialize(device.get(), info));
    windows.push_back(w);
    return w.get();
  }
  gfx::Texture* texture(const gfx::TextureInfo& info) {
    // The vector takes a reference of its own, so a texture's count is already above zero before
    // the pipeline sees it; compare counts with a baseline.
    textures.emplace_back(device->createTexture(info));
    return textures.back().get();
  }
  // A cached framebuffer keyed by a pass of that width, drawing into the texture.
  void cacheFramebuffer(uint32_t width, gfx::Texture* color) {
    gfx::RenderPassInfo rpInfo;
    // One attachment with default settings is enough, since nothing is drawn; the entry exists to
    // be found or dropped by its colour texture.
    rpInfo.colorAttachments.resize(1);
    IntrusivePtr<gfx::RenderPass> rp(device->createRenderPass(rpInfo));
    GraphicsPass key(g().get_allocator());
    // The width serves as a label here and need not match the texture. Use a different one for
    // each entry in a test, because emplace does not overwrite a key that is already present.
    key.width = width;
    PassFramebuffer fb;
    fb.renderPass = rp;
    gfx::FramebufferInfo info;
    info.renderPass = rp.get();
    info.colorTextures.push_back(color);
    fb.framebuffer = device->createFramebuffer(info);
    g().framebufferCache.emplace(std::move(key), std::move(fb));
  }
  bool cached(uint32_t width) {
    // Builds the key just as cacheFramebuffer does, with all but the width left at its default, so
    // it finds entries planted by that helper.
    GraphicsPass key(g().get_allocator());
    key.width = width;
    return g().framebufferCache.count(key) != 0;
  }

  std::vector<IntrusivePtr<scene::RenderWindow>> windows;
  std::unique_ptr<gfx::Swapchain> swapchain;
  std::vector<IntrusivePtr<gfx::Texture>> textures;
};

// One row's expected values. Rows fill it by position, so moving a field means moving that value
// in the whole table.
struct Expected {
  ResourceDimension dimension;
  uint32_t width, height, depthOrArraySize, mipLevels;
  Format format;
  gfx::SampleCount samples;
  // Both flag fields are raw numbers, compared after a cast, so a mismatch prints as a number.
  uint32_t textureFlags;
  uint32_t flags;
  TextureType viewType;
  ResourceResidency residency;
  // True expects POINT for both the min and mag filters, false expects LINEAR; the other sampler
  // fields checked are the same for all rows.
  bool pointSampler;
  // The number kindOf returns: in this table 1 for graph-owned buffers, 2 for graph-owned textures
  // and 4 for the imported texture. Other tests meet 3 for an imported buffer, 6 for a window and
  // 8 for a plane view.
  uint32_t kind;
};

// Rows run in order on one pipeline, so ids pile up: rt is 0, rt-persistent 1 and ds 2, but ds
// also brings two plane views, so buf gets 5.
TEST_F(NativeResourcesTest, EachAddStoresItsDescriptionResidencySamplerAndKind) {
  using R = ResourceResidency;
  using D = ResourceDimension;
  using S = gfx::SampleCount;
  // Size 32 by 16, 3 layers and 2 levels all differ, so a swapped pair would show. The row for it
  // expects the layer count in depthOrArraySize and the dimension TEXTURE2D, with the array nature
  // kept in the view type.
  gfx::TextureInfo external{TextureType::TEX2D_ARRAY, gfx::TextureUsageBit::SAMPLED, Format::RGBA16F, 32, 16,
                            gfx::TextureFlagBit::GEN_MIPMAP, 3, 2};
  gfx::Texture* externalTexture = texture(external);
  struct Case {
    const char* name;
    // A std::function because the ext row captures the texture, which a plain function pointer
    // could not do.
    std::function<uint32_t(NativePipeline&)> add;
    Expected e;
  };
  const Case cases[] = {
      {"rt", [](NativePipeline& p) { return p.addRenderTarget("rt", Format::RGBA8, 800, 600); },
       {D::TEXTURE2D, 800, 600, 1, 1, Format::RGBA8, S::X1, 0, 0x358, TextureType::TEX2D, R::OWNED, false, 2}},
      {"rt-persistent",
       [](NativePipeline& p) { return p.addRenderTarget("rt-persistent", Format::RGBA16F, 8, 4, R::PERSISTENT); },
       {D::TEXTURE2D, 8, 4, 1, 1, Format::RGBA16F, S::X1, 0, 0x358, TextureType::TEX2D, R::PERSISTENT, false, 2}},
      {"ds", [](NativePipeline& p) { return p.addDepthStencil("ds", Format::DEPTH_STENCIL, 64, 32, R::MEMORYLESS); },
       {D::TEXTURE2D, 64, 32, 1, 1, Format::DEPTH_STENCIL, S::X1, 0x40, 0x368, TextureType::TEX2D, R::MEMORYLESS, true, 2}},
      {"buf", [](NativePipeline& p) { return p.addBuffer("buf", 1024, flagsOf(0x1), R::PERSISTENT); },
       {D::BUFFER, 1024, 0, 0, 0, Format::UNKNOWN, S::X1, 0, 0x1, TextureType::TEX2D, R::PERSISTENT, false, 1}},
      {"sbuf", [](NativePipeline& p) { return p.addStorageBuffer("sbuf", Format::R32UI, 256); },
       {D::BUFFER, 256, 1, 1, 1, Format::R32UI, S::X1, 0, 0x304, TextureType::TEX2D, R::OWNED, false, 1}},
      {"ext", [&](NativePipeline& p) { return p.addExternalTexture("ext", externalTexture, flagsOf(0x8)); },
       {D::TEXTURE2D, 32, 16, 3, 2, Format::RGBA16F, S::X1, static_cast<uint32_t>(gfx::TextureFlagBit::GEN_MIPMAP), 0x8,
        TextureType::TEX2D_ARRAY, R::EXTERNAL, false, 4}},
      {"tex-lazy",
       [](NativePipeline& p) {
         return p.addTexture("tex-lazy", TextureType::TEX2D, Format::RGBA8, 16, 8, 1, 1, 1, S::X4, flagsOf(0x10),
                             R::MEMORYLESS);
       },
       {D::TEXTURE2D, 16, 8, 1, 1, Format::RGBA8, S::X4, 0x10, 0x10, TextureType::TEX2D, R::MEMORYLESS, false, 2}},
      {"tex-3d",
       [](NativePipeline& p) {
         // Depth 7, array size 2 and 3 levels go in; 7 and 3 are expected back. A 3D texture
         // stores its depth in the shared field and the array size is not used.
         return p.addTexture("tex-3d", TextureType::TEX3D, Format::R8, 4, 4, 7, 2, 3, S::X1, flagsOf(0x8), R::OWNED);
       },
       {D::TEXTURE3D, 4, 4, 7, 3, Format::R8, S::X1, 0, 0x8, TextureType::TEX3D, R::OWNED, false, 2}},
      {"res-buffer",
       [](NativePipeline& p) {
         // A buffer keeps just its width: the 5, 6, 7, 8 and the RGBA8 passed here must come back
         // as 0, 0, 0 and UNKNOWN. The storage buffer row differs, with 1, 1, 1 and its own
         // format.
         return p.addResource("res-buffer", D::BUFFER, Format::RGBA8, 96, 5, 6, 7, 8, S::X1, flagsOf(0x4), R::OWNED);
       },
       {D::BUFFER, 96, 0, 0, 0, Format::UNKNOWN, S::X1, 0, 0x4, TextureType::TEX2D, R::OWNED, false, 1}},
      {"res-array",
       [](NativePipeline& p) {
         // addResource takes no view type, so it has to be derived: dimension TEXTURE2D with array
         // size 6 gives TEX2D_ARRAY, and the 6 takes the place of the depth of 1.
         return p.addResource("res-array", D::TEXTURE2D, Format::RGBA8, 8, 8, 1, 6, 1, S::X1, flagsOf(0x8), R::OWNED);
       },
       {D::TEXTURE2D, 8, 8, 6, 1, Format::RGBA8, S::X1, 0, 0x8, TextureType::TEX2D_ARRAY, R::OWNED, false, 2}},
      {"res-3d",
       [](NativePipeline& p) {
         // The counterpart of the array row: here the depth of 4 is stored, not the array size of
         // 1.
         return p.addResource("res-3d", D::TEXTURE3D, Format::RGBA8, 8, 8, 4, 1, 1, S::X1, flagsOf(0x8), R::OWNED);
       },
       {D::TEXTURE3D, 8, 8, 4, 1, Format::RGBA8, S::X1, 0, 0x8, TextureType::TEX3D, R::OWNED, false, 2}},
      {"res-1d",
       [](NativePipeline& p) {
         return p.addResource("res-1d", D::TEXTURE1D, Format::RGBA8, 8, 1, 1, 1, 1, S::X1, flagsOf(0x8), R::OWNED);
       },
       {D::TEXTURE1D, 8, 1, 1, 1, Format::RGBA8, S::X1, 0, 0x8, TextureType::TEX1D, R::OWNED, false, 2}},
      {"stex", [](NativePipeline& p) { return p.addStorageTexture("stex", Format::RGBA32F, 12, 10); },
       {D::TEXTURE2D, 12, 10, 1, 1, Format::RGBA32F, S::X1, 0, 0x30c, TextureType::TEX2D, R::OWNED, true, 2}},
      {"vrs", [](NativePipeline& p) { return p.addShadingRateTexture("vrs", 20, 15); },
       {D::TEXTURE2D, 20, 15, 1, 1, Format::R8UI, S::X1, 0, 0x38c, TextureType::TEX2D, R::OWNED, true, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Read before the add because a new resource takes the next free id, even when the add goes on
    // to append further vertices of its own.
    const uint32_t before = g().numVertices();
    const uint32_t id = c.add(*pipeline);
    // An assertion, since the id indexes the arrays below and a refused add would read far out of
    // range. It ends the whole test, so later rows do not run.
    ASSERT_EQ(id, before);
    EXPECT_EQ(g().find(c.name), id);
    EXPECT_TRUE(pipeline->containsResource(c.name));
    // Use this reference within the iteration only; the next add can grow the storage and move the
    // descriptions.
    const ResourceDesc& d = g().descriptions[id];
    EXPECT_EQ(d.dimension, c.e.dimension);
    EXPECT_EQ(d.alignment, 0U);
    EXPECT_EQ(d.width, c.e.width);
    EXPECT_EQ(d.height, c.e.height);
    EXPECT_EQ(d.depthOrArraySize, c.e.depthOrArraySize);
    EXPECT_EQ(d.mipLevels, c.e.mipLevels);
    EXPECT_EQ(d.format, c.e.format);
    EXPECT_EQ(d.sampleCount, c.e.samples);
    EXPECT_EQ(static_cast<uint32_t>(d.textureFlags), c.e.textureFlags);
    EXPECT_EQ(static_cast<uint32_t>(d.flags), c.e.flags);
    EXPECT_EQ(d.viewType, c.e.viewType);
    EXPECT_EQ(g().residencies[id], c.e.residency);
    const gfx::SamplerInfo& s = g().samplerInfo[id];
    const gfx::Filter filter = c.e.pointSampler ? gfx::Filter::POINT : gfx::Filter::LINEAR;
    EXPECT_EQ(s.minFilter, filter);
    EXPECT_EQ(s.magFilter, filter);
    EXPECT_EQ(s.mipFilter, gfx::Filter::NONE);
    EXPECT_EQ(s.addressU, gfx::Address::WRAP);
    EXPECT_EQ(s.cmpFunc, gfx::ComparisonFunc::ALWAYS);
    EXPECT_EQ(g().kindOf(id), c.e.kind);
    EXPECT_TRUE(g().vertices[id].inEdges.empty()) << "no parent";
  }
  EXPECT_EQ(g().getTexture(g().find("rt")), nullptr) << "graph-owned targets get their texture when a pass uses them";
  EXPECT_EQ(get<ImportedTexture>(g().find("ext"), g()).texture.get(), externalTexture);
  EXPECT_FALSE(pipeline->containsResource("never-added"));
}

// The parent gets id d and the views d + 1 and d + 2. The test then resizes through the parent's
// name alone and expects all three descriptions to follow.
TEST_F(NativeResourcesTest, DepthStencilsComeWithTwoPlaneViewsThatFollowTheirSize) {
  const uint32_t d = pipeline->addDepthStencil("ds", Format::DEPTH_STENCIL, 800, 600, ResourceResidency::PERSISTENT);
  ASSERT_EQ(g().numVertices(), 3U);
  const std::pair<const char*, uint16_t> views[] = {{"ds/depth", 0}, {"ds/stencil", 1}};
  for (uint32_t i = 0; i < 2; ++i) {
    const uint32_t v = d + 1 + i;
    SCOPED_TRACE(views[i].first);
    EXPECT_EQ(g().find(views[i].first), v);
    EXPECT_TRUE(pipeline->containsResource(views[i].first));
    // Stops here on a wrong kind, as the get below asks for the vertex's data as a TextureSubview.
    ASSERT_EQ(g().kindOf(v), 8U);
    const TextureSubview& view = get<TextureSubview>(v, g());
    // The add records a description of the view; no device view exists yet.
    EXPECT_EQ(view.textureView.get(), nullptr);
    EXPECT_EQ(view.format, Format::DEPTH_STENCIL);
    EXPECT_EQ(view.basePlane, views[i].second);
    EXPECT_EQ(view.planeCount, 1U);
    EXPECT_EQ(view.levelCount, 1U);
    EXPECT_EQ(view.layerCount, 1U);
    EXPECT_EQ(g().residencies[v], ResourceResidency::PERSISTENT);
    EXPECT_EQ(g().samplerInfo[v].minFilter, gfx::Filter::POINT);
    EXPECT_EQ(g().descriptions[v].width, 800U);
    // The table expects the same 0x40 for a MEMORYLESS depth-stencil, so this flag does not depend
    // on the residency.
    EXPECT_EQ(static_cast<uint32_t>(g().descriptions[v].textureFlags), 0x40U);
    // The parentheses matter: they make one element holding d, while braces would make the two
    // elements 1 and d.
    EXPECT_EQ(g().vertices[v].inEdges, PmrVector<uint32_t>(1, d));
  }
  EXPECT_EQ(g().vertices[d].outEdges, (PmrVector<uint32_t>{d + 1, d + 2}));

  // A second add of the name updates: no more views, the same id.
  EXPECT_EQ(pipeline->addDepthStencil("ds", Format::UNKNOWN, 1024, 768), d);
  EXPECT_EQ(g().numVertices(), 3U);
  pipeline->updateDepthStencil("ds", 512, 512);
  // Covers the parent and both views. The 1024 by 768 from the second add has been overwritten by
  // the update to 512 by 512, so only the last size is seen.
  for (uint32_t v = d; v < d + 3; ++v) {
    EXPECT_EQ(g().descriptions[v].width, 512U);
    EXPECT_EQ(g().descriptions[v].height, 512U);
    EXPECT_EQ(g().descriptions[v].format, Format::DEPTH_STENCIL) << "a format of 0 keeps the current one";
  }
  EXPECT_EQ(g().residencies[d], ResourceResidency::PERSISTENT) << "the add with a registered name keeps it";
}

// Width 1 labels a framebuffer on rt and width 2 one on tex. Whether each label is still cached
// tells if an update counted as a change, and whether it touched the right texture.
TEST_F(NativeResourcesTest, UpdatesCompareBeforeTheyWriteAndDropOnlyTheFramebuffersOfTheirTexture) {
  const uint32_t rt = pipeline->addRenderTarget("rt", Format::RGBA8, 16, 16);
  const uint32_t tex = pipeline->addTexture("tex", TextureType::TEX2D, Format::RGBA8, 16, 16, 1, 1, 1,
                                            gfx::SampleCount::X1, flagsOf(0x18), ResourceResidency::OWNED);
  // Has to come before the framebuffers are cached: a graph-owned target has no texture until it
  // is prepared, so there would be nothing for an eviction to match.
  g().prepareResource(device.get(), rt);
  g().prepareResource(device.get(), tex);
  cacheFramebuffer(1, g().getTexture(rt));
  cacheFramebuffer(2, g().getTexture(tex));

  // Three ways to ask for no change: the same values in full, the format argument left out, and a
  // format of UNKNOWN.
  pipeline->updateRenderTarget("rt", 16, 16, Format::RGBA8);
  pipeline->updateRenderTarget("rt", 16, 16);
  pipeline->updateTexture("tex", Format::UNKNOWN, 16, 16, 1, 1, 1, gfx::SampleCount::X1);
  EXPECT_TRUE(cached(1) && cached(2)) << "unchanged values keep every framebuffer";

  // Only the level count differs, 4 against 1, so this shows that levels take part in the
  // comparison even when size and format agree.
  pipeline->updateTexture("tex", Format::RGBA8, 16, 16, 1, 1, 4, gfx::SampleCount::X1);
  EXPECT_EQ(g().descriptions[tex].mipLevels, 4U);
  EXPECT_FALSE(cached(2)) << "a new level count drops the texture's framebuffers";
  EXPECT_TRUE(cached(1));

  // The name is registered, so the add acts as an update: same id, new size and format, and the
  // old texture's framebuffer is dropped.
  EXPECT_EQ(pipeline->addRenderTarget("rt", Format::RGBA16F, 1024, 768), rt);
  EXPECT_EQ(g().descriptions[rt].width, 1024U);
  EXPECT_EQ(g().descriptions[rt].height, 768U);
  EXPECT_EQ(g().descriptions[rt].format, Format::RGBA16F);
  EXPECT_FALSE(cached(1));

  // Buffers: the size is the width; storage buffers keep their format when given 0.
  const uint32_t buf = pipeline->addBuffer("buf", 64, flagsOf(0x1), ResourceResidency::OWNED);
  pipeline->updateBuffer("buf", 128);
  // Size, flags and residency all differ from the first add, but only the size is taken: 256 is
  // stored while 0x1 and OWNED stay.
  EXPECT_EQ(pipeline->addBuffer("buf", 256, flagsOf(0x4), ResourceResidency::PERSISTENT), buf);
  EXPECT_EQ(g().descriptions[buf].width, 256U);
  EXPECT_EQ(static_cast<uint32_t>(g().descriptions[buf].flags), 0x1U) << "an add never changes the flags";
  EXPECT_EQ(g().residencies[buf], ResourceResidency::OWNED);
  // Registered with no format, so when the update leaves the format out there is none to keep and
  // it stays UNKNOWN.
  const uint32_t sbuf = pipeline->addStorageBuffer("sbuf", Format::UNKNOWN, 256);
  pipeline->updateStorageBuffer("sbuf", 512);
  EXPECT_EQ(g().descriptions[sbuf].width, 512U);
  EXPECT_EQ(g().descriptions[sbuf].format, Format::UNKNOWN);

  // Updates of another kind's name change nothing.
  const ResourceDesc before = g().descriptions[sbuf];
  // The buffer is 512 by 1 at this point, so a 9 in either field would give away an update that
  // skipped its check of the kind.
  pipeline->updateStorageTexture("sbuf", 9, 9, Format::RGBA8);
  pipeline->updateShadingRateTexture("sbuf", 9, 9);
  pipeline->updateRenderTarget("sbuf", 9, 9);
  EXPECT_EQ(g().descriptions[sbuf].width, before.width);
  EXPECT_EQ(g().descriptions[sbuf].height, before.height);
  // An update never registers a name; unknown ones are passed over.
  pipeline->updateRenderTarget("missing", 9, 9);
  pipeline->updateResource("missing", Format::RGBA8, 9, 9, 1, 1, 1, gfx::SampleCount::X1);
  EXPECT_FALSE(pipeline->containsResource("missing"));

  const uint32_t stex = pipeline->addStorageTexture("stex", Format::RGBA8, 4, 4);
  // Size and format part ways here: 4 by 4 becomes 8 by 2, while UNKNOWN leaves RGBA8 in place.
  EXPECT_EQ(pipeline->addStorageTexture("stex", Format::UNKNOWN, 8, 2), stex);
  EXPECT_EQ(g().descriptions[stex].width, 8U);
  EXPECT_EQ(g().descriptions[stex].format, Format::RGBA8);
  const uint32_t vrs = pipeline->addShadingRateTexture("vrs", 4, 4);
  EXPECT_EQ(pipeline->addShadingRateTexture("vrs", 5, 6), vrs);
  EXPECT_EQ(g().descriptions[vrs].height, 6U);
}

TEST_F(NativeResourcesTest, WindowsWithAndWithoutASwapchain) {
  // Without a swapchain: residency 3, the format argument and the colour texture's sample count.
  scene::RenderWindow* offscreen = window(40, 30, Format::RGBA16F, false);
  // The argument, BGRA8, differs on purpose from the window's own RGBA16F, so the stored format
  // shows which of the two was used.
  const uint32_t w = pipeline->addRenderWindow("offscreen", Format::BGRA8, 40, 30, offscreen);
  ASSERT_NE(w, kNone);
  EXPECT_EQ(g().kindOf(w), 6U);
  EXPECT_EQ(g().residencies[w], ResourceResidency::EXTERNAL);
  EXPECT_EQ(g().descriptions[w].format, Format::BGRA8);
  EXPECT_EQ(static_cast<uint32_t>(g().descriptions[w].flags), 0x358U);
  const WindowResource& wr = get<WindowResource>(w, g());
  EXPECT_EQ(wr.renderWindow, offscreen);
  EXPECT_EQ(wr.swapchain, nullptr);
  // The value kNone here means that no generation has been taken yet. An onscreen window starts
  // with it too and gets a real one on its first update.
  EXPECT_EQ(wr.generation, kNone);

  // With a swapchain: residency 4 and the colour texture's format, whatever the argument.
  scene::RenderWindow* onscreen = window(64, 48, Format::RGBA8, true);
  const uint32_t s = pipeline->addRenderWindow("main", Format::R8, 64, 48, onscreen);
  ASSERT_NE(s, kNone);
  EXPECT_EQ(g().residencies[s], ResourceResidency::BACKBUFFER);
  // Read from the swapchain because the helper asks for no particular format when creating it.
  EXPECT_EQ(g().descriptions[s].format, swapchain->getColorTexture()->getFormat());
  EXPECT_EQ(get<WindowResource>(s, g()).swapchain, swapchain.get());
  EXPECT_EQ(get<WindowResource>(s, g()).generation, kNone);

  // An update always drops the framebuffers of the window's texture, takes the swapchain's generation and
  // its colour texture's size.
  cacheFramebuffer(7, swapchain->getColorTexture());
  // The 1 by 1 is a decoy: the width checked below has to come from the swapchain's texture and
  // not from these arguments.
  EXPECT_EQ(pipeline->addRenderWindow("main", Format::R8, 1, 1, onscreen), s);
  EXPECT_FALSE(cached(7));
  EXPECT_EQ(get<WindowResource>(s, g()).generation, swapchain->getGeneration());
  EXPECT_EQ(g().descriptions[s].width, swapchain->getColorTexture()->getWidth());

  // A render target update on a window's name changes nothing.
  pipeline->updateRenderTarget("main", 3, 3);
  EXPECT_EQ(g().descriptions[s].width, swapchain->getColorTexture()->getWidth());

  // A window without a colour texture is refused instead of read past an empty list.
  scene::RenderWindow* bare = window(8, 8, Format::RGBA8, false, true);
  // Created just before the refused add, so the message searched for belongs to that call.
  qn::test::LogCapture log;
  EXPECT_EQ(pipeline->addRenderWindow("bare", Format::RGBA8, 8, 8, bare), kNone);
  EXPECT_FALSE(pipeline->containsResource("bare"));
  EXPECT_TRUE(logged(log, "no colour texture"));
}

// An imported object is fixed by the first add of its name. Later adds return the same id and
// updates leave it alone, whatever they are given.
TEST_F(NativeResourcesTest, ExternalAndCustomResources) {
  gfx::Texture* first = texture(gfx::TextureInfo{TextureType::TEX2D, gfx::TextureUsageBit::SAMPLED, Format::RGBA8, 4, 4});
  gfx::Texture* second = texture(gfx::TextureInfo{TextureType::TEX2D, gfx::TextureUsageBit::SAMPLED, Format::RGBA8, 8, 8});
  // A baseline, since the fixture already holds a reference. The add must raise it by exactly one,
  // which is the graph's own.
  const uint32_t refs = first->getRefCount();
  const uint32_t ext = pipeline->addExternalTexture("ext", first, flagsOf(0x8));
  EXPECT_EQ(first->getRefCount(), refs + 1);
  EXPECT_EQ(pipeline->addExternalTexture("ext", second, flagsOf(0x8)), ext);
  pipeline->updateExternalTexture("ext", second);
  EXPECT_EQ(get<ImportedTexture>(ext, g()).texture.get(), first) << "the first texture stays";
  EXPECT_EQ(pipeline->addExternalTexture("null", nullptr, flagsOf(0x8)), kNone);
  EXPECT_FALSE(pipeline->containsResource("null"));

  // Size 192 with stride 16; the width stored for a custom buffer is the size in bytes, not the 12
  // elements.
  gfx::BufferInfo bufferInfo{gfx::BufferUsageBit::STORAGE, gfx::MemoryUsageBit::DEVICE, 192, 16, gfx::BufferFlagBit::NONE};
  gfx::TextureInfo textureInfo{TextureType::TEX2D, gfx::TextureUsageBit::SAMPLED, Format::RGBA16F, 10, 6,
                               gfx::TextureFlagBit::NONE, 2, 3};
  // No provider: nothing is looked up or added.
  EXPECT_EQ(pipeline->addCustomBuffer("cbuf", bufferInfo, "kind-a"), kNone);
  EXPECT_EQ(pipeline->addCustomTexture("ctex", textureInfo, "kind-b"), kNone);
  EXPECT_FALSE(pipeline->containsResource("cbuf"));
  EXPECT_FALSE(pipeline->containsResource("ctex"));

  // Shared with the pipeline, so the test can go on reading the requests and switching the failure
  // on after installing it.
  auto provider = std::make_shared<TestProvider>(device.get());
  pipeline->custom.customResourceProvider = provider;
  const uint32_t cbuf = pipeline->addCustomBuffer("cbuf", bufferInfo, "kind-a");
  const uint32_t ctex = pipeline->addCustomTexture("ctex", textureInfo, "kind-b");
  ASSERT_NE(cbuf, kNone);
  ASSERT_NE(ctex, kNone);
  // One request per add, in order and with the type string unchanged. The two refused adds before
  // it left no trace, as there was no provider to ask.
  EXPECT_EQ(provider->types, (std::vector<std::string>{"kind-a", "kind-b"}));
  EXPECT_EQ(g().kindOf(cbuf), 3U);
  EXPECT_EQ(g().kindOf(ctex), 4U);
  EXPECT_EQ(g().residencies[cbuf], ResourceResidency::EXTERNAL);
  EXPECT_EQ(g().descriptions[cbuf].width, 192U);
  // An imported buffer is described with height 1, unlike one from addBuffer, whose height is 0.
  EXPECT_EQ(g().descriptions[cbuf].height, 1U);
  ASSERT_NE(get<ImportedBuffer>(cbuf, g()).buffer.get(), nullptr);
  EXPECT_EQ(get<ImportedBuffer>(cbuf, g()).buffer->getSize(), 192U);
  EXPECT_EQ(g().descriptions[ctex].format, Format::RGBA16F);
  EXPECT_EQ(g().descriptions[ctex].depthOrArraySize, 2U);
  EXPECT_EQ(g().descriptions[ctex].mipLevels, 3U);
  EXPECT_EQ(get<ImportedTexture>(ctex, g()).texture->getWidth(), 10U);

  // Registered names: the provider is not asked again and the imported resources stay as they were.
  bufferInfo.size = 999;
  // The info now says 999, yet 192 must remain, as the buffer made first is still the one in use.
  EXPECT_EQ(pipeline->addCustomBuffer("cbuf", bufferInfo, "kind-a"), cbuf);
  EXPECT_EQ(g().descriptions[cbuf].width, 192U);
  EXPECT_EQ(provider->types.size(), 2U);

  // A provider that makes nothing: refused with an error instead of a vertex without an object.
  provider->fail = true;
  qn::test::LogCapture log;
  // Needs fresh names: with cbuf the add would return the existing id without asking the provider,
  // and the failure would never be reached.
  EXPECT_EQ(pipeline->addCustomBuffer("cbuf2", bufferInfo, "kind-c"), kNone);
  EXPECT_EQ(pipeline->addCustomTexture("ctex2", textureInfo, "kind-d"), kNone);
  EXPECT_FALSE(pipeline->containsResource("cbuf2"));
  EXPECT_FALSE(pipeline->containsResource("ctex2"));
  EXPECT_TRUE(logged(log, "made no buffer"));
  EXPECT_TRUE(logged(log, "made no texture"));
}

// Resources outlast a setup while the render graph is described afresh each time, so targets can
// be registered once and used over many frames.
TEST_F(NativeResourcesTest, SetupBracketingKeepsResourcesAndReplacesTheRenderGraph) {
  EXPECT_EQ(pipeline->getType(), 1U);
  EXPECT_EQ(pipeline->getCapabilities().subpass, SubpassCapabilities::NONE);
  EXPECT_TRUE(pipeline->getEnableCpuLightCulling());
  pipeline->setEnableCpuLightCulling(false);
  EXPECT_FALSE(pipeline->getEnableCpuLightCulling());
  EXPECT_EQ(pipeline->getDevice(), device.get());

  pipeline->addRenderTarget("rt", Format::RGBA8, 4, 4);
  // Put in by hand so that the graph is not empty; otherwise the check after beginSetup would pass
  // even if nothing had been replaced.
  addVertex(RenderQueue(), "queue", "queue", pipeline->renderGraph);
  ASSERT_EQ(pipeline->renderGraph.numVertices(), 1U);
  pipeline->beginSetup();
  EXPECT_EQ(pipeline->renderGraph.numVertices(), 0U);
  EXPECT_TRUE(pipeline->renderGraph.data.empty());
  pipeline->endSetup();
  EXPECT_TRUE(pipeline->containsResource("rt"));
}

}  // namespace native_resources_test
}  // namespace
}  // namespace render
}  // namespace qn
