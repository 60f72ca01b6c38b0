// The resource graph: insertion, queries, and the device objects across frames on the recording back end
// (which counts what it creates and what is still alive).
#include <gtest/gtest.h>

#include "RecordingDevice.h"
#include "RenderGraphSupport.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXFramebuffer.h"
#include "renderer/gfx-base/GFXRenderPass.h"
#include "renderer/gfx-base/GFXSwapchain.h"
#include "renderer/gfx-base/GFXTexture.h"
#include "renderer/pipeline/custom/ResourceGraph.h"

namespace qn {
namespace render {
namespace {

using namespace ::qn::test;
// Its own scope: the helpers below keep their short names beside another source's in a unity batch.
namespace resource_graph_test {

// Runs the resource graph through frames on a device that records what is created and what is
// alive. Vertices are added first and hold no device object of their own until prepareResource
// makes it. A frame starts with beginFrame, which checks the swapchains and takes a fence value v;
// preparing stamps an object with v + 1, and releaseUnused(v) drops those not stamped beyond v.
// The framebuffer cache depends on the same textures and stamps. Swapchains and imported textures
// belong to the tests, which destroy them after the graph and before the device.
constexpr uint32_t kNone = 0xFFFFFFFFU;

// Describes a 2D texture with one level and one layer that may be drawn to, sampled and copied.
// Subviews pass 0 for both sizes.
ResourceDesc textureDesc(uint32_t width, uint32_t height, gfx::Format format = gfx::Format::RGBA8) {
  ResourceDesc d;
  d.dimension = ResourceDimension::TEXTURE2D;
  d.width = width;
  d.height = height;
  d.depthOrArraySize = 1;
  d.mipLevels = 1;
  d.format = format;
  d.flags = ResourceFlags::COLOR_ATTACHMENT | ResourceFlags::SAMPLED | ResourceFlags::TRANSFER_SRC |
            ResourceFlags::INPUT_ATTACHMENT | ResourceFlags::TRANSFER_DST;  // 0x358, as for a render target
  return d;
}

// Gives each test a new device and an empty graph, with helpers that fill in the arguments the
// tests do not care about.
class ResourceGraphTest : public ::testing::Test {
 protected:
  // A fatal failure here makes the framework skip the test body, so no test runs on a device that
  // did not start.
  void SetUp() override { ASSERT_TRUE(device.initialize(gfx::DeviceInfo())); }
  // The graph holds device objects and must let go of them while the device still works. Left to
  // the member destructors, that would happen only after destroy(). Tests that have already reset
  // the graph lose nothing by a second reset.
  void TearDown() override {
    graph.reset();
    device.destroy();
  }

  // The payload is an empty OwnedTexture: the vertex exists at once, its device texture only after
  // prepareResource.
  uint32_t addTexture(const char* name, const ResourceDesc& desc,
                      ResourceResidency residency = ResourceResidency::OWNED) {
    return addResourceVertex(name, desc, residency, 0, gfx::SamplerInfo{}, OwnedTexture{}, *graph);
  }
  // The base level is relative to the parent, which may be a texture or another subview. Passing
  // kNone leaves the view without a parent.
  uint32_t addSubview(const char* name, uint32_t parent, uint16_t baseLevel, gfx::Format format = gfx::Format::RGBA8) {
    TextureSubview view;
    view.format = format;
    view.baseLevel = baseLevel;
    ResourceDesc desc = textureDesc(0, 0, format);
    return addResourceVertex(name, desc, ResourceResidency::OWNED, 0, gfx::SamplerInfo{}, std::move(view), *graph,
                             parent);
  }
  // The executor's frame: swapchains, the fence value of the frame, then (after the passes) the release.
  uint64_t beginFrame() {
    // With nextFenceValue at 5 this returns 5 and leaves 6. Objects prepared now are stamped 6 and
    // survive releaseUnused(5). If the next frame does not prepare them, its releaseUnused(6)
    // drops them.
    graph->checkSwapchains();
    const uint64_t v = graph->nextFenceValue;
    graph->nextFenceValue = v + 1;
    return v;
  }
  test::CallLog::Created created() const { return device.log()->created(); }

  // The order of the members matters: the graph is built on the address of resource, so resource
  // must be initialised before it and destroyed after it.
  test::RecordingDevice device;
  CountingResource resource;
  std::unique_ptr<ResourceGraph> graph = std::make_unique<ResourceGraph>(PmrAllocator(&resource));
};

// Adds two textures of the same name with a buffer between them, which tells vertex numbers, list
// indices and the name index apart.
TEST_F(ResourceGraphTest, InsertionKeepsParallelListsAndTheFirstName) {
  const uint32_t a = addTexture("a", textureDesc(4, 4));
  const uint32_t b = addResourceVertex("b", ResourceDesc{}, ResourceResidency::EXTERNAL, 0, gfx::SamplerInfo{},
                                       ImportedBuffer{}, *graph);
  const uint32_t again = addTexture("a", textureDesc(8, 8));
  EXPECT_EQ(a, 0U);
  EXPECT_EQ(b, 1U);
  EXPECT_EQ(again, 2U);
  EXPECT_EQ(boost::variant2::get<2>(graph->vertices[a].handle).value, 0U);
  EXPECT_EQ(boost::variant2::get<3>(graph->vertices[b].handle).value, 0U);
  // The value counts within one kind: the third vertex is the second owned texture and so has
  // index 1, while the buffer between them counts in its own list.
  EXPECT_EQ(boost::variant2::get<2>(graph->vertices[again].handle).value, 1U);
  EXPECT_EQ(graph->find("a"), a);  // the first entry stays
  EXPECT_EQ(graph->find("missing"), kNone);
  // An entry that maps to kNone counts as absent, so the presence of a key alone does not make
  // contains true.
  graph->valueIndex[PmrString("gone", graph->get_allocator())] = kNone;
  EXPECT_FALSE(graph->contains("gone"));
  EXPECT_EQ(graph->names.size(), 3U);
  EXPECT_EQ(graph->states.size(), 3U);
  EXPECT_EQ(graph->residencies[b], ResourceResidency::EXTERNAL);
  EXPECT_TRUE(graph->vertices[a].inEdges.empty() && graph->vertices[a].outEdges.empty());
  const ResourceDesc defaults;
  EXPECT_EQ(defaults.sampleCount, gfx::SampleCount::X1);
  EXPECT_EQ(defaults.viewType, gfx::TextureType::TEX2D);
  EXPECT_EQ(defaults.width + defaults.height + defaults.depthOrArraySize + defaults.mipLevels, 0U);
  // Each vertex has sampler settings, buffers included, because the list runs parallel to the
  // vertices.
  EXPECT_EQ(graph->samplerInfo[b].minFilter, gfx::Filter::LINEAR);
  EXPECT_EQ(graph->samplerInfo[b].cmpFunc, gfx::ComparisonFunc::ALWAYS);

  addParentChildEdge(a, again, *graph);
  addParentChildEdge(a, again, *graph);
  // The outer parentheses keep the comma in the braces from splitting the macro's argument. A
  // repeated edge is stored again on both sides.
  EXPECT_EQ(graph->vertices[a].outEdges, (PmrVector<uint32_t>{again, again}));
  EXPECT_EQ(graph->vertices[again].inEdges, (PmrVector<uint32_t>{a, a}));
  EXPECT_THROW(get<OwnedBuffer>(a, *graph), boost::variant2::bad_variant_access);
}

// Puts one vertex of several kinds into a graph and asks each query about them without preparing
// anything.
TEST_F(ResourceGraphTest, QueriesByKind) {
  gfx::SwapchainInfo swapInfo;
  swapInfo.width = 16;
  swapInfo.height = 16;
  std::unique_ptr<gfx::Swapchain> swapchain(device.createSwapchain(swapInfo));
  IntrusivePtr<gfx::Texture> imported(device.createTexture(gfx::TextureInfo{gfx::TextureType::TEX2D,
                                                                            gfx::TextureUsageBit::SAMPLED,
                                                                            gfx::Format::RGBA8, 2, 2}));
  const uint32_t buffer = addResourceVertex("buf", ResourceDesc{}, ResourceResidency::OWNED, 0, gfx::SamplerInfo{},
                                            OwnedBuffer{}, *graph);
  const uint32_t importedBuffer = addResourceVertex("ib", ResourceDesc{}, ResourceResidency::EXTERNAL, 0,
                                                    gfx::SamplerInfo{}, ImportedBuffer{}, *graph);
  const uint32_t importedTexture = addResourceVertex("it", ResourceDesc{}, ResourceResidency::EXTERNAL, 0,
                                                     gfx::SamplerInfo{}, ImportedTexture{imported, 0}, *graph);
  WindowResource window;
  // The window stores a plain pointer and does not keep the swapchain alive, so the swapchain must
  // outlast the graph.
  window.swapchain = swapchain.get();
  const uint32_t win = addResourceVertex("win", textureDesc(16, 16), ResourceResidency::BACKBUFFER, 0,
                                         gfx::SamplerInfo{}, std::move(window), *graph);
  const uint32_t alias = addResourceVertex("alias", ResourceDesc{}, ResourceResidency::OWNED, 0, gfx::SamplerInfo{},
                                           FormatAliasView{gfx::Format::RGBA8}, *graph, win);

  EXPECT_FALSE(graph->isTexture(buffer));
  // A true answer does not promise a texture: the imported buffer counts here as well, and
  // getTexture gives null for the imported texture and for the alias.
  for (uint32_t v : {importedBuffer, importedTexture, win, alias}) EXPECT_TRUE(graph->isTexture(v));
  EXPECT_TRUE(graph->isTextureView(alias));
  EXPECT_FALSE(graph->isTextureView(win));
  EXPECT_EQ(graph->getBuffer(importedBuffer), nullptr);
  EXPECT_EQ(graph->getTexture(importedTexture), nullptr);  // imported textures are not reached this way
  // A window needs no preparing; its texture is the swapchain's own colour texture.
  EXPECT_EQ(graph->getTexture(win), swapchain->getColorTexture());
  EXPECT_EQ(graph->getTexture(alias), nullptr);
  EXPECT_EQ(graph->getTexture(buffer), nullptr);
  // The graph goes first because it still refers to the swapchain and the imported texture. Both
  // are then destroyed while the device is alive.
  graph.reset();
  swapchain->destroy();
  imported->destroy();
}

// Follows a buffer and a persistent texture through three frames: used, unused, and used again for
// the texture.
TEST_F(ResourceGraphTest, OwnedObjectsLiveWhileFramesUseThem) {
  ResourceDesc bufferDesc;
  bufferDesc.width = 256;
  bufferDesc.flags = ResourceFlags::UNIFORM | ResourceFlags::STORAGE;
  const uint32_t buffer =
      addResourceVertex("buf", bufferDesc, ResourceResidency::OWNED, 0, gfx::SamplerInfo{}, OwnedBuffer{}, *graph);
  const uint32_t tex = addTexture("rt", textureDesc(64, 32), ResourceResidency::PERSISTENT);
  // Any value other than zero will do; it shows below when the state is kept and when it is
  // cleared.
  graph->states[tex] = 0x40;

  // Frame v prepares both (twice: created once) and stamps v + 1: they survive its release.
  uint64_t v = beginFrame();
  // The second round finds the objects in place, so the creation counts below stay at one each.
  for (int i = 0; i < 2; ++i) {
    graph->prepareResource(&device, buffer);
    graph->prepareResource(&device, tex);
  }
  EXPECT_EQ(get<OwnedBuffer>(buffer, *graph).fenceValue, v + 1);
  graph->releaseUnused(v);
  auto c = created();
  ASSERT_EQ(c.buffers.size(), 1U);
  ASSERT_EQ(c.textures.size(), 1U);
  EXPECT_EQ(c.liveBuffers, 1);
  EXPECT_EQ(c.liveTextures, 1);
  // The device usage is wider than the two flags of the description: the expected value is 0x33.
  EXPECT_EQ(static_cast<uint32_t>(c.buffers[0].usage), 0x3U | 0x10U | 0x20U);
  EXPECT_EQ(c.buffers[0].memUsage, gfx::MemoryUsageBit::DEVICE);
  EXPECT_EQ(c.buffers[0].size, 256U);
  // Five flags in the description, five usage bits: 0x57 together.
  EXPECT_EQ(static_cast<uint32_t>(c.textures[0].usage), 0x1U | 0x2U | 0x4U | 0x10U | 0x40U);
  EXPECT_EQ(c.textures[0].width, 64U);
  EXPECT_EQ(c.textures[0].layerCount, 1U);
  EXPECT_EQ(c.textures[0].depth, 1U);
  EXPECT_NE(graph->getBuffer(buffer), nullptr);
  EXPECT_EQ(graph->getTexture(tex)->getWidth(), 64U);
  EXPECT_EQ(graph->states[tex], 0x40U);

  // Frame v + 1 uses neither: both go at its end; the persistent texture's state is reset.
  v = beginFrame();
  // Both objects still carry the stamp of the frame before, which equals this v and is no longer
  // beyond it. A persistent texture is no exception to the rule.
  graph->releaseUnused(v);
  c = created();
  EXPECT_EQ(c.liveBuffers, 0);
  EXPECT_EQ(c.liveTextures, 0);
  EXPECT_EQ(graph->getBuffer(buffer), nullptr);
  EXPECT_EQ(graph->getTexture(tex), nullptr);
  // The recorded state belonged to the texture that is gone; a later one for this vertex must not
  // inherit it.
  EXPECT_EQ(graph->states[tex], 0U);

  // The next frame that uses them makes them again.
  v = beginFrame();
  graph->prepareResource(&device, tex);
  graph->releaseUnused(v);
  // The device counts creations over its whole life, so this is the second texture made, while
  // only one is alive.
  EXPECT_EQ(created().textures.size(), 2U);
  EXPECT_EQ(created().liveTextures, 1);
}

// Stacks two subviews on a texture, then changes the texture's width and checks that the views
// follow it to the new object.
TEST_F(ResourceGraphTest, ChangedDescriptionRemakesTheTextureAndItsViews) {
  const uint32_t tex = addTexture("rt", textureDesc(64, 64));
  // Four levels, 0 to 3, are just enough for the inner view, which ends up at level 3.
  graph->descriptions[tex].mipLevels = 4;
  const uint32_t view = addSubview("rt/level2", tex, 2);
  const uint32_t inner = addSubview("rt/level2/level1", view, 1);
  graph->descriptions[inner].width = 0;

  uint64_t v = beginFrame();
  graph->prepareResource(&device, inner);  // prepares the root first, then the view
  graph->prepareResource(&device, view);
  graph->releaseUnused(v);
  auto c = created();
  ASSERT_EQ(c.textures.size(), 1U);
  // Only a lower bound, so the test does not depend on how many further views are made along the
  // way.
  ASSERT_GE(c.views.size(), 2U);
  // The chain is followed up to the texture and the base levels add up: 1 for the inner view and 2
  // for its parent give 3.
  const ResolvedSubview resolved = graph->resolveSubview(inner);
  EXPECT_EQ(resolved.root, tex);
  EXPECT_EQ(resolved.baseLevel, 3U);  // 1 under a parent at 2
  bool sawLevel3 = false;
  for (const auto& info : c.views) {
    // Nested views too are made directly on the root's texture, which is why their levels have to
    // be resolved first.
    EXPECT_EQ(info.texture, graph->getTexture(tex));
    sawLevel3 = sawLevel3 || info.baseLevel == 3;
  }
  EXPECT_TRUE(sawLevel3);

  // Same description next frame: nothing new. A new width: a new texture and new views on it.
  v = beginFrame();
  graph->prepareResource(&device, tex);
  graph->releaseUnused(v);
  EXPECT_EQ(created().textures.size(), 1U);
  const size_t viewsBefore = created().views.size();
  v = beginFrame();
  // The description is compared when the resource is prepared, so editing it in place is enough to
  // have the texture replaced.
  graph->descriptions[tex].width = 128;
  graph->prepareResource(&device, tex);
  graph->releaseUnused(v);
  c = created();
  EXPECT_EQ(c.textures.size(), 2U);
  EXPECT_EQ(c.liveTextures, 1);
  EXPECT_EQ(c.textures[1].width, 128U);
  // Only the texture was prepared in this frame, yet its views are made anew as well; the old ones
  // were bound to a texture that no longer exists.
  EXPECT_GT(c.views.size(), viewsBefore);
  EXPECT_EQ(c.views.back().texture, graph->getTexture(tex));
}

// Covers chains that resolveSubview refuses: a vertex that is no subview, a format alias on the
// way, a missing parent and a loop.
TEST_F(ResourceGraphTest, SubviewChainsMustEndAtAResource) {
  const uint32_t tex = addTexture("rt", textureDesc(8, 8));
  const uint32_t alias = addResourceVertex("alias", ResourceDesc{}, ResourceResidency::OWNED, 0, gfx::SamplerInfo{},
                                           FormatAliasView{gfx::Format::RGBA8}, *graph, tex);
  const uint32_t onAlias = addSubview("onAlias", alias, 0);
  const uint32_t orphan = addSubview("orphan", kNone, 0);
  // The texture is where a chain ends, not a subview itself, so asking to resolve it throws.
  EXPECT_THROW(graph->resolveSubview(tex), boost::variant2::bad_variant_access);
  EXPECT_THROW(graph->resolveSubview(onAlias), boost::variant2::bad_variant_access);
  EXPECT_THROW(graph->resolveSubview(orphan), boost::variant2::bad_variant_access);
  // Views linked into a loop never reach a resource: refused, not walked for ever.
  const uint32_t loopA = addSubview("loopA", kNone, 0);
  const uint32_t loopB = addSubview("loopB", loopA, 0);
  // loopB was added below loopA; this edge also puts loopA below loopB and closes the loop.
  addParentChildEdge(loopB, loopA, *graph);
  EXPECT_THROW(graph->resolveSubview(loopA), boost::variant2::bad_variant_access);
  // The same loop made of format aliases, for prepareResource, which has to stop by itself here
  // and does so without throwing.
  const uint32_t aliasA = addResourceVertex("aliasA", ResourceDesc{}, ResourceResidency::OWNED, 0, gfx::SamplerInfo{},
                                            FormatAliasView{gfx::Format::RGBA8}, *graph);
  const uint32_t aliasB = addResourceVertex("aliasB", ResourceDesc{}, ResourceResidency::OWNED, 0, gfx::SamplerInfo{},
                                            FormatAliasView{gfx::Format::RGBA8}, *graph, aliasA);
  addParentChildEdge(aliasB, aliasA, *graph);
  graph->prepareResource(&device, aliasA);  // nothing to prepare, and it returns
  // A format alias prepares the resource it views.
  const uint64_t v = beginFrame();
  // Only the alias is named, yet the texture it views has its device object afterwards.
  graph->prepareResource(&device, alias);
  EXPECT_NE(graph->getTexture(tex), nullptr);
  graph->releaseUnused(v);
}

// The framebuffer cache: a swapchain change empties it; a released or replaced texture removes exactly the
// entries whose framebuffers use it.
TEST_F(ResourceGraphTest, FramebufferCacheInvalidation) {
  gfx::SwapchainInfo swapInfo;
  swapInfo.width = 16;
  swapInfo.height = 16;
  std::unique_ptr<gfx::Swapchain> swapchain(device.createSwapchain(swapInfo));
  WindowResource window;
  window.swapchain = swapchain.get();
  addResourceVertex("win", textureDesc(16, 16), ResourceResidency::BACKBUFFER, 0, gfx::SamplerInfo{},
                    std::move(window), *graph);
  const uint32_t a = addTexture("a", textureDesc(16, 16));
  const uint32_t b = addTexture("b", textureDesc(16, 16, gfx::Format::DEPTH_STENCIL));

  // Makes one cache entry per source of a texture: a as colour, b as depth, and the swapchain's
  // colour. The entries differ in width alone, 1 to 3, so a probe pass with just that width finds
  // them.
  auto fill = [&]() {
    // Both textures must exist before the entries below ask for them; until then getTexture
    // returns null.
    graph->prepareResource(&device, a);
    graph->prepareResource(&device, b);
    gfx::RenderPassInfo rpInfo;
    rpInfo.colorAttachments.resize(1);
    // The three framebuffers share this one render pass, and each cache entry holds its own
    // reference to it.
    IntrusivePtr<gfx::RenderPass> rp(device.createRenderPass(rpInfo));
    auto entry = [&](uint32_t width, gfx::Texture* color, gfx::Texture* depth) {
      GraphicsPass key(graph->get_allocator());
      key.width = width;
      PassFramebuffer fb;
      fb.renderPass = rp;
      fb.fenceValue = graph->nextFenceValue;  // drawn with this frame, as the executor stamps it
      gfx::FramebufferInfo info;
      info.renderPass = rp.get();
      if (color != nullptr) info.colorTextures.push_back(color);
      info.depthStencilTexture = depth;
      fb.framebuffer = device.createFramebuffer(info);
      // emplace leaves an existing key untouched, so a second fill puts in new framebuffers only
      // when the cache has been emptied before.
      graph->framebufferCache.emplace(std::move(key), std::move(fb));
    };
    entry(1, graph->getTexture(a), nullptr);
    entry(2, nullptr, graph->getTexture(b));
    entry(3, swapchain->getColorTexture(), nullptr);
  };

  uint64_t v = beginFrame();  // the window takes the swapchain's generation: nothing to drop yet
  fill();
  ASSERT_EQ(graph->framebufferCache.size(), 3U);
  // Entries 1 and 3 have no depth texture, so null must not count as a texture in use, or this
  // call would drop them.
  graph->dropFramebuffersUsing(nullptr);
  EXPECT_EQ(graph->framebufferCache.size(), 3U);
  graph->releaseUnused(v);
  v = beginFrame();
  EXPECT_EQ(graph->framebufferCache.size(), 3U);  // same generation: kept

  // Frame without a (the passes of b and of the window drawn): only a's entry goes.
  graph->prepareResource(&device, b);
  // Nothing is really drawn here, so the stamps that drawing would renew are set by hand. The
  // entry of width 1 keeps its old stamp, and its texture a is not prepared in this frame either.
  for (auto& [pass, entry] : graph->framebufferCache) {
    if (pass.width != 1) entry.fenceValue = graph->nextFenceValue;
  }
  graph->releaseUnused(v);
  EXPECT_EQ(graph->framebufferCache.size(), 2U);
  // Starts from the same defaults as the stored keys, so setting the width is enough for a match.
  GraphicsPass probe(graph->get_allocator());
  probe.width = 1;
  EXPECT_EQ(graph->framebufferCache.count(probe), 0U);
  probe.width = 2;
  EXPECT_EQ(graph->framebufferCache.count(probe), 1U);

  // A new depth format replaces b's texture: its entry goes with the old texture.
  v = beginFrame();
  graph->descriptions[b].format = gfx::Format::DEPTH;
  graph->prepareResource(&device, b);
  // Checked before releaseUnused: the entry goes as soon as the texture is replaced, so no
  // framebuffer with the old texture can be found later in the frame. The one left is the
  // window's.
  EXPECT_EQ(graph->framebufferCache.count(probe), 0U);
  EXPECT_EQ(graph->framebufferCache.size(), 1U);
  graph->releaseUnused(v);

  // A resized swapchain empties the cache at the next frame's start; a second check keeps a refilled one.
  swapchain->resize(32, 32, gfx::SurfaceTransform::IDENTITY);
  v = beginFrame();
  EXPECT_TRUE(graph->framebufferCache.empty());
  fill();
  // The window has already taken the new generation in beginFrame, so this check finds no change
  // and the entries made since then stay.
  graph->checkSwapchains();
  EXPECT_EQ(graph->framebufferCache.size(), 3U);
  EXPECT_EQ(graph->windows[0].generation, swapchain->getGeneration());
  graph->releaseUnused(v);
  // The window still points to the swapchain, so the graph has to go before it.
  graph.reset();
  swapchain->destroy();
}

}  // namespace resource_graph_test
}  // namespace
}  // namespace render
}  // namespace qn
