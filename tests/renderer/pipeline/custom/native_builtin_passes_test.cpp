// The pipeline's built-in passes on the root's render-graph pipeline (recording back end): which probes get a
// reflection pass (one table), two planar probes each with their own targets and reused next frame, clear
// flags turned into load operations (one table), the probe camera's constants; the GPU-culling resources and
// passes numbered per setup, with and without a light, and a GPU-driven scene reading the latest buffers;
// the hierarchical-depth pass that adds nothing; the shadow update.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LayoutGraphWriter.h"
#include "BuiltinPassRig.h"
#include "SceneGraphRig.h"
#include "core/Root.h"
#include "renderer/pipeline/GlobalDSManager.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "renderer/pipeline/custom/NativeBuilders.h"
#include "renderer/pipeline/custom/NativePipeline.h"
#include "renderer/pipeline/custom/NativeRenderingModule.h"
#include "renderer/pipeline/shadow/CSMLayers.h"
#include "scene/DirectionalLight.h"
#include "scene/RenderScene.h"
#include "scene/Shadow.h"
#include "support/LogCapture.h"

namespace qn {
namespace render {
namespace {

using namespace ::qn::test;
// Its own scope: the helpers below keep their short names beside another source's in a unity batch.
namespace native_builtin_passes_test {

// Stands for "no vertex": find() is compared with it, onlyChild() returns it for a childless
// vertex, and latestGpuCullingPass() is expected to give it right after beginSetup().
constexpr uint32_t kNone = 0xFFFFFFFFU;

// Holds one root with a native pipeline, a scene, a camera and a set of probes. SetUp ends with a
// setup already begun, so a test may add passes at once; a further beginSetup() empties the render
// graph and restarts the pass numbering, while the resource graph keeps its vertices. The tests
// rely on both halves of that: pass lists are compared per setup, resource counts across setups.
class BuiltinPassesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rig = std::make_unique<qn::test::RootRig>();
    pipeline::GlobalDSManager::setDescriptorSetLayout();
    const std::string blob = writeLayoutGraph(makeForwardLayoutGraph());
    // The serialized layout graph is handed over as bytes, and the module is set up before the
    // root gets its pipeline.
    module = Factory::init(rig->device, std::vector<uint8_t>(blob.begin(), blob.end()));
    // A failed ASSERT in SetUp leaves it at once and the test body is skipped, so the tests use
    // these pointers without checking them. TearDown still runs.
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(rig->root->setRenderPipeline(nullptr));
    // The root hands out a general pipeline pointer; the cast gives null if it is another type,
    // which the next line catches.
    ppl = dynamic_cast<NativePipeline*>(rig->root->getPipeline());
    ASSERT_NE(ppl, nullptr);
    renderScene = rig->root->createScene({"main"});
    camera = rig->addCamera(rig->root->getMainWindow(), "cam", 0);
    camera->attachToScene(renderScene);
    probes = std::make_unique<ProbeRig>(*rig->root);
    ppl->beginSetup();
  }
  // Undoes SetUp in reverse dependency order: the probes were built on the root, so they go first,
  // then the cameras and the root. The module follows once the root is gone, and the rig comes
  // last because the module was initialised with its device.
  void TearDown() override {
    probes.reset();
    rig->cameras.clear();
    rig->root.reset();
    Factory::destroy(module);
    rig.reset();
  }

  RenderGraph& graph() { return ppl->renderGraph; }
  ResourceGraph& resources() { return ppl->resourceGraph; }
  // The top-level vertices (passes), in order, and their names.
  std::vector<uint32_t> passes() {
    // Queues and scenes hang below a pass and so have a parent; a vertex without one is a pass.
    // Following vertexOrder keeps the order of insertion, which lets tests address passes by
    // index.
    std::vector<uint32_t> out;
    for (uint32_t v : graph().vertexOrder) {
      if (graph().objects[v].parents.empty()) out.push_back(v);
    }
    return out;
  }
  std::vector<std::string> passNames() {
    std::vector<std::string> out;
    for (uint32_t v : passes()) out.emplace_back(graph().names[v]);
    return out;
  }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. With no child
  // the failure is recorded and kNone comes back, so callers check for it before indexing the
  // graph; with several, the first is returned.
  uint32_t onlyChild(uint32_t v) {
    EXPECT_EQ(graph().objects[v].children.size(), 1U);
    return graph().objects[v].children.empty() ? kNone : graph().objects[v].children.front();
  }
  // Reads back a constant set on a vertex: the name is turned into its numeric id, and the bytes
  // stored under that id are viewed as floats. A constant that was not set gives an empty vector,
  // so callers check the size first.
  std::vector<float> constant(uint32_t v, const char* name) {
    const uint32_t id = lookupLayoutId(ppl->layoutGraphData()->constantIndex, name);
    auto it = graph().data[v].constants.find(id);
    if (it == graph().data[v].constants.end()) return {};
    // Whole floats are counted, so 16 bytes give 4 values. Copying avoids reading floats through a
    // byte pointer of unknown alignment.
    std::vector<float> out(it->second.size() / sizeof(float));
    std::memcpy(out.data(), it->second.data(), out.size() * sizeof(float));
    return out;
  }

  std::unique_ptr<qn::test::RootRig> rig;
  // The four raw pointers from here on are borrowed and must not be deleted; the module is
  // released through Factory::destroy, and the others belong to the objects that made them.
  RenderingModule* module{nullptr};
  NativePipeline* ppl{nullptr};
  scene::RenderScene* renderScene{nullptr};
  scene::Camera* camera{nullptr};
  std::unique_ptr<ProbeRig> probes;
};

TEST_F(BuiltinPassesTest, OnlyPlanarProbesThatNeedRenderingAndCanDrawGetAPass) {
  struct Case {
    const char* what;
    std::vector<ProbeRig::Spec> specs;
    size_t passes;
  };
  // The default spec is a planar probe that needs rendering and has a texture and a camera. Each
  // variant below spoils exactly one of these, so a missing pass points to a single condition.
  ProbeRig::Spec planar;
  ProbeRig::Spec cube = planar;
  cube.type = 0;
  ProbeRig::Spec idle = planar;
  idle.needRender = false;
  ProbeRig::Spec noTexture = planar;
  noTexture.withTexture = false;
  ProbeRig::Spec noCamera = planar;
  noCamera.withCamera = false;
  const Case cases[] = {
      {"no probe", {}, 0},
      {"cube probes only", {cube, cube}, 0},
      {"planar probes not needing rendering", {idle, idle}, 0},
      {"planar probe without a texture or a camera", {noTexture, noCamera}, 0},
      {"one planar probe among the others", {cube, idle, planar, noCamera}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops the probes of the case before, which would otherwise add passes to this one.
    probes->clear();
    for (const auto& s : c.specs) probes->add(s);
    ppl->beginSetup();
    // Taken after beginSetup() and right before the call, so a difference can come from the
    // reflection pass alone.
    const uint32_t resourcesBefore = resources().numVertices();
    ppl->addBuiltinReflectionProbePass(camera);
    EXPECT_EQ(passes().size(), c.passes);
    // Skipped probes must leave no trace, neither an empty pass nor unused targets. The last case
    // is left out because its one drawable probe registers targets.
    if (c.passes == 0) {
      EXPECT_EQ(graph().numVertices(), 0U);
      EXPECT_EQ(resources().numVertices(), resourcesBefore);
    }
  }
  // A null camera adds nothing, with an error.
  qn::test::LogCapture log{qn::test::LogCapture::wholeLines()};
  // The probes of the last table case are still there, one of them drawable, so the null camera is
  // the sole reason that nothing is added.
  ppl->beginSetup();
  ppl->addBuiltinReflectionProbePass(nullptr);
  EXPECT_EQ(graph().numVertices(), 0U);
  EXPECT_TRUE(log.contains("addBuiltinReflectionProbePass: no camera given"));
}

TEST_F(BuiltinPassesTest, EachPlanarProbeDrawsIntoItsOwnTargetsFrameAfterFrame) {
  // The two probes differ in width, height and clear colour, so targets swapped between them show
  // up in the size checks below.
  ProbeRig::Spec a;
  a.width = 32;
  a.height = 16;
  a.clearColor = {1.F, 0.F, 0.F, 1.F};
  ProbeRig::Spec b;
  b.width = 24;
  b.height = 40;
  b.clearColor = {0.F, 1.F, 0.F, 1.F};
  scene::ReflectionProbe& first = probes->add(a);
  scene::ReflectionProbe& second = probes->add(b);
  // Expected values by pass index; this relies on the probes being visited in the order they were
  // added.
  const scene::ReflectionProbe* probeOf[] = {&first, &second};
  const uint32_t sizes[][2] = {{32, 16}, {24, 40}};

  uint32_t resourcesAfterFirstFrame = 0;
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    ppl->beginSetup();
    ppl->addBuiltinReflectionProbePass(camera);
    // In the first frame the check below compares the count with itself; it takes effect in the
    // second, where newly registered targets would raise the count.
    if (frame == 0) resourcesAfterFirstFrame = resources().numVertices();
    EXPECT_EQ(resources().numVertices(), resourcesAfterFirstFrame) << "later frames reuse the targets";
    ASSERT_EQ(passNames(), (std::vector<std::string>{"ReflectionProbePass0", "ReflectionProbePass1"}));
    for (uint32_t i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      // The number in a target's name is the index of the pass within the setup, not an identity
      // of the probe.
      const std::string color = "reflectionProbePassColorCamera" + std::to_string(i);
      const std::string ds = "reflectionProbePassDSCamera" + std::to_string(i);
      const uint32_t pv = passes()[i];
      EXPECT_EQ(graph().layoutNames[pv], "default");
      const GraphicsPass& pass = get<GraphicsPass>(pv, graph());
      EXPECT_EQ(pass.width, sizes[i][0]);
      EXPECT_EQ(pass.height, sizes[i][1]);
      EXPECT_EQ(pass.viewport.width, sizes[i][0]);
      EXPECT_EQ(pass.viewport.height, sizes[i][1]);
      ASSERT_EQ(pass.attachmentViews.size(), 2U);
      ASSERT_NE(pass.attachmentViews.find(std::string_view(color)), pass.attachmentViews.end());
      ASSERT_NE(pass.attachmentViews.find(std::string_view(ds)), pass.attachmentViews.end());
      // The window target holds this probe's window, not the last probe's.
      const uint32_t rc = resources().find(color);
      ASSERT_NE(rc, kNone);
      ASSERT_TRUE(holds<WindowResource>(rc, resources()));
      EXPECT_EQ(get<WindowResource>(rc, resources()).renderWindow,
                probeOf[i]->getRealtimePlanarTexture()->getWindow());
      const uint32_t rd = resources().find(ds);
      ASSERT_NE(rd, kNone);
      // The depth-stencil target is registered as external, but its size must still follow the
      // probe's texture.
      EXPECT_EQ(resources().residencies[rd], ResourceResidency::EXTERNAL);
      EXPECT_EQ(resources().descriptions[rd].width, sizes[i][0]);
      EXPECT_EQ(resources().descriptions[rd].height, sizes[i][1]);
      EXPECT_EQ(resources().descriptions[rd].format, gfx::Format::DEPTH_STENCIL);
      // One queue of the probe phase drawing the given camera's scene through the probe.
      const uint32_t q = onlyChild(pv);
      ASSERT_NE(q, kNone);
      EXPECT_EQ(graph().names[q], "reflect-map");
      EXPECT_EQ(get<RenderQueue>(q, graph()).hint, 1U);
      const uint32_t s = onlyChild(q);
      ASSERT_NE(s, kNone);
      const SceneData& scene = get<SceneData>(s, graph());
      EXPECT_EQ(scene.camera, camera);
      EXPECT_EQ(scene.light.probe, probeOf[i]);
      // The scene is tied to the probe through its light info, with no light set beside it.
      EXPECT_EQ(scene.light.light, nullptr);
      EXPECT_EQ(scene.sceneFlags, 0x2001U);
    }
  }
  // A probe whose texture changed size only updates its targets.
  first.getRealtimePlanarTexture()->resize(20, 10);
  ppl->beginSetup();
  ppl->addBuiltinReflectionProbePass(camera);
  // The same name now describes 20 by 10 instead of 32 by 16, while the vertex count stays put:
  // the entry was updated in place rather than registered again.
  EXPECT_EQ(resources().numVertices(), resourcesAfterFirstFrame);
  const uint32_t rd = resources().find("reflectionProbePassDSCamera0");
  EXPECT_EQ(resources().descriptions[rd].width, 20U);
  EXPECT_EQ(resources().descriptions[rd].height, 10U);
  EXPECT_EQ(get<GraphicsPass>(passes()[0], graph()).width, 20U);
  // With the first probe done, the remaining one takes the first pair of targets.
  first.setNeedRender(false);
  ppl->beginSetup();
  ppl->addBuiltinReflectionProbePass(camera);
  // Skipped probes use up no number, so the second probe moves from index 1 to index 0.
  ASSERT_EQ(passNames(), std::vector<std::string>{"ReflectionProbePass0"});
  // The entry with index 0 held the first probe's window until now; a reused entry must therefore
  // have its window replaced, or the second probe would draw into the first one's texture.
  EXPECT_EQ(get<WindowResource>(resources().find("reflectionProbePassColorCamera0"), resources()).renderWindow,
            second.getRealtimePlanarTexture()->getWindow());
}

TEST_F(BuiltinPassesTest, ProbeCameraClearFlagsBecomeLoadOperations) {
  // Depth and stencil share one attachment and so one expected load operation. In the table it
  // clears for 0x7 and 0x6, where both are asked for, and loads for 0x2, where clearing would also
  // lose the stencil.
  struct Case {
    uint32_t flags;
    gfx::LoadOp color;
    gfx::LoadOp depthStencil;
  };
  const Case cases[] = {
      {0x7, gfx::LoadOp::CLEAR, gfx::LoadOp::CLEAR},  // colour, depth and stencil
      {0x8, gfx::LoadOp::CLEAR, gfx::LoadOp::LOAD},   // the skybox clears the colour only
      {0x2, gfx::LoadOp::LOAD, gfx::LoadOp::LOAD},    // depth alone keeps both
      {0x6, gfx::LoadOp::LOAD, gfx::LoadOp::CLEAR},   // depth and stencil
      {0x0, gfx::LoadOp::LOAD, gfx::LoadOp::LOAD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    probes->clear();
    ProbeRig::Spec spec;
    spec.clearFlags = c.flags;
    spec.clearColor = {0.25F, 0.5F, 0.75F, 1.F};
    spec.clearDepth = 0.5F;
    // 0x1FF is 511; keeping the low 8 bits gives 255, the value expected in clearColor.y below.
    spec.clearStencil = 0x1FF;  // the low 8 bits are kept
    probes->add(spec);
    ppl->beginSetup();
    ppl->addBuiltinReflectionProbePass(camera);
    // One probe per case means one pass, whose targets end in 0; the lookups below dereference
    // their result and depend on that.
    ASSERT_EQ(passes().size(), 1U);
    const GraphicsPass& pass = get<GraphicsPass>(passes()[0], graph());
    const AttachmentView& color = pass.attachmentViews.find(std::string_view("reflectionProbePassColorCamera0"))->second;
    const AttachmentView& ds = pass.attachmentViews.find(std::string_view("reflectionProbePassDSCamera0"))->second;
    EXPECT_EQ(color.loadOp, c.color);
    EXPECT_EQ(color.storeOp, gfx::StoreOp::STORE);
    // The channels have different values, so checking x and z would reveal a swapped order.
    EXPECT_EQ(color.clearColor.x, 0.25F);
    EXPECT_EQ(color.clearColor.z, 0.75F);
    EXPECT_EQ(ds.loadOp, c.depthStencil);
    // The flags are passed on unchanged, even where the load operation is LOAD.
    EXPECT_EQ(ds.clearFlags, c.flags);
    // The depth-stencil view carries its clear values in the colour vector: depth in x, stencil in
    // y.
    EXPECT_EQ(ds.clearColor.x, 0.5F);
    EXPECT_EQ(ds.clearColor.y, 255.F);
  }
}

TEST_F(BuiltinPassesTest, TheQueueCarriesTheProbeCameraConstants) {
  scene::ReflectionProbe& probe = probes->add({});
  // Brings the main camera up to date before the pass is added; its position is the wrong answer
  // that the last check rules out.
  camera->update(true);
  ppl->addBuiltinReflectionProbePass(camera);
  ASSERT_EQ(passes().size(), 1U);
  const uint32_t pv = passes()[0];
  const uint32_t q = onlyChild(pv);
  ASSERT_NE(q, kNone);
  const std::vector<float> pos = constant(q, "qn_cameraPos");
  // The constant may hold more than three floats; the check also stops the test before indexing an
  // empty result.
  ASSERT_GE(pos.size(), 3U);
  const Vec3& probePos = probe.getCamera()->getPosition();
  EXPECT_EQ(probePos.x, 1.F) << "the rig places the probe camera";
  EXPECT_EQ(pos[0], probePos.x);
  EXPECT_EQ(pos[1], probePos.y);
  EXPECT_EQ(pos[2], probePos.z);
  // Without this the test could not tell the probe camera's position from the given camera's, had
  // both been at the same place.
  EXPECT_NE(pos[0], camera->getPosition().x);
}

TEST_F(BuiltinPassesTest, GpuCullingBuffersAreNumberedPerSetup) {
  const auto drawBuffers = [](uint32_t k) {
    std::vector<std::string> out;
    for (const char* p : {"QNObjectBuffer", "QNInstanceBuffer", "QNDrawIndirectBuffer", "QNDrawInstanceBuffer",
                          "QNVisibilityBuffer"}) {
      out.push_back(p + std::to_string(k));
    }
    return out;
  };
  // One step of a sequence, not an independent case: the state left by earlier calls matters. The
  // field k is the number the call should get, and passesAfter lists all passes of the current
  // setup afterwards.
  struct Call {
    bool newSetup;
    bool withLight;
    uint32_t k;
    std::vector<std::string> passesAfter;
  };
  const std::vector<std::string> pair{"CopyInitialIndirectBuffer", "Scene"};
  const std::vector<std::string> twoPairs{"CopyInitialIndirectBuffer", "Scene", "CopyInitialIndirectBuffer", "Scene"};
  // Call 3 is the telling one: with a light it still takes number 1 and registers its buffers, but
  // the pass list stays at the pair that call 2 added. Call 4 does the same in a fresh setup, so
  // the list is empty.
  const Call calls[] = {
      {true, false, 0, pair},
      {false, false, 1, twoPairs},
      {true, false, 0, pair},   // a new setup starts again at 0: the buffers of the frame before serve
      {false, true, 1, pair},   // with a light only the resources
      {true, true, 0, {}},
  };
  IntrusivePtr<scene::DirectionalLight> light(new scene::DirectionalLight());
  uint32_t resourcesAfterTwo = 0;
  for (size_t i = 0; i < sizeof(calls) / sizeof(calls[0]); ++i) {
    const Call& c = calls[i];
    SCOPED_TRACE(i);
    if (c.newSetup) ppl->beginSetup();
    // Before the call the latest number is still that of the previous one, for instance 0 when k
    // is 1; a new setup has none yet, which also keeps k - 1 from being computed at k = 0.
    EXPECT_EQ(ppl->latestGpuCullingPass(), c.newSetup ? kNone : c.k - 1);
    ppl->addBuiltinGpuCullingPass(camera, "", c.withLight ? light.get() : nullptr);
    EXPECT_EQ(ppl->latestGpuCullingPass(), c.k);
    const uint32_t init = resources().find("_GpuInit" + std::to_string(c.k));
    ASSERT_NE(init, kNone);
    EXPECT_TRUE(holds<ImportedBuffer>(init, resources()));
    // The entry exists by name with no buffer attached to it yet.
    EXPECT_EQ(get<ImportedBuffer>(init, resources()).buffer, nullptr);
    EXPECT_EQ(resources().residencies[init], ResourceResidency::EXTERNAL);
    for (const std::string& name : drawBuffers(c.k)) {
      const uint32_t v = resources().find(name);
      ASSERT_NE(v, kNone) << name;
      EXPECT_TRUE(holds<OwnedBuffer>(v, resources())) << name;
      EXPECT_EQ(resources().descriptions[v].width, 0U) << name;
      EXPECT_EQ(resources().descriptions[v].format, gfx::Format::UNKNOWN) << name;
      EXPECT_EQ(resources().residencies[v], ResourceResidency::OWNED) << name;
    }
    EXPECT_EQ(passNames(), c.passesAfter);
    // After the second call the buffers numbered 0 and 1 are registered. The three later calls
    // take 0 or 1 again, so the count must not move.
    if (i == 1) resourcesAfterTwo = resources().numVertices();
  }
  EXPECT_EQ(resources().numVertices(), resourcesAfterTwo) << "repeated frames register no new buffers";
  EXPECT_FALSE(resources().contains("_GpuInit2"));
}

TEST_F(BuiltinPassesTest, GpuCullingCopiesTheInitialArgumentsAndComputesTheDrawBuffers) {
  // Both calls fall into the setup begun by SetUp, so they get the numbers 0 and 1 and add a copy
  // and a compute pass each, in that order: passes 0 and 1, then 2 and 3.
  ppl->addBuiltinGpuCullingPass(camera, "", nullptr);
  ppl->addBuiltinGpuCullingPass(camera, "hzb", nullptr);
  ASSERT_EQ(passes().size(), 4U);
  for (uint32_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    const std::string n = std::to_string(k);
    const uint32_t cv = passes()[2 * k];
    EXPECT_EQ(graph().layoutNames[cv], "");
    EXPECT_TRUE(graph().objects[cv].parents.empty());
    const CopyPass& copy = get<CopyPass>(cv, graph());
    ASSERT_EQ(copy.copyPairs.size(), 1U);
    EXPECT_TRUE(copy.uploadPairs.empty());
    const CopyPair& pair = copy.copyPairs.front();
    // The names in the pair are viewed as string_view so that they compare with a std::string.
    EXPECT_EQ(std::string_view(pair.source.data(), pair.source.size()), "_GpuInit" + n);
    EXPECT_EQ(std::string_view(pair.target.data(), pair.target.size()), "QNDrawIndirectBuffer" + n);
    EXPECT_EQ(pair.mipLevels, 1U);
    EXPECT_EQ(pair.numSlices, 1U);
    EXPECT_EQ(pair.sourceMostDetailedMip + pair.sourceFirstSlice + pair.sourcePlaneSlice +
                  pair.targetMostDetailedMip + pair.targetFirstSlice + pair.targetPlaneSlice,
              0U);

    const uint32_t sv = passes()[2 * k + 1];
    EXPECT_EQ(graph().layoutNames[sv], "");
    const ComputePass& compute = get<ComputePass>(sv, graph());
    // Three of the five numbered buffers are written here; the object and instance buffers get no
    // view. The count is the same for the second call, so passing "hzb" adds no view either.
    ASSERT_EQ(compute.computeViews.size(), 3U);
    for (const char* prefix : {"QNDrawIndirectBuffer", "QNDrawInstanceBuffer", "QNVisibilityBuffer"}) {
      SCOPED_TRACE(prefix);
      auto it = compute.computeViews.find(std::string_view(prefix + n));
      ASSERT_NE(it, compute.computeViews.end());
      ASSERT_EQ(it->second.size(), 1U);
      const ComputeView& view = it->second.front();
      // The key of the view carries the number, the name inside it does not, so the name stays the
      // same whichever culling pass the buffer belongs to.
      EXPECT_EQ(view.name, prefix);
      EXPECT_EQ(view.accessType, static_cast<uint32_t>(AccessType::WRITE));
      EXPECT_EQ(view.shaderStageFlags, 32U);
      EXPECT_EQ(view.plane, 0U);
      EXPECT_EQ(view.clearFlags, 0U);
    }
  }
}

TEST_F(BuiltinPassesTest, AGpuDrivenSceneReadsTheLatestCullingPassOfItsSetup) {
  for (uint32_t frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    ppl->beginSetup();
    ppl->addBuiltinGpuCullingPass(camera, "", nullptr);
    ppl->addBuiltinGpuCullingPass(camera, "", nullptr);
    // The returned builder is owned by the caller, hence the unique_ptr; the queue and scene
    // builders below are held the same way.
    std::unique_ptr<RenderPassBuilder> pass(
        static_cast<NativeRenderPassBuilder*>(ppl->addRenderPass(64, 48, "default")));
    // The pass declares the buffers of both culling passes; the scene reads those of the latest (1).
    for (const char* key : {"QNDrawIndirectBuffer0", "QNDrawIndirectBuffer1", "QNDrawInstanceBuffer1"}) {
      pass->addStorageBuffer(key, AccessType::READ, "");
    }
    std::unique_ptr<RenderQueueBuilder> queue(pass->addQueue(0, "default"));
    std::unique_ptr<SceneBuilder> scene(queue->addScene(camera, 0x4000 | 0x1, nullptr));
    const GraphicsPass& raster = get<GraphicsPass>(passes().back(), graph());
    // Returns a copy of the views listed under a key. It dereferences the lookup unchecked, so the
    // key must be one the pass declared above.
    const auto views = [&](const char* key) { return raster.computeViews.find(std::string_view(key))->second; };
    // One view means just the declaration made above: the scene added nothing for culling pass 0.
    // Two views, as for pass 1, are the declaration followed by the one the scene added, which is
    // why index 1 is examined.
    EXPECT_EQ(views("QNDrawIndirectBuffer0").size(), 1U);
    ASSERT_EQ(views("QNDrawIndirectBuffer1").size(), 2U);
    ASSERT_EQ(views("QNDrawInstanceBuffer1").size(), 2U);
    EXPECT_EQ(views("QNDrawIndirectBuffer1")[1].name, "QNDrawIndirectBuffer");
    EXPECT_EQ(views("QNDrawInstanceBuffer1")[1].shaderStageFlags, 17U);
  }
  // Numbering restarted in the second frame; had it run on, the third culling call would have
  // registered this buffer.
  EXPECT_FALSE(resources().contains("QNDrawIndirectBuffer2"));
}

TEST_F(BuiltinPassesTest, HierarchicalDepthGenerationChangesNeitherGraph) {
  // A culling pass comes first so that both graphs already have content that the call could
  // change.
  ppl->addBuiltinGpuCullingPass(camera, "", nullptr);
  // This local hides the fixture's passes() for the rest of the test and counts all vertices,
  // nested ones included.
  const uint32_t passes = graph().numVertices();
  const uint32_t resourceCount = resources().numVertices();
  ppl->addBuiltinHzbGenerationPass("depth", "hzb");
  EXPECT_EQ(graph().numVertices(), passes);
  EXPECT_EQ(resources().numVertices(), resourceCount);
  EXPECT_FALSE(resources().contains("hzb"));
}

TEST_F(BuiltinPassesTest, UpdateRecomputesShadowLayersOnlyForShadowMapsWithAMainLight) {
  pipeline::PipelineSceneData* sceneData = ppl->getPipelineSceneData();
  ASSERT_NE(sceneData, nullptr);
  scene::Shadows* shadows = sceneData->getShadows();
  ASSERT_NE(shadows, nullptr);
  pipeline::CSMLayers* layers = sceneData->getCSMLayers();
  ASSERT_NE(layers, nullptr);
  IntrusivePtr<Node> lightNode(new Node("sun"));
  IntrusivePtr<scene::DirectionalLight> sun(new scene::DirectionalLight());
  sun->setNode(lightNode.get());
  camera->update(true);
  // Reads the value that serves as the marker; the loop sets it to -1 before an update and looks
  // whether it survived.
  const auto farOfFirstLayer = [&] { return layers->getLayers()[0].getSplitCameraFar(); };
  struct Case {
    const char* what;
    bool enabled;
    int32_t type;
    scene::DirectionalLight* mainLight;
    const scene::Camera* cam;
    bool updates;
  };
  IntrusivePtr<scene::DirectionalLight> detached(new scene::DirectionalLight());  // on no node
  // Each of the first five rows differs from the last in one field, so every condition is shown to
  // block the update by itself.
  const Case cases[] = {
      {"shadows off", false, 1, sun.get(), camera, false},
      {"planar shadows", true, 0, sun.get(), camera, false},
      {"no main light", true, 1, nullptr, camera, false},
      {"a main light on no node", true, 1, detached.get(), camera, false},
      {"no camera", true, 1, sun.get(), nullptr, false},
      {"shadow maps with a main light", true, 1, sun.get(), camera, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shadows->setEnabled(c.enabled);
    shadows->setType(c.type);
    renderScene->setMainLight(c.mainLight);
    // Both lights are made ready for an update in each round, so neither a light's own shadow
    // switch nor a stale update flag can explain a row without recomputation.
    for (scene::DirectionalLight* l : {sun.get(), detached.get()}) {
      l->setShadowEnabled(true);
      l->setCSMNeedUpdate(true);  // so a recomputation places the split distances again
    }
    // The layers are read-only to callers; the test marks the first so a recomputation shows.
    const_cast<pipeline::CSMLayerInfo&>(layers->getLayers()[0]).setSplitCameraFar(-1.F);
    ppl->update(c.cam);
    // A recomputed split distance is not negative, so -1 remaining means that update() left the
    // layers alone. The value is printed on failure.
    EXPECT_EQ(farOfFirstLayer() != -1.F, c.updates) << farOfFirstLayer();
  }
  // The scene lives until TearDown, while the lights are held by local pointers that end with this
  // test, so the main light is taken off first.
  renderScene->setMainLight(nullptr);
}

}  // namespace native_builtin_passes_test
}  // namespace
}  // namespace render
}  // namespace qn
