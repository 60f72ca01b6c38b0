// Scene culling of the render-graph pipeline on small scenes: shared camera queries and the per-frame reset
// of queries and queues, brute-force culling cases in one table (bounds, layers and visibility flags, caster
// queries, LOD-free scenes), the draw queues a scene's flags fill and their order, and light queries per
// shading light with the forward-light offsets they hand to their queues.
#include <gtest/gtest.h>

#include <boost/container/pmr/global_resource.hpp>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "QueueRig.h"
#include "RecordingDevice.h"
#include "core/assets/Material.h"
#include "renderer/pipeline/custom/NativePipeline.h"
#include "renderer/pipeline/custom/NativeSceneCulling.h"
#include "renderer/gfx-base/GFXDescriptorSet.h"
#include "renderer/pipeline/Define.h"
#include "scene/LODGroup.h"
#include "scene/Octree.h"
#include "scene/Pass.h"
#include "scene/ReflectionProbe.h"
#include "scene/SpotLight.h"
#include "scene/SubModel.h"

namespace qn {
namespace render {
namespace {

using namespace ::qn::test;
// Its own scope: the helpers below keep their short names beside another source's in a unity batch.
namespace native_scene_culling_test {

constexpr uint32_t kNone = 0xFFFFFFFFU;

class NativeSceneCullingTest : public qn::test::QueueTestBase {
 protected:
  void SetUp() override {
    QueueTestBase::SetUp();
    native = std::make_unique<NativePipeline>(alloc);
    graph = std::make_unique<RenderGraph>(alloc);
    layoutGraph = std::make_unique<LayoutGraphData>(alloc);
  }
  void releaseModels() override {
    if (scene) scene->removeModels();
    graph.reset();
    native.reset();
    QueueTestBase::releaseModels();
  }
  SceneCuller& culler() { return native->renderContext.sceneCuller; }
  // A model of the rig, added to the render scene.
  scene::Model* placed(const std::vector<Material*>& mats, const Vec3& at, float half = 1.F, uint32_t layer = 1) {
    scene::Model* m = model(mats, at, half, layer);
    scene->addModel(m);
    return m;
  }
  // A pass, its queue of that phase and the scene vertex below; returns the scene vertex.
  uint32_t addScene(uint32_t phase, uint32_t sceneFlags, LightInfo light = {}, uint32_t cullingFlags = 0,
                    scene::Light* shadingLight = nullptr) {
    const uint32_t pass = addVertex(GraphicsPass(alloc), "pass", "forward", *graph);
    const uint32_t queue = addVertex(RenderQueue(0, phase), "queue", "", *graph, pass);
    return addVertex(SceneData(scene, camera.get(), sceneFlags, std::move(light), cullingFlags, shadingLight), "scene",
                     "", *graph, queue);
  }
  void run() {
    culler().clear();
    culler().run(*graph, *layoutGraph, *native);
  }
  const SceneQueueEntry& entry(uint32_t v) { return culler().sceneIndex.at(v); }
  const std::vector<const scene::Model*>& listOf(uint32_t v) { return culler().culledModels[entry(v).culledModelsIndex]; }
  const SceneDrawQueue& queueOf(uint32_t v) { return culler().drawQueues[entry(v).drawQueueIndex]; }
  void cullByBoundsLayersFlagsAndCasting(bool octree);
  static uint32_t phaseOf(const scene::Model* m, uint32_t pass) { return m->getSubModels()[0]->getPass(pass)->getPhaseID(); }

  PmrAllocator alloc{boost::container::pmr::get_default_resource()};
  std::unique_ptr<NativePipeline> native;
  std::unique_ptr<RenderGraph> graph;
  std::unique_ptr<LayoutGraphData> layoutGraph;
};

TEST_F(NativeSceneCullingTest, EqualKeysShareOneQueryAndTheResetKeepsQueuesEmpty) {
  scene::Model* m = placed({material("forward")}, Vec3(0.F, 0.F, 0.F));
  const uint32_t phase = phaseOf(m, 1);
  const uint32_t a = addScene(phase, 0x1);
  const uint32_t b = addScene(phase, 0x1);
  const uint32_t c = addScene(phase, 0x1, LightInfo(nullptr, 1));  // differs only in level
  const uint32_t d = addScene(phase, 0x1 | 0x8);                    // a caster query
  run();
  EXPECT_EQ(culler().numCameraQueries, 3U);
  EXPECT_EQ(entry(a).culledModelsIndex, entry(b).culledModelsIndex);
  EXPECT_NE(entry(c).culledModelsIndex, entry(a).culledModelsIndex);
  EXPECT_NE(entry(d).culledModelsIndex, entry(a).culledModelsIndex);
  EXPECT_EQ(entry(a).lightType, 5U);
  EXPECT_EQ(entry(a).lightCulledModelsIndex, kNone);
  EXPECT_EQ(culler().numDrawQueues, 4U);
  EXPECT_NE(entry(a).drawQueueIndex, entry(b).drawQueueIndex) << "one draw queue per scene vertex";
  EXPECT_EQ(listOf(a), std::vector<const scene::Model*>{m});
  // Without a render-graph module both passes of the rig's material carry the same (unset) phase id.
  EXPECT_EQ(queueOf(a).opaqueDraws.size(), 2U);
  EXPECT_EQ(queueOf(a).sceneFlags, 0x1U);
  EXPECT_EQ(queueOf(d).opaqueDraws.size(), 0U) << "the model casts no shadow";

  // A frame with one scene vertex: the other queues are left empty and reset.
  graph = std::make_unique<RenderGraph>(alloc);
  const uint32_t only = addScene(phase, 0x1);
  run();
  EXPECT_EQ(culler().numDrawQueues, 1U);
  EXPECT_EQ(culler().numCameraQueries, 1U);
  ASSERT_EQ(culler().drawQueues.size(), 4U) << "queues are kept for later frames";
  for (uint32_t i = 1; i < 4; ++i) {
    const SceneDrawQueue& q = culler().drawQueues[i];
    EXPECT_TRUE(q.opaqueDraws.empty() && q.transparentDraws.empty());
    EXPECT_EQ(q.sceneFlags, 0U);
    EXPECT_EQ(q.layoutID, kNone);
    EXPECT_EQ(q.lightByteOffset, kNone);
  }
  EXPECT_EQ(queueOf(only).opaqueDraws.size(), 2U);
  for (uint32_t i = 1; i < 3; ++i) EXPECT_TRUE(culler().culledModels[i].empty());
}

// The same cases culled brute force and through the scene's octree must select the same models.
void NativeSceneCullingTest::cullByBoundsLayersFlagsAndCasting(bool octree) {
  scene->activate();  // links the installed pipeline's octree
  scene::Octree* tree = scene->getOctree();
  ASSERT_NE(tree, nullptr);
  tree->resize(scene::DEFAULT_WORLD_MIN_POS, scene::DEFAULT_WORLD_MAX_POS, 8);  // the rig never sized it
  tree->setEnabled(octree);  // before the models are added, so the scene places them
  Material* mat = material("forward");
  camera->setVisibility(0x1);
  struct Case {
    const char* what;
    Vec3 at;
    float half;  // 0: no world bounds
    uint32_t layer;
    uint32_t visFlags;
    bool enabled;
    bool casts;
    bool seen;
    bool seenByCasterQuery;
    bool inUnreachedLevel = false;  // held by a level of detail no screen usage reaches
  };
  const Case cases[] = {
      {"in front", Vec3(0, 0, 0), 1, 1, 0, true, true, true, true},
      {"behind the camera", Vec3(0, 0, 100), 1, 1, 0, true, true, false, false},
      {"no bounds, behind", Vec3(0, 0, 100), 0, 1, 0, true, true, true, true},
      {"layer outside the visibility", Vec3(0, 0, 0), 1, 0x4, 0, true, true, false, false},
      {"hidden layer, visible flags", Vec3(0, 0, 0), 1, 0x4, 0x1, true, true, true, true},
      {"disabled", Vec3(0, 0, 0), 1, 1, 0, false, true, false, false},
      {"casts no shadow", Vec3(0, 0, 0), 1, 1, 0, true, false, true, false},
      {"level of detail not reached", Vec3(0, 0, 0), 1, 1, 0, true, true, false, false, true},
  };
  IntrusivePtr<scene::LODGroup> group(new scene::LODGroup());
  IntrusivePtr<Node> groupNode(new Node("group"));
  group->setNode(groupNode.get());
  group->setObjectSize(1.F);
  IntrusivePtr<scene::LODData> level(new scene::LODData());
  level->setScreenUsagePercentage(10.F);
  std::vector<const scene::Model*> made;
  for (const Case& c : cases) {
    scene::Model* m = placed({mat}, c.at, c.half, c.layer);
    m->setVisFlags(c.visFlags);
    m->setEnabled(c.enabled);
    m->setCastShadow(c.casts);
    if (c.inUnreachedLevel) level->addModel(m);
    made.push_back(m);
  }
  group->insertLOD(0, level.get());
  scene->addLODGroup(group.get());
  scene->update(1);  // the level-of-detail states for the camera
  const uint32_t phase = phaseOf(made[0], 1);
  const uint32_t view = addScene(phase, 0x1);
  const uint32_t caster = addScene(phase, 0x1 | 0x8);
  run();
  const auto& seen = listOf(view);
  const auto& casters = listOf(caster);
  for (size_t i = 0; i < made.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), made[i]), cases[i].seen ? 1 : 0);
    EXPECT_EQ(std::count(casters.begin(), casters.end(), made[i]), cases[i].seenByCasterQuery ? 1 : 0);
  }
  if (octree) EXPECT_EQ(tree->getTotalCount(), made.size() - 1) << "every model with bounds is in the tree";
  scene->removeLODGroup(group.get());
  scene->removeModels();  // out of the tree before it is switched back
  tree->setEnabled(false);
}

TEST_F(NativeSceneCullingTest, BruteForceCullingByBoundsLayersFlagsAndCasting) { cullByBoundsLayersFlagsAndCasting(false); }

TEST_F(NativeSceneCullingTest, OctreeCullingByBoundsLayersFlagsAndCasting) { cullByBoundsLayersFlagsAndCasting(true); }

TEST_F(NativeSceneCullingTest, SceneFlagsChooseTheListsAndTheOrderFollowsDepth) {
  Material* opaque = material("forward");
  Material* blended = material("forward", false, true);  // its first ("default") pass blends
  scene::Model* nearOpaque = placed({opaque}, Vec3(0, 0, 10));
  scene::Model* farOpaque = placed({opaque}, Vec3(0, 0, -10));
  scene::Model* nearBlend = placed({blended}, Vec3(1, 0, 10));
  scene::Model* farBlend = placed({blended}, Vec3(1, 0, -10));
  const uint32_t phase = phaseOf(nearOpaque, 0);
  ASSERT_EQ(phaseOf(nearBlend, 0), phase);
  // Both passes share the phase here: every model gives an opaque draw of pass 1, the plain ones of pass 0 too,
  // the blended ones a transparent draw of pass 0.
  struct Case {
    uint32_t phase;
    uint32_t flags;
    size_t opaque;
    size_t transparent;
  };
  const Case cases[] = {{phase, 0x1, 6, 0}, {phase, 0x2, 6, 0}, {phase, 0x4, 0, 2}, {phase, 0x5, 6, 2},
                        {phase, 0x8, 0, 0}, {7, 0x5, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "phase " << c.phase << " flags " << c.flags);
    graph = std::make_unique<RenderGraph>(alloc);
    const uint32_t v = addScene(c.phase, c.flags);
    run();
    const SceneDrawQueue& q = queueOf(v);
    ASSERT_EQ(q.opaqueDraws.size(), c.opaque);
    ASSERT_EQ(q.transparentDraws.size(), c.transparent);
    if (c.opaque != 0) {
      EXPECT_EQ(q.opaqueDraws[0].subModel, nearOpaque->getSubModels()[0].get()) << "nearer first";
      EXPECT_EQ(q.opaqueDraws[1].subModel, farOpaque->getSubModels()[0].get());
      EXPECT_LT(q.opaqueDraws[0].depth, q.opaqueDraws[1].depth);
    }
    if (c.transparent == 2) {
      EXPECT_EQ(q.transparentDraws[0].subModel, farBlend->getSubModels()[0].get()) << "farther first";
      EXPECT_EQ(q.transparentDraws[1].subModel, nearBlend->getSubModels()[0].get());
    }
  }
}

// The queue of a scene vertex is refilled each frame: a material swapped between frames gives draws of the new
// passes and shaders, and recording binds the new material's sets.
TEST_F(NativeSceneCullingTest, AQueueRefilledNextFrameDrawsTheMaterialOfThatFrame) {
  Material* first = material("forward");
  Material* second = material("forward");
  scene::Model* m = placed({first}, Vec3(0.F, 0.F, 0.F));
  const uint32_t phase = phaseOf(m, 1);
  ASSERT_EQ(phaseOf(m, 0), phase);  // no module: both passes carry the unset phase
  const uint32_t v = addScene(phase, 0x1);
  gfx::CommandBuffer* cmd = device->getCommandBuffer();
  gfx::RenderPass* renderPass = rig->root->getMainWindow()->getRenderPass();
  for (uint32_t frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(frame);
    Material* mat = frame == 1 ? second : first;
    if (frame != 0) m->setSubModelMaterial(0, mat);
    run();
    const SceneDrawQueue& q = queueOf(v);
    ASSERT_EQ(q.opaqueDraws.size(), 2U);
    const scene::SubModel* sub = m->getSubModels()[0].get();
    for (const QueuedDraw& d : q.opaqueDraws) {
      EXPECT_EQ(d.subModel, sub);
      EXPECT_EQ(sub->getPass(d.passIndex), (*mat->getPasses())[d.passIndex].get());
      EXPECT_EQ(d.shaderID, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(sub->getShader(d.passIndex))));
    }
    device->log()->clear();
    q.record(cmd, renderPass, 0);
    const auto lines = commands();
    std::vector<std::string> materialSets;
    for (const auto& l : lines) {
      if (l.rfind("bindDescriptorSet(1,", 0) == 0) materialSets.push_back(l);
    }
    ASSERT_EQ(materialSets.size(), 2U) << ::testing::PrintToString(lines);
    for (uint32_t j = 0; j < 2; ++j) {
      const gfx::DescriptorSet* set = (*mat->getPasses())[q.opaqueDraws[j].passIndex]->getDescriptorSet();
      EXPECT_EQ(materialSets[j], "bindDescriptorSet(1," + test::labelOf(set) + ",offsets=null)");
    }
  }
}

// Culling for a reflection probe ignores the camera's frustum: a cube probe keeps the models whose boxes meet
// its capture box, a planar probe keeps every model except those on the reflection layers without a planar
// visibility flag. Disabled models are left out by both.
TEST_F(NativeSceneCullingTest, ProbeCullingByCaptureBoxOrReflectionLayers) {
  Material* mat = material("forward");
  constexpr uint32_t kReflectionLayer = 1U << 21;
  scene::Model* inside = placed({mat}, Vec3(0.F, 0.F, 0.F));
  scene::Model* farAway = placed({mat}, Vec3(0.F, 0.F, -500.F));  // far outside the camera's view as well
  scene::Model* reflected = placed({mat}, Vec3(0.F, 0.F, 0.F), 1.F, kReflectionLayer);
  scene::Model* reflectedFlagged = placed({mat}, Vec3(0.F, 0.F, 0.F), 1.F, kReflectionLayer);
  reflectedFlagged->setVisFlags(1U);  // a planar visibility flag
  scene::Model* disabled = placed({mat}, Vec3(0.F, 0.F, 0.F));
  disabled->setEnabled(false);
  camera->setVisibility(0xFFFFFFFFU);
  IntrusivePtr<Node> probeNode(new Node("queue-probe"));
  probeNode->setWorldPosition(Vec3(0.F, 0.F, 0.F));
  scene::ReflectionProbe probe(1);
  probe.setNode(probeNode.get());
  probe.setSize(Vec3(2.F, 2.F, 2.F));

  struct Case {
    int32_t probeType;
    std::set<const scene::Model*> kept;
  };
  const Case cases[] = {{0, {inside, reflected, reflectedFlagged}}, {1, {inside, farAway, reflectedFlagged}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.probeType);
    probe.setProbeType(c.probeType);
    std::vector<const scene::Model*> out;
    cullModels(nullptr, *scene, *camera, *camera->getFrustum(), false, &probe, *sceneData(), out);
    EXPECT_EQ(std::set<const scene::Model*>(out.begin(), out.end()), c.kept);
    EXPECT_EQ(out.size(), c.kept.size());
  }
}

TEST_F(NativeSceneCullingTest, LightQueriesFilterByTheShadingLight) {
  Material* mat = material("forward");
  scene::Model* nearLight = placed({mat}, Vec3(0, 0, 0));
  scene::Model* farFromLight = placed({mat}, Vec3(0, 8, 0));
  scene::Model* unbounded = placed({mat}, Vec3(0, 30, 0), 0.F);
  auto* point = light<scene::PointLight>(Vec3(0, 0, 0), 2.F);
  auto* point2 = light<scene::PointLight>(Vec3(0, 8, 0), 2.F);
  const uint32_t phase = phaseOf(nearLight, 1);
  const uint32_t lit = addScene(phase, 0x1, {}, 0x4, point);
  const uint32_t litAgain = addScene(phase, 0x1, {}, 0x4, point);
  const uint32_t lit2 = addScene(phase, 0x1, {}, 0x4, point2);
  const uint32_t unculled = addScene(phase, 0x1, {}, 0, point);  // no culling bit: no light query
  run();
  EXPECT_EQ(culler().numCameraQueries, 1U);
  EXPECT_EQ(culler().numLightQueries, 2U);
  EXPECT_EQ(entry(lit).lightCulledModelsIndex, entry(litAgain).lightCulledModelsIndex);
  EXPECT_EQ(entry(unculled).lightCulledModelsIndex, kNone);
  const auto& litModels = culler().lightCulledModels[entry(lit).lightCulledModelsIndex].models;
  EXPECT_EQ(litModels, (std::vector<const scene::Model*>{nearLight, unbounded}));
  const auto& lit2Models = culler().lightCulledModels[entry(lit2).lightCulledModelsIndex].models;
  EXPECT_EQ(lit2Models, (std::vector<const scene::Model*>{farFromLight, unbounded}));
  EXPECT_EQ(queueOf(lit).opaqueDraws.size(), 4U) << "two models, two passes each";
  EXPECT_EQ(queueOf(unculled).opaqueDraws.size(), 6U);

  // Switched off, every scene draws from its camera query.
  native->setEnableCpuLightCulling(false);
  run();
  EXPECT_EQ(culler().numLightQueries, 0U);
  EXPECT_EQ(entry(lit).lightCulledModelsIndex, kNone);
  EXPECT_EQ(queueOf(lit).opaqueDraws.size(), 6U);
}

TEST_F(NativeSceneCullingTest, LightQueriesGetForwardLightSlotsThatGrowAndRebind) {
  Material* mat = material("forward");
  scene::Model* m = placed({mat}, Vec3(0, 0, 0));
  std::vector<scene::PointLight*> points;
  for (int i = 0; i < 3; ++i) points.push_back(light<scene::PointLight>(Vec3(0, 0, 0), 3.F));
  const uint32_t phase = phaseOf(m, 1);
  // Two scenes share the first light (two light queries: their cameras' queries differ by level).
  const uint32_t a = addScene(phase, 0x1, {}, 0x4, points[0]);
  const uint32_t b = addScene(phase, 0x1, LightInfo(nullptr, 2), 0x4, points[0]);
  const uint32_t c = addScene(phase, 0x1, {}, 0x4, points[1]);
  const uint32_t d = addScene(phase, 0x1, {}, 0x4, points[2]);
  const uint32_t plain = addScene(phase, 0x1);
  run();
  ASSERT_EQ(culler().numLightQueries, 4U);

  // A buffer of two slots, as activation would make it with a smaller start.
  ForwardLightBuffer lights(alloc);
  lights.device = device;
  lights.elementSize = 256;
  lights.capacity = 2;
  lights.binding = pipeline::UBOForwardLight::BINDING;
  lights.lightBuffer = device->createBuffer(gfx::BufferInfo{gfx::BufferUsageBit::UNIFORM, gfx::MemoryUsageBit::DEVICE,
                                                            512, 256, gfx::BufferFlagBit::NONE});
  lights.lightBufferView = device->createBuffer(gfx::BufferViewInfo{lights.lightBuffer.get(), 0, 256});
  lights.cpuData.resize(512);
  lights.rebindDescriptorSets(culler());  // light queries exist: every local set gets the view
  gfx::DescriptorSet* local = m->getSubModels()[0]->getDescriptorSet();
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(local->getBuffer(lights.binding), lights.lightBufferView.get());

  lights.clearSlots();
  lights.assignLightOffsets(culler(), true, sceneData()->getShadows());
  EXPECT_EQ(lights.lights.size(), 3U) << "one slot per light";
  EXPECT_EQ(lights.capacity, 4U) << "the third light doubled the buffer";
  EXPECT_TRUE(lights.resized);
  EXPECT_EQ(queueOf(a).lightByteOffset, queueOf(b).lightByteOffset) << "a shared light shares its slot";
  EXPECT_EQ(queueOf(a).lightByteOffset % 256, 0U);
  const std::vector<uint32_t> offsets{queueOf(a).lightByteOffset, queueOf(c).lightByteOffset, queueOf(d).lightByteOffset};
  EXPECT_EQ(std::set<uint32_t>(offsets.begin(), offsets.end()).size(), 3U);
  EXPECT_EQ(queueOf(plain).lightByteOffset, kNone);

  lights.rebindDescriptorSets(culler());
  EXPECT_EQ(local->getBuffer(lights.binding), lights.lightBufferView.get()) << "the new view is bound";
  EXPECT_FALSE(lights.resized);

  // Next frame without light culling: the queues bind no slot.
  native->setEnableCpuLightCulling(false);
  run();
  lights.clearSlots();
  lights.assignLightOffsets(culler(), true, sceneData()->getShadows());
  EXPECT_EQ(queueOf(a).lightByteOffset, kNone);
  EXPECT_TRUE(lights.lights.empty());
}

}  // namespace native_scene_culling_test
}  // namespace
}  // namespace render
}  // namespace qn
