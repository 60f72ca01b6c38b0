// A scene of every kind the render graph culls (opaque, blended and instanced models, a model behind the
// camera, one on a layer the camera does not see, one only a second camera sees; spot, sphere and point
// lights; a skybox; a directional light with two cascades), rendered by the root through the threaded
// device agent around the recording back end, for a render graph built by hand each frame: a shadow pass per
// cascade, the main camera's pass with its scene and a queue of one light-culled scene per light, and a
// second camera's pass clearing to the skybox.
//
// The draw queues hold the models a selection written here (a table, from positions, layers, casting and
// the lights' reach) says, in the order the queue rules give; the recorded commands bind, per draw, the
// pipeline state of the classic cache, the material set and the per-object set, with one dynamic offset on
// the light draws; frames after the first create no device object.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "AgentFrameRig.h"
#include "renderer/gfx-base/GFXBarrier.h"
#include "renderer/gfx-base/GFXFramebuffer.h"
#include "renderer/gfx-base/GFXRenderPass.h"
#include "geometry/Frustum.h"
#include "renderer/pipeline/shadow/CSMLayers.h"
#include "support/LogCapture.h"

namespace qn {
namespace render {
namespace {

using namespace ::qn::test;

class RenderGraphThroughTheAgent : public AgentFrameRig {};

TEST_F(RenderGraphThroughTheAgent, QueuesHoldTheSelectedModelsInOrderAndRecordingBindsTheirStates) {
  buildScene();
  constexpr uint32_t kFrames = 4;
  std::vector<std::string> lines;
  for (uint32_t frame = 1; frame <= kFrames; ++frame) {
    SCOPED_TRACE(frame);
    qn::test::LogCapture log;
    lines = renderFrame(frame);
    for (const auto& l : log.lines()) EXPECT_EQ(l.find("[ERROR]"), std::string::npos) << l;
    size_t made = 0;
    for (const auto& l : lines) made += l.find(".init(") != std::string::npos ? 1 : 0;
    if (frame == 1) {
      EXPECT_GT(made, 0U) << "the first frame builds its passes, sets and states";
    } else {
      EXPECT_EQ(made, 0U) << "steady frames create no device object";
    }
  }

  // The premises of the cascades' rows: "lit near" (depth 4 to 6) lies inside the first cascade's slice,
  // "lit far" (19 to 21) beyond it and inside the second's; the casters each cascade's light box meets.
  const auto& cascades = ppl->getPipelineSceneData()->getCSMLayers()->getLayers();
  ASSERT_GE(cascades.size(), 2U);
  EXPECT_GT(cascades[0].getSplitCameraFar(), 6.F);
  EXPECT_LT(cascades[0].getSplitCameraFar(), 19.F);
  EXPECT_GT(cascades[1].getSplitCameraFar(), 21.F);
  const std::vector<std::set<std::string>> inCascade = {{"lit near"}, {"lit near", "lit far", "second only"}};
  for (uint32_t level = 0; level < 2; ++level) {
    const geometry::Frustum& box = getShadowCullingFrustum(*ppl, camera.get(), sun.get(), level);
    for (const Placed& p : placed) {
      if (p.kind != Kind::Lit || p.layer != 1) continue;
      EXPECT_EQ(byName[p.name]->getWorldBounds()->intersectsFrustum(box), inCascade[level].count(p.name) == 1)
          << p.name << " in cascade " << level;
    }
  }

  // The selection, written from the rules: a camera keeps the enabled models whose box meets its frustum
  // and whose layer it sees (here: in front of it, on layer 1); a cascade keeps the casters on a seen layer
  // its light box meets (above), whatever the main camera sees, nearest the camera first; a light keeps the camera's models its range (and a spot's cone) reaches. Opaque
  // draws go nearest first, blended farthest first, instanced models as one batch of their material; a
  // camera clearing to the skybox has the skybox's model in its queue.
  struct Row {
    const char* queue;
    uint32_t scene;  // the scene vertex's position among the frame's scene vertices
    std::vector<std::string> opaque;
    std::vector<std::string> blended;
    std::vector<std::string> instanced;
  };
  const std::vector<Row> rows = {
      {"cascade 0", 0, {"lit near"}, {}, {}},
      {"cascade 1", 1, {"lit near", "second only", "lit far"}, {}, {}},
      {"main camera", 2, {"lit near", "lit far"}, {"blend far", "blend near"}, {"inst a", "inst b"}},
      {"spot light", 3, {"lit far"}, {}, {}},
      {"sphere light", 4, {"lit near"}, {}, {}},
      {"point light", 5, {"lit near", "lit far"}, {}, {}},
      {"second camera", 6, {"second only", "sky"}, {}, {}},
  };
  std::map<const scene::SubModel*, std::string> nameOf;
  for (const auto& [name, m] : byName) nameOf[m->getSubModels()[0].get()] = name;
  nameOf[skyModel->getSubModels()[0].get()] = "sky";
  SceneCuller& culler = ppl->renderContext.sceneCuller;
  std::vector<uint32_t> sceneVertices;
  for (const auto& [v, entry] : culler.sceneIndex) sceneVertices.push_back(v);
  std::sort(sceneVertices.begin(), sceneVertices.end());
  ASSERT_EQ(sceneVertices.size(), rows.size());
  auto names = [&](const DrawList& list) {
    std::vector<std::string> out;
    for (const QueuedDraw& d : list) out.push_back(nameOf.count(d.subModel) ? nameOf[d.subModel] : "?");
    return out;
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.queue);
    const SceneDrawQueue& q = culler.drawQueues[culler.sceneIndex.at(sceneVertices[r.scene]).drawQueueIndex];
    EXPECT_EQ(names(q.opaqueDraws), r.opaque);
    EXPECT_EQ(names(q.transparentDraws), r.blended);
    // The instanced models as one batch of their material's pass, holding every one of them (made before
    // the pipeline was installed, they take their instanced layout when their passes compile).
    ASSERT_EQ(q.opaqueInstanced.usedBuffers.size(), r.instanced.empty() ? 0U : 1U);
    for (const auto* buffer : q.opaqueInstanced.usedBuffers) {
      EXPECT_EQ(buffer->getPass(), instanced->getPasses()->at(0).get());
      uint32_t held = 0;
      for (const auto& item : buffer->getInstances()) held += item.drawInfo.instanceCount;
      EXPECT_EQ(held, r.instanced.size());
    }
    EXPECT_TRUE(q.transparentInstanced.usedBuffers.empty());
  }

  // The last frame's commands, render pass by render pass (the cascades, the main camera, the second
  // camera): per draw the pipeline state the classic cache holds for its pass, shader, geometry and that
  // render pass, the pass's material set at 1 and the object's set at 2, with the light queue's slot as
  // its one dynamic offset on the light draws and none elsewhere.
  std::map<std::string, gfx::RenderPass*> renderPasses;
  for (const auto& entry : ppl->resourceGraph.framebufferCache) {
    renderPasses[actorLabel(entry.second.renderPass.get())] = entry.second.renderPass.get();
  }
  std::vector<std::string> commands;
  for (const auto& l : lines) {
    if (l.rfind("cb", 0) == 0) commands.push_back(l.substr(l.find('.') + 1));
  }
  const auto recorded = drawsByPass(commands);
  ASSERT_EQ(recorded.size(), 4U);
  const std::vector<std::vector<uint32_t>> scenesOfPass = {{0}, {1}, {2, 3, 4, 5}, {6}};
  std::set<uint32_t> lightOffsets;
  for (size_t p = 0; p < scenesOfPass.size(); ++p) {
    SCOPED_TRACE(testing::Message() << "render pass " << p);
    std::vector<RecordedDraw> expected;
    const std::string rpLabel = recorded[p].empty() ? "" : recorded[p].front().renderPass;
    ASSERT_EQ(renderPasses.count(rpLabel), 1U) << rpLabel;
    gfx::RenderPass* rp = renderPasses[rpLabel];
    for (uint32_t row : scenesOfPass[p]) {
      const SceneDrawQueue& q = culler.drawQueues[culler.sceneIndex.at(sceneVertices[row]).drawQueueIndex];
      const bool lightDraws = row >= 3 && row <= 5;
      if (lightDraws) {
        EXPECT_NE(q.lightByteOffset, 0xFFFFFFFFU) << rows[row].queue;
        lightOffsets.insert(q.lightByteOffset);
      } else {
        EXPECT_EQ(q.lightByteOffset, 0xFFFFFFFFU) << rows[row].queue;
      }
      const std::string offsets = lightDraws ? ",offsets=[" + std::to_string(q.lightByteOffset) + "]" : ",offsets=null";
      auto plain = [&](const DrawList& list) {
        for (const QueuedDraw& d : list) {
          const scene::Pass* pass = d.subModel->getPass(d.passIndex);
          gfx::InputAssembler* ia = d.subModel->getInputAssembler();
          expected.push_back({rpLabel,
                              actorLabel(pipeline::PipelineStateManager::getOrCreatePipelineState(
                                  pass, d.subModel->getShader(d.passIndex), ia, rp, 0)),
                              actorLabel(pass->getDescriptorSet()) + ",offsets=null", actorLabel(d.subModel->getDescriptorSet()) + offsets,
                              actorLabel(ia), 0});
        }
      };
      plain(q.opaqueDraws);
      for (const auto* buffer : q.opaqueInstanced.usedBuffers) {
        for (const auto& item : buffer->getInstances()) {
          expected.push_back({rpLabel,
                              actorLabel(pipeline::PipelineStateManager::getOrCreatePipelineState(
                                  buffer->getPass(), item.shader, item.ia, rp, 0)),
                              actorLabel(buffer->getPass()->getDescriptorSet()) + ",offsets=null", actorLabel(item.descriptorSet),
                              actorLabel(item.ia), static_cast<uint32_t>(rows[row].instanced.size())});
        }
      }
      plain(q.transparentDraws);
    }
    ASSERT_EQ(recorded[p].size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(i);
      const RecordedDraw& got = recorded[p][i];
      EXPECT_NE(got.pso, "null");
      EXPECT_EQ(got.pso, expected[i].pso);
      EXPECT_EQ(got.materialSet, expected[i].materialSet);
      EXPECT_EQ(got.ia, expected[i].ia);
      if (expected[i].instances == 0) {
        EXPECT_EQ(got.objectSet, expected[i].objectSet);
      } else {
        // The batch's own set; the instances all drawn at once.
        EXPECT_EQ(got.objectSet.substr(0, expected[i].objectSet.size()), expected[i].objectSet);
        EXPECT_EQ(got.instances, expected[i].instances);
      }
    }
  }
  EXPECT_EQ(lightOffsets.size(), 3U) << "a slot per light";
}

// The skybox entry: a camera whose clear flags ask for the skybox has the enabled skybox's model in its
// queue, drawn in its render pass (the skybox's model has no bounds: it is never culled); a camera that does
// not ask, or a disabled skybox, gives no sky draw; shadow casters never include it.
TEST_F(RenderGraphThroughTheAgent, ACameraClearingToTheSkyboxDrawsItsModel) {
  buildScene();
  scene::Skybox* skybox = ppl->getPipelineSceneData()->getSkybox();
  struct Case {
    const char* what;
    uint32_t mainFlags;
    uint32_t secondFlags;
    bool enabled;
    bool inMain;
    bool inSecond;
  };
  const Case cases[] = {
      {"the second camera clears to it", kClearColor, kClearSkybox, true, false, true},
      {"both clear to it", kClearSkybox, kClearSkybox, true, true, true},
      {"the skybox disabled", kClearSkybox, kClearSkybox, false, false, false},
      {"no camera clears to it", kClearColor, kClearColor, true, false, false},
  };
  const std::string skyIA = actorLabel(skyModel->getSubModels()[0]->getInputAssembler());
  uint32_t frame = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    camera->setClearFlag(c.mainFlags | kClearDepthStencil);
    second->setClearFlag(c.secondFlags | kClearDepthStencil);
    skybox->storeEnabled(c.enabled);
    const auto lines = renderFrame(++frame);
    SceneCuller& culler = ppl->renderContext.sceneCuller;
    std::vector<uint32_t> sceneVertices;
    for (const auto& [v, entry] : culler.sceneIndex) sceneVertices.push_back(v);
    std::sort(sceneVertices.begin(), sceneVertices.end());
    ASSERT_EQ(sceneVertices.size(), 7U);
    auto holdsSky = [&](uint32_t row) {
      const SceneDrawQueue& q = culler.drawQueues[culler.sceneIndex.at(sceneVertices[row]).drawQueueIndex];
      size_t n = 0;
      for (const QueuedDraw& d : q.opaqueDraws) n += d.subModel == skyModel->getSubModels()[0].get() ? 1 : 0;
      return n;
    };
    EXPECT_EQ(holdsSky(0) + holdsSky(1), 0U) << "casters";
    EXPECT_EQ(holdsSky(2), c.inMain ? 1U : 0U);
    EXPECT_EQ(holdsSky(6), c.inSecond ? 1U : 0U);
    std::vector<std::string> commands;
    for (const auto& l : lines) {
      if (l.rfind("cb", 0) == 0) commands.push_back(l.substr(l.find('.') + 1));
    }
    const auto recorded = drawsByPass(commands);
    ASSERT_EQ(recorded.size(), 4U);
    auto skyDraws = [&](size_t p) {
      return std::count_if(recorded[p].begin(), recorded[p].end(), [&](const RecordedDraw& d) { return d.ia == skyIA; });
    };
    EXPECT_EQ(skyDraws(0) + skyDraws(1), 0);
    EXPECT_EQ(skyDraws(2), c.inMain ? 1 : 0);
    EXPECT_EQ(skyDraws(3), c.inSecond ? 1 : 0);
  }
}

// The whole frame through the root: the cascades' shadow passes, the main camera's pass (models, lights,
// instancing) into a target of its own, the second camera's pass with the skybox, a post-process quad into
// the window and the UI pass drawing a 2D batch over it. Passes in the order added with their own render
// areas, clears and loads; uploads before the first render pass and none inside one; one submission per
// frame; the quad and the batch drawn with their materials; nothing created in steady frames.
TEST_F(RenderGraphThroughTheAgent, AFrameWithShadowsSkyboxPostProcessAndUIRecordsInOrder) {
  buildScene();
  addUIBatches();

  struct PassRow {
    const char* what;
    std::string area;
    std::string clear;
    gfx::LoadOp load;
    size_t draws;
  };
  const std::vector<PassRow> passRows = {
      {"cascade 0", "rect(0,0,32,32)", "colors=[(1,1,1,1)]", gfx::LoadOp::CLEAR, 1},
      {"cascade 1", "rect(0,0,32,32)", "colors=[(1,1,1,1)]", gfx::LoadOp::CLEAR, 3},
      {"main camera", "rect(0,0,64,48)", "colors=[(0.1,0.2,0.3,1)]", gfx::LoadOp::CLEAR, 9},
      {"second camera", "rect(0,0,64,48)", "colors=[(0,0,0,1)]", gfx::LoadOp::CLEAR, 2},
      {"post-process", "rect(0,0,64,48)", "colors=[(0.8,0.4,0.2,1)]", gfx::LoadOp::CLEAR, 1},
      {"ui", "rect(0,0,64,48)", "", gfx::LoadOp::LOAD, 1},
  };
  constexpr uint32_t kFrames = 4;
  std::vector<std::string> lines;
  for (uint32_t frame = 1; frame <= kFrames; ++frame) {
    SCOPED_TRACE(frame);
    qn::test::LogCapture log;
    lines = renderFrame(frame, true);
    for (const auto& l : log.lines()) EXPECT_EQ(l.find("[ERROR]"), std::string::npos) << l;
    std::vector<std::string> commands;
    size_t made = 0;
    size_t submits = 0;
    for (const auto& l : lines) {
      made += l.find(".init(") != std::string::npos ? 1 : 0;
      submits += l.find(".submit(") != std::string::npos ? 1 : 0;
      if (l.rfind("cb", 0) == 0) commands.push_back(l.substr(l.find('.') + 1));
    }
    EXPECT_EQ(submits, 1U);
    if (frame > 1) {
      EXPECT_EQ(made, 0U) << "steady frames create no device object";
    }
    // Uploads (instance data, forward-light slots, blocks) before the first render pass, none inside one.
    bool inPass = false;
    bool passSeen = false;
    size_t uploadsBefore = 0;
    std::vector<std::string> begins;
    for (const auto& c : commands) {
      if (c.rfind("beginRenderPass(", 0) == 0) {
        inPass = passSeen = true;
        begins.push_back(c);
      } else if (c == "endRenderPass") {
        inPass = false;
      } else if (c.rfind("updateBuffer(", 0) == 0 || c.rfind("copyBuffersToTexture(", 0) == 0) {
        EXPECT_FALSE(inPass) << c;
        if (!passSeen) ++uploadsBefore;
      }
    }
    EXPECT_GT(uploadsBefore, 0U);
    ASSERT_EQ(begins.size(), passRows.size());
    const auto recorded = drawsByPass(commands);
    ASSERT_EQ(recorded.size(), passRows.size());
    std::map<std::string, gfx::RenderPass*> renderPasses;
    for (const auto& entry : ppl->resourceGraph.framebufferCache) {
      renderPasses[actorLabel(entry.second.renderPass.get())] = entry.second.renderPass.get();
    }
    for (size_t p = 0; p < passRows.size(); ++p) {
      SCOPED_TRACE(passRows[p].what);
      EXPECT_NE(begins[p].find(passRows[p].area), std::string::npos) << begins[p];
      if (passRows[p].load == gfx::LoadOp::CLEAR) {
        EXPECT_NE(begins[p].find(passRows[p].clear), std::string::npos) << begins[p];
      }
      const std::string rp = begins[p].substr(16, begins[p].find(',') - 16);
      ASSERT_EQ(renderPasses.count(rp), 1U) << rp;
      ASSERT_FALSE(renderPasses[rp]->getColorAttachments().empty());
      EXPECT_EQ(renderPasses[rp]->getColorAttachments()[0].loadOp, passRows[p].load);
      if (frame == kFrames) {
        EXPECT_EQ(recorded[p].size(), passRows[p].draws);
      }
    }
    if (frame != kFrames) continue;
    // The quad with the post material's set; the visible batch with its pass's set and its own object set.
    ASSERT_EQ(recorded[4].size(), 1U);
    EXPECT_EQ(recorded[4][0].ia, actorLabel(ppl->renderContext.fullscreenQuad.quadIA.get()));
    EXPECT_EQ(recorded[4][0].materialSet, actorLabel(post->getPasses()->at(0)->getDescriptorSet()) + ",offsets=null");
    ASSERT_EQ(recorded[5].size(), 1U);
    EXPECT_EQ(recorded[5][0].ia, actorLabel(batches[0]->getInputAssembler()));
    EXPECT_EQ(recorded[5][0].materialSet, actorLabel(batches[0]->getPasses()[0]->getDescriptorSet()) + ",offsets=null");
    EXPECT_EQ(recorded[5][0].objectSet, actorLabel(batches[0]->getDescriptorSet()) + ",offsets=null");
    EXPECT_NE(recorded[5][0].pso, "null");
  }
  // The post-process and UI passes draw into the window's swapchain texture.
  const std::string backbuffer =
      actorLabel(rig->root->getMainWindow()->getSwapchain()->getColorTexture());
  size_t intoWindow = 0;
  for (const auto& entry : ppl->resourceGraph.framebufferCache) {
    for (gfx::Texture* t : entry.second.framebuffer->getColorTextures()) intoWindow += actorLabel(t) == backbuffer ? 1 : 0;
  }
  EXPECT_EQ(intoWindow, 2U);
}

// The same frame's barriers as the back end received them, against a table worked out by hand from the
// access analysis's rules (each row: the resource, the pass whose access comes before and the one whose
// access comes after, the accesses, and where the barrier sits):
// - a resource's first access in the frame continues from its kept state: none for what lives only in the
//   frame, and none for the back buffer either, which the last frame's presentation left at none;
// - when the next access is another raster pass's attachment, that pass loads it itself: no pass barrier,
//   and the earlier render pass's attachment barrier ends at its own access;
// - when the next access samples what a raster pass wrote (the cascades' maps in the main camera's pass,
//   the scene colour in the post-process pass), that render pass hands it over: its attachment barrier ends
//   at the sampling access, and no pass barrier follows;
// - the back buffer goes to presentation after its last pass: a full barrier after the UI pass.
// Passes without subpasses have no render-pass dependencies. Every frame records the same table: the
// render passes are cached from the first frame, the pass barriers are recorded anew each frame.
TEST_F(RenderGraphThroughTheAgent, AFrameWithShadowsSkyboxPostProcessAndUIHasItsBarriersWhereTheAnalysisPutsThem) {
  buildScene();
  addUIBatches();
  constexpr uint32_t kNone = 0;
  constexpr auto kColorWrite = static_cast<uint32_t>(gfx::AccessFlagBit::COLOR_ATTACHMENT_WRITE);
  constexpr auto kDepthWrite = static_cast<uint32_t>(gfx::AccessFlagBit::DEPTH_STENCIL_ATTACHMENT_WRITE);
  constexpr auto kSampled = static_cast<uint32_t>(gfx::AccessFlagBit::FRAGMENT_SHADER_READ_TEXTURE);
  constexpr auto kPresent = static_cast<uint32_t>(gfx::AccessFlagBit::PRESENT);
  constexpr auto kFull = static_cast<uint32_t>(gfx::BarrierType::FULL);

  // One barrier as the back end got it: where ("<pass> render pass" for an attachment's barrier, "before
  // <pass>" / "after <pass>" for a pipeline barrier next to the pass's begin / end), on what, and its info.
  struct Got {
    std::string at;
    std::string resource;
    uint32_t type;
    uint32_t prev;
    uint32_t next;
    bool operator==(const Got& o) const {
      return at == o.at && resource == o.resource && type == o.type && prev == o.prev && next == o.next;
    }
  };
  struct Row {
    Got barrier;
    const char* from;  // the pass whose access comes before ("kept" for the state the frame starts from)
    const char* to;    // the pass whose access comes after
  };
  const std::vector<std::string> passNames = {"cascade 0",     "cascade 1",    "main camera",
                                              "second camera", "post-process", "ui"};
  const std::vector<Row> table = {
      {{"cascade 0 render pass", "shadowMap0", kFull, kNone, kSampled}, "kept", "main camera"},
      {{"cascade 0 render pass", "shadowDepth", kFull, kNone, kDepthWrite}, "kept", "cascade 0"},
      {{"cascade 1 render pass", "shadowMap1", kFull, kNone, kSampled}, "kept", "main camera"},
      {{"cascade 1 render pass", "shadowDepth", kFull, kDepthWrite, kDepthWrite}, "cascade 0", "cascade 1"},
      {{"main camera render pass", "sceneColor", kFull, kNone, kSampled}, "kept", "post-process"},
      {{"main camera render pass", "depth", kFull, kNone, kDepthWrite}, "kept", "main camera"},
      {{"second camera render pass", "secondColor", kFull, kNone, kColorWrite}, "kept", "second camera"},
      {{"second camera render pass", "secondDepth", kFull, kNone, kDepthWrite}, "kept", "second camera"},
      {{"post-process render pass", "window", kFull, kNone, kColorWrite}, "kept", "post-process"},
      {{"ui render pass", "window", kFull, kColorWrite, kColorWrite}, "post-process", "ui"},
      {{"after ui", "window", kFull, kColorWrite, kPresent}, "ui", "presentation"},
  };
  std::vector<Got> expected;
  for (const Row& r : table) expected.push_back(r.barrier);
  auto spell = [&](const std::vector<Got>& list) {
    std::string out;
    for (const Got& g : list) {
      std::ostringstream os;
      os << "  {" << g.at << ", " << g.resource << ", type " << g.type << ", 0x" << std::hex << g.prev << " -> 0x"
         << g.next << "}\n";
      out += os.str();
    }
    return out;
  };

  constexpr uint32_t kFrames = 3;
  for (uint32_t frame = 1; frame <= kFrames; ++frame) {
    SCOPED_TRACE(frame);
    qn::test::LogCapture log;
    const std::vector<std::string> lines = renderFrame(frame, true);
    for (const auto& l : log.lines()) EXPECT_EQ(l.find("[ERROR]"), std::string::npos) << l;
    // The resources by the labels of their textures on the back end.
    std::map<std::string, std::string> nameOf;
    for (const char* name : {"window", "depth", "secondColor", "sceneColor", "secondDepth", "shadowMap0",
                             "shadowMap1", "shadowDepth"}) {
      gfx::Texture* t = ppl->resourceGraph.getTexture(ppl->resourceGraph.find(name));
      ASSERT_NE(t, nullptr) << name;
      nameOf[actorLabel(t)] = name;
    }
    auto named = [&](const std::string& label) { return nameOf.count(label) ? nameOf[label] : "? " + label; };
    std::map<std::string, const gfx::RenderPass*> renderPasses;
    std::map<std::string, const gfx::Framebuffer*> framebuffers;
    for (const auto& entry : ppl->resourceGraph.framebufferCache) {
      renderPasses[actorLabel(entry.second.renderPass.get())] =
          static_cast<const Agent<gfx::RenderPass>*>(entry.second.renderPass.get())->getActor();
      framebuffers[actorLabel(entry.second.framebuffer.get())] =
          static_cast<const Agent<gfx::Framebuffer>*>(entry.second.framebuffer.get())->getActor();
    }
    std::map<size_t, std::vector<test::CallLog::Barrier>> barriersAt;
    for (const auto& b : device->log()->barriers()) barriersAt[b.line].push_back(b);

    // Walk the log: a pipeline barrier right after a pass's end or right before its begin, each render pass's
    // attachment barriers and dependencies as its begin names them.
    std::vector<Got> got;
    std::vector<size_t> calls;  // the command buffer's lines
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].rfind("cb", 0) == 0) calls.push_back(i);
    }
    auto call = [&](size_t k) { return k < calls.size() ? lines[calls[k]].substr(lines[calls[k]].find('.') + 1) : ""; };
    size_t begun = 0;
    for (size_t k = 0; k < calls.size(); ++k) {
      const std::string c = call(k);
      if (c.rfind("beginRenderPass(", 0) == 0) {
        ASSERT_LT(begun, passNames.size()) << c;
        const std::string at = passNames[begun++] + " render pass";
        const std::string rpLabel = c.substr(16, c.find(',') - 16);
        const size_t fbStart = c.find(',') + 1;
        const std::string fbLabel = c.substr(fbStart, c.find(',', fbStart) - fbStart);
        ASSERT_EQ(renderPasses.count(rpLabel), 1U) << c;
        ASSERT_EQ(framebuffers.count(fbLabel), 1U) << c;
        const gfx::RenderPass* rp = renderPasses[rpLabel];
        const gfx::Framebuffer* fb = framebuffers[fbLabel];
        auto attachment = [&](const gfx::GeneralBarrier* barrier, const gfx::Texture* texture) {
          if (barrier == nullptr) {
            got.push_back({at + " without barrier", named(test::labelOf(texture)), 0, 0, 0});
            return;
          }
          got.push_back({at, named(test::labelOf(texture)), static_cast<uint32_t>(barrier->getInfo().type),
                         static_cast<uint32_t>(barrier->getInfo().prevAccesses),
                         static_cast<uint32_t>(barrier->getInfo().nextAccesses)});
        };
        const auto& colors = rp->getColorAttachments();
        ASSERT_EQ(colors.size(), fb->getColorTextures().size()) << c;
        for (size_t i = 0; i < colors.size(); ++i) attachment(colors[i].barrier, fb->getColorTextures()[i]);
        if (rp->getDepthStencilAttachment().format != gfx::Format::UNKNOWN) {
          attachment(rp->getDepthStencilAttachment().barrier, fb->getDepthStencilTexture());
        }
        if (rp->getDepthStencilResolveAttachment().format != gfx::Format::UNKNOWN) {
          attachment(rp->getDepthStencilResolveAttachment().barrier, fb->getDepthStencilResolveTexture());
        }
        for (const auto& d : rp->getDependencies()) {
          got.push_back({at + " dependency " + std::to_string(d.srcSubpass) + "->" + std::to_string(d.dstSubpass),
                         "", 0, static_cast<uint32_t>(d.prevAccesses), static_cast<uint32_t>(d.nextAccesses)});
        }
      } else if (c.rfind("pipelineBarrier(", 0) == 0) {
        std::string at = "at call " + std::to_string(k) + " (" + call(k - 1) + ")";
        if (k > 0 && call(k - 1) == "endRenderPass" && begun > 0) {
          at = "after " + passNames[begun - 1];
        } else if (call(k + 1).rfind("beginRenderPass(", 0) == 0 && begun < passNames.size()) {
          at = "before " + passNames[begun];
        }
        const auto& received = barriersAt[calls[k]];
        EXPECT_FALSE(received.empty()) << c << ": a barrier call with nothing to order";
        for (const auto& b : received) {
          got.push_back({b.hasObject ? at : at + " without object", named(b.resource), static_cast<uint32_t>(b.type),
                         static_cast<uint32_t>(b.prevAccesses), static_cast<uint32_t>(b.nextAccesses)});
        }
      }
    }
    EXPECT_EQ(begun, passNames.size());
    EXPECT_TRUE(got == expected) << "recorded:\n" << spell(got) << "expected:\n" << spell(expected);
    // The presentation barrier covers the whole back buffer.
    for (const auto& b : device->log()->barriers()) {
      if (named(b.resource) != "window") continue;
      EXPECT_EQ(b.range.width, 64U);
      EXPECT_EQ(b.range.height, 48U);
      EXPECT_EQ(b.range.numSlices, 1U);
      EXPECT_EQ(b.range.levelCount, 1U);
    }
  }
}

}  // namespace
}  // namespace render
}  // namespace qn
