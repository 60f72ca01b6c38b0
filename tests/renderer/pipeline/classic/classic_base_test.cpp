// The classic pipeline base on the recording back end: the constant macro header per device, the current
// pipeline across construction and destruction, camera geometry under viewports and shading scales, the
// full-screen quad cache, the frame-graph upkeep cadence, the occlusion answer without data, and flows
// ordering and finding their stages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "RenderSceneRig.h"
#include "renderer/frame-graph/FrameGraph.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-base/GFXQueryPool.h"
#include "renderer/pipeline/GlobalDSManager.h"
#include "renderer/pipeline/PipelineUBO.h"
#include "renderer/pipeline/RenderFlow.h"
#include "renderer/pipeline/RenderStage.h"
#include "renderer/pipeline/forward/ForwardPipeline.h"
#include "scene/Camera.h"
#include "scene/RenderWindow.h"
#include "scene/Model.h"
#include "scene/SubModel.h"

namespace qn {
namespace {

using pipeline::RenderPipeline;

// Opens two parts of the base class to the tests: activation with a given swapchain, and the query
// pool list that isOccluded() reads.
class BarePipeline final : public RenderPipeline {
 public:
  bool activateWith(gfx::Swapchain* swapchain) { return activate(swapchain); }
  std::vector<gfx::QueryPool*>& pools() { return _queryPools; }
};

// Builds the whole expected text, which is compared as one string. The order of the macros, the
// leading newline and the trailing newline with its eight spaces are therefore part of what is
// checked, and the flags appear as 0 or 1.
std::string expectedHeader(int floatTex, int cluster, int vertexVectors, int fragmentVectors, int inputAttachment,
                           int joints) {
  return "\n#define QN_DEVICE_SUPPORT_FLOAT_TEXTURE " + std::to_string(floatTex) +
         "\n#define QN_ENABLE_CLUSTERED_LIGHT_CULLING " + std::to_string(cluster) +
         "\n#define QN_DEVICE_MAX_VERTEX_UNIFORM_VECTORS " + std::to_string(vertexVectors) +
         "\n#define QN_DEVICE_MAX_FRAGMENT_UNIFORM_VECTORS " + std::to_string(fragmentVectors) +
         "\n#define QN_DEVICE_CAN_BENEFIT_FROM_INPUT_ATTACHMENT " + std::to_string(inputAttachment) +
         "\n#define QN_PLATFORM_ANDROID_AND_WEBGL 0\n#define QN_ENABLE_WEBGL_HIGHP_STRUCT_VALUES 0"
         "\n#define QN_JOINT_UNIFORM_CAPACITY " +
         std::to_string(joints) + "\n        ";
}

TEST(ClassicPipelineBase, ConstantMacroHeaderFollowsTheDevice) {
  struct Case {
    const char* name;
    gfx::FormatFeature rgba32f;
    bool inputAttachment;
    bool cluster;
    uint32_t vertexVectors;
    uint32_t fragmentVectors;
    int floatTex;
    int joints;
  };
  // The joint counts fit (vertexVectors - 38) / 3, rounded down and held at 256 at most: 1024
  // would give 328 and is cut to 256, 256 gives 72, 128 gives 30, and 38 leaves nothing. The float
  // flag is 1 when the format can be either rendered to or sampled, while filtering alone leaves
  // it 0.
  const Case cases[] = {
      {"float render target", gfx::FormatFeature::RENDER_TARGET, false, false, 1024, 1024, 1, 256},
      {"float sampled only", gfx::FormatFeature::SAMPLED_TEXTURE, true, true, 256, 224, 1, 72},
      {"no float textures", gfx::FormatFeature::NONE, false, false, 128, 64, 0, 30},
      {"linear filter is not enough", gfx::FormatFeature::LINEAR_FILTER, true, false, 38, 16, 0, 0},
  };
  pipeline::GlobalDSManager::setDescriptorSetLayout();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gfx::DeviceCaps caps;
    caps.maxVertexUniformVectors = c.vertexVectors;
    caps.maxFragmentUniformVectors = c.fragmentVectors;
    test::RootRig rig({{1, 64, 48}}, caps);
    // Format and feature answers are set on the finished device, unlike the caps passed to the
    // rig, but still before activation, when the header is built.
    rig.device->setFormatFeatures(gfx::Format::RGBA32F, c.rgba32f);
    rig.device->setFeature(gfx::Feature::INPUT_ATTACHMENT_BENEFIT, c.inputAttachment);
    IntrusivePtr<BarePipeline> ppl(new BarePipeline());
    ppl->setClusterEnabled(c.cluster);
    // Activation is the step that builds the macros, so the cluster switch above has to come
    // before it.
    ASSERT_TRUE(ppl->activateWith(rig.root->getMainWindow()->getSwapchain()));
    EXPECT_EQ(ppl->getConstantMacros(),
              expectedHeader(c.floatTex, c.cluster, static_cast<int>(c.vertexVectors),
                             static_cast<int>(c.fragmentVectors), c.inputAttachment, c.joints));
    // Built once per activation: a later switch does not rewrite it.
    ppl->setClusterEnabled(!c.cluster);
    EXPECT_NE(ppl->getConstantMacros().find("CLUSTERED_LIGHT_CULLING " + std::to_string(c.cluster ? 1 : 0)),
              std::string::npos);
    ppl->destroy();
  }
}

// The constructor makes the new pipeline current, and the destructor clears the current one
// without checking which pipeline that is. destroy() touches neither.
TEST(ClassicPipelineBase, CurrentPipelineFollowsConstructionNotDestroy) {
  test::RootRig rig;
  IntrusivePtr<BarePipeline> first(new BarePipeline());
  EXPECT_EQ(RenderPipeline::getInstance(), first.get());
  IntrusivePtr<BarePipeline> second(new BarePipeline());
  EXPECT_EQ(RenderPipeline::getInstance(), second.get());
  second->destroy();
  EXPECT_EQ(RenderPipeline::getInstance(), second.get()) << "destroy leaves it";
  // Deleting either one clears it, even the one that is not current.
  first = nullptr;
  // `second` is still alive but no longer current. Code that replaces a pipeline must therefore
  // delete the old one before it constructs the new one, or it ends up with no current pipeline.
  EXPECT_EQ(RenderPipeline::getInstance(), nullptr);
  IntrusivePtr<BarePipeline> third(new BarePipeline());
  EXPECT_EQ(RenderPipeline::getInstance(), third.get());
  third = nullptr;
  // The deletion of `third` has already cleared the pointer, so this shows that deleting another
  // pipeline afterwards leaves it null.
  second = nullptr;
  EXPECT_EQ(RenderPipeline::getInstance(), nullptr);
}

TEST(ClassicPipelineBase, CameraGeometryTruncatesWithoutFlippingY) {
  struct Case {
    uint32_t w, h;
    Rect viewport;
    float scale;
    gfx::Rect area;
    gfx::Rect scissor;
  };
  // In the 333x101 row the area is 33.3, 10.1, 99.9, 30.3 cut to 33, 10, 99, 30, and the 0.75
  // scale then gives 24, 7, 74, 22, so 99.9 is not rounded up to 100. In the second row y stays at
  // 400, where a flip would give 0. A scale of 2 yields a scissor larger than the window, so there
  // is no clamp to the window size.
  const Case cases[] = {
      {1000, 800, Rect(0.25F, 0.F, 0.5F, 1.F), 0.5F, {250, 0, 500, 800}, {125, 0, 250, 400}},
      {1000, 800, Rect(0.F, 0.5F, 1.F, 0.5F), 1.F, {0, 400, 1000, 400}, {0, 400, 1000, 400}},
      {333, 101, Rect(0.1F, 0.1F, 0.3F, 0.3F), 0.75F, {33, 10, 99, 30}, {24, 7, 74, 22}},
      {64, 48, Rect(0.F, 0.F, 1.F, 1.F), 2.F, {0, 0, 64, 48}, {0, 0, 128, 96}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " scale " + std::to_string(c.scale));
    test::SceneRig rig(test::RootRig::defaultCaps(), c.w, c.h);
    auto camera = rig.makeCamera("geometry");
    camera->setViewport(c.viewport);
    rig.pipeline->setShadingScale(c.scale);
    // The render area is asked for without a pipeline, so the shading scale set above does not
    // affect it. The scissor and viewport below are scaled.
    const gfx::Rect area = RenderPipeline::getRenderArea(camera.get());
    // Widening to int64_t puts position and size into one vector, which compares in a single step
    // and is printed whole on failure.
    EXPECT_EQ(std::vector<int64_t>({area.x, area.y, area.width, area.height}),
              std::vector<int64_t>({c.area.x, c.area.y, c.area.width, c.area.height}));
    const gfx::Rect scissor = rig.pipeline->getScissor(camera.get());
    EXPECT_EQ(std::vector<int64_t>({scissor.x, scissor.y, scissor.width, scissor.height}),
              std::vector<int64_t>({c.scissor.x, c.scissor.y, c.scissor.width, c.scissor.height}));
    const gfx::Viewport vp = rig.pipeline->getViewport(camera.get());
    // The viewport has to cover the same rectangle as the scissor, so both are checked against the
    // same expected values.
    EXPECT_EQ(std::vector<int64_t>({vp.left, vp.top, vp.width, vp.height}),
              std::vector<int64_t>({c.scissor.x, c.scissor.y, c.scissor.width, c.scissor.height}));
    EXPECT_EQ(vp.minDepth, 0.F);
    EXPECT_EQ(vp.maxDepth, 1.F);
  }
}

TEST(ClassicPipelineBase, ClearColourKeepsRgbOnlyWithTheColourBitAndNeverAlpha) {
  test::SceneRig rig;
  auto camera = rig.makeCamera("clear");
  camera->setClearColor(gfx::Color{0.2F, 0.4F, 0.6F, 0.8F});
  // 6 is binary 110 and 7 is 111, so the two halves of the test differ in the lowest bit alone,
  // the colour bit. Without it the camera's colour is ignored and the result is all zeros.
  camera->setClearFlag(6);
  gfx::Color c = RenderPipeline::getClearcolor(camera.get());
  EXPECT_EQ(std::vector<float>({c.x, c.y, c.z, c.w}), std::vector<float>({0.F, 0.F, 0.F, 0.F}));
  camera->setClearFlag(7);
  c = RenderPipeline::getClearcolor(camera.get());
  // Alpha is 0 even though the camera's clear colour has 0.8.
  EXPECT_EQ(std::vector<float>({c.x, c.y, c.z, c.w}), std::vector<float>({0.2F, 0.4F, 0.6F, 0.F}));
}

TEST(ClassicPipelineBase, RenderSizeOnlyGrows) {
  test::RootRig rig({{1, 64, 48}, {2, 200, 20}});
  scene::RenderWindow* wide = nullptr;
  for (const auto& w : rig.root->getWindows()) {
    // The window is found by its width, so the test does not depend on the order of the root's
    // window list.
    if (w->getWidth() == 200) wide = w.get();
  }
  ASSERT_NE(wide, nullptr);
  auto* big = rig.addCamera(wide, "wide", 0);
  auto* main = rig.addCamera(rig.root->getMainWindow(), "main", 0);
  IntrusivePtr<BarePipeline> ppl(new BarePipeline());
  ppl->ensureEnoughSize({main});
  EXPECT_EQ(ppl->getWidth(), 64U);
  EXPECT_EQ(ppl->getHeight(), 48U);
  // Width and height grow separately: 64x48 followed by 200x20 gives 200x48, a size that neither
  // window has.
  ppl->ensureEnoughSize({big});
  EXPECT_EQ(ppl->getWidth(), 200U);
  EXPECT_EQ(ppl->getHeight(), 48U);
  ppl->ensureEnoughSize({main});
  EXPECT_EQ(ppl->getWidth(), 200U) << "never shrinks";
}

TEST(ClassicPipelineBase, QuadCacheReusesPerAreaAndRebuildsAfterRelease) {
  // Both signs run through the whole cache test because the sign decides which way the v
  // coordinate runs in the quad.
  for (float signY : {1.F, -1.F}) {
    SCOPED_TRACE(signY);
    gfx::DeviceCaps caps = test::RootRig::defaultCaps();
    caps.screenSpaceSignY = signY;
    test::RootRig rig({{1, 64, 48}}, caps);
    pipeline::GlobalDSManager::setDescriptorSetLayout();
    IntrusivePtr<pipeline::ForwardPipeline> ppl(new pipeline::ForwardPipeline());
    ppl->initialize({});
    ASSERT_TRUE(rig.root->setRenderPipeline(ppl.get()));
    // Setting the pipeline on the root activates it, and the index buffer that the quads use must
    // exist from then on.
    ASSERT_NE(ppl->getQuadIB(), nullptr);
    const auto* ib = test::asRecording(ppl->getQuadIB());
    ASSERT_NE(ib, nullptr);
    std::vector<uint32_t> indices(6);
    // Six 32-bit indices make 24 bytes. They form two triangles that share the edge between
    // vertices 1 and 2.
    std::memcpy(indices.data(), ib->bytes().data(), 24);
    EXPECT_EQ(indices, (std::vector<uint32_t>{0, 1, 2, 1, 3, 2}));

    gfx::InputAssembler* full = ppl->getIAByRenderArea({0, 0, 64, 48});
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(ppl->getIAByRenderArea({0, 0, 64, 48}), full);
    EXPECT_EQ(ppl->getQuadVBCount(), 1U);
    // The right half of the window needs its own entry because the texture coordinates in the
    // vertex buffer depend on the area.
    gfx::InputAssembler* half = ppl->getIAByRenderArea({32, 0, 32, 48});
    EXPECT_NE(half, full);
    EXPECT_EQ(ppl->getQuadVBCount(), 2U);

    float data[16];
    // The vector is x, y, width and height as fractions of the render size, here the right half.
    // Four vertices of position and uv fill the 16 floats: u runs from 0.5 to 0.5 + 0.5 = 1, and v
    // from 0 to 1.
    ppl->genQuadVertexData(Vec4(0.5F, 0.F, 0.5F, 1.F), data);
    // With a negative sign the lower two vertices take v = 1 and the upper two v = 0, while
    // positions and u stay the same.
    const float lo = signY > 0 ? 0.F : 1.F;
    const float hi = signY > 0 ? 1.F : 0.F;
    const std::vector<float> expected{-1, -1, 0.5F, lo, 1, -1, 1, lo, -1, 1, 0.5F, hi, 1, 1, 1, hi};
    EXPECT_EQ(std::vector<float>(data, data + 16), expected);

    // The release drops the vertex buffers and the index buffer together. Pointers such as `full`
    // and `half` must not be used after it.
    ppl->destroyQuadInputAssembler();
    EXPECT_EQ(ppl->getQuadVBCount(), 0U);
    EXPECT_EQ(ppl->getQuadIB(), nullptr);
    EXPECT_NE(ppl->getIAByRenderArea({0, 0, 64, 48}), nullptr);
    EXPECT_EQ(ppl->getQuadVBCount(), 1U) << "rebuilt after the release";
  }
}

TEST(ClassicPipelineBase, QuadCacheBeforeActivationReusesOneEntryPerArea) {
  test::RootRig rig({{1, 64, 48}}, test::RootRig::defaultCaps());
  pipeline::GlobalDSManager::setDescriptorSetLayout();
  IntrusivePtr<pipeline::ForwardPipeline> ppl(new pipeline::ForwardPipeline());
  ppl->initialize({});
  ASSERT_EQ(ppl->getWidth(), 0U) << "not activated: no render size yet";
  // Every call for the same area finds the entry the first one made (a 0/0 key would never match).
  gfx::InputAssembler* first = ppl->getIAByRenderArea({0, 0, 64, 48});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ppl->getIAByRenderArea({0, 0, 64, 48}), first) << i;
  // Dividing 0 by a render size of 0 gives NaN, which does not equal even itself. With such a key
  // the four calls above would have left four entries and not one.
  EXPECT_EQ(ppl->getQuadVBCount(), 1U);
  ppl->destroyQuadInputAssembler();
  EXPECT_EQ(ppl->getQuadVBCount(), 0U);
}

TEST(ClassicPipelineBase, FrameGraphCollectionRunsOnlyEvery1800thFrame) {
  test::RootRig rig;
  auto& textures = framegraph::Texture::Allocator::getInstance();
  // The texture pool is shared by the process, so textures left by earlier tests are dropped
  // first. Otherwise the counts of 1 and 0 below would not hold.
  framegraph::FrameGraph::collectGarbage(0);
  gfx::TextureInfo info{gfx::TextureType::TEX2D, gfx::TextureUsageBit::COLOR_ATTACHMENT, gfx::Format::RGBA8, 4, 4};
  gfx::Texture* texture = textures.acquire(info);
  ASSERT_NE(texture, nullptr);
  textures.recycle(texture);
  // Ages the recycled texture far enough that a collection would free it. From here on, the frame
  // cadence is what keeps it in the pool.
  for (int i = 0; i < 1800; ++i) textures.tick();
  ASSERT_EQ(textures.pooledCount(), 1U);
  // The frame count is static and earlier tests may have advanced it, so the distance to the next
  // multiple is worked out here. With a remainder of 10, for example, 1790 calls are left.
  const uint32_t before = RenderPipeline::getRenderedFrameCount() % RenderPipeline::GARBAGE_COLLECTION_FRAMES;
  const uint32_t untilCollection = RenderPipeline::GARBAGE_COLLECTION_FRAMES - before;
  // Starts at 1 so that the loop stops one call short of the multiple, and the single call after
  // it is the one that collects.
  for (uint32_t i = 1; i < untilCollection; ++i) RenderPipeline::trimFrameGraph();
  EXPECT_EQ(textures.pooledCount(), 1U) << "idle long enough, but not on the cadence yet";
  RenderPipeline::trimFrameGraph();
  EXPECT_EQ(textures.pooledCount(), 0U);
}

TEST(ClassicPipelineBase, OcclusionAnswerIsFalseWithoutData) {
  test::SceneRig rig;
  auto camera = rig.makeCamera("occlusion");
  camera->getNode()->setWorldPosition(Vec3(0.F, 0.F, 10.F));
  // Outside the model's box, so the camera position cannot be the reason for the answers that
  // follow.
  camera->update(true);
  IntrusivePtr<BarePipeline> ppl(new BarePipeline());
  IntrusivePtr<scene::Model> model = test::makeModel(Vec3(), Vec3(1.F, 1.F, 1.F));
  IntrusivePtr<scene::SubModel> sub(new scene::SubModel());
  sub->setOwner(model.get());
  EXPECT_FALSE(ppl->isOccluded(camera.get(), sub.get())) << "no query pool";
  gfx::QueryPool* pool = rig.rig.device->getQueryPool();
  ASSERT_NE(pool, nullptr);
  ppl->pools().push_back(pool);
  const auto id = static_cast<uint32_t>(sub->getId());
  // Removes any entry under this id, so that the pool exists but holds nothing for the sub-model.
  pool->getResults().erase(id);
  EXPECT_FALSE(ppl->isOccluded(camera.get(), sub.get())) << "no result for the sub-model";
  // A stored 0 means that no sample passed, which is different from a missing entry. It is the one
  // state in this test that counts as occluded.
  pool->getResults()[id] = 0;
  EXPECT_TRUE(ppl->isOccluded(camera.get(), sub.get()));
  pool->getResults()[id] = 12;
  EXPECT_FALSE(ppl->isOccluded(camera.get(), sub.get()));
  // The result goes back to 0, so a false answer can now come only from where the camera stands.
  pool->getResults()[id] = 0;
  camera->setPosition(Vec3(0.F, 1.F, 0.F));  // on the box's face: inside, inclusive
  EXPECT_FALSE(ppl->isOccluded(camera.get(), sub.get()));
  IntrusivePtr<scene::Model> unbounded(new scene::Model());
  unbounded->initialize();
  sub->setOwner(unbounded.get());
  // Moves the camera away from the box again while the result is still 0, so the missing bounds
  // are the only reason left for a false answer.
  camera->setPosition(Vec3(0.F, 0.F, 10.F));
  EXPECT_FALSE(ppl->isOccluded(camera.get(), sub.get())) << "no bounds";
  pool->getResults().erase(id);
  // With the result erased, the lack of data has to settle the answer without any camera to look
  // at.
  EXPECT_FALSE(ppl->isOccluded(nullptr, sub.get()));
}

TEST(ClassicPipelineBase, CameraBlockRewriteLandsOnTheCurrentCamerasBlock) {
  test::SceneRig rig;
  auto a = rig.makeCamera("a");
  auto b = rig.makeCamera("b");
  a->getNode()->setWorldPosition(Vec3(1.F, 0.F, 0.F));
  b->getNode()->setWorldPosition(Vec3(0.F, 5.F, 0.F));
  a->update(true);
  b->update(true);
  pipeline::PipelineUBO* ubo = rig.pipeline->getPipelineUBO();
  ubo->uploadCameraBlocks(rig.pipeline->getGlobalDSManager(), {a.get(), b.get()});
  // A copy, because the rewrite below changes the same array in place. `after` can be a reference,
  // as it is read once the rewrite is done.
  const std::vector<float> before = ubo->getCameraUBOs();
  // The aligned block size is in bytes and the array holds floats, hence the division by 4. Camera
  // b's block begins at this index.
  const size_t stride = ubo->getAlignedCameraBlockSize() / 4;
  // Guards the reads below, which go up to stride + 16.
  ASSERT_GE(before.size(), stride + 16);
  // The second camera's turn: a probe-style rewrite of its block must not touch the first camera's.
  ubo->advanceCameraBlockOffset();
  b->getNode()->setWorldPosition(Vec3(0.F, 9.F, 0.F));
  b->update(true);
  // Writes to the block at the current offset and not to one looked up from the camera, so the
  // offset must have been advanced to b's block first.
  ubo->uploadCameraBlock(b.get());
  const std::vector<float>& after = ubo->getCameraUBOs();
  EXPECT_EQ(std::vector<float>(after.begin(), after.begin() + 148), std::vector<float>(before.begin(), before.begin() + 148));
  const Mat4& view = b->getMatView();
  // The view matrix fills the first 16 floats of a block. The camera moved from y = 5 to y = 9
  // after the first upload, so the old contents would not match.
  EXPECT_EQ(std::vector<float>(after.begin() + stride, after.begin() + stride + 16), std::vector<float>(view.m, view.m + 16));
  // Puts the offset back to the first block, so that later writes through this pipeline do not
  // start at b's.
  ubo->resetCameraBlockOffset();
}

// Writes its name to a list shared by the stages of a test and counts its destroy() calls, so that
// run order and clean-up can be checked from outside. The list belongs to the test and must
// outlive the stages.
class NamedStage final : public pipeline::RenderStage {
 public:
  NamedStage(const std::string& name, uint32_t priority, std::vector<std::string>* order) : _order(order) {
    initialize({name, priority, 0, {}});
  }
  void render(scene::Camera* /*camera*/) override { _order->push_back(getName()); }
  void destroy() override {
    ++destroys;
    // The base version still has to run, as the override only adds the count.
    RenderStage::destroy();
  }
  int destroys{0};

 private:
  std::vector<std::string>* _order;
};

TEST(ClassicPipelineBase, FlowsSortStagesAndFindThemByName) {
  test::SceneRig rig;
  auto camera = rig.makeCamera("flows");
  std::vector<std::string> order;
  IntrusivePtr<NamedStage> a(new NamedStage("a", 10, &order));
  IntrusivePtr<NamedStage> b(new NamedStage("b", 0, &order));
  IntrusivePtr<NamedStage> c(new NamedStage("c", 19, &order));
  // Shares its name with `b` but has a later priority, so a lookup by name has two candidates to
  // choose from.
  IntrusivePtr<NamedStage> twin(new NamedStage("b", 5, &order));
  IntrusivePtr<pipeline::RenderFlow> flow(new pipeline::RenderFlow());
  // The stages are given out of order and with a null entry among them, which sorting, activation,
  // rendering and destruction all have to cope with.
  flow->initialize({"flow", 0, 0, {a, IntrusivePtr<pipeline::RenderStage>(), b, c, twin}});
  IntrusivePtr<BarePipeline> ppl(new BarePipeline());
  ppl->initialize({7, {flow}});
  EXPECT_EQ(ppl->getTag(), 7U);
  flow->activate(ppl.get());
  EXPECT_EQ(a->getFlow(), flow.get());
  EXPECT_EQ(a->getPipeline(), ppl.get());
  ppl->RenderPipeline::render({camera.get(), camera.get()});
  // Priorities 0, 5, 10 and 19 give b, twin (also named "b"), a, c. The sequence repeats as a
  // whole, so all stages run for one camera before the next camera starts; the other nesting would
  // give b, b, b, b, a, a, c, c.
  EXPECT_EQ(order, (std::vector<std::string>{"b", "b", "a", "c", "b", "b", "a", "c"}));
  EXPECT_EQ(ppl->getRenderstageByName("b"), b.get()) << "the first in the sorted list";
  EXPECT_EQ(ppl->getRenderstageByName("c"), c.get());
  EXPECT_EQ(ppl->getRenderstageByName("missing"), nullptr);
  ppl->destroy();
  // Destroying the pipeline reaches the stages through their flow, and exactly once for the two
  // stages checked here.
  EXPECT_EQ(a->destroys, 1);
  EXPECT_EQ(twin->destroys, 1);
  EXPECT_TRUE(flow->getStages().empty()) << "the null entry is skipped, the list still emptied";
  EXPECT_TRUE(ppl->getFlows().empty());
}

// The base stage takes its name, priority and tag from the description but leaves the queue
// descriptions out of its own list, so a stage that needs queues has to set them up itself.
TEST(ClassicPipelineBase, StageCopiesNoQueueDescriptionsByItself) {
  IntrusivePtr<pipeline::RenderStage> stage(new pipeline::RenderStage());
  IntrusivePtr<pipeline::RenderQueueDesc> desc(new pipeline::RenderQueueDesc(false, 0, {"default"}));
  stage->initialize({"plain", 3, 1, {desc}});
  // Both arguments are null, so the base activation must not rely on a pipeline or a flow.
  stage->activate(nullptr, nullptr);
  EXPECT_TRUE(stage->getRenderQueueDescs().empty());
  EXPECT_TRUE(stage->getRenderQueues().empty());
  // The stage has four clear colours although none were given.
  ASSERT_EQ(stage->getClearColors().size(), 4U);
  EXPECT_EQ(stage->getPriority(), 3U);
}

}  // namespace
}  // namespace qn
