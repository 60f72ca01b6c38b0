// Scenes: construction with and without a root, load, activation of the scene globals into the installed
// pipeline's scene data, batch creation and destruction.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SceneGraphRig.h"
#include "core/event/EventBus.h"
#include "core/scene-graph/Scene.h"
#include "gi/light-probe/LightProbe.h"
#include "renderer/pipeline/PipelineSceneData.h"
#include "scene/Ambient.h"
#include "scene/Fog.h"
#include "scene/Octree.h"
#include "scene/PostSettings.h"
#include "scene/RenderScene.h"
#include "scene/Shadow.h"
#include "scene/Skin.h"
#include "scene/Skybox.h"
#include "support/LogCapture.h"

namespace qn {
namespace {

using ScenePtr = IntrusivePtr<Scene>;
using NodePtr = IntrusivePtr<Node>;

TEST(SceneGlobals, DefaultsOfTheEightInfoRecords) {
  // A freshly built set of globals, before anything is loaded into it. The activation test below
  // counts on some of these defaults, such as the sky illumination of 20000 and tone mapping type
  // 0, reaching the pipeline unchanged.
  IntrusivePtr<SceneGlobals> g(new SceneGlobals());
  EXPECT_FLOAT_EQ(g->getAmbientInfo()->skyIllumHDR, 20000.F);
  EXPECT_FLOAT_EQ(g->getAmbientInfo()->skyColorLDR.z, 0.8F);
  EXPECT_FLOAT_EQ(g->getAmbientInfo()->groundAlbedoHDR.x, 0.2F);
  const auto* sh = g->getShadowsInfo();
  EXPECT_FALSE(sh->enabled);
  EXPECT_EQ(sh->maxReceived, 4U);
  EXPECT_EQ(sh->shadowMapSize.x, 1024.F);
  EXPECT_EQ(sh->shadowMapSize.y, 1024.F);
  EXPECT_EQ(sh->planeDirection.y, 1.F);
  EXPECT_EQ(sh->shadowColor.a, 76);
  EXPECT_EQ(sh->planeBias, 1.F);
  EXPECT_FALSE(g->getSkyboxInfo()->_enabled);
  EXPECT_TRUE(g->getSkyboxInfo()->_useHDR);
  const auto* fog = g->getFogInfo();
  EXPECT_FLOAT_EQ(fog->fogDensity, 0.3F);
  EXPECT_FLOAT_EQ(fog->fogStart, 0.5F);
  EXPECT_FLOAT_EQ(fog->fogEnd, 300.F);
  EXPECT_FLOAT_EQ(fog->fogAtten, 5.F);
  EXPECT_FLOAT_EQ(fog->fogTop, 1.5F);
  EXPECT_FLOAT_EQ(fog->fogRange, 1.2F);
  EXPECT_EQ(fog->fogColor.r, 200);
  EXPECT_EQ(g->getOctreeInfo()->getDepth(), 8U);
  EXPECT_EQ(g->getOctreeInfo()->getMinPos().x, -1024.F);
  EXPECT_EQ(g->getOctreeInfo()->getMaxPos().z, 1024.F);
  const auto* lp = g->getLightProbeInfo();
  EXPECT_EQ(lp->getGISamples(), 1024U);
  EXPECT_EQ(lp->getBounces(), 2U);
  EXPECT_TRUE(lp->isShowProbe());
  EXPECT_TRUE(lp->isShowWireframe());
  EXPECT_FALSE(lp->isShowConvex());
  EXPECT_TRUE(g->getSkinInfo()->enabled);
  EXPECT_FLOAT_EQ(g->getSkinInfo()->blurRadius, 0.01F);
  EXPECT_FLOAT_EQ(g->getSkinInfo()->sssIntensity, 3.F);
  EXPECT_EQ(g->getPostSettingsInfo()->toneMappingType, 0);
  EXPECT_FALSE(g->getBakedWithHighpLightmap());

  // Setting the globals already held keeps them alive.
  ScenePtr s(new Scene("s"));
  SceneGlobals* held = s->getSceneGlobals();
  // The pointer passed in is the one already held. A setter that let go of the old value before
  // taking the new one could drop the last reference and keep a dead object.
  s->setSceneGlobals(held);
  EXPECT_EQ(s->getSceneGlobals()->getOctreeInfo()->getDepth(), 8U);
}

TEST(Scene, WithoutRootHasNoRenderSceneAndActivationWarns) {
  // The test needs a process without a root: one left over from another test would give the scene
  // a render scene and change the outcome.
  ASSERT_EQ(Root::getInstance(), nullptr);
  test::LogCapture log;
  logLevel = LogLevel::WARN;
  ScenePtr s(new Scene());
  EXPECT_EQ(s->getName(), "New Node");
  EXPECT_EQ(s->getRenderScene(), nullptr);
  s->_activate(true);
  ASSERT_EQ(log.lines().size(), 1U);
  EXPECT_NE(log.lines()[0].find("no render pipeline"), std::string::npos);
  // Missing globals must not break the activation, which still logs its single warning and brings
  // the total to two.
  s->setSceneGlobals(nullptr);
  s->_activate(true);
  EXPECT_EQ(log.lines().size(), 2U);
}

TEST(Scene, LoadPointsTheTreeAtTheScene) {
  ScenePtr s(new Scene("S"));
  NodePtr a(new Node("a")), b(new Node("b")), c(new Node("c"));
  s->addChild(a.get());
  a->addChild(b.get());
  b->addChild(c.get());
  int loads = 0;
  events::SceneLoad::Listener listener([&]() { ++loads; });
  std::vector<std::string> updated;
  // The scene is given a listener too, yet its name is missing from the expected list: loading
  // tells the descendants, parents before children, and not the scene itself. The cast gives the
  // list one element type.
  for (Node* n : {static_cast<Node*>(s.get()), a.get(), b.get(), c.get()}) {
    n->on<Node::SceneUpdated>([&](Node* t, Scene*) { updated.push_back(t->getName()); });
  }
  s->_load();
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(updated, (std::vector<std::string>{"a", "b", "c"}));
  for (Node* n : {static_cast<Node*>(s.get()), a.get(), b.get(), c.get()}) EXPECT_EQ(n->getScene(), s.get());

  // A subtree joining a node of another scene follows it.
  ScenePtr other(new Scene("T"));
  // Loading sets the second scene's own scene pointer, which the subtree then takes over. Only b
  // is moved, but its child c has to follow.
  other->_load();
  b->setParent(other.get());
  EXPECT_EQ(b->getScene(), other.get());
  EXPECT_EQ(c->getScene(), other.get());
}

TEST(Scene, OnBatchCreatedInOrderChangesNoIndex) {
  ScenePtr s(new Scene("S"));
  std::vector<NodePtr> kids;
  int indexEvents = 0, batches = 0;
  for (int i = 0; i < 3; ++i) {
    kids.emplace_back(new Node("k" + std::to_string(i)));
    s->addChild(kids.back().get());
    // The listeners are attached after addChild, so an index set while adding isn't counted. The
    // children already sit at 0, 1 and 2, so the batch pass finds nothing to change but still
    // sends each one its batch event.
    kids.back()->on<Node::SiblingIndexChanged>([&](Node*, int32_t) { ++indexEvents; });
    kids.back()->on<Node::BatchCreatedEvent>([&](Node*, bool) { ++batches; });
  }
  s->onBatchCreated(false);
  EXPECT_EQ(indexEvents, 0);
  EXPECT_EQ(batches, 3);
}

TEST(Scene, ActivateAndDestroyWithARoot) {
  // The root must exist before the scene is built, because the scene's constructor asks it for a
  // render scene.
  test::RootRig rig;
  Root& root = *rig.root;
  ScenePtr s(new Scene("S"));
  ASSERT_NE(s->getRenderScene(), nullptr);
  ASSERT_EQ(root.getScenes().size(), 1U);
  IntrusivePtr<test::RecordingPipeline> ppl(new test::RecordingPipeline(rig.device->log()));
  ASSERT_TRUE(root.setRenderPipeline(ppl.get()));
  // The installation has already notified the pipeline, so the changes caused by the activation
  // are counted from here.
  const int changesBefore = ppl->stateChanges;

  s->getSceneGlobals()->getFogInfo()->enabled = true;
  s->getSceneGlobals()->getFogInfo()->type = 2;
  s->getSceneGlobals()->getShadowsInfo()->enabled = true;
  // The values set here differ from the defaults, for example 2048 against 1024, skin intensity 7
  // against 3 and octree depth 5 against 8, so finding them in the scene data proves that they
  // were copied by the activation.
  s->getSceneGlobals()->getShadowsInfo()->shadowMapSize = Vec2(2048, 2048);
  s->getSceneGlobals()->getSkinInfo()->sssIntensity = 7.F;
  s->getSceneGlobals()->getOctreeInfo()->setDepth(5);
  // Without light probes in the scene data that record is skipped.
  ppl->getPipelineSceneData()->setLightProbes(nullptr);
  s->_activate(true);
  auto* data = ppl->getPipelineSceneData();
  EXPECT_TRUE(data->getFog()->enabled);
  EXPECT_EQ(data->getFog()->type, 2U);
  EXPECT_TRUE(data->getFog()->activated);
  EXPECT_TRUE(data->getShadows()->enabled);
  EXPECT_EQ(data->getShadows()->size.x, 2048.F);
  EXPECT_TRUE(data->getShadows()->shadowMapDirty);
  EXPECT_EQ(data->getSkin()->sssIntensity, 7.F);
  EXPECT_EQ(data->getOctree()->getMaxDepth(), 5U);
  EXPECT_FLOAT_EQ(data->getAmbient()->skyIllumHDR, 20000.F);
  EXPECT_TRUE(data->getPostSettings()->activated);
  EXPECT_EQ(s->getSceneGlobals()->getLightProbeInfo()->getResource(), nullptr);
  // The render scene shares the octree of the pipeline's scene data instead of having its own, so
  // the depth of 5 applies to both.
  EXPECT_EQ(s->getRenderScene()->getOctree(), data->getOctree());
  // The post settings notify when they are activated, the globals once more at the end; the fog's
  // activation never notifies.
  EXPECT_EQ(ppl->stateChanges, changesBefore + 2);
  // The getter throws if the variant holds another type, and at() throws if the macro is missing,
  // so these lines also pin that the macros are stored as int32_t.
  EXPECT_EQ(boost::variant2::get<int32_t>(ppl->getMacros().at("QN_USE_FOG")), 2);
  EXPECT_EQ(boost::variant2::get<int32_t>(ppl->getMacros().at("QN_SHADOW_TYPE")), 1);  // planar: the info's default type
  EXPECT_EQ(boost::variant2::get<int32_t>(ppl->getMacros().at("QN_TONE_MAPPING_TYPE")), 0);

  // Destroy: children deactivated, the render scene handed back to the root, active bytes cleared.
  NodePtr child(new Node("c"));
  s->addChild(child.get());
  s->setActiveInHierarchy(true);
  int deactivated = 0;
  // Counts just the notifications with false. It is attached after the scene became active, so the
  // one expected comes from the destruction.
  child->on<Node::ActiveNode>([&](Node*, bool a) { deactivated += a ? 0 : 1; });
  EXPECT_TRUE(s->_destroy());
  EXPECT_FALSE(child->isActive());
  EXPECT_EQ(deactivated, 1);
  EXPECT_TRUE(root.getScenes().empty());
  EXPECT_FALSE(s->isActive());
  EXPECT_FALSE(s->isActiveInHierarchy());
  // This finishes the destruction queued by _destroy. The test's reference keeps the object itself
  // in memory, so it can be asked to destroy itself again and must refuse.
  QNObject::deferredDestroy();
  test::LogCapture log;
  EXPECT_FALSE(s->_destroy());  // destroyed already: the base warns
}

}  // namespace
}  // namespace qn
