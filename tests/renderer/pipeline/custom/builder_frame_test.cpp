// A frame described with the builders the way a game script does, against the forward layout of the test
// writer with its subpass, compute and post stages: an upload, a compute pass with a dispatch, one shadow
// pass per cascade narrowed to the main light's frustum, a forward pass of two subpasses (the second reads
// the first's colour as an input attachment), a post-process quad into the window, a copy and a move.
// The graph it leaves is compared, as a whole, with a dump written by hand; the scene culler builds its
// draw queues from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/container/pmr/unsynchronized_pool_resource.hpp>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AccessAnalysisRig.h"
#include "LayoutGraphWriter.h"
#include "GraphFrameSupport.h"
#include "ProgramLibrarySupport.h"
#include "QueueRig.h"
#include "RecordingDevice.h"
#include "RenderGraphDump.h"
#include "renderer/pipeline/GlobalDSManager.h"
#include "renderer/pipeline/PipelineStateManager.h"
#include "renderer/pipeline/RenderFlow.h"
#include "renderer/pipeline/shadow/CSMLayers.h"
#include "renderer/gfx-base/GFXBarrier.h"
#include "renderer/pipeline/custom/FrameGraphDispatcher.h"
#include "renderer/pipeline/custom/LayoutGraphUtils.h"
#include "renderer/pipeline/custom/NativeBuilders.h"
#include "renderer/pipeline/custom/NativePipeline.h"
#include "renderer/pipeline/custom/NativeProgramLibrary.h"
#include "renderer/pipeline/custom/RenderInterfaceTypes.h"
#include "renderer/pipeline/forward/ForwardPipeline.h"
#include "scene/DirectionalLight.h"
#include "scene/Pass.h"
#include "scene/Shadow.h"
#include "scene/SubModel.h"
#include "support/LogCapture.h"

namespace qn {
namespace render {
namespace {

using namespace ::qn::test;


class BuilderFrameTest : public qn::test::QueueTestBase {
 protected:
  bool withPipeline() const override { return false; }
  // A phone's fragment uniform budget: cascaded shadow maps are supported.
  gfx::DeviceCaps caps() const override {
    gfx::DeviceCaps c = QueueTestBase::caps();
    c.maxFragmentUniformVectors = 256;
    return c;
  }
  void SetUp() override {
    QueueTestBase::SetUp();
    pipeline::GlobalDSManager::setDescriptorSetLayout();
    module = initGraphModule(device, makeForwardSubpassLayoutGraph());
    ASSERT_NE(module, nullptr);
    // The lit effect draws in the forward pass's first subpass and casts shadows; the post effect is the
    // post pass's quad.
    litEffect = makeEffect("frame-lit", {colourModelShader("frame-lit", 7301)},
                           {techniquePass("frame-lit", "default", "default", "opaque"),
                            techniquePass("frame-lit", "shadow", "shadow-caster")});
    postEffect = makeEffect("frame-post", {colourModelShader("frame-post", 7302)}, {techniquePass("frame-post", "post")});
    for (EffectAsset* e : {litEffect.get(), postEffect.get()}) getProgramLibrary()->addEffect(e);
    lit = frameMaterial(litEffect.get());
    post = frameMaterial(postEffect.get());
    // A model in front of the camera that casts shadows.
    caster = model({lit.get()}, Vec3(0.F, 0.F, 0.F));
    caster->setCastShadow(true);
    scene->addModel(caster);
    // The main light, on a node of its own, with shadow maps on.
    sunNode = new Node("sun");
    sunNode->setWorldRotationFromEuler(-45.F, 0.F, 0.F);
    sun = new scene::DirectionalLight();
    sun->initialize();
    sun->setName("sun");
    sun->setNode(sunNode.get());
    sun->setShadowEnabled(true);
    sun->setCSMLevel(2);  // two cascades, one shadow pass each
    scene->setMainLight(sun.get());
    camera->setClearColor(gfx::Color{0.1F, 0.2F, 0.3F, 1.F});
    camera->setVisibility(0xFFFFFFFFU);
    ASSERT_TRUE(rig->root->setRenderPipeline(nullptr));
    ppl = dynamic_cast<NativePipeline*>(rig->root->getPipeline());
    ASSERT_NE(ppl, nullptr);
    scene::Shadows* shadows = ppl->getPipelineSceneData()->getShadows();
    ASSERT_NE(shadows, nullptr);
    shadows->setEnabled(true);
    shadows->setType(1);  // shadow maps
    camera->update(true);
    sun->update();
    scene->update(1);
  }
  void releaseModels() override {
    if (scene != nullptr) {
      scene->setMainLight(nullptr);
      for (auto& m : models) {
        if (m->getScene() == scene) scene->removeModel(m.get());
      }
    }
    QueueTestBase::releaseModels();
  }
  void releaseAll() override {
    QueueTestBase::releaseAll();
    pipeline::PipelineStateManager::destroyAll();
    lit = nullptr;
    post = nullptr;
    litEffect = nullptr;
    postEffect = nullptr;
    sun = nullptr;
    sunNode = nullptr;
    destroyGraphModule(rig->root.get(), module);
  }

  static IntrusivePtr<Material> frameMaterial(EffectAsset* effect) {
    IntrusivePtr<Material> m(new Material());
    IMaterialInfo info;
    info.effectAsset = effect;
    m->initialize(info);
    return m;
  }

  // The resources, registered once as a game does at start.
  void registerResources() {
    ASSERT_NE(ppl->addRenderWindow("window", gfx::Format::BGRA8, 64, 48, rig->root->getMainWindow()), 0xFFFFFFFFU);
    ppl->addDepthStencil("depth", gfx::Format::DEPTH_STENCIL, 64, 48);
    ppl->addRenderTarget("shadowMap0", gfx::Format::RGBA8, 32, 32);
    ppl->addRenderTarget("shadowMap1", gfx::Format::RGBA8, 32, 32);
    ppl->addDepthStencil("shadowDepth", gfx::Format::DEPTH_STENCIL, 32, 32);
    ppl->addRenderTarget("forwardColor", gfx::Format::RGBA8, 64, 48);
    ppl->addRenderTarget("litColor", gfx::Format::RGBA8, 64, 48);
    ppl->addRenderTarget("history", gfx::Format::RGBA8, 64, 48);
    ppl->addRenderTarget("previous", gfx::Format::RGBA8, 64, 48);
    ppl->addStorageBuffer("particles", gfx::Format::UNKNOWN, 4096);
    ppl->addStorageBuffer("lightParams", gfx::Format::UNKNOWN, 256);
  }

  // One frame, described as the script does each frame.
  void describeFrame() {
    ppl->beginSetup();
    // The camera's cascades for this frame, before anything reads them.
    ppl->update(camera.get());
    // Per-frame light parameters, uploaded.
    std::vector<UploadPair> uploads;
    UploadPair upload(ppl->renderGraph.get_allocator());
    upload.source.assign(64, 7);
    upload.target = "lightParams";
    upload.mipLevels = 1;
    upload.numSlices = 1;
    uploads.push_back(std::move(upload));
    ppl->addUploadPass(uploads);
    // Particles simulated from them.
    {
      std::unique_ptr<ComputePassBuilder> compute(ppl->addComputePass("compute"));
      compute->addStorageBuffer("lightParams", AccessType::READ, "qn_lightParams");
      compute->addStorageBuffer("particles", AccessType::WRITE, "qn_particles");
      std::unique_ptr<ComputeQueueBuilder> queue(compute->addQueue("default"));
      queue->addDispatch(16, 1, 1, nullptr, 0);
    }
    // One shadow pass per cascade.
    addCascadeShadowPasses(ppl, camera.get(), sun);
    // The forward pass: opaque geometry, then lighting that reads the opaque colour as an input attachment.
    {
      std::unique_ptr<RenderPassBuilder> forward(
          static_cast<NativeRenderPassBuilder*>(ppl->addRenderPass(64, 48, "default")));
      std::unique_ptr<RenderSubpassBuilder> opaque(forward->addRenderSubpass("opaque"));
      opaque->addRenderTarget("forwardColor", AccessType::WRITE, "_", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE,
                              camera->getClearColor());
      opaque->addDepthStencil("depth", AccessType::WRITE, "_", "_", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, 1.F, 0, 6);
      opaque->addTexture("shadowMap0", "qn_shadowMap", nullptr, 0);
      opaque->addTexture("shadowMap1", "qn_shadowMap", nullptr, 0);
      std::unique_ptr<RenderQueueBuilder> opaqueQueue(opaque->addQueue(0, "default"));
      opaqueQueue->addSceneOfCamera(camera.get(), LightInfo(), kOpaque | kMask);
      std::unique_ptr<RenderSubpassBuilder> lighting(forward->addRenderSubpass("lighting"));
      lighting->addRenderTarget("forwardColor", AccessType::READ, "qn_forwardColor", gfx::LoadOp::LOAD,
                                gfx::StoreOp::STORE, gfx::Color{});
      lighting->addRenderTarget("litColor", AccessType::WRITE, "_", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE,
                                gfx::Color{0.F, 0.F, 0.F, 1.F});
      std::unique_ptr<RenderQueueBuilder> lightingQueue(lighting->addQueue(0, "default"));
      lightingQueue->addSceneOfCamera(camera.get(), LightInfo(), kBlend);
    }
    // The post-process quad into the window, over the forward colour and the particles.
    {
      std::unique_ptr<RenderPassBuilder> postPass(
          static_cast<NativeRenderPassBuilder*>(ppl->addRenderPass(64, 48, "post")));
      postPass->addRenderTarget("window", gfx::LoadOp::CLEAR, gfx::StoreOp::STORE, gfx::Color{0.F, 0.F, 0.F, 1.F});
      postPass->addTexture("forwardColor", "qn_sceneColor", nullptr, 0);
      postPass->addStorageBuffer("particles", AccessType::READ, "qn_particles");
      std::unique_ptr<RenderQueueBuilder> queue(postPass->addQueue(0, "default"));
      queue->addFullscreenQuad(post.get(), 0, 0);
    }
    // The lit colour kept for the next frame, and last frame's history handed on.
    CopyPair copy(ppl->renderGraph.get_allocator());
    copy.source = "litColor";
    copy.target = "history";
    copy.mipLevels = 1;
    copy.numSlices = 1;
    ppl->addCopyPass({copy});
    MovePair move(ppl->renderGraph.get_allocator());
    move.source = "history";
    move.target = "previous";
    move.mipLevels = 1;
    move.numSlices = 1;
    ppl->addMovePass({move});
    ppl->endSetup();
  }

  // "[a,b,...]": the ids of the names in the layout graph's table, in id order, as the dump lists them.
  std::string ids(const PmrFlatStringMap<uint32_t>& table,
                  const std::vector<std::string>& names) {
    std::vector<uint32_t> found;
    for (const auto& n : names) {
      const uint32_t id = lookupLayoutId(table, n);
      EXPECT_NE(id, 0xFFFFFFFFU) << n;
      found.push_back(id);
    }
    std::sort(found.begin(), found.end());
    std::string out = "[";
    for (size_t i = 0; i < found.size(); ++i) out += (i == 0 ? "" : ",") + std::to_string(found[i]);
    return out + "]";
  }
  const LayoutGraphData& layout() { return *ppl->layoutGraphData(); }

  RenderingModule* module{nullptr};
  NativePipeline* ppl{nullptr};
  IntrusivePtr<EffectAsset> litEffect;
  IntrusivePtr<EffectAsset> postEffect;
  IntrusivePtr<Material> lit;
  IntrusivePtr<Material> post;
  scene::Model* caster{nullptr};
  IntrusivePtr<Node> sunNode;
  IntrusivePtr<scene::DirectionalLight> sun;
};

TEST_F(BuilderFrameTest, TheDescribedFrameDumpsAsWrittenByHandAndTheCullerFillsItsQueues) {
  registerResources();
  qn::test::LogCapture log;
  describeFrame();
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("[ERROR]"), std::string::npos) << line;

  // What the writers store, by name: the camera block of the layout (with the main light and the ambient),
  // the environment (the cube's texture and sampler, the two shadow samplers), a cascade's light-space constants, and the main
  // light's cascaded shadow constants (of those this layout holds the near/far entry, the size and bias entry and the
  // shadow colour).
  const std::vector<std::string> camera = {"qn_matView",    "qn_matProj",      "qn_cameraPos",
                                           "qn_mainLitDir", "qn_mainLitColor", "qn_ambientSky"};
  auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  ASSERT_TRUE(ppl->getPipelineSceneData()->getCSMSupported());
  const auto& lg = layout();
  const std::string environment = " textures=" + ids(lg.descriptorIndex, {"qn_environment"}) +
                                  " samplers=" + ids(lg.descriptorIndex, {"qn_environment", "qn_shadowMap", "qn_spotShadowMap"});
  const std::string casterData =
      "  data constants=" +
      ids(lg.constantIndex, with(camera, {"qn_matLightView", "qn_shadowNFLSInfo", "qn_shadowWHPBInfo", "qn_shadowColor"})) +
      environment + "\n";
  const std::string sceneData =
      "  data constants=" + ids(lg.constantIndex, with(camera, {"qn_shadowNFLSInfo", "qn_shadowWHPBInfo", "qn_shadowColor"})) +
      environment + "\n";
  auto shadowPass = [&](uint32_t level) {
    const std::string first = std::to_string(4 + 3 * level);
    return "#" + first + " GraphicsPass \"shadow\" layout=\"shadow\" parent=-\n"
           "  size=32x32 count=1 quality=0 viewport=(0,0,32,32,0,1) statistics=0\n"
           "  raster \"shadowDepth\": slot=1 \"\" \"\" WRITE DEPTH_STENCIL CLEAR DISCARD clear=6 (1,0,0,0) stages=0\n"
           "  raster \"shadowMap" + std::to_string(level) + "\": slot=0 \"\" \"\" WRITE RENDER_TARGET CLEAR STORE "
           "clear=1 (1,1,1,1) stages=0\n"
           "#" + std::to_string(5 + 3 * level) + " RenderQueue \"shadow-caster\" layout=\"shadow-caster\" parent=" +
           first + "\n"
           "  hint=0 phase=5 viewport=(0,0,0,0,0,1)\n"
           "#" + std::to_string(6 + 3 * level) + " Scene \"Scene\" layout=\"\" parent=" + std::to_string(5 + 3 * level) +
           "\n"
           "  scene=\"queues\" camera=\"queue-camera\" flags=11 culling=2 light=\"sun\" level=" +
           std::to_string(level) + " byLight=1 probe=- shading=-\n" + casterData;
  };
  const std::string opaqueViews =
      "raster \"depth\": slot=1 \"_\" \"_\" WRITE DEPTH_STENCIL CLEAR STORE clear=6 (1,0,0,0) stages=0\n";
  const std::string forwardColor =
      "raster \"forwardColor\": slot=0 \"_\" \"\" WRITE RENDER_TARGET CLEAR STORE clear=1 (0.1,0.2,0.3,1) stages=0\n";
  const std::string shadowViews = "view \"shadowMap0\": \"qn_shadowMap\" READ plane=0 stages=0\n";
  const std::string shadowViews1 = "view \"shadowMap1\": \"qn_shadowMap\" READ plane=0 stages=0\n";
  const std::string inputRead =
      "raster \"forwardColor\": slot=0 \"qn_forwardColor\" \"\" READ RENDER_TARGET LOAD STORE clear=1 (0,0,0,0) "
      "stages=0\n";
  const std::string litColor =
      "raster \"litColor\": slot=1 \"_\" \"\" WRITE RENDER_TARGET CLEAR STORE clear=1 (0,0,0,1) stages=0\n";
  const std::string expected =
      "#0 CopyPass \"Upload\" layout=\"\" parent=-\n"
      "  upload 64 bytes -> \"lightParams\" mips=1 slices=1 to=(0,0,0)\n"
      "#1 ComputePass \"compute\" layout=\"compute\" parent=-\n"
      "  view \"lightParams\": \"qn_lightParams\" READ plane=0 stages=0\n"
      "  view \"particles\": \"qn_particles\" WRITE plane=0 stages=0\n"
      "#2 RenderQueue \"default\" layout=\"default\" parent=1\n"
      "  hint=0 phase=13 viewport=(0,0,0,0,0,1)\n"
      "#3 Dispatch \"Dispatch\" layout=\"\" parent=2\n"
      "  material=- pass=0 groups=16x1x1\n" +
      shadowPass(0) + shadowPass(1) +
      "#10 GraphicsPass \"default\" layout=\"default\" parent=-\n"
      "  size=64x48 count=1 quality=0 viewport=(0,0,64,48,0,1) statistics=0\n"
      "  " + opaqueViews + "  " + forwardColor + "  " + litColor +
      "  subpass 0 \"opaque\"\n"
      "    " + opaqueViews + "    " + forwardColor + "    " + shadowViews + "    " + shadowViews1 +
      "  subpass 1 \"lighting\"\n"
      "    " + inputRead + "    " + litColor +
      "#11 GraphicsSubpass \"opaque\" layout=\"opaque\" parent=10\n"
      "  subpass=0 count=1 quality=0 viewport=(0,0,64,48,0,1) statistics=0\n"
      "  " + opaqueViews + "  " + forwardColor + "  " + shadowViews + "  " + shadowViews1 +
      "#12 RenderQueue \"default\" layout=\"default\" parent=11\n"
      "  hint=0 phase=9 viewport=(0,0,0,0,0,1)\n"
      "#13 Scene \"Camera\" layout=\"\" parent=12\n"
      "  scene=\"queues\" camera=\"queue-camera\" flags=3 culling=1 light=- level=0 byLight=0 probe=- shading=-\n" +
      sceneData +
      "#14 GraphicsSubpass \"lighting\" layout=\"lighting\" parent=10\n"
      "  subpass=1 count=1 quality=0 viewport=(0,0,64,48,0,1) statistics=0\n"
      "  " + inputRead + "  " + litColor +
      "#15 RenderQueue \"default\" layout=\"default\" parent=14\n"
      "  hint=0 phase=11 viewport=(0,0,0,0,0,1)\n"
      "#16 Scene \"Camera\" layout=\"\" parent=15\n"
      "  scene=\"queues\" camera=\"queue-camera\" flags=4 culling=1 light=- level=0 byLight=0 probe=- shading=-\n" +
      sceneData +
      "#17 GraphicsPass \"post\" layout=\"post\" parent=-\n"
      "  size=64x48 count=1 quality=0 viewport=(0,0,64,48,0,1) statistics=0\n"
      "  raster \"window\": slot=0 \"\" \"\" WRITE RENDER_TARGET CLEAR STORE clear=1 (0,0,0,1) stages=0\n"
      "  view \"forwardColor\": \"qn_sceneColor\" READ plane=0 stages=0\n"
      "  view \"particles\": \"qn_particles\" READ plane=0 stages=0\n"
      "#18 RenderQueue \"default\" layout=\"default\" parent=17\n"
      "  hint=0 phase=15 viewport=(0,0,0,0,0,1)\n"
      "#19 FullscreenQuad \"FullscreenQuad\" layout=\"\" parent=18\n"
      "  material=\"frame-post\" pass=0 flags=0 camera=-\n"
      "#20 CopyPass \"Copy\" layout=\"\" parent=-\n"
      "  copy \"litColor\" -> \"history\" mips=1 slices=1 from=(0,0,0) to=(0,0,0)\n"
      "#21 MovePass \"Move\" layout=\"\" parent=-\n"
      "  move \"history\" -> \"previous\" mips=1 slices=1 to=(0,0,0)\n";
  EXPECT_EQ(dumpRenderGraph(ppl->renderGraph), expected);

  // The culler's queues: one per scene vertex; the two forward scenes share one camera query, each cascade
  // has a caster query of its own. The opaque subpass's queue draws the model's forward pass, the lighting
  // subpass's phase has no pass of the model; the model (its box 19 to 21 in front of the camera) lies
  // beyond the first cascade's split and inside the second's, whose queue draws its shadow-caster pass.
  SceneCuller& culler = ppl->renderContext.sceneCuller;
  culler.clear();
  culler.run(ppl->renderGraph, layout(), *ppl);
  EXPECT_EQ(culler.numDrawQueues, 4U);
  EXPECT_EQ(culler.numCameraQueries, 3U);
  ASSERT_EQ(culler.sceneIndex.size(), 4U);
  const auto& forwardScene = culler.sceneIndex.at(13);
  const auto& lightingScene = culler.sceneIndex.at(16);
  EXPECT_EQ(forwardScene.culledModelsIndex, lightingScene.culledModelsIndex);
  EXPECT_NE(culler.sceneIndex.at(6).culledModelsIndex, culler.sceneIndex.at(9).culledModelsIndex);
  EXPECT_NE(culler.sceneIndex.at(6).culledModelsIndex, forwardScene.culledModelsIndex);
  auto draws = [&](uint32_t v) {
    const SceneDrawQueue& q = culler.drawQueues[culler.sceneIndex.at(v).drawQueueIndex];
    return std::make_pair(q.opaqueDraws.size(), q.transparentDraws.size());
  };
  EXPECT_EQ(draws(13), std::make_pair(size_t{1}, size_t{0}));
  EXPECT_EQ(draws(16), std::make_pair(size_t{0}, size_t{0}));
  const auto& cascades = ppl->getPipelineSceneData()->getCSMLayers()->getLayers();
  EXPECT_LT(cascades[0].getSplitCameraFar(), 19.F);
  EXPECT_LT(cascades[1].getSplitCameraNear(), 19.F);
  EXPECT_GT(cascades[1].getSplitCameraFar(), 21.F);
  EXPECT_TRUE(culler.culledModels[culler.sceneIndex.at(6).culledModelsIndex].empty());
  EXPECT_EQ(draws(6), std::make_pair(size_t{0}, size_t{0}));
  EXPECT_EQ(draws(9), std::make_pair(size_t{1}, size_t{0}));
  // The draws are the model's sub-model in the pass of the queue's phase: pass 0 in the opaque subpass,
  // pass 1 (the shadow caster) in the cascades; each queue carries the layout of the pass or subpass above
  // it (the "opaque" subpass stage 8, the "shadow" pass 4).
  struct Drawn {
    uint32_t scene;
    uint32_t phase;
    uint32_t passIndex;
    uint32_t layoutID;
  };
  for (const Drawn& d : {Drawn{13, 9, 0, 8}, Drawn{9, 5, 1, 4}}) {
    SCOPED_TRACE(d.scene);
    const SceneDrawQueue& q = culler.drawQueues[culler.sceneIndex.at(d.scene).drawQueueIndex];
    ASSERT_EQ(q.opaqueDraws.size(), 1U);
    EXPECT_EQ(q.opaqueDraws[0].subModel, caster->getSubModels()[0].get());
    EXPECT_EQ(q.opaqueDraws[0].passIndex, d.passIndex);
    EXPECT_EQ(caster->getSubModels()[0]->getPass(d.passIndex)->getPhaseID(), d.phase);
    EXPECT_EQ(q.layoutID, d.layoutID);
  }
}

// A barrier as the table spells it: resource name, type (0 full, 1 split begin, 2 split end), begin and
// end access flags.
struct FrameBarrier {
  std::string name;
  uint32_t type;
  uint32_t prev;
  uint32_t next;
  bool operator==(const FrameBarrier& o) const { return name == o.name && type == o.type && prev == o.prev && next == o.next; }
};
std::ostream& operator<<(std::ostream& os, const FrameBarrier& b) {
  return os << "{" << b.name << " type " << b.type << " 0x" << std::hex << b.prev << " -> 0x" << b.next << std::dec
            << "}";
}
struct D {
  uint32_t src, dst, prev, next;
  bool operator==(const D& o) const { return src == o.src && dst == o.dst && prev == o.prev && next == o.next; }
};
std::ostream& operator<<(std::ostream& os, const D& d) {
  return os << "{" << d.src << " -> " << d.dst << " 0x" << std::hex << d.prev << " -> 0x" << d.next << std::dec << "}";
}

// The frame above analysed against its resources on the recording back end. Every table is worked out by
// hand from the rules: first uses start from nothing, a write read by the next pass gets a full barrier
// after it and one read later a split barrier, attachments are handed over by their render passes (no pass
// barrier), a subpass's attachments start from nothing, a hand-over between subpasses adds an external
// dependency, the back buffer goes to presentation.
TEST_F(BuilderFrameTest, TheDescribedFrameGetsTheBarriersWorkedOutByHand) {
  registerResources();
  describeFrame();
  boost::container::pmr::unsynchronized_pool_resource scratch;
  PassAccessAnalyzer analyzer(ppl->resourceGraph, ppl->renderGraph, layout(), &scratch, PmrAllocator(&scratch),
                              ppl->device);
  analyzer.run();
  const ResourceAccessGraph& ag = analyzer.accessGraph;
  auto av = [&](uint32_t v) { return ag.accessVertexOf.at(v); };
  // Access vertices follow the visit: the start 0, upload 1, compute 2, the cascades 3 and 4, the forward
  // pass 5 with its subpasses 6 and 7, post 8, copy 9. The move fits its target whole and happens in place:
  // it has no vertex, and "history" is a name of "previous" from then on.
  const uint32_t upload = 0, compute = 1, shadow0 = 4, shadow1 = 7, forward = 10, opaque = 11, lighting = 14,
                 postPass = 17, copy = 20, move = 21;
  const std::vector<std::pair<uint32_t, uint32_t>> vertices = {{upload, 1},   {compute, 2}, {shadow0, 3},
                                                                {shadow1, 4}, {forward, 5}, {opaque, 6},
                                                                {lighting, 7}, {postPass, 8}, {copy, 9}};
  for (const auto& [v, a] : vertices) EXPECT_EQ(av(v), a) << v;
  EXPECT_EQ(ag.accessVertexOf.count(move), 0U);
  EXPECT_EQ(ag.resourceIDs.at(PmrString("history")), ppl->resourceGraph.find("previous"));

  // The flags each access maps to: buffers through the graphics layer's buffer mapping with the stages of
  // the pass's layout ("compute" gives the compute stage, "post" the fragment stage), textures sampled where
  // no layout names the slot's stages in the fragment stage.
  const uint32_t lightParamsRead =
      bufferAccessFlags(gfx::BufferUsageBit::STORAGE, gfx::MemoryAccessBit::READ_ONLY, kCompute);
  const uint32_t particlesWrite =
      bufferAccessFlags(gfx::BufferUsageBit::STORAGE, gfx::MemoryAccessBit::WRITE_ONLY, kCompute);
  const uint32_t particlesRead =
      bufferAccessFlags(gfx::BufferUsageBit::STORAGE, gfx::MemoryAccessBit::READ_ONLY, kFragment);
  const uint32_t inputRead = static_cast<uint32_t>(gfx::AccessFlagBit::FRAGMENT_SHADER_READ_COLOR_INPUT_ATTACHMENT);
  // The graphics layer's buffer table flags storage-buffer accesses only when they write: both reads map to
  // no flags (noted with the issue; the table is not the analysis's).
  EXPECT_EQ(lightParamsRead, 0U);
  EXPECT_EQ(particlesRead, 0U);
  ASSERT_EQ(particlesWrite, static_cast<uint32_t>(gfx::AccessFlagBit::COMPUTE_SHADER_WRITE));

  using L = std::vector<FrameBarrier>;
  auto spell = [&](const std::vector<PassBarrier>& list) {
    L out;
    for (const auto& b : list) {
      out.push_back({std::string(toView(ppl->resourceGraph.names[b.resourceID])), b.type, b.beginStatus.accessFlags,
                     b.endStatus.accessFlags});
      EXPECT_NE(b.barrier, nullptr) << out.back();
    }
    return out;
  };
  struct Row {
    const char* pass;
    uint32_t vertex;
    L front;
    L rear;
  };
  const Row rows[] = {
      // The upload is read by the very next pass: a full barrier after it.
      {"upload", upload, {{"lightParams", 0, 0, kTransferWrite}}, {{"lightParams", 0, kTransferWrite, lightParamsRead}}},
      // The particles are read by the post pass, passes later: a split barrier begun here.
      {"compute", compute, {{"particles", 0, 0, particlesWrite}}, {{"particles", 1, particlesWrite, particlesRead}}},
      // Shadow maps and their depth are attachments: their render passes hand them over.
      {"cascade 0", shadow0, {}, {}},
      {"cascade 1", shadow1, {}, {}},
      {"forward", forward, {}, {}},
      // A subpass's attachments start from nothing, in name order.
      {"opaque", opaque, {{"depth", 0, 0, kDepthWrite}, {"forwardColor", 0, 0, kColorWrite}}, {}},
      {"lighting", lighting, {{"litColor", 0, 0, kColorWrite}}, {}},
      // The split ends before the post pass; the window goes to presentation after it.
      {"post", postPass, {{"particles", 2, particlesWrite, particlesRead}}, {{"window", 0, kColorWrite, kPresent}}},
      // The copy's target is the moved-into texture; nothing reads it later in the frame.
      {"copy", copy, {{"previous", 0, 0, kTransferWrite}}, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.pass);
    const PassBarriers& barriers = ag.passBarriers[av(r.vertex)];
    EXPECT_EQ(spell(barriers.frontBarriers), r.front);
    EXPECT_EQ(spell(barriers.rearBarriers), r.rear);
  }

  // Render-pass attachments: each cascade's map handed to the opaque subpass's sampling; the shared shadow
  // depth stays at its write (the next cascade loads it as an attachment itself).
  struct Attachments {
    const char* pass;
    uint32_t vertex;
    std::vector<std::string> views;
    std::vector<std::pair<uint32_t, uint32_t>> colors;
    std::pair<uint32_t, uint32_t> depthStencil;
  };
  const Attachments attachments[] = {
      {"cascade 0", shadow0, {"shadowMap0", "shadowDepth"}, {{0, kFragmentTexture}}, {0, kDepthWrite}},
      {"cascade 1", shadow1, {"shadowMap1", "shadowDepth"}, {{0, kFragmentTexture}}, {kDepthWrite, kDepthWrite}},
      // The forward colour goes to the post pass's sampling, the lit colour to the copy.
      {"forward", forward, {"forwardColor", "litColor", "depth"}, {{0, kFragmentTexture}, {0, kTransferRead}},
       {0, kDepthWrite}},
      {"post", postPass, {"window"}, {{0, kColorWrite}}, {0, 0}},
  };
  for (const Attachments& a : attachments) {
    SCOPED_TRACE(a.pass);
    const RenderPassAccessInfo& info = ag.passAccessInfo[av(a.vertex)];
    std::vector<std::string> views;
    for (const auto& v : info.orderedViews) views.emplace_back(toView(v));
    EXPECT_EQ(views, a.views);
    ASSERT_EQ(info.colorAccesses.size(), a.colors.size());
    for (size_t i = 0; i < a.colors.size(); ++i) {
      EXPECT_EQ(info.colorAccesses[i].prevAccess, a.colors[i].first) << i;
      EXPECT_EQ(info.colorAccesses[i].nextAccess, a.colors[i].second) << i;
      const auto* general = info.renderPassInfo.colorAttachments.at(i).barrier;
      ASSERT_NE(general, nullptr) << i;
      EXPECT_EQ(static_cast<uint32_t>(general->getInfo().nextAccesses), a.colors[i].second) << i;
    }
    EXPECT_EQ(info.depthStencilAccess.prevAccess, a.depthStencil.first);
    EXPECT_EQ(info.depthStencilAccess.nextAccess, a.depthStencil.second);
    if (a.depthStencil.second != 0) {
      const auto* general = info.renderPassInfo.depthStencilAttachment.barrier;
      ASSERT_NE(general, nullptr);
      EXPECT_EQ(static_cast<uint32_t>(general->getInfo().prevAccesses), a.depthStencil.first);
      EXPECT_EQ(static_cast<uint32_t>(general->getInfo().nextAccesses), a.depthStencil.second);
    }
  }

  // The forward pass's subpasses and dependencies: the input read after the opaque write; then the
  // hand-overs by resource name: the forward colour from subpass 0 to subpass 1's input read and from
  // subpass 1 to the post pass's sampling, the lit colour from subpass 1 to the copy.
  const auto& rp = ag.passAccessInfo[av(forward)].renderPassInfo;
  ASSERT_EQ(rp.subpasses.size(), 2U);
  EXPECT_EQ(rp.subpasses[0].colors, std::vector<uint32_t>{0});
  EXPECT_EQ(rp.subpasses[0].depthStencil, 2U);
  EXPECT_TRUE(rp.subpasses[0].inputs.empty());
  EXPECT_EQ(rp.subpasses[1].inputs, std::vector<uint32_t>{0});
  EXPECT_EQ(rp.subpasses[1].colors, std::vector<uint32_t>{1});
  EXPECT_TRUE(rp.subpasses[0].preserves.empty());
  EXPECT_TRUE(rp.subpasses[1].preserves.empty());
  std::vector<D> deps;
  for (const auto& d : rp.dependencies) {
    deps.push_back({d.srcSubpass, d.dstSubpass, static_cast<uint32_t>(d.prevAccesses),
                    static_cast<uint32_t>(d.nextAccesses)});
  }
  EXPECT_EQ(deps, (std::vector<D>{{0, 1, kColorWrite, inputRead},
                                  {0, kNoId, kColorWrite, inputRead},
                                  {1, kNoId, inputRead, kFragmentTexture},
                                  {1, kNoId, kColorWrite, kTransferRead}}));

  // Kept states after the frame: the back buffer starts the next frame from nothing.
  EXPECT_EQ(ppl->resourceGraph.states[ppl->resourceGraph.find("window")], 0U);
}

}  // namespace
}  // namespace render
}  // namespace qn
