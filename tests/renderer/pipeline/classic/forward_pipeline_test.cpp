// The forward pipeline on the recording back end: a frame of opaque, instanced, transparent, additive-light
// and planar-shadow objects with a 2D batch and a profiler drawn in the stage's order; load and clear
// operations per clear flags; HDR and shading-scale targets; two cameras in one submission; the shadow
// flow (cascades, atlas tiles, spot lights, resizes, clears) and the reflection-probe flow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <map>

#include "QueueRig.h"
#include "RecordingDevice.h"
#include "support/LogCapture.h"
#include "core/assets/RenderTexture.h"
#include "renderer/frame-graph/FrameGraph.h"
#include "renderer/gfx-base/GFXFramebuffer.h"
#include "renderer/gfx-base/GFXTexture.h"
#include "renderer/pipeline/Define.h"
#include "renderer/pipeline/InstancedBuffer.h"
#include "renderer/pipeline/PipelineUBO.h"
#include "renderer/pipeline/ProfilerOverlay.h"
#include "renderer/pipeline/RenderFlow.h"
#include "renderer/pipeline/RenderQueue.h"
#include "renderer/pipeline/RenderStage.h"
#include "renderer/pipeline/forward/ForwardFlow.h"
#include "renderer/pipeline/forward/ForwardPipeline.h"
#include "renderer/pipeline/forward/AdditiveLightQueue.h"
#include "renderer/pipeline/forward/ForwardStage.h"
#include "renderer/pipeline/forward/PlanarShadowQueue.h"
#include "renderer/pipeline/reflection-probe/ReflectionProbeFlow.h"
#include "renderer/pipeline/shadow/ShadowCasterQueue.h"
#include "renderer/pipeline/shadow/CSMLayers.h"
#include "renderer/pipeline/shadow/ShadowFlow.h"
#include "renderer/pipeline/shadow/ShadowStage.h"
#include "scene/DirectionalLight.h"
#include "scene/DrawBatch2D.h"
#include "scene/ReflectionProbe.h"
#include "scene/ReflectionProbeManager.h"
#include "scene/Shadow.h"
#include "scene/SubModel.h"

namespace qn {
namespace {

namespace fg = framegraph;

// Fixture that swaps the base rig's pipeline for a ForwardPipeline of its own and judges it by the
// text lines the recording device logs. A test builds a scene, renders through frame(), then reads
// passes, draws and binds back with the string helpers below. Objects are told apart by the labels
// the log prints for them.
class ForwardPipelineTest : public test::QueueTestBase {
 protected:
  bool withPipeline() const override { return false; }
  // Reads two fixture fields, so a derived fixture that needs other capabilities has to assign
  // them before it calls the base SetUp, as FlippedShadowMapTest and SingleLevelShadowTest do.
  // Assigned later, they would miss the device being set up.
  gfx::DeviceCaps caps() const override {
    gfx::DeviceCaps c = test::RootRig::defaultCaps();
    c.maxFragmentUniformVectors = fragmentVectors;
    c.screenSpaceSignY = screenSignY;
    return c;
  }
  void SetUp() override {
    QueueTestBase::SetUp();
    fwd = new pipeline::ForwardPipeline();
    fwd->initialize({});
    ASSERT_TRUE(rig->root->setRenderPipeline(fwd.get()));
    // With 7 both the colour and the depth attachment are cleared, as the table in
    // LoadOperationsFollowTheClearFlags expects. Tests about load operations set their own flags.
    camera->setClearFlag(7);
    camera->setClearColor(gfx::Color{0.1F, 0.2F, 0.3F, 1.F});
    camera->setVisibility(0xFFFFFFFFU);
  }
  // Undoes the links between pipeline, scene and test objects before the base class lets the
  // models go: batches first, then what the pipeline refers to, then what is registered in the
  // scene. New tests that register further kinds of object should unhook them here, ahead of the
  // base call.
  void releaseModels() override {
    for (auto& b : batches) b->clear();
    batches.clear();
    if (fwd) {
      fwd->setProfiler(nullptr);
      data()->clearRenderObjects();
      data()->clearValidPunctualLights();
      data()->getShadows()->enabled = false;
      data()->getShadows()->setMaterial(nullptr);
    }
    if (scene != nullptr) {
      for (auto& m : models) {
        // Some models are made with model() and not put in the scene, such as the profiler or the
        // holder of a batch's descriptor set. The check keeps removeModel away from those.
        if (m->getScene() == scene) scene->removeModel(m.get());
      }
      if (sun) {
        // Reverses both registrations made by addSun(): the scene's main light and its list of
        // directional lights.
        scene->unsetMainLight(sun.get());
        scene->removeDirectionalLight(sun.get());
      }
      scene->removeSphereLights();
      scene->removeSpotLights();
    }
    sun = nullptr;
    probeCameras.clear();
    renderTextures.clear();
    QueueTestBase::releaseModels();
  }
  // The root keeps the pipeline until it goes with the rig.
  void releaseAll() override {
    QueueTestBase::releaseAll();
    fwd = nullptr;
  }
  pipeline::PipelineSceneData* data() const { return fwd->getPipelineSceneData(); }
  pipeline::ForwardStage* stage() const {
    // The cast is unchecked, so whatever stage answers to this name must be a ForwardStage. A null
    // result passes through the cast unchanged, and DefaultFlowsAndMacros asserts that it is not
    // null.
    return static_cast<pipeline::ForwardStage*>(fwd->getRenderstageByName("ForwardStage"));
  }
  // Makes a model and registers it in the scene, so that culling can find it. Use model() alone
  // for one that must not be drawn as a scene object.
  scene::Model* addModel(Material* mat, const Vec3& at) {
    scene::Model* m = model({mat}, at);
    scene->addModel(m);
    return m;
  }
  void addSun() {
    sun = new scene::DirectionalLight();
    sunNode = new Node("sun");
    sunNode->setWorldRotationFromEuler(-90.F, 0.F, 0.F);
    sun->initialize();
    sun->setNode(sunNode.get());
    scene->addDirectionalLight(sun.get());
    scene->setMainLight(sun.get());
  }
  // Command-buffer lines of one frame of the given cameras.
  std::vector<std::string> frame(const std::vector<scene::Camera*>& cameras) {
    // Cameras and scene are brought up to date before the log is emptied, so the lines returned
    // come from render() alone. They still include the device's own lines; cbLines() picks out
    // those of the command buffers.
    for (auto* c : cameras) c->update(true);
    scene->update(1);
    device->log()->clear();
    fwd->render(cameras);
    return device->log()->lines();
  }
  static std::vector<std::string> cbLines(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) {
      // Keeps lines that start with "cb" and cuts everything up to the first dot, so "cb1.draw(3)"
      // becomes "draw(3)". Which command buffer recorded a line is lost, but the order in the log
      // stays.
      if (l.rfind("cb", 0) == 0) out.push_back(l.substr(l.find('.') + 1));
    }
    return out;
  }
  // For each draw between the n-th beginRenderPass and its end: the local set bound last.
  static std::vector<std::string> drawsInPass(const std::vector<std::string>& cb, size_t n) {
    std::vector<std::string> out;
    size_t seen = 0;
    bool inside = false;
    std::string local;
    for (const auto& l : cb) {
      // The index counts from zero: the old value of seen is compared, then raised. For n = 1 the
      // first begin gives 0 == 1, false, and the second 1 == 1, true. An n past the last pass
      // yields an empty list, the same as a pass without draws, so tests check the number of
      // passes as well.
      if (l.rfind("beginRenderPass(", 0) == 0) inside = seen++ == n;
      if (!inside) continue;
      if (l.rfind("endRenderPass", 0) == 0) break;
      // Set 2 is the local set. The prefix is 20 characters long, so the text from there to the
      // next comma is the label: "bindDescriptorSet(2,ds7,..." gives "ds7". It holds for later
      // draws until another bind replaces it; a draw before the first such bind in the pass is
      // reported as an empty string.
      if (l.rfind("bindDescriptorSet(2,", 0) == 0) local = l.substr(20, l.find(',', 20) - 20);
      if (l.rfind("draw(", 0) == 0) out.push_back(local);
    }
    return out;
  }
  // Looks at the first sub-model only, which is enough for the single-material models used here.
  // The result can be compared directly with the entries of drawsInPass().
  static std::string dsOf(const scene::Model* m) { return test::labelOf(m->getSubModels()[0]->getDescriptorSet()); }
  // Matches at the start of a line, so a short prefix also catches longer calls: "end" counts the
  // "endRenderPass" lines too.
  static size_t countPrefix(const std::vector<std::string>& lines, const std::string& p) {
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(p, 0) == 0; }));
  }
  // The forward pass the stage adds for the camera, before the graph is compiled.
  const fg::PassNode* addForwardPass() {
    // Calls the stage directly, so the pass is recorded in the frame graph but not run. The first
    // node of that name is returned, hence callers reset the graph before asking again; otherwise
    // they would get the pass of the earlier settings. The pointer must not be used after that
    // reset.
    stage()->render(camera.get());
    for (const auto& node : fwd->getFrameGraph().getPassNodes()) {
      if (std::string(node->getName().str) == "forwardPass") return node.get();
    }
    return nullptr;
  }
  gfx::TextureInfo textureDesc(const char* name) {
    for (const auto& r : fwd->getFrameGraph().getVirtualResources()) {
      // The graph holds resources of several types behind one base class; the cast gives null for
      // those that are not textures, and they are passed over.
      auto* entry = dynamic_cast<fg::ResourceEntry<fg::Texture>*>(r.get());
      if (entry != nullptr && std::string(entry->getName().str) == name) return entry->getDesc();
    }
    // Records a failure and returns a default description, so the caller's comparisons fail too
    // instead of the test crashing.
    ADD_FAILURE() << "no resource " << name;
    return {};
  }

  // Large enough for cascaded shadow maps to be reported as supported; SingleLevelShadowTest
  // lowers it to 98, where they are not.
  uint32_t fragmentVectors{1024};
  float screenSignY{1.F};
  IntrusivePtr<pipeline::ForwardPipeline> fwd;
  IntrusivePtr<scene::DirectionalLight> sun;
  IntrusivePtr<Node> sunNode;
  std::vector<IntrusivePtr<scene::DrawBatch2D>> batches;
  // References held for the whole test, because the probes are handed plain pointers to these
  // cameras.
  std::vector<IntrusivePtr<scene::Camera>> probeCameras;
  std::vector<IntrusivePtr<RenderTexture>> renderTextures;
};

// Initialising with no flows makes the pipeline build its default set, in the order the frame
// needs: shadow maps and probe textures first, the forward flow that can sample them last.
TEST_F(ForwardPipelineTest, DefaultFlowsAndMacros) {
  const auto& flows = fwd->getFlows();
  ASSERT_EQ(flows.size(), 3U);
  EXPECT_EQ(flows[0]->getName(), "ShadowFlow");
  EXPECT_EQ(flows[1]->getName(), "ReflectionProbeFlow");
  EXPECT_EQ(flows[2]->getName(), "ForwardFlow");
  ASSERT_NE(stage(), nullptr);
  // One queue for opaque and one for transparent objects.
  // StageDescribedWithOneQueueDrawsOnlyThatOne shows what is left out when a stage has a single
  // queue.
  EXPECT_EQ(stage()->getRenderQueues().size(), 2U);
  const MacroRecord& macros = fwd->getMacros();
  EXPECT_EQ(macros.at("QN_PIPELINE_TYPE"), MacroValue(0));
  EXPECT_EQ(macros.at("QN_USE_DEBUG_VIEW"), MacroValue(0));
  EXPECT_EQ(macros.at("QN_SUPPORT_CASCADED_SHADOW_MAP"), MacroValue(true));
  EXPECT_TRUE(data()->getCSMSupported());
  EXPECT_EQ(fwd->getCommandBuffers().size(), 1U);
  EXPECT_EQ(fwd->getQueryPools().size(), 1U);
  EXPECT_EQ(fwd->getWidth(), 64U);

  // Script-given flows are kept as they are.
  IntrusivePtr<pipeline::ForwardPipeline> own(new pipeline::ForwardPipeline());
  IntrusivePtr<pipeline::ForwardFlow> only(new pipeline::ForwardFlow());
  own->initialize({0, {IntrusivePtr<pipeline::RenderFlow>(only.get())}});
  EXPECT_EQ(own->getFlows().size(), 1U);
}

// The macro may arrive as a string from outside; activation must overwrite it with the number 0.
// The second half checks that destroy() empties the pipeline's lists without taking the device's
// command buffer along.
TEST_F(ForwardPipelineTest, ActivationReplacesAStringPipelineType) {
  IntrusivePtr<pipeline::ForwardPipeline> other(new pipeline::ForwardPipeline());
  other->initialize({});
  other->getMacros()["QN_PIPELINE_TYPE"] = std::string("deferred");
  ASSERT_TRUE(other->activate(rig->root->getMainWindow()->getSwapchain()));
  EXPECT_EQ(other->getMacros().at("QN_PIPELINE_TYPE"), MacroValue(0));
  other->destroy();
  EXPECT_TRUE(other->getCommandBuffers().empty());
  EXPECT_TRUE(other->getQueryPools().empty());
  EXPECT_NE(device->getCommandBuffer(), nullptr) << "the device keeps its command buffer";
}

// Puts one object of each kind in a single frame and compares the whole list of draws, so a kind
// that is missing, drawn twice or out of order fails the test.
TEST_F(ForwardPipelineTest, FrameDrawsEveryKindInTheStagesOrder) {
  Material* lit = material("forward-add");
  scene::Model* opaque = addModel(lit, Vec3(0.F, 0.F, 0.F));
  scene::Model* inst = addModel(material("unused", true), Vec3(3.F, 0.F, 0.F));
  scene::Model* transparent = addModel(material("unused", false, true), Vec3(-3.F, 0.F, 0.F));
  // Makes this model the one planar-shadow caster; together with its own draw and the draw for the
  // sphere light, its descriptor set appears three times in the expected list.
  opaque->setCastShadow(true);
  // Planar shadows under a sun, one sphere light reaching the opaque model.
  addSun();
  scene::Shadows* shadows = data()->getShadows();
  shadows->enabled = true;
  // Type 0 selects planar shadows, which are drawn inside the forward pass. ShadowMapTest uses
  // type 1, which renders into maps.
  shadows->type = 0;
  shadows->normal = Vec3(0.F, 1.F, 0.F);
  shadows->matLight = Mat4();
  shadows->setMaterial(material("default"));
  scene->addSphereLight(light<scene::SphereLight>(Vec3(0.5F, 0.F, 0.F), 3.F));
  // A 2D batch of its own material and a profiler model.
  IntrusivePtr<scene::DrawBatch2D> batch(new scene::DrawBatch2D());
  batch->setInputAssembler(opaque->getSubModels()[0]->getInputAssembler());
  // Not added to the scene: it only lends its descriptor set to the batch, which gives the batch's
  // draw a label of its own.
  scene::Model* uiHolder = model({material("ui")}, Vec3(0.F, 0.F, -100.F));
  batch->setDescriptorSet(uiHolder->getSubModels()[0]->getDescriptorSet());
  batch->setVisFlags(1);
  // Here materials.back() is the "ui" material, since the line making uiHolder created it last. A
  // material made between the two lines would change what the batch draws with.
  batch->fillPass(materials.back().get(), nullptr, 0);
  batches.push_back(batch);
  scene->addBatch(batch.get());
  IntrusivePtr<scene::DrawBatch2D> hidden(new scene::DrawBatch2D());
  hidden->setInputAssembler(opaque->getSubModels()[0]->getInputAssembler());
  // Bit 27 is the one bit taken out of the camera's visibility below, so this batch is culled
  // while the one with flag 1 stays visible. Its draw would otherwise show up as an extra entry.
  hidden->setVisFlags(1U << 27);
  hidden->fillPass(materials.back().get(), nullptr, 0);
  batches.push_back(hidden);
  scene->addBatch(hidden.get());
  camera->setVisibility(~(1U << 27));
  scene::Model* profiler = model({material("profiler")}, Vec3(0.F, 0.F, -100.F));
  fwd->setProfiler(profiler);

  const auto cb = cbLines(frame({camera.get()}));
  ASSERT_EQ(countPrefix(cb, "beginRenderPass("), 1U) << "planar shadows render no shadow map";
  const auto draws = drawsInPass(cb, 0);
  // An instanced model is drawn with the descriptor set kept in its instanced buffer and not with
  // the sub-model's, so dsOf() would give the wrong label. It is read after the frame, when the
  // buffer holds an instance.
  const std::string instDS = test::labelOf(
      inst->getSubModels()[0]->getPass(0)->getInstancedBuffer(0)->getInstances()[0].descriptorSet);
  const std::string uiDS = dsOf(uiHolder);
  // Opaque, instanced, the additive light's pass, the planar shadow, transparent, the batch's default
  // passes (the other phase skipped), then the profiler.
  const std::vector<std::string> expected{dsOf(opaque),      instDS, dsOf(opaque),  dsOf(opaque),
                                          dsOf(transparent), uiDS,   dsOf(profiler)};
  EXPECT_EQ(draws, expected);
  EXPECT_EQ(stage()->getPlanarShadowQueue()->getCastModels().size(), 1U);
  EXPECT_EQ(stage()->getAdditiveLightQueue()->getLightPasses().size(), 1U);
  const auto viewportAt = std::find_if(cb.begin(), cb.end(), [](const std::string& l) { return l.rfind("setViewport(", 0) == 0; });
  EXPECT_NE(viewportAt, cb.end()) << "the profiler sets the window's viewport";
  // One command buffer for the frame, submitted once.
  EXPECT_EQ(countPrefix(cb, "begin("), 1U);
  // The prefix "end" matches both the command buffer's end and the end of each render pass. With
  // one pass that makes 2 = 1 + 1.
  EXPECT_EQ(countPrefix(cb, "end"), 1U + countPrefix(cb, "endRenderPass"));
  const auto lines = device->log()->lines();
  EXPECT_EQ(countPrefix(lines, "device.flushCommands("), 1U);
  size_t submits = 0;
  // The search is for the call anywhere in the line, as the label of the submitting queue comes
  // before it; each match adds 1.
  for (const auto& l : lines) submits += l.find(".submit(") != std::string::npos;
  EXPECT_EQ(submits, 1U);

  // Without render objects the batches and the profiler are still drawn.
  for (auto& m : models) m->setEnabled(m.get() == profiler);
  const auto empty = drawsInPass(cbLines(frame({camera.get()})), 0);
  // The batch still draws although uiHolder is disabled too, because it borrows only that model's
  // descriptor set.
  EXPECT_EQ(empty, (std::vector<std::string>{uiDS, dsOf(profiler)}));
  // The profiler draws only for the last on-screen camera: a camera the list does not end with gets none.
  EXPECT_EQ(pipeline::getProfilerCamera(), camera.get());
}

// Checks the load operations on the pass description itself, without running a frame.
TEST_F(ForwardPipelineTest, LoadOperationsFollowTheClearFlags) {
  struct Case {
    uint32_t flags;
    gfx::LoadOp color;
    gfx::LoadOp depth;
  };
  // Bit 1 clears colour. Bit 8 discards it, but only where bit 1 is not set: 14 gives DISCARD, 9
  // gives CLEAR. Depth is cleared in the rows that hold both 2 and 4 (6, 7 and 14); 2 alone leaves
  // it loaded.
  const Case cases[] = {
      {1, gfx::LoadOp::CLEAR, gfx::LoadOp::LOAD},    {6, gfx::LoadOp::LOAD, gfx::LoadOp::CLEAR},
      {14, gfx::LoadOp::DISCARD, gfx::LoadOp::CLEAR}, {2, gfx::LoadOp::LOAD, gfx::LoadOp::LOAD},
      {7, gfx::LoadOp::CLEAR, gfx::LoadOp::CLEAR},   {9, gfx::LoadOp::CLEAR, gfx::LoadOp::LOAD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    camera->setClearFlag(c.flags);
    const fg::PassNode* pass = addForwardPass();
    ASSERT_NE(pass, nullptr);
    ASSERT_EQ(pass->getAttachments().size(), 2U);
    // The stage adds colour first and depth second; the indices rely on that order.
    EXPECT_EQ(pass->getAttachments()[0].desc.loadOp, c.color);
    EXPECT_EQ(pass->getAttachments()[1].desc.loadOp, c.depth);
    EXPECT_EQ(pass->getInsertPoint(), 100U);
    // Without the reset the next round would find this round's pass first and compare the old
    // flags.
    fwd->getFrameGraph().reset();
  }
}

TEST_F(ForwardPipelineTest, TargetsFollowHdrAndTheShadingScale) {
  struct Case {
    bool hdr;
    float scale;
    gfx::Format format;
    uint32_t w, h;
    gfx::TextureUsage usage;
  };
  // The window is 64 by 48, so a scale of 0.5 gives 32 by 24. HDR changes the colour format only.
  // The scaled row also expects TRANSFER_SRC, the usage a texture needs to be the source of a copy
  // or blit.
  const Case cases[] = {
      {true, 1.F, gfx::Format::RGBA16F, 64, 48, gfx::TextureUsageBit::COLOR_ATTACHMENT},
      {false, 1.F, gfx::Format::RGBA8, 64, 48, gfx::TextureUsageBit::COLOR_ATTACHMENT},
      {false, 0.5F, gfx::Format::RGBA8, 32, 24,
       gfx::TextureUsageBit::COLOR_ATTACHMENT | gfx::TextureUsageBit::TRANSFER_SRC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    data()->setHDR(c.hdr);
    fwd->setShadingScale(c.scale);
    ASSERT_NE(addForwardPass(), nullptr);
    const gfx::TextureInfo color = textureDesc("outputTexture");
    const gfx::TextureInfo depth = textureDesc("depthTexture");
    EXPECT_EQ(color.format, c.format);
    EXPECT_EQ(color.usage, c.usage);
    EXPECT_EQ(std::make_pair(color.width, color.height), std::make_pair(c.w, c.h));
    EXPECT_EQ(std::make_pair(depth.width, depth.height), std::make_pair(c.w, c.h));
    EXPECT_EQ(depth.format, gfx::Format::DEPTH_STENCIL);
    fwd->getFrameGraph().reset();
  }
  fwd->setShadingScale(1.F);
}

TEST_F(ForwardPipelineTest, AShadingScaleThatSizesNoTargetIsRefused) {
  // A scale other than the usual 1 lets the test tell "the old value stays" from "reset to the
  // default".
  fwd->setShadingScale(0.5F);
  // NaN compares false with everything, so a check that rejects "at most 0 or above 4" would let
  // it through; the range has to be tested by what is accepted. 4.5 lies just above the limit, and
  // 4 itself is accepted at the end of the test.
  const float refused[] = {0.F, -1.F, std::nanf(""), 1e9F, std::numeric_limits<float>::infinity(), 4.5F};
  for (float scale : refused) {
    SCOPED_TRACE(scale);
    // A new capture for each value, so that every refusal has to log its own message and cannot
    // pass on an earlier one.
    qn::test::LogCapture log;
    fwd->setShadingScale(scale);
    EXPECT_EQ(fwd->getShadingScale(), 0.5F) << "the old scale stays";
    EXPECT_TRUE(log.contains("refused: it must be a number above 0 and at most 4 (the scale stays 0.5)"));
    // The frame's targets keep the size of the scale in force.
    ASSERT_NE(addForwardPass(), nullptr);
    const gfx::TextureInfo color = textureDesc("outputTexture");
    EXPECT_EQ(std::make_pair(color.width, color.height), std::make_pair(32U, 24U));
    fwd->getFrameGraph().reset();
  }
  fwd->setShadingScale(4.F);
  EXPECT_EQ(fwd->getShadingScale(), 4.F) << "the largest scale taken";
  fwd->setShadingScale(1.F);
}

// A camera with culling off draws from the render objects the camera before it left in the scene
// data. The order of the camera list therefore matters: the culling camera has to come first.
TEST_F(ForwardPipelineTest, SecondCameraWithoutCullingDrawsTheFirstCamerasObjects) {
  scene::Model* m = addModel(material("unused"), Vec3());
  IntrusivePtr<scene::Camera> second(rig->root->createCamera());
  scene::ICameraInfo info;
  info.projection = scene::CameraProjection::PERSPECTIVE;
  info.name = "second";
  info.node = new Node("second");
  info.window = rig->root->getMainWindow();
  second->initialize(info);
  second->attachToScene(scene);
  // Looking away from everything: with culling it would see nothing.
  second->getNode()->setWorldPosition(Vec3(0.F, 0.F, -500.F));
  // Leaves the list of the first camera in place. Both passes are then expected to draw the same
  // descriptor set, even though this camera stands 500 units off.
  second->setCullingEnable(false);
  second->setClearFlag(7);
  const auto cb = cbLines(frame({camera.get(), second.get()}));
  ASSERT_EQ(countPrefix(cb, "beginRenderPass("), 2U) << "one forward pass per camera, none executed twice";
  EXPECT_EQ(drawsInPass(cb, 0), std::vector<std::string>{dsOf(m)});
  EXPECT_EQ(drawsInPass(cb, 1), std::vector<std::string>{dsOf(m)});
  // Each camera binds its own camera block.
  const uint32_t stride = fwd->getPipelineUBO()->getAlignedCameraBlockSize();
  std::vector<std::string> globals;
  for (const auto& l : cb) {
    if (l.rfind("bindDescriptorSet(0,", 0) == 0) globals.push_back(l);
  }
  ASSERT_FALSE(globals.empty());
  // Both cameras' blocks lie in one buffer, each at a multiple of the aligned block size. The
  // first bind of set 0 belongs to camera 0, offset 0, and the last to camera 1, offset one
  // stride.
  EXPECT_NE(globals.front().find("offsets=[0]"), std::string::npos) << globals.front();
  EXPECT_NE(globals.back().find("offsets=[" + std::to_string(stride) + "]"), std::string::npos) << globals.back();
  EXPECT_EQ(countPrefix(cb, "begin("), 1U);
  // The camera is held by a local reference, so it leaves the scene before that reference goes.
  second->detachFromScene();
}

TEST_F(ForwardPipelineTest, StageDescribedWithOneQueueDrawsOnlyThatOne) {
  scene::Model* opaque = addModel(material("unused"), Vec3(1.F, 0.F, 0.F));
  addModel(material("unused", false, true), Vec3(-1.F, 0.F, 0.F));
  IntrusivePtr<pipeline::ForwardStage> oneQueue(new pipeline::ForwardStage());
  // The queue description says "not transparent" and names the "default" phase, so only opaque
  // passes are collected and the transparent model has no queue to go into.
  oneQueue->initialize({"ForwardStage", 10, 0, {IntrusivePtr<pipeline::RenderQueueDesc>(new pipeline::RenderQueueDesc(false, 0, {"default"}))}});
  IntrusivePtr<pipeline::ForwardFlow> flow(new pipeline::ForwardFlow());
  flow->initialize({"ForwardFlow", 1, 0, {IntrusivePtr<pipeline::RenderStage>(oneQueue.get())}});
  IntrusivePtr<pipeline::ForwardPipeline> custom(new pipeline::ForwardPipeline());
  custom->initialize({0, {IntrusivePtr<pipeline::RenderFlow>(flow.get())}});
  // This pipeline is activated beside the root's and not set on it. That is why the test updates
  // and renders by hand: frame() would draw with fwd.
  ASSERT_TRUE(custom->activate(rig->root->getMainWindow()->getSwapchain()));
  ASSERT_EQ(oneQueue->getRenderQueues().size(), 1U);
  camera->update(true);
  scene->update(1);
  device->log()->clear();
  custom->render({camera.get()});
  EXPECT_EQ(drawsInPass(cbLines(device->log()->lines()), 0), std::vector<std::string>{dsOf(opaque)});
  // The fixture tears down only fwd, so a pipeline a test activates itself must be destroyed here.
  custom->destroy();
}

// With no camera nothing at all reaches the device: no begin, no flush and no submit.
TEST_F(ForwardPipelineTest, EmptyCameraListSkipsTheFrame) {
  device->log()->clear();
  fwd->render({});
  EXPECT_TRUE(device->log()->lines().empty());
}

// Adds a sun that casts shadows into a 2048 by 2048 map. Tests find a light's passes by asking
// fbOf() for its framebuffer's label after a frame and giving that to areasOn().
class ShadowMapTest : public ForwardPipelineTest {
 protected:
  void SetUp() override {
    ForwardPipelineTest::SetUp();
    addSun();
    sun->setShadowEnabled(true);
    sun->setShadowDistance(50.F);
    shadows = data()->getShadows();
    shadows->enabled = true;
    shadows->type = 1;
    shadows->size = Vec2(2048.F, 2048.F);
  }
  // Render areas of the beginRenderPass lines on this framebuffer.
  static std::vector<std::string> areasOn(const std::vector<std::string>& cb, const std::string& fb) {
    std::vector<std::string> out;
    for (const auto& l : cb) {
      // The commas around the label make the match exact, so that "fb1" does not also find "fb12".
      if (l.rfind("beginRenderPass(", 0) != 0 || l.find("," + fb + ",") == std::string::npos) continue;
      const size_t at = l.find("rect(");
      // Cuts from "rect(" up to and including the closing bracket, which is the reason for the +
      // 1.
      out.push_back(l.substr(at, l.find(')', at) - at + 1));
    }
    return out;
  }
  std::string fbOf(const scene::Light* l) const {
    const auto& map = data()->getShadowFramebufferMap();
    auto it = map.find(l);
    // A light without an entry gives "none" rather than an exception, so tests can also assert
    // that no framebuffer was made.
    return it == map.end() ? "none" : test::labelOf(it->second.get());
  }
  scene::Shadows* shadows{nullptr};
};

TEST_F(ShadowMapTest, CascadesRenderOneAtlasTileEachBeforeTheForwardPass) {
  scene::Model* caster = addModel(material("shadow-caster"), Vec3(0.F, 0.F, 0.F));
  caster->setCastShadow(true);
  sun->setCSMLevel(4);
  const auto cb = cbLines(frame({camera.get()}));
  const std::string fb = fbOf(sun.get());
  ASSERT_NE(fb, "none");
  // Four cascades share the map as two by two tiles of 2048 / 2 = 1024. The column is the cascade
  // index modulo 2 and the row is index / 2, counted from the far end here: cascades 0 and 1 start
  // at y = 1024, cascades 2 and 3 at y = 0.
  EXPECT_EQ(areasOn(cb, fb), (std::vector<std::string>{"rect(0,1024,1024,1024)", "rect(1024,1024,1024,1024)",
                                                       "rect(0,0,1024,1024)", "rect(1024,0,1024,1024)"}));
  // Shadow passes come before the forward pass, which is last.
  size_t begins = countPrefix(cb, "beginRenderPass(");
  // Four cascade passes and one forward pass.
  ASSERT_EQ(begins, 5U);
  const auto last = std::find_if(cb.rbegin(), cb.rend(), [](const std::string& l) { return l.rfind("beginRenderPass(", 0) == 0; });
  EXPECT_EQ(last->find("," + fb + ","), std::string::npos) << "the forward pass renders last";
  // The caster draws with its shadow-caster pass in the cascade it falls into (20 units away).
  size_t casterDraws = 0;
  // Passes 0 to 3 are the cascades. Their draws are summed and compared with "at least 1", because
  // a caster can reach into more than one cascade.
  for (size_t n = 0; n < 4; ++n) casterDraws += drawsInPass(cb, n).size();
  EXPECT_GE(casterDraws, 1U);
  EXPECT_TRUE(drawsInPass(cb, 0).empty()) << "cascade 0 ends a few units from the camera";

  // A level above the four-entry table renders four tiles, never a fifth.
  sun->setCSMLevel(9);
  EXPECT_EQ(areasOn(cbLines(frame({camera.get()})), fb).size(), 4U);
}

// Sets the sign before the base SetUp, since caps() is what carries it to the device.
class FlippedShadowMapTest : public ShadowMapTest {
 protected:
  void SetUp() override {
    screenSignY = -1.F;
    ShadowMapTest::SetUp();
  }
};

TEST_F(FlippedShadowMapTest, AtlasRowsFollowTheScreenSpaceYSign) {
  scene::Model* caster = addModel(material("shadow-caster"), Vec3());
  caster->setCastShadow(true);
  sun->setCSMLevel(4);
  const auto cb = cbLines(frame({camera.get()}));
  // The same four tiles with the rows swapped: cascades 0 and 1 now start at y = 0. The columns do
  // not change.
  EXPECT_EQ(areasOn(cb, fbOf(sun.get())), (std::vector<std::string>{"rect(0,0,1024,1024)", "rect(1024,0,1024,1024)",
                                                                    "rect(0,1024,1024,1024)", "rect(1024,1024,1024,1024)"}));
}

class SingleLevelShadowTest : public ShadowMapTest {
 protected:
  void SetUp() override {
    // Too few uniform vectors for cascades, so the pipeline reports the cascade macro as false. As
    // with the sign, it must be set before the base SetUp.
    fragmentVectors = 98;
    ShadowMapTest::SetUp();
  }
};

TEST_F(SingleLevelShadowTest, FewUniformVectorsRenderTheWholeMapOnce) {
  EXPECT_EQ(fwd->getMacros().at("QN_SUPPORT_CASCADED_SHADOW_MAP"), MacroValue(false));
  scene::Model* caster = addModel(material("shadow-caster"), Vec3());
  caster->setCastShadow(true);
  sun->setCSMLevel(4);
  const auto cb = cbLines(frame({camera.get()}));
  // The sun still asks for four levels, but without support one pass covers the full map instead
  // of four tiles.
  EXPECT_EQ(areasOn(cb, fbOf(sun.get())), std::vector<std::string>{"rect(0,0,2048,2048)"});

}

TEST_F(ShadowMapTest, SpotLightsGetFramebuffersAndMapsFollowTheSize) {
  scene::Model* caster = addModel(material("shadow-caster"), Vec3());
  caster->setCastShadow(true);
  sun->setCSMLevel(1);
  auto* spot = light<scene::SpotLight>(Vec3(0.F, 0.F, 4.F), 20.F);
  spot->setShadowEnabled(true);
  spot->update();
  // The same spot light without shadows enabled, as the counterpart: it must appear neither in the
  // framebuffer map nor in the flow's valid lights.
  auto* dark = light<scene::SpotLight>(Vec3(0.F, 0.F, 4.F), 20.F);
  scene->addSpotLight(spot);
  scene->addSpotLight(dark);
  auto cb = cbLines(frame({camera.get()}));
  EXPECT_EQ(areasOn(cb, fbOf(spot)), std::vector<std::string>{"rect(0,0,2048,2048)"});
  EXPECT_EQ(fbOf(dark), "none") << "a spot light without shadows gets no framebuffer";
  auto* flow = static_cast<pipeline::ShadowFlow*>(fwd->getFlows()[0].get());
  // The list holds the spot light alone; the sun is the main light and is handled apart from it.
  EXPECT_EQ(flow->getValidLights(), std::vector<const scene::Light*>{spot});
  // Two lights with shadow maps, the sun and the spot, with two textures each.
  ASSERT_EQ(flow->getUsedTextures().size(), 4U);
  // Copies the references and not just the addresses. The old textures stay alive, so a new one
  // cannot be given an old address, and the pointer comparison further down is reliable.
  const std::vector<IntrusivePtr<gfx::Texture>> before = flow->getUsedTextures();
  for (const auto& t : before) EXPECT_EQ(t->getWidth(), 2048U);

  // A new size marks the map dirty: both textures of every light are remade at it.
  shadows->size = Vec2(512.F, 512.F);
  shadows->shadowMapDirty = true;
  cb = cbLines(frame({camera.get()}));
  // The flow lowers the flag once it has remade the maps; left raised, it would ask for new
  // textures again in the next frame.
  EXPECT_FALSE(shadows->shadowMapDirty);
  ASSERT_EQ(flow->getUsedTextures().size(), 4U);
  for (const auto& t : flow->getUsedTextures()) {
    EXPECT_EQ(t->getWidth(), 512U);
    EXPECT_EQ(std::find(before.begin(), before.end(), t), before.end()) << "a texture of the old size is kept";
  }
  EXPECT_EQ(areasOn(cb, fbOf(spot)), std::vector<std::string>{"rect(0,0,512,512)"});
  auto* fb = data()->getShadowFramebufferMap().at(spot).get();
  // The framebuffer has to be remade along with the textures, or it would go on rendering into
  // those of the old size.
  EXPECT_EQ(fb->getColorTextures()[0]->getWidth(), 512U);
}

// Shadow flows share their render passes by description. One going (a replaced pipeline destroyed) empties
// the shared table; a flow still in use keeps the pass its shadow framebuffers were made with.
TEST_F(ShadowMapTest, AnotherShadowFlowGoingLeavesThisOnesRenderPass) {
  scene::Model* caster = addModel(material("shadow-caster"), Vec3());
  caster->setCastShadow(true);
  sun->setCSMLevel(1);
  frame({camera.get()});
  auto* flow = static_cast<pipeline::ShadowFlow*>(fwd->getFlows()[0].get());
  gfx::Framebuffer* fb = data()->getShadowFramebufferMap().at(sun.get()).get();
  IntrusivePtr<gfx::RenderPass> pass(fb->getRenderPass());  // kept here so a lost pass is seen, not used
  ASSERT_EQ(flow->getRenderPass(), pass.get());
  // Includes the reference this test holds itself. The count is taken before the second flow
  // exists, so what that flow adds and gives back cancels out below.
  const uint32_t holders = pass->getRefCount();

  IntrusivePtr<pipeline::ShadowFlow> other(new pipeline::ShadowFlow());
  // The same description as the flow in use, so both refer to the same entry in the shared table.
  other->initialize(pipeline::ShadowFlow::getInitializeInfo());
  other->destroy();
  EXPECT_EQ(pipeline::ShadowFlow::cachedRenderPassCount(), 0U);
  EXPECT_EQ(pass->getRefCount(), holders - 1) << "only the shared table let go";
  EXPECT_GE(pass->getRefCount(), 2U) << "the flow in use still holds its pass";
  EXPECT_EQ(flow->getRenderPass(), pass.get());

  // The next frame renders the sun's map with that pass again.
  const auto cb = cbLines(frame({camera.get()}));
  EXPECT_EQ(areasOn(cb, fbOf(sun.get())), std::vector<std::string>{"rect(0,0,2048,2048)"});
  EXPECT_EQ(data()->getShadowFramebufferMap().at(sun.get())->getRenderPass(), pass.get());
}

TEST_F(ShadowMapTest, NothingToCastStillClearsEveryMapOnce) {
  sun->setCSMLevel(4);
  auto cb = cbLines(frame({camera.get()}));
  const std::string sunFb = fbOf(sun.get());
  ASSERT_NE(sunFb, "none") << "created even though nothing casts";
  // One pass even though four levels are set: clearing does not go tile by tile.
  EXPECT_EQ(areasOn(cb, sunFb).size(), 1U) << "the main light's pass only clears";
  EXPECT_TRUE(drawsInPass(cb, 0).empty());
}

TEST_F(ShadowMapTest, SpotMapsAreClearedOnceUntilTheNextRender) {
  // With the main light gone only the spot light's map can be touched, so the passes counted below
  // are not mixed up with the sun's.
  scene->removeDirectionalLight(sun.get());
  scene->unsetMainLight(sun.get());
  ASSERT_EQ(scene->getMainLight(), nullptr);
  auto* spot = light<scene::SpotLight>(Vec3(0.F, 0.F, 4.F), 20.F);
  spot->setShadowEnabled(true);
  spot->update();
  scene->addSpotLight(spot);
  camera->setViewport(Rect(0.F, 0.F, 0.5F, 1.F));
  auto cb = cbLines(frame({camera.get()}));
  const std::string spotFb = fbOf(spot);
  ASSERT_NE(spotFb, "none");
  // The viewport covers the left half, so the area is 0.5 * 2048 = 1024 wide and 1 * 2048 = 2048
  // high.
  EXPECT_EQ(areasOn(cb, spotFb), std::vector<std::string>{"rect(0,0,1024,2048)"}) << "the camera's share of the map";
  // Cleared already: the next empty frame does not clear the spot light's map again.
  cb = cbLines(frame({camera.get()}));
  EXPECT_TRUE(areasOn(cb, spotFb).empty());
}

TEST_F(ShadowMapTest, SpotCastersWithoutANodeAreSkipped) {
  scene::Model* caster = addModel(material("shadow-caster"), Vec3());
  caster->setCastShadow(true);
  IntrusivePtr<scene::Model> loose(new scene::Model());
  loose->initialize();
  // The same material as the caster's, so the model has a shadow-caster pass as well and the
  // missing node is the only thing that keeps it out.
  loose->initSubModel(0, subMesh.get(), materials.back().get());
  loose->setCastShadow(true);
  auto* spot = light<scene::SpotLight>(Vec3(0.F, 0.F, 4.F), 20.F);
  spot->setShadowEnabled(true);
  spot->update();
  auto* layers = data()->getCSMLayers();
  // No frame is rendered here; the cast list is filled by hand. The model without a node goes in
  // first, so gathering has to pass over it and carry on to the caster rather than stop.
  layers->clearCastShadowObjects();
  layers->addCastShadowObject({0.F, loose.get()});
  layers->addCastShadowObject({0.F, caster});
  pipeline::ShadowCasterQueue queue(fwd.get());
  queue.gatherCasters(camera.get(), spot, device->getCommandBuffer(), 0);
  ASSERT_EQ(queue.getSubModels().size(), 1U);
  EXPECT_EQ(queue.getSubModels()[0], caster->getSubModels()[0].get());
  EXPECT_EQ(queue.getPasses()[0], caster->getSubModels()[0]->getPass(1)) << "its shadow-caster pass";
  // Shadows of another type gather nothing.
  shadows->type = 0;
  // The same queue is used again, so this also shows that gathering drops what the call before it
  // collected.
  queue.gatherCasters(camera.get(), spot, device->getCommandBuffer(), 0);
  EXPECT_TRUE(queue.getSubModels().empty());
  queue.destroy();
}

class ReflectionProbeFlowTest : public ForwardPipelineTest {
 protected:
  // Returns a plain pointer; renderTextures keeps the texture alive until releaseModels(). A test
  // may rely on renderTextures.back() being the one made last.
  RenderTexture* target(uint32_t size) {
    IntrusivePtr<RenderTexture> rt(new RenderTexture());
    IRenderTextureCreateInfo info;
    info.name = std::string("probe-target");
    info.width = size;
    info.height = size;
    rt->initialize(info);
    renderTextures.push_back(rt);
    return rt.get();
  }
  scene::Camera* probeCamera(const gfx::Color& clear, uint32_t flags) {
    IntrusivePtr<scene::Camera> c(rig->root->createCamera());
    scene::ICameraInfo info;
    info.projection = scene::CameraProjection::PERSPECTIVE;
    info.name = "probe-camera";
    info.node = new Node("probe-camera");
    info.window = rig->root->getMainWindow();
    c->initialize(info);
    c->setClearColor(clear);
    c->setClearFlag(flags);
    probeCameras.push_back(c);
    return c.get();
  }
  // Turns the render passes into short names in the order they were recorded: "rt" and the index
  // of the render texture whose window framebuffer the pass uses. Passes on other framebuffers,
  // such as the forward pass, are left out.
  std::vector<std::string> probeFramebuffers(const std::vector<std::string>& cb,
                                             const std::vector<IntrusivePtr<RenderTexture>>& rts) {
    std::vector<std::string> out;
    for (const auto& l : cb) {
      if (l.rfind("beginRenderPass(", 0) != 0) continue;
      for (size_t i = 0; i < rts.size(); ++i) {
        const std::string fb = test::labelOf(rts[i]->getWindow()->getFramebuffer());
        if (l.find("," + fb + ",") != std::string::npos) out.push_back("rt" + std::to_string(i));
      }
    }
    return out;
  }
};

// A cube probe (type 0) renders its six faces once and drops its request, while a planar probe
// (type 1) keeps the request and renders in each frame.
TEST_F(ReflectionProbeFlowTest, CubeProbesBakeOnceAndPlanarProbesEveryFrame) {
  addModel(material("unused"), Vec3());
  scene::ReflectionProbe cube(1);
  cube.setProbeType(0);
  cube.setCamera(probeCamera(gfx::Color{0.5F, 0.5F, 0.5F, 1.F}, 7));
  std::vector<IntrusivePtr<RenderTexture>> faces;
  for (int i = 0; i < 6; ++i) faces.emplace_back(target(16));
  cube.setBakedCubeTextures(faces);
  cube.setNeedRender(true);
  scene::ReflectionProbe planar(2);
  planar.setProbeType(1);
  // Flags 6 leave out the colour bit. The clear colour 0.9 is therefore one that must not reach
  // the stage, and it differs from the cube camera's 0.5 so the two can be told apart.
  planar.setCamera(probeCamera(gfx::Color{0.9F, 0.F, 0.F, 1.F}, 6));
  planar.setRealtimePlanarTexture(target(32));
  planar.setNeedRender(true);
  cube.enable();
  planar.enable();

  std::vector<IntrusivePtr<RenderTexture>> all = faces;
  // The planar target was created last, so it is at the back and gets index 6, after the six
  // faces.
  all.emplace_back(renderTextures.back());
  auto cb = cbLines(frame({camera.get()}));
  EXPECT_EQ(probeFramebuffers(cb, all), (std::vector<std::string>{"rt0", "rt1", "rt2", "rt3", "rt4", "rt5", "rt6"}));
  EXPECT_FALSE(cube.needRender());
  EXPECT_TRUE(planar.needRender());
  // The probe passes come before the forward pass.
  const auto last = std::find_if(cb.rbegin(), cb.rend(), [](const std::string& l) { return l.rfind("beginRenderPass(", 0) == 0; });
  EXPECT_EQ(last->find(test::labelOf(faces[0]->getWindow()->getFramebuffer())), std::string::npos);
  // The planar probe camera does not clear colour: the stage's previous colour (the cube camera's) stays.
  std::string planarPass;
  for (const auto& l : cb) {
    if (l.find(test::labelOf(all[6]->getWindow()->getFramebuffer())) != std::string::npos &&
        l.rfind("beginRenderPass(", 0) == 0) {
      planarPass = l;
    }
  }
  // Neither the planar camera's colour (0.9, 0, 0) nor the main camera's (0.1, 0.2, 0.3) contains
  // 0.5, so finding it points to the cube camera's colour.
  EXPECT_NE(planarPass.find("0.5"), std::string::npos) << planarPass;
  // The main camera's uniforms are back in place after the probes.
  const auto& ubo = fwd->getPipelineUBO()->getCameraUBOs();
  const Mat4& view = camera->getMatView();
  // The first 16 floats of the camera block are the view matrix. Rendering a probe writes its own
  // camera there, and the forward pass would draw from the probe's position if the main camera's
  // were not written again.
  EXPECT_EQ(std::vector<float>(ubo.begin(), ubo.begin() + 16), std::vector<float>(view.m, view.m + 16));

  cb = cbLines(frame({camera.get()}));
  EXPECT_EQ(probeFramebuffers(cb, all), std::vector<std::string>{"rt6"}) << "the cube probe is baked once";
  // The probes are local objects, so they are disabled before they go out of scope. The frame that
  // follows also shows that a disabled probe is not rendered, even though the planar one still
  // asks for it.
  cube.disable();
  planar.disable();
  cb = cbLines(frame({camera.get()}));
  EXPECT_TRUE(probeFramebuffers(cb, all).empty());
}

// No baked textures are set, so there is nothing to render into: the only pass is the forward
// pass. The request is dropped all the same, so the probe does not come up again in every later
// frame.
TEST_F(ReflectionProbeFlowTest, CubeProbeWithoutTexturesIsSkippedAndCleared) {
  scene::ReflectionProbe cube(3);
  cube.setCamera(probeCamera(gfx::Color{}, 7));
  cube.setNeedRender(true);
  cube.enable();
  const auto cb = cbLines(frame({camera.get()}));
  EXPECT_EQ(countPrefix(cb, "beginRenderPass("), 1U);
  EXPECT_FALSE(cube.needRender());
  cube.disable();
}

}  // namespace
}  // namespace qn
