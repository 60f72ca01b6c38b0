// The deferred pipeline on the recording back end: activation (flows, stages, built-in materials, macros,
// failures), the frame's passes in insert-point order with their targets, the lighting stage's light
// buffer and cluster path, the transparent pass and planar shadows, screen-space reflection, bloom and
// post-process, and two cameras in one submission.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "support/LogCapture.h"
#include "support/PipelineEffects.h"
#include "QueueRig.h"
#include "RecordingDevice.h"
#include "RecordingFaults.h"
#include "core/assets/Material.h"
#include "renderer/frame-graph/FrameGraph.h"
#include "renderer/gfx-base/GFXBuffer.h"
#include "renderer/gfx-base/GFXDevice.h"
#include "renderer/gfx-base/GFXTexture.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/PipelineUBO.h"
#include "renderer/pipeline/RenderFlow.h"
#include "renderer/pipeline/RenderQueue.h"
#include "renderer/pipeline/SceneCulling.h"
#include "renderer/pipeline/deferred/BloomStage.h"
#include "renderer/pipeline/deferred/ClusterLightCulling.h"
#include "renderer/pipeline/deferred/DeferredPipeline.h"
#include "renderer/pipeline/deferred/DeferredPipelineSceneData.h"
#include "renderer/pipeline/deferred/GbufferStage.h"
#include "renderer/pipeline/deferred/LightingStage.h"
#include "renderer/pipeline/deferred/MainFlow.h"
#include "renderer/pipeline/deferred/PlanarReflectionCompute.h"
#include "renderer/pipeline/deferred/PostProcessStage.h"
#include "renderer/pipeline/forward/PlanarShadowQueue.h"
#include "renderer/pipeline/shadow/ShadowFlow.h"
#include "scene/DirectionalLight.h"
#include "scene/Shadow.h"
#include "scene/SubModel.h"

namespace qn {
namespace {

namespace fg = framegraph;
using pipeline::DeferredPipeline;
using pipeline::DeferredPipelineSceneData;

// A deferred pipeline whose render size a test can set (the root grows it from the windows).
class SizedDeferredPipeline final : public DeferredPipeline {
 public:
  // Writes the inherited size fields directly and recreates nothing. Passes added afterwards size
  // their targets from it, so a test calls this before addPasses(), not between addPasses() and
  // its checks.
  void setRenderSize(uint32_t width, uint32_t height) {
    _width = width;
    _height = height;
  }
};

// A stage that makes the device refuse buffers once the flows are activated: the next buffer is the
// pipeline's quad index buffer.
class RefuseBuffersAfterFlows final : public pipeline::RenderStage {
 public:
  void activate(pipeline::RenderPipeline* pipeline, pipeline::RenderFlow* flow) override {
    // The base activation runs first so that the stage itself activates normally and the refusal
    // hits what the pipeline creates next.
    RenderStage::activate(pipeline, flow);
    // The refusal is global to the recording back end and outlives this stage, so the test that
    // uses it has to switch it off again before other code needs a buffer.
    test::refuseRecordingBuffers(true);
  }
};

// One pass as the tests compare it. Equality covers both name and insert point, so whole expected
// lists can be checked with a single EXPECT_EQ.
struct PassEntry {
  std::string name;
  uint32_t insertPoint;
  bool operator==(const PassEntry& o) const { return name == o.name && insertPoint == o.insertPoint; }
};
// GoogleTest finds this operator when a comparison fails and prints entries such as
// "bloomPrefilterPass@350" instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const PassEntry& e) { return os << e.name << "@" << e.insertPoint; }

// Fixture with two ways to look at a frame. addPasses() fills the frame graph and stops before
// compiling, for checks on pass order, attachments and texture sizes. frame() goes through the
// pipeline's own render() and returns the recorded commands, for checks on draws and bindings.
// Both work on whichever pipeline dfr holds, so a test that needs another flow setup assigns a new
// one to it.
class DeferredPipelineTest : public test::QueueTestBase {
 protected:
  // The fixture installs its own pipeline in SetUp(), once the deferred effects are registered.
  bool withPipeline() const override { return false; }
  gfx::DeviceCaps caps() const override {
    gfx::DeviceCaps c = test::RootRig::defaultCaps();
    // Derived fixtures set uboAlignment in their constructor, which GoogleTest runs before
    // SetUp(), so the value is in place by the time the base SetUp() can ask for the caps.
    c.uboOffsetAlignment = uboAlignment;
    return c;
  }
  void SetUp() override {
    QueueTestBase::SetUp();
    // The three effects have to be registered before install(), because activation builds the
    // built-in lighting, bloom and post-process materials from them.
    for (const auto& e : {test::deferredLightingEffect(), test::bloomEffect(), test::postProcessEffect()}) {
      EffectAsset::registerAsset(e.get());
      lib->registerEffect(e.get());
      effects.push_back(e);
    }
    // Has to come before install(): whether clustering is used is decided during installation, so
    // a later change of the feature would come too late for this pipeline.
    device->setFeature(gfx::Feature::COMPUTE_SHADER, compute);
    dfr = install();
    camera->setClearFlag(7);
    camera->setClearColor(gfx::Color{0.1F, 0.2F, 0.3F, 1.F});
    camera->setVisibility(0xFFFFFFFFU);
  }
  // A deferred pipeline installed through the root (the root switches bloom off and decides clustering).
  IntrusivePtr<SizedDeferredPipeline> install(pipeline::RenderPipelineInfo info = {}) {
    IntrusivePtr<SizedDeferredPipeline> p(new SizedDeferredPipeline());
    p->initialize(info);
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions return without a value and
    // cannot be used in a function that returns one.
    EXPECT_TRUE(rig->root->setRenderPipeline(p.get()));
    return p;
  }
  // Undoes what tests leave in the pipeline and the scene before the base class lets go of the
  // models. The profiler, the culled render objects, the valid lights and the shadow material are
  // cleared first, so that the pipeline's scene data keeps no reference to them.
  void releaseModels() override {
    if (dfr) {
      dfr->setProfiler(nullptr);
      data()->clearRenderObjects();
      data()->clearValidPunctualLights();
      data()->getShadows()->enabled = false;
      data()->getShadows()->setMaterial(nullptr);
    }
    if (scene != nullptr) {
      for (auto& m : models) {
        // Tests may have taken a model out of the scene already, or made it with model() and not
        // added it, so the owner is checked before removal.
        if (m->getScene() == scene) scene->removeModel(m.get());
      }
      scene->removeSphereLights();
      scene->removeSpotLights();
      scene->removePointLights();
      scene->removeRangedDirLights();
      // castPlanarShadow() registers the sun twice, as main light and in the list of directional
      // lights, so both entries are taken back here.
      if (sun) {
        scene->unsetMainLight(sun.get());
        scene->removeDirectionalLight(sun.get());
      }
    }
    sun = nullptr;
    QueueTestBase::releaseModels();
  }
  // The base cleanup runs while dfr is still set, since releaseModels() reaches the scene data
  // through it. The pipeline reference is dropped afterwards.
  void releaseAll() override {
    QueueTestBase::releaseAll();
    dfr = nullptr;
  }
  DeferredPipelineSceneData* data() const { return static_cast<DeferredPipelineSceneData*>(dfr->getPipelineSceneData()); }
  template <typename S>
  S* stage(const char* name) const {
    // The cast is unchecked: S has to be the class of the stage registered under that name. The
    // name is looked up in the pipeline dfr holds now, so a stage pointer fetched before dfr is
    // replaced belongs to the old pipeline.
    return static_cast<S*>(dfr->getRenderstageByName(name));
  }
  pipeline::LightingStage* lighting() const { return stage<pipeline::LightingStage>("LightingStage"); }
  pipeline::BloomStage* bloom() const { return stage<pipeline::BloomStage>("BloomStage"); }
  // Makes a model and puts it in the scene, where culling can find it. A model from model() alone
  // stays out of the scene and is drawn only if it is handed over some other way, as the profiler
  // is.
  scene::Model* addModel(Material* mat, const Vec3& at) {
    scene::Model* m = model({mat}, at);
    scene->addModel(m);
    return m;
  }
  // Culls for the camera and lets every flow add its passes, without compiling: the passes in insert-point
  // order. The graph stays filled until resetGraph().
  std::vector<PassEntry> addPasses(scene::Camera* cam = nullptr) {
    if (cam == nullptr) cam = camera.get();
    // The order matters: camera and scene are brought up to date first, then lights and objects
    // are culled against them, and the flows run last because their stages choose passes from the
    // culled lists. A stage that finds its list empty may add no pass.
    cam->update(true);
    scene->update(1);
    pipeline::cullPunctualLights(dfr.get(), cam);
    pipeline::cullScene(dfr.get(), cam);
    for (auto& flow : dfr->getFlows()) flow->render(cam);
    std::vector<PassEntry> out;
    for (const auto& node : dfr->getFrameGraph().getPassNodes()) {
      // The window's present step is the graph's own, not a stage's.
      if (std::string(node->getName().str) == "Present") continue;
      out.push_back({node->getName().str, node->getInsertPoint()});
    }
    // The sort is stable, so passes that share an insert point keep the order in which the stages
    // added them and the result stays comparable.
    std::stable_sort(out.begin(), out.end(),
                     [](const PassEntry& a, const PassEntry& b) { return a.insertPoint < b.insertPoint; });
    return out;
  }
  // Belongs after each addPasses() whose passes have been checked. Otherwise the next call would
  // list the old passes together with the new ones. Node pointers from passNode() must not be used
  // after it.
  void resetGraph() { dfr->getFrameGraph().reset(); }
  static std::vector<std::string> namesOf(const std::vector<PassEntry>& passes) {
    std::vector<std::string> out;
    for (const auto& p : passes) out.push_back(p.name);
    return out;
  }
  // Returns the first pass of that name, or null when there is none. Tests use the null to prove
  // that a stage left its pass out.
  const fg::PassNode* passNode(const char* name) const {
    for (const auto& node : dfr->getFrameGraph().getPassNodes()) {
      if (std::string(node->getName().str) == name) return node.get();
    }
    return nullptr;
  }
  // The description of the last resource of the name the passes created.
  // The last texture made under the name, or the first.
  gfx::TextureInfo textureDesc(const std::string& name, bool first = false) const {
    const gfx::TextureInfo* found = nullptr;
    for (const auto& r : dfr->getFrameGraph().getVirtualResources()) {
      auto* entry = dynamic_cast<fg::ResourceEntry<fg::Texture>*>(r.get());
      // Without first, each match overwrites the one before, so the last wins; with first, the
      // search keeps its earliest match. This matters for "depthTexture", a name used by both the
      // G-buffer and the post-process pass. The dynamic_cast drops resources that are not
      // textures.
      if (entry != nullptr && name == entry->getName().str && (!first || found == nullptr)) found = &entry->getDesc();
    }
    if (found == nullptr) {
      // A missing resource is recorded as a failure, but the test goes on with a default
      // description, so the comparisons that follow may fail as well.
      ADD_FAILURE() << "no resource " << name;
      return {};
    }
    return *found;
  }
  // Looks at resources of every type, unlike textureDesc(), which accepts textures alone.
  bool hasResource(const std::string& name) const {
    for (const auto& r : dfr->getFrameGraph().getVirtualResources()) {
      if (name == r->getName().str) return true;
    }
    return false;
  }
  // Command-buffer lines of one rendered frame of the cameras.
  std::vector<std::string> frame(const std::vector<scene::Camera*>& cameras) {
    for (auto* c : cameras) c->update(true);
    scene->update(1);
    // Cleared after the updates and right before rendering, so the returned lines, and the device
    // log read afterwards, hold this frame without setup work or earlier frames.
    device->log()->clear();
    dfr->render(cameras);
    return commands();
  }
  Material* transparentMaterial() { return material("unused", false, true); }
  // Planar shadows under a sun, cast by the model.
  void castPlanarShadow(scene::Model* caster) {
    sun = new scene::DirectionalLight();
    sunNode = new Node("sun");
    // A turn of -90 degrees about X takes the node's -Z axis to -Y, so it points straight at a
    // plane whose normal is +Y, the normal set below.
    sunNode->setWorldRotationFromEuler(-90.F, 0.F, 0.F);
    sun->initialize();
    sun->setNode(sunNode.get());
    scene->addDirectionalLight(sun.get());
    scene->setMainLight(sun.get());
    caster->setCastShadow(true);
    scene::Shadows* shadows = data()->getShadows();
    shadows->enabled = true;
    shadows->type = 0;
    shadows->normal = Vec3(0.F, 1.F, 0.F);
    shadows->matLight = Mat4();
    shadows->setMaterial(material("default"));
  }

  // Read by caps() during SetUp(), so a derived fixture has to change it in its constructor; a
  // change in the test body has no effect on the device.
  uint32_t uboAlignment{1};
  // Read once in SetUp(), before the pipeline is installed. Like uboAlignment it is set from a
  // derived fixture's constructor.
  bool compute{false};
  // The pipeline that the helpers and the cleanup work on. A test that installs another one and
  // wants to use the helpers on it has to store it here.
  IntrusivePtr<SizedDeferredPipeline> dfr;
  IntrusivePtr<scene::DirectionalLight> sun;
  IntrusivePtr<Node> sunNode;
};

// Checks what installing a default pipeline leaves behind, then installs a second one with
// hand-made stages to check their ordering and what destroy() clears.
TEST_F(DeferredPipelineTest, ActivationBuildsFlowsStagesAndMaterials) {
  const auto& flows = dfr->getFlows();
  // Fatal, because the lines below index the list.
  ASSERT_EQ(flows.size(), 2U);
  EXPECT_EQ(flows[0]->getName(), "ShadowFlow");
  EXPECT_EQ(flows[1]->getName(), "MainFlow");
  std::vector<std::string> stages;
  for (const auto& s : flows[1]->getStages()) stages.push_back(s->getName());
  EXPECT_EQ(stages, (std::vector<std::string>{"GbufferStage", "LightingStage", "BloomStage", "PostProcessStage"}));

  EXPECT_EQ(dfr->getMacros().at("QN_PIPELINE_TYPE"), MacroValue(1));
  EXPECT_EQ(dfr->getMacros().at("QN_RECEIVE_SHADOW"), MacroValue(1));
  EXPECT_EQ(dfr->getMacros().at("QN_USE_HDR"), MacroValue(true));
  EXPECT_EQ(dfr->getCommandBuffers().size(), 1U);
  EXPECT_EQ(dfr->getQueryPools().size(), 1U);
  EXPECT_EQ(std::make_pair(dfr->getWidth(), dfr->getHeight()), std::make_pair(64U, 48U));
  ASSERT_NE(dfr->getQuadIB(), nullptr);
  EXPECT_EQ(dfr->getQuadIB()->getSize(), 24U);
  // Shadow maps are sampled with the point sampler.
  gfx::Sampler* point = dfr->getGlobalDSManager()->getPointSampler();
  EXPECT_EQ(dfr->getDescriptorSet()->getSampler(pipeline::SHADOWMAP.BINDING), point);
  EXPECT_EQ(dfr->getDescriptorSet()->getSampler(pipeline::SPOTSHADOWMAP.BINDING), point);
  EXPECT_EQ(dfr->getClusterLightCulling(), nullptr) << "no compute shaders, no clustering";

  // The built-in materials of the bundle's effects, their passes compiled.
  ASSERT_NE(data()->getDeferredLightingMaterial(), nullptr);
  EXPECT_EQ(data()->getDeferredLightingMaterial()->getUuid(), "builtin-deferred-material");
  EXPECT_EQ(data()->getBloomMaterial()->getUuid(), "builtin-bloom-material");
  EXPECT_EQ(data()->getPostProcessMaterial()->getUuid(), "builtin-post-process-material");
  EXPECT_NE(data()->getLightingShader(), nullptr);
  EXPECT_NE(data()->getPostProcessShader(), nullptr);
  EXPECT_NE(data()->getBloomPrefilterPassShader(), nullptr);
  EXPECT_NE(data()->getBloomCombinePassShader(), nullptr);
  EXPECT_NE(data()->getBloomDownsamplePassShader(), data()->getBloomUpsamplePassShader());
  const auto& bloomPasses = *data()->getBloomMaterial()->getPasses();
  // The highest pass index used below is 5 + 2 = 7, so the material must have eight passes.
  ASSERT_EQ(bloomPasses.size(), 8U);
  EXPECT_EQ(data()->getBloomPrefilterPass(), bloomPasses[0].get());
  EXPECT_EQ(data()->getBloomCombinePass(), bloomPasses[3].get());
  // Step i downsamples with pass i + 1 and upsamples with pass i + 2; global state changes rebuild the lists
  // instead of growing them.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(data()->getBloomDownsamplePasses().size(), 6U);
    ASSERT_EQ(data()->getBloomUpsamplePasses().size(), 6U);
    for (size_t i = 0; i < 6; ++i) {
      EXPECT_EQ(data()->getBloomDownsamplePasses()[i], bloomPasses[i + 1].get());
      EXPECT_EQ(data()->getBloomUpsamplePasses()[i], bloomPasses[i + 2].get());
    }
    // Round 0 checks the lists as activation left them, rounds 1 and 2 check them after one and
    // two state changes. A list that was appended to instead of rebuilt would have 12 entries in
    // round 1.
    dfr->onGlobalPipelineStateChanged();
  }
  EXPECT_EQ(data()->getAntiAliasing(), 0);

  // After activation the main flow's stages run by priority, whatever order they were given in.
  IntrusivePtr<pipeline::MainFlow> own(new pipeline::MainFlow());
  pipeline::RenderFlowInfo info = pipeline::MainFlow::getInitializeInfo();
  IntrusivePtr<pipeline::PostProcessStage> post(new pipeline::PostProcessStage());
  post->initialize(pipeline::PostProcessStage::getInitializeInfo());
  IntrusivePtr<pipeline::GbufferStage> gbuffer(new pipeline::GbufferStage());
  gbuffer->initialize(pipeline::GbufferStage::getInitializeInfo());
  // Given in the wrong order on purpose, post-process before G-buffer. initialize() keeps the two
  // stages; the order is checked only after install() has activated the flow.
  info.stages = {IntrusivePtr<pipeline::RenderStage>(post.get()), IntrusivePtr<pipeline::RenderStage>(gbuffer.get())};
  own->initialize(info);
  ASSERT_EQ(own->getStages().size(), 2U) << "given stages are kept, none added";
  // Kept in a local and not in dfr, so the cleanup still goes through the fixture's first
  // pipeline.
  IntrusivePtr<SizedDeferredPipeline> other = install({0, {IntrusivePtr<pipeline::RenderFlow>(own.get())}});
  ASSERT_EQ(other->getFlows().size(), 1U);
  EXPECT_EQ(own->getStages()[0]->getName(), "GbufferStage");
  EXPECT_EQ(own->getStages()[1]->getName(), "PostProcessStage");
  // Destroyed by hand to check that command buffers, query pools, render passes and the quad index
  // buffer are let go at once, while the object itself is still alive.
  other->destroy();
  EXPECT_TRUE(other->getCommandBuffers().empty());
  EXPECT_TRUE(other->getQueryPools().empty());
  EXPECT_TRUE(other->getRenderPasses().empty());
  EXPECT_EQ(other->getQuadIB(), nullptr);
}

// Both cases call activate() directly instead of going through install(), which would record the
// refused installation as a test failure of its own.
TEST_F(DeferredPipelineTest, ActivationFailuresAreReported) {
  {
    test::LogCapture logs;
    IntrusivePtr<SizedDeferredPipeline> p(new SizedDeferredPipeline());
    p->initialize({});
    // With no swapchain to render to, activation has to return false and report it.
    EXPECT_FALSE(p->activate(nullptr));
    const std::vector<std::string> lines = logs.lines();
    // The error header and its message are two log lines, so the message is expected directly
    // after the header. The header includes a source line number: when the place that logs it
    // moves, the expected text has to follow.
    const auto at =
        std::find(lines.begin(), lines.end(), "[ERROR] file renderer/pipeline/deferred/DeferredPipeline: line 94 ");
    ASSERT_NE(at, lines.end());
    // Without this check a header at the very end of the log would lead to reading past the last
    // line.
    ASSERT_NE(at + 1, lines.end());
    EXPECT_EQ(*(at + 1), "RenderPipeline active failed.");
    p->destroy();
  }
  {
    test::LogCapture logs;
    IntrusivePtr<pipeline::RenderFlow> flow(new pipeline::RenderFlow());
    // One flow with one stage whose only job is to start refusing buffers. Flows are activated
    // before the pipeline makes its quad index buffer, so that buffer is the first to fail.
    pipeline::RenderFlowInfo flowInfo{"Failing", 1, 0, {IntrusivePtr<pipeline::RenderStage>(new RefuseBuffersAfterFlows())}};
    flow->initialize(flowInfo);
    IntrusivePtr<SizedDeferredPipeline> p(new SizedDeferredPipeline());
    p->initialize({0, {flow}});
    // Not fatal on purpose: a fatal check would leave the test before the next line and keep
    // buffers refused for whatever runs afterwards.
    EXPECT_FALSE(p->activate(rig->root->getMainWindow()->getSwapchain()));
    test::refuseRecordingBuffers(false);
    // The refused buffer must not leave a half-made object behind.
    EXPECT_EQ(p->getQuadIB(), nullptr);
    const std::vector<std::string> lines = logs.lines();
    const auto at =
        std::find(lines.begin(), lines.end(), "[ERROR] file renderer/pipeline/deferred/DeferredPipeline: line 99 ");
    ASSERT_NE(at, lines.end());
    ASSERT_NE(at + 1, lines.end());
    EXPECT_EQ(*(at + 1), "DeferredPipeline startup failed!");
    // destroy() also has to cope with a pipeline whose activation stopped halfway.
    p->destroy();
  }
}

TEST_F(DeferredPipelineTest, FramePassesFollowTheInsertPoints) {
  scene::Model* opaque = addModel(material("unused"), Vec3(0.F, 0.F, 0.F));
  // The default lighting stage has no transparent queue, so this model must add neither a pass nor
  // a draw. It is here to prove that.
  addModel(transparentMaterial(), Vec3(-3.F, 0.F, 0.F));
  const auto passes = addPasses();
  const std::vector<PassEntry> expected{{"deferredGbufferPass", 100},
                                        {"deferredLightingPass", 200},
                                        {"pipelinePostPass", 400}};
  EXPECT_EQ(passes, expected);
  // The lighting pass closes the subpass group the G-buffer pass opens and reads its targets.
  const fg::PassNode* gbuffer = passNode("deferredGbufferPass");
  const fg::PassNode* lit = passNode("deferredLightingPass");
  ASSERT_NE(gbuffer, nullptr);
  ASSERT_NE(lit, nullptr);
  EXPECT_TRUE(gbuffer->isInSubpass());
  EXPECT_FALSE(gbuffer->closesSubpass());
  EXPECT_TRUE(lit->isInSubpass());
  EXPECT_TRUE(lit->closesSubpass());
  // Three colour targets and the depth target.
  EXPECT_EQ(gbuffer->getAttachments().size(), 4U);
  EXPECT_EQ(lit->getReads().size(), 4U) << "three G-buffer targets and depth, no cluster buffers";
  EXPECT_EQ(lighting()->getRenderQueues().size(), 0U);
  resetGraph();

  // The frame: G-buffer draw of the opaque model, the full-screen lighting and post-process draws.
  const auto cb = frame({camera.get()});
  // One for the opaque model, one for the lighting quad and one for the post-process quad, so the
  // transparent model in view is not drawn.
  EXPECT_EQ(count(cb, "draw("), 3U);
  EXPECT_EQ(count(cb, "bindDescriptorSet(2,"), 2U) << "the model's local set, then the light set";
  // Checks that the second binding of slot 2 is really the lighting stage's own set, with a single
  // dynamic offset of 0 for the start of the light buffer.
  EXPECT_NE(std::find(cb.begin(), cb.end(),
                      "bindDescriptorSet(2," + test::labelOf(lighting()->getLightDescriptorSet()) + ",offsets=[0])"),
            cb.end());
  EXPECT_EQ(count(cb, "begin("), 1U);
  // G-buffer and lighting are subpasses of one group, so together they may need just one render
  // pass; the post-process pass needs its own.
  EXPECT_GE(count(cb, "beginRenderPass("), 2U);
  const auto lines = device->log()->lines();
  EXPECT_EQ(count(lines, "device.flushCommands("), 1U);
  (void)opaque;

  // Only transparent objects: no G-buffer pass, so no lighting pass either.
  for (auto& m : models) {
    // The model leaves the scene but stays in the models list, which is why releaseModels() checks
    // the owner before removing.
    if (m.get() == opaque) scene->removeModel(m.get());
  }
  // Lighting reads the G-buffer, so it is left out along with it. The post-process pass remains,
  // because the window still needs its output.
  EXPECT_EQ(namesOf(addPasses()), (std::vector<std::string>{"pipelinePostPass"}));
  EXPECT_TRUE(hasResource("outputTexture")) << "the post-process stage makes its own input";
  resetGraph();
}

TEST_F(DeferredPipelineTest, GbufferTargetsFollowFeaturesAndShadingScale) {
  addModel(material("unused"), Vec3(0.F, 0.F, 0.F));
  struct Case {
    bool inputAttachmentBenefit;
    float scale;
    uint32_t renderW, renderH;
    uint32_t w, h;
    gfx::Format emissive;
  };
  // Target sizes are render size times scale, cut down to whole texels: 999 x 0.7 = 699.3 gives
  // 699 and 601 x 0.7 = 420.7 gives 420. The second case differs from the first in the device
  // feature alone, which turns the emissive target from RGBA16F into RGBA8.
  const Case cases[] = {
      {true, 1.F, 64, 48, 64, 48, gfx::Format::RGBA16F},
      {false, 1.F, 64, 48, 64, 48, gfx::Format::RGBA8},
      {true, 0.5F, 1000, 600, 500, 300, gfx::Format::RGBA16F},
      {true, 0.7F, 999, 601, 699, 420, gfx::Format::RGBA16F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    device->setFeature(gfx::Feature::INPUT_ATTACHMENT_BENEFIT, c.inputAttachmentBenefit);
    dfr->setShadingScale(c.scale);
    // Changes the pipeline's size but not the window's. The two differ in the last two cases,
    // which is what separates the G-buffer's depth from the post-process depth below.
    dfr->setRenderSize(c.renderW, c.renderH);
    addPasses();
    const gfx::TextureInfo albedo = textureDesc("gbufferAlbedoTexture");
    const gfx::TextureInfo normal = textureDesc("gbufferNormalTexture");
    const gfx::TextureInfo emissive = textureDesc("gbufferEmissiveTexture");
    // The first texture of this name belongs to the G-buffer; the post-process pass may make
    // another one later under the same name.
    const gfx::TextureInfo depth = textureDesc("depthTexture", true);
    EXPECT_EQ(albedo.format, gfx::Format::RGBA8);
    EXPECT_EQ(normal.format, gfx::Format::RGBA16F);
    EXPECT_EQ(emissive.format, c.emissive);
    EXPECT_EQ(depth.format, gfx::Format::DEPTH_STENCIL);
    EXPECT_EQ(albedo.usage, gfx::TextureUsageBit::COLOR_ATTACHMENT | gfx::TextureUsageBit::INPUT_ATTACHMENT);
    EXPECT_EQ(depth.usage, gfx::TextureUsageBit::DEPTH_STENCIL_ATTACHMENT | gfx::TextureUsageBit::INPUT_ATTACHMENT |
                               gfx::TextureUsageBit::SAMPLED);
    for (const auto* t : {&albedo, &normal, &emissive, &depth}) {
      EXPECT_EQ(std::make_pair(t->width, t->height), std::make_pair(c.w, c.h));
    }
    const gfx::TextureInfo lit = textureDesc("outputTexture");
    EXPECT_EQ(std::make_pair(lit.width, lit.height), std::make_pair(c.w, c.h));
    // The post-process pass's depth has its output's size, the window's (64 x 48) times the scale: the
    // G-buffer's when that is the render size, its own otherwise.
    const gfx::TextureInfo postDepth = textureDesc("depthTexture");
    // Same truncation as for the targets, applied to the window: at 0.7 the expected depth is 44 x
    // 33, from 44.8 and 33.6.
    const auto scaled = [&](uint32_t v) { return static_cast<uint32_t>(static_cast<float>(v) * c.scale); };
    EXPECT_EQ(std::make_pair(postDepth.width, postDepth.height), std::make_pair(scaled(64), scaled(48)));
    resetGraph();
  }
  dfr->setShadingScale(1.F);
}

TEST_F(DeferredPipelineTest, GbufferStageWithoutQueueDescriptionsCountsAsEmpty) {
  addModel(material("unused"), Vec3(0.F, 0.F, 0.F));
  IntrusivePtr<pipeline::GbufferStage> bare(new pipeline::GbufferStage());
  // The empty braces at the end are the queue descriptions. The stage can therefore collect
  // nothing, although an opaque model is in view.
  bare->initialize(pipeline::RenderStageInfo{"GbufferStage", 10, 0, {}});
  // The stage is activated against the main flow but not added to its list, so the flow would not
  // run it. The test does the culling and calls render() itself.
  bare->activate(dfr.get(), dfr->getFlows()[1].get());
  EXPECT_TRUE(bare->getRenderQueues().empty());
  camera->update(true);
  scene->update(1);
  pipeline::cullScene(dfr.get(), camera.get());
  bare->render(camera.get());
  EXPECT_EQ(passNode("deferredGbufferPass"), nullptr);
  resetGraph();
  bare->destroy();
}

TEST_F(DeferredPipelineTest, LightBufferHoldsTheFirstLightsInKindOrder) {
  addModel(material("unused"), Vec3(0.F, 0.F, 0.F));
  pipeline::LightingStage* stage = lighting();
  const uint32_t n = stage->getMaxLights();
  // The buffer is an array of floats in five sections of n vec4s, so section k starts at 4 * k *
  // n. With n = 10 the sections begin at floats 0, 40, 80, 120 and 160.
  ASSERT_EQ(n, 10U);
  ASSERT_EQ(stage->getLightData().size(), 20U * n) << "five sections of ten vec4s";

  // No lights: the count is 0.
  addPasses();
  // Float 123, the w component of the first vec4 in the fourth section, carries the number of
  // lights written.
  EXPECT_EQ(stage->getLightData()[12 * n + 3], 0.F);
  resetGraph();

  // Four of each punctual kind, each kind marked by its range: only the first ten are written, spheres,
  // then spots, then points.
  for (int i = 0; i < 4; ++i) {
    // The ranges 10 to 13, 20 to 23 and 30 to 33 differ for every light, so a range found in the
    // buffer tells exactly which light was written there.
    scene->addSphereLight(light<scene::SphereLight>(Vec3(0.1F * i, 0.F, 0.F), 10.F + i));
    scene->addSpotLight(light<scene::SpotLight>(Vec3(0.F, 0.1F * i, 0.F), 20.F + i));
    scene->addPointLight(light<scene::PointLight>(Vec3(0.F, 0.F, 0.1F * i), 30.F + i));
  }
  addPasses();
  const auto& d = stage->getLightData();
  EXPECT_EQ(d[12 * n + 3], 10.F);
  // Twelve lights compete for ten places: four spheres and four spots leave room for two points,
  // so the points with ranges 32 and 33 are dropped.
  const float ranges[10] = {10, 11, 12, 13, 20, 21, 22, 23, 30, 31};
  const float kinds[10] = {0, 0, 0, 0, 1, 1, 1, 1, 0, 0};
  for (uint32_t i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    // The range is the y component in the third section. Light 4, the first spot, is read from
    // float 80 + 16 + 1 = 97 and has to be 20.
    EXPECT_FLOAT_EQ(d[8 * n + 4 * i + 1], ranges[i]);
    EXPECT_EQ(d[4 * i + 3], kinds[i]) << "position w marks spot lights";
  }
  EXPECT_FLOAT_EQ(d[4 * 4], 0.F);
  EXPECT_FLOAT_EQ(d[4 * 4 + 1], 0.F) << "the first spot light's position";
  resetGraph();

  // Lights out of the frustum are not written; a later frame with none counts 0 again.
  scene->removeSphereLights();
  scene->removeSpotLights();
  scene->removePointLights();
  // At 500 units along z with a range of 1, the light does not reach into the camera's view. The
  // count was 10 in the last frame, so reading 0 proves that it is written again even when no
  // light is valid.
  scene->addPointLight(light<scene::PointLight>(Vec3(0.F, 0.F, 500.F), 1.F));
  addPasses();
  EXPECT_EQ(stage->getLightData()[12 * n + 3], 0.F);
  resetGraph();
}

// Offset alignments whose stride would cut the fifth section off: the buffer still holds all five.
TEST_F(DeferredPipelineTest, LightBufferFitsEverySectionWhateverTheAlignment) {
  struct Case {
    uint32_t alignment;
    uint32_t stride;
    uint32_t size;
  };
  // The strides are 64 bytes rounded up to the alignment: 48 gives 96 and 256 gives 256. Five
  // sections of ten vec4s need 5 * 10 * 16 = 800 bytes. Ten strides of 64 would be only 640, so
  // 800 is used; ten strides of 96 or 256 give 960 and 2560, which are enough.
  for (const Case& c : {Case{1, 64, 800}, Case{16, 64, 800}, Case{48, 96, 960}, Case{64, 64, 800}, Case{256, 256, 2560}}) {
    SCOPED_TRACE(c.alignment);
    EXPECT_EQ(pipeline::LightingStage::lightBufferStride(c.alignment), c.stride);
    EXPECT_EQ(pipeline::LightingStage::lightBufferSize(c.alignment, 10), c.size);
  }
  // A ranged directional light writes its bounding size into the last section, inside the buffer.
  addModel(material("unused"), Vec3(0.F, 0.F, 0.F));
  IntrusivePtr<scene::RangedDirectionalLight> ranged(new scene::RangedDirectionalLight());
  ranged->initialize();
  IntrusivePtr<Node> node(new Node("ranged"));
  node->setWorldScale(Vec3(4.F, 6.F, 8.F));
  // Keeps the node alive in the fixture after this local pointer goes out of scope, since the
  // light stays in the scene until cleanup.
  nodes.push_back(node);
  ranged->setNode(node.get());
  // Takes the node's scale into the light before the light is culled and written.
  ranged->update();
  lights.push_back(ranged.get());
  scene->addRangedDirLight(ranged.get());
  addPasses();
  pipeline::LightingStage* stage = lighting();
  const uint32_t n = stage->getMaxLights();
  const auto& d = stage->getLightData();
  // The float array has to cover the buffer's full size, or an upload of the whole buffer would
  // read past its end.
  ASSERT_GE(d.size() * sizeof(float), stage->getLightBuffer()->getSize());
  ASSERT_GE(stage->getLightBuffer()->getSize(), 20U * n * sizeof(float));
  EXPECT_EQ(d[12 * n + 3], 1.F);
  // Half of the node's scale of 4, 6, 8. These floats start at index 160, which is byte 640:
  // exactly the first bytes that ten strides of 64 would no longer hold.
  EXPECT_FLOAT_EQ(d[16 * n], 2.F);
  EXPECT_FLOAT_EQ(d[16 * n + 1], 3.F);
  EXPECT_FLOAT_EQ(d[16 * n + 2], 4.F);
  resetGraph();
}

class DeferredPipelineAlignedTest : public DeferredPipelineTest {
 protected:
  // Set in the constructor because the base SetUp() creates the device and the light buffer from
  // it; the test body would be too late.
  DeferredPipelineAlignedTest() { uboAlignment = 16; }
};

TEST_F(DeferredPipelineAlignedTest, LightBufferOfAStrideSmallerThanTheSectionsNeed) {
  pipeline::LightingStage* stage = lighting();
  ASSERT_NE(stage->getLightBuffer(), nullptr);
  EXPECT_EQ(stage->getLightBuffer()->getStride(), 64U);
  // Ten strides of 64 make 640 bytes, less than the five sections need, so the size follows the
  // sections: 200 floats of 4 bytes.
  EXPECT_EQ(stage->getLightBuffer()->getSize(), 800U);
  EXPECT_EQ(stage->getLightData().size(), 200U);
  EXPECT_NE(stage->getLightDescriptorSet(), nullptr);
}

TEST_F(DeferredPipelineTest, TransparentPassAndPlanarShadows) {
  // A lighting stage described with a transparent queue draws transparent objects in its own pass.
  IntrusivePtr<pipeline::MainFlow> flow(new pipeline::MainFlow());
  pipeline::RenderFlowInfo info = pipeline::MainFlow::getInitializeInfo();
  // Initializes the stage, then hands the raw pointer to the list in info, which owns it from
  // there on. The list must be complete before the flow is initialized with info. No bloom stage
  // is added here.
  auto addStage = [&info](pipeline::RenderStage* s, const pipeline::RenderStageInfo& si) {
    s->initialize(si);
    info.stages.emplace_back(s);
  };
  addStage(new pipeline::GbufferStage(), pipeline::GbufferStage::getInitializeInfo());
  pipeline::RenderStageInfo litInfo = pipeline::LightingStage::getInitializeInfo();
  // This one description, for transparent objects in the "default" phase, is what gives the
  // lighting stage a queue. The default stage has none and adds no transparent pass.
  litInfo.renderQueues = {IntrusivePtr<pipeline::RenderQueueDesc>(new pipeline::RenderQueueDesc(true, 1, {"default"}))};
  addStage(new pipeline::LightingStage(), litInfo);
  addStage(new pipeline::PostProcessStage(), pipeline::PostProcessStage::getInitializeInfo());
  flow->initialize(info);
  IntrusivePtr<pipeline::ShadowFlow> shadowFlow(new pipeline::ShadowFlow());
  shadowFlow->initialize(pipeline::ShadowFlow::getInitializeInfo());
  // Stored in dfr so that lighting(), addPasses(), frame() and the cleanup reach the new pipeline
  // and its stages.
  dfr = install({0, {IntrusivePtr<pipeline::RenderFlow>(shadowFlow.get()), IntrusivePtr<pipeline::RenderFlow>(flow.get())}});

  // Pass 0 of another phase, pass 1 "default" and blending: the queue takes pass index 1.
  Material* second = material("other");
  // Made with model() and not added to the scene, so culling does not see it. The queue checked
  // below holds one entry, pass 0 of the transparent model.
  scene::Model* secondDefault = model({second}, Vec3(3.F, 0.F, 0.F));
  (void)secondDefault;
  scene::Model* opaque = addModel(material("unused"), Vec3(0.F, 0.F, 0.F));
  scene::Model* transparent = addModel(transparentMaterial(), Vec3(-3.F, 0.F, 0.F));
  castPlanarShadow(opaque);

  const auto passes = addPasses();
  EXPECT_EQ(namesOf(passes), (std::vector<std::string>{"deferredGbufferPass", "deferredLightingPass",
                                                        "deferredTransparentPass", "pipelinePostPass"}));
  EXPECT_EQ(passes[2].insertPoint, 220U);
  EXPECT_FALSE(lighting()->isTransparentQueueEmpty());
  const auto& queue = lighting()->getRenderQueues()[0]->getQueue();
  ASSERT_EQ(queue.size(), 1U);
  EXPECT_EQ(queue[0].subModel, transparent->getSubModels()[0].get());
  EXPECT_EQ(queue[0].passIndex, 0U);
  const fg::PassNode* tp = passNode("deferredTransparentPass");
  ASSERT_NE(tp, nullptr);
  EXPECT_FALSE(tp->isInSubpass());
  // Colour and depth. The pass stands outside the subpass group, so it names both targets itself.
  ASSERT_EQ(tp->getAttachments().size(), 2U);
  EXPECT_EQ(tp->getAttachments()[0].desc.loadOp, gfx::LoadOp::LOAD) << "on top of the lit colour";
  resetGraph();

  // The frame: the planar shadow is drawn once, in the transparent pass.
  const auto cb = frame({camera.get()});
  EXPECT_EQ(lighting()->getPlanarShadowQueue()->getCastModels().size(), 1U);
  // G-buffer opaque, lighting quad, transparent object, the planar shadow, post-process quad.
  EXPECT_EQ(count(cb, "draw("), 5U);

  // With only transparent objects the transparent pass makes and clears its own targets.
  scene->removeModel(opaque);
  addPasses();
  const fg::PassNode* alone = passNode("deferredTransparentPass");
  ASSERT_NE(alone, nullptr);
  EXPECT_EQ(passNode("deferredLightingPass"), nullptr);
  ASSERT_EQ(alone->getAttachments().size(), 2U);
  // Loading here would read contents that no earlier pass has written.
  EXPECT_EQ(alone->getAttachments()[0].desc.loadOp, gfx::LoadOp::CLEAR);
  EXPECT_EQ(alone->getAttachments()[1].desc.loadOp, gfx::LoadOp::CLEAR);
  resetGraph();
}

// The default lighting stage has no transparent queue and so no later pass for the shadow to go
// into. One extra draw on top of the usual three shows that the shadow is drawn once.
TEST_F(DeferredPipelineTest, PlanarShadowsWithoutTransparentQueueDrawInTheLightingPass) {
  scene::Model* opaque = addModel(material("unused"), Vec3(0.F, 0.F, 0.F));
  castPlanarShadow(opaque);
  const auto cb = frame({camera.get()});
  EXPECT_TRUE(lighting()->isTransparentQueueEmpty());
  EXPECT_EQ(lighting()->getPlanarShadowQueue()->getCastModels().size(), 1U);
  // G-buffer opaque, lighting quad, the planar shadow in the lighting subpass, post-process quad.
  EXPECT_EQ(count(cb, "draw("), 4U);
}

TEST_F(DeferredPipelineTest, TwoCamerasAdvanceTheCameraBlock) {
  addModel(material("unused"), Vec3(0.F, 0.F, 0.F));
  // The second camera is owned by this test alone, so it has to be detached from the scene at the
  // end; the fixture's cleanup does not know it.
  IntrusivePtr<scene::Camera> second = rig->root->createCamera();
  scene::ICameraInfo info;
  info.projection = scene::CameraProjection::PERSPECTIVE;
  info.name = "second";
  info.node = new Node("second");
  info.window = rig->root->getMainWindow();
  second->initialize(info);
  second->attachToScene(scene);
  second->getNode()->setWorldPosition(Vec3(0.F, 0.F, 30.F));
  second->setClearFlag(7);
  second->setVisibility(0xFFFFFFFFU);
  const auto cb = frame({camera.get(), second.get()});
  const uint32_t block = dfr->getPipelineUBO()->getAlignedCameraBlockSize();
  // With a block size of 0 both cameras would share one offset and the check for two different
  // offsets would make no sense.
  ASSERT_GT(block, 0U);
  // Each camera's passes bind the global set with its own camera block.
  std::map<std::string, size_t> offsets;
  for (const auto& l : cb) {
    if (l.rfind("bindDescriptorSet(0,", 0) != 0) continue;
    const size_t at = l.find("offsets=[");
    // The key is the rest of the line from "offsets=[" on, including the closing "])", so the keys
    // compared below have to end the same way.
    if (at != std::string::npos) ++offsets[l.substr(at)];
  }
  // Exactly two different offsets: 0 for the first camera and one aligned block for the second. A
  // third would mean that the offset moves more than once per camera.
  EXPECT_EQ(offsets.size(), 2U);
  EXPECT_EQ(offsets.count("offsets=[0])"), 1U);
  EXPECT_EQ(offsets.count("offsets=[" + std::to_string(block) + "])"), 1U);
  EXPECT_EQ(count(cb, "draw("), 6U) << "each camera: G-buffer, lighting, post-process";
  // Both cameras are recorded into one command buffer, opened once per submission rather than once
  // per camera.
  EXPECT_EQ(count(cb, "begin("), 1U);
  EXPECT_TRUE(dfr->getFrameGraph().getPassNodes().empty()) << "reset after the last camera";
  second->detachFromScene();
}

TEST_F(DeferredPipelineTest, BloomChainSizesAndInsertPoints) {
  addModel(material("unused"), Vec3(0.F, 0.F, 0.F));
  EXPECT_FALSE(dfr->isBloomEnabled()) << "installation switches bloom off";
  EXPECT_EQ(namesOf(addPasses()).size(), 3U);
  EXPECT_EQ(bloom()->getPrefilterUBO(), nullptr) << "off: nothing added, nothing created";
  resetGraph();
  dfr->setBloomEnabled(true);

  struct Case {
    uint32_t windowW, windowH;
    int32_t iterations;
    float scale;
    std::vector<std::pair<uint32_t, uint32_t>> sizes;  // prefilter, down..., up..., combine
  };
  // Each downsample level halves the one before and drops the fraction: 1001 gives 500, 250, 125.
  // The upsample levels repeat the earlier sizes instead of doubling the last one, so 67 rows go
  // back to 135, not 134. The combine texture is twice the prefilter size, which is why 1001 ends
  // at 1000.
  const std::vector<Case> cases{
      {1920, 1080, 2, 1.F, {{960, 540}, {480, 270}, {240, 135}, {480, 270}, {960, 540}, {1920, 1080}}},
      {1001, 600, 2, 1.F, {{500, 300}, {250, 150}, {125, 75}, {250, 150}, {500, 300}, {1000, 600}}},
      {1920, 1080, 2, 0.5F, {{480, 270}, {240, 135}, {120, 67}, {240, 135}, {480, 270}, {960, 540}}},
      {64, 48, 1, 1.F, {{32, 24}, {16, 12}, {32, 24}, {64, 48}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.windowW) + "x" + std::to_string(c.iterations) + "@" + std::to_string(c.scale));
    rig->root->getMainWindow()->resize(c.windowW, c.windowH);
    dfr->setShadingScale(c.scale);
    bloom()->setIterations(c.iterations);
    const auto passes = addPasses();
    std::vector<PassEntry> bloomPasses;
    for (const auto& p : passes) {
      if (p.name.rfind("bloom", 0) == 0) bloomPasses.push_back(p);
    }
    const auto n = static_cast<uint32_t>(c.iterations);
    // Prefilter and combine, plus n passes down and n passes up.
    ASSERT_EQ(bloomPasses.size(), 2U + 2U * n);
    EXPECT_EQ(bloomPasses.front(), (PassEntry{"bloomPrefilterPass", 350}));
    // Insert points run on without gaps. For n = 2: prefilter 350, down 351 and 352, up 353 and
    // 354, combine 355. Even six iterations end at 363, well before the post-process pass at 400.
    EXPECT_EQ(bloomPasses.back(), (PassEntry{"bloomCombinePass", 351 + 2 * n}));
    for (uint32_t i = 0; i < n; ++i) {
      EXPECT_EQ(bloomPasses[1 + i], (PassEntry{"bloomDownsamplePass" + std::to_string(i), 351 + i}));
      EXPECT_EQ(bloomPasses[1 + n + i], (PassEntry{"bloomUpsamplePass" + std::to_string(i), 351 + n + i}));
    }
    // Listed in the same order as Case::sizes, so one index serves both lists.
    std::vector<std::string> textures{"prefilterTex"};
    for (uint32_t i = 0; i < n; ++i) textures.push_back("bloomDownsampleTex" + std::to_string(i));
    for (uint32_t i = 0; i < n; ++i) textures.push_back("bloomUpsampleTex" + std::to_string(i));
    textures.push_back("combineTex");
    ASSERT_EQ(textures.size(), c.sizes.size());
    for (size_t i = 0; i < textures.size(); ++i) {
      const gfx::TextureInfo t = textureDesc(textures[i]);
      EXPECT_EQ(std::make_pair(t.width, t.height), c.sizes[i]) << textures[i];
    }
    // The post-process stage reads the combined result.
    const fg::PassNode* post = passNode("pipelinePostPass");
    ASSERT_NE(post, nullptr);
    resetGraph();
  }
  // The window belongs to the rig and not to the bloom stage, so its size is put back by hand.
  rig->root->getMainWindow()->resize(64, 48);
  dfr->setShadingScale(1.F);
}

TEST_F(DeferredPipelineTest, BloomIterationsAreClampedAndBuffersReused) {
  addModel(material("unused"), Vec3(0.F, 0.F, 0.F));
  dfr->setBloomEnabled(true);
  // Counts outside 1..6 are clamped; on a small window the chain also stops at its last level of one pixel
  // or more each way (64 x 48: 16 x 12, 8 x 6, 4 x 3, 2 x 1; 160 x 120: 40 x 30 down to 2 x 1).
  struct Case {
    uint32_t windowW, windowH;
    int32_t iterations;
    uint32_t used;
  };
  // The count is clamped to 1..6 first and then limited by the window. At 64 x 48 the prefilter is
  // 32 x 24 and four halvings reach 2 x 1; a fifth would give no rows. At 4 x 4 the prefilter is 2
  // x 2 and the single level is 1 x 1.
  for (const Case& c : {Case{1920, 1080, 0, 1}, Case{1920, 1080, -3, 1}, Case{1920, 1080, 6, 6}, Case{1920, 1080, 9, 6},
                        Case{1920, 1080, 100, 6}, Case{64, 48, 6, 4}, Case{64, 48, 4, 4}, Case{160, 120, 6, 5},
                        Case{4, 4, 6, 1}}) {
    SCOPED_TRACE(std::to_string(c.windowW) + "x" + std::to_string(c.windowH) + " " + std::to_string(c.iterations));
    rig->root->getMainWindow()->resize(c.windowW, c.windowH);
    bloom()->setIterations(c.iterations);
    const auto passes = addPasses();
    const auto downs = std::count_if(passes.begin(), passes.end(),
                                     [](const PassEntry& p) { return p.name.rfind("bloomDownsamplePass", 0) == 0; });
    EXPECT_EQ(static_cast<uint32_t>(downs), c.used);
    // No level is empty: the device refuses a texture without pixels.
    for (const auto& p : passes) {
      if (p.name.rfind("bloom", 0) != 0) continue;
      // Turns a pass name into the name of its texture: "bloomDownsamplePass0" becomes
      // "bloomDownsampleTex0". Prefilter and combine do not follow that pattern and are mapped by
      // hand.
      const std::string tex = p.name == "bloomPrefilterPass" ? "prefilterTex"
                              : p.name == "bloomCombinePass" ? "combineTex"
                                                             : std::string(p.name).replace(p.name.find("Pass"), 4, "Tex");
      const gfx::TextureInfo t = textureDesc(tex);
      EXPECT_GE(t.width, 1U) << tex;
      EXPECT_GE(t.height, 1U) << tex;
    }
    resetGraph();
  }
  rig->root->getMainWindow()->resize(64, 48);
  // The loop leaves six iterations set. The draw counts below rely on two.
  bloom()->setIterations(2);

  // Frames with bloom: the uniform buffers and sampler of the first frame serve the next; the chain draws.
  const auto first = frame({camera.get()});
  gfx::Buffer* prefilter = bloom()->getPrefilterUBO();
  gfx::Sampler* sampler = bloom()->getSampler();
  ASSERT_NE(prefilter, nullptr);
  ASSERT_NE(sampler, nullptr);
  // Buffers exist for all six possible steps although two are in use, so raising the count later
  // finds them in place.
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_NE(bloom()->getDownsampleUBO(i), nullptr);
    EXPECT_NE(bloom()->getUpsampleUBO(i), nullptr);
  }
  // G-buffer, lighting, prefilter, two down, two up, combine, post-process.
  EXPECT_EQ(count(first, "draw("), 9U);
  const auto second = frame({camera.get()});
  // The same pointers as after the first frame show that nothing was made anew.
  EXPECT_EQ(bloom()->getPrefilterUBO(), prefilter);
  EXPECT_EQ(bloom()->getSampler(), sampler);
  EXPECT_EQ(count(second, "draw("), 9U);
  // The prefilter uploads its threshold.
  const auto bytes = test::asRecording(prefilter)->bytes();
  ASSERT_EQ(bytes.size(), 16U);
  float block[4];
  std::memcpy(block, bytes.data(), 16);
  // The uniform block is one vec4 of 16 bytes, with the threshold in its z component.
  EXPECT_EQ(block[2], bloom()->getThreshold());

  bloom()->destroy();
  EXPECT_EQ(bloom()->getPrefilterUBO(), nullptr);
  EXPECT_EQ(bloom()->getCombineUBO(), nullptr);
  // A second call finds everything already released and has to leave it that way.
  bloom()->destroy();  // harmless
  EXPECT_EQ(bloom()->getDownsampleUBO(0), nullptr);
}

TEST_F(DeferredPipelineTest, PostProcessOutputFollowsScaleClearFlagsAndWindow) {
  addModel(material("unused"), Vec3(0.F, 0.F, 0.F));
  struct Case {
    float scale;
    uint32_t clearFlags;
    gfx::TextureUsage usage;
    gfx::LoadOp load;
    uint32_t w, h;
  };
  // The clear flags decide the load operation of the colour target: 7 clears, 8 discards and 6
  // keeps what is there. At scale 0.5 the output is 32 x 24, smaller than the window, and gains
  // TRANSFER_SRC so that it can be the source of a copy.
  const Case cases[] = {
      {1.F, 7, gfx::TextureUsageBit::COLOR_ATTACHMENT, gfx::LoadOp::CLEAR, 64, 48},
      {0.5F, 7, gfx::TextureUsageBit::COLOR_ATTACHMENT | gfx::TextureUsageBit::TRANSFER_SRC, gfx::LoadOp::CLEAR, 32,
       24},
      {1.F, 8, gfx::TextureUsageBit::COLOR_ATTACHMENT, gfx::LoadOp::DISCARD, 64, 48},
      {1.F, 6, gfx::TextureUsageBit::COLOR_ATTACHMENT, gfx::LoadOp::LOAD, 64, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.scale) + "/" + std::to_string(c.clearFlags));
    dfr->setShadingScale(c.scale);
    camera->setClearFlag(c.clearFlags);
    addPasses();
    const gfx::TextureInfo out = textureDesc("postProcessOutputTexture");
    EXPECT_EQ(out.usage, c.usage);
    EXPECT_EQ(out.format, gfx::Format::RGBA8);
    EXPECT_EQ(std::make_pair(out.width, out.height), std::make_pair(c.w, c.h));
    const fg::PassNode* post = passNode("pipelinePostPass");
    ASSERT_NE(post, nullptr);
    EXPECT_EQ(post->getInsertPoint(), 400U);
    ASSERT_EQ(post->getAttachments().size(), 2U);
    EXPECT_EQ(post->getAttachments()[0].desc.loadOp, c.load);
    EXPECT_EQ(post->getAttachments()[0].desc.accessesAfter, gfx::AccessFlagBit::COLOR_ATTACHMENT_WRITE)
        << "an on-screen window";
    resetGraph();
  }
  camera->setClearFlag(7);

  // Scaled, the post-process draw samples with the point sampler; at full size with the linear one.
  for (float scale : {0.5F, 1.F}) {
    dfr->setShadingScale(scale);
    frame({camera.get()});
    // Read after a frame has been rendered, because addPasses() alone does not run the passes.
    gfx::DescriptorSet* set = data()->getPostProcessPass()->getDescriptorSet();
    EXPECT_EQ(set->getSampler(0), scale < 1.F ? dfr->getGlobalDSManager()->getPointSampler()
                                              : dfr->getGlobalDSManager()->getLinearSampler());
  }
  dfr->setShadingScale(1.F);

  // An empty scene still draws the profiler onto the output; the post-process draw is skipped.
  for (auto& m : models) m->setEnabled(false);
  // Made after the loop above has disabled the existing models, so it stays enabled itself. It is
  // not added to the scene; setProfiler() is what gets it drawn.
  scene::Model* profiler = model({material("profiler")}, Vec3(0.F, 0.F, -100.F));
  dfr->setProfiler(profiler);
  const auto cb = frame({camera.get()});
  EXPECT_EQ(count(cb, "draw("), 1U) << "the profiler alone";
}

class DeferredPipelineComputeTest : public DeferredPipelineTest {
 protected:
  // SetUp() passes this to the device before installing the pipeline, and that is when clustering
  // is chosen.
  DeferredPipelineComputeTest() { compute = true; }
};

TEST_F(DeferredPipelineComputeTest, ClusterPathBindsTheClusterBuffers) {
  ASSERT_TRUE(dfr->isClusterEnabled());
  ASSERT_NE(dfr->getClusterLightCulling(), nullptr);
  // The lighting program is made while the pipeline activates: it must already see the device header, or
  // it declares the light block this path never binds instead of the cluster buffers.
  gfx::Shader* lightingShader = data()->getLightingShader();
  ASSERT_NE(lightingShader, nullptr);
  ASSERT_FALSE(lightingShader->getStages().empty());
  // Checks every stage's source, since the cluster buffers are declared only where the macro is
  // set.
  for (const auto& stage : lightingShader->getStages()) {
    EXPECT_NE(stage.source.find("#define QN_ENABLE_CLUSTERED_LIGHT_CULLING 1\n"), std::string::npos);
  }
  EXPECT_EQ(lighting()->getLightDescriptorSet(), nullptr) << "no CPU light buffer with clustering";
  EXPECT_EQ(lighting()->getLightBuffer(), nullptr);
  addModel(material("unused"), Vec3(0.F, 0.F, 0.F));
  scene->addPointLight(light<scene::PointLight>(Vec3(0.F, 1.F, 0.F), 5.F));
  camera->update(true);
  scene->update(1);
  pipeline::cullPunctualLights(dfr.get(), camera.get());
  // Called by hand because addPasses() runs just the flows. It needs the culled lights, hence the
  // separate culling before it, and it must come before the lighting pass looks for the cluster
  // buffers.
  dfr->getClusterLightCulling()->clusterLightCulling(camera.get());
  addPasses();
  const fg::PassNode* lit = passNode("deferredLightingPass");
  ASSERT_NE(lit, nullptr);
  EXPECT_EQ(lit->getReads().size(), 7U) << "G-buffer, depth and the three cluster buffers";
  resetGraph();
  // A whole frame binds the cluster buffers in the lighting material's set and never a light set.
  const auto cb = frame({camera.get()});
  gfx::DescriptorSet* set = data()->getLightingPass()->getDescriptorSet();
  // Bindings 4 to 6 of the lighting material's set are the three cluster buffers.
  for (uint32_t b = 4; b <= 6; ++b) EXPECT_NE(set->getBuffer(b), nullptr) << b;
  EXPECT_EQ(count(cb, "bindDescriptorSet(2,"), 1U) << "the model's local set only, no light set";
}

TEST_F(DeferredPipelineComputeTest, ClusterPathWithNoLightInViewBindsEmptyClusterBuffers) {
  ASSERT_TRUE(dfr->isClusterEnabled());
  addModel(material("unused"), Vec3(0.F, 0.F, 0.F));
  // One light far behind the camera and none at all: the culling adds no pass either way.
  for (bool withLight : {false, true}) {
    SCOPED_TRACE(withLight);
    if (withLight) scene->addPointLight(light<scene::PointLight>(Vec3(0.F, 0.F, 500.F), 1.F));
    const auto passes = namesOf(addPasses());
    EXPECT_EQ(std::count(passes.begin(), passes.end(), "clusterCullingPass"), 0);
    resetGraph();
    // A real frame is needed here: the buffers are bound while the passes execute, and addPasses()
    // stops before that.
    const auto cb = frame({camera.get()});
    EXPECT_GE(count(cb, "draw("), 2U) << "the model and the lighting quad";
    gfx::DescriptorSet* set = data()->getLightingPass()->getDescriptorSet();
    for (uint32_t b = 4; b <= 6; ++b) {
      gfx::Buffer* bound = set->getBuffer(b);
      ASSERT_NE(bound, nullptr) << b;
      EXPECT_EQ(bound, lighting()->getEmptyClusterBuffer(b - 4)) << b;
      EXPECT_TRUE(gfx::hasFlag(bound->getUsage(), gfx::BufferUsageBit::STORAGE)) << b;
    }
    // Every cluster's light count reads 0 in the grid.
    EXPECT_EQ(lighting()->getEmptyClusterBuffer(2)->getSize(), pipeline::ClusterLightCulling::LIGHT_GRID_BUFFER_SIZE);
  }
  // A light in view: the culling's own buffers replace the stand-ins.
  scene->addPointLight(light<scene::PointLight>(Vec3(0.F, 1.F, 0.F), 5.F));
  frame({camera.get()});
  gfx::DescriptorSet* set = data()->getLightingPass()->getDescriptorSet();
  for (uint32_t b = 4; b <= 6; ++b) {
    EXPECT_NE(set->getBuffer(b), nullptr) << b;
    EXPECT_NE(set->getBuffer(b), lighting()->getEmptyClusterBuffer(b - 4)) << b;
  }
}

TEST_F(DeferredPipelineComputeTest, ReflectionPassesPerReflector) {
  addModel(material("unused"), Vec3(0.F, 0.F, 0.F));
  // No reflector: nothing.
  EXPECT_EQ(namesOf(addPasses()).size(), 3U);
  resetGraph();

  Material* reflector = material("reflection");
  // Both models share one material, which shows that the passes are counted per reflecting object
  // and not per material.
  addModel(reflector, Vec3(0.F, -2.F, 0.F));
  addModel(reflector, Vec3(2.F, -2.F, 0.F));
  const auto passes = addPasses();
  std::vector<PassEntry> sspr;
  for (const auto& p : passes) {
    // Keeps the range between lighting at 200 and the first bloom pass at 350.
    if (p.insertPoint >= 300 && p.insertPoint < 350) sspr.push_back(p);
  }
  // Reflector i takes three points from 300 + 3 * i for clear, reflect and denoise. The render
  // passes follow after the last reflector's group: with two reflectors they start at 300 + 6 =
  // 306. The pass names are compared letter by letter, so their spelling here has to match the
  // stage's.
  const std::vector<PassEntry> expected{{"ssprClearPss0", 300},    {"ssprReflectPass0", 301}, {"ssprDenoisePass0", 302},
                                        {"ssprClearPss1", 303},    {"ssprReflectPass1", 304}, {"ssprDenoisePass1", 305},
                                        {"ssprRenderPass0", 306}, {"ssprRenderPass1", 307}};
  EXPECT_EQ(sspr, expected);
  EXPECT_TRUE(hasResource("denoiseTexureHandle1"));
  EXPECT_EQ(lighting()->getReflectionElems().size(), 2U);
  EXPECT_EQ(lighting()->getReflectionElems()[0].passIndex, 1U);
  resetGraph();

  // Sizes: the shorter side has 512 texels.
  struct Case {
    uint32_t w, h;
    uint32_t texW, texH;
    uint32_t groupsX, groupsY, denoiseX, denoiseY;
  };
  // For 1920 x 1080 the width is 1920 * 512 / 1080 = 910.2, cut to 910. Group counts round up so
  // that the edge is covered: 910 / 8 = 113.75 gives 114 for reflection and 910 / 16 = 56.9 gives
  // 57 for denoising. The second case swaps the sides.
  for (const Case& c : {Case{1920, 1080, 910, 512, 114, 64, 57, 32}, Case{1080, 1920, 512, 910, 64, 114, 32, 57}}) {
    SCOPED_TRACE(c.w);
    dfr->setRenderSize(c.w, c.h);
    addPasses();
    EXPECT_EQ(lighting()->getReflectionTexWidth(), c.texW);
    EXPECT_EQ(lighting()->getReflectionTexHeight(), c.texH);
    const gfx::TextureInfo tex = textureDesc("reflectionTex");
    EXPECT_EQ(std::make_pair(tex.width, tex.height), std::make_pair(c.texW, c.texH));
    resetGraph();
    pipeline::PlanarReflectionCompute* comp = lighting()->getReflectionComp();
    comp->setTextureSize(c.texW, c.texH, Mat4(), Mat4(), Mat4(), Mat4(), Vec4(0.F, 0.F, 1.F, 1.F));
    EXPECT_EQ(comp->getReflectionDispatch().groupCountX, c.groupsX);
    EXPECT_EQ(comp->getReflectionDispatch().groupCountY, c.groupsY);
    EXPECT_EQ(comp->getDenoiseDispatch().groupCountX, c.denoiseX);
    EXPECT_EQ(comp->getDenoiseDispatch().groupCountY, c.denoiseY);
    // Four matrices take 64 floats and the vec4 another four, so the texture width follows at
    // index 68.
    EXPECT_EQ(comp->getConstants()[68], static_cast<float>(c.texW));
  }
  // An empty texture dispatches no groups.
  lighting()->getReflectionComp()->setTextureSize(0, 0, Mat4(), Mat4(), Mat4(), Mat4(), Vec4());
  EXPECT_EQ(lighting()->getReflectionComp()->getReflectionDispatch().groupCountX, 0U);
  dfr->setRenderSize(64, 48);

  // A frame dispatches the reflect and denoise programs once per reflector.
  const auto cb = frame({camera.get()});
  // Two reflectors with two dispatches each. There are no lights in the scene, so light culling
  // adds none.
  EXPECT_EQ(count(cb, "dispatch("), 4U);
}

TEST_F(DeferredPipelineComputeTest, ReflectorsBeyondTheTablesAreSkippedWithAWarning) {
  addModel(material("unused"), Vec3(0.F, 0.F, 0.F));
  Material* reflector = material("reflection");
  // Seven reflectors against room for five: five get a render pass and the other two are left out
  // and named by their number in the warning.
  for (int i = 0; i < 7; ++i) addModel(reflector, Vec3(static_cast<float>(i), -2.F, 0.F));
  test::LogCapture logs;
  const auto passes = addPasses();
  EXPECT_EQ(lighting()->getReflectionElems().size(), 5U);
  EXPECT_EQ(std::count_if(passes.begin(), passes.end(),
                          [](const PassEntry& p) { return p.name.rfind("ssprRenderPass", 0) == 0; }),
            5);
  EXPECT_TRUE(logs.contains("2 reflector(s)"));
  resetGraph();
}

TEST_F(DeferredPipelineTest, WithoutComputeNoReflectionPasses) {
  addModel(material("unused"), Vec3(0.F, 0.F, 0.F));
  addModel(material("reflection"), Vec3(0.F, -2.F, 0.F));
  // Without compute shaders the reflection programs are not ready, so the reflector in view must
  // add no pass while the three usual ones stay.
  EXPECT_FALSE(lighting()->getReflectionComp()->isReady());
  const auto passes = namesOf(addPasses());
  EXPECT_EQ(passes, (std::vector<std::string>{"deferredGbufferPass", "deferredLightingPass", "pipelinePostPass"}));
  resetGraph();
}

}  // namespace
}  // namespace qn
